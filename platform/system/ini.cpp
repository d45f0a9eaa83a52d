/*
 * Keeps an INI file as a list of lines and builds the Windows private-profile calls on top of that
 * list. parse splits the bytes into lines holding their raw text and line end, and classify
 * derives kind, name and value from the raw text, so comments and odd lines survive an edit.
 * Look-ups scan the lines in file order and ignore case in names. Each profile call loads the file
 * anew under one shared mutex; a write also changes and saves it before letting the mutex go.
 */
#include "platform/system/ini.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "platform/system/config_folder.h"
#include "platform/system/text.h"

namespace platform::ini {
namespace {
namespace fs = std::filesystem;

// A settings file beyond this is damaged: it is read in part and never saved.
constexpr size_t kMaxFileBytes = size_t(16) << 20;
// Stripped before the lines are split and put back by bytes(), so it never becomes part of the
// first line's name.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The carriage return counts as blank because parse takes only one off a line: "a=1\r\r\n" leaves
// "a=1\r" in raw, and trimming drops the rest.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

// The result points into the caller's text, which must outlive it.
std::u16string_view trim(std::u16string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool isValidUtf8(std::string_view s) {
    // fromUtf8 replaces every malformed sequence, so only valid text comes
    // back unchanged.
    return text::toUtf8(text::fromUtf8(s)) == s;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

// A comment that keeps a Windows-1252 file from reading as UTF-8 once the
// bytes that told them apart are gone; its last two bytes are not UTF-8.
constexpr std::string_view kAnsiMarker = "; encoding: Windows-1252 \xAB\xBB";

bool hasLineBreak(std::u16string_view s) {
    return s.find_first_of(u"\r\n") != std::u16string_view::npos;
}

}  // namespace

// A missing file returns with no lines, so a later save can create it. A failed or oversized read
// still parses the bytes it got, but clears complete_, and save then refuses, so a partial read
// cannot replace the whole file.
IniFile::IniFile(fs::path path) : path_(std::move(path)) {
    std::string bytes;
    switch (readSettingsFile(path_, kMaxFileBytes, bytes)) {
        case ReadStatus::Missing:
            return;
        case ReadStatus::Failed:
        case ReadStatus::TooLarge:
            complete_ = false;
            break;
        case ReadStatus::Ok:
            break;
    }
    parse(bytes);
}

// The result has no path, so save on it reports invalid_argument.
IniFile IniFile::fromBytes(std::string_view bytes) {
    IniFile f;
    f.parse(bytes);
    return f;
}

void IniFile::parse(std::string_view bytes) {
    lines_.clear();
    bom_ = bytes.substr(0, kBom.size()) == kBom;
    if (bom_) {
        bytes.remove_prefix(kBom.size());
    }
    // Must be settled before the loop, since classify decodes by it. One malformed sequence
    // anywhere makes the whole file Windows-1252; a pure ASCII file counts as UTF-8.
    ansi_ = !isValidUtf8(bytes);
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        Line line;
        // A last line without a line end keeps eol empty: "a=1\r\nb=2" gives "a=1" with "\r\n" and
        // "b=2" with nothing. bytes() can thus repeat the ending exactly, and setValue knows when
        // one has to be supplied.
        if (end == std::string_view::npos) {
            line.raw = std::string(bytes.substr(pos));
            pos = bytes.size();
        } else {
            line.raw = std::string(bytes.substr(pos, end - pos));
            line.eol = "\n";
            pos = end + 1;
            if (!line.raw.empty() && line.raw.back() == '\r') {
                line.raw.pop_back();
                line.eol = "\r\n";
            }
        }
        classify(line);
        lines_.push_back(std::move(line));
    }
}

std::u16string IniFile::decode(std::string_view raw) const {
    return ansi_ ? text::fromAnsi(raw) : text::fromUtf8(raw);
}

std::string IniFile::encode(std::u16string_view s) const {
    return ansi_ ? text::toAnsi(s) : text::toUtf8(s);
}

void IniFile::makeEncodable(std::u16string_view s) {
    if (!ansi_ || text::fromAnsi(text::toAnsi(s)) == s) {
        return;
    }
    // The text has characters Windows-1252 lacks: move the whole file to
    // UTF-8 rather than lose them. Every line keeps its text.
    for (Line& line : lines_) {
        line.raw = text::toUtf8(decode(line.raw));
    }
    // Cleared only after the loop, because decode still has to read the old bytes as Windows-1252
    // there. Name and value hold decoded text, so the lines need no new classify.
    ansi_ = false;
}

// Rebuilds the derived fields from raw, so it has to run again after raw is given new text. Blank
// lines, comments and lines without a usable name stay Other: they are written back but no look-up
// finds them.
void IniFile::classify(Line& line) const {
    line.kind = Line::Kind::Other;
    line.name.clear();
    line.value.clear();
    std::u16string text = decode(line.raw);
    std::u16string_view t = trim(text);
    if (t.empty() || t.front() == u';') {
        return;
    }
    if (t.front() == u'[') {
        std::u16string_view inner = t.substr(1);
        // Text after ']' is ignored, and without a ']' find returns npos and the rest of the line
        // is the name: "[ Main ] x" and "[Main" both give "Main".
        inner = inner.substr(0, inner.find(u']'));
        line.kind = Line::Kind::Section;
        line.name = std::u16string(trim(inner));
        return;
    }
    // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c". The value keeps its
    // blanks and any ';' here; value() does the trimming.
    size_t eq = text.find(u'=');
    if (eq == std::u16string::npos) {
        return;
    }
    std::u16string_view name = trim(std::u16string_view(text).substr(0, eq));
    if (name.empty()) {
        return;
    }
    line.kind = Line::Kind::Key;
    line.name = std::u16string(name);
    line.value = text.substr(eq + 1);
}

// The first line that has an ending decides for new lines, so an addition to a "\r\n" file gets
// "\r\n" too.
std::string IniFile::newLineEnd() const {
    for (const Line& line : lines_) {
        if (!line.eol.empty()) {
            return line.eol;
        }
    }
    return "\n";
}

// The first match wins, also across repeated sections of the same name. Keys above the first
// header belong to no section and are not found. The index holds only until lines_ changes.
std::optional<size_t> IniFile::findKey(std::u16string_view section, std::u16string_view key) const {
    section = trim(section);
    key = trim(key);
    bool inSection = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Line::Kind::Section) {
            inSection = text::equalNoCase(line.name, section);
        } else if (inSection && line.kind == Line::Kind::Key && text::equalNoCase(line.name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::u16string> IniFile::value(std::u16string_view section,
                                             std::u16string_view key) const {
    auto i = findKey(section, key);
    if (!i) {
        return std::nullopt;
    }
    std::u16string_view v = trim(lines_[*i].value);
    // One matching pair of quotes comes off after trimming, which lets a value keep outer blanks:
    // "' a '" gives " a ". A lone quote or an unequal pair stays.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::u16string(v);
}

namespace {
// Names in first-seen order, each once in any case.
class UniqueNames {
public:
    // The folded name decides whether it is new, while the list keeps the spelling seen first.
    void add(const std::u16string& name) {
        if (seen_.insert(text::foldCase(name)).second) {
            names_.push_back(name);
        }
    }
    // Moves the list out, so it is the last call on the object.
    std::vector<std::u16string> take() { return std::move(names_); }

private:
    std::unordered_set<std::u16string> seen_;
    std::vector<std::u16string> names_;
};
}  // namespace

std::vector<std::u16string> IniFile::sectionNames() const {
    UniqueNames names;
    for (const Line& line : lines_) {
        if (line.kind == Line::Kind::Section) {
            names.add(line.name);
        }
    }
    return names.take();
}

// Sections that repeat a name are merged into one list, matching the way findKey searches them.
std::vector<std::u16string> IniFile::keyNames(std::u16string_view section) const {
    section = trim(section);
    UniqueNames names;
    bool inSection = false;
    for (const Line& line : lines_) {
        if (line.kind == Line::Kind::Section) {
            inSection = text::equalNoCase(line.name, section);
        } else if (inSection && line.kind == Line::Kind::Key) {
            names.add(line.name);
        }
    }
    return names.take();
}

bool IniFile::setValue(std::u16string_view section, std::u16string_view key,
                       std::u16string_view value) {
    section = trim(section);
    key = trim(key);
    // Refuses, before any change, text that would read back differently: a line break would start
    // another line, ']' would end the header early, '=' would cut the key short, and a leading '['
    // or ';' would make it a header or comment.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) ||
        section.find(u']') != std::u16string_view::npos || key.empty() ||
        key.find(u'=') != std::u16string_view::npos || key.front() == u'[' || key.front() == u';') {
        return false;
    }
    // Before anything is encoded: this may move the whole file to UTF-8.
    makeEncodable(std::u16string(section) + std::u16string(key) + std::u16string(value));
    const std::string encodedValue = encode(value);
    const std::string eol = newLineEnd();

    if (auto i = findKey(section, key)) {
        // Keep the key as spelt in the file, and the blanks around '='.
        Line& line = lines_[*i];
        // Searching bytes is enough: '=' is one byte in both encodings and never part of another
        // character. findKey returns only key lines, so it is there. Setting "Size = 10" to 20
        // keeps "Size = " and replaces the rest.
        size_t cut = line.raw.find('=') + 1;
        while (cut < line.raw.size() && (line.raw[cut] == ' ' || line.raw[cut] == '\t')) {
            ++cut;
        }
        line.raw = line.raw.substr(0, cut) + encodedValue;
        classify(line);
        modified_ = true;
        return true;
    }

    Line keyLine;
    keyLine.raw = encode(key) + "=" + encodedValue;
    keyLine.eol = eol;
    classify(keyLine);

    // An existing section gets the key after its last key line.
    size_t insertAt = lines_.size();
    bool found = false;
    for (size_t i = 0; i < lines_.size() && !found; ++i) {
        if (lines_[i].kind == Line::Kind::Section && text::equalNoCase(lines_[i].name, section)) {
            found = true;
            insertAt = i + 1;
            // Blank lines and comments that close the section stay below the new key. With "[A]",
            // "x=1", "", "[B]", a new key in A goes in at index 2, before the blank. A section
            // without keys gets it right under the header.
            for (size_t j = i + 1; j < lines_.size() && lines_[j].kind != Line::Kind::Section;
                 ++j) {
                if (lines_[j].kind == Line::Kind::Key) {
                    insertAt = j + 1;
                }
            }
        }
    }
    std::vector<Line> added;
    if (!found) {
        // A new section is set off by a blank line, unless the file is empty or already ends in
        // one.
        if (!lines_.empty() && !trim(decode(lines_.back().raw)).empty()) {
            Line blank;
            blank.eol = eol;
            added.push_back(std::move(blank));
        }
        Line header;
        header.raw = "[" + encode(section) + "]";
        header.eol = eol;
        classify(header);
        added.push_back(std::move(header));
    }
    added.push_back(std::move(keyLine));
    // The line above may be the file's last and have no ending; without one, "x=1" and "y=2" would
    // join as "x=1y=2". This precedes the insert, while insertAt still refers to the old list.
    if (insertAt > 0 && lines_[insertAt - 1].eol.empty()) {
        lines_[insertAt - 1].eol = eol;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    modified_ = true;
    return true;
}

// Removes each match, not just the first, since a remaining duplicate would otherwise become the
// value that findKey returns.
bool IniFile::removeKey(std::u16string_view section, std::u16string_view key) {
    section = trim(section);
    key = trim(key);
    bool inSection = false;
    bool removed = false;
    for (size_t i = 0; i < lines_.size();) {
        const Line& line = lines_[i];
        if (line.kind == Line::Kind::Section) {
            inSection = text::equalNoCase(line.name, section);
        } else if (inSection && line.kind == Line::Kind::Key && text::equalNoCase(line.name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
            // The erase moved the next line to index i, so i must not advance.
            continue;
        }
        ++i;
    }
    modified_ = modified_ || removed;
    return removed;
}

// Takes out each section of that name, from its header to just before the next header, with the
// comments in between.
bool IniFile::removeSection(std::u16string_view section) {
    section = trim(section);
    bool removed = false;
    for (size_t i = 0; i < lines_.size();) {
        if (lines_[i].kind != Line::Kind::Section || !text::equalNoCase(lines_[i].name, section)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < lines_.size() && lines_[end].kind != Line::Kind::Section) {
            ++end;
        }
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i),
                     lines_.begin() + static_cast<std::ptrdiff_t>(end));
        removed = true;
    }
    modified_ = modified_ || removed;
    return removed;
}

std::string IniFile::bytes() const {
    std::string body;
    for (const Line& line : lines_) {
        body += line.raw;
        body += line.eol;
    }
    std::string out(bom_ ? kBom : std::string_view());
    // A Windows-1252 file whose only bytes that UTF-8 lacks were written away
    // would read back as UTF-8, changing the text of every other non-ASCII
    // value; a marker line keeps its encoding.
    if (ansi_ && !isAscii(body) && isValidUtf8(body)) {
        // The marker reads back as a comment line. Its bytes then make the body invalid as UTF-8,
        // so the next save does not add a second one.
        out += kAnsiMarker;
        out += newLineEnd();
    }
    out += body;
    return out;
}

std::error_code IniFile::save() {
    if (path_.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (!complete_) {
        return std::make_error_code(std::errc::io_error);
    }
    std::error_code ec = writeFileAtomically(path_, bytes());
    // After a failed write modified_ stays as it was, so the change still counts as unsaved.
    if (!ec) {
        modified_ = false;
    }
    return ec;
}

// Only a '/' makes the name a path of its own; a bare "app.ini" goes into the configuration
// folder. An empty result means there is no file to use, and callers have to test for it.
fs::path resolveProfilePath(std::u16string_view fileName) {
    if (fileName.empty()) {
        return {};
    }
    std::string name = text::toUtf8(fileName);
    if (name.find('/') != std::string::npos) {
        return fs::path(name);
    }
    fs::path folder = configFolder();
    return folder.empty() ? fs::path() : folder / name;
}

// Reads up to the first character that does not fit: "12px" gives 12, "0x1F" gives 1 * 16 + 15 =
// 31, and text without digits gives 0. Arithmetic is unsigned, so large numbers wrap and "-5"
// gives the value that converts back to -5 as an INT.
UINT parseProfileInt(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    UINT v = 0;
    if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        for (i += 2; i < s.size(); ++i) {
            char16_t c = s[i];
            UINT d;
            if (c >= u'0' && c <= u'9') {
                d = c - u'0';
            } else if (c >= u'a' && c <= u'f') {
                d = c - u'a' + 10;
            } else if (c >= u'A' && c <= u'F') {
                d = c - u'A' + 10;
            } else {
                break;
            }
            v = v * 16 + d;
        }
    } else {
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            v = v * 10 + static_cast<UINT>(s[i] - u'0');
        }
    }
    return negative ? 0u - v : v;
}

namespace {

// One lock serves all files and spans load, change and save, so two threads writing different keys
// do not undo each other. It is not recursive: a function holding it must not call another profile
// function.
std::mutex& profileMutex() {
    static std::mutex m;
    return m;
}

std::u16string_view viewOf(LPCWSTR s) {
    return s == nullptr ? std::u16string_view() : std::u16string_view(s);
}

// With no usable path the file is simply empty, so reads fall back to their defaults.
IniFile openProfile(LPCWSTR fileName) {
    fs::path path = resolveProfilePath(viewOf(fileName));
    return path.empty() ? IniFile() : IniFile(path);
}

// Needs size of at least 1, as size - 1 would wrap at 0. "hello" with size 4 stores "hel" and a
// terminator and returns 3.
DWORD copyText(std::u16string_view s, LPWSTR buffer, DWORD size) {
    const size_t n = std::min<size_t>(s.size(), size - 1);
    std::copy_n(s.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// Terminated names followed by one more terminator; cut short, the buffer
// still ends in two terminators.
DWORD copyList(const std::vector<std::u16string>& names, LPWSTR buffer, DWORD size) {
    std::u16string list;
    for (const auto& n : names) {
        list += n;
        list += u'\0';
    }
    list += u'\0';
    // Names "a" and "b" make five units, a 0 b 0 0, and return 4. With size 4 the cut below stores
    // a 0 0 0 and returns 2.
    if (list.size() <= size) {
        std::copy(list.begin(), list.end(), buffer);
        return static_cast<DWORD>(list.size() - 1);
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::copy_n(list.begin(), size - 2, buffer);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

}  // namespace
}  // namespace platform::ini

namespace ini = platform::ini;

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer,
                               DWORD size, LPCWSTR fileName) {
    // The copy helpers write at least a terminator, so they rely on this check.
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::lock_guard lock(ini::profileMutex());
    ini::IniFile file = ini::openProfile(fileName);
    if (section == nullptr) {
        return ini::copyList(file.sectionNames(), buffer, size);
    }
    if (key == nullptr) {
        return ini::copyList(file.keyNames(section), buffer, size);
    }
    // A key that is present but empty returns the empty text, not the default.
    if (auto v = file.value(section, key)) {
        return ini::copyText(*v, buffer, size);
    }
    std::u16string_view fallback = ini::viewOf(defaultText);
    // Only spaces at the end of the default are dropped; leading blanks and tabs stay.
    while (!fallback.empty() && fallback.back() == u' ') {
        fallback.remove_suffix(1);
    }
    return ini::copyText(fallback, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    if (section == nullptr || key == nullptr) {
        return static_cast<UINT>(defaultValue);
    }
    std::optional<std::u16string> v;
    {
        // The lock covers just the file access. The value is an owned string, so it outlives both
        // the temporary file and this block.
        std::lock_guard lock(ini::profileMutex());
        v = ini::openProfile(fileName).value(section, key);
    }
    // An empty value gives the default, but one without digits, such as "abc", gives 0.
    if (!v || v->empty()) {
        return static_cast<UINT>(defaultValue);
    }
    return ini::parseProfileInt(*v);
}

// The null section selects the list of section names. The lock is taken inside that call, so it
// must not be taken here.
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName) {
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, size, fileName);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    if (section == nullptr) {
        return FALSE;
    }
    std::u16string_view name = ini::viewOf(fileName);
    if (name.empty()) {
        return FALSE;
    }
    std::lock_guard lock(ini::profileMutex());
    // A bare name lives in the configuration folder, which has to exist before the save.
    if (name.find(u'/') == std::u16string_view::npos) {
        std::error_code ec;
        platform::ensureConfigFolder(ec);
        if (ec) {
            return FALSE;
        }
    }
    ini::IniFile file = ini::openProfile(fileName);
    if (file.path().empty() || !file.complete()) {
        return FALSE;
    }
    // A null key removes the whole section and a null value removes the key. Removing something
    // absent leaves modified() false, so nothing is written and the call still succeeds.
    if (key == nullptr) {
        file.removeSection(section);
    } else if (value == nullptr) {
        file.removeKey(section, key);
    } else if (!file.setValue(section, key, value)) {
        return FALSE;
    }
    // save returns an error code, which tests true on failure.
    if (file.modified() && file.save()) {
        return FALSE;
    }
    return TRUE;
}
