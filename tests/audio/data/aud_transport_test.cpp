// The audio transport facade: positions wrapped into the loop, the video
// position of a project without audio, cueing, the loop with and without
// video, the video drift correction, stopping, and the answers without an
// engine.
#include "audio/data/aud_transport.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_track.h"
#include "tests/audio/data/aud_transport_fakes.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

using aud_transport_test::CallLog;
using aud_transport_test::FakeNeighbours;
using aud_transport_test::FakeRender;
using aud_transport_test::FakeTransportEngine;
using aud_transport_test::FakeVideo;
using Calls = std::vector<std::string>;

struct TransportEventDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};

class AudTransportTest : public file_ref_test::FileRefFixture {
protected:
    AudTransportTest() {
        neighbours_.engine = &engine_;
        neighbours_.render = &render_;
        neighbours_.video = &video_;
    }
    void SetUp() override {
        FileRefFixture::SetUp();
        doc_ = NewDocument(48000, 24);
    }
    void TearDown() override {
        facade_.SetActiveAudioDocument(nullptr);
        doc_->Delete();
        FileRefFixture::TearDown();
    }
    // Gives the document a track whose clip ends at `end`.
    void AddAudioEnding(std::int32_t end) {
        clip_.reset(CAudEvent::Create());
        ASSERT_EQ(clip_->InsertSilence(0, end), 1);
        doc_->GetTrack(1, true, 0)->InsertEvent(0, clip_.get(), nullptr, nullptr, false);
    }
    void Activate() {
        facade_.SetActiveAudioDocument(doc_);
        log_.Take();
    }

    CallLog log_;
    FakeTransportEngine engine_{&log_};
    FakeRender render_;
    FakeVideo video_{&log_};
    FakeNeighbours neighbours_;
    CAudTransportFacade facade_{&neighbours_};
    CAudDocument* doc_ = nullptr;
    std::unique_ptr<CAudEvent, TransportEventDeleter> clip_;
};

TEST_F(AudTransportTest, EnginePositionsWrapIntoTheLoopUnlessScrubbing) {
    struct Case {
        std::int32_t start, end, engine, expected;
    };
    const Case cases[] = {
        {1000, 2000, 2500, 1500}, {1000, 2000, 2000, 2000}, {1000, 2000, 4100, 1100},
        {1000, 2000, 999, 999},   {1000, 1000, 1500, 1000}, {1000, 1000, 99999, 1000},
    };
    Activate();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " at " +
                     std::to_string(c.engine));
        ASSERT_TRUE(facade_.SetAudioLoop(c.start, c.end));
        engine_.position = c.engine;
        EXPECT_EQ(facade_.GetAudioPlayPosition(), c.expected);
    }
    ASSERT_TRUE(facade_.SetAudioLoop(1000, 2000));
    ASSERT_TRUE(facade_.SetAudioScrub(1, 0));
    engine_.position = 4100;
    EXPECT_EQ(facade_.GetAudioPlayPosition(), 4100);
    ASSERT_TRUE(facade_.SetAudioScrub(0, 0));
    EXPECT_EQ(facade_.GetAudioPlayPosition(), 1100);
    // A failing engine reads -1, never wrapped.
    engine_.positionResult = E_FAIL;
    EXPECT_EQ(facade_.GetAudioPlayPosition(), -1);
}

