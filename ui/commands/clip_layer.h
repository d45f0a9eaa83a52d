// CCmdSetLayer: moves one clip to another layer of its track as an undo
// step (a member of the drag-and-drop edit's compound entry). Each of Do,
// Undo and Redo runs only from the state before it. User-interface thread.
#pragma once

#include <cstdint>

#include "ui/commands/clip_edit_common.h"

class CClip;

namespace commands {

class CCmdSetLayer final : public CClipUndoAction {
public:
    // The clip is borrowed; its current layer (0 without layer data) is the
    // one undo gives back.
    CCmdSetLayer(CClip* clip, std::int32_t newLayer);

    CString GetName() override { return CString(); }
    BOOL Undo() override;
    BOOL Redo() override;
    BOOL Do();

private:
    BOOL Step(std::int32_t from, std::int32_t to, std::int32_t layer);

    CClip* m_clip;
    std::int32_t m_oldLayer;
    std::int32_t m_newLayer;
};

}  // namespace commands
