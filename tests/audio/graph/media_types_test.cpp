// Pin media types and the mono/stereo conversion of a sample in place.
#include "audio/graph/nodes/media_types.h"

#include <gtest/gtest.h>

#include "tests/audio/graph/node_test_support.h"

namespace {

using node_test::EnginePool;
using node_test::Floats;

// Each row is traced by hand: align is channels times bits / 8, and perSecond is rate times align,
// so six 16-bit channels at 96000 give 12 and 1152000.
TEST(MediaTypes, WaveTypesOfBothTags) {
    struct Case {
        bool isFloat;
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint16_t tag, bits, align;
        std::uint32_t perSecond;
    } cases[] = {
        {true, 2, 44100, 3, 32, 8, 352800},
        {true, 1, 48000, 3, 32, 4, 192000},
        {false, 2, 44100, 1, 16, 4, 176400},
        {false, 6, 96000, 1, 16, 12, 1152000},
    };
    for (const Case& c : cases) {
        CMediaType type;
        ASSERT_EQ(c.isFloat ? MakeFloatWaveType(&type, c.channels, c.rate)
                            : MakePcm16WaveType(&type, c.channels, c.rate),
                  S_OK);
        const WAVEFORMATEX* f = type.WaveFormat();
        ASSERT_NE(f, nullptr);
        // 18 bytes is a bare WAVEFORMATEX, which fits the cbSize of 0 checked below: no extension
        // follows.
        EXPECT_EQ(type.cbFormat, 18u);
        EXPECT_EQ(f->wFormatTag, c.tag);
        EXPECT_EQ(f->wBitsPerSample, c.bits);
        EXPECT_EQ(f->nChannels, c.channels);
        EXPECT_EQ(f->nSamplesPerSec, c.rate);
        EXPECT_EQ(f->nBlockAlign, c.align);
        EXPECT_EQ(f->nAvgBytesPerSec, c.perSecond);
        EXPECT_EQ(f->cbSize, 0);
        EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
        // The subtype is PCM for float rows too; only wFormatTag, 3 against 1, tells the two
        // apart.
        EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
        EXPECT_EQ(type.lSampleSize, c.align);
        EXPECT_FALSE(type.bTemporalCompression);
    }
    EXPECT_EQ(MakeFloatWaveType(nullptr, 2, 44100), E_POINTER);
}

TEST(SampleChannels, MonoToStereoAndBack) {
    EnginePool pool;
    IMediaSample* s = pool.Make({0.5f, -1.0f, 0.25f});
    // Three mono frames fill 12 bytes; each value is written twice, so the length doubles to 24 in
    // the same buffer.
    ASSERT_EQ(ConvertSampleChannels(s, 1, 2), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 24);
    EXPECT_EQ(Floats(s, 6), (std::vector<float>{0.5f, 0.5f, -1.0f, -1.0f, 0.25f, 0.25f}));
    float* p = nullptr;
    std::uint32_t one = 1;
    GetChainPointers(s, &p, &one, nullptr);
    // With equal channels, averaging and keeping one side would look the same. Making frame 0
    // differ tells them apart: (0.5 + 1.5) / 2 = 1.0.
    p[1] = 1.5f;  // L 0.5, R 1.5
    ASSERT_EQ(ConvertSampleChannels(s, 2, 1), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 12);
    EXPECT_EQ(Floats(s, 3), (std::vector<float>{1.0f, -1.0f, 0.25f}));
    s->Release();
}

TEST(SampleChannels, SilenceOnlyChangesTheLengthAndOddCasesAreRefused) {
    EnginePool pool(4, 64);
    IMediaSample* s = pool.Make(std::vector<float>(8, 3.0f));
    // Marked silent first, so the conversion has only the length to halve, from 32 to 16 bytes,
    // and the mark must survive it.
    ZeroFillMediaSample(s, FALSE);
    ASSERT_EQ(ConvertSampleChannels(s, 2, 1), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 16);
    EXPECT_TRUE(IsZeroFilled(s, FALSE));

    // Equal channel counts and a null sample both count as nothing to do and succeed; channel
    // counts of 0 or 6 are refused, even for a silent sample.
    EXPECT_EQ(ConvertSampleChannels(s, 2, 2), S_OK);
    EXPECT_EQ(ConvertSampleChannels(nullptr, 1, 2), S_OK);
    EXPECT_EQ(ConvertSampleChannels(s, 0, 2), E_INVALIDARG);
    EXPECT_EQ(ConvertSampleChannels(s, 6, 2), E_INVALIDARG);
    // Still 16: neither the no-op nor the refusals touched the length.
    EXPECT_EQ(s->GetActualDataLength(), 16);

    // Widening 16 mono frames would need 128 bytes of a 64-byte buffer.
    IMediaSample* full = pool.Make(std::vector<float>(16, 1.0f));
    EXPECT_EQ(ConvertSampleChannels(full, 1, 2), E_INVALIDARG);
    // The refusal has to come before any write, so both the length and all 16 values are as they
    // were.
    EXPECT_EQ(full->GetActualDataLength(), 64);
    EXPECT_EQ(Floats(full, 16), std::vector<float>(16, 1.0f));
    full->Release();
    s->Release();
}

}  // namespace
