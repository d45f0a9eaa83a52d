#include "midi/instruments/ins_text.h"

#include <sys/stat.h>

#include <cstring>
#include <limits>

#include "platform/system/config_folder.h"
#include "platform/system/text.h"

namespace ins_text {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Windows-1252 byte to UTF-16 unit; every byte maps to exactly one unit.
const char16_t* AnsiTable() {
    static const std::u16string table = [] {
        std::string bytes(256, '\0');
        for (int i = 0; i < 256; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
        return platform::text::fromAnsi(bytes);
    }();
    return table.data();
}

}  // namespace

LineReader::~LineReader() {
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool LineReader::Open(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return false;
    }
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = file;
    m_buf.clear();
    m_pos = 0;
    return true;
}

void LineReader::Rewind() {
    if (m_file != nullptr)
        std::rewind(m_file);
    m_buf.clear();
    m_pos = 0;
}

bool LineReader::Fill(std::size_t n) {
    if (m_file == nullptr)
        return false;
    m_buf.erase(0, m_pos);
    m_pos = 0;
    while (m_buf.size() < n) {
        const std::size_t had = m_buf.size();
        m_buf.resize(had + kChunk);
        const std::size_t got = std::fread(m_buf.data() + had, 1, kChunk, m_file);
        m_buf.resize(had + got);
        if (got == 0)
            return false;
    }
    return true;
}

bool LineReader::Next(std::u16string& line) {
    line.clear();
    m_lineHasCr = false;
    // A line is at most kMaxLine bytes plus CR LF.
    Ensure(kMaxLine + 2);
    const std::size_t avail = m_buf.size() - m_pos;
    if (avail == 0)
        return false;
    const char* bytes = m_buf.data() + m_pos;
    const std::size_t window = avail < kMaxLine + 2 ? avail : kMaxLine + 2;
    const auto* lf = static_cast<const char*>(std::memchr(bytes, '\n', window));
    std::size_t content = kMaxLine < avail ? kMaxLine : avail;
    std::size_t consumed = content;
    bool terminated = false;
    if (lf != nullptr) {
        const auto at = static_cast<std::size_t>(lf - bytes);
        const std::size_t before = at > 0 && bytes[at - 1] == '\r' ? at - 1 : at;
        if (before <= kMaxLine) {
            content = before;
            consumed = at + 1;
            terminated = true;
        }
    }
    // A NUL ends the text of the line, as it would end a C string.
    if (const void* nul = std::memchr(bytes, '\0', content); nul != nullptr) {
        content = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
        terminated = false;
    }
    // ASCII widens as it is; the few bytes above it go through the table.
    line.resize(content + (terminated ? 1 : 0));
    char16_t* out = line.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    unsigned char high = 0;
    for (std::size_t i = 0; i < content; ++i) {
        out[i] = in[i];
        high |= in[i];
    }
    if ((high & 0x80) != 0) {
        const char16_t* table = AnsiTable();
        for (std::size_t i = 0; i < content; ++i)
            out[i] = table[in[i]];
    }
    if (terminated)
        out[content] = u'\n';
    m_lineHasCr = std::memchr(bytes, '\r', content) != nullptr;
    m_pos += consumed;
    return true;
}

bool WriteTextFile(const std::filesystem::path& path, std::u16string_view text) {
    return !platform::writeFileAtomically(path, platform::text::toAnsi(text));
}

std::int32_t ParseInt(std::u16string_view text, std::size_t* end) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    const std::size_t first = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        value = value * 10 + (text[i] - u'0');
        if (value > limit)
            value = limit;
        ++i;
    }
    if (end != nullptr)
        *end = i == first ? 0 : i;
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::u16string_view CutAtLineEnd(std::u16string_view line) {
    std::size_t cut = 0;
    while (cut < line.size() && line[cut] != u'\r' && line[cut] != u'\n')
        ++cut;
    return line.substr(0, cut);
}

}  // namespace ins_text
