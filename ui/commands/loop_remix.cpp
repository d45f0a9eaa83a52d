/*
 * Carries out the loop and remix edits of one clip as undoable commands. The free functions at the
 * end fill a settings record and go through RunLoopRemix, which screens the clip, runs a
 * CCmdLoopRemix and pushes it on the document's history when it succeeded. Prepare has the journal
 * duplicate the stream, and DoIt edits that duplicate. Two flags of the stream's CStreamLoopRemix
 * steer the form changes: IsLoopClip alone marks a remix, together with IsEnabled a loop, and
 * neither a plain clip. Undo and Redo end in AfterSwap, which refreshes the audio events and the
 * track.
 */
#include "ui/commands/loop_remix.h"

#include <algorithm>
#include <cmath>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_event_payload.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/loop_marker_manager.h"
#include "model/streams/stream_loop_remix.h"
#include "model/undo/undo_history.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace {

// Lengths below are these ticks times 65536, so one beat is 62,914,560 units. A 32-bit product
// would overflow from 35 beats on, which is why the beat count is widened to 64 bits before it is
// multiplied.
constexpr std::int64_t kLoopTicksPerBeat = 960;
constexpr std::uint32_t kHiddenContentQuestion = 17715;

bool AskHiddenContentByMessageBox() {
    // Only OK lets the edit go on; Cancel, or a box that could not be shown, counts as a refusal.
    return MessageBoxW(nullptr, LoadResString(kHiddenContentQuestion), nullptr, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

// Holds a callable function at all times: it starts with the message box, and the setter turns
// null back into it. Run therefore calls it without a test.
LoopHiddenContentQuestion g_hiddenContentQuestion = &AskHiddenContentByMessageBox;

// The clip shows less than it holds: its content reaches further with the
// loop's extension than without, or its first event starts before it.
bool HidesContent(CStream* s) {
    CXTime withLoop(s->GetConverter(), std::int32_t{0});
    CXTime without(s->GetConverter(), std::int32_t{0});
    s->GetContentEnd(&withLoop, 1, false);
    s->GetContentEnd(&without, 1, true);
    CXTime first(s->GetConverter(), std::int32_t{0});
    s->GetFirstEventTime(&first);
    return withLoop.GetTicks64() > without.GetTicks64() || first.GetTicks64() < s->GetAbsStart().GetTicks64();
}

bool HasRemixFlag(CStream* stream) {
    CStreamLoopRemix* loop = stream ? stream->GetLoopRemix() : nullptr;
    return loop && loop->IsLoopClip();
}

// Whole semitones of a ratio, rounded half up.
std::int32_t LoopSemitonesOf(double ratio) {
    // An octave is 12 semitones and doubles the ratio. A ratio of 1.5 gives 7.02, plus 0.5 and
    // rounded down 7; a ratio of 0.5 gives -12. The ratio must be above zero for the logarithm to
    // be finite.
    return static_cast<std::int32_t>(std::floor(12.0 * std::log2(ratio) + 0.5));
}

// Kinds that work on audio slices or markers. RunLoopRemix refuses them for a stream without audio
// events, while the remaining kinds are content with an event of any sort.
bool NeedsAudioEvents(CCmdLoopRemix::EKind kind) {
    switch (kind) {
        case CCmdLoopRemix::InsertMarker:
        case CCmdLoopRemix::RemoveMarker:
        case CCmdLoopRemix::DeleteMarker:
        case CCmdLoopRemix::DeletedMarkerEdit:
        case CCmdLoopRemix::MoveMarker:
        case CCmdLoopRemix::PurgeMarkers:
        case CCmdLoopRemix::SetRemix:
        case CCmdLoopRemix::SetSliceGain:
        case CCmdLoopRemix::SetSlicePan:
        case CCmdLoopRemix::SetSliceDetection:
        case CCmdLoopRemix::SetSlicePitch:
        case CCmdLoopRemix::SetSliceFine:
            return true;
        default:
            return false;
    }
}

// Kinds after which the document's selection stays as it is.
bool KeepsSelection(CCmdLoopRemix::EKind kind) {
    switch (kind) {
        case CCmdLoopRemix::SetRootNoteFlag:
        case CCmdLoopRemix::SetRootNote:
        case CCmdLoopRemix::SetPitch:
        case CCmdLoopRemix::SetSliceGain:
        case CCmdLoopRemix::SetSlicePan:
        case CCmdLoopRemix::SetSlicePitch:
        case CCmdLoopRemix::SetSliceFine:
            return true;
        default:
            return false;
    }
}

// The common path of every entry point.
BOOL RunLoopRemix(CStream* stream, IProjectDocument* document, CCmdLoopRemix::EKind kind,
                  LOOP_REMIX_SETTINGS* settings, bool clearSelection) {
    if (!stream)
        return FALSE;
    if (NeedsAudioEvents(kind)) {
        if (stream->GetAudioEventCount() < 1)
            return FALSE;
    } else {
        if (stream->GetEventCount() < 1)
            return FALSE;
        // A stream with events but no audio is treated as MIDI from here on. This is written into
        // the caller's record, and it must happen before the command is built because the command
        // takes its own copy.
        if (stream->GetAudioEventCount() < 1)
            settings->bMidiClip = 1;
        if (kind == CCmdLoopRemix::SetLoop && stream->GetStreamClass() == CStream::kClassAutomation)
            return FALSE;
    }
    auto* command = new CCmdLoopRemix(settings, kind);
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    // The history is tested first, so without a document or a history the clip is not touched. A
    // command that was refused or did nothing is deleted here and leaves no undo entry; one that
    // succeeded is handed to the history.
    if (!history || !command->Run(stream, document) || !command->IsDone()) {
        delete command;
        return FALSE;
    }
    history->Push(command);
    // The selection goes only after a successful edit. A document is certain at this point, since
    // the history came from it, and listeners are told only if there was something to clear.
    if (clearSelection) {
        CSelection* selection = document->GetSelection();
        if (selection && !selection->IsEmpty()) {
            selection->SelectNone();
            selection->ForgetStream(stream);
            document->NotifySelectionChanged(nullptr);
        }
    }
    return TRUE;
}

BOOL RunLoopRemixKind(CStream* stream, IProjectDocument* document, CCmdLoopRemix::EKind kind,
                      LOOP_REMIX_SETTINGS settings) {
    // The record arrives by value, so the MIDI mark that RunLoopRemix may set stays in this copy.
    return RunLoopRemix(stream, document, kind, &settings, !KeepsSelection(kind));
}

// A MIDI clip fitted to a loop of `loopTicks`: what lies before the clip's start goes, the origin
// moves onto the start, what starts at or after the loop's end goes and the clip is exactly one
// loop long; every event that stays keeps its absolute time.
void FitMidiClipToLoop(CStream* s, std::int64_t loopTicks) {
    ITimeConvert* converter = s->GetConverter();
    const std::int64_t unit = 1;
    const CXTime s0 = s->GetAbsStart();
    const CXTime e0 = s->GetAbsEnd();
    CXTime first(converter, std::int32_t{0});
    s->GetFirstEventTime(&first);
    // True when the first event starts at or after the clip's start and before its end. It decides
    // how the origin is found: from that event, or, for an empty clip or one with events hidden
    // before the start, from the clip's start.
    const bool firstInside = s->GetEventCount() > 0 && !(first.GetTicks64() < s0.GetTicks64()) &&
                             first.GetTicks64() < e0.GetTicks64();
    // The clip is trimmed to begin at its first event while its end stays put. With the first
    // event 960 ticks after the start and a length of 3840, the start moves on by 960 and the
    // length falls to 2880. The length is read beforehand so the sum does not depend on what
    // SetStart does to it.
    if (firstInside) {
        s->SplitSharingByTrack();
        const std::int64_t shift = first.GetTicks64() - s0.GetTicks64();
        const CXTime length = s->GetLength();
        s->SetStart(CXTime(converter, s->GetStart().GetTicks64() + shift));
        s->SetLength(CXTime(converter, length.GetTicks64() - shift), 0);
        if (s->GetStart().IsPositive())
            s->SetStartKeepEvents(first);
    }
    CXTime contentEnd(converter, std::int32_t{0});
    s->GetContentEnd(&contentEnd, 1, false);
    const CXTime end = s->GetAbsEnd();
    const bool endFits = contentEnd.GetTicks64() <= end.GetTicks64() &&
                         !(contentEnd.GetTicks64() < s->GetAbsStart().GetTicks64());
    if (endFits) {
        // The trimmed clip ends just past its content: one unit past when the content reached the
        // clip's end exactly, two units when it ended earlier. The unit is the fine one, 1/65536
        // of a tick.
        const std::int64_t extra = contentEnd.GetTicks64() == end.GetTicks64() ? unit : 2 * unit;
        s->SetLength(CXTime(converter, contentEnd.GetTicks64() + extra - s->GetAbsStart().GetTicks64()), 0);
    }
    s->DetachSharedData();
    // With no usable first event, the events ahead of the start are deleted before the origin
    // moves onto the start.
    if (!firstInside) {
        const CXTime start = s->GetAbsStart();
        const std::int32_t before = s->FindEventIndex(start, false);
        if (before > 0)
            s->DeleteEvents(0, before);
        CXTime origin(start);
        origin.MakeTicks(nullptr);
        s->SetStartKeepEvents(origin);
    }
    const std::int64_t loopEnd = s->GetAbsOffset().GetTicks64() + loopTicks;
    // The search is skipped when the content ended inside the clip and the trimmed length is no
    // longer than the loop. Content that fills the loop exactly is longer by the added unit, so it
    // still goes through the search.
    if (!(endFits && loopTicks >= s->GetLength().GetTicks64())) {
        const std::int32_t from = s->FindEventIndex(CXTime(converter, loopEnd), false);
        if (from < s->GetEventCount())
            s->DeleteEvents(from, s->GetEventCount() - from);
    }
    // Trimming may have moved the origin to a first event later than the old start. The origin
    // then goes back to that start with a relative start of zero, so the clip begins where it did
    // before and the gap ahead of the first event remains.
    if (s->GetAbsOffset().GetTicks64() > s0.GetTicks64()) {
        CXTime origin(s0);
        origin.MakeTicks(nullptr);
        s->SetStartKeepEvents(origin);
        s->SetStart(CXTime(converter, std::int64_t{0}));
    }
    // This final length replaces the ones set above, which served only the trimming.
    s->SetLength(CXTime(converter, loopTicks), 0);
}

// A MIDI loop of `beats` beats: the events from the end of the loop on go.
void DropEventsBeyondLoop(CStream* s, std::int32_t beats) {
    // The end is counted from the clip's origin, not from its visible start: 4 beats put it 3840
    // ticks after the origin.
    const std::int64_t end = s->GetAbsOffset().GetTicks64() + std::int64_t{beats} * kLoopTicksPerBeat * 65536;
    const std::int32_t first = s->FindEventIndex(CXTime(s->GetConverter(), end), false);
    if (first < s->GetEventCount())
        s->DeleteEvents(first, s->GetEventCount() - first);
}

// Back to a plain clip: looping off, then the loop-clip form off.
void ClearLoopForm(CStreamLoopRemix* loop) {
    // Accepts null and a clip already plain. The loop-clip flag is read after looping has been
    // removed, so the second step goes by the state the first one left.
    if (loop && loop->IsEnabled())
        loop->RemoveLooping();
    if (loop && loop->IsLoopClip())
        loop->RemoveLoopClip();
}

// A new audio loop of `beats` beats, sliced every half beat and at its transients above `threshold`.
void MakeAudioLoop(CStreamLoopRemix* made, std::uint32_t beats, std::uint32_t threshold) {
    // Old markers go first so that none survives into the new loop, and the slicing comes last so
    // that it works with the grid and threshold just set. Callers pass different thresholds: 90
    // from SetLooping, 80 from ApplyWholeRecord.
    made->GetMarkerManager().Markers().clear();
    made->MakeLoopClipByBeats(beats);
    made->SetSliceGrid(4);
    made->SetTransientThreshold(threshold);
    made->GetMarkerManager().Reslice(1);
}

// A new remix of audio played at `tempo`, in one slice until markers are added.
void MakeAudioRemix(CStreamLoopRemix* made, double tempo) {
    // Unlike MakeAudioLoop, this leaves the marker list alone; both callers clear it beforehand.
    made->MakeLoopClipByTempo(tempo);
    made->SetSliceGrid(0);
    made->SetTransientThreshold(90);
    made->GetMarkerManager().Reslice(1);
}

// After the loop form changed, every event's time takes the form of the clip's start again.
BOOL ReexpressEventTimes(CStream* s) {
    // The result is fixed at TRUE so that callers can chain this after a form change with && and
    // have it run only if that change succeeded.
    s->NormalizeEventTimeForms(false);
    return TRUE;
}

// Looping off: the clip is anchored at its first event again, every event keeping its time.
void AnchorMidiClipAtFirstEvent(CStream* s) {
    // An empty clip has no event to anchor at and keeps its origin, as does a clip whose origin
    // already lies on its first event.
    if (s->GetEventCount() == 0)
        return;
    CXTime first(s->GetConverter(), std::int32_t{0});
    s->GetFirstEventTime(&first);
    if (first.GetTicks64() != s->GetAbsOffset().GetTicks64())
        s->SetStartKeepEvents(first);
}

}  // namespace

void SetLoopHiddenContentQuestion(LoopHiddenContentQuestion question) {
    g_hiddenContentQuestion = question ? question : &AskHiddenContentByMessageBox;
}

// The command keeps its own copy because DoIt writes estimated beats and tempo into it. Without a
// record the pitch ratio is set to 1.0, which means no change of pitch.
CCmdLoopRemix::CCmdLoopRemix(const LOOP_REMIX_SETTINGS* settings, EKind kind) : m_eKind(kind) {
    if (settings)
        m_settings = *settings;
    else
        m_settings.dPitchRatio = 1.0;
}

// Several value edits share the name of the whole-record edit. A kind outside the list gives 0,
// which GetName turns into an empty name.
std::uint32_t CCmdLoopRemix::NameId(std::int32_t kind) {
    switch (kind) {
        case InsertMarker: return 18303;
        case RemoveMarker: return 18304;
        case DeleteMarker: return 18306;
        case DeletedMarkerEdit: return 18305;
        case MoveMarker: return 18307;
        case PurgeMarkers: return 18308;
        case SetLoop: return 18311;
        case SetRemix: return 18313;
        case SetRootNoteFlag: return 18312;
        case SetBeats:
        case SetRootNote:
        case SetTempo:
        case SetPitch:
        case SetSliceDetection:
        case ApplyAll: return 18293;
        case SetSliceGain: return 17678;
        case SetSlicePan: return 17679;
        case SetSlicePitch: return 17680;
        case SetSliceFine: return 17681;
        default: return 0;
    }
}

CString CCmdLoopRemix::GetName() {
    const std::uint32_t id = NameId(m_eKind);
    return id ? commands::ClipActionName(id) : CString();
}

BOOL CCmdLoopRemix::Run(CStream* stream, IProjectDocument* document) {
    m_pStream = stream;
    m_document = document;
    if (!stream || !document || !document->GetSelection())
        return FALSE;
    // The guard is held from here to the return, so the checks, the edit and the pushes into the
    // audio events all fall under it.
    CSeqEditGuard guard(document->GetSeq(), CSeqEditGuard::kNotifyDocument);
    // Audio that no file gives a format for cannot be looped, cut or stretched.
    if (stream->GetStreamClass() == CStream::kClassAudio && stream->GetEventCount() > 0) {
        const CEvent* first = stream->ReadEvent(0);
        const IAudioEventPayload* audio = first ? first->GetAudioEvent() : nullptr;
        if (audio && audio->HasDataWithoutFormat())
            return FALSE;
    }
    CStreamLoopRemix* loop = stream->GetLoopRemix();
    // The question concerns only a plain clip about to change its form. It stands last in the
    // condition, so the user is asked only if content really is hidden, and a refusal returns
    // before Do has changed anything.
    const bool plain = !loop || (!loop->IsLoopClip() && !loop->IsEnabled());
    if (plain && (m_eKind == SetLoop || m_eKind == SetRemix) && HidesContent(stream) &&
        !g_hiddenContentQuestion())
        return FALSE;
    // The audio events receive the present settings before the edit starts, so the state the edit
    // begins from agrees with the remix.
    if (HasRemixFlag(stream))
        loop->PushSettingsToAudioEvents();
    const BOOL done = Do(document->GetSelection());
    // The remix is fetched from the stream again instead of using `loop`, since the edit may have
    // created, removed or exchanged it.
    if (HasRemixFlag(stream))
        stream->GetLoopRemix()->PushSettingsToAudioEvents();
    return done;
}

BOOL CCmdLoopRemix::Prepare(CSelection*, CDuperSwapper* journal) {
    // The pointer is cleared first so that a failed duplication cannot leave an older duplicate
    // for DoIt. The journal must supply a stream as well as report success.
    m_pDupStream = nullptr;
    return journal && m_pStream && journal->DupeStream(m_pStream, &m_pDupStream) && m_pDupStream;
}

BOOL CCmdLoopRemix::DoIt(CSelection*) {
    CStream* s = m_pDupStream;
    if (!s)
        return FALSE;
    const bool midi = m_settings.bMidiClip != 0;
    if (m_eKind == DeletedMarkerEdit)
        return TRUE;
    // The whole-record, loop and remix kinds are dispatched before the remix is required below,
    // because they can start from a plain clip and create one. Each of them detaches the shared
    // data itself.
    if (m_eKind == ApplyAll)
        return ApplyWholeRecord(s);
    if (m_eKind == SetLoop)
        return SetLooping(s, midi) && ReexpressEventTimes(s);
    // The conditional binds weaker than &&: a MIDI clip is refused outright, and for audio the
    // event times are expressed anew only after the remix succeeded.
    if (m_eKind == SetRemix)
        return midi ? FALSE : SetAudioRemix(s) && ReexpressEventTimes(s);
    CStreamLoopRemix* loop = s->GetLoopRemix();
    if (!loop)
        return FALSE;
    // From here on the values are written directly. Cases that leave the switch with break push
    // the settings into the audio events at its end; those that return inside it leave that to
    // Run.
    s->DetachSharedData();
    switch (m_eKind) {
        case SetRootNoteFlag:
            loop->SetFollowPitch(m_settings.bRootNoteSet);
            break;
        case SetRootNote:
            loop->SetRootNote(static_cast<std::uint32_t>(m_settings.nRootNote));
            break;
        case SetBeats: {
            // The events past the new end are dropped while the loop still has its old beat count.
            if (midi)
                DropEventsBeyondLoop(s, m_settings.nBeats);
            loop->SetBeatsAndTempo(static_cast<std::uint32_t>(m_settings.nBeats), m_settings.dTempo);
            return TRUE;
        }
        case SetTempo:
            loop->SetTempo(m_settings.dTempo);
            return TRUE;
        case SetPitch: {
            if (midi) {
                // A MIDI clip already at 24 semitones up or down refuses to go further, so
                // repeated steps at the limit add no undo entries. At a ratio of 0.25 (-24), one
                // more step down asks for -25 and fails. A jump past the limit from inside the
                // range is not refused here and goes on to SetPitchRatio.
                const std::int32_t now = LoopSemitonesOf(loop->GetPitchRatio());
                const std::int32_t wanted = LoopSemitonesOf(m_settings.dPitchRatio);
                if ((wanted < -24 && now == -24) || (wanted > 24 && now == 24))
                    return FALSE;
            }
            loop->SetPitchRatio(m_settings.dPitchRatio);
            break;
        }
        case SetSliceGain:
        case SetSlicePan:
        case SetSlicePitch:
        case SetSliceFine:
            // Slices exist only in audio, and a negative index means that no slice was chosen.
            if (midi || m_settings.nSlice < 0)
                return FALSE;
            if (m_eKind == SetSliceGain)
                loop->SetSliceGain(m_settings.nSlice, m_settings.fSliceGain, true);
            else if (m_eKind == SetSlicePan)
                loop->SetSlicePan(m_settings.nSlice, m_settings.fSlicePan, true);
            else if (m_eKind == SetSlicePitch)
                loop->SetSliceSemitones(m_settings.nSlice, m_settings.nSliceSemitones, true);
            else
                loop->SetSliceCents(m_settings.nSlice, m_settings.dSliceCents, true);
            break;
        case InsertMarker:
        case RemoveMarker:
        case DeleteMarker:
        case MoveMarker:
        case PurgeMarkers:
        case SetSliceDetection: {
            if (midi)
                return FALSE;
            CLoopMarkerManager& markers = loop->GetMarkerManager();
            if (m_eKind == InsertMarker) {
                markers.InsertMarker(CLoopMarkerManager::kUser, m_settings.tMarker, 0, 0, -1);
            } else if (m_eKind == RemoveMarker) {
                markers.RemoveMarker(m_settings.nMarker);
            } else if (m_eKind == DeleteMarker) {
                markers.MarkDeleted(m_settings.nMarker);
            } else if (m_eKind == MoveMarker) {
                markers.MoveMarker(m_settings.nMarker, m_settings.tMarker);
            } else if (m_eKind == PurgeMarkers) {
                markers.PurgeDeleted();
            } else {
                // Negative values are raised to 0 before the unsigned cast, where -1 would turn
                // into 4294967295. The sensitivity is held within 0..100, so 130 becomes 100.
                loop->SetSliceGrid(static_cast<std::uint32_t>(std::max(m_settings.nSliceGrid, 0)));
                loop->SetTransientThreshold(static_cast<std::uint32_t>(
                    std::clamp(m_settings.nTransientSensitivity, 0, 100)));
            }
            // The clip's audio is cut again at the live markers, its placement kept.
            markers.Reslice(1);
            return TRUE;
        }
        default:
            return FALSE;
    }
    loop->PushSettingsToAudioEvents();
    return TRUE;
}

BOOL CCmdLoopRemix::SetLooping(CStream* s, bool midi) {
    s->DetachSharedData();
    CStreamLoopRemix* current = s->GetLoopRemix();
    if (!m_settings.bLoop) {
        ClearLoopForm(current);
        if (midi)
            AnchorMidiClipAtFirstEvent(s);
        return TRUE;
    }
    // A remix without looping is dissolved first, so that the loop is built from a plain clip.
    if (current && current->IsLoopClip() && !current->IsEnabled())
        current->RemoveLoopClip();
    CStreamLoopRemix* made = s->EnsureLoopRemix();
    if (!made)
        return FALSE;
    // Beats and tempo are estimated from the stream and stored in the command's own record. A clip
    // for which no whole beat comes out cannot become a loop.
    s->EstimateLoopBeats(&m_settings.nBeats, &m_settings.dTempo, 0);
    if (m_settings.nBeats < 1)
        return FALSE;
    if (midi) {
        // The clip is cut to the loop's length before the loop form is laid on it; 4 beats make
        // 3840 ticks.
        FitMidiClipToLoop(s, std::int64_t{m_settings.nBeats} * kLoopTicksPerBeat * 65536);
        made->MakeLoopClipByBeats(static_cast<std::uint32_t>(m_settings.nBeats));
    } else {
        MakeAudioLoop(made, static_cast<std::uint32_t>(m_settings.nBeats), 90);
    }
    return TRUE;
}

BOOL CCmdLoopRemix::SetAudioRemix(CStream* s) {
    s->DetachSharedData();
    CStreamLoopRemix* current = s->GetLoopRemix();
    if (!m_settings.bRemix) {
        if (current && current->IsLoopClip())
            current->RemoveLoopClip();
        return TRUE;
    }
    // A loop that turns into a remix loses its looping here; the tempo-based form is then laid
    // over what remains.
    if (current && current->IsEnabled())
        current->RemoveLooping();
    CStreamLoopRemix* made = s->EnsureLoopRemix();
    if (!made)
        return FALSE;
    made->GetMarkerManager().Markers().clear();
    s->EstimateLoopBeats(&m_settings.nBeats, &m_settings.dTempo, 1);
    // Written as a negated comparison so that a NaN tempo is refused along with zero and negative
    // ones.
    if (!(m_settings.dTempo > 0.0))
        return FALSE;
    MakeAudioRemix(made, m_settings.dTempo);
    return TRUE;
}

BOOL CCmdLoopRemix::ApplyWholeRecord(CStream* s) {
    const LOOP_REMIX_SETTINGS& want = m_settings;
    const bool midi = want.bMidiClip != 0;
    // A loop of no beats has no length to play: such a record is refused.
    if (want.bLoop && want.nBeats < 1)
        return FALSE;
    s->DetachSharedData();
    // Both states are asked anew at each use, because the steps below remove and create the forms
    // they report.
    auto looping = [s] { return s->GetLoopRemix() && s->GetLoopRemix()->IsEnabled(); };
    auto remixed = [s] { return s->GetLoopRemix() && s->GetLoopRemix()->IsLoopClip(); };

    // The loop form.
    bool rebuilt = false;
    // Old forms are taken down in this block and new ones built in the next. For a looping audio
    // clip with bLoop 0 and bRemix 1, this branch clears the loop, and the next block then builds
    // a remix at dTempo with `rebuilt` set.
    if (!want.bLoop && looping()) {
        ClearLoopForm(s->GetLoopRemix());
        if (midi)
            AnchorMidiClipAtFirstEvent(s);
        rebuilt = true;
    } else if ((!want.bRemix && remixed()) || (want.bLoop && remixed() && !looping())) {
        s->GetLoopRemix()->RemoveLoopClip();
        rebuilt = true;
    }
    if (want.bLoop && !looping()) {
        CStreamLoopRemix* made = s->EnsureLoopRemix();
        if (!made)
            return FALSE;
        if (midi) {
            FitMidiClipToLoop(s, std::int64_t{want.nBeats} * kLoopTicksPerBeat * 65536);
            made->MakeLoopClipByBeats(static_cast<std::uint32_t>(want.nBeats));
        } else {
            MakeAudioLoop(made, static_cast<std::uint32_t>(want.nBeats), 80);
        }
        rebuilt = true;
    } else if (want.bRemix && !remixed() && !midi) {
        // Nor is a new remix at no tempo.
        if (!(want.dTempo > 0.0))
            return FALSE;
        CStreamLoopRemix* made = s->EnsureLoopRemix();
        if (!made)
            return FALSE;
        made->GetMarkerManager().Markers().clear();
        MakeAudioRemix(made, want.dTempo);
        rebuilt = true;
    }

    // The loop's values.
    bool lengthChanged = false;
    // These two flags and `rebuilt` keep the record's clip length from being applied below.
    // Suppose a record read from a 4-beat loop has only its beats raised to 8: tClipLength still
    // holds the old length and would cut the loop back.
    bool tempoChanged = false;
    if (CStreamLoopRemix* loop = s->GetLoopRemix(); loop && loop->IsLoopClip()) {
        // Both sides are reduced to true or false, so two different nonzero values do not count as
        // a change.
        if ((loop->GetFollowPitch() != 0) != (want.bRootNoteSet != 0))
            loop->SetFollowPitch(want.bRootNoteSet);
        // Beats apply only to a looping clip and tempo, further down, only to a remix that does
        // not loop. Neither is repeated after a rebuild, and zero or less leaves the present value
        // alone.
        if (want.nBeats > 0 && static_cast<std::uint32_t>(want.nBeats) != loop->GetBeats() && !rebuilt &&
            loop->IsEnabled()) {
            if (midi)
                DropEventsBeyondLoop(s, want.nBeats);
            loop->SetBeatsAndTempo(static_cast<std::uint32_t>(want.nBeats), want.dTempo);
            lengthChanged = true;
        }
        if (static_cast<std::uint32_t>(want.nRootNote) != loop->GetRootNote())
            loop->SetRootNote(static_cast<std::uint32_t>(want.nRootNote));
        if (want.dTempo > 0.0 && loop->GetNativeTempo() != want.dTempo && !rebuilt && !loop->IsEnabled()) {
            loop->SetTempo(want.dTempo);
            tempoChanged = true;
        }
        if (want.dPitchRatio > 0.0 && loop->GetPitchRatio() != want.dPitchRatio)
            loop->SetPitchRatio(want.dPitchRatio);
        // The slices are cut last, when beats, tempo and pitch have their final values.
        if (!midi)
            loop->GetMarkerManager().Reslice(1);
    }

    // The clip. A negative start or length is a field the caller left unset.
    s->SetName(want.strName);
    // The name and both attributes have no value that means unset. They are written in any case,
    // so a caller that wants to keep them must fill in the current ones.
    s->SetDataAttribute(static_cast<std::int32_t>(want.nAttr1));
    s->SetDataAttribute2(static_cast<std::int32_t>(want.nAttr2));
    ITimeConvert* converter = s->GetConverter();
    if (want.tClipStart >= 0)
        s->MoveAbsStartTo(CXTime(converter, want.tClipStart));
    // The clip value is held back together with the length, so a record that changes the form,
    // beats or tempo leaves both as the earlier steps made them.
    if (!rebuilt && !lengthChanged && !tempoChanged) {
        if (want.tClipLength >= 0)
            s->SetLength(CXTime(converter, want.tClipLength), 0);
        if (CClip* clip = s->GetClipPtr())
            clip->SetClipValue(want.nClipValue);
    }
    return ReexpressEventTimes(s);
}

BOOL CCmdLoopRemix::AfterSwap(BOOL swapped) {
    if (!swapped)
        return FALSE;
    // After the swap the stream carries the other state's remix, so its settings go into the audio
    // events again before the track is told of the change.
    if (HasRemixFlag(m_pStream))
        m_pStream->GetLoopRemix()->PushSettingsToAudioEvents();
    commands::NotifyStreamTrack(m_document, this, m_pStream);
    return TRUE;
}

BOOL CCmdLoopRemix::Undo() {
    // The guard is taken before the swap and lasts through AfterSwap, so the notification falls
    // under it too. Redo follows the same order.
    CSeqEditGuard guard(m_document ? m_document->GetSeq() : nullptr, CSeqEditGuard::kNotifyDocument);
    return AfterSwap(CCommand::Undo());
}

BOOL CCmdLoopRemix::Redo() {
    CSeqEditGuard guard(m_document ? m_document->GetSeq() : nullptr, CSeqEditGuard::kNotifyDocument);
    return AfterSwap(CCommand::Redo());
}

// Like the functions after it, this sets only the fields its kind reads and leaves the rest at
// their defaults. The result is FALSE when the edit was refused, and then no undo entry exists.
BOOL InsertLoopMarker(CStream* stream, std::int64_t tick, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.tMarker = tick;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::InsertMarker, s);
}

