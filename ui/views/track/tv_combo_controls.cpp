/*
 * Runs the track strip's drop-down fields for audio and MIDI input, MIDI output port, channel,
 * bank and patch. The base control lays out and paints the field and opens its popup: BuildMenu
 * fills in the items, and the picked id goes to OnMenuCommand, which has to undo the id arithmetic
 * BuildMenu used. Values live in the track's strip and are reached through Track(), so without a
 * track a pick changes nothing. Input picks finish in AfterChange, port picks in SetPort, and
 * channel, bank and patch picks in AfterSet, which redraw and tell the host. The port menu and its
 * handling are also free functions that need no control.
 */
#include "ui/views/track/tv_combo_controls.h"

#include <algorithm>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/instrument_assignments.h"
#include "interfaces/per_project_host.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/task_mem.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/win_consts.h"
#include "resources/string_table.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {

constexpr UINT kComboNoneText = 17317;
constexpr UINT kNoPortsText = 16691;
constexpr UINT kDrumManagerText = 18391;
constexpr UINT kSynthPortText = 18389;
constexpr UINT kNoChannelText = 17388;
constexpr UINT kNoBankText = 17314;
constexpr UINT kNoPatchText = 17315;
constexpr UINT kChannelTipText = 17385;
constexpr UINT kBankTipText = 17386;
constexpr UINT kPatchTipText = 17309;
constexpr UINT kInputTipText = 17307;
constexpr UINT kOutputTipText = 17306;
constexpr UINT kInputLabel = 18215;
constexpr UINT kOutputLabel = 18216;
constexpr UINT kChannelLabel = 18460;
constexpr UINT kBankLabel = 18461;
constexpr UINT kPatchLabel = 17206;
// Room kept at the right end for the arrow. The text rectangle and the click zone in OnLButtonDown
// both derive from it, so a change here moves both.
constexpr int kArrowWidth = 9;
constexpr int kArrowHeight = 5;
constexpr int kColorLabel = 64;
constexpr int kColorArrow = 74;
// Hints that SetChannel, SetBank and SetPatch pass through AfterSet to the host, together with the
// track index.
constexpr int kHintChannel = 9;
constexpr int kHintBank = 10;
constexpr int kHintPatch = 11;
// Asks the main window to show a project port's drum map (its index among the project ports).
constexpr UINT kShowDrumMapMessage = 0x806D;

bool g_multiColumn = true;
// This pointer and the presets pointer below are set from outside and not owned here: nothing in
// this code deletes them, and each use is preceded by a null check.
ISynthWindowOpener* g_synthOpener = nullptr;
// 0 means no fixed number: StripMenuRowsPerColumn then derives the rows from the screen height.
int g_rowsPerColumn = 0;
IStripDrumMapPresets* g_drumPresets = nullptr;
// The presets popup of the port menu, and the message a preset that cannot be read shows.
constexpr UINT kDrumPresetsText = 18415;
constexpr UINT kPresetUnreadableText = 16417;
// What the main window hears first when a preset made a drum map: its drum-map list changed.
constexpr LPARAM kDrumMapsChanged = 0x22;

CString ComboString(UINT id) { return CString(resources::loadString(id).c_str()); }

// Kept at 1 or more because RebuildBankTexts divides by it.
int AverageCharWidth() { return std::max(1, CTVStripBase::GetAverageCharWidth()); }

// True when the track plays through one of the project's own ports, which follow the hardware and
// synth ports in the port numbering.
bool PortIsProjects(CTrack* track) {
    return track && COutPortEnum(track->GetSeq()).IsProjectPort(track->GetStrip().GetOutputPort());
}

}  // namespace

// Takes effect at the next menu that is built, since the flag is read at that time.
void SetStripMultiColumnMenus(bool on) { g_multiColumn = on; }
void SetSynthWindowOpener(ISynthWindowOpener* opener) { g_synthOpener = opener; }
void SetStripDrumMapPresets(IStripDrumMapPresets* presets) { g_drumPresets = presets; }
ISynthWindowOpener* GetSynthWindowOpener() { return g_synthOpener; }
void SetStripMenuRowsPerColumn(int rows) { g_rowsPerColumn = rows; }

// ---------------------------------------------------------------- the base

CTVComboControl::CTVComboControl(CNWControlSite* site, CTVStripBase* strip, UINT labelString)
    : CTVControl(site, strip), m_labelString(labelString) {
    SetName(ComboString(labelString));
}

CTrack* CTVComboControl::Track() { return m_strip ? m_strip->GetTrack() : nullptr; }

// Splits the field into label, text and arrow. With an average character width of 6 and a field
// from 0 to 100 across and 0 to 15 down, labelRight is 28, the label spans 2 to 28, the text 32 to
// 91, and the arrow 91 to 99 across and 5 to 10 down.
void CTVComboControl::OnRectChanged() {
    const int labelRight = m_rect.left + 5 * AverageCharWidth() - 2;
    m_label = RECT{m_rect.left + 2, m_rect.top, labelRight, m_rect.bottom};
    m_textRect = RECT{labelRight + 4, m_rect.top + 1, m_rect.right - kArrowWidth, m_rect.bottom - 1};
    const int top = m_rect.top + (m_rect.bottom - m_rect.top - kArrowHeight) / 2;
    m_arrow = RECT{m_textRect.right, top, m_rect.right - 1, top + kArrowHeight};
}

