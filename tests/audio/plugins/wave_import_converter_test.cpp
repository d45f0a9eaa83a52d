// The import converter: a file that fits is used in place; copies, 16-to-24
// widening, split mono pairs and stereo mixed to mono are written into the
// project's audio folder; what needs resampling is refused and leaves no
// file behind. One import runs through it end to end.
#include "audio/plugins/offline/wave_import_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/file_ref.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_settings.h"
#include "tests/audio/data/aud_fx_fixtures.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

// Little-endian bytes of a RIFF file built by hand.
struct WicBytes {
    // The file's bytes in order. The builder methods return the struct, so records can be chained
    // in the order they appear in the file.
    std::vector<std::uint8_t> b;
    // Copies exactly four characters and no terminator, so id must have at least four.
    WicBytes& Id(const char* id) {
        b.insert(b.end(), id, id + 4);
        return *this;
    }
    // Keeps only the low 16 bits, low byte first. Negative samples can thus be passed as 0x10000 -
    // n: for n = 1 the bytes are FF FF, which reads back as -1.
    WicBytes& U16(std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    // Low half first, so 18 becomes 12 00 00 00.
    WicBytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // An 18-byte PCM format record.
    WicBytes& Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
        // Bytes per frame: two channels of 16 bits give 4.
        const std::uint32_t align = channels * bits / 8u;
        // Format tag, channels, rate, bytes per second, frame size, bits and an extra size of 0
        // add up to 18 bytes. The chunk size written before this record has to match.
        return U16(1).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits).U16(0);
    }
};

std::vector<std::uint8_t> WicLoad(const std::u16string& path) {
    // Binary mode keeps every byte as it is; a file that cannot be opened yields an empty vector.
    std::ifstream in(platform::text::toUtf8(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WicSave(const std::u16string& path, const std::vector<std::uint8_t>& bytes) {
    // Replaces an existing file. The stream closes when the function returns, so the bytes are on
    // hand for whoever opens the path next.
    std::ofstream out(platform::text::toUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class WaveImportConverterTest : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        // Sources are written outside this folder, so AudioFiles() counts just what the converter
        // made.
        std::filesystem::create_directories(platform::text::toUtf8(Path("audio")));
    }
    void TearDown() override {
        // The document goes before the base fixture is torn down. It is null if a test never
        // called Project.
        if (doc_ != nullptr)
            doc_->Delete();
        FileRefFixture::TearDown();
    }
    // Has to run before Ask, which reads the document. It overwrites doc_, so a test that calls it
    // twice deletes the first document itself.
    CAudDocument* Project(std::int32_t bits) {
        doc_ = NewDocument(44100, bits);
        EXPECT_TRUE(doc_->SetAudioFolder(Path("audio").c_str()));
        return doc_;
    }
    IWaveImportConverter::Request Ask(const std::u16string& source, std::int32_t mode,
                                      bool copy = false) {
        IWaveImportConverter::Request request;
        request.document = doc_;
        request.fileSys = &GetProcessFileSys();
        // Only the pointer is stored, so the caller's string has to outlive the request.
        request.source = source.c_str();
        // Rate and depth come from the project, so a source that differs from it needs converting.
        request.sampleRate = doc_->GetSampleRate();
        request.bitDepth = doc_->GetBitDepth();
        request.channelMode = mode;
        request.copy = copy;
        return request;
    }
    // The samples of a 16- or 24-bit file, channels interleaved.
    static std::vector<std::int32_t> Samples(const std::u16string& path, WAVEFORMATEX* format) {
        CRiffWaveFile file;
        EXPECT_EQ(file.Open(path.c_str(), kWaveRead, 0, 0), S_OK);
        *format = *file.GetFormat();
        // GetLength counts frames, so the byte size is that times the frame size.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.GetLength()) *
                                        format->nBlockAlign);
        file.Read(0, 0, bytes.data(), file.GetLength());
        const int width = format->wBitsPerSample / 8;
        std::vector<std::int32_t> samples;
        // Steps one sample at a time, whatever the channel, and ignores a cut-off sample at the
        // end.
        for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
            std::uint32_t v = 0;
            for (int b = 0; b < width; ++b)
                v |= static_cast<std::uint32_t>(bytes[i + b]) << (8 * b);
            // Moves the sample's top bit to bit 31 and shifts back to carry the sign down: the
            // 24-bit value FFFFFF becomes FFFFFF00 and then -1.
            samples.push_back(static_cast<std::int32_t>(v << (32 - 8 * width)) >> (32 - 8 * width));
        }
        return samples;
    }
    // Regular files only, so a subfolder would not count.
    std::size_t AudioFiles() const {
        std::size_t n = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(platform::text::toUtf8(Path("audio"))))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    }

    CWaveImportConverter converter_;
    CAudDocument* doc_ = nullptr;
};

