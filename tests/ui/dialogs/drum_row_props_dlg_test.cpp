// The drum map row dialog opened by a double click on a drum label of the piano roll, over a
// program project whose MIDI host holds a drum map of six rows: each field typed and left
// changes only its row (the channel's 0 as no channel, the scale in percent), a changed input
// note keeps the row's place and scale, a note another row has asks first, a note without a row
// becomes a row only once something changes, and a patch picked for the row's port and channel
// goes into the project's destinations and out on the device of that port. The views hear hint
// 34 after each change.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "interfaces/drum_row_props.h"
#include "interfaces/per_project_host.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/host/seq_per_project_host.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/instrument_files.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/project/destinations.h"
#include "model/seq/seq_services.h"
#include "platform/com/unknown.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "tests/support/fake_time_ruler.h"
#include "tests/support/track_output_recorder.h"
#include "tests/support/loopback_midi_output.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/patches/drum_row_props_dlg.h"
#include "ui/views/midi/drum_grid.h"
#include "ui/views/midi/drum_labels.h"

namespace {

using RowPropsDlg = CDrmMapRowPropsDlg;

class DrpRuler : public CView, public vexil_test::FakeTimeRuler {
public:
    DrpRuler() { zoom = 40.0f; }
    void OnDraw(CDC*) override {}
};
const CRuntimeClass kDrpRulerClass("DrpRuler", []() -> CWnd* { return new DrpRuler; });

struct DrpRow {
    int in, out, channel, offset, percent;
    std::u16string name;
    std::uint32_t port;
    bool operator==(const DrpRow&) const = default;
};
std::ostream& operator<<(std::ostream& o, const DrpRow& r) {
    return o << "{" << r.in << " " << r.out << " ch" << r.channel << " " << r.offset << " " << r.percent << "% "
             << platform::text::toUtf8(r.name) << " p" << r.port << "}";
}

class DrumRowPropsDlgTest : public pr_window_test::PianoRollWindowTest {
protected:
    void SetUp() override {
        SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
        SetProjectMidiPortsLookup(&ProjectMidiPortsOf);
        PianoRollWindowTest::SetUp();
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, &kDrpRulerClass);
        before_ = GetMidiOutPorts();
        SetMidiOutPorts(&ports_);
        SetDrumRowProps(&props_);
    }
    void TearDown() override {
        props_.Close();
        SetDrumRowProps(nullptr);
        SetMidiOutPorts(before_);
        SetPianoRollPaneClass(PianoRollPane::TimeRuler, nullptr);
        PianoRollWindowTest::TearDown();
        SetProjectMidiPortsLookup(nullptr);
        SetSeqPerProjectHostFactory(nullptr);
    }

