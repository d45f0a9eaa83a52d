// Mixdowns of a whole project with the program's audio side: a private copy
// of the project rendered offline by the real engine into WAVE files and
// clips. The whole-mix file holds what the project plays in real time; the
// project's now time, play range and time-out punch come back after a
// success, a failure and a cancel; a bounce to tracks and to clips places
// the rendered audio as one undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/track_connection_factory.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_omf_import_audio.h"
#include "audio/engine/render_engine.h"
#include "audio/graph/topology_manager.h"
#include "audio/media/render/file_renderer_maker.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "audio/plugins/params/aud_param_collection.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "files/omf_import.h"
#include "interfaces/aud_config.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/wave_import_converter.h"
#include "midi/core/seq_core.h"
#include "model/events/event.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "interfaces/time_server.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/app/mixdown_project_fixture.h"
#include "tests/app/project_file_device.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/omf_test_files.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/fake_project_document.h"
#include "ui/commands/clip_mute.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/cmd_freeze_tracks.h"
#include "ui/commands/freeze_bounce.h"
#include "ui/commands/freeze_settings.h"
#include "ui/commands/freeze_state.h"
#include "ui/commands/selection.h"

namespace {

namespace fs = std::filesystem;

using app_test::ReadMixdownWords;

// A render progress that cancels at its first look.
class CancellingProgress final : public IRenderProgress {
public:
    void Show() override {}
    BOOL Update(std::int64_t, std::int64_t) override { return TRUE; }
    void Hide() override {}
};

class MixdownProjectTest : public app_test::MixdownProjectFixture {};

TEST_F(MixdownProjectTest, TheWholeMixFileHoldsWhatTheProjectPlaysFrameForFrame) {
    AddTake("one", 3, 600, 250);
    AddTake("two", 5, 400, 700);
    constexpr std::int32_t kFrames = 1100;
    const std::vector<std::int32_t> played = Play(kFrames + 512);
    ASSERT_GE(played.size(), std::size_t(2 * kFrames));

    CCmdAudBounceToFile bounce;
    const fs::path file = home_.path() / "mix.wav";
    bounce.Settings.FileName = Utf16(file);
    bounce.Settings.BitDepth = 24;
    bounce.Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
    ASSERT_TRUE(Bounce(&bounce));
    EXPECT_EQ(bounce.Copy, nullptr) << "the private copy is gone";
    EXPECT_EQ(bounce.StartSamples, 0);
    // An empty range renders 0 to the project's end in whole ticks.
    const CXTime end(seq_->GetTimeServer(), seq_->GetEndTicks(0));
    const std::int64_t length = end.GetSamples(nullptr, static_cast<std::uint32_t>(rate_));
    EXPECT_GE(length, kFrames);
    EXPECT_EQ(bounce.LengthSamples, length);
    int channels = 0;
    const std::vector<std::int32_t> rendered = ReadMixdownWords(file, &channels);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(rendered.size(), std::size_t(2 * length));
    ASSERT_GE(played.size(), rendered.size());
    bool sounds = false;
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        sounds = sounds || rendered[i] != 0;
        ASSERT_NEAR(rendered[i], played[i], 1) << "frame " << i / 2 << (i % 2 ? " right" : " left");
    }
    EXPECT_TRUE(sounds);
}

// A range within the project: the file holds what the project plays from the range start to the
// range end, frame for frame, and nothing after the range end although the take plays on.
TEST_F(MixdownProjectTest, APartialRangeRendersFromItsStartToItsEndAndNothingAfter) {
    CTrkEvtSelection selection(seq_, nullptr);
    const CXTime from(seq_->GetTimeServer(), std::int32_t{240}), thru(seq_->GetTimeServer(), std::int32_t{960});
    selection.SetTimeRange(&from, &thru, 0);
    const std::int64_t start = from.GetSamples(nullptr, static_cast<std::uint32_t>(rate_));
    const std::int64_t end = thru.GetSamples(nullptr, static_cast<std::uint32_t>(rate_));
    ASSERT_GT(start, 0);
    ASSERT_GT(end, start);
    AddTake("long", 3, static_cast<std::int32_t>(end + 4000), 0);
    const std::vector<std::int32_t> played = Play(static_cast<std::int32_t>(end) + 512);
    ASSERT_GE(played.size(), std::size_t(2 * end));

    CCmdAudBounceToFile bounce;
    const fs::path file = home_.path() / "range.wav";
    bounce.Settings.FileName = Utf16(file);
    bounce.Settings.BitDepth = 24;
    bounce.Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
    ASSERT_TRUE(Bounce(&bounce, &selection));
    EXPECT_EQ(bounce.StartSamples, start);
    EXPECT_EQ(bounce.LengthSamples, end - start);
    int channels = 0;
    const std::vector<std::int32_t> words = ReadMixdownWords(file, &channels);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(words.size(), std::size_t(2 * (end - start))) << "the file ends at the range end";
    bool sounds = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        sounds = sounds || words[i] != 0;
        ASSERT_NEAR(words[i], played[std::size_t(2 * start) + i], 1) << "frame " << i / 2;
    }
    EXPECT_TRUE(sounds);
}

// The frames of each round of the render, as the engine's progress sees them pass, and the live
// device's latency meanwhile.
class RoundWatch final : public IRenderProgress {
public:
    void Show() override { done.clear(); }
    BOOL Update(std::int64_t d, std::int64_t) override {
        done.push_back(d);
        roundFrames.push_back(GetRenderEngine()->GetOfflineRoundFrames());
        std::int32_t device = 0, ms = 0;
        if (IAudConfig* config = GetEngineConfig()) {
            if (SUCCEEDED(config->GetPlaybackTimingDevice(&device)))
                config->GetLatencyMsec(device, &ms);
            config->Release();
        }
        deviceMsec.push_back(ms);
        return FALSE;
    }
    void Hide() override {}
    std::vector<std::int64_t> done;
    std::vector<std::int32_t> roundFrames;
    std::vector<std::int32_t> deviceMsec;
};

