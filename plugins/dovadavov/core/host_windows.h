#pragma once
// The host's windows by the value the host gives for them in its window
// packets. A host in this process (and a test) registers the widget it
// means by a value; the sub-window looks the packet's parent value up here.
// A value from the wire is only a key: it never becomes a pointer.
// UI thread only.
#include <QWidget>

#include <cstdint>

// Registers widget under value (a null widget removes the value). The entry
// empties itself when the widget is destroyed.
void registerHostWindow(std::uint64_t value, QWidget* widget);
// The widget registered under value; null when none is, or it is gone.
QWidget* findHostWindow(std::uint64_t value);
