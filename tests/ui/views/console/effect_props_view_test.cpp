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
#include "tests/support/fake_eq_proxy.h"
#include "tests/support/fake_fx_chain.h"
#pragma pop_macro("slots")
#include "interfaces/media_params.h"
#include "interfaces/aud_effects_bin.h"
#include "interfaces/plugin_adapter.h"
#include "midi/host/synth_rack.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq_services.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_plugin_linker.h"
#include "tests/support/fake_property_pages.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/track_commands.h"
#include "ui/framework/views/window_instances.h"
#include "ui/views/console/effect_props_frames.h"
#include "ui/views/console/effect_props_view.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_strip.h"
#include "ui/views/track/tv_track_view.h"
#include "foundation/ui/drawing.h"

// The fake chain's slot list is named like Qt's keyword macro, which no code here uses.
#undef slots

namespace console_window_test {
namespace {

using vexil_test::FakePageClasses;
using vexil_test::g_pageLog;
using vexil_test::PageSetup;

// A plug-in that names the fake pages, counts its references and saves one 32-bit value; it may
// report parameters and may say it came through the plug-in adapter.
struct TestPlugIn final : ISpecifyPropertyPages, IPersistStream {
    // Shares its owner's identity: the three IUnknown calls go to the owner, so a reference taken
    // through this face is counted in the plug-in's own refs. A test that compares refs before and
    // after a window therefore sees a reference left behind here too.
    struct Params final : IMediaParamInfo {
        TestPlugIn* owner = nullptr;
        HRESULT QueryInterface(REFIID riid, void** out) override { return owner->QueryInterface(riid, out); }
        ULONG AddRef() override { return owner->AddRef(); }
        ULONG Release() override { return owner->Release(); }
        // The one question about parameters that gets a real answer. A caller can learn how many
        // there are, but asking for a name, a range or a time format gets E_NOTIMPL.
        HRESULT GetParamCount(std::uint32_t* count) override {
            *count = owner->paramCount;
            return S_OK;
        }
        HRESULT GetParamInfo(std::uint32_t, _MP_PARAMINFO*) override { return E_NOTIMPL; }
        HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
        HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
        HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
        HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }
    };
    // Also counts on its owner. Since each of its own methods returns E_NOTIMPL, all it can tell a
    // caller is that QueryInterface found it, which marks the plug-in as one that came through the
    // adapter.
    struct Adapter final : IPlugInAdapter {
        TestPlugIn* owner = nullptr;
        HRESULT QueryInterface(REFIID riid, void** out) override { return owner->QueryInterface(riid, out); }
        ULONG AddRef() override { return owner->AddRef(); }
        ULONG Release() override { return owner->Release(); }
        HRESULT SetMode(std::int32_t) override { return E_NOTIMPL; }
        HRESULT GetWrapperKind(std::int32_t*) override { return E_NOTIMPL; }
        HRESULT SetPlugInName(const char*) override { return E_NOTIMPL; }
        HRESULT GetPlugInName(char*, std::uint32_t) override { return E_NOTIMPL; }
        HRESULT SetPlugInClass(const CLSID*) override { return E_NOTIMPL; }
        HRESULT SetStateSize(std::uint32_t) override { return E_NOTIMPL; }
    };
    // Both faces need the way back before the first QueryInterface, because their AddRef and
    // Release use owner without a check.
    TestPlugIn() {
        params.owner = this;
        adapterFace.owner = this;
    }
    // A copied plug-in would carry faces whose owner still points at the object it was copied
    // from, and references would be counted on the wrong one.
    TestPlugIn(const TestPlugIn&) = delete;
    // Class ids in tab order. GetPages reads them afresh at each call, so a test can change the
    // list between two windows, or while one is open before it calls OnInstancesChanged.
    std::vector<CLSID> pages;
    std::uint32_t paramCount = 0;  // IMediaParamInfo is answered when above 0
    // Read at each QueryInterface, so it can be switched on after a window has opened and still
    // count for the next one.
    bool adapter = false;
    Params params;
    Adapter adapterFace;
    // A surround-linked plug-in answers for its linker.
    vexil_test::FakePluginLinker* linker = nullptr;
    // When false, IPersistStream is refused, and the window comes up without a preset manager and
    // without the preset box.
    bool persists = true;
    // The whole saved state: Save writes these four bytes and Load reads them back, so presets and
    // Cancel can be checked by comparing one number.
    std::uint32_t value = 7;
    // Starts at 1 for the test's own hold on the object. With all windows and chains done with it,
    // the count must be back at 1.
    int refs = 1;
    // What is answered depends on the flags at the time of the call. For the linker, the count
    // goes up on this object although the pointer handed out belongs to another, so the two stay
    // in step only if the linker passes its Release on to the plug-in it was made with.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        // IUnknown is a base twice over, through both inherited interfaces, so a plain cast would
        // be ambiguous. Both ids lead to the ISpecifyPropertyPages side, the same pointer the
        // tests use as the plug-in's identity when they look up its window.
        if (riid == IID_IUnknown || riid == ISpecifyPropertyPages::iid) *out = static_cast<ISpecifyPropertyPages*>(this);
        else if (persists && riid == IPersistStream::iid) *out = static_cast<IPersistStream*>(this);
        else if (linker && riid == IPluginLinker::iid) *out = static_cast<IPluginLinker*>(linker);
        else if (paramCount > 0 && riid == IMediaParamInfo::iid) *out = static_cast<IMediaParamInfo*>(&params);
        else if (adapter && riid == IPlugInAdapter::iid) *out = static_cast<IPlugInAdapter*>(&adapterFace);
        // A refused interface leaves *out null and the count unchanged, as COM asks.
        if (!*out) return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    // Set on one made with new: it goes with its last reference and notes that it went.
    bool* gone = nullptr;
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    // Deletes the object only when gone is set. The plug-ins that are fixture members leave gone
    // null, so for them reaching zero is merely a number and the fixture still owns the memory.
    ULONG Release() override {
        // Held in a local because the return below still needs the number after the object may
        // have deleted itself.
        const int left = --refs;
        // The flag is written before the delete, since the pointer to it is itself a member of the
        // object that goes.
        if (left == 0 && gone) {
            *gone = true;
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    // The array is allocated with CoTaskMemAlloc because the caller of GetPages frees it with
    // CoTaskMemFree.
    HRESULT GetPages(CAUUID* out) override {
        out->cElems = static_cast<std::uint32_t>(pages.size());
        // Room for at least one GUID, so a plug-in without pages hands back a real block together
        // with a count of 0 instead of depending on what an allocation of zero bytes returns.
        out->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * std::max<std::size_t>(1, pages.size())));
        std::copy(pages.begin(), pages.end(), out->pElems);
        return S_OK;
    }
    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID{};
        return S_OK;
    }
    // In IPersistStream, S_OK means changed and S_FALSE means unchanged, so this plug-in says at
    // each call that it has something to save.
    HRESULT IsDirty() override { return S_OK; }
    // Succeeds only when all four bytes arrive. Read may report success with fewer, so the number
    // read is checked as well as the result.
    HRESULT Load(IStream* stream) override {
        ULONG read = 0;
        return stream->Read(&value, sizeof value, &read) == S_OK && read == sizeof value ? S_OK : E_FAIL;
    }
    // The flag that asks to clear the dirty mark has no effect, because IsDirty keeps no state.
    // The stream's own result is passed on.
    HRESULT Save(IStream* stream, BOOL) override {
        ULONG written = 0;
        return stream->Write(&value, sizeof value, &written);
    }
    // Must stay equal to what Save writes, four bytes, for callers that size a buffer from it.
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = sizeof value;
        return S_OK;
    }
};

// Opens a project with one test plug-in ready to show. Tests call Pages to choose its pages, Show
// to open the window, and then drive the window through real messages. Whatever they change on the
// plug-in directly stands for work done by a page.
class EffectPropsTest : public ConsoleWindowTest {
protected:
    // The order matters: the view type must be registered before its factory is used, and
    // BeforeProject must run before NewProject so that derived fixtures can put in place what the
    // project picks up while it is made.
    void SetUp() override {
        ConsoleWindowTest::SetUp();
        ASSERT_TRUE(RegisterEffectPropsViewType());
        // The remembered host and the next window's origin live outside the window, and tests
        // change both by docking or by closing a moved window. Setting them here keeps the result
        // of a test free of what ran before it.
        GetEffectPropsViewFactory()->SetDefaultHost(GUID_NULL);
        CEffectPropsView::NextFrameOrigin() = POINT{-1, -1};
        BeforeProject();
        NewProject(1, 0);
    }
    // Hook for services that must exist when the project is created: EffectPropsOwnerTest sets its
    // automation document here, and EffectPropsRackTest adds the synth rack factory.
    virtual void BeforeProject() {}
    // Closes a window the test left open, for instance after a failed ASSERT. The window holds a
    // reference to plugIn_, a member of this fixture, so it has to go while that member and the
    // project still exist.
    void TearDown() override {
        for (IUnknown* object : {static_cast<IUnknown*>(static_cast<ISpecifyPropertyPages*>(&plugIn_))}) {
            if (CEffectPropsView* view = FindEffectPropsView(object)) view->GetParentFrame()->DestroyWindow();
        }
        // Lets messages posted by the closing window run before the view list and then the project
        // are taken away beneath them.
        Pump();
        SetEffectPropsViews(nullptr);
        GetEffectPropsViewFactory()->SetDefaultHost(GUID_NULL);
        ConsoleWindowTest::TearDown();
    }

