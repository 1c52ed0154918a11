#pragma once
// zel::ZelFile: path decomposition, existence and kind queries, directory
// creation and removal, copy, rename and symbolic links, sizes and times, the
// process's and this library's locations, free numbered names, filtered
// listings, the folder-browse dialog and the documents folder.
//
// Every operation comes as a plain form (std::string), an A form (narrow,
// UTF-8) and a W form (UTF-16) unless noted. Errors come back as false, 0 or
// an empty result; nothing throws.
#include <string>
#include <vector>

#include "mediakit/tessim/tessim_api.h"

namespace win {
struct MsgTarget;
}

namespace zel {

class TESSIM_API ZelFile {
public:
    enum FolderType { FolderDocuments = 0 };

    // writeFile mode bits; none set: write, creating or truncating.
    enum Mode {
        ModeTruncate = 0x01,
        ModeAppend = 0x02,
        ModeBinary = 0x04,     // no line-end translation (none exists here)
        ModeNoCreate = 0x08,   // the file must exist already
        ModeNoReplace = 0x10,  // the file must not exist yet
    };

    ZelFile() = default;
    ~ZelFile() = default;

    // True when the file was opened and the data written; the sharing mode
    // has no meaning here. The wide form writes the text as UTF-8.
    static bool writeFile(const std::string& path, const std::string& data, int mode, int share);
    static bool writeFileA(const std::string& path, const std::string& data, int mode, int share);
    static bool writeFileW(const std::u16string& path, const std::u16string& data, int mode,
                           int share);
    static bool writeFile(const std::string& path, const char* data, int length, int mode,
                          int share);
    static bool writeFileA(const std::string& path, const char* data, int length, int mode,
                           int share);
    static bool writeFileW(const std::u16string& path, const char16_t* data, int length, int mode,
                           int share);

    // False when the folder existed already or could not be made.
    static bool createDirectory(const std::string& path);
    static bool createDirectoryA(const std::string& path);
    static bool createDirectoryW(const std::u16string& path);
    // True when at least one missing folder of the path was made.
    static bool createDirectories(const std::string& path);
    static bool createDirectoriesA(const std::string& path);
    static bool createDirectoriesW(const std::u16string& path);
    // A file or an empty folder.
    static bool remove(const std::string& path);
    static bool removeA(const std::string& path);
    static bool removeW(const std::u16string& path);
    static bool removeDirectory(const std::string& path);
    static bool removeDirectoryA(const std::string& path);
    static bool removeDirectoryW(const std::u16string& path);
    // Entries removed, recursively, the path itself included; 0 on error.
    static long removeAll(const std::string& path);
    static long removeAllA(const std::string& path);
    static long removeAllW(const std::u16string& path);
    static bool createSymlink(const std::string& target, const std::string& link);
    static bool createSymlinkA(const std::string& target, const std::string& link);
    static bool createSymlinkW(const std::u16string& target, const std::u16string& link);
    static bool isExist(const std::string& path);
    static bool isExistA(const std::string& path);
    static bool isExistW(const std::u16string& path);
    static bool isDirectory(const std::string& path);
    static bool isDirectoryA(const std::string& path);
    static bool isDirectoryW(const std::u16string& path);
    static bool isSymlink(const std::string& path);
    static bool isSymlinkA(const std::string& path);
    static bool isSymlinkW(const std::u16string& path);
    // Replaces an existing target; across file systems the entry is copied.
    static bool rename(const std::string& from, const std::string& to);
    static bool renameA(const std::string& from, const std::string& to);
    static bool renameW(const std::u16string& from, const std::u16string& to);
    // A file; false when the target exists.
    static bool copy(const std::string& from, const std::string& to);
    static bool copyA(const std::string& from, const std::string& to);
    static bool copyW(const std::u16string& from, const std::u16string& to);
    static std::string replaceExtension(const std::string& path, const std::string& extension);
    static std::string replaceExtensionA(const std::string& path, const std::string& extension);
    static std::u16string replaceExtensionW(const std::u16string& path,
                                            const std::u16string& extension);

