// The global options sheet and the meter options by real input in the running program: the
// seven pages over a fresh configuration folder, what OK writes (and only that), Cancel leaving
// every file as it was, the start page of the nudge command and of Options > Global, the MIDI
// page's mask, ranges and echo ports, the folders page's checks, the audio data page's folders
// reaching the engine's configuration, the meter ranges, and values read back from a damaged
// home. The audio layer runs over the engine's real configuration (AUD.INI) without devices.
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/data/aud_layer.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_sys.h"
#include "audio/engine/config.h"
#include "files/midi_file_options.h"
#include "foundation/settings/reg_key.h"
#include "foundation/threads/seq_edit_guard.h"
#include "midi/core/seq_options.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/track.h"
#include "model/seq/folder_tracks.h"
#include "platform/com/guid.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/window.h"
#include "tests/support/fake_aud_engine.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/fake_vu_meter.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/edit_prop_page.h"
#include "ui/dialogs/options/audio_data_prop_page.h"
#include "ui/dialogs/options/folders_prop_page.h"
#include "ui/dialogs/options/general_pages.h"
#include "ui/dialogs/options/global_options_sheet.h"
#include "ui/dialogs/options/meter_options_dlg.h"
#include "ui/dialogs/options/midi_prop_page.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/views/midi/drum_presets.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/midi/note_inspector_bar.h"

namespace {

namespace fs = std::filesystem;
using vexil_test::ModalStep;
using Gen = CGeneralPropPage;

// The engine's own configuration, counting its applies and the transport pauses around them.
class CountingConfig final : public CConfig {
public:
    using CConfig::CConfig;
    // Counts the call and notes the pause depth before handing on to the real configuration, so
    // pauseDepth holds the depth at the latest apply. It stays -1 until the first one.
    HRESULT ApplyAndSave() override {
        ++applies;
        pauseDepth = GetTransportPauseDepth();
        return CConfig::ApplyAndSave();
    }
    int applies = 0;
    int pauseDepth = -1;
};

class NoDeviceEngine final : public vexil_test::FakeWaveDevBase {
public:
    using FakeWaveDevBase::FakeWaveDevBase;
    // Refusing to open keeps the tests independent of the machine's sound hardware, while the
    // layer still starts and the configuration behind it stays the real one.
    HRESULT OpenDevices() override { return AUD_E_NO_DEVICE; }
};

class OptionsRoot final : public IUnknown {
public:
    // Clears the result first, so an unknown interface leaves null behind. The casts matter: each
    // interface is handed out through the member that implements it, not through the root's own
    // address. A successful answer takes one reference.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid == platform::com::uuidof<IAudConfig>()) *out = static_cast<IAudConfig*>(&config);
        else if (riid == platform::com::uuidof<IFileSys>()) *out = static_cast<IFileSys*>(&fileSys);
        else if (riid == platform::com::uuidof<IWaveDev>()) *out = static_cast<IWaveDev*>(&engine);
        else if (riid == IID_IUnknown) *out = this;
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Release only counts and does not delete at zero, because the root is a member of the factory
    // and lives as long as the fixture.
    ULONG Release() override { return --refs; }

