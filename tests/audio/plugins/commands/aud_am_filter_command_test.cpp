// The audio apply command on a project of real wave files through the test
// gain plug-in (which halves every sample): processing in place replaces
// only the selected range, mixing puts one clip on a destination track (a
// new one past the last track), removing the processed range cuts a clip in
// three; undo and redo swap the clips and their files, and a failing
// plug-in or a cancel leaves the project (as a save writes it) and the audio
// folder as they were.
#include "audio/plugins/commands/cmd_aud_am_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/aud_transport.h"
#include "audio/data/file_ref.h"
#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "interfaces/engine_state.h"
#include "model/events/audio_event_layer.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/class_registry.h"
#include "platform/system/dynlib.h"
#include "tests/audio/data/aud_document_factory.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/audio/plugins/commands/apply_fixture.h"
#include "tests/audio/plugins/commands/command_engine_state.h"
#include "tests/audio/plugins/offline_test_filters.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/ui/commands/aud_command_fixture.h"
#include "ui/commands/selection.h"

namespace {

using platform::com::ComPtr;


class AudAMFilterCommandTest : public aud_cmd_test::AudCommandFixture {
protected:
    void SetUp() override {
        AudCommandFixture::SetUp();
        SetPlugInSetupPrompt(&prompt);
        Wave("mono.wav", 1, 4000, [](std::int64_t) { return 1000; });
        Wave("stereo.wav", 2, 4000, [](std::int64_t) { return 1000; });
    }
    void TearDown() override {
        SetPlugInSetupPrompt(nullptr);
        AudCommandFixture::TearDown();
    }

    CTrack* Track(std::int32_t id) {
        CTrack* track = nullptr;
        seq->GetTrackById(id, &track);
        return track;
    }
    // 1000 everywhere, 500 on the frames [from, thru).
    static std::vector<std::int16_t> Halved(std::int32_t frames, std::int32_t channels,
                                            std::int32_t from, std::int32_t thru) {
        std::vector<std::int16_t> out;
        for (std::int32_t f = 0; f < frames; ++f)
            for (std::int32_t c = 0; c < channels; ++c)
                out.push_back(f >= from && f < thru ? 500 : 1000);
        return out;
    }
    // The project as a native save writes it.
    std::vector<std::uint8_t> Saved() {
        CMemStreamFile file;
        EXPECT_EQ(SaveToFile(seq, &file), CSeq::kFileResultSuccess);
        return file.GetBytes();
    }
    ComPtr<IBaseFilter> Gain() {
        if (!gainLibrary) {
            gainLibrary = std::make_unique<platform::DynamicLibrary>();
            EXPECT_TRUE(gainLibrary->load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY)))
                << gainLibrary->error();
            auto reg = gainLibrary->function<HRESULT (*)()>("DllRegisterServer");
            EXPECT_NE(reg, nullptr);
            if (reg) {
                EXPECT_EQ(reg(), S_OK);
            }
        }
        ComPtr<IBaseFilter> plugin;
        EXPECT_EQ(CoCreateInstance(CLSID_TestGainPlugin, nullptr, CLSCTX_INPROC_SERVER,
                                   platform::com::uuidof<IBaseFilter>(),
                                   platform::com::ppvArg(plugin.GetAddressOf())),
                  S_OK);
        return plugin;
    }
    // Mixes the selection through the gain plug-in onto the track at the
    // position, keeping the sources or not.
    BOOL ApplyMix(std::int32_t destination, BOOL keep) {
        prompt.choose = true;
        prompt.choice.mixMode = 2;
        prompt.choice.destination = destination;
        prompt.choice.keep = keep;
        ComPtr<IBaseFilter> gain = Gain();
        return Apply(gain.Get());
    }
    // Runs the command as the menu does; a done command goes onto the history.
    BOOL Apply(IBaseFilter* plugin, CCmdAudAMFilter** kept = nullptr) {
        auto* command = new CCmdAudAMFilter(plugin, CLSID_TestGainPlugin, 0xDC80);
        const BOOL result = command->RunInteractive(selection.get());
        if (result && command->IsDone()) {
            document.history.Push(command);
            if (kept)
                *kept = command;
        } else {
            delete command;
        }
        return result;
    }

    // Tracks get the notation layouts a save writes with them.
    track_fuzz::PlainLayouts layouts;
    std::unique_ptr<platform::DynamicLibrary> gainLibrary;
    apply_test::ScriptedSetupPrompt prompt;
};

