// The console strip's input: activation in its pane, the mouse on its controls or its empty area
// (a strip drag), the keyboard walk with the visible sends, the strip menu and the meter menu.
#include <algorithm>
#include <cstring>

#include "interfaces/engine_state.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/controls/nw_surround.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_fx_bin.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/strip_send_params.h"
#include "ui/shell/quorvane_doc.h"

namespace {

// Turns window events into control calls, pane requests and layout-manager settings. A left press
// makes the strip active and takes the capture, then goes to the control under the pointer or
// starts a drag in the pane; the release must give the capture back on each path. Stepping the
// focus past the visible sends scrolls the list through m_nFirstSend. Menu commands read the
// strip's settings from the layout manager by id, change one value and store them again. Recording
// and playback state come from the engine, and without an engine neither counts as running.
BOOL StripRecording() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsRecording() ? TRUE : FALSE;
}

// Compares all 16 bytes, which works because a GUID has no padding between its fields.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

BOOL StripPlaying() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsPlaying() ? TRUE : FALSE;
}

// Every automation parameter of one strip: the connection groups of its kind and id, whatever
// their parameter.
struct StripParamsMatch {
    // The attributes below hold pointers to these two members, so they must live as long as the
    // match object is in use.
    GUID any = GUID_NULL;
    GUID kind = GUID_NULL;
    CSeq::AutomationAttributes attributes;
    StripParamsMatch(const GUID& stripKind, std::int32_t id) : kind(stripKind) {
        // Only the container kind and number narrow the match; the other fields all point to the
        // one shared value.
        attributes.connectionType = &any;
        attributes.containerKind = &kind;
        attributes.containerNumber = id;
        attributes.containerGuid = &any;
        attributes.categoryId = &any;
        attributes.categoryClsid = &any;
        attributes.parameterType = &any;
    }
    // A copy would carry pointers to the members of the object it was copied from, and these would
    // dangle once that object was gone.
    StripParamsMatch(const StripParamsMatch&) = delete;
    StripParamsMatch& operator=(const StripParamsMatch&) = delete;
};

}  // namespace

// ---------------------------------------------------------------- activation and identities

void CMixerBaseStrip::SetActive(BOOL active, BOOL) {
    m_bActive = active ? TRUE : FALSE;
    // The first control gets the focus only if the strip has none. A strip that is activated again
    // therefore returns to the control last used in it.
    if (active && !GetFocusControl())
        FocusFirstControl();
    ShowFocus(active ? 1 : 0);
}

// The parameter and its index come from the control's binding, the control id from the strip's own
// table. Where either is missing, the caller gets a null GUID, and -1 as the index of an unbound
// control. Any output pointer may be null.
void CMixerBaseStrip::GetControlIdentity(CNWControl* control, GUID* paramId, GUID* controlId, int* index) const {
    GUID param{}, id{};
    std::uint32_t paramIndex = static_cast<std::uint32_t>(-1);
    if (const auto it = m_controlIds.find(control); it != m_controlIds.end())
        id = it->second;
    if (CStripBinding* b = GetBinding(control))
        b->GetParameterAttributes(&param, &paramIndex);
    if (paramId)
        *paramId = param;
    if (controlId)
        *controlId = id;
    if (index)
        *index = static_cast<int>(paramIndex);
}

