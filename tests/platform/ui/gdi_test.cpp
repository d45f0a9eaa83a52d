// The device context: raster operations, blits, shapes on the pixel grid, objects, clipping,
// coordinates and text. Pixels are written as 0xRRGGBB in the tests.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

constexpr COLORREF gdiRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
constexpr std::uint32_t gdiHex(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A 32-bit bitmap of w x h pixels given as 0xRRGGBB, row by row.
HBITMAP gdiBitmap(int w, int h, const std::vector<std::uint32_t>& rgb) {
    std::vector<std::uint32_t> bits(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) bits[i] = 0xFF000000u | rgb[i];
    return CreateBitmap(w, h, 1, 32, bits.data());
}

// A memory DC with its own bitmap, deleted at the end.
struct GdiCanvas {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    GdiCanvas(int w, int h, std::uint32_t fill) : GdiCanvas(w, h, std::vector<std::uint32_t>(std::size_t(w) * h, fill)) {}
    GdiCanvas(int w, int h, const std::vector<std::uint32_t>& rgb) {
        dc = CreateCompatibleDC(nullptr);
        bmp = gdiBitmap(w, h, rgb);
        old = SelectObject(dc, bmp);
    }
    ~GdiCanvas() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bmp);
    }
    std::uint32_t at(int x, int y) const { return gdiHex(GetPixel(dc, x, y)); }
    std::vector<std::uint32_t> all(int w, int h) const {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) out.push_back(at(x, y));
        }
        return out;
    }
};

class Gdi : public WindowTest {};

TEST_F(Gdi, TernaryRasterOperationsOverPatternSourceAndDestination) {
    const std::vector<std::uint32_t> pat{0xFF00FF, 0x00FF00, 0xF0F0F0, 0x000000};
    const std::vector<std::uint32_t> src{0xFFFF00, 0x0F0F0F, 0x00FF00, 0x123456};
    const std::vector<std::uint32_t> dst{0x00FFFF, 0xFF0000, 0x3C3C3C, 0xABCDEF};
    struct Case {
        DWORD rop;
        std::array<std::uint32_t, 4> expected;
    };
    // Worked out channel by channel from each operation's formula.
    const Case cases[] = {
        {SRCCOPY, {0xFFFF00, 0x0F0F0F, 0x00FF00, 0x123456}},     // S
        {SRCAND, {0x00FF00, 0x0F0000, 0x003C00, 0x020446}},      // S & D
        {SRCPAINT, {0xFFFFFF, 0xFF0F0F, 0x3CFF3C, 0xBBFDFF}},    // S | D
        {SRCINVERT, {0xFF00FF, 0xF00F0F, 0x3CC33C, 0xB9F9B9}},   // S ^ D
        {NOTSRCCOPY, {0x0000FF, 0xF0F0F0, 0xFF00FF, 0xEDCBA9}},  // ~S
        {DSTINVERT, {0xFF0000, 0x00FFFF, 0xC3C3C3, 0x543210}},   // ~D
        {PATINVERT, {0xFFFF00, 0xFFFF00, 0xCCCCCC, 0xABCDEF}},   // P ^ D
        {0xB8074A, {0x00FFFF, 0x0FF000, 0xF03CF0, 0x020446}},    // P ^ (S & (D ^ P))
        {0x220326, {0x0000FF, 0xF00000, 0x3C003C, 0xA9C9A9}},    // D & ~S
    };
    HBITMAP patBmp = gdiBitmap(2, 2, pat);
    HBRUSH brush = CreatePatternBrush(patBmp);
    DeleteObject(patBmp);  // the brush keeps its own copy
    GdiCanvas s(2, 2, src);
    for (const Case& c : cases) {
        GdiCanvas d(2, 2, dst);
        HGDIOBJ oldBrush = SelectObject(d.dc, brush);
        ASSERT_TRUE(BitBlt(d.dc, 0, 0, 2, 2, s.dc, 0, 0, c.rop));
        EXPECT_EQ(d.all(2, 2), std::vector<std::uint32_t>(c.expected.begin(), c.expected.end()))
            << std::hex << "rop " << c.rop;
        SelectObject(d.dc, oldBrush);
    }
    EXPECT_TRUE(DeleteObject(brush));
}

