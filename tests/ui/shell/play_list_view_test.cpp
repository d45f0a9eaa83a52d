// The play list's window under the program's main frame: opening a list file or a new list,
// editing it through keys, the mouse, the file dialog and dropped files, its painted rows and
// its settings. Every edit is made the way a user makes it, through Qt input.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/support/cmd_ui_probe.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/shell/play_list_fixture.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/play_list_doc.h"
#include "ui/shell/play_list_view.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/view_frames.h"

namespace {

using play_list_test::PlayListViewTest;
namespace fs = std::filesystem;

TEST_F(PlayListViewTest, AListFileOpensInItsOwnWindowWithAnEndRow) {
    // The mode is switched on before the list opens, so the checks below can tell that the open
    // view turns it off and that closing restores the earlier value instead of just clearing it.
    SetSingleDocMode(TRUE);
    CPlayListDoc* doc = OpenList(WriteList("a.qzp\r\n/songs/My Set/b.mid -1\r\nc.wrk 12\r\n"));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(g_pPlayListView, nullptr);
    EXPECT_EQ(Paths(doc), (std::vector<std::u16string>{u"a.qzp", u"/songs/My Set/b.mid", u"c.wrk"}));
    EXPECT_EQ(List().GetCount(), 4) << "one row per entry and the end row";
    EXPECT_EQ(List().GetCurSel(), 0);
    // Saving is never offered, and the list keeps several projects open.
    EXPECT_FALSE(Update(ID_FILE_SAVE).enabled);
    EXPECT_FALSE(GetSingleDocMode());
    CloseLists();
    Pump();
    EXPECT_EQ(g_pPlayListView, nullptr);
    EXPECT_TRUE(GetSingleDocMode()) << "single-document mode is back once the view closes";
    // The mode is shared state outside the fixture's list, so the test leaves it off again.
    SetSingleDocMode(FALSE);
}

TEST_F(PlayListViewTest, TheListsFrameHoldsTheActiveFrameWhileThereIsNoneAndGivesItUpWhenItCloses) {
    // Starting from null gives the last check its meaning: the frame seen in between can only have
    // come from the list opened here.
    ASSERT_EQ(GetProgramActiveFrame(), nullptr) << "no view frame is open";
    CPlayListDoc* doc = OpenList(WriteList("a.qzp\n"));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(g_pPlayListView, nullptr);
    CFrameWnd* frame = g_pPlayListView->GetParentFrame();
    ASSERT_NE(frame, nullptr);
    ::SetFocus(frame->m_hWnd);
    Pump();
    // Two notions of the active frame are compared: the program-wide one takes the list's frame,
    // while the one kept for view frames must stay null.
    EXPECT_EQ(GetProgramActiveFrame(), frame);
    EXPECT_EQ(CChildFrame::GetActiveFrame(), nullptr) << "the list's frame is not a view frame";
    CloseLists();
    Pump();
    EXPECT_EQ(GetProgramActiveFrame(), nullptr) << "a closed frame is not left behind as the active one";
}

TEST_F(PlayListViewTest, OneListAtATimeAndABareNameLiesInTheProjectsFolder) {
    CPlayListDoc* first = OpenList(WriteList("a.qzp\n", "one.qpl"));
    ASSERT_NE(first, nullptr);
    CPlayListDoc* second = OpenList(WriteList("b.qzp\nc.qzp\n", "two.qpl"));
    ASSERT_NE(second, nullptr);
    // Opening the second list replaces the first, so `first` must not be used from here on; the
    // count of 2 below shows that the remaining document is the second.
    EXPECT_EQ(GetPlayListDocTemplate()->GetDocuments().size(), 1u);
    EXPECT_EQ(second->GetCount(), 2);
    // The file holds only the bare name, and the folder is added when the full path is asked for.
    // Matching six characters at the end takes in the separator, so "b.qzp" glued straight to the
    // folder name would fail.
    const CString folder = quorvane_->GetUserFolder(CQuorvaneApp::kWrkFolder).GetPath();
    const CString full = second->GetSong(0)->GetFullPath();
    EXPECT_EQ(full.Right(6).str(), u"/b.qzp");
    EXPECT_EQ(full.Left(folder.GetLength()).str(), folder.str());
    // A path that already names its folder comes back unchanged.
    EXPECT_EQ(CPlayListDoc::CSong(CString(u"/x/y.qzp"), play_list::kNoDelay, 0).GetFullPath().str(), u"/x/y.qzp");
}

TEST_F(PlayListViewTest, AnEmptyListHasOnlyTheEndRowAndItsCommandsAreOff) {
    // A null path starts a new list instead of reading one from a file.
    GetPlayListDocTemplate()->OpenDocumentFile(nullptr, TRUE);
    Pump();
    ASSERT_NE(g_pPlayListView, nullptr);
    EXPECT_EQ(List().GetCount(), 1);
    EXPECT_FALSE(Update(ID_TRANSPORT_PLAY).enabled);
    EXPECT_FALSE(Update(ID_PLAYLIST_REMOVE).enabled);
    EXPECT_FALSE(Update(ID_PLAYLIST_SET_DELAY).enabled);
    EXPECT_FALSE(Update(ID_PLAYLIST_NEXT).enabled);
}

TEST_F(PlayListViewTest, DeleteRemovesTheSelectedEntryAndBeepsOnTheEndRow) {
    CPlayListDoc* doc = OpenList(WriteList("a.qzp\nb.qzp\nc.qzp\n"));
    ASSERT_NE(doc, nullptr);
    // Row 1 is b.qzp. Once it is removed, c.qzp moves up from row 2, so the unchanged selection
    // index now means another entry.
    ClickRow(1);
    ASSERT_EQ(List().GetCurSel(), 1);
    EXPECT_TRUE(Update(ID_PLAYLIST_REMOVE).enabled);
    ListKey(Qt::Key_Delete);
    EXPECT_EQ(Paths(doc), (std::vector<std::u16string>{u"a.qzp", u"c.qzp"}));
    EXPECT_EQ(List().GetCurSel(), 1) << "the following entry takes the row";
    EXPECT_TRUE(doc->IsModified());
    ClickRow(2);  // the end row
    // The beep counter runs on, so only the difference counts. Delete, Enter and a double click on
    // the end row must add one beep each, which makes three, and leave both entries in place.
    const unsigned beeps = platform::ui::beepCount();
    ListKey(Qt::Key_Delete);
    ListKey(Qt::Key_Return);
    QTest::mouseDClick(ListWidget(), Qt::LeftButton, {}, RowPoint(2));
    Pump();
    EXPECT_EQ(platform::ui::beepCount(), beeps + 3);
    EXPECT_EQ(doc->GetCount(), 2);
}

TEST_F(PlayListViewTest, DraggingMovesAndCtrlDraggingCopies) {
    // Rows are numbered in a list of three entries, so row 3 is the end row. A drop puts the entry
    // before the target row as it stood before the drag: moving 0 onto 2 puts a before c and gives
    // b, a, c. Ctrl keeps the source as well, so copying 0 onto 1 gives a, a, b, c.
    struct Case {
        const char* name;
        int from, to;
        bool copy;
        std::vector<std::u16string> want;
    } cases[] = {
        {"down past one", 0, 2, false, {u"b.qzp", u"a.qzp", u"c.qzp"}},
        {"up", 2, 0, false, {u"c.qzp", u"a.qzp", u"b.qzp"}},
        {"onto the end row moves to the end", 0, 3, false, {u"b.qzp", u"c.qzp", u"a.qzp"}},
        {"the last onto the end row does nothing", 2, 3, false, {u"a.qzp", u"b.qzp", u"c.qzp"}},
        {"the end row cannot be dragged", 3, 0, false, {u"a.qzp", u"b.qzp", u"c.qzp"}},
        {"copy onto the next row inserts there", 0, 1, true, {u"a.qzp", u"a.qzp", u"b.qzp", u"c.qzp"}},
        {"copy onto the end row appends", 1, 3, true, {u"a.qzp", u"b.qzp", u"c.qzp", u"b.qzp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseLists();  // the same file again would only bring the open list forward
        CPlayListDoc* doc = OpenList(WriteList("a.qzp\nb.qzp\nc.qzp\n"));
        ASSERT_NE(doc, nullptr);
        DragRow(c.from, c.to, c.copy ? Qt::ControlModifier : Qt::NoModifier);
        EXPECT_EQ(Paths(doc), c.want);
        // The list box must follow the document: four rows after a move, five after a copy, the
        // end row included.
        EXPECT_EQ(List().GetCount(), doc->GetCount() + 1);
        EXPECT_EQ(List().GetDragMode(), CPlayListBox::kNoDrag);
    }
}

TEST_F(PlayListViewTest, DroppedProjectFilesGoBeforeTheSelectionInDropOrder) {
    CPlayListDoc* doc = OpenList(WriteList("a.qzp\nb.qzp\n"));
    ASSERT_NE(doc, nullptr);
    // With b.qzp selected, the dropped files belong between a.qzp and b.qzp.
    ClickRow(1);
    QMimeData data;
    QList<QUrl> urls;
    // Six of the eight names are taken: notes.txt and seven.kar are passed over, and the
    // upper-case endings show that case does not matter.
    for (const char* name : {"one.QZP", "notes.txt", "two.qzb", "three.wrk", "four.mid", "five.MFF", "six.bun",
                             "seven.kar"})
        urls << QUrl::fromLocalFile(QString::fromStdString((dir_ / name).string()));
    data.setUrls(urls);
    QWidget* view = platform::ui::qt::widgetOf(g_pPlayListView->m_hWnd);
    // The point lies near the top of the view, yet the files are expected at the selected row, not
    // where they are dropped.
    const QPoint at(20, 5);
    // The enter event goes first because a drop follows an enter in a real drag. Both are sent
    // straight to the view's widget, so no pointer movement is needed.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
    Pump();
    ASSERT_EQ(doc->GetCount(), 8);
    const auto paths = Paths(doc);
    const std::vector<std::string> want = {"one.QZP", "two.qzb", "three.wrk", "four.mid", "five.MFF", "six.bun"};
    EXPECT_EQ(paths[0], u"a.qzp");
    // Entry 0 is still a.qzp, hence the offset of one. Dropped files are stored by full path,
    // while the names read from the list file stay bare.
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(paths[i + 1], Wide(dir_ / want[i])) << i;
    EXPECT_EQ(paths[7], u"b.qzp");
    // Six entries went in before row 1, so b.qzp and the selection with it are now at 1 + 6 = 7.
    EXPECT_EQ(List().GetCurSel(), 7) << "the row selected before stays selected";
}

TEST_F(PlayListViewTest, InsertAddsTheChosenFileBeforeTheSelectedRow) {
    CPlayListDoc* doc = OpenList(WriteList("a.qzp\nb.qzp\n"));
    ASSERT_NE(doc, nullptr);
    // Three bytes are no real project; inserting is expected to take the path without needing
    // readable contents.
    const fs::path chosen = Write("chosen.qzp", {1, 2, 3});
    ClickRow(1);
    // The answer has to be arranged before the key is pressed, because the file dialog is modal
    // and the key press does not return until it has closed.
    vexil_test::whenModal({vexil_test::acceptFileDialog(QString::fromStdString(chosen.string()))});
    ListKey(Qt::Key_Insert);
    EXPECT_EQ(Paths(doc), (std::vector<std::u16string>{u"a.qzp", Wide(chosen), u"b.qzp"}));
    EXPECT_EQ(List().GetCurSel(), 2);
    EXPECT_EQ(doc->GetSong(1)->GetDelayMode(), play_list::kNoDelay);
    // A cancelled dialog changes nothing.
    vexil_test::whenModal({vexil_test::cancelFileDialog()});
    ListKey(Qt::Key_Insert);
    EXPECT_EQ(doc->GetCount(), 3);
}

TEST_F(PlayListViewTest, SettingsAndLayoutAreKeptUnderTheViewsKey) {
    {
        // The settings are planted before the list opens, since the view is expected to come up
        // with them already applied. Both values are the opposite of what the test expects to find
        // saved at the end.
        CAppRegKey key(u"Play List view", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"ShowFullPath", 0);
        key.SetDWord(u"StayOnTop", 1);
        WINDOWPLACEMENT wp{};
        wp.length = sizeof(wp);
        wp.showCmd = SW_SHOWMAXIMIZED;
        // The normal rectangle is 310 - 10 = 300 wide, the width checked once the frame is open.
        wp.rcNormalPosition = RECT{10, 20, 310, 220};
        key.SetBinary(u"Layout", &wp, sizeof(wp));
    }
    // The layout is stored as the raw bytes of this structure, so its size is part of the stored
    // format: three 4-byte fields, two points of 8 bytes and a rectangle of 16 make 44.
    ASSERT_EQ(sizeof(WINDOWPLACEMENT), 44u);
    CPlayListDoc* doc = OpenList(WriteList("a.qzp\n"));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(g_pPlayListView->IsShowFullPath());
    EXPECT_TRUE(g_pPlayListView->IsStayOnTop());
    CFrameWnd* frame = g_pPlayListView->GetParentFrame();
    WINDOWPLACEMENT now{};
    // Win32 requires the length to be filled in before the call.
    now.length = sizeof(now);
    ASSERT_TRUE(::GetWindowPlacement(frame->m_hWnd, &now));
    EXPECT_NE(now.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED)) << "a maximised layout opens normal";
    EXPECT_EQ(now.rcNormalPosition.right - now.rcNormalPosition.left, 300);
    // Both commands are toggles: the full path goes from 0 to 1 and staying on top from 1 to 0, so
    // planted values that were merely left alone cannot pass the checks after closing.
    Command(ID_PLAYLIST_FULL_PATH);
    Command(ID_PLAYLIST_STAY_ON_TOP);
    EXPECT_TRUE(Update(ID_PLAYLIST_FULL_PATH).checked == 1);
    EXPECT_TRUE(Update(ID_PLAYLIST_STAY_ON_TOP).checked == 0);
    CloseLists();
    Pump();
    CAppRegKey key(u"Play List view", 0, kRegRootCurrentUser, FALSE);
    // The default of 7 is neither setting's expected value, so a value missing from the key fails
    // the check.
    EXPECT_EQ(key.GetDWord(u"ShowFullPath", 7), 1u);
    EXPECT_EQ(key.GetDWord(u"StayOnTop", 7), 0u);
    WINDOWPLACEMENT saved{};
    EXPECT_EQ(key.GetBinary(u"Layout", &saved, sizeof(saved)), 44u);
    EXPECT_EQ(saved.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
}

// Ink of the text colour within a part of a row.
int InkIn(HWND list, const RECT& row, int fromX, int toX) {
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = ::GetDC(list);
    // The background is sampled from a single pixel near the right edge, so the count means ink
    // only while no text reaches that pixel.
    const COLORREF back = ::GetPixel(dc, row.right - 2, row.top + 1);
    int ink = 0;
    for (int x = fromX; x < toX; ++x)
        for (int y = row.top; y < row.bottom; ++y) ink += ::GetPixel(dc, x, y) != back ? 1 : 0;
    ::ReleaseDC(list, dc);
    return ink;
}

TEST_F(PlayListViewTest, RowsShowNumberNameAndPauseAndTheFullPathOnlyWhenAsked) {
    CPlayListDoc* doc = OpenList(WriteList("/a/very/long/folder/name/song.qzp 5\n/b.qzp\n"));
    ASSERT_NE(doc, nullptr);
    ClickRow(2);  // no entry row is highlighted
    HWND list = List().m_hWnd;
    RECT row0{}, row1{}, end{};
    ::SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row0));
    ::SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row1));
    ::SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&end));
    const int cw = GetDisplayFonts().avgCharWidth;
    const int numberX = 3 * cw;  // centred after the marker column (one character) and two more
    EXPECT_GT(InkIn(list, row0, numberX - cw, numberX + cw), 0) << "the entry number";
    EXPECT_GT(InkIn(list, end, 0, 10 * cw), 0) << "the end row's text";
    // The command toggles, so it is sent only when the full path is showing; the test does not
    // rely on the state the view opens with.
    if (g_pPlayListView->IsShowFullPath())
        Command(ID_PLAYLIST_FULL_PATH);
    ASSERT_FALSE(g_pPlayListView->IsShowFullPath());
    // Without the full path both names start where the numbers end; the long folder pushes the
    // first row's name far to the right once shown.
    const int nameX = 6 * cw;
    // By average character width the short name ends near column 10, while the 33-character path
    // starting at column 6 runs to about 39. Columns 30 to 38 should therefore gain ink when the
    // path is shown.
    const int farX = 30 * cw;
    // Counting before the switch gives a baseline, so the span need not be empty in the short
    // form.
    const int shortFar = InkIn(list, row0, farX, farX + 8 * cw);
    Command(ID_PLAYLIST_FULL_PATH);
    ASSERT_TRUE(g_pPlayListView->IsShowFullPath());
    const int longFar = InkIn(list, row0, farX, farX + 8 * cw);
    EXPECT_GT(longFar, shortFar);
    EXPECT_GT(InkIn(list, row1, nameX, nameX + 6 * cw), 0);
    // The markers draw only while the transport runs.
    EXPECT_EQ(InkIn(list, row0, 0, cw), 0);
}

