// The offline graph's own filters in a system filter graph: the source pin's
// reads and folds, the renderer's split at the end of the range and its tail
// over the unprocessed audio, the pump's end, cancel and failure, and the
// output files, read back from the audio folder.
#include "audio/plugins/offline/offline_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/data/aud_fx.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/media/graph/media_graph.h"
#include "audio/media/graph/system_graph.h"
#include "tests/audio/data/aud_fx_fixtures.h"
#include "tests/audio/plugins/offline_test_filters.h"

namespace {

using offline_test::CScriptedFx;
using offline_test::FxScript;
using platform::com::ComPtr;
using platform::com::uuidof;

// The samples of a 16-bit file, channels interleaved.
std::vector<std::int16_t> OgSamples16(CFileRef* ref) {
    // The samples are copied out raw with no conversion, so the file must hold 16-bit samples; the
    // 24-bit case further down decodes its bytes itself. GetLength and Read count frames, while
    // the vector counts samples, hence the factor of nChannels.
    CRiffWaveFile file;
    EXPECT_EQ(file.Open(ref->GetPath().c_str(), kWaveRead, 0, 0), S_OK);
    std::vector<std::int16_t> out(static_cast<std::size_t>(file.GetLength()) *
                                  file.GetFormat()->nChannels);
    // An empty file leaves the vector without storage, so nothing is read into it.
    if (!out.empty())
        file.Read(0, 0, out.data(), file.GetLength());
    return out;
}

// Fixture that builds a small graph, pumps a range of a clip through it and reads back what was
// written. A case calls Build, then Run (or emits from the effect by hand), then Output. The three
// raw filter pointers each own the reference that came from new, beside whatever the graph holds,
// so counters such as fx_->receives can still be read after the graph has stopped.
class OfflineGraphTest : public aud_fx_test::FxFixture {
protected:
    // Streaming stops before the pins are taken apart, and the filters are released after the
    // graph has gone. The raw pointers are tested because Build may have returned early, and fx_
    // stays null without a script. The base teardown comes last because dst_ was constructed with
    // its doc_.
    void TearDown() override {
        if (graph_) {
            control_->Stop();
            TearDownGraph(graph_.Get());
        }
        // Both are interfaces of the graph object itself, so they are dropped ahead of the graph
        // pointer.
        control_.Reset();
        events_.Reset();
        graph_.Reset();
        if (dst_)
            dst_->Release();
        if (fx_)
            fx_->Release();
        if (src_)
            src_->Release();
        FxFixture::TearDown();
    }

