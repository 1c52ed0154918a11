#pragma once
// The stream-manager requests and replies as commands of the command engine:
// a ServiceJsonRequest carries one request envelope until a reply whose
// msgId equals its name settles it, or the time rule drops it.
#include <atomic>
#include <cstdint>
#include <string>

#include "media/core/mediora_callback.h"
#include "media/mediora_api.h"
#include "media/stream/command.h"
#include "media/stream/service_channel.h"
#include "media/stream/service_json.h"
#include "mediakit/jeskel/json_document.h"

class MEDIORA_API ServiceJsonRequest : public cmd::Command {
public:
    // Time rule: kept while last sent less than 21 s ago, or built less than
    // 30 s ago, or answered less than 25 s ago.
    static constexpr std::uint64_t kSendKeepMs = 21000;
    static constexpr std::uint64_t kRequestKeepMs = 30000;
    static constexpr std::uint64_t kResponseKeepMs = 25000;

    // With functions of its own, in the embedded record
    // ("ServiceJsonRequest_<cmd>").
    ServiceJsonRequest(IServiceSender* sender, int cmd, const zel::jsonObject& payload,
                       MedioraSuccessFn success, MedioraFailFn fail, void* user);
    ServiceJsonRequest(IServiceSender* sender, int cmd, MedioraSuccessFn success,
                       MedioraFailFn fail, void* user);
    // With a record owned by someone else (may be null).
    ServiceJsonRequest(IServiceSender* sender, int cmd, const zel::jsonObject& payload,
                       MedioraResultCallback* outside);
    ServiceJsonRequest(IServiceSender* sender, int cmd, MedioraResultCallback* outside);

    bool shouldRemove() override;
    void onResult() override;
    void markResponse() override;
    void onTimeout() override;

    // The outside record when there is one, else the embedded record.
    MedioraResultCallback* getResultCallback();
    const std::string& text() const { return m_text; }
    std::uint64_t requestTime() const { return m_requestTime; }
    std::uint64_t sendTime() const { return m_sendTime.load(); }

protected:
    int doExecute() override;

private:
    void build(const zel::jsonObject& payload);

    std::string m_text;
    IServiceSender* const m_sender;  // not owned
    MedioraResultCallback m_resultCallback;
    MedioraResultCallback* const m_outsideCallback;  // not owned; may be null
    MedioraFailFn m_fail = nullptr;                  // the embedded record's, for a drop
    void* m_user = nullptr;
    std::uint64_t m_requestTime = 0;
    std::atomic<std::uint64_t> m_sendTime{0};
    std::atomic<std::uint64_t> m_responseTime{0};
};

// A received reply as the queue settles it: it answers the queued request
// whose name equals its msgId.
class MEDIORA_API ServiceJsonResponse : public cmd::CommandResult<ServiceJsonResp> {
public:
    explicit ServiceJsonResponse(const ServiceJsonResp& resp);
    bool matches(const std::shared_ptr<cmd::ICommand>& command) const override;
};
