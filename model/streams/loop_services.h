// The progress reporter that long loop-clip edits (re-slicing) report to,
// registered once at start-up by the composition root (and by tests). Null
// unregisters; without one, nothing is reported. User-interface thread.
#pragma once

#include "interfaces/progress_report.h"

void SetProgressReporter(IProgressReporter* reporter);
IProgressReporter* GetProgressReporter();
