/*
 * Moves events, whole clips and markers by one shared step. RunInteractive takes the settings from
 * the dialog and RunFromScript from arguments; both end in Do, and DoIt turns amount and units
 * into m_step, measured from the selection's start. An event walk then moves single events, a
 * stream walk moves whole clips by their offset, and a marker walk comes last. The Visit overloads
 * read m_step, so it has to be final before the first walk starts.
 */
#include "ui/commands/cmd_slide.h"

#include <bit>
#include <cstdlib>
#include <utility>

#include "foundation/text/string_helpers.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "interfaces/time_server.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "platform/system/muldiv.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/script_args.h"

namespace {

CCmdSlideProps g_slideOptions;

// The bits of the double become the raw value, which makes a time held in seconds; the constructor
// alone takes its number as ticks.
CXTime SlideSeconds(ITimeConvert* converter, double seconds) {
    CXTime t(converter, std::int64_t{0});
    t.SetRawValue(std::bit_cast<std::uint64_t>(seconds));
    return t;
}

}  // namespace

CCmdSlideProps& GetSlideOptions() { return g_slideOptions; }

void FillTimeUnitsList(HWND dialog, int id, std::int32_t units) {
    // The order must match Units: the enum value picks the row when the list is filled, and the
    // row index is cast back to the enum when it is read.
    static constexpr UINT kUnitTexts[4] = {16532, 18507, 18300, 18299};
    const HWND combo = ::GetDlgItem(dialog, id);
    if (!combo)
        return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (UINT text : kUnitTexts)
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(text)));
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(units), 0);
}

bool ReadTimeUnitsList(HWND dialog, int id, std::int32_t* units) {
    const HWND combo = ::GetDlgItem(dialog, id);
    // CB_ERR is -1, so a missing control and a list without a choice both fail the range test and
    // leave *units as it was.
    const LRESULT chosen = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (chosen < 0 || chosen > 3)
        return false;
    *units = static_cast<std::int32_t>(chosen);
    return true;
}

CEditSlideDlg::CEditSlideDlg(CCmdSlideProps* options, BOOL hasEvents, BOOL hasMarkers)
    : CGenDialog(kTemplate, nullptr), m_options(options), m_hasEvents(hasEvents), m_hasMarkers(hasMarkers) {
    BindProperty(kAmount, &options->amount);
    BindProperty(kEvents, &options->events);
    BindProperty(kMarkers, &options->markers);
}

BOOL CEditSlideDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    if (const HWND box = ::GetDlgItem(m_hWnd, kEvents))
        ::EnableWindow(box, m_hasEvents);
    if (const HWND box = ::GetDlgItem(m_hWnd, kMarkers))
        ::EnableWindow(box, m_hasMarkers);
    FillTimeUnitsList(m_hWnd, kUnits, m_options->units.Get());
    return result;
}

void CEditSlideDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate)
        return;
    std::int32_t chosen = 0;
    if (ReadTimeUnitsList(m_hWnd, kUnits, &chosen))
        m_options->units = CPropEnum<CCmdSlideProps::Units>(static_cast<CCmdSlideProps::Units>(chosen),
                                                            CCmdSlideProps::kMeasures, CCmdSlideProps::kFrames);
}

// One answer, given at the first locked marker in range, covers the rest. *moveLocked is written
// on Yes or No alone; with no locked marker it keeps the caller's value and the result is true.
bool AskToMoveLockedMarkers(CSelection* selection, BOOL* moveLocked) {
    CMarkerMap* map = selection->GetSeq() ? selection->GetSeq()->GetMarkerMap() : nullptr;
    for (int i = 0; map && i < map->GetCount(); ++i) {
        const CMarker* marker = map->GetMarker(i);
        if (!marker || marker->kind == CMarker::kMusical || !selection->IsMarkerInRange(i))
            continue;
        const int answer = MessageBoxW(nullptr, LoadResString(CCmdSlide::kLockedMarkerQuestion), nullptr,
                                       MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        if (answer != IDYES && answer != IDNO)
            return false;
        *moveLocked = answer == IDYES ? TRUE : FALSE;
        return true;
    }
    return true;
}

void MoveMarkerBy(CSelection* selection, int index, const CXTime& step, BOOL moveLocked) {
    CMarkerMap* map = selection->GetSeq() ? selection->GetSeq()->GetMarkerMap() : nullptr;
    const CMarker* stored = map ? map->GetMarker(index) : nullptr;
    if (!stored)
        return;
    CMarker marker = *stored;
    if (marker.kind != CMarker::kMusical && !moveLocked)
        return;
    CXTime time(step.GetConverter(), map->GetMarkerTicks(marker));
    time += step;
    map->SetMarkerTime(&marker, time);
    map->SetMarker(index, marker, false);
}

CCmdSlide::CCmdSlide(CSeq* seq)
    : m_step(seq ? seq->GetTimeServer() : nullptr, std::int64_t{0}),
      m_from(seq ? seq->GetTimeServer() : nullptr, std::int64_t{0}) {}

BOOL CCmdSlide::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    const BOOL hasEvents = selection->IsEmpty() ? FALSE : TRUE;
    const BOOL hasMarkers = selection->AnyMarkerInRange() ? TRUE : FALSE;
    CCmdSlideProps& options = GetSlideOptions();
    // When one kind has nothing to move, the other is switched on in the stored options before the
    // dialog opens. The empty kind is switched off later, in the command's own copy, so the stored
    // choice for it survives.
    if (!hasEvents)
        options.markers = CPropBool(TRUE);
    if (!hasMarkers)
        options.events = CPropBool(TRUE);
    CEditSlideDlg dialog(&options, hasEvents, hasMarkers);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    SetOptions(options);
    if (!hasEvents)
        events = CPropBool(FALSE);
    if (!hasMarkers)
        markers = CPropBool(FALSE);
    if (markers.Get() && !AskToMoveLockedMarkers(selection, &m_moveLockedMarkers))
        return FALSE;
    RecordScriptCommand(u"(%s %d %d %d %d)", GetScriptName().GetString(), amount.Get(),
                        static_cast<std::int32_t>(units.Get()), events.Get(), markers.Get());
    return Do(selection);
}

