/*
 * Runs a noise gate over the selected audio and then either blanks the silent stretches or cuts
 * the clips apart at them. DoIt makes three walks: a stream walk that detaches shared data, an
 * event walk that gates and splits, and a second stream walk that picks the clips to remove. The
 * event walk records its outcome per stream in m_keptStreams and m_splitStreams, which the last
 * walk reads, so the order matters. TakeOptions must come before Do, because Prepare and DoIt read
 * the copied settings and not the option record.
 */
#include "ui/commands/cmd_aud_rem_silence.h"

#include <algorithm>
#include <memory>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_list.h"
#include "audio/plugins/ui/preset_audition_sheet.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/time_server.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_services.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "ui/commands/audio_edit_helpers.h"
#include "ui/commands/cmd_aud.h"
#include "ui/commands/command_audition.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/remove_silence_page.h"
#include "ui/commands/script_args.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/shell_state.h"

namespace {

constexpr const char16_t* kSplittingText = u"Splitting clips";

CAudEvent* GatedAudioOf(CEvent* event) {
    if (!event || event->GetKind() != CEvent::WAVE)
        return nullptr;
    return dynamic_cast<CAudEvent*>(event->GetAudioEvent());
}

bool IsLooped(CStream* stream) { return stream->IsLoopEnabled() || stream->GetLoopValue() != 0; }

std::int32_t StreamSamples(const CXTime& time, std::uint32_t rate) {
    return static_cast<std::int32_t>(time.GetSamples(nullptr, rate));
}

// Lets unique_ptr release cloned events through CAudEvent::Delete, so each early return in
// AddPiece and SplitEvent frees its clone.
struct EventDeleter {
    void operator()(CAudEvent* event) const { CAudEvent::Delete(event); }
};

}  // namespace

CCmdAudRemSilence::CCmdAudRemSilence() : m_gate(GetRemoveSilenceDefaults(1)) {}

GUID CCmdAudRemSilence::GetPresetClassId() {
    return GUID{0x93CDCBC2, 0xFBF9, 0x11CF, {0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49}};
}

void CCmdAudRemSilence::TakeOptions(const RemoveSilenceOptions& options) {
    m_gate = options.ToGate();
    m_splitClips = options.splitClips.Get();
}

BOOL CCmdAudRemSilence::RunInteractive(CSelection* selection) {
    if (!selection)
        return FALSE;
    RemoveSilenceOptions& options = GetRemoveSilenceOptions();
    options.EnsureDefaults();
    // Audition is offered only while the transport is stopped; CanAudition reports this flag.
    m_auditionAllowed = shell::IsTransportRunning() ? FALSE : TRUE;
    {
        // The block ends the sheet, the page and the audition object, which refers to this
        // command, before the real run starts.
        const GUID presetClass = GetPresetClassId();
        CCommandAudition audition(this);
        CRemoveSilenceDlg page(&options);
        CPresetAuditionPropertySheet sheet(GetDocFromSeq(selection->GetSeq()), &presetClass,
                                           &audition, nullptr, nullptr, 0);
        sheet.AddPage(&page);
        if (sheet.DoModal() != IDOK)
            return FALSE;
    }
    TakeOptions(options);
    if (!Do(selection))
        return ReportLastAudioError();
    // Recorded only after a successful run. The values stand in the order in which RunFromScript
    // reads its arguments; change both lists together.
    RecordScriptCommand(u"ProcessAudioRemoveSilence %d %d %d %d %d %d %d", options.openThreshold.Get(),
                        options.closeThreshold.Get(), options.attack.Get(), options.hold.Get(),
                        options.release.Get(), options.lookAhead.Get(), options.splitClips.Get());
    return TRUE;
}

CScriptValue CCmdAudRemSilence::RunFromScript(CSelection* selection, std::int32_t argc,
                                              const WCHAR* const* argv, CScriptContext* context) {
    RemoveSilenceOptions& o = GetRemoveSilenceOptions();
    // Values no argument sets are the loaded defaults, never the
    // construction values (which would gate everything away).
    o.EnsureDefaults();
    SetPropsFromScriptArgs(argc, argv, context,
                           {&o.openThreshold, &o.closeThreshold, &o.attack, &o.hold, &o.release,
                            &o.lookAhead, &o.splitClips});
    TakeOptions(o);
    Do(selection);
    return CScriptValue{};
}

