#include "plugins/dovadavov/canvas/zqclass.h"

#include "base/log/zellog.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"

namespace {

std::string joined(const std::vector<QString>& ids) {
    std::string t;
    for (const QString& id : ids) t += (t.empty() ? "" : "|") + id.toStdString();
    return t;
}

std::string joined(const std::list<PaintData>& paints) {
    std::string t;
    for (const PaintData& p : paints) t += (t.empty() ? "" : "|") + p.paint_id;
    return t;
}

}  // namespace

ZQClass::ZQClass(QObject* parent, WHObject* owner, WHNetWork* network)
    : QObject(parent), owner_(owner), network_(network) {}

void ZQClass::record(std::string text) {
    CZelLog("ZelDovadAvov", 1, __FILE__, static_cast<unsigned short>(__LINE__), __FUNCTION__)
        << "ZQClass received " << text;
    received_.push_back(std::move(text));
}

int ZQClass::start() {
    emit sigStartClass();
    return 1;
}

void ZQClass::stop() {
    emit sigStopClass();
}

void ZQClass::setPageValues(const QString& currentPageId, int pageCount,
                            int currentPagePaintCount) {
    currentPageId_ = currentPageId;
    pageCount_ = pageCount;
    currentPagePaintCount_ = currentPagePaintCount;
}

void ZQClass::on_startClass() {
    const bool local = network_ && network_->getLocalMode();
    record(std::string("on_startClass ") + (local ? "local" : "server"));
    if (network_ && !local) network_->c2s_login();
}

void ZQClass::on_stopClass() {
    const bool local = network_ && network_->getLocalMode();
    record(std::string("on_stopClass ") + (local ? "local" : "server"));
    if (network_ && !local) network_->c2s_logout();
}

void ZQClass::on_loadDefaultPage() {
    record("on_loadDefaultPage");
}

void ZQClass::on_destoryClass() {
    record("on_destoryClass");
}

void ZQClass::on_paintReq(const VectogramDataBase* paint) {
    // What travels is the paint record the whiteboard client decoded.
    const PaintPacket* p = paintPacketOf(paint);
    record(std::string("on_paintReq ") + (p ? p->frameId + "," + p->paintId : "null"));
}

void ZQClass::on_undoList(const std::list<PaintData>& paints, const QString& frameId) {
    record("on_undoList " + joined(paints) + "," + frameId.toStdString());
}

void ZQClass::on_redoList(const std::list<PaintData>& paints, const QString& frameId) {
    record("on_redoList " + joined(paints) + "," + frameId.toStdString());
}

void ZQClass::on_undo(const uint32_t& uid, const QString& frameId,
                      const std::vector<QString>& ids) {
    record("on_undo " + std::to_string(uid) + "," + frameId.toStdString() + "," + joined(ids));
}

void ZQClass::on_redo(const uint32_t& uid, const QString& frameId,
                      const std::vector<QString>& ids) {
    record("on_redo " + std::to_string(uid) + "," + frameId.toStdString() + "," + joined(ids));
}

void ZQClass::on_clear(const uint32_t& uid, const QString& frameId) {
    record("on_clear " + std::to_string(uid) + "," + frameId.toStdString());
}

void ZQClass::on_addFrame(int code, const QString& frameId, const QString& frameOpaque) {
    record("on_addFrame " + std::to_string(code) + "," + frameId.toStdString() + "," +
           frameOpaque.toStdString());
}

void ZQClass::on_go2Frame(const QString& frameId, bool force) {
    record("on_go2Frame " + frameId.toStdString() + "," + (force ? "true" : "false"));
}
