// The console's MIDI track strip: volume and pan controllers, the velocity offset, the channel,
// bank and patch selectors and the name field.
#include "platform/ui/input.h"
#include "ui/views/console/mixer_midi_track_strip.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/track_midi_connection_factory.h"
#include "interfaces/widget_automation_menus.h"
#include "midi/instruments/instrument.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "platform/com/task_mem.h"
#include "platform/ui/cmenu.h"
#include "resources/string_table.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/controls/nw_mixer_midi.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/framework/menus/color_menu.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/envelopes/midi_param_dialogs.h"
#include "ui/views/console/mixer_fx_bin.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/strip_controls.h"
#include "ui/views/track/tv_combo_controls.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {

// Controller value 101 of 127, about 0.795. The volume knob and the volume field both start at it,
// return to it as their default and are bound with it.
constexpr double kMidiUnityVolume = 101.0 / 127.0;
constexpr GUID kMidiParamCategory = platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");
constexpr GUID kVelocityOffsetId = platform::com::guidOf("B9EBE3C1-5A0A-436F-9748-E49ED956F516");
constexpr UINT kIdsVelocityOffset = 17080, kIdsChannel = 17385, kIdsBank = 17386, kIdsPatch = 17309;
constexpr UINT kIdsNoChannel = 17388, kIdsNoPorts = 16691;
// The selectors count from zero and use -1 for "none", so a channel runs from -1 to 15, a patch
// from -1 to 127 and a bank from -1 to 16383, the largest 14-bit number.
constexpr std::int32_t kMaxBank = 16383, kMaxPatch = 127, kMaxChannel = 15;

CString MidiText(UINT id) { return CString(resources::loadString(id).c_str()); }

// Places a control at (x, y) `width` wide, keeping its height (14 pixels when it has none yet).
void PlaceMidiControl(CNWControl* c, int x, int y, int width) {
    // RecalcLayout passes the key-offset field and the velocity slider without testing them, so a
    // null control has to be accepted here.
    if (!c)
        return;
    SIZE s{0, 0};
    c->GetSize(&s);
    s = SIZE{width, s.cy > 0 ? s.cy : 14};
    c->SetSize(&s, FALSE);
    const POINT at{x, y};
    c->SetPosition(&at, FALSE);
}

// A null control counts as height 0, so a stack built from these heights only advances by its gap.
// Call it after PlaceMidiControl, which gives a control without a height its 14 pixels.
int HeightOf(CNWControl* c) {
    SIZE s{0, 0};
    if (c)
        c->GetSize(&s);
    return s.cy;
}


// The parameter number of an assignment: the channel in the top 8 bits, the number below.
std::uint32_t ParamNumberOf(const MIXMIDICTRL& a) {
    // Channel 2 with controller 7 gives 0x02000007. The mask keeps the number out of the channel
    // byte. RebuildControllerSlidersOrThrow takes the two apart again with the same shift and
    // mask, so the packing must change in both places together.
    return (static_cast<std::uint32_t>(a.channel) << 24) | (static_cast<std::uint32_t>(a.number) & 0xFFFFFFu);
}

// A step of a MIDI connection's set-up that failed: it ends the slider rebuild with its status.
struct ControllerSetupFailure {
    HRESULT hr;
};
// Success codes other than S_OK pass. Since a failure leaves as an exception, whatever calls this
// must run beneath RebuildControllerSliders, which turns it back into a status.
void SetUpStep(HRESULT hr) {
    if (FAILED(hr))
        throw ControllerSetupFailure{hr};
}

// The velocity offset a slider value stands for: v x 254 - 127, rounded half away from zero.
std::int32_t VelocityOffsetOf(double v) {
    // 0 gives -127, 0.5 gives 0 and 1 gives 127. It is the inverse of (offset + 127) / 254, which
    // CreateControls and UpdateAll use to place the slider; the two formulas have to stay a pair.
    return static_cast<std::int32_t>(std::lround(v * 254.0 - 127.0));
}

}  // namespace