// The settings are copied into the command only, so a run from here leaves the shared option
// record as it was.
BOOL CCmdAudRemSilence::RunWithSettings(CSelection* selection,
                                        const RemoveSilenceOptions& settings) {
    m_auditionAllowed = FALSE;
    TakeOptions(settings);
    if (Do(selection))
        return TRUE;
    ReportLastAudioError();
    return FALSE;
}

BOOL CCmdAudRemSilence::Prepare(CSelection* selection, CDuperSwapper* journal) {
    m_hasClipEnvelopes = FALSE;
    if (!CCmdAudBase::Prepare(selection, journal))
        return FALSE;
    // Without splitting no clip is removed, so the envelopes need no place in the journal.
    if (!m_splitClips)
        return TRUE;
    // A selection of another type, or one without a sequence, succeeds with m_hasClipEnvelopes
    // still FALSE; DoIt then neither asks about envelopes nor removes them.
    auto* events = dynamic_cast<CTrkEvtSelection*>(selection);
    CSeq* seq = selection->GetSeq();
    if (!events || !seq)
        return TRUE;
    const std::int32_t tracks = seq->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < tracks; ++position) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(seq->GetTrackIdAt(position), &track)) || !track)
            return FALSE;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (stream->GetStreamClass() != CStream::kClassAudio || !events->IsStreamInSelection(stream))
                continue;
            // Clip envelopes are the automation streams linked to a selected audio clip. They go
            // into the journal now because DoIt removes them together with the clips that are cut
            // apart.
            for (CStream* linked : stream->GetLinkedStreams()) {
                if (linked->GetStreamClass() != CStream::kClassAutomation)
                    continue;
                m_hasClipEnvelopes = TRUE;
                if (!journal->DupeStream(linked, nullptr))
                    return FALSE;
            }
        }
    }
    return TRUE;
}

BOOL CCmdAudRemSilence::DoIt(CSelection* working) {
    if (!working || !dynamic_cast<CAudDocument*>(m_audioDoc))
        return FALSE;
    m_keptStreams.clear();
    m_splitStreams.clear();
    m_toDestroy.clear();
    m_failed = FALSE;
    // The question comes before the first change to a stream, so any answer but Yes ends the
    // command with the working data untouched.
    if (m_splitClips && m_hasClipEnvelopes &&
        MessageBoxW(nullptr, LoadResString(kEnvelopeQuestion), nullptr,
                    MB_YESNO | MB_ICONQUESTION) != IDYES)
        return FALSE;
    CCmdProgress progress(working, TRUE);
    m_envelopeStreams.clear();
    m_phase = 0;
    // The visitors set m_failed when they stop a walk, so it is tested beside the walk's own
    // result.
    if (!working->ForEachSelectedStream(this, FALSE, 0) || m_failed)
        return FALSE;
    if (!working->ForEachSelectedEvent(this, FALSE, FALSE, 0) || m_failed)
        return FALSE;
    m_phase = 1;
    if (!working->ForEachSelectedStream(this, FALSE, 0) || m_failed)
        return FALSE;
    // The split clips go, and with them their clip envelopes.
    std::vector<CStream*> gone = m_toDestroy;
    if (m_splitClips && m_hasClipEnvelopes) {
        // The loop runs over m_toDestroy while gone grows, since appending to the vector being
        // walked would invalidate its iterators. The search keeps an envelope linked to two clips
        // from being listed twice.
        for (CStream* source : m_toDestroy)
            for (CStream* linked : source->GetLinkedStreams())
                if (linked != source && linked->GetStreamClass() == CStream::kClassAutomation &&
                    std::find(gone.begin(), gone.end(), linked) == gone.end())
                    gone.push_back(linked);
    }
    // Streams are removed only after the last walk, so no walk meets a stream that is already
    // gone.
    DestroyWorkingStreams(working, gone);
    return TRUE;
}

