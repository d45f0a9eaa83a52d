// The surround popup panner: target model, polar window, view, factory and frame.
#include "ui/views/console/popup_panner.h"

#include <algorithm>
#include <cmath>

#include "audio/graph/surround_config.h"
#include "audio/graph/surround_pan_mode.h"
#include "foundation/persist/legacy_file.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/framework/controls/nw_surround.h"
#include "ui/framework/controls/widget_automation.h"
#include "ui/framework/menus/color_menu.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/prop_gain.h"
#include "ui/framework/props/prop_numeric.h"
#include "platform/ui/controls.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// The factory at the end hands out the addresses of these two records, so they have static
// storage. Each creation function uses the default constructor, so the document and the target
// only come in later, in the view's WM_CREATE handler.
const CRuntimeClass kPannerViewClass("CPopupPannerView", []() -> CWnd* { return new CPopupPannerView; });
const CRuntimeClass kPannerFrameClass("CPopupPannerFloatingFrame",
                                      []() -> CWnd* { return new CPopupPannerFloatingFrame; });

CString Text(UINT id) { return CString(resources::loadString(id).c_str()); }

// The parameters: input set (own output path) and send set, in the order angle, focus, width,
// speaker mask, front/rear, LFE.
constexpr GUID kInputParams[6] = {
    platform::com::guidOf("{825E90C9-9F03-4873-85BF-94ABCD6D06D2}"),
    platform::com::guidOf("{3397148B-64E8-4F21-835E-D1BC428B654E}"),
    platform::com::guidOf("{0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88}"),
    platform::com::guidOf("{0564EB7F-C8BE-43C9-8721-6BEBD8CF621E}"),
    platform::com::guidOf("{CFA692BD-659F-48D1-8A4C-716B0B1E6A9B}"),
    platform::com::guidOf("{F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D}"),
};
constexpr GUID kSendParams[6] = {
    platform::com::guidOf("{638B2CDA-96FB-412B-81E0-CB9898B6AEBC}"),
    platform::com::guidOf("{50EF9480-CDBF-4F40-B211-9B22938D6ADA}"),
    platform::com::guidOf("{33381FE0-87FB-4F44-9C17-3A604E6E2A53}"),
    platform::com::guidOf("{54F3B435-DDE1-40A7-A260-CB91F1DEC56F}"),
    platform::com::guidOf("{B49E23AE-221F-4531-9A15-DD636211DF28}"),
    platform::com::guidOf("{897B6960-9F58-46B0-A75E-C53EF4439D0F}"),
};
// These values index both GUID arrays above, so the order here and the order in both arrays must
// change together. Otherwise a slider binds to another slider's parameter.
enum Param { kAngle, kFocus, kWidthP, kMask, kFrontRear, kLfeP };

// Gives null for a null document or a document without a sequence, so a caller has to test the
// result before using it.
ITopologyManager* TopologyOf(CQuorvaneDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

// The topology must not be null, since it is used here untested. An id for which GetBus fails or
// yields no bus counts as not surround.
bool IsSurroundNode(ITopologyManager* topology, std::int32_t id) {
    IAudioBus* bus = nullptr;
    return SUCCEEDED(topology->GetBus(id, &bus)) && bus && bus->IsSurround() == S_OK;
}

// The node a node's output at an index feeds, or a failure.
HRESULT DestinationOf(ITopologyManager* topology, IAudioProcessor* node, std::int32_t nodeId, std::uint32_t index,
                      std::int32_t* connection, std::int32_t* destination) {
    // The output index is first turned into the connection id, and the topology is then asked
    // where that connection leads. The connection id is written before the second call, so it is
    // set even when the destination lookup fails.
    std::int32_t word = 0, otherStream = 0;
    if (HRESULT hr = node->GetOutputId(index, &word); FAILED(hr))
        return hr;
    *connection = word;
    return topology->GetConnection(nodeId, word, destination, &otherStream);
}

}  // namespace

// ---------------------------------------------------------------- base window: target model

CPopupPannerBaseWnd::CPopupPannerBaseWnd(CPopupPannerView* view, CQuorvaneDoc* doc, std::int32_t target)
    : m_nTarget(target), m_pDoc(doc), m_pView(view) {}

// The bindings go first because each one was built with a pointer to its control. Controls are
// only removed here, not deleted; the polar window's destructor, which runs before this one,
// deletes those it owns. The loop walks a copy of the list so that removing entries does not
// disturb the iteration.
CPopupPannerBaseWnd::~CPopupPannerBaseWnd() {
    m_bindings.clear();
    m_registered.clear();
    for (CNWControl* c : std::vector<CNWControl*>(GetControls()))
        RemoveControl(c);
}

ITopologyManager* CPopupPannerBaseWnd::Topology() const { return TopologyOf(m_pDoc); }

// A target is eligible when it is not itself a surround bus, is not a non-audio track and has an
// output that feeds a surround bus. The position narrows the question: null asks about all
// outputs, -1 about output 0 alone, and p >= 0 about output p + 1 alone.
BOOL CPopupPannerBaseWnd::IsTargetEligible(CQuorvaneDoc* doc, const std::int32_t* position, std::int32_t target) {
    ITopologyManager* topology = TopologyOf(doc);
    if (!topology)
        return FALSE;
    IAudioProcessor* node = nullptr;
    if (FAILED(topology->GetNode(target, &node, nullptr)) || !node)
        return FALSE;
    const bool plain = !IsSurroundNode(topology, target);
    // An id that is no track, such as a bus, passes this test; only a track that is not an audio
    // track is turned away.
    if (CTrack* track = doc->GetTrackById(target); track && !track->IsAudioTrack())
        return FALSE;
    // Output 0 is the node's own output. With a null position a miss here goes on to the sends;
    // with position -1 it is the final answer.
    if (!position || *position == -1) {
        std::int32_t connection = 0, destination = -1;
        if (plain && SUCCEEDED(DestinationOf(topology, node, target, 0, &connection, &destination)) &&
            IsSurroundNode(topology, destination))
            return TRUE;
        if (position)
            return FALSE;
    }
    std::uint32_t count = 0;
    if (FAILED(node->GetOutputCount(&count)))
        return FALSE;
    // The index is raised before it is used, so outputs i + 1 to last are examined. With four
    // outputs last is 3: a null position looks at 1, 2 and 3, while position 1 sets i = 1 and last
    // = 2 and looks at output 2 only. A position past the end leaves the loop without a pass.
    std::int64_t last = static_cast<std::int64_t>(count) - 1;
    std::int64_t i = 0;
    if (position) {
        i = *position;
        last = std::min<std::int64_t>(last, *position + 1);
    }
    while (i < last) {
        ++i;
        std::int32_t connection = 0, destination = -1;
        // An output that cannot be resolved ends the search with FALSE, even if a later one would
        // feed a surround bus.
        if (FAILED(DestinationOf(topology, node, target, static_cast<std::uint32_t>(i), &connection, &destination)))
            return FALSE;
        if (plain && IsSurroundNode(topology, destination))
            return TRUE;
    }
    return FALSE;
}

// Moves m_nOutputPos to the next or previous output that feeds a surround bus, and returns that
// output's connection id, or -1 for the node's own output. Failures come back through the same
// value as negative HRESULTs, which are below -1, so the callers turn anything under -1 into -1.
std::int32_t CPopupPannerBaseWnd::StepOutput(BOOL forward) {
    ITopologyManager* topology = Topology();
    IAudioProcessor* node = nullptr;
    if (!topology)
        return E_FAIL;
    if (HRESULT hr = topology->GetNode(m_nTarget, &node, nullptr); FAILED(hr) || !node)
        return FAILED(hr) ? hr : E_FAIL;
    const bool plain = !IsSurroundNode(topology, m_nTarget);
    std::uint32_t count = 0;
    node->GetOutputCount(&count);
    // The number of sends, meaning the outputs after output 0. Valid positions are -1 for the own
    // output and 0 to last - 1 for the sends. The max keeps it at 0 for a node with no outputs, or
    // when the count could not be read.
    const std::int32_t last = std::max<std::int32_t>(static_cast<std::int32_t>(count) - 1, 0);
    const std::int32_t old = m_nOutputPos;
    // -2 marks "nothing found", because -1 is already a valid position.
    std::int32_t hit = -2, hitConnection = -1;
    // Position c stands for output c + 1. A hit records both the position and the connection id,
    // since the first is stored and the second is returned.
    auto examine = [&](std::int32_t c) -> HRESULT {
        std::int32_t connection = 0, destination = -1;
        if (HRESULT hr = DestinationOf(topology, node, m_nTarget, static_cast<std::uint32_t>(c + 1), &connection,
                                       &destination);
            FAILED(hr))
            return hr;
        if (plain && IsSurroundNode(topology, destination)) {
            hit = c;
            hitConnection = connection;
        }
        return S_OK;
    };
    if (forward) {
        // With three outputs last is 2. Starting from -1, the steps test output 1 and then output
        // 2. From position 1, c becomes 2, equals last and restarts at 0, which is how the walk
        // gets round to the own output further down.
        std::int32_t c = old + 1;
        if (c == last)
            c = 0;
        for (; c < last && hit == -2; ++c)
            if (HRESULT hr = examine(c); FAILED(hr))
                return hr;
    } else {
        // The mirror of the forward walk. With last = 2 and position -1 or 0, c falls below 0 and
        // starts again at position 1. Without sends it becomes -1 and the loop does not run.
        std::int32_t c = old - 1;
        if (c < 0)
            c = last >= 1 ? last - 1 : -1;
        for (; c > -1 && hit == -2; --c)
            if (HRESULT hr = examine(c); FAILED(hr))
                return hr;
    }
    // No send was found, so m_nOutputPos stays as it was and the result reads as the own output.
    if (hit == -2)
        return -1;
    // The hit lies ahead in the direction of travel, so it is taken directly. Going backward from
    // the own output (-1), any send counts as ahead. A hit that fails this test means the walk
    // passed the end of the list.
    if ((forward && hit > old) || (!forward && (hit < old || old == -1) && hit != old)) {
        m_nOutputPos = hit;
        return hitConnection;
    }
    // The walk wrapped, so the own output has its turn if it feeds a surround bus; in the cycle it
    // sits between the last send and the first. If it does not, the wrapped hit is used after all.
    std::int32_t connection = 0, destination = -1;
    if (SUCCEEDED(DestinationOf(topology, node, m_nTarget, 0, &connection, &destination)) &&
        IsSurroundNode(topology, destination)) {
        m_nOutputPos = -1;
        return -1;
    }
    m_nOutputPos = hit;
    return hitConnection;
}

