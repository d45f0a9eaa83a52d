// The drawing fast paths (same-size blits read in place, straight solid lines and one-colour fills
// a run at a time) against the general per-pixel paths: each scene is drawn twice on the same
// starting pixels, once with the fast paths switched off, and every pixel (alpha included) must
// come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/detail/gdi_paint.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_batch.h"
#include "platform/ui/paint.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace vexil_test;

namespace {

// Width and height of the test bitmaps. The coordinates in the tests are picked around them: (22,
// 16) is the last pixel, so a line at x = 22 is still on the bitmap and one at x = 30 is off it.
// At 23 pixels a monochrome row also ends inside a byte. Changing either number changes which
// cases run off an edge.
constexpr int kFastW = 23;
constexpr int kFastH = 17;

// Pixels that differ everywhere, alpha too, so that a wrong source offset, a lost alpha byte or
// a pixel painted twice shows.
std::vector<std::uint32_t> fastNoise(std::uint32_t seed, int w, int h) {
    // The cast comes before the product, so the size is computed in size_t and not in int.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    std::uint32_t v = seed;
    for (auto& p : px) {
        // A linear congruential step; unsigned arithmetic wraps modulo 2^32, so the sequence is
        // well defined. The same seed gives the same pixels each time, which the comparison of two
        // separate drawings depends on.
        v = v * 1664525u + 1013904223u;
        p = v;
    }
    return px;
}

// Makes a bitmap of noise in either depth; the same size, depth and seed give the same picture.
// The caller owns the handle and gets it unselected, so it can go straight into a DC.
HBITMAP fastBitmap(int w, int h, int bpp, std::uint32_t seed) {
    if (bpp == 1) {
        // Created without initial bits, so its contents count for nothing until the loop below has
        // set each pixel.
        HBITMAP b = CreateBitmap(w, h, 1, 1, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, b);
        const auto px = fastNoise(seed, w, h);
        for (int y = 0; y < h; ++y) {
            // Bit 8 of the noise chooses white or black. The low bits of such a generator repeat
            // quickly: bit 0 simply alternates, while bit 8 repeats after 512 steps, more than the
            // 23 * 17 = 391 pixels of a test bitmap.
            for (int x = 0; x < w; ++x) SetPixel(dc, x, y, (px[std::size_t(y) * w + x] & 0x100) ? RGB(255, 255, 255) : 0);
        }
        // The bitmap has to leave this DC before it is returned, because a bitmap can be selected
        // into just one DC at a time and FastScene selects it into its own.
        SelectObject(dc, old);
        DeleteDC(dc);
        return b;
    }
    const auto px = fastNoise(seed, w, h);
    return CreateBitmap(w, h, 1, 32, px.data());
}

// Reads a bitmap back as 32-bit pixels whatever its depth, so colour and monochrome results are
// compared in the same form.
std::vector<std::uint32_t> fastPixels(HBITMAP b, int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height asks for rows from the top down, so pixel (x, y) is at out[y * w + x], the
    // layout fastBitmap uses as well.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function returning void. On
    // failure the zeroed vector, or what was read of it, is still returned.
    EXPECT_EQ(GetDIBits(nullptr, b, 0, static_cast<UINT>(h), out.data(), &bi, DIB_RGB_COLORS), h);
    return out;
}

// A memory DC over a bitmap of noise; a second one of another seed as the source of blits.
struct FastScene {
    HDC dst = nullptr;
    HDC src = nullptr;
    HBITMAP dstBmp = nullptr;
    HBITMAP srcBmp = nullptr;
    HGDIOBJ oldDst = nullptr;
    HGDIOBJ oldSrc = nullptr;
    FastScene(int dstBpp, int srcBpp) {
        dst = CreateCompatibleDC(nullptr);
        src = CreateCompatibleDC(nullptr);
        // The fixed seeds give each new scene the same starting pixels, and the two differ so that
        // a source pixel is not mistaken for an untouched destination pixel.
        dstBmp = fastBitmap(kFastW, kFastH, dstBpp, 7);
        srcBmp = fastBitmap(kFastW, kFastH, srcBpp, 99);
        oldDst = SelectObject(dst, dstBmp);
        oldSrc = SelectObject(src, srcBmp);
        // GDI uses these two colours where a monochrome bitmap or pattern is expanded to colour,
        // and the background colour also fills an opaque text rectangle. Unusual values make a
        // swapped or default colour show.
        SetBkColor(dst, RGB(12, 200, 40));
        SetTextColor(dst, RGB(250, 3, 77));
    }
    // The original bitmaps go back first, since a bitmap still selected into a DC cannot be
    // deleted.
    ~FastScene() {
        SelectObject(dst, oldDst);
        SelectObject(src, oldSrc);
        DeleteDC(dst);
        DeleteDC(src);
        DeleteObject(dstBmp);
        DeleteObject(srcBmp);
    }
};

// Draws the scene with the fast paths on and off and answers both results.
struct FastResult {
    std::vector<std::uint32_t> fast;
    std::vector<std::uint32_t> general;
};

// Runs the callback once per setting, each time on a newly built scene, and returns both sets of
// pixels for the caller to compare. The callback must draw the same thing on both calls and put
// back the objects it selected before it deletes them. Depths default to colour on colour.
FastResult drawBothWays(const std::function<void(FastScene&)>& draw, int dstBpp = 32, int srcBpp = 32) {
    FastResult r;
    for (const bool on : {true, false}) {
        // Set before the scene is built, so a monochrome scene also gets its starting pixels,
        // which fastBitmap writes with SetPixel, under the setting being tested.
        platform::ui::detail::setFastPaths(on);
        FastScene scene(dstBpp, srcBpp);
        // The pixels are read here because the scene, and its bitmap with it, is destroyed at the
        // end of this pass.
        draw(scene);
        (on ? r.fast : r.general) = fastPixels(scene.dstBmp, kFastW, kFastH);
    }
    // The second pass leaves the switch off and the setting outlives this call, so it is turned on
    // again for the code that follows.
    platform::ui::detail::setFastPaths(true);
    return r;
}

// The DC set-ups every case is drawn under: plain, a clip of two rectangles with a hole, and
// moved origins with a clip.
enum class FastSetup { kPlain, kClipped, kOrigins };

// Changes only the DC it is given. The steps depend on their order: the clip is laid down while
// logical and device coordinates still agree, and the origins move afterwards, so both clipped
// set-ups cover the same device pixels.
void applyFastSetup(HDC dc, FastSetup setup) {
    if (setup == FastSetup::kPlain) return;
    HRGN a = CreateRectRgn(2, 1, 15, 12);
    HRGN b = CreateRectRgn(9, 8, 21, 16);
    // The rectangles cover columns 2 to 14 by rows 1 to 11 and columns 9 to 20 by rows 8 to 15.
    // They overlap at one corner, so the union is not a rectangle and a horizontal run can meet
    // different limits from row to row.
    CombineRgn(a, a, b, RGN_OR);
    SelectClipRgn(dc, a);
    // SelectClipRgn works on a copy of the region, so both handles can be deleted at once.
    DeleteObject(a);
    DeleteObject(b);
    // Cuts columns 5 to 7 of rows 4 and 5 out of the first rectangle, so a horizontal run on those
    // rows is split into two pieces.
    ExcludeClipRect(dc, 5, 4, 8, 6);
    if (setup == FastSetup::kOrigins) {
        SetViewportOrgEx(dc, 3, -2, nullptr);
        // Device = logical - window origin + viewport origin, so x gains 1 + 3 = 4 and y gains -4
        // - 2 = -6: logical (0, 0) lands on device (4, -6). Shapes that were inside the bitmap may
        // now cross its top or right edge.
        SetWindowOrgEx(dc, -1, 4, nullptr);
    }
}

const FastSetup kFastSetups[] = {FastSetup::kPlain, FastSetup::kClipped, FastSetup::kOrigins};

// Same-size blits: inside, the source partly outside its bitmap on each side, the destination
// off its edges, and a rectangle larger than both bitmaps.
struct FastBlit {
    int x, y, w, h, sx, sy;
};
// In the last entry, destination (0, 0) asks for source (-10, -5), and source (0, 0) lands on
// destination (10, 5), so one blit is cut by both bitmaps. In the third, source columns 18 to 27
// and rows 12 to 20 run past the last column 22 and row 16.
const FastBlit kFastBlits[] = {{2, 3, 9, 7, 5, 1},    {0, 0, 12, 10, -4, -3}, {6, 4, 10, 9, 18, 12},
                               {-5, -2, 14, 8, 1, 2}, {15, 10, 20, 20, 0, 0}, {-10, -10, 60, 60, -20, -15}};

class GdiFastPaths : public WindowTest {};

// Makes 3 set-ups * 16 raster operations * 3 widths * 2 depths = 288 comparisons. The first
// mismatch ends the test, and its message names the combination.
TEST_F(GdiFastPaths, StraightLinesMatchTheSteppedLineForEveryRopWidthAndDirection) {
    struct Seg {
        int x0, y0, x1, y1;
    };
    // Right, left, down, up, empty, and segments running off every edge.
    const Seg segs[] = {{1, 3, 19, 3},  {19, 6, 2, 6},   {4, 0, 4, 16},    {11, 15, 11, 1}, {7, 7, 7, 7},
                        {-9, 9, 40, 9}, {30, 2, -5, 2},  {20, -8, 20, 30}, {0, 25, 0, -4},  {22, 16, 22, 16},
                        {-3, -3, -3, 9}};
    const int widths[] = {1, 2, 3};
    for (const FastSetup setup : kFastSetups) {
        // The loop relies on the sixteen binary raster operations having consecutive codes. Those
        // that depend on the old pixel, such as R2_NOT and R2_XORPEN, reveal a pixel painted twice
        // because the second pass undoes the first; R2_COPYPEN would hide it.
        for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
            for (const int width : widths) {
                for (const int bpp : {32, 1}) {
                    const FastResult r = drawBothWays(
                        [&](FastScene& s) {
                            applyFastSetup(s.dst, setup);
                            SetROP2(s.dst, rop2);
                            HPEN pen = CreatePen(PS_SOLID, width, RGB(200, 90, 17));
                            HGDIOBJ old = SelectObject(s.dst, pen);
                            for (const Seg& g : segs) {
                                MoveToEx(s.dst, g.x0, g.y0, nullptr);
                                // LineTo leaves out its end point, so with a one-pixel pen (1, 3)
                                // to (19, 3) covers columns 1 to 18, and drawn leftwards the
                                // opposite end is left out. The fast path has to drop the right
                                // end for each direction.
                                LineTo(s.dst, g.x1, g.y1);
                            }
                            // A closed polyline: each corner is met by two segments.
                            const POINT box[] = {{3, 2}, {17, 2}, {17, 13}, {3, 13}, {3, 2}};
                            // Polyline does not close the figure, so the fifth point repeats the
                            // first. With a one-pixel pen each segment leaves its end to the next
                            // one, and the last leaves (3, 2) to the first, so a corner counted
                            // twice shows under the inverting operations.
                            Polyline(s.dst, box, 5);
                            // The pen must be out of the DC before it can be deleted.
                            SelectObject(s.dst, old);
                            DeleteObject(pen);
                        },
                        bpp);
                    ASSERT_EQ(r.fast, r.general) << "setup " << static_cast<int>(setup) << " rop2 " << rop2
                                                 << " width " << width << " bpp " << bpp;
                }
            }
        }
    }
}

