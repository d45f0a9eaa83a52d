// The strip's send groups: one group of controls per send of the strip's object (on/off, name with
// its menu square, pre/post, level and the pan part that the two ends' layouts call for), kept in
// step with the routing, ordered by the target buses' order, sized from the strip font and framed.

#include <algorithm>
#include <set>
#include <string>

#include "foundation/text/string_helpers.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

// Three of these gaps are part of the width of a group in MakeSendGroup.
constexpr int kSendGap = 3;
constexpr UINT kBmpSendLfe = 2361;
constexpr UINT kBmpSendGroup = 1023;
// Format strings that take the target's name, used by UpdateSendNames.
constexpr std::uint32_t kIdsSendPanText = 17082;
constexpr std::uint32_t kIdsSendLevelText = 17087;
// Handed to the automation menus for the controls of a group that is about to be destroyed.
constexpr std::uint32_t kRemoveRemoteCommand = 40080;
constexpr std::int32_t kHintColours = 26;
// The hints that tell the views a track's or a bus's sends changed.
constexpr std::int32_t kHintSendLinkTrack = 6;
// ToggleSendLink chooses between the two by whether the strip has a track.
constexpr std::int32_t kHintSendLinkBus = 7;

// The stream carrying the send whose pan, panner or LFE control this is, on the strip object's
// node (a send panner answers through its first part).
BOOL SendStreamOfControl(CTVStripBase* strip, CTVControl* control, std::int32_t* stream) {
    // Other controls, a send level for example, give FALSE and leave the stream untouched.
    if (!control || !(control->HasParamGuid(kSendPanKind) || control->HasParamGuid(kSendLfeKind) ||
                      control->HasParamGuid(kSendPannerKind)))
        return FALSE;
    return GetSendStream(strip, strip->GetObjectId(), static_cast<std::int32_t>(control->GetParamIndex()), stream);
}

// Where a group goes: before the first group whose target lies further down the bus order.
HRESULT InsertByBusOrder(ITopologyManager* topology, std::vector<TVSendGroup>* groups, const TVSendGroup& group) {
    // With targets at positions 0, 2 and 5, a new group at 2 goes between 2 and 5, so equal
    // targets keep the order in which they came. If a position cannot be found, the list is left
    // unchanged.
    std::uint32_t position = 0;
    HRESULT hr = GetBusIndex(topology, group.target, &position, TRUE);
    if (FAILED(hr))
        return hr;
    auto at = groups->end();
    for (auto it = groups->begin(); it != groups->end(); ++it) {
        std::uint32_t other = 0;
        if (FAILED(hr = GetBusIndex(topology, it->target, &other, TRUE)))
            return hr;
        if (other > position) {
            at = it;
            break;
        }
    }
    groups->insert(at, group);
    return S_OK;
}

// The target of a send and whether it is a surround bus.
HRESULT SendTarget(ITopologyManager* topology, std::int32_t source, TVSendGroup* group) {
    // On failure the group may already hold a new target, so a caller must not take its fields as
    // unchanged.
    HRESULT hr = topology->FindSend(source, group->sendId, &group->target, &group->second);
    if (FAILED(hr))
        return hr;
    IAudioBus* bus = nullptr;
    if (FAILED(hr = topology->GetBus(group->target, &bus)))
        return hr;
    if (!bus)
        return E_UNEXPECTED;
    group->targetSurround = bus->IsSurround() == S_OK;
    return S_OK;
}

}  // namespace

void CTVStripBase::DestroySendGroup(TVSendGroup* group) {
    // The automation command needs the live controls and their parameter connections, so it goes
    // out before they are deleted. A control then leaves the site before its memory is freed, so
    // that the site's list holds no dead pointer. Cleared pointers make a second call harmless,
    // and a half-built group can be passed as well.
    OnSendGroupCommand(group);
    for (CNWControl** control :
         {&group->enable, &group->level, &group->pan, &group->panner, &group->lfe, &group->prePost, &group->name}) {
        if (*control) {
            RemoveControl(*control);
            delete *control;
            *control = nullptr;
        }
    }
}