    // source (pin channels) -> scripted effect -> renderer, or source ->
    // renderer without a script; files prepared at `bits`.
    void Build(int pinChannels, const FxScript* script, int bits = 16, bool pcm16 = false) {
        ASSERT_EQ(CreateSystemFilterGraph(graph_.GetAddressOf()), S_OK);
        ASSERT_EQ(graph_.As(&control_), S_OK);
        ASSERT_EQ(graph_.As(&events_), S_OK);
        CMediaType inType;
        WAVEFORMATEX format{};
        BuildFloatMediaType(44100, pinChannels, &inType, &format);
        // Replaces the float format on the source pin alone. The sample size of the files is
        // chosen separately by `bits`, so a 16-bit pin and a float pin can both feed 16-bit files.
        if (pcm16) {
            format = file_ref_test::PcmFormat(static_cast<std::uint16_t>(pinChannels), 44100, 16);
            InitAudioMediaType(&inType, format);
        }
        HRESULT status = S_OK;
        src_ = new CPlugInSrc(&status, format, kOfflineBufferBytes);
        ASSERT_EQ(status, S_OK);
        // advise_ counts the frames the pin delivers; Run hands that same counter to the pump
        // together with the length of the range.
        src_->Stream()->SetAdviseSink(&advise_);
        dst_ = new CPlugInDst(doc_, &status);
        ASSERT_EQ(status, S_OK);
        dst_->SetOutputBits(bits);
        ASSERT_EQ(graph_->AddFilter(dst_, u"PlugIn render"), S_OK);
        ASSERT_EQ(graph_->AddFilter(src_, u"PlugIn source"), S_OK);
        if (script) {
            fx_ = new CScriptedFx(*script);
            ASSERT_EQ(graph_->AddFilter(fx_, u"PlugIn xform"), S_OK);
            ASSERT_EQ(graph_->ConnectDirect(src_->Stream(), &fx_->In(), &inType), S_OK);
            CMediaType outType;
            // The effect may change the channel count, so the renderer's type is built from what
            // the script puts out and not from the pin's own count.
            BuildFloatMediaType(44100, fx_->OutChannels(pinChannels), &outType, nullptr);
            ASSERT_EQ(graph_->ConnectDirect(&fx_->Out(), dst_->InputPin(), &outType), S_OK);
        } else {
            ASSERT_EQ(graph_->ConnectDirect(src_->Stream(), dst_->InputPin(), &inType), S_OK);
        }
        // Both output files exist from here on, whichever of them receives frames: mono output
        // goes to file 0 and stereo to file 1.
        ASSERT_EQ(dst_->PrepareOutputFiles(-1), S_OK);
    }
    // The range is half open, [start, end), in frames of the source. The source pin needs it to
    // know what to read, the renderer to know where processed audio ends and the tail begins, so
    // both must get the same values. A run that reaches its end returns S_FALSE, an empty one
    // included; S_OK would not mean completion here.
    HRESULT Run(CAudDataSource* source, std::int32_t start, std::int32_t end,
                CAudProgress* progress = nullptr) {
        src_->Stream()->SetSourceRange(source, start, end);
        dst_->SetSourceRange(source, start, end);
        return RunOfflineGraph(src_, progress, control_.Get(), events_.Get(), &advise_.delivered,
                               end - start);
    }
    // The frames of the output file that received them, after finishing.
    std::vector<std::int16_t> Output(int index) {
        // The files are finished before being reopened by path, so the length read back covers
        // everything written.
        EXPECT_EQ(dst_->FinishOutputFiles(), S_OK);
        return OgSamples16(dst_->GetOutputFile(index));
    }

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IMediaEvent> events_;
    CPlugInSrc* src_ = nullptr;
    CPlugInDst* dst_ = nullptr;
    CScriptedFx* fx_ = nullptr;
    CSourceAdvise advise_;
};

TEST_F(OfflineGraphTest, AnEmptyRangeDeliversNothingEndsTheStreamAndLeavesNoFile) {
    FxScript script;
    Build(1, &script);
    CAudEvent* clip = Clip(MonoWave("m.wav", 1000));
    CAudioEventSource source(clip);
    EXPECT_EQ(Run(&source, 100, 100), S_FALSE);
    EXPECT_EQ(fx_->receives, 0);
    // The end of the stream is still sent once although no buffer went before it; without it the
    // run could not complete.
    EXPECT_EQ(fx_->endOfStreams, 1);
    EXPECT_EQ(advise_.delivered, 0);
    EXPECT_EQ(dst_->FinishOutputFiles(), S_OK);
    EXPECT_EQ(NewFiles().size(), 2u);
    // Neither file got a frame: each goes with the renderer's reference.
    dst_->ReleaseOutputFiles();
    EXPECT_TRUE(NewFiles().empty());
}

TEST_F(OfflineGraphTest, TheRangeIsDeliveredInFullBuffersAsDiscontinuityFirst) {
    FxScript script;
    script.gain = 0.5f;
    Build(1, &script);
    CAudEvent* clip = Clip(MonoWave("m.wav", 32000));
    CAudioEventSource source(clip);
    EXPECT_EQ(Run(&source, 1000, 31000), S_FALSE);
    // A mono float buffer holds 16384 frames, so 31000 - 1000 = 30000 frames split into 16384 +
    // 13616. The last buffer is short and not padded.
    EXPECT_EQ(fx_->framesSeen, (std::vector<int>{16384, 13616}));
    EXPECT_EQ(fx_->discontinuities, 1);
    EXPECT_EQ(advise_.delivered, 30000);
    EXPECT_EQ(dst_->GetFramesWritten(0), 30000);
    EXPECT_EQ(dst_->GetFramesWritten(1), 0);
    const std::vector<std::int16_t> out = Output(0);
    ASSERT_EQ(out.size(), 30000u);
    // Each sample of the clip equals its frame number, so output frame i comes from 1000 + i. At i
    // = 997 that is 1997 / 2 = 998.5, which must become 998.
    for (std::size_t i = 0; i < out.size(); i += 997)
        // Halves round to even.
        EXPECT_EQ(out[i], static_cast<std::int16_t>(std::nearbyint((1000.0 + i) / 2))) << i;
}

// The effect is driven by hand through Emit, so the renderer alone gets a range and the graph is
// run and stopped directly. Output frame i lies at clip frame 100 + i. Inside the range the
// effect's output replaces the clip; from frame 400 on, the clip's own samples are added beneath
// it until they run out at 500.
TEST_F(OfflineGraphTest, TheTailLiesOverTheDryAudioAfterTheRangeAndBeyondItIsWrittenUnchanged) {
    FxScript script;
    Build(1, &script);
    CAudEvent* clip = Clip(MonoWave("m.wav", 500));
    CAudioEventSource source(clip);
    dst_->SetSourceRange(&source, 100, 400);
    ASSERT_EQ(control_->Run(), S_OK);
    // 350 frames from 100: 300 inside the range, 50 after it.
    ASSERT_EQ(fx_->Emit(350, [](int) { return 0.5f; }), S_OK);
    // 200 more from 450: 50 over the last dry frames, 150 past the clip's end.
    ASSERT_EQ(fx_->Emit(200, [](int) { return 0.25f; }), S_OK);
    ASSERT_EQ(control_->Stop(), S_OK);
    const std::vector<std::int16_t> out = Output(0);
    ASSERT_EQ(out.size(), 550u);
    // Full scale is 32768, so 0.5 is written as 16384 and 0.25 as 8192. At i = 300 the clip adds
    // its frame 400, giving 16784; at i = 350 the second emission gives 8192 + 450 = 8642.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(out[i], 16384) << i;
    for (int i = 300; i < 350; ++i)
        ASSERT_EQ(out[i], 16384 + 100 + i) << i;
    for (int i = 350; i < 400; ++i)
        ASSERT_EQ(out[i], 8192 + 100 + i) << i;
    for (int i = 400; i < 550; ++i)
        ASSERT_EQ(out[i], 8192) << i;
}

TEST_F(OfflineGraphTest, AStereoSourceOnAMonoPinIsReadHalfABufferAtATimeAndFolded) {
    FxScript script;
    Build(1, &script);
    // Left f, right 3f: the fold is 2f.
    CAudEvent* clip = Clip(Wave("s.wav", 2, 16, 12000, [](std::int64_t i) {
        // i counts interleaved samples: i / 2 is the frame and i % 2 the channel. Frame 101 holds
        // 101 and 303, which average to 202. The right channel fits 16 bits up to frame 10922, so
        // the range must end before that.
        return static_cast<std::int32_t>((i / 2) * (i % 2 ? 3 : 1));
    }));
    CAudioEventSource source(clip);
    EXPECT_EQ(Run(&source, 0, 10000), S_FALSE);
    // Never more than half of what fits: 8192 frames, then half the rest twice.
    EXPECT_EQ(fx_->framesSeen, (std::vector<int>{4096, 2952, 2952}));
    const std::vector<std::int16_t> out = Output(0);
    ASSERT_EQ(out.size(), 10000u);
    for (std::size_t f = 0; f < out.size(); f += 101)
        EXPECT_EQ(out[f], static_cast<std::int16_t>(2 * f)) << f;
}

TEST_F(OfflineGraphTest, AMonoSourceOnAStereoPinIsDuplicated) {
    FxScript script;
    Build(2, &script);
    CAudEvent* clip = Clip(MonoWave("m.wav", 3000));
    CAudioEventSource source(clip);
    EXPECT_EQ(Run(&source, 0, 3000), S_FALSE);
    const std::vector<std::int16_t> out = Output(1);
    // The size counts samples: 3000 frames of two channels.
    ASSERT_EQ(out.size(), 6000u);
    for (std::size_t f = 0; f < 3000; f += 37) {
        EXPECT_EQ(out[2 * f], static_cast<std::int16_t>(f));
        EXPECT_EQ(out[2 * f + 1], static_cast<std::int16_t>(f));
    }
}

TEST_F(OfflineGraphTest, ASixteenBitPinCarriesTheClipsOwnSamples) {
    // With no effect and no float stage, the samples must arrive bit for bit.
    Build(1, nullptr, 16, true);
    CAudEvent* clip = Clip(Wave("m.wav", 1, 16, 2000, [](std::int64_t i) {
        return static_cast<std::int32_t>(i * 13 - 9000);
    }));
    CAudioEventSource source(clip);
    EXPECT_EQ(Run(&source, 0, 2000), S_FALSE);
    const std::vector<std::int16_t> out = Output(0);
    ASSERT_EQ(out.size(), 2000u);
    // i is unsigned, so i * 13 - 9000 wraps for small i; the cast to 16 bits brings back the
    // negative value, -9000 at i = 0.
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], static_cast<std::int16_t>(i * 13 - 9000)) << i;
}

