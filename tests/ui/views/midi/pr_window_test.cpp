// The piano roll window in the program: the View menu's command 32803 opens it on the tracks
// selected in the track view (in the MDI host, or the floating one when the factory remembers
// it), titled with the view's name; its track list shows the entries in project order with the
// spacer and paints the track colour, the locked grey and the mute, solo and record gradients;
// real clicks toggle shown and locked states, mute (hint 6, also without connection groups),
// solo and record arm (hints 6 and 8; while playing only a selection), pick the current track
// and drag entries; the list commands act on all entries (with Shift on the locks); tracks
// deleted from the project leave the window, which closes when none is left; the frame's zoom
// commands, faders, tool commands and keys act as the user reaches them.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QTest>

namespace {

using pr_window_test::PianoRollWindowTest;
using pr_window_test::PrwGreen;
using pr_window_test::PrwRed;

TEST_F(PianoRollWindowTest, ViewMenuCommandOpensTheSelectedTracksInTheRememberedHost) {
    const auto ids = NewProject(4);
    ASSERT_EQ(ids.size(), 4u);
    SelectInTrackView({ids[3], ids[1]});
    CPianoRollViewFrame* frame = OpenPianoRoll();
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(dynamic_cast<CPianoRollViewMDIFrame*>(frame), nullptr) << "the MDI host by default";
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{ids[1], ids[3]}))
        << "project order";
    EXPECT_EQ(Entries(frame), (std::vector<std::int32_t>{ids[1], ids[3], -1})) << "then the spacer";
    EXPECT_EQ(frame->GetTimeRuler(), nullptr) << "no ruler class registered: an empty pane";
    EXPECT_NE(frame->GetPianoRollView(), nullptr) << "the note grid and keyboard are registered";
    EXPECT_NE(frame->GetKeyboardView(), nullptr);
    EXPECT_NE(frame->GetEmptyPane(), nullptr) << "the drum grid's places stay empty";
    ASSERT_NE(frame->GetToolBar(), nullptr);
    EXPECT_EQ(frame->GetToolTips()->GetToolCount(), 11)
        << "every scroll-bar button and fader has its tip";

    CString caption;
    frame->GetHostWindow()->GetWindowText(caption);
    const std::u16string text(caption.GetString());
    EXPECT_NE(text.find(u" - Piano Roll - Several Tracks"), std::u16string::npos)
        << platform::text::toUtf8(text);

    // A second command opens a second window (several a project); with the floating host
    // remembered the next one floats.
    GetPianoRollViewFactory()->SetDefaultHost(kFloatingHostGuid);
    CPianoRollViewFrame* floating = nullptr;
    {
        const auto before = PianoRolls();
        // Ctrl asks for a new window rather than reusing the open one.
        QTest::keyPress(platform::ui::qt::widgetOf(main_->m_hWnd), Qt::Key_Control);
        floating = OpenPianoRoll();
        QTest::keyRelease(platform::ui::qt::widgetOf(main_->m_hWnd), Qt::Key_Control);
        EXPECT_EQ(PianoRolls().size(), before.size() + 1);
    }
    ASSERT_NE(floating, nullptr);
    EXPECT_NE(dynamic_cast<CPianoRollViewFloatingFrame*>(floating), nullptr);
}

