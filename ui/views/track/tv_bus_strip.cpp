/*
 * Runs the strip of one audio bus: mute, solo, name and peak in the header, the output chooser,
 * effect chain and sends in the body, and one of two meters. The strip keeps the bus by id and
 * looks it up in the topology at each use, so a missing document or bus ends most operations
 * early. LayoutBusHeader places the header; LayoutBusWidgets flows the body and finishes with
 * FitMeters, which measures what was placed. Menu commands edit the topology and announce it with
 * document hints, and OnViewHint answers such hints by rebuilding the sends or by dropping and
 * fetching the meter source.
 */
#include "ui/views/track/tv_bus_strip.h"

#include <algorithm>
#include <vector>

#include "audio/graph/vu_meter.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/engine_state.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/controls/nw_surround.h"
#include "model/undo/undo_history.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_bus_output_ctrl.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_track_inputs.h"
#include "ui/views/track/tv_track_strip.h"
#include "resources/string_table.h"

namespace {

constexpr UINT kBusMetersCommand = 33481;
constexpr std::uint32_t kRemoveRemoteBinding = 40080;
// Screen colours of the header band.
constexpr int kBusColorHeader = 72;
constexpr int kBusColorNameText = 81;
constexpr int kBusColorNameBack = 85;
constexpr int kBusColorLine = 69;
// The strip's own painting: its background, the text and the pen its header controls use.
constexpr int kBusColorBackground = 72;
constexpr int kBusColorText = 74;
constexpr int kBusColorHeaderPen = 71;
constexpr int kBusHeaderBand = 18;

constexpr int kAddSendPosition = 2;
constexpr UINT kNewStereoBusText = 17585;
constexpr UINT kNewSurroundBusText = 17664;
constexpr UINT kSendToText = 17599;
constexpr UINT kRemoveSendText = 17600;

// The picture ids for the two meter directions; left and right go to SetMeterBitmap along with
// whichever picture is used.
struct BusMeterPictures {
    UINT vertical, horizontal;
    int left, right;
};

// Narrower meter segments for more channels.
BusMeterPictures BusMeterPicturesFor(int channels) {
    // Two channels get pictures 1406 and 1407 with 9 and 8, the values the constructor starts
    // from. Six channels still get the 6 and 5 set, and seven or more get 4 and 3.
    if (channels < 3)
        return {1406, 1407, 9, 8};
    if (channels <= 6)
        return {2287, 2288, 6, 5};
    return {2375, 2376, 4, 3};
}

ITopologyManager* BusStripTopology(CQuorvaneDoc* document) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

}  // namespace

// The header controls and both meters join the control list here. The output chooser and the
// effect chain are only made here; they join the list in WM_CREATE, after the base has handled the
// creation of the window.
CTVBusStrip::CTVBusStrip(std::int32_t busId, CTVBaseView* view, CQuorvaneDoc* document)
    : CTVStripBase(busId, view, document) {
    m_mute = std::make_unique<CTVMSRButton>(this, this, CTVMSRButton::kBusMute);
    m_solo = std::make_unique<CTVMSRButton>(this, this, CTVMSRButton::kBusSolo);
    m_fx = std::make_unique<CTVFXChainControl>(this, this, document, view);
    m_output = std::make_unique<CTVAudioBusOutputCtrl>(this, this, busId);
    m_name = std::make_unique<CTVAudioBusNameCtrl>(this, this);
    m_peak = std::make_unique<CNWLabelButton>(this, FALSE);
    m_fx->SetCapabilities(2);
    m_output->SetCapabilities(4);
    AddControl(m_mute.get(), TRUE, FALSE);
    AddControl(m_solo.get(), TRUE, FALSE);
    AddControl(m_name.get(), TRUE, FALSE);
    // The label takes no input of its own. WindowProc tests its rectangle for the double-click
    // that resets the meters.
    m_peak->EnableInput(0);
    AddControl(m_peak.get(), TRUE, FALSE);
    // Index 0 is the horizontal meter and index 1 the vertical one; LayoutMeters and FitMeters
    // rely on that order. Both start hidden, and LayoutMeters shows at most one of them.
    m_meters[0] = new CNWHorizBitmapVUMeter(this, 1407, 9, 8, 5, 9, 2);
    m_meters[1] = new CNWVertBitmapVUMeter(this, 1406, 9, 8, 5, 9, 2);
    for (CNWMeterCtrl* meter : m_meters) {
        AddControl(meter, FALSE, FALSE);
        meter->SetVisible(0);
        meter->AttachPeakDisplay(m_peak.get());
    }
}

CTVBusStrip::~CTVBusStrip() {
    m_removing = TRUE;
    // The controls leave the base's list while they still exist: the members of this class are
    // destroyed before the base's destructor runs, so the base would otherwise be left with
    // pointers to dead controls.
    for (CNWControl* c :
         std::vector<CNWControl*>{m_fx.get(), m_output.get(), m_name.get(), m_mute.get(), m_solo.get(), m_peak.get()})
        CTVStripBase::RemoveControl(c);
    for (CNWMeterCtrl*& meter : m_meters) {
        if (!meter)
            continue;
        // The meters are plain pointers owned by the strip. Each one lets go of its signal source,
        // then leaves the control list, and is deleted last.
        meter->SetVUMeter(nullptr);
        CTVStripBase::RemoveControl(meter);
        delete meter;
        meter = nullptr;
    }
}

void CTVBusStrip::RemoveControl(CNWControl* control) { CTVStripBase::RemoveControl(control); }

void CTVBusStrip::DestroyControl(CNWControl* control) { delete control; }