// Builds the MIDI controls first, then the base's, then the controller sliders. There is no return
// value: the first failure is stored in m_hrCreate and ends the work at once, leaving the controls
// added so far in the strip.
void CMixerMidiTrackStrip::CreateControls() {
    auto fail = [this](HRESULT hr) { m_hrCreate = hr; };
    CTrack* track = GetTrack();
    if (!track)
        return fail(E_FAIL);
    IAudioDocument* audio = GetAudioDocument();
    // Binds a control to a MIDI controller of the track. The controller number goes in without a
    // channel in its top byte, unlike the numbers the controller sliders are bound with.
    auto bind = [&](CNWControl* c, double value, std::uint32_t controller) {
        return BindControl(c, audio, value, value, midi_track_strip::kController, kMidiParamCategory, GUID_NULL,
                           GUID_NULL, FALSE, controller, FALSE);
    };
    auto* knob = new CNWBitmapKnob(this, 1052, console_strip::kFaderFrames, 1, -1, -1);
    // RefreshLooks casts m_pVolume back to CNWBitmapKnob without a check, so a different control
    // class here needs a change there too.
    m_pVolume = knob;
    SetControlIdentity(knob, platform::com::guidOf("B2951F44-05C9-4718-A47E-8D7CD8F6000D"));
    knob->SetDefaultValue(kMidiUnityVolume);
    knob->SetValue(kMidiUnityVolume, FALSE);
    knob->SetName(CString(resources::loadString(16695).c_str()));
    AddControl(knob, TRUE, FALSE);
    if (HRESULT hr = bind(knob, kMidiUnityVolume, midi_track_strip::kVolumeController); FAILED(hr))
        return fail(hr);
    m_pVolumeValue = new CNWBitmapEditControl(this, 1030, 7);
    m_pVolumeValue->SetDefaultValue(kMidiUnityVolume);
    m_pVolumeValue->SetValue(kMidiUnityVolume, FALSE);
    m_pVolumeValue->SetName(CString(resources::loadString(16695).c_str()));
    AddControl(m_pVolumeValue, TRUE, FALSE);
    // The field is bound to the same controller as the knob, so both stand for one parameter: the
    // knob as a picture, the field as a value.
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
    // Maps -127..127 onto the slider's 0..1: an offset of 0 becomes 127 / 254 = 0.5, the middle of
    // the slider.
    const double offset = (static_cast<double>(track->GetStrip().velocityOffset.load()) + 127.0) / 254.0;
    velocity->SetValue(offset, FALSE);
    AddControl(velocity, TRUE, FALSE);
    // This is a setting of the track and not a numbered controller, so -1 takes the place of the
    // controller number.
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
    // The key offset, edited in place by a double click (see OnControlClicked).
    m_pKeyOffset = new CNWBitmapEditControl(this, 1031, 5);
    m_pKeyOffset->EnableInput(1);
    AddControl(m_pKeyOffset, FALSE, FALSE);

    m_pNameCtrl = new CNWBitmapEditControl(this, 1055, 6);
    SetControlIdentity(m_pNameCtrl, platform::com::guidOf("CC6AA7AD-F698-4928-82A2-49BCE36AEA98"));
    m_pNameCtrl->EnableInput(1);
    AddControl(m_pNameCtrl, TRUE, FALSE);
    CMixerTrackStrip::CreateControls();
    // The base call returns nothing, so m_hrCreate is the place to learn whether it failed; going
    // on would build sliders into a half-made strip.
    if (FAILED(m_hrCreate))
        return;
    // Reads the strip's assignments from the manager, so a missing manager, or a track without a
    // MIDI connection set, makes the creation fail here.
    if (HRESULT hr = RebuildControllerSliders(); FAILED(hr))
        return fail(hr);
    // The output selector (the base's) opens its port menu from the arrow only; its text opens
    // the synth of a synth port.
    if (auto* output = dynamic_cast<CNWDropDownCtrl*>(m_pDestChooser)) {
        output->SetArrowOnly(TRUE);
        output->SetTextClick(TRUE);
    }
}

HRESULT CMixerMidiTrackStrip::RebindMuteButton() { return RebindMuteTo(midi_track_strip::kAutomationMute); }

// The narrow strip (width 0) takes bitmap 1070, the normal and wide ones 1052, the picture the
// knob was created with. A width outside 0 to 2 leaves the current picture.
void CMixerMidiTrackStrip::RefreshLooks() {
    const int width = WidthState();
    if (m_pVolume && width >= 0 && width <= 2)
        static_cast<CNWBitmapKnob*>(m_pVolume)->SetBitmap(width == 0 ? 1070 : 1052, console_strip::kFaderFrames, 1);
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
    // The sliders: the narrow knob look with its value-tip field set to 1.
    NWCTRLLOOK slider = GetLook(LOOK_G);
    // Works on a copy, so the shared look keeps its own bits for the other controls that use it.
    // Clearing 0x200 before setting 0x100 makes the field exactly 1 whatever it held: a style of
    // 0x204 becomes 0x104. RebuildControllerSlidersOrThrow repeats this for the sliders it adds
    // later.
    slider.style = (slider.style & ~DWORD{0x200}) | DWORD{0x100};
    for (CNWHorizGradientCtrl* c : m_sliders)
        c->SetLook(&slider);
    return CMixerTrackStrip::ApplyLooks();
}

void CMixerMidiTrackStrip::OnMixerHint(int code) {
    // The base refreshes every control on the bank and patch hints; the key offset is the MIDI
    // strip's own.
    if (code == kHintKeyOffset)
        UpdateAll();
    CMixerTrackStrip::OnMixerHint(code);
}

