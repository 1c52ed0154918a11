#pragma once
// Assert reports for the host: each failing call site is recorded once;
// every 20 minutes the recorded failures go to the exception report server
// as one multipart post, and failures still pending at shut-down are kept,
// enciphered, in "exception.tmp" in the log folder and sent at the next start.
//
// Server host, port and scheme and the file's key are settings ([kornel]
// AssertReportHost, AssertReportPort, AssertReportScheme, AssertReportKey).
// Without a host, posts fail (and are logged as failed uploads).
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/kornel_api.h"
#include "platform/win/msgloop.h"

extern "C" {
KORNEL_API bool qvInitAssertReport(unsigned int productNumber, const char* productText);
// sourcePath holds at most 259 characters; a longer one is refused (false, nothing recorded).
KORNEL_API bool qvAssertReport(bool passed, const char* sourcePath, const char* text3, int line,
                               const char* text5, const char* text6);
KORNEL_API void qvUninitAssertReport();
}

inline constexpr char kAssertBoundary[] = "---------------------------51951423effb7648";
inline constexpr char kAssertPath[] = "/exceptionreport/admin/upload.php";
inline constexpr std::uint32_t kAssertUploadPeriodMs = 1'200'000;
inline constexpr std::size_t kAssertMaxLines = 1000;

// The post body around the report lines (already UTF-8), closing delimiter included.
KORNEL_API std::string AssertPostBody(const std::string& lines);
// The request header text.
KORNEL_API std::string AssertRequestHeader();
// Posts a body to the configured server; true when a whole answer came back.
KORNEL_API bool PostAssertReport(const std::string& body);

class KORNEL_API QvAssert {
public:
    using Poster = bool (*)(const std::string& body);
    struct Options {
        std::u16string tmpPath;  // "<log folder>exception.tmp"
        std::string key;         // 16 characters
        Poster post = &PostAssertReport;
    };
    explicit QvAssert(Options options);
    QvAssert(const QvAssert&) = delete;
    QvAssert& operator=(const QvAssert&) = delete;
    ~QvAssert();

    // The process's service, created by the first export called; never destroyed.
    static QvAssert& instance();
    static Options defaultOptions();

    bool init(unsigned int productNumber, const char* productText);
    bool report(bool passed, const char* sourcePath, const char* text3, int line, const char* text5,
                const char* text6, const void* caller);
    void uninit();

    // The build step: the post body of the recorded failures (empty with
    // none); takes them out.
    std::string build();
    // The upload step: the pending body, else a built one, posted on a
    // thread of its own.
    void uploadStep();
    // Tests: waits until no upload thread runs; false after timeoutMs.
    bool waitForUploads(int timeoutMs);

private:
    struct Record {
        std::string moduleFile, text5, productText, sourceFile, text3, text6;
        std::uint32_t productNumber = 0, line = 0;
    };
    static void assertUploadProc(QvAssert* self, std::string body);

    Options options_;
    std::mutex lock_;
    std::uint32_t productNumber_ = 0;
    std::string productText_;
    std::string pending_;
    // A site is its source-path pointer and its line.
    std::map<std::pair<std::uintptr_t, std::uint32_t>, Record> records_;
    win::HWND timerWindow_ = nullptr;
    std::mutex uploadsLock_;
    std::condition_variable uploadsDone_;
    int uploads_ = 0;
};
