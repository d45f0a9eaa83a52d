// The owner-drawn menus: images from toolbars, the key texts after item texts, conversion of a
// popup as it opens and back when the menu closes, mnemonics and item sizes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include <map>
#include <string>

#include "platform/ui/doc_view.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/bitmaps.h"
#include "tests/support/dib_canvas.h"
#include "tests/support/fake_menu_key_source.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/nw_kinds_host.h"
#include "ui/framework/menus/cool_menu_manager.h"

namespace cool_menu_test {

using vexil_test::FakeMenuKeySource;

// Exercises CCoolMenuManager mainly through messages sent to the frame it is installed on.
// WM_INITMENUPOPUP turns the items of a popup into owner-drawn records, the measure, draw and
// mnemonic messages then work on those records, and WM_MENUSELECT with flags 0xFFFF and no menu
// puts the items back. A test that sends the opening message therefore sends the closing one
// before it destroys the menu. Toolbars and key tables are supplied by the tests themselves, and
// the last test takes the same path with key events on a menu that is really shown.
constexpr UINT kSave = 100, kOpen = 101, kPrint = 102, kUndo = 103;
// With FVIRTKEY the key field is a virtual key code; without it the field is a character.
constexpr BYTE kVirtCtrl = FVIRTKEY | FCONTROL;

// A toolbar bitmap of `count` images of w × h, each image in its own colour.
void registerStrip(UINT id, int w, int h, int count) {
    // x / w is the index of the image, so the images are red 40, 80, 120 and so on. Six images
    // fit; a seventh would need 280, more than a colour byte holds. The width is captured by value
    // because the function outlives this call.
    nw_test::registerTestBitmap(id, w * count, h, [w](int x, int) { return RGB(40 * (x / w + 1), 0, 0); });
}

// The manager with toolbar records of the test instead of the resource module's.
class TestMenuManager : public CCoolMenuManager {
public:
    using CCoolMenuManager::CCoolMenuManager;
    std::map<UINT, resources::ToolbarRecord> toolbars;

    // Registers the bitmap and the record under the same id, and has to run before LoadToolbar is
    // called for it. A 0 among the ids is a gap without an image: {kSave, 0, kOpen} needs a strip
    // of two images, not three.
    void AddToolbar(UINT id, std::uint16_t w, std::uint16_t h, std::vector<std::uint16_t> ids) {
        int images = 0;
        for (auto c : ids) images += c != 0;
        registerStrip(id, w, h, images);
        resources::ToolbarRecord r;
        r.width = w;
        r.height = h;
        r.ids = std::move(ids);
        toolbars[id] = r;
    }

protected:
    const resources::ToolbarRecord* FindToolbar(UINT id) const override {
        auto it = toolbars.find(id);
        // The pointer leads into the map. Adding other toolbars does not move the entry, so it
        // stays good as long as the toolbar is not removed.
        return it == toolbars.end() ? nullptr : &it->second;
    }
};

class CoolMenuTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // A frame deletes itself once its window is gone.
        frame = new CFrameWnd;
        ASSERT_TRUE(frame->CreateEx(0, nullptr, u"Main", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr, 0));
    }
    static CString textOf(HMENU menu, int pos) {
        // One element more than GetMenuStringW is allowed to fill, and zeroed, so the result is
        // terminated and is empty when the call finds nothing.
        WCHAR buffer[257] = {};
        GetMenuStringW(menu, static_cast<UINT>(pos), buffer, 256, MF_BYPOSITION);
        return buffer;
    }
    // Looks the item up by position, since separators have no usable id. Text is not asked for;
    // textOf reads that.
    static MENUITEMINFOW infoOf(HMENU menu, int pos) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_STATE;
        GetMenuItemInfoW(menu, static_cast<UINT>(pos), TRUE, &info);
        return info;
    }
    CFrameWnd* frame = nullptr;
    // The managers are given its address. As a member of the fixture it outlives the managers that
    // the tests create as locals.
    FakeMenuKeySource keys;
};

