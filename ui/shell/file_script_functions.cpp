/*
 * Registers two script functions as closures that share one copy of the services, so the table can
 * still call them after registration has returned. Each refuses more than one argument, takes an
 * unset service as nothing loaded or no project, and writes its answer when the caller gave a
 * place for it.
 */
#include "ui/shell/file_script_functions.h"

#include <memory>
#include <span>
#include <string>
#include <utility>

#include "interfaces/script_builtins.h"

namespace shell {

namespace {

// An argument as the path it names: a text as it is, a number as its decimal digits.
std::u16string PathArgument(const ScriptValue& value) {
    if (value.kind == ScriptValue::Kind::Text) return value.text;
    if (value.kind == ScriptValue::Kind::Number) {
        const std::string digits = std::to_string(value.number);
        return std::u16string(digits.begin(), digits.end());
    }
    // Other kinds become an empty path, which still reaches the loader as a path, unlike the null
    // passed for no argument.
    return {};
}

}  // namespace

void RegisterFileScriptFunctions(IScriptBuiltIns& table, FileScriptServices services) {
    auto shared = std::make_shared<FileScriptServices>(std::move(services));
    table.RegisterBuiltIn(u"FileMerge", [shared](std::span<const ScriptValue> arguments, ScriptValue* result) {
        if (arguments.size() > 1) return ScriptCallStatus::WrongArgumentCount;
        long loaded = 0;
        if (shared->loadFileIntoClipboard) {
            if (arguments.empty()) {
                loaded = shared->loadFileIntoClipboard(nullptr);
            } else {
                const std::u16string path = PathArgument(arguments[0]);
                loaded = shared->loadFileIntoClipboard(&path);
            }
        }
        if (result) *result = ScriptValue::Number(loaded);
        return ScriptCallStatus::Ok;
    });
    table.RegisterBuiltIn(u"FileExtract", [shared](std::span<const ScriptValue> arguments, ScriptValue* result) {
        if (arguments.size() > 1) return ScriptCallStatus::WrongArgumentCount;
        const bool active = shared->hasActiveProject && shared->hasActiveProject();
        // Without an active project the answer is Empty, not the number 0. An argument is accepted
        // but not read.
        if (result) *result = active ? ScriptValue::Number(1) : ScriptValue::Empty();
        return ScriptCallStatus::Ok;
    });
}

}  // namespace shell
