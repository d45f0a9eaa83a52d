#include "ui/views/console/effect_props_frames.h"

#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "interfaces/fx_chain.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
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

const CRuntimeClass kFloatingFrameClass("CEffectPropsViewFloatingFrame",
                                        []() -> CWnd* { return new CEffectPropsViewFloatingFrame; });
const CRuntimeClass kDockedFrameClass("CEffectPropsViewDockedFrame",
                                      []() -> CWnd* { return new CEffectPropsViewDockedFrame; });

void PutU32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
void PutGuid(std::uint8_t* at, const GUID& g) {
    PutU32(at, g.Data1);
    at[4] = static_cast<std::uint8_t>(g.Data2);
    at[5] = static_cast<std::uint8_t>(g.Data2 >> 8);
    at[6] = static_cast<std::uint8_t>(g.Data3);
    at[7] = static_cast<std::uint8_t>(g.Data3 >> 8);
    std::memcpy(at + 8, g.Data4, 8);
}
GUID GetGuid(const std::uint8_t* at) {
    GUID g{};
    g.Data1 = GetU32(at);
    g.Data2 = static_cast<std::uint16_t>(at[4] | at[5] << 8);
    g.Data3 = static_cast<std::uint16_t>(at[6] | at[7] << 8);
    std::memcpy(g.Data4, at + 8, 8);
    return g;
}

// The registered open and close calls the edit commands use.
class EffectPropsViews final : public IEffectPropsViews {
public:
    void CloseEffectPropsViewFor(IUnknown* plugin) override { ::CloseEffectPropsViewFor(plugin); }
    BOOL ShowEffectPropsView(CDocument* doc, IUnknown* plugin, const PlugInRef* ref, std::uint32_t kind) override {
        auto* base = dynamic_cast<CBaseDocument*>(doc);
        if (!base) {
            if (plugin) plugin->Release();
            return FALSE;
        }
        return ::ShowEffectPropsView(GetEffectPropsViewFactory(), base, plugin, ref, kind) != nullptr;
    }
};

}  // namespace

// ---------------------------------------------------------------- factory

const CRuntimeClass* CEffectPropsViewFactory::GetFrameClass(const GUID* host) {
    const GUID kind = host ? *host : GetDefaultHost();
    return kind == kFloatingHostGuid ? &kFloatingFrameClass : &kDockedFrameClass;
}

CEffectPropsViewFactory* GetEffectPropsViewFactory() {
    static CEffectPropsViewFactory factory;
    return &factory;
}

BOOL RegisterEffectPropsViewType() {
    static EffectPropsViews views;
    SetEffectPropsViews(&views);
    return RegisterAppViewFactory(kEffectPropsViewKey, GetEffectPropsViewFactory());
}

// ---------------------------------------------------------------- instance record

std::array<std::uint8_t, EffectPropsInstanceRecord::kSize> EffectPropsInstanceRecord::ToBytes() const {
    std::array<std::uint8_t, kSize> out{};
    const std::uint32_t words[11] = {44,
                                     placement.flags,
                                     placement.showCmd,
                                     static_cast<std::uint32_t>(placement.ptMinPosition.x),
                                     static_cast<std::uint32_t>(placement.ptMinPosition.y),
                                     static_cast<std::uint32_t>(placement.ptMaxPosition.x),
                                     static_cast<std::uint32_t>(placement.ptMaxPosition.y),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.left),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.top),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.right),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.bottom)};
    for (int i = 0; i < 11; ++i) PutU32(out.data() + 4 * i, words[i]);
    PutGuid(out.data() + 44, clsid);
    PutU32(out.data() + 60, kind);
    PutU32(out.data() + 64, static_cast<std::uint32_t>(ownerId));
    PutU32(out.data() + 68, static_cast<std::uint32_t>(position));
    return out;
}

