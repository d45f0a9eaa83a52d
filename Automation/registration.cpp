/*
 * Writes and removes the COM registration of the automation classes under HKEY_CLASSES_ROOT. One
 * script table drives both directions: registering expands each row into a fixed set of keys and
 * values and stops at the first failure, while unregistering works through every row, then the
 * type library, and reports the first failure it met. Removal tolerates absent keys, so it can
 * also follow a registration that stopped halfway. There is no rollback, and no state is kept
 * between calls.
 */
#include "Automation/registration.h"

#include <string>
#include <string_view>

#include "platform/system/registry.h"
#include "platform/system/text.h"

namespace automation_registration {
namespace {

// One class's script. The class key's text keeps the spelling the entries
// have always been written with.
struct ClassScript {
    std::u16string_view progId;       // version-independent ProgID
    std::u16string_view description;  // default value of the three keys
    std::u16string_view clsidText;    // braced class identifier
};

// Both registration and removal loop over this table, so a row added here is covered by both.
constexpr ClassScript kScripts[] = {
    {u"Automation.AutomationDoc", u"AutomationDoc Class",
     u"{9600E01B-E5BD-43df-87C1-3D7905871B12}"},
    {u"Automation.AutomationTransport", u"AutomationTransport Class",
     u"{CF64B382-62B1-4D0D-8084-034E92548351}"},
    {u"Automation.NamedGuids", u"NamedGuids Class", u"{9D978B5D-6028-4001-B740-598267C559B9}"},
};

// Appended to a ProgID to form the versioned one, such as Automation.NamedGuids.4, which CurVer
// then points to.
constexpr std::u16string_view kVersionSuffix = u".4";
// Lets COM create the objects directly in either a single-threaded or a multithreaded apartment.
constexpr std::u16string_view kThreadingModel = u"Both";
constexpr std::u16string_view kTypeLibText = u"{4B19EC1B-8A57-41e8-B763-D0E06A1126A2}";
constexpr std::u16string_view kTypeLibVersion = u"4.0";

// Turns a registry status into an HRESULT; ERROR_ACCESS_DENIED (5), for instance, becomes
// 0x80070005.
HRESULT fromStatus(LONG rc) {
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<std::uint32_t>(rc));
}

// Sets a string value (null name: the default value) of the key at `path`,
// creating the key.
HRESULT setText(std::u16string_view path, const char16_t* name, std::u16string_view value) {
    // A string_view need not end in a null, which the registry call requires, hence the copy.
    const std::u16string keyPath(path);
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return fromStatus(rc);
    const std::u16string text(value);
    // REG_SZ data is sized in bytes including the terminator: "Both" takes (4 + 1) * 2 = 10.
    rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return fromStatus(rc);
}

// Existing keys are opened and their values overwritten, so registering again is harmless and
// updates the module path.
HRESULT registerClass(const ClassScript& c, std::u16string_view module) {
    const std::u16string versioned = std::u16string(c.progId) + std::u16string(kVersionSuffix);
    const std::u16string classKey = u"CLSID\\" + std::u16string(c.clsidText);
    // Each path is an owned string, but the values are only views, so `versioned` and `module`
    // must outlive the loop below.
    const struct {
        std::u16string path;
        const char16_t* name;
        std::u16string_view value;
    } entries[] = {
        {versioned, nullptr, c.description},
        {versioned + u"\\CLSID", nullptr, c.clsidText},
        {std::u16string(c.progId), nullptr, c.description},
        {std::u16string(c.progId) + u"\\CLSID", nullptr, c.clsidText},
        {std::u16string(c.progId) + u"\\CurVer", nullptr, versioned},
        {classKey, nullptr, c.description},
        {classKey + u"\\ProgID", nullptr, versioned},
        {classKey + u"\\VersionIndependentProgID", nullptr, c.progId},
        {classKey + u"\\InprocServer32", nullptr, module},
        {classKey + u"\\InprocServer32", u"ThreadingModel", kThreadingModel},
        {classKey + u"\\TypeLib", nullptr, kTypeLibText},
    };
    for (const auto& e : entries) {
        const HRESULT hr = setText(e.path, e.name, e.value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Deletes a key and everything below it; an absent key is fine.
HRESULT deleteTree(const std::u16string& path) {
    const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? S_OK : fromStatus(rc);
}

// Deletes a key unless something not ours is left below it.
HRESULT deleteIfEmpty(const std::u16string& path) {
    // RegDeleteKeyW refuses a key that still has subkeys with ERROR_ACCESS_DENIED, which counts as
    // success here. Values do not hold a key back; they go with it.
    const LONG rc = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_ACCESS_DENIED)
        return S_OK;
    return fromStatus(rc);
}

HRESULT unregisterClass(const ClassScript& c) {
    const std::u16string progId(c.progId);
    const std::u16string versioned = progId + std::u16string(kVersionSuffix);
    HRESULT first = S_OK;
    // Remembers only the first failure, so that one stubborn key does not stop the remaining
    // deletions.
    auto keep = [&first](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    };
    // Subkeys go before their parent, since deleteIfEmpty leaves a parent in place while anything
    // is below it.
    keep(deleteTree(versioned + u"\\CLSID"));
    keep(deleteIfEmpty(versioned));
    keep(deleteTree(progId + u"\\CLSID"));
    keep(deleteTree(progId + u"\\CurVer"));
    keep(deleteIfEmpty(progId));
    keep(deleteTree(u"CLSID\\" + std::u16string(c.clsidText)));
    return first;
}

HRESULT unregisterTypeLib() {
    const std::u16string libKey = u"TypeLib\\" + std::u16string(kTypeLibText);
    // Removes only this version's subtree; other versions registered under the same identifier
    // stay.
    HRESULT hr = deleteTree(libKey + u"\\" + std::u16string(kTypeLibVersion));
    if (FAILED(hr))
        return hr;
    // The identifier's key goes with its last version.
    DWORD subKeys = 0;
    HKEY key = nullptr;
    // A key that cannot be opened, typically because it is already gone, leaves nothing more to do
    // and is not an error.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return S_OK;
    const LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    // If the query fails, the subkey count is not trusted and the key stays.
    if (rc == ERROR_SUCCESS && subKeys == 0)
        return deleteIfEmpty(libKey);
    return S_OK;
}

}  // namespace

HRESULT RegisterClasses(const std::filesystem::path& modulePath) {
    if (modulePath.empty())
        return E_UNEXPECTED;
    const std::u16string module = platform::text::fromUtf8(modulePath.string());
    for (const ClassScript& c : kScripts) {
        const HRESULT hr = registerClass(c, module);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// The type library is removed even when a class failed, but a class failure takes precedence in
// the result.
HRESULT UnregisterClasses() {
    HRESULT first = S_OK;
    for (const ClassScript& c : kScripts) {
        const HRESULT hr = unregisterClass(c);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    const HRESULT hr = unregisterTypeLib();
    return FAILED(first) ? first : hr;
}

}  // namespace automation_registration
