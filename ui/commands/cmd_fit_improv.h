// CCmdFitImprovisation: fits the project's tempo map to a freely played performance. The first
// selected stream is the reference: one event per played beat. The tempo map is rebuilt so that
// every reference event falls on a beat, and the events of every other MIDI stream move
// proportionally between the beats. No options, no dialog. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CFitImprovStream;

class CCmdFitImprovisation : public CCommand, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32873;

    CString GetScriptName() override { return u"EditFitImprov40"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    // Finds the reference stream, then runs on a selection of the whole project without the
    // reference's events.
    BOOL Do(CSelection* selection) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream) override;

    CStream* GetReference() const { return m_reference; }

private:
    CStream* m_reference = nullptr;
    // The reference events' ticks and the beat length, for the stream walk.
    std::vector<std::int64_t> m_marks;
    std::int64_t m_beat = 960;
};
