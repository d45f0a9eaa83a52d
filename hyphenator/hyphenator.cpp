#include "hyphenator/hyphenator.h"

#include <cstring>

#include "hyphenator/dict_search.h"

namespace {

// Process-wide, as the callers expect: one open at a time.
bool g_open = false;

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Writes `text` (length `length`) with its zero when it fits in `size`
// bytes; `output` may be the very buffer that holds `text`.
std::int32_t WriteResult(const char* text, std::size_t length, char* output, std::int32_t size,
                         std::int32_t code) {
    if (static_cast<std::int64_t>(length) + 1 > size)
        return kHyphenBufferTooSmall;
    if (output != text)
        std::memmove(output, text, length + 1);
    return code;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t _HyphenGetVersion(std::int32_t* major,
                                                                      std::int32_t* minor,
                                                                      std::int32_t* build) {
    if (major != nullptr)
        *major = 1;
    if (minor != nullptr)
        *minor = 1;
    if (build != nullptr)
        *build = 0;
    return kHyphenOk;
}

__attribute__((visibility("default"))) std::int32_t _HyphenOpen() {
    if (g_open)
        return kHyphenAlreadyOpen;
    g_open = true;
    return kHyphenOk;
}

__attribute__((visibility("default"))) std::int32_t _HyphenClose() {
    if (!g_open)
        return kHyphenNotOpen;
    g_open = false;
    return kHyphenOk;
}

__attribute__((visibility("default"))) std::int32_t _HyphenateWord(const char* word, char* output,
                                                                   std::int32_t size) {
    if (!g_open)
        return kHyphenNotOpen;
    if (word == nullptr)
        return kHyphenUnchanged;
    const std::size_t length = std::strlen(word);
    if (output == nullptr || static_cast<std::int64_t>(length) > size)
        return kHyphenBufferTooSmall;
    if (!IsAsciiLetter(word[0]))
        return WriteResult(word, length, output, size, kHyphenUnchanged);
    if (length == 1 || std::strchr(word, '-') != nullptr)
        return kHyphenUnchanged;
    char hyphenated[hyphenator::kKeySize];
    const hyphenator::LetterList* list = hyphenator::FindLetterList(word[0]);
    if (list != nullptr && hyphenator::FindWord(*list, word, hyphenated)) {
        return WriteResult(hyphenated, std::strlen(hyphenated), output, size, kHyphenHyphenated);
    }
    return WriteResult(word, length, output, size, kHyphenUnchanged);
}

}  // extern "C"