TEST_F(AudTransportTest, ProjectWithVideoButNoAudioReadsTheVideoPosition) {
    doc_->SetVideo(&video_, &video_);
    video_.count = 1;
    video_.totalLength = 20'000'000;  // 2 s: 96000 samples at 48 kHz
    video_.position = 1234;
    Activate();
    EXPECT_EQ(facade_.GetVideoLengthSamples(), 96000);
    engine_.position = 0;
    EXPECT_EQ(facade_.GetAudioPlayPosition(), 1234);
    engine_.position = 50;
    EXPECT_EQ(facade_.GetAudioPlayPosition(), 50);
    engine_.position = 0;
    facade_.ArmAudioTransport();
    EXPECT_EQ(facade_.GetAudioPlayPosition(), 0);
    facade_.StopAudioTransport(0, 0);
    EXPECT_FALSE(facade_.IsAudioTransportArmed());
    video_.positionResult = E_FAIL;
    EXPECT_EQ(facade_.GetAudioPlayPosition(), -1);
    // With audio in the project the engine answers.
    video_.positionResult = S_OK;
    AddAudioEnding(5000);
    facade_.SetActiveAudioDocument(doc_);
    EXPECT_EQ(facade_.GetActiveAudioEndTime(), 5000);
    EXPECT_EQ(facade_.GetAudioPlayPosition(), 0);
}

TEST_F(AudTransportTest, CueingRefusesNegativePositionsAndFoldsPastTheLoop) {
    Activate();
    EXPECT_FALSE(facade_.CueAudioAt(-5));
    EXPECT_EQ(log_.Take(), Calls{});
    ASSERT_TRUE(facade_.SetAudioLoop(1000, 2000));
    log_.Take();
    EXPECT_TRUE(facade_.CueAudioAt(3000));
    EXPECT_EQ(log_.Take(), (Calls{"video cue 1000", "cue 1000"}));
    EXPECT_TRUE(facade_.CueAudioAt(1500));
    EXPECT_EQ(log_.Take(), (Calls{"video cue 1500", "cue 1500"}));
    // A refusing video player keeps the engine where it is.
    video_.cueResult = E_FAIL;
    EXPECT_FALSE(facade_.CueAudioAt(1200));
    EXPECT_EQ(log_.Take(), (Calls{"video cue 1200"}));
}

TEST_F(AudTransportTest, LoopFollowsTheEngineAndTheVideoPlayer) {
    Activate();
    ASSERT_TRUE(facade_.SetAudioLoop(1000, 2000));
    // A refused range keeps the stored loop.
    engine_.loopResult = E_INVALIDARG;
    EXPECT_TRUE(facade_.SetAudioLoop(3000, 2500));
    EXPECT_EQ(facade_.GetLoopRange().start, 1000);
    EXPECT_EQ(facade_.GetLoopRange().end, 2000);
    engine_.loopResult = S_OK;

    // A negative bound clears the loop instead of wrapping every position
    // to -1.
    log_.Take();
    EXPECT_FALSE(facade_.SetAudioLoop(-1, 2000));
    EXPECT_FALSE(facade_.IsLoopEnabled());
    EXPECT_EQ(facade_.GetLoopRange().start, -1);
    EXPECT_EQ(log_.Take(), Calls{"clear loop"});
    engine_.position = 5000;
    EXPECT_EQ(facade_.GetAudioPlayPosition(), 5000);

    // With video the flag follows the player's answer; the range goes over
    // in 100-ns units.
    doc_->SetVideo(&video_, &video_);
    video_.count = 1;
    EXPECT_TRUE(facade_.SetAudioLoop(48000, 96000));
    EXPECT_EQ(log_.Take(), (Calls{"loop 48000 96000", "video loop 10000000 20000000"}));
    engine_.loopResult = E_FAIL;
    EXPECT_TRUE(facade_.SetAudioLoop(96000, 48000 * 3));
    EXPECT_EQ(facade_.GetLoopRange().start, 48000);  // the engine refused: not stored
    EXPECT_TRUE(facade_.ClearAudioLoop());
    EXPECT_FALSE(facade_.IsLoopEnabled());
}

