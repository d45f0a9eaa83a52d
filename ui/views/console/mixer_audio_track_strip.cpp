// The console's audio track strip: volume, pan, trim, phase and interleave controls.
#include "ui/views/console/mixer_audio_track_strip.h"

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/engine_state.h"
#include "model/clock/clock_services.h"
#include "midi/ports/port_enum.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_manager.h"
#include "model/seq/track.h"
#include "platform/ui/cmenu.h"
#include "resources/string_table.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/strip_controls.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {


constexpr int kAudioModButtons = 3, kAudioModInput = 8;

void MoveAudioControl(CNWControl* c, int x, int y, int width = -1) {
    if (!c)
        return;
    SIZE s{0, 0};
    c->GetSize(&s);
    if (s.cx <= 0 || s.cy <= 0 || width >= 0) {
        s = SIZE{width >= 0 ? width : (s.cx > 0 ? s.cx : 22), s.cy > 0 ? s.cy : 14};
        c->SetSize(&s, FALSE);
    }
    const POINT at{x, y};
    c->SetPosition(&at, FALSE);
}

BOOL AudioStripRecording() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsRecording() ? TRUE : FALSE;
}

}  // namespace

double CMixerAudioTrackStrip::ReadInterleaveValue() {
    ITopologyManager* topology = GetTopology();
    IAudioBus* node = nullptr;
    std::uint32_t channels = 0;
    if (topology && SUCCEEDED(topology->GetBus(static_cast<std::int32_t>(m_nId), &node)) && node &&
        SUCCEEDED(node->GetChannelCount(&channels)))
        return channels == 2 ? 1.0 : 0.0;
    return 0.0;
}