// Answers null without a document or sequence and when the topology no longer knows the id, so
// callers also use it to ask whether the bus still exists.
IAudioProcessor* CTVBusStrip::GetBusNode() {
    ITopologyManager* topology = BusStripTopology(m_document);
    IAudioProcessor* node = nullptr;
    if (!topology || FAILED(topology->GetNode(m_objectId, &node, nullptr)))
        return nullptr;
    return node;
}

// TRUE says only that the bus exists; the bin stored through out can still be null. Callers may
// pass null for out to ask just that question, and on FALSE nothing is written to it.
BOOL CTVBusStrip::GetEffectsBin(IEffectsBin** out) {
    if (!GetBusNode())
        return FALSE;
    if (out) {
        *out = nullptr;
        IAudioBus* bus = nullptr;
        if (ITopologyManager* topology = BusStripTopology(m_document);
            topology && SUCCEEDED(topology->GetBus(m_objectId, &bus)) && bus)
            *out = bus->GetEffectsBin();
    }
    return TRUE;
}

int CTVBusStrip::GetBusPosition() {
    ITopologyManager* topology = BusStripTopology(m_document);
    std::uint32_t index = 0;
    // A failed lookup answers 0, the same as the first position, so the result does not prove that
    // the bus exists.
    if (!topology || FAILED(GetBusIndex(topology, m_objectId, &index, TRUE)))
        return 0;
    return static_cast<int>(index);
}

BOOL CTVBusStrip::IsMuted() { return m_mute->GetValue() >= 0.5; }

namespace {

// Picks every automation connection of one bus: any parameter, any send.
struct BusParamsMatch {
    // Only the container kind and number narrow the match; the other filter fields all point at
    // this one null GUID.
    GUID any = GUID_NULL;
    GUID kind = CTVBusStrip::kBusContainer;
    CSeq::AutomationAttributes attributes;
    explicit BusParamsMatch(std::int32_t busId) {
        attributes.connectionType = &any;
        attributes.containerKind = &kind;
        attributes.containerNumber = busId;
        attributes.containerGuid = &any;
        attributes.categoryId = &any;
        attributes.categoryClsid = &any;
        attributes.parameterType = &any;
    }
    // The attributes hold pointers to this object's own GUIDs. A copy would go on pointing into
    // the object it was copied from, so copying is ruled out.
    BusParamsMatch(const BusParamsMatch&) = delete;
    BusParamsMatch& operator=(const BusParamsMatch&) = delete;
};

}  // namespace

BOOL CTVBusStrip::IsAutomationArmed() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    if (!seq)
        return FALSE;
    const BusParamsMatch match(m_objectId);
    BOOL armed = FALSE;
    std::uint32_t count = 0;
    // A failed query reads as not armed, so ToggleAutomationArm then asks for arming.
    return SUCCEEDED(seq->IsAutomationRecordEnabled(&armed, match.attributes, &count)) && armed ? TRUE : FALSE;
}

void CTVBusStrip::ToggleAutomationArm() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    if (!seq)
        return;
    // One new state is worked out for the whole bus and sent to every connection the filter
    // matches, instead of flipping each connection on its own.
    const BOOL arm = IsAutomationArmed() ? FALSE : TRUE;
    const BusParamsMatch match(m_objectId);
    std::uint32_t count = 0;
    seq->EnableAutomationRecord(arm, match.attributes, &count);
}

// The container kind and bus number given here are the ones BusParamsMatch filters by, which is
// how arming finds these connections. A new bus parameter attached with another kind or number
// would be left out of it.
HRESULT CTVBusStrip::AttachBusParam(CTVControl* control, const char16_t* name, const GUID& parameter,
                                    const GUID& label) {
    const CString text = GetGuidNameString(label);
    return control->AttachParam(name, 0.0, 0.0, &kSwitchConnection, &kBusContainer,
                                static_cast<std::uint32_t>(m_objectId), &parameter, text.GetString(),
                                static_cast<std::uint32_t>(-1));
}

// Answers 0 or the first failing HRESULT. When mute fails, solo is not tried; when solo fails,
// mute stays attached.
int CTVBusStrip::BindHeaderControls() {
    HRESULT hr = AttachBusParam(m_mute.get(), u"busmute", kBusMuteParam, kBusMuteLabel);
    if (FAILED(hr))
        return hr;
    hr = AttachBusParam(m_solo.get(), u"bussolo", kBusSoloParam, kBusSoloParam);
    if (FAILED(hr))
        return hr;
    return 0;
}

int CTVBusStrip::RemoveRemoteControls() {
    if (IWidgetAutomationMenus* menus = GetWidgetAutomationMenus()) {
        for (CTVMSRButton* button : {m_mute.get(), m_solo.get()}) {
            // A button that was never attached to a parameter has no remote binding to remove.
            if (!button->GetParamConnection())
                continue;
            BOOL handled = FALSE;
            menus->HandleWidgetAutomationCommand(kRemoveRemoteBinding, m_document, button->GetParamConnection(),
                                                 &handled);
        }
    }
    for (const TVSendGroup& group : GetSendGroups()) {
        // OnSendGroupCommand takes a writable group while the list is walked through const
        // references, so it works on a copy. ShowSendMenu makes the same call before it removes a
        // send.
        TVSendGroup copy = group;
        OnSendGroupCommand(&copy);
    }
    return 0;
}

void CTVBusStrip::SetInputControlsShown(BOOL shown) {
    CTVStripBase::SetInputControlsShown(shown);
    // The chain changes shape along with the input controls: a list while they show, a single row
    // while they are hidden. LayoutBusWidgets reads this through IsRowLayout and reserves the
    // block on the right only for the list.
    if (m_fx)
        m_fx->SetRowLayout(!shown);
}

CString CTVBusStrip::GetDescription() { return m_name->GetDisplayName(); }

