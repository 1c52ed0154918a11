#pragma once
// The binary log record and its cipher, for the logger, live viewers and
// readers of .lg files. All fields little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/kornel_api.h"

namespace zellog {

inline constexpr std::uint32_t kRecordMarker = 0x19810202;
inline constexpr std::size_t kRecordHeaderSize = 56;
inline constexpr std::uint32_t kFileVersion = 4;
inline constexpr std::uint32_t kViewerMessage = 0x80FF;  // WM_APP + 255
inline constexpr std::uint64_t kViewerRegister = 1;
inline constexpr std::uint64_t kViewerUnregister = 2;

struct RecordTime {
    std::uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

struct RecordFields {
    std::uint16_t level = 0;
    std::uint16_t line = 0;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    std::uint32_t info = 0;
    RecordTime time{};
    std::string_view module, function, sourceFile, moduleFile;
    std::u16string_view message;
};

// Builds one record with its string area plain and its state 1. The source
// file is taken as given (the caller cuts the folder).
KORNEL_API std::string buildRecord(const RecordFields& f);

// The same in two steps, for a caller that owns the memory: measure, then
// write layout.size bytes.
struct RecordLayout {
    std::size_t module = 0, function = 0, sourceFile = 0, moduleFile = 0, message = 0;
    std::size_t units = 0;  // message units that go in
    std::size_t size = 0;   // L
};
KORNEL_API RecordLayout measureRecord(const RecordFields& f);
KORNEL_API void writeRecord(const RecordFields& f, const RecordLayout& layout, unsigned char* out);
// Both steps at once for a message given as NUL-terminated UTF-16 units (f's
// own message is not read), in one pass over the message: true, with the
// record in out and its layout, when the message is plain ASCII and the
// record fits in `room` bytes with 16 to spare; false otherwise, out then
// holding nothing of use. The bytes are writeRecord's.
KORNEL_API bool writeAsciiRecord(const RecordFields& f, const char16_t* message, unsigned char* out,
                                 std::size_t room, RecordLayout* layout);

// The record key (four words) from the setting [kornel] LogRecordKey, a GUID
// in its text form; the designed value when the setting is missing or bad.
KORNEL_API void recordKey(std::uint32_t key[4]);
KORNEL_API bool parseGuidKey(const std::string& text, std::uint32_t key[4]);

// TEA, 32 cycles, over whole 8-byte blocks (the tail below 8 bytes is left).
KORNEL_API void teaEncipher(unsigned char* data, std::size_t size, const std::uint32_t key[4]);
// The same over n blocks of 8 bytes each, wherever they lie.
KORNEL_API void teaEncipherBlocks(unsigned char* const* blocks, std::size_t n,
                                  const std::uint32_t key[4]);
KORNEL_API void teaDecipher(unsigned char* data, std::size_t size, const std::uint32_t key[4]);

// A record read back: the string area deciphered when it was in state 0.
struct ParsedRecord {
    std::uint32_t length = 0;
    std::uint16_t state = 0;
    std::uint32_t processId = 0, threadId = 0, info = 0;
    RecordTime time{};
    std::uint16_t level = 0, line = 0;
    std::string module, function, sourceFile, moduleFile, message;  // message in UTF-8
};
// Parses the record at data; false when it is torn or malformed.
KORNEL_API bool parseRecord(std::string_view data, const std::uint32_t key[4], ParsedRecord& out);

}  // namespace zellog
