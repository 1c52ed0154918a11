#pragma once
// The library's view of linkora's transport: forwarding operations that
// answer -6 while linkora is not bound, and the four callback sets through
// which transport events reach the library and its host.
#include <cstdint>

#include "login/zel_proto.h"

namespace protocol::service {

// Kinds of cancelUserCallback.
enum UserCallbackKind {
    CB_READY = 0,
    CB_LOGOUT = 1,
    CB_STATUS = 2,
    CB_DATA = 3,
};
// "CB_READY" ... "CB_DATA"; "CB_UNKOWN" for any other value.
QUIREL_API const char* userCallbackKindName(int kind);

using ReadyCallback = void (*)();
using LogoutCallback = void (*)();

inline constexpr int kNotBound = -6;

class IServiceTranspt {
public:
    // 0 to 7: linkora's results, or -6.
    virtual int openService(int svcType) = 0;
    virtual int closeService(int svcType) = 0;
    // The zero-terminated text (null: empty).
    virtual int send(int svcType, const char* text) = 0;
    // length bytes of data, zeros included; -7 for a negative length or null
    // data with a positive length.
    virtual int send(int svcType, std::uint32_t sid, std::uint32_t subsid, const char* data,
                     int length) = 0;
    virtual int send_with_sid(int svcType, const char* text) = 0;
    virtual int send_with_subsid(int svcType, const char* text) = 0;
    // count groups (none when count is 0 or less); -7 for null groups with a
    // positive count.
    virtual int joinGroup(int svcType, const ZelProtoGroup* groups, int count) = 0;
    virtual int leaveGroup(int svcType, const ZelProtoGroup* groups, int count) = 0;
    // 0, or -6.
    virtual int login(std::uint32_t uid) = 0;
    virtual int logout() = 0;
    // Each pointer once; a null one is ignored.
    virtual void setReadyCallback(ReadyCallback callback) = 0;
    virtual void setLogoutCallback(LogoutCallback callback) = 0;
    virtual void setStatusCallback(ZelProtoStatusCallback callback) = 0;
    virtual void setDataCallback(ZelProtoDataCallback callback) = 0;
    // Unknown kinds and pointers change nothing.
    virtual void cancelUserCallback(int kind, void* callback) = 0;
    // The last status: 1 until the transport reports ready.
    virtual int getStatus() = 0;

protected:
    ~IServiceTranspt() = default;
};

}  // namespace protocol::service
