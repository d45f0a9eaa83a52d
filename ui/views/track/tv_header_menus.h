// The rules of the track view header's meter menu: which items of a section are checked or greyed
// for a pane's meter values, and what a chosen command makes of those values. Three sections,
// each a row of twelve commands: 0 the track pane's audio strips, 1 the track pane, 2 the bus
// pane. Slots [0]..[2] set the low two bits of strip setting C to 1..3, [3]..[8] the meter range
// index 5..0, [9] and [10] flip option bits 0x2 and 0x1, [11] flips bit 0x4 of setting C; the
// size mode has commands of its own per pane.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/system/win_scalars.h"

inline constexpr int kTVMeterMenuSections = 3;
inline constexpr int kTVMeterMenuSlots = 12;
// The size-mode commands: the track pane's (0 and 2), the bus pane's (0, 1 and 2).
inline constexpr UINT ID_TV_SIZE_MODE_0 = 33505, ID_TV_SIZE_MODE_2 = 33506;
inline constexpr UINT ID_TV_BUS_SIZE_MODE_0 = 33507, ID_TV_BUS_SIZE_MODE_1 = 33522, ID_TV_BUS_SIZE_MODE_2 = 33508;

const std::array<std::array<UINT, kTVMeterMenuSlots>, kTVMeterMenuSections>& TVMeterMenuIds();

struct TVMeterMenuValues {
    int optionBits = 0;
    int settingC = 0;
    int range = 0;
    int sizeMode = -1;  // -1: the section has none
};

struct TVMenuItemState {
    UINT id;
    BOOL checked;
    BOOL greyed;
};
// The items of a section whose state the values decide (every slot, and the size-mode items of
// the section's pane when it has a size mode).
std::vector<TVMenuItemState> TVMeterMenuSectionChecks(int section, const TVMeterMenuValues& values);

// Turns a chosen command into new values of its section; the section, or -1 (values unchanged)
// for a command that is not in the table.
int TVApplyMeterMenuCommand(UINT command, TVMeterMenuValues* values);

// The fade menu's checked items for the four program-wide fade curve kinds (values 1 to 4, each
// -2, 1 or 2): one item of each of its three submenus.
std::array<UINT, 3> TVFadeMenuChecks(const std::array<int, 4>& fades);
