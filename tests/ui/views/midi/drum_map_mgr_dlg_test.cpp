// The drum map manager window as the program opens it: the main window's command makes the one
// modeless dialog on the active project and its message closes it, shows a map or refills it;
// the buttons, the rows list's keys and in-place edits, the outputs' bank and patch, undo, the
// remembered position and the presets in the drum-map folder, all through real Qt input.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/drum_map_manager.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/per_project_host.h"
#include "midi/host/seq_per_project_host.h"
#include "model/project/destinations.h"
#include "model/seq/seq_services.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/drum_map_mgr_dlg.h"
#include "ui/views/midi/drum_presets.h"

namespace {

namespace fs = std::filesystem;
using pr_window_test::PianoRollWindowTest;

// Keeps the dialog the program's creator makes, so that the test can reach it.
class DmdCreator : public IDrumMapManagerCreator {
public:
    IDrumMapManagerCreator* real = nullptr;
    CDrumMapMgrDlg* last = nullptr;
    int made = 0;
    std::unique_ptr<IDrumMapManager> CreateDrumMapManager(IProjectDocument* doc, std::int32_t index,
                                                          HWND__* owner) override {
        auto made_ = real->CreateDrumMapManager(doc, index, owner);
        last = dynamic_cast<CDrumMapMgrDlg*>(made_.get());
        ++made;
        return made_;
    }
};

// What the outputs' bank and patch edits send to the ports.
class DmdPorts : public IMidiOutPorts {
public:
    struct Sent {
        std::int32_t port, channel, bank, patch;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;
    HRESULT GetMidiOutDevice(CSeq*, std::int32_t, std::int32_t*) override { return S_FALSE; }
    HRESULT SendToPortNow(std::int32_t port, std::int32_t channel, const CEvent& event) override {
        if (event.GetKind() == CEvent::PATCH)
            sent.push_back({port, channel, event.GetBank(),
                            static_cast<std::int32_t>(event.GetPatchNumber())});
        return S_OK;
    }
    HRESULT SendToTrackOutput(CTrack*, const CEvent&) override { return S_OK; }
    std::int32_t GetMidiOutPortCount(CSeq*) override { return 0; }
};

class DrumMapMgrDlgTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
        SetProjectMidiPortsLookup(&ProjectMidiPortsOf);
        PianoRollWindowTest::SetUp();
        RegisterDrumMapManager();
        creator_.real = GetDrumMapManagerCreator();
        SetDrumMapManagerCreator(&creator_);
        before_ = GetMidiOutPorts();
        SetMidiOutPorts(&ports_);
        // A drum-map folder of the test's own.
        std::string pattern = (fs::temp_directory_path() / "vexil-drum-maps-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        quorvane_->GetUserFolder(CQuorvaneApp::kDrumMapFolder)
            .SetPath(CString(platform::text::fromUtf8(folder_.string())).GetString(), FALSE);
        ASSERT_EQ(fs::path(platform::text::toUtf8(shell::GetDrumMapFolder().str())), folder_);
        GetDrumMapPresets().Scan();
    }
    void TearDown() override {
        ::SendMessageW(main_->m_hWnd, kDrumMapManagerMessage, 0, static_cast<LPARAM>(-1));
        SetMidiOutPorts(before_);
        SetDrumMapManagerCreator(nullptr);
        PianoRollWindowTest::TearDown();
        SetProjectMidiPortsLookup(nullptr);
        SetSeqPerProjectHostFactory(nullptr);
        std::error_code ec;
        if (!folder_.empty())
            fs::remove_all(folder_, ec);
        GetDrumMapPresets().Scan();
    }

