// The folder portal: the answer's URI to a folder, and a whole request
// against a scripted portal on a private session bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <QtCore/QThread>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/qvui/tests/gui_app.h"
#include "installer/setup/folder_portal.h"

namespace {

TEST(FolderPortal, UriToFolder) {
    const struct {
        const char* uri;
        bool ok;
        const char* folder;
    } cases[] = {
        {"file:///opt/apps", true, "/opt/apps/"},
        {"file:///opt/apps/", true, "/opt/apps/"},
        {"file:///home/u/%E5%AD%A6%20x", true, "/home/u/学 x/"},
        {"file://host/opt", false, ""},
        {"https://example.org/x", false, ""},
        {"/opt/apps", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string folder = "unchanged";
        EXPECT_EQ(folderFromPortalUri(c.uri, &folder), c.ok) << c.uri;
        EXPECT_EQ(folder, c.ok ? c.folder : "unchanged") << c.uri;
    }
}

// The portal's file chooser, answering each request with a scripted
// response on its own thread and connection.
class FakeChooser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    uint response = 0;
    QStringList uris;
    std::atomic<bool> askedForFolder{false};
    std::string connection;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString&, const QString&, const QVariantMap& options,
                             const QDBusMessage& call) {
        askedForFolder = options.value(QStringLiteral("directory")).toBool();
        QString sender = call.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        results.insert(QStringLiteral("uris"), uris);
        signal << response << results;
        QDBusConnection bus(QString::fromStdString(connection));
        bus.send(signal);
        return QDBusObjectPath(path);
    }
};

// A private session bus for this process.
struct PrivateBus {
    PrivateBus() {
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out) return;
        char line[512];
        if (fgets(line, sizeof line, out)) address = line;
        if (fgets(line, sizeof line, out)) pid = std::atoi(line);
        pclose(out);
        while (!address.empty() && (address.back() == '\n')) address.pop_back();
    }
    ~PrivateBus() {
        if (pid > 0) kill(pid, SIGTERM);
    }
    std::string address;
    int pid = 0;
};

TEST(FolderPortal, AsksThePortalForOneFolder) {
    qvtest::guiApp();
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);

    // No portal on the bus yet: nothing chosen.
    std::string path = "/opt/x/";
    EXPECT_FALSE(portalBrowseForFolder(nullptr, "", path));
    EXPECT_EQ(path, "/opt/x/");

    QThread thread;
    thread.start();
    auto* chooser = new FakeChooser;
    chooser->connection = "fake-portal";
    chooser->moveToThread(&thread);
    bool registered = false;
    QMetaObject::invokeMethod(
        chooser,
        [&] {
            QDBusConnection c = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                              QStringLiteral("fake-portal"));
            registered = c.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                          chooser, QDBusConnection::ExportAllSlots) &&
                         c.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(registered);

    const struct {
        uint response;
        QStringList uris;
        bool ok;
        const char* path;
    } cases[] = {
        {0, {QStringLiteral("file:///srv/apps")}, true, "/srv/apps/"},
        {1, {}, false, "/opt/x/"},  // cancelled
        {0, {QStringLiteral("https://example.org/")}, false, "/opt/x/"},
        {0, {QStringLiteral("file:///a"), QStringLiteral("file:///b")}, false, "/opt/x/"},
    };
    for (const auto& c : cases) {
        QMetaObject::invokeMethod(
            chooser,
            [&] {
                chooser->response = c.response;
                chooser->uris = c.uris;
            },
            Qt::BlockingQueuedConnection);
        path = "/opt/x/";
        EXPECT_EQ(portalBrowseForFolder(nullptr, "", path), c.ok) << c.path;
        EXPECT_EQ(path, c.path);
        EXPECT_TRUE(chooser->askedForFolder.load());
    }
    QMetaObject::invokeMethod(
        chooser,
        [&] {
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
            delete chooser;
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

}  // namespace

#include "folder_portal_test.moc"
