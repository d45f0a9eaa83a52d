/*
 * Reads encoder registrations from the registry, either by position or by class identifier.
 * GetExternalEncoder turns a position into an identifier and leaves the values to
 * ReadExternalEncoderValues, which hands out all requested strings or none. Keys are closed by
 * KeyCloser on each return path.
 */
#include "ui/dialogs/base/external_encoders.h"

#include <cstring>

#include "platform/com/hresult.h"
#include "platform/com/task_mem.h"
#include "platform/system/registry.h"

namespace {

// Each string value is read into this many bytes, terminator included.
constexpr DWORD kValueBytes = 260;

struct KeyCloser {
    HKEY key = nullptr;
    ~KeyCloser() {
        if (key)
            RegCloseKey(key);
    }
};

// A null `out` succeeds without touching the registry, so a value the caller did not ask for may
// be missing.
HRESULT ReadString(HKEY key, const WCHAR* valueName, LPWSTR* out) {
    if (!out)
        return S_OK;
    BYTE buffer[kValueBytes] = {};
    DWORD type = 0;
    DWORD size = kValueBytes;
    // A value larger than the buffer makes the query return an error, so long strings are refused
    // rather than cut.
    if (RegQueryValueExW(key, valueName, nullptr, &type, buffer, &size) != 0 || type != REG_SZ)
        return E_FAIL;
    const DWORD chars = size / sizeof(WCHAR);
    // Registry strings need not be stored with a terminator, so one is added. "abc" stored with
    // its own is 8 bytes: 4 characters are copied and a fifth is set to 0.
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((chars + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, buffer, chars * sizeof(WCHAR));
    copy[chars] = 0;
    *out = copy;
    return S_OK;
}

}  // namespace

DWORD CountExternalEncoders() {
    KeyCloser table;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kExternalEncodersKey, 0, KEY_READ, &table.key) != 0)
        return 0;
    // This counts subkeys without opening them, so it can exceed the number of encoders that can
    // be read.
    DWORD count = 0;
    if (RegQueryInfoKeyW(table.key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != 0)
        return 0;
    return count;
}

HRESULT ReadExternalEncoderValues(REFCLSID clsid, LPWSTR* name, LPWSTR* path, LPWSTR* extension,
                                  LPWSTR* commandLine, LPWSTR* description, DWORD* inProcess) {
    KeyCloser table;
    // 1 is not a failure code to FAILED(), and the outputs have not been touched at this point;
    // compare with S_OK before using them.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kExternalEncodersKey, 0, KEY_READ, &table.key) != 0)
        return 1;
    WCHAR subKey[64] = {};
    StringFromGUID2(clsid, subKey, 64);
    KeyCloser encoder;
    if (RegOpenKeyExW(table.key, subKey, 0, KEY_READ, &encoder.key) != 0)
        return E_FAIL;
    struct Wanted {
        const WCHAR* valueName;
        LPWSTR* out;
    };
    const Wanted wanted[] = {{u"Name", name},
                             {u"Path", path},
                             {u"Extension", extension},
                             {u"CommandLine", commandLine},
                             {u"Description", description}};
    HRESULT status = S_OK;
    // All outputs are cleared before the first read, so the cleanup below can tell strings
    // allocated here from values the caller left in its variables.
    for (const Wanted& w : wanted) {
        if (w.out)
            *w.out = nullptr;
    }
    for (const Wanted& w : wanted) {
        status = ReadString(encoder.key, w.valueName, w.out);
        if (FAILED(status))
            break;
    }
    // InProcess is read last and must be exactly four bytes; if it fails, the strings already read
    // are freed too.
    if (SUCCEEDED(status) && inProcess) {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegQueryValueExW(encoder.key, u"InProcess", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                0 ||
            size != sizeof(value))
            status = E_FAIL;
        else
            *inProcess = value;
    }
    if (FAILED(status)) {
        // What was read is of no use without the rest.
        for (const Wanted& w : wanted) {
            if (w.out && *w.out) {
                CoTaskMemFree(*w.out);
                *w.out = nullptr;
            }
        }
    }
    return status;
}

HRESULT GetExternalEncoder(DWORD index, CLSID* clsid, LPWSTR* name, LPWSTR* path, LPWSTR* extension,
                           LPWSTR* commandLine, LPWSTR* description, DWORD* inProcess) {
    KeyCloser table;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kExternalEncodersKey, 0, KEY_READ, &table.key) != 0)
        return 1;
    WCHAR subKey[128] = {};
    DWORD chars = 128;
    const LONG enumerated = RegEnumKeyExW(table.key, index, subKey, &chars, nullptr, nullptr, nullptr, nullptr);
    // The Win32 code is passed on unconverted. Past the last subkey it is ERROR_NO_MORE_ITEMS, a
    // positive number, so a loop over the encoders should end on anything other than S_OK.
    if (enumerated != 0)
        return enumerated;
    if (subKey[0] == 0)
        return E_FAIL;
    // At most 63 characters of the name are a class identifier.
    subKey[63] = 0;
    CLSID id{};
    const HRESULT converted = CLSIDFromString(subKey, &id);
    if (FAILED(converted))
        return converted;
    const HRESULT status = ReadExternalEncoderValues(id, name, path, extension, commandLine, description, inProcess);
    // The identifier is stored last, so a failed read leaves the caller's `clsid` as it was.
    if (SUCCEEDED(status) && clsid)
        *clsid = id;
    return status;
}
