#include "ui/commands/script_args.h"

#include "platform/com/variant.h"
#include "ui/framework/props/property.h"

void SetPropsFromScriptArgs(std::int32_t count, const CScriptValue* values, CScriptContext* context,
                            std::initializer_list<CProperty*> options) {
    if (options.size() > kMaxScriptOptions)
        return;
    if (count - 1 != static_cast<std::int32_t>(options.size()))
        ThrowScriptError(CScriptContext::kErrArgCount, CString());
    std::int32_t index = 1;
    for (CProperty* option : options) {
        const CScriptValue& value = values[index++];
        std::int64_t number = 0;
        CString text;
        COleVariant variant;
        if (context && context->EvalNumber(value, &number)) {
            variant = COleVariant(static_cast<std::int32_t>(number), VT_I4);
        } else if (context && context->EvalText(value, &text)) {
            variant = COleVariant(text.GetString());
        } else {
            ThrowScriptError(CScriptContext::kErrBadValue, context ? context->DescribeValue(value) : CString());
        }
        if (!option || !option->SetValue(variant))
            ThrowScriptError(CScriptContext::kErrBadValue, context->DescribeValue(value));
    }
}

// Nothing is recorded: the program has no macro recorder.
void RecordScriptText(const WCHAR*, ...) {}
void RecordScriptCommand(const WCHAR*, ...) {}
