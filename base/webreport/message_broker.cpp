/*
 * Records reach the broker through push or pushText, which queue them per subscriber under mutex_.
 * The broker's thread, in run, takes every non-empty queue each cycle and builds one JSON body per
 * batch. It posts that body through api::Cli and Client::request, which run the client's I/O
 * context on that thread until the request ends. Answers are parsed in Client::complete, and
 * failures are logged by doneCallback. stopHookThread sets stop_, wakes the sleeping thread,
 * cancels the published client under cliMutex_ and joins. The thread then sleeps until the cycle
 * passes, wake is called or a stop comes.
 */
#include "base/webreport/message_broker.h"

#include <climits>
#include <cmath>
#include <sstream>
#include <utility>

#include "base/log/zellog.h"
#include "platform/win/clock_wait.h"
#include "platform/win/iphelper.h"
#include "platform/win/settings.h"

namespace ZelWeb {
namespace {

// Log streams tagged "UNP" or "ELKUNP", carrying the file, the line and the given function name.
#define UNP_LOG(function) \
    CZelLogStream("UNP", 1, __FILE__, static_cast<unsigned short>(__LINE__), function)
#define ELKUNP_LOG(function) \
    CZelLogStream("ELKUNP", 1, __FILE__, static_cast<unsigned short>(__LINE__), function)

// The code handed to done when the answer has no body.
constexpr int kNoAnswerCode = 9998;
// The only answer code that counts as success.
constexpr int kSuccessCode = 1000;

// "code" as an int: a boolean or a floating-point value is converted (a
// double beyond the int range saturates); any other kind throws the JSON
// library's type error.
int codeOf(const Json& v) {
    // For example, 1000.7 truncates to 1000 and counts as success; 3e10 gives INT_MAX; -3e10 gives
    // INT_MIN; NaN gives 0.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isnan(d)) return 0;
        if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
        if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
        return static_cast<int>(d);
    }
    // A string or null code throws here; complete catches the exception and done is not called.
    return v.get<int>();
}

}  // namespace

// Order decides: the first address that is not excluded wins, so a loopback entry listed first is
// skipped in favour of the next.
std::string pickLocalIp(bool ok, const std::vector<std::string>& addresses) {
    if (ok)
        for (const auto& a : addresses)
            if (a != "127.0.0.1" && a != "0.0.0.0") return a;
    return "0.0.0.0";
}

std::string getLocalIp() {
    std::vector<win::AdapterInfo> adapters;
    const bool ok = win::getAdaptersInfo(adapters);
    std::vector<std::string> addresses;
    for (const auto& adapter : adapters)
        for (const auto& a : adapter.addresses) addresses.push_back(a.address);
    return pickLocalIp(ok, addresses);
}

BrokerConfig BrokerConfig::fromSettings() {
    BrokerConfig c;
    c.host = win::settingString("kornel", "CloudLogHost", "cloudlog.orvanto.com");
    const long long port = win::settingInt("kornel", "CloudLogPort", 80);
    // A port outside 1..65535, such as 0 or 70000, falls back to 80.
    c.port = port > 0 && port <= 65535 ? static_cast<unsigned short>(port) : 80;
    c.region = win::settingString("kornel", "CloudLogRegion", "region-east-1");
    c.referer = win::settingString("kornel", "CloudLogReferer", "www.orvanto.com");
    return c;
}

