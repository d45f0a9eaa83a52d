/*
 * Turns a folder of MIDI files into named phrases that can be repeated over a time range. A scan
 * makes one style per matching file without opening it; loading a style reads the file into a
 * temporary project, notes the name and tick of its markers and destroys the project. A pattern
 * reads the file again when its notes are wanted, finding its marker by the formatted name, and
 * keeps the notes sorted for GetEvents. The queue of loaded styles points into the style list, so
 * both are emptied together. The recent list owns copies and checks them against the scanned
 * styles when it is read back.
 */
#include "ui/views/midi/pattern_library.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "files/project_file.h"
#include "foundation/persist/legacy_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/marker_map.h"
#include "platform/system/text.h"
#include "ui/shell/quorvane_app.h"

namespace {

constexpr UINT kPatternSuffixString = 18382;
constexpr std::uint8_t kNoteVelocity = 103;

// Input has 16 fraction bits; the nearest whole tick comes out. 0x18000 (1.5) gives 2, while
// 0x17FFF gives 1.
std::int32_t WholeTicks(std::int64_t uticks) {
    // Fraction bit 15 rounds up.
    return static_cast<std::int32_t>((uticks + 0x8000) >> 16);
}

std::u16string Lower(const CString& s) {
    return platform::text::foldCase(std::u16string_view(s.GetString()));
}

bool EqualNoCase(const CString& a, const CString& b) {
    return Lower(a) == Lower(b);
}

// Paths are handled as UTF-8 in both directions, so a path that FromPath produced during a scan
// opens the same file when ToPath converts it back.
std::filesystem::path ToPath(const CString& s) {
    return std::filesystem::path(platform::text::toUtf8(std::u16string_view(s.GetString())));
}

CString FromPath(const std::filesystem::path& p) {
    return CString(platform::text::fromUtf8(p.string()).c_str());
}

// Cuts the folders, then the last extension: "a/b.c.mid" gives "b.c". A dot in first place is
// kept, so ".mid" stays ".mid". Styles are looked up by this title, and a stored pattern finds its
// style through it.
CString FileTitleOf(const CString& path) {
    if (path.IsEmpty())
        return CString();
    std::u16string text(path.GetString());
    const std::size_t slash = text.find_last_of(u"/\\");
    if (slash != std::u16string::npos)
        text.erase(0, slash + 1);
    // Searched after the folders are gone, so a dot in a folder name cannot be taken for the start
    // of the extension.
    const std::size_t dot = text.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0)
        text.erase(dot);
    return CString(text.c_str());
}

std::int32_t NoteDuration(const CEvent& e) {
    CXTime d;
    e.GetDurationTime(d, false);
    return d.GetTick();
}

// A style file read into a new project; null when it cannot be read as a MIDI file.
CSeq* ReadStyleProject(const CString& path) {
    std::ifstream in(ToPath(path), std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    CSeq* seq = CSeq::Create(nullptr, FALSE, 0);
    if (!seq)
        return nullptr;
    CMemStreamFile file(std::move(bytes));
    // A failed load still leaves a project behind. It is destroyed here because the caller gets
    // null and has nothing to release.
    if (::LoadFromStream(seq, &file) < 9) {
        CSeq::Destroy(seq);
        return nullptr;
    }
    // The caller owns the project and has to end it with CSeq::Destroy.
    return seq;
}

// Calls f(stream) for every stream of every track of the project, the special track included.
template <typename F>
void ForEachStream(CSeq* project, F&& f) {
    for (const std::int32_t id : project->GetAllTrackIds()) {
        CTrack* track = nullptr;
        // An id that cannot be resolved is passed over, so f still sees the streams of the
        // remaining tracks.
        if (FAILED(project->GetTrackById(id, &track)) || !track)
            continue;
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            if (CStream* stream = track->GetStreamAt(s))
                f(stream);
        }
    }
}