    // One track playing through a drum map of six rows, and the note 60 that has no row.
    bool Open() {
        ids_ = NewProject(1);
        CSeq* seq = ids_.size() == 1 ? doc_->GetSeq() : nullptr;
        if (!seq || FAILED(seq->AddDrumMap()) || seq->GetOutRouterCount() != 1)
            return false;
        IUnknown* router = seq->GetOutRouter(0);
        if (!router || FAILED(router->QueryInterface(platform::com::uuidof<IDrumMap>(),
                                                     platform::com::ppvArg(map_.GetAddressOf()))))
            return false;
        const std::pair<int, const char16_t*> rows[] = {{36, u"Kick"},  {38, u"Snare"}, {42, u"Hat"},
                                                        {46, u"Open"},  {49, u"Crash"}, {51, u"Ride"}};
        for (const auto& [note, name] : rows)
            map_->AddRow(note, 0, 9, note, name);
        map_->SetVelocityScale(DrumMapKey{42, 0, 0}, 0.75f);
        map_->SetVelocityScale(DrumMapKey{49, 0, 0}, 0.333f);
        const COutPortEnum ports(seq);
        std::int32_t port = -1;
        for (std::int32_t i = 0; i < ports.GetCount(); ++i)
            if (ports.IsProjectPort(i) && ports.GetProjectPortIndex(i) == 0)
                port = i;
        if (port < 0)
            return false;
        AddNotes(ids_[0], {{0, 960, 36, 100}, {960, 960, 60, 100}}, RGB(220, 120, 40));
        doc_->GetTrackById(ids_[0])->GetStrip().SetOutputPort(port);
        frame_ = OpenOnAll(ids_);
        if (!frame_)
            return false;
        frame_->SetCurrentTrack(ids_[0]);
        labels_ = dynamic_cast<CDrumLabelView*>(frame_->GetInnerPane(1, 0));
        if (!labels_)
            return false;
        doc_->AddView(&hints_);
        doc_->Notify(nullptr, 34, -1);
        Pump();
        return labels_->GetMappedCount() == 6 && labels_->GetRowNote(6) == 60;
    }
    // A double click on the row's label opens (or retargets) the dialog.
    HWND OpenRow(int row) {
        const RECT r = labels_->NameRect(row);
        QTest::mouseDClick(platform::ui::qt::widgetOf(labels_->m_hWnd), Qt::LeftButton, {},
                           QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        Pump();
        RowPropsDlg* d = props_.GetDialog();
        return d && IsWindowVisible(d->m_hWnd) ? d->m_hWnd : nullptr;
    }
    // Types the text into the field and leaves it for the next field.
    void TypeAndLeave(HWND d, int id, const QString& text) {
        const HWND field = GetDlgItem(d, id);
        SetFocus(field);
        Pump();
        QWidget* widget = platform::ui::qt::widgetOf(field);
        SendMessageW(field, EM_SETSEL, 0, -1);
        QTest::keyClicks(widget, text);
        Pump();
        Leave(d, id);
    }
    // The focus leaves the field for another one.
    void Leave(HWND d, int id) {
        SetFocus(GetDlgItem(d, id == RowPropsDlg::kName ? RowPropsDlg::kInNote : RowPropsDlg::kName));
        Pump();
    }
    std::vector<DrpRow> Rows() {
        std::vector<DrpRow> out;
        std::int32_t n = 0;
        map_->GetEntryCount(&n);
        for (std::int32_t i = 0; i < n; ++i) {
            DrumMapKey key;
            DrumMapEntry e;
            if (map_->GetEntryAt(i, &key, &e) == S_OK)
                out.push_back({key.note, static_cast<int>(e.note), static_cast<std::int32_t>(e.channel),
                               e.velocityOffset, static_cast<int>(e.velocityScale * 1000.0f + 0.5f) / 10, e.name,
                               e.port});
        }
        return out;
    }
    int Hints34() const { return static_cast<int>(std::count(hints_.hints.begin(), hints_.hints.end(), std::make_pair(LPARAM{34}, std::intptr_t{0}))); }

    std::vector<std::int32_t> ids_;
    platform::com::ComPtr<IDrumMap> map_;
    CPianoRollViewFrame* frame_ = nullptr;
    CDrumLabelView* labels_ = nullptr;
    vexil_test::TrackOutputRecorder ports_;
    IMidiOutPorts* before_ = nullptr;
    CProgramDrumRowProps props_;
    pr_window_test::PrwHintRecorder hints_;
};

TEST_F(DrumRowPropsDlgTest, EachFieldLeftChangesOnlyItsRow) {
    ASSERT_TRUE(Open());
    const std::vector<DrpRow> start = Rows();
    const HWND d = OpenRow(5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kInNote), u"51");
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kChannel), u"10");
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kName), u"Ride");

    int hints = Hints34();
    TypeAndLeave(d, RowPropsDlg::kOutNote, QStringLiteral("53"));
    std::vector<DrpRow> expected = start;
    expected[5].out = 53;
    EXPECT_EQ(Rows(), expected) << "only row 5 changed, the order stays";
    EXPECT_EQ(Hints34(), hints + 1);

    // Channel 0 is no channel; 150 % is a scale of 1.5; the name and the offset.
    TypeAndLeave(d, RowPropsDlg::kChannel, QStringLiteral("0"));
    TypeAndLeave(d, RowPropsDlg::kScale, QStringLiteral("150"));
    TypeAndLeave(d, RowPropsDlg::kVelOffset, QStringLiteral("-20"));
    TypeAndLeave(d, RowPropsDlg::kName, QStringLiteral("Bell"));
    expected[5] = {51, 53, -1, -20, 150, u"Bell", 0};
    EXPECT_EQ(Rows(), expected);
    DrumMapEntry ride;
    ASSERT_EQ(map_->FindEntry(DrumMapKey{51, 0, 0}, nullptr, &ride), S_OK);
    EXPECT_EQ(ride.velocityScale, 1.5f);
    EXPECT_EQ(static_cast<std::int32_t>(ride.channel), -1);
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kChannel), u"0");
    EXPECT_EQ(Hints34(), hints + 5) << "hint 34 after each change";

    // Pointed at another row: a stored 0.333 shows as 33 %.
    ASSERT_EQ(OpenRow(4), d);
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kInNote), u"49");
    EXPECT_EQ(platform::text::toUtf8(dialog_input::ShownText(d, RowPropsDlg::kScale)).substr(0, 2), "33");
    // Leaving a field unchanged changes nothing.
    hints = Hints34();
    SetFocus(GetDlgItem(d, RowPropsDlg::kOutNote));
    Pump();
    Leave(d, RowPropsDlg::kOutNote);
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(Hints34(), hints);
}

