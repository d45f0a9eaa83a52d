#include "platform/com/user_type.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/task_mem.h"
#include "platform/system/registry.h"

HRESULT OleRegGetUserType(REFCLSID clsid, DWORD /*form*/, LPOLESTR* name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    WCHAR text[40] = {};
    if (StringFromGUID2(clsid, text, 40) == 0)
        return E_UNEXPECTED;
    std::u16string path = u"CLSID\\";
    path += text;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    DWORD type = 0;
    DWORD bytes = 0;
    LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    std::vector<BYTE> data(bytes + sizeof(WCHAR));
    if (rc == ERROR_SUCCESS && type == REG_SZ && bytes > 0)
        rc = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return REGDB_E_READREGDB;
    // The stored bytes may or may not carry a terminator; stop at the first.
    std::u16string value(bytes / sizeof(WCHAR), u'\0');
    std::memcpy(value.data(), data.data(), value.size() * sizeof(WCHAR));
    value.resize(std::char_traits<char16_t>::length(value.c_str()));
    if (value.empty())
        return REGDB_E_READREGDB;
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, value.c_str(), (value.size() + 1) * sizeof(WCHAR));
    *name = copy;
    return S_OK;
}
