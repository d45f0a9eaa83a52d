// The bitmap cache (references, tints, groups), masked-bitmap drawing, and the passive bitmap and
// tooltip-area controls.
#include <gtest/gtest.h>

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "resources/bitmaps.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/nw_bitmap.h"

using nw_test::NwTestHost;
using nw_test::nwPumpAll;
using nw_test::registerTestBitmap;

namespace {

class NwBitmaps : public vexil_test::UiAppTest {
protected:
    void TearDown() override {
        // The cache is one instance shared by the tests. Freeing it after each one keeps leftover
        // references, tints and groups out of the next test's counts.
        CBitmapCache::FreeInstance();
        UiAppTest::TearDown();
    }
};

// Reads from the bitmap itself and not from a drawing of it. A bitmap can be selected into one
// device context at a time, so it must not be selected elsewhere, and the old object goes back
// before the context is deleted. The pointer must not be null.
COLORREF nwPixelOf(CBitmap* bitmap, int x, int y) {
    HDC mem = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(mem, *bitmap);
    const COLORREF c = ::GetPixel(mem, x, y);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    return c;
}

constexpr UINT kNwGreyKey = 39001;  // left column grey 100, right column the key colour, black below
constexpr UINT kNwPlain = 39002;
constexpr UINT kNwCaption = 39003;

// Each bitmap comes from a function of x and y, so expected pixels can be worked out by hand. Call
// it before loading any of the three identifiers.
void nwRegisterAll() {
    registerTestBitmap(kNwGreyKey, 2, 2, [](int x, int y) {
        if (y == 1) return RGB(0, 0, 0);
        return x == 0 ? RGB(100, 100, 100) : RGB(0, 128, 0);
    });
    registerTestBitmap(kNwPlain, 4, 3, [](int x, int) { return x < 2 ? RGB(255, 0, 255) : RGB(10, 200, 30); });
    registerTestBitmap(kNwCaption, 60, 16, [](int, int) { return RGB(200, 200, 200); });
}

TEST_F(NwBitmaps, ReferencesKeepTheBitmapUntilTheLastRelease) {
    nwRegisterAll();
    CBitmapCache* cache = CBitmapCache::GetInstance();
    ASSERT_TRUE(cache->LoadBitmap(kNwPlain, nullptr, nullptr, 0, 0));
    // The second load adds a reference to the same bitmap, so two releases are needed.
    ASSERT_TRUE(cache->LoadBitmap(kNwPlain, nullptr, nullptr, 0, 0));
    CBitmap* bitmap = cache->GetBitmap(kNwPlain);
    ASSERT_NE(bitmap, nullptr);
    // The handle is copied while the bitmap lives, because the CBitmap must not be used after the
    // last release.
    HBITMAP handle = *bitmap;
    EXPECT_TRUE(cache->Release(kNwPlain));
    EXPECT_EQ(cache->GetBitmap(kNwPlain), bitmap);
    EXPECT_TRUE(cache->Release(kNwPlain));
    EXPECT_EQ(cache->GetBitmap(kNwPlain), nullptr);
    BITMAP bm{};
    // GetObjectW returns 0 for a handle that is no longer an object. This tells a deleted bitmap
    // from one that was only dropped from the cache.
    EXPECT_EQ(::GetObjectW(handle, sizeof(bm), &bm), 0);  // deleted
    // With no entry left, a further release is refused.
    EXPECT_FALSE(cache->Release(kNwPlain));
    EXPECT_FALSE(cache->LoadBitmap(39999, nullptr, nullptr, 0, 0));  // no such resource
}

TEST_F(NwBitmaps, TintRecoloursGreysAndTheKeyColour) {
    nwRegisterAll();
    CBitmapCache* cache = CBitmapCache::GetInstance();
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    const UINT group = 5;
    ASSERT_TRUE(cache->LoadBitmap(kNwGreyKey, &group, &dc, RGB(255, 0, 0), RGB(0, 128, 0)));
    CBitmap* tinted = cache->GetBitmap(kNwGreyKey);
    // A grey becomes the mean of itself and the tint, rounded down: (100 + 255) / 2 = 177 and (100
    // + 0) / 2 = 50.
    EXPECT_EQ(nwPixelOf(tinted, 0, 0), RGB(177, 50, 50));
    // The key colour is replaced by the tint itself. A mean with RGB(0, 128, 0) would have given
    // 127, 64, 0.
    EXPECT_EQ(nwPixelOf(tinted, 1, 0), RGB(255, 0, 0));
    EXPECT_EQ(nwPixelOf(tinted, 0, 1), RGB(127, 0, 0));  // black is a grey
    // The same colour again does no work: the tinted bitmap stays the same object.
    EXPECT_TRUE(cache->Tint(kNwGreyKey, RGB(255, 0, 0), &dc));
    EXPECT_EQ(cache->GetBitmap(kNwGreyKey), tinted);
    // Nothing is loaded under this identifier, so there is nothing to tint.
    EXPECT_FALSE(cache->Tint(12345, RGB(255, 0, 0), &dc));

    // A key colour of black means none: with black as "key", black pixels tint as greys.
    ASSERT_TRUE(cache->LoadBitmap(kNwPlain, nullptr, &dc, RGB(0, 0, 255), RGB(0, 0, 0)));
    EXPECT_EQ(nwPixelOf(cache->GetBitmap(kNwPlain), 0, 0), RGB(255, 0, 255));  // not grey: kept
    EXPECT_EQ(nwPixelOf(cache->GetBitmap(kNwPlain), 3, 0), RGB(10, 200, 30));
}

TEST_F(NwBitmaps, AFailedTintLeavesNoTintRecorded) {
    nwRegisterAll();
    CBitmapCache* cache = CBitmapCache::GetInstance();
    ASSERT_TRUE(cache->LoadBitmap(kNwGreyKey, nullptr, nullptr, 0, 0));
    // Without a device context the pixels cannot be read.
    EXPECT_FALSE(cache->Tint(kNwGreyKey, RGB(255, 0, 0), nullptr));
    EXPECT_EQ(nwPixelOf(cache->GetBitmap(kNwGreyKey), 0, 0), RGB(100, 100, 100));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    // This asks for the very tint that has just failed. Had the failure been recorded, the
    // shortcut for an unchanged colour would answer TRUE and leave the pixel at grey 100.
    EXPECT_TRUE(cache->Tint(kNwGreyKey, RGB(255, 0, 0), &dc));
    EXPECT_EQ(nwPixelOf(cache->GetBitmap(kNwGreyKey), 0, 0), RGB(177, 50, 50));
}

TEST_F(NwBitmaps, GroupsMoveAndTintTogether) {
    nwRegisterAll();
    CBitmapCache* cache = CBitmapCache::GetInstance();
    const UINT a = 1, b = 2;
    ASSERT_TRUE(cache->LoadBitmap(kNwGreyKey, &a, nullptr, 0, 0));
    ASSERT_TRUE(cache->LoadBitmap(kNwCaption, &a, nullptr, 0, 0));
    // Both bitmaps start in group 1. After the move each group holds one, so each TintGroup call
    // below should change one bitmap and leave the other.
    EXPECT_TRUE(cache->MoveToGroup(kNwGreyKey, b));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    EXPECT_TRUE(cache->TintGroup(b, RGB(255, 0, 0), &dc));
    EXPECT_EQ(nwPixelOf(cache->GetBitmap(kNwGreyKey), 0, 0), RGB(177, 50, 50));
    EXPECT_EQ(nwPixelOf(cache->GetBitmap(kNwCaption), 0, 0), RGB(200, 200, 200));  // stayed in A
    // Black is a real tint here, although as a key colour it means none: grey 200 becomes (200 +
    // 0) / 2 = 100.
    EXPECT_TRUE(cache->TintGroup(a, RGB(0, 0, 0), &dc));
    EXPECT_EQ(nwPixelOf(cache->GetBitmap(kNwCaption), 0, 0), RGB(100, 100, 100));
    EXPECT_EQ(nwPixelOf(cache->GetBitmap(kNwGreyKey), 0, 0), RGB(177, 50, 50));  // no longer in A
    EXPECT_FALSE(cache->TintGroup(99, RGB(0, 0, 0), &dc));
    std::vector<UINT> groups;
    EXPECT_TRUE(cache->GetGroups(&groups));
    // The list holds each group once. The move alone was enough to create group 2, and the failed
    // call for 99 added nothing.
    EXPECT_EQ(groups, (std::vector<UINT>{a, b}));
    EXPECT_FALSE(cache->GetGroups(nullptr));
}

TEST_F(NwBitmaps, MaskedBitmapTilesAndDropsTheTransparentColour) {
    nwRegisterAll();
    NwTestHost host;
    // Waiting paint messages are handled before the test draws by hand, since a later paint could
    // cover the pixels it checks.
    nwPumpAll();
    CMaskedBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadBitmap(kNwPlain));  // 4 × 3: two magenta columns, two green
    HDC raw = ::GetDC(host.GetSafeHwnd());
    CDC dc;
    dc.Attach(raw);
    const RECT all{0, 0, 300, 200};
    // Neither colour of the bitmap equals this one, so a pixel that still has it was not drawn on.
    dc.FillSolidRect(&all, RGB(1, 2, 3));
    // Tiles start at x = 0, 4, 8 and y = 0, 3. The 10 × 5 area cuts the last column to two pixels,
    // both magenta, and the lower row to two lines.
    bitmap.DrawTiled(&dc, RECT{0, 0, 10, 5});
    EXPECT_EQ(dc.GetPixel(4, 0), RGB(255, 0, 255));   // second tile starts at x = 4
    EXPECT_EQ(dc.GetPixel(9, 4), RGB(255, 0, 255));   // third tile, cut at x = 10 and y = 5
    EXPECT_EQ(dc.GetPixel(10, 0), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(7, 3), RGB(10, 200, 30));
    EXPECT_EQ(dc.GetPixel(7, 5), RGB(1, 2, 3));
    // Columns 50 and 51 fall on the magenta half and are left out; 52 and 53 fall on the green
    // half and are drawn.
    bitmap.DrawTransparent(&dc, 50, 50, RGB(255, 0, 255));
    EXPECT_EQ(dc.GetPixel(50, 50), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(51, 52), RGB(1, 2, 3));
    EXPECT_EQ(dc.GetPixel(52, 50), RGB(10, 200, 30));
    EXPECT_EQ(dc.GetPixel(53, 52), RGB(10, 200, 30));
    // The wrapper gives the handle back first, because it came from GetDC and has to end with
    // ReleaseDC.
    dc.Detach();
    ::ReleaseDC(host.GetSafeHwnd(), raw);
}

