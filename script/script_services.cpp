/*
 * Turns the program's script requests into calls on the interpreter's free functions, converting
 * 8-bit text to UTF-16 and integer results to bool on the way. InitProgramScripts gives the
 * interpreter the one host object through which it reaches the shell.
 */
#include "script/script_services.h"

#include "platform/system/text.h"
#include "platform/ui/cmd_target.h"
#include "script/qem.h"
#include "script/qem_builtins_registry.h"
#include "script/shell_qem_host.h"
#include "ui/shell/quorvane_doc.h"

namespace qem {

namespace {

// Built on first use and kept until exit, so the pointer handed to the interpreter stays valid
// while the program runs.
ShellQemHost& ProgramHost() {
    static ShellQemHost host;
    return host;
}

}  // namespace

bool CScriptServices::RunAutoexecScript(const std::u16string& file, IProjectDocument* document) {
    return RunScriptFile(document, file.c_str()) != 0;
}

void CScriptServices::RecordScriptText(const std::u16string&) {}

// The qualifier is needed: the bare name would find this member and recurse.
bool CScriptServices::IsScriptRunning() const { return qem::IsScriptRunning(); }

bool CScriptServices::RunScriptTextWithWaitCursor(IProjectDocument* document, const char* text, std::size_t length,
                                                  WCHAR* returnMessage, int cchReturn) {
    // A null text must also lose its length, or the view would run past the empty literal.
    const std::u16string wide = platform::text::fromAnsi(std::string_view(text ? text : "", text ? length : 0));
    return qem::RunScriptTextWithWaitCursor(document, wide.c_str(), returnMessage, returnMessage ? cchReturn : 0,
                                            nullptr, nullptr) != 0;
}

void CScriptServices::RegisterBuiltIn(const std::u16string& name, ScriptBuiltIn function) {
    RegisterExternalBuiltin(name, std::move(function));
}

CScriptServices& GetScriptServices() {
    static CScriptServices services;
    return services;
}

void InitProgramScripts() { InitScriptInterpreter(&ProgramHost()); }

void InstallScriptCommandRows(CQuorvaneMFCDoc& doc) {
    // The command row keeps this raw pointer, so it must not run after the document is gone.
    CQuorvaneMFCDoc* d = &doc;
    doc.AddCommandRow(kCmdRunScript, [d] { RunScriptFile(d, nullptr); });
    doc.AddUpdateRow(kCmdRunScript, [](CCmdUI* ui) { ui->Enable(qem::IsScriptRunning() ? FALSE : TRUE); });
}

}  // namespace qem
