// IPlugInInventory: the program's list of installed audio plug-ins, kept
// sorted by name, as the engine's settings object adds to it. Implemented by
// the plug-in host; user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"

class IPlugInInventory {
public:
    // Adds the plug-in under its display name (never empty here).
    virtual HRESULT AddPlugIn(const GUID& classId, const WCHAR* name) = 0;
    // The entries in their order; E_INVALIDARG past the end.
    virtual std::int32_t GetPlugInCount() = 0;
    virtual HRESULT GetPlugIn(std::int32_t index, GUID* classId, std::u16string* name) = 0;

protected:
    ~IPlugInInventory() = default;
};
