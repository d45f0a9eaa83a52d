// Reading and writing of the instrument files' Windows-1252 text: lines of at
// most 255 characters (a longer line reads as several), CR LF or LF line
// ends, and decimal numbers read the way the C runtime reads them but
// saturating instead of overflowing. Any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ins_text {

// Longest line a reader sees, without its terminator.
inline constexpr std::size_t kMaxLine = 255;

// Reads a Windows-1252 text file line by line, in chunks. Each line keeps
// its "\n" when it fits; CR LF reads as LF; a line is cut at a NUL byte, as a
// C string would. One reader per thread.
class LineReader {
public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads from a regular file; false when it cannot be opened.
    bool Open(const std::filesystem::path& path);
    // The next line, or false at the end of the text.
    bool Next(std::u16string& line);
    // Back to the first line.
    void Rewind();
    // Whether the last line read holds a carriage return; without one, only
    // its last unit can be a line end.
    bool LastLineHasCr() const { return m_lineHasCr; }

private:
    // True when at least n bytes are buffered after the read position.
    bool Ensure(std::size_t n) { return m_buf.size() - m_pos >= n || Fill(n); }
    bool Fill(std::size_t n);

    std::FILE* m_file = nullptr;
    std::string m_buf;
    std::size_t m_pos = 0;
    bool m_lineHasCr = false;
};

// Replaces the file by the text (Windows-1252) through a temporary file, so
// that a failed write keeps the previous file.
bool WriteTextFile(const std::filesystem::path& path, std::u16string_view text);

// Leading white space, an optional sign, then decimal digits up to the first
// other character; no digits gives 0. Values beyond 32 bits saturate. *end,
// when given, receives the index after the last digit (0 without digits).
std::int32_t ParseInt(std::u16string_view text, std::size_t* end = nullptr);

// The line without its CR or LF and whatever follows the first of them.
std::u16string_view CutAtLineEnd(std::u16string_view line);
// The same for a line read by `reader` (or a tail of it).
inline std::u16string_view CutAtLineEnd(const LineReader& reader, std::u16string_view line) {
    if (reader.LastLineHasCr())
        return CutAtLineEnd(line);
    return !line.empty() && line.back() == u'\n' ? line.substr(0, line.size() - 1) : line;
}

inline void AppendDecimal(std::u16string& out, std::int64_t value) {
    const std::string digits = std::to_string(value);
    out.append(digits.begin(), digits.end());
}

}  // namespace ins_text
