// The offline-effect framework and its walks: empty and bad ranges, one file
// per channel width and pass, groove clips written in their own pass and held
// in memory, analysis without files, one clip's part, a cancel, and the
// buffers a pass works in.
#include "audio/data/aud_fx.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "tests/audio/data/aud_fx_fixtures.h"

namespace {

// A processor that records what the walk hands it and, when asked, negates
// 16-bit samples in place.
class FxProbeImp final : public CAudFxImp {
public:
    // The arguments of one preparation. The ApplyToEvent tests show that start and end count from
    // the clip's own beginning, not from the timeline's.
    struct Call {
        std::int32_t position, start, end;
    };
    // True asks for processing in the source buffer, which the destinations then share; false
    // gives them buffers of their own.
    bool ProcessesInInputBuffer() override { return inInput; }
    // This answer is what makes a run an analysis: with true the walk writes no file and leaves
    // the clip's blocks as they are.
    bool WorksInPlace() override { return analysis; }
    bool Begin(std::int32_t position, CAudEventInTrack*, std::int32_t start,
               std::int32_t end) override {
        // The call is recorded before it is judged, so a refused preparation appears in begins
        // too.
        begins.push_back({position, start, end});
        // With refuseBeginAt 2 the first call sees size 1 and passes, the second sees size 2 and
        // is refused, as would be later ones.
        return refuseBeginAt < 0 || std::int32_t(begins.size()) < refuseBeginAt;
    }
    bool ProcessBuffer(AudFxContext& context) override {
        CFileBuf::Imp* buffer = context.source->buffer;
        // Tested before the buffer is counted, so refuseFrom is the number of frames accepted
        // first; a buffer that crosses the limit still goes through whole.
        if (refuseFrom >= 0 && frames >= refuseFrom)
            return false;
        frames += buffer->frames;
        AudFxLayout layout;
        // The layout is read only after the call has filled it in. Widths other than 16 bits pass
        // through unchanged, and the buffer still counts as processed.
        if (negate && GetFxSourceLayout(context, &layout) && layout.bits == 16) {
            auto* s = static_cast<std::int16_t*>(buffer->data);
            // Samples are interleaved, so a stereo buffer holds twice as many values as frames.
            for (std::int32_t i = 0; i < buffer->frames * layout.channels; ++i)
                s[i] = static_cast<std::int16_t>(-s[i]);
        }
        return true;
    }
    bool inInput = true;
    bool analysis = false;
    bool negate = false;
    std::int64_t refuseFrom = -1;     // refuses buffers once this many frames went through
    std::int32_t refuseBeginAt = -1;  // refuses the n-th preparation (counted from 1)
    std::vector<Call> begins;
    // Frames accepted over all calls; a refused buffer is not added.
    std::int64_t frames = 0;
};

class FxProbe final : public CAudFx {
public:
    // The base's processor member owns the object; imp is a plain pointer to the same one, so
    // tests can set its switches and read its records while the effect lives.
    FxProbe() { processor.reset(imp = new FxProbeImp); }
    FxProbeImp* imp;
};

// A sawtooth from -10000 to 9999. Leaving out -32768 means each sample can be negated within 16
// bits. The index counts samples, so the channels of a stereo frame get neighbouring values.
std::int32_t FxRamp(std::int64_t i) {
    return static_cast<std::int32_t>(i % 20000 - 10000);
}

class AudFxTest : public aud_fx_test::FxFixture {};

TEST_F(AudFxTest, EmptyAndBackwardRangesAnswerWithoutWriting) {
    Place(Clip(Wave("a.wav", 1, 16, 1000, FxRamp)), 0);
    struct Case {
        std::int32_t start, end;
        bool ok;
        HRESULT status;
    } cases[] = {
        {100, 100, true, S_OK}, {-1, 100, false, E_INVALIDARG}, {500, 400, false, E_INVALIDARG}};
    for (const Case& c : cases) {
        FxProbe fx;
        // Discards an earlier status, so the value taken after the call belongs to this case.
        TakeLastAudioError();
        EXPECT_EQ(fx.ApplyToTrackRange(track_, u"x", c.start, c.end), c.ok) << c.start;
        EXPECT_EQ(TakeLastAudioError(), c.status) << c.start;
        EXPECT_TRUE(fx.imp->begins.empty());
    }
    EXPECT_TRUE(NewFiles().empty());
}

TEST_F(AudFxTest, EndMinusOneRunsToTheTracksEnd) {
    Place(Clip(Wave("a.wav", 1, 16, 1000, FxRamp)), 300);
    FxProbe fx;
    fx.imp->analysis = true;
    // The range becomes 100 to 1300, but the empty 200 frames before the clip are not handed to
    // the processor; the count is the clip's 1000 frames.
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"x", 100, -1));
    EXPECT_EQ(fx.imp->frames, 1000);
}

