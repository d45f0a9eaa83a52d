/*
 * Flattens a track into records ordered by tick: its setup messages, its rendered automation and
 * the events of its streams. A record points at its event, either one owned here in m_made or one
 * still inside a stream of the project, so the streams must not be edited while the records are in
 * use. MergeTrack appends and does not sort; clearing before it and sorting after it are separate
 * calls. Where a track needs no changes beyond plain offsets, its events are not listed at all:
 * m_inPlace then describes the stream's own array and the offsets to apply while reading it. The
 * tempo, meter and marker copies are independent of the tracks.
 */
#include "files/midi_export_copy.h"
#include "files/midi_file_options.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "interfaces/automation.h"
#include "interfaces/time_server.h"
#include "midi/translate/bank_select.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/time_math.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace {

// The first-note tick of a track without notes: tests for a later tick then fail for whatever lies
// below it.
constexpr std::int32_t kNoNote = 0x7FFFFFFF;
constexpr std::int32_t kReverbSend = 1;
constexpr std::int32_t kChorusSend = 0;
constexpr std::int32_t kBankLsbController = 32;
// The clip's mute envelope: an event where it stands above one half is
// silent and is not exported.
constexpr GUID kClipMuteParameter = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

// Narrows to 32 bits without wrapping: -5 becomes 0, and anything past 0x7FFFFFFF stays there.
std::int32_t ClampTick(std::int64_t tick) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, 0, 0x7FFFFFFF));
}

// The stream's window in absolute 48.16 ticks: an event is exported when
// it starts inside it.
struct StreamWindow {
    explicit StreamWindow(CStream* stream)
        : start(stream->GetAbsStart().GetTicks64()), end(stream->GetAbsEnd().GetTicks64()) {}
    // Half-open: an event exactly at the end is left out, and a window of no length contains
    // nothing.
    bool Contains(std::int64_t uticks) const { return uticks >= start && uticks < end; }
    std::int64_t start;
    std::int64_t end;
};

// Shared by the first-note search, the event walk and the in-place check, so that the three agree
// on which streams count.
bool IsExportedStream(CStream* stream) {
    if (!stream)
        return false;
    const std::int32_t cls = stream->GetStreamClass();
    return cls != CStream::kClassAudio && cls != CStream::kClassAutomation;
}

// The value of an envelope stream at a project time; false without one.
bool EnvelopeValueAt(CStream* envelope, const CXTime& at, double* value) {
    // An empty envelope counts as no envelope, so the caller keeps its default; *value is meant to
    // be used on true only.
    if (!envelope || envelope->GetEventCount() == 0)
        return false;
    std::int64_t time = at.GetRefTime();
    return SUCCEEDED(envelope->GetValueAt(&time, value));
}

// The mask keeps an out-of-range channel from spilling into the kind bits: 17 becomes 1. Number
// and value are passed on as given.
CEvent Controller(std::int32_t channel, std::int32_t number, std::int32_t value) {
    return CEvent(static_cast<std::uint8_t>(CEvent::CONTROL | (channel & 0x0F)), number, value);
}

}  // namespace

// A key moved out of 0..127 keeps its note name and changes octave instead of sticking at the
// limit. Below the range it lands in 0..11, above it in 108..119: key 5 moved by -6 gives 11, key
// 120 moved by 12 gives 132 and so 108.
std::int32_t OffsetMidiKey(std::int32_t key, std::int32_t offset) {
    const std::int32_t moved = key + offset;
    // The remainder of a negative number is negative or zero in C++, hence the added 12 and the
    // second remainder: -1 gives 11, -12 gives 0.
    if (moved < 0)
        return ((moved % 12) + 12) % 12;
    if (moved > 127)
        return moved % 12 + 108;
    return moved;
}

std::int32_t MixLevelToController(double level) {
    if (!std::isfinite(level))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::lround(level * 127.0), 0L, 127L));
}

// The tracks in the order of their ids, without special ones; a null project gives an empty list,
// and an id that yields no track is passed over.
std::vector<CTrack*> GetExportTracks(CSeq* seq) {
    std::vector<CTrack*> tracks;
    if (!seq)
        return tracks;
    std::vector<std::int32_t> ids;
    // The first list is used only if its length matches the track count; a failed or differing one
    // is replaced by GetAllTrackIds.
    if (FAILED(seq->GetTrackIds(&ids, FALSE)) ||
        static_cast<std::int32_t>(ids.size()) != seq->GetTrackCount(FALSE))
        ids = seq->GetAllTrackIds();
    for (const std::int32_t id : ids) {
        CTrack* track = nullptr;
        if (SUCCEEDED(seq->GetTrackById(id, &track)) && track && !track->IsSpecial())
            tracks.push_back(track);
    }
    return tracks;
}

