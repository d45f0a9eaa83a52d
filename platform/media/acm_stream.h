// Conversion streams between audio formats, the small part the program
// uses: PCM of 8, 16 or 24 bits into 16-bit PCM at the same rate and
// channel count, converted offline block by block. Anything else cannot be
// done (ACMERR_NOTPOSSIBLE). A stream is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/wave_format.h"
#include "platform/system/mm_results.h"

struct AcmStreamObject;
using HACMSTREAM = AcmStreamObject*;

inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;

inline constexpr std::uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;
inline constexpr std::uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr std::uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_END = 0x00000020;
inline constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

// The header of one conversion: the field order of the published record,
// with pointer-width user words and buffers.
struct ACMSTREAMHEADER {
    std::uint32_t cbStruct;
    std::uint32_t fdwStatus;
    std::uintptr_t dwUser;
    std::uint8_t* pbSrc;
    std::uint32_t cbSrcLength;
    std::uint32_t cbSrcLengthUsed;
    std::uintptr_t dwSrcUser;
    std::uint8_t* pbDst;
    std::uint32_t cbDstLength;
    std::uint32_t cbDstLengthUsed;
    std::uintptr_t dwDstUser;
    std::uint32_t dwReservedDriver[10];
};
static_assert(sizeof(void*) != 8 || sizeof(ACMSTREAMHEADER) == 104,
              "the header keeps its field order at pointer width");

MMRESULT acmStreamOpen(HACMSTREAM* stream, void* driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags);
MMRESULT acmStreamClose(HACMSTREAM stream, std::uint32_t flags);
// The bytes on the other side for `input` bytes of the side the flag names.
MMRESULT acmStreamSize(HACMSTREAM stream, std::uint32_t input, std::uint32_t* output,
                       std::uint32_t flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header,
                                  std::uint32_t flags);
// Converts the whole frames of the source buffer that fit the destination.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags);

// The name of a format tag, as the format choosers show it.
inline constexpr std::uint32_t ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001;
struct ACMFORMATTAGDETAILSW {
    std::uint32_t cbStruct;
    std::uint32_t dwFormatTagIndex;
    std::uint32_t dwFormatTag;
    std::uint32_t cbFormatSize;
    std::uint32_t fdwSupport;
    std::uint32_t cStandardFormats;
    char16_t szFormatTag[48];
};
// By tag only (ACM_FORMATTAGDETAILSF_FORMATTAG): PCM is named here; other
// tags by the long name of the codec FFmpeg reads under that tag of a wave
// file, cut to the field. A tag without a decoder (IEEE float among them,
// which needs no conversion) is ACMERR_NOTPOSSIBLE.
MMRESULT acmFormatTagDetailsW(void* driver, ACMFORMATTAGDETAILSW* details, std::uint32_t flags);

namespace platform::media {
// The wave-file format tag FFmpeg writes for a codec (an AVCodecID), 0 for
// a codec no wave file carries.
std::uint16_t WaveFormatTagOfCodec(std::uint32_t codecId);
}  // namespace platform::media
