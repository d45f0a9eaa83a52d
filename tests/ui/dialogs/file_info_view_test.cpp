// The file information view reached from the project's View menu: filled from the project
// without marking it modified, typing marks it, Tab and Shift+Tab walk the edits by id up to the
// statistics button, the button shows the statistics and gives the focus back, saving hands the
// seven texts to the project file and reopening shows them again, a placement record of another
// size is ignored, and the print preview's pages.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq.h"
#include "platform/com/memory_stream.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/printing.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/dialogs/files/file_info_view.h"
#include "ui/dialogs/files/small_file_dialogs.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/project_stats.h"
#include "ui/views/time/time_view_frames.h"

namespace {

namespace fs = std::filesystem;

class FileInfoViewTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        if (GetDisplayFonts().avgCharWidth <= 0) quorvane_->CreateDisplayFonts(8, 0, 700, nullptr, nullptr);
        ASSERT_TRUE(RegisterFileInfoViewType());
        ::MoveWindow(main_->m_hWnd, 0, 0, 1000, 760, TRUE);
    }
    void TearDown() override {
        ClosePrintPreview();
        ProgramDialogsTest::TearDown();
        ClearAppViewFactories();
    }

    CQuorvaneMFCDoc* NewProject() {
        CQuorvaneMFCDoc* doc = New();
        EXPECT_NE(doc, nullptr);
        Turn();
        return doc;
    }
    static CFileInfoView* ViewOf(CDocument* doc) {
        CFileInfoView* found = nullptr;
        for (CView* v : doc->GetViews())
            if (auto* f = dynamic_cast<CFileInfoView*>(v)) found = f;
        return found;
    }
    static int CountViews(CDocument* doc) {
        int n = 0;
        for (CView* v : doc->GetViews()) n += dynamic_cast<CFileInfoView*>(v) ? 1 : 0;
        return n;
    }
    // The loop's queue, then an idle turn (the main window takes the project's menu).
    void Turn() {
        Pump();
        quorvane_->OnIdle(0);
        Pump();
    }
    // View > File Information, chosen by its mnemonic.
    CFileInfoView* OpenFromMenu(CDocument* doc) {
        RunFromMenu(u"&View", Qt::Key_I, {});
        CFileInfoView* view = ViewOf(doc);
        if (view) {
            ::MoveWindow(view->GetParentFrame()->m_hWnd, 0, 0, 720, 560, TRUE);
            Pump();
        }
        return view;
    }
    // A key typed where the focus is.
    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const HWND focus = ::GetFocus();
        ASSERT_NE(focus, nullptr);
        vexil_test::typeKey(focus, key, modifiers);
        Pump();
    }
    void TypeText(const std::string& text) {
        for (char c : text) {
            const HWND focus = ::GetFocus();
            ASSERT_NE(focus, nullptr);
            QTest::keyClicks(platform::ui::qt::widgetOf(focus), QString(QChar(c)));
            Pump();
        }
    }
    // A click in the edit right of its text: the caret goes to the end.
    void ClickAtEnd(CWnd* edit) {
        RECT r{};
        edit->GetClientRect(&r);
        QTest::mouseClick(platform::ui::qt::widgetOf(edit->m_hWnd), Qt::LeftButton, {},
                          QPoint(r.right - 3, (r.top + r.bottom) / 2));
        Pump();
    }
    // Shift+Tab where the focus is, Shift held down around it.
    void ShiftTab() {
        QWidget* widget = platform::ui::qt::widgetOf(::GetFocus());
        ASSERT_NE(widget, nullptr);
        QTest::keyPress(widget, Qt::Key_Shift, Qt::ShiftModifier);
        QTest::keyClick(widget, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyRelease(widget, Qt::Key_Shift);
        Pump();
    }
    static std::u16string TextOf(CWnd* w) { return platform::ui::windowText(w->m_hWnd); }
};

