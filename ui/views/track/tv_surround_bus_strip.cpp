/*
 * Builds a bus strip with a volume and an input gain of its own and binds these and its send
 * controls to the bus's parameters. On WM_CREATE the base handles the message first, then the two
 * controls come from CreateControl, then the header is bound and the sends are built.
 * CreateControl alone picks the control class, neutral value and parameter index for a kind.
 * Layout loads the widget order before it places the header and the widgets. The strip holds plain
 * pointers to its two controls and deletes them itself.
 */
#include "ui/views/track/tv_surround_bus_strip.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "interfaces/topology_manager.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/seq.h"
#include "resources/string_table.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_audio_bus_strip.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_send_buttons.h"

namespace {

constexpr UINT kSurroundConnectionName = 18199;
constexpr UINT kSurroundGainText = 17586;
constexpr UINT kSurroundVolumeText = 17721;
// About 0.795 of the control's travel. Volume and input gain both start and rest here; a send
// level only starts here.
constexpr double kSurroundUnity = 101.0 / 127.0;

bool IsSurroundWidget(TVWidgetId id) {
    const auto& order = CTVSurroundBusStrip::DefaultWidgetOrder();
    return std::find(order.begin(), order.end(), id) != order.end();
}

}  // namespace

const std::vector<TVWidgetId>& CTVSurroundBusStrip::DefaultWidgetOrder() {
    static const std::vector<TVWidgetId> order{kWidgetVolume, kWidgetInputGain, kWidgetOutput, kWidgetFx, kWidgetAux};
    return order;
}

CTVSurroundBusStrip::CTVSurroundBusStrip(std::int32_t busId, CTVBaseView* view, CQuorvaneDoc* document)
    : CTVBusStrip(busId, view, document) {
    SetStripKind(kStripSurroundBus);
    m_headerIcon = kHeaderIcon;
}

CTVSurroundBusStrip::~CTVSurroundBusStrip() {
    // Either pointer is null when WM_CREATE never got as far as making the control. Each control
    // leaves the strip before it is deleted, so the strip keeps no pointer to a dead one.
    for (CNWControl* c : std::vector<CNWControl*>{m_inputGain, m_volume}) {
        if (!c)
            continue;
        RemoveControl(c);
        delete c;
    }
}

void CTVSurroundBusStrip::LoadWidgetOrder() {
    // A filled order is kept, so RecalcLayout can call this on each pass and the settings are read
    // only while the list is empty.
    if (!m_widgetOrder.empty())
        return;
    ReadWidgetOrder(u"Surround Widgets", 5, DefaultWidgetOrder());
    // One widget outside the strip's five discards the whole stored order, not just that entry.
    if (!std::all_of(m_widgetOrder.begin(), m_widgetOrder.end(), IsSurroundWidget))
        m_widgetOrder = DefaultWidgetOrder();
}

CNWControl* CTVSurroundBusStrip::CreateControl(const GUID* kind, CNWControlSite*, int data) {
    if (!kind)
        return nullptr;
    const GUID& k = *kind;
    CTVControl* control = nullptr;
    const GUID* type = &CTVAudioBusStrip::kContinuousConnection;
    // A send's level rests at 0.0 here (its neutral value), starting from unity.
    double neutral = 0.0, offset = 0.0;
    bool ofSend = true;
    if (k == CTVAudioBusStrip::kInputGainKind || k == CTVAudioBusStrip::kVolumeKind) {
        // The cast gives both branches of the conditional the common type CTVControl*; the two
        // classes do not convert to each other.
        control = k == CTVAudioBusStrip::kVolumeKind ? static_cast<CTVControl*>(new CTVVolumeControl(this, this))
                                                     : new CTVBusInputGainControl(this, this);
        neutral = offset = kSurroundUnity;
        ofSend = false;
    } else if (k == kSendLevelKind) {
        control = new CTVBusControl(this, this, m_objectId, data);
        offset = kSurroundUnity;
    } else if (k == kSendEnableKind) {
        control = new CTVBusEnableButton(this, this, m_objectId, data);
        type = &kSwitchConnection;
    } else if (k == kSendPrePostKind) {
        control = new CTVBusPrePostButton(this, this, m_objectId, data);
        type = &kSwitchConnection;
        std::int32_t stream = -1;
        CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
        ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
        // The button takes the send's present state as both values: 1.0 when GetSendPrePost
        // returns S_OK, 0.0 for another result. Without a sequence, a topology or a stream for the
        // send, both stay 0.0.
        if (topology && GetSendStream(this, m_objectId, data, &stream))
            neutral = offset = topology->GetSendPrePost(m_objectId, stream) == S_OK ? 1.0 : 0.0;
    } else {
        return nullptr;
    }
    control->SetCapabilities(ofSend ? 2 : 1);
    control->SetCommandId(data);
    CString name;
    name.Format(CString(resources::loadString(kSurroundConnectionName).c_str()), m_objectId);
    const CString label = GetGuidNameString(k);
    // For a send, data is its index on the bus and becomes the parameter index. The bus's own
    // volume and gain have no index and pass 0xFFFFFFFF.
    const std::uint32_t index = ofSend ? static_cast<std::uint32_t>(data) : static_cast<std::uint32_t>(-1);
    // A failing binding leaves the control unbound; it is still placed and shown.
    control->AttachParam(name.GetString(), neutral, offset, type, &kBusContainer, static_cast<std::uint32_t>(m_objectId),
                         &k, label.GetString(), index);
    return control;
}

