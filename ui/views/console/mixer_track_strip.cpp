// The console's track strip base: buttons, bindings, looks, layout, transport and menus.
#include "ui/views/console/mixer_track_strip.h"

#include <algorithm>

#include "interfaces/effects_bin.h"
#include "interfaces/fx_chain.h"
#include "interfaces/widget_param_connection.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "resources/string_table.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/framework/props/prop_text.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/console/mixer_fx_bin.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/strip_controls.h"
#include "ui/views/track/track_props_dlg.h"

namespace {

using namespace track_strip;

// These indices go to the manager's module queries in the layout methods below. A module whose
// state is 0 is hidden, and its controls are not placed.
constexpr int kModOutput = 0, kModVolume = 1, kModPan = 2, kModButtons = 3;
constexpr UINT kTrackStripMenu = 690, kTrackStripSubMenu = 4;
constexpr UINT kIdsArchivedMuteTip = 16708;
const GUID kStripCategory = platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");

CString TrackText(UINT id) { return CString(resources::loadString(id).c_str()); }

using console_strip::ControlSize;
using console_strip::KeepUsableSize;
using console_strip::PlaceControl;
using console_strip::ShowControl;

}  // namespace

CMixerTrackStrip::CMixerTrackStrip(IMixerStripPane* pane, CQuorvaneDoc* doc, UINT trackId)
    : CMixerBaseStrip(pane, doc, trackId) {}

CMixerTrackStrip::~CMixerTrackStrip() = default;

// The cast is unchecked. It holds because CreateControls stores a CNWBitmapButton in m_pMute;
// before that the result is null, so callers test m_pMute first.
CNWBitmapButton* CMixerTrackStrip::GetMute() const { return static_cast<CNWBitmapButton*>(m_pMute); }

HRESULT CMixerTrackStrip::GetStripClassId(GUID* id) {
    if (!id)
        return E_POINTER;
    *id = kStripClass;
    return S_OK;
}

// Gives -1 without a manager or when the query fails. The reset after a failure discards whatever
// the call may have left in width. Callers take 0 as narrow and 1 and 2 as wide, and leave the
// pictures alone for other values.
int CMixerTrackStrip::WidthState() {
    std::int32_t width = -1;
    if (CMixerManager* m = GetManager())
        if (FAILED(m->GetStripWidthMode(static_cast<std::int32_t>(m_nId), &width)))
            width = -1;
    return width;
}

void CMixerTrackStrip::Hint(int hint, std::intptr_t argument) {
    if (m_pDoc)
        m_pDoc->Notify(nullptr, hint, argument);
}

int CMixerTrackStrip::GetTrackPosition() {
    if (!m_pDoc || !GetTrack())
        return -1;
    return m_pDoc->GetTrackIndex(static_cast<std::int32_t>(m_nId));
}

// The chain leaves as a void pointer to an IEffectsBin, so a caller must cast it back to exactly
// that type. This method adds no reference of its own, and both outputs stay untouched on failure.
HRESULT CMixerTrackStrip::GetEffectsChain(void** chain, BOOL* audioTrack) {
    if (!chain || !audioTrack)
        return E_POINTER;
    CTrack* track = GetTrack();
    IEffectsBin* bin = track ? track->GetStrip().GetOutputDevice(TRUE) : nullptr;
    if (!bin)
        return E_FAIL;
    *chain = bin;
    *audioTrack = track->IsAudioTrack() ? TRUE : FALSE;
    return S_OK;
}

HRESULT CMixerTrackStrip::BindButton(CNWControl* control, const GUID& param, double value, BOOL settingKind) {
    return BindControl(control, GetAudioDocument(), value, value, param, kStripCategory, GUID_NULL, GUID_NULL,
                       settingKind, static_cast<std::uint32_t>(-1), TRUE);
}

// ---------------------------------------------------------------- controls

