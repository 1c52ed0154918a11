#pragma once
// The Core Audio device enumerator's endpoint notifications, on the sound
// cards the kernel reports (uevent.h) and their ALSA jack controls.
//
// One render and one capture endpoint per sound card that has playback or
// capture devices. Their ids have the Windows form,
// "{0.0.0.00000000}.{GUID}" (render) and "{0.0.1.00000000}.{GUID}"
// (capture), with a GUID derived from the card's place on the bus, so a card
// plugged into the same port keeps its ids. States:
//   DEVICE_STATE_ACTIVE      the card is there and, where it has jack
//                            controls for that direction, something is plugged
//   DEVICE_STATE_UNPLUGGED   the card is there, every jack of that direction empty
//   DEVICE_STATE_NOTPRESENT  the card went away
// DEVICE_STATE_DISABLED has no Linux counterpart; only injection gives it.
//
// Clients are called on the watcher's threads (or the injecting thread), one
// notification at a time. After UnregisterEndpointNotificationCallback
// returns, the client is not called again and no call is under way, unless
// it was made from inside a notification.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/plataudio_api.h"
#include "platform/win/guid.h"
#include "platform/win/hresult.h"

namespace win {

enum EDataFlow : int { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole : int { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

inline constexpr std::uint32_t DEVICE_STATE_ACTIVE = 0x1;
inline constexpr std::uint32_t DEVICE_STATE_DISABLED = 0x2;
inline constexpr std::uint32_t DEVICE_STATE_NOTPRESENT = 0x4;
inline constexpr std::uint32_t DEVICE_STATE_UNPLUGGED = 0x8;

inline constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IMMNotificationClient = {
    0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};

struct PROPERTYKEY {
    GUID fmtid;
    std::uint32_t pid;
};

// What the enumerator calls; implemented by its user.
class IMMNotificationClient {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual HRESULT OnDeviceStateChanged(const char16_t* deviceId, std::uint32_t newState) = 0;
    virtual HRESULT OnDeviceAdded(const char16_t* deviceId) = 0;
    virtual HRESULT OnDeviceRemoved(const char16_t* deviceId) = 0;
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                           const char16_t* defaultDeviceId) = 0;
    virtual HRESULT OnPropertyValueChanged(const char16_t* deviceId, const PROPERTYKEY key) = 0;

protected:
    ~IMMNotificationClient() = default;
};

class PLATAUDIO_API MMDeviceEnumerator {
public:
    // CoCreateInstance of the enumerator: S_OK and one in *out, or the
    // failure a test set (setEnumeratorCreateResult); E_POINTER for null.
    static HRESULT create(std::unique_ptr<MMDeviceEnumerator>* out);
    // Unregisters every client this enumerator registered.
    ~MMDeviceEnumerator();
    MMDeviceEnumerator(const MMDeviceEnumerator&) = delete;
    MMDeviceEnumerator& operator=(const MMDeviceEnumerator&) = delete;

    // E_POINTER for null; E_INVALIDARG when the client is registered here
    // already.
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client);
    // E_NOTFOUND when the client is not registered here.
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client);
    // GetDevice, OpenPropertyStore and PKEY_Device_FriendlyName in one:
    // S_OK and the endpoint's name, or E_NOTFOUND for an id never seen.
    HRESULT GetFriendlyName(const char16_t* endpointId, std::u16string* name);

private:
    MMDeviceEnumerator() = default;
};

// The endpoint id of the sound card at `cardDevpath` (below /sys, ending in
// "/sound/cardN") for one direction.
PLATAUDIO_API std::u16string endpointIdOf(const std::string& cardDevpath, EDataFlow flow);

// Tests.
// What MMDeviceEnumerator::create answers from now on (S_OK: an enumerator).
PLATAUDIO_API void setEnumeratorCreateResult(HRESULT hr);
// Reports the state to every client, on the calling thread; a non-empty
// name becomes the endpoint's friendly name.
PLATAUDIO_API void injectEndpointState(const std::u16string& endpointId, std::uint32_t state,
                                       const std::u16string& friendlyName = {});
// A jack control of card `card` ("Headphone Jack", "Mic Jack", ...) changing,
// as ALSA would report it; the card must be known from its devices' events.
PLATAUDIO_API void injectJackState(int card, const std::string& jackName, bool plugged);
// Whether the watcher reads the sound cards of the machine (sysfs and ALSA;
// default on). Tests switch it off to see only what they inject; it applies
// from the watcher's next start.
PLATAUDIO_API void setSoundCardScanEnabled(bool on);

}  // namespace win
