/*
 * Loads modules with dlopen and keeps a GetLastError-style code and text in thread-local storage;
 * every call sets both, clearing them on success. The dependency folder is a mutex-guarded
 * process-wide string that is only stored and returned here.
 */
#include "platform/win/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

#include "platform/win/apicall.h"
#include "platform/win/hresult.h"

namespace win {
namespace {

thread_local std::uint32_t t_error = 0;
thread_local std::string t_text;

void setError(std::uint32_t code, const char* text) {
    t_error = code;
    t_text = text ? text : "";
}

}  // namespace

void* loadLibrary(const std::string& absolutePath) {
    const ApiCall call(ApiId::LoadLibraryW, absolutePath.c_str());
    if (absolutePath.empty() || absolutePath[0] != '/') {
        setError(ERROR_INVALID_PARAMETER, "not an absolute path");
        return nullptr;
    }
    // Checked before dlopen so that a missing file reports ERROR_MOD_NOT_FOUND and any other
    // dlopen failure reports ERROR_BAD_EXE_FORMAT.
    if (::access(absolutePath.c_str(), F_OK) != 0) {
        setError(ERROR_MOD_NOT_FOUND, "no such file");
        return nullptr;
    }
    void* h = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        setError(ERROR_BAD_EXE_FORMAT, ::dlerror());
        return nullptr;
    }
    setError(0, nullptr);
    return h;
}

void* getProcAddress(void* module, const char* name) {
    if (!module || !name) {
        setError(ERROR_INVALID_PARAMETER, "null module or name");
        return nullptr;
    }
    ::dlerror();
    void* p = ::dlsym(module, name);
    // A symbol whose value is null is reported as a failure too, with its own text when the loader
    // gives none.
    if (!p) {
        const char* e = ::dlerror();
        setError(ERROR_PROC_NOT_FOUND, e ? e : "symbol is null");
        return nullptr;
    }
    setError(0, nullptr);
    return p;
}

bool freeLibrary(void* module) {
    if (!module) {
        setError(ERROR_INVALID_PARAMETER, "null module");
        return false;
    }
    if (::dlclose(module) != 0) {
        setError(ERROR_INVALID_PARAMETER, ::dlerror());
        return false;
    }
    setError(0, nullptr);
    return true;
}

std::uint32_t lastLibraryError() {
    return t_error;
}

std::string lastLibraryErrorText() {
    return t_text;
}

namespace {
std::mutex g_dllDirLock;
std::string& dllDir() {
    static std::string* d = new std::string;  // read while the process ends
    return *d;
}
}  // namespace

void setDllDirectory(const std::string& folder) {
    std::lock_guard<std::mutex> g(g_dllDirLock);
    // Under the lock so that a reader on another thread never sees a half-assigned string.
    dllDir() = folder;
}

std::string dllDirectory() {
    std::lock_guard<std::mutex> g(g_dllDirLock);
    return dllDir();
}

}  // namespace win
