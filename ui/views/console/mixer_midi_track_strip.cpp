// The console's MIDI track strip: volume and pan controllers, the velocity offset, the channel,
// bank and patch selectors and the name field.
#include "ui/views/console/mixer_midi_track_strip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/task_mem.h"
#include "platform/ui/cmenu.h"
#include "resources/string_table.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_mixer_midi.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/strip_controls.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {

constexpr double kMidiUnityVolume = 101.0 / 127.0;
constexpr GUID kMidiParamCategory = platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");
constexpr GUID kVelocityOffsetId = platform::com::guidOf("B9EBE3C1-5A0A-436F-9748-E49ED956F516");
constexpr UINT kIdsVelocityOffset = 17080, kIdsChannel = 17385, kIdsBank = 17386, kIdsPatch = 17309;
constexpr UINT kIdsNoChannel = 17388, kIdsNoPorts = 16691;
constexpr std::int32_t kMaxBank = 16383, kMaxPatch = 127, kMaxChannel = 15;

CString MidiText(UINT id) { return CString(resources::loadString(id).c_str()); }

// Places a control at (x, y) `width` wide, keeping its height (14 pixels when it has none yet).
void PlaceMidiControl(CNWControl* c, int x, int y, int width) {
    if (!c)
        return;
    SIZE s{0, 0};
    c->GetSize(&s);
    s = SIZE{width, s.cy > 0 ? s.cy : 14};
    c->SetSize(&s, FALSE);
    const POINT at{x, y};
    c->SetPosition(&at, FALSE);
}

int HeightOf(CNWControl* c) {
    SIZE s{0, 0};
    if (c)
        c->GetSize(&s);
    return s.cy;
}


// The velocity offset a slider value stands for: v x 254 - 127, rounded half away from zero.
std::int32_t VelocityOffsetOf(double v) {
    return static_cast<std::int32_t>(std::lround(v * 254.0 - 127.0));
}

}  // namespace

void CMixerMidiTrackStrip::CreateControls() {
    auto fail = [this](HRESULT hr) { m_hrCreate = hr; };
    CTrack* track = GetTrack();
    if (!track)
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

    // The velocity offset, a setting of the track bound at its present value.
    auto* velocity = new CNWHorizGradientCtrl(this, 1030, 7, 0);
    m_pTrim = velocity;
    SetControlIdentity(velocity, kVelocityOffsetId);
    velocity->SetName(MidiText(kIdsVelocityOffset));
    velocity->EnableInput(1);
    const double offset = (static_cast<double>(track->GetStrip().velocityOffset.load()) + 127.0) / 254.0;
    velocity->SetValue(offset, FALSE);
    AddControl(velocity, TRUE, FALSE);
    if (HRESULT hr = BindControl(velocity, audio, offset, offset, midi_track_strip::kVelocityOffset,
                                 kMidiParamCategory, GUID_NULL, GUID_NULL, TRUE, static_cast<std::uint32_t>(-1), FALSE);
        FAILED(hr))
        return fail(hr);

    // The channel, bank and patch selectors open their menus from the arrow only.
    m_pChannel = new CNWBitmapDropDownCtrl(this, 1043, 0, 0, 10);
    m_pChannel->SetArrowOnly(TRUE);
    m_pChannel->SetName(MidiText(kIdsChannel));
    m_pBank = new CNWMixerBankCtrl(this, this, 1043, 0, 0, 10);
    m_pBank->SetArrowOnly(TRUE);
    CString bankLabel;
    bankLabel.Format(MidiText(kIdsBank).GetString(), u"");
    m_pBank->SetName(bankLabel);
    m_pPatch = new CNWMixerPatchCtrl(this, this, 1043, 0, 0, 10);
    m_pPatch->SetArrowOnly(TRUE);
    m_pPatch->SetName(MidiText(kIdsPatch));
    for (CNWControl* c : {static_cast<CNWControl*>(m_pChannel), static_cast<CNWControl*>(m_pBank),
                          static_cast<CNWControl*>(m_pPatch)}) {
        c->EnableInput(1);
        AddControl(c, TRUE, FALSE);
    }
    m_pKeyOffset = new CNWBitmapEditControl(this, 1031, 5);
    AddControl(m_pKeyOffset, FALSE, FALSE);

    m_pNameCtrl = new CNWBitmapEditControl(this, 1055, 6);
    SetControlIdentity(m_pNameCtrl, platform::com::guidOf("CC6AA7AD-F698-4928-82A2-49BCE36AEA98"));
    m_pNameCtrl->EnableInput(1);
    AddControl(m_pNameCtrl, TRUE, FALSE);
    CMixerTrackStrip::CreateControls();
    // The output selector (the base's) opens its port menu from the arrow only; its text opens
    // the synth of a synth port.
    if (auto* output = dynamic_cast<CNWDropDownCtrl*>(m_pDestChooser)) {
        output->SetArrowOnly(TRUE);
        output->SetTextClick(TRUE);
    }
}

