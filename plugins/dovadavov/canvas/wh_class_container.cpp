/*
 * Builds a class controller over a new canvas factory and wires the controller's signals by
 * signature text. connectClassController attempts every connection even after one fails and
 * reports whether all succeeded, which the container keeps. The factory is the container's Qt
 * child. The controller is held through a QPointer, so a controller already deleted by another
 * parent is skipped.
 */
#include "plugins/dovadavov/canvas/wh_class_container.h"

#include "plugins/dovadavov/canvas/wh_canvas_factory.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"

bool connectClassController(ZQClass* zqclass, WHNetWork* network) {
    if (!zqclass) return false;
    bool all = true;
    const auto made = [&all](const QMetaObject::Connection& c) {
        // An invalid connection only clears the flag, and the remaining connections are still
        // made.
        if (!c) all = false;
    };
    // The start is queued: the host command that starts the class returns
    // before the login goes out.
    made(QObject::connect(zqclass, SIGNAL(sigStartClass()), zqclass, SLOT(on_startClass()),
                          Qt::QueuedConnection));
    made(QObject::connect(zqclass, SIGNAL(sigStopClass()), zqclass, SLOT(on_stopClass())));
    // Without a client only the two self-connections exist, and they alone decide the result.
    if (!network) return all;
    made(QObject::connect(network, SIGNAL(sigLoadDefaultPage()), zqclass,
                          SLOT(on_loadDefaultPage())));
    made(QObject::connect(network, SIGNAL(sigDestroyClass()), zqclass, SLOT(on_destoryClass())));
    made(QObject::connect(network, SIGNAL(sigPaintReq(const VectogramDataBase*)), zqclass,
                          SLOT(on_paintReq(const VectogramDataBase*))));
    made(QObject::connect(network, SIGNAL(sigUndoList(const std::list<PaintData>&, const QString&)),
                          zqclass, SLOT(on_undoList(const std::list<PaintData>&, const QString&))));
    made(QObject::connect(network, SIGNAL(sigRedoList(const std::list<PaintData>&, const QString&)),
                          zqclass, SLOT(on_redoList(const std::list<PaintData>&, const QString&))));
    made(QObject::connect(
        network, SIGNAL(sigUndo(const uint32_t&, const QString&, const std::vector<QString>&)),
        zqclass, SLOT(on_undo(const uint32_t&, const QString&, const std::vector<QString>&))));
    made(QObject::connect(
        network, SIGNAL(sigRedo(const uint32_t&, const QString&, const std::vector<QString>&)),
        zqclass, SLOT(on_redo(const uint32_t&, const QString&, const std::vector<QString>&))));
    made(QObject::connect(network, SIGNAL(sigClear(const uint32_t&, const QString&)), zqclass,
                          SLOT(on_clear(const uint32_t&, const QString&))));
    made(QObject::connect(network, SIGNAL(sigAddFrame(int, const QString&, const QString&)),
                          zqclass, SLOT(on_addFrame(int, const QString&, const QString&))));
    made(QObject::connect(network, SIGNAL(sigGo2Frame(const QString&, bool)), zqclass,
                          SLOT(on_go2Frame(const QString&, bool))));
    return all;
}

WHClassContainer::WHClassContainer(WHObject* owner, WHNetWork* network)
    : factory_(new WHCanvasFactory(this)), zqclass_(new ZQClass(nullptr, owner, factory_)) {
    connected_ = connectClassController(zqclass_, network);
}

WHClassContainer::~WHClassContainer() {
    // The QPointer gives null if the controller was already deleted elsewhere, and deleting null
    // does nothing.
    delete zqclass_.data();
    // Deleting this child here takes it off the child list, so QObject's destructor does not
    // delete it again, and it outlives the controller.
    delete factory_;
}

ZQClass* WHClassContainer::getZQClass() const {
    return zqclass_.data();
}
