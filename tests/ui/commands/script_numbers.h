// Script values as the commands' script forms receive them, for tests that call those forms
// directly: every value a long number, the call's value 0 naming the built-in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "interfaces/script_context.h"
#include "interfaces/undo_action.h"
#include "platform/system/cstring.h"

namespace vexil_test {

// A script context whose values are plain long numbers; texts are not numbers.
class ScriptNumbersContext final : public CScriptContext {
public:
    BOOL EvalNumber(const CScriptValue& value, std::int64_t* out) override {
        if (value.type != CScriptValue::kLong)
            return FALSE;
        *out = static_cast<std::int32_t>(value.payload);
        return TRUE;
    }
    BOOL EvalText(const CScriptValue&, CString*) override { return FALSE; }
    CString DescribeValue(const CScriptValue&) override { return CString(); }
    BOOL IsScriptRunning() override { return TRUE; }
};

// A script context whose values are long numbers or texts (a text's payload points to it).
class ScriptValuesContext final : public CScriptContext {
public:
    BOOL EvalNumber(const CScriptValue& value, std::int64_t* out) override {
        if (value.type != CScriptValue::kLong)
            return FALSE;
        *out = static_cast<std::int32_t>(value.payload);
        return TRUE;
    }
    BOOL EvalText(const CScriptValue& value, CString* out) override {
        if (value.type != CScriptValue::kString)
            return FALSE;
        *out = reinterpret_cast<const char16_t*>(value.payload);
        return TRUE;
    }
    CString DescribeValue(const CScriptValue&) override { return CString(); }
    BOOL IsScriptRunning() override { return TRUE; }
};

inline CScriptValue ScriptText(const char16_t* text) {
    return {CScriptValue::kString, reinterpret_cast<std::uintptr_t>(text)};
}

inline CScriptValue ScriptLong(std::int32_t n) {
    return {CScriptValue::kLong, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(n))};
}

// A call: value 0 (the built-in's name) and then `values`.
inline std::vector<CScriptValue> ScriptCall(std::initializer_list<std::int32_t> values) {
    std::vector<CScriptValue> call{ScriptLong(0)};
    for (std::int32_t v : values)
        call.push_back(ScriptLong(v));
    return call;
}

}  // namespace vexil_test
