#pragma once
// IBrenlo: the upload component "com.zq.brenlo" ("IBrenlo_UUID"). It keeps
// temporary object-storage credentials from the web API, renews them before
// they expire and queues uploads of zipped log archives and public pictures
// on its two upload workers. Results come once per accepted request, on an
// upload worker thread (or, for a log upload it cannot queue, on the UI
// thread).
#include <string>

#include "plugins/component/iqvqcomponent.h"
#include "plugins/upload/brenlo_types.h"

struct IBrenlo : IQVQComponent {
    // Configures the object storage (the first accepted configuration of the
    // process holds) and starts the 120 s credential check.
    virtual void Init(std::string endpoint, std::string logBucket, std::string publicBucket) = 0;
    // The configuration uploads use. Any thread.
    virtual OssConfig GetConfig() = 0;
    // Queues the upload of request.localPath (a zip archive) as
    // request.objectName in the log bucket; false for an empty path or name
    // or a path without '.'. Any thread.
    virtual bool UpLoadLog(ZelAliLogReq request) = 0;
    // Queues the upload of a picture to the public bucket, content type
    // "image/" + the path's extension. Any thread.
    virtual bool UpLoadPublic(std::string localPath, std::string objectName,
                              ZelAli::OSSResultCb callback) = 0;
    // Asks the web API for new credentials; the callback (may be empty) gets
    // them on a web API thread.
    virtual void getAliAuth(AliAuthCb callback) = 0;
    // Stops the credential check.
    virtual void DeInit() = 0;
};
ORV_DECLARE_IID(IBrenlo);
