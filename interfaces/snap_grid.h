// The snap grid a view's time ruler keeps (ISnapGrid), and how commands that rank below the
// views find the grid of the view that owns a selection (ISnapGridLookup, registered by the
// ruler's library). User-interface thread only.
#pragma once

#include <cstdint>

class CXTime;
class IProjectDocument;

class ISnapGrid {
public:
    // 0 musical; 1..3 time grids; 4 events; 5 and 6 events anchored at a track first.
    enum : std::int32_t { kMusical = 0, kEvents = 4, kAnchoredEvents = 5, kAnchoredEventsAll = 6 };
    // The musical amount of a musical grid means one measure.
    static constexpr std::int64_t kMeasureAmount = 3840000;

    virtual std::int32_t GetMode() = 0;
    // The musical grid's amount in ticks (or kMeasureAmount).
    virtual std::int64_t GetMusicalAmount() = 0;
    // A time grid's amount in 100-ns units.
    virtual std::int64_t GetTimeAmount() = 0;
    // Moves the time onto the grid.
    virtual void SnapTime(CXTime* time) = 0;
    // Event grids: anchors the grid at the first track its view shows (modes 5 and 6).
    virtual void AnchorAtFirstTrack() = 0;
    // Event grids: rebuilds the grid and finds the snap point from `from` towards later or
    // earlier times; false when there is none. EndEventSnap lets the rebuilt grid go.
    virtual bool FindEventSnap(const CXTime& from, bool later, CXTime* point) = 0;
    virtual void EndEventSnap() = 0;

protected:
    ~ISnapGrid() = default;
};

class ISnapGridLookup {
public:
    // The snap grid of the time ruler of the track-view frame that holds the document's
    // owning view; null when there is none.
    virtual ISnapGrid* FindTrackViewSnapGrid(IProjectDocument* document) = 0;

protected:
    ~ISnapGridLookup() = default;
};
