// The small shared pieces: the off-screen DC's growing bitmap, the DC-setting restorer, name
// crunching, the value-text parsers, the shared strip font, and the fake edit and bitmap combo
// box (their notifications, edges and bitmap references).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/draw_helpers.h"
#include "ui/framework/controls/fake_edit.h"
#include "ui/framework/controls/value_text.h"

namespace small_controls_test {

// Asks GDI for the size instead of the COffscreenDC, so the test checks the bitmap itself and not
// the width and height the wrapper reports.
SIZE scBitmapSize(HBITMAP bitmap) {
    BITMAP bm{};
    GetObjectW(bitmap, sizeof bm, &bm);
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// Empties the thread's queue without waiting and returns once PeekMessageW finds nothing more. A
// test calls it before reading what a window recorded, so that posted messages have reached their
// window procedures.
void scPump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A hidden 40 by 40 top-level window that exists only to lend its client DC.
class ScWindow : public CWnd {
public:
    ScWindow() { CreateEx(0, nullptr, u"w", WS_OVERLAPPED, RECT{0, 0, 40, 40}, nullptr, 0); }
};

class SmallControlsTest : public vexil_test::UiAppTest {};

// Traces three requests. 100x20 creates a bitmap, 60x10 fits inside it and keeps it, and 50x40 is
// too tall for it and replaces it. The replacement is exactly 50x40 and not 100x40, so a request
// that grows one side can shrink the other.
TEST_F(SmallControlsTest, OffscreenBitmapOnlyGrowsAndThenToExactlyTheAskedSize) {
    // Compatible with a window's DC, so the bitmap has the screen's colours.
    ScWindow window;
    CClientDC screen(&window);
    COffscreenDC off;
    ASSERT_TRUE(off.EnsureSize(&screen, 100, 20));
    const HBITMAP first = off.GetBitmap();
    // EnsureSize leaves its bitmap selected in the DC, so callers can draw straight away.
    EXPECT_EQ(GetCurrentObject(off.GetSafeHdc(), OBJ_BITMAP), first);
    ASSERT_TRUE(off.EnsureSize(&screen, 60, 10));
    EXPECT_EQ(static_cast<HBITMAP>(off.GetBitmap()), first) << "smaller requests keep the bitmap";
    // The width reported is that of the bitmap held, 100, and not the 60 last asked for.
    EXPECT_EQ(off.GetWidth(), 100);

    ASSERT_TRUE(off.EnsureSize(&screen, 50, 40));  // narrower but taller
    const HBITMAP second = off.GetBitmap();
    EXPECT_NE(second, nullptr);
    const SIZE size = scBitmapSize(second);
    // The size read back shows that the old 100x20 bitmap is gone. Had the sides grown separately,
    // the width would still be 100 here.
    EXPECT_EQ((std::vector<LONG>{size.cx, size.cy}), (std::vector<LONG>{50, 40}));
    EXPECT_EQ(GetCurrentObject(off.GetSafeHdc(), OBJ_BITMAP), second);
    // The bitmap draws: a pixel set through the DC lands in it.
    SetPixel(off.GetSafeHdc(), 49, 39, RGB(1, 2, 3));
    // (49, 39) is the last pixel of a 50x40 bitmap, and its row lies beyond the 20 rows of the
    // first one. Reading the colour back therefore also shows that the whole new area can be drawn
    // on.
    EXPECT_EQ(GetPixel(off.GetSafeHdc(), 49, 39), RGB(1, 2, 3));
}

// Runs three restorers over the same seven changes, with no flags, three flags and a wide mask.
// Each lives in its own block, because the settings go back when the restorer is destroyed at the
// closing brace.
TEST_F(SmallControlsTest, DcRestorerPutsBackOnlyWhatItRecorded) {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, RGB(9, 9, 9));
    CBrush brush;
    brush.CreateSolidBrush(RGB(8, 8, 8));
    // Changes seven settings at once, so each block can tell the restored ones from those left
    // alone. The DC must exist and the pen and brush must be created before it is called.
    auto setAll = [&] {
        dc.SetBkColor(RGB(1, 1, 1));
        dc.SetTextColor(RGB(2, 2, 2));
        dc.SetBkMode(TRANSPARENT);
        dc.SetROP2(R2_XORPEN);
        dc.SetStretchBltMode(4);
        dc.SelectObject(pen);
        dc.SelectObject(brush);
    };
    // The starting values are read before the first change. They serve both as the expected
    // results and as the means to undo by hand what a restorer leaves changed.
    const COLORREF bk = dc.GetBkColor(), text = dc.GetTextColor();
    const int mode = dc.GetBkMode(), rop = dc.GetROP2(), stretch = GetStretchBltMode(dc);
    const HGDIOBJ oldPen = GetCurrentObject(dc, OBJ_PEN), oldBrush = GetCurrentObject(dc, OBJ_BRUSH);
    {
        CAutoDCRestorer nothing(&dc, 0);
        setAll();
    }
    EXPECT_EQ(dc.GetBkColor(), RGB(1, 1, 1)) << "flags 0 restore nothing";
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), static_cast<HGDIOBJ>(pen.GetSafeHandle()));
    // With flags 0 everything is still changed, so all seven settings are put back by hand.
    // Otherwise the next restorer would record the test's own values as the old ones, and its
    // checks could not tell restoring from doing nothing.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    dc.SetBkColor(bk);
    dc.SetTextColor(text);
    dc.SetBkMode(mode);
    dc.SetROP2(rop);
    dc.SetStretchBltMode(stretch);
    {
        CAutoDCRestorer some(&dc, CAutoDCRestorer::kBkColor | CAutoDCRestorer::kPen | CAutoDCRestorer::kROP2);
        setAll();
    }
    EXPECT_EQ(dc.GetBkColor(), bk);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), oldPen);
    EXPECT_EQ(dc.GetROP2(), rop);
    EXPECT_EQ(dc.GetTextColor(), RGB(2, 2, 2)) << "not recorded, not restored";
    // The brush flag was not given, so the test's brush is still selected, while the pen, whose
    // flag was given, has gone back.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), static_cast<HGDIOBJ>(brush.GetSafeHandle()));
    // Puts back the brush and two modes that the second restorer did not record. The text colour
    // stays at RGB(2, 2, 2), which is therefore the value in force when the next block starts.
    dc.SelectObject(oldBrush);
    dc.SetBkMode(mode);
    dc.SetStretchBltMode(stretch);
    {
        CAutoDCRestorer all(&dc, 0x77F);
        setAll();
    }
    EXPECT_EQ(dc.GetTextColor(), RGB(2, 2, 2));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), oldBrush);
    EXPECT_EQ(dc.GetBkMode(), mode);
    EXPECT_EQ(GetStretchBltMode(dc), stretch);
    // Restored objects are deselected, so they can be deleted now.
    EXPECT_TRUE(pen.DeleteObject());
    // GDI objects must not be deleted while a DC has them selected, so this comes after the last
    // block has put the old pen and brush back.
    EXPECT_TRUE(brush.DeleteObject());
}