// A bounce buffer size in the audio configuration, shorter or longer than the device's buffer,
// becomes the live device's latency (applied to the devices, which round it to the buffers they
// take: the file device here keeps whole multiples of its own) and the frames of the render's
// rounds, for the bounce only; without one the rounds are the device's buffer. Afterwards the
// device has its own buffer and latency again. Whatever the rounds, the file holds the same
// frames.
TEST_F(MixdownProjectTest, TheRenderRoundsTakeTheBounceBufferSizeAndTheFileStaysTheSame) {
    AddTake("one", 3, 6000, 250);
    const struct {
        std::int32_t ms;  // the configured bounce buffer; 0: none
        const char* name;
    } cases[] = {{0, "device.wav"}, {7, "bounce7.wav"}, {60, "bounce60.wav"}};
    std::vector<std::int32_t> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        RoundWatch watch;
        CCmdAudBounceToFile bounce;
        const fs::path file = home_.path() / c.name;
        bounce.Settings.FileName = Utf16(file);
        bounce.Settings.BitDepth = 24;
        CTrkEvtSelection selection(seq_, nullptr);
        std::int32_t device = 0, deviceFrames = 0, bounceFrames = 0, roundsAfter = -1, deviceAfter = 0;
        std::int32_t latency = 0, latencyAfter = -1;
        BOOL result = FALSE;
        app_test::ProjectFileDevice engine(home_.path());
        ASSERT_TRUE(engine.WithEngine(seq_, [&] {
            IAudConfig* config = GetEngineConfig();
            ASSERT_NE(config, nullptr);
            ASSERT_EQ(config->GetPlaybackTimingDevice(&device), S_OK);
            ASSERT_EQ(config->SetBounceBufferMsec(device, c.ms), S_OK);
            config->GetLatencySamples(device, &deviceFrames);
            config->GetLatencyMsec(device, &latency);
            config->GetBounceBufferSamples(device, &bounceFrames);
            GetRenderEngine()->SetRenderProgress(&watch);
            result = bounce.RunWithSettings(&selection);
            GetRenderEngine()->SetRenderProgress(nullptr);
            roundsAfter = GetRenderEngine()->GetOfflineRoundFrames();
            config->GetLatencySamples(device, &deviceAfter);
            config->GetLatencyMsec(device, &latencyAfter);
            config->SetBounceBufferMsec(device, 0);
            config->Release();
        }));
        ASSERT_TRUE(result);
        ASSERT_GT(deviceFrames, 0);
        const std::int32_t configured = c.ms ? static_cast<std::int32_t>(std::lround(c.ms * rate_ / 1000.0)) : deviceFrames;
        EXPECT_EQ(bounceFrames, configured);
        // The rounds never outgrow the device's buffer, which the graph's buffers hold.
        const std::int32_t want = std::min(configured, deviceFrames);
        const std::int32_t liveMsec = c.ms ? static_cast<std::int32_t>(std::lround(configured * 1000.0 / rate_)) : latency;
        // Every round but the last is of that size (the progress's last look, after the loop, is
        // left out); the engine holds the bounce's figure while it renders.
        ASSERT_GE(watch.done.size(), 4u);
        for (std::size_t i = 1; i + 1 < watch.done.size(); ++i) {
            const std::int64_t round = watch.done[i] - watch.done[i - 1];
            if (i + 2 < watch.done.size())
                EXPECT_EQ(round, want) << "round " << i;
            else
                EXPECT_LE(round, want) << "the last round";
            EXPECT_EQ(watch.roundFrames[i], c.ms ? configured : 0);
            EXPECT_EQ(watch.deviceMsec[i], liveMsec) << "the device's latency while the bounce renders";
        }
        EXPECT_EQ(roundsAfter, 0) << "the rounds follow the device again";
        EXPECT_EQ(deviceAfter, deviceFrames) << "the device has its own buffer again";
        EXPECT_EQ(latencyAfter, latency) << "and the configured latency";
        int channels = 0;
        const std::vector<std::int32_t> words = ReadMixdownWords(file, &channels);
        ASSERT_FALSE(words.empty());
        if (first.empty())
            first = words;
        else
            EXPECT_EQ(words, first) << "the same frames whatever the rounds";
    }
}

// A broadcast WAVE bounce writes the project's broadcast record into its
// file: the title as description (the project has no file yet), the author as
// originator and the range start as time reference.
TEST_F(MixdownProjectTest, ABroadcastBounceWritesTheProjectsRecordIntoItsFile) {
    AddTake("one", 3, 600, 0);
    seq_->SetText(0, CString(u"Night Take"));
    seq_->SetText(3, CString(u"Ann Author"));
    CCmdAudBounceToFile bounce;
    const fs::path file = home_.path() / "mix.wav";
    bounce.Settings.FileName = Utf16(file);
    bounce.Settings.FileType = 2;
    ASSERT_TRUE(Bounce(&bounce));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::size_t chunk = bytes.find("bext");
    ASSERT_NE(chunk, std::string::npos) << "no broadcast chunk";
    ASSERT_GE(bytes.size(), chunk + 8 + 346);
    const char* body = bytes.data() + chunk + 8;
    EXPECT_EQ(std::string(body, strnlen(body, 256)), "Night Take");
    EXPECT_EQ(std::string(body + 256, strnlen(body + 256, 32)), "Ann Author");
    std::uint64_t reference = 0;
    for (int i = 7; i >= 0; --i)
        reference = reference << 8 | static_cast<unsigned char>(body[338 + i]);
    EXPECT_EQ(reference, 0u);
    int channels = 0;
    EXPECT_FALSE(ReadMixdownWords(file, &channels).empty()) << "the samples follow";
}

}  // namespace

namespace {

// However a bounce ends, the project gets back its now time, its play range
// with both flags and its time-out punch, and the MIDI outputs are on again; the private copy is gone and the
// engine renders the project again. Only a success leaves a file.
struct MixdownEndCase {
    const char* what;
    bool blockedFolder;  // the file cannot be made: the render fails
    bool cancel;         // the user cancels in the progress box
    bool succeeds;
};

class MixdownRestoreTest : public MixdownProjectTest,
                           public ::testing::WithParamInterface<MixdownEndCase> {};

TEST_P(MixdownRestoreTest, TheProjectsStateComesBackAfterTheRender) {
    const MixdownEndCase& c = GetParam();
    AddTake("one", 3, 600, 100);
    // The now time moves only in a connected project.
    ASSERT_TRUE(SUCCEEDED(seq_->ConnectHost()));
    ASSERT_EQ(seq_->SetNowWholeTicks(480), S_OK);
    ASSERT_EQ(seq_->GetNowWholeTicks(), 480);
    CSeqShuttleProps range = seq_->GetShuttleProps();
    range.flag1 = 1;
    range.flag2 = 1;
    range.flag3 = 1;
    range.from = 0;
    range.thru = 960 * CSeqShuttleProps::kOneTick;
    seq_->SetShuttleProps(range);
    IParamConnectionGroups* groups = Document()->GetParamConnectionGroupsBorrowed();
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->SetTimeoutPunchEnable(TRUE), S_OK);

    CCmdAudBounceToFile bounce;
    // A folder that cannot be made: a file holds its name.
    std::ofstream(home_.path() / "blocker") << "in the way";
    const fs::path file = home_.path() / (c.blockedFolder ? "blocker" : "") / "mix.wav";
    bounce.Settings.FileName = Utf16(file);
    CancellingProgress cancelling;
    if (c.cancel)
        progress_ = &cancelling;
    EXPECT_EQ(Bounce(&bounce) != FALSE, c.succeeds);