HRESULT CTVStripBase::MakeSendGroup(std::int32_t sendId, BOOL sourceSurround, TVSendGroup* out) {
    ITopologyManager* topology = m_document->GetSeq()->GetTopology();
    TVSendGroup group;
    group.sendId = sendId;
    // The target is looked up before a control exists, so an error here leaves nothing to clean
    // up.
    HRESULT hr = SendTarget(topology, m_objectId, &group);
    if (FAILED(hr))
        return hr;
    const int unit = GetAverageCharWidth();
    const int wide = 8 * unit;
    const int height = TVStripFontHeight();
    const int ui = GetDisplayFonts().avgCharWidth > 0 ? GetDisplayFonts().avgCharWidth : unit;
    // With both character widths at 6, wide is 48, the group is 9 + 192 = 201 wide and half is
    // (201 - 30 - 48 + 4) / 2 = 63. The enable button gets 26 and the pre/post button 36.
    const int width = 3 * kSendGap + 4 * wide;
    const int half = (width - 5 * unit - wide + 4) / 2;
    auto make = [&](const GUID& kind) { return CreateControl(&kind, this, sendId); };
    auto size = [height](CNWControl* control, int cx) {
        const SIZE s{cx, height};
        control->SetSize(&s, FALSE);
        return cx;
    };

    group.level = make(kSendLevelKind);
    group.enable = make(kSendEnableKind);
    group.prePost = make(kSendPrePostKind);
    // The three basic controls are required, whereas a missing pan, panner or LFE control is
    // tolerated below. None has been added to the site yet at this point.
    if (!group.level || !group.enable || !group.prePost) {
        DestroySendGroup(&group);
        return E_OUTOFMEMORY;
    }
    const int enableWidth = size(group.enable, 5 * unit - 4);
    const int prePostWidth = size(group.prePost, wide - 2 * ui);
    // Between two stereo ends, pan and level get 63 + 6 = 69 each. With the buttons that makes 200
    // of the 201 pixels, the last one being lost to the halving.
    if (!sourceSurround && !group.targetSurround) {
        group.pan = make(kSendPanKind);
        if (group.pan) {
            size(group.pan, half + ui);
            AddControl(group.pan, TRUE, FALSE);
        }
        size(group.level, half + ui);
    } else if (sourceSurround) {
        // A surround source has no pan part, so the level takes the rest of the row: 201 - 26 - 36
        // = 139.
        size(group.level, width - enableWidth - prePostWidth);
    } else {
        group.panner = make(kSendPannerKind);
        group.lfe = make(kSendLfeKind);
        // From stereo to surround, the panner gets 5 * 69 / 18 = 19 and the level 5 * 69 / 6 + 2 =
        // 59. The LFE control takes the remaining 61, so the rounding never leaves a gap in the
        // row.
        const int pannerWidth = 5 * (half + ui) / 18;
        const int levelWidth = size(group.level, 5 * (half + ui) / 6 + 2);
        if (group.panner) {
            size(group.panner, pannerWidth);
            group.panner->SetDefaultValue(0.5);
            AddControl(group.panner, TRUE, FALSE);
        }
        if (group.lfe) {
            size(group.lfe, width - pannerWidth - levelWidth - prePostWidth - enableWidth);
            if (auto* lfe = dynamic_cast<CTVControl*>(group.lfe))
                lfe->SetBitmap(kBmpSendLfe);
            group.lfe->SetDefaultValue(0.0);
            AddControl(group.lfe, TRUE, FALSE);
        }
    }
    auto* name = new CTVBusSendNameCtrl(this, this, m_objectId, sendId);
    size(name, width - enableWidth);
    name->SetCapabilities(2);
    group.name = name;
    // The name fills the first row beside the enable button. The result is handed out after the
    // last control has joined the site, so a failed call leaves the caller's group as it was.
    AddControl(group.enable, TRUE, FALSE);
    AddControl(group.level, TRUE, FALSE);
    AddControl(group.prePost, TRUE, FALSE);
    AddControl(group.name, TRUE, FALSE);
    *out = group;
    return S_OK;
}