void CMixerAudioTrackStrip::CreateControls() {
    auto fail = [this](HRESULT hr) { m_hrCreate = hr; };
    ITopologyManager* topology = GetTopology();
    IAudioProcessor* node = nullptr;
    if (!topology)
        return fail(E_FAIL);
    if (HRESULT hr = topology->GetNode(static_cast<std::int32_t>(m_nId), &node, nullptr); FAILED(hr))
        return fail(hr);
    CTrack* track = GetTrack();
    if (!track)
        return fail(E_FAIL);
    IAudioDocument* audio = GetAudioDocument();
    auto bind = [&](CNWControl* c, const GUID& param, double value, BOOL setting, BOOL toggle) {
        return BindControl(c, audio, value, value, param, platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A"),
                           GUID_NULL, GUID_NULL, setting, static_cast<std::uint32_t>(-1), toggle);
    };
    auto* knob = new CNWBitmapKnob(this, 1053, console_strip::kFaderFrames, 1, -1, -1);
    m_pVolume = knob;
    SetControlIdentity(knob, platform::com::guidOf("B2951F44-05C9-4718-A47E-8D7CD8F6000D"));
    // Unity is where a double-click puts the fader back.
    knob->SetDefaultValue(audio_track_strip::kUnityVolume);
    knob->SetValue(audio_track_strip::kUnityVolume, FALSE);
    AddControl(knob, TRUE, FALSE);
    if (HRESULT hr = bind(knob, audio_track_strip::kVolume, audio_track_strip::kUnityVolume, FALSE, FALSE); FAILED(hr))
        return fail(hr);
    m_pVolumeValue = new CNWBitmapEditControl(this, 1030, 7);
    m_pVolumeValue->SetDefaultValue(audio_track_strip::kUnityVolume);
    m_pVolumeValue->SetValue(audio_track_strip::kUnityVolume, FALSE);
    m_pVolumeValue->SetName(CString(resources::loadString(16695).c_str()));
    AddControl(m_pVolumeValue, TRUE, FALSE);
    if (HRESULT hr = bind(m_pVolumeValue, audio_track_strip::kVolume, audio_track_strip::kUnityVolume, FALSE, FALSE); FAILED(hr))
        return fail(hr);
    auto* pan = new CNWHorizGradientCtrl(this, 1030, 7, 3);
    m_pPan = pan;
    SetControlIdentity(pan, platform::com::guidOf("7C3138C6-24EE-4506-8198-526AF724354C"));
    pan->EnableInput(1);
    AddControl(pan, TRUE, FALSE);
    auto* trim = new CNWHorizGradientCtrl(this, 1030, 5, 0);
    m_pTrim = trim;
    SetControlIdentity(trim, audio_track_strip::kTrimId);
    trim->SetName(CString(resources::loadString(17079).c_str()));
    trim->EnableInput(1);
    const double gain = track->GetStrip().GetGain();
    trim->SetValue(gain, FALSE);
    if (HRESULT hr = bind(trim, audio_track_strip::kTrim, gain, TRUE, FALSE); FAILED(hr)) {
        delete trim;
        m_pTrim = nullptr;
        return fail(hr);
    }
    AddControl(trim, TRUE, FALSE);
    m_pInterleave = new CNWBitmapButton(this, 1037, 1038, 0, TRUE, 1);
    const double interleave = ReadInterleaveValue();
    m_pInterleave->SetValue(interleave, FALSE);
    AddControl(m_pInterleave, TRUE, FALSE);
    if (HRESULT hr = bind(m_pInterleave, audio_track_strip::kInterleave, interleave, TRUE, TRUE); FAILED(hr))
        return fail(hr);
    m_pPhase = new CNWBitmapButton(this, 1001, 1007, 0, TRUE, 1);
    IAudTrack* part = track->GetAudioTrack();
    // Down while the track's polarity is inverted (its phase word 0).
    const double phase = part && part->GetPhase() == 0 ? 1.0 : 0.0;
    m_pPhase->SetValue(phase, FALSE);
    AddControl(m_pPhase, TRUE, FALSE);
    if (HRESULT hr = bind(m_pPhase, audio_track_strip::kPhase, phase, TRUE, TRUE); FAILED(hr))
        return fail(hr);
    m_pMeter = new CNWVertBitmapVUMeter(this, kBmpMeterStereo, 9, 8, 5, 9, 2);
    m_pMeter->SetShowScale(TRUE);
    AddControl(m_pMeter, FALSE, FALSE);
    m_pPeakReadout = new CNWMeterTextDisplay(this, 1045, 0, 0, TRUE, 5);
    m_pPeakReadout->SetExtraText(u": ");
    m_pPeakReadout->SetName(CString(resources::loadString(17305).c_str()));
    AddControl(m_pPeakReadout, FALSE, FALSE);
    m_pMeter->SetTextDisplay(m_pPeakReadout);
    // Without the EQ's parameters the module stays empty; the strip goes on.
    CreateEqModule();
    m_pNameCtrl = new CNWBitmapEditControl(this, 1056, 6);
    SetControlIdentity(m_pNameCtrl, platform::com::guidOf("CC6AA7AD-F698-4928-82A2-49BCE36AEA98"));
    m_pNameCtrl->EnableInput(1);
    AddControl(m_pNameCtrl, TRUE, FALSE);
    CMixerTrackStrip::CreateControls();
    if (FAILED(m_hrCreate))
        return;
    // The selectors open their menus from the arrow only.
    for (CNWControl* c : {m_pInput, m_pDestChooser})
        if (auto* selector = dynamic_cast<CNWDropDownCtrl*>(c))
            selector->SetArrowOnly(TRUE);
    // The input's text opens the synth a rack input comes from.
    if (auto* input = dynamic_cast<CNWDropDownCtrl*>(m_pInput))
        input->SetTextClick(TRUE);
    if (HRESULT hr = RebindPanner(); FAILED(hr))
        return fail(hr);
}

HRESULT CMixerAudioTrackStrip::RebindMuteButton() { return RebindMuteTo(audio_track_strip::kAutomationMute); }