bool HasNotesBetween(CSeq* project, std::int32_t a, std::int32_t b) {
    bool found = false;
    ForEachStream(project, [&](CStream* stream) {
        const std::int32_t n = stream->GetEventCount();
        // ForEachStream cannot be stopped early. Once a note is found, the loop for each later
        // stream starts at its end and does nothing.
        for (std::int32_t i = found ? n : stream->FindEventIndexAtTick(a, false); i < n; ++i) {
            std::int32_t tick = 0;
            const CEvent* e = stream->GetEventAndTick(i, &tick);
            if (tick > b)
                break;
            if (tick >= a && e && e->GetKind() == CEvent::NOTE) {
                found = true;
                break;
            }
        }
    });
    return found;
}

std::int32_t MarkerTick(CMarkerMap* markers, int i) {
    const CMarker* m = markers->GetMarker(i);
    return m ? WholeTicks(markers->GetMarkerTicks(*m)) : 0;
}

// Measures the ANSI form, since that is what gets stored. With the terminator counted, 65533 bytes
// of text fit and 65534 do not.
bool Writable(const CString& s) {
    return platform::text::toAnsi(std::u16string_view(s.GetString())).size() + 1 <=
           static_cast<std::size_t>(CPattern::kMaxRecordString);
}

// The length written includes the terminator: "abc" is stored as 4 and four bytes, an empty string
// as 1 and a zero byte. A string that is too long is refused before anything reaches the file.
bool WriteString(CFile& file, const CString& s) {
    const std::string ansi = platform::text::toAnsi(std::u16string_view(s.GetString()));
    const std::size_t n = ansi.size() + 1;
    if (!Writable(s))
        return false;
    return WriteI32(file, static_cast<std::int32_t>(n)) &&
           SUCCEEDED(file.Write(ansi.c_str(), static_cast<std::uint32_t>(n)));
}

bool ReadString(CFile& file, CString& out) {
    std::int32_t n = 0;
    if (!ReadI32(file, n) || n < 0 || n > CPattern::kMaxRecordString)
        return false;
    // The length is compared with the rest of the file before the buffer is allocated. When the
    // rest is unknown (-1) the test is skipped, and the short read below reports a cut record.
    const std::int64_t left = BytesLeftIn(file);
    if (left >= 0 && n > left)
        return false;
    std::string buffer(static_cast<std::size_t>(n), '\0');
    if (n > 0 && file.Read(buffer.data(), static_cast<std::uint32_t>(n)) !=
                     static_cast<std::uint32_t>(n))
        return false;
    // Drops the stored terminator, and whatever follows an earlier zero. A length of 0 has no
    // terminator and gives an empty string.
    const std::size_t zero = buffer.find('\0');
    if (zero != std::string::npos)
        buffer.resize(zero);
    out = CString(platform::text::fromAnsi(buffer).c_str());
    return true;
}

}  // namespace

// ---------------------------------------------------------------- record helpers

std::int64_t BytesLeftIn(CFile& file) {
    IStream* stream = file.GetStream();
    if (!stream)
        return -1;
    LARGE_INTEGER none{};
    ULARGE_INTEGER here{}, end{};
    if (FAILED(stream->Seek(none, STREAM_SEEK_CUR, &here)) ||
        FAILED(stream->Seek(none, STREAM_SEEK_END, &end)))
        return -1;
    // Measuring moved the position to the end; this puts it back so that the caller's next read
    // continues where it was.
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<std::int64_t>(here.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    // A position beyond the end counts as nothing left. Subtracting the unsigned values directly
    // would wrap round to a huge number.
    return end.QuadPart >= here.QuadPart ? static_cast<std::int64_t>(end.QuadPart - here.QuadPart)
                                         : 0;
}

// Builds the value byte by byte, so the byte order of the machine does not matter: 01 02 00 00
// gives 513. On a short read the value keeps its old content.
bool ReadI32(CFile& file, std::int32_t& value) {
    std::uint8_t b[4];
    if (file.Read(b, 4) != 4)
        return false;
    value = static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) |
                                      (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
    return true;
}

bool WriteI32(CFile& file, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                               static_cast<std::uint8_t>(u >> 16),
                               static_cast<std::uint8_t>(u >> 24)};
    return SUCCEEDED(file.Write(b, 4));
}

