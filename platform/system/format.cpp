#include "platform/system/format.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::text {

namespace {

// Widths and precisions are capped so that a hostile or mistaken format such
// as "%999999999d" cannot ask for a gigabyte of padding.
constexpr int kMaxField = 65535;

enum class Size { kNone, kHH, kH, kL, kLL, kBig, kW };

struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
    Size size = Size::kNone;
    char conv = 0;
};

using Kind = FormatArg::Kind;

bool isIntegerKind(Kind k) {
    return k == Kind::kInt || k == Kind::kChar || k == Kind::kWChar;
}

// The argument's bits read at `bytes` width, sign- or zero-extended.
std::uint64_t extend(std::uint64_t bits, int bytes, bool asSigned) {
    if (bytes >= 8)
        return bits;
    const int shift = 64 - bytes * 8;
    if (asSigned)
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(bits << shift) >> shift);
    return (bits << shift) >> shift;
}

template <class Out>
class Formatter {
public:
    Formatter(std::span<const FormatArg> args) : args_(args) {}

    std::basic_string<Out> run(std::basic_string_view<Out> fmt) {
        constexpr bool wideFormat = std::is_same_v<Out, char16_t>;
        std::size_t i = 0;
        while (i < fmt.size()) {
            const Out c = fmt[i];
            if (c != Out('%')) {
                out_.push_back(c);
                ++i;
                continue;
            }
            const std::size_t start = i++;
            Directive dir;
            if (!parse(fmt, i, dir)) {
                // The format ended inside a directive: keep its text.
                out_.append(fmt.substr(start));
                break;
            }
            if (!convert(dir, wideFormat))
                out_.append(fmt.substr(start, i - start));
        }
        return std::move(out_);
    }

private:
    const FormatArg* take() { return next_ < args_.size() ? &args_[next_++] : nullptr; }

    // Reads an int from a '*' argument; non-integers count as `fallback`.
    int starValue(int fallback) {
        const FormatArg* a = take();
        if (a == nullptr || !isIntegerKind(a->kind()))
            return fallback;
        const auto v = static_cast<std::int64_t>(extend(a->bits(), a->bytes(), a->isSigned()));
        return static_cast<int>(std::clamp<std::int64_t>(v, -kMaxField, kMaxField));
    }

    static int readNumber(std::basic_string_view<Out> fmt, std::size_t& i) {
        int v = 0;
        while (i < fmt.size() && fmt[i] >= Out('0') && fmt[i] <= Out('9')) {
            v = std::min(kMaxField, v * 10 + static_cast<int>(fmt[i] - Out('0')));
            ++i;
        }
        return v;
    }

    bool parse(std::basic_string_view<Out> fmt, std::size_t& i, Directive& dir) {
        auto at = [&](std::size_t k) -> Out { return k < fmt.size() ? fmt[k] : Out(0); };
        for (;; ++i) {
            const Out c = at(i);
            if (c == Out('-')) {
                dir.left = true;
            } else if (c == Out('+')) {
                dir.plus = true;
            } else if (c == Out(' ')) {
                dir.space = true;
            } else if (c == Out('#')) {
                dir.alt = true;
            } else if (c == Out('0')) {
                dir.zero = true;
            } else {
                break;
            }
        }
        if (at(i) == Out('*')) {
            ++i;
            const int w = starValue(0);
            if (w < 0)
                dir.left = true;
            dir.width = w < 0 ? -w : w;
        } else {
            dir.width = readNumber(fmt, i);
        }
        if (at(i) == Out('.')) {
            ++i;
            if (at(i) == Out('*')) {
                ++i;
                const int p = starValue(-1);
                dir.precision = p < 0 ? -1 : p;
            } else {
                dir.precision = readNumber(fmt, i);
            }
        }
        const Out c = at(i);
        if (c == Out('h')) {
            ++i;
            dir.size = Size::kH;
            if (at(i) == Out('h')) {
                ++i;
                dir.size = Size::kHH;
            }
        } else if (c == Out('l')) {
            ++i;
            dir.size = Size::kL;
            if (at(i) == Out('l')) {
                ++i;
                dir.size = Size::kLL;
            }
        } else if (c == Out('I')) {
            ++i;
            dir.size = Size::kBig;
            if ((at(i) == Out('6') && at(i + 1) == Out('4')) ||
                (at(i) == Out('3') && at(i + 1) == Out('2'))) {
                i += 2;
            }
        } else if (c == Out('L') || c == Out('z') || c == Out('j') || c == Out('t')) {
            ++i;
            dir.size = Size::kBig;
        } else if (c == Out('w')) {
            ++i;
            dir.size = Size::kW;
        }
        if (i >= fmt.size())
            return false;
        const Out conv = fmt[i++];
        dir.conv = conv < 0x80 ? static_cast<char>(conv) : '?';
        return true;
    }

