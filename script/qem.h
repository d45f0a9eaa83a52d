// QEM, the program's own script language: prefix lists evaluated straight from their text, with
// typed 16- and 32-bit numbers, strings and nil, variables, control forms, operators and a table
// of built-in functions. One run at a time, on the user-interface thread; everything a run
// allocates lives in its private heap and goes when the run ends.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/script_context.h"
#include "interfaces/undo_action.h"

class IProjectDocument;
class IQemHost;

namespace qem {

// The error codes of a run; an error is a CScriptError carrying its code and text.
enum QemErrorCode : std::int32_t {
    kErrNone = 0,
    kErrBadAtom = 1,
    kErrDivideByZero = 2,
    kErrArgCount = 3,
    kErrUnknownBuiltin = 4,
    kErrUndeclared = 5,
    kErrReadOnly = 6,
    kErrNoMemory = 7,
    kErrOpenString = 8,
    kErrTooManyWords = 9,
    kErrBadType = 10,
    kErrDeclaredTwice = 11,
    kErrTooDeep = 12,
    kErrOutOfRange = 14,
    kErrOutsideLoop = 15,
    kErrCommandInLoop = 16,
    kErrUser = 17,
    kErrNoHandler = 18,
    kErrUnbalanced = 19,
    kErrUndefUnknown = 20,
    kErrExit = 21,
    kErrStopped = 22,
    kErrInclude = 23,
    kErrCommandDisabled = 24,
};

// String numbers of the messages outside the error table; error texts are kErrorTextBase + code.
inline constexpr std::uint32_t kErrorTextBase = 16802;
inline constexpr std::uint32_t kMsgNoForm = 16983;
inline constexpr std::uint32_t kMsgUnbalanced = 16984;
inline constexpr std::uint32_t kMsgNoMemory = 17146;

// Depths above this would let nested lists overrun the user-interface thread's stack before
// the depth check stops them.
inline constexpr std::int32_t kMaxEvalStackLimit = 400;

class ScriptScope;

// The host every run talks to; InitScriptInterpreter or a test sets it.
void SetQemHost(IQemHost* host);
IQemHost* GetQemHost();

// Sorts the built-in table and reads the options "MaxEvalStack", "HeapInitSize" and
// "QemSendMIDIRaw" of the "QEM View" section through the host (MaxEvalStack clamped to
// 1..kMaxEvalStackLimit).
void InitScriptInterpreter(IQemHost* host);
std::int32_t GetMaxEvalStack();
bool GetSendMidiRaw();

// Runs script text against a project document: the first form, the second as the body of the
// per-event loop, the third; results appended to outText (capacity in characters, may be null).
// varName/varValue pass one long variable in and its low 16 bits back. 0 when a run is already
// active, else 1 (also when the script failed: the error was shown).
std::int32_t RunScriptText(IProjectDocument* document, const char16_t* text, char16_t* outText,
                           std::int32_t outCapacity, const char16_t* varName, std::int16_t* varValue);
// The same with outText emptied first (one character less handed on) and the wait cursor up.
std::int32_t RunScriptTextWithWaitCursor(IProjectDocument* document, const char16_t* text, char16_t* outText,
                                         std::int32_t outCapacity, const char16_t* varName,
                                         std::int16_t* varValue);
bool IsScriptRunning();

// Runs a script file: none asks the user for one; a name without '/' is taken from the script
// folder; a name starting with '.' is the start-up script AUTOEXEC.QEM (silent when missing).
// 0 when nothing ran, else 1.
std::int32_t RunScriptFile(IProjectDocument* document, const char16_t* name);

// The per-event loop that runs a text's second form (RunForEachEvent of qem_events.h unless a
// test sets another; null puts that one back).
using PerEventLoop = void (*)(const char16_t* body, ScriptScope* scope);
void SetPerEventLoop(PerEventLoop loop);
// Set only while the loop's body runs for one event: commands are refused then.
bool IsInsideForEachEvent();
void SetInsideForEachEvent(bool inside);
// The project timebase noted when the run started.
std::int32_t GetRunTimebase();

// --- the language core, for built-ins ---

// A run's one scope: its document, the From, Thru and current track noted at its start, and its
// variables. It is the context through which the edit commands evaluate their arguments.
class ScriptScope final : public CScriptContext {
public:
    CScriptArg EvalArg(const WCHAR* word) override;
    BOOL IsScriptRunning() override;

