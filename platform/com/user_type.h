// The display name a component class registers for itself: the default value
// of HKEY_CLASSES_ROOT "CLSID\{clsid}". Any thread.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

// Forms of the name; the registry holds one name that serves them all.
constexpr DWORD USERCLASSTYPE_FULL = 1;
constexpr DWORD USERCLASSTYPE_SHORT = 2;
constexpr DWORD USERCLASSTYPE_APPNAME = 3;

// A copy of the class's registered name from the task allocator, which the
// caller frees. E_POINTER for a null out; REGDB_E_CLASSNOTREG when the class
// has no key; REGDB_E_READREGDB when its name is missing, empty or not a
// string; E_OUTOFMEMORY.
HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* name);
