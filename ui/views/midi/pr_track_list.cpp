/*
 * Fills a child list box with the frame's track list, paints its entries and turns mouse and key
 * input into calls on the frame, the document and the tracks. The view owns the list box, creates
 * it in WM_CREATE and passes the owner-draw and selection messages, which Windows sends to the
 * parent, back to it. Both sides share LayoutEntry, so painting, hit testing and tooltips agree on
 * the rectangles. The list box keeps a track id as item data and looks up the track when it is
 * needed. FillList must run after the frame's list changes, since rows are matched to tracks by
 * position.
 */
#include "ui/views/midi/pr_track_list.h"

#include <algorithm>

#include "foundation/text/colour.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "foundation/ui/drawing.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/pr_frame.h"

namespace {

// The factory makes the view on the heap; the list box comes with it as a member, but its window
// exists only after the view's WM_CREATE.
const CRuntimeClass kPianoRollTrackListClass("CPianoRollTrackListView",
                                             []() -> CWnd* { return new CPianoRollTrackListView; });

// Disabled rather than hidden scroll bar while the entries fit (the list box ignores it).
constexpr DWORD kListDisableNoScroll = 0x1000;

constexpr COLORREF kLockedGrey = RGB(0xC0, 0xC0, 0xC0);
// Update hints the pane acts on.
constexpr LPARAM kHintTrackGone = 19, kHintTracksChanged = 20, kHintCurrentTrack = 23;

// Draw3dRect takes the colour of the top and left edges first, then that of the bottom and right
// ones, so swapping the two system colours turns a raised frame into a sunken one.
void PrtlFrameRect(CDC& dc, const RECT& r, bool sunken) {
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    dc.Draw3dRect(&r, sunken ? shadow : light, sunken ? light : shadow);
}

// The high bit of GetKeyState means the key is down, as of the message being handled rather than
// at this very instant.
bool PrtlShiftDown() {
    return (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

}  // namespace

const CRuntimeClass* GetPianoRollTrackListClass() {
    return &kPianoRollTrackListClass;
}

// ---------------------------------------------------------------- list box

CPianoRollTrackListBox::~CPianoRollTrackListBox() = default;

// Measures the font before it makes the window: an owner-drawn list box asks its parent for the
// item height while it is being created, and the view answers from EntryHeight. With a line height
// of 16 the unit is 5 * 16 / 4 = 20 and an entry is 45 pixels high. FALSE makes the view's own
// creation fail.
BOOL CPianoRollTrackListBox::Create(CWnd* parent) {
    const DisplayFonts& fonts = GetDisplayFonts();
    m_unit = (5 * std::max(fonts.lineHeight, 8)) / 4;
    m_avgChar = std::max(fonts.avgCharWidth, 1);
    // The font is borrowed from the shared display fonts and is not deleted here.
    m_font = fonts.normal;
    RECT r{};
    ::GetClientRect(parent->m_hWnd, &r);
    // LBS_NOTIFY is what makes the parent receive LBN_SELCHANGE. LBS_NOINTEGRALHEIGHT lets the box
    // fill the pane exactly instead of shrinking to whole entries. Without LBS_HASSTRINGS an item
    // holds just its 32-bit or pointer-sized data, which is where the track id goes.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOTIFY |
                        LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | kListDisableNoScroll;
    HWND list = CreateWindowExW(
        0, u"LISTBOX", u"", style, 0, 0, r.right, r.bottom, parent->m_hWnd,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kPianoRollTrackListId)), nullptr, nullptr);
    // Subclassing routes the messages of the plain list box through WindowProc below, which the
    // toggles and arrow keys depend on.
    if (!list || !SubclassWindow(list))
        return FALSE;
    ::SendMessageW(list, LB_SETITEMHEIGHT, 0, EntryHeight());
    m_tooltip = std::make_unique<COurToolTipCtrl>();
    if (!m_tooltip->Create(this, 0x01))
        return FALSE;
    if (m_font)
        ::SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    return TRUE;
}

