// CEditQuantizeDlg: the one option page of the quantize sheet. The resolution combo offers the
// note values and takes a typed number of ticks; the OK button of the sheet is available while
// start times or durations are to change. The page edits the program-wide quantize options.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/quantize.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CEditQuantizeDlg : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 338;
    static constexpr int kResolution = 1252;
    static constexpr int kStrength = 1485;
    static constexpr int kStartTimes = 1481;
    static constexpr int kDurations = 1482;
    static constexpr int kSwing = 1486;
    static constexpr int kWindow = 1212;
    static constexpr int kOffset = 1487;
    static constexpr int kOnlyNotesLyricsAudio = 1483;

    explicit CEditQuantizeDlg(QuantizeOptions* options);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void FillResolutionCombo();
    void UpdateOkButton();

    QuantizeOptions* m_options;
};

// Fills a resolution combo box with the note values and selects the row of the resolution (0 is
// taken as 240), or shows the number when no row has it.
void FillNoteValueCombo(HWND dialog, int comboId, std::int32_t* resolution);
// The resolution a combo box names: a note value's ticks, else its leading number; below 1 it
// becomes 1, the field shows "1" and the user is told.
std::int32_t ReadNoteValueCombo(HWND dialog, int comboId);
