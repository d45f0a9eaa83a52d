// The built-in table and the built-ins of the language and of this library: control forms,
// operators, declarations, numbers and times, the current track, the user interface and flow.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "interfaces/script_builtins.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "platform/system/clock.h"
#include "platform/system/text.h"
#include "script/qem.h"
#include "script/qem_builtins_registry.h"
#include "script/qem_commands.h"
#include "script/qem_dll.h"
#include "script/qem_events.h"
#include "script/qem_file_text.h"
#include "script/qem_host.h"

namespace qem {

namespace {

CScriptValue LongValue(std::int32_t v) { return CScriptValue{CScriptValue::kLong, static_cast<std::uint32_t>(v)}; }

void Release(const CScriptValue& value) {
    if (value.type == CScriptValue::kString) FreeRunHeap(reinterpret_cast<void*>(value.payload));
}

// ---- control ----

void BiIf(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count != 3 && count != 4) ThrowScriptError(kErrArgCount, words[0]);
    if (EvalIntArg(words[1], scope, -32768, 32767) != 0) {
        *result = EvaluateScriptExpression(words[2], scope);
    } else if (count == 4) {
        *result = EvaluateScriptExpression(words[3], scope);
    }
}

void BiDo(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    for (std::int32_t i = 1; i < count; ++i) {
        Release(*result);
        *result = EvaluateScriptExpression(words[i], scope);
    }
}

void BiSwitch(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count < 2) ThrowScriptError(kErrArgCount, words[0]);
    const std::int32_t x = EvalIntArg(words[1], scope, -32768, 32767);
    for (std::int32_t i = 2; i + 1 < count; i += 2) {
        if (EvalIntArg(words[i], scope, -32768, 32767) == x) {
            *result = EvaluateScriptExpression(words[i + 1], scope);
            return;
        }
    }
}

void BiWhile(CScriptValue*, std::int32_t, char16_t** words, ScriptScope* scope) {
    while (EvalIntArg(words[1], scope, -32768, 32767) != 0) Release(EvaluateScriptExpression(words[2], scope));
}

// ---- operators ----

enum class Op { kAdd, kSub, kMul, kDiv, kMod };

// left op right in the promoted type's width.
CScriptValue Arithmetic(Op op, CScriptValue left, CScriptValue right) {
    PromoteScriptOperands(&left, &right);
    const std::int32_t type = left.type;
    if ((op == Op::kDiv || op == Op::kMod) &&
        ((type == CScriptValue::kInt || type == CScriptValue::kWord) ? (right.payload & 0xFFFF) == 0
                                                                       : (right.payload & 0xFFFFFFFF) == 0))
        ThrowScriptError(kErrDivideByZero, nullptr);
    std::uint32_t bits = 0;
    switch (type) {
        case CScriptValue::kInt: {
            const std::int32_t a = static_cast<std::int16_t>(left.payload & 0xFFFF);
            const std::int32_t b = static_cast<std::int16_t>(right.payload & 0xFFFF);
            std::int32_t r = 0;
            switch (op) {
                case Op::kAdd: r = a + b; break;
                case Op::kSub: r = a - b; break;
                case Op::kMul: r = a * b; break;
                case Op::kDiv: r = a / b; break;
                case Op::kMod: r = a % b; break;
            }
            bits = static_cast<std::uint32_t>(r) & 0xFFFF;
            break;
        }
        case CScriptValue::kWord: {
            const std::uint32_t a = left.payload & 0xFFFF;
            const std::uint32_t b = right.payload & 0xFFFF;
            std::uint32_t r = 0;
            switch (op) {
                case Op::kAdd: r = a + b; break;
                case Op::kSub: r = a - b; break;
                case Op::kMul: r = a * b; break;
                case Op::kDiv: r = a / b; break;
                case Op::kMod: r = a % b; break;
            }
            bits = r & 0xFFFF;
            break;
        }
        case CScriptValue::kLong: {
            const auto a = static_cast<std::int32_t>(left.payload & 0xFFFFFFFF);
            const auto b = static_cast<std::int32_t>(right.payload & 0xFFFFFFFF);
            const auto ua = static_cast<std::uint32_t>(a);
            const auto ub = static_cast<std::uint32_t>(b);
            switch (op) {
                case Op::kAdd: bits = ua + ub; break;
                case Op::kSub: bits = ua - ub; break;
                case Op::kMul: bits = ua * ub; break;
                // The most negative long divided by -1 would trap: it wraps to itself, rest 0.
                case Op::kDiv: bits = (b == -1) ? 0u - ua : static_cast<std::uint32_t>(a / b); break;
                case Op::kMod: bits = (b == -1) ? 0u : static_cast<std::uint32_t>(a % b); break;
            }
            break;
        }
        default: {
            const auto a = static_cast<std::uint32_t>(left.payload & 0xFFFFFFFF);
            const auto b = static_cast<std::uint32_t>(right.payload & 0xFFFFFFFF);
            switch (op) {
                case Op::kAdd: bits = a + b; break;
                case Op::kSub: bits = a - b; break;
                case Op::kMul: bits = a * b; break;
                case Op::kDiv: bits = a / b; break;
                case Op::kMod: bits = a % b; break;
            }
            break;
        }
    }
    return CScriptValue{type, bits};
}

