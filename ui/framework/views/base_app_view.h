// App views and their factories. Every document window is a window class that also derives from
// the mix-in CBaseAppView; each view type has one static factory (CBaseAppViewFactory) that names
// the type by GUID, gives its frame and view classes and resources, and creates views for a
// document in an MDI child frame or a floating frame. Views keep per-type settings in the
// registry ("View Data"). The factory registry (command id to factory) is the shell's; this
// layer keeps a pointer to it. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dict.h"
#include "foundation/containers/ptr_set.h"
#include "foundation/persist/legacy_file.h"
#include "platform/com/guid.h"
#include "platform/ui/mdi.h"
#include "ui/framework/app/app_hosts.h"

class CBaseAppFrame;
class CBaseAppView;
class CBaseDocument;

// Sources of restoring views (CanRestore).
inline constexpr int kRestoreProjectLoadFromWrk = 0;
inline constexpr int kRestoreProjectNoWrk = 1;
inline constexpr int kRestoreLayoutFile = 2;

// Contexts of LoadState and SaveState.
inline constexpr int kStateProjectData = 0;
inline constexpr int kStateLayoutFile = 1;
inline constexpr int kStateViewData = 2;  // loading "View Data"; saving it uses context 1

class CBaseAppViewFactory {
public:
    CBaseAppViewFactory();
    virtual ~CBaseAppViewFactory();
    CBaseAppViewFactory(const CBaseAppViewFactory&) = delete;
    CBaseAppViewFactory& operator=(const CBaseAppViewFactory&) = delete;

    virtual void GetViewTypeGuid(GUID* out) = 0;
    // The frame class for a host; null means the factory's default host.
    virtual const CRuntimeClass* GetFrameClass(const GUID* host) = 0;
    virtual const CRuntimeClass* GetViewClass() = 0;
    virtual UINT GetExtraResourceId() { return 0; }
    virtual void GetSecondGuid(GUID* out) = 0;
    virtual UINT GetMenuId() { return 0; }
    virtual UINT GetTitleStringId() { return 0; }
    virtual UINT GetAcceleratorId() { return 0; }
    virtual BOOL IsOneViewPerDocument() { return TRUE; }
    virtual BOOL IsViewType(const GUID* guid);
    // TRUE for sources 0 (project data, "LoadFromWrkFiles" on) and 2 (layout files).
    virtual BOOL CanRestore(int source);
    virtual BOOL LoadSettings() { return TRUE; }
    virtual BOOL OnInitInstance() { return TRUE; }
    virtual BOOL SaveSettings() { return TRUE; }

    // The document's existing view when the type keeps one per document (activated), else a new
    // view in a new frame of the host's class; null when none could be made.
    virtual CBaseAppView* CreateView(CBaseDocument* doc, const GUID* host);

    const GUID& GetDefaultHost() const { return m_defaultHost; }
    void SetDefaultHost(const GUID& host) { m_defaultHost = host; }
    // The open view of a document (one-view-per-document types only), or null.
    CBaseAppView* GetOpenView(CBaseDocument* doc) const;
    int GetOpenViewCount() const { return m_openViews.GetCount(); }

private:
    friend class CBaseAppView;
    GUID m_defaultHost = GUID_NULL;
    CDict<CBaseDocument*, CBaseAppView*> m_openViews{16};
};

// The shell's registry of all factories, by the command id that opens each view type.
using CViewFactoryRegistry = CDict<int, CBaseAppViewFactory*>;

class CBaseAppView : public CManagedWindow {
public:
    explicit CBaseAppView(void* owner = nullptr);
    ~CBaseAppView() override;

    // Notifications of the program (no effect here).
    virtual void OnAppActivate() {}
    virtual void OnAppDeactivate() {}
    virtual void OnTrackListChanged() {}
    virtual void OnRefreshAll() {}
    virtual void OnAppNotify(WPARAM, LPARAM) {}
    virtual CBaseAppViewFactory* GetFactory() = 0;
    // The nearest MDI child frame above the view window (null at the MDI main frame).
    virtual CMDIChildWnd* GetMDIChildFrame();
    // The nearest frame above the view window.
    virtual CFrameWnd* GetAppParentFrame();
    virtual void SetOwnerFrame(CBaseAppFrame* frame);
    virtual CView* GetMainView();
    virtual BOOL IsClosable() { return TRUE; }
    virtual int GetViewCommandId() = 0;
    // Makes the caption of the view's frame from its document's title (changed in place).
    virtual void FormatTitle(CString& title) = 0;
    // The window of this app view.
    virtual CWnd* GetViewWnd() = 0;
    // Whether the view takes its keys itself: TRUE keeps the application's accelerators from
    // translating them before the view sees them.
    virtual BOOL HandlesKeys() { return FALSE; }
    virtual BOOL CollectTracks(CSet<std::int32_t>*, BOOL) { return FALSE; }
    virtual BOOL LoadState(CFile*, const GUID*, std::uint32_t, int) { return TRUE; }
    virtual BOOL SaveState(CFile*, int) { return TRUE; }
    virtual BOOL IsPersistent() { return TRUE; }
    virtual void OnStateRestored() {}
    // "View Data" under the view type's key of the application key.
    virtual BOOL SaveViewData();
    virtual BOOL LoadViewData();
    virtual BOOL HasViewData();
    // A view joins its factory's open views when it gets its document (one-view-per-document
    // types) and leaves them, saving its "View Data", when it leaves the document.
    virtual BOOL RegisterWithFactory(CBaseDocument* doc);
    virtual void UnregisterFromFactory(CBaseDocument* doc);

    // 0 activate, 1 restore and activate, 2 minimise (then activate), 3 restore and maximise.
    void SetFrameState(int state);
    CBaseAppFrame* GetOwnerFrame() const { return m_pOwnerFrame; }
    void* GetOwner() const { return m_pOwner; }

private:
    CBaseAppFrame* m_pOwnerFrame = nullptr;
    void* m_pOwner;
};

// The live app views.
CSet<CBaseAppView*>& GetAppViewSet();

CBaseAppView* GetActiveAppView();
CDocument* GetActiveViewDocument();
CBaseDocument* GetActiveBaseDocument();
CBaseAppView* FindAppViewOfWindow(CWnd* wnd);
CBaseAppView* GetFocusedAppView();
// The first MDI child (top of the z-order first) whose view comes from the factory, skipping one.
CBaseAppView* FindViewOfFactory(CBaseAppViewFactory* factory, CBaseAppView* skip);

BOOL LoadAllFactorySettings(CViewFactoryRegistry* registry);
BOOL NotifyFactoriesInitInstance();
BOOL SaveAllFactorySettings();
CViewFactoryRegistry* GetViewFactoryRegistry();
// The first factory, in registry order, that claims the GUID.
CBaseAppViewFactory* FindFactoryOfViewType(const GUID* guid);

// Closes (through their frames) the closable views whose main view belongs to the document.
void CloseViewsOfDocument(CBaseDocument* doc);
BOOL IsClosingViews();

// Cascading of MDI placements that share a corner; cleared while views are rebuilt from project
// data.
BOOL GetPlacementCascade();
void SetPlacementCascade(BOOL on);
void FitPlacementToScreen(CBaseAppView* view, WINDOWPLACEMENT* placement);
void ApplyWindowPlacement(CBaseAppView* view, CFrameWnd* frame, const WINDOWPLACEMENT* placement);

CString GuidToString(const GUID& guid);
// FALSE when the text is not a braced GUID.
BOOL GuidFromString(const CString& text, GUID* guid);
