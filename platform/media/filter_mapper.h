// The filter mapper: which filters are installed, with their pins' media types, kept in the
// registry store under HKEY_CLASSES_ROOT "Filter\{clsid}" (default value: the display name;
// 32-bit "Merit") and "Filter\{clsid}\Pins\<n>" (32-bit "Output", then one subkey per type named
// "{major} {subtype}"). Plug-ins fill it from their DllRegisterServer; hosts ask it which
// filters take and give a kind of media. User-interface thread (it reads the registry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace platform::media {

struct FilterPinType {
    bool output;
    GUID major;
    GUID subtype;  // GUID_NULL: any
};

struct RegisteredFilter {
    CLSID clsid;
    std::u16string name;
};

// Replaces any earlier registration of the class. E_INVALIDARG for an empty name, E_FAIL when
// the registry cannot be written.
HRESULT RegisterFilter(const CLSID& clsid, const std::u16string& name, std::uint32_t merit,
                       const std::vector<FilterPinType>& pins);
// S_FALSE when the class was not registered.
HRESULT UnregisterFilter(const CLSID& clsid);

// Filters of at least `merit` that have an input pin of the input type (when `needInput`) and an
// output pin of the output type (when `needOutput`), in the registry's order, at most `limit`.
// A GUID_NULL subtype, asked or registered, matches any subtype.
std::vector<RegisteredFilter> EnumMatchingFilters(std::uint32_t merit, bool needInput,
                                                  const GUID& inputMajor, const GUID& inputSubtype,
                                                  bool needOutput, const GUID& outputMajor,
                                                  const GUID& outputSubtype, std::size_t limit);

}  // namespace platform::media
