#include "platform/ui/printing.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/ui/detail/gdi_state.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/qt/modal_dialog.h"
#include "platform/ui/win_app.h"

using platform::ui::detail::toQString;

namespace {

struct PageSurface {
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
};

// The page bitmaps of the printer page DCs alive.
std::map<HDC, PageSurface>& pageSurfaces() {
    static std::map<HDC, PageSurface> surfaces;
    return surfaces;
}

void clearPage(const PageSurface& s) {
    std::fill(s.bits, s.bits + static_cast<std::size_t>(s.width) * s.height, 0x00FFFFFFu);
}

// Reads back the page of a printer page DC.
bool capturePage(HDC dc, CPrintedPage* out) {
    auto it = pageSurfaces().find(dc);
    if (it == pageSurfaces().end() || !out)
        return false;
    const PageSurface& s = it->second;
    out->width = s.width;
    out->height = s.height;
    out->dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
    out->pixels.assign(s.bits, s.bits + static_cast<std::size_t>(s.width) * s.height);
    for (std::uint32_t& p : out->pixels)
        p &= 0x00FFFFFFu;
    return true;
}

QImage imageOf(const CPrintedPage& page) {
    QImage image(page.width, page.height, QImage::Format_RGB32);
    for (int y = 0; y < page.height; ++y)
        std::memcpy(image.scanLine(y), page.pixels.data() + static_cast<std::size_t>(y) * page.width,
                    static_cast<std::size_t>(page.width) * 4);
    return image;
}

// The preview window: the pages one under the other in a scrolling area.
QPointer<QWidget> g_preview;
std::vector<CPrintedPage> g_previewPages;

}  // namespace

HDC CreatePrinterPageDC(int dpi, int width, int height) {
    if (dpi <= 0 || width <= 0 || height <= 0)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap)
            ::DeleteObject(bitmap);
        return nullptr;
    }
    HDC dc = ::CreatePrinterMemoryDC();
    if (platform::ui::detail::DcRec* d = platform::ui::detail::dcOf(dc)) {
        d->pageDpi = dpi;
        d->pageWidth = width;
        d->pageHeight = height;
    }
    PageSurface s;
    s.bitmap = bitmap;
    s.bits = static_cast<std::uint32_t*>(bits);
    s.width = width;
    s.height = height;
    s.old = ::SelectObject(dc, bitmap);
    clearPage(s);
    pageSurfaces()[dc] = s;
    return dc;
}

BOOL CreatePrinterDC(CDC& dc) {
    HDC made = CreatePrinterPageDC(kPrinterDpi, kPrinterPageWidth, kPrinterPageHeight);
    if (!made)
        return FALSE;
    dc.Attach(made);
    return TRUE;
}

namespace {

// Deletes a page DC made here with its bitmap.
void deletePageDC(HDC dc) {
    auto it = pageSurfaces().find(dc);
    if (it != pageSurfaces().end()) {
        ::SelectObject(dc, it->second.old);
        ::DeleteDC(dc);
        ::DeleteObject(it->second.bitmap);
        pageSurfaces().erase(it);
    } else {
        ::DeleteDC(dc);
    }
}

}  // namespace

BOOL WritePagesToPdf(const std::vector<CPrintedPage>& pages, LPCWSTR path) {
    if (pages.empty() || !path || !*path)
        return FALSE;
    QPdfWriter writer(toQString(path));
    const CPrintedPage& first = pages.front();
    writer.setResolution(first.dpi > 0 ? first.dpi : kPrinterDpi);
    writer.setPageSize(QPageSize(QSizeF(first.width * 25.4 / std::max(1, first.dpi),
                                        first.height * 25.4 / std::max(1, first.dpi)),
                                 QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return FALSE;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0 && !writer.newPage())
            return FALSE;
        painter.drawImage(QPoint(0, 0), imageOf(pages[i]));
    }
    return painter.end() ? TRUE : FALSE;
}

