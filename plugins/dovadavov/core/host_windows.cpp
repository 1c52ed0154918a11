#include "plugins/dovadavov/core/host_windows.h"

#include <QPointer>

#include <map>

namespace {

std::map<std::uint64_t, QPointer<QWidget>>& table() {
    // Static storage of the module, which the host may unload.
    static std::map<std::uint64_t, QPointer<QWidget>> t;
    return t;
}

}  // namespace

void registerHostWindow(std::uint64_t value, QWidget* widget) {
    if (widget)
        table()[value] = widget;
    else
        table().erase(value);
}

QWidget* findHostWindow(std::uint64_t value) {
    const auto it = table().find(value);
    return it == table().end() ? nullptr : it->second.data();
}
