// The send module of a console strip: one record per send of the strip's node, kept sorted by
// the destination's place in the bus order, the controls of each record bound to the send's
// parameters, the destination menu that re-routes, removes or creates a bus, and the scrolling
// of the send rows.
#include <algorithm>
#include <memory>

#include "interfaces/audio_bus.h"
#include "interfaces/audio_document.h"
#include "interfaces/audio_processor.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/framework/controls/nw_surround.h"
#include "ui/framework/menus/color_menu.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/strip_send_params.h"

using platform::com::guidOf;

namespace {

// Parameters of the surround panner's parts, in the order they are bound.
struct SendSurroundPart {
    // Looks up the child control inside the panner through FindPart. The same key is used when
    // binding, when unbinding and when matching a clicked control.
    std::int32_t key;
    GUID param;
    // Passed as the last argument of BindControlDefault, the same place where the enable and
    // pre/post buttons pass TRUE. Only the mask part sets it.
    BOOL toggle;
};
// RebuildSends binds and unbinds by walking this table, and OnSendContextMenu uses it to recognise
// a click on a part. A new part therefore needs a row here, and a starting value in RebuildSends
// if 0.5 does not suit it.
constexpr SendSurroundPart kSendSurroundParts[] = {
    {kSurroundAngle, guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC"), FALSE},
    {kSurroundFocus, guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA"), FALSE},
    {kSurroundWidth, guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53"), FALSE},
    {kSurroundFifth, guidOf("B49E23AE-221F-4531-9A15-DD636211DF28"), FALSE},
    {kSurroundMask, guidOf("54F3B435-DDE1-40A7-A260-CB91F1DEC56F"), TRUE},
};
// Normalised level of about 0.795, used both as the knob's first value and as the default of the
// level parameter.
constexpr double kSendLevelDefault = 101.0 / 127.0;

constexpr UINT kStrSendPanTip = 17082, kStrSendLevelTip = 17087, kStrNewStereoBus = 17585,
               kStrNewSurroundBus = 17664, kStrSendTo = 17599, kStrRemoveSend = 17600, kStrLfeTip = 18478,
               kStrSurroundTip = 18487;
constexpr int kSendHintRouting = 22, kSendHintBuses = 21;
constexpr int kScreenColourFill = 101;

// Whether a node carries surround: its bus says so.
bool SendNodeIsSurround(ITopologyManager* topology, std::int32_t id) {
    // The comparison is with S_OK and not a SUCCEEDED test, because S_FALSE is also a success
    // code. A failed query thus counts as not surround.
    return topology->IsBusSurround(id) == S_OK;
}

// Turns a lookup that succeeds but yields no node into E_UNEXPECTED, so a caller that has checked
// the result can use the pointer without a null test of its own.
HRESULT SendNode(ITopologyManager* topology, std::int32_t id, IAudioProcessor** node) {
    *node = nullptr;
    std::int32_t kind = 0;
    const HRESULT hr = topology->GetNode(id, node, &kind);
    if (FAILED(hr))
        return hr;
    return *node ? S_OK : E_UNEXPECTED;
}

// The destination's place in the bus order (aux buses first).
HRESULT SendDestPosition(ITopologyManager* topology, std::int32_t dest, std::uint32_t* position) {
    return GetBusIndex(topology, dest, position, TRUE);
}

CString SendFormat(UINT formatId, const std::u16string& name) {
    CString text;
    // The name is the only argument, so each string resource used here may hold one string
    // placeholder and no more.
    text.Format(LoadResString(formatId), name.c_str());
    return text;
}

}  // namespace

// ---- rebuilding the records

HRESULT CMixerBaseStrip::RebuildSends() {
    // Works in two passes. The first walks the existing records and keeps those whose send still
    // exists with the same kind of destination, deleting the controls of the rest. The second
    // creates records for the sends that were not kept. Both insert into a local sorted list that
    // replaces m_sends at the end, so controls of unchanged sends survive a rebuild.
    const auto stripId = static_cast<std::int32_t>(m_nId);
    // A strip whose track is not an audio track has no sends to show. The value 1 is S_FALSE, so
    // FAILED tests in callers do not treat it as an error. A strip without a track goes on.
    if (CTrack* track = GetTrack(); track && !track->IsAudioTrack())
        return 1;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return E_FAIL;
    IAudioDocument* audioDoc = GetAudioDocument();
    IAudioProcessor* node = nullptr;
    HRESULT hr = SendNode(topology, stripId, &node);
    if (FAILED(hr))
        return hr;
    // Decides whether sends get a panner at all: on a surround strip, new records have neither a
    // pan knob nor a surround panner.
    const bool nodeSurround = SendNodeIsSurround(topology, stripId);
    std::uint32_t outputs = 0;
    if (FAILED(hr = node->GetOutputCount(&outputs)))
        return hr;
    std::int32_t widthState = 1;
    if (CMixerManager* manager = GetManager())
        if (FAILED(hr = manager->GetStripWidthMode(stripId, &widthState)))
            return hr;

    // sorted and positions run in parallel: entry i of one belongs to entry i of the other.
    // present holds the ids of kept sends, so that the second pass skips them.
    std::vector<SENDREC> sorted;
    std::vector<std::uint32_t> positions;
    std::vector<std::int32_t> present;
    auto insertSorted = [&](const SENDREC& rec, std::uint32_t position) {
        // upper_bound places a record after those with an equal position, so two sends to the same
        // bus keep the order they were inserted in. With positions 2 and 5, another 2 gets offset
        // 1 and the list becomes 2, 2, 5.
        const auto at = std::upper_bound(positions.begin(), positions.end(), position);
        // Taken before the insertion below, which invalidates the iterator.
        const auto offset = at - positions.begin();
        positions.insert(at, position);
        sorted.insert(sorted.begin() + offset, rec);
    };
    // A failure part-way keeps the records kept or created so far, so that no record names a
    // control that is gone; the records not reached yet stay too (their controls are intact).
    std::size_t walked = 0;
    auto fail = [&](HRESULT status) {
        for (std::size_t i = walked; i < m_sends.size(); ++i)
            sorted.push_back(m_sends[i]);
        m_sends = std::move(sorted);
        return status;
    };

    // A copy, so the style change stays out of the strip's own look. Bits 8 and 9 are cleared
    // together and bit 8 is set again only for width state 0: a style of 0x300 becomes 0x100 in
    // that state and 0 in the others.
    NWCTRLLOOK knobLook = GetLook(LOOK_H);
    knobLook.style = (knobLook.style & ~(3u << 8)) | (widthState == 0 ? (1u << 8) : 0u);
    NWCTRLLOOK surroundLook = GetLook(LOOK_G);
    surroundLook.style = (surroundLook.style & ~(3u << 8)) | (1u << 8);
    surroundLook.dwMask |= 1u << 10;

    for (; walked < m_sends.size(); ++walked) {
        SENDREC& rec = m_sends[walked];
        // The level control's binding is the source of the send id, because each binding of a
        // record is created with that id as its index. Without the binding the record cannot be
        // matched to an output.
        CStripBinding* level = GetBinding(rec.pLevel);
        if (!level)
            return fail(E_UNEXPECTED);
        GUID type = GUID_NULL;
        std::uint32_t sendId = 0;
        level->GetParameterAttributes(&type, &sendId);
        std::uint32_t position = 0;
        // A lookup that fails means the node no longer has this send, and the record is dropped.
        // The position itself is not used here.
        bool keep = SUCCEEDED(node->GetOutputIndex(static_cast<std::int32_t>(sendId), &position));
        if (keep) {
            // Refreshes the destination as well. A send re-routed to another bus of the same kind
            // keeps its controls and only changes its place in the list.
            if (FAILED(hr = ConnectedPeer(topology, stripId, static_cast<std::int32_t>(sendId), &rec.nDestId)))
                return fail(hr);
            // A stereo and a surround destination need different controls, so a change of kind
            // drops the record. Its id is then missing from present, and the second pass builds it
            // again with the right controls. The conditional makes the bool comparable with the
            // stored BOOL.
            keep = (SendNodeIsSurround(topology, rec.nDestId) ? TRUE : FALSE) == rec.bSurround;
        }
        if (keep) {
            std::uint32_t destPosition = 0;
            if (FAILED(hr = SendDestPosition(topology, rec.nDestId, &destPosition)))
                return fail(hr);
            insertSorted(rec, destPosition);
            present.push_back(static_cast<std::int32_t>(sendId));
            continue;
        }
        // Must run while the controls are still on the strip, since it reaches the remote
        // assignments through their bindings.
        RemoveSendRemoteControls(&rec);
        // Each control leaves the site before it is deleted. The site deletes the controls it
        // still holds, so one deleted without this step would be deleted a second time with the
        // strip.
        for (CNWControl* c : {rec.pEnable, rec.pLevel, rec.pLevelText})
            RemoveControl(c);
        if (rec.pPan) {
            RemoveControl(rec.pPan);
            RemoveControl(rec.pPanText);
            delete rec.pPan;
            delete rec.pPanText;
        } else if (rec.pSurround) {
            // The parts carry bindings of their own and are found through the panner, so they are
            // unbound before the panner is deleted. Parts that are absent or unbound are skipped.
            for (const SendSurroundPart& part : kSendSurroundParts)
                if (CNWControl* c = rec.pSurround->FindPart(part.key); c && GetBinding(c))
                    if (FAILED(hr = UnbindControl(c)))
                        return fail(hr);
            RemoveControl(rec.pSurround);
            RemoveControl(rec.pLfe);
            delete rec.pSurround;
            delete rec.pLfe;
        }
        RemoveControl(rec.pPrePost);
        RemoveControl(rec.pDest);
        for (CNWControl* c : {rec.pEnable, rec.pLevel, rec.pLevelText, rec.pPrePost, rec.pDest})
            delete c;
    }
    m_sends.clear();
    // From here on m_sends is empty, so a failure stores just what has been collected in sorted.
    walked = 0;

    // Output 0 is the main output and is not a send, so a node with three outputs has its sends at
    // positions 1 and 2.
    for (std::uint32_t p = 1; p < outputs; ++p) {
        std::int32_t sendId = 0;
        if (FAILED(hr = node->GetOutputId(p, &sendId)))
            return fail(hr);
        if (std::find(present.begin(), present.end(), sendId) != present.end())
            continue;
        SENDREC rec;
        rec.nSendId = sendId;
        std::int32_t aux = 0;
        if (FAILED(hr = topology->GetConnection(stripId, sendId, &rec.nDestId, &aux)))
            return fail(hr);
        rec.nSendAux = aux;
        rec.bSurround = SendNodeIsSurround(topology, rec.nDestId) ? TRUE : FALSE;

        auto* levelKnob = new CNWBitmapKnob(this, 1009, 76, 1, -1, -1);
        levelKnob->SetValue(kSendLevelDefault, FALSE);
        rec.pLevel = levelKnob;
        rec.pLevelText = new CNWBitmapEditControl(this, 1030, 7);
        // Three cases: a non-surround strip feeding a non-surround bus gets a pan knob with its
        // edit box, one feeding a surround bus gets the surround panner with the LFE slider, and a
        // surround strip gets neither. Later code tests pPan and pSurround for null to tell these
        // apart.
        if (!nodeSurround) {
            if (!rec.bSurround) {
                rec.pPan = new CNWBitmapKnob(this, 1008, 76, 1, -1, -1);
                rec.pPanText = new CNWBitmapEditControl(this, 1030, 7);
            } else {
                rec.pSurround = new CNWBitmapSurroundCtrl(this, topology, 2286, 14, 2407);
                rec.pSurround->SetName(LoadResString(kStrSurroundTip));
                auto* lfe = new CNWHorizGradientCtrl(this, 1030, 7, 0);
                lfe->SetName(LoadResString(kStrLfeTip));
                lfe->SetBarColor(GetColorFromTable(kScreenColourFill), 0.2);
                lfe->SetValue(0.0, FALSE);
                rec.pLfe = lfe;
            }
        }
        rec.pEnable = new CNWBitmapButton(this, 1002, 1003, 0, TRUE, 0);
        rec.pPrePost = new CNWBitmapButton(this, 1005, 1004, 0, TRUE, 0);
        rec.pDest = new CNWBitmapDropDownCtrl(this, 1054, 1054, 0, 10);
        rec.pDest->EnableInput(1);
        // The controls join the site at once: a failure further on leaves them with the site,
        // which deletes them with the strip, instead of with no owner at all.
        for (CNWControl* c : {rec.pPan, rec.pPanText, static_cast<CNWControl*>(rec.pSurround), rec.pLfe, rec.pEnable,
                              rec.pLevel, rec.pLevelText, rec.pPrePost, rec.pDest})
            if (c)
                AddControl(c, TRUE, FALSE);

        // The send id, not the output position, becomes the index of each binding.
        // GetParameterAttributes hands it back later, which is how the rebuild, the link menu item
        // and the link toggle find the send from a control.
        const auto index = static_cast<std::uint32_t>(sendId);
        if (FAILED(hr = BindControlDefault(rec.pLevel, audioDoc, kSendLevelDefault, kSendLevelDefault,
                                           strip_send::kLevel, FALSE, index, FALSE)) ||
            FAILED(hr = BindControlDefault(rec.pLevelText, audioDoc, kSendLevelDefault, kSendLevelDefault,
                                           strip_send::kLevel, FALSE, index, FALSE)) ||
            FAILED(hr = BindControlDefault(rec.pEnable, audioDoc, 0.0, 0.0, strip_send::kEnable, FALSE, index, TRUE)))
            return fail(hr);
        if (rec.pPan) {
            if (FAILED(hr = BindControlDefault(rec.pPan, audioDoc, 0.5, 0.5, strip_send::kPan, FALSE, index, FALSE)) ||
                FAILED(hr = BindControlDefault(rec.pPanText, audioDoc, 0.0, 0.0, strip_send::kPan, FALSE, index, FALSE)))
                return fail(hr);
            rec.pPan->SetLook(&knobLook);
            rec.pPanText->SetLook(&GetLook(LOOK_A));
        } else if (rec.pSurround) {
            CSurroundConfig config;
            if (FAILED(hr = topology->GetSurroundConfig(&config)))
                return fail(hr);
            // Starting values by part: focus 1, mask 0, angle and fifth 0.5, and width the
            // configured wrap angle as a share of the full circle, so a wrap angle of 90 gives
            // 0.25.
            for (const SendSurroundPart& part : kSendSurroundParts) {
                double value = 0.5;
                if (part.key == kSurroundFocus)
                    value = 1.0;
                else if (part.key == kSurroundWidth)
                    value = config.GetWrapAngle() / 360.0;
                else if (part.key == kSurroundMask)
                    value = 0.0;
                if (FAILED(hr = BindControlDefault(rec.pSurround->FindPart(part.key), audioDoc, value, value,
                                                   part.param, FALSE, index, part.toggle)))
                    return fail(hr);
            }
            rec.pSurround->SetLook(&surroundLook);
            if (FAILED(hr = BindControlDefault(rec.pLfe, audioDoc, 0.0, 0.0, strip_send::kLfe, FALSE, index, FALSE)))
                return fail(hr);
        }
        // The button starts from the send's present state, 1 for post-fader. An answer other than
        // S_OK, failures included, counts as pre-fader.
        const double post = topology->GetSendPrePost(stripId, sendId) == S_OK ? 1.0 : 0.0;
        if (FAILED(hr = BindControlDefault(rec.pPrePost, audioDoc, post, post, strip_send::kPrePost, FALSE, index, TRUE)))
            return fail(hr);
        // The neutral value is post-fader whatever state the send was in when bound, whereas the
        // default passed above follows that state.
        if (CWidgetParamConnection* connection = GetBinding(rec.pPrePost)->GetConnection())
            connection->SetNeutralValue(1.0);

        std::uint32_t destPosition = 0;
        if (FAILED(hr = SendDestPosition(topology, rec.nDestId, &destPosition)))
            return fail(hr);
        // A new record enters the list only after its bindings have succeeded, so a failure above
        // does not leave a half-bound record in m_sends.
        insertSorted(rec, destPosition);
        rec.pLevel->SetLook(&knobLook);
        rec.pLevelText->SetLook(&GetLook(LOOK_A));
        rec.pEnable->SetLook(&GetLook(LOOK_I));
        rec.pPrePost->SetLook(&GetLook(LOOK_I));
        rec.pDest->SetLook(&GetLook(LOOK_C));
    }

    // The two updates below walk m_sends, so the new list has to be in place first. Kept records
    // need them too, as their destination may have changed.
    m_sends = std::move(sorted);
    if (FAILED(hr = UpdateSendTips()) || FAILED(hr = UpdateSendStates()))
        return hr;
    UpdateAll();
    LayoutSends();
    RecalcLayout();
    Invalidate(TRUE);
    return S_OK;
}

// Names each level and pan control after the send's current destination, the knob and its edit box
// alike. The first name lookup that fails ends the walk, and the records after it keep their
// former tips.
HRESULT CMixerBaseStrip::UpdateSendTips() {
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return E_FAIL;
    for (const SENDREC& rec : m_sends) {
        std::u16string name;
        if (const HRESULT hr = topology->GetNodeName(rec.nDestId, &name); FAILED(hr))
            return hr;
        const CString level = SendFormat(kStrSendLevelTip, name);
        rec.pLevel->SetName(level);
        rec.pLevelText->SetName(level);
        if (rec.pPan) {
            const CString pan = SendFormat(kStrSendPanTip, name);
            rec.pPan->SetName(pan);
            rec.pPanText->SetName(pan);
        }
    }
    return S_OK;
}

HRESULT CMixerBaseStrip::UpdateSendStates() {
    // S_FALSE again: no sends is a success, and RebuildSends goes on to its layout steps.
    if (m_sends.empty())
        return 1;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return E_FAIL;
    const auto stripId = static_cast<std::int32_t>(m_nId);
    IAudioProcessor* node = nullptr;
    HRESULT hr = SendNode(topology, stripId, &node);
    if (FAILED(hr))
        return hr;
    std::int32_t mainOutput = 0;
    if (FAILED(hr = node->GetOutputId(0, &mainOutput)))
        return hr;
    for (const SENDREC& rec : m_sends) {
        std::uint32_t position = 0;
        // A record can outlive its send until the next rebuild; such a record is left as it is.
        if (FAILED(node->GetOutputIndex(rec.nSendId, &position)))
            continue;
        // A surround send pans the node's signal: two points for a stereo stream, one for mono.
        // The send's own stream is read (records are in bus order, not in output order).
        if (rec.pSurround) {
            std::uint32_t channels = 0;
            if (FAILED(hr = node->GetOutputChannels(position, &channels)))
                return hr;
            rec.pSurround->SetConnectionKind(static_cast<int>(channels));
        }
        // The two queries address the send differently: the link by output position, the pre/post
        // state by send id. Zero from the link query means linked, so a failure code reads as
        // unlinked.
        const bool linked = topology->IsSendPanUnlinked(stripId, position) == 0;
        const bool post = topology->GetSendPrePost(stripId, rec.nSendId) == S_OK;
        const bool stereoMain = topology->IsOutputStereo(stripId, mainOutput) != 0;
        // Input is switched on for all panning controls first and then taken away where the link
        // rules. Each call thus works out the state afresh, and a control disabled earlier comes
        // back once the link or the post-fader state is gone.
        for (CNWControl* c : {static_cast<CNWControl*>(rec.pSurround), rec.pPan, rec.pPanText, rec.pLfe})
            if (c)
                c->EnableInput(1);
        // A linked post-fader send pans with the channel's own pan, so its own pan is not
        // offered: a stereo send off a stereo main, or a surround send off a non-stereo main.
        if (linked && post) {
            if (!rec.bSurround && stereoMain) {
                for (CNWControl* c : {rec.pPan, rec.pPanText})
                    if (c)
                        c->EnableInput(0);
            } else if (rec.bSurround && !stereoMain) {
                for (CNWControl* c : {static_cast<CNWControl*>(rec.pSurround), rec.pLfe})
                    if (c)
                        c->EnableInput(0);
            }
        }
    }
    return S_OK;
}

// ---- the send pan link

BOOL CMixerBaseStrip::GetSendPanLinkState(std::int32_t sendId, UINT* command, BOOL* linked, BOOL* post,
                                          BOOL* stereoMain) {
    // Collects what both link menus need to know about one send. The outputs are written only
    // after the lookups have succeeded, so on FALSE the caller's values are untouched and it adds
    // no link item.
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return FALSE;
    const auto stripId = static_cast<std::int32_t>(m_nId);
    IAudioProcessor* node = nullptr;
    std::uint32_t position = 0;
    std::int32_t mainOutput = 0;
    // Position 0 is the main output, which has no send pan to link.
    if (FAILED(SendNode(topology, stripId, &node)) || FAILED(node->GetOutputIndex(sendId, &position)) ||
        position == 0 || FAILED(node->GetOutputId(0, &mainOutput)))
        return FALSE;
    IAudioBus* bus = nullptr;
    // Only a bus object of kind 1 selects the track wording; a node without a bus object falls to
    // the bus command.
    const bool track = SUCCEEDED(topology->GetBus(stripId, &bus)) && bus && bus->GetKind() == 1;
    *command = track ? kCmdLinkTrackPan : kCmdLinkBusPan;
    *linked = topology->IsSendPanUnlinked(stripId, position) == 0 ? TRUE : FALSE;
    *post = topology->GetSendPrePost(stripId, sendId) == S_OK ? TRUE : FALSE;
    *stereoMain = topology->IsOutputStereo(stripId, mainOutput) != 0 ? TRUE : FALSE;
    return TRUE;
}

// Decides by the bound parameter, not by the control, so the pan knob and its edit box both get
// the item. Bindings of other parameters leave the menu unchanged.
void CMixerBaseStrip::AppendSendPanLinkItem(CStripBinding* binding, HMENU menu) {
    if (!binding || !menu)
        return;
    GUID type = GUID_NULL;
    std::uint32_t sendId = 0;
    binding->GetParameterAttributes(&type, &sendId);
    const bool pan = type == strip_send::kPan;
    if (!pan && type != strip_send::kLfe)
        return;
    UINT command = 0;
    BOOL linked = FALSE, post = FALSE, stereoMain = FALSE;
    if (!GetSendPanLinkState(static_cast<std::int32_t>(sendId), &command, &linked, &post, &stereoMain))
        return;
    // The link only acts on a post-fader send, for a stereo pan off a stereo main output and for
    // the LFE off a surround one.
    const bool grey = !post || (pan ? !stereoMain : stereoMain);
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING | (grey ? MF_GRAYED : 0u) | (linked ? MF_CHECKED : 0u), command,
                  LoadResString(command));
}

void CMixerBaseStrip::ToggleSendPanLink(CWidgetAutomationImpl* binding) {
    ISeqEngineState* engine = GetSeqEngineState();
    // The link cannot be changed while recording. Without an engine state object, nothing is taken
    // to be recording.
    if (!binding || (engine && engine->IsRecording()))
        return;
    GUID type = GUID_NULL;
    std::uint32_t sendId = 0;
    binding->GetParameterAttributes(&type, &sendId);
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return;
    const auto stripId = static_cast<std::int32_t>(m_nId);
    IAudioProcessor* node = nullptr;
    if (FAILED(SendNode(topology, stripId, &node)))
        return;
    std::uint32_t position = 0;
    if (SUCCEEDED(node->GetOutputIndex(static_cast<std::int32_t>(sendId), &position)) && position > 0) {
        // The answer is handed back as the new link state, which flips it: a linked send answers 0
        // and is set to FALSE, an unlinked one answers non-zero and is set to TRUE. A failure code
        // is also non-zero, hence the success test before the change.
        const HRESULT unlinked = topology->IsSendPanUnlinked(stripId, position);
        // The link is saved with the project: a change is one the user must be asked to keep.
        if (SUCCEEDED(unlinked) && SUCCEEDED(topology->SetSendPanLink(stripId, position, unlinked != 0 ? TRUE : FALSE)) &&
            m_pDoc)
            m_pDoc->SetModifiedFlag(TRUE);
    }
    IAudioBus* bus = nullptr;
    // The same kind test as in GetSendPanLinkState, here choosing the hint. The notice carries the
    // strip's id and goes out whether or not the link was changed.
    const bool track = SUCCEEDED(topology->GetBus(stripId, &bus)) && bus && bus->GetKind() == 1;
    if (m_pDoc)
        m_pDoc->Notify(nullptr, track ? kHintSendStatesA : kHintSendStatesB, static_cast<std::int32_t>(m_nId));
}

// Sends the remove-remote command for each bound control in the list. The level and pan edit boxes
// are not listed because they are bound to the same parameters as their knobs. A null record or a
// missing menu service makes it do nothing.
int CMixerBaseStrip::RemoveSendRemoteControls(const SENDREC* record) {
    IWidgetAutomationMenus* menus = GetWidgetAutomationMenus();
    if (!record || !menus)
        return 0;
    for (CNWControl* c : {record->pLevel, record->pPan, record->pEnable, record->pPrePost})
        if (CStripBinding* b = c ? GetBinding(c) : nullptr) {
            BOOL handled = FALSE;
            menus->HandleWidgetAutomationCommand(kCmdRemoveRemote, m_pDoc, b->GetConnection(), &handled);
        }
    return 0;
}

// ---- menus and activation

UINT CMixerBaseStrip::TrackControlMenu(CNWControl* control, HMENU menu) {
    // Opens the menu at the control's top left corner. TPM_RETURNCMD makes the call return the
    // chosen command instead of sending it to the window, so callers act on it themselves; 0 means
    // the menu was dismissed.
    POINT at{control->GetRect().left, control->GetRect().top};
    ClientToScreen(&at);
    return static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
}

BOOL CMixerBaseStrip::OnSendSurroundMenu(const SENDREC& rec) {
    // Only a panner whose parts and LFE are all bound has a menu.
    CWidgetParamConnection* connections[IWidgetAutomationMenus::kMultiParameters] = {};
    // The order matters: connections and gangMenus use the same index, so entry i of all three
    // must stand for the same parameter.
    CNWControl* bound[] = {rec.pSurround->FindPart(kSurroundAngle), rec.pSurround->FindPart(kSurroundFocus),
                           rec.pSurround->FindPart(kSurroundWidth), rec.pSurround->FindPart(kSurroundFifth), rec.pLfe};
    for (int i = 0; i < IWidgetAutomationMenus::kMultiParameters; ++i) {
        CStripBinding* b = bound[i] ? GetBinding(bound[i]) : nullptr;
        if (!b)
            return TRUE;
        connections[i] = b->GetConnection();
    }
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kControlMenu));
    if (!loaded)
        return TRUE;
    CMenu popup;
    // The submenu belongs to the loaded menu and is only borrowed here. It is detached before the
    // loaded menu is destroyed, so that it is freed once.
    popup.Attach(::GetSubMenu(loaded, kSendPannerSubMenu));
    // Owns the gang submenus until the method returns, which keeps them alive while the popup is
    // open; gangMenus only points at them.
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
    rec.pSurround->FillContextMenu(-1, popup);
    // The link acts on a post-fader surround send only while the channel's own output is not
    // stereo.
    UINT command = 0;
    BOOL linked = FALSE, post = FALSE, stereoMain = FALSE;
    // When the state cannot be read, for instance because the send has gone, the menu simply has
    // no link item.
    if (GetSendPanLinkState(rec.nSendId, &command, &linked, &post, &stereoMain)) {
        const bool grey = !post || stereoMain;
        popup.AppendMenu(MF_SEPARATOR);
        popup.AppendMenu(MF_STRING | (grey ? MF_GRAYED : 0u) | (linked ? MF_CHECKED : 0u), command,
                         LoadResString(command));
    }
    const UINT id = TrackControlMenu(rec.pSurround, popup);
    popup.Detach();
    ::DestroyMenu(loaded);
    // Speaker commands go to the panner, the link commands to the toggle, and any other non-zero
    // id to the automation menus. The toggle gets the angle part's binding because it reads only
    // the send id from it, which the parts share.
    if (id >= kSendPannerCmdFirst && id <= kSendPannerCmdLast)
        rec.pSurround->OnSpeakerCommand(id);
    else if (id == kCmdLinkBusPan || id == kCmdLinkTrackPan)
        ToggleSendPanLink(GetBinding(bound[0]));
    else if (id != 0 && menus) {
        BOOL handled = FALSE;
        menus->HandleWidgetAutomationCommandMulti(id, m_pDoc, connections, &handled);
    }
    return TRUE;
}

