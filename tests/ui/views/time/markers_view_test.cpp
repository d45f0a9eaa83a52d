// The markers view in the program, driven by real clicks and keys: the empty list, the rows'
// texts answered from the marker map (a long name cut, its length reported for the same cut
// text), selecting rows into the project's time range and now time, inserting (with the dialog
// while stopped, named automatically while playing), editing, deleting and locking with undo and
// redo, disabled keys beeping, the painted rows and headings, printing over several pages, the
// saved placement and one view a project.
#include "tests/ui/views/time/time_views_fixture.h"

#include <QDialog>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/text/string_helpers.h"
#include "platform/com/memory_stream.h"
#include "tests/support/cstring_printer.h"
#include "ui/views/time/marker_dlg.h"

namespace time_views_test {
namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::TypeIntoEditDialog;
using dialog_input::WhenDialogWith;

// Fills a project's marker map, opens the markers view on it and drives the list with clicks and
// keys, then checks the map, the project's time range, the now time and the undo steps. The map
// holds the data and the list mirrors it, with row n standing for marker n in time order, so an
// inserted marker shifts the indices after it. Code that changes the map or the selection directly
// has to call the view's OnUpdate before looking at the list. Tests that open a dialog queue its
// answers before sending the key or click. Further tests compare painted pixels, printed pages and
// saved window placements.
class MarkersViewTest : public TimeViewsTest {
protected:
    // Markers at quarters 0, 4, 8 and 12 named A..D (B locked), the view open.
    CMarkersView* FourMarkers() {
        // The project has to exist before markers are added, and the view is opened last, so its
        // first fill already finds all four.
        NewProject();
        AddMarker(0, u"A");
        AddMarker(4 * 960, u"B", true);
        AddMarker(8 * 960, u"C");
        AddMarker(12 * 960, u"D");
        return OpenMarkers();
    }
    // Clicks and keys are sent to this child list, while the commands' enabled state is asked of
    // the view.
    CListBoxMv* List(CMarkersView* view) { return view->GetList(); }
};

// Without rows, the commands that need a marker to delete, edit, lock or print are off, while
// Insert stays on because it needs just the now time.
TEST_F(MarkersViewTest, EmptyMapListsNothingAndOnlyInsertAnswersItsKey) {
    NewProject();
    CMarkersView* view = OpenMarkers();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(dynamic_cast<CMarkersViewMDIFrame*>(view->GetParentFrame()), nullptr);
    EXPECT_EQ(List(view)->GetCount(), 0);
    EXPECT_TRUE(Enabled(view, CMarkersView::kInsert));
    for (UINT disabled : {CMarkersView::kDelete, CMarkersView::kProperties, CMarkersView::kLockToggle,
                          CMarkersView::kPrintPreview, CMarkersView::kPrint})
        EXPECT_FALSE(Enabled(view, disabled)) << disabled;
    // Keys of disabled commands beep and change nothing.
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Return}) {
        // The beep count is a running total, so each key is judged by its difference: exactly one
        // beep more.
        const unsigned beeps = platform::ui::beepCount();
        KeyIn(List(view), key);
        EXPECT_EQ(platform::ui::beepCount(), beeps + 1) << key;
    }
    EXPECT_EQ(markers->GetCount(), 0);
    // The view command again brings the same view: one per project.
    EXPECT_EQ(OpenMarkers(), view);
    EXPECT_EQ(CountViews(ID_VIEW_MARKERS), 1);
}