TEST_F(WaveImportConverterTest, AFittingFileIsUsedInPlaceUnlessACopyIsAsked) {
    Project(16);
    const std::u16string source = MonoWave("take.wav", 2000);
    IWaveImportConverter::Result result;
    ASSERT_EQ(converter_.Convert(Ask(source, IWaveImportConverter::kKeepChannels), &result), S_OK);
    // The result names the source itself, and the folder count below stays at zero.
    EXPECT_EQ(result.paths[0], source);
    EXPECT_TRUE(result.paths[1].empty());
    EXPECT_EQ(result.sourceRate, 44100);
    EXPECT_EQ(AudioFiles(), 0u);

    // Same file and same result object: the copy flag alone makes the difference.
    ASSERT_EQ(converter_.Convert(Ask(source, IWaveImportConverter::kKeepChannels, true), &result),
              S_OK);
    ASSERT_NE(result.paths[0], source);
    EXPECT_EQ(AudioFiles(), 1u);
    WAVEFORMATEX format{};
    const std::vector<std::int32_t> copied = Samples(result.paths[0], &format);
    ASSERT_EQ(copied.size(), 2000u);
    // The source is a ramp whose sample n has the value n, so the last value shows that the copy
    // is complete and in place.
    EXPECT_EQ(copied[1999], 1999);
    EXPECT_EQ(format.wBitsPerSample, 16);
}