void CMixerTrackStrip::CreateControls() {
    // Creation stops at the first failure: the code goes to m_hrCreate, the rest is skipped, the
    // base CreateControls included, and controls added so far stay on the strip. A null track gets
    // as far as the effects chain check, which then fails with E_FAIL.
    CTrack* track = GetTrack();
    auto add = [this](CNWControl* c, UINT text) {
        if (text)
            c->SetName(TrackText(text));
        AddControl(c, TRUE, FALSE);
    };
    auto fail = [this](HRESULT hr) { m_hrCreate = hr; };
    // The wide pictures are just a start; UpdateMuteBitmaps near the end picks the set that fits
    // the width mode and the bound parameter.
    auto* mute = new CNWBitmapButton(this, 437, 438, 1320, TRUE, 1);
    m_pMute = mute;
    add(mute, 18465);
    // The button starts on the plain track mute. RebindMuteButton below moves it to the automation
    // mute if the track's mute mode asks for that.
    if (HRESULT hr = BindButton(mute, kTrackMute, 0.0, TRUE); FAILED(hr))
        return fail(hr);
    m_pSolo = new CNWBitmapButton(this, 434, 433, 0, TRUE, 1);
    add(m_pSolo, 18466);
    if (HRESULT hr = BindButton(m_pSolo, kSolo, 0.0, TRUE); FAILED(hr))
        return fail(hr);
    m_pArm = new CNWBitmapButton(this, 435, 436, 0, TRUE, 1);
    add(m_pArm, 18467);
    if (HRESULT hr = BindButton(m_pArm, kRecordArm, 0.0, TRUE); FAILED(hr))
        return fail(hr);
    m_pInput = new CNWBitmapDropDownCtrl(this, 1043, 1043, 0, 0);
    SetControlIdentity(m_pInput, kInputId);
    add(m_pInput, 17307);
    if (HRESULT hr = RebuildSends(); FAILED(hr))
        return fail(hr);
    // The derived strip makes volume and pan, so they get their names here only if they exist by
    // this point.
    if (m_pVolume)
        m_pVolume->SetName(TrackText(16695));
    if (m_pPan)
        m_pPan->SetName(TrackText(16696));
    m_pEcho = new CNWBitmapButton(this, 1036, 1035, 0, TRUE, 1);
    // The echo state is read from the track up front and used both as the button's value and as
    // the binding's value, so the two agree from the start.
    const double echo = track && track->GetStrip().GetInputEcho() ? 1.0 : 0.0;
    m_pEcho->SetValue(echo, FALSE);
    // Unlike mute, solo and arm, this button is bound before AddControl. On failure the strip has
    // not been given it yet, so it is deleted here, and the pointer is cleared because later code
    // such as UpdateEchoPicture tests it for null.
    if (HRESULT hr = BindButton(m_pEcho, kInputEcho, echo, TRUE); FAILED(hr)) {
        delete m_pEcho;
        m_pEcho = nullptr;
        return fail(hr);
    }
    AddControl(m_pEcho, TRUE, FALSE);
    // The chain pointer is not used further. The call checks that the track has an output device
    // and supplies the audio flag for the bin.
    void* chain = nullptr;
    BOOL audio = FALSE;
    if (HRESULT hr = GetEffectsChain(&chain, &audio); FAILED(hr))
        return fail(hr);
    // The bin edits the chain the track view's effects control edits: an audio track's source
    // container, a MIDI track's MIDI-effect chain (made for it when it has none yet).
    IFxChain* fx = nullptr;
    if (track && !m_pFxBin && track->GetStrip().GetFxContainer(&fx, TRUE, nullptr) && fx)
        m_pFxBin = new CMixerFxBin(this, 0, fx, m_pDoc, audio);
    if (HRESULT hr = RebindMuteButton(); FAILED(hr))
        return fail(hr);
    // RebindMuteTo returns 1 early, without touching the pictures, when the binding already
    // matches, so they are set here for that case.
    UpdateMuteBitmaps();
    CMixerBaseStrip::CreateControls();
}

