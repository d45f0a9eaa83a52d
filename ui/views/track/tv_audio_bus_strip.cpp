/*
 * Builds and keeps up to date the strip of one audio bus, with its gain, pan, volume, interleave
 * and send controls. WM_CREATE makes the fixed controls first, then the pan controls and the
 * sends; CreateControl turns a kind GUID into a control and binds it through AttachControl.
 * UpdatePanControls switches between a plain pan and a surround panner with an LFE control
 * according to where the main output leads, and view hints run it again. The fields of the set not
 * in use are null, so code that walks the controls has to skip nulls. The saved state is an empty
 * tagged record followed by the base class's state, and loading reads them in the same order.
 */
#include "ui/views/track/tv_audio_bus_strip.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "audio/graph/surround_config.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/popup_panner.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "resources/string_table.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_surround_ctrl.h"

namespace {

constexpr UINT kBusConnectionName = 18199;
constexpr UINT kInputGainText = 17586;
constexpr UINT kInputPanText = 17720;
constexpr UINT kVolumeText = 17721;
// Unity sits at step 101 of 127 on the normalised 0 to 1 scale, about 0.795, so the gain, volume
// and send level controls start below the top of their range.
constexpr double kBusUnity = 101.0 / 127.0;
constexpr int kBusGap = 3;
constexpr int kBusLineGap = 2;
constexpr std::uint32_t kBusRemoveRemote = 40080;

bool IsBusWidget(TVWidgetId id) {
    const auto& order = CTVAudioBusStrip::DefaultWidgetOrder();
    return std::find(order.begin(), order.end(), id) != order.end();
}

ITopologyManager* AudioBusTopology(CQuorvaneDoc* document) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

// The interleave switch's value: on for a stereo main output, off for mono or more channels.
double InterleaveValue(IAudioProcessor* node) {
    std::uint32_t channels = 0;
    if (!node || FAILED(node->GetOutputChannels(0, &channels)))
        return 0.0;
    return channels == 2 ? 1.0 : 0.0;
}

}  // namespace

const std::vector<TVWidgetId>& CTVAudioBusStrip::DefaultWidgetOrder() {
    // The list doubles as the set of widgets this strip accepts, because IsBusWidget searches it.
    // Its eight entries match the 8 passed to ReadWidgetOrder.
    static const std::vector<TVWidgetId> order{kWidgetVolume, kWidgetPan,        kWidgetInputGain, kWidgetInputPan,
                                               kWidgetOutput, kWidgetInterleave, kWidgetFx,        kWidgetAux};
    return order;
}

CTVAudioBusStrip::CTVAudioBusStrip(std::int32_t busId, CTVBaseView* view, CQuorvaneDoc* document)
    : CTVBusStrip(busId, view, document) {
    SetStripKind(kStripAudioBus);
    SetMeterTap(2);
    m_headerIcon = kHeaderIcon;
}

CTVAudioBusStrip::~CTVAudioBusStrip() {
    // The list may hold nulls, since only one of the two pan sets exists at a time;
    // DeleteOwnControl skips them.
    for (CNWControl* c : std::vector<CNWControl*>{m_inputGain, m_inputPan, m_volume, m_pan, m_panner, m_lfe, m_interleave})
        DeleteOwnControl(c);
}

// Takes the control out of the strip before freeing it, so that the strip is not left with a
// dangling pointer. The caller's field still holds the old address and has to be nulled if the
// strip lives on.
void CTVAudioBusStrip::DeleteOwnControl(CNWControl* control) {
    if (!control)
        return;
    RemoveControl(control);
    delete control;
}

void CTVAudioBusStrip::LoadWidgetOrder() {
    // A list that is already filled is kept, so the stored order is read once and later layouts
    // reuse it.
    if (!m_widgetOrder.empty())
        return;
    ReadWidgetOrder(u"Bus Widgets", 8, DefaultWidgetOrder());
    // Names of widgets only other kinds of strip show reset the whole list.
    if (!std::all_of(m_widgetOrder.begin(), m_widgetOrder.end(), IsBusWidget))
        m_widgetOrder = DefaultWidgetOrder();
}

// Binds a control to one bus parameter, named by the bus id, the parameter kind and the index. The
// index is the send for a send's parameter; -1 arrives here as 0xFFFFFFFF and means the bus
// itself. The same value is passed for both value arguments.
HRESULT CTVAudioBusStrip::AttachControl(CTVControl* control, const GUID& kind, const GUID& type, double value,
                                        std::uint32_t index) {
    CString name;
    name.Format(CString(resources::loadString(kBusConnectionName).c_str()), m_objectId);
    const CString label = GetGuidNameString(kind);
    return control->AttachParam(name.GetString(), value, value, &type, &kBusContainer,
                                static_cast<std::uint32_t>(m_objectId), &kind, label.GetString(), index);
}

