// The property page a page factory's class is made as: its window made from the module's own
// dialog template and driven through the page object's dialog procedure, the page protocol
// (site, activation, show, move, dirty state, apply, objects) and its refusals, and the page
// size measured on a window of its own.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/task_mem.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/module_dialogs.h"
#include "platform/ui/property_page.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"
#include "pluginruntime/plugin_interfaces.h"
#include "tests/support/ui_app_fixture.h"

namespace {

using platform::com::ComPtr;

// What the page object answers, and what it was told.
struct BpScript {
    // BpPage::OnDeactivate answers with this. FALSE makes the page refuse Deactivate with E_FAIL
    // and keep its window.
    BOOL deactivate = TRUE;
    // BpPage::Apply answers with this. FALSE turns the outer Apply into E_FAIL and leaves the page
    // dirty.
    BOOL apply = TRUE;
    // Messages in order of arrival at DialogProc, so front() is the first one the page saw and an
    // empty list means its procedure never ran.
    std::vector<UINT> messages;
    std::vector<std::int32_t> shows;
    // Borrowed pointer, kept as SetChangeSink last gave it. It is set once the page is active and
    // null again after Deactivate, so use it only between the two.
    IPageChangeSink* sink = nullptr;
    int objectsSet = 0;
    int objectsReleased = 0;
    int attached = 0;
};

// The page proper, which the property page under test wraps. It keeps no state of its own: answers
// come from the script and calls are recorded there, because the tests hold just the outer
// IPropertyPage and cannot reach this object.
class BpPage final : public platform::com::ComObject<BpPage, IPlugInPage> {
public:
    explicit BpPage(BpScript* script) : m_script(script) {}
    BOOL SetObject(IUnknown*) override {
        ++m_script->objectsSet;
        return TRUE;
    }
    BOOL ReleaseObject() override {
        ++m_script->objectsReleased;
        return TRUE;
    }
    std::intptr_t DialogProc(void*, std::uint32_t message, std::uintptr_t, std::intptr_t) override {
        m_script->messages.push_back(message);
        // TRUE for WM_INITDIALOG leaves the initial focus to the dialog; FALSE marks any other
        // message as not handled, so default processing goes on.
        return message == WM_INITDIALOG ? TRUE : FALSE;
    }
    void OnActivate() override {}
    BOOL OnDeactivate() override { return m_script->deactivate; }
    BOOL OnShow(std::int32_t command) override {
        m_script->shows.push_back(command);
        return TRUE;
    }
    BOOL Apply() override { return m_script->apply; }
    BOOL OnObjectAttached() override {
        ++m_script->attached;
        return TRUE;
    }
    void SetChangeSink(IPageChangeSink* sink) override { m_script->sink = sink; }

private:
    // Not owned. The script has to outlive the page, which the fixture's static one does.
    BpScript* m_script;
};

// The test's "module": an address whose handle names the templates it registered.
int g_bpModuleAnchor = 0;
// The address of a global is unique in the process, so it can serve as a module handle without a
// library being loaded. It is used as a key and never read through.
HINSTANCE BpModule() { return reinterpret_cast<HINSTANCE>(&g_bpModuleAnchor); }
constexpr std::uint32_t kBpTemplate = 0x5151;

// Describes one page class. GetInstance and GetTemplateId together name the dialog template, and
// GetClsid hands out a pointer into the factory, so the factory must stay alive while that pointer
// is in use.
class BpFactory final : public IPropPageFactory {
public:
    BpFactory(const CLSID& clsid, std::uint32_t templateId, BpScript* script)
        : m_clsid(clsid), m_template(templateId), m_script(script) {}
    const CLSID* GetClsid() override { return &m_clsid; }
    const WCHAR* GetName() override { return u"Scripted Page"; }
    IUnknown* CreateObject() override {
        // A new page object on each call, but every one of them writes to the factory's single
        // script.
        return static_cast<IPlugInPage*>(new BpPage(m_script));
    }
    const void* GetInstance() override { return BpModule(); }
    std::uint32_t GetTemplateId() override { return m_template; }

private:
    CLSID m_clsid;
    std::uint32_t m_template;
    BpScript* m_script;
};

// A host's site that logs status changes. The tests compare the whole log, so an extra
// notification fails them just as a missing one does.
class BpSite final : public platform::com::ComObject<BpSite, IPropertyPageSite> {
public:
    HRESULT OnStatusChange(DWORD flags) override {
        changes.push_back(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(std::uint32_t* locale) override {
        *locale = 0;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
    std::vector<DWORD> changes;
};

class BrindlorPropPageTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // The 120 by 60 here are dialog units, not pixels. The pixel size follows from the font,
        // which is why the page info test measures a real window instead of expecting fixed
        // numbers.
        ASSERT_TRUE(platform::ui::RegisterModuleDialog(BpModule(), kBpTemplate,
                                                       "DIALOG 0 0 120 60\n"
                                                       "STYLE 0x40000000\n"
                                                       "FONT 8 \"DejaVu Sans\"\n"
                                                       "CONTROL 1001 \"STATIC\" \"Gain\" 0x50000000 "
                                                       "4 4 40 10\n"));
        // TearDown does not take the factories out again. They are static and outlive each fixture
        // object, and adding them once more for the next test in the same process must also give
        // S_OK.
        ASSERT_EQ(CActiveMovieManager::AddFactory(&factory), S_OK);
        ASSERT_EQ(CActiveMovieManager::AddFactory(&untemplated), S_OK);
        // The script is shared by the tests, so counts and refusals left by an earlier one are
        // wiped before the page is made. Assigning in place keeps the pointers held by the
        // factories valid.
        script = BpScript{};
        page = Make(factory);
        ASSERT_NE(page, nullptr);
        // The frame is visible because IsWindowVisible is true for a child only if its ancestors
        // are visible too.
        parent = CreateWindowExW(0, u"STATIC", u"frame", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        // The page goes first, while the template it was made from is still registered.
        page.Reset();
        platform::ui::UnregisterModuleDialogs(BpModule());
        UiAppTest::TearDown();
    }
    // Makes a page the way a host does: class object by class id, then an instance without an
    // outer object. If either step fails the result is null, so callers check it before use.
    static ComPtr<IPropertyPage> Make(BpFactory& made) {
        ComPtr<IClassFactory> classObject;
        ComPtr<IPropertyPage> result;
        if (SUCCEEDED(CActiveMovieManager::GetClassObject(
                *made.GetClsid(), platform::com::uuidof<IClassFactory>(),
                platform::com::ppvArg(classObject.GetAddressOf()))))
            classObject->CreateInstance(nullptr, platform::com::uuidof<IPropertyPage>(),
                                        platform::com::ppvArg(result.GetAddressOf()));
        return result;
    }

    static inline BpScript script;
    static inline BpFactory factory{platform::com::guidOf("6A0B1C2D-3E4F-4051-8263-748596A7B8C9"),
                                    kBpTemplate, &script};
    // No template is registered under 0x5152, so this class shows what a page does when its
    // template cannot be found.
    static inline BpFactory untemplated{
        platform::com::guidOf("6A0B1C2D-3E4F-4051-8263-748596A7B8CA"), 0x5152, &script};
    ComPtr<IPropertyPage> page;
    HWND parent = nullptr;
};

TEST_F(BrindlorPropPageTest, ANewPageIsDirtyAndRefusesWhatNeedsAWindowOrASite) {
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    const RECT rect{0, 0, 10, 10};
    EXPECT_EQ(page->Move(&rect), E_UNEXPECTED);
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    // The null rectangle is reported as E_POINTER, not as the E_UNEXPECTED that the calls above
    // get for the missing window.
    EXPECT_EQ(page->Activate(parent, nullptr, FALSE), E_POINTER);
    // A site can be cleared only if one is set, and set only if none is. A host must therefore
    // pass null before it changes sites, as the last line of this test does.
    EXPECT_EQ(page->SetPageSite(nullptr), E_UNEXPECTED);
    ComPtr<BpSite> site = platform::com::MakeComObject<BpSite>();
    EXPECT_EQ(page->SetPageSite(site.Get()), S_OK);
    EXPECT_EQ(page->SetPageSite(site.Get()), E_UNEXPECTED);
    // Two objects, or a missing one, are refused; one is handed to the page and attached.
    IUnknown* two[2] = {site.Get(), site.Get()};
    EXPECT_EQ(page->SetObjects(2, two), E_UNEXPECTED);
    IUnknown* none[1] = {nullptr};
    EXPECT_EQ(page->SetObjects(1, none), E_POINTER);
    // The count decides, not the array: with 1 given, the second entry is ignored. The count of
    // one SetObject call below also shows that the two refused calls never reached the page.
    EXPECT_EQ(page->SetObjects(1, two), S_OK);
    EXPECT_EQ(script.objectsSet, 1);
    EXPECT_EQ(script.attached, 1);
    // A count of zero lets go of the object, and the array may then be null.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(script.objectsReleased, 1);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
}

TEST_F(BrindlorPropPageTest, TheModulesTemplateBecomesThePagesWindowDrivenByThePage) {
    ComPtr<BpSite> site = platform::com::MakeComObject<BpSite>();
    ASSERT_EQ(page->SetPageSite(site.Get()), S_OK);
    // Left, top, right, bottom: the client area checked below is 210 - 10 = 200 wide and 120 - 20
    // = 100 high.
    const RECT rect{10, 20, 210, 120};
    ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
    EXPECT_EQ(page->Activate(parent, &rect, FALSE), E_UNEXPECTED);
    ASSERT_FALSE(script.messages.empty());
    EXPECT_EQ(script.messages.front(), static_cast<UINT>(WM_INITDIALOG));
    ASSERT_NE(script.sink, nullptr);
    // Activate shows the page by itself; this one command arrived without a call to Show.
    ASSERT_EQ(script.shows, std::vector<std::int32_t>{SW_SHOWNORMAL});

    // The frame has no other children, so its first child is the page's window.
    HWND window = GetWindow(parent, GW_CHILD);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & 0x00010000, 0);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);
    const RECT moved{0, 0, 150, 80};
    EXPECT_EQ(page->Move(&moved), S_OK);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 150);