template <Op op>
void BiArithmetic(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    const CScriptValue left = EvaluateScriptExpression(words[1], scope);
    const CScriptValue right = EvaluateScriptExpression(words[2], scope);
    *result = Arithmetic(op, left, right);
}

template <Op op>
void BiCompound(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    const CScriptValue left = EvaluateScriptExpression(words[1], scope);
    const CScriptValue right = EvaluateScriptExpression(words[2], scope);
    *result = Arithmetic(op, left, right);
    SetScriptVariable(scope, words[1], result->type, result->payload);
}

template <int delta>
void BiStep(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    CScriptValue value = EvaluateScriptExpression(words[1], scope);
    if (value.type == CScriptValue::kInt || value.type == CScriptValue::kWord) {
        value.payload = (value.payload + static_cast<std::uintptr_t>(delta)) & 0xFFFF;
    } else if (value.type == CScriptValue::kLong || value.type == CScriptValue::kDword) {
        value.payload = (value.payload + static_cast<std::uintptr_t>(delta)) & 0xFFFFFFFF;
    }
    if (value.type == CScriptValue::kString) {
        // The variable takes a copy; the value handed back stays the caller's.
        SetScriptVariable(scope, words[1], value.type, reinterpret_cast<std::uintptr_t>(CopyToRunHeap(StringOf(value))));
    } else {
        SetScriptVariable(scope, words[1], value.type, value.payload);
    }
    *result = value;
}

void BiAssign(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    const CScriptValue value = EvaluateScriptExpression(words[2], scope);
    SetScriptVariable(scope, words[1], value.type, value.payload);
    *result = GetScriptVariable(scope, words[1], true);
}

enum class Cmp { kLt, kGt, kLe, kGe, kEq, kNe, kAnd, kOr };

template <Cmp cmp>
void BiCompare(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    CScriptValue left = EvaluateScriptExpression(words[1], scope);
    CScriptValue right = EvaluateScriptExpression(words[2], scope);
    PromoteScriptOperands(&left, &right);
    std::int64_t a = 0;
    std::int64_t b = 0;
    switch (left.type) {
        case CScriptValue::kInt:
            a = static_cast<std::int16_t>(left.payload & 0xFFFF);
            b = static_cast<std::int16_t>(right.payload & 0xFFFF);
            break;
        case CScriptValue::kWord:
            a = left.payload & 0xFFFF;
            b = right.payload & 0xFFFF;
            break;
        case CScriptValue::kLong:
            a = static_cast<std::int32_t>(left.payload & 0xFFFFFFFF);
            b = static_cast<std::int32_t>(right.payload & 0xFFFFFFFF);
            break;
        default:
            a = left.payload & 0xFFFFFFFF;
            b = right.payload & 0xFFFFFFFF;
            break;
    }
    bool r = false;
    switch (cmp) {
        case Cmp::kLt: r = a < b; break;
        case Cmp::kGt: r = a > b; break;
        case Cmp::kLe: r = a <= b; break;
        case Cmp::kGe: r = a >= b; break;
        case Cmp::kEq: r = a == b; break;
        case Cmp::kNe: r = a != b; break;
        case Cmp::kAnd: r = a != 0 && b != 0; break;
        case Cmp::kOr: r = a != 0 || b != 0; break;
    }
    *result = LongValue(r ? 1 : 0);
}

