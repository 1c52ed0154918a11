/*
 * Gives ZelBoot its restart, which is stop followed by start, and a work test that always reports
 * work.
 */
#include "base/newkornel/zelboot.h"

#include <boost/thread.hpp>
#include <cstdio>

namespace newkornel {

ZelBoot::ZelBoot() = default;
ZelBoot::~ZelBoot() = default;

bool ZelBoot::restart() {
    stop();
    return start();
}

bool ZelBoot::isSignal() {
    return true;
}

}  // namespace newkornel
