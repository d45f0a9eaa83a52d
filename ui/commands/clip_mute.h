// Muting whole clips: CCmdClipMute sets or clears the mute bit of one
// stream's clip and swaps it back on undo. Several of them make one undo step
// in a composite when one user action mutes several clips; the document's
// clip-mute toggle does that for the clips of its selection.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/clip_edit_common.h"

class CStream;
class CSelection;
class IProjectDocument;

namespace commands {

class CCmdClipMute final : public CClipUndoAction {
public:
    // A null document is allowed: the bit changes, nobody is told.
    CCmdClipMute(IProjectDocument* document, CStream* stream, std::int32_t mute);

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

    // Only from the new state: keeps the clip's bit, writes the requested
    // one and tells the document (hint 15, the track's id).
    BOOL Apply(void* sender);

    std::int32_t GetOldMuted() const { return m_oldMuted; }

private:
    // Writes the bit; FALSE when the stream has no clip.
    BOOL WriteBit(bool muted);

    IProjectDocument* m_document;
    CStream* m_stream;
    std::int32_t m_oldMuted = 0;
    std::int32_t m_newMuted;
};

// The applied action, or null when it could not be applied; the caller owns
// it.
CCmdClipMute* NewClipMuteUndoAction(IProjectDocument* document, CStream* stream, std::int32_t mute,
                                    void* sender);
// Applies and pushes onto the document's history; a refused push undoes it.
BOOL RunClipMute(IProjectDocument* document, CStream* stream, std::int32_t mute, void* sender);

// The document's clip-mute toggle: every clip of the selection's streams that
// takes part in the selection (envelopes left out) gets the opposite of its
// mute bit, all in one undo step. FALSE when nothing was toggled or a step
// failed (the composite is then taken back).
BOOL ToggleSelectedClipsMute(IProjectDocument* document);
// The toggle's enable test: a clip of the selection would be toggled.
BOOL CanToggleSelectedClipsMute(IProjectDocument* document);

}  // namespace commands
