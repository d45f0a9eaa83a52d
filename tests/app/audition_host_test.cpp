// The program's audition host under a real command audition: the option
// from the settings, the project made current and started once, window
// messages handed out while it waits and plays, the end of playback from
// the engine's poll or from a stop, and dropouts reported only when they
// happen during the audition. Fakes stand for the engine below the host.
#include "app/audition_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/ui/audition.h"
#include "foundation/settings/reg_key.h"
#include "model/seq/seq_props.h"
#include "platform/system/clock.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/wnd.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/ui/commands/ui_journal_fixture.h"
#include "tests/ui/commands/renaming_command.h"

namespace {

using vexil_test::RenamingCommand;

constexpr UINT kTick = WM_APP + 7;

// A hidden window whose every message lets 100 ms of the manual clock pass
// and posts the next one, standing for a dialog that keeps getting input.
class TickingWindow final : public CWnd {
public:
    explicit TickingWindow(platform::ManualClock* clock) {
        onMessage(kTick, [this, clock](WPARAM, LPARAM) -> LRESULT {
            ++handled;
            clock->advance(100);
            if (onTick)
                onTick();
            PostMessageW(m_hWnd, kTick, 0, 0);
            return 0;
        });
    }
    int handled = 0;
    std::function<void()> onTick;
};

class AuditionCaller final : public IAuditionCaller {
public:
    std::int32_t GetOwnTrackPosition() override { return -1; }
    void EnableAuditionButton() override { ++enabled; }
    void LeaveAuditionState() override { ++left; }
    int enabled = 0;
    int left = 0;
};

class ProgramAuditionHostTest : public vexil_test::UiJournalFixture {
protected:
    void SetUp() override {
        UiJournalFixture::SetUp();
        ASSERT_EQ(seq->ConnectHost(), S_OK);
        selection->SelectTrackId(2, TRUE);
        selection->SetFromThru(At(1.0), At(11.0));
        ASSERT_TRUE(window.CreateEx(0, nullptr, u"ticking", WS_OVERLAPPED, RECT{0, 0, 50, 50}, nullptr, 0));
        PostMessageW(window.GetSafeHwnd(), kTick, 0, 0);
        SetAuditionHost(&host);
    }
    void TearDown() override {
        SetAuditionHost(nullptr);
        UiJournalFixture::TearDown();
    }

    CXTime At(double seconds) {
        CXTime time(selection->GetFrom().GetConverter(), std::int32_t{0});
        time.SetSamples(std::llround(seconds * 1000.0), 1000);
        return time;
    }
    std::size_t Starts() const { return std::count(guardJournal.begin(), guardJournal.end(), std::string("start 0,0")); }

    platform::ManualClock clock;
    vexil_test::GuardJournal guardJournal;
    vexil_test::FakeEngineTransport transport{&guardJournal};
    TickingWindow window{&clock};
    // The engine's end-of-playback check: `endAfter` polls while playing.
    int polls = 0;
    int endAfter = 3;
    std::function<void()> whilePolled;
    app::CProgramAuditionHost host{&engine, &transport, [this]() -> std::int32_t {
                                       ++polls;
                                       if (whilePolled)
                                           whilePolled();
                                       if (polls < endAfter)
                                           return 0;
                                       transport.playing = false;
                                       return 1;
                                   }};
};

TEST_F(ProgramAuditionHostTest, TheDurationComesFromTheSettingsWithThreeSecondsByDefault) {
    host.ReadOptions();
    EXPECT_EQ(host.GetAuditionSeconds(), 3.0);
    CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"AuditionDuration", 2);
    host.ReadOptions();
    EXPECT_EQ(host.GetAuditionSeconds(), 2.0);

    RenamingCommand command;
    ASSERT_TRUE(command.Audition(nullptr, nullptr, &document));
    EXPECT_DOUBLE_EQ(command.ranFrom, 1.0);
    EXPECT_DOUBLE_EQ(command.ranThru, 3.0);
}

TEST_F(ProgramAuditionHostTest, TheProjectPlaysOnceFromTheStretchUntilTheEngineReportsItsEnd) {
    std::int64_t playedFrom = -1, playedThru = -1;
    std::uint64_t startedAt = 0;
    whilePolled = [&] {
        if (polls == 1) {
            startedAt = clock.nowMs();
            playedFrom = seq->GetShuttleProps().from;
            playedThru = seq->GetShuttleProps().thru;
        }
    };
    const CString nameBefore = Track(2)->GetName(TRUE);
    RenamingCommand command;
    AuditionCaller caller;
    ASSERT_TRUE(RunCommandAudition(&command, &caller, &document, &host));

    EXPECT_EQ(engine.current, seq);
    EXPECT_EQ(Starts(), 1u);
    EXPECT_EQ(caller.enabled, 1);
    // Half a second of messages first, then one poll per message until the end.
    EXPECT_GE(startedAt, 500u);
    EXPECT_EQ(polls, 3);
    EXPECT_GE(window.handled, 5 + 3);
    EXPECT_EQ(playedFrom, At(1.0).GetTicks64());
    EXPECT_EQ(playedThru, At(4.0).GetTicks64());
    EXPECT_FALSE(host.IsTransportRunning());
    EXPECT_TRUE(command.IsUndone());
    EXPECT_EQ(Track(2)->GetName(TRUE), nameBefore);
    EXPECT_EQ(caller.left, 1);

    // Something that plays already is not started again.
    transport.playing = true;
    host.Play(seq);
    ASSERT_TRUE(host.IsTransportRunning());
    host.Play(seq);
    EXPECT_EQ(Starts(), 2u);
}

TEST_F(ProgramAuditionHostTest, AStopWhilePlayingEndsTheAuditionWithoutTheEnginesEnd) {
    endAfter = 1000;
    int ticksWhilePlaying = 0;
    window.onTick = [&] {
        if (host.IsTransportRunning() && ++ticksWhilePlaying == 2)
            StopTransportForAudition();  // the audition button pressed again
    };
    RenamingCommand command;
    ASSERT_TRUE(command.Audition(nullptr, nullptr, &document));
    EXPECT_EQ(ticksWhilePlaying, 2);
    EXPECT_LT(polls, 5);
    EXPECT_NE(std::find(guardJournal.begin(), guardJournal.end(), "stop 0"), guardJournal.end());
    EXPECT_FALSE(host.IsTransportRunning());
    EXPECT_TRUE(command.IsUndone());
}

TEST_F(ProgramAuditionHostTest, ADropoutIsReportedOnceAndOnlyWhenItCameAfterTheStart) {
    struct Case {
        const char* name;
        std::uint32_t before;  // counted before playback started
        std::uint32_t during;  // counted while it played
        bool reported;
    };
    for (const Case& c : {Case{"none", 0, 0, false}, Case{"before the start", 2, 0, false},
                          Case{"while playing", 2, 1, true}}) {
        SCOPED_TRACE(c.name);
        doc->dropoutCount = c.before;
        doc->acknowledgedDropouts = 0;
        transport.playing = false;
        host.Play(seq);
        ASSERT_TRUE(host.IsTransportRunning());
        doc->dropoutCount += c.during;
        polls = endAfter;
        host.DispatchAndPoll();
        EXPECT_FALSE(host.IsTransportRunning());
        EXPECT_EQ(host.HasNewAudioDropout(), c.reported ? TRUE : FALSE);
        EXPECT_FALSE(host.HasNewAudioDropout());
    }
}

}  // namespace
