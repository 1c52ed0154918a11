/*
 * Tests DeviceDetect, a singleton that turns audio endpoint state changes, window device-change
 * messages and kernel USB events into calls of one registered callback on the SDK main thread. The
 * platform layer is driven through inject functions. SetUp turns off kernel events and sound card
 * scanning so only injected events arrive, and TearDown unregisters on the main thread and
 * restores those switches. Reports are collected under a mutex because the callback and the test
 * run on different threads, and settle() injects a final marker arrival to learn that every
 * earlier event has been handled.
 */
#include "media/device/device_detect.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "media/tests/media_test_util.h"
#include "platform/win/uevent.h"

namespace {

using mediatest::LogCapture;
using mediatest::onMain;
using mediatest::pumpUntil;

// One callback invocation; the defaulted equality and the stream operator let gtest compare and
// print whole vectors of reports.
struct Report {
    std::string id;
    bool added;
    std::string description;
    std::uint32_t code;
    bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{" << r.id << ", " << r.added << ", " << r.description << ", " << r.code << "}";
}

class DeviceDetectTest : public ::testing::Test {
protected:
    void SetUp() override {
        win::setKernelUeventsEnabled(false);
        win::setSoundCardScanEnabled(false);
        // Enumerator creation succeeds unless a test overrides it, and TearDown resets it so a
        // failing result does not carry into later tests.
        win::setEnumeratorCreateResult(S_OK);
    }
    void TearDown() override {
        onMain([] { DeviceDetect::instance()->unregisterDetect(); });
        mediatest::drain();
        win::setEnumeratorCreateResult(S_OK);
        win::setKernelUeventsEnabled(true);
        win::setSoundCardScanEnabled(true);
    }
    bool registerOnMain() {
        bool ok = false;
        // Registration runs on the main thread; the callback checks that each report arrives there
        // and appends under the mutex because the test thread reads reports at the same time.
        onMain([&] {
            ok = DeviceDetect::instance()->registerDetect(
                [this](const std::string& id, bool added, const std::string& d, std::uint32_t c) {
                    EXPECT_EQ(win::currentThreadId(), mediatest::mainThreadId());
                    std::lock_guard<std::mutex> g(m);
                    reports.push_back({id, added, d, c});
                });
        });
        return ok;
    }
    // Waits for `n` reports and returns them; a marker arrival injected last
    // tells that everything before it was handled.
    std::vector<Report> settle() {
        // An arrival (0x8000) on a device-interface record (type 5) is reported with an empty id
        // and the arrival text, so the first report of that shape marks the end of the earlier
        // injections; it is popped before returning.
        win::DEV_BROADCAST_HDR marker{sizeof(win::DEV_BROADCAST_HDR), 5, 0};
        win::injectDeviceChange(0x8000, &marker);
        EXPECT_TRUE(pumpUntil([&] {
            std::lock_guard<std::mutex> g(m);
            return !reports.empty() &&
                   reports.back().description == "system detected a new device" &&
                   reports.back().code == 0x8000 && reports.back().id.empty();
        }));
        std::lock_guard<std::mutex> g(m);
        auto out = std::exchange(reports, {});
        if (!out.empty()) out.pop_back();
        return out;
    }
    std::mutex m;
    std::vector<Report> reports;
};

TEST_F(DeviceDetectTest, EndpointStates) {
    ASSERT_TRUE(registerOnMain());
    LogCapture log;
    const std::u16string id = u"{0.0.0.00000000}.{11111111-2222-3333-4444-555555555555}";
    // States 1, 2, 4 and 8 map to ACTIVE, DISABLED, NOTPRESENT and UNPLUGGED, and only ACTIVE
    // counts as added; 3 is not a single state, so it is logged as unknown with its hex value and
    // not reported, though the device name is logged for all five.
    for (std::uint32_t s : {1u, 2u, 4u, 8u, 3u}) win::injectEndpointState(id, s, u"Speakers (X)");
    // Endpoint reports are posted to the SDK main thread; wait for all four.
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> g(m);
        return reports.size() >= 4;
    }));
    const auto got = settle();
    // The reported id is the part of the endpoint id after its last dot.
    const std::string guid = "{11111111-2222-3333-4444-555555555555}";
    const std::vector<Report> want = {{guid, true, "ACTIVE", 1},
                                      {guid, false, "DISABLED", 2},
                                      {guid, false, "NOTPRESENT", 4},
                                      {guid, false, "UNPLUGGED", 8}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(log.count("[LSDEVICE]", "  -->New device state is DEVICE_STATE_????? (0x00000003)"),
              1);
    EXPECT_EQ(log.count("[LSDEVICE]", "Device name:Speakers (X)"), 5);
}

