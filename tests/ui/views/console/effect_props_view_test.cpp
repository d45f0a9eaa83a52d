// Plug-in property windows in the program: a test plug-in with one or two fake pages shown in a
// project's floating window, driven by real keys and clicks: tabs, the page area, Cancel and the
// saved state, the space bar setting, the frame keys, one window per plug-in, closing before
// removal (also from a track view strip's effects bin), and the window-layout record.
#include "tests/ui/views/console/console_window_fixture.h"

#include <cstring>
#include <string>

#include "foundation/text/string_helpers.h"
#include "platform/com/memory_stream.h"
#include "platform/com/stream.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
// Qt's keyword macro would rename the fake chain's slot list.
#pragma push_macro("slots")
#undef slots
#include "tests/support/fake_fx_chain.h"
#pragma pop_macro("slots")
#include "tests/support/fake_plugin_linker.h"
#include "tests/support/fake_property_pages.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/track_commands.h"
#include "ui/views/console/effect_props_frames.h"
#include "ui/views/console/effect_props_view.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_strip.h"
#include "ui/views/track/tv_track_view.h"

namespace console_window_test {
namespace {

using vexil_test::FakePageClasses;
using vexil_test::g_pageLog;
using vexil_test::PageSetup;

// A plug-in that names the fake pages, counts its references and saves one 32-bit value.
struct TestPlugIn final : ISpecifyPropertyPages, IPersistStream {
    std::vector<CLSID> pages;
    // A surround-linked plug-in answers for its linker.
    vexil_test::FakePluginLinker* linker = nullptr;
    bool persists = true;
    std::uint32_t value = 7;
    int refs = 1;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == ISpecifyPropertyPages::iid) *out = static_cast<ISpecifyPropertyPages*>(this);
        else if (persists && riid == IPersistStream::iid) *out = static_cast<IPersistStream*>(this);
        else if (linker && riid == IPluginLinker::iid) *out = static_cast<IPluginLinker*>(linker);
        if (!*out) return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    // Set on one made with new: it goes with its last reference and notes that it went.
    bool* gone = nullptr;
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override {
        const int left = --refs;
        if (left == 0 && gone) {
            *gone = true;
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    HRESULT GetPages(CAUUID* out) override {
        out->cElems = static_cast<std::uint32_t>(pages.size());
        out->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * std::max<std::size_t>(1, pages.size())));
        std::copy(pages.begin(), pages.end(), out->pElems);
        return S_OK;
    }
    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID{};
        return S_OK;
    }
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream* stream) override {
        ULONG read = 0;
        return stream->Read(&value, sizeof value, &read) == S_OK && read == sizeof value ? S_OK : E_FAIL;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        ULONG written = 0;
        return stream->Write(&value, sizeof value, &written);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = sizeof value;
        return S_OK;
    }
};

class EffectPropsTest : public ConsoleWindowTest {
protected:
    void SetUp() override {
        ConsoleWindowTest::SetUp();
        ASSERT_TRUE(RegisterEffectPropsViewType());
        GetEffectPropsViewFactory()->SetDefaultHost(GUID_NULL);
        CEffectPropsView::NextFrameOrigin() = POINT{-1, -1};
        NewProject(1, 0);
    }
    void TearDown() override {
        for (IUnknown* object : {static_cast<IUnknown*>(static_cast<ISpecifyPropertyPages*>(&plugIn_))}) {
            if (CEffectPropsView* view = FindEffectPropsView(object)) view->GetParentFrame()->DestroyWindow();
        }
        Pump();
        SetEffectPropsViews(nullptr);
        GetEffectPropsViewFactory()->SetDefaultHost(GUID_NULL);
        ConsoleWindowTest::TearDown();
    }