    static bool getFileSize64(const std::string& path, long long* size);
    static long getFileSize(const std::string& path);
    static long getFileSizeA(const std::string& path);
    static long getFileSizeW(const std::u16string& path);
    // The temporary folder, ending in a separator; a temporary name in it.
    static std::string getTempDir();
    static std::string getTempFileName(const std::string& suffix);

    static std::string getCurrentPath();
    static std::string getCurrentPathA();
    static std::u16string getCurrentPathW();
    static void setCurrentPath(const std::string& path);
    static void setCurrentPathA(const std::string& path);
    static void setCurrentPathW(const std::u16string& path);
    // The executable's full path and folder.
    static std::string getAbsFileName();
    static std::string getAbsFileNameA();
    static std::u16string getAbsFileNameW();
    static std::string getAbsCurrentPath();
    static std::string getAbsCurrentPathA();
    static std::u16string getAbsCurrentPathW();
    // This library's full path and folder; empty when they cannot be read.
    static std::string getCurrentModuleNameA();
    static std::u16string getCurrentModuleNameW();
    static std::string getAbsCurrentModulePathA();
    static std::u16string getAbsCurrentModulePathW();

    static std::string getDirectory(const std::string& path);
    static std::string getDirectoryA(const std::string& path);
    static std::u16string getDirectoryW(const std::u16string& path);
    // Empty on this platform's paths, which have no drive or host.
    static std::string getRootName(const std::string& path);
    static std::string getRootNameA(const std::string& path);
    static std::u16string getRootNameW(const std::u16string& path);
    static std::string getFileName(const std::string& path);
    static std::string getFileNameA(const std::string& path);
    static std::u16string getFileNameW(const std::u16string& path);
    static std::string getBaseName(const std::string& path);
    static std::string getBaseNameA(const std::string& path);
    static std::u16string getBaseNameW(const std::u16string& path);
    // With its leading dot, or empty.
    static std::string getExtension(const std::string& path);
    static std::string getExtensionA(const std::string& path);
    static std::u16string getExtensionW(const std::u16string& path);
    // The path when nothing exists there, else the first free
    // folder/base(n).ext for n = 2, 3, ...
    static std::string getNextName(const std::string& path);
    static std::string getNextNameA(const std::string& path);
    static std::u16string getNextNameW(const std::u16string& path);

    // Seconds since 1970-01-01 00:00 UTC; 0 when the path cannot be read.
    static long long getLastWriteTime(const std::string& path);
    static long long getLastWriteTimeA(const std::string& path);
    static long long getLastWriteTimeW(const std::u16string& path);
    static void setLastWriteTime(const std::string& path, long long seconds);
    static void setLastWriteTimeA(const std::string& path, long long seconds);
    static void setLastWriteTimeW(const std::u16string& path, long long seconds);
    // True when a was last written before b.
    static bool compareLastWriteTime(const std::string& a, const std::string& b);
    static bool compareLastWriteTimeA(const std::string& a, const std::string& b);
    static bool compareLastWriteTimeW(const std::u16string& a, const std::u16string& b);

    // The folder's entries, not recursively: kind "dir" lists the folders;
    // "all", "file", "symlink" and any other kind (entries of no such kind)
    // list the entries whose extension is one of `extensions`; kind and
    // extensions compare without regard to ASCII case.
    static std::vector<std::string> getFileList(const std::string& folder,
                                                const std::vector<std::string>& extensions,
                                                const std::string& kind);
    static std::vector<std::string> getFileListA(const std::string& folder,
                                                 const std::vector<std::string>& extensions,
                                                 const std::string& kind);
    static std::vector<std::u16string> getFileListW(const std::u16string& folder,
                                                    const std::vector<std::u16string>& extensions,
                                                    const std::u16string& kind);

    // The folder-browse dialog (platform/win/folder_dialog.h); false when no
    // folder was chosen, `path` then unchanged.
    static bool getPathName(win::MsgTarget* owner, const std::string& title, std::string& path);
    static bool getPathNameA(win::MsgTarget* owner, const std::string& title, std::string& path);
    static bool getPathNameW(win::MsgTarget* owner, const std::u16string& title,
                             std::u16string& path);

    // The documents folder for FolderDocuments, else empty.
    static std::string getFolder(FolderType type);
    static std::string getFolderA(FolderType type);
    static std::u16string getFolderW(FolderType type);
};

}  // namespace zel
