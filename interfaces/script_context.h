// CScriptContext: what a running script offers the script entries of the edit commands: each
// argument of the call, handed over as the script wrote it, evaluated in the run's scope to a
// number, a text or nothing, and whether a script runs at all. Errors leave the command's script
// entry as a CScriptError exception, which the interpreter catches and reports. The helpers below
// read the arguments the way every command's script entry reads them. The script language
// implements the context. User-interface thread only.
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

// An evaluated argument: a number (16-bit values widened as their sign says, 32-bit values as
// their bits), a text, or nothing (nil).
struct CScriptArg {
    enum Kind { kNumber, kText, kNil };
    Kind kind = kNil;
    std::int64_t number = 0;
    CString text;
};

class CScriptContext {
public:
    // Codes the edit commands raise.
    static constexpr std::int32_t kErrArgCount = 3;
    static constexpr std::int32_t kErrNoCommand = 7;
    static constexpr std::int32_t kErrBadValue = 14;

    // Evaluates one argument as the script wrote it; an error of the script leaves as a
    // CScriptError.
    virtual CScriptArg EvalArg(const WCHAR* word) = 0;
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

// The argument evaluated as a number; anything else raises error 14 with the argument's text.
inline std::int64_t EvalNumberArg(const WCHAR* word, CScriptContext* context) {
    const CScriptArg arg = context ? context->EvalArg(word) : CScriptArg{};
    if (arg.kind != CScriptArg::kNumber)
        ThrowScriptError(CScriptContext::kErrBadValue, CString(word ? word : u""));
    return arg.number;
}

// The argument as a 16-bit signed number within minimum..maximum; anything else raises error 14.
inline std::int32_t EvalIntArg(const WCHAR* word, CScriptContext* context, std::int32_t minimum,
                               std::int32_t maximum) {
    const std::int64_t number = EvalNumberArg(word, context);
    const auto result = static_cast<std::int32_t>(static_cast<std::int16_t>(number & 0xFFFF));
    if (result < minimum || result > maximum)
        ThrowScriptError(CScriptContext::kErrBadValue, CString(word));
    return result;
}

// The argument as an unsigned 32-bit number within minimum..maximum (compared unsigned); anything
// else raises error 14.
inline std::uint32_t EvalDwordArg(const WCHAR* word, CScriptContext* context, std::uint32_t minimum,
                                  std::uint32_t maximum) {
    const std::int64_t number = EvalNumberArg(word, context);
    const auto result = static_cast<std::uint32_t>(number & 0xFFFFFFFF);
    if (result < minimum || result > maximum)
        ThrowScriptError(CScriptContext::kErrBadValue, CString(word));
    return result;
}
