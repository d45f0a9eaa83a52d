/*
 * Runs the strip of one track: makes its buttons, name and effects controls, binds them to the
 * track's parameters, lays them out, paints the header and folder indent, and carries out its menu
 * commands. The strip holds the track's id and fetches the track through GetTrack where needed,
 * testing for null. Changes in the model arrive as numbers in OnViewHint, which updates cached
 * copies such as m_muteDisplayCopy and m_indent and then lays out or repaints. LayoutHeader sets
 * the rectangles that both RecalcLayout and the painting build on. The track_sends functions fill
 * an add-send menu and later translate its commands into buses.
 */
#include "ui/views/track/tv_track_strip.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "interfaces/user_prompt.h"
#include "model/seq/bus_routing.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "resources/string_table.h"
#include "platform/ui/menu.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/message_box.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/track/tv_track_inputs.h"
#include "interfaces/fx_chain.h"
#include "model/seq/strip.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/paint.h"
#include "ui/framework/controls/console_services.h"
#include "platform/ui/window.h"
#include "ui/views/track/tv_edit_boxes.h"
#include "ui/views/track/tv_fx_chain.h"
#include "ui/views/track/tv_layout_mgr.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_state_manager.h"

namespace {

// Ids of the string table. The first names a format text into which AttachTrackParam puts the
// track id.
constexpr UINT kConnectionNameString = 18197;
constexpr UINT kMuteLabel = 27695;
constexpr UINT kMixerMuteLabel = 27645;
constexpr UINT kNewFolderString = 17837;
// Screen colours of the painting.
constexpr int kColorLine = 69;
constexpr int kColorNumber = 80;
constexpr int kColorIndent = 96;
constexpr int kColorTree = 195;

// A hidden or missing control counts as zero wide, so sums of these widths reserve no room for it.
int TrackStripWidth(CNWControl* control) {
    if (!control || !control->IsVisible())
        return 0;
    const RECT& r = control->GetRect();
    return r.right - r.left;
}

}  // namespace

namespace track_sends {
namespace {

constexpr UINT kNewStereoBusText = 17585;
constexpr UINT kNewSurroundBusText = 17664;

// Pairs of menu command and bus id, one table for the whole program. Each FillAddSendMenu call
// replaces it, so only commands of the menu filled last can be looked up. The bus values -1 and -2
// stand for the two new-bus items.
std::vector<std::pair<UINT, std::int32_t>>& Items() {
    static std::vector<std::pair<UINT, std::int32_t>> items;
    return items;
}

// The question of an add-send command, in a message box over the strip.
class CStripPrompt final : public IUserPrompt {
public:
    // The window is borrowed and must outlive the prompt; without one the message boxes have no
    // owner.
    explicit CStripPrompt(CWnd* owner) : m_owner(owner) {}
    // Reports that no folder was chosen, without asking.
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR* caption, const WCHAR* text, std::uint32_t icon, std::int32_t) override {
        ::MessageBoxW(Owner(), text, caption, MB_OK | icon);
    }
    bool AskYesNo(const WCHAR* caption, const WCHAR* text, std::uint32_t icon) override {
        return ::MessageBoxW(Owner(), text, caption, MB_YESNO | icon) == IDYES;
    }
    void Beep() override {}

private:
    HWND Owner() const { return m_owner ? m_owner->GetSafeHwnd() : nullptr; }
    CWnd* m_owner;
};

}  // namespace

// Turns the item at the position into a submenu of buses followed by the two new-bus items.
// Commands count up from 1: with buses 4 and 9, command 1 means bus 4, 2 means bus 9, 3 a new
// stereo bus and 4 a new surround bus.
void FillAddSendMenu(HMENU menu, int position, const std::vector<std::pair<std::int32_t, CString>>& buses,
                     bool greyAll) {
    auto& items = Items();
    // Emptied before the checks, so a call that returns early leaves no commands of an earlier
    // menu behind.
    items.clear();
    if (!menu || position < 0 || ::GetMenuItemCount(menu) <= position)
        return;
    HMENU popup = ::CreatePopupMenu();
    const UINT grey = greyAll ? MF_GRAYED : MF_ENABLED;
    UINT id = 1;
    for (const auto& [bus, name] : buses) {
        // A bus at command id needs id + 1 and id + 2 free for the two closing items; buses beyond
        // that limit are left out.
        if (id + 2 > kLastItem)
            break;
        ::AppendMenuW(popup, MF_STRING | grey, id, name.GetString());
        items.emplace_back(id++, bus);
    }
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    // While recording, the new-bus items are greyed even where the existing buses can be chosen.
    const UINT newGrey = greyAll || track_inputs::IsRecording() ? MF_GRAYED : MF_ENABLED;
    ::AppendMenuW(popup, MF_STRING | newGrey, id, CString(resources::loadString(kNewStereoBusText).c_str()).GetString());
    items.emplace_back(id++, -1);
    ::AppendMenuW(popup, MF_STRING | newGrey, id,
                  CString(resources::loadString(kNewSurroundBusText).c_str()).GetString());
    items.emplace_back(id, -2);
    // ModifyMenuW replaces the whole item, so its text is read first and given back. The popup
    // then belongs to the menu and is destroyed with it.
    WCHAR text[256] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(position), text, 255, MF_BYPOSITION);
    ::ModifyMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP | MF_STRING,
                  reinterpret_cast<UINT_PTR>(popup), text);
    ::EnableMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_ENABLED);
}