    EXPECT_EQ(seq_->GetNowWholeTicks(), 480);
    const CSeqShuttleProps& after = seq_->GetShuttleProps();
    EXPECT_EQ(after.flag1, 1);
    EXPECT_EQ(after.flag2, 1);
    EXPECT_EQ(after.thru, range.thru);
    std::int32_t punch = 0;
    EXPECT_EQ(groups->GetTimeoutPunchEnable(&punch), S_OK);
    EXPECT_EQ(punch, 1);
    EXPECT_TRUE(IsMidiOutputSwitchOn()) << "the MIDI outputs are on again";
    EXPECT_EQ(bounce.Copy, nullptr);
    EXPECT_EQ(fs::exists(file), c.succeeds);
    // Nothing but the taken file is left in the folder: no temporary file.
    for (const auto& entry : fs::directory_iterator(home_.path()))
        EXPECT_EQ(entry.path().string().find(".~mx"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Ends, MixdownRestoreTest,
                         ::testing::Values(MixdownEndCase{"success", false, false, true},
                                           MixdownEndCase{"failure", true, false, false},
                                           MixdownEndCase{"cancel", false, true, false}),
                         [](const ::testing::TestParamInfo<MixdownEndCase>& info) {
                             return std::string(info.param.what);
                         });

// A track's source bounced to a new track: the new track's clip holds the
// render from the range start, all of it one undo step; undone the track is
// gone, redone it is back.
TEST_F(MixdownProjectTest, ABounceToANewTrackIsOneUndoStep) {
    AddTake("one", 3, 600, 100);
    const std::vector<CTrack*> before = Tracks();
    ASSERT_EQ(before.size(), 1u);
    CCmdAudBounceToTrack bounce;
    bounce.Settings.SourceKind = BOUNCE_SETTINGS::kTrackSources;
    bounce.Settings.Sources = {before[0]->GetTrackId()};
    bounce.Settings.FirstTrack = -1;
    ASSERT_TRUE(Bounce(&bounce));
    EXPECT_TRUE(bounce.IsDone());
    const std::vector<CTrack*> after = Tracks();
    ASSERT_EQ(after.size(), 2u);
    CTrack* made = after[1];
    ASSERT_EQ(made->GetStreamCount(), 1);
    CStream* stream = made->GetStreamAt(0);
    EXPECT_EQ(stream->GetAbsStart().GetSamples(nullptr, 0), 0);
    EXPECT_EQ(stream->GetAbsEnd().GetSamples(nullptr, 0), bounce.LengthSamples);
    const CEvent* event = stream->GetEvent(0);
    ASSERT_NE(event, nullptr);
    const auto* clip = static_cast<const CAudEvent*>(event->GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(clip->GetLength()) * clip->GetChannelCount());
    ASSERT_NE(clip->ReadInt16Samples(0, clip->GetLength(), samples.data()), 0);
    // Silent before the take, sounding where it plays.
    const auto channels = static_cast<std::size_t>(clip->GetChannelCount());
    bool silentBefore = true;
    bool sounds = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i / channels < 100)
            silentBefore = silentBefore && samples[i] == 0;
        else if (i / channels < 700)
            sounds = sounds || samples[i] != 0;
    }
    EXPECT_TRUE(silentBefore);
    EXPECT_TRUE(sounds);

    ASSERT_TRUE(bounce.Undo());
    EXPECT_EQ(Tracks().size(), 1u) << "undo removes the made track";
    ASSERT_TRUE(bounce.Redo());
    ASSERT_EQ(Tracks().size(), 2u);
    EXPECT_EQ(Tracks()[1]->GetStreamCount(), 1);
}

// Two sources bounced from the second of two tracks on: the first output's clip lands on that
// existing track (duplicated into the journal first), the second on a new track. Undone, the new
// track is gone and the existing one holds its own clip alone again; redone, both clips are back.
TEST_F(MixdownProjectTest, ABounceOntoAnExistingAndANewTrackIsUndoneAndRedoneAsOneStep) {
    AddTake("one", 3, 400, 0);
    AddTake("two", 5, 400, 100, 1);
    const std::vector<CTrack*> before = Tracks();
    ASSERT_EQ(before.size(), 2u);
    const std::int32_t second = before[1]->GetTrackId();
    ASSERT_EQ(before[1]->GetStreamCount(), 1);
    const CEvent* own = before[1]->GetStreamAt(0)->GetEvent(0);
    ASSERT_NE(own, nullptr);
    const CAudEvent* ownClip = static_cast<const CAudEvent*>(own->GetAudioEvent());
    CCmdAudBounceToTrack bounce;
    bounce.Settings.SourceKind = BOUNCE_SETTINGS::kTrackSources;
    bounce.Settings.Sources = {before[0]->GetTrackId(), second};
    bounce.Settings.FirstTrack = 1;
    ASSERT_TRUE(Bounce(&bounce));
    const auto expectBounced = [&](const char* when) {
        const std::vector<CTrack*> after = Tracks();
        ASSERT_EQ(after.size(), 3u) << when;
        EXPECT_EQ(after[1]->GetTrackId(), second) << when;
        EXPECT_EQ(after[1]->GetStreamCount(), 2) << when << ": the first output's clip on the existing track";
        EXPECT_EQ(after[2]->GetStreamCount(), 1) << when << ": the second output's clip on a new track";
    };
    ASSERT_NO_FATAL_FAILURE(expectBounced("bounced"));

    ASSERT_TRUE(bounce.Undo());
    const std::vector<CTrack*> undone = Tracks();
    ASSERT_EQ(undone.size(), 2u) << "the new track is gone";
    EXPECT_EQ(undone[1]->GetTrackId(), second);
    ASSERT_EQ(undone[1]->GetStreamCount(), 1) << "the existing track holds its own clip alone";
    const CEvent* back = undone[1]->GetStreamAt(0)->GetEvent(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<const CAudEvent*>(back->GetAudioEvent())->GetLength(), ownClip->GetLength());
    ASSERT_TRUE(bounce.Redo());
    ASSERT_NO_FATAL_FAILURE(expectBounced("redone"));
}

// A clip muted by the clip-mute command drops out of what the engine plays
// into the file device while the other track's clip plays on unchanged;
// undone it sounds again as before, redone it is silent again.
TEST_F(MixdownProjectTest, AMutedClipIsSilentInWhatTheEnginePlaysAndSoundsAgainAfterUndo) {
    AddTake("one", 3, 300, 100);
    AddTake("two", 5, 300, 600);
    constexpr std::int32_t kFrames = 1000;
    const std::vector<std::int32_t> live = Play(kFrames);
    ASSERT_GE(live.size(), std::size_t(2 * kFrames));
    ASSERT_TRUE(std::any_of(live.begin() + 2 * 100, live.begin() + 2 * 400, [](std::int32_t v) { return v != 0; }));

    vexil_test::FakeProjectDocument document(seq_);
    // The clip of the first take: the one that starts at sample 100.
    CStream* muted = nullptr;
    std::int32_t clips = 0;
    for (CTrack* track : Tracks())
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i, ++clips)
            if (track->GetStreamAt(i)->GetAbsStart().GetSamples(nullptr, 0) == 100)
                muted = track->GetStreamAt(i);
    ASSERT_EQ(clips, 2);
    ASSERT_NE(muted, nullptr);
    ASSERT_TRUE(commands::RunClipMute(&document, muted, 1, nullptr));
    EXPECT_EQ(document.history.GetCount(), 1);

    const auto expectMuted = [&](const char* when) {
        const std::vector<std::int32_t> played = Play(kFrames);
        ASSERT_GE(played.size(), std::size_t(2 * kFrames)) << when;
        for (std::size_t i = 0; i < std::size_t(2 * kFrames); ++i) {
            if (i / 2 < 600)
                ASSERT_EQ(played[i], 0) << when << ", frame " << i / 2;
            else
                ASSERT_NEAR(played[i], live[i], 1) << when << ", frame " << i / 2;
        }
    };
    expectMuted("muted");
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(muted->GetClipPtr()->TestFlags(CClip::kMuted), 0);
    const std::vector<std::int32_t> undone = Play(kFrames);
    ASSERT_GE(undone.size(), std::size_t(2 * kFrames));
    for (std::size_t i = 0; i < std::size_t(2 * kFrames); ++i)
        ASSERT_NEAR(undone[i], live[i], 1) << "undone, frame " << i / 2;
    ASSERT_TRUE(document.history.Redo());
    expectMuted("redone");
}

