// The tempo label strip and the tempo list.
#include "ui/views/time/tempo_panes.h"

#include <algorithm>
#include <cstdint>

#include <string>

#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "platform/system/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/views/splitter_ex.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/time/tempo_edits.h"
#include "ui/views/time/tempo_frame.h"
#include "ui/views/time/tempo_tools.h"
#include "ui/views/time/tempo_view.h"

namespace {

// Each runtime class pairs a class name with a factory that makes the pane with new, so a window
// can be created from the pointer that Class() returns without its type being known there.
const CRuntimeClass kTempoLabelViewClass("CTempoLabelView", []() -> CWnd* { return new CTempoLabelView; });
const CRuntimeClass kTempoListViewClass("CTempoListView", []() -> CWnd* { return new CTempoListView; });

// Null until SetTempoDialogRunner is called. While it is null, CanInsert and CanEdit answer FALSE,
// so the insert and properties commands stay disabled; deleting needs no dialog and still works.
TempoDialogRunner g_tempoDialog = nullptr;

// Rounds a 16.16 fixed-point tick count to the nearest whole tick: the shift drops the fraction,
// and bit 15, worth half a tick, is added back. 0x28000 (2.5) gives 2 + 1 = 3, while 0x27FFF gives
// 2.
std::int32_t WholeTicks(std::int64_t uticks) {
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

}  // namespace

void SetTempoDialogRunner(TempoDialogRunner runner) { g_tempoDialog = runner; }
TempoDialogRunner GetTempoDialogRunner() { return g_tempoDialog; }

// ---------------------------------------------------------------- label strip

const CRuntimeClass* CTempoLabelView::Class() { return &kTempoLabelViewClass; }

// Tempo units per pixel, read from the graph on each call so that both panes keep one zoom. Zero
// means there is no graph yet, and callers that divide must test for it.
std::int32_t CTempoLabelView::Scale() const { return tempoView ? tempoView->tempoPerPixel : 0; }

void CTempoLabelView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // The graph is looked up at row 1, column 1 of the shared splitter. If the parent is no
    // splitter, tempoView stays as it was and nothing is disabled.
    if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent())) {
        tempoView = dynamic_cast<CTempoView*>(splitter->GetPane(1, 1));
        if (CWnd* bar = splitter->GetDlgItem(static_cast<int>(CSplitterWnd::kFirstHScroll)); bar && bar->m_hWnd)
            ::EnableWindow(bar->m_hWnd, FALSE);
    }
}