TEST_F(AudAMFilterCommandTest, InPlaceModesReplaceOnlyTheSelectedRangeAndUndoRestoresTheFiles) {
    for (const std::int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        CTrack* track = AudioTrack(channels);
        CStream* stream = Clip(track, channels == 1 ? "mono.wav" : "stereo.wav");
        SelectSamples(1000, 3000);
        const std::u16string original = ClipAt(stream)->GetImp()->GetBlock(0).GetFile()->GetPath();

        ComPtr<IBaseFilter> gain = Gain();
        ASSERT_TRUE(Apply(gain.Get()));
        // Mono tracks open the dialog in mode 0, stereo ones in mode 1.
        EXPECT_EQ(prompt.shownMode, channels - 1);
        ASSERT_EQ(ClipAt(stream)->GetLength(), 4000);
        EXPECT_EQ(Samples(ClipAt(stream)), Halved(4000, channels, 1000, 3000));
        EXPECT_EQ(AudioFolder().size(), 1u);  // the processed audio went to a new file
        EXPECT_EQ(document.notices.back(),
                  (vexil_test::FakeProjectDocument::Notice{IProjectDocument::kHintTrackTouched, -1}));

        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(Samples(ClipAt(stream)), Halved(4000, channels, 0, 0));
        EXPECT_EQ(ClipAt(stream)->GetImp()->GetBlockCount(), 1);
        EXPECT_EQ(ClipAt(stream)->GetImp()->GetBlock(0).GetFile()->GetPath(), original);
        ASSERT_TRUE(document.history.Redo());
        EXPECT_EQ(Samples(ClipAt(stream)), Halved(4000, channels, 1000, 3000));

        // While the transport records, neither undo nor redo happens.
        engine.recording = TRUE;
        EXPECT_FALSE(document.history.Undo());
        engine.recording = FALSE;
        ASSERT_TRUE(document.history.Undo());
        engine.recording = TRUE;
        EXPECT_FALSE(document.history.Redo());
        engine.recording = FALSE;
        EXPECT_EQ(Samples(ClipAt(stream)), Halved(4000, channels, 0, 0));
        document.history.Clear();
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        for (const auto& file : AudioFolder())
            std::filesystem::remove(file);
    }
}

TEST_F(AudAMFilterCommandTest, AClipOfTheOtherWidthIsSplitAtTheRangeSoOnlyItsTailChangesWidth) {
    struct Case {
        const char* file;
        std::int32_t channels;
        std::int32_t mode;
    };
    for (const Case c : {Case{"mono.wav", 1, 1}, Case{"stereo.wav", 2, 0}}) {
        SCOPED_TRACE(c.file);
        CTrack* track = AudioTrack(c.channels);
        CStream* stream = Clip(track, c.file);
        // From inside the clip to its end.
        SelectSamples(1000, 4000);
        prompt.choose = true;
        prompt.choice.mixMode = c.mode;
        ComPtr<IBaseFilter> gain = Gain();
        ASSERT_TRUE(Apply(gain.Get()));

        ASSERT_EQ(track->GetStreamCount(), 2);
        // Before the range: the clip's own width and audio.
        EXPECT_EQ(ClipAt(stream)->GetChannelCount(), c.channels);
        EXPECT_EQ(Samples(ClipAt(stream)), Halved(1000, c.channels, 0, 0));
        // From the range on: a clip of its own in the mode's width.
        CStream* tail = track->GetStreamAt(track->GetStreamAt(0) == stream ? 1 : 0);
        ASSERT_EQ(tail->GetEventCount(), 1);
        std::int32_t start = 0;
        std::int32_t end = 0;
        tail->GetEventSamples(0, &start, &end);
        EXPECT_EQ(start, 1000);
        const std::int32_t width = c.mode + 1;
        ASSERT_EQ(ClipAt(tail)->GetChannelCount(), width);
        EXPECT_EQ(Samples(ClipAt(tail)), Halved(3000, width, 0, 3000));
        EXPECT_FALSE(tail->IsWindowEmpty());

        ASSERT_TRUE(document.history.Undo());
        ASSERT_EQ(track->GetStreamCount(), 1);
        EXPECT_EQ(ClipAt(stream)->GetChannelCount(), c.channels);
        EXPECT_EQ(Samples(ClipAt(stream)), Halved(4000, c.channels, 0, 0));
        document.history.Clear();
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
    }
}

