/*
 * Opens a single registry key per object, reads and writes typed values through it, and deletes or
 * copies whole trees. Both constructors end in open(), which leaves m_hKey null on failure, and
 * the value methods test that handle before they touch the registry. A value stored under another
 * type than the one asked for counts as missing. The tree functions work on plain handles and call
 * themselves for the subkeys, so they need no key object and leave the handles passed to them
 * open.
 */
#include "foundation/settings/reg_key.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Key and value names are at most 255 characters.
constexpr DWORD kNameChars = 256;

// The three texts overlap and must change together: this path is "Software\", then
// kProductSubPath, a separator and kVersionKeyName.
const WCHAR kAppKeyPath[] = u"Software\\Quorvane Music Software\\Vexil\\4.0";
const WCHAR kProductSubPath[] = u"Quorvane Music Software\\Vexil";
const WCHAR kVersionKeyName[] = u"4.0";

HKEY rootOf(int code) {
    switch (code) {
        case kRegRootLocalMachine:
            return HKEY_LOCAL_MACHINE;
        case kRegRootCurrentUser:
            return HKEY_CURRENT_USER;
        case kRegRootClassesRoot:
            return HKEY_CLASSES_ROOT;
        default:
            return nullptr;
    }
}

// The text of a stored REG_SZ: up to its first terminator, if any.
std::u16string textOf(const std::vector<BYTE>& bytes) {
    // A stray odd byte is dropped: 7 stored bytes give 3 characters.
    const size_t units = bytes.size() / sizeof(WCHAR);
    std::u16string s(units, u'\0');
    if (units != 0) {
        std::memcpy(s.data(), bytes.data(), units * sizeof(WCHAR));
    }
    // "ab" stored with its terminator is 6 bytes or 3 characters; the search finds index 2 and the
    // result is "ab". Text stored without a terminator is kept whole.
    const size_t end = s.find(u'\0');
    if (end != std::u16string::npos) {
        s.resize(end);
    }
    return s;
}

// Reads a whole value; false when it is missing or unreadable.
bool readValue(HKEY key, LPCWSTR name, DWORD* type, std::vector<BYTE>* bytes) {
    // The first call passes no buffer and only learns the size; the second fetches the data. A
    // value that grows in between no longer fits, so the second call fails and the result is
    // false.
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) {
        return false;
    }
    bytes->assign(size, 0);
    DWORD got = size;
    if (RegQueryValueExW(key, name, nullptr, type, bytes->empty() ? nullptr : bytes->data(),
                         &got) != ERROR_SUCCESS) {
        return false;
    }
    // A value that shrank between the calls is cut to what was really read. The minimum matters
    // for an empty value, where the null buffer makes the second call a size query that may report
    // more than was allocated.
    bytes->resize(std::min(got, size));
    return true;
}

}  // namespace

CRegKeyBase::CRegKeyBase(const CString& basePath, LPCWSTR subkey, int create, int root,
                         BOOL /*force*/)
    : m_create(create) {
    const HKEY rootKey = rootOf(root);
    if (!rootKey) {
        return;
    }
    std::u16string path = basePath.str();
    if (subkey && *subkey) {
        // No separator in front of a subkey of an empty base: a leading one
        // would name no key at all.
        if (!path.empty() && path.back() != u'\\') {
            path += u'\\';
        }
        path += subkey;
    }
    open(rootKey, path);
}

CRegKeyBase::CRegKeyBase(LPCWSTR subkey, int create, HKEY parent, BOOL /*force*/)
    : m_create(create) {
    // The parent handle stays the caller's; only the handle that open() obtains is stored and
    // closed by the destructor.
    if (!parent) {
        return;
    }
    open(parent, subkey ? std::u16string(subkey) : std::u16string());
}

void CRegKeyBase::open(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    // Full access is asked for even if the caller only reads, so a key that grants less counts as
    // one that could not be opened.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        m_hKey = key;
        return;
    }
    if (m_create == 1) {
        key = nullptr;
        if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            m_hKey = key;
        }
    }
}

CRegKeyBase::~CRegKeyBase() {
    if (m_hKey) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

void CRegKeyBase::SetString(LPCWSTR name, LPCWSTR text) {
    if (!m_hKey) {
        return;
    }
    const std::u16string_view t = text ? std::u16string_view(text) : std::u16string_view();
    std::u16string stored(t);
    // The size is in bytes and includes the terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes. A
    // null text is stored as an empty string.
    const DWORD bytes = static_cast<DWORD>((stored.size() + 1) * sizeof(WCHAR));
    RegSetValueExW(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()), bytes);
}