int CTVSurroundBusStrip::RemoveRemoteControls() {
    // Only bound controls are sent the command. The base call below runs even when no menu service
    // is registered, and its result alone is returned.
    if (IWidgetAutomationMenus* menus = GetWidgetAutomationMenus()) {
        for (CTVControl* c : std::vector<CTVControl*>{m_volume, m_inputGain}) {
            if (!c || !c->GetParamConnection())
                continue;
            BOOL handled = FALSE;
            menus->HandleWidgetAutomationCommand(40080, m_document, c->GetParamConnection(), &handled);
        }
    }
    return CTVBusStrip::RemoveRemoteControls();
}

LRESULT CTVSurroundBusStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_CREATE)
        return CTVBusStrip::WindowProc(message, wParam, lParam);
    // Windows gives up creating a window whose WM_CREATE returns -1, so the base's failure is
    // handed on before a control is made.
    if (CTVBusStrip::WindowProc(message, wParam, lParam) == -1)
        return -1;
    const SIZE size{3 + 2 * CTVLayoutMgr::CellWidth(), TVStripFontHeight()};
    const std::pair<const GUID*, std::pair<UINT, UINT>> made[] = {
        {&CTVAudioBusStrip::kInputGainKind, {1022, kSurroundGainText}},
        {&CTVAudioBusStrip::kVolumeKind, {1020, kSurroundVolumeText}},
    };
    for (const auto& [kind, looks] : made) {
        // Both kinds in the table are ones CreateControl knows, so the result is not null here. A
        // new kind added to the table needs a branch there first.
        auto* control = static_cast<CTVControl*>(CreateControl(kind, this, 0));
        AddControl(control, TRUE, FALSE);
        control->SetSize(&size, FALSE);
        control->SetBitmap(looks.first);
        control->SetName(CString(resources::loadString(looks.second).c_str()));
        if (*kind == CTVAudioBusStrip::kVolumeKind)
            m_volume = static_cast<CTVVolumeControl*>(control);
        else
            m_inputGain = static_cast<CTVBusInputGainControl*>(control);
    }
    // The send controls are built after the strip's own, and UpdateAll comes last so that it finds
    // the complete set.
    BindHeaderControls();
    RebuildSendControls();
    UpdateAll();
    return 0;
}

std::vector<CNWControl*> CTVSurroundBusStrip::WidgetControls(TVWidgetId id) {
    // Until WM_CREATE has made the control the pointer is null, and the question goes to the base
    // like that for another widget.
    if (id == kWidgetVolume && m_volume)
        return {m_volume};
    if (id == kWidgetInputGain && m_inputGain)
        return {m_inputGain};
    return CTVBusStrip::WidgetControls(id);
}

void CTVSurroundBusStrip::RecalcLayout() {
    // Calls CTVStripBase directly, passing over CTVBusStrip, because the header and the widgets
    // are laid out here. The order has to be loaded before LayoutBusWidgets.
    CTVStripBase::RecalcLayout();
    LoadWidgetOrder();
    LayoutBusHeader();
    LayoutBusWidgets(DefaultWidgetOrder());
}