// ---- declarations ----

template <std::int32_t type>
void BiDeclare(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count != 2 && count != 3) ThrowScriptError(kErrArgCount, words[0]);
    CScriptValue init{type, 0};
    if (count == 3) {
        init = EvaluateScriptExpression(words[2], scope);
        if (init.type != type && !ConvertScriptValue(&init, type)) {
            Release(init);
            ThrowScriptError(kErrBadType, words[2]);
        }
    } else if (type == CScriptValue::kString) {
        init = MakeStringValue(u"");
    }
    DeclareScriptVariable(scope, words[1], init.type, init.payload, false);
    *result = GetScriptVariable(scope, words[1], true);
}

void BiUndef(CScriptValue*, std::int32_t, char16_t** words, ScriptScope* scope) {
    if (!RemoveScriptVariable(scope, words[1])) ThrowScriptError(kErrUndefUnknown, words[1]);
}

// ---- numbers and times ----

void BiRandom(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    const std::int32_t lo = EvalLongArg(words[1], scope, INT32_MIN, INT32_MAX);
    const std::int32_t hi = EvalLongArg(words[2], scope, INT32_MIN, INT32_MAX);
    // A range upside down would divide by zero below.
    if (hi < lo) ThrowScriptError(kErrOutOfRange, words[2]);
    const std::int64_t span = static_cast<std::int64_t>(hi) - lo + 1;
    const std::int32_t r = std::rand() & 0x7FFF;
    if (span > INT32_MAX) {
        // Wider than a long can count: spread r over the whole span.
        *result = LongValue(static_cast<std::int32_t>(lo + (static_cast<std::int64_t>(r) * span) / 32768));
        return;
    }
    const auto n = static_cast<std::int32_t>(span);
    // The product wraps in 32 bits (unsigned, so that it is defined).
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(n));
    *result = LongValue(static_cast<std::int32_t>(
        static_cast<std::uint32_t>((product / 32766) % n) + static_cast<std::uint32_t>(lo)));
}

template <int part>
void BiMbt(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    const std::uint32_t t = EvalDwordArg(words[1], scope, 0, 0xFFFFFFFFu);
    std::int32_t m = 0, b = 0, k = 0;
    if (IQemHost* host = GetQemHost()) host->TicksToMbt(scope->document, static_cast<std::int32_t>(t), &m, &b, &k);
    *result = LongValue(part == 0 ? m : part == 1 ? b : k);
}

void BiMakeTime(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    const std::int32_t m = EvalIntArg(words[1], scope, 1, 32767);
    const std::int32_t b = EvalIntArg(words[2], scope, 1, 32767);
    const std::int32_t t = EvalIntArg(words[3], scope, -32768, 32767);
    std::int32_t ticks = 0;
    if (IQemHost* host = GetQemHost()) ticks = host->MbtToTicks(scope->document, m, b, t);
    *result = CScriptValue{CScriptValue::kDword, static_cast<std::uint32_t>(ticks)};
}

// ---- current track ----

void BiSetCurrentTrack(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    const std::int32_t n = EvalIntArg(words[1], scope, 0, 2047);
    IQemHost* host = GetQemHost();
    if (host) host->SetCurrentTrack(scope->document, n);
    *result = LongValue(host ? host->GetCurrentTrack(scope->document) : -1);
}

void BiGetCurrentTrack(CScriptValue* result, std::int32_t, char16_t**, ScriptScope* scope) {
    IQemHost* host = GetQemHost();
    *result = LongValue(host ? host->GetCurrentTrack(scope->document) : -1);
}

