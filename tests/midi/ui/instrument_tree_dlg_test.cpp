// The definitions editor's window driven by real input: what the trees show, keys and label
// editing (a new instrument cancelled, a clashing rename), the context menu's delete with its two
// questions, drag and drop between the trees, OK ending an edit first and then saving
// "MASTER.INS", and the bank and patch number prompts.
#include "midi/ui/instrument_tree_dlg.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMouseEvent>

#include "midi/instruments/instrument_editor.h"
#include "midi/instruments/instrument_files.h"
#include "midi/instruments/instrument_settings.h"
#include "midi/ui/number_dlgs.h"
#include "platform/ui/system_info.h"
#include "platform/ui/tree_view.h"
#include "resources/string_table.h"
#include "tests/midi/ui/instrument_windows_fixture.h"

namespace {

using namespace instrument_windows;
using TreeDlg = CInstrumentTreeDlg;

// Reads a label by sending TVM_GETITEMW with a buffer on the stack. The buffer starts zeroed and
// the tree is told of 127 of its 128 characters, so the result stays terminated. A longer label
// comes back cut, and a query that writes nothing gives an empty string.
std::u16string ItemText(HWND tree, HTREEITEM item) {
    WCHAR buffer[128] = {};
    TVITEMW record{};
    record.mask = TVIF_TEXT | TVIF_HANDLE;
    record.hItem = item;
    record.pszText = buffer;
    record.cchTextMax = 127;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record));
    return buffer;
}

// Returns the labels in the tree's own sibling order, so a caller can check sorting as well as
// content. The parent is expanded first and stays expanded afterwards, which a test that looks at
// folder images has to allow for.
std::vector<std::u16string> ChildTexts(HWND tree, HTREEITEM parent) {
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    std::vector<std::u16string> out;
    for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
         item; item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))))
        out.push_back(ItemText(tree, item));
    return out;
}

// The item below `parent` (null: the top level) whose text starts with `prefix`; the parent is
// expanded first.
HTREEITEM Child(HWND tree, HTREEITEM parent, std::u16string_view prefix) {
    // The top level has no item to expand, so a null parent skips this and the search below starts
    // from TVGN_ROOT instead of TVGN_CHILD.
    if (parent) SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT,
                                                         reinterpret_cast<LPARAM>(parent)));
    for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        // The first sibling in tree order that matches wins, so a prefix must be long enough to
        // tell siblings apart: "Patches" would find whichever of "Patches A" and "Patches B"
        // stands first.
        if (ItemText(tree, item).starts_with(prefix)) return item;
    }
    return nullptr;
}

// Walks down from the top level, looking for each text among the children of the item found before
// it. {u"Instruments", u"Piano"} finds the root first and then Piano below it. A text without a
// match ends the walk with null. The ancestors on the way are left expanded.
HTREEITEM Path(HWND tree, std::initializer_list<std::u16string_view> texts) {
    HTREEITEM at = nullptr;
    for (std::u16string_view text : texts) {
        at = Child(tree, at, text);
        if (!at) return nullptr;
    }
    // The mouse helpers aim at the item's rectangle in the client area, so the item has to be
    // scrolled into view before its position is asked for.
    SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(at));
    return at;
}

