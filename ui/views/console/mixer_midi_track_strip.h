// CMixerMidiTrackStrip: the console strip of a MIDI track. On top of the track strip it has the
// volume knob and its value field (controller 7 of the track's output), the pan slider
// (controller 10) and the track's name field; its mute button works the track mute or, in the
// track's other mute mode, the MIDI automation mute. The controller sliders, patch and bank
// choosers and the port menus are not built yet.
// UI thread only.
#pragma once

#include "ui/framework/controls/console_services.h"
#include "ui/views/console/mixer_track_strip.h"

class CNWBitmapDropDownCtrl;
class CNWBitmapEditControl;
class CNWMixerBankCtrl;
class CNWMixerPatchCtrl;

namespace midi_track_strip {

// A MIDI controller of the track's output; the parameter number is the controller number.
inline constexpr GUID kController = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
inline constexpr GUID kAutomationMute = platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");
inline constexpr std::uint32_t kVolumeController = 7, kPanController = 10;
inline constexpr GUID kVelocityOffset = platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");

}  // namespace midi_track_strip

class CMixerMidiTrackStrip : public CMixerTrackStrip, public IMixerMidiTrackStrip {
public:
    // Hints the strip sends after a change of its track.
    static constexpr int kHintBank = 10, kHintPatch = 11, kHintKeyOffset = 12;
    static constexpr int kModSelectors = 4, kModInput = 8;

    using CMixerTrackStrip::CMixerTrackStrip;

    void CreateControls() override;
    HRESULT RebindMuteButton() override;
    void RefreshLooks() override;
    HRESULT ApplyLooks() override;
    void OnMixerHint(int code) override;
    void RecalcLayout() override;
    void UpdateAll() override;
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    void OnControlValueChanged(CNWControl* control) override;
    // A click on the output selector's text opens the synth the track's port plays
    // (OpenOutputSynth); other controls as every track strip.
    void OnControlClicked(CNWControl* control, UINT flags) override;
    // Opens the window of the rack synth behind the track's port; FALSE when the port is no
    // synth port or nothing opened it.
    BOOL OpenOutputSynth();

    // Each sets the value in the track's settings, refreshes the current-track strips and tells
    // the views: the patch (-1 none) also marks the project modified (hint 11), the bank (-1
    // none) sends hint 10, the channel (-1 none, else 0 to 15) hint 9.
    void SetPatch(std::int32_t patch);
    void SetBank(std::int32_t bank);
    void SetChannel(std::int32_t channel);

    // ---- IMixerMidiTrackStrip (the bank and patch controls)
    CTrack* GetTrack() override { return CMixerTrackStrip::GetTrack(); }
    void OnStripChange(int kind) override;

    CNWBitmapDropDownCtrl* m_pChannel = nullptr;
    CNWMixerBankCtrl* m_pBank = nullptr;
    CNWMixerPatchCtrl* m_pPatch = nullptr;
    CNWBitmapEditControl* m_pKeyOffset = nullptr;

private:
    // The text the channel selector shows for the track's port and channel.
    CString ChannelText();
    // Fills the selector's menu, tracks it and applies the choice (item c stands for c - 2).
    void RunSelectorMenu(CNWControl* control, HMENU menu);
    // The MIDI source menu of the input selector; a choice changes the track's input filter and
    // sends hint 6 with the track id.
    void RunInputMenu(HMENU menu);
    // The port menu of the output selector (the track view's); a chosen port moves the track
    // there and sends hint 9.
    void RunOutputMenu(HMENU menu);
};
