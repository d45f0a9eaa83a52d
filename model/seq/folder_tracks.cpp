/*
 * Groups a sequence's tracks into folders and keeps one list of rows that mixes folder ids with
 * track ids. A folder stores bare track ids, and an id counts as a member only while the sequence
 * has that track. Each folder's first and last track index and the collection's rows are derived
 * data that go stale when tracks or members change. Changed refreshes the indexes and, on request,
 * rebuilds the rows from the sequence's track order. ApplyTrackOrder goes the other way and pushes
 * the order of given rows into the sequence.
 */
#include "model/seq/folder_tracks.h"

#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"

namespace {

// The largest 32-bit value, so that std::min in RecomputePositions takes the first real index it
// meets.
constexpr std::int32_t kNoPosition = 0x7FFFFFFF;

// Moves one 32-bit word in whichever direction ddx runs. The value may be written to, so callers
// pass a local copy where the source is const, such as a set element or a map key.
HRESULT ExchangeWord(CPersistDDX* ddx, void* value) {
    return ddx->ExchangeBytes(4, value);
}

}  // namespace

// CFolderTrack -------------------------------------------------------------------

CFolderTrack::CFolderTrack(CFolderTrackColl* collection)
    : CZrbPersistObject(std::uint32_t{kClassId} << 16), m_collection(collection) {}

CSeq* CFolderTrack::Seq() const {
    return m_collection ? m_collection->GetSeq() : nullptr;
}

// The membership test behind the other methods: the id must be in m_members and still name a track
// of the sequence. Without a sequence nothing exists, which is why callers may use Seq() unchecked
// once this has returned true.
bool CFolderTrack::Exists(std::int32_t id) const {
    CSeq* seq = Seq();
    return seq && m_members.count(id) && seq->HasTrackId(id);
}

// Adds to the caller's set without clearing it first.
HRESULT CFolderTrack::GetExistingMembers(std::set<std::int32_t>* ids) const {
    if (!ids)
        return E_POINTER;
    for (const std::int32_t id : m_members)
        if (Exists(id))
            ids->insert(id);
    return S_OK;
}

BOOL CFolderTrack::IsNotMember(std::int32_t id) const {
    return Exists(id) ? FALSE : TRUE;
}

// Accepts an id whose track does not exist yet, which loading relies on. Neither other folders nor
// the collection's rows are looked at; rows follow only with the collection's next rebuild.
HRESULT CFolderTrack::AddTrack(std::int32_t id) {
    if (Exists(id))
        return E_UNEXPECTED;
    m_members.insert(id);
    RecomputePositions();
    return S_OK;
}

HRESULT CFolderTrack::RemoveTrack(std::int32_t id) {
    if (!Exists(id))
        return E_INVALIDARG;
    m_members.erase(id);
    RecomputePositions();
    return S_OK;
}

// The answer is S_OK or S_FALSE, both success codes, so callers must compare with S_OK and not use
// SUCCEEDED.
HRESULT CFolderTrack::HasMembers() const {
    for (const std::int32_t id : m_members)
        if (Exists(id))
            return S_OK;
    return S_FALSE;
}

// The position is a track index in the sequence, not a row of the collection's layout. It comes
// from the cache, so it is only as fresh as the last RecomputePositions. With no usable member the
// outs get -1 and the result is S_FALSE.
HRESULT CFolderTrack::GetFirstMember(std::int32_t* trackId, std::int32_t* position) const {
    if (!trackId && !position)
        return E_INVALIDARG;
    const bool any = HasMembers() == S_OK && m_first != kNoPosition && m_first >= 0;
    if (trackId)
        *trackId = any ? Seq()->GetTrackIdAt(m_first) : -1;
    if (position)
        *position = any ? m_first : -1;
    return any ? S_OK : S_FALSE;
}

HRESULT CFolderTrack::GetLastMember(std::int32_t* trackId, std::int32_t* position) const {
    if (!trackId && !position)
        return E_INVALIDARG;
    const bool any = HasMembers() == S_OK && m_last >= 0;
    if (trackId)
        *trackId = any ? Seq()->GetTrackIdAt(m_last) : -1;
    if (position)
        *position = any ? m_last : -1;
    return any ? S_OK : S_FALSE;
}

