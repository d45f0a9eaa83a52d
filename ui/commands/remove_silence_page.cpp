/*
 * Binds the page's controls straight to the caller's option set, after converting both thresholds
 * in place. The set must outlive the page.
 */
#include "ui/commands/remove_silence_page.h"

#include "platform/com/variant.h"

void NarrowThresholdToDb(CPropInt* threshold) {
    // Read before the range narrows, because a percentage such as 50 lies above the new maximum of
    // 0; it becomes -6.
    const std::int32_t db = ThresholdPercentToDb(threshold->Get());
    threshold->SetRange(-96, 0);
    threshold->SetValue(COleVariant(db, VT_I4));
}

CRemoveSilenceDlg::CRemoveSilenceDlg(RemoveSilenceOptions* options)
    : CGenPropertyPage(kTemplate, 0) {
    NarrowThresholdToDb(&options->openThreshold);
    NarrowThresholdToDb(&options->closeThreshold);
    BindProperty(kOpenThreshold, &options->openThreshold);
    BindProperty(kCloseThreshold, &options->closeThreshold);
    BindProperty(kAttack, &options->attack);
    BindProperty(kHold, &options->hold);
    BindProperty(kRelease, &options->release);
    BindProperty(kLookAhead, &options->lookAhead);
    BindProperty(kSplitClips, &options->splitClips);
}
