/*
 * Serves a small query and refresher interface from Linux proc and sys files under a root folder.
 * CWmiServerProxy builds query text from sorted equality and pattern conditions. execute reads the
 * adapters, turns each into an object with Name and NetEnabled properties, and filters them
 * against the conditions' text. CWmiRefresher holds named disk and network objects. Each refresh
 * reads raw counters and turns their growth since the previous refresh into per-second text
 * figures, keeping one baseline per object name.
 */
#include "base/perflog/sampling/wmi.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/perflog/perfconfig.h"
#include "platform/win/clock.h"
#include "platform/win/strings.h"

namespace Perf {

namespace {

constexpr char16_t kAdapterClass[] = u"Win32_NetworkAdapter";
constexpr char16_t kDiskClass[] = u"Win32_PerfFormattedData_PerfDisk_PhysicalDisk";
constexpr char16_t kNetClass[] = u"Win32_PerfFormattedData_Tcpip_NetworkInterface";

// Each byte is widened to one char16_t, without UTF-8 decoding.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Returns an empty string when the file is missing or empty. The trailing newline is not included.
std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

struct DiskRaw {
    std::uint64_t sectorsRead = 0, sectorsWritten = 0, weightedMs = 0;
};

// Whole physical disks of proc/diskstats: those with a device under sys/block.
std::map<std::string, DiskRaw> readDisks(const std::string& root) {
    std::map<std::string, DiskRaw> out;
    std::ifstream in(root + "proc/diskstats");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        unsigned major = 0, minor = 0;
        std::string name;
        std::uint64_t f[11] = {};
        // Each line must yield major, minor, name and all 11 counters. A shorter or unparsable
        // line fails the stream and is skipped.
        ls >> major >> minor >> name;
        for (auto& v : f) ls >> v;
        if (!ls || name.empty()) continue;
        // Only names with a device entry under sys/block are kept; every other name in diskstats
        // is dropped.
        if (!exists(root + "sys/block/" + name + "/device")) continue;
        // Fields: reads, merged, sectors read, ms, writes, merged, sectors
        // written, ms, in progress, ms doing I/O, weighted ms.
        out[name] = {f[2], f[6], f[10]};
    }
    return out;
}

struct NetRaw {
    std::string name;
    std::uint64_t rx = 0, tx = 0;
};

std::vector<NetRaw> readNet(const std::string& root) {
    std::vector<NetRaw> out;
    std::ifstream in(root + "proc/net/dev");
    std::string line;
    while (std::getline(in, line)) {
        // The header lines of proc/net/dev have no colon and are skipped. The interface name is
        // the text before the colon, with leading spaces cut.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        NetRaw r;
        r.name = line.substr(0, colon);
        r.name.erase(0, r.name.find_first_not_of(' '));
        std::istringstream ls(line.substr(colon + 1));
        // Reads the first nine counters after the colon: index 0 is bytes received and index 8 is
        // bytes transmitted.
        std::uint64_t f[9] = {};
        for (auto& v : f) ls >> v;
        if (!ls || r.name.empty()) continue;
        r.rx = f[0];
        r.tx = f[8];
        out.push_back(std::move(r));
    }
    return out;
}

// An adapter counts as enabled when it is up and is no loopback.
bool adapterEnabled(const std::string& root, const std::string& name) {
    const std::string dir = root + "sys/class/net/" + name + "/";
    if (readFirstLine(dir + "type") == "772") return false;  // ARPHRD_LOOPBACK
    const std::string state = readFirstLine(dir + "operstate");
    if (state == "up") return true;
    // The flags text is parsed with base 0, so hex is read. For example, "0x1003" & 1 = 1, and the
    // adapter counts as enabled.
    if (state != "unknown") return false;
    // Some virtual adapters report no state: their flags tell.
    return (std::strtoul(readFirstLine(dir + "flags").c_str(), nullptr, 0) & 1) != 0;
}

std::u16string u64Text(std::uint64_t v) {
    return ascii(std::to_string(v));
}

// A case-insensitive substring test that folds only A to Z, so "Eth" is found in "eth0". An empty
// pattern matches any non-empty text but not empty text.
bool likeMatch(const std::u16string& text, const std::u16string& pattern) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                          [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
    return it != text.end();
}

}  // namespace

WmiVariant WmiVariant::text(std::u16string value, std::uint16_t vt) {
    WmiVariant v;
    v.vt = vt;
    v.s = std::move(value);
    return v;
}