void CTempoLabelView::OnDraw(CDC* cdc) {
    HDC dc = cdc->GetSafeHdc();
    RECT clip{};
    ::GetClipBox(dc, &clip);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    HBRUSH face = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    ::FillRect(dc, &client, face);
    ::DeleteObject(face);
    const std::int32_t scale = Scale();
    // Before the graph exists there is no scale to divide by: the background alone.
    if (scale <= 0)
        return;
    // topTempo / scale is the y of tempo zero, so no label goes below it. With topTempo 12000 and
    // scale 50 that is y = 240, even if the clip box reaches further down.
    const int bottom = std::min<int>(clip.bottom, topTempo / scale);
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    // The replaced font and pen are kept so that both can be put back before the caller's DC is
    // returned.
    HGDIOBJ oldFont = GetDisplayFonts().normal ? ::SelectObject(dc, GetDisplayFonts().normal) : nullptr;
    HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    // Tempos are held in hundredths, so 12050 prints as 120.50. The line sits exactly at y and the
    // text starts one pixel under it.
    auto label = [&](int y, std::int32_t v) {
        ::MoveToEx(dc, 0, y, nullptr);
        ::LineTo(dc, clip.right, y);
        CString text;
        text.Format(u"%3d.%02d", v / 100, v % 100);
        ::TextOutW(dc, 0, y + 1, text.GetString(), text.GetLength());
    };
    // Labels stand 20 pixels apart, whatever the zoom, and the first is the highest multiple of
    // step not above topTempo. With topTempo 12345 and scale 10, step is 200, v starts at 12200
    // and y at 145 / 10 = 14; the next label is 12000 at y = 34.
    const std::int32_t step = 20 * scale;
    std::int32_t v = topTempo - topTempo % step;
    int y = (topTempo - v) / scale;
    while (v >= 0 && y <= bottom) {
        label(y, v);
        v -= step;
        y += 20;
    }
    if (topTempo / scale <= bottom)
        label(topTempo / scale, 0);
    ::SelectObject(dc, oldPen);
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

// Works out where a vertical scroll would put the top tempo. It reads and writes *top, not
// topTempo, and stores the result only when doScroll is set; with doScroll FALSE it just tells
// whether the scroll would be accepted.
BOOL CTempoLabelView::ScrollVertical(UINT code, UINT position, BOOL doScroll, std::int32_t* top,
                                     std::int32_t scale) {
    RECT client{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    // The tempo range the window shows: 200 pixels at scale 25 give 5000, that is 50.00, and a
    // line step of a fifth, 1000.
    const std::int32_t span = client.bottom * scale;
    // With the top at span + 1 the bottom edge lies at 1, just above tempo zero; the page and
    // bottom codes go no lower than this.
    const std::int32_t minTop = span + 1;
    const std::int32_t line = span / 5;
    // The vertical scroll code travels in the high byte of code; the low byte is ignored here.
    const UINT v = (code >> 8) & 0xFF;
    const std::int32_t t = *top;
    std::int32_t next = t;
    switch (v) {
        case SB_LINEUP:
            if (t >= CTempoView::kMaxTempo)
                return FALSE;
            next = std::min(t + line, CTempoView::kMaxTempo);
            break;
        case SB_LINEDOWN:
            if (t <= minTop)
                return FALSE;
            next = std::max(t - line, 0);
            break;
        // A page is the full visible range. When less than a page remains, the top goes to the
        // limit, and only a top already at the limit refuses the scroll.
        case SB_PAGEUP:
            if (t + span <= CTempoView::kMaxTempo)
                next = t + span;
            else if (t < CTempoView::kMaxTempo)
                next = CTempoView::kMaxTempo;
            else
                return FALSE;
            break;
        case SB_PAGEDOWN:
            if (t - span >= minTop)
                next = t - span;
            else if (t > minTop)
                next = span + 1;
            else
                return FALSE;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // The bar runs opposite to the tempo: position 0 puts kMaxTempo at the top, and larger
            // positions show lower tempos. A thumb that has not moved returns FALSE, which spares
            // OnScroll a repaint.
            if (t == CTempoView::kMaxTempo - static_cast<std::int32_t>(position))
                return FALSE;
            next = CTempoView::kMaxTempo - static_cast<std::int32_t>(position);
            break;
        case SB_TOP:
            if (t >= CTempoView::kMaxTempo)
                return FALSE;
            next = CTempoView::kMaxTempo;
            break;
        case SB_BOTTOM:
            if (t <= minTop)
                return FALSE;
            next = span + 1;
            break;
        default:
            return FALSE;
    }
    if (doScroll)
        *top = next;
    return TRUE;
}

BOOL CTempoLabelView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    // A high byte of 0xFF means that the code carries no vertical scroll, so the strip, which
    // moves only up and down, refuses it.
    if (((code >> 8) & 0xFF) == 0xFF)
        return FALSE;
    // Work on a copy, so that a mere query leaves topTempo alone.
    std::int32_t top = topTempo;
    if (!ScrollVertical(code, position, doScroll, &top, Scale()))
        return FALSE;
    // The repaint is forced at once instead of waiting for the next WM_PAINT, so the labels keep
    // up while the thumb is dragged.
    if (doScroll) {
        topTempo = top;
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        ::UpdateWindow(m_hWnd);
    }
    return TRUE;
}

// ---------------------------------------------------------------- list box

BOOL CTempoListBox::CreateBox(CWnd* parent) {
    // LBS_HASSTRINGS makes the owner-drawn box keep the row texts, which DrawItem reads back.
    // LBS_EXTENDEDSEL allows several rows to be selected, and LBS_NOINTEGRALHEIGHT lets the box
    // fill the pane exactly instead of shrinking to whole rows.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                        LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | LBS_EXTENDEDSEL |
                        0x1000 /* scroll bar shown disabled when not needed */;
    // Created with no size; the view's WM_SIZE stretches it over the pane. The child id is what
    // the view compares in its WM_COMMAND, WM_MEASUREITEM and WM_DRAWITEM cases.
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, u"LISTBOX", u"", style, 0, 0, 0, 0, parent->m_hWnd,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kTempoListBoxId)), nullptr, nullptr);
    if (!list || !SubclassWindow(list))
        return FALSE;
    // The floor of 8 pixels keeps rows visible if the font height is missing or tiny. The view's
    // WM_MEASUREITEM answer must use the same rule.
    const DisplayFonts& fonts = GetDisplayFonts();
    ::SendMessageW(list, LB_SETITEMHEIGHT, 0, std::max(fonts.lineHeight, 8));
    if (fonts.normal)
        ::SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.normal), FALSE);
    return TRUE;
}