CTVSurroundCtrl* CTVAudioBusStrip::MakeSurroundPanner(int send) {
    // Each part is bound to the bus's own panner parameter of its key and starts at its value.
    return CTVSurroundCtrl::MakeForStrip(
        this, this, AudioBusTopology(m_document), send, kContinuousConnection, kSwitchConnection,
        [this, send](CTVOwnedSurroundCtrl* part, const CTVSurroundCtrl::PartBinding& b) {
            AttachControl(part, *b.parameter, *b.kind, b.value, static_cast<std::uint32_t>(send));
        });
}

CNWControl* CTVAudioBusStrip::CreateControl(const GUID* kind, CNWControlSite*, int data) {
    if (!kind)
        return nullptr;
    // The panners are made up of several parts that MakeSurroundPanner binds one by one, so they
    // bypass the table. For a send's panner, data is the send number; the bus's own panner uses
    // -1.
    if (*kind == kSurroundPannerKind)
        return MakeSurroundPanner(-1);
    if (*kind == kSendPannerKind)
        return MakeSurroundPanner(data);
    const std::int32_t bus = m_objectId;
    // Each kind: how it is made, its connection type, its value, and whether it belongs to a send
    // (capability mask 2, parameter index the send) or to the bus itself (mask 1, index -1).
    enum class Value { Zero, Half, Unity, PrePost, Interleave };
    struct Kind {
        const GUID* id;
        CTVControl* (*make)(CTVAudioBusStrip* strip, std::int32_t bus, int send);
        const GUID* type;
        Value value;
        bool ofSend;
        // The mask is kept apart from ofSend because the interleave row combines them differently:
        // it has mask 2, yet it belongs to the bus and is bound with index -1.
        bool maskTwo;
    };
    static const Kind kinds[] = {
        {&kInputGainKind, [](CTVAudioBusStrip* s, std::int32_t, int) -> CTVControl* { return new CTVBusInputGainControl(s, s); },
         &kContinuousConnection, Value::Unity, false, false},
        {&kInputPanKind, [](CTVAudioBusStrip* s, std::int32_t, int) -> CTVControl* { return new CTVBusInputPanControl(s, s); },
         &kContinuousConnection, Value::Half, false, false},
        {&kVolumeKind, [](CTVAudioBusStrip* s, std::int32_t, int) -> CTVControl* { return new CTVVolumeControl(s, s); },
         &kContinuousConnection, Value::Unity, false, false},
        {&kPanKind, [](CTVAudioBusStrip* s, std::int32_t, int) -> CTVControl* { return new CTVTrackPanControl(s, s); },
         &kContinuousConnection, Value::Half, false, false},
        {&kLfeKind, [](CTVAudioBusStrip* s, std::int32_t, int) -> CTVControl* { return new CTVLfeControl(s, s); },
         &kContinuousConnection, Value::Zero, false, false},
        {&kSendLfeKind, [](CTVAudioBusStrip* s, std::int32_t, int) -> CTVControl* { return new CTVLfeControl(s, s); },
         &kContinuousConnection, Value::Zero, true, true},
        {&kSendLevelKind, [](CTVAudioBusStrip* s, std::int32_t b, int n) -> CTVControl* { return new CTVBusControl(s, s, b, n); },
         &kContinuousConnection, Value::Unity, true, true},
        {&kSendPanKind, [](CTVAudioBusStrip* s, std::int32_t b, int n) -> CTVControl* { return new CTVBusPanControl(s, s, b, n); },
         &kContinuousConnection, Value::Half, true, true},
        {&kSendEnableKind, [](CTVAudioBusStrip* s, std::int32_t b, int n) -> CTVControl* { return new CTVBusEnableButton(s, s, b, n); },
         &kSwitchConnection, Value::Zero, true, true},
        {&kSendPrePostKind, [](CTVAudioBusStrip* s, std::int32_t b, int n) -> CTVControl* { return new CTVBusPrePostButton(s, s, b, n); },
         &kSwitchConnection, Value::PrePost, true, true},
        {&kInterleaveKind, [](CTVAudioBusStrip* s, std::int32_t b, int) -> CTVControl* { return new CTVAudioBusInterleaveCtrl(s, s, b); },
         &kSwitchConnection, Value::Interleave, false, true},
    };
    const Kind* found = nullptr;
    for (const Kind& k : kinds)
        if (*k.id == *kind)
            found = &k;
    // An unlisted kind gives null. The callers in this class use the result unchecked, so a kind
    // they ask for needs a row in the table.
    if (!found)
        return nullptr;
    double value = 0.0;
    switch (found->value) {
        case Value::Zero:
            break;
        case Value::Half:
            value = 0.5;
            break;
        case Value::Unity:
            value = kBusUnity;
            break;
        case Value::PrePost: {
            std::int32_t stream = -1;
            // The value stays 0.0 when there is no topology or the send has no stream. Only S_OK
            // counts as on, so a success code such as S_FALSE also gives 0.0.
            ITopologyManager* topology = AudioBusTopology(m_document);
            if (topology && GetSendStream(this, bus, data, &stream))
                value = topology->GetSendPrePost(bus, stream) == S_OK ? 1.0 : 0.0;
            break;
        }
        case Value::Interleave:
            value = InterleaveValue(GetBusNode());
            break;
    }
    CTVControl* control = found->make(this, bus, data);
    control->SetCapabilities(found->maskTwo ? 2 : 1);
    // For a send control the command id is the send number; for the bus's own controls it is
    // whatever data the caller passed.
    control->SetCommandId(data);
    // A failing binding leaves the control unbound; it is still placed and shown.
    AttachControl(control, *kind, *found->type, value,
                  found->ofSend ? static_cast<std::uint32_t>(data) : static_cast<std::uint32_t>(-1));
    return control;
}

