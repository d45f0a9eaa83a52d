/*
 * Reads subkeys by position and turns their names into class identifiers, and asks COM for a
 * class's full user type name. A caller takes GetCount and then asks for indexes from 0 up to it;
 * both registry classes share the same subkey helpers. Nothing is kept between calls: each
 * registry call opens its key afresh and closes it before returning, so an index holds only while
 * the subkeys stay as they were.
 */
#include "midi/host/plugin_lists.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/com/task_mem.h"
#include "platform/com/user_type.h"
#include "platform/system/registry.h"

namespace {

// Counted in characters with the terminator, so a subkey name of up to 127 characters is read; a
// longer one makes the enumeration fail.
constexpr DWORD kNameChars = 128;
constexpr std::size_t kClsidChars = 63;
constexpr DWORD kValueBytes = 260;

std::int32_t CountSubkeys(HKEY root, const WCHAR* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD count = 0;
    const LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? static_cast<std::int32_t>(count) : 0;
}

// The subkey name at index, whole (for opening) and cut to the part that can
// be a class identifier. False when enumeration fails or the name is empty.
bool SubkeyAt(HKEY key, std::int32_t index, std::u16string* whole, std::u16string* idText) {
    if (index < 0)
        return false;
    WCHAR name[kNameChars] = {};
    DWORD chars = kNameChars;
    if (RegEnumKeyExW(key, static_cast<DWORD>(index), name, &chars, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS)
        return false;
    *whole = std::u16string(name, chars);
    *idText = whole->substr(0, kClsidChars);
    return !idText->empty();
}

// A REG_SZ value copied whole into task memory; E_FAIL for anything else.
HRESULT ReadString(HKEY key, const WCHAR* name, WCHAR** out) {
    // One spare unit keeps a value stored without its terminator terminated.
    WCHAR buffer[kValueBytes / sizeof(WCHAR) + 1] = {};
    DWORD type = 0;
    DWORD bytes = kValueBytes;
    // A value of more than 260 bytes fails here with ERROR_MORE_DATA instead of being cut, so a
    // string is copied whole or not at all.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return E_FAIL;
    // A whole UTF-16 terminator after the stored bytes.
    const std::size_t units = bytes / sizeof(WCHAR);
    // Six stored bytes give 3 units, and 4 units are allocated; the division drops an odd last
    // byte.
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((units + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, buffer, units * sizeof(WCHAR));
    copy[units] = u'\0';
    *out = copy;
    return S_OK;
}

}  // namespace

std::int32_t MidiFilterRegistry::GetCount() {
    return CountSubkeys(HKEY_LOCAL_MACHINE, kMidiFilterKeyPath);
}

// A subkey whose name does not parse gives 0 although GetCount counted it, so a 0 in the middle of
// the range does not mean the end of the list.
BOOL MidiFilterRegistry::GetClsid(std::int32_t index, GUID* clsid) {
    if (!clsid)
        return 0;
    HKEY key = nullptr;
    if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kMidiFilterKeyPath, &key) != ERROR_SUCCESS)
        return 0;
    std::u16string whole;
    std::u16string idText;
    const bool found = SubkeyAt(key, index, &whole, &idText);
    RegCloseKey(key);
    return found && SUCCEEDED(CLSIDFromString(idText.c_str(), clsid)) ? 1 : 0;
}

std::int32_t SoftSynthRegistry::GetCount() {
    return CountSubkeys(HKEY_CLASSES_ROOT, kSoftSynthKeyPath);
}

// Strings are handed over as they are read, so when the help path or topic fails, a description
// already copied still belongs to the caller and must be freed. S_FALSE passes SUCCEEDED, so
// compare with S_OK before using the outs.
HRESULT SoftSynthRegistry::GetInfo(std::int32_t index, GUID* clsid, WCHAR** description,
                                     WCHAR** helpPath, std::uint32_t* helpTopic) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kSoftSynthKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return S_FALSE;
    std::u16string whole;
    std::u16string idText;
    if (!SubkeyAt(key, index, &whole, &idText)) {
        RegCloseKey(key);
        return E_FAIL;
    }
    GUID id = GUID_NULL;
    HRESULT hr = CLSIDFromString(idText.c_str(), &id);
    if (FAILED(hr)) {
        RegCloseKey(key);
        return hr;
    }
    if (clsid)
        *clsid = id;
    HKEY synth = nullptr;
    // The cut name serves only for parsing; opening needs the full name, because a shortened one
    // would name a different key.
    if (RegOpenKeyExW(key, whole.c_str(), 0, KEY_READ, &synth) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return E_FAIL;
    }
    hr = S_OK;
    if (description)
        hr = ReadString(synth, u"Description", description);
    if (SUCCEEDED(hr) && helpPath)
        hr = ReadString(synth, u"HelpFilePath", helpPath);
    if (SUCCEEDED(hr) && helpTopic) {
        DWORD type = 0;
        DWORD bytes = sizeof(std::uint32_t);
        std::uint32_t topic = 0;
        if (RegQueryValueExW(synth, u"HelpFileTopic", nullptr, &type,
                             reinterpret_cast<BYTE*>(&topic), &bytes) == ERROR_SUCCESS)
            *helpTopic = topic;
        else
            hr = E_FAIL;
    }
    RegCloseKey(synth);
    RegCloseKey(key);
    return hr;
}

bool GetComUserTypeName(REFCLSID clsid, WCHAR* buffer, std::int32_t length) {
    if (!buffer || length <= 0)
        return false;
    buffer[0] = u'\0';
    LPOLESTR name = nullptr;
    if (FAILED(OleRegGetUserType(clsid, USERCLASSTYPE_FULL, &name)) || !name)
        return false;
    const std::size_t units = std::char_traits<char16_t>::length(name);
    // One place is kept for the terminator: with length 5, the name "Reverb" has 6 units, 4 are
    // copied and buffer[4] ends the string. Length 1 copies nothing and returns false.
    const std::size_t copied = std::min<std::size_t>(units, static_cast<std::size_t>(length) - 1);
    std::memcpy(buffer, name, copied * sizeof(WCHAR));
    buffer[copied] = u'\0';
    CoTaskMemFree(name);
    return copied > 0;
}

bool GetPlugInDisplayName(REFCLSID clsid, WCHAR* buffer, std::int32_t length) {
    return GetComUserTypeName(clsid, buffer, length);
}
