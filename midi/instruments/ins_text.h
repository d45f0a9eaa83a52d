// Reading and writing of the instrument files' Windows-1252 text: lines of at
// most 255 characters (a longer line reads as several), CR LF or LF line
// ends, and decimal numbers read the way the C runtime reads them but
// saturating instead of overflowing. Pure helpers; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ins_text {

// Longest line a reader sees, without its terminator.
inline constexpr std::size_t kMaxLine = 255;

// Splits a whole file's text into lines. Each line keeps its "\n" when it
// fits; CR LF reads as LF; a line is cut at a NUL byte, as a C string would.
class LineReader {
public:
    explicit LineReader(std::u16string text) : m_text(std::move(text)) {}
    // The next line, or false at the end of the text.
    bool Next(std::u16string& line);
    void Rewind() { m_pos = 0; }

private:
    std::u16string m_text;
    std::size_t m_pos = 0;
};

// Reads a file for the readers; false when it cannot be opened or read.
bool ReadTextFile(const std::filesystem::path& path, std::u16string& text);
// Replaces the file by the text (Windows-1252) through a temporary file, so
// that a failed write keeps the previous file.
bool WriteTextFile(const std::filesystem::path& path, std::u16string_view text);

// Leading white space, an optional sign, then decimal digits up to the first
// other character; no digits gives 0. Values beyond 32 bits saturate. *end,
// when given, receives the index after the last digit (0 without digits).
std::int32_t ParseInt(std::u16string_view text, std::size_t* end = nullptr);

// The line without its CR or LF and whatever follows the first of them.
std::u16string_view CutAtLineEnd(std::u16string_view line);

inline void AppendDecimal(std::u16string& out, std::int64_t value) {
    const std::string digits = std::to_string(value);
    out.append(digits.begin(), digits.end());
}

}  // namespace ins_text
