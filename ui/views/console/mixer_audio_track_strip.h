// CMixerAudioTrackStrip: the console strip of an audio track. On top of the track strip it has the
// audio volume knob and its value field, the stereo pan, the input trim, and the phase and
// interleave buttons, each bound to the track's parameter, and the track's name field. Its mute
// button works the track mute or, in the track's other mute mode, the audio automation mute.
// UI thread only.
#pragma once

#include "ui/views/console/mixer_track_strip.h"

class CNWBitmapKnob;
class CNWHorizGradientCtrl;
class CNWMeterTextDisplay;
class CNWVertBitmapVUMeter;

namespace audio_track_strip {

inline constexpr GUID kVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
inline constexpr GUID kPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
inline constexpr GUID kTrim = platform::com::guidOf("54ED9816-EF8E-4A21-A138-768A2BC3FA9B");
inline constexpr GUID kInterleave = platform::com::guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB");
inline constexpr GUID kPhase = platform::com::guidOf("EBE055F2-439C-42C2-9A9F-32F00FE49A0C");
inline constexpr GUID kAutomationMute = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
inline constexpr GUID kTrimId = platform::com::guidOf("B9EBE3C1-5A0A-436F-9748-E49ED956F516");
inline constexpr double kUnityVolume = 101.0 / 127.0;

}  // namespace audio_track_strip

class CMixerAudioTrackStrip : public CMixerTrackStrip {
public:
    using CMixerTrackStrip::CMixerTrackStrip;

    void CreateControls() override;
    HRESULT RebindMuteButton() override;
    // Binds the stereo pan when it is not bound: 0 or the binding's failure.
    virtual HRESULT RebindPanner();
    void OnMixerHint(int code) override;
    void RefreshLooks() override;
    HRESULT ApplyLooks() override;
    void RecalcLayout() override;
    void OnControlValueChanged(CNWControl* control) override;
    void OnControlClicked(CNWControl* control, UINT flags) override;
    // The track's meter (module 1, beside the volume) and its peak readout: attached to the
    // track's node at the meter location of the record for the track's arm state while that
    // record shows meters (an armed track's record meters its input). E_UNEXPECTED without the
    // track; a record that cannot be read is returned.
    int EnableMeters(BOOL connect) override;
    // The strip's meter record while the track is not armed, its armed-state record while it is.
    HRESULT ReadMeterRecord(METEROPTS* opts);
    void UpdateMeters() override;
    int ResetMeterPeaks() override;
    void OnPlaybackStarted(int document) override;
    // The input and output selectors' menus (opened from their arrows, at the selector's
    // bottom-right corner; neither opens while the program records).
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    // The selectors show the track's input and the node its output feeds.
    void UpdateAll() override;

    // "None", then one submenu per input device holding its inputs as items slot + 2, the
    // track's input checked.
    void FillInputMenu(HMENU menu);
    // The buses the track may feed (items 1..n, a separator between groups, the current one
    // checked, greyed while recording), a separator, then the new stereo bus (n + 1) and new
    // surround bus (n + 2) items. The program's bus menu table maps the items to bus ids (-1
    // and -2 for the new buses). Empty when the topology cannot be read.
    void FillOutputMenu(HMENU menu);
    // The strip menu's send submenu (its third item): the buses (items 1..n, no groups or
    // checks) and the two new-bus items, greyed while recording.
    void PrepareContextMenu(HMENU menu, const POINT* point) override;
    // A send-submenu item adds a send to that bus or to a new one (hint 22, then 21 for a new
    // bus); other commands as every track strip.
    void OnContextCommand(UINT command) override;
    // A click on the input selector's text: when the track records from an output of the
    // project's synth rack, the window of the synth behind it opens. FALSE when the input is no
    // rack output or nothing opened it.
    BOOL OpenInputSynth();
    // A chosen input (item 1 none, else slot + 2): set inside a transport pause, hint 9.
    void ApplyInputChoice(UINT item);
    // A chosen output item: a new bus is made first (hint 21), then the track's output 0 is
    // routed to the bus (hint 9). A bus that cannot be made leaves the routing alone.
    HRESULT ApplyOutputChoice(UINT item);

    CNWBitmapButton* m_pPhase = nullptr;
    CNWBitmapButton* m_pInterleave = nullptr;
    CNWVertBitmapVUMeter* m_pMeter = nullptr;
    CNWMeterTextDisplay* m_pPeakReadout = nullptr;

protected:
    // The interleave of the track's node output 0: 2 channels gives 1.0.
    double ReadInterleaveValue();
    BOOL m_bRestoringInterleave = FALSE;
    // Whether the pane last let the meter connect; an arm change sets the meter up again so.
    BOOL m_bMetersConnect = FALSE;
};