// Returns bus id and name in the enumerator's order. A failing enumeration gives an empty list,
// and a single bus that cannot be read is left out.
std::vector<std::pair<std::int32_t, CString>> SendTargetsOf(ITopologyManager* topology, std::int32_t nodeId) {
    std::vector<std::pair<std::int32_t, CString>> out;
    if (!topology)
        return out;
    CBusEnum buses(topology);
    std::uint32_t count = 0;
    if (FAILED(buses.Enumerate(nodeId, 15, -1)) || FAILED(buses.GetCount(&count)))
        return out;
    for (std::uint32_t k = 0; k < count; ++k) {
        CString name;
        std::int32_t id = -1;
        if (SUCCEEDED(buses.GetItem(k, &name, &id, nullptr)))
            out.emplace_back(id, name);
    }
    return out;
}

// Leaves *bus untouched when the command is not in the table; bus may be null if only the answer
// matters.
BOOL FindAddSendItem(UINT id, std::int32_t* bus) {
    const auto& items = Items();
    const auto it = std::find_if(items.begin(), items.end(), [id](const auto& item) { return item.first == id; });
    if (it == items.end())
        return FALSE;
    if (bus)
        *bus = it->second;
    return TRUE;
}

// The send is added for the document's current track, so that must be the intended one before the
// call. The prompt lives on the stack and serves only for the duration of the call.
HRESULT AddSendsFromMenu(CWnd* owner, CQuorvaneDoc* document, std::int32_t bus, std::int32_t folderId) {
    if (!document)
        return E_UNEXPECTED;
    CStripPrompt prompt(owner);
    return AddSendsToBus(document, document->GetCurrentTrack(), bus, folderId, &prompt);
}

}  // namespace track_sends

CTVTrackStrip::CTVTrackStrip(std::int32_t trackId, CTVBaseView* view, CQuorvaneDoc* document)
    : CTVStripBase(trackId, view, document) {
    // Both mute buttons exist for the strip's whole life; GetShownMuteButton tells which one has
    // the place in the header, and RecalcLayout hides the other.
    m_mute = std::make_unique<CTVMuteButton>(this, this, CTVMSRButton::kTrackMute);
    m_mixerMute = std::make_unique<CTVMuteButton>(this, this, CTVMSRButton::kTrackMixerMute);
    m_solo = std::make_unique<CTVMSRButton>(this, this, CTVMSRButton::kTrackSolo);
    m_record = std::make_unique<CTVMSRButton>(this, this, CTVMSRButton::kTrackArm);
    m_echo = std::make_unique<CTVInputEchoButton>(this, this);
    m_name = std::make_unique<CTVNameControl>(this, this);
    // Both kinds show the track's effects; each adds the chain to its site when it makes its
    // widgets.
    m_fx = std::make_unique<CTVFXChainControl>(this, this, document, view);
    m_fx->SetCapabilities(2);
    for (CNWControl* c : std::vector<CNWControl*>{m_mute.get(), m_mixerMute.get(), m_solo.get(), m_record.get(),
                                                  m_echo.get(), m_name.get()})
        AddControl(c, TRUE, FALSE);
    m_mute->SetName(CString(resources::loadString(kMuteLabel).c_str()));
    m_mixerMute->SetName(CString(resources::loadString(kMixerMuteLabel).c_str()));
    m_mixerMute->SetVisible(0);
}

// The controls are members of this class and are destroyed before the base class destructor runs.
// They are taken out of the base's list here so that it keeps no pointers to destroyed controls.
CTVTrackStrip::~CTVTrackStrip() {
    RemoveControl(m_fx.get());
    for (CNWControl* c : std::vector<CNWControl*>{m_mute.get(), m_mixerMute.get(), m_solo.get(), m_record.get(),
                                                  m_echo.get(), m_name.get()})
        RemoveControl(c);
}

// Goes by the cached copy, not by the track, so the choice changes only where the strip updates
// the copy.
CTVMuteButton* CTVTrackStrip::GetShownMuteButton() const {
    return m_muteDisplayCopy ? m_mixerMute.get() : m_mute.get();
}