HRESULT CTVStripBase::RebuildSendControls() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    if (!seq)
        return E_UNEXPECTED;
    CTrack* track = nullptr;
    // A MIDI track has no audio sends and leaves with S_FALSE. If no track has this id, the object
    // is taken for a bus and the work goes on.
    if (SUCCEEDED(seq->GetTrackById(m_objectId, &track)) && track && !track->IsAudioTrack())
        return S_FALSE;
    ITopologyManager* topology = seq->GetTopology();
    if (!topology)
        return E_UNEXPECTED;
    IAudioProcessor* node = nullptr;
    HRESULT hr = topology->GetNode(m_objectId, &node, nullptr);
    if (FAILED(hr))
        return hr;
    if (!node)
        return E_UNEXPECTED;
    IAudioBus* ownBus = nullptr;
    // An object without a bus of its own, such as a track, counts as stereo here.
    const BOOL sourceSurround = SUCCEEDED(topology->GetBus(m_objectId, &ownBus)) && ownBus && ownBus->IsSurround() == S_OK;
    std::uint32_t outputs = 0;
    if (FAILED(hr = node->GetOutputCount(&outputs)))
        return hr;

    // Keep the groups whose send still exists with a target of the same layout; destroy the
    // others. A pass that ends early leaves the kept groups and the ones not looked at yet in
    // the array, never a destroyed one.
    std::vector<TVSendGroup> groups;
    std::set<std::int32_t> kept;
    std::vector<TVSendGroup> old;
    // From here on the member array is empty until a result is stored, so each early exit below
    // has to put the surviving groups back.
    old.swap(m_sendGroups);
    for (std::size_t i = 0; i < old.size(); ++i) {
        TVSendGroup& group = old[i];
        auto fail = [&](HRESULT status) {
            m_sendGroups = groups;
            m_sendGroups.insert(m_sendGroups.end(), old.begin() + static_cast<std::ptrdiff_t>(i), old.end());
            return status;
        };
        if (!dynamic_cast<CTVControl*>(group.level))
            return fail(E_FAIL);
        std::uint32_t output = 0;
        // Output 0 is the object's main output, so a send has an index of at least 1.
        bool keep = SUCCEEDED(node->GetOutputIndex(group.sendId, &output)) && output > 0;
        if (keep) {
            const BOOL wasSurround = group.targetSurround;
            if (FAILED(hr = SendTarget(topology, m_objectId, &group)))
                return fail(hr);
            // A send moved from one stereo bus to another keeps its controls and is sorted in at
            // its new place. Moved to a surround bus it needs different controls, so the group is
            // destroyed and, its id not being in kept, built again by the second loop.
            keep = group.targetSurround == wasSurround;
            group.targetSurround = wasSurround;
        }
        if (keep) {
            if (FAILED(hr = InsertByBusOrder(topology, &groups, group)))
                return fail(hr);
            kept.insert(group.sendId);
        } else {
            DestroySendGroup(&group);
        }
    }

    // Starts after the main output: with three outputs, 1 and 2 are looked at.
    for (std::uint32_t i = 1; i < outputs; ++i) {
        std::int32_t sendId = 0;
        if (FAILED(hr = node->GetOutputId(i, &sendId))) {
            m_sendGroups = groups;
            return hr;
        }
        if (kept.count(sendId))
            continue;
        TVSendGroup group;
        if (FAILED(hr = MakeSendGroup(sendId, sourceSurround, &group)) ||
            FAILED(hr = InsertByBusOrder(topology, &groups, group))) {
            // A level control means the group was built and only its position could not be found.
            // It goes to the end, because its controls already belong to the site and would
            // otherwise have no owner.
            if (group.level)
                groups.push_back(group);
            m_sendGroups = groups;
            return hr;
        }
    }
    // Stored before the calls below, since UpdateSendNames walks the member array.
    m_sendGroups = groups;

    if (FAILED(hr = UpdateSendNames()))
        return hr;
    if (!UpdateSendControlStates())
        return E_FAIL;
    // The layout follows the names and states, so that it measures the controls in their final
    // condition.
    RecalcLayout();
    UpdateAll();
    if (GetSafeHwnd())
        InvalidateRect(nullptr, TRUE);
    OnViewHint(kHintColours);
    return S_OK;
}