CScriptValue CCmdSlide::RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                                      CScriptContext* context) {
    // A script run asks no question, so locked markers stay where they are.
    m_moveLockedMarkers = FALSE;
    if (argc == 3) {
        SetPropsFromScriptArgs(argc, argv, context, {&amount, &units});
        events = CPropBool(TRUE);
        markers = CPropBool(FALSE);
    } else {
        SetPropsFromScriptArgs(argc, argv, context, {&amount, &units, &events, &markers});
    }
    Do(selection);
    return CScriptValue{};
}

// Markers live in the project's map, outside the streams, so they need their own copy in the
// journal before DoIt changes them.
BOOL CCmdSlide::Prepare(CSelection*, CDuperSwapper* journal) {
    if (markers.Get() && (!journal || !journal->DupeMarkers()))
        return FALSE;
    return TRUE;
}

BOOL CCmdSlide::DoIt(CSelection* working) {
    if (!working || !working->IsTrackEventSelection())
        return FALSE;
    if (!events.Get() && !markers.Get())
        return TRUE;
    CSeq* seq = working->GetSeq();
    ITimeConvert* converter = m_step.GetConverter();
    m_from = working->GetFrom();
    const std::int32_t timebase = seq && seq->GetTimebase() > 0 ? seq->GetTimebase() : 960;
    switch (units.Get()) {
    case kMeasures: {
        CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
        if (!meters)
            return FALSE;
        const std::int32_t from = m_from.GetTick();
        std::int32_t measure = 0, beat = 0, tick = 0, moved = 0;
        meters->TicksToMbt(from, &measure, &beat, &tick);
        const std::int64_t a = amount.Get();
        // The 64-bit sum lets INT32_MIN be negated without overflow, and the target stays between
        // 1 and INT32_MAX: from measure 5, an amount of -3 gives 2, while -5 or less gives 1. Beat
        // and tick are passed on unchanged, so the step is the distance between like places in two
        // measures.
        std::int64_t target = measure;
        if (a > 0)
            target = std::min<std::int64_t>(target + a, INT32_MAX);
        else if (-a < target)
            target += a;
        else
            target = 1;
        meters->MbtToTicks(&moved, static_cast<std::int32_t>(target), beat, tick);
        m_step = CXTime(converter, (std::int64_t{moved} - from) * 65536);
        break;
    }
    case kTicks:
        // The amount counts the project's own ticks and is scaled to a timebase of 960, then to
        // 65536ths. With a timebase of 480, 120 becomes 240.
        m_step = CXTime(converter, std::int64_t{MulDiv(amount.Get(), 960, timebase)} * 65536);
        break;
    case kSeconds:
        m_step = SlideSeconds(converter, amount.Get());
        break;
    case kFrames: {
        CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr;
        if (!tempo)
            return FALSE;
        // The conversion gets a non-negative count and the sign is put back afterwards. INT32_MIN
        // has no positive 32-bit counterpart, hence the wider type and the cap. The factor 1e-7
        // turns 100-nanosecond units into seconds.
        const std::int64_t frames = std::llabs(static_cast<std::int64_t>(amount.Get()));
        const double seconds =
            static_cast<double>(tempo->FramesToRefTime(static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX)))) * 1e-7;
        m_step = SlideSeconds(converter, amount.Get() < 0 ? -seconds : seconds);
        break;
    }
    default:
        return FALSE;
    }
    // Nothing slides before 0: From lands on 0 at the most.
    CXTime landed(m_from);
    landed += m_step;
    // A step that would land at 0 or earlier is cut to minus From: with From at tick 1000, -1500
    // becomes -1000. The replacement is in ticks whatever unit was chosen, so the event walk can
    // then take its tick path.
    if (!landed.IsPositive())
        m_step = CXTime(converter, -m_from.GetTicks64());
    // A step in seconds has a tick length only at a given place in the tempo map, so it is
    // measured at From. Sliding back from 0 ends here, as a success that changes nothing.
    if (m_step.GetTicks64(&m_from) == 0)
        return TRUE;
    auto* selection = static_cast<CTrkEvtSelection*>(working);
    if (events.Get()) {
        // Each working copy gets its own event data now, as its first change would give it.
        for (CStream* stream : selection->GetStreams())
            stream->SplitSharingByProject();
        // A pointer left from an earlier run could equal a stream of this one, which would then
        // miss its test and its entry in m_walkedStreams.
        m_eventStream = nullptr;
        m_walkedStreams.clear();
        if (!selection->ForEachSelectedEventReverse(this, FALSE, FALSE, 0))
            return FALSE;
        if (!selection->ForEachSelectedStream(this, TRUE, 0))
            return FALSE;
        // A tick step moved every walked event by the same amount and kept
        // its length.
        if (m_step.IsTickForm() && GetJournal())
            GetJournal()->NoteSelectedEventShift(std::move(m_walkedStreams), m_step.GetTicks64());
        m_walkedStreams.clear();
    }
    if (markers.Get()) {
        if (!working->ForEachMarkerInRange(this))
            return FALSE;
        // Sorting waits for the end of the walk, because it could change the indexes the walk goes
        // by.
        if (CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr)
            map->Sort();
    }
    return TRUE;
}

