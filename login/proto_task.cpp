/*
 * Runs the library's tasks. Callback tasks log and report their callback's name and then call it,
 * and the logout task logs out the transport before the login core. post hands a task to its
 * owner's task thread, and deletes it when there is no owner.
 */
#include "login/proto_task.h"

#include "login/login/ilogin.h"
#include "login/protocol_wrapper.h"
#include "login/quirel_log.h"
#include "login/service/svc_transpt_imp.h"

namespace protocol {
namespace {

void callLogged(void (*callback)(), const char* text, const char* function) {
    if (!callback) return;
    {
        auto s = QUIREL_LOG("Quirel", "ProtocolTask", function);
        s << text;
        // The inner scope ends the statement, which writes it to the log before the callback runs.
        uplog("Quirel", s);
    }
    callback();
}

}  // namespace

void ProtoTaskBase::post() {
    if (m_owner)
        m_owner->postTask(this);
    else
        delete this;
}

void SvcReadyCallbackProtoTask::run() {
    callLogged(m_callback, "onReadyCallback", "protocol::SvcReadyCallbackProtoTask::run");
}

void SvcLogoutCallbackProtoTask::run() {
    callLogged(m_callback, "onLogoutCallback", "protocol::SvcLogoutCallbackProtoTask::run");
}

void LogoutProtoTask::run() {
    if (!m_owner) return;
    if (service::SvcTransptImp* t = m_owner->transport()) t->logout();
    if (login::ILogin* l = m_owner->getLogin()) l->logout();
}

}  // namespace protocol
