/*
 * Collects failing assert sites and posts them to a report server. report keeps one Record per
 * site (source-path pointer and line) under lock_. build turns the records into "&&"-separated
 * lines ended by "@@", converts them to UTF-8, wraps them in a multipart body and clears the map.
 * uploadStep posts either the body recovered by init or a fresh build on a detached thread,
 * counted in uploads_ so waiters can block until it ends. init's timer fires only while its thread
 * pumps messages. uninit enciphers whatever is still recorded into the temp file that the next
 * init reads back.
 */
#include "base/exceptionreport/exceptionreport.h"

#include <chrono>
#include <thread>

#include "base/log/zellog.h"
#include "base/webreport/client_http.h"
#include "base/webreport/client_https.h"
#include "platform/wexa/wexa.h"
#include "platform/win/module.h"
#include "platform/win/settings.h"
#include "platform/win/strings.h"

namespace {

constexpr char kSourceFile[] = "exceptionreport\\exceptionreport";
constexpr char kDefaultKey[] = "Qv#Assert!Report";

// Every log line goes to "FatalException" at level 1 with a fixed source name and the caller's
// line.
CZelLogStream assertLog(unsigned short line, const char* function) {
    return CZelLogStream("FatalException", 1, kSourceFile, line, function);
}

// The part after the last separator (the design's paths use '\', this
// platform's '/'); empty when there is none.
std::string afterLastSeparator(const std::string& path) {
    // For example, "C:\src\a.cpp" gives "a.cpp", and a bare "a.cpp" gives an empty string.
    const auto at = path.find_last_of("\\/");
    return at == std::string::npos ? std::string() : path.substr(at + 1);
}

// Building a std::string from a null pointer is undefined, so null becomes empty text.
std::string text(const char* s) {
    return s ? s : "";
}

template <class Client>
bool postWith(Client& client, const std::string& body) {
    client.settings.request_timeout = 60;
    client.settings.connect_timeout = 30;
    SimpleWeb::HeaderMap header;
    header.emplace("Content-Type", std::string("multipart/form-data; boundary=") + kAssertBoundary);
    try {
        // A response whose status is 404 still counts as true. Only a missing response or a thrown
        // error gives false.
        auto response = client.run_request("POST", kAssertPath, body, header);
        if (response) response->body.read_all();  // the whole answer, then dropped
        return response != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string AssertRequestHeader() {
    return std::string("Content-Type: multipart/form-data; boundary=") + kAssertBoundary + "\r\n";
}

std::string AssertPostBody(const std::string& lines) {
    // The body reads "--B\r\n", the disposition header, a blank line, the lines, "\r\n", then
    // "--B--\r\n", where B is the boundary.
    std::string body = std::string("--") + kAssertBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"reportData\"\r\n\r\n";
    body += lines;
    body += "\r\n";
    // The closing delimiter ends the multipart body.
    body += std::string("--") + kAssertBoundary + "--\r\n";
    return body;
}

bool PostAssertReport(const std::string& body) {
    const std::string host = win::settingString("kornel", "AssertReportHost", "");
    const std::string scheme = win::settingString("kornel", "AssertReportScheme", "http");
    // The default port follows the scheme: 443 for "https" and 80 for anything else. A scheme such
    // as "ftp" passes this check and is refused below.
    const long long port =
        win::settingInt("kornel", "AssertReportPort", scheme == "https" ? 443 : 80);
    if (host.empty() || port <= 0 || port > 65535) return false;
    const std::string target = host + ":" + std::to_string(port);
    if (scheme == "https") {
        SimpleWeb::Client<SimpleWeb::HTTPS> client(target, true);
        return postWith(client, body);
    }
    if (scheme != "http") return false;
    SimpleWeb::Client<SimpleWeb::HTTP> client(target);
    return postWith(client, body);
}

QvAssert::QvAssert(Options options) : options_(std::move(options)) {}

// The destructor waits without a limit, because the detached threads use this object. The instance
// from instance() is never deleted, so at exit no wait happens.
QvAssert::~QvAssert() {
    waitForUploads(-1);
    if (timerWindow_) win::destroyMessageWindow(timerWindow_);
}

QvAssert::Options QvAssert::defaultOptions() {
    Options o;
    // The name is joined to the log path without a separator, so that path must end with one.
    o.tmpPath = Wexa::AppDataPath::GetLogPath() + u"exception.tmp";
    o.key = win::settingString("kornel", "AssertReportKey", kDefaultKey);
    return o;
}

QvAssert& QvAssert::instance() {
    static QvAssert* service = new QvAssert(defaultOptions());
    return *service;
}

bool QvAssert::init(unsigned int productNumber, const char* productText) {
    std::string stored;
    // The file is deleted before decryption, so a body that fails to decrypt or decrypts to empty
    // is dropped, not retried.
    Wexa::ufile::ReadFileData(options_.tmpPath, stored);
    Wexa::ufile::DeleteFileOrDirectory(options_.tmpPath);
    bool upload = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!stored.empty()) {
            pending_ = Wexa::encryption::AESDecrypt(stored, options_.key);
            upload = !pending_.empty();
        }
    }
    // uploadStep takes lock_ itself, and std::mutex is not recursive, so it runs between the two
    // locked blocks.
    if (upload) uploadStep();
    {
        std::lock_guard<std::mutex> g(lock_);
        productNumber_ = productNumber;
        productText_ = text(productText);
    }
    // A timer of the calling thread: it fires only while that thread pumps.
    win::MessageLoop::ensureCurrent();
    if (!timerWindow_ || !win::isWindow(timerWindow_))
        timerWindow_ = win::createMessageWindow(
            [this](win::HWND, std::uint32_t msg, win::WPARAM, win::LPARAM) -> win::LRESULT {
                if (msg == win::WM_TIMER) uploadStep();
                return 0;
            });
    // 1,200,000 ms is a 20-minute period.
    if (timerWindow_) win::setTimer(timerWindow_, 1, kAssertUploadPeriodMs);
    assertLog(__LINE__, "qvInitAssertReport") << "ZQ_ASSERT初始化成功";
    return true;
}

bool QvAssert::report(bool passed, const char* sourcePath, const char* text3, int line,
                      const char* text5, const char* text6, const void* caller) {
    // Returns true for a passing check or a site already recorded. Returns false for a newly
    // recorded failure or an over-long path.
    if (passed) return true;
    assertLog(__LINE__, "qvAssertReport") << "ZQ_ASSERT断言失败";
    const std::string path = text(sourcePath);
    // The design copies the path into 260 bytes: a longer one is refused
    // rather than cut into a wrong name.
    if (path.size() > 259) return false;
    Record r;
    // caller is the return address taken in qvAssertReport, so this names the module that called
    // the export.
    r.moduleFile = win::moduleFileOfAddress(caller);
    r.sourceFile = afterLastSeparator(path);
    r.text3 = text(text3);
    r.text5 = text(text5);
    r.text6 = text(text6);
    r.line = static_cast<std::uint32_t>(line);
    // The key uses the pointer, not the text, so two literals with equal text count as separate
    // sites. The product fields are copied when the record is made, so failures before init carry
    // 0 and empty text.
    const auto key = std::make_pair(reinterpret_cast<std::uintptr_t>(sourcePath), r.line);
    std::lock_guard<std::mutex> g(lock_);
    // A repeat keeps the first record's texts.
    if (records_.count(key)) return true;
    r.productNumber = productNumber_;
    r.productText = productText_;
    records_.emplace(key, std::move(r));
    return false;
}

std::string QvAssert::build() {
    std::string lines;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (records_.empty()) return {};
        std::size_t n = 0;
        for (const auto& [key, r] : records_) {
            // The post-increment stops the loop after exactly kAssertMaxLines lines.
            if (n++ == kAssertMaxLines) break;
            lines += r.moduleFile + "&&" + r.sourceFile + "&&" + std::to_string(r.line) + "&&" +
                     r.text5 + "&&" + std::to_string(r.productNumber) + "&&" + r.productText +
                     "&&" + r.text6 + "&&xssftvtsttk&&" + r.text3 + "@@";
        }
        records_.clear();
    }
    // From the ANSI code page to UTF-8, by way of UTF-16.
    return AssertPostBody(win::utf16ToUtf8(win::ansiToUtf16(lines)));
}