// The answer comes from the live binding, not from the track's mute mode, so between a mode change
// and the rebinding the two can differ. A button without a binding, or one whose parameter cannot
// be read, counts as not alternate.
BOOL CMixerTrackStrip::IsMuteAlternate() {
    CStripBinding* b = GetBinding(m_pMute);
    if (!b)
        return FALSE;
    GUID type = GUID_NULL;
    std::uint32_t index = 0;
    if (FAILED(b->GetParameterAttributes(&type, &index)))
        return FALSE;
    return type != kTrackMute ? TRUE : FALSE;
}

// Compares what is bound with what the track's mute mode wants, and swaps the binding if they
// differ. For example, with mode 1 and the button on kTrackMute, alternate is false and wanted is
// true, so the button is unbound, reset to 0, bound to automationMute with setting kind FALSE, and
// 0 is returned.
HRESULT CMixerTrackStrip::RebindMuteTo(const GUID& automationMute) {
    CTrack* track = GetTrack();
    if (!track || !m_pMute)
        return E_FAIL;
    const bool alternate = IsMuteAlternate() != FALSE;
    const bool wanted = track->GetMuteDisplay() != 0;
    // The binding test matters because IsMuteAlternate is also FALSE for an unbound button. With
    // mode 0 the two flags would match, and the button would stay unbound.
    if (alternate == wanted && GetBinding(m_pMute))
        return 1;
    if (GetBinding(m_pMute))
        if (HRESULT hr = UnbindControl(m_pMute); FAILED(hr))
            return hr;
    // Clears the state shown for the old parameter. If the binding below fails, the button is left
    // unbound, and the next call tries again because the early return needs a binding.
    m_pMute->SetValue(0.0, FALSE);
    if (HRESULT hr = BindButton(m_pMute, wanted ? automationMute : kTrackMute, 0.0, wanted ? FALSE : TRUE);
        FAILED(hr))
        return hr;
    UpdateMuteBitmaps();
    return 0;
}

// ---------------------------------------------------------------- looks

void CMixerTrackStrip::UpdateMuteBitmaps() {
    const int width = WidthState();
    if (!m_pMute || width < 0 || width > 2)
        return;
    const bool narrow = width == 0;
    const bool alternate = IsMuteAlternate() != FALSE;
    // The width mode and the bound parameter together choose the set. Width 0 on an automation
    // mute gives 2349, 2347 and 1321; width 1 or 2 on the track mute gives 437, 438 and 1320.
    if (narrow)
        GetMute()->SetBitmaps(alternate ? 2349 : 1081, alternate ? 2347 : 1080, 1321);
    else
        GetMute()->SetBitmaps(alternate ? 2348 : 437, alternate ? 2350 : 438, 1320);
}

// With an unknown width the pictures stay as they are, but the base refresh still runs.
void CMixerTrackStrip::RefreshLooks() {
    const int width = WidthState();
    if (width >= 0 && width <= 2) {
        const bool narrow = width == 0;
        UpdateMuteBitmaps();
        if (m_pSolo)
            m_pSolo->SetBitmaps(narrow ? 1084 : 434, narrow ? 1071 : 433, 0);
        if (m_pArm)
            m_pArm->SetBitmaps(narrow ? 1072 : 435, narrow ? 1073 : 436, 0);
        UpdateEchoPicture();
        if (m_pPan)
            m_pPan->SetLook(&GetLook(narrow ? LOOK_G : LOOK_H));
    }
    CMixerBaseStrip::RefreshLooks();
}

