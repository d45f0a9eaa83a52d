// The track view frame in the program: Ctrl+N opens one track view for the new project and
// opening it again activates that one; its caption carries "*" while the project is modified;
// the layout hook hides the time buttons and fader in a narrow clips column and brings them
// back; double-clicks on the column bar and the row bar (real mouse input) toggle the strip
// column's width and the bus pane; the window-state record goes out as 176 bytes and comes back
// under the current and the second view-type GUID, through a window-layout file too; closing the
// window closes the project and a closing frame writes no state.

#include "tests/ui/shell/program_frame_fixture.h"

#include <QTest>
#include "ui/shell/key_tables.h"
#include "ui/shell/key_bindings.h"
#include "platform/ui/gdi.h"
#include "platform/ui/cdc.h"
#include "ui/framework/controls/console_services.h"
#include "tests/support/ui_modal_driver.h"
#include <QWidgetAction>
#include <QMenu>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/com/memory_stream.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/app_view.h"
#include "tests/support/fake_clips_pane.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/scoped_display_fonts.h"
#include "tests/ui/views/track/tv_frame_panes.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_header_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"
#include "ui/views/track/tv_track_view.h"
#include "interfaces/navigator_zoom.h"
#include "platform/ui/cmd_target.h"

namespace {

// While set, the time ruler's and the clips pane's class names make these test panes; otherwise
// plain panes, as when those classes are not registered.
bool& g_tvFramePanes = tv_frame_panes::g_testPanes;

class TVFramePlainPane : public CView {
public:
    void OnDraw(CDC*) override {}
};
// The clips pane takes the commands the frame hands on to it; split clips only while the test
// allows it.
class TVFrameClipsPane : public CView, public vexil_test::FakeClipsPane {
public:
    TVFrameClipsPane() {
        for (UINT id : {33454u, 33455u, 33480u, 33620u, 32789u, 33515u, 33516u, 55296u, 55807u})
            onCommand(id, [id] { tv_frame_panes::g_routedCommands.push_back(id); });
        onUpdateCommandUI(33620, [](CCmdUI* ui) { ui->Enable(tv_frame_panes::g_splitAllowed); });
    }
    void OnDraw(CDC*) override {}
};
// The navigator: its zoom levels.
class TVFrameNavigator : public CView, public INavigatorZoom {
public:
    void OnDraw(CDC*) override {}
    void SetHorizontalZoom(int level) override { horizontal = level; }
    int GetHorizontalZoom() const override { return horizontal; }
    void SetVerticalZoom(int level) override { vertical = level; }
    int GetVerticalZoom() const override { return vertical; }
    int horizontal = 5, vertical = 1;
};
class TVFrameRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    void OnDraw(CDC*) override {}
};
// A bus strip pane without strips: the meter switches are the base's.
class TVFrameBusPane : public CTVBaseView {
public:
    void LayoutStrips(BOOL, int, BOOL, BOOL) override {}
    void ApplyHeightToAllStrips(int, int, CTVStripBase*) override {}
    void ApplyStripVisibility(const std::vector<std::int32_t>&) override {}
    void ScrollByRows(int) override {}
    void SetTopRow(int) override {}
    int GetStripKind() override { return 1; }
    void LoadStripSettings(CFile*) override {}
};
const CRuntimeClass kTVFrameBusClass("CMainsView", []() -> CWnd* {
    return g_tvFramePanes ? static_cast<CView*>(new TVFrameBusPane) : new TVFramePlainPane;
});
const CRuntimeClass kTVFrameClipsClass("CClipsView", []() -> CWnd* {
    return g_tvFramePanes ? static_cast<CView*>(new TVFrameClipsPane) : new TVFramePlainPane;
});
const CRuntimeClass kTVFrameNavigatorClass("CMiniClipsView", []() -> CWnd* {
    return g_tvFramePanes ? static_cast<CView*>(new TVFrameNavigator) : new TVFramePlainPane;
});
const CRuntimeClass kTVFrameRulerClass("CXTimeRulerView", []() -> CWnd* {
    return g_tvFramePanes ? static_cast<CView*>(new TVFrameRuler) : new TVFramePlainPane;
});

class TrackViewFrameTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        ::MoveWindow(main_->m_hWnd, 0, 0, 1000, 760, TRUE);
    }
    void TearDown() override {
        ProgramFrameTest::TearDown();
        ClearAppViewFactories();
    }
    static std::vector<CTrackViewFrame*> TrackFramesOf(CDocument* doc) {
        std::vector<CTrackViewFrame*> out;
        for (CView* v : doc->GetViews()) {
            auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame());
            if (f && std::find(out.begin(), out.end(), f) == out.end())
                out.push_back(f);
        }
        return out;
    }
    CTrackViewFrame* NewProjectFrame() {
        Key(Qt::Key_N, Qt::ControlModifier);
        if (Tmpl()->GetDocuments().size() != 1)
            return nullptr;
        doc_ = Tmpl()->GetDocuments().front();
        const auto frames = TrackFramesOf(doc_);
        return frames.size() == 1 ? frames.front() : nullptr;
    }
    // A new project's track view, active and 900 x 600 (kept in *frame), and its header pane.
    CTrackPropsHeaderView* OpenHeader(CTrackViewFrame** frame) {
        *frame = NewProjectFrame();
        if (!*frame)
            return nullptr;
        (*frame)->MDIActivate();
        ::MoveWindow((*frame)->m_hWnd, 0, 0, 900, 600, TRUE);
        Pump();
        return dynamic_cast<CTrackPropsHeaderView*>((*frame)->GetTrackPropsHeaderView());
    }
    static bool Hidden(CWnd* control) {
        RECT r{};
        ::GetWindowRect(control->m_hWnd, &r);
        return r.right - r.left == 0 || r.bottom - r.top == 0;
    }
    static std::vector<std::uint8_t> SavedState(CTrackViewFrame* frame, int mode) {
        platform::com::ComPtr<IStream> stream;
        EXPECT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
        {
            CFile file(stream.Get());
            EXPECT_TRUE(frame->SaveState(&file, mode));
        }
        std::vector<std::uint8_t> out;
        EXPECT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &out), S_OK);
        return out;
    }
    // A record as the writer puts it out: 176 bytes.
    static std::vector<std::uint8_t> WrittenRecord(const TVWindowStateRecord& record) {
        platform::com::ComPtr<IStream> stream;
        EXPECT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
        {
            CFile out(stream.Get());
            EXPECT_TRUE(WriteTVWindowState(&out, record));
        }
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &bytes), S_OK);
        return bytes;
    }
    void DoubleClick(CWnd* wnd, POINT at) {
        QTest::mouseDClick(platform::ui::qt::widgetOf(wnd->m_hWnd), Qt::LeftButton, {}, QPoint(at.x, at.y));
        Pump();
    }

    CDocument* doc_ = nullptr;
};

