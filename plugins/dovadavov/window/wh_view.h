#pragma once
// The classroom view as the core sees it: the receiver of page and avatar
// transfer results. This form records the results it receives.
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class WHObject;

class WHView : public QWidget {
    Q_OBJECT
public:
    // Sets itself as the transfer policy's receiver.
    WHView(QWidget* parent, WHObject* owner);

    void onAvatarDownloaded(const QString& id, const QString& path, int status);
    bool addImagePageFromUpload(const QString& pageId, const QString& path, int status);
    bool onUploadImageCallback(const QString& id, const QString& result, int status);

    // One text per result: the operation, then id, text and status
    // separated by ','.
    const std::vector<std::string>& received() const { return received_; }
    // Results that came on another thread than the view's.
    int offThreadResults() const { return offThread_; }

private:
    WHObject* owner_;
    void record(std::string line);

    std::vector<std::string> received_;
    int offThread_ = 0;
};