int CTempoListBox::Count() const {
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)) : 0;
}

// Returns the rows in ascending order. CanDelete, OnSelChange and DeleteSelected rely on that when
// they use front() and back() or walk backwards. Comparing with > 0 also leaves out LB_ERR, which
// is negative.
std::vector<int> CTempoListBox::SelectedRows() const {
    std::vector<int> rows;
    const int n = Count();
    for (int i = 0; i < n; ++i)
        if (::SendMessageW(m_hWnd, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
            rows.push_back(i);
    return rows;
}

void CTempoListBox::DrawItem(const DRAWITEMSTRUCT* item) {
    // An itemID of -1 comes when the list is empty and only the focus is to be shown; there is no
    // row text to fetch then.
    if (!item || item->CtlID != kTempoListBoxId || item->itemID == static_cast<UINT>(-1))
        return;
    HDC dc = item->hDC;
    // The colours must be set before the empty opaque ExtTextOutW, which fills the whole row with
    // the background colour.
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    ::SetBkColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &item->rcItem, u"", 0, nullptr);
    HGDIOBJ oldFont = GetDisplayFonts().normal ? ::SelectObject(dc, GetDisplayFonts().normal) : nullptr;
    // Room for 129 characters and the terminator. A longer row, or a failed length query, leaves
    // the buffer empty, so the row is drawn without text rather than overrunning.
    WCHAR buffer[130] = {};
    const LRESULT len = ::SendMessageW(m_hWnd, LB_GETTEXTLEN, item->itemID, 0);
    if (len >= 0 && len < 130)
        ::SendMessageW(m_hWnd, LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(buffer));
    // One tab stop 32 pixels from the row's left edge.
    RECT text = item->rcItem;
    const std::u16string row(buffer);
    // With no tab, find gives npos and the min below falls back to the full length, so the whole
    // row is drawn as one column.
    const std::size_t tab = row.find(u'\t');
    ::DrawTextW(dc, row.c_str(), static_cast<int>(std::min(tab, row.size())), &text, DT_SINGLELINE | DT_NOPREFIX);
    if (tab != std::u16string::npos) {
        text.left = item->rcItem.left + 32;
        ::DrawTextW(dc, row.c_str() + tab + 1, static_cast<int>(row.size() - tab - 1), &text, DT_SINGLELINE | DT_NOPREFIX);
    }
    // The focus rectangle is drawn by XOR, so it has to come after the background and text.
    if (item->itemState & ODS_FOCUS)
        ::DrawFocusRect(dc, &item->rcItem);
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

BOOL CTempoListBox::PreTranslateMessage(MSG* msg) {
    // Enter, Insert and Delete are handled here and reported as consumed, so they are not
    // translated or dispatched any further.
    if (msg && msg->hwnd == m_hWnd && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_INSERT || msg->wParam == VK_DELETE)) {
        WindowProc(msg->message, msg->wParam, msg->lParam);
        return TRUE;
    }
    return CWnd::PreTranslateMessage(msg);
}

LRESULT CTempoListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_INSERT || wParam == VK_DELETE)) {
        const UINT command = wParam == VK_RETURN ? ID_TEMPO_LIST_PROPERTIES
                             : wParam == VK_INSERT ? ID_TEMPO_LIST_INSERT
                                                   : ID_TEMPO_LIST_DELETE;
        auto* view = dynamic_cast<CTempoListView*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
        // The same tests as the menu updates use, so a key cannot start a command whose menu item
        // is disabled. Without a tempo list view as parent, no key is enabled.
        const BOOL enabled = !view ? FALSE
                             : command == ID_TEMPO_LIST_INSERT ? view->CanInsert()
                             : command == ID_TEMPO_LIST_DELETE ? view->CanDelete()
                                                               : view->CanEdit();
        // The command is posted to the host frame, not run here, so this key message is finished
        // before a dialog opens or the rows are rebuilt. A refused key beeps.
        CWnd* host = view ? view->GetParentFrame() : nullptr;
        if (enabled && host && host->m_hWnd)
            ::PostMessageW(host->m_hWnd, WM_COMMAND, command, 0);
        else
            ::MessageBeep(0xFFFFFFFF);
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- list view

const CRuntimeClass* CTempoListView::Class() { return &kTempoListViewClass; }

CTempoListView::CTempoListView() {
    onCommand(ID_TEMPO_LIST_INSERT, [this] {
        // Checked again on execution, because a posted command may arrive after the state that
        // enabled it has changed.
        if (CanInsert() && g_tempoDialog) {
            // TRUE asks the runner for a new entry, FALSE in the properties command for the
            // existing one. Focus then returns to the list so its keys work again.
            g_tempoDialog(document, TRUE);
            if (listBox.m_hWnd)
                ::SetFocus(listBox.m_hWnd);
        }
    });
    onUpdateCommandUI(ID_TEMPO_LIST_INSERT, [this](CCmdUI* ui) { ui->Enable(CanInsert()); });
    onCommand(ID_TEMPO_LIST_PROPERTIES, [this] {
        if (CanEdit() && g_tempoDialog) {
            g_tempoDialog(document, FALSE);
            if (listBox.m_hWnd)
                ::SetFocus(listBox.m_hWnd);
        }
    });
    onUpdateCommandUI(ID_TEMPO_LIST_PROPERTIES, [this](CCmdUI* ui) { ui->Enable(CanEdit()); });
    onCommand(ID_TEMPO_LIST_DELETE, [this] {
        if (CanDelete())
            DeleteSelected();
    });
    onUpdateCommandUI(ID_TEMPO_LIST_DELETE, [this](CCmdUI* ui) { ui->Enable(CanDelete()); });
}

// The conditions shared by all three list commands. Recording blocks them, and so does a pane
// squeezed to zero width or height, where the user could not see the rows being changed.
BOOL CTempoListView::CommonEnabled() const {
    if (shell::IsTransportRecording() || !document || !listBox.m_hWnd)
        return FALSE;
    RECT r{};
    ::GetClientRect(m_hWnd, &r);
    return r.bottom > 0 && r.right > 0 ? TRUE : FALSE;
}

BOOL CTempoListView::CanInsert() const { return CommonEnabled() && g_tempoDialog ? TRUE : FALSE; }

BOOL CTempoListView::CanEdit() const {
    return CommonEnabled() && g_tempoDialog && listBox.SelectedRows().size() == 1 ? TRUE : FALSE;
}

// Entry 0 can never be deleted from the list. Rows are ascending, so testing the first is enough:
// selecting rows 0 and 3 disables the whole command rather than deleting only row 3.
BOOL CTempoListView::CanDelete() const {
    if (!CommonEnabled())
        return FALSE;
    const std::vector<int> rows = listBox.SelectedRows();
    return !rows.empty() && rows.front() != 0 ? TRUE : FALSE;
}

// Row i shows tempo map entry i; the two indexes must stay equal, since the other methods use row
// numbers as entry numbers. A missing entry gives an empty text.
CString CTempoListView::RowText(int i) const {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    const CTempoEntry* entry = seq && seq->GetTempoMap() ? seq->GetTempoMap()->GetEntry(i) : nullptr;
    CString text;
    if (!entry)
        return text;
    CPropTime(document, entry->tick, 0, 0x7FFFFFFF, FALSE).Format(text);
    CString tempo;
    // The tab is where DrawItem splits the row into time and tempo. 9805 becomes 98.05.
    tempo.Format(u"\t%d.%02d", entry->tempo / 100, entry->tempo % 100);
    return text + tempo;
}

void CTempoListView::Refresh() {
    if (!listBox.m_hWnd)
        return;
    HWND h = listBox.m_hWnd;
    // While this is set, OnSelChange returns at once, so rebuilding the rows cannot change the
    // document's selection or now time.
    m_refreshing = true;
    ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(h, LB_RESETCONTENT, 0, 0);
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    CSelection* selection = document ? document->GetSelection() : nullptr;
    if (map) {
        // Entries lie on whole ticks, so the selection's fractional ends are rounded before they
        // are compared.
        std::int32_t from = 0, thru = 0;
        if (selection) {
            from = WholeTicks(selection->GetFrom().GetTicks64());
            thru = WholeTicks(selection->GetThru().GetTicks64());
        }
        for (int i = 0; i < map->GetEntryCount(); ++i) {
            const CString text = RowText(i);
            ::SendMessageW(h, LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.GetString()));
            const std::int32_t tick = map->GetEntry(i)->tick;
            // The range is half open: a selection from 0 to 1920 marks an entry at 0 but not one
            // at 1920.
            if (selection && from <= tick && tick < thru)
                ::SendMessageW(h, LB_SETSEL, TRUE, i);
        }
        // The caret goes to the row found for the now time. An empty map has no row to put it on.
        if (map->GetEntryCount() > 0)
            ::SendMessageW(h, LB_SETCARETINDEX, static_cast<WPARAM>(map->FindEntryByTick(WholeTicks(seq->GetNowTicks()))),
                           FALSE);
    }
    ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(h, nullptr, TRUE);
    m_refreshing = false;
}

