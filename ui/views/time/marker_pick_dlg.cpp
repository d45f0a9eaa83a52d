/*
 * Builds a table of times, shows it in an owner-drawn list and hands the chosen time back through
 * a modal run. OnInitDialog fills m_rows and stores each row's index as the list item's data;
 * drawRow and OnOK use that index to get back to the row. The adapter methods at the end take the
 * document as an untyped pointer, cast it and reduce each dialog's outcome to TRUE or FALSE.
 */
#include "ui/views/time/marker_pick_dlg.h"

#include <algorithm>

#include "platform/ui/message_loop.h"
#include "interfaces/time_server.h"
#include "foundation/settings/help.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/base_document.h"
#include "platform/ui/win_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/time/meter_key_view.h"
#include "ui/views/time/marker_dlg.h"
#include "ui/views/time/ruler_edits.h"
#include "ui/views/time/tempo_dlg.h"
#include "ui/views/time/tempo_edits.h"
#include "ui/views/time/time_view_frames.h"

// ---------------------------------------------------------------- picker

CMarkerPickDlg::CMarkerPickDlg(CBaseDocument* document, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_document(document) {}

// Fills the list in two runs: the nine fixed rows, labelled by consecutive strings from
// kFirstLabel, then one row per marker in map order. Without a sequence the fixed rows still
// appear, all at time 0.
BOOL CMarkerPickDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    if (!list)
        return TRUE;
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    ::SendMessageW(list, LB_SETITEMHEIGHT, 0, time_views::LineHeight());
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    // Only a CQuorvaneDoc has a selection; for another document the cast gives null and rows 3 and
    // 4 stay at 0.
    auto* project = dynamic_cast<CQuorvaneDoc*>(m_document);
    CSelection* selection = project ? project->GetSelection() : nullptr;
    const int markers = map ? map->GetCount() : 0;
    // The table gets its full size before any item is added, so the index stored with an item
    // already has its row. With 4 markers it has 13 rows, and marker 0 is row 9.
    m_rows.assign(static_cast<std::size_t>(kFixedRows + markers), Row{});
    if (seq) {
        m_rows[0].time = seq->GetNowTicks();
        m_rows[1].time = 0;
        // GetEndTicks gives whole ticks, while rows hold 48.16 values: 1920 ticks become 1920 *
        // 65536 = 125829120.
        m_rows[2].time = std::int64_t{seq->GetEndTicks(0)} << 16;
        m_rows[3].time = selection ? selection->GetFrom().GetTicks64() : 0;
        m_rows[4].time = selection ? selection->GetThru().GetTicks64() : 0;
        m_rows[5].time = seq->GetPunchIn();
        m_rows[6].time = seq->GetPunchOut();
        m_rows[7].time = seq->GetShuttleProps().from;
        m_rows[8].time = seq->GetShuttleProps().thru;
    }
    for (int i = 0; i < kFixedRows + markers; ++i) {
        CString label;
        if (i < kFixedRows) {
            LPCWSTR text = LoadResString(kFirstLabel + static_cast<UINT>(i));
            label = text ? CString(text) : CString();
        } else {
            const CMarker& m = *map->GetMarker(i - kFixedRows);
            label = m.name;
            m_rows[static_cast<std::size_t>(i)].time = map->GetMarkerTicks(m);
            m_rows[static_cast<std::size_t>(i)].locked = m.kind != CMarker::kMusical;
        }
        const LRESULT row = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.GetString()));
        // The item carries its index in m_rows, so finding the row again does not depend on its
        // position in the list.
        if (row >= 0)
            ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), i);
    }
    return TRUE;
}

void CMarkerPickDlg::OnOK() {
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    const LRESULT sel = list ? ::SendMessageW(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    // With nothing selected LB_GETCURSEL gives LB_ERR, which is negative. The dialog still closes
    // with IDOK, but m_result stays -1, and PickMarkerTime reports that as no choice.
    if (sel >= 0) {
        const LRESULT index = ::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
        if (index >= 0 && index < static_cast<LRESULT>(m_rows.size()))
            m_result = m_rows[static_cast<std::size_t>(index)].time;
    }
    EndDialog(IDOK);
}

// Paints one row, background first, since the text is drawn transparently over it. An itemID of -1
// is what Windows sends for an empty list that has the focus; there is no row to draw then.
void CMarkerPickDlg::drawRow(const DRAWITEMSTRUCT* item) {
    if (!item || static_cast<int>(item->itemID) < 0)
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
    const auto index = static_cast<std::size_t>(item->itemData);
    // An item whose data is no valid row index, such as LB_ERR, gets only its background and focus
    // mark.
    if (index < m_rows.size()) {
        CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
        // Columns are counted in character widths from the row's left edge. With a width of 8,
        // SMPTE starts at 8, the lock at 104 and the name at 232, while the measure:beat:tick text
        // is right-aligned to end at 216.
        const int w = time_views::CharWidth();
        const std::int32_t tick = time_views::WholeTick(m_rows[index].time);
        const CString smpte = time_views::SmpteText(seq, tick);
        ::TextOutW(dc, r.left + w, r.top, smpte.GetString(), smpte.GetLength());
        if (m_rows[index].locked)
            time_views::DrawLock(dc, r.left + 13 * w, r);
        const CString mbt = time_views::MbtText(seq, tick);
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, mbt.GetString(), mbt.GetLength(), &extent);
        ::TextOutW(dc, r.left + 27 * w - extent.cx, r.top, mbt.GetString(), mbt.GetLength());
        const LRESULT n = ::SendMessageW(item->hwndItem, LB_GETTEXTLEN, item->itemID, 0);
        if (n > 0) {
            // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, hence the
            // extra element.
            std::vector<WCHAR> label(static_cast<std::size_t>(n) + 1, 0);
            ::SendMessageW(item->hwndItem, LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(label.data()));
            ::TextOutW(dc, r.left + 29 * w, r.top, label.data(), static_cast<int>(n));
        }
    }
    // Drawn last, because the background fill would otherwise cover it.
    if (item->itemState & ODS_FOCUS)
        ::DrawFocusRect(dc, &r);
    if (oldFont)
        ::SelectObject(dc, oldFont);
}

