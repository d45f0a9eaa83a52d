/*
 * Turns a tree of registry keys and values into line-based text and back, and looks up, adds and
 * removes entries in that tree. serialize walks the tree depth first, writing a bracketed path
 * line for a key and then its class and values; parse attaches such lines to the key line last
 * read, so line order carries meaning. The append and read helpers mirror each other and must
 * change together, or stored text would be refused or misread. Children and values stay sorted by
 * case-folded name, which the shared binary search depends on.
 */
#include "platform/system/registry_format.h"

#include <algorithm>
#include <cstdint>

#include "platform/system/text.h"

namespace platform::registry::format {
namespace {

// Same numbers as the REG_* types in registry.h. They also appear inside "hex(n):" in stored text,
// so changing one changes the meaning of existing files.
constexpr DWORD kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4, kMultiSz = 7, kQword = 11;

// Gives the first entry whose folded name is not less than `folded`: either the match or the place
// to insert. Callers must still compare the name, and an entry's folded name must not change while
// it is in the list.
template <typename Vec>
auto lowerBound(Vec& v, const std::u16string& folded) {
    return std::lower_bound(v.begin(), v.end(), folded,
                            [](const auto& e, const std::u16string& f) { return foldedOf(e) < f; });
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
// Newline and carriage return count as control characters, so both writers escape them; a raw one
// inside a name would break the one-record-per-line layout that parse splits on.
bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7F;
}

const char kHex[] = "0123456789ABCDEF";

// Emits the highest four bits first and always four digits, so the reader needs no end mark: '%'
// (0x25) gives 0025.
void appendUnitHex(std::string& out, char16_t c) {
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(c >> shift) & 0xF];
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Four hex digits at `pos` as one UTF-16 unit.
bool readUnitHex(std::string_view s, size_t pos, char16_t& out) {
    // Refuses a sequence cut short by the end of the text before any digit is read; `out` is set
    // only on success.
    if (pos + 4 > s.size()) {
        return false;
    }
    unsigned v = 0;
    for (size_t i = pos; i < pos + 4; ++i) {
        int d = hexDigit(s[i]);
        if (d < 0) {
            return false;
        }
        v = (v << 4) | static_cast<unsigned>(d);
    }
    out = static_cast<char16_t>(v);
    return true;
}

// Writes `s` as UTF-8 where it can; the units that `special` picks (and lone
// surrogates, which UTF-8 cannot carry) go through `escape`.
template <typename Special, typename Escape>
void appendEscaped(std::string& out, std::u16string_view s, Special special, Escape escape) {
    size_t runStart = 0;
    // Converts a whole run of ordinary units at once, up to but not including `end`. It has to run
    // before each escape is written, or the output would lose its order.
    auto flush = [&](size_t end) {
        if (end > runStart) {
            out += text::toUtf8(s.substr(runStart, end - runStart));
        }
    };
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        // A proper surrogate pair is one character, so both halves stay in the current run. D83D
        // DE00 is skipped as a unit here, while D83D followed by 'a' falls through to the escape
        // below.
        if (isHighSurrogate(c) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) {
            ++i;
            continue;
        }
        if (special(c) || isHighSurrogate(c) || isLowSurrogate(c)) {
            flush(i);
            escape(out, c);
            runStart = i + 1;
        }
    }
    flush(s.size());
}

// Used for value names, class names and string data. Quotes and backslashes are escaped, so the
// first bare quote ends the text and an '=' inside a name needs no special care.
void appendQuoted(std::string& out, std::u16string_view s) {
    out += '"';
    appendEscaped(
        out, s, [](char16_t c) { return c == u'\\' || c == u'"' || isControl(c); },
        [](std::string& o, char16_t c) {
            switch (c) {
                case u'\\':
                    o += "\\\\";
                    break;
                case u'"':
                    o += "\\\"";
                    break;
                case 0:
                    o += "\\0";
                    break;
                case u'\n':
                    o += "\\n";
                    break;
                case u'\r':
                    o += "\\r";
                    break;
                case u'\t':
                    o += "\\t";
                    break;
                default:
                    o += "\\u";
                    appendUnitHex(o, c);
            }
        });
    out += '"';
}

// Key names use '%' and four hex digits instead of backslash escapes, because the backslash
// separates names in a path. "50%" becomes "50%0025". A ']' needs no escape, since the reader
// checks only the first and last characters of the line.
void appendKeyName(std::string& out, std::u16string_view s) {
    appendEscaped(
        out, s, [](char16_t c) { return c == u'%' || isControl(c); },
        [](std::string& o, char16_t c) {
            o += '%';
            appendUnitHex(o, c);
        });
}

// Reads a quoted text starting at the opening quote at `pos`; `pos` ends after
// the closing quote.
bool readQuoted(std::string_view s, size_t& pos, std::u16string& out) {
    if (pos >= s.size() || s[pos] != '"') {
        return false;
    }
    ++pos;
    out.clear();
    size_t runStart = pos;
    // Decodes the bytes between escapes as one piece, so a multi-byte UTF-8 character is not
    // split. Scanning for quotes and backslashes byte by byte works because neither byte occurs
    // inside such a character.
    auto flush = [&](size_t end) {
        if (end > runStart) {
            out += text::fromUtf8(s.substr(runStart, end - runStart));
        }
    };
    while (pos < s.size()) {
        char c = s[pos];
        if (c == '"') {
            flush(pos);
            ++pos;
            return true;
        }
        if (c != '\\') {
            ++pos;
            continue;
        }
        flush(pos);
        if (pos + 1 >= s.size()) {
            return false;
        }
        char e = s[pos + 1];
        pos += 2;
        switch (e) {
            case '\\':
                out += u'\\';
                break;
            case '"':
                out += u'"';
                break;
            case '0':
                out += char16_t(0);
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'u': {
                char16_t unit;
                if (!readUnitHex(s, pos, unit)) {
                    return false;
                }
                out += unit;
                pos += 4;
                break;
            }
            // An unknown escape fails the whole text instead of being kept literally, which would
            // silently change the stored name or data.
            default:
                return false;
        }
        runStart = pos;
    }
    return false;
}

// Undoes appendKeyName for one path segment; the caller has already split at the backslashes.
bool readKeyName(std::string_view s, std::u16string& out) {
    out.clear();
    size_t runStart = 0;
    auto flush = [&](size_t end) {
        if (end > runStart) {
            out += text::fromUtf8(s.substr(runStart, end - runStart));
        }
    };
    size_t pos = 0;
    while (pos < s.size()) {
        if (s[pos] != '%') {
            ++pos;
            continue;
        }
        flush(pos);
        char16_t unit;
        if (!readUnitHex(s, pos + 1, unit)) {
            return false;
        }
        out += unit;
        // One '%' plus four digits.
        pos += 5;
        runStart = pos;
    }
    flush(pos);
    // The limits apply to the decoded name in UTF-16 units, not to the escaped bytes. The
    // backslash test catches "%005C", which would otherwise put a separator inside a single name.
    return !out.empty() && out.size() <= kMaxKeyNameChars &&
           out.find(u'\\') == std::u16string::npos;
}

// Accepts digits only, without sign or spaces. Twenty characters is the length of the largest
// 64-bit number, 18446744073709551615. `max` must be at least 9, or `max - d` could wrap.
bool readDecimal(std::string_view s, std::uint64_t max, std::uint64_t& out) {
    if (s.empty() || s.size() > 20) {
        return false;
    }
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `v` cannot overflow. With max 4294967295 and v 429496729, a
        // next digit 5 passes, since 4294967290 / 10 equals v, but 6 gives 429496728 and is
        // refused.
        if (v > (max - d) / 10) {
            return false;
        }
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// Two digits per byte; empty text is valid and gives empty data. On a bad digit `out` keeps the
// bytes read so far.
bool readHexBytes(std::string_view s, std::vector<BYTE>& out) {
    if (s.size() % 2 != 0) {
        return false;
    }
    out.clear();
    out.reserve(s.size() / 2);
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

void appendHexBytes(std::string& out, const std::vector<BYTE>& data) {
    for (BYTE b : data) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
}

bool isStringType(DWORD t) {
    return t == kSz || t == kExpandSz || t == kMultiSz;
}

// A string value whose bytes are whole UTF-16 units ending in a terminator can
// be written as text.
bool isTerminatedText(const std::vector<BYTE>& d) {
    return d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0;
}

// Expects at most 8 bytes, as more would shift the high ones out. It starts at the last, most
// significant byte: 01 02 00 00 gives 0x0201, which is 513.
std::uint64_t littleEndian(const std::vector<BYTE>& d) {
    std::uint64_t v = 0;
    for (size_t i = d.size(); i-- > 0;) {
        v = (v << 8) | d[i];
    }
    return v;
}

// Picks the readable form only when reading it back restores the same bytes. A string without a
// terminator or with an odd byte count, or a dword that is not 4 bytes long, goes out as
// "hex(type):" so that its type and bytes survive.
void appendData(std::string& out, const Value& v) {
    const auto& d = v.data;
    if (isStringType(v.type) && isTerminatedText(d)) {
        out += v.type == kSz ? "sz:" : v.type == kExpandSz ? "expand_sz:" : "multi_sz:";
        // Leaves out just the final terminator, which readData puts back. A multi-string "a"
        // ending in two zero units has 6 bytes, so 6 / 2 - 1 = 2 units are written, as "a\0". The
        // size check above keeps the subtraction from wrapping.
        std::u16string units(d.size() / 2 - 1, u'\0');
        for (size_t i = 0; i < units.size(); ++i) {
            units[i] = static_cast<char16_t>(d[2 * i] | (d[2 * i + 1] << 8));
        }
        appendQuoted(out, units);
    } else if (v.type == kDword && d.size() == 4) {
        out += "dword:" + std::to_string(littleEndian(d));
    } else if (v.type == kQword && d.size() == 8) {
        out += "qword:" + std::to_string(littleEndian(d));
    } else if (v.type == kBinary) {
        out += "binary:";
        appendHexBytes(out, d);
    } else {
        out += "hex(" + std::to_string(v.type) + "):";
        appendHexBytes(out, d);
    }
}

void putLittleEndian(std::vector<BYTE>& d, std::uint64_t v, size_t bytes) {
    d.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        d[i] = static_cast<BYTE>(v >> (8 * i));
    }
}

// Splits at the first colon, so later colons belong to the data. `type` and `data` may already be
// changed when it returns false.
bool readData(std::string_view s, DWORD& type, std::vector<BYTE>& data) {
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view token = s.substr(0, colon);
    std::string_view rest = s.substr(colon + 1);
    if (token == "sz" || token == "expand_sz" || token == "multi_sz") {
        type = token == "sz" ? kSz : token == "expand_sz" ? kExpandSz : kMultiSz;
        size_t pos = 0;
        std::u16string units;
        // The closing quote must end the line; trailing characters make the value unsound.
        if (!readQuoted(rest, pos, units) || pos != rest.size()) {
            return false;
        }
        data.clear();
        data.reserve(units.size() * 2 + 2);
        for (char16_t u : units) {
            data.push_back(static_cast<BYTE>(u & 0xFF));
            data.push_back(static_cast<BYTE>(u >> 8));
        }
        data.push_back(0);
        data.push_back(0);
        return true;
    }
    std::uint64_t n = 0;
    if (token == "dword" || token == "qword") {
        const bool dword = token == "dword";
        if (!readDecimal(rest, dword ? 0xFFFFFFFFull : ~0ull, n)) {
            return false;
        }
        type = dword ? kDword : kQword;
        putLittleEndian(data, n, dword ? 4 : 8);
        return true;
    }
    if (token == "binary") {
        type = kBinary;
        return readHexBytes(rest, data);
    }
    // "hex(" and ")" take 5 characters, so more than 5 guarantees a type number: for "hex(4)" the
    // inner part is substr(4, 1), "4".
    if (token.size() > 5 && token.substr(0, 4) == "hex(" && token.back() == ')' &&
        readDecimal(token.substr(4, token.size() - 5), 0xFFFFFFFFull, n)) {
        type = static_cast<DWORD>(n);
        return readHexBytes(rest, data);
    }
    return false;
}

// "[path]" line: the key, created as needed; null when the line is unsound.
Key* readKeyLine(std::string_view line, Key& root) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
        return nullptr;
    }
    std::string_view path = line.substr(1, line.size() - 2);
    if (path.empty()) {
        return &root;
    }
    // Check the whole path before creating anything, so that a bad line adds
    // no half path.
    std::vector<std::u16string> names;
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string_view segment = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::u16string name;
        // Tested before the name is added, so a path of exactly kMaxDepth names is accepted and
        // one more is refused. An empty segment, as in "A\\\\B" with two adjacent separators,
        // fails in readKeyName.
        if (!readKeyName(segment, name) || names.size() == kMaxDepth) {
            return nullptr;
        }
        names.push_back(std::move(name));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    Key* key = &root;
    // Existing keys are found regardless of case and keep their spelling, so a repeated path line
    // continues the same key instead of making a second one.
    for (auto& name : names) {
        Key* next = key->child(name);
        key = next != nullptr ? next : &key->addChild(std::move(name));
    }
    return key;
}

