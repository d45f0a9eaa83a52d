/*
 * Keeps the listed, shown and locked track ids and picks a current track for the note and the drum
 * pane. Ids are stored without owning any track, and each answer about position, drum map or
 * existence is asked from the project at the time of the call. AddTracks, RemoveTrack and
 * SyncWithDocument keep the current tracks in step with the list while it still has entries,
 * through pick where a track was lost. StepTrackSet and Clear leave them alone, so
 * RepickCurrentTracks has to follow.
 */
#include "ui/views/midi/pr_track_set.h"

#include <algorithm>

bool CPianoRollTrackSet::IsListed(std::int32_t id) const {
    return std::find(m_list.begin(), m_list.end(), id) != m_list.end();
}

// Compares against kDrumKind alone, so another kind value asks for note tracks. An empty list has
// neither kind.
bool CPianoRollTrackSet::HasKind(int kind) const {
    for (std::int32_t id : m_list) {
        if (IsDrumTrack(id) == (kind == kDrumKind))
            return true;
    }
    return false;
}

// Leaves the current tracks untouched; AddTracks resets them itself.
void CPianoRollTrackSet::clear() {
    m_list.clear();
    m_shown.clear();
    m_locked.clear();
}

// Needs a project and a list already in project order, which holds in AddTracks because it starts
// from an empty list. With positions 0, 2 and 5 listed, position 3 goes before 5.
void CPianoRollTrackSet::insertInOrder(std::int32_t id) {
    const std::int32_t position = m_project->PositionOf(id);
    auto at = std::find_if(m_list.begin(), m_list.end(), [&](std::int32_t other) {
        return m_project->PositionOf(other) > position;
    });
    m_list.insert(at, id);
}

// On a duplicate the tracks handled so far stay listed: 4, 7, 4 returns false with 4 and 7 in the
// list. Without a project the set is left empty.
bool CPianoRollTrackSet::AddTracks(const std::vector<std::int32_t>& tracks, bool widen) {
    clear();
    // A current track of the former list would name a track that is no longer listed.
    m_currentNote = m_currentDrum = -1;
    if (!m_project)
        return false;
    std::vector<std::int32_t> given = tracks;
    if (widen) {
        // Collects the drum maps in use first, then walks the project once. If no given track
        // plays through a map, the walk ends at once. The set holds no negative map, so note
        // tracks never match.
        std::set<std::int32_t> maps;
        for (std::int32_t id : tracks) {
            if (const std::int32_t map = m_project->DrumMapOf(id); map >= 0)
                maps.insert(map);
        }
        const std::int32_t count = m_project->TrackCount();
        for (std::int32_t p = 0; p < count && !maps.empty(); ++p) {
            const std::int32_t id = m_project->TrackIdAt(p);
            if (id >= 0 && maps.count(m_project->DrumMapOf(id)) &&
                std::find(given.begin(), given.end(), id) == given.end())
                given.push_back(id);
        }
    }
    const std::int32_t docCurrent = m_project->DocumentCurrentTrack();
    for (std::int32_t id : given) {
        if (IsListed(id))
            return false;
        const bool drum = IsDrumTrack(id);
        std::int32_t& current = drum ? m_currentDrum : m_currentNote;
        // The first track of a kind becomes current, and the document's current track replaces it
        // when it turns up. With note tracks 3 and 8 and the document on 8, 3 is taken first and
        // then gives way to 8.
        if (current == -1 || id == docCurrent)
            current = id;
        insertInOrder(id);
        m_shown.insert(id);
    }
    return true;
}

CPianoRollTrackSet::Removal CPianoRollTrackSet::RemoveTrack(std::int32_t id) {
    if (m_list.empty())
        return Removal::Refused;
    if (id == -1) {
        clear();
        return Removal::Emptied;
    }
    auto it = std::find(m_list.begin(), m_list.end(), id);
    if (it == m_list.end())
        return Removal::Kept;
    m_list.erase(it);
    m_shown.erase(id);
    m_locked.erase(id);
    if (m_list.empty())
        return Removal::Emptied;
    // The id has left the list by now, so the pick cannot return it again and settles on another
    // track of the kind, or -1.
    if (id == m_currentNote)
        m_currentNote = PickCurrentNoteTrack();
    if (id == m_currentDrum)
        m_currentDrum = PickCurrentDrumTrack();
    return Removal::Kept;
}

bool CPianoRollTrackSet::SyncWithDocument(bool* changed) {
    *changed = false;
    if (m_changing || !m_project)
        return false;
    if (m_project->TrackCount() <= 0) {
        clear();
        return false;
    }
    std::vector<std::int32_t> dropped;
    std::vector<std::int32_t> kept;
    // Splits the list without changing the order of the survivors, so an order made by dragging is
    // kept.
    for (std::int32_t id : m_list)
        (m_project->PositionOf(id) >= 0 ? kept : dropped).push_back(id);
    if (kept.empty()) {
        clear();
        return false;
    }
    // Must come before the picks below, which walk the list.
    m_list = kept;
    for (std::int32_t id : dropped) {
        m_shown.erase(id);
        m_locked.erase(id);
    }
    const bool noteGone = std::find(dropped.begin(), dropped.end(), m_currentNote) != dropped.end();
    const bool drumGone = std::find(dropped.begin(), dropped.end(), m_currentDrum) != dropped.end();
    if (noteGone) {
        m_currentNote = -1;
        m_currentNote = PickCurrentNoteTrack();
    }
    if (drumGone) {
        m_currentDrum = -1;
        m_currentDrum = PickCurrentDrumTrack();
    }
    *changed = !dropped.empty();
    return true;
}