// Walks the document's tracks, or the aux buses when buses is set, to the next eligible target and
// then chooses an output on it. If none is eligible, m_nTarget keeps its value.
std::int32_t CPopupPannerBaseWnd::StepTarget(BOOL forward, BOOL buses) {
    // Positions belong to one node, so the old one is dropped before the target can change.
    m_nOutputPos = -1;
    std::vector<std::int32_t> ids;
    if (!buses) {
        for (std::int32_t i = 0; m_pDoc && i < m_pDoc->GetTrackCount(FALSE); ++i)
            ids.push_back(m_pDoc->GetTrackIdAt(i, FALSE));
    } else if (ITopologyManager* topology = Topology()) {
        std::uint32_t n = 0;
        topology->GetBusCount(&n, IAudioBus::kAuxBus);
        for (std::uint32_t i = 0; i < n; ++i) {
            IAudioBus* bus = nullptr;
            if (SUCCEEDED(topology->GetBusByIndex(i, IAudioBus::kAuxBus, &bus)) && bus)
                ids.push_back(bus->GetId());
        }
    }
    if (!ids.empty()) {
        const auto at = std::find(ids.begin(), ids.end(), m_nTarget);
        const std::size_t start = at == ids.end() ? 0 : static_cast<std::size_t>(at - ids.begin());
        const std::size_t n = ids.size();
        for (std::size_t step = 1; step <= n; ++step) {
            // The walk makes one full circle and tries the current entry last, at step n. With n =
            // 3 and start = 0, going backward gives 2, then 1, then 0; the added n keeps the
            // unsigned difference from wrapping.
            const std::size_t i = forward ? (start + step) % n : (start + n - step % n) % n;
            if (IsTargetEligible(nullptr, ids[i])) {
                m_nTarget = ids[i];
                break;
            }
        }
    }
    // From position -1 a forward step looks at the sends first. The result is -1 when none of them
    // feeds a surround bus.
    return StepOutput(TRUE);
}

BOOL CPopupPannerBaseWnd::IsTrackId(std::int32_t id) const { return m_pDoc && m_pDoc->GetTrackById(id) ? TRUE : FALSE; }

BOOL CPopupPannerBaseWnd::IsBusNode(std::int32_t id) const {
    ITopologyManager* topology = Topology();
    IAudioBus* bus = nullptr;
    return topology && SUCCEEDED(topology->GetBus(id, &bus)) && bus && bus->GetKind() == IAudioBus::kAuxBus ? TRUE
                                                                                                            : FALSE;
}

// Builds the target's name, a space, a label and the destination's name. The output is a
// connection id as StepOutput returns it, not a position, with -1 for the own output. An unknown
// target gives an empty string.
CString CPopupPannerBaseWnd::GetTargetName(std::int32_t target, std::int32_t output) const {
    ITopologyManager* topology = Topology();
    IAudioProcessor* node = nullptr;
    if (target == -1 || !topology || FAILED(topology->GetNode(target, &node, nullptr)) || !node)
        return CString();
    CString name;
    bool midi = false;
    if (CTrack* track = m_pDoc ? m_pDoc->GetTrackById(target) : nullptr) {
        name = track->GetName(FALSE);
        midi = !track->IsAudioTrack();
        // A track without a name is shown by its one-based place in the track list, so a track
        // found at index 2 is formatted with 3.
        if (name.IsEmpty()) {
            std::int32_t position = 0;
            for (std::int32_t i = 0; i < m_pDoc->GetTrackCount(FALSE); ++i)
                if (m_pDoc->GetTrackIdAt(i, FALSE) == target)
                    position = i;
            name.Format(Text(kIdsUnnamedTrack).GetString(), position + 1);
        }
    } else {
        std::u16string n;
        topology->GetNodeName(target, &n);
        name = CString(n.c_str());
    }
    CString label, destination;
    std::int32_t dest = -1;
    if (output == -1) {
        std::int32_t connection = 0;
        // A track that is not an audio track gets no label or destination; its text is the name
        // followed by the space.
        if (!midi && SUCCEEDED(DestinationOf(topology, node, target, 0, &connection, &dest))) {
            label = Text(kIdsOutputLabel);
            std::u16string n;
            topology->GetNodeName(dest, &n);
            destination = CString(n.c_str());
        }
    } else {
        std::uint32_t index = 0;
        std::int32_t otherStream = 0;
        // GetOutputIndex serves as a check that the connection id still belongs to this node. Its
        // index is not used further, and a failure leaves the label and destination empty.
        if (SUCCEEDED(node->GetOutputIndex(output, &index)) &&
            SUCCEEDED(topology->GetConnection(target, output, &dest, &otherStream))) {
            label = Text(kIdsSendLabel);
            std::u16string n;
            topology->GetNodeName(dest, &n);
            destination = CString(n.c_str());
        }
    }
    CString text = name;
    text += u" ";
    text += label;
    text += destination;
    return text;
}

// Lists tracks first, then aux buses, with one entry for each pair of target and surround-feeding
// output. Disabled entries with target -1 stand in when no track qualifies or when there are no
// aux buses.
std::vector<CPopupPannerBaseWnd::MenuEntry> CPopupPannerBaseWnd::BuildTargetMenu() const {
    std::vector<MenuEntry> menu;
    ITopologyManager* topology = Topology();
    // Adds the pairs of one node. The first test looks at all its outputs and drops unsuitable
    // nodes early; then the own output and the sends from index 1 up are tested one by one. Unlike
    // in IsTargetEligible, a send that cannot be resolved is skipped and the rest are still tried.
    auto addPairs = [&](std::int32_t id, bool* added) {
        if (!IsTargetEligible(nullptr, id))
            return;
        const std::int32_t own = -1;
        if (IsTargetEligible(&own, id)) {
            menu.push_back(MenuEntry{id, -1, GetTargetName(id, -1)});
            *added = true;
        }
        IAudioProcessor* node = nullptr;
        std::uint32_t count = 0;
        if (!topology || FAILED(topology->GetNode(id, &node, nullptr)) || !node || FAILED(node->GetOutputCount(&count)))
            return;
        for (std::uint32_t i = 1; i < count; ++i) {
            std::int32_t connection = 0, destination = -1;
            if (SUCCEEDED(DestinationOf(topology, node, id, i, &connection, &destination)) &&
                IsSurroundNode(topology, destination)) {
                menu.push_back(MenuEntry{id, connection, GetTargetName(id, connection)});
                *added = true;
            }
        }
    };
    bool tracks = false;
    for (std::int32_t i = 0; m_pDoc && i < m_pDoc->GetTrackCount(FALSE); ++i)
        addPairs(m_pDoc->GetTrackIdAt(i, FALSE), &tracks);
    // Must run before the buses are added, because an empty list here means that no track
    // qualified.
    if (menu.empty())
        menu.push_back(MenuEntry{-1, -1, Text(kIdsNoTracks), TRUE});
    std::uint32_t buses = 0;
    if (topology)
        topology->GetBusCount(&buses, IAudioBus::kAuxBus);
    // Remembers where the bus entries will begin. The separator goes in at this index afterwards,
    // and only when a bus was added, so the menu does not end with a bare separator.
    const std::size_t firstBus = menu.size();
    bool anyBus = false;
    for (std::uint32_t i = 0; topology && i < buses; ++i) {
        IAudioBus* bus = nullptr;
        if (SUCCEEDED(topology->GetBusByIndex(i, IAudioBus::kAuxBus, &bus)) && bus)
            addPairs(bus->GetId(), &anyBus);
    }
    if (anyBus) {
        MenuEntry separator;
        separator.separator = TRUE;
        menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(firstBus), separator);
    }
    if (buses == 0)
        menu.push_back(MenuEntry{-1, -1, Text(kIdsNoBuses), TRUE});
    return menu;
}

