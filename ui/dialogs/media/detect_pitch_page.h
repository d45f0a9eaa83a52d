// CDetectPitchDlg: the one page of the pitch-detection command's sheet. It
// binds the program-wide detection options to its edits; the shortest note
// is chosen in a combo box from the note-value table or typed as ticks (a
// typed number below 2, or text that is no number, becomes 1), and opens on
// the row of its step or, for a step no row has, on the number.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"

struct PitchDetectOptions;
class CSeq;

class CDetectPitchDlg : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 275;
    static constexpr int kLowestNote = 1325, kHighestNote = 1326, kConfidence = 1211, kStep = 1327,
                         kBendRange = 1328, kWheelStep = 1329, kDestTrack = 1021;

    CDetectPitchDlg(PitchDetectOptions* options, CSeq* context);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // The step a combo text stands for: a note value's row, else the
    // number typed (1 for anything below 2).
    static std::int32_t StepFromText(const WCHAR* text);

private:
    PitchDetectOptions* m_options;
    CSeq* m_context;
    std::int32_t m_rowCount = 0;
};
