// Hyphenates arbitrary words with arbitrary buffer sizes: the first two bytes
// choose the size (-8 to 263) and whether word and output share one buffer,
// the rest is the word. The output buffer is exactly the size given, so a
// result written past it is caught; every answer must be one of the codes,
// and a written result must be the word itself or the word with hyphens.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hyphenator/hyphenator.h"

namespace {

[[noreturn]] void HyphenFuzzFail(const char* what, int line) {
    std::fprintf(stderr, "fuzz check failed at line %d: %s\n", line, what);
    std::abort();
}
#define HYPHEN_FUZZ_CHECK(cond)              \
    do {                                     \
        if (!(cond))                         \
            HyphenFuzzFail(#cond, __LINE__); \
    } while (false)

// The library beside the fuzzing program, loaded by path as the lyrics view
// loads it.
struct HyphenLibrary {
    HyphenLibrary() {
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
        void* handle = dlopen((self.parent_path() / "libhyphenator.so").c_str(), RTLD_NOW);
        HYPHEN_FUZZ_CHECK(handle != nullptr);
        open = reinterpret_cast<HyphenOpenFn>(dlsym(handle, "_HyphenOpen"));
        hyphenate = reinterpret_cast<HyphenateWordFn>(dlsym(handle, "_HyphenateWord"));
        HYPHEN_FUZZ_CHECK(open != nullptr && hyphenate != nullptr);
        HYPHEN_FUZZ_CHECK(open() == kHyphenOk);
    }
    HyphenOpenFn open = nullptr;
    HyphenateWordFn hyphenate = nullptr;
};

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    static const HyphenLibrary library;
    const std::int32_t outSize = static_cast<std::int32_t>(data[0]) + ((data[1] & 1) << 8) - 8;
    const bool sameBuffer = (data[1] & 2) != 0;
    std::string word(reinterpret_cast<const char*>(data + 2), size - 2);
    word = word.c_str();  // up to its first zero, as the caller passes it

    const std::size_t room = outSize > 0 ? static_cast<std::size_t>(outSize) : 0;
    std::vector<char> output(room == 0 ? 1 : room, '#');
    std::vector<char> shared;
    const char* input = word.c_str();
    if (sameBuffer) {
        if (word.size() + 1 > output.size())
            return 0;  // the caller's word lives in the buffer
        std::memcpy(output.data(), word.c_str(), word.size() + 1);
        input = output.data();
    }
    const std::vector<char> before = output;
    const std::int32_t code = library.hyphenate(input, output.data(), outSize);
    HYPHEN_FUZZ_CHECK(code == kHyphenBufferTooSmall || code == kHyphenHyphenated ||
                      code == kHyphenUnchanged);
    if (code == kHyphenBufferTooSmall) {
        HYPHEN_FUZZ_CHECK(output == before);
        return 0;
    }
    const void* end = std::memchr(output.data(), '\0', output.size());
    if (code == kHyphenUnchanged) {
        // Written: the word copied; not written: the buffer as it was.
        HYPHEN_FUZZ_CHECK(output == before || (end != nullptr && word == output.data()));
        return 0;
    }
    HYPHEN_FUZZ_CHECK(end != nullptr);
    const std::string result(output.data());
    HYPHEN_FUZZ_CHECK(!result.empty() && result[0] == word[0]);
    std::string plain;
    for (const char c : result) {
        if (c != '-')
            plain.push_back(LowerAscii(c));
    }
    std::string lowered;
    for (const char c : word)
        lowered.push_back(LowerAscii(c));
    HYPHEN_FUZZ_CHECK(plain == lowered);
    return 0;
}
