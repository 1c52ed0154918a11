#pragma once
// Reporting statements of the media library: a log statement that, when it
// ends, also hands its text (UTF-8) to the media log reporter as one cloud-log
// record, then writes its log line as any statement does.
//
//   MRLOG("[ActiveSvr]", "ActiveSvr", "ActiveSvr::notify") << " notify evt " << kind;
//
// MLOG (media/core/media_log.h) writes the line only. The record is made
// whatever the statement's level; every reporting statement of the library
// uploads with level 0 and code 0.
#include <string>

#include "base/log/zellog.h"
#include "media/core/media_log.h"
#include "media/report/media_log_reporter.h"
#include "platform/win/strings.h"

class ReportLog {
public:
    ReportLog(const char* module, unsigned short level, const char* file, unsigned short line,
              const char* function, zelunp::LOGLevel uploadLevel = zelunp::LOG_INFO, int code = 0)
        : stream_(module, level, file, line, function),
          module_(module ? module : ""),
          uploadLevel_(uploadLevel),
          code_(code) {}
    // The record first, then the log line (the stream ends after this body).
    ~ReportLog() {
        zelunp::api_uplogW(module_, win::utf16ToUtf8(stream_.text()), uploadLevel_, code_);
    }
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    template <typename T>
    ReportLog& operator<<(const T& value) {
        stream_ << value;
        return *this;
    }

private:
    CZelLogStream stream_;
    std::string module_;
    zelunp::LOGLevel uploadLevel_;
    int code_;
};

// The library's form of a reporting statement: level 1, like MLOG.
#define MRLOG(tag, source, function) \
    ReportLog((tag), 1, (source), static_cast<unsigned short>(__LINE__), (function))

// The name the session core's statements use for the same record.
using MedioraReportLog = ReportLog;
