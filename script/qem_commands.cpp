// The bridge between script built-ins and the edit commands.
#include "script/qem_commands.h"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/project_document.h"
#include "interfaces/script_context.h"
#include "model/undo/undo_history.h"
#include "script/qem.h"
#include "script/qem_host.h"
#include "ui/commands/cmd_deglitch.h"
#include "ui/commands/cmd_fit_improv.h"
#include "ui/commands/cmd_groove_quantize.h"
#include "ui/commands/cmd_insert_controllers.h"
#include "ui/commands/cmd_length.h"
#include "ui/commands/cmd_retrograde.h"
#include "ui/commands/cmd_slide.h"
#include "ui/commands/cmd_transpose.h"
#include "ui/commands/command.h"
#include "ui/commands/copy_command.h"
#include "ui/commands/cut_delete.h"
#include "ui/commands/quantize.h"
#include "ui/commands/selection.h"

namespace qem {

namespace {

CSelection* SelectionOf(ScriptScope* scope) {
    return scope && scope->document ? scope->document->GetSelection() : nullptr;
}

CSeq* SeqOf(ScriptScope* scope) { return scope && scope->document ? scope->document->GetSeq() : nullptr; }

// The call's values: the built-in's name as a string, then each argument evaluated in order.
std::vector<CScriptValue> EvaluateCall(std::int32_t count, char16_t** words, ScriptScope* scope) {
    std::vector<CScriptValue> values;
    values.reserve(static_cast<std::size_t>(count));
    values.push_back(MakeStringValue(words[0]));
    for (std::int32_t i = 1; i < count; ++i) values.push_back(EvaluateScriptExpression(words[i], scope));
    return values;
}

template <class Command>
CUndoAction* MakeCommand(ScriptScope*) {
    return new (std::nothrow) Command();
}
template <class Command>
CUndoAction* MakeSeqCommand(ScriptScope* scope) {
    return new (std::nothrow) Command(SeqOf(scope));
}
CUndoAction* MakeTranspose(ScriptScope*) { return new (std::nothrow) CCmdTranspose(0, FALSE); }
CUndoAction* MakeLength(ScriptScope* scope) {
    return new (std::nothrow) CCmdLength(SeqOf(scope), 100, TRUE, TRUE);
}
CUndoAction* MakeVelocityScale(ScriptScope*) { return new (std::nothrow) CCmdVelocityScale(100, 100, FALSE); }

using Factory = CUndoAction* (*)(ScriptScope*);

template <Factory make>
void BiCommand(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    *result = RunScriptCommand(SelectionOf(scope), make(scope), count, words, scope);
}

template <Factory make>
void BiLegacyCommand(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count - 1 < 3) ThrowScriptError(kErrArgCount, words[0]);
    *result = RunLegacyEditBuiltin(make(scope), count, words, scope);
}

// The older improvisation row takes its one value and does nothing.
void BiFitImprov(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope*) {
    if (count != 2) ThrowScriptError(kErrArgCount, words[0]);
}

struct EditRow {
    const char16_t* name;
    ScriptHandler handler;
};

const EditRow kEditRows[] = {
    {u"EditQuantize40", BiCommand<MakeCommand<CCmdQuantize>>},
    {u"EditQuantize", BiLegacyCommand<MakeCommand<CCmdQuantize>>},
    {u"EditGrooveQuantize40", BiCommand<MakeCommand<CCmdGrooveQuantize>>},
    {u"EditGrooveQuantize", BiLegacyCommand<MakeCommand<CCmdGrooveQuantize>>},
    {u"EditDeglitch", BiCommand<MakeCommand<CCmdDeglitch>>},
    {u"EditSlide40", BiCommand<MakeSeqCommand<CCmdSlide>>},
    {u"EditSlide", BiLegacyCommand<MakeSeqCommand<CCmdSlide>>},
    {u"EditTranspose40", BiCommand<MakeTranspose>},
    {u"EditTranspose", BiLegacyCommand<MakeTranspose>},
    {u"EditLength40", BiCommand<MakeLength>},
    {u"EditLength", BiLegacyCommand<MakeLength>},
    {u"EditControlFill", BiCommand<MakeCommand<CCmdInsertControllers>>},
    {u"EditRetrograde40", BiCommand<MakeSeqCommand<CCmdRetrograde>>},
    {u"EditRetrograde", BiLegacyCommand<MakeSeqCommand<CCmdRetrograde>>},
    {u"EditVelocityScale40", BiCommand<MakeVelocityScale>},
    {u"EditVelocityScale", BiLegacyCommand<MakeVelocityScale>},
    {u"EditFitImprov40", BiCommand<MakeCommand<CCmdFitImprovisation>>},
    {u"EditFitImprov", BiFitImprov},
    {u"EditCopy40", BiCommand<MakeSeqCommand<CCmdCopy>>},
    {u"EditCopy", BiLegacyCommand<MakeSeqCommand<CCmdCopy>>},
    {u"EditCut40", BiCommand<MakeSeqCommand<CCmdCut>>},
    {u"EditCut", BiLegacyCommand<MakeSeqCommand<CCmdCut>>},
    {u"EditDelete40", BiCommand<MakeSeqCommand<CCmdDelete>>},
};

}  // namespace

CScriptValue RunScriptCommand(CSelection* selection, CUndoAction* command, std::int32_t count, char16_t** words,
                              ScriptScope* scope) {
    if (!command) ThrowScriptError(kErrNoMemory, words[0]);
    CScriptValue result;
    try {
        const std::vector<CScriptValue> values = EvaluateCall(count, words, scope);
        result = command->RunFromScript(selection, count, values.data(), scope);
    } catch (...) {
        delete command;
        throw;
    }
    CUndoHistory* history = scope && scope->document ? scope->document->GetUndoHistory() : nullptr;
    if (!command->IsDone() || !history || !history->Push(command)) delete command;
    return result;
}

CScriptValue RunLegacyEditBuiltin(CUndoAction* command, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count - 1 < 3) {
        delete command;
        ThrowScriptError(kErrArgCount, words[0]);
    }
    std::uint32_t from = 0;
    std::uint32_t thru = 0;
    try {
        from = EvalDwordArg(words[1], scope, 0, 0xFFFFFFFFu);
        thru = EvalDwordArg(words[2], scope, 0, 0xFFFFFFFFu);
        // The selection's range mode has no switch here: the range alone decides.
        EvalIntArg(words[3], scope, -32768, 32767);
    } catch (...) {
        delete command;
        throw;
    }
    if (IQemHost* host = GetQemHost())
        host->SetTimeRange(scope->document, static_cast<std::int32_t>(from), static_cast<std::int32_t>(thru));
    std::vector<char16_t*> rest{words[0]};
    for (std::int32_t i = 4; i < count; ++i) rest.push_back(words[i]);
    return RunScriptCommand(SelectionOf(scope), command, static_cast<std::int32_t>(rest.size()), rest.data(), scope);
}

ScriptHandler FindEditCommandHandler(const char16_t* name) {
    for (const EditRow& row : kEditRows)
        if (std::u16string_view(name) == row.name) return row.handler;
    return nullptr;
}

}  // namespace qem