TEST_F(Gdi, XorAndNotDrawingTwiceRestoresTheImage) {
    std::vector<std::uint32_t> image;
    for (int i = 0; i < 20 * 20; ++i) image.push_back(static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF);
    GdiCanvas c(20, 20, image);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x12, 0xF0, 0x5A));
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    SetROP2(c.dc, R2_XORPEN);
    MoveToEx(c.dc, 1, 2, nullptr);
    LineTo(c.dc, 17, 11);
    EXPECT_NE(c.all(20, 20), image) << "the line changed something";
    EXPECT_EQ(c.at(1, 2), image[2 * 20 + 1] ^ 0x12F05A);
    EXPECT_EQ(c.at(17, 11), image[11 * 20 + 17]) << "the end point is left out";
    MoveToEx(c.dc, 1, 2, nullptr);
    LineTo(c.dc, 17, 11);
    EXPECT_EQ(c.all(20, 20), image);

    SetROP2(c.dc, R2_NOT);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    Rectangle(c.dc, 3, 3, 15, 12);
    EXPECT_EQ(c.at(3, 3), ~image[3 * 20 + 3] & 0xFFFFFF);
    EXPECT_EQ(c.at(8, 8), ~image[8 * 20 + 8] & 0xFFFFFF) << "the brush is inverted too";
    EXPECT_EQ(c.at(15, 12), image[12 * 20 + 15]);
    Rectangle(c.dc, 3, 3, 15, 12);
    EXPECT_EQ(c.all(20, 20), image);
    SelectObject(c.dc, oldPen);
    DeleteObject(pen);
}

TEST_F(Gdi, TransparentBltKeepsTheDestinationUnderTheKeyColour) {
    GdiCanvas s(2, 2, std::vector<std::uint32_t>{0xFF00FF, 0x112233, 0x445566, 0xFF00FF});
    GdiCanvas d(2, 2, 0x0000FF);
    ASSERT_TRUE(TransparentBlt(d.dc, 0, 0, 2, 2, s.dc, 0, 0, 2, 2, RGB(255, 0, 255)));
    EXPECT_EQ(d.all(2, 2), (std::vector<std::uint32_t>{0x0000FF, 0x112233, 0x445566, 0x0000FF}));
    // Stretched to twice the size, each source pixel covers a 2x2 block.
    GdiCanvas big(4, 4, 0x000000);
    ASSERT_TRUE(TransparentBlt(big.dc, 0, 0, 4, 4, s.dc, 0, 0, 2, 2, RGB(255, 0, 255)));
    EXPECT_EQ(big.at(0, 0), 0x000000u);
    EXPECT_EQ(big.at(3, 1), 0x112233u);
    EXPECT_EQ(big.at(1, 3), 0x445566u);
}