HRESULT CMixerTrackStrip::ApplyLooks() {
    // Without a width mode nothing is applied, not even the base looks, and the caller gets
    // E_FAIL.
    const int width = WidthState();
    if (width < 0)
        return E_FAIL;
    if (m_pNameCtrl) {
        // The extra mask bit is set on a local copy, so the look that GetLook hands out keeps its
        // own mask. The volume knob's style below is changed on a copy for the same reason.
        NWCTRLLOOK name = GetLook(LOOK_E);
        name.dwMask |= 0x4000;
        m_pNameCtrl->SetLook(&name);
    }
    if (m_pVolumeValue)
        m_pVolumeValue->SetLook(&GetLook(LOOK_A));
    for (CNWControl* c : {m_pMute, static_cast<CNWControl*>(m_pSolo), static_cast<CNWControl*>(m_pArm),
                          static_cast<CNWControl*>(m_pEcho)})
        if (c)
            c->SetLook(&GetLook(LOOK_I));
    if (m_pInput)
        m_pInput->SetLook(&GetLook(LOOK_D));
    // RefreshLooks makes the same choice between LOOK_G and LOOK_H; change both together, or the
    // pan control will switch looks depending on which ran last.
    if (m_pPan && width <= 2)
        m_pPan->SetLook(&GetLook(width == 0 ? LOOK_G : LOOK_H));
    if (m_pVolume) {
        m_pVolume->SetUserWords(8, -6);
        NWCTRLLOOK knob = GetLook(LOOK_H);
        knob.style &= ~0x3u;
        m_pVolume->SetLook(&knob);
    }
    return CMixerBaseStrip::ApplyLooks();
}

// ---------------------------------------------------------------- layout

void CMixerTrackStrip::LayoutVolumeModule() {
    CMixerManager* m = GetManager();
    const bool shown = m->GetModuleState(kModVolume) != 0;
    ShowControl(m_pVolume, shown);
    ShowControl(m_pVolumeValue, shown);
    if (!shown || !m_pVolume)
        return;
    RECT rc{};
    GetClientRect(&rc);
    const int top = m->GetModuleTop(kModVolume) + 2;
    PlaceControl(m_pVolume, rc.left + 2, top);
    // The value field sits directly under the knob and takes its width. With the module top at 40
    // and a knob 30 high, the knob goes to y 42 and the field to y 72.
    PlaceControl(m_pVolumeValue, rc.left + 2, top + ControlSize(m_pVolume).cy, ControlSize(m_pVolume).cx);
}

void CMixerTrackStrip::LayoutPanModule() {
    CMixerManager* m = GetManager();
    const bool shown = m->GetModuleState(kModPan) != 0;
    ShowControl(m_pPan, shown);
    if (!shown)
        return;
    RECT rc{};
    GetClientRect(&rc);
    ::InflateRect(&rc, -2, -2);
    // The client area was shrunk by 2 on each side, so a client 76 wide puts the pan control at x
    // 2 with width 72.
    PlaceControl(m_pPan, rc.left, m->GetModuleTop(kModPan) + 2, rc.right - rc.left);
}

void CMixerTrackStrip::LayoutButtonModule() {
    CMixerManager* m = GetManager();
    CNWControl* buttons[] = {m_pMute, m_pSolo, m_pArm, m_pEcho};
    // Sizes are settled before anything is placed, because the x and y values below are worked out
    // from ControlSize.
    for (CNWControl* c : buttons)
        KeepUsableSize(c, 22, 14);
    if (m->GetModuleState(kModButtons) == 0) {
        for (CNWControl* c : buttons)
            ShowControl(c, false);
        return;
    }
    CTrack* track = GetTrack();
    // An archived track keeps its mute button visible but disabled, loses solo and arm, and keeps
    // echo. A synth input track loses arm and echo, archived or not.
    const bool live = track && !track->GetStrip().archived;
    const bool synthInput = track && track->IsSynthInput();
    ShowControl(m_pMute, true);
    if (m_pMute)
        m_pMute->EnableInput(live ? 1 : 0);
    ShowControl(m_pSolo, live);
    ShowControl(m_pArm, live && !synthInput);
    ShowControl(m_pEcho, !synthInput);
    // Puts the row at the foot of the module. With top 100, height 40 and a mute button 14 high, y
    // is 100 + 2 + 40 - 14 - 1 = 127, so the row ends at 141.
    const int y = m->GetModuleTop(kModButtons) + 2 + m->GetModuleHeight(kModButtons) - ControlSize(m_pMute).cy - 1;
    // Each button starts one pixel after the one before it. With mute and solo 22 wide, solo is at
    // 7 + 22 + 1 = 30 and arm at 53.
    const int soloX = 7 + ControlSize(m_pMute).cx + 1;
    const int armX = soloX + ControlSize(m_pSolo).cx + 1;
    PlaceControl(m_pMute, 7, y);
    PlaceControl(m_pSolo, soloX, y);
    PlaceControl(m_pArm, armX, y);
    // Echo shares arm's column but sits at the top of the module, above the row.
    PlaceControl(m_pEcho, armX, m->GetModuleTop(kModButtons) + 3);
}

