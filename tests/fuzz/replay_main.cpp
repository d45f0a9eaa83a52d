// Replays fuzz inputs without libFuzzer: every file named on the command line,
// and every file inside each folder named there, goes once through the
// target's LLVMFuzzerTestOneInput. A target reports a fault by aborting, so
// the replay fails exactly where a fuzzing run would. Naming nothing, or a
// folder with no inputs, fails too: a replay over no inputs checks nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#ifdef VEXIL_FUZZ_REPLAY_TARGETS
// One executable holds every target (the sanitizer build), each target's
// entry point renamed after it; the first argument names the target.
#include "tests/fuzz/replay_targets.h"
#else
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
#endif

namespace {

bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    int (*run)(const std::uint8_t* data, std::size_t size) = nullptr;
    int first_input = 1;
#ifdef VEXIL_FUZZ_REPLAY_TARGETS
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <target> <input file or folder>...\n", argv[0]);
        return 2;
    }
    const fuzz_replay::Target* target = fuzz_replay::FindTarget(argv[1]);
    if (!target) {
        std::fprintf(stderr, "replay: no target named %s\n", argv[1]);
        return 2;
    }
    run = target->run;
    first_input = 2;
#else
    run = LLVMFuzzerTestOneInput;
#endif
    std::vector<fs::path> inputs;
    for (int i = first_input; i < argc; ++i) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> found;
            for (const auto& entry : fs::directory_iterator(arg, ec))
                if (entry.is_regular_file())
                    found.push_back(entry.path());
            if (found.empty()) {
                std::fprintf(stderr, "replay: no inputs in %s\n", argv[i]);
                return 2;
            }
            // A fixed order, so that a failing replay repeats the same way.
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(arg, ec)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s <input file or folder>...\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    for (const fs::path& input : inputs) {
        if (!ReadFile(input, &bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
            return 2;
        }
        std::fprintf(stderr, "replay: %s\n", input.filename().c_str());
        run(bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "replay: %zu inputs passed\n", inputs.size());
    return 0;
}
