// The messages of the time edits (slide, fit, insert time): through the application's message
// box of a string-table text, or a plain message box without an application.
// User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

inline constexpr UINT kMsgFitLengthTooShort = 16394;
inline constexpr UINT kMsgTempoOutOfRange = 16395;
inline constexpr UINT kMsgTempoNotInserted = 17146;

void ShowTimeEditMessage(UINT id);
