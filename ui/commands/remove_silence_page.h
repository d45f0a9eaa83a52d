// CRemoveSilenceDlg: the options page of remove silence over one option set
// (the command's or the freeze settings'). Thresholds kept as percentages
// by older settings are shown in decibels, and both thresholds are held to
// -96..0 dB. User-interface thread only.
#pragma once

#include "ui/commands/remove_silence_options.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CRemoveSilenceDlg : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 282;
    static constexpr int kOpenThreshold = 1368;
    static constexpr int kCloseThreshold = 1369;
    static constexpr int kAttack = 1370;
    static constexpr int kHold = 1371;
    static constexpr int kRelease = 1372;
    static constexpr int kLookAhead = 1212;
    static constexpr int kSplitClips = 1373;

    explicit CRemoveSilenceDlg(RemoveSilenceOptions* options);
};

// Converts a threshold kept as a percentage to decibels and holds it to -96..0.
void NarrowThresholdToDb(CPropInt* threshold);