// A muted audio track is absent from what the project plays and from its mixdown, the other
// track's words unchanged; a mixdown that leaves the track mute out plays it; unmuted, the
// mixdown is the open one again, word for word. The mute is set on the track alone (as the
// mixdown's own unmuting does) and through the track's mute parameter (as a strip's button
// does, its group reaching the track bus's mute control too).
TEST_F(MixdownProjectTest, AMutedAudioTrackIsAbsentFromTheMixdownAndUnmutedComesBackIdentical) {
    AddTake("one", 3, 300, 100);
    AddTake("two", 5, 300, 600, 1);
    ASSERT_EQ(Tracks().size(), 2u);
    CTrack* muted = Tracks().at(0);
    {
        app_test::ProjectFileDevice device(home_.path());
        ASSERT_TRUE(device.WithEngine(seq_, [&] {
            for (CTrack* t : Tracks())
                ASSERT_EQ(seq_->GetTopology()->AttachNodeAutomation(t->GetTrackId(), TRUE), S_OK);
        }));
        ASSERT_FALSE(HasFatalFailure());
    }
    const auto render = [&](const char* name, std::int32_t applyTrackMute) {
        CCmdAudBounceToFile bounce;
        const fs::path file = home_.path() / (std::string(name) + ".wav");
        bounce.Settings.FileName = Utf16(file);
        bounce.Settings.BitDepth = 24;
        bounce.Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
        bounce.Settings.ApplyTrackMute = applyTrackMute;
        EXPECT_TRUE(Bounce(&bounce)) << name;
        int channels = 0;
        return ReadMixdownWords(file, &channels);
    };
    constexpr std::int32_t kFrames = 900;  // the project's end
    const std::vector<std::int32_t> open = render("open", 1);
    ASSERT_GE(open.size(), std::size_t(2 * kFrames));
    const auto sounds = [](const std::vector<std::int32_t>& words, std::size_t from, std::size_t to) {
        return std::any_of(words.begin() + std::ptrdiff_t(2 * from), words.begin() + std::ptrdiff_t(2 * to),
                           [](std::int32_t v) { return v != 0; });
    };
    ASSERT_TRUE(sounds(open, 100, 400)) << "the first track plays";
    ASSERT_TRUE(sounds(open, 600, 900)) << "the second track plays";
    const std::vector<std::int32_t> live = Play(kFrames);
    ASSERT_GE(live.size(), std::size_t(2 * kFrames));

    struct Way {
        const char* what;
        void (*mute)(CTrack*, bool);
    };
    const Way ways[] = {
        {"the track's mute", [](CTrack* t, bool on) { t->SetMute(on ? TRUE : FALSE); }},
        {"the mute parameter", [](CTrack* t, bool on) { ASSERT_EQ(t->SetMixParam(2, 0, on ? 1.0f : 0.0f), S_OK); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        way.mute(muted, true);
        ASSERT_TRUE(muted->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);
        const std::vector<std::int32_t> silent = render("muted", 1);
        ASSERT_EQ(silent.size(), open.size());
        for (std::size_t i = 0; i < silent.size(); ++i) {
            if (i / 2 < 500)
                ASSERT_EQ(silent[i], 0) << "the muted track, frame " << i / 2;
            else
                ASSERT_EQ(silent[i], open[i]) << "the other track, frame " << i / 2;
        }
        const std::vector<std::int32_t> played = Play(kFrames);
        ASSERT_GE(played.size(), std::size_t(2 * kFrames));
        for (std::size_t i = 0; i < std::size_t(2 * kFrames); ++i) {
            if (i / 2 < 500)
                ASSERT_EQ(played[i], 0) << "played, the muted track, frame " << i / 2;
            else
                ASSERT_NEAR(played[i], live[i], 1) << "played, the other track, frame " << i / 2;
        }
        // Left out of the mixdown, the mute is not heard; the track stays muted afterwards.
        EXPECT_EQ(render("unapplied", 0), open);
        EXPECT_TRUE(muted->GetStrip().GetStatusFlags() & CStrip::kMutedByUser);
        EXPECT_EQ(render("still", 1), silent) << "the mute is back after a mixdown without it";

        way.mute(muted, false);
        EXPECT_EQ(render("again", 1), open);
    }
}

// New tracks take their pan from their own source's outputs: two stereo sources give two
// centred tracks, one source split into its two channels a hard left and a hard right track.
TEST_F(MixdownProjectTest, NewTracksArePannedByTheirOwnSourcesOutputs) {
    AddTake("one", 3, 600, 0);
    AddTake("two", 5, 400, 0, 1);
    const std::vector<CTrack*> takes = Tracks();
    ASSERT_EQ(takes.size(), 2u);
    const struct {
        std::int32_t channelFormat;
        std::set<std::int32_t> sources;
        std::vector<float> pans;
    } cases[] = {
        {BOUNCE_SETTINGS::kStereo, {takes[0]->GetTrackId(), takes[1]->GetTrackId()}, {0.5f, 0.5f}},
        {BOUNCE_SETTINGS::kSplit, {takes[0]->GetTrackId()}, {0.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channelFormat);
        const std::size_t before = Tracks().size();
        CCmdAudBounceToTrack bounce;
        bounce.Settings.SourceKind = BOUNCE_SETTINGS::kTrackSources;
        bounce.Settings.Sources = c.sources;
        bounce.Settings.ChannelFormat = c.channelFormat;
        bounce.Settings.FirstTrack = -1;
        ASSERT_TRUE(Bounce(&bounce));
        const std::vector<CTrack*> after = Tracks();
        ASSERT_EQ(after.size(), before + c.pans.size());
        for (std::size_t i = 0; i < c.pans.size(); ++i) {
            float pan = -1;
            ASSERT_EQ(after[before + i]->GetMixParam(1, 0, &pan), S_OK);
            EXPECT_FLOAT_EQ(pan, c.pans[i]) << "new track " << i;
        }
        ASSERT_TRUE(bounce.Undo());
    }
}

// The channels of a surround render placed as tracks one channel each (the placement the
// bounce runs once the files are written): every new track is routed to the project's surround
// bus, its panner at its own channel's speaker (left of centre, right of it, the centre itself)
// with full focus, and the LFE channel's track feeds the LFE send alone. Undone, the tracks go.
TEST_F(MixdownProjectTest, TracksMadeFromSurroundChannelsAreRoutedAndPannedToTheirSpeakers) {
    AddTake("one", 3, 600, 0);
    const std::size_t before = Tracks().size();
    ITopologyManager* topology = seq_->GetTopology();
    ASSERT_NE(topology, nullptr);
    const std::uint32_t channels = topology->GetSurroundConfigPtr()->GetChannelCount();
    ASSERT_GT(channels, 2u);
    // One mono file a channel made by the project's audio document, as the split render leaves them.
    std::vector<std::u16string> files;
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::u16string name;
        ASSERT_EQ(Document()->CreateWaveFile(&name, u"", 0, u"surround", nullptr, 1, false), S_OK);
        const fs::path path(platform::text::toUtf8(name));
        const test_omf::Bytes wave =
            test_omf::makeWave(1, static_cast<std::uint32_t>(rate_), 24, test_omf::Bytes(3 * 100, 1));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
        files.push_back(name);
    }
    std::int32_t busId = 0;
    CCmdAudBounceToTrack bounce;
    BOOL placed = FALSE;
    CTrkEvtSelection selection(seq_, nullptr);
    app_test::ProjectFileDevice device(home_.path());
    // The graph is connected once the engine runs the project.
    ASSERT_TRUE(device.WithEngine(seq_, [&] {
        // A surround aux bus feeding the main the take reaches.
        std::set<std::int32_t> mains;
        ASSERT_EQ(CollectMixSources(seq_, topology, BOUNCE_SETTINGS::kMains, &mains), S_OK);
        ASSERT_EQ(mains.size(), 1u);
        std::uint32_t newId = 0;
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->AllocNodeId(&newId, TRUE), S_OK);
        busId = static_cast<std::int32_t>(newId);
        ASSERT_EQ(topology->CreateBus(IAudioBus::kAuxBus, busId, 0, &bus), S_OK);
        ASSERT_EQ(topology->SetBusSurround(busId, TRUE), S_OK);
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0, input = 0;
        ASSERT_EQ(topology->GetNode(busId, &node, nullptr), S_OK);
        ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
        ASSERT_TRUE(SUCCEEDED(AssignTrackOutputBus(topology, busId, out, *mains.begin(), &input)));

        bounce.Settings.SourceKind = BOUNCE_SETTINGS::kBuses;
        bounce.Settings.ChannelFormat = BOUNCE_SETTINGS::kSplit;
        bounce.Settings.FirstTrack = -1;
        bounce.Project = seq_;
        bounce.OutputFiles = {files};
        placed = bounce.Do(&selection);
        if (placed)
            bounce.ApplyNewTrackPanning();
    }));
    ASSERT_TRUE(placed);
    const std::vector<CTrack*> after = Tracks();
    ASSERT_EQ(after.size(), before + channels);
    EXPECT_EQ(bounce.SurroundMaps[0].size(), channels);

    IParamConnectionGroups* groups = Document()->GetParamConnectionGroupsBorrowed();
    ASSERT_NE(groups, nullptr);
    // The value of a track's parameter group; -1 without one.
    const auto value = [&](std::int32_t track, const char* parameter) {
        GUID any = GUID_NULL, container = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
        GUID type{};
        EXPECT_TRUE(platform::com::parseGuid(std::string_view(parameter), &type));
        platform::com::ComPtr<IEnumParamConnectionGroups> found;
        std::uint32_t count = 0;
        platform::com::ComPtr<IParamConnectionGroup> group;
        double v = -1.0;
        if (SUCCEEDED(groups->FindByAttribute(&any, &container, track, &any, &any, &any, &type, 0xFFFFFFFFu, nullptr,
                                              found.GetAddressOf(), &count)) &&
            found && found->Next(1, group.GetAddressOf(), nullptr) == S_OK && group)
            group->GetValue(&v);
        return v;
    };
    constexpr const char* kAngle = "{825E90C9-9F03-4873-85BF-94ABCD6D06D2}";
    constexpr const char* kFocus = "{3397148B-64E8-4F21-835E-D1BC428B654E}";
    constexpr const char* kLfe = "{F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D}";
    std::map<std::string, double> angles;
    int lfeTracks = 0;
    for (std::size_t i = before; i < after.size(); ++i) {
        const std::int32_t id = after[i]->GetTrackId();
        const std::string name = platform::text::toUtf8(after[i]->GetName().GetString());
        SCOPED_TRACE(name);
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0, target = -1, targetInput = -1;
        ASSERT_EQ(topology->GetNode(id, &node, nullptr), S_OK);
        ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
        ASSERT_EQ(topology->GetConnection(id, out, &target, &targetInput), S_OK);
        EXPECT_EQ(target, busId) << "routed to the surround bus";
        const std::string channel = name.substr(name.rfind(", ") + 2);
        if (value(id, kLfe) > 0.5) {
            ++lfeTracks;
            EXPECT_NEAR(value(id, kLfe), 0.7952755905511811, 1e-6);
            EXPECT_EQ(value(id, kFocus), 0.0);
        } else {
            EXPECT_EQ(value(id, kLfe), 0.0);
            EXPECT_EQ(value(id, kFocus), 1.0);
            angles[channel] = value(id, kAngle);
        }
    }
    EXPECT_EQ(lfeTracks, 1);
    ASSERT_TRUE(angles.count("Front Left") && angles.count("Front Right") && angles.count("Front Center"))
        << ::testing::PrintToString(angles);
    EXPECT_GT(angles["Front Left"], 0.5);
    EXPECT_LT(angles["Front Right"], 0.5);
    EXPECT_DOUBLE_EQ(angles["Front Center"], 0.5);
    ASSERT_TRUE(bounce.Undo());
    EXPECT_EQ(Tracks().size(), before);
}

// A bounce to clips aimed at the source's own track places the clip there, no track made;
// undone, the track has its own clip only.
TEST_F(MixdownProjectTest, AClipBounceOntoTheSourcesOwnTrackLandsThere) {
    AddTake("kick", 3, 600, 0);
    CTrack* take = Tracks().at(0);
    const std::int32_t id = take->GetTrackId();
    ASSERT_EQ(take->GetStreamCount(), 1);
    CCmdAudBounceToClip bounce;
    bounce.Settings.Sources = {id};
    bounce.Settings.FirstTrack = 0;
    ASSERT_TRUE(Bounce(&bounce));
    ASSERT_EQ(Tracks().size(), 1u) << "no track is made";
    CTrack* track = nullptr;
    ASSERT_EQ(seq_->GetTrackById(id, &track), S_OK);
    EXPECT_EQ(track->GetStreamCount(), 2) << "the clip lands on the source's own track";
    ASSERT_EQ(bounce.OutputFiles.size(), 1u);
    ASSERT_EQ(bounce.OutputFiles[0].size(), 1u);
    EXPECT_TRUE(fs::exists(fs::path(platform::text::toUtf8(bounce.OutputFiles[0][0]))));
    ASSERT_TRUE(bounce.Undo());
    ASSERT_EQ(seq_->GetTrackById(id, &track), S_OK);
    EXPECT_EQ(track->GetStreamCount(), 1);
}

// A render progress that notes the automation render mode of the document being rendered.
class RenderModeProgress final : public IRenderProgress {
public:
    void Show() override {}
    BOOL Update(std::int64_t, std::int64_t) override {
        IAudioDocument* doc = nullptr;
        IAutomationDoc* automation = nullptr;
        if (SUCCEEDED(GetRenderEngine()->GetDocument(&doc)) && doc && SUCCEEDED(doc->GetAutomationDoc(&automation)) &&
            automation) {
            AUTOMATION_RENDERMODE mode = AUTOMATION_RENDERMODE_ALL;
            if (SUCCEEDED(automation->GetRenderMode(&mode)))
                modes.push_back(mode);
            automation->Release();
        }
        return FALSE;
    }
    void Hide() override {}
    std::vector<std::int32_t> modes;
};

// The automation a bounce takes part in is what it renders: a bounce to clips told to leave clip
// automation out renders with none (its settings apply no track, bus or effects automation), a
// bounce to tracks with every kind; the document's own mode comes back after each.
TEST_F(MixdownProjectTest, TheRenderTakesOnlyTheAutomationTheSettingsApply) {
    AddTake("one", 3, 600, 0);
    const std::int32_t id = Tracks().at(0)->GetTrackId();
    AUTOMATION_RENDERMODE before = AUTOMATION_RENDERMODE_NONE;
    ASSERT_EQ(automationDoc_->GetRenderMode(&before), S_OK);
    RenderModeProgress progress;
    progress_ = &progress;
    CCmdAudBounceToClip clip;
    clip.Settings.Sources = {id};
    clip.SuppressClipAutomation = 1;
    ASSERT_TRUE(Bounce(&clip));
    ASSERT_FALSE(progress.modes.empty());
    for (const std::int32_t mode : progress.modes)
        EXPECT_EQ(mode, 0);
    AUTOMATION_RENDERMODE after = AUTOMATION_RENDERMODE_NONE;
    ASSERT_EQ(automationDoc_->GetRenderMode(&after), S_OK);
    EXPECT_EQ(after, before);

    progress.modes.clear();
    CCmdAudBounceToTrack track;
    track.Settings.SourceKind = BOUNCE_SETTINGS::kTrackSources;
    track.Settings.Sources = {id};
    ASSERT_TRUE(Bounce(&track));
    ASSERT_FALSE(progress.modes.empty());
    EXPECT_EQ(progress.modes.front(), AUTOMATION_RENDERMODE_TRACK | AUTOMATION_RENDERMODE_CLIP |
                                          AUTOMATION_RENDERMODE_BUS | AUTOMATION_RENDERMODE_EFFECTS |
                                          AUTOMATION_RENDERMODE_MIXER);
    progress_ = nullptr;
    ASSERT_EQ(automationDoc_->GetRenderMode(&after), S_OK);
    EXPECT_EQ(after, before);
}

std::int32_t NoteTicks(const CEvent& note) {
    CXTime length;
    note.GetDurationTime(length, false);
    return static_cast<std::int32_t>(length.GetTicks64() >> 16);
}

// A partial range: in the private copy a track the range does not hold is silenced, and on
// the one it holds only what it chose is left: a note before the range and one after it go,
// the controller before it stays (it sets what the range plays with), and the note crossing the
// range end ends there. The project keeps every event as it was.
TEST_F(MixdownProjectTest, APartialRangeKeepsInTheCopyOnlyWhatTheRangeHolds) {
    AddTake("one", 3, 600, 0);
    const std::int32_t audioId = Tracks().at(0)->GetTrackId();
    std::int32_t midiId = 0;
    ASSERT_EQ(seq_->GetTopology()->GetNextTrackId(&midiId, TRUE), S_OK);
    CTrack* midi = CTrack::CreateTrack(seq_, midiId, 0, 1);
    ASSERT_NE(midi, nullptr);
    CStream* notes = CStream::CreateStream(midi, 0, CStream::kTrackStream);
    ASSERT_NE(notes, nullptr);
    CEvent controller(CEvent::CONTROL);
    controller.SetTick(0);
    ASSERT_EQ(notes->InsertEvent(notes->GetEventCount(), controller), 1);
    for (const auto& [tick, duration] : {std::pair{0, 240}, std::pair{480, 960}, std::pair{1200, 120}}) {
        CEvent note(CEvent::NOTE);
        note.SetTick(tick);
        note.SetDuration(duration);
        ASSERT_EQ(notes->InsertEvent(notes->GetEventCount(), note), 1);
    }
    ASSERT_EQ(notes->GetEventCount(), 4);

    CTrkEvtSelection selection(seq_, nullptr);
    const CXTime from(seq_->GetTimeServer(), std::int32_t{240}), thru(seq_->GetTimeServer(), std::int32_t{960});
    selection.SetTimeRange(&from, &thru, 0);
    selection.SelectTrack(midiId, TRUE, 0, 0xFFFFFFFF);
    ASSERT_TRUE(selection.IsTrackSelected(midiId));
    ASSERT_FALSE(selection.IsTrackSelected(audioId));

    CCmdAudBounceToTrack bounce;
    bounce.Project = seq_;
    bounce.StartTicks = 240;
    bounce.EndTicks = 960;
    bounce.StartSamples = from.GetSamples(nullptr, static_cast<std::uint32_t>(rate_));
    bounce.LengthSamples = thru.GetSamples(nullptr, static_cast<std::uint32_t>(rate_)) - bounce.StartSamples;
    ASSERT_GT(bounce.LengthSamples, 0);
    ASSERT_TRUE(bounce.PrepareMixdownCopy(&selection));
    ASSERT_NE(bounce.Copy, nullptr);
    CTrack* copiedAudio = nullptr;
    CTrack* copiedMidi = nullptr;
    ASSERT_EQ(bounce.Copy->GetTrackById(audioId, &copiedAudio), S_OK);
    ASSERT_EQ(bounce.Copy->GetTrackById(midiId, &copiedMidi), S_OK);
    EXPECT_TRUE(copiedAudio->GetStrip().archived) << "the track the range does not hold is silenced";
    EXPECT_FALSE(copiedMidi->GetStrip().archived);
    CStream* trimmed = copiedMidi->GetStreamAt(0);
    ASSERT_NE(trimmed, nullptr);
    std::vector<std::pair<int, std::int32_t>> left;
    for (std::int32_t i = 0; i < trimmed->GetEventCount(); ++i) {
        std::int32_t tick = 0;
        const CEvent* e = trimmed->GetEventAndTick(i, &tick);
        left.emplace_back(e->GetKind(), tick);
        if (e->GetKind() == CEvent::NOTE)
            EXPECT_EQ(NoteTicks(*e), 480) << "the note crossing the range end ends there";
    }
    const std::vector<std::pair<int, std::int32_t>> expected{{CEvent::CONTROL, 0}, {CEvent::NOTE, 480}};
    EXPECT_EQ(left, expected);

    // The project's own events are untouched.
    ASSERT_EQ(notes->GetEventCount(), 4);
    std::vector<std::int32_t> durations;
    for (std::int32_t i = 0; i < notes->GetEventCount(); ++i)
        if (notes->GetEvent(i)->GetKind() == CEvent::NOTE)
            durations.push_back(NoteTicks(*notes->GetEvent(i)));
    EXPECT_EQ(durations, (std::vector<std::int32_t>{240, 960, 120}));
    bounce.TearDown();
    EXPECT_EQ(bounce.Copy, nullptr);
}

}  // namespace

