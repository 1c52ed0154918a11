/*
 * Tests the layer that presents the Windows MMDevice interfaces over sound cards. It covers how
 * endpoint ids are built from card device paths, how the enumerator accepts and rejects
 * notification clients, and how injected endpoint states, sound uevents and jack changes become
 * OnDeviceStateChanged calls. Each fixture test creates an enumerator with the host's sound-card
 * scan and kernel uevents switched off, so only injected input reaches it. It also registers a
 * Recorder whose collected notifications the test drains with take.
 */
#include "platform/audio/mmdevice.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/strings.h"
#include "platform/win/uevent.h"

namespace {

using win::EDataFlow;

// Notification client that keeps each state change as an id and state pair under a mutex, so the
// test thread can drain them while notifications arrive; every other callback only returns S_OK.
class Recorder final : public win::IMMNotificationClient {
public:
    // Rejects every interface query and clears the out pointer when one is given.
    HRESULT QueryInterface(const win::GUID&, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    // Reference counts stay fixed at 1 because the test owns the object's lifetime.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    HRESULT OnDeviceStateChanged(const char16_t* id, std::uint32_t state) override {
        std::lock_guard<std::mutex> g(m);
        seen.emplace_back(id, state);
        return S_OK;
    }
    HRESULT OnDeviceAdded(const char16_t*) override { return S_OK; }
    HRESULT OnDeviceRemoved(const char16_t*) override { return S_OK; }
    HRESULT OnDefaultDeviceChanged(win::EDataFlow, win::ERole, const char16_t*) override {
        return S_OK;
    }
    HRESULT OnPropertyValueChanged(const char16_t*, const win::PROPERTYKEY) override {
        return S_OK;
    }
    // Returns what has been recorded and leaves the list empty, so each check sees only the
    // notifications since the previous take.
    std::vector<std::pair<std::u16string, std::uint32_t>> take() {
        std::lock_guard<std::mutex> g(m);
        return std::exchange(seen, {});
    }

private:
    std::mutex m;
    std::vector<std::pair<std::u16string, std::uint32_t>> seen;
};

class MMDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without these switches the host's real sound cards and kernel events would add
        // notifications the tests do not expect.
        win::setSoundCardScanEnabled(false);
        win::setKernelUeventsEnabled(false);
        // RegistrationErrors changes the create result, so each test first sets it back to
        // success.
        win::setEnumeratorCreateResult(S_OK);
        ASSERT_EQ(win::MMDeviceEnumerator::create(&enumerator), S_OK);
        ASSERT_EQ(enumerator->RegisterEndpointNotificationCallback(&client), S_OK);
    }
    void TearDown() override {
        // The enumerator goes first so no notification reaches the client after the test, then the
        // switches are restored for other suites.
        enumerator.reset();
        win::setSoundCardScanEnabled(true);
        win::setKernelUeventsEnabled(true);
    }
    // Builds a uevent of the sound subsystem, the kind the enumerator turns into endpoint states.
    static win::Uevent soundEvent(const std::string& action, const std::string& devpath,
                                  const std::string& devname) {
        win::Uevent ev;
        ev.action = action;
        ev.devpath = devpath;
        ev.subsystem = "sound";
        ev.devname = devname;
        return ev;
    }
    std::unique_ptr<win::MMDeviceEnumerator> enumerator;
    Recorder client;
};

TEST(EndpointId, HasTheWindowsFormAndFollowsTheBusPlace) {
    const std::string a = win::utf16ToUtf8(win::endpointIdOf(
        "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card1", win::eRender));
    // The id starts with an 18-character render prefix and has 37 more characters, the last a
    // closing brace.
    EXPECT_EQ(a.rfind("{0.0.0.00000000}.{", 0), 0u) << a;
    EXPECT_EQ(a.size(), 18u + 37u) << a;
    EXPECT_EQ(a.back(), '}');
    // The same port under another card number keeps the id; capture differs.
    EXPECT_EQ(a,
              win::utf16ToUtf8(win::endpointIdOf(
                  "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card3", win::eRender)));
    // Capture uses 1 in the third field of the prefix, and the part from the second brace on also
    // differs from the render id.
    const std::string c = win::utf16ToUtf8(win::endpointIdOf(
        "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card1", win::eCapture));
    EXPECT_EQ(c.rfind("{0.0.1.00000000}.{", 0), 0u);
    EXPECT_NE(a.substr(17), c.substr(17));
}