TEST_F(CoolMenuTest, ToolbarsOfOneImageSizeFillOneListAndTheLaterImageOfACommandWins) {
    TestMenuManager manager(&keys);
    manager.AddToolbar(7001, 16, 15, {kSave, 0, kOpen});
    manager.AddToolbar(7002, 16, 15, {kOpen, kPrint});
    manager.AddToolbar(7003, 20, 20, {kUndo});
    ASSERT_TRUE(manager.LoadToolbar(7001));
    // A button is its image plus 4 pixels each way: 16 by 15 becomes 20 by 19.
    EXPECT_EQ(manager.GetButtonSize().cx, 20);
    EXPECT_EQ(manager.GetButtonSize().cy, 19);
    ASSERT_TRUE(manager.LoadToolbar(7002));
    EXPECT_FALSE(manager.LoadToolbar(7003)) << "another image size is refused";
    EXPECT_FALSE(manager.LoadToolbar(7999)) << "no such toolbar";

    // Images are numbered across both toolbars: 0 and 1 come from 7001, 2 and 3 from 7002. kOpen
    // occurs in both and ends up with 2; its earlier image 1 stays in the list unused, so the list
    // still counts 4. kUndo is known only to the refused toolbar and has none.
    const std::map<UINT, int> expected{{kSave, 0}, {kOpen, 2}, {kPrint, 3}, {kUndo, -1}};
    auto check = [&] {
        for (const auto& [command, image] : expected) EXPECT_EQ(manager.GetImageIndex(command), image) << command;
        EXPECT_EQ(ImageList_GetImageCount(manager.GetImageList()), 4);
        EXPECT_EQ(manager.GetToolbars(), (std::vector<UINT>{7001, 7002}));
    };
    check();
    // Rebuilds the list from the toolbars already loaded. Appending to the old images would give 8
    // and shift the indices.
    manager.Refresh();
    check();
    manager.Destroy();
    EXPECT_EQ(manager.GetImageIndex(kSave), -1);
    EXPECT_EQ(manager.GetImageSize().cx, 0);
    EXPECT_TRUE(manager.GetToolbars().empty());
    ASSERT_TRUE(manager.LoadToolbar(7003)) << "after Destroy any size may come first";
}

TEST_F(CoolMenuTest, KeyNamesFollowTheModifiersAndTheNamedKeys) {
    struct Case {
        ACCEL key;
        const char16_t* text;
    };
    // Modifiers come out in the order Ctrl, Alt, Shift. For a character key Shift is folded into
    // the character, so 'a' becomes A and '1' becomes !, whereas a virtual key keeps the word
    // Shift in front. Ctrl leaves the case of a character as it is.
    const Case cases[] = {
        {{kVirtCtrl, 'S', 0}, u"Ctrl+S"},
        {{FVIRTKEY | FCONTROL | FALT | FSHIFT, VK_DELETE, 0}, u"Ctrl+Alt+Shift+Del"},
        {{FVIRTKEY, VK_PRIOR, 0}, u"PgUp"},
        {{FVIRTKEY | FSHIFT, VK_F1 + 4, 0}, u"Shift+F5"},
        {{FVIRTKEY, VK_DIVIDE, 0}, u"Num /"},
        {{FVIRTKEY, VK_INSERT, 0}, u"Ins"},
        {{0, 'a', 0}, u"a"},
        {{FSHIFT, 'a', 0}, u"A"},
        {{FSHIFT, '1', 0}, u"!"},
        {{FCONTROL, 'q', 0}, u"Ctrl+q"},
    };
    for (const Case& k : cases) EXPECT_EQ(CCoolMenuManager::KeyName(k.key), CString(k.text));
}