    IUnknown* Object() { return static_cast<ISpecifyPropertyPages*>(&plugIn_); }
    void Pages(std::vector<PageSetup> setups) {
        classes_.pages(std::move(setups));
        plugIn_.pages = classes_.plugIn.pages;
    }
    PlugInRef Ref(const char* name = "Echo") {
        PlugInRef ref{};
        InitPlugInRefEx(&ref);
        ref.clsid = platform::com::guidOf("5D0B7C11-0000-4000-8000-000000000001");
        std::strncpy(ref.name, name, sizeof ref.name - 1);
        return ref;
    }
    // Shows the plug-in's pages as a strip does: the call takes over one reference.
    CEffectPropsView* Show(std::uint32_t kind = kFxOwnerStandalone) {
        plugIn_.AddRef();
        const PlugInRef ref = Ref();
        CBaseAppView* shown = ShowEffectPropsView(GetEffectPropsViewFactory(), doc_, Object(), &ref, kind);
        Pump();
        return shown ? FindEffectPropsView(Object()) : nullptr;
    }
    static int TabCount(CEffectPropsView* view) {
        return static_cast<int>(::SendDlgItemMessageW(view->m_hWnd, CEffectPropsView::kTabs, TCM_GETITEMCOUNT, 0, 0));
    }
    static vexil_test::FakePage* PageObject(CEffectPropsView* view, int index) {
        return static_cast<vexil_test::FakePage*>(view->GetPage(index));
    }
    // A push button on a panel of the page's own window, with the focus; the panel counts its
    // clicks.
    struct ClickPanel : CWnd {
        int clicks = 0;
        ClickPanel() {
            onMessage(WM_COMMAND, [this](WPARAM wParam, LPARAM) -> LRESULT {
                if (LOWORD(wParam) == 77 && HIWORD(wParam) == BN_CLICKED) ++clicks;
                return 0;
            });
        }
    };
    HWND FocusedPageButton(CEffectPropsView* view) {
        vexil_test::FakePage* page = PageObject(view, view->GetCurrentPage());
        page->window_.ShowWindow(SW_SHOW);
        panel_ = std::make_unique<ClickPanel>();
        EXPECT_TRUE(panel_->CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 40}, &page->window_, 0));
        const HWND button = ::CreateWindowExW(0, u"BUTTON", u"Go", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 4, 4, 60, 20,
                                              panel_->m_hWnd, reinterpret_cast<HMENU>(77), nullptr, nullptr);
        ::SetFocus(button);
        Pump();
        return button;
    }

    std::unique_ptr<ClickPanel> panel_;
    FakePageClasses classes_;
    TestPlugIn plugIn_;
};

TEST_F(EffectPropsTest, OnePageHasNoTabTwoPagesHaveTitledTabsAndThePageAreaHasItsMinimumWidth) {
    const DisplayFonts& fonts = GetDisplayFonts();
    const int aw = fonts.avgCharWidth;
    const int label = CString(LoadResString(CEffectPropsView::kPresetLabelText)).GetLength();
    struct Case {
        const char* name;
        int pages;
        bool persists;
        int tabs;
        LONG minimum;
    };
    const Case cases[] = {
        {"one page with presets", 1, true, 0, (label + 31) * aw + 106},
        {"two pages with presets", 2, true, 2, (label + 31) * aw + 106},
        {"one page without presets", 1, false, 0, 32 * aw + 100},
    };
    Pages({{u"Main", {120, 90}, false, false, "a"}, {u"More", {140, 160}, false, false, "b"}});
    const std::vector<CLSID> all = plugIn_.pages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugIn_.pages.assign(all.begin(), all.begin() + c.pages);
        plugIn_.persists = c.persists;
        CEffectPropsView* view = Show();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(TabCount(view), c.tabs);
        const RECT page = view->GetPageRect();
        EXPECT_EQ(page.right - page.left, c.minimum) << "smaller pages take the minimum width";
        EXPECT_EQ(page.bottom - page.top, c.pages == 2 ? 160 : 90);
        EXPECT_EQ(view->GetPresetMgr() != nullptr, c.persists);
        EXPECT_EQ(::GetDlgItem(view->m_hWnd, CEffectPropsView::kPresets) != nullptr, c.persists);
        view->GetParentFrame()->DestroyWindow();
        Pump();
        EXPECT_EQ(FindEffectPropsView(Object()), nullptr);
    }
    EXPECT_EQ(plugIn_.refs, 1) << "every view gave its reference back";
}

