// Tempo edits in the program beyond a single entry: the Insert Series of Tempos command writes
// a ramp over the selected range through its dialog (one undo step), a step below one is
// refused before anything changes, and a tempo change that would start an audio clip before
// zero trims the clip inside the tempo's own undo step.
#include "tests/ui/views/time/time_views_fixture.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "model/undo/dupe_swap_records.h"
#include "interfaces/topology_manager.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_topology_graph.h"
#include "ui/commands/series_dialogs.h"
#include "ui/views/time/marker_pick_dlg.h"
#include "ui/views/time/tempo_dlg.h"
#include "ui/views/time/tempo_edits.h"

namespace {

using time_views_test::TimeViewsTest;

// Length in ticks of a 4/4 measure at 960 ticks a quarter; the expected ramps below are written as
// offsets from its multiples.
constexpr std::int32_t kSeriesMeasure = 3840;

using SeriesEntries = std::vector<std::pair<std::int32_t, std::int32_t>>;  // {tempo, tick}

// The tests work on a fresh project whose map starts as one entry, 100.00 BPM at tick 0. Tempos
// are held in hundredths of a BPM, so text typed as "120.00" comes back from the map as 12000.
class TempoSeriesTest : public TimeViewsTest {
protected:
    // The dialogs and the drawing hook are registered before the project is made. The map is
    // fetched last because it belongs to the new project's sequence; a test that called
    // NewProject() again would have to fetch it again.
    void SetUp() override {
        TimeViewsTest::SetUp();
        SetTimeViewDialogs(&GetTimeViewDialogsImpl());
        SetTempoDrawingHook(&FixClipStartsAfterTempoChange);
        NewProject();
        map = seq->GetTempoMap();
    }
    // Both registrations live outside the fixture object, so they are taken back here, before the
    // base class tears down; otherwise they would stay set for the tests that follow.
    void TearDown() override {
        SetTempoDrawingHook(nullptr);
        SetTimeViewDialogs(nullptr);
        TimeViewsTest::TearDown();
    }
    // A command as the main window's menu sends it, with steps acting on its dialog (found by
    // one of its controls).
    void RunCommand(UINT command, int control, std::vector<std::function<void(HWND)>> steps) {
        // The counting step goes in last, so ran reaches 1 only when the dialog was found and the
        // steps before it have run.
        ran = 0;
        steps.push_back([this](HWND) { ++ran; });
        // The steps have to be waiting before the command is posted, since the dialog opens while
        // Pump() is handling that message.
        dialog_input::WhenDialogWith(control, std::move(steps));
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, command, 0);
        Pump();
        Pump();
        // A failed ASSERT here leaves this helper but not the calling test, which carries on with
        // its own checks.
        ASSERT_EQ(ran, 1) << "the dialog opened and every step ran";
    }
    // The 64-bit time carries the tick above 16 fraction bits. The tick is widened before the
    // shift because a 32-bit value would overflow from tick 32768 on, which is less than nine
    // measures.
    void Select(std::int32_t from, std::int32_t thru) {
        const CXTime f(seq->GetTimeServer(), std::int64_t{from} << 16);
        const CXTime t(seq->GetTimeServer(), std::int64_t{thru} << 16);
        doc->GetSelection()->SetTimeRange(&f, &t, 0);
    }
    void AddTempo(std::int32_t tempo, std::int32_t tick) {
        CTempoEntry e;
        e.tempo = tempo;
        e.tick = tick;
        ASSERT_TRUE(CAddTempo::Execute(seq, e, nullptr));
    }
    // Copies the entries out in index order, so a comparison also checks their order and a saved
    // result is not touched by later edits.
    SeriesEntries Map() {
        SeriesEntries out;
        for (int i = 0; i < map->GetEntryCount(); ++i)
            out.emplace_back(map->GetEntry(i)->tempo, map->GetEntry(i)->tick);
        return out;
    }
    int HistoryCount() { return doc->GetUndoHistory()->GetCount(); }

    // Borrowed from the sequence and not freed here.
    CTempoMap* map = nullptr;
    int ran = 0;
};

