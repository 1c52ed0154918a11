#pragma once
// The bridge between the framework's accessible interfaces and the
// platform's accessibility layer (Qt's, AT-SPI on Linux).
//
// qvInstallAccessibilityBridge makes Qt answer for the native window of a
// frame window with the window's accessible interface; its items become
// Qt interfaces of their own, made on first request and cached by item
// serial (items are not QObjects), and dropped from Qt's cache when the
// item dies. Roles are the same numbers on both sides; states, relations
// and the default action map onto Qt's.
//
// The dispatch face of the design has no client here; its member table is
// kept as one plain function, qvAccessibleInvoke, over an interface, and the
// window face as qvAccessibleWindowId.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvvariant.h"
#include "installer/qvui/core/qvvector.h"

class QAccessibleInterface;
class QvAccessibleInterface;
class QvGraphicsItem;

// Once per process; later calls do nothing.
void qvInstallAccessibilityBridge();
// The Qt interface of an item of a frame window (made and cached on first
// request), or null.
QAccessibleInterface* qvQtAccessibleForItem(QvGraphicsItem* item);
// Items whose Qt interface is cached.
int qvQtAccessibleCacheSize();

namespace qvdisp {

// Result codes of the dispatch face.
constexpr std::int32_t S_OK = 0;
constexpr std::int32_t S_FALSE = 1;
constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t E_INVALIDARG = static_cast<std::int32_t>(0x80070057u);
constexpr std::int32_t E_UNEXPECTED = static_cast<std::int32_t>(0x8000FFFFu);
constexpr std::int32_t DISP_E_MEMBERNOTFOUND = static_cast<std::int32_t>(0x80020003u);
constexpr std::int32_t DISP_E_UNKNOWNNAME = static_cast<std::int32_t>(0x80020006u);

// Invoke flags.
constexpr int Method = 1;
constexpr int PropertyGet = 2;
constexpr int PropertyPut = 4;

enum DispId : int {
    AccParent = -5000,
    AccChildCount = -5001,
    AccChild = -5002,
    AccName = -5003,
    AccValue = -5004,
    AccDescription = -5005,
    AccRole = -5006,
    AccState = -5007,
    AccHelp = -5008,
    AccHelpTopic = -5009,
    AccKeyboardShortcut = -5010,
    AccFocus = -5011,
    AccSelection = -5012,
    AccDefaultAction = -5013,
    AccSelect = -5014,
    AccLocation = -5015,
    AccNavigate = -5016,
    AccHitTest = -5017,
    AccDoDefaultAction = -5018,
};

// A result value: empty, a number, a text, or an interface (owned by the
// receiver), as the dispatch face's result variants are typed.
struct Result {
    enum Type { Empty, Int, Text, Object, Enum } type = Empty;
    std::int32_t number = 0;
    QvString text;
    QvAccessibleInterface* object = nullptr;
    QvVector<int> children;  // the numbers an enumerator would give
};

// The member's id for its exact name, or DISP_E_UNKNOWNNAME.
std::int32_t idOfName(const QvString& name, int* id);

}  // namespace qvdisp

// Calls the member `dispId` of the interface with the arguments in call
// order (child numbers, flags, coordinates, directions, texts as variants)
// and fills *result; location answers its four numbers in `out`. The
// answer is the member's result code.
std::int32_t qvAccessibleInvoke(QvAccessibleInterface* iface, int dispId, int flags,
                                const QvVector<QvVariant>& args, qvdisp::Result* result,
                                QvVector<int>* out = nullptr);
// The window face: the native window's id of a frame window's interface.
std::int32_t qvAccessibleWindowId(const QvAccessibleInterface* iface, void** windowId);
