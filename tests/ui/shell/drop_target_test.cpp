// Files dropped on the main window through Qt's drag events: a MIDI file dropped with a text file
// opens alone, a text file alone is refused on entry, extensions match in any letter case, clips
// dragged from a clips view are no file drop; and the audio progress sinks: one operation per
// display for the single sink, a three-run nested operation as one display from 0 to 100 %.
#include "tests/ui/shell/project_doc_fixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "platform/ui/ole_drop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/status_bar.h"
#include "tests/support/smf_builder.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/aud_progress_sinks.h"
#include "ui/shell/main_frame_drop_target.h"

namespace {

using shell_doc_test::ProjectDocTest;

// Sends Qt's drag events straight to the main window's widget. sendEvent returns only after the
// event was handled, so its answer can be read at once and no real mouse or drag loop is needed.
class DropTargetTest : public ProjectDocTest {
protected:
    void SetUp() override {
        ProjectDocTest::SetUp();
        target_ = std::make_unique<CMainFrameDropTarget>(main_);
        ASSERT_TRUE(target_->Register(main_));
        // The drop target is registered on the framework window, while Qt delivers drags to the
        // widget behind that window's handle.
        widget_ = platform::ui::qt::widgetOf(main_->GetSafeHwnd());
        ASSERT_NE(widget_, nullptr);
    }
    void TearDown() override {
        // Goes first, while the window it was registered on still exists.
        target_.reset();
        ProjectDocTest::TearDown();
    }
    // Enter, move and drop as a drag from the desktop does; the answers of enter and drop.
    std::pair<bool, bool> Drag(const QMimeData& data) {
        const QPoint at(20, 20);
        // The events only point at the data; the caller keeps ownership and must keep it alive
        // until Drag returns.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget_, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget_, &move);
        EXPECT_EQ(move.isAccepted(), enter.isAccepted());
        // Sent even when the enter was refused, which a real drag would not do. The second answer
        // therefore checks that the drop handler refuses by itself.
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget_, &drop);
        return {enter.isAccepted(), drop.isAccepted()};
    }
    // The caller owns the result; the tests put it in a unique_ptr at once.
    static QMimeData* FilesData(const std::vector<std::filesystem::path>& files) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const auto& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f.string())));
        data->setUrls(urls);
        return data;
    }
    std::size_t Documents() const { return Tmpl()->GetDocuments().size(); }

    std::unique_ptr<CMainFrameDropTarget> target_;
    QWidget* widget_ = nullptr;
};

// One note, key 60, on at tick 0 and off at tick 480. The tests count opened documents, so a
// dropped file has to be one that really loads.
std::vector<std::uint8_t> DroppedSong() {
    return smf_test::File(0, 480, {smf_test::Track().Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0}).End()});
}

TEST_F(DropTargetTest, AMidiFileDroppedWithATextFileOpensAlone) {
    const auto song = Write("Song.MID", DroppedSong());
    const auto notes = Write("notes.txt", {'h', 'i'});
    // The text file comes first, so a target that looked only at the first file would refuse the
    // drag.
    std::unique_ptr<QMimeData> data(FilesData({notes, song}));
    ASSERT_EQ(Documents(), 0u);
    EXPECT_EQ(Drag(*data), std::make_pair(true, true));
    ASSERT_EQ(Documents(), 1u);
    EXPECT_EQ(Tmpl()->GetDocuments().front()->GetPathName(), CString(Wide(song)));
}

TEST_F(DropTargetTest, ATextFileAloneIsRefusedOnEntry) {
    std::unique_ptr<QMimeData> data(FilesData({Write("notes.txt", {'h', 'i'})}));
    EXPECT_EQ(Drag(*data), std::make_pair(false, false));
    EXPECT_EQ(Documents(), 0u);
    std::unique_ptr<QMimeData> noFiles(new QMimeData);
    // The text names a MIDI file but the data holds no URLs, so the refusal depends on how the
    // name is carried and not on its extension.
    noFiles->setText(QStringLiteral("Song.mid"));
    EXPECT_EQ(Drag(*noFiles), std::make_pair(false, false)) << "text is no file list";
}

TEST_F(DropTargetTest, ExtensionsMatchInAnyLetterCase) {
    for (const char* name : {"a.mid", "b.Mid", "c.MID", "d.kar", "e.wrk", "f.qzp", "g.QZB", "h.mff", "i.bun"})
        EXPECT_TRUE(CMainFrameDropTarget::IsAcceptedFile(CString(platform::text::fromUtf8(name)))) << name;
    // Near misses: an extension one letter too long or too short, a name without a dot, a dot that
    // belongs to the folder, and an empty name.
    for (const char* name : {"a.midi", "b.txt", "mid", "folder.mid/file", "c.mi", ""})
        EXPECT_FALSE(CMainFrameDropTarget::IsAcceptedFile(CString(platform::text::fromUtf8(name)))) << name;
    std::unique_ptr<QMimeData> data(FilesData({Write("lower.mid", DroppedSong())}));
    EXPECT_EQ(Drag(*data), std::make_pair(true, true));
    EXPECT_EQ(Documents(), 1u);
}

