/*
 * Keeps one engine maker per engine type in a process-wide table behind a mutex; every type other
 * than Agora shares the ZQ slot.
 */
#include "media/session/engine_factory.h"

#include <mutex>

namespace {

struct Makers {
    std::mutex m;
    MedioraEngineMaker zq;
    MedioraEngineMaker agora;
    MedioraEngineMaker& of(EMedioraType type) { return type == eMedioraType_Agora ? agora : zq; }
};

Makers& makers() {
    static Makers* m = new Makers;  // engines may be made while the process ends
    return *m;
}

}  // namespace

void setMedioraEngineMaker(EMedioraType type, MedioraEngineMaker maker) {
    Makers& m = makers();
    std::lock_guard<std::mutex> g(m.m);
    m.of(type) = std::move(maker);
}

std::unique_ptr<Mediora> makeMedioraEngine(EMedioraType type) {
    MedioraEngineMaker maker;
    {
        Makers& m = makers();
        std::lock_guard<std::mutex> g(m.m);
        maker = m.of(type);
    }
    // The maker is copied out and called outside the lock, so a maker may itself register makers
    // without deadlocking.
    return maker ? maker() : nullptr;
}
