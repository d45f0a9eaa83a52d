#include "resources/templates.h"

#include <charconv>
#include <map>
#include <mutex>

#include "platform/system/text.h"

namespace resources {

extern const EmbeddedTemplate kEmbeddedTemplates[];

namespace {

struct Token {
    bool quoted = false;
    std::string text;
};

// Splits a line into bare words and quoted texts; false with `error` set on an
// unterminated quote or a bad escape.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                if (d == '"') {
                    if (i < line.size() && line[i] == '"') {
                        t.text.push_back('"');
                        ++i;
                        continue;
                    }
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    if (i == line.size()) break;
                    const char e = line[i++];
                    if (e == 'n') t.text.push_back('\n');
                    else if (e == 't') t.text.push_back('\t');
                    else if (e == '\\') t.text.push_back('\\');
                    else {
                        error = std::string("unknown escape \\") + e;
                        return false;
                    }
                    continue;
                }
                t.text.push_back(d);
            }
            if (!closed) {
                error = "unterminated quoted text";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') t.text.push_back(line[i++]);
        }
        out.push_back(std::move(t));
    }
    return true;
}

bool parseOne(std::string_view s, std::int64_t& out) {
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || v > 0xFFFFFFFFull) return false;
    out = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

// A number, or several joined by '|' (ORed).
bool parseNumber(const Token& t, std::int64_t& out) {
    if (t.quoted) return false;
    std::string_view s = t.text;
    std::int64_t acc = 0;
    bool any = false;
    while (true) {
        const size_t bar = s.find('|');
        std::int64_t v;
        if (!parseOne(s.substr(0, bar), v)) return false;
        acc = any ? (acc | v) : v;
        any = true;
        if (bar == std::string_view::npos) break;
        s.remove_prefix(bar + 1);
    }
    out = acc;
    return true;
}

bool inRange(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// Runs `statement` for each non-blank, non-comment line with its tokens.
template <typename F>
void eachLine(std::string_view text, std::vector<TemplateProblem>* problems, bool& clean, F statement,
              bool quotedFirst = false) {
    int lineNo = 0;
    std::vector<Token> tokens;
    std::string error;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        std::string message;
        if (!tokenize(line, tokens, error)) {
            message = error;
        } else if (tokens.front().quoted && !quotedFirst) {
            message = "a line must start with a keyword or key";
        } else {
            message = statement(tokens);
        }
        if (!message.empty()) {
            clean = false;
            if (problems) problems->push_back({lineNo, std::move(message)});
        }
    }
}

std::u16string wide(const Token& t) { return platform::text::fromUtf8(t.text); }

}  // namespace

