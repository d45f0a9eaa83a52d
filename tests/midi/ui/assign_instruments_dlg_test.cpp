// The instrument assignment dialog driven by real input: its rows, the shared-instrument
// selection, assigning to several entries at once, the lines between the chosen entries, OK
// writing "INSTRMAP.INI", Cancel reading it back and the box's remembered state.
#include "midi/ui/assign_instruments_dlg.h"

#include <gtest/gtest.h>

#include "midi/instruments/instrument_settings.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "platform/ui/system_info.h"
#include "resources/string_table.h"
#include "tests/midi/ui/instrument_windows_fixture.h"
#include "tests/support/jack_peer.h"

namespace {

using namespace instrument_windows;
using AssignDlg = CAssignInstrumentsDlg;

HWND Ports(HWND dialog) { return GetDlgItem(dialog, AssignDlg::kPortList); }
HWND Instruments(HWND dialog) { return GetDlgItem(dialog, AssignDlg::kInstrumentList); }

int RowOf(HWND list, const std::u16string& text) {
    const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (RowText(list, i) == text) return i;
    }
    return -1;
}

std::u16string ChosenInstrument(HWND dialog) {
    const auto row = SendMessageW(Instruments(dialog), LB_GETCURSEL, 0, 0);
    return row == LB_ERR ? u"(none)" : RowText(Instruments(dialog), static_cast<int>(row));
}

