// The note value of a meter's denominator as the meter displays show it: the notation
// subsystem's note symbol when it has registered its drawer, else the denominator as a number.
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui/win_types.h"

// Draws into `rect` in `colour` with a transparent background.
void DrawMeterDenominator(HDC dc, const RECT& rect, std::int32_t denominator, COLORREF colour);