// Gives -1 for a missing window, for an index out of range and for the spacer, whose item data is
// -1, so callers need a single test for a negative id.
std::int32_t CPianoRollTrackListBox::TrackIdAt(int index) const {
    if (!m_hWnd || index < 0 ||
        index >= static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)))
        return -1;
    return static_cast<std::int32_t>(
        ::SendMessageW(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// Works from the item's present rectangle, so the result follows scrolling and is valid until the
// next scroll or resize. All rectangles stay empty when the list box has no such item, and
// PtInRect then matches none of them.
PianoRollEntryLayout CPianoRollTrackListBox::LayoutEntry(int index) const {
    PianoRollEntryLayout out;
    RECT item{};
    if (!m_hWnd || ::SendMessageW(m_hWnd, LB_GETITEMRECT, static_cast<WPARAM>(index),
                                  reinterpret_cast<LPARAM>(&item)) < 0)
        return out;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int u = m_unit;
    // Two rows of u pixels with a margin of 1 above and below and a gap of 3 make up the 2u + 5 of
    // EntryHeight. With u = 20 and an item top of 45, the first row covers 46 to 66 and the second
    // 69 to 89, inside an item that ends at 90. Change both places together.
    const int x = item.left + 1, y1 = item.top + 1, y2 = y1 + u + 3;
    out.shown = RECT{x, y1, x + u, y1 + u};
    out.lock = RECT{x + u, y1, x + 2 * u, y1 + u};
    out.name = RECT{out.lock.right + m_avgChar / 2, y1, client.right, y1 + u};
    out.mute = RECT{x, y2, x + u, y2 + u};
    out.solo = RECT{x + u, y2, x + 2 * u, y2 + u};
    out.record = RECT{x + 2 * u, y2, x + 3 * u, y2 + u};
    out.port = RECT{out.record.right + m_avgChar / 2, y2, client.right, y2 + u};
    return out;
}

// Skips erasing the background, because DrawItem fills the whole entry itself; erasing first would
// add flicker.
void CPianoRollTrackListBox::invalidate(const RECT& r) {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, &r, FALSE);
}

// Paints one entry from the current state of the frame and the track, caching nothing, so an
// invalidated rectangle is enough to show a change. An item id of -1 is what Windows sends for an
// empty list box that has the focus.
void CPianoRollTrackListBox::DrawItem(const DRAWITEMSTRUCT* item) {
    if (!item || static_cast<int>(item->itemID) < 0)
        return;
    CDC& dc = *CDC::FromHandle(item->hDC);
    const int index = static_cast<int>(item->itemID);
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    dc.FillSolidRect(&item->rcItem, selected ? LightenColor(face, 0.35) : face);
    if (selected)
        PrtlFrameRect(dc, item->rcItem, true);
    dc.SetBkMode(TRANSPARENT);
    // The spacer has the id -1 and a track may have left the document before the list is refilled;
    // in both cases the entry keeps just the background painted above.
    const std::int32_t id = static_cast<std::int32_t>(item->itemData);
    CTrack* track = (m_doc && id >= 0) ? m_doc->GetTrackById(id) : nullptr;
    if (!track || !m_frame)
        return;
    const PianoRollEntryLayout l = LayoutEntry(index);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    CPianoRollTrackSet& set = m_frame->Tracks();

    const bool shown = set.IsShown(id);
    dc.FillSolidRect(&l.shown, shown ? m_frame->GetOwnTrackColor(id) : window);
    // A shown drum track gets an overlay on its colour when it is not the current drum track and
    // plays to a different output port. With the current drum track on port 2, another drum track
    // on port 3 is marked and one on port 2 is not. The second lookup guards against a current
    // drum track that the document no longer has.
    const std::int32_t drum = m_frame->GetCurrentTrack(CPianoRollViewFrame::kDrumKind);
    if (shown && drum != -1 && drum != id && set.IsDrumTrack(id) && m_doc->GetTrackById(drum)) {
        CTrack* drumTrack = m_doc->GetTrackById(drum);
        if (drumTrack->GetStrip().GetOutputPort() != track->GetStrip().GetOutputPort()) {
            CShadeOverlay dots(item->hDC, 8, 8, 0, 0, 0, 0, RGB(0, 0, 0));
            dots.Draw(item->hDC, &l.shown);
        }
    }
    PrtlFrameRect(dc, l.shown, true);
    dc.FillSolidRect(&l.lock, set.IsLocked(id) ? kLockedGrey : window);
    PrtlFrameRect(dc, l.lock, true);

    // The previous font is kept so that it can be put back at the end; the device context belongs
    // to the sender of WM_DRAWITEM.
    HGDIOBJ oldFont = m_font ? dc.SelectObject(m_font) : nullptr;
    dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
    CString name;
    // The number comes from the document's index of the track, not from the row, so it can differ
    // from the entry's place in this list.
    name.Format(u"%d: ", m_doc->GetTrackIndex(id) + 1);
    name += track->GetName(FALSE);
    RECT nameRect = l.name;
    // DT_NOPREFIX keeps an ampersand in a track name visible instead of underlining the letter
    // after it.
    dc.DrawText(name, &nameRect, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    const std::int32_t port = track->GetStrip().GetOutputPort();
    CString portText;
    if (m_doc->GetSeq()) {
        COutPortEnum ports(m_doc->GetSeq());
        const std::u16string channel = ports.GetChannelName(port, track->GetStrip().channel.load());
        // A negative port has no number to show, so the channel name stands alone; port 0 with a
        // channel named X reads "1-X".
        if (port < 0)
            portText = channel.c_str();
        else
            portText.Format(u"%d-%s", port + 1, channel.c_str());
    }
    RECT portRect = l.port;
    dc.DrawText(portText, &portRect, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);

    struct Button {
        const RECT* r;
        bool on;
        COLORREF top, bottom;
        const char16_t* letter;
    };
    // Bit 0 of the status flags is the mute state, the same bit that onButtonDown tests when it
    // toggles.
    const Button buttons[3] = {
        {&l.mute, (track->GetStrip().GetStatusFlags() & 1) != 0, RGB(0xFF, 0xFF, 0x00),
         RGB(0xFF, 0xFF, 0xC0), u"M"},
        {&l.solo, track->GetStrip().solo != 0, RGB(0x00, 0xFF, 0x00), RGB(0xC0, 0xFF, 0xC0), u"S"},
        {&l.record, track->GetStrip().recordArmed != 0, RGB(0xFF, 0x00, 0x00),
         RGB(0xFF, 0xC0, 0xC0), u"R"},
    };
    for (const Button& b : buttons) {
        if (b.on)
            FillGradientRect(&dc, b.r, b.top, b.bottom, b.top);
        else
            dc.FillSolidRect(b.r, face);
        // A button that is on is framed as sunken, one that is off as raised, in addition to the
        // colour.
        PrtlFrameRect(dc, *b.r, b.on);
        RECT text = *b.r;
        dc.DrawText(CString(b.letter), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (oldFont)
        dc.SelectObject(oldFont);
}

// TRUE means that the press is used up and WindowProc keeps it from the drag list base class, so
// no selection or drag begins. FALSE lets the base class treat it as an ordinary press on the
// entry.
BOOL CPianoRollTrackListBox::onButtonDown(POINT pt) {
    const int count = static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0));
    const int top = static_cast<int>(::SendMessageW(m_hWnd, LB_GETTOPINDEX, 0, 0));
    // Division is enough because all entries have the same height: with entry 3 at the top and a
    // height of 45, a press at y = 100 lands on 3 + 2 = 5.
    const int index = top + pt.y / std::max(1, EntryHeight());
    // Nothing for no entry or the spacer.
    if (index < 0 || index >= count || !m_frame)
        return FALSE;
    // A press on the spacer is taken without effect, which keeps the spacer from being selected or
    // dragged.
    const std::int32_t id = TrackIdAt(index);
    if (id < 0)
        return TRUE;
    const PianoRollEntryLayout l = LayoutEntry(index);
    // The two toggles change state held by the frame, not by the track, so they come before the
    // track lookup and work without it.
    if (PtInRect(&l.shown, pt)) {
        m_frame->ShowTrack(id, m_frame->Tracks().IsShown(id) ? FALSE : TRUE);
        invalidate(l.shown);
        return TRUE;
    }
    if (PtInRect(&l.lock, pt)) {
        m_frame->LockTrack(id, m_frame->Tracks().IsLocked(id) ? FALSE : TRUE);
        invalidate(l.lock);
        return TRUE;
    }
    CTrack* track = m_doc ? m_doc->GetTrackById(id) : nullptr;
    if (!track)
        return FALSE;
    // The pane is named as the sender of the notifications below.
    CView* sender = dynamic_cast<CView*>(GetParent());
    if (PtInRect(&l.mute, pt)) {
        // The new state is worked out before SetMute, since the flags are read from the track
        // itself.
        const BOOL muted = (track->GetStrip().GetStatusFlags() & 1) ? FALSE : TRUE;
        track->SetMute(muted);
        // GetMuteGroup hands out a reference that must be released here. The group serves as a
        // test: when there is one, the new value is also passed on to the connected parameters, as
        // 1.0 for muted and 0.0 for unmuted.
        IParamConnectionGroup* group = nullptr;
        track->GetMuteGroup(&group);
        if (group) {
            track->NotifyParamGroups(kTrackMuteParam, muted ? 1.0 : 0.0);
            track->SetLinkedMute(muted);
            group->Release();
        }
        // The views hear of the change whether or not the track's mute has connection groups:
        // otherwise they would go on showing the track unmuted.
        m_doc->Notify(sender, 6, id);
        invalidate(l.mute);
        return TRUE;
    }
    if (PtInRect(&l.solo, pt)) {
        track->SetSolo(track->GetStrip().solo ? FALSE : TRUE);
        m_doc->Notify(sender, 6, id);
        invalidate(l.solo);
        return TRUE;
    }
    // While the transport plays, a press on the record button does not change the arming; it falls
    // through to FALSE and counts as a press on the entry.
    if (PtInRect(&l.record, pt) && !shell::IsTransportPlaying()) {
        {
            // The inner scope ends the pauser's life before the views are notified, so the pause
            // covers just the change of arming.
            CTransportPauser pause(track->GetSeq());
            track->SetRecordArm(track->GetStrip().recordArmed ? FALSE : TRUE);
        }
        m_doc->Notify(sender, 6, id);
        m_doc->Notify(sender, 8, id);
        invalidate(l.record);
        return TRUE;
    }
    return FALSE;
}

// Without a selection LB_GETCURSEL gives -1, which TrackIdAt turns into the id -1, so that case
// and the spacer both end at the check below.
void CPianoRollTrackListBox::onSelChange() {
    const int index = static_cast<int>(::SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0));
    const std::int32_t id = TrackIdAt(index);
    if (!m_doc || id < 0 || index >= m_doc->GetTrackCount(FALSE))
        return;
    m_doc->SetCurrentTrack(id, TRUE);
}

// The target is the row before which the entry goes. Because the count includes the spacer,
// dropping on the spacer's row moves an entry to the end: with three tracks that is target 3.
void CPianoRollTrackListBox::Dropped(int srcIndex, POINT pt) {
    // Erases the insertion mark first, so that it also goes away when the drop is refused below.
    DrawInsert(-1);
    const int count = static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0));
    const int target = ItemFromPt(pt, TRUE);
    if (!m_frame || srcIndex < 0 || srcIndex >= count || target < 0 || target >= count)
        return;
    // Inserting an entry before itself or before its successor leaves the order as it is, so the
    // move and the refill are saved.
    if (target == srcIndex || target == srcIndex + 1)
        return;
    m_frame->MoveTrack(srcIndex, target);
    if (auto* view = dynamic_cast<CPianoRollTrackListView*>(GetParent()))
        view->FillList();
}

