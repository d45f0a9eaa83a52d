// Auditioning a command: it runs on the first seconds of the selection while
// only the tracks it touches stay audible, plays once from a lent play range
// and is taken back, leaving the project, its tracks and its transport
// settings as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/track.h"
#include "platform/system/clock.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_synth_rack.h"
#include "tests/ui/commands/journal_fixture.h"
#include "tests/ui/commands/renaming_command.h"
#include "ui/commands/audition_run.h"
#include "ui/commands/command.h"

namespace {

// Runs command auditions against a fake host, caller and document and watches them from two sides.
// Host and caller append their calls to one shared log, which pins down the order of steps, while
// the whilePlaying callback samples track flags, names and transport settings in the middle of
// playback. The fixture first gives the project settings of its own, so snapshots taken before,
// during and after a run tell lent values from restored ones. The tests cover that order and
// restoration, the length of the stretch, the refusals, and the choice of audible tracks and
// clock.
constexpr GUID kSynth = platform::com::guidOf("0000000A-0000-0000-0000-0000000000BB");
// The fixture maps this output port to kSynth, so a track created on it feeds the synth.
constexpr std::int32_t kSynthPort = 5;

using vexil_test::RenamingCommand;

// The application side: every poll lets 100 ms pass before playback; a
// playback ends after `playPolls` polls.
class FakeHost final : public IAuditionHost {
public:
    explicit FakeHost(std::vector<std::string>* log) : log(log) {}
    double GetAuditionSeconds() override { return seconds; }
    BOOL IsTransportRunning() override { return running; }
    // Only starts a countdown; playback ends through later DispatchAndPoll calls. With playPolls
    // at 2, the first playing poll lowers left to 1 and the second clears running.
    void Play(CSeq* played) override {
        log->push_back(played ? "play" : "play nothing");
        running = TRUE;
        left = playPolls;
    }
    void DispatchAndPoll() override {
        // Polls made before Play count as settling: they move the manual clock and return without
        // touching the countdown.
        if (!running) {
            log->push_back("settle poll");
            clock.advance(100);
            return;
        }
        log->push_back("playing poll");
        // The callback comes before the countdown, so it still finds playback running, even on the
        // last poll. It is called on each playing poll, so a test that stores a sample keeps the
        // latest one.
        if (whilePlaying)
            whilePlaying();
        if (--left <= 0)
            running = FALSE;
    }
    BOOL HasNewAudioDropout() override {
        log->push_back("dropout question");
        return dropout;
    }

    std::vector<std::string>* log;
    // Advanced by settle polls alone; playing polls leave it where it is.
    platform::ManualClock clock;
    // The length of an audition in seconds. With From at 1.0 the stretch ends at 4.0, unless Thru
    // comes first or the command asks for the whole selection.
    double seconds = 3;
    BOOL running = FALSE;
    BOOL dropout = FALSE;
    int playPolls = 2;
    int left = 0;
    std::function<void()> whilePlaying;
};

class FakeCaller final : public IAuditionCaller {
public:
    explicit FakeCaller(std::vector<std::string>* log) : log(log) {}
    std::int32_t GetOwnTrackPosition() override { return ownPosition; }
    void EnableAuditionButton() override { log->push_back("enable button"); }
    void LeaveAuditionState() override { log->push_back("leave audition"); }

    std::vector<std::string>* log;
    // A zero-based track position, not an id: 2 stands for track 3. The default of -1 matches no
    // position.
    std::int32_t ownPosition = -1;
};

class CommandAuditionTest : public vexil_test::JournalFixture {
protected:
    CommandAuditionTest() {
        racks.synths = {{kSynth, 2}};
        outPorts.portCount = 6;
        outPorts.synthPorts[kSynthPort] = kSynth;
    }
    // Sets values that an audition has to replace and give back: clock source 2 where 0 or 3 is
    // lent, the now time at tick 123, and a play range from tick 7 to tick 9. Track 4 starts out
    // archived, so restoring must not simply make every track audible. The selected range lasts
    // ten seconds, longer than the host's three.
    void SetUp() override {
        JournalFixture::SetUp();
        ASSERT_EQ(seq->ConnectHost(), S_OK);  // the now time moves only when connected
        for (std::int32_t id = 1; id <= 5; ++id)
            Track(id)->SetName(u"t" + CString(std::to_string(id).c_str()));
        Track(4)->GetStrip().SetArchived(TRUE);
        seq->SetClockSource(2);
        CSeqShuttleProps shuttle;
        shuttle.from = 7 * CSeqShuttleProps::kOneTick;
        shuttle.thru = 9 * CSeqShuttleProps::kOneTick;
        seq->SetShuttleProps(shuttle);
        seq->SetNowWholeTicks(123);
        selection->SelectTrackId(2, TRUE);
        selection->SetFromThru(At(1.0), At(11.0));
    }

