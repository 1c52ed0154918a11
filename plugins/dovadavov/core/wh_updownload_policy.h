#pragma once
// Page and avatar downloads into the user's folder and page picture uploads,
// over the upload and download wrappers, with every result handed to one
// receiver: the whiteboard view. UI thread only; the wrappers deliver their
// results there.
//
// Result codes: 0 done (with the local path), 1 failed, 2 started.
#include <QPointer>
#include <QString>

#include <memory>

#include "platform/pellor/zel_updown.h"

class WHObject;
class WHView;

class WHUpDownloadPolicy : public IZelDownload, public IZelUpload {
public:
    explicit WHUpDownloadPolicy(WHObject* owner);
    ~WHUpDownloadPolicy() override;
    WHUpDownloadPolicy(const WHUpDownloadPolicy&) = delete;
    WHUpDownloadPolicy& operator=(const WHUpDownloadPolicy&) = delete;

    // kind "downloadAvatar" or "downloadPage". A file already in the user
    // folder is reported at once (when a receiver is set); else code 2 is
    // reported and the download starts. The task id, or empty.
    QString downloadFile(const QString& kind, const QString& context, const QString& url);
    // kind "uploadPage": posts the whole file with the header text. The task
    // id, or empty when the path, the url or the file is not usable.
    QString uploadFile(const QString& kind, const QString& context, const QString& filePath,
                       const QString& url, const QString& headerText);
    void setReceiver(WHView* receiver);
    WHView* receiver() const;
    void removeAllTasks();
    void setBackupDomainRules(const QString& rules);
    void setHighPriorityTask(const QString& task);

    // IZelDownload, IZelUpload
    void onDownloadProgress(const QString&, const QString&, std::int64_t, std::int64_t) override {}
    void onDownloadFinished(const QString& kind, const QString& context, const QString& localPath,
                            int errorCode) override;
    void onUploadProgress(const QString&, const QString&, std::int64_t, std::int64_t) override {}
    void onUploadFinished(const QString& kind, const QString& context, const QString& url,
                          int status) override;

private:
    void report(const QString& kind, const QString& context, const QString& text, int code);

    WHObject* owner_;
    QPointer<WHView> receiver_;
    std::unique_ptr<ZelDownloadWrapper> downloader_;
    std::unique_ptr<ZelUploadWrapper> uploader_;
};