// Shows the menu at a screen position and returns the chosen target and connection id, or {-1, -1}
// when nothing usable was chosen.
std::pair<std::int32_t, std::int32_t> CPopupPannerBaseWnd::TrackTargetMenu(int x, int y) {
    const std::vector<MenuEntry> entries = BuildTargetMenu();
    HMENU menu = ::CreatePopupMenu();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        if (e.separator)
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            ::AppendMenuW(menu, MF_STRING | (e.disabled ? MF_GRAYED : 0) | (IsShowing(e.target, e.output) && !e.disabled
                                                                                 ? MF_CHECKED
                                                                                 : 0),
                          i + 1, e.text.GetString());
    }
    // With TPM_RETURNCMD the call returns the item id, or 0 when the menu is dismissed. Ids are
    // therefore the entry index plus 1, and entry 0 has id 1.
    const UINT chosen =
        static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, m_hWnd, nullptr));
    ::DestroyMenu(menu);
    if (chosen == 0 || chosen > entries.size() || entries[chosen - 1].disabled)
        return {-1, -1};
    return {entries[chosen - 1].target, entries[chosen - 1].output};
}

// ---------------------------------------------------------------- base window: bindings

HRESULT CPopupPannerBaseWnd::BindControl(CNWControl* control, double value, double value2, const GUID& parameter,
                                         BOOL maskKind, std::int32_t output) {
    if (!control)
        return E_POINTER;
    // The maps are keyed by control and own the binding, while raw stays valid for the Attach call
    // below. The parameter GUID is kept beside it because the value text and the in-place editor
    // choose their units by it.
    auto binding = std::make_unique<CWidgetAutomationImpl>(control);
    CWidgetAutomationImpl* raw = binding.get();
    m_bindings[control] = std::move(binding);
    m_bindingParams[control] = parameter;
    // This string must live until Attach has run, because params.name points into it.
    const CString name = control->GetText();
    WidgetConnectionParams params;
    params.name = name.GetString();
    params.neutral = value2;
    params.connectionType = maskKind ? kPannerMaskKind : kPannerValueKind;
    // The same numeric target id can name a track or a bus, so the container GUID tells the
    // automation which one is meant.
    params.container = IsTrackId(m_nTarget) ? kPannerTrackOwner : kPannerBusOwner;
    params.containerIndex = static_cast<std::uint32_t>(m_nTarget);
    params.category = kPannerCategory;
    params.parameter = parameter;
    // The index is unsigned, so the own output, -1 here, is passed as 0. The parameter set, input
    // or send, is what tells the two cases apart.
    params.parameterIndex = output < 0 ? 0u : static_cast<std::uint32_t>(output);
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    const HRESULT hr = raw->Attach(seq ? seq->GetAudioDocument() : nullptr, params, value, FALSE);
    // Success codes such as S_FALSE are folded into 0, so callers see either 0 or a failure.
    return hr < 0 ? hr : 0;
}

// Destroys the control's binding. A control that is not bound gives E_INVALIDARG, which stops
// ConnectParams partway through its list.
HRESULT CPopupPannerBaseWnd::UnbindControl(CNWControl* control) {
    const auto it = m_bindings.find(control);
    if (it == m_bindings.end())
        return E_INVALIDARG;
    m_bindings.erase(it);
    m_bindingParams.erase(control);
    return 0;
}

CWidgetAutomationImpl* CPopupPannerBaseWnd::BindingOf(CNWControl* control) const {
    const auto it = m_bindings.find(control);
    return it == m_bindings.end() ? nullptr : it->second.get();
}

void CPopupPannerBaseWnd::RefreshBindings() {
    for (auto& [control, binding] : m_bindings)
        binding->UpdateWidget();
}

// Controls without a binding are ignored here. The LFE-only button is one of them; its clicks go
// through OnControlClicked.
void CPopupPannerBaseWnd::OnControlValueChanged(CNWControl* control) {
    if (CWidgetAutomationImpl* b = BindingOf(control))
        b->SetUserValue(control->GetValue());
}

void CPopupPannerBaseWnd::OnBeginControlEdit(CNWControl* control) {
    if (CWidgetAutomationImpl* b = BindingOf(control))
        b->BeginTouch();
}

// The document is marked modified at the end of an edit rather than at each value change, and only
// for a bound control.
void CPopupPannerBaseWnd::OnEndControlEdit(CNWControl* control) {
    if (CWidgetAutomationImpl* b = BindingOf(control)) {
        b->EndTouch();
        if (m_pDoc)
            m_pDoc->SetModifiedFlag(TRUE);
    }
}

// Formats a bound control's 0 to 1 value in the units of its parameter. Both GUID sets are
// searched because a control is bound to either the input or the send set. The speaker mask has no
// case, so its text is left untouched.
void CPopupPannerBaseWnd::GetControlValueText(CNWControl* control, CString* text) {
    if (!text || !IsBound(control))
        return;
    const GUID& id = m_bindingParams[control];
    const double v = control->GetValue();
    for (const GUID* set : {kInputParams, kSendParams}) {
        if (id == set[kAngle])
            text->Format(u"%.1f", panner_values::AngleShown(v));
        else if (id == set[kWidthP])
            text->Format(u"%.1f", panner_values::WidthShown(v));
        else if (id == set[kFrontRear])
            text->Format(u"%.1f", panner_values::BalanceShown(v));
        else if (id == set[kFocus])
            text->Format(u"%.1f", v * 100.0);
        else if (id == set[kLfeP]) {
            // The stored gain has 6 dB of headroom: 1.0 reads 6.0 dB, and 0.25 gives -12.04 + 6,
            // shown as -6.0 dB. Zero is caught before the logarithm, and -144 is the floor.
            const double db = v <= 0.0 ? -144.0 : 20.0 * std::log10(v) + 6.0;
            text->Format(u"%.1f dB", std::max(-144.0, db));
        }
    }
}

CString CPopupPannerBaseWnd::CutTip(const CString& text) {
    return text.GetLength() > kTipChars ? text.Left(kTipChars) : text;
}

