/*
 * Opening the gap runs in fixed stages around one time, at, and one gap length. Prepare hands the
 * journal a duplicate of what will change and notes the project's old end; DoIt then turns amount
 * and units into a length, visits the registered streams, and finally edits the tempo map, the
 * meter map and the markers. The length is worked out first because the stream and marker visitors
 * read it from m_length and m_lengthTicks, and because it must be measured on the maps as they are
 * before the gap. RunInteractive puts the dialog and the question about locked markers before all
 * this.
 */
#include "ui/commands/cmd_insert_time.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/stream_track.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/clipboard_fill.h"
#include "ui/commands/cmd_slide.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/split_event.h"

namespace {

// Tick positions fit 31 bits; the factor 65536 used with it adds the 16 fraction bits that
// GetTicks64 values carry.
constexpr std::int64_t kLargestTick = 2147483647;

CTrack* InsertTimeTrackOf(CStream* stream) {
    IStreamTrack* home = stream->GetTrack();
    return home ? static_cast<CTrack*>(home->GetTrackContainer()) : nullptr;
}

// The shift drops the fraction and rounds down: 98304 is one and a half ticks and gives 1.
std::int64_t WholeTicksOf(const CXTime& t) { return t.GetTicks64() >> 16; }

}  // namespace

int SplitEnvelopeShapeAt(CStream* stream, std::int32_t index, const CXTime& time, void*) {
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return 0;
    const CEvent* event = stream->ReadEvent(index);
    if (!event || event->GetKind() != CEvent::SHAPE)
        return 0;
    return SplitEventAt(stream, index, time, nullptr);
}

CCmdInsertTimeProps::CCmdInsertTimeProps(ITimePropertyHostProvider* host)
    : at(host, std::int64_t{0}, std::int64_t{0}, kLargestTick * 65536) {}

CInsertTimeDlg::CInsertTimeDlg(CCmdInsertTimeProps* options) : CGenDialog(kTemplate, nullptr), m_options(options) {
    BindProperty(kAt, &options->at);
    BindProperty(kAmount, &options->amount);
    BindProperty(kEvents, &options->events);
    BindProperty(kMarkers, &options->markers);
    BindProperty(kMeter, &options->meter);
    BindProperty(kTempo, &options->tempo);
}

BOOL CInsertTimeDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    FillTimeUnitsList(m_hWnd, kUnits, m_options->units.Get());
    return result;
}

void CInsertTimeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    std::int32_t chosen = 0;
    // The units list is not a bound property, so it is read by hand, and only when the dialog
    // saves; if the list yields no choice, units keeps its value.
    if (pDX->m_bSaveAndValidate && ReadTimeUnitsList(m_hWnd, kUnits, &chosen))
        m_options->units = CPropEnum<CCmdInsertTimeProps::Units>(static_cast<CCmdInsertTimeProps::Units>(chosen),
                                                                 CCmdInsertTimeProps::kMeasures,
                                                                 CCmdInsertTimeProps::kFrames);
}

CCmdInsertTime::CCmdInsertTime(ITimePropertyHostProvider* host) : CCmdInsertTimeProps(host), m_host(host) {}

void CCmdInsertTime::SetAt(const CXTime& time) {
    at = CPropXTime(m_host, time, nullptr, nullptr);
    at.SetTimeConverter(time.GetConverter());
}

void CCmdInsertTime::SetAmount(std::int32_t value, Units unit) {
    amount = CPropInt(value, 0, 2147483647);
    units = CPropEnum<Units>(unit, kMeasures, kFrames);
}

void CCmdInsertTime::SetDialogDefaults(CSelection* selection) {
    CSeq* seq = selection->GetSeq();
    // Stays true for an empty selection or without a project; a single unselected track clears it.
    bool everyTrack = true;
    if (!selection->IsEmpty() && seq) {
        const std::int32_t n = seq->GetTrackCount(1);
        for (std::int32_t i = 0; i < n && everyTrack; ++i)
            if (!selection->CheckTrackSelected(seq->GetTrackIdAt(i), FALSE))
                everyTrack = false;
    }
    // The switches are only turned on here. With a partial selection they keep the values they
    // had.
    if (everyTrack) {
        markers = CPropBool(TRUE);
        meter = CPropBool(TRUE);
        tempo = CPropBool(TRUE);
    }
    CXTime now(seq ? seq->GetTimeServer() : nullptr, std::int64_t{0});
    if (seq)
        seq->GetNow(&now);
    SetAt(now);
    SetAmount(1, kMeasures);
}