TEST_F(Gdi, AlphaBlendWithConstantAndPerPixelAlpha) {
    GdiCanvas s(1, 1, 0xC8C8C8);  // 200 per channel
    GdiCanvas d(1, 1, 0x64FF00);  // 100, 255, 0
    ASSERT_TRUE(AlphaBlend(d.dc, 0, 0, 1, 1, s.dc, 0, 0, 1, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 70, 0}));
    // (200 * 70 + 100 * 185) / 255 = 127.45; (200 * 70 + 255 * 185) / 255 = 239.9; 200 * 70 / 255 = 54.9.
    EXPECT_EQ(d.at(0, 0), 0x7FF037u);

    // A premultiplied source of alpha 128 (channel 100) over 100: 100 + 100 * 127 / 255 = 149.8.
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 1, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    *static_cast<std::uint32_t*>(bits) = 0x80646464u;
    HDC sdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(sdc, dib);
    GdiCanvas e(1, 1, 0x646464);
    ASSERT_TRUE(AlphaBlend(e.dc, 0, 0, 1, 1, sdc, 0, 0, 1, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
    EXPECT_EQ(e.at(0, 0), 0x969696u);
    SelectObject(sdc, old);
    DeleteDC(sdc);
    DeleteObject(dib);
}

TEST_F(Gdi, MonochromeBlitsUseTheTextAndBackgroundColours) {
    // 1 bits are white: 0b10 in the first row, 0b01 in the second.
    const std::uint8_t rows[] = {0x80, 0x00, 0x40, 0x00};
    HBITMAP mono = CreateBitmap(2, 2, 1, 1, rows);
    HDC mdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mdc, mono);
    GdiCanvas d(2, 2, 0x000000);
    SetTextColor(d.dc, RGB(0xFF, 0, 0));
    SetBkColor(d.dc, RGB(0, 0, 0xFF));
    ASSERT_TRUE(BitBlt(d.dc, 0, 0, 2, 2, mdc, 0, 0, SRCCOPY));
    EXPECT_EQ(d.all(2, 2), (std::vector<std::uint32_t>{0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF}));

    // Colour to monochrome: the source's background colour becomes white, the rest black.
    GdiCanvas colour(2, 2, std::vector<std::uint32_t>{0x00FF00, 0x123456, 0x00FF00, 0x00FF00});
    SetBkColor(colour.dc, RGB(0, 0xFF, 0));
    ASSERT_TRUE(BitBlt(mdc, 0, 0, 2, 2, colour.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(gdiHex(GetPixel(mdc, 0, 0)), 0xFFFFFFu);
    EXPECT_EQ(gdiHex(GetPixel(mdc, 1, 0)), 0x000000u);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmWidthBytes, 2);
    SelectObject(mdc, old);
    DeleteDC(mdc);
    DeleteObject(mono);
}

TEST_F(Gdi, StretchModesPickOrAverage) {
    GdiCanvas s(2, 1, std::vector<std::uint32_t>{0x000000, 0xFEFEFE});
    GdiCanvas d(1, 1, 0x123456);
    SetStretchBltMode(d.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(d.dc, 0, 0, 1, 1, s.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(d.at(0, 0), 0xFEFEFEu) << "the pixel under the centre";
    EXPECT_EQ(SetStretchBltMode(d.dc, HALFTONE), COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(d.dc, 0, 0, 1, 1, s.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(d.at(0, 0), 0x7F7F7Fu);
    // A negative width mirrors.
    GdiCanvas m(2, 1, 0);
    ASSERT_TRUE(StretchBlt(m.dc, 1, 0, -2, 1, s.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(m.all(2, 1), (std::vector<std::uint32_t>{0xFEFEFE, 0x000000}));
}

TEST_F(Gdi, DibBitsRoundTripBottomUpAndTopDown) {
    HBITMAP b = gdiBitmap(2, 2, {0x010203, 0x040506, 0x070809, 0x0A0B0C});
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    ASSERT_EQ(GetDIBits(nullptr, b, 0, 2, nullptr, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bi.bmiHeader.biWidth, 2);
    EXPECT_EQ(bi.bmiHeader.biBitCount, 32);
    // 24 bits, bottom-up: rows of 6 bytes padded to 8, the bottom row first, blue first.
    bi.bmiHeader.biBitCount = 24;
    std::uint8_t bytes[16] = {};
    ASSERT_EQ(GetDIBits(nullptr, b, 0, 2, bytes, &bi, DIB_RGB_COLORS), 2);
    const std::uint8_t expected[16] = {9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    // Top-down 32-bit rows written back land in order.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biHeight = -2;
    const std::uint32_t rows[4] = {0xFF111111, 0xFF222222, 0xFF333333, 0xFF444444};
    ASSERT_EQ(SetDIBits(nullptr, b, 0, 2, rows, &bi, DIB_RGB_COLORS), 2);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    EXPECT_EQ(gdiHex(GetPixel(dc, 1, 0)), 0x222222u);
    EXPECT_EQ(gdiHex(GetPixel(dc, 0, 1)), 0x333333u);
    // A bottom-up DIB section: the caller's first row is the image's last.
    bi.bmiHeader.biHeight = 2;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    static_cast<std::uint32_t*>(bits)[0] = 0xFFABCDEF;
    SelectObject(dc, dib);
    EXPECT_EQ(gdiHex(GetPixel(dc, 0, 1)), 0xABCDEFu);
    SetPixel(dc, 1, 0, RGB(1, 2, 3));
    EXPECT_EQ(static_cast<std::uint32_t*>(bits)[3] & 0xFFFFFF, 0x010203u);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
    DeleteObject(b);
}

TEST_F(Gdi, ShapesFollowThePixelGrid) {
    GdiCanvas c(12, 12, 0xFFFFFF);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    HGDIOBJ oldBrush = SelectObject(c.dc, brush);
    Rectangle(c.dc, 2, 2, 6, 5);
    EXPECT_EQ(c.at(2, 2), 0xFF0000u);
    EXPECT_EQ(c.at(5, 4), 0xFF0000u) << "the outline's last column and row are right - 1 and bottom - 1";
    EXPECT_EQ(c.at(6, 4), 0xFFFFFFu);
    EXPECT_EQ(c.at(5, 5), 0xFFFFFFu);
    EXPECT_EQ(c.at(3, 3), 0x0000FFu);
    // FillRect leaves out the right and bottom edges and ignores the pen.
    const RECT r{7, 7, 9, 10};
    FillRect(c.dc, &r, brush);
    EXPECT_EQ(c.at(8, 9), 0x0000FFu);
    EXPECT_EQ(c.at(9, 9), 0xFFFFFFu);
    EXPECT_EQ(c.at(8, 10), 0xFFFFFFu);
    // A system colour given as (COLOR_x + 1) fills with that colour.
    const RECT r2{0, 10, 2, 12};
    FillRect(c.dc, &r2, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNSHADOW + 1)));
    EXPECT_EQ(c.at(1, 11), gdiHex(GetSysColor(COLOR_BTNSHADOW)));
    // The ellipse stays inside its box.
    GdiCanvas e(12, 12, 0xFFFFFF);
    SelectObject(e.dc, pen);
    Ellipse(e.dc, 1, 1, 11, 11);
    EXPECT_EQ(e.at(6, 6), 0xFFFFFFu) << "the default brush is white";
    int red = 0;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            if (e.at(x, y) != 0xFF0000u) continue;
            ++red;
            EXPECT_TRUE(x >= 1 && x <= 10 && y >= 1 && y <= 10) << x << "," << y;
        }
    }
    EXPECT_GT(red, 20);
    SelectObject(e.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST_F(Gdi, StyledPens) {
    GdiCanvas c(10, 3, 0xFFFFFF);
    HPEN alt = CreatePen(PS_ALTERNATE, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(c.dc, alt);
    SetBkMode(c.dc, TRANSPARENT);
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 10, 0);
    EXPECT_EQ(c.all(10, 1), (std::vector<std::uint32_t>{0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}));
    // Opaque background fills the gaps of a dotted pen with the background colour.
    HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    SelectObject(c.dc, dot);
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(0, 255, 0));
    MoveToEx(c.dc, 0, 2, nullptr);
    LineTo(c.dc, 8, 2);
    EXPECT_EQ(c.at(0, 2), 0x000000u);
    EXPECT_EQ(c.at(4, 2), 0x00FF00u);
    SelectObject(c.dc, old);
    DeleteObject(alt);
    DeleteObject(dot);
}

TEST_F(Gdi, DeleteObjectRefusesWhatADcHasSelected) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    HGDIOBJ old = SelectObject(dc, b);
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_EQ(GetObjectType(b), OBJ_BRUSH);
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_EQ(GetObjectType(b), 0u) << "the handle is stale";
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects stay";
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
    // A bitmap is freed by deleting the DC that holds it.
    HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 4);
    SelectObject(dc, bmp);
    EXPECT_FALSE(DeleteObject(bmp));
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, bmp), nullptr) << "one DC at a time";
    DeleteDC(other);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bmp));
}

