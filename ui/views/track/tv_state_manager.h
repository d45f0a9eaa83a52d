// CTVStateManager: the row and size model of the track view. It keeps one CStripSizeInfo per
// track, folder and bus: how tall the strip is, where its row starts, its size state and whether
// the row is hidden. The strip panes and the clips pane place their rows from these records, so
// that strips and clips line up. Layout changes the user makes are undoable: the manager keeps
// whole layouts on an undo stack and a redo stack (at most 15 each, newest first).
//
// Row kinds: 0 tracks and folders (the folder collection's rows, in display order), 1 buses (the
// topology manager's first bus list). A "row" counts every row of the kind; a "visible row" only
// rows with a record and no hide flag. Every change of heights, hide flags or records ends with
// the tops recomputed, so that each record's top is the sum of the heights of the visible rows
// above it. Until a document is given, operations that need the project answer E_UNEXPECTED and
// counts answer 0. User-interface thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"
#include "ui/views/clips/base/strip_size_info.h"

class CFolderTrackColl;
class IProjectDocument;
class ITopologyManager;

// One whole layout of the track view.
struct TVLayoutRecord {
    std::map<std::int32_t, CStripSizeInfo> tracks;  // by track or folder id
    std::map<std::int32_t, CStripSizeInfo> buses;   // by bus id
    float zoom = 1.0f;
    std::int32_t topRow[2] = {0, 0};
    std::int32_t nameWidth[2] = {-1, -1};  // -1: the strips' default name width

    std::map<std::int32_t, CStripSizeInfo>& Of(std::int32_t kind) { return kind == 0 ? tracks : buses; }
};

class CTVStateManager {
public:
    static constexpr std::int32_t kTrackRows = 0;
    static constexpr std::int32_t kBusRows = 1;
    // The most layouts a stack keeps.
    static constexpr std::size_t kMaxLayouts = 15;

    CTVStateManager() = default;
    CTVStateManager(const CTVStateManager&) = delete;
    CTVStateManager& operator=(const CTVStateManager&) = delete;

    void SetDocument(IProjectDocument* document) {
        m_document = document;
        m_trackRows.valid = false;
    }
    IProjectDocument* GetDocument() const { return m_document; }

    // ---- rows and records
    // Gives every row object of the kind without a record a default one (folders flagged), and
    // clears the collapsed-folder bit of tracks that lie in no folder; then relays out.
    HRESULT SyncStrips(std::int32_t kind);
    // Inserts the record into the current layout and every stacked one; E_FAIL when the id has
    // a record in one of them (the insertions made before stay).
    HRESULT AddStripState(std::int32_t kind, std::int32_t id, const CStripSizeInfo& info);
    HRESULT ResetStates(std::int32_t kind);
    std::int32_t GetRowCount(std::int32_t kind);
    std::int32_t GetVisibleRowCount(std::int32_t kind);
    HRESULT GetRowState(std::int32_t kind, std::int32_t row, CStripSizeInfo* info);
    // S_FALSE when the id has no record.
    HRESULT FindStripState(std::int32_t kind, std::int32_t id, CStripSizeInfo* info);
    // The record and all-rows index of a visible row (either out may be null); S_FALSE when
    // there are fewer visible rows.
    HRESULT RowToStrip(std::int32_t kind, std::int32_t visibleRow, CStripSizeInfo* info, std::int32_t* row);
    // RowToStrip for track rows that also answers past the last row (S_FALSE), extending the
    // last visible row with empty rows of the default height.
    HRESULT GetRowLayout(std::int32_t visibleRow, CStripSizeInfo* info, std::int32_t* row);
    // The top of a row; for the row after the last, the bottom of the last visible row.
    HRESULT GetRowTop(std::int32_t kind, std::int32_t row, std::int32_t* y);
    HRESULT SetRowState(std::int32_t kind, std::int32_t row, const CStripSizeInfo& info);
    HRESULT ReplaceStripState(std::int32_t kind, std::int32_t id, const CStripSizeInfo& info);
    // A height below 19 becomes 18, and then a non-zero state becomes minimised.
    HRESULT SetRowHeight(std::int32_t kind, std::int32_t row, std::int32_t height, std::int32_t state);
    // Clears or sets the hidden-by-user bit.
    HRESULT SetStripState(std::int32_t kind, std::int32_t id, BOOL visible);
    // Clears or sets the collapsed-folder bit (track rows; bus rows only relay out).
    HRESULT SetStripExpanded(std::int32_t kind, std::int32_t id, BOOL expanded);

