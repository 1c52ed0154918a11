#pragma once
// The service-proxy login, owned by the core; told of its link's events.
#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcLogin {
public:
    explicit SvcLogin(SvcCore* core);
    ~SvcLogin();
    SvcLogin(const SvcLogin&) = delete;
    SvcLogin& operator=(const SvcLogin&) = delete;

    void onConnected();
    void onError();

private:
    SvcCore* m_core;
};
