// Bitmaps by resource number and image lists.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <functional>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "resources/bitmaps.h"
#include "tests/support/png_rows.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

// Turns a COLORREF, which keeps red in its low byte, into 0xRRGGBB: RGB(0x12, 0x34, 0x56) is
// 0x563412 and comes out as 0x123456.
constexpr std::uint32_t imgHex(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

void imgRegister(std::uint32_t id, const std::vector<std::uint32_t>& rgb) { registerPixelRow(id, rgb); }

// Reads the first w pixels of the top row as 0xRRGGBB. The bitmap must not be selected into
// another DC, and it is deselected again here so that the caller can delete it.
std::vector<std::uint32_t> imgRow(HBITMAP b, int w) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    std::vector<std::uint32_t> out;
    for (int x = 0; x < w; ++x) out.push_back(imgHex(GetPixel(dc, x, 0)));
    SelectObject(dc, old);
    DeleteDC(dc);
    return out;
}

class GdiImages : public WindowTest {};

TEST_F(GdiImages, BitmapsByResourceNumber) {
    // The three greys are the ones LR_LOADMAP3DCOLORS replaces with system colours. The fourth
    // colour matches none of them and must come through every load without a map for it.
    imgRegister(31001, {0x808080, 0xC0C0C0, 0xDFDFDF, 0x123456});
    HBITMAP plain = LoadBitmapW(nullptr, MAKEINTRESOURCEW(31001));
    ASSERT_NE(plain, nullptr);
    BITMAP bm{};
    GetObjectW(plain, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(imgRow(plain, 4), (std::vector<std::uint32_t>{0x808080, 0xC0C0C0, 0xDFDFDF, 0x123456}));

    auto* mapped = static_cast<HBITMAP>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(31001), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS | LR_CREATEDIBSECTION));
    ASSERT_NE(mapped, nullptr);
    GetObjectW(mapped, sizeof bm, &bm);
    // bmBits is set only for a DIB section, so it shows that LR_CREATEDIBSECTION was honoured.
    EXPECT_NE(bm.bmBits, nullptr) << "a DIB section";
    EXPECT_EQ(imgRow(mapped, 4), (std::vector<std::uint32_t>{imgHex(GetSysColor(COLOR_3DSHADOW)),
                                                          imgHex(GetSysColor(COLOR_3DFACE)),
                                                          imgHex(GetSysColor(COLOR_3DLIGHT)), 0x123456}));
    // A COLORMAP holds the colour to replace, then its replacement, so the last pixel 0x123456
    // becomes 0x010203.
    COLORMAP map{RGB(0x12, 0x34, 0x56), RGB(1, 2, 3)};
    HBITMAP custom = CreateMappedBitmap(nullptr, 31001, 0, &map, 1);
    EXPECT_EQ(imgRow(custom, 4)[3], 0x010203u);
    // Loading again gives the same pixels, whatever the maps made of earlier copies; a bitmap
    // registered anew under the number is the one loaded from then on.
    HBITMAP again = LoadBitmapW(nullptr, MAKEINTRESOURCEW(31001));
    EXPECT_EQ(imgRow(again, 4), (std::vector<std::uint32_t>{0x808080, 0xC0C0C0, 0xDFDFDF, 0x123456}));
    imgRegister(31001, {0x010101, 0x020202, 0x030303, 0x040404});
    HBITMAP replaced = LoadBitmapW(nullptr, MAKEINTRESOURCEW(31001));
    EXPECT_EQ(imgRow(replaced, 4), (std::vector<std::uint32_t>{0x010101, 0x020202, 0x030303, 0x040404}));
    EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(31999)), nullptr);
    for (HBITMAP b : {plain, mapped, custom, again, replaced}) DeleteObject(b);
}

