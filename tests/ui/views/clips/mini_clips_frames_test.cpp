// The navigator's view type in the program: command 33278 opens it beside a new project's track
// view, its frames name it, forward the level commands, save and restore its state record, and
// floating or docking it keeps its levels and decides where the next one opens.

#include "interfaces/show_tracks_dialog.h"
#include "tests/ui/views/clips/clips_frame_fixture.h"

#include <QMenu>
#include <QTest>

#include <array>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/clips/mini_clips_frames.h"
#include "ui/views/clips/mini_clips_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// Reads a record through the frame part from a stream that holds only `bytes`.
BOOL LoadRecord(CRarurezeViewFrame* part, const std::vector<std::uint8_t>& bytes) {
    IStream* stream = nullptr;
    EXPECT_TRUE(SUCCEEDED(platform::com::CreateMemoryStream(bytes, &stream)));
    BOOL ok = FALSE;
    {
        CFile file(stream);
        ok = part->LoadState(&file, &kNavigatorViewTypeGuid, NavigatorStateRecord::kSize, 0);
    }
    stream->Release();
    return ok;
}

std::vector<std::uint8_t> SaveRecord(CRarurezeViewFrame* part) {
    IStream* stream = nullptr;
    EXPECT_TRUE(SUCCEEDED(platform::com::CreateMemoryStream(&stream)));
    {
        CFile file(stream);
        EXPECT_TRUE(part->SaveState(&file, 0));
    }
    std::vector<std::uint8_t> bytes;
    platform::com::GetMemoryStreamBytes(stream, &bytes);
    stream->Release();
    return bytes;
}

TEST(NavigatorStateRecordTest, TheRecordIsWrittenFieldByFieldLittleEndian) {
    NavigatorStateRecord r;
    r.placement.length = 44;
    r.placement.flags = 2;
    r.placement.showCmd = 1;
    r.placement.ptMinPosition = POINT{-1, 3};
    r.placement.ptMaxPosition = POINT{4, 5};
    r.placement.rcNormalPosition = RECT{10, 20, 310, 0x1234};
    r.horzZoom = 3;
    r.vertZoom = 1;
    const std::array<std::uint8_t, 56> golden = {
        2, 0, 0, 0,  44, 0, 0, 0,  2, 0, 0, 0,  1, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0,
        4, 0, 0, 0,  5, 0, 0, 0,   10, 0, 0, 0, 20, 0, 0, 0, 0x36, 1, 0, 0,           0x34, 0x12, 0, 0,
        3, 0, 0, 0,  1, 0, 0, 0};
    EXPECT_EQ(r.ToBytes(), golden);
    const NavigatorStateRecord back = NavigatorStateRecord::FromBytes(golden.data());
    EXPECT_EQ(back.placement.ptMinPosition.x, -1);
    EXPECT_EQ(back.placement.rcNormalPosition.bottom, 0x1234);
    EXPECT_EQ(back.horzZoom, 3u);
}

TEST(NavigatorFactoryTest, TheHostPicksTheFrameClass) {
    CRarurezeViewFactory* f = GetRarurezeViewFactory();
    const GUID saved = f->GetDefaultHost();
    const auto* mdi = f->GetFrameClass(&kMdiHostGuid);
    const auto* floating = f->GetFrameClass(&kFloatingHostGuid);
    ASSERT_NE(mdi, floating);
    EXPECT_STREQ(mdi->m_lpszClassName, "CRarurezeViewMDIFrame");
    EXPECT_STREQ(floating->m_lpszClassName, "CRarurezeFloatingFrame");
    EXPECT_EQ(f->GetFrameClass(&kMdiMainHostGuid), mdi) << "any other host";
    f->SetDefaultHost(GUID_NULL);
    EXPECT_EQ(f->GetFrameClass(nullptr), mdi);
    f->SetDefaultHost(kFloatingHostGuid);
    EXPECT_EQ(f->GetFrameClass(nullptr), floating);
    f->SetDefaultHost(saved);
    EXPECT_EQ(f->GetTitleStringId(), 17672u);
    EXPECT_EQ(f->GetMenuId(), 2270u);
    EXPECT_EQ(f->GetAcceleratorId(), 996u);
}

class NavigatorFrameTest : public clip_project::ClipsViewFrameTest {
protected:
    void SetUp() override {
        ClipsViewFrameTest::SetUp();
        ASSERT_TRUE(RegisterNavigatorViewType());
        GetRarurezeViewFactory()->SetDefaultHost(GUID_NULL);
    }
    CDocument* Doc() { return Tmpl()->GetDocuments().empty() ? nullptr : Tmpl()->GetDocuments().front(); }
    // The navigator's frame part of the document, or null.
    CRarurezeViewFrame* Navigator() {
        auto* base = dynamic_cast<CBaseDocument*>(Doc());
        return dynamic_cast<CRarurezeViewFrame*>(GetRarurezeViewFactory()->GetOpenView(base));
    }
    // Command 33278 as the View menu sends it to the main window.
    void OpenNavigator() {
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, ID_VIEW_NAVIGATOR, 0);
        Pump();
    }
};