std::uint32_t CRegKeyBase::GetStringBuf(LPCWSTR name, LPCWSTR defaultText, WCHAR* buffer,
                                        std::uint32_t bufferBytes) {
    // Rounds down, so 9 bytes hold 4 characters. Leaving at zero capacity keeps the later capacity
    // - 1 from wrapping around; nothing is written then, not even a terminator.
    const std::uint32_t capacity = bufferBytes / sizeof(WCHAR);
    if (!buffer || capacity == 0) {
        return 0;
    }
    if (m_hKey) {
        DWORD type = REG_NONE;
        std::vector<BYTE> bytes;
        if (readValue(m_hKey, name, &type, &bytes) && type == REG_SZ) {
            const std::u16string text = textOf(bytes);
            // Stored text is never cut. With a 10-byte buffer, 5 characters, "midi" fits with its
            // terminator, while "audio" needs 6 and gives way to the default.
            if (text.size() + 1 <= capacity) {
                std::copy(text.begin(), text.end(), buffer);
                buffer[text.size()] = 0;
                return static_cast<std::uint32_t>(text.size());
            }
        }
    }
    const std::u16string_view d =
        defaultText ? std::u16string_view(defaultText) : std::u16string_view();
    // Unlike stored text, the default is shortened: "audio" becomes "audi" in a buffer of 5
    // characters.
    const size_t n = std::min<size_t>(d.size(), capacity - 1);
    std::copy_n(d.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<std::uint32_t>(n);
}

// *out is written once, as the last step of either path, so defaultText may point into *out
// itself; CUserPath::Load passes one string as both.
void CRegKeyBase::GetString(LPCWSTR name, LPCWSTR defaultText, CString* out) {
    if (!out) {
        return;
    }
    if (m_hKey) {
        DWORD type = REG_NONE;
        std::vector<BYTE> bytes;
        if (readValue(m_hKey, name, &type, &bytes) && type == REG_SZ) {
            *out = CString(textOf(bytes));
            return;
        }
    }
    *out = CString(defaultText);
}

LONG CRegKeyBase::SetDWord(LPCWSTR name, std::uint32_t value) {
    // This 0 equals ERROR_SUCCESS, so a caller that must know whether the value was stored asks
    // IsOpen() as well.
    if (!m_hKey) {
        return 0;
    }
    BYTE bytes[4];
    std::memcpy(bytes, &value, 4);
    return RegSetValueExW(m_hKey, name, 0, REG_DWORD, bytes, 4);
}

std::uint32_t CRegKeyBase::GetDWord(LPCWSTR name, std::uint32_t defaultValue) {
    if (!m_hKey) {
        return defaultValue;
    }
    DWORD type = REG_NONE;
    std::uint32_t value = 0;
    DWORD size = sizeof value;
    // A longer value fails the call because it does not fit in 4 bytes; a shorter one succeeds and
    // is caught by the size test.
    if (RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return defaultValue;
    }
    return value;
}

LONG CRegKeyBase::SetBinary(LPCWSTR name, const void* data, std::uint32_t size) {
    if (!m_hKey) {
        return 0;
    }
    // Null data with size 0 is allowed and stores an empty value.
    if (!data && size != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    return RegSetValueExW(m_hKey, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

std::uint32_t CRegKeyBase::GetBinarySize(LPCWSTR name) {
    if (!m_hKey) {
        return 0;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(m_hKey, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY) {
        return 0;
    }
    return size;
}

std::uint32_t CRegKeyBase::GetBinary(LPCWSTR name, void* data, std::uint32_t expectedSize) {
    if (!m_hKey) {
        return 0;
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(m_hKey, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY) {
        return 0;
    }
    // The buffer is untouched on a mismatch: a caller expecting 16 bytes where 24 are stored gets
    // 24 back.
    if (size != expectedSize) {
        return size;
    }
    if (expectedSize == 0) {
        return 0;
    }
    if (!data) {
        return 0;
    }
    DWORD got = expectedSize;
    // The size is compared again because the value may have changed since the first query.
    if (RegQueryValueExW(m_hKey, name, nullptr, &type, static_cast<BYTE*>(data), &got) !=
            ERROR_SUCCESS ||
        got != expectedSize) {
        return 0;
    }
    return expectedSize;
}

LONG CRegKeyBase::DeleteSubKeyTree(LPCWSTR name) {
    return RegDeleteKeyTree(m_hKey, name);
}

CAppRegKey::CAppRegKey(LPCWSTR subkey, int create, int root, BOOL force)
    : CRegKeyBase(CString(GetAppRegKeyPath()), subkey, create, root, force) {}

// The application path is not added here: subkey counts from parent, so callers pass the handle of
// an open application key.
CAppRegKey::CAppRegKey(LPCWSTR subkey, int create, HKEY parent, BOOL force)
    : CRegKeyBase(subkey, create, parent, force) {}

LPCWSTR GetAppRegKeyPath() {
    return kAppKeyPath;
}
LPCWSTR GetProductKeySubPath() {
    return kProductSubPath;
}
LPCWSTR GetAppVersionKeyName() {
    return kVersionKeyName;
}

// Works depth first, because RegDeleteKeyW refuses a key that still has subkeys.
LONG RegDeleteKeyTree(HKEY parent, LPCWSTR name) {
    // An empty name would open the parent itself, and the loop below would then empty it.
    if (!name || !*name) {
        return ERROR_BADKEY;
    }
    HKEY sub = nullptr;
    LONG result = RegOpenKeyExW(parent, name, 0, KEY_ENUMERATE_SUB_KEYS | KEY_DELETE, &sub);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    for (;;) {
        WCHAR child[kNameChars];
        DWORD chars = kNameChars;
        // The index stays 0 because each pass removes the first child and the next one moves up.
        // Counting up over A, B and C would delete A and then skip B.
        result = RegEnumKeyExW(sub, 0, child, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            result = ERROR_SUCCESS;
            break;
        }
        if (result != ERROR_SUCCESS) {
            break;
        }
        result = RegDeleteKeyTree(sub, child);
        // A child that cannot be deleted has to end the loop, or index 0 would return it forever.
        // Children deleted earlier stay deleted, and the key itself is kept.
        if (result != ERROR_SUCCESS) {
            break;
        }
    }
    RegCloseKey(sub);
    if (result == ERROR_SUCCESS) {
        result = RegDeleteKeyW(parent, name);
    }
    return result;
}

// Merges into the target: values of the same name are overwritten and others stay. The target must
// lie outside the source, or the recursion would keep finding the keys it creates.
void CopyKeyTree(HKEY source, HKEY target) {
    if (!source || !target) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        WCHAR name[kNameChars];
        // Set anew in each pass, since the call replaces the capacity with the length of the name
        // found.
        DWORD chars = kNameChars;
        DWORD type = REG_NONE;
        DWORD size = 0;
        const LONG r = RegEnumValueW(source, index, name, &chars, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (r == ERROR_MORE_DATA) {
            continue;  // a name too long to copy; the next one may do
        }
        if (r != ERROR_SUCCESS) {
            break;
        }
        std::vector<BYTE> data;
        if (!readValue(source, name, &type, &data)) {
            continue;
        }
        RegSetValueExW(target, name, 0, type, data.empty() ? nullptr : data.data(),
                       static_cast<DWORD>(data.size()));
    }
    for (DWORD index = 0;; ++index) {
        WCHAR name[kNameChars];
        WCHAR keyClass[kNameChars];
        DWORD chars = kNameChars;
        DWORD classChars = kNameChars;
        const LONG r =
            RegEnumKeyExW(source, index, name, &chars, nullptr, keyClass, &classChars, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (r == ERROR_MORE_DATA) {
            continue;
        }
        if (r != ERROR_SUCCESS) {
            break;
        }
        HKEY from = nullptr;
        if (RegOpenKeyExW(source, name, 0, KEY_ALL_ACCESS, &from) != ERROR_SUCCESS) {
            continue;
        }
        HKEY to = nullptr;
        if (RegCreateKeyExW(target, name, 0, classChars ? keyClass : nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &to,
                            nullptr) == ERROR_SUCCESS) {
            // If the subkey cannot be created, its whole subtree is skipped and the walk goes on
            // with the next sibling; `from` is closed either way.
            CopyKeyTree(from, to);
            RegCloseKey(to);
        }
        RegCloseKey(from);
    }
}
