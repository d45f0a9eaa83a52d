// The console shows and hides its strips through the show-tracks dialog as a user reaches it: a
// right click on a strip pane opens the pane's menu, its "Show/Hide Strips..." item the dialog
// over the console's tracks (numbered, in project order) and buses. Unchecking a strip and OK
// hides it in the console (gone from the painted pane); Cancel keeps every flag.
#include "tests/ui/views/console/console_window_fixture.h"

#include <QApplication>
#include <QMenu>

#include "tests/support/ui_modal_driver.h"
#include "ui/commands/selection.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/tracks/show_tracks_dlg.h"
#include "ui/dialogs/tracks/show_tracks_runner.h"
#include "ui/views/console/mixer_bus_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"

namespace {

using console_window_test::ConsoleWindowTest;

vexil_test::ModalStep ChooseMenuItem(QString text) {
    return [text] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible())
                continue;
            for (QAction* a : menu->actions())
                if (QString(a->text()).remove(u'&') == QString(text).remove(u'&')) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return true;
                }
        }
        return false;
    };
}

class ConsoleShowStripsTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ConsoleWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        SetShowTracksDialog(&dialog_);
        ids_ = NewProject(2, 1);
        ASSERT_EQ(ids_.size(), 3u);
        const char16_t* names[] = {u"Vox", u"Gtr", u"Keys"};
        for (std::size_t i = 0; i < ids_.size(); ++i)
            doc_->GetTrackById(ids_[i])->SetName(CString(names[i]));
        busId_ = graph_->AddBus(0, 0, u"Reverb")->id;
        doc_->Notify(nullptr, 20, -1);
        Pump();
    }
    void OpenTheConsole() {
        frame_ = OpenConsole();
        ASSERT_NE(frame_, nullptr);
        ::SetWindowPos(frame_->GetHostWindow()->m_hWnd, nullptr, 0, 0, 1300, 900, SWP_NOZORDER);
        Pump();
    }
    CTrackViewFrame* TrackFrame() {
        for (CView* v : doc_->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                return f;
        return nullptr;
    }
    void TearDown() override {
        SetShowTracksDialog(nullptr);
        ConsoleWindowTest::TearDown();
    }
    CMixerManager* Manager() { return frame_->GetTrackPane()->GetMixerManager(); }
    bool Shown(std::int32_t id) {
        BOOL shown = FALSE;
        EXPECT_EQ(Manager()->IsStripShown(id, &shown), S_OK);
        return shown != FALSE;
    }
    CMixerBaseStrip* StripOf(CMixerBaseView* pane, std::int32_t id) {
        for (CMixerBaseStrip* s : pane->GetStrips())
            if (static_cast<std::int32_t>(s->GetStripId()) == id)
                return s;
        return nullptr;
    }
    static CShowTracksTree* TreeOf(HWND dialog) {
        return dynamic_cast<CShowTracksTree*>(CWnd::FromHandle(::GetDlgItem(dialog, CShowTracksDlg::kTree)));
    }
    static HCJTREEITEM ItemLabelled(CShowTracksTree& tree, const std::u16string& label) {
        for (HCJTREEITEM at = tree.GetRootItem(); at; at = tree.GetNextItem(at))
            if (tree.GetItemText(at) == label)
                return at;
        return nullptr;
    }
    // A click on the check box of the item with the label.
    static void ClickBox(CShowTracksTree& tree, const std::u16string& label) {
        HCJTREEITEM item = ItemLabelled(tree, label);
        ASSERT_NE(item, nullptr) << "no item labelled as asked";
        const RECT row = tree.GetItemRect(item);
        for (int x = 0; x < row.right; ++x) {
            std::uint32_t part = 0;
            const POINT p{x, (row.top + row.bottom) / 2};
            if (tree.HitTest(p, &part) == item && part == CCJTreeCtrl::kOnCheck) {
                QTest::mouseClick(platform::ui::qt::widgetOf(tree.m_hWnd), Qt::LeftButton, {}, QPoint(x + 2, p.y));
                return;
            }
        }
        ADD_FAILURE() << "the item shows no check box";
    }
    // Right click on the pane, the menu's show/hide item, then the steps in the dialog, which
    // end with the button `close`.
    void RunDialog(CMixerBaseView* pane, std::function<void(CShowTracksTree&)> inDialog, int close) {
        RunDialogAfter(ChooseMenuItem(QString("Show/Hide Strips...")), inDialog, close);
        RECT r{};
        pane->GetClientRect(&r);
        Click(pane, POINT{r.right - 5, r.bottom - 40}, Qt::RightButton);
        Pump();
    }
    void RunDialogAfter(vexil_test::ModalStep first, std::function<void(CShowTracksTree&)> inDialog, int close) {
        auto dialog = std::make_shared<HWND>(nullptr);
        std::vector<vexil_test::ModalStep> steps;
        if (first)
            steps.push_back(first);
        steps.insert(steps.end(), {[dialog] {
                                   *dialog = dialog_input::FindEditDialog(CShowTracksDlg::kTree);
                                   return *dialog != nullptr;
                               },
                               [dialog, inDialog] {
                                   CShowTracksTree* tree = TreeOf(*dialog);
                                   EXPECT_NE(tree, nullptr);
                                   if (tree)
                                       inDialog(*tree);
                                   return true;
                               },
                               [dialog, close] {
                                   dialog_input::ClickEditDialogButton(*dialog, close);
                                   return true;
                               }});
        vexil_test::whenModal(std::move(steps));
    }
    // How many pixels of the pane inside the rectangle differ from the pane's background (a
    // point right of every strip).
    static int Painted(CWnd* pane, const RECT& area) {
        ::RedrawWindow(pane->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        RECT client{};
        pane->GetClientRect(&client);
        HDC dc = ::GetDC(pane->m_hWnd);
        const COLORREF background = ::GetPixel(dc, client.right - 3, client.bottom / 2);
        int n = 0;
        for (int y = area.top; y < area.bottom; y += 2)
            for (int x = area.left; x < area.right; ++x)
                n += ::GetPixel(dc, x, y) != background ? 1 : 0;
        ::ReleaseDC(pane->m_hWnd, dc);
        return n;
    }
    static RECT RectIn(CWnd* pane, CWnd* child) {
        RECT r{};
        ::GetWindowRect(child->m_hWnd, &r);
        ::MapWindowPoints(nullptr, pane->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    CProgramShowTracksDialog dialog_;
    std::vector<std::int32_t> ids_;
    std::int32_t busId_ = 0;
    CMixerViewFrame* frame_ = nullptr;
};

TEST_F(ConsoleShowStripsTest, UncheckedStripsLeaveTheConsoleOnOkAndCancelKeepsEveryFlag) {
    OpenTheConsole();
    CMixerBaseView* tracks = frame_->GetTrackPane();
    CMixerBaseView* buses = frame_->GetBusPane();
    ASSERT_NE(buses, nullptr);
    CMixerBaseStrip* keys = StripOf(tracks, ids_[2]);
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(StripOf(buses, busId_), nullptr);
    const RECT keysArea = RectIn(tracks, keys);
    const int keysPainted = Painted(tracks, keysArea);
    EXPECT_GT(keysPainted, 100) << "the strip paints inside its rectangle";

    // The tracks numbered in project order, then the bus; everything checked.
    std::vector<std::u16string> labels;
    std::vector<bool> checks;
    RunDialog(
        tracks,
        [&](CShowTracksTree& tree) {
            for (HCJTREEITEM at = tree.GetRootItem(); at; at = tree.GetNextItem(at)) {
                labels.push_back(tree.GetItemText(at));
                checks.push_back(tree.GetCheck(at) != FALSE);
            }
            ClickBox(tree, u"3 - Keys");
            ClickBox(tree, u"Reverb");
        },
        IDOK);
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"1 - Vox", u"2 - Gtr", u"3 - Keys", u"Reverb"}));
    EXPECT_EQ(checks, (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(Shown(ids_[0]));
    EXPECT_TRUE(Shown(ids_[1]));
    EXPECT_FALSE(Shown(ids_[2]));
    EXPECT_FALSE(Shown(busId_));
    EXPECT_FALSE(::IsWindowVisible(keys->m_hWnd));
    EXPECT_FALSE(::IsWindowVisible(StripOf(buses, busId_)->m_hWnd));
    EXPECT_LT(Painted(tracks, keysArea), keysPainted / 10) << "the hidden strip's place is empty";

    // The dialog opens with the hidden strips unchecked; Cancel after checking them all again and
    // unchecking Vox changes nothing.
    checks.clear();
    RunDialog(
        buses,
        [&](CShowTracksTree& tree) {
            for (HCJTREEITEM at = tree.GetRootItem(); at; at = tree.GetNextItem(at))
                checks.push_back(tree.GetCheck(at) != FALSE);
            ClickBox(tree, u"3 - Keys");
            ClickBox(tree, u"Reverb");
            ClickBox(tree, u"1 - Vox");
        },
        IDCANCEL);
    EXPECT_EQ(checks, (std::vector<bool>{true, true, false, false}));
    EXPECT_TRUE(Shown(ids_[0]));
    EXPECT_TRUE(Shown(ids_[1]));
    EXPECT_FALSE(Shown(ids_[2]));
    EXPECT_FALSE(Shown(busId_));

    // Checking Keys again from the mains pane's menu brings its strip back.
    CMixerBaseView* mains = frame_->GetMainsPane();
    ASSERT_NE(mains, nullptr);
    RunDialog(mains, [&](CShowTracksTree& tree) { ClickBox(tree, u"3 - Keys"); }, IDOK);
    EXPECT_TRUE(Shown(ids_[2]));
    EXPECT_FALSE(Shown(busId_));
    EXPECT_TRUE(::IsWindowVisible(keys->m_hWnd));
}

// Ctrl+Shift+H typed into a console pane (the console's own key for command 33488) opens the same
// dialog; the strips left unchecked are hidden on OK.
TEST_F(ConsoleShowStripsTest, ConsoleKeyOpensTheDialogAndHidesTheUncheckedStrips) {
    OpenTheConsole();
    CMixerBaseView* buses = frame_->GetBusPane();
    ASSERT_NE(buses, nullptr);
    std::vector<std::u16string> labels;
    RunDialogAfter(
        nullptr,
        [&](CShowTracksTree& tree) {
            for (HCJTREEITEM at = tree.GetRootItem(); at; at = tree.GetNextItem(at))
                labels.push_back(tree.GetItemText(at));
            ClickBox(tree, u"2 - Gtr");
        },
        IDOK);
    ::SetFocus(buses->m_hWnd);
    vexil_test::typeKey(buses->m_hWnd, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    Pump();
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"1 - Vox", u"2 - Gtr", u"3 - Keys", u"Reverb"}));
    EXPECT_TRUE(Shown(ids_[0]));
    EXPECT_FALSE(Shown(ids_[1]));
    EXPECT_TRUE(Shown(busId_));
    CMixerBaseStrip* gtr = StripOf(frame_->GetTrackPane(), ids_[1]);
    ASSERT_NE(gtr, nullptr);
    EXPECT_FALSE(::IsWindowVisible(gtr->m_hWnd));

    // The menu's command reaches the console the same way (as the main window's View menu sends
    // it while the console is the active child): checking Gtr again shows it.
    RunDialogAfter(nullptr, [&](CShowTracksTree& tree) { ClickBox(tree, u"2 - Gtr"); }, IDOK);
    ::PostMessageW(main_->m_hWnd, WM_COMMAND, 33488, 0);
    Pump();
    EXPECT_TRUE(Shown(ids_[1]));
    EXPECT_TRUE(::IsWindowVisible(gtr->m_hWnd));
}