TEST_F(MMDeviceTest, RegistrationErrors) {
    // The client was already registered in SetUp, so a second registration of it is refused.
    EXPECT_EQ(enumerator->RegisterEndpointNotificationCallback(&client), E_INVALIDARG);
    EXPECT_EQ(enumerator->RegisterEndpointNotificationCallback(nullptr), E_POINTER);
    Recorder other;
    EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(&other), E_NOTFOUND);
    // Scripts the next create to fail; the out pointer is expected to stay null.
    win::setEnumeratorCreateResult(E_OUTOFMEMORY);
    std::unique_ptr<win::MMDeviceEnumerator> second;
    EXPECT_EQ(win::MMDeviceEnumerator::create(&second), E_OUTOFMEMORY);
    EXPECT_EQ(second, nullptr);
}

TEST_F(MMDeviceTest, InjectedStatesReachTheClientAndStopAfterUnregistering) {
    // The state is expected to arrive before injectEndpointState returns, since take follows at
    // once; the friendly name is kept for GetFriendlyName.
    win::injectEndpointState(u"{0.0.0.00000000}.{X}", win::DEVICE_STATE_UNPLUGGED, u"Speakers");
    auto seen = client.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, u"{0.0.0.00000000}.{X}");
    EXPECT_EQ(seen[0].second, win::DEVICE_STATE_UNPLUGGED);
    std::u16string name;
    EXPECT_EQ(enumerator->GetFriendlyName(u"{0.0.0.00000000}.{X}", &name), S_OK);
    EXPECT_EQ(name, u"Speakers");
    // An id that was never injected has no name.
    EXPECT_EQ(enumerator->GetFriendlyName(u"never", &name), E_NOTFOUND);

    EXPECT_EQ(enumerator->UnregisterEndpointNotificationCallback(&client), S_OK);
    // After unregistering, a further state change reaches no one.
    win::injectEndpointState(u"{0.0.0.00000000}.{X}", win::DEVICE_STATE_ACTIVE);
    EXPECT_TRUE(client.take().empty());
}

TEST_F(MMDeviceTest, SoundCardEventsAndJacksGiveEndpointStates) {
    const std::string card = "/devices/pci0000:00/0000:00:1f.3/sound/card7";
    const std::u16string render = win::endpointIdOf(card, win::eRender);
    const std::u16string capture = win::endpointIdOf(card, win::eCapture);

    // The trailing p of pcmC7D0p marks a playback device, which makes the card's render endpoint
    // active.
    win::injectUevent(soundEvent("add", card + "/pcmC7D0p", "snd/pcmC7D0p"));
    auto seen = client.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(render, win::DEVICE_STATE_ACTIVE));
    // A second playback device of the same card changes nothing.
    win::injectUevent(soundEvent("add", card + "/pcmC7D3p", "snd/pcmC7D3p"));
    EXPECT_TRUE(client.take().empty());

    // A trailing c marks capture and activates the other endpoint of the same card.
    win::injectUevent(soundEvent("add", card + "/pcmC7D0c", "snd/pcmC7D0c"));
    seen = client.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(capture, win::DEVICE_STATE_ACTIVE));

    // Jack changes are keyed by card number; the headphone jack going out unplugs the render
    // endpoint, and coming back reactivates it.
    win::injectJackState(7, "Headphone Jack", false);
    seen = client.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(render, win::DEVICE_STATE_UNPLUGGED));
    win::injectJackState(7, "Headphone Jack", true);
    seen = client.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(render, win::DEVICE_STATE_ACTIVE));

    // The card goes: both directions are not present any more.
    win::injectUevent(soundEvent("remove", card, ""));
    seen = client.take();
    // Removing the card path reports render before capture.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(render, win::DEVICE_STATE_NOTPRESENT));
    EXPECT_EQ(seen[1], std::make_pair(capture, win::DEVICE_STATE_NOTPRESENT));
}

}  // namespace
