/*
 * Shows a project's markers in an owner-drawn list and turns the user's actions on its rows into
 * undoable edits. Each row carries only a marker index as its item data, so drawing, text requests
 * and edits go back to the marker map through that index. Refill is what brings rows and map back
 * into step, and OnUpdate calls it when a change hint arrives. In the other direction, a selection
 * change in the list sets the now time and the project's time range. The edit methods work on a
 * copy of a marker or on undo records and don't touch the rows themselves. The window must exist
 * before the list can be filled, so the methods that reach the list check for its handle or run
 * after onCreate.
 */
#include "ui/views/time/markers_view.h"

#include <algorithm>
#include <memory>

#include "platform/ui/message_loop.h"
#include "interfaces/time_server.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "model/undo/marker_records.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/bar_styles.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/time/marker_dlg.h"

namespace {

const CRuntimeClass kMarkersViewClass("CMarkersView", []() -> CWnd* { return new CMarkersView; });
const CRuntimeClass kMarkersMDIFrameClass("CMarkersViewMDIFrame", []() -> CWnd* { return new CMarkersViewMDIFrame; });
const CRuntimeClass kMarkersFloatingFrameClass("CMarkersViewFloatingFrame",
                                               []() -> CWnd* { return new CMarkersViewFloatingFrame; });

// A string that can't be loaded gives an empty text, so callers can measure and draw the result
// without a null check.
CString mvStr(UINT id) {
    LPCWSTR text = LoadResString(id);
    return text ? CString(text) : CString();
}

// The cursor shows the wait shape while an edit runs.
class MvWaitCursor {
public:
    // SetCursor returns the cursor it replaces; the destructor puts that one back on every way out
    // of the scope, early returns included. Copying is disabled because a second object would
    // restore the cursor a second time, possibly too early.
    MvWaitCursor() : m_old(::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)))) {}
    ~MvWaitCursor() { ::SetCursor(m_old); }
    MvWaitCursor(const MvWaitCursor&) = delete;
    MvWaitCursor& operator=(const MvWaitCursor&) = delete;

private:
    HCURSOR m_old;
};

}  // namespace

// ---------------------------------------------------------------- shared helpers

namespace time_views {

int CharWidth() {
    // At least 1, because every column position and margin is a multiple of this width and would
    // collapse to 0 with a zero font metric.
    return std::max(1, GetDisplayFonts().avgCharWidth);
}

int LineHeight() {
    return std::max(8, GetDisplayFonts().lineHeight);
}

CString SmpteText(CSeq* seq, std::int32_t tick) {
    WCHAR buffer[64] = {};
    // Without a project or tempo map the zeroed buffer stays as it is and the text comes out
    // empty.
    if (CTempoMap* tempo = seq ? seq->GetTempoMap() : nullptr)
        tempo->FormatSmpte(tick, buffer, 64);
    return CString(buffer);
}

CString MbtText(CSeq* seq, std::int32_t tick) {
    WCHAR buffer[64] = {};
    if (CMeterMap* meter = seq ? seq->GetMeterMap() : nullptr)
        meter->FormatMbt(tick, buffer, 64, true);
    return CString(buffer);
}

void DrawLock(HDC dc, int x, const RECT& row) {
    HBITMAP lock = ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(CMarkersView::kLockBitmap)));
    // Without the bitmap the row is simply drawn with no lock symbol.
    if (!lock)
        return;
    BITMAP info{};
    ::GetObjectW(lock, sizeof info, &info);
    HDC memory = ::CreateCompatibleDC(dc);
    // The previous bitmap is kept so it can be selected back before the cleanup: GDI doesn't
    // delete a bitmap that is still selected into a device context.
    HGDIOBJ old = ::SelectObject(memory, lock);
    // Centres the symbol in the row: a 16 pixel row and a 10 pixel bitmap give an offset of (16 -
    // 10) / 2 = 3 from the row's top.
    const int y = row.top + ((row.bottom - row.top) - info.bmHeight) / 2;
    ::BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::DeleteObject(lock);
}

}  // namespace time_views