// Each space is dropped and the next word gets a capital, while capitals already there stay, as in
// "MIDI out". Two spaces in a row leave one behind, and a lone space leaves nothing.
TEST_F(SmallControlsTest, CrunchingJoinsWordsInCapitals) {
    struct Case {
        const char16_t* text;
        const char16_t* crunched;
    };
    const std::vector<Case> cases = {
        {u"track volume", u"TrackVolume"}, {u"", u""},           {u" ", u""},
        {u"a  b", u"A B"},                 {u"MIDI out", u"MIDIOut"}, {u"Éclair über", u"ÉclairÜber"},
        {u"MÜNCHEN", u"MüNCHEN"},
    };
    // The live count is compared with its value at the start, so strings alive elsewhere do not
    // disturb the test. Each object adds one for as long as its loop pass lasts.
    const int before = CCrunchString::GetLiveCount();
    for (const Case& c : cases) {
        CCrunchString crunch(c.text);
        EXPECT_EQ(CCrunchString::GetLiveCount(), before + 1);
        EXPECT_EQ(crunch.GetCrunched().str(), std::u16string(c.crunched))
            << platform::text::toUtf8(std::u16string(c.text));
    }
    EXPECT_EQ(CCrunchString::GetLiveCount(), before);
}

// Feeds each text to two parsers whose result codes differ: "-5" is 2 for the first and 3 for the
// second. The first ignores what follows a percent sign, so "30%x" is still a percentage, while
// the second refuses it.
TEST_F(SmallControlsTest, ValueTextsParseAsAbsoluteRelativeOrPercentage) {
    struct Case {
        const char16_t* text;
        int change, changeValue;
        int signedByte, signedValue;
    };
    // A value that no text in the table produces, so an output the parser never wrote can be
    // recognised.
    constexpr int kUnset = 12345;
    const std::vector<Case> cases = {
        {u"+12%", 0, kUnset, 4, 12},     {u"-12%", 0, kUnset, 0, -12},   {u"200", 1, 200, 2, 200},
        {u"  42 ", 1, 42, 1, 42},        {u"-5", 2, -5, 3, -5},          {u"+ 7", 2, 7, 3, 7},
        {u"30%", 3, 30, 4, 30},          {u"30%x", 3, 30, 0, 30},        {u"", 0, kUnset, 0, kUnset},
        {u"+", 0, kUnset, 0, kUnset},    {u"12a", 0, kUnset, 0, 12},     {u"-128", 2, -128, 2, -128},
        {u"abc", 0, kUnset, 0, kUnset},
    };
    for (const Case& c : cases) {
        int v = kUnset;
        EXPECT_EQ(ParseValueChangeText(CString(c.text), &v), c.change) << platform::text::toUtf8(std::u16string(c.text));
        // When the first parser returns 0 it leaves the output untouched, as every such row
        // expects kUnset.
        EXPECT_EQ(v, c.changeValue) << platform::text::toUtf8(std::u16string(c.text));
        // Reset between the calls, since the first parser may have written its own number and
        // hidden whether the second one wrote at all.
        v = kUnset;
        EXPECT_EQ(ParseSignedByteText(CString(c.text), &v), c.signedByte)
            << platform::text::toUtf8(std::u16string(c.text));
        // The second parser can return 0 and still have written a number: "12a" gives 0 with 12,
        // and "-12%" gives 0 with -12. A caller must look at the result code before using the
        // value.
        EXPECT_EQ(v, c.signedValue) << platform::text::toUtf8(std::u16string(c.text));
    }
}