TEST_F(TrackViewFrameTest, NewOpensOneTrackViewAndOpeningAgainActivatesIt) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(GetTrackViewFactory()->GetOpenView(dynamic_cast<CBaseDocument*>(doc_)), frame);
    EXPECT_NE(frame->GetStateManager(), nullptr);
    EXPECT_EQ(frame->GetTimeRuler(), nullptr) << "no ruler class is registered: an empty pane";
    EXPECT_EQ(frame->GetClipsView(), nullptr);
    EXPECT_EQ(frame->GetMiniClipsView(), nullptr) << "the navigator row starts hidden";
    ASSERT_NE(frame->GetToolTips(), nullptr);
    EXPECT_EQ(frame->GetToolTips()->GetToolCount(), 11) << "every button and fader has its tip";

    CAppView* again = OpenAppView(doc_, ID_VIEW_TRACK, TRUE);
    EXPECT_EQ(again, static_cast<CAppView*>(frame));
    EXPECT_EQ(TrackFramesOf(doc_).size(), 1u);

    // The caption: the title, "*" while modified, " - " and the view's name.
    doc_->SetModifiedFlag(TRUE);
    frame->OnUpdateFrameTitle(TRUE);
    CString text;
    frame->GetWindowText(text);
    const std::u16string caption(text.GetString());
    EXPECT_NE(caption.find(u"* - Track"), std::u16string::npos) << platform::text::toUtf8(caption);
    doc_->SetModifiedFlag(FALSE);
    frame->OnUpdateFrameTitle(TRUE);
    frame->GetWindowText(text);
    EXPECT_EQ(std::u16string(text.GetString()).find(u"*"), std::u16string::npos);
}

TEST_F(TrackViewFrameTest, NarrowClipsColumnHidesTheTimeControlsUntilWidened) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    ::MoveWindow(frame->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    CTrackFrameSplitterWnd& inner = frame->GetInnerSplitter();
    RECT client{};
    inner.GetClientRect(&client);
    const int h = GetSystemMetrics(SM_CYHSCROLL);
    CWnd* controls[3] = {frame->GetControl(ID_TV_TIME_ZOOM_IN), frame->GetControl(ID_TV_TIME_ZOOM_OUT),
                         frame->GetControl(ID_TV_TIME_FADER)};
    for (CWnd* c : controls)
        ASSERT_NE(c, nullptr);
    for (CWnd* c : controls)
        EXPECT_FALSE(Hidden(c)) << "shown at first";

    // The clips column left less than 2h + 8 wide.
    int cur = 0, min = 0;
    inner.GetColumnInfo(0, cur, min);
    const int wide = client.right - inner.m_cxSplitterGap - 2 * inner.m_cxBorder - (2 * h + 4);
    inner.SetColumnInfo(0, wide, min);
    inner.RecalcLayout();
    for (CWnd* c : controls)
        EXPECT_TRUE(Hidden(c)) << "hidden in a narrow column";
    inner.SetColumnInfo(0, 200, min);
    inner.RecalcLayout();
    for (CWnd* c : controls)
        EXPECT_FALSE(Hidden(c)) << "back when widened";
    // In order rightwards at the bar's right end: zoom out, the fader (8 wide), zoom in.
    RECT out{}, fader{}, in{};
    ::GetWindowRect(controls[1]->m_hWnd, &out);
    ::GetWindowRect(controls[2]->m_hWnd, &fader);
    ::GetWindowRect(controls[0]->m_hWnd, &in);
    EXPECT_EQ(out.right, fader.left);
    EXPECT_EQ(fader.right - fader.left, 8);
    EXPECT_EQ(fader.right, in.left);
    EXPECT_EQ(in.right - in.left, h);

    // The same by the user: the column bar dragged far right, then back.
    QWidget* w = platform::ui::qt::widgetOf(inner.m_hWnd);
    const auto dragBar = [&](int toX) {
        const int y = inner.m_cyBorder + inner.RowInfo(0).nCurSize + inner.m_cySplitterGap + inner.RowInfo(1).nCurSize +
                      inner.m_cySplitterGap + 5;
        const QPoint from(inner.m_cxBorder + inner.ColumnInfo(0).nCurSize + inner.m_cxSplitterGap / 2, y);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        Pump();
        QTest::mouseMove(w, QPoint(toX, y));
        Pump();
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(toX, y));
        Pump();
    };
    dragBar(client.right - inner.m_cxBorder - (2 * h + 4));
    EXPECT_LT(inner.ColumnInfo(1).nCurSize, 2 * h + 8) << "the clips column was left narrow";
    for (CWnd* c : controls)
        EXPECT_TRUE(Hidden(c)) << "hidden after the drag";
    dragBar(200);
    EXPECT_GE(inner.ColumnInfo(1).nCurSize, 2 * h + 8);
    for (CWnd* c : controls)
        EXPECT_FALSE(Hidden(c)) << "back after the drag back";

    // The bus row's controls go and come with the bus pane.
    CWnd* busControls[3] = {frame->GetControl(ID_TV_BUSES_SHORTER), frame->GetControl(ID_TV_BUS_FADER),
                            frame->GetControl(ID_TV_BUSES_TALLER)};
    ASSERT_FALSE(frame->IsBusPaneShown());
    for (CWnd* c : busControls) {
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(Hidden(c)) << "no bus row, no bus controls";
    }
    frame->ToggleBusPane();
    Pump();
    ASSERT_TRUE(frame->IsBusPaneShown());
    inner.SetRowInfo(3, 150, 18);  // taller than the controls need
    inner.RecalcLayout();
    Pump();
    for (CWnd* c : busControls)
        EXPECT_FALSE(Hidden(c)) << "shown with the bus row";
    frame->ToggleBusPane();
    Pump();
    for (CWnd* c : busControls)
        EXPECT_TRUE(Hidden(c)) << "gone with the bus row";
}

TEST_F(TrackViewFrameTest, DoubleClicksOnTheBarsToggleTheStripColumnAndTheBusPane) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    ::MoveWindow(frame->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    CTrackFrameSplitterWnd& inner = frame->GetInnerSplitter();
    // A new project shows its track row; the bus pane opens when asked.
    EXPECT_GT(inner.RowInfo(2).nCurSize, 300);
    EXPECT_FALSE(frame->IsBusPaneShown());
    const int before = inner.ColumnInfo(0).nCurSize;
    ASSERT_NE(before, CTrackViewFrame::kWideStripColumn);
    auto columnBar = [&] {
        const int x = inner.m_cxBorder + inner.ColumnInfo(0).nCurSize + 2;
        const int y = inner.m_cyBorder + inner.RowInfo(0).nCurSize + inner.m_cySplitterGap + inner.RowInfo(1).nCurSize +
                      inner.m_cySplitterGap + 5;
        return POINT{x, y};
    };
    DoubleClick(&inner, columnBar());
    EXPECT_EQ(inner.ColumnInfo(0).nCurSize, CTrackViewFrame::kWideStripColumn);
    DoubleClick(&inner, columnBar());
    EXPECT_EQ(inner.ColumnInfo(0).nCurSize, before);

    // The row bar under the track row toggles the bus pane.
    const BOOL shown = frame->IsBusPaneShown();
    auto rowBar = [&] {
        int y = inner.m_cyBorder;
        for (int r = 0; r < 3; ++r)
            y += inner.RowInfo(r).nCurSize + (r < 2 ? inner.m_cySplitterGap : 0);
        return POINT{inner.m_cxBorder + 10, y + inner.m_cySplitterGap / 2};
    };
    DoubleClick(&inner, rowBar());
    EXPECT_NE(frame->IsBusPaneShown(), shown);
    DoubleClick(&inner, rowBar());
    EXPECT_EQ(frame->IsBusPaneShown(), shown);
}

