// The WAVE mixdown renderer: what it writes, read back byte by byte and
// sample by sample (header with and without a broadcast record, dither-free
// conversions, resampling with its tail, speaker placement, split files), and
// how it fails: refused configurations, writes that do not reach the disk,
// and a failed run that must keep the file it was to replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/broadcast_wave.h"
#include "audio/data/file_ref.h"
#include "audio/data/region.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/aud_config.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/media/render/wav_file_renderer.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "interfaces/wave_import_converter.h"
#include "platform/com/task_mem.h"
#include "platform/media/filter_graph.h"
#include "tests/audio/media/render_test_support.h"
#include "tests/support/scoped_file_size_limit.h"

namespace {

using render_test::PlainFormat;

class WavRendererTest : public render_test::RenderFixture {
protected:
    std::unique_ptr<CWavFileRenderer> Make() {
        CWavFileRenderer* made = nullptr;
        EXPECT_EQ(CreateWavFileRenderer(&made), S_OK);
        return std::unique_ptr<CWavFileRenderer>(made);
    }
    IWavFileRendererProps* Props(CWavFileRenderer* r) {
        IUnknown* unknown = nullptr;
        EXPECT_EQ(r->GetProperties(&unknown), S_OK);
        IWavFileRendererProps* props = nullptr;
        EXPECT_EQ(unknown->QueryInterface(platform::com::uuidof<IWavFileRendererProps>(),
                                          reinterpret_cast<void**>(&props)),
                  S_OK);
        unknown->Release();
        props->Release();  // the renderer keeps it alive
        return props;
    }
};

// A 16-bit stereo file with a broadcast record, its header checked against the
// layout written out by hand, and its samples against the exact conversion.
TEST_F(WavRendererTest, SixteenBitStereoWithBroadcastRecordMatchesTheLayoutByteForByte) {
    auto r = Make();
    Prepare(r.get(), 2);
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
    const std::u16string path = Out("bext.wav");
    ASSERT_EQ(r->SetFileName(0, path.c_str()), S_OK);
    CBroadcastWave record;
    ASSERT_EQ(record.SetDescription(u"Final mix"), S_OK);
    ASSERT_EQ(record.SetTimeReference(0x01020304u, 0x05u), S_OK);
    CBroadcastWave none;
    EXPECT_EQ(Props(r.get())->GetBroadcastInfo(&none), E_ACCESSDENIED) << "no record yet";
    ASSERT_EQ(Props(r.get())->SetBroadcastInfo(&record), S_OK);
    ASSERT_EQ(r->Pause(), S_OK);
    ASSERT_EQ(r->Run(), S_OK);
    const std::vector<float> frames = {0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -2.0f, 0.25f, 0.0f};
    ASSERT_EQ(Put(r.get(), frames, 2), S_OK);
    ASSERT_EQ(r->Stop(), S_OK);

    const std::vector<unsigned char> b = render_test::FileBytes(path);
    const std::size_t page = GetSystemPageSize();
    ASSERT_GT(b.size(), page + 16);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(render_test::Le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "bext");
    EXPECT_EQ(render_test::Le32(b, 16), 858u);
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 29), "Final mix");
    EXPECT_EQ(render_test::Le32(b, 20 + 338), 0x01020304u) << "time reference, low word";
    EXPECT_EQ(render_test::Le32(b, 20 + 342), 0x05u) << "time reference, high word";
    EXPECT_EQ(std::string(b.begin() + 878, b.begin() + 882), "fmt ");
    EXPECT_EQ(render_test::Le32(b, 882), 18u);
    const unsigned char fmt[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
    EXPECT_EQ(std::vector<unsigned char>(b.begin() + 886, b.begin() + 904),
              std::vector<unsigned char>(std::begin(fmt), std::end(fmt)));
    EXPECT_EQ(std::string(b.begin() + 904, b.begin() + 908), "PAD ");
    EXPECT_EQ(render_test::Le32(b, 908), page - 904 - 16);
    EXPECT_EQ(std::string(b.begin() + page - 8, b.begin() + page - 4), "data");
    EXPECT_EQ(render_test::Le32(b, page - 4), 16u);
    EXPECT_EQ(render_test::Samples(render_test::DataChunk(b), 2),
              (std::vector<std::int32_t>{16384, -16384, 32767, -32768, 32767, -32768, 8192, 0}));

    CBroadcastWave back;
    ASSERT_EQ(Props(r.get())->GetBroadcastInfo(&back), S_OK);
    EXPECT_EQ(std::memcmp(back.Bytes(), record.Bytes(), CBroadcastWave::kBytes), 0);
    EXPECT_EQ(Props(r.get())->GetBroadcastInfo(nullptr), E_INVALIDARG);

    // Without the record, the next renderer's file has no "bext".
    auto next = Make();
    Prepare(next.get(), 2);
    ASSERT_EQ(next->SetFormat(&format, 0, 0), S_OK);
    ASSERT_EQ(Props(next.get())->SetBroadcastInfo(&record), S_OK);
    ASSERT_EQ(Props(next.get())->SetBroadcastInfo(nullptr), S_OK);
    EXPECT_EQ(Props(next.get())->GetBroadcastInfo(&back), E_ACCESSDENIED);
    const std::u16string plain = Out("plain.wav");
    ASSERT_EQ(next->SetFileName(0, plain.c_str()), S_OK);
    ASSERT_EQ(next->Pause(), S_OK);
    ASSERT_EQ(Put(next.get(), frames, 2), S_OK);
    ASSERT_EQ(next->Stop(), S_OK);
    const std::vector<unsigned char> p = render_test::FileBytes(plain);
    ASSERT_GT(p.size(), 20u);
    EXPECT_EQ(std::string(p.begin() + 12, p.begin() + 16), "fmt ");
}

