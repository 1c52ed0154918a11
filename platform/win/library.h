#pragma once
// Loading modules, in place of LoadLibrary, GetProcAddress and FreeLibrary.
//
// Modules are opened by absolute path only (a bare name would make the
// loader search its own list of folders). Failures set a per-thread error
// number with the Windows value and a text, like GetLastError.
#include <cstdint>
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

// dlopen (RTLD_NOW | RTLD_LOCAL) of an absolute UTF-8 path; null on failure.
PLATWIN_API void* loadLibrary(const std::string& absolutePath);
// A symbol of that module; null (ERROR_PROC_NOT_FOUND) when it has none.
PLATWIN_API void* getProcAddress(void* module, const char* name);
PLATWIN_API bool freeLibrary(void* module);

// The folder a library loads its own dependencies from, in place of
// SetDllDirectory: process-wide, read by whoever loads next. Empty at start.
PLATWIN_API void setDllDirectory(const std::string& folder);
PLATWIN_API std::string dllDirectory();

inline constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
inline constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
inline constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;

// The calling thread's last failure of the three above: ERROR_INVALID_PARAMETER
// (relative path, null arguments), ERROR_MOD_NOT_FOUND (no such file),
// ERROR_BAD_EXE_FORMAT (not loadable), ERROR_PROC_NOT_FOUND; 0 after success.
PLATWIN_API std::uint32_t lastLibraryError();
// The loader's own text of that failure; empty after success.
PLATWIN_API std::string lastLibraryErrorText();

}  // namespace win
