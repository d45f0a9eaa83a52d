/*
 * Keeps the clips of one track sorted by effective start and turns a time window into the segments
 * that sound in it. Insert sizes the cursor stacks and segment buffers before it adds an entry, so
 * building segments finds the room ready. For playback, FindEventAtTime places a cursor and
 * BuildSegments moves it on, each window starting where the previous one ended. An entry
 * overlapped by a later start waits on the cursor's stack, so it is found again without a search.
 * Ordering, searching and segment building share the range from GetClippedRange, while PopFinished
 * goes by an entry's plain length.
 */
#include "audio/data/aud_event_list.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/last_audio_error.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_edit_guard.h"

namespace {

// The largest 32-bit time, so the empty entry lies behind every window and yields no segment.
constexpr std::int32_t kEmptyEntryStart = 0x7FFFFFFF;
// Room beyond one segment per entry: a list of 10 entries gets buffers of 26 slots.
constexpr std::size_t kSpareSegments = 16;

// Caps a 64-bit sum at the 32-bit maximum instead of letting it wrap to a negative time. Only the
// upper side is capped.
std::int32_t SaturatedEnd(std::int64_t end) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(end, std::numeric_limits<std::int32_t>::max()));
}

// Looked up afresh for each edit, because the active document can change; null when no document is
// active.
ITopologyManager* ListActiveTopology() {
    CAudDocument* document = GetActiveAudioDocument();
    return document != nullptr ? document->GetTopology() : nullptr;
}

}  // namespace

// --- CAudEventInTrack -----------------------------------------------------------

std::int32_t CAudEventInTrack::GetDuration(bool followTempo) const {
    CAudDocument* document = GetActiveAudioDocument();
    if (event == nullptr)
        return 0;
    const std::int32_t length = event->GetLength();
    if (document == nullptr || !followTempo || !event->IsGrooveClip())
        return length;
    // A set cache wins before the time server is asked, so whoever moves the clip or changes the
    // tempo must reset it to 0 to get a fresh value.
    if (cachedDuration != 0)
        return cachedDuration;
    ITimeServer* time = document->GetTimeServer();
    const double rate = document->GetSampleRate();
    if (time == nullptr || rate <= 0.0 || length <= 0)
        return length;
    // The tempo may vary along the song, so the musical length is converted from the clip's own
    // start position.
    const std::int64_t position = time->ToUTicks(start / rate, 0.0);
    const auto ticks = static_cast<std::int64_t>(length * event->GetGrooveTimeScale());
    const double seconds = time->ToSeconds(ticks, position);
    // Scales the length by the ratio of tempo-following to plain seconds and rounds to the nearest
    // frame. At 48000 Hz, 48000 frames that must last 1.25 s give 60000.
    const double frames = std::trunc(length * (seconds / (length / rate)) + 0.5);
    // Written as a negated comparison so that NaN is caught together with negative results.
    if (!(frames >= 0.0))
        return 0;
    return frames > std::numeric_limits<std::int32_t>::max()
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(frames);
}

// The sum is formed in 64 bits because a late start plus a long clip can exceed 32 bits.
std::int32_t CAudEventInTrack::GetEnd() const {
    return SaturatedEnd(std::int64_t(start) + GetDuration(true));
}

// The out values are written only on success; on failure the caller's variables keep what they
// held, which callers with a zeroed Range rely on.
int CAudEventInTrack::GetClippedRange(std::int32_t* outStart, std::int32_t* outEnd) const {
    if (outStart == nullptr || outEnd == nullptr)
        return 0;
    std::int32_t s = GetStart();
    std::int32_t e = GetEnd();
    if (m_attachment) {
        std::int32_t a = 0;
        std::int32_t b = 0;
        if (FAILED(m_attachment->GetRange(&a, &b)))
            return 0;
        // Without overlap the range collapses to an empty one at the nearer edge of the
        // attachment: entry [100, 200) with attachment [250, 300) gives [250, 250). With
        // attachment [150, 400) it would be cut to [150, 200).
        if (a >= e) {
            s = e = a;
        } else if (b <= s) {
            s = e = b;
        } else {
            s = std::max(s, a);
            e = std::min(e, b);
        }
    }
    *outStart = s;
    *outEnd = e;
    return 1;
}

HRESULT CAudEventInTrack::SetAttachment(IClip* clip) {
    if (clip != m_attachment.Get())
        m_attachment = clip;
    return S_OK;
}

// The added reference belongs to the caller, who must release it.
HRESULT CAudEventInTrack::GetAttachment(IClip** out) const {
    if (out == nullptr)
        return E_POINTER;
    *out = m_attachment.Get();
    if (*out == nullptr)
        return S_FALSE;
    (*out)->AddRef();
    return S_OK;
}

