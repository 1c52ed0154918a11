#pragma once
// Starting, finding, waiting for and ending processes, in place of
// CreateProcess, ShellExecute, the process snapshot, OpenProcess,
// WaitForSingleObject and TerminateProcess.
//
// Programs get an argument vector, never a command line for a shell to
// split. A started process inherits no descriptor of this one beyond
// standard input, output and error (the tree opens everything close-on-exec).
#include <string>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

// Starts the program (an absolute path) with argv[0] = program, then args,
// in workingFolder (empty: this process's). The process id, or 0 when it
// could not be started. It is not waited for.
PLATWIN_API int startProcess(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workingFolder = {});
// Waits up to timeoutMs (negative: no limit) for the process to end; true
// when it has. A child of this process is reaped, and exitCode (when given)
// receives its exit status (128 + the signal that ended it); another
// process's status is not known (-1).
PLATWIN_API bool waitForProcess(int pid, int timeoutMs, int* exitCode = nullptr);
// True while the process exists and has not ended (a zombie has ended).
PLATWIN_API bool processRunning(int pid);
// Asks the process to end (SIGTERM), and ends it (SIGKILL). False when it
// cannot be signalled (gone, or not ours).
PLATWIN_API bool requestProcessExit(int pid);
PLATWIN_API bool terminateProcess(int pid);

// This user's running processes whose executable is the file at `path`
// (compared by canonical path, so links to it count), lowest id first.
PLATWIN_API std::vector<int> findProcessesByExecutable(const std::string& path);

// ShellExecute's "open": xdg-open with the target as its one argument.
// True when it was started; it is not waited for.
PLATWIN_API bool shellOpen(const std::string& target);

}  // namespace win
