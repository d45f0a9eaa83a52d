// The play list going through its entries as the transport tells it: the events the transport
// sends at a start, at the end of each project and at a stop, with real project documents
// opened from files and the engine's current project kept by the fake engine; and the pauses
// before an entry, timed on the manual clock or confirmed in a message box.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/system/clock.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "tests/ui/shell/play_list_fixture.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"

namespace {

namespace fs = std::filesystem;

class PlayListPlaybackTest : public play_list_test::PlayListViewTest {
protected:
    void SetUp() override {
        PlayListViewTest::SetUp();
        // The hardware follows the active project only while nothing plays, as the program's
        // main frame sets it up (the fixture starts from a reset shell).
        shell::HardwareHandOverParts handOver;
        handOver.isTransportRunning = [app = quorvane_] { return app->m_bPlaying != 0; };
        handOver.activeDocument = [app = quorvane_] { return app->GetActiveProjectDocument(); };
        shell::SetHardwareHandOverParts(std::move(handOver));
        for (const char* name : {"a.qzp", "b.qzp", "c.qzp"}) WriteProject(dir_ / name);
    }
    void TearDown() override {
        quorvane_->m_bPlaying = 0;
        engine_.playing = FALSE;
        PlayListViewTest::TearDown();
    }
    void WriteProject(const fs::path& path) {
        CQuorvaneMFCDoc* doc = New();
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 1, 0, 1), nullptr);
        ASSERT_TRUE(doc->SaveAs(Wide(path).c_str(), TRUE));
        doc->OnCloseDocument();
    }
    // A list of the three projects by full path, one a line, with the given endings.
    CPlayListDoc* OpenSet(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += (dir_ / n).string() + "\n";
        return OpenList(WriteList(text));
    }
    // The titles of the open projects, in any order, sorted.
    std::vector<std::string> OpenProjects() {
        std::vector<std::string> out;
        for (CDocument* d : Tmpl()->GetDocuments()) out.push_back(fs::path(platform::text::toUtf8(d->GetPathName().str())).filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    CQuorvaneDoc* Project(const char* name) {
        for (CDocument* d : Tmpl()->GetDocuments())
            if (fs::path(platform::text::toUtf8(d->GetPathName().str())).filename() == name)
                return dynamic_cast<CQuorvaneDoc*>(d);
        return nullptr;
    }
    // What the transport does as a listed project starts: the row, event 0, the engine running,
    // event 1.
    void TransportStarts(CPlayListDoc* doc, int row) {
        ASSERT_TRUE(doc->GetSong(row)->Open(TRUE));
        CQuorvaneDoc* project = doc->GetSong(row)->FindOpenDocument();
        ASSERT_NE(project, nullptr);
        ASSERT_TRUE(PlayListAboutToPlay(project->GetSeq()));
        EXPECT_EQ(engine_.current, project->GetSeq()) << "event 0 makes the listed project current";
        // The engine runs: projects opened now do not take its current place.
        quorvane_->m_bPlaying = 1;
        engine_.playing = TRUE;
        EXPECT_TRUE(PlayListTransportEvent(1));
        Pump();
    }
    // The end of a project: the transport's flag drops, the list goes on (its start of the next
    // project raises the flag again, as the transport would).
    void ProjectEnds() {
        EXPECT_TRUE(PlayListTransportEvent(3));
        Pump();
    }
};

TEST_F(PlayListPlaybackTest, EntriesPlayInTurnAndFinishedProjectsClose) {
    // A project the user opens without banks for automatic sending sends none.
    auto* plain = dynamic_cast<CQuorvaneDoc*>(quorvane_->OpenDocumentFile(Wide(dir_ / "c.qzp").c_str()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetSysxAutoSendState(), 1);
    plain->OnCloseDocument();
    Pump();
    CPlayListDoc* doc = OpenSet({"a.qzp", "b.qzp", "c.qzp"});
    ASSERT_NE(doc, nullptr);
    TransportStarts(doc, 0);
    EXPECT_EQ(doc->m_playing, 0);
    EXPECT_EQ(doc->m_current, 1);
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"a.qzp", "b.qzp"})) << "the next one is preloaded";
    // Every project the list opens, started or preloaded, sends them without asking.
    EXPECT_EQ(Project("a.qzp")->GetSysxAutoSendState(), 2);
    EXPECT_EQ(Project("b.qzp")->GetSysxAutoSendState(), 2);
    // b now plays: a has finished and closes, c is preloaded.
    engine_.current = Project("b.qzp")->GetSeq();
    ProjectEnds();
    EXPECT_EQ(doc->m_playing, 1);
    EXPECT_EQ(doc->m_current, 2);
    EXPECT_EQ(List().GetCurSel(), 1);
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"b.qzp", "c.qzp"}));
    EXPECT_EQ(Project("c.qzp")->GetSysxAutoSendState(), 2);
    engine_.current = Project("c.qzp")->GetSeq();
    ProjectEnds();
    EXPECT_EQ(doc->m_playing, 2);
    EXPECT_EQ(doc->m_current, 3);
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"c.qzp"}));
    // With loop off the list ends after its last entry: nothing more opens.
    ProjectEnds();
    EXPECT_EQ(doc->m_current, 3);
    EXPECT_EQ(doc->m_playing, 2);
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"c.qzp"}));
    EXPECT_FALSE(Update(ID_PLAYLIST_NEXT).enabled);
}