// Moves the focus to the counterpart of a control described by GetControlIdentity. The control id
// is tried first, then the parameter with its index. TRUE means that the focus was set.
BOOL CMixerBaseStrip::FocusMatchingControl(const GUID* paramId, const GUID* controlId, int index) {
    const auto enabled = [](CNWControl* c) { return c->IsInputEnabled() && c->GetField(kNWStateVisible) != 0; };
    if (controlId && !SameGuid(*controlId, GUID_NULL)) {
        for (CNWControl* c : GetControls()) {
            const auto it = m_controlIds.find(c);
            if (it == m_controlIds.end() || !SameGuid(it->second, *controlId))
                continue;
            // A match by id that cannot take the focus ends only this search; the parameter search
            // below still gets its turn. In that second search, a disabled match ends the method
            // with FALSE.
            if (!enabled(c))
                break;
            SetFocusControl(c, TRUE);
            return TRUE;
        }
    }
    if (!paramId)
        return FALSE;
    for (CNWControl* c : GetControls()) {
        GUID p{};
        int i = -1;
        GetControlIdentity(c, &p, nullptr, &i);
        // The binding is checked separately because an unbound control reports a null GUID and -1,
        // which would match a caller who passes just those values.
        if (!GetBinding(c) || !SameGuid(p, *paramId) || i != index)
            continue;
        if (!enabled(c))
            return FALSE;
        SetFocusControl(c, TRUE);
        return TRUE;
    }
    return FALSE;
}

// ---------------------------------------------------------------- the mouse

BOOL CMixerBaseStrip::PreCreateWindow(CREATESTRUCTW& cs) {
    static constexpr LPCWSTR kStripClass = u"CMixerStrip";
    WNDCLASSW existing{};
    // The class is registered when the first strip is made and found again by the later ones.
    // CS_DBLCLKS is needed for the strip to receive double-click messages at all.
    if (!::GetClassInfoW(nullptr, kStripClass, &existing)) {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
        wc.lpszClassName = kStripClass;
        ::RegisterClassW(&wc);
    }
    cs.lpszClass = kStripClass;
    return CWnd::PreCreateWindow(cs);
}

// While the transport records, the switch that enables a send must not be operated. The control is
// recognised by the parameter it is bound to, so an unbound control is never locked.
BOOL CMixerBaseStrip::IsLockedSendSwitch(CNWControl* control) {
    if (!control || !StripRecording())
        return FALSE;
    GUID param{};
    GetControlIdentity(control, &param, nullptr, nullptr);
    return SameGuid(param, strip_send::kEnable) ? TRUE : FALSE;
}

void CMixerBaseStrip::OnStripLButtonDown(UINT flags, POINT point) {
    // In the inspector there is no pane selection to change. In the console the strip becomes
    // active before the control sees the press.
    if (!m_bInInspector && m_pView)
        m_pView->SetActiveStrip(this, TRUE);
    ::SetCapture(m_hWnd);
    if (FocusControlAt(point)) {
        CNWControl* c = GetFocusControl();
        // A locked switch gets the focus but not the press. The capture taken above stays until
        // the button is released, where OnStripLButtonUp gives it up.
        if (IsLockedSendSwitch(c))
            return;
        c->OnLButtonDown(flags, &point);
        return;
    }
    if (m_pView) {
        // A press on the empty area starts a strip drag. The pane works with screen coordinates,
        // and the strip must drop its own capture first, or the pane would not receive the mouse
        // moves.
        POINT screen = point;
        ::ClientToScreen(m_hWnd, &screen);
        // The pane takes the mouse over for the drag.
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        m_pView->BeginStripDrag(this, screen);
    }
}

void CMixerBaseStrip::OnStripLButtonUp(UINT flags, POINT point) {
    CNWControl* focus = GetFocusControl();
    // The release reaches the focused control only if the pointer is still over it, so moving off
    // a button before letting go cancels the press.
    if (focus && focus == ControlFromPoint(point)) {
        if (IsLockedSendSwitch(focus)) {
            if (::GetCapture() == m_hWnd)
                ::ReleaseCapture();
            return;
        }
        focus->OnLButtonUp(flags, &point);
    } else if (focus && dynamic_cast<CNWBitmapSurroundCtrl*>(focus)) {
        // The panner drags beyond its rectangle.
        focus->OnLButtonUp(flags, &point);
    }
    // The handler above may already have changed the capture, so it is released only if this
    // window still holds it. Releasing it blindly could take it from another window.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
}

