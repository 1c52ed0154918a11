/*
 * Keeps the replaceable draw source in a function-local static and masks every draw to 15 bits,
 * falling back to std::rand when no source is set.
 */
#include "service/core/svc_random.h"

#include <cstdlib>

namespace {
std::function<std::uint32_t()>& source() {
    static std::function<std::uint32_t()> s;
    return s;
}
}  // namespace

std::uint32_t svcRand15() {
    // A source returning 0x12345 yields 0x2345 after the mask.
    const std::uint32_t r = source() ? source()() : static_cast<std::uint32_t>(std::rand());
    return r & 0x7FFF;
}

void setSvcRandomSource(std::function<std::uint32_t()> s) {
    source() = std::move(s);
}
