/*
 * Null-tolerant helpers that the clip undo steps lean on: they walk from a stream to its project,
 * track or clip and fall back on null, -1 or false where a link is absent. PushOrTakeBack ends the
 * single-action commands and settles who owns the applied action.
 */
#include "ui/commands/clip_edit_common.h"

#include "foundation/text/string_helpers.h"
#include "interfaces/project_document.h"
#include "interfaces/stream_track.h"
#include "model/seq/seq.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"

namespace commands {

CSeq* ProjectOfStream(CStream* stream) {
    if (!stream)
        return nullptr;
    // The cast is unchecked: it relies on a stream's grandparent being a CSeq.
    CBaseSeqCont* project = stream->GetGrandParent();
    return project ? static_cast<CSeq*>(project) : nullptr;
}

std::int32_t TrackIdOfStream(CStream* stream) {
    IStreamTrack* track = stream ? stream->GetTrack() : nullptr;
    return track ? track->GetTrackId() : -1;
}

void NotifyStreamTrack(IProjectDocument* document, void* sender, CStream* stream) {
    if (document)
        document->Notify(sender, IProjectDocument::kHintTrackTouched, TrackIdOfStream(stream));
}

bool ReadClipFades(CStream* stream, std::int32_t* in, std::int32_t* out) {
    *in = *out = 0;
    CClip* clip = stream ? stream->GetClipPtr() : nullptr;
    return clip && SUCCEEDED(clip->GetFades(in, out));
}

bool WriteClipFades(CStream* stream, std::int32_t in, std::int32_t out) {
    CClip* clip = stream ? stream->GetClipPtr() : nullptr;
    if (!clip || FAILED(clip->SetFades(in, out)))
        return false;
    // Runs only once the clip has accepted the lengths, so a refusal leaves the fade points alone.
    stream->UpdateFadePoints(true);
    return true;
}

BOOL PushOrTakeBack(IProjectDocument* document, CUndoAction* action) {
    if (!action)
        return FALSE;
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    if (history && history->Push(action))
        return TRUE;
    // The action arrives applied; deleting it without Undo would leave a change that no history
    // entry can reverse.
    action->Undo();
    delete action;
    return FALSE;
}

CString ClipActionName(std::uint32_t id) { return CString(LoadResString(id)); }

}  // namespace commands
