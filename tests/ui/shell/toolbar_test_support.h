// Shared by the toolbar tests: a main window over a recording transport shell with one connected
// project, its document (with an undo history) and its time host, the bars of the window's
// table by row, and the gestures a user makes on them: a click on a field, typing into the
// editor that opens over it, choosing from a drop-down list.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/seq/seq.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_property_host.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/transport_test_support.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/toolbar_family.h"

namespace toolbar_test {

// The application object the toolbars measure with: the shared display fonts, and the user
// interface language the test asks for.
class ToolbarApp final : public CBaseApp {
public:
    explicit ToolbarApp(BOOL japanese) : CBaseApp(u"Vexil", u"4.0"), m_japanese(japanese) {
        CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    }
    BOOL IsJapaneseUI() override { return m_japanese; }

private:
    BOOL m_japanese;
};

// Rows of the main window's toolbar table.
enum Row { kTransportRow = 2, kMarkersRow = 3, kSelectRow = 4, kLoopRow = 5, kTempoRow = 7, kMetronomeRow = 9,
           kRecordRow = 10, kAutomationRow = 12, kSyncRow = 13 };

inline std::int64_t BarUticks(std::int32_t ticks) { return static_cast<std::int64_t>(ticks) * 65536; }

inline std::u16string BarText(const CWnd& window) { return platform::ui::windowText(window.m_hWnd); }

class ToolbarTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override { MakeWindow(FALSE); }
    void TearDown() override {
        DestroyWindow();
        GetPropDisplaySettings().smpteDisplay = FALSE;
        document_.reset();
        if (seq_) {
            EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        }
        seq_ = nullptr;
        app_.reset();
        vexil_test::UiAppTest::TearDown();
    }

    // A main window over the shell, with a connected project that is the active one.
    void MakeWindow(BOOL japanese) {
        app_.reset();
        app_ = std::make_unique<ToolbarApp>(japanese);
        if (!seq_) {
            seq_ = CSeq::CreateDefault();
            ASSERT_NE(seq_, nullptr);
            ASSERT_EQ(seq_->ConnectHost(), S_OK);
            vexil_test::AttachShellProject(shell_, seq_, &document_, &timeHost_);
        }
        shell_.active = seq_;
        frame_ = vexil_test::MakeShellFrame(shell_);
        ASSERT_NE(frame_, nullptr);
        frameHwnd_ = frame_->m_hWnd;
        app_->m_pMainWnd = frame_;
        frame_->MoveWindow(0, 0, 1400, 700, TRUE);
        frame_->ShowWindow(SW_SHOWNORMAL);
        shell_test::pump();
    }
    void DestroyWindow() {
        if (frame_ && IsWindow(frameHwnd_))
            frame_->DestroyWindow();
        frame_ = nullptr;
        if (app_)
            app_->m_pMainWnd = nullptr;
    }

    // The bar of a table row, shown.
    template <class Bar>
    Bar* ShownBar(int row) {
        CFlatBar* bar = frame_->GetToolbar(row);
        if (bar && !bar->IsWindowVisible()) {
            frame_->ToggleControlBar(bar);
            shell_test::pump();
        }
        return dynamic_cast<Bar*>(bar);
    }

    // The idle pass that refreshes every bar.
    void Idle() {
        frame_->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        frame_->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        shell_test::pump();
    }

    // Clicks a field; the steps run inside the editor that opens over it.
    void EditField(CWnd& field, std::vector<vexil_test::ModalStep> steps) {
        Idle();
        ASSERT_TRUE(field.IsWindowEnabled());
        vexil_test::whenModal(std::move(steps));
        QTest::mouseClick(platform::ui::qt::widgetOf(field.m_hWnd), Qt::LeftButton, {}, QPoint(4, 4));
        shell_test::pump();
        shell_test::pump();
        Idle();
    }
    // A step typing a text over the whole text of the editor of `bar` and ending with `key`.
    static vexil_test::ModalStep Type(CToolBarFamily* bar, QString text, Qt::Key key) {
        return [bar, text, key] {
            CCellPropEditCtrl* editor = bar->GetActiveEditor();
            if (!editor || !editor->m_hWnd || GetFocus() != editor->m_hWnd)
                return false;
            SendMessageW(editor->m_hWnd, EM_SETSEL, 0, -1);
            QTest::keyClicks(platform::ui::qt::widgetOf(editor->m_hWnd), text);
            vexil_test::typeKey(editor->m_hWnd, key);
            return true;
        };
    }

    // Chooses item `index` of a drop-down list the way a user does: a click opens the list, a
    // click on the item chooses it.
    void Choose(CWnd& combo, int index) {
        Idle();
        ASSERT_TRUE(combo.IsWindowEnabled());
        QWidget* window = platform::ui::qt::widgetOf(combo.m_hWnd);
        auto* box = window ? window->findChild<QComboBox*>() : nullptr;
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(6, window->height() / 2));
        shell_test::pump();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(list->isVisible());
        const QRect item = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        shell_test::pump();
        Idle();
    }

    vexil_test::ScopedRegistryFolder registry_;
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    std::unique_ptr<ToolbarApp> app_;
    CSeq* seq_ = nullptr;
    std::unique_ptr<vexil_test::FakeProjectDocument> document_;
    vexil_test::FakeTimeHostProvider timeHost_;
    vexil_test::FakeTransportShell shell_;
    CMainFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
};

}  // namespace toolbar_test