TEST_F(AudFxTest, MonoAndStereoClipsGoToAFileOfTheirOwnWidth) {
    CAudEvent* mono = Clip(Wave("m.wav", 1, 16, 1000, FxRamp));
    CAudEvent* stereo = Clip(Wave("s.wav", 2, 16, 1000, FxRamp));
    Place(mono, 0);
    Place(stereo, 2000);
    // Read before the effect runs, since afterwards the clips refer to new files.
    const std::vector<std::int16_t> monoBefore = Read16(mono, 1);
    const std::vector<std::int16_t> stereoBefore = Read16(stereo, 2);
    FxProbe fx;
    fx.imp->negate = true;
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"fx", 0, 3000));

    // Ordinary clips only: one pass, two files.
    EXPECT_EQ(NewFiles().size(), 2u);
    // One block shows that the clip's whole length was replaced by a single stretch of the new
    // file.
    ASSERT_EQ(mono->GetBlockCount(), 1);
    ASSERT_EQ(stereo->GetBlockCount(), 1);
    const WAVEFORMATEX* monoFormat = mono->GetImp()->GetFormat();
    const WAVEFORMATEX* stereoFormat = stereo->GetImp()->GetFormat();
    ASSERT_NE(monoFormat, nullptr);
    ASSERT_NE(stereoFormat, nullptr);
    EXPECT_NE(BlockFile(mono, 0), BlockFile(stereo, 0));
    EXPECT_EQ(monoFormat->nChannels, 1);
    EXPECT_EQ(monoFormat->nBlockAlign, 2);
    EXPECT_EQ(monoFormat->nAvgBytesPerSec, 44100u * 2);
    EXPECT_EQ(stereoFormat->nChannels, 2);
    EXPECT_EQ(stereoFormat->nBlockAlign, 4);
    const std::vector<std::int16_t> monoAfter = Read16(mono, 1);
    const std::vector<std::int16_t> stereoAfter = Read16(stereo, 2);
    ASSERT_EQ(monoAfter.size(), monoBefore.size());
    ASSERT_EQ(stereoAfter.size(), stereoBefore.size());
    // The right side is computed as int, so the comparison itself cannot wrap.
    for (std::size_t i = 0; i < monoBefore.size(); ++i)
        ASSERT_EQ(monoAfter[i], -monoBefore[i]) << i;
    for (std::size_t i = 0; i < stereoBefore.size(); ++i)
        ASSERT_EQ(stereoAfter[i], -stereoBefore[i]) << i;
}

TEST_F(AudFxTest, APannedMonoClipAloneMakesOneMonoFile) {
    // Panning makes the track two channels wide, but its audio is all mono.
    CAudEvent* mono = Clip(Wave("m.wav", 1, 16, 600, FxRamp));
    mono->SetPan(0.2f);
    Place(mono, 0);
    const std::vector<std::int16_t> before = Read16(mono, 1);
    FxProbe fx;
    fx.imp->negate = true;
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"fx", 0, 600));
    EXPECT_EQ(NewFiles().size(), 1u);
    ASSERT_NE(mono->GetImp()->GetFormat(), nullptr);
    // Two bytes a frame mean one 16-bit channel; a file as wide as the panned track would have
    // four.
    EXPECT_EQ(mono->GetImp()->GetFormat()->nBlockAlign, 2);
    const std::vector<std::int16_t> after = Read16(mono, 1);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], -before[i]) << i;
}

