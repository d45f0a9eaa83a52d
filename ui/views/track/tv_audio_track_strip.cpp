/*
 * Builds the controls of an audio track's strip, binds them to the track's parameters, lays them
 * out, paints around them, connects the meters and stores the input meter settings.
 * CreateWidgetControls fills the control pointers, WidgetControls groups them by widget, and
 * RecalcLayout places the groups in the widget order. The routing of the track and its sends
 * decides which pan controls exist or show, so view hints bring them up to date. The armed state
 * switches both meters between the playback settings and the strip's input settings, and the input
 * settings are saved in a record ahead of the track strip's.
 */
#include "ui/views/track/tv_audio_track_strip.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "audio/graph/surround_config.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/fx_chain.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_manager.h"
#include "ui/framework/menus/color_menu.h"
#include "interfaces/widget_automation_menus.h"
#include "audio/graph/vu_meter.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"
#include "foundation/persist/legacy_file.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/views/track/tv_bus_output_ctrl.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_gradient.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_surround_ctrl.h"
#include "ui/views/track/tv_track_view.h"

namespace {

// Start position of the volume and send level faders, about 0.795 of their travel, passed on when
// the control is bound.
constexpr double kUnityPosition = 101.0 / 127.0;
// Pixels between neighbouring controls. The chooser and chain widths in CreateWidgetControls are
// sums of cells and these gaps, so a change here resizes those controls too.
constexpr int kAudioGap = 3;
constexpr int kAudioLineGap = 2;
// The colour of the separator lines in the strip's body.
constexpr int kColorSeparator = 69;

// The fields of the audio record after its length word, by version.
constexpr std::uint32_t kAudioFieldsV2 = 16;
constexpr std::uint32_t kAudioFieldsV3 = 20;
// Ten words. SaveState fills the first six and leaves the other four zero; LoadState reads the
// same six.
constexpr std::uint32_t kAudioFieldsV4 = 40;

// LoadWidgetOrder tests each stored widget with this. The ids here and in DefaultWidgetOrder must
// be the same set, because RecalcLayout hides controls by walking the default order: a widget
// accepted here but absent there would never be hidden before a new layout.
bool IsAudioWidget(TVWidgetId id) {
    switch (id) {
        case kWidgetVolume:
        case kWidgetPan:
        case kWidgetTrim:
        case kWidgetInput:
        case kWidgetOutput:
        case kWidgetFx:
        case kWidgetInterleave:
        case kWidgetAux:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Built once on first use and handed out by reference. It is both the fallback order and the full
// list of audio widgets that RecalcLayout uses to reach every widget's controls, also those the
// user's order leaves out.
const std::vector<TVWidgetId>& CTVAudioTrackStrip::DefaultWidgetOrder() {
    static const std::vector<TVWidgetId> order{kWidgetVolume, kWidgetPan,    kWidgetTrim, kWidgetInterleave,
                                               kWidgetInput,  kWidgetOutput, kWidgetFx,   kWidgetAux};
    return order;
}

// Only the source and output choosers and the two meters are made here; the remaining controls
// wait for CreateWidgetControls. Index 0 is the horizontal meter and index 1 the vertical one, and
// ActiveMeter's choice, PlaceMeters and RecalcLayout rely on that order.
CTVAudioTrackStrip::CTVAudioTrackStrip(std::int32_t trackId, CTVBaseView* view, CQuorvaneDoc* document)
    : CTVTrackStrip(trackId, view, document) {
    SetStripKind(kStripAudioTrack);
    m_input = std::make_unique<CTVAudioSourceCtrl>(this, this);
    m_input->SetCapabilities(4);
    m_output = std::make_unique<CTVAudioBusOutputCtrl>(this, this, trackId);
    m_output->SetCapabilities(4);
    m_meters[0] = new CNWHorizBitmapVUMeter(this, 1407, 9, 8, 5, 9, 2);
    m_meters[1] = new CNWVertBitmapVUMeter(this, 1406, 9, 8, 5, 9, 2);
    for (CNWMeterCtrl* meter : m_meters) {
        AddControl(meter, FALSE, FALSE);
        meter->SetVisible(0);
    }
    SetMeterTap(2);
}

CTVAudioTrackStrip::~CTVAudioTrackStrip() {
    // A strip that goes while armed leaves the pane's count too.
    if (m_registered)
        if (auto* pane = dynamic_cast<CTrackView*>(m_view))
            pane->RemoveArmedStrip();
    // The choosers belong to this class's smart pointers, which free them before the base
    // destructor runs. They have to leave the strip's control list first, or the list would keep
    // pointers to freed controls.
    RemoveControl(m_input.get());
    RemoveControl(m_output.get());
}

void CTVAudioTrackStrip::LoadWidgetOrder() {
    // An empty order passes the test below, since all_of holds for no elements, and would then
    // show no widget at all.
    ReadWidgetOrder(u"Audio Widgets", 8, DefaultWidgetOrder());
    // Names of widgets other kinds of strip show are not audio widgets: the whole list is then
    // the default one.
    if (!std::all_of(m_widgetOrder.begin(), m_widgetOrder.end(), IsAudioWidget))
        m_widgetOrder = DefaultWidgetOrder();
}

// Makes and binds one control but does not add it to the strip: the caller sizes it, calls
// AddControl, and later takes it out with RemoveControl before deleting it. Each branch picks the
// class, start value, connection type, index and capability mask, and the common tail applies
// them. Kinds that belong to a send take the send identifier in data.
CNWControl* CTVAudioTrackStrip::CreateControl(const GUID* parameter, CNWControlSite*, int data) {
    if (!parameter)
        return nullptr;
    CTrack* track = GetTrack();
    const GUID& p = *parameter;
    CTVControl* control = nullptr;
    double value = 0.0;
    const GUID* type = &kConnectionTrack;
    // An index of -1 means the track's own parameter; the send kinds replace it with the send
    // identifier.
    std::uint32_t index = static_cast<std::uint32_t>(-1);
    std::uint32_t mask = 1;
    if (p == kVolumeParam) {
        control = new CTVVolumeControl(this, this);
        value = kUnityPosition;
        type = &kConnectionMixer;
    } else if (p == kSurroundPanParam) {
        // Panners return at once because MakeSurroundPanner binds each part separately, so the
        // single binding at the end does not apply to them.
        return MakeSurroundPanner(-1);
    } else if (p == kSendPannerKind) {
        return MakeSurroundPanner(data);
    } else if (p == kSendLfeKind) {
        control = new CTVLfeControl(this, this);
        type = &kConnectionMixer;
        index = static_cast<std::uint32_t>(data);
        mask = 2;
    } else if (p == kLfeParam) {
        control = new CTVLfeControl(this, this);
        type = &kConnectionMixer;
    } else if (p == kPanParam) {
        control = new CTVTrackPanControl(this, this);
        value = 0.5;
        type = &kConnectionMixer;
    } else if (p == kTrimParam) {
        control = new CTVVolumeTrimControl(this, this);
        // The trim starts from the gain stored in the strip, or from the middle when the track is
        // not found.
        value = track ? track->GetStrip().GetGain() : 0.5;
    } else if (p == kPhaseParam) {
        control = new CTVPhaseButton(this, this);
        IAudTrack* audio = track ? track->GetAudioTrack() : nullptr;
        // A phase result of 0 gives 1.0; any other result gives 0.0, and so does a track without
        // an audio track.
        value = audio && audio->GetPhase() == 0 ? 1.0 : 0.0;
    } else if (p == kInterleaveParam) {
        control = new CTVInterleaveButton(this, this);
        mask = 2;
    } else if (p == kSendLevelKind) {
        control = new CTVBusControl(this, this, m_objectId, data);
        value = kUnityPosition;
        type = &kConnectionMixer;
        index = static_cast<std::uint32_t>(data);
        mask = 2;
    } else if (p == kSendPanKind) {
        control = new CTVBusPanControl(this, this, m_objectId, data);
        value = 0.5;
        type = &kConnectionMixer;
        index = static_cast<std::uint32_t>(data);
        mask = 2;
    } else if (p == kSendEnableKind) {
        control = new CTVBusEnableButton(this, this, m_objectId, data);
        index = static_cast<std::uint32_t>(data);
        mask = 2;
    } else if (p == kSendPrePostKind) {
        control = new CTVBusPrePostButton(this, this, m_objectId, data);
        index = static_cast<std::uint32_t>(data);
        mask = 2;
    } else {
        return nullptr;
    }
    control->SetCapabilities(mask);
    control->SetCommandId(data);
    // A failing binding leaves the control unbound; it is still placed and shown.
    AttachTrackParam(control, p, type, value, value, index);
    return control;
}

// Tells whether a send has no pan of its own to show because it uses the track's. Three things
// must hold: the send is linked, it is not taken before the fader, and its destination is of the
// same kind as the main output. A failed lookup answers false, which keeps the send's own pan on
// show.
bool CTVAudioTrackStrip::SendPanFollowsTrack(const TVSendGroup& group) {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    IAudioProcessor* node = nullptr;
    std::int32_t stream = 0, main = 0;
    if (!topology || FAILED(topology->GetNode(m_objectId, &node, nullptr)) || !node ||
        !GetSendStream(this, m_objectId, group.sendId, &stream) || FAILED(node->GetOutputId(0, &main)))
        return false;
    // Both answers are compared with S_OK itself, because S_FALSE is a success code as well and
    // SUCCEEDED would take a "no" for a "yes".
    if (topology->GetSendLink(m_objectId, stream) != S_OK || topology->GetSendPrePost(m_objectId, stream) == S_OK)
        return false;
    const bool stereoMain = topology->IsOutputStereo(m_objectId, main) != 0;
    // The kinds must match: a surround send under a stereo main output gives false and keeps its
    // own panner, while a stereo send under the same output gives true and hides its pan.
    return group.targetSurround ? !stereoMain : stereoMain;
}

// Shows or hides each send's pan and LFE level by SendPanFollowsTrack and gives each surround
// panner the channel count of its own stream. LayoutSendGroups applies the same visibility rule
// during a layout, so the two must be changed together.
BOOL CTVAudioTrackStrip::UpdateSendControlStates() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    IAudioProcessor* node = nullptr;
    if (!topology || FAILED(topology->GetNode(m_objectId, &node, nullptr)) || !node)
        return FALSE;
    BOOL changed = FALSE;
    for (const TVSendGroup& group : m_sendGroups) {
        auto* panner = group.targetSurround ? dynamic_cast<CTVSurroundCtrl*>(group.panner) : nullptr;
        if (panner) {
            // The send panner pans the stream of its own send (the groups are sorted by bus,
            // not by output).
            std::uint32_t output = 0, channels = 0;
            // The send identifier is not an output index: it is translated first, and the channel
            // count is then asked for that output.
            if (FAILED(node->GetOutputIndex(group.sendId, &output)) ||
                FAILED(node->GetOutputChannels(output, &channels)))
                return FALSE;
            panner->SetChannelCount(static_cast<int>(channels));
        }
        std::int32_t stream = 0;
        // A group whose send has no stream keeps its controls as they are.
        if (!GetSendStream(this, m_objectId, group.sendId, &stream))
            continue;
        const int shown = SendPanFollowsTrack(group) ? 0 : 1;
        for (CNWControl* c : {group.targetSurround ? group.panner : group.pan, group.lfe}) {
            // The send LFE level only for a format with an LFE channel.
            const int wanted = c == group.lfe && panner && !panner->HasLfe() ? 0 : shown;
            // Only a real difference counts as a change, so a call that finds everything in place
            // causes no layout and no repaint. IsVisible is reduced to 0 or 1 before it is
            // compared.
            if (c && (c->IsVisible() ? 1 : 0) != wanted) {
                c->SetVisible(wanted);
                changed = TRUE;
            }
        }
    }
    // The groups flow again around the pans shown or hidden.
    if (changed && GetSafeHwnd()) {
        RecalcLayout();
        InvalidateRect(nullptr, TRUE);
    }
    return TRUE;
}

// The callback binds one part at a time under the same index rule as CreateControl: -1 for the
// track's own panner, else the send identifier. It copies send, so it does not depend on this
// call's argument.
CTVSurroundCtrl* CTVAudioTrackStrip::MakeSurroundPanner(int send) {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    return CTVSurroundCtrl::MakeForStrip(
        this, this, seq ? seq->GetTopology() : nullptr, send, kConnectionMixer, kConnectionTrack,
        [this, send](CTVOwnedSurroundCtrl* part, const CTVSurroundCtrl::PartBinding& b) {
            AttachTrackParam(part, *b.parameter, b.kind, b.value, b.value, static_cast<std::uint32_t>(send));
        });
}

// Follows output 0 to the bus it feeds. Every lookup that fails, and an unconnected output, counts
// as stereo, so UpdatePanControls falls back to the plain pan control.
bool CTVAudioTrackStrip::IsOutputStereo() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    IAudioProcessor* node = nullptr;
    std::int32_t stream = 0, peer = 0;
    if (!topology || FAILED(topology->GetNode(m_objectId, &node, nullptr)) || !node ||
        FAILED(node->GetOutputId(0, &stream)) || ConnectedPeer(topology, m_objectId, stream, &peer) != S_OK)
        return true;
    IAudioBus* bus = nullptr;
    if (FAILED(topology->GetBus(peer, &bus)) || !bus)
        return true;
    // Anything but S_OK counts as stereo, a failure code included.
    return bus->IsSurround() != S_OK;
}

// Keeps either the stereo pan, or the surround panner with its LFE level, and never both sets. The
// set that no longer fits is removed and its pointers cleared; a set that already fits is kept, so
// repeated calls from view hints build nothing twice. WidgetControls relies on the cleared
// pointers to return just the live set.
HRESULT CTVAudioTrackStrip::UpdatePanControls() {
    const int w = CTVLayoutMgr::CellWidth();
    const int h = TVStripFontHeight();
    auto drop = [this](CNWControl* control) {
        if (!control)
            return;
        // The control leaves the strip's list before it is deleted, so that no later layout or
        // paint reaches a freed control.
        RemoveControl(control);
        delete control;
    };
    if (!IsOutputStereo()) {
        drop(m_pan);
        m_pan = nullptr;
        if (!m_panner) {
            m_panner = static_cast<CTVSurroundCtrl*>(CreateControl(&kSurroundPanParam, this, 0));
            AddControl(m_panner, TRUE, FALSE);
            const SIZE size{(2 * w) / 3, h};
            m_panner->SetSize(&size, FALSE);
            m_lfe = static_cast<CTVLfeControl*>(CreateControl(&kLfeParam, this, 0));
            AddControl(m_lfe, TRUE, FALSE);
            // The LFE level takes what the division leaves, so the pair is exactly two cells wide.
            // With w = 25 the panner gets 50 / 3 = 16 and the LFE level 50 - 16 = 34.
            const SIZE lfeSize{2 * w - (2 * w) / 3, h};
            m_lfe->SetSize(&lfeSize, FALSE);
            m_lfe->SetBitmap(2360);
        }
        // The LFE level only for a format with an LFE channel.
        m_lfe->Show(m_panner->HasLfe(), FALSE);
        CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
        ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
        IAudioProcessor* node = nullptr;
        std::uint32_t channels = 0;
        // From here on a failure is returned with the surround controls already in place; only
        // their channel count has not been refreshed.
        if (!topology || FAILED(topology->GetNode(m_objectId, &node, nullptr)) || !node)
            return E_FAIL;
        if (const HRESULT hr = node->GetOutputChannels(0, &channels); FAILED(hr))
            return hr;
        m_panner->SetChannelCount(static_cast<int>(channels));
        return S_OK;
    }
    drop(m_panner);
    m_panner = nullptr;
    drop(m_lfe);
    m_lfe = nullptr;
    // A pan control that is already there stays, with its binding and its place in the list.
    if (m_pan)
        return S_OK;
    m_pan = static_cast<CTVTrackPanControl*>(CreateControl(&kPanParam, this, m_objectId));
    if (!m_pan)
        return E_OUTOFMEMORY;
    AddControl(m_pan, TRUE, FALSE);
    const SIZE size{3 + 2 * CTVLayoutMgr::CellWidth(), TVStripFontHeight()};
    m_pan->SetSize(&size, FALSE);
    m_pan->SetBitmap(1021);
    return S_OK;
}

// Fills the strip once with its widget controls. The steps build on each other: the pan set and
// the header come before the armed state, because SetRecordArmed connects the meters and lays the
// strip out, and the send groups and the final update follow.
int CTVAudioTrackStrip::CreateWidgetControls() {
    const int h = TVStripFontHeight();
    const int w = CTVLayoutMgr::CellWidth();
    auto make = [&](const GUID& parameter, int data, int width, UINT bitmap) {
        // The cast to CTVControl holds for the four kinds made here (trim, volume, phase and
        // interleave). A surround panner takes another way through CreateControl and is made in
        // UpdatePanControls instead.
        auto* control = static_cast<CTVControl*>(CreateControl(&parameter, this, data));
        if (!control)
            return control;
        const SIZE size{width, h};
        control->SetSize(&size, FALSE);
        if (bitmap)
            control->SetBitmap(bitmap);
        AddControl(control, TRUE, FALSE);
        return control;
    };
    m_trim = static_cast<CTVVolumeTrimControl*>(make(kTrimParam, m_objectId, 3 + 2 * w, 1022));
    // Setting m_volume also switches the widget layout on: RecalcLayout stops after the header row
    // while it is null.
    m_volume = static_cast<CTVVolumeControl*>(make(kVolumeParam, m_objectId, 3 + 2 * w, 1020));

    // The choosers have existed since the constructor, so they are only added and sized here. With
    // cells of 20 pixels each is 3 * 3 + 4 * 20 = 89 wide.
    AddControl(m_input.get(), TRUE, FALSE);
    const SIZE chooser{3 * kAudioGap + 4 * w, h};
    m_input->SetSize(&chooser, FALSE);
    m_input->SetBitmap(1025);
    AddControl(m_output.get(), TRUE, FALSE);
    m_output->SetSize(&chooser, FALSE);
    m_output->SetBitmap(1024);

    AddControl(m_fx.get(), TRUE, FALSE);
    const SIZE chain{3 * w + 2 * kAudioGap, 4 * h};
    m_fx->SetSize(&chain, FALSE);
    BindEffectsChain(CTVFXChainControl::kAudioChain);
    // While the input controls are hidden the chain is laid out as a row among the other widgets;
    // otherwise it is a list, for which RecalcLayout keeps a column at the right.
    m_fx->SetRowLayout(!m_inputControlsShown);

    m_phase = static_cast<CTVPhaseButton*>(make(kPhaseParam, 0, w, 0));
    m_interleave = static_cast<CTVInterleaveButton*>(make(kInterleaveParam, 0, w, 0));

    UpdatePanControls();
    BindHeaderControls();
    // The base call stores the armed state before the meters are connected, so a strip made for an
    // armed track gets its input meter settings straight away.
    if (CTrack* track = GetTrack())
        SetRecordArmed(track->GetStrip().recordArmed != 0, FALSE);
    RebuildSendControls();
    UpdateAll();
    return 0;
}

// Gives the live controls of a widget in the order they are placed, leaving out null pointers.
// RecalcLayout uses it twice: over the default order to hide everything, and over the user's order
// to show and place.
std::vector<CNWControl*> CTVAudioTrackStrip::WidgetControls(TVWidgetId id) {
    std::vector<CNWControl*> out;
    auto add = [&out](CNWControl* c) {
        if (c)
            out.push_back(c);
    };
    switch (id) {
        case kWidgetVolume:
            add(m_volume);
            break;
        case kWidgetPan:
            add(m_pan);
            add(m_panner);
            // The LFE level only for a format with an LFE channel.
            if (m_panner && m_panner->HasLfe())
                add(m_lfe);
            break;
        case kWidgetTrim:
            add(m_trim);
            break;
        case kWidgetInput:
            add(m_input.get());
            break;
        case kWidgetOutput:
            add(m_output.get());
            break;
        case kWidgetFx:
            add(m_fx.get());
            break;
        case kWidgetInterleave:
            add(m_phase);
            add(m_interleave);
            break;
        case kWidgetAux:
            for (const TVSendGroup& g : m_sendGroups)
                for (CNWControl* c : {g.name, g.enable, g.prePost, g.level, g.pan, g.panner, g.lfe})
                    add(c);
            break;
        default:
            break;
    }
    return out;
}

// Works in a fixed order: the header row, the area below it, all widget controls hidden, the
// widgets of the order shown and placed, and last the meters, which need the final bounds of the
// controls. Each widget starts where the previous one ended, because the position and both
// rectangles are handed on by pointer.
void CTVAudioTrackStrip::RecalcLayout() {
    // The header row first (the name, the buttons); the base's bookkeeping runs again below.
    CTVTrackStrip::RecalcLayout();
    if (!m_volume)
        return;
    const int h = TVStripFontHeight();
    const int w = CTVLayoutMgr::CellWidth();
    const RECT header = m_header;
    RECT area{header.left + m_indentWidth, header.bottom + 1, header.right, header.top + GetStripSize().cy};
    const int mode = GetWidgetSetMode();
    // The column at the right is kept only if the chain is a list, belongs to the current widget
    // set and is named in the order.
    const bool chainInList = m_fx && !m_fx->IsRowLayout() && IsInWidgetSet(m_fx.get(), mode) &&
                             std::find(m_widgetOrder.begin(), m_widgetOrder.end(), kWidgetFx) != m_widgetOrder.end();
    // However wide the chain column is, the widget area keeps 3 + 2 * 3 + 4 * w pixels, which is
    // exactly the width of an input or output chooser.
    if (chainInList)
        area.right = std::max<int>(area.right - ChainListWidth(), area.left + 3 + 2 * kAudioGap + 4 * w);
    area.right = std::min<int>(area.right + 2, header.right);

    // Every widget control starts hidden; the widgets of the order show theirs.
    for (TVWidgetId id : DefaultWidgetOrder())
        for (CNWControl* c : WidgetControls(id))
            c->SetVisible(0);

    CTVLayoutMgr layout;
    CTVMuteButton* slot = GetShownMuteButton();
    POINT pos{m_name->GetRect().right + kAudioGap, header.top + 2};
    if (!m_name->IsVisible())
        pos.x = m_iconRect.right + kAudioGap;
    // The free stretch of the header row, from the name (or the icon while the name is hidden) to
    // the mute button. Widgets may stand there or in the body below.
    RECT row{pos.x, header.top, slot->GetRect().left - kAudioGap, header.bottom};
    RECT body = area;
    for (TVWidgetId id : m_widgetOrder) {
        std::vector<CNWControl*> controls = WidgetControls(id);
        // Only the controls of the frame's current widget set take part; the send groups go
        // by their first group's name control.
        if (id == kWidgetAux && !m_sendGroups.empty() && !IsInWidgetSet(m_sendGroups.front().name, mode))
            controls.clear();
        // A widget may lose only some of its controls to the widget set. If none is left it takes
        // no space and the position stays as it was.
        controls.erase(std::remove_if(controls.begin(), controls.end(),
                                      [mode](CNWControl* c) { return !IsInWidgetSet(c, mode); }),
                       controls.end());
        if (controls.empty())
            continue;
        for (CNWControl* c : controls)
            c->SetVisible(1);
        if (id == kWidgetPan && m_panner) {
            // The panner and its LFE level stay together on one line.
            layout.LayoutControls(&pos, &row, &body, controls, kAudioGap, 0, TRUE, FALSE);
            continue;
        }
        if (id == kWidgetFx) {
            if (!m_fx->IsRowLayout()) {
                // The list layout stands apart, right of the widget area.
                // The chain keeps clear of the meter of the current mode: beside a vertical
                // one, above a horizontal one.
                const BOOL metersOn = m_recordArmed ? m_inputMetersShown : m_playbackMeters;
                const int meter = metersOn ? GetMeterWidth() + 1 : 0;
                const int left = area.right + 4;
                const int right = header.right - 4 - (m_altNameLayout ? meter : 0);
                // The list stays at least one text row high. With the header ending at 20 and h =
                // 14 the lowest bottom is 37, and 37 - 23 leaves 14.
                const int bottom = std::max<int>(area.bottom - 2 - (m_altNameLayout ? 0 : meter), header.bottom + 3 + h);
                const SIZE size{std::max(right - left, 0), bottom - (header.bottom + 3)};
                m_fx->SetSize(&size, FALSE);
                const POINT at{left, header.bottom + 3};
                m_fx->SetPosition(&at, FALSE);
                continue;
            }
            // A chain in row layout gets its size here and then goes through the ordinary placing
            // at the end of the loop.
            SizeChainRow();
        }
        if (id == kWidgetInterleave) {
            // Phase and interleave are handed over in one call, like the panner and its LFE level,
            // not one by one as in the last loop.
            layout.LayoutControls(&pos, &row, &body, controls, kAudioGap, kAudioLineGap, TRUE, FALSE);
            continue;
        }
        if (id == kWidgetAux) {
            // The send groups start on a line of their own, one group after the other.
            if (pos.x != m_indentWidth + CTVLayoutMgr::kLineMargin) {
                // From the header row the position drops to just inside the body; from a line in
                // the body it goes down one text row. With area.top = 21 and h = 14, a y of 2
                // becomes 23 and a y of 40 becomes 56.
                pos.y = pos.y < area.top ? area.top + 2 : pos.y + h + 2;
                pos.x = m_indentWidth + CTVLayoutMgr::kLineMargin;
            }
            LayoutSendGroups(&pos, &body);
            // Nothing after the groups goes back into the header row.
            row.left = row.right;
            continue;
        }
        for (CNWControl* c : controls)
            layout.LayoutControls(&pos, &row, &body, {c}, kAudioGap, kAudioLineGap, FALSE, FALSE);
    }
    // The meter stands below the controls (their bounds without the meters), or at the bottom,
    // where it hides the controls it would cover.
    for (CNWMeterCtrl* meter : m_meters)
        meter->SetVisible(0);
    // The strip base is called directly, past CTVTrackStrip, because the header row is already
    // placed and only the bounds are wanted now.
    CTVStripBase::RecalcLayout();
    PlaceMeters();
    CNWMeterCtrl* horizontal = m_meters[0];
    if (!m_altNameLayout && horizontal->IsVisible()) {
        const RECT meter = horizontal->GetRect();
        bool hid = false;
        for (CNWControl* c : GetControls()) {
            RECT overlap{};
            // The meter itself is in the control list and would overlap itself, so it is passed
            // over.
            if (c != horizontal && c->IsVisible() && ::IntersectRect(&overlap, &c->GetRect(), &meter)) {
                c->SetVisible(0);
                hid = true;
            }
        }
        if (hid) {
            // Hiding controls can shrink the bounds on which the meter's place depends. The meter
            // is hidden so that it does not count itself, the bounds are taken again, and it is
            // placed a second time.
            horizontal->SetVisible(0);
            GetBoundsOfAll(&m_bounds);
            PlaceMeters();
        }
    }
}

// Draws what lies between the controls: the line between phase and interleave, the line after the
// panner, and the frames of the send groups.
void CTVAudioTrackStrip::FillBody(CDC* dc) {
    CTVTrackStrip::FillBody(dc);
    const bool phase = m_phase && m_phase->IsVisible();
    const bool interleave = m_interleave && m_interleave->IsVisible();
    if (phase || interleave) {
        // With one of the two shown, both rectangles are that one's.
        CNWControl* const phaseControl = m_phase;
        CNWControl* const interleaveControl = m_interleave;
        const RECT first = (phase ? phaseControl : interleaveControl)->GetRect();
        const RECT second = (interleave ? interleaveControl : phaseControl)->GetRect();
        RECT overlap{};
        // If only one of the two is shown, its rectangle meets itself and no line is drawn. With
        // the phase button ending at 40 and the interleave button starting at 44, the line stands
        // at 42.
        if (!::IntersectRect(&overlap, &first, &second))
            DrawSeparator(dc, (first.right + second.left) / 2, first.top, second.bottom);
    }
    if (m_panner && m_panner->IsVisible()) {
        RECT area = m_panner->GetRect();
        // With the LFE level shown the line moves to the right of the pair, so it does not cut
        // between the two.
        if (m_lfe && m_lfe->IsVisible())
            ::UnionRect(&area, &area, &m_lfe->GetRect());
        DrawSeparator(dc, area.right, area.top, area.bottom);
    }
    // The send groups' frames are drawn with the separator's pen.
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, GetColorFromTable(kColorSeparator));
    HGDIOBJ before = dc->SelectObject(static_cast<HPEN>(pen));
    DrawSendGroups(dc);
    // The old pen goes back before the local one is destroyed, since GDI does not properly delete
    // a pen that is still selected into a device context.
    dc->SelectObject(before);
}

