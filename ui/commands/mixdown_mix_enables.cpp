/*
 * Takes the parts of the mix that a bounce's settings leave out (mute, archive, phase, gain,
 * sends) out of effect and writes the noted values back later. Each apply step notes the current
 * state in a map keyed by track or bus id before it overwrites it, and RestoreMixEnables walks
 * those maps. The maps are the only link between the two, so the settings and maps must stay
 * unchanged in between. Track changes go to the sequence copy, the archive state also to the
 * project; bus and channel changes go to the topology.
 */
#include "ui/commands/mixdown_mix_enables.h"

#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/unknown.h"

namespace {

// 0 dB of a track's gain control.
constexpr double kNeutralGain = 0.5;

// Answers null for a null sequence as well as for an unknown id, so callers need a single test and
// may pass a project that is not there.
CTrack* MixTrackById(CSeq* seq, std::int32_t id) {
    CTrack* track = nullptr;
    if (!seq || FAILED(seq->GetTrackById(id, &track)))
        return nullptr;
    return track;
}

// The track's own mute, which its audio track's bus follows in the render.
constexpr GUID kTrackMuteParam = platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");

// The first group of the track's mute parameter in the sequence's automation
// groups takes `value`, its gang kept out of the change so that ganged tracks
// stay as they are; the value it held goes to `previous` when asked. False,
// and nothing changed, without a group.
bool SetTrackMuteParam(CSeq* seq, std::int32_t id, double value, double* previous = nullptr) {
    platform::com::ComPtr<IParamConnectionGroups> groups;
    if (!seq || FAILED(seq->GetParamConnectionGroups(groups.GetAddressOf())) || !groups)
        return false;
    // Only the container, the track id and the parameter type narrow the search; the other
    // attributes are passed as null GUIDs.
    GUID any = GUID_NULL, container = CONTAINER_TRACK, type = kTrackMuteParam;
    platform::com::ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    if (FAILED(groups->FindByAttribute(&any, &container, id, &any, &any, &any, &type, kAnyParameter,
                                       nullptr, found.GetAddressOf(), &count)) ||
        !found || count == 0)
        return false;
    platform::com::ComPtr<IParamConnectionGroup> group;
    // Compared with S_OK because an enumerator that has run out answers S_FALSE, which SUCCEEDED
    // would accept.
    if (found->Next(1, group.GetAddressOf(), nullptr) != S_OK || !group)
        return false;
    // Read before the change below. An unreadable value is noted as 0.0, so a later restore writes
    // 0.0.
    if (previous && FAILED(group->GetValue(previous)))
        *previous = 0.0;
    // The gang is detached only while the value changes and then put back; the ComPtr keeps it
    // alive in between. A group without a gang skips both steps.
    platform::com::ComPtr<IParamGang> gang;
    group->GetGang(gang.GetAddressOf());
    if (gang)
        group->SetGang(nullptr);
    group->NotifyEx(nullptr, value, value);
    if (gang)
        group->SetGang(gang.Get());
    return true;
}

void SetTrackArchive(CTrack* track, std::int32_t archived) {
    if (track)
        track->GetStrip().SetArchived(archived);
}

}  // namespace

// Forgets the noted states without putting anything back, so it belongs after RestoreMixEnables,
// which leaves the maps filled, or before a new round of applying.
void CMixdownMixEnables::Clear() {
    MuteStates.clear();
    MuteParamStates.clear();
    ArchiveStates.clear();
    StripArchiveStates.clear();
    PhaseStates.clear();
    GainStates.clear();
    ChannelStates.clear();
    SendStates.clear();
}

