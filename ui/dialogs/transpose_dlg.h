// CTransposeDlg: the transpose command's options: the offset, the diatonic switch, the hidden
// audio switch with its method and amount. The program keeps one instance for its whole run, so
// the dialog reopens with the last choice. Before each run the command tells it whether the
// selection holds audio: the diatonic switch is then cleared and disabled. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"

class CTransposeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 2411;
    static constexpr int kOffset = 1060;
    static constexpr int kDiatonic = 1439;
    static constexpr int kAudio = 1207;
    static constexpr int kAmount = 1061;
    static constexpr int kMode = 1926;
    // Controls that only the audio switch enables (those of the template it has).
    static constexpr int kAudioControls[] = {kMode, kAmount, 2310, 2309, 2308};
    static constexpr UINT kModeTexts[] = {16250, 16251};

    // holdsAudio: the flag the command sets before each run.
    CTransposeDlg(BOOL holdsAudio, CWnd* pParent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void SetSelectionHoldsAudio(BOOL holdsAudio) { m_holdsAudio = holdsAudio; }
    BOOL SelectionHoldsAudio() const { return m_holdsAudio; }

    CPropPitchOfs m_offset{0, -127, 127};
    CPropBool m_diatonic{FALSE};
    CPropBool m_audio{FALSE};
    CPropDouble m_amount{0.0, -2.0, 2.0};
    // 2 for the combo's first entry, 5 for its second.
    std::int32_t m_mode = 2;

private:
    void EnableAudioControls();

    BOOL m_holdsAudio;
};
