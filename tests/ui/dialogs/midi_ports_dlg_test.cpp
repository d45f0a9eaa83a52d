// Options > MIDI Devices reached through the main window's menu, over the engine's device lists
// on loopback pairs: the lists show the open ports first in port order, the move button puts the
// chosen outputs on top, OK reopens the devices in list order, saves them, rebinds the tracks to
// their devices and tells every project; the warnings about missing ports and their "don't warn"
// box.
#include <QTest>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "interfaces/ctrl_surface_host.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "platform/midi/devices.h"
#include "platform/system/config_folder.h"
#include "platform/system/ini.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "tests/support/fake_edit_guard_neighbours.h"
#include "tests/support/jack_peer.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#ifndef VEXIL_PELMOXA_LIBRARY
#define VEXIL_PELMOXA_LIBRARY ""
#endif
#include "tests/ui/shell/transport_test_support.h"
#include "ui/dialogs/options/midi_ports_dlg.h"
#include "ui/shell/quorvane_doc.h"

namespace midi_ports_dlg_test {

using vexil_test::ModalStep;
using Dlg = CMidiPortsDlg;

class PortsHintView final : public CView {
public:
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject* data) override {
        hints.emplace_back(static_cast<int>(hint), reinterpret_cast<std::intptr_t>(data));
        if (heard) heard(static_cast<int>(hint));
    }
    std::vector<std::pair<int, std::intptr_t>> hints;
    std::function<void(int)> heard;
};

std::u16string rowText(HWND list, int row) {
    WCHAR text[128] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
}
std::vector<std::u16string> rows(HWND list, bool selectedOnly) {
    std::vector<std::u16string> out;
    const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (!selectedOnly || SendMessageW(list, LB_GETSEL, i, 0) > 0) out.push_back(rowText(list, i));
    return out;
}