// A setting of 0 means that part of the mix is left out of the bounce, so it is neutralised here.
// A null copy changes nothing, and tracks that cannot be found are passed over.
void CMixdownMixEnables::ApplyTrackMixEnables(CSeq* copy, CSeq* project) {
    if (!copy)
        return;
    const BOUNCE_SETTINGS& s = *m_settings;
    const std::int32_t count = copy->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t id = copy->GetTrackIdAt(i);
        CTrack* track = MixTrackById(copy, id);
        if (!track)
            continue;
        CStrip& strip = track->GetStrip();
        const bool audio = track->IsAudioTrack();
        // With RestrictUnmute set, tracks that are not audio keep their mute; with it at 0 every
        // track found is unmuted.
        if (s.ApplyTrackMute == 0 && (s.RestrictUnmute == 0 || audio)) {
            // The mute bit has to be noted before the parameter change and SetMute below, which
            // could alter it.
            MuteStates.emplace(id, strip.GetStatusFlags() & CStrip::kMutedByUser);
            // The group's own value comes back afterwards: it need not match the mute bit
            // (a track muted on its own leaves the group off).
            if (double previous = 0.0; SetTrackMuteParam(copy, id, 0.0, &previous))
                MuteParamStates.emplace(id, previous);
            track->SetMute(FALSE);
            ArchiveStates.emplace(id, strip.archived ? 1 : 0);
            SetTrackArchive(track, 0);
            // The project's own track is unarchived along with the copy's. When both are the same
            // sequence the call above has already done it.
            if (project != copy)
                SetTrackArchive(MixTrackById(project, id), 0);
        }
        if (s.ApplyStripArchive == 0) {
            StripArchiveStates.emplace(id, strip.archived ? 1 : 0);
            strip.SetArchived(0);
        }
        if (audio && s.ApplyTrackPhase == 0) {
            // The phase is noted only where an audio object exists, so the map holds just the
            // tracks that were changed.
            if (IAudTrack* aud = track->GetAudioTrack()) {
                PhaseStates.emplace(id, aud->GetPhase());
                aud->SetPhase(1);
            }
        }
    }
    // Gain gets its own pass over the same ids, relying on the first pass not adding or removing
    // tracks. Tracks that are not audio keep their gain.
    if (s.ApplyTrackGain == 0) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t id = copy->GetTrackIdAt(i);
            CTrack* track = MixTrackById(copy, id);
            if (!track || !track->IsAudioTrack())
                continue;
            GainStates.emplace(id, track->GetStrip().GetGain());
            track->GetStrip().SetGain(kNeutralGain);
        }
    }
}

// Turns off the outputs above 0 of each bus. S_FALSE tells that sends stay in effect and nothing
// was touched; it still passes a SUCCEEDED test.
HRESULT CMixdownMixEnables::ApplyBusMixEnables(ITopologyManager* topology) {
    if (m_settings->ApplySends != 0)
        return S_FALSE;
    if (!topology)
        return E_POINTER;
    std::uint32_t count = 0;
    HRESULT hr = topology->GetBusCount(&count, 0);
    if (FAILED(hr))
        return hr;
    for (std::uint32_t b = 0; b < count; ++b) {
        IAudioBus* bus = nullptr;
        if (FAILED(hr = topology->GetBusByIndex(b, 0, &bus)))
            return hr;
        if (!bus)
            return E_POINTER;
        const std::int32_t id = bus->GetId();
        IAudioProcessor* node = nullptr;
        if (FAILED(hr = topology->GetNode(id, &node, nullptr)))
            return hr;
        if (!node)
            return E_POINTER;
        std::uint32_t outputs = 0;
        if (FAILED(hr = node->GetOutputCount(&outputs)))
            return hr;
        std::vector<std::int32_t> enabled;
        // Output 0 is left alone and gets no entry, so output i is kept at position i - 1. A bus
        // with four outputs of which output 2 is off gives {1, 0, 1}.
        for (std::uint32_t i = 1; i < outputs; ++i) {
            std::int32_t stream = 0;
            if (FAILED(hr = node->GetOutputId(i, &stream)))
                return hr;
            // The query answers 0 for an output that is on.
            const bool on = node->IsOutputDisabled(i) == S_OK;
            enabled.push_back(on ? 1 : 0);
            // An output that is already off needs no call; its 0 in the list keeps it off when the
            // states are restored.
            if (on && FAILED(hr = topology->EnableNodeOutput(id, i, FALSE)))
                return hr;
        }
        // A bus with a single output has nothing to put back and gets no record.
        if (!enabled.empty())
            SendStates.emplace(id, std::move(enabled));
    }
    return S_OK;
}