BOOL RemoveLoopMarker(CStream* stream, std::int32_t index, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nMarker = index;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::RemoveMarker, s);
}

BOOL DeleteLoopMarker(CStream* stream, std::int32_t index, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nMarker = index;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::DeleteMarker, s);
}

BOOL EditDeletedLoopMarker(CStream* stream, std::int32_t index, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nMarker = index;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::DeletedMarkerEdit, s);
}

BOOL MoveLoopMarker(CStream* stream, std::int32_t index, std::int64_t tick, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nMarker = index;
    s.tMarker = tick;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::MoveMarker, s);
}

BOOL PurgeLoopMarkers(CStream* stream, IProjectDocument* document) {
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::PurgeMarkers, LOOP_REMIX_SETTINGS{});
}

// Goes to RunLoopRemix directly because the caller decides about the selection: a nonzero
// selectAfterwards is passed as the clearing flag and empties it. Beats and tempo stay unset here
// since SetLooping estimates them.
BOOL ApplyLoopRemixSettings(CStream* stream, BOOL loop, BOOL selectAfterwards, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.bLoop = loop ? 1 : 0;
    return RunLoopRemix(stream, document, CCmdLoopRemix::SetLoop, &s, selectAfterwards != FALSE);
}

BOOL SetLoopRemixEnabled(CStream* stream, BOOL remix, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.bRemix = remix ? 1 : 0;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetRemix, s);
}