BOOL EffectPropsInstanceRecord::FromBytes(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size != kSize) return FALSE;
    auto word = [&](int i) { return GetU32(bytes + 4 * i); };
    auto signedWord = [&](int i) { return static_cast<LONG>(static_cast<std::int32_t>(word(i))); };
    placement.length = sizeof(WINDOWPLACEMENT);
    placement.flags = word(1);
    placement.showCmd = word(2);
    placement.ptMinPosition = POINT{signedWord(3), signedWord(4)};
    placement.ptMaxPosition = POINT{signedWord(5), signedWord(6)};
    placement.rcNormalPosition = RECT{signedWord(7), signedWord(8), signedWord(9), signedWord(10)};
    clsid = GetGuid(bytes + 44);
    kind = GetU32(bytes + 60);
    ownerId = static_cast<std::int32_t>(GetU32(bytes + 64));
    position = static_cast<std::int32_t>(GetU32(bytes + 68));
    return TRUE;
}

// ---------------------------------------------------------------- shared frame part

CEffectPropsView* CEffectPropsFrame::GetPropsView() const {
    if (!m_host || !m_host->m_hWnd) return nullptr;
    for (HWND c = ::GetWindow(m_host->m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (auto* view = dynamic_cast<CEffectPropsView*>(CWnd::FromHandlePermanent(c))) return view;
    }
    return nullptr;
}

void CEffectPropsFrame::FormatTitle(CString& title) {
    if (CEffectPropsView* view = GetPropsView()) view->BuildTitle(title);
}

void CEffectPropsFrame::PostClose() {
    if (m_host && m_host->m_hWnd) ::PostMessageW(m_host->m_hWnd, WM_CLOSE, 0, 0);
}

BOOL CEffectPropsFrame::MakeInstanceRecord(EffectPropsInstanceRecord* out) {
    CEffectPropsView* view = GetPropsView();
    if (!view || !view->GetObject() || view->GetOwnerKind() != kFxOwnerTrackChain) return FALSE;
    EffectPropsInstanceRecord record;
    record.placement.length = sizeof(WINDOWPLACEMENT);
    ::GetWindowPlacement(m_host->m_hWnd, &record.placement);
    if (record.placement.showCmd != SW_SHOWNORMAL) record.placement.showCmd = SW_SHOWNORMAL;
    record.clsid = view->GetPlugInRef().clsid;
    record.kind = view->GetOwnerKind();
    if (!view->FindChainOwner(&record.ownerId, &record.position)) return FALSE;
    *out = record;
    return TRUE;
}

BOOL CEffectPropsFrame::SaveState(CFile* file, int) {
    EffectPropsInstanceRecord record;
    // A window that cannot be found again later (a stand-alone effect, an owner that is gone)
    // writes nothing.
    if (!MakeInstanceRecord(&record)) return TRUE;
    const auto bytes = record.ToBytes();
    return SUCCEEDED(file->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

BOOL CEffectPropsFrame::LoadState(CFile* file, const GUID* guid, std::uint32_t length, int) {
    if (!file || !guid || *guid != kEffectPropsViewTypeGuid || length != EffectPropsInstanceRecord::kSize) return FALSE;
    std::uint8_t bytes[EffectPropsInstanceRecord::kSize] = {};
    const std::uint32_t read = file->Read(bytes, sizeof bytes);
    if (read != sizeof bytes) return FALSE;
    EffectPropsInstanceRecord record;
    if (!record.FromBytes(bytes, read)) return FALSE;
    if (!ApplyInstanceRecord(record)) PostClose();
    return TRUE;
}

BOOL CEffectPropsFrame::ApplyInstanceRecord(const EffectPropsInstanceRecord& record) {
    CEffectPropsView* view = GetPropsView();
    auto* doc = view ? dynamic_cast<CQuorvaneDoc*>(view->GetDocument()) : nullptr;
    // Only effects of a track's chain are found again here.
    if (!doc || record.kind != kFxOwnerTrackChain) return FALSE;
    CTrack* track = doc->GetTrackById(record.ownerId);
    IFxChain* chain = nullptr;
    if (!track || !track->GetStrip().GetFxContainer(&chain, FALSE, nullptr) || !chain) return FALSE;
    if (record.position < 0 || record.position >= chain->GetPlugInCount()) return FALSE;
    PlugInRef ref{};
    InitPlugInRefEx(&ref);
    if (!chain->GetPlugInInfo(record.position, &ref) || ref.clsid != record.clsid) return FALSE;
    IUnknown* object = nullptr;
    if (FAILED(chain->GetPlugIn(record.position, &object)) || !object) return FALSE;
    if (FindEffectPropsView(object)) {
        object->Release();
        return FALSE;
    }
    if (!view->Initialise(object, &ref, record.kind)) return FALSE;
    WINDOWPLACEMENT placement = record.placement;
    FitPlacementToScreen(this, &placement);
    ::SetWindowPlacement(m_host->m_hWnd, &placement);
    return TRUE;
}

CFrameWnd* CEffectPropsFrame::MoveViewTo(const GUID& host, const RECT& rect) {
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
    tmpl->SwapFrameAndViewClass(oldFrame, oldView, nullptr, nullptr);
    return frame;
}

// ---------------------------------------------------------------- floating frame

CEffectPropsViewFloatingFrame::CEffectPropsViewFloatingFrame() : CEffectPropsFrame(this) {}

BOOL CEffectPropsViewFloatingFrame::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!CFloatingFrame::PreCreateWindow(cs)) return FALSE;
    cs.style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX | WS_MAXIMIZE);
    cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
    return TRUE;
}

