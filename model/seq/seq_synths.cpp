// A project's side of its soft-synth rack: keeping the tracks' output ports
// and audio inputs numbered as the rack changes, and the synths' mute and
// solo answers.
#include <vector>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/automation.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "platform/com/unknown.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"

namespace {

constexpr std::uint32_t kPendingRefreshSynths = 3;

// Rack synths are numbered after the hardware outputs. With 4 hardware outputs, the synth at index
// 2 is port 6. Without registered ports the synths start at 0.
std::int32_t HardwareOutputs() {
    IMidiOutPorts* ports = GetMidiOutPorts();
    return ports ? ports->GetHardwareMidiOutCount() : 0;
}

}  // namespace

// Connects the new synth's MIDI input, requests a refresh, makes room among the output ports and
// finally tells the audio bridge. The rack, context and bridge are each optional, and a failed
// connection does not fail the call.
HRESULT CSeq::OnSynthInserted(std::int32_t index) {
    ISeqEngineState* engine = GetSeqEngineState();
    const bool current = engine && engine->GetCurrentSeq() == this;
    // The synth's MIDI input joins the context of the engine's project.
    if (current && m_synthRack && m_midiFxContext) {
        if (IMfxSoftSynth* input = m_synthRack->GetSynthMidiInput(index)) {
            // The input is taken off any earlier connection before it joins this context, and it
            // is registered there only once Connect has succeeded.
            input->Disconnect();
            m_midiFxContext->AddRef();  // handed over to the input
            if (SUCCEEDED(input->Connect(m_midiFxContext)))
                m_midiFxContext->RegisterSynthInput(input);
            input->Release();
        }
    }
    // No refresh is requested while this project is the one playing, and a request already pending
    // is not overwritten.
    if (!(current && engine->IsPlaying()) && m_pendingRefresh == 0)
        SetPendingRefresh(kPendingRefreshSynths);
    const bool held = m_synthRack && m_synthRack->GetSynthState(index) != 0;
    // Tracks on the new synth's port or above move up one. With 4 hardware outputs and a synth
    // inserted at 1, port 5 becomes 6 while port 4 stays. Ports are left alone during loading or
    // when the rack reports a nonzero state for the synth.
    if (!IsBeingLoaded() && !held)
        ShiftOutputPorts(HardwareOutputs() + index, +1);
    if (m_audioBridge)
        m_audioBridge->OnSynthsChanged();
    return S_OK;
}

// The values a and b are the first and last audio input that go away with the synth; -1 in either
// means there are none to renumber.
HRESULT CSeq::OnSynthRemoved(std::int32_t index, std::int32_t a, std::int32_t b) {
    ShiftOutputPorts(HardwareOutputs() + index, -1);
    if (a != -1 && b != -1)
        ShiftInputs(a, b, -1);
    if (m_audioBridge)
        m_audioBridge->OnSynthsChanged();
    return S_OK;
}

// Renumbers nothing itself. The audio inputs are dealt with in OnSynthMoving.
HRESULT CSeq::OnSynthMoved() {
    if (m_audioBridge)
        m_audioBridge->OnSynthsChanged();
    return S_OK;
}

// Refuses only when this project is the engine's current one and the render engine is busy. A
// missing engine or render engine counts as free.
HRESULT CSeq::CanChangeSynths() {
    ISeqEngineState* engine = GetSeqEngineState();
    IRenderEngine* render = GetGuardRenderEngine();
    if (engine && engine->GetCurrentSeq() == this && render && render->IsBusy())
        return E_ACCESSDENIED;
    return S_OK;
}

HRESULT CSeq::OnSynthMoving(std::int32_t from, std::int32_t to) {
    // Asked before anything is renumbered, so a refused move leaves the tracks' inputs as they
    // were.
    const HRESULT hr = CanChangeSynths();
    if (FAILED(hr))
        return hr;
    if (from != -1 && to != -1) {
        if (from <= to)
            ShiftInputs(from, to - 1, -1);
        else
            ShiftInputs(from - 1, to, +1);
    }
    return S_OK;
}

// Moves by exactly one port, since only the sign of direction counts. Audio tracks are skipped.
void CSeq::ShiftOutputPorts(std::int32_t port, std::int32_t direction) {
    for (auto& [id, track] : m_tracks) {
        if (track->IsAudioTrack())
            continue;
        const std::int32_t current = track->GetStrip().port;
        // The given port itself is included, so after a removal a track that played the removed
        // synth also drops by one.
        if (current < port)
            continue;
        const std::int32_t moved = direction > 0 ? current + 1 : current - 1;
        // Ports stop at 0. With no hardware outputs, removing the first synth would otherwise take
        // a track from port 0 to -1.
        track->SetOutputPort(moved < 0 ? 0 : moved);
    }
    RefreshHost();
}

