// What the owner-drawn menus need of the application shell's keyboard set-up: the main frame's
// three current accelerator tables and the keys the key-bindings store binds to a command.
// The shell implements it; tests use a fake. UI thread only.
#pragma once

#include <vector>

#include "platform/ui/accelerators.h"

class IMenuKeySource {
public:
    virtual ~IMenuKeySource() = default;
    // The frame's three tables as they are now; a table may be null.
    virtual void GetAcceleratorTables(HACCEL tables[3]) = 0;
    // The keys bound to the command in the key-bindings store, in the store's order.
    virtual std::vector<ACCEL> GetBoundKeys(UINT command) = 0;
};
