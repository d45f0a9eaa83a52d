/*
 * Offers a node's first output stream as a drop-down choice of destination bus. The constructor
 * looks the stream up once, while the topology is fetched again through the strip's document on
 * each use, so a missing document or sequence gives no menu items, no change and the "none" text.
 * BuildMenu fills a table from menu id to destination; OnMenuCommand reads it back, makes a bus
 * first when a new-bus item was chosen, and SetOutput writes the connection and tells the host.
 * Because all choosers share the table, a command must be handled before another chooser builds
 * its menu.
 */
#include "ui/views/track/tv_bus_output_ctrl.h"

#include <map>
#include <string>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_processor.h"
#include "interfaces/topology_manager.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "resources/string_table.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {

constexpr UINT kBusOutputLabel = 18216;
constexpr UINT kBusOutputTipText = 17306;
constexpr UINT kNoneText = 17317;
constexpr UINT kNewStereoText = 17585;
constexpr UINT kNewSurroundText = 17664;
constexpr std::uint32_t kAllBuses = 15;
constexpr std::uint32_t kStereoBusFlags = 1;
constexpr std::uint32_t kSurroundBusFlags = 3;

CString OutputString(UINT id) { return CString(resources::loadString(id).c_str()); }

// Menu id to destination, shared by every output chooser and refilled at each menu.
std::map<UINT, std::int32_t>& OutputMenuTargets() {
    static std::map<UINT, std::int32_t> targets;
    return targets;
}

}  // namespace

CTVAudioBusOutputCtrl::CTVAudioBusOutputCtrl(CNWControlSite* site, CTVStripBase* strip, std::int32_t nodeId)
    : CTVComboControl(site, strip, kBusOutputLabel), m_node(nodeId) {
    IAudioProcessor* node = nullptr;
    ITopologyManager* topology = Topology();
    // A stream of -1 switches the control off without a separate flag: CurrentDestination then
    // answers -1 and SetOutput returns before it edits anything.
    if (!topology || FAILED(topology->GetNode(m_node, &node, nullptr)) || !node ||
        FAILED(node->GetOutputId(0, &m_outputStream)))
        m_outputStream = -1;
}

ITopologyManager* CTVAudioBusOutputCtrl::Topology() {
    CQuorvaneDoc* document = m_strip ? m_strip->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

std::int32_t CTVAudioBusOutputCtrl::CurrentDestination() {
    ITopologyManager* topology = Topology();
    std::int32_t peer = -1;
    // Exactly S_OK is required, so a success code such as S_FALSE also counts as having no
    // destination.
    if (!topology || m_outputStream < 0 || ConnectedPeer(topology, m_node, m_outputStream, &peer) != S_OK)
        return -1;
    return peer;
}

void CTVAudioBusOutputCtrl::BuildMenu(CMenu* menu) {
    ITopologyManager* topology = Topology();
    if (track_inputs::IsRecording() || !topology)
        return;
    const std::int32_t current = CurrentDestination();
    CBusEnum buses(topology);
    std::uint32_t count = 0;
    // The current destination stays listed (and checked) although the node feeds it.
    if (FAILED(buses.Enumerate(m_node, kAllBuses, current)) || FAILED(buses.GetCount(&count)))
        count = 0;
    auto& targets = OutputMenuTargets();
    targets.clear();
    std::uint32_t firstGroup = 0, lastGroup = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        CString name;
        std::int32_t id = -1;
        std::uint32_t group = 0;
        if (FAILED(buses.GetItem(i, &name, &id, &group)))
            continue;
        // Groups 1, 1, 2, 2, 3 get a separator before the first 2 and before the 3; a later return
        // to group 1 would get none.
        if (i == 0)
            firstGroup = lastGroup = group;
        // A new group starts after a separator.
        if (group != firstGroup && group != lastGroup)
            menu->AppendMenu(MF_SEPARATOR, 0, nullptr);
        lastGroup = group;
        // Ids follow the list position, so an item that cannot be read leaves a gap and shifts
        // nothing. With four buses the items are 1 to 4 and the two new-bus items are 6 and 7.
        const UINT item = i + 1;
        menu->AppendMenu(MF_STRING | (id == current ? MF_CHECKED : 0u), item, name.GetString());
        targets[item] = id;
    }
    menu->AppendMenu(MF_SEPARATOR, 0, nullptr);
    menu->AppendMenu(MF_STRING, count + 2, OutputString(kNewStereoText).GetString());
    menu->AppendMenu(MF_STRING, count + 3, OutputString(kNewSurroundText).GetString());
    // In this table -1 asks for a new stereo bus, while elsewhere in the class it means no
    // destination. OnMenuCommand therefore swaps the marker for a real id before it calls
    // SetOutput.
    targets[count + 2] = kNewStereoBus;
    targets[count + 3] = kNewSurroundBus;
}

void CTVAudioBusOutputCtrl::OnMenuCommand(UINT id) {
    const auto& targets = OutputMenuTargets();
    const auto found = targets.find(id);
    ITopologyManager* topology = Topology();
    // Recording is tested again because it may have begun after the menu was built.
    if (found != targets.end() && topology && !track_inputs::IsRecording()) {
        std::int32_t destination = found->second;
        if (destination == kNewStereoBus || destination == kNewSurroundBus) {
            std::int32_t made = -1;
            const std::uint32_t flags = destination == kNewStereoBus ? kStereoBusFlags : kSurroundBusFlags;
            // A bus that cannot be made leaves the routing as it was; one that was made but
            // whose own output found no default destination still takes this output.
            CreateBusNode(topology, 0, flags, &made, nullptr);
            if (made < 0)
                return CTVComboControl::OnMenuCommand(id);
            m_pSite->NotifyHost(kHintBusCreated, nullptr);
            destination = made;
        }
        SetOutput(destination);
    }
    CTVComboControl::OnMenuCommand(id);
}

void CTVAudioBusOutputCtrl::SetOutput(std::int32_t destination) {
    ITopologyManager* topology = Topology();
    CQuorvaneDoc* document = m_strip ? m_strip->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (track_inputs::IsRecording() || !topology || !seq || m_outputStream < 0)
        return;
    {
        // The inner block ends the guard's life before the site is told, so the repaint and the
        // listeners run outside the edit.
        CSeqEditGuard guard(seq, 0);
        AssignTrackOutputBus(topology, m_node, m_outputStream, destination, nullptr);
    }
    m_pSite->InvalidateControl(this);
    m_pSite->MarkModified();
    m_pSite->NotifyHost(kHintTrackSettings, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
    m_pSite->ShowControlStatus(this);
}

CString CTVAudioBusOutputCtrl::GetChoiceText() {
    ITopologyManager* topology = Topology();
    const std::int32_t current = CurrentDestination();
    std::u16string name;
    if (!topology || current < 0 || FAILED(topology->GetNodeName(current, &name)))
        return OutputString(kNoneText);
    return CString(name.c_str());
}

CString CTVAudioBusOutputCtrl::TipPrefix() { return OutputString(kBusOutputTipText); }
