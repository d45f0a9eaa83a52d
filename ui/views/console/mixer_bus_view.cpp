// The console's bus pane.
#include "ui/views/console/mixer_bus_view.h"

#include <algorithm>

#include "interfaces/audio_bus.h"
#include "interfaces/engine_state.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/bus_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/console/mixer_manager.h"

namespace {

// Pairs the class name with a factory, so a pane can be created from the name alone.
const CRuntimeClass kMixerBusViewClass("CMixerBusView", []() -> CWnd* { return new CMixerBusView; });

// A pane without a document and a document without a sequence both yield null, so the callers test
// this one result instead of each step.
ITopologyManager* PaneTopology(CQuorvaneDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

// Holds the pane's lock for a scope, so that the early returns in CreateStripForBus and
// RebuildStrips release it too. RebuildStrips calls CreateStripForBus while holding the lock, so
// it has to be one that the same thread can enter twice. Copying is ruled out because a second
// destructor would leave the lock once too often.
class BusPaneHold {
public:
    explicit BusPaneHold(CRecursiveLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~BusPaneHold() { m_lock.Leave(); }
    BusPaneHold(const BusPaneHold&) = delete;
    BusPaneHold& operator=(const BusPaneHold&) = delete;

private:
    CRecursiveLock& m_lock;
};

}  // namespace

const CRuntimeClass& CMixerBusView::RuntimeClass() { return kMixerBusViewClass; }

CMixerBusView::CMixerBusView() { m_meterOpts.f[5] = CMixerManager::kPaneBuses; }

// The bus has to be a node of the topology, resolve to an object and be an aux bus; otherwise
// nothing is made or registered. The strip returned is not yet in m_strips, so the caller must
// list it or destroy it.
CMixerBusStrip* CMixerBusView::CreateStripForBus(std::int32_t busId) {
    BusPaneHold hold(m_lock);
    CQuorvaneDoc* doc = GetProjectDocument();
    ITopologyManager* topology = PaneTopology(doc);
    IAudioBus* bus = nullptr;
    if (!topology || FAILED(topology->GetNode(busId, nullptr, nullptr)) || FAILED(topology->GetBus(busId, &bus)) || !bus ||
        bus->GetKind() != IAudioBus::kAuxBus)
        return nullptr;
    CMixerBusStrip* strip = nullptr;
    // IsSurround answers with a status code and S_OK alone means surround; S_FALSE or a failure
    // gives the plain strip.
    if (bus->IsSurround() == S_OK)
        strip = new (std::nothrow) CMixerSurroundBusStrip(this, doc, static_cast<UINT>(busId));
    else
        strip = new (std::nothrow) CMixerBusStrip(this, doc, static_cast<UINT>(busId));
    if (!strip)
        return nullptr;
    if (m_pManager)
        m_pManager->RegisterStrip(busId, MIXSTRIPREC{m_nWidthState, 1, CMixerManager::kPaneBuses, 0}, m_meterOpts,
                                  nullptr, nullptr);
    if (!strip->Create(nullptr, u"busstrip", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       RECT{0, 0, 0, 0}, this, 0)) {
        delete strip;
        return nullptr;
    }
    return strip;
}

// Builds the new list beside the old one and swaps only after the whole bus list has been read, so
// a failure part-way leaves m_strips and m_nBusCount as they were. Strips are matched by bus id:
// with strips 4, 7, 9 and buses now 9, 4, 12, strips 9 and 4 are reused in that order, 12 is made
// and 7 is destroyed.
HRESULT CMixerBusView::RebuildStrips() {
    BusPaneHold hold(m_lock);
    ITopologyManager* topology = PaneTopology(GetProjectDocument());
    if (!topology)
        return E_FAIL;
    std::uint32_t count = 0;
    if (HRESULT hr = topology->GetBusCount(&count, IAudioBus::kAuxBus); FAILED(hr))
        return hr;
    std::vector<CMixerBaseStrip*> old = m_strips;
    std::vector<CMixerBaseStrip*> made;
    std::vector<CMixerBaseStrip*> list;
    for (std::uint32_t i = 0; i < count; ++i) {
        IAudioBus* bus = nullptr;
        const HRESULT hr = topology->GetBusByIndex(i, IAudioBus::kAuxBus, &bus);
        if (FAILED(hr) || !bus) {
            // The strips made for new buses in this pass are not in the list: they go.
            for (CMixerBaseStrip* s : made) {
                s->DestroyWindow();
                delete s;
            }
            return FAILED(hr) ? hr : E_FAIL;
        }
        const std::int32_t id = bus->GetId();
        const auto it = std::find_if(old.begin(), old.end(),
                                     [id](CMixerBaseStrip* s) { return s && static_cast<std::int32_t>(s->GetStripId()) == id; });
        if (it != old.end()) {
            list.push_back(*it);
            old.erase(it);
        } else if (CMixerBusStrip* s = CreateStripForBus(id)) {
            // A bus without a strip is left out, so no operation meets a missing strip.
            list.push_back(s);
            made.push_back(s);
        }
    }
    m_nBusCount = static_cast<int>(count);
    CMixerBaseStrip* active = m_pActiveStrip;
    // DestroyAllStrips works on m_strips, so the leftovers are put there for the call and the new
    // list follows it. The active strip is looked for among them first, and its pointer is dropped
    // if it is about to be destroyed.
    m_strips = std::move(old);
    if (std::find(m_strips.begin(), m_strips.end(), active) != m_strips.end())
        active = nullptr;
    DestroyAllStrips();
    m_strips = std::move(list);
    SetActiveStrip(nullptr, FALSE);
    CMixerBaseStrip* next = nullptr;
    // A newly made strip becomes active first of all, then the strip that was active before, then
    // the first in the list. An empty pane keeps null.
    if (!m_strips.empty()) {
        if (!made.empty())
            next = made.front();
        else if (active && std::find(m_strips.begin(), m_strips.end(), active) != m_strips.end())
            next = active;
        else
            next = m_strips.front();
    }
    SetActiveStrip(next, FALSE);
    CountMaxSends();
    UpdateScrollSizes();
    LayoutStrips(FALSE);
    EnableStripMeters(TRUE);
    return S_OK;
}

// Leaves m_strips alone: the strips take up the new order in RebuildStrips, when the bus hint
// reaches OnUpdate.
void CMixerBusView::MoveStrip(int from, int to) {
    if (from < 0 || from >= static_cast<int>(m_strips.size()) || to < 0)
        return;
    auto* strip = dynamic_cast<CMixerBusStrip*>(m_strips[static_cast<std::size_t>(from)]);
    CQuorvaneDoc* doc = GetProjectDocument();
    ITopologyManager* topology = PaneTopology(doc);
    if (!strip || !topology || FAILED(topology->GetNode(static_cast<std::int32_t>(strip->GetStripId()), nullptr, nullptr)))
        return;
    commands::DoMoveBus(doc, 0, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
}

// While an aux bus strip is dragged, a point past the last bus counts as the last bus: with 3
// buses, index 5 becomes 2. A negative index is passed through unchanged.
int CMixerBusView::StripIndexAtX(int x) {
    bool limit = false;
    if (m_nDragFrom >= 0 && m_nDragFrom < static_cast<int>(m_strips.size())) {
        ITopologyManager* topology = PaneTopology(GetProjectDocument());
        IAudioBus* bus = nullptr;
        if (!topology || FAILED(topology->GetBus(static_cast<std::int32_t>(m_strips[static_cast<std::size_t>(m_nDragFrom)]->GetStripId()), &bus)) ||
            !bus)
            return -1;
        limit = bus->GetKind() == IAudioBus::kAuxBus;
    }
    const int index = CMixerBaseView::StripIndexAtX(x);
    if (index < 0 || !limit)
        return index;
    // The inner max keeps the upper bound at 0 when there are no buses, since clamp needs a range
    // that does not end below its start.
    return std::clamp(index, 0, std::max(0, m_nBusCount - 1));
}

void CMixerBusView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
    CMixerBaseView::OnUpdate(sender, hint, object);
    // The strips must match the bus list before the repaint and before the hint is passed on.
    if (hint == kHintBusesChanged) {
        RebuildStrips();
        Invalidate(TRUE);
        ForwardHint(kHintBusesChanged, reinterpret_cast<std::intptr_t>(object));
    }
}

void CMixerBusView::ShowPaneMenu(POINT screen) {
    if (screen.x == -1 && screen.y == -1) {
        RECT r{};
        GetWindowRect(&r);
        screen = POINT{r.left, r.top};
    }
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kPaneMenu));
    HMENU menu = loaded ? ::GetSubMenu(loaded, kPaneSubMenu) : nullptr;
    if (!menu) {
        if (loaded)
            ::DestroyMenu(loaded);
        return;
    }
    ISeqEngineState* engine = GetSeqEngineState();
    const UINT grey = engine && engine->IsRecording() ? MF_GRAYED : MF_ENABLED;
    ::EnableMenuItem(menu, kCmdNewStereoBus, MF_BYCOMMAND | grey);
    ::EnableMenuItem(menu, kCmdNewSurroundBus, MF_BYCOMMAND | grey);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed, so the
    // menu can be destroyed before the choice is acted on.
    const UINT chosen =
        static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(loaded);
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(GetProjectDocument());
    if (!doc)
        return;
    if (chosen == kCmdNewStereoBus)
        doc->InsertBus(nullptr, 0, -1, 1);
    else if (chosen == kCmdNewSurroundBus)
        doc->InsertBus(nullptr, 0, -1, 3);
    else if (chosen == kCmdShowStrips && m_pManager)
        m_pManager->ShowStripsDialog(GetProjectDocument(), m_hWnd);
}

LRESULT CMixerBusView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The message carries client coordinates, while the menu is placed in screen coordinates.
    // Returning 0 here keeps the click from the base class.
    if (message == WM_RBUTTONUP) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(m_hWnd, &at);
        ShowPaneMenu(at);
        return 0;
    }
    return CMixerBaseView::WindowProc(message, wParam, lParam);
}