RECT RectIn(HWND window, HWND parent) {
    RECT r{};
    GetWindowRect(window, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(parent, &tl);
    ScreenToClient(parent, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

// The y (dialog client) of a list row's middle.
int RowY(HWND dialog, HWND list, int row) {
    RECT item{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return RectIn(list, dialog).top + (item.top + item.bottom) / 2;
}

class AssignInstrumentsDialog : public InstrumentWindowsTest {
protected:
    void SetUp() override {
        InstrumentWindowsTest::SetUp();
        AssignDlg::SetLastSaveChanges(1);
    }
};

TEST_F(AssignInstrumentsDialog, ChoosingOneInstrumentForTwoEntriesAssignsBothAndOkWritesTheFileInKeyOrder) {
    AssignInstrument(0, 0, piano_);
    AssignInstrument(0, 1, organ_);
    int rows = 0;
    std::vector<std::u16string> samples;
    std::u16string atStart, afterSecond, afterChoice;
    int defineEnabled = -1;
    COLORREF inked = 0, between = 0, paper = 0;
    HWND dialog = nullptr;
    vexil_test::whenModal({[&] {
                               dialog = DialogWith(AssignDlg::kPortList);
                               if (!dialog) return false;
                               const HWND ports = Ports(dialog);
                               rows = static_cast<int>(SendMessageW(ports, LB_GETCOUNT, 0, 0));
                               samples = {RowText(ports, 0), RowText(ports, 15), RowText(ports, 17), RowText(ports, 47)};
                               defineEnabled = IsWindowEnabled(GetDlgItem(dialog, AssignDlg::kDefine)) ? 1 : 0;
                               atStart = ChosenInstrument(dialog);
                               ClickRow(ports, 1, Qt::ControlModifier);
                               return true;
                           },
                           [&] {
                               afterSecond = ChosenInstrument(dialog);
                               ClickRow(Instruments(dialog), RowOf(Instruments(dialog), u"Organ"));
                               return true;
                           },
                           [&] {
                               afterChoice = ChosenInstrument(dialog);
                               // The elbow line: out of the first chosen row, down the middle of
                               // the strip, into the chosen instrument.
                               UpdateWindow(dialog);
                               const HWND ports = Ports(dialog);
                               const RECT left = RectIn(ports, dialog), right = RectIn(Instruments(dialog), dialog);
                               const int y0 = RowY(dialog, ports, 0);
                               const int y1 = RowY(dialog, Instruments(dialog), RowOf(Instruments(dialog), u"Organ"));
                               const int mid = left.right + (right.left - left.right) / 2;
                               inked = platform::ui::clientPixel(dialog, left.right + 2, y0);
                               between = platform::ui::clientPixel(dialog, mid, (y0 + y1) / 2);
                               paper = platform::ui::clientPixel(dialog, left.right + 2, y0 + 8);
                               DoubleClickRow(Instruments(dialog), RowOf(Instruments(dialog), u"Organ"));
                               return true;
                           }});
    ShowAssignInstrumentsDialog(0, 0, nullptr);

    EXPECT_EQ(rows, 48);
    EXPECT_EQ(samples, (std::vector<std::u16string>{u"1: Loopback / 1", u"1: Loopback / 16",
                                                    u"2: system:midi_playback_1 / 2", u"3: system:midi_playback_2 / 16"}));
    EXPECT_EQ(defineEnabled, 1);
    EXPECT_EQ(atStart, u"Piano");
    EXPECT_EQ(afterSecond, u"(none)") << "two entries with different instruments choose none";
    EXPECT_EQ(afterChoice, u"Organ");
    EXPECT_EQ(inked, GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(between, GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(paper, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(GetPortInstrument(0, 0), organ_);
    EXPECT_EQ(GetPortInstrument(0, 1), organ_);
    // What a track on that port and channel asks for its names: Organ's place in the registry
    // ("<default>", Piano, Organ).
    EXPECT_EQ(InstrumentAssignmentService().GetPortInstrumentIndex(0, 1), 2);
    EXPECT_EQ(ReadFile(ConfigFile(kInstrumentMapFileName)),
              "; Quorvane Instrument Assignments.\n"
              "; We recommend that you do not edit this file by hand.\n"
              "0=Organ\n1=Organ\n");
    EXPECT_EQ(app_host_.changes, 1);
}

TEST_F(AssignInstrumentsDialog, CancelTakesTheFilesValuesBackAndKeepsKeysItDoesNotList) {
    {
        std::ofstream out(ConfigFile(kInstrumentMapFileName));
        out << "; by hand\n1=Piano\n";
    }
    vexil_test::whenModal({[&] {
        const HWND dialog = DialogWith(AssignDlg::kPortList);
        if (!dialog) return false;
        ClickRow(Ports(dialog), 2, Qt::ControlModifier);
        ClickRow(Instruments(dialog), RowOf(Instruments(dialog), u"Organ"));
        ClickButton(dialog, AssignDlg::kSaveCheck);  // untick: remembered for next time
        return true;
    },
    [&] {
        ClickButton(DialogWith(AssignDlg::kPortList), IDCANCEL);
        return true;
    }});
    ShowAssignInstrumentsDialog(0, 1, nullptr);
    EXPECT_EQ(GetPortInstrument(0, 1), piano_) << "the file lists key 1";
    EXPECT_EQ(GetPortInstrument(0, 2), organ_) << "the file does not list key 2";
    EXPECT_EQ(app_host_.changes, 0);

    LRESULT box = -1;
    vexil_test::whenModal({[&] {
        const HWND dialog = DialogWith(AssignDlg::kPortList);
        if (!dialog) return false;
        box = SendMessageW(GetDlgItem(dialog, AssignDlg::kSaveCheck), BM_GETCHECK, 0, 0);
        ClickButton(dialog, IDOK);
        return true;
    }});
    ShowAssignInstrumentsDialog(0, 0, nullptr);
    EXPECT_EQ(box, BST_UNCHECKED);
    EXPECT_EQ(ReadFile(ConfigFile(kInstrumentMapFileName)), "; by hand\n1=Piano\n") << "OK without the box writes nothing";
    EXPECT_EQ(app_host_.changes, 1);
}

TEST_F(AssignInstrumentsDialog, DefineOpensTheEditorAndItsOkRefillsTheInstrumentsAndNamesCancelClose) {
    HWND dialog = nullptr;
    std::u16string cancelCaption;
    int instrumentRows = 0;
    std::u16string chosen;
    vexil_test::whenModal({[&] {
                               dialog = DialogWith(AssignDlg::kPortList);
                               if (!dialog) return false;
                               ClickButton(dialog, AssignDlg::kDefine);
                               return true;
                           },
                           [&] {
                               const HWND editor = DialogWith(9602);
                               if (!editor) return false;
                               // A new instrument named at once, then OK saves the definitions.
                               AddInstrument(new CInstrument(u"Harp"));
                               ClickButton(editor, IDOK);
                               return true;
                           },
                           [&] {
                               if (DialogWith(9602)) return false;
                               cancelCaption = platform::ui::windowText(GetDlgItem(dialog, IDCANCEL));
                               instrumentRows = static_cast<int>(SendMessageW(Instruments(dialog), LB_GETCOUNT, 0, 0));
                               chosen = ChosenInstrument(dialog);
                               ClickButton(dialog, IDCANCEL);
                               return true;
                           }});
    AssignInstrument(0, 0, organ_);
    ShowAssignInstrumentsDialog(0, 0, nullptr);
    EXPECT_EQ(cancelCaption, resources::loadString(AssignDlg::kCloseCaption));
    EXPECT_EQ(instrumentRows, 4) << "the default instrument, Piano, Organ and Harp";
    EXPECT_EQ(chosen, u"Organ");
    EXPECT_TRUE(std::filesystem::exists(ConfigFile(kMasterInsFileName)));
}

// The ports as the program has them: the platform's MIDI outputs (the loopback port, then
// the JACK ports of the test run's server), named as the application's host names them.
class AssignInstrumentsOverJack : public AssignInstrumentsDialog {
protected:
    void SetUp() override {
        AssignInstrumentsDialog::SetUp();
        peer_ = std::make_unique<vexil_test::JackMidiPeer>();
        if (!peer_->Running()) GTEST_SKIP() << "no JACK server answers (tools/jack_service.sh starts one)";
        platform::midi::RefreshDevices();
        app_host_.ports.clear();
        for (std::uint32_t id = 0; id < midiOutGetNumDevs(); ++id) {
            MIDIOUTCAPSW caps{};
            app_host_.ports.emplace_back(midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : u"");
        }
    }
    void TearDown() override {
        peer_.reset();
        platform::midi::RefreshDevices();
        AssignInstrumentsDialog::TearDown();
    }
    int PortIndex(const std::u16string& name) const {
        for (std::size_t i = 0; i < app_host_.ports.size(); ++i)
            if (app_host_.ports[i] == name) return static_cast<int>(i);
        return -1;
    }
    std::u16string Row(int port, int channel) const {
        return platform::text::fromUtf8(std::to_string(port + 1) + ": ") + app_host_.ports[static_cast<std::size_t>(port)] +
               platform::text::fromUtf8(" / " + std::to_string(channel + 1));
    }
    std::unique_ptr<vexil_test::JackMidiPeer> peer_;
};

TEST_F(AssignInstrumentsOverJack, TheLoopbackAndTwoJackPortsHaveSixteenRowsEachAndOneChoiceAssignsRowsOnBoth) {
    int loopback = -1;
    for (std::size_t i = 0; i < app_host_.ports.size(); ++i)
        if (app_host_.ports[i].find(u"Loopback") != std::u16string::npos) loopback = static_cast<int>(i);
    const int in = PortIndex(peer_->PortName("in")), sink = PortIndex(peer_->PortName("sink"));
    ASSERT_GE(loopback, 0);
    ASSERT_GE(in, 0);
    ASSERT_GE(sink, 0);
    AssignInstrument(static_cast<std::uint32_t>(in), 0, piano_);
    int rows = 0;
    std::u16string started, loopbackRow, inRow, sinkRow, afterChoice;
    vexil_test::whenModal({[&] {
                               const HWND dialog = DialogWith(AssignDlg::kPortList);
                               if (!dialog) return false;
                               const HWND ports = Ports(dialog);
                               rows = static_cast<int>(SendMessageW(ports, LB_GETCOUNT, 0, 0));
                               std::vector<int> chosen(4, -1);
                               const auto count = SendMessageW(ports, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(chosen.data()));
                               started = count == 1 ? RowText(ports, chosen[0]) : u"(several)";
                               loopbackRow = RowText(ports, loopback * 16 + 2);
                               inRow = RowText(ports, in * 16);
                               sinkRow = RowText(ports, sink * 16 + 15);
                               // The user scrolls each row into view before clicking it.
                               SendMessageW(ports, LB_SETTOPINDEX, static_cast<WPARAM>(in * 16), 0);
                               ClickRow(ports, in * 16);
                               return true;
                           },
                           [&] {
                               const HWND dialog = DialogWith(AssignDlg::kPortList);
                               SendMessageW(Ports(dialog), LB_SETTOPINDEX, static_cast<WPARAM>(sink * 16 + 15), 0);
                               ClickRow(Ports(dialog), sink * 16 + 15, Qt::ControlModifier);
                               return true;
                           },
                           [&] {
                               const HWND dialog = DialogWith(AssignDlg::kPortList);
                               ClickRow(Instruments(dialog), RowOf(Instruments(dialog), u"Organ"));
                               return true;
                           },
                           [&] {
                               const HWND dialog = DialogWith(AssignDlg::kPortList);
                               afterChoice = ChosenInstrument(dialog);
                               ClickButton(dialog, IDOK);
                               return true;
                           }});
    ShowAssignInstrumentsDialog(loopback, 2, nullptr);

    EXPECT_EQ(rows, 16 * static_cast<int>(app_host_.ports.size()));
    EXPECT_EQ(started, Row(loopback, 2)) << "the given port and channel start chosen";
    EXPECT_EQ(loopbackRow, Row(loopback, 2));
    EXPECT_EQ(inRow, Row(in, 0));
    EXPECT_EQ(sinkRow, Row(sink, 15));
    EXPECT_EQ(afterChoice, u"Organ");
    EXPECT_EQ(GetPortInstrument(static_cast<std::uint32_t>(in), 0), organ_) << "Organ replaced Piano";
    EXPECT_EQ(GetPortInstrument(static_cast<std::uint32_t>(sink), 15), organ_);
    EXPECT_EQ(GetPortInstrument(static_cast<std::uint32_t>(loopback), 2), GetDefaultInstrument());
    const std::string lineIn = std::to_string(in * 256) + "=Organ\n";
    const std::string lineSink = std::to_string(sink * 256 + 15) + "=Organ\n";
    const std::string file = ReadFile(ConfigFile(kInstrumentMapFileName));
    ASSERT_NE(file.find(lineIn), std::string::npos) << file;
    ASSERT_NE(file.find(lineSink), std::string::npos) << file;
    EXPECT_EQ(file.find(lineIn) < file.find(lineSink), in < sink) << "lines in key order";
}

}  // namespace
