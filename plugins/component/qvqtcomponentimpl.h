#pragma once
// QVQTComponentImpl<I>: the IQVQComponent part of a plug-in component of
// interface I. A component class derives from QObject first and from
// QVQTComponentImpl<I> second, handing itself to the constructor:
//
//   class BrenloEntry : public QObject, public QVQTComponentImpl<IBrenlo> {
//       Q_OBJECT
//   public:
//       BrenloEntry() : QVQTComponentImpl<IBrenlo>(this) {}
//       ... IBrenlo's own operations ...
//   };
//
// The owner is held by a guarded pointer, which reads null once the QObject
// is destroyed; every operation then answers false without touching Qt.
// Everything runs on the calling thread (the host's UI thread).
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "plugins/component/iqvqcomponent.h"

template <typename I>
class QVQTComponentImpl : public I {
public:
    using Interface = I;

    explicit QVQTComponentImpl(QObject* owner) : owner_(owner) {}
    QVQTComponentImpl(const QVQTComponentImpl&) = delete;
    QVQTComponentImpl& operator=(const QVQTComponentImpl&) = delete;

    bool connect(const char* signal, QObject* receiver, const char* method, int type) override {
        QObject* owner = owner_.data();
        if (!owner) return false;
        return static_cast<bool>(QObject::connect(owner, signal, receiver, method,
                                                  static_cast<Qt::ConnectionType>(type)));
    }

    bool disconnect(const char* signal, QObject* receiver, const char* method) override {
        QObject* owner = owner_.data();
        if (!owner) return false;
        return QObject::disconnect(owner, signal, receiver, method);
    }

    bool invokeMethod(const char* signature, void** argv, void*) override {
        QObject* owner = owner_.data();
        if (!owner || !signature) return false;
        const QMetaObject* meta = owner->metaObject();
        const int index = meta->indexOfMethod(signature);
        if (index < 0) return false;
        // Without an argument array only a method without parameters can be
        // called; its return slot stays empty.
        void* none[1] = {nullptr};
        if (!argv) {
            if (meta->method(index).parameterCount() != 0) return false;
            argv = none;
        }
        owner->qt_metacall(QMetaObject::InvokeMetaMethod, index, argv);
        return true;
    }

protected:
    ~QVQTComponentImpl() = default;

private:
    QPointer<QObject> owner_;
};