// The ramps through the dialog, each one undo step that restores the map exactly.
TEST_F(TempoSeriesTest, TheDialogWritesARampOverTheSelectedRangeAsOneStep) {
    AddTempo(9000, 2 * kSeriesMeasure);  // inside every range below: the ramp replaces it
    struct Case {
        std::int32_t from, thru;
        const char *start, *end, *step;
        SeriesEntries expected;
    };
    // The falling ramp from 120.00 to 100.00 by 1.00 has 20 steps over 15360 ticks, so 768 ticks
    // each. With both ends written that makes 21 entries, the last being 10000 at tick 19200.
    const std::int32_t m1 = kSeriesMeasure, m5 = 5 * kSeriesMeasure;
    SeriesEntries descending{{10000, 0}};
    for (int k = 0; k <= 20; ++k)
        descending.emplace_back(12000 - k * 100, m1 + k * (m5 - m1) / 20);
    // A step's width is the range divided by the number of steps, fractions included: 0.50 / 0.20
    // is 2.5 steps, and 15360 / 2.5 gives 6144 ticks. A flat ramp needs a single entry. In the
    // five-tick case ten steps share a tick and the first to land there is kept, so tempos rise by
    // 10.00 a tick; the 9000 at tick 7680 lies past that range and stays.
    const Case cases[] = {
        // 100.00 up to 100.50 by 0.20: two whole steps fit, 100.50 itself is never written.
        {m1, m5, "100.00", "100.50", "0.20", {{10000, 0}, {10000, m1}, {10020, m1 + 6144}, {10040, m1 + 12288}}},
        {m1, m5, "120.00", "120.00", "1.00", {{10000, 0}, {12000, m1}}},
        {m1, m5, "120.00", "100.00", "1.00", descending},
        // Five ticks for fifty steps: passes landing on the tick already written are left out.
        {m1, m1 + 5, "100.00", "150.00", "1.00",
         {{10000, 0}, {10000, m1}, {11000, m1 + 1}, {12000, m1 + 2}, {13000, m1 + 3}, {14000, m1 + 4},
          {15000, m1 + 5}, {9000, 2 * kSeriesMeasure}}},
        // From zero: the first entry survives, taking the ramp's first tempo.
        {0, m5, "130.00", "129.00", "0.50", {{13000, 0}, {12950, m5 / 2}, {12900, m5}}},
    };
    for (const Case& c : cases) {
        // The closing undo of the previous case has put the map back, so the cases share one
        // starting point and their order does not matter.
        const SeriesEntries before = Map();
        Select(c.from, c.thru);
        RunCommand(commands::kCmdSeriesOfTempos, CSeriesOfTemposDlg::kStep, {[&](HWND d) {
                       dialog_input::TypeIntoEditDialog(d, CSeriesOfTemposDlg::kStartTempo, c.start);
                       dialog_input::TypeIntoEditDialog(d, CSeriesOfTemposDlg::kEndTempo, c.end);
                       dialog_input::TypeIntoEditDialog(d, CSeriesOfTemposDlg::kStep, c.step);
                       dialog_input::ClickEditDialogButton(d, IDOK);
                   }});
        EXPECT_EQ(Map(), c.expected) << c.start << " to " << c.end << " by " << c.step;
        UndoKey();
        EXPECT_EQ(Map(), before) << "undone";
        RedoKey();
        EXPECT_EQ(Map(), c.expected) << "redone";
        UndoKey();
    }
}

