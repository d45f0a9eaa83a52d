// ISnapChoice: the snap dialog as the views that rank below the time views open it (the staff
// view): the user chooses a musical snap length. The time views' library implements it over its
// snap grid and the program registers it at start-up. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CWnd;
class IProjectDocument;
struct POINT;

class ISnapChoice {
public:
    // Runs the dialog over the musical length *ticks (1 or less: no grid) of the document's
    // project, offering the note-value rows first..last (-1: to the end) and the zero-crossing
    // option when allowed, at the screen point (null: the dialog's own place). On OK writes the
    // chosen length (960 a quarter note) and the snap switch (on) and answers TRUE; on Cancel
    // leaves both alone and answers FALSE.
    virtual BOOL RunSnapChoice(IProjectDocument* document, std::int32_t first, std::int32_t last,
                               const POINT* position, BOOL allowZeroCrossing, CWnd* parent,
                               std::int32_t* ticks, BOOL* enabled) = 0;

protected:
    ~ISnapChoice() = default;
};
