// Undo record for adding a track's MIDI connections: an output connection
// (the first list of the track's CTrackMidiConnections) and an input
// connection (its second list), either of which may be absent. The record
// keeps a reference on each. User-interface thread only.
#pragma once

#include "interfaces/undo_action.h"

class CTrack;
class ITrackMidiConnection;

class CInsertTrackMidiConnection final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameId = 17397;
    // Adds the connections; null when the track refuses one (nothing kept).
    static CInsertTrackMidiConnection* Create(CTrack* track, ITrackMidiConnection* second,
                                              ITrackMidiConnection* first, void* sender);
    ~CInsertTrackMidiConnection() override;

    CString GetName() override;
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CInsertTrackMidiConnection(CTrack* track, ITrackMidiConnection* second,
                               ITrackMidiConnection* first);
    BOOL Add();

    std::int32_t m_state = 0;
    ITrackMidiConnection* m_first;
    ITrackMidiConnection* m_second;
    CTrack* m_track;
};
