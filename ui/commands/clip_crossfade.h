// CCmdXFadeClip: crossfades a placed audio clip with the clips it overlaps on
// its track, using the project's default crossfade curves, as an undo step
// that keeps the fades of the clip and of both neighbours before and after.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/clip_edit_common.h"

class CStream;

namespace commands {

class CCmdXFadeClip final : public CClipUndoAction {
public:
    explicit CCmdXFadeClip(CStream* stream);

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override { return Do(nullptr); }

    // FALSE without a stream or when a clip call failed (the other steps
    // still run).
    BOOL Do(void* sender);

    CStream* GetLeft() const { return m_left; }
    CStream* GetRight() const { return m_right; }

private:
    void Notify(void* sender);

    CStream* m_stream;
    CStream* m_left = nullptr;
    CStream* m_right = nullptr;
    std::int32_t m_notify = 1;
    std::int32_t m_oldIn = 0, m_oldOut = 0;
    std::int32_t m_leftOldOut = 0, m_rightOldIn = 0;
    std::int32_t m_leftIn = 0, m_rightOut = 0;
    std::int32_t m_newIn = 0, m_newOut = 0;
    std::int32_t m_leftNewOut = 0, m_rightNewIn = 0;
};

}  // namespace commands