LRESULT CMarkerPickDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && wParam == static_cast<WPARAM>(kList)) {
        drawRow(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    if (message == WM_MEASUREITEM && wParam == static_cast<WPARAM>(kList)) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Wide enough for the name column, which starts at 29 widths, to have 42 left: 71 * 8 =
        // 568 pixels at a width of 8. The height matches the one OnInitDialog sets.
        measure->itemWidth = static_cast<UINT>(71 * time_views::CharWidth());
        measure->itemHeight = static_cast<UINT>(time_views::LineHeight());
        return TRUE;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- mark MIDI

CMarkMidiDlg::CMarkMidiDlg(CWnd* parent) : CGenDialog(kTemplate, parent) {}

// Passes m_mark through an int for DDX_Check in both directions, and brings whatever comes back to
// exactly TRUE or FALSE.
void CMarkMidiDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    int mark = m_mark ? 1 : 0;
    DDX_Check(pDX, kCheck, mark);
    m_mark = mark != 0 ? TRUE : FALSE;
}

BOOL CMarkMidiDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Help is handled here and never reaches the base class, even when there is no application
    // object to show it.
    if (LOWORD(wParam) == kHelpCommand) {
        if (CBaseApp* app = GetBaseApp())
            app->WinHelp(kHelpContext, HELP_CONTEXT);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- registered dialogs

BOOL CTimeViewDialogs::PickMarkerTime(void* document, std::int64_t* uticks) {
    auto* doc = static_cast<CBaseDocument*>(document);
    if (!doc || !uticks)
        return FALSE;
    CMarkerPickDlg dialog(doc, nullptr);
    // OK without a selected row leaves -1, so it counts as a cancel, and the caller's *uticks is
    // not touched.
    if (dialog.DoModal() != IDOK || dialog.GetResult() == -1)
        return FALSE;
    *uticks = dialog.GetResult();
    return TRUE;
}

// Only kDone gives TRUE; any other result of the edit is reported as FALSE.
BOOL CTimeViewDialogs::RunMeterKeyDialog(void* document) {
    return ::RunMeterKeyDialog(static_cast<CQuorvaneDoc*>(document)) == MeterKeyEditResult::kDone ? TRUE : FALSE;
}

BOOL CTimeViewDialogs::RunTempoDialog(void* document, BOOL insert) {
    return ::RunTempoDialog(static_cast<CQuorvaneDoc*>(document), insert);
}

BOOL CTimeViewDialogs::RunSeriesOfTemposDialog(void* document) {
    return ::RunSeriesOfTemposDialog(static_cast<CQuorvaneDoc*>(document));
}

// The single instance is created on the first call and lives until the program ends, so callers
// may keep the reference.
CTimeViewDialogs& GetTimeViewDialogsImpl() {
    static CTimeViewDialogs dialogs;
    return dialogs;
}

// Success is judged by the marker count: it is read before and after the insertion, and only a
// larger count gives TRUE. An insertion that adds nothing therefore gives FALSE.
BOOL CTimeViewDialogs::InsertMarkerAtNow(void* document) {
    auto* doc = static_cast<CQuorvaneDoc*>(document);
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (!markers)
        return FALSE;
    const int before = markers->GetCount();
    ruler_edits::AddMarkerAt(seq, doc, AfxGetMainWnd(), -1, shell::IsTransportRunning() != FALSE, seq->GetNowTicks(),
                             nullptr);
    return markers->GetCount() > before ? TRUE : FALSE;
}

BOOL CTimeViewDialogs::EditMarker(void* document, CMarkerMap* map, CMarker* marker, CWnd* parent) {
    if (!map || !marker)
        return FALSE;
    return EditMarkerDialog(map, marker, static_cast<CBaseDocument*>(document), parent);
}
