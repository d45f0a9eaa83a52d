// What copy and cut share while they fill the program's clipboard: the
// clipboard's tracks, the map entries rebased to the copied range, a clone's
// clip cut down to the range, and the small tests both walks ask.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/ptr_set.h"
#include "platform/com/guid.h"
#include "platform/system/win_scalars.h"

class CClip;
class CEvent;
class CSeq;
class CStream;
class CTrack;
class CXTime;

// The clipboard clones a drag copy or cut collected, and their clips, for
// the paste that follows the drag. Emptied by each drag copy or cut.
CSet<CStream*>& CollectedCloneStreams();
CSet<CClip*>& CollectedCloneClips();

namespace clipboard_fill {

// A drag copy or cut starts with empty collected sets.
void EmptyCollectedClones();
// How a walk that fills the clipboard runs: the tracks it may take (null:
// all), whether it collects its whole clones for a drag, and whether a
// script or a drag runs it rather than the user.
struct FillMode {
    const CSet<std::int32_t>* trackFilter = nullptr;
    BOOL collect = FALSE;
    BOOL nonInteractive = FALSE;
    // A drag's fill: the collected sets are emptied, then the filter and
    // the flags set.
    void BeginDrag(const CSet<std::int32_t>* filter, BOOL nonInteractiveRun);
};

// With `collect`, the clone and its clip join the collected sets.
void CollectClone(CStream* clone, bool collect);
// A clone that took events one by one is sorted once it is complete;
// collected clones are left to the paste.
void ResortUnlessCollected(CStream* clone);

// The nearest whole tick (a half rounds up).
std::int32_t WholeTick(const CXTime& t);
// The application's option that lets edits crop MIDI clips.
bool CropMidiOn();
// The container kind of an envelope stream's connection; the null GUID for
// any other stream and for an envelope without connection.
GUID ContainerKindOf(CStream* stream);
// A MIDI stream whose loop is switched on.
bool IsLoopedMidi(CStream* stream);
// Message 17146: memory ran out while the clipboard was filled.
void ReportOutOfMemory();

// The events a clone takes one by one, gathered and handed to it in one
// step when the walk leaves its source stream; the clone is then sorted
// once (unless it was collected for a drag's paste).
class CCloneEvents {
public:
    CCloneEvents();
    ~CCloneEvents();
    CCloneEvents(const CCloneEvents&) = delete;
    CCloneEvents& operator=(const CCloneEvents&) = delete;
    // Hands over what the previous clone gathered, then gathers for this one,
    // with room for `expected` events.
    BOOL Start(CStream* clone, std::int32_t expected);
    CStream* GetClone() const { return m_clone; }
    // A copy of the event (absolute time). FALSE when memory ran out.
    BOOL Add(const CEvent& event);
    // A copy of event `index` of the source stream, read without making its
    // time absolute when both count from the same origin in ticks.
    BOOL AddFrom(CStream* source, std::int32_t index);
    // Hands the gathered events to the clone and sorts it. FALSE when the
    // clone refused them.
    BOOL Finish();
    // Finish, with message 17146 when the clone refused the events.
    bool FinishOrReport();

private:
    CStream* m_clone = nullptr;
    // The clone's origin in 1/65536 ticks and whether its start is in ticks,
    // read once per clone.
    std::int64_t m_originUTicks = 0;
    bool m_tickStart = true;
    std::vector<CEvent>* m_events;
};
// The clipboard's track with the source track's id, made as a settings-only
// clone when missing; null on failure.
CTrack* ClipboardTrackFor(CTrack* source);
// The source's tempo entry in force at From opens the clipboard tempo map.
BOOL AddTempoInForce(CSeq* source, const CXTime& from);
// Entry `index` of the source's maps into the clipboard's: tempos at their
// own ticks, meter/key entries with the measure of From as measure 1,
// markers timed from From. FALSE when the clipboard refuses the entry.
BOOL CopyTempoEntry(CSeq* source, int index);
BOOL CopyMeterEntry(CSeq* source, int index, const CXTime& from);
BOOL CopyMarker(CSeq* source, int index, const CXTime& from);
// Cuts the clip of a clone whose data was taken whole down to From..Thru,
// by the source's bounds: an edge inside the range becomes the clone's edge
// without a fade there; the other fade is kept within the new length; a
// range inside the clip keeps both fade edges where they were, held inside.
void TrimCloneToRange(CStream* source, CStream* clone, const CXTime& from, const CXTime& thru);
// The clipboard's tracks take the order their ids have in the source.
void OrderClipboardTracksLike(CSeq* source);

}  // namespace clipboard_fill