// ---------------------------------------------------------------- the print loop

BOOL CPrintView::OnPreparePrinting(CPrintInfo* info) {
    return DoPreparePrinting(info);
}

void CPrintView::OnPrepareDC(CDC*, CPrintInfo* info) {
    if (info && info->GetMaxPage() == 0xFFFF && info->m_nCurPage > 1)
        info->m_bContinuePrinting = FALSE;
}

void CPrintView::OnPrint(CDC* dc, CPrintInfo*) {
    OnDraw(dc);
}

BOOL CPrintView::DoPreparePrinting(CPrintInfo* info) {
    if (!info)
        return FALSE;
    if (info->m_hPrinterDC)
        return TRUE;
    info->m_hPrinterDC = CreatePrinterPageDC(kPrinterDpi, kPrinterPageWidth, kPrinterPageHeight);
    return info->m_hPrinterDC ? TRUE : FALSE;
}

BOOL CPrintView::RunPrintJob(CPrintInfo* info, std::vector<CPrintedPage>* pages) {
    if (!info || !OnPreparePrinting(info) || !info->m_hPrinterDC)
        return FALSE;
    HDC printer = info->m_hPrinterDC;
    auto surface = pageSurfaces().find(printer);
    CDC dc;
    dc.Attach(printer);
    OnBeginPrinting(&dc, info);
    const UINT last = std::min(info->GetToPage(), info->GetMaxPage());
    for (info->m_nCurPage = std::max(info->GetFromPage(), info->GetMinPage());
         info->m_nCurPage <= std::min(last, info->GetMaxPage()); ++info->m_nCurPage) {
        info->m_bContinuePrinting = TRUE;
        OnPrepareDC(&dc, info);
        if (!info->m_bContinuePrinting)
            break;
        if (surface != pageSurfaces().end())
            clearPage(surface->second);
        const int saved = ::SaveDC(printer);
        info->m_rectDraw = RECT{0, 0, ::GetDeviceCaps(printer, HORZRES), ::GetDeviceCaps(printer, VERTRES)};
        OnPrint(&dc, info);
        ::RestoreDC(printer, saved);
        if (pages) {
            CPrintedPage page;
            if (capturePage(printer, &page))
                pages->push_back(std::move(page));
        }
    }
    OnEndPrinting(&dc, info);
    dc.Detach();
    deletePageDC(printer);
    info->m_hPrinterDC = nullptr;
    return TRUE;
}

BOOL CPrintView::PrintToPdf(LPCWSTR path, UINT from, UINT to) {
    CPrintInfo info;
    info.m_nFromPage = from;
    info.m_nToPage = to;
    std::vector<CPrintedPage> pages;
    if (!RunPrintJob(&info, &pages))
        return FALSE;
    return WritePagesToPdf(pages, path);
}

