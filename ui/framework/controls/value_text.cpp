/*
 * Turns typed text into a kind code and a number. Both parsers trim the text, note a leading sign,
 * read the digits through readDigits and then judge what follows them. They differ in the tail:
 * the first ignores text after a percent sign, the second requires the percent sign to be last.
 */
#include "ui/framework/controls/value_text.h"

#include <string>

namespace {

bool isDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// Reads the longest run of digits from `at`; the value saturates instead of overflowing.
long long readDigits(const std::u16string& s, std::size_t& at) {
    long long v = 0;
    while (at < s.size() && isDigit(s[at])) {
        // Accumulation stops once v reaches 1000000000, so it never exceeds ten digits, but the
        // remaining digits are still consumed; clampToInt then cuts the result to 1000000000.
        if (v < 1000000000LL) v = v * 10 + (s[at] - u'0');
        ++at;
    }
    return v;
}

int clampToInt(long long v) { return v > 1000000000LL ? 1000000000 : static_cast<int>(v); }

}  // namespace

int ParseValueChangeText(CString text, int* value) {
    text.Trim();
    text.MakeUpper();
    bool sign = false, negative = false;
    if (!text.IsEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        sign = true;
        negative = text[0] == u'-';
        text = text.Mid(1);
        text.Trim();
    }
    const std::u16string s = text.str();
    if (s.empty() || !isDigit(s[0])) return 0;
    std::size_t at = 0;
    const long long v = readDigits(s, at);
    bool percent = false;
    if (at < s.size()) {
        if (s[at] != u'%') return 0;
        percent = true;  // whatever follows the percent sign is not examined
    }
    // "+5%" is refused here, after "+5" alone would have given 2.
    if (sign && percent) return 0;
    if (value) *value = clampToInt(v) * (negative ? -1 : 1);
    if (sign) return 2;
    return percent ? 3 : 1;
}

int ParseSignedByteText(CString text, int* value) {
    text.Trim();
    std::u16string s = text.str();
    bool sign = false, negative = false;
    if (!s.empty() && (s[0] == u'+' || s[0] == u'-')) {
        sign = true;
        negative = s[0] == u'-';
        // Blanking the sign lets the loop below skip it together with any spaces after it, so "-
        // 5" reads as -5.
        s[0] = u' ';
    }
    std::size_t at = 0;
    while (at < s.size() && s[at] == u' ') ++at;
    if (at >= s.size() || !isDigit(s[at])) return 0;
    const long long magnitude = readDigits(s, at);
    const long long v = negative ? -magnitude : magnitude;
    if (value) *value = clampToInt(magnitude) * (negative ? -1 : 1);
    if (at == s.size()) {
        // "127" gives 1, "+5" gives 3, and "-128" or "200" gives 2.
        if (v < -127 || v > 127) return 2;
        return sign ? 3 : 1;
    }
    if (s[at] == u'%' && !negative) return at + 1 == s.size() ? 4 : 0;
    return 0;
}
