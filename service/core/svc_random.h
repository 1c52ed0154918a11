#pragma once
// The random draws of the service stack (weighted proxy choice, port and
// address shuffles). The design draws 15 bits from the C library's rand();
// glibc's rand() gives 31, so only the low 15 are used. Tests replace the
// source to make a choice predictable. Core thread only.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "service/linkora_api.h"

// 0 to 32767.
LINKORA_API std::uint32_t svcRand15();
// A source of raw draws (only the low 15 bits count); empty restores rand().
LINKORA_API void setSvcRandomSource(std::function<std::uint32_t()> source);

// A uniform random permutation, in place (Fisher-Yates on two draws).
template <class T>
void svcShuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) {
        const std::uint32_t r = (svcRand15() << 15) | svcRand15();
        std::swap(v[i - 1], v[r % i]);
    }
}
