// A fake plug-in with property pages: pages are plain child windows whose calls are logged as
// "<name>.<call>" in g_pageLog; each page class gets its own class object, which makes a page
// from the shared setups (a class without a setup cannot be created). UI thread only.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/com/property_pages.h"
#include "platform/com/task_mem.h"
#include "platform/ui/property_page.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

namespace vexil_test {

inline CLSID fakePageClsid(int n) {
    CLSID id = platform::com::guidOf("6B2C0000-0000-4000-8000-0000000000AA");
    id.Data1 += static_cast<std::uint32_t>(n);
    return id;
}

inline std::vector<std::string> g_pageLog;

class FakePage;
// The pages alive now, by name.
inline std::map<std::string, FakePage*> g_livePages;

struct PageSetup {
    std::u16string title;
    SIZE size{200, 120};
    bool refusesDeactivate = false;
    bool hasHelp = false;
    const char* name = "p";
};

// A page of a fake plug-in: a plain child window; every call is logged as "<name>.<call>".
class FakePage final : public IPropertyPage {
public:
    explicit FakePage(PageSetup setup) : setup_(std::move(setup)) { g_livePages[setup_.name] = this; }
    // The user changed a value on the page: it holds changes until applied and tells its site.
    void Change() {
        dirty_ = true;
        if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IPropertyPage::iid) {
            *out = static_cast<IPropertyPage*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            log("gone");
            delete this;
        }
        return left;
    }
    HRESULT SetPageSite(IPropertyPageSite* site) override {
        if (site) site->AddRef();
        if (site_) site_->Release();
        site_ = site;
        return S_OK;
    }
    HRESULT Activate(HWND parent, const RECT* rect, BOOL) override {
        log("activate");
        if (!window_.m_hWnd) window_.CreateEx(0, nullptr, u"", WS_CHILD, *rect, CWnd::FromHandle(parent), 0);
        return S_OK;
    }
    HRESULT Deactivate() override {
        log("deactivate");
        if (setup_.refusesDeactivate) return S_FALSE;
        window_.DestroyWindow();
        return S_OK;
    }
    HRESULT GetPageInfo(PROPPAGEINFO* info) override {
        *info = PROPPAGEINFO{};
        info->cb = sizeof *info;
        auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc((setup_.title.size() + 1) * sizeof(OLECHAR)));
        std::copy(setup_.title.begin(), setup_.title.end(), title);
        title[setup_.title.size()] = 0;
        info->pszTitle = title;
        info->size = setup_.size;
        return S_OK;
    }
    HRESULT SetObjects(ULONG count, IUnknown**) override {
        log("objects " + std::to_string(count));
        return S_OK;
    }
    HRESULT Show(UINT command) override {
        if (window_.m_hWnd) window_.ShowWindow(static_cast<int>(command));
        return S_OK;
    }
    HRESULT Move(const RECT*) override { return S_OK; }
    HRESULT IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT Apply() override {
        log("apply");
        dirty_ = false;
        return S_OK;
    }
    HRESULT Help(LPCOLESTR folder) override {
        log("help");
        helpFolder = folder ? folder : u"";
        return setup_.hasHelp ? S_OK : E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

    CWnd window_;
    std::u16string helpFolder;  // the folder the last Help call named

private:
    ~FakePage() {
        if (auto it = g_livePages.find(setup_.name); it != g_livePages.end() && it->second == this) g_livePages.erase(it);
        if (site_) site_->Release();
    }
    void log(const std::string& what) { g_pageLog.push_back(std::string(setup_.name) + "." + what); }
    PageSetup setup_;
    ULONG refs_ = 1;
    bool dirty_ = false;
    IPropertyPageSite* site_ = nullptr;
};

// The setups of the page classes, by index.
struct PageFactory {
    std::map<std::uint32_t, PageSetup> setups;
    HRESULT Create(std::uint32_t index, REFIID riid, void** out) {
        *out = nullptr;
        auto it = setups.find(index);
        if (it == setups.end()) return E_OUTOFMEMORY;
        auto* page = new FakePage(it->second);
        const HRESULT hr = page->QueryInterface(riid, out);
        page->Release();
        return hr;
    }
};

// One factory object per page class, each pointing at the shared setups.
struct ClassFactoryFor final : IClassFactory {
    PageFactory* shared;
    std::uint32_t index;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** out) override { return shared->Create(index, riid, out); }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// A plug-in that names its pages.
// The saved state of a fake plug-in: an empty state that loads and saves without fail.
struct FakePlugInState final : IPersistStream {
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = riid == IID_IUnknown || riid == IPersistStream::iid ? static_cast<IPersistStream*>(this) : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetClassID(CLSID* id) override {
        *id = CLSID{};
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT Save(IStream*, BOOL) override { return S_OK; }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = 0;
        return S_OK;
    }
};

struct FakePlugIn final : ISpecifyPropertyPages {
    std::vector<CLSID> pages;
    bool specifies = true;
    // Whether the plug-in can save its state (and so has presets).
    bool persists = false;
    FakePlugInState state;
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid == IID_IUnknown || (specifies && riid == ISpecifyPropertyPages::iid)) {
            *out = static_cast<ISpecifyPropertyPages*>(this);
            return S_OK;
        }
        if (persists && riid == IPersistStream::iid) {
            *out = static_cast<IPersistStream*>(&state);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetPages(CAUUID* out) override {
        out->cElems = static_cast<std::uint32_t>(pages.size());
        out->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * std::max<std::size_t>(1, pages.size())));
        std::copy(pages.begin(), pages.end(), out->pElems);
        return S_OK;
    }
};

// Registers the page classes 0 to 3 for as long as it lives and gives the plug-in its pages.
class FakePageClasses {
public:
    static constexpr int kClasses = 4;
    FakePageClasses() {
        g_pageLog.clear();
        for (int i = 0; i < kClasses; ++i) {
            perClass_[i].shared = &factory_;
            perClass_[i].index = static_cast<std::uint32_t>(i);
            registered_[i] = platform::com::RegisterClassFactory(fakePageClsid(i), &perClass_[i]) == S_OK;
        }
    }
    ~FakePageClasses() {
        for (int i = 0; i < kClasses; ++i) {
            if (registered_[i]) platform::com::RevokeClassFactory(fakePageClsid(i));
        }
    }
    FakePageClasses(const FakePageClasses&) = delete;
    FakePageClasses& operator=(const FakePageClasses&) = delete;

    // Pages of classes 0, 1, ... with these setups.
    void pages(std::vector<PageSetup> setups) {
        for (std::size_t i = 0; i < setups.size(); ++i) {
            factory_.setups[static_cast<std::uint32_t>(i)] = setups[i];
            plugIn.pages.push_back(fakePageClsid(static_cast<int>(i)));
        }
    }

    FakePlugIn plugIn;

private:
    PageFactory factory_;
    ClassFactoryFor perClass_[kClasses];
    bool registered_[kClasses] = {};
};

}  // namespace vexil_test