bool readValueLine(std::string_view line, Key& key) {
    std::u16string name;
    size_t pos = 0;
    // '@' stands for the default value, whose name is empty, so `name` is left as it is.
    if (!line.empty() && line[0] == '@') {
        pos = 1;
    } else if (!readQuoted(line, pos, name) || name.size() > kMaxValueNameChars) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') {
        return false;
    }
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!readData(line.substr(pos + 1), type, data)) {
        return false;
    }
    // Touches the key only after the whole line has parsed, so a bad line neither adds an empty
    // value nor damages an existing one. For a repeated name the last sound line wins.
    Value& v = key.setValue(name);
    v.type = type;
    v.data = std::move(data);
    return true;
}

// `path` is one buffer shared by the whole recursion and holds this key's escaped path on entry;
// it is unchanged on return. A key without values still gets its line, so empty keys are kept.
void appendKey(std::string& out, const Key& key, std::string& path) {
    out += '[';
    out += path;
    out += "]\n";
    if (!key.className.empty()) {
        out += "class=";
        appendQuoted(out, key.className);
        out += '\n';
    }
    // Values must come before the children: once a child's path line is written, parse would
    // attach later values to that child.
    for (const Value& v : key.values) {
        if (v.name.empty()) {
            out += '@';
        } else {
            appendQuoted(out, v.name);
        }
        out += '=';
        appendData(out, v);
        out += '\n';
    }
    for (const auto& child : key.children) {
        // Remembers the length so that siblings start from the same parent path: "A" grows to
        // "A\\B" for the child and is cut back to "A".
        const size_t mark = path.size();
        if (!path.empty()) {
            path += '\\';
        }
        appendKeyName(path, child->name);
        appendKey(out, *child, path);
        path.resize(mark);
    }
}

}  // namespace

