#pragma once
// The face every plug-in component begins with, after IUnk's four slots:
// Qt signal connection and method invocation on the component's QObject.
// A plug-in's own interface derives from IQVQComponent and adds its
// operations after these (slots 7 and on).
//
// Signal and method texts take Qt's coded form: "2" before a signal
// signature, "1" before a slot signature ("2sig_KXBLogined(quint32,...)").
#include "base/commgr/unk.h"

class QObject;

struct IQVQComponent : IUnk {
    // QObject::connect(owner, signal, receiver, method, type); false when the
    // owner is gone or Qt refuses.
    virtual bool connect(const char* signal, QObject* receiver, const char* method, int type) = 0;
    // QObject::disconnect(owner, signal, receiver, method).
    virtual bool disconnect(const char* signal, QObject* receiver, const char* method) = 0;
    // Calls the owner's method of that normalised signature with Qt's
    // argument array (slot 0 for the return value, then one pointer per
    // argument). The third argument is not read.
    virtual bool invokeMethod(const char* signature, void** argv, void* reserved) = 0;
};
ORV_DECLARE_IID(IQVQComponent);
