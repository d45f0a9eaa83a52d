// The registry stand-in: a hierarchical store of typed values under three
// predefined roots, reached through the Windows-shaped Reg* calls the program
// uses. Every call may come from any thread; one lock guards the whole store.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

// A key handle. The three roots are the addresses of fixed objects; every
// other handle is an odd token that is never reused, so a closed handle stays
// invalid for the life of the process.
struct alignas(8) HKEY__ {
    char unused;
};
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

namespace platform::registry::detail {
extern HKEY__ predefinedKeys[3];
}

inline constexpr HKEY HKEY_CLASSES_ROOT = &platform::registry::detail::predefinedKeys[0];
inline constexpr HKEY HKEY_CURRENT_USER = &platform::registry::detail::predefinedKeys[1];
inline constexpr HKEY HKEY_LOCAL_MACHINE = &platform::registry::detail::predefinedKeys[2];

// Results of the Reg* calls (Windows numbering).
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Access rights. They are accepted and not enforced: every handle may read,
// write, enumerate and delete.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_DELETE = 0x00010000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyExW.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Paths are relative to the given key, with '\' between key names; a leading
// '\' is refused (161) and empty names between separators are skipped. A key
// name has at most 255 characters, a value name at most 16383; a null or empty
// value name is the key's default value. Names compare case-insensitively and
// keep the case they were created with.
//
// Enumeration order (RegEnumKeyExW, RegEnumValueW) is the order of the
// case-folded names in UTF-16 code units. It does not depend on creation order
// and stays the same between changes, so index 0..n-1 walks every entry once.
//
// A handle whose key was deleted answers 1018; a closed, null or unknown
// handle answers 1010. Changes are written to the store's file at once; when
// that write fails the change stays in memory, RegFlushKey reports 1016, and
// the next change or flush writes again.

// Opens the key at `subKey` (null or empty: the key itself, as a new handle).
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result);

// Opens or creates the key at `subKey` and the keys above it. `keyClass`, when
// given, is the class of a newly created key; one of more than 32767
// characters is refused (87) and nothing is created. `disposition` receives
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                     REGSAM access, const void* securityAttributes, PHKEY result,
                     LPDWORD disposition);

// Closes a handle; closing a predefined root does nothing and succeeds.
LONG RegCloseKey(HKEY key);

// Reads a value. `type` receives its type. With `data` null, `*size` receives
// the stored size in bytes; with a buffer, `*size` holds its capacity on entry
// and the stored size on return; a buffer that is too small gives 234 and
// leaves the buffer untouched. String values come back exactly as stored, with
// the terminator when they were written with one.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);

// Writes `size` bytes of `data` as a value of `type`, replacing any value of
// that name. The bytes are kept exactly as given.
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);

// The subkey at `index`. `*nameChars` holds the buffer's capacity in characters
// on entry and the name's length without the terminator on return; a buffer
// too small for the name and its terminator gives 234 and receives nothing,
// and `*nameChars` then holds the length needed without the terminator. The
// class is returned the same way when asked for. `lastWriteTime`, when given,
// points to an 8-byte file time; it is set to 0 because write times are not kept.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                   LPWSTR keyClass, LPDWORD classChars, void* lastWriteTime);

// The value at `index`: its name as in RegEnumKeyExW, its type and data as in
// RegQueryValueExW.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD size);

LONG RegDeleteValueW(HKEY key, LPCWSTR name);

// Deletes a subkey together with its values. A subkey that has subkeys of its
// own is refused with 5; a null or empty name with 87 (it would name the key
// itself).
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// Deletes `subKey` with everything below it. With a null subkey the key's own
// values and subkeys are deleted and the key itself stays.
LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);

// Counts and maximum lengths of a key: class, subkey count, longest subkey
// name (characters), longest class, value count, longest value name
// (characters), largest value (bytes). Any pointer may be null. The security
// descriptor size is 0 and the write time, when asked for, 0.
LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved,
                      LPDWORD subKeys, LPDWORD maxSubKeyChars, LPDWORD maxClassChars,
                      LPDWORD values, LPDWORD maxValueNameChars, LPDWORD maxValueBytes,
                      LPDWORD securityDescriptorBytes, void* lastWriteTime);

// Writes the root that holds `key` to its file now; 1016 when that fails.
LONG RegFlushKey(HKEY key);

// The names without the W that the program's callers use.
inline LONG RegOpenKey(HKEY key, LPCWSTR subKey, PHKEY result) {
    return RegOpenKeyW(key, subKey, result);
}
inline LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    return RegOpenKeyExW(key, subKey, options, access, result);
}
inline LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                           REGSAM access, const void* securityAttributes, PHKEY result,
                           LPDWORD disposition) {
    return RegCreateKeyExW(key, subKey, reserved, keyClass, options, access, securityAttributes,
                           result, disposition);
}
inline LONG RegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD size) {
    return RegQueryValueExW(key, name, reserved, type, data, size);
}
inline LONG RegSetValueEx(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                          DWORD size) {
    return RegSetValueExW(key, name, reserved, type, data, size);
}
inline LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                         LPWSTR keyClass, LPDWORD classChars, void* lastWriteTime) {
    return RegEnumKeyExW(key, index, name, nameChars, reserved, keyClass, classChars,
                         lastWriteTime);
}
inline LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                         LPDWORD type, LPBYTE data, LPDWORD size) {
    return RegEnumValueW(key, index, name, nameChars, reserved, type, data, size);
}
inline LONG RegDeleteValue(HKEY key, LPCWSTR name) {
    return RegDeleteValueW(key, name);
}
inline LONG RegDeleteKey(HKEY key, LPCWSTR subKey) {
    return RegDeleteKeyW(key, subKey);
}
inline LONG RegDeleteTree(HKEY key, LPCWSTR subKey) {
    return RegDeleteTreeW(key, subKey);
}

namespace platform::registry {

// The store's file names in the configuration folder, one per root.
inline constexpr const char* kClassesRootFile = "registry-classes.txt";
inline constexpr const char* kCurrentUserFile = "registry-user.txt";
inline constexpr const char* kLocalMachineFile = "registry-machine.txt";

// Drops the store from memory, closes every open handle (they answer 1010 from
// now on) and loads the files of the configuration folder as it is now. The
// store otherwise loads on first use. For tests and for a restart of the
// settings; pending unwritten changes are written to the old folder first.
void reloadFromConfigFolder();

}  // namespace platform::registry