TEST_F(DeviceDetectTest, WindowEvents) {
    ASSERT_TRUE(registerOnMain());
    LogCapture log;
    win::DEV_BROADCAST_HDR iface{sizeof(win::DEV_BROADCAST_HDR), 5, 0};
    win::DEV_BROADCAST_HDR volume{sizeof(win::DEV_BROADCAST_HDR), 2, 0};
    // Codes 0x8004 and 7 on an interface record both report removal with an empty id; a wrong
    // record type, a null record or the unknown code 0x18, logged as decimal 24, report nothing.
    win::injectDeviceChange(0x8004, &iface);
    win::injectDeviceChange(7, &iface);
    win::injectDeviceChange(0x8000, &volume);  // not a device interface: nothing
    win::injectDeviceChange(0x8004, nullptr);  // no record: nothing
    win::injectDeviceChange(0x18, &iface);     // unknown: a log line only
    const auto got = settle();
    const std::vector<Report> want = {{"", false, "device is gone", 0x8004},
                                      {"", false, "device is gone", 7}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(log.count("[LSDEVICE]", "onDeviceDetect  wParam 24"), 1);
}

TEST_F(DeviceDetectTest, KernelUsbEventsArriveAsWindowReports) {
    ASSERT_TRUE(registerOnMain());
    win::Uevent ev;
    ev.action = "remove";
    ev.subsystem = "usb";
    ev.devtype = "usb_device";
    ev.devpath = "/devices/pci0000:00/usb1/1-3";
    // A USB device removal from the kernel is reported as if it were window message 0x8004, with
    // no id.
    win::injectUevent(ev);
    const auto got = settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Report{"", false, "device is gone", 0x8004}));
}

TEST_F(DeviceDetectTest, WithoutEnumeratorWindowReportsStillWork) {
    // When enumerator creation fails, registration still succeeds and logs the error once;
    // endpoint events then reach no listener, while window messages are still reported.
    win::setEnumeratorCreateResult(E_OUTOFMEMORY);
    LogCapture log;
    ASSERT_TRUE(registerOnMain());
    EXPECT_FALSE(DeviceDetect::instance()->hasEnumerator());
    EXPECT_EQ(log.countContaining("create detect error:"), 1);
    win::injectEndpointState(u"{0.0.0.00000000}.{A}", 1);  // nobody listens
    win::DEV_BROADCAST_HDR iface{sizeof(win::DEV_BROADCAST_HDR), 5, 0};
    win::injectDeviceChange(7, &iface);
    const auto got = settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 7u);
}

TEST_F(DeviceDetectTest, UnregisteredReportsNothing) {
    ASSERT_TRUE(registerOnMain());
    // After unregistering, neither endpoint events nor window events produce reports.
    onMain([] { DeviceDetect::instance()->unregisterDetect(); });
    win::injectEndpointState(u"{0.0.0.00000000}.{A}", 1);
    win::DEV_BROADCAST_HDR iface{sizeof(win::DEV_BROADCAST_HDR), 5, 0};
    win::injectDeviceChange(7, &iface);
    mediatest::drain();
    mediatest::drain();
    std::lock_guard<std::mutex> g(m);
    EXPECT_TRUE(reports.empty());
}

TEST_F(DeviceDetectTest, DeviceIdText) {
    ASSERT_TRUE(registerOnMain());
    DeviceDetect* d = DeviceDetect::instance();
    // The id is the text after the last dot; without a dot the whole string is kept, the trailing
    // dot in a.b. is ignored to give b, and empty input gives empty output.
    const std::vector<std::pair<std::u16string, std::string>> table = {
        {u"{0.0.1.00000000}.{abc}", "{abc}"},
        {u"nodots", "nodots"},
        {u"a.b.", "b"},
        {u"", ""},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(d->_deviceId(in), out);
    onMain([] { DeviceDetect::instance()->unregisterDetect(); });
    // Once unregistered there is no enumerator, and the same id converts to an empty string.
    EXPECT_EQ(d->_deviceId(u"{0.0.1.00000000}.{abc}"), "");  // no enumerator
}

TEST(DeviceDetectCom, QueryInterfaceAndCount) {
    DeviceDetect* d = nullptr;
    onMain([&] { d = DeviceDetect::instance(); });
    void* p = nullptr;
    // QueryInterface for the notification interface hands out the object and adds a reference,
    // which the Release below undoes; an unknown GUID gives E_NOINTERFACE and nulls the pointer.
    // The count then moves from 1 to 2 and back, so the singleton keeps one reference of its own.
    EXPECT_EQ(d->QueryInterface(win::IID_IMMNotificationClient, &p), S_OK);
    EXPECT_EQ(p, static_cast<win::IMMNotificationClient*>(d));
    d->Release();
    EXPECT_EQ(d->QueryInterface(win::GUID{9, 9, 9, {9}}, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(d->AddRef(), 2u);
    EXPECT_EQ(d->Release(), 1u);
}

}  // namespace