    // A project of one track; with `withMap` a drum map of Kick (36) and Snare (38).
    void Project(bool withMap) {
        ids_ = NewProject(1);
        ASSERT_EQ(ids_.size(), 1u);
        if (!withMap)
            return;
        CSeq* seq = doc_->GetSeq();
        ASSERT_TRUE(SUCCEEDED(seq->AddDrumMap()));
        map_ = Map(0);
        ASSERT_TRUE(map_);
        map_->AddRow(36, 0, 9, 36, u"Kick");
        map_->AddRow(38, 0, 9, 38, u"Snare");
        map_->TakeEditedFlag();
    }
    platform::com::ComPtr<IDrumMap> Map(int index) {
        platform::com::ComPtr<IDrumMap> map;
        IUnknown* router = doc_->GetSeq()->GetOutRouter(index);
        if (router)
            router->QueryInterface(platform::com::uuidof<IDrumMap>(),
                                   platform::com::ppvArg(map.GetAddressOf()));
        return map;
    }
    // The menu command, as the main window gets it.
    CDrumMapMgrDlg* Open() {
        ::PostMessageW(main_->m_hWnd, WM_COMMAND, kDrumMapManagerCommand, 0);
        Pump();
        dlg_ = creator_.last;
        return dlg_;
    }
    HWND Item(UINT id) const { return ::GetDlgItem(dlg_->m_hWnd, static_cast<int>(id)); }
    QWidget* W(UINT id) const { return platform::ui::qt::widgetOf(Item(id)); }
    void ClickButton(UINT id, Qt::KeyboardModifiers mods = {}) {
        QWidget* w = W(id);
        ASSERT_NE(w, nullptr) << id;
        QTest::mouseClick(w, Qt::LeftButton, mods, QPoint(w->width() / 2, w->height() / 2));
        Pump();
    }
    bool Enabled(UINT id) const { return ::IsWindowEnabled(Item(id)) != FALSE; }
    std::u16string Text(UINT id) const {
        WCHAR buffer[256] = {};
        ::GetWindowTextW(Item(id), buffer, 256);
        return buffer;
    }
    static std::u16string Cell(HWND list, int row, int column) {
        WCHAR buffer[256] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 256;
        ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    static int Rows(HWND list) {
        return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    }
    std::vector<int> Order() {
        std::vector<int> out;
        std::int32_t n = 0;
        map_->GetEntryCount(&n);
        for (std::int32_t i = 0; i < n; ++i) {
            DrumMapKey key;
            DrumMapEntry entry;
            if (map_->GetEntryAt(i, &key, &entry) == S_OK)
                out.push_back(key.note);
        }
        return out;
    }
    DrumMapEntry Entry(int note) {
        DrumMapEntry e;
        DrumMapKey key;
        key.note = note;
        EXPECT_EQ(map_->FindEntry(key, nullptr, &e), S_OK) << note;
        return e;
    }
    // Clicks a cell of the rows list on its text, making it the focused row and current column.
    void ClickCell(int row, int column, Qt::KeyboardModifiers mods = {}) {
        RECT r{};
        dlg_->GetRowsList().GetCellRect(row, column, &r);
        QTest::mouseClick(platform::ui::qt::widgetOf(dlg_->GetRowsList().m_hWnd), Qt::LeftButton,
                          mods, QPoint(r.left + 3, (r.top + r.bottom) / 2));
        Pump();
        ::SetFocus(dlg_->GetRowsList().m_hWnd);
    }
    void KeyIn(HWND target, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        vexil_test::typeKey(target, key, mods);
        Pump();
    }
    // Answers the next message box, remembering its text.
    vexil_test::ModalStep Answer(bool yes, std::u16string* text = nullptr) {
        return [yes, text] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box)
                return false;
            if (text)
                *text = box->text().toStdU16String();
            QAbstractButton* b = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
            if (!b)
                b = box->button(QMessageBox::Ok);
            b->click();
            return true;
        };
    }
    // Types into the in-place editor of a cell of `list` once it is open, and commits it.
    static vexil_test::ModalStep Type(HWND list, const std::string& digits) {
        return [list, digits] {
            HWND editor = GetFocus();
            if (!editor || ::GetParent(editor) != list)
                return false;
            SendMessageW(editor, EM_SETSEL, 0, -1);
            for (char c : digits)
                vexil_test::typeKey(editor, static_cast<Qt::Key>(Qt::Key_0 + (c - '0')));
            vexil_test::typeKey(editor, Qt::Key_Return);
            return true;
        };
    }