TEST_F(TrackViewFrameTest, WindowStateGoesOutAndComesBackUnderEitherCurrentGuid) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    for (const GUID& g : {kTrackViewTypeGuid, kTrackViewGuidV2, kTrackViewGuid72, kTrackViewGuid68, kTrackViewGuid60})
        EXPECT_EQ(FindFactoryOfViewType(&g), GetTrackViewFactory());

    const std::vector<std::uint8_t> saved = SavedState(frame, 1);
    // The frame's 176 bytes, then the track pane's own record.
    ASSERT_GT(saved.size(), 176u + 16u);
    EXPECT_EQ(std::memcmp(saved.data() + 176, &CTrackView::kViewStateId, 16), 0);
    // Another strip column width and tab, then the saved state back under the second GUID.
    CTrackFrameSplitterWnd& inner = frame->GetInnerSplitter();
    const int width = inner.ColumnInfo(0).nCurSize;
    int cur = 0, min = 0;
    inner.GetColumnInfo(0, cur, min);
    inner.SetColumnInfo(0, width + 37, min);
    inner.RecalcLayout();
    frame->SelectTab(3);
    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(std::span(saved.data(), saved.size()), stream.GetAddressOf()), S_OK);
    CFile file(stream.Get());
    EXPECT_TRUE(frame->LoadState(&file, &kTrackViewGuidV2, 176, kStateLayoutFile));
    EXPECT_EQ(file.Seek(0), static_cast<std::int64_t>(saved.size())) << "the track pane read its record";
    EXPECT_EQ(frame->GetTrackView()->GetViewStateBlock().size(), saved.size() - 176 - 20);
    EXPECT_EQ(inner.ColumnInfo(0).nCurSize, width);
    EXPECT_EQ(frame->GetSelectedTab(), 0);
    EXPECT_EQ(frame->GetRememberedStripWidth(), width);
    EXPECT_FALSE(frame->LoadState(&file, &GUID_NULL, 0, kStateLayoutFile));

    // Through a window-layout file: the open track view takes the state, no second one opens.
    const auto path = dir_ / "layout.lay";
    ASSERT_TRUE(SaveWindowLayout(dynamic_cast<CBaseDocument*>(doc_), CString(Wide(path).c_str()), 1));
    inner.SetColumnInfo(0, width + 50, min);
    inner.RecalcLayout();
    ASSERT_TRUE(LoadWindowLayout(dynamic_cast<CBaseDocument*>(doc_), CString(Wide(path).c_str())));
    Pump();
    ASSERT_EQ(TrackFramesOf(doc_).size(), 1u);
    EXPECT_EQ(TrackFramesOf(doc_).front()->GetInnerSplitter().ColumnInfo(0).nCurSize, width);
}

TEST_F(TrackViewFrameTest, ClosingTheWindowClosesTheProjectAndWritesNoStateMeanwhile) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    ::SendMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(frame->IsClosing());
    EXPECT_TRUE(SavedState(frame, 1).empty()) << "a closing frame writes nothing, not even the version";
    EXPECT_GT(SavedState(frame, 0).size(), 176u) << "the frame's record and the panes' after it";
    Pump();
    EXPECT_TRUE(Tmpl()->GetDocuments().empty()) << "closing the track view closes the project";
}

TEST_F(TrackViewFrameTest, HeaderHidesWhatDoesNotFitBehindTheOverflowButton) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    auto* header = dynamic_cast<CTrackPropsHeaderView*>(frame->GetTrackPropsHeaderView());
    ASSERT_NE(header, nullptr);
    const auto& specs = CTrackPropsHeaderView::Buttons();
    auto visible = [](CWnd* w) { return w && (::GetWindowLongW(w->m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0; };

    header->Layout(2000, 40);
    for (const auto& spec : specs)
        EXPECT_TRUE(visible(header->GetButton(spec.id))) << spec.id;
    EXPECT_FALSE(visible(header->GetOverflowButton())) << "hidden while everything fits";

    // Narrow: a prefix stays, everything from the first button that does not fit is hidden, an
    // arrow always with its button, and the overflow button stands at the right.
    header->Layout(200, 40);
    int shown = 0;
    bool hiddenSeen = false;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const bool v = visible(header->GetButton(specs[i].id));
        if (v) {
            EXPECT_FALSE(hiddenSeen) << "no button shown after a hidden one";
            ++shown;
        } else {
            hiddenSeen = true;
        }
        if (specs[i].arrow)
            EXPECT_EQ(v, visible(header->GetButton(specs[i - 1].id))) << "arrow " << specs[i].id;
    }
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, CTrackPropsHeaderView::kButtonCount);
    ASSERT_TRUE(visible(header->GetOverflowButton()));
    RECT over{};
    ::GetWindowRect(header->GetOverflowButton()->m_hWnd, &over);
    POINT tl{over.left, over.top};
    ::ScreenToClient(header->m_hWnd, &tl);
    EXPECT_EQ(tl.x + (over.right - over.left), 200 - 1);

    // Too narrow for the first button: all hidden.
    header->Layout(10, 40);
    for (const auto& spec : specs)
        EXPECT_FALSE(visible(header->GetButton(spec.id)));
}

QColor ColourOf(COLORREF c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The pixels of a picture of the resource library.
QImage PictureImage(UINT id) {
    CBitmap picture;
    EXPECT_TRUE(picture.LoadBitmap(id)) << id;
    BITMAP info{};
    ::GetObjectW(picture.m_hObject, sizeof info, &info);
    QImage out(std::max(0, static_cast<int>(info.bmWidth)), std::max(0, static_cast<int>(info.bmHeight)), QImage::Format_RGB32);
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    HGDIOBJ old = memory.SelectObject(picture);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const COLORREF c = ::GetPixel(memory.GetSafeHdc(), x, y);
            out.setPixelColor(x, y, ColourOf(c));
        }
    memory.SelectObject(old);
    return out;
}

// Whether the image holds the picture, pixel for pixel, somewhere.
bool Holds(const QImage& image, const QImage& picture) {
    for (int oy = 0; oy + picture.height() <= image.height(); ++oy)
        for (int ox = 0; ox + picture.width() <= image.width(); ++ox) {
            bool same = true;
            for (int y = 0; y < picture.height() && same; ++y)
                for (int x = 0; x < picture.width() && same; ++x)
                    same = image.pixel(ox + x, oy + y) == picture.pixel(x, y);
            if (same)
                return true;
        }
    return false;
}

