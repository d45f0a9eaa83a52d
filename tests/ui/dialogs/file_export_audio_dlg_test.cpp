// File > Export > Audio in the program's main window with real mouse and key input, over a
// project whose audio tracks reach the mains: the five types of the program's own and every
// readable external encoder, the type the dialog opens on, the format each type takes, the
// channel formats offered, and the questions asked before existing files are replaced. The
// target pattern of a multi-file export is marked in the file name, never in a folder name.
#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/media/render/mp3_file_renderer.h"
#include "audio/plugins/instance/preset_mgr.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/xtime.h"
#include "ui/commands/selection.h"
#include "platform/com/guid.h"
#include "platform/system/registry.h"
#include "platform/ui/property_sheet.h"
#include "platform/system/text.h"
#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "ui/commands/bounce_settings.h"
#include "ui/dialogs/base/external_encoders.h"
#include "ui/dialogs/export/export_mgc_dlg.h"
#include "ui/dialogs/export/file_export_audio_dlg.h"
#include "ui/dialogs/export/mp3_export_options_dlg.h"
#include "ui/dialogs/export/ms_audio_options_dlg.h"
#include "ui/shell/quorvane_app.h"

namespace {

namespace fs = std::filesystem;
using namespace file_dialogs_test;
using vexil_test::ModalStep;

// These registry key names sort as 1, 5, A. The encoder test registers them in another order and
// still expects the first before the second, so a change of their leading digits changes the rows
// it expects.
constexpr const WCHAR* kFirstEncoder = u"{11111111-2222-3333-4444-555555555555}";
constexpr const WCHAR* kUnnamedEncoder = u"{55555555-2222-3333-4444-555555555555}";
constexpr const WCHAR* kSecondEncoder = u"{AAAAAAAA-2222-3333-4444-555555555555}";
// The main buses the fake graph starts with, and the two audio tracks.
constexpr std::int32_t kMainOut1 = 10;
// Each number serves twice: as the id of the track in the project and as the id of its bus in the
// fake graph, which is how AddAudioTrack ties the two together.
constexpr std::int32_t kDrums = 104, kBass = 105;

// The type list belongs to the outer dialog, not to the extra controls. It is looked up anew on
// each call, so a step run after the dialog has closed gets null rather than an old handle.
HWND ExpTypes() { return FdOuter() ? GetDlgItem(FdOuter(), cmb1) : nullptr; }
// Finds a control among the dialog's extra controls; null while no dialog is open or its panel is
// not there yet, which ExpWhenOpen uses as its sign to wait.
HWND ExpPanel(int id) { return FdExtra() ? GetDlgItem(FdExtra(), id) : nullptr; }
// Gives -1 for a missing list, so that it cannot be taken for an empty one, which gives 0.
int ExpCount(HWND combo) { return combo ? static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)) : -1; }
// The message is given no buffer size, so a row's text has to fit in 127 characters and the
// terminator. The buffer starts zeroed: a row that does not exist reads as an empty text.
std::u16string ExpRow(HWND combo, int row) {
    WCHAR text[128] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    return text;
}
// Builds the expected message from the program's own string resource and the path, so the tests
// compare whole texts without repeating their wording.
std::u16string ExpFormatted(UINT id, const std::u16string& path) {
    CString text;
    text.Format(LoadResString(id), path.c_str());
    return text.str();
}

// The question box answered with the button, its text kept.
ModalStep ExpAnswer(QMessageBox::StandardButton button, std::u16string* text) {
    // The step holds only the pointer, so the string it points to must outlive the export call
    // that runs the step.
    return [button, text] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        // A box without the wanted button counts as not there yet: the step returns false and is
        // tried again.
        if (!box || !box->button(button)) return false;
        *text = box->text().toStdU16String();
        // The click closes the box, which is why its text is copied before this line.
        QTest::mouseClick(box->button(button), Qt::LeftButton);
        return true;
    };
}
// Once the dialog shows its panel.
ModalStep ExpWhenOpen(std::function<void()> then) {
    // The channel format list stands for the whole panel: once it can be found, the extra controls
    // are taken as ready. An empty `then` is allowed and makes this a plain wait, as in
    // ExpWhenOpen({}).
    return FdWhen([] { return ExpPanel(CFileExportAudioDlg::kChannelFormat) != nullptr; }, std::move(then));
}

// The row of an editable drop-down that reads `text`, chosen by the keys from none chosen: Down
// once per row.
ModalStep ExpChooseEditableRow(std::function<HWND()> combo, std::u16string text) {
    // The row is looked up when the step runs, not when it is built, because the list is filled
    // only once the dialog is open.
    return ExpWhenOpen([combo, text] {
        const HWND h = combo();
        int row = 0;
        while (row < ExpCount(h) && ExpRow(h, row) != text) ++row;
        // The keys below are meant for the list, so it takes the focus first.
        SetFocus(h);
        // With nothing chosen the first Down lands on row 0, hence `<=`: a text at row 1 takes two
        // keys, and the first of them selects row 0 on the way. The rows passed over are really
        // chosen for a moment.
        for (int i = 0; i <= row; ++i) QTest::keyClick(platform::ui::qt::widgetOf(h), Qt::Key_Down);
    });
}