TEST_F(Gdi, SaveAndRestoreTheState) {
    GdiCanvas c(4, 4, 0);
    SetTextColor(c.dc, RGB(1, 1, 1));
    const int first = SaveDC(c.dc);
    EXPECT_EQ(first, 1);
    SetTextColor(c.dc, RGB(2, 2, 2));
    SetROP2(c.dc, R2_XORPEN);
    IntersectClipRect(c.dc, 0, 0, 1, 1);
    EXPECT_EQ(SaveDC(c.dc), 2);
    SetTextColor(c.dc, RGB(3, 3, 3));
    EXPECT_TRUE(RestoreDC(c.dc, -1));
    EXPECT_EQ(GetTextColor(c.dc), RGB(2, 2, 2));
    EXPECT_TRUE(RestoreDC(c.dc, first));
    EXPECT_EQ(GetTextColor(c.dc), RGB(1, 1, 1));
    EXPECT_EQ(GetROP2(c.dc), R2_COPYPEN);
    EXPECT_TRUE(PtVisible(c.dc, 3, 3)) << "the clip came back too";
    EXPECT_FALSE(RestoreDC(c.dc, 1)) << "nothing saved any more";
}

// Drawing calls keep the selected pen, brush and bitmap beside their handles instead of looking
// them up each time: every way the selection changes must reach the next drawing call.
TEST_F(Gdi, DrawingFollowsEverySelectionChange) {
    GdiCanvas c(8, 4, 0);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    auto line = [&](int x) {
        MoveToEx(c.dc, x, 0, nullptr);
        LineTo(c.dc, x, 2);
        return c.at(x, 1);
    };
    const HGDIOBJ firstPen = SelectObject(c.dc, red);
    EXPECT_EQ(line(0), 0xFF0000u);
    EXPECT_EQ(SelectObject(c.dc, red), red) << "selecting the held pen again answers it";
    SelectObject(c.dc, green);
    EXPECT_EQ(line(1), 0x00FF00u);
    const int saved = SaveDC(c.dc);
    SelectObject(c.dc, red);
    EXPECT_EQ(line(2), 0xFF0000u);
    ASSERT_TRUE(RestoreDC(c.dc, saved));
    EXPECT_EQ(line(3), 0x00FF00u) << "the restored pen";
    // A saved state does not hold its pen: deleted meanwhile, it draws nothing once restored.
    SaveDC(c.dc);
    SelectObject(c.dc, red);
    EXPECT_TRUE(DeleteObject(green));
    ASSERT_TRUE(RestoreDC(c.dc, -1));
    EXPECT_EQ(line(4), 0u) << "a stale pen";

    SelectObject(c.dc, GetStockObject(NULL_PEN));
    const HGDIOBJ firstBrush = SelectObject(c.dc, blue);
    Rectangle(c.dc, 5, 2, 7, 4);  // no pen: the fill stops a pixel short
    EXPECT_EQ(c.at(5, 2), 0x0000FFu);
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    Rectangle(c.dc, 6, 2, 8, 4);
    EXPECT_EQ(c.at(6, 2), 0xFFFFFFu);
    EXPECT_EQ(c.at(5, 2), 0x0000FFu);
    // Another bitmap: drawing lands in it, and the first keeps its pixels.
    HBITMAP other = gdiBitmap(2, 2, {0, 0, 0, 0});
    const HGDIOBJ firstBitmap = SelectObject(c.dc, other);
    Rectangle(c.dc, 0, 0, 2, 2);
    EXPECT_EQ(c.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(SelectObject(c.dc, firstBitmap), other);
    EXPECT_EQ(c.at(0, 0), 0xFF0000u);

    SelectObject(c.dc, firstPen);
    SelectObject(c.dc, firstBrush);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(blue));
    EXPECT_TRUE(DeleteObject(other));
}

