#pragma once
// The utility library's paths, files, library loading, text conversion and
// machine id. Its timer service is in wexa_timer.h, its HTTP requests in
// wexa_http.h.
// Wide text is UTF-16 (std::u16string); paths are handed to the system as UTF-8.
#include <string>

#include "platform/wexa/wexa_api.h"

namespace Wexa {

namespace app {
// The application root (APPLICATION_ROOT_PATH, else the executable's folder), ending in '/'.
WEXA_API std::u16string appRootPath();
}  // namespace app

namespace AppDataPath {
// The log folder, $XDG_DATA_HOME/Orvanto/clientsdk/log/, created when missing.
WEXA_API std::u16string GetLogPath();
}  // namespace AppDataPath

namespace system {
// dlopen of an absolute path (RTLD_NOW | RTLD_LOCAL); null on failure or for
// a relative path, which would make the loader search. The failure's code is
// win::lastLibraryError (platform/win/library.h), as GetLastError.
WEXA_API void* loadLibraryEx(const std::u16string& path, unsigned flags);
}  // namespace system

namespace text {
// Code pages: 0 (ANSI = UTF-8), 65001 (UTF-8), 936 (GBK). len < 0: up to the terminator.
WEXA_API std::string toNarrowString(const char16_t* text, int len, unsigned codePage);
WEXA_API std::u16string toWideString(const char* text, int len, unsigned codePage);
}  // namespace text

// The machine id: stable on one computer, sent with the access-point login.
class WEXA_API minfo {
public:
    static std::string getMid();
};

namespace ufile {
// Whole file into data; false (data empty) when there is no file or it cannot be read.
WEXA_API bool ReadFileData(const std::u16string& path, std::string& data);
// Replaces the file with exactly these bytes (written beside it, then renamed over it).
WEXA_API bool WriteFileData(const std::u16string& path, const std::string& data);
WEXA_API bool CreateAllDirectory(const std::u16string& path);
WEXA_API bool CreateAllDirectory(const unsigned short* path);
// Removes a file, or a folder with everything in it; true when it is gone.
WEXA_API bool DeleteFileOrDirectory(const std::u16string& path);
}  // namespace ufile

namespace encryption {
// AES-128 in GCM mode under a 16-byte key: a random 12-byte nonce, the
// cipher text and the 16-byte tag. Empty when the key is not 16 bytes.
WEXA_API std::string AESEncrypt(const std::string& data, const std::string& key);
// The plain text; empty when the key is wrong or the data was changed.
WEXA_API std::string AESDecrypt(const std::string& data, const std::string& key);
// SHA-1 of the bytes as 40 lower-case hexadecimal digits.
WEXA_API std::string SHA(const std::string& text);
}  // namespace encryption

}  // namespace Wexa
