// What one track chunk of an exported Standard MIDI File holds, in plain
// MIDI terms: the events of one track (format 1) or of every track
// (format 0) at their absolute whole ticks, transposed, velocity-shifted and
// moved to the track's channel, cut to their clips and clip mute envelopes,
// with patch changes spread into bank selects and program changes and the
// track's mix settings as controllers at the start. It also holds the
// tempo, meter and marker maps as they are to be written, shifted when the
// file leaves room for reset messages before the music.
// User-interface thread; one export at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "model/events/event.h"
#include "platform/system/cstring.h"

class CSeq;
class CTrack;

// One exported event at `tick` (internal ticks, 960 per quarter): the
// event in its stream (or one the copy made), with the kind byte (channel
// included) and a note's key and velocity as the track changes them. The
// event's own time, channel, key and velocity are not read. The events of
// the project must not change while a copy refers to them.
struct MidiExportEvent {
    std::int32_t tick = 0;
    std::int32_t duration = 0;  // notes: ticks until the note-off
    const CEvent* event = nullptr;
    std::uint8_t kindByte = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::uint8_t Kind() const { return CEvent::MaskKind(kindByte); }
};

struct MidiExportTempo {
    std::int32_t tick = 0;
    std::int32_t tempo = 12000;  // beats per minute × 100
};

struct MidiExportMeter {
    std::int32_t tick = 0;
    std::int32_t beats = 4;
    std::int32_t denominatorCode = 2;
    std::int32_t key = 0;
};

struct MidiExportMarker {
    std::int32_t tick = 0;
    CString name;
};

class CMidiExportCopy {
public:
    // A copy for the project; null without a project.
    static std::unique_ptr<CMidiExportCopy> Create(CSeq* seq);

    // The project's maps, shifted by a reset lead-in: tempo entries after the
    // first and every marker by `tickShift` ticks, meter entries after the
    // first by `measureShift` measures of the first meter (the same ticks).
    void CopyMaps(std::int32_t tickShift, std::int32_t measureShift);

    void ClearStream();
    // Adds the track's set-up messages and events (see the header comment).
    // `format1` asks for set-up messages whatever the channel; `leadIn` moves
    // the set-up messages into beat 2 of measure 1 and everything from the
    // track's first note on by `leadTicks`. 1, or 0 when an event cannot be
    // made.
    std::int32_t MergeTrack(CTrack* track, bool format1, bool leadIn, std::int32_t leadTicks);
    // Orders the stream by tick; equal ticks keep the order they were added.
    void SortStream();
    // The stream's events, in order once sorted.
    std::size_t GetEventCount() const { return m_stream.size(); }
    const MidiExportEvent& GetEvent(std::size_t i) const { return m_stream[i]; }

    CSeq* GetSeq() const { return m_seq; }
    std::int32_t GetPort() const { return m_port; }
    const CString& GetTrackName() const { return m_name; }
    const std::vector<MidiExportTempo>& GetTempos() const { return m_tempos; }
    const std::vector<MidiExportMeter>& GetMeters() const { return m_meters; }
    const std::vector<MidiExportMarker>& GetMarkers() const { return m_markers; }

private:
    explicit CMidiExportCopy(CSeq* seq) : m_seq(seq) {}
    // Tick of measure 1, beat 2, tick `tick` through the first meter.
    std::int32_t SetupTick(std::int32_t tick) const;
    void Add(std::int32_t tick, const CEvent& event, std::int32_t duration);
    void AddAudioSetup(CTrack* track, bool leadIn);
    bool AddTrackSetup(CTrack* track, std::int32_t channel, bool leadIn, std::int32_t firstNote);
    // The controller events of the track's output connections, their
    // envelopes rendered through the project's automation document window by
    // window up to the track's end and moved by `leadTicks`. False when the
    // document cannot render.
    bool AddTrackAutomation(CTrack* track, std::int32_t leadTicks);
    bool AddStreamEvents(CTrack* track, std::int32_t channel, bool leadIn, std::int32_t leadTicks,
                         std::int32_t firstNote);

    CSeq* m_seq;
    std::int32_t m_port = 0;
    CString m_name;
    std::vector<MidiExportEvent> m_stream;
    // The events the copy made itself (set-up messages, spread patches).
    std::deque<CEvent> m_made;
    std::vector<MidiExportTempo> m_tempos;
    std::vector<MidiExportMeter> m_meters;
    std::vector<MidiExportMarker> m_markers;
};

// The project's ordinary tracks in their order (the special track left out).
std::vector<CTrack*> GetExportTracks(CSeq* seq);

// A key moved by an offset, folded back into 0..127 by octaves: below 0 it
// keeps its pitch class in the lowest octave, above 127 in 108..119.
std::int32_t OffsetMidiKey(std::int32_t key, std::int32_t offset);

// A mix level of 0..1 as a controller value: round(level × 127) in 0..127.
std::int32_t MixLevelToController(double level);