// Picks a table by the track and an entry by its freeze state. An unavailable MIDI port is tested
// before the clip width, so it wins over mono.
UINT CTVAudioTrackStrip::FreezePicture() {
    // By kind of track: not frozen, frozen, frozen state 2.
    static constexpr UINT kStereo[] = {kUnfrozenPicture, kFrozenPicture, kFrozen2Picture};
    static constexpr UINT kMono[] = {kMonoUnfrozenPicture, kMonoFrozenPicture, kMonoFrozen2Picture};
    static constexpr UINT kUnavailable[] = {kUnavailableUnfrozenPicture, kUnavailableFrozenPicture,
                                            kUnavailableFrozen2Picture};
    CTrack* track = GetTrack();
    const std::int32_t state = track ? track->GetStrip().freezeState : 0;
    IAudTrack* audio = track ? track->GetAudioTrack() : nullptr;
    const UINT* pictures = track && track->IsMidiPortUnavailable()          ? kUnavailable
                           : audio && audio->GetWidestClipChannels() == 1 ? kMono
                                                                          : kStereo;
    // States other than 1 and 2 use the unfrozen entry, which keeps the index inside the table. A
    // mono track in state 2 gets kMonoFrozen2Picture.
    return pictures[state == 1 || state == 2 ? state : 0];
}

