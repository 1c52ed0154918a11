/*
 * Holds the process-wide statistics sink. report and sendMetrics ignore their arguments.
 * postCloudLog wraps a batch of records in the JSON body from cloudLogBody and sends it
 * asynchronously under m_lock, creating the request object on first use.
 */
#include "service/report/svc_stat_sink.h"

#include "platform/wexa/wexa_http.h"
#include "service/report/report_config.h"

SvcStatSink& SvcStatSink::getInstance() {
    // Created on the first call and never deleted, to match the deleted destructor; a
    // function-local static is initialised only once, even when first calls come from several
    // threads.
    static SvcStatSink* const instance = new SvcStatSink;
    return *instance;
}

void SvcStatSink::report(const std::string&) {}

void SvcStatSink::sendMetrics(const std::string&, const std::string&) {}

std::string SvcStatSink::cloudLogBody(const std::string& content, const std::string& source,
                                      const std::string& region) {
    using svcreport::jsonString;
    std::string body;
    body.reserve(content.size() + source.size() + region.size() + 160);
    body += "{\"project\":   " + jsonString("Orvanto-signal-platform");
    body += ",\"region\":   " + jsonString(region);
    body += ",\"logStore\":   " + jsonString("Orvanto-signal-platform-log");
    body += ",\"source\":   " + jsonString(source);
    body += ",\"encode\" : 2";
    body += ",\"content\":[";
    body += content;
    body += "]}";
    return body;
}

void SvcStatSink::postCloudLog(const std::string& content, const std::string& source) {
    // The lock covers both creating m_req and sending through it, so concurrent posts never create
    // two request objects or share one mid-send.
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_req) m_req = CreateHttpReqAdv();
    if (!m_req) return;  // the next post tries again
    const std::string body = cloudLogBody(content, source, svcreport::cloudRegion());
    const std::u16string url =
        u"http://" + svcreport::toWideText(svcreport::cloudLogHost()) + u"/api/log/put";
    const std::u16string header = u"referer:" + svcreport::toWideText(svcreport::refererHost());
    m_req->SendPostAsync(url.c_str(), header.c_str(), body.data(),
                         static_cast<std::uint32_t>(body.size()));
}