// Slanted lines of a solid one-pixel pen, steep and shallow in every direction and running off
// the edges, and a polyline of them carrying the style position from segment to segment.
TEST_F(GdiFastPaths, SlantedOnePixelLinesMatchTheSteppedLine) {
    struct Seg {
        int x0, y0, x1, y1;
    };
    // The short ones test the rounding at the ends: (2, 8) to (3, 9) is a single diagonal step.
    // The last one crosses the top left corner, entering the bitmap at (0, 3) and leaving it at
    // (3, 0).
    const Seg segs[] = {{1, 1, 20, 9},  {20, 2, 3, 14}, {4, 16, 7, 0},   {18, 15, 2, 12}, {-6, -4, 30, 20},
                        {25, -3, -4, 19}, {2, 8, 3, 9},  {10, 10, 11, 30}, {-2, 5, 5, -2}};
    // Three of the nine segments are vertical, at x = 1, 2 and 3, so this polyline switches
    // between the straight and the slanted case and back while it is drawn.
    const POINT wave[] = {{0, 8}, {1, 2}, {1, 14}, {2, 3}, {2, 12}, {3, 6}, {3, 10}, {9, 1}, {17, 16}, {22, 4}};
    for (const FastSetup setup : kFastSetups) {
        for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
            for (const int bpp : {32, 1}) {
                const FastResult r = drawBothWays(
                    [&](FastScene& s) {
                        applyFastSetup(s.dst, setup);
                        SetROP2(s.dst, rop2);
                        // Width 0 asks for a pen one pixel wide whatever the mapping of the DC.
                        HPEN pen = CreatePen(PS_SOLID, 0, RGB(200, 90, 17));
                        HGDIOBJ old = SelectObject(s.dst, pen);
                        for (const Seg& g : segs) {
                            MoveToEx(s.dst, g.x0, g.y0, nullptr);
                            LineTo(s.dst, g.x1, g.y1);
                        }
                        Polyline(s.dst, wave, static_cast<int>(std::size(wave)));
                        SelectObject(s.dst, old);
                        DeleteObject(pen);
                    },
                    bpp);
                ASSERT_EQ(r.fast, r.general) << "setup " << static_cast<int>(setup) << " rop2 " << rop2 << " bpp " << bpp;
            }
        }
    }
}