// The picture is skipped when the icon lies outside the region being painted, and for a track
// without an audio track.
void CTVAudioTrackStrip::PaintExtra(CDC* dc) {
    CTrack* track = GetTrack();
    if (!m_topEnabled || !track || !track->GetAudioTrack() || !dc->RectVisible(&m_iconRect))
        return;
    DrawIconPicture(dc, FreezePicture());
}

// Places each send as a block of two lines: the name, indented by the width of the enable button,
// and the controls beneath it. Blocks stand side by side and wrap at the right edge. On return the
// position and the body's top lie below the blocks, so that later widgets cannot overlap them.
void CTVAudioTrackStrip::LayoutSendGroups(POINT* pos, RECT* body) {
    const int h = TVStripFontHeight();
    const int start = m_indentWidth + CTVLayoutMgr::kLineMargin;
    auto width = [](CNWControl* c) { return c ? c->GetRect().right - c->GetRect().left : 0; };
    int x = pos->x;
    int nameTop = pos->y;
    int bottom = pos->y;
    bool any = false;
    for (const TVSendGroup& g : m_sendGroups) {
        // A group counts only when its name, enable button and level all exist; the other controls
        // may be null.
        if (!g.name || !g.enable || !g.level)
            continue;
        // The pan part gives way to the track's pan while the send follows it; the send LFE
        // level shows only for a format with an LFE channel.
        const bool follows = SendPanFollowsTrack(g);
        auto* panner = dynamic_cast<CTVSurroundCtrl*>(g.panner);
        for (CNWControl* c : {g.pan, g.panner})
            if (c)
                c->SetVisible(follows ? 0 : 1);
        if (g.lfe)
            g.lfe->SetVisible(!follows && panner && panner->HasLfe() ? 1 : 0);
        std::vector<CNWControl*> line;
        // Only visible controls take up width, so the pans must be shown or hidden before this
        // line is gathered.
        for (CNWControl* c : {g.enable, g.prePost, g.level, g.pan, g.panner, g.lfe})
            if (c && c->IsVisible())
                line.push_back(c);
        const int indent = width(g.enable);
        int lineWidth = 0;
        for (CNWControl* c : line)
            lineWidth += width(c);
        const int groupWidth = std::max(lineWidth, indent + width(g.name));
        // The first block never wraps, even if it is too wide, since a new line would give it no
        // more room. With an enable button of 15, a name of 80 and controls of 120 the block is
        // max(120, 95) = 120; at x = 200 it passes a right edge of 300 and starts a new line.
        if (any && x + groupWidth > body->right) {
            x = start;
            nameTop = bottom + 2;
        }
        const POINT nameAt{x + indent, nameTop};
        g.name->SetPosition(&nameAt, FALSE);
        POINT at{x, g.name->GetRect().bottom + 1};
        for (CNWControl* c : line) {
            c->SetPosition(&at, FALSE);
            at.x = c->GetRect().right;
        }
        // A group that reaches below the strip is hidden whole.
        const bool fits = at.y + h - 3 <= body->bottom;
        for (CNWControl* c : {g.name, g.enable, g.prePost, g.level, g.pan, g.panner, g.lfe}) {
            if (!c)
                continue;
            if (auto* tv = dynamic_cast<CTVControl*>(c))
                tv->SetHeaderState(0);
            if (!fits)
                c->SetVisible(0);
        }
        // The lowest end of all blocks so far, which is where the next line of blocks starts. A
        // block that was hidden for lack of room counts as well.
        bottom = std::max<int>(bottom, at.y + h);
        x = at.x + kAudioGap;
        any = true;
    }
    // Without a single block the caller's position and body stay untouched.
    if (!any)
        return;
    pos->x = start;
    pos->y = bottom + 2;
    body->top = pos->y;
}