    EXPECT_EQ(page->Show(SW_MAXIMIZE), E_INVALIDARG);
    EXPECT_EQ(page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(script.shows.back(), SW_HIDE);
    EXPECT_EQ(page->Show(SW_SHOW), S_OK);

    // Apply clears the dirty state; the page's own change sets it again and tells the site.
    EXPECT_EQ(page->Apply(), S_OK);
    // S_FALSE is a success code, so the clean state has to be compared exactly; SUCCEEDED would
    // not tell it from dirty.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(script.sink->SetDirty(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // The log covers the site's whole life, so activation, moving, showing and applying sent no
    // status change of their own.
    EXPECT_EQ(site->changes, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
    script.apply = FALSE;
    EXPECT_EQ(page->Apply(), E_FAIL);
    EXPECT_EQ(page->IsPageDirty(), S_OK);

    // A page that will not let go keeps its window.
    script.deactivate = FALSE;
    EXPECT_EQ(page->Deactivate(), E_FAIL);
    EXPECT_TRUE(IsWindow(window));
    script.deactivate = TRUE;
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    // The sink is taken back with the window, so the page is not left with a pointer it could
    // still call.
    EXPECT_EQ(script.sink, nullptr);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
}

TEST_F(BrindlorPropPageTest, ThePageInfoHasTheTitleAndTheTemplatesSizeElse100By100) {
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    EXPECT_EQ(std::u16string(info.pszTitle), u"Scripted Page");
    // The template's own size in pixels, as a window made from it has it.
    HWND made = CreateDialogParamW(BpModule(), MAKEINTRESOURCEW(kBpTemplate), parent,
                                   [](HWND, UINT, WPARAM, LPARAM) -> LONG_PTR { return FALSE; }, 0);
    ASSERT_NE(made, nullptr);
    RECT client{};
    GetClientRect(made, &client);
    DestroyWindow(made);
    EXPECT_EQ(info.size.cx, client.right);
    EXPECT_EQ(info.size.cy, client.bottom);
    // Had the template come out 100 wide, the check could not tell a measured size from the
    // fallback.
    EXPECT_NE(info.size.cx, 100);
    EXPECT_EQ(info.pszDocString, nullptr);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    EXPECT_EQ(info.dwHelpContext, 0u);
    // The title is the caller's to free, and this must happen before info is filled again below,
    // which overwrites the pointer.
    CoTaskMemFree(info.pszTitle);
    // The measuring window gets no host: the page's procedure is not called for it.
    EXPECT_TRUE(script.messages.empty());

    ComPtr<IPropertyPage> bare = Make(untemplated);
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.size.cx, 100);
    EXPECT_EQ(info.size.cy, 100);
    CoTaskMemFree(info.pszTitle);
    const RECT rect{0, 0, 10, 10};
    // Without a template GetPageInfo still succeeds with the fallback size, but there is no window
    // to make, and Activate reports that as E_OUTOFMEMORY.
    EXPECT_EQ(bare->Activate(parent, &rect, FALSE), E_OUTOFMEMORY);
}

}  // namespace