    void appendAscii(std::string_view s) {
        for (char ch : s)
            out_.push_back(static_cast<Out>(static_cast<unsigned char>(ch)));
    }

    void pad(int count, Out fill) {
        if (count > 0)
            out_.append(static_cast<std::size_t>(count), fill);
    }

    // Appends text already in the output width, justified in the field.
    void appendField(std::basic_string_view<Out> text, const Directive& dir) {
        const int fill =
            dir.width - static_cast<int>(std::min<std::size_t>(text.size(), kMaxField));
        if (!dir.left)
            pad(fill, Out(' '));
        out_.append(text);
        if (dir.left)
            pad(fill, Out(' '));
    }

    static std::basic_string<Out> fromNarrow(std::string_view s) {
        if constexpr (std::is_same_v<Out, char>) {
            return std::string(s);
        } else {
            return fromAnsi(s);
        }
    }
    static std::basic_string<Out> fromWide(std::u16string_view s) {
        if constexpr (std::is_same_v<Out, char>) {
            return toAnsi(s);
        } else {
            return std::u16string(s);
        }
    }

    // Returns false when the conversion is unknown and should be copied as text.
    bool convert(const Directive& dir, bool wideFormat) {
        switch (dir.conv) {
            case '%':
                out_.push_back(Out('%'));
                return true;
            case 'n':
                take();  // never written through: the argument is only skipped
                return true;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                if (const FormatArg* a = take())
                    integerArg(*a, dir);
                return true;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (const FormatArg* a = take())
                    floatingArg(*a, dir);
                return true;
            case 'c':
            case 'C':
                if (const FormatArg* a = take())
                    charArg(*a, dir, wideFormat);
                return true;
            case 's':
            case 'S':
                if (const FormatArg* a = take())
                    stringArg(*a, dir);
                return true;
            case 'p':
                if (const FormatArg* a = take())
                    pointerArg(*a, dir);
                return true;
            default:
                return false;
        }
    }

    void integerArg(const FormatArg& a, const Directive& dir) {
        switch (a.kind()) {
            case Kind::kInt:
            case Kind::kChar:
            case Kind::kWChar: {
                int bytes = a.bytes();
                if (dir.size == Size::kH)
                    bytes = std::min(bytes, 2);
                if (dir.size == Size::kHH)
                    bytes = std::min(bytes, 1);
                // Narrowing keeps the low bits of the value as the argument's type holds them.
                const std::uint64_t bits = extend(a.bits(), a.bytes(), a.isSigned());
                integer(bits, bytes, dir);
                return;
            }
            case Kind::kPointer:
                integer(reinterpret_cast<std::uintptr_t>(a.pointer()), 8, dir);
                return;
            case Kind::kDouble:
                floating(a.real(), dir, 'g');
                return;
            case Kind::kNarrow:
            case Kind::kWide:
                stringArg(a, dir);
                return;
            case Kind::kNone:
                return;
        }
    }