// Fixture for the export tests. It gives a test an empty folder of its own, two audio tracks that
// are not routed yet, default bounce settings and a dialog object whose state the test can set and
// read. TearDown takes back what lives outside the fixture: the installed dialog pointer, the last
// settings, the registry entries and the folder.
class ExportAudioWindowTest : public doc_window_test::DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        // A fatal failure in the base only leaves the base's SetUp. Without this check the lines
        // below would use a document and a graph that may not have been made.
        if (HasFatalFailure()) return;
        // The graph made last is taken as the one of the document under test.
        graph_ = audioDocs_.graphs.back().get();
        // Process id and test name together keep test programs running side by side out of each
        // other's folders.
        dir_ = fs::path(std::getenv("VEXIL_TEST_TMP") ? std::getenv("VEXIL_TEST_TMP") : fs::temp_directory_path().string()) /
               ("export_audio_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left; the tests rely on
        // finding no file there but their own.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Both the set folder and the current one point to the test's folder, so a bare name typed
        // in the dialog, such as mix, ends up there.
        CUserPath& wav = app_->GetUserFolder(CQuorvaneApp::kWavFileFolder);
        wav.SetPath(Wide(dir_).c_str(), FALSE);
        wav.SetCurrentPath(Wide(dir_).c_str());
        // The last settings outlive a single export. Reset, their Destination is 0, and the tests
        // read a change to kToFiles as proof that the dialog was confirmed.
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        // Puts the fixture's own object in the place of the program's dialog, so that a test can
        // reach its members.
        SetExportAudioDialog(&dialog_);
        // An ASSERT inside AddAudioTrack only leaves that helper; the wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(AddAudioTrack(kDrums, u"Drums"));
        ASSERT_NO_FATAL_FAILURE(AddAudioTrack(kBass, u"Bass"));
    }
    void TearDown() override {
        // dialog_ dies with the fixture, so the program must let go of the pointer before that.
        SetExportAudioDialog(nullptr);
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        // Encoder entries left behind would add rows to the type list of the next test, which
        // counts them.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kExternalEncodersKey);
        DocWindowTest::TearDown();
        std::error_code ec;
        // Runs after the base's TearDown, and with an error code, so a folder that cannot be
        // removed throws nothing.
        fs::remove_all(dir_, ec);
    }
    static std::u16string Wide(const fs::path& p) { return platform::text::fromUtf8(p.string()); }
    // The sample rate typed over the panel's rate box.
    static ModalStep TypeRate(const QString& rate) {
        // The rate box is one of the extra controls, so the typing is aimed at FdExtra and waits
        // until the panel is there.
        return ExpWhenOpen([rate] { TypeOverCombo(FdExtra(), CFileExportAudioDlg::kSampleRate, rate); });
    }

    // An audio track with its bus of the same name; it feeds nothing until routed.
    void AddAudioTrack(std::int32_t id, const char16_t* name) {
        // The track goes into the document and the bus into the fake graph. Both take the same id
        // and name, and the tests find the name again in file names such as mix-Drums-1.wav.
        CTrack* track = CTrack::CreateTrack(doc_->GetSeq(), id, -1, 1);
        ASSERT_NE(track, nullptr);
        track->SetName(CString(name));
        ASSERT_EQ(graph_->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr), S_OK);
        graph_->At(id)->name = CString(name);
    }
    // Joins the track's bus to a main bus. A second call adds a link and leaves the first one in
    // place, so a test that reroutes a track has to erase the old link itself.
    void Route(std::int32_t track, std::int32_t main) { graph_->Feed(track, 0, main); }
    // A surround main bus on the hardware output.
    std::int32_t SurroundMain() {
        vexil_test::FakeGraphNode* bus = graph_->AddBus(2, 2, u"Surround");
        // Feeding the hardware output is what makes the new bus a main one.
        graph_->Feed(bus->id, 0, vexil_test::FakeTopologyGraph::kHardwareId);
        return bus->id;
    }

    // File (a click on the menu bar) > Export (its mnemonic) > Audio (a click); `steps` act in
    // the dialog it opens.
    void ExportAudio(std::vector<ModalStep> steps) { ExportItem(0, std::move(steps)); }
    // The Export submenu's Audio and Groove Clip items.
    void ExportItem(int item, std::vector<ModalStep> steps) {
        // The steps run in order, each waiting for the one before: first the File menu, then the
        // Export submenu, then the caller's steps in the dialog.
        std::vector<ModalStep> all;
        all.push_back([] {
            QMenu* file = vexil_test::visibleTopLevel<QMenu>();
            if (!file) return false;
            QTest::keyClick(file, Qt::Key_E);
            return true;
        });
        // The submenu is told from the File menu by its two items: 0 is Audio and 1 is Groove
        // Clip.
        all.push_back([item] {
            QMenu* exports = PopupWithItems(2);
            return exports && ClickPopupItem(exports, item);
        });
        for (ModalStep& step : steps) all.push_back(std::move(step));
        // The steps have to be queued before the click below, since they act inside the menu and
        // dialog loops that the click leads to.
        vexil_test::whenModal(std::move(all));
        CMenuBarWnd* bar = frame_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, 0);
        // The callers look at the results as soon as this returns, so the message loop is turned
        // here first to let pending work finish.
        Turn();
        Turn();
    }

    // The size is given in bytes and takes in the terminator: First is stored as (5 + 1) * 2 = 12
    // bytes.
    static void PutString(HKEY key, const WCHAR* name, const std::u16string& text) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    // An installer's entry; a name given as a number instead of a text when asked.
    static void RegisterEncoder(const std::u16string& clsid, const std::u16string& name, const std::u16string& extension,
                                bool numericName = false) {
        HKEY key = nullptr;
        // A failure here leaves only this helper; the test then fails but goes on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::u16string(kExternalEncodersKey) + u"\\" + clsid).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        // A number under Name makes an entry the type list cannot read. Its other values are
        // written as for a readable one, so the name's kind alone sets it apart.
        if (numericName) {
            const DWORD number = 7;
            RegSetValueExW(key, u"Name", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
        } else {
            PutString(key, u"Name", name);
        }
        PutString(key, u"Description", name);
        PutString(key, u"Path", u"/opt/enc");
        PutString(key, u"Extension", extension);
        PutString(key, u"CommandLine", u"enc %I %O");
        const DWORD inProcess = 0;
        RegSetValueExW(key, u"InProcess", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&inProcess), 4);
        RegCloseKey(key);
    }
    // Gives an empty text when no message was shown, so a comparison fails plainly instead of
    // reading past an empty list.
    std::u16string LastMessage() const { return messages_.texts.empty() ? u"" : messages_.texts.back(); }

    // Not owned: the base's audioDocs_ holds the graph.
    vexil_test::FakeTopologyGraph* graph_ = nullptr;
    // Lives as long as the test, so what one export leaves in it, such as lastWma, can still be
    // read after the call.
    CProgramExportAudioDialog dialog_;
    fs::path dir_;
};

