// The event list printed: a centred title with the project's name, the titles of columns 1 to 6
// with thin rules, and the texts of columns 1 to 8 of as many rows as fit a page, in the print
// font (a fixed-pitch face, 10 points until the user picks another).

#include <algorithm>
#include <cstring>

#include "foundation/text/string_helpers.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "platform/system/muldiv.h"
#include "platform/ui/gdi.h"
#include "platform/ui/mdi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/win_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/pattern_rect.h"
#include "ui/views/midi/ev_tables.h"
#include "ui/views/midi/ev_view.h"

namespace {

constexpr UINT kIdsCommandFailed = 61704;
// The pitch and family of a fixed-pitch, modern face.
constexpr BYTE kFixedPitchModern = 0x01 | 0x30;

CString evpStr(UINT id) {
    LPCWSTR text = LoadResString(id);
    return text ? CString(text) : CString();
}

}  // namespace

// Fills in the defaults once. Later calls return early, so a face picked in ChoosePrintFont
// survives until the view goes away.
void CEventView::ensurePrintFontDescription() {
    if (m_printDescSet)
        return;
    std::memset(&m_printFontDesc, 0, sizeof m_printFontDesc);
    m_printFontDesc.lfWeight = 400;
    m_printFontDesc.lfCharSet = DEFAULT_CHARSET;
    m_printFontDesc.lfPitchAndFamily = kFixedPitchModern;
    const CString face = evpStr(kIdsEventListPrintFace);
    // The face name field holds 32 characters. At most 31 are copied, and the zeroing above
    // supplies the terminator.
    std::copy_n(face.GetString(), std::min(face.GetLength(), 31), m_printFontDesc.lfFaceName);
    m_printDescSet = TRUE;
}

// Replaces m_printFont with one sized for the given device. The old font is deleted first, so it
// must not be selected into a device context at that moment; OnPrint selects its old font back for
// this reason.
BOOL CEventView::CreatePrintFont(CDC* printer) {
    if (!printer || !printer->m_hDC)
        return FALSE;
    ensurePrintFontDescription();
    // A point is 1/72 inch, and a negative height asks for character height rather than cell
    // height. At 600 dots per inch, 10 points give -(10 * 600 / 72) = -83.
    m_printFontDesc.lfHeight = -MulDiv(m_printPointSize, printer->GetDeviceCaps(LOGPIXELSY), 72);
    if (m_printFont) {
        ::DeleteObject(m_printFont);
        m_printFont = nullptr;
    }
    m_printFont = ::CreateFontIndirectW(&m_printFontDesc);
    return m_printFont ? TRUE : FALSE;
}

void CEventView::ChoosePrintFont() {
    CDC printer;
    if (!CreatePrinterDC(printer))
        return;
    ensurePrintFontDescription();
    const LONG printerHeight = m_printFontDesc.lfHeight;
    HDC screen = ::GetDC(nullptr);
    const int screenDpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    LOGFONTW shown = m_printFontDesc;
    // The dialog works in screen units while the stored height is in printer units: -83 at 600
    // dots per inch becomes -13 at 96.
    shown.lfHeight = MulDiv(printerHeight, screenDpi, printer.GetDeviceCaps(LOGPIXELSY));
    CFontDialog dialog(&shown, CFontDialog::kFixedPitchOnly, printer.m_hDC, this);
    dialog.m_pointTenths = m_printPointSize * 10;
    if (dialog.DoModal() == IDOK) {
        const LOGFONTW chosen = dialog.GetLogFont();
        // Only the face and the size are taken from the dialog; weight, character set and pitch
        // keep the values set by ensurePrintFontDescription.
        std::memcpy(m_printFontDesc.lfFaceName, chosen.lfFaceName, sizeof m_printFontDesc.lfFaceName);
        m_printPointSize = dialog.GetSize() / 10;
        if (CreatePrintFont(&printer)) {
            if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
                main->Invalidate(TRUE);
        } else {
            // CreatePrintFont has already overwritten the height, so the earlier one is put back.
            m_printContinue = FALSE;
            m_printFontDesc.lfHeight = printerHeight;
        }
    } else {
        m_printFontDesc.lfHeight = printerHeight;
    }
    ::DeleteDC(printer.Detach());
}

BOOL CEventView::OnPreparePrinting(CPrintInfo* info) {
    // -1 means that the number of pages is not known yet. OnPrint finds it on reaching the last
    // row; until then 65535 serves as the upper limit.
    m_pageCount = -1;
    if (info)
        info->SetMaxPage(65535);
    return DoPreparePrinting(info);
}

// Makes the font for the actual output device. If that fails, printing is told to stop and the
// base class is not started.
void CEventView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
    ensurePrintFontDescription();
    const BOOL made = CreatePrintFont(dc);
    m_printContinue = made;
    if (info)
        info->m_bContinuePrinting = made;
    if (made)
        CPrintView::OnBeginPrinting(dc, info);
}

void CEventView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
    (void)dc;
    if (!info)
        return;
    // Once the total is known, pages up to it remain printable even though m_printContinue is
    // already FALSE. Preview needs this to go back to an earlier page after showing the last one.
    if (m_pageCount >= 1 && static_cast<int>(info->m_nCurPage) <= m_pageCount)
        info->m_bContinuePrinting = TRUE;
    else
        info->m_bContinuePrinting = m_printContinue;
}

