// CIniFile: base of the settings objects that live in an INI file of the
// configuration folder. A derived class writes one LoadOrSave routine that
// moves every key in either direction through Transfer. One thread at a time
// per object; the file calls themselves are serialised by the platform.
#pragma once

#include <memory>
#include <string>

#include "platform/system/folder_search.h"
#include "platform/system/text.h"

namespace platform::ini {
class IniFile;
}

class CIniFile {
public:
    // Type codes of Transfer; 0 or more is a text with room for that many
    // characters.
    static constexpr int kInt = -1;
    static constexpr int kUInt = -2;
    static constexpr int kLong = -3;
    static constexpr int kULong = -4;
    static constexpr int kFloat = -5;

    // The path of the INI file named after the module: its name with the
    // text after the last '.' replaced by "INI"; a name without '.' is kept.
    explicit CIniFile(const WCHAR* moduleName = nullptr);
    virtual ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Transfers every key; the base has none and answers 1.
    virtual int LoadOrSave(bool save);

    // Moves one key: save writes *value formatted by its type; load reads the
    // key (at most 255 characters) and converts it, taking *defaultValue when
    // the key is missing or empty. `value` and `defaultValue` point at the
    // type's value (an int32, uint32, float or WCHAR array). False for a type
    // below -5, with nothing written or changed.
    bool Transfer(bool save, const WCHAR* section, const WCHAR* key, int type, void* value,
                  const void* defaultValue);

    const std::u16string& Path() const { return path_; }
    void SetPath(std::u16string path) { path_ = std::move(path); }

    // Between BeginTransfers and the matching EndTransfers every transfer
    // works on one copy of the file read at the start; EndTransfers writes it
    // back once, atomically, when something changed (false when that write
    // failed). Pairs may nest; only the outermost reads and writes.
    void BeginTransfers();
    bool EndTransfers();

    // The key's text (at most 255 characters), empty when missing.
    std::u16string ReadText(const WCHAR* section, const WCHAR* key);
    // Writes the text, or removes the key when `text` is null.
    void WriteText(const WCHAR* section, const WCHAR* key, const WCHAR* text);
    void RemoveSection(const WCHAR* section);

private:
    std::u16string path_;
    std::unique_ptr<platform::ini::IniFile> open_;
    int openDepth_ = 0;
};

// Holds a CIniFile's transfers on one read and one write for its lifetime.
class CIniTransferScope {
public:
    explicit CIniTransferScope(CIniFile& ini) : ini_(ini) { ini_.BeginTransfers(); }
    ~CIniTransferScope() { ini_.EndTransfers(); }
    CIniTransferScope(const CIniTransferScope&) = delete;
    CIniTransferScope& operator=(const CIniTransferScope&) = delete;

private:
    CIniFile& ini_;
};

// Orderings of folder-search entries, for sorting file lists: by name without
// regard to case, or by one of the three file times. Negative, 0 or positive.
int CompareFindDataName(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b);
int CompareFindDataWriteTime(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b);
int CompareFindDataAccessTime(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b);
int CompareFindDataCreationTime(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b);

// Steps the search to its next entry and copies it into `out`; false (and
// `out` unchanged) when the search has no further entry.
bool CopyFindEntry(platform::FolderSearch& finder, WIN32_FIND_DATAW& out);
