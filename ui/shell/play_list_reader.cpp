/*
 * Turns the bytes of a play list file into entries in one forward pass. ReadSongs drives
 * LineReader, which cuts out and converts one line at a time, and hands each line to ParseLine,
 * which separates the path from the pause number. Malformed input raises no error: lines that name
 * no file are dropped, overlong ones are cut, and odd numbers are read as far as they go.
 */
#include "ui/shell/play_list_reader.h"

#include <algorithm>
#include <limits>
#include <string>

namespace play_list {

namespace {

bool IsLineEnd(std::uint8_t b) { return b == '\r' || b == '\n'; }

bool IsWhite(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// The right end never passes the left one, so text made of white space alone gives an empty
// string.
CString Trimmed(const std::u16string& s, bool left, bool right) {
    std::size_t from = 0, to = s.size();
    if (left)
        while (from < to && IsWhite(s[from])) ++from;
    if (right)
        while (to > from && IsWhite(s[to - 1])) --to;
    return CString(s.substr(from, to - from));
}

}  // namespace

bool LineReader::Next(CString& line) {
    while (m_pos < m_bytes.size() && IsLineEnd(m_bytes[m_pos])) ++m_pos;
    if (m_pos >= m_bytes.size())
        return false;
    std::string kept;
    std::size_t taken = 0;
    for (; m_pos < m_bytes.size() && !IsLineEnd(m_bytes[m_pos]); ++m_pos) {
        // Beyond the longest line the bytes are passed over, so that they cannot come back as
        // lines of their own.
        if (taken++ >= kMaxLineBytes)
            continue;
        if (m_bytes[m_pos] != 0)
            kept.push_back(static_cast<char>(m_bytes[m_pos]));
    }
    // One end byte is consumed. In a CR LF pair the LF is left over and skipped at the start of
    // the next call, so it yields no empty line.
    if (m_pos < m_bytes.size())
        ++m_pos;  // the line's end
    line = CString(platform::text::fromAnsi(kept));
    return true;
}

// Reading stops at the first character that is no digit, without an error: "12abc" gives 12, and
// "-" or "abc" gives 0.
std::int32_t ReadSaturatedInt(const CString& text) {
    const std::u16string& s = text.str();
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    // Accumulated as a magnitude that stops growing past the 32-bit range.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        // Clamping after every digit keeps the next multiplication far inside 64 bits, however
        // long the number. The limit is 2^31, one above the positive maximum, because the negative
        // range reaches that far.
        if (value > kLimit)
            value = kLimit;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);  // -2^31 at most
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

bool ParseLine(const CString& raw, ParsedSong& out) {
    const std::u16string line = Trimmed(raw.str(), true, true).str();
    // The search for the separating space starts after the last dot, so a name may contain spaces
    // and dots: "My Song.v2.wrk 5" gives the path "My Song.v2.wrk" and 5 seconds.
    const std::size_t dot = line.rfind(u'.');
    if (dot == std::u16string::npos)
        return false;
    const std::size_t space = line.find(u' ', dot + 1);
    // Without a space the position is npos, and substr then takes the whole line as the path.
    out.path = CString(line.substr(0, space));
    out.mode = kNoDelay;
    out.delay = 0;
    if (space == std::u16string::npos)
        return true;
    const std::int32_t n = ReadSaturatedInt(Trimmed(line.substr(space + 1), true, false));
    if (n < 0) {
        out.mode = kConfirm;
    } else if (n > 0) {
        out.mode = kSeconds;
        out.delay = n;
    }
    return true;
}

std::vector<ParsedSong> ReadSongs(std::span<const std::uint8_t> bytes) {
    std::vector<ParsedSong> songs;
    LineReader reader(bytes);
    CString line;
    while (reader.Next(line)) {
        // A fresh entry for each line, since the previous one has been moved into the result.
        ParsedSong song;
        if (ParseLine(line, song))
            songs.push_back(std::move(song));
    }
    return songs;
}

}  // namespace play_list
