// A project's side of its MIDI host and MIDI-effect context: the output
// routers and drum maps that follow the synth ports, the refreshes after
// ports were renumbered, and the joining of effects and soft synths.
#include <algorithm>
#include <string>
#include <vector>

#include "interfaces/mfx_filters.h"
#include "interfaces/midi_fx_context.h"
#include "interfaces/per_project_host.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"

namespace {

using platform::com::ComPtr;

// The engine refresh a new synth or plug-in asks for.
constexpr std::uint32_t kPendingRefreshPlugIns = 3;
// Characters of a drum-map row's name.
constexpr std::size_t kDrumRowNameChars = 31;

}  // namespace

HRESULT CSeq::AddDrumMap() {
    if (!m_perProjectHost)
        return E_FAIL;
    return m_perProjectHost->AddDrumMap();
}

HRESULT CSeq::RemoveDrumMap(std::int32_t index) {
    if (!m_perProjectHost)
        return E_FAIL;
    // Starts at -1 as the mark for "no port freed". The shift below depends on this value and not
    // on hr, so ports are renumbered whenever the host reports a freed one.
    std::int32_t freedPort = -1;
    const HRESULT hr = m_perProjectHost->RemoveDrumMap(index, &freedPort);
    if (freedPort != -1)
        ShiftOutputPorts(freedPort, -1);
    return hr;
}

IChannelInstrument* CSeq::GetChannelInstrument(std::int32_t port, std::int32_t channel) {
    IMidiOutPorts* ports = GetMidiOutPorts();
    return ports ? ports->GetChannelInstrument(this, port, channel) : nullptr;
}

// Adds a drum map, then fills it with the note names of the instrument on the track's port and
// channel. The S_OK exits after the map is found leave it in place without adding rows: no port, a
// port that GetRouterOutputPorts answers for, or no note names for the bank and patch.
HRESULT CSeq::CreateDrumMapFromTrack(CTrack* track) {
    if (!track)
        return E_INVALIDARG;
    HRESULT hr = AddDrumMap();
    if (FAILED(hr))
        return hr;
    // AddDrumMap returns no pointer, so the new map is taken to be the last router in the list.
    const std::int32_t count = GetOutRouterCount();
    IUnknown* router = count > 0 ? GetOutRouter(count - 1) : nullptr;
    if (!router)
        return E_UNEXPECTED;
    ComPtr<IDrumMap> map;
    hr = router->QueryInterface(IDrumMap::iid, reinterpret_cast<void**>(map.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    const CStrip& strip = track->GetStrip();
    const std::int32_t port = strip.port;
    if (port < 0)
        return S_OK;
    std::vector<std::int32_t> routed;
    if (IMidiOutPorts* ports = GetMidiOutPorts();
        ports && ports->GetRouterOutputPorts(this, port, &routed) == S_OK)
        return S_OK;
    IChannelInstrument* instrument = GetChannelInstrument(port, strip.channel);
    if (!instrument || !instrument->HasNoteNames(strip.bank, strip.patch))
        return S_OK;
    // The instrument lookup above gets the channel as stored, but a row needs a real one, so a
    // negative channel becomes 0.
    const std::int32_t channel = std::max(strip.channel.load(), 0);
    // Goes from note 127 down to 0 and skips notes without a name. Each row gets the same note in
    // both note arguments, and a 40-character name is cut to 31.
    for (std::int32_t note = 127; note >= 0; --note) {
        std::u16string name;
        if (!instrument->GetNoteName(strip.bank, strip.patch, note, &name))
            continue;
        if (name.size() > kDrumRowNameChars)
            name.resize(kDrumRowNameChars);
        map->AddRow(note, port, channel, note, name.c_str());
    }
    return S_OK;
}

// Without a host the count is -1, which callers can tell from a host with 0 routers.
std::int32_t CSeq::GetOutRouterCount() {
    return m_perProjectHost ? m_perProjectHost->GetOutRouterCount() : -1;
}

IUnknown* CSeq::GetOutRouter(std::int32_t index) {
    if (!m_perProjectHost || index < 0 || index >= m_perProjectHost->GetOutRouterCount())
        return nullptr;
    return m_perProjectHost->GetOutRouter(index);
}

HRESULT CSeq::RefreshHost() {
    return m_perProjectHost ? m_perProjectHost->Update() : 0;
}

// Hands each track's stored port to its MIDI connections again, then has the host refresh its port
// lists. Does nothing while the project is not connected.
void CSeq::UpdatePortRouting() {
    if (!m_connected)
        return;
    for (auto& [id, track] : m_tracks) {
        if (id == CTrack::kSpecialId)
            continue;
        if (CTrackMidiConnections* connections = track->GetMidiConnections())
            connections->SetOutputPort(track->GetStrip().port);
    }
    if (m_perProjectHost)
        m_perProjectHost->RefreshPortLists();
}

namespace {

// The object's side for joining a context; E_POINTER for null.
HRESULT QueryContextClient(IUnknown* object, ComPtr<IMfxContextClient>* client) {
    if (!object)
        return E_POINTER;
    return object->QueryInterface(IMfxContextClient::iid,
                                  reinterpret_cast<void**>(client->GetAddressOf()));
}

}  // namespace

// The object is queried before the context is checked, so a null object gives E_POINTER even when
// there is no context.
HRESULT CSeq::ConnectToMidiFxContext(IUnknown* object) {
    ComPtr<IMfxContextClient> client;
    const HRESULT hr = QueryContextClient(object, &client);
    if (FAILED(hr))
        return hr;
    if (!m_midiFxContext)
        return E_FAIL;
    IUnknown* services = m_midiFxContext->GetHostServices();
    std::uint32_t word = 0;
    return client->Connect(services, services, 1, 0, &word);
}

// Needs only the object itself, so it also works once the project has no context.
HRESULT CSeq::DisconnectFromMidiFxContext(IUnknown* object) {
    ComPtr<IMfxContextClient> client;
    const HRESULT hr = QueryContextClient(object, &client);
    if (FAILED(hr))
        return hr;
    return client->Disconnect();
}

HRESULT CSeq::OnPlugInAdded(IUnknown* object) {
    ISeqEngineState* engine = GetSeqEngineState();
    const bool current = engine && engine->GetCurrentSeq() == this;
    if (current && object && m_midiFxContext) {
        ComPtr<IMfxSoftSynth> synth;
        if (SUCCEEDED(object->QueryInterface(IMfxSoftSynth::iid,
                                             reinterpret_cast<void**>(synth.GetAddressOf()))) &&
            synth) {
            // The synth leaves its former context before it joins this project's.
            synth->Disconnect();
            m_midiFxContext->AddRef();  // handed over to the synth
            synth->Connect(m_midiFxContext);
        }
    }
    // While this project is playing in the engine, no refresh is requested.
    if (current && engine->IsPlaying())
        return 0;
    // A refresh already waiting is kept: a pending 1 stays 1 and is not replaced by 3.
    if (m_pendingRefresh == 0)
        SetPendingRefresh(kPendingRefreshPlugIns);
    return 0;
}

HRESULT CSeq::NotifyMidiFxClients(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (!m_midiFxContext)
        return E_FAIL;
    return m_midiFxContext->NotifyClients(a, b, c);
}
