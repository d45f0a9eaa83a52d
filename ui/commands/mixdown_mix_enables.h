// The mix states a mixdown leaves out: each Apply flag of 0 in the bounce
// settings switches its state to the neutral value in the mixdown copy
// before the render, records the value it found and writes it back after
// the render. Track mute and archive states are also set on the project's
// track of the same id, since the copy shares them; restoring puts the
// project's back first and tries every recorded entry even after a failed
// lookup, answering the first error. User-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/com/hresult.h"
#include "ui/commands/bounce_settings.h"

class CSeq;
class ITopologyManager;

class CMixdownMixEnables {
public:
    explicit CMixdownMixEnables(const BOUNCE_SETTINGS* settings) : m_settings(settings) {}

    // Empties every map (a new copy is being prepared).
    void Clear();

    // Track mute and archive, strip archive, phase and gain of the copy's
    // tracks. copy and project may be the same sequence.
    void ApplyTrackMixEnables(CSeq* copy, CSeq* project);
    // Sends of the buses (every output after the first) switched off.
    // S_FALSE when no bus-level flag is 0 (nothing done).
    HRESULT ApplyBusMixEnables(ITopologyManager* topology);
    // A wired source's channel value and output 0 channel count, kept to be
    // set back after the render; the first record of a node stays.
    void RecordChannelState(std::int32_t nodeId, std::int32_t value, std::int32_t outputChannels);
    // Writes every recorded value back. S_OK, or the first error met.
    HRESULT RestoreMixEnables(CSeq* copy, CSeq* project, ITopologyManager* topology);

    std::map<std::int32_t, std::int32_t> MuteStates;
    // The value of each unmuted track's mute parameter before the render.
    std::map<std::int32_t, double> MuteParamStates;
    std::map<std::int32_t, std::int32_t> ArchiveStates;
    std::map<std::int32_t, std::int32_t> StripArchiveStates;
    std::map<std::int32_t, std::int32_t> PhaseStates;
    std::map<std::int32_t, double> GainStates;
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> ChannelStates;
    std::map<std::int32_t, std::vector<std::int32_t>> SendStates;

private:
    const BOUNCE_SETTINGS* m_settings;
};
