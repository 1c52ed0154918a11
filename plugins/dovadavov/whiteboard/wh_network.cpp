#include "plugins/dovadavov/whiteboard/wh_network.h"

WHNetWork::WHNetWork(WHObject* owner) : owner_(owner) {
    registerHandlers();
}

WHNetWork::~WHNetWork() = default;

IWHPacketSender* WHNetWork::setChannel(IWHPacketSender* sender) {
    channel_ = sender;
    return sender;
}

int WHNetWork::setState(int state) {
    state_ = state;
    return state;
}

void WHNetWork::setLocalMode(const bool& local) {
    localMode_ = local ? 1 : 0;
}

void WHNetWork::dispatchServerMessage(std::uint32_t number, ZQUnPack& unpack) {
    const auto it = dispatchTable_.find(number);
    if (it == dispatchTable_.end()) return;
    (this->*(it->second))(unpack);
}

void WHNetWork::registerHandlers() {}

int WHNetWork::c2s_login() {
    return -1;
}

int WHNetWork::c2s_logout() {
    return -1;
}