TEST_F(PlayListPlaybackTest, AModifiedProjectIsNeverClosedByTheList) {
    CPlayListDoc* doc = OpenSet({"a.qzp", "b.qzp"});
    ASSERT_NE(doc, nullptr);
    TransportStarts(doc, 0);
    Project("a.qzp")->SetModifiedFlag(TRUE);
    engine_.current = Project("b.qzp")->GetSeq();
    ProjectEnds();
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"a.qzp", "b.qzp"}));
    Project("a.qzp")->SetModifiedFlag(FALSE);
}

TEST_F(PlayListPlaybackTest, ProjectListedTwiceInARowStaysOpenBetweenItsPlays) {
    CPlayListDoc* doc = OpenSet({"a.qzp", "a.qzp", "b.qzp"});
    ASSERT_NE(doc, nullptr);
    TransportStarts(doc, 0);
    CQuorvaneDoc* a = Project("a.qzp");
    ASSERT_NE(a, nullptr);
    // The second entry is the project that plays: closing the first entry leaves it open.
    engine_.current = a->GetSeq();
    ProjectEnds();
    EXPECT_EQ(doc->m_playing, 1);
    EXPECT_EQ(Project("a.qzp"), a);
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"a.qzp", "b.qzp"}));
}

TEST_F(PlayListPlaybackTest, LoopWrapsToTheFirstAndTurningItOffAfterTheWrapClosesThePreloadedFirst) {
    CPlayListDoc* doc = OpenSet({"a.qzp", "b.qzp", "c.qzp"});
    ASSERT_NE(doc, nullptr);
    Command(ID_PLAYLIST_LOOP);
    ASSERT_TRUE(doc->IsLoop());
    TransportStarts(doc, 0);
    engine_.current = Project("b.qzp")->GetSeq();
    ProjectEnds();
    engine_.current = Project("c.qzp")->GetSeq();
    ProjectEnds();
    EXPECT_EQ(doc->m_playing, 2);
    EXPECT_EQ(doc->m_current, 0) << "after the last comes the first";
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"a.qzp", "c.qzp"}));
    // Round again: a plays, b is preloaded, c has closed.
    engine_.current = Project("a.qzp")->GetSeq();
    ProjectEnds();
    EXPECT_EQ(doc->m_playing, 0);
    EXPECT_EQ(doc->m_current, 1);
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"a.qzp", "b.qzp"}));
    engine_.current = Project("b.qzp")->GetSeq();
    ProjectEnds();
    engine_.current = Project("c.qzp")->GetSeq();
    ProjectEnds();
    ASSERT_EQ(doc->m_current, 0);
    // Loop off now: the preloaded first entry closes and the list ends after c.
    Command(ID_PLAYLIST_LOOP);
    EXPECT_FALSE(doc->IsLoop());
    EXPECT_EQ(doc->m_current, 3);
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"c.qzp"}));
    ProjectEnds();
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"c.qzp"}));
}

TEST_F(PlayListPlaybackTest, StopClosesThePreloadedEntryAndUseOffLeavesTheTransportAlone) {
    CPlayListDoc* doc = OpenSet({"a.qzp", "b.qzp", "c.qzp"});
    ASSERT_NE(doc, nullptr);
    TransportStarts(doc, 0);
    EXPECT_TRUE(PlayListTransportEvent(4));
    Pump();
    EXPECT_EQ(doc->m_current, 3);
    EXPECT_EQ(List().GetCurSel(), 0) << "the playing row is selected";
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"a.qzp"}));
    // Not in use: the list takes no part in the transport.
    Command(ID_PLAYLIST_USE);
    EXPECT_FALSE(doc->IsInUse());
    EXPECT_FALSE(PlayListTransportEvent(3));
    EXPECT_FALSE(PlayListTransportEvent(0));
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"a.qzp"}));
}