std::optional<DialogTemplate> parseDialog(std::string_view text, std::vector<TemplateProblem>* problems) {
    DialogTemplate d;
    bool haveDialog = false;
    bool clean = true;
    eachLine(text, problems, clean, [&](const std::vector<Token>& t) -> std::string {
        const std::string& kw = t[0].text;
        std::int64_t v[8];
        auto numbers = [&](size_t from, size_t count) {
            for (size_t i = 0; i < count; ++i) {
                if (!parseNumber(t[from + i], v[i])) return false;
            }
            return true;
        };
        if (kw == "DIALOG") {
            if (t.size() != 5 || !numbers(1, 4)) return "DIALOG needs x y cx cy";
            if (!inRange(v[2], 0, 32767) || !inRange(v[3], 0, 32767)) return "dialog size out of range";
            d.x = static_cast<int>(v[0]);
            d.y = static_cast<int>(v[1]);
            d.cx = static_cast<int>(v[2]);
            d.cy = static_cast<int>(v[3]);
            haveDialog = true;
        } else if (kw == "STYLE" || kw == "EXSTYLE") {
            if (t.size() != 2 || !numbers(1, 1) || v[0] < 0) return kw + " needs one number";
            (kw == "STYLE" ? d.style : d.exStyle) = static_cast<std::uint32_t>(v[0]);
        } else if (kw == "CAPTION") {
            if (t.size() != 2 || !t[1].quoted) return "CAPTION needs a quoted text";
            d.caption = wide(t[1]);
        } else if (kw == "FONT") {
            if (t.size() != 3 || !numbers(1, 1) || !t[2].quoted || !inRange(v[0], 1, 72)) {
                return "FONT needs a point size (1-72) and a quoted face name";
            }
            d.pointSize = static_cast<int>(v[0]);
            d.faceName = wide(t[2]);
        } else if (kw == "CONTROL") {
            if (t.size() != 9 && t.size() != 10) return "CONTROL needs id class text style x y cx cy [exstyle]";
            if (!t[2].quoted || !t[3].quoted) return "CONTROL class and text must be quoted";
            std::int64_t id;
            if (!parseNumber(t[1], id) || !inRange(id, -1, 65535)) return "bad control id";
            if (!numbers(4, 5) || v[0] < 0) return "bad control style or rectangle";
            std::int64_t ex = 0;
            if (t.size() == 10 && (!parseNumber(t[9], ex) || ex < 0)) return "bad control extended style";
            for (int i = 1; i < 5; ++i) {
                if (!inRange(v[i], -32768, 32767)) return "control rectangle out of range";
            }
            if (t[2].text.empty()) return "empty control class";
            d.items.push_back(DialogItem{static_cast<int>(id), wide(t[2]), wide(t[3]), static_cast<std::uint32_t>(v[0]),
                                         static_cast<std::uint32_t>(ex), static_cast<int>(v[1]), static_cast<int>(v[2]),
                                         static_cast<int>(v[3]), static_cast<int>(v[4])});
        } else {
            return "unknown statement " + kw;
        }
        return {};
    });
    if (!haveDialog) {
        if (problems) problems->push_back({0, "no DIALOG line"});
        return std::nullopt;
    }
    return d;
}

namespace {

bool menuFlag(const std::string& word, std::uint32_t& flags) {
    static const std::map<std::string, std::uint32_t> names = {
        {"GRAYED", kMenuGrayed},         {"DISABLED", kMenuDisabled}, {"CHECKED", kMenuChecked},
        {"MENUBREAK", kMenuBreak},       {"MENUBARBREAK", kMenuBarBreak}, {"HELP", kMenuHelp},
        {"OWNERDRAW", kMenuOwnerDraw},
    };
    auto it = names.find(word);
    if (it == names.end()) return false;
    flags |= it->second;
    return true;
}

}  // namespace

std::optional<std::vector<MenuNode>> parseMenu(std::string_view text, std::vector<TemplateProblem>* problems) {
    std::vector<MenuNode> top;
    std::vector<MenuNode*> open;  // popups being filled, innermost last
    bool clean = true;
    auto current = [&]() -> std::vector<MenuNode>& { return open.empty() ? top : open.back()->children; };
    eachLine(text, problems, clean, [&](const std::vector<Token>& t) -> std::string {
        const std::string& kw = t[0].text;
        MenuNode node;
        size_t flagsFrom = 0;
        if (kw == "POPUP") {
            if (t.size() < 2 || !t[1].quoted) return "POPUP needs a quoted text";
            node.text = wide(t[1]);
            node.flags = kMenuPopup;
            flagsFrom = 2;
        } else if (kw == "MENUITEM") {
            std::int64_t id;
            if (t.size() < 3 || !parseNumber(t[1], id) || !inRange(id, 1, 65535) || !t[2].quoted) {
                return "MENUITEM needs a command id (1-65535) and a quoted text";
            }
            node.id = static_cast<std::uint32_t>(id);
            node.text = wide(t[2]);
            flagsFrom = 3;
        } else if (kw == "SEPARATOR") {
            if (t.size() != 1) return "SEPARATOR takes nothing";
            node.flags = kMenuSeparator;
            flagsFrom = 1;
        } else if (kw == "END") {
            if (t.size() != 1) return "END takes nothing";
            if (open.empty()) return "END without POPUP";
            open.pop_back();
            return {};
        } else {
            return "unknown statement " + kw;
        }
        for (size_t i = flagsFrom; i < t.size(); ++i) {
            if (t[i].quoted || !menuFlag(t[i].text, node.flags)) return "unknown menu flag " + t[i].text;
        }
        auto& list = current();
        list.push_back(std::move(node));
        if (kw == "POPUP") open.push_back(&list.back());
        return {};
    });
    // Pointers into `open` stay valid: a popup's list only grows while it is
    // the innermost one, and outer lists are not touched until it closes.
    if (!open.empty()) {
        if (problems) problems->push_back({0, "POPUP without END"});
        return std::nullopt;
    }
    return top;
}

