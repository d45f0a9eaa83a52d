/*
 * Turns MIDI wheel, aftertouch, controller, RPN or NRPN events in a time range into track
 * envelopes made of jump points. RunInteractive fixes the range and current track, lets the dialog
 * choose the source, and calls Do; Prepare duplicates the streams to be changed and DoIt walks the
 * selected tracks through Visit. Visit pulls the events out, rewrites them as shapes, and merges
 * them into a matching envelope or makes a new one. Values noted for new envelopes during the walk
 * are written to the project's tracks only after the command succeeds.
 */
#include "ui/commands/midi_to_shapes.h"

#include <vector>

#include "interfaces/automation.h"
#include "interfaces/mp_curve_type.h"
#include "interfaces/project_document.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/unknown.h"
#include "ui/commands/duper_swapper.h"
#include "ui/framework/views/base_document.h"

namespace {

// Not owned: the setter only replaces the pointer. While it is null, RunInteractive answers FALSE.
IMidiToShapesDialog* g_midiToShapesDialog = nullptr;

constexpr GUID kWheelKind = platform::com::guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54");
constexpr GUID kAftertouchKind = platform::com::guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F");
constexpr GUID kControllerKind = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kRpnKind = platform::com::guidOf("B7BDD95C-001C-11D4-8544-009027DC745A");
constexpr GUID kNrpnKind = platform::com::guidOf("B7BDD95D-001C-11D4-8544-009027DC745A");

// Null for a missing sequence, a negative id or a failed lookup, so callers can pass -1 for "no
// track" and test only the result.
CTrack* ShapesTrackById(CSeq* seq, std::int32_t id) {
    CTrack* track = nullptr;
    return seq && id >= 0 && SUCCEEDED(seq->GetTrackById(id, &track)) ? track : nullptr;
}

}  // namespace

void SetMidiToShapesDialog(IMidiToShapesDialog* dialog) { g_midiToShapesDialog = dialog; }
IMidiToShapesDialog* GetMidiToShapesDialog() { return g_midiToShapesDialog; }

CCmdMidiToShapes::CCmdMidiToShapes(std::int32_t source, std::int32_t number, std::int32_t channel)
    : m_nSource(source), m_nNumber(number), m_nChannel(channel) {}

// Maps 0..127 to 0..1 with the centre exactly at one half: 64 gives 64/128 = 0.5, while 127 gives
// 127/127 = 1.0. A single divisor could not hit both.
double CCmdMidiToShapes::Normalize7(std::int32_t v) { return v <= 64 ? v / 128.0 : v / 127.0; }

// The same split for 14-bit values: 8192 gives 8192/16384 = 0.5 and 16383 gives 1.0.
double CCmdMidiToShapes::Normalize14(std::int32_t v) { return v <= 8192 ? v / 16384.0 : v / 16383.0; }

// Pairs the event kind to extract with the parameter kind of the envelope that replaces it. For a
// source outside 1..5 it answers false and leaves both outputs untouched.
bool CCmdMidiToShapes::ParameterKindOf(std::int32_t source, std::uint8_t* eventKind, GUID* parameterKind) {
    switch (source) {
        case 1: *eventKind = CEvent::WHEEL; *parameterKind = kWheelKind; return true;
        case 2: *eventKind = CEvent::CHANAFT; *parameterKind = kAftertouchKind; return true;
        case 3: *eventKind = CEvent::CONTROL; *parameterKind = kControllerKind; return true;
        case 4: *eventKind = CEvent::RPN; *parameterKind = kRpnKind; return true;
        case 5: *eventKind = CEvent::NRPN; *parameterKind = kNrpnKind; return true;
        default: return false;
    }
}