TEST_F(GdiFastPaths, PolyPolylinesOfVerticalLinesMatchTheLinesDrawnOneByOne) {
    // Lines over the same rows, downwards and upwards (the same rows either way), one twice, some
    // off the sides; a batch of unequal spans or with a slanted line takes the general path.
    const POINT same[] = {{1, 2}, {1, 14}, {4, 2}, {4, 14}, {4, 2}, {4, 14}, {9, 13}, {9, 1},
                          {16, 2}, {16, 14}, {-2, 2}, {-2, 14}, {22, 2}, {22, 14}, {30, 2}, {30, 14}};
    // Eight lines of two points each use up the 16 points above. Column 4 comes twice, so under
    // R2_XORPEN with a one-pixel pen the second line takes the first back. Downwards from 2 to 14
    // and upwards from 13 to 1 both cover rows 2 to 13, as the end point is left out.
    const DWORD sameCounts[] = {2, 2, 2, 2, 2, 2, 2, 2};
    const POINT mixed[] = {{2, 0}, {2, 9}, {6, 3}, {6, 16}, {8, 1}, {14, 12}, {3, 5}, {12, 5}, {18, 16}};
    // The counts split the nine points into two vertical lines of different rows, one slanted line
    // and a polyline of two segments. They must add up to the length of the point array, since
    // PolyPolyline is not told that length.
    const DWORD mixedCounts[] = {2, 2, 2, 3};
    for (const FastSetup setup : kFastSetups) {
        for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
            for (const int width : {1, 2}) {
                for (const bool batch : {true, false}) {
                    const FastResult r = drawBothWays([&](FastScene& s) {
                        applyFastSetup(s.dst, setup);
                        SetROP2(s.dst, rop2);
                        HPEN pen = CreatePen(PS_SOLID, width, RGB(200, 90, 17));
                        HGDIOBJ old = SelectObject(s.dst, pen);
                        // A known current position, so that the check after the drawing can tell
                        // that PolyPolyline neither starts from it nor moves it.
                        MoveToEx(s.dst, 5, 5, nullptr);
                        if (batch)
                            EXPECT_TRUE(PolyPolyline(s.dst, same, sameCounts, 8));
                        else
                            EXPECT_TRUE(PolyPolyline(s.dst, mixed, mixedCounts, 4));
                        POINT at{};
                        GetCurrentPositionEx(s.dst, &at);
                        // EXPECT is used inside the callback because an ASSERT would only leave
                        // the lambda and skip the clean-up below it.
                        EXPECT_EQ(at.x, 5);
                        EXPECT_EQ(at.y, 5);
                        SelectObject(s.dst, old);
                        DeleteObject(pen);
                    });
                    ASSERT_EQ(r.fast, r.general) << "setup " << static_cast<int>(setup) << " rop2 " << rop2
                                                 << " width " << width << " batch " << batch;
                }
            }
        }
    }
    // Each polyline as Polyline draws it, on the same pixels.
    FastScene one(32, 32), each(32, 32);
    // A pen, unlike a bitmap, may be selected into several DCs at once. It has to leave both
    // before it is deleted at the end.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(9, 180, 250));
    HGDIOBJ oldOne = SelectObject(one.dst, pen);
    HGDIOBJ oldEach = SelectObject(each.dst, pen);
    ASSERT_TRUE(PolyPolyline(one.dst, same, sameCounts, 8));
    // Line i begins at point 2 * i, because each line has exactly two points.
    for (int i = 0; i < 8; ++i)
        Polyline(each.dst, same + 2 * i, 2);
    EXPECT_EQ(fastPixels(one.dstBmp, kFastW, kFastH), fastPixels(each.dstBmp, kFastW, kFastH));
    // The second polyline has one point, fewer than the two a line needs, so the call must report
    // failure. This comes after the pixel comparison and cannot affect it.
    const DWORD tooShort[] = {2, 1};
    EXPECT_FALSE(PolyPolyline(one.dst, same, tooShort, 2));
    SelectObject(one.dst, oldOne);
    SelectObject(each.dst, oldEach);
    DeleteObject(pen);
}