// Overrides end by calling this, whether or not the pick was applied, so that the status display
// and the pressed look are brought up to date in either case.
void CTVComboControl::OnMenuCommand(UINT) {
    m_pSite->ShowControlStatus(this);
    ClearPressState();
}

// Opens the popup at the field's bottom-right corner and blocks until it closes. The menu is built
// afresh each time, so it shows the state of the track at that moment.
void CTVComboControl::ShowPopupMenu() {
    CMenu menu;
    menu.CreatePopupMenu();
    BuildMenu(&menu);
    POINT corner{m_rect.right, m_rect.bottom};
    m_pSite->ClientToScreen(&corner);
    // With TPM_RETURNCMD the picked id comes back as the result and no command message is sent. 0
    // means the menu was dismissed, so item ids have to start at 1.
    const UINT id = static_cast<UINT>(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, corner.x,
                                                           corner.y, m_pSite->GetWnd()->GetSafeHwnd()));
    if (id != 0)
        OnMenuCommand(id);
    m_pSite->InvalidateControl(this);
    // The menu runs its own message loop and may swallow the button release, so a capture still
    // held by this window is given up here. Otherwise later mouse messages would keep going to it.
    if (::GetCapture() == m_pSite->GetWnd()->GetSafeHwnd())
        ::ReleaseCapture();
    ClearPressState();
    menu.DestroyMenu();
}

void CTVComboControl::OnLButtonDown(UINT flags, POINT* point) {
    CTVControl::OnLButtonDown(flags, point);
    // The hot zone reaches 2 pixels further left than the arrow's reserved width. For a right edge
    // of 100 it covers x from 89 to 99; a press elsewhere in the field gets only the base
    // handling.
    if (point->x >= m_rect.right - kArrowWidth - 2 && point->x < m_rect.right && point->y >= m_rect.top &&
        point->y < m_rect.bottom)
        ShowPopupMenu();
}

// A double-click opens the soft synth behind the choice. When OpenSynth answers FALSE, because
// there is no synth or no opener, it falls back to DropDown.
void CTVComboControl::OnLButtonDblClk(UINT flags, POINT* point) {
    CTVControl::OnLButtonDblClk(flags, point);
    ClearPressState();
    if (!OpenSynth())
        DropDown();
}

// Step up moves to the next, higher value and step down to the previous one. Large steps move by
// one as well, and commands not handled here go to the base.
BOOL CTVComboControl::StepValue(int command) {
    switch (command) {
        case kNWCmdStepDown:
        case kNWCmdLargeStepDown:
            SelectPrevious();
            return TRUE;
        case kNWCmdStepUp:
        case kNWCmdLargeStepUp:
            SelectNext();
            return TRUE;
        case kNWCmdActivate:
            // Ctrl+Enter opens the soft synth behind the choice when there is one.
            if ((::GetKeyState(VK_CONTROL) & 0x8000) && OpenSynth())
                return TRUE;
            DropDown();
            return TRUE;
        default:
            return CTVControl::StepValue(command);
    }
}

void CTVComboControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect))
        return;
    DrawCutFrame(dc, &m_rect);
    const int mode = dc->SetBkMode(TRANSPARENT);
    RECT label = m_label;
    dc->SetTextColor(GetColorFromTable(kColorLabel));
    dc->DrawText(m_strName, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    HPEN pen = ::CreatePen(PS_SOLID, 1, GetColorFromTable(kColorArrow));
    HGDIOBJ old = dc->SelectObject(pen);
    const int cx = (m_arrow.left + m_arrow.right) / 2;
    const int cy = (m_arrow.top + m_arrow.bottom) / 2;
    // Three shrinking strokes around the arrow's centre, at cy - 1, cy and cy + 1, form a small
    // triangle pointing down.
    dc->MoveTo(cx - 2, cy - 1);
    dc->LineTo(cx + 2, cy - 1);
    dc->LineTo(cx + 1, cy);
    dc->LineTo(cx - 1, cy);
    dc->LineTo(cx, cy + 1);
    dc->LineTo(cx, cy);
    // The old pen has to go back before the new one is deleted, because a pen still selected into
    // a device context must not be deleted.
    dc->SelectObject(old);
    ::DeleteObject(pen);
    RECT text = m_textRect;
    // Read again at each paint, so the field follows changes made to the track by other means.
    m_strValueText = GetChoiceText();
    dc->DrawText(m_strValueText, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    DrawFrame(dc);
    dc->SetBkMode(mode);
}

void CTVComboControl::GetToolTipText(CString* text) { *text = TipPrefix() + GetChoiceText(); }

// The common end of an input change. The host receives the track's index packed into the pointer
// argument, not a pointer to an object, and is told nothing when there is no track.
void CTVComboControl::AfterChange(int hint) {
    m_pSite->InvalidateControl(this);
    m_pSite->MarkModified();
    if (CTrack* track = Track())
        m_pSite->NotifyHost(hint, reinterpret_cast<void*>(static_cast<std::intptr_t>(track->GetIndex())));
}

// ---------------------------------------------------------------- audio input

CTVInputChooser::CTVInputChooser(CNWControlSite* site, CTVStripBase* strip)
    : CTVComboControl(site, strip, kInputLabel) {}

CString CTVInputChooser::TipPrefix() { return ComboString(kInputTipText); }

void CTVAudioSourceCtrl::BuildMenu(CMenu* menu) {
    // While recording the menu stays empty, so no input can be picked; OnMenuCommand checks again
    // before it applies an id.
    if (track_inputs::IsRecording())
        return;
    track_inputs::BuildAudioInputMenu(menu, Track());
}

void CTVAudioSourceCtrl::OnMenuCommand(UINT id) {
    CTrack* track = Track();
    if (!track || track_inputs::IsRecording())
        return CTVComboControl::OnMenuCommand(id);
    std::int32_t input = -1;
    // 0 means the id was a valid input choice and `input` now holds its number, where -1 stands
    // for no input. Any other result leaves the track alone.
    if (track_inputs::ApplyAudioInputMenuChoice(id, &input, track->GetSeq()) == 0) {
        {
            // The inner block limits the pause to the switch of the source: the pauser is
            // destroyed before the controls are updated and the host is told.
            CTransportPauser pause(track->GetSeq());
            track->SetInputSource(input);
        }
        // Choosing no input also refreshes all controls and sends the record-arm hint, in addition
        // to the settings hint that every applied choice sends.
        if (id == track_inputs::kAudioNone) {
            m_pSite->UpdateAll();
            m_pSite->NotifyHost(kHintRecordArm, reinterpret_cast<void*>(static_cast<std::intptr_t>(track->GetIndex())));
        }
        AfterChange(kHintTrackSettings);
    }
    CTVComboControl::OnMenuCommand(id);
}

CString CTVAudioSourceCtrl::GetChoiceText() {
    CTrack* track = Track();
    if (!track)
        return CString();
    return track->GetStrip().input == -1 ? ComboString(kComboNoneText)
                                         : track_inputs::AudioInputText(track->GetSeq(), track->GetStrip().input);
}

// Works only when the track's input is an output of a rack synth. For any other input FALSE lets
// the caller open its drop-down instead.
BOOL CTVAudioSourceCtrl::OpenSynth() {
    CTrack* track = Track();
    if (!track || !g_synthOpener)
        return FALSE;
    const CInPortEnum inputs(track->GetSeq());
    const std::int32_t input = track->GetStrip().input;
    if (!inputs.IsSynthRackInput(input))
        return FALSE;
    return g_synthOpener->ShowSynthProperties(track, inputs.GetRackInputSynth(input));
}

// ---------------------------------------------------------------- MIDI input

void CTVMidiSourceCtrl::BuildMenu(CMenu* menu) {
    CTrack* track = Track();
    track_inputs::BuildMidiSourceMenu(menu, track, track ? track->GetSeq() : nullptr);
}

void CTVMidiSourceCtrl::OnMenuCommand(UINT id) {
    CTrack* track = Track();
    // As with audio, 0 means the choice was applied. The call receives the track and changes it
    // itself, so nothing is stored here.
    if (track && track_inputs::ApplyMidiSourceMenuChoice(id, track, track->GetSeq()) == 0) {
        if (id == track_inputs::kMidiNone) {
            m_pSite->UpdateAll();
            m_pSite->NotifyHost(kHintRecordArm, reinterpret_cast<void*>(static_cast<std::intptr_t>(track->GetIndex())));
        }
        AfterChange(kHintInput);
    }
    CTVComboControl::OnMenuCommand(id);
}

CString CTVMidiSourceCtrl::GetChoiceText() {
    CTrack* track = Track();
    if (!track)
        return CString();
    // The fixed text stands in for the input list only when three things hold: the current track
    // is always echoed, this is the current track, and its filter has no port enabled. A track
    // with an input of its own shows that input.
    if (GetAlwaysEchoCurrentTrack() && m_strip->GetDocument() &&
        m_strip->GetDocument()->GetCurrentTrack() == track->GetIndex() &&
        !track->GetStrip().inputFilter.IsAnyPortEnabled())
        return ComboString(18441);
    CString text;
    track_inputs::GetTrackInputText(track, &text);
    return text;
}

// ---------------------------------------------------------------- MIDI output port

CTVMidiPortCtrl::CTVMidiPortCtrl(CNWControlSite* site, CTVStripBase* strip)
    : CTVComboControl(site, strip, kOutputLabel) {}

CString CTVMidiPortCtrl::TipPrefix() { return ComboString(kOutputTipText); }

// Ports count from 0 but are shown from 1: port 0 reads "1-" followed by its name. A null track is
// accepted and the name is then looked up without a project.
CString MidiOutputPortLabel(CTrack* track, std::int32_t port) {
    CString text;
    text.Format(u"%d-", port + 1);
    text += CString(COutPortEnum(track ? track->GetSeq() : nullptr).GetName(port).c_str());
    return text;
}

// An item's id is its port number plus 1, and presets follow from count + 1. With 5 ports and port
// 2 left out, the port ids are 1, 2, 4 and 5 and the first preset is 6: a skipped port leaves a
// gap, so ids still map straight back to ports.
void BuildMidiOutputMenu(CMenu* menu, CTrack* track) {
    if (!track || !menu)
        return;
    CSeq* seq = track->GetSeq();
    const COutPortEnum ports(seq);
    const std::int32_t count = ports.GetCount();
    ISynthRack* rack = seq ? seq->GetSynthRack() : nullptr;
    for (std::int32_t p = 0; p < count; ++p) {
        // The outputs of rack slots whose synth flag is off are left out.
        if (rack && ports.IsSynthPort(p) && rack->GetSynthState(ports.GetSynthIndex(p)) == 0)
            continue;
        const bool checked = p == track->GetStrip().GetOutputPort();
        menu->AppendMenu(checked ? MF_CHECKED : 0u, static_cast<UINT_PTR>(p + 1), MidiOutputPortLabel(track, p));
    }
    if (g_drumPresets && g_drumPresets->GetPresetCount() > 0) {
        CMenu presets;
        presets.CreatePopupMenu();
        for (int i = 0; i < g_drumPresets->GetPresetCount(); ++i)
            presets.AppendMenu(0, static_cast<UINT_PTR>(count + 1 + i), g_drumPresets->GetPresetName(i));
        // Detach hands the popup to the parent menu, which destroys it along with itself. Without
        // it the local CMenu would destroy the popup at the end of this block.
        menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(presets.Detach()), ComboString(kDrumPresetsText));
    }
    if (count > 0)
        menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(0, track_inputs::kDrumMapManager, ComboString(kDrumManagerText));
}