    // Declared before the three members below, and so initialised before them. They receive the
    // root while it is still being built, and a reference taken in one of their constructors would
    // otherwise be lost when the count is set to 0.
    ULONG refs = 0;
    CountingConfig config{this};
    CDosFileSys fileSys{this};
    NoDeviceEngine engine{this};
};

class OptionsFactory final : public IAudExtensionFactory {
public:
    // Hands out the same root at each call with a reference added for the caller. The fixture can
    // therefore read the configuration the layer uses, through factory_, and the apply count goes
    // on over a whole test.
    HRESULT CreateAudioExtension(std::int32_t, IUnknown** root) override {
        root_.AddRef();
        *root = &root_;
        return S_OK;
    }
    HRESULT OpenRenderEngine() override { return S_OK; }
    void CloseRenderEngine() override {}
    OptionsRoot root_;
};

HWND Sheet() { return dialog_input::FindEditDialog(AFX_IDC_TAB_CONTROL); }
HWND Tab(HWND sheet) { return GetDlgItem(sheet, AFX_IDC_TAB_CONTROL); }
int ActiveTab(HWND sheet) { return static_cast<int>(SendMessageW(Tab(sheet), TCM_GETCURSEL, 0, 0)); }
// Asks the tab control where the tab lies and clicks the middle of that rectangle. A tab from 40
// to 100 across and 0 to 20 down is clicked at (70, 10), so the test needs no fixed positions.
void ClickTab(HWND sheet, int index) {
    const HWND tab = Tab(sheet);
    RECT r{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    QTest::mouseClick(platform::ui::qt::widgetOf(tab), Qt::LeftButton, Qt::NoModifier,
                      QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}
HWND Page(int control) { return dialog_input::FindVisiblePageWith(control); }
bool Checked(HWND dialog, int id) { return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
std::u16string Text(HWND dialog, int id) { return platform::ui::windowText(GetDlgItem(dialog, id)); }
void Click(HWND dialog, int id) { dialog_input::ClickEditDialogButton(dialog, id); }
void Type(HWND dialog, int id, const std::u16string& text) {
    dialog_input::TypeIntoEditDialog(dialog, id, QString::fromStdU16String(text));
}

// Empties the field as a user does: select all of it, then Backspace.
void Clear(HWND dialog, int id) {
    // The typed x replaces the old text, whatever its length, so a single Backspace leaves the
    // field empty.
    Type(dialog, id, u"x");
    QTest::keyClick(platform::ui::qt::widgetOf(GetDlgItem(dialog, id)), Qt::Key_Backspace);
}

// A step acting on the visible page that holds the control.
ModalStep OnPage(int control, std::function<void(HWND)> act) {
    // The control and the action are captured by value because the step runs later, when the
    // arguments of this call are gone. While no visible page holds the control the step returns
    // false and the action has not run.
    return [control, act] {
        const HWND page = Page(control);
        if (!page) return false;
        act(page);
        return true;
    };
}
// Same pattern as OnPage, for actions on the sheet itself: the tabs and the buttons that all pages
// share.
ModalStep OnSheet(std::function<void(HWND)> act) {
    return [act] {
        const HWND sheet = Sheet();
        if (!sheet) return false;
        act(sheet);
        return true;
    };
}
ModalStep ShowTab(int index) { return OnSheet([index](HWND sheet) { ClickTab(sheet, index); }); }
ModalStep PressSheet(int button) { return OnSheet([button](HWND sheet) { Click(sheet, button); }); }
// Answers the message box showing now, keeping its text.
ModalStep Answer(QMessageBox::StandardButton button, std::vector<std::u16string>* texts) {
    return [button, texts] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        // A box without the wanted button counts as not there yet, so a step that waits for Yes or
        // No does not press anything in a box that offers just OK.
        if (!box || !box->button(button)) return false;
        // The text is copied before the click, since the click closes the box. A null list means
        // that the caller does not need the text.
        if (texts) texts->push_back(box->text().toStdU16String());
        box->button(button)->click();
        return true;
    };
}

std::u16string Wide(const fs::path& p) { return platform::text::fromUtf8(p.string()); }

// Every file of a folder with its bytes, by path below the folder.
std::map<std::string, std::string> FilesOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // The iterator works with an error code, so a missing folder gives an empty map instead of an
    // exception. A caller that compares two results should first check that a known file is in one
    // of them.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        files[fs::relative(it->path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Passed as the default when a value is read, so a missing row can be told from a stored 0 or 1.
// It has to be a number that no option under test stores.
constexpr std::uint32_t kAbsent = 0xA5A5A5A5u;
std::uint32_t Stored(LPCWSTR name, LPCWSTR subkey = u"") {
    CAppRegKey key(subkey, 0, kRegRootCurrentUser, FALSE);
    return key.GetDWord(name, kAbsent);
}

class GlobalOptionsTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    // The frame with the transport shell the program gives it: its Options commands need one.
    CMDIFrameWnd* MakeMainFrame() override {
        // The program's note inspector bar, as the program registers it.
        RegisterNoteInspectorBar();
        // The inspector bar is registered before this call, so the frame can create the bar while
        // it is being built. The frame is then shown and activated, as the tests send it real
        // clicks and keys.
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
        // Folders typed into the pages live under a root whose name types as it reads.
        static int serial = 0;
        // The process id and a counter make the name unique between parallel runs and between the
        // tests of one run, for example vexilopts812n0 and then vexilopts812n1.
        root_ = fs::temp_directory_path() / ("vexilopts" + std::to_string(::getpid()) + "n" + std::to_string(serial++));
        fs::create_directories(root_);
        audio_ = root_ / "audio";
        pictures_ = root_ / "pictures";
        fs::create_directories(audio_);
        fs::create_directories(pictures_);
        // The engine's file is written before StartAudioEngine below, so the configuration comes
        // up with these two folders. The audio data page is later expected to show the first of
        // them.
        std::ofstream(registry_.path() / "AUD.INI")
            << "[Aud]\nDataDir=" << audio_.string() << "\nPictureDir=" << pictures_.string() << "\n";
        while (GetAudioStartCount() > 0) StopAudioEngine();
        // Starts are counted, so the loop above first undoes the ones left over. The factory is
        // then put in before the new start, and the layer is built on this fixture's root.
        SetAudioExtensionFactory(&factory_);
        ASSERT_EQ(StartAudioEngine(32), 3) << "the layer runs without devices";
        // The remembered page belongs to the process and outlives a test. Without this a sheet
        // could open on the page where an earlier test closed it, and a first step that expects
        // the general page would not find it.
        global_options::SetLastPage(0);
        commands::SetGlobalOptionsRunner(&global_options::RunGlobalOptionsSheet);
    }
    // Puts back the values that live outside the fixture: the runner, the MIDI file options, the
    // default mask, the time display and the base octave. The factory is withdrawn after the
    // engine has stopped and before factory_ is destroyed, because the layer uses objects inside
    // it.
    void TearDown() override {
        commands::SetGlobalOptionsRunner(nullptr);
        ResetMidiFileOptions();
        CSeqInputProps::SetDefaultFilterMask(0x5B);
        GetPropDisplaySettings().smpteDisplay = FALSE;
        CPitchStr::Get().SetBaseOctave(0);
        ProgramDialogsTest::TearDown();
        CMainFrame::RegisterNoteInspectorCreator(nullptr);
        while (GetAudioStartCount() > 0) StopAudioEngine();
        SetAudioExtensionFactory(nullptr);
        FreeDiskBufferPool();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The loop's queue, then an idle turn (the main window takes the project's menu).
    void Turn() {
        // The second pump handles what the idle turn itself has posted.
        Pump();
        quorvane_->OnIdle(0);
        Pump();
    }
    // The Options popup, its item chosen by the mnemonic key, then the steps inside what the item
    // opens. The bar is measured again first: it may still hold the places of the menu it showed
    // before the project's.
    void FromOptions(Qt::Key mnemonic, std::vector<ModalStep> inside) {
        // The cast relies on MakeMainFrame, which gives the fixture a CMainFrame.
        CMenuBarWnd* bar = static_cast<CMainFrame*>(main_)->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        bar->Refresh();
        RunFromMenu(u"&Options", mnemonic, std::move(inside));
    }
    // Runs the steps in the sheet that the Global item opens. The sheet is modal, so when this
    // returns it has been closed, and the checks that follow see the state after OK or Cancel.
    void Options(std::vector<ModalStep> steps) { FromOptions(Qt::Key_G, std::move(steps)); }
    CountingConfig& Config() { return factory_.root_.config; }
    std::u16string EngineFolder(bool picture) {
        // The buffer starts zeroed, so a call that writes nothing gives an empty string.
        WCHAR buffer[260] = {};
        if (picture) Config().GetPictureFolder(buffer, 260);
        else Config().GetDataFolder(buffer, 260);
        return buffer;
    }

    vexil_test::FakeTransportShell transport_;
    OptionsFactory factory_;
    // A level source the project's graph hands to meters; it outlives the project.
    vexil_test::FakeVUMeter meter_;
    fs::path root_, audio_, pictures_;
};

TEST_F(GlobalOptionsTest, AFreshHomeShowsTheDefaultsAndOnlyTheBaseOctaveChangeIsWritten) {
    ASSERT_NE(New(), nullptr);
    Turn();
    // Creating the project sends hints too. Clearing them here leaves just those caused by the
    // sheet for the count below.
    holders_.hints.clear();
    std::map<int, bool> general, audio;
    std::map<int, std::u16string> texts;
    std::map<int, bool> enabled, midi, timecode;
    // The steps only collect what the pages show, and the comparisons come after the sheet has
    // closed. Whole maps are compared, so one failure prints the state of the whole page.
    Options({OnPage(Gen::kBaseOctave,
                    [&](HWND page) {
                        for (int id : {Gen::kSmpteDisplay, Gen::kAskSysxAutoSend, Gen::kAlwaysUseSysxBanks,
                                       Gen::kUseCableMetaEvents, Gen::kSingleDocMode, Gen::kNonVexilOffsetMode,
                                       Gen::kNonVexilDefaultDrumMap, Gen::kAllowUnArmedRecord, Gen::kAlwaysEchoCurrTrk,
                                       Gen::kLeftOnTop, Gen::kGainShapeScaling, Gen::kDisplayRecordPreview,
                                       Gen::kStickyNow, Gen::kToolTips})
                            general[id] = Checked(page, id);
                        for (int id : {Gen::kAutoSaveMinutes, Gen::kAutoSaveChanges, Gen::kAuditionDuration, Gen::kBaseOctave})
                            texts[id] = Text(page, id);
                        enabled[Gen::kAutoSaveMinutes] = Enabled(page, Gen::kAutoSaveMinutes);
                        enabled[Gen::kAutoSaveChanges] = Enabled(page, Gen::kAutoSaveChanges);
                        enabled[Gen::kSingleDocMode] = Enabled(page, Gen::kSingleDocMode);
                        // This is the one edit of the run. Any other conditional row found in the
                        // store afterwards must have been written by OK without a change.
                        Type(page, Gen::kBaseOctave, u"2");
                    }),
             ShowTab(global_options::kTimecode),
             OnPage(CTimecodePropPage::kSwitchMode,
                    [&](HWND page) {
                        for (int id = 1701; id <= 1706; ++id) timecode[id] = Checked(page, id);
                    }),
             ShowTab(global_options::kMidi),
             OnPage(CMidiPropPage::kPumpMsec,
                    [&](HWND page) {
                        // The mask has one bit per status kind, at (status >> 4) - 8. 0x5B sets
                        // bits 0, 1, 3, 4 and 6: note off and on, controllers, patch changes and
                        // pitch wheel. Bits 2 and 5, the two aftertouch kinds, are clear, so 1126
                        // and 1129 are expected unticked.
                        for (int id = 1125; id <= 1130; ++id) midi[id] = Checked(page, id);
                    }),
             ShowTab(global_options::kAudioData),
             OnPage(CAudioDataPropPage::kAudioFolder,
                    [&](HWND page) {
                        texts[CAudioDataPropPage::kAudioFolder] = Text(page, CAudioDataPropPage::kAudioFolder);
                        for (int id : {2095, 2092, 2096, 2097, 2186}) audio[id] = Checked(page, id);
                    }),
             PressSheet(IDOK)});

    const std::map<int, bool> generalDefaults{
        {Gen::kSmpteDisplay, false},      {Gen::kAskSysxAutoSend, true},       {Gen::kAlwaysUseSysxBanks, true},
        {Gen::kUseCableMetaEvents, false}, {Gen::kSingleDocMode, false},       {Gen::kNonVexilOffsetMode, false},
        {Gen::kNonVexilDefaultDrumMap, false}, {Gen::kAllowUnArmedRecord, false}, {Gen::kAlwaysEchoCurrTrk, true},
        {Gen::kLeftOnTop, true},          {Gen::kGainShapeScaling, false},     {Gen::kDisplayRecordPreview, true},
        {Gen::kStickyNow, true},          {Gen::kToolTips, true}};
    EXPECT_EQ(general, generalDefaults);
    EXPECT_EQ(texts[Gen::kAutoSaveMinutes], u"0");
    EXPECT_EQ(texts[Gen::kAutoSaveChanges], u"0");
    EXPECT_EQ(texts[Gen::kAuditionDuration], u"3");
    EXPECT_EQ(texts[Gen::kBaseOctave], u"0");
    EXPECT_FALSE(enabled[Gen::kAutoSaveMinutes]);
    EXPECT_FALSE(enabled[Gen::kAutoSaveChanges]);
    EXPECT_TRUE(enabled[Gen::kSingleDocMode]);
    EXPECT_EQ(timecode, (std::map<int, bool>{{1701, true}, {1702, false}, {1703, false}, {1704, false},
                                             {1705, true}, {1706, false}}));
    // The core's own mask 91: notes, controllers, patch changes and pitch wheel.
    EXPECT_EQ(midi, (std::map<int, bool>{{1125, true}, {1126, false}, {1127, true}, {1128, true}, {1129, false},
                                         {1130, true}}));
    EXPECT_EQ(texts[CAudioDataPropPage::kAudioFolder], Wide(audio_));
    EXPECT_EQ(audio, (std::map<int, bool>{{2095, true}, {2092, false}, {2096, false}, {2097, false}, {2186, false}}));

    EXPECT_EQ(Stored(u"BaseOctave"), 2u);
    EXPECT_EQ(CPitchStr::Get().GetBaseOctave(), 2);
    // Hint 15 tells the views about the new octave. It must come once, not once for each page or
    // option.
    EXPECT_EQ(std::count(holders_.hints.begin(), holders_.hints.end(), 15), 1);
    // No other conditional row was written.
    for (const char16_t* name :
         {u"ToolTips", u"DisplayTimeMBT", u"AskSysxAutoSend", u"AutoSaveMinutes", u"AutoSaveChanges",
          u"NonVexilOffsetMode", u"NonVexilDefaultDrumMap", u"AuditionDuration", u"AllowUnArmedRecord",
          u"AlwaysEchoCurrTrk", u"GainShapeScaling", u"DisplayRecordPreview", u"StickyNow", u"AutoCrossfade",
          u"AllowPerProjectAudio", u"AlwaysCopyAudio"})
        EXPECT_EQ(Stored(name), kAbsent) << platform::text::toUtf8(name);
    EXPECT_EQ(Stored(u"DisplayLeftOnTopForMIDIPanEnvelopes", u"Envelopes"), kAbsent);
    EXPECT_EQ(Stored(u"Enabled", u"MIDI Activity Monitor"), kAbsent);
    // The default -7 comes back only if the engine's file has no such row, so this shows that OK
    // did not write it, not even as 0.
    EXPECT_EQ(GetSeqOptionInt(u"UseCableMetaEvents", -7), -7);
    // Nothing of the engine's changed, so it was not configured again.
    EXPECT_EQ(Config().applies, 0);
}

TEST_F(GlobalOptionsTest, TurningTheSmpteDisplayOnWritesZeroAndPostsToEveryProjectsMainView) {
    CQuorvaneMFCDoc* first = New();
    ASSERT_NE(first, nullptr);
    // A changed project stays when the next one opens.
    first->SetModifiedFlag(TRUE);
    CQuorvaneMFCDoc* second = New();
    ASSERT_TRUE(first && second);
    Turn();
    // Each project's first view keeps the commands it is sent.
    static std::vector<std::pair<HWND, WPARAM>> heard;
    static std::map<HWND, WNDPROC> previous;
    heard.clear();
    previous.clear();
    for (CDocument* doc : {static_cast<CDocument*>(first), static_cast<CDocument*>(second)}) {
        ASSERT_FALSE(doc->GetViews().empty());
        const HWND view = doc->GetViews().front()->m_hWnd;
        // Replaces the view's window procedure and keeps the old one under the view's handle, so
        // one function can serve both views and still find where to pass a message on.
        previous[view] = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                // Commands are noted, and then each message goes to the old procedure, so the
                // views go on working as usual.
                if (m == WM_COMMAND) heard.emplace_back(h, w);
                return CallWindowProcW(previous[h], h, m, w, l);
            })));
    }
    Options({OnPage(Gen::kSmpteDisplay, [](HWND page) { Click(page, Gen::kSmpteDisplay); }), PressSheet(IDOK)});
    Pump();
    // The old procedures go back before the fixture closes the windows, so closing them does not
    // run through the recorder.
    for (auto& [view, proc] : previous) SetWindowLongPtrW(view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    // The row stores the opposite of the check box: it says whether measures, beats and ticks are
    // shown, so SMPTE on is 0.
    EXPECT_EQ(Stored(u"DisplayTimeMBT"), 0u);
    EXPECT_TRUE(GetPropDisplaySettings().smpteDisplay);
    std::vector<std::pair<HWND, WPARAM>> expected;
    for (auto& [view, proc] : previous) expected.emplace_back(view, 32832);
    // The map gives the views in handle order, and sorting brings the heard commands into the same
    // order. The comparison then does not depend on which project was told first, yet still fails
    // on a missing, doubled or foreign command.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, expected);
}

