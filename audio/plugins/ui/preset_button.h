// CPresetButton: one of the small picture buttons beside a preset list (save, delete): the
// button face with a raised edge (sunken while pressed), its picture centred on it with
// magenta as the see-through colour, and a focus rectangle one pixel inside that edge while
// it has the focus. User-interface thread only.
#pragma once

#include "platform/ui/bitmap_button.h"

class CPresetButton final : public CBitmapButton {
public:
    // Takes over the owner's owner-drawn child `id` and loads picture `bitmap`; FALSE when
    // either fails (the child is then left alone).
    BOOL Attach(HWND owner, int id, UINT bitmap);
    void DrawItem(DRAWITEMSTRUCT* item) override;
};