CTVNameControl* CTVBusStrip::GetNameControl() { return m_name.get(); }

void CTVBusStrip::LayoutHeader() {
    const SIZE icon = GetHeaderIconSize();
    // The hit rectangle is the icon's size, set in by two pixels. A 16 by 16 icon in a header
    // starting at 0, 0 gives 2, 2 to 18, 18, and PaintExtra centres the picture in it.
    m_topHit = RECT{m_header.left + 2, m_header.top + 2, m_header.left + 2 + icon.cx, m_header.top + 2 + icon.cy};
}

int CTVBusStrip::HitTestArea(POINT point) {
    const int area = CTVStripBase::HitTestArea(point);
    // The base's bottom area is folded into the header, so code that asks this method never sees
    // kAreaBottom for a bus strip.
    return area == kAreaBottom ? kAreaHeader : area;
}

void CTVBusStrip::LayoutMeters() {
    CNWMeterCtrl* vertical = m_meters[1];
    CNWMeterCtrl* horizontal = m_meters[0];
    if (!vertical || !horizontal)
        return;
    // MeterConnect gives both meters the same source, so the vertical one's channel count serves
    // for both. The pictures are chosen at each layout because the count can change with the
    // source.
    const BusMeterPictures p = BusMeterPicturesFor(vertical->GetChannelCount());
    if (auto* v = dynamic_cast<CNWBitmapVUMeter*>(vertical))
        v->SetMeterBitmap(p.vertical, p.left, p.right);
    if (auto* h = dynamic_cast<CNWBitmapVUMeter*>(horizontal))
        h->SetMeterBitmap(p.horizontal, p.left, p.right);
    RECT area{};
    GetMeterRect(&area);
    // Without room both meters are hidden, and the one in use keeps its last position and size
    // instead of taking an empty rectangle.
    const bool room = area.right > area.left && area.bottom > area.top;
    CNWMeterCtrl* used = m_altNameLayout ? vertical : horizontal;
    if (room) {
        const POINT at{area.left, area.top};
        const SIZE size{area.right - area.left, area.bottom - area.top};
        used->SetPosition(&at, FALSE);
        used->SetSize(&size, FALSE);
    }
    vertical->SetVisible(m_altNameLayout && m_playbackMeters && room ? 1 : 0);
    horizontal->SetVisible(!m_altNameLayout && m_playbackMeters && room ? 1 : 0);
    for (CNWMeterCtrl* meter : m_meters)
        meter->SetHoldDisplay(m_displayFlags);
}

// Works in up to two passes. The first places the meter from the bounds of the controls; then
// every visible control the horizontal meter overlaps is hidden, and if there was one, the bounds
// and the meter are worked out again. A widget hidden here gets another chance at the next
// LayoutBusWidgets.
void CTVBusStrip::FitMeters() {
    m_bounds = RECT{0, 0, 0, 0};
    GetBoundsOfAll(&m_bounds);
    LayoutMeters();
    CNWMeterCtrl* horizontal = m_meters[0];
    // The vertical meter skips the overlap test, since LayoutBusWidgets has already taken its
    // width off the widget area.
    if (m_altNameLayout || !horizontal || !horizontal->IsVisible())
        return;
    BOOL hidden = FALSE;
    const RECT meter = horizontal->GetRect();
    for (CNWControl* c : GetControls()) {
        RECT overlap{};
        if (c != horizontal && c->IsVisible() && ::IntersectRect(&overlap, &c->GetRect(), &meter)) {
            c->SetVisible(0);
            hidden = TRUE;
        }
    }
    if (hidden) {
        m_bounds = RECT{0, 0, 0, 0};
        GetBoundsOfAll(&m_bounds);
        LayoutMeters();
    }
}

// Connecting and disconnecting share one path. With connect FALSE, the playback meters off or a
// failed CreateMeter, the source stays null, and handing null to the meters detaches them.
void CTVBusStrip::MeterConnect(BOOL connect) {
    IVUMeter* source = nullptr;
    if (connect && m_playbackMeters) {
        if (ITopologyManager* topology = BusStripTopology(m_document))
            if (FAILED(topology->CreateMeter(m_objectId, static_cast<std::uint32_t>(m_meterTap), &source)))
                source = nullptr;
    }
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ApplyMeterOptions(source);
    for (CNWMeterCtrl* meter : m_meters)
        if (meter)
            meter->SetVUMeter(source);
    // The reference from CreateMeter belongs to this method and is given up only after both meters
    // have been handed the source.
    if (source)
        source->Release();
    for (CNWMeterCtrl* meter : m_meters) {
        if (!meter)
            continue;
        // Range, hold display and mode are handed over on every call, so settings changed while no
        // source was attached are in place when one arrives.
        meter->SetRange(m_meterRange);
        meter->SetHoldDisplay(m_displayFlags);
        meter->SetMeterMode(m_meterMode);
    }
}

void CTVBusStrip::PaintBackground(CDC* dc) {
    const int width = m_header.right - m_header.left;
    const RECT band{m_header.left, m_header.top, m_header.left + width, m_header.top + kBusHeaderBand};
    dc->FillSolidRect(&band, GetColorFromTable(kBusColorHeader));
    m_name->SetColors(GetColorFromTable(kBusColorNameText), GetColorFromTable(kBusColorNameBack));
    CPen line;
    line.CreatePen(PS_SOLID, 1, GetColorFromTable(kBusColorLine));
    HGDIOBJ old = dc->SelectObject(line.GetSafeHandle());
    auto separator = [&](int x) {
        dc->MoveTo(x, band.top + 2);
        dc->LineTo(x, band.bottom - 2);
    };
    // The line is drawn only when it has clear space on both sides: with the name ending at 100 it
    // goes to x 104, and mute must start beyond 106.
    if (m_name->IsVisible() && m_name->GetRect().right + 6 < m_mute->GetRect().left)
        separator(m_name->GetRect().right + 4);
    if (m_peak->IsVisible())
        separator(m_peak->GetRect().left - 1);
    // The old pen goes back before the local pen is destroyed, because GDI does not delete a pen
    // that is still selected into a device context.
    dc->SelectObject(old);
    PaintExtra(dc);
}

