// The parameter information a MIDI engine connection gives the automation
// library: a 0..1 range of the given type and unit, the connection's neutral
// value and its name as the label (cut so the label keeps its terminator).
#pragma once

#include "interfaces/automation.h"

// E_INVALIDARG for a null record; else the status of reading the name.
HRESULT FillConnectionParamInfo(IParamConnection* connection, _MP_PARAMINFO* info, _MP_Type type,
                                WCHAR unit);