// The conversions from the float mix, per output width; 24 bits take no dither.
TEST_F(WavRendererTest, FloatMixBecomesTheFileWidthExactly) {
    struct Case {
        std::uint16_t tag;
        std::uint16_t bits;
        std::vector<std::int32_t> expected;
    };
    const std::vector<float> frames = {0.5f, -0.25f, 1.5f, -1.0f};
    const Case cases[] = {
        {WAVE_FORMAT_PCM, 24, {4194304, -2097152, 8388607, -8388608}},
        {WAVE_FORMAT_PCM, 16, {16384, -8192, 32767, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        auto r = Make();
        const WAVEFORMATEX format = PlainFormat(c.tag, 2, 44100, c.bits);
        const std::u16string path = Out("width" + std::to_string(c.bits) + ".wav");
        ASSERT_NO_FATAL_FAILURE(Start(r.get(), 2, &format, path));
        ASSERT_EQ(Put(r.get(), frames, 2), S_OK);
        ASSERT_EQ(r->Stop(), S_OK);
        EXPECT_EQ(render_test::Samples(render_test::DataChunk(render_test::FileBytes(path)), c.bits / 8),
                  c.expected);
    }
}

// A long mix converts straight into the wave file's write buffer: the blocks
// cross the buffer's halves (whose ends split frames) in both write modes,
// and every stored byte is the bare conversion of the whole input.
TEST_F(WavRendererTest, LongMixAcrossTheWriteBuffersHalvesEqualsTheBareConversion) {
    struct Case {
        std::uint16_t channels;
        std::uint16_t bits;
    };
    const Case cases[] = {{2, 24}, {1, 16}};
    const std::int32_t keepCache = GetAudConfig().writeCache;
    for (const std::int32_t cache : {0, 1}) {
        GetAudConfig().writeCache = cache;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "cache " << cache << ", " << c.channels << " x " << c.bits);
            // Three and a half halves of the file's write buffer, in blocks of 997 frames.
            const std::uint64_t half = std::uint64_t{GetRecordBufferBytes()} * c.channels / 2;
            const std::int32_t total = static_cast<std::int32_t>(half * 7 / 2 / (c.channels * c.bits / 8));
            std::vector<float> mix(static_cast<std::size_t>(total) * c.channels);
            std::uint32_t seed = 12345;
            for (float& v : mix) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<float>(static_cast<std::int32_t>(seed) / 2147483648.0 * 1.2);
            }
            auto r = Make();
            const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, c.channels, 44100, c.bits);
            const std::u16string path = Out("long" + std::to_string(cache) + "_" + std::to_string(c.bits) + ".wav");
            ASSERT_NO_FATAL_FAILURE(Start(r.get(), c.channels, &format, path));
            for (std::int32_t at = 0; at < total; at += 997) {
                const std::int32_t n = std::min(997, total - at);
                const std::vector<float> block(mix.begin() + static_cast<std::ptrdiff_t>(at) * c.channels,
                                               mix.begin() + static_cast<std::ptrdiff_t>(at + n) * c.channels);
                ASSERT_EQ(Put(r.get(), block, c.channels), S_OK) << at;
            }
            ASSERT_EQ(r->Stop(), S_OK);
            const std::int32_t bytes = c.bits / 8;
            std::vector<unsigned char> expected(static_cast<std::size_t>(total) * c.channels * bytes);
            if (bytes == 3)
                FloatToInt24Block(expected.data(), mix.data(), static_cast<std::int32_t>(mix.size()), 8388608.0,
                                  c.channels, c.channels * 3);
            else
                FloatToInt16Block(expected.data(), mix.data(), static_cast<std::int32_t>(mix.size()), 32768.0,
                                  c.channels, c.channels * 2);
            const std::vector<unsigned char> data = render_test::DataChunk(render_test::FileBytes(path));
            ASSERT_EQ(data.size(), expected.size());
            EXPECT_TRUE(data == expected) << "first difference at byte "
                                          << std::mismatch(data.begin(), data.end(), expected.begin()).first -
                                                 data.begin();
        }
    }
    GetAudConfig().writeCache = keepCache;
}