TEST_F(CoolMenuTest, AccelerateTextsListTheStoreFirstThenOtherKeysOnce) {
    TestMenuManager manager(&keys);
    keys.bound[kSave] = {{kVirtCtrl, 'S', kSave}};
    // Ctrl+S is also bound in the store, and Shift+F5 turns up again in table 2. Each is listed
    // once, in the order first met, which gives Ctrl+S, Shift+F5, F12.
    keys.SetTable(0, {{kVirtCtrl, 'S', kSave}, {FVIRTKEY | FSHIFT, VK_F1 + 4, kSave}, {kVirtCtrl, 'O', kOpen}});
    keys.SetTable(2, {{FVIRTKEY | FSHIFT, VK_F1 + 4, kSave}, {FVIRTKEY, VK_F1 + 11, kSave}});
    // From here on the frame's menu messages reach the manager, so this has to come before the
    // first WM_INITMENUPOPUP.
    manager.Install(frame);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kSave, u"&Save");
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    CString text;
    // TRUE means that 0 is a position and not a command id.
    ASSERT_TRUE(manager.GetMenuItemTextEx(menu, 0, TRUE, text));
    EXPECT_EQ(text, CString(u"&Save\tCtrl+S, Shift+F5, F12"));
    // The tab comes with the text, so it can be appended straight to a label; a command without
    // keys yields an empty string with no tab.
    EXPECT_EQ(manager.GetAcceleratorText(kOpen), CString(u"\tCtrl+O"));
    EXPECT_EQ(manager.GetAcceleratorText(kPrint), CString());

    // The tables are read again on every opening but rebuilt only when one changed.
    keys.SetTable(1, {{kVirtCtrl, 'P', kPrint}});
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    EXPECT_EQ(manager.GetAcceleratorText(kPrint), CString(u"\tCtrl+P"));
    ASSERT_TRUE(manager.GetMenuItemTextEx(menu, 0, TRUE, text));
    EXPECT_EQ(text, CString(u"&Save\tCtrl+S, Shift+F5, F12")) << "a second opening does not repeat the keys";
    // Flags of 0xFFFF with no menu handle are how Windows reports that a menu has closed.
    frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    DestroyMenu(menu);
}

TEST_F(CoolMenuTest, AClosedMenuGetsItsTextsAndTypesBackAndForeignItemsAreLeftAlone) {
    TestMenuManager manager(&keys);
    manager.AddToolbar(7001, 16, 15, {kSave});
    ASSERT_TRUE(manager.LoadToolbar(7001));
    keys.SetTable(0, {{kVirtCtrl, 'S', kSave}});
    manager.Install(frame);

    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    int foreignData = 77;
    // The positions are used as numbers below: 0 and 1 are ordinary items, 2 is a separator, 3 is
    // owner-drawn by someone else, 4 opens a submenu and 5 carries a system command id.
    AppendMenuW(menu, MF_STRING, kOpen, u"&Open");
    // This text already has a key part of its own. Restoring has to bring back exactly this string
    // and not one the manager put together.
    AppendMenuW(menu, MF_STRING, kSave, u"&Save\tCtrl+S");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_OWNERDRAW, kPrint, reinterpret_cast<LPCWSTR>(&foreignData));
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&Recent");
    AppendMenuW(menu, MF_STRING, SC_CLOSE, u"Close");
    const int count = GetMenuItemCount(menu);
    std::vector<UINT> typesBefore;
    std::vector<CString> textsBefore;
    // Taken before the popup opens, as the reference for the comparison after it closes.
    for (int i = 0; i < count; ++i) {
        typesBefore.push_back(infoOf(menu, i).fType);
        textsBefore.push_back(textOf(menu, i));
    }

    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    // Leaves out position 3, which belongs to someone else, and position 5, which is not
    // converted.
    for (int i : {0, 1, 2, 4}) {
        const MENUITEMINFOW info = infoOf(menu, i);
        EXPECT_TRUE(info.fType & MFT_OWNERDRAW) << i;
        EXPECT_TRUE(manager.IsRecord(info.dwItemData)) << i;
    }
    EXPECT_EQ(infoOf(menu, 3).dwItemData, reinterpret_cast<ULONG_PTR>(&foreignData));
    EXPECT_FALSE(infoOf(menu, 5).fType & MFT_OWNERDRAW) << "a system command without submenu";
    CString text;
    EXPECT_FALSE(manager.GetMenuItemTextEx(menu, 3, TRUE, text)) << "foreign item data is not a record";
    // Read before the closing message, which sets the item data back to 0. Save is the first and
    // only button of toolbar 7001, hence image 0.
    const auto* saveRecord = reinterpret_cast<const CCoolMenuManager::ItemRecord*>(infoOf(menu, 1).dwItemData);
    EXPECT_EQ(saveRecord->image, 0);
    EXPECT_EQ(saveRecord->tag, 0x3064696Du);

    frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(infoOf(menu, i).fType, typesBefore[i]) << i;
        EXPECT_EQ(textOf(menu, i), textsBefore[i]) << i;
    }
    // A closed menu holds no pointer to a record any more, while the foreign item keeps its own
    // data.
    EXPECT_EQ(infoOf(menu, 0).dwItemData, 0u);
    EXPECT_EQ(infoOf(menu, 3).dwItemData, reinterpret_cast<ULONG_PTR>(&foreignData));
    DestroyMenu(menu);
}

