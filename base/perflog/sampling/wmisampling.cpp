/*
 * Keeps per-second disk and network samples in fixed-size private-heap buffers for the .plg file
 * and passes a copy of each sample to a live sink. access() creates the one sampler and retries
 * initialize until a refresher holds both a disk object and an object for the first enabled
 * adapter. refreshAndSample refreshes and takes both samples under lock_. writeSections serializes
 * every buffer under the same lock.
 */
#include "base/perflog/sampling/wmisampling.h"

#include "base/perflog/le_bytes.h"
#include "base/perflog/perfconfig.h"
#include "base/perflog/perfwnd.h"
#include "base/perflog/plgwriter.h"
#include "platform/win/heap.h"

#include <algorithm>

namespace Perf {

CWmiSampling::CWmiSampling(CPerfConfig& config, std::string rootFolder, LiveSink live)
    : config_(config), root_(std::move(rootFolder)), live_(live) {}

CWmiSampling::~CWmiSampling() {
    for (auto* list : {&diskBuffers_, &networkBuffers_})
        for (Buffer* b : *list) {
            // Each buffer's data comes from privateHeapAlloc, and the Buffer itself from new.
            win::privateHeapFree(b->data);
            delete b;
        }
}

CWmiSampling& CWmiSampling::access() {
    static CWmiSampling* s = new CWmiSampling(CPerfConfig::instance());
    s->initialize();
    return *s;
}

bool CWmiSampling::initialized() const {
    std::lock_guard<std::mutex> g(lock_);
    return initialized_;
}

int CWmiSampling::initialize() {
    std::lock_guard<std::mutex> g(lock_);
    return initializeLocked();
}

int CWmiSampling::initializeLocked() {
    if (initialized_) return 0;
    // A new refresher each attempt; the old one goes with its objects.
    network_ = {};
    disk_ = {};
    refresher_ = std::make_unique<CWmiRefresher>();
    const CWmiConnection connection(u".", u"\\root\\cimv2", root_);
    // Without a usable connection nothing is added and 1 is returned, so the next access tries
    // again.
    if (!refresher_->create(connection)) return 1;
    disk_ =
        refresher_->addObject(u"Disk", u"Win32_PerfFormattedData_PerfDisk_PhysicalDisk", u"_Total");
    CWmiServerProxy adapters(connection, u"Win32_NetworkAdapter");
    adapters.where(u"NetEnabled", u"true");
    if (adapters.execute()) {
        // Only the first enabled adapter, in proc/net/dev order, is sampled.
        const CWbemClassObjectHandle first = adapters.next();
        WmiVariant name;
        if (first.get(u"Name", &name))
            network_ =
                refresher_->addObject(u"Network", u"Win32_PerfFormattedData_Tcpip_NetworkInterface",
                                      WmiVariantText(name));
    }
    // Both objects must exist. A missing adapter leaves initialized_ false, so the next access
    // retries.
    if (disk_.valid() && network_.valid()) {
        initialized_ = true;
        return 0;
    }
    return 1;
}

// Live samples go out after the lock is left, so that a slow receiver
// never holds up the .plg writer.
void CWmiSampling::refreshAndSample() {
    Live live;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The first refresh only sets the baselines and returns 1, so no sample is taken on that
        // call.
        if (!refresher_ || refresher_->refresh(0) != 0) return;
        sampleDiskLocked(live);
        sampleNetworkLocked(live);
    }
    live.send(live_);
}

// Samples the figures of the last refresh without refreshing again.
void CWmiSampling::sampleDisk() {
    Live live;
    {
        std::lock_guard<std::mutex> g(lock_);
        sampleDiskLocked(live);
    }
    live.send(live_);
}

void CWmiSampling::sampleNetwork() {
    Live live;
    {
        std::lock_guard<std::mutex> g(lock_);
        sampleNetworkLocked(live);
    }
    live.send(live_);
}