// Draws outlines, fills, an inversion, an opaque text box and an edge over one another, so later
// shapes work on the pixels that earlier ones left.
TEST_F(GdiFastPaths, RectanglesFillsAndOpaqueTextBoxesMatch) {
    for (const FastSetup setup : kFastSetups) {
        for (const int rop2 : {R2_COPYPEN, R2_XORPEN, R2_NOT, R2_MASKPEN, R2_NOTMERGEPEN}) {
            for (const int bpp : {32, 1}) {
                const FastResult r = drawBothWays(
                    [&](FastScene& s) {
                        applyFastSetup(s.dst, setup);
                        SetROP2(s.dst, rop2);
                        HPEN pen = CreatePen(PS_SOLID, 1, RGB(250, 250, 250));
                        HPEN wide = CreatePen(PS_SOLID, 2, RGB(10, 20, 30));
                        HBRUSH brush = CreateSolidBrush(RGB(33, 140, 222));
                        HGDIOBJ oldPen = SelectObject(s.dst, pen);
                        HGDIOBJ oldBrush = SelectObject(s.dst, brush);
                        // Right and bottom are excluded: the outline runs along columns 1 and 11
                        // and rows 1 and 8.
                        Rectangle(s.dst, 1, 1, 12, 9);
                        Rectangle(s.dst, 20, 14, 6, 5);  // given right to left
                        SelectObject(s.dst, wide);
                        // Plain, this runs off the left, right and bottom edges and just the top
                        // border shows. With moved origins it starts at device (0, 4) and ends at
                        // row 14, so the left and bottom borders come into range as well.
                        Rectangle(s.dst, -4, 10, 30, 20);
                        SelectObject(s.dst, GetStockObject(NULL_PEN));
                        // The null pen draws no outline, so this tests the interior fill by
                        // itself.
                        Rectangle(s.dst, 8, 2, 16, 12);
                        const RECT fill{-2, 5, 9, 30};
                        FillRect(s.dst, &fill, brush);
                        const RECT inv{10, -1, 25, 7};
                        InvertRect(s.dst, &inv);
                        const RECT opaque{4, 11, 19, 15};
                        // The character count is 0, so there is no text to draw and the call only
                        // fills the rectangle with the background colour that FastScene set.
                        ExtTextOutW(s.dst, 0, 0, ETO_OPAQUE, &opaque, u"", 0, nullptr);
                        RECT edge{2, 2, 20, 15};
                        DrawEdge(s.dst, &edge, EDGE_SUNKEN, BF_RECT | BF_MIDDLE);
                        SelectObject(s.dst, oldPen);
                        SelectObject(s.dst, oldBrush);
                        DeleteObject(pen);
                        DeleteObject(wide);
                        DeleteObject(brush);
                    },
                    bpp);
                ASSERT_EQ(r.fast, r.general) << "setup " << static_cast<int>(setup) << " rop2 " << rop2 << " bpp " << bpp;
            }
        }
    }
}