namespace {

bool virtualKeyName(const std::string& name, std::uint16_t& vk) {
    static const std::map<std::string, std::uint16_t> names = {
        {"VK_BACK", 0x08},   {"VK_TAB", 0x09},    {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B}, {"VK_SPACE", 0x20},
        {"VK_PRIOR", 0x21},  {"VK_NEXT", 0x22},   {"VK_END", 0x23},    {"VK_HOME", 0x24},   {"VK_LEFT", 0x25},
        {"VK_UP", 0x26},     {"VK_RIGHT", 0x27},  {"VK_DOWN", 0x28},   {"VK_INSERT", 0x2D}, {"VK_DELETE", 0x2E},
        {"VK_HELP", 0x2F},   {"VK_ADD", 0x6B},    {"VK_SUBTRACT", 0x6D}, {"VK_MULTIPLY", 0x6A},
        {"VK_DIVIDE", 0x6F}, {"VK_DECIMAL", 0x6E}, {"VK_PAUSE", 0x13},  {"VK_SCROLL", 0x91},
        {"VK_NUMPAD0", 0x60},
    };
    if (auto it = names.find(name); it != names.end()) {
        vk = it->second;
        return true;
    }
    if (name.size() >= 5 && name.compare(0, 4, "VK_F") == 0) {
        int n = 0;
        auto [ptr, ec] = std::from_chars(name.data() + 4, name.data() + name.size(), n);
        if (ec == std::errc() && ptr == name.data() + name.size() && n >= 1 && n <= 24) {
            vk = static_cast<std::uint16_t>(0x70 + n - 1);
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::vector<AccelEntry>> parseAccelerators(std::string_view text, std::vector<TemplateProblem>* problems) {
    std::vector<AccelEntry> out;
    bool clean = true;
    eachLine(
        text, problems, clean,
        [&](const std::vector<Token>& t) -> std::string {
            if (t.size() < 2) return "an accelerator needs a key and a command";
            AccelEntry e;
            bool named = false;
            std::int64_t n;
            if (t[0].quoted) {
                const std::u16string k = wide(t[0]);
                if (k.size() != 1) return "a quoted key must be one character";
                e.key = k[0];
            } else if (t[0].text.size() == 2 && t[0].text[0] == '^' && t[0].text[1] >= 'A' && t[0].text[1] <= 'Z') {
                e.key = static_cast<std::uint16_t>(t[0].text[1] - 'A' + 1);
            } else if (virtualKeyName(t[0].text, e.key)) {
                named = true;
            } else if (parseNumber(t[0], n) && inRange(n, 1, 0xFFFF)) {
                e.key = static_cast<std::uint16_t>(n);
            } else {
                return "bad accelerator key " + t[0].text;
            }
            if (!parseNumber(t[1], n) || !inRange(n, 1, 0xFFFF)) return "bad accelerator command";
            e.cmd = static_cast<std::uint16_t>(n);
            if (named) e.fVirt |= kAccelVirtKey;
            for (size_t i = 2; i < t.size(); ++i) {
                const std::string& f = t[i].text;
                if (t[i].quoted) return "unknown accelerator flag";
                if (f == "VIRTKEY") e.fVirt |= kAccelVirtKey;
                else if (f == "SHIFT") e.fVirt |= kAccelShift;
                else if (f == "CONTROL") e.fVirt |= kAccelControl;
                else if (f == "ALT") e.fVirt |= kAccelAlt;
                else if (f == "NOINVERT") e.fVirt |= kAccelNoInvert;
                else return "unknown accelerator flag " + f;
            }
            if (e.fVirt & kAccelVirtKey) {
                if (t[0].quoted && e.key >= 'a' && e.key <= 'z') e.key = static_cast<std::uint16_t>(e.key - 'a' + 'A');
            } else if (e.fVirt & (kAccelShift | kAccelControl)) {
                return "SHIFT and CONTROL need VIRTKEY";
            }
            out.push_back(e);
            return {};
        },
        true);
    return out;
}

std::optional<ToolbarRecord> parseToolbar(std::string_view text, std::vector<TemplateProblem>* problems) {
    ToolbarRecord r;
    bool clean = true;
    eachLine(text, problems, clean, [&](const std::vector<Token>& t) -> std::string {
        const std::string& kw = t[0].text;
        std::int64_t a, b;
        if (kw == "VERSION") {
            if (t.size() != 2 || !parseNumber(t[1], a) || !inRange(a, 0, 0xFFFF)) return "VERSION needs a number";
            r.version = static_cast<std::uint16_t>(a);
        } else if (kw == "SIZE") {
            if (t.size() != 3 || !parseNumber(t[1], a) || !parseNumber(t[2], b) || !inRange(a, 1, 0xFFFF) ||
                !inRange(b, 1, 0xFFFF)) {
                return "SIZE needs a width and a height";
            }
            r.width = static_cast<std::uint16_t>(a);
            r.height = static_cast<std::uint16_t>(b);
        } else if (kw == "BUTTON") {
            if (t.size() != 2 || !parseNumber(t[1], a) || !inRange(a, 1, 0xFFFF)) return "BUTTON needs a command id";
            r.ids.push_back(static_cast<std::uint16_t>(a));
        } else if (kw == "SEPARATOR") {
            if (t.size() != 1) return "SEPARATOR takes nothing";
            r.ids.push_back(0);
        } else {
            return "unknown statement " + kw;
        }
        return {};
    });
    if (r.ids.size() > 0xFFFF) return std::nullopt;
    return r;
}

std::vector<std::uint8_t> toolbarBytes(const ToolbarRecord& record) {
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put(record.version);
    put(record.width);
    put(record.height);
    put(static_cast<std::uint16_t>(record.ids.size()));
    for (std::uint16_t id : record.ids) put(id);
    return out;
}

std::optional<ToolbarRecord> readToolbarBytes(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 8) return std::nullopt;
    auto get = [&](std::size_t at) { return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)); };
    ToolbarRecord r;
    r.version = get(0);
    r.width = get(2);
    r.height = get(4);
    const std::size_t count = get(6);
    if ((size - 8) / 2 < count) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) r.ids.push_back(get(8 + 2 * i));
    return r;
}