void CTVBusStrip::PaintExtra(CDC* dc) {
    if (!m_headerIcon || !m_topEnabled || !dc->RectVisible(&m_topHit))
        return;
    CBitmap icon;
    BITMAP info{};
    if (!icon.LoadBitmap(m_headerIcon) || !::GetObjectW(icon.m_hObject, sizeof info, &info))
        return;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    HGDIOBJ old = memory.SelectObject(icon);
    // Centres the bitmap at its own size: a rectangle from 2 to 18 and a picture 16 wide give (2 +
    // 18 - 16) / 2 = 2. Pixels of the colour 192, 192, 192 are left out of the copy, so the header
    // band shows through them.
    const int x = (m_topHit.left + m_topHit.right - info.bmWidth) / 2;
    const int y = (m_topHit.top + m_topHit.bottom - info.bmHeight) / 2;
    ::TransparentBlt(dc->GetSafeHdc(), x, y, info.bmWidth, info.bmHeight, memory.GetSafeHdc(), 0, 0, info.bmWidth,
                     info.bmHeight, RGB(192, 192, 192));
    memory.SelectObject(old);
}

void CTVBusStrip::DrawFocusMark(CDC* dc) {
    if (!m_highlighted)
        return;
    // Above the strip being dragged the mark is the base's, along the top edge.
    if (GetBusPosition() < m_dragSource) {
        CTVStripBase::DrawFocusMark(dc);
        return;
    }
    // Positions from m_dragSource on get a bracket along the bottom edge with its ends turned up
    // two pixels. With m_dragSource at 2, positions 0 and 1 take the base's mark, and 2 and above
    // take this one.
    CPen pen;
    pen.CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
    HGDIOBJ old = dc->SelectObject(pen.GetSafeHandle());
    const int left = m_client.left + 1, right = m_client.right - 1, bottom = m_client.bottom - 1;
    const POINT bracket[] = {{left, bottom - 3}, {left, bottom - 1}, {right, bottom - 1}, {right, bottom - 3}};
    dc->MoveTo(bracket[0].x, bracket[0].y);
    for (int i = 1; i < 4; ++i)
        dc->LineTo(bracket[i].x, bracket[i].y);
    dc->SelectObject(old);
}

void CTVBusStrip::UpdateContextMenu(CMenu* menu) {
    // This call checks the menu for itself, so it may run ahead of the null test below.
    FillAddSendMenu(menu);
    CTVStripBase::UpdateContextMenu(menu);
    if (!menu || !menu->GetSafeHmenu())
        return;
    ::CheckMenuItem(*menu, kBusMetersCommand, MF_BYCOMMAND | (m_playbackMeters ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(*menu, kCmdAutomationArm, MF_BYCOMMAND | (IsAutomationArmed() ? MF_CHECKED : MF_UNCHECKED));
    // Arming changes nothing while the transport plays.
    ISeqEngineState* engine = GetSeqEngineState();
    ::EnableMenuItem(*menu, kCmdAutomationArm, MF_BYCOMMAND | (engine && engine->IsPlaying() ? MF_GRAYED : MF_ENABLED));
}

BOOL CTVBusStrip::OnContextCommand(UINT id) {
    // Add-send ids come from a table filled when the menu is built, not from constants, so they
    // are looked up before the switch sees the id.
    if (RunAddSend(id))
        return TRUE;
    switch (id) {
        case kBusMetersCommand:
            SetPlaybackMeters(!m_playbackMeters, TRUE);
            if (m_view)
                m_view->UpdatePlaybackMeterFlag();
            return TRUE;
        case kCmdAutomationArm:
            ToggleAutomationArm();
            MarkModified();
            return TRUE;
        case kCmdHideStrip:
            // Only the bus pane hides bus strips.
            if (auto* pane = dynamic_cast<CMainsView*>(m_view))
                pane->HideBusStrip(this);
            return TRUE;
        case kCmdInsertBus:
        case kCmdDeleteBus:
        case kCmdInsertSurroundBus:
            // The pane runs them once this strip's menu handling has returned: deleting the bus
            // destroys this strip.
            if (CWnd* parent = GetParent())
                PostMessageW(parent->GetSafeHwnd(), WM_COMMAND, id, 0);
            return TRUE;
        default:
            return CTVStripBase::OnContextCommand(id);
    }
}

void CTVBusStrip::ShowSendMenu(int index) {
    if (index < 0 || index >= static_cast<int>(GetSendGroups().size()))
        return;
    // The group is copied so that the steps after the menu do not hold a reference into the list,
    // which is rebuilt on hints 9, 21 and 22.
    const TVSendGroup group = GetSendGroups()[static_cast<std::size_t>(index)];
    // The group keeps the send's id (its output stream on the bus), which its level control is
    // bound under; a group without its level control has no send to act on.
    if (!dynamic_cast<CTVControl*>(group.level))
        return;
    const std::int32_t send = group.sendId;
    ITopologyManager* topology = BusStripTopology(m_document);
    IAudioProcessor* node = GetBusNode();
    // Output 0 is the bus's main output, the one the output chooser routes. Sends are the outputs
    // from 1 up, so index 0 is refused here and can be neither moved nor removed as a send.
    std::uint32_t output = 0;
    if (!topology || !group.name || !node || FAILED(node->GetOutputIndex(send, &output)) || output == 0)
        return;
    // Destinations are ids above 9: 1 removes, 9 and 8 make a stereo or a surround bus.
    constexpr UINT kRemove = 1, kNewSurround = 8, kNewStereo = 9, kFirstBus = 10;
    CMenu targets, menu;
    targets.CreatePopupMenu();
    // Bus 5 becomes item 15, and taking 10 off the answer gives 5 back. Bus 0 becomes item 10,
    // which keeps it clear of the three fixed ids.
    for (const auto& [bus, name] : track_sends::SendTargetsOf(topology, m_objectId))
        targets.AppendMenu(MF_STRING, static_cast<UINT_PTR>(bus + static_cast<std::int32_t>(kFirstBus)),
                           name.GetString());
    targets.AppendMenu(MF_SEPARATOR, 0, nullptr);
    targets.AppendMenu(MF_STRING, kNewStereo, CString(resources::loadString(kNewStereoBusText).c_str()).GetString());
    targets.AppendMenu(MF_STRING, kNewSurround,
                       CString(resources::loadString(kNewSurroundBusText).c_str()).GetString());
    menu.CreatePopupMenu();
    // Detach hands the submenu over to the outer menu, whose DestroyMenu then destroys both.
    // Without it the targets object would destroy the same handle a second time.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(targets.Detach()),
                    CString(resources::loadString(kSendToText).c_str()).GetString());
    menu.AppendMenu(MF_STRING, kRemove, CString(resources::loadString(kRemoveSendText).c_str()).GetString());
    POINT corner{group.name->GetRect().right, group.name->GetRect().bottom};
    ClientToScreen(&corner);
    const UINT id =
        static_cast<UINT>(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, corner.x, corner.y, GetSafeHwnd()));
    menu.DestroyMenu();
    // With TPM_RETURNCMD the choice comes back as the result and no WM_COMMAND is sent; 0 means
    // the menu was closed without a choice, so no hint goes out.
    if (id == 0)
        return;
    bool madeBus = false;
    if (id == kRemove) {
        // The group command runs while the send is still in the topology; only then is the send
        // removed.
        TVSendGroup copy = group;
        OnSendGroupCommand(&copy);
        RemoveSend(topology, m_objectId, send);
    } else {
        std::int32_t target = static_cast<std::int32_t>(id) - static_cast<std::int32_t>(kFirstBus);
        if (id == kNewStereo || id == kNewSurround) {
            // The bus exists once it has an id, even when it found no output to feed.
            target = -1;
            CreateBusNode(topology, 0, id == kNewStereo ? 1u : 3u, &target, nullptr);
            madeBus = target >= 0;
        }
        // The target is still -1 when no bus could be made, and the send then keeps its present
        // destination.
        if (target >= 0)
            MoveSend(topology, m_objectId, send, target);
    }
    if (m_document) {
        // Hint 22 follows every choice, hint 21 only a newly made bus. They come last because
        // OnViewHint rebuilds the send controls for either one.
        m_document->Notify(nullptr, 22, -1);
        if (madeBus)
            m_document->Notify(nullptr, 21, -1);
    }
}

