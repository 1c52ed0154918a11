#pragma once
// Shared helpers of the data-center tests: an output capture and a database
// built from an inline template.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/datacenter/database_impl.h"
#include "base/datacenter/datacenter.h"
#include "base/datacenter/dc_error.h"

namespace dctest {

// A receiver that forwards a signal to a function (signals connect members
// of has_slots receivers only).
template <typename... A>
struct Slot : sigslot::has_slots {
    std::function<void(A...)> fn;
    explicit Slot(std::function<void(A...)> f) : fn(std::move(f)) {}
    void on(A... a) { fn(a...); }
    template <typename Sig>
    void attach(Sig& sig) {
        sig.connect(this, &Slot::on);
    }
};
using RowsSlot = Slot<comptr<Data::IRowArray>>;
using PairSlot = Slot<comptr<Data::IRowArray>, comptr<Data::IRowArray>>;
using IdSlot = Slot<unsigned long>;

struct Captured {
    Data::OutputKind kind;
    std::u16string text;
};

inline std::mutex& captureMutex() {
    static std::mutex m;
    return m;
}
inline std::vector<Captured>& captured() {
    static std::vector<Captured> v;
    return v;
}
inline void tapProc(Data::OutputKind kind, const std::u16string& text) {
    std::lock_guard<std::mutex> g(captureMutex());
    captured().push_back({kind, text});
}

// Collects every log line, report and debug text while it lives.
class OutputCapture {
public:
    OutputCapture() {
        std::lock_guard<std::mutex> g(captureMutex());
        captured().clear();
        Data::setOutputTap(tapProc);
    }
    ~OutputCapture() { Data::setOutputTap(nullptr); }
    std::vector<std::u16string> of(Data::OutputKind kind) const {
        std::lock_guard<std::mutex> g(captureMutex());
        std::vector<std::u16string> r;
        for (const Captured& c : captured())
            if (c.kind == kind) r.push_back(c.text);
        return r;
    }
    std::vector<std::u16string> errors() const { return of(Data::OutputKind::Error); }
    std::vector<std::u16string> logs() const { return of(Data::OutputKind::Log); }
    bool hasLog(const std::u16string& t) const {
        auto l = logs();
        return std::find(l.begin(), l.end(), t) != l.end();
    }
    void clear() {
        std::lock_guard<std::mutex> g(captureMutex());
        captured().clear();
    }
};

inline NAME_ID N(const char16_t* s) {
    return Data::internName(s);
}

inline int loadTemplate(Data::CDatabaseContextImpl* ctx, const std::string& xml) {
    return ctx->loadDataTemplate(xml.data(), static_cast<int>(xml.size()));
}

// A private database (id 0, unregistered) with the template loaded.
inline comptr<Data::IDatabase> makeDatabase(const std::string& xml) {
    comptr<Data::IDatabase> db;
    auto* impl = new Data::CDatabaseImpl(0);
    db.attach(impl);
    EXPECT_NE(loadTemplate(impl->context(), xml), 0);
    return db;
}

}  // namespace dctest
