// The kernel-streaming layer's reads of the registry store, kept apart from the streaming
// declarations because the two share error-code names.
#pragma once

#include <string>

// The driver file of a device from its class key "Driver" value in the registry store: false
// for an empty key or a key that does not open, or a read error other than a missing value.
// The path is the system drivers folder followed by the value (empty value: the folder).
inline constexpr const char16_t* kKsDriverFolder = u"system32\\drivers\\";
bool KsGetDriverFilePath(const std::u16string& driverKey, std::u16string& path);
