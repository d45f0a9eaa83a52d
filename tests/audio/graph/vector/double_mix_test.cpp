#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/graph/vector/double_mix.h"

namespace {

// The processor picks one form of the double-precision blocks; the mix kernel
// tests hold that one to the plain loop. Here the baseline form must write the
// same bits and count the same frames as the picked one and as each wider form
// the processor runs, for every layout, both sample kinds, both modes, lengths
// around the eight-frame groups and unaligned starts; stereo into mono is
// refused by all.
TEST(DoubleMix, BaselineFormEqualsEveryWiderFormBitForBit) {
    std::uint32_t seed = 5;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    const std::uint32_t layouts[][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
    for (bool int16 : {false, true}) {
        for (const auto& layout : layouts) {
            for (bool overwrite : {false, true}) {
                for (std::uint32_t frames : {0u, 7u, 8u, 9u, 31u, 33u}) {
                    for (std::uint32_t offset : {0u, 1u, 3u}) {
                        const std::uint32_t samples = frames * layout[0];
                        std::vector<std::uint8_t> src(4 * (samples + offset));
                        for (std::uint32_t i = 0; i < samples + offset; ++i) {
                            const std::uint32_t r = next();
                            if (int16) {
                                std::memcpy(src.data() + 2 * i, &r, 2);
                            } else {
                                const float f = static_cast<float>(static_cast<std::int32_t>(r)) * 1e-9f;
                                std::memcpy(src.data() + 4 * i, &f, 4);
                            }
                        }
                        std::vector<float> baseline(offset + frames * layout[1] + 1);
                        for (auto& x : baseline) x = static_cast<float>(static_cast<std::int32_t>(next())) * 1e-10f;
                        const auto before = baseline;
                        DoubleMixJob job{nullptr, src.data() + offset * (int16 ? 2 : 4), frames, 0.37, -1.9,
                                         int16, layout[0], layout[1], overwrite};
                        job.dst = baseline.data() + offset;
                        const std::uint32_t doneBaseline = MixConstantDoubleForm(job, kDoubleMixBaseline);
                        const bool refused = layout[0] == 2 && layout[1] == 1;
                        EXPECT_EQ(doneBaseline, refused ? 0u : frames / 8 * 8);
                        for (const int form : {-1, int{kDoubleMixAvx2}, int{kDoubleMixAvx512}}) {
                            auto wider = before;
                            job.dst = wider.data() + offset;
                            const std::uint32_t done = form < 0 ? MixConstantDouble(job)
                                                                : MixConstantDoubleForm(job, DoubleMixForm(form));
                            EXPECT_EQ(done, doneBaseline) << "form " << form;
                            for (std::size_t i = 0; i < wider.size(); ++i) {
                                ASSERT_EQ(std::bit_cast<std::uint32_t>(baseline[i]),
                                          std::bit_cast<std::uint32_t>(wider[i]))
                                    << "form " << form << (int16 ? " 16-bit " : " float ") << layout[0] << "->"
                                    << layout[1] << (overwrite ? " overwrite" : " accumulate") << " frames "
                                    << frames << " offset " << offset << " at " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