// A loop recording's loop stands above the play loop: the engine loops over it, a play loop
// set or cleared meanwhile waits, and clearing the record loop gives the engine the play loop
// that stands then. A range that is not a loop is refused and changes nothing.
TEST_F(AudTransportTest, TheRecordLoopStandsAboveThePlayLoopUntilCleared) {
    Activate();
    ASSERT_TRUE(facade_.SetAudioLoop(1000, 2000));
    log_.Take();
    EXPECT_FALSE(facade_.SetAudioRecordLoop(5000, 5000));
    EXPECT_FALSE(facade_.SetAudioRecordLoop(-1, 5000));
    EXPECT_FALSE(facade_.IsRecordLoopSet());
    EXPECT_EQ(log_.Take(), Calls{});

    ASSERT_TRUE(facade_.SetAudioRecordLoop(4800, 9600));
    EXPECT_TRUE(facade_.IsRecordLoopSet());
    EXPECT_EQ(log_.Take(), Calls{"loop 4800 9600"});
    EXPECT_EQ(facade_.GetLoopRange().start, 4800);
    engine_.position = 10000;
    EXPECT_EQ(facade_.GetAudioPlayPosition(), 4800 + (10000 - 4800) % 4800) << "wrapped into the record loop";

    // The play loop moves and is cleared while recording: the engine keeps the record loop.
    EXPECT_TRUE(facade_.SetAudioLoop(100, 200));
    EXPECT_TRUE(facade_.ClearAudioLoop());
    EXPECT_TRUE(facade_.SetAudioLoop(300, 700));
    EXPECT_EQ(log_.Take(), Calls{});
    EXPECT_EQ(facade_.GetLoopRange().end, 9600);

    // Clearing gives back the play loop that stands now; a second clear does nothing.
    EXPECT_TRUE(facade_.ClearAudioRecordLoop());
    EXPECT_FALSE(facade_.IsRecordLoopSet());
    EXPECT_EQ(log_.Take(), Calls{"loop 300 700"});
    EXPECT_EQ(facade_.GetLoopRange().start, 300);
    EXPECT_TRUE(facade_.ClearAudioRecordLoop());
    EXPECT_EQ(log_.Take(), Calls{});

    // Without a play loop the record loop's clear leaves the engine without one.
    ASSERT_TRUE(facade_.ClearAudioLoop());
    log_.Take();
    ASSERT_TRUE(facade_.SetAudioRecordLoop(0, 48000));
    EXPECT_TRUE(facade_.ClearAudioRecordLoop());
    EXPECT_EQ(log_.Take(), (Calls{"loop 0 48000", "clear loop"}));
    EXPECT_FALSE(facade_.IsLoopEnabled());
}