// Gives the middle of the item's label in widget coordinates, ready for QTest. The item must be
// visible in the tree, which Path takes care of.
QPoint ItemPoint(HWND tree, HTREEITEM item) {
    RECT r{};
    *reinterpret_cast<HTREEITEM*>(&r) = item;
    // The message takes its item handle from the start of the RECT it then fills, hence the write
    // just before. TRUE asks for the rectangle of the text alone, so the point falls on the label
    // and not on the empty part of the row.
    SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    return WidgetPoint(tree, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void ClickItem(HWND tree, HTREEITEM item, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(WidgetOf(tree), button, Qt::NoModifier, ItemPoint(tree, item));
}

// Null while no label is being edited, so the tests also use this to ask whether an edit has begun
// or ended.
HWND EditOf(HWND tree) { return reinterpret_cast<HWND>(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0)); }

// Sends a move with the left button held, as happens during a drag. The button that caused the
// event is NoButton, because a move has none, while the held buttons contain the left one.
// sendEvent delivers it before returning.
void Move(HWND window, QPoint at) {
    QWidget* w = WidgetOf(window);
    QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Adds a controller list and a patch list to the fixture's Piano and Organ, and runs the modal
// editor against a script of steps. The steps share the window handles kept in the members.
class InstrumentTreeDialog : public InstrumentWindowsTest {
protected:
    // The base has to run first: it starts the name lists into which the two new lists are
    // inserted. The pointers are kept so that tests can later compare lists by identity.
    void SetUp() override {
        InstrumentWindowsTest::SetUp();
        controllers_ = new CRealNameList(128, u"My Controllers", nullptr);
        controllers_->SetName(7, u"Volume");
        GetControllerNameLists()->InsertNameListSorted(controllers_);
        patches_ = new CRealNameList(128, u"Patches A", nullptr);
        GetPatchNameLists()->InsertNameListSorted(patches_);
    }
    // Runs the editor with the steps; the dialog and its trees are at hand in the steps.
    LONG_PTR Run(std::vector<vexil_test::ModalStep> steps, CInstrument* select = nullptr) {
        // The dialog lives on this stack frame, so dialog_ is usable just while DoModal runs.
        // Checks made after Run must rely on values the steps copied out.
        TreeDlg dialog(select, nullptr);
        dialog_ = &dialog;
        // This step goes in front of the caller's. It returns false until the dialog is on screen,
        // which makes the driver try it again, so the later steps can count on the three handles
        // being set.
        steps.insert(steps.begin(), [this] {
            dlg_ = DialogWith(TreeDlg::kInstrumentTree);
            if (!dlg_) return false;
            instruments_ = GetDlgItem(dlg_, TreeDlg::kInstrumentTree);
            names_ = GetDlgItem(dlg_, TreeDlg::kNamesTree);
            return true;
        });
        // The steps must be handed over before DoModal, which does not return until the dialog
        // closes. The script therefore has to end with a step that closes it, such as a click on
        // IDCANCEL.
        vexil_test::whenModal(std::move(steps));
        const LONG_PTR result = dialog.DoModal();
        dialog_ = nullptr;
        return result;
    }
    // Wraps an action that needs no waiting: it runs once and the step counts as done. An ASSERT
    // that fails inside the action leaves the action alone, so the steps after it still run.
    vexil_test::ModalStep Do(std::function<void()> action) {
        return [action] {
            action();
            return true;
        };
    }

    // Kept for comparing identity: a test sees whether an instrument or a list refers to exactly
    // this object, not to one with the same name.
    CNameList* controllers_ = nullptr;
    CNameList* patches_ = nullptr;
    TreeDlg* dialog_ = nullptr;
    // Filled by the first step of Run and not cleared afterwards, so these handles are meant for
    // use inside the steps.
    HWND dlg_ = nullptr;
    HWND instruments_ = nullptr;
    HWND names_ = nullptr;
};

TEST_F(InstrumentTreeDialog, NewInstrumentWhoseFirstEditIsCancelledGoesAndARenameOntoAnotherNameIsRefused) {
    std::vector<std::u16string> shown;
    bool editingNew = false;
    int afterInsert = 0, afterEscape = 0;
    std::u16string selectionText;
    // Taken as a baseline, so the checks do not depend on how many instruments exist besides Piano
    // and Organ.
    const int before = GetInstruments()->GetCount();
    const LONG_PTR result = Run({Do([&] {
                                     shown = ChildTexts(instruments_, Path(instruments_, {u"Instruments"}));
                                     // The click selects Piano. The name field is read in the next
                                     // step, after the selection has had its chance to update it.
                                     ClickItem(instruments_, Path(instruments_, {u"Instruments", u"Piano"}));
                                 }),
                                 Do([&] {
                                     selectionText = platform::ui::windowText(GetDlgItem(dlg_, TreeDlg::kInstrumentName));
                                     vexil_test::typeKey(instruments_, Qt::Key_Insert);
                                 }),
                                 Do([&] {
                                     // Read while the label is still being edited: the new
                                     // instrument is already in the list at this point, before it
                                     // has a name of the user's.
                                     afterInsert = GetInstruments()->GetCount();
                                     editingNew = EditOf(instruments_) != nullptr;
                                     vexil_test::typeKey(instruments_, Qt::Key_Escape);
                                 }),
                                 Do([&] {
                                     afterEscape = GetInstruments()->GetCount();
                                     ClickItem(instruments_, Path(instruments_, {u"Instruments", u"Piano"}));
                                     vexil_test::typeKey(instruments_, Qt::Key_F2);
                                 }),
                                 Do([&] { QTest::keyClicks(WidgetOf(instruments_), "Organ"); }),
                                 Do([&] { vexil_test::typeKey(instruments_, Qt::Key_Return); }),
                                 Do([&] { ClickButton(dlg_, IDCANCEL); })});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Organ", u"Piano"})) << "sorted, without the default instrument";
    EXPECT_EQ(selectionText, u"Piano");
    EXPECT_TRUE(editingNew);
    EXPECT_EQ(afterInsert, before + 1);
    EXPECT_EQ(afterEscape, before) << "the cancelled first edit destroys the new instrument";
    EXPECT_EQ(std::u16string(piano_->GetName()), u"Piano");
    // One message in total, the one for the clashing rename. Cancelling the new instrument's edit
    // therefore reported nothing.
    EXPECT_EQ(app_host_.messages, std::vector<std::u16string>{resources::loadString(28001)});
}

TEST_F(InstrumentTreeDialog, DeletingAnAssignedInstrumentFromTheMenuAsksTwiceAndRevertsItsPorts) {
    // Gives the deletion an assignment to undo. The last check reads the same pair back and
    // expects the default instrument there.
    AssignInstrument(1, 3, piano_);
    int boxes = 0;
    // The counter keeps running across tests, so beeps are measured as a difference from this
    // value.
    const unsigned beeps = platform::ui::beepCount();
    int deletePosition = -1;
    Run({Do([&] { ClickItem(instruments_, Path(instruments_, {u"Instruments", u"Piano"}), Qt::RightButton); }),
         [&] {
             // The popup may not be up when this step is first tried. Returning false lets the
             // driver come back to it.
             auto* menu = vexil_test::visibleTopLevel<QMenu>();
             if (!menu) return false;
             CTreeViewNode* node = dialog_->Editor()->Selected();
             // The menu action is found by its position: the editor is asked for the same node's
             // menu and the index of kCmdDelete in it is used for the QMenu. This needs both to
             // hold their entries in the same order.
             const TreeMenu items = dialog_->Editor()->ContextMenu(node);
             for (std::size_t i = 0; i < items.size(); ++i)
                 if (items[i].id == kCmdDelete) deletePosition = static_cast<int>(i);
             if (deletePosition < 0 || deletePosition >= menu->actions().size()) return false;
             QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[deletePosition]).center());
             return true;
         },
         AnswerBox(QMessageBox::Ok, &boxes), AnswerBox(QMessageBox::Ok, &boxes),
         Do([&] { ClickButton(dlg_, IDCANCEL); })});
    CInstrument* found = nullptr;
    // Looked up by name and not through piano_, which may no longer point to a live instrument
    // after the deletion.
    EXPECT_FALSE(FindInstrument(u"Piano", &found));
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(platform::ui::beepCount() - beeps, 2u) << "the exclamation before the first, the stop before the second";
    EXPECT_EQ(GetPortInstrument(1, 3), GetDefaultInstrument());
}