// Lays the list out from row 0 for each request and draws only the page asked for. No row position
// is kept between pages, so they can be requested in any order, at the cost of counting through
// the earlier ones.
void CEventView::OnPrint(CDC* dc, CPrintInfo* info) {
    if (!dc || !info || !m_printFont)
        return;
    m_printContinue = TRUE;
    HDC hdc = dc->m_hDC;
    HGDIOBJ oldFont = ::SelectObject(hdc, m_printFont);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(hdc, &tm);
    const int a = std::max<int>(1, tm.tmAveCharWidth);
    // Half an inch, used on all four sides: 300 units at 600 dots per inch.
    const int margin = ::GetDeviceCaps(hdc, LOGPIXELSY) / 2;
    const int pageWidth = ::GetDeviceCaps(hdc, HORZRES);
    const int pageHeight = ::GetDeviceCaps(hdc, VERTRES);
    const int page = static_cast<int>(info->m_nCurPage);
    const EventListColumn* cols = GetEventListColumns();
    ::SetTextColor(hdc, RGB(0, 0, 0));
    ::SetBkMode(hdc, TRANSPARENT);

    CString title;
    if (CQuorvaneDoc* doc = projectDoc())
        title.Format(evpStr(kIdsEventListPrintTitle).GetString(), doc->GetProjectName().GetString());
    SIZE extent{};
    ::GetTextExtentPoint32W(hdc, title.GetString(), title.GetLength(), &extent);
    // An empty title measures 0 high, so the font's own height stands in; the minimum of 1 keeps
    // the rows advancing.
    const int h = std::max<int>(1, extent.cy > 0 ? extent.cy : tm.tmHeight);

    const int count = m_cursor.GetCount();
    int row = 0;
    int laidOut = 0;
    CString text;
    for (int p = 1; p <= page && row < count; ++p) {
        ++laidOut;
        const bool draw = p == page;
        if (draw)
            ::TextOutW(hdc, (pageWidth - extent.cx) / 2, margin, title.GetString(), title.GetLength());
        int y = margin + h + h / 2;
        if (draw) {
            for (int c = 1; c <= 6; ++c) {
                // Positions count from the start of column 1, because the selection mark in column
                // 0 is not printed. With starts of 3 and 9, column 2 begins 6 characters right of
                // the margin.
                const int x = (cols[c].start - cols[1].start) * a + margin;
                const CString heading = evpStr(cols[c].title);
                ::TextOutW(hdc, x, y, heading.GetString(), heading.GetLength());
                if (c <= 5) {
                    // The rule runs through the middle of the one-character gap that separates two
                    // columns.
                    const int rx = x + cols[c].width * a + a / 2;
                    DrawPatternRect(hdc, rx, y, rx + 1, pageHeight - margin);
                }
            }
            DrawPatternRect(hdc, margin, y + h + 1, pageWidth - margin, y + h + 2);
        }
        y += h + h / 4;
        // The test comes after the row, so a page takes at least one row and the layout ends even
        // on a very small page.
        do {
            CStream* stream = nullptr;
            std::int32_t index = 0;
            // Pages before the requested one only count rows; no event is fetched for them.
            if (draw && m_cursor.GetAt(row, &stream, &index) && index < stream->GetEventCount()) {
                CEvent event;
                stream->GetEventAbs(&event, index);
                for (int c = 1; c < kEventListColumns; ++c) {
                    CellFormat format;
                    if (GetCellText(stream, event, c, text, &format) == 0)
                        continue;
                    const int x = (cols[c].start - cols[1].start) * a + margin;
                    if (format.rightAlign) {
                        SIZE te{};
                        ::GetTextExtentPoint32W(hdc, text.GetString(), text.GetLength(), &te);
                        ::TextOutW(hdc, x + cols[c].width * a - te.cx, y, text.GetString(), text.GetLength());
                    } else {
                        ::TextOutW(hdc, x, y, text.GetString(), text.GetLength());
                    }
                }
            }
            y += h;
            ++row;
        } while (y + h <= pageHeight - margin && row < count);
    }
    // The last row has been reached, so the page total is now certain and the print range is cut
    // to it. An empty list lays out no page: the total is 0 and OnPrepareDC then goes by
    // m_printContinue.
    if (row >= count) {
        m_printContinue = FALSE;
        m_pageCount = laidOut;
        info->SetMaxPage(static_cast<UINT>(laidOut));
    }
    ::SelectObject(hdc, oldFont);
}

// The font fits only the resolution of the device it was made for, so it is dropped here and made
// again by the next OnBeginPrinting.
void CEventView::OnEndPrinting(CDC* dc, CPrintInfo* info) {
    if (m_printFont) {
        ::DeleteObject(m_printFont);
        m_printFont = nullptr;
    }
    CPrintView::OnEndPrinting(dc, info);
}

BOOL CEventView::OnFilePrintPreview() {
    CString caption;
    if (CQuorvaneDoc* doc = projectDoc())
        caption = doc->GetTitle();
    if (DoPrintPreview(caption.GetString()))
        return TRUE;
    // The framework's command-failure prompt.
    CWnd* main = AfxGetMainWnd();
    MessageBoxW(main ? main->GetSafeHwnd() : nullptr, LoadResString(kIdsCommandFailed), nullptr,
                MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}