// The other methods use m_seq without a null check, so no copy is made without a project.
std::unique_ptr<CMidiExportCopy> CMidiExportCopy::Create(CSeq* seq) {
    if (!seq)
        return nullptr;
    return std::unique_ptr<CMidiExportCopy>(new CMidiExportCopy(seq));
}

// Replaces the three lists; a map the project lacks leaves its list empty. The first tempo and the
// first meter keep their places so that they also govern the lead-in, while later entries and each
// marker move. With a tickShift of 3840, tempos at 0 and 1920 come out at 0 and 5760, but a marker
// at 0 moves to 3840. Both shifts must describe the same length of lead-in, or meters drift from
// tempos and markers.
void CMidiExportCopy::CopyMaps(std::int32_t tickShift, std::int32_t measureShift) {
    m_tempos.clear();
    m_meters.clear();
    m_markers.clear();
    if (const CTempoMap* tempos = m_seq->GetTempoMap()) {
        for (int i = 0; i < tempos->GetEntryCount(); ++i) {
            const CTempoEntry* entry = tempos->GetEntry(i);
            const std::int64_t shift = i > 0 ? tickShift : 0;
            m_tempos.push_back({ClampTick(entry->tick + shift), entry->tempo});
        }
    }
    if (const CMeterMap* meters = m_seq->GetMeterMap()) {
        const CMeterEntry* first = meters->GetEntry(0);
        // Whole measures of the first meter: the lead-in lies inside it.
        const std::int64_t measureTicks =
            std::int64_t{measureShift} * (first ? first->ticksPerMeasure : 3840);
        // With a first meter of 3840 ticks per measure and a measureShift of 2, later meters move
        // by 7680 ticks.
        for (int i = 0; i < meters->GetEntryCount(); ++i) {
            const CMeterEntry* entry = meters->GetEntry(i);
            const std::int64_t shift = i > 0 ? measureTicks : 0;
            m_meters.push_back({ClampTick(entry->startTick + shift), entry->beats,
                                entry->denominatorCode, entry->key});
        }
    }
    if (const CMarkerMap* markers = m_seq->GetMarkerMap()) {
        for (int i = 0; i < markers->GetCount(); ++i) {
            const CMarker* marker = markers->GetMarker(i);
            m_markers.push_back(
                {ClampTick(RoundToWholeTicks(markers->GetMarkerTicks(*marker)) + tickShift),
                 marker->name});
        }
        // Markers of other kinds may sort differently once in ticks.
        std::stable_sort(
            m_markers.begin(), m_markers.end(),
            [](const MidiExportMarker& a, const MidiExportMarker& b) { return a.tick < b.tick; });
    }
}

// A place in measure 1, beat 2, `tick` ticks in. Without a meter map the beat before it is taken
// as 960 ticks, so slot 13 is tick 973.
std::int32_t CMidiExportCopy::SetupTick(std::int32_t tick) const {
    std::int32_t at = 960 + tick;
    if (const CMeterMap* meters = m_seq->GetMeterMap())
        meters->MbtToTicks(&at, 1, 2, tick);
    return at;
}

// Copies the event into m_made, since callers pass locals and scratch events that are gone before
// the list is read. The record keeps the address of the copy, so m_made must be a container that
// does not move its elements as it grows. Key and velocity are filled for notes only.
void CMidiExportCopy::Add(std::int32_t tick, const CEvent& event, std::int32_t duration) {
    const CEvent& made = m_made.emplace_back(event);
    const bool note = made.GetKind() == CEvent::NOTE;
    m_stream.push_back({tick, duration, &made, made.GetKindByte(),
                        note ? made.GetKey() : std::uint8_t{0},
                        note ? made.GetVelocity() : std::uint8_t{0}});
}

// The records and the events they may point at are dropped together; clearing m_made alone would
// leave dangling pointers. MergeTrack adds to what is there, so call this first when a track is to
// stand alone.
void CMidiExportCopy::ClearStream() {
    m_stream.clear();
    m_made.clear();
    m_inPlace = MidiExportInPlace{};
}

