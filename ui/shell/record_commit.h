// The end of a recording: the takes the engine recorded become clips on the tracks that
// recorded, named, and enter the document's undo history as one group; the auto-armed track
// is disarmed again. The wipe list holds the ranges that a replace recording covers until the
// commit. The transport commands run a commit after every stop, end of playback and failed
// start. User-interface thread only, after the engine has stopped recording.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CSeq;
class CStream;
class CTrack;
class CUndoComposite;
class IProjectDocument;
class ITransportShell;

namespace shell {

// String ids of the recording commit.
inline constexpr UINT kUntitledTakeText = 16588;
inline constexpr UINT kOutOfMemoryText = 17146;
inline constexpr UINT kAudioDiskFullText = 16887;
inline constexpr UINT kRecordUndoText = 17198;
inline constexpr UINT kDistributingText = 17199;
inline constexpr UINT kTakeText = 17200;

// Strip status bit of a track that replaces what a running recording covers.
inline constexpr std::uint8_t kStripReplacing = 8;

// A range to wipe from a track: 48.16 ticks, end exclusive.
struct CWipeRecRange {
    std::int32_t trackId = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The ranges of the running recording. The list owns them: a commit that stops early and
// RemoveAll free what they drop.
class CWipeList {
public:
    // The open range of a MIDI replace recording, appended at the end.
    void Append(const CWipeRecRange& range);
    // Keeps the list sorted by start: before the first range whose start is greater.
    void InsertByStart(const CWipeRecRange& range);
    BOOL IsEmpty() const { return m_ranges.empty(); }
    std::int32_t GetCount() const { return static_cast<std::int32_t>(m_ranges.size()); }
    const CWipeRecRange& GetAt(std::int32_t i) const { return *m_ranges[static_cast<std::size_t>(i)]; }
    CWipeRecRange& Last() { return *m_ranges.back(); }
    void RemoveAll() { m_ranges.clear(); }

private:
    std::vector<std::unique_ptr<CWipeRecRange>> m_ranges;
};

// The recording state the transport commands keep between the record command and the commit.
class CRecordCommit {
public:
    explicit CRecordCommit(ITransportShell& shell) : m_shell(shell) {}

    // Turns what the engine recorded into named clips under one undo group ("Record"),
    // disarms the auto-armed track and clears the tracks' replace flags. A failed pass
    // commits what was recorded as well. Out of memory: message 17146, the commit stops.
    void CommitRecording(CSeq* seq, BOOL failed);

    // The takes of a pass the engine ended while playing goes on (a punch-out): they join
    // the next commit.
    void CollectEnginePass();

    CWipeList& GetWipeList() { return m_wipes; }
    // The track the record command armed on its own (-1: none).
    void SetAutoArmedTrack(std::int32_t id) { m_autoArmedTrack = id; }
    std::int32_t GetAutoArmedTrack() const { return m_autoArmedTrack; }

    // Whether any track of the project (the bus track included) is armed.
    static BOOL AnyTrackArmed(CSeq* seq);
    // Every track of the project, the bus track last.
    static std::vector<CTrack*> AllTracks(CSeq* seq);

private:
    BOOL KeepsStream(CSeq* seq, CStream* stream, BOOL anyArmed);
    // One wipe range per audio event of the streams, over the span it sounds, in start order.
    void AddAudioWipeRanges(const std::vector<CStream*>& streams);
    // A loop recording in replace mode that keeps its takes in one track lets only the newest
    // take sound: the first take is cut at the range start when it began before it (what it
    // recorded before the loop stays), every other older take is muted (clip flag 1).
    static void SilenceOlderTakes(CSeq* seq, const std::vector<CStream*>& streams);
    // Loop takes kept in one track count on from the takes the track holds: each stream's take
    // index is its take number plus the track's take count before this pass less one, and the
    // track's count grows to take in the newest take.
    static void CountLoopTakes(const std::vector<CStream*>& streams);
    // A loop recording that puts each take on a track of its own: every track that recorded
    // gets one new track per later pass right after it (in its folder, with its settings,
    // disarmed and without input echo), and take n moves to the n-th of them. The new tracks
    // join `group`, which holds nothing else yet. FALSE (nothing changed, the takes stay where they are) when the tracks
    // cannot be made.
    static BOOL SpreadTakesToTracks(CSeq* seq, IProjectDocument* doc, std::int32_t passCount,
                                    const std::vector<CStream*>& streams, CUndoComposite* group);
    // "<patch or untitled> <pass>", and for the takes of a loop recording ", Take <n>".
    void NameRecordedClips(CSeq* seq, const std::vector<CStream*>& streams, std::int32_t passCount);
    // The patch name the track's output instrument gives its bank and patch; empty without
    // a patch or a name.
    static CString PatchNameOf(CTrack* track);

    ITransportShell& m_shell;
    CWipeList m_wipes;
    std::vector<CStream*> m_collected;
    std::int32_t m_autoArmedTrack = -1;
};

}  // namespace shell