// A caller sizes its buffer from LB_GETTEXTLEN and then sends LB_GETTEXT, so the two answers must
// agree even where the name has been cut; a longer text would overrun that buffer.
TEST_F(MarkersViewTest, TextRequestsAnswerFromTheMapWithTheLengthOfTheCutText) {
    NewProject();
    AddMarker(960, u"Intro", true);
    AddMarker(4 * 960, std::u16string(300, u'x').c_str());
    CMarkersView* view = OpenMarkers();
    ASSERT_NE(view, nullptr);
    const HWND list = List(view)->m_hWnd;
    ASSERT_EQ(List(view)->GetCount(), 2);
    const LRESULT len0 = ::SendMessageW(list, LB_GETTEXTLEN, 0, 0);
    // LB_GETTEXTLEN does not count the terminator, hence the extra place.
    std::vector<WCHAR> text(static_cast<std::size_t>(len0) + 1, u'#');
    EXPECT_EQ(::SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text.data())), len0);
    // A row reads lock letter, SMPTE time, measure time and name. The marker at one quarter is at
    // frame 18 and on beat 2 of measure 1.
    EXPECT_EQ(CString(text.data()), CString(u"L 00:00:00:18 1:02:000 Intro"));
    // The long name: the length reported is that of the cut text, so a buffer of that size holds
    // it with its terminator and nothing is written past it.
    const LRESULT len1 = ::SendMessageW(list, LB_GETTEXTLEN, 1, 0);
    // Four quarters are four times 18 frames: 72, which at 30 frames a second is 2 seconds and 12
    // frames. The prefix is 23 characters long, so the expected length is 23 + kMaxName, although
    // the name itself has 300.
    const CString prefix(u"U 00:00:02:12 2:01:000 ");
    EXPECT_EQ(len1, prefix.GetLength() + CListBoxMv::kMaxName);
    // One place is for the terminator and one is a guard. The guard must still hold its '#' after
    // the call, which shows that writing stopped at the terminator.
    std::vector<WCHAR> longText(static_cast<std::size_t>(len1) + 2, u'#');
    EXPECT_EQ(::SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(longText.data())), len1);
    EXPECT_EQ(longText[static_cast<std::size_t>(len1)], 0);
    EXPECT_EQ(longText[static_cast<std::size_t>(len1) + 1], u'#');
    EXPECT_EQ(::SendMessageW(list, LB_GETTEXT, 1, 0), 0) << "no buffer";
    // The two markers are rows 0 and 1, so row 2 is the first index out of range.
    EXPECT_EQ(::SendMessageW(list, LB_GETTEXTLEN, 2, 0), LB_ERR) << "past the rows";
}

// The selected range runs from the first selected marker to the one following the last, and the
// now time goes to the row clicked last. Unselected rows in between fall inside the range too.
TEST_F(MarkersViewTest, SelectingRowsSelectsTheirSpanAndMovesTheNowTime) {
    CMarkersView* view = FourMarkers();
    ASSERT_NE(view, nullptr);
    CListBoxMv* list = List(view);
    // The project ends before the last marker: the last row alone selects nothing past it.
    struct Case {
        // Printed with a failed check to tell which case broke, as the cases share one loop.
        const char* what;
        std::vector<std::pair<int, Qt::KeyboardModifiers>> clicks;
        int from, thru;  // marker indices (4: the marker's own time again)
        // Also a marker index, compared through that marker's time.
        int now;
    };
    const std::vector<Case> cases = {
        {"one row: up to the next marker", {{1, {}}}, 1, 2, 1},
        {"non-adjacent rows: from the first to the marker after the last", {{0, {}}, {2, Qt::ControlModifier}}, 0, 3, 2},
        {"the last row with the project ending earlier: an empty range at it", {{3, {}}}, 3, 3, 3},
    };
    for (const Case& c : cases) {
        // A case's first click has no modifier and so drops the rows of the case before. In the
        // last case the range would otherwise start at marker 0, where the second case left it,
        // and not at 3.
        for (const auto& [row, mods] : c.clicks)
            ClickRow(list, row, mods);
        EXPECT_EQ(From(), TicksOf(c.from)) << c.what;
        // For the last row there is no next marker to end at, and the project end lies before it,
        // so from and thru are both marker 3's time.
        EXPECT_EQ(Thru(), TicksOf(c.thru)) << c.what;
        EXPECT_EQ(seq->GetNowTicks(), TicksOf(c.now)) << c.what;
    }
    // While playing the now time stays where the transport has it.
    const std::int64_t now = seq->GetNowTicks();
    // Clicking still moves the time range to the row during playback; just the now time is left
    // alone.
    shell::SetTransportPlaying(TRUE);
    ClickRow(list, 0);
    EXPECT_EQ(seq->GetNowTicks(), now);
    EXPECT_EQ(From(), TicksOf(0));
}