// The event walk skips a stream that answers true, and the stream walk shifts by offset only such
// streams, so none moves twice. Audio moves as a whole even when just part of it is selected.
bool CCmdSlide::MovesAsAWhole(CTrkEvtSelection* selection, CStream* stream) {
    return selection->IsStreamWhollySelected(stream, FALSE) || stream->GetAudioEventCount() > 0;
}

int CCmdSlide::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    if (!selection->IsTrackEventSelection())
        return IForEachEvent::kStop;
    // The stream's test is made at its first event; a stream left to the stream visit is not
    // visited again.
    if (stream != m_eventStream) {
        auto* events = static_cast<CTrkEvtSelection*>(selection);
        if (MovesAsAWhole(events, stream) ||
            (stream->GetStreamClass() == CStream::kClassAutomation && stream->HasEnvelopeGuid()))
            return IForEachEvent::kSkipStream;
        m_eventStream = stream;
        m_walkedStreams.insert(stream);
    }
    CEvent* record = stream->GetEvent(index);
    // Adding to the stored value needs both the event and the step in ticks. A step in seconds
    // covers a different number of ticks at each tempo, so it has to be added to the event's
    // project time below.
    if (m_step.IsTickForm() && record->GetKind() != CEvent::SHAPE && record->IsTickTime()) {
        // A tick time moves by a tick step in place, relative to the stream; the writable record
        // drops the list's order marks, and the stream visit re-sorts it.
        record->SetTickValue(record->GetTicks64() + m_step.GetTicks64());
        return IForEachEvent::kNext;
    }
    CEvent event;
    stream->GetEventAbs(&event, index);
    // The stream stores times relative to its offset, so the offset comes off again: with offset
    // 1000, a stored 200 reads as 1200, a step of 50 makes 1250, and 250 is written back.
    CXTime moved = event.GetTime(stream->GetConverter());
    moved += m_step;
    moved -= stream->GetAbsOffset();
    event.SetTime(moved);
    if (FAILED(stream->ReplaceEventEx(index, event, 2)))
        return IForEachEvent::kStop;
    // Every stream the walk reaches is re-sorted by the stream visit that follows.
    return IForEachEvent::kNext;
}

int CCmdSlide::Visit(CSelection* selection, CStream* stream) {
    if (!selection->IsTrackEventSelection())
        return IForEachStream::kStop;
    if (stream->GetStreamClass() == CStream::kClassAutomation && !stream->HasEnvelopeGuid())
        return 0;
    if (MovesAsAWhole(static_cast<CTrkEvtSelection*>(selection), stream)) {
        // Moving the offset carries the events along without rewriting their stored times.
        CXTime offset(stream->GetAbsOffset());
        offset += m_step;
        stream->SetOffset(offset);
    }
    stream->Resort();
    return 0;
}

int CCmdSlide::Visit(CSelection* selection, int index) {
    MoveMarkerBy(selection, index, m_step, m_moveLockedMarkers);
    return ISelectionMapVisitor::kNext;
}