void QvAssert::uploadStep() {
    std::string body;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Swapping under the lock hands the pending body to only one caller.
        body.swap(pending_);
    }
    // A fresh build happens only when nothing was pending, so new records wait one more period
    // while a stored body goes out.
    if (body.empty()) body = build();
    if (body.empty()) return;
    {
        std::lock_guard<std::mutex> g(uploadsLock_);
        // The count rises before the thread exists, so a waiter never sees zero while an upload is
        // about to start. If creating the thread throws, the count is undone.
        ++uploads_;
    }
    try {
        std::thread(&QvAssert::assertUploadProc, this, std::move(body)).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> g(uploadsLock_);
        --uploads_;
        uploadsDone_.notify_all();
    }
}

void QvAssert::assertUploadProc(QvAssert* self, std::string body) {
    // A failed post is only logged; its body is not kept.
    if (!self->options_.post(body))
        assertLog(__LINE__, "QvAssert::assertUploadProc") << "AssertReport上传失败";
    std::lock_guard<std::mutex> g(self->uploadsLock_);
    --self->uploads_;
    self->uploadsDone_.notify_all();
}

bool QvAssert::waitForUploads(int timeoutMs) {
    std::unique_lock<std::mutex> g(uploadsLock_);
    if (timeoutMs < 0) {
        uploadsDone_.wait(g, [&] { return uploads_ == 0; });
        return true;
    }
    // With a predicate, wait_for returns whether uploads_ reached zero, so a timeout of 0 only
    // checks the current count.
    return uploadsDone_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                 [&] { return uploads_ == 0; });
}

void QvAssert::uninit() {
    // uninit neither stops the timer nor waits for running uploads; it saves only what build still
    // finds.
    const std::string body = build();
    if (!body.empty())
        Wexa::ufile::WriteFileData(options_.tmpPath,
                                   Wexa::encryption::AESEncrypt(body, options_.key));
}

extern "C" {

bool qvInitAssertReport(unsigned int productNumber, const char* productText) {
    return QvAssert::instance().init(productNumber, productText);
}

// __builtin_return_address(0) here is the address in the code that called this export.
bool qvAssertReport(bool passed, const char* sourcePath, const char* text3, int line,
                    const char* text5, const char* text6) {
    return QvAssert::instance().report(passed, sourcePath, text3, line, text5, text6,
                                       __builtin_return_address(0));
}

void qvUninitAssertReport() {
    QvAssert::instance().uninit();
}
}