// Sets the edit state of each send's pan controls: first everything goes to 1, then the controls
// of a linked send may drop to 0. Starting from 1 matters, since a send that was at 0 must come
// back once its link or main output changes.
BOOL CTVAudioBusStrip::UpdateSendControlStates() {
    ITopologyManager* topology = AudioBusTopology(m_document);
    IAudioProcessor* node = GetBusNode();
    if (!topology || !node)
        return TRUE;
    std::int32_t main = 0;
    const BOOL stereoMain = SUCCEEDED(node->GetOutputId(0, &main)) && topology->IsOutputStereo(m_objectId, main) != 0;
    // Slots may be null or hold a control that is not a gradient slider; the dynamic_cast leaves
    // both alone.
    auto setState = [](CNWControl* control, int state) {
        if (auto* slider = dynamic_cast<CTVHorizGradient*>(control))
            slider->SetEditState(state);
    };
    for (const TVSendGroup& group : m_sendGroups) {
        std::int32_t stream = 0;
        if (!GetSendStream(this, m_objectId, group.sendId, &stream))
            continue;
        CNWControl* pan = group.targetSurround ? group.panner : group.pan;
        setState(pan, 1);
        setState(group.lfe, 1);
        // Only a send whose link and pre/post queries answer S_OK and not S_OK respectively can
        // fall to 0; the others keep the 1 just set.
        if (topology->GetSendLink(m_objectId, stream) != S_OK || topology->GetSendPrePost(m_objectId, stream) == S_OK)
            continue;
        // The state drops when the send's target and the main output are of the same sort. A
        // linked send to a non-surround target with a stereo main output gets its pan set to 0;
        // with a main output that is not stereo the pan stays at 1.
        if (!group.targetSurround && stereoMain) {
            setState(group.pan, 0);
        } else if (group.targetSurround && !stereoMain) {
            setState(group.panner, 0);
            setState(group.lfe, 0);
        }
    }
    return TRUE;
}

// Follows the main output to the bus it feeds. FALSE needs a positive answer, a peer bus whose
// IsSurround gives S_OK; an unconnected output, a peer that is no bus or a failed lookup all count
// as stereo, so the plain pan is the fallback.
BOOL CTVAudioBusStrip::IsOutputStereo() {
    ITopologyManager* topology = AudioBusTopology(m_document);
    IAudioProcessor* node = GetBusNode();
    std::int32_t stream = 0, peer = 0;
    if (!topology || !node || FAILED(node->GetOutputId(0, &stream)) ||
        ConnectedPeer(topology, m_objectId, stream, &peer) != S_OK)
        return TRUE;
    IAudioBus* bus = nullptr;
    if (FAILED(topology->GetBus(peer, &bus)) || !bus)
        return TRUE;
    return bus->IsSurround() != S_OK;
}

