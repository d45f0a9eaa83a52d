// The tree control through real input: text asked of the parent, children inserted when an item
// first expands, a click selecting, label editing kept by Enter and dropped by Escape, the start
// of a drag, a right click and keys reported to the parent, deletion reported children first;
// check boxes flipped by a click and painted, several items carrying the selection.
#include <gtest/gtest.h>

#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/tree_view.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/ui_modal_driver.h"

namespace {

// Drives a tree control through Qt mouse and key events and through window messages, then checks
// both what it reports and the state it keeps. The fixture gives the control a parent whose
// WM_NOTIFY handler supplies text and images, adds the root's children on their first expansion
// and logs the other notifications in vectors. Tests compare those vectors with answers read back
// from the control. After simulated input they drain the queue with pumpAll before checking, so
// that queued work is done too.
class TreeViewTest : public vexil_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        parent_ = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 300});
        tree_ = CreateWindowExW(0, u"SysTreeView32", u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_SHOWSELALWAYS, 10, 10,
                                250, 250, parent_, reinterpret_cast<HMENU>(std::uintptr_t{40}), nullptr, nullptr);
        ASSERT_NE(tree_, nullptr);
        // The closure holds this fixture's address, so it must not outlive the fixture; WindowTest
        // empties the map before and after each test. It is installed after the tree is created,
        // so anything the tree sends during its own creation goes to DefWindowProcW instead.
        vexil_test::answers()[parent_] = [this](UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
            if (msg != WM_NOTIFY) return false;
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            *result = 0;
            // This code is handled and returned from first because its lParam points to
            // NMTVDISPINFOW, not to the NMTREEVIEWW that the cast further down assumes.
            if (header->code == TVN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMTVDISPINFOW*>(lParam);
                if (info->item.mask & TVIF_TEXT) {
                    const std::u16string& text = texts_[info->item.lParam];
                    // The count of size() + 1 takes the terminating null along. The copy goes into
                    // the buffer the control supplies, so the texts used here must be short enough
                    // to fit it.
                    std::copy_n(text.c_str(), text.size() + 1, info->item.pszText);
                }
                if (info->item.mask & TVIF_IMAGE) info->item.iImage = 0;
                if (info->item.mask & TVIF_SELECTEDIMAGE) info->item.iSelectedImage = 1;
                return true;
            }
            // The cast is made for every remaining code, but nm is read only under codes that
            // really carry this structure. Label, key and item-change notifications cast lParam
            // again to their own types.
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
            // Data 1 is the root. Its children are inserted while the control is still waiting for
            // the answer, and the result stays 0, which lets the expansion go on. The flag keeps a
            // later expansion from adding the same two children again.
            if (header->code == TVN_ITEMEXPANDINGW && nm->itemNew.lParam == 1 && !expandedOnce_) {
                expandedOnce_ = true;
                Insert(nm->itemNew.hItem, 11, u"child one", 0);
                Insert(nm->itemNew.hItem, 12, u"child two", 0);
            }
            if (header->code == TVN_ENDLABELEDITW) {
                auto* info = reinterpret_cast<NMTVDISPINFOW*>(lParam);
                // A null pszText means the edit was cancelled; the marker text gives that case an
                // entry of its own. The result stays 0, so the control is not told to take the new
                // text.
                ended_.push_back(info->item.pszText ? std::u16string(info->item.pszText) : u"(cancelled)");
                return true;
            }
            if (header->code == TVN_DELETEITEMW) deleted_.push_back(nm->itemOld.lParam);
            if (header->code == TVN_BEGINDRAGW) dragged_.push_back(nm->itemNew.lParam);
            if (header->code == TVN_SELCHANGEDW) selected_.push_back(nm->itemNew.lParam);
            if (header->code == TVN_KEYDOWN) keys_.push_back(reinterpret_cast<NMTVKEYDOWN*>(lParam)->wVKey);
            if (header->code == NM_RCLICK) ++rightClicks_;
            if (header->code == TVN_ITEMCHANGEDW) {
                auto* change = reinterpret_cast<NMTVITEMCHANGE*>(lParam);
                // Only the state image bits are kept, so a change to other bits would be logged
                // with equal old and new values rather than being dropped.
                changes_.push_back({change->lParam, change->uStateOld & TVIS_STATEIMAGEMASK,
                                    change->uStateNew & TVIS_STATEIMAGEMASK});
            }
            return true;
        };
        root_ = Insert(nullptr, 1, u"root", I_CHILDRENCALLBACK);
        Insert(nullptr, 2, u"second", 0);
    }
    HTREEITEM Insert(HTREEITEM parent, LPARAM data, const char16_t* text, int children) {
        // The text is stored before the item is sent, so a request for it that arrives during the
        // insertion already finds it.
        texts_[data] = text;
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent ? parent : TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
        // The control gets no text of its own and has to ask the parent each time, which finds the
        // string in texts_ by the item's lParam.
        insert.item.pszText = LPSTR_TEXTCALLBACKW;
        insert.item.cChildren = children;
        insert.item.lParam = data;
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    }
    // Turns an item into a point that QTest can click. The item rectangle is in client
    // coordinates, while the widget is addressed from the window's outer corner, so the point goes
    // through screen coordinates and the outer origin is subtracted. The button is taken to lie 6
    // pixels left of the text, which suits rows without a check box or image.
    QPoint Point(HTREEITEM item, bool onButton = false) {
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        // The handle travels in the first bytes of the rectangle that the answer overwrites, and
        // TRUE asks for the text part alone. The result is not checked, so the item must be
        // visible: one under a collapsed parent has no rectangle.
        SendMessageW(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        POINT p{onButton ? r.left - 6 : (r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tree_, &p);
        RECT outer{};
        GetWindowRect(tree_, &outer);
        return QPoint(p.x - outer.left, p.y - outer.top);
    }
    QWidget* Widget() { return platform::ui::qt::widgetOf(tree_); }
    // Pass a null item for TVGN_CARET, which asks about the whole tree and not about a neighbour.
    HTREEITEM Next(HTREEITEM item, WPARAM how) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    }

    HWND parent_ = nullptr;
    HWND tree_ = nullptr;
    HTREEITEM root_ = nullptr;
    std::map<LPARAM, std::u16string> texts_;
    bool expandedOnce_ = false;
    std::vector<std::u16string> ended_;
    std::vector<LPARAM> deleted_, dragged_, selected_;
    std::vector<WORD> keys_;
    int rightClicks_ = 0;
    // One logged item change; the defaulted comparison lets a test compare the whole vector at
    // once.
    struct Change {
        LPARAM data;
        UINT oldImage, newImage;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> changes_;

    // Fails the test if the control does not know the item. The reply is masked again so that bits
    // nobody asked for cannot disturb an equality check.
    UINT State(HTREEITEM item, UINT mask) {
        TVITEMW record{};
        record.mask = TVIF_HANDLE | TVIF_STATE;
        record.hItem = item;
        record.stateMask = mask;
        EXPECT_TRUE(SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)));
        return record.state & mask;
    }
    // Bits outside the mask keep their value, so TVIS_SELECTED can be set on an item without
    // touching the caret.
    void SetState(HTREEITEM item, UINT state, UINT mask) {
        TVITEMW record{};
        record.mask = TVIF_HANDLE | TVIF_STATE;
        record.hItem = item;
        record.state = state;
        record.stateMask = mask;
        SendMessageW(tree_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record));
    }
};

