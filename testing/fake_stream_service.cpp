/*
 * Answers the client's uplink service messages on the fake access point's threads. It parses each
 * message's protobuf fields and the JSON envelope inside them. It picks a reply command and
 * payload from the request's cmd and records the request. It then wakes any waiters and returns a
 * downlink frame of the request's service type. The handler is installed in the constructor and
 * cleared in the destructor, and all shared state sits under one mutex.
 */
#include "testing/fake_stream_service.h"

#include <utility>

namespace orvtest {

namespace {

// Fields 3, 5 and 6 give svcType, topSid and subSid, and field 7 holds the envelope text. Parsing
// without exceptions turns bad text into a non-object, so cmd stays -1.
FakeStreamService::Request parse(const FakeServiceServer::Request& up) {
    const wire::PbMessage m(up.body);
    FakeStreamService::Request r;
    r.svcType = static_cast<std::uint32_t>(m.u(3));
    r.topSid = static_cast<std::uint32_t>(m.u(5));
    r.subSid = static_cast<std::uint32_t>(m.u(6));
    const nlohmann::json j = nlohmann::json::parse(m.s(7), nullptr, false);
    if (!j.is_object() || !j.contains("cmd") || !j["cmd"].is_number_integer()) return r;
    r.cmd = j["cmd"].get<int>();
    // data is kept whatever its JSON type. Only an object is searched for jsonData.
    if (j.contains("data")) r.data = j["data"];
    if (r.data.is_object() && r.data.contains("jsonData") && r.data["jsonData"].is_string()) {
        const std::string p = r.data["jsonData"].get<std::string>();
        // An empty jsonData leaves payload null. Bad text yields a value that is not an object,
        // which the ping reply treats as missing.
        if (!p.empty()) r.payload = nlohmann::json::parse(p, nullptr, false);
    }
    return r;
}

}  // namespace

FakeStreamService::FakeStreamService(FakeAccessPoint& ap) : ap_(ap) {
    ap_.on(FakeAccessPoint::kUpMsgUri,
           [this](const FakeServiceServer::Request& up) { return answer(up); });
}

FakeStreamService::~FakeStreamService() {
    // Clears the handler before the members go, because the installed lambda captures this.
    ap_.on(FakeAccessPoint::kUpMsgUri, {});
}

void FakeStreamService::setLogin(Login login) {
    std::lock_guard<std::mutex> g(m_);
    // Taken under m_ because payloadFor reads login_ on the access point's threads.
    login_ = std::move(login);
}

std::vector<FakeStreamService::Request> FakeStreamService::requests(int cmd) {
    std::lock_guard<std::mutex> g(m_);
    std::vector<Request> out;
    for (const Request& r : requests_)
        if (r.cmd == cmd) out.push_back(r);
    return out;
}

bool FakeStreamService::waitRequests(int cmd, std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    // The predicate recounts all recorded requests of cmd, earlier ones included, on each notify
    // from answer. It returns false if the limit passes with fewer than n.
    return cv_.wait_for(lk, limit, [&] {
        std::size_t k = 0;
        for (const Request& r : requests_) k += r.cmd == cmd;
        return k >= n;
    });
}

std::string FakeStreamService::reply(const Request& req, int cmd, const std::string& payload,
                                     int error) {
    const auto field = [&](const char* name) {
        // A missing field gives JSON null, so msgId falls back to "" and uid to 0 unless they have
        // the expected types.
        return req.data.is_object() && req.data.contains(name) ? req.data[name] : nlohmann::json();
    };
    nlohmann::json j;
    j["cmd"] = cmd;
    j["error"] = error;
    j["errMsg"] = "";
    // payload goes in as a string, so a JSON payload ends up escaped inside the dumped text.
    j["data"] = {{"msgId", field("msgId").is_string() ? field("msgId") : nlohmann::json("")},
                 {"sid", req.topSid},
                 {"uid", field("uid").is_number_unsigned() ? field("uid") : nlohmann::json(0)},
                 {"appId", 0},
                 {"version", 0},
                 {"createTime", 1700000000000ULL},
                 {"jsonData", payload}};
    return j.dump();
}

std::string FakeStreamService::payloadFor(const Request& req, int& replyCmd, int& error) {
    error = 0;
    switch (req.cmd) {
        case 359: {  // login
            replyCmd = 615;
            // The lock is held only to read login_. answer calls payloadFor before taking m_
            // itself, so the non-recursive mutex is never locked twice.
            std::lock_guard<std::mutex> g(m_);
            error = login_.error;
            nlohmann::json p = {
                {"heartBeat", login_.heartBeat},        {"liveType", login_.liveType},
                {"streamName", login_.streamName},      {"channelId", login_.channelId},
                {"roomName", login_.roomName},          {"token", login_.token},
                {"streamList", nlohmann::json::array()}};
            return p.dump();
        }
        case 1127: {  // heartbeat
            replyCmd = 1383;
            std::lock_guard<std::mutex> g(m_);
            return nlohmann::json{{"liveType", login_.liveType},
                                  {"streamList", nlohmann::json::array()}}
                .dump();
        }
        case 1639:  // logout
            replyCmd = 1895;
            return "";
        case 3943:  // notify
            replyCmd = 4199;
            return "";
        case 5991: {  // ping: the client's stamp back with the service's
            replyCmd = 6247;
            const bool obj = req.payload.is_object();
            // value() with defaults gives 0 for absent keys, and a non-object payload sends zeros
            // as well.
            return nlohmann::json{{"msgtype", obj ? req.payload.value("msgtype", 0) : 0},
                                  {"clientTime", obj ? req.payload.value("clientTime", 0.0) : 0.0},
                                  {"serviceTime", 1700000000000.0}}
                .dump();
        }
        default:
            // A replyCmd of 0 tells answer to send nothing, though the request is still recorded.
            replyCmd = 0;
            return "";
    }
}

std::vector<std::string> FakeStreamService::answer(const FakeServiceServer::Request& up) {
    const Request req = parse(up);
    int cmd = 0;
    int error = 0;
    const std::string payload = payloadFor(req, cmd, error);
    {
        std::lock_guard<std::mutex> g(m_);
        // A request is recorded even when nothing is sent back, and notify_all lets waitRequests
        // recount.
        requests_.push_back(req);
        cv_.notify_all();
    }
    if (cmd == 0) return {};
    return {FakeAccessPoint::serviceDownFrame(req.svcType, reply(req, cmd, payload, error))};
}

}  // namespace orvtest
