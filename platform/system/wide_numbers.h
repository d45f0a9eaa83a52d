// Numbers read from the start of wide text the way the C runtime's wide
// readers do (_wtoi, swscanf with "%lf" and "%I64d"): leading white space, an
// optional sign, then as many digits as follow. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::text {

// The integer at the start of the text; 0 when there are no digits. Values
// beyond the 32-bit range saturate at its limits instead of wrapping.
int _wtoi(std::u16string_view text);

// A floating-point number at the start of the text (decimal digits with an
// optional point and exponent, or "inf"/"nan" in either case). FALSE and
// *value untouched when none is there; `used` receives the units consumed.
bool scanDouble(std::u16string_view text, double* value, std::size_t* used = nullptr);

// A 64-bit integer at the start of the text, saturating at the 64-bit limits.
bool scanInt64(std::u16string_view text, std::int64_t* value, std::size_t* used = nullptr);

// Units of leading white space (blank, tab, line feed, vertical tab, form
// feed, carriage return).
std::size_t skipWhiteSpace(std::u16string_view text, std::size_t from = 0);

}  // namespace platform::text
