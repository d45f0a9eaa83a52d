// The script language as the rest of the program reaches it: the runner of script files (File
// New's start-up script, key bindings), the runner of script text (the DDE server), the table
// other libraries add built-ins to, and the project document's run-script command (32874).
// User-interface thread only.
#pragma once

#include <string>

#include "interfaces/script_builtins.h"
#include "interfaces/script_runner.h"
#include "interfaces/script_text.h"

class CQuorvaneMFCDoc;

namespace qem {

inline constexpr unsigned kCmdRunScript = 32874;

class CScriptServices final : public IScriptRunner, public IScriptTextRunner, public IScriptBuiltIns {
public:
    // IScriptRunner: runs the file (RunScriptFile); false when nothing ran.
    bool RunAutoexecScript(const std::u16string& file, IProjectDocument* document) override;
    // The program keeps no script recorder: a statement handed here is not kept.
    void RecordScriptText(const std::u16string& statement) override;

    // IScriptTextRunner: the 8-bit text is Windows-1252. True when it ran (an error in it was
    // shown and left "#ERROR#" in the return message); false when another run was active.
    bool IsScriptRunning() const override;
    bool RunScriptTextWithWaitCursor(IProjectDocument* document, const char* text, std::size_t length,
                                     WCHAR* returnMessage, int cchReturn) override;

    // IScriptBuiltIns: fills the table's row of that name; a name the table lacks is refused.
    void RegisterBuiltIn(const std::u16string& name, ScriptBuiltIn function) override;
};

// The program's one instance, over the shell's script host.
CScriptServices& GetScriptServices();
// Prepares the interpreter over the shell's host (once, at start-up).
void InitProgramScripts();

// Adds the run-script command to a project document: it asks for a script file and runs it
// against the document; enabled while no script runs.
void InstallScriptCommandRows(CQuorvaneMFCDoc& doc);

}  // namespace qem
