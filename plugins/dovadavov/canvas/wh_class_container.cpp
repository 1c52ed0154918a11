#include "plugins/dovadavov/canvas/wh_class_container.h"

#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"

WHClassContainer::WHClassContainer(WHObject* owner, WHNetWork* network)
    : zqclass_(new ZQClass(nullptr, owner, network)) {
    const auto made = [this](const QMetaObject::Connection& c) {
        if (!c) connected_ = false;
    };
    // The start is queued: the host command that starts the class returns
    // before the login goes out.
    made(connect(zqclass_, SIGNAL(sigStartClass()), zqclass_, SLOT(on_startClass()),
                 Qt::QueuedConnection));
    made(connect(zqclass_, SIGNAL(sigStopClass()), zqclass_, SLOT(on_stopClass())));
    if (!network) return;
    made(connect(network, SIGNAL(sigLoadDefaultPage()), zqclass_, SLOT(on_loadDefaultPage())));
    made(connect(network, SIGNAL(sigDestroyClass()), zqclass_, SLOT(on_destoryClass())));
    made(connect(network, SIGNAL(sigPaintReq(const VectogramDataBase*)), zqclass_,
                 SLOT(on_paintReq(const VectogramDataBase*))));
    made(connect(network, SIGNAL(sigUndoList(const std::list<PaintData>&, const QString&)),
                 zqclass_, SLOT(on_undoList(const std::list<PaintData>&, const QString&))));
    made(connect(network, SIGNAL(sigRedoList(const std::list<PaintData>&, const QString&)),
                 zqclass_, SLOT(on_redoList(const std::list<PaintData>&, const QString&))));
    made(connect(
        network, SIGNAL(sigUndo(const uint32_t&, const QString&, const std::vector<QString>&)),
        zqclass_, SLOT(on_undo(const uint32_t&, const QString&, const std::vector<QString>&))));
    made(connect(
        network, SIGNAL(sigRedo(const uint32_t&, const QString&, const std::vector<QString>&)),
        zqclass_, SLOT(on_redo(const uint32_t&, const QString&, const std::vector<QString>&))));
    made(connect(network, SIGNAL(sigClear(const uint32_t&, const QString&)), zqclass_,
                 SLOT(on_clear(const uint32_t&, const QString&))));
    made(connect(network, SIGNAL(sigAddFrame(int, const QString&, const QString&)), zqclass_,
                 SLOT(on_addFrame(int, const QString&, const QString&))));
    made(connect(network, SIGNAL(sigGo2Frame(const QString&, bool)), zqclass_,
                 SLOT(on_go2Frame(const QString&, bool))));
}

WHClassContainer::~WHClassContainer() {
    delete zqclass_;
}
