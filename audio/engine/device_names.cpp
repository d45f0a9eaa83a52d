/*
 * Cuts device names into word and number tokens and compares the tokens to tell which neighbouring
 * devices belong together. Merging channel pairs and finding shared text both start from
 * TokenizeDeviceName, then score the two token lists position by position from the front and from
 * the back, and the better score decides. PairMatch and ExactMatch are interchangeable rules for
 * that scoring. The list functions empty an entry but keep its slot, so indexes still line up with
 * the devices.
 */
#include "audio/engine/device_names.h"

#include <algorithm>
#include <climits>

#include "audio/data/last_audio_error.h"
#include "platform/system/format.h"

namespace {

bool NameIsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// ASCII letters and the letters of the Latin supplements and beyond.
bool NameIsLetter(char16_t c) {
    // 0xD7 and 0xF7 are the multiplication and division signs. Everything else from 0xC0 up counts
    // as a letter, surrogate halves included, so names in other scripts yield words too.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool NameIsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::int32_t ReadDecimal(const std::u16string& s, size_t& i) {
    std::int64_t v = 0;
    while (i < s.size() && NameIsDigit(s[i])) {
        // Stops at INT32_MAX instead of overflowing; the remaining digits are still consumed, so
        // the caller resumes after the whole number.
        v = std::min<std::int64_t>(v * 10 + (s[i] - u'0'), INT32_MAX);
        ++i;
    }
    return static_cast<std::int32_t>(v);
}

void SkipSpace(const std::u16string& s, size_t& i) {
    while (i < s.size() && NameIsSpace(s[i])) {
        ++i;
    }
}

bool PairMatch(const NameToken& a, const NameToken& b) {
    if (a.kind != b.kind) {
        return false;
    }
    if (a.kind == kNameTokenKindWord) {
        return a.text == b.text;
    }
    // From '1/2' to '3/4' the step is 2, from mono '1' to '2' it is 1, and the second numbers must
    // move by the same step. 64 bits, because a number may already sit at INT32_MAX.
    const std::int64_t step = std::int64_t{b.number} - a.number;
    if (step != 1 && step != 2) {
        return false;
    }
    return (a.secondNumber == -1 && b.secondNumber == -1) ||
           std::int64_t{a.secondNumber} + step == b.secondNumber;
}

bool ExactMatch(const NameToken& a, const NameToken& b) {
    if (a.kind != b.kind) {
        return false;
    }
    if (a.kind == kNameTokenKindWord) {
        return a.text == b.text;
    }
    return a.number == b.number && a.secondNumber == b.secondNumber;
}

using TokenMatch = bool (*)(const NameToken&, const NameToken&);

// Weights are B's.
std::int32_t ForwardScore(const std::vector<NameToken>& a, const std::vector<NameToken>& b,
                          TokenMatch match) {
    std::int32_t score = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        if (match(a[k], b[k])) {
            score += b[k].weight;
        }
    }
    return score;
}

std::int32_t BackwardScore(const std::vector<NameToken>& a, const std::vector<NameToken>& b,
                           TokenMatch match) {
    std::int32_t score = 0;
    // Counting from the last token lines up names of different length: 'Out 1/2 Card' and 'Main
    // Out 3/4 Card' score 0 from the front but 3 from the back.
    for (size_t k = 1; k <= a.size() && k <= b.size(); ++k) {
        const NameToken& tb = b[b.size() - k];
        if (match(a[a.size() - k], tb)) {
            score += tb.weight;
        }
    }
    return score;
}

void AppendNameToken(std::u16string& out, const NameToken& token) {
    if (token.kind == kNameTokenKindWord) {
        if (!out.empty()) {
            out += u' ';
        }
        out += token.text;
        return;
    }
    // A name never begins with a number.
    if (out.empty()) {
        return;
    }
    out += u' ';
    out += token.secondNumber == -1
               ? platform::text::formatW(u"%d", token.number)
               : platform::text::formatW(u"%d/%d", token.number, token.secondNumber);
}

}  // namespace

void NormalizeDeviceName(std::u16string& name) {
    if (name.size() < 8 || platform::text::compareNoCase(name.substr(0, 8), u"MLAN_BUS") != 0) {
        return;
    }
    // The stream words are matched as written by the driver: upper case.
    if (const size_t at = name.find(u"INSTREAM"); at != std::u16string::npos) {
        // 'MLAN_BUS1 INSTREAM' and 'MLAN_BUS1 OUTSTREAM' both become 'MLAN_BUS1 STREAM'.
        name.erase(at, 2);
    } else if (const size_t out = name.find(u"OUTSTREAM"); out != std::u16string::npos) {
        name.erase(out, 3);
    }
}