TEST_F(WaveImportConverterTest, WritesWidenedSplitAndMixedFiles) {
    Project(24);
    // Stereo 16-bit: frame f holds left f % 30000 and right -(f % 30000) - 1.
    const std::u16string stereo = Path("pair.wav");
    file_ref_test::WriteWave(stereo, file_ref_test::PcmFormat(2, 44100, 16), 40000,
                             [](std::int64_t i) {
                                 // i counts interleaved samples, so i / 2 is the frame and i % 2
                                 // the channel. For i = 74001 that is frame 37000, right: 37000 %
                                 // 30000 = 7000, giving -7001.
                                 const auto frame = static_cast<std::int32_t>(i / 2 % 30000);
                                 return i % 2 == 0 ? frame : -frame - 1;
                             });
    struct Case {
        const char* what;
        std::int32_t mode;
        // The number of files one conversion makes, and the channels in each.
        int files;
        int channels;
    };
    const Case cases[] = {
        {"split", IWaveImportConverter::kSplitStereo, 2, 1},
        {"mix", IWaveImportConverter::kMakeMono, 1, 1},
        {"keep", IWaveImportConverter::kKeepChannels, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IWaveImportConverter::Result result;
        ASSERT_EQ(converter_.Convert(Ask(stereo, c.mode), &result), S_OK);
        // The second path is filled for a split and empty otherwise.
        EXPECT_EQ(result.paths[1].empty(), c.files == 1);
        WAVEFORMATEX format{};
        const std::vector<std::int32_t> first = Samples(result.paths[0], &format);
        EXPECT_EQ(format.wBitsPerSample, 24);
        EXPECT_EQ(format.nChannels, c.channels);
        // The frame count does not change, so the sample count is 40000 for a mono file and 80000
        // for the kept stereo one.
        ASSERT_EQ(first.size(), 40000u * c.channels);
        // Frame 37000 (beyond the first block): left 7000, right -7001,
        // both widened by 8 bits.
        const std::size_t at = 37000u * c.channels;
        // The mix has to be taken at the wider depth: at 16 bits the average of 7000 and -7001 is
        // -0.5 and would be rounded, while -128 is exactly that half step in 24 bits.
        if (c.mode == IWaveImportConverter::kMakeMono) {
            EXPECT_EQ(first[at], -128);  // the average of 1,792,000 and -1,792,256
        } else {
            EXPECT_EQ(first[at], 7000 * 256);
        }
        if (c.mode == IWaveImportConverter::kKeepChannels) {
            EXPECT_EQ(first[at + 1], -7001 * 256);
        }
        if (c.files == 2) {
            // The second file of a split holds the right channel, so swapped channels would fail
            // here.
            const std::vector<std::int32_t> second = Samples(result.paths[1], &format);
            ASSERT_EQ(second.size(), 40000u);
            EXPECT_EQ(second[37000], -7001 * 256);
        }
    }
    // Two from the split and one from each of the others. All come from the same source name, so
    // no conversion may overwrite an earlier file.
    EXPECT_EQ(AudioFiles(), 4u);
}

TEST_F(WaveImportConverterTest, RefusesAWidthNoConversionTakesAndLeavesNoFile) {
    Project(16);
    const std::u16string bytes8 = Path("odd.wav");
    // Twelve bits per sample is the width refused; rate and channel count would fit the project.
    file_ref_test::WriteWave(bytes8, file_ref_test::PcmFormat(1, 44100, 12), 100,
                             [](std::int64_t) { return 5; });
    IWaveImportConverter::Result result;
    // Takes away any code left by earlier work, so the one read below belongs to this conversion.
    TakeLastAudioError();
    // Asking for a plain copy does not get round the format check. The same code comes back as the
    // result and is kept as the last error.
    EXPECT_EQ(converter_.Convert(Ask(bytes8, IWaveImportConverter::kKeepChannels, true), &result),
              static_cast<HRESULT>(0x8CA00020));
    EXPECT_EQ(TakeLastAudioError(), static_cast<HRESULT>(0x8CA00020));
    EXPECT_TRUE(result.paths[0].empty());
    IWaveImportConverter::Request noFileSys = Ask(bytes8, IWaveImportConverter::kKeepChannels);
    // Without a file system the request itself is invalid, whatever the source holds.
    noFileSys.fileSys = nullptr;
    EXPECT_EQ(converter_.Convert(noFileSys, &result), E_INVALIDARG);
    EXPECT_EQ(AudioFiles(), 0u);
}

TEST_F(WaveImportConverterTest, AnotherRateIsResampledToTheProjectsFormat) {
    Project(16);
    // A 1 kHz tone at 48 kHz, stereo, split into two mono files.
    const std::u16string source = Path("tone.wav");
    // One second of sound, with the right channel the negative of the left, so that the two split
    // files can be told apart.
    file_ref_test::WriteWave(source, file_ref_test::PcmFormat(2, 48000, 16), 48000,
                             [](std::int64_t i) {
                                 const double t = static_cast<double>(i / 2) / 48000.0;
                                 return static_cast<std::int32_t>(
                                     std::lround((i % 2 ? -8000.0 : 8000.0) *
                                                 std::sin(2.0 * 3.14159265358979 * 1000.0 * t)));
                             });
    IWaveImportConverter::Result result;
    ASSERT_EQ(converter_.Convert(Ask(source, IWaveImportConverter::kSplitStereo), &result), S_OK);
    ASSERT_FALSE(result.paths[1].empty());
    for (int i = 0; i < 2; ++i) {
        // The new files keep the source's name as part of their own.
        EXPECT_NE(platform::text::toUtf8(result.paths[i]).find("tone"), std::string::npos);
        WAVEFORMATEX format{};
        const std::vector<std::int32_t> out = Samples(result.paths[i], &format);
        EXPECT_EQ(format.nSamplesPerSec, 44100u);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.nChannels, 1);
        // One second at 48000 frames becomes one second at 44100, give or take two frames at the
        // ends.
        EXPECT_NEAR(static_cast<double>(out.size()), 44100.0, 2.0);
        // The tone keeps its level and sign per channel away from the edges.
        const double sign = i == 0 ? 1.0 : -1.0;
        // Leaves out about 1000 frames at both ends. The tone's period is 44.1 frames and 997 is
        // no multiple of it, so the probes fall on different points of the wave.
        for (std::size_t f = 1000; f < 43000; f += 997) {
            const double t = static_cast<double>(f) / 44100.0;
            const double expected = sign * 8000.0 * std::sin(2.0 * 3.14159265358979 * 1000.0 * t);
            // 80 is one percent of the tone's peak of 8000.
            EXPECT_NEAR(out[f], expected, 80.0) << f;
        }
    }
    EXPECT_EQ(AudioFiles(), 2u);
}