// Tries the narrowest target first: a control, then the meter area when in the inspector, then the
// effects bin, and last the strip's own menu. Only one of them handles the click.
void CMixerBaseStrip::OnStripRButtonUp(UINT flags, POINT point) {
    if (CNWControl* c = ControlFromPoint(point)) {
        c->OnRButtonUp(flags, &point);
        return;
    }
    if (m_bInInspector) {
        if (CMixerManager* m = GetManager()) {
            const int top = m->GetModuleTop(1);
            // Both limits are exclusive. With a top of 100 and a height of 40, the rows 101 to 139
            // belong to the module.
            if (point.y > top && point.y < top + m->GetModuleHeight(1)) {
                if (CWnd* parent = GetParent())
                    parent->SendMessage(InspectorMeterMenuMessage(), 0, 0);
                return;
            }
        }
    }
    // The module state is tested as well, since a hidden bin must not answer clicks at the place
    // it would take.
    if (CMixerManager* m = GetManager(); m_pFxBin && m->GetModuleState(5) != 0) {
        const int top = m->GetModuleTop(5);
        if (point.y > top && point.y < top + m->GetModuleHeight(5)) {
            m_pFxBin->ShowContextMenu(point.x, point.y, -1);
            return;
        }
    }
    DoContextMenu(flags, &point);
}

UINT CMixerBaseStrip::InspectorMeterMenuMessage() {
    // Windows returns the same number for the same string in the whole session, so sender and
    // receiver agree without a shared constant. The static keeps it after the first call.
    static const UINT message = ::RegisterWindowMessageW(u"insp_metermenu");
    return message;
}

// ---------------------------------------------------------------- the keyboard

BOOL CMixerBaseStrip::SendValueCommand(int command) {
    // Only the menu key is handled here; other commands go to the base class. The empty menu is
    // created and destroyed by this method, so a handler may fill it but must not keep it.
    if (command != kContextMenuKey)
        return CNWControlSite::SendValueCommand(command);
    CNWControl* focus = GetFocusControl();
    if (!focus)
        return FALSE;
    HMENU menu = ::CreatePopupMenu();
    OnControlContextMenu(focus, 0, menu);
    ::DestroyMenu(menu);
    return TRUE;
}

// Moves forward through the controls, scrolling the sends when the focus leaves the last visible
// one. With 4 sends, 2 rows and the first at 0, leaving the pan text of send 1 makes 1 the first
// and puts the focus on the destination of send 2.
void CMixerBaseStrip::FocusNextControl() {
    CNWControl* focus = GetFocusControl();
    if (!focus) {
        CNWControlSite::FocusNextControl();
        return;
    }
    const int rows = GetVisibleSendCount();
    const int last = m_nFirstSend + rows - 1;
    const int count = static_cast<int>(m_sends.size());
    // With no visible rows and the first send at 0, last is -1, and this test keeps it from being
    // used as an index. The upper limit ensures that there is a next send to scroll to.
    if (last >= 0 && last < count - 1 && m_sends[static_cast<std::size_t>(last)].pPanText == focus &&
        m_sends[static_cast<std::size_t>(last) + 1].pDest) {
        ++m_nFirstSend;
        SetFocusControl(m_sends[static_cast<std::size_t>(last) + 1].pDest, FALSE);
        RecalcLayout();
        return;
    }
    // Inside the effects bin the step goes from row to row. When the bin has no further row, the
    // normal order of controls continues.
    if (m_pFxBin && m_pFxBin->ContainsRow(focus) && m_pFxBin->SelectAdjacentRow(TRUE))
        return;
    CNWControlSite::FocusNextControl();
}

// The mirror of FocusNextControl: going back from the destination of the first visible send
// reveals the one before. With the first at 2, it becomes 1 and the pan text of send 1 gets the
// focus.
void CMixerBaseStrip::FocusPrevControl() {
    CNWControl* focus = GetFocusControl();
    if (focus && m_nFirstSend > 0 && m_nFirstSend < static_cast<std::int32_t>(m_sends.size()) &&
        m_sends[static_cast<std::size_t>(m_nFirstSend)].pDest == focus &&
        m_sends[static_cast<std::size_t>(m_nFirstSend) - 1].pPanText) {
        // The decrement comes first, so the index below already names the send being revealed. The
        // layout is recalculated last, when both the scroll position and the focus are set.
        --m_nFirstSend;
        SetFocusControl(m_sends[static_cast<std::size_t>(m_nFirstSend)].pPanText, FALSE);
        RecalcLayout();
        return;
    }
    if (m_pFxBin && m_pFxBin->ContainsRow(focus) && m_pFxBin->SelectAdjacentRow(FALSE))
        return;
    CNWControlSite::FocusPrevControl();
}

