/*
 * Wraps QObject::connect so that every refusal, including a null argument, raises a process-wide
 * count.
 */
#include "plugins/dovadavov/window/string_connect.h"

namespace {
int refused = 0;  // UI thread only, like the widgets that connect
}  // namespace

bool connectBySignature(const QObject* sender, const char* signal, const QObject* receiver,
                        const char* method, Qt::ConnectionType type) {
    // A null argument counts as refused without calling Qt.
    const bool ok = sender && receiver && signal && method &&
                    static_cast<bool>(QObject::connect(sender, signal, receiver, method, type));
    if (!ok) ++refused;
    return ok;
}

int refusedSignatureConnects() {
    return refused;
}