TEST_F(GdiImages, ImageListsDrawTheirImagesWithTransparency) {
    HIMAGELIST list = ImageList_Create(2, 1, ILC_COLOR32 | ILC_MASK, 2, 2);
    ASSERT_NE(list, nullptr);
    // Created without bits, so the loop below sets all four pixels before the strip is used.
    HBITMAP strip = CreateBitmap(4, 1, 1, 32, nullptr);
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, strip);
        const COLORREF px[] = {RGB(255, 0, 255), RGB(1, 1, 1), RGB(2, 2, 2), RGB(255, 0, 255)};
        for (int x = 0; x < 4; ++x) SetPixel(dc, x, 0, px[x]);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    // The strip of 4 splits into two images 2 wide: image 0 is key, 0x010101 and image 1 is
    // 0x020202, key. The result is the index of the first image added.
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    HBITMAP target = CreateBitmap(2, 1, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    const RECT all{0, 0, 2, 1};
    // The white ground makes a pixel that the mask leaves out recognisable.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ASSERT_TRUE(ImageList_Draw(list, 1, dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(imgHex(GetPixel(dc, 0, 0)), 0x020202u);
    EXPECT_EQ(imgHex(GetPixel(dc, 1, 0)), 0xFFFFFFu) << "the key colour is transparent";
    // Two images have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(ImageList_Draw(list, 2, dc, 0, 0, ILD_NORMAL));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    DeleteObject(strip);
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
}

