#include "platform/system/wide_numbers.h"

#include <charconv>
#include <limits>
#include <string>

namespace platform::text {

namespace {

bool isDigitUnit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads sign and digits from `i`; the magnitude saturates at `limit`.
bool readWhole(std::u16string_view text, std::size_t& i, bool* negative, std::uint64_t limit,
               std::uint64_t* magnitude) {
    *negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        *negative = text[i] == u'-';
        ++i;
    }
    const std::size_t first = i;
    std::uint64_t m = 0;
    while (i < text.size() && isDigitUnit(text[i])) {
        const std::uint64_t d = static_cast<std::uint64_t>(text[i] - u'0');
        m = (m > (limit - d) / 10) ? limit : m * 10 + d;
        ++i;
    }
    *magnitude = m;
    return i > first;
}

}  // namespace

std::size_t skipWhiteSpace(std::u16string_view text, std::size_t from) {
    while (from < text.size() &&
           (text[from] == u' ' || (text[from] >= u'\t' && text[from] <= u'\r')))
        ++from;
    return from;
}

int _wtoi(std::u16string_view text) {
    std::size_t i = skipWhiteSpace(text);
    bool negative = false;
    std::uint64_t m = 0;
    // One beyond the positive limit, so that the negative limit is reachable.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    if (!readWhole(text, i, &negative, kLimit, &m))
        return 0;
    if (negative)
        return static_cast<int>(-static_cast<std::int64_t>(m));
    return m >= kLimit ? std::numeric_limits<int>::max() : static_cast<int>(m);
}

bool scanInt64(std::u16string_view text, std::int64_t* value, std::size_t* used) {
    std::size_t i = skipWhiteSpace(text);
    bool negative = false;
    std::uint64_t m = 0;
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    if (!readWhole(text, i, &negative, kLimit, &m))
        return false;
    if (negative)
        *value = m >= kLimit ? std::numeric_limits<std::int64_t>::min()
                             : -static_cast<std::int64_t>(m);
    else
        *value = m >= kLimit ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(m);
    if (used)
        *used = i;
    return true;
}

bool scanDouble(std::u16string_view text, double* value, std::size_t* used) {
    std::size_t i = skipWhiteSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The number's characters are ASCII; anything else ends it.
    std::string ascii;
    for (std::size_t j = i; j < text.size() && text[j] < 0x80; ++j) {
        const char c = static_cast<char>(text[j]);
        if (c == ' ' || c == '+' || c == '-') {
            // A sign belongs to the number only right after an exponent mark.
            if (c == ' ' || ascii.empty() || (ascii.back() != 'e' && ascii.back() != 'E'))
                break;
        }
        ascii.push_back(c);
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v,
                                           std::chars_format::general);
    if (end == ascii.data())
        return false;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; the C runtime gives ±HUGE_VAL
        // or 0 by the exponent's sign.
        const std::string_view digits(ascii.data(), static_cast<std::size_t>(end - ascii.data()));
        const auto e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    *value = negative ? -v : v;
    if (used)
        *used = i + static_cast<std::size_t>(end - ascii.data());
    return true;
}

}  // namespace platform::text
