// The data model's progress reports (re-slicing a loop clip) shown through
// the audio layer's progress window: the composition root registers the
// reporter with the data model at start-up. User-interface thread.
#pragma once

#include "interfaces/progress_report.h"

class CAudProgressReporter final : public IProgressReporter {
public:
    // A report titled with the string of that number; null when memory is
    // exhausted.
    IProgressReport* Begin(std::uint32_t titleStringId) override;
    IProgressReport* BeginTitled(const WCHAR* title) override;
};

CAudProgressReporter& GetAudProgressReporter();
