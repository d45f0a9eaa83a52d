// Reading a play list file: plain Windows-1252 text, one project a line, each line a path with an
// optional number after it (0 or none: no pause; negative: wait for the user's confirmation;
// positive: a countdown of that many seconds). Pure functions over the file's bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/system/cstring.h"

namespace play_list {

// How an entry waits before it plays.
enum EDelayMode : std::int32_t { kNoDelay = 0, kConfirm = 1, kSeconds = 2 };

struct ParsedSong {
    CString path;
    EDelayMode mode = kNoDelay;
    std::int32_t delay = 0;  // seconds, for kSeconds only
};

// The longest line kept; the rest of a longer line is skipped up to its line end.
inline constexpr std::size_t kMaxLineBytes = 1023;

// Reads lines one after another from the bytes: line ends (CR, LF, in any mix) before a line are
// skipped, a line runs to the next CR or LF (consumed) or to the end of the bytes. NUL bytes
// carry no text and are left out.
class LineReader {
public:
    explicit LineReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    // FALSE at the end of the bytes (no line left); else the next line, converted from
    // Windows-1252.
    bool Next(CString& line);

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// One line, trimmed, as an entry; FALSE for a line without a '.' (it names no file).
bool ParseLine(const CString& line, ParsedSong& out);

// A decimal integer at the start of the text (after a sign); no digits read as 0, and a value
// beyond the 32-bit range saturates to its end.
std::int32_t ReadSaturatedInt(const CString& text);

// Every entry of a file's bytes, in file order.
std::vector<ParsedSong> ReadSongs(std::span<const std::uint8_t> bytes);

}  // namespace play_list
