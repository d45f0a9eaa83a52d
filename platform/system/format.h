// printf-style formatting with the Windows wide-format rules, type-safe: each
// argument carries its real type, so a format that does not match its
// arguments prints something deterministic. Pure functions; any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/system/text.h"

namespace platform::text {

namespace detail {
template <class T, bool = std::is_enum_v<T>>
struct Underlying {
    using type = T;
};
template <class T>
struct Underlying<T, true> {
    using type = std::underlying_type_t<T>;
};
}  // namespace detail

// One argument of a format call, with its real type. Integers keep their
// width and signedness after the usual promotion to int (so "%x" of -1 as an
// int gives "ffffffff" and as a 64-bit integer sixteen f's), strings
// keep their character width (narrow text is Windows-1252) and, for views,
// their length.
class FormatArg {
public:
    enum class Kind { kNone, kInt, kChar, kWChar, kDouble, kNarrow, kWide, kPointer };

    FormatArg() = default;

    template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>) FormatArg(T v) {
        using U = typename detail::Underlying<T>::type;
        const auto raw = static_cast<U>(v);
        if constexpr (std::is_same_v<U, char>) {
            kind_ = Kind::kChar;
        } else if constexpr (std::is_same_v<U, char16_t>) {
            kind_ = Kind::kWChar;
        } else {
            kind_ = Kind::kInt;
        }
        // Types narrower than int are promoted to int, as for any variadic call.
        if constexpr (sizeof(U) < sizeof(int)) {
            signed_ = true;
            bytes_ = sizeof(int);
            bits_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<int>(raw)));
        } else if constexpr (std::is_signed_v<U>) {
            signed_ = true;
            bytes_ = sizeof(U);
            bits_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(raw));
        } else {
            bytes_ = sizeof(U);
            bits_ = static_cast<std::uint64_t>(raw);
        }
    }
    template <std::floating_point T>
    FormatArg(T v) : kind_(Kind::kDouble), double_(static_cast<double>(v)) {}

    FormatArg(const char* s) : kind_(Kind::kNarrow), ptr_(s), len_(npos) {}
    FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
    FormatArg(const char16_t* s) : kind_(Kind::kWide), ptr_(s), len_(npos) {}
    FormatArg(char16_t* s) : FormatArg(static_cast<const char16_t*>(s)) {}
    FormatArg(std::string_view s) : kind_(Kind::kNarrow), ptr_(s.data()), len_(s.size()) {}
    FormatArg(const std::string& s) : FormatArg(std::string_view(s)) {}
    FormatArg(std::u16string_view s) : kind_(Kind::kWide), ptr_(s.data()), len_(s.size()) {}
    FormatArg(const std::u16string& s) : FormatArg(std::u16string_view(s)) {}
    // Any string class that offers GetString()/GetLength() (CString).
    template <class S>
    requires requires(const S& s) {
        { s.GetString() } -> std::convertible_to<const char16_t*>;
        { s.GetLength() } -> std::convertible_to<int>;
    }
    FormatArg(const S& s) : FormatArg(std::u16string_view(s.GetString(), s.GetLength())) {}

    FormatArg(std::nullptr_t) : kind_(Kind::kPointer), ptr_(nullptr) {}
    template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char> &&
             !std::is_same_v<std::remove_cv_t<T>, char16_t>) FormatArg(T* p)
        : kind_(Kind::kPointer), ptr_(p) {}

    Kind kind() const { return kind_; }
    bool isSigned() const { return signed_; }
    int bytes() const { return bytes_; }
    std::uint64_t bits() const { return bits_; }
    double real() const { return double_; }
    const void* pointer() const { return ptr_; }
    // npos when the string runs to its terminating NUL.
    std::size_t length() const { return len_; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    Kind kind_ = Kind::kNone;
    bool signed_ = false;
    int bytes_ = 0;
    std::uint64_t bits_ = 0;
    double double_ = 0.0;
    const void* ptr_ = nullptr;
    std::size_t len_ = npos;
};

// Conversions: %d %i %u %x %X %o %c %s %e %E %f %g %G %a %A %p %%, flags
// "-+ #0", width and precision (both may be '*'), size prefixes h hh l ll
// L I I32 I64 z j t w.
// - Width of text: in a wide format %s/%c are wide and %S/%C narrow; in a
//   narrow format the other way round; %hs/%hc are narrow and %ls/%lc/%ws
//   wide in both. Because every argument carries its own type, a string or
//   character is always read as what it really is and converted to the
//   output width (narrow text as Windows-1252); the prefix only decides how
//   an integer given to %c is taken. A null string prints "(null)".
// - Integers print at the width of their own type; only h and hh narrow the
//   value, as C does. The I64/ll/l/z prefixes are accepted and change nothing.
// - Mismatches: a number given to %s prints as %d (or %g); a string given to
//   a numeric conversion prints as %s; an integer given to a floating
//   conversion is converted to double; a floating value given to an integer
//   conversion prints as %g; a pointer given to %s prints as %p.
// - A conversion with no argument left prints nothing; spare arguments are
//   ignored; %n writes nothing, prints nothing and consumes its argument; an
//   unknown conversion is copied to the output as written.
std::u16string vformatW(std::u16string_view fmt, std::span<const FormatArg> args);
std::string vformatA(std::string_view fmt, std::span<const FormatArg> args);

template <class... Args>
std::u16string formatW(const char16_t* fmt, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return vformatW(fmt ? std::u16string_view(fmt) : std::u16string_view(),
                    std::span<const FormatArg>(list, sizeof...(Args)));
}

template <class... Args>
std::string formatA(const char* fmt, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return vformatA(fmt ? std::string_view(fmt) : std::string_view(),
                    std::span<const FormatArg>(list, sizeof...(Args)));
}

// Formats into a caller buffer of `capacity` units. The result is always
// terminated when capacity > 0; returns the number of units written without
// the terminator, or -1 when the text did not fit and was cut short.
int vformatToBufferW(char16_t* buffer, std::size_t capacity, std::u16string_view fmt,
                     std::span<const FormatArg> args);

template <class... Args>
int formatToBufferW(char16_t* buffer, std::size_t capacity, const char16_t* fmt,
                    const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return vformatToBufferW(buffer, capacity,
                            fmt ? std::u16string_view(fmt) : std::u16string_view(),
                            std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace platform::text