    // Uses the same cast as QueryInterface does for IUnknown, so the pointer given to Show and the
    // one given to FindEffectPropsView are the same.
    IUnknown* Object() { return static_cast<ISpecifyPropertyPages*>(&plugIn_); }
    // Turns the setups into fake page classes and gives the plug-in their class ids. The last
    // string of a setup is the prefix of that page's lines in g_pageLog: a page set up with "a"
    // logs a.apply, a.deactivate and so on. Tests may then reorder, repeat or drop ids in
    // plugIn_.pages.
    void Pages(std::vector<PageSetup> setups) {
        classes_.pages(std::move(setups));
        plugIn_.pages = classes_.plugIn.pages;
    }
    // Gives the same class id at each call, whatever the name. Records and chain slots can
    // therefore be compared with Ref().clsid, even where several plug-in objects share it.
    PlugInRef Ref(const char* name = "Echo") {
        PlugInRef ref{};
        InitPlugInRefEx(&ref);
        ref.clsid = platform::com::guidOf("5D0B7C11-0000-4000-8000-000000000001");
        // One byte less than the array, because strncpy writes no terminator when the text fills
        // the space it is given.
        std::strncpy(ref.name, name, sizeof ref.name - 1);
        return ref;
    }
    // Shows the plug-in's pages as a strip does: the call takes over one reference.
    CEffectPropsView* Show(std::uint32_t kind = kFxOwnerStandalone, IUnknown* object = nullptr) {
        if (!object) object = Object();
        // The reference for the call to take over. It is used up even when no window opens or an
        // open one is only brought forward; the tests check both cases through refs.
        object->AddRef();
        const PlugInRef ref = Ref();
        CBaseAppView* shown = ShowEffectPropsView(GetEffectPropsViewFactory(), doc_, object, &ref, kind);
        Pump();
        // The returned base view tells only whether something was shown. The window itself is
        // looked up by its plug-in, the way the program finds it.
        return shown ? FindEffectPropsView(object) : nullptr;
    }
    // The text is that of the frame around the view, so it still works after the view has moved to
    // another frame by docking or floating.
    std::u16string Title(CEffectPropsView* view) { return platform::ui::windowText(view->GetParentFrame()->m_hWnd); }
    std::u16string DocTitle() { return std::u16string(doc_->GetTitle().GetString()); }
    // A bus of the project's graph with its own effects chain.
    vexil_test::FakeGraphNode* AddBusWithChain(std::int32_t kind, const char16_t* name, vexil_test::FakeFxChain* chain) {
        vexil_test::FakeGraphNode* bus = graph_->AddBus(kind, 0, name);
        bus->fxChain = chain;
        return bus;
    }
    // Asks the tab control and not the view, because the two can differ: a window with one page
    // has a page count of 1 and a tab count of 0.
    static int TabCount(CEffectPropsView* view) {
        return static_cast<int>(::SendDlgItemMessageW(view->m_hWnd, CEffectPropsView::kTabs, TCM_GETITEMCOUNT, 0, 0));
    }
    // The cast is unchecked and holds because the pages in these windows are made by classes_. The
    // index must be that of a loaded page.
    static vexil_test::FakePage* PageObject(CEffectPropsView* view, int index) {
        return static_cast<vexil_test::FakePage*>(view->GetPage(index));
    }
    // A push button on a panel of the page's own window, with the focus; the panel counts its
    // clicks.
    struct ClickPanel : CWnd {
        int clicks = 0;
        ClickPanel() {
            // A push button reports its click to its parent as WM_COMMAND, with the control id in
            // the low word and the notification code in the high word. The id 77 must match the
            // one given to the button in FocusedPageButton.
            onMessage(WM_COMMAND, [this](WPARAM wParam, LPARAM) -> LRESULT {
                if (LOWORD(wParam) == 77 && HIWORD(wParam) == BN_CLICKED) ++clicks;
                return 0;
            });
        }
    };
    // Puts a control two windows deep inside the shown page and gives it the focus, so that typed
    // keys start where a user's would and must pass the page and the view on their way. The class
    // can be changed, for instance to an edit field.
    HWND FocusedPageButton(CEffectPropsView* view, LPCWSTR cls = u"BUTTON") {
        vexil_test::FakePage* page = PageObject(view, view->GetCurrentPage());
        page->window_.ShowWindow(SW_SHOW);
        // A new panel at each call, so clicks starts from 0 again; the panel of the call before is
        // destroyed by the assignment.
        panel_ = std::make_unique<ClickPanel>();
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(panel_->CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 40}, &page->window_, 0));
        // For a child window the menu argument carries the control id. WS_TABSTOP lets the Tab key
        // treat this control as a stop.
        const HWND button = ::CreateWindowExW(0, cls, u"Go", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 4, 4, 60, 20,
                                              panel_->m_hWnd, reinterpret_cast<HMENU>(77), nullptr, nullptr);
        ::SetFocus(button);
        Pump();
        return button;
    }

    // Kept in the fixture because the button goes on sending its clicks to the panel after
    // FocusedPageButton has returned, and tests read the count later.
    std::unique_ptr<ClickPanel> panel_;
    FakePageClasses classes_;
    TestPlugIn plugIn_;
};

TEST_F(EffectPropsTest, OnePageHasNoTabTwoPagesHaveTitledTabsAndThePageAreaHasItsMinimumWidth) {
    const DisplayFonts& fonts = GetDisplayFonts();
    const int aw = fonts.avgCharWidth;
    // The width depends on the length of the loaded text, in characters, so the expected numbers
    // hold for a translated label too.
    const int label = CString(LoadResString(CEffectPropsView::kPresetLabelText)).GetLength();
    struct Case {
        const char* name;
        int pages;
        bool persists;
        int tabs;
        LONG minimum;
    };
    // The expected widths grow with the font. With a label of 7 characters and an average width of
    // 6, a window with presets needs (7 + 31) * 6 + 106 = 334, and one without needs 32 * 6 + 100
    // = 292. The pages here are 120 and 140 wide, below either, so the minimum decides.
    const Case cases[] = {
        {"one page with presets", 1, true, 0, (label + 31) * aw + 106},
        {"two pages with presets", 2, true, 2, (label + 31) * aw + 106},
        {"one page without presets", 1, false, 0, 32 * aw + 100},
    };
    Pages({{u"Main", {120, 90}, false, false, "a"}, {u"More", {140, 160}, false, false, "b"}});
    const std::vector<CLSID> all = plugIn_.pages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first one or two ids, so the same two page classes serve all cases.
        plugIn_.pages.assign(all.begin(), all.begin() + c.pages);
        plugIn_.persists = c.persists;
        CEffectPropsView* view = Show();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(TabCount(view), c.tabs);
        const RECT page = view->GetPageRect();
        EXPECT_EQ(page.right - page.left, c.minimum) << "smaller pages take the minimum width";
        // The height has no such minimum in these cases; it is that of the tallest page: 160 out
        // of 90 and 160, or 90 when the first page is alone.
        EXPECT_EQ(page.bottom - page.top, c.pages == 2 ? 160 : 90);
        // Presets need a state to save, so both the manager and its box depend on the plug-in
        // answering IPersistStream.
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
    // Opening the window has already logged calls on the first page; clearing leaves only what the
    // key causes.
    g_pageLog.clear();
    vexil_test::typeKey(tabs, Qt::Key_Right);
    Pump();
    EXPECT_EQ(view->GetCurrentPage(), 1);
    // The order is part of the check: the page being left is applied while it is still active,
    // then deactivated, and only then is the new one activated.
    EXPECT_EQ(g_pageLog, (std::vector<std::string>{"a.apply", "a.deactivate", "b.activate"}));

    // Ctrl+F4 in the page reaches the frame, which closes; the shown page is applied first.
    g_pageLog.clear();
    // Taken before the key is sent, because the frame and the view are gone afterwards and must
    // not be asked.
    const HWND frame = view->GetParentFrame()->m_hWnd;
    vexil_test::typeKey(FocusedPageButton(view), Qt::Key_F4, Qt::ControlModifier);
    Pump();
    EXPECT_FALSE(::IsWindow(frame));
    EXPECT_EQ(FindEffectPropsView(Object()), nullptr);
    // ASSERT guards the two indexed reads below. More entries may follow them as the pages are
    // released, so the size is only a lower bound.
    ASSERT_GE(g_pageLog.size(), 2u);
    EXPECT_EQ(g_pageLog[0], "b.apply");
    EXPECT_EQ(g_pageLog[1], "b.deactivate");
}

TEST_F(EffectPropsTest, CancelPutsBackTheStateThePlugInHadWhenTheWindowOpened) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    // The window keeps the state found when it opens, so this must be set before Show. Cancel
    // loads that state back: 7 at opening, 99 from the page, 7 again at the end.
    plugIn_.value = 7;
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    plugIn_.value = 99;  // the page changed the plug-in
    // From here the log holds only what closing does, so the count of a.apply below cannot pick up
    // an earlier one.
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
    // The second window opened with 7 saved, so finding 42 after the close shows that the saved
    // state was not loaded.
    plugIn_.value = 42;
    ::PostMessageW(view->GetParentFrame()->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    EXPECT_EQ(plugIn_.value, 42u);
}

TEST_F(EffectPropsTest, TheSpaceBarOnAPageButtonFollowsTheSetting) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    // Writing a setting needs a file to write to. A path that is already set is left as it is.
    if (quorvane_->GetIniPath().IsEmpty()) quorvane_->SetIniFile(u"fxprops-test.ini", u"Options");
    // Both values run in one test so that the second round also shows that the first one's setting
    // does not stick.
    for (const bool wants : {false, true}) {
        SCOPED_TRACE(wants);
        // Written before the round opens its own window, so the new value is in place whenever the
        // view comes to read it.
        ASSERT_TRUE(quorvane_->WriteIniString(u"FXWantSpacebar", wants ? u"1" : u"0"));
        CEffectPropsView* view = Show();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->WantsSpacebar() != FALSE, wants);
        vexil_test::typeKey(FocusedPageButton(view), Qt::Key_Space);
        Pump();
        // Without the setting the button must not see the key, and no click is counted. With it
        // the space bar presses the focused button once, as in any dialog.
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
    // The count with one window open, whatever number of references that window and its pages
    // take. The second Show must leave it unchanged.
    const int refs = plugIn_.refs;
    ::ShowWindow(frame->m_hWnd, SW_MINIMIZE);
    EXPECT_TRUE(::IsIconic(frame->m_hWnd));
    // Show adds a reference for the call even though no new window needs one, so an unchanged
    // count below proves that it was released.
    EXPECT_EQ(Show(), view);
    EXPECT_EQ(view->GetParentFrame(), frame);
    EXPECT_FALSE(::IsIconic(frame->m_hWnd));
    EXPECT_EQ(plugIn_.refs, refs) << "the caller's reference was dropped";

    // The title names the plug-in and the project.
    const std::u16string title = platform::ui::windowText(frame->m_hWnd);
    // A search from the end limited to position 0 finds the text only at the very start, so this
    // reads as "begins with".
    EXPECT_EQ(title.rfind(u"Echo - ", 0), 0u) << std::string(title.begin(), title.end());

    // A window moved away from the next origin and closed minimised leaves the origin where it
    // was; closed as it is, it hands its own place on.
    const POINT before = CEffectPropsView::NextFrameOrigin();
    // Any offset would do, as long as both coordinates differ, so that keeping the old origin and
    // taking the new one cannot look the same.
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
    // With no window left over the plug-in there is nothing to close, and the call says so.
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
    // A fixture member and not a local, because a plug-in that is still alive when the test body
    // ends may write it as late as TearDown.
    bool plugInGone_ = false;
};

