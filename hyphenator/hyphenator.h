// The hyphenation library's four entry points. The lyrics view loads
// libhyphenator.so by path and binds them by these names; the dictionary
// inside it holds US English words with their permitted break points.
// Not reentrant: the open flag and the search buffers are process-wide.
#pragma once

#include <cstdint>

// Result codes of the entry points.
enum : std::int32_t {
    kHyphenOk = 0,
    kHyphenNotOpen = 1,
    kHyphenAlreadyOpen = 2,
    kHyphenBufferTooSmall = 4,
    kHyphenHyphenated = 5,
    kHyphenUnchanged = 6,
};

extern "C" {

// Writes 1, 1 and 0; returns 0.
std::int32_t _HyphenGetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* build);
// 2 when already open, else opens and returns 0.
std::int32_t _HyphenOpen();
// 1 when not open, else closes and returns 0.
std::int32_t _HyphenClose();
// Looks `word` up and writes its hyphenated form (5) or the word itself (6)
// to `output`, which may be the word's own buffer. A result is written only
// when it fits in `size` bytes with its terminating zero, else 4. A word of
// one character or one that already holds a hyphen answers 6 without
// writing.
std::int32_t _HyphenateWord(const char* word, char* output, std::int32_t size);

}  // extern "C"

// The types the loader binds the entry points to.
using HyphenGetVersionFn = std::int32_t (*)(std::int32_t*, std::int32_t*, std::int32_t*);
using HyphenOpenFn = std::int32_t (*)();
using HyphenCloseFn = std::int32_t (*)();
using HyphenateWordFn = std::int32_t (*)(const char*, char*, std::int32_t);
