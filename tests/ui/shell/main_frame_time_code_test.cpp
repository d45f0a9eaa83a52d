// MIDI time code arriving while the transport stands: the MIDI core posts its frame-rate code to
// the main window, which switches the project's clock to time code as "SmpteSwitchMode" says,
// takes the code's frame format and posts the sync play request (33652) once until that request
// is handled. The time code is played on a loopback input into the real MIDI core.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/devices/midi_out_dev.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/midi/devices.h"
#include "platform/system/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/loopback_input_fixture.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/shell/key_bindings_host.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/transport_commands.h"

namespace {

constexpr std::int32_t kInternalClock = 0;
constexpr std::int32_t kSmpteClock = 2;

class MainFrameTimeCodeTest : public shell_test::LoopbackInputTest {
protected:
    MainFrameTimeCodeTest() : LoopbackInputTest(u"Time Code In") {}
    void SetUp() override {
        LoopbackInputTest::SetUp();
        ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);  // the engine clock drains the input
        SetMidiDeviceCore(core_.get());
        shell::ConnectEngineNotices(true);

        factory_.defaultAutomationDoc = &automation_;
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        engine_.current = seq_;
        shell_.active = seq_;
        MainFrameParts parts;
        parts.isTransportRunning = [this] { return shell_.playing != 0; };
        parts.transportShell = &shell_;
        parts.smpteSwitchMode = [this] { return mode_; };
        parts.setSmpteSwitchMode = [this](std::uint32_t mode) { mode_ = mode; };
        frame_ = new CMainFrame(std::move(parts));
        ASSERT_TRUE(frame_->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        frameHwnd_ = frame_->m_hWnd;
        app_.m_pMainWnd = frame_;
        frame_->ShowWindow(SW_SHOW);
        Pump();
    }
    void TearDown() override {
        if (IsWindow(frameHwnd_)) DestroyWindow(frameHwnd_);
        app_.m_pMainWnd = nullptr;
        shell::ConnectEngineNotices(false);
        SetMidiDeviceCore(nullptr);
        platform::ui::destroyThreadWindows();
        if (seq_) EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        LoopbackInputTest::TearDown();
    }

    // The last piece of a time-code frame (hours' high nibble) carries the rate code. The core
    // tells of the rate at most once a second, so each piece comes a second after the last.
    void PlayTimeCode(std::uint32_t rateCode) {
        Inject({0xF1, static_cast<std::uint8_t>(0x70 | (rateCode << 1))});
        clock_.advance(1001);
        Pump();
    }
    // Drains the queue as the program's loop does, keeping the sync play requests aside: what
    // the request starts is the transport's own business.
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) break;
            if (m.message == WM_COMMAND && m.hwnd == frameHwnd_ && LOWORD(m.wParam) == ID_TRANSPORT_SYNC_PLAY_REQUEST) {
                ++syncRequests_;
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Answers the next message box with this button; counts the boxes and keeps their text.
    void AnswerBoxWith(QMessageBox::StandardButton button) {
        vexil_test::whenModal({[this, button] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box || !box->button(button)) return false;
            ++boxes_;
            boxText_ = box->text().toStdU16String();
            hadCancel_ = box->button(QMessageBox::Cancel) != nullptr;
            box->button(button)->click();
            return true;
        }});
    }

    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    vexil_test::FakeSeqEngineState engine_{&journal_};
    automation_test::FakeAutomationDoc automation_;
    vexil_test::FakeTransportShell shell_;
    CWinApp app_;
    CSeq* seq_ = nullptr;
    CMainFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
    std::uint32_t mode_ = 1;
    int syncRequests_ = 0;
    int boxes_ = 0;
    bool hadCancel_ = false;
    std::u16string boxText_;
};