HRESULT CAudEventInTrack::QueryAttachment(IClipParamCollection** out) const {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (!m_attachment)
        return E_UNEXPECTED;
    return m_attachment->GetAutomationTargets(out);
}

GUID CAudEventInTrack::GetAttachmentId() const {
    GUID id = GUID_NULL;
    // The id is reset after a failed call, since the call may have written part of it.
    if (m_attachment && FAILED(m_attachment->GetGuid(&id)))
        id = GUID_NULL;
    return id;
}

// --- CAudEventList ---------------------------------------------------------------

const CAudEventInTrack& CAudEventList::GetEntry(std::int32_t index) const {
    // One shared object stands in for every bad index, so callers can read neighbours without a
    // bounds check. References to real entries last only until the list is next changed.
    static const CAudEventInTrack empty(nullptr, kEmptyEntryStart);
    if (index < 0 || index >= GetCount())
        return empty;
    return m_entries[std::size_t(index)];
}

// An index out of range still succeeds, with an empty range at 0x7FFFFFFF.
bool CAudEventList::EffectiveRange(std::int32_t index, Range* range) const {
    return GetEntry(index).GetClippedRange(&range->start, &range->end) != 0;
}

// The end by the clip's own length, with neither the tempo nor the attachment applied, so it can
// differ from the effective end.
std::int32_t CAudEventList::PlainEnd(std::int32_t index) const {
    const CAudEventInTrack& entry = GetEntry(index);
    const std::int32_t length = entry.event != nullptr ? entry.event->GetLength() : 0;
    return SaturatedEnd(std::int64_t(entry.start) + length);
}

// A range that cannot be had counts as [0, 0). Entries equal in all three keys compare false both
// ways, which the standard algorithms need for a valid order.
bool CAudEventList::ComesBefore(const CAudEventInTrack& a, const CAudEventInTrack& b) const {
    Range ra;
    Range rb;
    a.GetClippedRange(&ra.start, &ra.end);
    b.GetClippedRange(&rb.start, &rb.end);
    if (ra.start != rb.start)
        return ra.start < rb.start;
    if (a.start != b.start)
        return a.start < b.start;
    // Putting the longer entry first lets it go onto the stack beneath the shorter one that starts
    // with it. The lengths are compared in 64 bits to avoid overflow.
    return std::int64_t(ra.end) - ra.start > std::int64_t(rb.end) - rb.start;
}

