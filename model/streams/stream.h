// CStream: one list of timed events in the project tree, the events of a
// track or of one clip on it. It holds no events itself: they live in a
// shared, copy-on-write CStreamImp that linked copies use together. Around it
// the stream keeps its placement in time, its clip, its loop settings, two
// observer sets, derived caches, a use pin and its own recursive lock.
// User-interface thread (the editing thread); engine threads only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/containers/ptr_set.h"
#include "model/seq/base_seq_cont.h"
#include "model/seq/seq_cont_busy_guard.h"
#include "model/streams/stream_imp.h"
#include "model/time/xtime.h"

class CClip;
class CRecursiveLock;
class CStreamLoopRemix;
class IStreamAdviseSink;
class IStreamEventsAdviseSink;
class IStreamTrack;

class CStream final : public CBaseSeqCont, public IStreamDataOwner {
public:
    // Kinds: in its track's stream list; pending (recording) with the track
    // as parent but not yet in the list; a detached copy in no list.
    static constexpr std::int32_t kTrackStream = 0;
    static constexpr std::int32_t kPending = 1;
    static constexpr std::int32_t kDetached = 2;

    // Stream classes by the events held.
    static constexpr std::int32_t kClassEmpty = -1;
    static constexpr std::int32_t kClassMidi = 0;
    static constexpr std::int32_t kClassAudio = 1;
    static constexpr std::int32_t kClassAutomation = 2;

    // Data modes of Clone.
    static constexpr std::int32_t kCloneEmpty = 0;
    static constexpr std::int32_t kCloneShared = 1;
    static constexpr std::int32_t kClonePrivate = 2;

    // --- creation and destruction ---
    // A new stream with empty data on the track's project time server, placed
    // at 0 in the track. Kind 0 joins the track's list at once; kinds 1 and 2
    // do not. Null (leaving no trace) on failure or without a track.
    static CStream* CreateStream(IStreamTrack* track, std::int32_t capacityHint, std::int32_t kind);
    // A copy of this track-list stream, appended to target's list: times,
    // identity and settings, with data by mode (empty, shared, private). The
    // copy joins `clip` when given, else a clip of its own with this stream's
    // clip attributes. Null, with no effect, for a stream of another kind,
    // mustBeOne other than 1, an unknown mode or any failure.
    CStream* Clone(IStreamTrack* target, std::int32_t mode, std::int32_t mustBeOne, CClip* clip);
    // A kind-2 copy with its own silent copy of the events, in no list.
    CStream* CloneDetached();
    // Has this stream's clip copy itself with all its streams onto target (in
    // `mode`) and returns this stream's copy; null when map is null, the
    // clip's copy fails or the map holds no copy of this stream. The last
    // value is passed through unread.
    CStream* CloneThroughClip(IStreamTrack* target, std::int32_t mode, std::int32_t reserved,
                              CDict<CStream*, CStream*>* map);
    // Tells the destruction observers, takes the stream out of its track's
    // list, clip and data, and deletes it. Null is ignored.
    static void DestroyStream(CStream* stream);
    // Copy-on-write before an edit of a selection: the streams of the set that
    // share data with streams outside it get one copy of their own. 1/0.
    static int SplitSharingForSet(const CSet<CStream*>& streams);

    // --- data ---
    CStreamImp* GetData() const { return m_data; }
    const CSet<IStreamDataOwner*>* GetDataOwners() const;
    std::int32_t GetEventCount() const;
    std::int32_t GetAudioEventCount() const;
    std::int32_t GetControllerEventCount() const;
    // The clip's own colours; -1 when none is set.
    std::int32_t GetDataAttribute() const;
    void SetDataAttribute(std::int32_t value);
    std::int32_t GetDataAttribute2() const;
    void SetDataAttribute2(std::int32_t value);
    // -1 empty, 0 MIDI, 1 audio (WAVE events), 2 automation (SHAPE events).
    std::int32_t GetStreamClass() const;

    // Leaves its own data and becomes an owner of other's. 1/0.
    int ShareDataWith(CStream* other);
    // A private copy when the data has other owners. 1, or 0 (still sharing)
    // when the copy cannot be made.
    int DetachSharedData();
    // Taken before every change of events: when owners of another project
    // share the data, this project's owners move to one copy of their own.
    void SplitSharingByProject();
    // Other owners of the data in this stream's project (same grand-parent).
    std::int32_t CountSharersInProject() const;
    int HasSharerInProject() const;
    void SetHoldCapacity(std::uint32_t flag);

    // Exchanges the data of two streams. 1.
    int ExchangeData(CStream* other);
    // Exchanges the whole contents of two streams while each keeps its
    // place in the tree: address, parent, kind, converter, lock and
    // observers stay; everything else changes sides.
    void SwapForJournal(CStream* other);
    // Re-parents the stream to track; with moveInLists a listed stream also
    // changes lists.
    void MoveToTrack(IStreamTrack* track, bool moveInLists);
    // Puts a pending stream into its track's list: the list's result, 0 when
    // skip is set, 1 for a stream that is not pending (nothing happens).
    int AttachToTrack(bool skip);

