// Reads arbitrary bytes as the file input device's WAVE file: the chunk walk must stay within
// the bytes given and, when it accepts, describe data that lies inside the file. A header
// written for the accepted format must parse back to the same format.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "platform/audio/wave_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::audio::WaveFileLayout layout;
    std::span<const std::uint8_t> bytes(data, size);
    if (!platform::audio::ParseWaveFile(bytes, size, layout)) {
        return 0;
    }
    FUZZ_CHECK(layout.dataOffset + layout.dataBytes <= size);
    std::uint8_t header[platform::audio::kMaxWaveHeader];
    std::size_t n = platform::audio::StoreWaveHeader(layout.format, 0, header);
    platform::audio::WaveFileLayout again;
    FUZZ_CHECK(platform::audio::ParseWaveFile(std::span<const std::uint8_t>(header, n), n, again));
    FUZZ_CHECK(again.dataOffset == n && again.dataBytes == 0);
    FUZZ_CHECK(again.format.Format.wFormatTag == layout.format.Format.wFormatTag &&
               again.format.Format.nChannels == layout.format.Format.nChannels &&
               again.format.Format.nBlockAlign == layout.format.Format.nBlockAlign &&
               again.format.SubFormat == layout.format.SubFormat);
    return 0;
}