TEST_F(InstrumentTreeDialog, AControllerListDroppedOnTheRpnNodeBeepsAndOnTheControllerNodeBecomesTheInstrumentsList) {
    CWComPtr<CNameList> rpnBefore = piano_->GetRpnNames();
    unsigned beepsAfterRpn = 0, beeps = 0;
    CNameList* ctrlAfterRpn = nullptr;
    // Builds the three steps of one drag: press and start, hover over the target, release. They
    // are separate steps so that the dialog can process messages in between.
    auto drag = [&](const char16_t* target) {
        std::vector<vexil_test::ModalStep> steps;
        // The target is captured by value because the parameter is gone once drag returns, long
        // before the steps run.
        steps.push_back(Do([&, target] {
            const HTREEITEM from = Path(names_, {u"Controller Names", u"My Controllers"});
            const QPoint at = ItemPoint(names_, from);
            QTest::mousePress(WidgetOf(names_), Qt::LeftButton, Qt::NoModifier, at);
            // A press alone is just a click. Moving 8 pixels with the button held is what starts
            // the drag.
            Move(names_, at + QPoint(0, 8));
        }));
        steps.push_back(Do([&, target] {
            const HTREEITEM to = Path(instruments_, {u"Instruments", u"Piano", target});
            Move(instruments_, ItemPoint(instruments_, to));
        }));
        steps.push_back(Do([&, target] {
            const HTREEITEM to = Path(instruments_, {u"Instruments", u"Piano", target});
            // The release goes to the tree under the pointer, although the press was made in the
            // other one.
            QTest::mouseRelease(WidgetOf(instruments_), Qt::LeftButton, Qt::NoModifier, ItemPoint(instruments_, to));
        }));
        return steps;
    };
    std::vector<vexil_test::ModalStep> steps = drag(u"RPN Names");
    // Placed between the two drags, because the second one changes the controller list and a check
    // after Run could no longer tell what the first had done.
    steps.push_back(Do([&] {
        beepsAfterRpn = platform::ui::beepCount() - beeps;
        ctrlAfterRpn = piano_->GetControllerNames();
    }));
    for (auto& step : drag(u"Controller Names")) steps.push_back(std::move(step));
    steps.push_back(Do([&] { ClickButton(dlg_, IDCANCEL); }));
    // The steps above hold this variable by reference, so it is enough to set it after they are
    // built, as long as that is before Run.
    beeps = platform::ui::beepCount();
    Run(std::move(steps));
    EXPECT_EQ(beepsAfterRpn, 1u);
    EXPECT_NE(ctrlAfterRpn, controllers_);
    EXPECT_EQ(piano_->GetRpnNames().Get(), rpnBefore.Get());
    EXPECT_EQ(piano_->GetControllerNames().Get(), controllers_);
    EXPECT_EQ(platform::ui::beepCount() - beeps, 1u) << "the accepted drop makes no sound";
}