// The header's picture buttons paint the cell of their picture strip for their state (the
// navigator's pressed look after a real click, its normal look after a second); the overflow
// button shows its picture over the header's colour. Narrowed, the header lists exactly the
// hidden buttons behind the overflow button, each with its label picture (arrows with the arrow
// picture), and choosing the meters entry there switches the meters as the button would.
TEST_F(TrackViewFrameTest, HeaderButtonsShowTheirPicturesAndTheOverflowMenuListsHiddenOnesWithTheirs) {
    CTrackViewFrame* frame = nullptr;
    CTrackPropsHeaderView* header = OpenHeader(&frame);
    ASSERT_NE(header, nullptr);
    header->Layout(2000, 40);
    Pump();
    const auto painted = [](CWnd* w) { return platform::ui::qt::widgetOf(w->m_hWnd)->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // The button's cell of its strip, as wide as the button.
    const auto cell = [](UINT bitmap, int index, int width) {
        return PictureImage(bitmap).copy(index * width, 0, width, CTrackPropsHeaderView::kButtonHeight);
    };
    for (const auto& spec : CTrackPropsHeaderView::Buttons()) {
        CBmpBtn* button = header->GetButton(spec.id);
        ASSERT_NE(button, nullptr) << spec.id;
        RECT r{};
        button->GetClientRect(&r);
        EXPECT_TRUE(Holds(painted(button), cell(spec.bitmap, button->GetCurrentImage(), r.right)))
            << spec.id << " shows its picture";
    }
    CBmpBtn* navigator = header->GetButton(ID_TVH_NAVIGATOR);
    RECT nav{};
    navigator->GetClientRect(&nav);
    const QImage normal = cell(2341, 0, nav.right), pressed = cell(2341, 4, nav.right);
    ASSERT_NE(normal, pressed);
    QWidget* w = platform::ui::qt::widgetOf(navigator->m_hWnd);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    Pump();
    ASSERT_TRUE(frame->IsNavigatorShown());
    EXPECT_TRUE(Holds(painted(navigator), pressed)) << "the pressed look";
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    Pump();
    QTest::mouseMove(platform::ui::qt::widgetOf(header->m_hWnd), QPoint(1, 1));
    Pump();
    ASSERT_FALSE(frame->IsNavigatorShown());
    const QImage back = painted(navigator);
    EXPECT_TRUE(Holds(back, normal) || Holds(back, cell(2341, 1, nav.right))) << "the normal (or hot) look again";

    // Narrowed: the overflow button with its picture, the header's colour where it is grey.
    header->Layout(200, 40);
    Pump();
    CWnd* overflow = header->GetOverflowButton();
    ASSERT_NE(overflow, nullptr);
    ASSERT_TRUE(::IsWindowVisible(overflow->m_hWnd));
    const QImage more = PictureImage(800);
    QImage expected = more;
    const COLORREF headerColour = GetColorFromTable(94);
    for (int y = 0; y < more.height(); ++y)
        for (int x = 0; x < more.width(); ++x)
            if (more.pixelColor(x, y) == QColor(192, 192, 192))
                expected.setPixelColor(x, y, ColourOf(headerColour));
    EXPECT_TRUE(Holds(painted(overflow), expected));

    std::vector<UINT> hidden;
    for (const auto& spec : CTrackPropsHeaderView::Buttons())
        if (!::IsWindowVisible(header->GetButton(spec.id)->m_hWnd))
            hidden.push_back(spec.id);
    ASSERT_FALSE(hidden.empty());
    ASSERT_EQ(hidden.back(), ID_TVH_METER_ARROW);
    std::vector<UINT> listed;
    std::vector<UINT> withPicture;
    const BOOL metersBefore = header->AreMetersShownOn();
    bool chose = false;
    vexil_test::whenModal({[&] {
        QMenu* m = vexil_test::visibleTopLevel<QMenu>();
        if (!m)
            return false;
        QAction* meters = nullptr;
        for (QAction* a : m->actions()) {
            auto* wa = qobject_cast<QWidgetAction*>(a);
            if (!wa || !wa->defaultWidget())
                continue;
            const UINT id = wa->data().toUInt();
            listed.push_back(id);
            UINT label = CTVHeaderLayoutMgr::kArrowPicture;
            for (const auto& spec : CTrackPropsHeaderView::Buttons())
                if (spec.id == id && !spec.arrow)
                    label = spec.label;
            if (Holds(wa->defaultWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32), PictureImage(label)))
                withPicture.push_back(id);
            if (id == ID_TVH_METERS)
                meters = a;
        }
        if (!meters) {
            m->close();
            return true;
        }
        m->setActiveAction(meters);
        QTest::keyClick(m, Qt::Key_Return);
        chose = true;
        return true;
    }});
    QWidget* o = platform::ui::qt::widgetOf(overflow->m_hWnd);
    QTest::mouseClick(o, Qt::LeftButton, {}, o->rect().center());
    Pump();
    Pump();
    EXPECT_EQ(listed, hidden);
    EXPECT_EQ(withPicture, hidden) << "every entry shows its label picture";
    ASSERT_TRUE(chose);
    EXPECT_NE(header->AreMetersShownOn(), metersBefore) << "the entry did what the button does";
}

// Each picture button's tooltip is its tip text followed by the keys bound to its command, in
// the program's bindings and in the track view's: the navigator with Ctrl+G bound everywhere
// and F6 in the track view shows both, the other buttons their texts alone. The pointer resting
// on a button shows the tip, painted below the pointer; moving off the buttons hides it.
TEST_F(TrackViewFrameTest, HeaderButtonTipsNameTheButtonAndItsKeys) {
    const int index = shell::keys::CommandIndexFromId(static_cast<int>(ID_TVH_NAVIGATOR));
    ASSERT_GE(index, 0);
    shell::CKeyBindings& store = quorvane_->GetKeyBindings();
    const auto bind = [&](BYTE flags, WORD key, UINT context) {
        const int pos = shell::keys::KeyPositionOf(shell::keys::KeyCodeOf(flags, key));
        ASSERT_GE(pos, 0);
        (*store.SetOf(context))[static_cast<std::size_t>(shell::CKeyBindings::kMidiTargets + pos)] =
            static_cast<std::uint32_t>(index);
    };
    bind(0x0B, 'G', 0);                 // Ctrl+G
    bind(0x03, 0x75, ID_VIEW_TRACK);    // F6 in the track view
    CTrackViewFrame* frame = nullptr;
    CTrackPropsHeaderView* header = OpenHeader(&frame);
    ASSERT_NE(header, nullptr);
    ASSERT_NE(header->GetToolTip(), nullptr);
    auto tipOf = [header](CWnd* button) {
        TTTOOLINFOW ask{};
        WCHAR text[128] = {};
        ask.cbSize = sizeof ask;
        ask.hwnd = header->m_hWnd;
        ask.uId = reinterpret_cast<UINT_PTR>(button->m_hWnd);
        ask.lpszText = text;
        ::SendMessageW(header->GetToolTip()->GetSafeHwnd(), TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ask));
        return std::u16string(text);
    };
    EXPECT_EQ(tipOf(header->GetButton(ID_TVH_NAVIGATOR)), u"Navigator, [Ctrl+G], [F6]");
    EXPECT_EQ(tipOf(header->GetButton(ID_TVH_METERS)), u"All Meters");
    EXPECT_EQ(tipOf(header->GetButton(ID_TVH_METER_ARROW)), u"Meter Options");
    for (const auto& spec : CTrackPropsHeaderView::Buttons())
        EXPECT_FALSE(tipOf(header->GetButton(spec.id)).empty()) << spec.id;

    // The strip column and the header row wide enough for every button.
    frame->GetInnerSplitter().SetColumnInfo(0, 700, 20);
    frame->GetInnerSplitter().SetRowInfo(0, CTrackPropsHeaderView::kButtonHeight + 4, 20);
    frame->GetInnerSplitter().RecalcLayout();
    Pump();
    const HWND tip = header->GetToolTip()->GetSafeHwnd();
    // A short initial delay keeps the test quick; the waits are bounded, not timed.
    ::SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 20);
    auto shownAfterRest = [&](QWidget* on, QPoint at, int rounds) {
        QTest::mouseMove(on, at);
        for (int i = 0; i < rounds && !::IsWindowVisible(tip); ++i) {
            QTest::qWait(5);
            Pump();
        }
        return ::IsWindowVisible(tip) != FALSE;
    };
    CWnd* navigator = header->GetButton(ID_TVH_NAVIGATOR);
    QWidget* button = platform::ui::qt::widgetOf(navigator->m_hWnd);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(shownAfterRest(button, button->rect().center(), 600)) << "the tip showed";
    RECT placed{};
    ::GetWindowRect(tip, &placed);
    POINT pointer{button->rect().center().x(), button->rect().center().y()};
    ::ClientToScreen(navigator->m_hWnd, &pointer);
    EXPECT_GT(placed.top, pointer.y);
    HDC dc = ::GetDC(tip);
    const COLORREF paper = ::GetSysColor(COLOR_INFOBK) & 0xFFFFFF;
    int ink = 0;
    for (int y = 2; y < placed.bottom - placed.top - 2; ++y)
        for (int x = 4; x < placed.right - placed.left - 4; ++x) ink += (::GetPixel(dc, x, y) & 0xFFFFFF) != paper;
    ::ReleaseDC(tip, dc);
    EXPECT_GT(ink, 0) << "the tip's text is painted";
    // The header's own background, right of its last button: no tool there.
    QWidget* pane = platform::ui::qt::widgetOf(header->m_hWnd);
    QTest::mouseMove(pane, QPoint(pane->width() - 2, pane->height() / 2));
    Pump();
    EXPECT_FALSE(::IsWindowVisible(tip)) << "the tip went when the pointer left the button";
}