// Records on equal ticks must keep the order they were added in, since a bank select has to stay
// ahead of its program change and setup ahead of the notes; hence the stable sort. Events left in
// place are not touched.
void CMidiExportCopy::SortStream() {
    const auto byTick = [](const MidiExportEvent& a, const MidiExportEvent& b) {
        return a.tick < b.tick;
    };
    // The entries are small records that refer to their events, so moving
    // them is cheap and the writer then reads them in place.
    if (!std::is_sorted(m_stream.begin(), m_stream.end(), byTick))
        std::stable_sort(m_stream.begin(), m_stream.end(), byTick);
}

// An audio track exports only its volume and pan, on channel 0. With a lead-in they use slot 3,
// the one AddTrackSetup gives the controllers of channel 0.
void CMidiExportCopy::AddAudioSetup(CTrack* track, bool leadIn) {
    CStrip& strip = track->GetStrip();
    const std::int32_t at = leadIn ? SetupTick(3) : 0;
    Add(at, Controller(0, 7, MixLevelToController(strip.GetVolume())), 0);
    Add(at, Controller(0, 10, MixLevelToController(strip.GetPan())), 0);
}

// Adds the track's patch and its mix controllers. The channel must be 0..15, as MergeTrack checks,
// because it is merged into the kind byte unmasked. False means that the patch could not be turned
// into messages; nothing has been added by then.
bool CMidiExportCopy::AddTrackSetup(CTrack* track, std::int32_t channel, bool leadIn,
                                    std::int32_t firstNote) {
    CStrip& strip = track->GetStrip();
    // A patch of -1 means none is set: bank and program are left out, and the controllers still
    // follow.
    if (strip.patch != -1) {
        const std::int32_t method = strip.instrument;
        const std::int32_t bank = strip.bank;
        const std::int32_t program = strip.patch & 0x7F;
        CEvent events[3];
        if (leadIn) {
            CEvent patch(static_cast<std::uint8_t>(CEvent::PATCH | channel));
            patch.SetPatch(static_cast<std::uint8_t>(program), static_cast<std::uint8_t>(method),
                           static_cast<std::int16_t>(bank));
            const int n = ExpandPatchToEvents(patch, events);
            if (n == 0)
                return false;
            // In a lead-in each channel owns five ticks: slot 0 for bank controllers other than
            // 32, slot 1 for controller 32, slot 2 for the program and slot 3 for the mix
            // controllers. Channel 2 thus uses offsets 10 to 13, so that channels sharing one list
            // do not collide and the bank precedes the program after sorting.
            for (int i = 0; i < n; ++i) {
                std::int32_t slot = 5 * channel;
                if (events[i].GetKind() == CEvent::PATCH)
                    slot += 2;
                else if (events[i].GetControlNumber() == kBankLsbController)
                    slot += 1;
                Add(SetupTick(slot), events[i], 0);
            }
        } else {
            // The sixth argument is 1 if the first note lies at tick 3 or later and 0 if it comes
            // sooner; a track without notes has kNoNote and gets 1. The ticks are read back from
            // the events that were laid out.
            const int n = LayOutPatchMessages(method, bank, program, channel, 0,
                                              firstNote > 2 ? 1 : 0, events);
            // Only a negative count is a failure here, whereas the lead-in branch also fails on
            // zero.
            if (n < 0)
                return false;
            for (int i = 0; i < n; ++i)
                Add(events[i].GetTick(), events[i], 0);
        }
    }
    // The controllers share one tick, so the order of the list below is the order in which they
    // are written.
    const std::int32_t at = leadIn ? SetupTick(5 * channel + 3) : 0;
    for (const std::int32_t number : {10, 91, 93, 7}) {
        // The exact code matters: a success other than S_OK skips the controller, while a failure
        // still lets volume and pan through if stripOnly holds.
        const HRESULT control = track->IsMidiControllerGroupEnabled(number);
        double level = 0.0;
        if (number == 10 || number == 7) {
            level = number == 10 ? strip.GetPan() : strip.GetVolume();
            // A track without the control (no connection set, or no group for
            // it) keeps a volume or pan set on it (by a file read or the user)
            // as a pending value of the strip: that value is written back, or
            // the next read would lose it.
            double kept = 0.0, offset = 0.0;
            std::uint32_t flag = 0;
            const bool stripOnly =
                FAILED(control) &&
                !track->FindPendingParam(CTrackMidiConnections::kControllerParameter,
                                         static_cast<std::uint32_t>(number), &kept, &offset, &flag);
            if (control != S_OK && !stripOnly)
                continue;
        } else {
            if (control != S_OK)
                continue;
            // A send that cannot be read is still written, with a level of 0.
            float send = 0.0f;
            if (SUCCEEDED(track->GetMixParam(kSendLevelCode,
                                             number == 91 ? kReverbSend : kChorusSend, &send)))
                level = send;
        }
        Add(at, Controller(channel, number, MixLevelToController(level)), 0);
    }
    return true;
}