void CTVBusStrip::ShowControlMenu(CTVControl* control) {
    const auto& groups = GetSendGroups();
    // The test of control keeps a null pointer from matching a group that has no name control;
    // null goes on to the base instead.
    for (std::size_t i = 0; control && i < groups.size(); ++i)
        if (groups[i].name == control) {
            // The method returns straight after the menu, since a choice made there can rebuild
            // the list this loop is walking.
            ShowSendMenu(static_cast<int>(i));
            return;
        }
    CTVStripBase::ShowControlMenu(control);
}

void CTVBusStrip::OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) {
    const auto& groups = GetSendGroups();
    for (std::size_t i = 0; control && i < groups.size(); ++i)
        if (groups[i].name == control) {
            ShowSendMenu(static_cast<int>(i));
            return;
        }
    CTVStripBase::OnControlContextMenu(control, flags, menu);
}

void CTVBusStrip::ShowStripMenu(int x, int y) {
    // The insert and delete commands are posted to the pane without naming a strip, so this strip
    // is made the current one before its menu opens.
    if (m_view)
        m_view->SetCurrentStrip(this, TRUE);
    CTVStripBase::ShowStripMenu(x, y);
}

void CTVBusStrip::OnViewHint(int hint) {
    switch (hint) {
        case 5:
            InvalidateControl(m_output.get());
            break;
        case 9:
        case 21:
        case 22:
            // The send controls are made again before the layout is recalculated, because the
            // layout walks the send groups and reads the sizes of their controls.
            RebuildSendControls();
            UpdateAll();
            InvalidateHost();
            RecalcLayout();
            break;
        case 24:
            if (m_fx && m_fx->GetChain())
                m_fx->SetChain(m_fx->GetChain(), 0, TRUE);
            InvalidateHost();
            break;
        case 30:
            // Hint 30 drops the meter source and 31 asks the topology for a new one, so between
            // the two this strip's meters have none.
            MeterConnect(FALSE);
            break;
        case 31:
            MeterConnect(TRUE);
            UpdateAll();
            InvalidateHost();
            RecalcLayout();
            break;
        default:
            break;
    }
    // The base sees every hint as well, after the bus strip has dealt with it.
    CTVStripBase::OnViewHint(hint);
}

BOOL CTVBusStrip::ShowEffectProperties() { return m_fx ? m_fx->OpenCurrentProperties(6) : FALSE; }