TEST_F(TrackViewFrameTest, HeaderButtonsSwitchWhatTheyShowAndGiveTheFocusBack) {
    CTrackViewFrame* frame = nullptr;
    CTrackPropsHeaderView* header = OpenHeader(&frame);
    ASSERT_NE(header, nullptr);
    RECT r{};
    header->GetClientRect(&r);
    header->Layout(r.right, r.bottom);
    CBmpBtn* navigator = header->GetButton(ID_TVH_NAVIGATOR);
    ASSERT_NE(navigator, nullptr);
    ASSERT_FALSE(frame->IsNavigatorShown());
    const int trackRow = frame->GetInnerSplitter().RowInfo(2).nIdealSize;

    QWidget* w = platform::ui::qt::widgetOf(navigator->m_hWnd);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    Pump();
    EXPECT_TRUE(frame->IsNavigatorShown());
    EXPECT_TRUE(navigator->GetCheck()) << "the button shows the navigator's state";
    EXPECT_LT(frame->GetInnerSplitter().RowInfo(2).nIdealSize, trackRow) << "the track row gave up the room";
    EXPECT_EQ(::GetFocus(), frame->GetInnerPane(2, 0)->m_hWnd)
        << "the focus went back to the frame, which hands it to its active pane, the track strips";

    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    Pump();
    EXPECT_FALSE(frame->IsNavigatorShown());
    EXPECT_FALSE(navigator->GetCheck());
    EXPECT_EQ(frame->GetInnerSplitter().RowInfo(2).nIdealSize, trackRow);
}

TEST_F(TrackViewFrameTest, StripTabsSitUnderTheStripColumnAndAClickSelectsOne) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    ::MoveWindow(frame->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    // A strip column wide enough for the four tabs.
    int cur = 0, min = 0;
    frame->GetInnerSplitter().GetColumnInfo(0, cur, min);
    frame->GetInnerSplitter().SetColumnInfo(0, 400, min);
    frame->GetInnerSplitter().RecalcLayout();
    CCJFlatTabCtrl* tabs = frame->GetTabBar();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->GetItemCount(), CTrackViewFrame::kTabCount);
    EXPECT_EQ(tabs->GetCurSel(), 0);

    // The toggle is an h x h square at the right end of the strip column's bar area; the tabs
    // run from 3 pixels left of that area up to the toggle.
    const int h = GetSystemMetrics(SM_CYHSCROLL);
    CWnd* toggle = frame->GetControl(ID_TV_BUS_PANE);
    RECT t{}, b{};
    ::GetWindowRect(toggle->m_hWnd, &t);
    ::GetWindowRect(tabs->m_hWnd, &b);
    EXPECT_EQ(t.right - t.left, h);
    EXPECT_EQ(t.bottom - t.top, h);
    EXPECT_EQ(b.right, t.left);
    EXPECT_EQ(b.top, t.top);
    RECT inner{};
    ::GetWindowRect(frame->GetInnerSplitter().m_hWnd, &inner);
    EXPECT_EQ(t.right - inner.left, frame->GetInnerSplitter().m_cxBorder + frame->GetInnerSplitter().ColumnInfo(0).nCurSize);

    // A click on the third tab selects it in the frame.
    RECT third{};
    ASSERT_TRUE(tabs->GetItemRect(2, &third));
    QTest::mouseClick(platform::ui::qt::widgetOf(tabs->m_hWnd), Qt::LeftButton, {},
                      QPoint((third.left + third.right) / 2, (third.top + third.bottom) / 2));
    Pump();
    EXPECT_EQ(frame->GetSelectedTab(), 2);
    // And the frame's selection shows in the bar.
    frame->SelectTab(3);
    EXPECT_EQ(tabs->GetCurSel(), 3);
}

TEST_F(TrackViewFrameTest, ActivatingTheBusStripsShowsTheBusPaneAndTakesTheFocus) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    frame->MDIActivate();
    ::MoveWindow(frame->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    ASSERT_FALSE(frame->IsBusPaneShown());
    frame->ActivateStripPane(3);
    EXPECT_TRUE(frame->IsBusPaneShown());
    EXPECT_EQ(frame->GetActivePaneRow(), 3);
    ::SetFocus(frame->m_hWnd);
    Pump();
    EXPECT_EQ(::GetFocus(), frame->GetInnerPane(3, 0)->m_hWnd);
    // Hiding the bus pane makes the track strips the active pane again.
    frame->ToggleBusPane();
    EXPECT_EQ(frame->GetActivePaneRow(), 2);
    frame->ActivateStripPane(0);  // not a strip pane: nothing
    EXPECT_EQ(frame->GetActivePaneRow(), 2);
}

TEST_F(TrackViewFrameTest, VideoRowRemembersItsHeightAndIsSavedAtLeast50High) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    ::MoveWindow(frame->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    CTrackFrameSplitterWnd& inner = frame->GetInnerSplitter();
    auto savedVideo = [&] {
        const std::vector<std::uint8_t> b = SavedState(frame, 0);
        EXPECT_GT(b.size(), 176u);
        auto word = [&](std::size_t at) {
            return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24));
        };
        return std::make_pair(word(160), word(164));
    };
    EXPECT_EQ(inner.RowInfo(1).nCurSize, 0) << "the video row starts hidden";
    EXPECT_EQ(savedVideo(), std::make_pair(50, 0));

    frame->SetVideoRowHeight(20);  // hidden: remembered for the next showing
    EXPECT_EQ(frame->GetRememberedVideoHeight(), 20);
    EXPECT_EQ(savedVideo(), std::make_pair(50, 0)) << "a hidden row is written at least 50 high";
    frame->ShowVideoRow(TRUE, FALSE);
    EXPECT_TRUE(frame->IsVideoRowShown());
    EXPECT_EQ(inner.RowInfo(1).nCurSize, 20);
    EXPECT_EQ(inner.GetVideoRowFlag(), 1);
    frame->SetVideoRowHeight(70);
    inner.RecalcLayout();
    EXPECT_EQ(savedVideo(), std::make_pair(70, 1));
    frame->ShowVideoRow(FALSE, FALSE);
    EXPECT_EQ(inner.RowInfo(1).nCurSize, 0);
    EXPECT_EQ(frame->GetRememberedVideoHeight(), 70);
    EXPECT_EQ(inner.GetVideoRowFlag(), 0);
    EXPECT_EQ(savedVideo(), std::make_pair(70, 0));
}

class TrackViewFramePanesTest : public TrackViewFrameTest {
protected:
    void SetUp() override {
        g_tvFramePanes = true;
        TrackViewFrameTest::SetUp();
    }
    void TearDown() override {
        TrackViewFrameTest::TearDown();
        g_tvFramePanes = false;
    }
};

// While set, the console inspector's class name makes this stand-in, which counts the states
// the frame hands it; otherwise no inspector, as when that class is not registered.
bool g_tvFrameInspector = false;
class TVFrameInspector : public CFrameWnd, public CBaseAppView {
public:
    CBaseAppViewFactory* GetFactory() override { return nullptr; }
    int GetViewCommandId() override { return 0; }
    void FormatTitle(CString&) override {}
    CWnd* GetViewWnd() override { return this; }
    BOOL LoadState(CFile*, const GUID*, std::uint32_t, int) override {
        ++loads;
        return TRUE;
    }
    int loads = 0;
};
const CRuntimeClass kTVFrameInspectorClass("CMixerViewInspectorFrame", []() -> CWnd* {
    return g_tvFrameInspector ? new TVFrameInspector : nullptr;
});