// A polygon of a shape drawn before is painted from the pixels kept for that shape: the same
// pixels, in the same order, as the shape rasterised anew, wherever it is placed and whatever
// the pen, brush, fill mode and clip.
TEST_F(GdiFastPaths, PolygonsOfAShapeDrawnBeforeMatchTheShapeRasterisedAnew) {
    struct Shape {
        std::vector<POINT> corners;
    };
    const Shape shapes[] = {
        {{{0, 6}, {0, 0}, {6, 6}}},                            // a trim notch's cut
        {{{0, 0}, {4, 4}, {8, 0}}},                            // a loop notch
        {{{3, 0}, {5, 8}, {-2, 3}, {8, 3}, {1, 8}}},           // a star: filled whole only when winding
        {{{0, 0}, {9, 1}, {0, 2}}},                            // a sliver
        {{{0, 0}, {70, 0}, {70, 3}, {0, 3}}},                  // wider than the shapes kept
    };
    // The last place repeats the first. Under R2_XORPEN and R2_NOT the fifth drawing of a shape
    // should therefore undo the first one exactly, and any pixel that differs between the two
    // stays visible.
    const POINT places[] = {{2, 3}, {11, 7}, {-3, 12}, {15, -2}, {2, 3}};
    // One WORD per row although a row has only eight pixels, because the rows given to
    // CreateBitmap are aligned to 16 bits.
    static const WORD checker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    for (const FastSetup setup : kFastSetups) {
        for (const int rop2 : {R2_COPYPEN, R2_XORPEN, R2_NOT}) {
            for (const int bpp : {32, 1}) {
                const FastResult r = drawBothWays(
                    [&](FastScene& s) {
                        applyFastSetup(s.dst, setup);
                        SetROP2(s.dst, rop2);
                        HPEN thin = CreatePen(PS_SOLID, 0, RGB(250, 240, 5));
                        HPEN wide = CreatePen(PS_SOLID, 3, RGB(10, 20, 30));
                        HBRUSH solid = CreateSolidBrush(RGB(33, 140, 222));
                        HBITMAP bits = CreateBitmap(8, 8, 1, 1, checker);
                        // The pattern is monochrome, so on a colour destination it takes its two
                        // colours from the text and background colours of the DC.
                        HBRUSH pattern = CreatePatternBrush(bits);
                        const HGDIOBJ pens[] = {thin, wide, GetStockObject(NULL_PEN)};
                        const HGDIOBJ brushes[] = {solid, pattern, GetStockObject(NULL_BRUSH)};
                        HGDIOBJ oldPen = SelectObject(s.dst, thin);
                        HGDIOBJ oldBrush = SelectObject(s.dst, solid);
                        // One pass puts 2 modes * 3 pens * 3 brushes * 5 shapes * 5 places = 450
                        // polygons on the same bitmap before a single comparison. Under R2_COPYPEN
                        // a later polygon can cover an earlier difference, while R2_XORPEN and
                        // R2_NOT carry it through to the end.
                        for (const int mode : {ALTERNATE, WINDING}) {
                            SetPolyFillMode(s.dst, mode);
                            for (const HGDIOBJ pen : pens) {
                                for (const HGDIOBJ brush : brushes) {
                                    SelectObject(s.dst, pen);
                                    SelectObject(s.dst, brush);
                                    for (const Shape& shape : shapes) {
                                        for (const POINT at : places) {
                                            // The corners are moved in a copy, because the shapes
                                            // are shared by the rest of the loops and by both
                                            // passes.
                                            std::vector<POINT> moved = shape.corners;
                                            for (POINT& p : moved) {
                                                p.x += at.x;
                                                p.y += at.y;
                                            }
                                            Polygon(s.dst, moved.data(), static_cast<int>(moved.size()));
                                        }
                                    }
                                }
                            }
                        }
                        SelectObject(s.dst, oldPen);
                        SelectObject(s.dst, oldBrush);
                        DeleteObject(thin);
                        DeleteObject(wide);
                        DeleteObject(solid);
                        DeleteObject(pattern);
                        DeleteObject(bits);
                    },
                    bpp);
                ASSERT_EQ(r.fast, r.general) << "setup " << static_cast<int>(setup) << " rop2 " << rop2 << " bpp " << bpp;
            }
        }
    }
}

// Compares three results: the batch with fast paths, the batch without them, and the same
// rectangles filled by separate FillRect calls.
TEST_F(GdiFastPaths, BatchedFillsMatchTheRectanglesFilledOneByOne) {
    // Tall narrow neighbours (touching and overlapping), a wide one over them, one empty, one
    // given right to left (paints nothing), runs off every side, one starting above the clip and
    // one below everything.
    const RECT rects[] = {{3, 0, 5, 16}, {5, 2, 7, 14}, {6, 4, 8, 9},   {0, 6, 22, 8},  {9, 3, 9, 12},
                          {14, 2, 11, 9}, {-3, -2, 2, 4}, {19, 10, 30, 25}, {12, -5, 14, 3}, {2, 40, 6, 44}};
    const int count = static_cast<int>(std::size(rects));
    for (const FastSetup setup : kFastSetups) {
        for (const int bpp : {32, 1}) {
            for (const bool system : {false, true}) {
                auto batch = [&](FastScene& s) {
                    applyFastSetup(s.dst, setup);
                    SetROP2(s.dst, R2_XORPEN);  // ignored, as FillRect ignores it
                    // A system colour index plus one may stand in for a brush handle; the one
                    // keeps index 0 apart from a null handle. It is not a real object, so only the
                    // created brush is deleted afterwards.
                    HBRUSH brush = system ? reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1) : CreateSolidBrush(RGB(33, 140, 222));
                    EXPECT_EQ(FillRects(s.dst, rects, count, brush), 1);
                    if (!system)
                        DeleteObject(brush);
                };
                const FastResult r = drawBothWays(batch, bpp);
                ASSERT_EQ(r.fast, r.general) << "setup " << static_cast<int>(setup) << " bpp " << bpp;
                // drawBothWays has turned the fast paths on again, so these separate fills run
                // with them on.
                FastScene each(bpp, 32);
                applyFastSetup(each.dst, setup);
                HBRUSH brush = system ? reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1) : CreateSolidBrush(RGB(33, 140, 222));
                for (const RECT& k : rects)
                    FillRect(each.dst, &k, brush);
                if (!system)
                    DeleteObject(brush);
                EXPECT_EQ(r.fast, fastPixels(each.dstBmp, kFastW, kFastH)) << "setup " << static_cast<int>(setup);
                // Guards against a comparison that holds because nothing was painted: the result
                // must differ from an untouched scene. The temporary scene lives until the end of
                // the whole statement, so its bitmap still exists while it is read.
                EXPECT_NE(r.fast, fastPixels(FastScene(bpp, 32).dstBmp, kFastW, kFastH));
            }
        }
    }
    // A patterned brush paints each rectangle as FillRect does; bad arguments fill nothing.
    const WORD patternBits[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, patternBits);
    HBRUSH patterned = CreatePatternBrush(pattern);
    FastScene batched(32, 32), each(32, 32);
    EXPECT_EQ(FillRects(batched.dst, rects, count, patterned), 1);
    for (const RECT& k : rects)
        FillRect(each.dst, &k, patterned);
    EXPECT_EQ(fastPixels(batched.dstBmp, kFastW, kFastH), fastPixels(each.dstBmp, kFastW, kFastH));
    // Taken after the good call and compared after the four calls below, so a stray pixel from any
    // of them shows.
    const auto before = fastPixels(batched.dstBmp, kFastW, kFastH);
    EXPECT_EQ(FillRects(batched.dst, nullptr, 2, patterned), 0);
    EXPECT_EQ(FillRects(batched.dst, rects, -1, patterned), 0);
    EXPECT_EQ(FillRects(nullptr, rects, count, patterned), 0);
    // A count of 0 is a valid request that paints nothing and succeeds, unlike the null array,
    // negative count and null DC above.
    EXPECT_EQ(FillRects(batched.dst, rects, 0, patterned), 1);
    EXPECT_EQ(fastPixels(batched.dstBmp, kFastW, kFastH), before);
    DeleteObject(patterned);
    DeleteObject(pattern);
}