TEST_F(Gdi, ClippingAndOrigins) {
    GdiCanvas c(10, 10, 0xFFFFFF);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 10);
    IntersectClipRect(c.dc, 2, 2, 8, 8);
    EXPECT_EQ(ExcludeClipRect(c.dc, 4, 4, 6, 6), COMPLEXREGION);
    const RECT all{0, 0, 10, 10};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.at(1, 1), 0xFFFFFFu);
    EXPECT_EQ(c.at(2, 2), 0x000000u);
    EXPECT_EQ(c.at(4, 4), 0xFFFFFFu) << "the hole stays";
    EXPECT_EQ(c.at(8, 8), 0xFFFFFFu);
    const RECT hole{4, 4, 6, 6};
    EXPECT_FALSE(RectVisible(c.dc, &hole));
    // A clip region replaces the DC's clip; origins move logical coordinates.
    HRGN rgn = CreateRectRgn(0, 0, 3, 3);
    SelectClipRgn(c.dc, rgn);
    DeleteObject(rgn);  // the DC keeps a copy
    SetViewportOrgEx(c.dc, 5, 0, nullptr);
    SetWindowOrgEx(c.dc, 0, -1, nullptr);
    POINT p{0, 0};
    LPtoDP(c.dc, &p, 1);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 1);
    DPtoLP(c.dc, &p, 1);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ((std::vector<LONG>{box.left, box.top, box.right, box.bottom}), (std::vector<LONG>{-5, -1, -2, 2}));
    SetPixel(c.dc, -4, 0, RGB(0, 255, 0));
    EXPECT_EQ(SetPixel(c.dc, 4, 8, RGB(0, 0, 255)), platform::ui::CLR_INVALID) << "outside the region";
    SelectClipRgn(c.dc, nullptr);
    EXPECT_EQ(SetPixel(c.dc, 4, 8, RGB(0, 0, 255)), RGB(0, 0, 255));
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    EXPECT_EQ(c.at(1, 1), 0x00FF00u);
    EXPECT_EQ(c.at(9, 9), 0x0000FFu);
}

TEST_F(Gdi, WindowDcDrawsInsideTheClientAreaOnly) {
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 30, 30});
    pumpAll();
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{5, 5, 25, 25}, w, 1);
    pumpAll();
    HDC dc = GetDC(child);
    const RECT big{-5, -5, 50, 50};
    FillRect(dc, &big, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(child, dc);
    EXPECT_EQ(platform::ui::clientPixel(child, 0, 0), RGB(0, 0, 0));
    const auto s = platform::ui::windowSurface(child);
    EXPECT_EQ(s.bits[0] & 0xFFFFFF, gdiHex(GetSysColor(COLOR_WINDOWFRAME))) << "the border stays";
}

