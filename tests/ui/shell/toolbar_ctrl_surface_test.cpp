// The control-surface toolbar over a fake surface host: which surfaces it lists, what its
// status field says, the status text a plug-in leaves unterminated, the properties button
// clicked with the mouse, and a refresh requested from the host's own thread.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/ctrl_surface_host.h"
#include "platform/com/property_pages.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/qt/bridge.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/cstring_printer.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/toolbar_ctrl_surface.h"

namespace {

using vexil_test::pumpAll;

class SurfaceBarApp : public CBaseApp {
public:
    SurfaceBarApp() : CBaseApp(u"Vexil", u"4.0") {}
};

// A surface whose plug-in writes `status` into the buffer it is given; `unterminated` fills
// every byte it is given and no terminator. With `pages` it offers property pages.
class FakeSurface final : public ICtrlSurface, public ISpecifyPropertyPages {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == ICtrlSurface::iid) {
            *out = static_cast<ICtrlSurface*>(this);
        } else if (riid == ISpecifyPropertyPages::iid && pages) {
            *out = static_cast<ISpecifyPropertyPages*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT GetStatusText(char* text, std::uint32_t size) override {
        lastSize = size;
        if (unterminated) {
            std::memset(text, 'S', size);
        } else if (size > 0) {
            std::strncpy(text, status.c_str(), size - 1);
            text[size - 1] = '\0';
        }
        return S_OK;
    }
    HRESULT GetPages(CAUUID* out) override {
        out->cElems = 0;
        out->pElems = nullptr;
        return S_OK;
    }

    std::string status = "Ready";
    bool unterminated = false;
    bool pages = false;
    int refs = 1;
    std::uint32_t lastSize = 0;
};

struct FakeSlot {
    FakeSurface* surface;
    const char16_t* name;  // null: the surface gives none
};

class FakeSurfaceHost final : public ICtrlSurfaceHost {
public:
    std::int32_t GetSurfaceCount() override { return static_cast<std::int32_t>(entries.size()); }
    ICtrlSurface* GetSurfaceAt(std::int32_t i) override { return valid(i) ? entries[static_cast<std::size_t>(i)].surface : nullptr; }
    BOOL GetSurfaceDisplayName(std::int32_t i, CString* name) override {
        if (!valid(i) || !entries[static_cast<std::size_t>(i)].name)
            return FALSE;
        *name = CString(entries[static_cast<std::size_t>(i)].name);
        return TRUE;
    }
    ICtrlSurface* FindSurface(std::int32_t i) override {
        ICtrlSurface* s = GetSurfaceAt(i);
        if (s)
            s->AddRef();
        return s;
    }
    BOOL GetSurfaceInfo(std::int32_t i, CtrlSurfaceInfo* info) override {
        if (!valid(i))
            return FALSE;
        info->index = i;
        info->name = entries[static_cast<std::size_t>(i)].name ? CString(entries[static_cast<std::size_t>(i)].name) : CString();
        return TRUE;
    }
    void Advise(ICtrlSurfaceAdvise* sink) override { sinks.push_back(sink); }
    void Unadvise(ICtrlSurfaceAdvise* sink) override { sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end()); }
    std::int32_t CheckSurfacePortsInUse(std::int32_t, std::int32_t) override {
        ADD_FAILURE() << "the toolbar checks no ports";
        return 0;
    }
    // The main frame saves and lets go of the surfaces when it goes; these have nothing to keep.
    HRESULT PersistAll(BOOL) override { return S_FALSE; }
    HRESULT ReleaseAll() override { return S_OK; }

    bool valid(std::int32_t i) const { return i >= 0 && i < static_cast<std::int32_t>(entries.size()); }
    std::vector<FakeSlot> entries;
    std::vector<ICtrlSurfaceAdvise*> sinks;
};

class FakePropsView final : public ICtrlSurfacePropsViewFactory {
public:
    BOOL OpenCtrlSurfacePropsView(IUnknown* surface, const CtrlSurfaceInfo& info) override {
        opened.emplace_back(surface, info.index);
        return TRUE;
    }
    std::vector<std::pair<IUnknown*, std::int32_t>> opened;
};

class ToolBarControlSurfaceTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        app_ = std::make_unique<SurfaceBarApp>();
        app_->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        SetCtrlSurfacePropsViewFactory(&view_);
    }
    void TearDown() override {
        if (frame_ && frame_->m_hWnd)
            frame_->DestroyWindow();
        pumpAll();
        bar_.reset();
        SetCtrlSurfaceHost(nullptr);
        SetCtrlSurfacePropsViewFactory(nullptr);
        UiAppTest::TearDown();
        app_.reset();
    }
    void MakeBar() {
        frame_ = new CFrameWnd;
        ASSERT_TRUE(frame_->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        frame_->SetWindowPos(nullptr, 0, 0, 900, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        bar_ = std::make_unique<CToolBarControlSurface>(ToolbarServices{&shell_, nullptr});
        ASSERT_TRUE(bar_->CreateEx(frame_, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, 59400 + 13));
        ASSERT_TRUE(bar_->CreateBar());
        frame_->ShowWindow(SW_SHOW);
        frame_->RecalcLayout();
        pumpAll();
    }
    void Idle() {
        // As the frame's idle pass: buttons without a handler are disabled by the routing.
        bar_->OnUpdateCmdUI(frame_, TRUE);
        pumpAll();
    }
    std::vector<std::u16string> Items() {
        std::vector<std::u16string> out;
        CComboBoxCD& list = bar_->GetSurfaceList();
        const int count = static_cast<int>(list.SendMessage(CB_GETCOUNT));
        for (int i = 0; i < count; ++i) {
            char16_t text[256] = {};
            list.SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    CString Status() {
        CString text;
        bar_->GetStatusField().GetWindowText(text);
        return text;
    }
    bool PropertiesEnabled() {
        const int index = bar_->CommandToIndex(CToolBarControlSurface::kPropertiesButton);
        return index >= 0 && !(bar_->GetButtonStyle(index) & TBBS_DISABLED);
    }

    vexil_test::ScopedConfigFolder home_;
    std::unique_ptr<SurfaceBarApp> app_;
    vexil_test::FakeTransportShell shell_;
    FakeSurfaceHost host_;
    FakePropsView view_;
    CFrameWnd* frame_ = nullptr;  // deletes itself with its window
    std::unique_ptr<CToolBarControlSurface> bar_;
};

// The program lets its host go when the shell's parts go, which can come before the main frame
// and its bars are gone (the program closed while the transport plays): a bar going after its
// host leaves it alone, while a bar going first takes its sink out of the host it advised.
TEST_F(ToolBarControlSurfaceTest, ABarGoingAfterItsHostLeavesTheHostAloneAndOneGoingFirstUnadvises) {
    SetCtrlSurfaceHost(&host_);
    MakeBar();
    ASSERT_EQ(host_.sinks.size(), 1u);
    frame_->DestroyWindow();
    frame_ = nullptr;
    pumpAll();
    bar_.reset();
    EXPECT_TRUE(host_.sinks.empty()) << "the bar took its sink out";

    auto host = std::make_unique<FakeSurfaceHost>();
    SetCtrlSurfaceHost(host.get());
    MakeBar();
    ASSERT_EQ(host->sinks.size(), 1u);
    SetCtrlSurfaceHost(nullptr);
    host.reset();  // ASan stops a bar that calls the freed host
    frame_->DestroyWindow();
    frame_ = nullptr;
    pumpAll();
    bar_.reset();
}

TEST_F(ToolBarControlSurfaceTest, WithoutSurfacesTheStatusSaysWhyTheListIsEmpty) {
    MakeBar();  // no host at all
    Idle();
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(Status(), CString(u"No control surfaces available"));
    EXPECT_FALSE(bar_->GetStatusField().IsWindowEnabled());
    EXPECT_FALSE(PropertiesEnabled());

    // Surfaces that give no name are left out; with none left the host's are "not connected".
    FakeSurface nameless;
    host_.entries = {{&nameless, nullptr}, {nullptr, u"Ghost"}};
    SetCtrlSurfaceHost(&host_);
    bar_->FillSurfaceList();
    Idle();
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(Status(), CString(u"No control surfaces connected"));
    EXPECT_EQ(nameless.refs, 1) << "every surface found was released";
}

TEST_F(ToolBarControlSurfaceTest, NamedSurfacesAreListedAndTheChosenOnesStatusShown) {
    FakeSurface first, nameless, third;
    first.status = "Bank 1";
    third.status = "Faders A&B";
    host_.entries = {{&first, u"Desk"}, {&nameless, nullptr}, {&third, u"Pad"}};
    SetCtrlSurfaceHost(&host_);
    MakeBar();
    ASSERT_EQ(host_.sinks.size(), 1u) << "the bar advises the host";
    Idle();
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Desk", u"Pad"}));
    EXPECT_EQ(bar_->GetSurfaceList().SendMessage(CB_GETITEMDATA, 1), 2) << "item data is the surface index";
    EXPECT_EQ(Status(), CString(u"Bank 1"));
    EXPECT_TRUE(bar_->GetStatusField().IsWindowEnabled());
    EXPECT_EQ(first.lastSize, static_cast<std::uint32_t>(bar_->GetStatusLength() + 1));

    // A new status is read only once the host says it changed.
    first.status = "Bank 2";
    Idle();
    EXPECT_EQ(Status(), CString(u"Bank 1"));
    host_.sinks[0]->OnStatusChanged();
    Idle();
    EXPECT_EQ(Status(), CString(u"Bank 2"));

    // Choosing the other surface shows its status.
    bar_->GetSurfaceList().SendMessage(CB_SETCURSEL, 1);
    bar_->SendMessage(WM_COMMAND, MAKEWPARAM(CToolBarControlSurface::kSurfaceList, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(bar_->GetSurfaceList().m_hWnd));
    Idle();
    EXPECT_EQ(Status(), CString(u"Faders A&B"));
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(third.refs, 1);

    bar_.reset();
    EXPECT_TRUE(host_.sinks.empty()) << "the bar's end unadvises it";
}

// A plug-in that fills the whole buffer without a terminator: the text ends at the buffer.
TEST_F(ToolBarControlSurfaceTest, AnUnterminatedStatusTextIsCutAtItsBuffer) {
    FakeSurface surface;
    surface.unterminated = true;
    host_.entries = {{&surface, u"Desk"}};
    SetCtrlSurfaceHost(&host_);
    MakeBar();
    Idle();
    ASSERT_GT(bar_->GetStatusLength(), 0);
    const std::size_t size = static_cast<std::size_t>(bar_->GetStatusLength()) + 1;
    EXPECT_EQ(surface.lastSize, size);
    EXPECT_EQ(Status(), CString(std::u16string(size, u'S').c_str()));
}

TEST_F(ToolBarControlSurfaceTest, ThePropertiesButtonOpensTheChosenSurfacesPages) {
    FakeSurface plain, withPages;
    withPages.pages = true;
    host_.entries = {{&plain, u"Plain"}, {&withPages, u"Paged"}};
    SetCtrlSurfaceHost(&host_);
    MakeBar();
    Idle();
    EXPECT_FALSE(PropertiesEnabled()) << "the first surface has no pages";

    bar_->GetSurfaceList().SendMessage(CB_SETCURSEL, 1);
    bar_->SendMessage(WM_COMMAND, MAKEWPARAM(CToolBarControlSurface::kSurfaceList, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(bar_->GetSurfaceList().m_hWnd));
    Idle();
    ASSERT_TRUE(PropertiesEnabled());
    // Clicked with the mouse.
    RECT button{};
    bar_->GetItemRect(bar_->CommandToIndex(CToolBarControlSurface::kPropertiesButton), &button);
    QWidget* widget = platform::ui::qt::widgetOf(bar_->m_hWnd);
    const QPoint centre((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    QTest::mouseClick(widget, Qt::LeftButton, {}, centre);
    pumpAll();
    ASSERT_EQ(view_.opened.size(), 1u);
    EXPECT_EQ(view_.opened[0].second, 1);
    EXPECT_EQ(view_.opened[0].first, static_cast<IUnknown*>(static_cast<ICtrlSurface*>(&withPages)));
    EXPECT_EQ(withPages.refs, 1);
}

// The host asks for a refresh from its own thread; the bar refills on its own thread.
TEST_F(ToolBarControlSurfaceTest, ARefreshRequestedFromTheHostsThreadRefillsTheList) {
    FakeSurface a, b;
    host_.entries = {{&a, u"Desk"}};
    SetCtrlSurfaceHost(&host_);
    MakeBar();
    Idle();
    ASSERT_EQ(Items(), (std::vector<std::u16string>{u"Desk"}));
    host_.entries.push_back({&b, u"Pad"});
    std::thread([sink = host_.sinks.at(0)] { sink->OnRefreshRequest(); }).join();
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Desk"})) << "nothing changes on the host's thread";
    pumpAll();
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Desk", u"Pad"}));
    // A change of the surfaces refills at once.
    host_.entries.pop_back();
    host_.sinks.at(0)->OnSurfacesChanged();
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Desk"}));
}

}  // namespace