// Only takes the note; changing the node is up to the caller. The channel count is what
// RestoreMixEnables sets again on output 0 of the node.
void CMixdownMixEnables::RecordChannelState(std::int32_t nodeId, std::int32_t value,
                                            std::int32_t outputChannels) {
    ChannelStates.emplace(nodeId, std::make_pair(value, outputChannels));
}

// Carries on past failures, so that one lost node does not keep the others from being restored,
// and answers the first error met. Tracks that no longer exist are skipped without an error.
HRESULT CMixdownMixEnables::RestoreMixEnables(CSeq* copy, CSeq* project, ITopologyManager* topology) {
    const BOUNCE_SETTINGS& s = *m_settings;
    HRESULT first = S_OK;
    auto note = [&first](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    };
    // The project's archive states first: the copy goes away right after,
    // but these stay with the project whatever else fails.
    if (s.ApplyTrackMute == 0 && project != copy)
        for (const auto& [id, archived] : ArchiveStates)
            SetTrackArchive(MixTrackById(project, id), archived);

    // The parameter goes first and the mute bit after it, as when they were applied, so the noted
    // bit is the last one written.
    for (const auto& [id, value] : MuteParamStates)
        SetTrackMuteParam(copy, id, value);
    for (const auto& [id, muted] : MuteStates)
        if (CTrack* track = MixTrackById(copy, id))
            track->SetMute(muted);
    for (const auto& [id, archived] : ArchiveStates)
        SetTrackArchive(MixTrackById(copy, id), archived);
    for (const auto& [id, archived] : StripArchiveStates)
        SetTrackArchive(MixTrackById(copy, id), archived);
    for (const auto& [id, phase] : PhaseStates)
        if (CTrack* track = MixTrackById(copy, id))
            if (IAudTrack* aud = track->GetAudioTrack())
                aud->SetPhase(phase);
    for (const auto& [id, gain] : GainStates)
        if (CTrack* track = MixTrackById(copy, id))
            track->GetStrip().SetGain(gain);

    // The topology is needed only if node states were noted. The test comes after the track steps,
    // so a missing topology does not cost the tracks their states.
    if (!ChannelStates.empty() || !SendStates.empty()) {
        if (!topology)
            return E_POINTER;
    }
    // A node that fails is noted and the loop goes on with the next.
    for (const auto& [id, state] : ChannelStates) {
        IAudioProcessor* node = nullptr;
        HRESULT hr = topology->GetNode(id, &node, nullptr);
        if (SUCCEEDED(hr) && !node)
            hr = E_POINTER;
        if (SUCCEEDED(hr))
            hr = node->SetOutputChannels(0, static_cast<std::uint32_t>(state.second));
        note(hr);
    }
    for (const auto& [id, flags] : SendStates) {
        IAudioProcessor* node = nullptr;
        HRESULT hr = topology->GetNode(id, &node, nullptr);
        if (SUCCEEDED(hr) && !node)
            hr = E_POINTER;
        std::uint32_t outputs = 0;
        if (SUCCEEDED(hr))
            hr = node->GetOutputCount(&outputs);
        // Bounded by the present output count and by the noted list, since the node may have
        // gained or lost outputs. With {1, 0, 1} outputs 1 and 3 go on and 2 is set off. A failure
        // ends this bus only.
        for (std::uint32_t i = 1; SUCCEEDED(hr) && i < outputs && i - 1 < flags.size(); ++i)
            hr = topology->EnableNodeOutput(id, i, flags[i - 1]);
        note(hr);
    }
    return first;
}