// Undoes the ids of BuildMidiOutputMenu. TRUE means that a port was set or a preset applied;
// opening the drum map manager answers FALSE because the track is unchanged.
BOOL ApplyMidiOutputChoice(UINT id, CTrack* track, CQuorvaneDoc* doc) {
    if (id == track_inputs::kDrumMapManager) {
        // The main window opens the drum map manager, on the track's map when its port is one.
        CWnd* main = AfxGetMainWnd();
        // Both messages are posted, so this returns before they are handled. Posted messages keep
        // their order: the manager's command arrives first, then the index of the map to show.
        if (main && main->GetSafeHwnd()) {
            ::PostMessageW(main->GetSafeHwnd(), WM_COMMAND, track_inputs::kDrumMapManager, 0);
            const COutPortEnum ports(track ? track->GetSeq() : nullptr);
            const std::int32_t port = track ? track->GetStrip().GetOutputPort() : -1;
            if (track && ports.IsProjectPort(port))
                ::PostMessageW(main->GetSafeHwnd(), kShowDrumMapMessage,
                               static_cast<WPARAM>(ports.GetProjectPortIndex(port)), 0);
        }
        return FALSE;
    }
    if (!track || id == 0)
        return FALSE;
    const std::int32_t count = COutPortEnum(track->GetSeq()).GetCount();
    // Ids past the ports are presets: with 5 ports, id 8 gives preset 8 - 5 - 1 = 2. The count
    // must still be the one the menu was built with, or the ids shift.
    if (static_cast<std::int32_t>(id) > count) {
        // The presets popup: a new drum map read from the preset, played by the track.
        if (static_cast<std::int32_t>(id) >= static_cast<std::int32_t>(track_inputs::kDrumMapManager))
            return FALSE;
        CWnd* main = AfxGetMainWnd();
        return ApplyDrumMapPresetChoice(static_cast<int>(id) - count - 1, track, main ? main->GetSafeHwnd() : nullptr,
                                        [&](std::int32_t port) { SetTrackMidiOutputPort(track, port, doc); });
    }
    SetTrackMidiOutputPort(track, static_cast<std::int32_t>(id) - 1, doc);
    return TRUE;
}

