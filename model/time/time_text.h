// Reading the short numeric fields of typed-in positions ("3:2:120",
// "00:01:02:03"): the separators they allow and the decimal reading of one
// field. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexil_time {

inline bool IsFieldSeparator(char16_t c) {
    return c == u':' || c == u' ' || c == u'|' || c == u'.';
}

// The next run of non-separators from pos on (runs of separators count as
// one); empty at the end of the text.
inline std::u16string_view NextField(std::u16string_view text, std::size_t& pos) {
    while (pos < text.size() && IsFieldSeparator(text[pos]))
        ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsFieldSeparator(text[pos]))
        ++pos;
    return text.substr(start, pos - start);
}

// Leading white space, an optional sign, then decimal digits up to the first
// other character; no digits read as 0. Fields are short (under six
// characters), so the value cannot overflow.
inline std::int32_t ReadDecimalField(std::u16string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == u'\t' || field[i] == u'\n' || field[i] == u'\v' ||
                                field[i] == u'\f' || field[i] == u'\r'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) {
        negative = field[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9' && value < 100000000; ++i)
        value = value * 10 + (field[i] - u'0');
    return static_cast<std::int32_t>(negative ? -value : value);
}

// Fields of six characters or more are not read.
inline constexpr std::size_t kMaxFieldLength = 5;

}  // namespace vexil_time