TEST_F(PlayListPlaybackTest, NothingOpensWhilePlayingAndEnterChoosesTheNextEntry) {
    CPlayListDoc* doc = OpenSet({"a.qzp", "b.qzp", "c.qzp"});
    ASSERT_NE(doc, nullptr);
    TransportStarts(doc, 0);
    EXPECT_EQ(GetPlayListDocTemplate()->OpenDocumentFile(nullptr, TRUE), nullptr);
    EXPECT_EQ(g_pPlayListView->GetPlayList(), doc);
    // Dragging does not start while the transport runs.
    DragRow(0, 2);
    EXPECT_EQ(doc->GetSong(0)->GetPath().Right(5).str(), u"a.qzp");
    // Enter on c while a plays: b (preloaded) closes, c is preloaded and plays next.
    ClickRow(2);
    ListKey(Qt::Key_Return);
    EXPECT_EQ(doc->m_current, 2);
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"a.qzp", "c.qzp"}));
}

// -- pauses ---------------------------------------------------------------------------------

class PlayListPauseTest : public PlayListPlaybackTest {
protected:
    // Runs the wait with a timer that lets a second of the manual clock pass on every turn of
    // the queue and hands `each` the seconds passed so far and the progress dialog.
    int Wait(const CPlayListDoc::CSong& song, BOOL fromPlaying, std::function<void(int, CPercentDoneDlg*)> each) {
        platform::ManualClock clock(5000);
        int seconds = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (CPercentDoneDlg* dlg = GetSharedPercentDoneDlg()) {
                each(seconds, dlg);
                clock.advance(1000);
                ++seconds;
            }
        });
        timer.start(0);
        const int answer = g_pPlayListView->WaitBeforeSong(song, fromPlaying);
        timer.stop();
        waited_ = seconds;
        return answer;
    }
    int waited_ = 0;
};

TEST_F(PlayListPauseTest, ATimedPauseAtTheStartWaitsItAllAndCannotBeCancelled) {
    ASSERT_NE(OpenSet({"a.qzp"}), nullptr);
    const CPlayListDoc::CSong song(CString(u"a.qzp"), play_list::kSeconds, 12);
    const int answer = Wait(song, FALSE, [](int, CPercentDoneDlg* dlg) { dlg->OnCancel(); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(waited_, 12);
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr) << "the dialog closes when the wait ends";
}

TEST_F(PlayListPauseTest, ALaterTimedPauseCanBeCancelled) {
    ASSERT_NE(OpenSet({"a.qzp"}), nullptr);
    const CPlayListDoc::CSong song(CString(u"a.qzp"), play_list::kSeconds, 12);
    const int answer = Wait(song, TRUE, [](int seconds, CPercentDoneDlg* dlg) {
        if (seconds == 3)
            dlg->OnCancel();
    });
    EXPECT_EQ(answer, 2);
    EXPECT_LE(waited_, 5);
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr);
}

TEST_F(PlayListPauseTest, TheLongestPauseCountsPastTheThirtyTwoBitTickRange) {
    // 2^31 - 1 seconds are far beyond what a 32-bit millisecond count holds; the wait must not
    // end early. It is cancelled after a simulated day.
    ASSERT_NE(OpenSet({"a.qzp"}), nullptr);
    const CPlayListDoc::CSong song(CString(u"a.qzp"), play_list::kSeconds, 2147483647);
    platform::ManualClock clock(5000);
    int turns = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (CPercentDoneDlg* dlg = GetSharedPercentDoneDlg()) {
            if (++turns == 10)
                dlg->OnCancel();
            clock.advance(std::uint64_t{8} * 3600 * 1000 * 24);  // over 49.7 days wrap in 7 turns
        }
    });
    timer.start(0);
    EXPECT_EQ(g_pPlayListView->WaitBeforeSong(song, TRUE), 2) << "only the cancel ends it";
    timer.stop();
    EXPECT_EQ(turns, 10);
}

TEST_F(PlayListPauseTest, ConfirmationIsOkOnlyAtTheStartAndOkOrCancelLater) {
    ASSERT_NE(OpenSet({"a.qzp"}), nullptr);
    const CPlayListDoc::CSong song(CString(u"a.qzp"), play_list::kConfirm, 0);
    std::vector<bool> hadCancel;
    const auto answerWith = [&](QMessageBox::StandardButton button) {
        vexil_test::whenModal({[&hadCancel, button] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box || !box->button(button))
                return false;
            hadCancel.push_back(box->button(QMessageBox::Cancel) != nullptr);
            box->button(button)->click();
            return true;
        }});
    };
    ++pendingAnswers_;
    answerWith(QMessageBox::Ok);
    EXPECT_EQ(g_pPlayListView->WaitBeforeSong(song, FALSE), 0);
    answerWith(QMessageBox::Cancel);
    EXPECT_EQ(g_pPlayListView->WaitBeforeSong(song, TRUE), 2);
    answerWith(QMessageBox::Ok);
    EXPECT_EQ(g_pPlayListView->WaitBeforeSong(song, TRUE), 0);
    --pendingAnswers_;
    EXPECT_EQ(hadCancel, (std::vector<bool>{false, true, true}));
}

