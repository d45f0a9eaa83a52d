// Parsers of the value texts typed into toolbar fields: a plain number, a signed change or a
// percentage. Pure functions, any thread.
#pragma once

#include "platform/system/cstring.h"

// 0 invalid (empty, no digits, anything after the digits but "%", or a sign with "%"),
// 1 plain number, 2 signed change (negative after '-'), 3 percentage. *value is set for 1 to 3.
int ParseValueChangeText(CString text, int* value);
// 0 invalid; 1 plain number within -127..127, 3 signed one, 2 any number outside that range;
// 4 a number followed by exactly "%" (no minus sign). *value is set whenever digits were read.
int ParseSignedByteText(CString text, int* value);