// The markers sit one quarter apart, so a marker's index equals its quarter and ranges can be read
// directly as row numbers. The test shrinks, grows and empties the map and checks the list after
// each rebuild.
TEST_F(MarkersViewTest, RebuildsKeepEachRowOnItsMarkerWithTheSelectionCaretAndTop) {
    NewProject();
    for (int i = 0; i < 40; ++i)
        AddMarker(i * 960, u"M");
    CMarkersView* view = OpenMarkers();
    ASSERT_NE(view, nullptr);
    CListBoxMv* list = List(view);
    const HWND h = list->m_hWnd;
    // Takes the range in quarters with the end excluded: select(10, 13) marks rows 10, 11 and 12.
    // The selection is changed behind the view's back, so the update call is what brings the list
    // in line.
    auto select = [&](int from, int thru) {
        const CXTime a(seq->GetTimeServer(), std::int64_t{from} * kTvQuarter);
        const CXTime b(seq->GetTimeServer(), std::int64_t{thru} * kTvQuarter);
        doc->GetSelection()->SetTimeRange(&a, &b, 0);
        view->OnUpdate(nullptr, 13, nullptr);
    };
    // The row count is checked before the loop, so that each row asked for has a marker. A failed
    // ASSERT in here leaves just this lambda, and the test goes on.
    auto expectInStep = [&](const char* what, std::vector<int> selected, int caret) {
        ASSERT_EQ(list->GetCount(), markers->GetCount()) << what;
        for (int row = 0; row < list->GetCount(); ++row)
            ASSERT_EQ(list->MarkerIndexOfRow(row), row) << what;
        EXPECT_EQ(list->GetSelectedRows(), selected) << what;
        EXPECT_EQ(list->GetCaret(), caret) << what;
    };
    // The caret follows the now time, not the selection: it stays on row 11 even when the range
    // later covers rows 12 and 13 alone.
    seq->SetNowTicks(11 * kTvQuarter);
    select(10, 13);
    expectInStep("three markers", {10, 11, 12}, 11);
    ::SendMessageW(h, LB_SETTOPINDEX, 5, 0);
    select(12, 14);
    expectInStep("a narrower range clears the rows left", {12, 13}, 11);
    // Row 5 was set as the top before the range changed, so this shows that a new selection does
    // not scroll the list back.
    EXPECT_EQ(list->GetTop(), 5) << "the list stays where it was scrolled";
    // Markers removed and appended at the end: the rows follow.
    for (int i = 0; i < 5; ++i)
        markers->RemoveMarker(markers->GetCount() - 1);
    // The five removals went straight to the map; until this call the list still has its old 40
    // rows against 35 markers.
    view->OnUpdate(nullptr, 13, nullptr);
    expectInStep("shrunk", {12, 13}, 11);
    EXPECT_EQ(list->GetTop(), 5);
    // Quarters 35 to 44 are appended after the 35 markers left, giving 45 without moving any
    // earlier index.
    for (int i = 35; i < 45; ++i)
        AddMarker(i * 960, u"N");
    view->OnUpdate(nullptr, 13, nullptr);
    expectInStep("grown", {12, 13}, 11);
    // Scrolled past the rows that stay: the list shows the caret's row again.
    ::SendMessageW(h, LB_SETTOPINDEX, 20, 0);
    // Has to hold for the later check to mean anything: a list that never scrolled would pass the
    // test for a top row of at most 11.
    ASSERT_EQ(list->GetTop(), 20);
    // 45 markers become 15, so top row 20 no longer exists while caret row 11 and the selected
    // rows 12 and 13 do.
    for (int i = 0; i < 30; ++i)
        markers->RemoveMarker(markers->GetCount() - 1);
    view->OnUpdate(nullptr, 13, nullptr);
    expectInStep("top row gone", {12, 13}, 11);
    EXPECT_LE(list->GetTop(), 11);
    // Without markers no row is left to hold the caret.
    while (markers->GetCount() > 0)
        markers->RemoveMarker(0);
    view->OnUpdate(nullptr, 13, nullptr);
    // -1 is the caret's value for no row; keeping 11 here would point at a marker that is gone.
    expectInStep("empty", {}, -1);
}

