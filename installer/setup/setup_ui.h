#pragma once
// Small helpers that the installer's windows share: texts in the windows'
// font, buttons with their state pictures, placement against the parent's
// edges, the resource packs and the installer's class registration.
#include "installer/qvui/gui/qvcolor.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvpushbutton.h"

namespace setupui {

inline constexpr QvColor kInk(57, 57, 57);
inline constexpr QvColor kWhite(255, 255, 255);
inline constexpr QvColor kLink(118, 149, 219);

// Registers the installer's packs (once) and the alias "setup" for them.
void registerResources();

QvGraphicsSimpleTextItem* text(QvGraphicsItem* parent, const char16_t* s, double size,
                               const QvColor& color);
void setTextStyle(QvPushButton* button, double size, const QvColor& color);
// States 0 normal, 1 hover, 2 pressed, 3 focus, 4 disabled; null: no picture
// for that state. The button takes the normal picture's size.
void setImages(QvPushButton* button, const char16_t* normal, const char16_t* hover,
               const char16_t* pressed, const char16_t* focus, const char16_t* disabled);
QvPushButton* button(QvGraphicsItem* parent, const char16_t* name, const char16_t* label);

// Pinned to the parent's edges: left or right margin, top or bottom margin.
void pinTopLeft(QvGraphicsItem* item, double left, double top);
void pinTopRight(QvGraphicsItem* item, double right, double top);
void pinBottomCenter(QvGraphicsItem* item, double bottom);

// The first ancestor (or the item itself) of class T.
template <typename T>
T* ancestorOf(QvGraphicsItem* item) {
    for (QvGraphicsItem* p = item; p; p = p->parentItem())
        if (T* t = qv_cast<T>(p)) return t;
    return nullptr;
}

}  // namespace setupui

// The installer's classes, after the framework's, in a fixed order.
void halvinRegisterClasses();
