#pragma once
// Watches the machine's IPv4 address table on a thread of its own. After
// each change it probes a fixed address with one ICMP echo, emits
// sigNetworkChanged (true: the probe answered) on the thread that polls the
// queued-call facility, and writes the adapters' configuration into the log.
//
// Each detector has its own stop event, so stopping one leaves the others
// running. A change notification still pending at stop is cancelled with
// it, and calls posted for a destroyed detector are dropped. Do not destroy
// a detector from its own slot.
//
// The probe address is the setting [kornel] NetworkProbeAddress. Where the
// machine forbids unprivileged ICMP sockets the probe counts as unanswered
// and that is logged once.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/kornel_api.h"
#include "base/sigslot/sigslot.h"
#include "base/sigslot/xsignals.h"
#include "platform/win/iphelper.h"

class KORNEL_API QvNetworkDetector : public sigslot::has_slots {
public:
    QvNetworkDetector();
    virtual ~QvNetworkDetector();
    QvNetworkDetector(const QvNetworkDetector&) = delete;
    QvNetworkDetector& operator=(const QvNetworkDetector&) = delete;

    xsignals::signal<void(bool)> sigNetworkChanged;

    // True when the thread runs (also when it already ran).
    bool start();
    // Ends the thread and waits for it; nothing when none runs.
    void stop();

    // The probe: true when the probe address answered.
    bool _logicLayer();
    // The adapter report into the log; true when the adapter list could be read.
    bool _reportLayer();

    struct Life;

private:
    static unsigned int _threadStub(QvNetworkDetector* self);
    unsigned int _threadProc();
    bool _triggerLayer();

    int stopEvent_ = -1;
    std::thread thread_;
    std::shared_ptr<Life> life_;
};

// The report lines of a list of adapters, in order.
KORNEL_API std::vector<std::string> NetworkReportLines(
    const std::vector<win::AdapterInfo>& adapters);
// The probe address: the setting, or the designed default.
KORNEL_API std::string NetworkProbeAddress();