// Makes the pan controls fit the main output. It can be called repeatedly: the set that doesn't
// fit is deleted and its fields nulled, and an existing control of the right set is kept, so its
// binding survives.
HRESULT CTVAudioBusStrip::UpdatePanControls() {
    const int w = CTVLayoutMgr::CellWidth();
    const int h = TVStripFontHeight();
    if (!IsOutputStereo()) {
        DeleteOwnControl(m_pan);
        m_pan = nullptr;
        if (!m_panner) {
            m_panner = MakeSurroundPanner(-1);
            AddControl(m_panner, TRUE, FALSE);
            // Panner and LFE control share one line of two cells. With a cell width of 40 the
            // panner gets 80 / 3 = 26 and the LFE control 80 - 26 = 54, so the rounding loss goes
            // to the latter.
            const SIZE size{(2 * w) / 3, h};
            m_panner->SetSize(&size, FALSE);
        }
        if (!m_lfe) {
            m_lfe = static_cast<CTVLfeControl*>(CreateControl(&kLfeKind, this, 0));
            AddControl(m_lfe, TRUE, FALSE);
            const SIZE size{2 * w - (2 * w) / 3, h};
            m_lfe->SetSize(&size, FALSE);
            m_lfe->SetBitmap(2360);
        }
        // The panner draws a stereo source apart from a mono one.
        IAudioProcessor* node = GetBusNode();
        std::uint32_t channels = 0;
        // The controls are already in place at this point, so a missing node or a failed query
        // only leaves the channel count unset.
        if (!node)
            return E_FAIL;
        if (const HRESULT hr = node->GetOutputChannels(0, &channels); FAILED(hr))
            return hr;
        m_panner->SetChannelCount(static_cast<int>(channels));
        return S_OK;
    }
    DeleteOwnControl(m_panner);
    m_panner = nullptr;
    DeleteOwnControl(m_lfe);
    m_lfe = nullptr;
    if (!m_pan) {
        m_pan = static_cast<CTVTrackPanControl*>(CreateControl(&kPanKind, this, m_objectId));
        AddControl(m_pan, TRUE, FALSE);
        const SIZE size{3 + 2 * w, h};
        m_pan->SetSize(&size, FALSE);
        m_pan->SetBitmap(1021);
    }
    return S_OK;
}

int CTVAudioBusStrip::RemoveRemoteControls() {
    if (IWidgetAutomationMenus* menus = GetWidgetAutomationMenus()) {
        // A null entry, such as m_pan while the surround panner is shown, and a control without a
        // parameter connection are both skipped by the check below.
        for (CNWControl* c : std::vector<CNWControl*>{m_inputGain, m_inputPan, m_volume, m_pan, m_interleave}) {
            auto* bound = dynamic_cast<CTVControl*>(c);
            if (!bound || !bound->GetParamConnection())
                continue;
            BOOL handled = FALSE;
            menus->HandleWidgetAutomationCommand(kBusRemoveRemote, m_document, bound->GetParamConnection(), &handled);
        }
    }
    return CTVBusStrip::RemoveRemoteControls();
}

BOOL CTVAudioBusStrip::OpenPopupPannerAt(POINT point) {
    // The panner under the double click: the bus's own or a send's.
    auto* panner = dynamic_cast<CTVSurroundCtrl*>(ControlFromPoint(point));
    if (!panner)
        return FALSE;
    const bool ours = panner == m_panner ||
                      std::any_of(m_sendGroups.begin(), m_sendGroups.end(),
                                  [panner](const TVSendGroup& g) { return g.panner == panner; });
    // A double click inside the panner's field is not taken here; FALSE lets WindowProc pass it on
    // to the base class.
    if (!ours || panner->IsInsideField(point.x, point.y))
        return FALSE;
    // The target is the bus and the send the panner's parts are bound under (-1: the bus's own
    // output), as the parts' connections name them.
    CTVOwnedSurroundCtrl* angle = panner->GetPart(kSurroundAngle);
    // An angle part bound with index 2 opens the popup for send 2. The bus's own panner carries
    // 0xFFFFFFFF, which is also the fallback without an angle part, and is turned back into -1 for
    // the service.
    const std::uint32_t send = angle ? angle->GetParamIndex() : 0xFFFFFFFFu;
    // Without the console's panner registered nothing opens, but the double click is still taken.
    if (IPopupPannerService* service = GetPopupPannerService())
        service->OpenPopupPannerFor(m_document, m_objectId, send == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(send));
    return TRUE;
}

