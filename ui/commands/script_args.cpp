/*
 * Turns the words of a script call into option values: each word is evaluated, wrapped as a
 * variant and handed to the option at the same position, which may refuse it. The recording hooks
 * do nothing.
 */
#include "ui/commands/script_args.h"

#include "platform/com/variant.h"
#include "ui/framework/props/property.h"

void SetPropsFromScriptArgs(std::int32_t count, const WCHAR* const* words, CScriptContext* context,
                            std::initializer_list<CProperty*> options) {
    if (options.size() > kMaxScriptOptions)
        return;
    // The count includes the command's name, so three options need a count of 4. A missing name is
    // reported as an empty text.
    if (count - 1 != static_cast<std::int32_t>(options.size()))
        ThrowScriptError(CScriptContext::kErrArgCount, CString(count > 0 && words[0] ? words[0] : u""));
    std::int32_t index = 1;
    for (CProperty* option : options) {
        const WCHAR* word = words[index++];
        const CScriptArg arg = context ? context->EvalArg(word) : CScriptArg{};
        COleVariant variant;
        if (arg.kind == CScriptArg::kNumber) {
            variant = COleVariant(static_cast<std::int32_t>(arg.number), VT_I4);
        } else if (arg.kind == CScriptArg::kText) {
            variant = COleVariant(arg.text.GetString());
        } else {
            ThrowScriptError(CScriptContext::kErrBadValue, CString(word));
        }
        // A null option fails like a refused value, but only after its word has been evaluated.
        if (!option || !option->SetValue(variant))
            ThrowScriptError(CScriptContext::kErrBadValue, CString(word));
    }
}

// Nothing is recorded: the program has no macro recorder.
void RecordScriptText(const WCHAR*, ...) {}
void RecordScriptCommand(const WCHAR*, ...) {}
