/*
 * Fills, draws and reads the list boxes in which the user picks tracks. The two owner-drawn
 * dialogs share a base that adds empty rows and paints each one from its index, fetching the
 * track's name at paint time; only the track count is kept from opening. The base OnInitDialog
 * resets the list, so the derived dialogs call it before they preselect rows. The subset dialog
 * adds real text rows and stores each track's id as item data, because its row numbers are not
 * track positions. Each OnOK reads the list before it passes on to the base.
 */
#include "ui/commands/track_pickers.h"

#include <algorithm>

#include "foundation/text/string_helpers.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"

// ---------------------------------------------------------------- owner-drawn list

CTrackPickerListDlg::CTrackPickerListDlg(UINT nIDTemplate, IProjectDocument* document, CWnd* pParent)
    : CGenDialog(nIDTemplate, pParent), m_document(document) {}

// Null without a document. The callers allow for it: filling the list then counts no tracks, and
// drawing leaves the name out.
CSeq* CTrackPickerListDlg::Seq() const {
    return m_document ? m_document->GetSeq() : nullptr;
}

HWND CTrackPickerListDlg::GetList() const {
    return m_hWnd ? ::GetDlgItem(m_hWnd, kList) : nullptr;
}

BOOL CTrackPickerListDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    const HWND list = GetList();
    if (!list)
        return result;
    // The list exists before the dialog's window procedure is ours, so the row height is set
    // here rather than answered to the list's measuring.
    const DisplayFonts& fonts = GetDisplayFonts();
    // Must agree with the height answered to WM_MEASUREITEM below: a line height of 16 gives rows
    // of 18. A height of zero or less leaves the list its own row height.
    if (fonts.lineHeight > 0)
        ::SendMessageW(list, LB_SETITEMHEIGHT, 0, MAKELPARAM(fonts.lineHeight + 2, 0));
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    CSeq* seq = Seq();
    // DrawItem compares row indices with this count, so it has to match the rows added below. With
    // 8 tracks the loop adds 9 rows, 0 to 8, and row 8 is the new-track row; without a sequence
    // only that row is there.
    m_trackCount = seq ? seq->GetTrackCount(FALSE) : 0;
    // One row per track and one for a new track; the rows hold nothing, they are drawn from
    // their index.
    for (std::int32_t i = 0; i <= m_trackCount; ++i)
        ::SendMessageW(list, LB_ADDSTRING, 0, 0);
    return result;
}

LRESULT CTrackPickerListDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // For WM_MEASUREITEM and WM_DRAWITEM wParam is the control's id, so other owner-drawn controls
    // go on to the base class.
    if (message == WM_MEASUREITEM && wParam == static_cast<WPARAM>(kList)) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        const DisplayFonts& fonts = GetDisplayFonts();
        if (measure && fonts.lineHeight > 0)
            measure->itemHeight = static_cast<UINT>(fonts.lineHeight + 2);
        return TRUE;
    }
    if (message == WM_DRAWITEM && wParam == static_cast<WPARAM>(kList)) {
        DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

void CTrackPickerListDlg::DrawItem(const DRAWITEMSTRUCT* item) {
    // Windows sends an item id of -1 when the list is empty and only its focus is to be drawn;
    // there is no row to paint then.
    if (!item || static_cast<int>(item->itemID) < 0 || !item->hDC)
        return;
    CDC& dc = *CDC::FromHandle(item->hDC);
    const std::int32_t index = static_cast<std::int32_t>(item->itemID);
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const RECT& r = item->rcItem;
    // The whole row is filled first, so a repaint leaves nothing of an earlier selection colour or
    // focus frame.
    dc.FillSolidRect(&r, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    dc.SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    dc.SetBkMode(TRANSPARENT);

    const DisplayFonts& fonts = GetDisplayFonts();
    // Columns are measured in average characters, at least one pixel each. With a width of 6 the
    // number starts 3 pixels from the left edge and the name 30.
    const int avg = std::max(fonts.avgCharWidth, 1);
    const bool newTrackRow = index >= m_trackCount;
    HFONT font = newTrackRow && fonts.bold ? fonts.bold : fonts.normal;
    HGDIOBJ oldFont = font ? dc.SelectObject(font) : nullptr;
    const SIZE x = dc.GetTextExtent(CString(u"X"));
    // Centres the text by the height of the chosen font: 16 pixels of text in a row of 18 start 1
    // pixel down. Text taller than the row starts at its top edge.
    const int y = r.top + std::max(0, static_cast<int>((r.bottom - r.top - x.cy) / 2));
    RECT text{r.left + 5 * avg, r.top, r.right, r.bottom};
    if (newTrackRow) {
        dc.ExtTextOut(text.left, y, ETO_CLIPPED, &text, CString(LoadResString(kNewTrackString)), nullptr);
    } else {
        CString number;
        number.Format(u"%d", index + 1);
        dc.TextOut(r.left + avg / 2, y, number);
        CTrack* track = nullptr;
        // The row index is the track's position. If the lookup fails, the row keeps its number and
        // shows no name.
        if (CSeq* seq = Seq(); seq && SUCCEEDED(seq->GetTrack(index, &track)) && track)
            dc.ExtTextOut(text.left, y, ETO_CLIPPED, &text, track->GetName(FALSE), nullptr);
    }
    // The device context belongs to the list, so it gets its own font back.
    if (oldFont)
        dc.SelectObject(oldFont);
    // DrawFocusRect inverts pixels, so it comes last, over the freshly painted row.
    if (item->itemState & ODS_FOCUS)
        dc.DrawFocusRect(&r);
}

// ---------------------------------------------------------------- one track

CPickTrackDlg::CPickTrackDlg(std::int32_t* position, IProjectDocument* document, CWnd* pParent)
    : CTrackPickerListDlg(kTemplate, document, pParent), m_position(position) {}

BOOL CPickTrackDlg::OnInitDialog() {
    CTrackPickerListDlg::OnInitDialog();
    const HWND list = GetList();
    // A value of -1 clears the selection, so the dialog can open with no row chosen.
    if (list && m_position)
        ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(*m_position), 0);
    if (list)
        ::SetFocus(list);
    // The focus is set here.
    return FALSE;
}

void CPickTrackDlg::OnOK() {
    // LB_GETCURSEL answers LB_ERR, which is -1, when no row is selected; that goes to the caller
    // unchanged.
    if (const HWND list = GetList(); list && m_position)
        *m_position = static_cast<std::int32_t>(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    CTrackPickerListDlg::OnOK();
}

// ---------------------------------------------------------------- several tracks

CPickTracksDlg::CPickTracksDlg(CSet<std::int32_t>* positions, IProjectDocument* document, CWnd* pParent)
    : CTrackPickerListDlg(kTemplate, document, pParent), m_positions(positions) {}

BOOL CPickTracksDlg::OnInitDialog() {
    CTrackPickerListDlg::OnInitDialog();
    const HWND list = GetList();
    if (list && m_positions) {
        for (int i = 0; i < m_positions->GetCount(); ++i) {
            const std::int32_t p = m_positions->GetAt(i);
            // The lower bound matters: LB_SETSEL with -1 would select every row. The upper bound
            // lets the new-track row through.
            if (p >= 0 && p <= m_trackCount)
                ::SendMessageW(list, LB_SETSEL, TRUE, static_cast<LPARAM>(p));
        }
    }
    // LB_SETSEL sends no LBN_SELCHANGE, so the OK button is brought into line by hand.
    updateOk();
    if (list)
        ::SetFocus(list);
    return FALSE;
}

void CPickTracksDlg::updateOk() {
    const HWND list = GetList();
    const LRESULT n = list ? ::SendMessageW(list, LB_GETSELCOUNT, 0, 0) : 0;
    if (const HWND ok = ::GetDlgItem(m_hWnd, IDOK))
        ::EnableWindow(ok, n > 0 ? TRUE : FALSE);
}

BOOL CPickTracksDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_SELCHANGE)
        updateOk();
    return CTrackPickerListDlg::OnCommand(wParam, lParam);
}