TEST_F(WaveImportConverterTest, ADeeperSourceIsReducedThroughTheResampler) {
    Project(16);
    const std::u16string source = Path("deep.wav");
    // The values run from -2000000 to 1999999, well inside the 24-bit range, so no clipping
    // disturbs the comparison.
    file_ref_test::WriteWave(source, file_ref_test::PcmFormat(2, 44100, 24), 3000,
                             [](std::int64_t i) {
                                 return static_cast<std::int32_t>((i * 977) % 4000000 - 2000000);
                             });
    // Without dither the float mix rounds to the nearest step; with the
    // shaped dither the steps differ and stay close.
    std::vector<std::int32_t> plain;
    std::vector<std::int32_t> dithered;
    // The dither choice is a setting outside the fixture, so it is saved here and put back after
    // the loop for later tests.
    const std::int32_t before = GetDitherAlgorithm();
    for (const std::int32_t algorithm : {0, kDefaultDitherAlgorithm}) {
        SetDitherAlgorithm(algorithm);
        IWaveImportConverter::Result result;
        ASSERT_EQ(converter_.Convert(Ask(source, IWaveImportConverter::kMakeMono), &result), S_OK);
        WAVEFORMATEX format{};
        (algorithm == 0 ? plain : dithered) = Samples(result.paths[0], &format);
        EXPECT_EQ(format.wBitsPerSample, 16);
    }
    SetDitherAlgorithm(before);
    ASSERT_EQ(plain.size(), 3000u);
    ASSERT_EQ(dithered.size(), 3000u);
    for (std::size_t f = 0; f < plain.size(); ++f) {
        // Rebuilds the source from its formula: left is sample 2f, right 2f + 1. For frame 0 they
        // are -2000000 and -1999023, whose mean over 256 is about -7810.59, so the undithered
        // result has to be -7811.
        const double l = static_cast<double>((2 * f * 977) % 4000000) - 2000000.0;
        const double r = static_cast<double>(((2 * f + 1) * 977) % 4000000) - 2000000.0;
        // Half a step is the most that rounding to nearest can be off; the tiny extra allows for
        // floating-point error.
        ASSERT_NEAR(plain[f], (l + r) / 2.0 / 256.0, 0.5 + 1e-6) << f;
        ASSERT_NEAR(dithered[f], (l + r) / 2.0 / 256.0, 16.0) << f;
    }
    // Shows that the dither setting really reaches the conversion; with the setting ignored both
    // runs would be equal.
    EXPECT_NE(plain, dithered);
}

TEST_F(WaveImportConverterTest, EightBitFilesAreWidenedThroughAConversionStream) {
    const std::u16string source = Path("small.wav");
    // Eight-bit wave samples are unsigned with silence at 128, and this ramp goes through all 256
    // values.
    file_ref_test::WriteWave(source, file_ref_test::PcmFormat(2, 44100, 8), 20000,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i % 256); });
    for (const std::int32_t depth : {16, 24}) {
        SCOPED_TRACE(depth);
        // The second pass needs a project of another depth. The first document is deleted here,
        // since TearDown knows just the last one.
        if (doc_ != nullptr)
            doc_->Delete();
        Project(depth);
        IWaveImportConverter::Result result;
        ASSERT_EQ(converter_.Convert(Ask(source, IWaveImportConverter::kKeepChannels), &result),
                  S_OK);
        WAVEFORMATEX format{};
        const std::vector<std::int32_t> out = Samples(result.paths[0], &format);
        EXPECT_EQ(format.wBitsPerSample, depth);
        ASSERT_EQ(out.size(), 40000u);
        // The 128 offset is taken off and the rest scaled to the full range: byte 0 gives -32768
        // at 16 bits and -8388608 at 24, byte 255 gives 32512 and 8323072.
        const std::int32_t widen = depth == 24 ? 65536 : 256;
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], (static_cast<std::int32_t>(i % 256) - 128) * widen) << i;
    }
}