// LoadNotes searches for this same text to find a pattern's marker again, so a change of the
// format would cut stored patterns off from their markers.
CString FormatNameWithRoot(const CMarker& marker) {
    CString root = GetPitchClassName(marker);
    CString text = root;
    if (!root.IsEmpty() && !marker.name.IsEmpty())
        text += u" ";
    text += marker.name;
    return text;
}

// ---------------------------------------------------------------- CPattern

CPattern::CPattern(const CMarker& marker, std::int32_t markerTick, const CString& stylePath)
    : m_stylePath(stylePath), m_name(FormatNameWithRoot(marker)), m_start(markerTick) {}

void CPattern::Clear() {
    m_generated = 0;
    m_stylePath = CString();
    m_name = CString();
    m_start = 0;
    m_length = 0;
    m_notes.clear();
}

void CPattern::CopyFrom(const CPattern& other) {
    // Clear below would wipe the source as well if a pattern were copied onto itself.
    if (&other == this)
        return;
    Clear();
    m_generated = other.m_generated;
    m_stylePath = other.m_stylePath;
    m_name = other.m_name;
    m_start = other.m_start;
    m_length = other.m_length;
    if (other.HasNotes()) {
        m_notes = other.m_notes;
        m_start = 0;
    }
}

// Start, length and notes are left out on purpose of the comparison, so a pattern read from a
// record, which has no notes, still equals the same pattern with its notes loaded.
bool CPattern::Equals(const CPattern& other) const {
    return m_generated == other.m_generated && m_stylePath == other.m_stylePath &&
           m_name == other.m_name;
}

CString CPattern::GetStyleName() const {
    return FileTitleOf(m_stylePath);
}

bool CPattern::LoadNotes() {
    if (HasNotes())
        return true;
    CSeq* project = ReadStyleProject(m_stylePath);
    if (!project)
        return false;
    bool ok = false;
    CMarkerMap* markers = project->GetMarkerMap();
    const int count = markers ? markers->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        // The first marker with the name wins. If two markers carry the same text, the later one
        // cannot be reached by this search.
        if (!EqualNoCase(FormatNameWithRoot(*markers->GetMarker(i)), m_name))
            continue;
        const std::int32_t start = MarkerTick(markers, i);
        // The next marker ends the pattern; after the last marker it runs to the end of the
        // project.
        const std::int32_t end =
            i + 1 < count ? MarkerTick(markers, i + 1) : project->GetEndTicks(0);
        ok = ExtractNotes(project, start, end);
        break;
    }
    CSeq::Destroy(project);
    return ok;
}

// With from 1920 and to 3840, a note at 2400 is stored at 480, and one at 3840 is left to the next
// pattern. Start and length are set even when no note turns up. Notes already held are kept, and
// the arguments are then ignored.
bool CPattern::ExtractNotes(CSeq* source, std::int32_t from, std::int32_t to) {
    if (HasNotes())
        return true;
    if (!source)
        return false;
    m_start = from;
    m_length = to - from;
    std::vector<CEvent> notes;
    ForEachStream(source, [&](CStream* stream) {
        const std::int32_t n = stream->GetEventCount();
        for (std::int32_t i = stream->FindEventIndexAtTick(from, false); i < n; ++i) {
            std::int32_t tick = 0;
            // Stopping here relies on the events of a stream being in time order.
            if (!stream->GetEventAndTick(i, &tick) || tick >= to)
                break;
            if (tick < from)
                continue;
            CEvent e;
            stream->GetEventAbs(&e, i);
            if (e.GetKind() != CEvent::NOTE)
                continue;
            e.SetTick(tick - from);
            notes.push_back(e);
        }
    });
    // Streams are read one after the other, so the joined list is not in time order yet. GetEvents
    // searches it by bisection and needs it sorted; the stable sort keeps notes of equal time in
    // stream order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const CEvent& a, const CEvent& b) { return a.GetTick() < b.GetTick(); });
    m_notes = std::move(notes);
    return HasNotes();
}

