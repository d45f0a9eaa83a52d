// The piano roll frame's own commands as the menus and toolbar send them to its window: the
// draw length buttons with dotted and triplet, the grid resolution items, the erase-mode switch
// and the pattern brush's option switches, with the enabled and checked states their menu items
// are drawn with; and Pick Tracks through the Tracks drop-down and the track picker.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QMenu>

#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/toolbar.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/views/midi/pattern_files.h"
#include "model/undo/undo_services.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/commands/track_pickers.h"
#include "ui/shell/track_folder_commands.h"

namespace pr_window_test {
namespace {

class PrCmdState final : public CCmdUI {
public:
    void Enable(BOOL on) override { enabled = on; }
    void SetCheck(int check) override { checked = check; }
    BOOL enabled = -1;
    int checked = -1;
};

class PianoRollCommandsTest : public PianoRollWindowTest {
protected:
    // The state the window's update pass gives the item.
    static PrCmdState State(CPianoRollViewFrame* frame, UINT id) {
        PrCmdState state;
        state.m_nID = id;
        frame->GetHostWindow()->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
        return state;
    }
    CPianoRollViewFrame* Open() {
        const auto ids = NewProject(1);
        return OpenOnAll(ids);
    }
    // A press on the arrow part of a toolbar button, as the user opens its drop-down.
    void PressArrow(CPianoRollViewFrame* frame, UINT id) {
        CFlatBar* bar = frame->GetToolBar();
        RECT r{};
        ::SendMessageW(bar->m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(bar->CommandToIndex(id)),
                       reinterpret_cast<LPARAM>(&r));
        QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {},
                          QPoint(r.right - 3, (r.top + r.bottom) / 2));
        Pump();
    }
    // The visible popup holding an item of this text, else nullptr.
    static QMenu* MenuWith(const QString& text) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* m = qobject_cast<QMenu*>(w);
            if (!m || !m->isVisible())
                continue;
            for (QAction* a : m->actions())
                if (a->text() == text)
                    return m;
        }
        return nullptr;
    }
    static QAction* ActionOf(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // A step that clicks an item of an open menu (opening its submenu, or choosing it); the
    // texts of the menu's items are kept in `seen`.
    static vexil_test::ModalStep ClickItem(const QString& text, QStringList* seen = nullptr,
                                           bool* checked = nullptr) {
        return [=] {
            QMenu* m = MenuWith(text);
            if (!m)
                return false;
            QAction* a = ActionOf(m, text);
            if (seen) {
                seen->clear();
                for (QAction* each : m->actions())
                    seen->push_back(each->text());
            }
            if (checked)
                *checked = a->isChecked();
            QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(a).center());
            return true;
        };
    }
    static vexil_test::ModalStep CloseMenuWith(const QString& text, QStringList* seen) {
        return [=] {
            QMenu* m = MenuWith(text);
            if (!m)
                return false;
            seen->clear();
            for (QAction* each : m->actions())
                seen->push_back(each->text());
            for (QWidget* w = QApplication::activePopupWidget(); w; w = QApplication::activePopupWidget())
                w->close();
            return true;
        };
    }
};