TEST_F(NwBitmaps, BitmapControlSizeDrawingAndRelease) {
    nwRegisterAll();
    NwTestHost host;
    auto* logo = new CNWBitmap(&host, kNwPlain);
    host.AddControl(logo, FALSE, FALSE);
    EXPECT_EQ(logo->GetRect().right, 4);
    EXPECT_EQ(logo->GetRect().bottom, 3);
    EXPECT_FALSE(logo->IsInputEnabled());
    SIZE bigger{40, 40};
    // The size comes from the bitmap, so the request for 40 × 40 has no effect.
    logo->SetSize(&bigger, TRUE);
    EXPECT_EQ(logo->GetRect().right, 4);
    POINT at{10, 10};
    logo->SetPosition(&at, TRUE);
    // The control is painted by the host's own messages, so they have to run before the window's
    // pixels are read.
    nwPumpAll();
    HDC dc = ::GetDC(host.GetSafeHwnd());
    EXPECT_EQ(::GetPixel(dc, 10, 10), RGB(255, 0, 255));
    EXPECT_EQ(::GetPixel(dc, 13, 12), RGB(10, 200, 30));
    ::ReleaseDC(host.GetSafeHwnd(), dc);
    EXPECT_EQ(CBitmapCache::GetInstance()->GetRefCount(kNwPlain), 1);
    // The host must forget the control before it is deleted. RemoveControl does not free it, so
    // the delete is left to the test.
    host.RemoveControl(logo);
    delete logo;
    EXPECT_EQ(CBitmapCache::GetInstance()->GetRefCount(kNwPlain), 0);
}

