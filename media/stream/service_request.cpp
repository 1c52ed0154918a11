/*
 * Wraps one stream-manager JSON request as a command for the command engine, and turns a received
 * reply into a result that settles it. Each constructor packs the payload into an envelope once
 * and takes the envelope's msgId as the command name. doExecute hands the packed text to the
 * sender. A ServiceJsonResponse built from a reply matches a queued request by comparing that name
 * with the reply's msgId. The result record is either one embedded in the request, filled from the
 * caller's functions, or one owned elsewhere.
 */
#include "media/stream/service_request.h"

#include "media/core/error_codes.h"
#include "media/core/media_log.h"
#include "media/stream/stream_cmd.h"

#define REQ_LOG(fn) MLOG("[StreamMgr]", "ServiceJsonRequest", fn)

ServiceJsonRequest::ServiceJsonRequest(IServiceSender* sender, int cmd,
                                       const zel::jsonObject& payload, MedioraSuccessFn success,
                                       MedioraFailFn fail, void* user)
    : cmd::Command(cmd, 0),
      m_sender(sender),
      m_resultCallback("ServiceJsonRequest_" + std::to_string(cmd)),
      m_outsideCallback(nullptr),
      m_fail(fail),
      m_user(user) {
    m_resultCallback.set(success, fail, user, false);
    build(payload);
}

ServiceJsonRequest::ServiceJsonRequest(IServiceSender* sender, int cmd, MedioraSuccessFn success,
                                       MedioraFailFn fail, void* user)
    : ServiceJsonRequest(sender, cmd, zel::jsonObject(), success, fail, user) {}

ServiceJsonRequest::ServiceJsonRequest(IServiceSender* sender, int cmd,
                                       const zel::jsonObject& payload,
                                       MedioraResultCallback* outside)
    : cmd::Command(cmd, 0), m_sender(sender), m_outsideCallback(outside) {
    build(payload);
}

ServiceJsonRequest::ServiceJsonRequest(IServiceSender* sender, int cmd,
                                       MedioraResultCallback* outside)
    : ServiceJsonRequest(sender, cmd, zel::jsonObject(), outside) {}

void ServiceJsonRequest::build(const zel::jsonObject& payload) {
    // The msgId from makeRequest becomes m_name, which matches() later compares with a reply's
    // msgId; m_requestTime stamps the build, not the send.
    ServiceJsonHeader h = makeRequest(m_id, payload, std::string());
    m_text = std::move(h.pack);
    m_name = h.msgId;
    m_requestTime = streamNowMs();
}

MedioraResultCallback* ServiceJsonRequest::getResultCallback() {
    return m_outsideCallback ? m_outsideCallback : &m_resultCallback;
}

int ServiceJsonRequest::doExecute() {
    m_sendTime.store(streamNowMs());
    // Returns 0 when a sender exists and accepts the text, else 2. The send time is stamped first,
    // even when sending fails, and each call stamps it again.
    return m_sender && m_sender->send(getServiceType(), m_text) ? 0 : 2;
}

void ServiceJsonRequest::onResult() {
    const std::uint64_t sent = m_sendTime.load();
    REQ_LOG("ServiceJsonRequest::onResult")
        << getCmdName(m_id) << " response rtt " << static_cast<std::uint32_t>(streamNowMs() - sent)
        << " send " << sent;
}

void ServiceJsonRequest::markResponse() {
    m_responseTime.store(streamNowMs());
}

bool ServiceJsonRequest::shouldRemove() {
    const std::uint64_t now = streamNowMs();
    const std::uint64_t sent = m_sendTime.load();
    // All three windows must have passed. A request never sent or never answered has 0 in that
    // stamp, so now minus 0 clears that test at once. Built at t=0, sent at t=1000 and never
    // answered, it is kept until t=30000, when the build window, the last to end, runs out.
    if (now - sent < kSendKeepMs) return false;
    if (now - m_requestTime < kRequestKeepMs) return false;
    if (now - m_responseTime.load() < kResponseKeepMs) return false;
    REQ_LOG("ServiceJsonRequest::shouldRemove")
        << m_id << " should remove ,eclapsed " << (now - sent);
    return true;
}

void ServiceJsonRequest::onTimeout() {
    const std::uint64_t sent = m_sendTime.load();
    REQ_LOG("ServiceJsonRequest::onTimeout")
        << "onTimeout " << getCmdName(m_id) << " context " << m_name << " request " << m_requestTime
        << " send " << sent << " deltaReq " << static_cast<std::int64_t>(sent - m_requestTime)
        << " deltaSend " << (streamNowMs() - sent);
    // Requests built with an outside record have no m_fail, so they take this branch; only the
    // embedded record is told, and the outside record is not touched here.
    if (!m_fail) {
        m_resultCallback.fail(kMedioraTimedOut, medioraErrorText(kMedioraTimedOut));  // logs only
        return;
    }
    // The record lives inside this request, which may be gone before a task
    // posted by the record runs: the task carries the function itself.
    MedioraFailFn fail = m_fail;
    void* user = m_user;
    const std::string name = m_resultCallback.name();
    // The record is cleared only after the function, user pointer and name the task needs are
    // copied, so it holds no functions once the failure is handed over.
    m_resultCallback.reset();
    ZelWindowNotify::postToMainThread(
        [fail, user, name] {
            MLOG("[ResultCallBack]", "MedioraCallback", "ServiceJsonRequest::onTimeout")
                << name << " 0";
            fail(kMedioraTimedOut, medioraErrorText(kMedioraTimedOut), user);
        },
        "ServiceJsonRequest::onTimeout");
}

// data points at resp, so this object must not outlive the reply it was built from; ok is true
// only for error 0.
ServiceJsonResponse::ServiceJsonResponse(const ServiceJsonResp& resp) {
    data = &resp;
    param = 0;
    context = resp.msgId;
    id = resp.cmd;
    ok = resp.error == 0;
}

bool ServiceJsonResponse::matches(const std::shared_ptr<cmd::ICommand>& command) const {
    return command && command->getName() == context;
}
