// The freeze and thaw of soft synths. The freeze freezes every selected
// synth track together with the MIDI tracks that play its synths (each over
// the whole project, through the freeze-tracks command), then freezes each
// synth in the project's rack: state 1, switched off and, when the engine is
// set to free memory on unload, its properties window closed and its
// instance unloaded. The thaw is the mirror: the synth tracks thaw, the
// synths are reloaded and switched on. Made with undo each is one step of
// the undo history; without, the freeze is the quick refreeze of synths in
// state 2 and the thaw keeps the frozen audio (state 2). User-interface
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "model/seq/guid_set.h"
#include "model/undo/undo_composite.h"
#include "platform/com/guid.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class ITrackStripStates;
class ISynthRack;
struct IAudConfig;

// The track view's strip states; null unregisters.
void SetTrackStripStates(ITrackStripStates* states);
ITrackStripStates* GetTrackStripStates();
// The engine settings the synth freeze reads ("FreeMemOnUnload"); null (the
// default) reads the running engine's.
void SetFreezeSynthsConfig(IAudConfig* config);

// The rack of the selection's project, null without one.
ISynthRack* FreezeSynthRackOf(CSeq* seq);

class CSynthFreezeCommand : public CCommand, public IForEachTrack {
public:
    ~CSynthFreezeCommand() override;

    CString GetName() override;
    std::uint32_t GetCommandId() override;
    BOOL Do(CSelection* selection) override;
    BOOL DoIt(CSelection* selection) override;
    BOOL Undo() override;
    BOOL Redo() override;
    // After a failed DoIt: the track commands made are rolled back and the
    // synths set back (0 after a freeze, 1 after a thaw).
    virtual BOOL Revert();

    int Visit(CSelection* selection, CTrack* track) override;

    const GuidSet& GetSynthClassIds() const { return m_synthClassIds; }
    const std::set<std::int32_t>& GetTrackIds() const { return m_trackIds; }
    CUndoComposite* GetUndoGroup() const { return m_undoGroup.get(); }
    // Shows or hides the track strips of the visited MIDI tracks.
    void ShowMidiTracks(BOOL visible);

protected:
    explicit CSynthFreezeCommand(bool freeze) : m_freeze(freeze) {}
    // Shared by both Creates: null when nothing was done.
    static CSynthFreezeCommand* Make(CSynthFreezeCommand* command, CSelection* selection, BOOL undoable);

private:
    CSeq* Seq() const;
    void ApplySynthState(std::int32_t state);
    std::set<std::int32_t> TrackIdsOf(CSeq* seq, bool synthTracks) const;

    const bool m_freeze;
    IProjectDocument* m_doc = nullptr;
    std::unique_ptr<CUndoComposite> m_undoGroup;
    GuidSet m_synthClassIds;
    std::set<std::int32_t> m_trackIds;
};

class CCmdFreezeSynths final : public CSynthFreezeCommand {
public:
    static constexpr std::uint32_t kCommandId = 33951;
    static constexpr UINT kName = 18111;
    // Null when nothing was frozen; the selection is cleared afterwards, and
    // with "HideMidiTracks" set the MIDI tracks' strips are hidden.
    static CCmdFreezeSynths* Create(CSelection* selection, BOOL undoable);

private:
    CCmdFreezeSynths() : CSynthFreezeCommand(true) {}
};

class CCmdThawSynths final : public CSynthFreezeCommand {
public:
    static constexpr std::uint32_t kCommandId = 33954;
    static constexpr UINT kNameFull = 18116;
    static constexpr UINT kNameKeeping = 18113;
    // Null when nothing was thawed; the MIDI tracks' strips are shown.
    static CCmdThawSynths* Create(CSelection* selection, BOOL undoable);

private:
    CCmdThawSynths() : CSynthFreezeCommand(false) {}
};

// The undoable commands onto the document's undo history; TRUE when one was made.
BOOL RunFreezeSynths(CSelection* selection);
BOOL RunThawSynths(CSelection* selection);