// Frames opened under display fonts made as the program makes them at start-up, so that the
// average character width W the frame measures is a real one, with an inspector; the earlier
// fonts are back after the windows are gone.
class TrackViewFrameFontTest : public TrackViewFramePanesTest {
protected:
    void SetUp() override {
        g_tvFrameInspector = true;
        TrackViewFramePanesTest::SetUp();
        if (quorvane_)
            fonts_.emplace(*quorvane_, 8);
    }
    void TearDown() override {
        TrackViewFramePanesTest::TearDown();
        fonts_.reset();
        g_tvFrameInspector = false;
    }
    // W, as the frame measures it; ASSERTed above 1 by the tests.
    static int CharWidth() { return GetDisplayFonts().avgCharWidth; }

    std::optional<vexil_test::ScopedDisplayFonts> fonts_;
};

TEST_F(TrackViewFramePanesTest, SnapCommandReachesTheRulerAsItsOwnCommandFirst) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    auto* ruler = dynamic_cast<TVFrameRuler*>(frame->GetTimeRuler());
    ASSERT_NE(ruler, nullptr);
    ASSERT_NE(frame->GetClipsView(), nullptr);

    ruler->handles = {ID_TV_RULER_SNAP};
    EXPECT_TRUE(frame->OnCmdMsg(ID_TV_SNAP, 0, nullptr, nullptr));
    EXPECT_EQ(ruler->offered, std::vector<UINT>{ID_TV_RULER_SNAP});
    ruler->offered.clear();
    ruler->handles = {ID_TV_SNAP};
    EXPECT_TRUE(frame->OnCmdMsg(ID_TV_SNAP, 0, nullptr, nullptr));
    EXPECT_EQ(ruler->offered, (std::vector<UINT>{ID_TV_RULER_SNAP, ID_TV_SNAP}));
}

TEST_F(TrackViewFramePanesTest, StoredZoomsAreClampedWhenTheStateIsApplied) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    auto* ruler = dynamic_cast<TVFrameRuler*>(frame->GetTimeRuler());
    ASSERT_NE(ruler, nullptr);
    struct Case {
        std::int32_t zoom;
        float rulerZoom;
        std::int32_t rowZoom;
        float faders;
    };
    const Case cases[] = {{0, 0.25f, 200, 96.0f}, {5000000, 3200000.0f, 1, 3.0f}, {64, 64.0f, 20, 20.0f}};
    for (const Case& c : cases) {
        TVWindowStateRecord r = TVWindowStateRecord::Defaults(0);
        r.placement.length = 44;
        r.placement.rcNormalPosition = RECT{0, 0, 700, 500};
        r.horizontalZoom = c.zoom;
        r.trackRowZoom = c.rowZoom;
        r.stripColumnWidth = 150;
        const std::vector<std::uint8_t> bytes = WrittenRecord(r);
        ASSERT_EQ(bytes.size(), 176u);
        platform::com::ComPtr<IStream> in;
        ASSERT_EQ(platform::com::CreateMemoryStream(std::span(bytes.data(), bytes.size()), in.GetAddressOf()), S_OK);
        CFile file(in.Get());
        ASSERT_TRUE(frame->LoadState(&file, &kTrackViewTypeGuid, 176, kStateLayoutFile));
        EXPECT_FLOAT_EQ(ruler->zoom, c.rulerZoom);
        EXPECT_EQ(frame->GetTrackRowZoom(), c.rowZoom) << "the frame keeps the stored value";
        for (UINT id : {ID_TV_TRACK_FADER, ID_TV_BUS_FADER})
            EXPECT_FLOAT_EQ(dynamic_cast<CZoomFader*>(frame->GetControl(id))->GetPos(), c.faders);
        EXPECT_FLOAT_EQ(dynamic_cast<CZoomFader*>(frame->GetControl(ID_TV_TIME_FADER))->GetPos(), c.rulerZoom);
        EXPECT_EQ(frame->GetInnerSplitter().ColumnInfo(0).nCurSize, 150);
    }
}

// A layout or project saved under one of the older forms' GUIDs restores the window too: the
// placement and the run of words its length holds (strip width in average characters, so W
// times the stored number in pixels, zoom, snap, tab), behind the 72 and 68-byte forms the
// track pane's own record, behind the 60-byte form nothing of the window's.
TEST_F(TrackViewFrameFontTest, OlderFormsRestoreTheWindowUnderTheirOwnGuids) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    auto* ruler = dynamic_cast<TVFrameRuler*>(frame->GetTimeRuler());
    ASSERT_NE(ruler, nullptr);
    const std::vector<std::uint8_t> saved = SavedState(frame, 1);
    ASSERT_GT(saved.size(), 176u + 20u);
    const std::vector<std::uint8_t> paneRecord(saved.begin() + 176, saved.end());
    const int charWidth = CharWidth();
    ASSERT_GT(charWidth, 1) << "the widths are stored in characters: W must tell them from pixels";

    struct Case {
        const GUID* guid;
        std::size_t size;
        bool paneFollows;
        std::int32_t snapAmount;
        int tab;
    };
    const Case cases[] = {{&kTrackViewGuid72, 72, true, 240, 2},
                          {&kTrackViewGuid68, 68, true, 240, 0},
                          {&kTrackViewGuid60, 60, false, 3840, 0}};
    for (const Case& c : cases) {
        frame->SelectTab(1);
        std::vector<std::uint8_t> bytes(44, 0);
        const auto put = [&bytes](std::size_t at, std::int32_t v) {
            bytes.resize(std::max(bytes.size(), at + 4));
            std::memcpy(bytes.data() + at, &v, 4);
        };
        put(0, 44);
        put(28 + 8, 700);  // the normal position's right and bottom
        put(28 + 12, 500);
        const std::int32_t words[] = {90, 64, 20, 1, 0, 240, 2};  // width, zoom, row zoom, snap, choice, amount, tab
        for (std::size_t i = 0; 44 + 4 * i + 4 <= c.size; ++i)
            put(44 + 4 * i, words[i]);
        ASSERT_EQ(bytes.size(), c.size);
        bytes.insert(bytes.end(), paneRecord.begin(), paneRecord.end());
        platform::com::ComPtr<IStream> in;
        ASSERT_EQ(platform::com::CreateMemoryStream(std::span(bytes.data(), bytes.size()), in.GetAddressOf()), S_OK);
        CFile file(in.Get());
        ASSERT_TRUE(frame->LoadState(&file, c.guid, static_cast<std::uint32_t>(c.size), kStateLayoutFile)) << c.size;
        EXPECT_EQ(file.Seek(0), static_cast<std::int64_t>(c.paneFollows ? bytes.size() : c.size))
            << c.size << ": the track pane read its record only behind the forms that carry one";
        if (c.paneFollows)
            EXPECT_EQ(frame->GetTrackView()->GetViewStateBlock().size(), paneRecord.size() - 20) << c.size;
        EXPECT_EQ(frame->GetInnerSplitter().ColumnInfo(0).nCurSize, 90 * charWidth) << c.size;
        EXPECT_FLOAT_EQ(ruler->zoom, 64.0f) << c.size;
        EXPECT_EQ(frame->GetTrackRowZoom(), 20) << c.size;
        EXPECT_TRUE(ruler->snapOn) << c.size;
        EXPECT_EQ(ruler->snapAmount, c.snapAmount) << c.size;
        EXPECT_EQ(frame->GetSelectedTab(), c.tab) << c.size;
    }
}