HRESULT CMixerAudioTrackStrip::RebindPanner() {
    if (!m_pPan || GetBinding(m_pPan))
        return 0;
    m_pPan->SetValue(0.5, FALSE);
    const HRESULT hr =
        BindControl(m_pPan, GetAudioDocument(), 0.5, 0.5, audio_track_strip::kPan, platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A"),
                    GUID_NULL, GUID_NULL, FALSE, static_cast<std::uint32_t>(-1), FALSE);
    return FAILED(hr) ? hr : 0;
}

void CMixerAudioTrackStrip::OnMixerHint(int code) {
    if (m_bControlsCreated && (code == 6 || code == 9 || code == 15 || code == 21 || code == 31))
        RebindPanner();
    // An arm change: the meter follows the record of the new arm state (and lays the strip out).
    if (m_bControlsCreated && code == 8) {
        UpdateAll();
        EnableMeters(m_bMetersConnect);
    }
    CMixerTrackStrip::OnMixerHint(code);
}

void CMixerAudioTrackStrip::RefreshLooks() {
    const int width = WidthState();
    if (width >= 0 && width <= 2) {
        const bool narrow = width == 0;
        // A six-channel meter is wider: the knob beside it takes the narrow picture.
        const bool six = m_pMeter && m_pMeter->GetChannelCount() == 6;
        if (m_pVolume)
            static_cast<CNWBitmapKnob*>(m_pVolume)->SetBitmap(narrow || six ? 1069 : 1053, console_strip::kFaderFrames, 1);
        if (m_pMeter)
            m_pMeter->SetShowScale(narrow ? FALSE : TRUE);
        if (m_pInterleave)
            m_pInterleave->SetBitmaps(narrow ? 1077 : 1037, narrow ? 1078 : 1038, 0);
        if (m_pPhase)
            m_pPhase->SetBitmaps(narrow ? 1082 : 1001, narrow ? 1083 : 1007, 0);
    }
    CMixerTrackStrip::RefreshLooks();
}

HRESULT CMixerAudioTrackStrip::ApplyLooks() {
    for (CNWControl* c : {static_cast<CNWControl*>(m_pInterleave), static_cast<CNWControl*>(m_pPhase)})
        if (c)
            c->SetLook(&GetLook(LOOK_I));
    if (m_pTrim)
        m_pTrim->SetLook(&GetLook(LOOK_H));
    ApplyEqLooks();
    return CMixerTrackStrip::ApplyLooks();
}

void CMixerAudioTrackStrip::RecalcLayout() {
    CMixerManager* m = GetManager();
    if (m_bControlsCreated && m && GetSafeHwnd()) {
        LayoutSends();
        LayoutEq();
        RECT rc{};
        GetClientRect(&rc);
        ::InflateRect(&rc, -2, -2);
        const bool input = m->GetModuleState(kAudioModInput) != 0;
        console_strip::ShowControl(m_pInput, input);
        console_strip::ShowControl(m_pTrim, input);
        if (input) {
            const int top = m->GetModuleTop(kAudioModInput) + 2;
            MoveAudioControl(m_pInput, rc.left, top, rc.right - rc.left);
            SIZE s{0, 0};
            m_pInput->GetSize(&s);
            MoveAudioControl(m_pTrim, rc.left, top + s.cy + 3, rc.right - rc.left);
        }
        METEROPTS opts = DefaultMeterOpts(CMixerManager::kPaneTracks);
        ReadMeterRecord(&opts);
        SIZE knob{0, 0};
        if (m_pVolume)
            m_pVolume->GetSize(&knob);
        LayoutMeter(&opts, m_pMeter, m_pPeakReadout, knob.cy > 0 ? knob.cy : 64);
        const bool buttons = m->GetModuleState(kAudioModButtons) != 0;
        console_strip::ShowControl(m_pPhase, buttons);
        console_strip::ShowControl(m_pInterleave, buttons);
        if (buttons && m_pPhase) {
            MoveAudioControl(m_pPhase, 7, m->GetModuleTop(kAudioModButtons) + 3);
            MoveAudioControl(m_pInterleave, m_pPhase->GetRect().right + 1, m->GetModuleTop(kAudioModButtons) + 3);
        }
    }
    CMixerTrackStrip::RecalcLayout();
}