    // Borrows the converter of the selection's From, so the result can be compared with the
    // selection's own times. At 1000 samples a second the resolution is a millisecond: 2.5 becomes
    // 2500 samples.
    CXTime At(double seconds) {
        CXTime time(selection->GetFrom().GetConverter(), std::int32_t{0});
        time.SetSamples(std::llround(seconds * 1000.0), 1000);
        return time;
    }
    // Asks the project for its ids, so tracks a test adds are included, unlike in Names(), which
    // covers only ids 1 to 5.
    std::map<std::int32_t, BOOL> Archived() {
        std::map<std::int32_t, BOOL> flags;
        std::vector<std::int32_t> ids;
        seq->GetTrackIds(&ids, FALSE);
        for (const std::int32_t id : ids)
            flags[id] = Track(id)->GetStrip().archived;
        return flags;
    }
    std::map<std::int32_t, CString> Names() {
        std::map<std::int32_t, CString> names;
        for (std::int32_t id = 1; id <= 5; ++id)
            names[id] = Track(id)->GetName(TRUE);
        return names;
    }
    // The project's transport settings an audition lends and gives back.
    std::vector<std::int64_t> Transport() {
        // The order of these values matters, because the expected list in the first test is
        // written out to match it.
        const CSeqShuttleProps& s = seq->GetShuttleProps();
        return {seq->GetClockSource(), seq->GetNowWholeTicks(), s.flag1, s.flag2, s.flag3, s.from, s.thru};
    }
    // Besides creating the track, this enters its id in the document's topology, the fake's own
    // list of tracks.
    CTrack* AddTrack(std::int32_t id, std::int32_t port) {
        CTrack* track = CTrack::CreateTrack(seq, id, port, 1);
        EXPECT_NE(track, nullptr);
        doc->topology.tracks.push_back(id);
        return track;
    }