TEST_F(DrumRowPropsDlgTest, AChangedInputNoteKeepsThePlaceAndAClashAsksFirst) {
    ASSERT_TRUE(Open());
    const HWND d = OpenRow(2);
    ASSERT_NE(d, nullptr);
    TypeAndLeave(d, RowPropsDlg::kInNote, QStringLiteral("44"));
    std::vector<DrpRow> rows = Rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[2], (DrpRow{44, 42, 9, 0, 75, u"Hat", 0})) << "third row: new note, same place and scale";
    EXPECT_EQ(rows[3].in, 46);
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kInNote), u"44");

    // 38 is the second row's: the question, answered No, reloads the row unchanged.
    std::u16string asked;
    vexil_test::whenModal({[&] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box)
            return false;
        asked = box->text().toStdU16String();
        box->button(QMessageBox::No)->click();
        return true;
    }});
    TypeAndLeave(d, RowPropsDlg::kInNote, QStringLiteral("38"));
    EXPECT_EQ(asked, std::u16string(LoadResString(RowPropsDlg::kReplaceRowText)));
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kInNote), u"44");
}

TEST_F(DrumRowPropsDlgTest, ANoteWithoutARowBecomesOneOnlyWhenSomethingChanges) {
    ASSERT_TRUE(Open());
    const std::vector<DrpRow> start = Rows();
    const HWND d = OpenRow(6);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kInNote), u"60");
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kOutNote), u"60");
    CString name;
    name.Format(LoadResString(RowPropsDlg::kNewRowNameText), 60);
    EXPECT_EQ(dialog_input::ShownText(d, RowPropsDlg::kName), name.str());
    SetFocus(GetDlgItem(d, RowPropsDlg::kOutNote));
    Pump();
    Leave(d, RowPropsDlg::kOutNote);
    EXPECT_EQ(Rows(), start) << "nothing changed: no row";
    TypeAndLeave(d, RowPropsDlg::kOutNote, QStringLiteral("62"));
    std::vector<DrpRow> expected = start;
    expected.push_back({60, 62, -1, 0, 100, name.str(), 0});
    EXPECT_EQ(Rows(), expected);
}

TEST_F(DrumRowPropsDlgTest, APatchPickedForTheRowsOutputGoesIntoTheDestinations) {
    ASSERT_TRUE(Open());
    CDestinations* destinations = PerProjectHostOf(doc_->GetSeq())->GetDestinations();
    ASSERT_NE(destinations, nullptr);
    std::int32_t words[CDestinations::kWords] = {};
    ASSERT_EQ(destinations->GetDestination(0, 9, words), S_OK) << "the map's output (port 1, channel 10)";
    const HWND d = OpenRow(0);
    ASSERT_NE(d, nullptr);
    const HWND patch = GetDlgItem(d, RowPropsDlg::kPatch);
    ASSERT_EQ(SendMessageW(patch, CB_GETCOUNT, 0, 0), 128);
    const int hints = Hints34();
    SetFocus(patch);
    QTest::keyClick(platform::ui::qt::widgetOf(patch), Qt::Key_Down);
    Pump();
    ASSERT_EQ(destinations->GetDestination(0, 9, words), S_OK);
    EXPECT_EQ(words[CDestinations::kPatch], static_cast<std::int32_t>(SendMessageW(patch, CB_GETCURSEL, 0, 0)));
    EXPECT_GE(words[CDestinations::kPatch], 0);
    EXPECT_EQ(Hints34(), hints + 1);
}