TEST_F(InstrumentTreeDialog, DroppingAListOnTheListItIsBasedOnChangesNothingAndABasedListTakesNoDrop) {
    // Patches B is created with Patches A as its base, so the first drag asks for a relation that
    // already exists.
    auto* derived = new CRealNameList(128, u"Patches B", patches_);
    GetPatchNameLists()->InsertNameListSorted(derived);
    // The same three steps as a drag between the trees, with both ends in the names tree. Both
    // texts are captured by value, since the steps outlive this call.
    auto drag = [&](const char16_t* from, const char16_t* to) {
        return std::vector<vexil_test::ModalStep>{
            Do([&, from] {
                const QPoint at = ItemPoint(names_, Path(names_, {u"Patch Names", from}));
                QTest::mousePress(WidgetOf(names_), Qt::LeftButton, Qt::NoModifier, at);
                Move(names_, at + QPoint(0, 8));
            }),
            Do([&, to] { Move(names_, ItemPoint(names_, Path(names_, {u"Patch Names", to}))); }),
            Do([&, to] {
                QTest::mouseRelease(WidgetOf(names_), Qt::LeftButton, Qt::NoModifier,
                                    ItemPoint(names_, Path(names_, {u"Patch Names", to})));
            })};
    };
    const unsigned start = platform::ui::beepCount();
    unsigned afterFirst = 0;
    bool asked = false;
    std::vector<vexil_test::ModalStep> steps = drag(u"Patches B", u"Patches A");
    // Looks right after the first drop: a question would be on screen now, and the beep count does
    // not yet include the second drag.
    steps.push_back(Do([&] {
        afterFirst = platform::ui::beepCount() - start;
        asked = vexil_test::visibleTopLevel<QMessageBox>() != nullptr;
    }));
    for (auto& step : drag(u"Patches A", u"Patches B")) steps.push_back(std::move(step));
    steps.push_back(Do([&] { ClickButton(dlg_, IDCANCEL); }));
    Run(std::move(steps));
    EXPECT_EQ(afterFirst, 0u);
    EXPECT_FALSE(asked) << "no question: B is already based on A";
    EXPECT_EQ(derived->GetBasedOn(), patches_);
    // Patches A still has no base after being dropped on Patches B, so the two lists do not end up
    // based on each other.
    EXPECT_EQ(patches_->GetBasedOn(), nullptr);
    EXPECT_EQ(platform::ui::beepCount() - start, 1u) << "a list with a base takes no drop";
}

// Where the item's image sits in its tree (client coordinates): just left of the text.
POINT ImageCentre(HWND tree, HTREEITEM item) {
    RECT r{};
    *reinterpret_cast<HTREEITEM*>(&r) = item;
    SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    // The rectangle covers the text alone, so its left edge is where the label begins. With a
    // label starting at x = 60 the sample is centred on x = 51.
    return POINT{r.left - 9, (r.top + r.bottom) / 2};
}