// An armed track with its input meters off reserves no room for a meter. GetMeterRect makes the
// same test and gives an empty rectangle, which PlaceMeters reads as no room.
int CTVAudioTrackStrip::GetMeterWidth() {
    if (m_recordArmed && !m_inputMetersShown)
        return 0;
    return CTVTrackStrip::GetMeterWidth();
}

void CTVAudioTrackStrip::GetMeterRect(RECT* out) {
    if (m_recordArmed && !m_inputMetersShown) {
        *out = RECT{0, 0, 0, 0};
        return;
    }
    CTVTrackStrip::GetMeterRect(out);
}

// Gives both meters the pictures for the channel count, then shows at most the active one. It
// needs the control bounds to be up to date, so RecalcLayout calls it after the strip base's
// layout.
void CTVAudioTrackStrip::PlaceMeters() {
    // The meter pictures follow the channel count: narrower segments for more channels.
    if (auto* vertical = dynamic_cast<CNWBitmapVUMeter*>(m_meters[1])) {
        const int channels = vertical->GetChannelCount();
        struct Pictures {
            UINT vertical, horizontal;
            int left, right;
        };
        // The count is read from the vertical meter and used for both, so switching direction
        // keeps the matching pictures. Two channels use 1406 and 1407, six use 2287 and 2288, and
        // eight use 2375 and 2376.
        const Pictures p = channels <= 2 ? Pictures{1406, 1407, 9, 8}
                           : channels <= 6 ? Pictures{2287, 2288, 6, 5}
                                           : Pictures{2375, 2376, 4, 3};
        vertical->SetMeterBitmap(p.vertical, p.left, p.right);
        if (auto* horizontal = dynamic_cast<CNWBitmapVUMeter*>(m_meters[0]))
            horizontal->SetMeterBitmap(p.horizontal, p.left, p.right);
    }
    CNWMeterCtrl* used = ActiveMeter();
    CNWMeterCtrl* other = used == m_meters[0] ? m_meters[1] : m_meters[0];
    if (other)
        other->SetVisible(0);
    if (!used)
        return;
    RECT r{};
    GetMeterRect(&r);
    const BOOL on = m_recordArmed ? m_inputMetersShown : m_playbackMeters;
    const bool room = r.right > r.left && r.bottom > r.top;
    if (room) {
        const POINT at{r.left, r.top};
        const SIZE size{r.right - r.left, r.bottom - r.top};
        used->SetPosition(&at, FALSE);
        used->SetSize(&size, FALSE);
    }
    // The meter shows only if it is switched on for the current armed state and its rectangle is
    // not empty. Without room it keeps its old place and size, hidden.
    used->SetVisible(on && room ? 1 : 0);
}

