/*
 * Publishes the host's main-frame component for the classroom. create() builds a MainFrameEntry
 * through the component template, and registerService() stores it by name in the host's component
 * manager. Its one accepted command passes the volume statistics text to the web API manager.
 * Register it before the classroom looks it up, and unregister it when done.
 */
#include "platform/hostrel/mainframe_service.h"

#include <QObject>
#include <QVariant>
#include <string>

#include "base/log/zellog.h"
#include "platform/kavrin/izqmain.h"
#include "platform/kavrin/kavrin.h"
#include "plugins/component/qvqcomobject.h"
#include "plugins/component/qvqtcomponentimpl.h"
#include "webapi/apiconst.h"
#include "webapi/apiservice/apiserviceManager.h"

namespace {

class MainFrameEntry : public QObject, public QVQTComponentImpl<IZQMain> {
public:
    MainFrameEntry() : QVQTComponentImpl<IZQMain>(this) { qvqRegisterStdStringMetaType(); }

    bool command(std::string name, QVariant, QVariant second, int) override {
        if (name != mainframe::kVolumeStaticsCommand) {
            ZELLOG("Hostrel", 1) << "main frame command refused: " << name;
            return false;
        }
        apiconst::AudioVolumeStatics stat;
        // The second value carries the statistics as JSON text. It goes on as a std::string, not
        // parsed here.
        stat.rawJson = second.toString().toStdString();
        ApiServiceManager::getInstance()->reportUserVolume(std::move(stat));
        return true;
    }
};

}  // namespace

namespace mainframe {

comptr<IUnk> create() {
    comptr<IUnk> out;
    // Any result other than S_OK gives an empty pointer, and registerService() then registers
    // nothing.
    if (qvqCreateInstance<MainFrameEntry>(nullptr, &out) != S_OK) return {};
    return out;
}

bool registerService() {
    comptr<IUnk> service = create();
    // A null component short-circuits. The manager refuses a name that is already registered, so a
    // second call returns false.
    return service && kavrin::comMgr()->registerService(kComponentId, service);
}

void unregisterService() {
    kavrin::comMgr()->unregisterService(kComponentId);
}

}  // namespace mainframe