TEST_F(TempoSeriesTest, TheDialogOffersItsLastValuesAndCancelChangesNothing) {
    Select(kSeriesMeasure, 2 * kSeriesMeasure);
    // The step field is left as the dialog offers it, so the exact number of entries is not
    // assumed below, just that a ramp was added.
    RunCommand(commands::kCmdSeriesOfTempos, CSeriesOfTemposDlg::kStep, {[&](HWND d) {
                   dialog_input::TypeIntoEditDialog(d, CSeriesOfTemposDlg::kStartTempo, "90.00");
                   dialog_input::TypeIntoEditDialog(d, CSeriesOfTemposDlg::kEndTempo, "95.00");
                   dialog_input::ClickEditDialogButton(d, IDOK);
               }});
    const SeriesEntries written = Map();
    ASSERT_GT(written.size(), 2u);
    const int steps = HistoryCount();
    std::u16string start, end;
    // The shown texts are read before anything is typed. The 200.00 typed afterwards gives Cancel
    // a changed value to throw away.
    RunCommand(commands::kCmdSeriesOfTempos, CSeriesOfTemposDlg::kStep, {[&](HWND d) {
                   start = dialog_input::ShownText(d, CSeriesOfTemposDlg::kStartTempo);
                   end = dialog_input::ShownText(d, CSeriesOfTemposDlg::kEndTempo);
                   dialog_input::TypeIntoEditDialog(d, CSeriesOfTemposDlg::kEndTempo, "200.00");
                   dialog_input::ClickEditDialogButton(d, IDCANCEL);
               }});
    EXPECT_EQ(start, u"90.00");
    EXPECT_EQ(end, u"95.00");
    EXPECT_EQ(Map(), written);
    EXPECT_EQ(HistoryCount(), steps);
}

TEST_F(TempoSeriesTest, AStepBelowOneIsRefusedBeforeAnythingChanges) {
    AddTempo(9000, kSeriesMeasure);
    const SeriesEntries before = Map();
    const int steps = HistoryCount();
    // Zero is the nearest value below the smallest step of 1 (0.01 BPM). A negative step is
    // refused even though this ramp falls: the direction comes from the two tempos, and the step
    // is just a size.
    for (const std::int32_t step : {0, -100})
        EXPECT_EQ(ApplySeriesOfTempos(doc, 0, 4 * kSeriesMeasure, 12000, 10000, step), E_INVALIDARG) << step;
    EXPECT_EQ(Map(), before);
    EXPECT_EQ(HistoryCount(), steps);
    EXPECT_EQ(ApplySeriesOfTempos(doc, 0, 4 * kSeriesMeasure, 12000, 10000, 1000), S_OK) << "a step of 10.00 is fine";
    // Two steps of 10.00 over four measures put a change every two measures. The 9000 at the first
    // measure is replaced, and the entry at tick 0 takes the starting tempo.
    EXPECT_EQ(Map(), (SeriesEntries{{12000, 0}, {11000, 2 * kSeriesMeasure}, {10000, 4 * kSeriesMeasure}}));
}

TEST_F(TempoSeriesTest, TheSeriesIsOffWhileTheTransportPlaysAndBothNeedTheTimeViewsDialogs) {
    CCanDoCmdUI probe;
    EXPECT_TRUE(probe.IsCommandEnabled(commands::kCmdSeriesOfTempos, main_));
    // The playing state is not part of the project, so it is switched back before the remaining
    // checks.
    shell::SetTransportPlaying(TRUE);
    EXPECT_FALSE(probe.IsCommandEnabled(commands::kCmdSeriesOfTempos, main_));
    shell::SetTransportPlaying(FALSE);
    EXPECT_TRUE(probe.IsCommandEnabled(commands::kCmdTempo, main_));
    // Both come from the dialogs the time views register.
    SetTimeViewDialogs(nullptr);
    EXPECT_FALSE(probe.IsCommandEnabled(commands::kCmdTempo, main_));
    EXPECT_FALSE(probe.IsCommandEnabled(commands::kCmdSeriesOfTempos, main_));
}