// ---- user interface ----

void BiMessage(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope* scope) {
    char16_t text[128];
    BuildScriptText(text, 128, words + 1, count - 1, scope);
    if (IQemHost* host = GetQemHost()) host->SetStatusText(text);
}

void BiPause(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope* scope) {
    char16_t text[128];
    BuildScriptText(text, 128, words + 1, count - 1, scope);
    IQemHost* host = GetQemHost();
    if (!host || !host->AskOkCancel(text)) ThrowScriptError(kErrStopped, nullptr);
    host->SetWaitCursor(true);
}

void BiFormat(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    char16_t text[256];
    BuildScriptText(text, 256, words + 1, count - 1, scope);
    *result = MakeStringValue(text);
}

void BiBeep(CScriptValue*, std::int32_t, char16_t**, ScriptScope*) {
    if (IQemHost* host = GetQemHost()) host->Beep();
}

void BiDelay(CScriptValue*, std::int32_t, char16_t** words, ScriptScope* scope) {
    const std::uint32_t ms = EvalDwordArg(words[1], scope, 0, 0xFFFFFFFFu);
    const std::uint32_t start = GetTickCount();
    while (GetTickCount() - start < ms) CheckScriptAbort();
}

// ---- prompts ----

// The prompt's text, evaluated as a string.
std::u16string PromptText(const char16_t* word, ScriptScope* scope) {
    const CScriptValue value = EvalScriptArg(word, CScriptValue::kString, scope);
    std::u16string text = StringOf(value);
    Release(value);
    return text;
}

void BiGetInt(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    const std::int32_t max = EvalIntArg(words[4], scope, -32768, 32767);
    const std::int32_t min = EvalIntArg(words[3], scope, -32768, 32767);
    std::int32_t value = EvalIntArg(words[1], scope, -32768, 32767);
    const std::u16string prompt = PromptText(words[2], scope);
    IQemHost* host = GetQemHost();
    if (!host || !host->AskInt(prompt, &value, min, max)) ThrowScriptError(kErrStopped, nullptr);
    host->SetWaitCursor(true);
    SetScriptVariable(scope, words[1], CScriptValue::kLong, static_cast<std::uint32_t>(value));
    *result = LongValue(value);
}

void BiGetWord(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    EvalWordArg(words[4], scope, 0, 65535);
    EvalWordArg(words[3], scope, 0, 65535);
    auto value = static_cast<std::uint16_t>(EvalWordArg(words[1], scope, 0, 65535));
    const std::u16string prompt = PromptText(words[2], scope);
    IQemHost* host = GetQemHost();
    if (!host || !host->AskWord(prompt, &value)) ThrowScriptError(kErrStopped, nullptr);
    host->SetWaitCursor(true);
    SetScriptVariable(scope, words[1], CScriptValue::kWord, value);
    *result = CScriptValue{CScriptValue::kWord, value};
}

void BiGetTime(CScriptValue* result, std::int32_t, char16_t** words, ScriptScope* scope) {
    std::uint32_t ticks = EvalDwordArg(words[1], scope, 0, 0xFFFFFFFFu);
    const std::u16string prompt = PromptText(words[2], scope);
    IQemHost* host = GetQemHost();
    if (!host || !host->AskTime(scope->document, prompt, &ticks)) ThrowScriptError(kErrStopped, nullptr);
    host->SetWaitCursor(true);
    SetScriptVariable(scope, words[1], CScriptValue::kDword, ticks);
    *result = CScriptValue{CScriptValue::kDword, ticks};
}

// ---- MIDI out ----

// The output ports a port argument addresses: -1 every one, else the engine's port of that number.
std::vector<CMidiOutDev*> AddressedPorts(std::int32_t port) {
    std::vector<CMidiOutDev*> ports;
    if (port != -1) {
        if (CMidiOutDev* device = GetMidiOutPort(port)) ports.push_back(device);
        return ports;
    }
    const std::int32_t count = GetMidiOutPortCount();
    for (std::int32_t i = 0; i < count; ++i) {
        if (CMidiOutDev* device = GetMidiOutPort(i)) ports.push_back(device);
    }
    return ports;
}

