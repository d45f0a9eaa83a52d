/*
 * Carries an earlier installation's settings into the application key on the first run. The copy
 * looks through two candidate lists under the current user, takes the first key that opens, copies
 * its tree, removes the parts that should not carry over and finally renames the recent-file key.
 * The existence of the application key marks the work as done, so the copy has to run before other
 * code creates that key. FindOldSettingsKey runs the same search but only reports whether it found
 * something.
 */
#include "foundation/settings/settings_migration.h"

#include <string>

#include "foundation/settings/reg_key.h"

namespace {

const WCHAR kVendorPath[] = u"Software\\Quorvane Music Software\\";

// Earlier releases of this product.
const LPCWSTR kFirstProducts[] = {u"Vexil"};
// The order is the search priority, as the first key that opens wins.
const LPCWSTR kFirstVersions[] = {u"3.0", u"2.0", u"1.0"};
// Earlier editions sold under other product names.
const LPCWSTR kSecondProducts[] = {u"Vexil Home Studio", u"Vexil XL"};
const LPCWSTR kSecondVersions[] = {u"2.0", u"1.0"};

const foundation::OldSettingsCandidates kFirst{kFirstProducts, kFirstVersions};
const foundation::OldSettingsCandidates kSecond{kSecondProducts, kSecondVersions};

// Subkeys that describe the old window layout rather than settings.
const LPCWSTR kLayoutKeys[] = {u"Open Views", u"Control Bar", u"Window Placements", u"TipOfTheDay",
                               u"Tech Bulletins"};
const WCHAR kPresetsLayoutKey[] = u"Presets\\{6B0298E5-C4B7-4AAF-90EF-B214D18F7654}";

std::u16string oldKeyPath(LPCWSTR product, LPCWSTR version) {
    std::u16string path = kVendorPath;
    path += product;
    path += u'\\';
    path += version;
    return path;
}

// Opens the first candidate key found under the current user, or null.
HKEY openCandidate(const foundation::OldSettingsCandidates& list, std::u16string* pathOut) {
    // A newer version beats an earlier place in the product list: the second list is tried as
    // Vexil Home Studio 2.0, Vexil XL 2.0, Vexil Home Studio 1.0, Vexil XL 1.0.
    for (LPCWSTR version : list.versions) {
        for (LPCWSTR product : list.products) {
            const std::u16string path = oldKeyPath(product, version);
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) ==
                ERROR_SUCCESS) {
                *pathOut = path;
                // The caller owns the handle and must close it.
                return key;
            }
        }
    }
    return nullptr;
}

// A key that exists but cannot be opened for reading counts as absent.
bool keyExists(HKEY parent, LPCWSTR path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

}  // namespace

namespace foundation {
const OldSettingsCandidates& FirstOldSettingsCandidates() {
    return kFirst;
}
const OldSettingsCandidates& SecondOldSettingsCandidates() {
    return kSecond;
}
}  // namespace foundation

BOOL FindOldSettingsKey() {
    for (const auto* list : {&kFirst, &kSecond}) {
        std::u16string path;
        if (HKEY key = openCandidate(*list, &path)) {
            RegCloseKey(key);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CopySettingsFromOldVersion() {
    if (keyExists(HKEY_CURRENT_USER, GetAppRegKeyPath())) {
        return TRUE;
    }
    std::u16string sourcePath;
    bool fromFirst = true;
    HKEY source = openCandidate(kFirst, &sourcePath);
    if (!source) {
        fromFirst = false;
        source = openCandidate(kSecond, &sourcePath);
    }
    if (!source) {
        return FALSE;
    }

    // The machine-wide value lies at the same path under the local machine root. It is used only
    // if it is a REG_DWORD of exactly 4 bytes; the key is opened with create 0, so looking for it
    // never makes it.
    bool haveCore = false;
    std::uint32_t core = 0;
    if (fromFirst) {
        CRegKeyBase machine(CString(sourcePath), nullptr, 0, kRegRootLocalMachine, TRUE);
        if (machine.IsOpen()) {
            DWORD type = REG_NONE;
            DWORD size = sizeof core;
            haveCore = RegQueryValueExW(machine.GetHandle(), u"Core", nullptr, &type,
                                        reinterpret_cast<BYTE*>(&core), &size) == ERROR_SUCCESS &&
                       type == REG_DWORD && size == sizeof core;
        }
    }

    HKEY app = nullptr;
    // Created only once a source is known. An empty key left behind by a fruitless search would
    // make the next start return TRUE at the first test.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, GetAppRegKeyPath(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &app, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(source);
        // Nothing was copied; the caller goes on with first-run defaults.
        return FALSE;
    }

    CopyKeyTree(source, app);
    // Written after the tree copy so that the machine-wide value replaces a "Core" copied from the
    // user's key.
    if (haveCore) {
        RegSetValueExW(app, u"Core", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&core),
                       sizeof core);
    }

    // Only the new copy is trimmed; the old installation keeps its keys. Results are ignored
    // because a missing subkey is normal.
    for (LPCWSTR name : kLayoutKeys) {
        RegDeleteKeyTree(app, name);
    }
    // Covers 21 fixed names, "ToolBars0.92-Bar0" to "ToolBars0.92-Bar20".
    for (int bar = 0; bar <= 20; ++bar) {
        const std::u16string name =
            u"ToolBars0.92-Bar" + platform::text::fromUtf8(std::to_string(bar));
        RegDeleteKeyTree(app, name.c_str());
    }
    RegDeleteKeyTree(app, u"ToolBars0.92-Summary");
    RegDeleteKeyTree(app, u"Colors");
    if (fromFirst) {
        // Removes just the last key of this path; other subkeys of "Presets" stay.
        RegDeleteKeyTree(app, kPresetsLayoutKey);
    }

    RegCloseKey(app);
    RegCloseKey(source);
    MigrateRecentFileList(u"Recent Files List", u"Recent File List");
    return TRUE;
}

void MigrateRecentFileList(LPCWSTR oldName, LPCWSTR newName) {
    if (!oldName || !*oldName || !newName || !*newName) {
        return;
    }
    CAppRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
    // A second call does nothing, since the new name exists by then and is never merged into.
    if (!app.IsOpen() || !keyExists(app.GetHandle(), oldName) ||
        keyExists(app.GetHandle(), newName)) {
        return;
    }
    CAppRegKey oldKey(oldName, 0, app.GetHandle(), FALSE);
    CAppRegKey newKey(newName, 1, app.GetHandle(), FALSE);
    if (!oldKey.IsOpen() || !newKey.IsOpen()) {
        return;
    }
    CopyKeyTree(oldKey.GetHandle(), newKey.GetHandle());
    RegDeleteKeyTree(app.GetHandle(), oldName);
}