void CPopupPannerBaseWnd::InvalidateHost() {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Registered controls are the ones that ShowValueControls and EnableValueControls act on. A
// control that must stay out of that group, like the target drop-down, is added with AddControl
// instead.
void CPopupPannerBaseWnd::RegisterControl(CNWControl* control, BOOL tabStop) {
    m_registered.push_back(control);
    AddControl(control, tabStop, FALSE);
}

// Translates the document's hint numbers into the least work needed: a redraw, a new layout, or
// re-reading the bound values. Unlisted hints do nothing.
void CPopupPannerBaseWnd::OnDocNotify(int hint, std::intptr_t) {
    switch (hint) {
        case 5: case 8: case 10: case 11: UpdateAll(); break;
        case 6: case 9: case 22: case 23: case 40:
            RecalcLayout();
            UpdateAll();
            break;
        case 14:
            RefreshBindings();
            UpdateAll();
            break;
        case 31:
            RecalcLayout();
            InvalidateHost();
            break;
        default: break;
    }
}

LRESULT CPopupPannerBaseWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The halves are read as signed 16-bit values because, with the mouse captured, the pointer
    // can be left of or above the window. An x of -5 must not turn into 65531.
    const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
        case WM_SIZE: {
            const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
            // Before the first show there are no controls to place, so early size messages go to
            // the base class only.
            if (m_bCreated)
                RecalcLayout();
            return r;
        }
        case WM_SHOWWINDOW:
            // The controls are built the first time the window is shown, and the flag keeps later
            // shows from building them again. Each show also lays out and refreshes, which catches
            // up on changes made while the window was hidden.
            if (wParam && !m_bCreated) {
                m_bCreated = TRUE;
                CreateControls();
            }
            if (wParam) {
                RecalcLayout();
                UpdateAll();
            }
            break;
        case WM_LBUTTONDBLCLK:
            if (FocusControlAt(pt))
                if (CNWControl* c = GetFocusControl()) {
                    POINT p = pt;
                    c->OnLButtonDblClk(static_cast<UINT>(wParam), &p);
                }
            return 0;
        case WM_LBUTTONDOWN:
            ::SetCapture(m_hWnd);
            if (FocusControlAt(pt))
                if (CNWControl* c = GetFocusControl()) {
                    POINT p = pt;
                    c->OnLButtonDown(static_cast<UINT>(wParam), &p);
                }
            return 0;
        case WM_LBUTTONUP:
            // The button-up goes to the focused control and not to the one under the pointer, so a
            // drag ends at the control where it began. It has to come before the capture is
            // released, because the release sends WM_CAPTURECHANGED, and that cancels a running
            // drag.
            if (CNWControl* c = GetFocusControl()) {
                POINT p = pt;
                c->OnLButtonUp(static_cast<UINT>(wParam), &p);
            }
            ::ReleaseCapture();
            return 0;
        case WM_MOUSEMOVE:
            // Hover tracking runs for every move. Then the focused control gets the move, even
            // when the pointer is outside it, which keeps a drag going.
            TrackMouseHover(pt);
            if (CNWControl* c = GetFocusControl()) {
                POINT p = pt;
                c->OnMouseMove(static_cast<UINT>(wParam), &p);
                return 0;
            }
            break;
        case WM_RBUTTONUP:
            if (CNWControl* c = ControlFromPoint(pt)) {
                POINT p = pt;
                c->OnRButtonUp(static_cast<UINT>(wParam), &p);
                return 0;
            }
            break;
        case WM_MOUSELEAVE: OnHostMouseLeave(); return 0;
        case WM_CAPTURECHANGED: CancelDrag(); break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            // The whole client area is filled here, which is why WM_ERASEBKGND reports the
            // background as done; a separate erase would flicker.
            HBRUSH brush = ::CreateSolidBrush(GetColorFromTable(142));
            ::FillRect(dc, &client, brush);
            ::DeleteObject(brush);
            CDC cdc;
            cdc.Attach(dc);
            DrawAll(&cdc);
            // BeginPaint's device context belongs to the paint cycle and is given back by
            // EndPaint, so the wrapper must let go of it before its destructor runs.
            cdc.Detach();
            ::EndPaint(m_hWnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return TRUE;
        default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- the polar window

CPopupPannerPolarWnd::CPopupPannerPolarWnd(CPopupPannerView* view, CQuorvaneDoc* doc, std::int32_t target)
    : CPopupPannerBaseWnd(view, doc, target) {}

// The order matters: the bindings are dropped while the field and its parts still exist, then all
// controls leave the host, and only then are they deleted. The list is copied first because it is
// still needed after the removal.
CPopupPannerPolarWnd::~CPopupPannerPolarWnd() {
    ConnectParams(FALSE, -1);
    m_registered.clear();
    std::vector<CNWControl*> owned = GetControls();
    for (CNWControl* c : owned)
        RemoveControl(c);
    for (CNWControl* c : owned)
        delete c;
}

// Asks the topology to fill a cached copy, and falls back to the topology's own pointer when that
// does not return S_OK. Each call writes into the same copy, so a result kept from an earlier call
// changes with it. The result can be null.
const CSurroundConfig* CPopupPannerPolarWnd::Config() const {
    ITopologyManager* topology = Topology();
    if (!topology)
        return nullptr;
    if (!m_pConfigCopy)
        m_pConfigCopy = std::make_unique<CSurroundConfig>();
    if (topology->GetSurroundConfig(m_pConfigCopy.get()) == S_OK)
        return m_pConfigCopy.get();
    return topology->GetSurroundConfigPtr();
}

BOOL CPopupPannerPolarWnd::HasLfeChannel() const {
    const CSurroundConfig* config = Config();
    return config && config->GetLfeChannel() >= 0 ? TRUE : FALSE;
}

const GUID& CPopupPannerPolarWnd::ParamOf(int index, BOOL sends) const {
    return sends ? kSendParams[index] : kInputParams[index];
}

// Builds the controls, sizes them from the surround field and finishes with Refresh, which binds
// them. Without a topology or a configuration it stops before creating anything; RecalcLayout,
// Refresh and ConnectParams test m_pField for that case.
HRESULT CPopupPannerPolarWnd::CreateControls() {
    ITopologyManager* topology = Topology();
    if (!topology || !Config())
        return E_FAIL;
    // The drop-down and the message are added without being registered. The drop-down thus stays
    // visible for any target, and the message is shown exactly when the value controls are hidden.
    m_pDropDown = new CNWBitmapDropDownCtrl(this, 1056, 0, 0, 6);
    AddControl(m_pDropDown, TRUE, FALSE);
    m_pMessage = new CNWEditControlLong(this);
    m_pMessage->EnableInput(0);
    m_pMessage->SetName(Text(kIdsNoTarget));
    AddControl(m_pMessage, FALSE, FALSE);
    m_pFormatName = new CNWEditControlLong(this);
    m_pFormatName->EnableInput(0);
    RegisterControl(m_pFormatName, FALSE);
    m_pLfeOnly = new CNWBitmapButton(this, 2324, 2332, 0, TRUE, 0);
    RegisterControl(m_pLfeOnly, TRUE);
    m_pAngle = new CNWHorizGradientAdjResCtrl(this, 1030, 7, 1);
    m_pFocus = new CNWHorizGradientAdjResCtrl(this, 1030, 7, 0);
    m_pFrontRear = new CNWHorizGradientAdjResCtrl(this, 1030, 7, 3);
    const UINT texts[3] = {18475, 18476, 18636};
    CNWHorizGradientAdjResCtrl* sliders[3] = {m_pAngle, m_pFocus, m_pFrontRear};
    for (int i = 0; i < 3; ++i) {
        sliders[i]->SetName(Text(texts[i]));
        RegisterControl(sliders[i], TRUE);
    }
    m_pField = new CNWBitmapSurroundCtrl(this, topology, 2316, kFieldSize, 223);
    m_pField->SetName(Text(18487));
    RegisterControl(m_pField, FALSE);
    m_pLfe = new CNWHorizGradientCtrl(this, 1030, 7, 0);
    m_pLfe->SetName(Text(18478));
    RegisterControl(m_pLfe, TRUE);
    m_pWidth = new CNWHorizGradientAdjResCtrl(this, 1030, 7, 0);
    m_pWidth->SetName(Text(18592));
    RegisterControl(m_pWidth, TRUE);
    // Every value control and the drop-down take the user's input; the field shows its name
    // and value in its tip.
    for (CNWControl* c : GetControls()) {
        NWCTRLLOOK look{};
        look.style = (1u << kNWStyleInteractive) | (1u << kNWStyleHotTrack) | (1u << kNWStyleFocusFrame) |
                     (1u << kNWStyleValueTip);
        look.dwMask = NWLM_INTERACTIVE | NWLM_HOTTRACK | NWLM_FOCUSFRAME | NWLM_VALUETIP;
        c->SetLook(&look);
    }
    SIZE field{};
    m_pField->GetSize(&field);
    SIZE lfe{};
    m_pLfe->GetSize(&lfe);
    // Two sliders share the width of the field. The wide controls use 2 * half rather than the
    // field's width, so an odd width such as 201 gives sliders of 100 and wide controls of 200.
    const int half = field.cx / 2;
    const SIZE slider{half, lfe.cy};
    for (CNWControl* c : {static_cast<CNWControl*>(m_pLfe), static_cast<CNWControl*>(m_pWidth),
                          static_cast<CNWControl*>(m_pFocus), static_cast<CNWControl*>(m_pAngle),
                          static_cast<CNWControl*>(m_pFrontRear)})
        c->SetSize(&slider, FALSE);
    const SIZE wide{2 * half, lfe.cy};
    m_pDropDown->SetSize(&wide, FALSE);
    m_pFormatName->SetSize(&wide, FALSE);
    const SIZE message{2 * half, field.cy};
    m_pMessage->SetSize(&message, FALSE);
    UpdateFormatName();
    const HRESULT hr = Refresh();
    return hr < 0 ? hr : 0;
}

// Stacks the rows from top to bottom using the controls' current sizes: drop-down, field, format
// name, angle and focus, width and front/rear, then LFE and its button. It does nothing until the
// field and the window exist.
void CPopupPannerPolarWnd::RecalcLayout() {
    if (!m_pField || !m_hWnd)
        return;
    RECT r{};
    ::GetClientRect(m_hWnd, &r);
    ::InflateRect(&r, -2, -2);
    const int L = r.left;
    int y = r.top;
    SIZE s{};
    auto place = [](CNWControl* c, int x, int yy) {
        POINT p{x, yy};
        c->SetPosition(&p, FALSE);
    };
    place(m_pDropDown, L + 4, y);
    m_pDropDown->GetSize(&s);
    y += s.cy;
    SIZE field{};
    m_pField->GetSize(&field);
    // The message shares the field's area, starting at half its height. The two do not collide
    // because ShowValueControls shows only one of them.
    place(m_pMessage, L + 4, y + field.cy / 2);
    place(m_pField, L + 4, y + 2);
    const int fieldBottom = m_pField->GetRect().bottom;
    place(m_pFormatName, L + 3, fieldBottom + 2);
    m_pFormatName->GetSize(&s);
    y = fieldBottom + 2 + s.cy;
    SIZE slider{};
    m_pAngle->GetSize(&slider);
    place(m_pAngle, L + 3, y);
    place(m_pFocus, L + 3 + slider.cx + 2, y);
    y += slider.cy + 2;
    place(m_pWidth, L + 3, y);
    place(m_pFrontRear, L + 3 + slider.cx + 2, y);
    y += slider.cy + 4;
    place(m_pLfe, L + 3, y);
    SIZE button{};
    m_pLfeOnly->GetSize(&button);
    // The button is aligned with the bottom edge of the LFE slider: a slider ending at 200 and a
    // button 16 high put the top at 184.
    place(m_pLfeOnly, L + 3 + slider.cx + 2, m_pLfe->GetRect().bottom - button.cy);
    InvalidateHost();
}

// Binds or unbinds ten controls as one group: the field's five parts, the LFE slider and the four
// sliders. The output picks the parameter set, -1 for the input set and a connection id for the
// send set.
HRESULT CPopupPannerPolarWnd::ConnectParams(BOOL connect, std::int32_t output) {
    if (!m_pField)
        return connect ? E_FAIL : 0;
    CNWControl* parts[5] = {m_pField->FindPart(0), m_pField->FindPart(1), m_pField->FindPart(2), m_pField->FindPart(3),
                            m_pField->FindPart(4)};
    // The state of the field's first part stands for the whole group, so the group has to be bound
    // and unbound together.
    const bool bound = IsBound(parts[0]);
    if (bound) {
        // Connecting while bound changes nothing, even when the target or output is a different
        // one. Whoever retargets must therefore disconnect first.
        if (connect)
            return 0;
        for (CNWControl* c : {parts[0], parts[1], parts[2], parts[3], parts[4], static_cast<CNWControl*>(m_pLfe),
                              static_cast<CNWControl*>(m_pWidth), static_cast<CNWControl*>(m_pAngle),
                              static_cast<CNWControl*>(m_pFocus), static_cast<CNWControl*>(m_pFrontRear)})
            if (HRESULT hr = UnbindControl(c); FAILED(hr))
                return hr;
        return 0;
    }
    if (!connect)
        return 0;
    const CSurroundConfig* config = Config();
    if (!config)
        return E_FAIL;
    const double width = panner_values::WidthDefault(config->GetWrapAngle());
    const BOOL sends = output != -1;
    struct Row {
        CNWControl* control;
        int param;
        double value;
    };
    // Angle, focus, width and front/rear each appear twice, once for a field part and once for a
    // slider. Both are bound to the same parameter, so the slider and the field follow the same
    // value. The speaker mask exists only in the field and the LFE level only as a slider.
    const Row rows[] = {{parts[0], kAngle, 0.5},   {parts[1], kFocus, 1.0},       {parts[2], kWidthP, width},
                        {parts[3], kMask, 0.0},    {parts[4], kFrontRear, 0.5},   {m_pLfe, kLfeP, 0.0},
                        {m_pWidth, kWidthP, width}, {m_pAngle, kAngle, 0.5},      {m_pFocus, kFocus, 1.0},
                        {m_pFrontRear, kFrontRear, 0.5}};
    for (const Row& r : rows)
        if (HRESULT hr = BindControl(r.control, r.value, r.value, ParamOf(r.param, sends), r.param == kMask, output);
            FAILED(hr))
            return hr;
    return 0;
}

BOOL CPopupPannerPolarWnd::IsLfeOnly() const { return m_pField && m_pField->IsLfeOnly() ? TRUE : FALSE; }

// Swaps between the value controls and the "no target" message, so exactly one of the two groups
// is visible.
void CPopupPannerPolarWnd::ShowValueControls(BOOL show) {
    for (CNWControl* c : m_registered)
        c->SetVisible(show ? 1 : 0);
    if (m_pMessage)
        m_pMessage->SetVisible(show ? 0 : 1);
}

void CPopupPannerPolarWnd::EnableValueControls(BOOL enable, CNWControl* except) {
    for (CNWControl* c : m_registered)
        if (c != except)
            c->EnableInput(enable ? 1 : 0);
}

// In LFE-only mode the LFE slider and the mode button stay usable. The button is spared from
// disabling because it is the way back. Outside that mode everything is enabled, and the width
// then depends on the pan mode.
void CPopupPannerPolarWnd::UpdateLfeOnlyState() {
    if (IsLfeOnly()) {
        EnableValueControls(FALSE, m_pLfeOnly);
        m_pLfe->EnableInput(1);
    } else {
        EnableValueControls(TRUE, nullptr);
        m_pWidth->EnableInput(m_nPanMode == kSurroundPanSpread ? 1 : 0);
    }
}

void CPopupPannerPolarWnd::UpdateFormatName() {
    const CSurroundConfig* config = Config();
    if (!config || !m_pFormatName)
        return;
    std::int32_t id = 0;
    config->GetFormatId(&id);
    CSurroundFormat format(static_cast<std::uint32_t>(id));
    CString name;
    format.GetName(&name);
    m_pFormatName->SetName(name);
}

// Brings the window in line with the current target and output: it drops or creates the bindings,
// shows the controls or the message, and sets enabling, the drop-down's text and the default
// values. An existing binding is kept as it is, so callers that changed the target disconnect
// before calling this.
HRESULT CPopupPannerPolarWnd::Refresh() {
    if (!m_pField)
        return E_FAIL;
    const BOOL eligible = IsTargetEligible(nullptr, m_nTarget);
    const bool bound = IsBound(m_pField->FindPart(0));
    ITopologyManager* topology = Topology();
    IAudioProcessor* node = nullptr;
    const bool found = topology && SUCCEEDED(topology->GetNode(m_nTarget, &node, nullptr)) && node;
    // Nothing can be panned here, so the bindings go and the message takes the controls' place.
    // The drop-down still works, which lets the user choose another target.
    if (!eligible || !found) {
        if (bound)
            ConnectParams(FALSE, -1);
        ShowValueControls(FALSE);
    } else {
        // The node's pan mode decides whether its width does anything; a node without a first
        // output pans as one point.
        std::int32_t mode = kSurroundPanPoint;
        if (FAILED(GetSurroundPanMode(node, &mode)))
            mode = kSurroundPanPoint;
        m_nPanMode = mode;
        m_pField->SetPanMode(m_nPanMode);
        if (!bound) {
            ShowValueControls(TRUE);
            // Output -1 is bound directly only if the node's own output feeds a surround bus;
            // otherwise NextOutput looks for a send. NextOutput binds the send it finds before it
            // calls Refresh again, so the inner call sees a bound field and does not come back
            // here.
            if (m_nOutput == -1) {
                const std::int32_t own = -1;
                if (IsTargetEligible(&own, m_nTarget))
                    ConnectParams(TRUE, -1);
                else
                    NextOutput(TRUE);
            } else {
                ConnectParams(TRUE, m_nOutput);
            }
        }
        EnableValueControls(TRUE, nullptr);
        // Without an LFE channel the slider and the button are hidden and the button is reset.
        // With one, the button takes its state from the field, which holds the mode.
        if (!HasLfeChannel()) {
            if (IsLfeOnly()) {
                EnableValueControls(TRUE, nullptr);
                m_pLfeOnly->SetValue(0.0, FALSE);
            }
            m_pLfe->SetVisible(0);
            m_pLfeOnly->SetVisible(0);
        } else {
            m_pLfe->SetVisible(1);
            m_pLfeOnly->SetVisible(1);
            m_pLfeOnly->SetValue(IsLfeOnly() ? 1.0 : 0.0, FALSE);
            UpdateLfeOnlyState();
        }
        // This has to come after the enabling above, which switches every registered control on,
        // the width included. Width is usable only in spread mode, and not while LFE-only is in
        // effect.
        if (m_nPanMode != kSurroundPanSpread)
            m_pWidth->EnableInput(0);
        else
            m_pWidth->EnableInput(IsLfeOnly() && HasLfeChannel() ? 0 : 1);
    }
    // Also done for an unusable target, so the drop-down names whatever is selected at the moment.
    m_strTargetName = GetTargetName(m_nTarget, m_nOutput);
    if (m_pDropDown)
        m_pDropDown->SetEditText(m_strTargetName);
    const CSurroundConfig* config = Config();
    if (!config)
        return E_FAIL;
    // The width's default depends on the speaker layout's wrap angle, so it is set again on each
    // refresh, whereas the other defaults are fixed numbers.
    const double width = panner_values::WidthDefault(config->GetWrapAngle());
    m_pAngle->SetDefaultValue(0.5);
    m_pLfe->SetDefaultValue(0.0);
    m_pWidth->SetDefaultValue(width);
    m_pFocus->SetDefaultValue(1.0);
    m_pFrontRear->SetDefaultValue(0.5);
    InvalidateHost();
    return 0;
}

// Steps to another output of the same target and rebinds the controls to it. The returned value is
// StepOutput's, which can be a failure code.
std::int32_t CPopupPannerPolarWnd::NextOutput(BOOL forward) {
    const std::int32_t output = StepOutput(forward);
    ConnectParams(FALSE, -1);
    // StepOutput may leave the position where it was, so the position is tested before it is used.
    // Failure codes are below -1 and are stored as -1, the own output.
    if (IsTargetEligible(&m_nOutputPos, m_nTarget)) {
        m_nOutput = output < -1 ? -1 : output;
        ConnectParams(TRUE, m_nOutput);
    }
    Refresh();
    return output;
}

// Like NextOutput, but moves to another track or aux bus first and returns the target id. If the
// new position is not eligible, nothing is bound here and Refresh settles what is shown.
std::int32_t CPopupPannerPolarWnd::NextTarget(BOOL forward, BOOL buses) {
    const std::int32_t output = StepTarget(forward, buses);
    ConnectParams(FALSE, -1);
    m_nOutput = output < -1 ? -1 : output;
    if (IsTargetEligible(&m_nOutputPos, m_nTarget))
        ConnectParams(TRUE, m_nOutput);
    Refresh();
    return m_nTarget;
}

void CPopupPannerPolarWnd::SnapToSpeaker(int key, BOOL toggle) {
    if (m_pField)
        m_pField->MoveToSpeaker(key, toggle);
}

// Takes a number in display units, limits it to the control's range and stores the converted
// value. An angle of 200 is cut to 180, and a focus of 99.9 loses its fraction and becomes 99.
// Controls other than these four, the LFE slider included, return FALSE.
BOOL CPopupPannerPolarWnd::ApplyTypedValue(CNWControl* control, double typed) {
    double stored = 0.0;
    if (control == m_pAngle)
        stored = panner_values::AngleStored(std::clamp(typed, -180.0, 180.0));
    else if (control == m_pFocus)
        stored = panner_values::FocusStored(std::clamp(static_cast<int>(typed), 0, 100));
    else if (control == m_pWidth)
        stored = panner_values::WidthStored(std::clamp(typed, 0.0, 360.0));
    else if (control == m_pFrontRear)
        stored = panner_values::BalanceStored(std::clamp(typed, -100.0, 100.0));
    else
        return FALSE;
    control->SetValue(stored, TRUE);
    return TRUE;
}

BOOL CPopupPannerBaseWnd::EditInPlace(CProperty* property, const RECT& controlRect) {
    // At least nine average characters of the interface font wide, kept inside the client area.
    RECT rect = controlRect;
    // With an average character 6 pixels wide the minimum is 9 * 6 + 2 = 56. A cell from 170 to
    // 226 in a client area 200 wide is then moved left by 26, to 144 to 200.
    const int minimum = 9 * std::max(1, GetDisplayFonts().avgCharWidth) + 2;
    if (rect.right - rect.left < minimum)
        rect.right = rect.left + minimum;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (rect.right > client.right) {
        const int shift = rect.right - client.right;
        rect.left -= shift;
        rect.right -= shift;
    }
    CCellPropEditCtrl editor(nullptr, property, -1);
    return editor.EditCell(this, rect, WS_BORDER | ES_AUTOHSCROLL, 0, 0, nullptr, 1, nullptr);
}

// A bound control opens an editor in its own rectangle, in display units. The LFE-only button has
// no parameter and switches the field's mode instead.
void CPopupPannerPolarWnd::OnControlClicked(CNWControl* control, UINT) {
    if (CWidgetAutomationImpl* binding = BindingOf(control); binding && control != m_pLfeOnly) {
        if (!binding->IsEnabled())
            return;
        const GUID id = m_bindingParams[control];
        const double v = control->GetValue();
        // Shared by all the cases: the value is written back only when the editor reports a change
        // to keep, and it is clamped to 0 to 1 after conversion, so rounding cannot push it out of
        // range.
        auto edit = [&](CProperty& property, auto back) {
            if (EditInPlace(&property, control->GetRect()))
                control->SetValue(std::clamp(back(), 0.0, 1.0), TRUE);
        };
        for (const GUID* set : {kInputParams, kSendParams}) {
            if (id == set[kLfeP]) {
                // The LFE property is loaded and read back through its fader position, so the
                // stored value needs no dB conversion here.
                CPropDBFine db(0.0, -75.1, 6.0);
                db.SetFaderPos(v);
                edit(db, [&] { return db.GetFaderPos(); });
            } else if (id == set[kFocus]) {
                CPropPercent percent(panner_values::FocusShown(v), 0, 100);
                edit(percent, [&] { return panner_values::FocusStored(percent.Get()); });
            } else if (id == set[kAngle]) {
                CPropDouble degrees(panner_values::AngleShown(v), -180.0, 180.0);
                edit(degrees, [&] { return panner_values::AngleStored(degrees.Get()); });
            } else if (id == set[kWidthP]) {
                CPropDouble degrees(panner_values::WidthShown(v), 0.0, 360.0);
                edit(degrees, [&] { return panner_values::WidthStored(degrees.Get()); });
            } else if (id == set[kFrontRear]) {
                CPropFRBal balance(panner_values::BalanceShown(v), -100.0, 100.0);
                edit(balance, [&] { return panner_values::BalanceStored(balance.Get()); });
            }
        }
        return;
    }
    // The field holds the mode, not the button. The controls are enabled or disabled afterwards
    // because UpdateLfeOnlyState reads the mode from the field.
    if (control == m_pLfeOnly && m_pField) {
        m_pField->SetLfeOnly(m_pLfeOnly->GetValue() >= 0.5 ? TRUE : FALSE);
        UpdateLfeOnlyState();
    }
}

// Takes client coordinates and converts them for TrackPopupMenu. The result is the chosen command,
// or 0 when the menu is dismissed.
UINT CPopupPannerPolarWnd::TrackControlMenu(HMENU menu, int x, int y) {
    POINT at{x, y};
    ClientToScreen(&at);
    return static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
}

void CPopupPannerPolarWnd::ShowFieldMenu() {
    // The field's menu needs all five of its parameters bound: angle, focus, width, front/rear
    // and the LFE send.
    CWidgetParamConnection* connections[IWidgetAutomationMenus::kMultiParameters] = {};
    // The order must match the one the multi-parameter menus are given. Part 3, the speaker mask,
    // is left out on purpose of the five.
    CNWControl* bound[] = {m_pField->FindPart(0), m_pField->FindPart(1), m_pField->FindPart(2), m_pField->FindPart(4),
                           m_pLfe};
    for (int i = 0; i < IWidgetAutomationMenus::kMultiParameters; ++i) {
        CWidgetAutomationImpl* b = bound[i] ? BindingOf(bound[i]) : nullptr;
        if (!b || !b->GetConnection())
            return;
        connections[i] = b->GetConnection();
    }
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kControlMenu));
    if (!loaded)
        return;
    CMenu popup;
    popup.Attach(::GetSubMenu(loaded, kFieldSubMenu));
    // The gang submenus are held here until the command has been handled, because the popup shows
    // them while it is being tracked.
    std::vector<std::unique_ptr<CColorMenu>> gangs;
    CColorMenu* gangMenus[IWidgetAutomationMenus::kMultiParameters] = {};
    for (int i = 0; i < IWidgetAutomationMenus::kMultiParameters; ++i) {
        gangs.push_back(std::make_unique<CColorMenu>(FALSE));
        gangs.back()->CreatePopupMenu();
        gangMenus[i] = gangs.back().get();
    }
    IWidgetAutomationMenus* menus = GetWidgetAutomationMenus();
    if (menus)
        menus->AppendWidgetAutomationMenuMulti(m_pDoc, connections, &popup, gangMenus);
    m_pField->FillContextMenu(-1, popup);
    // The command that opens this window has no place in it.
    ::DeleteMenu(popup, kSurroundPannerCommand, MF_BYCOMMAND);
    const RECT r = m_pField->GetRect();
    const UINT id = TrackControlMenu(popup, r.right, r.bottom);
    // The submenu belongs to the loaded menu. It is detached first so that the wrapper does not
    // destroy it a second time.
    popup.Detach();
    ::DestroyMenu(loaded);
    // Speaker commands have an id range of their own and go to the field. Any other choice goes to
    // the automation menus, with the same connections the menu was built from.
    if (id >= kSurroundSpeakerCommand && id <= kSurroundSpeakerCommandLast) {
        m_pField->OnSpeakerCommand(id);
    } else if (id != 0 && menus) {
        BOOL handled = FALSE;
        menus->HandleWidgetAutomationCommandMulti(id, m_pDoc, connections, &handled);
    }
}