std::size_t SubscriberKeyHash::operator()(const SubscriberKeyView& k) const {
    const std::size_t a = std::hash<std::string_view>()(k.project);
    const std::size_t b = std::hash<std::string_view>()(k.logStore);
    // The key overload forwards to this one, so an owning key and a view of the same strings hash
    // alike; the transparent lookup needs this.
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

// ---------------------------------------------------------------- Client

Client::Client(const std::string& hostPort_)
    : SimpleWeb::Client<SimpleWeb::HTTP>(hostPort_),
      ioContext(std::make_shared<boost::asio::io_context>()),
      hostPort(hostPort_) {
    // Points the base's io at this client's own context, so that request() can run it on the
    // calling thread.
    io = ioContext;
}

void Client::cancel() {
    cancelled_.store(true);
    ioContext->stop();
}

void Client::request(const std::string& method, const std::string& path, const std::string& body,
                     const Headers& headers, DoneCallback done) {
    SimpleWeb::HeaderMap map;
    for (const auto& h : headers) map.emplace(h.first, h.second);
    // An empty body sends nothing and never calls done.
    if (body.empty()) {
        delog("====no data==\n");
        return;
    }
    try {
        start_request(
            method, path, body, map,
            [&body, &done](std::shared_ptr<Response> response, const boost::system::error_code&) {
                std::string status, responseBody;
                try {
                    if (response) {
                        status = response->status;
                        responseBody = response->body.read_all();
                    }
                } catch (const std::exception& e) {
                    ELKUNP_LOG("ZelWeb::Client::request") << " REQUEST CB EXCEPTION " << e.what();
                    return;
                }
                complete(body, status, responseBody, done);
            });
    } catch (const boost::system::system_error& e) {
        delog("call exception: %s  \n", (method + e.what()).c_str());
        return;
    }
    // cancel() stops the context; a stop that came before the restart is seen
    // here, one that comes after it ends run() at once.
    ioContext->restart();
    if (cancelled_.load()) return;
    // Returns once no work remains, that is once the request has ended, or when cancel stops the
    // context.
    ioContext->run();
}

void Client::complete(const std::string& requestBody, const std::string& status,
                      const std::string& responseBody, const DoneCallback& done) {
    try {
        // An empty body is reported as 9998 with ok false, and with "no ret" in place of the real
        // status, even when a status line came back.
        if (responseBody.empty()) {
            ELKUNP_LOG("ZelWeb::Client::request")
                << "err!!! no request res !!link broken?? ret:" << status;
            if (done) done(kNoAnswerCode, false, requestBody, "no ret", "no res");
            return;
        }
        // Text that is not JSON, a missing "msg" or a "msg" that is not a string all throw; the
        // handler below catches them, so done is not called.
        const Json answer = Json::parse(responseBody);
        const std::string msg = answer.at("msg").get<std::string>();
        const int code = codeOf(answer.at("code"));
        // A code of 1000 gives ok; a code of 1001 is logged and passed to done with ok false.
        const bool ok = code == kSuccessCode;
        if (!ok)
            ELKUNP_LOG("ZelWeb::Client::request")
                << "request:(" << requestBody << ") res : " << responseBody << "(" << msg << ","
                << code << ")"
                << " ret " << status;
        if (done) done(code, ok, requestBody, status, responseBody);
    } catch (const std::exception& e) {
        ELKUNP_LOG("ZelWeb::Client::request") << " REQUEST CB EXCEPTION " << e.what();
    }
}

// ---------------------------------------------------------------- Cli

namespace api {

Headers Cli::defaultHeaders() {
    // The referer is read from the settings on each call.
    return {{"Content-type", "application/json;utf-8"},
            {"referer", BrokerConfig::fromSettings().referer}};
}

Cli::Cli(std::string host, std::string path, Headers headers, int timeoutSeconds)
    : client_(std::make_unique<ZelWeb::Client>(host)),
      headers_(std::move(headers)),
      host_(std::move(host)),
      path_(std::move(path)) {
    // A single value bounds both the connect and the whole request.
    client_->settings.request_timeout = timeoutSeconds;
    client_->settings.connect_timeout = timeoutSeconds;
}

Cli::~Cli() = default;

void Cli::post(const Json& body, DoneCallback done) {
    // dump() runs before any request and throws for text that is not UTF-8.
    client_->request("POST", path_, body.dump(), headers_, std::move(done));
}

void Cli::post(const std::string& body, DoneCallback done) {
    client_->request("POST", path_, body, headers_, std::move(done));
}

}  // namespace api

// ---------------------------------------------------------------- MessageBroker

MessageBroker::MessageBroker(std::string wanIp)
    : MessageBroker(std::move(wanIp), BrokerConfig::fromSettings()) {}

MessageBroker::MessageBroker(std::string wanIp, BrokerConfig config) : config_(std::move(config)) {
    // The local address is read once. deviceIp_ is set only when no WAN address is given;
    // otherwise batches carry wanIp_.
    localIp_ = getLocalIp();
    if (wanIp.empty())
        deviceIp_ = localIp_;
    else
        setWanIp(wanIp);
    UNP_LOG("ZelWeb::MessageBroker::MessageBroker")
        << "boker: localip :" << localIp_ << " wanip:" << wanIp;
    // The thread starts last because run reads the configuration and the addresses set above.
    starthookThread();
    UNP_LOG("ZelWeb::MessageBroker::MessageBroker") << "MessageBroker: create ok ";
}

MessageBroker::~MessageBroker() {
    UNP_LOG("ZelWeb::MessageBroker::~MessageBroker") << "MessageBroker::~MessageBroker() begin";
    // The thread is joined first, so nothing else touches subscribers_ while they are cleared.
    stopHookThread();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        subscribers_.clear();
    }
    UNP_LOG("ZelWeb::MessageBroker::~MessageBroker") << "MessageBroker::~MessageBroker() end";
}