// The colours of a small square around a client point, so that two pictures can be compared.
std::vector<COLORREF> Patch(HWND window, POINT centre) {
    // Takes every second pixel from -6 to +6 both ways, 7 by 7, so 49 colours. The order is fixed
    // row by row, which lets two samples be compared with == position for position.
    std::vector<COLORREF> out;
    for (int dy = -6; dy <= 6; dy += 2)
        for (int dx = -6; dx <= 6; dx += 2) out.push_back(platform::ui::clientPixel(window, centre.x + dx, centre.y + dy));
    return out;
}

// True for an empty sample as well, so a caller has to make sure that pixels were really read.
bool AllWindowColour(const std::vector<COLORREF>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [](COLORREF c) { return c == GetSysColor(COLOR_WINDOW); });
}

TEST_F(InstrumentTreeDialog, NodesShowTheirKindsImageAndAFolderOpensWhenExpanded) {
    std::vector<COLORREF> rootClosed, rootOpen, piano, bankSelRoot;
    Run({Do([&] {
             const HTREEITEM root = Path(instruments_, {u"Instruments"});
             // Collapsing first gives a known state, whether or not the dialog opens with this
             // root expanded.
             SendMessageW(instruments_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root));
             // Has the tree paint what is pending now. Without it the pixels read next could still
             // show the state before the message.
             UpdateWindow(instruments_);
             rootClosed = Patch(instruments_, ImageCentre(instruments_, root));
             SendMessageW(instruments_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
             UpdateWindow(instruments_);
             rootOpen = Patch(instruments_, ImageCentre(instruments_, root));
             piano = Patch(instruments_, ImageCentre(instruments_, Path(instruments_, {u"Instruments", u"Piano"})));
             const HTREEITEM methods = Child(names_, nullptr, u"Bank Select");
             ASSERT_NE(methods, nullptr);
             UpdateWindow(names_);
             bankSelRoot = Patch(names_, ImageCentre(names_, methods));
         }),
         Do([&] { ClickButton(dlg_, IDCANCEL); })});
    // An empty sample means that the steps did not get as far as reading pixels, so the
    // comparisons below would say nothing about images.
    ASSERT_FALSE(rootClosed.empty());
    EXPECT_FALSE(AllWindowColour(rootClosed)) << "the root draws an image before its text";
    EXPECT_FALSE(AllWindowColour(piano));
    EXPECT_NE(rootClosed, rootOpen) << "an expanded folder shows its open image";
    EXPECT_NE(rootClosed, piano) << "an instrument is pictured unlike a folder";
    EXPECT_EQ(bankSelRoot, rootClosed) << "every collapsed root shares the folder image";
}