TEST_F(TreeViewTest, TheBoxExpandsOnDemandAClickSelectsAndKeysRightClicksAndDragsReachTheParent) {
    EXPECT_EQ(Next(root_, TVGN_CHILD), nullptr) << "children come with the first expansion";
    QTest::mouseClick(Widget(), Qt::LeftButton, Qt::NoModifier, Point(root_, true));
    vexil_test::pumpAll();
    const HTREEITEM child = Next(root_, TVGN_CHILD);
    ASSERT_NE(child, nullptr);
    EXPECT_NE(Next(child, TVGN_NEXT), nullptr);
    QTest::mouseClick(Widget(), Qt::LeftButton, Qt::NoModifier, Point(child));
    vexil_test::pumpAll();
    EXPECT_EQ(Next(nullptr, TVGN_CARET), child);
    EXPECT_EQ(selected_, std::vector<LPARAM>{11});
    // Down moves the caret from item 11 to item 12. Delete is merely reported: the item is still
    // there when the root is deleted below.
    vexil_test::typeKey(tree_, Qt::Key_Down);
    vexil_test::typeKey(tree_, Qt::Key_Delete);
    QTest::mouseClick(Widget(), Qt::RightButton, Qt::NoModifier, Point(child));
    vexil_test::pumpAll();
    // The right click on item 11 adds no third entry, so it reaches the parent without moving the
    // caret.
    EXPECT_EQ(selected_, (std::vector<LPARAM>{11, 12}));
    EXPECT_EQ(keys_, (std::vector<WORD>{VK_DOWN, VK_DELETE}));
    EXPECT_EQ(rightClicks_, 1);
    // A press moved a few pixels starts a drag of the pressed item.
    const QPoint at = Point(child);
    QTest::mousePress(Widget(), Qt::LeftButton, Qt::NoModifier, at);
    // The event is built by hand because a drag needs the left button in the held buttons while
    // the button that caused the event is none.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(0, 6)), Widget()->mapToGlobal(QPointF(at + QPoint(0, 6))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Widget(), &move);
    QTest::mouseRelease(Widget(), Qt::LeftButton, Qt::NoModifier, at + QPoint(0, 6));
    vexil_test::pumpAll();
    EXPECT_EQ(dragged_, std::vector<LPARAM>{11});
    // Deleting the root reports its children before it.
    SendMessageW(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(root_));
    // The later child goes first: 12, then 11, then the root itself. Item 2 is a sibling of the
    // root and is not reported, and the caret, which was inside the deleted branch, ends up
    // nowhere instead of moving to item 2.
    EXPECT_EQ(deleted_, (std::vector<LPARAM>{12, 11, 1}));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), nullptr);
}