void CEffectPropsViewFloatingFrame::AttachToHost(const GUID* host) {
    if (!host || !(*host == kMdiMainHostGuid || *host == kMdiHostGuid) || !GetPropsView()) {
        CFloatingFrame::AttachToHost(host);
        return;
    }
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    FitFloatingRectToMDIClient(&r);
    if (!MoveViewTo(kMdiHostGuid, r)) return;
    GetFactory()->SetDefaultHost(kMdiHostGuid);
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
    if (auto* floating = dynamic_cast<CFloatingFrame*>(frame)) floating->FloatAt(rect);
    ::ShowWindow(frame->m_hWnd, SW_SHOW);
    MDIDestroy();
}

// ---------------------------------------------------------------- opening and closing

CBaseAppView* ShowEffectPropsView(CEffectPropsViewFactory* factory, CBaseDocument* doc, IUnknown* object,
                                  const PlugInRef* ref, std::uint32_t kind) {
    if (!object) return nullptr;
    if (CEffectPropsView* open = FindEffectPropsView(object)) {
        object->Release();
        CFrameWnd* frame = open->GetParentFrame();
        if (!frame) return nullptr;
        ::ShowWindow(frame->m_hWnd, SW_RESTORE);
        if (auto* docked = dynamic_cast<CEffectPropsViewDockedFrame*>(frame)) MDIActivateFrame(docked);
        else ::SetActiveWindow(frame->m_hWnd);
        return dynamic_cast<CBaseAppView*>(frame);
    }
    CBaseAppView* appView = factory && doc ? factory->CreateView(doc, &kFloatingHostGuid) : nullptr;
    auto* frame = dynamic_cast<CEffectPropsFrame*>(appView);
    CEffectPropsView* view = frame ? frame->GetPropsView() : nullptr;
    if (!view) {
        if (CFrameWnd* made = appView ? appView->GetAppParentFrame() : nullptr) made->DestroyWindow();
        object->Release();
        return nullptr;
    }
    if (!view->Initialise(object, ref, kind)) {
        // The view owns the object now; its frame goes with it.
        if (CWnd* host = frame->GetViewWnd()) host->DestroyWindow();
        return nullptr;
    }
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
    CEffectPropsView* view = FindEffectPropsView(object);
    CFrameWnd* frame = view ? view->GetParentFrame() : nullptr;
    return frame && ::PostMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
}