// The ports dialog, and a warning (the dialog with box 2125 but without the lists).
HWND portsDialog() { return dialog_input::FindEditDialog(Dlg::kInputs); }
HWND warningDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            if (IsWindowVisible(h) && GetDlgItem(h, CNoMidiPortsDlgBase::kDontWarn) && !GetDlgItem(h, Dlg::kInputs)) {
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

ModalStep OnPorts(std::function<void(HWND)> act) {
    return [act] {
        const HWND h = portsDialog();
        if (!h || warningDialog()) return false;
        act(h);
        return true;
    };
}
// A click on a row of a list (the lists toggle a row's selection on each click).
void clickRow(HWND dialog, int list, int row) {
    const HWND box = GetDlgItem(dialog, list);
    RECT r{};
    SendMessageW(box, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    QTest::mouseClick(platform::ui::qt::widgetOf(box), Qt::LeftButton, {}, QPoint(r.left + 8, (r.top + r.bottom) / 2));
}
ModalStep Click(int id) { return OnPorts([id](HWND h) { dialog_input::ClickEditDialogButton(h, id); }); }
// In the warning: optionally tick "don't warn", then leave with the button; which warning it
// was is told by its caption.
ModalStep Warning(bool dontWarn, int button, std::vector<UINT>* seen) {
    return [=] {
        const HWND h = warningDialog();
        if (!h) return false;
        if (seen) {
            WCHAR caption[64] = {};
            GetWindowTextW(h, caption, 64);
            seen->push_back(std::u16string(caption) == u"No MIDI Output" ? CNoMidiOutPortsDlg::kTemplate : CNoMidiInPortsDlg::kTemplate);
        }
        if (dontWarn) dialog_input::ClickEditDialogButton(h, CNoMidiPortsDlgBase::kDontWarn);
        dialog_input::ClickEditDialogButton(h, button);
        return true;
    };
}

// Reaches the engine's rename of a device, which only its device classes use.
struct Renamer : CMidiOutDev {
    static constexpr void (CMidiOutDev::*kRename)(std::u16string) = &Renamer::SetBaseName;
};

class MidiPortsDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    CMDIFrameWnd* MakeMainFrame() override {
        CMainFrame* frame = CreateProgramMainFrame(*quorvane_, &transport_);
        if (frame) {
            frame->ShowWindow(SW_SHOWNORMAL);
            SetActiveWindow(frame->m_hWnd);
        }
        return frame;
    }
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        SetMidiDeviceCore(core_.get());
        for (const char16_t* name : {u"Ports A", u"Ports B", u"Ports C", u"Ports D", u"PORTS C"}) {
            platform::midi::LoopbackOptions options;
            options.name = name;
            pairs_.push_back(platform::midi::AddLoopbackPair(options));
        }
        // Outputs C and A are open as ports 1 and 2, input B is open.
        WritePrivateProfileStringW(u"MIDI Output Devices", u"0", u"Ports C", u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"1", u"Ports A", u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"1", u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Input Devices", u"0", u"Ports B", u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", u"0", u"ZRBSEQ.INI");
        CreateMidiInDevices();
        CreateMidiOutDevices(0);
        // The platform keeps device names unique; the engine's list may still hold a name that
        // differs from another only in case.
        for (CMidiOutDev* d : GetMidiOutDevices())
            if (d->GetName() == u"PORTS C #2") (d->*Renamer::kRename)(u"PORTS C");
        InitMidiInputs();
        InitMidiOutputs();
        ASSERT_EQ(GetMidiOutPortCount(), 2);
        ASSERT_EQ(GetMidiInPortCount(), 1);
        doc_ = New();
        ASSERT_NE(doc_, nullptr);
        ASSERT_TRUE(hints_->Create(nullptr, u"hints", WS_CHILD, RECT{0, 0, 10, 10}, main_, 779));
        doc_->AddView(hints_);
        Pump();
    }
    void TearDown() override {
        if (doc_) doc_->RemoveView(hints_);
        if (hints_->m_hWnd) hints_->DestroyWindow();
        FinishMidiOutputs();
        DeleteMidiInputs();
        DeleteMidiOutDevices();
        DeleteMidiInDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
        ProgramDialogsTest::TearDown();
    }
    void RunPorts(std::vector<ModalStep> steps) { RunFromMenu(u"&Options", Qt::Key_M, std::move(steps)); }

    static std::string IniText() {
        std::ifstream in(platform::configFolder() / "ZRBSEQ.INI", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<std::u16string> OpenOutputs() {
        std::vector<std::u16string> out;
        for (std::int32_t i = 0; i < GetMidiOutPortCount(); ++i) out.push_back(GetMidiOutPortName(i));
        return out;
    }
    static std::uint32_t StoredWarn() {
        CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
        return key.GetDWord(u"Warn About MIDI", 7);
    }

    vexil_test::FakeTransportShell transport_;
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    std::vector<std::size_t> pairs_;
    CQuorvaneMFCDoc* doc_ = nullptr;
    PortsHintView* hints_ = new PortsHintView;  // deletes itself with its window
};

TEST_F(MidiPortsDlgTest, ListsOpenPortsFirstInPortOrderAndEveryOtherDeviceOnce) {
    std::vector<std::u16string> inputs, inputsOn, outputs, outputsOn;
    UINT warn = 0;
    RunPorts({OnPorts([&](HWND h) {
                  inputs = rows(GetDlgItem(h, Dlg::kInputs), false);
                  inputsOn = rows(GetDlgItem(h, Dlg::kInputs), true);
                  outputs = rows(GetDlgItem(h, Dlg::kOutputs), false);
                  outputsOn = rows(GetDlgItem(h, Dlg::kOutputs), true);
                  warn = IsDlgButtonChecked(h, Dlg::kWarn);
              }),
              Click(IDCANCEL)});
    std::vector<std::u16string> inDevices;
    for (CMidiInDev* d : GetMidiInDevices()) inDevices.push_back(d->GetName());
    EXPECT_EQ(inputs, inDevices) << "every input, in device order";
    EXPECT_EQ(inputsOn, std::vector<std::u16string>{u"Ports B"});
    ASSERT_GE(outputs.size(), 5u);
    EXPECT_EQ(std::vector<std::u16string>(outputs.begin(), outputs.begin() + 5),
              (std::vector<std::u16string>{u"Ports C", u"Ports A", u"Vexil Loopback", u"Ports B", u"Ports D"}));
    EXPECT_EQ(outputsOn, (std::vector<std::u16string>{u"Ports C", u"Ports A"}));
    // "PORTS C" names an open port in another case: it is not listed a second time.
    EXPECT_EQ(outputs.size(), GetMidiOutDevices().size() - 1);
    for (const std::u16string& row : outputs) EXPECT_NE(row, u"PORTS C");
    EXPECT_EQ(warn, static_cast<UINT>(BST_CHECKED)) << "missing value reads as 1";
    EXPECT_EQ(OpenOutputs(), (std::vector<std::u16string>{u"Ports C", u"Ports A"})) << "Cancel changes nothing";
}

TEST_F(MidiPortsDlgTest, MoveToTopKeepsTheOrderOfBothGroups) {
    std::vector<std::u16string> before, after, afterOn;
    RunPorts({OnPorts([&](HWND h) {
                  // Rows 0 and 1 are selected (the open ports): now rows 1 and 3 of five.
                  clickRow(h, Dlg::kOutputs, 0);
                  clickRow(h, Dlg::kOutputs, 3);
                  before = rows(GetDlgItem(h, Dlg::kOutputs), false);
              }),
              Click(Dlg::kMoveToTop), OnPorts([&](HWND h) {
                  after = rows(GetDlgItem(h, Dlg::kOutputs), false);
                  afterOn = rows(GetDlgItem(h, Dlg::kOutputs), true);
              }),
              Click(IDCANCEL)});
    ASSERT_EQ(before.size(), after.size());
    ASSERT_GE(before.size(), 5u);
    const std::vector<std::u16string> expected{before[1], before[3], before[0], before[2], before[4]};
    EXPECT_EQ(std::vector<std::u16string>(after.begin(), after.begin() + 5), expected);
    EXPECT_EQ(std::vector<std::u16string>(after.begin() + 5, after.end()), std::vector<std::u16string>(before.begin() + 5, before.end()));
    EXPECT_EQ(afterOn, (std::vector<std::u16string>{before[1], before[3]}));
}

TEST_F(MidiPortsDlgTest, OkReopensInListOrderSavesRebindsTracksAndTellsTheProjects) {
    // A track on "Ports A", which is port 2 now and becomes port 1.
    CTrack* track = CTrack::CreateTrack(doc_->GetSeq(), 5, 1, 1);
    ASSERT_NE(track, nullptr);
    track->GetStrip().portGuid = GetMidiOutPort(1)->GetGuid();
    // A second open project, with a track on the same device (the first, marked as changed,
    // stays open beside it).
    doc_->SetModifiedFlag(TRUE);
    CQuorvaneMFCDoc* second = New();
    ASSERT_NE(second, nullptr);
    auto* secondHints = new PortsHintView;  // deletes itself with its window
    ASSERT_TRUE(secondHints->Create(nullptr, u"hints 2", WS_CHILD, RECT{0, 0, 10, 10}, main_, 780));
    second->AddView(secondHints);
    CTrack* secondTrack = CTrack::CreateTrack(second->GetSeq(), 5, 1, 1);
    ASSERT_NE(secondTrack, nullptr);
    secondTrack->GetStrip().portGuid = GetMidiOutPort(1)->GetGuid();
    SetMidiOutPorts(&MidiPortServices());
    Pump();
    hints_->hints.clear();
    secondHints->hints.clear();
    RunPorts({OnPorts([&](HWND h) {
                  clickRow(h, Dlg::kOutputs, 0);  // C off
                  clickRow(h, Dlg::kOutputs, 3);  // B on
                  clickRow(h, Dlg::kOutputs, 4);  // D on
                  clickRow(h, Dlg::kInputs, 0);   // the loopback input on too
              }),
              Click(Dlg::kMoveToTop), Click(IDOK)});
    SetMidiOutPorts(nullptr);
    EXPECT_EQ(portsDialog(), nullptr) << "closed";
    EXPECT_EQ(OpenOutputs(), (std::vector<std::u16string>{u"Ports A", u"Ports B", u"Ports D"}));
    EXPECT_EQ(GetMidiInPortCount(), 2);
    EXPECT_EQ(IniText(),
              "[MIDI Input Devices]\n"
              "0=Vexil Loopback\n"
              "1=Ports B\n"
              "MaxInPort=1\n"
              "\n"
              "[MIDI Output Devices]\n"
              "0=Ports A\n"
              "1=Ports B\n"
              "2=Ports D\n"
              "MaxOutPort=2\n"
              "\n"
              "[MIDI Echo Devices]\n"
              "MaxEchoPort=-1\n");
    // The track follows its device to its new number and plays on it.
    EXPECT_EQ(track->GetStrip().GetOutputPort(), 0);
    platform::midi::ClearLoopbackLog(pairs_[0]);
    PortSendShort(track->GetStrip().GetOutputPort(), 0x00643C90);
    ASSERT_EQ(platform::midi::LoopbackLog(pairs_[0]).size(), 1u);
    EXPECT_EQ(platform::midi::LoopbackLog(pairs_[0])[0].bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));
    // The project heard of the new ports, then was told to refresh everything (the transport
    // pause around the change has hints of its own).
    // Every open project: the second's track follows too, and both projects heard the hints.
    EXPECT_EQ(secondTrack->GetStrip().GetOutputPort(), 0);
    for (PortsHintView* view : {hints_, secondHints}) {
        std::vector<std::pair<int, std::intptr_t>> portHints;
        for (const auto& h : view->hints)
            if (h.first == 25 || h.first == 9) portHints.push_back(h);
        EXPECT_EQ(portHints, (std::vector<std::pair<int, std::intptr_t>>{{25, 0}, {9, -1}}));
    }
    second->RemoveView(secondHints);
    secondHints->DestroyWindow();
    doc_->SetModifiedFlag(FALSE);
    second->SetModifiedFlag(FALSE);
}

// The surface host hears the counts of the new choice before the ports change; the ports it
// is asked about are those still open then.
TEST_F(MidiPortsDlgTest, OkChecksTheSurfacesAgainstTheNewPortCountsFirst) {
    struct Host final : ICtrlSurfaceHost {
        std::int32_t GetSurfaceCount() override { return 0; }
        ICtrlSurface* GetSurfaceAt(std::int32_t) override { return nullptr; }
        BOOL GetSurfaceDisplayName(std::int32_t, CString*) override { return FALSE; }
        ICtrlSurface* FindSurface(std::int32_t) override { return nullptr; }
        BOOL GetSurfaceInfo(std::int32_t, CtrlSurfaceInfo*) override { return FALSE; }
        void Advise(ICtrlSurfaceAdvise*) override {}
        void Unadvise(ICtrlSurfaceAdvise*) override {}
        HRESULT PersistAll(BOOL) override { return S_FALSE; }
        HRESULT ReleaseAll() override { return S_OK; }
        std::int32_t CheckSurfacePortsInUse(std::int32_t inputs, std::int32_t outputs) override {
            checks.push_back({inputs, outputs, GetMidiOutPortCount()});
            return 0;
        }
        std::vector<std::array<std::int32_t, 3>> checks;
    } host;
    SetCtrlSurfaceHost(&host);
    RunPorts({OnPorts([&](HWND h) {
                  clickRow(h, Dlg::kOutputs, 0);  // C off: one output left
                  clickRow(h, Dlg::kInputs, 0);   // the loopback input on too
              }),
              Click(IDOK)});
    SetCtrlSurfaceHost(nullptr);
    EXPECT_EQ(host.checks, (std::vector<std::array<std::int32_t, 3>>{{2, 1, 2}}));
    EXPECT_EQ(OpenOutputs(), std::vector<std::u16string>{u"Ports A"});
}

// The active project plays on while the dialog shows; OK stops it before the surfaces are
// checked and keeps it stopped until the projects have heard of the new ports, then it plays on:
// stopped and restarted once.
TEST_F(MidiPortsDlgTest, OkPausesThePlayingProjectForTheWholeApplyAndItPlaysOnAfter) {
    vexil_test::GuardJournal journal;
    vexil_test::FakeEngineTransport transport{&journal};
    transport.current = doc_->GetSeq();
    transport.playing = true;
    transport.running = 1;
    struct Host final : ICtrlSurfaceHost {
        std::int32_t GetSurfaceCount() override { return 0; }
        ICtrlSurface* GetSurfaceAt(std::int32_t) override { return nullptr; }
        BOOL GetSurfaceDisplayName(std::int32_t, CString*) override { return FALSE; }
        ICtrlSurface* FindSurface(std::int32_t) override { return nullptr; }
        BOOL GetSurfaceInfo(std::int32_t, CtrlSurfaceInfo*) override { return FALSE; }
        void Advise(ICtrlSurfaceAdvise*) override {}
        void Unadvise(ICtrlSurfaceAdvise*) override {}
        HRESULT PersistAll(BOOL) override { return S_FALSE; }
        HRESULT ReleaseAll() override { return S_OK; }
        std::int32_t CheckSurfacePortsInUse(std::int32_t, std::int32_t) override {
            playingAtCheck.push_back(transport->playing.load());
            return 0;
        }
        vexil_test::FakeEngineTransport* transport = nullptr;
        std::vector<bool> playingAtCheck;
    } host;
    host.transport = &transport;
    SetCtrlSurfaceHost(&host);
    std::vector<bool> playingAtPortsHint;
    hints_->heard = [&](int hint) {
        if (hint == 25) playingAtPortsHint.push_back(transport.playing.load());
    };
    bool playingInTheDialog = false;
    RunPorts({OnPorts([&](HWND h) {
                  playingInTheDialog = transport.playing.load();
                  clickRow(h, Dlg::kOutputs, 3);  // B on
              }),
              Click(IDOK)});
    SetCtrlSurfaceHost(nullptr);
    hints_->heard = nullptr;
    EXPECT_TRUE(playingInTheDialog) << "nothing stops before OK";
    EXPECT_EQ(host.playingAtCheck, std::vector<bool>{false});
    EXPECT_EQ(playingAtPortsHint, std::vector<bool>{false});
    EXPECT_TRUE(transport.playing.load()) << "plays on after the apply";
    EXPECT_EQ(transport.running, 1);
    EXPECT_EQ(OpenOutputs(), (std::vector<std::u16string>{u"Ports C", u"Ports A", u"Ports B"}));
    // One stop and one restart, in the pauser's order.
    std::vector<std::string> transportSteps;
    for (const std::string& e : journal)
        if (e == "suspend" || e == "resume" || e.starts_with("stop") || e.starts_with("start") || e.starts_with("reattach"))
            transportSteps.push_back(e);
    EXPECT_EQ(transportSteps, (std::vector<std::string>{"suspend", "stop 0", "reattach current", "resume", "start 0,0"}));
}

TEST_F(MidiPortsDlgTest, NoOutputLeftWarnsAndDontWarnWithCancelClearsTheFlagAndCloses) {
    std::vector<UINT> seen;
    UINT boxAfter = BST_CHECKED;
    const unsigned beeps = platform::ui::beepCount();
    RunPorts({OnPorts([&](HWND h) {
                  clickRow(h, Dlg::kOutputs, 0);
                  clickRow(h, Dlg::kOutputs, 1);
              }),
              Click(IDOK), Warning(true, IDCANCEL, &seen)});
    EXPECT_EQ(seen, std::vector<UINT>{CNoMidiOutPortsDlg::kTemplate});
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_EQ(StoredWarn(), 0u);
    EXPECT_EQ(portsDialog(), nullptr) << "the ports dialog closed";
    EXPECT_TRUE(OpenOutputs().empty());
    // The box shows the stored flag the next time.
    RunPorts({OnPorts([&](HWND h) { boxAfter = IsDlgButtonChecked(h, Dlg::kWarn); }), Click(IDCANCEL)});
    EXPECT_EQ(boxAfter, static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(MidiPortsDlgTest, OnlyTheWarningsOkKeepsTheDialogOpenAndTheInputWarningFollowsTheOutputOne) {
    std::vector<UINT> seen;
    bool openAfterInputOk = false;
    RunPorts({OnPorts([&](HWND h) {
                  clickRow(h, Dlg::kOutputs, 0);
                  clickRow(h, Dlg::kOutputs, 1);
                  const int n = static_cast<int>(SendMessageW(GetDlgItem(h, Dlg::kInputs), LB_GETCOUNT, 0, 0));
                  for (int i = 0; i < n; ++i)
                      if (SendMessageW(GetDlgItem(h, Dlg::kInputs), LB_GETSEL, i, 0) > 0) clickRow(h, Dlg::kInputs, i);
              }),
              Click(IDOK), Warning(false, IDCANCEL, &seen), Warning(false, IDOK, &seen), OnPorts([&](HWND) { openAfterInputOk = true; }),
              // Back in the dialog: the flag is still on; unticking it writes it at once.
              Click(Dlg::kWarn), Click(IDCANCEL)});
    EXPECT_EQ(seen, (std::vector<UINT>{CNoMidiOutPortsDlg::kTemplate, CNoMidiInPortsDlg::kTemplate}));
    EXPECT_TRUE(openAfterInputOk);
    EXPECT_EQ(StoredWarn(), 0u) << "written at the click, kept on Cancel";
    // The apply came before the warnings: the empty choice is already in force.
    EXPECT_EQ(GetMidiOutPortCount(), 0);
    EXPECT_EQ(GetMidiInPortCount(), 0);
}

TEST_F(MidiPortsDlgTest, WithTheFlagOffNothingWarns) {
    SetWarnAboutMidi(0);
    bool warned = false;
    RunPorts({OnPorts([&](HWND h) {
                  clickRow(h, Dlg::kOutputs, 0);
                  clickRow(h, Dlg::kOutputs, 1);
              }),
              Click(IDOK)});
    warned = warningDialog() != nullptr;
    EXPECT_FALSE(warned);
    EXPECT_EQ(portsDialog(), nullptr);
    EXPECT_EQ(GetMidiOutPortCount(), 0);
}

// With a JACK server (tools/jack_service.sh) a peer client's MIDI ports are devices too: its
// "out" an input, its "in" and "sink" outputs, listed once each after the loopback pairs; chosen
// alone and moved to the top, then with "Ports A" again, the sink becomes port 1 and what that
// port sends reaches the peer.
class MidiPortsJackDlgTest : public MidiPortsDlgTest {
protected:
    void SetUp() override {
        MidiPortsDlgTest::SetUp();
        if (HasFatalFailure()) return;
        if (!peer_.Running()) GTEST_SKIP() << "no JACK server";
    }
    // Made before the fixture takes its device lists.
    vexil_test::JackMidiPeer peer_;
};

TEST_F(MidiPortsJackDlgTest, TheJackPeersPortsAreListedOnceAfterTheLoopbackPairsAndTheChosenOnePlays) {
    const std::u16string sink = peer_.PortName("sink"), in = peer_.PortName("in"), out = peer_.PortName("out");
    std::vector<std::u16string> inputs, outputs, outputsOn;
    RunPorts({OnPorts([&](HWND h) {
                  inputs = rows(GetDlgItem(h, Dlg::kInputs), false);
                  outputs = rows(GetDlgItem(h, Dlg::kOutputs), false);
                  // Only the sink chosen, moved to the top; then "Ports A" again.
                  clickRow(h, Dlg::kOutputs, 0);
                  clickRow(h, Dlg::kOutputs, 1);
                  const auto at = std::find(outputs.begin(), outputs.end(), sink);
                  if (at != outputs.end()) clickRow(h, Dlg::kOutputs, static_cast<int>(at - outputs.begin()));
              }),
              Click(Dlg::kMoveToTop), OnPorts([&](HWND h) {
                  const std::vector<std::u16string> moved = rows(GetDlgItem(h, Dlg::kOutputs), false);
                  const auto at = std::find(moved.begin(), moved.end(), u"Ports A");
                  if (at != moved.end()) clickRow(h, Dlg::kOutputs, static_cast<int>(at - moved.begin()));
              }),
              OnPorts([&](HWND h) { outputsOn = rows(GetDlgItem(h, Dlg::kOutputs), true); }), Click(IDOK)});
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), out), 1);
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), in), 0) << "the peer's inputs are our outputs";
    const std::vector<std::u16string> loopbacks{u"Ports C", u"Ports A", u"Vexil Loopback", u"Ports B", u"Ports D"};
    ASSERT_GE(outputs.size(), loopbacks.size() + 2);
    EXPECT_EQ(std::vector<std::u16string>(outputs.begin(), outputs.begin() + 5), loopbacks);
    for (const std::u16string& name : {sink, in}) {
        const auto at = std::find(outputs.begin(), outputs.end(), name);
        EXPECT_EQ(std::count(outputs.begin(), outputs.end(), name), 1) << platform::text::toUtf8(name);
        EXPECT_GE(at - outputs.begin(), 5) << platform::text::toUtf8(name);
    }
    EXPECT_EQ(outputsOn, (std::vector<std::u16string>{sink, u"Ports A"}));
    ASSERT_EQ(OpenOutputs(), (std::vector<std::u16string>{sink, u"Ports A"}));
    PortSendShort(0, 0x00643C90);
    EXPECT_EQ(peer_.WaitForSink(3), (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));
}

}  // namespace midi_ports_dlg_test