// With no sends there is nothing to name, and the call succeeds even without a topology. Otherwise
// the first name that cannot be read ends it, with the groups before it already renamed.
HRESULT CTVStripBase::UpdateSendNames() {
    ITopologyManager* topology = m_document && m_document->GetSeq() ? m_document->GetSeq()->GetTopology() : nullptr;
    if (m_sendGroups.empty())
        return S_OK;
    if (!topology)
        return E_UNEXPECTED;
    for (TVSendGroup& group : m_sendGroups) {
        std::u16string text;
        const HRESULT hr = topology->GetNodeName(group.target, &text);
        if (FAILED(hr))
            return hr;
        const CString name(text.c_str());
        // SetName is called only for a changed text, here and for the level and pan below.
        if (group.name && group.name->GetName() != name)
            group.name->SetName(name);
        CString level;
        level.Format(LoadResString(kIdsSendLevelText), name.GetString());
        if (group.level && group.level->GetName() != level)
            group.level->SetName(level);
        if (group.pan) {
            CString pan;
            pan.Format(LoadResString(kIdsSendPanText), name.GetString());
            if (group.pan->GetName() != pan)
                group.pan->SetName(pan);
        }
    }
    return S_OK;
}

BOOL CTVStripBase::HitTestSendButton(POINT point, int* index) {
    for (std::size_t i = 0; i < m_sendGroups.size(); ++i) {
        CNWControl* name = m_sendGroups[i].name;
        if (!name || !name->IsVisible())
            continue;
        const RECT& r = name->GetRect();
        // The menu square is as wide as the name is high and sits at its right end. A name from
        // 100 to 275 with a height of 14 has its square at 261 to 275. The index is written only
        // on a hit.
        const RECT square{r.right - (r.bottom - r.top), r.top, r.right, r.bottom};
        if (::PtInRect(&square, point)) {
            *index = static_cast<int>(i);
            return TRUE;
        }
    }
    return FALSE;
}

void CTVStripBase::DrawSendGroups(CDC* dc) {
    if (m_sendGroups.empty())
        return;
    CBitmapCache* cache = CBitmapCache::GetInstance();
    CBitmap* bitmap = cache ? cache->GetBitmap(kBmpSendGroup) : nullptr;
    // Without its picture a group still gets its frame and lines.
    CDC memory;
    HGDIOBJ before = nullptr;
    if (bitmap) {
        memory.CreateCompatibleDC(dc);
        before = memory.SelectObject(*bitmap);
    }
    const int unit = GetAverageCharWidth();
    for (const TVSendGroup& group : m_sendGroups) {
        // The name's visibility decides for the group as a whole, since hidden controls have no
        // place to frame.
        if (!group.name || !group.name->IsVisible() || !group.enable || !group.level)
            continue;
        const RECT& enable = group.enable->GetRect();
        RECT first = group.name->GetRect();
        first.left = enable.left;
        // The control that ends the second row depends on the layout: the pan, else the LFE, else
        // the level. Its lower right corner closes the frame, which starts at the enable button's
        // left edge.
        CNWControl* last = group.pan ? group.pan : group.lfe ? group.lfe : group.level;
        const RECT second = last->GetRect();
        const RECT box{first.left, first.top, second.right, second.bottom};
        CTVControl::DrawSplitBox(dc, &box);
        // The line between the two rows starts right of the enable button, using the same 5 * unit
        // - 4 that MakeSendGroup gives it as a width: 26 pixels for a unit of 6.
        dc->MoveTo(enable.left + 5 * unit - 4, second.top - 1);
        dc->LineTo(second.right, second.top - 1);
        if (bitmap)
            dc->BitBlt(enable.left + 5, first.top + 3, 5 * unit - 4, second.top - first.top, &memory, 0, 0, SRCCOPY);
        // A hidden LFE control gets no dividing line.
        if (!group.lfe || group.lfe->IsVisible()) {
            dc->MoveTo(second.left - 1, second.top - 1);
            dc->LineTo(second.left - 1, second.bottom);
        }
        const RECT& level = group.level->GetRect();
        dc->MoveTo(level.left - 1, level.top - 1);
        dc->LineTo(level.left - 1, level.bottom);
    }
    // The bitmap belongs to the cache and must not stay selected in a memory context that is about
    // to be destroyed.
    if (bitmap)
        memory.SelectObject(before);
}