// The font is counted by its users. The first Add creates it with the face given, or DejaVu Sans
// for null, later ones only count, and the Release that matches the first Add destroys it. The
// test needs the count to be zero on entry and leaves it so.
TEST_F(SmallControlsTest, SharedStripFontLivesFromTheFirstStripToTheLast) {
    EXPECT_EQ(GetSharedStripFont(), nullptr);
    AddSharedStripFont(nullptr);
    const HFONT font = GetSharedStripFont();
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_NE(GetObjectW(font, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, 12);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"DejaVu Sans");
    AddSharedStripFont(u"Other face");  // only counts
    EXPECT_EQ(GetSharedStripFont(), font);
    ReleaseSharedStripFont();
    EXPECT_EQ(GetSharedStripFont(), font);
    ReleaseSharedStripFont();
    EXPECT_EQ(GetSharedStripFont(), nullptr);
    // The count must stop at zero. If it went to -1, the next Add would only bring it back to zero
    // and the Liberation Sans font would not be made.
    ReleaseSharedStripFont();  // one too many changes nothing
    AddSharedStripFont(u"Liberation Sans");
    ASSERT_NE(GetObjectW(GetSharedStripFont(), sizeof lf, &lf), 0);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"Liberation Sans");
    ReleaseSharedStripFont();
}

// A parent that records the WM_COMMAND codes of its children.
class ScParent : public CWnd {
public:
    std::vector<UINT> codes;
    ScParent() { CreateEx(0, nullptr, u"parent", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0); }
    // The high word of wParam is the notification code. The control id in the low word is ignored,
    // so a test with several children could not tell them apart here.
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        codes.push_back(HIWORD(wParam));
        return TRUE;
    }
};

// The fake edit takes the application's shared display font.
class FakeEditTest : public vexil_test::DialogsTest {};

// With only the client edge asked for, the field removes that style from its window and draws the
// edge itself. With both edges, the window keeps the client edge, the static one is dropped and
// the field draws nothing of its own.
TEST_F(FakeEditTest, EdgeStylesBecomeItsOwnSunkenEdge) {
    struct Case {
        const char* name;
        DWORD exStyle;
        BOOL sunken;
        DWORD windowExStyle;
    };
    const std::vector<Case> cases = {
        {"client edge only: drawn by the field", WS_EX_CLIENTEDGE, TRUE, 0},
        {"both: the static edge goes", WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, FALSE, WS_EX_CLIENTEDGE},
        {"none", 0, FALSE, 0},
    };
    for (const Case& c : cases) {
        ScParent parent;
        CFakeEdit edit;
        ASSERT_TRUE(edit.CreateEx(c.exStyle, u"12", WS_CHILD | WS_VISIBLE, RECT{10, 10, 90, 30}, &parent, 5)) << c.name;
        EXPECT_EQ(edit.IsSunken(), c.sunken) << c.name;
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(edit.m_hWnd, GWL_EXSTYLE)) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE),
                  c.windowExStyle)
            << c.name;
        // Forces the paint now, so the pixel read next comes from a finished field.
        RedrawWindow(edit.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = GetDC(edit.m_hWnd);
        // The sunken edge starts with the shadow colour at the top-left corner.
        const COLORREF corner = GetPixel(dc, 0, 0);
        ReleaseDC(edit.m_hWnd, dc);
        EXPECT_EQ(corner, c.sunken ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_WINDOW)) << c.name;
    }
}

