// MIDI notes run their bindings through the whole path: with the engine started by the
// application, a note played on a loopback input while the MIDI shift note is held reaches the
// real MIDI core, which posts it to the main window the key-bindings store armed; the window runs
// the note's target. Without the shift note held the same note runs nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "platform/midi/devices.h"
#include "platform/system/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/ui/shell/loopback_input_fixture.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/key_bindings_host.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"

namespace {

constexpr int kLoopbackShiftNote = 48;
constexpr int kLoopbackBoundNote = 60;
constexpr std::uint32_t kLoopbackCloseWindowIndex = 353;

class MidiBindingsLoopbackTest : public shell_test::LoopbackInputTest {
protected:
    MidiBindingsLoopbackTest() : LoopbackInputTest(u"Bindings In") {}
    void SetUp() override {
        LoopbackInputTest::SetUp();
        ASSERT_EQ(core_->SetSyncMode(0, nullptr), 1);  // the engine clock drains the input
        SetMidiDeviceCore(core_.get());
    }
    void TearDown() override {
        shell::ConnectEngineNotices(false);  // in case the test stopped before the application did
        SetMidiDeviceCore(nullptr);
        platform::ui::destroyThreadWindows();
        LoopbackInputTest::TearDown();
    }
    // Plays a message into the loopback input and lets one engine clock period drain it.
    void play(std::vector<std::uint8_t> bytes) {
        Inject(bytes);
        clock_.advance(1);
        shell_test::pump();
    }

    // The bindings as saved: MIDI bindings on, shift note 48, note 60 closes the window.
    static void SaveBindingsClosingTheWindow() {
        CAppRegKey machine(u"", 1, kRegRootLocalMachine, TRUE);
        machine.SetDWord(u"Migrated Existing Preferences", 1);  // not a first run
        CAppRegKey app(nullptr, 1, kRegRootCurrentUser, FALSE);
        app.SetDWord(u"RemoteControl", 1);
        CAppRegKey bindings(u"Bindings", 1, kRegRootCurrentUser, FALSE);
        bindings.SetDWord(u"Version", 201);
        bindings.SetDWord(u"Shift", kLoopbackShiftNote);
        bindings.SetDWord(u"Mx3C", kLoopbackCloseWindowIndex);
    }

};

TEST_F(MidiBindingsLoopbackTest, ANotePlayedWithTheShiftNoteHeldRunsItsTarget) {
    SaveBindingsClosingTheWindow();
    shell_test::QuietStartupLog log;
    CQuorvaneAppParts parts;
    parts.startSequencer = [](std::int32_t) { return kSeqEngineStarted; };  // the core above stands for it
    CQuorvaneApp app(log, std::move(parts));
    ASSERT_TRUE(app.StartEngine());
    auto* frame = new CMainFrame(MainFrameParts{});
    ASSERT_TRUE(frame->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr));  // arms the MIDI bindings
    const HWND hwnd = frame->m_hWnd;
    app.m_pMainWnd = frame;
    shell_test::pump();

    play({0x90, kLoopbackBoundNote, 100});
    play({0x80, kLoopbackBoundNote, 0});
    EXPECT_TRUE(IsWindow(hwnd)) << "without the shift note the note is only a note";

    play({0x90, kLoopbackShiftNote, 100});
    play({0x90, kLoopbackBoundNote, 100});
    EXPECT_FALSE(IsWindow(hwnd)) << "the bound note closed the main window";
    app.m_pMainWnd = nullptr;
    app.ExitInstance();
}

// Bindings disarmed while another program is in front (the bindings dialog disarms them, for
// one) are armed again when the program comes back: the shift note and the bound note played
// after the return run the target; played while the bindings are off, they do not.
TEST_F(MidiBindingsLoopbackTest, ComingBackToTheProgramArmsTheBindingsAgain) {
    SaveBindingsClosingTheWindow();
    shell_test::QuietStartupLog log;
    CQuorvaneAppParts parts;
    parts.startSequencer = [](std::int32_t) { return kSeqEngineStarted; };
    CQuorvaneApp app(log, std::move(parts));
    ASSERT_TRUE(app.StartEngine());
    auto* frame = new CMainFrame(MainFrameParts{});
    ASSERT_TRUE(frame->LoadFrame(156, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    const HWND hwnd = frame->m_hWnd;
    app.m_pMainWnd = frame;
    SetActiveWindow(hwnd);
    shell_test::pump();

    SetActiveWindow(nullptr);  // another program takes the input
    shell_test::pump();
    app.GetKeyBindings().ArmMidiBindings(hwnd, false);
    play({0x90, kLoopbackShiftNote, 100});
    play({0x90, kLoopbackBoundNote, 100});
    play({0x80, kLoopbackBoundNote, 0});
    play({0x80, kLoopbackShiftNote, 0});
    ASSERT_TRUE(IsWindow(hwnd)) << "disarmed bindings run nothing";

    SetActiveWindow(hwnd);  // back to this program
    shell_test::pump();
    play({0x90, kLoopbackShiftNote, 100});
    play({0x90, kLoopbackBoundNote, 100});
    EXPECT_FALSE(IsWindow(hwnd)) << "the bindings were armed again and the bound note closed the window";
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    app.m_pMainWnd = nullptr;
    app.ExitInstance();
}

}  // namespace