// The note inspector keeps its texts while nothing is selected; the time display's switch
// shows its time in the new form at once, either way.
TEST_F(GlobalOptionsTest, TheSmpteSwitchShowsTheNoteInspectorsTimeInTheNewForm) {
    ASSERT_NE(New(), nullptr);
    Turn();
    auto* inspector =
        dynamic_cast<CNoteInspectorToolBar*>(static_cast<CMainFrame*>(main_)->GetBarByTitle(18422));
    ASSERT_NE(inspector, nullptr);
    const HWND field = inspector->GetField(CNoteInspectorToolBar::kTime).m_hWnd;
    ASSERT_NE(field, nullptr);
    // The number of colons tells the two time forms apart without relying on the time itself:
    // 00:00:00:00 has three, 1:01:000 has two.
    auto colons = [field] {
        const std::u16string text = platform::ui::windowText(field);
        return std::count(text.begin(), text.end(), u':');
    };
    const long before = colons();
    Options({OnPage(Gen::kSmpteDisplay, [](HWND page) { Click(page, Gen::kSmpteDisplay); }), PressSheet(IDOK)});
    ASSERT_TRUE(GetPropDisplaySettings().smpteDisplay);
    EXPECT_EQ(colons(), 3) << "hours:minutes:seconds:frames, was " << before;
    // The second run clicks the same box again and so turns the display back. Both directions have
    // to refresh the field, although no selection change does it.
    Options({OnPage(Gen::kSmpteDisplay, [](HWND page) { Click(page, Gen::kSmpteDisplay); }), PressSheet(IDOK)});
    ASSERT_FALSE(GetPropDisplaySettings().smpteDisplay);
    EXPECT_EQ(colons(), 2) << "measure:beat:tick";
}

