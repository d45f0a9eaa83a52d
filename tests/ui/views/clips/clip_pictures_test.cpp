// The clips pane's kept clip pictures: a repaint copies unchanged clips from them, and after an
// edit of a clip's notes, a zoom, a colour change, a scroll, a selection or a moving now time the
// pane shows exactly what a pass that keeps no pictures paints. Whole rows are kept too while
// no folder row is shown: an unchanged row is left as it was, and after a change of the measure
// dashes, the time selection's shading, a row's shading, the clips' order, a partial repaint, a
// folder that appears or an edit of one track's notes, every pixel is again what such a pass
// paints; a row with a shown envelope is painted every pass.
#include "tests/ui/views/clips/clips_view_fixture.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/time/meter_map.h"
#include "ui/views/clips/clip_pictures.h"

namespace clips_view_test {
namespace {

// The fixture's ruler with a scale the test can change.
class ZoomRuler final : public vexil_test::FakeTimeRuler {
public:
    double pixelsPerQuarter = 10.0;
    std::int64_t PixelToTime(int x) override {
        return static_cast<std::int64_t>(std::floor(x * static_cast<double>(kQuarter) / pixelsPerQuarter));
    }
    std::int64_t TimeToPixel(std::int64_t t) override {
        return static_cast<std::int64_t>(std::floor(static_cast<double>(t) * pixelsPerQuarter / kQuarter + 0.5));
    }
    double GetScale() override { return pixelsPerQuarter / static_cast<double>(kQuarter); }
    // The bar's thumb puts the left edge at its position in whole ticks.
    BOOL HandleScroll(UINT code, UINT position, BOOL, std::int64_t* origin) override {
        if (code != SB_THUMBPOSITION)
            return FALSE;
        *origin = std::int64_t{position} << 16;
        return TRUE;
    }
};

class ClipPicturesTest : public ClipsViewTest {
protected:
    void SetUp() override {
        ClipsViewTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        view->AttachLayout(&document, &manager, &zoom);
        CClipPictures::SetEnabled(true);
        notes = MidiClip(1, 2, 10, {{960 * 3, 40, 960 * 2}, {960 * 6, 90, 960}});
        other = MidiClip(2, 4, 8, {{960 * 5, 60, 960 * 3}});
    }
    void TearDown() override {
        CClipPictures::SetEnabled(true);
        ClipsViewTest::TearDown();
    }

    struct Note {
        std::int32_t tick;
        std::uint8_t key;
        std::int32_t duration;
    };
    // A MIDI clip over [start, start + length) quarters of the track with the notes (absolute
    // ticks).
    CStream* MidiClip(std::int32_t trackId, double start, double length, const std::vector<Note>& notes) {
        CStream* s = CStream::CreateStream(Track(trackId), 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        ITimeConvert* conv = seq->GetTimeServer();
        s->SetOffset(CXTime(conv, static_cast<std::int64_t>(start * kQuarter)));
        for (const Note& n : notes) {
            CEvent e(CEvent::NOTE);
            e.SetTick(n.tick);
            e.SetKey(n.key);
            e.SetDuration(n.duration);
            EXPECT_EQ(s->InsertEventAt(s->GetEventCount(), e), 1);
        }
        s->SetStart(CXTime(conv, std::int64_t{0}));
        s->SetLength(CXTime(conv, static_cast<std::int64_t>(length * kQuarter)), 0);
        s->SetName(u"");
        vexil_test::AttachNewClip(s, -1);
        return s;
    }

    static int Differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        if (a.size() != b.size())
            return -1;
        int n = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF) ? 1 : 0;
        return n;
    }
    std::size_t FromPictures() const { return view->GetClipPictures().GetDrawnCount(); }
    // The pane as a pass that keeps nothing paints it.
    std::vector<std::uint32_t> FreshPixels() {
        CClipPictures::SetEnabled(false);
        Paint();
        EXPECT_EQ(FromPictures(), 0u);
        std::vector<std::uint32_t> fresh = WindowPixels();
        CClipPictures::SetEnabled(true);
        return fresh;
    }