// A selected track comes selected into the tree; on OK a track left shown keeps its selection and
// one that is hidden leaves it.
TEST_F(ConsoleShowStripsTest, HiddenTracksLeaveTheSelectionAndShownOnesKeepIt) {
    OpenTheConsole();
    CSelection* selection = doc_->GetSelection();
    ASSERT_NE(selection, nullptr);
    selection->SelectTrack(ids_[0], TRUE, 0, 0xFFFFFFFFu);
    selection->SelectTrack(ids_[1], TRUE, 0, 0xFFFFFFFFu);
    std::vector<bool> selected;
    RunDialog(
        frame_->GetTrackPane(),
        [&](CShowTracksTree& tree) {
            for (HCJTREEITEM at = tree.GetRootItem(); at; at = tree.GetNextItem(at))
                selected.push_back(tree.IsSelected(at) != FALSE);
            // Outside the selection: Keys alone goes off and the selection in the tree clears.
            ClickBox(tree, u"3 - Keys");
            ClickBox(tree, u"2 - Gtr");
        },
        IDOK);
    EXPECT_EQ(selected, (std::vector<bool>{true, true, false, false}));
    EXPECT_TRUE(Shown(ids_[0]));
    EXPECT_FALSE(Shown(ids_[1]));
    EXPECT_FALSE(Shown(ids_[2]));
    EXPECT_TRUE(selection->IsTrackSelected(ids_[0])) << "a shown track keeps its selection";
    EXPECT_FALSE(selection->IsTrackSelected(ids_[1])) << "a hidden track leaves the selection";
    EXPECT_FALSE(selection->IsTrackSelected(ids_[2]));
}