// Stops one short of the count to leave out the spacer; a count of 0 runs no step.
void CPianoRollTrackListBox::RepaintColourToggles() {
    const int count = m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i + 1 < count; ++i)
        invalidate(LayoutEntry(i).shown);
}

// Sees presses and arrow keys before the drag list base class does; whatever is not used up here
// goes on to it.
LRESULT CPianoRollTrackListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            // A quick second click on a toggle or button toggles it again.
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (onButtonDown(pt))
                return 0;
            break;
        }
        case WM_KEYDOWN:
            // Left and right scroll the grid pane sideways. They are swallowed even without a
            // frame, as a list box would otherwise move its selection with them.
            if (wParam == VK_LEFT || wParam == VK_RIGHT) {
                if (m_frame) {
                    CSplitterWndEx& inner = m_frame->GetInnerSplitter();
                    // In an MFC scroll code the low byte is the horizontal action and the high
                    // byte the vertical one; 0xFF there asks for no vertical scrolling. SB_LINEUP
                    // and SB_LINEDOWN have the same values as line left and line right.
                    if (auto* grid = dynamic_cast<CView*>(m_frame->GetInnerPane(2, 1)))
                        inner.DoScroll(
                            grid,
                            wParam == VK_LEFT ? (SB_LINEUP | 0xFF00u) : (SB_LINEDOWN | 0xFF00u),
                            TRUE);
                }
                return 0;
            }
            break;
        default:
            break;
    }
    return CDragListBox::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- view