    DmdCreator creator_;
    DmdPorts ports_;
    IMidiOutPorts* before_ = nullptr;
    std::vector<std::int32_t> ids_;
    platform::com::ComPtr<IDrumMap> map_;
    CDrumMapMgrDlg* dlg_ = nullptr;
    fs::path folder_;
};

TEST_F(DrumMapMgrDlgTest, WithoutMapsOnlyNewMapActsAndANewMapBecomesCurrent) {
    Project(false);
    ASSERT_NE(Open(), nullptr);
    EXPECT_TRUE(::IsWindowVisible(dlg_->m_hWnd));
    EXPECT_EQ(dlg_->GetCurrentIndex(), -1);
    EXPECT_EQ(Text(CDrumMapMgrDlg::kCaption), u"No drum map");
    EXPECT_FALSE(Enabled(CDrumMapMgrDlg::kPresetBox));
    for (UINT id : {CDrumMapMgrDlg::kDeleteMap, CDrumMapMgrDlg::kAddRow, CDrumMapMgrDlg::kUndo,
                    CDrumMapMgrDlg::kSavePreset})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(CDrumMapMgrDlg::kNewMap));
    EXPECT_EQ(Rows(Item(CDrumMapMgrDlg::kRowsList)), 0);

    // A second command shows the same window.
    Open();
    EXPECT_EQ(creator_.made, 1);

    // The new map is made from the current track (a track without an instrument: no rows).
    ClickButton(CDrumMapMgrDlg::kNewMap);
    ASSERT_EQ(doc_->GetSeq()->GetOutRouterCount(), 1);
    EXPECT_EQ(dlg_->GetCurrentIndex(), 0);
    EXPECT_NE(dlg_->GetMap(), nullptr);
    EXPECT_EQ(Text(CDrumMapMgrDlg::kCaption).find(u"DM1-"), std::u16string(u"Drum map: ").size());
    EXPECT_TRUE(Enabled(CDrumMapMgrDlg::kAddRow));
    EXPECT_TRUE(Enabled(CDrumMapMgrDlg::kPresetBox));
    EXPECT_EQ(Rows(Item(CDrumMapMgrDlg::kMapsList)), 1);
}