void CTempoListView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // Until this runs the list has no document from here, which is why the other methods test for
    // null.
    document = dynamic_cast<CQuorvaneDoc*>(GetDocument());
    Refresh();
}

void CTempoListView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
    // The list's own selection change already shows in its rows.
    if (hint == 13 && sender == this)
        return;
    // These two hints rebuild all rows; hint 14 below moves only the caret and keeps the selected
    // rows as they are.
    if (hint == 2 || hint == 13) {
        Refresh();
        return;
    }
    if (hint == 14 && listBox.m_hWnd) {
        CSeq* seq = document ? document->GetSeq() : nullptr;
        CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
        if (!map || map->GetEntryCount() == 0)
            return;
        // For this hint the object argument is no object: the tick itself is packed into the
        // pointer and must never be dereferenced.
        const int row = map->FindEntryByTick(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object)));
        // Nothing to do while the time stays within the same row, which avoids needless scrolling
        // and redrawing.
        if (::SendMessageW(listBox.m_hWnd, LB_GETCARETINDEX, 0, 0) == row)
            return;
        m_refreshing = true;
        ::SendMessageW(listBox.m_hWnd, LB_SETCARETINDEX, static_cast<WPARAM>(row), FALSE);
        m_refreshing = false;
    }
}

// Carries a change made in the list over to the document: the now time moves to the caret row, and
// the time selection is set to span the selected rows.
void CTempoListView::OnSelChange() {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    CSelection* selection = document ? document->GetSelection() : nullptr;
    if (!map || !selection || !listBox.m_hWnd || m_refreshing)
        return;
    const int caret = static_cast<int>(::SendMessageW(listBox.m_hWnd, LB_GETCARETINDEX, 0, 0));
    const CTempoEntry* caretEntry = map->GetEntry(caret);
    if (!caretEntry)
        return;
    const std::int32_t t = caretEntry->tick;
    // The now time is left alone while the transport runs, so a click in the list does not make it
    // jump. The shift turns whole ticks into the 16.16 form.
    if (!shell::IsTransportPlaying() && !shell::IsTransportRecording())
        document->SetNowTime(CXTime(seq->GetTimeServer(), static_cast<std::int64_t>(t) << 16));
    // With no row selected the range stays empty at the caret's tick.
    const std::vector<int> rows = listBox.SelectedRows();
    std::int32_t from = t, thru = t;
    if (!rows.empty()) {
        // Only the outer rows count, so selecting rows 1 and 3 gives a time range that covers row
        // 2 as well.
        const int first = rows.front(), last = rows.back();
        from = map->GetEntry(first)->tick;
        // The range stops one tick before the next entry: with entries at 0 and 1920, selecting
        // the first gives 0 to 1919, and Refresh will not mark the second. The last row has no
        // successor, so it runs one tick past the later of the sequence end and its own tick.
        if (last + 1 < map->GetEntryCount())
            thru = map->GetEntry(last + 1)->tick - 1;
        else
            thru = std::max(seq->GetEndTicks(1), map->GetEntry(last)->tick) + 1;
        // If the next entry had the same tick, thru would be from - 1; this keeps the range from
        // being reversed.
        thru = std::max(thru, from);
    }
    const CXTime a(seq->GetTimeServer(), static_cast<std::int64_t>(from) << 16);
    const CXTime b(seq->GetTimeServer(), static_cast<std::int64_t>(thru) << 16);
    selection->SetTimeRange(&a, &b, 0);
    // Passing this as the sender lets OnUpdate recognise the list's own change and skip the
    // rebuild.
    document->NotifySelectionChanged(this);
}

