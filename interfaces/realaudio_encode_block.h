// The settings block the program hands to the RealAudio encoder library's
// DoEncode, and the library's four entry points as the program binds them by
// name: 1,332 bytes of fixed fields, texts in Windows-1252 ended by a zero
// within their field, integers 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// The window layer's handle by name only (HWND is HWND__*): the interfaces rank
// below the window layer.
struct HWND__;

struct RealAudioEncodeBlock {
    char inputPath[260];   // the file to encode (the mixdown's temporary WAVE)
    char outputPath[260];  // the RealAudio file to write
    char title[256];
    char author[256];
    char copyright[256];
    std::int32_t audiences[6];  // non-zero at i adds target audience i
    std::int32_t TargetCode;
    std::int32_t AudioFormat;  // 0-based audio format index
    std::int32_t ClipOption1;
    std::int32_t ClipOption2;
    std::int32_t ClipOption3;
};

static_assert(sizeof(RealAudioEncodeBlock) == 1332);
static_assert(offsetof(RealAudioEncodeBlock, inputPath) == 0);
static_assert(offsetof(RealAudioEncodeBlock, outputPath) == 260);
static_assert(offsetof(RealAudioEncodeBlock, title) == 520);
static_assert(offsetof(RealAudioEncodeBlock, author) == 776);
static_assert(offsetof(RealAudioEncodeBlock, copyright) == 1032);
static_assert(offsetof(RealAudioEncodeBlock, audiences) == 1288);
static_assert(offsetof(RealAudioEncodeBlock, TargetCode) == 1312);
static_assert(offsetof(RealAudioEncodeBlock, AudioFormat) == 1316);
static_assert(offsetof(RealAudioEncodeBlock, ClipOption1) == 1320);
static_assert(offsetof(RealAudioEncodeBlock, ClipOption2) == 1324);
static_assert(offsetof(RealAudioEncodeBlock, ClipOption3) == 1328);

using TavrencInitFn = void* (*)(HWND__*);
using TavrencEncodeFn = std::intptr_t (*)(HWND__*, const RealAudioEncodeBlock*);
using TavrencEndFn = void (*)();
using TavrencAbortFn = void (*)();