    // ---- undo and redo of the layout
    HRESULT BeginChange();
    HRESULT CommitChange();
    HRESULT CancelChange();
    HRESULT RecordUndoStep();
    HRESULT Undo();
    HRESULT Redo();
    BOOL IsChangePending() const { return m_pending; }
    std::size_t GetUndoCount() const { return m_undo.size(); }
    std::size_t GetRedoCount() const { return m_redo.size(); }

    // ---- per-kind values of the current layout
    // The horizontal zoom the layout carries, so that a size step undoes a time-zoom drag too.
    float GetZoom() const { return m_current.zoom; }
    void SetZoom(float zoom) { m_current.zoom = zoom; }
    // The time at the timeline column's left edge (48.16 ticks), kept current by the time ruler.
    std::int64_t GetLeftTime() const { return m_leftTime; }
    void SetLeftTime(std::int64_t t) { m_leftTime = t; }
    void SetTopRow(std::int32_t kind, std::int32_t row);
    std::int32_t GetTopRow(std::int32_t kind);
    HRESULT SetNameWidth(std::int32_t kind, std::int32_t width);
    HRESULT GetNameWidth(std::int32_t kind, std::int32_t* width);

    // Recomputes every record's top from the visible heights above it; inside a row batch,
    // once the batch ends.
    void RelayoutRows();
    // Holds the relayout that each row change makes until the last batch open ends, which
    // relayouts once if a change asked for it: a pass that restates every row's record costs
    // one walk of the rows instead of one per row. Tops read inside a batch may be stale.
    class RowBatch {
    public:
        explicit RowBatch(CTVStateManager* manager) : m_manager(manager) {
            if (m_manager)
                ++m_manager->m_batchDepth;
        }
        ~RowBatch() {
            if (m_manager && --m_manager->m_batchDepth == 0 && m_manager->m_relayoutHeld)
                m_manager->RelayoutRows();
        }
        RowBatch(const RowBatch&) = delete;
        RowBatch& operator=(const RowBatch&) = delete;

    private:
        CTVStateManager* m_manager;
    };

private:
    static bool IsKind(std::int32_t kind) { return kind == kTrackRows || kind == kBusRows; }
    // The ids of the kind's rows in order (ids may be null for track rows: only the kept list is
    // brought up to date); a bus that cannot be read gives kNoId.
    static constexpr std::int32_t kNoId = INT32_MIN;
    HRESULT RowIds(std::int32_t kind, std::vector<std::int32_t>* ids, std::vector<BOOL>* folders = nullptr);
    CFolderTrackColl* Folders();
    ITopologyManager* Topology();
    // The id of one row; E_INVALIDARG out of range.
    HRESULT IdOfRow(std::int32_t kind, std::int32_t row, std::int32_t* id);
    // The current record of a row; E_FAIL when the row's object has none.
    HRESULT RecordOfRow(std::int32_t kind, std::int32_t row, CStripSizeInfo** record);
    struct VisibleWalk {
        std::int32_t seen = 0;                  // visible rows passed
        const CStripSizeInfo* last = nullptr;   // the last of them
    };
    // The record and row of a visible row (S_OK), else S_FALSE with the walk's count.
    HRESULT WalkVisible(std::int32_t kind, const std::vector<std::int32_t>& ids, std::int32_t visibleRow,
                        CStripSizeInfo* info, std::int32_t* row, VisibleWalk* walk);
    HRESULT SetHideBit(std::int32_t kind, std::int32_t id, std::uint16_t bit, BOOL clear);
    HRESULT Push(std::deque<TVLayoutRecord>& stack, const TVLayoutRecord& layout);
    // Undo and redo: the current layout goes onto `to`, the newest of `from` becomes current.
    HRESULT Step(std::deque<TVLayoutRecord>& from, std::deque<TVLayoutRecord>& to);

    IProjectDocument* m_document = nullptr;
    // The track rows as last read, kept while the folder collection's layout version stays the
    // same, so that a lookup per row does not read the whole list again.
    struct TrackRowCache {
        const CFolderTrackColl* coll = nullptr;
        std::uint64_t version = 0;
        bool valid = false;
        std::vector<std::int32_t> ids;
        std::vector<BOOL> folders;
    } m_trackRows;
    TVLayoutRecord m_pendingLayout;
    BOOL m_pending = FALSE;
    std::int32_t m_batchDepth = 0;   // open row batches
    bool m_relayoutHeld = false;     // a change inside them asked for a relayout

protected:
    TVLayoutRecord m_current;
    std::int64_t m_leftTime = 0;
    std::deque<TVLayoutRecord> m_undo;  // newest first
    std::deque<TVLayoutRecord> m_redo;
};