TEST_F(WaveImportConverterTest, AFrameLimitOfZeroStillMakesTheFiles) {
    Project(24);
    const std::u16string source = MonoWave("short.wav", 400);
    IWaveImportConverter::Request request = Ask(source, IWaveImportConverter::kKeepChannels, true);
    // Zero is a real limit of no frames, not a sign for "no limit". The file still has to be
    // created and to open as a valid wave.
    request.frameLimit = 0;
    IWaveImportConverter::Result result;
    ASSERT_EQ(converter_.Convert(request, &result), S_OK);
    WAVEFORMATEX format{};
    EXPECT_TRUE(Samples(result.paths[0], &format).empty());
    EXPECT_EQ(AudioFiles(), 1u);
}

TEST_F(WaveImportConverterTest, ACancelledConversionDeletesItsFiles) {
    Project(16);
    const std::u16string source = Path("long.wav");
    // The rate differs from the project's, so the audio has to be resampled, and it is long enough
    // for the progress reports to reach the point where the advise cancels.
    file_ref_test::WriteWave(source, file_ref_test::PcmFormat(2, 48000, 16), 100000,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i % 100); });
    aud_fx_test::CancelAt cancel(3);
    SetAudProgressAdvise(&cancel);
    IWaveImportConverter::Result result;
    EXPECT_EQ(converter_.Convert(Ask(source, IWaveImportConverter::kSplitStereo), &result), E_ABORT);
    // cancel is a local, so the pointer to it is withdrawn before the test ends.
    SetAudProgressAdvise(nullptr);
    // The path is cleared along with the file, so a caller cannot pick up a name that no longer
    // exists.
    EXPECT_TRUE(result.paths[0].empty());
    EXPECT_EQ(AudioFiles(), 0u);
}

TEST_F(WaveImportConverterTest, AnImportIntoADeeperProjectUsesTheWidenedFile) {
    Project(24);
    // The import takes no converter argument and finds it through this registration.
    SetWaveImportConverter(&converter_);
    const std::u16string source = MonoWave("take.wav", 500);
    // An event is made by Create and given back through Delete, so the pointer carries that
    // function in place of the default delete.
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    ASSERT_EQ(ImportAudioFile(clip.get(), doc_, source.c_str(), nullptr, 0, false, false, nullptr,
                              false),
              1);
    // converter_ dies with the fixture, so the registration must not outlast the test.
    SetWaveImportConverter(nullptr);
    ASSERT_EQ(clip->GetBlockCount(), 1);
    const CFileRef* file = clip->GetBlock(0).GetFile();
    ASSERT_NE(file, nullptr);
    // A 16-bit source does not fit a 24-bit project, so the block has to point at the widened file
    // in the project's folder and not at the source.
    EXPECT_NE(file->GetPath(), source);
    EXPECT_FALSE(file->IsExternal());
    EXPECT_EQ(clip->GetLength(), 500);
    std::int32_t samples[3] = {};
    // The end is exclusive: frames 497, 498 and 499 fill the three slots.
    ASSERT_TRUE(clip->ReadInt32Samples(497, 500, samples));
    EXPECT_EQ(samples[2], 499 << 16);  // 24-bit 499 << 8, read with the sample in the upper bits
}