Key* Key::child(std::u16string_view n) {
    std::u16string f = text::foldCase(n);
    auto it = lowerBound(children, f);
    return (it != children.end() && (*it)->folded == f) ? it->get() : nullptr;
}

// Does not look for an existing child of that name, so callers check with child() first. The new
// key holds a plain pointer to this one and takes over its `root`. The returned reference survives
// later insertions, because the list holds pointers to the keys.
Key& Key::addChild(std::u16string n) {
    auto k = std::make_shared<Key>();
    k->folded = text::foldCase(n);
    k->name = std::move(n);
    k->parent = this;
    k->root = root;
    auto it = lowerBound(children, k->folded);
    return **children.insert(it, std::move(k));
}

// Finds the place by name but removes only if the entry is `c` itself, not another key of the same
// name; otherwise the result is null. The returned pointer keeps the detached key alive after the
// erase, and its cleared `parent` marks it as out of the tree.
std::shared_ptr<Key> Key::removeChild(Key& c) {
    auto it = lowerBound(children, c.folded);
    if (it == children.end() || it->get() != &c) {
        return nullptr;
    }
    std::shared_ptr<Key> kept = std::move(*it);
    children.erase(it);
    kept->parent = nullptr;
    return kept;
}

Value* Key::value(std::u16string_view n) {
    std::u16string f = text::foldCase(n);
    auto it = lowerBound(values, f);
    return (it != values.end() && it->folded == f) ? &*it : nullptr;
}