// Rows whose values other parts keep: the MIDI-file writer's copy of the cable option (read
// before, by an earlier file) and the auto-crossfade switch of the editing page.
TEST_F(GlobalOptionsTest, RowsKeptElsewhereReachTheirOwners) {
    ASSERT_NE(New(), nullptr);
    Turn();
    // Makes the writer read its copy, 0, before the option changes. If the first read came after
    // OK it would simply fetch the new value from the file, and a copy that was not updated would
    // go unnoticed.
    ReadMidiFileOptions();
    ASSERT_EQ(GetUseCableMetaEvents(), 0);
    Options({OnPage(Gen::kUseCableMetaEvents, [](HWND page) { Click(page, Gen::kUseCableMetaEvents); }),
             ShowTab(global_options::kEditing),
             OnPage(CEditPropPage::kAutoCrossfade, [](HWND page) { Click(page, CEditPropPage::kAutoCrossfade); }),
             PressSheet(IDOK)});
    EXPECT_EQ(GetUseCableMetaEvents(), 1) << "the next MIDI file written has port events";
    EXPECT_EQ(GetSeqOptionInt(u"UseCableMetaEvents", 0), 1);
    EXPECT_EQ(quorvane_->m_bAutoCrossfade, 1u);
    EXPECT_EQ(Stored(u"AutoCrossfade"), 1u);
    bool shown = false;
    // The run above closed on the editing page, and the sheet reopens there. The general page must
    // be shown first or its control is not found.
    Options({ShowTab(global_options::kGeneral), OnPage(Gen::kUseCableMetaEvents,
                    [&](HWND page) {
                        shown = Checked(page, Gen::kUseCableMetaEvents);
                        Click(page, Gen::kUseCableMetaEvents);
                    }),
             PressSheet(IDOK)});
    EXPECT_TRUE(shown);
    // Unticking has to reach the writer's copy as well, not just ticking.
    EXPECT_EQ(GetUseCableMetaEvents(), 0);
}

// No sheet adds the auto-save page; made by its class name, it keeps its two values' range.
TEST_F(GlobalOptionsTest, TheAutoSavePageIsMadeByItsClassNameAndKeepsItsRange) {
    const CRuntimeClass* made = CRuntimeClass::FromName(CAutoSavePropPage::kClassName);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CAutoSavePropPage::GetRuntimeClass(), made);
    // The pointer owns the page and the sheet only borrows it. The sheet is declared later, so it
    // is destroyed first and does not outlive its page.
    std::unique_ptr<CWnd> window(made->CreateObject());
    auto* page = dynamic_cast<CAutoSavePropPage*>(window.get());
    ASSERT_NE(page, nullptr);
    std::vector<std::u16string> refusals;
    bool stayed = false;
    // Set to the number of message boxes that the steps answer themselves, and put back to 0 once
    // the sheet has closed.
    pendingAnswers_ = 1;
    vexil_test::whenModal({OnPage(CAutoSavePropPage::kMinutes,
                                  [](HWND p) {
                                      // One above the upper limit of 65535, to be refused. The 12
                                      // for the changes is valid and is not typed again, so the
                                      // last check also shows that a refusal keeps the other
                                      // field's text.
                                      Type(p, CAutoSavePropPage::kMinutes, u"65536");
                                      Type(p, CAutoSavePropPage::kChanges, u"12");
                                      // OK belongs to the sheet, which is the parent of the page.
                                      Click(GetParent(p), IDOK);
                                  }),
                           Answer(QMessageBox::Ok, &refusals),
                           OnPage(CAutoSavePropPage::kMinutes,
                                  [&](HWND p) {
                                      // Reached only if the page is still up after the box was
                                      // answered, so the refused value did not close the sheet.
                                      stayed = true;
                                      Type(p, CAutoSavePropPage::kMinutes, u"65535");
                                      Click(GetParent(p), IDOK);
                                  })});
    CGenPropertySheet sheet(u"Auto save", main_, 0);
    sheet.AddPage(page);
    ASSERT_EQ(sheet.DoModal(), IDOK);
    pendingAnswers_ = 0;
    EXPECT_TRUE(stayed);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find(u"65535"), std::u16string::npos);
    EXPECT_EQ(page->m_minutes.Get(), 65535);
    EXPECT_EQ(page->m_changes.Get(), 12);
}

TEST_F(GlobalOptionsTest, CancelLeavesEveryFileAndTheEngineAsTheyWereAfterEveryPageWasEdited) {
    ASSERT_NE(New(), nullptr);
    Turn();
    // A first OK puts the always-written values into the files, so that Cancel has some to keep.
    Options({PressSheet(IDOK)});
    // The snapshot holds the bytes of each file in the configuration folder. Comparing it after
    // Cancel finds a changed value as well as a file added or removed.
    const auto files = FilesOf(registry_.path());
    // An unreadable folder gives an empty map, and two empty maps would be equal. This makes sure
    // that there is something to compare.
    ASSERT_TRUE(files.count("AUD.INI"));
    const std::u16string folder = EngineFolder(false);
    std::int32_t freeMem = -1, copy = -1;
    Config().GetFreeMemOnUnload(&freeMem);
    Config().GetCopyOnImport(&copy);
    // The OK above may have configured the engine, so the test compares with this count and not
    // with 0.
    const int applies = Config().applies;
    const fs::path other = root_ / "other";
    fs::create_directories(other);
    // Edits at least one control on five of the pages and opens the other two, so their pages
    // exist too when Cancel comes. The values differ from the current ones; otherwise an unwanted
    // write could go unnoticed.
    Options({OnPage(Gen::kBaseOctave,
                    [](HWND page) {
                        Type(page, Gen::kBaseOctave, u"-3");
                        Click(page, Gen::kFreeMemOnUnload);
                        Click(page, Gen::kToolTips);
                    }),
             ShowTab(global_options::kTimecode),
             OnPage(1703, [](HWND page) { Click(page, 1703); }),
             ShowTab(global_options::kMidi),
             OnPage(CMidiPropPage::kKeyAftertouch, [](HWND page) { Click(page, CMidiPropPage::kKeyAftertouch); }),
             ShowTab(global_options::kFolders),
             OnPage(1463, [other](HWND page) { Type(page, 1463, Wide(other)); }),
             ShowTab(global_options::kEditing),
             ShowTab(global_options::kNudge),
             ShowTab(global_options::kAudioData),
             OnPage(CAudioDataPropPage::kAudioFolder,
                    [other](HWND page) {
                        Type(page, CAudioDataPropPage::kAudioFolder, Wide(other));
                        Click(page, CAudioDataPropPage::kAlwaysCopyAudio);
                    }),
             PressSheet(IDCANCEL)});
    EXPECT_EQ(FilesOf(registry_.path()), files);
    EXPECT_EQ(EngineFolder(false), folder);
    std::int32_t freeMemAfter = -1, copyAfter = -1;
    Config().GetFreeMemOnUnload(&freeMemAfter);
    Config().GetCopyOnImport(&copyAfter);
    EXPECT_EQ(freeMemAfter, freeMem);
    EXPECT_EQ(copyAfter, copy);
    EXPECT_EQ(Config().applies, applies);
    // These two are live settings in the running program, not files. Cancel must not leave the
    // typed -3 or the switched-off tool tips in effect.
    EXPECT_EQ(CPitchStr::Get().GetBaseOctave(), 0);
    EXPECT_TRUE(COurToolTipCtrl::AreToolTipsActive());
}

