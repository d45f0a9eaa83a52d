/*
 * Keeps a track's MIDI connections in step with the envelope of a stream that joins or leaves it.
 * Both entry points read the envelope's parameter type and index, let TrackMidiKind decide whether
 * the parameter goes out as MIDI, and then work on the track's connection set. Detaching is handed
 * the track, while attaching finds it through the stream, so the stream must already sit in its
 * container by then. With nothing to do they return TRUE, which has the value of S_FALSE and so
 * passes a SUCCEEDED test.
 */
#include "model/seq/stream_midi_connections.h"

#include "interfaces/automation.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "model/streams/stream.h"
#include "interfaces/stream_track.h"
#include "platform/com/unknown.h"

namespace {

CTrack* ContainingTrack(CStream* stream) {
    // The cast is unchecked, so it holds only while the container of a stream's track is a CTrack.
    IStreamTrack* track = stream ? stream->GetTrack() : nullptr;
    return track ? static_cast<CTrack*>(track->GetTrackContainer()) : nullptr;
}

// Takes the connection out of its group, if it has one.
void LeaveGroup(ITrackMidiConnection* connection) {
    IParamConnection* p = connection->GetParamConnection();
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (p->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
        group->Unadvise(p);
}

}  // namespace

std::int32_t TrackMidiKind(const GUID& type, std::uint32_t index) {
    struct Kind {
        GUID type;
        std::int32_t kind;
    };
    static constexpr Kind kKinds[] = {
        {platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A"), 0},
        {platform::com::guidOf("B7BDD95C-001C-11D4-8544-009027DC745A"), 2},
        {platform::com::guidOf("B7BDD95D-001C-11D4-8544-009027DC745A"), 1},
        {platform::com::guidOf("B7BDD95E-001C-11D4-8544-009027DC745A"), -1},
        {platform::com::guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F"), 9},
        {platform::com::guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54"), 6},
    };
    // The top byte of the index is the channel and the low 24 bits are the number. 0x0300000A is
    // number 10 on channel 3, so it gets past the channel-0 test below and goes on to the table.
    const std::uint32_t number = index & 0xFFFFFFu;
    const std::uint32_t channel = index >> 24;
    if (type == CTrackMidiConnections::kControllerParameter && channel == 0 &&
        (number == 7 || number == 10 || number == 91 || number == 93))
        return -2;
    for (const Kind& k : kKinds)
        if (k.type == type)
            return k.kind;
    // Callers stop at -2 but carry on with -1, so the two answers must stay distinct.
    return -2;
}

HRESULT DetachStreamMidiConnections(CStream* stream, CTrack* track) {
    CParamConnectionEnvelope* envelope = stream ? stream->GetEnvelopeObject() : nullptr;
    if (!envelope || !track)
        return TRUE;
    GUID type = GUID_NULL;
    std::uint32_t index = 0;
    const HRESULT hr = envelope->GetParameterAttributes(&type, &index);
    if (FAILED(hr))
        return hr;
    CTrackMidiConnections* set = track->GetMidiConnections();
    if (TrackMidiKind(type, index) == -2 || !set)
        return TRUE;
    ITrackMidiConnection* out = nullptr;
    ITrackMidiConnection* in = nullptr;
    // The two directions are looked up separately, and each is then handled alone, so a track with
    // just one of them is cleaned up as well.
    set->FindTrackMidiConnection(type, index, &out, nullptr);
    set->FindTrackMidiConnection(type, index, nullptr, &in);
    if (out) {
        // LeaveGroup calls into the connection, so it has to run before the set lets go of it.
        LeaveGroup(out);
        set->RemoveTrackMidiConnection(out);
    }
    if (in) {
        LeaveGroup(in);
        set->RemoveTrackMidiInConnection(in);
    }
    return 0;
}

HRESULT AttachStreamMidiConnection(CStream* stream) {
    CParamConnectionEnvelope* envelope = stream ? stream->GetEnvelopeObject() : nullptr;
    if (!envelope)
        return TRUE;
    GUID type = GUID_NULL;
    std::uint32_t index = 0;
    HRESULT hr = envelope->GetParameterAttributes(&type, &index);
    if (FAILED(hr))
        return hr;
    const std::int32_t kind = TrackMidiKind(type, index);
    CTrack* track = ContainingTrack(stream);
    CTrackMidiConnections* set = track ? track->GetMidiConnections() : nullptr;
    if (kind == -2 || !set)
        return TRUE;
    ITrackMidiConnection* existing = nullptr;
    // A connection already in the set is resumed and bound again, so the parameter does not get a
    // second one.
    if (set->FindTrackMidiConnection(type, index, &existing, nullptr) == S_OK && existing) {
        existing->SetSuspended(FALSE);
        existing->GetParamConnection()->BindToConnectionGroup();
        return 0;
    }

    ITrackMidiConnectionFactory* factory = GetTrackMidiConnectionFactory();
    platform::com::ComPtr<IAutomationDoc> document;
    if (!factory || !track->GetSeq() ||
        FAILED(track->GetSeq()->GetAutomationDoc(document.GetAddressOf())) || !document)
        return E_FAIL;
    platform::com::ComPtr<IParamConnection> param;  // our reference, dropped on every path
    ITrackMidiConnection* midi = nullptr;
    if (FAILED(factory->CreateTrackMidiOutConnection(document.Get(), param.GetAddressOf(), &midi)) ||
        !param || !midi)
        return E_FAIL;
    if (FAILED(param->Lock(TRUE)))
        return E_FAIL;
    GUID connectionType = CONNTYPE_MIDI;
    GUID container = CONTAINER_TRACK;
    GUID category = CATEGORY_MIXER;
    GUID none = GUID_NULL;
    // The chain stops at the first call that fails. Its outcome is kept in a variable so that the
    // lock is released before the function returns, on failure too.
    const bool set_up = SUCCEEDED(param->SetConnectionType(&connectionType)) &&
                        SUCCEEDED(param->SetParameterAttributes(&type, index)) &&
                        SUCCEEDED(param->SetContainerAttributes(&container, track->GetTrackId(), &none)) &&
                        SUCCEEDED(param->SetCategoryAttributes(&category, &none));
    param->Lock(FALSE);
    if (!set_up)
        return E_FAIL;
    // Kind -1 skips this block and gets only a channel. Kinds 6 and 9 get a message type but no
    // number.
    if (kind >= 0) {
        midi->SetMessageType(kind);
        // Controllers, NRPNs and RPNs carry the parameter's number, each in its own field.
        const auto number = static_cast<std::uint16_t>(index & 0xFFFFFFu);
        if (kind == 0)
            midi->SetControllerNumber(number);
        else if (kind == 1)
            midi->SetNrpnNumber(number);
        else if (kind == 2)
            midi->SetRpnNumber(number);
    }
    midi->SetChannel(static_cast<std::uint16_t>(index >> 24));
    // A track that refuses the connection simply goes without it.
    if (FAILED(set->AddTrackMidiConnection(midi)))
        return 0;
    midi->SetSuspended(FALSE);
    // The connection is already in the set here, so a failed bind takes it out again before
    // reporting the error.
    if (FAILED(param->BindToConnectionGroup())) {
        set->RemoveTrackMidiConnection(midi);
        return E_FAIL;
    }
    return 0;
}