TEST_F(TreeViewTest, LabelEditingIsKeptByEnterAndDroppedByEscape) {
    const HTREEITEM second = Next(root_, TVGN_NEXT);
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, std::u16string(u"renamed")},
                                        std::pair{Qt::Key_Escape, std::u16string(u"(cancelled)")}}) {
        const auto edit = reinterpret_cast<HWND>(SendMessageW(tree_, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(second)));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(tree_, TVM_GETEDITCONTROL, 0, 0)), edit);
        // This holds in the second round too, after "renamed" was accepted with Enter, because the
        // text comes from texts_ and the handler never changes it.
        EXPECT_EQ(platform::ui::windowText(edit), u"second");
        // The typed word replaces the old label instead of extending it, so the edit has to open
        // with its text selected; otherwise Enter would report a mix of both.
        QTest::keyClicks(platform::ui::qt::widgetOf(edit), "renamed");
        vexil_test::typeKey(edit, key);
        vexil_test::pumpAll();
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(tree_, TVM_GETEDITCONTROL, 0, 0)), nullptr);
        ASSERT_FALSE(ended_.empty());
        EXPECT_EQ(ended_.back(), expected);
    }
    // One entry per round shows that closing the edit does not report its end a second time.
    EXPECT_EQ(ended_.size(), 2u);
}