// Places the MIDI strip's own controls from the manager's module states and tops, then lets the
// base place its controls. Before the controls, the manager or the window exist the first part is
// skipped, but the base still runs. RebuildControllerSlidersOrThrow ends with a call to it, since
// new sliders have no position yet.
void CMixerMidiTrackStrip::RecalcLayout() {
    CMixerManager* m = GetManager();
    if (m_bControlsCreated && m && GetSafeHwnd()) {
        RECT rc{};
        GetClientRect(&rc);
        ::InflateRect(&rc, -2, -2);
        const int width = rc.right - rc.left;
        const bool selectors = m->GetModuleState(kModSelectors) != 0;
        // The key-offset field sits under the patch selector, so that its in-place editor can
        // be reached; it shows and hides with the selectors.
        for (CNWControl* c : {static_cast<CNWControl*>(m_pChannel), static_cast<CNWControl*>(m_pBank),
                              static_cast<CNWControl*>(m_pPatch), static_cast<CNWControl*>(m_pKeyOffset)})
            console_strip::ShowControl(c, selectors);
        if (selectors && m_pChannel && m_pBank && m_pPatch) {
            // Each control is placed before its height is read, because placing may give it its
            // height. With a module top of 100 and 14-pixel controls, the channel lands at 104,
            // the bank at 120, the patch at 138 and the key offset at 156.
            const int top = m->GetModuleTop(kModSelectors) + 4;
            PlaceMidiControl(m_pChannel, rc.left, top, width);
            const int bank = top + HeightOf(m_pChannel) + 2;
            PlaceMidiControl(m_pBank, rc.left, bank, width);
            const int patch = bank + HeightOf(m_pBank) + 4;
            PlaceMidiControl(m_pPatch, rc.left, patch, width);
            PlaceMidiControl(m_pKeyOffset, rc.left, patch + HeightOf(m_pPatch) + 4, width);
        }
        const bool input = m->GetModuleState(kModInput) != 0;
        // The velocity slider shares this module with the input selector: they show and hide
        // together, and the slider's position is derived from the selector's height.
        console_strip::ShowControl(m_pInput, input);
        console_strip::ShowControl(m_pTrim, input);
        if (input && m_pInput) {
            const int top = m->GetModuleTop(kModInput) + 2;
            PlaceMidiControl(m_pInput, rc.left, top, width);
            PlaceMidiControl(m_pTrim, rc.left, top + HeightOf(m_pInput) + 3, width);
        }
        // The controller sliders stack under the effects bin while module 5 is tall.
        const bool tall = m->GetModuleState(kModControllers) == 2;
        // With a module top of 200 and a bin 60 pixels high, the first slider sits at 264 and, at
        // 14 pixels each, the next at 280. Without a bin the stack starts 4 pixels below the
        // module's top.
        int y = m->GetModuleTop(kModControllers) + 4 + (m_pFxBin ? m_pFxBin->GetBinHeight() : 0);
        for (CNWHorizGradientCtrl* slider : m_sliders) {
            console_strip::ShowControl(slider, tall);
            if (!tall)
                continue;
            PlaceMidiControl(slider, rc.left, y, width);
            y += HeightOf(slider) + 2;
        }
    }
    CMixerTrackStrip::RecalcLayout();
}

// Chooses the channel selector's text, testing the port before the channel: a project port shows
// the synth text whatever the channel is. Otherwise channel -1 shows the "no channel" text, and a
// set channel is shown counting from 1, so a stored 2 reads "3" without a port and "3: name" with
// one.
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
        // A channel without an instrument keeps the number and colon and leaves the name blank.
        text.Format(u"%d: %s", channel + 1, instrument ? instrument->GetName() : u"");
    }
    return text;
}

// Runs the base's update first, so the texts written here are the ones that remain. Without a
// track the MIDI controls keep what they show.
void CMixerMidiTrackStrip::UpdateAll() {
    CMixerTrackStrip::UpdateAll();
    CTrack* track = GetTrack();
    if (!track)
        return;
    if (m_pChannel) {
        m_pChannel->SetEditText(ChannelText());
        InvalidateControl(m_pChannel);
    }
    // The bank and patch selectors are only marked for redrawing; no text is handed to them here.
    for (CNWControl* c : {static_cast<CNWControl*>(m_pBank), static_cast<CNWControl*>(m_pPatch)})
        if (c)
            InvalidateControl(c);
    if (auto* output = dynamic_cast<CNWDropDownCtrl*>(m_pDestChooser)) {
        const std::int32_t ports = COutPortEnum(track->GetSeq()).GetCount();
        // With no ports at all the "no ports" text replaces the label, whatever port number the
        // strip still stores.
        output->SetEditText(ports == 0 ? MidiText(kIdsNoPorts)
                                       : MidiOutputPortLabel(track, track->GetStrip().GetOutputPort()));
    }
    if (auto* input = dynamic_cast<CNWDropDownCtrl*>(m_pInput)) {
        CString text;
        // If the input's text cannot be had, the selector keeps its previous one.
        if (SUCCEEDED(track_inputs::GetTrackInputText(track, &text)))
            input->SetEditText(text);
    }
    if (m_pKeyOffset) {
        CString text;
        text.Format(u"%d", track->GetStrip().keyOffset.load());
        m_pKeyOffset->SetEditText(text);
        InvalidateControl(m_pKeyOffset);
    }
    // A bound slider is left to its binding; only an unbound one is set from the strip's offset
    // here.
    if (m_pTrim && !GetBinding(m_pTrim))
        m_pTrim->SetValue((static_cast<double>(track->GetStrip().velocityOffset.load()) + 127.0) / 254.0, FALSE);
}

