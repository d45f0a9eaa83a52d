/*
 * Reads two things from the machine's registry: a diagnostic level, and the file name in a
 * device's class key, from which a driver path is built. The two functions share no state. Each
 * opens its key for reading, queries one value and closes the key on every path once it is open.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "audio/engine/ks_registry.h"

#include "platform/system/registry.h"

std::uint32_t ReadKsLogLevel() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Debug", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return 1;
    }
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    std::uint32_t level = 1;
    // A value of another type leaves the level at 1; a stored 0 is passed on as 0.
    if (RegQueryValueExW(key, u"KsLogLevel", nullptr, &type, reinterpret_cast<LPBYTE>(&value),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
        level = value;
    }
    RegCloseKey(key);
    return level;
}

bool KsGetDriverFilePath(const std::u16string& driverKey, std::u16string& path) {
    if (driverKey.empty()) {
        return false;
    }
    const std::u16string keyPath = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driverKey;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    // At most 260 bytes of text, as the class key holds a file name, not a path.
    std::array<char16_t, 130> value{};
    DWORD type = 0;
    // The query cannot reach the last element, so the zeroed array still ends in a null.
    DWORD size = sizeof value - sizeof(char16_t);
    const LONG read = RegQueryValueExW(key, u"Driver", nullptr, &type,
                                       reinterpret_cast<LPBYTE>(value.data()), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    std::u16string name;
    if (read == ERROR_SUCCESS && type == REG_SZ) {
        // The size may count a terminator: 12 bytes for "a.sys" give six characters, cut to five
        // at the null.
        name.assign(value.data(), std::min<std::size_t>(size / sizeof(char16_t), value.size() - 1));
        if (const auto end = name.find(u'\0'); end != std::u16string::npos) {
            name.resize(end);
        }
    }
    path = kKsDriverFolder;
    path += name;
    return true;
}
