#pragma once
// linkora's transport, owned by the core. It answers nothing yet; the core
// already hands it out and reports its logins and link breaks to it.
#include "service/linkora_api.h"
#include "service/transport/itranspt.h"

class SvcCore;

class LINKORA_API SvcTransport : public protocol::service::ITranspt {
public:
    explicit SvcTransport(SvcCore* core);
    ~SvcTransport();
    SvcTransport(const SvcTransport&) = delete;
    SvcTransport& operator=(const SvcTransport&) = delete;

    void onLoginedAP();
    void onLoginedBC();
    void onError();

private:
    SvcCore* m_core;
};