// Attaches the five buttons in table order and stops at the first failure, leaving the earlier
// ones attached. A muted track passes 1.0 as the mute button's neutral value; input echo passes
// its state as both neutral and current value.
int CTVTrackStrip::BindHeaderControls() {
    CTrack* track = GetTrack();
    if (!track)
        return E_FAIL;
    const double muted = (track->GetStrip().GetStatusFlags() & 1) ? 1.0 : 0.0;
    const double echo = track->GetStrip().GetInputEcho() ? 1.0 : 0.0;
    struct Binding {
        CTVControl* control;
        const GUID* parameter;
        const GUID* type;
        double neutral;
        double offset;
    } const bindings[] = {
        {m_mixerMute.get(), HasNoMeters() ? &kMidiMixerMuteParam : &kMixerMuteParam, &kConnectionMixer, 0.0, 0.0},
        {m_mute.get(), &kMuteParam, &kConnectionTrack, muted, 0.0},
        {m_solo.get(), &kSoloParam, &kConnectionTrack, 0.0, 0.0},
        {m_record.get(), &kArmParam, &kConnectionTrack, 0.0, 0.0},
        {m_echo.get(), &kEchoParam, &kConnectionTrack, echo, echo},
    };
    for (const Binding& b : bindings) {
        const HRESULT hr =
            AttachTrackParam(b.control, *b.parameter, b.type, b.neutral, b.offset, static_cast<std::uint32_t>(-1));
        if (FAILED(hr))
            return hr;
    }
    // Binding may have run the model's calls; the track may have gone meanwhile.
    track = GetTrack();
    if (!track)
        return E_FAIL;
    m_muteDisplayCopy = track->GetMuteDisplay() != 0;
    return S_OK;
}

// Compares the states as booleans, so a repeated call does nothing. The new state is stored before
// the button moves; a call coming back from SetValue with the same state therefore ends at the
// first test.
void CTVTrackStrip::SetRecordArmed(BOOL armed, BOOL moveButton) {
    if ((armed != FALSE) == (m_recordArmed != FALSE))
        return;
    m_recordArmed = armed;
    if (moveButton)
        m_record->SetValue(armed ? 1.0 : 0.0, TRUE);
    // The pointer argument carries the track id itself, not an address, and must not be
    // dereferenced.
    NotifyHost(6, reinterpret_cast<void*>(static_cast<std::intptr_t>(m_objectId)));
}

// The document's current track is changed before the base class acts. Deactivating a strip does
// not change the current track.
void CTVTrackStrip::OnStripActivate(BOOL activate, BOOL notify) {
    if (activate && m_document)
        m_document->SetCurrentTrack(m_objectId, TRUE);
    CTVStripBase::OnStripActivate(activate, notify);
}

// Tells whether a visible member of the folder has a row below this one. With members in rows 3, 4
// and 5, the strip in row 4 gets TRUE because of row 5, and FALSE once row 5 is hidden.
BOOL CTVTrackStrip::FolderContinuesBelow(CFolderTrackColl* folders, std::int32_t folderId) {
    CFolderTrack* folder = nullptr;
    std::set<std::int32_t> members;
    if (folders->GetFolder(folderId, &folder) != S_OK || !folder || folder->GetExistingMembers(&members) != S_OK)
        return FALSE;
    std::int32_t id = m_objectId;
    std::int32_t own = -1;
    // Used here from item to row: the id goes in through the first argument and the row comes back
    // in the second.
    if (folders->RowToItem(&id, &own, nullptr) != S_OK)
        return FALSE;
    CTVStateManager* manager = m_view ? m_view->GetStateManager() : nullptr;
    // The set is ordered by id, not by row, so the first member below ends the search but a member
    // above does not.
    for (std::int32_t member : members) {
        std::int32_t row = -1;
        if (member == m_objectId || folders->RowToItem(&member, &row, nullptr) != S_OK || row <= own)
            continue;
        // A member row the user hid (or a closed folder hides) draws no line to it.
        CStripSizeInfo info;
        // Without a state manager or a row record the member counts as visible.
        if (manager && manager->GetRowState(0, row, &info) == S_OK && info.IsHidden())
            continue;
        return TRUE;
    }
    return FALSE;
}

// Returns TRUE only when the strip entered or left a folder, which shifts the header and calls for
// a new layout by the caller. A change in whether the folder goes on below merely repaints the
// indent here.
BOOL CTVTrackStrip::UpdateFolderState() {
    BOOL inFolder = FALSE;
    BOOL continues = FALSE;
    if (CTrack* track = GetTrack()) {
        CFolderTrackColl* folders = track->GetSeq() ? track->GetSeq()->GetFolderColl() : nullptr;
        std::int32_t folder = -1;
        inFolder = folders && folders->FindFolderOfTrack(m_objectId, &folder) == S_OK;
        if (inFolder)
            continues = FolderContinuesBelow(folders, folder);
    }
    const BOOL changed = (inFolder != FALSE) != (m_indent != FALSE);
    m_indent = inFolder;
    m_indentWidth = inFolder ? kFolderIndent : 0;
    if (continues != m_folderContinues) {
        m_folderContinues = continues;
        // Uses the full indent width because m_indentWidth is already 0 when the strip has just
        // left its folder, which would give an empty rectangle.
        const RECT indent{m_client.left, m_client.top, m_client.left + kFolderIndent, m_client.bottom};
        if (GetSafeHwnd())
            InvalidateRect(&indent, TRUE);
    }
    return changed;
}

