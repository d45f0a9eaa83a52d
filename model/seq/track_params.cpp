// A track's automation connections: the audio track's own volume, pan and
// mute connections, the lookup of the groups of its parameters, and the
// values kept while the connections do not exist.
#include <vector>

#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_io.h"
#include "model/automation/named_connection.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"

namespace {

using platform::com::ComPtr;

// These ids also serve as the keys of the pending values, and PersistPendingLevels writes the
// volume and pan ids out as 16 raw bytes. A changed id would no longer match what saved projects
// hold.
constexpr GUID kAudioVolumeParam = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kAudioPanParam = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kAudioMuteParam = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
constexpr GUID kKeyOffsetParam = platform::com::guidOf("27C8CB60-388A-11D4-9CD2-0050DAC9CAC1");
constexpr GUID kVelocityOffsetParam = platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");
// About 0.795 on the 0 to 1 scale of the levels: step 101 of a 127-step controller range.
constexpr double kDefaultVolume = 101.0 / 127.0;
constexpr const WCHAR* kConnectionName = u"_ctrack_connection_";

}  // namespace

// Binds the connection already held in field to its group and puts back the value kept while it
// was disconnected. The field must hold a connection, as it is used without a test;
// ConnectAudioParams creates all three before its first call here.
HRESULT CTrack::ConnectAudioParam(const GUID& type, double neutral, bool restorePending,
                                  bool legacy, ComPtr<IParamConnection>* field) {
    IParamConnection* conn = field->Get();
    ComPtr<IParamConnectionGroup> group;
    if (conn->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
        return S_OK;  // bound by an earlier, partly failed attempt
    double value = 0.0, offset = 0.0;
    std::uint32_t flag = 0;
    // FindPendingParam answers FALSE when it finds an entry, hence the negation. With no entry,
    // value and offset keep their zeros and pending stays false, so neither is used.
    const bool pending = restorePending && !FindPendingParam(type, kAnyParameter, &value, &offset, &flag);
    if (restorePending) {
        // The initial offset is given before the bind, neutral first, so a parameter with nothing
        // kept starts from its default and not from the zero in offset.
        conn->SetInitialOffset(neutral);
        if (pending)
            conn->SetInitialOffset(offset);
    }
    HRESULT hr = conn->BindToConnectionGroup();
    if (FAILED(hr))
        return hr;
    // A bind that succeeds yet yields no group counts as a failure, since the steps below use the
    // group without a further test.
    if (FAILED(hr = conn->GetConnectionGroup(group.GetAddressOf())) || !group)
        return FAILED(hr) ? hr : E_FAIL;
    // The kept value goes through the group, so it can be sent only after the bind has produced
    // one.
    if (pending)
        hr = group->NotifyEx(conn, value, offset);
    if (legacy) {
        // Older projects stored these parameters with a number of their
        // own; the whole group is registered again as "any number".
        CONNECTION_ATTRIBUTES record{};
        // Only the parameter type and number are read into the record. The other fields stay zero,
        // which does no harm because the matching flags passed to ReattachGroupConnections are
        // FALSE too.
        if (SUCCEEDED(hr = FillConnectionAttributes(conn, &record, TRUE, FALSE, FALSE, FALSE))) {
            record.dwParameterNum = kAnyParameter;
            hr = ReattachGroupConnections(group.Get(), record, TRUE, FALSE, FALSE, conn);
        }
    }
    return hr;
}

// Creates the volume, pan and mute connections, then binds each one. A failure returns at once and
// leaves m_audioParamsConnected clear, so a later call resumes: connections that exist are not
// created again, and those already bound return early from ConnectAudioParam. S_FALSE means
// nothing was done, either because the work is complete or because the sequence is still loading.
HRESULT CTrack::ConnectAudioParams() {
    if (m_audioParamsConnected || (m_seq && m_seq->IsBeingLoaded()))
        return S_FALSE;
    if (!m_seq || !m_seq->GetAudioDocument())
        return E_FAIL;
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = m_seq->GetAutomationDoc(doc.GetAddressOf());
    if (FAILED(hr) || !doc)
        return FAILED(hr) ? hr : E_FAIL;
    // One row per connection. The pointer to the member lets both loops below fill and test the
    // track's own fields.
    struct Param {
        GUID type;
        double neutral;
        ComPtr<IParamConnection>* field;
    };
    const Param params[] = {{kAudioVolumeParam, kDefaultVolume, &m_volumeConn},
                            {kAudioPanParam, 0.5, &m_panConn},
                            {kAudioMuteParam, 0.0, &m_muteConn}};
    for (const Param& p : params) {
        // Left by an earlier attempt that failed later on; replacing it would drop a connection
        // that may already be bound.
        if (*p.field)
            continue;
        CString name;
        GetGuidNameInto(p.type, &name);
        if (FAILED(hr = CreateNamedConnection(kConnectionName, p.neutral, m_index, p.type,
                                              name.GetString(), kAnyParameter, doc.Get(),
                                              p.field->ReleaseAndGetAddressOf())))
            return hr;
    }
    // True for file versions 10.0 to 10.4: 10.4 takes the legacy path, 10.5 does not.
    const bool legacy = m_seq->GetFileVersion(0) == 10 && m_seq->GetFileVersion(1) >= 0 &&
                        m_seq->GetFileVersion(1) < 5;
    for (const Param& p : params) {
        // Mute keeps no value of its own across a disconnection.
        const bool restore = p.field != &m_muteConn;
        if (FAILED(hr = ConnectAudioParam(p.type, p.neutral, restore, legacy, p.field)))
            return hr;
    }
    // Set only after all three are bound, because this flag makes later calls return at once and
    // makes PersistPendingLevels write no entries.
    m_audioParamsConnected = 1;
    return hr;
}

// The counterpart of ConnectAudioParams: keeps each bound parameter's value and offset as a
// pending value, then drops the connections, the audio ones first and those in m_paramConns after
// them. The result is that of the last group lookup, or S_OK when there was no connection at all.
HRESULT CTrack::DisconnectAudioParams(BOOL leaveGangs) {
    HRESULT last = S_OK;
    // The flag own marks the track's volume, pan and mute, whose values are kept for the whole
    // type. Other connections are kept under their own parameter number, so two of the same type
    // do not overwrite each other.
    auto release = [&](ComPtr<IParamConnection>& conn, bool own) {
        if (!conn)
            return;
        ComPtr<IParamConnectionGroup> group;
        last = conn->GetConnectionGroup(group.GetAddressOf());
        if (last == S_OK && group) {
            double value = 0.0, offset = 0.0;
            // Read while the connection still belongs to the group; after the Unadvise below there
            // is no membership left to read through.
            group->GetValue(&value);
            group->GetOffsetValue(&offset);
            GUID type = GUID_NULL;
            std::uint32_t number = kAnyParameter;
            conn->GetParameterAttributes(&type, &number);
            SetPendingParam(type, own ? kAnyParameter : number, value, offset, 1);
            // The group leaves its gang before the connection leaves the group, and only when the
            // caller asks for it.
            if (leaveGangs) {
                ComPtr<IParamGang> gang;
                if (SUCCEEDED(group->GetGang(gang.GetAddressOf())) && gang)
                    gang->Unadvise(group.Get());
            }
            group->Unadvise(conn.Get());
        }
        // Reached without a group as well, so an unbound connection is let go too, though no value
        // is kept for it.
        conn = nullptr;
    };
    release(m_volumeConn, true);
    release(m_panConn, true);
    release(m_muteConn, true);
    for (ComPtr<IParamConnection>& conn : m_paramConns)
        release(conn, false);
    // The loop has already nulled the entries; this removes the empty slots.
    m_paramConns.clear();
    m_audioParamsConnected = 0;
    return last;
}

// Leaves null in out when the connection does not exist or has no group, so callers test the
// pointer. A group handed back carries a reference that the caller releases. out itself must not
// be null.
void CTrack::GetVolumeGroup(IParamConnectionGroup** out) {
    *out = nullptr;
    if (m_volumeConn)
        m_volumeConn->GetConnectionGroup(out);
}

void CTrack::GetPanGroup(IParamConnectionGroup** out) {
    *out = nullptr;
    if (m_panConn)
        m_panConn->GetConnectionGroup(out);
}

// An audio track answers from its own mute connection. Any other track answers from the on/off
// connection among its MIDI connections, and gives null while those do not exist.
void CTrack::GetMuteGroup(IParamConnectionGroup** out) {
    *out = nullptr;
    if (IsAudioTrack()) {
        if (m_muteConn)
            m_muteConn->GetConnectionGroup(out);
    } else if (m_midiConnections) {
        if (ITrackMidiConnection* onOff = m_midiConnections->GetOnOffConnection())
            onOff->GetParamConnection()->GetConnectionGroup(out);
    }
}

// The group is searched for on the first request and then kept in m_keyOffsetGroup. A search that
// finds nothing leaves the member null, so the next request searches again.
void CTrack::GetKeyOffsetGroup(IParamConnectionGroup** out) {
    *out = nullptr;
    if (!m_keyOffsetGroup)
        FindParamGroup(m_keyOffsetGroup.GetAddressOf(), kKeyOffsetParam, kAnyParameter, GUID_NULL,
                       GUID_NULL);
    // Assigns and tests in one step. The member keeps its own reference, so the caller needs a
    // second one to release.
    if ((*out = m_keyOffsetGroup.Get()))
        (*out)->AddRef();
}

// Works as GetKeyOffsetGroup does, with its own cached group and parameter id.
void CTrack::GetVelocityOffsetGroup(IParamConnectionGroup** out) {
    *out = nullptr;
    if (!m_velOffsetGroup)
        FindParamGroup(m_velOffsetGroup.GetAddressOf(), kVelocityOffsetParam, kAnyParameter,
                       GUID_NULL, GUID_NULL);
    if ((*out = m_velOffsetGroup.Get()))
        (*out)->AddRef();
}

// Looks the controller number up among the track's MIDI connections. A track without them, or
// without one for this controller, leaves null in out.
void CTrack::GetMidiControllerGroup(IParamConnectionGroup** out, std::int32_t controller) {
    *out = nullptr;
    if (!m_midiConnections)
        return;
    ITrackMidiConnection* connection = nullptr;
    // Zero is the found result here; the pointer is tested as well before it is followed.
    if (m_midiConnections->FindTrackMidiConnection(CTrackMidiConnections::kControllerParameter,
                                                   static_cast<std::uint32_t>(controller),
                                                   &connection, nullptr) == 0 &&
        connection)
        connection->GetParamConnection()->GetConnectionGroup(out);
}

// Without MIDI connections the answer is S_FALSE, which still passes SUCCEEDED: having nobody to
// send to is not an error.
HRESULT CTrack::SendToMidiConnections(const MidiConnectionWords& message) {
    return m_midiConnections ? m_midiConnections->SendToAll(message) : S_FALSE;
}

HRESULT CTrack::RenderMidiConnections(std::int32_t from, std::int32_t to, CMidiEventQueue* queue,
                                      CStream* stream, std::int32_t tickOffset) {
    // The value 1 equals S_FALSE, the same answer the two neighbouring methods give.
    if (!m_midiConnections)
        return 1;
    return m_midiConnections->RenderEnvelopes(from, to, queue, stream, tickOffset);
}

HRESULT CTrack::SetMidiConnectionValue(const MidiConnectionWords& target) {
    return m_midiConnections ? m_midiConnections->SetTargetValue(target) : S_FALSE;
}

// Fills *group with a matching group of this track. *group is read first and must therefore be
// null or a valid group: one already there is kept and no search is made. S_OK does not promise a
// group, since a search without matches can succeed too, so callers test the pointer.
HRESULT CTrack::FindParamGroup(IParamConnectionGroup** group, const GUID& type,
                               std::uint32_t number, const GUID& containerGuid,
                               const GUID& categoryGuid) {
    if (!group)
        return E_POINTER;
    if (*group)
        return S_OK;
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = m_seq ? m_seq->GetParamConnectionGroups(groups.GetAddressOf()) : E_FAIL;
    if (FAILED(hr))
        return hr;
    // The container class and m_index narrow the search to this track; the caller's ids and
    // parameter number narrow it further.
    GUID any = GUID_NULL, container = CONTAINER_TRACK, instance = containerGuid;
    GUID category = categoryGuid, parameter = type;
    ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    hr = groups->FindByAttribute(&any, &container, m_index, &instance, &any, &category, &parameter,
                                 number, nullptr, found.GetAddressOf(), &count);
    // A zero count skips the loop, so found is not touched when it is null, and hr still carries
    // the result of the search.
    if (FAILED(hr) || !found)
        count = 0;
    // The first group that more than one connection shares; the last
    // candidate whatever its count.
    for (std::uint32_t left = count; left > 0; --left) {
        // With connection counts of 1, 3 and 2 the second group is taken and the third is not
        // looked at. With 1 and 1 the first is passed over and the last is taken, because left has
        // come down to 1.
        ComPtr<IParamConnectionGroup> candidate;
        hr = found->Next(1, candidate.GetAddressOf(), nullptr);
        if (hr != S_OK || !candidate)
            break;
        std::uint32_t connections = 0;
        if (FAILED(hr = candidate->GetConnectionCount(&connections)))
            break;
        // Detach hands the candidate's reference to the caller. A candidate passed over is
        // released when the loop body ends.
        if (connections > 1 || left == 1) {
            *group = candidate.Detach();
            break;
        }
    }
    return hr;
}

// Maps a mix parameter code to its group. Audio tracks use their own connections for volume and
// pan, while other tracks use MIDI controllers 7 and 10, the standard channel volume and pan. An
// unknown code gives E_NOTIMPL; a known code whose group does not exist gives E_FAIL.
HRESULT CTrack::GetMixParamGroup(std::int32_t code, std::int32_t subIndex,
                                 IParamConnectionGroup** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const bool audio = IsAudioTrack();
    switch (code) {
        case 0:
            audio ? GetVolumeGroup(out) : GetMidiControllerGroup(out, 7);
            break;
        case 1:
            audio ? GetPanGroup(out) : GetMidiControllerGroup(out, 10);
            break;
        case 2:
            GetMuteGroup(out);
            break;
        case 16:
            GetKeyOffsetGroup(out);
            break;
        case 17:
            GetVelocityOffsetGroup(out);
            break;
        case 21:
            // Sub-index 0 selects controller 93 and 1 selects 91. An audio track or any other
            // sub-index leaves out null and so ends in E_FAIL.
            if (!audio && (subIndex == 0 || subIndex == 1))
                GetMidiControllerGroup(out, subIndex == 0 ? 93 : 91);
            break;
        default:
            return E_NOTIMPL;
    }
    return *out ? S_OK : E_FAIL;
}

HRESULT CTrack::NotifyParamGroups(const GUID& type, double value) {
    ComPtr<IParamConnectionGroups> groups;
    // No sequence or no groups means nobody to tell, which counts as success.
    if (!m_seq || FAILED(m_seq->GetParamConnectionGroups(groups.GetAddressOf())))
        return S_OK;
    const GUID container = CONTAINER_TRACK;
    return NotifyGroupsByAttribute(groups.Get(), &container, &type, value, m_index);
}

// Keeps a value for a parameter whose connection does not exist. For each type the map holds
// either one entry for the whole type or entries for single numbers, not both; FindPendingParam's
// fallbacks build on this.
HRESULT CTrack::SetPendingParam(const GUID& type, std::uint32_t number, double value,
                                double offsetValue, std::uint32_t flag) {
    // A value for the whole type replaces every number of it, and a value
    // for one number replaces the one kept for the whole type.
    if (number == kAnyParameter) {
        // The keys of one type lie next to each other, so starting at number 0 and erasing until
        // the type changes removes them all. Entries for numbers 7 and 10 both go when a value for
        // the whole type arrives.
        auto it = m_pendingValues.lower_bound(ParamKey{type, 0});
        while (it != m_pendingValues.end() && it->first.paramType == type)
            it = m_pendingValues.erase(it);
    } else {
        m_pendingValues.erase(ParamKey{type, number});
        m_pendingValues.erase(ParamKey{type, kAnyParameter});
    }
    m_pendingValues[ParamKey{type, number}] = PendingParamValue{value, offsetValue, flag};
    return S_OK;
}

// Returns FALSE when a value was found and TRUE when not, the reverse of what the BOOL suggests.
// On a miss the outputs are left untouched, so callers set their defaults beforehand. Each output
// pointer may be null.
BOOL CTrack::FindPendingParam(const GUID& type, std::uint32_t number, double* value,
                              double* offsetValue, std::uint32_t* flag) {
    auto it = m_pendingValues.find(ParamKey{type, number});
    if (it == m_pendingValues.end()) {
        if (number != kAnyParameter) {
            // A single number without an entry of its own takes the value kept for the whole type.
            it = m_pendingValues.find(ParamKey{type, kAnyParameter});
        } else {
            // A request for the whole type falls back to that type's first entry. lower_bound may
            // land on the next type when this one has none, so the type is compared before the
            // entry is used.
            it = m_pendingValues.lower_bound(ParamKey{type, 0});
            if (it != m_pendingValues.end() && it->first.paramType != type)
                it = m_pendingValues.end();
        }
    }
    if (it == m_pendingValues.end())
        return TRUE;
    if (value)
        *value = it->second.value;
    if (offsetValue)
        *offsetValue = it->second.offsetValue;
    if (flag)
        *flag = it->second.flag;
    return FALSE;
}

// E_POINTER tells that the track has no MIDI connections, E_FAIL that they hold no group for this
// controller.
HRESULT CTrack::EnableMidiControllerGroup(std::int32_t controller) {
    if (!m_midiConnections)
        return E_POINTER;
    ComPtr<IParamConnectionGroup> group;
    GetMidiControllerGroup(group.GetAddressOf(), controller);
    return group ? group->EnableGroup(TRUE) : E_FAIL;
}

// Passes the group's own answer through, so callers must tell S_OK from other success codes as
// well as from errors.
HRESULT CTrack::IsMidiControllerGroupEnabled(std::int32_t controller) {
    if (!m_midiConnections)
        return E_POINTER;
    ComPtr<IParamConnectionGroup> group;
    GetMidiControllerGroup(group.GetAddressOf(), controller);
    return group ? group->IsGroupEnabled() : E_FAIL;
}

// Copies only the attribute sets whose flags are on and leaves the rest of the record as it was,
// so the caller clears it first. An error stops the copying, with the sets read before it already
// in place.
HRESULT CTrack::FillConnectionAttributes(IParamConnection* connection,
                                         CONNECTION_ATTRIBUTES* record, BOOL parameter,
                                         BOOL container, BOOL category, BOOL type) {
    if (!connection || !record)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (parameter &&
        FAILED(hr = connection->GetParameterAttributes(&record->guidParameterType,
                                                       &record->dwParameterNum)))
        return hr;
    if (container &&
        FAILED(hr = connection->GetContainerAttributes(
                   &record->guidContainerID, &record->nContainerNum, &record->guidContainerGUID)))
        return hr;
    if (category && FAILED(hr = connection->GetCategoryAttributes(&record->guidCategoryID,
                                                                  &record->guidCategoryClsid)))
        return hr;
    if (type && FAILED(hr = connection->GetConnectionType(&record->guidTypeID)))
        return hr;
    return S_OK;
}

// Gives every member of a group new attributes: all members leave, the group's own attributes are
// deleted, and each member is changed and joined again. The flags choose which attribute sets are
// written from the record.
HRESULT CTrack::ReattachGroupConnections(IParamConnectionGroup* group,
                                         const CONNECTION_ATTRIBUTES& record, BOOL parameter,
                                         BOOL container, BOOL category, IParamConnection*) {
    if (!group)
        return E_POINTER;
    ComPtr<IEnumParamConnections> members;
    HRESULT hr = group->EnumParamConnections(members.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // Taken out of the enumeration first: leaving the group must not
    // change what is walked.
    std::vector<ComPtr<IParamConnection>> connections;
    ComPtr<IParamConnection> member;
    while (members && members->Next(1, member.ReleaseAndGetAddressOf(), nullptr) == S_OK && member)
        connections.push_back(member);
    // All members leave before the attributes are deleted. The vector holds a reference to each,
    // and the flag asks the group to stay although it becomes empty, since it is needed again
    // below.
    for (auto& c : connections)
        group->UnadviseEx(c.Get(), UNADVISE_KEEP_GROUP);
    if (FAILED(hr = group->DeleteAttributes()))
        return hr;
    CONNECTION_ATTRIBUTES r = record;
    for (auto& c : connections) {
        // The attribute changes are made between Lock and its release, and the connection joins
        // the group only after both, with its new attributes complete.
        c->Lock(TRUE);
        if (parameter)
            c->SetParameterAttributes(&r.guidParameterType, r.dwParameterNum);
        if (container)
            c->SetContainerAttributes(&r.guidContainerID, r.nContainerNum, &r.guidContainerGUID);
        if (category)
            c->SetCategoryAttributes(&r.guidCategoryID, &r.guidCategoryClsid);
        c->Lock(FALSE);
        group->Advise(c.Get());
    }
    return S_OK;
}

// Saves or loads the volume and pan values of an audio track whose connections do not exist. The
// layout is a 4-byte count followed by entries of 32 bytes each: a 16-byte type and two 8-byte
// doubles. Both branches must keep the same order and sizes.
HRESULT CTrack::PersistPendingLevels(CPersistDDX* ddx) {
    // Each entry: the parameter type, its value and its offset value.
    constexpr std::uint64_t kEntryBytes = 16 + 8 + 8;
    const GUID kept[] = {kAudioVolumeParam, kAudioPanParam};
    HRESULT hr;
    if (ddx->IsWriting()) {
        // Connected audio parameters are saved with their groups.
        std::vector<std::pair<GUID, PendingParamValue>> entries;
        if (IsAudioTrack() && !m_audioParamsConnected)
            for (const GUID& type : kept) {
                PendingParamValue v;
                if (!FindPendingParam(type, kAnyParameter, &v.value, &v.offsetValue, &v.flag))
                    entries.emplace_back(type, v);
            }
        std::uint32_t count = static_cast<std::uint32_t>(entries.size());
        // Written even when it is zero, because the reading side expects a count every time.
        if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
            return hr;
        for (auto& [type, v] : entries)
            if (FAILED(hr = ddx->ExchangeBytes(16, &type)) || FAILED(hr = ddx->ExchangeBytes(8, &v.value)) ||
                FAILED(hr = ddx->ExchangeBytes(8, &v.offsetValue)))
                return hr;
        return S_OK;
    }
    std::uint32_t count = 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    // No entries (the usual case) need no room.
    std::uint64_t left = 0;
    if (count != 0 && FAILED(hr = persist_io::BytesLeft(ddx->GetStream(), &left)))
        return hr;
    // Checks the count before the loop trusts it: 3 entries need 96 bytes. The product is formed
    // in 64 bits, where even the largest 32-bit count times 32 cannot overflow.
    if (std::uint64_t{count} * kEntryBytes > left)
        return STG_E_READFAULT;
    for (std::uint32_t i = 0; i < count; ++i) {
        GUID type = GUID_NULL;
        double value = 0.0, offset = 0.0;
        if (FAILED(hr = ddx->ExchangeBytes(16, &type)) || FAILED(hr = ddx->ExchangeBytes(8, &value)) ||
            FAILED(hr = ddx->ExchangeBytes(8, &offset)))
            return hr;
        // Only the two levels, and only values a fader can hold.
        const bool known = type == kAudioVolumeParam || type == kAudioPanParam;
        // A NaN fails every one of these comparisons and is refused along with values out of
        // range.
        const bool sound = value >= 0.0 && value <= 1.0 && offset >= 0.0 && offset <= 1.0;
        // A refused entry has already been read in full, so the next one still starts at the right
        // byte.
        if (known && sound)
            SetPendingParam(type, kAnyParameter, value, offset, 1);
    }
    return S_OK;
}