void MessageBroker::setWanIp(std::string wanIp) {
    // Called only from the constructor, before the thread starts, so run reads wanIp_ without a
    // lock.
    wanIpSet_.store(true);
    wanIp_ = std::move(wanIp);
}

void MessageBroker::push(const std::string& project, const std::string& key2,
                         const std::string& logStore, const Json& message) {
    pushText(project, key2, logStore, message.dump());
}

void MessageBroker::pushText(const std::string& project, const std::string& key2,
                             const std::string& logStore, std::string record) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A lookup by views copies no string; only a new subscriber copies project and logStore into
    // its key.
    auto it = subscribers_.find(SubscriberKeyView{project, logStore});
    if (it == subscribers_.end()) {
        UNP_LOG("ZelWeb::MessageBroker::push")
            << "register new subscriber " << project << " " << key2 << " logstore " << logStore
            << " localip " << localIp_ << " deviceip " << deviceIp_;
        // key2 is kept from the first push only; later pushes with another key2 do not change it.
        it = subscribers_
                 .emplace(SubscriberKey{project, logStore}, Subscriber{project, key2, logStore, {}})
                 .first;
    }
    auto& queue = it->second.messages;
    // With queueLimit 10000, the 10001st push drops the oldest record and the queue stays at
    // 10000. With a limit of 0, the empty check lets one record in, so the queue holds one.
    if (queue.size() >= config_.queueLimit && !queue.empty()) {
        queue.pop_front();
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    queue.push_back(std::move(record));
}

SubscriberMap<PendingBatch> MessageBroker::takeMessages() {
    SubscriberMap<PendingBatch> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [key, subscriber] : subscribers_) {
        // Subscribers stay registered with empty queues; only non-empty queues yield a batch.
        if (subscriber.messages.empty()) continue;
        out.emplace(key, PendingBatch{subscriber.project, subscriber.logStore,
                                      std::move(subscriber.messages)});
        subscriber.messages.clear();  // a moved-from deque is valid but unspecified
    }
    return out;
}

void MessageBroker::starthookThread() {
    UNP_LOG("ZelWeb::MessageBroker::starthookThread") << "start hook thread";
    thread_ = std::thread([this] { run(); });
}

void MessageBroker::stopHookThread() {
    // exchange lets only the first call proceed, so the destructor after an explicit stop returns
    // at once.
    if (stop_.exchange(true)) return;
    wake();
    {
        std::lock_guard<std::mutex> lock(cliMutex_);
        // Together with the stop check in run under the same mutex, a stop either finds the
        // published client or is seen by run when it publishes.
        if (cli_) cli_->cancel();
    }
    try {
        if (thread_.joinable()) thread_.join();
    } catch (const std::exception& e) {
        UNP_LOG("ZelWeb::MessageBroker::stopHookThread") << "join thread exception " << e.what();
    }
    // A joined thread object holds no thread any more: its id is 0.
    std::string idText = "0";
    if (thread_.joinable()) {
        std::ostringstream id;
        id << thread_.get_id();
        idText = id.str();
    }
    delog("====after join hook thread :=id=%s \n", idText.c_str());
}

void MessageBroker::wake() {
    {
        std::lock_guard<std::mutex> lock(sleepMutex_);
        // woken_ is set under sleepMutex_ so the wait predicate cannot miss it; notify comes after
        // the lock is released.
        woken_ = true;
    }
    sleepCv_.notify_all();
}