BOOL CCmdMidiToShapes::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    m_tFrom = selection->GetFrom();
    m_tThru = selection->GetThru();
    auto* base = dynamic_cast<CBaseDocument*>(selection->GetDocument());
    // A document of another type yields -1, which the track lookup below rejects.
    const std::int32_t current = base ? base->GetCurrentTrack() : -1;
    if (!ShapesTrackById(selection->GetSeq(), current))
        return FALSE;
    m_currentTrack = current;
    // The dialog works on a copy seeded from the members, so cancelling leaves the command's own
    // choice unchanged.
    MidiToShapesChoice choice;
    choice.source = m_nSource;
    choice.number = m_nNumber;
    choice.channel = m_nChannel;
    IMidiToShapesDialog* dialog = GetMidiToShapesDialog();
    if (!dialog || !dialog->Run(selection->GetDocument(), current, &choice))
        return FALSE;
    m_nSource = choice.source;
    m_nNumber = choice.number;
    m_nChannel = choice.channel;
    return Do(selection);
}

// Duplicates what the walk will change: the streams of each selected track, or those of the
// current track when no track is selected. It also records which case applies, as DoIt must then
// select the current track itself.
BOOL CCmdMidiToShapes::Prepare(CSelection* selection, CDuperSwapper* journal) {
    if (!selection || !journal)
        return FALSE;
    // No converter and two zero times mean that no range was set yet. A range already taken by
    // RunInteractive is kept.
    if (m_tFrom.GetConverter() == nullptr && m_tFrom.IsZero() && m_tThru.IsZero()) {
        m_tFrom = selection->GetFrom();
        m_tThru = selection->GetThru();
    }
    CSeq* seq = selection->GetSeq();
    m_useCurrentTrack = false;
    if (selection->IsAnyTrackSelected()) {
        std::vector<std::int32_t> ids;
        seq->GetTrackIds(&ids, TRUE);
        for (std::int32_t id : ids) {
            CTrack* track = ShapesTrackById(seq, id);
            if (!track || !selection->IsTrackSelected(id))
                continue;
            const std::int32_t n = track->GetStreamCount();
            // The pointers are collected first, so the duplicating loop does not depend on the
            // track's stream list staying the same while DupeStream runs.
            std::vector<CStream*> streams;
            for (std::int32_t i = 0; i < n; ++i)
                streams.push_back(track->GetStreamAt(i));
            for (CStream* stream : streams)
                if (!journal->DupeStream(stream, nullptr))
                    return FALSE;
        }
        return TRUE;
    }
    CTrack* track = ShapesTrackById(seq, m_currentTrack);
    if (!track || track->IsAudioTrack())
        return FALSE;
    m_useCurrentTrack = true;
    // A track without streams offers nothing to duplicate, so the track itself is duplicated and
    // given an empty stream, which the journal records as new.
    if (track->GetStreamCount() == 0) {
        CTrack* duplicate = nullptr;
        if (!journal->DupeTrack(m_currentTrack, &duplicate) || !duplicate)
            return FALSE;
        CStream* empty = CStream::CreateStream(duplicate, 0, CStream::kTrackStream);
        if (!empty)
            return FALSE;
        journal->AddNewStream(empty);
        return TRUE;
    }
    std::vector<CStream*> streams;
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
        streams.push_back(track->GetStreamAt(i));
    for (CStream* stream : streams)
        if (!journal->DupeStream(stream, nullptr))
            return FALSE;
    return TRUE;
}

BOOL CCmdMidiToShapes::DoIt(CSelection* working) {
    if (!working)
        return FALSE;
    // Prepare chose the current track because none was selected, so the working selection has to
    // include it before the walk over selected tracks. The type test makes the static_cast below
    // valid.
    if (m_useCurrentTrack && working->IsTrackEventSelection())
        static_cast<CTrkEvtSelection*>(working)->SelectTrackId(m_currentTrack, TRUE);
    return working->ForEachSelectedTrack(this);
}