TEST_F(WaveImportConverterTest, AWaveInsideAnotherFileIsCopiedFromItsOffset) {
    Project(16);
    // 100 bytes of something else, then a fitting 16-bit mono wave.
    const std::u16string inner = MonoWave("inner.wav", 3000);
    // Filler before the wave, so a reader that starts at byte 0 finds no RIFF header.
    std::vector<std::uint8_t> bytes(100, 0xA5);
    const std::vector<std::uint8_t> wave = WicLoad(inner);
    bytes.insert(bytes.end(), wave.begin(), wave.end());
    const std::u16string outer = Path("bundle.dat");
    WicSave(outer, bytes);

    IWaveImportConverter::Request request = Ask(outer, IWaveImportConverter::kKeepChannels);
    // In this request option is the byte offset at which the wave starts, equal to the filler's
    // length.
    request.option = 100;
    IWaveImportConverter::Result result;
    ASSERT_EQ(converter_.Convert(request, &result), S_OK);
    ASSERT_FALSE(result.paths[0].empty());
    // No copy was asked for and the format fits, yet a wave inside another file cannot be used in
    // place, so a file of its own is written.
    EXPECT_NE(result.paths[0], outer);
    WAVEFORMATEX format{};
    const std::vector<std::int32_t> copied = Samples(result.paths[0], &format);
    ASSERT_EQ(copied.size(), 3000u);
    for (std::size_t i = 0; i < copied.size(); i += 250)
        EXPECT_EQ(copied[i], static_cast<std::int32_t>(i));
    EXPECT_EQ(copied[2999], 2999);
    EXPECT_EQ(AudioFiles(), 1u);

    // At the wrong offset there is no wave, and nothing is left behind.
    request.option = 60;
    EXPECT_TRUE(FAILED(converter_.Convert(request, &result)));
    // The same result object held the good path a moment ago; a failure has to clear it.
    EXPECT_TRUE(result.paths[0].empty());
    // This is the file from the first conversion; the failed one added none.
    EXPECT_EQ(AudioFiles(), 1u);
}

TEST_F(WaveImportConverterTest, TheAppendedWaveIsCopiedWithItsOwnFormat) {
    Project(24);
    // A 16-bit stereo wave followed by an appended 8-bit mono wave of five
    // frames inside the same RIFF form.
    WicBytes file;
    // The RIFF size is not known yet; the 0 holds its place at offset 4 and is filled in once all
    // bytes are there.
    file.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(18).Pcm(2, 44100, 16);
    file.Id("data").U32(4 * 3000);
    // Left is f and right is -f - 1, kept to 16 bits by U16: frame 2500 holds 2500 and -2501.
    for (std::uint32_t f = 0; f < 3000; ++f)
        file.U16(f).U16(0x10000 - f - 1);
    // The size is 4 for the WAVE id, 26 for the format chunk (8 of header, 18 of record), 8 for
    // the data header and 6 for five samples and a pad byte, 44 in all.
    file.Id("LIST").U32(4 + 26 + 8 + 6).Id("WAVE").Id("fmt ").U32(18).Pcm(1, 22050, 8);
    file.Id("data").U32(5);
    for (std::uint8_t v : {0x10, 0x80, 0xF0, 0x7F, 0x01})
        file.b.push_back(v);
    // RIFF chunks start on even offsets, so five data bytes need a pad byte, which the data size
    // of 5 leaves out.
    file.b.push_back(0);
    // The id and the size field itself are not counted, hence the 8.
    const auto riffSize = static_cast<std::uint32_t>(file.b.size() - 8);
    std::memcpy(file.b.data() + 4, &riffSize, 4);
    const std::u16string source = Path("takes.wav");
    WicSave(source, file.b);

    // A split is asked for, but the source keeps its two channels.
    IWaveImportConverter::Request request = Ask(source, IWaveImportConverter::kSplitStereo);
    // With this set, the second path carries the appended wave and not the right channel of a
    // split.
    request.secondPart = true;
    IWaveImportConverter::Result result;
    ASSERT_EQ(converter_.Convert(request, &result), S_OK);
    ASSERT_FALSE(result.paths[0].empty());
    ASSERT_FALSE(result.paths[1].empty());
    WAVEFORMATEX format{};
    const std::vector<std::int32_t> main = Samples(result.paths[0], &format);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.wBitsPerSample, 24);
    ASSERT_EQ(main.size(), 6000u);
    // Frame 2500 of the main wave, widened from 16 to 24 bits by a factor of 256.
    EXPECT_EQ(main[2 * 2500], 2500 * 256);
    EXPECT_EQ(main[2 * 2500 + 1], -2501 * 256);

    CRiffWaveFile part;
    ASSERT_EQ(part.Open(result.paths[1].c_str(), kWaveRead, 0, 0), S_OK);
    // The appended wave is neither resampled nor widened to the project: rate, depth and channel
    // count stay its own.
    EXPECT_EQ(part.GetFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(part.GetFormat()->wBitsPerSample, 8);
    EXPECT_EQ(part.GetFormat()->nChannels, 1);
    // Five frames, so the pad byte was not taken for a sample.
    ASSERT_EQ(part.GetLength(), 5);
    std::uint8_t got[5] = {};
    ASSERT_EQ(part.Read(0, 0, got, 5), 5);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 5),
              (std::vector<std::uint8_t>{0x10, 0x80, 0xF0, 0x7F, 0x01}));
    EXPECT_EQ(AudioFiles(), 2u);

    // The frame limit holds for both; a file without an appended wave
    // gives one copy.
    request.frameLimit = 3;
    ASSERT_EQ(converter_.Convert(request, &result), S_OK);
    EXPECT_EQ(Samples(result.paths[0], &format).size(), 6u);
    CRiffWaveFile limited;
    ASSERT_EQ(limited.Open(result.paths[1].c_str(), kWaveRead, 0, 0), S_OK);
    EXPECT_EQ(limited.GetLength(), 3);
    const std::u16string plain = MonoWave("plain.wav", 50);
    IWaveImportConverter::Request single = Ask(plain, IWaveImportConverter::kKeepChannels);
    // Nothing is appended to this source, so one file is written and the second path from the call
    // before has to be cleared.
    single.secondPart = true;
    ASSERT_EQ(converter_.Convert(single, &result), S_OK);
    EXPECT_NE(result.paths[0], plain);
    EXPECT_TRUE(result.paths[1].empty());
    // Two from the first conversion, two from the limited one and one from the plain wave.
    EXPECT_EQ(AudioFiles(), 5u);
}

