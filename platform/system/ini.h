// Private-profile (INI) files: the Windows-shaped GetPrivateProfile* and
// WritePrivateProfileStringW calls, and the IniFile class beneath them.
// The calls may come from any thread (one lock serialises them); an IniFile
// object belongs to one thread at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/system/win_scalars.h"

namespace platform::ini {

// One INI file in memory, kept line by line so that saving changes only the
// lines that were changed: comments, blank lines, unknown sections and keys,
// line ends and the file's encoding stay byte for byte.
//
// Reading: a line "[name]" starts a section (the name is trimmed; a missing
// "]" ends the name at the line's end); "key=value" is a key of the section
// above; lines starting with ';', lines without '=' and lines above the first
// section are kept but carry no keys. Section and key names compare
// case-insensitively; the first match in file order wins, and sections of the
// same name count as one. The text is UTF-8, or Windows-1252 when it is not
// valid UTF-8. A Windows-1252 file stays one: when a change removes the last
// bytes that are not UTF-8 while other non-ASCII bytes remain, saving puts a
// comment line with such bytes at its top. Only a value with characters that
// Windows-1252 lacks moves the file to UTF-8, every line keeping its text.
class IniFile {
public:
    // An empty profile without a file.
    IniFile() = default;
    // Reads `path`; a missing file gives an empty profile that save() creates.
    explicit IniFile(std::filesystem::path path);
    // A profile read from `bytes`, without a file (save() refuses).
    static IniFile fromBytes(std::string_view bytes);

    const std::filesystem::path& path() const { return path_; }
    // False when the file exists but could not be read whole (unreadable, or
    // too large to be a settings file): the profile then reads what it could
    // and refuses to save, so the file is never cut short.
    bool complete() const { return complete_; }
    bool modified() const { return modified_; }

    // The key's text with surrounding blanks removed and one pair of matching
    // surrounding quotes (' or ") stripped; nullopt when section or key is
    // missing.
    std::optional<std::u16string> value(std::u16string_view section, std::u16string_view key) const;
    // Names in file order, each once, with the case of its first appearance.
    std::vector<std::u16string> sectionNames() const;
    std::vector<std::u16string> keyNames(std::u16string_view section) const;

    // Sets a key, adding it at the end of its section and the section at the
    // end of the file when missing. Refuses (false) a name or value that would
    // not read back as written: line breaks anywhere, an empty key, '=' in a
    // key or a key starting with '[' or ';', ']' in a section name.
    bool setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // Remove every line of the key (or every section of the name, with all
    // its lines); false when there was nothing to remove.
    bool removeKey(std::u16string_view section, std::u16string_view key);
    bool removeSection(std::u16string_view section);

    // The bytes as save() writes them.
    std::string bytes() const;
    // Writes the file atomically (see writeFileAtomically).
    std::error_code save();

private:
    struct Line {
        std::string raw;  // bytes without the line end
        std::string eol;  // "\n", "\r\n", or "" for a last line without one
        enum class Kind { Other, Section, Key } kind = Kind::Other;
        std::u16string name;   // section or key name, trimmed
        std::u16string value;  // a key's text after '=', untrimmed
    };

    void parse(std::string_view bytes);
    void classify(Line& line) const;
    std::u16string decode(std::string_view raw) const;
    std::string encode(std::u16string_view text) const;
    // Moves a Windows-1252 file to UTF-8 when `text` has characters 1252 lacks.
    void makeEncodable(std::u16string_view text);
    std::string newLineEnd() const;
    // Index of the first key line of `key` in sections named `section`.
    std::optional<size_t> findKey(std::u16string_view section, std::u16string_view key) const;

    std::filesystem::path path_;
    std::vector<Line> lines_;
    bool bom_ = false;
    bool ansi_ = false;
    bool complete_ = true;
    bool modified_ = false;
};

// The file a profile name stands for: a name without '/' lies in the
// configuration folder, any other is taken as a path.
std::filesystem::path resolveProfilePath(std::u16string_view fileName);

// The integer reading of the profile calls: leading blanks, an optional sign,
// then decimal digits or "0x" and hex digits, up to the first other character;
// no digits read as 0. Wraps modulo 2^32 like the unsigned result it feeds.
UINT parseProfileInt(std::u16string_view text);

}  // namespace platform::ini

// Copies the key's text (see IniFile::value) or `defaultText` (null: "";
// trailing blanks removed) into `buffer` of `size` characters, cut to size - 1
// and terminated; returns the characters copied. With a null section, the
// section names, and with a null key, the section's key names, are copied as a
// list of terminated names ending in an extra terminator; a list cut short
// returns size - 2.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer,
                               DWORD size, LPCWSTR fileName);

// The key's text as an integer (parseProfileInt); `defaultValue` when the key
// is missing or empty.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);

// The list of section names, as GetPrivateProfileStringW with a null section.
DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName);

// Writes `value` under section and key, creating file and section as needed.
// A null value deletes the key, a null key deletes the section. FALSE for a
// null section, a name or value IniFile::setValue refuses, a file that exists
// but could not be read whole, or a failed write; the file is then unchanged.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

inline DWORD GetPrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText,
                                     LPWSTR buffer, DWORD size, LPCWSTR fileName) {
    return GetPrivateProfileStringW(section, key, defaultText, buffer, size, fileName);
}
inline UINT GetPrivateProfileInt(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    return GetPrivateProfileIntW(section, key, defaultValue, fileName);
}
inline BOOL WritePrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                      LPCWSTR fileName) {
    return WritePrivateProfileStringW(section, key, value, fileName);
}
