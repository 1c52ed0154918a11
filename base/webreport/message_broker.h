#pragma once
// Cloud-log message broker: JSON log records queued per project and log
// store, and posted as one batch per log store every cycle by the broker's
// own thread ("POST /api/log/put" over plain HTTP).
//
// Delivery is best effort: a record is posted at most once, a failed post is
// logged and its records dropped, nothing is kept on disk. A subscriber's
// queue is bounded: when it is full the oldest record goes (counted in
// dropped()). Every request has a time-out, and stopping aborts the request
// in flight, so destroying the broker never waits for the network.
//
// Thread rules: push() and takeMessages() from any thread; the posts and
// their completions run on the broker thread only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/kornel_api.h"
#include "base/webreport/client_http.h"

namespace ZelWeb {

using Json = nlohmann::json;
using Headers = std::map<std::string, std::string>;

// (code, ok, requestBody, status, responseBody) of one finished post.
using DoneCallback = std::function<void(int code, bool ok, std::string requestBody,
                                        std::string status, std::string responseBody)>;

// The first IPv4 address of the machine that is neither 127.0.0.1 nor
// 0.0.0.0; "0.0.0.0" when there is none or the list cannot be read.
KORNEL_API std::string getLocalIp();
// The same choice over a given list (ok false: the list could not be read).
KORNEL_API std::string pickLocalIp(bool ok, const std::vector<std::string>& addresses);

// Where and how the broker posts. The defaults are the deployment values
// (fromSettings); tests shorten the cycle and the time-out.
struct KORNEL_API BrokerConfig {
    std::string host;
    unsigned short port = 80;
    std::string region;
    std::string referer;
    std::chrono::milliseconds cycle{2000};
    int requestTimeoutSeconds = 30;
    std::size_t queueLimit = 10000;  // records per subscriber

    // [kornel] CloudLogHost, CloudLogPort, CloudLogRegion, CloudLogReferer.
    static BrokerConfig fromSettings();
};

struct SubscriberKey {
    std::string project;
    std::string logStore;
};

// Looks keys up by views, so a push copies no string for a known subscriber.
struct SubscriberKeyView {
    std::string_view project;
    std::string_view logStore;
};

struct SubscriberKeyHash {
    using is_transparent = void;
    std::size_t operator()(const SubscriberKeyView& k) const;
    std::size_t operator()(const SubscriberKey& k) const {
        return (*this)(SubscriberKeyView{k.project, k.logStore});
    }
};

struct SubscriberKeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return std::string_view(a.project) == std::string_view(b.project) &&
               std::string_view(a.logStore) == std::string_view(b.logStore);
    }
};

// Records are queued as the compact JSON text that goes into a batch's
// "content" array, so that posting writes no record again.
struct Subscriber {
    std::string project;
    std::string key2;  // of the push that registered it; only logged
    std::string logStore;
    std::deque<std::string> messages;
};

struct PendingBatch {
    std::string project;
    std::string logStore;
    std::deque<std::string> messages;
};

template <class T>
using SubscriberMap = std::unordered_map<SubscriberKey, T, SubscriberKeyHash, SubscriberKeyEqual>;

// The plain HTTP client of the broker, with an I/O context of its own that
// request() runs on the calling thread.
class KORNEL_API Client : public SimpleWeb::Client<SimpleWeb::HTTP> {
public:
    explicit Client(const std::string& hostPort);

    // One request, finished (or failed) before it returns. `done` is called
    // once the answer is read, with code 9998 when it has no body; not for
    // an empty `body`, an answer that is not a JSON object with a string
    // "msg" and a numeric "code", or a request that cancel() stopped.
    void request(const std::string& method, const std::string& path, const std::string& body,
                 const Headers& headers, DoneCallback done);

    // Stops the request in flight and every later one; any thread.
    void cancel();

    // The answer handling of request(), given the answer's status and body.
    static void complete(const std::string& requestBody, const std::string& status,
                         const std::string& responseBody, const DoneCallback& done);

    std::shared_ptr<boost::asio::io_context> ioContext;
    std::string hostPort;

private:
    std::atomic<bool> cancelled_{false};
};

namespace api {

class KORNEL_API Cli {
public:
    // "Content-type: application/json;utf-8" and the referer setting.
    static Headers defaultHeaders();

    Cli(std::string host, std::string path = "/api/log/put", Headers headers = defaultHeaders(),
        int timeoutSeconds = 30);
    ~Cli();
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    // Serialises the body compactly and posts it; throws the JSON library's
    // type error for text that is not UTF-8.
    void post(const Json& body, DoneCallback done);
    // Posts a body that is JSON text already.
    void post(const std::string& body, DoneCallback done);
    void cancel() { client_->cancel(); }

private:
    std::unique_ptr<ZelWeb::Client> client_;
    Headers headers_;
    std::string host_;
    std::string path_;
};

}  // namespace api

class KORNEL_API MessageBroker {
public:
    // Takes the WAN address once: an empty one makes the local address the
    // source of every batch. Starts the broker thread.
    explicit MessageBroker(std::string wanIp);
    MessageBroker(std::string wanIp, BrokerConfig config);
    ~MessageBroker();
    MessageBroker(const MessageBroker&) = delete;
    MessageBroker& operator=(const MessageBroker&) = delete;

    // A record that the JSON library cannot write (text that is not UTF-8)
    // throws its type error and is not queued.
    void push(const std::string& project, const std::string& key2, const std::string& logStore,
              const Json& message);
    // A record that is the JSON library's compact text of a value already
    // (what push writes of one); queued as it is.
    void pushText(const std::string& project, const std::string& key2, const std::string& logStore,
                  std::string record);
    // Moves every queued record out, by subscriber; never waits.
    SubscriberMap<PendingBatch> takeMessages();

    void starthookThread();
    void stopHookThread();

    // Records dropped so far because their subscriber's queue was full.
    std::uint64_t dropped() const { return dropped_.load(); }
    // Cycles the thread has finished (tests wait for it to sleep).
    std::uint64_t cycles() const { return cycles_.load(); }
    // Ends the current sleep at once (tests).
    void wake();

    const std::string& localIp() const { return localIp_; }

private:
    void setWanIp(std::string wanIp);
    void run();
    void postBatch(api::Cli& cli, PendingBatch& batch);
    void doneCallback(int code, bool ok, const std::string& requestBody, const std::string& status,
                      const std::string& responseBody);

    const BrokerConfig config_;
    std::mutex mutex_;
    SubscriberMap<Subscriber> subscribers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::string deviceIp_;
    std::string localIp_;
    std::string wanIp_;
    std::atomic<bool> wanIpSet_{false};

    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> cycles_{0};
    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;
    bool woken_ = false;
    // The client of the running thread, for stopHookThread to cancel.
    std::mutex cliMutex_;
    std::shared_ptr<api::Cli> cli_;
};

}  // namespace ZelWeb