BOOL CCmdInsertTime::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    SetDialogDefaults(selection);
    CInsertTimeDlg dialog(this);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    // The answer is kept for the marker visitor. A refusal ends the run before Do, so the project
    // is still untouched.
    if (markers.Get() && !AskToMoveLockedMarkers(selection, &m_moveLockedMarkers))
        return FALSE;
    return Do(selection);
}

BOOL CCmdInsertTime::Prepare(CSelection* selection, CDuperSwapper* journal) {
    CSeq* seq = selection ? selection->GetSeq() : nullptr;
    if (!seq || !journal)
        return FALSE;
    at.SetTimeConverter(seq->GetTimeServer());
    // The project's end as it is before the gap opens: the end of the range that moves.
    m_end = CXTime(seq->GetTimeServer(), std::int64_t{0});
    seq->GetEndTime(0, &m_end);
    if (events.Get()) {
        const bool anySelected = !selection->IsEmpty();
        const std::int32_t n = seq->GetTrackCount(1);
        for (std::int32_t i = 0; i < n; ++i) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrack(i, &track)) || !track)
                return FALSE;
            if (anySelected && !selection->CheckTrackSelected(track->GetTrackId(), FALSE))
                continue;
            // The pointers are collected first, so DupeStream runs over a fixed list and not over
            // the track's live one.
            std::vector<CStream*> streams;
            for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
                streams.push_back(track->GetStreamAt(s));
            for (CStream* stream : streams) {
                CXTime end;
                stream->GetContentEnd(&end, 1, false);
                // This test also decides what DoIt visits, since it walks the journal's entries: a
                // stream whose content ends at or before the time is not registered and stays put.
                if (end.IsAfter(at.Get()) && !journal->DupeStream(stream, nullptr))
                    return FALSE;
            }
        }
    }
    // Tempo and meter share one duplicate of the time server, so either switch asks for it.
    if ((tempo.Get() || meter.Get()) && !journal->DupeTimeServer())
        return FALSE;
    if (markers.Get() && !journal->DupeMarkers())
        return FALSE;
    return TRUE;
}

bool CCmdInsertTime::ComputeLength(CSeq* seq) {
    ITimeConvert* converter = seq->GetTimeServer();
    const CXTime& where = at.Get();
    const std::int64_t atTick = where.GetTick();
    // Every product is taken in 64 bits, so a large amount cannot wrap into a short gap.
    std::int64_t ticks = 0;
    switch (units.Get()) {
    case kMeasures: {
        CMeterMap* meters = seq->GetMeterMap();
        if (!meters)
            return false;
        // The measure is looked up one tick before the time, so at a meter change the old meter
        // sets the length: if 3/4 follows 4/4 at tick 3840, tick 3839 is asked and the gap gets
        // 4/4 measures. Tick 0 has nothing before it and is used itself.
        const std::int32_t before = static_cast<std::int32_t>(atTick > 0 ? atTick - 1 : atTick);
        ticks = std::int64_t{amount.Get()} * meters->GetTicksPerMeasureAt(before);
        // The cap only keeps the multiplication by 65536 within 64 bits. The uncapped ticks still
        // reach the range check at the end, which refuses the gap.
        m_length = CXTime(converter, std::min(ticks, kLargestTick + 1) * 65536);
        break;
    }
    case kTicks: {
        const std::int32_t timebase = seq->GetTimebase() > 0 ? seq->GetTimebase() : 960;
        // Converts from the project's timebase to 960 ticks: an amount of 240 at timebase 480
        // gives 480.
        ticks = std::int64_t{amount.Get()} * 960 / timebase;
        m_length = CXTime(converter, std::min(ticks, kLargestTick + 1) * 65536);
        break;
    }
    case kSeconds:
    case kFrames: {
        double seconds = amount.Get();
        if (units.Get() == kFrames) {
            CTempoMap* map = seq->GetTempoMap();
            if (!map)
                return false;
            // Reference time counts units of 100 nanoseconds, so 10000000 becomes 1.0 second.
            seconds = static_cast<double>(map->FramesToRefTime(std::abs(amount.Get()))) * 1e-7;
            if (amount.Get() < 0)
                seconds = -seconds;
        }
        m_length = CXTime(converter, std::int64_t{0});
        // The raw value takes the bit pattern of the double, not a number converted to an integer.
        m_length.SetRawValue(std::bit_cast<std::uint64_t>(seconds));
        // How many ticks a span of seconds covers depends on the tempo where it starts, so the
        // insertion time goes along.
        ticks = m_length.GetTicks64(&where) >> 16;
        break;
    }
    default:
        return false;
    }
    m_lengthTicks = ticks;
    // The sum is taken in 64 bits. With the time at tick 2147483000, a gap of 647 is accepted and
    // one of 648 is refused.
    return ticks >= 0 && atTick + ticks <= kLargestTick;
}

