// The console's MIDI track strip: volume and pan controllers and the name field.
#include "ui/views/console/mixer_midi_track_strip.h"

#include "resources/string_table.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_sliders.h"

namespace {

constexpr double kMidiUnityVolume = 101.0 / 127.0;
constexpr GUID kMidiParamCategory = platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");

}  // namespace

void CMixerMidiTrackStrip::CreateControls() {
    auto fail = [this](HRESULT hr) { m_hrCreate = hr; };
    if (!GetTrack())
        return fail(E_FAIL);
    IAudioDocument* audio = GetAudioDocument();
    auto bind = [&](CNWControl* c, double value, std::uint32_t controller) {
        return BindControl(c, audio, value, value, midi_track_strip::kController, kMidiParamCategory, GUID_NULL,
                           GUID_NULL, FALSE, controller, FALSE);
    };
    auto* knob = new CNWBitmapKnob(this, 1052, 1, 117, 24, 64);
    m_pVolume = knob;
    SetControlIdentity(knob, platform::com::guidOf("B2951F44-05C9-4718-A47E-8D7CD8F6000D"));
    knob->SetValue(kMidiUnityVolume, FALSE);
    knob->SetName(CString(resources::loadString(16695).c_str()));
    AddControl(knob, TRUE, FALSE);
    if (HRESULT hr = bind(knob, kMidiUnityVolume, midi_track_strip::kVolumeController); FAILED(hr))
        return fail(hr);
    m_pVolumeValue = new CNWBitmapEditControl(this, 1030, 7);
    m_pVolumeValue->SetValue(kMidiUnityVolume, FALSE);
    m_pVolumeValue->SetName(CString(resources::loadString(16695).c_str()));
    AddControl(m_pVolumeValue, TRUE, FALSE);
    if (HRESULT hr = bind(m_pVolumeValue, kMidiUnityVolume, midi_track_strip::kVolumeController); FAILED(hr))
        return fail(hr);
    auto* pan = new CNWHorizGradientCtrl(this, 1030, 7, 3);
    m_pPan = pan;
    SetControlIdentity(pan, platform::com::guidOf("7C3138C6-24EE-4506-8198-526AF724354C"));
    pan->SetName(CString(resources::loadString(16696).c_str()));
    pan->EnableInput(1);
    pan->SetValue(0.5, FALSE);
    AddControl(pan, TRUE, FALSE);
    if (HRESULT hr = bind(pan, 0.5, midi_track_strip::kPanController); FAILED(hr))
        return fail(hr);
    m_pNameCtrl = new CNWBitmapEditControl(this, 1055, 6);
    SetControlIdentity(m_pNameCtrl, platform::com::guidOf("CC6AA7AD-F698-4928-82A2-49BCE36AEA98"));
    m_pNameCtrl->EnableInput(1);
    AddControl(m_pNameCtrl, TRUE, FALSE);
    CMixerTrackStrip::CreateControls();
}

HRESULT CMixerMidiTrackStrip::RebindMuteButton() { return RebindMuteTo(midi_track_strip::kAutomationMute); }

void CMixerMidiTrackStrip::RefreshLooks() {
    const int width = WidthState();
    if (m_pVolume && width >= 0 && width <= 2)
        static_cast<CNWBitmapKnob*>(m_pVolume)->SetBitmap(width == 0 ? 1070 : 1052, 1, 117);
    CMixerTrackStrip::RefreshLooks();
}
