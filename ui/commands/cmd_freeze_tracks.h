// The freeze and thaw commands of audio tracks. The thaw returns frozen
// tracks to live playback: the full thaw (undoable) deletes the sounding
// frozen clips with an undoable delete and puts the tracks in state 0; the
// keeping thaw (no undo entry) silences the frozen clips and puts the tracks
// in state 2. The quick refreeze of tracks in state 2 switches back to the
// kept frozen clips without rendering and leaves no undo entry. Both walk
// audio tracks with stream filter 5 so that silenced clips are reached; they
// override Do and work on the live project, not through the change journal.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "model/seq/guid_set.h"
#include "model/undo/undo_composite.h"
#include "ui/commands/command.h"
#include "ui/commands/freeze_state.h"
#include "ui/commands/selection.h"

class CCmdThawTracks : public CCommand,
                       public IForEachTrack,
                       public IForEachEvent,
                       protected CFreezeRecordSets {
public:
    static constexpr std::uint32_t kCommandId = 33953;
    static constexpr UINT kNameFull = 18114;
    static constexpr UINT kNameKeeping = 18112;

    ~CCmdThawTracks() override;

    // Undoable: with an undo group, the full thaw; otherwise the keeping
    // thaw. Null when Do failed (nothing changed).
    static CCmdThawTracks* Create(CSelection* selection, BOOL undoable);

    CString GetName() override;
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL Do(CSelection* selection) override;
    BOOL DoIt(CSelection* selection) override;
    BOOL Undo() override;
    BOOL Redo() override;

    int Visit(CSelection* selection, CTrack* track) override;
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    const std::set<std::int32_t>& GetTrackIds() const { return m_trackIds; }
    CUndoComposite* GetUndoGroup() const { return m_undoGroup.get(); }

private:
    CCmdThawTracks() = default;
    CSeq* Seq() const;

    IProjectDocument* m_doc = nullptr;
    std::unique_ptr<CUndoComposite> m_undoGroup;
    CTrack* m_currentTrack = nullptr;
    std::set<std::int32_t> m_trackIds;
};

// Puts a command that was made (null: none) onto the undo history of the
// selection's document; deleted when it cannot go there. TRUE when pushed.
BOOL PushFreezeCommand(CSelection* selection, CCommand* command);

// The full thaw onto the document's undo history; TRUE when a command was made.
BOOL RunThawTracks(CSelection* selection);

// What one freeze render produced: the undo record that takes it back
// (owned by the caller from then on) and the stream it made on the track.
struct FreezeRenderResult {
    CUndoAction* record = nullptr;
    CStream* newStream = nullptr;
};
// Renders the range selection's time range of `track` (a synth track with
// the MIDI tracks selected beside it renders to the track, any other track
// through its effects into a clip) into new audio on the track. TRUE when
// done. The offline bounce registers itself here; without one, tracks in
// state 0 cannot be frozen.
using FreezeRangeRenderer =
    std::function<BOOL(CSelection* range, CTrack* track, BOOL fastBounce, FreezeRenderResult* out)>;
void SetFreezeRangeRenderer(FreezeRangeRenderer renderer);
bool HasFreezeRangeRenderer();

// CCmdFreezeTracks freezes the audio tracks of a selection: each track's
// clip ranges, widened by the tail (and merged into one with single bounce),
// are rendered into new clips on the track, silence is optionally removed
// from them, the track's own clips fall silent, its effects are bypassed
// and its EQ switched off, all as one undo step. Made without undo it is the
// quick refreeze of tracks in state 2: the kept frozen clips sound again,
// nothing is rendered and no undo entry is left.
class CCmdFreezeTracks : public CCommand,
                         public IForEachTrack,
                         public IForEachEvent,
                         protected CFreezeRecordSets {
public:
    static constexpr std::uint32_t kCommandId = 33949;
    static constexpr UINT kName = 18104;

    ~CCmdFreezeTracks() override;

    // Null when nothing was frozen (the command is then gone). The selection
    // is cleared afterwards.
    static CCmdFreezeTracks* Create(CSelection* selection, BOOL undoable);

    CString GetName() override;
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL Do(CSelection* selection) override;
    BOOL DoIt(CSelection* selection) override;
    BOOL Undo() override;
    BOOL Redo() override;
    // After a failed DoIt: every render made is taken back and the tracks go
    // to state 0.
    virtual BOOL Revert();

    int Visit(CSelection* selection, CTrack* track) override;
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    // The tick ranges per track id, inclusive bounds, ascending.
    using RangeList = std::vector<std::pair<std::int32_t, std::int32_t>>;
    const std::map<std::int32_t, RangeList>& GetTrackRanges() const { return m_trackRanges; }
    CUndoComposite* GetUndoGroup() const { return m_undoGroup.get(); }

private:
    CCmdFreezeTracks() = default;
    CSeq* Seq() const;
    static void AddRange(RangeList* ranges, std::int32_t from, std::int32_t thru);
    void WidenRanges();
    HRESULT FreezeAudioRange(CTrack* track, CSelection* range);
    // A synth track's range: the MIDI tracks that play its synths join the
    // range selection, then the render as for an audio track. 1 (skipped,
    // counts as done) when the track plays no synth or no track plays them.
    HRESULT FreezeSynthRange(CTrack* track, CSelection* range);
    std::set<std::int32_t> TrackIdSet() const;

    IProjectDocument* m_doc = nullptr;
    std::unique_ptr<CUndoComposite> m_undoGroup;
    CTrack* m_currentTrack = nullptr;
    std::map<std::int32_t, RangeList> m_trackRanges;
    // The synth tracks met so far in the walk.
    std::set<std::int32_t> m_synthTrackIds;
};

// The tracks other than `track` that play one of `synths` (the synths of
// MIDI tracks' ports and of audio tracks' inputs and effects).
std::set<std::int32_t> FreezeTracksPlaying(CSeq* seq, CTrack* track, const GuidSet& synths);

// A synth track: an audio track fed by a soft synth of the rack or holding
// one in its effects.
BOOL IsFreezeSynthTrack(CTrack* track);

// The undoable freeze onto the document's undo history; TRUE when a command
// was made.
BOOL RunFreezeTracks(CSelection* selection);