// The current form at each version, by hand: the record's length follows its version; a
// record older than version 8 holds the strip column in characters (W times the stored number),
// from version 8 in pixels, and no other size is scaled; the inspector's block, the navigator
// with its zoom levels and the video row come back only from the versions that hold them.
TEST_F(TrackViewFrameFontTest, EachVersionRestoresWhatItHoldsWithStripWidthsInCharactersBefore8) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    const int w = CharWidth();
    ASSERT_GT(w, 1) << "the widths are stored in characters: W must tell them from pixels";
    auto* inspector = dynamic_cast<TVFrameInspector*>(frame->GetInspectorFrame());
    ASSERT_NE(inspector, nullptr);
    CTrackFrameSplitterWnd& inner = frame->GetInnerSplitter();
    int cur = 0, minimum = 0;
    inner.GetColumnInfo(0, cur, minimum);
    EXPECT_EQ(cur, 40 * w) << "a new frame's strip column is 40 characters wide";
    EXPECT_EQ(minimum, 2 * w);

    TVWindowStateRecord r = TVWindowStateRecord::Defaults(0);
    r.placement.length = 44;
    r.placement.rcNormalPosition = RECT{0, 0, 800, 560};
    r.stripColumnWidth = 45;
    r.horizontalZoom = 64;
    r.trackRowZoom = 20;
    r.busRowHeight = 120;
    r.navigatorShown = 1;
    r.navigatorHeight = 60;
    r.navigatorHZoomPlus1 = 3;
    r.navigatorVZoomPlus1 = 3;
    r.videoRowShown = 1;
    r.videoRowHeight = 70;
    const std::vector<std::uint8_t> full = WrittenRecord(r);
    ASSERT_EQ(full.size(), 176u);

    for (std::int32_t version = 1; version <= 10; ++version) {
        frame->ShowNavigator(FALSE);
        frame->ShowVideoRow(FALSE, FALSE);
        inspector->loads = 0;
        std::vector<std::uint8_t> bytes(full.begin(), full.begin() + 4 + TVWindowStateRestLength(version));
        std::memcpy(bytes.data(), &version, 4);
        platform::com::ComPtr<IStream> in;
        ASSERT_EQ(platform::com::CreateMemoryStream(std::span(bytes.data(), bytes.size()), in.GetAddressOf()), S_OK);
        CFile file(in.Get());
        ASSERT_TRUE(frame->LoadState(&file, &kTrackViewTypeGuid, static_cast<std::uint32_t>(bytes.size()),
                                     kStateLayoutFile));
        EXPECT_EQ(file.Seek(0), static_cast<std::int64_t>(bytes.size())) << version;
        const int width = version < 8 ? 45 * w : 45;
        EXPECT_EQ(inner.ColumnInfo(0).nCurSize, width) << "version " << version;
        EXPECT_EQ(frame->GetRememberedStripWidth(), width) << version;
        inner.GetColumnInfo(0, cur, minimum);
        EXPECT_EQ(minimum, 2 * w) << version << ": the column keeps its minimum";
        EXPECT_EQ(inner.RowInfo(3).nIdealSize, version >= 4 ? 120 : 0) << version << ": row heights stay pixels";
        EXPECT_EQ(frame->GetTrackRowZoom(), 20) << version;
        EXPECT_EQ(inspector->loads, version >= 9 ? 1 : 0) << version;
        EXPECT_EQ(frame->IsNavigatorShown(), version >= 9 ? TRUE : FALSE) << version;
        if (auto* navigator = dynamic_cast<TVFrameNavigator*>(frame->GetMiniClipsView()); navigator && version >= 9) {
            EXPECT_EQ(std::make_pair(navigator->horizontal, navigator->vertical), std::make_pair(2, 2)) << version;
            navigator->horizontal = 5;
            navigator->vertical = 1;
        }
        EXPECT_EQ(frame->IsVideoRowShown(), version >= 10 ? TRUE : FALSE) << version;
    }

    // The navigator's zoom levels go out one up while it is shown, as 0 while it is hidden.
    const auto savedNavigatorZoom = [&] {
        const std::vector<std::uint8_t> b = SavedState(frame, 1);
        std::int32_t zoom[2] = {-1, -1};
        if (b.size() >= 160)
            std::memcpy(zoom, b.data() + 152, 8);
        return std::make_pair(zoom[0], zoom[1]);
    };
    ASSERT_TRUE(frame->IsNavigatorShown());
    EXPECT_EQ(savedNavigatorZoom(), std::make_pair(6, 2));
    frame->ShowNavigator(FALSE);
    EXPECT_EQ(savedNavigatorZoom(), std::make_pair(0, 0));
}

// Through the running program's window-layout files with W above 1: a saved layout gives the
// strip column back in pixels, not multiplied again, also under the second GUID; the same file
// with its track view record made a version-7 one, or one of the three older forms under its
// own GUID (each with the width 30), gives 30 W. The one track view takes every layout.
TEST_F(TrackViewFrameFontTest, LayoutsUnderEveryGuidGiveStripColumnsInPixelsOrInCharacters) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    const int w = CharWidth();
    ASSERT_GT(w, 1);
    ::MoveWindow(frame->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    CTrackFrameSplitterWnd& inner = frame->GetInnerSplitter();
    int cur = 0, minimum = 0;
    inner.GetColumnInfo(0, cur, minimum);
    inner.SetColumnInfo(0, 173, minimum);
    inner.RecalcLayout();
    auto* base = dynamic_cast<CBaseDocument*>(doc_);
    const auto path = dir_ / "layout.lay";
    const CString file(Wide(path).c_str());
    ASSERT_TRUE(SaveWindowLayout(base, file, 1));
    std::vector<std::uint8_t> saved;
    {
        std::ifstream in(path, std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The view's header: its type GUID and the length of its body, which opens with the record
    // and goes on with the strip panes' records.
    const auto type = platform::com::guidToBytes(kTrackViewTypeGuid);
    const auto found = std::search(saved.begin(), saved.end(), type.begin(), type.end());
    ASSERT_NE(found, saved.end());
    const auto header = static_cast<std::size_t>(found - saved.begin());
    std::uint32_t length = 0;
    ASSERT_GE(saved.size(), header + 20 + 176);
    std::memcpy(&length, &saved[header + 16], 4);
    const std::size_t body = header + 20, end = body + length;
    ASSERT_GE(saved.size(), end);
    ASSERT_GE(length, 176u);
    const std::vector<std::uint8_t> record(saved.begin() + static_cast<std::ptrdiff_t>(body),
                                           saved.begin() + static_cast<std::ptrdiff_t>(body) + 176);
    std::int32_t word = 0;
    std::memcpy(&word, record.data(), 4);
    ASSERT_EQ(word, 10);

    // The layout with the view's record replaced, under the GUID given.
    const auto write = [&](const GUID& guid, const std::vector<std::uint8_t>& replaced) {
        std::vector<std::uint8_t> bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(header));
        const auto g = platform::com::guidToBytes(guid);
        bytes.insert(bytes.end(), g.begin(), g.end());
        const auto bodyLength = static_cast<std::uint32_t>(replaced.size() + (end - body - 176));
        bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(&bodyLength),
                     reinterpret_cast<const std::uint8_t*>(&bodyLength) + 4);
        bytes.insert(bytes.end(), replaced.begin(), replaced.end());
        bytes.insert(bytes.end(), saved.begin() + static_cast<std::ptrdiff_t>(body + 176), saved.end());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // Pieces of the saved record: the placement and the words at these offsets, the strip width
    // (offset 48) made 30.
    const auto form = [&](std::vector<std::size_t> offsets) {
        std::vector<std::uint8_t> out(record.begin() + 4, record.begin() + 48);
        for (std::size_t at : offsets) {
            std::int32_t v = 0;
            std::memcpy(&v, &record[at], 4);
            if (at == 48)
                v = 30;
            out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&v), reinterpret_cast<const std::uint8_t*>(&v) + 4);
        }
        return out;
    };
    std::vector<std::uint8_t> version7(record.begin(), record.begin() + 4 + TVWindowStateRestLength(7));
    word = 7;
    std::memcpy(version7.data(), &word, 4);
    word = 30;
    std::memcpy(version7.data() + 48, &word, 4);

    struct Case {
        const char* name;
        const GUID* guid;
        std::vector<std::uint8_t> record;
        int width;
    };
    const Case cases[] = {
        {"as saved", &kTrackViewTypeGuid, record, 173},
        {"second GUID", &kTrackViewGuidV2, record, 173},
        {"version 7", &kTrackViewTypeGuid, version7, 30 * w},
        {"72 bytes", &kTrackViewGuid72, form({48, 52, 56, 60, 64, 68, 84}), 30 * w},
        {"68 bytes", &kTrackViewGuid68, form({48, 52, 56, 60, 64, 68}), 30 * w},
        {"60 bytes", &kTrackViewGuid60, form({48, 52, 56, 60}), 30 * w},
    };
    for (const Case& c : cases) {
        write(*c.guid, c.record);
        inner.SetColumnInfo(0, 300, minimum);
        inner.RecalcLayout();
        EXPECT_TRUE(LoadWindowLayout(base, file)) << c.name;
        Pump();
        EXPECT_EQ(TrackFramesOf(doc_).size(), 1u) << c.name;
        EXPECT_EQ(inner.ColumnInfo(0).nCurSize, c.width) << c.name;
        EXPECT_EQ(frame->GetRememberedStripWidth(), c.width) << c.name;
    }
}