TEST_F(ExportAudioWindowTest, ReadableEncodersFollowTheFiveTypesAndEachConfirmsAsTypeSixWithItsClassId) {
    Route(kDrums, kMainOut1);
    // Without encoders the list holds the program's five types.
    int plainCount = 0;
    // This runs before any encoder is registered, so the five rows counted are the program's own.
    ExportAudio({ExpWhenOpen([&] { plainCount = ExpCount(ExpTypes()); }), FdClick(IDCANCEL)});
    EXPECT_EQ(plainCount, 5);
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(LastMessage());

    // Registered with the second one first and the unreadable one between, so that the rows show
    // the order is not that of registration and the bad entry leaves no gap.
    RegisterEncoder(kSecondEncoder, u"Second", u".sec");
    RegisterEncoder(kUnnamedEncoder, u"", u".bad", true);
    RegisterEncoder(kFirstEncoder, u"First", u".fst");
    // The program's types fill rows 0 to 4, so the readable encoders come at rows 5 and 6.
    const struct {
        int row;
        const WCHAR* clsid;
        const char* file;
    } cases[] = {{5, kFirstEncoder, "mix.fst"}, {6, kSecondEncoder, "mix.sec"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Wipes the round before; otherwise its confirmed settings could pass for this round's.
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        int count = 0;
        std::u16string texts[2];
        // Count and texts are read before a type is chosen, and kept in locals because the dialog
        // is gone when they are checked.
        std::vector<ModalStep> steps{ExpWhenOpen([&] {
            count = ExpCount(ExpTypes());
            texts[0] = ExpRow(ExpTypes(), 5);
            texts[1] = ExpRow(ExpTypes(), 6);
        })};
        FdChooseRow(steps, ExpTypes, c.row);
        // The name is typed without an extension; the one expected on the confirmed file comes
        // from the encoder's registration.
        steps.push_back(FdTypeName(QStringLiteral("mix"), true));
        ExportAudio(steps);
        EXPECT_EQ(count, 7) << "the entry whose name is no text is left out";
        EXPECT_EQ(texts[0], u"First");
        EXPECT_EQ(texts[1], u"Second");
        const BOUNCE_SETTINGS& confirmed = LastFileBounceSettings();
        EXPECT_EQ(confirmed.Destination, BOUNCE_SETTINGS::kToFiles) << "confirmed";
        // Both encoders confirm as type 6, although the second sits at row 6, whose filter index
        // is 7. The class id checked below is what tells them apart.
        EXPECT_EQ(confirmed.FileType, 6);
        CLSID expected{};
        CLSIDFromString(c.clsid, &expected);
        EXPECT_TRUE(confirmed.EncoderClassId == expected);
        EXPECT_EQ(confirmed.FileName, Wide(dir_ / c.file));
    }
}

TEST_F(ExportAudioWindowTest, TheBroadcastOptionOpensOnTheBroadcastType) {
    Route(kDrums, kMainOut1);
    int row = -1;
    // The option belongs to the program object, so it is put back right after the first dialog and
    // does not reach the second.
    app_->m_bExportBwf = 1;
    ExportAudio({ExpWhenOpen([&] { row = FdComboSel(ExpTypes()); }), FdClick(IDCANCEL)});
    app_->m_bExportBwf = 0;
    EXPECT_EQ(row, 1) << "type 2";
    // `row` still holds 1 here, so the second check also fails if the dialog does not open.
    ExportAudio({ExpWhenOpen([&] { row = FdComboSel(ExpTypes()); }), FdClick(IDCANCEL)});
    EXPECT_EQ(row, 0) << "without the option the settings' type 1";
}

TEST_F(ExportAudioWindowTest, EachTypeTakesItsOwnRatesAndDepths) {
    Route(kDrums, kMainOut1);
    // Rows count from 0 and confirmed types from 1, so row 4 confirms as type 5. The last two
    // columns are read for accepted cases only and stay 0 in refused ones.
    const struct {
        int typeRow;
        const char* rate;
        int depthRow;
        UINT refusal;  // 0: accepted
        std::int32_t type, depth;
    } cases[] = {
        {4, "48000", 0, 0, 5, 16},                                   // MP3 at 48000 Hz, 16 bits
        {4, "48000", 1, CFileExportAudioDlg::kMp3Format, 0, 0},      // MP3 at 24 bits
        {2, "48000", 0, CFileExportAudioDlg::kRealAudioFormat, 0, 0},  // RealAudio above 44100 Hz
        {0, "48000", 1, 0, 1, 24},                                   // WAVE at 24 bits
        {0, "96000", 0, 0, 1, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.typeRow) + " " + c.rate + " " + std::to_string(c.depthRow));
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        // Without this a refusal text from an earlier case could satisfy the check of a later one.
        messages_.texts.clear();
        std::vector<ModalStep> steps{ExpWhenOpen({})};
        FdChooseRow(steps, ExpTypes, c.typeRow);
        steps.push_back(TypeRate(QString::fromLatin1(c.rate)));
        // Row 0 of the depth list is 16 bits and row 1 is 24 bits, as the confirmed depths below
        // show.
        FdChooseRow(steps, [] { return ExpPanel(CFileExportAudioDlg::kBitDepth); }, c.depthRow);
        steps.push_back(FdTypeName(QStringLiteral("take"), true));
        bool stayed = false;
        // A refused export leaves the dialog open, so these cases need two more steps: one that
        // notes it is still there and one that closes it. In accepted cases Enter closes it.
        if (c.refusal) {
            steps.push_back(ExpWhenOpen([&] { stayed = true; }));
            steps.push_back(FdClick(IDCANCEL));
        }
        ExportAudio(steps);
        const BOUNCE_SETTINGS& confirmed = LastFileBounceSettings();
        if (c.refusal) {
            EXPECT_TRUE(stayed) << "the dialog stays open";
            EXPECT_EQ(LastMessage(), std::u16string(LoadResString(c.refusal)));
            // Destination is still 0 from the reset at the start of the round.
            EXPECT_EQ(confirmed.Destination, 0) << "nothing confirmed";
        } else {
            EXPECT_EQ(confirmed.Destination, BOUNCE_SETTINGS::kToFiles);
            EXPECT_EQ(confirmed.FileType, c.type);
            EXPECT_EQ(confirmed.SampleRate, std::atoi(c.rate));
            EXPECT_EQ(confirmed.BitDepth, c.depth);
        }
    }
}

TEST_F(ExportAudioWindowTest, AllChannelsInOneFileAreOfferedOnlyForWaveAndWindowsMediaWithASurroundSource) {
    // The first two cases differ only in the routing and the last two only in the type, so each
    // condition for the fourth row is tried by itself.
    const struct {
        bool surround;
        int typeRow;  // -1: as the dialog opens
        int count, selected;
    } cases[] = {
        {false, -1, 3, 1},  // the stored format 3 without its item selects stereo
        {true, -1, 4, 3},
        {true, 4, 3, 1},    // MP3
        {true, 3, 4, 3},    // Windows Media Audio
    };
    // Made once for the whole test; the cases only move the drums track to it or away from it.
    const std::int32_t surround = SurroundMain();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.surround) + " " + std::to_string(c.typeRow));
        // The old link has to go first, or the track would feed both mains and a surround source
        // would carry over into later cases. In the first round nothing is routed yet.
        graph_->links.erase({kDrums, graph_->At(kDrums)->outputs[0].word});
        Route(kDrums, c.surround ? surround : kMainOut1);
        // Start values that no case expects, so a step that never ran shows up as a failure.
        int count = -1, selected = -2;
        std::vector<ModalStep> steps{ExpWhenOpen({})};
        if (c.typeRow >= 0) FdChooseRow(steps, ExpTypes, c.typeRow);
        // Read after the type was chosen, because the choice of a type changes the rows offered.
        steps.push_back(ExpWhenOpen([&] {
            count = ExpCount(ExpPanel(CFileExportAudioDlg::kChannelFormat));
            selected = FdComboSel(ExpPanel(CFileExportAudioDlg::kChannelFormat));
        }));
        // Cancelling confirms nothing, so the next round opens on the same default settings.
        steps.push_back(FdClick(IDCANCEL));
        ExportAudio(steps);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(selected, c.selected);
    }
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(LastMessage());
}

