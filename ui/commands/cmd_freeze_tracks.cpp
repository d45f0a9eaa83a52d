#include "ui/commands/cmd_freeze_tracks.h"

#include <new>

#include "foundation/settings/ui_hooks.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "ui/commands/cut_delete.h"
#include "ui/framework/props/prop_numeric.h"

namespace {

constexpr int kFreezeFilterAll = 5;   // every stream, silenced clips included
constexpr int kFreezeFilterMidi = 1;  // MIDI streams only

// A plain audio clip stream of the track being visited.
bool IsFreezeSourceStream(CTrack* current, CStream* stream) {
    return current && current->IsAudioTrack() && stream->GetKind() == CStream::kTrackStream &&
           stream->GetStreamClass() == CStream::kClassAudio;
}

bool StreamOfTrack(CStream* stream, CTrack* track) {
    return stream && track && stream->GetTrack() == static_cast<IStreamTrack*>(track);
}

void SetFreezePropBool(CPropBool& property, BOOL on) {
    property.SetValue(COleVariant(static_cast<std::int32_t>(on), VT_I4));
}

}  // namespace

// ---- thaw ----------------------------------------------------------------------------------

CCmdThawTracks::~CCmdThawTracks() = default;

CSeq* CCmdThawTracks::Seq() const { return m_doc ? m_doc->GetSeq() : nullptr; }

CCmdThawTracks* CCmdThawTracks::Create(CSelection* selection, BOOL undoable) {
    auto* command = new (std::nothrow) CCmdThawTracks();
    if (!command)
        return nullptr;
    if (undoable)
        command->m_undoGroup = std::make_unique<CUndoComposite>(kCommandId);
    if (!command->Do(selection)) {
        delete command;
        return nullptr;
    }
    return command;
}

CString CCmdThawTracks::GetName() { return CString(LoadResString(m_undoGroup ? kNameFull : kNameKeeping)); }

BOOL CCmdThawTracks::Do(CSelection* selection) {
    CWaitCursorScope wait;
    m_doc = selection ? GetDocFromSeq(selection->GetSeq()) : nullptr;
    if (!m_doc)
        return FALSE;
    CTransportPauser pause(selection->GetSeq());
    ClearRecords();
    m_trackIds.clear();
    const BOOL ok = DoIt(selection);
    if (ok) {
        m_state = kDone;
    } else {
        if (m_undoGroup)
            m_undoGroup->Rollback();
        m_state = kNew;
    }
    if (CSelection* own = m_doc->GetSelection())
        own->SelectNone();
    return ok;
}

int CCmdThawTracks::Visit(CSelection* selection, CTrack* track) {
    m_currentTrack = track;
    m_trackIds.insert(track->GetTrackId());
    const int filter = track->IsAudioTrack() ? kFreezeFilterAll : kFreezeFilterMidi;
    return selection->ForEachSelectedEvent(this, TRUE, TRUE, filter) ? 0 : IForEachTrack::kStop;
}

int CCmdThawTracks::Visit(CSelection*, CStream* stream, std::int32_t) {
    if (!StreamOfTrack(stream, m_currentTrack) || !IsFreezeSourceStream(m_currentTrack, stream))
        return IForEachEvent::kNext;
    SourceStreams.insert(stream);
    CClip* clip = stream->GetClipPtr();
    GUID id{};
    if ((m_state == kNew || (m_state == kUndone && !m_undoGroup)) && clip && SUCCEEDED(clip->GetGuid(&id)))
        (clip->TestFlags(freeze::kFreezeMuteFlag) ? LiveClips : FrozenClips).insert(id);
    return IForEachEvent::kNext;
}

BOOL CCmdThawTracks::DoIt(CSelection* selection) {
    if (!selection->ForEachSelectedTrack(this))
        return FALSE;
    CSeq* seq = selection->GetSeq();
    if (!m_undoGroup) {
        ApplyClipState(freeze::kUnfrozen);
        ApplyTrackState(seq, m_doc, m_trackIds, freeze::kUnfrozen);
        return TRUE;
    }
    auto deletion = std::make_unique<CTrkEvtSelection>(seq, m_doc);
    for (CStream* stream : SourceStreams) {
        CClip* clip = stream->GetClipPtr();
        if (clip && !clip->TestFlags(freeze::kFreezeMuteFlag))
            deletion->SelectClip(stream);
    }
    auto* erase = new (std::nothrow) CCmdDelete(seq);
    if (!erase)
        return FALSE;
    // Only the clips (and envelopes among them) go; the time line, track
    // envelopes, tempo, meter, key and markers stay.
    CCmdCutOrDeleteProps options;
    SetFreezePropBool(options.EventsAndClips, TRUE);
    SetFreezePropBool(options.Tempos, FALSE);
    SetFreezePropBool(options.MeterKey, FALSE);
    SetFreezePropBool(options.Markers, FALSE);
    SetFreezePropBool(options.TrackBusAutomation, FALSE);
    SetFreezePropBool(options.DeleteHole, FALSE);
    SetFreezePropBool(options.HoleShift, FALSE);
    SetFreezePropBool(options.HoleWholeMeasures, FALSE);
    const BOOL deleted = erase->RunWithOptions(deletion.get(), options);
    deletion.reset();
    if (!deleted) {
        delete erase;
        return FALSE;
    }
    m_undoGroup->Add(erase);
    ApplyClipState(freeze::kNotFrozen);
    ApplyTrackState(seq, m_doc, m_trackIds, freeze::kNotFrozen);
    return TRUE;
}

