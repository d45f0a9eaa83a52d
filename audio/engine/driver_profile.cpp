#include "audio/engine/driver_profile.h"

#include "platform/audio/kernel_streaming.h"

std::int32_t CDriverProfile::ContainerBits(std::int32_t bits) const {
    if (bits == 16) {
        return 16;
    }
    return widePacking == 3 || widePacking == 4 ? 32 : bits;
}

std::int32_t CDriverProfile::BytesPerFrame(std::uint16_t formatTag, std::int32_t bits,
                                           std::int32_t channels) const {
    if (channels == -1) {
        channels = channelCount;
    }
    std::int32_t sampleBytes = 2;
    if (formatTag == WAVE_FORMAT_IEEE_FLOAT) {
        sampleBytes = 4;
    } else if (formatTag == WAVE_FORMAT_PCM) {
        sampleBytes = widePacking == 0 || bits < 17 ? (bits + 7) / 8 : 4;
    }
    return sampleBytes * channels;
}

void CDriverProfile::BuildFormat(WAVEFORMATEXTENSIBLE& format, std::int32_t rate,
                                 std::int32_t bits) const {
    format = WAVEFORMATEXTENSIBLE{};
    WAVEFORMATEX& f = format.Format;
    f.nChannels = static_cast<std::uint16_t>(channelCount);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    if (bits >= 17 && use24BitExtensible) {
        const auto container = static_cast<std::uint16_t>((bits + 7) / 8 * 8);
        f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f.cbSize = 22;
        f.wBitsPerSample = container;
        f.nBlockAlign = static_cast<std::uint16_t>(channelCount * container / 8);
        format.wValidBitsPerSample = container;
        format.dwChannelMask = channelCount == 1 ? 1u : 3u;
        format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    } else {
        const std::int32_t container = ContainerBits(bits);
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.wBitsPerSample = static_cast<std::uint16_t>(container);
        f.nBlockAlign = static_cast<std::uint16_t>(BytesPerFrame(WAVE_FORMAT_PCM, container, -1));
    }
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
}

CDriverProfile::FormatKey CDriverProfile::MakeKey(std::int32_t rate, std::int32_t channels,
                                                  std::int32_t bits) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.wBitsPerSample = static_cast<std::uint16_t>(bits == 16 ? 16 : 24);
    f.nBlockAlign = static_cast<std::uint16_t>((f.wBitsPerSample + 7) / 8 * channels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    FormatKey key{};
    platform::media::StoreWaveFormat(f, key.data());
    return key;
}

TimingEntry& CDriverProfile::FindOrCreateEntry(std::int32_t rate, std::int32_t channels,
                                               std::int32_t bits) {
    return timing_[MakeKey(rate, channels, bits)];
}
