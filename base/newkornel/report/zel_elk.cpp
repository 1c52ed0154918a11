/*
 * Implements the module's public entry points and the helpers its workers use: base64, gzip, log
 * forwarding, the server address settings and the time limits. Init and Close hold g_control, so
 * they run one at a time. Init builds a Settings from the options, swaps the new worker set into
 * g_current under g_state, releases the previous set outside that lock, and starts the new one.
 * Push takes neither mutex: it checks g_started and adds straight to the shared queue, so records
 * are accepted from the first Init on, after Close too. Log lines go to the sink held in g_sink,
 * which is read atomically on whichever thread logs.
 */
#include "base/newkornel/report/zel_elk.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/newkornel/report/elk_log.h"
#include "base/newkornel/report/task.h"
#include "base/unireport/uni_reporter.h"
#include "platform/win/settings.h"

namespace stavlo {
namespace detail {
namespace {

std::atomic<ELKLogCallback> g_sink{nullptr};

// Serialises Init and Close; never taken by Push.
std::mutex g_control;
// Guards the pointer to the current worker set and the limits.
std::mutex g_state;
std::shared_ptr<TASKS> g_current;
// Copied into each new Settings by Init; Close reads its close limit from here at call time.
Limits g_limits;
// Set by the first Init: from then on the queue takes records.
std::atomic<bool> g_started{false};

std::shared_ptr<TASKS> currentSet() {
    std::lock_guard<std::mutex> lock(g_state);
    return g_current;
}

bool holdsLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each base64 character, -1 for every other byte.
struct DecodeTable {
    signed char v[256];
    DecodeTable() {
        // Filling each byte with -1 leaves every byte outside the alphabet, '=' included, marked
        // invalid.
        std::memset(v, -1, sizeof v);
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};

}  // namespace

bool elkLogEnabled() {
    return g_sink.load(std::memory_order_acquire) != nullptr;
}

void elkLog(int level, const char* file, const char* function, int line,
            const std::string& message) {
    const ELKLogCallback sink = g_sink.load(std::memory_order_acquire);
    if (!sink) return;
    // Keeps only the part after the last '/' or '\\', e.g. "a/b\\c.cpp" becomes "c.cpp".
    const char* name = file ? file : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    std::string text = "[" + zelunp::getThreadIdOfString() + "][ELK][" + name +
                       "::" + (function ? function : "") + "():" + std::to_string(line) + "] " +
                       message;
    sink(level, text.c_str());
}

std::string base64_encode(const unsigned char* data, unsigned int length) {
    if (!data || length == 0) return {};
    // Four characters per started group of three bytes, e.g. 4 bytes give 8 characters.
    std::string out((static_cast<std::size_t>(length) + 2) / 3 * 4, '\0');
    char* o = out.data();
    unsigned int i = 0;
    for (; i + 2 < length; i += 3) {
        const std::uint32_t v =
            std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One leftover byte ends in "==", two leftover bytes in a single '='.
    if (i < length) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (i + 1 < length) v |= std::uint32_t(data[i + 1]) << 8;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

std::string base64_decode(const std::string& text) {
    static const DecodeTable table;
    std::size_t n = 0;
    while (n < text.size() && table.v[static_cast<unsigned char>(text[n])] >= 0) ++n;
    std::string out;
    out.reserve(n / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        acc = (acc << 6) | static_cast<std::uint32_t>(table.v[static_cast<unsigned char>(text[i])]);
        bits += 6;
        // Six bits go in per character, and a byte comes out once 8 are collected; 3 characters
        // give 18 bits, so two bytes with 2 bits unused.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string gzip(const std::string& text) {
    z_stream zs{};
    // Window bits 31 is 15 plus 16, which asks zlib for a gzip wrapper.
    if (deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw GzipException("gzip deflateInit2 fail");
    // Calls deflateEnd on every exit after a successful init, whether by return or by throw.
    struct End {
        z_stream* s;
        ~End() { deflateEnd(s); }
    } end{&zs};
    // avail_in is a uInt, so larger input could not be passed in one call.
    if (text.size() > UINT_MAX) throw GzipException("gzip deflate fail");
    // One deflate call must finish the stream: the bound guarantees the room.
    std::string out(deflateBound(&zs, static_cast<uLong>(text.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw GzipException("gzip deflate fail");
    // total_out is the compressed size; the unused rest of the bound is trimmed.
    out.resize(zs.total_out);
    return out;
}

void setLimits(const Limits& limits) {
    std::lock_guard<std::mutex> lock(g_state);
    g_limits = limits;
}

Limits limits() {
    std::lock_guard<std::mutex> lock(g_state);
    return g_limits;
}

unsigned short serverPort() {
    const long long port = win::settingInt("kornel", "ElkPort", 80);
    // A value outside 1..65535 falls back to 80.
    return port > 0 && port <= 65535 ? static_cast<unsigned short>(port) : 80;
}

std::string serverHost(bool test) {
    return test ? win::settingString("kornel", "ElkTestHost", "elk-test.orvanto.com")
                : win::settingString("kornel", "ElkHost", "elk.orvanto.com");
}

int runningWorkers() {
    // Held so that an Init cannot replace or stop the set during the count.
    std::lock_guard<std::mutex> control(g_control);
    const auto set = currentSet();
    return set ? set->runningWorkers() : 0;
}

std::size_t queuedRecords() {
    // 0 before the first Init, even though the queue object exists.
    return g_started.load() ? reportQueue().size() : 0;
}

}  // namespace detail

bool Init(const Option& option) {
    using namespace detail;
    std::lock_guard<std::mutex> control(g_control);
    ELK_LOG(5, "stavlo::Init") << "elk log sdk init......";
    auto settings = std::make_shared<Settings>();
    settings->option = option;
    auto& o = settings->option;
    o.work_threads = std::clamp<std::uint8_t>(o.work_threads, 1, 10);
    // A take that looks at no record would never send anything.
    o.batch_size = std::max<std::uint8_t>(o.batch_size, 1);
    settings->host = serverHost(o.test);
    settings->port = serverPort();
    // A snapshot: a later setLimits does not reach this set's workers.
    settings->limits = limits();
    if (o.test)
        ELK_LOG(2, "stavlo::Init") << "test mode:" << settings->host;
    else
        ELK_LOG(2, "stavlo::Init") << "official mode ";
    ELK_LOG(2, "stavlo::Init") << "work threads: " << static_cast<int>(o.work_threads);

    auto set = std::make_shared<TASKS>(settings);
    std::shared_ptr<TASKS> previous;
    {
        std::lock_guard<std::mutex> lock(g_state);
        // Only the swap happens under g_state; the slow stop of the old set happens outside it, so
        // currentSet() is not held up.
        previous = std::exchange(g_current, set);
    }
    previous.reset();  // stops its workers; its records go with it
    const bool started = set->start();
    // Set even when no worker started, so from here on Push queues records.
    g_started.store(true, std::memory_order_release);
    if (started) {
        ELK_LOG(2, "stavlo::Init") << "io start ok";
        return true;
    }
    ELK_LOG(5, "stavlo::Init") << "io start failure";
    return false;
}

void Push(const std::string& ev_type, const std::string& json, const std::string& app_name,
          const std::string& app_version) {
    using namespace detail;
    // A line break would end the request line of the report request.
    if (holdsLineBreak(ev_type) || holdsLineBreak(app_name) || holdsLineBreak(app_version)) return;
    if (!g_started.load(std::memory_order_acquire)) return;
    reportQueue().add(Record{ev_type, app_name, app_version, json});
}

void Close() {
    using namespace detail;
    std::lock_guard<std::mutex> control(g_control);
    const auto set = currentSet();
    // g_current stays set, so the stopped set is released only by the next Init.
    if (set) set->stop(SteadyClock::now() + limits().close);
}

void setELKLogCallback(ELKLogCallback callback) {
    detail::g_sink.store(callback, std::memory_order_release);
}

}  // namespace stavlo