// Strips cut into the tiles of lists taller, shorter and as tall as the strip, masked by a key
// colour, by a mask bitmap smaller than the strip, and unmasked: every image drawn over white
// shows the strip's pixels, black below the strip, white where the mask leaves a pixel out.
TEST_F(GdiImages, ImageListsCutStripsIntoTilesRowByRowWithTheirMasks) {
    constexpr int kW = 7;
    constexpr int kH = 3;
    constexpr COLORREF kKey = RGB(255, 0, 255);
    std::vector<COLORREF> strip(kW * kH);
    // Every pixel that isn't the key has its own colour, because red is 10 + i, so a pixel taken
    // from the wrong place shows. The key falls on i = 1, 5, 9, 13 and 17, which is columns 1 and
    // 5, then 2 and 6, then 3: the pattern shifts from row to row.
    for (int i = 0; i < kW * kH; ++i) strip[i] = i % 4 == 1 ? kKey : RGB(10 + i, 200 - i * 3, i * 11);
    // Calls colour for each pixel, as the bitmap is created without contents, and returns it
    // deselected and owned by the caller.
    const auto makeBitmap = [](int w, int h, const std::function<COLORREF(int, int)>& colour) {
        HBITMAP b = CreateBitmap(w, h, 1, 32, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(dc, x, y, colour(x, y));
        SelectObject(dc, old);
        DeleteDC(dc);
        return b;
    };
    HBITMAP source = makeBitmap(kW, kH, [&](int x, int y) { return strip[y * kW + x]; });
    // The mask covers the first five columns and two rows; set (left out) on a diagonal pattern.
    const auto maskSet = [](int x, int y) { return (x + y) % 3 == 0; };
    HBITMAP mask = makeBitmap(5, 2, [&](int x, int y) { return maskSet(x, y) ? RGB(255, 255, 255) : 0; });
    const COLORREF kWhite = RGB(255, 255, 255);
    // One list shape and way of adding. leftOut is the test's own account of which pixels the mask
    // hides, in strip coordinates and not those of a tile.
    struct Case {
        const char* name;
        int cx, cy;
        UINT flags;
        bool byMask;  // ImageList_Add with the mask bitmap, else ImageList_AddMasked with the key
        std::function<bool(int, int)> leftOut;  // strip column and row
    };
    // Tiles of 3 x 5 reach two rows below the strip, so the first leftOut checks y before it
    // indexes strip; tiles of 2 x 2 stay inside it. With the mask bitmap, image 1 spans columns 3
    // to 5 and so crosses the mask's right edge.
    const Case cases[] = {
        {"taller than the strip", 3, 5, ILC_COLOR32 | ILC_MASK, false,
         [&](int x, int y) { return y < kH && strip[y * kW + x] == kKey; }},
        {"shorter than the strip", 2, 2, ILC_COLOR32 | ILC_MASK, false,
         [&](int x, int y) { return strip[y * kW + x] == kKey; }},
        {"a mask bitmap", 3, 3, ILC_COLOR32 | ILC_MASK, true,
         [&](int x, int y) { return x < 5 && y < 2 && maskSet(x, y); }},
        {"unmasked", 7, 3, ILC_COLOR32, false, [](int, int) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with room for no images, so adding the strip has to make it grow.
        HIMAGELIST list = ImageList_Create(c.cx, c.cy, c.flags, 0, 4);
        ASSERT_NE(list, nullptr);
        // The unmasked case also goes through ImageList_AddMasked, but its list has no ILC_MASK,
        // so pixels of the key colour are expected to be drawn as they are.
        ASSERT_EQ(c.byMask ? ImageList_Add(list, source, mask) : ImageList_AddMasked(list, source, kKey), 0);
        // The strip of 7 gives 2 images of width 3, 3 of width 2 or 1 of width 7.
        ASSERT_EQ(ImageList_GetImageCount(list), kW / c.cx) << "a part tile at the end is dropped";
        HBITMAP target = CreateBitmap(c.cx, c.cy, 1, 32, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, target);
        for (int n = 0; n < kW / c.cx; ++n) {
            const RECT all{0, 0, c.cx, c.cy};
            // Repainted for each image; otherwise a left-out pixel would show the image before it
            // instead of white.
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            ASSERT_TRUE(ImageList_Draw(list, n, dc, 0, 0, ILD_TRANSPARENT));
            for (int y = 0; y < c.cy; ++y) {
                for (int x = 0; x < c.cx; ++x) {
                    // The strip column behind this tile pixel: image 1 of width 3 at x = 2 reads
                    // column 5.
                    const int sx = n * c.cx + x;
                    // The mask decides first, then the strip's rows, and rows from kH on are
                    // black. The row check also keeps the index inside strip.
                    const COLORREF want = c.leftOut(sx, y) ? kWhite : y < kH ? strip[y * kW + sx] : RGB(0, 0, 0);
                    EXPECT_EQ(GetPixel(dc, x, y), want) << "image " << n << " at " << x << ", " << y;
                }
            }
        }
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(target);
        ImageList_Destroy(list);
    }
    DeleteObject(source);
    DeleteObject(mask);
}
}  // namespace

namespace {

TEST_F(GdiImages, CursorsByResourceNumberCarryTheirHotSpot) {
    QImage img(8, 6, QImage::Format_ARGB32);
    img.fill(Qt::black);
    // The hot spot travels as text entries of the PNG, which is where the cursor loader has to
    // find it.
    img.setText(QStringLiteral("HotspotX"), QStringLiteral("1"));
    img.setText(QStringLiteral("HotspotY"), QStringLiteral("2"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buffer, "PNG"));
    // The pointer is taken after save() has finished, because writing to the array can move its
    // data.
    resources::registerBitmap(31002, {reinterpret_cast<const unsigned char*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())});
    HCURSOR c = LoadCursorW(nullptr, MAKEINTRESOURCEW(31002));
    ASSERT_NE(c, nullptr);
    // The same number gives the same handle, not a second cursor.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(31002)), c);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(31998)), nullptr);

    HWND w = makeWindow(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 40, 40});
    pumpAll();
    QWidget* widget = platform::ui::qt::widgetOf(w);
    // The pointer is put over the window first, as the checks read the cursor from this widget
    // after SetCursor.
    QTest::mouseMove(widget, QPoint(5, 5));
    pumpAll();
    // SetCursor returns the cursor it replaces, which is kept to put back below.
    const HCURSOR before = SetCursor(c);
    // The point comes from the two text entries, and the size from the 8 x 6 image.
    EXPECT_EQ(widget->cursor().hotSpot(), QPoint(1, 2));
    EXPECT_EQ(widget->cursor().pixmap().size(), QSize(8, 6));
    SetCursor(before);
    // With the earlier cursor back, the widget must no longer carry the bitmap one.
    EXPECT_NE(widget->cursor().shape(), Qt::BitmapCursor);
}

}  // namespace