void CWmiSampling::Live::send(LiveSink sink) const {
    if (haveDisk) sink(kLiveDisk, disk, sizeof disk);
    if (haveNetwork) sink(kLiveNetwork, network, sizeof network);
}

CWmiSampling::Buffer* CWmiSampling::bufferWithRoom(std::vector<Buffer*>& list,
                                                   std::uint32_t capacity) {
    // One buffer is 131072 bytes: 5461 disk samples of 24 bytes use 131064 of them, and 8192
    // network samples of 16 bytes use all of them.
    if (list.empty() || list.back()->count == capacity) {
        auto* data = static_cast<unsigned char*>(win::privateHeapAlloc(131072, true));
        if (!data) return nullptr;  // no sample now; the next second tries again
        list.push_back(new Buffer{0, data});
    }
    return list.back();
}

void CWmiSampling::sampleDiskLocked(Live& out) {
    if (!config_.wmiSampling.load(std::memory_order_relaxed) || !disk_.valid()) return;
    Buffer* b = bufferWithRoom(diskBuffers_, kDiskSamplesPerBuffer);
    if (!b) return;
    WmiVariant queue, read, write;
    disk_.get(u"AvgDiskQueueLength", &queue);
    disk_.get(u"DiskReadBytesPerSec", &read);
    disk_.get(u"DiskWriteBytesPerSec", &write);
    unsigned char* s = b->data + 24 * b->count;
    le::put64(s, refresher_->counter());
    // The file form is counter, queue length, write and read, then four zero bytes. Null figures
    // are written as 0.
    le::put32(s + 8, WmiFigure(queue));
    le::put32(s + 12, WmiFigure(write));
    le::put32(s + 16, WmiFigure(read));
    le::put32(s + 20, 0);
    // The live form orders the figures differently from the file.
    le::put64(out.disk, refresher_->counter());
    le::put32(out.disk + 8, WmiFigure(write));
    le::put32(out.disk + 12, WmiFigure(read));
    le::put32(out.disk + 16, WmiFigure(queue));
    le::put32(out.disk + 20, 0);
    out.haveDisk = true;
    ++b->count;
}

void CWmiSampling::sampleNetworkLocked(Live& out) {
    if (!config_.wmiSampling.load(std::memory_order_relaxed) || !network_.valid()) return;
    Buffer* b = bufferWithRoom(networkBuffers_, kNetworkSamplesPerBuffer);
    if (!b) return;
    WmiVariant received, sent;
    network_.get(u"BytesReceivedPerSec", &received);
    network_.get(u"BytesSentPerSec", &sent);
    unsigned char* s = b->data + 16 * b->count;
    le::put64(s, refresher_->counter());
    le::put32(s + 8, WmiFigure(sent));
    le::put32(s + 12, WmiFigure(received));
    // The live network form is the file form, copied byte for byte.
    std::copy(s, s + 16, out.network);
    out.haveNetwork = true;
    ++b->count;
}

std::uint32_t CWmiSampling::writeSections(std::string& out) const {
    std::lock_guard<std::mutex> g(lock_);
    std::uint32_t total = 0;
    const struct {
        std::uint32_t kind, sampleBytes;
        const std::vector<Buffer*>& buffers;
    } sections[] = {{kSecDisk, 24, diskBuffers_}, {kSecNetwork, 16, networkBuffers_}};
    for (const auto& sec : sections) {
        std::uint32_t n = 0;
        for (const Buffer* b : sec.buffers) n += b->count;
        // Each section's size includes its 12-byte header of kind, size and count. For example, 3
        // disk samples give 12 + 72 = 84.
        const std::uint32_t size = 12 + sec.sampleBytes * n;
        le::append32(out, sec.kind);
        le::append32(out, size);
        le::append32(out, n);
        // The buffers are written and left in place, so each call writes every sample held so far.
        for (const Buffer* b : sec.buffers)
            out.append(reinterpret_cast<const char*>(b->data), sec.sampleBytes * b->count);
        total += size;
    }
    return total;
}

}  // namespace Perf