TEST_F(NwBitmaps, CaptionsEndingInAStarKeepIt) {
    NwTestHost host;
    HDC raw = ::GetDC(host.GetSafeHwnd());
    CDC dc;
    dc.Attach(raw);
    // The font must be chosen before measuring, as the width of the rectangle and the fitting both
    // depend on it.
    dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
    const RECT narrow{0, 0, dc.GetTextExtent(CString(u"Track")).cx, 16};
    CString star(u"Track 1 Lead*");
    FitTextWithStar(&star, &dc, &narrow);
    // The full text has 13 characters. The shortened one must still end in the star, after the
    // dots, and fit the width of the word Track.
    EXPECT_LT(star.GetLength(), 13);
    EXPECT_EQ(star.Right(4), CString(u"...*"));
    EXPECT_LE(dc.GetTextExtent(star).cx, narrow.right);
    CString plain(u"Track 1 Lead");
    FitTextWithStar(&plain, &dc, &narrow);
    // Without a final star the text is left alone, even though it is too wide for the rectangle.
    EXPECT_EQ(plain, CString(u"Track 1 Lead"));
    const RECT wide{0, 0, 500, 16};
    CString fits(u"Track 1*");
    FitTextWithStar(&fits, &dc, &wide);
    EXPECT_EQ(fits, CString(u"Track 1*"));
    dc.Detach();
    ::ReleaseDC(host.GetSafeHwnd(), raw);
}