TEST_F(TrackViewFramePanesTest, ScaleDragRunsUntilTheReleaseEvenOutsideTheScale) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    ::MoveWindow(frame->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    auto* clips = dynamic_cast<TVFrameClipsPane*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    clips->rows = {{1.0f, ClipsScaleRow::kMono, 0, 80}, {1.0f, ClipsScaleRow::kNoAudio, 80, 80}};
    std::vector<std::pair<int, int>> steps;
    clips->zoomStep = [&](POINT, POINT last, POINT current) { steps.emplace_back(last.y, current.y); };
    CTrackFrameSplitterWnd& inner = frame->GetInnerSplitter();
    const RECT scale = inner.GetScale()->GetRect();
    ASSERT_GT(scale.bottom - scale.top, 100) << "the track row is tall enough for the test";
    const POINT press{(scale.left + scale.right) / 2, scale.top + 40};
    ASSERT_TRUE(inner.IsOnScale(press));
    EXPECT_FALSE(inner.IsOnScale(POINT{press.x, scale.top + 100})) << "a MIDI row is not on the scale";

    const std::size_t undo = frame->GetStateManager()->GetUndoCount();
    QWidget* w = platform::ui::qt::widgetOf(inner.m_hWnd);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(press.x, press.y));
    Pump();
    EXPECT_TRUE(inner.IsScaleDragging());
    // Far outside the scale, still the scale's drag.
    QTest::mouseMove(w, QPoint(press.x + 300, press.y - 30));
    Pump();
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(press.x + 300, press.y - 30));
    Pump();
    EXPECT_FALSE(inner.IsScaleDragging());
    ASSERT_FALSE(steps.empty());
    // The pane gets the points level with its own rows: the scale's top is the pane's top.
    const int paneY = static_cast<int>(press.y - scale.top);
    EXPECT_EQ(steps.front(), std::make_pair(paneY, paneY - 30));
    EXPECT_EQ(frame->GetStateManager()->GetUndoCount(), undo + 1) << "one undo step for the drag";

    // Hidden, the bar is 6 pixels wide and a press there is the bar's own.
    inner.SetScaleShown(FALSE);
    EXPECT_EQ(inner.m_cxSplitter, CTrackFrameSplitterWnd::kPlainBarWidth);
    EXPECT_FALSE(inner.IsOnScale(press));
}

TEST_F(TrackViewFramePanesTest, MetersButtonTurnsEveryMeterToTheOppositeOfItsLook) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    ::MoveWindow(frame->m_hWnd, 0, 0, 1200, 600, TRUE);
    Pump();
    auto* buses = dynamic_cast<TVFrameBusPane*>(frame->GetInnerPane(3, 0));
    ASSERT_NE(buses, nullptr);
    auto* header = dynamic_cast<CTrackPropsHeaderView*>(frame->GetTrackPropsHeaderView());
    ASSERT_NE(header, nullptr);
    RECT r{};
    header->GetClientRect(&r);
    header->Layout(1200, r.bottom);
    CBmpBtn* meters = header->GetButton(ID_TVH_METERS);
    ASSERT_NE(meters, nullptr);
    // Only the bus pane's playback meters on: the button looks pressed.
    buses->SetRecordMeters(FALSE);
    header->SyncWithRuler();
    ASSERT_TRUE(meters->GetCheck());
    QWidget* w = platform::ui::qt::widgetOf(meters->m_hWnd);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    Pump();
    EXPECT_FALSE(buses->ArePlaybackMetersOn());
    EXPECT_FALSE(buses->AreRecordMetersOn());
    EXPECT_FALSE(meters->GetCheck());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    Pump();
    EXPECT_TRUE(buses->ArePlaybackMetersOn());
    EXPECT_TRUE(buses->AreRecordMetersOn());
    EXPECT_TRUE(meters->GetCheck());
}

TEST_F(TrackViewFrameTest, HeaderSeparatorsOnlyAtShownGroupEnds) {
    CTrackViewFrame* frame = NewProjectFrame();
    ASSERT_NE(frame, nullptr);
    auto* header = dynamic_cast<CTrackPropsHeaderView*>(frame->GetTrackPropsHeaderView());
    ASSERT_NE(header, nullptr);
    // The x after the first group (three buttons), where its separator goes.
    auto groupEnd = [&](std::size_t lastOfGroup) {
        int x = 1;
        for (std::size_t i = 0; i <= lastOfGroup; ++i) {
            RECT b{};
            header->GetButton(CTrackPropsHeaderView::Buttons()[i].id)->GetClientRect(&b);
            x += CTrackPropsHeaderView::Buttons()[i].gap + b.right;
            if (i < lastOfGroup && CTrackPropsHeaderView::Buttons()[i].groupEnd)
                x += 8;
        }
        return x + 3;
    };
    const int height = 40;
    const int y = (height - 22) / 2;
    for (const int width : {2000, 60}) {
        header->Layout(width, height);
        vexil_test::DibCanvas canvas(2000, height);
        const RECT all{0, 0, 2000, height};
        canvas.dc.FillSolidRect(&all, RGB(255, 255, 255));
        header->GetLayout().DrawSeparators(&canvas.dc, width, height);
        const COLORREF first = canvas.dc.GetPixel(groupEnd(2), y) & 0xFFFFFF;
        const COLORREF second = canvas.dc.GetPixel(groupEnd(12), y) & 0xFFFFFF;
        if (width == 2000) {
            EXPECT_EQ(first, RGB(0, 0, 0)) << "after the first group";
            EXPECT_EQ(second, RGB(0, 0, 0)) << "after the tools group";
        } else {
            EXPECT_EQ(first, RGB(255, 255, 255)) << "none once a button is hidden";
            EXPECT_EQ(second, RGB(255, 255, 255));
        }
    }
}

}  // namespace
