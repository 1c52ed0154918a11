#pragma once
// Reliable broadcast delivery, one per process for its whole life. Each core
// hands itself over when it is built (init) and is forgotten when it goes.
#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcReliableBro {
public:
    static SvcReliableBro* getInstance();

    void init(SvcCore* core) { m_core = core; }
    void forgetCore() { m_core = nullptr; }
    SvcCore* core() const { return m_core; }

    // The access-point login completed: ask for what may have been missed.
    void onLinkRecover();
    // The statistics report's turn to send this part's own metrics.
    void sendStatMetrics();

private:
    SvcReliableBro() = default;

    SvcCore* m_core = nullptr;
};