// The length is the latest end of all events: notes at 0 and 240, each 480 long, give 720. Other
// kinds of event count with their time alone. An empty list gives length 0, for which GetEvents
// returns nothing.
bool CPattern::InitFromEvents(const std::vector<CEvent>& events) {
    Clear();
    m_generated = 1;
    std::int32_t end = 0;
    for (const CEvent& e : events) {
        const std::int32_t last =
            e.GetTick() + (e.GetKind() == CEvent::NOTE ? NoteDuration(e) : 0);
        end = std::max(end, last);
    }
    m_notes = events;
    std::stable_sort(m_notes.begin(), m_notes.end(),
                     [](const CEvent& a, const CEvent& b) { return a.GetTick() < b.GetTick(); });
    m_length = end;
    return true;
}

// Works out which repeat from lies in and where inside it. With length 480, notes at 0 and 240,
// from 700 and to 1200, first is 1 and offset 220, so the search starts at the note at 240. The
// copies get the times 720 and 960; the next would be 1200 and ends the loop.
void CPattern::GetEvents(std::int32_t from, std::int32_t to, std::vector<CEvent>& out) const {
    if (m_notes.empty() || m_length <= 0 || from < 0 || to <= from)
        return;
    const std::int32_t first = from / m_length, offset = from % m_length, last = to / m_length;
    auto index = std::lower_bound(
        m_notes.begin(), m_notes.end(), offset,
        [](const CEvent& e, std::int32_t t) { return e.GetTick() < t; });
    for (std::int32_t r = first; r <= last; ++r) {
        for (auto it = r == first ? index : m_notes.begin(); it != m_notes.end(); ++it) {
            // Computed in 64 bits, because a repeat close to the upper end of the tick range can
            // pass 32 bits before it is compared with to.
            const std::int64_t t = std::int64_t{r} * m_length + it->GetTick();
            if (t >= to)
                return;
            CEvent copy = *it;
            copy.SetTick(static_cast<std::int32_t>(t));
            out.push_back(copy);
        }
    }
}

bool CPattern::Read(CFile& file) {
    std::int32_t version = 0, generated = 0, start = 0, length = 0;
    CString path, name;
    if (!ReadI32(file, version) || !ReadI32(file, generated) || !ReadI32(file, start) ||
        !ReadI32(file, length) || !ReadString(file, path) || !ReadString(file, name))
        return false;
    // The old content is given up only after the whole record has been read. The notes go too,
    // since a record holds none.
    Clear();
    m_generated = generated;
    m_start = start;
    m_length = length;
    m_stylePath = path;
    m_name = name;
    return true;
}

bool CPattern::IsWritable() const {
    return Writable(m_stylePath) && Writable(m_name);
}

// Both strings are tested before the first byte is written, so a refused pattern leaves no half
// record in the file. The field order must match Read.
bool CPattern::Write(CFile& file) const {
    return IsWritable() && WriteI32(file, 1) && WriteI32(file, m_generated) && WriteI32(file, m_start) &&
           WriteI32(file, m_length) && WriteString(file, m_stylePath) &&
           WriteString(file, m_name);
}

// ---------------------------------------------------------------- CStyle

void CStyle::SetPath(const CString& path) {
    m_path = path;
    m_name = FileTitleOf(path);
}

// The pattern receives the style's path, from which it later reads its own notes. SetPath
// therefore has to come before this call.
void CStyle::AddPattern(const CMarker& marker, std::int32_t markerTick) {
    m_patterns.push_back(std::make_unique<CPattern>(marker, markerTick, m_path));
}

// The style keeps ownership of the pattern returned; the pointer ends with UnloadPatterns, which
// the library also calls when it trims.
HRESULT CStyle::FindPatternByName(const CString& name, CPattern** out) const {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const auto& p : m_patterns) {
        if (EqualNoCase(p->GetName(), name)) {
            *out = p.get();
            return S_OK;
        }
    }
    return E_FAIL;
}

// Goes through the library, so the style joins the loaded queue and may push out the oldest one. A
// style that already has patterns returns at once and keeps its place in the queue.
bool CStyle::EnsureLoaded() {
    if (!m_patterns.empty())
        return true;
    return GetPatternLibrary().LoadStyle(this);
}

// ---------------------------------------------------------------- CPatternLibrary

CPatternLibrary& GetPatternLibrary() {
    static CPatternLibrary library;
    return library;
}