void CTVTrackStrip::LayoutHeader() {
    // From left to right come the indent, the number field, one free pixel and the icon. A strip
    // starting at 0 without indent has its icon at kNumberWidth + 1; in a folder all of it moves
    // right by kFolderIndent.
    m_numberField = RECT{m_client.left + m_indentWidth, m_client.top, m_client.left + m_indentWidth + kNumberWidth,
                         m_client.top + kHeaderHeight};
    const SIZE icon = GetHeaderIconSize();
    m_iconRect = RECT{m_numberField.right + 1, m_header.top + 2, m_numberField.right + 1 + icon.cx,
                      m_header.top + 2 + icon.cy};
    // The number field is where the user selects the track; the icon is the drag handle.
    m_bottomHit = RECT{m_numberField.left, m_numberField.top + kBorderWidth, m_numberField.right, m_numberField.bottom};
    m_topHit = m_iconRect;
    CTVStripBase::LayoutHeader();
}

void CTVTrackStrip::RecalcLayout() {
    // Deferred widgets are laid out once they are made.
    if (m_widgetsDeferred)
        return;
    LayoutHeader();
    CTrack* track = GetTrack();
    // Visibility is settled before the widths are added up below, since a hidden button counts as
    // zero there.
    CTVMuteButton* slot = GetShownMuteButton();
    CTVMuteButton* other = slot == m_mute.get() ? m_mixerMute.get() : m_mute.get();
    slot->SetVisible(1);
    other->SetVisible(0);
    // Solo and record are hidden for an archived track; mute and input echo stay.
    const BOOL archived = track && track->GetStrip().archived != 0;
    m_solo->SetVisible(archived ? 0 : 1);
    m_record->SetVisible(archived ? 0 : 1);
    m_echo->SetVisible(1);
    // The size buttons show again wherever the header has room for them: a layout without room
    // (the strip is made zero pixels wide) hides them, and the header's placing passes over
    // hidden controls.
    m_minimize->SetVisible(1);
    m_maximize->SetVisible(1);

    const RECT header = m_header;
    const int buttons = TrackStripWidth(slot) + TrackStripWidth(m_solo.get()) + TrackStripWidth(m_record.get()) +
                        TrackStripWidth(m_echo.get()) + TrackStripWidth(m_minimize.get()) +
                        TrackStripWidth(m_maximize.get()) + 10;
    // The name gets what the icon and buttons leave. For a header from 0 to 300, an icon ending at
    // 40 and buttons of 130 including the 10 spare pixels, that is 130.
    int nameWidth = (header.right - header.left) - m_iconRect.right - buttons;
    // -1 means no limit. Otherwise the low 16 bits are an upper limit, which can narrow the name
    // but not widen it.
    if (m_nameWidth != -1)
        nameWidth = std::min<int>(nameWidth, m_nameWidth & 0xFFFF);
    // A name that would fall below the minimum is hidden, yet still gets the minimum size.
    if (nameWidth < GetMinNameWidth()) {
        nameWidth = GetMinNameWidth();
        m_name->SetVisible(0);
    } else {
        m_name->SetVisible(1);
    }
    const SIZE nameSize{nameWidth, kHeaderHeight - 3};
    m_name->SetSize(&nameSize, FALSE);

    CTVLayoutMgr layout;
    RECT body{0, 0, 0, 0};
    // Each run gets its own copy of the header rectangle, because LayoutControls takes the
    // rectangle by pointer.
    auto place = [&](POINT at, std::vector<CNWControl*> run, int spacing, BOOL keep) {
        RECT row = header;
        layout.LayoutControls(&at, &row, &body, run, spacing, 0, keep, TRUE);
    };
    place(POINT{m_iconRect.right, header.top + 2}, {m_name.get()}, 0, FALSE);
    // The buttons are aligned to the right. In a narrow strip they may cover the icon but stop 3
    // pixels right of the number: with the header ending at 100, buttons of 130 and the number
    // field ending at 20, the result is 23 instead of -30.
    const int slotX = std::max<int>(header.right - buttons, m_numberField.right + 3);
    place(POINT{slotX, header.top + 2}, {slot, m_solo.get(), m_record.get()}, 1, TRUE);
    // The echo button follows the record button, or the mute button when record is hidden. Each
    // run starts from a rectangle that the previous one has set, so the order of these calls
    // matters.
    const RECT& record = m_record->IsVisible() ? m_record->GetRect() : slot->GetRect();
    place(POINT{record.right + 3, header.top + 2}, {m_echo.get()}, 0, FALSE);
    place(POINT{m_echo->GetRect().right + 6, header.top + 2},
          {static_cast<CNWControl*>(m_minimize.get()), static_cast<CNWControl*>(m_maximize.get())}, 0, TRUE);
    // The icon and the number field stop responding once the mute button reaches them. With the
    // icon ending at 40, the number field at 20 and the button at 23, the icon's area is off and
    // the number's stays on.
    SetTopRectEnabled(slot->GetRect().left > m_iconRect.right);
    SetBottomRectEnabled(slot->GetRect().left > m_numberField.right);
    CTVStripBase::RecalcLayout();
}

