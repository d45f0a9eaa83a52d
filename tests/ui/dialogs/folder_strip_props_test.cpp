// A folder strip of the track pane opens the folder properties dialog as a user does: a
// double-click outside its controls or the strip menu's item. OK gives the folder the typed name
// and description as one undo step (undone and redone); Cancel, or OK with nothing changed,
// leaves the folder and the undo history alone.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <string>

#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/views/track/tv_track_pane_fixture.h"
#include "ui/dialogs/report/folder_track_props_dlg.h"

namespace {

HWND OpenFolderDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (GetDlgItem(h, CFolderTrackPropsDlg::kHiddenCount) && IsWindowVisible(h)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

void Click(HWND control) {
    QTest::mouseClick(platform::ui::qt::widgetOf(control), Qt::LeftButton, {}, QPoint(5, 5));
}

class FolderStripPropsTest : public track_pane_test::TrackPaneTest {
protected:
    void SetUp() override {
        TrackPaneTest::SetUp();
        if (HasFatalFailure()) return;
        SetFolderPropsDialog(&dialogs_);
        folder_ = MakeFolder({3, 4});
        CFolderTrack* f = nullptr;
        ASSERT_EQ(Folders()->GetFolder(folder_, &f), S_OK);
        f->SetName(u"Strings");
        f->SetDescription(u"Section");
        Rebuild();
        strip_ = dynamic_cast<CTVFolderTrackStrip*>(StripAt(2));
        ASSERT_NE(strip_, nullptr);
    }
    void TearDown() override {
        SetFolderPropsDialog(nullptr);
        TrackPaneTest::TearDown();
    }
    std::u16string Name() {
        CFolderTrack* f = nullptr;
        CString text;
        if (SUCCEEDED(Folders()->GetFolder(folder_, &f)) && f) f->GetName(&text);
        return text.str();
    }
    std::u16string Description() {
        CFolderTrack* f = nullptr;
        CString text;
        if (SUCCEEDED(Folders()->GetFolder(folder_, &f)) && f) f->GetDescription(&text);
        return text.str();
    }
    // In the dialog when it opens: the texts shown, then the typed ones (none: left as they are)
    // and OK or Cancel.
    vexil_test::ModalStep Answer(const QString& name, const QString& description, bool ok) {
        return [this, name, description, ok] {
            HWND h = OpenFolderDialog();
            if (!h) return false;
            shownName_ = platform::ui::windowText(GetDlgItem(h, CFolderTrackPropsDlg::kName));
            for (const auto& [id, text] : {std::pair{CFolderTrackPropsDlg::kName, name},
                                           std::pair{CFolderTrackPropsDlg::kDescription, description}}) {
                if (text.isEmpty()) continue;
                const HWND item = GetDlgItem(h, id);
                SetFocus(item);
                SendMessageW(item, EM_SETSEL, 0, -1);
                QTest::keyClicks(platform::ui::qt::widgetOf(item), text);
            }
            Click(GetDlgItem(h, ok ? IDOK : IDCANCEL));
            return true;
        };
    }
    // A point of the strip where it has no control: its right edge, past the header's buttons
    // and the description box.
    QPoint Body() {
        RECT r{};
        strip_->GetClientRect(&r);
        return QPoint(r.right - 2, r.bottom - 10);
    }

    CProgramFolderPropsDialog dialogs_;
    std::int32_t folder_ = -1;
    CTVFolderTrackStrip* strip_ = nullptr;
    std::u16string shownName_;
};

TEST_F(FolderStripPropsTest, ADoubleClickOnTheBodyEditsTheFolderAsOneUndoStep) {
    ASSERT_EQ(strip_->ControlFromPoint(POINT{Body().x(), Body().y()}), nullptr);
    const int depth = history.GetCount();
    vexil_test::whenModal({Answer("Violins", "First desk", true)});
    QTest::mouseDClick(Widget(strip_), Qt::LeftButton, {}, Body());
    strip_test::stripPump();
    EXPECT_EQ(shownName_, u"Strings");
    EXPECT_EQ(Name(), u"Violins");
    EXPECT_EQ(Description(), u"First desk");
    ASSERT_EQ(history.GetCount(), depth + 1);
    EXPECT_EQ(strip_->GetName(), CString(u"Violins")) << "the strip reads the folder again";

    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Name(), u"Strings");
    EXPECT_EQ(Description(), u"Section");
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Name(), u"Violins");
    EXPECT_EQ(Description(), u"First desk");
}

TEST_F(FolderStripPropsTest, TheStripMenuOpensTheDialogAndCancelOrNoChangeLeavesAllAlone) {
    const int depth = history.GetCount();
    // Right-click in the body: the strip menu, its last item the folder's properties.
    vexil_test::whenModal({[] {
                               auto* m = vexil_test::visibleTopLevel<QMenu>();
                               if (!m) return false;
                               QTest::keyClick(m, Qt::Key_P);
                               return true;
                           },
                           Answer("Violas", "", false)});
    QTest::mouseClick(Widget(strip_), Qt::RightButton, {}, Body());
    strip_test::stripPump();
    EXPECT_EQ(shownName_, u"Strings") << "the dialog opened";
    EXPECT_EQ(Name(), u"Strings");
    EXPECT_EQ(history.GetCount(), depth);

    // OK without typing changes nothing and records nothing.
    shownName_.clear();
    vexil_test::whenModal({Answer("", "", true)});
    QTest::mouseDClick(Widget(strip_), Qt::LeftButton, {}, Body());
    strip_test::stripPump();
    EXPECT_EQ(shownName_, u"Strings");
    EXPECT_EQ(history.GetCount(), depth);
    EXPECT_EQ(Description(), u"Section");
}

}  // namespace
