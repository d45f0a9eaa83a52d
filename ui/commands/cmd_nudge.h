// CCmdNudge: moves the selection a preset small amount earlier or later (one of the three nudge
// settings), or moves the selected notes a semitone up or down. The track view issues it for
// whole clips, the piano roll for the selected events with its snap grid. It has no dialog and
// runs at once. User-interface thread only.
#pragma once

#include <cstdint>

#include "model/time/xtime.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CSeq;
class ISnapGrid;
class ISnapGridLookup;

// The lookup the track view's ruler registers; without one the grid step is 0.
void SetSnapGridLookup(ISnapGridLookup* lookup);
ISnapGridLookup* GetSnapGridLookup();

class CCmdNudge : public CCommand, public IForEachEvent, public IForEachStream {
public:
    enum EDirection : std::int32_t { kEarlier = 0, kLater = 1, kUp = 2, kDown = 3 };
    static constexpr std::uint32_t kEarlier1 = 33903, kLater1 = 33904, kEarlier2 = 34092, kLater2 = 34093,
                                   kEarlier3 = 34094, kLater3 = 34095, kUpId = 34096, kDownId = 34097;

    // slot 0..2; eventsMode for the piano roll (events) rather than the track view (clips).
    CCmdNudge(CSeq* seq, std::uint32_t commandId, std::int32_t slot, BOOL eventsMode, ISnapGrid* grid);

    CString GetScriptName() override { return u"EditNudge40"; }
    std::uint32_t GetCommandId() override { return m_commandId; }
    BOOL RunInteractive(CSelection* selection) override { return Do(selection); }
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Prepare(CSelection*, CDuperSwapper*) override { return TRUE; }
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CStream* stream) override;

    EDirection GetDirection() const { return m_direction; }
    // The amount of the last run (zero when nothing had to move).
    const CXTime& GetStep() const { return m_step; }

private:
    BOOL MoveInTime(CTrkEvtSelection* selection);
    BOOL Transpose(CTrkEvtSelection* selection);
    void ComputeStep(CSeq* seq, const CXTime& reference);
    // For earlier: the step negated, or zero when reference minus the step lies before 0.
    void MakeEarlier(const CXTime& reference);

    CXTime m_step;
    std::uint32_t m_commandId;
    std::int32_t m_slot;
    BOOL m_eventsMode;
    EDirection m_direction;
    ISnapGrid* m_grid;
    BOOL m_gridStep = FALSE;
    std::int32_t m_pass = 0;
    std::int64_t m_earliest = INT64_MAX;
    std::int64_t m_latest = INT64_MIN;
};