TEST_F(EffectPropsBinTest, DeletingAPlugInInATrackStripsBinClosesTheWindowADoubleClickOpened) {
    // A MIDI track whose chain holds the only reference to a plug-in made on the heap.
    const std::int32_t id = graph_->AddBus(ITopologyManager::kListTracks)->id;
    CTrack* track = CTrack::CreateTrack(doc_->GetSeq(), id, 0, 1);
    ASSERT_NE(track, nullptr);
    IMidiFxInsert* insert = nullptr;
    ASSERT_TRUE(doc_->GetSeq()->GetMidiFxInsert(track->GetIndex(), &insert, TRUE));
    // The cast relies on inserts_ being the source of the project's MIDI chains. The later
    // comparison with the bin's chain checks that the track view shows this one.
    auto* chain = static_cast<vexil_test::FakeFxChain*>(insert->GetFxChain());
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    auto* plugIn = new TestPlugIn;
    plugIn->pages = plugIn_.pages;
    plugIn->gone = &plugInGone_;
    IUnknown* const object = static_cast<ISpecifyPropertyPages*>(plugIn);
    chain->AddObject(Ref().clsid, object);
    // The order matters. A new plug-in starts at 1, the chain makes it 2, and this brings it back
    // to 1. Released before AddObject it would fall to 0 and delete itself, because gone is set.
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
    // Read only for the minimum: SetColumnInfo sets the wanted width and the minimum together, so
    // the minimum is passed back unchanged.
    frame->GetInnerSplitter().GetColumnInfo(0, current, minimum);
    frame->GetInnerSplitter().SetColumnInfo(0, 400, minimum);
    frame->GetInnerSplitter().RecalcLayout();
    // The row is looked up by id and not assumed. It counts from 0, while the title checked below
    // shows row + 1.
    const int row = doc_->GetTrackIndex(id);
    ASSERT_EQ(frame->GetStateManager()->SetRowHeight(0, row, 160, kStripUserSized), S_OK);
    frame->GetTrackView()->LayoutStrips(TRUE, 0, FALSE, FALSE);
    Pump();
    CTVTrackStrip* strip = nullptr;
    // The list can hold empty places, hence the null test before the id is compared.
    for (CTVStripBase* s : frame->GetTrackView()->GetStrips())
        if (s && s->GetObjectId() == id) strip = dynamic_cast<CTVTrackStrip*>(s);
    ASSERT_NE(strip, nullptr) << "the track view shows the track";
    CTVFXChainControl* bin = strip->GetFxChain();
    ASSERT_EQ(bin->GetChain(), chain);
    // An empty rectangle would mean that the item was not laid out, for instance in a row too low
    // to show effects, and the clicks below would land on nothing.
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
    // Kept as a plain handle, since the view and its frame are expected to be gone when it is
    // tested again.
    const HWND window = view->GetParentFrame()->m_hWnd;
    EXPECT_TRUE(::IsWindowVisible(window));
    // Titled with the MIDI track that holds it, found through the track's strip.
    track->SetName(CString(u"Keys"));
    doc_->Notify(nullptr, 6, -1);
    EXPECT_TRUE(view->IsMidiTrackChain());
    CString owner;
    // A plug-in's owner stands in brackets as number and name: for row 1 the text searched for is
    // "[2: Keys] - " followed by the project's title.
    owner.Format(u"[%d: Keys] - ", row + 1);
    EXPECT_NE(Title(view).find(std::u16string(owner.GetString()) + DocTitle()), std::u16string::npos);

    // Back in the bin, the plug-in clicked, and the strip's Delete key. The key goes to the strip's
    // window itself: in the program the project's keys turn Delete into the Delete command first.
    QTest::mouseClick(WidgetOf(strip), Qt::LeftButton, {}, at);
    Pump();
    // These three are conditions for the key below: the strip has the window focus, the bin has
    // the focus within the strip, and the plug-in is its current item. If one failed, Delete would
    // act on something else or on nothing.
    ASSERT_EQ(bin->GetCurrentIndex(), 0);
    ASSERT_EQ(strip->GetFocusControl(), bin);
    ASSERT_EQ(::GetFocus(), strip->m_hWnd);
    ::SendMessageW(strip->m_hWnd, WM_KEYDOWN, VK_DELETE, 1);
    Pump();
    EXPECT_EQ(chain->GetPlugInCount(), 0);
    EXPECT_TRUE(doc_->HasTrack(id)) << "the key took the plug-in, not its track";
    EXPECT_FALSE(::IsWindow(window)) << "no window is left over the removed plug-in";
    // Two references had to go for this, the chain's and the window's. The flag is set only by the
    // Release that brings the count to zero.
    EXPECT_TRUE(plugInGone_) << "the window gave its reference back and the plug-in went";
    // Runs only when the checks above have failed. The object still exists then, and the fixture's
    // TearDown looks only for a window over plugIn_, so this one is closed here.
    if (!plugInGone_)
        if (CEffectPropsView* left = FindEffectPropsView(object)) {
            left->GetParentFrame()->DestroyWindow();
            Pump();
        }
}

TEST_F(EffectPropsTest, APlugInWithoutPagesOpensNothingAndLeavesNoFrame) {
    // Counted before the attempt and compared, not tested for zero, because the project has views
    // of its own.
    const int frames = static_cast<int>(GetAppViewSet().GetCount());
    CEffectPropsView* view = Show();  // no pages
    EXPECT_EQ(view, nullptr);
    Pump();
    EXPECT_EQ(static_cast<int>(GetAppViewSet().GetCount()), frames) << "the hidden frame was closed too";
    // The reference handed to the call must be released even though no view was made to hold it.
    EXPECT_EQ(plugIn_.refs, 1);
}

TEST_F(EffectPropsTest, TheWindowDocksIntoTheMdiAreaAndFloatsAgainWithTheSameView) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    ::SendMessageW(view->GetParentFrame()->m_hWnd, WM_SYSCOMMAND, ID_FRAME_DOCK, 0);
    Pump();
    // Docking changes the frame but keeps the view object, so the pages and what the user did in
    // them survive the move. The pointer comparison is what proves it.
    EXPECT_EQ(FindEffectPropsView(Object()), view) << "the view moved";
    auto* docked = dynamic_cast<CEffectPropsViewDockedFrame*>(view->GetParentFrame());
    ASSERT_NE(docked, nullptr);
    // Docking is also remembered by the factory as the last host chosen.
    EXPECT_EQ(GetEffectPropsViewFactory()->GetDefaultHost(), kMdiHostGuid);
    // A new view floats whatever host is remembered.
    ::SendMessageW(docked->m_hWnd, WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
    Pump();
    EXPECT_EQ(FindEffectPropsView(Object()), view);
    EXPECT_NE(dynamic_cast<CEffectPropsViewFloatingFrame*>(view->GetParentFrame()), nullptr);
    // The page list came through both moves as it was: the one page was neither lost nor added
    // again.
    EXPECT_EQ(view->GetPageCount(), 1);
}