TEST_F(NavigatorFrameTest, Command33278OpensTheNavigatorBesideTheTrackView) {
    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_NE(Doc(), nullptr);
    // View > Navigator, by keys.
    vexil_test::whenModal({[] {
        // The View menu (its items are drawn by the program, so their texts are not the Qt ones).
        QMenu* menu = vexil_test::visibleTopLevel<QMenu>();
        if (!menu)
            return false;
        QTest::keyClick(menu, Qt::Key_N);
        return true;
    }});
    Key(Qt::Key_V, Qt::AltModifier);
    Pump();
    CRarurezeViewFrame* nav = Navigator();
    ASSERT_NE(nav, nullptr);
    EXPECT_NE(dynamic_cast<CRarurezeViewMDIFrame*>(nav), nullptr) << "no host chosen: an MDI child";
    CMiniClipsView* view = nav->GetMiniClipsView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetOwnerFrame(), nav->GetFrameWindow());
    CMiniClipsView::TrackViewLink link;
    EXPECT_TRUE(view->FindTrackView(&link)) << "the new project's track view";
    EXPECT_NE(dynamic_cast<CTrackViewFrame*>(link.frame), nullptr);
    // The caption.
    CString title = Doc()->GetTitle();
    nav->FormatTitle(title);
    EXPECT_EQ(title, Doc()->GetTitle() + u" - Navigator");
    // The level commands reach the view through the frame and are checked by it.
    ::SendMessageW(nav->GetFrameWindow()->m_hWnd, WM_COMMAND, 33944, 0);
    EXPECT_EQ(view->GetHorizontalZoom(), 2);
    ::SendMessageW(nav->GetFrameWindow()->m_hWnd, WM_COMMAND, 33990, 0);
    EXPECT_EQ(view->GetVerticalZoom(), 0);
    BOOL enabled = FALSE, checked = FALSE;
    ASSERT_TRUE(nav->QueryCommand(33944, &enabled, &checked));
    EXPECT_TRUE(enabled && checked);
    ASSERT_TRUE(nav->QueryCommand(33945, &enabled, &checked));
    EXPECT_FALSE(checked);
    // 33488 is always enabled; 33748 needs rows in the track view (a new project has none).
    ASSERT_TRUE(nav->QueryCommand(33488, &enabled, &checked));
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(nav->QueryCommand(33748, &enabled, &checked));
    EXPECT_FALSE(enabled);
    // Without a track view only 33488 and the levels stay enabled.
    CMiniClipsView::TrackViewLink none;
    view->AttachTrackView(&none);
    for (const UINT id : CRarurezeViewFrame::kTrackViewCommands) {
        ASSERT_TRUE(nav->QueryCommand(id, &enabled, &checked));
        EXPECT_FALSE(enabled) << id;
    }
    nav->QueryCommand(33488, &enabled, &checked);
    EXPECT_TRUE(enabled);
    nav->QueryCommand(33991, &enabled, &checked);
    EXPECT_TRUE(enabled);
    // 33488 opens the track view's show-tracks dialog over the track view's rows, and does
    // nothing without a track view.
    struct CountingShowTracks final : IShowTracksDialog {
        BOOL RunShowTracks(std::vector<CStripInfo>*, std::uintptr_t, HWND__*) override {
            ++runs;
            return FALSE;
        }
        int runs = 0;
    } dialog;
    SetShowTracksDialog(&dialog);
    ::SendMessageW(nav->GetFrameWindow()->m_hWnd, WM_COMMAND, 33488, 0);
    Pump();
    EXPECT_EQ(dialog.runs, 0) << "no track view attached";
    view->AttachTrackView(nullptr);
    ::SendMessageW(nav->GetFrameWindow()->m_hWnd, WM_COMMAND, 33488, 0);
    Pump();
    EXPECT_EQ(dialog.runs, 1) << "the track view's dialog";
    SetShowTracksDialog(nullptr);
    // A second 33278 brings back the same navigator.
    OpenNavigator();
    EXPECT_EQ(Navigator(), nav);
}