TEST_F(GdiFastPaths, SameSizeBlitsMatchTheSampledBlit) {
    // The list mixes operations that read the source, ones that read only the destination or the
    // brush, and ones that read neither, so both brushes and both bitmaps matter.
    const DWORD rops[] = {SRCCOPY, SRCINVERT, SRCAND, SRCPAINT, NOTSRCCOPY, DSTINVERT,
                          PATCOPY, PATINVERT, BLACKNESS, WHITENESS, 0xB8074A, 0x220326};
    // Colour to colour, monochrome to colour, colour to monochrome.
    const int formats[][2] = {{32, 32}, {32, 1}, {1, 32}};
    // Neither 3 nor 5 divides the 23 by 17 bitmap evenly, and the two differ, so a pattern started
    // at the wrong column or row, or with its axes swapped, gives other pixels.
    HBITMAP patternBits = fastBitmap(3, 5, 32, 4242);
    HBRUSH patterned = CreatePatternBrush(patternBits);
    HBRUSH solid = CreateSolidBrush(RGB(90, 180, 7));
    for (const FastSetup setup : kFastSetups) {
        for (const auto& format : formats) {
            for (HBRUSH brush : {patterned, solid}) {
                for (const DWORD rop : rops) {
                    const FastResult r = drawBothWays(
                        [&](FastScene& s) {
                            applyFastSetup(s.dst, setup);
                            // Source (5, 1) of the first blit now means pixel (6, 3). A path that
                            // reads the source bits directly has to add this origin itself.
                            SetViewportOrgEx(s.src, 1, 2, nullptr);  // the source's origin counts too
                            // Moves the start of the pattern: column x of the destination takes
                            // pattern column (x - 1) mod 3, and row y takes pattern row (y - 2)
                            // mod 5.
                            SetBrushOrgEx(s.dst, 1, 2, nullptr);
                            HGDIOBJ old = SelectObject(s.dst, brush);
                            for (const FastBlit& b : kFastBlits) BitBlt(s.dst, b.x, b.y, b.w, b.h, s.src, b.sx, b.sy, rop);
                            SelectObject(s.dst, old);
                        },
                        format[0], format[1]);
                    // std::hex stays in force for later integers, so it comes after the depths,
                    // which are meant to be read as decimal.
                    ASSERT_EQ(r.fast, r.general) << "setup " << static_cast<int>(setup) << " bpp " << format[0] << "<-"
                                                 << format[1] << " rop " << std::hex << rop;
                }
            }
        }
    }
    // The brushes and the pattern bitmap are shared by the whole test. Each callback has put the
    // old brush back, so no DC holds them any longer.
    DeleteObject(patterned);
    DeleteObject(solid);
    DeleteObject(patternBits);
}

TEST_F(GdiFastPaths, SameSizeAlphaBlendsMatchTheSampledBlend) {
    // The third number is the constant alpha. Without per-pixel alpha, 255 amounts to a copy and 0
    // leaves the destination as it was, the two ends where a shortcut is tempting, while 170 mixes
    // two thirds of the source with one third of the destination.
    const BLENDFUNCTION blends[] = {{AC_SRC_OVER, 0, 170, 0}, {AC_SRC_OVER, 0, 255, 0}, {AC_SRC_OVER, 0, 0, 0},
                                    {AC_SRC_OVER, 0, 200, AC_SRC_ALPHA}, {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}};
    const int formats[][2] = {{32, 32}, {32, 1}, {1, 32}};
    for (const FastSetup setup : kFastSetups) {
        for (const auto& format : formats) {
            for (const BLENDFUNCTION& blend : blends) {
                const FastResult r = drawBothWays(
                    [&](FastScene& s) {
                        applyFastSetup(s.dst, setup);
                        SetViewportOrgEx(s.src, 1, 2, nullptr);  // the source's origin counts too
                        // Source and destination have the same size, so nothing is scaled. The
                        // noise is not premultiplied: a colour byte can exceed its alpha, and both
                        // paths must then round and limit the sum alike.
                        for (const FastBlit& b : kFastBlits) AlphaBlend(s.dst, b.x, b.y, b.w, b.h, s.src, b.sx, b.sy, b.w, b.h, blend);
                    },
                    format[0], format[1]);
                ASSERT_EQ(r.fast, r.general) << "setup " << static_cast<int>(setup) << " bpp " << format[0] << "<-"
                                             << format[1] << " alpha " << int(blend.SourceConstantAlpha) << " per pixel "
                                             << int(blend.AlphaFormat);
            }
        }
        // A layer of clear and opaque pixels, as an offscreen layer holds them, with partly
        // covered ones in every other row.
        auto layer = fastNoise(5, kFastW, kFastH);
        // The pixel index modulo 3 picks the kind. Row 0 starts clear, opaque, partly covered; row
        // 1 starts at index 23, where 23 mod 3 = 2 would be partly covered but the odd row makes
        // it opaque. Because 23 is not a multiple of 3, the kinds shift sideways from row to row.
        for (std::size_t i = 0; i < layer.size(); ++i) {
            const bool partial = i % 3 == 2 && (i / kFastW) % 2 == 0;
            layer[i] = partial ? layer[i] : i % 3 == 0 ? 0u : (layer[i] | 0xFF000000u);
        }
        for (const BLENDFUNCTION& blend : blends) {
            const FastResult r = drawBothWays([&](FastScene& s) {
                applyFastSetup(s.dst, setup);
                HBITMAP bmp = CreateBitmap(kFastW, kFastH, 1, 32, layer.data());
                // The layer takes the place of the noise bitmap of the scene. That one has to be
                // put back before the layer is deleted, as FastScene still owns it.
                HGDIOBJ old = SelectObject(s.src, bmp);
                for (const FastBlit& b : kFastBlits) AlphaBlend(s.dst, b.x, b.y, b.w, b.h, s.src, b.sx, b.sy, b.w, b.h, blend);
                SelectObject(s.src, old);
                DeleteObject(bmp);
            });
            ASSERT_EQ(r.fast, r.general) << "layer, setup " << static_cast<int>(setup) << " alpha "
                                         << int(blend.SourceConstantAlpha) << " per pixel " << int(blend.AlphaFormat);
        }
    }
}

