// Printing. The printer is a page of a fixed layout (A4 portrait at 150 dots per inch, the
// whole page printable) that a view draws into through a printer DC; each printed page becomes a
// 32-bit image of the page. A print job writes the images into a PDF file; a preview shows them
// in a window of their own. CPrintView is a view that takes part in the framework's print loop
// (prepare, begin, for each page prepare-DC and print while the job continues, end).
// CFontDialog picks a font face and point size, optionally fixed-pitch faces only.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/cdc.h"
#include "platform/ui/doc_view.h"

// The default page layout of the printer.
inline constexpr int kPrinterDpi = 150;
inline constexpr int kPrinterPageWidth = 1240;   // 210 mm
inline constexpr int kPrinterPageHeight = 1754;  // 297 mm

// A memory DC of a raster printer whose device answers the page layout to LOGPIXELSX/Y,
// HORZRES and VERTRES, with a white page bitmap of that size selected. Deleted with DeleteDC
// (the page bitmap goes with it). Null when the bitmap cannot be made.
HDC CreatePrinterPageDC(int dpi, int width, int height);
// The application's current printer: a page DC of the default layout attached to dc; FALSE
// when none could be made.
BOOL CreatePrinterDC(CDC& dc);

// One printed page as an image, top row first, 0x00RRGGBB per pixel.
struct CPrintedPage {
    int width = 0;
    int height = 0;
    int dpi = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Writes the pages into a PDF file, one page each at its resolution; FALSE when the file
// cannot be written or there is no page.
BOOL WritePagesToPdf(const std::vector<CPrintedPage>& pages, LPCWSTR path);

class CPrintInfo {
public:
    void SetMinPage(UINT page) { m_nMinPage = page; }
    void SetMaxPage(UINT page) { m_nMaxPage = page; }
    UINT GetMinPage() const { return m_nMinPage; }
    UINT GetMaxPage() const { return m_nMaxPage; }
    UINT GetFromPage() const { return m_nFromPage; }
    UINT GetToPage() const { return m_nToPage; }

    BOOL m_bPreview = FALSE;
    BOOL m_bContinuePrinting = TRUE;
    UINT m_nCurPage = 1;
    // The pages asked for (the print dialog's range).
    UINT m_nFromPage = 1;
    UINT m_nToPage = 0xFFFF;
    RECT m_rectDraw{};
    // The printer DC of the job (made by DoPreparePrinting unless one is given).
    HDC m_hPrinterDC = nullptr;

private:
    UINT m_nMinPage = 1;
    UINT m_nMaxPage = 0xFFFF;
};

class CPrintView : public CView {
public:
    // The base: DoPreparePrinting.
    virtual BOOL OnPreparePrinting(CPrintInfo* info);
    virtual void OnBeginPrinting(CDC*, CPrintInfo*) {}
    // Printing: the job goes on past page 1 only while the last page is known and not passed.
    virtual void OnPrepareDC(CDC* dc, CPrintInfo* info);
    // The base draws the view as on the screen.
    virtual void OnPrint(CDC* dc, CPrintInfo*);
    virtual void OnEndPrinting(CDC*, CPrintInfo*) {}

    // Gives the job the application's printer when it has no DC yet; FALSE without one.
    BOOL DoPreparePrinting(CPrintInfo* info);
    // Runs the print loop for the pages of info (from..to), each page drawn on a white page
    // that is then kept as an image. FALSE when preparing or the printer failed.
    BOOL RunPrintJob(CPrintInfo* info, std::vector<CPrintedPage>* pages);
    // A print job of pages from..to written into a PDF file.
    BOOL PrintToPdf(LPCWSTR path, UINT from = 1, UINT to = 0xFFFF);
    // A preview job shown in the preview window (with its page count in the caption); FALSE
    // when the job failed or printed no page.
    BOOL DoPrintPreview(LPCWSTR caption);
};

// The open preview window's pages and whether one is open (for its owner and tests).
BOOL IsPrintPreviewOpen();
const std::vector<CPrintedPage>& GetPrintPreviewPages();
void ClosePrintPreview();

// A font picker over the font description: face, weight and point size (tenths); with the
// effects flag also the text colour, with the limit-size flag the sizes between m_sizeMin and
// m_sizeMax points. Other flags (screen or printer fonts, scripts) have no meaning here.
class CFontDialog {
public:
    // The flags that matter here: CF_FIXEDPITCHONLY lists fixed-pitch faces only, CF_EFFECTS
    // offers the colour, CF_LIMITSIZE limits the sizes.
    static constexpr DWORD kFixedPitchOnly = 0x00004000;
    static constexpr DWORD kEffects = 0x00000100;
    static constexpr DWORD kLimitSize = 0x00002000;
    CFontDialog(const LOGFONTW* initial, DWORD flags, HDC printer, CWnd* parent);
    // IDOK (the description and size updated) or IDCANCEL.
    LONG_PTR DoModal();
    int GetSize() const { return m_pointTenths; }
    const LOGFONTW& GetLogFont() const { return m_lf; }

    int m_pointTenths = 100;
    // The colour (0x00BBGGRR) offered with kEffects and chosen on OK.
    COLORREF m_colour = 0;
    int m_sizeMin = 4;
    int m_sizeMax = 72;

private:
    LOGFONTW m_lf{};
    DWORD m_flags;
    CWnd* m_parent;
};