void CPickTracksDlg::OnOK() {
    const HWND list = GetList();
    const LRESULT n = list ? ::SendMessageW(list, LB_GETSELCOUNT, 0, 0) : 0;
    // Also covers a missing list and LB_ERR, so the vector below gets a size of at least one.
    if (n <= 0) {
        ::MessageBeep(MB_OK);
        return;
    }
    std::vector<int> rows(static_cast<std::size_t>(n));
    const LRESULT got = ::SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(n),
                                       reinterpret_cast<LPARAM>(rows.data()));
    if (m_positions) {
        // The caller's set is replaced, not added to. If LB_GETSELITEMS fails, the count is
        // negative, the loop does not run and the set ends up empty.
        m_positions->RemoveAll();
        for (LRESULT i = 0; i < got; ++i)
            m_positions->Add(rows[static_cast<std::size_t>(i)]);
    }
    CTrackPickerListDlg::OnOK();
}

// ---------------------------------------------------------------- one of a subset

CPickTrackSubsetDlg::CPickTrackSubsetDlg(std::int32_t* trackId, const std::vector<std::int32_t>& positions,
                                         IProjectDocument* document, CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_trackId(trackId), m_offered(positions), m_document(document) {}

// Lists the offered tracks in the order given, without sorting. Without a list it returns TRUE,
// which leaves the focus to the dialog manager.
BOOL CPickTrackSubsetDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    if (!list)
        return TRUE;
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    int chosen = -1;
    int next = 0;
    for (const std::int32_t p : m_offered) {
        if (!seq)
            break;
        const std::int32_t id = seq->GetTrackIdAt(p);
        CTrack* track = nullptr;
        if (id < 0 || FAILED(seq->GetTrackById(id, &track)) || !track)
            continue;
        CString text;
        // Positions count from 0 and are shown from 1: position 4 reads "  5: " and the name.
        text.Format(u"%3d: %s", p + 1, track->GetName(FALSE).GetString());
        const LRESULT at = ::SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(next),
                                          reinterpret_cast<LPARAM>(text.GetString()));
        if (at < 0)
            continue;
        ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(id));
        if (m_trackId && id == *m_trackId)
            chosen = static_cast<int>(at);
        // Advanced only after a row went in, so skipped positions leave no gap and the next insert
        // index stays valid.
        ++next;
    }
    if (chosen >= 0)
        ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    ::SetFocus(list);
    return FALSE;
}

// Answers the id stored with the row, not the row number, since skipped positions shift the rows.
void CPickTrackSubsetDlg::OnOK() {
    if (const HWND list = ::GetDlgItem(m_hWnd, kList); list && m_trackId) {
        const LRESULT row = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
        *m_trackId = row < 0 ? -1
                             : static_cast<std::int32_t>(
                                   ::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
    }
    CGenDialog::OnOK();
}