// The toggle locks when none of the selected markers is locked and unlocks in the other cases, so
// a mixed selection ends up uniform. Undo must bring back each marker's own kind, not one kind for
// the whole selection.
TEST_F(MarkersViewTest, LockToggleLocksOrUnlocksWithUndoAndRedo) {
    CMarkersView* view = FourMarkers();
    ASSERT_NE(view, nullptr);
    CListBoxMv* list = List(view);
    struct Case {
        const char* what;
        std::vector<int> rows;
        std::int32_t expectedKind;
    };
    // B (row 1) is locked.
    const std::vector<Case> cases = {
        {"all locked: unlock", {1}, CMarker::kMusical},
        {"mixed: unlock them all", {0, 1}, CMarker::kMusical},
        {"none locked: lock", {2, 3}, CMarker::kSmpteLocked},
    };
    for (const Case& c : cases) {
        ClickRow(list, c.rows.front());
        for (std::size_t k = 1; k < c.rows.size(); ++k)
            ClickRow(list, c.rows[k], Qt::ControlModifier);
        // Taken after the clicks but before the key. All four markers are recorded, so the undo
        // check also notices a change to a row that was not selected.
        std::vector<std::int32_t> before;
        std::vector<std::int64_t> times;
        for (int i = 0; i < 4; ++i) {
            before.push_back(markers->GetMarker(i)->kind);
            times.push_back(TicksOf(i));
        }
        KeyIn(list, Qt::Key_L, Qt::ControlModifier);
        for (int row : c.rows) {
            EXPECT_EQ(markers->GetMarker(row)->kind, c.expectedKind) << c.what << " row " << row;
            // Locking swaps a tick time for a whole number of frames. The markers here lie on
            // multiples of 18 frames (144 at 8 quarters, 216 at 12), so an exact comparison is
            // possible.
            EXPECT_EQ(TicksOf(row), times[static_cast<std::size_t>(row)]) << c.what << ": the time stays";
        }
        UndoKey();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(markers->GetMarker(i)->kind, before[static_cast<std::size_t>(i)]) << c.what << " undone " << i;
        RedoKey();
        for (int row : c.rows)
            EXPECT_EQ(markers->GetMarker(row)->kind, c.expectedKind) << c.what << " redone";
        // Puts the kinds back for the next case. Without it B would stay unlocked after the first
        // case, and the second, finding no locked marker, would lock its rows instead of unlocking
        // them.
        UndoKey();
    }
}