// ---------------------------------------------------------------- menus

UINT CMixerBaseStrip::TrackMenuAt(HMENU menu, int x, int y) {
    POINT at{x, y};
    ::ClientToScreen(m_hWnd, &at);
    // The choice comes back as the return value and is not posted as WM_COMMAND, so each caller
    // carries it out itself. A dismissed menu gives 0.
    return static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
}

HMENU CMixerBaseStrip::LoadContextMenu(HMENU*) { return nullptr; }

// Loads, prepares and shows the strip's menu. LoadContextMenu may return a submenu, so the menu to
// destroy comes back separately in holder. When it returns null, as above, nothing is shown.
void CMixerBaseStrip::DoContextMenu(UINT, const POINT* point) {
    HMENU holder = nullptr;
    HMENU menu = LoadContextMenu(&holder);
    if (menu) {
        const POINT at = point ? *point : POINT{0, 0};
        PrepareContextMenu(menu, &at);
        // A dismissed menu passes 0 on, which falls into the default case of OnContextCommand.
        OnContextCommand(TrackMenuAt(menu, at.x, at.y));
    }
    if (holder)
        ::DestroyMenu(holder);
}

void CMixerBaseStrip::PrepareContextMenu(HMENU menu, const POINT*) {
    if (!menu)
        return;
    // The inspector shows a single strip outside the console, so the items for hiding the strip
    // and for its meters are removed here and not just greyed.
    if (m_bInInspector)
        for (UINT id : {kCmdHideStrip, kCmdKindItemA, kCmdMetersA, kCmdMetersB, kCmdMetersC})
            ::DeleteMenu(menu, id, MF_BYCOMMAND);
    // Starts at 1, so the narrow item stays unchecked when there is no manager to ask.
    std::int32_t width = 1;
    if (CMixerManager* m = GetManager())
        m->GetStripWidthMode(static_cast<std::int32_t>(m_nId), &width);
    ::CheckMenuItem(menu, kCmdNarrow, MF_BYCOMMAND | (width == 0 ? MF_CHECKED : MF_UNCHECKED));
    // Tracks cannot be given new inserts while recording, so both insert items are grey for that
    // time. Arming automation depends on playback instead, as the last line shows.
    const UINT grey = StripRecording() ? MF_GRAYED : MF_ENABLED;
    ::EnableMenuItem(menu, kCmdInsertStereo, MF_BYCOMMAND | grey);
    ::EnableMenuItem(menu, kCmdInsertSurround, MF_BYCOMMAND | grey);
    ::CheckMenuItem(menu, kCmdArmAutomation, MF_BYCOMMAND | (IsAutomationArmed() ? MF_CHECKED : MF_UNCHECKED));
    ::EnableMenuItem(menu, kCmdArmAutomation, MF_BYCOMMAND | (StripPlaying() ? MF_GRAYED : MF_ENABLED));
}

// Any failure reads as not armed: no document, no class id for the strip, or a failed query. The
// count is required by the call but not used.
BOOL CMixerBaseStrip::IsAutomationArmed() {
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    GUID kind = GUID_NULL;
    if (!seq || FAILED(GetStripClassId(&kind)))
        return FALSE;
    const StripParamsMatch match(kind, static_cast<std::int32_t>(m_nId));
    BOOL armed = FALSE;
    std::uint32_t count = 0;
    return SUCCEEDED(seq->IsAutomationRecordEnabled(&armed, match.attributes, &count)) && armed ? TRUE : FALSE;
}