namespace {

// The earliest note start over the exported streams, in whole ticks. A note that the mute envelope
// silences still counts, as mutes are not looked at here.
std::int32_t FirstNoteTick(CTrack* track) {
    std::int64_t first = kNoNote;
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        if (!IsExportedStream(stream))
            continue;
        const StreamWindow window(stream);
        for (std::int32_t e = 0; e < stream->GetEventCount(); ++e) {
            std::int64_t at = 0;
            const CEvent* event = stream->ReadEvent(e, &at);
            if (event && event->GetKind() == CEvent::NOTE && window.Contains(at)) {
                first = std::min(first, RoundToWholeTicks(at));
                break;  // events are in time order
            }
        }
    }
    return ClampTick(first);
}

}  // namespace

// Lists the events of the exported streams with the track's offsets applied. A channel outside
// 0..15 leaves each event on its own. False comes from a patch that cannot be laid out; the
// records added before it stay in the list.
bool CMidiExportCopy::AddStreamEvents(CTrack* track, std::int32_t channel, bool leadIn,
                                      std::int32_t leadTicks, std::int32_t firstNote) {
    CStrip& strip = track->GetStrip();
    const std::int32_t keyOffset = strip.keyOffset.load();
    const std::int32_t velocityOffset = strip.velocityOffset.load();
    const std::int64_t timeOffset = strip.timeOffset;
    const bool forceChannel = channel >= 0 && channel < 16;
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        if (!IsExportedStream(stream))
            continue;
        CStream* mute = stream->FindLinkedEnvelopeStream(kClipMuteParameter);
        CStream* velocity = stream->FindClipEnvelopeStream();
        // The lookup can answer the stream itself, which must not act as its own velocity
        // envelope.
        if (velocity == stream)
            velocity = nullptr;
        ITimeConvert* converter = stream->GetConverter();
        const StreamWindow window(stream);
        // Kept per stream: each stream decides anew where its part before the notes ends.
        bool noteSeen = false;
        const std::int32_t count = stream->GetEventCount();
        // A record holding its own tick-form time is placed from the
        // stream's offset, looked up once; others ask the stream.
        const std::int64_t base = stream->GetAbsOffset().GetTicks64();
        for (std::int32_t e = 0; e < count; ++e) {
            std::int64_t uticks = 0;
            const CEvent* source = stream->GetEvent(e);
            CXTime own;
            own.SetRawValue(source ? source->GetOwnTimeValue() : 0);
            if (source && source->GetKindByte() != CEvent::SHAPE && own.IsTickForm())
                uticks = vexil_time::SaturatingAdd(base, own.GetTicks64());
            else
                source = stream->GetEvent(e, &uticks);
            if (!source || !window.Contains(uticks))
                continue;
            double muted = 0.0;
            // An envelope without a value at this time leaves the event audible, as does a value
            // of exactly 0.5.
            if (mute && EnvelopeValueAt(mute, CXTime(converter, uticks), &muted) && muted > 0.5)
                continue;
            // The source event is referred to, not copied: what the track
            // changes (channel, key, velocity) travels beside it.
            std::uint8_t kindByte = source->GetKindByte();
            if (forceChannel && source->IsChannelKind())
                kindByte = static_cast<std::uint8_t>((kindByte & 0xF0) | channel);
            const std::uint8_t kind = source->GetKind();
            std::uint8_t key = 0;
            std::uint8_t noteVelocity = 0;
            // The window was tested on the exact time, so an event just before the end is kept
            // even if it rounds to the end tick.
            const std::int64_t raw = RoundToWholeTicks(uticks);
            std::int32_t duration = 0;
            if (kind == CEvent::NOTE) {
                noteSeen = true;
                key = static_cast<std::uint8_t>(OffsetMidiKey(source->GetKey(), keyOffset));
                noteVelocity = source->GetVelocity();
                double envelope = 0.0;
                std::int32_t shift = velocityOffset;
                // The envelope's value is cut towards zero and added to the track's offset.
                // Velocity 100 with offset 20 and envelope 15.7 gives 135, held at 127. The lower
                // limit is 1 because a note-on of velocity 0 means note-off in MIDI.
                if (velocity && EnvelopeValueAt(velocity, CXTime(converter, uticks), &envelope))
                    shift += static_cast<std::int32_t>(envelope);
                if (shift != 0)
                    noteVelocity =
                        static_cast<std::uint8_t>(std::clamp(noteVelocity + shift, 1, 127));
                // A note's length is always held in ticks: no time server
                // is needed to read it.
                CXTime length(nullptr, std::int64_t{0});
                source->GetDurationTime(length, false);
                if (!length.IsTickForm())
                    length = source->GetDuration(converter, false);
                duration = std::max(length.GetTick(), 0);
            } else if (kind == CEvent::LYRIC && raw >= firstNote) {
                // A lyric at or after the first note moves with the notes, even where it precedes
                // the note in its stream.
                noteSeen = true;
            }
            std::int64_t tick = raw;
            // Events ahead of the first note stay inside the lead-in; the note and what follows it
            // move. With a first note at 480 and leadTicks 3840, a controller at 0 stays at 0 and
            // the note goes to 4320. A controller also at 480 moves only if it comes after the
            // note in its stream.
            if (leadIn && (noteSeen || raw > firstNote))
                tick += leadTicks;
            // The track's own offset comes after the lead-in test, which compares unshifted ticks;
            // a result below 0 is held at 0.
            tick += timeOffset;
            const std::int32_t placed = ClampTick(tick);
            // A patch becomes separate messages, so it goes through Add instead of being referred
            // to. Program 0xFF is passed as -1, and the channel is taken from kindByte, which
            // already carries a forced one.
            if (kind == CEvent::PATCH) {
                const std::int32_t program = source->GetPatchNumber();
                CEvent messages[3];
                const int n = LayOutPatchMessages(source->GetBankMethod(), source->GetBank(),
                                                  program == 0xFF ? -1 : program, kindByte & 0x0F,
                                                  placed, 1, messages);
                if (n < 0)
                    return false;
                for (int i = 0; i < n; ++i)
                    Add(messages[i].GetTick(), messages[i], 0);
                continue;
            }
            m_stream.push_back({placed, duration, source, kindByte, key, noteVelocity});
        }
    }
    return true;
}

