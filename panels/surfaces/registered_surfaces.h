// The control surfaces registered on the machine: one subkey of "QuorvaneControlSurfaces" in the
// class registry per surface, named by its class identifier in braces, with the string values
// "Description" and "HelpFilePath". Any thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

inline constexpr const char16_t* kCtrlSurfacesKey = u"QuorvaneControlSurfaces";

// Number of registered surfaces; 0 when the key cannot be opened.
std::int32_t CountRegisteredSurfaces();

// The registered surface at position `index`: its class identifier and, where asked for, its
// description and help file path as task-memory strings the caller frees (CoTaskMemFree); the
// help path is read only when the description was read or not asked for. E_POINTER without
// `clsid`, S_FALSE when the key cannot be opened, E_FAIL for a missing, unnamed or unreadable
// entry or a value that is not a plain string of at most 260 bytes, the parser's status for a
// name that is no class identifier.
HRESULT EnumRegisteredSurface(std::int32_t index, CLSID* clsid, WCHAR** description, WCHAR** helpPath);
