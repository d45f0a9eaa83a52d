// CTrackViewOptionsDlg: the track view's display and click options (template 296): the clips
// pane's clip names and contents and the views a double-click on an audio or MIDI clip opens,
// the frame's rules, separators and now-time clicks, and whether the track scale shows. Its
// members are filled by the runner before it is shown and read back on OK; audio in dB has no
// control and travels through unchanged. RunTrackViewOptions is command 32791 of the track
// view. User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CTrackViewFrame;
class IClipsPane;

class CTrackViewOptionsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 296;
    static constexpr int kAudioViewer = 1737;
    static constexpr int kMidiViewer = 1736;
    static constexpr int kTrackSeparators = 1431;
    static constexpr int kVerticalRules = 1426;
    static constexpr int kClipNames = 1427;
    static constexpr int kClipContents = 1428;
    static constexpr int kNowOnLeftClick = 1430;
    static constexpr int kNowOnRightClick = 1429;
    static constexpr int kScaleShown = 2078;
    // The viewer choices, in the order of their values (0 to 6).
    static constexpr int kViewerChoices = 7;

    explicit CTrackViewOptionsDlg(CWnd* parent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    int m_audioViewer = -1;
    int m_midiViewer = -1;
    CPropBool m_trackSeparators;
    CPropBool m_verticalRules;
    CPropBool m_clipNames;
    CPropBool m_clipContents;
    CPropBool m_nowOnLeftClick;
    CPropBool m_nowOnRightClick;
    CPropBool m_audioAsDb;
    CPropBool m_scaleShown;
};

// Fills the dialog from the frame, the clips pane and the inner splitter, runs it, and on OK
// hands every value back and writes the clips pane's five values under "Track View" (the track
// scale travels in the window state instead). Cancel changes nothing. FALSE when not confirmed.
BOOL RunTrackViewOptions(CTrackViewFrame* frame, IClipsPane* clips);