    // --- clip and loop settings ---
    // The clip with an added reference (null when none).
    CClip* GetClip() const;
    // The clip without a reference.
    CClip* GetClipPtr() const { return m_clip; }
    // Leaves its clip and joins this one.
    void SetClip(CClip* clip);
    CStreamLoopRemix* GetLoopRemix() const { return m_loopRemix.get(); }
    // Creates the loop settings on first use; null when that fails.
    CStreamLoopRemix* EnsureLoopRemix();

    // --- observers ---
    // 1 when added or removed, 0 when refused (duplicate, absent, or while
    // the set is being called).
    int AddAdviseSink(IStreamAdviseSink* sink);
    int RemoveAdviseSink(IStreamAdviseSink* sink);
    int AddEventsAdviseSink(IStreamEventsAdviseSink* sink);
    int RemoveEventsAdviseSink(IStreamEventsAdviseSink* sink);
    // Every owner of the data tells its observers.
    void BroadcastEventsReset(std::int32_t flag);

    // --- IStreamDataOwner: called by the data ---
    CStream* GetOwnerStream() override { return this; }
    std::int32_t GetStreamKind() const override { return m_kind; }
    ISeqAudBridge* GetSeqAudBridge() override;
    void InvalidateTrackEventTotal() override;
    void NotifyEventsInserted(std::int32_t index, std::int32_t count) override;
    void NotifyEventsRemoved(std::int32_t index, std::int32_t count) override;
    void NotifyEventsSwapped(std::int32_t i, std::int32_t j) override;
    void NotifyEventsReset(std::int32_t flag) override;
    void NotifyEventStored(std::int32_t index) override;
    void MarkEventsChanged() override;

    // --- the container ---
    // The name is the data's: streams that share data share their name.
    CString GetName(BOOL raw = FALSE) override;
    void SetName(const CString& name) override;
    // Binds every time of the stream, and the shapes of an automation stream.
    HRESULT SetConverter(ITimeConvert* converter) override;

    IStreamTrack* GetTrack() const { return m_track; }
    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetPinCount() const { return m_pinCount.load(std::memory_order_relaxed); }
    CRecursiveLock& GetLock() { return *m_lock; }
    CSeqContSpinWords* GetBusyWords() { return &m_busy; }
    ITimeConvert* GetConverter() const { return m_start.GetConverter(); }

    // Fade edges relative to the absolute offset; copied with the stream.
    const CXTime& GetFadeInEnd() const { return m_fadeInEnd; }
    const CXTime& GetFadeOutStart() const { return m_fadeOutStart; }
    std::uint32_t GetContentEndStale() const { return m_contentEndStale; }
    std::uint32_t GetLastIndexStale() const { return m_lastIndexStale; }

private:
    friend class CContainerPin;

    // Fields as in a new stream; creates the lock and a clip of its own.
    CStream(ITimeConvert* converter, std::int32_t kind);
    // Lets go of whatever the stream still holds (clip, data): a stream that
    // was never handed out is simply deleted.
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    bool IsInProject(CBaseSeqCont* project, IStreamDataOwner* owner) const;
    // The given owners of the current data move to one new copy of it (the
    // first gets the copy, the others join it); false when the copy fails.
    bool MoveOwnersToCopy(const std::vector<CStream*>& owners);
    void ParentTo(IStreamTrack* track);
    void BindOwnTimes(ITimeConvert* converter);
    void RegisterAudio(ISeqAudBridge* bridge);
    std::uint32_t ParentWord(int number) const;
    // Copies the words the clone operations carry.
    void CopySettingsFrom(const CStream& source);

    std::uint32_t m_detachedAudioFlag = 0;
    std::int32_t m_kind;
    std::uint32_t m_cloneWord1 = 0;
    std::uint32_t m_contentEndStale = 1;
    std::uint32_t m_lastIndexStale = 1;
    std::int32_t m_lastIndexCache = 0;
    CXTime m_contentEndCache;
    CXTime m_derivedLength;
    CXTime m_fadeInEnd;
    CXTime m_fadeOutStart;
    CStreamImp* m_data = nullptr;  // one owner among several
    std::uint32_t m_cloneWord2 = 0;
    CSet<IStreamAdviseSink*> m_streamSinks{16};
    std::uint32_t m_sendingStreamSinks = 0;
    CSet<IStreamEventsAdviseSink*> m_eventSinks{16};
    std::uint32_t m_sendingEventSinks = 0;
    CClip* m_clip = nullptr;  // counted
    std::uint32_t m_settingsWord = 1;
    std::int32_t m_mixState = 2;
    std::unique_ptr<CStreamLoopRemix> m_loopRemix;
    std::atomic<std::int32_t> m_pinCount{0};
    std::unique_ptr<CRecursiveLock> m_lock;

    IStreamTrack* m_track = nullptr;  // the parent's stream side
    CSeqContSpinWords m_busy;
};

// Pins a stream while it is in use (undo records, commands, copies): while
// pinned, inserting automation shapes does not merge them. Stack object.
class CContainerPin {
public:
    explicit CContainerPin(CStream* stream) : m_stream(stream) {
        if (m_stream)
            m_stream->m_pinCount.fetch_add(1);
    }
    ~CContainerPin() {
        if (m_stream)
            m_stream->m_pinCount.fetch_sub(1);
    }
    CContainerPin(const CContainerPin&) = delete;
    CContainerPin& operator=(const CContainerPin&) = delete;

private:
    CStream* m_stream;
};
