// CFretStaffNavigate: one measure of the staff view's laid-out row as a table of chord places for
// the fretboard's chord stepping. Each voice of the track's staves in the measure is a row of
// places in thirty-seconds (tuplet grids scaled onto it); a place holds the note heads of the
// rhythm slot that starts there. The searches pass over places whose every chord only continues
// a tie (stepping forward) or only starts one (stepping back). The table points into the layout:
// it is rebuilt after the row is laid out again. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/views/notation/layout/layout_records.h"
#include "ui/views/notation/layout/notation_layout.h"

class CFretStaffNavigate {
public:
    static constexpr int kSlotCount = 32;

    CFretStaffNavigate(const notation::CNotationLayout& layout, std::int32_t trackId)
        : m_layout(layout), m_trackId(trackId) {}
    virtual ~CFretStaffNavigate() = default;

    // The table of grid measure `index` (layout measure record index + 1); FALSE when that
    // measure is not laid out or holds no voice of the track.
    bool Build(std::int32_t index);
    bool Built() const { return m_built; }
    std::int32_t MeasureIndex() const { return m_index; }
    int RowCount() const { return static_cast<int>(m_rows.size()); }

    // The places with notes: after s, before s, the first and the last (-1 none).
    int NextSlot(int s) const;
    int PreviousSlot(int s) const;
    int FirstSlot() const { return m_firstUsed < 0 ? -1 : NextSlot(m_firstUsed - 1); }
    int LastSlot() const { return m_lastUsed < 0 ? -1 : PreviousSlot(m_lastUsed + 1); }
    // How many rows have notes at a place, and a row's heads there (null none).
    int RowsWithNotesAt(int s) const;
    const notation::NoteHead* HeadsAt(int row, int s) const;

private:
    const notation::CNotationLayout& m_layout;
    std::int32_t m_trackId;
    std::int32_t m_index = -1;
    bool m_built = false;
    int m_firstUsed = -1;
    int m_lastUsed = -1;
    std::vector<std::vector<const notation::NoteHead*>> m_rows;
};