TEST_F(NavigatorFrameTest, TheContextMenuSetsTheLevelsThroughTheFrame) {
    Key(Qt::Key_N, Qt::ControlModifier);
    OpenNavigator();
    CRarurezeViewFrame* nav = Navigator();
    ASSERT_NE(nav, nullptr);
    CMiniClipsView* view = nav->GetMiniClipsView();
    ::SendMessageW(nav->GetFrameWindow()->m_hWnd, WM_COMMAND, 33944, 0);
    bool checked = false, moves = false;
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Time Zoom &0"));
        if (!menu)
            return false;
        for (QAction* a : menu->actions()) {
            if (a->text() == QStringLiteral("Time Zoom &2"))
                checked = a->isChecked();
            if (a->text() == QStringLiteral("&Click Moves Rectangle"))
                moves = a->isChecked();
        }
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("&Large Rows")) {
                menu->setActiveAction(a);
                a->trigger();
            }
        return true;
    }});
    QWidget* widget = platform::ui::qt::widgetOf(view->GetSafeHwnd());
    QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(30, 30));
    Pump();
    EXPECT_TRUE(checked) << "the frame checks the level in force";
    EXPECT_EQ(moves, CMiniClipsView::GetLeftClickMovesRect() != FALSE);
    EXPECT_EQ(view->GetVerticalZoom(), 2) << "the chosen command reached the frame";

    // The option's item reaches the view through its frame.
    const BOOL before = CMiniClipsView::GetLeftClickMovesRect();
    vexil_test::whenModal({[&] {
        QMenu* menu = vexil_test::menuStartingWith(QStringLiteral("Time Zoom &0"));
        if (!menu)
            return false;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("&Click Moves Rectangle")) {
                menu->setActiveAction(a);
                a->trigger();
            }
        return true;
    }});
    QTest::mouseClick(widget, Qt::RightButton, {}, QPoint(30, 30));
    Pump();
    EXPECT_NE(CMiniClipsView::GetLeftClickMovesRect(), before);
    view->SendMessage(WM_COMMAND, CMiniClipsView::kCmdLeftClickMovesRect, 0);
    EXPECT_EQ(CMiniClipsView::GetLeftClickMovesRect(), before);
}

TEST_F(NavigatorFrameTest, TheStateRecordSavesAndRestoresTheLevels) {
    Key(Qt::Key_N, Qt::ControlModifier);
    OpenNavigator();
    CRarurezeViewFrame* nav = Navigator();
    ASSERT_NE(nav, nullptr);
    CMiniClipsView* view = nav->GetMiniClipsView();
    view->SetHorizontalZoom(4);
    view->SetVerticalZoom(2);
    std::vector<std::uint8_t> bytes = SaveRecord(nav);
    ASSERT_EQ(bytes.size(), 56u);
    const NavigatorStateRecord saved = NavigatorStateRecord::FromBytes(bytes.data());
    EXPECT_EQ(saved.version, 2u);
    EXPECT_EQ(saved.placement.length, 44u);
    EXPECT_EQ(saved.horzZoom, 5u);
    EXPECT_EQ(saved.vertZoom, 3u);

    // A stream that ends early at any cut is refused with nothing applied.
    NavigatorStateRecord other = saved;
    other.horzZoom = 3;  // level 2
    other.vertZoom = 1;  // level 0
    const auto full = other.ToBytes();
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        EXPECT_FALSE(LoadRecord(nav, std::vector<std::uint8_t>(full.begin(), full.begin() + cut))) << cut;
        EXPECT_EQ(view->GetHorizontalZoom(), 4) << cut;
        EXPECT_EQ(view->GetVerticalZoom(), 2) << cut;
    }
    // Word 3 sets level 2 and checks 33944; zero words leave the levels alone.
    ASSERT_TRUE(LoadRecord(nav, std::vector<std::uint8_t>(full.begin(), full.end())));
    EXPECT_EQ(view->GetHorizontalZoom(), 2);
    EXPECT_EQ(view->GetVerticalZoom(), 0);
    BOOL enabled = FALSE, checked = FALSE;
    nav->QueryCommand(33944, &enabled, &checked);
    EXPECT_TRUE(checked);
    other.horzZoom = other.vertZoom = 0;
    const auto none = other.ToBytes();
    ASSERT_TRUE(LoadRecord(nav, std::vector<std::uint8_t>(none.begin(), none.end())));
    EXPECT_EQ(view->GetHorizontalZoom(), 2);
    // Words past the levels fall back as the setters define: the widest horizontal minimum
    // (0.1 pixels a quarter) and the thinnest rows.
    other.horzZoom = other.vertZoom = 10;
    const auto beyond = other.ToBytes();
    ASSERT_TRUE(LoadRecord(nav, std::vector<std::uint8_t>(beyond.begin(), beyond.end())));
    EXPECT_FLOAT_EQ(view->GetScaleMin(), 0.1f);
    EXPECT_EQ(view->GetRowHeight(), 2);
    EXPECT_EQ(view->GetVerticalZoom(), 0);
}

