// A test command for selection tests: puts a new note at the front of every selected stream and
// moves the selected notes a beat later, so indices and times of the selected events both change.
#pragma once

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/ui/commands/selection_fixture.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

namespace vexil_test {

class MoveSelectedLaterCommand final : public CCommand {
public:
    std::uint32_t GetCommandId() override { return 40003; }
    BOOL DoIt(CSelection* working) override {
        auto* selection = static_cast<CTrkEvtSelection*>(working);
        for (CStream* stream : selection->GetStreams()) {
            CEvtSel* set = selection->FindEventSet(stream);
            if (!set || !set->HasRanges())
                continue;
            if (!stream->InsertEventAt(0, vexil_test::NoteAt(0, 99)))
                return FALSE;
            // The selected indices followed the insertion.
            const CRangeSet& ranges = set->Ranges();
            for (int r = 0; r < ranges.GetCount(); ++r) {
                for (std::int32_t i = ranges[r].start; i < ranges[r].end; ++i) {
                    CEvent moved = *stream->GetEvent(i);
                    moved.SetTickValue(moved.GetTicks64() + 960 * vexil_test::kTick);
                    stream->ReplaceEvent(i, moved);
                }
            }
            ++edited;
        }
        return edited > 0;
    }
    int edited = 0;
};

}  // namespace vexil_test
