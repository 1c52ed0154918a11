/*
 * Sets and reads thread names on Linux: the calling thread through pthread_setname_np, other
 * threads of this process by writing or reading /proc/self/task/<id>/comm, with over-long names
 * cut first.
 */
#include "platform/win/thread_name.h"

#include <pthread.h>

#include <fstream>

#include "platform/win/msgloop.h"

namespace win {
namespace {

constexpr std::size_t kKernelNameBytes = 15;

std::string cutName(const std::string& name) {
    if (name.size() <= kKernelNameBytes) return name;
    std::size_t n = kKernelNameBytes;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

std::string commPath(std::uint32_t threadId) {
    return "/proc/self/task/" + std::to_string(threadId) + "/comm";
}

}  // namespace

bool setThreadName(std::uint32_t threadId, const std::string& name) {
    const std::string cut = cutName(name);
    if (threadId == currentThreadId()) return pthread_setname_np(pthread_self(), cut.c_str()) == 0;
    std::ofstream comm(commPath(threadId));
    if (!comm) return false;
    comm << cut;
    comm.flush();
    return static_cast<bool>(comm);
}

std::string threadName(std::uint32_t threadId) {
    std::ifstream comm(commPath(threadId));
    std::string name;
    // getline drops the newline that ends the comm file's text.
    if (!comm || !std::getline(comm, name)) return {};
    return name;
}

}  // namespace win