void CTVStripBase::OnSendGroupCommand(TVSendGroup* group) {
    IWidgetAutomationMenus* menus = GetWidgetAutomationMenus();
    if (!menus || !group)
        return;
    for (CNWControl* control : {group->level, group->pan, group->enable, group->prePost}) {
        auto* bound = dynamic_cast<CTVControl*>(control);
        // Controls without a parameter connection have nothing to remove. The handled result is
        // not looked at, since the group goes away in either case.
        if (!bound || !bound->GetParamConnection())
            continue;
        BOOL handled = FALSE;
        menus->HandleWidgetAutomationCommand(kRemoveRemoteCommand, m_document, bound->GetParamConnection(), &handled);
    }
}

void CTVStripBase::AppendSendLinkItem(CTVControl* control, CMenu* menu) {
    std::int32_t stream = 0;
    ITopologyManager* topology = StripTopology(this);
    if (!menu || !topology || !SendStreamOfControl(this, control, &stream))
        return;
    IAudioProcessor* node = nullptr;
    if (FAILED(topology->GetNode(m_objectId, &node, nullptr)) || !node)
        return;
    const UINT id = GetTrack() ? kCmdLinkTrackSend : kCmdLinkBusSend;
    // A send taken after the fader has no link; a send pan links only while the strip's own
    // output is stereo, a send LFE only while it is not.
    BOOL grey = topology->GetSendPrePost(m_objectId, stream) == S_OK;
    std::int32_t main = 0;
    // If the main output's id cannot be read, the item stays enabled.
    if (!grey && SUCCEEDED(node->GetOutputId(0, &main))) {
        const BOOL stereoMain = topology->IsOutputStereo(m_objectId, main) != 0;
        grey = control->HasParamGuid(kSendPanKind) ? !stereoMain : stereoMain;
    }
    // The answer is compared with S_OK because S_FALSE also passes SUCCEEDED and means not linked.
    const BOOL linked = topology->GetSendLink(m_objectId, stream) == S_OK;
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING | (grey ? MF_GRAYED : 0u) | (linked ? MF_CHECKED : 0u), id, LoadResString(id));
}

void CTVStripBase::ToggleSendLink(CTVControl* control) {
    // The routing is left alone while the transport records or is about to start.
    if (!control || shell::IsTransportRecording() || shell::IsTransportStartPending())
        return;
    ITopologyManager* topology = StripTopology(this);
    IAudioProcessor* node = nullptr;
    if (!topology || FAILED(topology->GetNode(m_objectId, &node, nullptr)) || !node)
        return;
    std::int32_t stream = 0;
    if (SendStreamOfControl(this, control, &stream)) {
        const HRESULT linked = topology->GetSendLink(m_objectId, stream);
        // S_OK means linked and is turned off, S_FALSE is turned on, and an error changes nothing.
        // The document is marked as modified only if the new state was accepted.
        if (SUCCEEDED(linked) && SUCCEEDED(topology->SetSendLink(m_objectId, stream, linked == S_OK ? FALSE : TRUE)))
            MarkModified();
    }
    // Sent whether or not the link changed, with no sender named and the object id for the
    // receivers to find the strip by.
    if (m_document)
        m_document->Notify(nullptr, GetTrack() ? kHintSendLinkTrack : kHintSendLinkBus, m_objectId);
}