using time_views::CharWidth;
using time_views::LineHeight;
using time_views::WholeTick;

// ---------------------------------------------------------------- factory

const CRuntimeClass* CMarkersViewFactory::GetFrameClass(const GUID* host) {
    const GUID kind = host ? *host : GetDefaultHost();
    return kind == kFloatingHostGuid ? &kMarkersFloatingFrameClass : &kMarkersMDIFrameClass;
}

const CRuntimeClass* CMarkersViewFactory::GetViewClass() {
    return &kMarkersViewClass;
}

CMarkersViewFactory* GetMarkersViewFactory() {
    // One factory is built on the first call and shared from then on. Callers get a pointer to it
    // and must not delete it.
    static CMarkersViewFactory factory;
    return &factory;
}

BOOL RegisterMarkersViewType() {
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_MARKERS), GetMarkersViewFactory());
}

// ---------------------------------------------------------------- the list

CListBoxMv::CListBoxMv(CMarkersView* view)
    : CTimeListBox(view, CMarkersView::kProperties, CMarkersView::kInsert, CMarkersView::kDelete), m_view(view) {}

CString CListBoxMv::RowText(CSeq* seq, int index) {
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    // The range check covers the -1 that MarkerIndexOfRow returns for a bad row, as well as a row
    // whose marker has gone from the map since the last Refill.
    const CMarker* marker = map && index >= 0 && index < map->GetCount() ? map->GetMarker(index) : nullptr;
    if (!marker)
        return CString();
    const std::int32_t tick = WholeTick(map->GetMarkerTicks(*marker));
    // Only the musical kind gives "U"; any other kind counts as locked, the same test that
    // drawItem and SelectionLockState use.
    CString text(marker->kind == CMarker::kMusical ? u"U" : u"L");
    text += u" ";
    text += time_views::SmpteText(seq, tick);
    text += u" ";
    text += time_views::MbtText(seq, tick);
    text += u" ";
    text += marker->name.Left(kMaxName);
    return text;
}

int CListBoxMv::MarkerIndexOfRow(int row) const {
    // Refill adds rows with the marker index as the string argument. The list is owner-drawn and
    // has no strings style, so the list box stores that value as item data and it can be read back
    // here. A bad row gives LB_ERR, which is also -1, so callers see one failure value.
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(row), 0)) : -1;
}

LRESULT CListBoxMv::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // The stock list box has no text to return for these rows, only the stored index, so both
        // messages are answered here from the marker map.
        case LB_GETTEXT:
        case LB_GETTEXTLEN: {
            const int row = static_cast<int>(wParam);
            if (row < 0 || row >= GetCount())
                return LB_ERR;
            // The document is set in OnInitialUpdate; until then the project is found through the
            // view.
            CSeq* seq = m_doc ? m_doc->GetSeq() : (m_view ? m_view->Seq() : nullptr);
            const CString text = RowText(seq, MarkerIndexOfRow(row));
            if (message == LB_GETTEXTLEN)
                return text.GetLength();
            if (!lParam)
                return 0;
            // The caller's buffer must hold the text and its terminator, that is the LB_GETTEXTLEN
            // result plus one character; no length is passed in to check against.
            auto* out = reinterpret_cast<WCHAR*>(lParam);
            std::copy_n(text.GetString(), text.GetLength(), out);
            out[text.GetLength()] = 0;
            return text.GetLength();
        }
        default:
            break;
    }
    return CTimeListBox::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- the view

CMarkersView::CMarkersView() : CAppView(this), m_list(this) {
    installCommands();
}

CMarkersView::~CMarkersView() {
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);
    if (m_printFont)
        ::DeleteObject(m_printFont);
}

const CRuntimeClass* CMarkersView::Class() {
    return &kMarkersViewClass;
}