TEST_F(AudTransportTest, PendingVideoSyncIsCorrectedByTheTimeUntilTheTick) {
    doc_->SetVideo(&video_, &video_);
    video_.count = 1;
    video_.totalLength = 20'000'000;
    Activate();
    const std::int64_t d = 3'000'000;
    neighbours_.nowMs = 1000;
    facade_.SetPendingVideoSync(d);
    neighbours_.nowMs = 1040;
    // Without a loop range in the player the sync waits.
    EXPECT_TRUE(facade_.ServiceAudioTransportTick());
    EXPECT_EQ(log_.Take(), Calls{});
    EXPECT_TRUE(facade_.IsVideoSyncPending());
    video_.loopStart = 0;
    EXPECT_TRUE(facade_.ServiceAudioTransportTick());
    EXPECT_EQ(log_.Take(), Calls{"video resync 1 " + std::to_string(d - 400'000)});
    EXPECT_TRUE(facade_.ServiceAudioTransportTick());
    EXPECT_EQ(log_.Take(), Calls{});
    // Setting the loop cancels a pending sync.
    facade_.SetPendingVideoSync(d);
    facade_.SetAudioLoop(0, 48000);
    EXPECT_FALSE(facade_.IsVideoSyncPending());
}

TEST_F(AudTransportTest, StoppingStopsRecordingEngineTakesAndVideo) {
    Activate();
    facade_.ArmAudioTransport();
    engine_.recording = 1;
    EXPECT_TRUE(facade_.StopAudioTransport(2, 0));
    EXPECT_EQ(log_.Take(),
              (Calls{"stop recording", "stop 2", "finish takes", "video stop"}));
    EXPECT_FALSE(facade_.IsAudioTransportArmed());

    EXPECT_TRUE(facade_.StopAudioTransport(0, 1));
    EXPECT_EQ(log_.Take(), (Calls{"stop 0", "video stop"}));

    facade_.ArmAudioTransport();
    engine_.finishResult = E_FAIL;
    EXPECT_FALSE(facade_.StopAudioTransport(0, 0));
    EXPECT_FALSE(facade_.IsAudioTransportArmed());
}

TEST_F(AudTransportTest, MoreAudioToPlayUntilTheEndOfTheDocument) {
    AddAudioEnding(5000);
    Activate();
    EXPECT_FALSE(facade_.HasMoreAudioToPlay());  // not running
    engine_.running = 1;
    engine_.position = 4999;
    EXPECT_TRUE(facade_.HasMoreAudioToPlay());
    engine_.position = 5000;
    EXPECT_FALSE(facade_.HasMoreAudioToPlay());
    engine_.recording = 1;
    EXPECT_TRUE(facade_.HasMoreAudioToPlay());
    render_.sound = 0;
    EXPECT_FALSE(facade_.HasMoreAudioToPlay());
}

TEST_F(AudTransportTest, ActivatingADocumentHandsItToTheEngineAndDeletingDetaches) {
    EXPECT_TRUE(facade_.SetActiveAudioDocument(doc_));
    EXPECT_EQ(log_.Take(), Calls{"format 48000 24"});
    EXPECT_EQ(render_.document.load(), static_cast<IAudioDocument*>(doc_));
    EXPECT_TRUE(facade_.SetActiveAudioDocument(nullptr));
    EXPECT_EQ(render_.document.load(), nullptr);

    // The program's facade forgets a document as it is destroyed.
    CAudDocument* other = NewDocument();
    SetActiveAudioDocument(other);
    EXPECT_EQ(GetActiveAudioDocument(), other);
    other->Delete();
    EXPECT_EQ(GetActiveAudioDocument(), nullptr);
}

TEST_F(AudTransportTest, WithoutAnEngineEveryFunctionAnswersAsStated) {
    neighbours_.withEngine = false;
    neighbours_.video = nullptr;
    neighbours_.render = nullptr;
    // Without a document first, then with one.
    for (bool withDocument : {false, true}) {
        SCOPED_TRACE(withDocument ? "document" : "no document");
        facade_.SetActiveAudioDocument(withDocument ? doc_ : nullptr);
        EXPECT_TRUE(facade_.CueAudioAt(10));
        EXPECT_EQ(facade_.GetAudioPlayPosition(), 0);
        EXPECT_EQ(facade_.GetActiveAudioEndTime(), 0);
        EXPECT_EQ(facade_.GetVideoLengthSamples(), 0);
        EXPECT_FALSE(facade_.IsAudioTransportActive());
        EXPECT_FALSE(facade_.IsAudioEngineRunning());
        EXPECT_FALSE(facade_.IsVideoPlaying());
        EXPECT_FALSE(facade_.IsAudioRecording());
        EXPECT_FALSE(facade_.SetAudioScrub(1, 0));
        EXPECT_FALSE(facade_.ScrubAudioTo(5));
        EXPECT_EQ(facade_.PrerollAudioAt(0, 0), withDocument ? 1 : 0);
        EXPECT_TRUE(facade_.StartAudioTransport());
        EXPECT_TRUE(facade_.ServiceAudioTransportTick());
        EXPECT_FALSE(facade_.HasMoreAudioToPlay());
        EXPECT_FALSE(facade_.HasMoreVideoToPlay());
        facade_.ArmAudioTransport();
        EXPECT_TRUE(facade_.StopAudioTransport(0, 0));
        EXPECT_FALSE(facade_.IsAudioTransportArmed());
        EXPECT_FALSE(facade_.SetAudioLoop(0, 100));  // only the engine enables it
        EXPECT_TRUE(facade_.ClearAudioLoop());
        EXPECT_TRUE(facade_.SetAudioRecordLoop(0, 100));
        EXPECT_TRUE(facade_.ClearAudioRecordLoop());
        EXPECT_TRUE(facade_.SetAudioPunchRange(0, 10));
        EXPECT_TRUE(facade_.ClearAudioPunchRange());
        EXPECT_TRUE(facade_.StartAudioRecording());
        EXPECT_TRUE(facade_.StopAudioRecording());
        EXPECT_TRUE(facade_.ResumeAudioTransport());
        EXPECT_TRUE(facade_.SuspendAudioTransport());
        facade_.SetAudioSyncPartners(nullptr, nullptr, 0);
        facade_.SetPendingVideoSync(5);
    }
    EXPECT_EQ(log_.Take(), Calls{});
}

TEST_F(AudTransportTest, EngineOpenAndRenderReadyFollowTheNeighbours) {
    struct Case {
        const char* name;
        bool withEngine;
        bool withRender;
        bool renderOpen;
        BOOL engineOpen;
        BOOL renderReady;
    };
    const Case cases[] = {
        {"nothing", false, false, false, 0, 0},
        {"engine only", true, false, false, 1, 0},
        {"render not opened", true, true, false, 1, 0},
        {"render opened", true, true, true, 1, 1},
        {"render opened without engine", false, true, true, 0, 1},
    };
    for (const Case& c : cases) {
        neighbours_.withEngine = c.withEngine;
        neighbours_.render = c.withRender ? &render_ : nullptr;
        render_.open = c.renderOpen;
        EXPECT_EQ(facade_.IsAudioEngineOpen(), c.engineOpen) << c.name;
        EXPECT_EQ(facade_.IsRenderEngineReady(), c.renderReady) << c.name;
    }
}

// Arming an audio track asks how many input channels there are: the engine's count, none
// without an engine.
TEST_F(AudTransportTest, TheInputChannelCountIsTheEnginesAndNoneWithoutOne) {
    engine_.inputChannels = 3;
    EXPECT_EQ(facade_.GetAudioInputChannelCount(), 3);
    neighbours_.withEngine = false;
    EXPECT_EQ(facade_.GetAudioInputChannelCount(), 0);
}

TEST_F(AudTransportTest, PrerollAndStartReachVideoAndEngine) {
    EXPECT_FALSE(facade_.PrerollAudioAt(100, 1));  // no document
    Activate();
    EXPECT_TRUE(facade_.PrerollAudioAt(100, 1));
    EXPECT_TRUE(facade_.StartAudioTransport());
    EXPECT_TRUE(facade_.SetAudioPunchRange(10, 20));
    EXPECT_EQ(log_.Take(), (Calls{"prepare 100 1", "video run", "start", "punch 10 20"}));
    engine_.startResult = E_FAIL;
    EXPECT_FALSE(facade_.StartAudioTransport());
}

TEST_F(AudTransportTest, AVideoLoopWithoutAnEngineNeverWrapsToMinusOne) {
    // Only the engine stores the range; the video player alone enables the
    // loop, which must not fold positions onto the empty (-1, -1) range.
    neighbours_.withEngine = false;
    doc_->SetVideo(&video_, &video_);
    video_.count = 1;
    Activate();
    EXPECT_TRUE(facade_.SetAudioLoop(1000, 2000));
    EXPECT_EQ(facade_.GetLoopRange().start, -1);
    EXPECT_EQ(facade_.GetAudioPlayPosition(), 0);
    log_.Take();
    EXPECT_TRUE(facade_.CueAudioAt(3000));
    EXPECT_EQ(log_.Take(), Calls{"video cue 3000"});
}

}  // namespace