void CMixerTrackStrip::RecalcLayout() {
    CMixerManager* m = GetManager();
    // The module layout methods use the manager without testing it, so they may run only past this
    // check. Until the controls, the manager and the window all exist, the base does the layout
    // alone.
    if (!m_bControlsCreated || !m || !GetSafeHwnd()) {
        CMixerBaseStrip::RecalcLayout();
        return;
    }
    RECT rc{};
    GetClientRect(&rc);
    ::InflateRect(&rc, -2, -2);
    const bool output = m->GetModuleState(kModOutput) != 0;
    ShowControl(m_pDestChooser, output);
    if (output)
        PlaceControl(m_pDestChooser, rc.left, m->GetModuleTop(kModOutput) + 2, rc.right - rc.left);
    LayoutVolumeModule();
    LayoutPanModule();
    LayoutFxBin();
    LayoutButtonModule();
    CMixerBaseStrip::RecalcLayout();
}

// ---------------------------------------------------------------- hints and transport

void CMixerTrackStrip::OnMixerHint(int code) {
    // Code 5 equals kHintRenamed, which OnControlClicked sends after a name edit, so the new name
    // is picked up through UpdateAll. The base sees each code too, after the strip has refreshed.
    switch (code) {
        case 5:
        case 8:
        case 10:
        case 11:
        case 23: UpdateAll(); break;
        case kHintMuteSolo:
            // Rebinding comes first because the pictures and UpdateAll both ask IsMuteAlternate,
            // which reads the binding. In the other order the button would show the look and value
            // of the old parameter.
            RebindMuteButton();
            UpdateMuteBitmaps();
            RecalcLayout();
            UpdateAll();
            break;
        case kHintRouted:
            RecalcLayout();
            UpdateAll();
            break;
        default: break;
    }
    CMixerBaseStrip::OnMixerHint(code);
}

void CMixerTrackStrip::SetActive(BOOL active, BOOL notify) {
    if (active && m_pDoc && GetTrack())
        m_pDoc->SetCurrentTrack(static_cast<std::int32_t>(m_nId), TRUE);
    CMixerBaseStrip::SetActive(active, notify);
}

void CMixerTrackStrip::OnPlaybackStarted(int) {
    if (m_pArm)
        m_pArm->EnableInput(0);
}

void CMixerTrackStrip::OnTransportStopped(int) {
    if (m_pArm)
        m_pArm->EnableInput(1);
}

void CMixerTrackStrip::OnRecordingStarted(int) {
    if (m_pArm)
        m_pArm->EnableInput(0);
}

void CMixerTrackStrip::OnRecordingStopped(int) {
    if (m_pArm)
        m_pArm->EnableInput(1);
}

void CMixerTrackStrip::UpdateAll() {
    CMixerBaseStrip::UpdateAll();
    CTrack* track = GetTrack();
    if (!track)
        return;
    CStrip& strip = track->GetStrip();
    // The track's mute flag is copied in only while the button is bound to the track mute. On the
    // automation mute it would overwrite the value of a different parameter.
    if (m_pMute && !IsMuteAlternate())
        m_pMute->SetValue((strip.GetStatusFlags() & CStrip::kMutedByUser) ? 1.0 : 0.0, FALSE);
    if (m_pSolo)
        m_pSolo->SetValue(strip.solo ? 1.0 : 0.0, FALSE);
    if (m_pArm)
        m_pArm->SetValue(strip.recordArmed ? 1.0 : 0.0, FALSE);
    if (m_pNameCtrl)
        m_pNameCtrl->SetName(track->GetName());
    UpdateEchoPicture();
}

