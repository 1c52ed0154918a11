#pragma once
// The change-signal type of the data center: the system's xsignals::signal.
// Slots run on the emitting thread with no data-center lock held.
#include "base/sigslot/xsignals.h"

namespace Data {

template <typename Sig>
using Signal = xsignals::signal<Sig>;

}  // namespace Data