HRESULT CMixerMidiTrackStrip::RebindMuteButton() { return RebindMuteTo(midi_track_strip::kAutomationMute); }

void CMixerMidiTrackStrip::RefreshLooks() {
    const int width = WidthState();
    if (m_pVolume && width >= 0 && width <= 2)
        static_cast<CNWBitmapKnob*>(m_pVolume)->SetBitmap(width == 0 ? 1070 : 1052, 1, 117);
    CMixerTrackStrip::RefreshLooks();
}

HRESULT CMixerMidiTrackStrip::ApplyLooks() {
    // The velocity offset looks like the audio strip's trim, the selectors like the input
    // selector, the key-offset field like the volume field.
    if (m_pTrim)
        m_pTrim->SetLook(&GetLook(LOOK_H));
    for (CNWControl* c : {static_cast<CNWControl*>(m_pChannel), static_cast<CNWControl*>(m_pBank),
                          static_cast<CNWControl*>(m_pPatch)})
        if (c)
            c->SetLook(&GetLook(LOOK_D));
    if (m_pKeyOffset)
        m_pKeyOffset->SetLook(&GetLook(LOOK_A));
    return CMixerTrackStrip::ApplyLooks();
}

void CMixerMidiTrackStrip::OnMixerHint(int code) {
    // The base refreshes every control on the bank and patch hints; the key offset is the MIDI
    // strip's own.
    if (code == kHintKeyOffset)
        UpdateAll();
    CMixerTrackStrip::OnMixerHint(code);
}

void CMixerMidiTrackStrip::RecalcLayout() {
    CMixerManager* m = GetManager();
    if (m_bControlsCreated && m && GetSafeHwnd()) {
        RECT rc{};
        GetClientRect(&rc);
        ::InflateRect(&rc, -2, -2);
        const int width = rc.right - rc.left;
        const bool selectors = m->GetModuleState(kModSelectors) != 0;
        for (CNWControl* c : {static_cast<CNWControl*>(m_pChannel), static_cast<CNWControl*>(m_pBank),
                              static_cast<CNWControl*>(m_pPatch)})
            console_strip::ShowControl(c, selectors);
        if (selectors && m_pChannel && m_pBank && m_pPatch) {
            const int top = m->GetModuleTop(kModSelectors) + 4;
            PlaceMidiControl(m_pChannel, rc.left, top, width);
            const int bank = top + HeightOf(m_pChannel) + 2;
            PlaceMidiControl(m_pBank, rc.left, bank, width);
            PlaceMidiControl(m_pPatch, rc.left, bank + HeightOf(m_pBank) + 4, width);
        }
        const bool input = m->GetModuleState(kModInput) != 0;
        console_strip::ShowControl(m_pInput, input);
        console_strip::ShowControl(m_pTrim, input);
        if (input && m_pInput) {
            const int top = m->GetModuleTop(kModInput) + 2;
            PlaceMidiControl(m_pInput, rc.left, top, width);
            PlaceMidiControl(m_pTrim, rc.left, top + HeightOf(m_pInput) + 3, width);
        }
        console_strip::ShowControl(m_pKeyOffset, false);
    }
    CMixerTrackStrip::RecalcLayout();
}

CString CMixerMidiTrackStrip::ChannelText() {
    CTrack* track = GetTrack();
    if (!track)
        return CString();
    const CStrip& strip = track->GetStrip();
    const std::int32_t port = strip.GetOutputPort();
    if (COutPortEnum(track->GetSeq()).IsProjectPort(port))
        return MidiText(kIdsSynthPort);
    const std::int32_t channel = strip.channel;
    if (channel == -1)
        return MidiText(kIdsNoChannel);
    CString text;
    if (port == -1) {
        text.Format(u"%d", channel + 1);
    } else {
        IInstrument* instrument = track_inputs::InstrumentOf(port, channel);
        text.Format(u"%d: %s", channel + 1, instrument ? instrument->GetName() : u"");
    }
    return text;
}

