#pragma once
// The access-point login, one per process: made on first use, given the core
// by the core's constructor, destroyed by the core's destructor (release).
#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcApLogin {
public:
    static SvcApLogin* getInstance();
    static void release();

    void setCore(SvcCore* core) { m_core = core; }
    SvcCore* core() const { return m_core; }

    void onConnected();
    void onError();
    // Stops the relogin timer and forgets the failures (discovery starts over).
    void stop();

private:
    SvcApLogin() = default;
    ~SvcApLogin() = default;

    SvcCore* m_core = nullptr;
};