// An audio clip whose window opens a second before its content's origin: at 100 bpm the origin
// (tick 1920) lies at 1.2 s and the clip starts at 0.2 s; at 300 bpm the origin moves to 0.4 s
// and the clip would start at -0.6 s.
TEST_F(TempoSeriesTest, ATempoChangeThatWouldStartAnAudioClipBeforeZeroTrimsItInTheSameStep) {
    vexil_test::FakeAudioEventLayer layer;
    vexil_test::FakeTopologyGraph* graph = audioDocs_.graphs.back().get();
    const std::int32_t id = graph->AddBus(ITopologyManager::kListTracks)->id;
    CTrack* track = CTrack::CreateTrack(seq, id, 0, 1);
    ASSERT_NE(track, nullptr);
    track->GetStrip().port = -1;
    // Puts one wave of the given length in a new stream, at a position given in samples. The
    // insert is checked with EXPECT because ASSERT cannot be used in a lambda that returns a
    // value.
    const auto audioClip = [&](std::int64_t atSample, std::int32_t frames) {
        CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
        CEvent wave{vexil_test::FakeAudioEvent(frames)};
        wave.SetTimeFromSamples(seq->GetTimeServer(), atSample);
        EXPECT_EQ(s->InsertEvent(0, wave), 1);
        return s;
    };
    // A second clip that already starts at zero, to show that the trim leaves such clips alone.
    CStream* early = audioClip(0, 1000);
    // Samples per second, found by inverting the length of one sample, so the test does not depend
    // on a particular rate: at 48000, one sample lasts 1/48000 s.
    const double perSecond = [&] {
        CXTime one(seq->GetTimeServer(), std::int32_t{0});
        one.SetSamples(1, 0);
        return 1.0 / one.GetSeconds();
    }();
    CStream* clip = audioClip(static_cast<std::int64_t>(1.2 * perSecond), static_cast<std::int32_t>(2 * perSecond));
    ASSERT_EQ(clip->GetStreamClass(), CStream::kClassAudio);
    CXTime opens(seq->GetTimeServer(), std::int32_t{0});
    opens.SetSamples(static_cast<std::int64_t>(0.2 * perSecond), 0);
    ASSERT_TRUE(SUCCEEDED(clip->SetAbsStart(opens)));
    struct Place {
        double origin, start, end;
    };
    // Seconds are worked out under the tempo in force at the call, so the "before" places must be
    // taken ahead of the tempo change.
    const auto where = [&](CStream* s) {
        return Place{s->GetAbsOffset().GetSeconds(), s->GetAbsStart().GetSeconds(), s->GetAbsEnd().GetSeconds()};
    };
    const Place before = where(clip);
    ASSERT_NEAR(before.origin, 1.2, 1e-6);
    ASSERT_NEAR(before.start, 0.2, 1e-6);
    const Place earlyBefore = where(early);

    RunCommand(kCmdTempoDialog, CTempoDlg::kTap, {[&](HWND d) {
                   dialog_input::TypeIntoEditDialog(d, CTempoDlg::kTempo, "300.00");
                   dialog_input::ClickEditDialogButton(d, IDOK);
               }});
    ASSERT_EQ(map->GetEntry(0)->tempo, 30000);
    // The origin is two quarters in, which is 0.4 s at 300 BPM. The window opened 1.0 s earlier,
    // so untrimmed it would run from -0.6 s for its old length; the expected end is taken from
    // that, which shows that the trim cuts the front and does not shift the clip. It serves for
    // both the change and its redo.
    const auto checkTrimmed = [&](const char* when) {
        const Place after = where(clip);
        EXPECT_NEAR(after.origin, 0.4, 1e-6) << when << ": the content stays at its tick";
        EXPECT_NEAR(after.start, 0.0, 1e-6) << when << ": the clip starts at zero";
        EXPECT_NEAR(after.end, 0.4 - 1.0 + (before.end - before.start), 1e-6) << when << ": the end is kept";
        const Place e = where(early);
        EXPECT_NEAR(e.start, earlyBefore.start, 1e-9) << when << ": a clip at zero is left alone";
        EXPECT_NEAR(e.end - e.start, earlyBefore.end - earlyBefore.start, 1e-9) << when;
    };
    checkTrimmed("changed");
    // A single undo has to bring back both the tempo and the clip's window; had the trim been a
    // step of its own, one of them would still be changed here.
    UndoKey();
    EXPECT_EQ(map->GetEntry(0)->tempo, 10000);
    const Place undone = where(clip);
    EXPECT_NEAR(undone.origin, before.origin, 1e-6);
    EXPECT_NEAR(undone.start, before.start, 1e-6) << "the clip's window is back with the tempo";
    EXPECT_NEAR(undone.end, before.end, 1e-6);
    RedoKey();
    EXPECT_EQ(map->GetEntry(0)->tempo, 30000);
    checkTrimmed("redone");
}

}  // namespace
