#include <cstdint>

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
    if (RegQueryValueExW(key, u"KsLogLevel", nullptr, &type, reinterpret_cast<LPBYTE>(&value),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
        level = value;
    }
    RegCloseKey(key);
    return level;
}