TEST_F(DrumMapMgrDlgTest, TheMainWindowsMessageShowsAMapRefillsAndCloses) {
    Project(true);
    ASSERT_TRUE(SUCCEEDED(doc_->GetSeq()->AddDrumMap()));
    ASSERT_NE(Open(), nullptr);
    const HWND window = dlg_->m_hWnd;
    EXPECT_EQ(dlg_->GetCurrentIndex(), 0);
    EXPECT_EQ(Rows(Item(CDrumMapMgrDlg::kRowsList)), 2);
    EXPECT_EQ(Cell(Item(CDrumMapMgrDlg::kRowsList), 0, CDrumMapMgrDlg::kColName), u"Kick");
    EXPECT_EQ(Cell(Item(CDrumMapMgrDlg::kRowsList), 0, CDrumMapMgrDlg::kColChannel), u"10");
    EXPECT_EQ(Cell(Item(CDrumMapMgrDlg::kRowsList), 0, CDrumMapMgrDlg::kColVelScale), u"100%");

    ::PostMessageW(main_->m_hWnd, kDrumMapManagerMessage, 1, 0);
    Pump();
    EXPECT_EQ(dlg_->GetCurrentIndex(), 1);
    EXPECT_EQ(Rows(Item(CDrumMapMgrDlg::kRowsList)), 0);
    ::PostMessageW(main_->m_hWnd, kDrumMapManagerMessage, 7, 0);  // no such map
    Pump();
    EXPECT_EQ(dlg_->GetCurrentIndex(), 1);

    // A change made elsewhere reaches the lists through hint 34.
    ::PostMessageW(main_->m_hWnd, kDrumMapManagerMessage, 0, 0);
    Pump();
    map_->AddRow(42, 0, 9, 42, u"Hat");
    EXPECT_EQ(Rows(Item(CDrumMapMgrDlg::kRowsList)), 2);
    ::PostMessageW(main_->m_hWnd, kDrumMapManagerMessage, 0, 34);
    Pump();
    EXPECT_EQ(Rows(Item(CDrumMapMgrDlg::kRowsList)), 3);
    EXPECT_EQ(Cell(Item(CDrumMapMgrDlg::kRowsList), 2, CDrumMapMgrDlg::kColName), u"Hat");

    // Escape in the rows list is ignored; the Close button asks the main window to close it.
    ClickCell(0, CDrumMapMgrDlg::kColName);
    KeyIn(dlg_->GetRowsList().m_hWnd, Qt::Key_Escape);
    EXPECT_TRUE(::IsWindow(window));
    ::MoveWindow(window, 123, 77, 600, 400, TRUE);
    ClickButton(IDCANCEL);
    EXPECT_FALSE(::IsWindow(window));
    CAppRegKey key(u"DrumMapManager", 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(static_cast<std::int32_t>(key.GetDWord(u"LastX", 0)), 123);
    EXPECT_EQ(static_cast<std::int32_t>(key.GetDWord(u"LastY", 0)), 77);

    // Reopened, it stands where it was closed.
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(creator_.made, 2);
    RECT r{};
    ::GetWindowRect(dlg_->m_hWnd, &r);
    EXPECT_EQ(r.left, 123);
    EXPECT_EQ(r.top, 77);
}

TEST_F(DrumMapMgrDlgTest, AddAndDeleteRowsUndoAndShiftSwallowsButtons) {
    Project(true);
    ASSERT_NE(Open(), nullptr);
    pr_window_test::PrwHintRecorder* hints = &recorder_;
    hints->hints.clear();
    ClickCell(0, CDrumMapMgrDlg::kColName);
    // Down from the focused row's note (36): 35 is the first free one.
    ClickButton(CDrumMapMgrDlg::kAddRow);
    EXPECT_EQ(Order(), (std::vector<int>{36, 38, 35}));
    const HWND rows = Item(CDrumMapMgrDlg::kRowsList);
    ASSERT_EQ(Rows(rows), 3);
    EXPECT_EQ(Cell(rows, 2, CDrumMapMgrDlg::kColInNote).rfind(u"35", 0), 0u);
    EXPECT_EQ(Cell(rows, 2, CDrumMapMgrDlg::kColChannel), u"10");
    EXPECT_EQ(Cell(rows, 2, CDrumMapMgrDlg::kColVelOffset), u"0");
    EXPECT_EQ(Cell(rows, 2, CDrumMapMgrDlg::kColVelScale), u"100%");
    EXPECT_EQ(dlg_->GetRowsList().GetFocusedItem(), 2);
    EXPECT_TRUE(hints->Saw(34, -1));
    EXPECT_EQ(Cell(Item(CDrumMapMgrDlg::kMapsList), 0, 0), u"DM1-*");

    // With Shift held a click does nothing.
    QTest::keyPress(W(CDrumMapMgrDlg::kAddRow), Qt::Key_Shift);
    Pump();
    ClickButton(CDrumMapMgrDlg::kAddRow, Qt::ShiftModifier);
    QTest::keyRelease(W(CDrumMapMgrDlg::kAddRow), Qt::Key_Shift);
    Pump();
    EXPECT_EQ(Order().size(), 3u);

    // Deleting the last row leaves the row above it focused.
    ClickButton(CDrumMapMgrDlg::kDeleteRows);
    EXPECT_EQ(Order(), (std::vector<int>{36, 38}));
    EXPECT_EQ(dlg_->GetRowsList().GetFocusedItem(), 1);

    // Undo brings the deleted row back, and a second undo takes the added row away.
    ASSERT_TRUE(Enabled(CDrumMapMgrDlg::kUndo));
    ClickButton(CDrumMapMgrDlg::kUndo);
    EXPECT_EQ(Order(), (std::vector<int>{36, 38, 35}));
    EXPECT_EQ(Rows(rows), 3);
    ClickButton(CDrumMapMgrDlg::kUndo);
    EXPECT_EQ(Order(), (std::vector<int>{36, 38}));
    EXPECT_EQ(Rows(rows), 2);
}

TEST_F(DrumMapMgrDlgTest, EnterEditsTheFocusedCellAndATakenInputNoteAsksFirst) {
    Project(true);
    map_->AddRow(42, 0, 9, 42, u"Hat");
    ASSERT_NE(Open(), nullptr);
    const HWND rows = dlg_->GetRowsList().m_hWnd;

    // The output note, typed in place after Enter.
    ClickCell(0, CDrumMapMgrDlg::kColOutNote);
    vexil_test::whenModal({Type(rows, "40")});
    KeyIn(rows, Qt::Key_Return);
    EXPECT_TRUE(::IsWindow(dlg_->m_hWnd));
    EXPECT_EQ(Entry(36).note, 40u);
    EXPECT_EQ(Cell(rows, 0, CDrumMapMgrDlg::kColOutNote).rfind(u"40", 0), 0u);

    // Kick's input note typed as Snare's: No keeps both entries and the old text.
    ClickCell(0, CDrumMapMgrDlg::kColInNote);
    std::u16string asked;
    vexil_test::whenModal({Type(rows, "38"), Answer(false, &asked)});
    KeyIn(rows, Qt::Key_Return);
    EXPECT_EQ(asked, u"Another row of this drum map has that input note. Replace it?");
    EXPECT_EQ(Order(), (std::vector<int>{36, 38, 42}));
    EXPECT_EQ(Cell(rows, 0, CDrumMapMgrDlg::kColInNote).rfind(u"36", 0), 0u);

    // Yes: Snare's entry goes, the edited row keeps its place with its record.
    ClickCell(0, CDrumMapMgrDlg::kColInNote);
    vexil_test::whenModal({Type(rows, "38"), Answer(true)});
    KeyIn(rows, Qt::Key_Return);
    EXPECT_EQ(Order(), (std::vector<int>{38, 42}));
    EXPECT_EQ(std::u16string(Entry(38).name), u"Kick");
    EXPECT_EQ(Rows(rows), 2);
    EXPECT_EQ(Cell(rows, 1, CDrumMapMgrDlg::kColName), u"Hat");

    // The change is one undo step: Snare is back, the output note edited before stays.
    ClickButton(CDrumMapMgrDlg::kUndo);
    EXPECT_EQ(Order(), (std::vector<int>{36, 38, 42}));
    EXPECT_EQ(Entry(36).note, 40u);
    EXPECT_EQ(std::u16string(Entry(38).name), u"Snare");
    EXPECT_EQ(std::u16string(Entry(36).name), u"Kick");
    EXPECT_EQ(Cell(rows, 1, CDrumMapMgrDlg::kColName), u"Snare");
}

TEST_F(DrumMapMgrDlgTest, KeysStepTheFocusedCell) {
    Project(true);
    ASSERT_NE(Open(), nullptr);
    const HWND rows = dlg_->GetRowsList().m_hWnd;
    struct Case {
        int column;
        Qt::Key key;
        std::u16string prefix;
    };
    // The input note steps by 12 with the brackets, the scale by 1 and 10, the channel by 1.
    ClickCell(0, CDrumMapMgrDlg::kColInNote);
    KeyIn(rows, Qt::Key_BracketRight);
    EXPECT_EQ(Order(), (std::vector<int>{48, 38}));
    KeyIn(rows, Qt::Key_BracketLeft);
    KeyIn(rows, Qt::Key_BracketLeft);
    EXPECT_EQ(Order(), (std::vector<int>{24, 38}));
    const Case cases[] = {
        {CDrumMapMgrDlg::kColVelScale, Qt::Key_BracketRight, u"110%"},
        {CDrumMapMgrDlg::kColVelScale, Qt::Key_Minus, u"109%"},
        {CDrumMapMgrDlg::kColChannel, Qt::Key_Plus, u"11"},
        {CDrumMapMgrDlg::kColVelOffset, Qt::Key_BracketLeft, u"-10"},
    };
    for (const Case& c : cases) {
        ClickCell(0, c.column);
        KeyIn(rows, c.key);
        EXPECT_EQ(Cell(rows, 0, c.column), c.prefix) << c.column;
    }
    EXPECT_EQ(Entry(24).channel, 10u);
    EXPECT_EQ(Entry(24).velocityOffset, -10);
    EXPECT_NEAR(Entry(24).velocityScale, 1.09f, 1e-4);
}

TEST_F(DrumMapMgrDlgTest, BankAndPatchEditsReachThePortAtOnce) {
    Project(true);
    ASSERT_NE(Open(), nullptr);
    const HWND outputs = dlg_->GetOutputsList().m_hWnd;
    ASSERT_EQ(Rows(outputs), 1);
    EXPECT_EQ(Cell(outputs, 0, 1), u"(no bank)");
    EXPECT_EQ(Cell(outputs, 0, 2), u"(no patch)");
    // Activated with Enter, the bank and then the patch are typed.
    ::SetFocus(outputs);
    dlg_->GetOutputsList().SetCurrentColumn(1);
    vexil_test::whenModal({Type(outputs, "2")});
    KeyIn(outputs, Qt::Key_Return);
    EXPECT_EQ(::GetFocus(), outputs);
    dlg_->GetOutputsList().SetCurrentColumn(2);
    vexil_test::whenModal({Type(outputs, "5")});
    KeyIn(outputs, Qt::Key_Return);
    CDestinations* destinations = doc_->GetSeq()->GetPerProjectHost()->GetDestinations();
    std::int32_t words[CDestinations::kWords] = {};
    ASSERT_EQ(destinations->GetDestination(0, 9, words), S_OK);
    EXPECT_EQ(words[CDestinations::kBank], 2);
    EXPECT_EQ(words[CDestinations::kPatch], 5);
    ASSERT_FALSE(ports_.sent.empty());
    EXPECT_EQ(ports_.sent.back(), (DmdPorts::Sent{0, 9, 2, 5}));
    EXPECT_EQ(Cell(outputs, 0, 1), u"2");
    EXPECT_EQ(Cell(outputs, 0, 2), u"5");
    // The patch steps with the keys and each step is sent.
    KeyIn(outputs, Qt::Key_Plus);
    EXPECT_EQ(ports_.sent.back(), (DmdPorts::Sent{0, 9, 2, 6}));
}

TEST_F(DrumMapMgrDlgTest, PresetsSaveLoadUndoAndDelete) {
    Project(true);
    ASSERT_NE(Open(), nullptr);
    QWidget* box = W(CDrumMapMgrDlg::kPresetBox);
    ASSERT_NE(box, nullptr);
    // The entries' mute and solo are not saved, and stay as they were.
    DrumMapKey kick;
    kick.note = 36;
    map_->SetMute(kick, 1);

    // A name with a character no file name holds.
    ::SetFocus(Item(CDrumMapMgrDlg::kPresetBox));
    QTest::keyClicks(box, "Rock/Pop");
    Pump();
    ASSERT_TRUE(Enabled(CDrumMapMgrDlg::kSavePreset));
    ClickButton(CDrumMapMgrDlg::kSavePreset);
    const fs::path file = folder_ / "Rock_Pop.map";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Entry(36).mute, 1u);
    EXPECT_EQ(Text(CDrumMapMgrDlg::kCaption), u"Drum map: DM1-Rock_Pop");
    const int listed = GetDrumMapPresets().FindName(u"Rock_Pop");
    ASSERT_GE(listed, 0);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder_))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    // Saving over it asks; No leaves the file and the flags.
    const auto written = fs::last_write_time(file);
    std::u16string asked;
    vexil_test::whenModal({Answer(false, &asked)});
    ClickButton(CDrumMapMgrDlg::kSavePreset);
    EXPECT_EQ(asked, u"Rock_Pop.map exists already. Replace it?");
    EXPECT_EQ(fs::last_write_time(file), written);
    EXPECT_EQ(Entry(36).mute, 1u);

    // The map changes; loading the preset asks, then the map is the preset again, named after it.
    map_->AddRow(42, 0, 9, 42, u"Hat");
    ::PostMessageW(main_->m_hWnd, kDrumMapManagerMessage, 0, 34);
    Pump();
    asked.clear();
    vexil_test::whenModal({Answer(true, &asked)});
    // The preset is chosen with the arrow keys from its neighbour.
    const bool fromAbove = listed > 0;
    ::SendMessageW(Item(CDrumMapMgrDlg::kPresetBox), CB_SETCURSEL,
                   static_cast<WPARAM>(fromAbove ? listed - 1 : listed + 1), 0);
    ::SetFocus(Item(CDrumMapMgrDlg::kPresetBox));
    QTest::keyClick(box, fromAbove ? Qt::Key_Down : Qt::Key_Up);
    Pump();
    EXPECT_FALSE(asked.empty());
    EXPECT_EQ(Order(), (std::vector<int>{36, 38}));
    EXPECT_EQ(Entry(36).mute, 0u);
    EXPECT_EQ(map_->IsEdited(), S_FALSE);
    EXPECT_EQ(Text(CDrumMapMgrDlg::kCaption), u"Drum map: DM1-Rock_Pop");
    // Undo restores the map as it was before the load.
    ClickButton(CDrumMapMgrDlg::kUndo);
    EXPECT_EQ(Order(), (std::vector<int>{36, 38, 42}));

    // Read-only files are neither replaced nor deleted.
    ::chmod(file.c_str(), 0444);
    ::SetWindowTextW(Item(CDrumMapMgrDlg::kPresetBox), u"");
    ::SetFocus(Item(CDrumMapMgrDlg::kPresetBox));
    QTest::keyClicks(box, "Rock_Pop");
    Pump();
    asked.clear();
    vexil_test::whenModal({Answer(true, &asked)});
    ClickButton(CDrumMapMgrDlg::kSavePreset);
    EXPECT_EQ(asked, u"The drum map file is read-only.");
    vexil_test::whenModal({Answer(true)});
    ClickButton(CDrumMapMgrDlg::kDeletePreset);
    EXPECT_TRUE(fs::exists(file));
    ::chmod(file.c_str(), 0644);
    ClickButton(CDrumMapMgrDlg::kDeletePreset);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(GetDrumMapPresets().FindName(u"Rock_Pop"), -1);
}

}  // namespace

