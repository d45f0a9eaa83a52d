// The staff lines of a row and, at the song start, its bar and system lines.
#include <algorithm>

#include "ui/views/notation/draw/fill_line.h"
#include "ui/views/notation/layout/notation_layout.h"

namespace notation {

namespace {

bool IsOneLine(const StaffRecord& staff) { return staff.clef == kClefPercussionOneLine; }

// Gives a one-line staff a bar of two staff spaces centred on its line: with top 100 and a staff
// space of 8 the bar runs from 92 to 108, where a five-line staff's runs from 100 to 132.
std::int32_t StaffTopY(const StaffRecord& staff, std::int32_t sp) {
    return IsOneLine(staff) ? staff.top - sp : staff.top;
}

std::int32_t StaffBottomY(const StaffRecord& staff, std::int32_t sp) {
    return IsOneLine(staff) ? staff.top + sp : staff.top + 4 * sp;
}

}  // namespace

void CNotationLayout::DrawStaffGrid(HDC dc, std::int32_t x, std::int32_t width, std::int32_t leftX,
                                    bool lastSystem) const {
    const std::int32_t sp = Metrics.staffSpace;
    const std::int32_t head = Metrics.headWidth;
    // The indent leaves one head width free at leftX for the mark of a split row, which is drawn
    // further down.
    const std::int32_t left = leftX + (ClipBeforeFirstMeasure ? head : 0);
    const std::int32_t right = x + width;
    const std::int32_t first = std::max<std::int32_t>(TopStaff, 0);
    for (std::int32_t s = first; s < StaffCount; ++s) {
        const StaffRecord& staff = Staves[s];
        const std::int32_t lines = IsOneLine(staff) ? 1 : 5;
        for (std::int32_t i = 0; i < lines; ++i)
            FillLine(dc, left, staff.top + i * sp, right, staff.top + i * sp);
        if (staff.tabShown) {
            for (std::int32_t i = 0; i < staff.tabLines; ++i) {
                // Multiplying before dividing keeps the rounding from adding up: with a staff
                // space of 6 the lines fall at 0, 6, 13 and 20, not at multiples of 6.
                const std::int32_t y = staff.tabTop + i * 9 * sp / 8;
                FillLine(dc, left, y, right, y);
            }
        }
    }
    // The second test also protects the reads of Staves[first] and Staves[StaffCount - 1] below
    // when no staff is left to draw.
    if (!ClipBeforeFirstMeasure || first >= StaffCount)
        return;
    for (std::int32_t r = 0; r < RowCount; ++r) {
        const std::int32_t upper = Rows[r].firstStaff;
        // A split row whose upper staff lies above TopStaff gets no bar line, even if its lower
        // staff is in view.
        if (upper < first)
            continue;
        // The two staves of a split row are neighbours in Staves, so one bar line can span both.
        const std::int32_t last = Rows[r].splitKey ? upper + 1 : upper;
        if (last >= StaffCount)
            continue;
        const std::int32_t top = StaffTopY(Staves[upper], sp);
        const std::int32_t bottom = StaffBottomY(Staves[last], sp);
        if (Rows[r].splitKey)
            FillLine(dc, leftX + head / 3, Staves[upper].top, leftX + 2 * head / 3, bottom);
        // The last system ends in a double bar: for a head width of 10, one stroke covers right -
        // 3 to right and the other stands at right - 6.
        if (lastSystem) {
            FillLine(dc, right - head / 3, top, right, bottom);
            FillLine(dc, right - 2 * head / 3, top, right - 2 * head / 3, bottom);
        } else {
            FillLine(dc, right, top, right, bottom);
        }
        // The tablature gets a bar of its own, leaving the gap between it and the staff above
        // open.
        const StaffRecord& lowest = Staves[last];
        if (lowest.tabShown && lowest.tabLines > 0)
            FillLine(dc, right, lowest.tabTop, right,
                     lowest.tabTop + (lowest.tabLines - 1) * 9 * sp / 8);
    }
    // The system line joins the first staff in view to the lowest line of the last one, taking in
    // its tablature if that has lines.
    const StaffRecord& firstStaff = Staves[first];
    const StaffRecord& lastStaff = Staves[StaffCount - 1];
    std::int32_t bottom = StaffBottomY(lastStaff, sp);
    if (lastStaff.tabShown && lastStaff.tabLines > 0)
        bottom = lastStaff.tabTop + (lastStaff.tabLines - 1) * 9 * sp / 8;
    FillLine(dc, left, StaffTopY(firstStaff, sp), left, bottom);
}

}  // namespace notation