CPianoRollTrackListView::~CPianoRollTrackListView() = default;

// Climbs the window parents past the splitters in between until it meets the frame. Gives null
// before the view has a window or when it is not inside such a frame, so callers must check.
CPianoRollViewFrame* CPianoRollTrackListView::GetFrame() const {
    for (HWND h = m_hWnd ? ::GetParent(m_hWnd) : nullptr; h; h = ::GetParent(h)) {
        if (auto* frame = dynamic_cast<CPianoRollViewFrame*>(CWnd::FromHandlePermanent(h)))
            return frame;
    }
    return nullptr;
}

// Rebuilds all rows from the frame's list, with row i for list entry i, and selects the document's
// current track. Redrawing is off meanwhile, so that the rows do not flicker in one by one.
void CPianoRollTrackListView::FillList() {
    HWND list = m_list.m_hWnd;
    CPianoRollViewFrame* frame = GetFrame();
    if (!list || !frame)
        return;
    m_list.SetFrame(frame);
    m_list.SetDocument(frame->GetProjectDocument());
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // Stays -1 when the current track is not listed; LB_SETCURSEL then clears the selection. That
    // message sends no LBN_SELCHANGE, so filling the list does not set the document's current
    // track in turn.
    int selected = -1;
    CQuorvaneDoc* doc = frame->GetProjectDocument();
    const std::int32_t current = doc ? doc->GetCurrentTrack() : -1;
    COurToolTipCtrl* tips = m_list.GetToolTips();
    const auto& tracks = frame->GetTrackList();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const int index = static_cast<int>(i);
        ::SendMessageW(list, LB_INSERTSTRING, i, reinterpret_cast<LPARAM>(u""));
        ::SendMessageW(list, LB_SETITEMDATA, i, tracks[i]);
        if (tracks[i] == current)
            selected = index;
        // The row must be inserted already, because its rectangle is asked from the list box.
        const PianoRollEntryLayout l = m_list.LayoutEntry(index);
        if (tips) {
            // Row i owns the tool ids 2i and 2i + 1, so row 3 has 6 and 7. An earlier fill may
            // have registered them, hence the removal before they are added again.
            tips->DelTool(&m_list, static_cast<UINT_PTR>(2 * index));
            tips->DelTool(&m_list, static_cast<UINT_PTR>(2 * index + 1));
            if (LPCWSTR text = LoadResString(kShownToggleTipString))
                tips->AddRectTool(&m_list, text, &l.shown, static_cast<UINT_PTR>(2 * index));
            if (LPCWSTR text = LoadResString(kLockToggleTipString))
                tips->AddRectTool(&m_list, text, &l.lock, static_cast<UINT_PTR>(2 * index + 1));
        }
    }
    // The spacer's -1 is the mark by which the other methods recognise it, and its row gives a
    // drag a place to drop after the last track.
    const LRESULT spacer = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
    ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(spacer), static_cast<LPARAM>(-1));
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

