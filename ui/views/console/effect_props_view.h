// CEffectPropsView: the property window of one plug-in object (an effect of a track's or a bus's
// chain, a synth of the rack, a channel EQ or a stand-alone effect). It is the site of the
// plug-in's own property pages: one page without tabs or several under a tab control, a preset
// bar above them (when the plug-in saves its state), a snapshot of that state taken when the
// window opened so Cancel can put it back, and key routing between the pages and the program's
// accelerators. There is at most one view per plug-in object: the open views are kept by object
// (FindEffectPropsView). User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/plugins/instance/preset_mgr.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/plugin_ref.h"
#include "platform/com/property_pages.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/property_page.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"

// Posted by a page's dirty status so that it is handled after the page's own work.
inline constexpr UINT WM_FXPAGE_STATUS = WM_APP + 100;

// Where the plug-in lives.
enum EffectOwnerKind : std::uint32_t {
    kFxOwnerTrackChain = 0,
    kFxOwnerSynthRack = 4,
    kFxOwnerStandalone = 5,
    kFxOwnerBusChain = 6,
    kFxOwnerChannelEq = 7,
};

class COurToolTipCtrl;
class IFxChain;

class CEffectPropsView : public CView, public IPropertyPageSite, public IAdviseNewPreset, public ILinkerUICallback {
public:
    static constexpr int kTabs = 1000, kPresetLabel = 1001, kPresets = 1002, kPresetA = 1003, kPresetB = 1004,
                         kCancel = 1005, kLink = 1006;
    static constexpr std::uint32_t kPresetLabelText = 17268, kSaveTip = 17187, kDeleteTip = 17188,
                                   kCancelTip = 18092, kUnnamedTrackText = 17237, kArmedText = 17349,
                                   kLinkText = 18612, kLinkTip = 18614, kChannelEqName = 17637;
    // The bitmaps of the preset bar's buttons and of the link button (off, on).
    static constexpr std::uint32_t kPresetABitmap = 331, kPresetBBitmap = 329, kCancelBitmap = 639,
                                   kUnlinkedBitmap = 2353, kLinkedBitmap = 2354;

    static const CRuntimeClass* Class();

    CEffectPropsView();
    ~CEffectPropsView() override;

    // Builds the view for the object, whose reference it takes over. FALSE (nothing of the
    // object kept) when the object has no pages or a page cannot be made.
    BOOL Initialise(IUnknown* object, const PlugInRef* ref, std::uint32_t kind);
    // "<plug-in> [<owner>] - <document>", with the armed text in place of " - " while a parameter
    // of the plug-in records automation.
    void BuildTitle(CString& out);
    void UpdateFrameTitle();

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnDraw(CDC*) override {}

    // IPropertyPageSite and ILinkerUICallback: counting only; the view's life follows its window.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_nRef; }
    ULONG Release() override { return --m_nRef; }
    HRESULT OnStatusChange(DWORD flags) override;
    HRESULT GetLocaleID(std::uint32_t* locale) override;
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

    // ILinkerUICallback: a surround-linked plug-in's tabs follow its instances (the linker's own
    // page stays last); E_FAIL for a plug-in without a linker.
    HRESULT SetTabCaptions(const std::vector<CString>* captions) override;
    HRESULT OnInstancesChanged() override;
    HRESULT OnPresetsChanged() override;
    HRESULT SetInstanceStates(const std::vector<std::uint32_t>* states) override;
    // The text of a tab as the view last set it.
    CString GetTabText(int index) const;
    std::uint32_t GetTabState(int index) const;

    // IAdviseNewPreset
    void OnPresetApplied() override;
    void OnPresetListChanged() override;

