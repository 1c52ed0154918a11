#pragma once
// zel::singleton<T>: one T per process, built by the first caller of
// instance(); callers that arrive while it is being built wait until it is
// ready. Never destroyed. kornel's template, under tessim's name.
#include "base/newkornel/singleton.h"

namespace zel {

using newkornel::singleton;

}  // namespace zel