namespace {

// Makes a project the active one for the object's life: the track's output
// connections read tick times through the active project's time server.
class ActiveSeqScope {
public:
    explicit ActiveSeqScope(CBaseSeqCont* seq) : m_previous(GetActiveSeq()) {
        SetActiveSeq(nullptr);
        SetActiveSeq(seq);
    }
    // Runs on early returns from the render loop too, so a failed export does not leave its
    // project active.
    ~ActiveSeqScope() { SetActiveSeq(m_previous); }
    ActiveSeqScope(const ActiveSeqScope&) = delete;
    ActiveSeqScope& operator=(const ActiveSeqScope&) = delete;

private:
    CBaseSeqCont* m_previous;
};

// Ends a render pass however the export leaves it.
class RenderPass {
public:
    // The renderer is borrowed and must outlive this object. End is called only after a Begin that
    // succeeded.
    explicit RenderPass(IAutomationRenderer* renderer) : m_renderer(renderer) {}
    ~RenderPass() {
        if (m_begun)
            m_renderer->End();
    }
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;
    HRESULT Begin() {
        const HRESULT hr = m_renderer->Begin(0);
        m_begun = SUCCEEDED(hr);
        return hr;
    }

private:
    IAutomationRenderer* m_renderer;
    bool m_begun = false;
};

constexpr double kAutomationWindowSeconds = 4.0;
// Reference time counts units of 100 nanoseconds: one window of 4 seconds is 40,000,000.
constexpr double kRefTimePerSecond = 1e7;

}  // namespace