// Fills the menu for the selector that was opened, checks the current value, shows the menu and
// passes the choice to SetChannel, SetBank or SetPatch. Item ids are the value plus 2: "none" (-1)
// is item 1 and bank 5 is item 7. That leaves 0 free to mean that nothing was chosen.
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
    // Returns the flag for the next item. With 3 rows, the first three items return 0, the fourth
    // starts a new column and sets the count back to 1, and the seventh starts the next. A row
    // count of 0 or less keeps everything in one column.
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
        // Here n counts from 1 as shown to the user, so the stored channel is n - 1 and its item
        // id, (n - 1) + 2, is n + 1. Instrument names are added only when the strip has an output
        // port, since they are looked up by port and channel.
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
        // Only the banks NamedBanksOf returns get an item. If the strip's bank is not among them,
        // the menu opens with no item checked.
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
        // All 128 patches are listed whether or not the instrument names them; one without a name
        // in the strip's current bank shows its number.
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
    // Undoes the id offset, so item 1 gives -1, the value for "none".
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
    // The wrapper only borrows the caller's menu while the items are built. It must let go before
    // the end of the function, and the handle is still needed below to show the menu.
    sources.Attach(menu);
    track_inputs::BuildMidiSourceMenu(&sources, track, track->GetSeq());
    sources.Detach();
    // Opened at the selector's bottom-right corner.
    POINT at{m_pInput->GetRect().right, m_pInput->GetRect().bottom};
    ClientToScreen(&at);
    const UINT chosen =
        static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
    // Anything but 0 from ApplyMidiSourceMenuChoice means there is no new input to show, so the
    // refresh and the hint are left out.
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
    // A dismissed menu arrives here as choice 0; there is no separate test for it, and a false
    // answer ends the method without a refresh.
    if (!ApplyMidiOutputChoice(chosen, track, m_pDoc))
        return;
    UpdateAll();
    // The hint carries -1 in place of this strip's id, as it does in SetChannel, so it is not tied
    // to one strip.
    Hint(kHintRouted, -1);
}

// Routes a right click to the menu of the control it hit and to the base when none of the MIDI
// controls claims it. Each test first asks for a non-null control, because a member that was not
// created is null too and would otherwise match a click on no control.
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
    if (OnControllerSliderMenu(control))
        return;
    CMixerTrackStrip::OnControlContextMenu(control, flags, menu);
}

// Turns a selector's value into one step and the velocity slider's into an offset. Steps stop at
// the ends: channel 15 stepped up stays 15, and channel 0 stepped down becomes -1, no channel. A
// value of exactly 0.5 counts as down.
void CMixerMidiTrackStrip::OnControlValueChanged(CNWControl* control) {
    CTrack* track = GetTrack();
    if (!track || !control)
        return;
    CStrip& strip = track->GetStrip();
    // The selectors step like spinners: above the middle one up, else one down.
    const bool up = control->GetValue() > 0.5;
    if (control == m_pChannel) {
        // The selector branches return without calling the base, because the value is just a
        // direction and the setter does all the rest.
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
        // The strip stores whole offsets, so the slider's position is rounded here. Unlike the
        // selectors, this branch goes on to the base, which handles the change for the bound
        // control.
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
    if (control && control == m_pKeyOffset) {
        EditKeyOffset();
        return;
    }
    CMixerTrackStrip::OnControlClicked(control, flags);
}

// The edit works on a local copy limited to -127..127, and the strip is written only if
// BeginValueEdit succeeds, so an abandoned edit changes nothing and returns FALSE. The new value
// is stored before the hint goes out, so that whoever reacts to it reads the new offset.
BOOL CMixerMidiTrackStrip::EditKeyOffset() {
    CTrack* track = GetTrack();
    if (!track || !m_pKeyOffset)
        return FALSE;
    CPropPitchOfs offset(track->GetStrip().keyOffset.load(), -127, 127);
    if (!BeginValueEdit(&offset, m_pKeyOffset->GetRect()))
        return FALSE;
    track->GetStrip().SetKeyOffset(offset.Get());
    if (m_pDoc)
        m_pDoc->RefreshCurrentTrackStrip(static_cast<std::int32_t>(m_nId));
    Hint(kHintKeyOffset, static_cast<std::intptr_t>(m_nId));
    return TRUE;
}

BOOL CMixerMidiTrackStrip::OpenOutputSynth() {
    CTrack* track = GetTrack();
    ISynthWindowOpener* opener = GetSynthWindowOpener();
    if (!track || !m_pDoc || !opener)
        return FALSE;
    const COutPortEnum ports(track->GetSeq());
    const std::int32_t port = track->GetStrip().GetOutputPort();
    // A port number is not a synth index; the conversion below is for synth ports alone, so a
    // click on a hardware port's name ends here.
    if (!ports.IsSynthPort(port))
        return FALSE;
    return opener->ShowSynthProperties(track, ports.GetSynthIndex(port));
}

// Both the selector's menu and its stepping end here, with -1 for no patch. The strip is written
// first, then the document's current-track display is refreshed and the change announced, so
// everything that reacts reads the new patch.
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
    // The channel counts from 0, with -1 for none. The hint sent afterwards is the routing hint
    // that a change of output port sends as well.
    track->GetStrip().SetChannel(channel);
    if (m_pDoc)
        m_pDoc->RefreshCurrentTrackStrip(static_cast<std::int32_t>(m_nId));
    Hint(kHintRouted, -1);
}

