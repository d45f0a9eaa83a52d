// The built-in function table of the program's script language, as subsystems outside the script
// library fill it: a subsystem registers a function under its script name, and the interpreter
// calls it with the arguments of a call. The script library implements the table. User-interface
// thread only.
#pragma once

#include <functional>
#include <span>
#include <string>

// A script value as built-in functions see it: nothing, a number or a text.
struct ScriptValue {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    long number = 0;
    std::u16string text;

    static ScriptValue Empty() { return {}; }
    static ScriptValue Number(long value) { return {Kind::Number, value, {}}; }
    static ScriptValue Text(std::u16string value) { return {Kind::Text, 0, std::move(value)}; }
};

// How a built-in call ended; the interpreter raises the script error that matches.
enum class ScriptCallStatus { Ok, WrongArgumentCount };

using ScriptBuiltIn = std::function<ScriptCallStatus(std::span<const ScriptValue> arguments, ScriptValue* result)>;

class IScriptBuiltIns {
public:
    // Adds (or replaces) the function called `name` in the table.
    virtual void RegisterBuiltIn(const std::u16string& name, ScriptBuiltIn function) = 0;

protected:
    ~IScriptBuiltIns() = default;
};