// Renders the track's controller connections window by window into a temporary stream, then copies
// the events into the list. A track without connections succeeds with nothing added; a missing
// automation document, renderer, time server or stream fails, and MergeTrack passes that on as 0.
bool CMidiExportCopy::AddTrackAutomation(CTrack* track, std::int32_t leadTicks) {
    if (!track->HasMidiConnections())
        return true;
    platform::com::ComPtr<IAutomationDoc> doc;
    if (FAILED(m_seq->GetAutomationDoc(doc.GetAddressOf())) || !doc)
        return false;
    platform::com::ComPtr<IAutomationRenderer> renderer;
    if (FAILED(doc.As(&renderer)) || !renderer)
        return false;
    ITimeServer* time = m_seq->GetTimeServer();
    if (!time)
        return false;
    CStream* scratch = CStream::CreateStream(track, 0, CStream::kDetached);
    if (!scratch)
        return false;
    // Destroys the temporary stream on each way out, including failures inside the loop.
    struct ScratchOwner {
        CStream* stream;
        ~ScratchOwner() { CStream::DestroyStream(stream); }
    } owner{scratch};

    std::int32_t endTick = 0;
    track->GetEndTick(&endTick);
    // Declared after the renderer and the stream's owner, so it is destroyed first and End runs
    // while both still exist.
    RenderPass pass(renderer.Get());
    if (FAILED(pass.Begin()))
        return false;
    {
        ActiveSeqScope active(m_seq);
        for (std::int64_t window = 0;; ++window) {
            // Computed from the index, so one window's end equals the next one's start: window 2
            // runs from 8 to 12 seconds and window 3 begins at 12.
            const double startSeconds = static_cast<double>(window) * kAutomationWindowSeconds;
            const double endSeconds = startSeconds + kAutomationWindowSeconds;
            // The shift drops the 16 fraction bits: 0x18000, one and a half ticks, becomes 1.
            const std::int64_t from = time->ToUTicks(startSeconds, 0.0) >> 16;
            if (from >= endTick)
                break;
            const std::int64_t to = time->ToUTicks(endSeconds, 0.0) >> 16;
            const auto refStart = static_cast<std::int64_t>(startSeconds * kRefTimePerSecond);
            const auto refEnd = static_cast<std::int64_t>(endSeconds * kRefTimePerSecond);
            // For each window the renderer runs first, in reference time, before the connections
            // are read over the same span in ticks.
            if (FAILED(renderer->SEND(refStart, refEnd, SEND_TYPE::SEND)))
                return false;
            // A window that does not advance would never reach the end.
            if (to <= from)
                break;
            // `from` lies below the 32-bit endTick and needs no limit; `to` may run past it and is
            // capped before narrowing. The last window is not trimmed to the track's end.
            track->RenderMidiConnections(static_cast<std::int32_t>(from),
                                         static_cast<std::int32_t>(std::min<std::int64_t>(
                                             to, std::numeric_limits<std::int32_t>::max())),
                                         nullptr, scratch, leadTicks);
        }
    }
    scratch->Resort();
    const std::int32_t count = scratch->GetEventCount();
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t tick = 0;
        const CEvent* event = scratch->GetEventAndTick(i, &tick);
        // Add copies the event, which would otherwise vanish with the temporary stream.
        if (event)
            Add(std::max(tick, 0), *event, 0);
    }
    return true;
}