// Brings the audio controls up to date for a hint and then passes every hint on to the track
// strip, whether or not a case matched here.
void CTVAudioTrackStrip::OnViewHint(int hint) {
    switch (hint) {
        case 5:
            if (m_output)
                InvalidateControl(m_output.get());
            break;
        case 6:
        case 15:
            UpdatePanControls();
            if (m_phase)
                m_phase->Update();
            break;
        case 9:
            UpdatePanControls();
            RecalcLayout();
            Invalidate(FALSE);
            UpdateAll();
            InvalidateHost();
            break;
        case 21:
        case 22:
            // The send groups are rebuilt before the pan controls are checked. OnContextCommand
            // sends hint 22 itself when adding a send has left the number of groups unchanged.
            RebuildSendControls();
            UpdatePanControls();
            break;
        case 24:
            if (m_interleave)
                m_interleave->Update();
            break;
        case 25:
            UpdateAll();
            InvalidateHost();
            break;
        default:
            break;
    }
    CTVTrackStrip::OnViewHint(hint);
}

// Matches the plain new with which CreateControl makes its controls.
void CTVAudioTrackStrip::DestroyControl(CNWControl* control) { delete control; }

// The layout runs only when the state really changes, but the meter connection is renewed on each
// call. Switching off disconnects only while the record meters are off too.
void CTVAudioTrackStrip::SetInputMetersShown(BOOL shown, BOOL relayout) {
    if ((shown != FALSE) != (m_inputMetersShown != FALSE)) {
        m_inputMetersShown = shown;
        if (relayout) {
            RecalcLayout();
            InvalidateHost();
        }
    }
    if (shown)
        MeterConnect(TRUE);
    else if (!AreRecordMetersOn())
        MeterConnect(FALSE);
}