void CMixerMidiTrackStrip::OnStripChange(int kind) {
    // The patch browser of the bank or patch selector chose a bank and patch.
    if (kind != kStripChangePatch)
        return;
    // The strip already holds the new bank and patch by now, so what remains is to mark the
    // document and announce the change.
    if (m_pDoc)
        m_pDoc->SetModifiedFlag(TRUE);
    Hint(kHintPatch, static_cast<std::intptr_t>(m_nId));
}

// ---- the controller sliders

void CMixerMidiTrackStrip::RefreshAll() {
    // The sliders are matched to the manager's assignments before the base refreshes, so new ones
    // are included. The status is dropped on purpose of order: a failed rebuild does not keep the
    // base from refreshing.
    RebuildControllerSliders();
    CMixerTrackStrip::RefreshAll();
}

// The two deletions at position 2 are not a repeat: once the submenu is gone, the separator that
// followed it moves up to position 2. They run only if a submenu is found there, so a menu of
// another shape loses nothing. The items are taken out before the base prepares the rest.
void CMixerMidiTrackStrip::PrepareContextMenu(HMENU menu, const POINT* point) {
    // The send submenu and the separator after it.
    if (menu && ::GetSubMenu(menu, 2)) {
        ::DeleteMenu(menu, 2, MF_BYPOSITION);
        ::DeleteMenu(menu, 2, MF_BYPOSITION);
    }
    // A MIDI strip has no level meter to switch.
    if (menu)
        for (UINT id : {kCmdMetersA, kCmdKindItemA})
            ::DeleteMenu(menu, id, MF_BYCOMMAND);
    CMixerTrackStrip::PrepareContextMenu(menu, point);
}

void CMixerMidiTrackStrip::DeleteAllControls() {
    // The list only borrows the controls added to the strip, so it is emptied before the base
    // disposes of them; otherwise it would hold pointers to deleted sliders.
    m_sliders.clear();
    CMixerTrackStrip::DeleteAllControls();
}

void CMixerMidiTrackStrip::RemoveControl(CNWControl* control) {
    // A control that is not a slider leaves the list as it is. Removing a slider moves the later
    // ones down one place, and with that changes which assignment each is paired with, since
    // slider i belongs to assignment i.
    std::erase(m_sliders, control);
    CMixerTrackStrip::RemoveControl(control);
}

// Translates an assignment's kind into the parameter type GUID and a short name, such as "CC74"
// for controller 74. Either output may be null, but not both. The results are built in locals, so
// an unknown kind returns E_INVALIDARG with the outputs untouched.
HRESULT CMixerMidiTrackStrip::GetControllerInfo(std::int32_t kind, std::int32_t number, GUID* type, CString* name) {
    if (!type && !name)
        return E_POINTER;
    GUID t = GUID_NULL;
    CString n;
    switch (kind) {
    case midi_track_strip::kKindController:
        t = midi_track_strip::kController;
        n.Format(u"CC%d", number);
        break;
    case midi_track_strip::kKindRpn:
        t = midi_track_strip::kRpn;
        n.Format(u"RPN%d", number);
        break;
    case midi_track_strip::kKindNrpn:
        t = midi_track_strip::kNrpn;
        n.Format(u"NRPN%d", number);
        break;
    case midi_track_strip::kKindAftertouch:
        t = midi_track_strip::kAftertouch;
        n = u"Aft";
        break;
    case midi_track_strip::kKindWheel:
        t = midi_track_strip::kPitchWheel;
        n = u"Wheel";
        break;
    default:
        return E_INVALIDARG;
    }
    if (type)
        *type = t;
    if (name)
        *name = n;
    return S_OK;
}

// The reverse of GetControllerInfo's kind-to-type mapping. A rebuild uses it to recover the old
// assignment from a slider's binding, so a new kind has to be added to both. An unknown type
// leaves the output unwritten.
HRESULT CMixerMidiTrackStrip::KindFromParamType(const GUID& type, std::int32_t* kind) {
    if (!kind)
        return E_POINTER;
    static constexpr std::pair<GUID, std::int32_t> kKinds[] = {
        {midi_track_strip::kController, midi_track_strip::kKindController},
        {midi_track_strip::kRpn, midi_track_strip::kKindRpn},
        {midi_track_strip::kNrpn, midi_track_strip::kKindNrpn},
        {midi_track_strip::kAftertouch, midi_track_strip::kKindAftertouch},
        {midi_track_strip::kPitchWheel, midi_track_strip::kKindWheel},
    };
    for (const auto& [t, k] : kKinds)
        if (t == type) {
            *kind = k;
            return S_OK;
        }
    return E_INVALIDARG;
}

// The common first step of adding and removing a connection: it finds the parameter type of the
// assignment and the track's connection set. The set remains the track's. The type pointer is
// required here, because no name is asked for.
HRESULT CMixerMidiTrackStrip::ControllerConnections(const MIXMIDICTRL& assignment, GUID* type,
                                                    CTrackMidiConnections** set) {
    CTrack* track = GetTrack();
    if (!track)
        return E_FAIL;
    if (HRESULT hr = GetControllerInfo(assignment.kind, assignment.number, type, nullptr); FAILED(hr))
        return hr;
    *set = track->GetMidiConnections();
    return *set ? S_OK : E_FAIL;
}

