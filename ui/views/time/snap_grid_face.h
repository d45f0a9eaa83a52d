// CSnapGridFace: a ruler's CSnapGrid as the commands that rank below the views see it
// (ISnapGrid). Both rulers keep one; each says which track anchors the event grids (the first
// track its view shows). User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "interfaces/snap_choice.h"
#include "interfaces/snap_grid.h"
#include "ui/views/time/snap_grid.h"

class CSnapGridFace final : public ISnapGrid {
public:
    // firstTrack answers the id of the first shown track, -1 for none.
    CSnapGridFace(CSnapGrid& grid, std::function<std::int32_t()> firstTrack)
        : m_grid(grid), m_firstTrack(std::move(firstTrack)) {}

    std::int32_t GetMode() override { return m_grid.GetMode(); }
    std::int64_t GetMusicalAmount() override { return m_grid.GetAmount(); }
    std::int64_t GetTimeAmount() override { return m_grid.GetAbsAmount(); }
    void SnapTime(CXTime* time) override;
    void AnchorAtFirstTrack() override;
    bool FindEventSnap(const CXTime& from, bool later, CXTime* point) override;
    void EndEventSnap() override { m_grid.EndSnap(); }

private:
    CSnapGrid& m_grid;
    std::function<std::int32_t()> m_firstTrack;
};

// The snap dialog for views without a ruler of their own (ISnapChoice): a musical grid of the
// given length and switch runs the dialog, and what the user confirms goes back. Stateless.
class CSnapGridChoice final : public ISnapChoice {
public:
    BOOL RunSnapChoice(IProjectDocument* document, std::int32_t first, std::int32_t last,
                       const POINT* position, BOOL allowZeroCrossing, CWnd* parent, std::int32_t* ticks,
                       BOOL* enabled) override;
};