BOOL CCmdInsertTime::DoIt(CSelection* working) {
    CSeq* seq = working ? working->GetSeq() : nullptr;
    if (!seq)
        return FALSE;
    at.SetTimeConverter(seq->GetTimeServer());
    const CXTime where(at.Get());
    if (!ComputeLength(seq))
        return FALSE;
    const std::int64_t atTick = where.GetTick();
    if (events.Get()) {
        working->SetTimeRange(&where, &m_end, 0);
        // The streams Prepare registered, as they are in the working project.
        std::vector<CStream*> streams;
        // The list is complete before the first visit, because Visit hands new streams to the
        // journal while it cuts clips. An entry without a duplicate stands for itself, and streams
        // whose track belongs to another project are passed over.
        for (std::int32_t i = 0; m_journal && i < m_journal->GetStreamEntryCount(); ++i) {
            CStream* key = m_journal->GetStreamKeyAt(i);
            CStream* duplicate = m_journal->GetStreamDuplicate(key);
            CStream* stream = duplicate ? duplicate : key;
            CTrack* track = InsertTimeTrackOf(stream);
            if (track && track->GetSeq() == seq)
                streams.push_back(stream);
        }
        for (CStream* stream : streams)
            if (Visit(working, stream) == IForEachStream::kStop)
                return FALSE;
    }
    // ComputeLength has bounded time plus gap by kLargestTick, so the casts to 32 bits do not
    // overflow.
    if (tempo.Get() && seq->GetTempoMap())
        seq->GetTempoMap()->InsertTime(seq, static_cast<std::int32_t>(atTick), 1,
                                       static_cast<std::int32_t>(m_lengthTicks));
    if (meter.Get() && seq->GetMeterMap()) {
        CMeterMap* meters = seq->GetMeterMap();
        const std::int32_t m1 = meters->TicksToMeasure(static_cast<std::int32_t>(atTick));
        const std::int32_t m2 = meters->TicksToMeasure(static_cast<std::int32_t>(atTick + m_lengthTicks));
        // The meter map moves by whole measures: a gap from measure 5 into measure 7 inserts 2,
        // and one that ends in the measure it began in still inserts 1.
        meters->InsertMeasures(seq, m1, 1, std::max(m2 - m1, 1));
    }
    if (markers.Get()) {
        if (!working->ForEachMarkerInRange(this))
            return FALSE;
        // A moved marker may pass one at or after the walked range's end.
        if (CMarkerMap* map = seq->GetMarkerMap())
            map->Sort();
    }
    return TRUE;
}

void CCmdInsertTime::MoveOffset(CStream* stream) {
    const CXTime& where = at.Get();
    CXTime offset(stream->GetAbsOffset());
    CXTime gap(m_length);
    // Offset and gap must have the same form before they are added. The conversion is made at the
    // insertion time, since the tempo there decides how seconds and ticks relate.
    if (offset.IsTickForm())
        gap.MakeTicks(&where);
    else
        gap.MakeSeconds(&where);
    offset += gap;
    stream->SetOffset(offset);
}