// The renderer's files are written behind the conversion in halves of at
// least kWaveBehindHalfBytes, whatever the recording buffer: a 24-bit stereo
// mix over three and a half of them, in blocks whose ends split frames at the
// halves' ends, stores the bare conversion byte for byte.
TEST_F(WavRendererTest, MixWrittenBehindAcrossItsLargerHalvesEqualsTheBareConversion) {
    const std::int32_t total = static_cast<std::int32_t>(kWaveBehindHalfBytes * 7 / 2 / 6);
    std::vector<float> mix(static_cast<std::size_t>(total) * 2);
    std::uint32_t seed = 777;
    for (float& v : mix) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<std::int32_t>(seed) / 2147483648.0);
    }
    auto r = Make();
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 24);
    const std::u16string path = Out("behind.wav");
    ASSERT_NO_FATAL_FAILURE(Start(r.get(), 2, &format, path));
    for (std::int32_t at = 0; at < total; at += 4093) {
        const std::int32_t n = std::min(4093, total - at);
        const std::vector<float> block(mix.begin() + static_cast<std::ptrdiff_t>(at) * 2,
                                       mix.begin() + static_cast<std::ptrdiff_t>(at + n) * 2);
        ASSERT_EQ(Put(r.get(), block, 2), S_OK) << at;
    }
    ASSERT_EQ(r->Stop(), S_OK);
    std::vector<unsigned char> expected(static_cast<std::size_t>(total) * 6);
    FloatToInt24Block(expected.data(), mix.data(), static_cast<std::int32_t>(mix.size()), 8388608.0, 2, 6);
    const std::vector<unsigned char> data = render_test::DataChunk(render_test::FileBytes(path));
    ASSERT_EQ(data.size(), expected.size());
    EXPECT_TRUE(data == expected) << "first difference at byte "
                                  << std::mismatch(data.begin(), data.end(), expected.begin()).first - data.begin();
}

