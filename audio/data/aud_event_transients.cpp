// Attack detection for slicing groove clips: the mean loudness of the last
// 50 ms of a high-passed mono signal against that of the 50 ms before. Works
// on every second frame, straight from the clip's audio held in memory.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_progress.h"
#include "audio/data/file_ref.h"

namespace {

constexpr std::uint32_t kTransientTitleId = 27068;
constexpr float kTransientWindowSeconds = 0.05f;
// Progress is worth showing only for long clips.
constexpr std::int32_t kTransientProgressFrames = 500000;
constexpr std::int32_t kTransientProgressStep = 20000;

}  // namespace

void CAudEvent::DetectTransients(std::vector<std::int32_t>& positions,
                                 std::vector<float>& strengths) const {
    if (m_imp == nullptr || m_imp->GetBlockCount() == 0)
        return;
    const CRegion& block = m_imp->GetBlock(0);
    if (block.file == nullptr || block.length <= 0 || block.fileOffset < 0)
        return;
    std::int32_t regionLength = 0;
    std::int32_t regionStart = 0;
    const void* region = block.file->GetLoadedRegion(block.fileOffset, &regionLength, &regionStart);
    if (region == nullptr)
        return;
    WAVEFORMATEX format{};
    m_imp->GetFormatInto(&format, platform::media::kWaveFormatExBytes);
    const std::int32_t channels = format.nChannels;
    const std::int32_t bits = format.wBitsPerSample;
    const std::int32_t rate = static_cast<std::int32_t>(format.nSamplesPerSec);
    // Held 8-bit data is one byte a sample; reading it as 16-bit would run
    // past the buffer.
    if (bits < 16 || rate <= 0 || channels <= 0)
        return;
    const bool wide = bits >= 24;
    const std::int32_t sampleBytes = wide ? 4 : 2;
    const std::int64_t frameBytes = static_cast<std::int64_t>(sampleBytes) * channels;
    // Only the frames the loaded range really holds.
    const std::int32_t length =
        std::min(block.length, regionLength - (block.fileOffset - regionStart));
    if (length <= 0)
        return;
    const auto* data = static_cast<const unsigned char*>(region) +
                       static_cast<std::int64_t>(block.fileOffset - regionStart) * frameBytes;

    const std::int32_t W =
        static_cast<std::int32_t>(static_cast<float>(rate) * kTransientWindowSeconds);
    if (W <= 0)
        return;
    const int k = static_cast<int>(std::log10(2.0 * W) / std::log10(2.0));
    const std::int64_t N = std::int64_t{1} << (k + 1);
    const std::int64_t mask = N - 1;
    std::vector<float> ring(static_cast<std::size_t>(N), 0.0f);

    CAudProgress progress(kTransientTitleId, 0);

    const auto monoSample = [&](std::int64_t frame) -> float {
        const unsigned char* p = data + frame * frameBytes;
        if (wide) {
            float l;
            std::memcpy(&l, p, 4);
            if (channels == 1)
                return l;
            if (channels == 2) {
                float r;
                std::memcpy(&r, p + 4, 4);
                return (l + r) * 0.5f;
            }
            return 0.0f;
        }
        std::int16_t l;
        std::memcpy(&l, p, 2);
        if (channels == 1)
            return static_cast<float>(l) * (1.0f / 32768.0f);
        if (channels == 2) {
            std::int16_t r;
            std::memcpy(&r, p + 2, 2);
            return static_cast<float>(static_cast<std::int32_t>(l) + r) * (1.0f / 65536.0f);
        }
        return 0.0f;
    };

    float previousX = 0.0f;
    float y = 0.0f;
    double recent = 1e-9;    // mean of the last W envelope values
    double previous = 1e-9;  // mean of the W before them
    float peakRatio = 0.0f;
    std::int32_t peakPosition = 0;
    bool latched = false;
    const double w = static_cast<double>(W);

    for (std::int64_t j = 0; 2 * j < length; ++j) {
        const std::int64_t frame = 2 * j;
        if (length > kTransientProgressFrames && frame % kTransientProgressStep == 0)
            progress.Update(frame, length);
        const float x = monoSample(frame);
        y = 0.94314724f * x - 0.97f * previousX + 0.858f * y;
        previousX = x;
        const float e = std::fabs(y);
        ring[static_cast<std::size_t>(j & mask)] = e;
        if (j < W) {
            recent += e / w;
            continue;
        }
        const float leaving = ring[static_cast<std::size_t>((j - W) & mask)];
        recent += (e - leaving) / w;
        if (j < 2 * W)
            previous += leaving / w;
        else
            previous += (leaving - ring[static_cast<std::size_t>((j - 2 * W) & mask)]) / w;

        const double r = recent / previous;
        if (r > 1.08 && recent - previous > 0.001) {
            if (r > peakRatio) {
                peakRatio = static_cast<float>(r);
                peakPosition = static_cast<std::int32_t>(2 * (j - W));
            }
            latched = false;
        } else if (r < 1.0 && !latched && peakRatio > 0.0f) {
            // Only a fall after a qualifying rise is an attack: without one
            // there is nothing to report (and no finite strength).
            const float strength =
                std::min(100.0f, static_cast<float>(50.0 * std::log10(peakRatio)));
            positions.push_back(peakPosition);
            strengths.push_back(strength);
            peakRatio = 0.0f;
            latched = true;
        }
    }
}
