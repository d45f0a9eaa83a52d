// The DLL built-in: a function exported by a shared library, called with the script's numbers
// (16-bit for int and word, 32-bit for long and dword) and strings (a pointer to the UTF-16 text),
// its 32-bit answer as a dword. The call is built with libffi.
#include <ffi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/dynlib.h"
#include "platform/system/text.h"
#include "script/qem.h"
#include "script/qem_dll.h"

namespace qem {

namespace {

// A loaded library, freed however the call ends.
class HeldLibrary {
public:
    explicit HeldLibrary(void* handle) : m_handle(handle) {}
    ~HeldLibrary() {
        if (m_handle) platform::freeLibrary(m_handle, nullptr);
    }
    HeldLibrary(const HeldLibrary&) = delete;
    HeldLibrary& operator=(const HeldLibrary&) = delete;
    void* get() const { return m_handle; }

private:
    void* m_handle;
};

// One argument as the callee sees it.
union ArgumentSlot {
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
    std::uint32_t u32;
    const char16_t* text;
};

}  // namespace

void BiDll(CScriptValue* result, std::int32_t count, char16_t** words, ScriptScope* scope) {
    if (count < 3) ThrowScriptError(kErrArgCount, words[0]);
    const CScriptValue libraryValue = EvalScriptArg(words[1], CScriptValue::kString, scope);
    const std::u16string libraryName = StringOf(libraryValue);
    FreeRunHeap(reinterpret_cast<void*>(libraryValue.payload));
    const CScriptValue functionValue = EvalScriptArg(words[2], CScriptValue::kString, scope);
    const std::string functionName = platform::text::toAnsi(StringOf(functionValue));
    FreeRunHeap(reinterpret_cast<void*>(functionValue.payload));

    HeldLibrary library(platform::loadLibrary(platform::text::toUtf8(libraryName), nullptr));
    if (!library.get()) ThrowScriptError(kErrNoHandler, words[1]);
    void* function = platform::findSymbol(library.get(), functionName.c_str(), nullptr);
    if (!function) ThrowScriptError(kErrNoHandler, words[2]);

    const std::size_t argumentCount = static_cast<std::size_t>(count - 3);
    std::vector<ffi_type*> types(argumentCount);
    std::vector<ArgumentSlot> slots(argumentCount);
    std::vector<void*> pointers(argumentCount);
    std::vector<CScriptValue> strings;
    struct StringRelease {
        std::vector<CScriptValue>& held;
        ~StringRelease() {
            for (const CScriptValue& v : held) FreeRunHeap(reinterpret_cast<void*>(v.payload));
        }
    } release{strings};
    // Evaluated from the last to the first, as the arguments were pushed.
    for (std::size_t k = argumentCount; k-- > 0;) {
        const CScriptValue v = EvaluateScriptExpression(words[3 + k], scope);
        ArgumentSlot& slot = slots[k];
        switch (v.type) {
            case CScriptValue::kInt:
                slot.i16 = static_cast<std::int16_t>(v.payload & 0xFFFF);
                types[k] = &ffi_type_sint16;
                break;
            case CScriptValue::kWord:
                slot.u16 = static_cast<std::uint16_t>(v.payload & 0xFFFF);
                types[k] = &ffi_type_uint16;
                break;
            case CScriptValue::kLong:
                slot.i32 = static_cast<std::int32_t>(v.payload & 0xFFFFFFFF);
                types[k] = &ffi_type_sint32;
                break;
            case CScriptValue::kDword:
                slot.u32 = static_cast<std::uint32_t>(v.payload & 0xFFFFFFFF);
                types[k] = &ffi_type_uint32;
                break;
            case CScriptValue::kString:
                strings.push_back(v);
                slot.text = StringOf(v);
                types[k] = &ffi_type_pointer;
                break;
            default:
                ThrowScriptError(kErrBadType, words[0]);
        }
        pointers[k] = &slot;
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(argumentCount), &ffi_type_uint32,
                     types.data()) != FFI_OK)
        ThrowScriptError(kErrNoHandler, words[2]);
    ffi_arg answer = 0;
    ffi_call(&cif, reinterpret_cast<void (*)()>(function), &answer, pointers.data());
    *result = CScriptValue{CScriptValue::kDword, static_cast<std::uint32_t>(answer)};
}

}  // namespace qem
