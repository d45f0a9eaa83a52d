// The audio events of one track: each entry places a clip at a sample
// position and holds the project clip it plays in; the list keeps the
// entries in time order and hands the playback streams, window by window,
// the segments of the entries that sound there.
//
// Threads: the user-interface thread edits the entries inside the active
// document's topology edit bracket; the engine's threads build segments
// between edits. Building segments never allocates: buffers and cursor
// stacks are sized for the entries whenever entries are added.
#pragma once

#include <cstdint>
#include <vector>

#include "model/streams/clip.h"
#include "platform/com/unknown.h"

class CAudEvent;
class CAudFxImp;
struct AudFxContext;

// One clip on a track. The entry does not own the clip.
class CAudEventInTrack {
public:
    CAudEventInTrack() = default;
    CAudEventInTrack(CAudEvent* clip, std::int32_t start) : event(clip), start(start) {}

    std::int32_t GetStart() const { return start; }
    // start + the duration that follows the tempo.
    std::int32_t GetEnd() const;
    // The clip's length; a groove clip following the tempo lasts what its
    // musical length spans at its place in the active document (the cached
    // duration when one is set).
    std::int32_t GetDuration(bool followTempo) const;
    // [start, end) cut to the attached project clip's range. 0 when an out
    // pointer is null or the project clip cannot tell its range.
    int GetClippedRange(std::int32_t* outStart, std::int32_t* outEnd) const;

    // Always S_OK; counted, nothing when it is the same object.
    HRESULT SetAttachment(IClip* clip);
    // S_OK with a counted pointer, S_FALSE and null when there is none.
    HRESULT GetAttachment(IClip** out) const;
    // The project clip's automation targets; E_UNEXPECTED without one.
    HRESULT QueryAttachment(IClipParamCollection** out) const;
    GUID GetAttachmentId() const;

    CAudEvent* event = nullptr;
    std::int32_t start = 0;
    std::int32_t cachedDuration = 0;  // 0: none

private:
    platform::com::ComPtr<IClip> m_attachment;
};

struct AudSegment {
    std::int32_t index = 0;  // entry
    std::int32_t start = 0;  // samples
    std::int32_t end = 0;
};

// Segments handed to one consumer; `used` of the reserved slots are filled.
struct AudSegmentBuffer {
    std::vector<AudSegment> slots;
    std::int32_t used = 0;
    void Clear() { used = 0; }
};

// Where a stream stands in the list: the next entry to consider and the
// entries that started earlier and still sound (stack[0..depth)).
struct AudEventCursor {
    std::vector<std::int32_t> stack;
    std::int32_t depth = 0;
    std::int32_t current = 0;
};

class CAudEventList {
public:
    CAudEventList() = default;
    CAudEventList(const CAudEventList&) = delete;
    CAudEventList& operator=(const CAudEventList&) = delete;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(m_entries.size()); }
    // The entry, or the empty entry (no clip, start 0x7FFFFFFF) out of range.
    const CAudEventInTrack& GetEntry(std::int32_t index) const;
    CAudEventInTrack& EntryAt(std::int32_t index) { return m_entries[std::size_t(index)]; }
    std::int32_t GetEndTime() const { return m_endTime; }

    // Adds an entry at its place in list order (after the entries it ties
    // with); its index, or -1 when memory is exhausted.
    std::int32_t Insert(const CAudEventInTrack& entry);
    // Takes the entry out (into `removed` when given); false out of range.
    bool Remove(std::int32_t index, CAudEventInTrack* removed = nullptr);
    void Clear();

    // The first entry whose effective start is not below `time` (the count
    // when none), and the first whose effective start is above it.
    std::int32_t LowerBound(std::int32_t time) const;
    std::int32_t UpperBound(std::int32_t time) const;
    // The end time: the largest effective end of the entries (0 when empty).
    void RecalcEndTime();
    // Sorts in list order: effective start, raw start, the longer first.
    void Sort();

    // Places a cursor at a time; false when an entry's range cannot be had.
    bool FindEventAtTime(std::int32_t time, AudEventCursor& cursor) const;
    // Adds the segments of [from, to) and moves the cursor on; false with
    // E_OUTOFMEMORY when a segment does not fit, or when a range fails.
    bool BuildSegments(std::int32_t from, std::int32_t to, AudEventCursor& cursor,
                       AudSegmentBuffer& segments, bool reset) const;
    // The look-ahead segments of [from, to) with the second cursor and
    // buffer, leaving the cursor at to - lookahead. False when that point
    // lies outside [from, to].
    bool BuildSegmentsLookahead(std::int32_t from, std::int32_t to, std::int32_t lookahead);
    // Widens a touching segment of the same entry, else appends.
    static bool AddSegment(AudSegmentBuffer& segments, std::int32_t index, std::int32_t start,
                           std::int32_t end);

    // Lets each entry starting at or before the context's range end process
    // its part of the range (written into the context as its range and
    // position). False when a part fails (E_FAIL unless it was a cancel).
    bool ApplyProcessorToRange(CAudFxImp* processor, AudFxContext& context);

    AudEventCursor& StreamCursor() { return m_cursors[0]; }
    AudEventCursor& LookaheadCursor() { return m_cursors[1]; }
    AudSegmentBuffer& StreamSegments() { return m_segments[0]; }
    AudSegmentBuffer& LookaheadSegments() { return m_segments[1]; }

private:
    struct Range {
        std::int32_t start = 0;
        std::int32_t end = 0;
    };
    bool EffectiveRange(std::int32_t index, Range* range) const;
    std::int32_t PlainEnd(std::int32_t index) const;
    // Binary search over the effective starts of the sorted entries.
    std::int32_t FirstStartingAfter(std::int32_t time, bool orAt) const;
    bool ComesBefore(const CAudEventInTrack& a, const CAudEventInTrack& b) const;
    // Sizes the stacks and buffers for the entry count; false when memory is
    // exhausted.
    bool Reserve(std::size_t entries);
    static void PopFinished(AudEventCursor& cursor, const CAudEventList& list,
                            std::int32_t time);

    std::vector<CAudEventInTrack> m_entries;
    AudSegmentBuffer m_segments[2];
    AudEventCursor m_cursors[3];
    std::int32_t m_endTime = 0;
};