// Sorts a stream into one of three cases: wholly behind the time, it moves as a whole; a clip
// across the time is cut and its back part moves; anything else across the time has its later
// events slid. Automation without an envelope id is left alone.
int CCmdInsertTime::Visit(CSelection*, CStream* stream) {
    const std::int32_t cls = stream->GetStreamClass();
    if (cls == CStream::kClassAutomation && !stream->HasEnvelopeGuid())
        return 0;
    const CXTime& where = at.Get();
    CXTime start;
    CXTime end;
    stream->GetContentRange(&start, &end, 1);
    if (!(end.IsAfter(where)))
        return 0;
    // Whole ticks are compared, so a start only a fraction before the time counts as behind it:
    // start 1920.25 and time 1920.5 are both 1920, and the stream moves uncut.
    const bool behind = !(WholeTicksOf(start) < WholeTicksOf(where));
    if (behind) {
        if (stream->HasEnvelopeGuid()) {
            // Envelope events are shifted themselves instead of the offset, so the data is
            // detached first to keep the shift out of streams that share it.
            stream->DetachSharedData();
            stream->ShiftAllEvents(m_lengthTicks * 65536);
        } else {
            MoveOffset(stream);
        }
        return 0;
    }
    if ((cls == CStream::kClassMidi || cls == CStream::kClassAudio) && !stream->HasEnvelopeGuid()) {
        const CSet<IStreamDataOwner*>* owners = stream->GetDataOwners();
        const bool shared = owners && owners->GetCount() > 1;
        CDict<CStream*, CStream*> made;
        // The copy becomes the part before the time, and the original stream the part behind it.
        // Data that already has several owners stays shared between the two; otherwise the copy
        // gets its own.
        CStream* copy = stream->CloneThroughClip(stream->GetTrack(), shared ? CStream::kCloneShared
                                                                            : CStream::kClonePrivate,
                                                 0, &made);
        if (!copy)
            return IForEachStream::kStop;
        for (int i = 0; i < made.GetCount(); ++i)
            JournalAddNewStream(made.GetAt(i));
        // Without MIDI cropping the events themselves are divided at first. With 10 events and
        // first at 6, the copy loses the last 4 and the stream the first 6; both are detached
        // beforehand so that neither deletion reaches the other.
        if (cls == CStream::kClassMidi && !clipboard_fill::CropMidiOn()) {
            const std::int32_t first = copy->FindEventIndex(where, false);
            if (first < copy->GetEventCount()) {
                stream->DetachSharedData();
                copy->DetachSharedData();
                copy->DeleteEvents(first, copy->GetEventCount() - first);
                if (first > 0)
                    stream->DeleteEvents(0, first);
            }
        }
        CXTime copyStart;
        CXTime copyEnd;
        copy->GetContentRange(&copyStart, &copyEnd, 1);
        copy->SetLength(where - copyStart, 0);
        // The stream keeps the part behind the time and moves it by the gap.
        stream->SetLength(end - where, 0);
        // The start is relative to the offset, so it is set before MoveOffset carries both along.
        // With offset 1000, time 1920 and a gap of 960, the start becomes 920 and the offset 1960,
        // which puts the part at 2880.
        stream->SetStart(where - stream->GetAbsOffset());
        MoveOffset(stream);
        return 0;
    }
    if (stream->HasEnvelopeGuid()) {
        stream->DetachSharedData();
        // The shape across the time is cut before the slide, so that its later part is an event of
        // its own that can move. The search runs from the end and stops at the first cut.
        for (std::int32_t i = stream->GetEventCount() - 1; i >= 0; --i)
            if (SplitEnvelopeShapeAt(stream, i, where, nullptr))
                break;
    }
    stream->SlideEvents(where.GetTicks64(), m_lengthTicks * 65536);
    return 0;
}

int CCmdInsertTime::Visit(CSelection* selection, int index) {
    // Markers move by the gap in whole ticks, even when it was entered in seconds or frames.
    MoveMarkerBy(selection, index, CXTime(at.Get().GetConverter(), m_lengthTicks * 65536), m_moveLockedMarkers);
    return ISelectionMapVisitor::kNext;
}