CQuorvaneDoc* CMarkersView::Doc() const {
    // Null when there is no document yet or it is of another type, so callers must test the
    // result.
    return dynamic_cast<CQuorvaneDoc*>(GetDocument());
}

CSeq* CMarkersView::Seq() const {
    CQuorvaneDoc* doc = Doc();
    return doc ? doc->GetSeq() : nullptr;
}

// Called from both onCreate and OnInitialUpdate, so a document not yet attached at the first call
// is picked up at the second. The pointer is stored only on success, which both prevents a double
// registration and lets a failed one be tried again. WM_DESTROY undoes it.
void CMarkersView::registerOnce() {
    auto* base = dynamic_cast<CBaseDocument*>(GetDocument());
    if (!base || m_registeredDoc)
        return;
    if (RegisterWithFactory(base))
        m_registeredDoc = base;
}

// Returns 0 on success and -1 on failure; WindowProc hands the value back as the WM_CREATE result,
// where -1 makes the window creation fail.
int CMarkersView::onCreate() {
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
    ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) | WS_BORDER);
    CFrameWnd* frame = GetParentFrame();
    if (auto* appFrame = dynamic_cast<CBaseAppFrame*>(frame))
        SetOwnerFrame(appFrame);
    m_toolbar = std::make_unique<CFlatBar>();
    // A missing frame fails here, which is why the layout call at the end can use the frame
    // without testing it.
    if (!frame || !m_toolbar->CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, kToolbarId))
        return -1;
    m_toolbar->SetFlat(TRUE);
    m_toolbar->LoadSharedArrowBitmap();
    m_toolbar->SetColors(GetColorFromTable(kColorBar), GetColorFromTable(kColorBar));
    if (!m_toolbar->LoadToolBar(kToolbar))
        return -1;
    m_toolbar->SetBarStyle((m_toolbar->GetBarStyle() & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM)) | CBRS_FLYBY |
                           (COurToolTipCtrl::AreToolTipsActive() ? CBRS_TOOLTIPS : 0));
    m_accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(CMarkersViewFactory::kAccelerators));
    if (!m_list.Create(this))
        return -1;
    if (HFONT font = GetDisplayFonts().normal)
        ::SendMessageW(m_list.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    Refill();
    registerOnce();
    frame->RecalcLayout();
    return 0;
}

void CMarkersView::onSize(int cx, int cy) {
    if (!m_list.GetSafeHwnd())
        return;
    // Leaves one text line free above the list, where OnDraw puts the column headings. With w = 8
    // and l = 16, a 400 by 200 client area gives a list at (4, 16) that is 400 - 4 - 8 = 388 wide
    // and 200 - 8 - 16 = 176 high. The sizes stop at 0 when the window is smaller than its
    // margins.
    const int w = CharWidth(), l = LineHeight();
    ::MoveWindow(m_list.m_hWnd, w / 2, l, std::max(0, cx - w / 2 - w), std::max(0, cy - l / 2 - l), TRUE);
}