// Tries to let the writer read the only exported stream straight from its array. It answers true
// with m_inPlace filled and nothing added to the list, or false with m_inPlace as it was, and the
// caller then lists the events. It must run after setup and automation, because it inspects what
// they listed.
bool CMidiExportCopy::LeaveInPlace(CTrack* track, std::int32_t channel) {
    CStream* only = nullptr;
    for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
        CStream* stream = track->GetStreamAt(s);
        if (!IsExportedStream(stream))
            continue;
        // A second stream would need merging by time, which one array cannot give.
        if (only)
            return false;
        only = stream;
    }
    if (!only || only->FindLinkedEnvelopeStream(kClipMuteParameter))
        return false;
    // Listed lyrics go their own way in the writer's merge.
    if (std::any_of(m_stream.begin(), m_stream.end(),
                    [](const MidiExportEvent& e) { return e.Kind() == CEvent::LYRIC; }))
        return false;
    // A separate velocity envelope would have to be evaluated for each note, while the in-place
    // form carries one fixed velocity offset.
    if (CStream* velocity = only->FindClipEnvelopeStream(); velocity && velocity != only)
        return false;
    const std::int32_t count = only->GetEventCount();
    if (count <= 0)
        return false;
    // The address of event 0 is used as the start of an array of `count` events, so it holds only
    // until the stream changes.
    const CEvent* events = only->ReadEvent(0);
    if (!events)
        return false;
    // Events are read in place only when they need no sorting, no spreading
    // and no time conversion: what the list's marks vouch for, or else a
    // pass over every event shows.
    constexpr std::uint8_t kPlainMarks = CStreamImp::kMarkTickOrder | CStreamImp::kMarkNoSpreadKinds;
    // Both marks are needed to skip the pass; with just one, each event is examined.
    const bool marked = (only->GetOrderMarks() & kPlainMarks) == kPlainMarks;
    std::uint64_t previous = 0;
    for (std::int32_t e = 0; !marked && e < count; ++e) {
        const CEvent& event = events[e];
        const std::uint8_t kind = event.GetKind();
        if (kind == CEvent::PATCH || kind == CEvent::LYRIC || kind == CEvent::SHAPE)
            return false;
        // A tick-form time has 0xFFFF in its top 16 bits; below them its
        // raw values order as their signed 48-bit counts once the count's
        // sign bit is flipped.
        const std::uint64_t raw = event.GetOwnTimeValue();
        if ((raw >> 48) != 0xFFFF)
            return false;
        // Count -1 has low bits 0xFFFFFFFFFFFF and becomes 0x7FFFFFFFFFFF, count 0 becomes
        // 0x800000000000, so -1 sorts first as it should. Equal times pass.
        const std::uint64_t key = raw ^ 0x0000800000000000ULL;
        if (key < previous)
            return false;
        previous = key;
    }
    CStrip& strip = track->GetStrip();
    const StreamWindow window(only);
    m_inPlace.events = events;
    m_inPlace.count = count;
    // Nothing is applied yet: the reader has to add the base, test the window and apply the
    // offsets as AddStreamEvents does, or the two routes would export different files.
    m_inPlace.base = only->GetAbsOffset().GetTicks64();
    m_inPlace.windowStart = window.start;
    m_inPlace.windowEnd = window.end;
    m_inPlace.timeOffset = strip.timeOffset;
    m_inPlace.keyOffset = strip.keyOffset.load();
    m_inPlace.velocityOffset = strip.velocityOffset.load();
    m_inPlace.forceChannel = channel >= 0 && channel < 16;
    // For channel -1 this holds 15, which means nothing unless forceChannel is set.
    m_inPlace.channel = static_cast<std::uint8_t>(channel & 0x0F);
    return true;
}

// Appends one track and answers 1, or 0 for a null track or a failed step, in which case records
// may already have been added. Setup comes first, automation next and stream events last; the
// stable sort keeps that order on equal ticks.
std::int32_t CMidiExportCopy::MergeTrack(CTrack* track, bool format1, bool leadIn,
                                         std::int32_t leadTicks, bool inPlace) {
    m_inPlace = MidiExportInPlace{};
    if (!track)
        return 0;
    CStrip& strip = track->GetStrip();
    // Only a hint against repeated growth: the 16 leave room for setup messages, while automation
    // and expanded patches may exceed it.
    m_stream.reserve(m_stream.size() +
                     static_cast<std::size_t>(std::max(track->GetTotalEventCount(), 0)) + 16);
    m_port = strip.GetOutputPort();
    m_name = track->GetName();
    // A negative output port marks an audio track.
    const bool audio = m_port < 0;
    const std::int32_t channel = strip.channel.load();
    const bool channelled = channel >= 0 && channel < 16;
    const std::int32_t firstNote = audio ? kNoNote : FirstNoteTick(track);
    // Without format1, a track that has no fixed channel gets neither setup nor automation. With
    // format1 such a track gets automation but no setup, which needs a channel.
    if (format1 || channelled) {
        if (audio)
            AddAudioSetup(track, leadIn);
        else if (channelled && !AddTrackSetup(track, channel, leadIn, firstNote))
            return 0;
        if (!audio && !AddTrackAutomation(track, leadTicks))
            return 0;
    }
    if (audio)
        return 1;
    // A lead-in rules this out, because its shift differs between events before and after the
    // first note, and m_inPlace has one time offset for them all.
    if (inPlace && !leadIn && LeaveInPlace(track, channel))
        return 1;
    return AddStreamEvents(track, channel, leadIn, leadTicks, firstNote) ? 1 : 0;
}
