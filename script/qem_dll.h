// The DLL built-in: calls a function a shared library exports (qem_dll.cpp).
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"

namespace qem {

class ScriptScope;

void BiDll(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope);

}  // namespace qem