LRESULT CTVBusStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // The base goes first because the tool tip and the controls below need the finished
        // window; -1 is passed on, which makes Windows give up creating it.
        if (CTVStripBase::WindowProc(message, wParam, lParam) == -1)
            return -1;
        CreateToolTip();
        IAudioBus* bus = nullptr;
        if (ITopologyManager* topology = BusStripTopology(m_document);
            GetBusNode() && topology && SUCCEEDED(topology->GetBus(m_objectId, &bus)) && bus && bus->GetFxChain())
            m_fx->SetChain(bus->GetFxChain(), 0, TRUE);
        AddControl(m_output.get(), TRUE, FALSE);
        // Four cells with three gaps of 3 pixels: a cell width of 20 gives 89. The chain below
        // gets three cells and two gaps, 66 pixels, until LayoutBusWidgets sizes it.
        const SIZE chooser{3 * 3 + 4 * CTVLayoutMgr::CellWidth(), TVStripFontHeight()};
        m_output->SetSize(&chooser, FALSE);
        m_output->SetBitmap(1024);
        AddControl(m_fx.get(), TRUE, FALSE);
        const SIZE chain{3 * CTVLayoutMgr::CellWidth() + 2 * 3, TVStripFontHeight()};
        m_fx->SetSize(&chain, FALSE);
        const POINT nameAt{48, 0};
        m_name->SetPosition(&nameAt, FALSE);
        return 0;
    }
    if (message == WM_PAINT) {
        CPaintDC dc(this);
        // RestoreDC puts the original pen and brush back in one step, before the local pens and
        // brush are destroyed at the end of this block.
        const int saved = dc.SaveDC();
        CPen frame, header;
        frame.CreatePen(PS_SOLID, 1, GetColorFromTable(kBusColorLine));
        header.CreatePen(PS_SOLID, 1, GetColorFromTable(kBusColorHeaderPen));
        CBrush back;
        back.CreateSolidBrush(GetColorFromTable(kBusColorBackground));
        dc.SelectStockObject(DEFAULT_GUI_FONT);
        dc.SetTextColor(GetColorFromTable(kBusColorText));
        dc.SelectObject(frame.GetSafeHandle());
        dc.SelectObject(back.GetSafeHandle());
        dc.FillSolidRect(&m_client, GetColorFromTable(kBusColorBackground));
        PaintBackground(&dc);
        FillBody(&dc);
        if (dc.RectVisible(&m_header)) {
            dc.SelectObject(header.GetSafeHandle());
            DrawHeaderControls(&dc, &m_client);
        }
        dc.SelectObject(frame.GetSafeHandle());
        DrawBodyControls(&dc, &m_client);
        if (m_highlighted)
            DrawFocusMark(&dc);
        dc.RestoreDC(saved);
        return 0;
    }
    if (message == WM_LBUTTONUP) {
        // A release on a send's square opens its menu, but not while recording; the button's
        // release is handled as usual either way.
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int index = -1;
        // The hit is taken before the base handles the release and the menu opens after it, so the
        // menu's own message loop does not start in the middle of a half-handled click.
        const bool onSquare = HitTestSendButton(pt, &index) && !track_inputs::IsRecording();
        const LRESULT result = CTVStripBase::WindowProc(message, wParam, lParam);
        if (onSquare)
            ShowSendMenu(index);
        return result;
    }
    if (message == WM_LBUTTONDBLCLK) {
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (::PtInRect(&m_peak->GetRect(), pt)) {
            ResetMeters();
            NotifyHost(kHintMetersReset, reinterpret_cast<void*>(static_cast<std::intptr_t>(m_objectId)));
        }
        // The area is worked out before the base acts, because a double-click on a border can
        // resize the strip and the same point could then fall in another area.
        const int area = HitTestArea(pt);
        const LRESULT result = CTVStripBase::WindowProc(message, wParam, lParam);
        if (area == kAreaTopBorder || area == kAreaBottomBorder)
            return result;
        const RECT leftEnd{m_header.left, m_header.top, kHeaderLeftEnd, m_header.bottom};
        // The header's left end has its own double-click; a control under the point takes its own.
        if (::PtInRect(&leftEnd, pt) || ControlFromPoint(pt))
            return result;
        // With Shift the frame is asked, else the pane.
        const bool shift = (wParam & MK_SHIFT) != 0;
        CWnd* target = shift ? static_cast<CWnd*>(GetParentFrame()) : GetParent();
        if (target)
            target->SendMessage(WM_COMMAND, shift ? kCmdFrameDoubleClick : kCmdPaneDoubleClick, 0);
        return result;
    }
    return CTVStripBase::WindowProc(message, wParam, lParam);
}

// A widget id for which the bus strip has no controls gives an empty list, and LayoutBusWidgets
// then places nothing for it.
std::vector<CNWControl*> CTVBusStrip::WidgetControls(TVWidgetId id) {
    std::vector<CNWControl*> out;
    if (id == kWidgetOutput && m_output)
        out.push_back(m_output.get());
    if (id == kWidgetFx && m_fx)
        out.push_back(m_fx.get());
    if (id == kWidgetAux)
        for (const TVSendGroup& g : GetSendGroups())
            for (CNWControl* c : {g.name, g.enable, g.prePost, g.level, g.pan, g.lfe})
                if (c)
                    out.push_back(c);
    return out;
}