    // Paints the pane until `count` (of what a repaint took from what it keeps) reaches
    // `unchanged`, makes the change, paints again and compares every pixel with a pass that
    // keeps nothing. Answers the count of the repaint after the change.
    std::size_t ExpectRepaintRightly(const std::function<void()>& change, const std::function<std::size_t()>& count,
                                     std::size_t unchanged) {
        Paint();
        Paint();
        EXPECT_EQ(count(), unchanged) << "an unchanged pane is copied whole";
        const std::vector<std::uint32_t> before = WindowPixels();
        change();
        Paint();
        const std::size_t after = count();
        const std::vector<std::uint32_t> kept = WindowPixels();
        const std::vector<std::uint32_t> fresh = FreshPixels();
        EXPECT_GT(Differences(before, fresh), 0) << "the change shows on the pane";
        EXPECT_EQ(Differences(kept, fresh), 0) << "the repaint after the change shows it";
        return after;
    }
    // The same with the clips' pictures: how many the repaint after the change copied.
    std::size_t ExpectChangeRepaintsRightly(const std::function<void()>& change) {
        return ExpectRepaintRightly(change, [this] { return FromPictures(); }, 2);
    }

    ZoomRuler zoom;
    CStream* notes = nullptr;
    CStream* other = nullptr;
};

TEST_F(ClipPicturesTest, AnUnchangedRepaintCopiesEveryClipPixelForPixel) {
    Paint();
    EXPECT_EQ(FromPictures(), 0u) << "the first pass paints and keeps";
    EXPECT_EQ(view->GetClipPictures().GetCount(), 2u);
    Paint();
    EXPECT_EQ(FromPictures(), 2u);
    const std::vector<std::uint32_t> kept = WindowPixels();
    CClipPictures::SetEnabled(false);
    Paint();
    EXPECT_EQ(Differences(kept, WindowPixels()), 0);
    EXPECT_EQ(view->GetClipPictures().GetCount(), 0u) << "off, nothing is kept";
}

TEST_F(ClipPicturesTest, AnEditOfTheNotesRepaintsThatTrackFromItsHint) {
    // The key moves in place: the clip's times and event count stay, only the hint tells.
    const std::size_t copied = ExpectChangeRepaintsRightly([&] {
        notes->GetEvent(0)->SetKey(110);
        view->OnUpdate(nullptr, 6, reinterpret_cast<CObject*>(std::intptr_t{1}));
    });
    EXPECT_EQ(copied, 1u) << "the other track's clip is still copied";
}

TEST_F(ClipPicturesTest, AHintForAllTracksOrADeletedStreamDropsThePictures) {
    ExpectChangeRepaintsRightly([&] {
        notes->GetEvent(1)->SetKey(10);
        view->OnUpdate(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{-1}));
    });
    Paint();
    ASSERT_EQ(view->GetClipPictures().GetCount(), 2u);
    view->OnUpdate(nullptr, 17, reinterpret_cast<CObject*>(other));
    EXPECT_EQ(view->GetClipPictures().GetCount(), 1u);
    view->OnUpdate(nullptr, 14, nullptr);
    view->OnUpdate(nullptr, 13, nullptr);
    EXPECT_EQ(view->GetClipPictures().GetCount(), 1u) << "the now time and the selection keep them";
}

TEST_F(ClipPicturesTest, ViewAndClipChangesArePaintedAfresh) {
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"zoom", [this] { zoom.pixelsPerQuarter = 14.0; }},
        {"clip colour", [this] { notes->SetDataAttribute(static_cast<std::int32_t>(RGB(10, 200, 90))); }},
        {"scroll sideways", [this] { view->ScrollToTime(3 * kQuarter); }},
        {"selection",
         [this] {
             selection->SelectTrackId(1, TRUE);
             selection->SelectStream(notes);
             view->OnUpdate(nullptr, 13, nullptr);
         }},
        {"scroll down (last: the first row leaves the pane)",
         [this] {
             manager.SetTopRow(CTVStateManager::kTrackRows, 1);  // the strip pane scrolls first
             view->OnScroll(0xFFu | (SB_LINEDOWN << 8), 0, TRUE);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectChangeRepaintsRightly(c.change);
        ASSERT_FALSE(HasFailure());
    }
}