void CMixerTrackStrip::UpdateEchoPicture() {
    if (!m_pEcho)
        return;
    const bool narrow = WidthState() == 0;
    const bool follows = GetAlwaysEchoCurrentTrack() && GetCurrentEchoTrackId() == static_cast<std::int32_t>(m_nId);
    // The four cases have four different pictures: 1074 and 1075 when narrow, 1051 and 1036 when
    // wide, the first of each pair while echo follows this track. Comparing this one number
    // therefore tells whether anything changed, and a repeated call causes no repaint.
    const UINT up = narrow ? (follows ? 1074 : 1075) : (follows ? 1051 : 1036);
    if (m_pEcho->CurrentBitmap() == up)
        return;
    m_pEcho->SetBitmaps(up, narrow ? 1076 : 1035, 0);
    InvalidateControl(m_pEcho);
}

BOOL CMixerTrackStrip::OnToolTipText(NMHDR* header) {
    CTrack* track = GetTrack();
    if (!header || header->code != TTN_GETDISPINFOW || !m_pMute || !track || !track->GetStrip().archived ||
        ControlFromId(static_cast<UINT>(header->idFrom)) != m_pMute)
        return CMixerBaseStrip::OnToolTipText(header);
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    const std::u16string tip = resources::loadString(kIdsArchivedMuteTip);
    // szText in NMTTDISPINFOW holds 80 characters, so at most 79 are copied and one is kept for
    // the terminator. A tip of 100 characters is cut to 79, with the zero at index 79.
    const std::size_t n = std::min<std::size_t>(tip.size(), 79);
    std::copy(tip.begin(), tip.begin() + static_cast<std::ptrdiff_t>(n), info->szText);
    info->szText[n] = 0;
    info->lpszText = info->szText;
    return TRUE;
}

// ---------------------------------------------------------------- clicks and menus

void CMixerTrackStrip::OnControlClicked(CNWControl* control, UINT flags) {
    CTrack* track = GetTrack();
    if (!control || !track)
        return;
    if (control == m_pNameCtrl) {
        CPropText text(track->GetName(), 0x7FFFFFFF);
        // The track is renamed only if the edit is accepted. The hint then lets the other strips
        // and views catch up, and the click does not reach the base.
        if (BeginValueEdit(&text, control->GetRect())) {
            track->SetName(text.Get());
            UpdateAll();
            Hint(kHintRenamed, static_cast<std::intptr_t>(m_nId));
        }
        return;
    }
    const bool solo = control == m_pSolo;
    if (solo || (control == m_pMute && !IsMuteAlternate())) {
        CStripBinding* b = GetBinding(control);
        // Starts as true so that a button without a binding or connection is treated like a ganged
        // one, and the direct write to the track below is skipped.
        bool ganged = true;
        if (b && b->GetConnection()) {
            IParamGang* gang = nullptr;
            ganged = SUCCEEDED(b->GetConnection()->GetGang(&gang)) && gang;
            if (gang)
                gang->Release();
        }
        // The track is written here only for a plain click on a bound button that has no gang.
        // With Ctrl held or a gang present, this method leaves the track alone.
        if (!(flags & MK_CONTROL) && b && !ganged) {
            const BOOL on = control->GetValue() >= 0.5 ? TRUE : FALSE;
            if (solo)
                track->SetSolo(on);
            else
                track->SetMute(on);
        }
        // Sent whether or not the track was written above, since solo and mute may also have
        // changed through the binding.
        Hint(kHintMuteSolo, -1);
    }
    CMixerBaseStrip::OnControlClicked(control, flags);
}

