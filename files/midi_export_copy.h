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

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "model/events/event.h"
#include "platform/system/cstring.h"

class CSeq;
class CTrack;

// 48.16 ticks to whole ticks, a half tick rounding up.
inline std::int64_t RoundToWholeTicks(std::int64_t uticks) {
    return (uticks + 0x8000) >> 16;
}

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

// A track's events left in their one stream instead of being listed: the
// chunk writer reads them in place, in stream order, after the listed
// events of the same tick. Only a plain stream goes in place: every event
// in tick form and in time order, no patch change (it spreads into several
// messages), no lyric, no clip envelope and no reset lead-in.
struct MidiExportInPlace {
    const CEvent* events = nullptr;
    std::int32_t count = 0;
    std::int64_t base = 0;  // the stream's absolute offset, 48.16 ticks
    std::int64_t windowStart = 0;
    std::int64_t windowEnd = 0;
    std::int64_t timeOffset = 0;
    std::int32_t keyOffset = 0;
    std::int32_t velocityOffset = 0;
    bool forceChannel = false;
    std::uint8_t channel = 0;

    // For the writer's loop: an event's tick (false when it starts outside
    // the window), its kind byte with the track's channel, a note's key,
    // velocity and length.
    bool Tick(const CEvent& source, std::int32_t* tick) const;
    std::uint8_t KindByte(const CEvent& source) const;
    void Note(const CEvent& source, std::uint8_t* key, std::uint8_t* velocity,
              std::int32_t* duration) const;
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
    // With `inPlace`, a plain stream's events may be left in the stream
    // (GetInPlace) rather than listed.
    std::int32_t MergeTrack(CTrack* track, bool format1, bool leadIn, std::int32_t leadTicks,
                            bool inPlace = false);
    // Orders the stream by tick; equal ticks keep the order they were added.
    void SortStream();
    // The stream's events, in order once sorted.
    std::size_t GetEventCount() const { return m_stream.size(); }
    const MidiExportEvent& GetEvent(std::size_t i) const { return m_stream[i]; }
    // The events left in place by the last merge (none: count 0).
    const MidiExportInPlace& GetInPlace() const { return m_inPlace; }
    // The in-place event `index` as a listed one; false when it starts
    // outside the stream's window and is not exported.
    bool InPlaceEvent(std::int32_t index, MidiExportEvent* out) const;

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
    // Leaves the track's events in place when it has one plain stream.
    bool LeaveInPlace(CTrack* track, std::int32_t channel);

    CSeq* m_seq;
    std::int32_t m_port = 0;
    CString m_name;
    std::vector<MidiExportEvent> m_stream;
    MidiExportInPlace m_inPlace;
    // The events the copy made itself (set-up messages, spread patches).
    std::deque<CEvent> m_made;
    std::vector<MidiExportTempo> m_tempos;
    std::vector<MidiExportMeter> m_meters;
    std::vector<MidiExportMarker> m_markers;
};

// A key moved by an offset, folded back into 0..127 by octaves: below 0 it
// keeps its pitch class in the lowest octave, above 127 in 108..119.
std::int32_t OffsetMidiKey(std::int32_t key, std::int32_t offset);

// Read for every event of a large export, so kept inline: they read the
// event's data bytes directly (a note's key and velocity in the first two,
// its length in ticks in the second word) rather than through the
// event's out-of-line getters.
[[gnu::always_inline]] inline bool MidiExportInPlace::Tick(const CEvent& source,
                                                           std::int32_t* tick) const {
    // 48.16 ticks in the low 48 bits of a tick-form time, sign-extended.
    const auto own = static_cast<std::int64_t>(source.GetOwnTimeValue() << 16) >> 16;
    const std::int64_t uticks = base + own;
    if (uticks < windowStart || uticks >= windowEnd)
        return false;
    const std::int64_t placed = ((uticks + 0x8000) >> 16) + timeOffset;
    *tick = static_cast<std::int32_t>(placed < 0 ? 0 : placed > 0x7FFFFFFF ? 0x7FFFFFFF : placed);
    return true;
}

[[gnu::always_inline]] inline std::uint8_t MidiExportInPlace::KindByte(const CEvent& source) const {
    const std::uint8_t kindByte = source.GetKindByte();
    if (forceChannel && CEvent::IsChannelKind(kindByte))
        return static_cast<std::uint8_t>((kindByte & 0xF0) | channel);
    return kindByte;
}

[[gnu::always_inline]] inline void MidiExportInPlace::Note(const CEvent& source, std::uint8_t* key,
                                                           std::uint8_t* velocity,
                                                           std::int32_t* duration) const {
    const std::uint8_t* data = source.GetData();
    const std::int32_t own = data[0] & 0x7F;
    *key = static_cast<std::uint8_t>(keyOffset == 0 ? own : OffsetMidiKey(own, keyOffset));
    std::int32_t level = data[1] & 0x7F;
    if (velocityOffset != 0)
        level = std::clamp(level + velocityOffset, 1, 127);
    *velocity = static_cast<std::uint8_t>(level);
    const auto length =
        static_cast<std::int32_t>(std::uint32_t{data[4]} | std::uint32_t{data[5]} << 8 |
                                  std::uint32_t{data[6]} << 16 | std::uint32_t{data[7]} << 24);
    *duration = length > 0 ? length : 0;
}

inline bool CMidiExportCopy::InPlaceEvent(std::int32_t index, MidiExportEvent* out) const {
    const CEvent& source = m_inPlace.events[index];
    if (!m_inPlace.Tick(source, &out->tick))
        return false;
    out->event = &source;
    out->kindByte = m_inPlace.KindByte(source);
    out->duration = 0;
    out->key = 0;
    out->velocity = 0;
    if (out->Kind() == CEvent::NOTE)
        m_inPlace.Note(source, &out->key, &out->velocity, &out->duration);
    return true;
}

// The project's ordinary tracks in their order (the special track left out).
std::vector<CTrack*> GetExportTracks(CSeq* seq);

// A mix level of 0..1 as a controller value: round(level × 127) in 0..127.
std::int32_t MixLevelToController(double level);
