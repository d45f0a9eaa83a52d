// Scalar types that the component-model interfaces use in their signatures:
// Windows-sized integers, the 64-bit halves records and wide text pointers.
// Declarations only; any thread.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

using ULONG = std::uint32_t;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// 64-bit values that stream interfaces pass by value; QuadPart is the whole.
union LARGE_INTEGER {
    struct {
        std::uint32_t LowPart;
        std::int32_t HighPart;
    } u;
    std::int64_t QuadPart;
};
union ULARGE_INTEGER {
    struct {
        std::uint32_t LowPart;
        std::uint32_t HighPart;
    } u;
    std::uint64_t QuadPart;
};

static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8);

constexpr LARGE_INTEGER MakeLargeInteger(std::int64_t v) {
    LARGE_INTEGER li{};
    li.QuadPart = v;
    return li;
}
constexpr ULARGE_INTEGER MakeULargeInteger(std::uint64_t v) {
    ULARGE_INTEGER li{};
    li.QuadPart = v;
    return li;
}
