/*
 * Shows a project's meter and key changes in an owner-drawn list and edits them through a modal
 * dialog. Row n of the list stands for entry n of the meter map, so selecting, editing and
 * deleting use row numbers as map indexes, and Refill rebuilds the rows after an edit or an update
 * hint. Inserting and editing work on a copy of an entry; after OK an undo record hands out a
 * working map, the change goes into that map and Commit completes the step. Inserting lives in
 * RunMeterKeyDialog, which needs a document but no view. The now time links list and transport: it
 * places the caret, and moving the caret sets it.
 */
#include "ui/views/time/meter_key_view.h"

#include <algorithm>
#include <climits>

#include "platform/ui/message_loop.h"
#include "interfaces/time_server.h"
#include "foundation/settings/help.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/xtime.h"
#include "model/undo/dupe_swap_records.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/bar_styles.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/time/markers_view.h"

namespace {

const CRuntimeClass kMeterKeyViewClass("CMeterKeyView", []() -> CWnd* { return new CMeterKeyView; });
const CRuntimeClass kMeterKeyMDIFrameClass("CMeterKeyViewMDIFrame", []() -> CWnd* { return new CMeterKeyViewMDIFrame; });
const CRuntimeClass kMeterKeyFloatingFrameClass("CMeterKeyViewFloatingFrame",
                                                []() -> CWnd* { return new CMeterKeyViewFloatingFrame; });

// The start of the change at a measure of the project's map, or -1.
std::int32_t mkStartOfMeasure(CSeq* seq, std::int32_t measure) {
    CMeterMap* map = seq ? seq->GetMeterMap() : nullptr;
    const CMeterEntry* e = map ? map->GetEntry(map->FindEntryByMeasure(measure)) : nullptr;
    // The lookup can return an entry that starts at another measure, so the measure is compared
    // before its start tick is trusted as the answer.
    return e && e->measure == measure ? e->startTick : -1;
}

void mkShowFailure() {
    if (CBaseApp* app = GetBaseApp())
        app->ShowMessageById(CMeterKeyView::kFailedMessage, 0);
}

}  // namespace

using time_views::CharWidth;
using time_views::LineHeight;
using time_views::WholeTick;

// ---------------------------------------------------------------- dialog

