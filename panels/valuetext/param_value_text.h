// Parameter value text: the user value and the text of a normalised automation value (0..1),
// chosen by the parameter-type GUID of its connection; the strips, the popup panner, envelope
// tips and the control-surface mixer show values through these. Stateless; any thread.
#pragma once

#include <cstdint>

#include "interfaces/automation.h"
#include "platform/com/guid.h"
#include "platform/system/cstring.h"

// The value in the parameter's own scale (decibel gain, percent, controller steps, degrees).
double ParamValueToUserValue(float value, const GUID& parameterType, std::uint32_t parameterNumber);

// The text of a value. Plug-in parameters (container type of plug-ins) describe themselves
// through info; every other parameter is shown by its type.
CString FormatParamValueText(float value, const _MP_PARAMINFO& info, const GUID& parameterType,
                             std::uint32_t parameterNumber, const GUID& containerType);

// Decibels of a linear gain, with its unit; the text for silence at exactly 0.
void FormatGainDb(CString& out, float gain);
// "0".."127".
void FormatMidiValue127(float value, CString& out);
// The pan text of a value over the 0..1 range.
void FormatPanValue(float value, CString& out);

// Entry (integer part of value + 0.5) + 2 of a list of NUL-terminated texts ended by an empty
// one; entry 1 is the list's title (copied to title when given and not empty). E_INVALIDARG
// for a null list or out text, or a list too short for the entry.
HRESULT GetChoiceText(double value, const WCHAR* choices, CString* out, CString* title = nullptr);