namespace {

bool MixdownFreezeMuted(CStream* stream) {
    return stream->GetClipPtr() && stream->GetClipPtr()->TestFlags(freeze::kFreezeMuteFlag) != 0;
}

// The first freeze of a track through the offline bounce: the rendered clip
// lands on the track itself, the track's own clip falls silent, and the
// project plays what it played live, within 1 LSB; undone the track plays
// its own clip again, redone the frozen one; thawed, its own clip again.
TEST_F(MixdownProjectTest, AFrozenTrackPlaysWhatItPlayedLiveUndoneAndRedone) {
    AddTake("one", 3, 600, 250);
    constexpr std::int32_t kFrames = 1100;
    const std::vector<std::int32_t> live = Play(kFrames);
    ASSERT_GE(live.size(), std::size_t(2 * kFrames));

    vexil_test::FakeProjectDocument document(seq_);
    FREEZE_SETTINGS& settings = GetFreezeSettings();
    settings.Reset();
    settings.FreezeTailDuration.SetValue(COleVariant(0.0));
    settings.SingleBouncePerTrack.SetValue(COleVariant(std::int32_t{1}, VT_I4));
    RegisterFreezeBounceRenderer();
    ASSERT_TRUE(HasFreezeRangeRenderer());
    CTrack* track = Tracks().at(0);
    ASSERT_EQ(track->GetStreamCount(), 1);
    CStream* own = track->GetStreamAt(0);
    const CClip* ownClip = own->GetClipPtr();

    CTrkEvtSelection selection(seq_, &document);
    const CXTime start(seq_->GetTimeServer(), std::int32_t{0});
    const CXTime end(seq_->GetTimeServer(), seq_->GetEndTicks(0));
    selection.SetTimeRange(&start, &end, 0);
    selection.SelectTrack(track->GetTrackId(), TRUE, 0, 0xFFFFFFFFu);
    BOOL frozen = FALSE;
    app_test::ProjectFileDevice device(home_.path());
    EXPECT_TRUE(device.WithEngine(seq_, [&] { frozen = RunFreezeTracks(&selection); }));
    SetFreezeRangeRenderer(nullptr);
    settings.Reset();
    ASSERT_TRUE(frozen);
    EXPECT_EQ(document.history.GetCount(), 1);
    EXPECT_EQ(track->GetStrip().freezeState, freeze::kFrozen);
    ASSERT_EQ(track->GetStreamCount(), 2);
    CStream* made = track->GetStreamAt(0) == own ? track->GetStreamAt(1) : track->GetStreamAt(0);
    EXPECT_TRUE(MixdownFreezeMuted(own));
    EXPECT_EQ(own->GetClipPtr(), ownClip) << "the render left the live project's clips alone";
    EXPECT_FALSE(MixdownFreezeMuted(made));
    // The new clip holds the take.
    const auto* clip = static_cast<const CAudEvent*>(made->GetEvent(0)->GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(clip->GetLength()) * clip->GetChannelCount());
    ASSERT_NE(clip->ReadInt16Samples(0, clip->GetLength(), samples.data()), 0);
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](std::int16_t v) { return v != 0; }));

    const auto expectPlays = [&](const char* when) {
        const std::vector<std::int32_t> played = Play(kFrames);
        ASSERT_GE(played.size(), std::size_t(2 * kFrames)) << when;
        for (std::size_t i = 0; i < std::size_t(2 * kFrames); ++i)
            ASSERT_NEAR(played[i], live[i], 1) << when << ", frame " << i / 2;
    };
    expectPlays("frozen");
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(track->GetStreamCount(), 1);
    EXPECT_FALSE(MixdownFreezeMuted(own));
    EXPECT_EQ(track->GetStrip().freezeState, freeze::kNotFrozen);
    expectPlays("undone");
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(track->GetStreamCount(), 2);
    EXPECT_TRUE(MixdownFreezeMuted(own));
    expectPlays("redone");

    // Thawed, the rendered clip is gone and the track plays its own again.
    CTrkEvtSelection thawing(seq_, &document);
    thawing.SetTimeRange(&start, &end, 0);
    thawing.SelectTrack(track->GetTrackId(), TRUE, 0, 0xFFFFFFFFu);
    ASSERT_TRUE(RunThawTracks(&thawing));
    EXPECT_EQ(track->GetStrip().freezeState, freeze::kNotFrozen);
    ASSERT_EQ(track->GetStreamCount(), 1);
    EXPECT_EQ(track->GetStreamAt(0), own);
    EXPECT_FALSE(MixdownFreezeMuted(own));
    expectPlays("thawed");
}

}  // namespace

