// Windows-sized scalar names used in the signatures of the registry and
// private-profile stand-ins. The aliases match those of the component-model
// types, so both headers may be included together. Declarations only.
#pragma once

#include <cstdint>

#include "platform/system/text.h"

using BOOL = int;
using BYTE = std::uint8_t;
using INT = int;
using UINT = unsigned int;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
