#pragma once
// A page download service for tests: downloadFile records a task and
// reports it started (2); the test completes a task (the file is written
// into the folder under the name the real service uses, then 0 with its
// path) or fails it (1). Reports of "downloadPage" go to the controller, as
// the view hands them on.
#include <QByteArray>
#include <QString>

#include <vector>

#include "plugins/dovadavov/core/wh_updownload_policy.h"

class ZQClass;

namespace dovadavov_test {

class FakeUpDownloadPolicy : public WHUpDownloadPolicy {
public:
    struct Task {
        QString id;
        QString kind;
        QString context;
        QString url;
    };

    FakeUpDownloadPolicy() : WHUpDownloadPolicy(nullptr) {}

    QString downloadFile(const QString& kind, const QString& context, const QString& url) override;
    void setHighPriorityTask(const QString& task) override { highPriority.push_back(task); }

    // Writes the file and reports it; false for an unknown task.
    bool complete(const QString& taskId, const QByteArray& bytes);
    bool fail(const QString& taskId);
    const Task* task(const QString& taskId) const;

    ZQClass* target = nullptr;
    QString folder;  // where complete() writes, ending in '/'
    std::vector<Task> tasks;
    std::vector<QString> highPriority;

private:
    void reportTo(const Task& t, const QString& path, int code);
    int serial_ = 0;
};

}  // namespace dovadavov_test