TEST_F(EffectPropsTest, AChosenPresetMarksTheProjectModifiedAndAPageChangeForgetsIt) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    plugIn_.value = 3;
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    CPresetMgr* presets = view->GetPresetMgr();
    ASSERT_NE(presets, nullptr);
    // Stores the state of this moment, a value of 3, under the name. The value is changed to 8
    // below so that loading the preset shows.
    ASSERT_TRUE(presets->SavePreset(u"Warm", false));
    Pump();
    const HWND box = ::GetDlgItem(view->m_hWnd, CEffectPropsView::kPresets);
    ASSERT_GE(::SendMessageW(box, CB_GETCOUNT, 0, 0), 1) << "the box follows the manager's list";
    doc_->SetModifiedFlag(FALSE);
    plugIn_.value = 8;
    ::SetFocus(box);
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // With the selection cleared to -1, the Down key moves to the first entry and the box reports
    // a choice as it would for a user. Setting the selection by message alone sends no such
    // notice.
    vexil_test::typeKey(box, Qt::Key_Down);
    Pump();
    EXPECT_GE(presets->GetRememberedIndex(), 0);
    EXPECT_EQ(plugIn_.value, 3u) << "the preset's state was loaded";
    EXPECT_TRUE(doc_->IsModified());

    // A page reports a change: the project is modified and the preset no longer applies.
    doc_->SetModifiedFlag(FALSE);
    // Called on the view directly, as a page calls its site. The view only notes the change and
    // finishes it in a later message, so the project must still be unmodified right after the
    // call.
    EXPECT_EQ(view->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
    EXPECT_FALSE(doc_->IsModified()) << "handled after the page's own work";
    Pump();
    EXPECT_TRUE(doc_->IsModified());
    // A remembered index of -1 means that no preset is current, because the plug-in no longer has
    // exactly the preset's state.
    EXPECT_EQ(presets->GetRememberedIndex(), -1);
    // Taken out again so that nothing saved here can turn up in the list of another test.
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
    // Each call gets a new stream, so reading starts at the first byte. The length is given apart
    // from the data, which stays the same 72 bytes, so a refusal is due to the length or the tag
    // and not to the content.
    auto read = [&](const GUID& tag, std::uint32_t length) {
        IStream* stream = nullptr;
        EXPECT_EQ(platform::com::CreateMemoryStream(std::span<const std::uint8_t>(bytes.data(), bytes.size()), &stream),
                  S_OK);
        BOOL taken = FALSE;
        {
            // The inner block ends the file object's use of the stream before the stream is
            // released.
            CFile file(stream);
            taken = frame->LoadState(&file, &tag, length, kStateLayoutFile);
        }
        stream->Release();
        return taken;
    };
    // One byte short, four bytes too many, and the right length under another view type's tag: the
    // record is taken only when both tag and length match.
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
    // The linker stands for the plug-in it is given. It has to outlive every window that asked the
    // plug-in for it, so the test closes its window before the linker goes out of scope.
    vexil_test::FakePluginLinker linker(Object());
    linker.instances = 1;
    plugIn_.linker = &linker;
    Pages({{u"Delay", {120, 90}, false, false, "i0"},
           {u"Delay", {120, 90}, false, false, "i1"},
           {u"Delay", {120, 90}, false, false, "i2"},
           {u"Linker", {150, 90}, false, false, "link"}});
    const std::vector<CLSID> all = plugIn_.pages;
    // Only the first instance and the linker's page to begin with; the other two classes wait
    // until the instances are added.
    plugIn_.pages = {all[0], all[3]};
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(TabCount(view), 2);
    EXPECT_EQ(view->OnInstancesChanged(), S_FALSE) << "the tabs already match";

    // The linker's page is shown while an instance is added: it stays shown.
    ::SendDlgItemMessageW(view->m_hWnd, CEffectPropsView::kTabs, TCM_SETCURSEL, 1, 0);
    // TCM_SETCURSEL moves the tab without a notification, so the page has to be changed by a call
    // of its own, as the tab control's notice would do.
    ASSERT_TRUE(view->SelectPage(1));
    linker.instances = 3;
    // The instance count and the page list must agree before the view is told: three instances
    // with a page each, and the linker's page last.
    plugIn_.pages = {all[0], all[1], all[2], all[3]};
    EXPECT_EQ(view->OnInstancesChanged(), S_OK);
    EXPECT_EQ(TabCount(view), 4);
    // The linker's page was number 1. Two tabs went in before it, so the same page is now number
    // 3.
    EXPECT_EQ(view->GetCurrentPage(), 3);
    EXPECT_EQ(std::u16string(view->GetTabText(3).GetString()), u"Linker");
    // The new page was given its object, one of them, and exactly once. A second such line would
    // mean that it had been set up again.
    EXPECT_EQ(std::count(g_pageLog.begin(), g_pageLog.end(), "i1.objects 1"), 1);

    // One caption for each of the three instance tabs. The linker's tab at index 3 gets none and
    // keeps its title.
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
    // The count falls from 3 to 1, so tabs 1 and 2 go and the linker's page moves back to index 1.
    plugIn_.pages = {all[0], all[3]};
    EXPECT_EQ(view->OnInstancesChanged(), S_OK);
    EXPECT_EQ(TabCount(view), 2);
    // Unlike on adding, the shown page is not kept: although the linker's page was in front and
    // still exists, the view returns to the first page.
    EXPECT_EQ(view->GetCurrentPage(), 0);
    EXPECT_EQ(std::u16string(view->GetTabText(1).GetString()), u"Linker");
    view->GetParentFrame()->DestroyWindow();
    Pump();
    // The linker is a local and ends with this test, before TearDown. The window has been closed
    // above, and now the plug-in forgets it, so no later question can reach it.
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
    // IsWindowVisible is also false for a child of a hidden parent, so it could not tell the cases
    // apart. The style bit belongs to the page's window alone.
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
    // The plug-in answers no linker interface, so all three calls fail with E_FAIL. That differs
    // from the S_FALSE that a linked plug-in gets when its tabs already match.
    EXPECT_EQ(view->OnInstancesChanged(), E_FAIL);
    EXPECT_EQ(view->SetTabCaptions(&captions), E_FAIL);
    EXPECT_EQ(view->SetInstanceStates(&states), E_FAIL);
}

TEST_F(EffectPropsTest, TheInstanceRecordHasItsFixedBytesAndOnlyTheRightSizeIsRead) {
    EffectPropsInstanceRecord record;
    record.placement.length = 44;
    record.placement.showCmd = SW_SHOWNORMAL;
    // A negative bottom makes sure that signed coordinates are written and read back as such.
    record.placement.rcNormalPosition = RECT{10, 20, 310, -1};
    record.clsid = platform::com::guidOf("01020304-0506-0708-090A-0B0C0D0E0F10");
    record.kind = 6;
    record.ownerId = -1;
    record.position = 3;
    const auto bytes = record.ToBytes();
    // The layout files depend on these exact bytes: 44 for the placement, 16 for the class id and
    // three times 4 for kind, owner and position, 72 in all. Numbers are stored low byte first:
    // 310 is 0x136 and gives 0x36, 1. A changed field order or added padding would shift what
    // follows.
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
    // The size has to be judged before anything is read, since the buffer holds just 72 bytes and
    // 76 would run past its end.
    EXPECT_FALSE(back.FromBytes(bytes.data(), 71));
    EXPECT_FALSE(back.FromBytes(bytes.data(), 76));
}

// Pixels of a window as last painted.
COLORREF PixelOf(HWND hwnd, int x, int y) {
    HDC dc = ::GetDC(hwnd);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(hwnd, dc);
    return c;
}
int CountPixels(HWND hwnd, const RECT& area, COLORREF colour) {
    int n = 0;
    // Right and bottom are outside the area, as in any RECT, so an empty or reversed rectangle
    // counts 0.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            n += PixelOf(hwnd, x, y) == colour ? 1 : 0;
    return n;
}
// The pixels of a bitmap resource, in the button colours a bitmap button draws it with.
std::vector<std::vector<COLORREF>> ButtonBitmap(std::uint32_t id) {
    // One inner vector for each row, top first. It stays empty when the bitmap cannot be loaded,
    // and a comparison with it then matches 0 of 0 pixels. A caller that checks only that both
    // numbers are equal must therefore also check that the second is above 0.
    std::vector<std::vector<COLORREF>> rows;
    // Loaded with the system's button colours in place of the stored ones, so it can be compared
    // pixel by pixel with what the button draws.
    HBITMAP bmp = LoadSysColorBitmap(nullptr, MAKEINTRESOURCEW(id), FALSE, COLOR_BTNTEXT, COLOR_BTNSHADOW,
                                     COLOR_BTNFACE, COLOR_BTNHIGHLIGHT);
    if (!bmp) return rows;
    BITMAP bm{};
    ::GetObjectW(bmp, sizeof bm, &bm);
    HDC mem = ::CreateCompatibleDC(nullptr);
    // The old object goes back into the context before both are deleted, because a bitmap still
    // selected into a context cannot be deleted.
    HGDIOBJ old = ::SelectObject(mem, bmp);
    for (int y = 0; y < bm.bmHeight; ++y) {
        rows.emplace_back();
        for (int x = 0; x < bm.bmWidth; ++x) rows.back().push_back(::GetPixel(mem, x, y));
    }
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::DeleteObject(bmp);
    return rows;
}
// How many of the bitmap's pixels (its first `columns` columns) the button shows centred in it, and
// how many it has there.
std::pair<int, int> BitmapMatch(HWND button, std::uint32_t id, int columns = 1 << 16) {
    // Pairs each bitmap pixel with the place where centring puts it in the button. The default of
    // 65536 columns means no limit.
    const auto bitmap = ButtonBitmap(id);
    RECT r{};
    ::GetClientRect(button, &r);
    ::UpdateWindow(button);
    int same = 0, all = 0;
    for (std::size_t y = 0; y < bitmap.size(); ++y) {
        const int w = static_cast<int>(std::min<std::size_t>(bitmap[y].size(), static_cast<std::size_t>(r.right)));
        // A bitmap 16 wide in a button 100 wide starts at (100 - 16) / 2 = 42. One wider than the
        // button is cut to the button's width and starts at 0, so the position never turns
        // negative.
        const int left = (r.right - w) / 2;
        const int top = (r.bottom - static_cast<int>(std::min<std::size_t>(bitmap.size(), r.bottom))) / 2;
        for (int x = 0; x < w && x < columns; ++x) {
            // The button's edge is drawn over the bitmap.
            const int bx = left + x, by = top + static_cast<int>(y);
            // Two pixels on each side are left out of both counts, so the frame can neither add
            // nor hide a mismatch.
            if (bx < 2 || by < 2 || bx >= r.right - 2 || by >= r.bottom - 2) continue;
            ++all;
            same += PixelOf(button, bx, by) == bitmap[y][static_cast<std::size_t>(x)];
        }
    }
    return {same, all};
}

// Plug-ins in the chains of the project's track and bus nodes, with an automation document that
// answers the question whether a parameter records.
class EffectPropsOwnerTest : public EffectPropsTest {
protected:
    // Set ahead of NewProject, so the project finds this automation document when it is made.
    void BeforeProject() override { audioDocs_.defaultAutomationDoc = &automation_; }
    // The windows over second_ and third_ are closed first, because the base fixture looks only
    // for plugIn_. The base then closes the project, and the chains are emptied only when no graph
    // uses them.
    void TearDown() override {
        for (TestPlugIn* p : {&second_, &third_})
            if (CEffectPropsView* view = FindEffectPropsView(static_cast<ISpecifyPropertyPages*>(p)))
                view->GetParentFrame()->DestroyWindow();
        EffectPropsTest::TearDown();
        // The slots hold references to plug-ins, and members are destroyed in reverse order,
        // second_ and third_ before the chains. A slot left filled would outlive the object it
        // points to.
        trackChain_.slots.clear();
        busChain_.slots.clear();
    }
    // The project's first track node and an aux bus, each with a chain.
    void Chains() {
        // Called by the tests that need owners and not by SetUp, because the track's id is known
        // only once the project exists.
        trackId_ = doc_->GetTrackIdAt(0, FALSE);
        graph_->At(trackId_)->fxChain = &trackChain_;
        bus_ = AddBusWithChain(IAudioBus::kAuxBus, u"Reverb Return", &busChain_);
    }
    static IUnknown* ObjectOf(TestPlugIn& p) { return static_cast<ISpecifyPropertyPages*>(&p); }

    // Outlive the project, whose graph points at them.
    vexil_test::FakeAutomationDocument automation_;
    vexil_test::FakeFxChain trackChain_, busChain_;
    // Declared after the chains that may hold them, which is why TearDown has to empty the chains.
    TestPlugIn second_, third_;
    std::int32_t trackId_ = -1;
    vexil_test::FakeGraphNode* bus_ = nullptr;
};