void CMarkersView::OnInitialUpdate() {
    m_list.SetDocument(Doc());
    registerOnce();
    CFrameWnd* frame = GetParentFrame();
    // A maximized frame keeps its size. Otherwise it becomes 79.5 characters wide and 12 lines
    // high, for example 636 by 192 pixels with w = 8 and l = 16, without being moved, raised or
    // activated.
    if (frame && !::IsZoomed(frame->m_hWnd)) {
        RECT r{};
        ::GetWindowRect(frame->m_hWnd, &r);
        const int w = CharWidth(), l = LineHeight();
        ::SetWindowPos(frame->m_hWnd, nullptr, 0, 0, 79 * w + w / 2, 12 * l,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Refill();
}

void CMarkersView::Refill() {
    if (!m_list.GetSafeHwnd())
        return;
    HWND list = m_list.m_hWnd;
    // Read before any row changes, since emptying the list would lose the scroll position that is
    // put back at the end.
    const int top = m_list.GetTop();
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    const int count = map ? map->GetCount() : 0;
    // The caret goes to the last marker at or before the now time; a negative result, as when
    // there are no markers, leaves the caret unset below.
    const int caret = count > 0 ? map->FindMarkerAtOrBefore(seq->GetNowTicks()) : -1;
    // Row i always holds marker i, so the rows a rebuild makes are those already there: only rows
    // past the end are added or dropped, and the selection is cleared. Without markers, or with
    // the top row gone, the list is emptied and filled: the caret unset, the top from row 0.
    if (count > 0 && top < count) {
        // Rows go from the end, so those that stay keep their item data: with 8 rows and 5
        // markers, rows 7, 6 and 5 are dropped and rows 0 to 4 still hold 0 to 4.
        for (int rows = m_list.GetCount(); rows > count; --rows)
            ::SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(rows - 1), 0);
        for (int rows = m_list.GetCount(); rows < count; ++rows)
            ::SendMessageW(list, LB_ADDSTRING, 0, static_cast<LPARAM>(rows));
        ::SendMessageW(list, LB_SETSEL, FALSE, -1);
    } else {
        ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
        for (int i = 0; i < count; ++i)
            ::SendMessageW(list, LB_ADDSTRING, 0, static_cast<LPARAM>(i));
    }
    // Takes the highlighted rows from the project's selection. LB_SETSEL sends no LBN_SELCHANGE,
    // so this doesn't come back through OnListSelectionChanged and alter the selection it is
    // reading.
    for (int i = 0; selection && i < count; ++i)
        if (selection->IsMarkerInRange(i))
            ::SendMessageW(list, LB_SETSEL, TRUE, i);
    if (caret >= 0)
        ::SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(caret), 0);
    if (top >= 0 && top < count)
        ::SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

// The result doubles as the check state of the lock command: 0 unchecked, 1 checked, 2
// indeterminate. With three rows selected and one of them locked, locked is 1, which is neither 0
// nor 3, so the result is 2.
int CMarkersView::SelectionLockState() const {
    const std::vector<int> rows = m_list.GetSelectedRows();
    CSeq* seq = Seq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    if (rows.empty() || !map)
        return 2;
    int locked = 0;
    for (int row : rows) {
        const CMarker* m = map->GetMarker(m_list.MarkerIndexOfRow(row));
        locked += m && m->kind != CMarker::kMusical ? 1 : 0;
    }
    if (locked == 0)
        return 0;
    return locked == static_cast<int>(rows.size()) ? 1 : 2;
}

void CMarkersView::OnListSelectionChanged() {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    const int count = map ? map->GetCount() : 0;
    const int caret = m_list.GetCaret();
    // The caret must name an existing marker, because ticksOf dereferences the map's answer
    // without a test.
    if (!doc || count == 0 || caret < 0 || caret >= count)
        return;
    auto ticksOf = [&](int row) { return map->GetMarkerTicks(*map->GetMarker(m_list.MarkerIndexOfRow(row))); };
    const std::int64_t t0 = ticksOf(caret);
    // During playback the now time is left alone, so selecting rows doesn't make the transport
    // jump; the time range below is still set.
    if (!shell::IsTransportPlaying()) {
        SetNowFromMarker(seq, t0);
        doc->SetAuxTime(t0);
    }
    const std::vector<int> rows = m_list.GetSelectedRows();
    // The range runs from the first selected marker to the one after the last. With rows 1 and 3
    // selected out of 6, it goes from marker 1 to marker 4, so the unselected row 2 in between is
    // covered too. With no row selected it is empty and lies at the caret's marker.
    std::int64_t from = t0, thru = t0;
    if (!rows.empty()) {
        const int first = rows.front(), last = rows.back();
        from = ticksOf(first);
        if (last < count - 1) {
            thru = ticksOf(last + 1);
        } else {
            // No marker follows the last one, so the range ends at the project's end, or at the
            // marker itself if the end can't be had or isn't later.
            CXTime end;
            const std::int64_t lastTime = ticksOf(last);
            thru = SUCCEEDED(seq->GetEndTime(0, &end)) && end.GetTicks64() > lastTime ? end.GetTicks64() : lastTime;
        }
        if (thru <= from)
            thru = from;
    }
    if (CSelection* selection = doc->GetSelection()) {
        const CXTime a(seq->GetTimeServer(), from), b(seq->GetTimeServer(), thru);
        selection->SetTimeRange(&a, &b, 0);
    }
    doc->OnSelectionChanged(this);
}

void CMarkersView::InsertMarker() {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    if (!map)
        return;
    CMarker marker;
    // The new marker starts as a musical one at the now time. It stays a local object until
    // CAddMarker runs, so leaving the dialog without confirming adds nothing.
    marker.kind = CMarker::kMusical;
    marker.pitch = -1;
    map->SetMarkerTime(&marker, CXTime(seq->GetTimeServer(), seq->GetNowTicks()));
    if (!shell::IsTransportPlaying()) {
        if (!EditMarkerDialog(map, &marker, static_cast<CBaseDocument*>(doc), nullptr))
            return;
    } else {
        // While the transport plays no dialog is opened; the marker gets an automatic name and
        // goes in at once.
        map->MakeAutoName(&marker.name);
    }
    CAddMarker::Execute(seq, marker, nullptr);
}

void CMarkersView::DeleteMarkers() {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    const std::vector<int> rows = m_list.GetSelectedRows();
    if (!doc || !seq || rows.empty())
        return;
    MvWaitCursor wait;
    auto composite = std::make_unique<CUndoComposite>(kDeleteUndoName);
    // Works from the last row to the first, so that a removal can't shift the indices still to
    // come: with rows 2 and 5 selected, 5 goes first and 2 still names the same marker.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (CRemoveMarker* record = CRemoveMarker::Create(seq, m_list.MarkerIndexOfRow(*it), nullptr))
            composite->Add(record);
    }
    // The records are pushed as one composite, so a single undo brings all the markers back. If no
    // record was made, nothing is pushed and the history gets no empty step. The release hands the
    // composite over to the history.
    if (composite->GetChildCount() > 0)
        doc->GetUndoHistory()->Push(composite.release());
}

