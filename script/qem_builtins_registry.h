// Built-ins that other libraries answer: a row of the table that has no handler of the script
// library's own takes a function registered under its name (through IScriptBuiltIns).
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/script_builtins.h"
#include "interfaces/undo_action.h"

namespace qem {

class ScriptScope;

// Fills the row called `name` with the function; false when the table has no such row or the
// row is one of the language's own.
bool RegisterExternalBuiltin(const std::u16string& name, ScriptBuiltIn function);
// The handler of such rows: calls the function registered under the row's name.
void DispatchRegistered(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope);

}  // namespace qem
