// The insert-track question and the apply-effects options, answered by clicks: Insert in the
// track view of a project without a current track asks which kind of track to make (audio
// first), makes the chosen kind as one undo step, and makes none on Cancel; each apply dialog
// shows its switch on and hands back what OK leaves in it, and Cancel hands back nothing.
#include "tests/ui/views/console/console_window_fixture.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/seq/track.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/commands/edit_prompts.h"
#include "ui/commands/journal_factory.h"
#include "ui/commands/track_folder_edits.h"
#include "ui/dialogs/edit_command_dialogs.h"
#include "ui/dialogs/media/track_fx_prompts.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view.h"

namespace {

HWND TpDialogWith(int id) {
    const HWND active = GetActiveWindow();
    return active && GetDlgItem(active, id) ? active : nullptr;
}
bool TpChecked(HWND dialog, int id) {
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
// Reads the dialog's check states of `ids` into `checks` (when given), then clicks `clicks` in turn.
vexil_test::ModalStep TpAnswer(int mark, std::vector<int> clicks, std::vector<int> ids = {},
                               std::vector<bool>* checks = nullptr) {
    return [=] {
        const HWND dialog = TpDialogWith(mark);
        if (!dialog) return false;
        if (checks)
            for (int id : ids) checks->push_back(TpChecked(dialog, id));
        for (int id : clicks) {
            QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
            if (!w) return false;
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        }
        return true;
    };
}

class InsertTrackTypeTest : public console_window_test::ConsoleWindowTest {
protected:
    void SetUp() override {
        ConsoleWindowTest::SetUp();
        if (HasFatalFailure()) return;
        SetChangeJournalFactory(&ChangeJournalFactory());
        SetTrackFolderEdits(&edits_);
        SetEditCommandPrompts(&prompts_);
        ASSERT_TRUE(NewProject(0, 0).empty());
        ASSERT_EQ(doc_->GetCurrentTrack(), -1);
        // New tracks take their ids from the graph and join its track order, as in the program.
        graph_->givesTrackIds = true;
        graph_->consumedIdsJoinTracks = true;
        for (CView* v : doc_->GetViews())
            if (auto* f = dynamic_cast<CTrackViewFrame*>(v->GetParentFrame())) pane_ = f->GetTrackView();
        ASSERT_NE(pane_, nullptr);
    }
    void TearDown() override {
        SetEditCommandPrompts(nullptr);
        SetTrackFolderEdits(nullptr);
        SetChangeJournalFactory(nullptr);
        ConsoleWindowTest::TearDown();
    }
    // Insert pressed in the track pane with the dialog answered by the steps.
    void InsertKey(std::vector<vexil_test::ModalStep> steps) {
        vexil_test::whenModal(steps);
        pane_->SetFocus();
        QTest::keyClick(WidgetOf(pane_), Qt::Key_Insert);
        Pump();
    }
    std::int32_t OnlyTrack() {
        const std::vector<std::int32_t> ids = doc_->GetSeq()->GetAllTrackIds();
        return ids.size() == 1 ? ids.front() : -1;
    }
    CTVStripBase* StripOf(std::int32_t id) {
        for (CTVStripBase* s : pane_->GetStrips())
            if (s && s->GetObjectId() == id) return s;
        return nullptr;
    }
    bool ShowsStripOf(std::int32_t id) { return StripOf(id) && IsWindowVisible(StripOf(id)->m_hWnd); }
    QImage PanePicture() { return WidgetOf(pane_)->grab().toImage(); }
    // The pixels inside the track's strip that differ between two pictures of the pane.
    int ChangedInStrip(std::int32_t id, const QImage& before, const QImage& after) {
        CTVStripBase* strip = StripOf(id);
        if (!strip || before.size() != after.size()) return 0;
        RECT r{};
        ::GetWindowRect(strip->m_hWnd, &r);
        POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
        ::ScreenToClient(pane_->m_hWnd, &topLeft);
        ::ScreenToClient(pane_->m_hWnd, &bottomRight);
        const qreal scale = after.devicePixelRatio();
        int changed = 0;
        for (int y = std::max(0, int(topLeft.y * scale)); y < std::min(after.height(), int(bottomRight.y * scale)); ++y)
            for (int x = std::max(0, int(topLeft.x * scale)); x < std::min(after.width(), int(bottomRight.x * scale)); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) ++changed;
        return changed;
    }

    CTrackFolderEdits edits_;
    CProgramEditPrompts prompts_;
    CTrackView* pane_ = nullptr;
};

TEST_F(InsertTrackTypeTest, InsertWithoutACurrentTrackMakesTheKindChosenAsOneStep) {
    // Cancel: nothing is made.
    std::vector<bool> shown;
    InsertKey({TpAnswer(CInsertTrackTypeDlg::kFirstKind, {IDCANCEL}, {1701, 1702}, &shown)});
    EXPECT_EQ(shown, (std::vector<bool>{true, false})) << "an audio track is offered first";
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 0);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);

