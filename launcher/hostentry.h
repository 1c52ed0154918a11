#pragma once
// The host frame library's entry: libhostrel.so exports it, the launcher
// looks it up by name and returns what it returns.
//
// appName is the launcher's wide application name ("studara"); argc and argv
// are the launcher process's own narrow arguments, passed on unchanged.

#define HOSTREL_ENTRY extern "C" __attribute__((visibility("default")))

HOSTREL_ENTRY int zqmain(const char16_t* appName, int argc, char** argv);

using ZqMainFunc = int (*)(const char16_t* appName, int argc, char** argv);

inline constexpr char kHostEntryName[] = "zqmain";