    void integer(std::uint64_t bits, int bytes, const Directive& dir) {
        const char conv = dir.conv;
        const bool isSignedConv = conv == 'd' || conv == 'i';
        std::uint64_t magnitude = extend(bits, bytes, isSignedConv);
        bool negative = false;
        if (isSignedConv && static_cast<std::int64_t>(magnitude) < 0) {
            negative = true;
            magnitude = 0 - magnitude;
        }
        const unsigned base = conv == 'x' || conv == 'X' ? 16 : conv == 'o' ? 8 : 10;
        const char* digitSet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string digits;
        for (std::uint64_t v = magnitude; v != 0; v /= base)
            digits.push_back(digitSet[v % base]);
        std::reverse(digits.begin(), digits.end());
        if (dir.precision >= 0) {
            if (static_cast<int>(digits.size()) < dir.precision) {
                digits.insert(0, dir.precision - digits.size(), '0');
            }
        } else if (digits.empty()) {
            digits = "0";
        }
        if (conv == 'o' && dir.alt && (digits.empty() || digits[0] != '0'))
            digits.insert(0, "0");

        std::string prefix;
        if (isSignedConv) {
            if (negative) {
                prefix = "-";
            } else if (dir.plus) {
                prefix = "+";
            } else if (dir.space) {
                prefix = " ";
            }
        }
        if (dir.alt && magnitude != 0 && (conv == 'x' || conv == 'X')) {
            prefix = conv == 'x' ? "0x" : "0X";
        }
        numberField(prefix, digits, dir, dir.precision < 0);
    }

    // Sign or radix prefix, then digits; zero padding goes between the two.
    void numberField(std::string_view prefix, std::string_view digits, const Directive& dir,
                     bool zeroAllowed) {
        const int fill = dir.width - static_cast<int>(prefix.size() + digits.size());
        if (dir.left) {
            appendAscii(prefix);
            appendAscii(digits);
            pad(fill, Out(' '));
        } else if (dir.zero && zeroAllowed) {
            appendAscii(prefix);
            pad(fill, Out('0'));
            appendAscii(digits);
        } else {
            pad(fill, Out(' '));
            appendAscii(prefix);
            appendAscii(digits);
        }
    }

    void floatingArg(const FormatArg& a, const Directive& dir) {
        switch (a.kind()) {
            case Kind::kDouble:
                floating(a.real(), dir, dir.conv);
                return;
            case Kind::kInt:
            case Kind::kChar:
            case Kind::kWChar: {
                const std::uint64_t bits = extend(a.bits(), a.bytes(), a.isSigned());
                const double v = a.isSigned() ? static_cast<double>(static_cast<std::int64_t>(bits))
                                              : static_cast<double>(bits);
                floating(v, dir, dir.conv);
                return;
            }
            case Kind::kPointer:
                pointerArg(a, dir);
                return;
            case Kind::kNarrow:
            case Kind::kWide:
                stringArg(a, dir);
                return;
            case Kind::kNone:
                return;
        }
    }

    // The C library formats the double; its type is known here, so the call is
    // safe. It runs in the "C" locale so that the decimal point stays a '.'
    // even after the UI has switched the process to the user's locale.
    void floating(double v, const Directive& dir, char conv) {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        std::string f = "%";
        if (dir.left)
            f += '-';
        if (dir.plus)
            f += '+';
        if (dir.space)
            f += ' ';
        if (dir.alt)
            f += '#';
        if (dir.zero)
            f += '0';
        f += std::to_string(dir.width);
        if (dir.precision >= 0)
            f += '.' + std::to_string(dir.precision);
        f += conv;
        const locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
        const int n = std::snprintf(nullptr, 0, f.c_str(), v);
        std::string text(n > 0 ? static_cast<std::size_t>(n) + 1 : 0, '\0');
        if (n > 0)
            std::snprintf(text.data(), text.size(), f.c_str(), v);
        if (previous)
            uselocale(previous);
        if (n <= 0)
            return;
        text.resize(static_cast<std::size_t>(n));
        appendAscii(text);
    }

    void charArg(const FormatArg& a, const Directive& dir, bool wideFormat) {
        std::basic_string<Out> text;
        switch (a.kind()) {
            case Kind::kChar:
                text = fromNarrow(std::string(1, static_cast<char>(a.bits())));
                break;
            case Kind::kWChar:
                text = fromWide(std::u16string(1, static_cast<char16_t>(a.bits())));
                break;
            case Kind::kInt: {
                // A plain integer has no width of its own: the directive decides.
                bool wide = wideFormat != (dir.conv == 'C');
                if (dir.size == Size::kH || dir.size == Size::kHH)
                    wide = false;
                if (dir.size == Size::kL || dir.size == Size::kW)
                    wide = true;
                if (wide) {
                    text = fromWide(std::u16string(1, static_cast<char16_t>(a.bits())));
                } else {
                    text = fromNarrow(std::string(1, static_cast<char>(a.bits())));
                }
                break;
            }
            case Kind::kDouble:
                floating(a.real(), dir, 'g');
                return;
            case Kind::kNarrow:
            case Kind::kWide:
                stringArg(a, dir);
                return;
            case Kind::kPointer:
                pointerArg(a, dir);
                return;
            case Kind::kNone:
                return;
        }
        appendField(text, dir);
    }