BOOL SetLoopRootNoteFlag(CStream* stream, BOOL on, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.bRootNoteSet = on ? 1 : 0;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetRootNoteFlag, s);
}

BOOL SetLoopBeats(CStream* stream, std::int32_t beats, double tempo, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nBeats = beats;
    s.dTempo = tempo;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetBeats, s);
}

BOOL SetLoopRootNote(CStream* stream, std::int32_t rootNote, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nRootNote = rootNote;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetRootNote, s);
}

BOOL SetLoopTempo(CStream* stream, double tempo, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.dTempo = tempo;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetTempo, s);
}

// The ratio is absolute, not a step: 2.0 means an octave up whatever the clip had before. The
// selection stays, so repeated steps can work on the same clips.
BOOL ApplyLoopRemixToStream(CStream* stream, double ratio, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.dPitchRatio = ratio;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetPitch, s);
}

BOOL SetLoopSliceGain(CStream* stream, std::int32_t slice, float gain, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nSlice = slice;
    s.fSliceGain = gain;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetSliceGain, s);
}

BOOL SetLoopSlicePan(CStream* stream, std::int32_t slice, float pan, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nSlice = slice;
    s.fSlicePan = pan;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetSlicePan, s);
}

// The values are stored as given; DoIt brings them into range when it applies them.
BOOL SetLoopSliceDetection(CStream* stream, std::int32_t grid, std::int32_t sensitivity,
                           IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nSliceGrid = grid;
    s.nTransientSensitivity = sensitivity;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetSliceDetection, s);
}

BOOL SetLoopSlicePitch(CStream* stream, std::int32_t slice, std::int32_t semitones, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nSlice = slice;
    s.nSliceSemitones = semitones;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetSlicePitch, s);
}

BOOL SetLoopSliceFine(CStream* stream, std::int32_t slice, double cents, IProjectDocument* document) {
    LOOP_REMIX_SETTINGS s;
    s.nSlice = slice;
    s.dSliceCents = cents;
    return RunLoopRemixKind(stream, document, CCmdLoopRemix::SetSliceFine, s);
}

// The caller's own record is passed on, so its bMidiClip may be 1 afterwards if the stream holds
// no audio. The selection is emptied after a successful edit.
BOOL ApplyLoopSettings(CStream* stream, LOOP_REMIX_SETTINGS* settings, IProjectDocument* document) {
    if (!settings)
        return FALSE;
    return RunLoopRemix(stream, document, CCmdLoopRemix::ApplyAll, settings, true);
}