TEST_F(CoolMenuTest, MnemonicsExecuteOneItemOrSelectTheNextAfterTheHighlight) {
    TestMenuManager manager(&keys);
    manager.Install(frame);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kOpen, u"&Open");
    AppendMenuW(menu, MF_STRING, kSave, u"&Save");
    // A doubled ampersand is a literal one, so the mnemonic is the s of send. Save and this item
    // then share a letter, and & itself chooses nothing.
    AppendMenuW(menu, MF_STRING, kPrint, u"Print && &send");
    AppendMenuW(menu, MF_STRING, kUndo, u"&Undo");
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    // The menu is not shown, so nothing highlights an item; the state is written by hand. Writing
    // it to the whole menu clears the previous highlight, and -1 leaves none.
    auto highlight = [&](int pos) {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STATE;
            info.fState = i == pos ? MFS_HILITE : 0;
            SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        }
    };
    struct Case {
        char16_t key;
        int highlighted;
        LRESULT answer;
    };
    // The high word of the answer is the action and the low word the position. For s the search
    // starts after the highlighted item: none gives 1, from 1 it goes on to 2, and from 2 it wraps
    // round to 1. Upper and lower case count as the same letter.
    const Case cases[] = {
        {u'x', -1, 0},
        {u'o', -1, (MNC_EXECUTE << 16) | 0},
        {u'U', -1, (MNC_EXECUTE << 16) | 3},
        {u's', -1, (MNC_SELECT << 16) | 1},
        {u'S', 1, (MNC_SELECT << 16) | 2},
        {u's', 2, (MNC_SELECT << 16) | 1},
        {u'&', -1, 0},
    };
    for (const Case& k : cases) {
        highlight(k.highlighted);
        EXPECT_EQ(frame->SendMessage(WM_MENUCHAR, MAKEWPARAM(k.key, MF_POPUP), reinterpret_cast<LPARAM>(menu)), k.answer)
            << static_cast<char>(k.key) << " after " << k.highlighted;
    }
    frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    DestroyMenu(menu);
}

TEST_F(CoolMenuTest, MeasuresSeparatorsAndTextItems) {
    TestMenuManager manager(&keys);
    manager.AddToolbar(7001, 16, 16, {kSave});
    ASSERT_TRUE(manager.LoadToolbar(7001));
    manager.Install(frame);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kSave, u"&Save");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kOpen, u"&Save something much longer");
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);

    auto measure = [&](int pos) {
        // Only the type and the item data are filled in; the data is what leads the manager to its
        // record.
        MEASUREITEMSTRUCT mis{ODT_MENU, 0, 0, 0, 0, infoOf(menu, pos).dwItemData};
        EXPECT_EQ(frame->SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis)), TRUE);
        return mis;
    };
    const int menuHeight = GetSystemMetrics(SM_CYMENU);
    const MEASUREITEMSTRUCT separator = measure(1);
    EXPECT_EQ(separator.itemHeight, static_cast<UINT>(menuHeight / 2));
    EXPECT_EQ(separator.itemWidth, 0u);

    const MEASUREITEMSTRUCT shortItem = measure(0), longItem = measure(2);
    EXPECT_GE(shortItem.itemHeight, static_cast<UINT>(menuHeight));
    // Room for two buttons (20 pixels each) and 6 more, less the system's check-mark width.
    const int chrome = 2 * 20 + 6 - GetSystemMetrics(SM_CXMENUCHECK);
    EXPECT_GT(static_cast<int>(shortItem.itemWidth), chrome);
    EXPECT_GT(longItem.itemWidth, shortItem.itemWidth);

    // Both conditions are tested separately: a menu item whose data is not a record, then a record
    // in a structure that is not for a menu. Either one is declined.
    int foreignData = 5;
    MEASUREITEMSTRUCT foreign{ODT_MENU, 0, 0, 0, 0, reinterpret_cast<ULONG_PTR>(&foreignData)};
    EXPECT_FALSE(manager.OnMeasureItem(&foreign));
    MEASUREITEMSTRUCT notMenu{ODT_BUTTON, 0, 0, 0, 0, infoOf(menu, 0).dwItemData};
    EXPECT_FALSE(manager.OnMeasureItem(&notMenu));
    frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    DestroyMenu(menu);
}

