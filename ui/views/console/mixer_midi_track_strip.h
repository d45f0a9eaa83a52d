// CMixerMidiTrackStrip: the console strip of a MIDI track. On top of the track strip it has the
// volume knob and its value field (controller 7 of the track's output), the pan slider
// (controller 10) and the track's name field; its mute button works the track mute or, in the
// track's other mute mode, the MIDI automation mute. The controller sliders, patch and bank
// choosers and the port menus are not built yet.
// UI thread only.
#pragma once

#include "ui/views/console/mixer_track_strip.h"

namespace midi_track_strip {

// A MIDI controller of the track's output; the parameter number is the controller number.
inline constexpr GUID kController = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
inline constexpr GUID kAutomationMute = platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");
inline constexpr std::uint32_t kVolumeController = 7, kPanController = 10;

}  // namespace midi_track_strip

class CMixerMidiTrackStrip : public CMixerTrackStrip {
public:
    using CMixerTrackStrip::CMixerTrackStrip;

    void CreateControls() override;
    HRESULT RebindMuteButton() override;
    void RefreshLooks() override;
};
