// The language core: the run heap, reading forms, evaluating lists and atoms, literals, variables,
// conversions and the run itself.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <memory_resource>
#include <exception>
#include <new>
#include <string>

#include "interfaces/project_document.h"
#include "resources/string_table.h"
#include "script/qem.h"
#include "script/qem_events.h"
#include "script/qem_host.h"

namespace qem {

// One link of a scope's hash chain, allocated as a single block whose name runs past the end of
// the struct: name[1] holds room for the terminator and DeclareScriptVariable adds the characters.
// A string payload is a run-heap block that belongs to the variable and is freed when it is
// replaced or removed.
struct ScriptVariable {
    std::int32_t type;
    std::uintptr_t payload;
    ScriptVariable* next;
    std::int32_t readOnly;
    char16_t name[1];
};

namespace {

// Blocks carry their size in front so that the pool can take them back; what follows is
// aligned for pointers, the widest field a run stores.
struct BlockHeader {
    // The whole allocation with this header counted in, because the pool must be given back the
    // same size it was asked for.
    std::size_t bytes;
};
static_assert(sizeof(BlockHeader) % alignof(void*) == 0);

// The memory of a single run. The pool reuses freed blocks and draws its chunks from the monotonic
// resource, which returns nothing until the heap is destroyed. Whatever a script leaves unfreed
// therefore goes at the end of the run, and no pointer into the heap may be kept beyond it.
class RunHeap {
public:
    // The monotonic resource requires an initial size above zero, so 0 becomes 1.
    explicit RunHeap(std::size_t initial)
        : m_upstream(initial ? initial : 1), m_pool(&m_upstream) {}
    // Gives a zero-filled block, or null when memory runs out, so callers test the pointer rather
    // than catch an exception.
    void* Alloc(std::size_t bytes) {
        const std::size_t total = bytes + sizeof(BlockHeader);
        void* raw = nullptr;
        try {
            raw = m_pool.allocate(total, alignof(BlockHeader));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        auto* header = static_cast<BlockHeader*>(raw);
        header->bytes = total;
        void* block = header + 1;
        std::memset(block, 0, bytes);
        return block;
    }
    // Takes null, or a block from this heap's Alloc: the size is read from the header just in
    // front of it, so a pointer into the middle of a block would give a wrong size.
    void Free(void* block) {
        if (!block) return;
        auto* header = static_cast<BlockHeader*>(block) - 1;
        m_pool.deallocate(header, header->bytes, alignof(BlockHeader));
    }

private:
    // Must stay declared before the pool: the pool is built on it and has to be destroyed first,
    // as it hands its chunks back to it.
    std::pmr::monotonic_buffer_resource m_upstream;
    std::pmr::unsynchronized_pool_resource m_pool;
};

// One level of nested list evaluation. The text is a run-heap copy that SplitScriptList cuts up,
// and the words point into it, so they are valid only until that copy is freed.
struct EvalFrame {
    char16_t* text;
    char16_t* words[256];
};

// The state shared by the whole interpreter. busy covers all of RunScriptText and keeps a second
// run out; running covers the narrower stretch in which forms are read and evaluated. heap and
// frames are valid only within a run, and depth counts the frames in use.
struct InterpreterState {
    bool busy = false;
    bool running = false;
    bool inForEachEvent = false;
    RunHeap* heap = nullptr;
    EvalFrame* frames = nullptr;
    std::int32_t depth = 0;
    std::int32_t maxEvalStack = 32;
    std::int32_t heapInitSize = 4096;
    bool sendMidiRaw = false;
    std::int32_t timebase = 960;
    IQemHost* host = nullptr;
    PerEventLoop perEventLoop = nullptr;
};

InterpreterState g_qem;

bool IsFormWhite(char16_t c) {
    return std::iswspace(static_cast<wint_t>(c)) || c == u'\t' || c == u'\r' || c == u'\n';
}

std::size_t TextLength(const char16_t* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

bool SameText(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void ShowMessageById(std::uint32_t id) {
    if (g_qem.host) g_qem.host->ShowMessage(resources::loadString(id));
}

// The length plus the first two characters, modulo 64: "Now" gives 3 + 78 + 111 = 192, so bucket
// 0. The result must stay a valid index into a scope's buckets, and declaring, finding and
// removing must share this function.
std::uint32_t BucketOf(const char16_t* name) {
    const std::size_t length = TextLength(name);
    std::uint32_t h = static_cast<std::uint32_t>(length);
    if (length > 0) h += name[0];
    if (length > 1) h += name[1];
    return h % 64;
}

// Searches from the given scope outwards, so an inner variable hides an outer one of the same
// name. Names are compared exactly, upper and lower case being different.
ScriptVariable* FindVariable(ScriptScope* scope, const char16_t* name) {
    for (ScriptScope* s = scope; s; s = s->outer) {
        for (ScriptVariable* v = s->buckets[BucketOf(name)]; v; v = v->next) {
            if (SameText(v->name, name)) return v;
        }
    }
    return nullptr;
}

// The number a numeric value stands for: 16-bit types from their low half.
std::int64_t NumberOf(const CScriptValue& value) {
    // The same bits read differently by type: a payload of 0xFFFF is -1 as kInt and 65535 as
    // kWord. A value that is not a number gives 0, so callers check the type first.
    switch (value.type) {
        case CScriptValue::kInt: return static_cast<std::int16_t>(value.payload & 0xFFFF);
        case CScriptValue::kWord: return static_cast<std::uint16_t>(value.payload & 0xFFFF);
        case CScriptValue::kLong: return static_cast<std::int32_t>(value.payload & 0xFFFFFFFF);
        case CScriptValue::kDword: return static_cast<std::uint32_t>(value.payload & 0xFFFFFFFF);
        default: return 0;
    }
}

// Relies on the four number types standing together in the enum, with kInt first and kDword last.
bool IsNumberType(std::int32_t type) { return type >= CScriptValue::kInt && type <= CScriptValue::kDword; }
bool IsWide(std::int32_t type) { return type == CScriptValue::kLong || type == CScriptValue::kDword; }

CScriptValue Nil() { return CScriptValue{}; }

// Frees a value's string (values that are not strings own nothing).
void ReleaseValue(const CScriptValue& value) {
    if (value.type == CScriptValue::kString) FreeRunHeap(reinterpret_cast<void*>(value.payload));
}

// Needed after an error: the exception leaves EvaluateScriptExpression before it pops its frame,
// so the copies of all open levels are still held here.
void PopAllFrames() {
    for (std::int32_t i = 0; i < g_qem.depth; ++i) {
        FreeRunHeap(g_qem.frames[i].text);
        g_qem.frames[i].text = nullptr;
    }
    g_qem.depth = 0;
}

// Fills the outermost scope before the first form is read. The event variables are writable and
// start at 0; the constants are read-only, so assigning to one raises kErrReadOnly.
void DeclareRunVariables(ScriptScope* scope) {
    static const char16_t* const kEventVariables[] = {
        u"Event.Kind", u"Event.Chan", u"Note.Key", u"Note.Vel", u"Patch.Num", u"Patch.Bank", u"Control.Num",
        u"Control.Val", u"KeyAft.Key", u"KeyAft.Val", u"ChanAft.Val", u"Wheel.Val"};
    for (const char16_t* name : kEventVariables) DeclareScriptVariable(scope, name, CScriptValue::kInt, 0, false);
    DeclareScriptVariable(scope, u"Note.Dur", CScriptValue::kLong, 0, false);
    DeclareScriptVariable(scope, u"Event.Time", CScriptValue::kDword, 0, false);
    static const struct {
        const char16_t* name;
        std::int32_t value;
    } kConstants[] = {{u"NOTE", 144},     {u"KEYAFT", 160}, {u"CONTROL", 176},  {u"PATCH", 192},
                      {u"CHANAFT", 208},  {u"WHEEL", 224},  {u"SYSX", 0},       {u"TEXT", 1},
                      {u"LYRIC", 2},      {u"WAVE", 3},     {u"MCI", 4},        {u"EXPRESSION", 5},
                      {u"HAIRPIN", 6},    {u"CHORD", 7},    {u"SYSXDATA", 8},   {u"RPN", 9},
                      {u"NRPN", 10}};
    for (const auto& c : kConstants)
        DeclareScriptVariable(scope, c.name, CScriptValue::kLong, static_cast<std::uint32_t>(c.value), true);
    // These two are not marked read-only, yet a number or string cannot replace them:
    // SetScriptVariable finds no conversion to kNil and raises kErrBadType.
    DeclareScriptVariable(scope, u"NOTHING", CScriptValue::kNil, 0, false);
    DeclareScriptVariable(scope, u"NIL", CScriptValue::kNil, 0, false);
    DeclareScriptVariable(scope, u"TIMEBASE", CScriptValue::kLong, 960, true);
    DeclareScriptVariable(scope, u"VERSION", CScriptValue::kLong, 100, true);
    DeclareScriptVariable(scope, u"TRUE", CScriptValue::kLong, 1, true);
    DeclareScriptVariable(scope, u"FALSE", CScriptValue::kLong, 0, true);
}

// Runs after the first and the third form. The result is appended to the reply, so results of 5
// and 7 leave "5 7 " there; without a reply buffer it is just freed.
void HandResultOut(ScriptScope* scope, const CScriptValue& result, char16_t* outText, std::int32_t outCapacity,
                   const char16_t* varName, std::int16_t* varValue) {
    if (outText) {
        AppendValueText(outText, outCapacity, result);
    } else {
        ReleaseValue(result);
    }
    if (varName && varValue) {
        // Read back by name, as the script may have changed it. The caller receives the low 16
        // bits, so 70000 comes back as 4464. A script that removed the variable ends in
        // kErrUndeclared here.
        const CScriptValue v = GetScriptVariable(scope, varName, true);
        *varValue = static_cast<std::int16_t>(v.payload & 0xFFFF);
        ReleaseValue(v);
    }
}

}  // namespace

// ---- host, options ----

void SetQemHost(IQemHost* host) { g_qem.host = host; }
IQemHost* GetQemHost() { return g_qem.host; }

// Sorts the built-in table even without a host, then reads the options. These hold for later runs,
// as RunScriptText sizes its heap and its frames from them.
void InitScriptInterpreter(IQemHost* host) {
    g_qem.host = host;
    SortScriptBuiltins();
    if (!host) return;
    // Kept within 1..kMaxEvalStackLimit because the value sizes an array: with 8-byte pointers a
    // frame takes 257 * 8 = 2056 bytes, so the default of 32 frames needs 65792.
    std::int32_t depth = host->GetIniInt(u"QEM View", u"MaxEvalStack", 32);
    if (depth < 1) depth = 1;
    if (depth > kMaxEvalStackLimit) depth = kMaxEvalStackLimit;
    g_qem.maxEvalStack = depth;
    const std::int32_t heapSize = host->GetIniInt(u"QEM View", u"HeapInitSize", 4096);
    g_qem.heapInitSize = heapSize > 0 ? heapSize : 4096;
    g_qem.sendMidiRaw = host->GetIniInt(u"QEM View", u"QemSendMIDIRaw", 0) != 0;
}

std::int32_t GetMaxEvalStack() { return g_qem.maxEvalStack; }
bool GetSendMidiRaw() { return g_qem.sendMidiRaw; }
// True for the whole of RunScriptText, set-up and clean-up included; ScriptScope::IsScriptRunning
// answers for the narrower stretch.
bool IsScriptRunning() { return g_qem.busy; }
void SetPerEventLoop(PerEventLoop loop) { g_qem.perEventLoop = loop; }
bool IsInsideForEachEvent() { return g_qem.inForEachEvent; }
void SetInsideForEachEvent(bool inside) { g_qem.inForEachEvent = inside; }
// Falls back to 960 when the host gave zero or a negative number, so callers may divide by the
// result.
std::int32_t GetRunTimebase() { return g_qem.timebase > 0 ? g_qem.timebase : 960; }

// ---- the run heap ----

void* AllocRunHeap(std::size_t bytes) { return g_qem.heap ? g_qem.heap->Alloc(bytes) : nullptr; }
// Does nothing outside a run: the heap is gone by then and its blocks with it.
void FreeRunHeap(void* block) {
    if (g_qem.heap) g_qem.heap->Free(block);
}

char16_t* CopyToRunHeap(const char16_t* text) {
    const std::size_t n = TextLength(text);
    auto* copy = static_cast<char16_t*>(AllocRunHeap((n + 1) * sizeof(char16_t)));
    if (copy) std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
    return copy;
}

// The new block belongs to whoever receives the value and must be given to ReleaseValue or stored
// in a variable. Throws instead of returning a null string.
CScriptValue MakeStringValue(const char16_t* text) {
    char16_t* copy = CopyToRunHeap(text);
    if (!copy) ThrowScriptError(kErrNoMemory, nullptr);
    return CScriptValue{CScriptValue::kString, reinterpret_cast<std::uintptr_t>(copy)};
}

// Borrowed text, valid until the value is released. A value that is not a string reads as empty,
// so the result is never null.
const char16_t* StringOf(const CScriptValue& value) {
    if (value.type != CScriptValue::kString || !value.payload) return u"";
    return reinterpret_cast<const char16_t*>(value.payload);
}

// ---- errors ----

void ThrowScriptError(std::int32_t code, const char16_t* text) {
    // The text is copied into the error because it often points into a frame or form on the run
    // heap, which is freed while the error is being handled.
    throw CScriptError{code, text ? CString(std::u16string(text)) : CString()};
}

// Called at the start of each evaluation, so Escape takes effect between expressions; a built-in
// that works for long without evaluating anything has to call it itself.
void CheckScriptAbort() {
    if (!g_qem.host || !g_qem.host->IsEscapeDown()) return;
    g_qem.host->ShowStopBox();
    ThrowScriptError(kErrStopped, nullptr);
}

// A user error with text shows that text alone. Otherwise code 7 gives "QEM Error 007:", the
// string at kErrorTextBase + 7 and, when there is one, the offending text on a line of its own.
// The whole is cut to 127 characters.
std::u16string BuildErrorMessage(std::int32_t code, const std::u16string& errorText) {
    std::u16string message;
    if (code == kErrUser && !errorText.empty()) {
        message = errorText;
    } else {
        char head[32];
        std::snprintf(head, sizeof head, "QEM Error %03d:\n  ", static_cast<int>(code));
        message.assign(head, head + std::strlen(head));
        message += resources::loadString(kErrorTextBase + static_cast<std::uint32_t>(code));
        if (!errorText.empty()) {
            message += u"\n";
            message += errorText;
        }
    }
    if (message.size() > 127) message.resize(127);
    return message;
}

// ---- the scope as the commands' context ----

CScriptArg ScriptScope::EvalArg(const WCHAR* word) {
    // The argument keeps nothing on the run heap: a string is copied into it and the evaluated
    // value is freed at once. A value that is neither number nor text, such as NIL, leaves the
    // argument's default kind.
    const CScriptValue value = EvaluateScriptExpression(word, this);
    CScriptArg arg;
    if (IsNumberType(value.type)) {
        arg.kind = CScriptArg::kNumber;
        arg.number = NumberOf(value);
    } else if (value.type == CScriptValue::kString) {
        arg.kind = CScriptArg::kText;
        arg.text = CString(std::u16string(StringOf(value)));
        ReleaseValue(value);
    }
    return arg;
}

// Leaves *out untouched when the value is not a number.
bool ScriptNumberOf(const CScriptValue& value, std::int64_t* out) {
    if (!IsNumberType(value.type)) return false;
    *out = NumberOf(value);
    return true;
}

BOOL ScriptScope::IsScriptRunning() { return g_qem.running ? TRUE : FALSE; }

// ---- reading ----

char16_t* ReadScriptForm(const char16_t* text, std::size_t* position, bool required) {
    // Gathers whole lines until the parentheses balance, dropping comments and line ends, and
    // moves *position past what it read. The caller owns the returned buffer. Null means the end
    // of the text or a failure, for which the message has already been shown.
    std::size_t pos = *position;
    // All that is left of the text bounds the form, as every character stored has used up at least
    // one character of input.
    const std::size_t remaining = TextLength(text + pos);
    auto* buffer = static_cast<char16_t*>(AllocRunHeap((remaining + 1) * sizeof(char16_t)));
    if (!buffer) {
        ShowMessageById(kMsgNoMemory);
        return nullptr;
    }
    while (text[pos] && std::iswspace(static_cast<wint_t>(text[pos]))) ++pos;
    std::size_t length = 0;
    std::int64_t balance = 0;
    bool hasContent = false;
    for (;;) {
        if (!text[pos]) {
            *position = pos;
            // At the end of the text the form is complete if something was read and nothing is
            // left open; otherwise an open form and a missing required one get different messages.
            if (hasContent && balance <= 0) {
                buffer[length] = 0;
                return buffer;
            }
            FreeRunHeap(buffer);
            if (hasContent) {
                ShowMessageById(kMsgUnbalanced);
            } else if (required) {
                ShowMessageById(kMsgNoForm);
            }
            return nullptr;
        }
        bool added = false;
        // Starts anew on each line. It decides whether a semicolon begins a comment or belongs to
        // a string.
        bool inString = false;
        while (text[pos] && text[pos] != u'\n') {
            const char16_t c = text[pos++];
            if (c == u'\r') continue;
            if (c == u';' && !inString) {
                while (text[pos] && text[pos] != u'\n') ++pos;
                break;
            }
            if (c == u'"') inString = !inString;
            if (c == u'(') ++balance;
            if (c == u')') --balance;
            if (!IsFormWhite(c)) hasContent = true;
            buffer[length++] = c;
            added = true;
        }
        if (text[pos] == u'\n') ++pos;
        // A blank or comment-only line inside a form leaves one space, so that the words around it
        // do not run together. The newline or comment just consumed makes room for it in the
        // buffer.
        if (!added && length > 0 && !IsFormWhite(buffer[length - 1])) buffer[length++] = u' ';
        // Tested only at the end of a line, so a form consists of whole lines: two lists on one
        // line are read together.
        if (hasContent && balance <= 0) {
            buffer[length] = 0;
            *position = pos;
            return buffer;
        }
    }
}

// Cuts the list up in place by writing zeros over the outer parentheses and the blanks between
// words. "(Foo 12 (+ 1 2))" yields "Foo", "12" and "(+ 1 2)"; the nested list stays whole for its
// own evaluation. The words point into the list, which must outlive them. original gives errors
// the uncut text.
std::int32_t SplitScriptList(char16_t* list, char16_t** words, const char16_t* original) {
    if (!original) original = list;
    bool inString = false;
    std::int32_t depth = 0;
    std::size_t end = 0;
    for (; list[end]; ++end) {
        const char16_t c = list[end];
        if (c == u'"') {
            inString = !inString;
            continue;
        }
        if (inString) continue;
        if (c == u'(') {
            // Only the outermost pair is erased; deeper parentheses stay, as they mark a word as a
            // list for EvaluateScriptExpression.
            if (++depth == 1) list[end] = 0;
        } else if (c == u')') {
            if (depth == 1) list[end] = 0;
            --depth;
        } else if (c == u';') {
            break;
        } else if (depth <= 1 && IsFormWhite(c)) {
            list[end] = 0;
        }
    }
    if (inString) ThrowScriptError(kErrOpenString, original);
    if (depth != 0) ThrowScriptError(kErrUnbalanced, original);
    std::int32_t count = 0;
    for (std::size_t i = 0; i < end; ++i) {
        // A word begins at a character that follows a zero or starts the text, so runs of blanks
        // produce no empty words.
        if (list[i] && (i == 0 || !list[i - 1])) {
            // Keeps the count within the 256 slots of a frame.
            if (count == 255) ThrowScriptError(kErrTooManyWords, original);
            words[count++] = list + i;
        }
    }
    return count;
}

// Turns a word that names no variable into a value, choosing the type from its form and size. Text
// in quotes becomes a string on the run heap; anything not recognised raises kErrBadAtom.
CScriptValue ParseScriptLiteral(const char16_t* word) {
    const std::size_t length = TextLength(word);
    if (word[0] == u'"') {
        const char16_t* close = word + 1;
        while (*close && *close != u'"') ++close;
        if (!*close) ThrowScriptError(kErrBadAtom, word);
        // The string ends at the next quote; there is no escape for a quote inside it.
        const std::u16string inner(word + 1, close);
        return MakeStringValue(inner.c_str());
    }
    if (word[0] == u'0' && (word[1] == u'x' || word[1] == u'X')) {
        if (length > 19) ThrowScriptError(kErrBadAtom, word);
        std::uint32_t value = 0;
        for (const char16_t* p = word + 2; *p; ++p) {
            std::uint32_t digit;
            if (*p >= u'0' && *p <= u'9') digit = *p - u'0';
            else if (*p >= u'a' && *p <= u'f') digit = *p - u'a' + 10;
            else if (*p >= u'A' && *p <= u'F') digit = *p - u'A' + 10;
            else ThrowScriptError(kErrBadAtom, word);
            value = (value << 4) | digit;
        }
        // The smallest unsigned type that holds the value: 0xFFFF is a kWord, 0x10000 a kDword.
        return CScriptValue{value <= 0xFFFF ? CScriptValue::kWord : CScriptValue::kDword, value};
    }
    if (word[0] == u'\'' && word[1] && word[2] == u'\'') {
        // A character in single quotes stands for its code: 'A' is the kInt 65.
        return CScriptValue{CScriptValue::kInt, word[1]};
    }
    if (std::iswdigit(static_cast<wint_t>(word[0])) || word[0] == u'-') {
        if (length > 19) ThrowScriptError(kErrBadAtom, word);
        // As a 32-bit long conversion: an optional sign, then digits up to the first other
        // character, saturating at the 32-bit range.
        const char16_t* p = word;
        bool negative = false;
        if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
        std::int64_t magnitude = 0;
        for (; *p >= u'0' && *p <= u'9'; ++p) {
            magnitude = magnitude * 10 + (*p - u'0');
            // Capped on every digit so that long input cannot overflow. The cap is one above the
            // largest positive value because -2147483648 needs it; a positive number is cut to
            // 2147483647 below.
            if (magnitude > 0x80000000LL) magnitude = 0x80000000LL;
        }
        std::int64_t value = negative ? -magnitude : magnitude;
        if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        // The type follows from the value: -5 is a kLong, 5 and 65535 are kWord, 65536 is a
        // kDword, and a zero written with a minus is a kInt. The type matters later, when two
        // operands are brought together.
        if (value < 0) return CScriptValue{CScriptValue::kLong, bits};
        if (value == 0 && word[0] == u'-') return CScriptValue{CScriptValue::kInt, 0};
        return CScriptValue{value <= 0xFFFF ? CScriptValue::kWord : CScriptValue::kDword, bits};
    }
    ThrowScriptError(kErrBadAtom, word);
}

// ---- variables ----

CScriptValue GetScriptVariable(ScriptScope* scope, const char16_t* name, bool mustExist) {
    // Declared variables come first, so a script may declare its own Now or From and hide the
    // project's. A string is handed out as a fresh copy, which the caller can free without harming
    // the variable.
    if (ScriptVariable* v = FindVariable(scope, name)) {
        if (v->type == CScriptValue::kString) return MakeStringValue(reinterpret_cast<const char16_t*>(v->payload));
        return CScriptValue{v->type, v->payload};
    }
    IQemHost* host = g_qem.host;
    IProjectDocument* doc = scope ? scope->document : nullptr;
    // These names are not stored anywhere: each read asks the host, so the script sees the
    // project's present times.
    if (host && SameText(name, u"Now")) return CScriptValue{CScriptValue::kDword, host->GetNowTicks(doc)};
    if (host && SameText(name, u"From"))
        return CScriptValue{CScriptValue::kDword, static_cast<std::uint32_t>(host->GetFromTicks(doc))};
    if (host && SameText(name, u"Thru"))
        return CScriptValue{CScriptValue::kDword, static_cast<std::uint32_t>(host->GetThruTicks(doc))};
    if (host && SameText(name, u"End")) return CScriptValue{CScriptValue::kDword, host->GetEndTicks(doc)};
    if (mustExist) ThrowScriptError(kErrUndeclared, name);
    // Not an error yet: EvaluateScriptExpression takes this as the sign to try the word as a
    // literal.
    return CScriptValue{CScriptValue::kUnresolved, 0};
}

// Takes over a string payload: it is either stored or freed before an error is thrown, so the
// caller must not free it again.
void SetScriptVariable(ScriptScope* scope, const char16_t* name, std::int32_t type, std::uintptr_t payload) {
    CScriptValue value{type, payload};
    if (ScriptVariable* v = FindVariable(scope, name)) {
        if (v->readOnly) {
            ReleaseValue(value);
            ThrowScriptError(kErrReadOnly, name);
        }
        // A variable keeps its declared type and the value is converted to it. The types are
        // compared first because ConvertScriptValue also answers false when they are already
        // equal.
        if (value.type != v->type && !ConvertScriptValue(&value, v->type)) {
            ReleaseValue(value);
            ThrowScriptError(kErrBadType, name);
        }
        // The old string goes only after the checks have passed, so a failed assignment leaves the
        // variable as it was.
        if (v->type == CScriptValue::kString) FreeRunHeap(reinterpret_cast<void*>(v->payload));
        v->type = value.type;
        v->payload = value.payload;
        return;
    }
    // An undeclared name can only be one of the project's times, so the value must become ticks.
    // This comes before the name is looked at: a string assigned to an unknown name gives
    // kErrBadType, not kErrUndeclared.
    if (value.type != CScriptValue::kDword && !ConvertScriptValue(&value, CScriptValue::kDword)) {
        ReleaseValue(value);
        ThrowScriptError(kErrBadType, name);
    }
    const auto ticks = static_cast<std::uint32_t>(value.payload);
    IQemHost* host = g_qem.host;
    IProjectDocument* doc = scope ? scope->document : nullptr;
    if (host && SameText(name, u"Now")) {
        // While the transport runs the now time belongs to it, and the assignment is passed over
        // without an error.
        if (!host->IsTransportRunning()) host->SetNowTicks(doc, ticks);
        return;
    }
    if (host && SameText(name, u"From")) {
        const auto from = static_cast<std::int32_t>(ticks);
        const std::int32_t thru = host->GetThruTicks(doc);
        // Keeps From at or before Thru by moving the other end: with Thru at 300, setting From to
        // 500 gives 500..500.
        host->SetTimeRange(doc, from, from > thru ? from : thru);
        return;
    }
    if (host && SameText(name, u"Thru")) {
        const auto thru = static_cast<std::int32_t>(ticks);
        const std::int32_t from = host->GetFromTicks(doc);
        // The mirror case: with From at 300, setting Thru to 100 gives 100..100.
        host->SetTimeRange(doc, thru < from ? thru : from, thru);
        return;
    }
    ThrowScriptError(kErrUndeclared, name);
}

// Looks for a duplicate in this scope alone, so an inner scope may reuse an outer name. The
// payload is stored as it is, so a string must already be a run-heap block that the variable can
// own.
void DeclareScriptVariable(ScriptScope* scope, const char16_t* name, std::int32_t type, std::uintptr_t payload,
                           bool readOnly) {
    const std::uint32_t bucket = BucketOf(name);
    for (ScriptVariable* v = scope->buckets[bucket]; v; v = v->next) {
        if (SameText(v->name, name)) ThrowScriptError(kErrDeclaredTwice, name);
    }
    const std::size_t length = TextLength(name);
    // The struct already counts one character of the name, which leaves exactly the terminator to
    // be covered by it.
    auto* v = static_cast<ScriptVariable*>(AllocRunHeap(sizeof(ScriptVariable) + length * sizeof(char16_t)));
    if (!v) ThrowScriptError(kErrNoMemory, nullptr);
    v->type = type;
    v->payload = payload;
    v->readOnly = readOnly ? 1 : 0;
    std::memcpy(v->name, name, (length + 1) * sizeof(char16_t));
    v->next = scope->buckets[bucket];
    scope->buckets[bucket] = v;
}

bool RemoveScriptVariable(ScriptScope* scope, const char16_t* name) {
    // Holds the address of the pointer that leads to the variable, so the first in a chain is
    // unlinked in the same way as a later one. Outer scopes are not searched.
    ScriptVariable** link = &scope->buckets[BucketOf(name)];
    for (; *link; link = &(*link)->next) {
        ScriptVariable* v = *link;
        if (!SameText(v->name, name)) continue;
        *link = v->next;
        if (v->type == CScriptValue::kString) FreeRunHeap(reinterpret_cast<void*>(v->payload));
        FreeRunHeap(v);
        return true;
    }
    return false;
}

// ---- conversions ----

bool ConvertScriptValue(CScriptValue* value, std::int32_t type) {
    // False means that nothing was changed, and that includes equal types: callers must compare
    // the types before they treat false as an error.
    if (!IsNumberType(value->type) || !IsNumberType(type) || value->type == type) return false;
    const std::uintptr_t low16 = value->payload & 0xFFFF;
    switch (type) {
        case CScriptValue::kInt:
        case CScriptValue::kWord:
            // Narrowing changes only the type and leaves the upper bits in the payload, as readers
            // of 16-bit types mask them off: a kDword of 70000 then reads as the kWord 4464.
            break;
        case CScriptValue::kLong:
        case CScriptValue::kDword:
            // Widening follows the old type: 0xFFFF becomes 0xFFFFFFFF from kInt, keeping -1, but
            // 0x0000FFFF from kWord, keeping 65535. Between the two 32-bit types the bits stay and
            // only their reading changes.
            if (value->type == CScriptValue::kInt)
                value->payload = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(low16)));
            else if (value->type == CScriptValue::kWord)
                value->payload = low16;
            else
                value->payload &= 0xFFFFFFFF;
            break;
        default:
            return false;
    }
    value->type = type;
    return true;
}

// Gives both operands one type before an operation. The wider type wins, and at equal width the
// left one: kWord 10 with kLong -3 makes the left a kLong, while kInt -1 with kWord 5 makes the
// right a kInt.
void PromoteScriptOperands(CScriptValue* left, CScriptValue* right) {
    if (!IsNumberType(left->type) || !IsNumberType(right->type)) ThrowScriptError(kErrBadType, nullptr);
    if (left->type == right->type) return;
    const bool leftWide = IsWide(left->type);
    const bool rightWide = IsWide(right->type);
    if (leftWide == rightWide || leftWide) {
        ConvertScriptValue(right, left->type);
    } else {
        ConvertScriptValue(left, right->type);
    }
}

// ---- text of values ----

bool AppendValueText(char16_t* buffer, std::int32_t capacity, CScriptValue value) {
    // Appends at the terminator, so the buffer must hold a valid string on entry. On success a
    // string value is freed; on false nothing was written and the caller still owns it. Numbers
    // are followed by a space, strings and NIL are not.
    const std::size_t length = TextLength(buffer);
    const auto cap = static_cast<std::int64_t>(capacity);
    const auto len = static_cast<std::int64_t>(length);
    char digits[32];
    switch (value.type) {
        case CScriptValue::kInt:
            // Asks for the room of the longest number, not of this one: "-32768 " is 7 characters
            // and the terminator makes 8. The other number types test their own longest text in
            // the same way.
            if (cap <= len + 7) return false;
            std::snprintf(digits, sizeof digits, "%d ", static_cast<int>(static_cast<std::int16_t>(value.payload & 0xFFFF)));
            break;
        case CScriptValue::kWord:
            if (cap <= len + 6) return false;
            std::snprintf(digits, sizeof digits, "%u ", static_cast<unsigned>(value.payload & 0xFFFF));
            break;
        case CScriptValue::kLong:
            if (cap <= len + 13) return false;
            std::snprintf(digits, sizeof digits, "%ld ", static_cast<long>(static_cast<std::int32_t>(value.payload)));
            break;
        case CScriptValue::kDword:
            if (cap <= len + 12) return false;
            std::snprintf(digits, sizeof digits, "%lu ", static_cast<unsigned long>(static_cast<std::uint32_t>(value.payload)));
            break;
        case CScriptValue::kString: {
            const char16_t* text = StringOf(value);
            const std::size_t n = TextLength(text);
            // Strictly less than the capacity, which leaves the terminator its place.
            if (len + static_cast<std::int64_t>(n) >= cap) return false;
            std::memcpy(buffer + length, text, (n + 1) * sizeof(char16_t));
            ReleaseValue(value);
            return true;
        }
        case CScriptValue::kNil:
            if (len + 4 >= cap) return false;
            std::memcpy(buffer + length, u"NIL", 4 * sizeof(char16_t));
            return true;
        default:
            ThrowScriptError(kErrBadType, nullptr);
    }
    std::size_t i = 0;
    for (; digits[i]; ++i) buffer[length + i] = static_cast<char16_t>(digits[i]);
    buffer[length + i] = 0;
    return true;
}

// Evaluates the words in order and joins their texts. The first value that does not fit ends the
// work: it is freed here, and the words after it are not evaluated, so their side effects do not
// happen either.
void BuildScriptText(char16_t* buffer, std::int32_t capacity, char16_t** words, std::int32_t count,
                     ScriptScope* scope) {
    buffer[0] = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const CScriptValue value = EvaluateScriptExpression(words[i], scope);
        if (!AppendValueText(buffer, capacity - 1, value)) {
            ReleaseValue(value);
            break;
        }
    }
}

// ---- evaluation ----

CScriptValue EvaluateScriptExpression(const char16_t* text, ScriptScope* scope) {
    CheckScriptAbort();
    if (text[0] != u'(') {
        // A variable is tried before a literal, so the parser sees only words that name nothing.
        CScriptValue value = GetScriptVariable(scope, text, false);
        if (value.type == CScriptValue::kUnresolved) value = ParseScriptLiteral(text);
        return value;
    }
    // Tested before a frame is taken, since the array has exactly maxEvalStack entries. Without
    // frames there is no run, and a list cannot be evaluated.
    if (g_qem.depth >= g_qem.maxEvalStack || !g_qem.frames) ThrowScriptError(kErrTooDeep, text);
    // The splitter writes into its input, but this text may be a word of the outer frame or a form
    // that is evaluated again, so it works on a copy.
    char16_t* copy = CopyToRunHeap(text);
    if (!copy) ThrowScriptError(kErrTooDeep, text);
    // The reference stays good through nested calls: the array does not move, and deeper levels
    // take the entries after this one.
    EvalFrame& frame = g_qem.frames[g_qem.depth++];
    frame.text = copy;
    const std::int32_t count = SplitScriptList(copy, frame.words, text);
    if (count == 0) ThrowScriptError(kErrUnknownBuiltin, u"");
    const ScriptBuiltin* row = FindScriptBuiltin(frame.words[0]);
    // count includes the name of the built-in itself, so a list of 3 words carries 2 arguments; -1
    // in the table accepts any number.
    if (row->argCount != -1 && row->argCount != count - 1) ThrowScriptError(kErrArgCount, row->name);
    CScriptValue result = Nil();
    // A row without a command id is a plain function, allowed everywhere, also inside the event
    // loop.
    if (row->handler && row->commandId == 0) {
        row->handler(&result, count, frame.words, scope);
    } else if (row->commandId == 0) {
        ThrowScriptError(kErrNoHandler, row->name);
    } else {
        if (g_qem.inForEachEvent) ThrowScriptError(kErrCommandInLoop, row->name);
        // A menu command has two ways to run: with arguments, or when its row says so, its handler
        // does the work; the bare name sends the menu command to the main window, which may refuse
        // it.
        if ((count > 1 || row->handlerWithoutArguments) && row->handler) {
            row->handler(&result, count, frame.words, scope);
        } else if (!g_qem.host || !g_qem.host->RunMenuCommand(row->commandId)) {
            ThrowScriptError(kErrCommandDisabled, row->name);
        }
        // Puts the wait cursor back for the rest of the run, whichever way the command went.
        if (g_qem.host) g_qem.host->SetWaitCursor(true);
    }
    // Reached only on success. The copy is freed here, so a handler must not return a string that
    // points into its words.
    --g_qem.depth;
    FreeRunHeap(copy);
    frame.text = nullptr;
    return result;
}

CScriptValue EvalScriptArg(const char16_t* text, std::int32_t type, ScriptScope* scope) {
    // Evaluates an argument and brings it to the wanted type. Only numbers convert: a string for a
    // number, a number for a string, or NIL raises kErrBadType, after the value has been freed.
    CScriptValue value = EvaluateScriptExpression(text, scope);
    if (value.type == type) return value;
    if (type == CScriptValue::kString || !ConvertScriptValue(&value, type)) {
        ReleaseValue(value);
        ThrowScriptError(kErrBadType, nullptr);
    }
    return value;
}

namespace {

// The argument in the type's width (T), checked against min..max in that width's signedness.
template <class T, std::int32_t type>
T EvalRangedArg(const char16_t* text, ScriptScope* scope, T min, T max) {
    // The value is taken in its width before the range is tested: 65546 asked for as a kInt is 10
    // and passes a range of 0..127.
    const auto v = static_cast<T>(EvalScriptArg(text, type, scope).payload);
    if (v < min || v > max) ThrowScriptError(kErrOutOfRange, text);
    return v;
}

}  // namespace

std::int32_t EvalIntArg(const char16_t* text, ScriptScope* scope, std::int32_t min, std::int32_t max) {
    // The limits are brought into the 16-bit range before the cast, so that a maximum of 100000
    // becomes 32767 instead of wrapping round.
    return EvalRangedArg<std::int16_t, CScriptValue::kInt>(text, scope, static_cast<std::int16_t>(std::max(min, -32768)),
                                                          static_cast<std::int16_t>(std::min(max, 32767)));
}

std::uint32_t EvalWordArg(const char16_t* text, ScriptScope* scope, std::uint32_t min, std::uint32_t max) {
    return EvalRangedArg<std::uint16_t, CScriptValue::kWord>(text, scope, static_cast<std::uint16_t>(std::min(min, 65535u)),
                                                            static_cast<std::uint16_t>(std::min(max, 65535u)));
}

std::int32_t EvalLongArg(const char16_t* text, ScriptScope* scope, std::int32_t min, std::int32_t max) {
    return EvalRangedArg<std::int32_t, CScriptValue::kLong>(text, scope, min, max);
}

std::uint32_t EvalDwordArg(const char16_t* text, ScriptScope* scope, std::uint32_t min, std::uint32_t max) {
    return EvalRangedArg<std::uint32_t, CScriptValue::kDword>(text, scope, min, max);
}

// ---- the run ----

std::int32_t RunScriptText(IProjectDocument* document, const char16_t* text, char16_t* outText,
                           std::int32_t outCapacity, const char16_t* varName, std::int16_t* varValue) {
    // Only one run at a time: a call made from within a run answers 0 and touches nothing.
    // outText, when given, must already hold a terminated string, because results are appended to
    // it.
    if (g_qem.busy) return 0;
    g_qem.busy = true;
    // An exception no run expects (from a function another library registered) still leaves
    // the interpreter idle for the next run.
    struct IdleOnUnwind {
        ~IdleOnUnwind() {
            // The destructor also runs on a normal return, where the code below has already tidied
            // up; only an exception passing through needs the reset.
            if (!std::uncaught_exceptions()) return;
            // The heap went first, with every frame's text.
            g_qem.depth = 0;
            g_qem.frames = nullptr;
            g_qem.heap = nullptr;
            g_qem.running = false;
            g_qem.inForEachEvent = false;
            g_qem.busy = false;
        }
    } idleOnUnwind;
    IQemHost* host = g_qem.host;
    std::unique_ptr<RunHeap> heap;
    try {
        heap = std::make_unique<RunHeap>(static_cast<std::size_t>(g_qem.heapInitSize));
    } catch (const std::bad_alloc&) {
    }
    if (!heap) {
        ShowMessageById(kMsgNoMemory);
    } else {
        // From here on AllocRunHeap and FreeRunHeap work on this run's heap; everything below
        // depends on it.
        g_qem.heap = heap.get();
        g_qem.timebase = host ? host->GetTimebase(document) : 960;
        void* scopeBlock = AllocRunHeap(sizeof(ScriptScope));
        // The scope lives on the run heap, so it is built in place and its destructor is called by
        // hand before the heap goes.
        ScriptScope* scope = scopeBlock ? new (scopeBlock) ScriptScope() : nullptr;
        if (!scope) {
            ShowMessageById(kMsgNoMemory);
        } else {
            scope->document = document;
            if (host) {
                // Records the selection and track as they were before the script could change
                // them.
                scope->startFrom = host->GetFromTicks(document);
                scope->startThru = host->GetThruTicks(document);
                scope->startTrack = host->GetCurrentTrack(document);
            }
            // One block for all levels, taken once, so nesting needs no further frame memory and
            // references to frames hold for the whole run.
            g_qem.frames = static_cast<EvalFrame*>(
                AllocRunHeap(sizeof(EvalFrame) * static_cast<std::size_t>(g_qem.maxEvalStack)));
            g_qem.depth = 0;
            if (!g_qem.frames) {
                ShowMessageById(kMsgNoMemory);
            } else {
                g_qem.running = true;
                char16_t* form = nullptr;
                // Shows the error, drops the frames and the form, marks the caller's reply.
                auto endWithError = [&](std::int32_t code, const std::u16string& errorText) {
                    if (host) host->ShowMessage(BuildErrorMessage(code, errorText));
                    PopAllFrames();
                    FreeRunHeap(form);
                    form = nullptr;
                    if (outText && outCapacity > 0) {
                        // The mark replaces whatever the reply held, including the first form's
                        // result, and is cut to fit: a capacity of 5 leaves "#ERR".
                        const std::u16string mark = u"#ERROR#";
                        const std::size_t n =
                            std::min<std::size_t>(mark.size(), static_cast<std::size_t>(outCapacity - 1));
                        std::memcpy(outText, mark.data(), n * sizeof(char16_t));
                        outText[n] = 0;
                    }
                };
                try {
                    DeclareRunVariables(scope);
                    // The caller's 16-bit number enters as a kLong with its sign, so -5 stays -5.
                    // A name that is already declared ends the run with kErrDeclaredTwice.
                    if (varName && varValue)
                        DeclareScriptVariable(scope, varName, CScriptValue::kLong,
                                              static_cast<std::uint32_t>(static_cast<std::int32_t>(*varValue)), false);
                    std::size_t position = 0;
                    // A script has up to three forms: the first is evaluated once, the second is
                    // given to the event loop, and the third is evaluated once afterwards. Only
                    // the first is required. form holds the buffer now in use, so that
                    // endWithError can free it.
                    form = ReadScriptForm(text, &position, true);
                    if (form) {
                        g_qem.inForEachEvent = false;
                        const CScriptValue result = EvaluateScriptExpression(form, scope);
                        HandResultOut(scope, result, outText, outCapacity, varName, varValue);
                        FreeRunHeap(form);
                        form = ReadScriptForm(text, &position, false);
                        if (form) {
                            (g_qem.perEventLoop ? g_qem.perEventLoop : RunForEachEvent)(form, scope);
                            FreeRunHeap(form);
                            form = ReadScriptForm(text, &position, false);
                            if (form) {
                                // Cleared again after the loop, so that the third form may use
                                // menu commands.
                                g_qem.inForEachEvent = false;
                                const CScriptValue third = EvaluateScriptExpression(form, scope);
                                HandResultOut(scope, third, outText, outCapacity, varName, varValue);
                                FreeRunHeap(form);
                                form = nullptr;
                            }
                        }
                    }
                } catch (const CScriptError& error) {
                    // A script error ends the run here, not the program: the message is shown
                    // while the frames still exist, and the clean-up below is shared with a run
                    // that went well.
                    endWithError(error.code, error.text.str());
                } catch (const std::bad_alloc&) {
                    // Memory a built-in could not have outside the run heap: the run's memory error.
                    endWithError(kErrNoMemory, std::u16string());
                }
                g_qem.running = false;
                g_qem.inForEachEvent = false;
                // Told after failed runs too, as the script may have moved the selection before
                // the error.
                if (host) host->NotifySelectionChanged(document);
                PopAllFrames();
                g_qem.frames = nullptr;
            }
            scope->~ScriptScope();
        }
        // Cleared before the heap is destroyed, so that a later FreeRunHeap finds no heap rather
        // than a dead one.
        g_qem.heap = nullptr;
        heap.reset();
    }
    if (host) host->ResetStatusText();
    g_qem.busy = false;
    // Means that the run was accepted, not that it succeeded: errors and lack of memory are
    // reported by message and also answer 1.
    return 1;
}

std::int32_t RunScriptTextWithWaitCursor(IProjectDocument* document, const char16_t* text, char16_t* outText,
                                         std::int32_t outCapacity, const char16_t* varName,
                                         std::int16_t* varValue) {
    // Emptied first because results are appended, and so that a refused run leaves an empty reply
    // rather than old text.
    if (outText && outCapacity > 0) outText[0] = 0;
    IQemHost* host = g_qem.host;
    if (host) host->SetWaitCursor(true);
    // Passes one character less than the buffer has, so the last place stays unused by the run.
    const std::int32_t ran = RunScriptText(document, text, outText, outText ? outCapacity - 1 : 0, varName, varValue);
    if (host) host->SetWaitCursor(false);
    return ran;
}

}  // namespace qem