// Like the other input meter setters, this stores the value at all times but hands it to the
// meters only while the track is armed. An unarmed strip shows playback levels, and the stored
// value takes effect through ApplyMeterSettings once it is armed.
void CTVAudioTrackStrip::SetInputMeterMode(int mode) {
    m_inputMode = mode;
    if (m_recordArmed && m_meters[0] && m_meters[1])
        for (CNWMeterCtrl* meter : m_meters)
            meter->SetMeterMode(mode);
}

void CTVAudioTrackStrip::SetInputMeterFlags(int flags) {
    m_inputFlags = flags;
    if (!m_recordArmed || !m_meters[0] || !m_meters[1])
        return;
    for (CNWMeterCtrl* meter : m_meters)
        meter->SetHoldDisplay(flags);
    RecalcLayout();
    InvalidateHost();
}

void CTVAudioTrackStrip::SetInputMeterRange(int index) {
    m_inputRange = index;
    if (m_recordArmed && m_meters[0] && m_meters[1])
        for (CNWMeterCtrl* meter : m_meters)
            meter->SetRange(index);
}

// Runs at the end of each MeterConnect(TRUE), which is how arming or disarming exchanges one set
// of settings for the other.
void CTVAudioTrackStrip::ApplyMeterSettings() {
    if (m_recordArmed)
        ApplyMeterSettingsOf(m_inputFlags, m_inputRange, m_inputMode);
    else
        CTVTrackStrip::ApplyMeterSettings();
}

// Reads levels for one meter at most, the horizontal one first. While the record meters are on,
// the vertical meter is read even if it is hidden.
void CTVAudioTrackStrip::UpdateMeterValues() {
    if (!ArePlaybackMetersOn() && !AreRecordMetersOn() && !m_inputMetersShown)
        return;
    if (!m_meters[0] || !m_meters[1])
        return;
    if (m_meters[0]->IsVisible())
        m_meters[0]->UpdateLevels();
    else if (m_meters[1]->IsVisible() || AreRecordMetersOn())
        m_meters[1]->UpdateLevels();
}

void CTVAudioTrackStrip::SetInputMeterTap(int tap) {
    m_inputTap = tap;
    if (m_recordArmed) {
        // The source is looked up only while connecting, so a new tap takes effect by
        // disconnecting and connecting again. An unarmed strip just remembers the value.
        MeterConnect(FALSE);
        MeterConnect(TRUE);
    }
}

// Connects both meters to the track's level source for the active tap, or clears them. They are
// cleared when connect is FALSE, when the meters for the current armed state are off, and when no
// source is found. The armed state must be set beforehand, since it decides the clip threshold,
// whether to connect, and the settings applied at the end.
void CTVAudioTrackStrip::MeterConnect(BOOL connect) {
    if (!m_meters[0] || !m_meters[1])
        return;
    // Playback levels are drawn against 0 dB; input levels flag anything at full scale.
    const BOOL shown = m_recordArmed ? m_inputMetersShown : ArePlaybackMetersOn();
    const float threshold = m_recordArmed ? -0.01f : 0.0f;
    for (CNWMeterCtrl* meter : m_meters)
        meter->SetClipThreshold(threshold);
    IVUMeter* source = nullptr;
    if (connect && shown) {
        CSeq* seq = GetDocument() ? GetDocument()->GetSeq() : nullptr;
        ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
        const auto tap = static_cast<std::uint32_t>(GetActiveMeterTap());
        if (topology && FAILED(topology->GetMeter(GetObjectId(), tap, &source)))
            source = nullptr;
    }
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ApplyMeterOptions(source);
    for (CNWMeterCtrl* meter : m_meters)
        meter->SetVUMeter(source);
    // GetMeter handed over a reference, and it is given back only after both meters have received
    // the source.
    if (source)
        source->Release();
    if (connect)
        ApplyMeterSettings();
}