// Both commands flip the same setting. The strip does not change its buttons here: that happens
// when hint 6, sent to all views with the track id as its object argument, reaches OnViewHint. The
// command counts as handled even if the track has gone.
BOOL CTVTrackStrip::OnControlCommand(UINT id, int x, int y) {
    if (id == kCmdShowMixerMute || id == kCmdShowTrackMute) {
        CTrack* track = GetTrack();
        if (track && m_document) {
            track->SetMuteDisplay(track->GetMuteDisplay() ? 0 : 1);
            m_document->UpdateAllViews(nullptr, 6, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(m_objectId)));
        }
        return TRUE;
    }
    return CTVStripBase::OnControlCommand(id, x, y);
}

// Every hint is passed on to the base class at the end, including those handled here.
void CTVTrackStrip::OnViewHint(int hint) {
    switch (hint) {
        case 6:
            if (CTrack* track = GetTrack()) {
                const BOOL display = track->GetMuteDisplay() != 0;
                if (display != m_muteDisplayCopy) {
                    // The copy must change before RecalcLayout, which chooses the button by it.
                    m_muteDisplayCopy = display;
                    RecalcLayout();
                    Invalidate(TRUE);
                }
            }
            [[fallthrough]];
        case 20:
            // Reached by hint 6 as well. Only entering or leaving a folder needs the layout;
            // otherwise UpdateFolderState has already repainted what changed in the indent.
            if (UpdateFolderState()) {
                LayoutHeader();
                UpdateAll();
                RecalcLayout();
            }
            InvalidateHost();
            break;
        case 8:
            if (CTrack* track = GetTrack()) {
                const BOOL armed = track->GetStrip().recordArmed != 0;
                // The state comes from the track here, so the record button is not moved; the
                // strip's copy and its host are brought up to date.
                if (armed != m_recordArmed)
                    SetRecordArmed(armed, FALSE);
            }
            break;
        case 9:
        case 21:
            InvalidateHost();
            break;
        case 13: {
            // The header band shows whether the track is selected.
            const RECT band{m_client.left, m_client.top, m_client.right, m_client.top + kHeaderHeight};
            if (GetSafeHwnd())
                InvalidateRect(&band, FALSE);
            break;
        }
        case 23:
            Invalidate(TRUE);
            break;
        case 28:
            // The plug-in lists changed: the chain's menu is built anew when next opened.
            if (m_fx)
                m_fx->ResetMenu();
            break;
        case 39:
            UpdateFolderState();
            break;
        default:
            break;
    }
    CTVStripBase::OnViewHint(hint);
}

// The effects take the row layout exactly while the input controls are hidden.
void CTVTrackStrip::SetInputControlsShown(BOOL shown) {
    CTVStripBase::SetInputControlsShown(shown);
    if (m_fx)
        m_fx->SetRowLayout(!shown);
}

void CTVTrackStrip::MakeWidgets() {
    if (!m_widgetsDeferred || !GetSafeHwnd())
        return;
    // Cleared before RecalcLayout, which returns at once while it is set. It also makes later
    // calls do nothing.
    m_widgetsDeferred = FALSE;
    CreateWidgetControls();
    RecalcLayout();
}

LRESULT CTVTrackStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // The base class goes first, and its -1 is passed on because that makes the window's
        // creation fail. With deferred widgets the answer is 0, and MakeWidgets creates them when
        // the strip is first shown.
        if (CTVStripBase::WindowProc(message, wParam, lParam) == -1)
            return -1;
        return m_widgetsDeferred ? 0 : CreateWidgetControls();
    }
    // Whatever shows the strip, its widgets are there before it paints.
    if (message == WM_SHOWWINDOW && wParam)
        MakeWidgets();
    if (message == WM_PAINT) {
        // The paint order is back to front: header tiles, body, controls, then the focus mark over
        // them. The message ends here without the base class; CPaintDC validates the painted
        // region.
        CPaintDC dc(this);
        PaintBackground(&dc);
        FillBody(&dc);
        DrawHeaderControls(&dc, &m_client);
        DrawBodyControls(&dc, &m_client);
        DrawFocusMark(&dc);
        return 0;
    }
    if (message == WM_LBUTTONDBLCLK) {
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The area is worked out before the base class handles the double-click, which might
        // change the strip.
        const int area = HitTestArea(pt);
        const LRESULT result = CTVStripBase::WindowProc(message, wParam, lParam);
        // The borders and the bottom area have their own double-clicks; a control takes its own.
        if (area == kAreaTopBorder || area == kAreaBottomBorder || area == kAreaBottom || ControlFromPoint(pt))
            return result;
        // With Shift the double-click goes to the frame as a command, otherwise to the pane; the
        // base class's result is returned in both cases.
        if (wParam & MK_SHIFT) {
            if (CWnd* frame = GetParentFrame())
                frame->SendMessage(WM_COMMAND, kCmdFrameDoubleClick, 0);
        } else if (CWnd* parent = GetParent()) {
            parent->SendMessage(WM_COMMAND, kCmdPaneDoubleClick, 0);
        }
        return result;
    }
    return CTVStripBase::WindowProc(message, wParam, lParam);
}

