/*
 * Declares HRESULT as a signed 32-bit value with the common success and failure codes, the
 * SUCCEEDED and FAILED tests, and Win32 error numbers kept as unsigned 32-bit values.
 */
#pragma once
// HRESULT and the Windows error codes the system reports, with their Windows
// numeric values. Defined here once for the whole tree.
#include <cstdint>

using HRESULT = std::int32_t;

// Appends u to the hex literal and casts it to the signed type, so a code with the top bit set,
// such as every E_ and CLASS_E_ code here, becomes negative; the macro is undefined right after
// use.
#define ORV_HR(x) static_cast<HRESULT>(x##u)

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = ORV_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = ORV_HR(0x80004002);
inline constexpr HRESULT E_POINTER = ORV_HR(0x80004003);
inline constexpr HRESULT E_ABORT = ORV_HR(0x80004004);
inline constexpr HRESULT E_FAIL = ORV_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = ORV_HR(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = ORV_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = ORV_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = ORV_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = ORV_HR(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = ORV_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = ORV_HR(0x80040111);
inline constexpr HRESULT E_NOTFOUND = ORV_HR(0x80070490);  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

#undef ORV_HR

// Only the sign decides, so S_FALSE (1) counts as success just like S_OK.
inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// Win32 error codes (GetLastError values) used across the tree.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_READ_FAULT = 30;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