TEST_F(NavigatorFrameTest, APlacementOutsideTheMdiClientReappearsAtItsOrigin) {
    Key(Qt::Key_N, Qt::ControlModifier);
    OpenNavigator();
    CRarurezeViewFrame* nav = Navigator();
    ASSERT_NE(nav, nullptr);
    WINDOWPLACEMENT p{};
    p.length = sizeof(p);
    p.showCmd = SW_SHOWNORMAL;
    p.rcNormalPosition = RECT{5000, 6000, 5300, 6200};
    p.ptMinPosition = POINT{-9000, -9000};
    nav->ApplyPlacement(p);
    WINDOWPLACEMENT now{};
    now.length = sizeof(now);
    ASSERT_TRUE(::GetWindowPlacement(nav->GetFrameWindow()->m_hWnd, &now));
    const int f = ::GetSystemMetrics(SM_CYFRAME);
    EXPECT_EQ(now.rcNormalPosition.left, -f);
    EXPECT_EQ(now.rcNormalPosition.top, -f);
    EXPECT_EQ(now.rcNormalPosition.right - now.rcNormalPosition.left, 300);
}

TEST_F(NavigatorFrameTest, ClosingAndReopeningKeepsTheLevels) {
    Key(Qt::Key_N, Qt::ControlModifier);
    OpenNavigator();
    auto* mdi = dynamic_cast<CRarurezeViewMDIFrame*>(Navigator());
    ASSERT_NE(mdi, nullptr);
    // Levels away from the defaults, by the frame's commands.
    ::SendMessageW(mdi->GetFrameWindow()->m_hWnd, WM_COMMAND, 33945, 0);
    ::SendMessageW(mdi->GetFrameWindow()->m_hWnd, WM_COMMAND, 33990, 0);
    const int horz = mdi->GetMiniClipsView()->GetHorizontalZoom();
    ASSERT_EQ(horz, 3);
    ASSERT_EQ(mdi->GetMiniClipsView()->GetVerticalZoom(), 0);
    // Closed by its system menu, the way a user closes it, then opened again by 33278.
    ::SendMessageW(mdi->GetFrameWindow()->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    ASSERT_EQ(Navigator(), nullptr);
    OpenNavigator();
    ASSERT_NE(Navigator(), nullptr);
    CMiniClipsView* view = Navigator()->GetMiniClipsView();
    EXPECT_EQ(view->GetHorizontalZoom(), horz) << "the new window's defaults did not overwrite the stored state";
    EXPECT_EQ(view->GetVerticalZoom(), 0);
    // And once more: what the reopened window stores on closing is what it showed.
    ::SendMessageW(Navigator()->GetFrameWindow()->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    OpenNavigator();
    ASSERT_NE(Navigator(), nullptr);
    EXPECT_EQ(Navigator()->GetMiniClipsView()->GetHorizontalZoom(), horz);
}

TEST_F(NavigatorFrameTest, FloatingAndDockingKeepTheLevelsAndChooseTheNextHost) {
    Key(Qt::Key_N, Qt::ControlModifier);
    OpenNavigator();
    auto* mdi = dynamic_cast<CRarurezeViewMDIFrame*>(Navigator());
    ASSERT_NE(mdi, nullptr);
    mdi->GetMiniClipsView()->SetHorizontalZoom(1);
    mdi->GetMiniClipsView()->SetVerticalZoom(0);
    RECT r{40, 40, 340, 200};
    ASSERT_TRUE(mdi->ConvertToFloating(&r));
    Pump();
    auto* floating = dynamic_cast<CRarurezeFloatingFrame*>(Navigator());
    ASSERT_NE(floating, nullptr) << "the navigator floats";
    EXPECT_EQ(floating->GetMiniClipsView()->GetHorizontalZoom(), 1);
    EXPECT_EQ(floating->GetMiniClipsView()->GetVerticalZoom(), 0);
    // Closed and opened again: floating.
    floating->GetFrameWindow()->DestroyWindow();
    Pump();
    EXPECT_EQ(Navigator(), nullptr);
    OpenNavigator();
    floating = dynamic_cast<CRarurezeFloatingFrame*>(Navigator());
    ASSERT_NE(floating, nullptr);
    floating->GetMiniClipsView()->SetHorizontalZoom(3);
    // Docked (the system menu's dock command), closed and opened again: an MDI child.
    ::SendMessageW(floating->GetFrameWindow()->m_hWnd, WM_SYSCOMMAND, ID_FRAME_DOCK, 0);
    Pump();
    mdi = dynamic_cast<CRarurezeViewMDIFrame*>(Navigator());
    ASSERT_NE(mdi, nullptr);
    EXPECT_EQ(mdi->GetMiniClipsView()->GetHorizontalZoom(), 3) << "docking keeps the level";
    mdi->MDIDestroy();
    Pump();
    OpenNavigator();
    EXPECT_NE(dynamic_cast<CRarurezeViewMDIFrame*>(Navigator()), nullptr);
}

}  // namespace