// Arms or disarms all automation parameters matched by the strip's kind and id in one call. Unlike
// the query above, it reports why it failed.
HRESULT CMixerBaseStrip::ArmAutomation(BOOL arm) {
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    GUID kind = GUID_NULL;
    if (!seq)
        return E_POINTER;
    if (const HRESULT hr = GetStripClassId(&kind); FAILED(hr))
        return hr;
    const StripParamsMatch match(kind, static_cast<std::int32_t>(m_nId));
    std::uint32_t count = 0;
    return seq->EnableAutomationRecord(arm, match.attributes, &count);
}

void CMixerBaseStrip::OnContextCommand(UINT command) {
    CMixerManager* m = GetManager();
    if (!m)
        return;
    const auto id = static_cast<std::int32_t>(m_nId);
    switch (command) {
        // The three meter commands do the same thing: f[4] flips between 0 and 1, and any other
        // value becomes 0. The stored options are read over the defaults first, so the other
        // fields keep their values when the set is written back.
        case kCmdMetersA:
        case kCmdMetersB:
        case kCmdMetersC: {
            METEROPTS opts = DefaultMeterOpts(0);
            m->GetStripViewState(id, &opts);
            opts.f[4] = opts.f[4] == 0 ? 1 : 0;
            m->SetStripViewState(id, opts);
            EnableMeters(TRUE);
            break;
        }
        case kCmdNarrow: {
            // Width 0 is narrow. Any other value, including the starting 1, switches to 0, and 0
            // switches back to 1.
            std::int32_t width = 1;
            m->GetStripWidthMode(id, &width);
            m->SetStripWidthMode(id, width == 0 ? 1 : 0);
            break;
        }
        case kCmdArmAutomation:
            // Not while the transport plays (the item is grey then).
            if (!StripPlaying())
                ArmAutomation(IsAutomationArmed() ? FALSE : TRUE);
            break;
        default: break;
    }
}

// The flag selects which stored option set is read and written: the view state when it is TRUE,
// the track state otherwise. In the inspector the parent window shows the menu instead.
void CMixerBaseStrip::ShowMeterMenu(CNWControl* meter, BOOL first) {
    if (m_bInInspector) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(InspectorMeterMenuMessage(), 0, 0);
        return;
    }
    if (!meter)
        return;
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kMeterMenu));
    if (!loaded)
        return;
    HMENU popup = ::GetSubMenu(loaded, 0);
    int mode = -1;
    if (auto* m = dynamic_cast<CNWMeterCtrl*>(meter))
        mode = m->GetRangeIndex();
    // Command ids run opposite to the modes: mode 0 is the last id and mode 5 lies five below it.
    // The starting -1, kept for a control that is not a meter, leaves all items unchecked.
    if (popup && mode >= 0 && mode <= 5)
        ::CheckMenuItem(popup, kCmdMeterModeLast - static_cast<UINT>(mode), MF_BYCOMMAND | MF_CHECKED);
    // The meter's rectangle is in the strip's client coordinates, which TrackMenuAt converts, so
    // the menu opens at the meter's top left corner.
    const RECT& r = meter->GetRect();
    const UINT chosen = popup ? TrackMenuAt(popup, r.left, r.top) : 0;
    if (chosen >= kCmdMeterModeFirst && chosen <= kCmdMeterModeLast) {
        if (CMixerManager* m = GetManager()) {
            const auto id = static_cast<std::int32_t>(m_nId);
            METEROPTS opts = DefaultMeterOpts(0);
            if (first)
                m->GetStripViewState(id, &opts);
            else
                m->GetStripTrackState(id, &opts);
            // Turns the id back into a mode by the same countdown as the check mark: choosing the
            // id two below the last stores 2. EnableMeters then puts the new options to use.
            opts.f[3] = static_cast<std::int32_t>(kCmdMeterModeLast - chosen);
            if (first)
                m->SetStripViewState(id, opts);
            else
                m->SetStripTrackState(id, opts);
            EnableMeters(TRUE);
        }
    }
    ::DestroyMenu(loaded);
}
