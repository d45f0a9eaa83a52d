// CTrackConnectionFactory: the MIDI engine's maker of a track's parameter
// connections, which the data model reaches through
// ITrackMidiConnectionFactory: track MIDI output, MIDI input and on/off
// connections, each handed out with its MIDI side, and the passive track
// parameter connection. Every input connection it makes enters the one
// manager given at construction. User-interface thread.
#pragma once

#include "interfaces/track_midi_connection_factory.h"

class CMidiInConnectionMgr;

class CTrackConnectionFactory final : public ITrackMidiConnectionFactory {
public:
    explicit CTrackConnectionFactory(CMidiInConnectionMgr& inputs) : m_inputs(inputs) {}
    CTrackConnectionFactory(const CTrackConnectionFactory&) = delete;
    CTrackConnectionFactory& operator=(const CTrackConnectionFactory&) = delete;

    HRESULT CreateTrackMidiOutConnection(IUnknown* document, IParamConnection** out,
                                         ITrackMidiConnection** midi) override;
    HRESULT CreateMidiInConnection(IUnknown* document, IParamConnection** out,
                                   ITrackMidiConnection** midi) override;
    HRESULT CreateTwoStateConnection(IUnknown* document, IParamConnection** out,
                                     ITrackMidiConnection** midi) override;
    HRESULT CreateTrackParamConnection(IParamConnection** out, IUnknown* target,
                                       IUnknown* ownerToken) override;

    CMidiInConnectionMgr& Inputs() { return m_inputs; }

private:
    CMidiInConnectionMgr& m_inputs;
};