TEST_F(FileInfoViewTest, OpensFilledWithoutMarkingTheProjectThenTypingMarksIt) {
    CQuorvaneMFCDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    CSeq* seq = doc->GetSeq();
    const std::u16string texts[CFileInfoView::kTextCount] = {u"Song",     u"Sub",      u"Play softly", u"Ann",
                                                              u"(c) Ann", u"pop rock", u"line 1\r\nline 2"};
    for (int k = 0; k < CFileInfoView::kTextCount; ++k) seq->SetText(k, CString(texts[k]));
    seq->GetBagSet()->RemoveBag(kFileStatsBagName, TRUE);
    doc->SetModifiedFlag(FALSE);

    CFileInfoView* view = OpenFromMenu(doc);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(dynamic_cast<CFileInfoViewFrame*>(view->GetParentFrame()), nullptr);
    for (int k = 0; k < CFileInfoView::kTextCount; ++k) EXPECT_EQ(TextOf(view->Edit(k)), texts[k]) << k;
    EXPECT_FALSE(doc->IsModified()) << "filling the edits is no edit";
    FileStatsRecord stats;
    EXPECT_TRUE(ReadFileStats(seq, &stats)) << "the statistics record is made when missing";
    EXPECT_GE(CFileInfoView::GetLabelWidth(), 13 * time_views::CharWidth());
    EXPECT_EQ(::GetFocus(), view->Edit(0)->m_hWnd);
    // The same command again brings the same view.
    EXPECT_EQ(OpenFromMenu(doc), view);
    EXPECT_EQ(CountViews(doc), 1);

    ClickAtEnd(view->Edit(0));
    TypeText("x");
    EXPECT_EQ(TextOf(view->Edit(0)), u"Songx");
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(seq->GetText(0).str(), u"Song") << "the project takes the texts when it is saved";
}

TEST_F(FileInfoViewTest, TabWalksTheEditsByIdToTheButtonAndShiftTabBack) {
    CQuorvaneMFCDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    CFileInfoView* view = OpenFromMenu(doc);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(::GetFocus(), view->Edit(0)->m_hWnd);
    for (int k = 1; k <= CFileInfoView::kNotes; ++k) {
        Type(Qt::Key_Tab);
        EXPECT_EQ(::GetFocus(), view->Edit(k)->m_hWnd) << k;
        EXPECT_EQ(CFileInfoView::GetLastFocusId(), k);
    }
    // From the notes to the button; Tab on the button leaves the focus there.
    Type(Qt::Key_Tab);
    EXPECT_EQ(::GetFocus(), view->Button()->m_hWnd);
    EXPECT_EQ(CFileInfoView::GetLastFocusId(), CFileInfoView::kStatsButton);
    Type(Qt::Key_Tab);
    EXPECT_EQ(::GetFocus(), view->Button()->m_hWnd);
    // The notes kept neither the Tab nor an Escape as characters.
    EXPECT_EQ(TextOf(view->Edit(CFileInfoView::kNotes)), u"");

    ::SetFocus(view->Edit(3)->m_hWnd);
    ShiftTab();
    EXPECT_EQ(::GetFocus(), view->Edit(2)->m_hWnd);
    EXPECT_EQ(CFileInfoView::GetLastFocusId(), 2);
    ::SetFocus(view->Edit(0)->m_hWnd);
    ShiftTab();
    EXPECT_EQ(::GetFocus(), view->Edit(0)->m_hWnd) << "nothing comes before the first edit";
    const std::u16string title = TextOf(view->Edit(0));
    Type(Qt::Key_Escape);
    EXPECT_EQ(TextOf(view->Edit(0)), title);
    // A slash is text in the edits.
    ClickAtEnd(view->Edit(0));
    TypeText("a/b");
    EXPECT_EQ(TextOf(view->Edit(0)), title + u"a/b");
}