TEST_F(GdiFastPaths, SameSizeTransparentBlitsMatchTheSampledBlit) {
    // The key colour covers a band of the source (as a picture's background does), so that
    // both kept and left pixels meet every blit.
    const COLORREF key = RGB(255, 0, 255);
    const int formats[][2] = {{32, 32}, {32, 1}, {1, 32}};
    for (const FastSetup setup : kFastSetups) {
        for (const auto& format : formats) {
            // White and black are tried besides the band's colour because they are the two values
            // a monochrome bitmap can hold.
            for (const COLORREF transparent : {key, RGB(255, 255, 255), RGB(0, 0, 0)}) {
                const FastResult r = drawBothWays(
                    [&](FastScene& s) {
                        applyFastSetup(s.dst, setup);
                        HBRUSH band = CreateSolidBrush(key);
                        const RECT keyed{3, 2, 14, 11};
                        // Filled before the source origin moves, so the band covers pixel columns
                        // 3 to 13 and rows 2 to 10. The first blit then reads columns 6 to 14 and
                        // rows 3 to 9: eight columns of key colour and one of noise.
                        FillRect(s.src, &keyed, band);
                        DeleteObject(band);
                        SetViewportOrgEx(s.src, 1, 2, nullptr);  // the source's origin counts too
                        for (const FastBlit& b : kFastBlits)
                            TransparentBlt(s.dst, b.x, b.y, b.w, b.h, s.src, b.sx, b.sy, b.w, b.h, transparent);
                    },
                    format[0], format[1]);
                ASSERT_EQ(r.fast, r.general) << "setup " << static_cast<int>(setup) << " bpp " << format[0] << "<-"
                                             << format[1] << " key " << std::hex << transparent;
            }
        }
    }
}

TEST_F(GdiFastPaths, BlitsWithinOneBitmapAndMirroredBlitsStillMatch) {
    // Overlapping source and destination in one bitmap, and mirrored rectangles, keep the
    // general path; a pattern-only blit mirrored draws the same as unmirrored.
    const FastResult r = drawBothWays([](FastScene& s) {
        // Source columns 5 to 16 and rows 4 to 12 overlap destination columns 3 to 14 and rows 2
        // to 10. Read in place, a pixel could already have been overwritten by this same blit.
        BitBlt(s.dst, 3, 2, 12, 9, s.dst, 5, 4, SRCCOPY);
        BitBlt(s.dst, 8, 8, 10, 6, s.dst, 2, 3, SRCINVERT);
        // A negative destination width against a positive source width mirrors the picture left to
        // right; in the next call the negative height turns it upside down.
        StretchBlt(s.dst, 20, 1, -12, 9, s.src, 2, 2, 12, 9, SRCCOPY);
        StretchBlt(s.dst, 1, 16, 14, -8, s.src, 0, 0, 14, 8, SRCAND);
        // DSTINVERT needs no source, so there is no source DC and the source rectangle is empty.
        StretchBlt(s.dst, 18, 15, -15, -10, nullptr, 0, 0, 0, 0, DSTINVERT);
    });
    EXPECT_EQ(r.fast, r.general);
}

// The same comparison on a window DC, where drawing is also held to the client area. The child has
// no border, so its client area is the full 30 by 20 pixels.
TEST_F(GdiFastPaths, BlitIntoAWindowMatches) {
    HWND top = makeWindow(WS_POPUP | WS_VISIBLE, RECT{0, 0, 60, 40});
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, RECT{7, 5, 37, 25}, top, 1);
    pumpAll();
    std::vector<std::uint32_t> seen[2];
    for (const bool on : {true, false}) {
        platform::ui::detail::setFastPaths(on);
        FastScene s(32, 32);
        HDC dc = GetDC(child);
        const RECT all{0, 0, 30, 20};
        // The window outlives both passes, so it is painted white first to give the second pass
        // the same start as the first.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        BitBlt(dc, -3, 2, 25, 25, s.src, 1, 0, SRCCOPY);
        BitBlt(dc, 10, -4, 30, 12, s.src, 0, 3, SRCINVERT);
        MoveToEx(dc, -5, 7, nullptr);
        LineTo(dc, 40, 7);
        for (int y = 0; y < 20; ++y) {
            // Index 0 holds the pixels drawn with the fast paths and index 1 the general ones.
            // GetPixel gives colours without alpha, so only colour is compared here.
            for (int x = 0; x < 30; ++x) seen[on ? 0 : 1].push_back(GetPixel(dc, x, y));
        }
        ReleaseDC(child, dc);
    }
    // This loop switches the setting itself instead of going through drawBothWays, so it also has
    // to turn it on again.
    platform::ui::detail::setFastPaths(true);
    EXPECT_EQ(seen[0], seen[1]);
    // Destroying the parent destroys the child with it.
    DestroyWindow(top);
}

