// Handing the hardware to the active project, driven by the main window's real timers on the
// manual clock: three quiet seconds hand it over (and a short visit elsewhere does not); a held
// Ctrl key (real key input) or a modal state postpones it in steps of one second; playback
// abandons it; closing the pending project aims the hand-over back at an owner that lost the
// engine; asking for the owner again reconnects it only when it is not the engine's project.

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <utility>
#include <vector>

#include "model/seq/active_seq.h"
#include "platform/system/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/registry_folder.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/main_frame.h"

namespace {

using vexil_test::FakeProjectDocument;

using shell_test::pump;

// Only the hint is compared and one match is enough; how often the notice came, and what came with
// it, does not matter here.
bool received(const FakeProjectDocument& doc, std::int32_t hint) {
    for (const auto& n : doc.notices) {
        if (n.first == hint) return true;
    }
    return false;
}

// Runs a real main window on a manual clock, with two fake projects A and B. The hand-over code
// asks the fixture for its surroundings, so a test just sets active or playing, lets time pass
// with wait, and then looks at owner, engine and the recorded calls.
class HardwareHandOverTest : public vexil_test::SeqFixture {
protected:
    static void SetUpTestSuite() {
        // Qt chooses its platform plugin when the application object is created, so the variable
        // must be set before that.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }

    void SetUp() override {
        CreateSeq();
        otherSeq = CSeq::CreateDefault();
        ASSERT_NE(otherSeq, nullptr);
        // Each test starts with no project in the engine, so a later value can only come from a
        // hand-over.
        engine.current = nullptr;
        docA = std::make_unique<FakeProjectDocument>(seq);
        docB = std::make_unique<FakeProjectDocument>(otherSeq);

        shell::HardwareHandOverParts parts;
        // The callbacks read the fixture's fields at each call, so a change made by a test is seen
        // at the next timer tick.
        parts.isTransportRunning = [this] { return playing; };
        parts.activeDocument = [this] { return active; };
        parts.documentTitle = [this](IProjectDocument* d) { return CString(d == docA.get() ? u"A" : u"B"); };
        parts.observeMidiInput = [this](IProjectDocument* d, bool on) { observed.emplace_back(d, on); };
        parts.prepareProjectHardware = [this](IProjectDocument* d) { prepared.push_back(d); };
        parts.releaseSoundFonts = [](IProjectDocument*) { return true; };
        shell::SetHardwareHandOverParts(std::move(parts));

        frame = new CMainFrame();
        ASSERT_TRUE(frame->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        frameHwnd = frame->m_hWnd;
        app.m_pMainWnd = frame;
        pump();
    }

    void TearDown() override {
        // The window goes first so that its timers cannot reach the documents released below. The
        // saved handle answers whether the window still exists without touching the frame object.
        if (IsWindow(frameHwnd)) frame->DestroyWindow();
        app.m_pMainWnd = nullptr;
        platform::ui::destroyThreadWindows();
        // Drops the callbacks, which hold this fixture's address, before the fixture ends.
        shell::ResetHardwareHandOver();
        SetActiveSeq(nullptr);
        docA.reset();
        docB.reset();
        // Comes last, after the active sequence is cleared and docB, which was built on this
        // sequence, is gone.
        EXPECT_EQ(CSeq::Destroy(otherSeq), S_OK);
    }

    // Lets ms of the main window's timers run, a tick at a time.
    void wait(std::uint64_t ms) {
        // Small steps let each timer fire in its turn; one large jump would not show when
        // something happened. wait(2900) makes 58 steps, and a value that is no multiple of 50 is
        // rounded up.
        for (std::uint64_t done = 0; done < ms; done += 50) {
            clock.advance(50);
            pump();
        }
    }

    platform::ManualClock clock{1000};
    vexil_test::ScopedRegistryFolder registry;
    CWinApp app;
    CMainFrame* frame = nullptr;
    HWND frameHwnd = nullptr;
    CSeq* otherSeq = nullptr;
    std::unique_ptr<FakeProjectDocument> docA, docB;
    IProjectDocument* active = nullptr;
    bool playing = false;
    std::vector<std::pair<IProjectDocument*, bool>> observed;
    std::vector<IProjectDocument*> prepared;
};

TEST_F(HardwareHandOverTest, TheActiveProjectGetsTheHardwareAfterThreeQuietSeconds) {
    active = docA.get();
    // Half a second is enough for the timer to notice the new active project and start the
    // countdown.
    wait(500);
    EXPECT_EQ(shell::GetPendingHardwareOwner(), docA.get());
    // This ends 3400 ms after the project became active and the next wait at 3600 ms, so the
    // hand-over must fall between the two.
    wait(2900);
    EXPECT_EQ(shell::GetHardwareOwner(), nullptr) << "not before three seconds";
    wait(200);
    EXPECT_EQ(shell::GetHardwareOwner(), docA.get());
    EXPECT_EQ(shell::GetPendingHardwareOwner(), nullptr);
    EXPECT_EQ(engine.current, seq);
    EXPECT_EQ(GetActiveSeq(), seq);
    EXPECT_TRUE(received(*docA, shell::kHintHardwareReceived));
    EXPECT_EQ(observed, (std::vector<std::pair<IProjectDocument*, bool>>{{docA.get(), true}}));
    EXPECT_EQ(prepared, std::vector<IProjectDocument*>{docA.get()});
    EXPECT_EQ(frame->GetStatusBar().GetPaneText(0), CString(u"Ready"));

    // A short visit to B and back changes nothing.
    active = docB.get();
    wait(1000);
    EXPECT_EQ(shell::GetPendingHardwareOwner(), docB.get());
    active = docA.get();
    wait(500);
    EXPECT_EQ(shell::GetPendingHardwareOwner(), nullptr);
    // Longer than the full three seconds, so a countdown for B that was still running would show
    // itself here.
    wait(4000);
    EXPECT_EQ(shell::GetHardwareOwner(), docA.get());
    EXPECT_FALSE(received(*docB, shell::kHintHardwareReceived));
    EXPECT_EQ(engine.current, seq);
}

TEST_F(HardwareHandOverTest, HoldingCtrlPostponesTheHandOverInOneSecondSteps) {
    frame->ShowWindow(SW_SHOWNORMAL);
    pump();
    QWidget* widget = platform::ui::qt::widgetOf(frame->m_hWnd);
    active = docA.get();
    wait(500);
    QTest::keyPress(widget, Qt::Key_Control, Qt::ControlModifier);
    pump();
    // The hand-over would have been due by now, 3500 ms after the start, so only the held key can
    // be keeping it back.
    wait(3000);
    EXPECT_EQ(shell::GetHardwareOwner(), nullptr);
    wait(2000);
    EXPECT_EQ(shell::GetHardwareOwner(), nullptr) << "still held";
    QTest::keyRelease(widget, Qt::Key_Control, Qt::NoModifier);
    pump();
    // One second is enough because the countdown is not started afresh; the postponed hand-over is
    // only tried again each second.
    wait(1000);
    EXPECT_EQ(shell::GetHardwareOwner(), docA.get()) << "within a second of the release";
}

TEST_F(HardwareHandOverTest, AModalStateHoldsTheHandOverUntilItEnds) {
    active = docA.get();
    wait(500);
    frame->BeginModalState();
    // Well past the three seconds, so the hand-over has been put off more than once when the modal
    // state ends.
    wait(5000);
    EXPECT_EQ(shell::GetHardwareOwner(), nullptr);
    frame->EndModalState();
    wait(1000);
    EXPECT_EQ(shell::GetHardwareOwner(), docA.get());
}

TEST_F(HardwareHandOverTest, PlaybackAbandonsAPendingHandOver) {
    active = docB.get();
    wait(500);
    ASSERT_EQ(shell::GetPendingHardwareOwner(), docB.get());
    playing = true;
    // The pending project is dropped, not postponed as with the Ctrl key: the owner stays empty
    // and nothing is left waiting.
    wait(3000);
    EXPECT_EQ(shell::GetPendingHardwareOwner(), nullptr);
    EXPECT_EQ(shell::GetHardwareOwner(), nullptr);
    // A direct request is refused too, not only the one driven by the timer.
    shell::SwitchHardwareProject(docB.get());
    EXPECT_EQ(shell::GetHardwareOwner(), nullptr) << "nothing while the transport runs";
    EXPECT_EQ(engine.current, nullptr);
}

TEST_F(HardwareHandOverTest, ClosingThePendingProjectReconnectsTheOwnerThreeSecondsLater) {
    // A direct switch takes effect at once, without the three seconds.
    shell::SwitchHardwareProject(docA.get());
    ASSERT_EQ(engine.current, seq);
    engine.current = otherSeq;  // B took the engine meanwhile
    active = docB.get();
    wait(500);
    ASSERT_EQ(shell::GetPendingHardwareOwner(), docB.get());

    EXPECT_TRUE(shell::OnHardwareProjectClosing(docB.get()));
    active = nullptr;
    EXPECT_EQ(shell::GetPendingHardwareOwner(), docA.get());
    // While the hand-over back to A is pending, A does not count as owner, although it was the
    // owner before.
    EXPECT_EQ(shell::GetHardwareOwner(), nullptr);
    // The three seconds count from the closing itself, with no time needed to notice a change:
    // nothing at 2900 ms, done by 3100 ms.
    wait(2900);
    EXPECT_EQ(engine.current, otherSeq);
    wait(200);
    EXPECT_EQ(shell::GetHardwareOwner(), docA.get());
    EXPECT_EQ(engine.current, seq);

    // Closing the owner leaves no owner.
    shell::OnHardwareProjectClosing(docA.get());
    EXPECT_EQ(shell::GetHardwareOwner(), nullptr);
}

TEST_F(HardwareHandOverTest, AskingForTheOwnerAgainReconnectsOnlyWhenItLostTheEngine) {
    shell::SwitchHardwareProject(docA.get());
    // The count is kept as a baseline, because the first switch has already sent notices of its
    // own.
    const std::size_t notices = docA->notices.size();
    shell::SwitchHardwareProject(docA.get());
    EXPECT_EQ(docA->notices.size(), notices) << "already current: nothing";
    engine.current = otherSeq;
    shell::SwitchHardwareProject(docA.get());
    EXPECT_EQ(engine.current, seq);
    EXPECT_GT(docA->notices.size(), notices);

    // Handing over to another project stops the old owner's MIDI input first.
    observed.clear();
    // The recorded order matters: A's input is turned off before B's is turned on, so the two
    // never listen at the same time.
    shell::SwitchHardwareProject(docB.get());
    EXPECT_EQ(observed, (std::vector<std::pair<IProjectDocument*, bool>>{{docA.get(), false}, {docB.get(), true}}));
}

}  // namespace