TEST_F(AudAMFilterCommandTest, TheDialogOpensInMonoModeOnlyWhenEverySelectedTrackIsMono) {
    Clip(AudioTrack(1), "mono.wav");
    Clip(AudioTrack(2), "mono.wav");
    EXPECT_EQ(CCmdAudAMFilter::MeasureChannels(selection.get()), 1);
    Clip(AudioTrack(3), "stereo.wav");
    EXPECT_EQ(CCmdAudAMFilter::MeasureChannels(selection.get()), 2);
    CTrkEvtSelection none(seq, &document);
    EXPECT_EQ(CCmdAudAMFilter::MeasureChannels(&none), 0);
}

TEST_F(AudAMFilterCommandTest, MixingThreeTracksGivesOneClipOnTheDestinationTrack) {
    for (std::int32_t id = 1; id <= 4; ++id)
        AudioTrack(id);
    for (std::int32_t id = 1; id <= 3; ++id)
        Clip(Track(id), "mono.wav");
    SelectSamples(1000, 3000);
    prompt.choose = true;
    prompt.choice.mixMode = 2;
    prompt.choice.destination = 3;  // the fourth track
    prompt.choice.keep = TRUE;

    ComPtr<IBaseFilter> gain = Gain();
    ASSERT_TRUE(Apply(gain.Get()));
    CTrack* destination = Track(4);
    ASSERT_EQ(destination->GetStreamCount(), 1);
    CStream* mixed = destination->GetStreamAt(0);
    ASSERT_EQ(mixed->GetEventCount(), 1);
    EXPECT_EQ(ClipAt(mixed)->GetChannelCount(), 2);
    EXPECT_EQ(ClipAt(mixed)->GetLength(), 2000);
    std::int32_t start = 0;
    std::int32_t end = 0;
    mixed->GetEventSamples(0, &start, &end);
    EXPECT_EQ(start, 1000);
    // The sources are kept as they were.
    EXPECT_EQ(Samples(ClipAt(Track(1)->GetStreamAt(0))), Halved(4000, 1, 0, 0));

    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(Track(4)->GetStreamCount(), 0);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Track(4)->GetStreamCount(), 1);
}

TEST_F(AudAMFilterCommandTest, ADestinationPastTheLastTrackMakesANewTrackThatUndoRemoves) {
    AudioTrack(1);
    Clip(Track(1), "mono.wav");
    SelectSamples(0, 2000);
    prompt.choose = true;
    prompt.choice.mixMode = 2;
    prompt.choice.destination = 1;  // one past the only track
    prompt.choice.keep = TRUE;
    ComPtr<IBaseFilter> gain = Gain();
    CCmdAudAMFilter* command = nullptr;
    ASSERT_TRUE(Apply(gain.Get(), &command));
    ASSERT_EQ(command->GetCreatedTracks().size(), 1u);
    const std::int32_t made = command->GetCreatedTracks()[0];
    ASSERT_TRUE(seq->HasTrackId(made));
    EXPECT_EQ(Track(made)->GetName(TRUE), CString(u""));
    EXPECT_EQ(Track(made)->GetStreamCount(), 1);
    using Notice = vexil_test::FakeProjectDocument::Notice;
    const std::vector<Notice> told{{IProjectDocument::kHintTrackListChanged, -1},
                                   {IProjectDocument::kHintTrackTouched, -1}};
    EXPECT_EQ(document.notices, told);

    document.notices.clear();
    ASSERT_TRUE(document.history.Undo());
    EXPECT_FALSE(seq->HasTrackId(made));
    EXPECT_EQ(document.notices, told);
}

