/*
 * Switches one clip between two remembered layers. Do, Undo and Redo each pass Step the state they
 * need, the state they lead to and the layer to write.
 */
#include "ui/commands/clip_layer.h"

#include "model/streams/clip.h"

namespace commands {

CCmdSetLayer::CCmdSetLayer(CClip* clip, std::int32_t newLayer)
    : m_clip(clip), m_oldLayer(clip ? clip->GetLayer() : 0), m_newLayer(newLayer) {}

BOOL CCmdSetLayer::Step(std::int32_t from, std::int32_t to, std::int32_t layer) {
    // A second Undo in a row finds state 2 instead of 1 and changes nothing.
    if (m_state != from || !m_clip)
        return FALSE;
    m_clip->SetLayer(layer);
    m_state = to;
    return TRUE;
}

BOOL CCmdSetLayer::Do() { return Step(0, 1, m_newLayer); }
BOOL CCmdSetLayer::Undo() { return Step(1, 2, m_oldLayer); }
BOOL CCmdSetLayer::Redo() { return Step(2, 1, m_newLayer); }

}  // namespace commands