    IUnknown* GetObject() const { return m_pObject; }
    std::uint32_t GetOwnerKind() const { return m_nOwnerKind; }
    const PlugInRef& GetPlugInRef() const { return m_plugInRef; }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    int GetCurrentPage() const { return m_nCurPage; }
    IPropertyPage* GetPage(int index) const;
    const RECT& GetPageRect() const { return m_rcPage; }
    CPresetMgr* GetPresetMgr() const { return m_pPresetMgr; }
    BOOL WantsSpacebar() const { return m_bWantSpacebar; }
    // Whether the owner of a chain effect was found, with its id and the effect's position: the
    // tracks' chains (through their strips, then the graph's track nodes) and the buses' chains,
    // buses first for a bus effect. An effect found in the other kind of owner takes that kind.
    BOOL FindChainOwner(std::int32_t* ownerId, std::int32_t* position, IFxChain** chain = nullptr);
    // The index of the synth in the project's synth rack; FALSE when the object is none of its
    // synths.
    BOOL FindRackIndex(std::int32_t* index);
    // The node whose channel EQ is the object: the track nodes first, then the buses; FALSE
    // when none is.
    BOOL FindEqOwner(std::int32_t* nodeId);
    // Whether the effect sits in a MIDI track's chain (found through the track's strip).
    BOOL IsMidiTrackChain() const { return m_bMidiTrackChain; }
    // Whether a parameter of the chain effect is armed for automation recording.
    BOOL IsArmedForAutomation();
    // The link toggle of a surround-linked plug-in: links when it is not linked and can be.
    void OnLinkButton();

    // Switches to the page of the tab (as a click on the tab does); FALSE when the current page
    // refuses to let go or the index is not a tab.
    BOOL SelectPage(int index);
    // Closes without keeping the changes made since the view opened.
    void OnCancelButton();
    // F1 on a page: the shown page's help, with its folder; FALSE when the page has none, so the
    // request goes on to the program.
    BOOL OnHelpInfo();
    const CString& GetPageHelpDir(int index) const;

    // Where the next view's frame opens; (-1, -1) until a frame is first placed or closed.
    static POINT& NextFrameOrigin();

private:
    struct PageRec {
        IPropertyPage* pPage = nullptr;
        PROPPAGEINFO info{};
        // The folder of the page's server file, where its help lives; empty when unknown.
        CString helpDir;
    };

    HRESULT createPage(REFCLSID clsid, int index, PageRec* rec);
    // The object a page at `index` edits: the linked instance it belongs to, else the plug-in.
    IUnknown* objectOfPage(int index, REFCLSID clsid);
    // Refills the tab control from the page records (no tabs for a single page).
    void rebuildTabs();
    void freePages();
    void fillPresets();
    // Owner-drawn tabs and buttons; FALSE for an item that is not the view's.
    BOOL drawItem(DRAWITEMSTRUCT* item);
    void onPresetChosen();
    void onPageStatus();
    void onDestroy();
    void saveSnapshot();
    BOOL restoreSnapshot();
    HWND child(int id) const { return ::GetDlgItem(m_hWnd, id); }

    std::uint32_t m_nRef = 0;
    IUnknown* m_pObject = nullptr;
    std::uint32_t m_nOwnerKind = kFxOwnerStandalone;
    PlugInRef m_plugInRef{};
    IPersistStream* m_pPersist = nullptr;
    CPresetMgr* m_pPresetMgr = nullptr;
    std::vector<std::uint8_t> m_snapshot;
    BOOL m_bHasSnapshot = FALSE;
    BOOL m_bCancelled = FALSE;
    BOOL m_bWantSpacebar = FALSE;
    BOOL m_bMidiTrackChain = FALSE;
    CAUUID m_pageClsids{0, nullptr};
    std::vector<PageRec> m_pages;
    IPluginLinker* m_pLinker = nullptr;
    std::vector<CString> m_tabTexts;
    std::vector<std::uint32_t> m_tabStates;
    int m_nCurPage = 0;
    RECT m_rcPage{};
    RECT m_rcTabs{};
    HACCEL m_hGlobalAccel = nullptr;
    BOOL m_bRegistered = FALSE;
    std::unique_ptr<COurToolTipCtrl> m_pToolTips;
};

// The open view of a plug-in object, or null.
CEffectPropsView* FindEffectPropsView(IUnknown* object);