TEST_F(DropTargetTest, ClipsFromAClipsViewAreNoFileDrop) {
    // The file alone would be accepted, as the tests above show, so the refusal below can only
    // come from the added clips format.
    std::unique_ptr<QMimeData> data(FilesData({Write("clip.mid", DroppedSong())}));
    const std::string clipsType = platform::ui::mimeTypeOfFormat(CMainFrameDropTarget::ClipsViewFormat());
    ASSERT_FALSE(clipsType.empty());
    data->setData(QString::fromStdString(clipsType), QByteArray("clips"));
    EXPECT_EQ(Drag(*data), std::make_pair(false, false));
    EXPECT_EQ(Documents(), 0u);
}

// The sinks show their display at the main window's status bar.
class ProgressSinkTest : public ProjectDocTest {
protected:
    void SetUp() override {
        ProjectDocTest::SetUp();
        // The status bar must exist before the first progress report, since the display is shown
        // there.
        ASSERT_TRUE(statusBar_.Create(main_));
    }
    void TearDown() override {
        // The installed sink, the nested sink and the shared display outlive a test. They are
        // cleared here, not at the end of the tests, because a fatal check may leave a test
        // halfway.
        SetAudProgressAdvise(nullptr);
        GetNestedAudAdvise().Reset();
        UpdatePercentDoneDlg(nullptr, 0, 0, nullptr, FALSE, nullptr);
        ProjectDocTest::TearDown();
    }
    CStatusBar statusBar_;
};

TEST_F(ProgressSinkTest, ANestedOperationOfThreeRunsShowsOneDisplayFromZeroToAHundred) {
    CNestedAudAdvise& nested = GetNestedAudAdvise();
    nested.Reset();
    // Reset comes first because the nested sink is shared and could still hold the runs of an
    // earlier operation.
    nested.SetRunCount(3);
    SetAudProgressAdvise(&nested);
    CPercentDoneDlg* display = nullptr;
    std::vector<int> percents;
    for (int run = 0; run < 3; ++run) {
        // Made anew for each run: its destructor at the end of the loop body is what tells the
        // sink that the run is over.
        CAudProgress progress(u"Normalize", 1);
        for (int done = 0; done <= 10; done += 5) {
            ASSERT_TRUE(progress.Update(done, 10));
            CPercentDoneDlg* now = GetSharedPercentDoneDlg();
            ASSERT_NE(now, nullptr);
            // The first display is remembered, and the later reports must show the same one;
            // closing and reopening it between runs would fail here.
            if (!display) display = now;
            EXPECT_EQ(now, display) << "one display for every run";
            percents.push_back(now->GetPercent());
        }
    }  // each run's end reports (0, 0)
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr) << "closed after the last run";
    // Each run covers a third and fractions are dropped: halfway through the first is 50 / 3 = 16,
    // halfway through the last 250 / 3 = 83. 33 and 66 appear twice because one run's end is the
    // next one's start.
    const std::vector<int> expected = {0, 16, 33, 33, 50, 66, 66, 83, 100};
    EXPECT_EQ(percents, expected);
}

TEST_F(ProgressSinkTest, TheSingleSinkShowsEachOperationOnItsOwn) {
    SetAudProgressAdvise(&GetSingleAudAdvise());
    {
        // The inner block ends the operation: leaving it destroys the progress object, and the
        // display must be gone right after.
        CAudProgress first(u"Import", 1);
        ASSERT_TRUE(first.Update(1, 4));
        ASSERT_NE(GetSharedPercentDoneDlg(), nullptr);
        EXPECT_EQ(GetSharedPercentDoneDlg()->GetPercent(), 25);
    }
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr);
    {
        CAudProgress second(u"Render", 1);
        ASSERT_TRUE(second.Update(3, 4));
        ASSERT_NE(GetSharedPercentDoneDlg(), nullptr);
        // 3 of 4 is 75 %, counted from this operation alone with nothing carried over from the
        // import.
        EXPECT_EQ(GetSharedPercentDoneDlg()->GetPercent(), 75);
    }
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr);

    // A reset nested sink closes what it still shows.
    CNestedAudAdvise& nested = GetNestedAudAdvise();
    nested.Reset();
    nested.SetRunCount(2);
    // The sink is called directly, without a progress object, so no end report follows and the
    // display stays up until Reset.
    EXPECT_EQ(nested.OnProgress(1, 2, u"Fade", nullptr, 1), 1);
    ASSERT_NE(GetSharedPercentDoneDlg(), nullptr);
    nested.Reset();
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr);
}

}  // namespace