// Moves the selection without rebuilding the rows. The colour toggles are repainted as well,
// because the overlay in DrawItem depends on which drum track is current.
void CPianoRollTrackListView::SyncSelection() {
    CPianoRollViewFrame* frame = GetFrame();
    CQuorvaneDoc* doc = frame ? frame->GetProjectDocument() : nullptr;
    if (!m_list.m_hWnd || !doc)
        return;
    const std::int32_t current = doc->GetCurrentTrack();
    int selected = -1;
    const int count = static_cast<int>(::SendMessageW(m_list.m_hWnd, LB_GETCOUNT, 0, 0));
    for (int i = 0; i + 1 < count; ++i) {
        if (m_list.TrackIdAt(i) == current)
            selected = i;
    }
    ::SendMessageW(m_list.m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    m_list.RepaintColourToggles();
}

// Show all with Shift locks all listed tracks, and hide all with Shift unlocks them. Invert reads
// the state of each track just before changing it, so a mix of states is flipped track by track.
BOOL CPianoRollTrackListView::OnListCommand(UINT id) {
    CPianoRollViewFrame* frame = GetFrame();
    if (!frame)
        return FALSE;
    const bool locks = PrtlShiftDown();
    // Loops over a copy, so a change of the frame's list during the calls below cannot disturb the
    // iteration.
    const std::vector<std::int32_t> tracks = frame->GetTrackList();
    CPianoRollTrackSet& set = frame->Tracks();
    for (std::int32_t track : tracks) {
        BOOL on = id == ID_PR_SHOW_ALL ? TRUE : FALSE;
        if (id == ID_PR_INVERT_SHOWN)
            on = (locks ? set.IsLocked(track) : set.IsShown(track)) ? FALSE : TRUE;
        if (locks)
            frame->LockTrack(track, on);
        else
            frame->ShowTrack(track, on);
    }
    if (m_list.m_hWnd)
        ::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
    return TRUE;
}

// In MFC routing a non-null handler info asks who would handle the command instead of running it,
// so such a query goes to the base class. The three commands are enabled regardless of the list's
// contents.
BOOL CPianoRollTrackListView::OnCmdMsg(UINT nID, int nCode, void* pExtra,
                                       AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (nID == ID_PR_SHOW_ALL || nID == ID_PR_HIDE_ALL || nID == ID_PR_INVERT_SHOWN) {
        if (nCode == CN_COMMAND && !pExtra && !pHandlerInfo)
            return OnListCommand(nID);
        if (nCode == CN_UPDATE_COMMAND_UI && pExtra) {
            static_cast<CCmdUI*>(pExtra)->Enable(TRUE);
            return TRUE;
        }
    }
    return CView::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// The base class triggers an update with hint 0, which OnUpdate ignores, so the first fill has to
// be made here.
void CPianoRollTrackListView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    m_list.SetDocument(dynamic_cast<CQuorvaneDoc*>(GetDocument()));
    FillList();
}

void CPianoRollTrackListView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    CPianoRollViewFrame* frame = GetFrame();
    // Drops the low hints, among them the 0 of a plain MFC update, and everything that arrives
    // before the frame can be found.
    if (hint < 5 || !frame)
        return;
    switch (hint) {
        case 5:
        case 6:
        case 9:
        case 26:
            if (m_list.m_hWnd)
                ::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
            break;
        case kHintTrackGone: {
            // For this hint the object argument carries a track id in place of a pointer and must
            // not be dereferenced.
            const auto id = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
            if (frame->RemoveTrack(id))
                FillList();
            break;
        }
        case kHintTracksChanged:
            if (frame->SyncWithDocument())
                FillList();
            break;
        case kHintCurrentTrack:
            // Passes the new current track to the frame; the rows are not rebuilt for it.
            if (CQuorvaneDoc* doc = frame->GetProjectDocument())
                frame->SetCurrentTrack(doc->GetCurrentTrack());
            break;
        default:
            break;
    }
}

LRESULT CPianoRollTrackListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // The base class comes first so that the view is set up before it gets a child.
            // Returning -1 from WM_CREATE makes Windows destroy the window.
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            if (result == -1 || !m_list.Create(this))
                return -1;
            return result;
        }
        case WM_SIZE:
            // A WM_SIZE can arrive before the list box exists, and a minimized size would shrink
            // it to nothing.
            if (wParam != SIZE_MINIMIZED && m_list.m_hWnd)
                ::MoveWindow(m_list.m_hWnd, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            break;
        case WM_MEASUREITEM:
            // This can arrive from inside CPianoRollTrackListBox::Create, before the list box is
            // subclassed, so EntryHeight may depend on nothing but the font metrics.
            if (wParam == kPianoRollTrackListId) {
                reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight =
                    static_cast<UINT>(m_list.EntryHeight());
                return TRUE;
            }
            break;
        case WM_DRAWITEM:
            if (wParam == kPianoRollTrackListId) {
                m_list.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            }
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == kPianoRollTrackListId && HIWORD(wParam) == LBN_SELCHANGE) {
                m_list.onSelChangeFromParent();
                return 0;
            }
            break;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