TEST_F(EffectPropsTest, TheTabKeysSwitchPagesAndAClosedWindowAppliesTheShownPage) {
    Pages({{u"Main", {120, 90}, false, false, "a"}, {u"More", {140, 160}, false, false, "b"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    const HWND tabs = ::GetDlgItem(view->m_hWnd, CEffectPropsView::kTabs);
    ::SetFocus(tabs);
    g_pageLog.clear();
    vexil_test::typeKey(tabs, Qt::Key_Right);
    Pump();
    EXPECT_EQ(view->GetCurrentPage(), 1);
    EXPECT_EQ(g_pageLog, (std::vector<std::string>{"a.apply", "a.deactivate", "b.activate"}));

    // Ctrl+F4 in the page reaches the frame, which closes; the shown page is applied first.
    g_pageLog.clear();
    const HWND frame = view->GetParentFrame()->m_hWnd;
    vexil_test::typeKey(FocusedPageButton(view), Qt::Key_F4, Qt::ControlModifier);
    Pump();
    EXPECT_FALSE(::IsWindow(frame));
    EXPECT_EQ(FindEffectPropsView(Object()), nullptr);
    ASSERT_GE(g_pageLog.size(), 2u);
    EXPECT_EQ(g_pageLog[0], "b.apply");
    EXPECT_EQ(g_pageLog[1], "b.deactivate");
}

TEST_F(EffectPropsTest, CancelPutsBackTheStateThePlugInHadWhenTheWindowOpened) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    plugIn_.value = 7;
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    plugIn_.value = 99;  // the page changed the plug-in
    g_pageLog.clear();
    CWnd* cancel = CWnd::FromHandle(::GetDlgItem(view->m_hWnd, CEffectPropsView::kCancel));
    RECT r{};
    ::GetClientRect(cancel->m_hWnd, &r);
    Click(cancel, Centre(r));
    Pump();
    EXPECT_EQ(FindEffectPropsView(Object()), nullptr);
    EXPECT_EQ(plugIn_.value, 7u);
    EXPECT_EQ(std::count(g_pageLog.begin(), g_pageLog.end(), "a.apply"), 0) << "a cancelled page is not applied";

    // Closed any other way the changes stay.
    view = Show();
    ASSERT_NE(view, nullptr);
    plugIn_.value = 42;
    ::PostMessageW(view->GetParentFrame()->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(plugIn_.value, 42u);
}

TEST_F(EffectPropsTest, TheSpaceBarOnAPageButtonFollowsTheSetting) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    if (quorvane_->GetIniPath().IsEmpty()) quorvane_->SetIniFile(u"fxprops-test.ini", u"Options");
    for (const bool wants : {false, true}) {
        SCOPED_TRACE(wants);
        ASSERT_TRUE(quorvane_->WriteIniString(u"FXWantSpacebar", wants ? u"1" : u"0"));
        CEffectPropsView* view = Show();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->WantsSpacebar() != FALSE, wants);
        vexil_test::typeKey(FocusedPageButton(view), Qt::Key_Space);
        Pump();
        EXPECT_EQ(panel_->clicks, wants ? 1 : 0);
        view->GetParentFrame()->DestroyWindow();
        Pump();
    }
}

TEST_F(EffectPropsTest, ASecondShowBringsTheWindowBackInsteadOfOpeningAnother) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    CFrameWnd* frame = view->GetParentFrame();
    EXPECT_NE(dynamic_cast<CEffectPropsViewFloatingFrame*>(frame), nullptr) << "a new view floats";
    EXPECT_EQ(GetEffectPropsViewFactory()->GetDefaultHost(), kFloatingHostGuid);
    const int refs = plugIn_.refs;
    ::ShowWindow(frame->m_hWnd, SW_MINIMIZE);
    EXPECT_TRUE(::IsIconic(frame->m_hWnd));
    EXPECT_EQ(Show(), view);
    EXPECT_EQ(view->GetParentFrame(), frame);
    EXPECT_FALSE(::IsIconic(frame->m_hWnd));
    EXPECT_EQ(plugIn_.refs, refs) << "the caller's reference was dropped";

    // The title names the plug-in and the project.
    const std::u16string title = platform::ui::windowText(frame->m_hWnd);
    EXPECT_EQ(title.rfind(u"Echo - ", 0), 0u) << std::string(title.begin(), title.end());

    // A window moved away from the next origin and closed minimised leaves the origin where it
    // was; closed as it is, it hands its own place on.
    const POINT before = CEffectPropsView::NextFrameOrigin();
    const POINT moved{before.x + 70, before.y + 50};
    auto moveFrame = [&moved](CFrameWnd* f) {
        ::SetWindowPos(f->m_hWnd, nullptr, moved.x, moved.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    moveFrame(frame);
    ::ShowWindow(frame->m_hWnd, SW_MINIMIZE);
    ASSERT_TRUE(CloseEffectPropsViewFor(Object()));
    EXPECT_NE(FindEffectPropsView(Object()), nullptr) << "the close is posted";
    Pump();
    EXPECT_EQ(FindEffectPropsView(Object()), nullptr);
    EXPECT_EQ(CEffectPropsView::NextFrameOrigin().x, before.x);
    EXPECT_EQ(CEffectPropsView::NextFrameOrigin().y, before.y);
    EXPECT_FALSE(CloseEffectPropsViewFor(Object()));

    view = Show();
    ASSERT_NE(view, nullptr);
    moveFrame(view->GetParentFrame());
    ASSERT_TRUE(CloseEffectPropsViewFor(Object()));
    Pump();
    EXPECT_EQ(CEffectPropsView::NextFrameOrigin().x, moved.x);
    EXPECT_EQ(CEffectPropsView::NextFrameOrigin().y, moved.y);
}

// Plug-ins in MIDI tracks' effects chains, as the track view's strips show them.
class EffectPropsBinTest : public EffectPropsTest {
protected:
    // Outlive the project, which gives its tracks' chains back when it closes.
    vexil_test::FakeFxInserts inserts_;
    bool plugInGone_ = false;
};

TEST_F(EffectPropsBinTest, DeletingAPlugInInATrackStripsBinClosesTheWindowADoubleClickOpened) {
    // A MIDI track whose chain holds the only reference to a plug-in made on the heap.
    const std::int32_t id = graph_->AddBus(ITopologyManager::kListTracks)->id;
    CTrack* track = CTrack::CreateTrack(doc_->GetSeq(), id, 0, 1);
    ASSERT_NE(track, nullptr);
    IMidiFxInsert* insert = nullptr;
    ASSERT_TRUE(doc_->GetSeq()->GetMidiFxInsert(track->GetIndex(), &insert, TRUE));
    auto* chain = static_cast<vexil_test::FakeFxChain*>(insert->GetFxChain());
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    auto* plugIn = new TestPlugIn;
    plugIn->pages = plugIn_.pages;
    plugIn->gone = &plugInGone_;
    IUnknown* const object = static_cast<ISpecifyPropertyPages*>(plugIn);
    chain->AddObject(Ref().clsid, object);
    object->Release();
    doc_->Notify(nullptr, 20, -1);
    Pump();

    // The track's strip in the project's track view, in a strip column widened and a row opened
    // up to show its effects.
    CTrackViewFrame* frame = nullptr;
    for (CView* v : doc_->GetViews())
        if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) frame = f;
    ASSERT_NE(frame, nullptr);
    int current = 0, minimum = 0;
    frame->GetInnerSplitter().GetColumnInfo(0, current, minimum);
    frame->GetInnerSplitter().SetColumnInfo(0, 400, minimum);
    frame->GetInnerSplitter().RecalcLayout();
    const int row = doc_->GetTrackIndex(id);
    ASSERT_EQ(frame->GetStateManager()->SetRowHeight(0, row, 160, kStripUserSized), S_OK);
    frame->GetTrackView()->LayoutStrips(TRUE, 0, FALSE, FALSE);
    Pump();
    CTVTrackStrip* strip = nullptr;
    for (CTVStripBase* s : frame->GetTrackView()->GetStrips())
        if (s && s->GetObjectId() == id) strip = dynamic_cast<CTVTrackStrip*>(s);
    ASSERT_NE(strip, nullptr) << "the track view shows the track";
    CTVFXChainControl* bin = strip->GetFxChain();
    ASSERT_EQ(bin->GetChain(), chain);
    const RECT item = bin->GetItemRect(0);
    ASSERT_FALSE(::IsRectEmpty(&item));
    // On the name, clear of the lamp and the scroll arrows.
    const QPoint at((item.left + item.right) / 2, (item.top + item.bottom) / 2);

    // A user's double-click: a click, then the second press and its release.
    QTest::mouseClick(WidgetOf(strip), Qt::LeftButton, {}, at);
    QTest::mouseDClick(WidgetOf(strip), Qt::LeftButton, {}, at);
    QTest::mouseRelease(WidgetOf(strip), Qt::LeftButton, {}, at);
    Pump();
    CEffectPropsView* view = FindEffectPropsView(object);
    ASSERT_NE(view, nullptr) << "the double-click opened the plug-in's pages";
    const HWND window = view->GetParentFrame()->m_hWnd;
    EXPECT_TRUE(::IsWindowVisible(window));

    // Back in the bin, the plug-in clicked, and the strip's Delete key. The key goes to the strip's
    // window itself: in the program the project's keys turn Delete into the Delete command first.
    QTest::mouseClick(WidgetOf(strip), Qt::LeftButton, {}, at);
    Pump();
    ASSERT_EQ(bin->GetCurrentIndex(), 0);
    ASSERT_EQ(strip->GetFocusControl(), bin);
    ASSERT_EQ(::GetFocus(), strip->m_hWnd);
    ::SendMessageW(strip->m_hWnd, WM_KEYDOWN, VK_DELETE, 1);
    Pump();
    EXPECT_EQ(chain->GetPlugInCount(), 0);
    EXPECT_TRUE(doc_->HasTrack(id)) << "the key took the plug-in, not its track";
    EXPECT_FALSE(::IsWindow(window)) << "no window is left over the removed plug-in";
    EXPECT_TRUE(plugInGone_) << "the window gave its reference back and the plug-in went";
    if (!plugInGone_)
        if (CEffectPropsView* left = FindEffectPropsView(object)) {
            left->GetParentFrame()->DestroyWindow();
            Pump();
        }
}

TEST_F(EffectPropsTest, APlugInWithoutPagesOpensNothingAndLeavesNoFrame) {
    const int frames = static_cast<int>(GetAppViewSet().GetCount());
    CEffectPropsView* view = Show();  // no pages
    EXPECT_EQ(view, nullptr);
    Pump();
    EXPECT_EQ(static_cast<int>(GetAppViewSet().GetCount()), frames) << "the hidden frame was closed too";
    EXPECT_EQ(plugIn_.refs, 1);
}

TEST_F(EffectPropsTest, TheWindowDocksIntoTheMdiAreaAndFloatsAgainWithTheSameView) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    ::SendMessageW(view->GetParentFrame()->m_hWnd, WM_SYSCOMMAND, ID_FRAME_DOCK, 0);
    Pump();
    EXPECT_EQ(FindEffectPropsView(Object()), view) << "the view moved";
    auto* docked = dynamic_cast<CEffectPropsViewDockedFrame*>(view->GetParentFrame());
    ASSERT_NE(docked, nullptr);
    EXPECT_EQ(GetEffectPropsViewFactory()->GetDefaultHost(), kMdiHostGuid);
    // A new view floats whatever host is remembered.
    ::SendMessageW(docked->m_hWnd, WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
    Pump();
    EXPECT_EQ(FindEffectPropsView(Object()), view);
    EXPECT_NE(dynamic_cast<CEffectPropsViewFloatingFrame*>(view->GetParentFrame()), nullptr);
    EXPECT_EQ(view->GetPageCount(), 1);
}

TEST_F(EffectPropsTest, AChosenPresetMarksTheProjectModifiedAndAPageChangeForgetsIt) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    plugIn_.value = 3;
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    CPresetMgr* presets = view->GetPresetMgr();
    ASSERT_NE(presets, nullptr);
    ASSERT_TRUE(presets->SavePreset(u"Warm", false));
    Pump();
    const HWND box = ::GetDlgItem(view->m_hWnd, CEffectPropsView::kPresets);
    ASSERT_GE(::SendMessageW(box, CB_GETCOUNT, 0, 0), 1) << "the box follows the manager's list";
    doc_->SetModifiedFlag(FALSE);
    plugIn_.value = 8;
    ::SetFocus(box);
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    vexil_test::typeKey(box, Qt::Key_Down);
    Pump();
    EXPECT_GE(presets->GetRememberedIndex(), 0);
    EXPECT_EQ(plugIn_.value, 3u) << "the preset's state was loaded";
    EXPECT_TRUE(doc_->IsModified());

    // A page reports a change: the project is modified and the preset no longer applies.
    doc_->SetModifiedFlag(FALSE);
    EXPECT_EQ(view->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
    EXPECT_FALSE(doc_->IsModified()) << "handled after the page's own work";
    Pump();
    EXPECT_TRUE(doc_->IsModified());
    EXPECT_EQ(presets->GetRememberedIndex(), -1);
    presets->DeletePreset(u"Warm");
}

TEST_F(EffectPropsTest, ALayoutRecordIsTakenOnlyWithItsTagAndSizeAndAGonePlugInClosesTheFrame) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CEffectPropsFrame*>(view->GetParentFrame());
    ASSERT_NE(frame, nullptr);
    EffectPropsInstanceRecord record;
    record.kind = kFxOwnerStandalone;  // stand-alone effects are not restored
    const auto bytes = record.ToBytes();
    auto read = [&](const GUID& tag, std::uint32_t length) {
        IStream* stream = nullptr;
        EXPECT_EQ(platform::com::CreateMemoryStream(std::span<const std::uint8_t>(bytes.data(), bytes.size()), &stream),
                  S_OK);
        BOOL taken = FALSE;
        {
            CFile file(stream);
            taken = frame->LoadState(&file, &tag, length, kStateLayoutFile);
        }
        stream->Release();
        return taken;
    };
    EXPECT_FALSE(read(kEffectPropsViewTypeGuid, 71));
    EXPECT_FALSE(read(kEffectPropsViewTypeGuid, 76));
    EXPECT_FALSE(read(kMixerViewTypeGuid, 72));
    Pump();
    EXPECT_EQ(FindEffectPropsView(Object()), view) << "a record not taken leaves the window alone";

    // Read, but of a kind that is not restored: the frame closes.
    EXPECT_TRUE(read(kEffectPropsViewTypeGuid, 72));
    Pump();
    EXPECT_EQ(FindEffectPropsView(Object()), nullptr);

    // Nothing is written for a stand-alone effect.
    view = Show(kFxOwnerStandalone);
    ASSERT_NE(view, nullptr);
    frame = dynamic_cast<CEffectPropsFrame*>(view->GetParentFrame());
    EffectPropsInstanceRecord made;
    EXPECT_FALSE(frame->MakeInstanceRecord(&made));
}