// One long session in which each part builds on the markers and undo steps left by the part
// before, so moving a part changes the indices and counts expected later.
TEST_F(MarkersViewTest, InsertEditAndDeleteByKeysWithUndoAndRedo) {
    CMarkersView* view = FourMarkers();
    ASSERT_NE(view, nullptr);
    CListBoxMv* list = List(view);
    // While stopped Insert runs the marker dialog at the now time.
    seq->SetNowTicks(2 * kTvQuarter);
    // Queued before the Insert key, because the dialog opened by that key holds up the test until
    // it is answered.
    WhenDialogWith(CMarkerDlg::kName, {[](HWND d) { TypeIntoEditDialog(d, CMarkerDlg::kName, "Bridge"); },
                                       [](HWND d) { ClickEditDialogButton(d, IDOK); }});
    KeyIn(list, Qt::Key_Insert);
    ASSERT_EQ(markers->GetCount(), 5);
    // The map sorts by time: quarter 2 falls between A at 0 and B at 4, so the new marker is index
    // 1 and B moves to 2.
    EXPECT_EQ(markers->GetMarker(1)->name, CString(u"Bridge"));
    EXPECT_EQ(TicksOf(1), 2 * kTvQuarter);
    EXPECT_EQ(list->GetCount(), 5) << "the list follows the map";
    UndoKey();
    EXPECT_EQ(markers->GetCount(), 4);
    RedoKey();
    EXPECT_EQ(markers->GetCount(), 5);

    // While playing no dialog: an automatic name at the now time.
    shell::SetTransportPlaying(TRUE);
    // No answers are queued for this Insert, as none should be needed. Quarter 6 lies between B at
    // 4 and C at 8, which makes the new marker index 3.
    seq->SetNowTicks(6 * kTvQuarter);
    KeyIn(list, Qt::Key_Insert);
    ASSERT_EQ(markers->GetCount(), 6);
    EXPECT_EQ(TicksOf(3), 6 * kTvQuarter);
    EXPECT_FALSE(markers->GetMarker(3)->name.IsEmpty());
    shell::SetTransportPlaying(FALSE);

    // Enter edits the one selected marker; a double click does the same.
    ClickRow(list, 0);
    WhenDialogWith(CMarkerDlg::kName, {[](HWND d) { TypeIntoEditDialog(d, CMarkerDlg::kName, "Start"); },
                                       [](HWND d) { ClickEditDialogButton(d, IDOK); }});
    KeyIn(list, Qt::Key_Return);
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Start"));
    WhenDialogWith(CMarkerDlg::kName, {[](HWND d) { TypeIntoEditDialog(d, CMarkerDlg::kName, "Top"); },
                                       [](HWND d) { ClickEditDialogButton(d, IDOK); }});
    DoubleClickRow(list, 0);
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Top"));
    // Each edit is its own step: both undone back to the first name, then both redone.
    UndoKey();
    // Names are peeled off one at a time, Top to Start to A. If the two edits had been merged, the
    // first undo would already give A.
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Start"));
    UndoKey();
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"A"));
    RedoKey();
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Start"));
    RedoKey();
    ASSERT_EQ(markers->GetCount(), 6);
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Top"));
    EXPECT_EQ(TicksOf(0), 0) << "the edit keeps the time";

    // Delete removes the selected markers as one undo step.
    ClickRow(list, 0);
    // Row 2 is B by now, after A (renamed Top) and Bridge. Removing rows 0 and 2 therefore leaves
    // Bridge first.
    ClickRow(list, 2, Qt::ControlModifier);
    ASSERT_EQ(list->GetSelectedRows().size(), 2u);
    EXPECT_FALSE(Enabled(view, CMarkersView::kProperties)) << "two rows";
    // Properties edits one marker, so with two rows selected its Enter key has to beep and open no
    // dialog; none is queued to answer one.
    const unsigned beeps = platform::ui::beepCount();
    KeyIn(list, Qt::Key_Return);
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    KeyIn(list, Qt::Key_Delete);
    ASSERT_EQ(markers->GetCount(), 4);
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Bridge"));
    UndoKey();
    // A single undo returns both markers, which shows that the deletion was one step and not one
    // per row.
    ASSERT_EQ(markers->GetCount(), 6);
    EXPECT_EQ(markers->GetMarker(0)->name, CString(u"Top"));
    RedoKey();
    EXPECT_EQ(markers->GetCount(), 4);
}