void CMarkersView::EditMarker() {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    const std::vector<int> rows = m_list.GetSelectedRows();
    // The dialog handles one marker, so no selection or a multiple one is ignored, matching the
    // enabled state of the properties command.
    if (!map || rows.size() != 1)
        return;
    const int index = m_list.MarkerIndexOfRow(rows.front());
    const CMarker* current = map->GetMarker(index);
    if (!current)
        return;
    // The dialog changes a copy; the map's marker is altered only through the undoable
    // CModifyMarker, and only after the dialog is confirmed.
    CMarker copy = *current;
    if (EditMarkerDialog(map, &copy, static_cast<CBaseDocument*>(doc), nullptr))
        CModifyMarker::Execute(seq, index, copy, nullptr);
}

void CMarkersView::ToggleLocks() {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    const std::vector<int> rows = m_list.GetSelectedRows();
    if (!doc || !map || rows.empty())
        return;
    // Locks only when none of the selected markers is locked. A mixed selection is therefore
    // unlocked as a whole, and using the command again locks all of it.
    const std::int32_t target = SelectionLockState() == 0 ? CMarker::kSmpteLocked : CMarker::kMusical;
    MvWaitCursor wait;
    auto composite = std::make_unique<CUndoComposite>(kLockUndoName);
    // Row indices are looked up in this copy, which stays fixed while the records are made from
    // the live map. It is freed through CMarkerMap::Delete, hence the custom deleter.
    std::unique_ptr<CMarkerMap, void (*)(CMarkerMap*)> snapshot(map->Clone(seq), &CMarkerMap::Delete);
    if (!snapshot)
        return;
    for (int row : rows) {
        int index = m_list.MarkerIndexOfRow(row);
        const CMarker* shot = snapshot->GetMarker(index);
        if (!shot)
            continue;
        CMarker copy = *shot;
        // The index holds for the live map only while the marker there equals the snapshot's. If
        // not, the marker is searched for by its contents, and the row is skipped when it isn't
        // found.
        const CMarker* live = map->GetMarker(index);
        if (!live || !live->IsEqual(copy))
            index = map->FindMarker(copy);
        if (index < 0)
            continue;
        // Rows already in the target state get no record: unlocking one locked and two musical
        // markers makes a single record.
        if ((copy.kind != CMarker::kMusical) != (target != CMarker::kMusical)) {
            // The position is read while the copy still has its old kind and written back after
            // the switch, so the marker keeps its place in ticks and only what it is tied to
            // changes.
            const std::int64_t ticks = map->GetMarkerTicks(copy);
            copy.kind = target;
            map->SetMarkerTime(&copy, CXTime(seq->GetTimeServer(), ticks));
            if (CModifyMarker* record = CModifyMarker::Create(seq, index, copy, this))
                composite->Add(record);
        }
    }
    snapshot.reset();
    if (composite->GetChildCount() > 0)
        doc->GetUndoHistory()->Push(composite.release());
    Invalidate(TRUE);
    if (m_list.GetSafeHwnd())
        ::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
}

