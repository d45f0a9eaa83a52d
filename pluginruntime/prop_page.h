// CPlugInPropPage: the property page a page factory's class is made as. It does the
// IPropertyPage protocol (site, activation, size, show, move, dirty state, apply) around the
// plug-in's page object, whose window is a dialog from the module's template, driven through
// the page's DialogProc, or a window the page object makes itself. UI thread.
#pragma once

#include "platform/ui/property_page.h"
#include "pluginruntime/plugin_interfaces.h"

namespace brindlor {

class CPlugInPropPage final : public platform::com::ComObject<CPlugInPropPage, IPropertyPage>,
                              public IPageChangeSink {
public:
    static constexpr bool kAggregatable = false;

    // Made without a reference.
    CPlugInPropPage(IPlugInFactory* factory, HRESULT* status);
    ~CPlugInPropPage() override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT command) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

    HRESULT SetDirty() override;

    HWND Window() const { return m_window; }

private:
    // The page's window under `parent`, the host as the dialog's creation parameter or none.
    HWND MakeWindow(HWND parent, CPlugInPropPage* host);
    // A window to measure the page on, without a host; null when none can be made.
    HWND MakeMeasuringWindow();
    void DestroyPageWindow(HWND window);
    static LONG_PTR HostDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    IPropertyPageSite* m_site = nullptr;  // counted
    HWND m_window = nullptr;
    bool m_dirty = true;  // a new page counts as changed
    IPropPageFactory* m_factory;
    IPlugInPage* m_page = nullptr;               // counted
    IPlugInPageWindow* m_windowMaker = nullptr;  // counted
};

}  // namespace brindlor