TEST_F(EffectPropsOwnerTest, TheTitleNamesTheOwningTrackOrBusAndAnEffectFoundInTheOtherKindTakesIt) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    Chains();
    struct Case {
        const char* name;
        vexil_test::FakeFxChain* chain;
        const char16_t* trackName;
        std::uint32_t opened, kind;
        std::u16string owner;
    };
    // The third and fourth members are the kind passed to Show and the kind expected afterwards.
    // Where they differ, the plug-in sits in a chain of the other kind, and the view must go by
    // where it finds the object, not by what it was told.
    const Case cases[] = {
        {"a named track's effect", &trackChain_, u"Vox", kFxOwnerTrackChain, kFxOwnerTrackChain, u" [1: Vox]"},
        {"an unnamed track's effect", &trackChain_, u"", kFxOwnerTrackChain, kFxOwnerTrackChain, u" [Track 1]"},
        {"a bus effect", &busChain_, u"", kFxOwnerBusChain, kFxOwnerBusChain, u" [Reverb Return]"},
        {"a bus effect opened as a track's", &busChain_, u"", kFxOwnerTrackChain, kFxOwnerBusChain,
         u" [Reverb Return]"},
        {"a track effect opened as a bus's", &trackChain_, u"Vox", kFxOwnerBusChain, kFxOwnerTrackChain, u" [1: Vox]"},
        {"a stand-alone effect", nullptr, u"Vox", kFxOwnerStandalone, kFxOwnerStandalone, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc_->GetTrack(0)->SetName(CString(c.trackName));
        // Emptied each round so that the object is in one chain at most; left in both, it could be
        // found under the wrong owner.
        trackChain_.slots.clear();
        busChain_.slots.clear();
        if (c.chain) c.chain->AddObject(Ref().clsid, Object());
        CEffectPropsView* view = Show(c.opened);
        ASSERT_NE(view, nullptr);
        // For the first case this gives "Echo [1: Vox] - " and the project's title. A track
        // without a name shows its number, counted from 1, as "Track 1".
        EXPECT_EQ(Title(view), u"Echo" + c.owner + u" - " + DocTitle());
        EXPECT_EQ(view->GetOwnerKind(), c.kind);
        // A renamed track shows in the title with the document's name hint.
        if (c.chain == &trackChain_ && c.trackName[0]) {
            doc_->GetTrack(0)->SetName(CString(u"Lead"));
            // Renaming alone does not touch the open window; the title is made again when this
            // notice goes out to the views.
            doc_->Notify(nullptr, 6, -1);
            EXPECT_EQ(Title(view), u"Echo [1: Lead] - " + DocTitle());
        }
        view->GetParentFrame()->DestroyWindow();
        Pump();
    }
}

TEST_F(EffectPropsOwnerTest, AParameterArmedForRecordingMarksTheTitleUntilItIsDisarmed) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    Chains();
    // Above 0, so the plug-in now answers IMediaParamInfo, and its parameters are 0, 1 and 2.
    plugIn_.paramCount = 3;
    const GUID instance = platform::com::guidOf("7A000000-0000-4000-8000-0000000000AB");
    const std::u16string armed(LoadResString(CEffectPropsView::kArmedText));
    // An empty text would let the comparison pass for a title without any mark.
    ASSERT_FALSE(armed.empty());
    vexil_test::FakeParamGroup group(platform::com::guidOf("7A000000-0000-4000-8000-000000000001"));
    group.recordEnabled = true;
    // The armed group sits on the last of the three parameters, so the search has to get past 0
    // and 1, which have none.
    automation_.groupsByParameter[2] = &group;
    struct Case {
        const char* name;
        vexil_test::FakeFxChain* chain;
        std::uint32_t kind;
        std::u16string owner;
        GUID container;
    };
    const Case cases[] = {
        {"a bus effect", &busChain_, kFxOwnerBusChain, u" [Reverb Return]", CONTAINER_BUS},
        {"a track effect", &trackChain_, kFxOwnerTrackChain, u" [1: Vox]", CONTAINER_TRACK},
    };
    doc_->GetTrack(0)->SetName(CString(u"Vox"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trackChain_.slots.clear();
        busChain_.slots.clear();
        c.chain->AddObject(Ref().clsid, Object());
        // The slot just added gets its own identity, which is the one the automation document
        // should be asked about.
        c.chain->slots.back().instanceId = instance;
        // The round before ended with the group disarmed.
        group.recordEnabled = true;
        CEffectPropsView* view = Show(c.kind);
        ASSERT_NE(view, nullptr);
        // The mark takes the place of the " - " between owner and project, so no separator is
        // added around it.
        EXPECT_EQ(Title(view), u"Echo" + c.owner + armed + DocTitle());
        // The group of the armed parameter is asked for under the owner and the plug-in's identity.
        const auto& asked = automation_.groupSearch;
        EXPECT_EQ(asked.container, c.container);
        // For a bus this is the bus's node id, for a track the id of the track's node, not its
        // position in the project.
        EXPECT_EQ(asked.number, c.kind == kFxOwnerBusChain ? bus_->id : trackId_);
        EXPECT_EQ(asked.containerGuid, instance);
        EXPECT_EQ(asked.categoryClsid, Ref().clsid);
        EXPECT_EQ(asked.parameter, 2u) << "the search stops at the first armed parameter";

        group.recordEnabled = false;
        doc_->Notify(nullptr, 6, -1);
        EXPECT_EQ(Title(view), u"Echo" + c.owner + u" - " + DocTitle());
        // Again 2, but for another reason: while armed the search stopped there, and now it ran to
        // the last parameter without finding one.
        EXPECT_EQ(asked.parameter, 2u) << "every parameter was asked about";
        view->GetParentFrame()->DestroyWindow();
        Pump();
    }
}

