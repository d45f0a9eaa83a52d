// CLoopMarkerManager: the slice markers of one audio loop clip, owned by the
// clip's loop settings. For now it keeps and persists the live markers and
// its links to the stream and settings; merging and re-slicing come with the
// loop slicing code. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/persist/persist_object.h"

class CStream;
class CStreamLoopRemix;

class CLoopMarkerManager : public CZrbPersistObject {
public:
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

    // Copies the markers and the cached gap; the links stay.
    void CopyFrom(const CLoopMarkerManager& other);

    const std::vector<Marker>& GetMarkers() const { return m_markers; }
    std::vector<Marker>& Markers() { return m_markers; }
    std::int64_t GetMinimumGap() const { return m_minimumGap; }
    void SetMinimumGap(std::int64_t gap) { m_minimumGap = gap; }

    // Version 0: the marker count and the markers. Loading replaces the
    // markers; a count beyond what the chunk can hold is refused.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    CStream* m_stream;
    CStreamLoopRemix* m_owner;
    std::vector<Marker> m_markers;
    std::int64_t m_minimumGap = 0;
};