namespace {

// A stereo or surround aux bus made in `topology`, feeding the main `main`; its id, 0 after a failure.
std::int32_t MakeAuxBus(ITopologyManager* topology, std::int32_t main, bool surround) {
    std::uint32_t id = 0;
    IAudioBus* bus = nullptr;
    IAudioProcessor* node = nullptr;
    std::int32_t out = 0, input = 0;
    if (FAILED(topology->AllocNodeId(&id, TRUE)) ||
        FAILED(topology->CreateBus(IAudioBus::kAuxBus, static_cast<std::int32_t>(id), 0, &bus)) ||
        (surround && FAILED(topology->SetBusSurround(static_cast<std::int32_t>(id), TRUE))) ||
        FAILED(topology->GetNode(static_cast<std::int32_t>(id), &node, nullptr)) || !node ||
        FAILED(node->GetOutputId(0, &out)) ||
        FAILED(AssignTrackOutputBus(topology, static_cast<std::int32_t>(id), out, main, &input)))
        return 0;
    return static_cast<std::int32_t>(id);
}

// The track's output 0 routed to `bus`.
bool RouteTrackTo(ITopologyManager* topology, std::int32_t track, std::int32_t bus) {
    IAudioProcessor* node = nullptr;
    std::int32_t out = 0, input = 0;
    return SUCCEEDED(topology->GetNode(track, &node, nullptr)) && node && SUCCEEDED(node->GetOutputId(0, &out)) &&
           SUCCEEDED(AssignTrackOutputBus(topology, track, out, bus, &input));
}

}  // namespace

