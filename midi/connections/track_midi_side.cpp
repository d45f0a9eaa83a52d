/*
 * Forwards the track owner's calls to the connection the side was built for, with null pointers in
 * place of a type tag. Each constructor sets just the pointers its connection can serve, and each
 * method tests the one it needs before forwarding. A call the connection cannot serve has no
 * effect and ends in E_NOTIMPL, S_FALSE or S_OK, depending on the method.
 */
#include "midi/connections/track_midi_side.h"

#include "midi/connections/midi_in_connection.h"
#include "midi/connections/midi_out_connection.h"
#include "midi/connections/two_state_param_connection.h"

// Runs from the connection's own member initialiser, so it may store the address but must not call
// the connection, which is still being constructed.
CTrackMidiSide::CTrackMidiSide(CTrackMidiOutConnection* connection)
    : m_param(connection), m_midi(connection), m_out(connection) {}

CTrackMidiSide::CTrackMidiSide(CMidiInConnection* connection)
    : m_param(connection), m_midi(connection), m_in(connection) {}

// m_midi stays null because this class does not derive from CBaseMidiConnection; the binding
// setters rely on that.
CTrackMidiSide::CTrackMidiSide(CTwoStateParamConnection* connection)
    : m_param(connection), m_twoState(connection) {}

HRESULT CTrackMidiSide::SetMessageType(std::int32_t kind) {
    return m_midi ? m_midi->SetMessageType(static_cast<CBaseMidiConnection::eMsgType>(kind))
                  : E_NOTIMPL;
}

HRESULT CTrackMidiSide::SetControllerNumber(std::uint16_t number) {
    return m_midi ? m_midi->SetControllerNumber(number) : E_NOTIMPL;
}

HRESULT CTrackMidiSide::SetNrpnNumber(std::uint16_t number) {
    return m_midi ? m_midi->SetNrpnNumber(number) : E_NOTIMPL;
}

HRESULT CTrackMidiSide::SetRpnNumber(std::uint16_t number) {
    return m_midi ? m_midi->SetRpnNumber(number) : E_NOTIMPL;
}

HRESULT CTrackMidiSide::SetChannel(std::uint16_t channel) {
    return m_midi ? m_midi->SetChannel(channel) : E_NOTIMPL;
}

HRESULT CTrackMidiSide::SetPort(std::uint16_t port) {
    return m_midi ? m_midi->SetPort(port) : E_NOTIMPL;
}

void CTrackMidiSide::SetOwnerTrack(IMidiConnectionTrack* track) {
    if (m_out)
        m_out->SetTrack(track);
    else if (m_twoState)
        m_twoState->SetTrack(track);
}

void CTrackMidiSide::SetSuspended(BOOL suspended) {
    if (m_midi)
        m_midi->SetSuspended(suspended);
}

HRESULT CTrackMidiSide::Save(CFile* file) {
    if (!file)
        return E_POINTER;
    // An on/off connection writes no bytes here and Load reads none for it, so both leave the file
    // at the same position.
    return m_midi ? m_midi->Save(file) : S_OK;
}

HRESULT CTrackMidiSide::Load(CFile* file, std::int32_t* fileResult) {
    if (!file || !fileResult)
        return E_POINTER;
    *fileResult = 0;
    // The result was cleared first, so it is defined even when nothing is read.
    return m_midi ? m_midi->Load(file, 0, fileResult) : S_OK;
}

HRESULT CTrackMidiSide::Register() {
    return m_in ? m_in->Register() : E_NOTIMPL;
}

HRESULT CTrackMidiSide::SendMessage(const MidiConnectionWords& message) {
    if (!m_out)
        return S_FALSE;
    return m_out->SendValue(MidiConnectionWords::GetValue(&message.words[0]));
}

HRESULT CTrackMidiSide::SetTargetValue(const MidiConnectionWords& target) {
    if (!m_out)
        return S_FALSE;
    // The first word is the kind and the second the number, so the value starts at the third; in
    // SendMessage it starts at the first.
    return m_out->SetTargetValue(static_cast<std::int32_t>(target.words[0]), target.words[1],
                                 MidiConnectionWords::GetValue(&target.words[2]));
}

HRESULT CTrackMidiSide::RenderEnvelope(CMidiEventQueue* queue, CStream* stream, std::int32_t from,
                                       std::int32_t to, std::int32_t tickOffset) {
    return m_out ? m_out->RenderEnvelope(queue, stream, from, to, tickOffset) : E_NOTIMPL;
}
