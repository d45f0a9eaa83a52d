// The frames of plug-in property windows and the ways into them: CEffectPropsViewFactory (the
// view type, registered under a key no command uses), CEffectPropsFrame (what both frames share:
// the app-view face, the title, the window-layout record), a floating frame (every new window
// opens in one) and an MDI child frame; moving between them carries the same view, pages and
// all. ShowEffectPropsView opens or brings forward the window of a plug-in object;
// CloseEffectPropsViewFor closes it before the plug-in goes away. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>

#include "interfaces/effect_props_views.h"
#include "interfaces/plugin_ref.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"
#include "ui/views/console/effect_props_record.h"
#include "ui/views/console/effect_props_view.h"

class CBaseDocument;
class CSeq;

inline constexpr UINT kEffectPropsMenuId = 411;
inline constexpr UINT kEffectPropsTitleStringId = 18185;

class CEffectPropsViewFactory : public CAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = kEffectPropsViewTypeGuid; }
    // The floating frame for the floating host (given, else remembered); the docked frame for
    // any other, also when neither names one.
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override { return CEffectPropsView::Class(); }
    void GetSecondGuid(GUID* out) override { *out = kFloatingHostGuid; }
    UINT GetMenuId() override { return kEffectPropsMenuId; }
    UINT GetTitleStringId() override { return kEffectPropsTitleStringId; }
    // Uniqueness is per plug-in object, not per document.
    BOOL IsOneViewPerDocument() override { return FALSE; }
};
CEffectPropsViewFactory* GetEffectPropsViewFactory();
// Registers the factory under its key and offers the open and close calls to the edit commands.
BOOL RegisterEffectPropsViewType();

class CEffectPropsFrame : public CAppView {
public:
    explicit CEffectPropsFrame(CFrameWnd* host) : m_host(host) {}

    // The view inside the frame, or null.
    CEffectPropsView* GetPropsView() const;

    CBaseAppViewFactory* GetFactory() override { return GetEffectPropsViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_CONSOLE); }
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return m_host; }
    CView* GetMainView() override { return GetPropsView(); }
    // Layout files: the plug-in's place and the frame's placement (nothing for stand-alone
    // effects); reading finds the plug-in again or closes the frame.
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;

    // The record the frame would write; FALSE for a view that is not restorable.
    BOOL MakeInstanceRecord(EffectPropsInstanceRecord* out);
    // Finds the plug-in the record names in the frame's project and shows its pages; FALSE (and
    // the frame closes) when it is gone, of another class or of a kind that is not restored.
    BOOL ApplyInstanceRecord(const EffectPropsInstanceRecord& record);

protected:
    // Moves the view into a new frame of the other kind at the rectangle (view, pages and
    // registration kept); the new frame, or null.
    CFrameWnd* MoveViewTo(const GUID& host, const RECT& rect);
    void PostClose();
    // Shows the synth at the record's rack index in the frame's view.
    BOOL OpenRackSynth(CEffectPropsView* view, CSeq* seq, const EffectPropsInstanceRecord& record);
    // Initialises the view with the found plug-in (whose reference it takes over) and places the
    // frame as recorded, unless the plug-in came through the adapter.
    BOOL ShowRestored(CEffectPropsView* view, IUnknown* object, const PlugInRef& ref,
                      const EffectPropsInstanceRecord& record);

    CFrameWnd* m_host;
};

class CEffectPropsViewFloatingFrame : public CFloatingFrame, public CEffectPropsFrame {
public:
    CEffectPropsViewFloatingFrame();
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // Docking into the MDI area moves the view into an MDI child frame; later views still float.
    void AttachToHost(const GUID* host) override;
    // A restored window floats at its saved place, except that of an adapter-hosted plug-in,
    // which keeps the size its pages gave it.
    void ShowFrame() override;
};

class CEffectPropsViewDockedFrame : public CChildFrame, public CEffectPropsFrame {
public:
    CEffectPropsViewDockedFrame();
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void FloatAt(const RECT* rect) override;
};

// Opens the property window of the plug-in (taking over the caller's reference), or brings the
// open one forward; the window's app view, or null when the plug-in has no pages.
CBaseAppView* ShowEffectPropsView(CEffectPropsViewFactory* factory, CBaseDocument* doc, IUnknown* object,
                                  const PlugInRef* ref, std::uint32_t kind);
// Asks the window of the plug-in to close (it goes when the request is handled); FALSE when none
// is open.
BOOL CloseEffectPropsViewFor(IUnknown* object);