void CTempoListView::DeleteSelected() {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    const std::vector<int> rows = listBox.SelectedRows();
    // Repeats the rule of CanDelete, so entry 0 is kept even when this is called directly.
    if (!seq || rows.empty() || rows.front() == 0)
        return;
    CTempoMap* copy = nullptr;
    CUndoDupeAndSwap* record =
        CUndoDupeAndSwap::CreateForTempoMap(kIdsTempoDeleteUndo, document->GetSelection(), seq, &copy);
    bool ok = record && copy;
    if (ok) {
        // Removing from the last row up keeps the remaining indexes valid. For rows 2 and 5,
        // taking out 2 first would shift entry 5 to 4, and the second removal would hit the wrong
        // entry.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            if (*it != 0)
                copy->RemoveEntry(nullptr, *it);
        // One recalculation after all removals is enough, but it comes before the clip starts are
        // fixed and the record is committed, so both work with finished tempo data.
        copy->Recalculate(nullptr, 0);
        FixClipStartsAfterTempoChange(seq, record->GetJournal());
        ok = record->Commit() != FALSE;
    }
    // On failure the record is still owned here and is deleted; after a successful commit it must
    // not be. Deleting null is harmless, so a record that was never created needs no separate
    // case.
    if (!ok) {
        delete record;
        if (CBaseApp* app = GetBaseApp())
            app->ShowMessageById(kIdsTempoEditFailed, 0);
        return;
    }
    Refresh();
}