// With the map's output (port 1, channel 10) on a device and an instrument of two banks
// assigned to it, a bank and then a patch picked in the dialog go out on that device: each pick
// sends the destination's bank select (by the open device's method word: controller 0) and its
// program change on channel 10, a bank without a patch sends nothing.
TEST_F(DrumRowPropsDlgTest, ABankAndPatchPickedForTheRowsOutputAreHeardOnItsDevice) {
    LoopbackMidiOutput output{u"Drum Row Out"};
    ASSERT_TRUE(output.Open());
    InitNameLists();
    const std::filesystem::path ins = registry_.path() / "kits.ins";
    std::ofstream(ins, std::ios::binary) << ".Patch Names\n[Rooms]\n0=Room\n1=Studio\n[Halls]\n0=Hall\n1=Arena\n"
                                             ".Instrument Definitions\n[Kit Module]\nPatch[0]=Rooms\nPatch[5]=Halls\n";
    ASSERT_TRUE(LoadInstrumentDefinitions(ins));
    CInstrument* kits = nullptr;
    ASSERT_TRUE(FindInstrument(u"Kit Module", &kits));
    AssignInstrument(0, 9, kits);
    struct Restore {
        LoopbackMidiOutput& output;
        ~Restore() {
            output.Close();
            ShutdownNameLists();
        }
    } restore{output};

    ASSERT_TRUE(Open());
    const HWND d = OpenRow(0);
    ASSERT_NE(d, nullptr);
    const HWND bank = GetDlgItem(d, RowPropsDlg::kBank);
    const HWND patch = GetDlgItem(d, RowPropsDlg::kPatch);
    ASSERT_EQ(SendMessageW(bank, CB_GETCOUNT, 0, 0), 2) << "the instrument's banks 0 and 5";
    output.Heard();

    // The first bank, then the second: no patch yet, so nothing is sent.
    SetFocus(bank);
    QTest::keyClick(platform::ui::qt::widgetOf(bank), Qt::Key_Down);
    Pump();
    QTest::keyClick(platform::ui::qt::widgetOf(bank), Qt::Key_Down);
    Pump();
    EXPECT_EQ(SendMessageW(bank, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(output.Heard(), std::vector<LoopbackMidiOutput::Bytes>{});

    // The patch list is the second bank's; each patch picked is heard with its bank.
    ASSERT_EQ(SendMessageW(patch, CB_GETCOUNT, 0, 0), 128);
    WCHAR second[32] = {};
    SendMessageW(patch, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(second));
    EXPECT_EQ(std::u16string(second), u"Arena");
    SetFocus(patch);
    QTest::keyClick(platform::ui::qt::widgetOf(patch), Qt::Key_Down);
    Pump();
    EXPECT_EQ(output.Heard(), (std::vector<LoopbackMidiOutput::Bytes>{{0xB9, 0x00, 0x05}, {0xC9, 0x00}}));
    QTest::keyClick(platform::ui::qt::widgetOf(patch), Qt::Key_Down);
    Pump();
    EXPECT_EQ(output.Heard(), (std::vector<LoopbackMidiOutput::Bytes>{{0xB9, 0x00, 0x05}, {0xC9, 0x01}}));
    CDestinations* destinations = PerProjectHostOf(doc_->GetSeq())->GetDestinations();
    std::int32_t words[CDestinations::kWords] = {};
    ASSERT_EQ(destinations->GetDestination(0, 9, words), S_OK);
    EXPECT_EQ(words[CDestinations::kBank], 5);
    EXPECT_EQ(words[CDestinations::kPatch], 1);
}

}  // namespace
