/*
 * Opens, restores, saves, docks, floats and closes the windows that show a plug-in's property
 * pages. A request first asks the registry of open views, so a plug-in object that already has a
 * window gets it brought forward; otherwise the factory builds a frame, the view inside takes the
 * object over and the frame is placed. Layout files hold a fixed record of owner kind, owner id
 * and position, and restoring looks the object up again from these before showing it. Floating and
 * docked frames share one base, and switching between them re-parents the living view into a new
 * frame before the old one is destroyed.
 */
#include "ui/views/console/effect_props_frames.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/persist/legacy_file.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/aud_effects_bin.h"
#include "interfaces/audio_bus.h"
#include "interfaces/fx_chain.h"
#include "interfaces/plugin_adapter.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/system/text.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/track_commands.h"
#include "ui/framework/views/base_document.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/quorvane_doc.h"

namespace {

// A restored window's record takes its name in the ANSI code page, cut so its last byte stays 0.
void SetRestoredName(PlugInRef* ref, std::u16string_view name) {
    // The copy adds no terminator of its own, so it relies on the callers having value-initialised
    // the record first.
    const std::string ansi = platform::text::toAnsi(name);
    std::memcpy(ref->name, ansi.data(), std::min(ansi.size(), sizeof ref->name - 1));
}

const CRuntimeClass kFloatingFrameClass("CEffectPropsViewFloatingFrame",
                                        []() -> CWnd* { return new CEffectPropsViewFloatingFrame; });
const CRuntimeClass kDockedFrameClass("CEffectPropsViewDockedFrame",
                                      []() -> CWnd* { return new CEffectPropsViewDockedFrame; });

// The registered open and close calls the edit commands use.
class EffectPropsViews final : public IEffectPropsViews {
public:
    // The leading :: is needed: without it the name would resolve to this member, which would call
    // itself without end.
    void CloseEffectPropsViewFor(IUnknown* plugin) override { ::CloseEffectPropsViewFor(plugin); }
    BOOL ShowEffectPropsView(CDocument* doc, IUnknown* plugin, const PlugInRef* ref, std::uint32_t kind) override {
        auto* base = dynamic_cast<CBaseDocument*>(doc);
        if (!base) {
            // The caller's reference is taken over by this call, so a document of another type has
            // to release it here, as the global function does on its own early exits.
            if (plugin) plugin->Release();
            return FALSE;
        }
        return ::ShowEffectPropsView(GetEffectPropsViewFactory(), base, plugin, ref, kind) != nullptr;
    }
};

// Whether the plug-in is hosted through the plug-in adapter: its window keeps the size its pages
// give it instead of a saved one.
bool IsAdapterPlugIn(IUnknown* object) {
    void* adapter = nullptr;
    // The query hands back a counted reference. Its presence is the whole answer, so the reference
    // is given back at once.
    if (!object || FAILED(object->QueryInterface(IPlugInAdapter::iid, &adapter)) || !adapter) return false;
    static_cast<IUnknown*>(adapter)->Release();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- factory

const CRuntimeClass* CEffectPropsViewFactory::GetFrameClass(const GUID* host) {
    // MoveViewTo also asks here, naming its target host, to learn which frame class to build.
    const GUID kind = host ? *host : GetDefaultHost();
    return kind == kFloatingHostGuid ? &kFloatingFrameClass : &kDockedFrameClass;
}

CEffectPropsViewFactory* GetEffectPropsViewFactory() {
    // Built on the first call and kept for the life of the program, so the host remembered through
    // SetDefaultHost is shared by the property windows.
    static CEffectPropsViewFactory factory;
    return &factory;
}

BOOL RegisterEffectPropsViewType() {
    // Static because SetEffectPropsViews is given its address, which has to stay valid after this
    // function returns.
    static EffectPropsViews views;
    SetEffectPropsViews(&views);
    return RegisterAppViewFactory(kEffectPropsViewKey, GetEffectPropsViewFactory());
}

// ---------------------------------------------------------------- shared frame part

CEffectPropsView* CEffectPropsFrame::GetPropsView() const {
    // Looks through the host's direct child windows rather than at a stored pointer, so the answer
    // stays right when MoveViewTo carries the view elsewhere: the old frame then finds none.
    // FromHandlePermanent gives null for child windows that have no CWnd of their own, and the
    // cast passes over those.
    if (!m_host || !m_host->m_hWnd) return nullptr;
    for (HWND c = ::GetWindow(m_host->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (auto* view = dynamic_cast<CEffectPropsView*>(CWnd::FromHandlePermanent(c))) return view;
    }
    return nullptr;
}

void CEffectPropsFrame::FormatTitle(CString& title) {
    // Without a view the caller's text is left as it was.
    if (CEffectPropsView* view = GetPropsView()) view->BuildTitle(title);
}

void CEffectPropsFrame::PostClose() {
    // Posted rather than sent, so a call still running on this frame, such as LoadState, returns
    // before the frame begins to close.
    if (m_host && m_host->m_hWnd) ::PostMessageW(m_host->m_hWnd, WM_CLOSE, 0, 0);
}

BOOL CEffectPropsFrame::MakeInstanceRecord(EffectPropsInstanceRecord* out) {
    // The record is filled locally and copied out at the end, so a FALSE result leaves the
    // caller's record untouched.
    CEffectPropsView* view = GetPropsView();
    if (!view || !view->GetObject()) return FALSE;
    const std::uint32_t kind = view->GetOwnerKind();
    EffectPropsInstanceRecord record;
    if (kind == kFxOwnerSynthRack) {
        // A rack synth is found again by its place in the rack.
        record.ownerId = -1;
        if (!view->FindRackIndex(&record.position)) return FALSE;
    } else if (kind == kFxOwnerChannelEq) {
        // The node whose channel EQ it is; the position stays unused.
        if (!view->FindEqOwner(&record.ownerId)) return FALSE;
    } else if (kind != kFxOwnerTrackChain && kind != kFxOwnerBusChain) {
        // A stand-alone effect has no place in the project from which it could be found again.
        return FALSE;
    } else if (!view->FindChainOwner(&record.ownerId, &record.position)) {
        return FALSE;  // the lookup may move the effect to the other kind of owner
    }
    // GetWindowPlacement requires the length to be set beforehand.
    record.placement.length = sizeof(WINDOWPLACEMENT);
    ::GetWindowPlacement(m_host->m_hWnd, &record.placement);
    // A minimised or maximised window is recorded as a normal one. Its rcNormalPosition still
    // holds the restored rectangle, so it comes back at its ordinary size.
    if (record.placement.showCmd != SW_SHOWNORMAL) record.placement.showCmd = SW_SHOWNORMAL;
    record.clsid = view->GetPlugInRef().clsid;
    // Read again rather than taken from kind: FindChainOwner may have switched the view from track
    // to bus or back, and the owner id just stored belongs to the new kind.
    record.kind = view->GetOwnerKind();
    *out = record;
    return TRUE;
}

BOOL CEffectPropsFrame::SaveState(CFile* file, int) {
    EffectPropsInstanceRecord record;
    // A window that cannot be found again later (a stand-alone effect, an owner that is gone)
    // writes nothing.
    if (!MakeInstanceRecord(&record)) return TRUE;
    const auto bytes = record.ToBytes();
    // The return value reports a failed write; having nothing to write counts as success above.
    return SUCCEEDED(file->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

BOOL CEffectPropsFrame::LoadState(CFile* file, const GUID* guid, std::uint32_t length, int) {
    EffectPropsInstanceRecord record;
    // FALSE means the record itself could not be read. A readable record whose plug-in cannot be
    // shown still returns TRUE, and the frame is asked to close instead.
    if (!ReadEffectPropsInstance(file, guid, length, &record)) return FALSE;
    if (!ApplyInstanceRecord(record)) PostClose();
    return TRUE;
}

BOOL CEffectPropsFrame::ApplyInstanceRecord(const EffectPropsInstanceRecord& record) {
    // Finds the object by owner kind, then hands one counted reference to ShowRestored. Paths that
    // stop after obtaining the object release it themselves.
    CEffectPropsView* view = GetPropsView();
    auto* doc = view ? dynamic_cast<CQuorvaneDoc*>(view->GetDocument()) : nullptr;
    // Effects of a track's or a bus's chain are found again, and only into a frame not yet showing one.
    if (!doc || view->GetObject()) return FALSE;
    CSeq* seq = doc->GetSeq();
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    // A missing topology, a failed lookup and an absent bus give the same null, so the users of
    // this lambda need to test just one pointer.
    auto nodeChain = [topology](std::int32_t id) -> IFxChain* {
        IAudioBus* bus = nullptr;
        return topology && SUCCEEDED(topology->GetBus(id, &bus)) && bus ? bus->GetFxChain() : nullptr;
    };
    if (record.kind == kFxOwnerSynthRack) return OpenRackSynth(view, seq, record);
    if (record.kind == kFxOwnerChannelEq) {
        IAudioBus* bus = nullptr;
        // The EQ is reached through the same object as the node's chain, by its IAudEffectsBin
        // side; a null chain casts to null and ends in the FALSE below.
        auto* eq = topology && SUCCEEDED(topology->GetBus(record.ownerId, &bus)) && bus
                       ? dynamic_cast<IAudEffectsBin*>(bus->GetFxChain())
                       : nullptr;
        IUnknown* object = nullptr;
        if (!eq || FAILED(eq->GetEqFilter(&object)) || !object) return FALSE;
        // An object that already has a window keeps it. The reference just obtained is given back
        // and this frame is refused.
        if (FindEffectPropsView(object)) {
            object->Release();
            return FALSE;
        }
        // Named as a strip names its EQ when it opens it; the class is the one recorded.
        PlugInRef ref{};
        InitPlugInRefEx(&ref);
        ref.clsid = record.clsid;
        SetRestoredName(&ref, LoadResString(CEffectPropsView::kChannelEqName));
        return ShowRestored(view, object, ref, record);
    }
    IFxChain* chain = nullptr;
    if (record.kind == kFxOwnerTrackChain) {
        std::int32_t trackId = record.ownerId;
        // Files of earlier majors recorded the track's position.
        const std::int32_t major = seq ? seq->GetFileVersion(0) : -1;
        // Without a sequence the major is -1 and the stored number is taken as an id.
        if (major >= 0 && major < CSeq::kFirstCurrentMajor) {
            // In these files an owner of 2 means the third track. The range is checked first,
            // since the project may have fewer tracks now, and GetTrackIdAt then gives the id used
            // below.
            if (trackId < 0 || trackId >= doc->GetTrackCount(FALSE)) return FALSE;
            trackId = doc->GetTrackIdAt(trackId, FALSE);
        }
        CTrack* track = doc->GetTrackById(trackId);
        if (!track) return FALSE;
        IFxChain* stripChain = nullptr;
        track->GetStrip().GetFxContainer(&stripChain, FALSE, nullptr);
        // A MIDI track's effects are its strip's; an audio track's are its node's, or its strip's
        // when the node has none.
        chain = track->IsAudioTrack() ? nodeChain(trackId) : stripChain;
        if (!chain) chain = stripChain;
    } else if (record.kind == kFxOwnerBusChain) {
        chain = nodeChain(record.ownerId);
    } else {
        return FALSE;  // stand-alone effects and unknown kinds are not restored
    }
    // The chain may have become shorter since the layout was saved. With three plug-ins the
    // positions 0 to 2 are accepted and 3 is refused.
    if (!chain || record.position < 0 || record.position >= chain->GetPlugInCount()) return FALSE;
    PlugInRef ref{};
    InitPlugInRefEx(&ref);
    // The position alone is not enough, as another effect may sit there now. Comparing the class
    // keeps the frame from opening on a different kind of plug-in; another instance of the same
    // class is accepted.
    if (!chain->GetPlugInInfo(record.position, &ref) || ref.clsid != record.clsid) return FALSE;
    IUnknown* object = nullptr;
    if (FAILED(chain->GetPlugIn(record.position, &object)) || !object) return FALSE;
    if (FindEffectPropsView(object)) {
        object->Release();
        return FALSE;
    }
    return ShowRestored(view, object, ref, record);
}

BOOL CEffectPropsFrame::OpenRackSynth(CEffectPropsView* view, CSeq* seq, const EffectPropsInstanceRecord& record) {
    ISynthRack* rack = seq ? seq->GetSynthRack() : nullptr;
    // Rack entries are found by index alone, so a rack that has shrunk below the recorded index
    // ends here.
    if (!rack || record.position < 0 || record.position >= rack->GetSynthCount()) return FALSE;
    IUnknown* object = rack->GetSynth(record.position);
    if (!object) return FALSE;  // not loaded
    // From here on the reference from GetSynth is held, so refusing a synth that already has a
    // window must release it.
    if (FindEffectPropsView(object)) {
        object->Release();
        return FALSE;
    }
    // The rack's record of the synth: its class (the rack keeps one per entry, which is also the
    // second identifier) and the name the rack shows. A rack has no other kind of plug-in, so
    // there is no class to compare.
    PlugInRef ref{};
    InitPlugInRefEx(&ref);
    ref.clsid = rack->GetClsid(record.position);
    ref.instanceId = ref.clsid;
    SetRestoredName(&ref, rack->GetDisplayName(record.position));
    return ShowRestored(view, object, ref, record);
}

BOOL CEffectPropsFrame::ShowRestored(CEffectPropsView* view, IUnknown* object, const PlugInRef& ref,
                                     const EffectPropsInstanceRecord& record) {
    // No release on failure: Initialise stores the object in the view before it can fail on a
    // non-null object, and the view's destructor releases it.
    if (!view->Initialise(object, &ref, record.kind)) return FALSE;
    if (IsAdapterPlugIn(object)) {
        // Shown where and as large as its pages put it.
        ::ShowWindow(m_host->m_hWnd, SW_SHOWNORMAL);
        return TRUE;
    }
    WINDOWPLACEMENT placement = record.placement;
    // FitPlacementToScreen gets a copy to adjust, since the record is const, and runs before the
    // placement is applied.
    FitPlacementToScreen(this, &placement);
    ::SetWindowPlacement(m_host->m_hWnd, &placement);
    return TRUE;
}

CFrameWnd* CEffectPropsFrame::MoveViewTo(const GUID& host, const RECT& rect) {
    // Returns null with the view still in its old frame when no new frame can be made. Destroying
    // the old frame is left to the callers, which do so after a successful move.
    CEffectPropsView* view = GetPropsView();
    CDocument* doc = view ? view->GetDocument() : nullptr;
    auto* base = dynamic_cast<CBaseDocument*>(doc);
    CBaseDocTemplate* tmpl = base ? base->GetDocTemplate() : nullptr;
    if (!tmpl) return nullptr;
    const CRuntimeClass* oldFrame = nullptr;
    const CRuntimeClass* oldView = nullptr;
    // The new frame is made without a view of its own: this one moves into it.
    tmpl->SwapFrameAndViewClass(GetFactory()->GetFrameClass(&host), nullptr, &oldFrame, &oldView);
    CFrameWnd* frame = tmpl->CreateNewFrame(doc, nullptr);
    // The view is re-parented before the new frame is sized and laid out, so that
    // InitialUpdateFrame and RecalcLayout already find it in place.
    if (frame) {
        ::SetParent(view->m_hWnd, frame->m_hWnd);
        frame->SetActiveView(view, FALSE);
        if (auto* appView = dynamic_cast<CBaseAppView*>(frame)) appView->SetOwnerFrame(dynamic_cast<CBaseAppFrame*>(frame));
        ::SetWindowPos(frame->m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        tmpl->InitialUpdateFrame(frame, doc, TRUE);
        frame->RecalcLayout();
        view->UpdateFrameTitle();
    }
    // Put back whether or not a frame was made. Otherwise the next frame built from this template
    // would get the property window's class and no view.
    tmpl->SwapFrameAndViewClass(oldFrame, oldView, nullptr, nullptr);
    return frame;
}

// ---------------------------------------------------------------- floating frame

CEffectPropsViewFloatingFrame::CEffectPropsViewFloatingFrame() : CEffectPropsFrame(this) {}

BOOL CEffectPropsViewFloatingFrame::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!CFloatingFrame::PreCreateWindow(cs)) return FALSE;
    // Cleared after the base class has run, so these bits also go when the base class sets them.
    cs.style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX | WS_MAXIMIZE);
    cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
    return TRUE;
}

void CEffectPropsViewFloatingFrame::ShowFrame() {
    CEffectPropsView* view = GetPropsView();
    if (!view || !IsAdapterPlugIn(view->GetObject())) {
        CFloatingFrame::ShowFrame();
        return;
    }
    // An adapter-hosted plug-in floats at the window's present rectangle, which Initialise has
    // computed from the page sizes, instead of taking the base class's way.
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    FloatAt(&r);
}

void CEffectPropsViewFloatingFrame::AttachToHost(const GUID* host) {
    // Just the two MDI hosts cause a move, and a frame without a view has nothing to move; other
    // cases keep the base behaviour.
    if (!host || !(*host == kMdiMainHostGuid || *host == kMdiHostGuid) || !GetPropsView()) {
        CFloatingFrame::AttachToHost(host);
        return;
    }
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    FitFloatingRectToMDIClient(&r);
    // When no docked frame could be made, this frame stays open with its view.
    if (!MoveViewTo(kMdiHostGuid, r)) return;
    // The remembered host serves calls that name none. ShowEffectPropsView names the floating host
    // itself, so new windows still float.
    GetFactory()->SetDefaultHost(kMdiHostGuid);
    // Must follow the move: destroyed earlier, the frame would take the view, still its child
    // window, with it.
    DestroyWindow();
}

// ---------------------------------------------------------------- docked frame

CEffectPropsViewDockedFrame::CEffectPropsViewDockedFrame() : CEffectPropsFrame(this) {}

BOOL CEffectPropsViewDockedFrame::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!CChildFrame::PreCreateWindow(cs)) return FALSE;
    cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
    return TRUE;
}

void CEffectPropsViewDockedFrame::FloatAt(const RECT* rect) {
    if (!rect || !GetPropsView()) return;
    CFrameWnd* frame = MoveViewTo(kFloatingHostGuid, *rect);
    if (!frame) return;
    // The new frame has its rectangle from MoveViewTo already; this call gives the floating frame
    // the same rectangle through its own floating path before it is shown.
    if (auto* floating = dynamic_cast<CFloatingFrame*>(frame)) floating->FloatAt(rect);
    ::ShowWindow(frame->m_hWnd, SW_SHOW);
    // Last, because the view has left this frame by now and the frame is not to be used after its
    // destruction.
    MDIDestroy();
}

// ---------------------------------------------------------------- opening and closing

CBaseAppView* ShowEffectPropsView(CEffectPropsViewFactory* factory, CBaseDocument* doc, IUnknown* object,
                                  const PlugInRef* ref, std::uint32_t kind) {
    // The caller's reference is used up on the paths below: released when a window is already open
    // or none could be made, otherwise owned by the view, even when Initialise fails.
    if (!object) return nullptr;
    if (CEffectPropsView* open = FindEffectPropsView(object)) {
        object->Release();
        CFrameWnd* frame = open->GetParentFrame();
        if (!frame) return nullptr;
        ::ShowWindow(frame->m_hWnd, SW_RESTORE);
        // A docked frame is an MDI child and is activated within the MDI area, while a floating
        // frame is activated as a window of its own.
        if (auto* docked = dynamic_cast<CEffectPropsViewDockedFrame*>(frame)) MDIActivateFrame(docked);
        else ::SetActiveWindow(frame->m_hWnd);
        return dynamic_cast<CBaseAppView*>(frame);
    }
    CBaseAppView* appView = factory && doc ? factory->CreateView(doc, &kFloatingHostGuid) : nullptr;
    auto* frame = dynamic_cast<CEffectPropsFrame*>(appView);
    CEffectPropsView* view = frame ? frame->GetPropsView() : nullptr;
    if (!view) {
        // The factory may have produced a window without a usable property view; that window is
        // removed so that no empty frame stays behind.
        if (CFrameWnd* made = appView ? appView->GetAppParentFrame() : nullptr) made->DestroyWindow();
        object->Release();
        return nullptr;
    }
    if (!view->Initialise(object, ref, kind)) {
        // The view owns the object now; its frame goes with it.
        if (CWnd* host = frame->GetViewWnd()) host->DestroyWindow();
        return nullptr;
    }
    // Initialise has just sized the window around its pages, so the frame floats at that very
    // rectangle.
    if (auto* floating = dynamic_cast<CEffectPropsViewFloatingFrame*>(frame)) {
        RECT r{};
        ::GetWindowRect(floating->m_hWnd, &r);
        floating->FloatAt(&r);
        ::ShowWindow(floating->m_hWnd, SW_SHOW);
        ::RedrawWindow(floating->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        factory->SetDefaultHost(kFloatingHostGuid);
    }
    return appView;
}

BOOL CloseEffectPropsViewFor(IUnknown* object) {
    // A null object finds no view and so gives FALSE.
    CEffectPropsView* view = FindEffectPropsView(object);
    CFrameWnd* frame = view ? view->GetParentFrame() : nullptr;
    return frame && ::PostMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
}