LRESULT CTempoListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const LRESULT result = CView::WindowProc(message, wParam, lParam);
            // Returning -1 from WM_CREATE makes the window creation fail, so the view never exists
            // without its list box.
            if (result == -1 || !listBox.CreateBox(this))
                return -1;
            return result;
        }
        case WM_SIZE:
            // Minimising reports a size of zero, so the list keeps its last size then.
            if (wParam != SIZE_MINIMIZED && listBox.m_hWnd)
                ::MoveWindow(listBox.m_hWnd, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            break;
        case WM_MEASUREITEM:
            // Windows asks for this height while the list box is being created, before it is
            // subclassed, so the parent has to answer.
            if (wParam == kTempoListBoxId) {
                reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight =
                    static_cast<UINT>(std::max(GetDisplayFonts().lineHeight, 8));
                return TRUE;
            }
            break;
        case WM_DRAWITEM:
            if (wParam == kTempoListBoxId) {
                listBox.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            }
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == kTempoListBoxId && HIWORD(wParam) == LBN_SELCHANGE) {
                OnSelChange();
                return 0;
            }
            // Double-clicking acts as the properties command, posted so that the list box finishes
            // its mouse handling first. It does nothing unless exactly one row is selected and the
            // dialog is available.
            if (LOWORD(wParam) == kTempoListBoxId && HIWORD(wParam) == LBN_DBLCLK) {
                if (CanEdit())
                    if (CWnd* host = GetParentFrame(); host && host->m_hWnd)
                        ::PostMessageW(host->m_hWnd, WM_COMMAND, ID_TEMPO_LIST_PROPERTIES, 0);
                return 0;
            }
            break;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}