BOOL CCmdThawTracks::Undo() {
    if (m_state != kDone || !m_doc)
        return FALSE;
    if (m_undoGroup)
        m_undoGroup->Undo();
    ApplyClipState(freeze::kFrozen);
    if (m_undoGroup)
        SwitchTracks(Seq(), m_doc, m_trackIds, TRUE, FALSE);
    else
        ApplyTrackState(Seq(), m_doc, m_trackIds, freeze::kFrozen);
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdThawTracks::Redo() {
    if (m_state != kUndone || !m_doc)
        return FALSE;
    if (m_undoGroup)
        m_undoGroup->Redo();
    ApplyClipState(m_undoGroup ? freeze::kNotFrozen : freeze::kUnfrozen);
    if (m_undoGroup)
        SwitchTracks(Seq(), m_doc, m_trackIds, FALSE, FALSE);
    else
        ApplyTrackState(Seq(), m_doc, m_trackIds, freeze::kUnfrozen);
    m_state = kDone;
    return TRUE;
}

BOOL RunThawTracks(CSelection* selection) {
    CCmdThawTracks* command = CCmdThawTracks::Create(selection, TRUE);
    if (!command)
        return FALSE;
    IProjectDocument* document = GetDocFromSeq(selection->GetSeq());
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    if (!history || !history->Push(command)) {
        delete command;
        return FALSE;
    }
    return TRUE;
}

// ---- quick refreeze ------------------------------------------------------------------------

CSeq* CCmdFreezeTracks::Seq() const { return m_doc ? m_doc->GetSeq() : nullptr; }

CString CCmdFreezeTracks::GetName() { return CString(LoadResString(kName)); }

CCmdFreezeTracks* CCmdFreezeTracks::CreateRefreeze(CSelection* selection) {
    if (!selection)
        return nullptr;
    auto* command = new (std::nothrow) CCmdFreezeTracks();
    if (!command)
        return nullptr;
    command->m_doc = GetDocFromSeq(selection->GetSeq());
    command->m_state = kUndone;
    if (!command->m_doc || !selection->ForEachSelectedTrack(command)) {
        delete command;
        command = nullptr;
    } else {
        command->Redo();
    }
    if (auto* clear = dynamic_cast<CTrkEvtSelection*>(selection))
        clear->SelectNone();
    return command;
}

int CCmdFreezeTracks::Visit(CSelection* selection, CTrack* track) {
    m_currentTrack = track;
    m_trackIds.insert(track->GetTrackId());
    const int filter = track->IsAudioTrack() ? kFreezeFilterAll : kFreezeFilterMidi;
    return selection->ForEachSelectedEvent(this, TRUE, TRUE, filter) ? 0 : IForEachTrack::kStop;
}

int CCmdFreezeTracks::Visit(CSelection*, CStream* stream, std::int32_t) {
    if (!StreamOfTrack(stream, m_currentTrack) || !IsFreezeSourceStream(m_currentTrack, stream))
        return IForEachEvent::kNext;
    SourceStreams.insert(stream);
    CClip* clip = stream->GetClipPtr();
    GUID id{};
    if (m_state == kUndone && clip && SUCCEEDED(clip->GetGuid(&id)))
        (clip->TestFlags(freeze::kFreezeMuteFlag) ? FrozenClips : LiveClips).insert(id);
    return IForEachEvent::kNext;
}

BOOL CCmdFreezeTracks::Undo() {
    if (m_state != kDone || !m_doc)
        return FALSE;
    ApplyClipState(freeze::kUnfrozen);
    ApplyTrackState(Seq(), m_doc, m_trackIds, freeze::kUnfrozen);
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdFreezeTracks::Redo() {
    if (m_state != kUndone || !m_doc)
        return FALSE;
    ApplyClipState(freeze::kFrozen);
    ApplyTrackState(Seq(), m_doc, m_trackIds, freeze::kFrozen);
    m_state = kDone;
    return TRUE;
}