TEST_F(InstrumentTreeDialog, ADraggedListIsPicturedBesideThePointerAndCtrlAddsAndTakesAwayThePlusMark) {
    bool shownDuring = false, goneAfter = false;
    POINT pointerScreen{}, pictureAt{};
    std::vector<COLORREF> treeImage, pictureImage, markUp, markDown, markReleased;
    bool labelInked = false;
    // Samples the right end of the picture, where the plus mark appears. The centre is 7 pixels
    // in, so the sample reaches from 13 pixels to 1 pixel before the right edge.
    auto markOf = [&](HWND picture) {
        RECT c{};
        GetClientRect(picture, &c);
        return Patch(picture, POINT{c.right - 7, (c.top + c.bottom) / 2});
    };
    Run({Do([&] {
             const HTREEITEM from = Path(names_, {u"Controller Names", u"My Controllers"});
             UpdateWindow(names_);
             // Sampled before the press, so that a change of the item's look on being pressed
             // cannot get into the reference image.
             treeImage = Patch(names_, ImageCentre(names_, from));
             const QPoint at = ItemPoint(names_, from);
             QTest::mousePress(WidgetOf(names_), Qt::LeftButton, Qt::NoModifier, at);
             Move(names_, at + QPoint(0, 8));
         }),
         Do([&] {
             const HTREEITEM to = Path(instruments_, {u"Instruments", u"Piano", u"RPN Names"});
             const QPoint at = ItemPoint(instruments_, to);
             Move(instruments_, at);
             const HWND picture = dialog_->DragImageWindow();
             ASSERT_NE(picture, nullptr);
             shownDuring = IsWindowVisible(picture) != FALSE;
             RECT outer{};
             GetWindowRect(picture, &outer);
             pictureAt = POINT{outer.left, outer.top};
             RECT tree{};
             GetWindowRect(instruments_, &tree);
             // The point is relative to the tree's widget, which spans the whole window, so adding
             // the window's corner gives screen coordinates that can be compared with the
             // picture's.
             pointerScreen = POINT{tree.left + at.x(), tree.top + at.y()};
             UpdateWindow(picture);
             RECT c{};
             GetClientRect(picture, &c);
             // Centred on x = 10, so the sample covers x = 4 to 16, the image at the left end of
             // the picture.
             pictureImage = Patch(picture, POINT{2 + 8, (c.top + c.bottom) / 2});
             // Searches for one pixel in the text colour between the image and the mark. Starting
             // at 24 and ending before right - 14 keeps clear of both samples, so neither can pass
             // for the label. The scan stops at the first hit.
             for (int x = 24; x < c.right - 14 && !labelInked; ++x)
                 for (int y = 1; y < c.bottom - 1 && !labelInked; ++y)
                     labelInked = platform::ui::clientPixel(picture, x, y) == GetSysColor(COLOR_WINDOWTEXT);
             markUp = markOf(picture);
             // Pressed without a release, so Ctrl is still down when the next step samples the
             // mark.
             QTest::keyPress(WidgetOf(instruments_), Qt::Key_Control, Qt::ControlModifier);
         }),
         Do([&] {
             markDown = markOf(dialog_->DragImageWindow());
             QTest::keyRelease(WidgetOf(instruments_), Qt::Key_Control, Qt::NoModifier);
         }),
         Do([&] {
             markReleased = markOf(dialog_->DragImageWindow());
             vexil_test::typeKey(instruments_, Qt::Key_Escape);
         }),
         Do([&] {
             // Checked before the dialog is closed, so it is Escape that removed the picture. The
             // dialog itself must have survived that key for the click to work.
             goneAfter = dialog_->DragImageWindow() == nullptr;
             ClickButton(dlg_, IDCANCEL);
         })});
    EXPECT_TRUE(shownDuring);
    EXPECT_GT(pictureAt.x, pointerScreen.x) << "the picture sits right of the pointer, clear of the target";
    EXPECT_GT(pictureAt.y, pointerScreen.y);
    EXPECT_EQ(pictureImage, treeImage) << "the picture shows the dragged node's image";
    EXPECT_TRUE(labelInked) << "and its label";
    EXPECT_TRUE(AllWindowColour(markUp)) << "no plus mark without Ctrl";
    EXPECT_NE(markDown, markUp) << "pressing Ctrl redraws the picture with the plus mark";
    EXPECT_GT(std::count(markDown.begin(), markDown.end(), GetSysColor(COLOR_HIGHLIGHT)), 0);
    EXPECT_EQ(markReleased, markUp) << "releasing Ctrl takes it away";
    EXPECT_TRUE(goneAfter) << "Escape ends the drag and its picture";
    EXPECT_NE(piano_->GetControllerNames().Get(), controllers_) << "the cancelled drag dropped nothing";
}

TEST_F(InstrumentTreeDialog, OkWhileEditingOnlyEndsTheEditThenOkSavesMasterInsThatReadsBackTheSame) {
    bool openAfterFirstOk = false;
    const LONG_PTR result = Run({Do([&] {
                                     ClickItem(instruments_, Path(instruments_, {u"Instruments", u"Organ"}));
                                     vexil_test::typeKey(instruments_, Qt::Key_F2);
                                 }),
                                 Do([&] { QTest::keyClicks(WidgetOf(instruments_), "Harp"); }),
                                 Do([&] { ClickButton(dlg_, IDOK); }),
                                 Do([&] {
                                     // Needs both halves: the dialog is still open, and the label
                                     // edit is over. The second OK is then pressed with no edit in
                                     // progress.
                                     openAfterFirstOk = IsWindowVisible(dlg_) && EditOf(instruments_) == nullptr;
                                     ClickButton(dlg_, IDOK);
                                 })});
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(openAfterFirstOk);
    EXPECT_EQ(std::u16string(organ_->GetName()), u"Harp");
    // One change notice over both clicks: the OK that merely ended the edit did not add another.
    EXPECT_EQ(app_host_.changes, 1);
    const std::string saved = ReadFile(ConfigFile(kMasterInsFileName));
    EXPECT_NE(saved.find("[Harp]"), std::string::npos);
    EXPECT_NE(saved.find("[My Controllers]"), std::string::npos);

    // Read back into fresh lists, the definitions are the same.
    ShutdownNameLists();
    // The restart replaces the lists, so from here on instruments are looked up by name and the
    // fixture's pointers are left alone. It also leaves TearDown something to shut down.
    InitNameLists();
    ASSERT_TRUE(LoadInstrumentSettings(folder_.path()));
    CInstrument* harp = nullptr;
    EXPECT_TRUE(FindInstrument(u"Harp", &harp));
    EXPECT_TRUE(FindInstrument(u"Piano", &harp));
    SaveInstrumentDefinitions(ConfigFile("again.ins"));
    // Comparing the whole text also covers the order and layout of the entries, not just their
    // presence.
    EXPECT_EQ(ReadFile(ConfigFile("again.ins")), saved);
}

