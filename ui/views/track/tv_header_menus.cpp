/*
 * Translates between meter settings and menu commands in both directions, and picks the checked
 * items of the fade menu, without touching a window or a menu handle. One table gives the command
 * of each section and slot; the check routine reads it from slot to command and the apply routine
 * searches it from command to slot, so both must agree on what a slot means. The size-mode
 * commands lie outside the table and are handled apart.
 */
#include "ui/views/track/tv_header_menus.h"

const std::array<std::array<UINT, kTVMeterMenuSlots>, kTVMeterMenuSections>& TVMeterMenuIds() {
    static const std::array<std::array<UINT, kTVMeterMenuSlots>, kTVMeterMenuSections> ids = {{
        {33669, 33670, 33671, 33672, 33673, 33674, 33675, 33676, 33677, 33678, 33679, 33680},
        {33681, 33682, 33683, 33684, 33685, 33686, 33687, 33688, 33689, 33690, 33691, 33692},
        {33830, 33831, 33512, 33832, 33833, 33834, 33835, 33836, 33837, 33838, 33839, 33840},
    }};
    return ids;
}

std::vector<TVMenuItemState> TVMeterMenuSectionChecks(int section, const TVMeterMenuValues& v) {
    std::vector<TVMenuItemState> out;
    if (section < 0 || section >= kTVMeterMenuSections)
        return out;
    const auto& ids = TVMeterMenuIds()[static_cast<std::size_t>(section)];
    // Only the low two bits choose among the first three slots; a value of 0 there leaves all
    // three unchecked.
    const int low = v.settingC & 3;
    for (int slot = 0; slot < kTVMeterMenuSlots; ++slot) {
        BOOL checked = FALSE, greyed = FALSE;
        if (slot <= 2)
            checked = low == slot + 1;
        else if (slot <= 8)
            checked = v.range >= 0 && v.range <= 5 && slot == 8 - v.range;
        else if (slot == 9)
            checked = (v.optionBits & 0x2) != 0;
        else if (slot == 10)
            checked = (v.optionBits & 0x1) != 0;
        else {
            // The last slot shows bit 0x4 inverted, so it is checked while the bit is clear, and
            // it is greyed unless option bit 0x1 is set.
            checked = (v.settingC & 0x4) == 0;
            greyed = (v.optionBits & 0x1) == 0;
        }
        out.push_back({ids[static_cast<std::size_t>(slot)], checked, greyed});
    }
    if (v.sizeMode >= 0 && section != 0) {
        if (section == 1) {
            out.push_back({ID_TV_SIZE_MODE_0, v.sizeMode == 0, FALSE});
            out.push_back({ID_TV_SIZE_MODE_2, v.sizeMode == 2, FALSE});
        } else {
            out.push_back({ID_TV_BUS_SIZE_MODE_0, v.sizeMode == 0, FALSE});
            out.push_back({ID_TV_BUS_SIZE_MODE_1, v.sizeMode == 1, FALSE});
            out.push_back({ID_TV_BUS_SIZE_MODE_2, v.sizeMode == 2, FALSE});
        }
    }
    return out;
}

int TVApplyMeterMenuCommand(UINT command, TVMeterMenuValues* v) {
    switch (command) {
    case ID_TV_SIZE_MODE_0: v->sizeMode = 0; return 1;
    case ID_TV_SIZE_MODE_2: v->sizeMode = 2; return 1;
    case ID_TV_BUS_SIZE_MODE_0: v->sizeMode = 0; return 2;
    case ID_TV_BUS_SIZE_MODE_1: v->sizeMode = 1; return 2;
    case ID_TV_BUS_SIZE_MODE_2: v->sizeMode = 2; return 2;
    default: break;
    }
    for (int section = 0; section < kTVMeterMenuSections; ++section) {
        const auto& ids = TVMeterMenuIds()[static_cast<std::size_t>(section)];
        for (int slot = 0; slot < kTVMeterMenuSlots; ++slot) {
            if (ids[static_cast<std::size_t>(slot)] != command)
                continue;
            // Inverse of the checks above: slot 3 gives range 5 and slot 8 gives range 0. Setting
            // C of 6 with slot 0 becomes 5, because the bits above the low two are kept.
            if (slot <= 2)
                v->settingC = (v->settingC & ~3) | (slot + 1);
            else if (slot <= 8)
                v->range = 8 - slot;
            else if (slot == 9)
                v->optionBits ^= 0x2;
            else if (slot == 10)
                v->optionBits ^= 0x1;
            else
                v->settingC ^= 0x4;
            return section;
        }
    }
    return -1;
}

std::array<UINT, 3> TVFadeMenuChecks(const std::array<int, 4>& f) {
    const UINT first = f[0] == -2 ? 33722u : f[0] == 2 ? 33720u : 33718u;
    const UINT second = f[1] == -2 ? 33719u : f[1] == 2 ? 33721u : 33717u;
    // Rows by value 4 (-2, 2, 1), columns by value 3 (-2, 2, 1); anything else checks 33725.
    static constexpr UINT kCrossfades[3][3] = {{33724, 33726, 33730}, {33727, 33723, 33731}, {33729, 33728, 33725}};
    auto index = [](int v) { return v == -2 ? 0 : v == 2 ? 1 : v == 1 ? 2 : -1; };
    // Value 4 picks the row and value 3 the column: with value 3 = 2 and value 4 = 1 the item is
    // row 2, column 1, 33728.
    const int row = index(f[3]), col = index(f[2]);
    const UINT third = row < 0 || col < 0 ? 33725u : kCrossfades[row][col];
    return {first, second, third};
}
