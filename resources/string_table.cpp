#include "resources/string_table.h"

#include <algorithm>
#include <charconv>

namespace resources {

extern const char kEmbeddedStrings[];
extern const size_t kEmbeddedStringsSize;

namespace {

bool unescape(std::string_view in, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i == in.size()) {
            error = "backslash at end of line";
            return false;
        }
        switch (in[i]) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case '\\': out.push_back('\\'); break;
            default:
                error = std::string("unknown escape \\") + in[i];
                return false;
        }
    }
    return true;
}

}  // namespace

bool StringTable::parse(std::string_view text, std::vector<Problem>* problems) {
    bool clean = true;
    auto report = [&](int line, std::string message) {
        clean = false;
        if (problems) problems->push_back({line, std::move(message)});
    };
    int lineNo = 0;
    std::string value;
    std::string error;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            report(lineNo, "no tab between number and text");
            continue;
        }
        uint32_t id = 0;
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + tab, id);
        if (ec != std::errc() || ptr != line.data() + tab || tab == 0) {
            report(lineNo, "bad string number");
            continue;
        }
        if (!unescape(line.substr(tab + 1), value, error)) {
            report(lineNo, error);
            continue;
        }
        auto [it, inserted] = strings_.try_emplace(id, platform::text::fromUtf8(value));
        if (!inserted) report(lineNo, "duplicate string number " + std::to_string(id));
    }
    return clean;
}

const std::u16string* StringTable::find(uint32_t id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? nullptr : &it->second;
}

std::string_view embeddedStringsText() {
    return std::string_view(kEmbeddedStrings, kEmbeddedStringsSize);
}

const StringTable& strings() {
    static const StringTable table = [] {
        StringTable t;
        t.parse(embeddedStringsText());
        return t;
    }();
    return table;
}

int LoadStringW(uint32_t id, WCHAR* buffer, int size) {
    const std::u16string* s = strings().find(id);
    if (!s || !buffer || size <= 0) return 0;
    size_t n = std::min(s->size(), static_cast<size_t>(size - 1));
    std::copy_n(s->data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

std::u16string loadString(uint32_t id) {
    const std::u16string* s = strings().find(id);
    return s ? *s : std::u16string();
}

}  // namespace resources