    void stringArg(const FormatArg& a, const Directive& dir) {
        const std::size_t limit =
            dir.precision >= 0 ? static_cast<std::size_t>(dir.precision) : FormatArg::npos;
        const bool isNull = a.pointer() == nullptr && a.length() == FormatArg::npos;
        switch (a.kind()) {
            case Kind::kNarrow:
            case Kind::kWide:
            case Kind::kPointer:
                if (isNull) {
                    appendField(fromNarrow(std::string_view("(null)").substr(0, limit)), dir);
                    return;
                }
                break;
            default:
                break;
        }
        switch (a.kind()) {
            case Kind::kNarrow: {
                const auto* s = static_cast<const char*>(a.pointer());
                std::size_t n = a.length();
                if (n == FormatArg::npos)
                    n = limit == FormatArg::npos ? std::strlen(s) : strnlen(s, limit);
                appendField(fromNarrow(std::string_view(s, std::min(n, limit))), dir);
                return;
            }
            case Kind::kWide: {
                const auto* s = static_cast<const char16_t*>(a.pointer());
                std::size_t n = a.length();
                if (n == FormatArg::npos) {
                    n = 0;
                    while (n < limit && s[n] != 0)
                        ++n;
                }
                appendField(fromWide(std::u16string_view(s, std::min(n, limit))), dir);
                return;
            }
            case Kind::kInt: {
                Directive asNumber = dir;
                asNumber.conv = a.isSigned() ? 'd' : 'u';
                integer(a.bits(), a.bytes(), asNumber);
                return;
            }
            case Kind::kChar:
            case Kind::kWChar:
                charArg(a, dir, std::is_same_v<Out, char16_t>);
                return;
            case Kind::kDouble:
                floating(a.real(), dir, 'g');
                return;
            case Kind::kPointer:
                pointerArg(a, dir);
                return;
            case Kind::kNone:
                return;
        }
    }

    // Pointers print as the platform's full-width upper-case hexadecimal.
    void pointerArg(const FormatArg& a, const Directive& dir) {
        std::uint64_t value = 0;
        switch (a.kind()) {
            case Kind::kPointer:
            case Kind::kNarrow:
            case Kind::kWide:
                value = reinterpret_cast<std::uintptr_t>(a.pointer());
                break;
            case Kind::kInt:
            case Kind::kChar:
            case Kind::kWChar:
                value = extend(a.bits(), a.bytes(), false);
                break;
            case Kind::kDouble:
                floating(a.real(), dir, 'g');
                return;
            case Kind::kNone:
                return;
        }
        std::string digits(sizeof(void*) * 2, '0');
        for (std::size_t k = digits.size(); k-- > 0; value >>= 4) {
            digits[k] = "0123456789ABCDEF"[value & 0xF];
        }
        numberField("", digits, dir, false);
    }

    std::span<const FormatArg> args_;
    std::size_t next_ = 0;
    std::basic_string<Out> out_;
};

}  // namespace

std::u16string vformatW(std::u16string_view fmt, std::span<const FormatArg> args) {
    return Formatter<char16_t>(args).run(fmt);
}

std::string vformatA(std::string_view fmt, std::span<const FormatArg> args) {
    return Formatter<char>(args).run(fmt);
}

int vformatToBufferW(char16_t* buffer, std::size_t capacity, std::u16string_view fmt,
                     std::span<const FormatArg> args) {
    if (buffer == nullptr || capacity == 0)
        return -1;
    const std::u16string text = vformatW(fmt, args);
    if (text.size() < capacity) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return static_cast<int>(text.size());
    }
    std::size_t n = capacity - 1;
    // Never leave half of a surrogate pair at the cut.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return -1;
}

}  // namespace platform::text