// Rewrites each extracted event in place as a flat jump shape holding its normalized value. The
// source number decides how the raw value is read and must be the one the events were extracted
// with.
void CCmdMidiToShapes::MakeJumpPoints(CStream* stream, std::int32_t source) {
    // One value per tick: the first one in order.
    std::vector<std::int32_t> repeated;
    std::int64_t previous = 0;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        std::int64_t at = 0;
        stream->ReadEvent(i, &at);
        // The low 16 bits are a fraction of a tick, so 0x50000 and 0x58000 both count as tick 5.
        // Comparing with the direct neighbour is enough to catch a whole run of events on one
        // tick.
        if (i > 0 && (at >> 16) == (previous >> 16))
            repeated.push_back(i);
        previous = at;
    }
    // Deleting only after the scan keeps the collected indexes valid.
    if (!repeated.empty())
        stream->DeleteEventsAt(repeated);
    ITimeConvert* converter = stream->GetConverter();
    const CXTime offset = stream->GetAbsOffset();
    // One point rewritten for each event: its shape is made once.
    CShapeEvent jump(converter);
    jump.SetCurveKind(MP_CURVE_JUMP);
    CEvent point(jump);
    // This is the point's own shape, so the changes made through it in the loop reach the stream
    // when the point is stored.
    CShapeEvent* shape = point.GetShape();
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        std::int64_t at = 0;
        const CEvent* event = stream->ReadEvent(i, &at);
        if (!event || !shape)
            return;
        double value = 0.0;
        switch (source) {
            case 1: {
                const std::uint8_t* data = event->GetData();
                // The first data byte holds the low seven bits and the second the high seven:
                // bytes 0x00 and 0x40 give 64 * 128 = 8192, the centre, which becomes 0.5.
                value = Normalize14((data[1] & 0x7F) << 7 | (data[0] & 0x7F));
                break;
            }
            case 2: value = Normalize7(event->GetPressure()); break;
            case 3: value = Normalize7(event->GetControlValue()); break;
            // RPN and NRPN values, sources 4 and 5, use the 14-bit scale.
            default: value = Normalize14(event->GetControlValue()); break;
        }
        const CXTime absolute(converter, at);
        shape->SetStart(absolute);
        shape->SetStartValue(value);
        shape->SetEndValue(value);
        // The shape keeps the absolute time, but the event's time is relative to the stream. In a
        // stream starting at tick 480, an event at 960 gets shape start 960 and event time 480.
        CXTime rel = absolute;
        rel -= offset;
        point.SetTime(rel);
        stream->SetEventAt(i, point);
    }
}

// Returns the track's first envelope stream bound to the same mixer parameter, or null. The skip
// argument keeps the freshly converted stream from being taken for an existing envelope.
CStream* CCmdMidiToShapes::FindEnvelope(CTrack* track, const GUID& parameterKind, std::uint32_t parameterNumber,
                                        CStream* skip) {
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        CStream* stream = track->GetStreamAt(i);
        if (!stream || stream == skip || !stream->HasEnvelopeObject())
            continue;
        platform::com::ComPtr<IParamConnectionEnvelope> conn;
        // Attach takes over the reference without adding one, so the smart pointer releases it at
        // the end of each pass.
        conn.Attach(stream->GetEnvelopeConnection());
        if (!conn)
            continue;
        GUID type{}, container{}, id{}, category{}, cls{}, parameter{};
        INT number = 0;
        std::uint32_t param = 0;
        if (FAILED(conn->GetConnectionType(&type)) || FAILED(conn->GetContainerAttributes(&container, &number, &id)) ||
            FAILED(conn->GetCategoryAttributes(&category, &cls)) ||
            FAILED(conn->GetParameterAttributes(&parameter, &param)))
            continue;
        // Kind and number must both match. The number includes the channel, so the same controller
        // on another channel has a separate envelope.
        if (type == CONNTYPE_ENVELOPE && container == CONTAINER_TRACK && category == CATEGORY_MIXER &&
            parameter == parameterKind && param == parameterNumber)
            return stream;
    }
    return nullptr;
}

