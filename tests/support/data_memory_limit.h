#pragma once
// A memory bound for a test's child process: from the call on, its data
// memory (heap and private mappings) may grow by at most the given bytes;
// an allocation past that fails as on a machine out of memory.

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace tavrin::test {

// The data memory of this process, in bytes.
inline std::size_t dataMemory()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmData:", 0) == 0)
            return std::stoul(line.substr(7)) * 1024;
    return 0;
}

inline void limitDataMemoryGrowth(std::size_t bytes)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_DATA, &limit);
    limit.rlim_cur = dataMemory() + bytes;
    ::setrlimit(RLIMIT_DATA, &limit);
}

} // namespace tavrin::test