// Writes 64 bytes ahead of the track strip's record: a 16-byte tag, the version, the length 40,
// and the fields. The array starts as zeros, so the unused last 16 bytes are written as zeros.
BOOL CTVAudioTrackStrip::SaveState(CFile* file) {
    if (!file)
        return FALSE;
    std::uint8_t record[24 + kAudioFieldsV4] = {};
    std::memcpy(record, &kAudioStateTag, 16);
    PutStripRecordWord(record + 16, kAudioStateVersion);
    PutStripRecordWord(record + 20, kAudioFieldsV4);
    std::uint8_t* at = record + 24;
    PutStripRecordWord(at, static_cast<std::uint32_t>(m_storedValue));
    PutStripRecordWord(at + 4, static_cast<std::uint32_t>(m_inputTap));
    // The range is stored in decibels and not as an index, and LoadState turns it back, so the
    // file does not depend on the order of the range table.
    PutStripRecordWord(at + 8, static_cast<std::uint32_t>(GetMeterRangeDb(m_inputRange)));
    PutStripRecordWord(at + 12, static_cast<std::uint32_t>(m_inputMode));
    PutStripRecordWord(at + 16, static_cast<std::uint32_t>(m_inputMetersShown));
    PutStripRecordWord(at + 20, static_cast<std::uint32_t>(m_inputFlags));
    if (file->Write(record, sizeof record) != S_OK)
        return FALSE;
    return CTVTrackStrip::SaveState(file);
}

// Reads the record SaveState writes, or older versions with fewer fields, and then the track
// strip's record. It returns TRUE only if the track strip's record reads too; otherwise the
// settings and the file position go back to what they were.
BOOL CTVAudioTrackStrip::LoadState(CFile* file) {
    if (!file)
        return FALSE;
    // A seek by 0 moves nothing and returns the current position, which is kept for the way back.
    const std::int64_t start = file->Seek(0);
    std::uint8_t fields[kAudioFieldsV4] = {};
    std::uint32_t version = 0;
    // The fewest field bytes a version must have. Versions above 4 are held to the size of version
    // 4, and versions below 2 need none.
    auto need = [](std::uint32_t v) {
        return v >= 4 ? kAudioFieldsV4 : v == 3 ? kAudioFieldsV3 : v == 2 ? kAudioFieldsV2 : 0u;
    };
    const int result = ReadStripRecord(file, kAudioStateTag, need, fields, kAudioFieldsV4, &version);
    // A cut record leaves the strip as it was; without an audio record the track strip's record
    // starts here.
    if (result < 0)
        return FALSE;
    if (result == 0)
        return CTVTrackStrip::LoadState(file);
    // The whole saved state is the audio record and the track strip's record: when the
    // second does not read, the strip and the file are put back as they were.
    const int savedStored = m_storedValue, savedTap = m_inputTap, savedRange = m_inputRange, savedMode = m_inputMode,
              savedFlags = m_inputFlags;
    const BOOL savedShown = m_inputMetersShown;
    // Each version only adds words at the end, so every block reads what its version brought and
    // the fields of an older record keep their present values.
    if (version >= 2) {
        m_storedValue = static_cast<int>(StripRecordWord(fields));
        const int tap = static_cast<int>(StripRecordWord(fields + 4));
        SetInputMeterRange(MeterRangeIndexFromDb(static_cast<int>(StripRecordWord(fields + 8))));
        SetInputMeterMode(static_cast<int>(StripRecordWord(fields + 12)));
        // A tap outside 0 to 3 becomes 3, so a stored 7 loads as 3.
        SetInputMeterTap(tap >= 0 && tap <= 3 ? tap : 3);
        SetInputMeterFlags(m_inputFlags);
    }
    if (version >= 3)
        m_inputMetersShown = StripRecordWord(fields + 16) != 0;
    if (version >= 4)
        m_inputFlags = static_cast<int>(StripRecordWord(fields + 20));
    if (CTVTrackStrip::LoadState(file))
        return TRUE;
    m_storedValue = savedStored;
    m_inputTap = savedTap;
    m_inputRange = savedRange;
    m_inputMode = savedMode;
    m_inputFlags = savedFlags;
    m_inputMetersShown = savedShown;
    // Seeks are relative, so the way back is the start minus the present position: from 180 back
    // to 100 is a seek of -80.
    file->Seek(start - file->Seek(0));
    return FALSE;
}

// The base stores the armed state first, and everything below reads it. m_registered records
// whether this strip is in the pane's count, so arming twice adds it once and disarming twice
// removes it once; the destructor uses the same flag. Outside a track view nothing is counted, and
// the meters and layout are left alone.
void CTVAudioTrackStrip::SetRecordArmed(BOOL armed, BOOL moveButton) {
    CTVTrackStrip::SetRecordArmed(armed, moveButton);
    auto* pane = dynamic_cast<CTrackView*>(m_view);
    if (!pane)
        return;
    CRecursiveLock& lock = pane->GetStripListLock();
    lock.Enter();
    if (m_recordArmed && !m_registered) {
        pane->AddArmedStrip();
        m_registered = TRUE;
    } else if (!m_recordArmed && m_registered) {
        pane->RemoveArmedStrip();
        m_registered = FALSE;
    }
    // The source, threshold and settings depend on the armed state, so the meters are connected
    // anew before the layout places them. Both steps run while the strip list is still locked.
    MeterConnect(TRUE);
    RecalcLayout();
    lock.Leave();
}

// Shows the menu of the track's panner or of a send's and carries out the choice before returning.
// The automation items act on the panner's four parts and the LFE level together; the link item is
// added for sends only.
void CTVAudioTrackStrip::ShowPannerMenu(CTVSurroundCtrl* panner, CNWControl* lfe, BOOL send) {
    constexpr UINT kControlMenu = 10008;
    constexpr int kPannerSubMenu = 2;
    constexpr UINT kCmdLinkBusSend = 17917;
    constexpr UINT kCmdLinkTrackSend = 17918;
    if (!panner)
        return;
    HMENU loaded = ::LoadMenuW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kControlMenu)));
    HMENU sub = loaded ? ::GetSubMenu(loaded, kPannerSubMenu) : nullptr;
    if (!sub) {
        if (loaded)
            ::DestroyMenu(loaded);
        return;
    }
    CMenu popup;
    popup.Attach(sub);
    // A null control, or one that is not a CTVControl, gives a null connection, so its place in
    // the array below stays but is empty.
    auto connectionOf = [](CNWControl* c) {
        auto* tv = dynamic_cast<CTVControl*>(c);
        return tv ? tv->GetParamConnection() : nullptr;
    };
    // The menu's per-parameter submenus are titled angle, focus, width, front/rear and LFE, in
    // the order the console's panners hand their bindings over; handed in the reverse order the
    // "Angle" submenu would act on the LFE's gang and remote control.
    CWidgetParamConnection* const connections[IWidgetAutomationMenus::kMultiParameters] = {
        connectionOf(panner->GetPart(kSurroundAngle)), connectionOf(panner->GetPart(kSurroundFocus)),
        connectionOf(panner->GetPart(kSurroundWidth)), connectionOf(panner->GetPart(kSurroundFifth)),
        connectionOf(lfe)};
    // The vector owns the submenus while the array carries plain pointers to them. They live until
    // the function ends, so they are still there while the menu is open.
    std::vector<std::unique_ptr<CColorMenu>> gangs;
    CColorMenu* gangMenus[IWidgetAutomationMenus::kMultiParameters] = {};
    for (CColorMenu*& gang : gangMenus) {
        gangs.push_back(std::make_unique<CColorMenu>(FALSE));
        gangs.back()->CreatePopupMenu();
        gang = gangs.back().get();
    }
    IWidgetAutomationMenus* menus = GetWidgetAutomationMenus();
    if (menus)
        menus->AppendWidgetAutomationMenuMulti(m_document, connections, &popup, gangMenus);
    panner->FillContextMenu(-1, popup);
    if (send)
        AppendSendLinkItem(panner->GetPart(kSurroundAngle), &popup);
    POINT corner{panner->GetRect().right, panner->GetRect().bottom};
    ClientToScreen(&corner);
    // TPM_RETURNCMD makes the call wait and return the chosen command instead of posting it; 0
    // means nothing was chosen.
    const UINT id =
        static_cast<UINT>(popup.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, corner.x, corner.y, GetSafeHwnd()));
    // The submenu belongs to the loaded menu, so the wrapper lets go of it first and it is
    // destroyed just once, with its parent.
    popup.Detach();
    ::DestroyMenu(loaded);
    if (id >= kSurroundSpeakerCommand && id <= kSurroundSpeakerCommandLast) {
        panner->OnSpeakerCommand(id);
    } else if (id == kCmdLinkBusSend || id == kCmdLinkTrackSend) {
        // Both link commands do the same thing: they toggle the link of the send to which this
        // panner's angle part belongs.
        ToggleSendLink(panner->GetPart(kSurroundAngle));
    } else if (id != 0 && menus) {
        BOOL handled = FALSE;
        menus->HandleWidgetAutomationCommandMulti(id, m_document, connections, &handled);
    }
    InvalidateControl(panner);
}