// Split output: one mono file per channel, each with a one-channel "fmt " and
// the same broadcast record; GetFormat still reports the mix's channels.
TEST_F(WavRendererTest, SplitOutputWritesOneMonoFilePerChannel) {
    auto r = Make();
    Prepare(r.get(), 5);
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 5, 44100, 24);
    ASSERT_EQ(r->SetFormat(&format, 1, 0), S_OK);
    EXPECT_EQ(r->GetFileCount(), 5u);
    CBroadcastWave record;
    record.SetDescription(u"stems");
    ASSERT_EQ(Props(r.get())->SetBroadcastInfo(&record), S_OK);
    std::vector<std::u16string> paths;
    for (int c = 0; c < 5; ++c) {
        paths.push_back(Out("stem" + std::to_string(c) + ".wav"));
        ASSERT_EQ(r->SetFileName(c, paths.back().c_str()), S_OK);
    }
    EXPECT_EQ(r->SetFileName(5, paths[0].c_str()), E_INVALIDARG);
    ASSERT_EQ(r->Pause(), S_OK);
    std::vector<float> frames;
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 5; ++c)
            frames.push_back(static_cast<float>((c + 1) * 0.1 + f * 0.01));
    ASSERT_EQ(Put(r.get(), frames, 5), S_OK);
    ASSERT_EQ(r->Stop(), S_OK);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        const std::vector<unsigned char> b = render_test::FileBytes(paths[c]);
        ASSERT_GT(b.size(), 904u);
        EXPECT_EQ(platform::media::GetLe16(b.data() + 886 + 2), 1u) << "one channel";
        EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 25), "stems");
        std::vector<std::int32_t> expected;
        for (int f = 0; f < 3; ++f)
            expected.push_back(static_cast<std::int32_t>(
                std::lrint(static_cast<double>(static_cast<float>((c + 1) * 0.1 + f * 0.01)) * 8388608.0)));
        EXPECT_EQ(render_test::Samples(render_test::DataChunk(b), 3), expected);
    }
    WAVEFORMATEX reported{};
    std::uint32_t split = 0;
    ASSERT_EQ(r->GetFormat(&reported, &split), S_OK);
    EXPECT_EQ(reported.nChannels, 5u);
    EXPECT_EQ(split, 1u);
}

// Five channels into one extensible file are placed by speaker: the surround
// layout (front pair, LFE, back pair) against a file of front pair, centre
// and back pair: the LFE has no place, the centre stays silent.
TEST_F(WavRendererTest, FiveChannelsIntoOneFileArePlacedBySpeaker) {
    ASSERT_EQ(surround.SetFormat(7), S_OK);
    ASSERT_EQ(surround.GetChannelCount(), 5u);
    auto r = Make();
    Prepare(r.get(), 5);
    WAVEFORMATEXTENSIBLE format{};
    format.Format = PlainFormat(WAVE_FORMAT_EXTENSIBLE, 5, 44100, 16);
    format.Format.cbSize = 22;
    format.wValidBitsPerSample = 16;
    format.dwChannelMask = 0x1 | 0x2 | 0x4 | 0x10 | 0x20;
    format.SubFormat = MEDIASUBTYPE_PCM;
    ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
    const std::u16string path = Out("five.wav");
    ASSERT_EQ(r->SetFileName(0, path.c_str()), S_OK);
    ASSERT_EQ(r->Pause(), S_OK);
    // Channel c of frame f holds (c + 1) / 8 + f / 64.
    std::vector<float> frames;
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 5; ++c)
            frames.push_back(static_cast<float>((c + 1) / 8.0 + f / 64.0));
    ASSERT_EQ(Put(r.get(), frames, 5), S_OK);
    ASSERT_EQ(r->Stop(), S_OK);
    const std::vector<unsigned char> b = render_test::FileBytes(path);
    ASSERT_GT(b.size(), 904u);
    EXPECT_EQ(render_test::Le32(b, 12 + 4), 40u) << "an extensible fmt chunk";
    const std::vector<std::int32_t> samples = render_test::Samples(render_test::DataChunk(b), 2);
    ASSERT_EQ(samples.size(), 20u);
    auto value = [](int channel, int frame) {
        return static_cast<std::int32_t>(((channel + 1) / 8.0 + frame / 64.0) * 32768.0);
    };
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(samples[f * 5 + 0], value(0, f)) << "front left";
        EXPECT_EQ(samples[f * 5 + 1], value(1, f)) << "front right";
        EXPECT_EQ(samples[f * 5 + 2], 0) << "no centre in the mix";
        EXPECT_EQ(samples[f * 5 + 3], value(3, f)) << "back left";
        EXPECT_EQ(samples[f * 5 + 4], value(4, f)) << "back right";
    }
}