TEST_F(PlayListPauseTest, ACancelledPauseDuringPlaybackEndsTheList) {
    std::string text = (dir_ / "a.qzp").string() + "\n" + (dir_ / "b.qzp").string() + " -1\n";
    CPlayListDoc* doc = OpenList(WriteList(text));
    ASSERT_NE(doc, nullptr);
    TransportStarts(doc, 0);
    vexil_test::whenModal({[] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box || !box->button(QMessageBox::Cancel))
            return false;
        box->button(QMessageBox::Cancel)->click();
        return true;
    }});
    ++pendingAnswers_;
    ProjectEnds();
    --pendingAnswers_;
    EXPECT_EQ(doc->m_current, 2) << "the list has ended";
    EXPECT_EQ(doc->m_playing, 0);
}

}  // namespace

namespace {

// Pixels other than the row's background within a part of a row.
int MarksIn(HWND list, int row, int fromX, int toX) {
    RECT r{};
    ::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = ::GetDC(list);
    // The background is the row's commonest colour: a row whose path runs to the list's right
    // edge has text at any one pixel chosen there.
    std::map<COLORREF, int> colours;
    for (int x = r.left; x < r.right; ++x)
        for (int y = r.top; y < r.bottom; ++y) ++colours[::GetPixel(dc, x, y)];
    COLORREF back = 0;
    int most = 0;
    for (const auto& [colour, count] : colours)
        if (count > most) {
            back = colour;
            most = count;
        }
    int ink = 0;
    for (int x = fromX; x < toX; ++x)
        for (int y = r.top; y < r.bottom; ++y) ink += ::GetPixel(dc, x, y) != back ? 1 : 0;
    ::ReleaseDC(list, dc);
    return ink;
}

TEST_F(PlayListPlaybackTest, WhileRunningThePlayingAndTheNextRowAreMarked) {
    CPlayListDoc* doc = OpenSet({"a.qzp", "b.qzp", "c.qzp"});
    ASSERT_NE(doc, nullptr);
    TransportStarts(doc, 0);
    ASSERT_EQ(doc->m_playing, 0);
    ASSERT_EQ(doc->m_current, 1);
    const HWND list = List().m_hWnd;
    const int cw = GetDisplayFonts().avgCharWidth;
    EXPECT_GT(MarksIn(list, 0, 0, cw + 1), 0) << "the playing row";
    EXPECT_GT(MarksIn(list, 1, 0, cw + 1), 0) << "the next row";
    EXPECT_EQ(MarksIn(list, 2, 0, cw + 1), 0);
    quorvane_->m_bPlaying = 0;
    EXPECT_EQ(MarksIn(list, 0, 0, cw + 1), 0) << "no marks once the transport stops";
    EXPECT_EQ(MarksIn(list, 1, 0, cw + 1), 0);
}

}  // namespace

namespace {

TEST_F(PlayListPlaybackTest, EnterWhileStoppedOpensTheEntryWithoutPlayingAndEscEndsADrag) {
    CPlayListDoc* doc = OpenSet({"a.qzp", "b.qzp", "c.qzp"});
    ASSERT_NE(doc, nullptr);
    ClickRow(1);
    ListKey(Qt::Key_Return);
    EXPECT_EQ(OpenProjects(), (std::vector<std::string>{"b.qzp"}));
    EXPECT_EQ(doc->m_playing, 1);
    EXPECT_EQ(doc->m_current, 1);
    EXPECT_EQ(quorvane_->m_bPlaying.load(), 0u) << "choosing does not start playback";
    // A drag from row 0 over row 2, then Esc: the source row is selected again and the release
    // moves nothing.
    ::SetActiveWindow(main_->m_hWnd);
    QWidget* w = ListWidget();
    QTest::mousePress(w, Qt::LeftButton, {}, RowPoint(0), QApplication::doubleClickInterval() + 50);
    Pump();
    for (int row = 0; row <= 2; ++row) {
        const QPoint at = RowPoint(row);
        QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &e);
        Pump();
    }
    ASSERT_EQ(List().GetDragMode(), CPlayListBox::kMove);
    ::SendMessageW(List().m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(List().GetDragMode(), CPlayListBox::kNoDrag);
    EXPECT_EQ(List().GetCurSel(), 0);
    QTest::mouseRelease(w, Qt::LeftButton, {}, RowPoint(0));
    Pump();
    EXPECT_EQ(doc->GetSong(0)->GetPath().Right(5).str(), u"a.qzp");
    EXPECT_EQ(doc->GetSong(2)->GetPath().Right(5).str(), u"c.qzp");
}

}  // namespace