void BiSendMidi(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count < 4) ThrowScriptError(kErrArgCount, words[0]);
    const std::int32_t port = EvalIntArg(words[1], scope, -1, 15);
    const std::int32_t channel = EvalIntArg(words[2], scope, -1, 15);
    const std::int32_t kind = EvalIntArg(words[3], scope, -32768, 32767) & 0xFF;
    const std::int32_t dataCount = count - 4;
    char16_t** data = words + 4;
    if (kind == 0 || kind == 0xF0) {
        const bool raw = GetSendMidiRaw();
        std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count) + 1]);
        if (!block) {
            *result = CScriptValue{CScriptValue::kInt, 0};
            return;
        }
        std::int32_t length = 0;
        if (!raw) block[length++] = 0xF0;
        for (std::int32_t i = 0; i < dataCount; ++i) {
            const std::int32_t byte = EvalIntArg(data[i], scope, 0, 255);
            if (!raw && byte > 0x7F) {
                const bool leadingStart = i == 0 && byte == 0xF0;
                const bool trailingEnd = i == dataCount - 1 && byte == 0xF7;
                if (!leadingStart && !trailingEnd) ThrowScriptError(kErrOutOfRange, data[i]);
                continue;
            }
            block[length++] = static_cast<std::uint8_t>(byte);
        }
        if (!raw) block[length++] = 0xF7;
        for (CMidiOutDev* device : AddressedPorts(port)) device->SendLongMsg(block.get(), length);
        *result = CScriptValue{CScriptValue::kInt, 1};
        return;
    }
    std::uint32_t data1 = 0;
    std::uint32_t data2 = 0;
    switch (kind) {
        case 0x90:
        case 0xA0:
        case 0xB0:
            if (dataCount != 2) ThrowScriptError(kErrArgCount, words[0]);
            data2 = static_cast<std::uint32_t>(EvalIntArg(data[1], scope, 0, 127));
            data1 = static_cast<std::uint32_t>(EvalIntArg(data[0], scope, 0, 127));
            break;
        case 0xC0:
        case 0xD0:
            if (dataCount != 1) ThrowScriptError(kErrArgCount, words[0]);
            data1 = static_cast<std::uint32_t>(EvalIntArg(data[0], scope, 0, 127));
            break;
        case 0xE0: {
            if (dataCount != 1) ThrowScriptError(kErrArgCount, words[0]);
            const auto wheel = static_cast<std::uint32_t>(EvalIntArg(data[0], scope, -8192, 8191) + 8192);
            data1 = wheel & 0x7F;
            data2 = (wheel >> 7) & 0x7F;
            break;
        }
        default:
            ThrowScriptError(kErrOutOfRange, u"Event.Kind");
    }
    for (CMidiOutDev* device : AddressedPorts(port)) {
        for (std::int32_t ch = 0; ch < 16; ++ch) {
            if (channel != -1 && ch != channel) continue;
            device->SendShortMsg(static_cast<std::uint32_t>(kind | ch) | data1 << 8 | data2 << 16);
        }
    }
    *result = CScriptValue{CScriptValue::kInt, 1};
}

// ---- flow ----

void BiError(CScriptValue*, std::int32_t count, char16_t** words, ScriptScope*) {
    ThrowScriptError(kErrUser, count > 1 ? words[1] : nullptr);
}

void BiExit(CScriptValue*, std::int32_t, char16_t**, ScriptScope*) { ThrowScriptError(kErrExit, nullptr); }

// The file's bytes; error 7 when they cannot be held.
bool ReadIncludeFile(const std::u16string& path, std::string* bytes) {
    const FileRead read = ReadScriptFileBytes(path, bytes);
    if (read == FileRead::kNoMemory) ThrowScriptError(kErrNoMemory, nullptr);
    return read == FileRead::kOk;
}

