// The editing rules of the drum map manager, over a drum map's interface, so that the manager's
// rows list, its keys and its buttons share one tested implementation: stepping a value by key,
// the row a new entry gets, changing an entry's input note (asking before another entry is
// replaced, and putting the entry back when the change fails), a port or channel choice spread
// over the rows that had the old value, and the texts of the rows list. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

struct IDrumMap;
struct DrumMapKey;
struct DrumMapEntry;

namespace drum_map_mgr {

inline constexpr int kMaxEntries = 128;
inline constexpr UINT kReplaceEntryQuestion = 18045;
inline constexpr std::int32_t kNewRowChannel = 9;  // shown as 10

// The plus and minus keys (keypad or main keyboard) step by `small`, the square brackets by
// `large`, clamped to [min, max]. FALSE when the value lies outside the range or the key is none
// of these; otherwise the new value is stored and the answer is whether it changed.
BOOL StepValueByKey(UINT key, int* value, int min, int max, int small, int large);

// The input note a new row takes: going down from the focused row's input note (-1: none) to 0,
// the first note no entry uses, else the lowest free note; -1 when all 128 are used.
int FindFreeNote(IDrumMap* map, int focusedNote);

// Adds the new row for a free note: output note the same, port 0, channel 10, offset 0, 100 %,
// named "%d/%s" with the note and its name. The row's index, or -1 when nothing was added.
int AddRow(IDrumMap* map, int focusedNote);

// Changes the input note of the entry with `oldNote` to `newNote`, keeping its record and its
// place in the list. When another entry has the new note, `ask` decides (FALSE: nothing changes)
// and `replaced` is set. The change is one undo state of the map. When the map refuses the new
// entry, the old one is put back where it was and FALSE is answered.
BOOL ChangeInNote(IDrumMap* map, int oldNote, int newNote, const std::function<bool()>& ask,
                  BOOL* replaced);

// A port (column 4) or channel (column 3) chosen for `row`: with both Ctrl and Shift held every
// row with the row's old value takes the new one (only the selected rows when two or more are
// selected), else only the row. The rows changed, in order.
std::vector<int> ApplyOutputChoice(IDrumMap* map, int row, int column, int value, bool ctrlShift,
                                   const std::vector<int>& selectedRows);

// "%d (%s)": a note and its name, or the number alone without a diatonic default name list.
CString NoteCellText(int note);
// "%d%%" of a scale (1.0 = 100).
int ScalePercent(float scale);

}  // namespace drum_map_mgr
