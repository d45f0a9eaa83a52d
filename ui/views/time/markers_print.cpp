// The markers list printed: a centred title with the project's name, the headings of the SMPTE,
// lock, measure:beat:tick and name columns between thin rules, and one marker a line in the
// print font (a fixed-pitch face, 10 points until the user picks another). Page N is found by
// laying out pages 1 to N from the first marker; the last page is known once all markers have
// been placed.

#include <algorithm>
#include <cstring>

#include "foundation/text/string_helpers.h"
#include "platform/ui/message_loop.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/marker_map.h"
#include "platform/system/muldiv.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window.h"
#include "platform/ui/win_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/pattern_rect.h"
#include "ui/views/time/markers_view.h"

namespace {

// The pitch and family of a fixed-pitch, modern face.
constexpr BYTE kMpFixedPitchModern = 0x01 | 0x30;

// A string that cannot be loaded becomes an empty text, so callers can measure and draw it without
// a null check.
CString mpStr(UINT id) {
    LPCWSTR text = LoadResString(id);
    return text ? CString(text) : CString();
}

}  // namespace

// Sets the default face once. Later calls return at once, which keeps a face chosen in
// ChoosePrintFont from being overwritten when printing begins.
void CMarkersView::ensurePrintFontDescription() {
    if (m_printFontSet)
        return;
    std::memset(&m_printFontDesc, 0, sizeof m_printFontDesc);
    m_printFontDesc.lfWeight = 400;
    m_printFontDesc.lfCharSet = DEFAULT_CHARSET;
    m_printFontDesc.lfPitchAndFamily = kMpFixedPitchModern;
    const CString face = mpStr(kPrintFace);
    // lfFaceName holds 32 characters. At most 31 are copied, and the memset above has already
    // supplied the terminating null.
    std::copy_n(face.GetString(), std::min(face.GetLength(), 31), m_printFontDesc.lfFaceName);
    m_printFontSet = TRUE;
}

// Rebuilds m_printFont for the resolution of the given printer DC; the view owns the handle. FALSE
// means there is no DC or the font could not be created, and m_printFont is then not a font made
// for this printer.
BOOL CMarkersView::createPrintFont(CDC* printer) {
    if (!printer || !printer->m_hDC)
        return FALSE;
    ensurePrintFontDescription();
    // A negative height asks for a character height without internal leading. 10 points at 600 dpi
    // give 10 * 600 / 72, rounded to 83, so lfHeight is -83.
    m_printFontDesc.lfHeight = -MulDiv(m_printPointSize, printer->GetDeviceCaps(LOGPIXELSY), 72);
    if (m_printFont) {
        ::DeleteObject(m_printFont);
        m_printFont = nullptr;
    }
    m_printFont = ::CreateFontIndirectW(&m_printFontDesc);
    return m_printFont ? TRUE : FALSE;
}

// Lets the user pick the print face and size against the real printer's DC. The stored description
// keeps its height in printer units, so a copy is scaled for the dialog and the original height is
// put back on cancel.
void CMarkersView::ChoosePrintFont() {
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
    // Converts from printer to screen resolution: -83 at 600 dpi becomes -13 at 96 dpi.
    shown.lfHeight = MulDiv(printerHeight, screenDpi, printer.GetDeviceCaps(LOGPIXELSY));
    CFontDialog dialog(&shown, CFontDialog::kFixedPitchOnly, printer.m_hDC, this);
    dialog.m_pointTenths = m_printPointSize * 10;
    if (dialog.DoModal() == IDOK) {
        const LOGFONTW chosen = dialog.GetLogFont();
        // Only the face and the size are taken over; weight, character set and pitch keep the
        // values of the default description.
        std::memcpy(m_printFontDesc.lfFaceName, chosen.lfFaceName, sizeof m_printFontDesc.lfFaceName);
        // The dialog counts in tenths of a point, and the division drops the fraction: 105 becomes
        // 10 points.
        m_printPointSize = dialog.GetSize() / 10;
        if (createPrintFont(&printer)) {
            if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
                main->Invalidate(TRUE);
        } else {
            m_continuePrinting = FALSE;
            m_printFontDesc.lfHeight = printerHeight;
        }
    } else {
        m_printFontDesc.lfHeight = printerHeight;
    }
    ::DeleteDC(printer.Detach());
}

