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
#include <memory>
#include <set>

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

// The full thaw onto the document's undo history; TRUE when a command was made.
BOOL RunThawTracks(CSelection* selection);

// The quick refreeze of tracks in state 2: their kept frozen clips sound
// again, their own clips fall silent, the effects are bypassed and the EQ
// switched off, without a render and without an undo entry.
class CCmdFreezeTracks : public CCommand,
                         public IForEachTrack,
                         public IForEachEvent,
                         protected CFreezeRecordSets {
public:
    static constexpr std::uint32_t kCommandId = 33949;
    static constexpr UINT kName = 18104;

    // The quick refreeze only (undoable is FALSE): null when the walk failed.
    // The selection is cleared afterwards.
    static CCmdFreezeTracks* CreateRefreeze(CSelection* selection);

    CString GetName() override;
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL Undo() override;
    BOOL Redo() override;

    int Visit(CSelection* selection, CTrack* track) override;
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

private:
    CCmdFreezeTracks() = default;
    CSeq* Seq() const;

    IProjectDocument* m_doc = nullptr;
    CTrack* m_currentTrack = nullptr;
    std::set<std::int32_t> m_trackIds;
};
