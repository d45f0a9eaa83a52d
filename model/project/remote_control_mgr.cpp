/*
 * Keeps a list of MIDI input connections, one counted reference per entry, and writes and reads it
 * with the project. AddConnection takes the reference; RemoveAt and the destructor detach the
 * connection from its automation group and then give the reference back. Save and Load both pass
 * connections through IsTargetValid, so that those without a target neither reach the file nor
 * enter the list on loading. Load puts each accepted connection in the list before it binds and
 * registers it.
 */
#include "model/project/remote_control_mgr.h"

#include "foundation/persist/legacy_file.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/topology_manager.h"
#include "interfaces/track_midi_connection_factory.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/topo_config.h"
#include "platform/com/unknown.h"

using platform::com::ComPtr;

namespace {

// Files from program versions up to this one numbered their containers the
// legacy way.
constexpr std::int32_t kLastLegacyMajor = 11;

// The track send parameters: valid only while the send exists.
constexpr GUID kSendParameterTypes[] = {
    platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A"),
    platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A"),
    platform::com::guidOf("E1B532A8-5AB9-47D5-8CD8-539F6888F3D6"),
    platform::com::guidOf("E86E49D7-898C-462F-9880-66DBD395A0AD"),
};

void Unadvise(ITrackMidiConnection* connection) {
    IParamConnection* p = connection->GetParamConnection();
    ComPtr<IParamConnectionGroup> group;
    // Only S_OK together with a group leads here; with any other result there is nothing to detach
    // from.
    if (p->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
        group->Unadvise(p);
}

void UnadviseAndRelease(ITrackMidiConnection* connection) {
    if (!connection)
        return;
    // Detaching comes first because the release may drop the last reference.
    Unadvise(connection);
    connection->GetParamConnection()->Release();
}

bool IsSendParameter(const GUID& type) {
    for (const GUID& send : kSendParameterTypes)
        if (type == send)
            return true;
    return false;
}

// Holds the creation reference of a new connection.
class Made {
public:
    // Runs at the end of each round in Load: an accepted connection lives on through the reference
    // AddConnection took, while a refused or failed one loses its creation reference here.
    ~Made() {
        if (param)
            param->Release();
    }
    IParamConnection* param = nullptr;
    ITrackMidiConnection* midi = nullptr;
};

}  // namespace

CRemoteControlMgr::~CRemoteControlMgr() {
    for (ITrackMidiConnection* connection : m_connections)
        UnadviseAndRelease(connection);
}

HRESULT CRemoteControlMgr::AddConnection(ITrackMidiConnection* connection) {
    if (!connection)
        return E_POINTER;
    // The reference is counted on the param connection, the same one UnadviseAndRelease later
    // releases. Duplicates are not looked for: a connection added twice has two entries and two
    // references.
    connection->GetParamConnection()->AddRef();
    m_connections.push_back(connection);
    return S_OK;
}

HRESULT CRemoteControlMgr::RemoveAt(std::int32_t index) {
    if (index < 0 || index >= GetCount())
        return E_FAIL;
    ITrackMidiConnection* connection = m_connections[static_cast<std::size_t>(index)];
    if (!connection)
        return E_UNEXPECTED;
    // The entry leaves the list before the outside calls, so the list no longer shows a connection
    // that is being let go.
    m_connections.erase(m_connections.begin() + index);
    UnadviseAndRelease(connection);
    return S_OK;
}

HRESULT CRemoteControlMgr::RemoveConnection(ITrackMidiConnection* connection) {
    for (std::size_t i = 0; i < m_connections.size(); ++i)
        if (m_connections[i] == connection)
            return RemoveAt(static_cast<std::int32_t>(i));
    return E_FAIL;
}

ITrackMidiConnection* CRemoteControlMgr::GetAt(std::int32_t index) const {
    return index >= 0 && index < GetCount() ? m_connections[static_cast<std::size_t>(index)]
                                            : nullptr;
}

HRESULT CRemoteControlMgr::Save(CFile* file, CSeq* seq, std::int32_t* error) {
    if (!file || !seq)
        return E_POINTER;
    // Filtered before anything is written, since the count goes first and has to match the records
    // after it. Connections left out here stay in the manager.
    std::vector<ITrackMidiConnection*> valid;
    for (ITrackMidiConnection* connection : m_connections)
        if (connection && IsTargetValid(seq, connection))
            valid.push_back(connection);
    const std::uint32_t count = static_cast<std::uint32_t>(valid.size());
    // Low byte first whatever the machine: 258 is written as 2, 1, 0, 0.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(count),
                                   static_cast<std::uint8_t>(count >> 8),
                                   static_cast<std::uint8_t>(count >> 16),
                                   static_cast<std::uint8_t>(count >> 24)};
    HRESULT hr = file->Write(bytes, 4);
    for (std::size_t i = 0; SUCCEEDED(hr) && i < valid.size(); ++i)
        hr = valid[i]->Save(file);
    (void)error;
    return hr;
}

