// The MIDI panic chosen from the Transport menu, sending through the real sequencer engine to a
// JACK peer on a private JACK server: the nine resets on each channel the port leaves to us
// (none on a channel whose instrument asks for no controller reset), the 128 note-offs first
// with "PanicStrength" on, and Cancel in the progress dialog stopping the sending at once.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "midi/ports/port_selection.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/transport_test_support.h"
#include "tests/ui/shell/transport_menu_driver.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/midi_panic.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The resets the peer should hear, channel by channel within each row.
Bytes PanicRows(const std::set<int>& skipped) {
    Bytes out;
    for (const shell::PanicRow& row : shell::kPanicRows)
        for (int ch = 0; ch < 16; ++ch)
            if (!skipped.count(ch))
                out.insert(out.end(), {static_cast<std::uint8_t>(row.status | ch), row.data1, row.data2});
    return out;
}

Bytes NoteOffs(const std::set<int>& skipped) {
    Bytes out;
    for (int note = 0; note < 128; ++note)
        for (int ch = 0; ch < 16; ++ch)
            if (!skipped.count(ch))
                out.insert(out.end(), {static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(note), 0});
    return out;
}

class MidiPanicJackTest : public vexil_test::TransportJackTest {
protected:
    void SetUp() override {
        vexil_test::TransportJackTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // One long note, for the panic that stops playback first.
        BuildProject({{0, 60, 7680}});
        rig_->state.SetCurrentSeq(seq_, 1);
        CMidiOutDev* port = GetMidiOutPort(0);
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->IsOpen() || port->Open());
        // A control surface holds channel 10; channel 4's instrument wants no controller reset.
        port->SetChannelFlags(1u << 9);
        const std::filesystem::path ins = rig_->home.path() / "panic.ins";
        std::ofstream(ins, std::ios::binary) << "\n; " << std::string(70, '-')
                                             << "\n\n.Instrument Definitions\n\n\n[Quiet]\nNoControllerReset=1\n";
        ASSERT_TRUE(LoadInstrumentDefinitions(ins));
        CInstrument* quiet = nullptr;
        ASSERT_TRUE(FindInstrument(u"Quiet", &quiet));
        AssignInstrument(0, 3, quiet);

        frame_ = new CMainFrame(shell_test::PartsOverShell(shell_));
        ASSERT_TRUE(shell_test::ShowProjectFrame(frame_, app_));
        frameHwnd_ = frame_->m_hWnd;
    }
    void TearDown() override {
        if (CMidiOutDev* port = GetMidiOutDevList() ? GetMidiOutPort(0) : nullptr)
            port->SetChannelFlags(0);
        AssignInstrument(0, 3, nullptr);
        if (frame_ && IsWindow(frameHwnd_))
            frame_->DestroyWindow();
        app_.m_pMainWnd = nullptr;
        vexil_test::TransportJackTest::TearDown();
    }

    // Transport > MIDI Panic; `more` answers the progress dialog.
    void ChoosePanic(std::vector<vexil_test::ModalStep> more = {}) {
        shell_test::ChooseFromTransport(frameHwnd_, {{shell_test::kTransportMenu, Qt::Key_Q}}, std::move(more));
    }

    // What reached the peer once it has been quiet for a moment.
    Bytes SettledSink() {
        std::size_t last = static_cast<std::size_t>(-1);
        Bytes got = peer_->WaitForSink(0);
        while (got.size() != last) {
            last = got.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            got = peer_->WaitForSink(0);
        }
        return got;
    }

    vexil_test::ScopedRegistryFolder registry_;
    CWinApp app_;
    CMainFrame* frame_ = nullptr;
    HWND frameHwnd_ = nullptr;
};

TEST_F(MidiPanicJackTest, WithoutStrengthOnlyTheNineResetsReachTheChannelsLeftToUs) {
    shell_.panicStrength = 0;
    ChoosePanic();
    const Bytes expected = PanicRows({3, 9});
    const Bytes got = peer_->WaitForSink(expected.size());
    SKIP_ON_XRUN();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(SettledSink().size(), expected.size()) << "nothing else follows";
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr);
    ASSERT_EQ(shell_.statusTexts.size(), 2u);
    EXPECT_EQ(shell_.statusTexts[0], CString(LoadResString(shell::CMidiPanic::kControllersText)));
    EXPECT_TRUE(shell_.statusTexts[1].IsEmpty()) << "the status line is given back";
}

TEST_F(MidiPanicJackTest, WithStrengthEveryNoteOffGoesFirst) {
    shell_.panicStrength = 1;
    ChoosePanic();
    Bytes expected = NoteOffs({9});
    const Bytes rows = PanicRows({3, 9});
    expected.insert(expected.end(), rows.begin(), rows.end());
    const Bytes got = peer_->WaitForSink(expected.size());
    SKIP_ON_XRUN();
    std::size_t same = 0;
    while (same < got.size() && same < expected.size() && got[same] == expected[same])
        ++same;
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(same, expected.size()) << "the first difference, in bytes";
}

TEST_F(MidiPanicJackTest, CancelInTheProgressDialogStopsTheSendingAtOnce) {
    shell_.panicStrength = 1;
    bool clicked = false;
    ChoosePanic({[&] {
        CPercentDoneDlg* dialog = GetSharedPercentDoneDlg();
        if (!dialog || !dialog->m_hWnd)
            return false;
        QWidget* cancel = platform::ui::qt::widgetOf(GetDlgItem(dialog->m_hWnd, IDCANCEL));
        QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(4, cancel->height() / 2));
        clicked = true;
        return true;
    }});
    ASSERT_TRUE(clicked);
    EXPECT_EQ(GetSharedPercentDoneDlg(), nullptr) << "the dialog closes with the cancel";
    const Bytes cancelled = SettledSink();
    const Bytes all = NoteOffs({9});
    // Whole steps of sixteen notes went out, and nothing after the cancel.
    EXPECT_LT(cancelled.size(), all.size());
    EXPECT_EQ(cancelled.size() % (16 * 15 * 3), 0u);
    EXPECT_EQ(cancelled, Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cancelled.size())));
    EXPECT_TRUE(shell_.statusTexts.back().IsEmpty());

    // A panic afterwards is heard right after what the cancelled one sent.
    shell_.panicStrength = 0;
    ChoosePanic();
    const Bytes rows = PanicRows({3, 9});
    const Bytes got = peer_->WaitForSink(cancelled.size() + rows.size());
    SKIP_ON_XRUN();
    EXPECT_EQ(Bytes(got.begin() + static_cast<std::ptrdiff_t>(cancelled.size()), got.end()), rows);
}

TEST_F(MidiPanicJackTest, APanicWhilePlayingStopsThePlaybackFirst) {
    shell_.panicStrength = 0;
    commands_.OnPlay();
    ASSERT_TRUE(shell_.playing);
    ASSERT_EQ(Normalised(peer_->WaitForSink(3), 3), (Bytes{0x90, 60, 100}));
    ChoosePanic();
    EXPECT_FALSE(shell_.playing);
    const Bytes got = Normalised(SettledSink(), static_cast<std::size_t>(-1));
    SKIP_ON_XRUN();
    const Bytes rows = PanicRows({3, 9});
    ASSERT_GE(got.size(), 6 + rows.size());
    // The stop ends the sounding note before the resets go out.
    EXPECT_EQ(Bytes(got.begin() + 3, got.begin() + 6), (Bytes{0x80, 60, 0}));
    EXPECT_EQ(Bytes(got.end() - static_cast<std::ptrdiff_t>(rows.size()), got.end()), rows);
}

}  // namespace
