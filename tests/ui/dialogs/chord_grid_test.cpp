// The chord grid by real mouse input: clicks on strings set them fingered on the row (the finger
// choice moving on and wrapping), open or not played; a click right of the strings moves the
// fingering to a new base fret, strings that fall to the nut becoming open and those below it not
// played; Strum plays the played strings 166 ms apart, holds a second and stops them all (on the
// manual clock); a string whose fret would take it past note 127 is never sounded; a chord of
// four strings only beeps.
#include <QApplication>
#include <QTest>

#include <atomic>
#include <thread>

#include "model/events/chord_data.h"
#include "model/seq/seq_services.h"
#include "platform/system/clock.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/support/track_output_recorder.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/dialogs/tracks/chord_grid.h"

namespace {

using Grid = CChordGridControl;

struct Entry {
    int fret, finger;
    bool operator==(const Entry&) const = default;
};

class TimedRecorder final : public vexil_test::TrackOutputRecorder {
public:
    HRESULT SendToTrackOutput(CTrack* track, const CEvent& event) override {
        times.push_back(GetTickCount());
        return TrackOutputRecorder::SendToTrackOutput(track, event);
    }
    std::vector<std::uint32_t> times;
};

class ChordGridTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        host.CreateEx(0, nullptr, u"host", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr, 0);
        ASSERT_TRUE(grid.Create(RECT{0, 0, 200, 240}, &host, 1692));
        chord.SetSize(6);
        grid.SetChord(&chord);
        grid.SetTrack(track());
        SetMidiOutPorts(&out);
    }
    void TearDown() override {
        SetMidiOutPorts(nullptr);
        grid.DestroyWindow();
        host.DestroyWindow();
        vexil_test::UiAppTest::TearDown();
    }
    static CTrack* track() { return reinterpret_cast<CTrack*>(std::uintptr_t{0x1000}); }
    void Set(std::vector<Entry> entries) {
        chord.SetSize(static_cast<std::int32_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            chord.SetFirst(static_cast<std::int32_t>(i), static_cast<std::int8_t>(entries[i].fret));
            chord.SetSecond(static_cast<std::int32_t>(i), static_cast<std::int8_t>(entries[i].finger));
        }
        grid.SetChord(&chord);
    }
    std::vector<Entry> Entries() const {
        std::vector<Entry> out;
        for (std::int32_t i = 0; i < chord.GetSize(); ++i)
            out.push_back({chord.GetFirst(i), chord.GetSecond(i)});
        return out;
    }
    // Input reaches the windows through the message queue.
    static void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    void Click(int string, int row) {
        const POINT p = grid.PointOf(string, row);
        QTest::mouseClick(platform::ui::qt::widgetOf(grid.m_hWnd), Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
        Pump();
    }

    CWnd host;
    Grid grid;
    CChordData chord;
    TimedRecorder out;
};

TEST_F(ChordGridTest, ClicksOnStringsFingerOpenAndMuteThem) {
    Set({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    struct Case {
        int finger, string, row;
        Entry expected;
        int fingerAfter;
    };
    const Case cases[] = {
        {3, 2, 2, {2, 3}, 4},   // base fret 0: row 2 is fret 2
        {5, 4, 1, {1, 5}, 1},   // finger 5 wraps to 1
        {2, 1, 0, {0, 0}, 2},   // the nut row opens the string
        {0, 3, 3, {0, 0}, 0},   // the open choice
        {-1, 5, 2, {0, -1}, -1},  // not played
    };
    for (const Case& c : cases) {
        grid.SetFinger(c.finger);
        Click(c.string, c.row);
        EXPECT_EQ(Entries()[static_cast<std::size_t>(c.string)], c.expected) << "string " << c.string;
        EXPECT_EQ(grid.GetFinger(), c.fingerAfter) << "string " << c.string;
    }
    // Only the strings clicked changed.
    EXPECT_EQ(Entries()[0], (Entry{0, 0}));
}

TEST_F(ChordGridTest, ANewBaseFretMovesTheFrettedStrings) {
    Set({{3, 1}, {5, 2}, {0, 0}, {0, -1}, {1, 1}, {2, 3}});
    std::vector<std::int32_t> asked;
    grid.askBaseFret = [&](std::int32_t* value, std::int32_t lowest, std::int32_t highest) {
        asked.insert(asked.end(), {*value, lowest, highest});
        *value = 4;  // row 1 at fret 4: base fret 3
        return TRUE;
    };
    Click(6, 1);
    EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 1, 12}));
    EXPECT_EQ(Entries(), (std::vector<Entry>{{6, 1}, {8, 2}, {0, 0}, {0, -1}, {4, 1}, {5, 3}}));

    // Base fret 3 to 0 asked on row 3 with 1: every fretted string down by 5.
    Set({{6, 1}, {8, 2}, {0, 0}, {0, -1}, {5, 1}, {4, 3}});
    grid.askBaseFret = [](std::int32_t* value, std::int32_t, std::int32_t) {
        *value = 1;
        return TRUE;
    };
    Click(7, 3);
    EXPECT_EQ(Entries(), (std::vector<Entry>{{1, 1}, {3, 2}, {0, 0}, {0, -1}, {0, 0}, {0, -1}}));
    // A refused question changes nothing.
    grid.askBaseFret = [](std::int32_t*, std::int32_t, std::int32_t) { return FALSE; };
    Click(6, 2);
    EXPECT_EQ(Entries(), (std::vector<Entry>{{1, 1}, {3, 2}, {0, 0}, {0, -1}, {0, 0}, {0, -1}}));
}