TEST_F(PianoRollWindowTest, TrackListPaintsAndTogglesByClicks) {
    const auto ids = NewProject(3);
    ASSERT_EQ(ids.size(), 3u);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollTrackListBox& list = ListOf(frame);
    EXPECT_EQ(::SendMessageW(list.m_hWnd, LB_GETITEMHEIGHT, 0, 0), list.EntryHeight());
    ASSERT_NE(list.GetToolTips(), nullptr);
    EXPECT_EQ(list.GetToolTips()->GetToolCount(), 6) << "the two toggles of each entry";
    const PianoRollEntryLayout e0 = list.LayoutEntry(0);
    const PianoRollEntryLayout e1 = list.LayoutEntry(1);

    // The shown square in the track's colour; a click hides the track (window colour).
    const POINT shownAt{e0.shown.left + 3, e0.shown.top + 3};
    EXPECT_EQ(Pixel(&list, shownAt), frame->GetOwnTrackColor(ids[0]));
    Click(&list, Centre(e0.shown));
    EXPECT_FALSE(frame->Tracks().IsShown(ids[0]));
    EXPECT_EQ(Pixel(&list, shownAt), GetSysColor(COLOR_WINDOW));
    Click(&list, Centre(e0.shown));
    EXPECT_TRUE(frame->Tracks().IsShown(ids[0]));

    // The lock square turns grey, and the track's colour in the grids with it.
    Click(&list, Centre(e0.lock));
    EXPECT_TRUE(frame->Tracks().IsLocked(ids[0]));
    EXPECT_EQ(Pixel(&list, POINT{e0.lock.left + 3, e0.lock.top + 3}), RGB(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(frame->GetTrackColor(ids[0]), RGB(0xC0, 0xC0, 0xC0));
    EXPECT_FALSE(frame->IsTrackEditable(0)) << "the first listed track is the current note track";

    // M mutes the track and tells the views (hint 6), though its mute has no connection groups.
    CTrack* track = doc_->GetTrackById(ids[1]);
    ASSERT_NE(track, nullptr);
    IParamConnectionGroup* group = nullptr;
    track->GetMuteGroup(&group);
    ASSERT_EQ(group, nullptr) << "the case where the views used to go unnotified";
    recorder_.hints.clear();
    Click(&list, Centre(e1.mute));
    EXPECT_NE(track->GetStrip().GetStatusFlags() & 1, 0);
    EXPECT_TRUE(recorder_.Saw(6, ids[1]));
    EXPECT_EQ(Pixel(&list, POINT{Centre(e1.mute).x, e1.mute.top + 2}) & 0xFFFF, 0xFFFFu)
        << "yellow gradient";
    Click(&list, Centre(e1.mute));
    EXPECT_EQ(track->GetStrip().GetStatusFlags() & 1, 0);

    // S solos (green), R arms (red, hints 6 and 8).
    recorder_.hints.clear();
    Click(&list, Centre(e1.solo));
    EXPECT_NE(track->GetStrip().solo, 0);
    EXPECT_TRUE(recorder_.Saw(6, ids[1]));
    const COLORREF solo = Pixel(&list, POINT{Centre(e1.solo).x, e1.solo.top + 2});
    EXPECT_EQ(PrwGreen(solo), 0xFF);
    EXPECT_LT(PrwRed(solo), 0x40);
    recorder_.hints.clear();
    Click(&list, Centre(e1.record));
    EXPECT_NE(track->GetStrip().recordArmed, 0);
    ASSERT_TRUE(recorder_.Saw(6, ids[1]) && recorder_.Saw(8, ids[1]));
    const auto six = std::find(recorder_.hints.begin(), recorder_.hints.end(),
                               std::make_pair(LPARAM{6}, std::intptr_t{ids[1]}));
    const auto eight = std::find(recorder_.hints.begin(), recorder_.hints.end(),
                                 std::make_pair(LPARAM{8}, std::intptr_t{ids[1]}));
    EXPECT_LT(six, eight) << "hint 6, then hint 8";
    const COLORREF armed = Pixel(&list, POINT{Centre(e1.record).x, e1.record.top + 2});
    EXPECT_EQ(PrwRed(armed), 0xFF);
    EXPECT_LT(PrwGreen(armed), 0x40);

    // While playing, R only selects the entry.
    shell::SetTransportPlaying(TRUE);
    Click(&list, Centre(e1.record));
    shell::SetTransportPlaying(FALSE);
    EXPECT_NE(track->GetStrip().recordArmed, 0) << "unchanged";
    EXPECT_EQ(::SendMessageW(list.m_hWnd, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(doc_->GetCurrentTrack(), ids[1]) << "selecting makes the track current";

    // A click on a name makes that track current; the spacer is never a track.
    Click(&list, Centre(list.LayoutEntry(2).name));
    EXPECT_EQ(doc_->GetCurrentTrack(), ids[2]);
    EXPECT_EQ(frame->GetCurrentTrack(0), ids[2]) << "the document's hint 23 reaches the frame";
    Click(&list, Centre(list.LayoutEntry(3).name));
    EXPECT_EQ(doc_->GetCurrentTrack(), ids[2]);
}

TEST_F(PianoRollWindowTest, DraggingEntriesAndTheListCommands) {
    const auto ids = NewProject(4);
    ASSERT_EQ(ids.size(), 4u);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CPianoRollTrackListBox& list = ListOf(frame);
    QWidget* w = platform::ui::qt::widgetOf(list.m_hWnd);
    auto drag = [&](int from, int onto) {
        const POINT a = Centre(list.LayoutEntry(from).name),
                    b = Centre(list.LayoutEntry(onto).name);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(a.x, a.y));
        Pump();
        QTest::mouseMove(w, QPoint(b.x, b.y));
        Pump();
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(b.x, b.y));
        Pump();
    };
    drag(0, 3);
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{ids[1], ids[2], ids[0], ids[3]}))
        << "before the old fourth";
    EXPECT_EQ(Entries(frame).size(), 5u);
    drag(1, 1);
    drag(1, 2);
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{ids[1], ids[2], ids[0], ids[3]}))
        << "onto itself or the next entry: no change";

    // 33351 hides all, 33350 shows all; with Shift they lock and unlock; 33354 inverts.
    frame->LockTrack(ids[0], TRUE);
    Command(frame, ID_PR_INVERT_SHOWN);
    for (std::int32_t id : ids)
        EXPECT_FALSE(frame->Tracks().IsShown(id));
    EXPECT_TRUE(frame->Tracks().IsLocked(ids[0])) << "the locks stay";
    QTest::keyPress(w, Qt::Key_Shift);
    Command(frame, ID_PR_INVERT_SHOWN);
    QTest::keyRelease(w, Qt::Key_Shift);
    for (std::int32_t id : ids) {
        EXPECT_FALSE(frame->Tracks().IsShown(id)) << "Shift leaves the shown states";
        EXPECT_EQ(frame->Tracks().IsLocked(id), id != ids[0]);
    }
    Command(frame, ID_PR_SHOW_ALL);
    for (std::int32_t id : ids)
        EXPECT_TRUE(frame->Tracks().IsShown(id));
    QTest::keyPress(w, Qt::Key_Shift);
    Command(frame, ID_PR_HIDE_ALL);
    QTest::keyRelease(w, Qt::Key_Shift);
    for (std::int32_t id : ids) {
        EXPECT_TRUE(frame->Tracks().IsShown(id));
        EXPECT_FALSE(frame->Tracks().IsLocked(id));
    }
}

