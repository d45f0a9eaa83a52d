// Named track parameter connections: a passive connection that gives the
// automation engine a project parameter (its container, category, type and
// number, neutral value) where nothing applies the parameter's value through
// the connection itself; and the readable name of a GUID from the engine's
// named-GUID table. User-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/automation.h"
#include "platform/com/hresult.h"
#include "platform/system/cstring.h"

// A new passive connection in `document` (the automation document), with a
// fresh id, the name (at most 255 characters kept) and neutral value, type
// CONNTYPE_STRIP, container (track, containerNumber), category mixer and the
// parameter type and number. `parameterName` is not used. E_INVALIDARG
// without out; otherwise the first failure, with nothing left behind.
HRESULT CreateNamedConnection(const WCHAR* name, double neutral, std::int32_t containerNumber,
                              const GUID& parameterType, const WCHAR* parameterName,
                              std::uint32_t parameterNumber, IUnknown* document,
                              IParamConnection** out);

// The display name of a GUID from the engine's named-GUID table.
HRESULT GetGuidNameInto(const GUID& type, CString* out);
