// Folder tracks: a folder groups tracks of the track view (CFolderTrack), and
// the project's folder collection (CFolderTrackColl) holds the folders and
// the track view's rows, folder ids and track ids in order. The rows follow
// the project's track order (a folder right above its first member) and an
// edited row order is handed back to the project. Both are saved with the
// project. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/folder_tracks.h"
#include "platform/system/cstring.h"

class CSeq;
class CFolderTrackColl;
class CTrack;

class CFolderTrack : public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClassId = 0x101E;

    explicit CFolderTrack(CFolderTrackColl* collection);

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // Members are track ids; one whose track is gone stays in the set but
    // counts nowhere, and is not saved.
    HRESULT GetExistingMembers(std::set<std::int32_t>* ids) const;
    BOOL IsNotMember(std::int32_t id) const;
    // E_UNEXPECTED when the id already is an existing member.
    HRESULT AddTrack(std::int32_t id);
    // E_INVALIDARG when the id is not an existing member.
    HRESULT RemoveTrack(std::int32_t id);
    // S_OK with members, S_FALSE without.
    HRESULT HasMembers() const;
    // Without members: -1, -1 and S_FALSE. E_INVALIDARG when both are null.
    HRESULT GetFirstMember(std::int32_t* trackId, std::int32_t* position) const;
    HRESULT GetLastMember(std::int32_t* trackId, std::int32_t* position) const;
    HRESULT GetStats(std::int32_t* trackCount, std::int32_t* eventCount) const;
    // S_OK (true) or S_FALSE (false), or a failing track lookup.
    HRESULT IsNoneMuted() const;
    HRESULT IsNoneArchived() const;
    HRESULT GetName(CString* out) const;
    void SetName(const CString& text) { m_name = text; }
    HRESULT GetDescription(CString* out) const;
    void SetDescription(const CString& text) { m_description = text; }
    void RecomputePositions();

    std::int32_t GetId() const { return m_id; }
    void SetId(std::int32_t id) { m_id = id; }
    std::int32_t GetExpanded() const { return m_expanded; }
    void SetExpanded(std::int32_t expanded) { m_expanded = expanded; }
    std::int32_t GetReserved() const { return m_reserved; }
    std::int32_t GetFirstPosition() const { return m_first; }
    std::int32_t GetLastPosition() const { return m_last; }

private:
    CSeq* Seq() const;
    bool Exists(std::int32_t id) const;
    HRESULT ForEachTrack(const std::function<HRESULT(CTrack*)>& visit) const;

    std::set<std::int32_t> m_members;
    std::int32_t m_id = -1;
    CString m_name;
    CString m_description;
    std::int32_t m_reserved = -1;
    std::int32_t m_expanded = 1;
    CFolderTrackColl* m_collection;
    std::int32_t m_first = -1;
    std::int32_t m_last = -1;
};

class CFolderTrackColl : public CZrbPersistObject, public IFolderTracks {
public:
    static constexpr std::uint16_t kClassId = 0x101D;
    // A folder without a name: "Folder <n>" by its place among the folders.
    static constexpr std::uint32_t kUnnamedFolderString = 17838;

    explicit CFolderTrackColl(CSeq* seq);
    ~CFolderTrackColl() override;
    CFolderTrackColl(const CFolderTrackColl&) = delete;
    CFolderTrackColl& operator=(const CFolderTrackColl&) = delete;

    BOOL IsExcludedFromTOC() override { return FALSE; }
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    CSeq* GetSeq() const { return m_seq; }

    // *id -1 draws a fresh id from the project's node-id allocator.
    HRESULT CreateFolder(std::int32_t* id, CFolderTrack** out);
    HRESULT DeleteFolder(std::int32_t id);
    HRESULT GetFolder(std::int32_t id, CFolderTrack** out) const;
    BOOL IsNotFolder(std::int32_t id) const;
    HRESULT FindFolderOfTrack(std::int32_t trackId, std::int32_t* folderId) const;
    HRESULT GetRowCount(std::int32_t* count) const;
    // Exactly one of *id and *row is -1 on entry: the other is looked up.
    HRESULT RowToItem(std::int32_t* id, std::int32_t* row, BOOL* isFolder) const;
    HRESULT GetFirstTrackBelow(std::int32_t folderId, std::int32_t* trackId,
                               std::int32_t* itsFolder) const;
    HRESULT MoveFolder(std::int32_t id, std::int32_t row);
    HRESULT GetFolderIds(std::vector<std::int32_t>* ids) const;
    HRESULT GetRowItems(std::vector<std::int32_t>* ids) const;
    // A user-edited row order: its tracks become the project's track order.
    HRESULT ApplyTrackOrder(const std::vector<std::int32_t>& layout);
    // Recomputes the folders' positions, and with `rebuild` the rows.
    HRESULT Changed(std::int32_t rebuild) override;
    HRESULT GetFolderDisplayName(std::int32_t folderId, CString* out) const;
    HRESULT RebuildLayout();
    // Changes whenever the rows or the set of folders change, so that a view may keep the row
    // list and know when it is stale.
    std::uint64_t GetLayoutVersion() const { return m_version; }

private:
    CSeq* m_seq;
    std::map<std::int32_t, std::unique_ptr<CFolderTrack>> m_folders;
    std::vector<std::int32_t> m_layout;
    bool m_applying = false;
    std::uint64_t m_version = 0;
};
