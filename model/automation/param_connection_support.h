// Helpers shared by every parameter connection class: the GUID number table
// the connections keep their attributes in, the parameter kinds the engine
// may drive in offset mode, and the default values of parameters. Any thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace foundation {
class GuidAtomTable;
}

namespace param_connection {

// The number of a GUID for an attribute field: 0 for GUID_NULL, and false
// when the GUID gets no number (the table is full), so that the caller keeps
// its old value instead of storing GUID_NULL.
bool AtomOf(const GUID& guid, std::uint16_t* out);
// The GUID of a number (GUID_NULL for 0 or a number never given out).
GUID GuidOf(std::uint16_t atom);
// Tests put a table of their own in place of the process's; null restores
// the process table. Not to be switched while connections are in use.
void UseAtomTable(foundation::GuidAtomTable* table);

// Whether a parameter of this container kind, type and number can be driven
// in offset (trim) mode.
bool IsOffsetableParameter(const GUID& containerKind, const GUID& parameterType,
                           std::uint32_t parameterNumber);
// True for the parameter types whose new groups start disabled.
bool StartsDisabled(const GUID& parameterType);

}  // namespace param_connection

// The default value of a parameter by type and number; E_POINTER without out.
HRESULT GetParamDefaultValue(const GUID& parameterType, std::uint32_t parameterNumber,
                             double* out);
