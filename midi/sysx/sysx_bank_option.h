// The engine option "AlwaysUseSysxBanks" (section "Options" of the sequencer
// engine's settings, default 1): when on, system-exclusive data read from
// MIDI files always goes into banks. Until the first bank is made the setting
// is read on every query; from then on the value read at that moment (or set
// since) holds. Setting it stores it at once. User-interface thread.
#pragma once

#include "platform/system/win_scalars.h"

BOOL GetAlwaysUseSysxBanks();
void SetAlwaysUseSysxBanks(BOOL on);
// Called by every bank's constructor: the first one fixes the value.
void NoteSysxBankConstructed();
// Back to the state before any bank: the next query reads the setting again.
void ResetAlwaysUseSysxBanks();