void CPatternLibrary::Clear() {
    // The queue holds plain pointers to the styles destroyed on the next line, so it must not
    // outlive them.
    m_loaded.clear();
    m_styles.clear();
}

void CPatternLibrary::Reset(bool rescan) {
    Clear();
    if (rescan)
        Rescan();
}

CString CPatternLibrary::GetFolder() const {
    if (!m_folder.IsEmpty())
        return m_folder;
    if (CQuorvaneApp* app = GetQuorvaneApp())
        return app->GetUserFolder(CQuorvaneApp::kPatternFolder).GetPath();
    return CString();
}

void CPatternLibrary::EnumeratePatternFiles(const CString& folder, std::vector<CString>& out) {
    const LPCWSTR suffixText = LoadResString(kPatternSuffixString);
    // Without the string resource the suffix falls back to ".mid".
    const std::u16string suffix = Lower(CString(suffixText ? suffixText : u".mid"));
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    // The error-code forms make a missing or unreadable folder end the loop with no files instead
    // of throwing.
    for (std::filesystem::directory_iterator it(ToPath(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const std::u16string name = Lower(FromPath(it->path().filename()));
        // The size test comes first, because the start position for the comparison would wrap
        // round for a name shorter than the suffix.
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(it->path());
    }
    // A directory is listed in no fixed order; sorting gives the styles the same order after each
    // scan.
    std::sort(found.begin(), found.end());
    for (const auto& p : found)
        out.push_back(FromPath(p));
}

// Destroys the old styles, so pointers to styles and patterns obtained earlier are no longer
// valid. The new ones hold just path and title until they are loaded.
void CPatternLibrary::Rescan() {
    Clear();
    const CString folder = GetFolder();
    if (folder.IsEmpty())
        return;
    std::vector<CString> paths;
    EnumeratePatternFiles(folder, paths);
    for (const CString& path : paths) {
        auto style = std::make_unique<CStyle>();
        style->SetPath(path);
        m_styles.push_back(std::move(style));
    }
}

// An empty list counts as not scanned, so a folder without pattern files is searched again at each
// call.
void CPatternLibrary::EnsureScanned() {
    if (m_styles.empty())
        Rescan();
}

HRESULT CPatternLibrary::FindStyleByName(const CString& name, CStyle** out) const {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const auto& s : m_styles) {
        if (EqualNoCase(s->GetStyleName(), name)) {
            *out = s.get();
            return S_OK;
        }
    }
    return E_FAIL;
}

void CPatternLibrary::AddPatternsFrom(CStyle* style, CSeq* project) {
    CMarkerMap* markers = project ? project->GetMarkerMap() : nullptr;
    if (!style || !markers)
        return;
    // The last marker serves just to end the pattern before it: four markers give at most three
    // patterns, and one marker gives none.
    for (int k = 0; k + 1 < markers->GetCount(); ++k) {
        const std::int32_t a = MarkerTick(markers, k), b = MarkerTick(markers, k + 1);
        if (HasNotesBetween(project, a, b))
            style->AddPattern(*markers->GetMarker(k), a);
    }
}

bool CPatternLibrary::LoadStyle(CStyle* style) {
    if (!style)
        return false;
    CSeq* project = ReadStyleProject(style->GetPath());
    if (!project)
        return false;
    // The old pattern list is dropped only once the file has been read, so a failed read leaves
    // the style as it was.
    style->UnloadPatterns();
    AddPatternsFrom(style, project);
    CSeq::Destroy(project);
    // A style may be loaded again while still queued. A second entry would later let the trim
    // unload a style that also stands near the front.
    m_loaded.erase(std::remove(m_loaded.begin(), m_loaded.end(), style), m_loaded.end());
    m_loaded.push_front(style);
    TrimLoadedStyles(kLoadedLimit);
    return style->GetPatternCount() > 0;
}

void CPatternLibrary::TrimLoadedStyles(int limit) {
    while (static_cast<int>(m_loaded.size()) > std::max(limit, 0)) {
        CStyle* oldest = m_loaded.back();
        m_loaded.pop_back();
        // The pointer is looked up in the style list before it is used, so one that the library
        // does not own is merely removed from the queue.
        for (const auto& s : m_styles) {
            if (s.get() == oldest) {
                oldest->UnloadPatterns();
                break;
            }
        }
    }
}

// The brush is as long as its single note, so the repeats join without a gap: a length of 120
// gives notes at 0, 120, 240 and so on.
std::unique_ptr<CPattern> CPatternLibrary::MakeNoteBrush(std::int32_t length) {
    CEvent note;
    note.SetKind(CEvent::NOTE, nullptr);
    note.SetChannel(0);
    note.SetTick(0);
    note.SetKey(60);
    note.SetDuration(length);
    note.SetVelocity(kNoteVelocity);
    auto brush = std::make_unique<CPattern>();
    brush->InitFromEvents({note});
    return brush;
}

// ---------------------------------------------------------------- CRecentPatternList

CPattern* CRecentPatternList::FindEqual(const CPattern& pattern) const {
    for (const auto& p : m_entries) {
        if (p->Equals(pattern))
            return p.get();
    }
    return nullptr;
}

// A known pattern keeps its own object, with any notes it has loaded, and moves to the front. The
// count does not change, so no trim is needed in that case.
void CRecentPatternList::AddRecent(const CPattern& pattern) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->Equals(pattern)) {
            std::unique_ptr<CPattern> entry = std::move(*it);
            m_entries.erase(it);
            m_entries.push_front(std::move(entry));
            return;
        }
    }
    m_entries.push_front(std::make_unique<CPattern>(pattern));
    TrimTo(m_max);
}