// Visits the existing members in id order, not in track order. Any status but S_OK from the
// visitor ends the walk and becomes the result, so S_FALSE serves as an early "found one". A
// folder without existing members gives S_OK.
HRESULT CFolderTrack::ForEachTrack(const std::function<HRESULT(CTrack*)>& visit) const {
    CSeq* seq = Seq();
    for (const std::int32_t id : m_members) {
        if (!Exists(id))
            continue;
        CTrack* track = nullptr;
        HRESULT hr = seq->GetTrackById(id, &track);
        if (FAILED(hr))
            return hr;
        if (!track)
            return E_UNEXPECTED;
        if ((hr = visit(track)) != S_OK)
            return hr;
    }
    return S_OK;
}

HRESULT CFolderTrack::GetStats(std::int32_t* trackCount, std::int32_t* eventCount) const {
    if (!trackCount && !eventCount)
        return E_INVALIDARG;
    std::int32_t tracks = 0, events = 0;
    // This visitor gives S_OK for each track, so a failure below can only come from a track
    // lookup, and the outs are then left untouched.
    const HRESULT hr = ForEachTrack([&](CTrack* track) {
        ++tracks;
        events += track->GetTotalEventCount();
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    if (trackCount)
        *trackCount = tracks;
    if (eventCount)
        *eventCount = events;
    return S_OK;
}

// The first muted track ends the walk with S_FALSE. An empty folder counts as not muted, and a
// failed track lookup is passed on, so test for S_OK and S_FALSE separately.
HRESULT CFolderTrack::IsNoneMuted() const {
    return ForEachTrack([](CTrack* track) -> HRESULT {
        return (track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) ? S_FALSE : S_OK;
    });
}

HRESULT CFolderTrack::IsNoneArchived() const {
    return ForEachTrack(
        [](CTrack* track) -> HRESULT { return track->GetStrip().archived ? S_FALSE : S_OK; });
}

HRESULT CFolderTrack::GetName(CString* out) const {
    if (!out)
        return E_POINTER;
    *out = m_name;
    return S_OK;
}

HRESULT CFolderTrack::GetDescription(CString* out) const {
    if (!out)
        return E_POINTER;
    *out = m_description;
    return S_OK;
}

// Resets the range before the sequence check, so a folder without a sequence ends up empty rather
// than stale. Members at track indexes 5, 2 and 3 give m_first 2 and m_last 5.
void CFolderTrack::RecomputePositions() {
    m_first = kNoPosition;
    m_last = -1;
    CSeq* seq = Seq();
    if (!seq)
        return;
    for (const std::int32_t id : m_members) {
        if (!Exists(id))
            continue;
        const std::int32_t position = seq->GetTrackIndex(id);
        // A negative index would win the std::min and make the folder look empty.
        if (position < 0)
            continue;
        m_first = std::min(m_first, position);
        m_last = std::max(m_last, position);
    }
}

// Both directions share one field order: member count, ids, name, description, then two words. The
// low half of the tag is the version, and only 0 is accepted.
HRESULT CFolderTrack::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if ((tag & 0xFFFF) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (ddx->IsWriting()) {
        std::set<std::int32_t> existing;
        // Ids whose track is gone are dropped here, and the count is taken from the filtered set
        // so that it matches the ids that follow.
        GetExistingMembers(&existing);
        std::uint32_t n = static_cast<std::uint32_t>(existing.size());
        if (FAILED(hr = ExchangeWord(ddx, &n)))
            return hr;
        for (std::int32_t id : existing)
            if (FAILED(hr = ExchangeWord(ddx, &id)))
                return hr;
    } else {
        m_members.clear();
        std::uint32_t n = 0;
        if (FAILED(hr = ExchangeWord(ddx, &n)))
            return hr;
        // One id at a time: a count the chunk cannot hold ends at the first
        // id that is not there.
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t id = 0;
            if (FAILED(hr = ExchangeWord(ddx, &id)))
                return hr;
            // A member listed twice is damage, whether or not its track
            // exists yet.
            if (m_members.count(id))
                return E_UNEXPECTED;
            if (FAILED(hr = AddTrack(id)))
                return hr;
        }
    }
    if (FAILED(hr = ddx->ExchangeString(&m_name)) ||
        FAILED(hr = ddx->ExchangeString(&m_description)) ||
        FAILED(hr = ExchangeWord(ddx, &m_reserved)) || FAILED(hr = ExchangeWord(ddx, &m_expanded)))
        return hr;
    // Needed even though AddTrack recomputes: with a saved count of 0 it never runs, and the range
    // from before the load would remain.
    if (!ddx->IsWriting())
        RecomputePositions();
    return S_OK;
}

// CFolderTrackColl ------------------------------------------------------------------

CFolderTrackColl::CFolderTrackColl(CSeq* seq)
    : CZrbPersistObject(std::uint32_t{kClassId} << 16), m_seq(seq) {}

CFolderTrackColl::~CFolderTrackColl() = default;

// An id of -1 asks for a fresh one from the topology, which is written back; any other value is
// used as given. Folder and track ids share the row list and are told apart by lookup in
// m_folders, so a folder must not take a track's id.
HRESULT CFolderTrackColl::CreateFolder(std::int32_t* id, CFolderTrack** out) {
    if (!id)
        return E_POINTER;
    if (*id == -1) {
        ITopologyManager* topology = m_seq ? m_seq->GetTopology() : nullptr;
        if (!topology)
            return E_FAIL;
        std::uint32_t fresh = 0;
        const HRESULT hr = topology->AllocNodeId(&fresh, TRUE);
        if (FAILED(hr))
            return hr;
        *id = static_cast<std::int32_t>(fresh);
    }
    if (m_folders.count(*id))
        return E_UNEXPECTED;
    auto folder = std::make_unique<CFolderTrack>(this);
    folder->SetId(*id);
    CFolderTrack* made = folder.get();
    m_folders[*id] = std::move(folder);
    // Set before the rebuild, so a caller can get a valid folder together with a failing status.
    // Persist depends on this.
    if (out)
        *out = made;
    // The rebuild finds folders without members only through the old rows. Without this entry the
    // new folder would get no row and the final count check would fail.
    m_layout.push_back(*id);
    ++m_version;
    return RebuildLayout();
}

// Destroys the folder, so pointers handed out by CreateFolder or GetFolder become invalid. Its
// member tracks keep their rows and simply belong to no folder.
HRESULT CFolderTrackColl::DeleteFolder(std::int32_t id) {
    const auto it = m_folders.find(id);
    if (it == m_folders.end())
        return E_INVALIDARG;
    m_folders.erase(it);
    m_layout.erase(std::remove(m_layout.begin(), m_layout.end(), id), m_layout.end());
    ++m_version;
    return S_OK;
}

// The collection keeps ownership of the returned folder.
HRESULT CFolderTrackColl::GetFolder(std::int32_t id, CFolderTrack** out) const {
    if (!out)
        return E_POINTER;
    const auto it = m_folders.find(id);
    if (it == m_folders.end())
        return E_INVALIDARG;
    *out = it->second.get();
    return S_OK;
}

BOOL CFolderTrackColl::IsNotFolder(std::int32_t id) const {
    return m_folders.count(id) ? FALSE : TRUE;
}

// Reports the first folder that claims the track. On S_FALSE folderId is left untouched, so
// callers preset it or write -1 themselves.
HRESULT CFolderTrackColl::FindFolderOfTrack(std::int32_t trackId, std::int32_t* folderId) const {
    for (const auto& [id, folder] : m_folders)
        if (!folder->IsNotMember(trackId)) {
            if (folderId)
                *folderId = id;
            return S_OK;
        }
    return S_FALSE;
}

HRESULT CFolderTrackColl::GetRowCount(std::int32_t* count) const {
    if (!count)
        return E_POINTER;
    *count = static_cast<std::int32_t>(m_folders.size()) + (m_seq ? m_seq->GetTrackCount(FALSE) : 0);
    return S_OK;
}

// Translates either way: the argument that is -1 is looked up from the other one. With *id -1 and
// *row 2 it yields the item in the third row. Both set or both -1 is refused.
HRESULT CFolderTrackColl::RowToItem(std::int32_t* id, std::int32_t* row, BOOL* isFolder) const {
    if (!id || !row)
        return E_POINTER;
    if ((*id == -1) == (*row == -1))
        return E_INVALIDARG;
    if (*row != -1) {
        if (*row < 0 || static_cast<std::size_t>(*row) >= m_layout.size())
            return E_INVALIDARG;
        const std::int32_t item = m_layout[static_cast<std::size_t>(*row)];
        // A row can outlive its track until the next rebuild; such a row is reported instead of
        // returned.
        if (IsNotFolder(item) && !(m_seq && m_seq->HasTrackId(item)))
            return E_UNEXPECTED;
        *id = item;
    } else {
        const auto it = std::find(m_layout.begin(), m_layout.end(), *id);
        if (it == m_layout.end())
            return E_INVALIDARG;
        *row = static_cast<std::int32_t>(it - m_layout.begin());
    }
    if (isFolder)
        *isFolder = IsNotFolder(*id) ? FALSE : TRUE;
    return S_OK;
}

HRESULT CFolderTrackColl::GetFirstTrackBelow(std::int32_t folderId, std::int32_t* trackId,
                                             std::int32_t* itsFolder) const {
    if (!trackId)
        return E_POINTER;
    const auto at = std::find(m_layout.begin(), m_layout.end(), folderId);
    if (IsNotFolder(folderId) || at == m_layout.end())
        return E_INVALIDARG;
    // Starts at the folder's own row and skips folder rows, so the track found may belong to
    // another folder below or to none.
    for (auto it = at; it != m_layout.end(); ++it) {
        if (!IsNotFolder(*it))
            continue;
        *trackId = *it;
        if (itsFolder && FindFolderOfTrack(*it, itsFolder) != S_OK)
            *itsFolder = -1;
        return S_OK;
    }
    *trackId = -1;
    if (itsFolder)
        *itsFolder = -1;
    return S_FALSE;
}

// The row counts after the folder has been taken out. With rows A, 10, 11, B and both folders
// empty, moving A to 2 gives 10, 11, A, B. A folder with existing members is put back above its
// first member by the rebuild, so the row matters only for empty ones.
HRESULT CFolderTrackColl::MoveFolder(std::int32_t id, std::int32_t row) {
    const auto at = std::find(m_layout.begin(), m_layout.end(), id);
    if (IsNotFolder(id) || row < 0 || static_cast<std::size_t>(row) > m_layout.size() ||
        at == m_layout.end())
        return E_INVALIDARG;
    m_layout.erase(at);
    // Row may equal the old size, which is one past the end after the erase, hence the clamp.
    m_layout.insert(m_layout.begin() + std::min<std::size_t>(row, m_layout.size()), id);
    ++m_version;
    return RebuildLayout();
}

HRESULT CFolderTrackColl::GetFolderIds(std::vector<std::int32_t>* ids) const {
    if (!ids)
        return E_POINTER;
    for (const std::int32_t item : m_layout)
        if (!IsNotFolder(item))
            ids->push_back(item);
    return S_OK;
}

HRESULT CFolderTrackColl::GetRowItems(std::vector<std::int32_t>* ids) const {
    if (!ids)
        return E_POINTER;
    ids->insert(ids->end(), m_layout.begin(), m_layout.end());
    return S_OK;
}

// Only the length is compared, so the caller must pass a rearrangement of the current rows.
HRESULT CFolderTrackColl::ApplyTrackOrder(const std::vector<std::int32_t>& layout) {
    if (layout.size() != m_layout.size())
        return E_FAIL;
    if (!m_seq)
        return E_UNEXPECTED;
    m_layout = layout;
    ++m_version;
    std::vector<std::int32_t> tracks;
    for (const std::int32_t item : m_layout)
        if (IsNotFolder(item))
            tracks.push_back(item);
    // While this is set, a Changed call arriving during ReorderTracks still refreshes the folders'
    // indexes but does not rebuild the rows just taken over.
    m_applying = true;
    const HRESULT hr = m_seq->ReorderTracks(tracks);
    // A refused order must not leave the rows frozen for good.
    m_applying = false;
    return hr;
}

HRESULT CFolderTrackColl::Changed(std::int32_t rebuild) {
    for (auto& entry : m_folders)
        entry.second->RecomputePositions();
    if (rebuild && !m_applying)
        return RebuildLayout();
    return S_OK;
}

HRESULT CFolderTrackColl::GetFolderDisplayName(std::int32_t folderId, CString* out) const {
    if (!out)
        return E_POINTER;
    CFolderTrack* folder = nullptr;
    HRESULT hr = GetFolder(folderId, &folder);
    if (FAILED(hr))
        return hr;
    CString name;
    folder->GetName(&name);
    if (!name.IsEmpty()) {
        *out = name;
        return S_OK;
    }
    // An unnamed folder is numbered by its place among the folder rows: with one folder row above
    // it, it gets number 2. The number therefore shifts when folders move.
    std::int32_t above = 0;
    for (const std::int32_t item : m_layout) {
        if (item == folderId)
            break;
        if (!IsNotFolder(item))
            ++above;
    }
    out->Format(LoadResString(kUnnamedFolderString), above + 1);
    return S_OK;
}

// Starts from the sequence's track order and puts each folder above its first member. Tracks 10,
// 11, 12 with 11 and 12 in folder 50 give 10, 50, 11, 12.
HRESULT CFolderTrackColl::RebuildLayout() {
    if (!m_seq)
        return E_UNEXPECTED;
    std::vector<std::int32_t> tracks;
    m_seq->GetTrackIds(&tracks, FALSE);
    std::vector<std::int32_t> rows;
    std::set<std::int32_t> placed;
    for (const std::int32_t t : tracks) {
        std::int32_t folder = -1;
        // The insert succeeds once per folder, so members that are not adjacent still yield a
        // single folder row, above the first of them.
        if (FindFolderOfTrack(t, &folder) == S_OK && placed.insert(folder).second)
            rows.push_back(folder);
        rows.push_back(t);
    }
    // Folders without members keep about their place: after the member
    // tracks of the folder rows above it.
    for (std::size_t i = 0; i < m_layout.size(); ++i) {
        const std::int32_t item = m_layout[i];
        // Old track rows are skipped because the sequence has already supplied the current ones;
        // this is how deleted tracks leave the layout.
        if (IsNotFolder(item) || placed.count(item))
            continue;
        // Begins at the old row and moves down past member tracks, so an empty folder never splits
        // a group. If folder 50 now holds 11 and 12 and empty folder 60 was in row 2, rows 50, 11,
        // 12 become 50, 11, 12, 60.
        std::size_t j = i;
        while (j < rows.size() && IsNotFolder(rows[j]) && FindFolderOfTrack(rows[j], nullptr) == S_OK)
            ++j;
        if (j < rows.size())
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(j), item);
        else
            rows.push_back(item);
        placed.insert(item);
    }
    m_layout = std::move(rows);
    ++m_version;
    // One row is expected per track and per folder. The new layout is already in place when a
    // mismatch is reported.
    return m_layout.size() == tracks.size() + m_folders.size() ? S_OK : E_UNEXPECTED;
}