void CTVBusStrip::LayoutBusHeader() {
    const RECT header = m_header;
    constexpr SIZE button{16, 14};
    constexpr SIZE peak{30, 14};
    // The width the right-hand controls claim: two buttons, two size buttons, the 50 pixel space
    // after solo and, with the record meters on, the peak label and its gap. With the peak that is
    // 32 + 50 + 34 = 116 plus the two size buttons; the name gets what remains.
    const int fixed = 2 * button.cx + 2 * CTVSizeButton::kWidth + 50 + (m_recordMeters ? 4 + peak.cx : 0);
    int nameWidth = (header.right - header.left) - fixed - 48;
    // A stored width can only make the name narrower. Its low 16 bits are the width, and -1 means
    // that none is set.
    if (m_nameWidth != -1)
        nameWidth = std::min<int>(nameWidth, m_nameWidth & 0xFFFF);
    // Below the minimum width the name is hidden but still sized to that minimum, so its rectangle
    // never turns negative on a narrow strip.
    m_name->SetVisible(nameWidth >= GetMinNameWidth() ? 1 : 0);
    const SIZE nameSize{std::max(nameWidth, GetMinNameWidth()), kHeaderHeight - 3};
    m_name->SetSize(&nameSize, FALSE);
    const POINT nameAt{16 + 31, header.top + 2};
    m_name->SetPosition(&nameAt, FALSE);
    // On a narrow header the buttons stop at 48 and run off the right side instead of sliding over
    // the left end.
    int x = std::max<int>(header.right - fixed, 48);
    for (CNWControl* c : std::vector<CNWControl*>{m_mute.get(), m_solo.get()}) {
        const POINT at{x, header.top + 2};
        c->SetSize(&button, FALSE);
        c->SetPosition(&at, FALSE);
        x += button.cx + 1;
    }
    x += 50;
    m_peak->SetVisible(m_recordMeters ? 1 : 0);
    if (m_recordMeters) {
        const POINT at{x, header.top + 2};
        m_peak->SetSize(&peak, FALSE);
        m_peak->SetPosition(&at, FALSE);
        x += peak.cx + 4;
    }
    for (CNWControl* c : std::vector<CNWControl*>{m_minimize.get(), m_maximize.get()}) {
        const POINT at{x, header.top + 2};
        c->SetPosition(&at, FALSE);
        x += CTVSizeButton::kWidth;
    }
    // Mute stands at 48 only when the header has no room to spare, and then the top rectangle is
    // switched off. The bottom one needs mute to be right of kHeaderLeftEnd.
    SetTopRectEnabled(m_mute->GetRect().left > 48);
    SetBottomRectEnabled(m_mute->GetRect().left > kHeaderLeftEnd);
}

void CTVBusStrip::LayoutBusWidgets(const std::vector<TVWidgetId>& all) {
    constexpr int gap = 3, lineGap = 2;
    // Everything is hidden first and only the widgets in m_widgetOrder are shown again, so a
    // widget taken out of the order disappears. For that, the list passed in has to name every
    // widget that may have been showing.
    for (TVWidgetId id : all)
        for (CNWControl* c : WidgetControls(id))
            c->SetVisible(0);
    const RECT header = m_header;
    RECT area{header.left, header.bottom + 1, header.right, header.top + GetStripSize().cy};
    if (m_altNameLayout)
        area.right -= 4 + GetMeterWidth();
    const int w = CTVLayoutMgr::CellWidth(), h = TVStripFontHeight();
    // The chain's list layout takes a block of three cells at the right, beside the widgets.
    const bool chainInList = m_fx && !m_fx->IsRowLayout() &&
                             std::find(m_widgetOrder.begin(), m_widgetOrder.end(), kWidgetFx) != m_widgetOrder.end();
    if (chainInList) {
        // With cells of 20 the chain takes 66 pixels, so an area ending at 400 now ends at 334.
        // The floor of nine pixels and four cells is the output chooser's width, which keeps room
        // for the chooser on a narrow strip.
        area.right = std::max<LONG>(area.right - (2 * gap + 3 * w), area.left + 3 * gap + 4 * w);
        area.right = std::min<LONG>(area.right + 2, header.right);
    }
    CTVLayoutMgr layout;
    POINT pos{CTVLayoutMgr::kLineMargin, area.top + 2};
    RECT row{pos.x, area.top, area.right, area.bottom};
    RECT body = area;
    for (TVWidgetId id : m_widgetOrder) {
        std::vector<CNWControl*> controls = WidgetControls(id);
        for (CNWControl* c : controls)
            c->SetVisible(1);
        if (id == kWidgetFx && m_fx) {
            if (chainInList) {
                // The block right of the widgets, down to the strip's bottom, less the meter
                // while the playback meters show.
                RECT block{area.right + 4, header.bottom + 3, header.right - 4, header.top + GetStripSize().cy - 2};
                if (ArePlaybackMetersOn()) {
                    RECT meter{};
                    GetMeterRect(&meter);
                    if (m_altNameLayout)
                        block.right -= (meter.right - meter.left) + 1;
                    else
                        block.bottom -= (meter.bottom - meter.top) + 1;
                }
                const SIZE size{std::max<LONG>(block.right - block.left, 0), std::max<LONG>(block.bottom - block.top, h)};
                m_fx->SetSize(&size, FALSE);
                const POINT at{block.left, block.top};
                m_fx->SetPosition(&at, FALSE);
                // The list block stands outside the flow, so the position for the next widget
                // stays where it was.
                continue;
            }
            // A row of as many cells as fit the strip, up to what the chain asks for, at least five.
            const int n = std::max(5, std::min(m_fx->GetPreferredSize(), CTVLayoutMgr::FitCellCount(GetStripSize().cx, 1)));
            // Five cells of 20 pixels give 4 * 3 + 100 = 112. A chain that asks for 8 gets 6 when
            // 6 fit, and 5 when only 3 fit.
            const SIZE size{(n - 1) * gap + n * w, h};
            m_fx->SetSize(&size, FALSE);
        }
        if (id == kWidgetAux) {
            LayoutSendGroups(&pos, &body, header, lineGap);
        } else if (controls.size() > 1) {
            layout.LayoutControls(&pos, &row, &body, controls, gap, lineGap, TRUE, FALSE);
        } else if (!controls.empty()) {
            layout.LayoutControls(&pos, &row, &body, controls, gap, lineGap, FALSE, FALSE);
        }
    }
    InvalidateTabOrder();
    FitMeters();
}

