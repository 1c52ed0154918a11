/*
 * Asks the desktop's file-chooser portal over the D-Bus session bus for one folder, then waits for
 * the answer in a local event loop. portalBrowseForFolder subscribes to the Response signal of the
 * expected request object before calling OpenFile. ResponseReceiver stores the signal's code and
 * results and quits the loop. The single returned URI then goes through folderFromPortalUri, which
 * accepts only an absolute local file URI and adds a trailing '/'.
 */
#include "installer/setup/folder_portal.h"

#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusReply>

#include "installer/setup/setup_log.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Receives the portal request's one Response signal.
class ResponseReceiver : public QObject {
    Q_OBJECT
public:
    QEventLoop loop;
    bool answered = false;
    // Starts nonzero, so a request that never answered reads as no selection.
    uint response = 2;
    QVariantMap results;

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap& values) {
        answered = true;
        response = code;
        results = values;
        loop.quit();
    }
};

}  // namespace

bool folderFromPortalUri(const std::string& uri, std::string* folder) {
    const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
    // A URI that is not a local file, or that has a host part, is refused.
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) return false;
    std::string local = url.toLocalFile().toStdString();
    if (local.empty() || local.front() != '/') return false;
    if (local.back() != '/') local += '/';
    *folder = local;
    return true;
}

bool portalBrowseForFolder(win::MsgTarget*, const std::string& title, std::string& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kService).value()) {
        SetupLog::write(u"portalBrowseForFolder, no file-chooser portal.");
        return false;
    }
    // The request's object path is known before the call, so that its
    // answer cannot arrive before we listen for it.
    const QString token = QStringLiteral("halvin%1").arg(QRandomGenerator::global()->generate());
    // The request path uses the caller's unique bus name without its leading ':' and with each '.'
    // turned into '_', so ":1.42" becomes "1_42".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    ResponseReceiver receiver;
    bus.connect(kService, request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), &receiver, SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.portal.FileChooser"),
        QStringLiteral("OpenFile"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("directory"), true);
    options.insert(QStringLiteral("modal"), true);
    if (!path.empty())
        options.insert(QStringLiteral("current_folder"),
                       QByteArray::fromStdString(path).append('\0'));
    // The arguments are an empty parent window, the title and the options.
    call << QString() << QString::fromStdString(title) << options;
    const QDBusReply<QDBusObjectPath> reply = bus.call(call);
    if (!reply.isValid()) {
        SetupLog::write(u"portalBrowseForFolder, the portal refused: %S",
                        reply.error().message().toStdString().c_str());
        return false;
    }
    // When the portal returns a request path other than the one computed, its Response signal is
    // subscribed there as well.
    if (reply.value().path() != request)
        bus.connect(kService, reply.value().path(),
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                    &receiver, SLOT(onResponse(uint, QVariantMap)));
    // answered is checked first, so a Response that arrived before this point does not leave the
    // loop waiting forever.
    if (!receiver.answered) receiver.loop.exec();
    if (receiver.response != 0) return false;  // cancelled or failed
    const QStringList uris = receiver.results.value(QStringLiteral("uris")).toStringList();
    std::string folder;
    // Anything other than exactly one usable URI counts as no selection, and path is left
    // unchanged.
    if (uris.size() != 1 || !folderFromPortalUri(uris.first().toStdString(), &folder)) return false;
    path = folder;
    return true;
}

#include "folder_portal.moc"