TEST_F(GlobalOptionsTest, TheNudgeCommandOpensTheNudgePageAndGlobalReopensWhereTheLastGlobalRunClosed) {
    // The installer is needed while the project is created, so that its nudge options command has
    // a handler. It is removed right after, as it is a setting of the whole process.
    SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
    ASSERT_NE(New(), nullptr);
    SetDocCommandRowsInstaller(nullptr);
    Turn();
    int opened = -1;
    // The empty action on control 1463 does nothing to the page. It makes sure that the folders
    // page is really up before Cancel, so the remembered page is the one meant.
    Options({OnSheet([&](HWND sheet) { opened = ActiveTab(sheet); }), ShowTab(global_options::kFolders),
             OnPage(1463, [](HWND) {}), PressSheet(IDCANCEL)});
    EXPECT_EQ(opened, 0);
    // Cancel discards the edits, but the page where the sheet closed is remembered all the same.
    EXPECT_EQ(global_options::GetLastPage(), global_options::kFolders);
    // The project's nudge options command, through the main window's command routing.
    vexil_test::whenModal({OnSheet([&](HWND sheet) { opened = ActiveTab(sheet); }), ShowTab(global_options::kTimecode),
                           OnPage(1701, [](HWND) {}), PressSheet(IDCANCEL)});
    // The call returns after the sheet has closed, so the steps had to be set up before it.
    SendMessageW(main_->m_hWnd, WM_COMMAND, commands::kCmdGlobalOptions, 0);
    Pump();
    EXPECT_EQ(opened, global_options::kNudge);
    // A run on a named page leaves the remembered one alone.
    EXPECT_EQ(global_options::GetLastPage(), global_options::kFolders);
    // The run from the nudge command closed on the timecode page. Opening on the folders page
    // shows that this run was not taken for the remembered one.
    Options({OnSheet([&](HWND sheet) { opened = ActiveTab(sheet); }), PressSheet(IDCANCEL)});
    EXPECT_EQ(opened, global_options::kFolders);
}

TEST_F(GlobalOptionsTest, TheMidiPageShowsAMaskOfOneAsNotesStoresThreeAndHoldsItsRanges) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    Turn();
    CSeqInputProps props = doc->GetSeq()->GetInputProps();
    // Notes take two bits of the mask, 0 for note off and 1 for note on. A mask of 1 has just the
    // first, is shown as a ticked Notes box, and is written back with both, 1 | 2 = 3.
    props.filterMask = 1;
    ASSERT_EQ(doc->GetSeq()->SetInputProps(props), S_OK);
    bool notes = false, sysxEnabled = false;
    std::vector<bool> stayed;
    std::vector<std::u16string> ranges;
    pendingAnswers_ = 2;
    auto stillOpen = [&stayed](HWND) { stayed.push_back(Page(CMidiPropPage::kPumpMsec) != nullptr); };
    Options({ShowTab(global_options::kMidi),
             OnPage(CMidiPropPage::kPumpMsec,
                    [&](HWND page) {
                        notes = Checked(page, CMidiPropPage::kNotes);
                        // The buffers field can be used only while recording of system exclusive
                        // data is on. The box is clicked only if it is clear, because a click on a
                        // ticked one would turn it off.
                        if (!Checked(page, CMidiPropPage::kSysxRecord)) Click(page, CMidiPropPage::kSysxRecord);
                    }),
             OnPage(CMidiPropPage::kPumpMsec,
                    [&](HWND page) {
                        // Read in a step of its own, after the click in the step before has taken
                        // effect.
                        sysxEnabled = Enabled(page, CMidiPropPage::kSysxBuffers);
                        // Just below the range: 1 is refused and 2, typed later, is accepted. The
                        // refusal names the upper limit 128.
                        Type(page, CMidiPropPage::kSysxBuffers, u"1");
                    }),
             PressSheet(IDOK), Answer(QMessageBox::Ok, &ranges), OnPage(CMidiPropPage::kPumpMsec, stillOpen),
             OnPage(CMidiPropPage::kPumpMsec,
                    [](HWND page) {
                        Type(page, CMidiPropPage::kSysxBuffers, u"2");
                        // The buffers are valid now, so the second refusal can come only from this
                        // field. Afterwards 10000, the top of its range, is accepted.
                        Type(page, CMidiPropPage::kPumpMsec, u"19");
                    }),
             PressSheet(IDOK), Answer(QMessageBox::Ok, &ranges), OnPage(CMidiPropPage::kPumpMsec, stillOpen),
             OnPage(CMidiPropPage::kPumpMsec, [](HWND page) { Type(page, CMidiPropPage::kPumpMsec, u"10000"); }),
             PressSheet(IDOK)});
    EXPECT_TRUE(notes);
    EXPECT_TRUE(sysxEnabled);
    pendingAnswers_ = 0;
    EXPECT_EQ(stayed, (std::vector<bool>{true, true}));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_NE(ranges[0].find(u"128"), std::u16string::npos);
    EXPECT_NE(ranges[1].find(u"10000"), std::u16string::npos);
    // The corrected mask has to arrive in three places: the stored row, the open project and the
    // default that new projects take.
    EXPECT_EQ(Stored(u"RxEventMask"), 3u);
    EXPECT_EQ(doc->GetSeq()->GetInputProps().filterMask, 3u);
    EXPECT_EQ(CSeqInputProps::GetDefaultFilterMask(), 3u);
    EXPECT_EQ(GetSeqOptionInt(u"PumpDataMsec", 0), 10000);
    EXPECT_EQ(GetSeqOptionInt(u"SysxRecordBuffers", 0), 2);
    // The engine's file as it lies in the configuration folder.
    std::ifstream ini(registry_.path() / "ZRBSEQ.INI");
    // The extra parentheses keep this from being read as the declaration of a function named text.
    const std::string text((std::istreambuf_iterator<char>(ini)), {});
    const std::size_t options = text.find("[Options]");
    ASSERT_NE(options, std::string::npos) << text;
    // Each search starts at the section's heading, so an equal line in an earlier section does not
    // count.
    for (const char* line : {"PumpDataMsec=10000", "SysxRecordBuffers=2", "EchoDxiInputToAllMidiTracks=0"})
        EXPECT_NE(text.find(line, options), std::string::npos) << line << " in\n" << text;
}

