// The engine option "AlwaysUseSysxBanks" (section "Options" of the sequencer
// engine's settings, default 1): when on, system-exclusive data read from
// MIDI files always goes into banks. Read once per process; setting it
// stores it at once. User-interface thread.
#pragma once

#include "platform/system/win_scalars.h"

BOOL GetAlwaysUseSysxBanks();
void SetAlwaysUseSysxBanks(BOOL on);
// Forgets the value read, so that the next Get reads the setting again.
void ResetAlwaysUseSysxBanks();