TEST_F(CoolMenuTest, DrawsTheImageInItsButtonAndTheSelectionBesideIt) {
    TestMenuManager manager(&keys);
    manager.AddToolbar(7001, 16, 16, {kSave});
    ASSERT_TRUE(manager.LoadToolbar(7001));
    manager.Install(frame);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kSave, u"&Save");
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);

    // As high as one button, 16 + 4 pixels, so the button covers (0..19, 0..19) and the text area
    // starts to its right.
    vexil_test::DibCanvas canvas(120, 20);
    HDC dc = canvas.dc;
    DRAWITEMSTRUCT dis{ODT_MENU, 0, kSave, ODA_DRAWENTIRE, ODS_SELECTED, nullptr, dc, {0, 0, 120, 20},
                       infoOf(menu, 0).dwItemData};
    EXPECT_EQ(frame->SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis)), TRUE);
    // The strip has one image, whose colour is red 40. The point is in the middle of the button.
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(40, 0, 0)) << "the command's image, centred in the button";
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_3DHIGHLIGHT)) << "a raised frame round a selected button";
    // Near the top right corner, clear of the short label, so it shows plain selection colour.
    EXPECT_EQ(GetPixel(dc, 110, 2), GetSysColor(COLOR_HIGHLIGHT)) << "the selection right of the button";
    frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    DestroyMenu(menu);
}


TEST_F(CoolMenuTest, ADisabledImageIsEmbossedInShadowWithAHighlightBelowRight) {
    // Both ways of drawing a disabled image have to give the same pixels.
    for (BOOL drawState : {FALSE, TRUE}) {
        SCOPED_TRACE(drawState);
        TestMenuManager manager(&keys);
        manager.m_bUseDrawState = drawState;
        manager.AddToolbar(7001, 16, 16, {kSave});
        ASSERT_TRUE(manager.LoadToolbar(7001));
        manager.Install(frame);
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING | MF_GRAYED, kSave, u"&Save");
        frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        vexil_test::DibCanvas canvas(120, 20);
        RECT all{0, 0, 120, 20};
        // The canvas starts out in the menu colour, the background the item would have on screen.
        canvas.dc.FillSolidRect(&all, GetSysColor(COLOR_MENU));
        DRAWITEMSTRUCT dis{ODT_MENU, 0, kSave, ODA_DRAWENTIRE, ODS_GRAYED, nullptr, canvas.dc, {0, 0, 120, 20},
                           infoOf(menu, 0).dwItemData};
        EXPECT_EQ(frame->SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis)), TRUE);
        // The 16-pixel image sits at (2, 2) in its 20-pixel button.
        EXPECT_EQ(canvas.dc.GetPixel(10, 10), GetSysColor(COLOR_3DSHADOW));
        // The image covers 2 to 17. Only a copy moved one pixel right and down reaches 18, so this
        // pixel shows the highlight alone; at (10, 10), where both copies overlap, the shadow lies
        // on top.
        EXPECT_EQ(canvas.dc.GetPixel(18, 18), GetSysColor(COLOR_3DHIGHLIGHT));
        EXPECT_NE(canvas.dc.GetPixel(10, 10), RGB(40, 0, 0)) << "not the image's own colour";
        frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        // The frame is shared by both rounds, so this manager lets go of it before the next one is
        // installed.
        manager.Unhook();
        DestroyMenu(menu);
    }
}

// A frame that records the commands it runs.
class CommandFrame : public CFrameWnd {
public:
    explicit CommandFrame(std::initializer_list<UINT> ids) {
        // The id is captured by value, because the loop variable is gone by the time a command
        // runs. Having a handler is also what keeps the item enabled when the popup opens.
        for (UINT id : ids) onCommand(id, [this, id] { ran.push_back(id); });
    }
    std::vector<UINT> ran;
};