// Returns the existing entry with its type, data and original spelling, or inserts one at the
// sorted position. The caller fills in type and data.
Value& Key::setValue(std::u16string_view n) {
    std::u16string f = text::foldCase(n);
    auto it = lowerBound(values, f);
    if (it != values.end() && it->folded == f) {
        return *it;
    }
    Value v;
    v.name = std::u16string(n);
    v.folded = std::move(f);
    return *values.insert(it, std::move(v));
}

bool Key::removeValue(std::u16string_view n) {
    std::u16string f = text::foldCase(n);
    auto it = lowerBound(values, f);
    if (it == values.end() || it->folded != f) {
        return false;
    }
    values.erase(it);
    return true;
}

// Adds to whatever `root` already holds. Bad lines are counted and skipped, so one damaged line
// does not cost the rest of the file.
void parse(std::string_view text, Key& root, ParseReport& report) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // Value and class lines ahead of the first key line belong to the root.
    Key* current = &root;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            // A last line without a newline is dropped even if it would parse, since it may have
            // been cut: "dword:12" could be the start of "dword:1234". It is reported separately
            // and not counted as a bad line.
            report.truncated = true;
            break;
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == ';') {
            continue;
        }
        bool ok = false;
        if (line[0] == '[') {
            // A bad key line sets `current` to null, so the lines under it are counted as bad
            // rather than landing in the previous key.
            current = readKeyLine(line, root);
            ok = current != nullptr;
        } else if (current == nullptr) {
            ok = false;  // belongs to a key line that was skipped
        } else if (line.substr(0, 6) == "class=") {
            size_t q = 6;
            std::u16string cls;
            ok = readQuoted(line, q, cls) && q == line.size() && cls.size() <= kMaxClassChars;
            if (ok) {
                current->className = std::move(cls);
            }
        } else {
            ok = readValueLine(line, *current);
        }
        if (!ok) {
            ++report.badLines;
        }
    }
}

// The heading lines start with ';', which parse skips. `rootName` is written unescaped and must
// not contain a newline, or its remainder would be read as a data line.
std::string serialize(const Key& root, std::string_view rootName) {
    std::string out = "; Vexil registry store: ";
    out += rootName;
    out += "\n; Written by the program at every change; a line that does not parse is skipped.\n";
    std::string path;
    // The root gets its own "[]" line only when it has values or a class to carry. Otherwise its
    // children are written directly, giving the same text for them as appendKey would.
    if (!root.values.empty() || !root.className.empty()) {
        appendKey(out, root, path);
        return out;
    }
    for (const auto& child : root.children) {
        path.clear();
        appendKeyName(path, child->name);
        appendKey(out, *child, path);
    }
    return out;
}

}  // namespace platform::registry::format