// Sends a click and two keys straight to the field and checks the parent's codes, the focus and
// the painting. The inner block ends the field's life, so that its hold on the background bitmap
// can be checked afterwards.
TEST_F(FakeEditTest, ClicksAndKeysReachTheOwnerAndTheFocusInvertsTheField) {
    ScParent parent;
    const int before = CBitmapCache::GetInstance()->GetRefCount(CFakeEdit::kBackgroundBitmap);
    {
        CFakeEdit edit;
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 90, 30}, &parent, 5));
        EXPECT_EQ(CBitmapCache::GetInstance()->GetRefCount(CFakeEdit::kBackgroundBitmap), before + 1);
        EXPECT_EQ(edit.SendMessage(WM_GETDLGCODE), 0x100);
        edit.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        edit.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
        edit.SendMessage(WM_CHAR, u'7', 0);
        // Pumps before the codes are compared, so that notifications that were posted have arrived
        // too.
        scPump();
        EXPECT_EQ(parent.codes, (std::vector<UINT>{CFakeEdit::kClicked, CFakeEdit::kKeyDown, CFakeEdit::kChar}));
        // The character replaces the Return key that came before it, as only the latest key is
        // kept.
        EXPECT_EQ(edit.GetLastKey(), static_cast<UINT>(u'7'));
        EXPECT_EQ(GetFocus(), edit.m_hWnd);
        EXPECT_TRUE(edit.HasFocus());
        RedrawWindow(edit.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = GetDC(edit.m_hWnd);
        // The field is 80 by 20, so (78, 2) is plain background near its right edge. With the
        // focus that background shows the window text colour.
        EXPECT_EQ(GetPixel(dc, 78, 2), GetSysColor(COLOR_WINDOWTEXT)) << "focused: inverted";
        ReleaseDC(edit.m_hWnd, dc);
        ::SetFocus(parent.m_hWnd);
        EXPECT_FALSE(edit.HasFocus());
    }
    EXPECT_EQ(CBitmapCache::GetInstance()->GetRefCount(CFakeEdit::kBackgroundBitmap), before);
}

// The combo holds one reference on each of its two bitmaps from creation until it is destroyed at
// the end of the inner block. Its closed look is painted into a memory DC, so pixels can be read
// without the screen.
TEST_F(FakeEditTest, BitmapComboHoldsItsBitmapsAndPaintsTheDropButton) {
    ScParent parent;
    CBitmapCache* cache = CBitmapCache::GetInstance();
    const int field = cache->GetRefCount(CComboBoxCD::kFieldBitmap);
    const int button = cache->GetRefCount(CComboBoxCD::kButtonBitmap);
    {
        CComboBoxCD combo;
        ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{10, 10, 110, 30}, &parent, 6));
        EXPECT_EQ(cache->GetRefCount(CComboBoxCD::kFieldBitmap), field + 1);
        EXPECT_EQ(cache->GetRefCount(CComboBoxCD::kButtonBitmap), button + 1);
        combo.SetColors(RGB(1, 2, 3), RGB(4, 5, 6));
        EXPECT_EQ(combo.GetTextColor(), RGB(1, 2, 3));
        CDC memory;
        ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
        CBitmap canvas;
        // 100 by 20 matches the combo's own rectangle, so the positions checked below agree with
        // its layout.
        ASSERT_TRUE(canvas.CreateCompatibleBitmap(&memory, 100, 20));
        memory.SelectObject(canvas);
        combo.PaintClosed(&memory);
        // The drop button's light left edge lies one thumb width from the right.
        const int thumb = GetSystemMetrics(SM_CXHTHUMB);
        EXPECT_EQ(memory.GetPixel(100 - thumb, 10), RGB(255, 255, 255));
        EXPECT_EQ(memory.GetPixel(2, 10), memory.GetPixel(40, 10)) << "the field is one stretched background";
    }
    EXPECT_EQ(cache->GetRefCount(CComboBoxCD::kFieldBitmap), field);
    EXPECT_EQ(cache->GetRefCount(CComboBoxCD::kButtonBitmap), button);
}

}  // namespace small_controls_test