// An aux bus added to the open project, with a track routed into it, is in the private copy
// the bounce renders: the file of a stereo bus's output holds what the bus plays (the project
// played live through it into the device), frame for frame, and the project keeps its bus. A
// surround bus is in the copy under its own id, surround and as wide, the track feeding it and
// it feeding the copy's main.
TEST_F(MixdownProjectTest, ABounceOfAnAuxBusAddedToTheOpenProjectHoldsWhatTheBusPlays) {
    AddTake("one", 3, 600, 200);
    const std::int32_t track = Tracks().at(0)->GetTrackId();
    ITopologyManager* topology = seq_->GetTopology();
    ASSERT_NE(topology, nullptr);
    // Where output 0 of `id` goes in `graph`; -1 for nowhere.
    const auto target = [](ITopologyManager* graph, std::int32_t id) {
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0, peer = -1, peerInput = -1;
        if (FAILED(graph->GetNode(id, &node, nullptr)) || !node || FAILED(node->GetOutputId(0, &out)) ||
            graph->GetConnection(id, out, &peer, &peerInput) != S_OK)
            return -1;
        return peer;
    };
    std::int32_t main = -1;
    std::int32_t busId = 0;
    CCmdAudBounceToFile bounce;
    const fs::path file = home_.path() / "bus.wav";
    bounce.Settings.FileName = Utf16(file);
    bounce.Settings.BitDepth = 24;
    bounce.Settings.ChannelFormat = BOUNCE_SETTINGS::kStereo;
    bounce.Settings.SourceKind = BOUNCE_SETTINGS::kBuses;
    BOOL rendered = FALSE;
    CTrkEvtSelection selection(seq_, nullptr);
    {
        app_test::ProjectFileDevice device(home_.path());
        ASSERT_TRUE(device.WithEngine(seq_, [&] {
            std::set<std::int32_t> mains;
            ASSERT_EQ(CollectMixSources(seq_, topology, BOUNCE_SETTINGS::kMains, &mains), S_OK);
            ASSERT_EQ(mains.size(), 1u);
            main = *mains.begin();
            busId = MakeAuxBus(topology, main, false);
            ASSERT_NE(busId, 0);
            ASSERT_TRUE(RouteTrackTo(topology, track, busId));
            bounce.Settings.Sources = {busId};
            rendered = bounce.RunWithSettings(&selection);
        }));
    }
    ASSERT_TRUE(rendered);
    IAudioBus* bus = nullptr;
    ASSERT_EQ(topology->GetBus(busId, &bus), S_OK) << "the project keeps its bus";
    EXPECT_EQ(target(topology, track), busId);
    const std::vector<std::int32_t> played = Play(static_cast<std::int32_t>(bounce.LengthSamples) + 512);
    int channels = 0;
    const std::vector<std::int32_t> words = ReadMixdownWords(file, &channels);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(words.size(), std::size_t(2 * bounce.LengthSamples));
    ASSERT_GE(played.size(), words.size());
    bool sounds = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        sounds = sounds || words[i] != 0;
        ASSERT_NEAR(words[i], played[i], 1) << "frame " << i / 2;
    }
    EXPECT_TRUE(sounds);

    // The private copy of a project whose track feeds a surround aux bus.
    CCmdAudBounceToFile copying;
    app_test::ProjectFileDevice device(home_.path());
    ASSERT_TRUE(device.WithEngine(seq_, [&] {
        const std::int32_t surround = MakeAuxBus(topology, main, true);
        ASSERT_NE(surround, 0);
        ASSERT_TRUE(RouteTrackTo(topology, track, surround));
        std::uint32_t width = 0;
        IAudioBus* made = nullptr;
        ASSERT_EQ(topology->GetBus(surround, &made), S_OK);
        ASSERT_EQ(made->GetChannelCount(&width), S_OK);
        ASSERT_GT(width, 2u);
        copying.Project = seq_;
        ASSERT_TRUE(copying.PrepareMixdownCopy(&selection));
        ITopologyManager* copy = copying.Copy->GetTopology();
        ASSERT_NE(copy, nullptr);
        IAudioBus* copied = nullptr;
        ASSERT_EQ(copy->GetBus(surround, &copied), S_OK);
        EXPECT_EQ(copied->GetKind(), static_cast<std::uint32_t>(IAudioBus::kAuxBus));
        EXPECT_EQ(copied->IsSurround(), S_OK);
        std::uint32_t copiedWidth = 0;
        ASSERT_EQ(copied->GetChannelCount(&copiedWidth), S_OK);
        EXPECT_EQ(copiedWidth, width);
        EXPECT_EQ(target(copy, track), surround) << "the track feeds the bus in the copy";
        IAudioBus* copyMain = nullptr;
        ASSERT_EQ(copy->GetBus(target(copy, surround), &copyMain), S_OK) << "the bus feeds a main";
        EXPECT_EQ(copyMain->GetKind(), static_cast<std::uint32_t>(IAudioBus::kOutputBus));
        IAudioBus* stereo = nullptr;
        EXPECT_EQ(copy->GetBus(busId, &stereo), S_OK) << "every aux bus is copied";
        copying.RestoreAfterRender();
        copying.TearDown();
    }));
}

