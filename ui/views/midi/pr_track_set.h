// The tracks a piano roll edits: the list of track ids in project order, the shown set (tracks
// the grids draw), the locked set (drawn grey, not editable) and one current track for each
// pane kind: a track playing through a drum map is edited in the drum grid (kind 1), any other
// in the piano roll (kind 0). The project is reached through IPianoRollProject, so the rules
// hold whatever document stands behind it. User-interface thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

// What the track set reads of the project.
class IPianoRollProject {
public:
    virtual ~IPianoRollProject() = default;
    virtual std::int32_t TrackCount() = 0;
    // -1 outside 0..count-1.
    virtual std::int32_t TrackIdAt(std::int32_t position) = 0;
    // -1 when the project has no such track.
    virtual std::int32_t PositionOf(std::int32_t id) = 0;
    // The drum map the track's output port names, -1 for a track that plays through none.
    virtual std::int32_t DrumMapOf(std::int32_t id) = 0;
    // The document's current track, -1 for none.
    virtual std::int32_t DocumentCurrentTrack() = 0;
};

class CPianoRollTrackSet {
public:
    static constexpr int kNoteKind = 0, kDrumKind = 1, kEitherKind = 2;

    explicit CPianoRollTrackSet(IPianoRollProject* project) : m_project(project) {}
    void SetProject(IPianoRollProject* project) { m_project = project; }

    const std::vector<std::int32_t>& List() const { return m_list; }
    bool IsListed(std::int32_t id) const;
    bool IsShown(std::int32_t id) const { return m_shown.count(id) != 0; }
    bool IsLocked(std::int32_t id) const { return m_locked.count(id) != 0; }
    bool IsDrumTrack(std::int32_t id) const { return m_project && m_project->DrumMapOf(id) >= 0; }
    bool HasKind(int kind) const;

    // Empties everything, then lists the tracks in project order, each shown. With widen, every
    // project track playing through one of the drum maps of the given tracks joins them first.
    // A track id given twice stops the operation with false.
    bool AddTracks(const std::vector<std::int32_t>& tracks, bool widen);
    // Empties the list and both sets (the current tracks stay until they are picked again).
    void Clear() { clear(); }
    // Appends the id at the end, shown; false when it is listed already.
    bool AppendTrack(std::int32_t id);
    // Outcome of a removal: the list had nothing, the id was not listed or was removed, or the
    // list is empty now (the window is to close).
    enum class Removal { Refused, Kept, Emptied };
    // Id -1 empties the list.
    Removal RemoveTrack(std::int32_t id);
    // Drops the ids whose tracks are gone. Nothing (false, changed false) while a track-set
    // change is under way; false when nothing is left (the window is to close).
    bool SyncWithDocument(bool* changed);
    void SetChangeInProgress(bool on) { m_changing = on; }
    bool IsChangeInProgress() const { return m_changing; }
    // Lists, for every listed position p, the track at p + delta when that exists; the first
    // (delta +1) or last (delta -1) track when none does.
    void StepTrackSet(int delta);

    std::int32_t GetCurrentTrack(int kind) const;
    // Ignored (false) unless the id is listed and its track exists. drumPanes tells whether the
    // drum grid is to be refreshed too: a note track was set or the drum track changed.
    bool SetCurrentTrack(std::int32_t id, bool* drumPanes);
    std::int32_t PickCurrentDrumTrack() const { return pick(true, m_currentDrum); }
    std::int32_t PickCurrentNoteTrack() const { return pick(false, m_currentNote); }
    // Picks both current tracks again; true when either changed.
    bool RepickCurrentTracks();
    bool IsTrackEditable(int kind) const;

    // Both answer whether the membership changed.
    bool ShowTrack(std::int32_t id, bool on);
    bool LockTrack(std::int32_t id, bool on);
    // List positions: from in [0, count), to in [0, count]; the id goes before the entry at to.
    bool MoveTrack(int from, int to);

private:
    std::int32_t pick(bool drum, std::int32_t current) const;
    void insertInOrder(std::int32_t id);
    void clear();

    IPianoRollProject* m_project;
    std::vector<std::int32_t> m_list;
    std::set<std::int32_t> m_shown, m_locked;
    std::int32_t m_currentNote = -1, m_currentDrum = -1;
    bool m_changing = false;
};