// A file named while its format is wider than the input, then told the input again (the engine
// sets every node's rate before a render): the file takes the input's width and keeps its name.
TEST_F(WavRendererTest, AFileNamedBeforeTheInputNarrowsItsFormatKeepsItsName) {
    for (const bool byRate : {true, false}) {
        SCOPED_TRACE(byRate ? "rate" : "channels");
        auto r = Make();
        Prepare(r.get(), 2);
        WAVEFORMATEXTENSIBLE format{};
        format.Format = PlainFormat(WAVE_FORMAT_EXTENSIBLE, 6, 44100, 16);
        format.Format.cbSize = 22;
        format.wValidBitsPerSample = 16;
        format.dwChannelMask = 0x3F;
        format.SubFormat = MEDIASUBTYPE_PCM;
        ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
        const std::u16string path = Out(byRate ? "named-rate.wav" : "named-channels.wav");
        ASSERT_EQ(r->SetFileName(0, path.c_str()), S_OK);
        ASSERT_EQ(byRate ? r->SetSampleRate(44100) : r->SetInputChannels(0, 2), S_OK);
        ASSERT_EQ(r->Pause(), S_OK);
        ASSERT_EQ(Put(r.get(), {0.5f, -0.25f}, 2), S_OK);
        ASSERT_EQ(r->Stop(), S_OK);
        const std::vector<unsigned char> b = render_test::FileBytes(path);
        ASSERT_FALSE(b.empty()) << "written under the name it was given";
        EXPECT_EQ(render_test::Samples(render_test::DataChunk(b), 2), (std::vector<std::int32_t>{16384, -8192}));
    }
}

// 44,100 Hz into a 48,000 Hz file: every pair's resampler is drained at Stop,
// so the file holds the whole input's length at the new rate.
TEST_F(WavRendererTest, ResamplingDrainsTheTailAtStop) {
    for (const std::uint32_t channels : {2u, 4u}) {
        SCOPED_TRACE(channels);
        auto r = Make();
        Prepare(r.get(), channels);
        const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_IEEE_FLOAT, static_cast<std::uint16_t>(channels), 48000, 32);
        ASSERT_EQ(r->SetFormat(&format, channels > 2 ? 1 : 0, 0), S_OK);
        std::vector<std::u16string> paths;
        for (std::uint32_t i = 0; i < r->GetFileCount(); ++i) {
            paths.push_back(Out("rs" + std::to_string(channels) + "_" + std::to_string(i) + ".wav"));
            ASSERT_EQ(r->SetFileName(i, paths.back().c_str()), S_OK);
        }
        ASSERT_EQ(r->Pause(), S_OK);
        EXPECT_TRUE(r->IsResampling()) << "the format set after the input decides";
        constexpr int kBlocks = 8;
        constexpr int kFrames = 441;
        for (int block = 0; block < kBlocks; ++block) {
            std::vector<float> frames(static_cast<std::size_t>(kFrames) * channels);
            for (int f = 0; f < kFrames; ++f)
                for (std::uint32_t c = 0; c < channels; ++c)
                    frames[f * channels + c] =
                        0.5f * static_cast<float>(std::sin((block * kFrames + f) * 2 * M_PI * 1000.0 / 44100.0));
            ASSERT_EQ(Put(r.get(), frames, channels), S_OK);
        }
        ASSERT_EQ(r->Stop(), S_OK);
        const std::int32_t expected = kBlocks * kFrames * 48000 / 44100;
        for (const std::u16string& path : paths) {
            CRiffWaveFile file;
            ASSERT_EQ(file.Open(path.c_str(), kWaveRead, 0, 0), S_OK);
            EXPECT_NEAR(file.GetLength(), expected, 2) << "the tail reached the file";
            file.Close();
        }
        std::int64_t position = 0;
        ASSERT_EQ(r->GetPosition(&position), S_OK);
        EXPECT_NEAR(static_cast<double>(position), kBlocks * kFrames / 44100.0 * 1e7, 1e7 * 3 / 48000.0);
    }
}