// Reads the drawn pixels back and counts colours inside boxes worked out from the line height and
// character width, so that the checks follow the font's size instead of fixed coordinates.
TEST_F(MarkersViewTest, PaintedRowsShowSelectionLocksAndHeadings) {
    CMarkersView* view = FourMarkers();
    ASSERT_NE(view, nullptr);
    CListBoxMv* list = List(view);
    ClickRow(list, 2);
    RECT size{};
    const std::vector<COLORREF> px = Picture(list, &size);
    const int l = time_views::LineHeight(), w = time_views::CharWidth();
    // Holds while the list is scrolled to its top, as it is with four rows: row 2 covers the lines
    // from 2 * l up to, but not including, 3 * l.
    auto rowBox = [&](int row, int left, int right) { return RECT{left, row * l, right, (row + 1) * l}; };
    const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    // Half the row's area is enough, since the text covers part of the highlight.
    EXPECT_GT(CountColour(px, size, rowBox(2, 0, size.right), highlight), size.right * l / 2) << "selected row";
    EXPECT_EQ(CountColour(px, size, rowBox(1, 0, size.right), highlight), 0) << "unselected row";
    // The lock symbol's ink sits in the lock column only on the locked row (B).
    const COLORREF ink = RGB(32, 32, 40);
    // Comparing the found state with row == 1 tests both directions at once: the symbol has to be
    // there on B and absent on the other three.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(CountColour(px, size, rowBox(row, 14 * w, 14 * w + 12), ink) > 0, row == 1) << row;
    // The headings are drawn on the view in the band above the list, each over its column (the
    // measure heading ending at its column's right edge) with nothing between them: every column of
    // ink lies in one heading's extent and every heading has ink.
    RECT viewSize{};
    const std::vector<COLORREF> vpx = Picture(view, &viewSize);
    const COLORREF back = RGB(200, 210, 220);
    // Counts the pixels in one column that differ from the background. The picture is stored line
    // by line, so a pixel's index is y times the width plus x.
    auto inked = [&](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += vpx[static_cast<std::size_t>(y) * viewSize.right + x] != back;
        return n;
    };
    // The column counts in character widths; x0 and x1 are pixels, filled in below once the text
    // has been measured.
    struct Heading {
        UINT id;
        int column;
        bool right;
        int x0 = 0, x1 = 0;
    };
    std::vector<Heading> headings = {{CMarkersView::kHeadSmpte, 1, false}, {CMarkersView::kHeadLock, 14, false},
                                     {CMarkersView::kHeadMbt, 29, true}, {CMarkersView::kHeadPitch, 30, false},
                                     {CMarkersView::kHeadName, 36, false}};
    HDC measure = ::GetDC(view->m_hWnd);
    // The extents must be measured in the headings' own font. The old font is kept so that it can
    // be selected again before the DC is released.
    HGDIOBJ oldFont = ::SelectObject(measure, GetDisplayFonts().normal);
    for (Heading& h : headings) {
        const CString text(LoadResString(h.id));
        ASSERT_FALSE(text.IsEmpty()) << h.id;
        SIZE extent{};
        ::GetTextExtentPoint32W(measure, text.GetString(), text.GetLength(), &extent);
        // With a character width of 8, column 29 gives 29 * 8 + 4 + 2 = 238. The right-aligned
        // measure heading ends there, so a text 40 pixels wide would start at 198; the others
        // start at their value.
        const int at = h.column * w + w / 2 + 2;
        h.x0 = h.right ? at - extent.cx : at;
        h.x1 = h.x0 + extent.cx;
    }
    ::SelectObject(measure, oldFont);
    ::ReleaseDC(view->m_hWnd, measure);
    std::vector<int> headingInk(headings.size(), 0);
    for (int x = 0; x < viewSize.right; ++x) {
        const int n = inked(x, 0, l);
        if (n == 0)
            continue;
        // One pixel of slack is allowed on either side, as x1 is already the first pixel past the
        // measured text and glyph edges may spill a little.
        const auto h = std::find_if(headings.begin(), headings.end(),
                                    [x](const Heading& g) { return x >= g.x0 - 1 && x <= g.x1; });
        ASSERT_NE(h, headings.end()) << "ink outside the headings at x " << x;
        headingInk[static_cast<std::size_t>(h - headings.begin())] += n;
    }
    // Asks for more than three quarters of an inked pixel per pixel of width: a heading 40 pixels
    // wide needs over 30. A few stray dots would not pass as text.
    for (std::size_t k = 0; k < headings.size(); ++k)
        EXPECT_GT(headingInk[k], 3 * (headings[k].x1 - headings[k].x0) / 4) << "heading " << headings[k].id;
    // Below the band the view draws nothing (the list covers it).
    int below = 0;
    // Starts at line l, where the headings band ends, so the headings' own ink is not counted.
    for (int x = 0; x < viewSize.right; ++x)
        below += inked(x, l, viewSize.bottom);
    EXPECT_EQ(below, 0);
}