// Ticking key aftertouch (1126) reaches the engine playing the project: its input record,
// which the engine hands to the MIDI core as the kinds it records, admits status 0xA0 (bit 2).
TEST_F(GlobalOptionsTest, KeyAftertouchTickedReachesTheEngineWithTheProjectsInputRecord) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    Turn();
    // Makes the project the one that the fake engine is playing, since the test is about changes
    // reaching a running engine. It is reset right after the sheet, before the project goes away.
    engine_.current = doc->GetSeq();
    journal_.clear();
    bool before = true;
    Options({ShowTab(global_options::kMidi),
             OnPage(CMidiPropPage::kPumpMsec,
                    [&](HWND page) {
                        before = Checked(page, 1126);
                        Click(page, 1126);
                    }),
             PressSheet(IDOK)});
    engine_.current = nullptr;
    EXPECT_FALSE(before);
    const std::uint32_t mask = doc->GetSeq()->GetInputProps().filterMask;
    // The default 0x5B has bit 2 clear, and ticking the box adds 4: 0x5B | 0x04 = 0x5F. The kinds
    // admitted before must stay.
    EXPECT_EQ(mask, 0x5Bu | 0x4u);
    // 0xA0 >> 4 is 10, less 8 gives bit 2. 0x5F >> 2 is 0x17, whose lowest bit is 1, so the kind
    // is admitted.
    EXPECT_NE((mask >> ((0xA0 >> 4) - 8)) & 1u, 0u) << "key aftertouch is admitted";
    // The engine must be told once for the one OK; a second call would mean that the record was
    // handed over twice.
    EXPECT_EQ(std::count(journal_.begin(), journal_.end(), std::string("engine input props")), 1);
    EXPECT_EQ(Stored(u"RxEventMask"), 0x5Fu);
}

// The echo list on its own sheet: stored ports ticked, ticking the echo box with none ticked
// ticks row 0, at most 64 ports kept.
TEST_F(GlobalOptionsTest, TheEchoListTicksStoredPortsAndTheEchoBoxTicksRowZeroWhenNoneIs) {
    struct Case {
        std::vector<std::int32_t> stored;
        std::vector<std::int32_t> after;
    };
    // In the first case rows 1 and 2 are ticked already, so ticking the echo box must not add row
    // 0. In the second no row is ticked and row 0 is chosen for the user.
    for (const Case& c : {Case{{1, 2}, {1, 2}}, Case{{}, {0}}}) {
        CMidiPropPage page;
        // Three names make rows 0 to 2, and the stored numbers are row numbers: 1 and 2 stand for
        // Port B and Port C.
        page.SetPortNames({u"Port A", u"Port B", u"Port C"});
        page.SetEchoPorts(c.stored);
        page.m_sysxRecord = CPropBool(TRUE);
        // The echo box is ticked; the rows' ticks are what OK takes back.
        vexil_test::whenModal({OnPage(CMidiPropPage::kEchoPorts,
                                      [](HWND hwnd) {
                                          Click(hwnd, CMidiPropPage::kSysxEcho);
                                      }),
                               OnPage(CMidiPropPage::kEchoPorts, [](HWND hwnd) { Click(GetParent(hwnd), IDOK); })});
        CGenPropertySheet sheet(u"Options", main_, 0);
        sheet.AddPage(&page);
        ASSERT_EQ(sheet.DoModal(), IDOK);
        EXPECT_EQ(page.GetEchoPorts(), c.after);
    }
    // The limit is applied when the ports are set, without a window. Of 0 to 69 the first 64 stay,
    // so the last one kept is 63 and the six after it are dropped.
    CMidiPropPage crowded;
    std::vector<std::int32_t> many(70);
    for (int i = 0; i < 70; ++i) many[static_cast<std::size_t>(i)] = i;
    crowded.SetEchoPorts(many);
    const std::vector<std::int32_t> kept = crowded.GetEchoPorts();
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.back(), 63);
}

TEST_F(GlobalOptionsTest, TheFoldersPageAsksForAMissingFolderAndStaysUntilOneIsChosen) {
    ASSERT_NE(New(), nullptr);
    Turn();
    const fs::path chosen = root_ / "projects";
    fs::create_directories(chosen);
    std::vector<std::u16string> boxes;
    bool focusKept = false;
    std::u16string afterPick;
    pendingAnswers_ = 2;
    Options({ShowTab(global_options::kFolders),
             OnPage(1463,
                    [](HWND page) {
                        // An empty projects folder is what the page asks about, first answered
                        // with No and then with Yes.
                        Clear(page, 1463);
                        // This folder does not exist either, yet neither of the two boxes is about
                        // it and the last OK closes the sheet. A missing drum map folder does not
                        // hold the page back.
                        Type(page, 1603, u"/no/such/drum/maps");
                    }),
             PressSheet(IDOK), Answer(QMessageBox::No, &boxes),
             OnPage(1463, [&](HWND page) { focusKept = GetFocus() == GetDlgItem(page, 1463); }),
             PressSheet(IDOK), Answer(QMessageBox::Yes, &boxes),
             vexil_test::acceptFileDialog(QString::fromStdString(chosen.string())),
             [&] {
                 // Once the picker has gone.
                 const HWND page = Page(1463);
                 // Returns false while the file picker is still visible, so the text is not read
                 // before the choice has been put into the field.
                 if (vexil_test::visibleTopLevel<QFileDialog>() || !page) return false;
                 afterPick = Text(page, 1463);
                 return true;
             },
             PressSheet(IDOK)});
    pendingAnswers_ = 0;
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(u"Projects"), std::u16string::npos);
    EXPECT_TRUE(focusKept);
    // The chosen folder is shown and the page stayed once.
    EXPECT_EQ(afterPick, Wide(chosen));
    // The third OK finds an existing folder and closes the sheet without another box.
    EXPECT_EQ(Sheet(), nullptr);
    CAppRegKey key(u"UserPaths", 0, kRegRootCurrentUser, FALSE);
    CString stored;
    key.GetString(u"WrkFolder", u"", &stored);
    EXPECT_EQ(stored.str(), Wide(chosen));
    // The choice must be in the running program as well as in the store, so that it counts before
    // the next start.
    EXPECT_EQ(quorvane_->GetUserFolder(CQuorvaneApp::kWrkFolder).GetPath().str(), Wide(chosen));
}

TEST_F(GlobalOptionsTest, ADrumMapFolderDifferingOnlyInCaseDoesNotRescanTheMaps) {
    ASSERT_NE(New(), nullptr);
    Turn();
    const fs::path maps = root_ / "maps", others = root_ / "others";
    fs::create_directories(maps);
    fs::create_directories(others);
    for (const char* name : {"a.map", "b.map"}) std::ofstream(maps / name) << "x";
    std::ofstream(others / "c.map") << "x";
    // Runs the sheet once for each folder, as the rescan is decided when OK is pressed.
    auto setDrumFolder = [this](const fs::path& folder) {
        Options({ShowTab(global_options::kFolders),
                 OnPage(1603, [folder](HWND page) { Type(page, 1603, Wide(folder)); }), PressSheet(IDOK)});
    };
    setDrumFolder(maps);
    EXPECT_EQ(GetDrumMapPresets().GetCount(), 2);
    // A probe: if the folder were scanned again, the count would be 3 and not 2.
    std::ofstream(maps / "late.map") << "x";
    std::string upper = maps.string();
    // Where file names are case-sensitive, no folder of this name exists and a scan of it would
    // find nothing. A count that stays at 2 therefore rules out a scan of either spelling.
    upper.back() = 'S';  // ".../mapS"
    setDrumFolder(upper);
    EXPECT_EQ(GetDrumMapPresets().GetCount(), 2) << "no new scan for the same folder";
    // A really different folder has to be scanned, and its single map replaces the two of before.
    setDrumFolder(others);
    EXPECT_EQ(GetDrumMapPresets().GetCount(), 1);
}

