// NotifyParamConnectionGroups: pushes one value into every automation group whose connections
// carry a container and a parameter type, so that each control bound to that parameter (faders,
// knobs, surfaces, envelopes in write) follows a change that a view or a command made. A group
// that refuses the value ends the walk; the groups told before it keep the value.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/guid.h"

struct IParamConnectionGroups;

// E_INVALIDARG for a null collection, container or parameter type. The container number
// kNoContainer (INT32_MIN) matches every container of the kind.
HRESULT NotifyParamConnectionGroups(IParamConnectionGroups* groups, const GUID* containerId,
                                    const GUID* parameterType, double value,
                                    std::int32_t containerNum);