TEST_F(MarkersViewTest, PrintingContinuesOnFurtherPagesEachWithTitleAndHeadings) {
    NewProject();
    // 150 rows are enough to need a second page, which later checks rely on. The names run from Ma
    // to Mz and repeat, and each seventh marker is locked, so neighbouring rows differ.
    for (int i = 0; i < 150; ++i)
        AddMarker(i * 960, (u"M" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26))).c_str(), i % 7 == 0);
    CMarkersView* view = OpenMarkers();
    ASSERT_NE(view, nullptr);
    CPrintInfo info;
    std::vector<CPrintedPage> pages;
    ASSERT_TRUE(view->RunPrintJob(&info, &pages));
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(view->GetLastPage(), static_cast<int>(pages.size()));
    // The page count cannot be given beforehand; it comes from laying out rows until none are
    // left, so it is read after the job.
    EXPECT_EQ(info.GetMaxPage(), pages.size()) << "known once the last page was laid out";
    // Every page: ink in the title band and the headings band, and rows below.
    const int margin = kPrinterDpi / 2;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const CPrintedPage& page = pages[p];
        // Counts pixels that are not white; the mask drops the top byte, which carries no colour.
        auto inkIn = [&](int y0, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < page.width; ++x)
                    n += (page.At(x, y) & 0xFFFFFF) != 0xFFFFFF;
            return n;
        };
        // The bands are offsets from the half-inch margin: the title within 20 pixels, the
        // headings from 30 to 60 and the rows from 80 on.
        EXPECT_GT(inkIn(margin, margin + 20), 0) << "title on page " << p + 1;
        EXPECT_GT(inkIn(margin + 30, margin + 60), 0) << "headings on page " << p + 1;
        EXPECT_GT(inkIn(margin + 80, margin + 120), 0) << "rows on page " << p + 1;
    }
    // A page asked for alone is the same picture as in the whole run.
    CPrintInfo second;
    // Page numbers start at 1 but the vector at 0, so page 2 is compared with pages[1]. Its first
    // row depends on what page 1 took up, which has to be worked out even though page 1 is not
    // asked for.
    second.m_nFromPage = second.m_nToPage = 2;
    std::vector<CPrintedPage> alone;
    ASSERT_TRUE(view->RunPrintJob(&second, &alone));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].pixels, pages[1].pixels);
    // The PDF file holds the pages.
    const std::filesystem::path pdf = std::filesystem::temp_directory_path() / "vexil_markers_print.pdf";
    ASSERT_TRUE(view->PrintToPdf(CString(pdf.u16string().c_str()).GetString()));
    std::ifstream in(pdf, std::ios::binary);
    // Read in binary so that no byte is altered. The extra parentheses around the first argument
    // keep the line from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
    std::size_t pageObjects = 0;
    for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        pageObjects += bytes.compare(at, 12, "/Type /Pages") != 0;
    EXPECT_EQ(pageObjects, pages.size());
    std::filesystem::remove(pdf);
}

// The markers, meter/key and big time views save the same 44-byte window placement. Its bytes are
// checked literally, so a change of layout that could no longer read stored projects shows up
// here.
TEST_F(MarkersViewTest, PlacementStateOfEachViewRoundTripsAsGoldenBytes) {
    NewProject();
    struct ViewCase {
        UINT command;
        const GUID* type;
    };
    for (const ViewCase& c : {ViewCase{ID_VIEW_MARKERS, &kMarkersViewTypeGuid},
                              ViewCase{ID_VIEW_METER_KEY, &kMeterKeyViewTypeGuid},
                              ViewCase{ID_VIEW_BIG_TIME, &kBigTimeViewTypeGuid}}) {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, c.command, 0);
        // The command was posted, not sent, so the view does not exist until the messages have
        // been pumped.
        Pump();
        CAppView* view = nullptr;
        // The project may hold several views by now, as earlier rounds leave theirs open; the
        // command id picks the one belonging to this case.
        for (CView* v : doc->GetViews())
            if (auto* a = dynamic_cast<CAppView*>(v); a && a->GetViewCommandId() == static_cast<int>(c.command))
                view = a;
        ASSERT_NE(view, nullptr) << c.command;
        CFrameWnd* frame = view->GetMainView()->GetParentFrame();
        ::ShowWindow(frame->m_hWnd, SW_RESTORE);
        ::MoveWindow(frame->m_hWnd, 10, 20, 500, 300, TRUE);
        Pump();
        auto saved = [&] {
            platform::com::ComPtr<IStream> stream;
            EXPECT_TRUE(SUCCEEDED(platform::com::CreateMemoryStream(stream.GetAddressOf())));
            {
                // The file object has its own scope and is gone before the stream's bytes are
                // read.
                CFile file(stream.Get());
                EXPECT_TRUE(view->SaveState(&file, kStateProjectData));
            }
            std::vector<std::uint8_t> bytes;
            platform::com::GetMemoryStreamBytes(stream.Get(), &bytes);
            return bytes;
        };
        const std::vector<std::uint8_t> bytes = saved();
        ASSERT_EQ(bytes.size(), 44u) << c.command;
        // The first word is the structure's own size, 44, with the low byte first.
        const std::vector<std::uint8_t> head = {44, 0, 0, 0};
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4), head);
        // The normal rectangle, little-endian words 7..10: (10, 20) to (510, 320).
        const std::vector<std::uint8_t> rect = {10, 0, 0, 0, 20, 0, 0, 0, 0xFE, 1, 0, 0, 0x40, 1, 0, 0};
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 28, bytes.end()), rect) << c.command;

        ::MoveWindow(frame->m_hWnd, 50, 60, 400, 200, TRUE);
        Pump();
        // The length is passed apart from the data, as a stored chunk's header would give it; the
        // view has to judge it before using the bytes.
        auto load = [&](std::vector<std::uint8_t> data, std::uint32_t length) {
            platform::com::ComPtr<IStream> stream;
            EXPECT_TRUE(SUCCEEDED(platform::com::CreateMemoryStream(
                std::span<const std::uint8_t>(data.data(), data.size()), stream.GetAddressOf())));
            CFile file(stream.Get());
            return view->LoadState(&file, c.type, length, kStateProjectData);
        };
        // One byte short, one byte long and empty: the size has to be exactly 44, and the data is
        // resized to match, so the length alone is the reason to refuse.
        for (std::uint32_t wrong : {43u, 45u, 0u}) {
            std::vector<std::uint8_t> data = bytes;
            data.resize(wrong);
            EXPECT_FALSE(load(data, wrong)) << c.command << " " << wrong;
        }
        // Byte 28 is the low byte of the left edge. 50 is the position moved to after saving; 10
        // would mean that a refused state had been applied.
        EXPECT_EQ(saved()[28], 50) << "a refused state leaves the frame where it was";
        EXPECT_TRUE(load(bytes, 44));
        // Saving again after the load gives all 44 bytes as before, so the frame is back at (10,
        // 20) and the rest of the placement survived as well.
        EXPECT_EQ(saved(), bytes) << c.command;
    }
}

}  // namespace
}  // namespace time_views_test