TEST_F(GlobalOptionsTest, TheAudioDataFolderIsCreatedOnRequestAndReachesTheEngineUnderAPause) {
    ASSERT_NE(New(), nullptr);
    Turn();
    // Neither new nor audio below it exists, so answering Yes has to create both levels.
    const fs::path fresh = root_ / "new" / "audio";
    std::vector<std::u16string> boxes;
    // Covers the two boxes of this test, the Yes here and the No in the second run.
    pendingAnswers_ = 2;
    Options({ShowTab(global_options::kAudioData),
             OnPage(CAudioDataPropPage::kAudioFolder,
                    [fresh](HWND page) { Type(page, CAudioDataPropPage::kAudioFolder, Wide(fresh)); }),
             PressSheet(IDOK), Answer(QMessageBox::Yes, &boxes)});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(EngineFolder(false), Wide(fresh));
    EXPECT_EQ(Config().applies, 1);
    // The depth was noted inside the apply, so at least 1 means that the transport was paused at
    // the moment the engine was configured.
    EXPECT_GE(Config().pauseDepth, 1);

    // No keeps the user on the page with the message.
    const fs::path refused = root_ / "refused";
    // Emptied so that the one message expected below is the one about the refused folder.
    messages_.texts.clear();
    bool stayed = false;
    Options({ShowTab(global_options::kAudioData),
             OnPage(CAudioDataPropPage::kAudioFolder,
                    [refused](HWND page) { Type(page, CAudioDataPropPage::kAudioFolder, Wide(refused)); }),
             PressSheet(IDOK), Answer(QMessageBox::No, nullptr),
             OnPage(CAudioDataPropPage::kAudioFolder, [&](HWND) { stayed = true; }), PressSheet(IDCANCEL)});
    pendingAnswers_ = 0;
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(fs::exists(refused));
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_NE(messages_.texts[0].find(Wide(refused)), std::u16string::npos);

    // Another case of the same folder (it exists too) is not handed to the engine.
    std::string upper = fresh.string();
    upper.back() = 'O';  // ".../audiO"
    // The folder is created so that the page has no reason to ask about it. What keeps it from the
    // engine is then the comparison that ignores case, not a missing folder.
    fs::create_directories(upper);
    Options({ShowTab(global_options::kAudioData),
             OnPage(CAudioDataPropPage::kAudioFolder,
                    [upper](HWND page) { Type(page, CAudioDataPropPage::kAudioFolder, platform::text::fromUtf8(upper)); }),
             PressSheet(IDOK)});
    EXPECT_EQ(EngineFolder(false), Wide(fresh));
    EXPECT_EQ(Config().applies, 1);

    // A folder the engine refuses (longer than it keeps) is not taken and configures nothing.
    fs::path deep = root_;
    while (deep.string().size() < 260) deep /= "d";
    // Each turn of the loop adds a slash and a d, so it ends at 260 or 261 characters, and the cut
    // makes it exactly 260. That is one too many for a 260-character buffer with its terminator.
    // The folder is created, so the refusal comes from the engine and not from the page's check.
    deep = fs::path(deep.string().substr(0, 260));
    fs::create_directories(deep);
    Options({ShowTab(global_options::kAudioData),
             OnPage(CAudioDataPropPage::kAudioFolder,
                    [deep](HWND page) { Type(page, CAudioDataPropPage::kAudioFolder, Wide(deep)); }),
             PressSheet(IDOK)});
    // The engine's refusal does not keep the sheet open. The old folder stays in use, and the
    // apply count does not move.
    EXPECT_EQ(Sheet(), nullptr);
    EXPECT_EQ(EngineFolder(false), Wide(fresh));
    EXPECT_EQ(Config().applies, 1);
}

TEST_F(GlobalOptionsTest, StoredValuesAreReadBackAndDamagedOnesShowDefaultsOrTheirRangesEnd) {
    {
        // The inner block closes the key before LoadOptions reads the values.
        CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);
        // Four kinds of stored value: 99 is above the octave's range and shows as 10, 0 is below
        // the duration's and shows as 1, text in place of a number shows the default 0, and the
        // valid 2 selects 1703.
        key.SetDWord(u"BaseOctave", 99);
        key.SetDWord(u"AuditionDuration", 0);
        key.SetString(u"AutoSaveMinutes", u"words");
        key.SetDWord(u"SmpteSwitchMode", 2);
    }
    quorvane_->LoadOptions();
    std::map<int, std::u16string> shown;
    bool ignoreChecked = false;
    Options({OnPage(Gen::kBaseOctave,
                    [&](HWND page) {
                        for (int id : {Gen::kBaseOctave, Gen::kAuditionDuration, Gen::kAutoSaveMinutes}) shown[id] = Text(page, id);
                        Type(page, Gen::kAuditionDuration, u"7");
                        // A negative octave goes into an unsigned row, so this also checks that
                        // the sign survives writing and reading.
                        Type(page, Gen::kBaseOctave, u"-4");
                        Click(page, Gen::kNonVexilOffsetMode);
                    }),
             ShowTab(global_options::kTimecode),
             OnPage(1703,
                    [&](HWND page) {
                        ignoreChecked = Checked(page, 1703);
                        Click(page, 1706);
                    }),
             ShowTab(global_options::kAudioData),
             OnPage(CAudioDataPropPage::kExportBwf, [](HWND page) { Click(page, CAudioDataPropPage::kExportBwf); }),
             PressSheet(IDOK)});
    // A stored value out of range shows at the range's end; one of the wrong type as the default.
    EXPECT_EQ(shown[Gen::kBaseOctave], u"10");
    EXPECT_EQ(shown[Gen::kAuditionDuration], u"1");
    EXPECT_EQ(shown[Gen::kAutoSaveMinutes], u"0");
    EXPECT_TRUE(ignoreChecked);
    // What OK wrote is what the next start reads.
    quorvane_->m_eSmpteSwitchMode = CQuorvaneApp::ESmpteSwitchMode{0};
    quorvane_->m_eSmpteOnPlaySwitchMode = CQuorvaneApp::ESmpteOnPlaySwitchMode{0};
    quorvane_->m_bExportBwf = 0;
    quorvane_->m_nNonVexilOffsetMode = 0;
    CPitchStr::Get().SetBaseOctave(0);
    quorvane_->LoadOptions();
    // The switch mode 2 was stored at the start and not edited, so OK must keep it. The other mode
    // is 1 because 1706 was clicked, the second of the pair that starts at 1705.
    EXPECT_EQ(static_cast<std::uint32_t>(quorvane_->m_eSmpteSwitchMode), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(quorvane_->m_eSmpteOnPlaySwitchMode), 1u);
    EXPECT_EQ(CPitchStr::Get().GetBaseOctave(), -4);
    EXPECT_EQ(quorvane_->m_nAuditionDuration, 7u);
    EXPECT_EQ(quorvane_->m_bExportBwf, 1u);
    EXPECT_EQ(quorvane_->m_nNonVexilOffsetMode, 1u);
}

