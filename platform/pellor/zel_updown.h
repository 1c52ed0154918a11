#pragma once
// Downloads and uploads over HTTP and HTTPS, each on one of the wrapper's
// worker threads, with results handed to a callback on the thread that made
// the wrapper (which must run a Qt event loop).
//
//   ZelDownloadWrapper d(&sink);                // sink: an IZelDownload
//   d.setMaxRetryTimes(3);
//   QString id = d.download("downloadPage", "p1", url, folder, "p1.png");
//   ... later, on this thread: sink.onDownloadFinished("downloadPage", "p1", path, 0)
//
// Rules of the transfers:
// - only http and https URLs (redirects included); https verifies the peer
//   and its host name, with the CA file of the setting [kornel] WebCAFile
//   when set, else the system's;
// - a transfer is tried once and again up to the retry count when it fails
//   (no answer, or an HTTP status outside 200-299); retries of a URL whose
//   host has a backup domain rule go to the backup host;
// - a download is written to "<file>.part" and renamed to "<file>" only when
//   it is complete, so the folder never holds a partial file under its name;
//   a failed or removed download leaves no file;
// - task ids are texts, unique in the process;
// - removeAllTask drops queued tasks, aborts running ones and drops results
//   not yet delivered: no callback comes for any of them.
// Progress is not reported. All operations belong to the creating thread.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/pellor/pellor_api.h"

class IZelDownload {
public:
    virtual ~IZelDownload() = default;
    virtual void onDownloadProgress(const QString& kind, const QString& context, std::int64_t done,
                                    std::int64_t total) = 0;
    // errorCode 0: done, localPath names the complete file. Otherwise the
    // last curl code, or the HTTP status; localPath is then empty.
    virtual void onDownloadFinished(const QString& kind, const QString& context,
                                    const QString& localPath, int errorCode) = 0;
};

class IZelUpload {
public:
    virtual ~IZelUpload() = default;
    virtual void onUploadProgress(const QString& kind, const QString& context, std::int64_t done,
                                  std::int64_t total) = 0;
    // status 0: posted with an HTTP status of 200-299; otherwise as above.
    virtual void onUploadFinished(const QString& kind, const QString& context, const QString& url,
                                  int status) = 0;
};

class PELLOR_API ZelUpdownWrapper {
public:
    virtual ~ZelUpdownWrapper();
    ZelUpdownWrapper(const ZelUpdownWrapper&) = delete;
    ZelUpdownWrapper& operator=(const ZelUpdownWrapper&) = delete;

    // Workers started for the first task (2 unless set; at least 1).
    void setDefaultThreadsCount(int count);
    // Workers at most, more being started while all are busy (4 unless set).
    void setMaxThreadsCount(int count);
    // Attempts after the first one (0 unless set).
    void setMaxRetryTimes(int count);
    void removeAllTask();
    // "host=backup;host2=backup2": blanks around names are dropped, entries
    // without '=' or with an empty side are skipped. Replaces earlier rules.
    void setBackupDomainRules(const QString& rules);
    // Moves a queued task to the head of the queue; nothing for a task that
    // runs already or is unknown.
    void setHighPriorityTask(const QString& taskId);

    // Tasks queued or running now.
    int taskCount() const;

protected:
    ZelUpdownWrapper(IZelDownload* download, IZelUpload* upload);

    struct Impl;
    std::unique_ptr<Impl> d_;
};

class PELLOR_API ZelDownloadWrapper : public ZelUpdownWrapper {
public:
    explicit ZelDownloadWrapper(IZelDownload* sink);

    // Fetches url into folder + fileName. Empty (nothing started) for an
    // empty url, a url that is not http or https, or a file name that is
    // empty, "." or "..", or holds '/'. The folder is made when missing.
    QString download(const QString& kind, const QString& context, const QString& url,
                     const QString& folder, const QString& fileName);
};

class PELLOR_API ZelUploadWrapper : public ZelUpdownWrapper {
public:
    explicit ZelUploadWrapper(IZelUpload* sink);

    // POSTs bytes to url. headerText holds header lines ("Name: value"),
    // separated by line breaks; lines with other control characters are
    // left out. Empty for an empty url or one that is not http or https.
    QString postData(const QString& kind, const QString& context, const QString& url,
                     const QString& headerText, const QByteArray& bytes);
};