// The keys an edit uses itself are the edit's, though the project's windows bind them too (Home
// and End move the now time, Space starts the transport, Delete and the clipboard keys act on
// the selected events): each reaches the edit.
TEST_F(FileInfoViewTest, TheEditsKeepTheirOwnKeysFromTheProjectsKeyTable) {
    CQuorvaneMFCDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    CSeq* seq = doc->GetSeq();
    seq->SetText(0, CString(u"Song"));
    CFileInfoView* view = OpenFromMenu(doc);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(TextOf(view->Edit(0)), u"Song");

    ClickAtEnd(view->Edit(0));
    Type(Qt::Key_Home);
    TypeText("x");
    EXPECT_EQ(TextOf(view->Edit(0)), u"xSong") << "Home went elsewhere";
    Type(Qt::Key_End);
    TypeText(" y");
    EXPECT_EQ(TextOf(view->Edit(0)), u"xSong y") << "End or Space went elsewhere";
    Type(Qt::Key_Home);
    Type(Qt::Key_Delete);
    EXPECT_EQ(TextOf(view->Edit(0)), u"Song y") << "Delete went elsewhere";
    // Shift+End selects to the end; Ctrl+X cuts it, Ctrl+V puts it back at the start.
    Type(Qt::Key_Home);
    Type(Qt::Key_Right);
    Type(Qt::Key_Right);
    Type(Qt::Key_Right);
    Type(Qt::Key_Right);
    Type(Qt::Key_End, Qt::ShiftModifier);
    Type(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(TextOf(view->Edit(0)), u"Song");
    Type(Qt::Key_Home);
    Type(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(TextOf(view->Edit(0)), u" ySong");
    EXPECT_EQ(TextOf(view->Edit(1)), u"") << "the other edits are untouched";
}

TEST_F(FileInfoViewTest, TheButtonShowsTheStatisticsAndGivesTheFocusBack) {
    CQuorvaneMFCDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    CFileInfoView* view = OpenFromMenu(doc);
    ASSERT_NE(view, nullptr);
    Type(Qt::Key_Tab);
    Type(Qt::Key_Tab);
    ASSERT_EQ(::GetFocus(), view->Edit(2)->m_hWnd);
    const std::u16string expected = FormatFileStatsText(doc).str();
    ASSERT_FALSE(expected.empty());
    std::u16string shown;
    vexil_test::whenModal({[&shown] {
        const HWND dialog = dialog_input::FindEditDialog(CFileStatsDlg::kText);
        if (!dialog) return false;
        shown = platform::ui::windowText(GetDlgItem(dialog, CFileStatsDlg::kText));
        dialog_input::ClickEditDialogButton(dialog, IDOK);
        return true;
    }});
    QTest::mouseClick(platform::ui::qt::widgetOf(view->Button()->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
    Pump();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(::GetFocus(), view->Edit(2)->m_hWnd);
}

TEST_F(FileInfoViewTest, SavingWritesTheSevenTextsAndReopeningShowsThem) {
    CQuorvaneMFCDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    for (int k = 0; k < CFileInfoView::kTextCount; ++k) doc->GetSeq()->SetText(k, CString());
    CFileInfoView* view = OpenFromMenu(doc);
    ASSERT_NE(view, nullptr);
    // Edit k gets the letter of its id; the notes get two lines.
    for (int k = 0; k < CFileInfoView::kNotes; ++k) {
        TypeText(std::string(1, static_cast<char>('a' + k)));
        Type(Qt::Key_Tab);
    }
    TypeText("one");
    Type(Qt::Key_Return);
    TypeText("two");
    ASSERT_EQ(TextOf(view->Edit(CFileInfoView::kNotes)), u"one\r\ntwo");

    const fs::path path = dir_ / "Info.qzp";
    doc->SetPathName(Wide(path).c_str(), FALSE);
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_FALSE(doc->IsModified());
    for (int k = 0; k < CFileInfoView::kNotes; ++k)
        EXPECT_EQ(doc->GetSeq()->GetText(k).str(), std::u16string(1, static_cast<char16_t>(u'a' + k))) << k;
    EXPECT_TRUE(doc->GetSeq()->GetNotesFlag());
    CloseAll();
    Pump();

    CQuorvaneMFCDoc* reopened = Open(path);
    ASSERT_NE(reopened, nullptr);
    Pump();
    EXPECT_EQ(reopened->GetSeq()->GetText(2).str(), u"c");
    EXPECT_EQ(reopened->GetSeq()->GetText(CFileInfoView::kNotes).str(), u"one\r\ntwo");
    // Saved while shown, the view opens with the project again, once.
    CFileInfoView* shown = ViewOf(reopened);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(CountViews(reopened), 1);
    EXPECT_EQ(TextOf(shown->Edit(5)), u"f");
    EXPECT_EQ(TextOf(shown->Edit(CFileInfoView::kNotes)), u"one\r\ntwo");
    EXPECT_FALSE(reopened->IsModified());
}

TEST_F(FileInfoViewTest, APlacementRecordOfAnotherSizeIsIgnoredUnread) {
    CQuorvaneMFCDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    CFileInfoView* view = OpenFromMenu(doc);
    ASSERT_NE(view, nullptr);
    const HWND frame = view->GetParentFrame()->m_hWnd;
    RECT before{};
    ::GetWindowRect(frame, &before);
    WINDOWPLACEMENT moved{};
    moved.length = sizeof moved;
    moved.showCmd = SW_SHOWNORMAL;
    moved.rcNormalPosition = RECT{40, 30, 540, 430};
    std::uint8_t record[time_views::kPlacementStateBytes + 1];
    time_views::WritePlacementState(moved, record);
    record[time_views::kPlacementStateBytes] = 0;
    for (const std::uint32_t length : {43u, 45u, 0u}) {
        IStream* stream = nullptr;
        ASSERT_EQ(platform::com::CreateMemoryStream(std::span<const std::uint8_t>(record, length), &stream), S_OK);
        CFile file(stream);
        EXPECT_TRUE(view->LoadState(&file, &kFileInfoViewTypeGuid, length, 0)) << length;
        EXPECT_EQ(file.Seek(0), 0) << length << ": nothing read";
        stream->Release();
        RECT now{};
        ::GetWindowRect(frame, &now);
        EXPECT_TRUE(now.left == before.left && now.right == before.right && now.bottom == before.bottom) << length;
    }
    IStream* stream = nullptr;
    ASSERT_EQ(platform::com::CreateMemoryStream(std::span<const std::uint8_t>(record, 44), &stream), S_OK);
    CFile file(stream);
    EXPECT_TRUE(view->LoadState(&file, &kFileInfoViewTypeGuid, 44, 0));
    stream->Release();
    RECT now{};
    ::GetWindowRect(frame, &now);
    EXPECT_EQ(now.right - now.left, 500);
}

// Rows of a page that hold dark pixels, as runs: (first row, last row).
std::vector<std::pair<int, int>> InkedBands(const CPrintedPage& page) {
    std::vector<std::pair<int, int>> bands;
    bool inBand = false;
    for (int y = 0; y < page.height; ++y) {
        bool ink = false;
        for (int x = 0; x < page.width && !ink; ++x) ink = (page.At(x, y) & 0xFF) < 0x80;
        if (ink && !inBand) bands.push_back({y, y});
        if (ink) bands.back().second = y;
        inBand = ink;
    }
    return bands;
}

// Whether a row is dark across the printable width (the rule under the six texts).
bool HasRule(const CPrintedPage& page) {
    const int margin = page.dpi / 2;
    for (int y = 0; y < page.height; ++y) {
        bool whole = true;
        for (int x = margin; x < page.width - margin && whole; ++x) whole = (page.At(x, y) & 0xFF) < 0x80;
        if (whole) return true;
    }
    return false;
}

TEST_F(FileInfoViewTest, PrintPreviewShowsTheHeaderAndSixTextsThenTheNotesOverPages) {
    CQuorvaneMFCDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    CFileInfoView* view = OpenFromMenu(doc);
    ASSERT_NE(view, nullptr);
    const HWND frame = view->GetParentFrame()->m_hWnd;
    ::SendMessageW(frame, WM_COMMAND, CFileInfoView::kPrintPreview, 0);
    Pump();
    ASSERT_TRUE(IsPrintPreviewOpen());
    ASSERT_EQ(GetPrintPreviewPages().size(), 1u) << "empty notes: one page";
    const CPrintedPage& only = GetPrintPreviewPages()[0];
    // The header, the six label lines and the rule; nothing below.
    const std::vector<std::pair<int, int>> bands = InkedBands(only);
    ASSERT_EQ(bands.size(), 8u);
    EXPECT_GE(bands.front().first, only.dpi / 2) << "the header starts at the top margin";
    EXPECT_EQ(bands.back().first, bands.back().second) << "the rule is one pixel high";
    EXPECT_TRUE(HasRule(only));
    ClosePrintPreview();

    // Long notes flow over pages; only the first page has the six texts and the rule.
    std::u16string notes;
    for (int i = 0; i < 60; ++i) notes += u"word after word after word after word after word after word after word\r\n";
    ::SetWindowTextW(view->Edit(CFileInfoView::kNotes)->m_hWnd, notes.c_str());
    ::SendMessageW(frame, WM_COMMAND, CFileInfoView::kPrintPreview, 0);
    Pump();
    ASSERT_TRUE(IsPrintPreviewOpen());
    const std::vector<CPrintedPage>& pages = GetPrintPreviewPages();
    ASSERT_GE(pages.size(), 2u);
    EXPECT_TRUE(HasRule(pages[0]));
    for (std::size_t p = 1; p < pages.size(); ++p) EXPECT_FALSE(HasRule(pages[p])) << p;
    // Every notes line and its blank line: 120 lines of notes after the six texts.
    std::size_t inked = 0;
    for (const CPrintedPage& page : pages) inked += InkedBands(page).size();
    EXPECT_EQ(inked, pages.size() /* headers */ + 6 + 1 + 60);
}

// The titles of a menu bar's popups, in order.
std::vector<std::u16string> PopupTitles(HMENU menu) {
    std::vector<std::u16string> titles;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR title[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), title, 64, MF_BYPOSITION);
        titles.emplace_back(title);
    }
    return titles;
}

// While the view's window is active the main window shows the view's own menu, whose File >
// Print Preview is clicked with the mouse; another window of the project brings the project's
// menu back, and so does closing the view.
TEST_F(FileInfoViewTest, ItsWindowBringsItsOwnMenuWhosePrintPreviewIsClicked) {
    CQuorvaneMFCDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    auto* frame = static_cast<CMainFrame*>(main_);
    const HMENU projectMenu = frame->GetMenu();
    ASSERT_NE(projectMenu, nullptr);
    CMDIChildWnd* projectWindow = frame->MDIGetActive();
    ASSERT_NE(projectWindow, nullptr);
    const std::vector<std::u16string> projectTitles = PopupTitles(projectMenu);

    CFileInfoView* view = OpenFromMenu(doc);
    ASSERT_NE(view, nullptr);
    Turn();
    const HMENU own = frame->GetMenu();
    ASSERT_NE(own, projectMenu);
    EXPECT_EQ(PopupTitles(own), (std::vector<std::u16string>{u"&File", u"&View", u"&Transport", u"&Options",
                                                            u"&Window", u"&Help"}));
    EXPECT_EQ(GetMenuState(projectMenu, CFileInfoView::kPrintPreview, MF_BYCOMMAND), static_cast<UINT>(-1))
        << "the project's menu stays as it was";

    // File opened by a click on the bar; with the popup open Print is greyed and Print Preview
    // is not; then Print Preview is clicked.
    const HMENU file = GetSubMenu(own, 0);
    const int items = GetMenuItemCount(file);
    int previewAt = -1;
    for (int i = 0; i < items; ++i)
        if (GetMenuItemID(file, i) == CFileInfoView::kPrintPreview) previewAt = i;
    ASSERT_GE(previewAt, 0);
    UINT printState = 0, previewState = 0;
    vexil_test::whenModal({[&] {
        QMenu* m = vexil_test::popupWithItems(items);
        if (!m) return false;
        printState = GetMenuState(own, CFileInfoView::kPrint, MF_BYCOMMAND);
        previewState = GetMenuState(own, CFileInfoView::kPrintPreview, MF_BYCOMMAND);
        QWidget* item = m->childAt(m->actionGeometry(m->actions()[previewAt]).center());
        if (!item) return false;
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
        return true;
    }});
    CMenuBarWnd* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    vexil_test::clickMenuBarItem(bar, 0);
    Pump();
    EXPECT_NE(printState & (MF_GRAYED | MF_DISABLED), 0u) << "Print does nothing in this view";
    EXPECT_EQ(previewState & (MF_GRAYED | MF_DISABLED), 0u);
    ASSERT_TRUE(IsPrintPreviewOpen());
    ASSERT_EQ(GetPrintPreviewPages().size(), 1u);
    EXPECT_EQ(InkedBands(GetPrintPreviewPages()[0]).size(), 8u) << "the header, six texts and the rule";
    ClosePrintPreview();

    // Another window of the project: its menu; back to the view: the view's menu.
    projectWindow->MDIActivate();
    Turn();
    EXPECT_EQ(frame->GetMenu(), projectMenu);
    EXPECT_EQ(PopupTitles(frame->GetMenu()), projectTitles);
    static_cast<CMDIChildWnd*>(view->GetParentFrame())->MDIActivate();
    Turn();
    EXPECT_EQ(frame->GetMenu(), own);
    // Closing the view's window gives the project's menu back.
    static_cast<CMDIChildWnd*>(view->GetParentFrame())->MDIDestroy();
    Turn();
    EXPECT_EQ(frame->GetMenu(), projectMenu);
}

// Ctrl+Z in an edit is the edit's own undo, not the project's: the view's key table holds only
// the file commands.
TEST_F(FileInfoViewTest, CtrlZInAnEditUndoesTheTypingNotTheProject) {
    CQuorvaneMFCDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    doc->GetSeq()->SetText(0, CString(u"Song"));
    CFileInfoView* view = OpenFromMenu(doc);
    ASSERT_NE(view, nullptr);
    ClickAtEnd(view->Edit(0));
    TypeText("x");
    ASSERT_EQ(TextOf(view->Edit(0)), u"Songx");
    Type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TextOf(view->Edit(0)), u"Song") << "the typing is undone in the edit";
    // A second Ctrl+Z is the edit's redo.
    Type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TextOf(view->Edit(0)), u"Songx");
}

TEST(FileInfoNotesWrap, BreaksAtSpacesAndCarriageReturns) {
    // Ten characters a line.
    auto fits = [](const std::u16string& text) { return text.size() <= 10; };
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        {u"", {}},
        {u"short", {u"short"}},
        {u"  leading spaces go", {u"leading", u"spaces go"}},
        {u"one two three four", {u"one two", u"three four"}},
        {u"abcdefghijklmno", {u"abcdefghij", u"klmno"}},
        {u"a\r\nb", {u"a", u"", u"b"}},
        {u"a\rb", {u"a", u"", u"b"}},
        {u"a\r\n\r\nb", {u"a", u"", u"", u"", u"b"}},
        {u"end\r\n", {u"end", u""}},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapNotesText(c.text, fits, false), c.lines) << platform::text::toUtf8(c.text);
    // By character, a line never starts with closing punctuation.
    EXPECT_EQ(WrapNotesText(u"abcdefghij。k", fits, true), (std::vector<std::u16string>{u"abcdefghi", u"j。k"}));
}

}  // namespace