void CMarkersView::installCommands() {
    onCommand(kInsert, [this] { InsertMarker(); });
    onUpdateCommandUI(kInsert, [](CCmdUI* ui) { ui->Enable(TRUE); });
    onCommand(kDelete, [this] { DeleteMarkers(); });
    onUpdateCommandUI(kDelete, [this](CCmdUI* ui) { ui->Enable(!m_list.GetSelectedRows().empty()); });
    onCommand(kProperties, [this] { EditMarker(); });
    onUpdateCommandUI(kProperties, [this](CCmdUI* ui) { ui->Enable(m_list.GetSelectedRows().size() == 1); });
    onCommand(kLockToggle, [this] { ToggleLocks(); });
    // The lock command needs at least one selected row; its check mark shows whether none, all or
    // some of the selected markers are locked.
    onUpdateCommandUI(kLockToggle, [this](CCmdUI* ui) {
        ui->Enable(!m_list.GetSelectedRows().empty());
        ui->SetCheck(SelectionLockState());
    });
    onCommand(kPrintFont, [this] { ChoosePrintFont(); });
    onUpdateCommandUI(kPrintFont, [](CCmdUI* ui) { ui->Enable(TRUE); });
    onCommand(kPrint, [] {});
    onUpdateCommandUI(kPrint, [](CCmdUI* ui) { ui->Enable(FALSE); });
    onCommand(kPrintPreview, [this] { OnFilePrintPreview(); });
    // Preview is offered only while the transport is stopped and there is at least one marker to
    // print.
    onUpdateCommandUI(kPrintPreview, [this](CCmdUI* ui) {
        CSeq* seq = Seq();
        CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
        ui->Enable(!shell::IsTransportPlaying() && map && map->GetCount() > 0);
    });
}

