// The three nudge settings shared by the nudge commands and their options page, kept under the
// "Nudge" key of the application's settings: per slot n (1..3) the integers "TimeType"n,
// "AbsUnit"n, "MusicalRes"n, "Samples"n, "Frames"n, "Ticks"n, "Milliseconds"n and the text
// "Seconds"n. User-interface thread only.
#pragma once

#include <array>

#include "ui/commands/nudge_prop_page.h"

using NudgeSettings = std::array<CNudgeProps, 3>;

// The three settings, read from the store on the first call.
NudgeSettings& GetNudgeSettings();
// Puts the starting values back (slot 1: 10 milliseconds; slot 2: 1 frame; slot 3: 2 frames),
// then reads the store. A stored number outside its setting's range leaves the starting value.
void LoadNudgeSettings();
// Writes all three slots.
void SaveNudgeSettings();
// The options sheet's part: before the sheet runs, its nudge page gets copies of the three
// settings; after the sheet ends with OK the page's copies become the settings and are saved.
void HandNudgeSettingsTo(CNudgePropPage& page);
void TakeNudgeSettingsFrom(const CNudgePropPage& page);