TEST_F(Gdi, ClassBackgroundBrushErasesTheWindow) {
    HBRUSH teal = CreateSolidBrush(RGB(0, 128, 128));
    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 20, 20}, nullptr, 0, 0, 0, teal);
    pumpAll();
    EXPECT_EQ(platform::ui::clientPixel(w, 19, 19), RGB(0, 128, 128));
    DestroyWindow(w);
}

TEST_F(Gdi, EdgesAndFrames) {
    GdiCanvas c(8, 8, 0x123456);
    RECT r{0, 0, 6, 6};
    ASSERT_TRUE(DrawEdge(c.dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST));
    const std::uint32_t light = gdiHex(GetSysColor(COLOR_3DLIGHT));
    const std::uint32_t dark = gdiHex(GetSysColor(COLOR_3DDKSHADOW));
    const std::uint32_t high = gdiHex(GetSysColor(COLOR_3DHIGHLIGHT));
    const std::uint32_t shadow = gdiHex(GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(c.at(0, 0), light);
    EXPECT_EQ(c.at(4, 0), light);
    EXPECT_EQ(c.at(5, 0), dark) << "the right side owns the top-right corner";
    EXPECT_EQ(c.at(0, 5), dark) << "the bottom owns the bottom-left corner";
    EXPECT_EQ(c.at(0, 4), light);
    EXPECT_EQ(c.at(1, 1), high);
    EXPECT_EQ(c.at(4, 1), shadow);
    EXPECT_EQ(c.at(1, 4), shadow);
    EXPECT_EQ(c.at(2, 2), 0x123456u);
    EXPECT_EQ(c.at(6, 6), 0x123456u);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{2, 2, 4, 4}));

    // A focus rectangle drawn twice leaves nothing.
    const auto before = c.all(8, 8);
    const RECT f{1, 1, 7, 7};
    DrawFocusRect(c.dc, &f);
    EXPECT_NE(c.all(8, 8), before);
    DrawFocusRect(c.dc, &f);
    EXPECT_EQ(c.all(8, 8), before);
}

TEST_F(Gdi, FrameControlsAndDisabledState) {
    GdiCanvas c(16, 16, 0x000000);
    RECT r{0, 0, 16, 16};
    ASSERT_TRUE(DrawFrameControl(c.dc, &r, DFC_CAPTION, DFCS_CAPTIONCLOSE));
    EXPECT_EQ(c.at(0, 0), gdiHex(GetSysColor(COLOR_3DLIGHT)));
    const std::uint32_t text = gdiHex(GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(c.at(4, 4), text) << "the cross starts in the upper-left quarter";
    EXPECT_EQ(c.at(11, 4), text);
    EXPECT_EQ(c.at(8, 2), gdiHex(GetSysColor(COLOR_3DFACE)));
    GdiCanvas m(16, 16, 0x123456);
    ASSERT_TRUE(DrawFrameControl(m.dc, &r, DFC_MENU, DFCS_MENUCHECK));
    int black = 0, white = 0;
    for (std::uint32_t p : m.all(16, 16)) (p == 0 ? black : white) += (p == 0 || p == 0xFFFFFF) ? 1 : 0;
    EXPECT_GT(black, 10);
    EXPECT_EQ(black + white, 256) << "a black mark on white";

    // A disabled bitmap: its dark pixel comes out in the shadow colour with the highlight one
    // pixel down-right; white pixels are background.
    HBITMAP b = gdiBitmap(2, 1, {0x000000, 0xFFFFFF});
    GdiCanvas d(4, 4, 0x123456);
    ASSERT_TRUE(DrawStateW(d.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(b), 0, 1, 1, 0, 0, DST_BITMAP | DSS_DISABLED));
    EXPECT_EQ(d.at(1, 1), gdiHex(GetSysColor(COLOR_3DSHADOW)));
    EXPECT_EQ(d.at(2, 2), gdiHex(GetSysColor(COLOR_3DHIGHLIGHT)));
    EXPECT_EQ(d.at(2, 1), 0x123456u);
    DeleteObject(b);
}

// The columns that hold a pixel of `colour` within rows [y0, y1).
std::vector<int> gdiInkColumns(const GdiCanvas& c, int w, int y0, int y1, std::uint32_t colour) {
    std::vector<int> cols;
    for (int x = 0; x < w; ++x) {
        for (int y = y0; y < y1; ++y) {
            if (c.at(x, y) == colour) {
                cols.push_back(x);
                break;
            }
        }
    }
    return cols;
}

TEST_F(Gdi, FontsAndMetrics) {
    GdiCanvas c(4, 4, 0);
    LOGFONTW lf{};
    lf.lfHeight = -20;
    std::memcpy(lf.lfFaceName, u"No Such Face", sizeof(u"No Such Face"));
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(c.dc, f);
    WCHAR face[32];
    GetTextFaceW(c.dc, 32, face);
    EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20) << "a negative height is the em";
    SIZE one{}, two{};
    GetTextExtentPoint32W(c.dc, u"W", 1, &one);
    GetTextExtentPoint32W(c.dc, u"WW", 2, &two);
    EXPECT_EQ(two.cx, 2 * one.cx);
    EXPECT_EQ(one.cy, tm.tmHeight);
    int fit = 0;
    int widths[3];
    GetTextExtentExPointW(c.dc, u"WWW", 3, 2 * one.cx, &fit, widths, nullptr);
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(widths[2], 3 * one.cx);
    // A positive height is the whole cell.
    lf.lfHeight = 20;
    HFONT cell = CreateFontIndirectW(&lf);
    SelectObject(c.dc, cell);
    GetTextMetricsW(c.dc, &tm);
    EXPECT_NEAR(tm.tmHeight, 20, 1);
    // Each font keeps its own measures: the first one measures as it did.
    SelectObject(c.dc, f);
    TEXTMETRICW again{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &again));
    EXPECT_EQ(again.tmHeight - again.tmInternalLeading, 20);
    SelectObject(c.dc, old);
    DeleteObject(f);
    DeleteObject(cell);
}

