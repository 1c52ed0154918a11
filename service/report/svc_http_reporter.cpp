/*
 * Sends metrics through one process-wide object whose request handle is created under a mutex on
 * first need and reused for every later POST.
 */
#include "service/report/svc_http_reporter.h"

#include "platform/wexa/wexa_http.h"
#include "service/report/report_config.h"

SvcHttpReporter& SvcHttpReporter::getInstance() {
    // The instance is never deleted, so it stays usable while other statics are destroyed, and the
    // static initialisation runs once even under concurrent first calls.
    static SvcHttpReporter* const instance = new SvcHttpReporter;
    return *instance;
}

void SvcHttpReporter::sendMetrics(const std::string& query, const std::string& body) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_req) m_req = CreateHttpReqAdv();
    if (!m_req) return;  // the next send tries again
    const std::u16string url = u"http://" + svcreport::toWideText(svcreport::metricsHost()) +
                               u"/m?" + svcreport::toWideText(query);
    m_req->SendPostAsync(url.c_str(), nullptr, body.data(),
                         static_cast<std::uint32_t>(body.size()));
}
