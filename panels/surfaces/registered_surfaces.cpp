/*
 * Reads the surface registrations from the class registry, opening the key anew on each call and
 * keeping no state between calls. A caller takes the count first and then asks for each position
 * below it; the description and help path come back as separate task-memory copies.
 */
#include "panels/surfaces/registered_surfaces.h"

#include <cstring>
#include <string>

#include "platform/com/task_mem.h"
#include "platform/system/registry.h"

namespace {

// A value is taken only as a plain string whose stored size, terminator included, is at most
// this many bytes.
constexpr DWORD kMaxValueBytes = 260;
// Room for the subkey's name, and how much of it is parsed.
constexpr DWORD kNameRoom = 128;
constexpr std::size_t kParsedChars = 63;

// Owns one open key and closes it on scope exit, so every early return releases it. A failed open
// leaves null, which callers test through get(). Copying is barred because two owners would close
// the same handle.
class SurfacesKey {
public:
    explicit SurfacesKey(HKEY parent, const char16_t* path) {
        if (RegOpenKeyExW(parent, path, 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~SurfacesKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    SurfacesKey(const SurfacesKey&) = delete;
    SurfacesKey& operator=(const SurfacesKey&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// Copies a plain string value of at most kMaxValueBytes into task memory.
HRESULT ReadSurfaceString(HKEY key, const char16_t* name, WCHAR** out) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
        bytes > kMaxValueBytes)
        return E_FAIL;
    // Room for 130 characters plus one that the read cannot reach, so the text ends in a
    // terminator even if the stored data has none. A value that grew past 260 bytes since the size
    // query makes the second query fail.
    WCHAR buffer[kMaxValueBytes / sizeof(WCHAR) + 1] = {};
    DWORD size = kMaxValueBytes;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return E_FAIL;
    buffer[kMaxValueBytes / sizeof(WCHAR)] = 0;
    const std::size_t length = std::char_traits<char16_t>::length(buffer);
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, buffer, (length + 1) * sizeof(WCHAR));
    *out = copy;
    return S_OK;
}

}  // namespace

// Counts subkeys without looking at them, so EnumRegisteredSurface can still fail for a position
// below this number.
std::int32_t CountRegisteredSurfaces() {
    const SurfacesKey key(HKEY_CLASSES_ROOT, kCtrlSurfacesKey);
    if (!key.get())
        return 0;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return static_cast<std::int32_t>(subkeys);
}

HRESULT EnumRegisteredSurface(std::int32_t index, CLSID* clsid, WCHAR** description, WCHAR** helpPath) {
    if (!clsid)
        return E_POINTER;
    // Cleared before any later failure, so a caller may free whatever is not null. The class
    // identifier is different: it can already be filled when a later step fails, so use it only on
    // S_OK.
    if (description)
        *description = nullptr;
    if (helpPath)
        *helpPath = nullptr;
    const SurfacesKey key(HKEY_CLASSES_ROOT, kCtrlSurfacesKey);
    if (!key.get())
        return S_FALSE;
    if (index < 0)
        return E_FAIL;
    WCHAR name[kNameRoom] = {};
    DWORD chars = kNameRoom;
    if (RegEnumKeyExW(key.get(), static_cast<DWORD>(index), name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS ||
        name[0] == 0)
        return E_FAIL;
    name[kParsedChars] = 0;
    const HRESULT parsed = CLSIDFromString(name, clsid);
    if (FAILED(parsed))
        return parsed;
    const SurfacesKey entry(key.get(), name);
    if (!entry.get())
        return E_FAIL;
    HRESULT hr = S_OK;
    if (description)
        hr = ReadSurfaceString(entry.get(), u"Description", description);
    if (SUCCEEDED(hr) && helpPath)
        hr = ReadSurfaceString(entry.get(), u"HelpFilePath", helpPath);
    // When the help path fails after the description was read, the description is released here,
    // so a failure hands over no memory.
    if (FAILED(hr)) {
        if (description && *description) {
            CoTaskMemFree(*description);
            *description = nullptr;
        }
        return hr;
    }
    return S_OK;
}
