#pragma once
// Access-point discovery, one per process for its whole life. It holds the
// core it was started with until that core goes (forgetCore).
#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcApLbs {
public:
    static SvcApLbs* getInstance();

    void onConnected();
    void forgetCore() { m_core = nullptr; }
    SvcCore* core() const { return m_core; }

private:
    SvcApLbs() = default;

    SvcCore* m_core = nullptr;
};
