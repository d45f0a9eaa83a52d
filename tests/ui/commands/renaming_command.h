// An edit command for audition tests: renames the working copy of track 2
// (when it is selected) and keeps the range it was run on.
#pragma once

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"

namespace vexil_test {

class RenamingCommand final : public CCommand {
public:
    std::uint32_t GetCommandId() override { return 40002; }
    BOOL AuditionWholeSelection() override { return whole; }
    BOOL DoIt(CSelection* working) override {
        auto* range = static_cast<CTrkEvtSelection*>(working);
        ranFrom = range->GetFrom().GetSeconds();
        ranThru = range->GetThru().GetSeconds();
        CTrack* duplicate = nullptr;
        if (succeed && SUCCEEDED(working->GetSeq()->GetTrackById(2, &duplicate)))
            duplicate->SetName(u"changed");
        return succeed;
    }

    BOOL whole = FALSE;
    BOOL succeed = TRUE;
    double ranFrom = -1, ranThru = -1;
};

}  // namespace vexil_test