// Describes the parameter by the track container, the track id and the parameter's GUID, so no
// pointer to the track is handed to the control.
HRESULT CTVTrackStrip::AttachTrackParam(CTVControl* control, const GUID& parameter, const GUID* type, double neutral,
                                        double current, std::uint32_t index) {
    CString name;
    name.Format(CString(resources::loadString(kConnectionNameString).c_str()), m_objectId);
    const CString label = GetGuidNameString(parameter);
    return control->AttachParam(name.GetString(), neutral, current, type, &kTrackContainer,
                                static_cast<std::uint32_t>(m_objectId), &parameter, label.GetString(), index);
}

BOOL CTVTrackStrip::ShowEffectProperties() { return m_fx ? m_fx->OpenCurrentProperties(0) : FALSE; }

// Without a track or an existing chain nothing is set, and the control keeps what it had.
void CTVTrackStrip::BindEffectsChain(int kind) {
    CTrack* track = GetTrack();
    IFxChain* chain = nullptr;
    if (m_fx && track && track->GetStrip().GetFxContainer(&chain, FALSE, nullptr) && chain)
        m_fx->SetChain(chain, kind, TRUE);
}

// Shows the preferred number of cells, limited to what fits but not below five: 12 preferred with
// room for 8 gives 8, while 3 preferred gives 5. The minimum wins over the fit, so a very narrow
// strip gets a row wider than itself. Between n cells lie n - 1 gaps.
void CTVTrackStrip::SizeChainRow() {
    const int w = CTVLayoutMgr::CellWidth();
    const int fit = CTVLayoutMgr::FitCellCount(GetStripSize().cx, 1);
    const int n = std::max(5, std::min(m_fx->GetPreferredSize(), fit));
    const SIZE size{(n - 1) * CTVLayoutMgr::kCellGap + n * w, TVStripFontHeight()};
    m_fx->SetSize(&size, FALSE);
}

// The width for the preferred number of cells, without the limits that SizeChainRow applies.
int CTVTrackStrip::ChainListWidth() {
    const int n = m_fx->GetPreferredSize();
    return (n - 1) * CTVLayoutMgr::kCellGap + n * CTVLayoutMgr::CellWidth();
}

