/*
 * Mutes clips through a flag on the clip and remembers the earlier bit for undo. A CCmdClipMute
 * moves through states 0, 1 and 2 and refuses calls out of turn. RunClipMute pushes one such
 * action by itself; the selection toggle applies one per clip, gathers them in a composite and
 * pushes that. On failure the applied actions are reversed before the composite is destroyed.
 */
#include "ui/commands/clip_mute.h"

#include <memory>
#include <new>

#include "interfaces/project_document.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/selection.h"

namespace commands {

namespace {

// The clip's mute bit as 0 or 1; -1 without a clip.
std::int32_t ReadMuteBit(CStream* stream) {
    // GetClip's reference is given back by the Release below once the flag is read.
    CClip* clip = stream ? stream->GetClip() : nullptr;
    if (!clip)
        return -1;
    const std::int32_t muted = clip->TestFlags(CClip::kMuted) != 0 ? 1 : 0;
    clip->Release();
    return muted;
}

// The streams the toggle acts on, in the selection's order.
std::vector<CStream*> ToggleTargets(IProjectDocument* document) {
    std::vector<CStream*> streams;
    CSelection* base = document ? document->GetSelection() : nullptr;
    auto* selection = dynamic_cast<CTrkEvtSelection*>(base);
    if (!selection)
        return streams;
    for (std::int32_t i = 0; i < selection->GetStreamCount(); ++i) {
        CStream* stream = selection->GetStreamAt(i);
        if (!stream || stream->GetStreamClass() == CStream::kClassAutomation)
            continue;
        // Leaving out streams without a clip here means the toggle gets only 0 or 1 from
        // ReadMuteBit, and the enable test agrees with what the toggle acts on.
        if (!selection->IsStreamInSelection(stream) || ReadMuteBit(stream) < 0)
            continue;
        streams.push_back(stream);
    }
    return streams;
}

}  // namespace

CCmdClipMute::CCmdClipMute(IProjectDocument* document, CStream* stream, std::int32_t mute)
    : m_document(document), m_stream(stream), m_newMuted(mute) {}

CString CCmdClipMute::GetName() { return ClipActionName(kStrClipMute); }

BOOL CCmdClipMute::WriteBit(bool muted) {
    CClip* clip = m_stream ? m_stream->GetClip() : nullptr;
    if (!clip)
        return FALSE;
    // kMuted is passed with itself to set the bit and with 0 to clear it.
    clip->SetFlags(CClip::kMuted, muted ? CClip::kMuted : 0);
    clip->Release();
    return TRUE;
}

BOOL CCmdClipMute::Apply(void* sender) {
    if (m_state != 0)
        return FALSE;
    const std::int32_t old = ReadMuteBit(m_stream);
    // Without a clip the state stays 0 and nobody is told.
    if (old < 0)
        return FALSE;
    // The bit found is kept, not assumed to be the opposite: muting a clip that was already muted
    // stores 1, and undo leaves it muted.
    m_oldMuted = old;
    WriteBit(m_newMuted != 0);
    m_state = 1;
    NotifyStreamTrack(m_document, sender, m_stream);
    return TRUE;
}

BOOL CCmdClipMute::Undo() {
    if (m_state != 1)
        return FALSE;
    WriteBit(m_oldMuted != 0);
    m_state = 2;
    NotifyStreamTrack(m_document, nullptr, m_stream);
    return TRUE;
}

BOOL CCmdClipMute::Redo() {
    if (m_state != 2)
        return FALSE;
    WriteBit(m_newMuted != 0);
    m_state = 1;
    NotifyStreamTrack(m_document, nullptr, m_stream);
    return TRUE;
}

CCmdClipMute* NewClipMuteUndoAction(IProjectDocument* document, CStream* stream, std::int32_t mute,
                                    void* sender) {
    auto* action = new (std::nothrow) CCmdClipMute(document, stream, mute);
    if (action && !action->Apply(sender)) {
        delete action;
        return nullptr;
    }
    return action;
}

BOOL RunClipMute(IProjectDocument* document, CStream* stream, std::int32_t mute, void* sender) {
    // A null action passes straight through and comes back as FALSE.
    return PushOrTakeBack(document, NewClipMuteUndoAction(document, stream, mute, sender));
}

BOOL CanToggleSelectedClipsMute(IProjectDocument* document) {
    return ToggleTargets(document).empty() ? FALSE : TRUE;
}

BOOL ToggleSelectedClipsMute(IProjectDocument* document) {
    const std::vector<CStream*> streams = ToggleTargets(document);
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    // The history is checked before a bit is touched, since without it the step could not be
    // pushed.
    if (streams.empty() || !history)
        return FALSE;
    auto composite = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kStrClipMute));
    if (!composite)
        return FALSE;
    bool ok = true;
    for (CStream* stream : streams) {
        // Each clip is flipped from its own bit: bits 1, 0 become 0, 1 and are not brought to one
        // common state.
        CCmdClipMute* action =
            NewClipMuteUndoAction(document, stream, ReadMuteBit(stream) != 0 ? 0 : 1, nullptr);
        if (!action) {
            ok = false;
            break;
        }
        // A refused action is outside the composite, so Rollback would not reach it; it is undone
        // and deleted here.
        if (!composite->Add(action)) {
            action->Undo();
            delete action;
            ok = false;
            break;
        }
    }
    if (!ok) {
        composite->Rollback();
        return FALSE;
    }
    if (!history->Push(composite.get())) {
        composite->Rollback();
        return FALSE;
    }
    // The history holds the pointer after a successful Push; without the release the unique_ptr
    // would delete it.
    composite.release();
    return TRUE;
}

}  // namespace commands