TEST_F(PianoRollCommandsTest, DottedAndTripletWorkOnTheBaseOfTheDrawLength) {
    CPianoRollViewFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetDefaultDuration(), 960);
    const UINT quarter = ID_PR_BASE_WHOLE + 2;
    EXPECT_EQ(State(frame, quarter).checked, 1);
    Command(frame, ID_PR_DOTTED);
    EXPECT_EQ(frame->GetDefaultDuration(), 1440);
    EXPECT_EQ(State(frame, ID_PR_DOTTED).checked, 1);
    EXPECT_EQ(State(frame, quarter).checked, 1);
    // Triplet of the base, not of the dotted value; again gives the base back.
    Command(frame, ID_PR_TRIPLET);
    EXPECT_EQ(frame->GetDefaultDuration(), 640);
    EXPECT_EQ(State(frame, ID_PR_DOTTED).checked, 0);
    Command(frame, ID_PR_TRIPLET);
    EXPECT_EQ(frame->GetDefaultDuration(), 960);
    // A base keeps the dotted choice.
    Command(frame, ID_PR_DOTTED);
    Command(frame, ID_PR_BASE_SIXTEENTH);
    EXPECT_EQ(frame->GetDefaultDuration(), 360);

    // A length that is no base disables both and they change nothing.
    frame->SetDefaultDuration(100);
    for (UINT id : {ID_PR_DOTTED, ID_PR_TRIPLET}) {
        EXPECT_EQ(State(frame, id).enabled, FALSE) << id;
        Command(frame, id);
        EXPECT_EQ(frame->GetDefaultDuration(), 100) << id;
    }
    for (UINT id = ID_PR_BASE_WHOLE; id < ID_PR_BASE_WHOLE + 6; ++id)
        EXPECT_EQ(State(frame, id).checked, 0) << id;
}

TEST_F(PianoRollCommandsTest, AGridItemIsCheckedAloneAndStopsFollowingTheSnap) {
    CPianoRollViewFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    Command(frame, ID_PR_GRID_320);
    EXPECT_EQ(frame->GetGridTicks(), 320);
    EXPECT_FALSE(frame->IsGridFollowingSnap());
    for (UINT id = ID_PR_GRID_960; id <= ID_PR_GRID_60; ++id)
        EXPECT_EQ(State(frame, id).checked, id == ID_PR_GRID_320 ? 1 : 0) << id;
    EXPECT_EQ(State(frame, ID_PR_CUSTOM_GRID).checked, 0);
    Command(frame, ID_PR_CUSTOM_GRID);
    EXPECT_TRUE(frame->IsCustomGrid());
    EXPECT_EQ(State(frame, ID_PR_CUSTOM_GRID).checked, 1);
}