// Paints the header band only; FillBody does what lies below. Tiles come first, then PaintExtra,
// then the number and separators, and last the folder indent, which covers the tiles at the left
// edge.
void CTVTrackStrip::PaintBackground(CDC* dc) {
    const RECT band{m_client.left, m_client.top, m_client.right, m_client.top + kHeaderHeight};
    if (!dc->RectVisible(&band))
        return;
    // The header's tiles, bluer while this is the current track; while the track is selected its
    // number field has tiles of its own and the others start right of it.
    CSelection* selection = m_document ? m_document->GetSelection() : nullptr;
    const bool current = m_document && m_document->GetCurrentTrack() == m_objectId;
    const bool selected = selection && selection->CheckTrackSelected(m_objectId, FALSE);
    TileHeader(dc, current ? kCurrentTilePicture : kTilePicture, selected ? m_numberField.right : band.left,
               band.right, band.top, kHeaderHeight);
    if (selected)
        TileHeader(dc, kSelectedNumberTilePicture, m_numberField.left, m_numberField.right, band.top, kHeaderHeight);
    PaintExtra(dc);
    dc->SetBkMode(TRANSPARENT);
    CTrack* track = GetTrack();
    if (track && track->GetSeq()) {
        CString number;
        // The index counts from 0 and the label from 1, so the first track shows 1.
        number.Format(u"%d", track->GetSeq()->GetTrackIndex(m_objectId) + 1);
        dc->SetTextColor(GetColorFromTable(kColorNumber));
        RECT field = m_numberField;
        dc->DrawText(number, &field, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        DrawSeparator(dc, m_numberField.right - 1, band.top + 2, band.bottom - 2);
    }
    // Separators after the name and, while the peak label shows, after the input-echo button.
    CTVMuteButton* slot = GetShownMuteButton();
    // Drawn only if more than 6 pixels separate the name from the mute button: with the name
    // ending at 100, a button at 107 gets a line at 104 and one at 106 gets none.
    if (m_name && m_name->IsVisible() && slot && m_name->GetRect().right + 6 < slot->GetRect().left)
        DrawSeparator(dc, m_name->GetRect().right + 4, band.top + 2, band.bottom - 2);
    if (m_recordMeters && m_echo)
        DrawSeparator(dc, m_echo->GetRect().right + 5, band.top + 2, band.bottom - 2);
    if (!m_indent)
        return;
    const RECT indent{m_client.left, band.top, m_client.left + m_indentWidth, band.bottom};
    dc->FillSolidRect(&indent, GetColorFromTable(kColorIndent));
    CPen line;
    line.CreatePen(PS_SOLID, 1, GetColorFromTable(kColorLine));
    // Keeps the device context's own pen. It is put back at the end, after the second pen has
    // replaced the first, so neither pen is still selected when it is destroyed.
    HGDIOBJ old = dc->SelectObject(static_cast<HPEN>(line));
    dc->MoveTo(m_indentWidth, band.top);
    dc->LineTo(m_indentWidth, band.bottom);
    CPen tree;
    tree.CreatePen(PS_SOLID, 1, GetColorFromTable(kColorTree));
    dc->SelectObject(static_cast<HPEN>(tree));
    const int x = (m_iconRect.right - m_iconRect.left) / 2;
    const int middle = band.top + (band.bottom - band.top) / 2;
    // The tree line comes down to the middle and turns to the strip; it goes on down while
    // further rows of the folder follow.
    dc->MoveTo(x, band.top);
    dc->LineTo(x, middle);
    dc->LineTo(m_indentWidth, middle);
    if (m_folderContinues) {
        // The horizontal line left the drawing position at the indent's edge, so it is moved back
        // before going down.
        dc->MoveTo(x, middle);
        dc->LineTo(x, band.bottom);
    }
    dc->SelectObject(old);
}

// The base class fills the whole body first and the indent is painted over it. A strip no taller
// than its header has no body and stops at the height test.
void CTVTrackStrip::FillBody(CDC* dc) {
    CTVStripBase::FillBody(dc);
    if (!m_indent)
        return;
    const RECT indent{m_client.left, m_client.top + kHeaderHeight, m_client.left + m_indentWidth, m_client.bottom};
    if (indent.bottom <= indent.top)
        return;
    dc->FillSolidRect(&indent, GetColorFromTable(kColorIndent));
    // The indent's edge, and the folder's tree line going on down while the folder continues.
    DrawSeparator(dc, m_indentWidth, indent.top, indent.bottom);
    if (m_folderContinues) {
        CPen tree;
        tree.CreatePen(PS_SOLID, 1, GetColorFromTable(kColorTree));
        HGDIOBJ old = dc->SelectObject(static_cast<HPEN>(tree));
        dc->MoveTo(m_indentWidth / 2, indent.top);
        dc->LineTo(m_indentWidth / 2, indent.bottom);
        dc->SelectObject(old);
    }
}

// Works in three steps: states from the other command targets, the strip's own folder items, then
// the base class. Without a usable menu only the base class is called.
void CTVTrackStrip::UpdateContextMenu(CMenu* menu) {
    if (!menu || !menu->GetSafeHmenu()) {
        CTVStripBase::UpdateContextMenu(menu);
        return;
    }
    HMENU handle = menu->GetSafeHmenu();
    // The items that are the document's, the pane's or its frame's commands take the state their
    // update handlers give them, by position in the full menu (the strip removes items later).
    // The pane receives the commands the strip forwards, so it answers for them too.
    static constexpr UINT kDocumentItems[] = {32927, 32994, 33572, 32993, 32917};
    static constexpr UINT kPaneItems[] = {32785, 32929, 33949, 33957, 33951, 33958,
                                          33953, 33954, 33996, 34000, 33445, 33446};
    static constexpr UINT kFrameItem = 33693;
    CWnd* pane = GetParent();
    CWnd* frame = pane ? pane->GetParentFrame() : nullptr;
    CMenuCmdUI state;
    state.m_hMenu = handle;
    const int items = ::GetMenuItemCount(handle);
    // GetMenuItemCount answers -1 on failure; the limit becomes 0 then and the loop below does not
    // run.
    state.m_nIndexMax = static_cast<UINT>(std::max(items, 0));
    for (int i = 0; i < items; ++i) {
        // A submenu has no command and yields an id that matches no list, so it is skipped like an
        // item of the strip's own.
        const UINT id = ::GetMenuItemID(handle, i);
        CCmdTarget* target = nullptr;
        if (std::find(std::begin(kDocumentItems), std::end(kDocumentItems), id) != std::end(kDocumentItems))
            target = m_document;
        else if (std::find(std::begin(kPaneItems), std::end(kPaneItems), id) != std::end(kPaneItems))
            target = pane;
        else if (id == kFrameItem)
            target = frame;
        if (!target)
            continue;
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = id;
        // FALSE leaves an item as it is when its target has no handler, instead of greying it.
        state.DoUpdate(target, FALSE);
    }
    CTrack* track = GetTrack();
    CFolderTrackColl* folders = track && track->GetSeq() ? track->GetSeq()->GetFolderColl() : nullptr;
    std::int32_t folderOfTrack = -1;
    // A track already in a folder can leave it but is not offered a new folder or a move;
    // recording greys the new-folder command as well.
    const BOOL inFolder = folders && folders->FindFolderOfTrack(m_objectId, &folderOfTrack) == S_OK;
    ::EnableMenuItem(handle, kCmdNewFolder,
                     MF_BYCOMMAND | (track_inputs::IsRecording() || inFolder ? MF_GRAYED : MF_ENABLED));
    ::EnableMenuItem(handle, kCmdLeaveFolder, MF_BYCOMMAND | (inFolder ? MF_ENABLED : MF_GRAYED));
    // Emptied even if no submenu follows, so OnContextCommand cannot match an item of an earlier
    // menu.
    m_folderItems.clear();
    // The folder item stands at position 6 of the full menu; a strip kind that took items out
    // above it finds it by its command.
    int folderPosition = kFolderMenuPosition;
    // An item that already carries a submenu has no command id to find, in which case the fixed
    // position stands.
    for (int i = 0; i < ::GetMenuItemCount(handle); ++i)
        if (::GetMenuItemID(handle, i) == kCmdMoveToFolder) {
            folderPosition = i;
            break;
        }
    if (folders && !inFolder && ::GetMenuItemCount(handle) > folderPosition) {
        HMENU popup = ::CreatePopupMenu();
        std::vector<std::int32_t> ids;
        folders->GetFolderIds(&ids);
        // Items are numbered in folder order. Folders 7 and 9 get kFirstFolderItem and the number
        // after it, and the next one is the new-folder item, stored with -1.
        UINT item = kFirstFolderItem;
        for (std::int32_t id : ids) {
            CString name;
            folders->GetFolderDisplayName(id, &name);
            ::AppendMenuW(popup, MF_STRING, item, name.GetString());
            m_folderItems.emplace_back(item++, id);
        }
        if (!ids.empty())
            ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(popup, MF_STRING, item, CString(resources::loadString(kNewFolderString).c_str()).GetString());
        m_folderItems.emplace_back(item, -1);
        // The text is saved because ModifyMenuW replaces it along with the item, which takes over
        // the popup.
        WCHAR text[256] = {};
        ::GetMenuStringW(handle, folderPosition, text, 255, MF_BYPOSITION);
        ::ModifyMenuW(handle, folderPosition, MF_BYPOSITION | MF_POPUP | MF_STRING,
                      reinterpret_cast<UINT_PTR>(popup), text);
        ::EnableMenuItem(handle, folderPosition, MF_BYPOSITION | MF_ENABLED);
    }
    // Comes last because the code above goes by positions in the menu, which would shift if items
    // were removed first.
    CTVStripBase::UpdateContextMenu(menu);
}

// Looks in the folder items first, then in the forwarded commands, then among the strip's own;
// what is left goes to the base class.
BOOL CTVTrackStrip::OnContextCommand(UINT id) {
    // The table was filled when the menu was prepared. A folder value of -1 comes from the
    // new-folder item.
    for (const auto& [item, folder] : m_folderItems)
        if (item == id) {
            if (m_document)
                MoveTracksIntoFolder(m_document, m_objectId, folder);
            return TRUE;
        }
    // The pane's own commands go to it unchanged.
    static constexpr UINT kForwarded[] = {32778, 32785, 32917, 32927, 32929, 32993, 32994, 33520, 33572,
                                          33949, 33951, 33953, 33954, 33957, 33958, 33996, 34000};
    if (std::find(std::begin(kForwarded), std::end(kForwarded), id) != std::end(kForwarded)) {
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, id, 0);
        return TRUE;
    }
    CTrack* track = GetTrack();
    // The index is read when the command runs, since tracks may have moved. It is -1 if the track
    // has gone, and the insert commands then do nothing. New tracks are inserted at this track's
    // own position.
    const std::int32_t position = track && track->GetSeq() ? track->GetSeq()->GetTrackIndex(m_objectId) : -1;
    switch (id) {
        case kCmdInsertAudioTrack:
            if (m_document && position >= 0)
                InsertAudioTrackAt(m_document, position, FALSE, -1);
            return TRUE;
        case kCmdInsertMidiTrack:
            if (m_document && position >= 0)
                InsertMidiTrackAt(m_document, position, FALSE, -1);
            return TRUE;
        case kCmdLeaveFolder: {
            // The folder is looked up afresh, so a track that has left its folder meanwhile is not
            // moved.
            CFolderTrackColl* folders = track && track->GetSeq() ? track->GetSeq()->GetFolderColl() : nullptr;
            std::int32_t folder = -1;
            if (m_document && folders && folders->FindFolderOfTrack(m_objectId, &folder) == S_OK)
                MoveTracksOutOfFolder(m_document, m_objectId, folder);
            return TRUE;
        }
        default:
            return CTVStripBase::OnContextCommand(id);
    }
}

void CTVTrackStrip::DrawIconPicture(CDC* dc, UINT id) {
    // The number travels in the pointer argument, as MAKEINTRESOURCE would pass it. If the picture
    // cannot be loaded, the header stays as painted.
    HBITMAP picture = ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id)));
    if (!picture)
        return;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    // The bitmap must be deselected again before DeleteObject, which cannot delete one still
    // selected in a device context. The picture is stretched to the icon rectangle, and its light
    // grey pixels stay transparent.
    HGDIOBJ old = memory.SelectObject(picture);
    BITMAP info{};
    ::GetObjectW(picture, sizeof info, &info);
    ::TransparentBlt(dc->GetSafeHdc(), m_iconRect.left, m_iconRect.top, m_iconRect.right - m_iconRect.left,
                     m_iconRect.bottom - m_iconRect.top, memory.GetSafeHdc(), 0, 0, info.bmWidth, info.bmHeight,
                     RGB(192, 192, 192));
    memory.SelectObject(old);
    ::DeleteObject(picture);
}
