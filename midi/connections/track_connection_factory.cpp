/*
 * Builds a track's connections by calling the global maker of each class and passing the typed
 * result on as interface pointers. Three of the four methods check both out pointers, run the
 * maker into a local, and let HandOut split the object into its parameter interface and its MIDI
 * side. The side is part of the connection and carries no reference of its own, so it must not be
 * used after the connection's last release. The passive connection has no side and is passed
 * straight through.
 */
#include "midi/connections/track_connection_factory.h"

#include "midi/connections/midi_in_connection.h"
#include "midi/connections/midi_out_connection.h"
#include "midi/connections/track_param_connection.h"
#include "midi/connections/two_state_param_connection.h"

namespace {

// Hands out a new connection's IParamConnection (its one reference) and its
// MIDI side, or clears both on failure. Called after the maker has run: the
// connection pointer is read here, not as an argument beside the call.
template <class C>
HRESULT HandOut(HRESULT hr, C* connection, IParamConnection** out, ITrackMidiConnection** midi) {
    if (FAILED(hr) || !connection) {
        *out = nullptr;
        *midi = nullptr;
        // A maker that reports success but gives no object becomes E_FAIL, so success never comes
        // with null pointers.
        return FAILED(hr) ? hr : E_FAIL;
    }
    *out = connection;
    *midi = connection->GetTrackMidiSide();
    return S_OK;
}

}  // namespace

HRESULT CTrackConnectionFactory::CreateTrackMidiOutConnection(IUnknown* document,
                                                              IParamConnection** out,
                                                              ITrackMidiConnection** midi) {
    if (!out || !midi)
        return E_POINTER;
    CTrackMidiOutConnection* c = nullptr;
    // The leading :: is needed: inside the class the bare name finds this method, whose parameters
    // differ.
    const HRESULT hr = ::CreateTrackMidiOutConnection(&c, document, nullptr);
    return HandOut(hr, c, out, midi);
}

HRESULT CTrackConnectionFactory::CreateMidiInConnection(IUnknown* document,
                                                        IParamConnection** out,
                                                        ITrackMidiConnection** midi) {
    if (!out || !midi)
        return E_POINTER;
    CMidiInConnection* c = nullptr;
    const HRESULT hr = ::CreateMidiInConnection(&c, document, nullptr, &m_inputs);
    return HandOut(hr, c, out, midi);
}

HRESULT CTrackConnectionFactory::CreateTwoStateConnection(IUnknown* document,
                                                          IParamConnection** out,
                                                          ITrackMidiConnection** midi) {
    if (!out || !midi)
        return E_POINTER;
    // Starts null because the maker leaves it unwritten when the document is null.
    CTwoStateParamConnection* c = nullptr;
    const HRESULT hr = ::CreateTwoStateParamConnection(&c, document, nullptr);
    return HandOut(hr, c, out, midi);
}

HRESULT CTrackConnectionFactory::CreateTrackParamConnection(IParamConnection** out,
                                                            IUnknown* target,
                                                            IUnknown* ownerToken) {
    // `target` arrives as the maker's document, so a null target gives E_POINTER.
    return ::CreateTrackParamConnection(out, target, ownerToken);
}
