// Typed access to one key of the settings registry (CRegKeyBase) and to keys
// below the application key (CAppRegKey), with the tree helpers the settings
// copy uses. Objects are short-lived and used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "platform/system/registry.h"

// Root codes of the constructors.
inline constexpr int kRegRootLocalMachine = -1;
inline constexpr int kRegRootCurrentUser = -2;
inline constexpr int kRegRootClassesRoot = -3;

// One open key. A key that could not be opened stays closed (null handle);
// reads on it answer their defaults and writes do nothing.
class CRegKeyBase {
public:
    // Opens basePath, or basePath\subkey when subkey is given and not empty,
    // under the root of `root` (another code leaves the key closed). When
    // opening fails and `create` is exactly 1 the key is created. `force` is
    // accepted for the callers' sake and changes nothing.
    CRegKeyBase(const CString& basePath, LPCWSTR subkey, int create, int root, BOOL force);
    // The same below an already open key, without a base path.
    CRegKeyBase(LPCWSTR subkey, int create, HKEY parent, BOOL force);
    virtual ~CRegKeyBase();

    CRegKeyBase(const CRegKeyBase&) = delete;
    CRegKeyBase& operator=(const CRegKeyBase&) = delete;

    HKEY GetHandle() const { return m_hKey; }
    bool IsOpen() const { return m_hKey != nullptr; }
    int GetCreateFlag() const { return m_create; }

    // REG_SZ of the text and its terminator.
    void SetString(LPCWSTR name, LPCWSTR text);
    // Reads a REG_SZ into `buffer` (capacity in bytes); the default (cut to
    // fit) when the key is closed, the value is missing, of another type or
    // too long for the buffer with its terminator. Returns the length in
    // characters of what the buffer now holds.
    std::uint32_t GetStringBuf(LPCWSTR name, LPCWSTR defaultText, WCHAR* buffer,
                               std::uint32_t bufferBytes);
    // A REG_SZ of any length, else the default.
    void GetString(LPCWSTR name, LPCWSTR defaultText, CString* out);

    // Writes return the registry's code, 0 when the key is closed.
    LONG SetDWord(LPCWSTR name, std::uint32_t value);
    std::uint32_t GetDWord(LPCWSTR name, std::uint32_t defaultValue);

    LONG SetBinary(LPCWSTR name, const void* data, std::uint32_t size);
    // The stored size of a REG_BINARY value, else 0.
    std::uint32_t GetBinarySize(LPCWSTR name);
    // 0 when the key is closed or the value is missing or not REG_BINARY.
    // A value of exactly expectedSize bytes is read and expectedSize returned
    // (0 when the read fails); a value of another size is not read and its
    // stored size is returned, so callers compare the result with the size.
    std::uint32_t GetBinary(LPCWSTR name, void* data, std::uint32_t expectedSize);

    LONG DeleteSubKeyTree(LPCWSTR name);

protected:
    HKEY m_hKey = nullptr;
    int m_create = 0;

private:
    void open(HKEY root, const std::u16string& path);
};

// A key below the application key "Software\Quorvane Music Software\Vexil\4.0".
class CAppRegKey : public CRegKeyBase {
public:
    // The usual form is (subkey, 0 or 1, kRegRootCurrentUser, FALSE).
    CAppRegKey(LPCWSTR subkey, int create, int root, BOOL force);
    CAppRegKey(LPCWSTR subkey, int create, HKEY parent, BOOL force);
};

// The application key path below the root.
LPCWSTR GetAppRegKeyPath();
// The application key path without its leading "Software\" and without the
// version: where the application framework keeps its profile settings.
LPCWSTR GetProductKeySubPath();
// The version part of the application key, "4.0".
LPCWSTR GetAppVersionKeyName();

// Deletes `name` below `parent` with everything beneath it. A null or empty
// name gives 1010 (ERROR_BADKEY); a failure in a child stops the walk and is
// returned; 0 when the whole tree went.
LONG RegDeleteKeyTree(HKEY parent, LPCWSTR name);

// Copies every value and, recursively, every subkey (with its class) of
// `source` into `target`. What cannot be read, opened or created is skipped.
void CopyKeyTree(HKEY source, HKEY target);