CMeterKeyDlg::CMeterKeyDlg(CMeterEntry* entry, BOOL measureEditable, BOOL* meterChanged, BOOL* keyChanged,
                           CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_measure(entry ? entry->measure : 1, 1, INT_MAX),
      m_beats(entry ? entry->beats : 4, 1, 99),
      m_measureEditable(measureEditable),
      m_entry(entry),
      m_meterChanged(meterChanged),
      m_keyChanged(keyChanged) {
    // OnOK reads both properties after UpdateData, so they have to be tied to their fields before
    // the dialog runs.
    BindProperty(kMeasure, &m_measure);
    BindProperty(kBeats, &m_beats);
}

// Fills both combo boxes so that a row index converts directly to a stored value; OnOK reverses
// the same mapping. Without an entry the boxes start at 4 for the denominator and key 0.
BOOL CMeterKeyDlg::OnInitDialog() {
    if (const HWND denominators = ::GetDlgItem(m_hWnd, kDenominator)) {
        ::SendMessageW(denominators, CB_RESETCONTENT, 0, 0);
        // The row index is the denominator code, the power of two: codes 0 to 5 give 1, 2, 4, 8,
        // 16 and 32, so code 3 shows as 8.
        for (int code = 0; code <= 5; ++code) {
            CString text;
            text.Format(u"%d", 1 << code);
            ::SendMessageW(denominators, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        }
        ::SendMessageW(denominators, CB_SETCURSEL, static_cast<WPARAM>(m_entry ? m_entry->denominatorCode : 2), 0);
    }
    if (const HWND keys = ::GetDlgItem(m_hWnd, kKey)) {
        ::SendMessageW(keys, CB_RESETCONTENT, 0, 0);
        // Keys run from -7 to 7 while rows start at 0, so row = key + 7: key -7 is row 0, key 0 is
        // row 7 and key 7 is row 14.
        for (int key = -7; key <= 7; ++key) {
            WCHAR name[41] = {};
            LoadKeySignatureName(key, name, 41);
            ::SendMessageW(keys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
        ::SendMessageW(keys, CB_SETCURSEL, static_cast<WPARAM>((m_entry ? m_entry->key : 0) + 7), 0);
    }
    CGenDialog::OnInitDialog();
    if (!m_measureEditable) {
        ::EnableWindow(::GetDlgItem(m_hWnd, kMeasure), FALSE);
        ::EnableWindow(::GetDlgItem(m_hWnd, kMeasureLabel), FALSE);
        ::SetFocus(::GetDlgItem(m_hWnd, kBeats));
        // FALSE tells the dialog manager that the focus was set here; TRUE would let it move the
        // focus to its own default control.
        return FALSE;
    }
    return TRUE;
}

// Writes the fields back into the caller's entry and reports what differs from the values it held.
// A failed UpdateData keeps the dialog open and leaves the entry and both flags untouched.
void CMeterKeyDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    if (m_entry) {
        const LRESULT den = ::SendDlgItemMessageW(m_hWnd, kDenominator, CB_GETCURSEL, 0, 0);
        const LRESULT keyIndex = ::SendDlgItemMessageW(m_hWnd, kKey, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when nothing is selected; the range checks then keep the entry's
        // present code and key.
        const std::int32_t code = den >= 0 && den <= 5 ? static_cast<std::int32_t>(den) : m_entry->denominatorCode;
        const std::int32_t key = keyIndex >= 0 && keyIndex <= 14 ? static_cast<std::int32_t>(keyIndex) - 7 : m_entry->key;
        // Compared before the entry is overwritten, since afterwards there would be no old values
        // left. A different measure counts as a meter change even if the signature is the same.
        const BOOL meter = !(m_measure.Get() == m_entry->measure && m_beats.Get() == m_entry->beats &&
                             code == m_entry->denominatorCode);
        m_entry->denominatorCode = code;
        m_entry->beats = m_beats.Get();
        // This has to come before the measure is stored below, because moving the change to
        // another measure also counts as a key change. Moving 4/4 in key 0 from measure 3 to 5
        // sets both flags.
        const BOOL keyChanged = !(m_measure.Get() == m_entry->measure && key == m_entry->key);
        m_entry->measure = m_measure.Get();
        m_entry->key = key;
        if (m_meterChanged)
            *m_meterChanged = meter;
        if (m_keyChanged)
            *m_keyChanged = keyChanged;
    }
    EndDialog(IDOK);
}

BOOL CMeterKeyDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Help is handled here and reported as done, so it does not reach the base class; the dialog
    // stays open.
    if (LOWORD(wParam) == kHelpCommand) {
        if (CBaseApp* app = GetBaseApp())
            app->WinHelp(kHelpContext, HELP_CONTEXT);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// Runs the whole insert: find the entry in force, let the user edit a copy, then put it in the map
// under one undo record. The outputs are written only on kDone, so callers should initialise their
// variables.
MeterKeyEditResult RunMeterKeyDialog(CQuorvaneDoc* doc, BOOL* meterChanged, BOOL* keyChanged, std::int32_t* start) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CMeterMap* map = seq ? seq->GetMeterMap() : nullptr;
    if (!map)
        return MeterKeyEditResult::kFailed;
    const std::int32_t now = WholeTick(seq->GetNowTicks());
    const CMeterEntry* inForce = map->GetEntry(map->FindEntryByTick(now));
    if (!inForce)
        return MeterKeyEditResult::kFailed;
    // A copy, so that cancelling leaves the map as it was. It takes over the meter and key in
    // force, and only its measure is moved to that of the now time.
    CMeterEntry entry = *inForce;
    entry.measure = map->TicksToMeasure(now);
    BOOL meter = FALSE, key = FALSE;
    CMeterKeyDlg dialog(&entry, TRUE, &meter, &key, nullptr);
    if (dialog.DoModal() != IDOK)
        return MeterKeyEditResult::kCancelled;
    // No record is created until the user has pressed OK, so a cancelled dialog leaves no undo
    // step.
    CMeterMap* working = nullptr;
    CUndoDupeAndSwap* record =
        CUndoDupeAndSwap::CreateForMeterMap(CMeterKeyView::kUndoName, doc->GetSelection(), seq, &working);
    // The tests run in order and stop at the first failure, so Commit is reached only with a
    // record, a working map and a successful insert. On failure the record is still owned here and
    // has to be deleted; after a successful Commit it must not be.
    if (!record || !working || !working->InsertEntry(entry) || !record->Commit()) {
        delete record;
        return MeterKeyEditResult::kFailed;
    }
    if (meterChanged)
        *meterChanged = meter;
    if (keyChanged)
        *keyChanged = key;
    // Looked up after Commit through the project's current map, because the start tick depends on
    // the measure the user chose. It becomes -1 if no change starts there.
    if (start)
        *start = mkStartOfMeasure(seq, entry.measure);
    return MeterKeyEditResult::kDone;
}

// ---------------------------------------------------------------- factory

const CRuntimeClass* CMeterKeyViewFactory::GetFrameClass(const GUID* host) {
    // A null host means the caller has no preference, and the factory's default decides. Any kind
    // other than the floating one gets the MDI frame.
    const GUID kind = host ? *host : GetDefaultHost();
    return kind == kFloatingHostGuid ? &kMeterKeyFloatingFrameClass : &kMeterKeyMDIFrameClass;
}

const CRuntimeClass* CMeterKeyViewFactory::GetViewClass() {
    return &kMeterKeyViewClass;
}

CMeterKeyViewFactory* GetMeterKeyViewFactory() {
    // Constructed on the first call and shared from then on; callers get a pointer to this static
    // object and must not delete it.
    static CMeterKeyViewFactory factory;
    return &factory;
}

BOOL RegisterMeterKeyViewType() {
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_METER_KEY), GetMeterKeyViewFactory());
}

// ---------------------------------------------------------------- list

CMeterKeyListBox::CMeterKeyListBox(CMeterKeyView* view)
    : CTimeListBox(view, CMeterKeyView::kProperties, CMeterKeyView::kInsert, CMeterKeyView::kDelete) {}

CString CMeterKeyListBox::GetRowText(int row) const {
    // LB_GETTEXTLEN returns LB_ERR, which is negative, for a row that does not exist; both that
    // and a missing window give an empty string.
    const LRESULT n = m_hWnd ? ::SendMessageW(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) : LB_ERR;
    if (n < 0)
        return CString();
    // The length excludes the terminating null that LB_GETTEXT also writes, hence the extra
    // element.
    std::vector<WCHAR> text(static_cast<std::size_t>(n) + 1, 0);
    ::SendMessageW(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    return CString(text.data());
}

// ---------------------------------------------------------------- view

CMeterKeyView::CMeterKeyView() : CAppView(this), m_list(this) {
    installCommands();
}

CMeterKeyView::~CMeterKeyView() {
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);
}

const CRuntimeClass* CMeterKeyView::Class() {
    return &kMeterKeyViewClass;
}

CQuorvaneDoc* CMeterKeyView::Doc() const {
    return dynamic_cast<CQuorvaneDoc*>(GetDocument());
}

CSeq* CMeterKeyView::Seq() const {
    CQuorvaneDoc* doc = Doc();
    return doc ? doc->GetSeq() : nullptr;
}

CString CMeterKeyView::RowText(const CMeterEntry& entry) {
    WCHAR key[41] = {};
    LoadKeySignatureName(entry.key, key, 41);
    CString text;
    // The clamp keeps the shift within 1 to 32 even for a code out of range. Measure 5 with 6
    // beats and code 3 gives "    5", a tab, " 6/ 8", a tab and the key name, cut to 32
    // characters.
    text.Format(u"%5u\t%2d/%2d\t%s", static_cast<unsigned>(entry.measure), entry.beats, 1 << std::clamp(entry.denominatorCode, 0, 5),
                CString(key).Left(32).GetString());
    return text;
}

// Called from both onCreate and OnInitialUpdate, so it works whichever of them first finds a
// document. m_registeredDoc is set only on success: a failed attempt can be repeated, a successful
// one is not, and WM_DESTROY knows what to undo.
void CMeterKeyView::registerOnce() {
    auto* base = dynamic_cast<CBaseDocument*>(GetDocument());
    if (!base || m_registeredDoc)
        return;
    if (RegisterWithFactory(base))
        m_registeredDoc = base;
}

// Builds the child windows and fills the list. Its result becomes that of WM_CREATE, where -1
// makes window creation fail.
int CMeterKeyView::onCreate() {
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
    CFrameWnd* frame = GetParentFrame();
    if (auto* appFrame = dynamic_cast<CBaseAppFrame*>(frame))
        SetOwnerFrame(appFrame);
    m_accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(CMeterKeyViewFactory::kAccelerators));
    m_toolbar = std::make_unique<CFlatBar>();
    // The toolbar is a child of the frame, not of the view, which is why the layout is
    // recalculated at the end. A missing frame fails here, so the later use of the pointer needs
    // no check.
    if (!frame || !m_toolbar->CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM,
                                       kToolbarId))
        return -1;
    m_toolbar->SetFlat(TRUE);
    m_toolbar->LoadSharedArrowBitmap();
    m_toolbar->SetColors(GetColorFromTable(kColorBar), GetColorFromTable(kColorBar));
    if (!m_toolbar->LoadToolBar(kToolbar))
        return -1;
    m_toolbar->SetBarStyle((m_toolbar->GetBarStyle() & ~CBRS_BORDER_TOP) | CBRS_FLYBY |
                           (COurToolTipCtrl::AreToolTipsActive() ? CBRS_TOOLTIPS : 0));
    if (!m_list.Create(this))
        return -1;
    if (HFONT font = GetDisplayFonts().normal)
        ::SendMessageW(m_list.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Tab stops at 8 and 16 average characters, in dialog units.
    const int base = std::max(1, static_cast<int>(LOWORD(static_cast<DWORD>(::GetDialogBaseUnits()))));
    // Four horizontal dialog units make one base character, so 8 characters are 32 units, scaled
    // from the system font to the list's. With a character width of 6 and a base of 8 the first
    // stop is 24 units, or 48 pixels: 8 characters of 6.
    const int stops[2] = {32 * CharWidth() / base, 64 * CharWidth() / base};
    ::SendMessageW(m_list.m_hWnd, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
    Refill();
    registerOnce();
    frame->RecalcLayout();
    return 0;
}

void CMeterKeyView::OnInitialUpdate() {
    m_list.SetDocument(Doc());
    registerOnce();
    CFrameWnd* frame = GetParentFrame();
    // A maximized frame keeps its size; otherwise it becomes 40 characters by 27 lines at its
    // present position.
    if (frame && !::IsZoomed(frame->m_hWnd))
        ::SetWindowPos(frame->m_hWnd, nullptr, 0, 0, 40 * CharWidth(), 27 * LineHeight(),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Refill();
}

// Rebuilds all rows from the map, then restores selection and caret. Drawing is off meanwhile to
// avoid flicker, so both final calls are needed to show the result. Without a sequence the list
// ends up empty.
void CMeterKeyView::Refill() {
    if (!m_list.GetSafeHwnd())
        return;
    HWND list = m_list.m_hWnd;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    CMeterMap* map = seq ? seq->GetMeterMap() : nullptr;
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    const int count = map ? map->GetEntryCount() : 0;
    for (int i = 0; i < count; ++i) {
        const CString text = RowText(*map->GetEntry(i));
        // The list style has no sort bit, so strings are appended in map order and row equals
        // entry index. Sorting would break the methods that use a row as an index.
        const LRESULT row = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        // The rows mirror the document's time selection. LB_SETSEL sends no LBN_SELCHANGE, so this
        // does not loop back into OnListSelectionChanged.
        if (row >= 0 && selection && selection->IsMeterChangeInRange(i))
            ::SendMessageW(list, LB_SETSEL, TRUE, row);
    }
    if (seq)
        showEntryAt(WholeTick(seq->GetNowTicks()));
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

// Moves only the caret and leaves the selected rows alone. Nothing is redrawn while the tick stays
// within the same entry, which matters when hints arrive often.
void CMeterKeyView::showEntryAt(std::int32_t tick) {
    CSeq* seq = Seq();
    CMeterMap* map = seq ? seq->GetMeterMap() : nullptr;
    if (!map || !m_list.GetSafeHwnd() || map->GetEntryCount() == 0)
        return;
    const int row = map->FindEntryByTick(tick);
    if (row >= 0 && row != m_list.GetCaret()) {
        ::SendMessageW(m_list.m_hWnd, LB_SETCARETINDEX, static_cast<WPARAM>(row), 0);
        ::InvalidateRect(m_list.m_hWnd, nullptr, FALSE);
    }
}

// Turns the selected rows into one time range and, while the transport is stopped, moves the now
// time to the caret's entry.
void CMeterKeyView::OnListSelectionChanged() {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    CMeterMap* map = seq ? seq->GetMeterMap() : nullptr;
    const int count = map ? map->GetEntryCount() : 0;
    const int caret = m_list.GetCaret();
    // Without a sequence or map the count is 0, so this test also covers those cases and the
    // pointers below are valid.
    if (!doc || caret < 0 || caret >= count)
        return;
    const std::int32_t t = map->GetEntry(caret)->startTick;
    // The now time keeps whole ticks above 16 fraction bits, hence the shift. During playback it
    // is left alone so that a click does not make the transport jump.
    if (!shell::IsTransportPlaying())
        seq->SetNowTicks(std::int64_t{t} << 16);
    std::int32_t from = t, thru = t;
    const std::vector<int> rows = m_list.GetSelectedRows();
    // The range runs from the first selected change to the tick before the one after the last,
    // including unselected rows between. With changes at 0, 3840 and 7680, selecting rows 0 and 1
    // gives 0 to 7679. The final entry has no successor, so its range ends one tick past the later
    // of the sequence end and its own start.
    if (!rows.empty()) {
        const int first = rows.front(), last = rows.back();
        from = map->GetEntry(first)->startTick;
        if (last < count - 1)
            thru = map->GetEntry(last + 1)->startTick - 1;
        else
            thru = 1 + std::max(seq->GetEndTicks(0), map->GetEntry(last)->startTick);
        // Guards against an end before the start, for instance when two neighbouring entries share
        // a start tick; the range then shrinks to a single tick.
        if (thru <= from)
            thru = from;
    }
    if (CSelection* selection = doc->GetSelection()) {
        const CXTime a(seq->GetTimeServer(), from), b(seq->GetTimeServer(), thru);
        selection->SetTimeRange(&a, &b, 0);
    }
    doc->OnSelectionChanged(this);
}

void CMeterKeyView::InsertChange() {
    CQuorvaneDoc* doc = Doc();
    BOOL meter = FALSE, key = FALSE;
    std::int32_t start = -1;
    const MeterKeyEditResult result = RunMeterKeyDialog(doc, &meter, &key, &start);
    if (result == MeterKeyEditResult::kFailed) {
        mkShowFailure();
        return;
    }
    if (result != MeterKeyEditResult::kDone)
        return;
    // The now time goes to the start of the change just made.
    if (CSeq* seq = Seq(); seq && start >= 0)
        seq->SetNowTicks(std::int64_t{start} << 16);
    // The now time has already been moved at this point, so Refill puts the caret on the new
    // change.
    if (meter || key)
        Refill();
}

// Needs exactly one selected row. The dialog is opened with the measure locked, so the entry keeps
// its place and the index is still right after the dialog closes.
void CMeterKeyView::EditChange() {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    CMeterMap* map = seq ? seq->GetMeterMap() : nullptr;
    const std::vector<int> rows = m_list.GetSelectedRows();
    if (!doc || !map || rows.size() != 1)
        return;
    const int index = rows.front();
    const CMeterEntry* current = map->GetEntry(index);
    if (!current)
        return;
    CMeterEntry entry = *current;
    BOOL meter = FALSE, key = FALSE;
    CMeterKeyDlg dialog(&entry, FALSE, &meter, &key, nullptr);
    if (dialog.DoModal() != IDOK)
        return;
    CMeterMap* working = nullptr;
    CUndoDupeAndSwap* record = CUndoDupeAndSwap::CreateForMeterMap(kUndoName, doc->GetSelection(), seq, &working);
    if (!record || !working || !working->SetEntry(index, entry, true) || !record->Commit()) {
        delete record;
        mkShowFailure();
        return;
    }
    if (meter || key)
        Refill();
}

// Removes the selected changes as a single undo step; if one removal fails, nothing is committed.
// Row 0 is passed over, so the map keeps its first entry.
void CMeterKeyView::DeleteChanges() {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = Seq();
    const std::vector<int> rows = m_list.GetSelectedRows();
    if (!doc || !seq || rows.empty())
        return;
    CMeterMap* working = nullptr;
    CUndoDupeAndSwap* record = CUndoDupeAndSwap::CreateForMeterMap(kUndoName, doc->GetSelection(), seq, &working);
    bool ok = record && working;
    // Goes from the last row to the first because a removal shifts the later indexes down. For
    // rows 1 and 3, removing 1 first would turn entry 3 into entry 2.
    for (auto it = rows.rbegin(); ok && it != rows.rend(); ++it) {
        if (*it != 0)
            ok = working->RemoveEntryAndRecalc(*it) != 0;
    }
    if (!ok || !record->Commit()) {
        delete record;
        mkShowFailure();
        return;
    }
    Refill();
}

void CMeterKeyView::installCommands() {
    onCommand(kInsert, [this] { InsertChange(); });
    onUpdateCommandUI(kInsert, [](CCmdUI* ui) { ui->Enable(TRUE); });
    onCommand(kDelete, [this] { DeleteChanges(); });
    onUpdateCommandUI(kDelete, [this](CCmdUI* ui) {
        const std::vector<int> rows = m_list.GetSelectedRows();
        // Rows come in ascending order, so looking at the front one is enough. Delete is disabled
        // whenever the first change is among the selected rows, even together with others.
        ui->Enable(!rows.empty() && rows.front() != 0);
    });
    onCommand(kProperties, [this] { EditChange(); });
    onUpdateCommandUI(kProperties, [this](CCmdUI* ui) { ui->Enable(m_list.GetSelectedRows().size() == 1); });
}

void CMeterKeyView::drawItem(const DRAWITEMSTRUCT* item) {
    // For an empty list the item number is -1, which marks a focus request without a row; there is
    // no text to draw then.
    if (!item || item->CtlID != time_views::CTimeListBox::kId || static_cast<int>(item->itemID) < 0)
        return;
    HDC dc = item->hDC;
    const RECT& r = item->rcItem;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
    HGDIOBJ oldFont = GetDisplayFonts().normal ? ::SelectObject(dc, GetDisplayFonts().normal) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const CString text = m_list.GetRowText(static_cast<int>(item->itemID));
    // Tabs expand to the next multiple of 32 pixels from the row's left edge.
    int x = r.left;
    int begin = 0;
    // Runs one step past the last character so that the piece after the final tab is drawn too.
    for (int i = 0; i <= text.GetLength(); ++i) {
        if (i < text.GetLength() && text[i] != u'\t')
            continue;
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, text.GetString() + begin, i - begin, &extent);
        ::TextOutW(dc, x, r.top, text.GetString() + begin, i - begin);
        x += extent.cx;
        // A piece 40 pixels wide moves the next one to 64. One of exactly 64 moves it to 96, so
        // the columns do not touch.
        if (i < text.GetLength())
            x = r.left + ((x - r.left) / 32 + 1) * 32;
        begin = i + 1;
    }
    if (item->itemState & ODS_FOCUS)
        ::DrawFocusRect(dc, &r);
    // The list box lends this device context, so the earlier font has to be selected again before
    // returning.
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

void CMeterKeyView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    switch (hint) {
        case 3:
        case 4:
        case 13:
            Refill();
            return;
        case 14:
            // With this hint the object pointer is not an object but carries a tick as a number;
            // it must not be dereferenced.
            showEntryAt(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object)));
            return;
        default:
            return;
    }
}

BOOL CMeterKeyView::PreTranslateMessage(MSG* msg) {
    // The list sees the key before the accelerator table does, so a key it takes cannot also
    // trigger a command.
    if (m_list.TakeListKey(msg))
        return TRUE;
    if (m_accelerators && msg && m_hWnd && TranslateAcceleratorW(m_hWnd, m_accelerators, msg))
        return TRUE;
    return CView::PreTranslateMessage(msg);
}

LRESULT CMeterKeyView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // The base class goes first, and its failure stops the children from being built.
            if (CView::WindowProc(message, wParam, lParam) == -1)
                return -1;
            return onCreate();
        case WM_SIZE:
            // Leaves half a character of margin left and right and half a line above and below.
            // Very small windows give a size of 0, not a negative one.
            if (wParam != SIZE_MINIMIZED && m_list.GetSafeHwnd()) {
                const int w = CharWidth(), l = LineHeight();
                const int cx = LOWORD(static_cast<DWORD>(lParam)), cy = HIWORD(static_cast<DWORD>(lParam));
                ::MoveWindow(m_list.m_hWnd, w / 2, l / 2, std::max(0, cx - w), std::max(0, cy - l), TRUE);
            }
            return CView::WindowProc(message, wParam, lParam);
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            HBRUSH brush = ::CreateSolidBrush(GetColorFromTable(kColorBackground));
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            ::DeleteObject(brush);
            return TRUE;
        }
        case WM_SETFOCUS:
            if (m_list.GetSafeHwnd())
                ::SetFocus(m_list.m_hWnd);
            return 0;
        case WM_DESTROY:
            // Unregisters while the window still exists, then clears the pointer so that it cannot
            // happen twice.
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
        // Windows sends this while the list is still being created, so the handler relies on the
        // control id and not on the list's window handle.
        case WM_MEASUREITEM:
            if (wParam == time_views::CTimeListBox::kId) {
                reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = static_cast<UINT>(LineHeight());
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
                    CCanDoCmdUI probe;
                    CWnd* frame = GetParentFrame();
                    // A double click asks through the frame whether the Properties command is
                    // enabled, so it follows the same rule as the menu and toolbar.
                    if (probe.IsCommandEnabled(kProperties, frame ? static_cast<CWnd*>(frame) : this))
                        EditChange();
                    return 0;
                }
            }
            break;
        default:
            break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

void CMeterKeyView::FormatTitle(CString& title) {
    time_views::FormatViewTitle(title, kViewTitle);
}

BOOL CMeterKeyView::SaveState(CFile* file, int) {
    return time_views::SavePlacement(this, this, file);
}

BOOL CMeterKeyView::LoadState(CFile* file, const GUID*, std::uint32_t length, int) {
    return time_views::LoadPlacement(this, this, file, length);
}