TEST_F(PianoRollWindowTest, DeletedTracksLeaveAndTheLastClosesTheWindow) {
    const auto ids = NewProject(4);
    ASSERT_EQ(ids.size(), 4u);
    SelectInTrackView({ids[0], ids[1], ids[2]});
    CPianoRollViewFrame* frame = OpenPianoRoll();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetCurrentTrack(0), ids[0]);

    // Two listed tracks deleted at once (the track view's delete command on its selection).
    CTrackView* strips = Strips();
    for (std::int32_t id : ids)
        strips->SetItemSelected(id, FALSE);
    strips->SetItemSelected(ids[0], TRUE);
    strips->SetItemSelected(ids[1], TRUE);
    doc_->SetCurrentTrack(ids[0], FALSE);
    ::PostMessageW(strips->m_hWnd, WM_COMMAND, CTrackView::kCmdDeleteTracks, 0);
    Pump();
    ASSERT_FALSE(doc_->HasTrack(ids[0]));
    ASSERT_FALSE(doc_->HasTrack(ids[1]));
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{ids[2]}));
    EXPECT_FALSE(frame->Tracks().IsShown(ids[0]));
    EXPECT_EQ(frame->GetCurrentTrack(0), ids[2]) << "a new current track";
    EXPECT_EQ(Entries(frame), (std::vector<std::int32_t>{ids[2], -1}));

    // The last listed track deleted: the window closes.
    for (std::int32_t id : {ids[0], ids[1]})
        strips->SetItemSelected(id, FALSE);
    strips->SetItemSelected(ids[2], TRUE);
    doc_->SetCurrentTrack(ids[2], FALSE);
    ::PostMessageW(strips->m_hWnd, WM_COMMAND, CTrackView::kCmdDeleteTracks, 0);
    Pump();
    ASSERT_FALSE(doc_->HasTrack(ids[2]));
    EXPECT_TRUE(PianoRolls().empty());
}

}  // namespace