void CPopupPannerPolarWnd::ShowSliderMenu(CNWControl* control, CWidgetAutomationImpl* binding) {
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kControlMenu));
    if (!loaded)
        return;
    CMenu popup;
    popup.Attach(::GetSubMenu(loaded, kSliderSubMenu));
    // Lives until the end of the function, so it is still there while the popup that shows it is
    // being tracked.
    CColorMenu gangs(FALSE);
    gangs.CreatePopupMenu();
    IWidgetAutomationMenus* menus = GetWidgetAutomationMenus();
    if (menus)
        menus->AppendWidgetAutomationMenu(m_pDoc, binding->GetConnection(), &popup, &gangs, FALSE, nullptr);
    const RECT r = control->GetRect();
    const UINT id = TrackControlMenu(popup, r.left, r.top);
    popup.Detach();
    ::DestroyMenu(loaded);
    if (id == 0)
        return;
    BOOL handled = FALSE;
    if (menus)
        menus->HandleWidgetAutomationCommand(id, m_pDoc, binding->GetConnection(), &handled);
    // Write Value, when the menus did not take it: what the control shows is what a double
    // click restores from now on.
    if (!handled && id == kCmdWriteValue)
        control->SetDefaultValue(control->GetValue());
}

void CPopupPannerPolarWnd::OnControlContextMenu(CNWControl* control, UINT, HMENU) {
    if (control && control == m_pField) {
        ShowFieldMenu();
        return;
    }
    if (control != m_pDropDown) {
        // A bound slider offers its automation; an unbound control has no menu.
        if (CWidgetAutomationImpl* binding = control ? BindingOf(control) : nullptr; binding && binding->GetConnection())
            ShowSliderMenu(control, binding);
        return;
    }
    // The target menu opens under the drop-down's lower left corner. Choosing the pair already
    // shown does nothing. For another pair the old bindings are removed before Refresh, which
    // would otherwise keep them.
    RECT r = m_pDropDown->GetRect();
    POINT at{r.left, r.bottom};
    ClientToScreen(&at);
    const auto [target, output] = TrackTargetMenu(at.x, at.y);
    if (target != -1 && !IsShowing(target, output)) {
        ResetOutputPosition();
        SetTargetPair(target, output);
        ConnectParams(FALSE, -1);
        Refresh();
    }
}