void CRecentPatternList::TrimTo(int n) {
    while (static_cast<int>(m_entries.size()) > std::max(n, 0))
        m_entries.pop_back();
}

// Entries are taken from the back of the other list: A, B put before C gives A, B, C. The other
// list ends up empty and must not be this list itself, or the loop would not end.
void CRecentPatternList::PrependFrom(CRecentPatternList& other) {
    while (!other.m_entries.empty()) {
        m_entries.push_front(std::move(other.m_entries.back()));
        other.m_entries.pop_back();
    }
    TrimTo(m_max);
}

bool CRecentPatternList::Read(CFile& file) {
    std::int32_t version = 0, count = 0;
    if (!ReadI32(file, version) || !ReadI32(file, count) || count < 0)
        return false;
    // Every pattern record takes at least 24 bytes.
    const std::int64_t left = BytesLeftIn(file);
    // Four fields and two string lengths of 4 bytes each make the 24. The 64-bit product keeps a
    // very large count from overflowing and passing the test.
    if (left >= 0 && std::int64_t{count} * 24 > left)
        return false;
    CPatternLibrary& library = GetPatternLibrary();
    // Without a scan no style would be found below, and each entry would be dropped.
    library.EnsureScanned();
    std::vector<std::unique_ptr<CPattern>> read;
    for (std::int32_t i = 0; i < count; ++i) {
        auto p = std::make_unique<CPattern>();
        if (!p->Read(file))
            return false;
        // The record has been read in full before its style is looked up, so dropping the entry
        // leaves the file at the start of the next record.
        CStyle* style = nullptr;
        if (SUCCEEDED(library.FindStyleByName(p->GetStyleName(), &style)))
            read.push_back(std::move(p));
    }
    // The records come oldest first, so putting each in front leaves the newest at the head and
    // the entries already present behind them.
    for (auto& p : read)
        m_entries.push_front(std::move(p));
    TrimTo(m_max);
    return true;
}

bool CRecentPatternList::Write(CFile& file) {
    TrimTo(m_max);
    // An entry whose strings could not be read back is left out, so the count stays true.
    std::vector<const CPattern*> kept;
    // Goes from the back because Read puts each record in front of the one before it; this way the
    // order survives.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if ((*it)->IsWritable())
            kept.push_back(it->get());
    }
    if (!WriteI32(file, 1) || !WriteI32(file, static_cast<std::int32_t>(kept.size())))
        return false;
    for (const CPattern* p : kept) {
        if (!p->Write(file))
            return false;
    }
    return true;
}