TEST_F(WaveImportConverterTest, TheLoopRecordsComeBackWithTheAudio) {
    Project(16);
    const std::u16string source = Path("loop.wav");
    {
        const WAVEFORMATEX format = file_ref_test::PcmFormat(1, 44100, 16);
        CRiffWaveFile file;
        ASSERT_EQ(file.Open(source.c_str(), kWaveCreate, 2, 0), S_OK);
        ASSERT_EQ(file.SetFormat(&format), S_OK);
        const std::int16_t samples[4] = {1, 2, 3, 4};
        ASSERT_EQ(file.Write(samples, 4), 4);
        const std::vector<std::int32_t> slices = {2};
        ASSERT_EQ(file.SetLoopInfo(false, true, true, 4, 3, &slices), S_OK);
        // Closed before the file is opened again for reading, so that all of its records are on
        // disk.
        ASSERT_EQ(file.Close(), S_OK);
    }
    CRiffWaveFile reader;
    ASSERT_EQ(reader.Open(source.c_str(), kWaveRead, 0, 0), S_OK);
    ASSERT_TRUE(reader.HasLoopInfo());
    // The expected bytes are read from the source itself, so the test does not depend on how the
    // records are laid out inside.
    std::vector<std::uint8_t> acid(static_cast<std::size_t>(reader.GetAcidSize()));
    std::vector<std::uint8_t> strc(static_cast<std::size_t>(reader.GetStrcSize()));
    // Without this check, two empty vectors would compare equal below and the test would prove
    // nothing.
    ASSERT_FALSE(acid.empty());
    ASSERT_FALSE(strc.empty());
    reader.GetAcid(acid.data(), reader.GetAcidSize());
    reader.GetStrc(strc.data(), reader.GetStrcSize());
    // In place and copied alike.
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        IWaveImportConverter::Result result;
        ASSERT_EQ(converter_.Convert(Ask(source, IWaveImportConverter::kKeepChannels, copy),
                                     &result),
                  S_OK);
        // Used in place exactly when no copy is asked for.
        EXPECT_EQ(result.paths[0] == source, !copy);
        // The records travel in the result and not only in the written file, so an importer gets
        // them even when nothing was copied.
        EXPECT_EQ(result.acid, acid);
        EXPECT_EQ(result.strc, strc);
    }
}

}  // namespace