TEST_F(OfflineGraphTest, ACancelStopsAfterTheBufferInFlightWithASuccessCode) {
    FxScript script;
    Build(1, &script);
    CAudEvent* clip = Clip(MonoWave("m.wav", 60000));
    CAudioEventSource source(clip);
    aud_fx_test::CancelAt cancel(2);  // the report after the first buffer
    SetAudProgressAdvise(&cancel);
    CAudProgress progress(kAudFxProgressTitle, 1);
    const HRESULT hr = Run(&source, 0, 60000, &progress);
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    // S_FALSE is kept for a run that reached its end, so a caller can tell a cancelled run by its
    // code as well as by the progress object.
    EXPECT_NE(hr, S_FALSE);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_EQ(fx_->receives, 1);
    // A cancel stops the graph without sending the end of the stream, so the effect never takes
    // the cut for a natural end.
    EXPECT_EQ(fx_->endOfStreams, 0);
    // Starts as running so that the stopped state below can only come from GetState.
    OAFilterState state = State_Running;
    ASSERT_EQ(control_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(OfflineGraphTest, AFailureInsideTheEffectEndsTheRunWithItsCode) {
    FxScript script;
    // The index counts from zero: the first buffer passes and the second fails, which is why two
    // receives are seen although 60000 frames would need four buffers.
    script.failAtReceive = 1;
    Build(1, &script);
    CAudEvent* clip = Clip(MonoWave("m.wav", 60000));
    CAudioEventSource source(clip);
    EXPECT_EQ(Run(&source, 0, 60000), E_FAIL);
    // The code is also left as the last audio error, where callers that lose the return value can
    // find it.
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);
    EXPECT_EQ(fx_->receives, 2);
}

TEST_F(OfflineGraphTest, TwentyFourBitOutputKeepsTheFloatsPrecision) {
    FxScript script;
    Build(1, &script, 24);
    CAudEvent* clip = Clip(Wave("m.wav", 1, 24, 100, [](std::int64_t i) {
        // Values run from -2000000 to 1960000, inside the 24 bits a float holds exactly, so the
        // comparison can ask for equality.
        return static_cast<std::int32_t>(i * 40000 - 2000000);
    }));
    CAudioEventSource source(clip);
    EXPECT_EQ(Run(&source, 0, 100), S_FALSE);
    ASSERT_EQ(dst_->FinishOutputFiles(), S_OK);
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(dst_->GetOutputFile(0)->GetPath().c_str(), kWaveRead, 0, 0), S_OK);
    EXPECT_EQ(file.GetFormat()->wBitsPerSample, 24);
    std::vector<std::uint8_t> bytes(300);
    ASSERT_EQ(file.Read(0, 0, bytes.data(), 100), 100);
    for (int i = 0; i < 100; ++i) {
        // Three little-endian bytes make one sample. Shifting left by 8 puts bit 23 in the sign
        // position and the signed shift back extends it: 80 7B E1 reads as 0xE17B80 and becomes
        // -2000000.
        const auto raw = static_cast<std::uint32_t>(bytes[3 * i] | (bytes[3 * i + 1] << 8) |
                                                    (bytes[3 * i + 2] << 16));
        EXPECT_EQ(static_cast<std::int32_t>(raw << 8) >> 8, i * 40000 - 2000000) << i;
    }
}

