// CLoopMarkerManager: the slice markers of one audio loop clip, owned by the
// clip's loop settings. It merges the grid, the transients and the user's
// own markers into the live list, offers the marker edits of the loop
// editor, persists the live markers and re-slices the clip's audio at them.
// User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/persist/persist_object.h"

class CStream;
class CStreamLoopRemix;

class CLoopMarkerManager : public CZrbPersistObject {
public:
    // Kinds of marker.
    static constexpr std::uint32_t kUser = 0;
    static constexpr std::uint32_t kAutomatic = 1;

    struct Marker {
        std::uint32_t kind = 0;           // 0 user marker, 1 automatic or deleted placeholder
        std::int64_t position = 0;        // 48.16 ticks from the loop start
        std::int32_t samplePosition = 0;  // samples from the audio start
        std::uint32_t deleted = 0;
        std::uint32_t replaces = 0;
        std::int64_t replacedPosition = -1;

        bool operator==(const Marker&) const = default;
    };

    CLoopMarkerManager(CStream* stream, CStreamLoopRemix* owner);

    void SetStream(CStream* stream, CStreamLoopRemix* owner);
    CStream* GetStream() const { return m_stream; }
    CStreamLoopRemix* GetOwner() const { return m_owner; }

    // Copies the markers, the work lists and the cached gap, and points the
    // copy at stream and owner.
    void CopyFrom(const CLoopMarkerManager& other, CStream* stream, CStreamLoopRemix* owner);

    const std::vector<Marker>& GetMarkers() const { return m_markers; }
    std::vector<Marker>& Markers() { return m_markers; }
    std::int32_t GetMarkerCount() const { return static_cast<std::int32_t>(m_markers.size()); }
    // No range check.
    const Marker& GetMarker(std::int32_t index) const { return m_markers[std::size_t(index)]; }
    std::int64_t GetMinimumGap() const { return m_minimumGap; }
    void SetMinimumGap(std::int64_t gap) { m_minimumGap = gap; }

    // --- edits; an index outside the live list answers 0 and changes nothing ---
    // Inserts before the first marker at or after the position; the index.
    std::int32_t InsertMarker(std::uint32_t kind, std::int64_t position, std::uint32_t deleted,
                              std::uint32_t replaces, std::int64_t replacedPosition);
    // The marker becomes a user marker at the new position (one moved to 0 or
    // before is gone); an automatic marker remembers where it stood.
    int MoveMarker(std::int32_t index, std::int64_t position);
    int MarkDeleted(std::int32_t index);
    // A user marker is erased; any other is only flagged deleted, so that the
    // grid or the transients do not bring it back.
    int RemoveMarker(std::int32_t index);
    // Erases the deleted markers and those standing in for moved ones.
    void PurgeDeleted();
    // The first marker with low <= position <= high, or -1.
    std::int32_t FindMarkerInRange(std::int64_t low, std::int64_t high) const;
    // The audio event that starts at the marker, or -1.
    std::int32_t FindSliceOfMarker(std::int32_t index) const;

    // --- slicing ---
    // Rebuilds the user and deleted work lists from the live list.
    void SnapshotEdits();
    // Rebuilds the grid and transient work lists from the settings.
    void BuildGridMarkers();
    void BuildTransientMarkers();
    // Merges the work lists into the live list.
    void MergeSources();
    // Merges the sources again and cuts the clip's audio at the live markers;
    // keepLength keeps the stream's placement of a looping clip.
    void Reslice(int keepLength);

    const std::vector<Marker>& GridMarkers() const { return m_grid; }
    const std::vector<Marker>& TransientMarkers() const { return m_transients; }

    // Version 0: the marker count and the markers. Loading replaces the
    // markers, but only settings that are in use (looping, loop clip or
    // following the project pitch) take them; others read and drop them.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // A position in 48.16 ticks from the loop start, as samples of the audio.
    std::int32_t ScaleTicks(std::int64_t ticks) const { return TicksToSamples(ticks); }

private:
    double TimeScale() const;
    std::int64_t SamplesToTicks(std::int64_t samples) const;
    std::int32_t TicksToSamples(std::int64_t ticks) const;

    CStream* m_stream;
    CStreamLoopRemix* m_owner;
    std::vector<Marker> m_markers;
    std::vector<Marker> m_deleted;
    std::vector<Marker> m_grid;
    std::vector<Marker> m_transients;
    std::vector<Marker> m_user;
    std::int64_t m_minimumGap = 0;
};