TEST_F(ExportAudioWindowTest, AnExistingTargetIsAskedForAndOneThatCannotBeWrittenIsRefused) {
    Route(kDrums, kMainOut1);
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the dialog opens.
    std::ofstream(dir_ / "old.wav") << "old";
    std::u16string question;
    bool stayed = false;
    // The first Cancel answers the question and leads back to the dialog, which then needs a
    // Cancel of its own to end the export.
    ExportAudio({FdTypeName(QStringLiteral("old"), true), ExpAnswer(QMessageBox::Cancel, &question),
                 ExpWhenOpen([&] { stayed = true; }), FdClick(IDCANCEL)});
    EXPECT_EQ(question, ExpFormatted(CFileExportAudioDlg::kReplaceOne, Wide(dir_ / "old.wav")));
    EXPECT_TRUE(stayed) << "Cancel keeps the dialog open";
    EXPECT_EQ(LastFileBounceSettings().Destination, 0);

    // The running test program is a file nobody may open for writing, whoever runs it.
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), dir_ / "busy.wav");
    // Cleared so that the checks below cannot pass on values from the first export.
    question.clear();
    stayed = false;
    // Here the question is answered with OK, so the refusal that follows comes from the attempt to
    // write and not from the answer.
    ExportAudio({FdTypeName(QStringLiteral("busy"), true), ExpAnswer(QMessageBox::Ok, &question),
                 ExpWhenOpen([&] { stayed = true; }), FdClick(IDCANCEL)});
    EXPECT_EQ(question, ExpFormatted(CFileExportAudioDlg::kReplaceOne, Wide(dir_ / "busy.wav")));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(LastMessage(), ExpFormatted(CFileExportAudioDlg::kCannotWrite, Wide(dir_ / "busy.wav")));
    EXPECT_EQ(LastFileBounceSettings().Destination, 0);

    // Replacing a plain file is confirmed.
    ExportAudio({FdTypeName(QStringLiteral("old"), true), ExpAnswer(QMessageBox::Ok, &question)});
    EXPECT_EQ(LastFileBounceSettings().Destination, BOUNCE_SETTINGS::kToFiles);
    EXPECT_EQ(LastFileBounceSettings().FileName, Wide(dir_ / "old.wav"));
}