TEST_F(PianoRollCommandsTest, OnlyTheMdiPianoRollLetsTheGridFollowTheSnap) {
    CPianoRollViewFrame* frame = Open();
    ASSERT_NE(dynamic_cast<CPianoRollViewMDIFrame*>(frame), nullptr);
    Command(frame, ID_PR_GRID_320);
    EXPECT_EQ(State(frame, ID_PR_GRID_FOLLOWS_SNAP).enabled, TRUE);
    Command(frame, ID_PR_GRID_FOLLOWS_SNAP);
    EXPECT_TRUE(frame->IsGridFollowingSnap());
    EXPECT_EQ(frame->GetGridTicks(), 1) << "no ruler snapping: every tick";
    EXPECT_EQ(State(frame, ID_PR_GRID_FOLLOWS_SNAP).checked, 1);
    EXPECT_EQ(State(frame, ID_PR_GRID_320).checked, 0);
    Command(frame, ID_PR_GRID_FOLLOWS_SNAP);
    EXPECT_EQ(frame->GetGridTicks(), 960);

    ::SendMessageW(frame->GetHostWindow()->m_hWnd, WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
    Pump();
    ASSERT_EQ(PianoRolls().size(), 1u);
    CPianoRollViewFrame* floating = PianoRolls().front();
    ASSERT_NE(dynamic_cast<CPianoRollViewFloatingFrame*>(floating), nullptr);
    PrCmdState state = State(floating, ID_PR_GRID_FOLLOWS_SNAP);
    EXPECT_NE(state.checked, 1);
    Command(floating, ID_PR_GRID_FOLLOWS_SNAP);
    EXPECT_FALSE(floating->IsGridFollowingSnap()) << "the floating host has no such command";
}

TEST_F(PianoRollCommandsTest, EraseModeAndBrushSwitchesFollowTheBuiltInPattern) {
    PatternFolder folder;  // empty: no pattern files
    CPianoRollViewFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    Command(frame, ID_PR_DRAW_ERASE_MODE);
    EXPECT_TRUE(frame->IsEraseMode());
    EXPECT_EQ(State(frame, ID_PR_DRAW_ERASE_MODE).checked, 1);
    EXPECT_EQ(frame->GetCheckedTool(), CPianoRollViewFrame::kToolDraw);

    // With the built-in brush the options that choose among a pattern's values are off.
    ASSERT_TRUE(frame->IsBuiltInPattern());
    for (UINT id : {ID_PR_BRUSH_VALUE_SOURCE, ID_PR_BRUSH_SECOND_OPTION, ID_PR_BRUSH_BUILT_IN})
        EXPECT_EQ(State(frame, id).enabled, FALSE) << id;
    Command(frame, ID_PR_BRUSH_VALUE_SOURCE);
    EXPECT_FALSE(frame->GetBrushValueSource());

    // A library pattern in use: the options switch, and the built-in brush can come back
    // once the library has a file.
    folder.Write("Grooves.mid", MakeSmf(IntroVerseEnd(), {{0, 60, 240, 90}}));
    GetPatternLibrary().Clear();
    frame->SetBuiltInPattern(FALSE);
    EXPECT_EQ(State(frame, ID_PR_BRUSH_BUILT_IN).enabled, TRUE);
    Command(frame, ID_PR_BRUSH_VALUE_SOURCE);
    Command(frame, ID_PR_BRUSH_SECOND_OPTION);
    EXPECT_TRUE(frame->GetBrushValueSource());
    EXPECT_TRUE(frame->GetBrushSecondOption());
    Command(frame, ID_PR_BRUSH_BUILT_IN);
    EXPECT_TRUE(frame->IsBuiltInPattern());
    EXPECT_EQ(State(frame, ID_PR_BRUSH_BUILT_IN).checked, 1);
}

TEST_F(PianoRollCommandsTest, ThePatternMenuListsTheLibraryAndChoosingAPatternMakesItTheBrushs) {
    PatternFolder folder;
    folder.Write("Grooves.mid", MakeSmf(IntroVerseEnd(), {{0, 60, 240, 90}, {4000, 62, 240, 90}}));
    CPianoRollViewFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    Command(frame, ID_PR_TOOL_PATTERN);
    ASSERT_TRUE(frame->IsBuiltInPattern());
    CString tip;
    ASSERT_TRUE(frame->GetPatternToolTip(tip));
    EXPECT_EQ(tip, CString(u"Pattern Brush: ") + LoadResString(kPrBuiltInPatternString));

    // The file's submenu lists its patterns when it opens; "Verse" is chosen from it.
    QStringList top, patterns;
    bool verseChecked = true;
    vexil_test::whenModal({ClickItem("Grooves", &top), ClickItem("Verse", &patterns, &verseChecked)});
    PressArrow(frame, ID_PR_TOOL_PATTERN);
    Pump();
    EXPECT_TRUE(top.contains("&Recent Patterns"));
    EXPECT_FALSE(top.contains("HOLDER"));
    EXPECT_EQ(patterns, (QStringList{"Intro", "Verse"}));
    EXPECT_FALSE(verseChecked);
    EXPECT_FALSE(frame->IsBuiltInPattern());
    EXPECT_EQ(frame->GetCurrentPattern().GetName(), CString(u"Verse"));
    EXPECT_TRUE(frame->GetCurrentPattern().HasNotes());
    ASSERT_EQ(frame->GetRecentPatterns().GetCount(), 1);
    EXPECT_EQ(frame->GetRecentPatterns().GetAt(0)->GetName(), CString(u"Verse"));
    ASSERT_TRUE(frame->GetPatternToolTip(tip));
    EXPECT_EQ(tip, CString(u"Pattern Brush: Grooves [ Verse ] "));
    // The host answers the tooltip's text request with it.
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_GETDISPINFOW;
    info.hdr.idFrom = ID_PR_TOOL_PATTERN;
    ::SendMessageW(frame->GetHostWindow()->m_hWnd, WM_NOTIFY, ID_PR_TOOL_PATTERN,
                   reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(CString(info.lpszText ? info.lpszText : u""), tip);

    // Opened again: the recent list offers it, the file is checked and so is the pattern; the
    // recent entry chooses it again.
    QStringList recent;
    vexil_test::whenModal({ClickItem("Grooves", &top, nullptr),
                           ClickItem("Verse", &patterns, &verseChecked)});
    PressArrow(frame, ID_PR_TOOL_PATTERN);
    Pump();
    EXPECT_TRUE(verseChecked);
    HMENU list = ::GetSubMenu(frame->GetPatternMenu(), 0);
    ASSERT_NE(list, nullptr);
    const int files = ::GetMenuItemCount(list) - 1;
    EXPECT_EQ(::GetMenuState(list, static_cast<UINT>(files), MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
    frame->SetBuiltInPattern(TRUE);
    vexil_test::whenModal({ClickItem("&Recent Patterns"), ClickItem("Grooves [ Verse ] ", &recent)});
    PressArrow(frame, ID_PR_TOOL_PATTERN);
    Pump();
    EXPECT_EQ(recent, (QStringList{"Grooves [ Verse ] "}));
    EXPECT_FALSE(frame->IsBuiltInPattern()) << "a recent pattern switches the library brush back on";
}

TEST_F(PianoRollCommandsTest, AnEmptyLibraryLeavesThePlaceholderAndGivesTheBuiltInBrush) {
    PatternFolder folder;  // no pattern files
    CPianoRollViewFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    frame->SetBuiltInPattern(FALSE);
    QStringList top;
    vexil_test::whenModal({CloseMenuWith("HOLDER", &top)});
    PressArrow(frame, ID_PR_TOOL_PATTERN);
    Pump();
    EXPECT_TRUE(top.contains("&Recent Patterns"));
    EXPECT_TRUE(frame->IsBuiltInPattern());
    // The draw tool's arrow opens its own menu, whose items work on the frame.
    vexil_test::whenModal({ClickItem("&Eighth")});
    PressArrow(frame, ID_PR_TOOL_DRAW);
    Pump();
    EXPECT_EQ(frame->GetDefaultDuration(), 480);
    EXPECT_EQ(frame->GetCheckedTool(), CPianoRollViewFrame::kToolSelect) << "the arrow presses no tool";
}


// Pick Tracks from the toolbar's Tracks drop-down: the picker opens on the listed tracks; Cancel
// changes nothing; OK lists the picked tracks, the new-track row making one MIDI track at the
// end of the project as one undo step, undone and redone by key.
class PianoRollPickTracksTest : public PianoRollCommandsTest {
protected:
    void SetUp() override {
        PianoRollCommandsTest::SetUp();
        // A new track comes into the project through the change journal, as the program wires it.
        SetChangeJournalFactory(&ChangeJournalFactory());
        // The document's commands, Undo and Redo among them, as the program installs them.
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        SetTrackFolderEdits(&edits_);
    }
    void TearDown() override {
        SetTrackFolderEdits(nullptr);
        SetDocCommandRowsInstaller(nullptr);
        SetChangeJournalFactory(nullptr);
        PianoRollCommandsTest::TearDown();
    }
    // The menu item, then the picker's rows clicked (toggling them), then OK or Cancel; the
    // rows selected when it opened are kept in `opened`.
    void PickThroughMenu(CPianoRollViewFrame* frame, std::vector<int> clicks, int button,
                         std::set<int>* opened) {
        auto dialog = std::make_shared<HWND>(nullptr);
        std::vector<vexil_test::ModalStep> steps{ClickItem("&Pick Tracks..."), [dialog, opened] {
                                                     *dialog = dialog_input::FindEditDialog(CTrackPickerListDlg::kList);
                                                     if (!*dialog)
                                                         return false;
                                                     const HWND list = ::GetDlgItem(*dialog, CTrackPickerListDlg::kList);
                                                     const int n = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
                                                     for (int i = 0; i < n; ++i)
                                                         if (::SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
                                                             opened->insert(i);
                                                     return true;
                                                 }};
        for (int row : clicks)
            steps.push_back([dialog, row] {
                const HWND list = ::GetDlgItem(*dialog, CTrackPickerListDlg::kList);
                RECT r{};
                ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
                QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, {},
                                  QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
                return true;
            });
        steps.push_back([dialog, button] {
            dialog_input::ClickEditDialogButton(*dialog, button);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        PressArrow(frame, ID_PR_PICK_TRACKS);
        Pump();
    }

    // A Ctrl key typed where the user works: the piano roll's note grid.
    void KeyInGrid(CPianoRollViewFrame* frame, Qt::Key key) {
        CWnd* grid = frame->GetInnerPane(2, 1);
        ASSERT_NE(grid, nullptr);
        ::SetFocus(grid->m_hWnd);
        QTest::keyClick(platform::ui::qt::widgetOf(grid->m_hWnd), key, Qt::ControlModifier);
        Pump();
    }

    CTrackFolderEdits edits_;
};

TEST_F(PianoRollPickTracksTest, PickedTracksBecomeTheListAndTheNewTrackRowMakesATrack) {
    const auto ids = NewProject(3);
    ASSERT_EQ(ids.size(), 3u);
    // New track ids come from the graph's counter and join its track order, as the audio side
    // enters a track it is told about.
    audioDocs_.graphs.back()->givesTrackIds = true;
    audioDocs_.graphs.back()->consumedIdsJoinTracks = true;
    CPianoRollViewFrame* frame = OpenOnAll({ids[0], ids[1]});
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{ids[0], ids[1]}));
    EXPECT_TRUE(State(frame, ID_PR_PICK_TRACKS).enabled);
    const int history = doc_->GetUndoHistory()->GetCount();

    // Cancel after changing the choice leaves the list and the project alone.
    std::set<int> opened;
    PickThroughMenu(frame, {0, 2, 3}, IDCANCEL, &opened);
    EXPECT_EQ(opened, (std::set<int>{0, 1}));
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{ids[0], ids[1]}));
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 3);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), history);

    // OK with track 1 off, track 3 on and the new-track row: a fourth track, listed and shown.
    opened.clear();
    PickThroughMenu(frame, {0, 2, 3}, IDOK, &opened);
    EXPECT_EQ(opened, (std::set<int>{0, 1}));
    ASSERT_EQ(doc_->GetTrackCount(FALSE), 4);
    const std::int32_t made = doc_->GetTrackIdAt(3, FALSE);
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{ids[1], ids[2], made}));
    for (std::int32_t id : {ids[1], ids[2], made})
        EXPECT_TRUE(frame->Tracks().IsShown(id));
    EXPECT_FALSE(frame->Tracks().IsShown(ids[0]));
    EXPECT_EQ(Entries(frame), (std::vector<std::int32_t>{ids[1], ids[2], made, -1})) << "then the spacer";
    ASSERT_EQ(doc_->GetUndoHistory()->GetCount(), history + 1);
    CString name;
    doc_->GetUndoHistory()->GetUndoText(&name);
    EXPECT_GE(name.Find(LoadResString(kInsertMidiTrackName)), 0) << "the undo step's name";
    CTrack* track = doc_->GetTrackById(made);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetStrip().GetStatusFlags() & 1, 0) << "the new track is not muted";

    // One undo takes the track out of the project and the list; redo brings it back.
    KeyInGrid(frame, Qt::Key_Z);
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 3);
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{ids[1], ids[2]}));
    KeyInGrid(frame, Qt::Key_Y);
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 4);
    EXPECT_EQ(doc_->GetTrackIdAt(3, FALSE), made);

    // Picking only existing tracks makes no undo step.
    const int after = doc_->GetUndoHistory()->GetCount();
    opened.clear();
    PickThroughMenu(frame, {1}, IDOK, &opened);
    EXPECT_EQ(opened, (std::set<int>{1, 2}));
    EXPECT_EQ(frame->GetTrackList(), (std::vector<std::int32_t>{ids[2]}));
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), after);
}

}  // namespace
}  // namespace pr_window_test
