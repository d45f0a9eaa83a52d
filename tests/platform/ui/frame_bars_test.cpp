// The frame's chrome: the menu bar (mouse, Alt+mnemonic, moving between popups, update-UI before
// a popup opens, the MDI child's menu), accelerators in the frame's pre-translation, docking
// bars (layout, dragging between docked and floating), the bar-state record, the status bar and
// the dialog bar. Input is real Qt input through the window layer.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/registry.h"
#include "platform/ui/dialog_bar.h"
#include "platform/ui/dock.h"
#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/system_info.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/win_app.h"
#include "resources/templates.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_modal_driver.h"

namespace frame_bars_test {

using vexil_test::pumpAll;

// These ids tie the parts of the tests together: the menu texts, the accelerator tables, the
// toolbar buttons and the dialog template spell the same numbers. The texts hold them as plain
// digits, so changing a constant here means changing 201 to 204, 211 and 221 there as well.
constexpr UINT kOpen = 201, kGrey = 202, kNoHandler = 203, kCheck = 204, kUndo = 211, kChildCmd = 221;

// The order of the items matters: the menu test reads the File popup's actions by index 0 to 3,
// and popups are found by the text of their first item, "&Open" or "&Undo". The tests also type
// the mnemonics F, O and U.
const char* kMenuText =
    "POPUP \"&File\"\n"
    "  MENUITEM 201 \"&Open\"\n"
    "  MENUITEM 202 \"&Grey\"\n"
    "  MENUITEM 203 \"&Nohandler\"\n"
    "  MENUITEM 204 \"&Check\"\n"
    "END\n"
    "POPUP \"&Edit\"\n"
    "  MENUITEM 211 \"&Undo\"\n"
    "END\n";

// Answers null when the text does not parse. The failure is noted with EXPECT because an ASSERT
// cannot be used in a function that returns a value.
HMENU loadMenu(const char* text) {
    auto nodes = resources::parseMenu(text);
    EXPECT_TRUE(nodes);
    return nodes ? LoadMenuIndirectW(&*nodes) : nullptr;
}

// Handlers of the test commands: 202 is disabled by its update rule, 203 has none at all.
template <typename Base>
class Commands : public Base {
public:
    // kNoHandler is missing from the list, so it stands for a command no target handles. kGrey
    // does get a handler: if it stays out of `ran`, that is due to its update rule and not to a
    // missing handler. The `this->` is needed because the base class depends on the template
    // parameter.
    Commands() {
        for (UINT id : {kOpen, kGrey, kCheck, kUndo, kChildCmd}) this->onCommand(id, [this, id] { ran.push_back(id); });
        this->onUpdateCommandUI(kGrey, [](CCmdUI* ui) { ui->Enable(FALSE); });
        this->onUpdateCommandUI(kCheck, [](CCmdUI* ui) { ui->SetCheck(1); });
    }
    // Notes the refused id and does nothing else, so a test can tell a key that was matched but
    // refused from one that matched no table entry.
    void OnDisabledAccelerator(UINT id) override { refused.push_back(id); }
    // Lets a test body add an update rule after the frame has been built, as the status bar test
    // does for pane 700.
    void addUpdate(UINT id, std::function<void(CCmdUI*)> rule) { this->onUpdateCommandUI(id, std::move(rule)); }
    // Both lists keep the order of the calls, and the tests compare that order as well as the
    // contents.
    std::vector<UINT> ran, refused;
};
using BarsFrame = Commands<CFrameWnd>;

using vexil_test::menuStartingWith;

QPoint centerOf(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// The result is in screen coordinates, so the edges of windows with different parents can be
// compared directly.
RECT windowRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

// Each test gets a shown 600 by 400 frame with one child window standing in for the view. The
// layout tests read the room left by the bars from that child's rectangle, and the key tests use
// it as the focus window.
class FrameBarsTest : public vexil_test::WindowTest {
protected:
    void SetUp() override {
        vexil_test::WindowTest::SetUp();
        frame = new BarsFrame;
        ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        frame->SetWindowPos(nullptr, 0, 0, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
        // The id is what marks this child as the window that fills the area the bars leave over.
        // Its 10 by 10 size is only a start; the frame's layout replaces it.
        pane = vexil_test::makeWindow(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, frame->m_hWnd,
                                      static_cast<int>(AFX_IDW_PANE_FIRST));
        // pumpApp sends messages through `app`, so the main window set here decides whose
        // accelerators and menu are tried. The MDI test points it at its own frame.
        app.m_pMainWnd = frame;
        frame->ShowWindow(SW_SHOW);
        SetActiveWindow(frame->m_hWnd);
    }
    void TearDown() override {
        // Cleared before the base teardown, so the application keeps no pointer to the frame from
        // then on.
        app.m_pMainWnd = nullptr;
        vexil_test::WindowTest::TearDown();
    }
    // Takes the queue through the application's pre-translation, as its message loop does.
    void pumpApp() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) break;
            // TRUE means the message was used up, for example by an accelerator. It must then be
            // neither translated nor dispatched, or the focus window would see the key as well.
            if (!app.PreTranslateMessage(&m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
    }
    CWinApp app;
    BarsFrame* frame = nullptr;
    HWND pane = nullptr;
};

// ---- Toolbar drop-down buttons

// A frame that notes the drop-down notifications of its toolbar.
class DropDownFrame : public Commands<CFrameWnd> {
public:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The code has to be checked before the cast below: only a drop-down notification is known
        // here to carry an NMTOOLBARW. The other notifications go on to the base class.
        if (header && header->code == TBN_DROPDOWN) {
            const auto* bar = reinterpret_cast<const NMTOOLBARW*>(lParam);
            // The values are copied out, because the notification structure belongs to the sender
            // and the test looks at them after the call has returned.
            drops.push_back({bar->iItem, bar->rcButton, header->hwndFrom});
            *result = TBDDRET_DEFAULT;
            return TRUE;
        }
        return Commands<CFrameWnd>::OnNotify(wParam, lParam, result);
    }
    struct Drop {
        int id;
        RECT button;
        HWND from;
    };
    std::vector<Drop> drops;
};

TEST_F(FrameBarsTest, ThePressOnADropDownArrowNotifiesTheOwnerAndTheFaceRunsTheCommand) {
    auto* owner = new DropDownFrame;
    ASSERT_TRUE(owner->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    owner->SetWindowPos(nullptr, 0, 0, 400, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    owner->ShowWindow(SW_SHOW);
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(owner, TBSTYLE_FLAT, WS_VISIBLE | CBRS_TOP, 100));
    const UINT ids[] = {kOpen, kCheck};
    ASSERT_TRUE(bar.SetButtons(ids, 2));
    // The style is added to the button's present one, so its other bits stay. The layout is redone
    // afterwards because the arrow makes the button wider.
    bar.SetButtonStyle(1, bar.GetButtonStyle(1) | TBBS_DROPDOWN);
    owner->RecalcLayout();
    pumpAll();
    RECT open{}, drop{};
    bar.GetItemRect(0, &open);
    bar.GetItemRect(1, &drop);
    // An ASSERT, since the two clicks on this button rely on there being an arrow part: 3 pixels
    // from the right edge has to hit the arrow and 3 pixels from the left edge the face.
    ASSERT_GT(drop.right - drop.left, open.right - open.left) << "the arrow widens the button";
    QWidget* w = platform::ui::qt::widgetOf(bar.m_hWnd);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(drop.right - 3, (drop.top + drop.bottom) / 2));
    pumpAll();
    ASSERT_EQ(owner->drops.size(), 1u);
    EXPECT_EQ(owner->drops[0].id, static_cast<int>(kCheck));
    EXPECT_EQ(owner->drops[0].from, bar.m_hWnd);
    // The notification gives the whole button, face and arrow, in the same coordinates as
    // GetItemRect, not just the arrow part that was pressed.
    EXPECT_TRUE(EqualRect(&owner->drops[0].button, &drop));
    EXPECT_TRUE(owner->ran.empty()) << "the arrow runs no command";
    // The face of the same button and a plain button run their commands.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(drop.left + 3, (drop.top + drop.bottom) / 2));
    QTest::mouseClick(w, Qt::LeftButton, {}, centerOf(open));
    pumpAll();
    // The order follows the two clicks: first the face of the drop-down button, then the plain
    // button. The drop count below stays at 1, so neither click sent another notification.
    EXPECT_EQ(owner->ran, (std::vector<UINT>{kCheck, kOpen}));
    EXPECT_EQ(owner->drops.size(), 1u);
    // The toolbar is a local object whose window is a child of `owner`, so its window is destroyed
    // first, while both still exist.
    bar.DestroyWindow();
    owner->DestroyWindow();
}

// ---- Menu bar

TEST_F(FrameBarsTest, ClickOnTheMenuBarOpensThePopupUpdatedThroughTheFrameAndChoosesACommand) {
    frame->SetMenu(loadMenu(kMenuText));
    pumpAll();
    CMenuBarWnd* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetItemCount(), 2);
    const RECT file = bar->GetItemRect(0);
    const int barHeight = bar->GetBarHeight();
    EXPECT_GT(barHeight, 8);
    // The bar sits above the view.
    EXPECT_EQ(windowRect(bar->m_hWnd).bottom, windowRect(pane).top);
    // One pixel in from the item's left edge lies in its background, clear of the title. The same
    // point is read again with the popup open and after it has closed.
    EXPECT_EQ(platform::ui::clientPixel(bar->m_hWnd, file.left + 1, 1), GetSysColor(COLOR_MENU));

    // Each flag starts at the opposite of what is expected. If the popup never opens and the step
    // below never fills them in, the checks fail instead of passing by accident.
    struct Seen {
        bool open = false, grey = true, noHandler = true, check = false, highlighted = false;
    } seen;
    // Set up before the click, because the popup has to be driven while it is open. The step
    // answers false as long as no popup starting with "&Open" is found.
    vexil_test::whenModal({[&] {
        QMenu* m = menuStartingWith(QStringLiteral("&Open"));
        if (!m) return false;
        const auto actions = m->actions();
        seen.open = actions[0]->isEnabled();
        seen.grey = actions[1]->isEnabled();
        seen.noHandler = actions[2]->isEnabled();
        seen.check = actions[3]->isChecked();
        // Has to be read in here: the highlight lasts only while the popup is open, and the check
        // after the command expects the plain menu colour again.
        seen.highlighted = platform::ui::clientPixel(bar->m_hWnd, file.left + 1, 1) == GetSysColor(COLOR_HIGHLIGHT);
        // Choosing the item by its mnemonic ends the popup, so this comes after all the states
        // have been read.
        QTest::keyClick(m, Qt::Key_O);
        return true;
    }});
    QTest::mouseClick(platform::ui::qt::widgetOf(bar->m_hWnd), Qt::LeftButton, {}, centerOf(file));
    pumpAll();
    pumpAll();
    EXPECT_TRUE(seen.open);
    EXPECT_FALSE(seen.grey) << "an update rule that disables its item";
    EXPECT_FALSE(seen.noHandler) << "an item no target handles";
    EXPECT_TRUE(seen.check);
    EXPECT_TRUE(seen.highlighted) << "the open item is drawn highlighted";
    EXPECT_EQ(frame->ran, std::vector<UINT>{kOpen});
    EXPECT_EQ(bar->GetOpenItem(), -1);
    EXPECT_EQ(platform::ui::clientPixel(bar->m_hWnd, file.left + 1, 1), GetSysColor(COLOR_MENU));

    // A popup added later shows once the bar is redrawn, its text painted in the bar.
    AppendMenuW(frame->GetMenu(), MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"&Help");
    DrawMenuBar(frame->m_hWnd);
    pumpAll();
    ASSERT_EQ(bar->GetItemCount(), 3);
    const RECT help = bar->GetItemRect(2);
    // Only pixels of exactly the text colour count, so blended glyph edges are left out. The low
    // limit of 10 shows that a title was drawn without tying the test to a font's shapes.
    int ink = 0;
    for (int x = help.left; x < help.right; ++x)
        for (int y = help.top; y < help.bottom; ++y)
            if (platform::ui::clientPixel(bar->m_hWnd, x, y) == GetSysColor(COLOR_MENUTEXT)) ++ink;
    EXPECT_GT(ink, 10);
}

TEST_F(FrameBarsTest, AltMnemonicOpensItsPopupAndRightMovesToTheNext) {
    frame->SetMenu(loadMenu(kMenuText));
    pumpAll();
    // The two steps follow each other. The first finds the File popup and presses Right; the
    // second can succeed only once the Edit popup, which starts with "&Undo", is up, and so proves
    // the move.
    vexil_test::whenModal({[] {
                               QMenu* m = menuStartingWith(QStringLiteral("&Open"));
                               if (!m) return false;
                               QTest::keyClick(m, Qt::Key_Right);
                               return true;
                           },
                           [] {
                               QMenu* m = menuStartingWith(QStringLiteral("&Undo"));
                               if (!m) return false;
                               QTest::keyClick(m, Qt::Key_U);
                               return true;
                           }});
    vexil_test::typeKey(frame->m_hWnd, Qt::Key_F, Qt::AltModifier);
    pumpApp();
    pumpApp();
    // Only the Undo command ran: leaving the File popup with Right chose nothing from it.
    EXPECT_EQ(frame->ran, std::vector<UINT>{kUndo});
    // A letter that is no item's mnemonic opens nothing.
    vexil_test::typeKey(frame->m_hWnd, Qt::Key_Q, Qt::AltModifier);
    pumpApp();
    EXPECT_EQ(frame->GetMenuBar()->GetOpenItem(), -1);
    EXPECT_EQ(frame->ran, std::vector<UINT>{kUndo});
}

// A menu given before the frame exists is measured like one given later: with the font the bar
// paints with, each title inside its own item, whether or not the frame was shown yet.
TEST_F(FrameBarsTest, MenuSetBeforeCreationIsMeasuredLikeOneSetAfter) {
    frame->SetMenu(loadMenu(kMenuText));
    frame->ShowWindow(SW_SHOW);
    pumpAll();
    auto* early = new BarsFrame;
    // No window exists yet, so the frame has to remember the menu and build and measure the bar
    // from it during or after LoadFrame.
    early->SetMenu(loadMenu(kMenuText));
    ASSERT_TRUE(early->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    // The same size as the fixture's frame, so that the rectangles and pixels of the two bars can
    // be compared one to one.
    early->SetWindowPos(nullptr, 0, 0, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    early->ShowWindow(SW_SHOW);
    pumpAll();
    CMenuBarWnd* later = frame->GetMenuBar();
    CMenuBarWnd* first = early->GetMenuBar();
    ASSERT_TRUE(later && first);
    ASSERT_EQ(first->GetItemCount(), 2);
    EXPECT_EQ(first->GetBarHeight(), later->GetBarHeight());
    for (int i = 0; i < 2; ++i) {
        const RECT a = first->GetItemRect(i), b = later->GetItemRect(i);
        EXPECT_EQ(a.left, b.left) << i;
        EXPECT_EQ(a.right, b.right) << i;
        // The title's ink lies inside its item, clear of both edges.
        int left = a.right, right = a.left;
        for (int x = a.left; x < a.right; ++x)
            for (int y = a.top; y < a.bottom; ++y)
                if (platform::ui::clientPixel(first->m_hWnd, x, y) == GetSysColor(COLOR_MENUTEXT)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_GT(left, a.left) << i;
        EXPECT_LT(right, a.right - 1) << i;
        // This is the check that catches a missing title. Without any ink, `left` stays at a.right
        // and `right` at a.left; the two checks above would still pass, but the difference here is
        // negative.
        EXPECT_GT(right - left, 10) << i;
    }
    // Both bars show the same pixels.
    const RECT bar = first->GetItemRect(1);
    // Adds one for each pixel that differs. The area runs 10 pixels past the second item, so the
    // empty part of the bar beside the titles is compared too.
    int differ = 0;
    for (int x = 0; x < bar.right + 10; ++x)
        for (int y = 0; y < first->GetBarHeight(); ++y)
            differ += platform::ui::clientPixel(first->m_hWnd, x, y) != platform::ui::clientPixel(later->m_hWnd, x, y);
    EXPECT_EQ(differ, 0);

    // Another menu given straight to the window shows at once, its titles measured.
    HMENU old = ::GetMenu(early->m_hWnd);
    // SetMenu does not destroy the menu it replaces, which is why `old` is kept and destroyed at
    // the end of the test. The popups are empty because only their titles matter here.
    ASSERT_TRUE(::SetMenu(early->m_hWnd, loadMenu("POPUP \"&View\"\nEND\nPOPUP \"&Tools\"\nEND\nPOPUP \"&Window\"\nEND\n")));
    pumpAll();
    ASSERT_EQ(first->GetItemCount(), 3);
    // The third title starts well to the right of the second, so the second item was given a real
    // width and the new titles do not lie on top of each other.
    EXPECT_GT(first->GetItemRect(2).left, first->GetItemRect(1).left + 20);
    // An item added without a redraw of the bar shows the next time the bar paints.
    AppendMenuW(::GetMenu(early->m_hWnd), MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"&Help");
    // Only a repaint is asked for, with no DrawMenuBar, so the bar itself has to notice at paint
    // time that the menu now has four items.
    InvalidateRect(first->m_hWnd, nullptr, FALSE);
    pumpAll();
    EXPECT_EQ(first->GetItemCount(), 4);
    ::SetMenu(early->m_hWnd, nullptr);
    pumpAll();
    EXPECT_EQ(first->GetBarHeight(), 0);
    EXPECT_EQ(windowRect(first->m_hWnd).bottom - windowRect(first->m_hWnd).top, 0) << "the frame laid out without a bar";
    DestroyMenu(old);
    early->DestroyWindow();
}

// ---- Accelerators

TEST_F(FrameBarsTest, AcceleratorRunsItsCommandUnlessTheUpdateRuleDisablesIt) {
    // All three keys are in the table, so all three are matched; they differ only in what becomes
    // of the command. The order G, H is also the order expected in `refused`.
    const ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'N', static_cast<WORD>(kOpen)},
                             {FVIRTKEY | FCONTROL, 'G', static_cast<WORD>(kGrey)},
                             {FVIRTKEY | FCONTROL, 'H', static_cast<WORD>(kNoHandler)}};
    HACCEL table = CreateAcceleratorTableW(entries, 3);
    frame->SetAccelerators(table);
    // The keys are aimed at the child and not at the frame, so the table can work only if the
    // frame gets to see messages meant for its descendants.
    SetFocus(pane);
    vexil_test::typeKey(pane, Qt::Key_N, Qt::ControlModifier);
    vexil_test::typeKey(pane, Qt::Key_G, Qt::ControlModifier);
    vexil_test::typeKey(pane, Qt::Key_H, Qt::ControlModifier);
    vexil_test::typeKey(pane, Qt::Key_N);
    pumpApp();
    EXPECT_EQ(frame->ran, std::vector<UINT>{kOpen});
    EXPECT_EQ(frame->refused, (std::vector<UINT>{kGrey, kNoHandler}));
    // The translated keys never reach the view; the plain N does.
    std::vector<WPARAM> letters;
    // The Ctrl presses are no accelerators by themselves and do reach the view, so they are left
    // out. G and H are missing from the result although their commands were refused: a matched key
    // is used up either way.
    for (const auto& r : vexil_test::recorded())
        if (r.hwnd == pane && r.message == WM_KEYDOWN && r.wParam != VK_CONTROL) letters.push_back(r.wParam);
    EXPECT_EQ(letters, std::vector<WPARAM>{'N'});
    DestroyAcceleratorTable(table);
}

// ---- MDI: the active child's menu and accelerators

using BarsMdiFrame = Commands<CMDIFrameWnd>;
// The document template creates the child frame and the view through these factories, so the test
// needs no classes of its own.
const CRuntimeClass kBarsChildClass("frame_bars_test::Child", []() -> CWnd* { return new CMDIChildWnd; });
const CRuntimeClass kBarsViewClass("frame_bars_test::View", []() -> CWnd* { return new CView; });

TEST_F(FrameBarsTest, MdiFrameShowsTheActiveChildsMenuAndTranslatesItsAcceleratorsFirst) {
    auto* main = new BarsMdiFrame;
    HMENU own = loadMenu(kMenuText);
    // Three popups against the two of `own`, so the item count alone tells which menu the bar is
    // showing.
    HMENU shared = loadMenu("POPUP \"&Track\"\n MENUITEM 221 \"&Child\"\nEND\nPOPUP \"&View\"\nEND\nPOPUP \"&Help\"\nEND\n");
    main->SetMenu(own);  // before the window exists: shown once it does
    ASSERT_TRUE(main->LoadFrame(0, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, nullptr));
    app.m_pMainWnd = main;
    EXPECT_EQ(main->GetMenu(), own);
    ASSERT_NE(main->GetMenuBar(), nullptr);
    // Both tables bind Ctrl+N but to different commands, so the command that runs shows which
    // table was asked first.
    const ACCEL mainKeys[] = {{FVIRTKEY | FCONTROL, 'N', static_cast<WORD>(kOpen)}};
    const ACCEL childKeys[] = {{FVIRTKEY | FCONTROL, 'N', static_cast<WORD>(kChildCmd)}};
    HACCEL mainTable = CreateAcceleratorTableW(mainKeys, 1), childTable = CreateAcceleratorTableW(childKeys, 1);
    main->SetAccelerators(mainTable);
    CMultiDocTemplate tmpl{1, &kBarsChildClass, &kBarsViewClass};
    tmpl.m_hMenuShared = shared;
    tmpl.m_hAccelTable = childTable;
    CDocument doc;
    tmpl.AddDocument(&doc);

    // With no child open yet, the key has to fall through to the main frame's table.
    vexil_test::typeKey(main->m_hWnd, Qt::Key_N, Qt::ControlModifier);
    pumpApp();
    EXPECT_EQ(main->ran, std::vector<UINT>{kOpen});

    auto* child = dynamic_cast<CMDIChildWnd*>(tmpl.CreateNewFrame(&doc, nullptr));
    ASSERT_NE(child, nullptr);
    // Called after the frame is created, with TRUE to show it. From here on the checks expect the
    // child's shared menu in the main frame's bar.
    tmpl.InitialUpdateFrame(child, &doc, TRUE);
    pumpAll();
    EXPECT_EQ(main->GetMenu(), shared);
    ASSERT_NE(main->GetMenuBar(), nullptr);
    EXPECT_EQ(main->GetMenuBar()->GetItemCount(), 3);

    SetFocus(child->m_hWnd);
    vexil_test::typeKey(child->m_hWnd, Qt::Key_N, Qt::ControlModifier);
    pumpApp();
    // The child's table only supplies the command id. The handler that notes it is the main
    // frame's, so the command also travelled from the child's table to the main frame.
    EXPECT_EQ(main->ran, (std::vector<UINT>{kOpen, kChildCmd})) << "the child's table comes first";

    child->MDIDestroy();
    pumpAll();
    // The idle message is sent by hand, because no application loop runs here to send it. The main
    // frame's own menu is checked only after it.
    main->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_EQ(main->GetMenu(), own);
    EXPECT_EQ(main->GetMenuBar()->GetItemCount(), 2);
    DestroyAcceleratorTable(mainTable);
    DestroyAcceleratorTable(childTable);
}

// ---- Docking

class DockingTest : public FrameBarsTest {
protected:
    void SetUp() override {
        FrameBarsTest::SetUp();
        // Created before any bar state is written, so the records land in the scoped folder.
        // TearDown drops it last, after the frame's teardown.
        registry.emplace();
        ASSERT_TRUE(status.Create(frame));
        const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS};
        ASSERT_TRUE(status.SetIndicators(indicators, 2));
        // Has to come before the bars are docked, since it provides the dock bars at the four
        // sides that DockControlBar puts them into.
        frame->EnableDocking(CBRS_ALIGN_ANY);
        makeBar(a, 100);
        makeBar(b, 101);
        // Neither call gives a rectangle, so each bar starts a row of its own: `a` in row 0 and
        // `b` in row 1. The layout and drag tests build on this arrangement.
        frame->DockControlBar(&a);
        frame->DockControlBar(&b);
        pumpAll();
    }
    void TearDown() override {
        FrameBarsTest::TearDown();
        registry.reset();
    }
    // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper; SetUp
    // goes on after it. Both bars get the same three buttons and differ only in their id.
    void makeBar(CToolBar& bar, UINT id) {
        ASSERT_TRUE(bar.CreateEx(frame, TBSTYLE_FLAT, WS_VISIBLE | CBRS_TOP, id));
        const UINT ids[] = {301, 302, 303};
        bar.SetButtons(ids, 3);
        bar.EnableDocking(CBRS_ALIGN_ANY);
    }
    // Null when the frame has no bar with this id, or when the bar is not a dock bar.
    CDockBar* dockBar(UINT id) { return dynamic_cast<CDockBar*>(frame->GetControlBar(id)); }
    std::optional<vexil_test::ScopedRegistryFolder> registry;
    CStatusBar status;
    CToolBar a, b;
};

TEST_F(DockingTest, BarsAreLaidOutAroundTheViewAndDockBarsKeepTheirIds) {
    // Written as numbers on purpose of the check: the ids are stored in saved records. The first,
    // 59419, is 0xE81B, which the record test expects as the bytes 1B E8.
    for (UINT id : {59419u, 59420u, 59421u, 59422u}) EXPECT_NE(dockBar(id), nullptr) << id;
    CDockBar* top = dockBar(AFX_IDW_DOCKBAR_TOP);
    EXPECT_EQ(a.m_pDockBar, top);
    EXPECT_EQ(GetParent(a.m_hWnd), top->m_hWnd);
    EXPECT_EQ(top->RowOf(&a), 0);
    EXPECT_EQ(top->RowOf(&b), 1) << "docking without a rectangle starts a new row";
    RECT client{};
    frame->GetClientRect(&client);
    const RECT ra = windowRect(a.m_hWnd), rb = windowRect(b.m_hWnd), rv = windowRect(pane), rs = windowRect(status.m_hWnd);
    EXPECT_EQ(ra.bottom, rb.top);
    EXPECT_EQ(rb.bottom, rv.top) << "the view starts below the top dock bar";
    EXPECT_EQ(rv.bottom, rs.top) << "the status bar is at the bottom";
    EXPECT_EQ(rs.bottom - rs.top, status.CalcFixedLayout(TRUE, TRUE).cy);
    EXPECT_EQ(rs.right - rs.left, client.right);
    // Docking at a rectangle on the first row puts the bar after the one there.
    RECT at = ra;
    // The rectangle still overlaps `a`, but its left edge is one pixel further right, which is
    // enough to sort `b` behind it. The layout then moves `b` to the right edge of `a`.
    OffsetRect(&at, 1, 0);
    frame->DockControlBar(&b, AFX_IDW_DOCKBAR_TOP, &at);
    EXPECT_EQ(top->RowOf(&b), 0);
    EXPECT_EQ(windowRect(b.m_hWnd).left, windowRect(a.m_hWnd).right);
    EXPECT_EQ(windowRect(pane).top, windowRect(a.m_hWnd).bottom);
    // A hidden bar gives its room back at the next idle pass.
    frame->ShowControlBar(&a, FALSE, TRUE);
    // The TRUE in ShowControlBar puts the new layout off, so the room is given back only when this
    // message arrives. Then `b` alone sets the height of the top dock bar.
    frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_EQ(windowRect(pane).top, windowRect(top->m_hWnd).top + (windowRect(b.m_hWnd).bottom - windowRect(b.m_hWnd).top));
}

TEST_F(DockingTest, DraggingTheGripperFloatsTheBarAndDraggingTheCaptionDocksItAgain) {
    pumpAll();
    const RECT before = windowRect(a.m_hWnd);
    // The gripper is drawn at the docked bar's left edge.
    EXPECT_EQ(platform::ui::clientPixel(a.m_hWnd, 1 - a.GripperSize(), 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    // During a drag the moves and the release are sent to the frame's widget, so their points are
    // in the frame's client coordinates while the press is in the bar's.
    QWidget* frameWidget = platform::ui::qt::widgetOf(frame->m_hWnd);
    // A press on the gripper that does not move is a click and changes nothing.
    QTest::mouseClick(platform::ui::qt::widgetOf(a.m_hWnd), Qt::LeftButton, {}, QPoint(2, 6));
    pumpAll();
    EXPECT_FALSE(a.IsFloating());
    EXPECT_EQ(GetCapture(), nullptr);
    QTest::mousePress(platform::ui::qt::widgetOf(a.m_hWnd), Qt::LeftButton, {}, QPoint(2, 6));
    pumpAll();
    QTest::mouseMove(frameWidget, QPoint(200, 150));
    QTest::mouseRelease(frameWidget, Qt::LeftButton, {}, QPoint(300, 200));
    pumpAll();
    ASSERT_TRUE(a.IsFloating());
    auto* mini = dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(GetParent(a.m_hWnd)));
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(IsWindowVisible(mini->m_hWnd));
    EXPECT_EQ(a.m_pDockBar, nullptr);
    POINT origin{0, 0};
    ClientToScreen(frame->m_hWnd, &origin);
    const RECT floated = windowRect(mini->m_hWnd);
    // The bar keeps the point where it was grabbed, (2, 6), under the mouse. before.left cancels
    // out, so with a release at (300, 200) the left edge is origin.x + 298 and the top edge below
    // is origin.y + 194.
    EXPECT_EQ(floated.left, before.left + (origin.x + 300) - (before.left + 2));
    EXPECT_EQ(floated.top, before.top + (origin.y + 200) - (before.top + 6));
    // The caption shows the floating bar's frame; the view moved up into the freed row.
    pumpAll();
    EXPECT_EQ(platform::ui::clientPixel(mini->m_hWnd, 1, 1), GetSysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(windowRect(pane).top, windowRect(b.m_hWnd).bottom);

    QWidget* miniWidget = platform::ui::qt::widgetOf(mini->m_hWnd);

    // Only the handle is kept for the later check: docking the bar destroys the mini frame, and
    // `mini` must not be used after that.
    const HWND miniHwnd = mini->m_hWnd;
    QTest::mousePress(miniWidget, Qt::LeftButton, {}, QPoint(20, 5));
    pumpAll();
    QTest::mouseRelease(frameWidget, Qt::LeftButton, {}, QPoint(40, 2));
    pumpAll();
    EXPECT_FALSE(a.IsFloating());
    EXPECT_EQ(a.m_pDockBar, dockBar(AFX_IDW_DOCKBAR_TOP));
    EXPECT_FALSE(IsWindow(miniHwnd)) << "the emptied mini frame is gone";
    EXPECT_EQ(dockBar(AFX_IDW_DOCKBAR_TOP)->RowOf(&a), 0) << "dropped above the first row: a new first row";
    EXPECT_EQ(windowRect(a.m_hWnd).bottom, windowRect(b.m_hWnd).top);
}

// ---- Bar state

void putBarState(const std::vector<std::uint8_t>& bytes) {
    // Writes raw bytes past SaveBarState, so that damaged records can be stored too. The path has
    // to be the one the frame uses for the section name "Bars"; the key is created if it is
    // missing.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Vexil\\Bars", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"BarState", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

std::vector<std::uint8_t> getBarState() {
    HKEY key = nullptr;
    std::vector<std::uint8_t> bytes(4096);
    // `size` goes in as the room in the buffer and comes back as the number of bytes stored, to
    // which the vector is then cut. A key that does not exist gives an empty vector.
    DWORD size = 4096, type = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vexil\\Bars", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    RegQueryValueExW(key, u"BarState", nullptr, &type, bytes.data(), &size);
    RegCloseKey(key);
    bytes.resize(size);
    return bytes;
}

TEST_F(DockingTest, BarStateRecordHasItsLayoutAndRoundTrips) {
    frame->FloatControlBar(&b, POINT{300, 200}, CBRS_ALIGN_TOP);
    ASSERT_TRUE(frame->SaveBarState(u"Bars"));
    // clang-format off
    const std::vector<std::uint8_t> golden = {
        'V', 'X', 'B', 'S', 1, 0, 3, 0,
        // a: docked in the top dock bar, row 0, position 0, visible
        28, 0, 100, 0, 0, 0, 1, 0, 0, 0, 0x1B, 0xE8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0,
        // the status bar: placed by the frame, visible, bottom
        28, 0, 0x01, 0xE8, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0,
        // b: floating with its mini frame at (300, 200), visible
        28, 0, 101, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 0, 0, 0xC8, 0, 0, 0, 0, 0x20, 0, 0,
    };
    // clang-format on
    const std::vector<std::uint8_t> saved = getBarState();
    // The header takes 8 bytes: four letters, the version and, at offset 6, the entry count. Each
    // entry takes 30: a 16-bit length of 28, which does not count itself, and 28 bytes of content.
    // Numbers are stored low byte first, so 300 is 2C 01.
    EXPECT_EQ(saved, golden);

    // Change everything, then load it back.
    frame->DockControlBar(&b, AFX_IDW_DOCKBAR_LEFT);
    // Together with the new place of `b` above, each of the three recorded bars now differs from
    // its record, so loading has to restore every one of them.
    frame->ShowControlBar(&a, FALSE, FALSE);
    frame->ShowControlBar(&status, FALSE, FALSE);
    ASSERT_TRUE(frame->LoadBarState(u"Bars"));
    EXPECT_TRUE(b.IsFloating());
    auto* mini = dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(GetParent(b.m_hWnd)));
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(windowRect(mini->m_hWnd).left, 300);
    EXPECT_EQ(windowRect(mini->m_hWnd).top, 200);
    EXPECT_TRUE(a.IsWindowVisible());
    EXPECT_TRUE(status.IsWindowVisible());
    EXPECT_EQ(dockBar(AFX_IDW_DOCKBAR_LEFT)->GetDockedCount(), 0);
    EXPECT_EQ(getBarState(), golden) << "saving again gives the same record";
}

TEST_F(DockingTest, DamagedOrCutBarStateIsIgnoredAndUnknownBarsAreSkipped) {
    ASSERT_TRUE(frame->SaveBarState(u"Bars"));
    const std::vector<std::uint8_t> good = getBarState();
    // 8 bytes of header and three entries of 30 make 98. The fixed offsets used below depend on
    // this size, hence the ASSERT.
    ASSERT_EQ(good.size(), 8u + 3 * 30);
    // Expects `a` to be docked at the left, which is arranged just below, before the first call.
    // The record has it at the top, so even a partly applied record would move it and be noticed.
    auto unchanged = [&](const char* what) {
        EXPECT_FALSE(frame->LoadBarState(u"Bars")) << what;
        EXPECT_EQ(dockBar(AFX_IDW_DOCKBAR_LEFT)->RowOf(&a), 0) << what;
    };
    frame->DockControlBar(&a, AFX_IDW_DOCKBAR_LEFT);
    // Runs through the lengths 0 to 97, the empty record included. A cut at 68 ends exactly after
    // the second entry, but is still refused because the header promises three.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        putBarState(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
        unchanged(("cut at " + std::to_string(cut)).c_str());
    }
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // One byte is wrong at a time. Entries start at 8, 38 and 68, so offset 38 is the second
    // entry's length, where 27 is one too short. Offset 25 is the top byte of the first entry's
    // row, and 0x80 there makes the row far too large or negative.
    for (const Damage& d : {Damage{"magic", 0, 'X'}, Damage{"version", 4, 2}, Damage{"count above the entries", 6, 4},
                            Damage{"entry length past the end", 8, 0xFF}, Damage{"entry length too short", 38, 27},
                            Damage{"row out of range", 8 + 2 + 15, 0x80}}) {
        std::vector<std::uint8_t> bytes = good;
        bytes[d.at] = d.value;
        putBarState(bytes);
        unchanged(d.what);
    }
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    putBarState(longer);
    unchanged("bytes after the last entry");

    // An entry for a bar the frame lacks is skipped; the others apply.
    std::vector<std::uint8_t> withStranger = good;
    withStranger[10] = 0x99;  // a's id becomes 0x99
    // The count has to grow with the entry added below, or the record would be refused for bytes
    // after its last entry.
    withStranger[6] = 4;
    withStranger.insert(withStranger.end(), good.begin() + 8, good.begin() + 38);  // a's entry again
    putBarState(withStranger);
    EXPECT_TRUE(frame->LoadBarState(u"Bars"));
    // `a` was still docked at the left, so its entry was applied even though it comes last, behind
    // the unknown one.
    EXPECT_EQ(dockBar(AFX_IDW_DOCKBAR_TOP)->RowOf(&a), 0);
}

// ---- Status bar

TEST_F(DockingTest, StatusBarPanesStretchPaneZeroAndFollowUpdateHandlers) {
    frame->SetWindowPos(nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const UINT ids[] = {ID_SEPARATOR, 700, ID_INDICATOR_CAPS};
    ASSERT_TRUE(status.SetIndicators(ids, 3));
    // Only panes 1 and 2 get a width; pane 0 takes what they leave, so it needs none.
    status.SetPaneInfo(1, 700, SBPS_NORMAL, 60);
    status.SetPaneInfo(2, ID_INDICATOR_CAPS, SBPS_NORMAL, 30);
    EXPECT_EQ(status.CommandToIndex(700), 1);
    EXPECT_EQ(status.CommandToIndex(999), -1);
    UINT id = 0, style = 0;
    int width = 0;
    status.GetPaneInfo(1, id, style, width);
    EXPECT_EQ(id, 700u);
    EXPECT_EQ(width, 60);
    RECT client{}, p0{}, p1{}, p2{};
    status.GetClientRect(&client);
    status.GetItemRect(0, &p0);
    status.GetItemRect(1, &p1);
    status.GetItemRect(2, &p2);
    // The width set for a pane is that of its text. The rectangle adds a margin on both sides, and
    // GetPaneInfo above still gives back the plain 60.
    EXPECT_EQ(p1.right - p1.left, 60 + 2 * CStatusBar::kTextMargin);
    EXPECT_EQ(p2.right, client.right - status.m_cxRightBorder) << "the fixed panes end at the right edge";
    EXPECT_EQ(p1.left, p0.right + CStatusBar::kPaneGap) << "pane 0 takes the rest";
    EXPECT_EQ(p2.left, p1.right + CStatusBar::kPaneGap);

    // Pane 1's text comes from its update handler at idle time; drawn text darkens the pane.
    frame->addUpdate(700, [](CCmdUI* ui) { ui->SetText(u"WWWW"); });
    // The rule belongs to the frame but the pane to the bar: the message reaches the bar as a
    // descendant, and the bar asks the frame for the text.
    frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    EXPECT_EQ(status.GetPaneText(1), CString(u"WWWW"));
    pumpAll();
    // The scan stays 2 pixels inside the pane, so its border cannot be counted as text.
    int dark = 0;
    for (int x = p1.left + 2; x < p1.right - 2; ++x)
        for (int y = p1.top + 2; y < p1.bottom - 2; ++y)
            if (platform::ui::clientPixel(status.m_hWnd, x, y) == GetSysColor(COLOR_BTNTEXT)) ++dark;
    EXPECT_GT(dark, 10) << p1.left << "," << p1.top << "," << p1.right << "," << p1.bottom << " "
                        << std::hex << platform::ui::clientPixel(status.m_hWnd, p1.left + 3, p1.top + 3);
    // Caps Lock off: the indicator pane is disabled (its text hidden).
    EXPECT_NE(status.GetPaneStyle(2) & SBPS_DISABLED, 0u);
}

// ---- Dialog bar

TEST_F(FrameBarsTest, DialogBarRoutesItsControlsToTheFrameAndDisablesThoseWithoutHandlers) {
    // Control 201 has a handler in the frame and 203 has none, which is the only difference that
    // matters when the bar updates them.
    auto tmpl = resources::parseDialog(
        "DIALOG 0 0 120 20\n"
        "STYLE 0x40000000\n"
        "CONTROL 201 \"Button\" \"Open\" 0x50010000 2 2 40 14\n"
        "CONTROL 203 \"Button\" \"None\" 0x50010000 46 2 40 14\n");
    ASSERT_TRUE(tmpl);
    frame->EnableDocking(CBRS_ALIGN_ANY);
    CDialogBar bar;
    ASSERT_TRUE(bar.CreateIndirect(frame, &*tmpl, WS_VISIBLE | CBRS_TOP, AFX_IDW_DIALOGBAR));
    bar.EnableDocking(CBRS_ALIGN_ANY);
    frame->DockControlBar(&bar);
    EXPECT_EQ(bar.GetDlgCtrlID(), static_cast<int>(AFX_IDW_DIALOGBAR));
    // The template gives its size in dialog units, 120 wide, while this size is in pixels, so only
    // a lower limit is checked and not an exact value.
    EXPECT_GT(bar.m_sizeDefault.cx, 100);
    EXPECT_EQ(windowRect(pane).top, windowRect(bar.m_hWnd).bottom);
    bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    HWND open = GetDlgItem(bar.m_hWnd, 201), none = GetDlgItem(bar.m_hWnd, 203);
    EXPECT_TRUE(IsWindowEnabled(open));
    EXPECT_FALSE(IsWindowEnabled(none));
    pumpAll();
    QTest::mouseClick(platform::ui::qt::widgetOf(open), Qt::LeftButton, {}, QPoint(5, 5));
    pumpAll();
    EXPECT_EQ(frame->ran, std::vector<UINT>{kOpen});

    // Floating, it still reaches the frame and gets its idle update through the frame.
    frame->FloatControlBar(&bar, POINT{50, 50});
    ASSERT_TRUE(bar.IsFloating());
    // Disabled by hand first, so that finding it enabled again proves that the idle message sent
    // to the frame was passed on to the floating bar.
    EnableWindow(open, FALSE);
    frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    EXPECT_TRUE(IsWindowEnabled(open));
}

}  // namespace frame_bars_test
