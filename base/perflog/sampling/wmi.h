#pragma once
// The small management layer of the disk and network sampler, in place of
// WMI: variants and their text, class objects, queries with condition text,
// and a refresher of performance objects. The figures come from /proc and
// /sys under a root folder (injectable for tests): disk activity from
// proc/diskstats, adapter throughput from proc/net/dev, adapters from
// sys/class/net.
//
// Classes served: "Win32_NetworkAdapter" (query: "Name", "NetEnabled"),
// "Win32_PerfFormattedData_PerfDisk_PhysicalDisk" (refresher, key "_Total"
// or a disk name) and "Win32_PerfFormattedData_Tcpip_NetworkInterface"
// (refresher, key: the adapter name). Figures are per second over the time
// between two refreshes, as unsigned 64-bit numbers in text, as WMI gives them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/kornel_api.h"

namespace Perf {

// Variant types, with the numbers of the design.
inline constexpr std::uint16_t VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4,
                               VT_R8 = 5, VT_BSTR = 8, VT_BOOL = 11, VT_UNKNOWN = 13, VT_I1 = 16,
                               VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
                               VT_ARRAY = 8192;
inline constexpr std::uint16_t CIM_DATETIME = 101, CIM_REFERENCE = 102, CIM_CHAR16 = 103;
inline constexpr std::uint16_t VT_ILLEGAL_MASKED = 4095;

struct KORNEL_API WmiVariant {
    std::uint16_t vt = VT_EMPTY;
    std::int64_t i = 0;                // signed integer types and VT_BOOL
    std::uint64_t u = 0;               // unsigned integer types
    double r = 0;                      // VT_R4, VT_R8
    std::u16string s;                  // VT_BSTR and the WMI string types
    std::vector<WmiVariant> elements;  // arrays (first dimension)

    static WmiVariant text(std::u16string value, std::uint16_t vt = VT_BSTR);
};

// The variant as text: numbers in decimal, strings as they are, "<Empty>",
// "<Object>", "ARRAY(a, b)" and so on.
KORNEL_API std::u16string WmiVariantText(const WmiVariant& v);
// A figure: 0 for empty and null, else the text read as a decimal unsigned
// 32-bit number (stops at the first non-digit; larger values saturate).
KORNEL_API std::uint32_t WmiFigure(const WmiVariant& v);

struct WmiObject {
    std::u16string className;
    std::u16string key;
    std::map<std::u16string, WmiVariant> properties;
};

// Holds one class object; copies share it.
class KORNEL_API CWbemClassObjectHandle {
public:
    CWbemClassObjectHandle() = default;
    explicit CWbemClassObjectHandle(std::shared_ptr<WmiObject> object)
        : object_(std::move(object)) {}
    virtual ~CWbemClassObjectHandle() = default;
    CWbemClassObjectHandle(const CWbemClassObjectHandle&) = default;
    CWbemClassObjectHandle& operator=(const CWbemClassObjectHandle&) = default;

    virtual std::u16string keyPropertyName() const { return u"__PATH"; }
    bool valid() const { return object_ != nullptr; }
    bool get(const char16_t* property, WmiVariant* out) const;
    const std::shared_ptr<WmiObject>& object() const { return object_; }

private:
    std::shared_ptr<WmiObject> object_;
};

// A connection to a namespace; here it names the root folder of the figures.
class KORNEL_API CWmiConnection {
public:
    explicit CWmiConnection(std::u16string server = u".", std::u16string ns = u"\\root\\cimv2",
                            std::string rootFolder = "/");
    bool connected() const { return connected_; }
    const std::string& rootFolder() const { return root_; }

private:
    std::u16string server_;
    std::u16string namespace_;
    std::string root_;
    bool connected_;
};

// A query over one class with equality and pattern conditions.
class KORNEL_API CWmiServerProxy {
public:
    CWmiServerProxy(const CWmiConnection& connection, std::u16string className);
    virtual ~CWmiServerProxy() = default;

    virtual std::u16string selectText() const;
    // Equality conditions first, then patterns, each in ascending property
    // order, joined by " and "; values escaped (' and \).
    virtual std::u16string conditionText() const;
    // Nothing when either text is null.
    void where(const char16_t* property, const char16_t* value);
    void like(const char16_t* property, const char16_t* value);
    // The whole query text, as it would run.
    std::u16string queryText() const;

    bool execute();
    // The next object; an empty holder when there is none.
    CWbemClassObjectHandle next();

private:
    CWmiConnection connection_;
    std::u16string className_;
    std::map<std::u16string, std::u16string> equal_;
    std::map<std::u16string, std::u16string> patterns_;
    std::vector<std::shared_ptr<WmiObject>> results_;
    std::size_t cursor_ = 0;
};

// Performance objects refreshed together.
class KORNEL_API CWmiRefresher {
public:
    // False when the connection is not usable.
    bool create(const CWmiConnection& connection);
    // The named object's holder; the existing one when the name is known;
    // empty when the class or the key is unknown.
    CWbemClassObjectHandle addObject(const std::u16string& name, const std::u16string& className,
                                     const std::u16string& keyValue);
    // Reads the figures: 0 on success; 1 without a connection and at the
    // first refresh, which only sets the baseline.
    int refresh(long flags);
    std::uint64_t counter() const { return counter_; }

private:
    struct Raw {
        std::uint64_t a = 0, b = 0, c = 0;  // disk: sectors read, written, weighted ms; net: rx, tx
        bool have = false;
    };
    std::unique_ptr<CWmiConnection> connection_;
    std::map<std::u16string, CWbemClassObjectHandle> objects_;
    std::map<std::u16string, Raw> raw_;
    std::uint64_t counter_ = 0;
    std::uint64_t lastNs_ = 0;
    bool refreshed_ = false;
};

// Escapes ' and \ for a quoted WQL value.
KORNEL_API std::u16string WqlEscape(const std::u16string& value);

}  // namespace Perf