TEST_F(EffectPropsTest, TheTabsOfIdleInstancesAreDrawnGreyed) {
    vexil_test::FakePluginLinker linker(Object());
    linker.instances = 2;
    plugIn_.linker = &linker;
    Pages({{u"Delay", {160, 90}, false, false, "i0"},
           {u"Delay", {160, 90}, false, false, "i1"},
           {u"Linker", {160, 90}, false, false, "link"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    const HWND tabs = ::GetDlgItem(view->m_hWnd, CEffectPropsView::kTabs);
    ASSERT_EQ(TabCount(view), 3);
    // The text area of a tab, clear of its frame.
    auto ink = [&](int tab, int colour) {
        RECT r{};
        EXPECT_TRUE(::SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&r)));
        const RECT inside{r.left + 4, r.top + 3, r.right - 4, r.bottom - 1};
        return CountPixels(tabs, inside, ::GetSysColor(colour));
    };
    struct Case {
        std::vector<std::uint32_t> states;
        bool grey[3];
    };
    // The last case sets both states back to 0 and so checks that a greyed tab returns to normal.
    // The third tab is the linker's and is never greyed.
    const Case cases[] = {{{0, 1}, {false, true, false}}, {{1, 0}, {true, false, false}}, {{0, 0}, {false, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.states));
        ASSERT_EQ(view->SetInstanceStates(&c.states), S_OK);
        ::UpdateWindow(tabs);
        for (int tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(tab);
            EXPECT_EQ(view->GetTabState(tab) != 0, c.grey[tab]);
            // Checked from both sides: an idle tab has grey text and no text in the normal colour,
            // and a busy one the reverse. One check alone would miss text drawn twice.
            EXPECT_EQ(ink(tab, COLOR_GRAYTEXT) > 0, c.grey[tab]);
            EXPECT_EQ(ink(tab, COLOR_BTNTEXT) > 0, !c.grey[tab]);
        }
    }
    // A list with no room left for the linker's own tab is refused.
    const std::vector<std::uint32_t> tooMany = {0, 0, 0};
    EXPECT_EQ(view->SetInstanceStates(&tooMany), E_FAIL);
    view->GetParentFrame()->DestroyWindow();
    Pump();
    plugIn_.linker = nullptr;
}

TEST_F(EffectPropsTest, WithSeveralPagesPerInstanceEveryTabOfAnInstanceTakesItsLabelAndState) {
    vexil_test::FakePluginLinker linker(Object());
    linker.instances = 2;
    // The number of tabs that belong to one instance; the view divides a tab's index by it to find
    // the instance.
    linker.pagesPerInstance = 2;
    plugIn_.linker = &linker;
    // Each instance shows a page of the first and of the second class.
    Pages({{u"Delay", {160, 90}, false, false, "delay"},
           {u"Tone", {160, 90}, false, false, "tone"},
           {u"Linker", {160, 90}, false, false, "link"}});
    const std::vector<CLSID> classes = plugIn_.pages;
    // Tabs 0 and 1 belong to the first instance, 2 and 3 to the second, and 4 to the linker. The
    // same class stands in the list twice, once for each instance.
    plugIn_.pages = {classes[0], classes[1], classes[0], classes[1], classes[2]};
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(TabCount(view), 5);
    // Labels go by tab, while the states below go by instance. With several pages for an instance
    // a label is put before the page's title, giving "L: Delay"; it does not replace the title.
    const std::vector<CString> labels = {CString(u"L"), CString(u"L"), CString(u"R"), CString(u"")};
    ASSERT_EQ(view->SetTabCaptions(&labels), S_OK);
    const std::u16string expected[] = {u"L: Delay", u"L: Tone", u"R: Delay", u"Tone", u"Linker"};
    // Two states cover four tabs: tab 3 belongs to instance 3 / 2 = 1 and so gets the second
    // state.
    const std::vector<std::uint32_t> states = {0, 1};
    ASSERT_EQ(view->SetInstanceStates(&states), S_OK);
    for (int tab = 0; tab < 5; ++tab) {
        SCOPED_TRACE(tab);
        EXPECT_EQ(std::u16string(view->GetTabText(tab).GetString()), expected[tab]) << "an empty label leaves the tab";
        EXPECT_EQ(view->GetTabState(tab), tab == 2 || tab == 3 ? 1u : 0u) << "both tabs of the second instance";
    }
    // One label too many for the tabs before the linker's own.
    const std::vector<CString> tooMany(5, CString(u"X"));
    EXPECT_EQ(view->SetTabCaptions(&tooMany), E_FAIL);
    view->GetParentFrame()->DestroyWindow();
    Pump();
    plugIn_.linker = nullptr;
}

TEST_F(EffectPropsTest, TheLinkButtonTogglesTheLinkAndShowsWhetherItIsOn) {
    vexil_test::FakePluginLinker linker(Object());
    linker.instances = 1;
    plugIn_.linker = &linker;
    Pages({{u"Delay", {160, 90}, false, false, "i0"}, {u"Linker", {160, 90}, false, false, "link"}});
    // Without linkable parameters there is no button.
    linker.unlinkPossible = 0;
    // The button is decided when the window is built, so the two settings need a window each.
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(::GetDlgItem(view->m_hWnd, CEffectPropsView::kLink), nullptr);
    view->GetParentFrame()->DestroyWindow();
    Pump();

    linker.unlinkPossible = 1;
    view = Show();
    ASSERT_NE(view, nullptr);
    const HWND link = ::GetDlgItem(view->m_hWnd, CEffectPropsView::kLink);
    ASSERT_NE(link, nullptr);
    RECT button{}, cancel{};
    ::GetWindowRect(link, &button);
    ::GetWindowRect(::GetDlgItem(view->m_hWnd, CEffectPropsView::kCancel), &cancel);
    EXPECT_EQ(button.right, cancel.left) << "the button sits right before Cancel";
    EXPECT_EQ(button.right - button.left, 100);
    RECT client{};
    ::GetClientRect(link, &client);
    // The label, right of the chain and clear of the edge.
    const RECT label{20, 3, client.right - 3, client.bottom - 3};
    const COLORREF white = RGB(255, 255, 255);
    // The first click must turn the link on. Three clicks cover on, off and on again, so a button
    // that only ever switched one way would fail.
    for (const std::int32_t expected : {1, 0, 1}) {
        SCOPED_TRACE(expected);
        Click(CWnd::FromHandle(link), Centre(client));
        EXPECT_EQ(linker.unlinkOnTouch, expected);
        // Compares only the first 20 columns, the chain, because the label is drawn over the rest
        // of the bitmap.
        const auto [same, all] = BitmapMatch(link, expected ? CEffectPropsView::kLinkedBitmap
                                                            : CEffectPropsView::kUnlinkedBitmap, 20);
        EXPECT_EQ(same, all) << "the chain shows the state";
        // Without this, a bitmap that failed to load would pass the check above with 0 equal to 0.
        EXPECT_GT(all, 0);
        EXPECT_EQ(CountPixels(link, label, white) > 0, expected == 1) << "the label is white while linked";
        EXPECT_EQ(CountPixels(link, label, ::GetSysColor(COLOR_BTNTEXT)) > 0, expected == 0);
    }
    view->GetParentFrame()->DestroyWindow();
    Pump();
    plugIn_.linker = nullptr;
}

TEST_F(EffectPropsOwnerTest, AWindowLayoutReopensTrackAndBusEffectsOnTheSamePlugIns) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    Chains();
    second_.pages = third_.pages = plugIn_.pages;
    trackChain_.AddObject(Ref().clsid, Object());
    busChain_.AddObject(Ref().clsid, ObjectOf(second_));
    CEffectPropsView* onTrack = Show(kFxOwnerTrackChain);
    CEffectPropsView* onBus = Show(kFxOwnerBusChain, ObjectOf(second_));
    CEffectPropsView* alone = Show(kFxOwnerStandalone, ObjectOf(third_));
    ASSERT_TRUE(onTrack && onBus && alone);
    // The track's window moved and widened; the bus's widened too, but its plug-in came through the
    // adapter and keeps the size its pages gave it.
    second_.adapter = true;
    // The size the pages gave the bus's window, taken before it is widened. The reopened window is
    // compared with this one.
    RECT computed{};
    ::GetWindowRect(onBus->GetParentFrame()->m_hWnd, &computed);
    const RECT moved{240, 180, 240 + 420, 180 + 260};
    ::MoveWindow(onTrack->GetParentFrame()->m_hWnd, moved.left, moved.top, moved.right - moved.left,
                 moved.bottom - moved.top, TRUE);
    ::MoveWindow(onBus->GetParentFrame()->m_hWnd, computed.left + 30, computed.top + 20,
                 computed.right - computed.left + 200, computed.bottom - computed.top + 100, TRUE);
    Pump();

    IStream* stream = nullptr;
    ASSERT_EQ(platform::com::CreateMemoryStream(&stream), S_OK);
    {
        // The block ends the file object before the stream is used again for reading.
        CFile file(stream);
        ASSERT_TRUE(WriteWindowInstances(doc_, &file, 1));
    }
    // All three go, so a window found later can only have come from the layout. The close is
    // posted, hence the Pump before the check.
    for (IUnknown* o : {Object(), ObjectOf(second_), ObjectOf(third_)}) ASSERT_TRUE(CloseEffectPropsViewFor(o));
    Pump();
    ASSERT_EQ(FindEffectPropsView(Object()), nullptr);
    // Each window hands its place on as it closes, so the origin is set back to where the bus's
    // window first opened.
    CEffectPropsView::NextFrameOrigin() = POINT{computed.left, computed.top};
    {
        LARGE_INTEGER zero{};
        // Writing left the position at the end of the stream, and reading has to start at the
        // beginning.
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        CFile file(stream);
        EXPECT_TRUE(LoadWindowInstances(doc_, &file, 1));
    }
    stream->Release();
    Pump();

    CEffectPropsView* track = FindEffectPropsView(Object());
    CEffectPropsView* bus = FindEffectPropsView(ObjectOf(second_));
    ASSERT_NE(track, nullptr);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(FindEffectPropsView(ObjectOf(third_)), nullptr) << "a stand-alone effect's window is not kept";
    EXPECT_EQ(track->GetOwnerKind(), kFxOwnerTrackChain);
    EXPECT_EQ(bus->GetOwnerKind(), kFxOwnerBusChain);
    RECT r{};
    ::GetWindowRect(track->GetParentFrame()->m_hWnd, &r);
    // The track's window returns to the exact rectangle it was moved to, from (240, 180) to (660,
    // 440).
    EXPECT_TRUE(::EqualRect(&r, &moved)) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    ::GetWindowRect(bus->GetParentFrame()->m_hWnd, &r);
    // Only the size is compared: the window had been made 200 wider and 100 higher, and reopened
    // it has neither.
    EXPECT_EQ(r.right - r.left, computed.right - computed.left);
    EXPECT_EQ(r.bottom - r.top, computed.bottom - computed.top);
    EXPECT_TRUE(::IsWindowVisible(track->GetParentFrame()->m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(bus->GetParentFrame()->m_hWnd));
}

TEST_F(EffectPropsOwnerTest, ALayoutRecordOpensItsPlugInOnlyWhereItStillIs) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    Chains();
    trackChain_.AddObject(Ref().clsid, Object());
    busChain_.AddObject(Ref().clsid, ObjectOf(second_));
    second_.pages = plugIn_.pages;
    const GUID other = platform::com::guidOf("5D0B7C11-0000-4000-8000-0000000000FF");
    struct Case {
        const char* name;
        std::uint32_t kind;
        std::int32_t owner;  // -2: the bus, -3: the track
        std::int32_t position;
        bool otherClass;
        const char* version;
        IUnknown* opens;
    };
    const Case cases[] = {
        {"the bus's effect", kFxOwnerBusChain, -2, 0, false, "12.0.0.0", ObjectOf(second_)},
        {"the track's effect", kFxOwnerTrackChain, -3, 0, false, "12.0.0.0", Object()},
        {"an older file's track position", kFxOwnerTrackChain, 0, 0, false, "9.0.0.1", Object()},
        {"a position past the chain", kFxOwnerBusChain, -2, 1, false, "12.0.0.0", nullptr},
        {"a negative position", kFxOwnerBusChain, -2, -1, false, "12.0.0.0", nullptr},
        {"another class", kFxOwnerBusChain, -2, 0, true, "12.0.0.0", nullptr},
        {"a gone track", kFxOwnerTrackChain, 9999, 0, false, "12.0.0.0", nullptr},
        {"a gone bus", kFxOwnerBusChain, 9999, 0, false, "12.0.0.0", nullptr},
        {"a track position past the tracks", kFxOwnerTrackChain, 5, 0, false, "9.0.0.1", nullptr},
        {"a synth", kFxOwnerSynthRack, -1, 0, false, "12.0.0.0", nullptr},
        {"a stand-alone effect", kFxOwnerStandalone, -1, 0, false, "12.0.0.0", nullptr},
        {"an unknown kind", 99, -2, 0, false, "12.0.0.0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be set before the record is loaded, since the owner number is read according to the
        // file's version.
        doc_->GetSeq()->SetFileVersion(CString(c.version));
        EffectPropsInstanceRecord record;
        record.placement.length = sizeof(WINDOWPLACEMENT);
        record.placement.showCmd = SW_SHOWNORMAL;
        record.placement.rcNormalPosition = RECT{100, 100, 400, 300};
        record.clsid = c.otherClass ? other : Ref().clsid;
        record.kind = c.kind;
        record.ownerId = c.owner == -2 ? bus_->id : c.owner == -3 ? trackId_ : c.owner;
        record.position = c.position;
        // Makes a bare floating frame, as loading a layout does; it has no plug-in until LoadState
        // finds one.
        CBaseAppView* made = GetEffectPropsViewFactory()->CreateView(doc_, &kFloatingHostGuid);
        auto* frame = dynamic_cast<CEffectPropsFrame*>(made);
        ASSERT_NE(frame, nullptr);
        // The frame object may be gone after the Pump, so only its window handle is kept for the
        // check.
        const HWND window = frame->GetViewWnd()->m_hWnd;
        const auto bytes = record.ToBytes();
        IStream* stream = nullptr;
        ASSERT_EQ(platform::com::CreateMemoryStream(std::span<const std::uint8_t>(bytes.data(), bytes.size()), &stream),
                  S_OK);
        {
            CFile file(stream);
            // True in each case, also where nothing opens: the record was valid and has been read,
            // and what it names is looked up afterwards.
            EXPECT_TRUE(frame->LoadState(&file, &kEffectPropsViewTypeGuid, 72, kStateLayoutFile));
        }
        stream->Release();
        Pump();
        EXPECT_EQ(::IsWindow(window) != FALSE, c.opens != nullptr) << "a record that finds nothing closes its frame";
        // Both plug-ins are looked at, so opening the wrong one fails as surely as opening none.
        for (IUnknown* o : {Object(), ObjectOf(second_)}) {
            CEffectPropsView* view = FindEffectPropsView(o);
            EXPECT_EQ(view != nullptr, o == c.opens);
            if (view) {
                EXPECT_EQ(view->GetOwnerKind(), c.kind);
                view->GetParentFrame()->DestroyWindow();
            }
        }
        Pump();
    }
    doc_->GetSeq()->SetFileVersion(CString(u"12.0.0.0"));
}

TEST_F(EffectPropsTest, CtrlTabIsLeftToTheFrameWhileTabMovesThroughTheControls) {
    Pages({{u"Main", {120, 90}, false, false, "a"}, {u"More", {140, 160}, false, false, "b"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    const HWND button = FocusedPageButton(view);
    ASSERT_EQ(::GetFocus(), button);
    // The frame's window-switching key is not taken for moving the focus, nor for a page change.
    vexil_test::typeKey(button, Qt::Key_Tab, Qt::ControlModifier);
    Pump();
    // Ctrl+Tab does nothing that shows here: the focus stays on the button and the page stays the
    // first, although a second one exists.
    EXPECT_EQ(::GetFocus(), button);
    EXPECT_EQ(view->GetCurrentPage(), 0);
    vexil_test::typeKey(button, Qt::Key_Tab);
    Pump();
    EXPECT_NE(::GetFocus(), button) << "Tab alone moves on";
    // The focus went to another control inside the same view and did not leave the window.
    EXPECT_TRUE(::IsChild(view->m_hWnd, ::GetFocus()));
}

TEST_F(EffectPropsTest, F1InAPageFieldOpensThePageHelpFromItsServerFolder) {
    Pages({{u"Main", {120, 90}, false, true, "a"}, {u"More", {140, 90}, false, false, "b"}});
    // A page's help folder is taken from the path of its registered server, so the test registers
    // one for each page under the class ids that Pages made.
    const std::u16string key0 = u"CLSID\\" + platform::com::formatGuidW(plugIn_.pages[0]) + u"\\InProcServer32";
    const std::u16string key1 = u"CLSID\\" + platform::com::formatGuidW(plugIn_.pages[1]) + u"\\InProcServer32";
    auto registerServer = [](const std::u16string& path, const std::u16string& module) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminator: a path of 20 characters takes (20 + 1)
        // * 2 = 42.
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                      static_cast<DWORD>((module.size() + 1) * 2));
        RegCloseKey(key);
    };
    // Registered before the window opens, so the path is there when the pages are loaded.
    registerServer(key0, u"/opt/echo/libecho.so");
    registerServer(key1, u"libbare.so");  // a file name without a folder
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    // The folder is the path without its file name and last slash. A bare file name has no folder,
    // and the result is empty.
    EXPECT_EQ(std::u16string(view->GetPageHelpDir(0).GetString()), u"/opt/echo");
    EXPECT_TRUE(view->GetPageHelpDir(1).IsEmpty());

    // F1 typed into a field of the page.
    const HWND field = FocusedPageButton(view, u"EDIT");
    g_pageLog.clear();
    vexil_test::typeKey(field, Qt::Key_F1);
    Pump();
    // Exactly one entry: the key led to a single request for help and caused no apply or page
    // change.
    EXPECT_EQ(g_pageLog, std::vector<std::string>{"a.help"});
    EXPECT_EQ(PageObject(view, 0)->helpFolder, u"/opt/echo");

    // A page without help of its own leaves the request to the program.
    HELPINFO info{};
    info.cbSize = sizeof info;
    // The first page is set up with help of its own, so the view reports the message as handled
    // and it goes no further.
    EXPECT_EQ(::SendMessageW(view->m_hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
    ASSERT_TRUE(view->SelectPage(1));
    g_pageLog.clear();
    // The page is still asked, as the log shows, but it declines. The 0 tells the sender that the
    // request is open for the program to answer.
    EXPECT_EQ(::SendMessageW(view->m_hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(g_pageLog, std::vector<std::string>{"b.help"});
    EXPECT_EQ(PageObject(view, 1)->helpFolder, u"") << "no folder is named";
    view->GetParentFrame()->DestroyWindow();
    Pump();
    // The window is closed first, then both keys go, so that the registry is left as it was found.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key0.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key1.c_str());
}

TEST_F(EffectPropsTest, ThePresetBarButtonsShowTheirBitmapsAndTheFocus) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    CEffectPropsView* view = Show();
    ASSERT_NE(view, nullptr);
    const std::pair<int, std::uint32_t> buttons[] = {{CEffectPropsView::kPresetA, CEffectPropsView::kPresetABitmap},
                                                     {CEffectPropsView::kPresetB, CEffectPropsView::kPresetBBitmap},
                                                     {CEffectPropsView::kCancel, CEffectPropsView::kCancelBitmap}};
    for (const auto& [id, bitmap] : buttons) {
        SCOPED_TRACE(id);
        const HWND button = ::GetDlgItem(view->m_hWnd, id);
        ASSERT_NE(button, nullptr);
        const auto [same, all] = BitmapMatch(button, bitmap);
        // Also rules out a bitmap that failed to load, for which both counts would be 0 and the
        // next check would pass.
        EXPECT_GT(all, 50) << "the bitmap is drawn inside the edge";
        EXPECT_EQ(same, all);
        // Each shows its own bitmap, not a neighbour's.
        for (const auto& [otherId, otherBitmap] : buttons)
            if (otherId != id) EXPECT_LT(BitmapMatch(button, otherBitmap).first, all);
    }
    // The focused button gets a dotted rectangle just inside its edge.
    const HWND save = ::GetDlgItem(view->m_hWnd, CEffectPropsView::kPresetA);
    RECT r{};
    ::GetClientRect(save, &r);
    // Reads one line of pixels, row 1, just inside the edge, without the corners. The button is
    // repainted first, so the pixels belong to the present state of the focus and not to an older
    // painting.
    auto ring = [&] {
        ::InvalidateRect(save, nullptr, TRUE);
        ::UpdateWindow(save);
        std::vector<COLORREF> line;
        for (int x = 2; x < r.right - 2; ++x) line.push_back(PixelOf(save, x, 1));
        return line;
    };
    ::SetFocus(view->m_hWnd);
    Pump();
    // Taken while the focus is on the view itself, so the line holds no dotted rectangle and
    // serves as the comparison.
    const auto plain = ring();
    ::SetFocus(save);
    Pump();
    EXPECT_NE(ring(), plain);
}

// The project's own soft-synth rack beside the track and bus chains.
class EffectPropsRackTest : public EffectPropsOwnerTest {
protected:
    void BeforeProject() override {
        EffectPropsOwnerTest::BeforeProject();
        // The factory must be known before the project is made, or the project's sequence would
        // come up without this rack.
        SetSynthRackFactory(&SynthRackFactory());
    }
    // The factory is withdrawn only after the project is closed, in the reverse order of setting
    // up.
    void TearDown() override {
        EffectPropsOwnerTest::TearDown();
        SetSynthRackFactory(nullptr);
    }
    // Null when the project has no rack or one of another type, so the tests check it before they
    // use it.
    CSynthRack* Rack() { return dynamic_cast<CSynthRack*>(doc_->GetSeq()->GetSynthRack()); }
    // Adds the plug-in to the rack as a synth of its own class.
    void AddSynth(TestPlugIn& p, const char16_t* name, int n) {
        GUID id = platform::com::guidOf("6B1D3C1E-0000-4000-8000-000000000000");
        // The number goes into the second group of the id: 1 gives
        // 6B1D3C1E-0001-4000-8000-000000000000. Synths with different numbers are thus of
        // different classes.
        id.Data2 = static_cast<std::uint16_t>(n);
        ASSERT_TRUE(SUCCEEDED(Rack()->InsertSynth(id, ObjectOf(p), name, id, GUID_NULL, 0, TRUE, 1)));
    }
};

TEST_F(EffectPropsRackTest, ASynthInATrackChainIsNamedWithItsPortNumber) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    Chains();
    ASSERT_NE(Rack(), nullptr);
    second_.pages = plugIn_.pages;
    AddSynth(second_, u"Organ", 1);
    // Added second, so it has rack index 1, and it is this synth that also sits in the track's
    // chain.
    AddSynth(plugIn_, u"Piano", 2);
    doc_->GetTrack(0)->SetName(CString(u"Vox"));
    trackChain_.AddObject(Ref().clsid, Object());
    CEffectPropsView* view = Show(kFxOwnerTrackChain);
    ASSERT_NE(view, nullptr);
    // The rack's second synth plays on the port after the first synth's, past the hardware ports.
    const std::u16string port = platform::text::fromUtf8(std::to_string(GetMidiOutPortCount() + 2));
    EXPECT_EQ(Title(view), port + u"-Echo [1: Vox] - " + DocTitle());
    view->GetParentFrame()->DestroyWindow();
    Pump();

    // An effect that is no synth of the rack keeps its plain name.
    busChain_.AddObject(Ref().clsid, ObjectOf(third_));
    third_.pages = plugIn_.pages;
    view = Show(kFxOwnerBusChain, ObjectOf(third_));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Title(view), u"Echo [Reverb Return] - " + DocTitle());
}

TEST_F(EffectPropsRackTest, AWindowLayoutReopensARackSynthAtItsRackIndex) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    ASSERT_NE(Rack(), nullptr);
    second_.pages = plugIn_.pages;
    AddSynth(plugIn_, u"Organ", 1);
    AddSynth(second_, u"Piano", 2);
    // The second synth is chosen so that its index, 1, differs from the 0 that a record would hold
    // by default.
    CEffectPropsView* opened = Show(kFxOwnerSynthRack, ObjectOf(second_));
    ASSERT_NE(opened, nullptr);
    const RECT moved{260, 170, 260 + 430, 170 + 250};
    ::MoveWindow(opened->GetParentFrame()->m_hWnd, moved.left, moved.top, moved.right - moved.left,
                 moved.bottom - moved.top, TRUE);
    Pump();
    EffectPropsInstanceRecord saved;
    ASSERT_TRUE(dynamic_cast<CEffectPropsFrame*>(opened->GetParentFrame())->MakeInstanceRecord(&saved));
    EXPECT_EQ(saved.kind, kFxOwnerSynthRack);
    // The rack belongs to the whole project, so there is no track or bus to name, and the position
    // alone identifies the synth.
    EXPECT_EQ(saved.ownerId, -1);
    EXPECT_EQ(saved.position, 1) << "the synth's rack index";

    IStream* stream = nullptr;
    ASSERT_EQ(platform::com::CreateMemoryStream(&stream), S_OK);
    {
        CFile file(stream);
        ASSERT_TRUE(WriteWindowInstances(doc_, &file, 1));
    }
    ASSERT_TRUE(CloseEffectPropsViewFor(ObjectOf(second_)));
    Pump();
    ASSERT_EQ(FindEffectPropsView(ObjectOf(second_)), nullptr);
    {
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        CFile file(stream);
        EXPECT_TRUE(LoadWindowInstances(doc_, &file, 1));
    }
    stream->Release();
    Pump();
    CEffectPropsView* view = FindEffectPropsView(ObjectOf(second_));
    ASSERT_NE(view, nullptr);
    // The first synth must stay closed, which shows that the index was followed and not just the
    // first entry taken.
    EXPECT_EQ(FindEffectPropsView(Object()), nullptr);
    EXPECT_EQ(view->GetOwnerKind(), kFxOwnerSynthRack);
    // Show was given the class from Ref(), but the reopened view carries the class under which the
    // rack lists the synth.
    EXPECT_EQ(view->GetPlugInRef().clsid, Rack()->GetClsid(1));
    // Named as the rack shows the synth.
    const std::u16string name = Rack()->GetDisplayName(1);
    ASSERT_FALSE(name.empty());
    // The title no longer begins with "Echo", the name that Show passed, but with the rack's own
    // name for the synth, and no owner is given in brackets.
    EXPECT_EQ(Title(view), name + u" - " + DocTitle());
    RECT r{};
    ::GetWindowRect(view->GetParentFrame()->m_hWnd, &r);
    EXPECT_TRUE(::EqualRect(&r, &moved)) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    view->GetParentFrame()->DestroyWindow();
    Pump();

    // An index past the rack finds nothing and closes its frame.
    for (const std::int32_t index : {2, -1}) {
        SCOPED_TRACE(index);
        // A copy of the record that worked above with only the index changed, so nothing else in
        // it can be the cause of the refusal.
        EffectPropsInstanceRecord record = saved;
        record.position = index;
        CBaseAppView* made = GetEffectPropsViewFactory()->CreateView(doc_, &kFloatingHostGuid);
        auto* frame = dynamic_cast<CEffectPropsFrame*>(made);
        ASSERT_NE(frame, nullptr);
        const HWND window = frame->GetViewWnd()->m_hWnd;
        const auto bytes = record.ToBytes();
        IStream* one = nullptr;
        ASSERT_EQ(platform::com::CreateMemoryStream(std::span<const std::uint8_t>(bytes.data(), bytes.size()), &one),
                  S_OK);
        {
            CFile file(one);
            EXPECT_TRUE(frame->LoadState(&file, &kEffectPropsViewTypeGuid, 72, kStateLayoutFile));
        }
        one->Release();
        Pump();
        EXPECT_FALSE(::IsWindow(window));
    }
}

// A node's chain with its built-in channel EQ, whose plug-in object is given.
struct EqFxChain final : vexil_test::FakeFxChain, IAudEffectsBin {
    // A plain pointer without a reference of its own. The plug-in must outlive the chain or be
    // taken out of it; null means that the node has no EQ object.
    IUnknown* eqFilter = nullptr;
    // Follows the COM rule for results: the caller gets a reference to release, and on failure
    // *out is null and nothing is counted.
    HRESULT GetEqFilter(IUnknown** out) override {
        *out = eqFilter;
        if (!eqFilter) return E_FAIL;
        eqFilter->AddRef();
        return S_OK;
    }
    HRESULT EnableBuiltInEq(BOOL) override { return E_NOTIMPL; }
    // The EQ counts as switched on, so its window is not turned away for that reason.
    BOOL IsBuiltInEqOff() override { return FALSE; }
    IEqProxy* eqParams = nullptr;
    // Lets a test watch the EQ's parameters through its own object; without one the call fails and
    // leaves *out null.
    HRESULT GetEqProxy(IEqProxy** out) override {
        *out = eqParams;
        return eqParams ? S_OK : E_NOTIMPL;
    }
    HRESULT GetEqPosition(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetEqPosition(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT SetParamsAdvised(BOOL) override { return E_NOTIMPL; }
    HRESULT GetParamName(std::int32_t, std::uint32_t, WCHAR*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetParamValue(std::int32_t, std::uint32_t, float*) override { return E_NOTIMPL; }
    HRESULT GetParamText(std::int32_t, std::uint32_t, float, WCHAR*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetParamValue(std::int32_t, std::uint32_t, float, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT BeginEndCapture(std::int32_t, std::uint32_t, BOOL) override { return E_NOTIMPL; }
    HRESULT GetParamGroup(std::int32_t, std::uint32_t, IParamConnectionGroup**) override { return E_NOTIMPL; }
    HRESULT GetParamCount(std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT IsSurround(BOOL*) override { return E_NOTIMPL; }
};

TEST_F(EffectPropsOwnerTest, APresetChosenForAChannelEqRefreshesTheEqsParameters) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    Chains();
    second_.pages = plugIn_.pages;
    EqFxChain trackEq;
    vexil_test::FakeEqProxy params;
    trackEq.eqFilter = ObjectOf(second_);
    trackEq.eqParams = &params;
    // Takes the place of the plain chain that Chains gave the track, so the track now has an EQ
    // whose plug-in is second_.
    graph_->At(trackId_)->fxChain = &trackEq;
    CEffectPropsView* view = Show(kFxOwnerChannelEq, ObjectOf(second_));
    ASSERT_NE(view, nullptr);
    CPresetMgr* presets = view->GetPresetMgr();
    ASSERT_NE(presets, nullptr);
    ASSERT_TRUE(presets->SavePreset(u"Bright", false));
    Pump();
    const HWND box = ::GetDlgItem(view->m_hWnd, CEffectPropsView::kPresets);
    ASSERT_GE(::SendMessageW(box, CB_GETCOUNT, 0, 0), 1);
    doc_->SetModifiedFlag(FALSE);
    ::SetFocus(box);
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    vexil_test::typeKey(box, Qt::Key_Down);
    Pump();
    // Loading a preset changes the filter behind the back of whatever shows its parameters, so
    // they must be read again. Exactly one refresh is expected for one choice.
    EXPECT_EQ(params.refreshes, 1) << "the EQ's view re-read its filter";
    EXPECT_TRUE(doc_->IsModified());
    presets->DeletePreset(u"Bright");
    view->GetParentFrame()->DestroyWindow();
    Pump();
}

TEST_F(EffectPropsOwnerTest, AWindowLayoutReopensAChannelEqOfItsNode) {
    Pages({{u"Main", {120, 90}, false, false, "a"}});
    Chains();
    second_.pages = plugIn_.pages;
    // The bus's chain has an EQ too, of another object: the window follows its own node.
    EqFxChain trackEq, busEq;
    // Two nodes with an EQ each, but with different objects behind them. If the owner were ignored
    // on reopening, the window could come up over third_, which is checked below.
    trackEq.eqFilter = ObjectOf(second_);
    busEq.eqFilter = ObjectOf(third_);
    graph_->At(trackId_)->fxChain = &trackEq;
    bus_->fxChain = &busEq;
    CEffectPropsView* opened = Show(kFxOwnerChannelEq, ObjectOf(second_));
    ASSERT_NE(opened, nullptr);
    const RECT moved{250, 160, 250 + 410, 160 + 240};
    ::MoveWindow(opened->GetParentFrame()->m_hWnd, moved.left, moved.top, moved.right - moved.left,
                 moved.bottom - moved.top, TRUE);
    Pump();
    EffectPropsInstanceRecord saved;
    ASSERT_TRUE(dynamic_cast<CEffectPropsFrame*>(opened->GetParentFrame())->MakeInstanceRecord(&saved));
    EXPECT_EQ(saved.kind, kFxOwnerChannelEq);
    // An EQ is found by its node alone, so the node's id is what the record has to keep.
    EXPECT_EQ(saved.ownerId, trackId_) << "the node whose EQ it is";

    IStream* stream = nullptr;
    ASSERT_EQ(platform::com::CreateMemoryStream(&stream), S_OK);
    {
        CFile file(stream);
        ASSERT_TRUE(WriteWindowInstances(doc_, &file, 1));
    }
    // Closed before loading, so the view found afterwards has to be a new one made from the
    // record.
    ASSERT_TRUE(CloseEffectPropsViewFor(ObjectOf(second_)));
    Pump();
    ASSERT_EQ(FindEffectPropsView(ObjectOf(second_)), nullptr);
    {
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        CFile file(stream);
        EXPECT_TRUE(LoadWindowInstances(doc_, &file, 1));
    }
    stream->Release();
    Pump();
    CEffectPropsView* view = FindEffectPropsView(ObjectOf(second_));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(FindEffectPropsView(ObjectOf(third_)), nullptr);
    EXPECT_EQ(view->GetOwnerKind(), kFxOwnerChannelEq);
    EXPECT_EQ(view->GetPlugInRef().clsid, Ref().clsid);
    RECT r{};
    ::GetWindowRect(view->GetParentFrame()->m_hWnd, &r);
    EXPECT_TRUE(::EqualRect(&r, &moved)) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    view->GetParentFrame()->DestroyWindow();
    Pump();

    // A node without an EQ object, or one that is gone, closes the frame.
    busEq.eqFilter = nullptr;
    // Two different ways to find nothing: a node that is there but has no EQ object, and an id
    // that belongs to no node.
    for (const std::int32_t owner : {bus_->id, 9999}) {
        SCOPED_TRACE(owner);
        EffectPropsInstanceRecord record = saved;
        record.ownerId = owner;
        CBaseAppView* made = GetEffectPropsViewFactory()->CreateView(doc_, &kFloatingHostGuid);
        auto* frame = dynamic_cast<CEffectPropsFrame*>(made);
        ASSERT_NE(frame, nullptr);
        const HWND window = frame->GetViewWnd()->m_hWnd;
        const auto bytes = record.ToBytes();
        IStream* one = nullptr;
        ASSERT_EQ(platform::com::CreateMemoryStream(std::span<const std::uint8_t>(bytes.data(), bytes.size()), &one),
                  S_OK);
        {
            CFile file(one);
            EXPECT_TRUE(frame->LoadState(&file, &kEffectPropsViewTypeGuid, 72, kStateLayoutFile));
        }
        one->Release();
        Pump();
        EXPECT_FALSE(::IsWindow(window));
    }
    // Both EQ chains are locals and end with this test, while the project closes only in TearDown.
    // The nodes get the fixture's chains back so that the graph is not left pointing at them.
    graph_->At(trackId_)->fxChain = &trackChain_;
    bus_->fxChain = &busChain_;
}

}  // namespace
}  // namespace console_window_test
