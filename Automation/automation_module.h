// The library as a whole: its object map (the three component classes in
// registration and lookup order), the class objects cached per class, the
// resource instance and the answers behind the four exported entry points.
// Any thread; class-object creation is serialised by the module's lock.
#pragma once

#include "Automation/resource_instance.h"
#include "platform/com/unknown.h"

namespace automation_module {

// Called once when the library is loaded: fills the GUID atom map and opens
// the resource instance.
void Initialise();

// The cached class object of a class, asked for riid. E_POINTER for a null
// ppv, CLASS_E_CLASSNOTAVAILABLE for a class that is not in the map,
// E_OUTOFMEMORY when the class object cannot be built.
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

// S_OK when no object, held class object or server lock is alive.
HRESULT CanUnloadNow();

// Releases the cached class objects (the library is being unloaded).
void Terminate();

const CResourceInstance& ResourceInstance();

}  // namespace automation_module
