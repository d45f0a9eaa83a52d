/*
 * Supplies the editing logic for a table of drum map rows: stepping a value by key, adding a row
 * on a free note, moving an entry to another input note, setting output channels or ports, and
 * making cell text. No state is kept here; the edits read and write the IDrumMap passed in. An
 * entry is found by a key built from its note, while rows are addressed by index, so the edits
 * translate between the two through FindEntry and GetEntryAt.
 */
#include "ui/views/midi/drum_map_mgr.h"

#include <algorithm>
#include <string>

#include "interfaces/per_project_host.h"
#include "midi/instruments/name_list.h"
#include "platform/ui/input.h"

namespace {

// The default list's name of a note, or empty without a diatonic list.
CString dmmNoteName(int note) {
    CWComPtr<CNameList> list = GetDefaultNoteNames();
    if (!list || !list->IsDiatonic())
        return CString();
    // The text is copied into a CString while the local pointer still holds the list.
    const WCHAR* name = list->GetName(note);
    return name ? CString(name) : CString();
}

bool dmmUsed(IDrumMap* map, int note) {
    DrumMapKey key;
    key.note = note;
    return map->FindEntry(key, nullptr, nullptr) == S_OK;
}

// A failed count reads as 0, so a loop over the rows then does nothing.
std::int32_t dmmCount(IDrumMap* map) {
    std::int32_t n = 0;
    return SUCCEEDED(map->GetEntryCount(&n)) ? n : 0;
}

}  // namespace

namespace drum_map_mgr {

// Steps are clamped to the range, and the result tells whether the value moved: with max 127 and
// large 10, 120 becomes 127 and gives TRUE, and a second press gives FALSE. A value already out of
// range is refused untouched.
BOOL StepValueByKey(UINT key, int* value, int min, int max, int small, int large) {
    if (!value || *value < min || *value > max)
        return FALSE;
    int next = *value;
    switch (key) {
        case VK_ADD:
        case VK_OEM_PLUS:
            next = std::min(*value + small, max);
            break;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            next = std::max(*value - small, min);
            break;
        case VK_OEM_6:
            next = std::min(*value + large, max);
            break;
        case VK_OEM_4:
            next = std::max(*value - large, min);
            break;
        default:
            return FALSE;
    }
    const BOOL changed = next != *value ? TRUE : FALSE;
    *value = next;
    return changed;
}

// Searches down from the focused note first, then up from 0. With 40 focused and 40 and 39 taken
// it gives 38; with 0 to 40 all taken, the second pass finds the first gap above. A null or full
// map gives -1.
int FindFreeNote(IDrumMap* map, int focusedNote) {
    if (!map || dmmCount(map) >= kMaxEntries)
        return -1;
    for (int n = std::min(focusedNote, 127); n >= 0; --n) {
        if (!dmmUsed(map, n))
            return n;
    }
    for (int n = 0; n < 128; ++n) {
        if (!dmmUsed(map, n))
            return n;
    }
    return -1;
}

int AddRow(IDrumMap* map, int focusedNote) {
    const int note = FindFreeNote(map, focusedNote);
    if (note < 0)
        return -1;
    DrumMapKey key;
    key.note = note;
    key.word2 = 0xFFFFFFFFu;
    DrumMapEntry entry;
    entry.note = static_cast<std::uint32_t>(note);
    entry.port = 0;
    entry.channel = kNewRowChannel;
    entry.velocityOffset = 0;
    entry.velocityScale = 1.0f;
    CString name;
    // Without a note name the text ends at the slash, as in "38/".
    name.Format(u"%d/%s", note, dmmNoteName(note).GetString());
    const std::u16string& text = name.str();
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 31), entry.name);
    if (FAILED(map->SetEntry(&key, &entry)))
        return -1;
    std::int32_t index = -1;
    return map->FindEntry(key, &index, nullptr) == S_OK ? index : -1;
}