void CMixerTrackStrip::FlipMuteMode(std::intptr_t hintArgument) {
    CTrack* track = GetTrack();
    if (!track)
        return;
    // Any nonzero mode goes back to 0. The button itself is not rebound here; that is done in
    // OnMixerHint when it receives kHintMuteSolo.
    track->SetMuteDisplay(track->GetMuteDisplay() == 0 ? 1 : 0);
    Hint(kHintMuteSolo, hintArgument);
}

void CMixerTrackStrip::OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) {
    if (!control || control != m_pMute) {
        CMixerBaseStrip::OnControlContextMenu(control, flags, menu);
        return;
    }
    HMENU holder = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kStripMenu));
    // The popup belongs to the holder menu, so destroying the holder frees both. The popup must
    // not be used after that.
    HMENU popup = holder ? ::GetSubMenu(holder, kStripSubMenu) : nullptr;
    if (!popup) {
        if (holder)
            ::DestroyMenu(holder);
        return;
    }
    // Offers just the mode the button is not in. That is why either command can be answered below
    // with a plain flip.
    const UINT item = IsMuteAlternate() ? kCmdMuteModeToTrack : kCmdMuteModeToAlternate;
    ::AppendMenuW(popup, MF_STRING, item, TrackText(item).GetString());
    const UINT command = TrackControlMenu(control, popup);
    ::DestroyMenu(holder);
    if (command == kCmdMuteModeToTrack || command == kCmdMuteModeToAlternate)
        FlipMuteMode(static_cast<std::intptr_t>(m_nId));
}

// The popup lives only as long as the holder, so the caller has to keep the holder until the menu
// is done and then destroy it. Both are null when the resource cannot be loaded.
HMENU CMixerTrackStrip::LoadContextMenu(HMENU* holder) {
    *holder = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kTrackStripMenu));
    return *holder ? ::GetSubMenu(*holder, kTrackStripSubMenu) : nullptr;
}

void CMixerTrackStrip::PrepareContextMenu(HMENU menu, const POINT* point) {
    if (!menu)
        return;
    ::CheckMenuItem(menu, kCmdFlipMuteMode, MF_BYCOMMAND | (IsMuteAlternate() ? MF_CHECKED : MF_UNCHECKED));
    CMixerBaseStrip::PrepareContextMenu(menu, point);
}

void CMixerTrackStrip::OnContextCommand(UINT command) {
    switch (command) {
        case kCmdProperties: RunTrackPropertiesDialog(); return;
        case kCmdInsertAudio:
        case kCmdInsertMidi: {
            // The new track goes in at this track's own position. A position of -1, from a missing
            // track or document, cancels the insert.
            const int position = GetTrackPosition();
            if (!m_pView || !m_pDoc || position < 0)
                return;
            if (command == kCmdInsertAudio)
                InsertAudioTrackAt(m_pDoc, position, FALSE, -1);
            else
                InsertMidiTrackAt(m_pDoc, position, FALSE, -1);
            return;
        }
        case kCmdHideStrip: {
            CMixerManager* m = GetManager();
            BOOL shown = TRUE;
            // This is a toggle: a shown strip is hidden and a hidden one is shown. If the manager
            // cannot tell the current state, nothing changes.
            if (m && SUCCEEDED(m->IsStripShown(static_cast<std::int32_t>(m_nId), &shown)))
                m->SetStripShown(static_cast<std::int32_t>(m_nId), shown ? FALSE : TRUE);
            return;
        }
        case kCmdFlipMuteMode: FlipMuteMode(-1); return;
        default: CMixerBaseStrip::OnContextCommand(command); return;
    }
}

void CMixerTrackStrip::RunTrackPropertiesDialog() {
    CTrack* track = GetTrack();
    if (track && m_pDoc)
        ApplyTrackSettingsDialog(m_pDoc, track, dynamic_cast<CWnd*>(GetParent()));
}