namespace time_views_test {
namespace {

// Moves the view from the main window into a floating frame and back. After each move the view is
// fetched again through its command, so the checks do not lean on the earlier pointer.
TEST_F(MarkersViewTest, FloatsAndDocksThroughTheShellAndPreviewsFromItsCommand) {
    CMarkersView* view = FourMarkers();
    ASSERT_NE(view, nullptr);
    RECT at{40, 50, 640, 350};
    ::SendMessageW(view->GetParentFrame()->m_hWnd, WM_FLOAT_FRAME_AT, 0, reinterpret_cast<LPARAM>(&at));
    Pump();
    CMarkersView* floating = OpenMarkers();
    ASSERT_NE(floating, nullptr);
    auto* frame = dynamic_cast<CMarkersViewFloatingFrame*>(floating->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(GetMarkersViewFactory()->GetDefaultHost(), kFloatingHostGuid) << "the next view opens floating";
    // Floating must move the view, not add one: the project still has a single markers view.
    EXPECT_EQ(CountViews(ID_VIEW_MARKERS), 1);
    // The floating list shows all four markers, so the move did not lose its link to the marker
    // map.
    EXPECT_EQ(floating->GetList()->GetCount(), 4);
    frame->AttachToHost(&kMdiMainHostGuid);
    Pump();
    CMarkersView* docked = OpenMarkers();
    ASSERT_NE(docked, nullptr);
    // The frame's type tells where the view lives: an MDI frame when docked, a floating frame
    // before that.
    EXPECT_NE(dynamic_cast<CMarkersViewMDIFrame*>(docked->GetParentFrame()), nullptr);
    EXPECT_EQ(CountViews(ID_VIEW_MARKERS), 1);

    ::SendMessageW(docked->GetParentFrame()->m_hWnd, WM_COMMAND, CMarkersView::kPrintPreview, 0);
    Pump();
    ASSERT_TRUE(IsPrintPreviewOpen());
    // Four rows fit on one page, and Print Preview is enabled here because the map is not empty.
    EXPECT_EQ(GetPrintPreviewPages().size(), 1u);
}

}  // namespace
}  // namespace time_views_test