namespace {

TEST_F(DrumMapMgrDlgTest, AManagerWhoseProjectClosedGoesWithIt) {
    Project(true);
    ASSERT_NE(Open(), nullptr);
    const HWND window = dlg_->m_hWnd;
    doc_->RemoveView(&recorder_);
    CDocument* closing = doc_;
    doc_ = nullptr;
    map_ = nullptr;
    // The closing track view tells the main window, which lets the orphaned manager go.
    closing->OnCloseDocument();
    Pump();
    ASSERT_TRUE(Tmpl()->GetDocuments().empty());
    EXPECT_FALSE(::IsWindow(window));
    // Without a project the command makes nothing.
    EXPECT_EQ(Open(), creator_.last);
    EXPECT_EQ(creator_.made, 1);
}

TEST_F(DrumMapMgrDlgTest, ADamagedPresetIsReportedAndLeavesTheMapAsItWas) {
    std::ofstream(folder_ / "broken.map", std::ios::binary) << "not a drum map";
    GetDrumMapPresets().Scan();
    Project(true);
    ASSERT_NE(Open(), nullptr);
    const int listed = GetDrumMapPresets().FindName(u"Broken");
    ASSERT_GE(listed, 0);
    const bool fromAbove = listed > 0;
    ::SendMessageW(Item(CDrumMapMgrDlg::kPresetBox), CB_SETCURSEL,
                   static_cast<WPARAM>(fromAbove ? listed - 1 : listed + 1), 0);
    ::SetFocus(Item(CDrumMapMgrDlg::kPresetBox));
    std::u16string said;
    vexil_test::whenModal({Answer(true, &said)});
    QTest::keyClick(W(CDrumMapMgrDlg::kPresetBox), fromAbove ? Qt::Key_Down : Qt::Key_Up);
    Pump();
    EXPECT_EQ(said, std::u16string(LoadResString(16417)));
    EXPECT_EQ(Order(), (std::vector<int>{36, 38}));
    EXPECT_EQ(std::u16string(Entry(36).name), u"Kick");
    EXPECT_EQ(Rows(Item(CDrumMapMgrDlg::kRowsList)), 2);
    EXPECT_EQ(Text(CDrumMapMgrDlg::kCaption), u"Drum map: DM1-");
}

}  // namespace
