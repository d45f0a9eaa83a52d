// CInsertSoftSynthOptionsDlg: which tracks inserting a soft synth makes (a MIDI track that plays
// it, an audio track for its first output or one for every output, which exclude each other) and
// whether the rack and the synth's properties are shown afterwards, and whether to ask again.
// It shows the program's options (GetSoftSynthInsertOptions) and OK stores all six. UI thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CInsertSoftSynthOptionsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 122;
    static constexpr int kMainOutputTrack = 2131;
    static constexpr int kPerOutputTracks = 2132;
    static constexpr int kMidiSourceTrack = 2133;
    static constexpr int kAskEveryTime = 1018;
    static constexpr int kShowRack = 2148;
    static constexpr int kShowProperties = 2149;

    explicit CInsertSoftSynthOptionsDlg(CWnd* pParent);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    CPropBool m_perOutputTracks;
    CPropBool m_midiSourceTrack;
    CPropBool m_mainOutputTrack;
    CPropBool m_askEveryTime;
    CPropBool m_showRack;
    CPropBool m_showProperties;
};