HRESULT TokenizeDeviceName(const std::u16string& name, std::vector<NameToken>& tokens) {
    tokens.clear();
    size_t i = 0;
    SkipSpace(name, i);
    while (i < name.size()) {
        const char16_t c = name[i];
        if (!NameIsDigit(c) && !NameIsLetter(c)) {
            ++i;
            continue;
        }
        // 63 tokens still pass; the 64th fails the call, and the list is cleared so that no
        // half-read name is left.
        if (tokens.size() + 1 >= kMaxNameTokens) {
            tokens.clear();
            SetLastAudioError(E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        NameToken token;
        if (NameIsDigit(c)) {
            token.kind = kNameTokenKindNumber;
            token.number = ReadDecimal(name, i);
            // A separator without digits after it gives a second number of 0, not -1.
            if (i < name.size() && (name[i] == u'/' || name[i] == u':' || name[i] == u',')) {
                ++i;
                token.secondNumber = ReadDecimal(name, i);
            }
        } else {
            token.kind = kNameTokenKindWord;
            // Once begun, a word swallows digits, '-' and '/': 'Out1/2' is one word of weight 2,
            // while 'Out 1/2' is a word and a number pair. Text past 255 characters goes on in
            // another token.
            while (i < name.size() && token.text.size() < 255 &&
                   (NameIsLetter(name[i]) || NameIsDigit(name[i]) || name[i] == u'-' ||
                    name[i] == u'/')) {
                token.text += name[i++];
            }
            token.weight = NameIsDigit(token.text.back()) ? 2 : 1;
        }
        tokens.push_back(std::move(token));
        SkipSpace(name, i);
    }
    return S_OK;
}

HRESULT MergeChannelPairNames(CCharPtrArray& list) {
    if (list.size() < 2) {
        return S_OK;
    }
    std::vector<NameToken> previous;
    std::vector<NameToken> current;
    if (HRESULT hr = TokenizeDeviceName(list[0].value_or(u""), previous); FAILED(hr)) {
        return hr;
    }
    for (size_t n = 1; n < list.size(); ++n) {
        if (HRESULT hr = TokenizeDeviceName(list[n].value_or(u""), current); FAILED(hr)) {
            return hr;
        }
        const std::int32_t score = std::max(ForwardScore(previous, current, PairMatch),
                                            BackwardScore(previous, current, PairMatch));
        // One shared plain word such as 'Out' scores 1 and is not enough. 'Out 1/2' before 'Out
        // 3/4' scores 2, as does a single shared word ending in a digit.
        if (score > 1) {
            list[n].reset();
        }
        // The next name is compared with this one even if it was just emptied, so 1/2, 3/4, 5/6
        // merge as a chain.
        previous.swap(current);
    }
    return S_OK;
}

HRESULT RemoveRepeatedNames(CCharPtrArray& list) {
    // Compares against a copy: in a run of three equal names the third must still see the second,
    // which the loop has already emptied in the list.
    const CCharPtrArray before = list;
    for (size_t n = 1; n < list.size(); ++n) {
        if (before[n].has_value() && before[n - 1].has_value() && *before[n] == *before[n - 1]) {
            list[n].reset();
        }
    }
    return S_OK;
}

HRESULT CommonDeviceName(const std::u16string& a, const std::u16string& b, std::u16string& out) {
    std::vector<NameToken> ta;
    std::vector<NameToken> tb;
    if (HRESULT hr = TokenizeDeviceName(a, ta); FAILED(hr)) {
        return hr;
    }
    if (HRESULT hr = TokenizeDeviceName(b, tb); FAILED(hr)) {
        return hr;
    }
    out.clear();
    // A tie goes to the front. 'Delta 1010 Out' and 'Delta 1010 In' score 2 against 0 and give
    // 'Delta 1010'; names with nothing in common give an empty text.
    if (ForwardScore(ta, tb, ExactMatch) < BackwardScore(ta, tb, ExactMatch)) {
        for (size_t k = 1; k <= ta.size() && k <= tb.size(); ++k) {
            const NameToken& token = ta[ta.size() - k];
            if (ExactMatch(token, tb[tb.size() - k])) {
                AppendNameToken(out, token);
            }
        }
    } else {
        for (size_t k = 0; k < ta.size() && k < tb.size(); ++k) {
            if (ExactMatch(ta[k], tb[k])) {
                AppendNameToken(out, ta[k]);
            }
        }
    }
    return S_OK;
}
