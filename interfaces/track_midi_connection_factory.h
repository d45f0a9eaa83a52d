// How the data model makes a track's parameter connections without knowing
// the MIDI engine's classes: ITrackMidiConnectionFactory creates the track
// MIDI output connection, the MIDI input connection, the two-state (on/off)
// connection and the passive track parameter connection, each as an
// IParamConnection with one reference. The MIDI engine implements it and the
// program registers it at start-up. ITrackMidiConnection is the MIDI side of
// the first three, which the model sets up, sends through and stores.
// User-interface thread, except SendMessage and SetTargetValue, which the play
// thread may call under the owning set's lock.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct IParamConnection;
struct IUnknown;
class CFile;
class CMidiEventQueue;
class CStream;
class IMidiConnectionTrack;

// The five words of a message handed to a track's MIDI connections; the model
// passes them on. A value is a double (0..1) as its bits, low word first.
//   send:         words 0-1 the value; 2-4 zero.
//   target value: word 0 the message kind (0 controller, 1 NRPN, 2 RPN,
//                 ...), word 1 the number (controller, NRPN, RPN or note;
//                 not compared for kinds without one), words 2-3 the value.
struct MidiConnectionWords {
    std::uint32_t words[5] = {0, 0, 0, 0, 0};

    static void PutValue(std::uint32_t* two, double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        two[0] = static_cast<std::uint32_t>(bits);
        two[1] = static_cast<std::uint32_t>(bits >> 32);
    }
    static double GetValue(const std::uint32_t* two) {
        const std::uint64_t bits = two[0] | (std::uint64_t{two[1]} << 32);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    static MidiConnectionWords Send(double value) {
        MidiConnectionWords m;
        PutValue(&m.words[0], value);
        return m;
    }
    static MidiConnectionWords Target(std::int32_t kind, std::uint32_t number, double value) {
        MidiConnectionWords m;
        m.words[0] = static_cast<std::uint32_t>(kind);
        m.words[1] = number;
        PutValue(&m.words[2], value);
        return m;
    }
};

class ITrackMidiConnection {
public:
    // The connection's IParamConnection (no reference added); the MIDI side
    // lives exactly as long as it does.
    virtual IParamConnection* GetParamConnection() = 0;

    // The binding: message kind (0 controller, 1 NRPN, 2 RPN, ...), the number
    // of each kind that has one, channel, port.
    virtual HRESULT SetMessageType(std::int32_t kind) = 0;
    virtual HRESULT SetControllerNumber(std::uint16_t number) = 0;
    virtual HRESULT SetNrpnNumber(std::uint16_t number) = 0;
    virtual HRESULT SetRpnNumber(std::uint16_t number) = 0;
    virtual HRESULT SetChannel(std::uint16_t channel) = 0;
    virtual HRESULT SetPort(std::uint16_t port) = 0;
    // The owning track (not owned); null detaches.
    virtual void SetOwnerTrack(IMidiConnectionTrack* track) = 0;
    // Set on the connections a track makes for itself; they are never saved.
    virtual BOOL IsDefault() = 0;
    virtual void SetDefault(BOOL isDefault) = 0;
    // An input connection its owner does not want saved, or a loaded
    // connection that asked not to be added.
    virtual BOOL IsSkipped() = 0;
    virtual void SetSkipped(BOOL skip) = 0;
    // Suspended connections neither send nor react to input; a new or loaded
    // connection stays suspended until its owner has bound it.
    virtual void SetSuspended(BOOL suspended) = 0;

    // The connection's own stored form. Load sets *fileResult to 4 on a short
    // read and fails.
    virtual HRESULT Save(CFile* file) = 0;
    virtual HRESULT Load(CFile* file, std::int32_t* fileResult) = 0;

    // Input connections: enters the connection in its project's MIDI input
    // tables (S_FALSE when already there). Output connections: E_NOTIMPL.
    virtual HRESULT Register() = 0;
    // Output connections: SendMessage sends the value at once, as a live
    // change would be sent (nothing while suspended or while the track holds
    // its live sends: S_OK); SetTargetValue gives the parameter the value
    // through its connection group when the connection is bound to that kind
    // and number (S_OK), else S_FALSE. E_INVALIDARG for a value outside 0..1.
    // Input and on/off connections send nothing: S_FALSE.
    virtual HRESULT SendMessage(const MidiConnectionWords& message) = 0;
    virtual HRESULT SetTargetValue(const MidiConnectionWords& target) = 0;

    // Output connections: renders the parameter's envelope for the ticks
    // [from, to) as MIDI events into the queue and/or the stream, moved by
    // `tickOffset`. The other connections render nothing (E_NOTIMPL).
    virtual HRESULT RenderEnvelope(CMidiEventQueue* queue, CStream* stream, std::int32_t from,
                                   std::int32_t to, std::int32_t tickOffset) {
        return E_NOTIMPL;
    }

protected:
    ~ITrackMidiConnection() = default;
};

class ITrackMidiConnectionFactory {
public:
    // Each makes a connection in the automation document (`document`, an
    // IUnknown of the project's IAutomationDoc) with a fresh ID, suspended,
    // and hands out its IParamConnection (one reference) and its MIDI side.
    // E_POINTER for a null out or document; otherwise the first failure with
    // nothing left behind.
    virtual HRESULT CreateTrackMidiOutConnection(IUnknown* document, IParamConnection** out,
                                                 ITrackMidiConnection** midi) = 0;
    virtual HRESULT CreateMidiInConnection(IUnknown* document, IParamConnection** out,
                                           ITrackMidiConnection** midi) = 0;
    virtual HRESULT CreateTwoStateConnection(IUnknown* document, IParamConnection** out,
                                             ITrackMidiConnection** midi) = 0;
    // A passive connection for a track-side parameter, bound to `target` (the
    // automation document) with a fresh ID; a non-null owner token is stored
    // in it. E_POINTER for a null out or target; E_UNEXPECTED when the new
    // connection already has an owner token.
    virtual HRESULT CreateTrackParamConnection(IParamConnection** out, IUnknown* target,
                                               IUnknown* ownerToken) = 0;

protected:
    ~ITrackMidiConnectionFactory() = default;
};