TEST_F(AudFxTest, GrooveClipsAreWrittenInTheSecondPassAndHeldInMemory) {
    CAudEvent* loop = Clip(Wave("g.wav", 1, 16, 800, FxRamp));
    // Set before the effect is applied, because the walk picks a clip's pass by this mark.
    loop->SetGrooveClip(true);
    Place(loop, 0);
    FxProbe fx;
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"fx", 0, 800));
    EXPECT_EQ(NewFiles().size(), 1u);
    ASSERT_EQ(loop->GetBlockCount(), 1);
    CFileRef* file = loop->GetImp()->GetBlock(0).GetFile();
    ASSERT_NE(file, nullptr);
    // A find result of 0 means the path starts with the audio folder.
    EXPECT_EQ(file->GetPath().find(platform::text::fromUtf8(AudioFolderPath())), 0u);
    // All 800 frames must be in memory after the effect has returned.
    EXPECT_TRUE(file->IsRegionLoaded(0, 800));
    // Prepared once in the groove clips' counting pass and once to process;
    // the passes of ordinary clips pass it by.
    EXPECT_EQ(fx.imp->begins.size(), 2u);
}

TEST_F(AudFxTest, AnAnalysisWritesNoFileAndLeavesTheClips) {
    CAudEvent* event = Clip(Wave("a.wav", 2, 16, 70000, FxRamp));
    Place(event, 100);
    const std::u16string before = BlockFile(event, 0);
    FxProbe fx;
    fx.imp->analysis = true;
    ASSERT_TRUE(fx.ApplyToTrackRange(track_, u"fx", 0, 100000));
    EXPECT_TRUE(NewFiles().empty());
    ASSERT_EQ(event->GetBlockCount(), 1);
    EXPECT_EQ(BlockFile(event, 0), before);
    // The total is in frames, not samples: 70000 rather than 140000 for stereo. It also shows that
    // the audio went through the processor once.
    EXPECT_EQ(fx.imp->frames, 70000);
}

TEST_F(AudFxTest, OneClipsPartIsCutOutProcessedAndPutBack) {
    CAudEvent* event = Clip(Wave("a.wav", 1, 16, 500, FxRamp));
    CAudEventInTrack* entry = Place(event, 1000);
    const std::vector<std::int16_t> before = Read16(event, 1);

    // A start before the clip begins at its position; end -1 is its end.
    FxProbe whole;
    // This probe does not negate, so the samples in before still hold for the second effect, even
    // though the clip now plays from another file.
    ASSERT_TRUE(whole.ApplyToEvent(doc_, u"", 0, entry, 0, -1));
    // One preparation for the counting pass and one for the processing pass, both with the same
    // range.
    ASSERT_EQ(whole.imp->begins.size(), 2u);
    for (const FxProbeImp::Call& call : whole.imp->begins) {
        EXPECT_EQ(call.position, 0);
        EXPECT_EQ(call.start, 0);
        EXPECT_EQ(call.end, 500);
    }

    FxProbe part;
    part.imp->negate = true;
    ASSERT_TRUE(part.ApplyToEvent(doc_, u"", 1000, entry, 1200, 1300));
    ASSERT_EQ(part.imp->begins.size(), 2u);
    // Timeline frame 1200 less the clip's position 1000 gives clip frame 200, and likewise 1300
    // gives 300.
    EXPECT_EQ(part.imp->begins[1].start, 200);
    EXPECT_EQ(part.imp->begins[1].end, 300);
    // The blocks are frames 0 to 200, 200 to 300 and 300 to 500. The outer two keep the file they
    // shared before; the middle one moves to the new file.
    ASSERT_EQ(event->GetBlockCount(), 3);
    EXPECT_EQ(event->GetImp()->GetBlock(1).start, 200);
    EXPECT_EQ(event->GetImp()->GetBlock(1).length, 100);
    EXPECT_NE(BlockFile(event, 1), BlockFile(event, 0));
    EXPECT_EQ(BlockFile(event, 2), BlockFile(event, 0));
    const std::vector<std::int16_t> after = Read16(event, 1);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], i >= 200 && i < 300 ? -before[i] : before[i]) << i;
}

