/*
 * Keeps the list of installed filters in the registry and searches it by merit and pin types.
 * RegisterFilter writes one key per filter, with numbered pin keys below it and the media types
 * spelled out in subkey names. EnumMatchingFilters walks the same layout, so the writer and the
 * matching helpers have to change together. Nothing is cached: a search reads the registry anew.
 */
#include "platform/media/filter_mapper.h"

#include "platform/system/registry.h"
#include "platform/system/text.h"

namespace platform::media {
namespace {

const std::u16string kRoot = u"Filter";

std::u16string FilterKey(const CLSID& clsid) { return kRoot + u"\\" + com::formatGuidW(clsid); }

bool SetDword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value) == ERROR_SUCCESS;
}

// The size goes in as room for four bytes. A longer value fails in the query and a value of
// another type fails the type test; `*value` may have been overwritten even when the answer is
// false.
bool GetDword(HKEY key, const char16_t* name, DWORD* value) {
    DWORD type = 0;
    DWORD size = sizeof *value;
    return RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
}

std::u16string GetDefaultString(HKEY key) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and the size in bytes.
    if (RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    // One unit more than the stored size keeps the text terminated even if the stored value has no
    // terminator. For "abc" stored with its terminator, size is 8 and the buffer holds 5 units;
    // the resize below cuts it to 3.
    std::u16string text(size / 2 + 1, u'\0');
    if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// The names of a key's subkeys, in the registry's order.
std::vector<std::u16string> SubKeys(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        // Set anew on each pass: the call takes it as the buffer's room and returns the name's
        // length in it.
        DWORD chars = 256;
        // Any error ends the list, not only the end of the keys.
        if (RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    return names;
}

bool TypeMatches(const std::u16string& typeKey, const GUID& major, const GUID& subtype) {
    // The key name is "{major} {subtype}", split at its first space. A name without a space, or
    // with a half that is not a GUID, matches nothing.
    const std::size_t space = typeKey.find(u' ');
    if (space == std::u16string::npos)
        return false;
    GUID m{}, s{};
    if (!com::parseGuid(text::toAnsi(typeKey.substr(0, space)), &m) ||
        !com::parseGuid(text::toAnsi(typeKey.substr(space + 1)), &s))
        return false;
    // Only the subtype has a wildcard; the major type must be equal.
    return m == major && (subtype == GUID_NULL || s == GUID_NULL || s == subtype);
}

// True when one pin of that direction has a matching type.
bool HasPin(HKEY filter, bool output, const GUID& major, const GUID& subtype) {
    HKEY pins = nullptr;
    if (RegOpenKeyEx(filter, u"Pins", 0, KEY_READ, &pins) != ERROR_SUCCESS)
        return false;
    bool found = false;
    for (const std::u16string& pinName : SubKeys(pins)) {
        HKEY pin = nullptr;
        if (RegOpenKeyEx(pins, pinName.c_str(), 0, KEY_READ, &pin) != ERROR_SUCCESS)
            continue;
        DWORD isOutput = 0;
        // A pin without a readable "Output" value is passed over for both directions.
        if (GetDword(pin, u"Output", &isOutput) && (isOutput != 0) == output) {
            for (const std::u16string& type : SubKeys(pin)) {
                if (TypeMatches(type, major, subtype)) {
                    found = true;
                    break;
                }
            }
        }
        RegCloseKey(pin);
        if (found)
            break;
    }
    RegCloseKey(pins);
    return found;
}

}  // namespace

HRESULT RegisterFilter(const CLSID& clsid, const std::u16string& name, std::uint32_t merit,
                       const std::vector<FilterPinType>& pins) {
    if (name.empty())
        return E_INVALIDARG;
    const std::u16string path = FilterKey(clsid);
    // Clears the old registration first: if three pins were registered before and two now,
    // "Pins\2" would otherwise survive. The result is ignored because there may be nothing to
    // delete.
    RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // The size is in bytes and includes the terminator: a name of three characters is written as 8
    // bytes.
    bool ok = RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                            static_cast<DWORD>((name.size() + 1) * 2)) == ERROR_SUCCESS &&
              SetDword(key, u"Merit", merit);
    for (std::size_t i = 0; ok && i < pins.size(); ++i) {
        // Creating "Pins\0" also creates the "Pins" key above it.
        const std::u16string pinPath = u"Pins\\" + text::fromAnsi(std::to_string(i));
        HKEY pin = nullptr;
        ok = RegCreateKeyEx(key, pinPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &pin,
                            nullptr) == ERROR_SUCCESS;
        if (!ok)
            break;
        ok = SetDword(pin, u"Output", pins[i].output ? 1 : 0);
        const std::u16string type =
            com::formatGuidW(pins[i].major) + u" " + com::formatGuidW(pins[i].subtype);
        HKEY typeKey = nullptr;
        ok = ok && RegCreateKeyEx(pin, type.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &typeKey, nullptr) == ERROR_SUCCESS;
        // Still null when the Output value or the type key could not be written.
        if (typeKey)
            RegCloseKey(typeKey);
        RegCloseKey(pin);
    }
    RegCloseKey(key);
    if (!ok) {
        // Removes the partly written key, so that a search does not find a filter with only some
        // of its pins.
        RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT UnregisterFilter(const CLSID& clsid) {
    // Any failed deletion answers S_FALSE, which still passes SUCCEEDED.
    return RegDeleteTree(HKEY_CLASSES_ROOT, FilterKey(clsid).c_str()) == ERROR_SUCCESS ? S_OK
                                                                                      : S_FALSE;
}

std::vector<RegisteredFilter> EnumMatchingFilters(std::uint32_t merit, bool needInput,
                                                  const GUID& inputMajor, const GUID& inputSubtype,
                                                  bool needOutput, const GUID& outputMajor,
                                                  const GUID& outputSubtype, std::size_t limit) {
    std::vector<RegisteredFilter> found;
    HKEY root = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, kRoot.c_str(), 0, KEY_READ, &root) != ERROR_SUCCESS)
        return found;
    for (const std::u16string& name : SubKeys(root)) {
        if (found.size() >= limit)
            break;
        CLSID clsid{};
        if (!com::parseGuid(text::toAnsi(name), &clsid))
            continue;
        HKEY filter = nullptr;
        if (RegOpenKeyEx(root, name.c_str(), 0, KEY_READ, &filter) != ERROR_SUCCESS)
            continue;
        DWORD filterMerit = 0;
        // A filter without a readable Merit is left out. The tests run from cheap to costly: pin
        // keys are opened only once the merit is high enough.
        const bool matches = GetDword(filter, u"Merit", &filterMerit) && filterMerit >= merit &&
                             (!needInput || HasPin(filter, false, inputMajor, inputSubtype)) &&
                             (!needOutput || HasPin(filter, true, outputMajor, outputSubtype));
        if (matches)
            found.push_back({clsid, GetDefaultString(filter)});
        RegCloseKey(filter);
    }
    RegCloseKey(root);
    return found;
}

}  // namespace platform::media
