#pragma once
// Small helpers of the media library: text conversion between UTF-8 and the
// active code page, GUID text, folders, wall-clock stamps, a stopwatch, a
// running statistic, I420 mirroring and a debugging console.
#include <cstdint>
#include <string>

#include "media/mediora_api.h"
#include "platform/win/guid.h"

class MEDIORA_API MedioraUtils {
public:
    // UTF-8 to the active code page; null or empty gives an empty text.
    static std::string utf8ToAnsi(const char* text);
    // In place: active code page to UTF-8 (toUtf8) or back.
    static void convertText(std::string& text, bool toUtf8);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
    static std::string guidToString(const win::GUID& guid);
    // Whether the root of the path exists: the first folder below "/" (the
    // nearest thing to a drive; a relative path is taken from the current
    // directory).
    static bool isRootPathExist(const std::string& path);
    // Creates the folder and its missing parents; true when it exists
    // afterwards. `existed` (may be null) tells whether it was there already.
    static bool createFolder(const std::string& path, bool* existed);
    static std::string getCurrentPath();
    // Milliseconds since 1970 on the system's wall clock.
    static std::uint64_t getCurrentTimeMs();
    // The local time as "year-month-day-hour_minute_second_ms".
    static std::string localTimeText();

    // Mirrors an I420 frame left to right into `dst`, which must hold
    // yStride x height + 2 x uStride-or-vStride x ((height + 1) / 2) bytes;
    // the destination planes take the source's strides. Sets the three out
    // pointers (each may be null) and answers false, without writing, for a
    // null source plane, a null destination, a size below 1 or a stride below
    // the plane's width, and when the mirror itself fails.
    static bool yuv420mirror(const std::uint8_t* srcY, const std::uint8_t* srcU,
                             const std::uint8_t* srcV, int yStride, int uStride, int vStride,
                             int width, int height, std::uint8_t* dst, std::uint8_t** dstY,
                             std::uint8_t** dstU, std::uint8_t** dstV);
};

// Microseconds since construction, on the system clock.
class MEDIORA_API MedioraStopwatch {
public:
    MedioraStopwatch();
    std::uint64_t elapsedUs() const;

private:
    std::uint64_t m_start;  // 0.1 us ticks since 1970
};

// A running sum, maximum, minimum (0: not set), average and count.
class MEDIORA_API MedioraStatis {
public:
    void add(std::uint64_t v);

    std::uint64_t sum = 0;
    std::uint64_t max = 0;
    std::uint64_t min = 0;
    std::uint64_t average = 0;
    std::uint64_t count = 0;
};

// A debugging console while it lives. Without a terminal on standard output
// it does nothing; with one it announces itself there.
class MEDIORA_API MedioraConsole {
public:
    MedioraConsole();
    ~MedioraConsole();
    MedioraConsole(const MedioraConsole&) = delete;
    MedioraConsole& operator=(const MedioraConsole&) = delete;

    bool attached() const { return m_attached; }
    // Writes the text to the console while one is attached; otherwise it
    // goes nowhere, as standard output of a windowed program does.
    static void print(const std::string& text);

private:
    bool m_attached = false;
};