TEST_F(Gdi, TextAlignmentAndBackground) {
    GdiCanvas c(120, 40, 0xFFFFFF);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    SIZE ext{};
    GetTextExtentPoint32W(c.dc, u"Hi", 2, &ext);
    SetBkColor(c.dc, RGB(0, 255, 0));
    SetTextColor(c.dc, RGB(255, 0, 0));
    // Baseline and centre alignment: the opaque box ends up centred on x = 60, with its top
    // an ascent above y = 30.
    SetTextAlign(c.dc, TA_BASELINE | TA_CENTER);
    TextOutW(c.dc, 60, 30, u"Hi", 2);
    const int left = 60 - ext.cx / 2;
    const int top = 30 - tm.tmAscent;
    EXPECT_EQ(c.at(left, top), 0x00FF00u);
    EXPECT_EQ(c.at(left - 1, top), 0xFFFFFFu);
    EXPECT_EQ(c.at(left, top - 1), 0xFFFFFFu);
    EXPECT_EQ(c.at(left + ext.cx - 1, top + ext.cy - 1), 0x00FF00u);
    EXPECT_EQ(c.at(left + ext.cx, top), 0xFFFFFFu);
    const auto ink = gdiInkColumns(c, 120, top, top + ext.cy, 0xFF0000);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.front(), left);
    EXPECT_LT(ink.back(), left + ext.cx);
    // Transparent mode leaves the background alone.
    GdiCanvas t(60, 30, 0xFFFFFF);
    SetBkMode(t.dc, TRANSPARENT);
    SetBkColor(t.dc, RGB(0, 255, 0));
    TextOutW(t.dc, 0, 0, u"Hi", -1);
    EXPECT_TRUE(gdiInkColumns(t, 60, 0, 30, 0x00FF00).empty());
    EXPECT_FALSE(gdiInkColumns(t, 60, 0, 30, 0x000000).empty());
}

TEST_F(Gdi, ExtTextOutOpaqueAndClipped) {
    GdiCanvas c(100, 30, 0xFFFFFF);
    SetBkColor(c.dc, RGB(0, 0, 255));
    SetBkMode(c.dc, TRANSPARENT);
    const RECT r{10, 5, 30, 25};
    ASSERT_TRUE(ExtTextOutW(c.dc, 12, 5, ETO_OPAQUE | ETO_CLIPPED, &r, u"WWWWWWWW", 8, nullptr));
    EXPECT_EQ(c.at(10, 5), 0x0000FFu);
    EXPECT_EQ(c.at(29, 24), 0x0000FFu);
    EXPECT_EQ(c.at(30, 10), 0xFFFFFFu);
    const auto ink = gdiInkColumns(c, 100, 0, 30, 0x000000);
    ASSERT_FALSE(ink.empty());
    EXPECT_LT(ink.back(), 30) << "the text is cut at the rectangle";
}

