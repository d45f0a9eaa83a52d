/*
 * Keeps a selection's observers and finds the tempo, meter and marker entries inside its time
 * range. The three kinds share one set of helpers: MapCount and EntryUTicks hide the differences
 * between the maps, FirstCandidate finds where the range begins, and the public queries and walks
 * build on these. From and Thru come from the derived class through virtual calls.
 */
#include "ui/commands/selection.h"

#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "ui/commands/selection_times.h"

using selection_times::kUTicksPerTick;

namespace {

std::int32_t g_rangeMode = 0;

}  // namespace

void CSelection::SetRangeMode(std::int32_t mode) { g_rangeMode = mode; }

std::int32_t CSelection::GetRangeMode() { return g_rangeMode; }

CSelection::CSelection(CSeq* seq, IProjectDocument* document)
    : CBaseSelection(document), m_seq(seq), m_document(document), m_observers(16) {}

CSelection::~CSelection() {
    // While this is set, Advise and Unadvise refuse, so the list cannot shift under the loop. The
    // derived part is already gone here, so an observer must not call GetFrom or other functions
    // that are pure virtual at this level.
    m_notifying = 1;
    for (int i = 0; i < m_observers.GetCount(); ++i)
        m_observers.GetAt(i)->OnSelectionDestroyed(this);
    m_notifying = 0;
    m_observers.RemoveAll();
}

int CSelection::Advise(ISelectionAdviseSink* sink) {
    if (m_notifying || !sink)
        return 0;
    return m_observers.Add(sink, true) ? 1 : 0;
}

int CSelection::Unadvise(ISelectionAdviseSink* sink) {
    if (m_notifying)
        return 0;
    return m_observers.Remove(sink) ? 1 : 0;
}

// --- tempo, meter and marker entries in From..Thru ---------------------------

int CSelection::MapCount(MapKind kind) const {
    // A missing project or map counts as empty, which lets the callers return before EntryUTicks,
    // which checks neither.
    if (!m_seq)
        return 0;
    switch (kind) {
        case MapKind::kTempo:
            return m_seq->GetTempoMap() ? m_seq->GetTempoMap()->GetEntryCount() : 0;
        case MapKind::kMeter:
            return m_seq->GetMeterMap() ? m_seq->GetMeterMap()->GetEntryCount() : 0;
        case MapKind::kMarker:
            return m_seq->GetMarkerMap() ? m_seq->GetMarkerMap()->GetCount() : 0;
    }
    return 0;
}

std::int64_t CSelection::EntryUTicks(MapKind kind, int index) const {
    switch (kind) {
        case MapKind::kTempo:
            // Widened before multiplying: tick 40000 already gives 2621440000, too much for 32
            // bits.
            return std::int64_t{m_seq->GetTempoMap()->GetEntry(index)->tick} * kUTicksPerTick;
        case MapKind::kMeter:
            return std::int64_t{m_seq->GetMeterMap()->GetEntry(index)->startTick} * kUTicksPerTick;
        case MapKind::kMarker: {
            CMarkerMap* markers = m_seq->GetMarkerMap();
            return markers->GetMarkerTicks(*markers->GetMarker(index));
        }
    }
    return 0;
}

int CSelection::FirstCandidate(MapKind kind, bool forWalk) const {
    const int count = MapCount(kind);
    const std::int64_t from = GetFrom().GetTicks64();
    // Tempo and meter are searched at the nearest whole tick (a half rounds
    // up), markers at the exact position.
    const std::int32_t tick = static_cast<std::int32_t>((from + kUTicksPerTick / 2) >> 16);
    int i = 0;
    switch (kind) {
        case MapKind::kTempo:
            i = m_seq->GetTempoMap()->FindEntryByTick(tick);
            break;
        case MapKind::kMeter:
            i = m_seq->GetMeterMap()->FindEntryByTick(tick);
            break;
        case MapKind::kMarker:
            i = m_seq->GetMarkerMap()->FindMarkerAtOrBefore(from);
            break;
    }
    if (i < 0)
        i = 0;
    // The search may land on an entry before From, even one that only rounding reached; the next
    // one is then the first candidate, or the count if there is none.
    if (i < count && EntryUTicks(kind, i) < from)
        return i + 1;
    // Every entry lying exactly at From is visited.
    if (forWalk)
        while (i > 0 && i <= count && EntryUTicks(kind, i - 1) == from)
            --i;
    return i;
}