void BiInclude(CScriptValue*, std::int32_t, char16_t** words, ScriptScope* scope) {
    const CScriptValue nameValue = EvalScriptArg(words[1], CScriptValue::kString, scope);
    const std::u16string name = StringOf(nameValue);
    Release(nameValue);
    std::string bytes;
    bool found = ReadIncludeFile(name, &bytes);
    IQemHost* host = GetQemHost();
    if (!found && host && name.find(u'/') == std::u16string::npos) {
        for (const std::u16string& folder : {host->GetScriptFolder(), host->GetCurrentScriptFolder()}) {
            if (folder.empty()) continue;
            std::u16string path = folder;
            if (path.back() != u'/') path += u'/';
            if ((found = ReadIncludeFile(path + name, &bytes))) break;
        }
    }
    if (!found) ThrowScriptError(kErrInclude, name.c_str());
    const std::u16string wide = platform::text::fromAnsi(bytes);
    char16_t* text = CopyToRunHeap(wide.c_str());
    if (!text) ThrowScriptError(kErrNoMemory, nullptr);
    std::size_t position = 0;
    while (char16_t* form = ReadScriptForm(text, &position, false)) {
        Release(EvaluateScriptExpression(form, scope));
        FreeRunHeap(form);
    }
    FreeRunHeap(text);
}

// ---- built-ins other libraries register ----

std::map<std::u16string, ScriptBuiltIn>& Registered() {
    static std::map<std::u16string, ScriptBuiltIn> functions;
    return functions;
}

// ---- the table ----