// In the track view Ctrl+Shift+H opens the dialog over its rows: tracks numbered in row order,
// then the bus pane's buses. Unchecked rows are hidden on OK; Cancel keeps every row.
TEST_F(ConsoleShowStripsTest, TrackViewHidesTheRowsLeftUncheckedByItsShowTracksCommand) {
    CTrackViewFrame* frame = TrackFrame();
    ASSERT_NE(frame, nullptr);
    CTrackView* tracks = frame->GetTrackView();
    ASSERT_NE(tracks, nullptr);
    CTVStateManager& rows = *frame->GetStateManager();
    auto hidden = [&](std::int32_t kind, std::int32_t id) {
        CStripSizeInfo info;
        EXPECT_EQ(rows.FindStripState(kind, id, &info), S_OK);
        return (info.hideFlags & CStripSizeInfo::kHiddenByUser) != 0;
    };
    const std::int32_t visibleBefore = rows.GetVisibleRowCount(CTVStateManager::kTrackRows);
    ASSERT_EQ(visibleBefore, 3);

    // Cancel after unchecking Gtr: nothing hides.
    RunDialogAfter(nullptr, [&](CShowTracksTree& tree) { ClickBox(tree, u"2 - Gtr"); }, IDCANCEL);
    Key(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);  // typed into the main window
    EXPECT_FALSE(hidden(CTVStateManager::kTrackRows, ids_[1]));
    EXPECT_EQ(rows.GetVisibleRowCount(CTVStateManager::kTrackRows), 3);

    std::vector<std::u16string> labels;
    RunDialogAfter(
        nullptr,
        [&](CShowTracksTree& tree) {
            for (HCJTREEITEM at = tree.GetRootItem(); at; at = tree.GetNextItem(at))
                labels.push_back(tree.GetItemText(at));
            ClickBox(tree, u"2 - Gtr");
        },
        IDOK);
    Key(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);  // typed into the main window
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(std::vector<std::u16string>(labels.begin(), labels.begin() + 3),
              (std::vector<std::u16string>{u"1 - Vox", u"2 - Gtr", u"3 - Keys"}));
    EXPECT_TRUE(hidden(CTVStateManager::kTrackRows, ids_[1]));
    EXPECT_FALSE(hidden(CTVStateManager::kTrackRows, ids_[0]));
    EXPECT_FALSE(hidden(CTVStateManager::kTrackRows, ids_[2]));
    EXPECT_EQ(rows.GetVisibleRowCount(CTVStateManager::kTrackRows), 2);
    CTVStripBase* gtr = nullptr;
    for (CTVStripBase* s : tracks->GetStrips())
        if (s && s->GetObjectId() == ids_[1])
            gtr = s;
    ASSERT_NE(gtr, nullptr);
    EXPECT_FALSE(::IsWindowVisible(gtr->m_hWnd)) << "the hidden row shows no strip";
}

}  // namespace