void CMixerMidiTrackStrip::UpdateAll() {
    CMixerTrackStrip::UpdateAll();
    CTrack* track = GetTrack();
    if (!track)
        return;
    if (m_pChannel) {
        m_pChannel->SetEditText(ChannelText());
        InvalidateControl(m_pChannel);
    }
    for (CNWControl* c : {static_cast<CNWControl*>(m_pBank), static_cast<CNWControl*>(m_pPatch)})
        if (c)
            InvalidateControl(c);
    if (auto* output = dynamic_cast<CNWDropDownCtrl*>(m_pDestChooser)) {
        const std::int32_t ports = COutPortEnum(track->GetSeq()).GetCount();
        output->SetEditText(ports == 0 ? MidiText(kIdsNoPorts)
                                       : MidiOutputPortLabel(track, track->GetStrip().GetOutputPort()));
    }
    if (auto* input = dynamic_cast<CNWDropDownCtrl*>(m_pInput)) {
        CString text;
        if (SUCCEEDED(track_inputs::GetTrackInputText(track, &text)))
            input->SetEditText(text);
    }
    if (m_pKeyOffset) {
        CString text;
        text.Format(u"%d", track->GetStrip().keyOffset.load());
        m_pKeyOffset->SetEditText(text);
    }
    if (m_pTrim && !GetBinding(m_pTrim))
        m_pTrim->SetValue((static_cast<double>(track->GetStrip().velocityOffset.load()) + 127.0) / 254.0, FALSE);
}

void CMixerMidiTrackStrip::RunSelectorMenu(CNWControl* control, HMENU menu) {
    CTrack* track = GetTrack();
    if (!track || !menu)
        return;
    const CStrip& strip = track->GetStrip();
    const std::int32_t port = strip.GetOutputPort();
    std::int32_t current = -1;
    // The bank and patch menus start a new column each time a column holds the screen's rows
    // ("MultiCol Menus"); the first item is not counted.
    const int rows = StripMenuRowsPerColumn();
    int inColumn = 0;
    auto nextColumn = [&]() -> UINT {
        if (rows <= 0)
            return 0;
        if (inColumn == rows) {
            inColumn = 1;
            return MF_MENUBARBREAK;
        }
        ++inColumn;
        return 0;
    };
    if (control == m_pChannel) {
        current = strip.channel;
        ::AppendMenuW(menu, MF_STRING, 1, MidiText(kIdsNoChannel).GetString());
        for (int n = 1; n <= 16; ++n) {
            CString text;
            text.Format(u"%d", n);
            if (port != -1) {
                IInstrument* instrument = track_inputs::InstrumentOf(port, n - 1);
                text += u": ";
                text += CString(instrument ? instrument->GetName() : u"");
            }
            ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(n + 1), text.GetString());
        }
    } else if (control == m_pBank) {
        current = strip.bank;
        ::AppendMenuW(menu, MF_STRING, 1, MidiText(kIdsNoBank).GetString());
        IInstrument* instrument = StripOutputInstrument(strip);
        for (std::int32_t bank : NamedBanksOf(instrument)) {
            CWComPtr<CNameList> names = instrument->GetPatchNames(bank);
            CString text;
            text.Format(u"%u-%s", static_cast<unsigned>(bank), names ? names->GetListName().c_str() : u"");
            ::AppendMenuW(menu, MF_STRING | nextColumn(), static_cast<UINT_PTR>(bank + 2), text.GetString());
        }
    } else {
        current = strip.patch;
        ::AppendMenuW(menu, MF_STRING, 1, MidiText(kIdsNoPatch).GetString());
        IInstrument* instrument = StripOutputInstrument(strip);
        CWComPtr<CNameList> names = instrument ? instrument->GetPatchNames(strip.bank) : CWComPtr<CNameList>();
        for (std::int32_t patch = 0; patch <= kMaxPatch; ++patch) {
            CString text;
            if (names)
                text = CString(names->GetName(patch));
            if (text.IsEmpty())
                text.Format(u"%d", patch);
            ::AppendMenuW(menu, MF_STRING | nextColumn(), static_cast<UINT_PTR>(patch + 2), text.GetString());
        }
    }
    ::CheckMenuItem(menu, static_cast<UINT>(current + 2), MF_BYCOMMAND | MF_CHECKED);
    const UINT chosen = TrackControlMenu(control, menu);
    if (chosen == 0)
        return;
    const std::int32_t value = static_cast<std::int32_t>(chosen) - 2;
    if (control == m_pChannel)
        SetChannel(value);
    else if (control == m_pBank)
        SetBank(value);
    else
        SetPatch(value);
}

void CMixerMidiTrackStrip::RunInputMenu(HMENU menu) {
    CTrack* track = GetTrack();
    if (!track || !menu || !m_pInput)
        return;
    CMenu sources;
    sources.Attach(menu);
    track_inputs::BuildMidiSourceMenu(&sources, track, track->GetSeq());
    sources.Detach();
    // Opened at the selector's bottom-right corner.
    POINT at{m_pInput->GetRect().right, m_pInput->GetRect().bottom};
    ClientToScreen(&at);
    const UINT chosen =
        static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
    if (chosen == 0 || track_inputs::ApplyMidiSourceMenuChoice(chosen, track, track->GetSeq()) != 0)
        return;
    UpdateAll();
    Hint(kHintMuteSolo, static_cast<std::intptr_t>(m_nId));
}