TEST_F(ClipPicturesTest, AHeldNoteFollowsTheNowTime) {
    CStream* held = MidiClip(2, 12, 20, {{960 * 13, 70, 0x7FFFFFFF}});
    view->SetNowTime(16 * kQuarter);
    Paint();
    Paint();
    ASSERT_EQ(FromPictures(), 3u);
    view->SetNowTime(20 * kQuarter);
    Paint();
    EXPECT_EQ(FromPictures(), 2u) << "only the clip of the held note is painted again";
    const std::vector<std::uint32_t> kept = WindowPixels();
    CClipPictures::SetEnabled(false);
    Paint();
    EXPECT_EQ(Differences(kept, WindowPixels()), 0);
    EXPECT_NE(held, nullptr);
}

// The pane without its folder, so that the track rows are kept: tracks 1 to 4, each with a clip
// of notes, and a later clip on track 1 that leaves room for measure dashes before it.
class ClipRowsTest : public ClipPicturesTest {
protected:
    void SetUp() override {
        ClipPicturesTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(seq->GetFolderColl()->DeleteFolder(kFolderId), S_OK);
        ASSERT_EQ(seq->GetFolderColl()->RebuildLayout(), S_OK);
        ASSERT_EQ(manager.SyncStrips(0), S_OK);
        for (int row = 0; row < view->GetRowCount(); ++row)
            ASSERT_EQ(manager.SetRowHeight(0, row, 30, kStripUserSized), S_OK);
        view->RebuildFolderRows(FALSE);
        ASSERT_EQ(view->GetRowCount(), 4);
        later = MidiClip(1, 30, 6, {{960 * 31, 64, 960}});
        MidiClip(3, 1, 6, {{960 * 2, 50, 960 * 2}});
        MidiClip(4, 8, 5, {{960 * 9, 70, 960}});
    }
    std::size_t RowsLeft() const { return view->GetClipPictures().GetRowsDrawnCount(); }
    // ExpectRepaintRightly with the rows: how many the repaint after the change left.
    std::size_t ExpectRowsRepaintRightly(const std::function<void()>& change) {
        return ExpectRepaintRightly(change, [this] { return RowsLeft(); }, 4);
    }

    CStream* later = nullptr;
};

TEST_F(ClipRowsTest, AnUnchangedRepaintLeavesEveryRowPixelForPixel) {
    Paint();
    EXPECT_EQ(RowsLeft(), 0u) << "the first pass paints the rows";
    EXPECT_EQ(view->GetClipPictures().GetKeptRowCount(), 4u);
    Paint();
    EXPECT_EQ(RowsLeft(), 4u);
    EXPECT_EQ(FromPictures(), 5u) << "the clips of rows left count as copied";
    const std::vector<std::uint32_t> kept = WindowPixels();
    EXPECT_EQ(Differences(kept, FreshPixels()), 0);
    EXPECT_EQ(view->GetClipPictures().GetKeptRowCount(), 0u) << "off, no row is kept";
}

