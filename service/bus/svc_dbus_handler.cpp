/*
 * Reaches no daemon: getLoginTicket returns an empty string, fetchProxyList does nothing, and the
 * core pointer is only stored.
 */
#include "service/bus/svc_dbus_handler.h"

SvcDBusHandler::SvcDBusHandler(SvcCore* core) : m_core(core) {}
SvcDBusHandler::~SvcDBusHandler() = default;

std::string SvcDBusHandler::getLoginTicket() {
    return {};
}

// filled by the statistics work
void SvcDBusHandler::fetchProxyList() {}