void CMixerAudioTrackStrip::OnControlValueChanged(CNWControl* control) {
    CTrack* track = GetTrack();
    if (!track || !control)
        return;
    if (control == m_pTrim) {
        track->GetStrip().SetGain(control->GetValue());
    } else if (control == m_pPhase) {
        if (IAudTrack* part = track->GetAudioTrack())
            part->SetPhase(control->GetValue() >= 0.5 ? 0 : 1);
    } else if (control == m_pInterleave) {
        if (m_bRestoringInterleave)
            return CMixerTrackStrip::OnControlValueChanged(control);
        const std::int32_t wanted = control->GetValue() >= 0.5 ? 2 : 1;
        IAudTrack* part = track->GetAudioTrack();
        if (!part || FAILED(part->SetInterleave(wanted))) {
            // A width the track cannot take puts the button back (and its parameter with it);
            // the old width is not tried again, so a track that takes neither cannot loop here.
            m_bRestoringInterleave = TRUE;
            control->SetValue(wanted == 2 ? 0.0 : 1.0, TRUE);
            m_bRestoringInterleave = FALSE;
            return;
        }
        Hint(kHintMuteSolo, static_cast<std::intptr_t>(m_nId));
    } else if (control == m_pArm && !AudioStripRecording()) {
        const BOOL arm = control->GetValue() >= 0.5 ? TRUE : FALSE;
        IAudioTransportFacade* audio = GetAudioTransportFacade();
        if (arm && (!audio || audio->GetAudioInputChannelCount() <= 0 || track->IsSynthInput())) {
            control->SetValue(0.0, FALSE);
            return;
        }
        {
            CTransportPauser pause(arm ? m_pDoc->GetSeq() : nullptr);
            track->SetRecordArm(arm);
        }
        Hint(8, static_cast<std::intptr_t>(m_nId));
    }
    CMixerTrackStrip::OnControlValueChanged(control);
}

// ---------------------------------------------------------------- the meter

HRESULT CMixerAudioTrackStrip::ReadMeterRecord(METEROPTS* opts) {
    CMixerManager* m = GetManager();
    if (!m)
        return E_FAIL;
    CTrack* track = GetTrack();
    const auto id = static_cast<std::int32_t>(m_nId);
    return track && track->GetStrip().recordArmed ? m->GetStripTrackState(id, opts) : m->GetStripViewState(id, opts);
}

int CMixerAudioTrackStrip::EnableMeters(BOOL connect) {
    CTrack* track = GetTrack();
    if (!track)
        return E_UNEXPECTED;
    m_bMetersConnect = connect;
    METEROPTS opts = DefaultMeterOpts(CMixerManager::kPaneTracks);
    if (HRESULT hr = ReadMeterRecord(&opts); FAILED(hr))
        return hr;
    if (!m_pMeter)
        return 0;
    // An armed track's clip indicators light just below full scale, a playing one's above it.
    m_pMeter->SetClipThreshold(track->GetStrip().recordArmed ? -0.01f : 0.0f);
    IVUMeter* client = opts.f[4] != 0 && connect
                           ? CreateMeterClient(static_cast<std::int32_t>(m_nId), static_cast<std::uint32_t>(opts.f[0]))
                           : nullptr;
    m_pMeter->SetVUMeter(client);
    if (client)
        client->Release();
    m_pMeter->SetRange(opts.f[3]);
    m_pMeter->SetHoldDisplay(opts.f[2]);
    m_pMeter->SetMeterMode(opts.f[1]);
    RecalcLayout();
    return 0;
}

void CMixerAudioTrackStrip::UpdateMeters() {
    if (m_pMeter && m_pMeter->GetField(kNWStateVisible) != 0)
        m_pMeter->UpdateLevels();
}

int CMixerAudioTrackStrip::ResetMeterPeaks() {
    if (m_pMeter)
        m_pMeter->ResetPeaks();
    return 0;
}