bool CSelection::AnyInRange(MapKind kind) {
    if (MapCount(kind) == 0)
        return false;
    // One entry is enough for the answer, so stepping back over others at the same position is not
    // needed.
    const int i = FirstCandidate(kind, false);
    return i < MapCount(kind) && EntryUTicks(kind, i) < GetThru().GetTicks64();
}

bool CSelection::IsInRange(MapKind kind, int index) {
    // The index must name an existing entry; it is not checked here.
    const std::int64_t t = EntryUTicks(kind, index);
    return GetFrom().GetTicks64() <= t && t < GetThru().GetTicks64();
}

bool CSelection::WalkForward(MapKind kind, ISelectionMapVisitor* visitor) {
    if (MapCount(kind) == 0 || !visitor)
        return true;
    const std::int64_t thru = GetThru().GetTicks64();
    int end = MapCount(kind);
    // The count is read again on each pass because the visitor may shrink the map. Entries it adds
    // do not raise the end.
    for (int i = FirstCandidate(kind, true); i < end && i < MapCount(kind) && EntryUTicks(kind, i) < thru;) {
        switch (visitor->Visit(this, i)) {
            case ISelectionMapVisitor::kRemoved:
                // The next entry has moved into this index, so i stays: after removing entry 3,
                // the former entry 4 is visited as 3.
                --end;
                break;
            case ISelectionMapVisitor::kStop:
                return false;
            default:
                ++i;
                break;
        }
    }
    return true;
}

bool CSelection::AnyTempoChangeInRange() { return AnyInRange(MapKind::kTempo); }
bool CSelection::IsTempoChangeInRange(int index) { return IsInRange(MapKind::kTempo, index); }
bool CSelection::ForEachTempoChangeInRange(ISelectionMapVisitor* visitor) {
    return WalkForward(MapKind::kTempo, visitor);
}
bool CSelection::AnyMeterChangeInRange() { return AnyInRange(MapKind::kMeter); }
bool CSelection::IsMeterChangeInRange(int index) { return IsInRange(MapKind::kMeter, index); }

bool CSelection::ForEachMeterChangeInRange(ISelectionMapVisitor* visitor, bool reverse) {
    if (!reverse)
        return WalkForward(MapKind::kMeter, visitor);
    if (MapCount(MapKind::kMeter) == 0 || !visitor)
        return true;
    const std::int64_t thru = GetThru().GetTicks64();
    // Can be fixed before the walk, because removing the visited entry leaves the indices below it
    // unchanged. With five entries and a first of 2, the order is 4, 3, 2.
    const int first = FirstCandidate(MapKind::kMeter, true);
    for (int i = MapCount(MapKind::kMeter) - 1; i >= first; --i) {
        // Skips instead of stopping, since entries at or past Thru come first in this direction.
        // The count check covers a visitor that removed more than one entry.
        if (i >= MapCount(MapKind::kMeter) || EntryUTicks(MapKind::kMeter, i) >= thru)
            continue;
        if (visitor->Visit(this, i) == ISelectionMapVisitor::kStop)
            return false;
    }
    return true;
}

bool CSelection::AnyMarkerInRange() { return AnyInRange(MapKind::kMarker); }
bool CSelection::IsMarkerInRange(int index) { return IsInRange(MapKind::kMarker, index); }
bool CSelection::ForEachMarkerInRange(ISelectionMapVisitor* visitor) {
    return WalkForward(MapKind::kMarker, visitor);
}
