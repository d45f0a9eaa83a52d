// MulDiv: a * b / c with a 64-bit intermediate product, rounded to the
// nearest integer (halves away from zero). -1 when c is 0 or the result does
// not fit 32 bits, as callers of the Windows function expect.
#pragma once

#include <cstdint>

std::int32_t MulDiv(std::int32_t number, std::int32_t numerator, std::int32_t denominator);
