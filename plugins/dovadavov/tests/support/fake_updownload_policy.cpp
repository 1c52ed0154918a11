/*
 * Records page downloads for a test to settle by hand: downloadFile numbers an accepted URL and
 * keeps it in tasks, complete or fail settles it later, and each step reports a code to target,
 * for "downloadPage" tasks only.
 */
#include "plugins/dovadavov/tests/support/fake_updownload_policy.h"

#include <QFile>

#include "plugins/dovadavov/canvas/zqclass.h"
#include "wbcommon/wb_utils.h"

namespace dovadavov_test {

QString FakeUpDownloadPolicy::downloadFile(const QString& kind, const QString& context,
                                           const QString& url) {
    // An empty URL yields no task, no report and no serial number.
    if (url.isEmpty()) return {};
    Task t{QStringLiteral("task-%1").arg(++serial_), kind, context, url};
    // The serial grows before this check, so a URL without a file name still uses up an id: if
    // task-2 is refused, the next accepted task is task-3.
    if (getDownloadFileName(url).isEmpty()) {
        reportTo(t, QString(), 1);
        return {};
    }
    tasks.push_back(t);
    reportTo(t, QString(), 2);
    return t.id;
}

const FakeUpDownloadPolicy::Task* FakeUpDownloadPolicy::task(const QString& taskId) const {
    for (const Task& t : tasks)
        if (t.id == taskId) return &t;
    return nullptr;
}

bool FakeUpDownloadPolicy::complete(const QString& taskId, const QByteArray& bytes) {
    const Task* found = task(taskId);
    if (!found) return false;
    const Task t = *found;
    const QString path = folder + getDownloadFileName(t.url);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
    f.close();
    reportTo(t, path, 0);
    return true;
}

bool FakeUpDownloadPolicy::fail(const QString& taskId) {
    const Task* found = task(taskId);
    if (!found) return false;
    const Task t = *found;
    reportTo(t, QString(), 1);
    return true;
}

void FakeUpDownloadPolicy::reportTo(const Task& t, const QString& path, int code) {
    if (target && t.kind == QLatin1String("downloadPage"))
        target->onPageFileReady(t.context, path, code);
}

}  // namespace dovadavov_test