// The LFE-only button is not bound, so the base class would leave its text alone; it gets an on or
// off text here.
void CPopupPannerPolarWnd::GetControlValueText(CNWControl* control, CString* text) {
    if (control == m_pLfeOnly && text) {
        *text = Text(m_pLfeOnly->GetValue() >= 0.5 ? kIdsLfeOnlyOn : kIdsLfeOnlyOff);
        return;
    }
    CPopupPannerBaseWnd::GetControlValueText(control, text);
}

// Adjusts the target to the document's change first and then lets the base class do layout and
// redraw, so those already work with the new target. Hints below 6 cannot affect the target and go
// straight to the base.
void CPopupPannerPolarWnd::OnDocNotify(int hint, std::intptr_t data) {
    if (hint < 6) {
        CPopupPannerBaseWnd::OnDocNotify(hint, data);
        return;
    }
    switch (hint) {
        case 6:
        case 7:
            Refresh();
            break;
        case 22:
        case 31:
            // If the target is gone, the walk starts over among the tracks. If it still exists but
            // the shown output no longer feeds a surround bus, only the output changes. Otherwise
            // the state is just read again.
            if (!IsTrackId(m_nTarget) && !IsBusNode(m_nTarget)) {
                m_nTarget = -1;
                NextTarget(TRUE, FALSE);
            } else if (!IsTargetEligible(&m_nOutputPos, m_nTarget)) {
                NextOutput(TRUE);
            } else {
                Refresh();
            }
            UpdateFormatName();
            break;
        case 23:
        case 40: {
            // Hint 23 follows the document's current track, and hint 40 carries the id in its
            // data. An id from hint 40 that is neither a track nor an aux bus is treated as none.
            std::int32_t id = hint == 23 ? (m_pDoc ? m_pDoc->GetCurrentTrack() : -1) : static_cast<std::int32_t>(data);
            if (hint == 40 && !IsTrackId(id) && !IsBusNode(id))
                id = -1;
            if (id == m_nTarget || id == -1)
                return;  // nothing else, not even the base's handling
            m_nTarget = id;
            // Connection ids and positions belong to the old node, so both are reset to the own
            // output. Unbinding goes by control and works although the target has already changed.
            m_nOutput = -1;
            m_nOutputPos = -1;
            ConnectParams(FALSE, -1);
            Refresh();
            break;
        }
        default: break;
    }
    CPopupPannerBaseWnd::OnDocNotify(hint, data);
}

