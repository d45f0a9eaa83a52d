#include "platform/system/cstring.h"

#include <algorithm>

namespace {

constexpr std::u16string_view kWhiteSpace = u"\t\n\v\f\r ";

std::u16string_view viewOf(const WCHAR* s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

int toIndex(std::size_t pos) {
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

CString::CString(const WCHAR* s, int length) {
    if (s != nullptr && length > 0)
        s_.assign(s, static_cast<std::size_t>(length));
}

CString::CString(const char* ansi) {
    if (ansi != nullptr)
        s_ = platform::text::fromAnsi(ansi);
}

CString::CString(WCHAR ch, int repeat) {
    if (repeat > 0)
        s_.assign(static_cast<std::size_t>(repeat), ch);
}

WCHAR CString::GetAt(int index) const {
    return index >= 0 && index < GetLength() ? s_[static_cast<std::size_t>(index)] : WCHAR(0);
}

void CString::SetAt(int index, WCHAR ch) {
    if (index >= 0 && index < GetLength())
        s_[static_cast<std::size_t>(index)] = ch;
}

int CString::Compare(const WCHAR* s) const {
    const int r = std::u16string_view(s_).compare(viewOf(s));
    return (r > 0) - (r < 0);
}

int CString::CompareNoCase(const WCHAR* s) const {
    return platform::text::compareNoCase(s_, viewOf(s));
}

CString CString::Left(int count) const {
    return Mid(0, count);
}

CString CString::Right(int count) const {
    const int n = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - n, n);
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    const int len = GetLength();
    first = std::clamp(first, 0, len);
    count = std::clamp(count, 0, len - first);
    return CString(s_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

int CString::Find(WCHAR ch, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    return toIndex(s_.find(ch, static_cast<std::size_t>(start)));
}

int CString::Find(const WCHAR* sub, int start) const {
    if (start < 0 || start > GetLength())
        return -1;
    return toIndex(s_.find(viewOf(sub), static_cast<std::size_t>(start)));
}

int CString::ReverseFind(WCHAR ch) const {
    return toIndex(s_.rfind(ch));
}

int CString::FindOneOf(const WCHAR* chars) const {
    const auto set = viewOf(chars);
    return set.empty() ? -1 : toIndex(s_.find_first_of(set));
}

CString& CString::Trim() {
    return Trim(kWhiteSpace.data());
}

CString& CString::Trim(WCHAR ch) {
    return TrimRight(ch).TrimLeft(ch);
}

CString& CString::Trim(const WCHAR* chars) {
    return TrimRight(chars).TrimLeft(chars);
}

CString& CString::TrimLeft() {
    return TrimLeft(kWhiteSpace.data());
}

CString& CString::TrimLeft(WCHAR ch) {
    const WCHAR set[2] = {ch, 0};
    // A NUL "character" would make the set empty; there is no NUL to trim anyway.
    return TrimLeft(set);
}

CString& CString::TrimLeft(const WCHAR* chars) {
    const auto pos = s_.find_first_not_of(viewOf(chars));
    s_.erase(0, pos == std::u16string::npos ? s_.size() : pos);
    return *this;
}

CString& CString::TrimRight() {
    return TrimRight(kWhiteSpace.data());
}

CString& CString::TrimRight(WCHAR ch) {
    const WCHAR set[2] = {ch, 0};
    return TrimRight(set);
}

CString& CString::TrimRight(const WCHAR* chars) {
    const auto pos = s_.find_last_not_of(viewOf(chars));
    s_.erase(pos == std::u16string::npos ? 0 : pos + 1);
    return *this;
}

CString& CString::MakeUpper() {
    s_ = platform::text::toUpper(s_);
    return *this;
}

CString& CString::MakeLower() {
    s_ = platform::text::toLower(s_);
    return *this;
}

int CString::Replace(WCHAR oldCh, WCHAR newCh) {
    int count = 0;
    for (auto& c : s_) {
        if (c == oldCh) {
            c = newCh;
            ++count;
        }
    }
    return count;
}

int CString::Replace(const WCHAR* oldText, const WCHAR* newText) {
    const auto from = viewOf(oldText);
    const auto to = viewOf(newText);
    if (from.empty())
        return 0;
    std::u16string result;
    int count = 0;
    std::size_t pos = 0;
    for (;;) {
        const auto hit = s_.find(from, pos);
        if (hit == std::u16string::npos)
            break;
        result.append(s_, pos, hit - pos);
        result.append(to);
        pos = hit + from.size();
        ++count;
    }
    if (count > 0) {
        result.append(s_, pos);
        s_ = std::move(result);
    }
    return count;
}

int CString::Remove(WCHAR ch) {
    const auto before = s_.size();
    std::erase(s_, ch);
    return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, WCHAR ch) {
    const WCHAR text[2] = {ch, 0};
    s_.insert(static_cast<std::size_t>(std::clamp(index, 0, GetLength())), text, 1);
    return GetLength();
}

int CString::Insert(int index, const WCHAR* s) {
    s_.insert(static_cast<std::size_t>(std::clamp(index, 0, GetLength())), viewOf(s));
    return GetLength();
}

int CString::Delete(int index, int count) {
    const int len = GetLength();
    index = std::clamp(index, 0, len);
    count = std::clamp(count, 0, len - index);
    s_.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    return GetLength();
}

CString CString::Tokenize(const WCHAR* tokens, int& start) const {
    const int len = GetLength();
    if (start < 0 || start >= len) {
        start = -1;
        return CString();
    }
    const auto set = viewOf(tokens);
    if (set.empty()) {
        // The whole rest is one token. Move past the end so that a loop that
        // calls again until start is -1 ends.
        CString rest = Mid(start);
        start = len + 1;
        return rest;
    }
    const auto first = s_.find_first_not_of(set, static_cast<std::size_t>(start));
    if (first == std::u16string::npos) {
        start = -1;
        return CString();
    }
    auto end = s_.find_first_of(set, first);
    if (end == std::u16string::npos)
        end = s_.size();
    start = static_cast<int>(end) + 1;
    return CString(s_.substr(first, end - first));
}

WCHAR* CString::GetBuffer(int minLength) {
    if (minLength > GetLength())
        s_.resize(static_cast<std::size_t>(minLength));
    return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0) {
        const auto nul = s_.find(WCHAR(0));
        if (nul != std::u16string::npos)
            s_.resize(nul);
    } else if (static_cast<std::size_t>(newLength) < s_.size()) {
        s_.resize(static_cast<std::size_t>(newLength));
    }
}