// GetPixel and SetPixel on every point in and around the target, under each DC set-up, answer and
// leave what the resolved canvas gives: memory DCs (colour and monochrome) and the three window
// DCs (client, whole window, a paint's update region) of a bordered child.
TEST_F(GdiFastPaths, SinglePixelsReadAndWrittenMatchTheResolvedCanvas) {
    struct Points {
        std::vector<COLORREF> read;
        std::vector<COLORREF> written;
        std::vector<std::uint32_t> pixels;
    };
    // Reads the whole area before writing any of it, so the answers read reflect the starting
    // pixels. The margin of 3 takes in points outside the target: a 30 by 20 area gives 36 * 26 =
    // 936 of them. The colour depends on the position, so a pixel written to the wrong place
    // shows; the mask keeps negative coordinates in a byte, as x = -1 gives -9 & 0xFF = 247.
    const auto touchAll = [](HDC dc, int w, int h, Points& out) {
        for (int y = -3; y < h + 3; ++y)
            for (int x = -3; x < w + 3; ++x) out.read.push_back(GetPixel(dc, x, y));
        for (int y = -3; y < h + 3; ++y)
            for (int x = -3; x < w + 3; ++x)
                out.written.push_back(SetPixel(dc, x, y, RGB(x * 9 & 0xFF, y * 13 & 0xFF, (x + y) * 5 & 0xFF)));
    };
    for (const int bpp : {32, 1}) {
        for (const FastSetup setup : kFastSetups) {
            Points seen[2];
            for (const bool on : {true, false}) {
                platform::ui::detail::setFastPaths(on);
                FastScene s(bpp, 32);
                applyFastSetup(s.dst, setup);
                Points& p = seen[on ? 0 : 1];
                touchAll(s.dst, kFastW, kFastH, p);
                p.pixels = fastPixels(s.dstBmp, kFastW, kFastH);
            }
            platform::ui::detail::setFastPaths(true);
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << ", set-up " << static_cast<int>(setup));
            EXPECT_EQ(seen[0].read, seen[1].read);
            EXPECT_EQ(seen[0].written, seen[1].written);
            EXPECT_EQ(seen[0].pixels, seen[1].pixels);
        }
    }

    HWND top = makeWindow(WS_POPUP | WS_VISIBLE, RECT{0, 0, 60, 40});
    // The border makes the client area smaller than the 30 by 20 window and shifts its origin, so
    // a client DC and a whole-window DC reach different pixels for the same point.
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{7, 5, 37, 25}, top, 1);
    pumpAll();
    enum class Kind { kClient, kClippedClient, kWholeWindow, kPaint };
    for (const Kind kind : {Kind::kClient, Kind::kClippedClient, Kind::kWholeWindow, Kind::kPaint}) {
        Points seen[2];
        for (const bool on : {true, false}) {
            platform::ui::detail::setFastPaths(on);
            // The same starting pixels each time: the whole window painted over first.
            HDC whole = GetWindowDC(child);
            const RECT all{0, 0, 30, 20};
            FillRect(whole, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
            ReleaseDC(child, whole);
            Points& p = seen[on ? 0 : 1];
            if (kind == Kind::kPaint) {
                // Clears any update region left over, so that BeginPaint clips to just the two
                // rectangles invalidated below. They overlap without lining up, which gives a clip
                // that is not a rectangle.
                ValidateRect(child, nullptr);
                const RECT a{1, 2, 9, 7};
                const RECT b{6, 5, 20, 14};
                // FALSE asks for no erasing, so BeginPaint leaves the grey starting pixels as they
                // are.
                InvalidateRect(child, &a, FALSE);
                InvalidateRect(child, &b, FALSE);
                PAINTSTRUCT ps{};
                HDC dc = BeginPaint(child, &ps);
                // Logical (0, 0) becomes client point (-2, 1), so the origin has to be applied
                // before the point is tested against the update region.
                SetViewportOrgEx(dc, -2, 1, nullptr);
                touchAll(dc, 30, 20, p);
                EndPaint(child, &ps);
            } else {
                HDC dc = kind == Kind::kWholeWindow ? GetWindowDC(child) : GetDC(child);
                if (kind == Kind::kClippedClient) applyFastSetup(dc, FastSetup::kOrigins);
                touchAll(dc, 30, 20, p);
                ReleaseDC(child, dc);
            }
            const platform::ui::Surface buffer = platform::ui::windowSurface(child);
            // The copy below takes 600 pixels from the start of the buffer, so the size is checked
            // before the pointer is used.
            ASSERT_EQ(buffer.width * buffer.height, 30 * 20);
            p.pixels.assign(buffer.bits, buffer.bits + 30 * 20);
        }
        platform::ui::detail::setFastPaths(true);
        SCOPED_TRACE(testing::Message() << "window DC " << static_cast<int>(kind));
        EXPECT_EQ(seen[0].read, seen[1].read);
        EXPECT_EQ(seen[0].written, seen[1].written);
        EXPECT_EQ(seen[0].pixels, seen[1].pixels);
        // Each DC reaches some points and not others, so both answers are compared.
        EXPECT_NE(std::count(seen[0].read.begin(), seen[0].read.end(), platform::ui::CLR_INVALID), 0);
        // A point the DC cannot reach reads as CLR_INVALID. At least one such answer and at least
        // one real colour are required; otherwise two equal lists might merely show that nothing,
        // or everything, was in reach.
        EXPECT_NE(std::count(seen[0].read.begin(), seen[0].read.end(), platform::ui::CLR_INVALID),
                  static_cast<std::ptrdiff_t>(seen[0].read.size()));
    }
    DestroyWindow(top);
}

}  // namespace