// Flows the send groups from left to right, each two lines high: the name above, its controls
// below. Both pos and body are read and written, so that the widgets after the sends continue
// beneath them.
void CTVBusStrip::LayoutSendGroups(POINT* pos, RECT* body, const RECT& header, int lineGap) {
    const auto& groups = GetSendGroups();
    if (groups.empty())
        return;
    const int margin = CTVLayoutMgr::kLineMargin;
    // The groups start a line of their own: below the line placed last, or at the body's top.
    int y = pos->y;
    if (::PtInRect(&header, *pos) || pos->y < body->top)
        y = body->top + lineGap;
    else if (pos->x != margin)
        y = pos->y + TVStripFontHeight() + lineGap;
    int x = margin;
    int bottom = y;
    // Moves a control and answers its right edge, where the next one starts. A control may reach
    // three pixels below the body and still show: with the bottom at 100, one ending at 103 is
    // shown and one ending at 104 is hidden.
    auto place = [&](CNWControl* c, int cx, int cy) {
        const POINT at{cx, cy};
        c->SetPosition(&at, FALSE);
        if (auto* tv = dynamic_cast<CTVControl*>(c))
            tv->SetHeaderState(0);
        const RECT& r = c->GetRect();
        c->SetVisible(r.bottom - 3 <= body->bottom ? 1 : 0);
        bottom = std::max<int>(bottom, r.bottom);
        return r.right;
    };
    auto width = [](CNWControl* c) {
        const RECT& r = c->GetRect();
        return static_cast<int>(r.right - r.left);
    };
    for (const TVSendGroup& g : groups) {
        // The second line: on/off, pre/post, level and the pan of the send's kind (the send LFE
        // only while the panner's format has one).
        std::vector<CNWControl*> line;
        for (CNWControl* c : {g.enable, g.prePost, g.level})
            if (c)
                line.push_back(c);
        if (g.pan) {
            line.push_back(g.pan);
        } else if (g.panner) {
            line.push_back(g.panner);
            auto* panner = dynamic_cast<CNWSurroundCtrl*>(g.panner);
            if (g.lfe && panner && panner->HasLfe())
                line.push_back(g.lfe);
            else if (g.lfe)
                g.lfe->SetVisible(0);
        } else if (g.lfe) {
            g.lfe->SetVisible(0);
        }
        int lineWidth = 0;
        for (CNWControl* c : line)
            lineWidth += width(c);
        // The name is moved in by the width of the on/off button. With a button of 14, a control
        // line of 90 and a name of 80 the group is max(90, 94) = 94 wide.
        const int indent = g.enable ? width(g.enable) : 0;
        const int groupWidth = std::max(lineWidth, indent + (g.name ? width(g.name) : 0));
        // A group that does not fit beside the one before starts the next pair of lines.
        if (x != margin && x + groupWidth > body->right) {
            x = margin;
            // The next pair of lines starts under the lowest control placed so far, so groups of
            // different heights do not overlap. A group already at the margin is not wrapped, even
            // when it is wider than the body.
            y = bottom + lineGap;
        }
        const int nameHeight = g.name ? static_cast<int>(g.name->GetRect().bottom - g.name->GetRect().top) : 0;
        if (g.name)
            place(g.name, x + indent, y);
        int right = x;
        for (CNWControl* c : line)
            right = place(c, right, y + nameHeight);
        // The next group also clears a name that is longer than the controls beneath it.
        x = std::max(right, x + groupWidth) + 3;
    }
    // What follows starts a line of its own below the groups.
    *pos = POINT{margin, bottom + lineGap};
    // The cap keeps the body from turning inside out when the groups run past its bottom; it is
    // then simply empty.
    body->top = std::min<LONG>(pos->y, body->bottom);
}

void CTVBusStrip::FillAddSendMenu(CMenu* menu) {
    // The items go into the table the track and folder strips fill: only one menu is open at a time.
    if (!menu || !menu->GetSafeHmenu())
        return;
    track_sends::FillAddSendMenu(menu->GetSafeHmenu(), kAddSendPosition,
                                 track_sends::SendTargetsOf(BusStripTopology(m_document), m_objectId), false);
}

BOOL CTVBusStrip::RunAddSend(UINT id) {
    // A destination of 0 or more is an existing bus. Negative ones ask for a new bus and are all
    // passed on as -1, with the flags telling surround (3) from stereo (1).
    std::int32_t destination = -1;
    if (!track_sends::FindAddSendItem(id, &destination))
        return FALSE;
    // From here on the id is known to be an add-send item, so every exit answers TRUE even when no
    // send was made. FALSE would send the id on through OnContextCommand's switch.
    if (!m_document || !BusStripTopology(m_document))
        return TRUE;
    // The send (and the bus it may make) is one undo step; a new bus is stereo or surround.
    auto* record = new (std::nothrow) CCmdAddSends(m_document, {m_objectId}, destination >= 0 ? destination : -1,
                                                   destination == kSendToNewSurroundBus ? 3u : 1u);
    if (!record)
        return TRUE;
    // The record is applied before it is pushed, so an edit that failed never becomes an undo
    // step. Until the push this method owns the record and has to delete it.
    if (!record->Apply()) {
        delete record;
        return TRUE;
    }
    if (CUndoHistory* history = m_document->GetUndoHistory())
        history->Push(record);
    else
        delete record;
    // The focus goes to the on/off button of the last group, if there is one, so the keyboard
    // lands at the end of the sends.
    if (!GetSendGroups().empty() && GetSendGroups().back().enable)
        SetFocusControl(GetSendGroups().back().enable, TRUE);
    return TRUE;
}