class NwMenuHost : public NwTestHost {
public:
    // The menu exists only during this call, so it is checked here. The stored handle serves later
    // to show that it was destroyed.
    void OnControlContextMenu(CNWControl* c, UINT flags, HMENU menu) override {
        menus.push_back(menu);
        lastFlags = flags;
        lastControl = c;
        EXPECT_TRUE(::IsMenu(menu));
    }
    std::vector<HMENU> menus;
    UINT lastFlags = 0;
    CNWControl* lastControl = nullptr;
};

TEST_F(NwBitmaps, TooltipAreaPaintsNothingButHasTipAndMenu) {
    NwMenuHost host;
    auto* area = new CNWTooltipArea(&host);
    host.AddControl(area, TRUE, FALSE);
    SIZE size{30, 20};
    POINT at{5, 5};
    area->SetSize(&size, FALSE);
    area->SetPosition(&at, FALSE);
    area->SetName(CString(u"Meter"));
    // Giving the area the focus makes the drawing check cover the focused state too.
    host.SetFocusControl(area, TRUE);
    nwPumpAll();
    HDC raw = ::GetDC(host.GetSafeHwnd());
    CDC dc;
    dc.Attach(raw);
    const RECT all{0, 0, 300, 200};
    dc.FillSolidRect(&all, RGB(1, 2, 3));
    host.DrawAll(&dc);
    // The area covers x 5 to 34 and y 5 to 24, so the outer two points are its first and last
    // pixels.
    for (POINT p : {POINT{5, 5}, POINT{20, 15}, POINT{34, 24}}) EXPECT_EQ(dc.GetPixel(p.x, p.y), RGB(1, 2, 3));
    dc.Detach();
    ::ReleaseDC(host.GetSafeHwnd(), raw);
    POINT inside{10, 10};
    // The handler is called directly. MK_SHIFT is a value that can be recognised when it reaches
    // the host as the menu flags.
    area->OnRButtonUp(MK_SHIFT, &inside);
    ASSERT_EQ(host.menus.size(), 1u);
    EXPECT_EQ(host.lastControl, area);
    EXPECT_EQ(host.lastFlags, static_cast<UINT>(MK_SHIFT));
    EXPECT_FALSE(::IsMenu(host.menus[0]));  // destroyed afterwards
    CString tip;
    area->GetTipText(&tip);
    EXPECT_EQ(tip, CString(u"Meter"));
}

}  // namespace
