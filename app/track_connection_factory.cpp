#include "app/track_connection_factory.h"

#include "midi/connections/midi_in_connection.h"
#include "midi/connections/midi_out_connection.h"
#include "midi/connections/track_param_connection.h"
#include "midi/connections/two_state_param_connection.h"

namespace app {

namespace {

// Hands out a new connection's IParamConnection (its one reference) and its
// MIDI side, or clears both on failure.
template <class C>
HRESULT HandOut(HRESULT hr, C* connection, IParamConnection** out, ITrackMidiConnection** midi) {
    if (FAILED(hr) || !connection) {
        *out = nullptr;
        *midi = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    *out = connection;
    *midi = connection->GetTrackMidiSide();
    return S_OK;
}

class CTrackConnectionFactory final : public ITrackMidiConnectionFactory {
public:
    HRESULT CreateTrackMidiOutConnection(IUnknown* document, IParamConnection** out,
                                         ITrackMidiConnection** midi) override {
        if (!out || !midi)
            return E_POINTER;
        CTrackMidiOutConnection* c = nullptr;
        return HandOut(::CreateTrackMidiOutConnection(&c, document, nullptr), c, out, midi);
    }
    // Every input connection of the process enters the one manager that
    // watches the MIDI input monitor: only the active project plays input.
    HRESULT CreateMidiInConnection(IUnknown* document, IParamConnection** out,
                                   ITrackMidiConnection** midi) override {
        if (!out || !midi)
            return E_POINTER;
        CMidiInConnection* c = nullptr;
        return HandOut(::CreateMidiInConnection(&c, document, nullptr, &m_inputs), c, out, midi);
    }
    HRESULT CreateTwoStateConnection(IUnknown* document, IParamConnection** out,
                                     ITrackMidiConnection** midi) override {
        if (!out || !midi)
            return E_POINTER;
        CTwoStateParamConnection* c = nullptr;
        return HandOut(::CreateTwoStateParamConnection(&c, document, nullptr), c, out, midi);
    }
    HRESULT CreateTrackParamConnection(IParamConnection** out, IUnknown* target,
                                       IUnknown* ownerToken) override {
        return ::CreateTrackParamConnection(out, target, ownerToken);
    }

    CMidiInConnectionMgr& Inputs() { return m_inputs; }

private:
    CMidiInConnectionMgr m_inputs;
};

// Never destroyed: the input monitor it observes may go first at exit;
// ReleaseTrackMidiInputs lets go of everything while both are there.
CTrackConnectionFactory& Factory() {
    static CTrackConnectionFactory* factory = new CTrackConnectionFactory;
    return *factory;
}

}  // namespace

ITrackMidiConnectionFactory& TrackConnectionFactory() {
    return Factory();
}

CMidiInConnectionMgr& TrackMidiInputs() {
    return Factory().Inputs();
}

void ReleaseTrackMidiInputs() {
    CMidiInConnectionMgr& inputs = Factory().Inputs();
    inputs.StopObserving();
    inputs.RemoveAll();
}

}  // namespace app
