// The targets of the executable that replays every fuzz target's corpus: each
// target's LLVMFuzzerTestOneInput is compiled under a name of its own, and the
// table of names is written by the build (cmake/fuzz.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz_replay {

struct Target {
    const char* name;
    int (*run)(const std::uint8_t* data, std::size_t size);
};

extern const Target kTargets[];
extern const std::size_t kTargetCount;

inline const Target* FindTarget(const char* name) {
    for (std::size_t i = 0; i < kTargetCount; ++i)
        if (std::strcmp(kTargets[i].name, name) == 0)
            return &kTargets[i];
    return nullptr;
}

}  // namespace fuzz_replay