// How many pixels of a row, over the span that the text takes from x, differ from the text drawn
// alone in the font in the row's colours (the highlight's for the selected row).
int DiffersFromTextIn(HWND list, const RECT& row, int x, const CString& text, HFONT font, bool selected = false) {
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = ::GetDC(list);
    const int width = row.right - row.left, height = row.bottom - row.top;
    HDC mem = ::CreateCompatibleDC(dc);
    // The bitmap is made compatible with the list's device context, not the memory one, which
    // starts with a monochrome bitmap and would give a monochrome copy.
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, width, height);
    // The previous bitmap and font are kept to be selected back before the cleanup, because a
    // bitmap still selected into a device context cannot be deleted. The font belongs to the
    // caller and is only deselected.
    HGDIOBJ oldBitmap = ::SelectObject(mem, bitmap);
    const RECT all{0, 0, width, height};
    HBRUSH brush = ::CreateSolidBrush(::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    ::FillRect(mem, &all, brush);
    ::DeleteObject(brush);
    ::SetTextColor(mem, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::SetBkMode(mem, TRANSPARENT);
    HGDIOBJ oldFont = ::SelectObject(mem, font);
    ::TextOutW(mem, x, 0, text.GetString(), text.GetLength());
    SIZE extent{};
    ::GetTextExtentPoint32W(mem, text.GetString(), text.GetLength(), &extent);
    int differing = 0;
    // Only the columns the text covers are compared, cut off at the row's width, so whatever the
    // row draws before or after it does not count. The copy starts at 0,0, hence the row's offset
    // on the list's side.
    for (int px = x; px < std::min<int>(width, x + extent.cx); ++px)
        for (int y = 0; y < height; ++y)
            differing += ::GetPixel(mem, px, y) != ::GetPixel(dc, row.left + px, row.top + y) ? 1 : 0;
    ::SelectObject(mem, oldFont);
    ::SelectObject(mem, oldBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
    ::ReleaseDC(list, dc);
    // Zero means that the row matches the reference pixel for pixel over that span.
    return differing;
}

TEST_F(PlayListViewTest, TheFileNameIsBoldAndTheEndRowItalic) {
    CPlayListDoc* doc = OpenList(WriteList("/music/song.qzp 5\n"));
    ASSERT_NE(doc, nullptr);
    ClickRow(1);  // the end row is highlighted, the entry is not
    if (g_pPlayListView->IsShowFullPath())
        Command(ID_PLAYLIST_FULL_PATH);
    ASSERT_FALSE(g_pPlayListView->IsShowFullPath());
    const DisplayFonts& fonts = GetDisplayFonts();
    // If two of these handles were the same font, the paired checks below, one wanting no
    // difference and the other some, could not both hold.
    ASSERT_NE(fonts.bold, fonts.normal);
    ASSERT_NE(fonts.italic, fonts.normal);
    HWND list = List().m_hWnd;
    RECT entry{}, end{};
    ::SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&entry));
    ::SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&end));
    // The name starts after the marker column, two characters and the number's three.
    const int marks = std::max(CString(LoadResString(16469)).GetLength(), CString(LoadResString(16470)).GetLength());
    // With one-character markers this comes to 1 + 2 + 3 = 6 character widths.
    const int nameX = (marks + 2 + 3) * fonts.avgCharWidth;
    EXPECT_EQ(DiffersFromTextIn(list, entry, nameX, u"song", fonts.bold), 0) << "the name in the bold font";
    // The opposite check shows that the comparison can tell the fonts apart, so the zero above is
    // not empty.
    EXPECT_GT(DiffersFromTextIn(list, entry, nameX, u"song", fonts.normal), 0) << "the regular font looks otherwise";
    const CString endText(LoadResString(16785));
    // An empty text would have no width, so no pixel would be compared and the zero expected below
    // would prove nothing.
    ASSERT_FALSE(endText.IsEmpty());
    EXPECT_EQ(DiffersFromTextIn(list, end, 0, endText, fonts.italic, true), 0) << "the end row in the italic font";
    EXPECT_GT(DiffersFromTextIn(list, end, 0, endText, fonts.normal, true), 0);
}

}  // namespace