TEST_F(InstrumentTreeDialog, ANewBankLabelledOutOfRangeOrWithAMissingListBeepsAndGoesAValidOneSetsTheBank) {
    struct Typed {
        const char* text;
        bool refused;
    };
    // 16384 is one past the highest bank number, 5 is a valid number with a list that does not
    // exist, and 3 with an existing list is accepted. The refused ones come first, so the map must
    // still be empty after both.
    const Typed typed[] = {{"16384 = Patches A", true}, {"5 = Nowhere", true}, {"3 = Patches A", false}};
    std::vector<unsigned> beeps;
    std::vector<std::size_t> entries;
    const unsigned start = platform::ui::beepCount();
    std::vector<vexil_test::ModalStep> steps;
    for (const Typed& t : typed) {
        // Each round selects the banks node again, because the edit before it may have left the
        // selection elsewhere.
        steps.push_back(Do([&] {
            ClickItem(instruments_, Path(instruments_, {u"Instruments", u"Piano", u"Patch Names for Banks"}));
        }));
        steps.push_back(Do([&] {
            // Shift held down, then Insert: a new bank, its label being edited.
            QWidget* w = WidgetOf(instruments_);
            QTest::keyPress(w, Qt::Key_Shift);
            QTest::keyClick(w, Qt::Key_Insert, Qt::ShiftModifier);
            QTest::keyRelease(w, Qt::Key_Shift);
        }));
        steps.push_back([&, t] {
            const HWND edit = EditOf(instruments_);
            if (!edit) return false;  // the key that starts the edit is on its way
            // Selects the whole label the edit starts with, so that the typed text replaces it and
            // is not inserted into it.
            SendMessageW(edit, EM_SETSEL, 0, -1);
            QTest::keyClicks(WidgetOf(instruments_), t.text);
            return true;
        });
        steps.push_back(Do([&] { vexil_test::typeKey(instruments_, Qt::Key_Return); }));
        steps.push_back([&] {
            // Waits until the edit has closed, so the counts are taken after the label was
            // accepted or refused.
            if (EditOf(instruments_)) return false;
            // Counted from the start and not per round: two refusals and one success give 1, 2, 2.
            beeps.push_back(platform::ui::beepCount() - start);
            entries.push_back(piano_->PatchMap().size());
            return true;
        });
    }
    steps.push_back(Do([&] { ClickButton(dlg_, IDCANCEL); }));
    Run(std::move(steps));
    EXPECT_EQ(beeps, (std::vector<unsigned>{1, 2, 2}));
    EXPECT_EQ(entries, (std::vector<std::size_t>{0, 0, 1}));
    // An ASSERT, because the lines below read the first entry, which an empty map does not have.
    ASSERT_EQ(piano_->PatchMap().size(), 1u);
    EXPECT_EQ(CInstrument::KeyBank(piano_->PatchMap().begin()->first), 3);
    EXPECT_EQ(piano_->PatchMap().begin()->second.Get(), patches_);
}