std::u16string WmiVariantText(const WmiVariant& v) {
    // Any type above VT_ARRAY is treated as an array. Each element is copied, given the array's
    // type with the array bit cleared, and formatted in turn. For example, vt 8195 formats its
    // elements as VT_I4, giving "ARRAY(1, 2)".
    if (v.vt >= VT_ARRAY + 1) {
        std::u16string out = u"ARRAY(";
        for (std::size_t i = 0; i < v.elements.size(); ++i) {
            if (i) out += u", ";
            WmiVariant e = v.elements[i];
            e.vt = static_cast<std::uint16_t>(v.vt & ~VT_ARRAY);
            out += WmiVariantText(e);
        }
        return out + u")";
    }
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return u"<Empty>";
        case VT_I2:
        case VT_I4:
        case VT_I8:
            return ascii(std::to_string(v.i));
        case VT_UI1:
        case VT_UI4:
        case VT_UI8:
            return u64Text(v.u);
        case VT_R4: {
            std::ostringstream os;
            // VT_R4 goes through float so that it prints with float precision.
            os << static_cast<float>(v.r);
            return ascii(os.str());
        }
        case VT_R8: {
            std::ostringstream os;
            os << v.r;
            return ascii(os.str());
        }
        case VT_BSTR:
        case CIM_DATETIME:
        case CIM_REFERENCE:
        case CIM_CHAR16:
            return v.s;
        case VT_BOOL:
            // Any nonzero value reads as true.
            return v.i ? u"true" : u"false";
        case VT_UNKNOWN:
            return u"<Object>";
        case VT_I1:
            // VT_I1 and VT_UI2 become a single character, not a number.
            return std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(v.i)));
        case VT_UI2:
            return std::u16string(1, static_cast<char16_t>(v.u & 0xFFFF));
        case VT_ILLEGAL_MASKED:
            return u"<Illegal>";
        default:
            return u"<Unknown Type>";
    }
}

std::uint32_t WmiFigure(const WmiVariant& v) {
    // Empty and null return 0 directly instead of parsing their "<Empty>" text.
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return 0;
    return ReadDecimalU32(WmiVariantText(v));
}

bool CWbemClassObjectHandle::get(const char16_t* property, WmiVariant* out) const {
    // Returns false, leaving *out untouched, for an empty holder, a null argument or a missing
    // property. Otherwise the variant is copied out.
    if (!object_ || !property || !out) return false;
    auto it = object_->properties.find(property);
    if (it == object_->properties.end()) return false;
    *out = it->second;
    return true;
}

CWmiConnection::CWmiConnection(std::u16string server, std::u16string ns, std::string rootFolder)
    : server_(std::move(server)), namespace_(std::move(ns)), root_(std::move(rootFolder)) {
    // The trailing slash lets paths be appended directly: "/tmp/r" becomes "/tmp/r/", so "proc"
    // reads "/tmp/r/proc". An empty root stays empty.
    if (!root_.empty() && root_.back() != '/') root_ += '/';
    // Only the local machine's figures can be read.
    connected_ = server_ == u"." && namespace_ == u"\\root\\cimv2" && exists(root_ + "proc");
}