void CMixerAudioTrackStrip::OnPlaybackStarted(int document) {
    ResetMeterPeaks();
    CMixerTrackStrip::OnPlaybackStarted(document);
}

void CMixerAudioTrackStrip::OnControlClicked(CNWControl* control, UINT flags) {
    // The readout resets the held peaks.
    if (control && control == m_pPeakReadout) {
        ResetMeterPeaks();
        return;
    }
    if (control && control == m_pInput) {
        OpenInputSynth();
        return;
    }
    CMixerTrackStrip::OnControlClicked(control, flags);
}

// ---------------------------------------------------------------- routing menus

namespace {

constexpr UINT kIdsNewStereoBus = 17585, kIdsNewSurroundBus = 17664;
constexpr int kHintBusCreated = 21, kHintSendAdded = 22;
// The strip menu's item that becomes the send submenu.
constexpr int kSendMenuPosition = 2;

BOOL RoutingLocked() { return track_inputs::IsRecording() ? TRUE : FALSE; }

}  // namespace

BOOL CMixerAudioTrackStrip::OpenInputSynth() {
    CTrack* track = GetTrack();
    ISynthWindowOpener* opener = GetSynthWindowOpener();
    if (!track || !m_pDoc || !opener || !m_pView)
        return FALSE;
    const CInPortEnum inputs(track->GetSeq());
    const std::int32_t input = track->GetStrip().input;
    const std::int32_t synth = inputs.GetRackInputSynth(input);
    if (!inputs.IsSynthRackInput(input) || synth < 0)
        return FALSE;
    return opener->ShowSynthProperties(track, synth);
}

void CMixerAudioTrackStrip::FillInputMenu(HMENU menu) {
    if (!menu)
        return;
    CMenu inputs;
    inputs.Attach(menu);
    track_inputs::BuildAudioInputMenu(&inputs, GetTrack());
    inputs.Detach();
}

void CMixerAudioTrackStrip::FillOutputMenu(HMENU menu) {
    ITopologyManager* topology = GetTopology();
    IAudioProcessor* node = nullptr;
    const auto id = static_cast<std::int32_t>(m_nId);
    std::int32_t out = -1, current = -1;
    if (!menu || !topology || FAILED(topology->GetNode(id, &node, nullptr)) || !node ||
        FAILED(node->GetOutputId(0, &out)))
        return;
    // A track whose output feeds nothing yet has no current bus; the menu is how it gets one.
    if (const HRESULT hr = ConnectedPeer(topology, id, out, &current); FAILED(hr) && hr != TOPO_E_NOT_CONNECTED)
        return;
    CBusEnum buses(topology);
    std::uint32_t count = 0;
    // The bus the track feeds stays in the list (the enumeration leaves fed buses out) so that
    // the menu shows it checked.
    if (FAILED(buses.Enumerate(id, 0xF, current)) || FAILED(buses.GetCount(&count)))
        return;
    auto& targets = CMixerBusStrip::MenuTargets();
    targets.clear();
    const UINT grey = RoutingLocked() ? MF_GRAYED : MF_ENABLED;
    std::uint32_t lastGroup = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        CString name;
        std::int32_t bus = -1;
        std::uint32_t group = 0;
        // A bus that cannot be read ends the list there, without the new-bus items.
        if (FAILED(buses.GetItem(i, &name, &bus, &group)))
            return;
        if (i > 0 && group != lastGroup)
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        lastGroup = group;
        ::AppendMenuW(menu, MF_STRING | grey | (bus == current ? MF_CHECKED : MF_UNCHECKED), i + 1, name.GetString());
        targets[i + 1] = bus;
    }
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, count + 1, resources::loadString(kIdsNewStereoBus).c_str());
    ::AppendMenuW(menu, MF_STRING, count + 2, resources::loadString(kIdsNewSurroundBus).c_str());
    targets[count + 1] = -1;
    targets[count + 2] = -2;
}