// A double click outside a panner's round field opens the popup panner and goes no further. Inside
// the field, or with another control current, it reaches the track strip as usual.
LRESULT CTVAudioTrackStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDBLCLK) {
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The control the double-click belongs to is the site's current one: the first click
        // gave it the focus, or left it with the control that had it when it hit none.
        CNWControl* current = GetFocusControl();
        CTVSurroundCtrl* panner = current && current == m_panner ? m_panner : nullptr;
        for (const TVSendGroup& group : m_sendGroups)
            if (current && current == group.panner)
                panner = dynamic_cast<CTVSurroundCtrl*>(group.panner);
        if (panner && !panner->IsInsideField(pt.x, pt.y)) {
            panner->OpenPopupPanner();
            return 0;
        }
    }
    return CTVTrackStrip::WindowProc(message, wParam, lParam);
}

// Panners come first with a menu of their own, then the two meters; every other control goes to
// the track strip.
void CTVAudioTrackStrip::OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) {
    if (control && control == m_panner) {
        ShowPannerMenu(m_panner, m_lfe, FALSE);
        return;
    }
    for (const TVSendGroup& group : m_sendGroups)
        if (control && control == group.panner) {
            ShowPannerMenu(dynamic_cast<CTVSurroundCtrl*>(group.panner), group.lfe, TRUE);
            return;
        }
    auto* meter = dynamic_cast<CNWMeterCtrl*>(control);
    if (!meter || (meter != m_meters[0] && meter != m_meters[1])) {
        CTVTrackStrip::OnControlContextMenu(control, flags, menu);
        return;
    }
    // The range items run from the widest (16086) to the narrowest (16091) span.
    constexpr UINT kWidestRange = 16086;
    constexpr UINT kNarrowestRange = 16091;
    POINT corner{meter->GetRect().right, meter->GetRect().top};
    ClientToScreen(&corner);
    const UINT id = ShowMeterMenu(meter, corner);
    if (id == 0)
        return;
    // The index counts down from the last item: 16086 gives 5, 16088 gives 3 and 16091 gives 0.
    // Any other command keeps the meter's present range.
    const int index = id >= kWidestRange && id <= kNarrowestRange ? static_cast<int>(kNarrowestRange - id)
                                                                    : meter->GetRangeIndex();
    // The range goes to the settings now on show: the input set while armed, else the playback
    // set.
    if (m_recordArmed)
        SetInputMeterRange(index);
    else
        SetMeterRange(index);
}

// Sets the checks and enabled items and fills the add-send submenu before the track strip updates
// its own items. The track strip is called even without a menu.
void CTVAudioTrackStrip::UpdateContextMenu(CMenu* menu) {
    constexpr UINT kCmdInputMeters = 33457;
    if (menu && menu->GetSafeHmenu()) {
        HMENU handle = menu->GetSafeHmenu();
        ::CheckMenuItem(handle, kCmdInputMeters, MF_BYCOMMAND | (m_inputMetersShown ? MF_CHECKED : MF_UNCHECKED));
        CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
        track_sends::FillAddSendMenu(handle, kAddSendPosition,
                                     track_sends::SendTargetsOf(seq ? seq->GetTopology() : nullptr, m_objectId), false);
        BOOL hasAudio = FALSE;
        BOOL bypassed = FALSE;
        // The bypass item describes the document's current track rather than this strip's own, and
        // OnContextCommand acts on that same track. Without audio on it the item is grey and
        // unchecked.
        const std::int32_t current = m_document ? m_document->GetCurrentTrack() : -1;
        if (m_document && SUCCEEDED(ToggleTrackOutputState(m_document, current, -1, &hasAudio, nullptr)) && hasAudio)
            ToggleTrackOutputState(m_document, current, -1, nullptr, &bypassed);
        ::EnableMenuItem(handle, kCmdEffectsBypass, MF_BYCOMMAND | (hasAudio ? MF_ENABLED : MF_GRAYED));
        ::CheckMenuItem(handle, kCmdEffectsBypass, MF_BYCOMMAND | (bypassed ? MF_CHECKED : MF_UNCHECKED));
    }
    CTVTrackStrip::UpdateContextMenu(menu);
}

// Returns TRUE for each command that belongs to the audio strip, even when it could not be carried
// out, so that the track strip does not handle it a second time.
BOOL CTVAudioTrackStrip::OnContextCommand(UINT id) {
    constexpr UINT kCmdInputMeters = 33457;
    std::int32_t bus = -1;
    if (id <= track_sends::kLastItem && track_sends::FindAddSendItem(id, &bus)) {
        // The number of groups is taken before adding, because the document's hint may rebuild
        // them during the call; an unchanged number afterwards means this strip still has to do
        // it.
        const std::size_t before = m_sendGroups.size();
        if (track_sends::AddSendsFromMenu(this, m_document, bus, -1) == S_OK) {
            // The document's hint rebuilds the groups where the strip sits in a pane; a strip
            // that did not hear it rebuilds them here.
            if (m_sendGroups.size() == before)
                OnViewHint(22);
            if (!m_sendGroups.empty() && m_sendGroups.back().level)
                SetFocusControl(m_sendGroups.back().level, TRUE);
        }
        return TRUE;
    }
    if (id == kCmdEffectsBypass) {
        if (m_document)
            ToggleTrackOutputState(m_document, m_document->GetCurrentTrack(), -1, nullptr, nullptr);
        return TRUE;
    }
    if (id == kCmdInputMeters) {
        if (auto* pane = dynamic_cast<CTrackView*>(m_view)) {
            // The strip changes first and the pane then updates its flag, so the pane sees the new
            // state.
            SetInputMetersShown(!m_inputMetersShown, TRUE);
            pane->UpdateInputMeterFlag();
        }
        return TRUE;
    }
    return CTVTrackStrip::OnContextCommand(id);
}
