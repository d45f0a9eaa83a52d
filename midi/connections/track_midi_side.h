// CTrackMidiSide: the MIDI side a track's owner sees of a track output, input
// or on/off connection. Each of those connections holds one as a member, so
// the side lives exactly as long as its connection; it forwards to the
// connection and keeps the owner's default and skip marks.
#pragma once

#include <cstdint>

#include "interfaces/track_midi_connection_factory.h"

class CBaseMidiConnection;
class CMidiInConnection;
class CTrackMidiOutConnection;
class CTwoStateParamConnection;

class CTrackMidiSide final : public ITrackMidiConnection {
public:
    explicit CTrackMidiSide(CTrackMidiOutConnection* connection);
    explicit CTrackMidiSide(CMidiInConnection* connection);
    explicit CTrackMidiSide(CTwoStateParamConnection* connection);
    CTrackMidiSide(const CTrackMidiSide&) = delete;
    CTrackMidiSide& operator=(const CTrackMidiSide&) = delete;
    ~CTrackMidiSide() = default;

    IParamConnection* GetParamConnection() override { return m_param; }
    // The on/off connection has no message binding: E_NOTIMPL.
    HRESULT SetMessageType(std::int32_t kind) override;
    HRESULT SetControllerNumber(std::uint16_t number) override;
    HRESULT SetNrpnNumber(std::uint16_t number) override;
    HRESULT SetRpnNumber(std::uint16_t number) override;
    HRESULT SetChannel(std::uint16_t channel) override;
    HRESULT SetPort(std::uint16_t port) override;
    // Input connections belong to no track and ignore it.
    void SetOwnerTrack(IMidiConnectionTrack* track) override;
    BOOL IsDefault() override { return m_default; }
    void SetDefault(BOOL isDefault) override { m_default = isDefault ? TRUE : FALSE; }
    BOOL IsSkipped() override { return m_skipped; }
    void SetSkipped(BOOL skip) override { m_skipped = skip ? TRUE : FALSE; }
    // The on/off connection is never suspended.
    void SetSuspended(BOOL suspended) override;
    // The on/off connection stores nothing of its own.
    HRESULT Save(CFile* file) override;
    HRESULT Load(CFile* file, std::int32_t* fileResult) override;
    HRESULT Register() override;
    // Output connections send and set target values (the word layouts are
    // the interface's); input and on/off connections answer S_FALSE.
    HRESULT SendMessage(const MidiConnectionWords& message) override;
    HRESULT SetTargetValue(const MidiConnectionWords& target) override;
    // Output connections render their envelope; the others E_NOTIMPL.
    HRESULT RenderEnvelope(CMidiEventQueue* queue, CStream* stream, std::int32_t from,
                           std::int32_t to, std::int32_t tickOffset) override;

private:
    IParamConnection* m_param = nullptr;
    CBaseMidiConnection* m_midi = nullptr;  // null for the on/off connection
    CTrackMidiOutConnection* m_out = nullptr;
    CMidiInConnection* m_in = nullptr;
    CTwoStateParamConnection* m_twoState = nullptr;
    BOOL m_default = FALSE;
    BOOL m_skipped = FALSE;
};