HRESULT CRemoteControlMgr::Load(CFile* file, CSeq* seq, std::int32_t* error, IUnknown* owner) {
    if (!file || !seq || !error)
        return E_POINTER;
    std::uint8_t bytes[4];
    if (file->Read(bytes, 4) != 4) {
        *error = kReadError;
        return E_FAIL;
    }
    const std::uint32_t count = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    // Declared outside the `if` so that its reference keeps the fallback owner alive until the
    // loop has ended.
    ComPtr<IAutomationDoc> projectDoc;
    if (!owner && SUCCEEDED(seq->GetAutomationDoc(projectDoc.GetAddressOf())))
        owner = projectDoc.Get();
    ITrackMidiConnectionFactory* factory = GetTrackMidiConnectionFactory();
    // One connection at a time: a count the file cannot hold ends at the
    // first connection that finds nothing left to read.
    for (std::uint32_t i = 0; i < count; ++i) {
        Made made;
        // A missing factory or owner matters only once there is a connection to make, so a count
        // of 0 loads without either.
        HRESULT hr = !factory ? E_FAIL
                     : !owner ? E_POINTER
                              : factory->CreateMidiInConnection(owner, &made.param, &made.midi);
        if (FAILED(hr) || !made.param || !made.midi) {
            *error = kCreateError;
            return FAILED(hr) ? hr : E_FAIL;
        }
        std::int32_t read = 0;
        hr = made.midi->Load(file, &read);
        if (FAILED(hr) || read != 0) {
            *error = kReadError;
            return FAILED(hr) ? hr : E_FAIL;
        }
        // Tested after the record was read in full, so the stream stands at the next record when
        // this one is dropped.
        if (!IsTargetValid(seq, made.midi))
            continue;
        AddConnection(made.midi);
        made.midi->SetSuspended(FALSE);
        made.param->BindToConnectionGroup();
        made.midi->Register();
    }
    return S_OK;
}

BOOL CRemoteControlMgr::IsTargetValid(CSeq* seq, ITrackMidiConnection* connection) {
    if (!seq || !connection)
        return FALSE;
    IParamConnection* p = connection->GetParamConnection();
    GUID container{};
    INT number = 0;
    if (FAILED(p->GetContainerAttributes(&container, &number, nullptr)))
        return FALSE;
    // A project that is not loading, or a file with a major version above 11, is checked against
    // the topology. An older file still being loaded is checked by number alone, further down.
    if (!seq->IsBeingLoaded() || seq->GetFileVersion(0) > kLastLegacyMajor) {
        ITopologyManager* topology = seq->GetTopology();
        IAudioProcessor* node = nullptr;
        if (!topology || FAILED(topology->GetNode(number, &node, nullptr)))
            return FALSE;
        GUID type{};
        std::uint32_t parameter = 0;
        if (FAILED(p->GetParameterAttributes(&type, &parameter)))
            return FALSE;
        // A send has to be followed further: its parameter number gives the node's output id, and
        // the topology must have a connection for that container and output.
        if (IsSendParameter(type)) {
            std::int32_t word = 0;
            if (!node || FAILED(node->GetOutputId(parameter, &word)) ||
                FAILED(topology->GetConnection(number, word, nullptr, nullptr)))
                return FALSE;
        }
        return TRUE;
    }
    // Numbers count from 0 here: with 8 tracks, 0 to 7 pass. A container of a kind not tested
    // below is refused.
    if (number < 0)
        return FALSE;
    if (container == CONTAINER_TRACK)
        return number < seq->GetTrackCount(FALSE);
    if (container == CONTAINER_LEGACY_OUTPUT)
        return number < GetTopoConfigState().count;
    if (container == CONTAINER_LEGACY_AUX)
        return number < GetLegacyAuxConfigState().count;
    return FALSE;
}
