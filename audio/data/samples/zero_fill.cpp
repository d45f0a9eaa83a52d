#include "audio/data/samples/zero_fill.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "audio/data/samples/dither.h"
#include "audio/data/samples/sample_settings.h"
#include "audio/graph/vector/fill.h"

namespace {

constexpr std::int32_t kNoiseTableSize = 2048;

// 0 while the next method-2 buffer is positive.
std::atomic<std::uint32_t> g_negativeNext{0};

const std::array<float, kNoiseTableSize>& noiseTable() {
    // Built once, by whichever thread comes first; the others wait for it.
    static const std::array<float, kNoiseTableSize> table = [] {
        std::array<float, kNoiseTableSize> t{};
        const double a = GetZeroFillAmplitude();
        for (float& entry : t) {
            const auto w = static_cast<std::int32_t>(NextNoiseWord());
            entry = static_cast<float>(a * w * (1.0 / 2147483648.0));
        }
        return t;
    }();
    return table;
}

}  // namespace

void ZeroFillBuffer(float* buffer, std::int32_t count) {
    if (buffer == nullptr || count <= 0) {
        return;
    }
    const float a = GetZeroFillAmplitude();
    switch (GetZeroFillMethod()) {
        case 2: {
            const bool negative = g_negativeNext.fetch_xor(1, std::memory_order_relaxed) != 0;
            std::fill_n(buffer, count, negative ? -a : a);
            return;
        }
        case 3:
            FillWords(reinterpret_cast<std::uint32_t*>(buffer), std::bit_cast<std::uint32_t>(a),
                      std::bit_cast<std::uint32_t>(-a), count);
            return;
        case 4: {
            const auto& table = noiseTable();
            std::int32_t index = static_cast<std::int32_t>(NextNoiseWord() & (kNoiseTableSize - 1));
            std::int32_t done = 0;
            while (done < count) {
                const std::int32_t run = std::min(count - done, kNoiseTableSize - index);
                std::memcpy(buffer + done, table.data() + index, sizeof(float) * run);
                done += run;
                index = 0;
            }
            return;
        }
        default:
            std::fill_n(buffer, count, 0.0f);
            return;
    }
}