// Adds a drum map to the project, fills it from the preset and lets the caller's setPort route the
// track to it. The callback lets a strip control refresh itself while the free function sets the
// port directly.
BOOL ApplyDrumMapPresetChoice(int preset, CTrack* track, HWND owner, const std::function<void(std::int32_t)>& setPort) {
    CSeq* seq = track ? track->GetSeq() : nullptr;
    ISeqPerProjectHost* host = seq ? seq->GetPerProjectHost() : nullptr;
    // Everything is checked before AddDrumMap, so a bad preset index or a missing host adds no
    // map. A null track ends here too, since it leaves the host null.
    if (!g_drumPresets || preset < 0 || preset >= g_drumPresets->GetPresetCount() || !host)
        return FALSE;
    // The preset goes into a map of its own, so that no map another track plays is overwritten.
    if (FAILED(host->AddDrumMap()))
        return FALSE;
    // The map just added is taken to be the last one in the host's list.
    const std::int32_t map = host->GetOutRouterCount() - 1;
    if (map >= 0) {
        if (g_drumPresets->ReadPresetInto(seq, preset, host->GetOutRouter(map)) == E_ACCESSDENIED) {
            ::MessageBoxW(owner, ComboString(kPresetUnreadableText).GetString(), nullptr, MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        // Project ports come after the hardware and synth ports: with 4 of those, map 1 is port 5.
        if (setPort)
            setPort(COutPortEnum(seq).GetHardwareAndSynthCount() + map);
        // The list change is posted before the request to show the map, so the main window knows
        // of the new map by the time it is asked for it.
        if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) {
            ::PostMessageW(main->GetSafeHwnd(), kShowDrumMapMessage, 0, kDrumMapsChanged);
            ::PostMessageW(main->GetSafeHwnd(), kShowDrumMapMessage, static_cast<WPARAM>(map), 0);
        }
    }
    track->GetStrip().SendBankPatch();
    return TRUE;
}

// Moves a track to another port and sends its bank and patch there. It does not redraw a strip or
// mark a change; CTVMidiPortCtrl::SetPort adds that for the control.
void SetTrackMidiOutputPort(CTrack* track, std::int32_t port, CQuorvaneDoc* doc) {
    if (!track)
        return;
    const COutPortEnum ports(track->GetSeq());
    const bool soloed = track->GetStrip().solo != 0;
    // A soloed track leaves solo while its old synth port is still set, and enters it again below
    // once the new synth port is in place. The original state is kept in `soloed`, since SetSolo
    // changes the strip's flag in between.
    if (soloed && ports.IsSynthPort(track->GetStrip().GetOutputPort()))
        track->SetSolo(FALSE);
    track->SetOutputPort(port);
    track->GetStrip().SendBankPatch();
    if (doc)
        doc->RefreshCurrentTrackStrip(track->GetIndex());
    if (soloed && ports.IsSynthPort(port))
        track->SetSolo(TRUE);
    // A stopped transport pauses for a moment so that the synth's routing takes effect.
    ISeqEngineState* engine = GetSeqEngineState();
    // The pauser is the whole body of this if, so it is created and destroyed at once. A playing
    // transport is left running.
    if (ports.IsSynthPort(port) && !(engine && engine->IsPlaying()))
        CTransportPauser pause(track->GetSeq());
}

CString CTVMidiPortCtrl::FormatPortLabel(std::int32_t port) { return MidiOutputPortLabel(Track(), port); }

void CTVMidiPortCtrl::BuildMenu(CMenu* menu) { BuildMidiOutputMenu(menu, Track()); }

// Decodes the same ids as ApplyMidiOutputChoice, but sends ports and presets through SetPort so
// that the strip and host are refreshed too. Only the manager command is passed on to the free
// function.
void CTVMidiPortCtrl::OnMenuCommand(UINT id) {
    CTrack* track = Track();
    if (id == track_inputs::kDrumMapManager) {
        ApplyMidiOutputChoice(id, track, m_strip->GetDocument());
    } else if (track) {
        const std::int32_t count = COutPortEnum(track->GetSeq()).GetCount();
        if (static_cast<std::int32_t>(id) <= count)
            SetPort(static_cast<std::int32_t>(id) - 1);
        else if (static_cast<std::int32_t>(id) < static_cast<std::int32_t>(track_inputs::kDrumMapManager))
            ApplyDrumMapPreset(static_cast<int>(id) - count - 1);
    }
    CTVComboControl::OnMenuCommand(id);
}

BOOL CTVMidiPortCtrl::ApplyDrumMapPreset(int preset) {
    return ApplyDrumMapPresetChoice(preset, Track(), m_pSite->GetWnd() ? m_pSite->GetWnd()->GetSafeHwnd() : nullptr,
                                    [this](std::int32_t port) { SetPort(port); });
}

// Every port change made through this control ends here: menu pick, step or preset. UpdateAll
// covers the other controls as well, because channel, bank and patch texts depend on the port.
void CTVMidiPortCtrl::SetPort(std::int32_t port) {
    CTrack* track = Track();
    if (!track)
        return;
    SetTrackMidiOutputPort(track, port, m_strip->GetDocument());
    m_pSite->UpdateAll();
    m_pSite->InvalidateHost();
    m_pSite->MarkModified();
    m_pSite->NotifyHost(kHintTrackSettings, reinterpret_cast<void*>(static_cast<std::intptr_t>(track->GetIndex())));
    m_pSite->ShowControlStatus(this);
}

BOOL CTVMidiPortCtrl::OpenSynth() {
    CTrack* track = Track();
    if (!track || !g_synthOpener)
        return FALSE;
    const COutPortEnum ports(track->GetSeq());
    const std::int32_t port = track->GetStrip().GetOutputPort();
    if (!ports.IsSynthPort(port))
        return FALSE;
    return g_synthOpener->ShowSynthProperties(track, ports.GetSynthIndex(port));
}

void CTVMidiPortCtrl::SelectNext() {
    CTrack* track = Track();
    if (!track)
        return;
    const std::int32_t count = COutPortEnum(track->GetSeq()).GetCount();
    // Stops at the last port instead of wrapping round to the first.
    SetPort(std::max(0, std::min(track->GetStrip().GetOutputPort() + 1, count - 1)));
}

void CTVMidiPortCtrl::SelectPrevious() {
    if (CTrack* track = Track())
        SetPort(std::max(track->GetStrip().GetOutputPort() - 1, 0));
}

CString CTVMidiPortCtrl::GetChoiceText() {
    CTrack* track = Track();
    if (!track)
        return CString();
    if (COutPortEnum(track->GetSeq()).GetCount() == 0)
        return ComboString(kNoPortsText);
    return FormatPortLabel(track->GetStrip().GetOutputPort());
}

// ---------------------------------------------------------------- channel, bank and patch

void CTVMidiValueCtrl::Update() {
    // Channel, bank and patch show a fixed text in place of their value while this is set. It is
    // worked out only here, so a new port shows in those texts after the next Update.
    m_fixedText = PortIsProjects(Track()) ? TRUE : FALSE;
    CTVComboControl::Update();
}

void CTVMidiValueCtrl::OnMenuCommand(UINT id) {
    // The three menus share one id scheme: id 1 is "none" and gives -1, id 2 gives 0, and so on.
    // BuildMenu in the derived classes has to add the same 2.
    SetChoice(static_cast<std::int32_t>(id) - 2);
    CTVComboControl::OnMenuCommand(id);
}

// Lets the user type a number over the field, in a box 2 pixels taller at the top and bottom.
// `out` is written only when the edit was accepted and the text parsed; otherwise FALSE is
// returned and the caller keeps its value.
BOOL CTVMidiValueCtrl::EditNumber(std::int32_t value, std::int32_t minimum, std::int32_t maximum, std::int32_t* out) {
    CPropInt property(value, minimum, maximum);
    CString text;
    property.Format(text);
    const RECT area{m_rect.left, m_rect.top - 2, m_rect.right, m_rect.bottom + 2};
    BOOL accepted = m_strip && m_strip->EditControlText(&property, area, &text) && property.Parse(text);
    ClearPressState();
    if (accepted)
        *out = property.Get();
    return accepted;
}

// The common end of a channel, bank or patch change, called after the strip holds the new value
// because the refreshes read it back. Besides the controls it refreshes the document's view of the
// current track.
void CTVMidiValueCtrl::AfterSet(int hint) {
    CTrack* track = Track();
    m_pSite->UpdateAll();
    m_pSite->InvalidateHost();
    if (track && m_strip->GetDocument())
        m_strip->GetDocument()->RefreshCurrentTrackStrip(track->GetIndex());
    m_pSite->ShowControlStatus(this);
    m_pSite->MarkModified();
    if (track)
        m_pSite->NotifyHost(hint, reinterpret_cast<void*>(static_cast<std::intptr_t>(track->GetIndex())));
}

// The instrument depends on both the output port and the zero-based channel, so the names in the
// menus change with either. It can be null, and callers then show bare numbers or empty names.
IInstrument* CTVMidiValueCtrl::InstrumentFor(std::int32_t channel) {
    CTrack* track = Track();
    if (!track)
        return nullptr;
    return track_inputs::InstrumentOf(track->GetStrip().GetOutputPort(), channel);
}

int CTVMidiValueCtrl::RowsPerColumn() { return StripMenuRowsPerColumn(); }

// 0 means a single column without breaks. Otherwise a set number wins, or else as many rows as fit
// on the screen: 1080 pixels with a 20-pixel menu bar height give 54.
int StripMenuRowsPerColumn() {
    if (!g_multiColumn)
        return 0;
    if (g_rowsPerColumn > 0)
        return g_rowsPerColumn;
    const int bar = std::max(1, ::GetSystemMetrics(SM_CYMENU));
    return std::max(1, ::GetSystemMetrics(SM_CYSCREEN) / bar);
}

// Channel

CTVChannelControl::CTVChannelControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVMidiValueCtrl(site, strip, kChannelLabel) {}

void CTVChannelControl::DropDown() {
    CTrack* track = Track();
    std::int32_t value = 0;
    // Channels are stored from 0 with -1 for none but typed from 1: channel 9 is offered as 10,
    // and typing 0 stores -1.
    if (track && EditNumber(track->GetStrip().channel + 1, 0, 16, &value))
        SetChannel(value - 1);
}

void CTVChannelControl::SetChannel(std::int32_t channel) {
    CTrack* track = Track();
    if (!track)
        return;
    track->GetStrip().SetChannel(channel);
    AfterSet(kHintChannel);
}

void CTVChannelControl::BuildMenu(CMenu* menu) {
    CTrack* track = Track();
    if (!track)
        return;
    const std::int32_t port = track->GetStrip().GetOutputPort();
    const std::int32_t channel = track->GetStrip().channel;
    menu->AppendMenu(channel == -1 ? MF_CHECKED : 0u, 1, ComboString(kNoChannelText));
    for (int n = 1; n <= 16; ++n) {
        CString text;
        text.Format(u"%d", n);
        // Instrument names are added only when the track has an output port; without one the items
        // are plain numbers.
        if (port != -1) {
            IInstrument* instrument = InstrumentFor(n - 1);
            text += u": ";
            text += CString(instrument ? instrument->GetName() : u"");
        }
        // The id is the stored channel plus 2: the item "10" has n = 10 and id 11, which
        // OnMenuCommand turns back into channel 9.
        menu->AppendMenu(channel == n - 1 ? MF_CHECKED : 0u, static_cast<UINT_PTR>(n + 1), text);
    }
}

CString CTVChannelControl::GetChoiceText() {
    CTrack* track = Track();
    if (!track)
        return CString();
    // A track on a project port shows the fixed text here, whatever channel its strip holds.
    if (m_fixedText)
        return ComboString(kSynthPortText);
    const std::int32_t channel = track->GetStrip().channel;
    if (channel == -1)
        return ComboString(kNoChannelText);
    CString text;
    text.Format(u"%d", channel + 1);
    if (track->GetStrip().GetOutputPort() != -1) {
        IInstrument* instrument = InstrumentFor(channel);
        text.Format(u"%d: %s", channel + 1, instrument ? instrument->GetName() : u"");
    }
    return text;
}

void CTVChannelControl::SelectNext() {
    if (CTrack* track = Track())
        SetChannel(std::min(track->GetStrip().channel + 1, 15));
}

void CTVChannelControl::SelectPrevious() {
    if (CTrack* track = Track())
        SetChannel(std::max(track->GetStrip().channel - 1, -1));
}

void CTVChannelControl::GetToolTipText(CString* text) {
    *text = ComboString(kChannelTipText) + u" = " + GetChoiceText();
}

// Bank

namespace {

// The patch-name list of a bank, null without one.
CWComPtr<CNameList> BankNames(IInstrument* instrument, std::int32_t bank) {
    return instrument ? instrument->GetPatchNames(bank) : CWComPtr<CNameList>();
}

}  // namespace

CTVBankControl::CTVBankControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVMidiValueCtrl(site, strip, kBankLabel) {}

// Builds the full text for the tip and a version that fits the field. For a 60-pixel text area and
// 6-pixel characters `fits` is 10: "128-Piano" has 9 characters and stays whole, while
// "128-Orchestral" loses its number and becomes "Orchestra…". A bank without a list name is never
// shortened.
void CTVBankControl::RebuildBankTexts() {
    CTrack* track = Track();
    const std::int32_t bank = track ? track->GetStrip().bank : -1;
    if (bank == -1) {
        m_long = ComboString(kNoBankText);
        m_short = m_long;
        return;
    }
    m_long.Format(u"%d", bank);
    CWComPtr<CNameList> names = BankNames(InstrumentFor(track->GetStrip().channel), bank);
    const CString listName = names ? CString(names->GetListName().c_str()) : CString();
    if (!listName.IsEmpty())
        m_long += u"-" + listName;
    const int fits = (m_textRect.right - m_textRect.left) / AverageCharWidth();
    if (m_long.GetLength() < fits || listName.IsEmpty()) {
        m_short = m_long;
    } else {
        // Shortened: the list's name cut to the room there is, with an ellipsis.
        m_short = listName.Left(std::max(1, fits - 1)) + u"…";
    }
}

void CTVBankControl::Update() {
    // Done at each Update because the name depends on the channel and port, and the shortened form
    // on the width of the field.
    RebuildBankTexts();
    CTVMidiValueCtrl::Update();
}

void CTVBankControl::DropDown() {
    CTrack* track = Track();
    std::int32_t value = 0;
    // 16383 is the highest MIDI bank number, which has 14 bits; -1 stands for no bank.
    if (track && EditNumber(track->GetStrip().bank, -1, 16383, &value))
        SetBank(value);
}

void CTVBankControl::SetBank(std::int32_t bank) {
    CTrack* track = Track();
    if (!track)
        return;
    track->GetStrip().SetBank(bank);
    // The texts are rebuilt before AfterSet, so the refresh it starts finds the new bank's name.
    RebuildBankTexts();
    AfterSet(kHintBank);
}

void CTVBankControl::BuildMenu(CMenu* menu) {
    CTrack* track = Track();
    if (!track)
        return;
    const int rows = RowsPerColumn();
    const std::int32_t current = track->GetStrip().bank;
    menu->AppendMenu(current == -1 ? MF_CHECKED : 0u, 1, ComboString(kNoBankText));
    IInstrument* instrument = InstrumentFor(track->GetStrip().channel);
    int inColumn = 0;
    // Only banks the instrument has names for are listed; others can still be typed in through
    // DropDown.
    for (std::int32_t bank : NamedBanksOf(instrument)) {
        UINT flags = bank == current ? MF_CHECKED : 0u;
        // Starts a new column, with a dividing line, once the current one is full. At 54 rows the
        // 55th listed bank opens the second column; with rows at 0 there are no breaks.
        if (rows > 0 && inColumn >= rows) {
            flags |= MF_MENUBARBREAK;
            inColumn = 0;
        }
        ++inColumn;
        CWComPtr<CNameList> names = BankNames(instrument, bank);
        CString text;
        text.Format(u"%u-%s", static_cast<unsigned>(bank), names ? names->GetListName().c_str() : u"");
        menu->AppendMenu(flags, static_cast<UINT_PTR>(bank + 2), text);
    }
}

CString CTVBankControl::GetChoiceText() {
    if (m_fixedText)
        return ComboString(kSynthPortText);
    RebuildBankTexts();
    return m_short;
}

void CTVBankControl::SelectNext() {
    if (CTrack* track = Track())
        SetBank(std::min(track->GetStrip().bank + 1, 16383));
}

void CTVBankControl::SelectPrevious() {
    if (CTrack* track = Track())
        SetBank(std::max(track->GetStrip().bank - 1, -1));
}

void CTVBankControl::GetToolTipText(CString* text) {
    RebuildBankTexts();
    // The resource string is itself the format and has to hold one placeholder for the full bank
    // text. The other tips are joined from a prefix and the choice.
    text->Format(ComboString(kBankTipText), m_long.GetString());
}

void CTVBankControl::OnRButtonUp(UINT flags, POINT* point) {
    CTrack* track = Track();
    IPatchBrowser* browser = GetPatchBrowser();
    if (track && browser) {
        CStrip& strip = track->GetStrip();
        std::int32_t bank = strip.bank;
        std::int32_t patch = strip.patch;
        // The browser works on local copies of bank and patch, which are written to the strip only
        // when it answers TRUE. A cancelled browse therefore stores nothing here.
        if (browser->BrowsePatch(InstrumentFor(strip.channel), &strip, &bank, &patch, m_pSite->GetWnd())) {
            strip.SetBank(bank);
            strip.SetPatch(patch);
            m_pSite->UpdateAll();
            m_pSite->InvalidateHost();
            if (m_strip->GetDocument())
                m_strip->GetDocument()->RefreshCurrentTrackStrip(track->GetIndex());
        }
    }
    CTVMidiValueCtrl::OnRButtonUp(flags, point);
}

// Patch

CTVPatchControl::CTVPatchControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVMidiValueCtrl(site, strip, kPatchLabel) {}

void CTVPatchControl::DropDown() {
    CTrack* track = Track();
    std::int32_t value = 0;
    // Patches run from 0 to 127 and are typed just as they are stored, unlike channels; -1 stands
    // for no patch.
    if (track && EditNumber(track->GetStrip().patch, -1, 127, &value))
        SetPatch(value);
}

void CTVPatchControl::SetPatch(std::int32_t patch) {
    CTrack* track = Track();
    if (!track)
        return;
    track->GetStrip().SetPatch(patch);
    AfterSet(kHintPatch);
}

void CTVPatchControl::BuildMenu(CMenu* menu) {
    CTrack* track = Track();
    if (!track)
        return;
    CStrip& strip = track->GetStrip();
    const int rows = RowsPerColumn();
    menu->AppendMenu(strip.patch == -1 ? MF_CHECKED : 0u, 1, ComboString(kNoPatchText));
    IInstrument* instrument = InstrumentFor(strip.channel);
    // With no bank chosen, building the menu sets the strip to the instrument's first named bank,
    // so the names listed and the patch picked belong to the same bank. If no bank is named, it
    // stays at -1.
    if (strip.bank == -1) {
        const std::vector<std::int32_t> banks = NamedBanksOf(instrument);
        if (!banks.empty())
            strip.SetBank(banks.front());
    }
    CWComPtr<CNameList> names = BankNames(instrument, strip.bank);
    int inColumn = 0;
    // All 128 patches are listed, named or not. At 54 rows they fall into columns of 54, 54 and
    // 20, and patch 0 has id 2.
    for (std::int32_t p = 0; p < 128; ++p) {
        UINT flags = p == strip.patch ? MF_CHECKED : 0u;
        if (rows > 0 && inColumn >= rows) {
            flags |= MF_MENUBARBREAK;
            inColumn = 0;
        }
        ++inColumn;
        CString text;
        if (names)
            text = CString(names->GetName(p));
        else
            text.Format(u"%d", p);
        menu->AppendMenu(flags, static_cast<UINT_PTR>(p + 2), text);
    }
}

CString CTVPatchControl::GetChoiceText() {
    CTrack* track = Track();
    if (!track)
        return CString();
    if (m_fixedText)
        return ComboString(kSynthPortText);
    const CStrip& strip = track->GetStrip();
    if (strip.patch == -1)
        return ComboString(kNoPatchText);
    // The name is looked up afresh from the current channel and bank, so it changes with them even
    // while the patch number stays the same.
    CWComPtr<CNameList> names = BankNames(InstrumentFor(strip.channel), strip.bank);
    CString text;
    if (names)
        text = CString(names->GetName(strip.patch));
    else
        text.Format(u"%d", strip.patch);
    return text;
}

void CTVPatchControl::SelectNext() {
    if (CTrack* track = Track())
        SetPatch(std::min(track->GetStrip().patch + 1, 127));
}

void CTVPatchControl::SelectPrevious() {
    if (CTrack* track = Track())
        SetPatch(std::max(track->GetStrip().patch - 1, -1));
}

void CTVPatchControl::GetToolTipText(CString* text) { *text = ComboString(kPatchTipText) + GetChoiceText(); }

void CTVPatchControl::OnRButtonUp(UINT flags, POINT* point) {
    CTrack* track = Track();
    IPatchBrowser* browser = GetPatchBrowser();
    if (track && browser) {
        CStrip& strip = track->GetStrip();
        std::int32_t bank = strip.bank;
        std::int32_t patch = strip.patch;
        if (browser->BrowsePatch(InstrumentFor(strip.channel), &strip, &bank, &patch, m_pSite->GetWnd())) {
            // The bank is stored first because SetPatch ends in AfterSet, whose refresh reads the
            // patch name from the bank in the strip. In the other order it would show the name
            // from the old bank.
            strip.SetBank(bank);
            SetPatch(patch);
        }
    }
    CTVMidiValueCtrl::OnRButtonUp(flags, point);
}
