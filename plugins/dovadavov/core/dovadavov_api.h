#pragma once
// The classroom plug-in's three exports: one byte channel with the host
// frame in both directions. Called by the host on its Qt UI thread only.
//
//   kind 0  host link: JSON commands and window packets in, JSON messages out
//   kind 2  whiteboard server packets, passed through the host unchanged
//   other   ignored
#include <cstdint>

#define DOVADAVOV_API __attribute__((visibility("default")))

// The host's callback: (context given to Init, kind, bytes, length). Its
// result is not read.
using WHHostCallback = int (*)(void* context, int kind, const std::uint8_t* data, int length);

extern "C" {
// Replaces any current root by a new one, which greets the host with
// {"cmd":"app.readied","data":{}}.
DOVADAVOV_API void Init(void* context, WHHostCallback callback);
// Hands the host's bytes to the receiver of their kind; nothing without a
// root.
DOVADAVOV_API void SendData(int kind, const std::uint8_t* data, int length);
// Tears the root down; nothing without one.
DOVADAVOV_API void UnInit();
}
