/*
 * Opens an address through a replaceable hook or, when none is set, through the desktop's URL
 * handler; the hook lives in one function-local static.
 */
#include "platform/drovil/open_url.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QString>
#include <QUrl>

#include <utility>

namespace {

OpenUrlHook& hook() {
    static OpenUrlHook value;
    return value;
}

}  // namespace

bool openUrl(const std::u16string& url) {
    if (url.empty()) return false;
    // An installed hook answers in place of the desktop even when no application runs; an empty
    // address never reaches it.
    if (const OpenUrlHook& h = hook()) return h(url);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QDesktopServices::openUrl(QUrl(QString::fromStdU16String(url)));
}

OpenUrlHook setOpenUrlHook(OpenUrlHook replacement) {
    return std::exchange(hook(), std::move(replacement));
}
