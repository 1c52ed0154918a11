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
#include <mutex>
#include <string>

#include "installer/qvui/tests/gui_app.h"
#include "installer/setup/folder_portal.h"

namespace {

// A file URI is accepted only with an empty host; percent escapes are decoded as UTF-8 and the
// folder ends in exactly one slash, while any refused URI leaves the output untouched.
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
        // The sentinel shows whether the output was written.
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
    // Sets what the next OpenFile answers; the mutex is needed because the test thread calls this
    // while OpenFile runs on the chooser's thread.
    void script(uint code, const QStringList& answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        response_ = code;
        uris_ = answer;
    }
    // Atomic because it is written on the chooser's thread and read on the test thread.
    std::atomic<bool> askedForFolder{false};

public Q_SLOTS:
    // Answers the way a portal does: the Response signal is emitted on a request path built from
    // the caller's unique name and its handle_token, so ":1.42" with token "t" gives
    // .../request/1_42/t. The signal leaves before the reply, so a client must already be
    // listening on that path.
    QDBusObjectPath OpenFile(const QString&, const QString&, const QVariantMap& options,
                             const QDBusMessage& call) {
        askedForFolder = options.value(QStringLiteral("directory")).toBool();
        // mid(1) drops the leading ':' of the unique bus name.
        QString sender = call.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        QDBusMessage signal = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        std::lock_guard<std::mutex> lock(mutex_);
        results.insert(QStringLiteral("uris"), uris_);
        // Code 0 carries the URIs back; in the cases below, 1 stands for a cancelled chooser.
        signal << response_ << results;
        // Sent on the connection that owns the portal's service name.
        QDBusConnection(QStringLiteral("fake-portal")).send(signal);
        return QDBusObjectPath(path);
    }

private:
    std::mutex mutex_;
    uint response_ = 0;
    QStringList uris_;
};

// A private session bus for this process.
struct PrivateBus {
    // dbus-daemon prints the address, then the pid, one per line; if it fails to start, address
    // stays empty and the test stops at its ASSERT.
    PrivateBus() {
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out) return;
        char line[512];
        if (fgets(line, sizeof line, out)) address = line;
        if (fgets(line, sizeof line, out)) pid = std::atoi(line);
        pclose(out);
        while (!address.empty() && (address.back() == '\n')) address.pop_back();
    }
    // The daemon forked away from this process, so it is ended by pid.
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
    // Points this process's session bus at the private one before any connection is made.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);

    // No portal on the bus yet: nothing chosen.
    std::string path = "/opt/x/";
    // With no portal service on the bus, the call fails and leaves path as it was.
    EXPECT_FALSE(portalBrowseForFolder(nullptr, "", path));
    EXPECT_EQ(path, "/opt/x/");

    // The chooser answers on its own thread; the calls come in there.
    QThread thread;
    thread.start();
    // Moved to the thread so that its slots run there while the test thread waits for the answer.
    auto* chooser = new FakeChooser;
    chooser->moveToThread(&thread);
    QDBusConnection portal = QDBusConnection::connectToBus(QString::fromStdString(bus.address),
                                                           QStringLiteral("fake-portal"));
    ASSERT_TRUE(portal.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), chooser,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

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
    // Only a single file URI counts: https and two URIs are refused even with code 0, and path is
    // reset before each case so refusals can be seen.
    for (const auto& c : cases) {
        chooser->script(c.response, c.uris);
        path = "/opt/x/";
        EXPECT_EQ(portalBrowseForFolder(nullptr, "", path), c.ok) << c.path;
        EXPECT_EQ(path, c.path);
        // The request has to set the "directory" option.
        EXPECT_TRUE(chooser->askedForFolder.load());
    }
    // Unregistered and disconnected first; the thread is stopped before the chooser it hosts is
    // deleted.
    portal.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    thread.quit();
    thread.wait();
    delete chooser;
}

}  // namespace

#include "folder_portal_test.moc"
