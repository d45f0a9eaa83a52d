#include "midi/instruments/ins_text.h"

#include <limits>

#include "platform/system/config_folder.h"
#include "platform/system/text.h"

namespace ins_text {

namespace {
// Instrument files are a few hundred kilobytes at most; anything far larger
// is not one.
constexpr std::size_t kMaxFileBytes = 64u << 20;
}  // namespace

bool LineReader::Next(std::u16string& line) {
    line.clear();
    const std::size_t n = m_text.size();
    if (m_pos >= n)
        return false;
    while (m_pos < n && line.size() < kMaxLine) {
        char16_t c = m_text[m_pos];
        if (c == u'\r' && m_pos + 1 < n && m_text[m_pos + 1] == u'\n') {
            ++m_pos;
            c = u'\n';
        }
        ++m_pos;
        line.push_back(c);
        if (c == u'\n')
            break;
    }
    // A full line still takes its terminator when that is next, as a buffer
    // of 256 units would.
    if (line.size() == kMaxLine && line.back() != u'\n' && m_pos < n) {
        if (m_text[m_pos] == u'\n') {
            line.push_back(u'\n');
            ++m_pos;
        } else if (m_text[m_pos] == u'\r' && m_pos + 1 < n && m_text[m_pos + 1] == u'\n') {
            line.push_back(u'\n');
            m_pos += 2;
        }
    }
    if (const std::size_t nul = line.find(u'\0'); nul != std::u16string::npos)
        line.resize(nul);
    return true;
}

bool ReadTextFile(const std::filesystem::path& path, std::u16string& text) {
    std::string bytes;
    if (platform::readSettingsFile(path, kMaxFileBytes, bytes) != platform::ReadStatus::Ok)
        return false;
    text = platform::text::fromAnsi(bytes);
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
    const std::size_t cut = line.find_first_of(u"\r\n");
    return cut == std::u16string_view::npos ? line : line.substr(0, cut);
}

}  // namespace ins_text