TEST_F(EffectPropsTest, ALinkedPlugInGainsAndLosesInstanceTabsBeforeTheLinkerPage) {
    vexil_test::FakePluginLinker linker(Object());
    linker.instances = 1;
    plugIn_.linker = &linker;
    Pages({{u"Delay", {120, 90}, false, false, "i0"},
           {u"Delay", {120, 90}, false, false, "i1"},
           {u"Delay", {120, 90}, false, false, "i2"},
           {u"Linker", {150, 90}, false, false, "link"}});
    const std::vector<CLSID> all = plugIn_.pages;
    plugIn_.pages = {all[0], all[3]};
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(TabCount(view), 2);
    EXPECT_EQ(view->OnInstancesChanged(), S_FALSE) << "the tabs already match";

    // The linker's page is shown while an instance is added: it stays shown.
    ::SendDlgItemMessageW(view->m_hWnd, CEffectPropsView::kTabs, TCM_SETCURSEL, 1, 0);
    ASSERT_TRUE(view->SelectPage(1));
    linker.instances = 3;
    plugIn_.pages = {all[0], all[1], all[2], all[3]};
    EXPECT_EQ(view->OnInstancesChanged(), S_OK);
    EXPECT_EQ(TabCount(view), 4);
    EXPECT_EQ(view->GetCurrentPage(), 3);
    EXPECT_EQ(std::u16string(view->GetTabText(3).GetString()), u"Linker");
    EXPECT_EQ(std::count(g_pageLog.begin(), g_pageLog.end(), "i1.objects 1"), 1);

    const std::vector<CString> captions = {CString(u"L"), CString(u"R"), CString(u"C")};
    EXPECT_EQ(view->SetTabCaptions(&captions), S_OK);
    EXPECT_EQ(std::u16string(view->GetTabText(1).GetString()), u"R");
    EXPECT_EQ(std::u16string(view->GetTabText(3).GetString()), u"Linker");
    const std::vector<std::uint32_t> states = {0, 1, 0};
    EXPECT_EQ(view->SetInstanceStates(&states), S_OK);
    EXPECT_EQ(view->GetTabState(1), 1u);
    EXPECT_EQ(view->GetTabState(3), 0u) << "the linker's page has no instance state";

    // Fewer instances: their tabs go, the first page is shown.
    linker.instances = 1;
    plugIn_.pages = {all[0], all[3]};
    EXPECT_EQ(view->OnInstancesChanged(), S_OK);
    EXPECT_EQ(TabCount(view), 2);
    EXPECT_EQ(view->GetCurrentPage(), 0);
    EXPECT_EQ(std::u16string(view->GetTabText(1).GetString()), u"Linker");
    view->GetParentFrame()->DestroyWindow();
    Pump();
    plugIn_.linker = nullptr;
}

