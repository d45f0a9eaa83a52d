// CScriptContext: what a running script offers the script entries of the edit commands: each
// call value evaluated as a number or a text, and whether a script runs at all. Errors leave the
// command's script entry as a CScriptError exception, which the interpreter catches and reports.
// The helpers below read the call values the way every command's script entry reads them. The
// script language implements the context. User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

// A script error raised inside a command's script entry: its code and the offending text.
struct CScriptError {
    std::int32_t code;
    CString text;
};

class CScriptContext {
public:
    // Codes the edit commands raise.
    static constexpr std::int32_t kErrArgCount = 3;
    static constexpr std::int32_t kErrNoCommand = 7;
    static constexpr std::int32_t kErrBadValue = 14;

    // The value evaluated as a number; FALSE when it is not one.
    virtual BOOL EvalNumber(const CScriptValue& value, std::int64_t* out) = 0;
    // The value evaluated as a text; FALSE when it is not one.
    virtual BOOL EvalText(const CScriptValue& value, CString* out) = 0;
    // The value as the script wrote it, for error messages.
    virtual CString DescribeValue(const CScriptValue& value) = 0;
    // Whether a script is running (a command run from the menu has no script to stop).
    virtual BOOL IsScriptRunning() = 0;

protected:
    ~CScriptContext() = default;
};

// Raises the script error: never returns.
[[noreturn]] inline void ThrowScriptError(std::int32_t code, const CString& text) { throw CScriptError{code, text}; }

// The argument-count error (3) with the command's name, while a script runs; nothing otherwise.
inline void ScriptArgCountError(CScriptContext* context, const CString& name) {
    if (context && context->IsScriptRunning())
        ThrowScriptError(CScriptContext::kErrArgCount, name);
}

// The value as a 16-bit signed number within minimum..maximum; anything else raises error 14.
inline std::int32_t EvalIntArg(const CScriptValue& value, CScriptContext* context, std::int32_t minimum,
                               std::int32_t maximum) {
    std::int64_t number = 0;
    if (!context || !context->EvalNumber(value, &number))
        ThrowScriptError(CScriptContext::kErrBadValue, context ? context->DescribeValue(value) : CString());
    const auto result = static_cast<std::int32_t>(static_cast<std::int16_t>(number & 0xFFFF));
    if (result < minimum || result > maximum)
        ThrowScriptError(CScriptContext::kErrBadValue, context->DescribeValue(value));
    return result;
}

// The value as an unsigned 32-bit number within minimum..maximum (compared unsigned); anything
// else raises error 14.
inline std::uint32_t EvalDwordArg(const CScriptValue& value, CScriptContext* context, std::uint32_t minimum,
                                  std::uint32_t maximum) {
    std::int64_t number = 0;
    if (!context || !context->EvalNumber(value, &number))
        ThrowScriptError(CScriptContext::kErrBadValue, context ? context->DescribeValue(value) : CString());
    const auto result = static_cast<std::uint32_t>(number & 0xFFFFFFFF);
    if (result < minimum || result > maximum)
        ThrowScriptError(CScriptContext::kErrBadValue, context->DescribeValue(value));
    return result;
}