ScriptBuiltin g_rows[kBuiltinCount] = {
    {u"if", -1, BiIf, 0},
    {u"do", -1, BiDo, 0},
    {u"switch", -1, BiSwitch, 0},
    {u"while", 2, BiWhile, 0},
    {u"=", 2, BiAssign, 0},
    {u"<", 2, BiCompare<Cmp::kLt>, 0},
    {u">", 2, BiCompare<Cmp::kGt>, 0},
    {u"<=", 2, BiCompare<Cmp::kLe>, 0},
    {u">=", 2, BiCompare<Cmp::kGe>, 0},
    {u"==", 2, BiCompare<Cmp::kEq>, 0},
    {u"!=", 2, BiCompare<Cmp::kNe>, 0},
    {u"&&", 2, BiCompare<Cmp::kAnd>, 0},
    {u"||", 2, BiCompare<Cmp::kOr>, 0},
    {u"+", 2, BiArithmetic<Op::kAdd>, 0},
    {u"-", 2, BiArithmetic<Op::kSub>, 0},
    {u"*", 2, BiArithmetic<Op::kMul>, 0},
    {u"/", 2, BiArithmetic<Op::kDiv>, 0},
    {u"%", 2, BiArithmetic<Op::kMod>, 0},
    {u"+=", 2, BiCompound<Op::kAdd>, 0},
    {u"-=", 2, BiCompound<Op::kSub>, 0},
    {u"*=", 2, BiCompound<Op::kMul>, 0},
    {u"/=", 2, BiCompound<Op::kDiv>, 0},
    {u"%=", 2, BiCompound<Op::kMod>, 0},
    {u"++", 1, BiStep<1>, 0},
    {u"--", 1, BiStep<-1>, 0},
    {u"int", -1, BiDeclare<CScriptValue::kInt>, 0},
    {u"word", -1, BiDeclare<CScriptValue::kWord>, 0},
    {u"long", -1, BiDeclare<CScriptValue::kLong>, 0},
    {u"dword", -1, BiDeclare<CScriptValue::kDword>, 0},
    {u"string", -1, BiDeclare<CScriptValue::kString>, 0},
    {u"undef", 1, BiUndef, 0},
    {u"forEachEvent", 1, BiForEachEvent, 0},
    {u"index", 0, BiIndex, 0},
    {u"delete", 0, BiDelete, 0},
    {u"insert", -1, BiInsert, 0},
    {u"random", 2, BiRandom, 0},
    {u"meas", 1, BiMbt<0>, 0},
    {u"beat", 1, BiMbt<1>, 0},
    {u"tick", 1, BiMbt<2>, 0},
    {u"makeTime", 3, BiMakeTime, 0},
    {u"SetCurrentTrack", 1, BiSetCurrentTrack, 0},
    {u"GetCurrentTrack", 0, BiGetCurrentTrack, 0},
    {u"message", -1, BiMessage, 0},
    {u"pause", -1, BiPause, 0},
    {u"format", -1, BiFormat, 0},
    {u"getInt", 4, BiGetInt, 0},
    {u"getWord", 4, BiGetWord, 0},
    {u"getTime", 2, BiGetTime, 0},
    {u"beep", 0, BiBeep, 0},
    {u"delay", 1, BiDelay, 0},
    {u"error", -1, BiError, 0},
    {u"exit", 0, BiExit, 0},
    {u"include", 1, BiInclude, 0},
    {u"sendMIDI", -1, BiSendMidi, 0},
    {u"DLL", -1, BiDll, 0},
    {u"FileNew", -1, nullptr, 0},
    {u"FileSave", 0, nullptr, 57603},
    {u"FileSaveAs", -1, nullptr, 57604},
    {u"FileOpen", -1, nullptr, 57601},
    {u"FileMerge", -1, nullptr, 0},
    {u"FileExtract", -1, nullptr, 0},
    {u"EditCopy", -1, nullptr, 57634},
    {u"EditCopy40", -1, nullptr, 57634},
    {u"EditCut", -1, nullptr, 57635},
    {u"EditCut40", -1, nullptr, 57635},
    {u"EditDelete40", -1, nullptr, 32800},
    {u"EditPaste", -1, nullptr, 57637},
    {u"EditPaste40", -1, nullptr, 57637},
    {u"EditPasteToTrack", -1, nullptr, 0},
    {u"EditQuantize", -1, nullptr, 32865},
    {u"EditQuantize40", -1, nullptr, 32865},
    {u"EditDeglitch", -1, nullptr, 33261},
    {u"EditSlide", -1, nullptr, 32835},
    {u"EditSlide40", -1, nullptr, 32835},
    {u"EditTranspose", -1, nullptr, 32870},
    {u"EditTranspose40", -1, nullptr, 32870},
    {u"EditLength", -1, nullptr, 32868},
    {u"EditLength40", -1, nullptr, 32868},
    {u"EditControlFill", -1, nullptr, 32897},
    {u"EditGrooveQuantize", -1, nullptr, 32866},
    {u"EditGrooveQuantize40", -1, nullptr, 32866},
    {u"EditRetrograde", -1, nullptr, 32869},
    {u"EditRetrograde40", -1, nullptr, 32869},
    {u"EditVelocityScale", -1, nullptr, 32871},
    {u"EditVelocityScale40", -1, nullptr, 32871},
    {u"EditFitToTime", -1, nullptr, 32872},
    {u"EditFitToTime40", -1, nullptr, 32872},
    {u"EditFitImprov", -1, nullptr, 32873},
    {u"EditFitImprov40", -1, nullptr, 32873},
    {u"EditInterpolate", -1, nullptr, 32867},
    {u"ResetFilter", 2, nullptr, 0},
    {u"SetFilterKind", 3, nullptr, 0},
    {u"SetFilterRange", 5, nullptr, 0},
    {u"Play", 0, nullptr, 32797},
    {u"Record", 0, nullptr, 32796},
    {u"Rewind", 0, nullptr, 32798},
    {u"GotoSearch", -1, nullptr, 32912},
    {u"GotoSearchNext", -1, nullptr, 32913},
    {u"TrackName", -1, nullptr, 32915},
    {u"TrackActive", -1, nullptr, 32916},
    {u"TrackArchive", -1, nullptr, 32917},
    {u"TrackKey+", -1, nullptr, 32920},
    {u"TrackVel+", -1, nullptr, 32921},
    {u"TrackTime+", -1, nullptr, 32922},
    {u"TrackPort", -1, nullptr, 32918},
    {u"TrackChannel", -1, nullptr, 32919},
    {u"TrackBank", -1, nullptr, 32923},
    {u"TrackPatch", -1, nullptr, 32924},
    {u"TrackVolume", -1, nullptr, 32925},
    {u"TrackPan", -1, nullptr, 32926},
    {u"TrackSelect", -1, nullptr, 0},
    {u"TrackClone", -1, nullptr, 32929, true},
    {u"TrackSolo", -1, nullptr, 32927},
    {u"TrackRecordEnable", -1, nullptr, 32994},
    {u"TrackArmAudio", 2, nullptr, 0},
    {u"SettingsMetronome", 13, nullptr, 0},
    {u"SettingsMidiThru", 6, nullptr, 0},
    {u"SettingsMidiOut", 9, nullptr, 0},
    {u"SettingsMidiIn", 16, nullptr, 0},
    {u"SettingsRecordFilter", 8, nullptr, 0},
    {u"SettingsChannelTable", 17, nullptr, 0},
    {u"SettingsChannelTable70", 3, nullptr, 0},
};

