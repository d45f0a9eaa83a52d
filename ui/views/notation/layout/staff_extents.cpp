/*
 * Works down the row in one pass: a staff's spaces are settled first, then its top from the staff
 * before it, so the array must run from top to bottom. A call without content sets the spaces
 * afresh, while a call with content builds on those already in the records and places the staves
 * again.
 */
#include "ui/views/notation/layout/staff_extents.h"

#include <algorithm>

namespace notation {

std::int32_t ComputeStaffExtents(StaffRecord* staves, std::int32_t count, const bool* lowerStaff,
                                 const bool* upperOfSplit, const StaffContent* content,
                                 const StaffMetrics& m, bool* grew) {
    const std::int32_t sp = m.staffSpace;
    // Integer arithmetic that rounds down: size 192 with a staff space of 8 gives 192 * 4 / 3 =
    // 256, then 256 * 8 / 128 = 16 pixels.
    const auto fontHeight = [sp](std::int32_t size) { return size * 4 / 3 * sp / 128; };
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        StaffRecord& staff = staves[i];
        // The tablature staff's room is part of the space below, counted
        // once however often the spaces are grown.
        const std::int32_t tabRoom =
            staff.tabShown ? (std::max(staff.tabLines, 1) - 1) * sp * 9 / 8 + 4 * sp : 0;
        std::int32_t above = lowerStaff[i] ? sp * 7 / 2 : 4 * sp;
        std::int32_t below = upperOfSplit[i] ? sp * 7 / 2 : 4 * sp;
        if (content) {
            const StaffContent& c = content[i];
            if (c.chordSymbols)
                above += fontHeight(m.chordFontSize);
            if (c.chordDiagrams)
                above += 3 * sp;
            // Lyrics and pedal marks share one band, so the taller of the two counts, not their
            // sum.
            std::int32_t extra = c.lyrics ? fontHeight(m.lyricFontSize) : 0;
            if (c.pedalMarks)
                extra = std::max(extra, 2 * sp);
            extra += c.expressions ? m.expressionFontSize * sp / 128 : m.headWidth;
            below += extra;
            below += tabRoom;
            if (above > staff.spaceAbove) {
                staff.spaceAbove = above;
                // Set here but not cleared, so the caller resets it before the call.
                if (grew)
                    *grew = true;
            }
            if (below > staff.spaceBelow) {
                staff.spaceBelow = below;
                if (grew)
                    *grew = true;
            }
        } else {
            staff.spaceAbove = above;
            staff.spaceBelow = below + tabRoom;
        }
        if (i == 0) {
            staff.top = staff.spaceAbove + 2 * sp;
        } else {
            const StaffRecord& prev = staves[i - 1];
            // A one-line staff has no height of its own between its top and the space below it.
            const std::int32_t prevHeight = prev.clef == kClefPercussionOneLine ? 0 : 4 * sp;
            staff.top = prev.top + prev.spaceBelow + staff.spaceAbove + prevHeight;
        }
        // Two staff spaces under the fifth line, moved down further by whatever spaceBelow holds
        // beyond tabRoom.
        staff.tabTop = staff.tabShown ? staff.top + 6 * sp + staff.spaceBelow - tabRoom : 0;
        total = staff.top + 4 * sp + staff.spaceBelow;
    }
    return total;
}

}  // namespace notation