// Makes sure the track has a connection for the assignment: an existing one is used as it is,
// otherwise one is created, described, added to the track's set and joined to its parameter's
// group. Failures come out in two ways, as a status or, from the set-up steps, as
// ControllerSetupFailure, so it must be called beneath RebuildControllerSliders.
HRESULT CMixerMidiTrackStrip::EnsureControllerConnection(const MIXMIDICTRL& assignment) {
    GUID type = GUID_NULL;
    CTrackMidiConnections* set = nullptr;
    if (HRESULT hr = ControllerConnections(assignment, &type, &set); FAILED(hr))
        return hr;
    CTrack* track = GetTrack();
    CSeq* seq = track->GetSeq();
    if (!seq)
        return E_FAIL;
    const std::uint32_t number = ParamNumberOf(assignment);
    ITrackMidiConnection* found = nullptr;
    // Reusing a match avoids a second connection for the same controller and channel, as when a
    // slider is assigned to a controller the track already serves.
    if (set->FindTrackMidiConnection(type, number, &found, nullptr) == S_OK && found)
        return S_OK;

    ITrackMidiConnectionFactory* factory = GetTrackMidiConnectionFactory();
    platform::com::ComPtr<IAutomationDoc> document;
    if (!factory || FAILED(seq->GetAutomationDoc(document.GetAddressOf())) || !document)
        return E_FAIL;
    // Our reference: released on every path, the raised ones too.
    platform::com::ComPtr<IParamConnection> param;
    ITrackMidiConnection* midi = nullptr;
    if (FAILED(factory->CreateTrackMidiOutConnection(document.Get(), param.GetAddressOf(), &midi)) || !param ||
        !midi)
        return E_FAIL;
    // Taken outside the try block, since a lock that fails leaves nothing to unlock.
    SetUpStep(param->Lock(TRUE));
    try {
        GUID connectionType = CONNTYPE_MIDI, container = CONTAINER_TRACK, category = CATEGORY_MIXER,
             none = GUID_NULL;
        SetUpStep(param->SetConnectionType(&connectionType));
        // The number includes the channel byte, the same form FindTrackMidiConnection is given
        // above, so the next rebuild finds this connection instead of adding another.
        SetUpStep(param->SetParameterAttributes(&type, number));
        SetUpStep(param->SetContainerAttributes(&container, track->GetTrackId(), &none));
        SetUpStep(param->SetCategoryAttributes(&category, &none));
    } catch (const ControllerSetupFailure&) {
        // Unlocks before the failure travels on. The result of this call is ignored so that the
        // first error is the one reported.
        param->Lock(FALSE);
        throw;
    }
    SetUpStep(param->Lock(FALSE));

    // The message type follows the parameter type: 0 controller, 1 NRPN, 2 RPN, 6 pitch wheel, 9
    // aftertouch. The last branch needs no test, because GetControllerInfo has already limited the
    // type to these five. Wheel and aftertouch carry no number.
    const auto low = static_cast<std::uint16_t>(assignment.number);
    if (type == midi_track_strip::kController) {
        midi->SetMessageType(0);
        midi->SetControllerNumber(low);
    } else if (type == midi_track_strip::kPitchWheel) {
        midi->SetMessageType(6);
    } else if (type == midi_track_strip::kRpn) {
        midi->SetMessageType(2);
        midi->SetRpnNumber(low);
    } else if (type == midi_track_strip::kNrpn) {
        midi->SetMessageType(1);
        midi->SetNrpnNumber(low);
    } else {
        midi->SetMessageType(9);
    }
    midi->SetChannel(static_cast<std::uint16_t>(assignment.channel));
    if (HRESULT hr = set->AddTrackMidiConnection(midi); FAILED(hr))
        return hr;
    // The suspension is lifted only once the message type, number and channel are set and the
    // connection is in the track's set, so it does not become active half described.
    midi->SetSuspended(FALSE);
    if (FAILED(param->BindToConnectionGroup())) {
        // A connection that cannot join its parameter's group would only sit in the list.
        set->RemoveTrackMidiConnection(midi);
        return E_FAIL;
    }
    return S_OK;
}

// Drops the connection a slider used before its assignment changed, unless something else still
// needs it. Returning S_OK therefore does not mean it was removed. Nothing found gives 1, a
// success code, so the rebuild carries on in that case too.
HRESULT CMixerMidiTrackStrip::RemoveControllerConnection(const MIXMIDICTRL& assignment) {
    GUID type = GUID_NULL;
    CTrackMidiConnections* set = nullptr;
    if (HRESULT hr = ControllerConnections(assignment, &type, &set); FAILED(hr))
        return hr;
    ITrackMidiConnection* found = nullptr;
    if (set->FindTrackMidiConnection(type, ParamNumberOf(assignment), &found, nullptr) != S_OK || !found)
        return 1;
    // The track's own connections (volume, pan, reverb, chorus) serve the track itself and its
    // other controls; a slider moving off that controller leaves them.
    if (found->IsDefault())
        return S_OK;
    platform::com::ComPtr<IParamConnection> param(found->GetParamConnection());
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (HRESULT hr = param->GetConnectionGroup(group.GetAddressOf()); FAILED(hr))
        return hr;
    // A connection whose group has an envelope stays although its slider has moved on, because the
    // envelope still needs it for its output.
    if (group && group->HasEnvelope() == S_OK)
        return S_OK;
    // The parameter leaves its group while the connection is still in the set, so that the group
    // is not left with a member that has been removed.
    if (group)
        group->Unadvise(param.Get());
    set->RemoveTrackMidiConnection(found);
    return S_OK;
}

