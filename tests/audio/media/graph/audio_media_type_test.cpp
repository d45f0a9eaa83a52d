// The audio media types the program's filters offer and accept: what the
// builder fills in for each tag and width, and which types the check takes.
#include <gtest/gtest.h>

#include "audio/media/graph/system_graph.h"
#include "platform/media/wave_format.h"
#include "tests/support/fake_seq_services.h"

namespace {

// Builds audio media types with BuildAudioMediaType and feeds them back to CheckAudioMediaType, so
// the two functions are held to agree on tag, width and channel count. The first test goes through
// the accepted combinations and the fallbacks for a missing width; the second takes types that
// build without error and expects the check to refuse them. No filter or graph is run, and the
// types are plain local objects.
TEST(AudioMediaTypeTest, BuildFillsTheFormatForEachTag) {
    struct Case {
        std::uint16_t tag;
        std::uint16_t bits;
        // The container width expected in wBitsPerSample, which can differ from the requested
        // bits: float asked for at 24 comes out as 32.
        std::uint16_t width;
        // Bytes per frame for the six channels built below, so 24-bit PCM gives 6 * 3 = 18 and
        // 32-bit float 6 * 4 = 24.
        std::uint16_t blockAlign;
        // 18 is a bare WAVEFORMATEX; 40 is the extensible form, those 18 bytes plus the 22 that
        // cbSize reports.
        ULONG formatBytes;
        GUID subtype;
    };
    const Case cases[] = {
        {WAVE_FORMAT_IEEE_FLOAT, 24, 32, 24, 18, MEDIASUBTYPE_IEEE_FLOAT},
        {WAVE_FORMAT_PCM, 24, 24, 18, 18, MEDIASUBTYPE_PCM},
        {WAVE_FORMAT_PCM, 16, 16, 12, 18, MEDIASUBTYPE_PCM},
        {WAVE_FORMAT_EXTENSIBLE, 24, 24, 18, 40, MEDIASUBTYPE_PCM},
        {WAVE_FORMAT_EXTENSIBLE, 32, 32, 24, 40, MEDIASUBTYPE_IEEE_FLOAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << "/" << c.bits);
        CMediaType type;
        ASSERT_EQ(BuildAudioMediaType(&type, nullptr, c.tag, 6, 48000, c.bits), S_OK);
        EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(type.subtype, c.subtype);
        EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
        EXPECT_EQ(type.cbFormat, c.formatBytes);
        EXPECT_EQ(type.lSampleSize, c.blockAlign);
        const WAVEFORMATEX* f = type.WaveFormat();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->wBitsPerSample, c.width);
        EXPECT_EQ(f->nBlockAlign, c.blockAlign);
        EXPECT_EQ(f->nAvgBytesPerSec, 48000u * c.blockAlign);
        EXPECT_EQ(f->cbSize, c.tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0);
        EXPECT_EQ(CheckAudioMediaType(&type, c.tag, 6), S_OK) << "what is built is accepted";
        EXPECT_EQ(CheckAudioMediaType(&type, c.tag, 0), S_OK) << "any channel count";
        // The type has six channels, so asking for two must fail, while the zero above matches
        // whatever count is there.
        EXPECT_EQ(CheckAudioMediaType(&type, c.tag, 2), VFW_E_INVALIDMEDIATYPE);
    }
    // Without a width, the project's; without a project, 16 bits.
    vexil_test::Journal journal;
    auto* document = new vexil_test::FakeAudioDocument(&journal, nullptr, 44100, 24);
    CMediaType fromProject;
    EXPECT_EQ(BuildAudioMediaType(&fromProject, document, WAVE_FORMAT_PCM, 2, 44100, 0), S_OK);
    // The document goes before the format is read, so the width must already be stored in the
    // type.
    document->Delete();
    ASSERT_NE(fromProject.WaveFormat(), nullptr);
    EXPECT_EQ(fromProject.WaveFormat()->wBitsPerSample, 24);
    CMediaType plain;
    ASSERT_EQ(BuildAudioMediaType(&plain, nullptr, WAVE_FORMAT_PCM, 0, 44100, 0), S_OK);
    EXPECT_EQ(plain.WaveFormat()->wBitsPerSample, 16);
    // Zero channels times two bytes leaves a block size of 0, yet the build still succeeds.
    EXPECT_EQ(plain.WaveFormat()->nBlockAlign, 0) << "a partial type";
}

TEST(AudioMediaTypeTest, CheckRefusesOtherWidthsAndKinds) {
    for (const std::uint16_t bits : {8, 20, 32}) {
        CMediaType type;
        // Building succeeds at these widths, so the refusal comes from the check alone.
        ASSERT_EQ(BuildAudioMediaType(&type, nullptr, WAVE_FORMAT_PCM, 2, 44100, bits), S_OK);
        EXPECT_EQ(CheckAudioMediaType(&type, WAVE_FORMAT_PCM, 0), VFW_E_INVALIDMEDIATYPE) << bits;
    }
    CMediaType type;
    // 24-bit PCM passes the check in the test above, so each refusal below comes from the one
    // thing changed.
    ASSERT_EQ(BuildAudioMediaType(&type, nullptr, WAVE_FORMAT_PCM, 2, 44100, 24), S_OK);
    EXPECT_EQ(CheckAudioMediaType(&type, WAVE_FORMAT_IEEE_FLOAT, 0), VFW_E_INVALIDMEDIATYPE) << "another tag";
    CMediaType compressed = type;
    compressed.bTemporalCompression = TRUE;
    EXPECT_EQ(CheckAudioMediaType(&compressed, WAVE_FORMAT_PCM, 0), VFW_E_INVALIDMEDIATYPE);
    CMediaType video = type;
    video.majortype = GUID{};
    EXPECT_EQ(CheckAudioMediaType(&video, WAVE_FORMAT_PCM, 0), VFW_E_INVALIDMEDIATYPE);
    CMediaType empty;
    EXPECT_EQ(CheckAudioMediaType(&empty, WAVE_FORMAT_PCM, 0), VFW_E_INVALIDMEDIATYPE) << "no format block";
}

}  // namespace
