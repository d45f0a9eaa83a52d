// Running the program's commands from scripts: an edit command's row builds its command, hands it
// the call's words through the command's script entry, and keeps it on the document's undo
// history when it is done; the file, track and settings rows have handlers of their own here.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"
#include "script/qem.h"

class CSelection;

namespace qem {

// Runs a newly made command (null: error 7 with the built-in's name) with the call's words; the
// command's script answer is the result. A done command goes onto the scope document's history,
// any other is deleted (also when its script entry raised an error, which then goes on up).
CScriptValue RunScriptCommand(CSelection* selection, CUndoAction* command, std::int32_t count, char16_t** words,
                              ScriptScope* scope);
// The older edit rows: From, Thru and a selection mode lead the command's own values.
CScriptValue RunLegacyEditBuiltin(CUndoAction* command, std::int32_t count, char16_t** words, ScriptScope* scope);

// The handler of a command's row of the built-in table (edit, file, track and settings rows);
// null for any other name.
ScriptHandler FindEditCommandHandler(const char16_t* name);

}  // namespace qem