namespace {

TEST_F(PlayListViewTest, SetDelayEditsThePauseOfTheSelectedEntryAndCancelKeepsIt) {
    CPlayListDoc* doc = OpenList(WriteList("a.qzp\nb.qzp -1\n"));
    ASSERT_NE(doc, nullptr);
    // Entry 1 is read with -1, a confirmation, so the dialog opens on a choice other than the
    // countdown.
    ClickRow(1);
    // Starting from true makes the later check fail if the step that reads the field never runs.
    bool secondsEnabledAtStart = true;
    // The steps are set up before the command because the dialog is modal; they then act on it in
    // order, choosing the countdown before typing since the seconds field is disabled until then.
    dialog_input::WhenDialogWith(CPlayListDelayDlg::kSeconds, {
        [&](HWND d) { secondsEnabledAtStart = ::IsWindowEnabled(::GetDlgItem(d, CPlayListDelayDlg::kSeconds)) != 0; },
        [](HWND d) { dialog_input::ClickEditDialogButton(d, CPlayListDelayDlg::kCountdown); },
        [](HWND d) {
            EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(d, CPlayListDelayDlg::kSeconds)));
            dialog_input::TypeIntoEditDialog(d, CPlayListDelayDlg::kSeconds, "45");
        },
        [](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); },
    });
    Command(ID_PLAYLIST_SET_DELAY);
    EXPECT_FALSE(secondsEnabledAtStart) << "the seconds are typed only for a countdown";
    EXPECT_EQ(doc->GetSong(1)->GetDelayMode(), play_list::kSeconds);
    EXPECT_EQ(doc->GetSong(1)->GetDelay(), 45);
    EXPECT_EQ(doc->GetSong(1)->GetPath().str(), u"b.qzp");
    EXPECT_TRUE(doc->IsModified());
    // Cancel after choosing another pause changes nothing.
    dialog_input::WhenDialogWith(CPlayListDelayDlg::kSeconds, {
        [](HWND d) { dialog_input::ClickEditDialogButton(d, CPlayListDelayDlg::kNoPause); },
        [](HWND d) { dialog_input::ClickEditDialogButton(d, IDCANCEL); },
    });
    // The entry now holds 45 seconds, so "no pause" would be a visible change if cancelling wrote
    // it back.
    Command(ID_PLAYLIST_SET_DELAY);
    EXPECT_EQ(doc->GetSong(1)->GetDelayMode(), play_list::kSeconds);
    EXPECT_EQ(doc->GetSong(1)->GetDelay(), 45);
}

}  // namespace