TEST_F(EffectPropsTest, TheShownPageFollowsTheWindow) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    vexil_test::FakePage* page = PageObject(view, 0);
    ASSERT_TRUE(::IsWindowVisible(page->window_.m_hWnd));
    // The page's own visibility, not only its parent's.
    view->ShowWindow(SW_HIDE);
    EXPECT_EQ(::GetWindowLongW(page->window_.m_hWnd, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
    view->ShowWindow(SW_SHOW);
    EXPECT_NE(::GetWindowLongW(page->window_.m_hWnd, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
}

TEST_F(EffectPropsTest, ThePlainPlugInRefusesTheLinkerCalls) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    const std::vector<CString> captions = {CString(u"L")};
    const std::vector<std::uint32_t> states = {1};
    EXPECT_EQ(view->OnInstancesChanged(), E_FAIL);
    EXPECT_EQ(view->SetTabCaptions(&captions), E_FAIL);
    EXPECT_EQ(view->SetInstanceStates(&states), E_FAIL);
}

TEST_F(EffectPropsTest, TheInstanceRecordHasItsFixedBytesAndOnlyTheRightSizeIsRead) {
    EffectPropsInstanceRecord record;
    record.placement.length = 44;
    record.placement.showCmd = SW_SHOWNORMAL;
    record.placement.rcNormalPosition = RECT{10, 20, 310, -1};
    record.clsid = platform::com::guidOf("01020304-0506-0708-090A-0B0C0D0E0F10");
    record.kind = 6;
    record.ownerId = -1;
    record.position = 3;
    const auto bytes = record.ToBytes();
    const std::uint8_t golden[72] = {
        44, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        10, 0, 0, 0, 20, 0, 0, 0, 0x36, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
        4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16,
        6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), golden, sizeof golden), 0);
    EffectPropsInstanceRecord back;
    ASSERT_TRUE(back.FromBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(back.clsid, record.clsid);
    EXPECT_EQ(back.position, 3);
    EXPECT_EQ(back.ownerId, -1);
    EXPECT_EQ(back.placement.rcNormalPosition.bottom, -1);
    EXPECT_FALSE(back.FromBytes(bytes.data(), 71));
    EXPECT_FALSE(back.FromBytes(bytes.data(), 76));
}

}  // namespace
}  // namespace console_window_test