// The boundary for ControllerSetupFailure: the methods that rebuild the sliders call this one and
// see an ordinary status. Calling the throwing version directly would let the exception escape
// into the strip's creation or refresh.
HRESULT CMixerMidiTrackStrip::RebuildControllerSliders() {
    try {
        return RebuildControllerSlidersOrThrow();
    } catch (const ControllerSetupFailure& failure) {
        return failure.hr;
    }
}

// Pairs slider i with the manager's assignment i in two passes: the first releases the bindings
// that no longer match, the second adds missing sliders and binds the unbound ones. Matching
// sliders are untouched. The passes must not be merged: if two sliders swap CC20 and CC21, the
// first would take over the CC21 connection and the second, releasing its old CC21, would then
// remove it.
HRESULT CMixerMidiTrackStrip::RebuildControllerSlidersOrThrow() {
    CMixerManager* manager = GetManager();
    if (!manager)
        return E_FAIL;
    std::vector<MIXMIDICTRL> list;
    if (HRESULT hr = manager->GetMidiControls(static_cast<std::int32_t>(m_nId), &list); FAILED(hr))
        return hr;
    CTrack* track = GetTrack();
    if (!track || !track->GetMidiConnections())
        return E_FAIL;

    // Bindings that no longer match their assignment go, with their old connections.
    const std::size_t kept = std::min(list.size(), m_sliders.size());
    for (std::size_t i = 0; i < kept; ++i) {
        CNWHorizGradientCtrl* slider = m_sliders[i];
        // A slider left unbound by an earlier rebuild that failed is bound again below; refusing
        // it would keep the strip from ever rebuilding again.
        CStripBinding* binding = GetBinding(slider);
        if (!binding)
            continue;
        const MIXMIDICTRL& a = list[i];
        GUID wanted = GUID_NULL, bound = GUID_NULL;
        std::uint32_t number = 0;
        if (HRESULT hr = GetControllerInfo(a.kind, a.number, &wanted, nullptr); FAILED(hr))
            return hr;
        if (HRESULT hr = binding->GetParameterAttributes(&bound, &number); FAILED(hr))
            return hr;
        // A bound number of 0x0200004A splits into channel 2 and number 74. Type, channel and
        // number must all agree for the binding to stay.
        if (bound == wanted && static_cast<std::int32_t>(number >> 24) == a.channel &&
            static_cast<std::int32_t>(number & 0xFFFFFFu) == a.number)
            continue;
        // The binding's type and number were read before this point, because they are the only
        // record here of the old assignment. The slider lets go before the connection behind it is
        // removed.
        UnbindControl(slider);
        std::int32_t oldKind = 0;
        if (HRESULT hr = KindFromParamType(bound, &oldKind); FAILED(hr))
            return hr;
        const MIXMIDICTRL old{oldKind, static_cast<std::int32_t>(number & 0xFFFFFFu),
                              static_cast<std::int32_t>(number >> 24)};
        if (HRESULT hr = RemoveControllerConnection(old); FAILED(hr))
            return hr;
    }

    NWCTRLLOOK look = GetLook(LOOK_G);
    // Sliders made below may come after ApplyLooks has run, so they get the same adjusted look
    // right away.
    look.style = (look.style & ~DWORD{0x200}) | DWORD{0x100};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const MIXMIDICTRL& a = list[i];
        CNWHorizGradientCtrl* slider = nullptr;
        if (i < m_sliders.size()) {
            slider = m_sliders[i];
        } else {
            slider = new CNWHorizGradientCtrl(this, 1030, 7, 0);
            slider->EnableInput(1);
            slider->SetLook(&look);
            AddControl(slider, TRUE, FALSE);
            // Appending keeps a slider's position equal to its assignment's index, which
            // EditControllerAssignment relies on.
            m_sliders.push_back(slider);
        }
        // After the first pass a slider that is still bound matches its assignment, so only new
        // and released ones go on.
        if (GetBinding(slider))
            continue;
        GUID type = GUID_NULL;
        CString name;
        if (HRESULT hr = GetControllerInfo(a.kind, a.number, &type, &name); FAILED(hr))
            return hr;
        slider->SetName(name);
        // The connection comes first, so that the parameter the slider is bound to next already
        // has one on the track.
        if (HRESULT hr = EnsureControllerConnection(a); FAILED(hr))
            return hr;
        // The number carries the channel, so two sliders on the same controller but different
        // channels are bound to different parameters.
        if (HRESULT hr = BindControl(slider, GetAudioDocument(), 0.0, 0.0, type, kMidiParamCategory, GUID_NULL,
                                     GUID_NULL, FALSE, ParamNumberOf(a), FALSE);
            FAILED(hr))
            return hr;
    }
    RecalcLayout();
    return S_OK;
}