void MessageBroker::run() {
    // The client is built on the broker thread; each post runs its I/O context on this thread.
    auto cli = std::make_shared<api::Cli>(
        config_.host + ":" + std::to_string(config_.port), "/api/log/put",
        Headers{{"Content-type", "application/json;utf-8"}, {"referer", config_.referer}},
        config_.requestTimeoutSeconds);
    {
        std::lock_guard<std::mutex> lock(cliMutex_);
        cli_ = cli;
        // A stop that came before the client was published cancels it here.
        if (stop_.load()) cli->cancel();
    }
    // The dropped_ count already logged.
    std::uint64_t droppedReported = 0;
    while (!stop_.load()) {
        auto batches = takeMessages();
        if (!batches.empty()) {
            std::string summary;
            for (auto& entry : batches) {
                PendingBatch& batch = entry.second;
                summary += batch.project + " " + batch.logStore + " " +
                           std::to_string(batch.messages.size()) + "\n";
                // At a stop the rest is lost anyway; do not start another post.
                if (!stop_.load()) postBatch(*cli, batch);
            }
            delog("===clear list %s \n", summary.c_str());
        }
        // Logs only the increase since the last report: with counts of 15 and then 40, the second
        // report says 25.
        if (const std::uint64_t d = dropped_.load(); d != droppedReported) {
            UNP_LOG("ZelWeb::MessageBroker::run")
                << "queue full, dropped " << static_cast<unsigned long long>(d - droppedReported)
                << " oldest records";
            droppedReported = d;
        }
        // Counted just before the sleep, so a rise means the thread is about to wait.
        cycles_.fetch_add(1);
        std::unique_lock<std::mutex> lock(sleepMutex_);
        // Ends at the cycle, at a wake or at a stop. woken_ is then reset, so each wake shortens
        // one sleep only.
        win::waitOnClock(sleepCv_, lock, config_.cycle, [this] { return woken_ || stop_.load(); });
        woken_ = false;
    }
    // cli_ is cleared under the lock so that stopHookThread cannot cancel a client while it is
    // destroyed.
    std::lock_guard<std::mutex> lock(cliMutex_);
    cli_.reset();
    cli.reset();
}

void MessageBroker::postBatch(api::Cli& cli, PendingBatch& batch) {
    try {
        // The JSON library's compact text of the body object: its members in
        // the order of their keys, the records as they were queued.
        std::size_t size = 128 + batch.project.size() + batch.logStore.size();
        // 128 bytes cover the fixed keys, region and source; each record adds its length plus a
        // comma.
        for (const auto& m : batch.messages) size += m.size() + 1;
        std::string body;
        body.reserve(size);
        body += "{\"content\":[";
        bool first = true;
        for (const auto& m : batch.messages) {
            if (!first) body += ',';
            first = false;
            body += m;
        }
        body += "],\"encode\":2,\"logStore\":";
        // dump() quotes and escapes the name and throws for text that is not UTF-8; the handler
        // below catches it.
        body += Json(batch.logStore).dump();
        body += ",\"project\":";
        body += Json(batch.project).dump();
        body += ",\"region\":";
        body += Json(config_.region).dump();
        body += ",\"source\":";
        // The WAN address when one was given, otherwise the device address.
        body += Json(wanIpSet_.load() ? wanIp_ : deviceIp_).dump();
        body += '}';
        // The records are dropped before the post, so a failed post loses them.
        batch.messages.clear();
        // post returns only when the request has ended; the callback runs on this thread, inside
        // complete.
        cli.post(body, [this](int code, bool ok, std::string requestBody, std::string status,
                              std::string responseBody) {
            doneCallback(code, ok, requestBody, status, responseBody);
        });
    } catch (const std::exception& e) {
        // A project or log-store name that is not UTF-8 cannot be written.
        UNP_LOG("ZelWeb::MessageBroker::run") << "post exception " << e.what();
    }
}

void MessageBroker::doneCallback(int code, bool ok, const std::string& requestBody,
                                 const std::string& status, const std::string& responseBody) {
    // Only failures are logged. Reparsing requestBody can throw; that is caught by the try block
    // in complete, which calls done.
    if (code == kSuccessCode && ok) return;
    UNP_LOG("ZelWeb::MessageBroker::done_cb")
        << "done_cb fail :retcode " << code << "[" << Json::parse(requestBody).dump() << "] desc "
        << status << " res:" << responseBody;
}

}  // namespace ZelWeb
