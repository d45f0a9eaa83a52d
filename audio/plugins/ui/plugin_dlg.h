// CPlugInDlg: the modal dialog in which the user sets up an audio plug-in before it is applied to
// the selection. The plug-in's own property pages are its tabs (no tabs for a single page),
// followed by an optional mixing tab for the command's output options; the plug-in's presets
// sit above the tabs, the buttons in a column to their right, and an audition button lets the
// command play the effect first. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/plugins/instance/preset_mgr.h"
#include "audio/plugins/ui/preset_button.h"
#include "platform/com/property_pages.h"
#include "platform/ui/property_page.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class COurToolTipCtrl;
class IAuditionCommand;
class IProjectDocument;
struct IPersistStream;

// How the command mixes the processed audio back; the command gives the values their meaning.
enum EAMFilterMixMode : std::int32_t { kMixToMono = 0, kMixToStereo = 1, kMixToOneTrack = 2 };

struct MixingTabProps {
    CPropEnum<EAMFilterMixMode> mixMode{kMixToStereo, kMixToMono, kMixToOneTrack};
    CPropInt trackPosition{0, INT32_MIN, INT32_MAX};
    CPropBool keep{FALSE};
};

// Makes the mixing page over the options (with its only reference), or null. The dialogs'
// library registers it; without one there is no mixing tab.
using MixingPageFactory = std::function<IPropertyPage*(MixingTabProps* props)>;
void SetMixingPageFactory(MixingPageFactory factory);

// Makes a plug-in's property page by class: the surround linker's own page directly, any other
// through the class registry. Null when it cannot be made.
IPropertyPage* CreatePlugInPropertyPage(REFCLSID page);

class CPlugInDlg : public CGenDialog, public IPropertyPageSite, public IAdviseNewPreset, public MixingTabProps {
public:
    static constexpr UINT kTemplate = 327;
    static constexpr int kTabs = 1451, kAudition = 1452, kPresetLabel = 1447, kPresets = 1448, kSavePreset = 1449,
                         kDeletePreset = 1450, kHelpButton = 57670;
    static constexpr std::uint32_t kStopText = 17185, kSavePresetText = 17187, kDeletePresetText = 17188;
    static constexpr UINT kSavePresetBitmap = 331, kDeletePresetBitmap = 329;

    CPlugInDlg(IProjectDocument* document, REFCLSID plugInClsid, IUnknown* plugIn, const CString& title,
               IAuditionCommand* command, CWnd* parent);
    ~CPlugInDlg() override;

    // Cancel at once when the plug-in has no pages or one of them cannot be prepared.
    LONG_PTR DoModal() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnOK() override;
    void OnCancel() override;

    // Called by the command while it auditions.
    void SetAuditionState(BOOL auditioning);
    void EnableAuditionButton();
    BOOL IsAuditioning() const { return m_auditioning; }

    // IPropertyPageSite. The dialog's own count only counts: the dialog lives on its caller's stack.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnStatusChange(DWORD flags) override;
    HRESULT GetLocaleID(std::uint32_t* locale) override;
    HRESULT GetPageContainer(IUnknown** container) override;
    HRESULT TranslateAccelerator(MSG* msg) override;

    void OnPresetApplied() override;
    void OnPresetListChanged() override;

    BOOL showMixingTab = FALSE;

    int GetPageCount() const { return m_pageCount; }
    int GetCurrentPage() const { return m_currentPage; }
    // The page at `index` (the dialog keeps it), or null.
    IPropertyPage* GetPage(int index) const {
        return index >= 0 && index < m_pageCount ? m_pages[static_cast<std::size_t>(index)].page : nullptr;
    }
    const RECT& GetPageRect() const { return m_pageRect; }
    CPresetMgr* GetPresetMgr() const { return m_presetMgr; }
    // The tool tips of the preset buttons; null without presets.
    COurToolTipCtrl* GetToolTip() const { return m_toolTip.get(); }
    // The help file and folder the page at `index` opens when it has no help of its own.
    CString GetPageHelpPath(int index) const;

private:
    struct PageRecord {
        IPropertyPage* page = nullptr;
        PROPPAGEINFO info{};
        CString serverFolder;
    };

    bool preparePage(IPropertyPage* page, REFCLSID pageClsid, PageRecord* record);
    void completeHelp(REFCLSID pageClsid, PageRecord* record);
    void freePages();
    void addMixingPage();
    void layOut();
    void fillPresets();
    void activate(int index);
    bool letGo(int index);
    void onAudition();
    void onHelp();
    void closeHelp();

    std::vector<PageRecord> m_pages;
    std::uint32_t m_siteRefs = 0;
    IProjectDocument* m_document;
    CLSID m_plugInClsid;
    IUnknown* m_plugIn;
    IAuditionCommand* m_command;
    IPersistStream* m_persist = nullptr;
    CPresetMgr* m_presetMgr = nullptr;
    CString m_title;
    int m_currentPage = 0;
    int m_pageCount = 0;
    RECT m_pageRect{};
    IPropertyPage* m_mixingPage = nullptr;
    BOOL m_auditioning = FALSE;
    CString m_auditionCaption;
    std::unique_ptr<COurToolTipCtrl> m_toolTip;
    CPresetButton m_presetButtons[2];
};