// Returns FALSE only for a control that is neither a surround panner, one of its parts, nor a
// destination drop-down of a send. TRUE means handled, even where no menu could be shown.
BOOL CMixerBaseStrip::OnSendContextMenu(CNWControl* control, HMENU given) {
    for (const SENDREC& s : m_sends)
        if (s.pSurround && control &&
            (control == s.pSurround || std::any_of(std::begin(kSendSurroundParts), std::end(kSendSurroundParts),
                                                   [&](const SendSurroundPart& part) {
                                                       return s.pSurround->FindPart(part.key) == control;
                                                   }))) {
            // A copy, because messages are dispatched while the menu is open and a rebuild then
            // would replace m_sends, leaving a reference into it dangling.
            const SENDREC rec = s;
            return OnSendSurroundMenu(rec);
        }
    const auto it = std::find_if(m_sends.begin(), m_sends.end(), [&](const SENDREC& s) { return s.pDest == control; });
    if (it == m_sends.end())
        return FALSE;
    // Routing stays fixed while recording: the click is swallowed without a menu.
    ISeqEngineState* engine = GetSeqEngineState();
    if (engine && engine->IsRecording())
        return TRUE;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return TRUE;
    const auto stripId = static_cast<std::int32_t>(m_nId);
    // Copied for the same reason as above: the record's send id is still needed after the menu
    // closes.
    const SENDREC rec = *it;
    CBusEnum buses(topology);
    if (FAILED(buses.Enumerate(stripId, 15, -1)))
        return TRUE;
    // The drop-down hands its own popup; a plain right click gets one made here.
    CMenu menu, dest;
    if (given)
        menu.Attach(given);
    else
        menu.CreatePopupMenu();
    dest.CreatePopupMenu();
    std::uint32_t count = 0;
    buses.GetCount(&count);
    for (std::uint32_t i = 0; i < count; ++i) {
        CString name;
        std::int32_t id = 0;
        // The bus id is carried in the command as an offset from kCmdDestBase and recovered by
        // subtraction below: bus 7 becomes base plus 7, and choosing it gives target 7.
        if (SUCCEEDED(buses.GetItem(i, &name, &id, nullptr)))
            dest.AppendMenu(MF_STRING, static_cast<UINT_PTR>(id + static_cast<std::int32_t>(kCmdDestBase)),
                            name.GetString());
    }
    dest.AppendMenu(MF_SEPARATOR, 0, nullptr);
    dest.AppendMenu(MF_STRING, kCmdNewStereoBus, LoadResString(kStrNewStereoBus));
    dest.AppendMenu(MF_STRING, kCmdNewSurroundBus, LoadResString(kStrNewSurroundBus));
    // Detached because the parent menu takes over the submenu and destroys it along with itself.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(dest.Detach()), LoadResString(kStrSendTo));
    menu.AppendMenu(MF_STRING, kCmdRemoveSend, LoadResString(kStrRemoveSend));
    const UINT id = TrackControlMenu(control, menu);
    // A popup handed in still belongs to the caller, so it is released here undestroyed; one made
    // above stays attached to menu.
    if (given)
        menu.Detach();
    if (id == 0)
        return TRUE;
    HRESULT hr = S_OK;
    bool madeBus = false;
    if (id == kCmdRemoveSend) {
        RemoveSendRemoteControls(&rec);
        hr = RemoveSend(topology, stripId, rec.nSendId);
    } else {
        std::int32_t target = static_cast<std::int32_t>(id) - static_cast<std::int32_t>(kCmdDestBase);
        if (id == kCmdNewStereoBus || id == kCmdNewSurroundBus) {
            // The bus exists once it has an id, even when it found no default output to feed.
            target = -1;
            CreateBusNode(topology, 0, 0, &target, nullptr);
            madeBus = target >= 0;
            hr = madeBus ? S_OK : E_FAIL;
            // Surround is set before the send is moved, so the send arrives at a bus that already
            // has its final kind. If this fails the send stays where it was, but the new bus
            // remains and is still announced below.
            if (madeBus && id == kCmdNewSurroundBus)
                hr = topology->SetBusSurround(target, TRUE);
        }
        if (SUCCEEDED(hr))
            hr = MoveSend(topology, stripId, rec.nSendId, target);
    }
    // The hints go out even if the change failed, since a bus may have been created before the
    // failure.
    if (m_pDoc) {
        m_pDoc->Notify(nullptr, kSendHintRouting, -1);
        if (madeBus)
            m_pDoc->Notify(nullptr, kSendHintBuses, -1);
    }
    // The console rebuilds its strips on the routing hint; this strip follows as well, but only
    // after the drop-down that opened the menu has returned: the rebuild may delete it.
    ::PostMessageW(m_hWnd, SendsRebuildMessage(), 0, 0);
    return TRUE;
}