    vexil_test::FakeSynthRacks racks;
    vexil_test::FakeMidiOutPorts outPorts;
    vexil_test::FakeMidiInPorts inPorts;
    vexil_test::GuardJournal guardJournal;
    vexil_test::FakeEngineTransport transport{&guardJournal};
    // Declared before the host and caller that keep its address: members are destroyed in reverse
    // order, so the log outlives both.
    std::vector<std::string> log;
    FakeHost host{&log};
    FakeCaller caller{&log};
};

TEST_F(CommandAuditionTest, PlaysTheChangedStretchAloneAndTakesEverythingBack) {
    caller.ownPosition = 2;  // track 3 belongs to the caller
    const auto archivedBefore = Archived();
    const auto namesBefore = Names();
    const auto transportBefore = Transport();
    RenamingCommand command;
    // The same command auditions again after the first run took it back.
    // A dropout changes nothing: however playback ended, the caller leaves
    // its audition state.
    for (const BOOL dropout : {FALSE, TRUE}) {
        SCOPED_TRACE(dropout);
        log.clear();
        document.notices.clear();
        host.dropout = dropout;
        std::map<std::int32_t, BOOL> archivedWhilePlaying;
        CString nameWhilePlaying;
        std::vector<std::int64_t> transportWhilePlaying;
        host.whilePlaying = [&] {
            archivedWhilePlaying = Archived();
            nameWhilePlaying = Track(2)->GetName(TRUE);
            transportWhilePlaying = Transport();
        };

        ASSERT_TRUE(RunCommandAudition(&command, &caller, &document, &host));

        EXPECT_DOUBLE_EQ(command.ranFrom, 1.0);
        // From at 1.0 plus the host's 3 seconds gives 4.0, well short of Thru at 11.0.
        EXPECT_DOUBLE_EQ(command.ranThru, 4.0);
        EXPECT_EQ(nameWhilePlaying, CString(u"changed"));
        // Track 2 is selected and track 3 is the caller's, so these two stay audible. Tracks 1 and
        // 5 are archived for the playback, and 4 was archived already.
        std::map<std::int32_t, BOOL> expected = {{1, TRUE}, {2, FALSE}, {3, FALSE}, {4, TRUE}, {5, TRUE}};
        EXPECT_EQ(archivedWhilePlaying, expected);
        // Listed in the order of Transport(): internal clock, now time at the start of the
        // stretch, three flags set, then the play range. The now time is in whole ticks, the range
        // in finer units of which kOneTick make one tick.
        const std::vector<std::int64_t> lent = {
            0, At(1.0).GetTick(), TRUE, TRUE, TRUE, At(1.0).GetTicks64(), At(4.0).GetTicks64()};
        EXPECT_EQ(transportWhilePlaying, lent);

        // Five settle polls of 100 ms each put 500 ms on the manual clock before Play. The button
        // is enabled only once playback has started, and the dropout question comes before the
        // caller leaves its audition state.
        std::vector<std::string> expectedLog(5, "settle poll");
        for (const char* step :
             {"play", "enable button", "playing poll", "playing poll", "dropout question", "leave audition"})
            expectedLog.push_back(step);
        EXPECT_EQ(log, expectedLog);

        EXPECT_EQ(Names(), namesBefore);
        EXPECT_EQ(Archived(), archivedBefore);
        EXPECT_EQ(Transport(), transportBefore);
        // An undone command with no journal, and an empty history, show that the audition leaves
        // no undo step behind. The second pass relies on this when it runs the same command object
        // again.
        EXPECT_TRUE(command.IsUndone());
        EXPECT_EQ(command.GetJournal(), nullptr);
        EXPECT_EQ(document.history.GetCount(), 0);
        const auto& notices = document.notices;
        EXPECT_NE(std::find(notices.begin(), notices.end(), vexil_test::FakeProjectDocument::Notice{1, -1}),
                  notices.end());
        // Each remembered track is announced when archived and when put back;
        // the caller's own track is neither. (The swaps announce the changed
        // track 2 as well.)
        for (const std::int32_t id : {1, 3, 4, 5})
            EXPECT_EQ(std::count(notices.begin(), notices.end(),
                                 vexil_test::FakeProjectDocument::Notice{IProjectDocument::kHintTrackExchanged, id}),
                      id == 3 ? 0 : 2)
                << id;
    }
}

// All times are in seconds. The from and thru fields set the selection, whole makes the command
// ask for all of it, and the second ranThru is the end the command should be given.
struct StretchCase {
    const char* name;
    double from, thru;
    BOOL whole;
    double ranThru;
};

// The end is the smaller of From plus 3 and Thru: 1.0 to 11.0 gives 4.0, and 1.0 to 2.5 stays 2.5.
// With whole set the duration is ignored and the end is 11.0. An empty range is still run, from
// 2.0 to 2.0, though the play range lent for it is one tick long.
TEST_F(CommandAuditionTest, TheStretchIsTheDurationCutAtThru) {
    const std::vector<StretchCase> cases = {
        {"three seconds of ten", 1.0, 11.0, FALSE, 4.0},
        {"a selection shorter than the duration", 1.0, 2.5, FALSE, 2.5},
        {"an empty range", 2.0, 2.0, FALSE, 2.0},
        {"the whole selection", 1.0, 11.0, TRUE, 11.0},
    };
    const auto archivedBefore = Archived();
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(c.name);
        selection->SetFromThru(At(c.from), At(c.thru));
        RenamingCommand command;
        command.whole = c.whole;
        // Starts at -1, which no case expects, so a run that never reached playback would fail the
        // comparison below.
        std::int64_t playedThru = -1;
        host.whilePlaying = [&] { playedThru = seq->GetShuttleProps().thru; };
        // The caller is optional; without one there is no track of its own to keep audible.
        ASSERT_TRUE(RunCommandAudition(&command, nullptr, &document, &host));
        EXPECT_NEAR(command.ranThru, c.ranThru, 1e-9);
        // The project keeps its play range at least a tick long.
        EXPECT_EQ(playedThru,
                  std::max(At(c.ranThru).GetTicks64(), At(c.from).GetTicks64() + CSeqShuttleProps::kOneTick));
        EXPECT_EQ(Archived(), archivedBefore);
        EXPECT_EQ(Track(2)->GetName(TRUE), CString(u"t2"));
    }
}

