// CMixerMidiTrackStrip: the console strip of a MIDI track. On top of the track strip it has the
// volume knob and its value field (controller 7 of the track's output), the pan slider
// (controller 10) and the track's name field; its mute button works the track mute or, in the
// track's other mute mode, the MIDI automation mute. Its column of controller sliders sends the
// strip's controller assignments (controllers, RPNs, NRPNs, aftertouch, the wheel) through MIDI
// output connections of the track.
// UI thread only.
#pragma once

#include <vector>

#include "ui/framework/controls/console_services.h"
#include "ui/views/console/mixer_track_strip.h"

class CNWBitmapDropDownCtrl;
class CNWBitmapEditControl;
class CNWMixerBankCtrl;
class CNWMixerPatchCtrl;
class CNWHorizGradientCtrl;
struct MIXMIDICTRL;
class CTrackMidiConnections;

namespace midi_track_strip {

// A MIDI controller of the track's output; the parameter number is the controller number.
inline constexpr GUID kController = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
inline constexpr GUID kAutomationMute = platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");
inline constexpr std::uint32_t kVolumeController = 7, kPanController = 10;
inline constexpr GUID kVelocityOffset = platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");
// The parameters the controller sliders drive, one per message kind of an assignment.
inline constexpr GUID kRpn = platform::com::guidOf("B7BDD95C-001C-11D4-8544-009027DC745A");
inline constexpr GUID kNrpn = platform::com::guidOf("B7BDD95D-001C-11D4-8544-009027DC745A");
inline constexpr GUID kAftertouch = platform::com::guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F");
inline constexpr GUID kPitchWheel = platform::com::guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54");
// The message kinds of an assignment.
inline constexpr std::int32_t kKindController = 0xB0, kKindRpn = 0x60, kKindNrpn = 0x70, kKindAftertouch = 0xD0,
                              kKindWheel = 0xE0;

}  // namespace midi_track_strip

class CMixerMidiTrackStrip : public CMixerTrackStrip, public IMixerMidiTrackStrip {
public:
    // Hints the strip sends after a change of its track.
    static constexpr int kHintBank = 10, kHintPatch = 11, kHintKeyOffset = 12;
    static constexpr int kModSelectors = 4, kModInput = 8, kModControllers = 5;
    // The slider menu's item that edits the slider's assignment.
    static constexpr UINT kCmdEditAssignment = 17598;

    using CMixerTrackStrip::CMixerTrackStrip;

    void CreateControls() override;
    HRESULT RebindMuteButton() override;
    void RefreshLooks() override;
    HRESULT ApplyLooks() override;
    void OnMixerHint(int code) override;
    void RecalcLayout() override;
    void UpdateAll() override;
    // The controller sliders first, then every strip's refresh.
    void RefreshAll() override;
    // A MIDI track has no sends: the strip menu's send submenu goes.
    void PrepareContextMenu(HMENU menu, const POINT* point) override;
    // The sliders leave the strip's list with the site's controls.
    void DeleteAllControls() override;
    void RemoveControl(CNWControl* control) override;
    void OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) override;
    void OnControlValueChanged(CNWControl* control) override;
    // A click on the output selector's text opens the synth the track's port plays
    // (OpenOutputSynth); other controls as every track strip.
    void OnControlClicked(CNWControl* control, UINT flags) override;
    // Opens the window of the rack synth behind the track's port; FALSE when the port is no
    // synth port or nothing opened it.
    BOOL OpenOutputSynth();
    // Edits the track's key offset (-127..127 semitones) in place over its field; a confirmed
    // value is set on the track, the current-track strips refreshed and hint 12 sent with the
    // track id. FALSE when cancelled or without a track.
    BOOL EditKeyOffset();

    // Each sets the value in the track's settings, refreshes the current-track strips and tells
    // the views: the patch (-1 none) also marks the project modified (hint 11), the bank (-1
    // none) sends hint 10, the channel (-1 none, else 0 to 15) hint 9.
    void SetPatch(std::int32_t patch);
    void SetBank(std::int32_t bank);
    void SetChannel(std::int32_t channel);

    // ---- the controller sliders
    // Makes the sliders match the strip's assignment list: a slider whose binding no longer
    // matches its assignment is unbound and its old connection removed (unless an envelope uses
    // it); each unbound slider is labelled, gets its MIDI connection and is bound. Sliders are
    // only ever added; a slider a failed rebuild left unbound is bound again. E_FAIL without a
    // track or its connection list; else the first failure, the sliders made so far staying.
    HRESULT RebuildControllerSliders();
    // The parameter type and slider label of an assignment kind: E_POINTER without both out
    // arguments, E_INVALIDARG (nothing written) for a kind that is none of the five.
    static HRESULT GetControllerInfo(std::int32_t kind, std::int32_t number, GUID* type, CString* name);
    // The assignment kind of a parameter type: E_POINTER, or E_INVALIDARG for another type.
    static HRESULT KindFromParamType(const GUID& type, std::int32_t* kind);
    // 0 when the track already has the assignment's MIDI output connection or it was made.
    HRESULT EnsureControllerConnection(const MIXMIDICTRL& assignment);
    // 1 when the track has no such connection; 0 after removing it, or leaving it to the
    // envelope that uses it.
    HRESULT RemoveControllerConnection(const MIXMIDICTRL& assignment);
    // Runs the MIDI parameter dialog for slider `index`'s assignment; a confirmed choice is
    // stored and the sliders rebuilt. Cancelling changes nothing.
    HRESULT EditControllerAssignment(std::uint32_t index);
    // The parameter type of an assignment and the track's MIDI connection list: E_FAIL without
    // a track or its list, else GetControllerInfo's answer.
    HRESULT ControllerConnections(const MIXMIDICTRL& assignment, GUID* type, CTrackMidiConnections** set);
    const std::vector<CNWHorizGradientCtrl*>& GetControllerSliders() const { return m_sliders; }

    // ---- IMixerMidiTrackStrip (the bank and patch controls)
    CTrack* GetTrack() override { return CMixerTrackStrip::GetTrack(); }
    void OnStripChange(int kind) override;

    CNWBitmapDropDownCtrl* m_pChannel = nullptr;
    CNWMixerBankCtrl* m_pBank = nullptr;
    CNWMixerPatchCtrl* m_pPatch = nullptr;
    CNWBitmapEditControl* m_pKeyOffset = nullptr;

private:
    // The slider menu: automation items and the assignment item; TRUE when the control is a
    // controller slider.
    BOOL OnControllerSliderMenu(CNWControl* control);
    HRESULT RebuildControllerSlidersOrThrow();

    // The site owns the sliders; this only lists them in assignment order.
    std::vector<CNWHorizGradientCtrl*> m_sliders;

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