int CCmdAudRemSilence::Visit(CSelection*, CStream* stream) {
    if (stream->GetStreamClass() != CStream::kClassAudio)
        return 0;
    // Phase 0 runs before the gate changes any event and gives each audio stream data of its own;
    // without that, the edits would reach whatever else shares the data.
    if (m_phase == 0) {
        if (m_splitClips) {
            if (!stream->DetachSharedData()) {
                m_failed = TRUE;
                return IForEachStream::kStop;
            }
            for (CStream* linked : stream->GetLinkedStreams())
                if (linked->GetStreamClass() == CStream::kClassAutomation)
                    m_envelopeStreams.push_back(linked);
        } else if (!stream->DetachSharedData()) {
            // The events are rewritten: the working stream gets its own copies.
            m_failed = TRUE;
            return IForEachStream::kStop;
        }
        return 0;
    }
    if (!m_splitClips)
        return 0;
    // Looped clips were passed over by the event walk, and kept clips had no silence to cut out,
    // so both stay in place.
    if (IsLooped(stream) || m_keptStreams.count(stream)) {
        stream->Resort();
        return 0;
    }
    // Only a clip that was cut apart goes: one the range missed stays.
    if (m_splitStreams.count(stream))
        m_toDestroy.push_back(stream);
    return 0;
}

int CCmdAudRemSilence::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    if (IsLooped(stream))
        return kNext;
    std::int32_t start = 0;
    std::int32_t end = 0;
    CAudEvent* clip = GatedAudioOf(stream->GetEventSamples(index, &start, &end));
    if (!clip)
        return kNext;
    const auto rate = static_cast<std::uint32_t>(m_audioDoc->GetSampleRate());
    // The range to gate is the overlap of the selection, the audio and the clip's own bounds.
    // Audio at 1000 to 10000, a selection of 0 to 8000 and bounds of 2000 to 12000 give 2000 to
    // 8000.
    const std::int32_t clipEnd = start + clip->GetLength();
    std::int32_t from = std::max(m_fromSamples, start);
    std::int32_t thru = std::min(m_thruSamples, clipEnd);
    from = std::max(from, StreamSamples(stream->GetAbsStart(), rate));
    thru = std::min(thru, StreamSamples(stream->GetAbsEnd(), rate));
    // A clip outside the range enters neither set, so the last walk leaves it alone.
    if (from >= thru)
        return kNext;

    auto* document = dynamic_cast<CAudDocument*>(m_audioDoc);
    CAudFxGate gate(static_cast<std::int32_t>(rate), m_gate);
    // The run-out: silence after the range lets the look-ahead gate close.
    const auto runOut = static_cast<std::int32_t>(rate * m_gate.lookAheadMs * 0.001);
    // At 44100 Hz a look-ahead of 5 ms gives 220 samples. They are inserted at the end of the
    // range and push later audio back; the DeleteRange after the gate takes out the same samples
    // and returns that audio to its place.
    if (runOut > 0 && !clip->InsertSilence(thru - start, runOut))
        return Fail();
    std::u16string name;
    // The track is looked up by its ID in the project, or in the selection's sequence when there
    // is no journal. If that fails the name stays empty and the gate still runs.
    CSeq* project = m_journal ? m_journal->GetProjectSeq() : selection->GetSeq();
    CTrack* track = nullptr;
    if (stream->GetTrack() && project &&
        SUCCEEDED(project->GetTrackById(stream->GetTrack()->GetTrackId(), &track)) && track)
        name = track->GetName(TRUE).GetString();
    CAudEventInTrack entry(clip, start);
    if (!gate.ApplyToEvent(document, name, start, &entry, from, thru))
        return Fail();
    if (runOut > 0 && !clip->DeleteRange(thru - start, thru - start + runOut))
        return Fail();
    // The result is a flat list of pairs, the start and end of each silence, in absolute samples.
    // A missing block counts as no silence.
    const std::vector<std::int32_t> silences =
        gate.GetResultBlock() ? *gate.GetResultBlock() : std::vector<std::int32_t>{};
    if (silences.size() < 2) {
        m_keptStreams.insert(stream);
        return kNext;
    }
    if (!m_splitClips) {
        // Deleting a stretch and inserting silence of equal length keeps the clip's length, so
        // later pairs stay valid. With the clip at 1000, the pair 3000 and 5000 deletes 2000 to
        // 4000 and inserts 2000 samples at 2000. Positions before the clip are clamped to 0.
        for (std::size_t k = 0; k + 1 < silences.size(); k += 2) {
            const std::int32_t s = std::max(silences[k] - start, 0);
            const std::int32_t e = std::max(silences[k + 1] - start, 0);
            if (s != e && (!clip->DeleteRange(s, e) || !clip->InsertSilence(s, e - s)))
                return Fail();
        }
        return kNext;
    }
    if (!SplitEvent(stream, clip, start, from, thru, silences))
        return Fail();
    // Marked only once all pieces exist, because this mark is what lets the last walk remove the
    // source clip.
    m_splitStreams.insert(stream);
    return kNext;
}

