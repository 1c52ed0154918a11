#pragma once
// The simulation's log: one line per exchange on standard output,
// "orvanto-sim: <server>: <what>", written whole and flushed, from any
// thread. Lines name requests and their outcome, never a credential.
#include <string>

namespace simlog {

void line(const std::string& server, const std::string& what);
// The line that tells a waiting script the settings are written.
inline constexpr const char* kReadyLine = "orvanto-sim: ready";
void ready();

}  // namespace simlog
