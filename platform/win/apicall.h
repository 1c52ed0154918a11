#pragma once
// Interception points of the calls the performance recorder times: the layer
// functions that stand for the Windows calls of the same names announce each
// call to one process-wide observer, before and after it runs.
//
// The observer runs on the calling thread and must not change errno: the
// guard keeps errno as the call left it. Without an observer a guard costs
// one atomic load.
#include <atomic>
#include <cerrno>

#include "platform/win/platwin_api.h"

namespace win {

enum class ApiId : int {
    CreateFileW,
    LoadLibraryW,
    LoadLibraryA,
    ReadFile,
    WriteFile,
    Shell_NotifyIconW,
    WaitForSingleObject,
};

// arg: the path of CreateFileW and LoadLibraryW, else null; UTF-8.
using ApiObserver = void (*)(ApiId id, bool after, const char* arg);
PLATWIN_API void setApiObserver(ApiObserver observer);
PLATWIN_API ApiObserver apiObserver();

// Announces one call for its scope.
class ApiCall {
public:
    explicit ApiCall(ApiId id, const char* arg = nullptr)
        : id_(id), arg_(arg), observer_(apiObserver()) {
        if (observer_) {
            const int e = errno;
            observer_(id_, false, arg_);
            errno = e;
        }
    }
    ~ApiCall() {
        if (observer_) {
            const int e = errno;
            observer_(id_, true, arg_);
            errno = e;
        }
    }
    ApiCall(const ApiCall&) = delete;
    ApiCall& operator=(const ApiCall&) = delete;

private:
    ApiId id_;
    const char* arg_;
    ApiObserver observer_;
};

}  // namespace win