namespace midi_ports_dlg_test {

TEST_F(MidiPortsDlgTest, StartUpCheckWarnsForOutputsFirstAndOnlyOkOpensThePorts) {
    // Nothing open in either direction.
    CloseAllMidiOutputs();
    CloseAllMidiInputs();
    struct Case {
        bool dontWarn;
        int button;
        std::vector<UINT> warnings;
        bool portsOpened;
        std::uint32_t stored;
    };
    const Case cases[] = {
        // Don't warn and Cancel: the flag is cleared, so no input warning and no ports dialog.
        {true, IDCANCEL, {CNoMidiOutPortsDlg::kTemplate}, false, 0},
        // OK on the output warning opens the ports dialog and ends the check.
        {false, IDOK, {CNoMidiOutPortsDlg::kTemplate}, true, 1},
        // Cancel alone: the input warning follows.
        {false, IDCANCEL, {CNoMidiOutPortsDlg::kTemplate, CNoMidiInPortsDlg::kTemplate}, false, 1},
    };
    for (const Case& c : cases) {
        SetWarnAboutMidi(1);
        std::vector<UINT> seen;
        bool portsOpened = false;
        std::vector<ModalStep> steps{Warning(c.dontWarn, c.button, &seen)};
        if (c.portsOpened) {
            steps.push_back(OnPorts([&](HWND) { portsOpened = true; }));
            steps.push_back(Click(IDCANCEL));
        } else if (c.warnings.size() > 1) {
            steps.push_back(Warning(false, IDCANCEL, &seen));
        }
        vexil_test::whenModal(steps);
        RunStartupMidiPortCheck(nullptr);
        EXPECT_EQ(seen, c.warnings) << c.dontWarn << c.button;
        EXPECT_EQ(portsOpened, c.portsOpened) << c.dontWarn << c.button;
        EXPECT_EQ(StoredWarn(), c.stored) << c.dontWarn << c.button;
        EXPECT_EQ(warningDialog(), nullptr);
    }
    // With the flag off nothing is shown.
    SetWarnAboutMidi(0);
    RunStartupMidiPortCheck(nullptr);
    EXPECT_EQ(warningDialog(), nullptr);
}

}  // namespace midi_ports_dlg_test