void CMarkersView::drawItem(const DRAWITEMSTRUCT* item) {
    if (!item || item->CtlID != time_views::CTimeListBox::kId)
        return;
    HDC dc = item->hDC;
    const RECT& r = item->rcItem;
    CSeq* seq = Seq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    const int index = static_cast<int>(item->itemData);
    const bool focus = (item->itemState & ODS_FOCUS) != 0;
    // A row can hold an index past the map's end until the next Refill, and an empty list still
    // asks for its focus mark, so neither may reach the marker lookup below.
    if (!map || index < 0 || index >= map->GetCount()) {
        if (focus)
            ::DrawFocusRect(dc, &r);
        return;
    }
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const COLORREF fore = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
    HGDIOBJ oldFont = GetDisplayFonts().normal ? ::SelectObject(dc, GetDisplayFonts().normal) : nullptr;
    ::SetBkColor(dc, back);
    ::SetTextColor(dc, fore);
    ::SetBkMode(dc, TRANSPARENT);
    // Columns start at fixed multiples of the character width from the row's left edge: 1 for
    // SMPTE, 14 for the lock, 30 for the pitch and 36 for the name. The measure text is instead
    // right-aligned to end at 29: with w = 8 and a text 80 pixels wide it starts at 232 - 80 =
    // 152. OnDraw uses the same numbers for the headings, so change both together.
    const CMarker& marker = *map->GetMarker(index);
    const std::int32_t tick = WholeTick(map->GetMarkerTicks(marker));
    const int w = CharWidth();
    const CString smpte = time_views::SmpteText(seq, tick);
    ::TextOutW(dc, r.left + w, r.top, smpte.GetString(), smpte.GetLength());
    if (marker.kind != CMarker::kMusical)
        time_views::DrawLock(dc, r.left + 14 * w, r);
    const CString mbt = time_views::MbtText(seq, tick);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, mbt.GetString(), mbt.GetLength(), &extent);
    ::TextOutW(dc, r.left + 29 * w - extent.cx, r.top, mbt.GetString(), mbt.GetLength());
    const CString pitch = GetPitchClassName(marker).Left(CListBoxMv::kMaxName);
    ::TextOutW(dc, r.left + 30 * w, r.top, pitch.GetString(), pitch.GetLength());
    const CString name = marker.name.Left(CListBoxMv::kMaxName);
    ::TextOutW(dc, r.left + 36 * w, r.top, name.GetString(), name.GetLength());
    if (focus)
        ::DrawFocusRect(dc, &r);
    // The font is put back because the device context belongs to the list box, which goes on using
    // it.
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

void CMarkersView::OnDraw(CDC* dc) {
    if (!dc)
        return;
    HDC hdc = dc->m_hDC;
    ::SetBkMode(hdc, TRANSPARENT);
    ::SetTextColor(hdc, ::GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ oldFont = GetDisplayFonts().normal ? ::SelectObject(hdc, GetDisplayFonts().normal) : nullptr;
    const int w = CharWidth();
    auto at = [&](int k, UINT id, bool right) {
        const CString text = mvStr(id);
        // The w / 2 is the list's own left offset from onSize, so heading column k stands above
        // row column k. With w = 8, column 14 starts at 112 + 4 + 2 = 118.
        int x = k * w + w / 2 + 2;
        if (right) {
            SIZE extent{};
            ::GetTextExtentPoint32W(hdc, text.GetString(), text.GetLength(), &extent);
            x -= extent.cx;
        }
        ::TextOutW(hdc, x, 0, text.GetString(), text.GetLength());
    };
    at(1, kHeadSmpte, false);
    at(14, kHeadLock, false);
    at(29, kHeadMbt, true);
    at(30, kHeadPitch, false);
    at(36, kHeadName, false);
    if (oldFont)
        ::SelectObject(hdc, oldFont);
}

// The hint picks the amount of work: 2 sorts the map and rebuilds the rows, 1, 13 and 16 only
// rebuild, 14 just moves the caret, and others are ignored.
void CMarkersView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    switch (hint) {
        case 2:
            // The sort must come before Refill, because row i stands for marker i and the indices
            // are taken in map order.
            if (CSeq* seq = Seq(); seq && seq->GetMarkerMap())
                seq->GetMarkerMap()->Sort();
            Refill();
            return;
        case 1:
        case 13:
        case 16:
            Refill();
            return;
        case 14: {
            CSeq* seq = Seq();
            CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
            if (!map || map->GetCount() == 0 || !m_list.GetSafeHwnd())
                return;
            // For this hint the object pointer is a plain tick number and must not be
            // dereferenced. The shift turns it into the map's time format with 16 fraction bits,
            // so tick 1920 becomes 1920 * 65536 = 125829120.
            const auto tick = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(object));
            const int row = map->FindMarkerAtOrBefore(tick << 16);
            // Does nothing while the caret is already on the right row, which saves a repaint for
            // each time update. Moving the caret leaves the selected rows as they are.
            if (row >= 0 && row != m_list.GetCaret()) {
                ::SendMessageW(m_list.m_hWnd, LB_SETCARETINDEX, static_cast<WPARAM>(row), 0);
                ::InvalidateRect(m_list.m_hWnd, nullptr, FALSE);
            }
            return;
        }
        default:
            return;
    }
}