// Succeeds without touching the map or its undo states when both notes are equal. A taken target
// note needs a yes from ask; an empty ask counts as no.
BOOL ChangeInNote(IDrumMap* map, int oldNote, int newNote, const std::function<bool()>& ask,
                  BOOL* replaced) {
    if (replaced)
        *replaced = FALSE;
    if (!map || newNote < 0 || newNote > 127)
        return FALSE;
    DrumMapKey oldKey;
    oldKey.note = oldNote;
    DrumMapEntry record;
    std::int32_t oldIndex = -1;
    if (map->FindEntry(oldKey, &oldIndex, &record) != S_OK)
        return FALSE;
    // The key as the map holds it, for putting the entry back.
    DrumMapEntry unused;
    map->GetEntryAt(oldIndex, &oldKey, &unused);
    if (oldNote == newNote)
        return TRUE;
    if (dmmUsed(map, newNote)) {
        if (!ask || !ask())
            return FALSE;
        if (replaced)
            *replaced = TRUE;
    }
    // One undo state for the whole change: the removal, the new entry and its move are held
    // from pushing their own.
    const bool pushed = map->PushUndoState() == S_OK;
    // Holding must follow the push above, or that push would be held back too. Each exit from here
    // on has to call release.
    const bool held = map->HoldUndo(TRUE) == S_OK;
    auto release = [&] {
        if (held)
            map->HoldUndo(FALSE);
    };
    if (FAILED(map->RemoveEntry(&oldKey))) {
        release();
        if (pushed)
            map->Undo();
        return FALSE;
    }
    DrumMapKey newKey = oldKey;
    newKey.note = newNote;
    newKey.word2 = 0xFFFFFFFFu;
    std::int32_t newIndex = -1;
    if (FAILED(map->SetEntry(&newKey, &record)) ||
        map->FindEntry(newKey, &newIndex, nullptr) != S_OK) {
        // The map refused the new note: the entry goes back to its note and its place (the
        // undo state taken first restores the map as it was, and goes with it).
        release();
        if (!pushed || FAILED(map->Undo())) {
            map->SetEntry(&oldKey, &record);
            std::int32_t back = -1;
            if (map->FindEntry(oldKey, &back, nullptr) == S_OK && back != oldIndex)
                map->MoveEntry(back, oldIndex);
        }
        if (replaced)
            *replaced = FALSE;
        return FALSE;
    }
    // Replacing another entry can shorten the map, so the old place is capped at the last row:
    // index 4 of five entries becomes 3 once four remain.
    if (newIndex != oldIndex)
        map->MoveEntry(newIndex, std::min(oldIndex, dmmCount(map) - 1));
    release();
    return TRUE;
}

std::vector<int> ApplyOutputChoice(IDrumMap* map, int row, int column, int value, bool ctrlShift,
                                   const std::vector<int>& selectedRows) {
    std::vector<int> changed;
    if (!map || value < 0 || (column != 3 && column != 4))
        return changed;
    DrumMapKey key;
    DrumMapEntry entry;
    if (map->GetEntryAt(row, &key, &entry) != S_OK)
        return changed;
    auto field = [column](const DrumMapEntry& e) {
        return column == 3 ? e.channel : e.port;
    };
    auto apply = [&](const DrumMapKey& k) {
        return column == 3 ? map->SetOutputChannel(k, value) : map->SetOutputPort(k, value);
    };
    if (!ctrlShift) {
        if (SUCCEEDED(apply(key)))
            changed.push_back(row);
        return changed;
    }
    // Read before any change, since rows are matched against this value. If the row had channel 9
    // and 3 is chosen, the rows on 9 go to 3 and others stay. Two or more selected rows limit the
    // change to them; otherwise the whole map is searched.
    const std::uint32_t old = field(entry);
    std::vector<int> rows;
    if (selectedRows.size() >= 2) {
        rows = selectedRows;
    } else {
        for (std::int32_t i = 0; i < dmmCount(map); ++i)
            rows.push_back(i);
    }
    for (const int r : rows) {
        DrumMapKey k;
        DrumMapEntry e;
        if (map->GetEntryAt(r, &k, &e) != S_OK)
            break;
        if (field(e) == old && SUCCEEDED(apply(k)))
            changed.push_back(r);
    }
    return changed;
}

CString NoteCellText(int note) {
    const CString name = dmmNoteName(note);
    CString text;
    if (name.IsEmpty())
        text.Format(u"%d", note);
    else
        text.Format(u"%d (%s)", note, name.GetString());
    return text;
}

int ScalePercent(float scale) {
    // Adding 0.5 before the cast, which truncates, rounds non-negative scales to the nearest
    // percent: 0.996 gives 100.
    return static_cast<int>(scale * 100 + 0.5);
}

}  // namespace drum_map_mgr
