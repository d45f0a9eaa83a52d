// MIDI output connections: an automatable parameter sent out as a MIDI
// message. CMidiOutConnection sends every value it is told of at once on its
// own port and channel. CTrackMidiOutConnection is a MIDI track's own
// parameter (volume, pan, reverb, chorus): it sends live changes on the
// track's channel and renders the parameter's envelope, for a tick range,
// into the track's effect event queue while playing or into a stream when a
// file is written; the range being recorded is kept out of the rendering.
//
// Threads: notifications come from the automation library's threads and
// hold the connection's lock; RenderEnvelope and Emit run on the playback or
// file-writing thread under the decimator's lock.
#pragma once

#include <cstdint>

#include "midi/connections/base_midi_connection.h"
#include "midi/connections/envelope_segment_decimator.h"
#include "model/automation/passive_notifications.h"
#include "midi/connections/recorded_range.h"
#include "midi/connections/track_midi_side.h"

class CFile;
class CMidiEventQueue;
class CStream;
class IMidiConnectionTrack;

class CMidiOutConnection : public CPassiveNotifications<CBaseMidiConnection> {
public:
    // The base's blocks, then the neutral value as the last value sent.
    HRESULT Initialize() override;
    // Sends the group's current value (not the argument): S_OK and nothing
    // sent while suspended, S_FALSE without a group, else BuildEvent's status.
    HRESULT OnNotify(double value) override;
    // Sends the neutral value.
    HRESULT OnReset() override;

    // The value moved by the group's offset: the product of the fader gains
    // for controller 7, the pan offset law for controller 10, else
    // v + 2(o - 0.5); held to 0..1.
    double CombineOffset(double value, double offset) const;

protected:
    CMidiOutConnection() = default;
    template <class C>
    friend HRESULT NewParamConnection(C** out, IUnknown* document, IUnknown* outer);

    // The group's value and offset, the offset applied when `combine`.
    // False without a group.
    bool ReadGroupValue(IParamConnectionGroup* group, bool combine, double* value, double* offset);
    // Builds and sends the value at once on the port and channel.
    HRESULT SendNow(double value, std::int32_t channel);
};

class CTrackMidiOutConnection final : public CMidiOutConnection, public CEnvelopeSegmentDecimator {
public:
    // The kinds whose values have 14 bits, with their smaller change threshold.
    static constexpr double kThreshold7 = 1.0 / 128;
    static constexpr double kThreshold14 = 1.0 / 16384;

    HRESULT Initialize() override;
    HRESULT OnNotify(double value) override;
    HRESULT OnAddEnvelope(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segments, std::int64_t start,
                          std::int64_t end) override;
    HRESULT OnFlushEnvelope(std::int64_t start, std::int64_t end) override;
    HRESULT OnPunchIn(std::int64_t start, PUNCH_TYPE type) override;
    HRESULT OnPunchOut(std::int64_t end, PUNCH_TYPE type) override;
    HRESULT OnEndRecord() override;

    // Renders the envelope for the ticks [from, to) into the queue (events on
    // the connection's port) and/or the stream, every time moved by
    // `tickOffset`. S_FALSE while suspended, E_FAIL with neither target.
    HRESULT RenderEnvelope(CMidiEventQueue* queue, CStream* stream, std::int32_t from,
                           std::int32_t to, std::int32_t tickOffset);
    void Emit(double value, std::int32_t tick, BOOL force) override;

    // The track's own sends. SendValue sends `value` (0..1) at once on the
    // port and the track's channel as a live change is sent: S_OK and
    // nothing sent while suspended or while the track holds its live sends;
    // else BuildEvent's status. SetTargetValue hands `value` to the
    // connection group as the parameter's new value when the connection is
    // bound to `kind` and `number`, and sends it as OnNotify does (S_FALSE
    // when not bound so; E_FAIL without a group, else the group's failure).
    // E_INVALIDARG for a value outside 0..1.
    HRESULT SendValue(double value);
    HRESULT SetTargetValue(std::int32_t kind, std::uint32_t number, double value);

    // The base record, then the reserved value, the recording flag, the tick
    // offset and the built-in flag.
    HRESULT Save(CFile* file) override;
    HRESULT Load(CFile* file, std::int32_t reserved, std::int32_t* result) override;

    // The side a track's owner binds, saves and loads through.
    ITrackMidiConnection* GetTrackMidiSide() { return &m_side; }
    void SetTrack(IMidiConnectionTrack* track) { m_track = track; }
    IMidiConnectionTrack* GetTrack() const { return m_track; }
    void SetBuiltIn(BOOL builtIn) { m_builtIn = builtIn; }
    BOOL IsBuiltIn() const { return m_builtIn; }
    BOOL IsRecording() const { return m_range.IsRecording(); }
    std::int32_t GetExcludedStart() const { return m_range.GetStart(); }
    std::int32_t GetExcludedEnd() const { return m_range.GetEnd(); }

private:
    CTrackMidiOutConnection() = default;
    ~CTrackMidiOutConnection() override = default;
    template <class C>
    friend HRESULT NewParamConnection(C** out, IUnknown* document, IUnknown* outer);

    // The channel a message goes on: the track's, else the connection's own;
    // 0 when outside 0..15.
    std::int32_t SendChannel();
    HRESULT SendLiveValue(double value);
    bool IsLiveSendHeld();
    void AddToStream(const CEvent& event);

    double m_reserved = 0.0;
    CMidiEventQueue* m_queue = nullptr;
    CStream* m_stream = nullptr;
    IMidiConnectionTrack* m_track = nullptr;
    CRecordedRange m_range;
    std::int32_t m_tickOffset = 0;
    BOOL m_builtIn = 0;
    double m_lastRendered = 0.0;
    CTrackMidiSide m_side{this};
};

// A new output connection in the document's connection table, with a fresh
// ID and one reference. E_POINTER for a null out or document, E_OUTOFMEMORY,
// or the document's failure, with nothing left behind.
HRESULT CreateMidiOutConnection(CMidiOutConnection** out, IUnknown* document, IUnknown* outer);
HRESULT CreateTrackMidiOutConnection(CTrackMidiOutConnection** out, IUnknown* document,
                                     IUnknown* outer);