// Makes a new clip on the source's track from the samples lo to hi of the whole event, placed at
// start + lo so that the audio keeps its position in time. Returns null on failure.
CStream* CCmdAudRemSilence::AddPiece(CStream* source, CAudEvent* whole, std::int32_t start,
                                     std::int32_t lo, std::int32_t hi) {
    std::unique_ptr<CAudEvent, EventDeleter> piece(CAudEvent::Clone(whole));
    if (!piece)
        return nullptr;
    const std::int32_t length = piece->GetLength();
    // The end is cut first, because cutting the front would shift hi. With a length of 9000, lo
    // 2000 and hi 5000, it deletes 5000 to 9000, then 0 to 2000, and 3000 samples remain.
    if (hi < length && !piece->DeleteRange(hi, length))
        return nullptr;
    if (lo > 0 && !piece->DeleteRange(0, lo))
        return nullptr;
    CStream* stream = CStream::CreateStream(source->GetTrack(), 0, CStream::kTrackStream);
    if (!stream)
        return nullptr;
    JournalAddNewStream(stream);
    CEvent event(*piece);
    CXTime at(source->GetConverter(), std::int32_t{0});
    at.SetSamples(start + lo, static_cast<std::uint32_t>(m_audioDoc->GetSampleRate()));
    event.SetTime(at);
    if (!stream->InsertEvent(0, event))
        return nullptr;
    return stream;
}

bool CCmdAudRemSilence::SplitEvent(CStream* stream, CAudEvent* gated, std::int32_t start,
                                   std::int32_t from, std::int32_t thru,
                                   const std::vector<std::int32_t>& silences) {
    // Every piece is cut from this one copy, so the gated event itself stays unchanged while the
    // clip is split.
    std::unique_ptr<CAudEvent, EventDeleter> whole(CAudEvent::Clone(gated));
    if (!whole)
        return false;
    const std::int32_t length = whole->GetLength();
    // The part before the range keeps the source clip's start.
    if (from > start) {
        CStream* head = AddPiece(stream, whole.get(), start, 0, from - start);
        if (!head || FAILED(head->SetAbsStart(stream->GetAbsStart())))
            return false;
    }
    const auto n = static_cast<std::int32_t>(silences.size());
    if (n / 2 > 100)
        UpdatePercentDoneDlg(nullptr, 0, 0, nullptr, FALSE, nullptr);
    std::int32_t cur = from;
    std::int32_t k = 0;
    // Each round adds the sound from cur to the next silence, then jumps to that silence's end.
    // With start 1000, range 2000 to 8000 and silences 3000-4000 and 6000-7000, the pieces are
    // 2000-3000, 4000-6000 and 7000-8000. The list must hold whole pairs, as the jump reads the
    // second entry without a check.
    while (true) {
        UpdatePercentDoneDlg(nullptr, k, n, nullptr, FALSE, kSplittingText);
        const std::int32_t next = k >= n ? thru : silences[k++];
        // No piece is made when there is no sound between two points, as when a silence starts at
        // the beginning of the range or ends at thru.
        if (next > cur && std::max(cur - start, 0) < std::max(next - start, 0) &&
            !AddPiece(stream, whole.get(), start, std::max(cur - start, 0), next - start))
            return false;
        if (k >= n && next == thru)
            break;
        cur = silences[k++];  // the end of this silence
    }
    UpdatePercentDoneDlg(nullptr, 0, 0, nullptr, FALSE, nullptr);
    // The part after the range keeps the source clip's end.
    if (thru < start + length && thru > start) {
        // With the audio ending at 10000 and the range at 8000, this piece holds the last 2000
        // samples. When the range reaches the end of the audio there is no such piece.
        CStream* tail = AddPiece(stream, whole.get(), start, thru - start, length);
        if (!tail || FAILED(tail->SetAbsEnd(stream->GetAbsEnd())))
            return false;
    }
    return true;
}