TEST_F(AudAMFilterCommandTest, RemovingTheProcessedRangeCutsTheClipInThree) {
    AudioTrack(1);
    AudioTrack(2);
    CStream* stream = Clip(Track(1), "mono.wav");
    SelectSamples(1000, 3000);
    ASSERT_TRUE(ApplyMix(1, FALSE));

    CTrack* source = Track(1);
    ASSERT_EQ(source->GetStreamCount(), 2);
    std::vector<std::pair<std::int32_t, std::int32_t>> cuts;  // start sample, length
    for (std::int32_t s = 0; s < 2; ++s) {
        CStream* cut = source->GetStreamAt(s);
        ASSERT_EQ(cut->GetEventCount(), 1);
        std::int32_t start = 0;
        std::int32_t end = 0;
        cut->GetEventSamples(0, &start, &end);
        cuts.emplace_back(start, ClipAt(cut)->GetLength());
    }
    std::sort(cuts.begin(), cuts.end());
    EXPECT_EQ(cuts, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1000},
                                                                          {3000, 1000}}));
    ASSERT_TRUE(document.history.Undo());
    ASSERT_EQ(source->GetStreamCount(), 1);
    EXPECT_EQ(source->GetStreamAt(0), stream);
    EXPECT_EQ(ClipAt(stream)->GetLength(), 4000);
}

// A clip of 4000 frames whose window ends earlier hides its last frames:
// cutting the range out neither shows them again nor cuts outside the
// window. Each case: window end, range, the source track's windows after,
// and where the window starts (after the clip's first frame it hides those).
using Windows = std::vector<std::pair<std::int32_t, std::int32_t>>;
struct WindowCase {
    std::int32_t windowEnd, from, thru;
    Windows left;
    std::int32_t windowStart = 0;
};
class AudAMFilterWindowTest : public AudAMFilterCommandTest,
                              public ::testing::WithParamInterface<WindowCase> {};