BOOL CMarkersView::OnPreparePrinting(CPrintInfo* info) {
    // -1 marks the last page as unknown. The maximum of 65535 only stands in until OnPrint has
    // placed the last marker and sets the real count.
    m_lastPage = -1;
    if (info)
        info->SetMaxPage(65535);
    return DoPreparePrinting(info);
}

void CMarkersView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
    ensurePrintFontDescription();
    // Without a font there is nothing to print with, so a failure here also stops the page loop.
    m_continuePrinting = createPrintFont(dc);
    if (info)
        info->m_bContinuePrinting = m_continuePrinting;
}

// Decides before each page whether it is to be printed. While the last page is unknown,
// m_continuePrinting decides. Once OnPrint finds that page 3 is the last, it clears that flag, so
// page 4 is refused, while pages 1 to 3 are still allowed, as when a preview goes back.
void CMarkersView::OnPrepareDC(CDC*, CPrintInfo* info) {
    if (!info)
        return;
    if (m_lastPage < 1 || m_lastPage < static_cast<int>(info->m_nCurPage))
        info->m_bContinuePrinting = m_continuePrinting;
    else
        info->m_bContinuePrinting = TRUE;
}

// Draws one page. No position is kept between calls, so pages can be asked for in any order; the
// cost is that the earlier pages are laid out again each time.
void CMarkersView::OnPrint(CDC* dc, CPrintInfo* info) {
    CSeq* seq = Seq();
    CMarkerMap* map = seq ? seq->GetMarkerMap() : nullptr;
    if (!dc || !info || !m_printFont || !map)
        return;
    HDC hdc = dc->m_hDC;
    HGDIOBJ oldFont = ::SelectObject(hdc, m_printFont);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(hdc, &tm);
    const int w = std::max<int>(1, tm.tmAveCharWidth);
    // Half an inch, for example 300 pixels at 600 dpi.
    const int margin = ::GetDeviceCaps(hdc, LOGPIXELSY) / 2;
    const int pageWidth = ::GetDeviceCaps(hdc, HORZRES);
    const int pageHeight = ::GetDeviceCaps(hdc, VERTRES);
    const int page = static_cast<int>(info->m_nCurPage);
    ::SetTextColor(hdc, RGB(0, 0, 0));
    ::SetBkMode(hdc, TRANSPARENT);

    CString title;
    if (CQuorvaneDoc* doc = Doc())
        title.Format(mpStr(kPrintTitle).GetString(), doc->GetProjectName().GetString());
    SIZE extent{};
    ::GetTextExtentPoint32W(hdc, title.GetString(), title.GetLength(), &extent);
    // An empty title has no height, so the font's own height is used; the lower limit of 1 keeps
    // the rows moving down the page.
    const int h = std::max<int>(1, extent.cy > 0 ? extent.cy : tm.tmHeight);
    // xA, xB and xC are the column rules. With margin 300 and w 50 they lie at 975, 1200 and 1925.
    // mbtLeft is then 1250, one width right of xB, and the names start at 1975, one width right of
    // xC.
    const int xA = margin + 13 * w + w / 2;
    const int xB = xA + w + 3 * w + w / 2;
    const int xC = xB + w + 13 * w + w / 2;
    const int x0 = margin + 14 * w + w / 2;
    const int mbtLeft = x0 + w / 2 + 4 * w;
    const int mbtWidth = 13 * w + w / 2;

    const int count = map->GetCount();
    int marker = 0;
    int laidOut = 0;
    // Pages before the wanted one only advance marker; drawing happens when p reaches page. If the
    // markers run out earlier, nothing is drawn.
    for (int p = 1; p <= page && marker < count; ++p) {
        ++laidOut;
        const bool draw = p == page;
        const int y1 = margin + h + h / 2;
        if (draw) {
            ::TextOutW(hdc, (pageWidth - extent.cx) / 2, margin, title.GetString(), title.GetLength());
            auto heading = [&](int x, UINT id) {
                const CString text = mpStr(id);
                ::TextOutW(hdc, x, y1, text.GetString(), text.GetLength());
            };
            heading(margin, kHeadSmpte);
            DrawPatternRect(hdc, xA, y1, xA + 1, pageHeight - margin);
            heading(xA + w, kHeadLock);
            DrawPatternRect(hdc, xB, y1, xB + 1, pageHeight - margin);
            heading(xB + w, kHeadPrintMbt);
            DrawPatternRect(hdc, xC, y1, xC + 1, pageHeight - margin);
            heading(xC + w, kHeadName);
            DrawPatternRect(hdc, margin, y1 + h + 1, pageWidth - margin, y1 + h + 2);
        }
        // With margin 300, h 100 and a page height of 6600, y1 is 450 and the first row is at 575.
        // Rows may end at 6300 at the latest, so 57 fit, the last at 6175.
        int y = y1 + h + h / 4;
        // The test comes after the row, so every page takes at least one marker and the list is
        // used up even on a very short page.
        do {
            if (draw) {
                const CMarker& m = *map->GetMarker(marker);
                const std::int32_t tick = time_views::WholeTick(map->GetMarkerTicks(m));
                const CString smpte = time_views::SmpteText(seq, tick);
                ::TextOutW(hdc, margin, y, smpte.GetString(), smpte.GetLength());
                if (m.kind != CMarker::kMusical) {
                    // A null instance loads one of the system's own bitmaps. It is stretched to a
                    // square of one character width, centred in the row's height.
                    HBITMAP lock = ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kLockBitmap)));
                    if (lock) {
                        BITMAP bm{};
                        ::GetObjectW(lock, sizeof bm, &bm);
                        HDC memory = ::CreateCompatibleDC(hdc);
                        // The old bitmap must be selected back before the cleanup, because a
                        // bitmap still selected into a DC cannot be deleted.
                        HGDIOBJ old = ::SelectObject(memory, lock);
                        ::StretchBlt(hdc, x0 + w / 2, y + (h - w) / 2, w, w, memory, 0, 0, bm.bmWidth, bm.bmHeight,
                                     SRCCOPY);
                        ::SelectObject(memory, old);
                        ::DeleteDC(memory);
                        ::DeleteObject(lock);
                    }
                }
                const CString mbt = time_views::MbtText(seq, tick);
                SIZE te{};
                ::GetTextExtentPoint32W(hdc, mbt.GetString(), mbt.GetLength(), &te);
                ::TextOutW(hdc, mbtLeft + mbtWidth - w - te.cx, y, mbt.GetString(), mbt.GetLength());
                const CString name = m.name.Left(CListBoxMv::kMaxName);
                ::TextOutW(hdc, mbtLeft + mbtWidth + w, y, name.GetString(), name.GetLength());
            }
            y += h;
            ++marker;
        } while (y + h <= pageHeight - margin && marker < count);
    }
    // Reached once the last marker is placed, so laidOut is the number of pages. With no markers
    // it is 0, which OnPrepareDC treats like an unknown last page, and the cleared flag ends the
    // printing.
    if (marker >= count) {
        m_continuePrinting = FALSE;
        m_lastPage = laidOut;
        info->SetMaxPage(static_cast<UINT>(laidOut));
    }
    ::SelectObject(hdc, oldFont);
}

// Releases the font made in OnBeginPrinting. Clearing the handle makes a later OnPrint return
// early instead of using a deleted font.
void CMarkersView::OnEndPrinting(CDC*, CPrintInfo*) {
    if (m_printFont) {
        ::DeleteObject(m_printFont);
        m_printFont = nullptr;
    }
}

// Without a document the preview gets an empty caption. If it cannot be opened, the user sees a
// message and the result is FALSE.
BOOL CMarkersView::OnFilePrintPreview() {
    CString caption;
    if (CQuorvaneDoc* doc = Doc())
        caption = doc->GetTitle();
    if (DoPrintPreview(caption.GetString()))
        return TRUE;
    CWnd* main = AfxGetMainWnd();
    MessageBoxW(main ? main->GetSafeHwnd() : nullptr, LoadResString(kIdsCommandFailed), nullptr,
                MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}