// ---------------------------------------------------------------- view, factory and frame

const CRuntimeClass* CPopupPannerViewFactory::GetFrameClass(const GUID* host) {
    if (host && *host != kSharedFloatingHostGuid && *host != GUID_NULL)
        return nullptr;
    return &kPannerFrameClass;
}

const CRuntimeClass* CPopupPannerViewFactory::GetViewClass() { return &kPannerViewClass; }

CPopupPannerViewFactory* GetPopupPannerViewFactory() {
    static CPopupPannerViewFactory factory;
    return &factory;
}

BOOL RegisterPopupPannerViewType() {
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_SURROUND_PANNER), GetPopupPannerViewFactory());
}

const CRuntimeClass& CPopupPannerView::RuntimeClass() { return kPannerViewClass; }

CPopupPannerView::CPopupPannerView() : CAppView(this) {}

CPopupPannerView::~CPopupPannerView() = default;

// Adds the dialog-frame borders on both sides and the small caption to the fixed client size. With
// borders 3 pixels wide, the outer width is kClientWidth + 6.
SIZE CPopupPannerView::FixedOuterSize() {
    return SIZE{kClientWidth + 2 * ::GetSystemMetrics(SM_CXDLGFRAME),
                kClientHeight + ::GetSystemMetrics(SM_CYSMCAPTION) + 2 * ::GetSystemMetrics(SM_CYDLGFRAME)};
}

// Puts the view's title after the given one. The text is built in a second string because the
// first is still being read while formatting.
void CPopupPannerView::FormatTitle(CString& title) {
    CString own;
    own.Format(u"%s - %s", title.GetString(), Text(kIdsTitle).GetString());
    title = own;
}

void CPopupPannerView::OnInitialUpdate() {
    if (CFrameWnd* frame = GetParentFrame()) {
        const SIZE size = FixedOuterSize();
        ::SetWindowPos(frame->m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The panner was created hidden. Showing it sends WM_SHOWWINDOW, and that builds its controls,
    // so up to this point OnUpdate passes nothing on.
    if (m_pPanner && m_pPanner->m_hWnd)
        ::ShowWindow(m_pPanner->m_hWnd, SW_SHOW);
    CView::OnInitialUpdate();
}

// The hint's object pointer may carry a plain number, such as the target id of hint 40, so it is
// passed on as an integer and not dereferenced.
void CPopupPannerView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (m_pPanner && m_pPanner->AreControlsCreated())
        m_pPanner->OnDocNotify(static_cast<int>(hint), reinterpret_cast<std::intptr_t>(object));
}

// Handles commands 34012 to 34041: previous and next control, next and previous output, next and
// previous target, and then two runs of twelve speaker keys. 34020 snaps to speaker key 2, and
// 34032 uses key 2 with the toggle set.
BOOL CPopupPannerView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (nID >= 34012 && nID <= 34041) {
        if (nCode == CN_UPDATE_COMMAND_UI && pExtra) {
            static_cast<CCmdUI*>(pExtra)->Enable(m_pPanner ? TRUE : FALSE);
            return TRUE;
        }
        if (nCode == CN_COMMAND && !pExtra && m_pPanner) {
            CPopupPannerPolarWnd* p = m_pPanner.get();
            if (nID == 34012)
                p->FocusPrevControl();
            else if (nID == 34013)
                p->FocusNextControl();
            else if (nID == 34014 || nID == 34015)
                p->NextOutput(nID == 34014);
            else if (nID == 34016 || nID == 34017) {
                // Target steps go through the aux buses when the track view's frame reports its
                // bus pane as active, and through the tracks otherwise.
                BOOL buses = FALSE;
                CQuorvaneDoc* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
                if (doc)
                    for (CView* v : doc->GetViews())
                        if (auto* host = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame()))
                            buses = host->IsBusPaneActive();
                p->NextTarget(nID == 34016, buses);
            } else if (nID <= 34029)
                p->SnapToSpeaker(static_cast<int>(nID - 34018), FALSE);
            else
                p->SnapToSpeaker(static_cast<int>(nID - 34030), TRUE);
            return TRUE;
        }
    }
    return CView::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CPopupPannerView::SaveState(CFile* file, int) {
    CFrameWnd* frame = GetParentFrame();
    if (!file || !frame)
        return FALSE;
    WINDOWPLACEMENT wp{};
    // 44 is the size of WINDOWPLACEMENT, and Windows requires the length field to be set before
    // the call. LoadState accepts a record of exactly this size.
    wp.length = 44;
    ::GetWindowPlacement(frame->m_hWnd, &wp);
    return SUCCEEDED(file->Write(&wp, 44)) ? TRUE : FALSE;
}