// The manager's popups driven from the keyboard through the menu bar: mnemonics of the
// owner-drawn items (one item runs, several are stepped through), Return on the highlighted
// item, and the arrow keys.
TEST_F(CoolMenuTest, OwnerDrawnItemsAreChosenFromTheKeyboard) {
    constexpr UINT kSend = 104;
    struct Case {
        const char* keys;  // 'v' is Down, '\n' Return, anything else a letter
        // 0 means that no command may run.
        UINT command;
    };
    const Case cases[] = {
        {"u", kUndo},          // the only item with the mnemonic runs at once
        {"ss\n", kSend},      // two items share it: each press highlights the next, Return runs it
        {"s\n", kSave},
        {"vv\n", kSave},      // the arrows move over owner-drawn items
        {"x\n", 0},           // no item's mnemonic and nothing highlighted: nothing runs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh frame for each case, so the list of commands starts empty.
        auto* owner = new CommandFrame({kOpen, kSave, kSend, kUndo});
        ASSERT_TRUE(owner->CreateEx(0, nullptr, u"Keys", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr, 0));
        TestMenuManager manager(&keys);
        manager.Install(owner);
        HMENU bar = CreateMenu();
        HMENU file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, kOpen, u"&Open");
        AppendMenuW(file, MF_STRING, kSave, u"&Save");
        AppendMenuW(file, MF_STRING, kPrint, u"&Print");  // no handler: greyed
        AppendMenuW(file, MF_STRING, kSend, u"&Send again");
        AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(file, MF_STRING, kUndo, u"&Undo");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        // On Windows a menu attached to a window is destroyed with it, popups included, so there
        // is no DestroyMenu at the end.
        owner->SetMenu(bar);
        owner->ShowWindow(SW_SHOW);
        vexil_test::pumpAll();
        bool converted = false, highlightMissed = false;
        // Has to be set up before the key is typed, because an open popup runs its own loop and
        // the code after the key waits for it. The false return says that the popup is not up yet.
        vexil_test::whenModal({[&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return false;
            // Looked at while the popup is open, since closing it turns the items back.
            converted = (infoOf(file, 0).fType & MFT_OWNERDRAW) != 0;
            for (const char* k = c.keys; *k; ++k) {
                if (*k == 'v') QTest::keyClick(menu, Qt::Key_Down);
                else if (*k == '\n') QTest::keyClick(menu, Qt::Key_Return);
                else QTest::keyClick(menu, static_cast<Qt::Key>(Qt::Key_A + (*k - 'a')));
                // A chosen item closes the popup, and then there is no highlight left to look at.
                if (!menu->isVisible()) break;
                // The item the keyboard highlights is drawn selected (its top row, above the text).
                if (auto* active = qobject_cast<QWidgetAction*>(menu->activeAction())) {
                    QWidget* item = active->defaultWidget();
                    // Two pixels in from the right edge in row 1, where the label does not reach.
                    const QColor shown = item->grab().toImage().pixelColor(item->width() - 2, 1);
                    const COLORREF want = GetSysColor(COLOR_HIGHLIGHT);
                    // A COLORREF holds red in its lowest byte, then green, then blue, so it is
                    // taken apart before it is compared with a QColor.
                    if (shown != QColor(want & 0xFF, (want >> 8) & 0xFF, (want >> 16) & 0xFF)) highlightMissed = true;
                }
            }
            // After "x\n" nothing was chosen and the popup is still open. Left that way, its loop
            // would go on and the test would hang.
            if (menu->isVisible()) menu->close();
            return true;
        }});
        vexil_test::typeKey(owner->m_hWnd, Qt::Key_F, Qt::AltModifier);
        // The chosen command may still be waiting in the queue when the popup is gone, so the loop
        // is pumped before the list is checked.
        vexil_test::pumpAll();
        vexil_test::pumpAll();
        EXPECT_TRUE(converted) << "the popup was shown owner-drawn";
        EXPECT_FALSE(highlightMissed);
        // Compares the whole list, so a command that ran twice fails as well as a wrong one.
        EXPECT_EQ(owner->ran, c.command ? std::vector<UINT>{c.command} : std::vector<UINT>{});
        // Comes before DestroyWindow, because that deletes the frame the manager is installed on.
        manager.Unhook();
        owner->DestroyWindow();
    }
}

}  // namespace cool_menu_test
