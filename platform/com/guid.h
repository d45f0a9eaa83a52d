// Globally unique identifiers of the component model: the GUID record, its
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" text form, ordering, hashing and
// creation. Values and pure functions; any thread.
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/com/hresult.h"
#include "platform/com/types.h"

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

namespace platform::com {

// The 16-byte image of a GUID as it is stored in files and in memory on
// Windows: Data1, Data2 and Data3 little-endian, then Data4 as it is.
using GuidBytes = std::array<std::uint8_t, 16>;

constexpr GuidBytes guidToBytes(const GUID& g) {
    return {static_cast<std::uint8_t>(g.Data1),
            static_cast<std::uint8_t>(g.Data1 >> 8),
            static_cast<std::uint8_t>(g.Data1 >> 16),
            static_cast<std::uint8_t>(g.Data1 >> 24),
            static_cast<std::uint8_t>(g.Data2),
            static_cast<std::uint8_t>(g.Data2 >> 8),
            static_cast<std::uint8_t>(g.Data3),
            static_cast<std::uint8_t>(g.Data3 >> 8),
            g.Data4[0],
            g.Data4[1],
            g.Data4[2],
            g.Data4[3],
            g.Data4[4],
            g.Data4[5],
            g.Data4[6],
            g.Data4[7]};
}

constexpr GUID guidFromBytes(const GuidBytes& b) {
    GUID g{};
    g.Data1 = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
              std::uint32_t(b[3]) << 24;
    g.Data2 = static_cast<std::uint16_t>(b[4] | b[5] << 8);
    g.Data3 = static_cast<std::uint16_t>(b[6] | b[7] << 8);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = b[8 + i];
    return g;
}

namespace detail {
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses exactly "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without the
// braces, from any character type. False for anything else.
template <class Char>
constexpr bool parseGuidText(std::basic_string_view<Char> s, bool bracesRequired, GUID* out) {
    if (s.size() == 38) {
        if (s.front() != Char('{') || s.back() != Char('}'))
            return false;
        s = s.substr(1, 36);
    } else if (bracesRequired || s.size() != 36) {
        return false;
    }
    GuidBytes big{};  // the digits in text order (Data1..Data3 big-endian)
    std::size_t n = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const auto c = s[i];
        if (dash) {
            if (c != Char('-'))
                return false;
            continue;
        }
        if (static_cast<std::uint32_t>(c) > 0x7F)
            return false;
        const int v = hexValue(static_cast<char>(c));
        if (v < 0)
            return false;
        big[n / 2] = static_cast<std::uint8_t>(big[n / 2] << 4 | v);
        ++n;
    }
    GUID g{};
    g.Data1 = std::uint32_t(big[0]) << 24 | std::uint32_t(big[1]) << 16 |
              std::uint32_t(big[2]) << 8 | big[3];
    g.Data2 = static_cast<std::uint16_t>(big[4] << 8 | big[5]);
    g.Data3 = static_cast<std::uint16_t>(big[6] << 8 | big[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = big[8 + i];
    *out = g;
    return true;
}
}  // namespace detail

// A GUID written in code from its text (braces optional); malformed text does
// not compile.
consteval GUID guidOf(std::string_view text) {
    GUID g{};
    if (!detail::parseGuidText(text, false, &g))
        throw "malformed GUID text";
    return g;
}

// Text form with braces and upper-case hex digits (38 characters).
std::string formatGuid(const GUID& g);
std::u16string formatGuidW(const GUID& g);

// Accepts only the braced 38-character form; hex digits of either case.
bool parseGuid(std::string_view text, GUID* out);
bool parseGuid(std::u16string_view text, GUID* out);

}  // namespace platform::com

// Equality and ordering. The order is that of the 16-byte little-endian image
// (platform::com::guidToBytes) compared byte by byte as unsigned values, the
// order a memcmp of the stored keys gives.
//
// Both sit under every QueryInterface and every dictionary lookup, so at run
// time they work on the record as two 64-bit words instead of building the
// byte images. A GUID has no padding, so equal words mean equal fields on any
// host. On a little-endian host the record's memory is the image itself;
// reading each half as a big-endian number makes unsigned word order the
// image's byte order. Constant evaluation and other hosts use the images.
namespace platform::com::detail {
struct GuidWords {
    std::uint64_t first;
    std::uint64_t second;
};
static_assert(sizeof(GuidWords) == sizeof(GUID));
}  // namespace platform::com::detail

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (std::is_constant_evaluated())
        return platform::com::guidToBytes(a) == platform::com::guidToBytes(b);
    const auto x = std::bit_cast<platform::com::detail::GuidWords>(a);
    const auto y = std::bit_cast<platform::com::detail::GuidWords>(b);
    return ((x.first ^ y.first) | (x.second ^ y.second)) == 0;
}
constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
    if constexpr (std::endian::native == std::endian::little) {
        if (!std::is_constant_evaluated()) {
            const auto x = std::bit_cast<platform::com::detail::GuidWords>(a);
            const auto y = std::bit_cast<platform::com::detail::GuidWords>(b);
            const std::uint64_t x0 = __builtin_bswap64(x.first);
            const std::uint64_t y0 = __builtin_bswap64(y.first);
            if (x0 != y0)
                return x0 <=> y0;
            return __builtin_bswap64(x.second) <=> __builtin_bswap64(y.second);
        }
    }
    return platform::com::guidToBytes(a) <=> platform::com::guidToBytes(b);
}

template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept {
        const auto b = platform::com::guidToBytes(g);
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (auto v : b)
            h = (h ^ v) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};

// A new random GUID (version 4, RFC 4122 variant) from the system's random
// source. E_FAIL when the source cannot be read; E_POINTER for a null out.
HRESULT CoCreateGuid(GUID* out);

// Braced upper-case text into buf (cchMax characters with the terminator).
// Returns the characters written including the terminator, or 0 when the
// buffer is too small or null.
int StringFromGUID2(REFGUID g, LPOLESTR buf, int cchMax);

// Parses the braced text form. CO_E_CLASSSTRING for malformed text (out is
// then GUID_NULL), E_INVALIDARG for a null pointer.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
