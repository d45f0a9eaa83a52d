// The output chooser of an audio track or bus strip: where the node's output goes in the
// project's audio topology. The menu lists the buses the node may send to, grouped by kind with
// separators, the current destination checked, then two items that make a new stereo or
// surround bus and route the output to it. A choice is written into the topology at once, under
// the project's edit guard (no undo record). User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/views/track/tv_combo_controls.h"

class ITopologyManager;

class CTVAudioBusOutputCtrl : public CTVComboControl {
public:
    // Every view hears this after the chooser made a bus.
    static constexpr int kHintBusCreated = 21;
    // Menu map values of the two new-bus items.
    static constexpr std::int32_t kNewStereoBus = -1;
    static constexpr std::int32_t kNewSurroundBus = -2;

    // nodeId: the track or bus in the project's topology; its first output stream is the one
    // routed (-1 when the node cannot be found).
    CTVAudioBusOutputCtrl(CNWControlSite* site, CTVStripBase* strip, std::int32_t nodeId);

    void BuildMenu(CMenu* menu) override;
    void OnMenuCommand(UINT id) override;
    CString GetChoiceText() override;
    // Routes the node's output to the destination; nothing while recording.
    void SetOutput(std::int32_t destination);

    std::int32_t GetNodeId() const { return m_node; }
    std::int32_t GetOutputStream() const { return m_outputStream; }

protected:
    CString TipPrefix() override;

private:
    ITopologyManager* Topology();
    // The node its output feeds now; -1 for none.
    std::int32_t CurrentDestination();

    std::int32_t m_node;
    std::int32_t m_outputStream = -1;
};