// The arithmetic is done on positions in the list of inputs, not on the input ids stored in the
// strips, so ids are translated on the way in and back again on the way out.
void CSeq::ShiftInputs(std::int32_t a, std::int32_t b, std::int32_t direction) {
    IMidiInPorts* inputs = GetMidiInPorts();
    if (!inputs)
        return;
    const std::int32_t sa = a == -1 ? -1 : inputs->GetTrackInputPosition(this, a);
    const std::int32_t sb = b == -1 ? -1 : inputs->GetTrackInputPosition(this, b);
    // The number of positions from sa to sb inclusive, negative for a removal. If positions 4 to 5
    // go away, span is -2: tracks on 4 or 5 lose their input, and one on 7 takes the input at
    // position 5.
    std::int32_t span = sb - sa + 1;
    if (direction < 0)
        span = -span;
    for (auto& [id, track] : m_tracks) {
        if (!track->IsAudioTrack())
            continue;
        const std::int32_t s = inputs->GetTrackInputPosition(this, track->GetStrip().input);
        // A track whose input has no position in the list keeps its setting.
        if (s < 0)
            continue;
        if (s <= sb) {
            if (s >= sa)
                track->SetInputSource(-1);
        } else if (s - span >= 0) {
            track->SetInputSource(inputs->GetTrackInputAt(this, s + span));
        }
    }
}

namespace {

// 1 when no track plays the synth, E_FAIL for a null entry, S_FALSE at the
// first track the test rejects, else S_OK.
template <class Test>
HRESULT AllSynthTracks(CSeq* seq, const GUID& synth, Test test) {
    std::vector<CTrack*> tracks;
    GuidSet synths;
    synths.insert(synth);
    // A nonzero result of the selection is treated like an empty one. S_FALSE is also 1, so
    // callers cannot tell a synth without tracks from one whose test failed.
    if (seq->ApplyToTrackRange(&tracks, synths, -1, 0) || tracks.empty())
        return 1;
    for (CTrack* track : tracks) {
        if (!track)
            return E_FAIL;
        if (!test(track->GetStrip()))
            return S_FALSE;
    }
    return S_OK;
}

}  // namespace

// The synth counts as muted only if every track playing it was muted by the user. Compare the
// answer with S_OK, because S_FALSE also passes SUCCEEDED.
HRESULT CSeq::IsSynthMuted(const GUID& synth) {
    return AllSynthTracks(this, synth, [](CStrip& strip) {
        return (strip.GetStatusFlags() & CStrip::kMutedByUser) != 0;
    });
}

HRESULT CSeq::IsSynthSoloed(const GUID& synth) {
    return AllSynthTracks(this, synth, [](CStrip& strip) { return strip.solo != 0; });
}

namespace {

// Tells the first group of the track's parameter the value, without a source.
void NotifyTrackGroup(IParamConnectionGroups* groups, std::int32_t trackId, const GUID& parameter,
                      double value) {
    // The search takes pointers to non-const GUIDs, so the parameter is copied into a local. One
    // null GUID stands in for all the attributes left open.
    GUID any = GUID_NULL, container = CONTAINER_TRACK, type = parameter;
    platform::com::ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    if (FAILED(groups->FindByAttribute(&any, &container, trackId, &any, &any, &any, &type,
                                       kAnyParameter, nullptr, found.GetAddressOf(), &count)) ||
        !found || count == 0)
        return;
    platform::com::ComPtr<IParamConnectionGroup> first;
    // Next answers S_FALSE when it delivers fewer items than asked for, which SUCCEEDED would let
    // through. The fetched count may be null because a single item is requested.
    if (found->Next(1, first.GetAddressOf(), nullptr) == S_OK && first)
        first->Notify(nullptr, value, 0);
}

// A rack strip's mute or solo button: each track's group, then an audio
// track's linked state (its failure ends the walk), then the rack's notice.
template <class Linked, class Notice>
HRESULT PressSynthButton(CSeq* seq, const GUID& synth, const GUID& parameter, BOOL on,
                         Linked linked, Notice notice) {
    std::vector<CTrack*> tracks;
    GuidSet synths;
    synths.insert(synth);
    // Selects tracks exactly as AllSynthTracks does, so a button acts on the same tracks that the
    // mute and solo answers are read from.
    if (seq->ApplyToTrackRange(&tracks, synths, -1, 0) || tracks.empty())
        return 1;
    platform::com::ComPtr<IParamConnectionGroups> groups;
    seq->GetParamConnectionGroups(groups.GetAddressOf());
    for (CTrack* track : tracks) {
        if (!track)
            return E_FAIL;
        // Without connection groups this step is skipped, and the linked state of audio tracks is
        // still set.
        if (groups)
            NotifyTrackGroup(groups.Get(), track->GetIndex(), parameter, on ? 1.0 : 0.0);
        if (track->IsAudioTrack()) {
            const HRESULT hr = linked(track);
            // Leaves early without undoing anything: tracks handled before this one keep the new
            // state and the rack gets no notice.
            if (FAILED(hr))
                return hr;
        }
    }
    if (ISynthRack* rack = seq->GetSynthRack())
        notice(rack);
    return S_OK;
}

}  // namespace