// Lets the user choose another message for slider `index` and rebuilds the sliders from it. An
// index past the strip's assignments returns E_INVALIDARG. Cancelling returns S_OK with nothing
// changed, so success alone does not tell that an edit took place.
HRESULT CMixerMidiTrackStrip::EditControllerAssignment(std::uint32_t index) {
    CMixerManager* manager = GetManager();
    if (!manager)
        return E_FAIL;
    std::vector<MIXMIDICTRL> list;
    if (HRESULT hr = manager->GetMidiControls(static_cast<std::int32_t>(m_nId), &list); FAILED(hr))
        return hr;
    if (index >= list.size())
        return E_INVALIDARG;
    const MIXMIDICTRL& a = list[index];
    CMidiEnvelopeDialog dialog(this, m_pDoc, GetTrack());
    dialog.m_nNumber = a.number;
    dialog.m_nChannel = a.channel;
    // The dialog counts kinds its own way: 1 wheel, 2 aftertouch, 3 controller, 4 RPN, 5 NRPN. A
    // kind not listed opens as a controller. The switch after the dialog is the reverse and must
    // be kept in step with this one.
    switch (a.kind) {
    case midi_track_strip::kKindRpn: dialog.m_nKind = 4; break;
    case midi_track_strip::kKindNrpn: dialog.m_nKind = 5; break;
    case midi_track_strip::kKindAftertouch: dialog.m_nKind = 2; break;
    case midi_track_strip::kKindWheel: dialog.m_nKind = 1; break;
    default: dialog.m_nKind = 3; break;
    }
    if (dialog.DoModal() != IDOK)
        return S_OK;
    // Starts as a controller, so dialog kind 3 needs no case of its own below.
    MIXMIDICTRL chosen{midi_track_strip::kKindController, dialog.m_nNumber, dialog.m_nChannel};
    switch (dialog.m_nKind) {
    case 1: chosen.kind = midi_track_strip::kKindWheel; break;
    case 2: chosen.kind = midi_track_strip::kKindAftertouch; break;
    case 4: chosen.kind = midi_track_strip::kKindRpn; break;
    case 5: chosen.kind = midi_track_strip::kKindNrpn; break;
    default: break;
    }
    // Stored in the manager before the rebuild, which reads the assignments from there. The
    // slider's binding still shows the old message, and that difference is what makes the rebuild
    // release and rebind it.
    if (HRESULT hr = manager->SetMidiControl(static_cast<std::int32_t>(m_nId), index, chosen); FAILED(hr))
        return hr;
    if (HRESULT hr = RebuildControllerSliders(); FAILED(hr))
        return hr;
    return S_OK;
}

// Returns TRUE for any controller slider, even if the menu could not be loaded or was dismissed,
// so that OnControlContextMenu does not pass the click to the base. FALSE means only that the
// control is not one of the sliders.
BOOL CMixerMidiTrackStrip::OnControllerSliderMenu(CNWControl* control) {
    const auto it = std::find(m_sliders.begin(), m_sliders.end(), control);
    if (!control || it == m_sliders.end())
        return FALSE;
    const auto index = static_cast<std::uint32_t>(it - m_sliders.begin());
    CStripBinding* binding = GetBinding(control);
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kControlMenu));
    if (!loaded)
        return TRUE;
    CMenu popup;
    // The submenu belongs to the loaded menu, and destroying that destroys the submenu as well.
    // Each way out therefore detaches the wrapper before calling DestroyMenu.
    popup.Attach(::GetSubMenu(loaded, 1));
    CColorMenu gangs(FALSE);
    if (!gangs.CreatePopupMenu()) {
        popup.Detach();
        ::DestroyMenu(loaded);
        return TRUE;
    }
    IWidgetAutomationMenus* menus = GetWidgetAutomationMenus();
    // Automation items need both the menu service and a binding; without them the slider still
    // gets the plain items of the resource.
    if (menus && binding)
        menus->AppendWidgetAutomationMenu(m_pDoc, binding->GetConnection(), &popup, &gangs, TRUE, nullptr);
    // Opened at the slider's top-left corner.
    const UINT id = TrackMenuAt(popup, control->GetRect().left, control->GetRect().top);
    popup.Detach();
    ::DestroyMenu(loaded);
    if (id == 0)
        return TRUE;
    BOOL handled = FALSE;
    // The automation service sees the command first, and the strip's own commands are tried only
    // if it did not handle it.
    if (menus && binding)
        menus->HandleWidgetAutomationCommand(id, m_pDoc, binding->GetConnection(), &handled);
    if (handled)
        return TRUE;
    // Editing the assignment can unbind this slider, so the binding fetched above must not be used
    // after this call. The other command makes the slider's present value its default.
    if (id == kCmdEditAssignment)
        EditControllerAssignment(index);
    else if (id == kCmdWriteValue)
        control->SetDefaultValue(control->GetValue());
    return TRUE;
}
