/*
 * Tests three things: kernel uevent parsing, the mapping of USB device events to device-change
 * codes and interface paths, and delivery to windows registered for notification. The fixture
 * switches kernel uevents off so that only injected events arrive. It creates a message window on
 * the current loop that records each WM_DEVICECHANGE. Each test pumps the loop after injecting,
 * since delivery goes through the message queue.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/device_notify.h"
#include "platform/win/msgloop.h"
#include "platform/win/uevent.h"

namespace {

using win::HDEVNOTIFY;
using win::HWND;
using win::LPARAM;
using win::LRESULT;
using win::WPARAM;

// Each part is followed by a NUL, giving the back-to-back string layout that parseUevent reads.
std::string datagram(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += p + '\0';
    return out;
}

TEST(Uevent, ParsesKernelMessages) {
    const std::string d = datagram({"add@/devices/pci0000:00/usb1/1-2", "ACTION=add",
                                    "DEVPATH=/devices/pci0000:00/usb1/1-2", "SUBSYSTEM=usb",
                                    "DEVTYPE=usb_device", "PRODUCT=46d/825/10", "SEQNUM=7"});
    win::Uevent ev;
    ASSERT_TRUE(win::parseUevent(d.data(), d.size(), &ev));
    EXPECT_EQ(ev.action, "add");
    EXPECT_EQ(ev.devpath, "/devices/pci0000:00/usb1/1-2");
    EXPECT_EQ(ev.subsystem, "usb");
    EXPECT_EQ(ev.devtype, "usb_device");
    EXPECT_EQ(ev.var("SEQNUM"), "7");
    EXPECT_EQ(ev.var("MISSING"), "");
}

TEST(Uevent, RefusesWhatIsNotAKernelEvent) {
    const std::vector<std::string> bad = {
        "", datagram({"libudev", "ACTION=add", "DEVPATH=/x", "SUBSYSTEM=usb"}),  // udev's header
        datagram({"add@/devices/x"}),                                            // no subsystem
        datagram({"@/devices/x", "SUBSYSTEM=usb"}),                              // no action
    };
    for (const auto& d : bad) {
        win::Uevent ev;
        EXPECT_FALSE(win::parseUevent(d.data(), d.size(), &ev)) << d;
    }
    // A null buffer with a null output is refused rather than read.
    EXPECT_FALSE(win::parseUevent(nullptr, 0, nullptr));
}

TEST(Uevent, UsbDeviceChangesOnly) {
    win::Uevent ev;
    ev.action = "add";
    ev.subsystem = "usb";
    ev.devtype = "usb_device";
    ev.devpath = "/devices/pci0000:00/usb1/1-2";
    ev.vars["PRODUCT"] = "46d/825/10";
    WPARAM change = 0;
    std::string path;
    ASSERT_TRUE(win::usbDeviceChangeOf(ev, &change, &path));
    EXPECT_EQ(change, win::DBT_DEVICEARRIVAL);
    // The vendor and product fields of PRODUCT (46d, 825) are padded to four upper-case hex
    // digits. The last devpath component becomes the instance part, and the USB device interface
    // GUID ends the path.
    EXPECT_EQ(path, "\\\\?\\USB#VID_046D&PID_0825#1-2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    ev.action = "remove";
    ASSERT_TRUE(win::usbDeviceChangeOf(ev, &change, &path));
    EXPECT_EQ(change, win::DBT_DEVICEREMOVECOMPLETE);
    // Only add and remove map to a change, and only for usb_device; bind, and the same event on an
    // interface, give false.
    ev.action = "bind";
    EXPECT_FALSE(win::usbDeviceChangeOf(ev, &change, &path));
    ev.action = "add";
    ev.devtype = "usb_interface";
    EXPECT_FALSE(win::usbDeviceChangeOf(ev, &change, &path));
}

class DeviceNotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kernel events are switched off so that only injected events reach the window; TearDown
        // switches them back on.
        win::setKernelUeventsEnabled(false);
        win::MessageLoop::ensureCurrent();
        window = win::createMessageWindow([this](HWND, std::uint32_t msg, WPARAM wp,
                                                 LPARAM lp) -> LRESULT {
            if (msg != win::WM_DEVICECHANGE) return 0;
            Got g{wp, {}, 0};
            // lParam can be null, for instance for DBT_DEVNODES_CHANGED. The name is read only
            // from device interface records.
            if (lp) {
                const auto* rec = reinterpret_cast<const win::DEV_BROADCAST_DEVICEINTERFACE_A*>(lp);
                g.type = rec->dbcc_devicetype;
                if (g.type == win::DBT_DEVTYP_DEVICEINTERFACE) g.name = rec->dbcc_name;
            }
            got.push_back(g);
            return 0;
        });
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        win::destroyMessageWindow(window);
        win::setKernelUeventsEnabled(true);
    }
    // Registers the window with a filter for the USB device interface class.
    HDEVNOTIFY registerUsb() {
        win::DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = win::DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = win::GUID_DEVINTERFACE_USB_DEVICE;
        return win::registerDeviceNotification(window, &filter, win::DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    struct Got {
        WPARAM event;
        std::string name;
        std::uint32_t type;
    };
    HWND window = nullptr;
    std::vector<Got> got;
};

TEST_F(DeviceNotifyTest, KernelUsbEventsReachRegisteredWindows) {
    HDEVNOTIFY h = registerUsb();
    ASSERT_NE(h, nullptr);
    win::Uevent ev;
    ev.action = "add";
    ev.subsystem = "usb";
    ev.devtype = "usb_device";
    ev.devpath = "/devices/pci0000:00/usb1/1-4";
    ev.vars["PRODUCT"] = "1/2/3";
    win::injectUevent(ev);
    win::MessageLoop::current()->pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, win::DBT_DEVICEARRIVAL);
    EXPECT_EQ(got[0].type, win::DBT_DEVTYP_DEVICEINTERFACE);
    // Only the first 26 characters are compared: the prefix with vendor 1 and product 2 padded to
    // four digits.
    EXPECT_EQ(got[0].name.substr(0, 26), "\\\\?\\USB#VID_0001&PID_0002#");

    EXPECT_TRUE(win::unregisterDeviceNotification(h));
    // A second unregister of the same handle fails, and the event injected after it must not reach
    // the window.
    EXPECT_FALSE(win::unregisterDeviceNotification(h));
    win::injectUevent(ev);
    win::MessageLoop::current()->pump();
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(DeviceNotifyTest, RefusesBadRegistrationsAndInjectsRecords) {
    // A filter whose type is 2 rather than the device interface type is refused, and so is a null
    // filter.
    win::DEV_BROADCAST_HDR other{sizeof(win::DEV_BROADCAST_HDR), 2, 0};
    EXPECT_EQ(win::registerDeviceNotification(window, &other, 0), nullptr);
    EXPECT_EQ(win::registerDeviceNotification(window, nullptr, 0), nullptr);
    HDEVNOTIFY h = registerUsb();
    ASSERT_NE(h, nullptr);
    // Injected records reach the registered window whatever their type. The null record arrives as
    // lParam 0, so type stays 0, and the type-2 record arrives with its type unchanged.
    win::injectDeviceChange(win::DBT_DEVNODES_CHANGED, nullptr);
    win::injectDeviceChange(win::DBT_DEVICEARRIVAL, &other);
    win::MessageLoop::current()->pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].event, win::DBT_DEVNODES_CHANGED);
    EXPECT_EQ(got[0].type, 0u);
    EXPECT_EQ(got[1].type, 2u);
    EXPECT_TRUE(win::unregisterDeviceNotification(h));
}

}  // namespace