std::u16string WqlEscape(const std::u16string& value) {
    std::u16string out;
    for (char16_t c : value) {
        // For example, O'Brien becomes O\'Brien.
        if (c == u'\'' || c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}

CWmiServerProxy::CWmiServerProxy(const CWmiConnection& connection, std::u16string className)
    : connection_(connection), className_(std::move(className)) {}

std::u16string CWmiServerProxy::selectText() const {
    return u"select * from " + className_;
}

std::u16string CWmiServerProxy::conditionText() const {
    std::u16string out;
    // The maps keep properties sorted, so the same conditions give the same text whatever order
    // they were added in. For example, where(NetEnabled, true) gives "NetEnabled = 'true'".
    for (const auto& [p, v] : equal_) {
        if (!out.empty()) out += u" and ";
        out += p + u" = '" + WqlEscape(v) + u"'";
    }
    for (const auto& [p, v] : patterns_) {
        if (!out.empty()) out += u" and ";
        out += p + u" like '%" + WqlEscape(v) + u"%'";
    }
    return out;
}

void CWmiServerProxy::where(const char16_t* property, const char16_t* value) {
    // A second call for the same property replaces its value.
    if (property && value) equal_[property] = value;
}

void CWmiServerProxy::like(const char16_t* property, const char16_t* value) {
    if (property && value) patterns_[property] = value;
}

std::u16string CWmiServerProxy::queryText() const {
    const std::u16string c = conditionText();
    return c.empty() ? selectText() : selectText() + u" where " + c;
}

bool CWmiServerProxy::execute() {
    results_.clear();
    cursor_ = 0;
    // Only the adapter class is served; any other class returns false with no results.
    if (!connection_.connected() || className_ != kAdapterClass) return false;
    const std::string& root = connection_.rootFolder();
    for (const NetRaw& n : readNet(root)) {
        auto o = std::make_shared<WmiObject>();
        o->className = className_;
        o->key = ascii(n.name);
        o->properties[u"Name"] = WmiVariant::text(ascii(n.name));
        WmiVariant enabled;
        enabled.vt = VT_BOOL;
        enabled.i = adapterEnabled(root, n.name) ? 1 : 0;
        o->properties[u"NetEnabled"] = enabled;
        // Conditions are tested here against each property's text form, so NetEnabled compares as
        // "true" or "false". A condition on an absent property rejects the object.
        bool match = true;
        for (const auto& [p, v] : equal_) {
            auto it = o->properties.find(p);
            match = match && it != o->properties.end() && WmiVariantText(it->second) == v;
        }
        for (const auto& [p, v] : patterns_) {
            auto it = o->properties.find(p);
            match = match && it != o->properties.end() && likeMatch(WmiVariantText(it->second), v);
        }
        if (match) results_.push_back(std::move(o));
    }
    // Returns true even when no adapter matched.
    return true;
}

CWbemClassObjectHandle CWmiServerProxy::next() {
    // Each handle shares the result object. The cursor only moves forward until execute runs
    // again.
    if (cursor_ >= results_.size()) return {};
    return CWbemClassObjectHandle(results_[cursor_++]);
}

bool CWmiRefresher::create(const CWmiConnection& connection) {
    if (!connection.connected()) return false;
    connection_ = std::make_unique<CWmiConnection>(connection);
    return true;
}

CWbemClassObjectHandle CWmiRefresher::addObject(const std::u16string& name,
                                                const std::u16string& className,
                                                const std::u16string& keyValue) {
    // A known name returns its existing holder, whatever class and key are passed now.
    if (auto it = objects_.find(name); it != objects_.end()) return it->second;
    if (!connection_) return {};
    const std::string root = connection_->rootFolder();
    const std::string key = win::utf16ToUtf8(keyValue);
    bool known = false;
    if (className == kDiskClass) {
        // _Total is accepted without looking. Any other key must name a disk or an adapter present
        // right now.
        known = keyValue == u"_Total" || readDisks(root).count(key) != 0;
    } else if (className == kNetClass) {
        for (const NetRaw& n : readNet(root)) known = known || n.name == key;
    }
    if (!known) return {};
    auto o = std::make_shared<WmiObject>();
    o->className = className;
    o->key = keyValue;
    CWbemClassObjectHandle h(o);
    objects_.emplace(name, h);
    return h;
}

int CWmiRefresher::refresh(long) {
    const std::uint64_t now = win::nanoCounter();
    counter_ = now;
    if (!connection_) return 1;
    const std::string root = connection_->rootFolder();
    const auto disks = readDisks(root);
    const auto nets = readNet(root);
    // This is zero on the first refresh, or when the counter has not advanced, which makes every
    // figure null this time.
    const std::uint64_t elapsedNs = refreshed_ && now > lastNs_ ? now - lastNs_ : 0;
    // Per-second rate of a counter's growth; a counter that went back was reset.
    auto rate = [&](std::uint64_t now, std::uint64_t before, std::uint64_t scale) {
        if (!elapsedNs || now < before) return std::uint64_t{0};
        // The 128-bit product keeps growth times scale times 1e9 from overflowing. For example,
        // 2048 sectors over 1e9 ns at scale 512 give 1048576 bytes per second.
        const unsigned __int128 d = static_cast<unsigned __int128>(now - before) * scale;
        return static_cast<std::uint64_t>(d * 1'000'000'000u / elapsedNs);
    };
    for (auto& [name, handle] : objects_) {
        WmiObject& o = *handle.object();
        Raw cur;
        if (o.className == kDiskClass) {
            for (const auto& [disk, r] : disks)
                if (o.key == u"_Total" || ascii(disk) == o.key) {
                    cur.a += r.sectorsRead;
                    cur.b += r.sectorsWritten;
                    cur.c += r.weightedMs;
                    cur.have = true;
                }
        } else {
            for (const NetRaw& n : nets)
                if (ascii(n.name) == o.key) {
                    cur = {n.rx, n.tx, 0, true};
                    break;
                }
        }
        // A name seen for the first time gets an empty Raw, so its figures stay null until its
        // second refresh.
        Raw& before = raw_[name];
        const bool haveRates = cur.have && before.have && elapsedNs;
        auto figure = [&](std::uint64_t v) {
            if (haveRates) return WmiVariant::text(u64Text(v));
            WmiVariant none;
            none.vt = VT_NULL;
            return none;
        };
        // The queue length truncates: 1500 weighted ms over one second gives 1500 / 1000 = 1.
        if (o.className == kDiskClass) {
            o.properties[u"DiskReadBytesPerSec"] = figure(rate(cur.a, before.a, 512));
            o.properties[u"DiskWriteBytesPerSec"] = figure(rate(cur.b, before.b, 512));
            // Weighted milliseconds in the queue per millisecond elapsed.
            o.properties[u"AvgDiskQueueLength"] = figure(rate(cur.c, before.c, 1) / 1000);
        } else {
            o.properties[u"BytesReceivedPerSec"] = figure(rate(cur.a, before.a, 1));
            o.properties[u"BytesSentPerSec"] = figure(rate(cur.b, before.b, 1));
        }
        // The baseline is stored even when this object's data was missing, so a vanished device
        // restarts its baseline.
        before = cur;
    }
    lastNs_ = now;
    const bool first = !refreshed_;
    refreshed_ = true;
    // counter_ is read again after all the reads, so samples carry the time at which the figures
    // were finished.
    counter_ = win::nanoCounter();
    return first ? 1 : 0;
}

}  // namespace Perf