void CMixerAudioTrackStrip::PrepareContextMenu(HMENU menu, const POINT* point) {
    HMENU sends = menu ? ::GetSubMenu(menu, kSendMenuPosition) : nullptr;
    ITopologyManager* topology = GetTopology();
    if (sends && topology) {
        auto& targets = CMixerBusStrip::MenuTargets();
        targets.clear();
        while (::GetMenuItemCount(sends) > 0)
            ::DeleteMenu(sends, 0, MF_BYPOSITION);
        CBusEnum buses(topology);
        std::uint32_t count = 0;
        if (FAILED(buses.Enumerate(static_cast<std::int32_t>(m_nId), 0xF, -1)) || FAILED(buses.GetCount(&count)))
            count = 0;
        UINT item = 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            CString name;
            std::int32_t bus = -1;
            if (FAILED(buses.GetItem(i, &name, &bus, nullptr)))
                break;
            ::AppendMenuW(sends, MF_STRING, item, name.GetString());
            targets[item++] = bus;
        }
        const UINT grey = RoutingLocked() ? MF_GRAYED : MF_ENABLED;
        ::AppendMenuW(sends, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(sends, MF_STRING | grey, item, resources::loadString(kIdsNewStereoBus).c_str());
        targets[item] = -1;
        ::AppendMenuW(sends, MF_STRING | grey, item + 1, resources::loadString(kIdsNewSurroundBus).c_str());
        targets[item + 1] = -2;
        ::EnableMenuItem(menu, kSendMenuPosition, MF_BYPOSITION | MF_ENABLED);
    }
    // The meters of the strip's normal record and of its record for an armed track.
    if (menu)
        if (CMixerManager* m = GetManager()) {
            const auto id = static_cast<std::int32_t>(m_nId);
            METEROPTS shown = DefaultMeterOpts(CMixerManager::kPaneTracks);
            METEROPTS armed = DefaultMeterOpts(CMixerManager::kPaneTracks);
            m->GetStripViewState(id, &shown);
            m->GetStripTrackState(id, &armed);
            ::CheckMenuItem(menu, kCmdMetersA, MF_BYCOMMAND | (shown.f[4] != 0 ? MF_CHECKED : MF_UNCHECKED));
            ::CheckMenuItem(menu, kCmdKindItemA, MF_BYCOMMAND | (armed.f[4] != 0 ? MF_CHECKED : MF_UNCHECKED));
        }
    CMixerTrackStrip::PrepareContextMenu(menu, point);
}

void CMixerAudioTrackStrip::OnContextCommand(UINT command) {
    if (command == kCmdKindItemA) {
        // The meters of the record the strip shows while its track is armed, on or off.
        if (CMixerManager* m = GetManager()) {
            const auto id = static_cast<std::int32_t>(m_nId);
            METEROPTS armed = DefaultMeterOpts(CMixerManager::kPaneTracks);
            if (SUCCEEDED(m->GetStripTrackState(id, &armed))) {
                armed.f[4] = armed.f[4] == 0 ? 1 : 0;
                m->SetStripTrackState(id, armed);
            }
        }
        return;
    }
    const auto& targets = CMixerBusStrip::MenuTargets();
    const auto it = targets.find(command);
    ITopologyManager* topology = GetTopology();
    if (command == 0 || it == targets.end() || !topology) {
        CMixerTrackStrip::OnContextCommand(command);
        return;
    }
    const std::int32_t target = it->second;
    IAudioBus* bus = nullptr;
    if (target >= 0 && (FAILED(topology->GetBus(target, &bus)) || !bus))
        return;  // the bus went away since the menu was made
    // Without a bus a new one is made, surround with flag 2; a failing send still tells the
    // views.
    AddSend(topology, static_cast<std::int32_t>(m_nId), bus, 0, target == -2 ? 2u : 0u, nullptr, nullptr);
    Hint(kHintSendAdded, -1);
    if (target < 0)
        Hint(kHintBusCreated, -1);
}

