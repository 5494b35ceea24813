// The libFuzzer entry point of one target; TAVRIN_FUZZ_TARGET names its
// function in fuzz_targets.h.
#include "fuzz/fuzz_targets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tavrin::fuzz::TAVRIN_FUZZ_TARGET(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