void CMixerMidiTrackStrip::RunOutputMenu(HMENU menu) {
    CTrack* track = GetTrack();
    if (!track || !menu || !m_pDestChooser)
        return;
    CMenu ports;
    ports.Attach(menu);
    BuildMidiOutputMenu(&ports, track);
    ports.Detach();
    // Opened at the selector's bottom-right corner.
    POINT at{m_pDestChooser->GetRect().right, m_pDestChooser->GetRect().bottom};
    ClientToScreen(&at);
    const UINT chosen =
        static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
    if (!ApplyMidiOutputChoice(chosen, track, m_pDoc))
        return;
    UpdateAll();
    Hint(kHintRouted, -1);
}

void CMixerMidiTrackStrip::OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) {
    if (control && control == m_pDestChooser) {
        RunOutputMenu(menu);
        return;
    }
    if (control && (control == m_pChannel || control == m_pBank || control == m_pPatch)) {
        RunSelectorMenu(control, menu);
        return;
    }
    if (control && control == m_pInput) {
        RunInputMenu(menu);
        return;
    }
    CMixerTrackStrip::OnControlContextMenu(control, flags, menu);
}

void CMixerMidiTrackStrip::OnControlValueChanged(CNWControl* control) {
    CTrack* track = GetTrack();
    if (!track || !control)
        return;
    CStrip& strip = track->GetStrip();
    // The selectors step like spinners: above the middle one up, else one down.
    const bool up = control->GetValue() > 0.5;
    if (control == m_pChannel) {
        SetChannel(up ? std::min(strip.channel + 1, kMaxChannel) : std::max(strip.channel - 1, -1));
        return;
    }
    if (control == m_pBank) {
        SetBank(up ? std::min(strip.bank + 1, kMaxBank) : std::max(strip.bank - 1, -1));
        return;
    }
    if (control == m_pPatch) {
        SetPatch(up ? std::min(strip.patch + 1, kMaxPatch) : std::max(strip.patch - 1, -1));
        return;
    }
    if (control == m_pTrim) {
        strip.SetVelocityOffset(VelocityOffsetOf(control->GetValue()));
        if (m_pDoc)
            m_pDoc->RefreshCurrentTrackStrip(static_cast<std::int32_t>(m_nId));
    }
    CMixerTrackStrip::OnControlValueChanged(control);
}

void CMixerMidiTrackStrip::OnControlClicked(CNWControl* control, UINT flags) {
    if (control && control == m_pDestChooser) {
        OpenOutputSynth();
        return;
    }
    CMixerTrackStrip::OnControlClicked(control, flags);
}

BOOL CMixerMidiTrackStrip::OpenOutputSynth() {
    CTrack* track = GetTrack();
    ISynthWindowOpener* opener = GetSynthWindowOpener();
    if (!track || !m_pDoc || !opener)
        return FALSE;
    const COutPortEnum ports(track->GetSeq());
    const std::int32_t port = track->GetStrip().GetOutputPort();
    if (!ports.IsSynthPort(port))
        return FALSE;
    return opener->ShowSynthProperties(track, ports.GetSynthIndex(port));
}

void CMixerMidiTrackStrip::SetPatch(std::int32_t patch) {
    CTrack* track = GetTrack();
    if (!track)
        return;
    track->GetStrip().SetPatch(patch);
    if (m_pDoc) {
        m_pDoc->RefreshCurrentTrackStrip(static_cast<std::int32_t>(m_nId));
        m_pDoc->SetModifiedFlag(TRUE);
    }
    Hint(kHintPatch, static_cast<std::intptr_t>(m_nId));
}

void CMixerMidiTrackStrip::SetBank(std::int32_t bank) {
    CTrack* track = GetTrack();
    if (!track)
        return;
    track->GetStrip().SetBank(bank);
    if (m_pDoc)
        m_pDoc->RefreshCurrentTrackStrip(static_cast<std::int32_t>(m_nId));
    Hint(kHintBank, static_cast<std::intptr_t>(m_nId));
}

void CMixerMidiTrackStrip::SetChannel(std::int32_t channel) {
    CTrack* track = GetTrack();
    if (!track)
        return;
    track->GetStrip().SetChannel(channel);
    if (m_pDoc)
        m_pDoc->RefreshCurrentTrackStrip(static_cast<std::int32_t>(m_nId));
    Hint(kHintRouted, -1);
}

void CMixerMidiTrackStrip::OnStripChange(int kind) {
    // The patch browser of the bank or patch selector chose a bank and patch.
    if (kind != kStripChangePatch)
        return;
    if (m_pDoc)
        m_pDoc->SetModifiedFlag(TRUE);
    Hint(kHintPatch, static_cast<std::intptr_t>(m_nId));
}