TEST_F(TreeViewTest, ACheckBoxFlipsOnAClickTellsTheParentAndPaintsItsTick) {
    // The style is added before the item is inserted, so the item gets its box from the start.
    // State image 1 is the empty box and 2 the ticked one; the macro shifts the index left by 12
    // bits, giving 0x1000 and 0x2000.
    SetWindowLongW(tree_, GWL_STYLE, GetWindowLongW(tree_, GWL_STYLE) | TVS_CHECKBOXES);
    const HTREEITEM boxed = Insert(nullptr, 3, u"boxed", 0);
    EXPECT_EQ(State(boxed, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1)) << "a new item starts unchecked";
    // The box sits before the text on the item's row.
    RECT row{};
    *reinterpret_cast<HTREEITEM*>(&row) = boxed;
    ASSERT_TRUE(SendMessageW(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&row)));
    TVHITTESTINFO hit{};
    // An x of -1 stands for "not found" and is caught by the assertion after the loop.
    hit.pt = POINT{-1, (row.top + row.bottom) / 2};
    for (int x = 0; x < row.left; ++x) {
        TVHITTESTINFO at{POINT{x, hit.pt.y}, 0, nullptr};
        SendMessageW(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&at));
        if (at.hItem == boxed && at.flags == TVHT_ONITEMSTATEICON) {
            // The scan runs from the left, so x is the first column that counts as the box; 2 more
            // pixels bring the point inside it.
            hit.pt.x = x + 2;
            break;
        }
    }
    ASSERT_GE(hit.pt.x, 0) << "no check box on the row";
    // Counts dark pixels in a square of 9 by 9 around the middle of the row, after forcing a
    // repaint so that the current state is on screen. A pixel is dark when its three channels add
    // up to less than 330 of 765. A failed GetPixel returns all bits set, which adds up to 765 and
    // so is not counted.
    auto tickPixels = [&] {
        RedrawWindow(tree_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = GetDC(tree_);
        int dark = 0;
        for (int y = hit.pt.y - 4; y <= hit.pt.y + 4; ++y)
            for (int x = hit.pt.x; x < hit.pt.x + 9; ++x) {
                const COLORREF c = GetPixel(dc, x, y);
                if ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 330) ++dark;
            }
        ReleaseDC(tree_, dc);
        return dark;
    };
    EXPECT_EQ(tickPixels(), 0);
    // Same conversion as in Point, which cannot be used here because it aims at the text or the
    // button, not at the box.
    POINT screen = hit.pt;
    ClientToScreen(tree_, &screen);
    RECT outer{};
    GetWindowRect(tree_, &outer);
    const QPoint click(screen.x - outer.left, screen.y - outer.top);
    QTest::mouseClick(Widget(), Qt::LeftButton, Qt::NoModifier, click);
    vexil_test::pumpAll();
    EXPECT_EQ(State(boxed, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    EXPECT_GT(tickPixels(), 0);
    QTest::mouseClick(Widget(), Qt::LeftButton, Qt::NoModifier, click);
    vexil_test::pumpAll();
    EXPECT_EQ(State(boxed, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    EXPECT_EQ(tickPixels(), 0);
    EXPECT_EQ(changes_, (std::vector<Change>{{3, INDEXTOSTATEIMAGEMASK(1), INDEXTOSTATEIMAGEMASK(2)},
                                             {3, INDEXTOSTATEIMAGEMASK(2), INDEXTOSTATEIMAGEMASK(1)}}));
    EXPECT_TRUE(selected_.empty()) << "a click on the box leaves the caret alone";
}

TEST_F(TreeViewTest, AnImageListDrawsEachRowsImageBeforeItsTextAskingTheParentAndPicturesTheDraggedItem) {
    // Two solid images: 0 red (the parent's answer for an item), 1 blue (for a selected item).
    const HDC screen = GetDC(tree_);
    const HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the window's DC: a fresh memory DC holds a monochrome bitmap, and
    // one made to match it would lose the colours.
    const HBITMAP strip = CreateCompatibleBitmap(screen, 32, 16);
    const HGDIOBJ old = SelectObject(dc, strip);
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    const RECT left{0, 0, 16, 16}, right{16, 0, 32, 16};
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    // The strip must leave the DC before the image list reads it, as a bitmap still selected in a
    // DC cannot be used there.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(tree_, screen);
    DeleteObject(red);
    DeleteObject(blue);
    const HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 2, 0);
    // The strip of 32 pixels is cut into two images of 16, and the result is the index of the
    // first. The list keeps its own copy, so the strip can be deleted next.
    ASSERT_EQ(ImageList_Add(images, strip, nullptr), 0);
    DeleteObject(strip);

    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = LPSTR_TEXTCALLBACKW;
    // Both images are left to the parent, which answers 0 for the normal one and 1 for the
    // selected one, so the colour drawn shows which question was asked.
    insert.item.iImage = insert.item.iSelectedImage = I_IMAGECALLBACK;
    insert.item.lParam = 3;
    texts_[3] = u"pictured";
    const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    auto textRect = [&] {
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        SendMessageW(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        return r;
    };
    const RECT before = textRect();
    EXPECT_EQ(SendMessageW(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images)), 0);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(tree_, TVM_GETIMAGELIST, TVSIL_NORMAL, 0)), images);
    const RECT after = textRect();
    EXPECT_EQ(after.left - before.left, 16 + 3) << "the text moves right by the image and its gap";
    // Finds the middle of the image from the text rectangle: 2 pixels in to the label, back 19 for
    // image and gap, then half an image on. With after.left at 40 the image starts at 23 and its
    // centre is 31.
    const POINT centre{after.left + 2 - 19 + 8, (after.top + after.bottom) / 2};
    auto pixel = [&] {
        RedrawWindow(tree_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return platform::ui::clientPixel(tree_, centre.x, centre.y);
    };
    EXPECT_EQ(pixel(), RGB(255, 0, 0));
    SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(pixel(), RGB(0, 0, 255)) << "a selected item shows its selected image";
    TVHITTESTINFO hit{centre, 0, nullptr};
    SendMessageW(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.hItem, item);
    EXPECT_EQ(hit.flags, TVHT_ONITEMICON);

    const auto drag = reinterpret_cast<HIMAGELIST>(SendMessageW(tree_, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
    ASSERT_NE(drag, nullptr);
    EXPECT_NE(drag, images);
    EXPECT_EQ(ImageList_GetImageCount(drag), 1);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(drag, &cx, &cy);
    // The rectangle has 2 pixels of margin on each side of the label, hence the 4 taken off its
    // width.
    EXPECT_GE(cx, 16 + 3 + (after.right - after.left - 4)) << "the image and the whole label";
    EXPECT_GE(cy, 16);
    ImageList_Destroy(drag);
    EXPECT_EQ(SendMessageW(tree_, TVM_CREATEDRAGIMAGE, 0, 0), 0) << "no item, no picture";
    // The list is taken out of the tree before it is destroyed, because the control does not own
    // it and would go on drawing from a dead handle.
    SendMessageW(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    ImageList_Destroy(images);
}

TEST_F(TreeViewTest, SeveralItemsCarryTheSelectionAndTheCaretMovesOnlyItsOwn) {
    const HTREEITEM second = Next(root_, TVGN_NEXT);
    const HTREEITEM third = Insert(nullptr, 3, u"third", 0);
    SetState(root_, TVIS_SELECTED, TVIS_SELECTED);
    SetState(third, TVIS_SELECTED, TVIS_SELECTED);
    // Moving the caret selects its new item but leaves alone the two items selected through
    // SetState, as neither of them was the caret.
    SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(second));
    EXPECT_TRUE(State(root_, TVIS_SELECTED) && State(second, TVIS_SELECTED) && State(third, TVIS_SELECTED));
    SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(third));
    EXPECT_FALSE(State(second, TVIS_SELECTED)) << "the old caret gives its selection up";
    EXPECT_TRUE(State(root_, TVIS_SELECTED) && State(third, TVIS_SELECTED));

    // The children arrive with the first expansion; collapsed again they are skipped.
    SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root_));
    const HTREEITEM childOne = Next(root_, TVGN_CHILD);
    ASSERT_NE(childOne, nullptr);
    const HTREEITEM childTwo = Next(childOne, TVGN_NEXT);
    EXPECT_EQ(Next(root_, TVGN_NEXTVISIBLE), childOne);
    SendMessageW(tree_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root_));
    // The children still exist, yet the walk goes from the root straight to its sibling, because
    // an item under a collapsed parent does not count as visible.
    EXPECT_EQ(Next(root_, TVGN_NEXTVISIBLE), second);
    EXPECT_EQ(Next(second, TVGN_PREVIOUSVISIBLE), root_);
    EXPECT_EQ(Next(root_, TVGN_PREVIOUSVISIBLE), nullptr);

    // A caret may go into a collapsed parent when asked to keep it closed; otherwise it opens.
    SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET | TVSI_KEEPCOLLAPSED, reinterpret_cast<LPARAM>(childOne));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), childOne);
    EXPECT_FALSE(State(root_, TVIS_EXPANDED));
    // The flag is missing this time, so the same kind of move opens the parent to show the new
    // caret.
    SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(childTwo));
    EXPECT_TRUE(State(root_, TVIS_EXPANDED));
    // Collapsing over the caret hands caret and selection to the parent.
    SendMessageW(tree_, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root_));
    EXPECT_EQ(Next(nullptr, TVGN_CARET), root_);
    EXPECT_FALSE(State(childTwo, TVIS_SELECTED));
    EXPECT_TRUE(State(root_, TVIS_SELECTED));
}

}  // namespace