TEST_F(AudFxTest, ARefusedPreparationLeavesOnlyTheSplits) {
    CAudEvent* event = Clip(Wave("a.wav", 1, 16, 500, FxRamp));
    CAudEventInTrack* entry = Place(event, 0);
    const std::vector<std::int16_t> before = Read16(event, 1);
    const std::u16string source = BlockFile(event, 0);
    FxProbe fx;
    fx.imp->refuseBeginAt = 2;  // the processing pass's
    EXPECT_FALSE(fx.ApplyToEvent(doc_, u"", 0, entry, 100, 400));
    // The cuts at 100 and 400 are made before the refused pass and are not undone. They change no
    // audio, as the three blocks still read the same file in sequence.
    ASSERT_EQ(event->GetBlockCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(BlockFile(event, i), source);
    // The middle block still starts at frame 100 of the source file, so it was cut out but not
    // pointed elsewhere.
    EXPECT_EQ(event->GetImp()->GetBlock(1).fileOffset, 100);
    EXPECT_EQ(Read16(event, 1), before);
    EXPECT_TRUE(NewFiles().empty());
}

TEST_F(AudFxTest, ClipsDoneBeforeAFailureKeepTheirNewAudio) {
    CAudEvent* first = Clip(Wave("a.wav", 1, 16, 1000, FxRamp));
    CAudEvent* second = Clip(Wave("b.wav", 1, 16, 1000, FxRamp));
    Place(first, 0);
    Place(second, 1000);
    const std::u16string firstBefore = BlockFile(first, 0);
    const std::u16string secondBefore = BlockFile(second, 0);
    FxProbe fx;
    // The first clip's 1000 frames pass while the count is 0; the second clip's buffer arrives at
    // 1000 and is refused.
    fx.imp->refuseFrom = 1000;
    TakeLastAudioError();
    EXPECT_FALSE(fx.ApplyToTrackRange(track_, u"fx", 0, 2000));
    // A refusal and a cancel both answer false; the flag tells them apart, and a refusal leaves
    // E_FAIL as the last error.
    EXPECT_FALSE(fx.IsCancelled());
    EXPECT_EQ(TakeLastAudioError(), E_FAIL);
    EXPECT_NE(BlockFile(first, 0), firstBefore);
    EXPECT_EQ(BlockFile(second, 0), secondBefore);
    // The file stays: the first clip holds it.
    EXPECT_EQ(NewFiles().size(), 1u);
}

TEST_F(AudFxTest, ACancelAnswersFalseWithTheFlagSetAndKeepsTheAudio) {
    // More than three full buffers of 32768 frames, so the clip is not finished in one step.
    CAudEvent* event = Clip(Wave("a.wav", 1, 16, 100000, FxRamp));
    Place(event, 0);
    const std::u16string before = BlockFile(event, 0);
    aud_fx_test::CancelAt sink(2);
    SetAudProgressAdvise(&sink);
    FxProbe fx;
    EXPECT_FALSE(fx.ApplyToTrackRange(track_, u"fx", 0, 100000));
    EXPECT_TRUE(fx.IsCancelled());
    EXPECT_EQ(sink.title, u"Processing audio");
    // The clip moves to new audio once its own part is complete, so a cancel inside it leaves the
    // old block in place.
    EXPECT_EQ(BlockFile(event, 0), before);
    // The unfinished file went with its last reference.
    EXPECT_TRUE(NewFiles().empty());
}

TEST(AudFxBuffersTest, AProcessorOfTheSourceBufferSharesItWithBothDestinations) {
    for (bool inInput : {true, false}) {
        FxProbeImp probe;
        probe.inInput = inInput;
        AudFxContext context(nullptr);
        ASSERT_TRUE(AllocateFxBuffers(context, probe));
        // Capacity counts frames; the sizes below are multiples of it.
        EXPECT_EQ(context.source->capacity, 32768);
        for (AudFxHolder* holder : {context.mono.get(), context.stereo.get()}) {
            EXPECT_EQ(holder->shared, inInput);
            // The shared mark must agree with the pointers: the same buffer when the processor
            // works in the input, separate ones otherwise.
            EXPECT_EQ(holder->buffer == context.source->buffer, inInput);
            // Eight bytes a frame leave room for two channels of 32 bits, the mono holder
            // included.
            EXPECT_GE(holder->buffer->size, 32768u * 8);
        }
        EXPECT_GE(context.scratchFloats, 32768u * 2);
        // Finishing also lets go of the context's buffers, so source is null afterwards.
        EXPECT_TRUE(FinishFxOutput(context));
        EXPECT_EQ(context.source, nullptr);
    }
}

}  // namespace