TEST_F(ExportAudioWindowTest, APerChannelExportListsItsFilesAndMarksTheExistingOnes) {
    Route(kDrums, kMainOut1);
    Route(kBass, kMainOut1);
    // The whole mix gives one pair of channels, numbered 1 and 2. With tracks as the source the
    // numbers run on from one track to the next: Drums has 1 and 2, Bass 3 and 4.
    const struct {
        int sourceKindRow;  // 0 tracks, 3 the whole mix
        std::vector<std::string> files;
        std::vector<bool> exist;
    } cases[] = {
        {3, {"mix-1.wav", "mix-2.wav"}, {true, false}},
        {0, {"mix-Drums-1.wav", "mix-Drums-2.wav", "mix-Bass-3.wav", "mix-Bass-4.wav"}, {false, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceKindRow);
        // Empties the folder between the cases, so that just the files marked as existing are
        // there when the question is asked.
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
        for (std::size_t i = 0; i < c.files.size(); ++i)
            if (c.exist[i]) std::ofstream(dir_ / c.files[i]) << "old";
        std::u16string question;
        bool stayed = false;
        std::vector<ModalStep> steps{ExpWhenOpen({})};
        FdChooseRow(steps, [] { return ExpPanel(CMixDlgHlpr::kSourceKind); }, c.sourceKindRow);
        // Row 2 of the channel formats is the one that writes a file per channel.
        FdChooseRow(steps, [] { return ExpPanel(CFileExportAudioDlg::kChannelFormat); }, 2);
        steps.push_back(FdTypeName(QStringLiteral("mix"), true));
        steps.push_back(ExpAnswer(QMessageBox::Cancel, &question));
        steps.push_back(ExpWhenOpen([&] { stayed = true; }));
        steps.push_back(FdClick(IDCANCEL));
        ExportAudio(steps);
        std::u16string list;
        // Both line starts are equally wide, five characters after the line break, so the paths
        // line up whether or not they are marked. The order of the files matters, since the whole
        // text is compared.
        for (std::size_t i = 0; i < c.files.size(); ++i)
            list += (c.exist[i] ? u"\n (!) " : u"\n     ") + Wide(dir_ / c.files[i]);
        CString expected;
        // The message takes two texts, the list and the sentence saying that some files exist.
        // Both cases have one existing file, so the sentence is expected in both.
        expected.Format(LoadResString(CFileExportAudioDlg::kFilesList), list.c_str(),
                        LoadResString(CFileExportAudioDlg::kSomeExist));
        EXPECT_EQ(question, expected.str());
        EXPECT_TRUE(stayed) << "Cancel keeps the dialog open";
    }
}

TEST_F(ExportAudioWindowTest, APresetGivesTypeRateAndDepthOnlyWhenAFileExportSavedIt) {
    Route(kDrums, kMainOut1);
    // Two presets of the same choices, one saved by a bounce to tracks (listed first: the keys
    // that reach the second pass over it).
    for (const auto& [name, destination] : {std::pair{u"A tracks", BOUNCE_SETTINGS::kToTracks},
                                            std::pair{u"B file", BOUNCE_SETTINGS::kToFiles}}) {
        BOUNCE_SETTINGS preset;
        // Apart from the name, the two presets differ in this value alone, so a difference in what
        // the dialog takes over can only come from it.
        preset.Destination = destination;
        preset.FileType = 5;
        preset.SampleRate = 22050;
        preset.BitDepth = 16;
        preset.ChannelFormat = BOUNCE_SETTINGS::kMono;
        preset.SourceKind = BOUNCE_SETTINGS::kWholeMix;
        preset.ApplyBusMute = 0;
        // The manager works on the settings object it is handed: SavePreset stores what `preset`
        // holds at that moment, so its fields are filled in first.
        CPresetMgr* presets = CPresetMgr::GetPresetMgr(doc_->GetSeq(), CMixDlgHlpr::kPresetClass, nullptr,
                                                       static_cast<IPersistStream*>(&preset), nullptr);
        ASSERT_NE(presets, nullptr);
        presets->LoadPresetList(false);
        EXPECT_TRUE(presets->SavePreset(name, false));
        // Each manager obtained is handed back before the dialog asks for the presets.
        CPresetMgr::ReleasePresetMgr(presets, nullptr);
    }
    const struct {
        const char16_t* preset;
        int typeRow;
        const char16_t* rate;
        std::int32_t type, confirmedRate, depth;
    } cases[] = {
        {u"A tracks", 0, u"48000", 1, 48000, 24},  // the track bounce's: the dialog's type, rate and depth stay
        {u"B file", 4, u"22050", 5, 22050, 16},    // the file export's: MP3 at 22050 Hz, 16 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.preset));
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        int typeRow = -1, format = -1, busMute = -1;
        std::u16string rate;
        // Rate and depth are first set to 48000 and 24 bits, values neither preset has. What is
        // left of them after the preset is chosen shows whether the preset replaced them.
        std::vector<ModalStep> steps{ExpWhenOpen({}), TypeRate(QStringLiteral("48000"))};
        FdChooseRow(steps, [] { return ExpPanel(CFileExportAudioDlg::kBitDepth); }, 1);
        steps.push_back(ExpChooseEditableRow([] { return ExpPanel(CMixDlgHlpr::kPresetCombo); }, c.preset));
        // Reads the controls after the preset was chosen and before the export is confirmed, so
        // that the display and the confirmed settings are checked separately.
        steps.push_back(ExpWhenOpen([&] {
            typeRow = FdComboSel(ExpTypes());
            rate = FdText(ExpPanel(CFileExportAudioDlg::kSampleRate));
            format = FdComboSel(ExpPanel(CFileExportAudioDlg::kChannelFormat));
            busMute = static_cast<int>(SendMessageW(ExpPanel(2225), BM_GETCHECK, 0, 0));
        }));
        steps.push_back(FdTypeName(QStringLiteral("mix"), true));
        ExportAudio(steps);
        EXPECT_EQ(typeRow, c.typeRow);
        EXPECT_EQ(rate, c.rate);
        // Row 0 is mono. The default settings would select row 1, stereo, so this shows that the
        // preset was applied in both cases.
        EXPECT_EQ(format, 0) << "the channel format comes from every preset";
        EXPECT_EQ(busMute, BST_UNCHECKED);
        const BOUNCE_SETTINGS& confirmed = LastFileBounceSettings();
        EXPECT_EQ(confirmed.FileType, c.type);
        EXPECT_EQ(confirmed.SampleRate, c.confirmedRate);
        EXPECT_EQ(confirmed.BitDepth, c.depth);
        EXPECT_EQ(confirmed.ChannelFormat, BOUNCE_SETTINGS::kMono);
        EXPECT_EQ(confirmed.ApplyBusMute, 0);
    }
}

TEST_F(ExportAudioWindowTest, SaveKeepsTheDialogsChoicesAsAPresetThatDeleteRemoves) {
    Route(kDrums, kMainOut1);
    RegisterEncoder(kFirstEncoder, u"First", u".fst");
    RegisterEncoder(kSecondEncoder, u"Second", u".sec");
    std::vector<ModalStep> steps{ExpWhenOpen({})};
    // Row 6 is the second encoder, the first of the rows whose filter index differs from the type
    // it confirms as.
    FdChooseRow(steps, ExpTypes, 6);
    steps.push_back(ExpWhenOpen([] { TypeOverCombo(FdExtra(), CMixDlgHlpr::kPresetCombo, QStringLiteral("Encoded")); }));
    steps.push_back(FdClick(CMixDlgHlpr::kSavePreset));
    int presets = -1;
    // Counted while the dialog is open, as the list goes away with it. The start value -1 tells a
    // step that did not run from an empty list.
    steps.push_back(ExpWhenOpen([&] { presets = ExpCount(ExpPanel(CMixDlgHlpr::kPresetCombo)); }));
    // The dialog is cancelled, yet the preset is expected to stay: Save takes effect at once and
    // does not wait for the export.
    steps.push_back(FdClick(IDCANCEL));
    ExportAudio(steps);
    EXPECT_EQ(presets, 1);

    // Starts out with default settings, so the values checked below can only come from the stored
    // preset, which ApplyPreset reads into this object.
    BOUNCE_SETTINGS stored;
    CPresetMgr* manager = CPresetMgr::GetPresetMgr(doc_->GetSeq(), CMixDlgHlpr::kPresetClass, nullptr,
                                                   static_cast<IPersistStream*>(&stored), nullptr);
    ASSERT_NE(manager, nullptr);
    manager->LoadPresetList(false);
    ASSERT_EQ(manager->GetPresetCount(), 1);
    ASSERT_TRUE(manager->ApplyPreset(0));
    CPresetMgr::ReleasePresetMgr(manager, nullptr);
    EXPECT_EQ(stored.Destination, BOUNCE_SETTINGS::kToFiles);
    EXPECT_EQ(stored.FileType, 7) << "the second encoder's own filter index, not folded to 6";

    // Delete removes the named preset.
    presets = -1;
    // This is a new dialog, so the preset it deletes must have been kept since the first one.
    // Delete goes by the name typed in the box.
    steps = {ExpWhenOpen([] { TypeOverCombo(FdExtra(), CMixDlgHlpr::kPresetCombo, QStringLiteral("Encoded")); }),
             FdClick(CMixDlgHlpr::kDeletePreset),
             ExpWhenOpen([&] { presets = ExpCount(ExpPanel(CMixDlgHlpr::kPresetCombo)); }), FdClick(IDCANCEL)};
    ExportAudio(steps);
    EXPECT_EQ(presets, 0);
}

// An MP3 renderer's settings object: the settings held here.
class ExpHeldMp3Props final : public ILameMP3RendererProps {
public:
    // Answers to its own interface only, and leaves `out` untouched when it refuses.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!(iid == platform::com::uuidof<ILameMP3RendererProps>())) return E_NOINTERFACE;
        *out = static_cast<ILameMP3RendererProps*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Release deletes nothing because the object lives on the test's stack. The count starts at 1
    // for the test itself, so 1 after the call means that each reference taken was given back.
    ULONG Release() override { return --refs; }
    HRESULT GetSettings(MP3_SETTINGS* out) override {
        *out = settings;
        return S_OK;
    }
    HRESULT SetSettings(const MP3_SETTINGS* in) override {
        settings = *in;
        // Counts the calls, which tells settings handed over unchanged from settings not handed
        // over at all.
        ++sets;
        return S_OK;
    }
    HRESULT GetFileSampleRate(std::uint32_t* out) override {
        *out = 44100;
        return S_OK;
    }
    HRESULT GetGenreCount(std::uint32_t* out) override {
        *out = 0;
        return S_OK;
    }
    // The count above is 0, so no index is valid.
    HRESULT GetGenre(std::uint32_t, std::u16string*, std::int32_t*) override { return E_INVALIDARG; }
    MP3_SETTINGS settings;
    int sets = 0;
    ULONG refs = 1;
};

TEST_F(ExportAudioWindowTest, TheMp3OptionsProposeTheProjectsTextsAndOnlyOkHandsThemToTheRenderer) {
    // Texts 0, 3 and 4 of the project are the ones that come back below as title, artist and
    // comment.
    doc_->GetSeq()->SetText(0, CString(u"Night Drive"));
    doc_->GetSeq()->SetText(3, CString(u"Ann Author"));
    doc_->GetSeq()->SetText(4, CString(u"(c) Ann"));
    const struct {
        int button;
        BOOL confirmed;
        int sets;
    } cases[] = {{IDCANCEL, FALSE, 0}, {IDOK, TRUE, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // A new object for each case, so the counts of calls and references start afresh.
        ExpHeldMp3Props props;
        std::u16string title;
        // Queued before the call below, which does not return until its dialog is closed. The
        // title is read first, as the click ends the dialog.
        dialog_input::WhenDialogWith(CMP3ExportOptionsDlg::kQuality,
                                     {[&](HWND d) { title = dialog_input::ShownText(d, CMP3ExportOptionsDlg::kTitle); },
                                      [&](HWND d) { dialog_input::ClickEditDialogButton(d, c.button); }});
        EXPECT_EQ(dialog_.AskMp3Options(doc_->GetSeq(), &props), c.confirmed);
        EXPECT_EQ(title, u"Night Drive");
        // Cancel must leave the renderer's settings alone: 0 calls, against 1 after OK.
        EXPECT_EQ(props.sets, c.sets);
        EXPECT_EQ(props.refs, 1u) << "no reference kept";
        if (c.confirmed) {
            EXPECT_EQ(props.settings.title, u"Night Drive");
            EXPECT_EQ(props.settings.artist, u"Ann Author");
            EXPECT_EQ(props.settings.comment, u"(c) Ann");
        }
    }
    // An object without MP3 options abandons the export before anything is shown.
    EXPECT_FALSE(dialog_.AskMp3Options(doc_->GetSeq(), nullptr));
}

// A Windows Media renderer's settings object whose runtime offers no pair of either list kind,
// or gives no profile manager at all.
class ExpEmptyWmaProps final : public IWMPFileRenderProps, public IWMProfileManager, public IWMCodecInfo2 {
public:
    // One object plays all three interfaces. The casts matter, since each interface has its own
    // place in the object, and the one shared count shows a reference kept through whichever of
    // them.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid == platform::com::uuidof<IWMPFileRenderProps>())
            *out = static_cast<IWMPFileRenderProps*>(this);
        else if (iid == platform::com::uuidof<IWMProfileManager>())
            *out = static_cast<IWMProfileManager*>(this);
        else if (iid == platform::com::uuidof<IWMCodecInfo2>())
            *out = static_cast<IWMCodecInfo2*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetCompatibleFormats(std::vector<WM_CODEC_FORMATS>* list, BOOL variableBitRate) override {
        // Keeps the order of the requests, 1 for variable bit rate and 0 for constant, so the test
        // can tell which list was tried when.
        kindsAsked.push_back(variableBitRate ? 1 : 0);
        // Success with an empty list is a different case from a failed call: the dialog still
        // opens, with nothing to offer.
        list->clear();
        return S_OK;
    }
    HRESULT SetCodecFormat(DWORD, DWORD, BOOL) override { return E_UNEXPECTED; }
    HRESULT GetProfileManager(IWMProfileManager** manager) override {
        // Fails before AddRef, so the reference count stays at 1 in this case too.
        if (noManager) return E_FAIL;
        // The caller receives a reference of its own and has to release it.
        AddRef();
        *manager = this;
        return S_OK;
    }
    HRESULT AddAttribute(const WCHAR*, const WCHAR*, std::uint32_t) override { return E_UNEXPECTED; }
    HRESULT CreateEmptyProfile(DWORD, IWMProfile**) override { return E_NOTIMPL; }
    HRESULT SaveProfile(IWMProfile*, WCHAR*, DWORD*) override { return E_NOTIMPL; }
    // Reports no codecs, so the three calls below have no valid index and refuse.
    HRESULT GetCodecInfoCount(REFGUID, DWORD* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetCodecFormatCount(REFGUID, DWORD, DWORD*) override { return E_INVALIDARG; }
    HRESULT GetCodecFormat(REFGUID, DWORD, DWORD, IWMStreamConfig**) override { return E_INVALIDARG; }
    HRESULT GetCodecName(REFGUID, DWORD, WCHAR*, DWORD*) override { return E_INVALIDARG; }
    bool noManager = false;
    std::vector<int> kindsAsked;
    ULONG refs = 1;
};

// Without a list of profiles the export says so (17713) and stops before any dialog; with a
// list that offers nothing of either kind the dialog opens on the kept kind with OK disabled.
TEST_F(ExportAudioWindowTest, TheWindowsMediaOptionsSayWhenNoProfileListCanBeMadeAndOfferNothingToConfirm) {
    {
        ExpEmptyWmaProps props;
        props.noManager = true;
        // Runs on the first turn of any loop: inside the options dialog had it opened, else after.
        bool shown = false;
        // The step returns true whether or not it found the dialog, so it is used up in one go and
        // does not wait for a dialog that should not come.
        vexil_test::whenModal({[&] {
            if (const HWND d = dialog_input::FindEditDialog(CMSAudioOptionsDlg::kCodecs)) {
                shown = true;
                dialog_input::ClickEditDialogButton(d, IDCANCEL);
            }
            return true;
        }});
        EXPECT_FALSE(dialog_.AskWmaOptions(doc_->GetSeq(), static_cast<IWMPFileRenderProps*>(&props), 2));
        // Lets the queued step run now if no dialog loop has run it. It refers to `shown`, which
        // ends with this block.
        Turn();
        EXPECT_FALSE(shown);
        EXPECT_EQ(LastMessage(), std::u16string(LoadResString(CProgramExportAudioDialog::kWmaNoProfiles)));
        EXPECT_EQ(props.refs, 1u) << "no reference kept";
    }
    // The message of the first half is expected; cleared, the last check covers the second half
    // alone.
    messages_.texts.clear();
    ExpEmptyWmaProps props;
    // Both start at the opposite of what is expected, so they prove something only if the dialog
    // was really seen.
    bool okEnabled = true, boxChecked = false;
    dialog_input::WhenDialogWith(CMSAudioOptionsDlg::kCodecs, {[&](HWND d) {
                                     okEnabled = IsWindowEnabled(GetDlgItem(d, IDOK)) != FALSE;
                                     boxChecked = IsDlgButtonChecked(d, CMSAudioOptionsDlg::kListFlag) == BST_CHECKED;
                                     dialog_input::ClickEditDialogButton(d, IDCANCEL);
                                 }});
    EXPECT_FALSE(dialog_.AskWmaOptions(doc_->GetSeq(), static_cast<IWMPFileRenderProps*>(&props), 2));
    EXPECT_FALSE(okEnabled);
    EXPECT_TRUE(boxChecked) << "the kept kind";
    EXPECT_EQ(props.kindsAsked, (std::vector<int>{1, 0, 1})) << "the other kind tried, then the kept one again";
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(LastMessage());
    // Nothing could be chosen and the dialog was cancelled, so no codec is kept for the next time.
    EXPECT_EQ(dialog_.lastWma.codecIndex, -1);
}

TEST_F(ExportAudioWindowTest, ARealAudioExportWithoutItsEncoderLibrarySaysSoAndWritesNothing) {
    // A library file that is not there, and one that is no library.
    std::ofstream(dir_ / "broken.so") << "not a library";
    // The two ways in which loading can fail, no file and an unusable file, have to end in the
    // same message.
    for (const fs::path& library : {dir_ / "missing.so", dir_ / "broken.so"}) {
        SCOPED_TRACE(library.filename().string());
        messages_.texts.clear();
        dialog_.realAudioLibrary = library;
        // Describes plain stereo PCM. The input file named below is not created, so the expected
        // message also shows that the library is looked for before the input can matter.
        WAVEFORMATEX format{};
        format.wFormatTag = 1;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.wBitsPerSample = 16;
        const std::u16string out = Wide(dir_ / "song.rm");
        EXPECT_FALSE(dialog_.ExportRealAudio(Wide(dir_ / "song.rm.TMP.WAV").c_str(), out.c_str(), &format,
                                             doc_->GetSeq()));
        EXPECT_EQ(LastMessage(), std::u16string(LoadResString(CProgramExportAudioDialog::kRealAudioMissing)));
        EXPECT_FALSE(fs::exists(dir_ / "song.rm"));
    }
}

TEST_F(ExportAudioWindowTest, TheRealAudioSettingsShowTheProjectsTextsAndCancelWritesNothing) {
    doc_->GetSeq()->SetText(0, CString(u"Night Drive"));
    // A second of 8 kHz mono silence to encode.
    {
        std::ofstream wave(dir_ / "song.rm.TMP.WAV", std::ios::binary);
        // The numbers are written in the machine's own byte order, which has to be little-endian
        // for a valid wave file.
        const auto u32 = [&](std::uint32_t v) { wave.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&](std::uint16_t v) { wave.write(reinterpret_cast<const char*>(&v), 2); };
        wave << "RIFF";
        // 8000 samples of 2 bytes make 16000 bytes of sound. The RIFF size leaves out its own
        // first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the data header give the
        // 36.
        u32(36 + 16000);
        wave << "WAVEfmt ";
        // In order: chunk size 16, PCM, one channel, 8000 samples a second, 16000 bytes a second,
        // 2 bytes a sample, 16 bits. The byte rate is 8000 * 2 and has to be kept in step with the
        // rate.
        u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
        wave << "data";
        u32(16000);
        wave << std::string(16000, '\0');
    }
    // Has to agree with the header written above, since the call is given the file and its format
    // separately.
    WAVEFORMATEX format{};
    format.wFormatTag = 1;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.wBitsPerSample = 16;
    const std::u16string in = Wide(dir_ / "song.rm.TMP.WAV"), out = Wide(dir_ / "song.rm");
    std::u16string title;
    vexil_test::whenModal({[&] {
                               const HWND page = dialog_input::FindPageWith(1358);
                               // Until the settings page is there the step gives way and is tried
                               // again.
                               if (!page) return false;
                               title = dialog_input::ShownText(page, 1358);
                               // The buttons belong to the sheet around the page, so the click
                               // goes to the page's parent.
                               dialog_input::ClickEditDialogButton(GetParent(page), IDCANCEL);
                               return true;
                           }});
    // Cancel returns TRUE, unlike a missing library, which returns FALSE.
    EXPECT_TRUE(dialog_.ExportRealAudio(in.c_str(), out.c_str(), &format, doc_->GetSeq())) << "cancelled: no failure";
    EXPECT_EQ(title, u"Night Drive");
    EXPECT_FALSE(fs::exists(dir_ / "song.rm")) << "nothing written";
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(LastMessage());
}

TEST_F(ExportAudioWindowTest, TheRealAudioAudiencePageNeedsOneAudienceAndOkEncodesTheFile) {
    {
        std::ofstream wave(dir_ / "song.rm.TMP.WAV", std::ios::binary);
        const auto u32 = [&](std::uint32_t v) { wave.write(reinterpret_cast<const char*>(&v), 4); };
        const auto u16 = [&](std::uint16_t v) { wave.write(reinterpret_cast<const char*>(&v), 2); };
        wave << "RIFF";
        u32(36 + 16000);
        wave << "WAVEfmt ";
        u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
        wave << "data";
        u32(16000);
        // A sawtooth instead of silence: it climbs over 40 samples to 39 * 800 = 31200, which
        // stays below the 16-bit limit of 32767, and repeats 8000 / 40 = 200 times a second.
        for (int i = 0; i < 8000; ++i) u16(static_cast<std::uint16_t>((i % 40) * 800));
    }
    WAVEFORMATEX format{};
    format.wFormatTag = 1;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.wBitsPerSample = 16;
    const std::u16string in = Wide(dir_ / "song.rm.TMP.WAV"), out = Wide(dir_ / "song.rm");
    // The sheet is recognised by its tab control and looked up again in each step that needs it.
    const auto sheet = [] { return dialog_input::FindEditDialog(AFX_IDC_TAB_CONTROL); };
    // Asks the tab control where the tab lies and clicks its middle, so the test does not depend
    // on the width of the tab texts.
    const auto clickTab = [](HWND s, int index) {
        const HWND tab = GetDlgItem(s, AFX_IDC_TAB_CONTROL);
        RECT r{};
        SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        QTest::mouseClick(platform::ui::qt::widgetOf(tab), Qt::LeftButton, Qt::NoModifier,
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };
    std::u16string refusal;
    bool monoFormatOn = true, stayed = false;
    vexil_test::whenModal({[&] {
                               if (!sheet()) return false;
                               clickTab(sheet(), 1);
                               return true;
                           },
                           [&] {
                               const HWND page = dialog_input::FindPageWith(1915);
                               // The page may exist before it is shown, so its visibility is
                               // waited for as well; the clicks are meant for a page that is in
                               // front.
                               if (!page || !IsWindowVisible(page)) return false;
                               monoFormatOn = IsWindowEnabled(GetDlgItem(page, 1925)) != FALSE;
                               // One click on each of the six boxes leaves no audience chosen, and
                               // OK must refuse that state.
                               for (int id = 1915; id <= 1920; ++id) dialog_input::ClickEditDialogButton(page, id);
                               dialog_input::ClickEditDialogButton(sheet(), IDOK);
                               return true;
                           },
                           ExpAnswer(QMessageBox::Ok, &refusal),
                           [&] {
                               const HWND page = dialog_input::FindPageWith(1915);
                               if (!page || !sheet()) return false;
                               stayed = true;
                               // A single further click chooses one audience again, which is
                               // enough for the second OK to go through.
                               dialog_input::ClickEditDialogButton(page, 1916);
                               dialog_input::ClickEditDialogButton(sheet(), IDOK);
                               return true;
                           }});
    EXPECT_TRUE(dialog_.ExportRealAudio(in.c_str(), out.c_str(), &format, doc_->GetSeq()));
    EXPECT_FALSE(monoFormatOn) << "the stereo format is off for a mono source";
    EXPECT_EQ(refusal, std::u16string(LoadResString(17114)));
    EXPECT_TRUE(stayed) << "the page stays open without an audience";
    std::error_code ec;
    EXPECT_GT(fs::file_size(dir_ / "song.rm", ec), 0u) << "the encoded file";
    std::ifstream encoded(dir_ / "song.rm", std::ios::binary);
    // Zeroed, so a missing or shorter file cannot match the four characters expected.
    char magic[4] = {};
    encoded.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), ".RMF") << "a RealMedia file";
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(LastMessage());
}

// File > Export > Groove Clip is grey until the selection holds a clip; chosen with a looping
// clip selected it asks for the target and writes the clip there as a MIDI file.
TEST_F(ExportAudioWindowTest, GrooveClipFromTheFileMenuWritesTheSelectedLoopingClip) {
    InstallGrooveClipCommandRows(*doc_);
    // The clip export starts from this folder and not from the one for wave files that SetUp
    // points to the test's folder, so it is set here too.
    CUserPath& work = app_->GetUserFolder(CQuorvaneApp::kWrkFolder);
    work.SetPath(Wide(dir_).c_str(), FALSE);
    work.SetCurrentPath(Wide(dir_).c_str());
    ASSERT_NO_FATAL_FAILURE(AddTrack(101));
    CStream* clip = Track(101)->GetStreamAt(0);
    ASSERT_NE(clip, nullptr);
    // Positions are passed shifted left by 16 bits. The same 3840 ends the selection further down,
    // so the selected range covers the clip from start to end.
    clip->SetLength(CXTime(clip->GetConverter(), std::int64_t{3840} << 16), 0);
    CEvent note(static_cast<std::uint8_t>(CEvent::NOTE));
    note.SetKey(60);
    note.SetVelocity(100);
    note.SetDuration(240);
    note.SetTick(0);
    clip->InsertEvent(0, note);
    // The looping has to be made and also switched on, as the export is meant for a looping clip.
    CStreamLoopRemix* loop = clip->EnsureLoopRemix();
    loop->MakeLoopClipByBeats(4);
    loop->SetEnabled(TRUE);
    // Clears the selection so that the first question is asked with nothing chosen; the item must
    // be grey then.
    Selection()->SelectNone();
    EXPECT_EQ(AskItem(kCmdExportGrooveClip).enabled, 0) << "no clip selected";

    const CXTime from(clip->GetConverter(), 0), thru(clip->GetConverter(), std::int64_t{3840} << 16);
    Selection()->SetTimeRange(&from, &thru, 0);
    // The time range alone names no clip. The selection needs the track as well before the item is
    // enabled.
    Selection()->SelectTrack(101, TRUE, 0, 0xFFFFFFFF);
    EXPECT_EQ(AskItem(kCmdExportGrooveClip).enabled, 1);
    // Item 1 of the submenu. The name is typed without an extension, and the file is expected as
    // groove.mid.
    ExportItem(1, {FdTypeName(QStringLiteral("groove"), true)});
    std::ifstream written(dir_ / "groove.mid", std::ios::binary);
    ASSERT_TRUE(written.good()) << "the clip written where the dialog was answered";
    char head[4] = {};
    written.read(head, 4);
    // MThd is the header with which a standard MIDI file begins.
    EXPECT_EQ(std::string(head, 4), "MThd");
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(LastMessage());
}

TEST(ExportAudioPattern, SeveralFilesArePatternedInTheFileNameNeverInAFolder) {
    // The star goes before the last dot of the file name, so mix.x.wav becomes mix.x*.wav. Without
    // a dot in the name it goes to the end, even if a folder such as b.c has one.
    const struct {
        std::u16string path, pattern;
    } patterns[] = {{u"/a/b.c/mix.wav", u"/a/b.c/mix*.wav"}, {u"/a/b.c/mix", u"/a/b.c/mix*"}, {u"mix.x.wav", u"mix.x*.wav"}};
    for (const auto& p : patterns)
        EXPECT_EQ(CFileExportAudioDlg::MultiFilePattern(p.path), p.pattern) << platform::text::toUtf8(p.path);
}

}  // namespace
