/*
 * Writes log lines and the ready line to standard output under one mutex, flushing each so lines
 * from these calls never interleave and a waiting reader sees them at once.
 */
#include "sim/sim_log.h"

#include <cstdio>
#include <mutex>

namespace simlog {
namespace {

std::mutex g_mutex;

}  // namespace

void line(const std::string& server, const std::string& what) {
    std::lock_guard<std::mutex> g(g_mutex);
    std::fprintf(stdout, "orvanto-sim: %s: %s\n", server.c_str(), what.c_str());
    std::fflush(stdout);
}

void ready() {
    std::lock_guard<std::mutex> g(g_mutex);
    std::fprintf(stdout, "%s\n", kReadyLine);
    std::fflush(stdout);
}

}  // namespace simlog