// Separates two kinds of refusal. The failing command is run and returns failure, so its archived
// tracks and transport must be put back; the unhosted one is turned away before it runs. Neither
// leaves an entry in the log, not even a settle poll.
TEST_F(CommandAuditionTest, NothingPlaysWhenTheCommandCannotRun) {
    const auto archivedBefore = Archived();
    const auto transportBefore = Transport();
    RenamingCommand failing;
    failing.succeed = FALSE;
    EXPECT_FALSE(RunCommandAudition(&failing, &caller, &document, &host));
    EXPECT_GE(failing.ranFrom, 0.0);  // it was run, and failed
    EXPECT_EQ(failing.GetState(), CCommand::kNew);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Archived(), archivedBefore);
    EXPECT_EQ(Transport(), transportBefore);

    RenamingCommand unhosted;
    EXPECT_FALSE(RunCommandAudition(&unhosted, &caller, &document, nullptr));
    EXPECT_FALSE(unhosted.Audition(nullptr, nullptr, &document));  // no host installed
    // A ranFrom still below zero marks a command that never ran; the failing command above has it
    // at zero or more.
    EXPECT_LT(unhosted.ranFrom, 0.0);
    // With no selection in the document the audition is refused even though a host is given.
    document.selection = nullptr;
    EXPECT_FALSE(RunCommandAudition(&unhosted, &caller, &document, &host));
    EXPECT_LT(unhosted.ranFrom, 0.0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Archived(), archivedBefore);
}

// Track 6 is the only one selected and plays into the synth. Track 7 takes its input from that
// synth, so it must stay audible for 6 to be heard. Track 8 has the same input but was archived
// beforehand and stays so, while 9 has no such input and is archived for the playback.
TEST_F(CommandAuditionTest, AudioTracksCarryingAHeardSynthStayAudible) {
    AddTrack(6, kSynthPort);
    CTrack* carrier = AddTrack(7, -1);
    carrier->SetInputSource(-2);  // the synth's first output
    CTrack* archivedCarrier = AddTrack(8, -1);
    archivedCarrier->SetInputSource(-2);
    archivedCarrier->GetStrip().SetArchived(TRUE);
    AddTrack(9, -1);
    ASSERT_TRUE(carrier->IsSynthInput());
    selection->SelectTrackId(2, FALSE);
    selection->SelectTrackId(6, TRUE);
    const auto archivedBefore = Archived();

    std::map<std::int32_t, BOOL> whilePlaying;
    std::int32_t clock = -1;
    host.whilePlaying = [&] {
        whilePlaying = Archived();
        clock = seq->GetClockSource();
    };
    RenamingCommand command;
    ASSERT_TRUE(RunCommandAudition(&command, nullptr, &document, &host));
    EXPECT_FALSE(whilePlaying[6]);
    EXPECT_FALSE(whilePlaying[7]);
    EXPECT_TRUE(whilePlaying[8]);
    EXPECT_TRUE(whilePlaying[9]);
    EXPECT_EQ(clock, 0);  // MIDI only: the internal clock
    EXPECT_EQ(Archived(), archivedBefore);

    // Selected audio plays on the audio clock.
    selection->SelectTrackId(9, TRUE);
    // The callback installed above is still in place, so this run refreshes both samples. With 6
    // and 9 selected the lent clock source is 3, and the project's own 2 is back afterwards.
    ASSERT_TRUE(RunCommandAudition(&command, nullptr, &document, &host));
    EXPECT_EQ(clock, 3);
    EXPECT_FALSE(whilePlaying[9]);
    EXPECT_EQ(seq->GetClockSource(), 2);
}

}  // namespace