BOOL CPrintView::DoPrintPreview(LPCWSTR caption) {
    CPrintInfo info;
    info.m_bPreview = TRUE;
    std::vector<CPrintedPage> pages;
    if (!RunPrintJob(&info, &pages) || pages.empty())
        return FALSE;
    ClosePrintPreview();
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("PrintPreview"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(caption ? toQString(caption) : QString());
    auto* layout = new QVBoxLayout(window);
    auto* area = new QScrollArea(window);
    auto* sheet = new QWidget;
    auto* sheetLayout = new QVBoxLayout(sheet);
    for (const CPrintedPage& page : pages) {
        auto* label = new QLabel;
        // Shown at half size, so a page fits a screen's height.
        label->setPixmap(QPixmap::fromImage(imageOf(page).scaledToWidth(page.width / 2, Qt::SmoothTransformation)));
        sheetLayout->addWidget(label);
    }
    area->setWidget(sheet);
    layout->addWidget(area);
    window->resize(kPrinterPageWidth / 2 + 40, 700);
    window->show();
    g_preview = window;
    g_previewPages = std::move(pages);
    return TRUE;
}

BOOL IsPrintPreviewOpen() {
    return g_preview ? TRUE : FALSE;
}

const std::vector<CPrintedPage>& GetPrintPreviewPages() {
    if (!g_preview)
        g_previewPages.clear();
    return g_previewPages;
}

void ClosePrintPreview() {
    if (g_preview) {
        g_preview->close();
        delete g_preview.data();
    }
    g_previewPages.clear();
}

// ---------------------------------------------------------------- font dialog

CFontDialog::CFontDialog(const LOGFONTW* initial, DWORD flags, HDC, CWnd* parent)
    : m_flags(flags), m_parent(parent) {
    if (initial)
        m_lf = *initial;
}

LONG_PTR CFontDialog::DoModal() {
    HWND owner = m_parent ? m_parent->GetSafeHwnd() : nullptr;
    QWidget* parent = owner ? platform::ui::qt::widgetOf(owner) : nullptr;
    QPointer<QDialog> dialog(new QDialog(parent));
    dialog->setObjectName(QStringLiteral("FontDialog"));
    dialog->setWindowTitle(QStringLiteral("Font"));
    auto* layout = new QVBoxLayout(dialog);
    auto* faces = new QListWidget(dialog);
    faces->setObjectName(QStringLiteral("faces"));
    const QString current = toQString(m_lf.lfFaceName);
    for (const QString& family : QFontDatabase::families()) {
        if ((m_flags & kFixedPitchOnly) && !QFontDatabase::isFixedPitch(family))
            continue;
        faces->addItem(family);
        if (family.compare(current, Qt::CaseInsensitive) == 0)
            faces->setCurrentRow(faces->count() - 1);
    }
    auto* size = new QSpinBox(dialog);
    size->setObjectName(QStringLiteral("size"));
    const int low = (m_flags & kLimitSize) ? std::max(1, m_sizeMin) : 4;
    const int high = (m_flags & kLimitSize) ? std::max(low, m_sizeMax) : 72;
    size->setRange(low, high);
    size->setValue(std::clamp(m_pointTenths / 10, low, high));
    QComboBox* colour = nullptr;
    if (m_flags & kEffects) {
        // The sixteen classic colours, and the current one when it is none of them.
        static constexpr COLORREF kColours[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                                0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                                0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
        colour = new QComboBox(dialog);
        colour->setObjectName(QStringLiteral("colour"));
        bool found = false;
        for (COLORREF c : kColours) {
            colour->addItem(QStringLiteral("#%1").arg(c, 6, 16, QLatin1Char('0')), QVariant::fromValue<uint>(c));
            if (c == (m_colour & 0xFFFFFF)) {
                colour->setCurrentIndex(colour->count() - 1);
                found = true;
            }
        }
        if (!found) {
            colour->addItem(QStringLiteral("#%1").arg(m_colour & 0xFFFFFF, 6, 16, QLatin1Char('0')),
                            QVariant::fromValue<uint>(m_colour & 0xFFFFFF));
            colour->setCurrentIndex(colour->count() - 1);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(faces);
    layout->addWidget(size);
    if (colour)
        layout->addWidget(colour);
    layout->addWidget(buttons);
    const int result = platform::ui::qt::runModalDialog(dialog, owner);
    if (!dialog || result != QDialog::Accepted) {
        delete dialog.data();
        return IDCANCEL;
    }
    if (QListWidgetItem* item = faces->currentItem()) {
        const std::u16string face = item->text().toStdU16String();
        std::memset(m_lf.lfFaceName, 0, sizeof m_lf.lfFaceName);
        std::copy_n(face.begin(), std::min<std::size_t>(face.size(), 31), m_lf.lfFaceName);
    }
    m_pointTenths = size->value() * 10;
    if (colour)
        m_colour = static_cast<COLORREF>(colour->currentData().toUInt());
    delete dialog.data();
    return IDOK;
}