// Handles one track of the walk. Returning 0 goes on to the next track, which is also the answer
// for audio tracks and tracks without matching events; kStop ends the walk.
int CCmdMidiToShapes::Visit(CSelection* selection, CTrack* track) {
    if (!track || track->IsAudioTrack())
        return 0;
    std::uint8_t eventKind = 0;
    GUID parameterKind{};
    if (!ParameterKindOf(m_nSource, &eventKind, &parameterKind))
        return kStop;
    // Wheel and aftertouch have no controller number. A leftover one would enter the parameter
    // number below and keep an existing envelope from matching.
    if (m_nSource == 1 || m_nSource == 2)
        m_nNumber = 0;
    // The times are shifted down to whole ticks, dropping the 16 fraction bits.
    CStream* shapes = track->ConvertControllersToShapes(eventKind, m_nNumber, m_nChannel,
                                                        m_tFrom.GetTicks64() >> 16, m_tThru.GetTicks64() >> 16);
    if (!shapes)
        return kStop;
    if (shapes->GetEventCount() == 0) {
        CStream::DestroyStream(shapes);
        return 0;
    }
    // Clips the conversion emptied go.
    for (std::int32_t i = track->GetStreamCount(); i-- > 0;) {
        CStream* stream = track->GetStreamAt(i);
        if (stream && stream != shapes && stream->GetEventCount() == 0) {
            // The journal and the selection must let go of the stream before it is destroyed, or
            // they would be left with a dangling pointer.
            JournalDropStream(stream);
            if (m_journal)
                m_journal->ForgetPrivateStream(stream);
            if (selection)
                selection->ForgetStream(stream);
            CStream::DestroyStream(stream);
        }
    }
    MakeJumpPoints(shapes, m_nSource);
    // The channel goes into the top byte above the number: channel 2 with controller 7 gives
    // 0x02000007. A negative channel adds nothing, leaving just 7.
    const std::uint32_t parameterNumber =
        static_cast<std::uint32_t>((m_nChannel >= 0 ? m_nChannel << 24 : 0) + m_nNumber);
    if (CStream* existing = FindEnvelope(track, parameterKind, parameterNumber, shapes)) {
        // The existing envelope receives the points, so the temporary stream can go. This path
        // notes no home value; only a newly made envelope does.
        existing->InsertEventsFrom(shapes, shapes->GetEventCount(), 0, true);
        CStream::DestroyStream(shapes);
        return 0;
    }
    if (FAILED(shapes->SetEnvelopeTarget(CONTAINER_TRACK, track->GetTrackId(), GUID_NULL, parameterKind,
                                         parameterNumber, CATEGORY_MIXER, GUID_NULL, false)))
        return kStop;
    // The stream enters the journal only once it has its envelope target.
    JournalAddNewStream(shapes);
    NoteParameterHome(track, shapes, parameterKind, parameterNumber);
    return 0;
}

// Remembers the new envelope's value at the sequence's current time, or at time 0 without a
// sequence, for Do to store later. It keeps the track's id rather than its pointer, because the
// walk sees working tracks and Do needs the project's.
void CCmdMidiToShapes::NoteParameterHome(CTrack* track, CStream* envelope, const GUID& parameterKind,
                                         std::uint32_t parameterNumber) {
    CSeq* seq = track->GetSeq();
    std::int64_t now = seq ? seq->GetNowRefTime() : 0;
    double value = 0.0;
    envelope->GetValueAt(&now, &value);
    m_homes.push_back({track->GetTrackId(), parameterKind, parameterNumber, value});
}

BOOL CCmdMidiToShapes::Do(CSelection* selection) {
    // Drops entries left by an earlier run that failed, since the failure return below does not
    // clear them.
    m_homes.clear();
    if (!CCommand::Do(selection))
        return FALSE;
    // The walk ran on the journal's working tracks; the table is the project track's own.
    CSeq* seq = selection->GetSeq();
    for (const ParameterHome& home : m_homes) {
        CTrack* track = nullptr;
        // Tracks that can no longer be found, or that have MIDI connections of their own, are
        // passed over without failing the command.
        if (!seq || FAILED(seq->GetTrackById(home.trackId, &track)) || !track || track->HasMidiConnections())
            continue;
        // A track without its own MIDI parameter connections keeps the values in its table; an
        // entry already there stays.
        if (!track->FindPendingParam(home.parameterKind, home.parameterNumber, nullptr, nullptr, nullptr))
            continue;
        const double neutral = home.parameterNumber == 7 ? 101.0 / 127.0 : 0.5;
        track->SetPendingParam(home.parameterKind, home.parameterNumber, home.value, neutral, 1);
    }
    m_homes.clear();
    return TRUE;
}
