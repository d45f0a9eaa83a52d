// The surround linker's own property page: which bus channels each instance of the linked plug-in
// processes, whether an instance's parameters follow the others, whether it runs, and which
// unlinked parameters to link again. It edits the wrapper only through ILinkerProperties and
// applies every change at once, so it is never dirty. User-interface thread only.
#pragma once

#include <atomic>
#include <vector>

#include "interfaces/plugin_linker.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/property_page.h"
#include "ui/framework/controls/eip_list_ctrl.h"

class CSurroundLinkerPropPage : public CDialog, public IPropertyPage, public CEIPListCtrl::IHost {
public:
    static constexpr GUID kClsid = platform::com::guidOf("71E6F322-2B20-4F69-9AB1-31DBBC8128BF");
    static constexpr UINT kTemplate = 993;
    static constexpr int kInstances = 2278;
    static constexpr int kRelink = 2279;
    static constexpr int kUnlinked = 2280;
    static constexpr std::uint32_t kTitle = 18600;
    static constexpr std::uint32_t kHelpContext = 0x20000 + kTemplate;
    static constexpr LONG kPageWidth = 542, kPageHeight = 310;

    // Columns of the instances list.
    enum InstanceColumn { kNumber = 0, kFirstChannel = 1, kSecondChannel = 2, kLink = 3, kActive = 4 };

    CSurroundLinkerPropPage();

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IPropertyPage
    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT command) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR helpDirectory) override;
    HRESULT TranslateAccelerator(MSG* msg) override;

    // The lists' host
    void OnChoice(UINT id, CEIPListCtrl::Cell& cell) override;
    void GetChoices(UINT id, CEIPListCtrl::Cell& cell, std::vector<CString>& choices) override;
    void OnCellButton(UINT, CEIPListCtrl::Cell&) override {}
    void OnMoveRow(UINT, int, int) override {}
    void OnKeyDown(UINT, UINT, CEIPListCtrl::Cell&) override {}
    void OnKeyUp(UINT, UINT, CEIPListCtrl::Cell&) override {}
    void OnToggle(UINT id, CEIPListCtrl::Cell& cell) override;
    void OnChanged() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // A page is a child: Enter and Escape belong to the frame around it.
    void OnOK() override {}
    void OnCancel() override {}

    // Relinks every selected row of the unlinked-parameters list.
    void OnRelink();

    CEIPListCtrl& InstancesList() { return m_instances; }
    CEIPListCtrl& UnlinkedList() { return m_unlinked; }

private:
    ~CSurroundLinkerPropPage() override;

    void setUpColumns();
    // Refills the instances list; in place keeps the rows and only rewrites their cells.
    void fillInstances(bool fromScratch);
    void fillUnlinked();
    bool readChannelNames(std::uint32_t* channelCount);

    std::atomic<ULONG> m_refs{1};
    platform::com::ComPtr<IPropertyPageSite> m_site;
    platform::com::ComPtr<ILinkerProperties> m_props;
    bool m_created = false;
    bool m_mono = false;
    std::vector<CString> m_channelNames;
    CEIPListCtrl m_instances{this};
    CEIPListCtrl m_unlinked{this};
};

// Makes the linker's page for the window that shows a plug-in's pages. The caller receives the
// page's only reference; E_POINTER without an out pointer, E_OUTOFMEMORY (and null) when the page
// cannot be made.
HRESULT CreateSurroundLinkerPage(IPropertyPage** page);