// Shifts the listed positions and drops those that leave the project: 0, 1 and 4 of five tracks
// with delta 1 become 1 and 2. The positions are gathered before the list is cleared, and the
// locks are lost with it.
void CPianoRollTrackSet::StepTrackSet(int delta) {
    if (!m_project)
        return;
    std::vector<std::int32_t> positions;
    for (std::int32_t id : m_list) {
        if (const std::int32_t p = m_project->PositionOf(id); p >= 0)
            positions.push_back(p);
    }
    std::sort(positions.begin(), positions.end());
    clear();
    const std::int32_t count = m_project->TrackCount();
    for (std::int32_t p : positions) {
        const std::int32_t q = p + delta;
        if (q >= 0 && q < count) {
            const std::int32_t id = m_project->TrackIdAt(q);
            if (id >= 0 && !IsListed(id)) {
                m_list.push_back(id);
                m_shown.insert(id);
            }
        }
    }
    // With nothing left in range the step wraps around: from the last track alone, delta 1 leads
    // to the first track.
    if (m_list.empty() && count > 0) {
        const std::int32_t id = m_project->TrackIdAt(delta > 0 ? 0 : count - 1);
        if (id >= 0) {
            m_list.push_back(id);
            m_shown.insert(id);
        }
    }
}

std::int32_t CPianoRollTrackSet::GetCurrentTrack(int kind) const {
    if (kind == kNoteKind)
        return m_currentNote;
    if (kind != kEitherKind)
        return m_currentDrum;
    // When exactly one pane has a current track, that one answers for either kind. With both or
    // neither set, the document's current track decides, and it need not be listed here.
    if ((m_currentNote == -1) != (m_currentDrum == -1))
        return m_currentNote != -1 ? m_currentNote : m_currentDrum;
    return m_project ? m_project->DocumentCurrentTrack() : -1;
}

bool CPianoRollTrackSet::SetCurrentTrack(std::int32_t id, bool* drumPanes) {
    *drumPanes = false;
    if (!m_project || !IsListed(id) || m_project->PositionOf(id) < 0)
        return false;
    if (IsDrumTrack(id)) {
        *drumPanes = m_currentDrum != id;
        // Assigned after the comparison above, which needs the former drum track.
        m_currentDrum = id;
    } else {
        m_currentNote = id;
        *drumPanes = true;
    }
    return true;
}

// The first listed match wins, whether it is the former current track or the document's: with 5
// and 8 listed, 8 current and the document on 5, the result is 5. Otherwise it is the first
// existing track of the kind, or -1.
std::int32_t CPianoRollTrackSet::pick(bool drum, std::int32_t current) const {
    if (!m_project)
        return -1;
    const std::int32_t docCurrent = m_project->DocumentCurrentTrack();
    std::int32_t first = -1;
    for (std::int32_t id : m_list) {
        // An id whose track is gone is never picked.
        if (m_project->PositionOf(id) < 0 || IsDrumTrack(id) != drum)
            continue;
        if (id == current || id == docCurrent)
            return id;
        if (first == -1)
            first = id;
    }
    return first;
}

bool CPianoRollTrackSet::RepickCurrentTracks() {
    const std::int32_t note = PickCurrentNoteTrack(), drum = PickCurrentDrumTrack();
    const bool changed = note != m_currentNote || drum != m_currentDrum;
    m_currentNote = note;
    m_currentDrum = drum;
    return changed;
}

bool CPianoRollTrackSet::IsTrackEditable(int kind) const {
    // Rejects unknown kinds here, because GetCurrentTrack would answer them with the drum track.
    if (kind < kNoteKind || kind > kEitherKind)
        return false;
    const std::int32_t id = GetCurrentTrack(kind);
    return IsShown(id) && !IsLocked(id);
}

// Does not check that the id is listed; that is up to the caller.
bool CPianoRollTrackSet::ShowTrack(std::int32_t id, bool on) {
    if (IsShown(id) == on)
        return false;
    if (on)
        m_shown.insert(id);
    else
        m_shown.erase(id);
    return true;
}

bool CPianoRollTrackSet::LockTrack(std::int32_t id, bool on) {
    if (IsLocked(id) == on)
        return false;
    if (on)
        m_locked.insert(id);
    else
        m_locked.erase(id);
    return true;
}

// Removing the entry moves later ones down by one, so a target behind it is lowered to match.
// Moving entry 0 of a, b, c, d to 3 gives b, c, a, d. A target equal to the count puts the entry
// last.
bool CPianoRollTrackSet::MoveTrack(int from, int to) {
    const int count = static_cast<int>(m_list.size());
    if (from < 0 || from >= count || to < 0 || to > count)
        return false;
    const std::int32_t id = m_list[static_cast<std::size_t>(from)];
    m_list.erase(m_list.begin() + from);
    if (from < to)
        --to;
    m_list.insert(m_list.begin() + to, id);
    return true;
}

// Ignores project order and leaves the current tracks as they are.
bool CPianoRollTrackSet::AppendTrack(std::int32_t id) {
    if (IsListed(id))
        return false;
    m_list.push_back(id);
    m_shown.insert(id);
    return true;
}