// Sizes only grow, so a failure halfway leaves some buffers larger and the entries untouched.
bool CAudEventList::Reserve(std::size_t entries) {
    try {
        for (AudEventCursor& cursor : m_cursors) {
            if (cursor.stack.size() < entries)
                cursor.stack.resize(entries);
        }
        for (AudSegmentBuffer& buffer : m_segments) {
            if (buffer.slots.size() < entries + kSpareSegments)
                buffer.slots.resize(entries + kSpareSegments);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::int32_t CAudEventList::Insert(const CAudEventInTrack& entry) {
    CTopologyEditGuard guard(ListActiveTopology(), TOPO_EDIT_DEFAULT);
    // Room is made before the entry goes in, so a failure here leaves the list as it was.
    if (!Reserve(m_entries.size() + 1))
        return -1;
    // The binary search needs the entries to be in ComesBefore order already; upper_bound puts the
    // new one behind its equals.
    const auto at = std::upper_bound(
        m_entries.begin(), m_entries.end(), entry,
        [this](const CAudEventInTrack& a, const CAudEventInTrack& b) { return ComesBefore(a, b); });
    std::int32_t index = 0;
    try {
        const auto placed = m_entries.insert(at, entry);
        index = static_cast<std::int32_t>(placed - m_entries.begin());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    Range range;
    if (entry.GetClippedRange(&range.start, &range.end))
        m_endTime = std::max(m_endTime, range.end);
    return index;
}

bool CAudEventList::Remove(std::int32_t index, CAudEventInTrack* removed) {
    if (index < 0 || index >= GetCount())
        return false;
    // The index is checked first, so a bad one opens no edit bracket.
    CTopologyEditGuard guard(ListActiveTopology(), TOPO_EDIT_DEFAULT);
    if (removed != nullptr)
        *removed = m_entries[std::size_t(index)];
    m_entries.erase(m_entries.begin() + index);
    // The removed entry may have been the one that ended last, so the end time is searched anew.
    RecalcEndTime();
    return true;
}

void CAudEventList::Clear() {
    // Clearing an empty list changes nothing the graph plays: it neither pauses nor marks the
    // graph for a rebuild. The take recorder clears its own (empty) take lists while a start
    // prepares the engine, after the graph was rebuilt for it; a rebuild marked then would
    // leave the start with a graph it may not render, and the devices would never open.
    if (m_entries.empty()) {
        m_endTime = 0;
        return;
    }
    CTopologyEditGuard guard(ListActiveTopology(), TOPO_EDIT_DEFAULT);
    // Cursors keep their old positions, so they have to be placed again before they are used on
    // new entries.
    m_entries.clear();
    m_endTime = 0;
}

// For starts 0, 100, 100, 200 and time 100 the result is 1 with orAt and 3 without. An entry whose
// range fails is treated as starting at 0.
std::int32_t CAudEventList::FirstStartingAfter(std::int32_t time, bool orAt) const {
    std::int32_t lo = 0;
    std::int32_t hi = GetCount();
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        Range r;
        EffectiveRange(mid, &r);
        if (r.start < time || (!orAt && r.start == time))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::int32_t CAudEventList::LowerBound(std::int32_t time) const {
    return FirstStartingAfter(time, true);
}

std::int32_t CAudEventList::UpperBound(std::int32_t time) const {
    return FirstStartingAfter(time, false);
}

void CAudEventList::RecalcEndTime() {
    std::int32_t end = 0;
    // Every entry is visited, because the last one to start need not be the last to end: [0, 500)
    // outlasts [100, 200).
    for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
        Range r;
        if (EffectiveRange(i, &r))
            end = std::max(end, r.end);
    }
    m_endTime = end;
}

// Restores list order after entries were changed in place, and gathers the end time on the way.
void CAudEventList::Sort() {
    std::int32_t tracked = 0;
    if (!m_entries.empty()) {
        // Sorting a single entry makes no comparison, so the first entry's end is taken
        // beforehand.
        Range r;
        EffectiveRange(0, &r);
        tracked = r.end;
    }
    std::sort(m_entries.begin(), m_entries.end(),
              [this, &tracked](const CAudEventInTrack& a, const CAudEventInTrack& b) {
                  Range ra;
                  Range rb;
                  a.GetClippedRange(&ra.start, &ra.end);
                  b.GetClippedRange(&rb.start, &rb.end);
                  // With two or more entries each takes part in some comparison, so the largest
                  // end is seen. The capture is by reference because std::sort may copy the
                  // comparator.
                  tracked = std::max({tracked, ra.end, rb.end});
                  return ComesBefore(a, b);
              });
    m_endTime = tracked;
}

// Stops at the first entry still sounding, so a finished one beneath it stays on the stack.
// BuildSegments clips such an entry to nothing.
void CAudEventList::PopFinished(AudEventCursor& cursor, const CAudEventList& list,
                                std::int32_t time) {
    while (cursor.depth > 0 &&
           list.PlainEnd(cursor.stack[std::size_t(cursor.depth - 1)]) <= time) {
        --cursor.depth;
    }
}

bool CAudEventList::FindEventAtTime(std::int32_t time, AudEventCursor& cursor) const {
    cursor.depth = 0;
    const std::int32_t n = GetCount();
    // With at most one entry nothing can overlap, so the end time alone decides whether the entry
    // is still ahead or already past.
    if (n <= 1) {
        cursor.current = time >= m_endTime ? 1 : 0;
        return true;
    }
    if (cursor.stack.size() < std::size_t(n))
        return false;  // a cursor of another list
    // For A [0, 100), B [20, 40), C [60, 80) and time 70, A is stacked because B starts inside it,
    // B is passed over, and the cursor ends at C with A on the stack.
    std::int32_t i = 1;
    for (; i < n; ++i) {
        Range previous;
        Range current;
        if (!EffectiveRange(i - 1, &previous) || !EffectiveRange(i, &current))
            return false;
        // An empty entry never sounds, so it is not stacked.
        if (previous.end == previous.start)
            continue;
        if (current.start > time)
            break;
        if (current.start < previous.end)
            cursor.stack[std::size_t(cursor.depth++)] = i - 1;
        else
            PopFinished(cursor, *this, previous.end);
    }
    PopFinished(cursor, *this, time);
    cursor.current = i - 1;
    Range last;
    if (!EffectiveRange(i - 1, &last))
        return false;
    // The last entry reached has already ended, so the cursor moves on to the one after it.
    if (last.end <= time)
        cursor.current = i;
    return true;
}

bool CAudEventList::AddSegment(AudSegmentBuffer& segments, std::int32_t index,
                               std::int32_t start, std::int32_t end) {
    for (std::int32_t k = 0; k < segments.used; ++k) {
        AudSegment& s = segments.slots[std::size_t(k)];
        // Touching ends count as overlap: entry 3 with [0, 100) and then [100, 200) becomes one
        // segment [0, 200). A gap leads to a second segment.
        if (s.index == index && s.start <= end && s.end >= start) {
            s.start = std::min(s.start, start);
            s.end = std::max(s.end, end);
            return true;
        }
    }
    if (std::size_t(segments.used) >= segments.slots.size())
        return false;
    segments.slots[std::size_t(segments.used++)] = AudSegment{index, start, end};
    return true;
}

// The cursor must stand at `from`, placed by FindEventAtTime or left there by the previous window.
// For A [0, 100), B [20, 40) and window [0, 60), A is stacked and gets [0, 60), B gets [20, 40),
// and the next window picks A up from the stack at 60.
bool CAudEventList::BuildSegments(std::int32_t from, std::int32_t to, AudEventCursor& cursor,
                                  AudSegmentBuffer& segments, bool reset) const {
    if (reset)
        segments.Clear();
    PopFinished(cursor, *this, from);
    for (std::int32_t k = cursor.depth - 1; k >= 0; --k) {
        const std::int32_t index = cursor.stack[std::size_t(k)];
        Range r;
        if (!EffectiveRange(index, &r))
            return false;
        const std::int32_t s = std::max(r.start, from);
        const std::int32_t e = std::min(r.end, to);
        if (s < e && !AddSegment(segments, index, s, e)) {
            SetLastAudioError(E_OUTOFMEMORY);
            return false;
        }
    }
    if (from >= to)
        return true;
    const std::int32_t n = GetCount();
    std::int32_t index = cursor.current;
    std::int32_t t = from;
    while (t < to && index < n) {
        Range r;
        if (!EffectiveRange(index, &r))
            return false;
        if (r.end == r.start) {
            ++index;
            continue;
        }
        const std::int32_t s = std::max(r.start, t);
        const std::int32_t e = std::min(r.end, to);
        if (s >= to || e <= t)
            break;
        // The index may move on below, but the segment belongs to this entry.
        const std::int32_t entry = index;
        bool pushed = false;
        if (index + 1 < n) {
            Range next;
            if (!EffectiveRange(index + 1, &next))
                return false;
            // The next entry starts before this one's part ends, so this one is stacked and the
            // time stays put while the next is handled.
            if (next.start < e) {
                if (std::size_t(cursor.depth) >= cursor.stack.size()) {
                    // Only a cursor sized for another list runs out of room.
                    SetLastAudioError(E_OUTOFMEMORY);
                    return false;
                }
                cursor.stack[std::size_t(cursor.depth++)] = index;
                ++index;
                pushed = true;
            }
        }
        if (!AddSegment(segments, entry, s, e)) {
            cursor.current = index;
            SetLastAudioError(E_OUTOFMEMORY);
            return false;
        }
        if (!pushed) {
            t = e;
            PopFinished(cursor, *this, t);
            // An entry cut off by the window's end stays current, so the next window continues it.
            if (e == r.end)
                ++index;
        }
    }
    cursor.current = index;
    return true;
}

bool CAudEventList::BuildSegmentsLookahead(std::int32_t from, std::int32_t to,
                                           std::int32_t lookahead) {
    // With from 1000, to 3000 and lookahead 500 the split lies at 2500, where the next call should
    // start. The 64-bit difference cannot overflow.
    const std::int64_t mid64 = std::int64_t(to) - lookahead;
    if (mid64 < from || mid64 > to)
        return false;
    const auto mid = static_cast<std::int32_t>(mid64);
    AudEventCursor& cursor = m_cursors[1];
    AudEventCursor& saved = m_cursors[2];
    if (!BuildSegments(from, mid, cursor, m_segments[1], true))
        return false;
    // Both stacks are sized alike, so saving and restoring never allocate.
    std::copy_n(cursor.stack.begin(), std::min(cursor.stack.size(), saved.stack.size()),
                saved.stack.begin());
    saved.depth = cursor.depth;
    saved.current = cursor.current;
    // The buffer is not reset, so an entry sounding across the split gets its two parts joined by
    // AddSegment.
    const bool built = BuildSegments(mid, to, cursor, m_segments[1], false);
    // The cursor goes back to the split even when the second half failed.
    std::copy_n(saved.stack.begin(), std::min(cursor.stack.size(), saved.stack.size()),
                cursor.stack.begin());
    cursor.depth = saved.depth;
    cursor.current = saved.current;
    return built;
}