TEST_F(ClipRowsTest, ChangesAroundTheClipsPaintTheirRowsAfresh) {
    // Over `other`, which the pane draws first until it is the current clip.
    ASSERT_NE(MidiClip(2, 6, 8, {{960 * 7, 30, 960 * 4}}), nullptr);
    const struct {
        const char* what;
        std::function<void()> change;
        std::size_t rowsLeft;  // by the repaint after the change
    } cases[] = {
        {"the meter (the measure dashes move)",
         [this] {
             CMeterEntry threeFour;
             threeFour.measure = 1;
             threeFour.beats = 3;
             ASSERT_EQ(seq->GetMeterMap()->SetEntry(0, threeFour, true), 1);
         },
         0},
        {"a time selection over the selected track's empty stretch",
         [this] {
             selection->SelectTrackId(1, TRUE);
             ITimeConvert* conv = seq->GetTimeServer();
             const CXTime from(conv, 14 * kQuarter), thru(conv, 24 * kQuarter);
             selection->SetTimeRange(&from, &thru, 0);
             view->OnUpdate(nullptr, 13, nullptr);
         },
         0},
        {"a muted track", [this] { ASSERT_EQ(Track(3)->GetStrip().ChangeStatusFlags(CStrip::kMutedByUser, 0), S_OK); },
         3},
        {"an armed track", [this] { Track(4)->GetStrip().recordArmed = TRUE; }, 3},
        {"the current clip drawn over its neighbour", [this] { view->SetCurrentClip(other); },
         3},
        {"the notes of one track, from its hint",
         [this] {
             other->GetEvent(0)->SetKey(10);
             view->OnUpdate(nullptr, 6, reinterpret_cast<CObject*>(std::intptr_t{2}));
         },
         3},
        {"a partial pass under a new clip colour, then a whole one",
         [this] {
             notes->SetDataAttribute(static_cast<std::int32_t>(RGB(10, 200, 90)));
             RECT part{40, 0, 60, 30};
             view->InvalidateRect(&part, FALSE);
             view->UpdateWindow();
         },
         3},
        {"a partial pass over the clips of a row after a new time selection, then a whole one",
         [this] {
             selection->SelectTrackId(1, TRUE);
             ITimeConvert* conv = seq->GetTimeServer();
             const CXTime from(conv, 36 * kQuarter), thru(conv, 39 * kQuarter);
             // Without the selection's hint, which repaints the whole pane.
             selection->SetTimeRange(&from, &thru, 0);
             RECT part{0, 0, 370, 30};  // not the shading's right end
             view->InvalidateRect(&part, FALSE);
             view->UpdateWindow();
         },
         0},
        {"the tracks put into a folder (folder rows keep none)",
         [this] {
             std::int32_t id = kFolderId;
             CFolderTrack* folder = nullptr;
             ASSERT_EQ(seq->GetFolderColl()->CreateFolder(&id, &folder), S_OK);
             ASSERT_EQ(folder->AddTrack(3), S_OK);
             ASSERT_EQ(seq->GetFolderColl()->RebuildLayout(), S_OK);
             ASSERT_EQ(manager.SyncStrips(0), S_OK);
             view->RebuildFolderRows(FALSE);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t left = ExpectRowsRepaintRightly(c.change);
        EXPECT_EQ(left, c.rowsLeft);
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_EQ(view->GetClipPictures().GetKeptRowCount(), 0u);
}

TEST_F(ClipRowsTest, ARowWithAShownEnvelopeIsPaintedEveryPass) {
    CStream* envelope = CStream::CreateStream(Track(4), 0, CStream::kTrackStream);
    ASSERT_NE(envelope, nullptr);
    CEvent node(CEvent::SHAPE);
    node.SetTick(2 * 960);
    ASSERT_EQ(envelope->InsertEvent(0, node), 1);
    envelope->SetOffset(CXTime(seq->GetTimeServer(), 2 * kQuarter));
    envelope->SetLength(CXTime(seq->GetTimeServer(), 4 * kQuarter), 0);
    vexil_test::AttachNewClip(envelope, -1);
    ASSERT_EQ(envelope->GetStreamClass(), CStream::kClassAutomation);
    envelope->SetEnvelopeShown(0);
    Paint();
    Paint();
    EXPECT_EQ(RowsLeft(), 4u) << "a hidden envelope draws nothing";
    envelope->SetEnvelopeShown(1);
    Paint();
    EXPECT_EQ(RowsLeft(), 3u);
    Paint();
    EXPECT_EQ(RowsLeft(), 3u) << "its row is never kept";
    EXPECT_EQ(Differences(WindowPixels(), FreshPixels()), 0);
}

TEST_F(ClipRowsTest, AHeldNoteRepaintsItsRowAsTheNowTimeMoves) {
    MidiClip(2, 14, 20, {{960 * 15, 70, 0x7FFFFFFF}});
    view->SetNowTime(18 * kQuarter);
    Paint();
    Paint();
    ASSERT_EQ(RowsLeft(), 4u);
    view->SetNowTime(22 * kQuarter);
    Paint();
    EXPECT_EQ(RowsLeft(), 3u) << "only the row of the held note is painted again";
    const std::vector<std::uint32_t> kept = WindowPixels();
    EXPECT_EQ(Differences(kept, FreshPixels()), 0);
}

}  // namespace
}  // namespace clips_view_test