BOOL CMixerBaseStrip::OnSendActivate(CNWControl* control) {
    if (!control)
        return FALSE;
    if (control == m_pSendUp || control == m_pSendDown) {
        const int visible = GetVisibleSendCount();
        const int count = static_cast<int>(m_sends.size());
        // The first visible row is kept between 0 and count minus visible. With 6 sends and 4
        // rows, scrolling down stops at 2; with 3 sends the limit is -1, and the outer max holds
        // it at 0.
        if (control == m_pSendUp)
            m_nFirstSend = std::max(0, m_nFirstSend - 1);
        else
            m_nFirstSend = std::max(0, std::min(m_nFirstSend + 1, count - visible));
        RecalcLayout();
        return TRUE;
    }
    for (const SENDREC& rec : m_sends)
        if (rec.pSurround && control == rec.pSurround) {
            // The popup panner is opened through the angle part's binding. Without that binding
            // nothing opens, yet the activation still counts as handled.
            CNWControl* angle = rec.pSurround->FindPart(kSurroundAngle);
            CStripBinding* b = angle ? GetBinding(angle) : nullptr;
            if (IWidgetAutomationContext* context = GetWidgetAutomationContext(); b && context)
                context->OpenPopupPannerFor(m_pDoc, b->GetConnection());
            return TRUE;
        }
    return FALSE;
}

int CMixerBaseStrip::GetVisibleSendCount() const {
    CMixerManager* manager = GetManager();
    if (!manager || !m_pView)
        return 0;
    // The module state caps the rows: none for 0, two for 1 and four for any other state. The
    // view's own count can lower this further, so state 2 with room for 3 gives 3.
    const std::int32_t state = manager->GetModuleState(4);
    const int rows = state == 0 ? 0 : state == 1 ? 2 : 4;
    return std::min(m_pView->GetVisibleSendCount(), rows);
}
