#pragma once
// Folders, module paths, file names of URLs and text conversions of the
// classroom. Wide text is UTF-16; narrow text is UTF-8 (the ANSI code page
// here). Folders end in '/'.
#include <QString>
#include <string>

// The user's application-data folder followed by "studara/"; created when
// missing.
std::string getAppDataFolder();
// getAppDataFolder() + "business/education/", created when missing.
std::string getBusinessFolder();
std::u16string getBusinessFolderW();
// The business folder + "download/", created when missing.
std::u16string getDownloadFolder();
// Creates the folder and its parents; true when it exists afterwards.
bool createFolder(const std::u16string& path);

// The folder of the loaded module of that file name (the executable's when
// the name is empty or no loaded module has it), with a trailing '/'.
std::u16string getModuleFolder(const std::u16string& moduleName = {});

// A module's name with its folder and the executable's folder.
class ModulePath {
public:
    // folder: the folder of the loaded module of that name when resolveOwn,
    // else the name itself.
    ModulePath(const std::u16string& moduleName, bool resolveOwn);
    // folder: the folder of the loaded image that holds address (the
    // executable's when none does).
    static ModulePath ofAddress(const std::u16string& moduleName, const void* address);

    const std::u16string& getFolder() const { return folder_; }
    const std::u16string& getExeFolder() const { return exeFolder_; }
    const std::u16string& getModuleName() const { return moduleName_; }

private:
    std::u16string folder_;
    std::u16string exeFolder_;
    std::u16string moduleName_;
};

// The local file name for a URL: its last path segment (query and fragment
// left out, split at '\' when it holds no '/'). A segment that could name
// something other than a file in one folder ("", ".", "..", or one holding
// '/', '\' or NUL) gives the lower-case hex SHA-1 of the URL instead.
QString getFileNameFromUrl(const QString& url);
std::string getFileNameFromUrl(const std::string& url);

std::u16string qStringToStdWString(const QString& s);
QString stdWStringToQString(const std::u16string& s);
// Wide text to the ANSI code page (UTF-8).
std::string wstringToAnsi(const std::u16string& s);
// By code page (win::CP_ACP, CP_UTF8, CP_GBK); empty for a null text.
std::string wideToMultiByte(const char16_t* s, unsigned codePage);
std::u16string multiByteToWide(const char* s, unsigned codePage);