HRESULT CSeq::SetSynthMute(const GUID& synth, BOOL on) {
    return PressSynthButton(
        this, synth, kTrackMuteParam, on, [on](CTrack* t) { return t->SetLinkedMute(on); },
        [&synth](ISynthRack* rack) { rack->OnSynthMuteChanged(synth); });
}

// The lambdas may hold synth by reference because PressSynthButton calls them before it returns
// and does not store them.
HRESULT CSeq::SetSynthSolo(const GUID& synth, BOOL on) {
    return PressSynthButton(
        this, synth, kTrackSoloParam, on, [on](CTrack* t) { return t->SetLinkedSolo(on); },
        [&synth](ISynthRack* rack) { rack->OnSynthSoloChanged(synth); });
}

// Prefers the rack synth that the track plays and otherwise asks the topology. The outputs are
// cleared before the pointer check, so a caller sees null even after E_POINTER; node may be
// omitted, kind and synth may not.
HRESULT CSeq::GetContainerNode(std::int32_t container, IAudioProcessor** node, std::int32_t* kind,
                               IUnknown** synth) {
    if (node)
        *node = nullptr;
    if (synth)
        *synth = nullptr;
    if (!kind || !synth)
        return E_POINTER;
    *kind = 0;
    const auto it = m_tracks.find(container);
    ISynthRack* rack = GetSynthRack();
    // An unknown container or a null track gives -1, which leads to the topology below.
    const std::int32_t played = it != m_tracks.end() && it->second ? it->second->GetPlayedRackSynth() : -1;
    if (rack && played >= 0) {
        platform::com::ComPtr<IUnknown> object;
        // Attach takes over the reference that GetSynth returned without adding another, and
        // Detach later hands that same reference to the caller.
        object.Attach(rack->GetSynth(played));
        if (object) {
            IAudioProcessor* processor = nullptr;
            // A synth without a processor still counts as found: the call succeeds with the synth
            // set and a null node.
            if (FAILED(rack->GetSynthProcessor(played, &processor)))
                processor = nullptr;
            if (node)
                *node = processor;
            *kind = kContainerNodeTrack;
            *synth = object.Detach();
            return S_OK;
        }
    }
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return E_UNEXPECTED;
    // On this path synth stays null, which tells the caller that the node did not come from the
    // rack.
    return topology->GetNode(container, node, kind);
}

// Both the rack position and the class must match, so a set made for another synth at the same
// position does not count. A set adopted with no connections still does.
bool CSeq::HasSynthParamConnections(std::int32_t trackId, std::int32_t rackIndex, const GUID& clsid) const {
    const auto it = m_synthParams.find(trackId);
    return it != m_synthParams.end() && it->second.rackIndex == rackIndex && it->second.clsid == clsid;
}

void CSeq::AdoptSynthParamConnections(std::int32_t trackId, std::int32_t rackIndex, const GUID& clsid,
                                      const std::vector<IParamConnection*>& connections) {
    // The old set is released before the new references are taken, so the caller must hold its own
    // reference to any connection that appears in both.
    ReleaseSynthParamConnections(trackId);
    SynthParamSet set;
    set.rackIndex = rackIndex;
    set.clsid = clsid;
    for (IParamConnection* connection : connections) {
        if (!connection)
            continue;
        // This reference belongs to the set and is given back in ReleaseSynthParamConnections.
        // Null entries are dropped, so the release loop needs no check.
        connection->AddRef();
        set.connections.push_back(connection);
    }
    m_synthParams[trackId] = std::move(set);
}

void CSeq::ReleaseSynthParamConnections(std::int32_t trackId) {
    const auto it = m_synthParams.find(trackId);
    if (it == m_synthParams.end())
        return;
    // The list is moved out and its entry erased before any outside call, so code called back from
    // a group finds the set gone and no iterator stays in use.
    std::vector<IParamConnection*> connections = std::move(it->second.connections);
    m_synthParams.erase(it);
    // Each leaves its group (recording stops first); an envelope that drove one
    // stays, listed as an orphan.
    for (IParamConnection* connection : connections) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        if (SUCCEEDED(connection->GetConnectionGroup(group.GetAddressOf())) && group) {
            if (group->IsRecordEnabled() == S_OK)
                group->EnableRecord(0);
            // Unadvise comes before Release, while the set's own reference still keeps the
            // connection alive. A connection without a group is simply released.
            group->Unadvise(connection);
        }
        connection->Release();
    }
}
