// Shared inside the media-file filters: the compressed type of a stream and
// its reading back, and the makers the class registry calls.
#pragma once

#include <cstdint>

#include "platform/media/media_file.h"

struct AVCodecParameters;
struct AVStream;

namespace platform::media::detail {

bool BuildCodecMediaType(const AVCodecParameters* par, const AVStream* stream, CMediaType* type);
// The codec parameters of a compressed type, checked against the block's
// length; false for any other type or a block that does not hold them.
bool ReadCodecFormat(const AM_MEDIA_TYPE& type, MEDIA_CODEC_FORMAT* format,
                     const std::uint8_t** extra);

void QuietLibraries();
// Asks the pool for at least `buffers` buffers of `bytes`; E_FAIL when it
// gives buffers smaller than `least`.
HRESULT SizePool(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG buffers,
                 LONG bytes, LONG least);
HRESULT CreateSource(const CLSID& clsid, IBaseFilter** filter);
HRESULT CreateAudioDecoder(IBaseFilter** filter);
HRESULT CreateDefaultAudioRenderer(IBaseFilter** filter);
// Width (16, 24, or 32 for float) of an uncompressed audio type, 0 for any
// other; its channels and rate.
int PcmWidth(const CMediaType& type, int* channels, int* rate);

}  // namespace platform::media::detail