TEST_F(InstrumentTreeDialog, ImportListsTheFilesInstrumentsAndTakesOnlyTheChosenOnes) {
    const std::filesystem::path file = ConfigFile("more.ins");
    {
        // The inner block closes the stream, so the whole text is on disk before the dialog opens
        // the file. Harp stands before Flute so that file order and sorted order differ.
        std::ofstream out(file);
        out << ".Instrument Definitions\n\n[Harp]\n\n[Flute]\n";
    }
    std::vector<std::u16string> offered;
    // Both flags start at the value that fails the test, so a step that never ran cannot pass for
    // a correct result.
    bool okAtFirst = true, okAfterChoice = false;
    std::vector<std::u16string> treeAfter;
    HWND chooser = nullptr;
    Run({Do([&] { ClickButton(dlg_, TreeDlg::kImport); }), vexil_test::acceptFileDialog(QString::fromStdString(file.string())),
         [&] {
             chooser = DialogWith(CImportInstrumentsDlg::kList);
             if (!chooser) return false;
             const HWND list = GetDlgItem(chooser, CImportInstrumentsDlg::kList);
             for (int i = 0; i < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) offered.push_back(RowText(list, i));
             okAtFirst = IsWindowEnabled(GetDlgItem(chooser, IDOK)) != FALSE;
             // Rows count from zero, so this picks Flute and leaves Harp unchosen.
             ClickRow(list, 1);
             return true;
         },
         Do([&] {
             okAfterChoice = IsWindowEnabled(GetDlgItem(chooser, IDOK)) != FALSE;
             ClickButton(chooser, IDOK);
         }),
         [&] {
             // Waits for the chooser to close before reading the tree, so that the import has been
             // carried out.
             if (DialogWith(CImportInstrumentsDlg::kList)) return false;
             treeAfter = ChildTexts(instruments_, Path(instruments_, {u"Instruments"}));
             ClickButton(dlg_, IDCANCEL);
             return true;
         }});
    EXPECT_EQ(offered, (std::vector<std::u16string>{u"Harp", u"Flute"})) << "in file order";
    EXPECT_FALSE(okAtFirst);
    EXPECT_TRUE(okAfterChoice);
    EXPECT_EQ(treeAfter, (std::vector<std::u16string>{u"Flute", u"Organ", u"Piano"}));
    CInstrument* found = nullptr;
    EXPECT_FALSE(FindInstrument(u"Harp", &found));
}

// The number prompts keep a number of their range and refuse one outside it.
TEST_F(InstrumentTreeDialog, BankAndPatchNumberPromptsTakeMinusOneUpToTheirLimit) {
    struct Case {
        bool bank;
        const char* typed;
        bool accepted;
        int value;
    };
    // Tries both ends of the bank range and the numbers just outside it: -1 and 16383 are taken,
    // -2 and 16384 refused. For patches the upper end is 127, with 128 refused.
    const Case cases[] = {{true, "-1", true, -1},    {true, "16383", true, 16383}, {true, "16384", false, 0},
                          {true, "-2", false, 0},    {false, "127", true, 127},    {false, "128", false, 0},
                          {false, "-1", true, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bank ? "bank " : "patch ") + c.typed);
        const int field = c.bank ? CBankNumberDlg::kField : CPatchNumberDlg::kField;
        int refusals = 0;
        HWND dialog = nullptr;
        std::vector<vexil_test::ModalStep> steps{[&] {
                                                      dialog = DialogWith(field);
                                                      if (!dialog) return false;
                                                      QTest::keyClicks(WidgetOf(GetDlgItem(dialog, field)), c.typed);
                                                      return true;
                                                  },
                                                  Do([&] { ClickButton(dialog, IDOK); })};
        // A refused number leaves the prompt open behind its message box. The box has to be
        // answered first and the prompt then cancelled, or DoModal would not return.
        if (!c.accepted) {
            steps.push_back(AnswerBox(QMessageBox::Ok, &refusals));
            steps.push_back(Do([&] { ClickButton(dialog, IDCANCEL); }));
        }
        vexil_test::whenModal(std::move(steps));
        LONG_PTR result = 0;
        int value = 0;
        if (c.bank) {
            // Opens with 5, which is none of the typed numbers, so an accepted case cannot pass on
            // the starting value.
            CBankNumberDlg prompt(5, nullptr);
            result = prompt.DoModal();
            value = prompt.m_value;
        } else {
            CPatchNumberDlg prompt(5, nullptr);
            result = prompt.DoModal();
            value = prompt.m_value;
        }
        EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL);
        EXPECT_EQ(refusals, c.accepted ? 0 : 1);
        // After a refusal the prompt was cancelled, so its value is not checked.
        if (c.accepted) {
            EXPECT_EQ(value, c.value);
        }
    }
}

}  // namespace