std::string_view embeddedTemplateText(TemplateKind kind, std::uint32_t id) {
    for (const EmbeddedTemplate* e = kEmbeddedTemplates; e->text; ++e) {
        if (e->kind == static_cast<int>(kind) && e->id == id) return std::string_view(e->text, e->size);
    }
    return {};
}

namespace {

// Parsed templates by number, kept for the life of the process.
template <typename T, typename Parse>
const T* cached(TemplateKind kind, std::uint32_t id, Parse parse) {
    static std::mutex mutex;
    static std::map<std::uint32_t, std::optional<T>>* cache = new std::map<std::uint32_t, std::optional<T>>;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache->find(id);
    if (it == cache->end()) {
        const std::string_view text = embeddedTemplateText(kind, id);
        it = cache->emplace(id, text.data() ? parse(text) : std::nullopt).first;
    }
    return it->second ? &*it->second : nullptr;
}

}  // namespace

const DialogTemplate* findDialog(std::uint32_t id) {
    return cached<DialogTemplate>(TemplateKind::Dialog, id, [](std::string_view t) { return parseDialog(t); });
}
const std::vector<MenuNode>* findMenu(std::uint32_t id) {
    return cached<std::vector<MenuNode>>(TemplateKind::Menu, id, [](std::string_view t) { return parseMenu(t); });
}
const std::vector<AccelEntry>* findAccelerators(std::uint32_t id) {
    return cached<std::vector<AccelEntry>>(TemplateKind::Accelerators, id,
                                           [](std::string_view t) { return parseAccelerators(t); });
}
const ToolbarRecord* findToolbar(std::uint32_t id) {
    return cached<ToolbarRecord>(TemplateKind::Toolbar, id, [](std::string_view t) { return parseToolbar(t); });
}

}  // namespace resources
