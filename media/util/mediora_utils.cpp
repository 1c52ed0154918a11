/*
 * Wraps platform text conversion, filesystem, clock and libyuv calls in static helpers of
 * MedioraUtils, alongside three small classes. MedioraStopwatch and the file-local systemTicks
 * share one unit: 100 ns ticks since 1970 on the system clock. MedioraConsole instances share the
 * atomic counter g_consoles. One constructed on a terminal raises it and its destructor lowers it
 * again. The static print writes through writeOut only while that count is above zero.
 */
#include "media/util/mediora_utils.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "libyuv/planar_functions.h"
#include "media/core/media_log.h"
#include "mediakit/tessim/zelstring.h"
#include "platform/win/clock.h"
#include "platform/win/strings.h"
#include "platform/win/systemtime.h"

namespace fs = std::filesystem;

namespace {

// Consoles alive now; output reaches the terminal only while one is.
std::atomic<int> g_consoles{0};

// Loops because write may take only part of the text; a zero or negative return stops it and drops
// the rest without reporting.
void writeOut(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Counts 100 ns ticks since the system clock's epoch, so dividing by 10 gives microseconds.
std::uint64_t systemTicks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto t =
        std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(t.count());
}

}  // namespace

std::string MedioraUtils::utf8ToAnsi(const char* text) {
    if (!text || !*text) return std::string();
    return win::utf16ToAnsi(win::utf8ToUtf16(text));
}

void MedioraUtils::convertText(std::string& text, bool toUtf8) {
    if (text.empty()) return;
    text = toUtf8 ? win::utf16ToUtf8(win::ansiToUtf16(text))
                  : win::utf16ToAnsi(win::utf8ToUtf16(text));
}

std::string MedioraUtils::guidToString(const win::GUID& g) {
    char buf[64];
    const int n =
        std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                      g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                      g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::string(buf, static_cast<std::size_t>(n));  // always 38 characters
}

bool MedioraUtils::isRootPathExist(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::path p(path);
    // A relative path such as "logs/a" is anchored at the current directory first, so its root is
    // that directory's top folder; failing to read the current directory answers false.
    if (p.is_relative()) p = fs::current_path(ec) / p;
    if (ec) return false;
    // The first component below "/" stands for the drive ("/media" of
    // "/media/usb/logs"): "/" itself always exists.
    auto it = p.begin();
    if (it == p.end()) return false;
    fs::path root = *it++;
    // For "/" alone there is no second component, so root stays "/" and the answer is true.
    if (it != p.end()) root /= *it;
    return fs::is_directory(root, ec);
}

bool MedioraUtils::createFolder(const std::string& path, bool* existed) {
    std::error_code ec;
    // An existing entry answers true with no create call; an empty path sets existed to false and
    // answers false.
    const bool there = !path.empty() && fs::exists(path, ec);
    if (existed) *existed = there;
    if (there) return true;
    if (path.empty()) return false;
    fs::create_directories(path, ec);
    // Checks is_directory afterwards rather than relying on create_directories alone, so an error
    // or a non-folder there answers false.
    return !ec && fs::is_directory(path, ec);
}

std::string MedioraUtils::getCurrentPath() {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

std::uint64_t MedioraUtils::getCurrentTimeMs() {
    return static_cast<std::uint64_t>(win::wallClockMs());
}

std::string MedioraUtils::localTimeText() {
    win::SYSTEMTIME t{};
    win::GetLocalTime(&t);
    // Fields are not zero-padded, so the text's length varies: month 3 gives "3", not "03".
    return zel::ZelString::format("%d-%d-%d-%d_%d_%d_%d", t.wYear, t.wMonth, t.wDay, t.wHour,
                                  t.wMinute, t.wSecond, t.wMilliseconds);
}

bool MedioraUtils::yuv420mirror(const std::uint8_t* srcY, const std::uint8_t* srcU,
                                const std::uint8_t* srcV, int yStride, int uStride, int vStride,
                                int width, int height, std::uint8_t* dst, std::uint8_t** dstY,
                                std::uint8_t** dstU, std::uint8_t** dstV) {
    // Chroma planes cover rounded-up halves: width 5 gives halfW 3, and height 5 gives halfH 3.
    const int halfW = (width + 1) / 2;
    const bool sound = srcY && srcU && srcV && dst && width > 0 && height > 0 && yStride >= width &&
                       uStride >= halfW && vStride >= halfW;
    if (!sound) {
        MLOG("yuv420mirror", "MedioraUtils", "MedioraUtils::yuv420mirror")
            << "fatal error !! yuv420mirror fail !!!";
        return false;
    }
    const std::size_t halfH = static_cast<std::size_t>((height + 1) / 2);
    std::uint8_t* y = dst;
    // Planes are packed back to back in dst with the source strides: yStride 640, height 480 and
    // uStride 320 put U at offset 307200 and V at 307200 + 240 x 320 = 384000.
    std::uint8_t* u = y + static_cast<std::size_t>(yStride) * static_cast<std::size_t>(height);
    std::uint8_t* v = u + halfH * static_cast<std::size_t>(uStride);
    // The out pointers are set before the mirror runs, so they hold the plane addresses even when
    // it then fails.
    if (dstY) *dstY = y;
    if (dstU) *dstU = u;
    if (dstV) *dstV = v;
    const int rc = libyuv::I420Mirror(srcY, yStride, srcU, uStride, srcV, vStride, y, yStride, u,
                                      uStride, v, vStride, width, height);
    if (rc != 0) {
        MLOG("yuv420mirror", "MedioraUtils", "MedioraUtils::yuv420mirror")
            << "fatal error !! yuv420mirror fail !!! I420Mirror:" << rc;
        return false;
    }
    return true;
}

MedioraStopwatch::MedioraStopwatch() : m_start(systemTicks()) {}

std::uint64_t MedioraStopwatch::elapsedUs() const {
    const std::uint64_t now = systemTicks();
    // Answers 0 instead of wrapping when now is not past the start; 25 ticks give 2 us, with the
    // remainder dropped.
    return now > m_start ? (now - m_start) / 10 : 0;  // the wall clock may step back
}

void MedioraStatis::add(std::uint64_t v) {
    sum += v;
    if (v > max) max = v;
    // Zero marks min as unset, so the first value seeds it; a later smaller value replaces it on
    // the next line.
    if (min == 0) min = v;
    if (v < min) min = v;
    ++count;
    if (count != 0 && sum != 0) average = sum / count;
}

MedioraConsole::MedioraConsole() {
    // Without a terminal the object stays detached and leaves the counter alone, which the
    // destructor matches through m_attached.
    if (!::isatty(STDOUT_FILENO)) return;
    m_attached = true;
    g_consoles.fetch_add(1);
    writeOut("console enable ");
    writeOut("console enable for mediora \n");
}

MedioraConsole::~MedioraConsole() {
    if (m_attached) g_consoles.fetch_sub(1);
}

void MedioraConsole::print(const std::string& text) {
    if (g_consoles.load(std::memory_order_relaxed) > 0) writeOut(text);
}
