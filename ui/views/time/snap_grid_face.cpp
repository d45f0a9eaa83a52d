/*
 * Adapts a ruler's snap grid to CXTime for commands, and runs the snap dialog on a temporary grid.
 * Results keep the converter of the time passed in, and output arguments change only on success.
 */
#include "ui/views/time/snap_grid_face.h"

#include "model/time/xtime.h"

void CSnapGridFace::SnapTime(CXTime* time) {
    if (!time)
        return;
    const std::int64_t snapped = m_grid.SnapTime(time->GetTicks64(), FALSE);
    *time = CXTime(time->GetConverter(), snapped);
}

void CSnapGridFace::AnchorAtFirstTrack() { m_grid.BeginSnapAt(m_firstTrack ? m_firstTrack() : -1); }

bool CSnapGridFace::FindEventSnap(const CXTime& from, bool later, CXTime* point) {
    if (!point)
        return false;
    // The points are gathered again for each search, so edits made since the last one count.
    m_grid.Rebuild();
    const std::int64_t t = from.GetTicks64();
    const std::int64_t next = m_grid.NextGridPoint(t, later ? 0 : 1);
    // NextGridPoint answers the time itself when no point lies that way, so equality means none
    // was found.
    if (next == t)
        return false;
    *point = CXTime(from.GetConverter(), next);
    return true;
}

BOOL CSnapGridChoice::RunSnapChoice(IProjectDocument* document, std::int32_t first, std::int32_t last,
                                    const POINT* position, BOOL allowZeroCrossing, CWnd* parent,
                                    std::int32_t* ticks, BOOL* enabled) {
    if (!ticks || !enabled)
        return FALSE;
    CSnapGrid grid(FALSE, FALSE);
    grid.SetOwner(document);
    grid.SetMode(CSnapGrid::kMusical);
    grid.SetAmount(*ticks);
    grid.SetEnabled(*enabled);
    if (!grid.RunSnapDialog(first, last, nullptr, position, allowZeroCrossing, parent))
        return FALSE;
    *ticks = grid.GetAmount();
    *enabled = grid.IsEnabled();
    return TRUE;
}
