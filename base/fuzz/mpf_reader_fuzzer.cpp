// The .mpf reader over any bytes: records are kept only within the data, and
// what it read writes back to a file it reads the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/perflog/multiperf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Perf::MpfMap begins, ends;
    Perf::ParseMpf(bytes, begins, ends);
    Perf::MpfMap begins2, ends2;
    Perf::ParseMpf(Perf::BuildMpf(begins, ends), begins2, ends2);
    if (begins2 != begins || ends2 != ends) std::abort();
    Perf::MergePerfText(begins, ends);
    return 0;
}