BOOL CPopupPannerView::LoadState(CFile* file, const GUID*, std::uint32_t length, int) {
    CFrameWnd* frame = GetParentFrame();
    if (!file || !frame || length != 44)
        return FALSE;
    WINDOWPLACEMENT wp{};
    if (file->Read(&wp, 44) != 44)
        return FALSE;
    // Only the saved position is used. The size is replaced by the fixed one, since the saved
    // frame may have been measured with other border or caption sizes.
    const SIZE size = FixedOuterSize();
    wp.rcNormalPosition.right = wp.rcNormalPosition.left + size.cx;
    wp.rcNormalPosition.bottom = wp.rcNormalPosition.top + size.cy;
    ::SetWindowPlacement(frame->m_hWnd, &wp);
    return TRUE;
}

LRESULT CPopupPannerView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            if (r == -1)
                return -1;
            // The panner cannot work without a document of this type. Returning -1 makes Windows
            // give up creating the window.
            auto* doc = dynamic_cast<CQuorvaneDoc*>(GetDocument());
            if (!doc)
                return -1;
            // The factory's open-view lookup relies on this registration. The document is
            // remembered so that WM_DESTROY undoes exactly what was registered here.
            if (auto* base = dynamic_cast<CBaseDocument*>(doc); base && RegisterWithFactory(base))
                m_pRegistered = base;
            std::int32_t target = doc->GetCurrentTrack();
            if (!doc->GetTrackById(target))
                target = -1;
            // Starts with the current track if it is eligible, else with the first eligible track,
            // else with the first eligible aux bus. If there is none, the last id tried is used,
            // and the panner shows its message instead of controls.
            if (target == -1 || !CPopupPannerBaseWnd::IsTargetEligible(doc, nullptr, target)) {
                bool found = false;
                for (std::int32_t i = 0; i < doc->GetTrackCount(FALSE) && !found; ++i) {
                    target = doc->GetTrackIdAt(i, FALSE);
                    found = CPopupPannerBaseWnd::IsTargetEligible(doc, nullptr, target) != FALSE;
                }
                ITopologyManager* topology = TopologyOf(doc);
                std::uint32_t n = 0;
                if (!found && topology && SUCCEEDED(topology->GetBusCount(&n, IAudioBus::kAuxBus)))
                    for (std::uint32_t i = 0; i < n && !found; ++i) {
                        IAudioBus* bus = nullptr;
                        if (SUCCEEDED(topology->GetBusByIndex(i, IAudioBus::kAuxBus, &bus)) && bus) {
                            target = bus->GetId();
                            found = CPopupPannerBaseWnd::IsTargetEligible(doc, nullptr, target) != FALSE;
                        }
                    }
            }
            m_pPanner = std::make_unique<CPopupPannerPolarWnd>(this, doc, target);
            // Created without WS_VISIBLE, so its controls are not built until OnInitialUpdate
            // shows it.
            m_pPanner->CreateEx(0, nullptr, nullptr, WS_CHILD,
                                RECT{0, 0, kClientWidth, kClientHeight}, this, 0);
            return r;
        }
        case WM_SIZE: {
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            if (m_pPanner && m_pPanner->m_hWnd) {
                RECT mine{}, panner{};
                ::GetClientRect(m_hWnd, &mine);
                ::GetClientRect(m_pPanner->m_hWnd, &panner);
                // The panner only grows to cover the view and is never made smaller. A view of 260
                // by 300 and a panner of 250 by 310 give 260 by 310.
                if (mine.right > panner.right || mine.bottom > panner.bottom)
                    ::SetWindowPos(m_pPanner->m_hWnd, nullptr, 0, 0, std::max(mine.right, panner.right),
                                   std::max(mine.bottom, panner.bottom), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return r;
        }
        case WM_KEYDOWN:
            if (m_pPanner) {
                // A key that maps to a command and is accepted by the panner ends here; all others
                // continue to the base class.
                const int command = m_pPanner->KeyToCommand(static_cast<UINT>(wParam));
                if (command != 0 && m_pPanner->SendValueCommand(command))
                    return 0;
            }
            break;
        case WM_DESTROY: {
            // The registration goes first, so the factory no longer finds this view while it is
            // being taken down.
            if (m_pRegistered) {
                UnregisterFromFactory(m_pRegistered);
                m_pRegistered = nullptr;
            }
            const LRESULT r = CView::WindowProc(message, wParam, lParam);
            // Child windows still exist during WM_DESTROY, so the panner's window is destroyed
            // explicitly before the object that serves it is deleted.
            if (m_pPanner && m_pPanner->m_hWnd)
                m_pPanner->DestroyWindow();
            m_pPanner.reset();
            return r;
        }
        default: break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

const CRuntimeClass& CPopupPannerFloatingFrame::RuntimeClass() { return kPannerFrameClass; }

CPopupPannerFloatingFrame::CPopupPannerFloatingFrame() {
    SetViewTypeGuid(&kPopupPannerTypeGuid);
}

LRESULT CPopupPannerFloatingFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE && wParam != SIZE_MINIMIZED) {
        // Whatever asked for another size, the frame keeps its fixed one.
        const SIZE fixed = CPopupPannerView::FixedOuterSize();
        RECT r{};
        ::GetWindowRect(m_hWnd, &r);
        // Setting the fixed size sends another WM_SIZE, and that one passes this test and reaches
        // the base class. The message with the wrong size is dropped, so the view is not laid out
        // for it. Minimizing is exempt.
        if (r.right - r.left != fixed.cx || r.bottom - r.top != fixed.cy) {
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, fixed.cx, fixed.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
    }
    return CFloatingFrame::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- retargeting

CPopupPannerView* FindPopupPannerView(CDocument* doc) {
    // Gives null when the document is of another type or has no open panner, and the callers
    // accept that.
    auto* base = dynamic_cast<CBaseDocument*>(doc);
    return base ? dynamic_cast<CPopupPannerView*>(GetPopupPannerViewFactory()->GetOpenView(base)) : nullptr;
}

// Points an open panner at another target and output. It does nothing for a null view, for
// controls not yet built or for the pair already shown. The old bindings must go before Refresh,
// which binds only when nothing is bound.
void RetargetPopupPanner(CPopupPannerView* view, std::int32_t target, std::int32_t output) {
    CPopupPannerPolarWnd* panner = view ? view->GetPanner() : nullptr;
    if (!panner || !panner->AreControlsCreated() || panner->IsShowing(target, output))
        return;
    panner->ConnectParams(FALSE, -1);
    panner->SetTargetPair(target, output);
    panner->Refresh();
}

HRESULT OpenPopupPannerForConnection(CDocument* doc, CWidgetParamConnection* connection) {
    if (!connection)
        return E_POINTER;
    GUID parameter = GUID_NULL, container = GUID_NULL, containerId = GUID_NULL;
    std::uint32_t parameterIndex = 0;
    INT containerIndex = 0;
    // Reads the parameter's index and then its owner. After both calls hr holds the result of the
    // owner query, so S_FALSE further down refers to the owner.
    HRESULT hr = connection->GetParameterAttributes(&parameter, &parameterIndex);
    if (FAILED(hr) || FAILED(hr = connection->GetContainerAttributes(&container, &containerIndex, &containerId)))
        return hr;
    // An index with all bits set means no particular output and becomes -1.
    const std::int32_t output = parameterIndex == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(parameterIndex);
    // Without an owner the panner opens on whatever it shows.
    if (hr == S_FALSE || containerIndex == -1) {
        if (!FindPopupPannerView(doc))
            if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
                ::SendMessageW(main->m_hWnd, WM_COMMAND, ID_VIEW_SURROUND_PANNER, 0);
        return S_OK;
    }
    // The container index is used directly as the target id, the same value BindControl writes
    // when it attaches a control.
    GetPopupPannerServiceImpl().OpenPopupPannerFor(doc, containerIndex, output);
    return S_OK;
}

// Opens the panner if needed and then retargets it. SendMessage returns only after the command has
// been handled, so the second lookup can find the new view. If none was opened, the lookup gives
// null and the retargeting does nothing.
void CPopupPannerService::OpenPopupPannerFor(CDocument* doc, std::int32_t target, std::int32_t output) {
    if (!FindPopupPannerView(doc))
        if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
            ::SendMessageW(main->m_hWnd, WM_COMMAND, ID_VIEW_SURROUND_PANNER, 0);
    ::RetargetPopupPanner(FindPopupPannerView(doc), target, output);
}

// Affects an open panner only and does not open one. The leading :: is needed because this method
// hides the free function of the same name.
void CPopupPannerService::RetargetPopupPanner(CDocument* doc, std::int32_t target, std::int32_t output) {
    ::RetargetPopupPanner(FindPopupPannerView(doc), target, output);
}

CPopupPannerService& GetPopupPannerServiceImpl() {
    // Created on first use and shared by all callers for the rest of the program's run.
    static CPopupPannerService service;
    return service;
}