TEST_F(OfflineGraphTest, TeardownLeavesThePoolsWithNoReferenceButTheCallers) {
    FxScript script;
    Build(1, &script);
    IMemAllocator* pool = src_->Stream()->Allocator();
    ASSERT_NE(pool, nullptr);
    // This extra reference keeps the pool alive through the teardown, so the final Release can
    // report the count. Zero proves that neither the pins nor the filters, which the fixture still
    // holds, kept one. The fixture then tears the same graph down again, so a second teardown must
    // be harmless.
    pool->AddRef();
    ASSERT_EQ(TearDownGraph(graph_.Get()), S_OK);
    EXPECT_EQ(pool->Release(), 0u);
}

TEST(OfflineAudioType, FloatAndSixteenBitPcmOfFixedSizeOnly) {
    struct Case {
        std::uint16_t tag;
        std::uint16_t bits;
        HRESULT expected;
    };
    const Case cases[] = {
        {WAVE_FORMAT_IEEE_FLOAT, 32, S_OK},      {WAVE_FORMAT_PCM, 16, S_OK},
        {WAVE_FORMAT_PCM, 24, E_INVALIDARG},     {WAVE_FORMAT_PCM, 8, E_INVALIDARG},
        {WAVE_FORMAT_IEEE_FLOAT, 64, E_INVALIDARG}, {WAVE_FORMAT_EXTENSIBLE, 32, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX f = file_ref_test::PcmFormat(2, 48000, c.bits);
        // The tag is overwritten after the sizes were worked out from the bit depth, so each case
        // differs in just the tag and depth being checked.
        f.wFormatTag = c.tag;
        CMediaType type;
        InitAudioMediaType(&type, f);
        EXPECT_EQ(CheckOfflineAudioType(&type), c.expected) << c.tag << "/" << c.bits;
    }
    CMediaType good;
    BuildFloatMediaType(48000, 2, &good, nullptr);
    ASSERT_EQ(CheckOfflineAudioType(&good), S_OK);
    // Each variant spoils one property of an accepted type, so a refusal can be traced to that
    // property; the last has no format block at all.
    CMediaType video = good;
    video.majortype = GUID_NULL;
    CMediaType compressed = good;
    compressed.bTemporalCompression = TRUE;
    CMediaType variable = good;
    variable.bFixedSizeSamples = FALSE;
    CMediaType bare = good;
    bare.AllocFormatBuffer(0);
    for (const CMediaType* t : {&video, &compressed, &variable, &bare})
        EXPECT_EQ(CheckOfflineAudioType(t), E_INVALIDARG);
}

TEST(OfflineAudioType, TheFloatTypeDescribesInterleavedThirtyTwoBitFrames) {
    CMediaType type;
    WAVEFORMATEX f{};
    BuildFloatMediaType(96000, 2, &type, &f);
    EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
    // The subtype says PCM even for float samples; the format tag is what tells the two apart.
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(type.cbFormat, 18u);
    const WAVEFORMATEX* w = type.WaveFormat();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    // Two channels of 4 bytes make 8 bytes a frame, and 96000 frames a second make 768000 bytes.
    EXPECT_EQ(w->nBlockAlign, 8);
    EXPECT_EQ(w->nAvgBytesPerSec, 768000u);
    EXPECT_EQ(GetFrameBytes(w), 8);
    WAVEFORMATEX pcm = file_ref_test::PcmFormat(2, 44100, 24);
    EXPECT_EQ(GetFrameBytes(&pcm), 6);
}

TEST(OfflineSourcePin, OffersItsFormatOnceAndTakesOnlyItsChannelCount) {
    WAVEFORMATEX f{};
    BuildFloatMediaType(44100, 2, nullptr, &f);
    // Starts as a failure so that S_OK must have been written by the constructor.
    HRESULT status = E_FAIL;
    CPlugInSrc* src = new CPlugInSrc(&status, f, kOfflineBufferBytes);
    ASSERT_EQ(status, S_OK);
    EXPECT_EQ(src->GetPinCount(), 1);
    EXPECT_EQ(src->GetPin(1), nullptr);
    CPlugInSrcStream* pin = src->Stream();
    EXPECT_EQ(pin->Name(), u"Plug-in src");
    CMediaType offered;
    EXPECT_EQ(pin->GetMediaType(-1, &offered), E_INVALIDARG);
    // Running past the list gives a success code, unlike the negative index, so a caller must
    // compare with S_OK to know a type was filled in.
    EXPECT_EQ(pin->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
    ASSERT_EQ(pin->GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(pin->CheckMediaType(&offered), S_OK);
    CMediaType mono;
    BuildFloatMediaType(44100, 1, &mono, nullptr);
    EXPECT_EQ(pin->CheckMediaType(&mono), E_INVALIDARG);
    // No graph ever held this filter, so the reference from new is given back here.
    src->Release();
}

}  // namespace