// What the graph of the document being rendered looks like at the render's first round: where
// the bounced source's output 0 goes, how many outputs it has, and whether any aux bus or main
// is connected to anything.
class WiringProgress final : public IRenderProgress {
public:
    explicit WiringProgress(std::int32_t source) : source_(source) {}
    void Show() override {}
    BOOL Update(std::int64_t, std::int64_t) override {
        IAudioDocument* doc = nullptr;
        auto* audio = SUCCEEDED(GetRenderEngine()->GetDocument(&doc)) ? dynamic_cast<CAudDocument*>(doc) : nullptr;
        ITopologyManager* topology = audio ? audio->GetTopology() : nullptr;
        if (seen || !topology)
            return FALSE;
        seen = true;
        midiOutputOn = IsMidiOutputSwitchOn();
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0, peer = -1, peerInput = -1;
        if (SUCCEEDED(topology->GetNode(source_, &node, nullptr)) && node && SUCCEEDED(node->GetOutputId(0, &out)) &&
            topology->GetConnection(source_, out, &peer, &peerInput) == S_OK) {
            IAudioBus* bus = nullptr;
            outputFeedsABus = SUCCEEDED(topology->GetBus(peer, &bus)) && bus;
            outputConnected = true;
        }
        if (node)
            node->GetOutputCount(&outputs);
        for (const std::int32_t kind : {std::int32_t{IAudioBus::kAuxBus}, std::int32_t{IAudioBus::kOutputBus}}) {
            std::uint32_t count = 0;
            topology->GetBusCount(&count, kind);
            for (std::uint32_t i = 0; i < count; ++i) {
                IAudioBus* bus = nullptr;
                IAudioProcessor* processor = nullptr;
                if (FAILED(topology->GetBusByIndex(i, kind, &bus)) || !bus ||
                    FAILED(topology->GetNode(bus->GetId(), &processor, nullptr)) || !processor)
                    continue;
                std::uint32_t ins = 0, outs = 0;
                processor->GetInputCount(&ins);
                processor->GetOutputCount(&outs);
                for (std::uint32_t k = 0; k < ins + outs; ++k) {
                    std::int32_t stream = 0;
                    if ((k < ins ? processor->GetInputId(k, &stream) : processor->GetOutputId(k - ins, &stream)) == S_OK &&
                        topology->GetConnection(bus->GetId(), stream, &peer, &peerInput) == S_OK)
                        ++busConnections;
                }
            }
        }
        return FALSE;
    }
    void Hide() override {}
    bool seen = false;
    bool midiOutputOn = true;
    bool outputConnected = false;
    bool outputFeedsABus = true;
    std::uint32_t outputs = 0;
    int busConnections = 0;

private:
    std::int32_t source_;
};

// A bounce into clips takes the source's own output 0 to the renderer (no extra output, no bus
// between) and cuts every aux bus and main from everything while it renders: the clip holds the
// source's sound where it plays and silence where another track plays into the same main. After
// the render the project's graph is as it was; undone the clip goes, redone it is back.
TEST_F(MixdownProjectTest, AClipBounceRendersTheSourceAloneWithoutATeeAndWithTheBusesCut) {
    AddTake("kick", 3, 300, 0);
    AddTake("other", 5, 300, 400, 1);
    const std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    const std::int32_t id = tracks[0]->GetTrackId();
    ITopologyManager* topology = seq_->GetTopology();
    IAudioProcessor* node = nullptr;
    ASSERT_EQ(topology->GetNode(id, &node, nullptr), S_OK);
    std::uint32_t outputsBefore = 0;
    ASSERT_EQ(node->GetOutputCount(&outputsBefore), S_OK);
    std::int32_t out = 0, peerBefore = -1, peerInput = -1;
    ASSERT_EQ(node->GetOutputId(0, &out), S_OK);

    WiringProgress wiring(id);
    progress_ = &wiring;
    CCmdAudBounceToClip bounce;
    bounce.Settings.Sources = {id};
    ASSERT_TRUE(Bounce(&bounce));
    progress_ = nullptr;
    ASSERT_TRUE(wiring.seen);
    EXPECT_TRUE(wiring.outputConnected);
    EXPECT_FALSE(wiring.outputFeedsABus) << "output 0 feeds the renderer itself";
    EXPECT_EQ(wiring.outputs, outputsBefore) << "no output is added to the source";
    EXPECT_EQ(wiring.busConnections, 0) << "every aux bus and main is cut";
    EXPECT_FALSE(wiring.midiOutputOn) << "the MIDI outputs are off while the copy renders";
    EXPECT_TRUE(IsMidiOutputSwitchOn()) << "and on again after";
    ASSERT_EQ(topology->GetConnection(id, out, &peerBefore, &peerInput), S_OK) << "the project's route stays";

    ASSERT_EQ(Tracks().size(), 3u);
    CTrack* made = Tracks()[2];
    ASSERT_EQ(made->GetStreamCount(), 1);
    const CEvent* event = made->GetStreamAt(0)->GetEvent(0);
    ASSERT_NE(event, nullptr);
    const auto* clip = static_cast<const CAudEvent*>(event->GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    const auto channels = static_cast<std::size_t>(clip->GetChannelCount());
    std::vector<std::int16_t> samples(static_cast<std::size_t>(clip->GetLength()) * channels);
    ASSERT_GT(clip->GetLength(), 500) << "the range reaches into the other take";
    ASSERT_NE(clip->ReadInt16Samples(0, clip->GetLength(), samples.data()), 0);
    bool sounds = false, silentElsewhere = true;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i / channels < 300)
            sounds = sounds || samples[i] != 0;
        else
            silentElsewhere = silentElsewhere && samples[i] == 0;
    }
    EXPECT_TRUE(sounds);
    EXPECT_TRUE(silentElsewhere) << "the other track's sound is not in the clip";

    ASSERT_TRUE(bounce.Undo());
    EXPECT_EQ(Tracks().size(), 2u);
    ASSERT_TRUE(bounce.Redo());
    ASSERT_EQ(Tracks().size(), 3u);
    EXPECT_EQ(Tracks()[2]->GetStreamCount(), 1);
}