void CMixerAudioTrackStrip::ApplyInputChoice(UINT item) {
    CTrack* track = GetTrack();
    if (!track || item == 0)
        return;
    std::int32_t input = -1;
    if (track_inputs::ApplyAudioInputMenuChoice(item, &input, track->GetSeq()) != 0)
        return;
    {
        CTransportPauser pause(track->GetSeq());
        track->SetInputSource(input);
    }
    Hint(kHintRouted, static_cast<std::intptr_t>(m_nId));
}

HRESULT CMixerAudioTrackStrip::ApplyOutputChoice(UINT item) {
    const auto& targets = CMixerBusStrip::MenuTargets();
    const auto it = targets.find(item);
    ITopologyManager* topology = GetTopology();
    CTrack* track = GetTrack();
    if (it == targets.end() || !topology || !track)
        return E_INVALIDARG;
    std::int32_t bus = it->second;
    if (bus < 0) {
        std::int32_t made = -1;
        if (HRESULT hr = CreateBusNode(topology, 0, bus == -1 ? 1u : 3u, &made, nullptr); FAILED(hr) || made < 0)
            return FAILED(hr) ? hr : E_FAIL;
        bus = made;
        Hint(kHintBusCreated, -1);
    }
    const auto id = static_cast<std::int32_t>(m_nId);
    IAudioProcessor* node = nullptr;
    std::int32_t out = -1;
    if (FAILED(topology->GetNode(id, &node, nullptr)) || !node || FAILED(node->GetOutputId(0, &out)))
        return E_FAIL;
    HRESULT hr = S_OK;
    {
        CSeqEditGuard guard(track->GetSeq(), CSeqEditGuard::kNotifyDocument);
        hr = AssignTrackOutputBus(topology, id, out, bus, nullptr);
    }
    Hint(kHintRouted, static_cast<std::intptr_t>(m_nId));
    return hr;
}

void CMixerAudioTrackStrip::OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) {
    // The meter's menu changes the record the meter shows: the armed-state one while armed.
    if (control && control == m_pMeter) {
        CTrack* track = GetTrack();
        ShowMeterMenu(m_pMeter, track && track->GetStrip().recordArmed ? FALSE : TRUE);
        return;
    }
    const bool input = control && control == m_pInput;
    if (!input && !(control && control == m_pDestChooser)) {
        CMixerTrackStrip::OnControlContextMenu(control, flags, menu);
        return;
    }
    if (RoutingLocked())
        return;
    HMENU own = menu ? nullptr : ::CreatePopupMenu();
    HMENU use = menu ? menu : own;
    if (input)
        FillInputMenu(use);
    else
        FillOutputMenu(use);
    const RECT r = control->GetRect();
    const UINT chosen = use ? TrackMenuAt(use, r.right, r.bottom) : 0;
    if (own)
        ::DestroyMenu(own);
    if (chosen == 0)
        return;
    if (input)
        ApplyInputChoice(chosen);
    else
        ApplyOutputChoice(chosen);
    UpdateAll();
}

void CMixerAudioTrackStrip::UpdateAll() {
    CMixerTrackStrip::UpdateAll();
    CTrack* track = GetTrack();
    if (!track)
        return;
    if (auto* input = dynamic_cast<CNWDropDownCtrl*>(m_pInput)) {
        CString text;
        if (SUCCEEDED(track_inputs::GetTrackInputText(track, &text)))
            input->SetEditText(text);
        InvalidateControl(input);
    }
    if (auto* output = dynamic_cast<CNWDropDownCtrl*>(m_pDestChooser)) {
        ITopologyManager* topology = GetTopology();
        IAudioProcessor* node = nullptr;
        const auto id = static_cast<std::int32_t>(m_nId);
        std::int32_t out = -1, peer = -1;
        std::u16string name;
        if (!topology || FAILED(topology->GetNode(id, &node, nullptr)) || !node ||
            FAILED(node->GetOutputId(0, &out)) || ConnectedPeer(topology, id, out, &peer) != S_OK ||
            FAILED(topology->GetNodeName(peer, &name)))
            name.clear();
        output->SetEditText(CString(name.c_str()));
        InvalidateControl(output);
    }
}
