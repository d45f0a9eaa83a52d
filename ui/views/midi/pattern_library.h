// The pattern brush's phrases. Every Standard MIDI File in the user's pattern folder is a style
// (CStyle); its markers cut it into patterns (CPattern), one per stretch from a marker to the
// next that holds a note. The library (CPatternLibrary, one object for the program) lists the
// styles, loads a style's pattern list on demand and keeps at most five styles loaded. A pattern
// reads its notes on first use, re-based to time 0, and hands them out repeated end to end for
// any interval. The piano roll frame keeps its ten most recently used patterns in a
// CRecentPatternList and stores patterns and the list in the records written by Write.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "model/events/event.h"
#include "platform/system/cstring.h"

class CFile;
class CSeq;
struct CMarker;
class CMarkerMap;

// A marker's display text: the root's pitch-class name, a space when both parts are there, the
// marker's text.
CString FormatNameWithRoot(const CMarker& marker);

class CPattern {
public:
    // Strings in the records hold at most this many bytes, terminator included.
    static constexpr std::int32_t kMaxRecordString = 65534;

    CPattern() = default;
    // A listed pattern of a style file, starting at the marker's whole tick.
    CPattern(const CMarker& marker, std::int32_t markerTick, const CString& stylePath);
    CPattern(const CPattern& other) { CopyFrom(other); }
    CPattern& operator=(const CPattern& other) {
        CopyFrom(other);
        return *this;
    }
    virtual ~CPattern() = default;

    void Clear();
    // Takes the other's fields; its notes come along, re-based so that start becomes 0.
    void CopyFrom(const CPattern& other);
    // Same generated flag, style path and name, compared exactly.
    bool Equals(const CPattern& other) const;

    bool IsGenerated() const { return m_generated != 0; }
    const CString& GetStylePath() const { return m_stylePath; }
    const CString& GetName() const { return m_name; }
    std::int32_t GetStart() const { return m_start; }
    std::int32_t GetLength() const { return m_length; }
    // The file title of the style path (empty without a path).
    CString GetStyleName() const;
    bool HasNotes() const { return !m_notes.empty(); }
    const std::vector<CEvent>& GetNotes() const { return m_notes; }

    // Reads the pattern's notes from its style file (the marker found again by its name).
    bool LoadNotes();
    // Copies the note events of every track and stream of the source in [from, to), re-based
    // to from; false when none was found.
    bool ExtractNotes(CSeq* source, std::int32_t from, std::int32_t to);
    // A generated brush of the events (times relative to 0); its length is their end.
    bool InitFromEvents(const std::vector<CEvent>& events);
    // Copies of the notes that fall in [from, to) of the pattern repeated end to end from 0,
    // appended to out with their repeated times.
    void GetEvents(std::int32_t from, std::int32_t to, std::vector<CEvent>& out) const;

    // The pattern record (version, flags, start, length, path, name; no notes). Read refuses
    // a negative or oversized string length and a cut record, leaving the pattern unchanged;
    // Write refuses a string that would not read back.
    bool Read(CFile& file);
    bool Write(CFile& file) const;
    // Whether both strings fit a record.
    bool IsWritable() const;

private:
    std::int32_t m_generated = 0;
    CString m_stylePath;
    CString m_name;
    std::int32_t m_start = 0;
    std::int32_t m_length = 0;
    std::vector<CEvent> m_notes;  // sorted by time, relative to the pattern's start
};

class CStyle {
public:
    void SetPath(const CString& path);
    const CString& GetPath() const { return m_path; }
    const CString& GetStyleName() const { return m_name; }
    void AddPattern(const CMarker& marker, std::int32_t markerTick);
    // S_OK with the pattern; E_POINTER for a null out, E_FAIL when no name matches (case
    // ignored).
    HRESULT FindPatternByName(const CString& name, CPattern** out) const;
    // Loads the pattern list when it is empty; false when the file gives none.
    bool EnsureLoaded();
    void UnloadPatterns() { m_patterns.clear(); }
    int GetPatternCount() const { return static_cast<int>(m_patterns.size()); }
    CPattern* GetPattern(int i) const {
        return i >= 0 && i < GetPatternCount() ? m_patterns[static_cast<std::size_t>(i)].get()
                                               : nullptr;
    }

private:
    CString m_path;
    CString m_name;
    std::vector<std::unique_ptr<CPattern>> m_patterns;
};

class CPatternLibrary {
public:
    static constexpr int kLoadedLimit = 5;

    void Clear();
    void Reset(bool rescan);
    void Rescan();
    void EnsureScanned();
    // Every file of the folder named "*" + the pattern-file suffix (case ignored), by name.
    static void EnumeratePatternFiles(const CString& folder, std::vector<CString>& out);
    // The folder scanned: the one set here, else the user's "PatternFolder".
    CString GetFolder() const;
    void SetFolder(const CString& folder) { m_folder = folder; }

    int GetStyleCount() const { return static_cast<int>(m_styles.size()); }
    CStyle* GetStyle(int i) const {
        return i >= 0 && i < GetStyleCount() ? m_styles[static_cast<std::size_t>(i)].get()
                                             : nullptr;
    }
    HRESULT FindStyleByName(const CString& name, CStyle** out) const;
    bool LoadStyle(CStyle* style);
    // Lists the patterns of an already read style project; true when it gives any.
    static void AddPatternsFrom(CStyle* style, CSeq* project);
    void TrimLoadedStyles(int limit);
    const std::deque<CStyle*>& GetLoadedStyles() const { return m_loaded; }

    static std::unique_ptr<CPattern> MakeNoteBrush(std::int32_t length);

private:
    std::vector<std::unique_ptr<CStyle>> m_styles;
    std::deque<CStyle*> m_loaded;
    CString m_folder;
};

CPatternLibrary& GetPatternLibrary();

class CRecentPatternList {
public:
    explicit CRecentPatternList(int maximum) : m_max(maximum) {}
    CRecentPatternList(const CRecentPatternList&) = delete;
    CRecentPatternList& operator=(const CRecentPatternList&) = delete;

    void AddRecent(const CPattern& pattern);
    CPattern* FindEqual(const CPattern& pattern) const;
    void TrimTo(int n);
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    CPattern* GetAt(int i) const {
        return i >= 0 && i < GetCount() ? m_entries[static_cast<std::size_t>(i)].get() : nullptr;
    }
    void RemoveAll() { m_entries.clear(); }
    // Moves the other list's entries, in their order, in front of this one's; then trims.
    void PrependFrom(CRecentPatternList& other);

    // The list record: version, count, the patterns oldest first. Read drops the patterns whose
    // style is no longer in the library; a refused or cut record changes nothing.
    bool Read(CFile& file);
    bool Write(CFile& file);

private:
    int m_max;
    std::deque<std::unique_ptr<CPattern>> m_entries;  // most recent first
};

// Reading helpers shared with the view-state reader: the bytes from the file's position to its
// end (-1 when the stream cannot tell), and a little-endian 32-bit value.
std::int64_t BytesLeftIn(CFile& file);
bool ReadI32(CFile& file, std::int32_t& value);
bool WriteI32(CFile& file, std::int32_t value);