TEST_P(AudAMFilterWindowTest, RemovingTheProcessedRangeKeepsToTheClipsWindow) {
    const WindowCase& c = GetParam();
    AudioTrack(1);
    AudioTrack(2);
    CStream* stream = Clip(Track(1), "mono.wav");
    CXTime end(seq->GetTimeServer(), std::int32_t{0});
    end.SetSamples(c.windowEnd, 44100);
    ASSERT_EQ(stream->SetAbsEnd(end), S_OK);
    if (c.windowStart > 0) {
        CXTime start(seq->GetTimeServer(), std::int32_t{0});
        start.SetSamples(c.windowStart, 44100);
        ASSERT_EQ(stream->SetAbsStart(start), S_OK);
    }
    SelectSamples(c.from, c.thru);
    ASSERT_TRUE(ApplyMix(1, FALSE));

    Windows left;
    for (std::int32_t s = 0; s < Track(1)->GetStreamCount(); ++s) {
        CStream* piece = Track(1)->GetStreamAt(s);
        left.emplace_back(
            static_cast<std::int32_t>(piece->GetAbsStart().GetSamples(nullptr, 44100)),
            static_cast<std::int32_t>(piece->GetAbsEnd().GetSamples(nullptr, 44100)));
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    ASSERT_TRUE(document.history.Undo());
    ASSERT_EQ(Track(1)->GetStreamCount(), 1);
    EXPECT_EQ(stream->GetAbsStart().GetSamples(nullptr, 44100), c.windowStart);
    EXPECT_EQ(stream->GetAbsEnd().GetSamples(nullptr, 44100), c.windowEnd);
    EXPECT_EQ(ClipAt(stream)->GetLength(), 4000);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, AudAMFilterWindowTest,
    ::testing::Values(WindowCase{2000, 1000, 3000, {{0, 1000}}},  // the range runs past the window
                      WindowCase{3500, 1000, 3000, {{0, 1000}, {3000, 3500}}},  // tail up to the window's end
                      WindowCase{2000, 2500, 3500, {{0, 2000}}},  // the range misses the window
                      // The range covers the window's start: nothing shows before
                      // it, so the clip goes, the mixed middle with it; the tail stays.
                      WindowCase{4000, 1000, 3000, {{3000, 4000}}, 1500}));

TEST_F(AudAMFilterCommandTest, AClipRemovedWholeTakesItsStreamAndTheClipsOtherStreamsAlong) {
    AudioTrack(1);
    AudioTrack(2);
    CStream* stream = Clip(Track(1), "mono.wav");
    // An envelope stream of the same clip.
    CStream* envelope = stream->Clone(Track(1), CStream::kCloneEmpty, 1, stream->GetClipPtr());
    ASSERT_NE(envelope, nullptr);
    ASSERT_EQ(Track(1)->GetStreamCount(), 2);
    SelectSamples(0, 4000);
    ASSERT_TRUE(ApplyMix(1, FALSE));

    // Nothing is left of the clip on the source track, and the journal's
    // private copies went with it.
    EXPECT_EQ(Track(1)->GetStreamCount(), 0);
    EXPECT_EQ(Track(2)->GetStreamCount(), 1);
    CTrack* kept = nullptr;
    CSeq* copies = document.history.GetCount() == 1
                       ? dynamic_cast<CCommand*>(document.history.GetAt(0))->GetJournal()->GetPrivateSeq()
                       : nullptr;
    ASSERT_NE(copies, nullptr);
    ASSERT_TRUE(SUCCEEDED(copies->GetTrackById(1, &kept)) && kept);
    EXPECT_EQ(kept->GetStreamCount(), 2);  // the project's clip, waiting for undo

    ASSERT_TRUE(document.history.Undo());
    ASSERT_EQ(Track(1)->GetStreamCount(), 2);
    EXPECT_EQ(ClipAt(stream)->GetLength(), 4000);
    EXPECT_EQ(stream->GetLinkedStreams().size(), 2u);
    EXPECT_EQ(Track(2)->GetStreamCount(), 0);
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Track(1)->GetStreamCount(), 0);
}

TEST_F(AudAMFilterCommandTest, AFailingPlugInOrACancelLeavesTheProjectAndTheFolderAsTheyWere) {
    CStream* stream = Clip(AudioTrack(1), "mono.wav");
    SelectSamples(1000, 3000);
    const std::vector<std::uint8_t> before = Saved();
    ASSERT_FALSE(before.empty());
    offline_test::FxScript script;
    script.failAtReceive = 0;
    auto* failing = new offline_test::CScriptedFx(script);
    ComPtr<IBaseFilter> held;
    held.Attach(failing);
    EXPECT_FALSE(Apply(failing));
    EXPECT_EQ(prompt.shown, 1);
    EXPECT_EQ(Saved(), before);

    prompt.ok = false;
    ComPtr<IBaseFilter> gain = Gain();
    EXPECT_FALSE(Apply(gain.Get()));
    EXPECT_EQ(Saved(), before);

    EXPECT_EQ(Samples(ClipAt(stream)), Halved(4000, 1, 0, 0));
    EXPECT_EQ(document.history.GetCount(), 0);
    EXPECT_TRUE(AudioFolder().empty());

    // The saved bytes do show an apply that went through.
    prompt.ok = true;
    ASSERT_TRUE(Apply(gain.Get()));
    EXPECT_NE(Saved(), before);
}

}  // namespace