TEST_F(ChordGridTest, StrumPlaysThePlayedStringsApartThenStopsThem) {
    // E major without its top string; the fifth fret of a string past note 127 is silent too.
    Set({{0, 0}, {2, 2}, {2, 3}, {1, 1}, {0, 0}, {0, -1}});
    platform::ManualClock clock(5000);
    std::atomic<bool> done{false};
    // Time moves only while the strum sleeps, a millisecond a step, so every gap is exact
    // however the threads are scheduled.
    std::thread ticker([&] {
        while (!done) {
            if (clock.pendingTimedWaiters() > 0)
                clock.advance(1);
            else
                std::this_thread::yield();
        }
    });
    grid.Strum();
    done = true;
    ticker.join();
    using Sent = vexil_test::TrackOutputRecorder::Sent;
    const std::vector<Sent> expected = {
        {track(), 40, 100}, {track(), 47, 100}, {track(), 52, 100}, {track(), 56, 100}, {track(), 59, 100},
        {track(), 40, 0},   {track(), 47, 0},   {track(), 52, 0},   {track(), 56, 0},   {track(), 59, 0},
    };
    EXPECT_EQ(out.sent, expected);
    ASSERT_EQ(out.times.size(), 10u);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(out.times[i] - out.times[i - 1], 166u) << i;
    EXPECT_EQ(out.times[5] - out.times[4], 1000u);
    // The note-offs follow each other without a wait (the clock runs on meanwhile).
    for (std::size_t i = 6; i < 10; ++i)
        EXPECT_LT(out.times[i] - out.times[5], 166u) << i;
}

TEST_F(ChordGridTest, StringsBeyondTheMidiNotesAndShortChordsStaySilent) {
    // Frets read from a file: 64 + 100 would be past 127.
    Set({{0, -1}, {0, -1}, {0, -1}, {0, -1}, {2, 1}, {100, 2}});
    EXPECT_EQ(grid.PitchOf(5), -1);
    QWidget* w = platform::ui::qt::widgetOf(grid.m_hWnd);
    const POINT a = grid.PointOf(4, 3), b = grid.PointOf(5, 3);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(a.x, a.y));
    Pump();
    QTest::mouseMove(w, QPoint(b.x, b.y));
    Pump();
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(b.x, b.y));
    Pump();
    for (const auto& s : out.sent)
        EXPECT_LE(s.key, 127);
    EXPECT_TRUE(out.Sounding().empty());
    ASSERT_FALSE(out.sent.empty());
    // The file's fret 100 sets the base fret to 1: the press fingered string 4 on fret 4 and
    // sounded it, and string 5 stayed silent under the drag.
    EXPECT_EQ(out.sent.front().key, 59 + 4);
    EXPECT_EQ(out.sent.size(), 2u);

    out.sent.clear();
    Set({{0, 0}, {2, 1}, {2, 2}, {1, 3}});
    const unsigned beeps = platform::ui::beepCount();
    grid.Strum();
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    Click(1, 2);
    EXPECT_TRUE(out.sent.empty());
}

}  // namespace