// Without asking (mode 1) and when the project already follows time code, what arrives sets the
// frame format; a project at 29.97 frames a second reads the 30 codes as its own forms; mode 2
// follows only a project already on time code and mode 3 ignores time code altogether.
TEST_F(MainFrameTimeCodeTest, TheProjectTakesTheClockAndFormatAsTheModeSays) {
    const struct {
        const char* name;
        std::uint32_t mode;
        std::int32_t clock;       // the project's clock before
        std::uint32_t format;     // its frame format before
        std::uint32_t code;       // the rate code that arrives
        std::int32_t clockAfter;
        std::uint32_t formatAfter;
        int requests;
    } cases[] = {
        {"switches without asking, 25", 1, kInternalClock, 0, 1, kSmpteClock, 1, 1},
        {"switches without asking, 30", 1, kInternalClock, 1, 3, kSmpteClock, 3, 1},
        {"29.97 drop-frame keeps its rate", 1, kSmpteClock, 4, 2, kSmpteClock, 4, 1},
        {"29.97 takes 30 as its non-drop form", 1, kSmpteClock, 4, 3, kSmpteClock, 5, 1},
        {"a project on time code follows in mode 2", 2, kSmpteClock, 0, 1, kSmpteClock, 1, 1},
        {"mode 2 does not switch", 2, kInternalClock, 0, 1, kInternalClock, 0, 0},
        {"mode 3 ignores time code", 3, kSmpteClock, 0, 1, kSmpteClock, 0, 0},
        {"mode 3 does not switch", 3, kInternalClock, 0, 1, kInternalClock, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mode_ = c.mode;
        seq_->SetClockSource(c.clock);
        seq_->GetTempoMap()->SetSmpteFormat(c.format);
        frame_->m_bQuarterFramePending = FALSE;
        syncRequests_ = 0;
        PlayTimeCode(c.code);
        EXPECT_EQ(seq_->GetClockSource(), c.clockAfter);
        EXPECT_EQ(seq_->GetTempoMap()->GetSmpteFormat(), c.formatAfter);
        EXPECT_EQ(syncRequests_, c.requests);
        EXPECT_EQ(boxes_, 0) << "only mode 0 asks";
    }
}

// Mode 0 asks with OK and Cancel: OK switches; Cancel leaves the clock and stops asking for the
// rest of the run (mode 2 in memory).
TEST_F(MainFrameTimeCodeTest, ModeZeroAsksOkSwitchesAndCancelStopsAsking) {
    mode_ = 0;
    seq_->SetClockSource(kInternalClock);
    AnswerBoxWith(QMessageBox::Cancel);
    PlayTimeCode(1);
    EXPECT_EQ(boxes_, 1);
    EXPECT_TRUE(hadCancel_);
    EXPECT_EQ(boxText_, resources::loadString(CMainFrame::kSwitchToSmptePrompt));
    EXPECT_EQ(seq_->GetClockSource(), kInternalClock);
    EXPECT_EQ(syncRequests_, 0);
    EXPECT_EQ(mode_, 2u) << "not asked again in this run";
    PlayTimeCode(1);
    EXPECT_EQ(boxes_, 1);

    mode_ = 0;
    AnswerBoxWith(QMessageBox::Ok);
    PlayTimeCode(1);
    EXPECT_EQ(boxes_, 2);
    EXPECT_EQ(seq_->GetClockSource(), kSmpteClock);
    EXPECT_EQ(seq_->GetTempoMap()->GetSmpteFormat(), 1u);
    EXPECT_EQ(syncRequests_, 1);
    EXPECT_EQ(mode_, 0u);
}

// One sync play request until it is handled; none while the transport runs.
TEST_F(MainFrameTimeCodeTest, TheSyncPlayRequestIsPostedOnceUntilItIsHandled) {
    seq_->SetClockSource(kSmpteClock);
    PlayTimeCode(3);
    PlayTimeCode(3);
    EXPECT_EQ(syncRequests_, 1);
    EXPECT_TRUE(frame_->m_bQuarterFramePending);
    frame_->m_bQuarterFramePending = FALSE;  // as the request's handler leaves it
    PlayTimeCode(3);
    EXPECT_EQ(syncRequests_, 2);

    frame_->m_bQuarterFramePending = FALSE;
    shell_.playing = TRUE;
    seq_->GetTempoMap()->SetSmpteFormat(0);
    PlayTimeCode(3);
    EXPECT_EQ(syncRequests_, 2);
    EXPECT_EQ(seq_->GetTempoMap()->GetSmpteFormat(), 0u) << "nothing changes while the transport runs";
    shell_.playing = FALSE;
}

}  // namespace