int CompareNames(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

// Calls a function another library registered under the row's name: the arguments evaluated in
// order (numbers as longs, strings as texts, nil as nothing), the answer as a long, a string or nil.
void CallRegistered(const ScriptBuiltIn& function, CScriptValue* result, std::int32_t count, char16_t** words,
                    ScriptScope* scope) {
    std::vector<ScriptValue> arguments;
    for (std::int32_t i = 1; i < count; ++i) {
        const CScriptValue v = EvaluateScriptExpression(words[i], scope);
        std::int64_t number = 0;
        if (v.type == CScriptValue::kString) {
            arguments.push_back(ScriptValue::Text(StringOf(v)));
            Release(v);
        } else if (ScriptNumberOf(v, &number)) {
            arguments.push_back(ScriptValue::Number(static_cast<long>(number)));
        } else {
            arguments.push_back(ScriptValue::Empty());
        }
    }
    ScriptValue answer;
    if (function(arguments, &answer) == ScriptCallStatus::WrongArgumentCount) ThrowScriptError(kErrArgCount, words[0]);
    if (answer.kind == ScriptValue::Kind::Number) {
        *result = LongValue(static_cast<std::int32_t>(answer.number));
    } else if (answer.kind == ScriptValue::Kind::Text) {
        *result = MakeStringValue(answer.text.c_str());
    }
}

}  // namespace

void SortScriptBuiltins() {
    // The edit commands' rows take their handlers from the command bridge.
    for (ScriptBuiltin& row : g_rows)
        if (!row.handler)
            if (ScriptHandler handler = FindEditCommandHandler(row.name)) row.handler = handler;
    for (std::size_t gap = kBuiltinCount / 2; gap > 0; gap /= 2) {
        for (std::size_t i = gap; i < kBuiltinCount; ++i) {
            for (std::size_t j = i; j >= gap && CompareNames(g_rows[j - gap].name, g_rows[j].name) > 0; j -= gap) {
                const ScriptBuiltin held = g_rows[j];
                g_rows[j] = g_rows[j - gap];
                g_rows[j - gap] = held;
            }
        }
    }
}

const ScriptBuiltin* FindScriptBuiltin(const char16_t* name) {
    std::size_t lo = 0;
    std::size_t hi = kBuiltinCount;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int c = CompareNames(name, g_rows[mid].name);
        if (c == 0) return &g_rows[mid];
        if (c < 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    ThrowScriptError(kErrUnknownBuiltin, name);
}

const ScriptBuiltin* ScriptBuiltinRows() { return g_rows; }

void DispatchRegistered(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    const auto found = Registered().find(words[0]);
    if (found == Registered().end()) ThrowScriptError(kErrNoHandler, words[0]);
    CallRegistered(found->second, result, count, words, scope);
}

bool RegisterExternalBuiltin(const std::u16string& name, ScriptBuiltIn function) {
    for (ScriptBuiltin& row : g_rows) {
        if (name != row.name) continue;
        // A row of the language or of this library keeps its own handler.
        if (row.handler && row.handler != DispatchRegistered) return false;
        Registered()[name] = std::move(function);
        row.handler = DispatchRegistered;
        return true;
    }
    return false;
}

}  // namespace qem
