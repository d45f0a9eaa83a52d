// CTwoStateParamConnection: the automation connection of a MIDI track's
// on/off parameter. A new value makes the track resolve its MIDI routing
// again; while the project plays, the parameter's envelope is rendered into
// on/off records of the track's effect event queue, one per change of state.
// The state is on above 0.5.
//
// Threads: notifications come from the automation library's threads,
// rendering and Emit run on the playback thread under the decimator's lock;
// the connection's own fields are plain (one writer at a time by design).
#pragma once

#include <cstdint>

#include "midi/connections/envelope_segment_decimator.h"
#include "midi/connections/param_connection_factory.h"
#include "model/automation/passive_notifications.h"
#include "midi/connections/recorded_range.h"
#include "midi/connections/track_midi_side.h"
#include "model/automation/param_connection.h"

class CMidiEventQueue;
class IMidiConnectionTrack;

class CTwoStateParamConnection final
    : public CPassiveNotifications<CParamConnection<CTwoStateParamConnection>>,
      public CEnvelopeSegmentDecimator {
public:
    HRESULT Initialize() override { return S_OK; }
    // An on/off parameter: MPT_BOOL in "%", range 0..1.
    HRESULT GetParamInfo(_MP_PARAMINFO* pInfo) override;

    // Only for a connection of the active project's automation document and
    // with a track: the routing is resolved again and the value kept.
    HRESULT OnNotify(double value) override;
    HRESULT OnReset() override { return OnNotify(0.0); }
    HRESULT OnAddEnvelope(std::uint32_t count, _MP_ENVELOPE_SEGMENT* segments, std::int64_t start,
                          std::int64_t end) override;
    HRESULT OnFlushEnvelope(std::int64_t start, std::int64_t end) override;
    HRESULT OnPunchIn(std::int64_t start, PUNCH_TYPE type) override;
    HRESULT OnPunchOut(std::int64_t end, PUNCH_TYPE type) override;
    HRESULT OnEndRecord() override;

    // The side a track's owner binds, saves and loads through.
    ITrackMidiConnection* GetTrackMidiSide() { return &m_side; }
    void SetTrack(IMidiConnectionTrack* track) { m_track = track; }
    IMidiConnectionTrack* GetTrack() const { return m_track; }
    // Renders the ticks [from, to) into on/off records of the queue. S_OK.
    HRESULT RenderEnvelope(CMidiEventQueue* queue, std::int32_t from, std::int32_t to);
    void Emit(double value, std::int32_t tick, BOOL force) override;

    double GetLastValue() const { return m_last; }
    BOOL IsRecording() const { return m_range.IsRecording(); }

private:
    CTwoStateParamConnection() = default;
    ~CTwoStateParamConnection() override = default;
    template <class C>
    friend HRESULT NewParamConnection(C** out, IUnknown* document, IUnknown* outer);

    CMidiEventQueue* m_queue = nullptr;
    CRecordedRange m_range;
    double m_last = 0.0;
    IMidiConnectionTrack* m_track = nullptr;
    CTrackMidiSide m_side{this};
};

// A new on/off connection in the document's connection table, with a fresh
// ID and one reference. E_POINTER for a null out or document, E_OUTOFMEMORY,
// or the document's failure, with nothing left behind.
HRESULT CreateTwoStateParamConnection(CTwoStateParamConnection** out, IUnknown* document,
                                      IUnknown* outer);
