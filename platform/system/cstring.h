// CString: the system's wide string, a value type over std::u16string with the
// members the program uses (clamped substrings, Find, Trim, Format). Copies
// share nothing; one object is used by one thread at a time.
#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "platform/system/format.h"
#include "platform/system/text.h"

class CString {
public:
    CString() = default;
    CString(const WCHAR* s) : s_(s ? s : u"") {}
    CString(const WCHAR* s, int length);
    CString(std::u16string s) : s_(std::move(s)) {}
    CString(std::u16string_view s) : s_(s) {}
    // Narrow text is taken as Windows-1252 ("ANSI"), as the program's narrow
    // strings are; a null pointer gives an empty string.
    CString(const char* ansi);
    explicit CString(WCHAR ch, int repeat = 1);

    CString& operator=(const WCHAR* s) {
        s_ = s ? s : u"";
        return *this;
    }

    // Always terminated; valid until the string is next changed.
    const WCHAR* GetString() const { return s_.c_str(); }
    operator const WCHAR*() const { return s_.c_str(); }
    const std::u16string& str() const { return s_; }

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }

    // Out-of-range indexes read 0 and writes are ignored.
    WCHAR GetAt(int index) const;
    void SetAt(int index, WCHAR ch);
    WCHAR operator[](int index) const { return GetAt(index); }

    CString& operator+=(const CString& s) {
        s_ += s.s_;
        return *this;
    }
    CString& operator+=(const WCHAR* s) {
        if (s)
            s_ += s;
        return *this;
    }
    CString& operator+=(WCHAR ch) {
        s_ += ch;
        return *this;
    }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const WCHAR* b) { return CString(a) += b; }
    friend CString operator+(const WCHAR* a, const CString& b) { return CString(a) += b; }
    friend CString operator+(const CString& a, WCHAR b) { return CString(a) += b; }
    friend CString operator+(WCHAR a, const CString& b) { return CString(a) += b; }

    // Ordinal comparison by code unit; a null pointer compares as "".
    friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
    friend bool operator==(const CString& a, const WCHAR* b) { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) {
        return a.s_ <=> b.s_;
    }
    friend std::strong_ordering operator<=>(const CString& a, const WCHAR* b) {
        return a.Compare(b) <=> 0;
    }

    // <0, 0 or >0; CompareNoCase folds case as platform::text::compareNoCase.
    int Compare(const WCHAR* s) const;
    int CompareNoCase(const WCHAR* s) const;

    // Substrings. Negative counts and starts count as 0; counts beyond the
    // end stop at the end; nothing throws.
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    // Index of the first match at or after start, or -1. A negative start
    // finds nothing; an empty substring is found at start when start <= length.
    int Find(WCHAR ch, int start = 0) const;
    int Find(const WCHAR* sub, int start = 0) const;
    int ReverseFind(WCHAR ch) const;
    int FindOneOf(const WCHAR* chars) const;

    // Without an argument: white space (tab, line feed, vertical tab, form
    // feed, carriage return, space).
    CString& Trim();
    CString& Trim(WCHAR ch);
    CString& Trim(const WCHAR* chars);
    CString& TrimLeft();
    CString& TrimLeft(WCHAR ch);
    CString& TrimLeft(const WCHAR* chars);
    CString& TrimRight();
    CString& TrimRight(WCHAR ch);
    CString& TrimRight(const WCHAR* chars);

    CString& MakeUpper();
    CString& MakeLower();

    // Return the number of replacements or removals; an empty or null search
    // string replaces nothing; a null replacement counts as "".
    int Replace(WCHAR oldCh, WCHAR newCh);
    int Replace(const WCHAR* oldText, const WCHAR* newText);
    int Remove(WCHAR ch);

    // Return the new length. Indexes are clamped into the string.
    int Insert(int index, WCHAR ch);
    int Insert(int index, const WCHAR* s);
    int Delete(int index, int count = 1);

    // The next token after the characters of `tokens` from position `start`;
    // start moves past it, or becomes -1 with an empty result once no token
    // is left. With no token characters the rest of the string is one token.
    CString Tokenize(const WCHAR* tokens, int& start) const;

    // A writable buffer of at least minLength units plus a terminator, holding
    // the current text. Call ReleaseBuffer before any other member:
    // ReleaseBuffer(-1) takes the text up to the first NUL, ReleaseBuffer(n)
    // keeps n units (clamped to the buffer).
    WCHAR* GetBuffer(int minLength = 0);
    void ReleaseBuffer(int newLength = -1);

    template <class... Args>
    void Format(const WCHAR* format, const Args&... args) {
        s_ = platform::text::formatW(format, args...);
    }
    template <class... Args>
    void AppendFormat(const WCHAR* format, const Args&... args) {
        s_ += platform::text::formatW(format, args...);
    }

private:
    std::u16string s_;
};