// The node's own cases: configuration while open, the reduction of
// extensible formats, names while writing, empty buffers, bad chains and
// formats without fields.
TEST_F(WavRendererTest, ConfigurationNamesAndBuffersFollowTheNodesState) {
    struct Reduction {
        GUID subformat;
        std::uint16_t bits;
        std::uint16_t tag;
    };
    const Reduction reductions[] = {
        {KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32, WAVE_FORMAT_IEEE_FLOAT},
        {MEDIASUBTYPE_PCM, 24, WAVE_FORMAT_PCM},
        {MEDIASUBTYPE_IEEE_FLOAT, 16, WAVE_FORMAT_IEEE_FLOAT},
        {GUID{}, 16, WAVE_FORMAT_PCM},
        {GUID{}, 24, WAVE_FORMAT_IEEE_FLOAT},
    };
    for (const Reduction& c : reductions) {
        auto r = Make();
        WAVEFORMATEXTENSIBLE ext{};
        ext.Format = PlainFormat(WAVE_FORMAT_EXTENSIBLE, 2, 44100, c.bits);
        ext.Format.cbSize = 22;
        ext.SubFormat = c.subformat;
        ASSERT_EQ(r->SetFormat(&ext, 0, 0), S_OK);
        EXPECT_EQ(r->GetFileFormat()->Format.wFormatTag, c.tag) << c.bits;
        ASSERT_EQ(r->SetFormat(&ext, 0, 1), S_OK);
        EXPECT_EQ(r->GetFileFormat()->Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE) << "kept when asked";
    }

    auto r = Make();
    Prepare(r.get(), 2);
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    EXPECT_EQ(r->SetFormat(nullptr, 0, 0), E_POINTER);
    WAVEFORMATEX empty = format;
    empty.nChannels = 0;
    EXPECT_EQ(r->SetFormat(&empty, 0, 0), E_INVALIDARG) << "a format without channels";
    ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
    const std::u16string path = Out("named.wav");
    EXPECT_EQ(r->SetFileName(0, nullptr), E_INVALIDARG);
    ASSERT_EQ(r->SetFileName(0, path.c_str()), S_OK);
    const std::u16string* stored = nullptr;
    EXPECT_EQ(r->GetFileNameAt(1, &stored), E_INVALIDARG);
    WCHAR* name = nullptr;
    EXPECT_EQ(r->GetFileName(0, &name), CBaseAudioFileRenderer::kWriteError) << "not open";
    ASSERT_EQ(r->Pause(), S_OK);
    EXPECT_EQ(r->SetFormat(&format, 0, 0), E_FAIL) << "while open";
    EXPECT_EQ(r->SetFileName(0, path.c_str()), E_FAIL);
    EXPECT_EQ(r->GetFileName(0, &name), static_cast<HRESULT>(0x8CA00106)) << "still being written";
    EXPECT_EQ(r->GetFileName(0, nullptr), E_INVALIDARG);

    // An empty buffer writes nothing and moves nothing.
    ASSERT_EQ(Put(r.get(), {}, 2), S_FALSE);
    std::int64_t position = -1;
    ASSERT_EQ(r->GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0);
    // A chain of more pairs than the stereo input has is refused.
    IMediaSample* wide = Block(std::vector<float>(12, 0.1f), 6);
    EXPECT_EQ(r->PutInput(0, wide), E_INVALIDARG);
    wide->Release();
    EXPECT_EQ(r->PutInput(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(r->PutInput(0, nullptr), E_POINTER);
    ASSERT_EQ(Put(r.get(), {0.5f, 0.5f}, 2), S_OK);
    ASSERT_EQ(r->GetPosition(&position), S_OK);
    EXPECT_EQ(position, static_cast<std::int64_t>(1e7 / 44100.0));
    ASSERT_EQ(r->Stop(), S_OK);
    ASSERT_EQ(r->GetFileName(0, &name), S_OK);
    EXPECT_EQ(std::u16string(name), path);
    CoTaskMemFree(name);
    EXPECT_EQ(render_test::Samples(render_test::DataChunk(render_test::FileBytes(path)), 2),
              (std::vector<std::int32_t>{16384, 16384}));
}

// A finished mixdown becomes a clip of the active project through the
// default import, in place and in no saved file list; before the node opens
// there is none, and a failure (the file still being written, or no longer
// a wave) deletes the run's files and hands out nothing.
TEST_F(WavRendererTest, CreateAudioEventImportsTheFinishedFileOrDeletesTheRun) {
    SetWaveImportConverter(&ProgramWaveImportConverter());
    CAudDocument* doc = NewDocument(44100, 24);
    SetActiveAudioDocument(doc);
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 24);
    const std::vector<float> frames = {0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.0f};

    auto r = Make();
    const std::u16string path = Out("clip.wav");
    ASSERT_NO_FATAL_FAILURE(Prepare(r.get(), 2));
    ASSERT_EQ(r->SetFormat(&format, 0, 0), S_OK);
    ASSERT_EQ(r->SetFileName(0, path.c_str()), S_OK);
    int marker = 0;
    void* event = &marker;
    EXPECT_EQ(r->CreateAudioEvent(0, &event), S_FALSE) << "not open";
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(r->CreateAudioEvent(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(r->CreateAudioEvent(1, &event), E_INVALIDARG);
    ASSERT_EQ(r->Pause(), S_OK);
    ASSERT_EQ(Put(r.get(), frames, 2), S_OK);
    ASSERT_EQ(r->Stop(), S_OK);
    // A record of the file that a saved project had listed.
    CFileRef* listed = CFileRef::Open(doc, path.c_str(), false);
    ASSERT_NE(listed, nullptr);
    listed->SetSavedIndex(7);
    ASSERT_EQ(r->CreateAudioEvent(0, &event), S_OK);
    ASSERT_NE(event, nullptr);
    {
        std::unique_ptr<CAudEvent, decltype(&CAudEvent::Delete)> clip(static_cast<CAudEvent*>(event),
                                                                      &CAudEvent::Delete);
        EXPECT_EQ(clip->GetLength(), 3);
        EXPECT_EQ(clip->GetChannelCount(), 2);
        ASSERT_EQ(clip->GetBlockCount(), 1);
        EXPECT_EQ(std::u16string(clip->GetBlockSourceFile(0)), path) << "used where it was written";
        EXPECT_EQ(clip->GetBlock(0).GetFile(), listed);
        EXPECT_EQ(listed->GetSavedIndex(), 0);
        std::int32_t samples[6] = {};
        ASSERT_EQ(clip->ReadInt32Samples(0, 3, samples), 1);
        EXPECT_EQ(std::vector<std::int32_t>(std::begin(samples), std::end(samples)),
                  (std::vector<std::int32_t>{4194304 << 8, -2097152 * 256, 1048576 << 8, 8388607 << 8,
                                             -8388608 * 256, 0}));
    }
    listed->Release();
    r.reset();
    EXPECT_TRUE(Exists(path)) << "the clip's file is the mixdown";

    // Asked while the file is still being written.
    auto writing = Make();
    ASSERT_NO_FATAL_FAILURE(Start(writing.get(), 2, &format, Out("busy.wav")));
    ASSERT_EQ(Put(writing.get(), frames, 2), S_OK);
    EXPECT_EQ(writing->CreateAudioEvent(0, &event), CBaseAudioFileRenderer::kWriteError);
    EXPECT_EQ(event, nullptr);
    EXPECT_FALSE(writing->HasFailed()) << "cleaned up";
    writing.reset();

    // The finished file no longer reads as a wave.
    auto broken = Make();
    const std::u16string gone = Out("gone.wav");
    ASSERT_NO_FATAL_FAILURE(Start(broken.get(), 2, &format, gone));
    ASSERT_EQ(Put(broken.get(), frames, 2), S_OK);
    ASSERT_EQ(broken->Stop(), S_OK);
    std::filesystem::resize_file(platform::text::toUtf8(gone), 10);
    EXPECT_EQ(broken->CreateAudioEvent(0, &event), E_FAIL);
    EXPECT_EQ(event, nullptr);
    broken.reset();
    EXPECT_EQ(render_test::Leaves(Out("")), std::vector<std::string>{"clip.wav"}) << "the failed runs left nothing";

    SetWaveImportConverter(nullptr);
    CFileRef::FreeAll();
    SetActiveAudioDocument(nullptr);
    doc->Delete();
}

// A write that does not reach the disk poisons the node: it reports the
// failure, refuses names, and its clean-up leaves no partial file while the
// file it was to replace stays as it was.
TEST_F(WavRendererTest, AFailedWriteLeavesNoPartialFileAndKeepsTheReplacedOne) {
    const std::u16string path = Out("keep.wav");
    file_ref_test::WriteWave(path, file_ref_test::PcmFormat(1, 44100, 16), 100,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    const std::vector<unsigned char> before = render_test::FileBytes(path);
    ASSERT_FALSE(before.empty());

    auto r = Make();
    const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_NO_FATAL_FAILURE(Start(r.get(), 2, &format, path));
    HRESULT hr = S_OK;
    {
        vexil_test::ScopedFileSizeLimit limit(256 * 1024);
        const std::vector<float> frames(2 * 4096, 0.25f);
        // Up to three halves of the file's write buffer, 16 KiB a block: the
        // first half that reaches the file crosses the limit.
        const std::size_t blocks = 3 * kWaveBehindHalfBytes / (4096 * 4);
        for (std::size_t i = 0; i < blocks && SUCCEEDED(hr); ++i)
            hr = Put(r.get(), frames, 2);
    }
    EXPECT_EQ(hr, static_cast<HRESULT>(0x8CA00106));
    EXPECT_TRUE(r->HasFailed());
    EXPECT_NE(r->GetFlags() & CBaseAudioFileRenderer::kWriteFailed, 0u);
    std::int64_t position = 0;
    EXPECT_EQ(r->GetPosition(&position), E_FAIL);
    WCHAR* name = nullptr;
    EXPECT_EQ(r->GetFileName(0, &name), CBaseAudioFileRenderer::kWriteError);
    EXPECT_EQ(r->Stop(), S_OK);
    EXPECT_EQ(r->CloseFile(), S_OK);
    r->Cleanup(false);
    EXPECT_EQ(render_test::FileBytes(path), before) << "the file it was to replace is untouched";
    EXPECT_EQ(render_test::Leaves(Out("")), std::vector<std::string>{"keep.wav"}) << "no partial file";
}

// A run that ends soundly replaces the file; one that is then discarded (a
// cancelled mixdown) puts the replaced file back.
TEST_F(WavRendererTest, ADiscardedRunPutsTheReplacedFileBack) {
    const std::u16string path = Out("mix.wav");
    file_ref_test::WriteWave(path, file_ref_test::PcmFormat(1, 44100, 16), 10,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    const std::vector<unsigned char> before = render_test::FileBytes(path);
    for (const bool discard : {true, false}) {
        SCOPED_TRACE(discard);
        auto r = Make();
        const WAVEFORMATEX format = PlainFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
        ASSERT_NO_FATAL_FAILURE(Start(r.get(), 2, &format, path));
        EXPECT_EQ(render_test::FileBytes(path), before) << "written beside it while it runs";
        ASSERT_EQ(Put(r.get(), {0.5f, 0.5f}, 2), S_OK);
        ASSERT_EQ(r->Stop(), S_OK);
        EXPECT_NE(render_test::FileBytes(path), before) << "the sound run has replaced it";
        if (discard) {
            r->CloseFile();
            r->Cleanup(true);
            EXPECT_EQ(render_test::FileBytes(path), before);
        } else {
            r.reset();
            EXPECT_EQ(render_test::Samples(render_test::DataChunk(render_test::FileBytes(path)), 2),
                      (std::vector<std::int32_t>{16384, 16384}));
        }
        EXPECT_EQ(render_test::Leaves(Out("")), std::vector<std::string>{"mix.wav"});
    }
}

}  // namespace