TEST_F(GlobalOptionsTest, TheMeterOptionsKeepTheirRangesAndOkWritesAllButAnUnchangedPeriod) {
    // OK without a change.
    FromOptions(Qt::Key_E,
                {[] {
                    const HWND dialog = dialog_input::FindEditDialog(CAudioMeterOptsDlg::kMeterPeriod);
                    if (!dialog) return false;
                    Click(dialog, IDOK);
                    return true;
                }});
    // These six rows are written by OK even though nothing was changed. The period is the
    // exception and gets a row only when it differs.
    EXPECT_EQ(Stored(u"RMSAtt"), 300u);
    EXPECT_EQ(Stored(u"RMSRel"), 300u);
    EXPECT_EQ(Stored(u"PeakAtt"), 0u);
    EXPECT_EQ(Stored(u"PeakRel"), 1000u);
    EXPECT_EQ(Stored(u"PeakHoldTime"), 750u);
    EXPECT_EQ(Stored(u"PeakHoldDecayRate"), 50u);
    EXPECT_EQ(Stored(u"VUMeterPeriod"), kAbsent);

    // The period's ends: each typed value, then OK; a refused value keeps the dialog open.
    struct Case {
        const char16_t* typed;
        bool accepted;
    };
    // The range runs from 25 to 250 with both ends included; 24 and 251 lie one step outside.
    for (const Case& c : {Case{u"24", false}, Case{u"251", false}, Case{u"25", true}, Case{u"250", true}}) {
        bool open = false, refused = false;
        pendingAnswers_ = 1;
        FromOptions(Qt::Key_E,
                    {[&] {
                         const HWND dialog = dialog_input::FindEditDialog(CAudioMeterOptsDlg::kMeterPeriod);
                         if (!dialog) return false;
                         Type(dialog, CAudioMeterOptsDlg::kMeterPeriod, c.typed);
                         // Valid in each run, but it may take effect only if the period is
                         // accepted too, since OK checks the dialog as a whole.
                         Type(dialog, CAudioMeterOptsDlg::kPeakHoldTime, u"1200");
                         Click(dialog, IDOK);
                         return true;
                     },
                     [&] {
                         // Returns true with or without a box, because an accepted period shows
                         // none. Returning false would make the step wait for a box that does not
                         // come.
                         if (auto* box = vexil_test::visibleTopLevel<QMessageBox>()) {
                             refused = true;
                             box->button(QMessageBox::Ok)->click();
                         }
                         return true;
                     },
                     [&] {
                         const HWND dialog = dialog_input::FindEditDialog(CAudioMeterOptsDlg::kMeterPeriod);
                         // The dialog is still there only after a refusal. It is then cancelled,
                         // since FromOptions could not return while it is open.
                         open = dialog != nullptr;
                         if (dialog) Click(dialog, IDCANCEL);
                         return true;
                     }});
        pendingAnswers_ = 0;
        EXPECT_EQ(refused, !c.accepted) << platform::text::toUtf8(c.typed);
        EXPECT_EQ(open, !c.accepted) << platform::text::toUtf8(c.typed);
        if (c.accepted) {
            EXPECT_EQ(Stored(u"VUMeterPeriod"), static_cast<std::uint32_t>(std::stoi(platform::text::toUtf8(c.typed))));
            std::uint32_t hold = 0, decay = 0;
            // Reads the live setting that the meters take, not the stored row.
            quorvane_->GetPeakHold(&hold, &decay);
            EXPECT_EQ(hold, 1200u);
        }
    }
}

// The meters take their settings when they connect to their level source, which the project's
// views do on the edit-end hint (31); OK sets the new hold time inside an edit of the active
// project, which ends with that hint once.
TEST_F(GlobalOptionsTest, MeterOptionsOkEndsAnEditOfTheProjectSoItsMetersReconnect) {
    ASSERT_NE(New(), nullptr);
    Turn();
    holders_.hints.clear();
    FromOptions(Qt::Key_E,
                {[&] {
                    const HWND dialog = dialog_input::FindEditDialog(CAudioMeterOptsDlg::kMeterPeriod);
                    if (!dialog) return false;
                    Type(dialog, CAudioMeterOptsDlg::kPeakHoldTime, u"1500");
                    Click(dialog, IDOK);
                    return true;
                }});
    std::uint32_t hold = 0, decay = 0;
    quorvane_->GetPeakHold(&hold, &decay);
    EXPECT_EQ(hold, 1500u);
    EXPECT_EQ(std::count(holders_.hints.begin(), holders_.hints.end(), 30), 1) << "the edit begins";
    EXPECT_EQ(std::count(holders_.hints.begin(), holders_.hints.end(), 31), 1) << "and ends, once";
    const auto begins = std::find(holders_.hints.begin(), holders_.hints.end(), 30);
    const auto ends = std::find(holders_.hints.begin(), holders_.hints.end(), 31);
    // One hint of each kind is not enough: 30 has to come before 31, or the new settings would not
    // lie inside the edit.
    EXPECT_LT(begins, ends);

    // Cancel leaves the project unedited.
    holders_.hints.clear();
    FromOptions(Qt::Key_E, {[&] {
                    const HWND dialog = dialog_input::FindEditDialog(CAudioMeterOptsDlg::kMeterPeriod);
                    if (!dialog) return false;
                    Click(dialog, IDCANCEL);
                    return true;
                }});
    // Cancel must not end an edit, as the hint would make the meters reconnect for nothing.
    EXPECT_EQ(std::count(holders_.hints.begin(), holders_.hints.end(), 31), 0);
}


// A meter playing in the project's track view: its level source gets the hold time set in the
// meter options when the dialog's OK ends its edit of the project.
TEST_F(GlobalOptionsTest, ALiveMeterTakesTheNewHoldTime) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    Turn();
    auto* graph = dynamic_cast<vexil_test::FakeTopologyGraph*>(doc->GetSeq()->GetTopology());
    ASSERT_NE(graph, nullptr);
    // Set before the track's strip exists, so that the strip's meter finds the source when it
    // connects.
    graph->meterSource = &meter_;
    // An audio track (no MIDI port) in the project's order, and the views rebuilt.
    ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 7, -1, 1), nullptr);
    // The order of these steps counts: the track is created, put into the project's order, taken
    // into the folder layout, and only then hint 20 makes the views build their strips from it.
    graph->lists[1].push_back(7);
    ASSERT_EQ(doc->GetSeq()->GetFolderColl()->RebuildLayout(), S_OK);
    doc->Notify(nullptr, 20, -1);
    Turn();
    // Looks through the views for track views and takes the first audio strip. The cast gives null
    // for strips of other kinds, which are passed over.
    CTVAudioTrackStrip* strip = nullptr;
    for (CView* view : doc->GetViews())
        if (auto* tracks = dynamic_cast<CTVBaseView*>(view))
            for (CTVStripBase* s : tracks->GetStrips())
                if (!strip) strip = dynamic_cast<CTVAudioTrackStrip*>(s);
    ASSERT_NE(strip, nullptr);
    // Switching the playback meters on connects the meter, and connecting already sends it the
    // current settings.
    strip->SetPlaybackMeters(TRUE, FALSE);
    ASSERT_FALSE(meter_.settings.empty()) << "the meter is connected";
    // The settings from that first connection are dropped, so the two values looked for below can
    // have come only after the dialog was opened.
    meter_.settings.clear();
    FromOptions(Qt::Key_E,
                {[&] {
                    const HWND dialog = dialog_input::FindEditDialog(CAudioMeterOptsDlg::kMeterPeriod);
                    if (!dialog) return false;
                    Type(dialog, CAudioMeterOptsDlg::kPeakHoldTime, u"1800");
                    Type(dialog, CAudioMeterOptsDlg::kPeakHoldDecayRate, u"90");
                    Click(dialog, IDOK);
                    return true;
                }});
    EXPECT_NE(std::find(meter_.settings.begin(), meter_.settings.end(), "hold 1800"), meter_.settings.end());
    EXPECT_NE(std::find(meter_.settings.begin(), meter_.settings.end(), "fall 90"), meter_.settings.end());
    // The meter is switched off before its source is taken out of the graph, so the strip lets go
    // of the source while it is still in place.
    strip->SetPlaybackMeters(FALSE, FALSE);
    graph->meterSource = nullptr;
}
}  // namespace