    // The second kind: a MIDI track, shown in the pane.
    const QImage empty = PanePicture();
    InsertKey({TpAnswer(CInsertTrackTypeDlg::kFirstKind, {1702, IDOK})});
    ASSERT_EQ(doc_->GetTrackCount(FALSE), 1);
    const std::int32_t midi = OnlyTrack();
    ASSERT_NE(doc_->GetTrackById(midi), nullptr);
    EXPECT_FALSE(doc_->GetTrackById(midi)->IsAudioTrack());
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    EXPECT_TRUE(ShowsStripOf(midi));
    EXPECT_GT(ChangedInStrip(midi, empty, PanePicture()), 0) << "the new strip is painted";
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc_->GetTrackCount(FALSE), 0);
    Key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(doc_->GetTrackCount(FALSE), 1);
    EXPECT_EQ(OnlyTrack(), midi);
    EXPECT_FALSE(doc_->GetTrackById(midi)->IsAudioTrack());
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(doc_->GetTrackCount(FALSE), 0);
    doc_->SetCurrentTrack(-1, TRUE);

    // OK as the dialog opens: an audio track.
    InsertKey({TpAnswer(CInsertTrackTypeDlg::kFirstKind, {IDOK})});
    ASSERT_EQ(doc_->GetTrackCount(FALSE), 1);
    const std::int32_t audio = OnlyTrack();
    EXPECT_TRUE(doc_->GetTrackById(audio)->IsAudioTrack());
    EXPECT_TRUE(ShowsStripOf(audio));
}

TEST_F(InsertTrackTypeTest, ApplyDialogsStartOnAndHandBackTheSwitchOnlyOnOk) {
    using Run = std::intptr_t (CProgramEditPrompts::*)(BOOL*);
    const struct {
        const char* name;
        Run run;
    } dialogs[] = {{"audio", &CProgramEditPrompts::RunApplyAudioFx}, {"MIDI", &CProgramEditPrompts::RunApplyMidiFx}};
    constexpr int box = CApplyFxDlg::kOption;
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        std::vector<bool> shown;
        BOOL option = FALSE;
        vexil_test::whenModal({TpAnswer(box, {IDOK}, {box}, &shown)});
        EXPECT_EQ((prompts_.*d.run)(&option), IDOK);
        EXPECT_EQ(shown, std::vector<bool>{true});
        EXPECT_TRUE(option);

        vexil_test::whenModal({TpAnswer(box, {box, IDOK})});
        EXPECT_EQ((prompts_.*d.run)(&option), IDOK);
        EXPECT_FALSE(option);

        // Cancel after switching it: the caller's value stays as it was.
        option = 7;
        shown.clear();
        vexil_test::whenModal({TpAnswer(box, {box, IDCANCEL}, {box}, &shown)});
        EXPECT_EQ((prompts_.*d.run)(&option), IDCANCEL);
        EXPECT_EQ(shown, std::vector<bool>{true}) << "each run starts on";
        EXPECT_EQ(option, 7);
    }
}

}  // namespace
