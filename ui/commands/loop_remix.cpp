#include "ui/commands/loop_remix.h"

#include <cmath>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/undo/undo_history.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace {

constexpr std::int64_t kLoopTicksPerBeat = 960;

bool HasRemixFlag(CStream* stream) {
    CStreamLoopRemix* loop = stream ? stream->GetLoopRemix() : nullptr;
    return loop && loop->IsLoopClip();
}

// Whole semitones of a ratio, rounded half up.
std::int32_t LoopSemitonesOf(double ratio) {
    return static_cast<std::int32_t>(std::floor(12.0 * std::log2(ratio) + 0.5));
}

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
        if (stream->GetAudioEventCount() < 1)
            settings->bMidiClip = 1;
        if (kind == CCmdLoopRemix::SetLoop && stream->GetStreamClass() == CStream::kClassAutomation)
            return FALSE;
    }
    auto* command = new CCmdLoopRemix(settings, kind);
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    if (!history || !command->Run(stream, document) || !command->IsDone()) {
        delete command;
        return FALSE;
    }
    history->Push(command);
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
    return RunLoopRemix(stream, document, kind, &settings, !KeepsSelection(kind));
}

}  // namespace

CCmdLoopRemix::CCmdLoopRemix(const LOOP_REMIX_SETTINGS* settings, EKind kind) : m_eKind(kind) {
    if (settings)
        m_settings = *settings;
    else
        m_settings.dPitchRatio = 1.0;
}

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
    CSeqEditGuard guard(document->GetSeq(), CSeqEditGuard::kNotifyDocument);
    CStreamLoopRemix* loop = stream->GetLoopRemix();
    if (HasRemixFlag(stream))
        loop->PushSettingsToAudioEvents();
    const BOOL done = Do(document->GetSelection());
    if (HasRemixFlag(stream))
        stream->GetLoopRemix()->PushSettingsToAudioEvents();
    return done;
}

BOOL CCmdLoopRemix::Prepare(CSelection*, CDuperSwapper* journal) {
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
    CStreamLoopRemix* loop = s->GetLoopRemix();
    if (!loop)
        return FALSE;
    s->DetachSharedData();
    switch (m_eKind) {
        case SetRootNoteFlag:
            loop->SetFollowPitch(m_settings.bRootNoteSet);
            break;
        case SetRootNote:
            loop->SetRootNote(static_cast<std::uint32_t>(m_settings.nRootNote));
            break;
        case SetBeats: {
            if (midi) {
                // Events from the end of the new loop on go.
                const std::int64_t end = s->GetAbsOffset().GetTicks64() +
                                         std::int64_t{m_settings.nBeats} * kLoopTicksPerBeat * 65536;
                const std::int32_t first = s->FindEventIndex(CXTime(s->GetConverter(), end), false);
                if (first < s->GetEventCount())
                    s->DeleteEvents(first, s->GetEventCount() - first);
            }
            loop->SetBeatsAndTempo(static_cast<std::uint32_t>(m_settings.nBeats), m_settings.dTempo);
            return TRUE;
        }
        case SetTempo:
            loop->SetTempo(m_settings.dTempo);
            return TRUE;
        case SetPitch: {
            if (midi) {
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
        default:
            // Markers, looping on and off, remix on and off, slice detection and a
            // whole record are not built yet: refused, nothing changes.
            return FALSE;
    }
    loop->PushSettingsToAudioEvents();
    return TRUE;
}

BOOL CCmdLoopRemix::AfterSwap(BOOL swapped) {
    if (!swapped)
        return FALSE;
    if (HasRemixFlag(m_pStream))
        m_pStream->GetLoopRemix()->PushSettingsToAudioEvents();
    commands::NotifyStreamTrack(m_document, this, m_pStream);
    return TRUE;
}

BOOL CCmdLoopRemix::Undo() {
    CSeqEditGuard guard(m_document ? m_document->GetSeq() : nullptr, CSeqEditGuard::kNotifyDocument);
    return AfterSwap(CCommand::Undo());
}

BOOL CCmdLoopRemix::Redo() {
    CSeqEditGuard guard(m_document ? m_document->GetSeq() : nullptr, CSeqEditGuard::kNotifyDocument);
    return AfterSwap(CCommand::Redo());
}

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

BOOL ApplyLoopSettings(CStream* stream, LOOP_REMIX_SETTINGS* settings, IProjectDocument* document) {
    if (!settings)
        return FALSE;
    return RunLoopRemix(stream, document, CCmdLoopRemix::ApplyAll, settings, true);
}