    IProjectDocument* document = nullptr;
    std::int32_t startFrom = 0;
    std::int32_t startThru = 0;
    std::int32_t startTrack = 0;
    ScriptScope* outer = nullptr;
    struct ScriptVariable* buckets[64] = {};
};

CScriptValue EvaluateScriptExpression(const char16_t* text, ScriptScope* scope);
// A number value's number (16-bit types sign- or zero-extended); false for other types.
bool ScriptNumberOf(const CScriptValue& value, std::int64_t* out);
// Evaluates and converts to a type (0..3 numbers, 4 string); error 10 when it cannot be.
CScriptValue EvalScriptArg(const char16_t* text, std::int32_t type, ScriptScope* scope);
std::int32_t EvalIntArg(const char16_t* text, ScriptScope* scope, std::int32_t min, std::int32_t max);
std::uint32_t EvalWordArg(const char16_t* text, ScriptScope* scope, std::uint32_t min, std::uint32_t max);
std::int32_t EvalLongArg(const char16_t* text, ScriptScope* scope, std::int32_t min, std::int32_t max);
std::uint32_t EvalDwordArg(const char16_t* text, ScriptScope* scope, std::uint32_t min, std::uint32_t max);

CScriptValue GetScriptVariable(ScriptScope* scope, const char16_t* name, bool mustExist);
void SetScriptVariable(ScriptScope* scope, const char16_t* name, std::int32_t type, std::uintptr_t payload);
void DeclareScriptVariable(ScriptScope* scope, const char16_t* name, std::int32_t type, std::uintptr_t payload,
                           bool readOnly);
// False when no variable has the name.
bool RemoveScriptVariable(ScriptScope* scope, const char16_t* name);

bool ConvertScriptValue(CScriptValue* value, std::int32_t type);
void PromoteScriptOperands(CScriptValue* left, CScriptValue* right);
// Appends a value's text; false (nothing appended) when it does not fit. A string is freed.
bool AppendValueText(char16_t* buffer, std::int32_t capacity, CScriptValue value);
// Empties the buffer, then appends the values of words[0..count) in order while they fit.
void BuildScriptText(char16_t* buffer, std::int32_t capacity, char16_t** words, std::int32_t count,
                     ScriptScope* scope);

// Stores the text as the error text and throws the code.
[[noreturn]] void ThrowScriptError(std::int32_t code, const char16_t* text);
// Escape down: the OK/Cancel box, then error 22.
void CheckScriptAbort();

// The run heap: a private copy of a text, a zero-filled block, and freeing.
char16_t* CopyToRunHeap(const char16_t* text);
void* AllocRunHeap(std::size_t bytes);
void FreeRunHeap(void* block);
// A string value holding a private copy of the text (error 7 without memory).
CScriptValue MakeStringValue(const char16_t* text);
// The text of a string value (empty for any other type).
const char16_t* StringOf(const CScriptValue& value);

// Reads the next form from text at position; null (and a message when due) when none.
char16_t* ReadScriptForm(const char16_t* text, std::size_t* position, bool required);
// Splits a list (the frame's copy) in place into at most 255 words; the count. Errors hand over
// the original text (the list itself when none is given).
std::int32_t SplitScriptList(char16_t* list, char16_t** words, const char16_t* original = nullptr);
CScriptValue ParseScriptLiteral(const char16_t* word);

// The message a run shows for an error.
std::u16string BuildErrorMessage(std::int32_t code, const std::u16string& errorText);

// --- the built-in table ---
using ScriptHandler = void (*)(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope);
struct ScriptBuiltin {
    const char16_t* name;
    std::int32_t argCount;  // -1: any
    ScriptHandler handler;
    std::uint32_t commandId;
    // A row with a command id runs its menu command when called without arguments, unless its
    // handler takes that call too.
    bool handlerWithoutArguments = false;
};
inline constexpr std::size_t kBuiltinCount = 122;
void SortScriptBuiltins();
// The row of a name; error 4 when none.
const ScriptBuiltin* FindScriptBuiltin(const char16_t* name);
// The rows in their present order.
const ScriptBuiltin* ScriptBuiltinRows();

}  // namespace qem