TEST_F(Gdi, DrawTextMeasuresAlignsAndEllipsises) {
    GdiCanvas c(200, 60, 0xFFFFFF);
    SetBkMode(c.dc, TRANSPARENT);
    const WCHAR* text = u"Alignment matters here";
    SIZE ext{};
    GetTextExtentPoint32W(c.dc, text, 22, &ext);
    RECT calc{5, 5, 5, 5};
    const int h = DrawTextW(c.dc, text, -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(calc.right - calc.left, ext.cx);
    EXPECT_EQ(h, ext.cy);
    EXPECT_EQ(calc.bottom - calc.top, ext.cy);
    EXPECT_EQ(c.all(200, 60), std::vector<std::uint32_t>(200 * 60, 0xFFFFFF)) << "measuring draws nothing";

    // The end ellipsis keeps the text inside; without it (and without clipping) it runs over.
    RECT narrow{10, 10, 60, 30};
    DrawTextW(c.dc, text, -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    auto ink = gdiInkColumns(c, 200, 10, 30, 0x000000);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.front(), 10);
    EXPECT_LT(ink.back(), 60);
    SIZE dots{};
    GetTextExtentPoint32W(c.dc, u"...", 3, &dots);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    EXPECT_GE(ink.back(), 60 - dots.cx - tm.tmMaxCharWidth) << "the text fills the rectangle up to the dots";
    GdiCanvas o(200, 60, 0xFFFFFF);
    SetBkMode(o.dc, TRANSPARENT);
    DrawTextW(o.dc, text, -1, &narrow, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GE(gdiInkColumns(o, 200, 10, 30, 0x000000).back(), 60);

    // Right alignment and vertical centring in a single line.
    GdiCanvas a(200, 60, 0xFFFFFF);
    SetBkMode(a.dc, OPAQUE);
    SetBkColor(a.dc, RGB(0, 255, 0));
    RECT box{0, 0, 200, 60};
    DrawTextW(a.dc, u"x", 1, &box, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
    SIZE x{};
    GetTextExtentPoint32W(a.dc, u"x", 1, &x);
    const int top = (60 - x.cy) / 2;
    EXPECT_EQ(a.at(200 - x.cx, top), 0x00FF00u);
    EXPECT_EQ(a.at(199, top + x.cy - 1), 0x00FF00u);
    EXPECT_EQ(a.at(199, top - 1), 0xFFFFFFu);
    EXPECT_EQ(a.at(199 - x.cx, top), 0xFFFFFFu);

    // Word breaking makes lines; the prefix mark is not drawn as text.
    RECT wrap{0, 0, ext.cx / 2, 0};
    const int wrapped = DrawTextW(c.dc, text, -1, &wrap, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GE(wrapped, 2 * ext.cy);
    SIZE plain{};
    GetTextExtentPoint32W(c.dc, u"File", 4, &plain);
    RECT pre{0, 0, 0, 0};
    DrawTextW(c.dc, u"&File", -1, &pre, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(pre.right, plain.cx);
}

TEST_F(Gdi, DeviceCapsAndPalettes) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), -1);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    LOGPALETTE lp{0x300, 1, {{1, 2, 3, 0}}};
    HPALETTE pal = CreatePalette(&lp);
    HPALETTE old = SelectPalette(dc, pal, FALSE);
    EXPECT_NE(old, nullptr);
    RealizePalette(dc);
    EXPECT_EQ(GetNearestColor(dc, RGB(7, 8, 9)), RGB(7, 8, 9));
    SelectPalette(dc, old, FALSE);
    EXPECT_TRUE(DeleteObject(pal));
    DeleteDC(dc);
}

TEST_F(Gdi, RegionsCombine) {
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int op;
        int kind;
        POINT in;
        POINT out;
    };
    const Case cases[] = {{RGN_AND, SIMPLEREGION, {7, 7}, {2, 2}},
                          {RGN_OR, COMPLEXREGION, {12, 12}, {12, 2}},
                          {RGN_DIFF, COMPLEXREGION, {2, 2}, {7, 7}},
                          {RGN_XOR, COMPLEXREGION, {12, 12}, {7, 7}}};
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(d, a, b, c.op), c.kind) << c.op;
        EXPECT_TRUE(PtInRegion(d, c.in.x, c.in.y)) << c.op;
        EXPECT_FALSE(PtInRegion(d, c.out.x, c.out.y)) << c.op;
    }
    RECT box;
    CombineRgn(d, a, b, RGN_OR);
    EXPECT_EQ(GetRgnBox(d, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 15);
    EXPECT_EQ(OffsetRgn(d, -5, 0), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(d, 12, 12));
    for (HRGN r : {a, b, d}) DeleteObject(r);
}

}  // namespace