LRESULT CTVAudioBusStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDBLCLK && OpenPopupPannerAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
        return 0;
    if (message != WM_CREATE)
        return CTVBusStrip::WindowProc(message, wParam, lParam);
    // The base class handles WM_CREATE first, and its -1 is passed on before any control is made,
    // which makes the window creation fail.
    if (CTVBusStrip::WindowProc(message, wParam, lParam) == -1)
        return -1;
    const int w = CTVLayoutMgr::CellWidth();
    const int h = TVStripFontHeight();
    // Creates, adds and sizes one full-width control; 0 for bitmap or text leaves that property
    // alone. The cast relies on the kind having a row in CreateControl's table, whose makers all
    // return a CTVControl.
    auto make = [&](const GUID& kind, UINT bitmap, UINT text) {
        auto* control = static_cast<CTVControl*>(CreateControl(&kind, this, 0));
        AddControl(control, TRUE, FALSE);
        const SIZE size{3 + 2 * w, h};
        control->SetSize(&size, FALSE);
        if (bitmap)
            control->SetBitmap(bitmap);
        if (text)
            control->SetName(CString(resources::loadString(text).c_str()));
        return control;
    };
    m_inputGain = static_cast<CTVBusInputGainControl*>(make(kInputGainKind, 1022, kInputGainText));
    m_inputPan = static_cast<CTVBusInputPanControl*>(make(kInputPanKind, 2344, kInputPanText));
    m_volume = static_cast<CTVVolumeControl*>(make(kVolumeKind, 1020, kVolumeText));
    m_interleave = static_cast<CTVAudioBusInterleaveCtrl*>(make(kInterleaveKind, 0, 0));
    // UpdateAll comes last, when the fixed controls, the pan set, the header and the sends have
    // all been set up.
    UpdatePanControls();
    BindHeaderControls();
    RebuildSendControls();
    UpdateAll();
    return 0;
}

std::vector<CNWControl*> CTVAudioBusStrip::WidgetControls(TVWidgetId id) {
    std::vector<CNWControl*> out;
    // The pan widget has three rows because either the plain pan or the panner with its LFE
    // control fills it; null fields drop out.
    const std::pair<TVWidgetId, CNWControl*> own[] = {
        {kWidgetVolume, m_volume},       {kWidgetPan, m_pan},           {kWidgetPan, m_panner},
        {kWidgetPan, m_lfe},
        {kWidgetInputGain, m_inputGain}, {kWidgetInputPan, m_inputPan}, {kWidgetInterleave, m_interleave},
    };
    for (const auto& [widget, control] : own)
        if (widget == id && control)
            out.push_back(control);
    // Widgets without an own control here, such as output, effects and sends, are left to the base
    // class.
    return out.empty() ? CTVBusStrip::WidgetControls(id) : out;
}

void CTVAudioBusStrip::RecalcLayout() {
    CTVStripBase::RecalcLayout();
    // The widget order has to be loaded before the header and widgets are placed.
    LoadWidgetOrder();
    LayoutBusHeader();
    LayoutBusWidgets(DefaultWidgetOrder());
}

void CTVAudioBusStrip::OnViewHint(int hint) {
    switch (hint) {
        case 7:
            UpdateAll();
            UpdatePanControls();
            InvalidateHost();
            break;
        case 9:
            // Disconnecting and reconnecting makes the meter bind afresh before the controls are
            // brought up to date.
            MeterConnect(FALSE);
            MeterConnect(TRUE);
            UpdatePanControls();
            UpdateAll();
            InvalidateHost();
            break;
        case 21:
            UpdatePanControls();
            break;
        case 25:
            UpdateAll();
            InvalidateHost();
            break;
        case 28:
            if (m_fx)
                m_fx->ResetMenu();
            break;
        default:
            break;
    }
    // Every hint goes on to the base class, including those handled above.
    CTVBusStrip::OnViewHint(hint);
}

BOOL CTVAudioBusStrip::SaveState(CFile* file) {
    // The header is 24 bytes: the 16-byte tag, the version at offset 16 and a zero word at offset
    // 20, since this record carries no fields. LoadState has to meet it before the base class's
    // state.
    std::uint8_t head[24];
    std::memcpy(head, &kBusStateTag, 16);
    PutStripRecordWord(head + 16, kBusStateVersion);
    PutStripRecordWord(head + 20, 0);
    file->Write(head, sizeof head);
    return CTVBusStrip::SaveState(file);
}

BOOL CTVAudioBusStrip::LoadState(CFile* file) {
    std::uint32_t version = 0;
    std::uint8_t none[1] = {};
    // The record has no fields this strip reads: it is passed over whole, its length bounded by
    // the bytes left.
    const int read = ReadStripRecord(
        file, kBusStateTag, [](std::uint32_t) -> std::uint32_t { return 0; }, none, 0, &version);
    // A negative result stops the load before the base class reads, as the file position could no
    // longer be relied on to stand at its record.
    if (read < 0)
        return FALSE;
    return CTVBusStrip::LoadState(file);
}