BOOL CMarkersView::PreTranslateMessage(MSG* msg) {
    // The list gets the key first, so one it takes doesn't also run through the accelerator table.
    if (m_list.TakeListKey(msg))
        return TRUE;
    if (m_accelerators && msg && m_hWnd && TranslateAcceleratorW(m_hWnd, m_accelerators, msg))
        return TRUE;
    return CPrintView::PreTranslateMessage(msg);
}

LRESULT CMarkersView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // The base class must have handled the creation before onCreate adds the toolbar and
            // the list.
            if (CPrintView::WindowProc(message, wParam, lParam) == -1)
                return -1;
            return onCreate();
        }
        case WM_SIZE:
            // A minimized window reports a size of 0, which would needlessly shrink the list to
            // nothing.
            if (wParam != SIZE_MINIMIZED)
                onSize(LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)));
            return CPrintView::WindowProc(message, wParam, lParam);
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            HBRUSH brush = ::CreateSolidBrush(GetColorFromTable(kColorBackground));
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            ::DeleteObject(brush);
            return TRUE;
        }
        case WM_SETFOCUS:
            // The view has no keyboard handling of its own for rows, so the focus is passed on to
            // the list.
            if (m_list.GetSafeHwnd())
                ::SetFocus(m_list.m_hWnd);
            return 0;
        case WM_DESTROY:
            // Unregisters while the window and document are still there, and clears the pointer so
            // that it can't happen twice.
            if (m_registeredDoc) {
                UnregisterFromFactory(m_registeredDoc);
                m_registeredDoc = nullptr;
            }
            break;
        case WM_DRAWITEM:
            if (wParam == time_views::CTimeListBox::kId) {
                drawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            }
            break;
        case WM_MEASUREITEM:
            // A list with fixed-height owner-drawn rows asks for this during its creation, so the
            // id is compared and the list object isn't needed. Each row is one text line high.
            if (wParam == time_views::CTimeListBox::kId) {
                auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
                measure->itemWidth = static_cast<UINT>(76 * CharWidth());
                measure->itemHeight = static_cast<UINT>(LineHeight());
                return TRUE;
            }
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == time_views::CTimeListBox::kId) {
                if (HIWORD(wParam) == LBN_SELCHANGE) {
                    OnListSelectionChanged();
                    return 0;
                }
                if (HIWORD(wParam) == LBN_DBLCLK) {
                    // Asks for the command's state through the frame, as a menu would, so a
                    // double-click opens the dialog only when the properties command is enabled.
                    CCanDoCmdUI probe;
                    CWnd* frame = GetParentFrame();
                    if (probe.IsCommandEnabled(kProperties, frame ? static_cast<CWnd*>(frame) : this))
                        EditMarker();
                    return 0;
                }
            }
            break;
        default:
            break;
    }
    return CPrintView::WindowProc(message, wParam, lParam);
}

void CMarkersView::FormatTitle(CString& title) {
    time_views::FormatViewTitle(title, kViewTitle);
}

BOOL CMarkersView::SaveState(CFile* file, int) {
    // Only the placement is saved; the rows need no storing, as Refill makes them again from the
    // marker map.
    return time_views::SavePlacement(this, this, file);
}

BOOL CMarkersView::LoadState(CFile* file, const GUID*, std::uint32_t length, int) {
    return time_views::LoadPlacement(this, this, file, length);
}
