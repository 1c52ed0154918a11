/*
 * Records each Nerrit connection call in one process-wide Recorder while its switch is on, and
 * passes each call to the real library while it is off. ConnCreate copies the attributes and hands
 * out sequential ids. Connect, send, close and nodelay calls are appended to the recorder's lists.
 * The deliver helpers find a created connection by id and call its handler's OnEvent directly on
 * the calling thread, so events arrive only when a test asks for them.
 */
#include "testing/fake_nerrit.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace fake_nerrit {

// A function-local static, built on first use, so the fake functions and the test reach the same
// recorder whatever the order of static initialisation.
Recorder& rec() {
    static Recorder r;
    return r;
}

void deliver(const Created& c, std::int32_t type, Nerrit::Packet* packet) {
    // The event carries the created connection's id and the given type; the state and timestamp
    // are fixed values.
    Nerrit::CNetEventConnState ev;
    ev.connId = static_cast<std::int32_t>(c.id);
    ev.evtType = type;
    ev.state = 2;
    ev.timestamp = 77;
    // The handler may create connections (a port walk), which moves `c`.
    Nerrit::IEventHandler* h = c.attr.handler;
    h->OnEvent(&ev, packet);
}

const Created* find(std::uint32_t id) {
    for (const Created& c : rec().created)
        if (c.id == id) return &c;
    return nullptr;
}

bool deliver(std::uint32_t id, std::int32_t type) {
    const Created* c = find(id);
    if (!c) return false;
    deliver(*c, type);
    return true;
}

bool deliverData(std::uint32_t id, const std::string& frame) {
    const Created* c = find(id);
    if (!c) return false;
    Nerrit::Packet* p = Nerrit::PacketAlloc(frame.data(), static_cast<std::uint32_t>(frame.size()));
    deliver(*c,
            c->attr.type == Nerrit::CONN_UDP ? Nerrit::CNetEvent::EV_DATAGRAM
                                             : Nerrit::CNetEvent::EV_DATA,
            p);
    return true;
}

bool closed(std::uint32_t id) {
    const auto& cl = rec().closes;
    return std::find(cl.begin(), cl.end(), id) != cl.end();
}

// An id counts as open until it appears in closes; closing it a second time changes nothing.
std::vector<std::uint32_t> openIds() {
    std::vector<std::uint32_t> ids;
    for (const Created& c : rec().created)
        if (!closed(c.id)) ids.push_back(c.id);
    return ids;
}

std::vector<std::string> sentOn(std::uint32_t id) {
    std::vector<std::string> out;
    for (const auto& [sid, bytes] : rec().sends)
        if (sid == id) out.push_back(bytes);
    return out;
}

}  // namespace fake_nerrit

namespace {
template <typename F>
F real(const char* name) {
    // RTLD_NEXT looks the name up in the objects loaded after this one, which reaches the real
    // library's definition rather than the fake's. The names passed in are the mangled symbols of
    // the Nerrit functions below.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

namespace Nerrit {

std::uint32_t ConnCreate(const ConnAttr* attr) {
    auto& r = fake_nerrit::rec();
    // Off: the call goes to the real library unchanged and nothing is recorded; each Conn*
    // function below starts this way.
    if (!r.on)
        return real<std::uint32_t (*)(const ConnAttr*)>("_ZN6Nerrit10ConnCreateEPKNS_8ConnAttrE")(
            attr);
    fake_nerrit::Created c{r.nextId++, *attr, {}, {}, {}};
    // Records are walked in slot order and null slots are skipped. The encrypt and proxy records
    // are copied by value before the slots are cleared below, so the stored copy keeps them.
    for (ConnAttrExt* e : attr->ext) {
        if (!e) continue;
        c.kinds.push_back(e->kind);
        if (e->kind == ATTR_ENCRYPT) c.enc = *reinterpret_cast<ConnAttrEncrypt*>(e);
        if (e->kind == ATTR_PROXY) c.proxy = *reinterpret_cast<ConnAttrProxy*>(e);
    }
    std::memset(c.attr.ext, 0, sizeof c.attr.ext);  // the link frees the records
    r.created.push_back(c);
    return c.id;
}

int ConnConnect(std::uint32_t id, std::uint32_t addr, std::uint16_t port) {
    auto& r = fake_nerrit::rec();
    if (!r.on)
        return real<int (*)(std::uint32_t, std::uint32_t, std::uint16_t)>(
            "_ZN6Nerrit11ConnConnectEjjt")(id, addr, port);
    // Only a call with zero address and port is accepted and recorded; any other returns -2
    // without recording. An accepted call returns connectResult, which a test sets to script a
    // failing connect.
    if (addr || port) return -2;
    r.connects.push_back(id);
    return r.connectResult;
}

int ConnSend(std::uint32_t id, const Packet* p) {
    auto& r = fake_nerrit::rec();
    if (!r.on)
        return real<int (*)(std::uint32_t, const Packet*)>("_ZN6Nerrit8ConnSendEjPKNS_6PacketE")(id,
                                                                                                 p);
    // The packet's bytes are kept as one string per send, and the full length is reported as sent.
    r.sends.emplace_back(id, std::string(p->data, p->length));
    return static_cast<int>(p->length);
}

int ConnSend(std::uint32_t id, const Packet* p, const sockaddr_in& to) {
    auto& r = fake_nerrit::rec();
    if (!r.on)
        return real<int (*)(std::uint32_t, const Packet*, const sockaddr_in&)>(
            "_ZN6Nerrit8ConnSendEjPKNS_6PacketERK11sockaddr_in")(id, p, to);
    r.sends.emplace_back(id, std::string(p->data, p->length));
    return static_cast<int>(p->length);
}

int ConnClose(std::uint32_t id) {
    auto& r = fake_nerrit::rec();
    if (!r.on) return real<int (*)(std::uint32_t)>("_ZN6Nerrit9ConnCloseEj")(id);
    // The id is recorded even if it was never created or is already closed.
    r.closes.push_back(id);
    return 0;
}

int ConnSetNodelay(std::uint32_t id, bool on) {
    auto& r = fake_nerrit::rec();
    if (!r.on) return real<int (*)(std::uint32_t, bool)>("_ZN6Nerrit14ConnSetNodelayEjb")(id, on);
    r.nodelays.emplace_back(id, on);
    return 0;
}

int ConnGetLocalAddr(std::uint32_t id, std::uint32_t* ip, std::uint16_t* port) {
    auto& r = fake_nerrit::rec();
    if (!r.on)
        return real<int (*)(std::uint32_t, std::uint32_t*, std::uint16_t*)>(
            "_ZN6Nerrit16ConnGetLocalAddrEjPjPt")(id, ip, port);
    // Unknown ids fail with -1. Known ones get localIp and port 40000, each written only when its
    // pointer is non-null.
    if (!fake_nerrit::find(id)) return -1;
    if (ip) *ip = r.localIp;
    if (port) *port = 40000;
    return 0;
}

}  // namespace Nerrit