// Folders are stored as id and object pairs, followed by the rows. Loading replaces the present
// contents, and a failure midway leaves what was read so far.
HRESULT CFolderTrackColl::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if ((tag & 0xFFFF) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    if (ddx->IsWriting()) {
        std::uint32_t n = static_cast<std::uint32_t>(m_folders.size());
        if (FAILED(hr = ExchangeWord(ddx, &n)))
            return hr;
        for (auto& [id, folder] : m_folders) {
            std::int32_t saved = id;
            if (FAILED(hr = ExchangeWord(ddx, &saved)) ||
                FAILED(hr = ddx->ExchangeObject(folder.get())))
                return hr;
        }
        std::uint32_t m = static_cast<std::uint32_t>(m_layout.size());
        if (FAILED(hr = ExchangeWord(ddx, &m)))
            return hr;
        for (std::int32_t item : m_layout)
            if (FAILED(hr = ExchangeWord(ddx, &item)))
                return hr;
        return S_OK;
    }
    m_folders.clear();
    m_layout.clear();
    ++m_version;
    std::uint32_t n = 0;
    if (FAILED(hr = ExchangeWord(ddx, &n)))
        return hr;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::int32_t id = 0;
        if (FAILED(hr = ExchangeWord(ddx, &id)))
            return hr;
        // -1 would draw a fresh id instead of the saved one.
        if (id == -1)
            return E_UNEXPECTED;
        CFolderTrack* folder = nullptr;
        hr = CreateFolder(&id, &folder);
        // E_UNEXPECTED has two sources: a duplicate id, which leaves folder null and ends the load
        // below, or a rebuild that failed after the folder was made, which does not matter since
        // the saved rows follow.
        if (FAILED(hr) && hr != E_UNEXPECTED)
            return hr;
        if (!folder)
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        if (FAILED(hr = ddx->ExchangeObject(folder)))
            return hr;
    }
    // Discards the rows that CreateFolder added, or they would precede the saved ones.
    m_layout.clear();
    ++m_version;
    std::uint32_t m = 0;
    if (FAILED(hr = ExchangeWord(ddx, &m)))
        return hr;
    for (std::uint32_t i = 0; i < m; ++i) {
        std::int32_t item = 0;
        if (FAILED(hr = ExchangeWord(ddx, &item)))
            return hr;
        m_layout.push_back(item);
    }
    ++m_version;
    // Refreshes indexes only. A rebuild would drop saved rows whose tracks the sequence does not
    // hold yet.
    return Changed(0);
}
