// The application object on a fresh configuration folder: options with their defaults and
// setters, the driver model written back, the engine's answers, the second start, the exit after
// a start that failed at each stage, idle processing and the messages it routes itself.
#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/threads/thread_msg.h"
#include "foundation/ui/drawing.h"
#include "interfaces/project_document.h"
#include "interfaces/user_prompt.h"
#include "midi/engine/seq_engine.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "platform/system/clock.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/system/text.h"
#include "platform/ui/dde.h"
#include "platform/ui/window_hooks.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/framework/app/product_reg_key.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/shell/instr_mgr_host_app.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"
#include "tests/ui/shell/quiet_startup_log.h"

namespace {

using SilentLog = shell_test::QuietStartupLog;

// Keeps every message the application shows.
class RecordingPrompt final : public IUserPrompt {
public:
    // Behaves like a user who cancels the folder choice, just as AskYesNo below answers no;
    // neither leaves a trace in the lists.
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    // A null text is kept as an empty string, so each call adds one entry to both lists and the
    // same index finds a message and its icon.
    void ShowMessage(const WCHAR*, const WCHAR* text, std::uint32_t icon, std::int32_t) override {
        messages.emplace_back(text ? text : u"");
        icons.push_back(icon);
    }
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return false; }
    void Beep() override {}
    std::vector<std::u16string> messages;
    std::vector<std::uint32_t> icons;
};

// An unknown id gives an empty string instead of failing, so a comparison against it is only
// meaningful for an id that is in the table.
std::u16string Text(UINT id) {
    const std::u16string* text = resources::strings().find(id);
    return text ? *text : std::u16string();
}

// The default for a missing value is a number the tests do not store, so "never written" can be
// told from a stored 0. The key is opened anew on each call and thus shows what the application
// has written up to now.
std::uint32_t AppValue(const char16_t* name, std::uint32_t missing = 0xDEADBEEF) {
    CAppRegKey key(u"", 0, kRegRootCurrentUser, FALSE);
    return key.GetDWord(name, missing);
}

void SetAppValue(const char16_t* name, std::uint32_t value) {
    CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(name, value);
}

// What the application did with the parts it was given.
struct PartsJournal {
    // One entry for each attempt to start the engine, also for one that fails, so the size counts
    // the attempts.
    std::vector<std::int32_t> engineModels;
    int engineStops = 0;
    int connects = 0;
    int disconnects = 0;
    int plugInStarts = 0;
    int plugInStops = 0;
    int polls = 0;
};

class QuorvaneAppTest : public vexil_test::UiAppTest {
protected:
    // The applications go before the base fixture takes down the user interface. Left to the
    // member destructors, they would still be alive during that step.
    void TearDown() override {
        apps_.clear();
        UiAppTest::TearDown();
    }

    // The parts with a scripted engine that answers `engineResult`.
    CQuorvaneAppParts Parts() {
        // The callbacks hold the fixture and read engineResult_ and plugInsResult_ when they are
        // called, so a test may change these up to the moment of the start. Parts not filled in
        // here keep the defaults of the structure; tests that need them set them on the returned
        // copy.
        CQuorvaneAppParts parts;
        parts.version = "9.8.7";
        parts.prompt = &prompt_;
        parts.connectServices = [this] { ++journal_.connects; };
        parts.disconnectServices = [this] { ++journal_.disconnects; };
        parts.startPlugIns = [this] {
            ++journal_.plugInStarts;
            return plugInsResult_;
        };
        parts.stopPlugIns = [this] { ++journal_.plugInStops; };
        parts.startSequencer = [this](std::int32_t model) {
            journal_.engineModels.push_back(model);
            return engineResult_;
        };
        parts.stopSequencer = [this] { ++journal_.engineStops; };
        parts.pollTransportState = [this] { ++journal_.polls; };
        return parts;
    }
    // The fixture owns the application through a pointer, so the returned reference stays valid
    // when a second or third one is added to the list. It ends with apps_.clear(), after which it
    // must not be used.
    CQuorvaneApp& MakeApp(CQuorvaneAppParts parts) {
        apps_.push_back(std::make_unique<CQuorvaneApp>(log_, std::move(parts)));
        return *apps_.back();
    }
    CQuorvaneApp& MakeApp() { return MakeApp(Parts()); }

    vexil_test::ScopedRegistryFolder home_;
    SilentLog log_;
    RecordingPrompt prompt_;
    PartsJournal journal_;
    std::int32_t engineResult_ = kSeqEngineStarted;
    bool plugInsResult_ = true;
    // Declared after the log and the prompt, which the applications refer to: members are
    // destroyed in reverse order, so those two outlive whatever is still in this list.
    std::vector<std::unique_ptr<CQuorvaneApp>> apps_;
};

TEST_F(QuorvaneAppTest, OptionsComeWithTheirDefaultsFromAFreshFolder) {
    CQuorvaneApp& app = MakeApp();
    app.SetIniFile(u"QUORVANE.INI", u"WINBRUX");
    // Globals of other subsystems start away from their defaults, so that reading them shows.
    CPitchStr::Get().SetBaseOctave(5);
    foundation::SetGradientBackgrounds(false);
    GetPropDisplaySettings().smpteDisplay = TRUE;
    app.LoadOptions();
    struct Case {
        const char* name;
        // A pointer to member lets one loop read each option of the table from the same
        // application object.
        std::uint32_t CQuorvaneApp::*member;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"CachePatches (inverse)", &CQuorvaneApp::m_bNoCachePatches, 0},
        {"NewTimeUpdateDeltaMs", &CQuorvaneApp::m_nNewTimeUpdateDeltaMs, 40},
        {"WinEat1stClick", &CQuorvaneApp::m_bWinEat1stClick, 1},
        {"AskSysxAutoSend", &CQuorvaneApp::m_bAskSysxAutoSend, 1},
        {"StickyNow", &CQuorvaneApp::m_bStickyNow, 1},
        {"SetNowTimeWithGapping", &CQuorvaneApp::m_bSetNowTimeWithGapping, 1},
        {"AlwaysCopyAudio", &CQuorvaneApp::m_bAlwaysCopyAudio, 1},
        {"DisplayRecordPreview", &CQuorvaneApp::m_bDisplayRecordPreview, 1},
        {"AuditionDuration", &CQuorvaneApp::m_nAuditionDuration, 3},
        {"WavePreviewBufferPages", &CQuorvaneApp::m_nWavePreviewBufferPages, 8},
        {"WavePreviewSampleFrequency", &CQuorvaneApp::m_nWavePreviewSampleFrequency, 1},
        {"RMSAtt", &CQuorvaneApp::m_nRMSAtt, 300},
        {"RMSRel", &CQuorvaneApp::m_nRMSRel, 300},
        {"PeakAtt", &CQuorvaneApp::m_nPeakAtt, 0},
        {"PeakRel", &CQuorvaneApp::m_nPeakRel, 1000},
        {"PeakHoldTime", &CQuorvaneApp::m_nPeakHoldTime, 750},
        {"PeakHoldDecayRate", &CQuorvaneApp::m_nPeakHoldDecayRate, 50},
        {"AutoSaveMinutes", &CQuorvaneApp::m_nAutoSaveMinutes, 0},
        {"AllowPerProjectAudio", &CQuorvaneApp::m_bAllowPerProjectAudio, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(app.*(c.member), c.expected) << c.name;
    EXPECT_EQ(CPitchStr::Get().GetBaseOctave(), 0);
    EXPECT_TRUE(foundation::GradientBackgrounds());
    EXPECT_FALSE(GetPropDisplaySettings().smpteDisplay);
    EXPECT_FALSE(GetPropDisplaySettings().rpnMsbLsb);

    // Stored values replace them; a stored 0 preview size is used as 1.
    ASSERT_TRUE(app.WriteIniString(u"CachePatches", u"0"));
    ASSERT_TRUE(app.WriteIniString(u"WavePreviewBufferPages", u"0"));
    ASSERT_TRUE(app.WriteIniString(u"WavePreviewSampleFrequency", u"0"));
    ASSERT_TRUE(app.WriteIniString(u"NewTimeUpdateDeltaMs", u"15"));
    // Options come from two stores: the four above from the INI file, these from the application's
    // registry key. LoadOptions has to read both.
    SetAppValue(u"PeakRel", 1200);
    SetAppValue(u"StickyNow", 0);
    // The stored value has the opposite sense of the setting: 0 for DisplayTimeMBT turns
    // smpteDisplay on.
    SetAppValue(u"DisplayTimeMBT", 0);
    // The registry holds an unsigned value, and the octave is read back as signed: 0xFFFFFFFE is
    // -2 in 32 bits.
    SetAppValue(u"BaseOctave", 0xFFFFFFFEu);
    app.LoadOptions();
    // The member is the opposite of the stored option, so CachePatches=0 gives 1 here, and the
    // default of 0 means that patches are cached.
    EXPECT_EQ(app.m_bNoCachePatches, 1u);
    EXPECT_EQ(app.m_nWavePreviewBufferPages, 1u);
    EXPECT_EQ(app.m_nWavePreviewSampleFrequency, 1u);
    EXPECT_EQ(app.m_nNewTimeUpdateDeltaMs, 15u);
    EXPECT_EQ(app.m_nPeakRel, 1200u);
    EXPECT_EQ(app.m_bStickyNow, 0u);
    EXPECT_TRUE(GetPropDisplaySettings().smpteDisplay);
    EXPECT_EQ(CPitchStr::Get().GetBaseOctave(), -2);
}

TEST_F(QuorvaneAppTest, TheJapaneseInterfaceChangesTwoDefaults) {
    {
        // The language stands in the machine's part of the registry. The inner block closes the
        // key before the application is made and asks for it.
        CMeklaRegKey key(nullptr, 1, kRegRootLocalMachine, FALSE);
        key.SetString(u"Language", u"Japanese");
    }
    CQuorvaneApp& app = MakeApp();
    app.SetIniFile(u"QUORVANE.INI", u"WINBRUX");
    EXPECT_TRUE(app.IsJapaneseUI());
    EXPECT_FALSE(app.IsEnglishUI());
    app.LoadOptions();
    // Other languages start at octave 0 and with rpnMsbLsb off, as the test before this one shows.
    EXPECT_EQ(CPitchStr::Get().GetBaseOctave(), -1);
    EXPECT_TRUE(GetPropDisplaySettings().rpnMsbLsb);
    // Both settings are globals that outlive the application, so they are put back by hand for the
    // tests that follow.
    CPitchStr::Get().SetBaseOctave(0);
    GetPropDisplaySettings().rpnMsbLsb = FALSE;
}

TEST_F(QuorvaneAppTest, SettersWriteTheApplicationKeyOnlyWhereTheyShould) {
    CQuorvaneApp& app = MakeApp();
    // The current value again: the change-only setters write nothing, the others always write.
    app.SetVUMeterPeriod(app.m_nVUMeterPeriod);
    app.SetAutoCrossfade(app.m_bAutoCrossfade);
    app.SetStickyNow(app.m_bStickyNow);
    app.SetCropMidi(app.m_bCropMidi);
    // The marker is AppValue's answer for a value that does not exist: the first two setters
    // skipped the unchanged value. StickyNow and CropMidi were written although nothing changed,
    // and for CropMidi a stored 0 must differ from an absent one, which the marker makes visible.
    EXPECT_EQ(AppValue(u"VUMeterPeriod"), 0xDEADBEEFu);
    EXPECT_EQ(AppValue(u"AutoCrossfade"), 0xDEADBEEFu);
    EXPECT_EQ(AppValue(u"StickyNow"), 1u);
    EXPECT_EQ(AppValue(u"CropMidi"), 0u);

    app.SetVUMeterPeriod(60);
    app.SetAutoCrossfade(1);
    app.SetAlwaysCopyAudio(0);
    app.SetUseBwfTimestamps(1);
    app.SetExportBwf(1);
    // Four different numbers, so that two arguments exchanged on the way to the registry or back
    // through GetMeterBallistics would show.
    app.SetMeterBallistics(11, 12, 13, 14);
    app.SetPeakHold(900, 70);
    struct Case {
        const char16_t* name;
        std::uint32_t value;
    };
    const Case cases[] = {{u"VUMeterPeriod", 60}, {u"AutoCrossfade", 1}, {u"AlwaysCopyAudio", 0},
                          {u"UseBwfTimestamps", 1}, {u"ExportBwf", 1},    {u"RMSAtt", 11},
                          {u"RMSRel", 12},         {u"PeakAtt", 13},      {u"PeakRel", 14},
                          {u"PeakHoldTime", 900},  {u"PeakHoldDecayRate", 70}};
    for (const Case& c : cases) EXPECT_EQ(AppValue(c.name), c.value) << platform::text::toUtf8(c.name);
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    app.GetMeterBallistics(&a, &b, &c, &d);
    EXPECT_EQ((std::vector<std::uint32_t>{a, b, c, d}), (std::vector<std::uint32_t>{11, 12, 13, 14}));
    app.GetPeakHold(&a, &b);
    EXPECT_EQ(a, 900u);
    EXPECT_EQ(b, 70u);

    // Suspending twice and resuming once brings back what the first suspension kept.
    app.m_bAllowPerProjectAudio = 1;
    app.SuspendPerProjectAudio(TRUE);
    EXPECT_EQ(app.m_bAllowPerProjectAudio, 0u);
    // Changes the option while it is suspended. If the second suspension kept the current value
    // again, the resume would bring back 7 instead of the 1 kept by the first. Suspensions are not
    // counted either: one resume ends both, and a further resume changes nothing.
    app.m_bAllowPerProjectAudio = 7;
    app.SuspendPerProjectAudio(TRUE);
    app.SuspendPerProjectAudio(FALSE);
    EXPECT_EQ(app.m_bAllowPerProjectAudio, 1u);
    app.SuspendPerProjectAudio(FALSE);
    EXPECT_EQ(app.m_bAllowPerProjectAudio, 1u);
}

TEST_F(QuorvaneAppTest, AChildFolderStartsFromItsParent) {
    // The folder must really exist on disk, because a stored path whose folder is missing is not
    // used, as the second half of this test shows.
    const std::filesystem::path work = home_.path() / "Songs";
    std::filesystem::create_directories(work);
    {
        // The path is stored and the key closed before the application is made, so the folders are
        // worked out with the value in place.
        CAppRegKey key(u"UserPaths", 1, kRegRootCurrentUser, FALSE);
        key.SetString(u"WrkFolder", work.u16string().c_str());
    }
    {
        CQuorvaneApp& app = MakeApp();
        EXPECT_EQ(std::u16string(app.GetUserFolder(CQuorvaneApp::kTplFolder).GetPath().GetString()), work.u16string());
        EXPECT_EQ(std::u16string(app.GetUserFolder(CQuorvaneApp::kPanelFolder).GetPath().GetString()),
                  work.u16string());
        // Audio files are no child of the projects' folder.
        EXPECT_EQ(std::u16string(app.GetUserFolder(CQuorvaneApp::kWavFileFolder).GetPath().GetString()),
                  foundation::ProgramFolder().GetString());
    }
    // A projects' folder that is gone leaves its children in the program folder.
    std::filesystem::remove(work);
    // A new application object is needed to see the folder gone; the old one is dropped first, and
    // the reference to it ended with the block above.
    apps_.clear();
    CQuorvaneApp& app = MakeApp();
    EXPECT_EQ(std::u16string(app.GetUserFolder(CQuorvaneApp::kTplFolder).GetPath().GetString()),
              foundation::ProgramFolder().GetString());

    WCHAR buffer[260] = {};
    // A null buffer is refused with an error code. With a buffer, the folder handed out must also
    // exist.
    EXPECT_EQ(app.GetUserDataFolder(nullptr), E_POINTER);
    ASSERT_EQ(app.GetUserDataFolder(buffer), S_OK);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(std::u16string(buffer))));
}

TEST_F(QuorvaneAppTest, TheDriverModelIsOneTheEngineKnowsAndIsWrittenBack) {
    struct Case {
        std::uint32_t stored;
        // Tells an absent value from a stored 0; both have to end at model 2000.
        bool present;
        std::int32_t started;
    };
    // The case without a stored value must come first: the registry is not cleared between the
    // cases, and each start writes Core back. Of the stored numbers 32, 666 and 2000 are kept,
    // while 0, 7 and 1000 are replaced by 2000.
    const Case cases[] = {{0, false, 2000}, {0, true, 2000}, {1000, true, 2000}, {7, true, 2000},
                          {32, true, 32},   {666, true, 666}, {2000, true, 2000}};
    for (const Case& c : cases) {
        if (c.present) SetAppValue(u"Core", c.stored);
        journal_.engineModels.clear();
        CQuorvaneApp& app = MakeApp();
        ASSERT_TRUE(app.InitApplication()) << c.stored;
        ASSERT_EQ(journal_.engineModels.size(), 1u);
        EXPECT_EQ(journal_.engineModels[0], c.started) << c.stored;
        // The replacement is stored too, so a number the engine does not know is gone after one
        // start. It happens silently, as the check for messages after the loop shows.
        EXPECT_EQ(AppValue(u"Core"), static_cast<std::uint32_t>(c.started)) << c.stored;
        // The application has to end before the next round, because a start beside a running
        // instance stops at the instance check.
        app.ExitInstance();
        apps_.clear();
    }
    EXPECT_TRUE(prompt_.messages.empty());
}

// The record filter the user last stored is the one new input settings start with; without one,
// or with a value of another type, the built-in notes, controllers, patch changes and wheel.
TEST_F(QuorvaneAppTest, TheStoredReceiveMaskIsReadAtStartUp) {
    constexpr std::uint32_t kBuiltIn = 0x5B;
    ASSERT_EQ(CSeqInputProps::GetDefaultFilterMask(), kBuiltIn);
    struct Case {
        const char* stored;
        std::uint32_t expected;
    };
    // The order matters here as well: the case without a value runs first, since what a later case
    // stores stays in the registry. The word is stored under the same name as a string, to give
    // the reader a value of the wrong type; 127 is stored as a number and read as 0x7F.
    for (const Case& c : {Case{nullptr, kBuiltIn}, Case{"words", kBuiltIn}, Case{"127", 0x7F}, Case{"4", 4}}) {
        if (c.stored) {
            CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);
            const std::string value = c.stored;
            if (value == "words") key.SetString(u"RxEventMask", u"words");
            else key.SetDWord(u"RxEventMask", static_cast<std::uint32_t>(std::stoul(value)));
        }
        CQuorvaneApp& app = MakeApp();
        ASSERT_TRUE(app.InitApplication()) << (c.stored ? c.stored : "none");
        EXPECT_EQ(CSeqInputProps::GetDefaultFilterMask(), c.expected) << (c.stored ? c.stored : "none");
        // New input settings take the default mask when they are constructed, so a fresh object
        // shows whether the stored value reached them and not just the static default.
        EXPECT_EQ(CSeqInputProps().filterMask, c.expected) << (c.stored ? c.stored : "none");
        app.ExitInstance();
        apps_.clear();
        // The default mask is static and survives the application. Without this line the last
        // stored mask, 4, would leak into other tests.
        CSeqInputProps::SetDefaultFilterMask(kBuiltIn);
    }
}

TEST_F(QuorvaneAppTest, TheEnginesAnswerDecidesWhetherTheProgramRuns) {
    struct Case {
        std::int32_t result;
        bool runs;
        UINT message;  // 0: none
    };
    // The answers fall into three groups: started, without a message; no audio, with a warning
    // while the program goes on; and already started or failed, with a message and an end. The
    // unlisted answer -1 is treated like a failure and shows the same text 17145.
    const Case cases[] = {{kSeqEngineStarted, true, 0},       {kSeqEngineAlreadyStarted, false, 17140},
                          {kSeqEngineNoAudioUnregistered, true, 17141}, {kSeqEngineNoAudioInterface, true, 17142},
                          {kSeqEngineNoAudioMemory, true, 17143},       {kSeqEngineNoAudioOther, true, 17144},
                          {kSeqEngineFailed, false, 17145},            {-1, false, 17145}};
    for (const Case& c : cases) {
        engineResult_ = c.result;
        prompt_.messages.clear();
        prompt_.icons.clear();
        journal_ = {};
        CQuorvaneApp& app = MakeApp();
        // InitInstance runs only when InitApplication succeeded, the order of a real start.
        const bool runs = app.InitApplication() && app.InitInstance();
        EXPECT_EQ(runs, c.runs) << c.result;
        if (c.message == 0) {
            EXPECT_TRUE(prompt_.messages.empty()) << c.result;
        } else {
            ASSERT_EQ(prompt_.messages.size(), 1u) << c.result;
            EXPECT_EQ(prompt_.messages[0], Text(c.message)) << c.result;
            EXPECT_EQ(prompt_.icons[0], PROMPT_ICON_WARNING);
        }
        app.ExitInstance();
        // Only an engine that runs is stopped again.
        EXPECT_EQ(journal_.engineStops, c.runs ? 1 : 0) << c.result;
        // Exit is called after a failed start too. The services are connected before the engine is
        // tried, so they must be released even where the engine never ran.
        EXPECT_EQ(journal_.disconnects, journal_.connects) << c.result;
        apps_.clear();
    }
}

// The media runtime is loaded as the last step of start-up and freed as the
// first step of exit, before the engine and the services go.
TEST_F(QuorvaneAppTest, TheMediaRuntimeComesLastAtStartAndGoesFirstAtExit) {
    // Every step notes itself in one list, which shows the order across parts; the journal's
    // counters could only tell how often each was called. These callbacks replace the ones from
    // Parts, so the journal stays empty for them.
    std::vector<std::string> steps;
    CQuorvaneAppParts parts = Parts();
    parts.loadMediaRuntime = [&] { steps.push_back("load media runtime"); };
    parts.unloadMediaRuntime = [&] { steps.push_back("unload media runtime"); };
    parts.startSequencer = [&](std::int32_t) {
        steps.push_back("start engine");
        return kSeqEngineStarted;
    };
    parts.stopSequencer = [&] { steps.push_back("stop engine"); };
    parts.startPlugIns = [&] {
        steps.push_back("start plug-ins");
        return true;
    };
    parts.stopPlugIns = [&] { steps.push_back("stop plug-ins"); };
    CQuorvaneApp& app = MakeApp(std::move(parts));
    ASSERT_TRUE(app.InitApplication() && app.InitInstance());
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "load media runtime");
    // The last entry alone would not reveal an earlier load, so the count proves there was just
    // one. The same pair of checks follows for the exit.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "load media runtime"), 1);
    steps.clear();
    app.ExitInstance();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "unload media runtime");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "unload media runtime"), 1);
    EXPECT_NE(std::find(steps.begin(), steps.end(), "stop engine"), steps.end());
}

TEST_F(QuorvaneAppTest, AFailedAudioLayerIsOneWarningBoxAndTheProgramGoesOn) {
    CQuorvaneAppParts parts = Parts();
    parts.prompt = nullptr;  // the program's own prompt: a message box on this thread
    engineResult_ = kSeqEngineNoAudioInterface;
    std::u16string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int boxes = 0;
    // Has to be arranged before the start, because the box is modal and InitApplication does not
    // return until it is closed. The step reports false until a box with an OK button is visible,
    // then reads text and icon before the click closes it.
    vexil_test::whenModal({[&] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box || !box->button(QMessageBox::Ok)) return false;
        ++boxes;
        text = box->text().toStdU16String();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
        return true;
    }});
    CQuorvaneApp& app = MakeApp(std::move(parts));
    ASSERT_TRUE(app.InitApplication());
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(text, Text(17142));
    EXPECT_EQ(icon, QMessageBox::Warning);
    // Start-up marked this thread as the one the user interface runs on.
    EXPECT_TRUE(IsMainThread());
    // Starts as TRUE, so the FALSE expected below must come from the other thread. The join comes
    // at once, which keeps the captured variable alive for as long as that thread writes to it.
    BOOL elsewhere = TRUE;
    std::thread([&elsewhere] { elsewhere = IsMainThread(); }).join();
    EXPECT_FALSE(elsewhere);
    app.ExitInstance();
    // An engine without an audio interface still counts as running and is stopped like any other.
    EXPECT_EQ(journal_.engineStops, 1);
}

TEST_F(QuorvaneAppTest, FirstRunSetsUpTheAudioFoldersOrStopsWithoutAProjectFolder) {
    // A machine that records no project folder at all is given the configuration folder's.
    {
        CQuorvaneApp& app = MakeApp();
        ASSERT_TRUE(app.InitApplication());
        WCHAR data[512] = {};
        // Read directly from AUD.INI, since the point is what the first run wrote there and not
        // what the application answers.
        GetPrivateProfileStringW(u"Aud", u"DataDir", u"", data, 512, u"AUD.INI");
        EXPECT_EQ(std::u16string(data), (home_.path() / "Projects" / "Audio Data").u16string());
        app.ExitInstance();
        apps_.clear();
    }
    // An empty one stops the first start with message 17108, before the engine starts.
    CAppRegKey machine(u"", 1, kRegRootLocalMachine, TRUE);
    // Setting this mark to 0 makes the next start a first run again, after the start above has
    // already been through one in the same registry.
    machine.SetDWord(u"Migrated Existing Preferences", 0);
    HKEY company = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quorvane Music Software", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &company, nullptr),
              ERROR_SUCCESS);
    const char16_t empty[] = u"";
    // The value has to exist and be empty: an absent one is replaced by a default, as the first
    // half shows. The size is 2 bytes, because the length of a REG_SZ value includes the
    // terminating null.
    RegSetValueExW(company, u"ProjectDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof(empty));
    RegCloseKey(company);
    journal_ = {};
    CQuorvaneApp& app = MakeApp();
    EXPECT_EQ(RunApplication(app), 1);
    EXPECT_TRUE(journal_.engineModels.empty());
    // Once from the default folders of the first-run set-up, once from the audio folders.
    EXPECT_EQ(prompt_.messages, (std::vector<std::u16string>{Text(17108), Text(17108)}));
    // Past the first run the folder is not asked for again.
    apps_.clear();
    prompt_.messages.clear();
    CQuorvaneApp& again = MakeApp();
    // ProjectDir is still empty here. What has changed is that a first run has taken place, even
    // though it ended with code 1, and this is enough for the start to go through without a
    // message.
    EXPECT_TRUE(again.InitApplication());
    EXPECT_TRUE(prompt_.messages.empty());
    again.ExitInstance();
}

TEST_F(QuorvaneAppTest, ASecondStartEndsAtTheInstanceCheckUnlessAllowed) {
    CQuorvaneApp& first = MakeApp();
    ASSERT_TRUE(first.InitApplication());
    ASSERT_EQ(journal_.engineModels.size(), 1u);

    CQuorvaneApp& second = MakeApp();
    EXPECT_EQ(RunApplication(second), 1);
    // Nothing of its own: no service, no engine, no message.
    EXPECT_EQ(journal_.engineModels.size(), 1u);
    // Still the one connection of the first instance: the check comes before the services are
    // connected, so the second start has nothing to undo.
    EXPECT_EQ(journal_.connects, 1);
    EXPECT_TRUE(prompt_.messages.empty());
    // The first instance was asked to come forward.
    MSG msg{};
    // The request arrives as a message in this thread's queue, and the first application
    // recognises it in PreTranslateMessage. The call stands to the left of the "or", so messages
    // behind the request are still taken and offered; the limit of 50 rounds ends the wait if none
    // comes.
    bool asked = false;
    for (int i = 0; i < 50 && !asked; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) asked = first.PreTranslateMessage(&msg) || asked;
    }
    EXPECT_TRUE(asked);

    // Written through the first application, but the third reads it, since both use the same
    // configuration folder.
    ASSERT_TRUE(first.WriteIniString(u"MultipleInstance", u"1"));
    CQuorvaneApp& third = MakeApp();
    EXPECT_TRUE(third.InitApplication());
    EXPECT_EQ(journal_.engineModels.size(), 2u);
    third.ExitInstance();
    first.ExitInstance();
}

// A main frame that records its commands and the services the application asks of it.
class RecordingFrame final : public CFrameWnd, public IMainFrameServices {
public:
    // Notes the command and still passes it on, so the frame's normal handling goes ahead. The id
    // is in the low word of wParam; the high word carries a notification code and is dropped.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back(static_cast<UINT>(LOWORD(wParam)));
        return CFrameWnd::OnCommand(wParam, lParam);
    }
    void SetStatusText(const CString& text) override { status = text.GetString(); }
    void RefreshNowTime() override { ++nowRefreshes; }
    void CheckDropouts() override { ++dropoutChecks; }
    std::vector<UINT> commands;
    std::u16string status;
    int nowRefreshes = 0;
    int dropoutChecks = 0;
};

TEST_F(QuorvaneAppTest, ExitAfterAStartThatFailedAtEachStage) {
    // Listed in the order in which start-up goes through the stages. The check of the template
    // count compares stages with >=, so a new stage has to be put in its proper place.
    enum Stage { kEngine, kPlugIns, kTemplates, kFrame, kShellCommand, kNone };
    struct Case {
        Stage stage;
        int code;
        int connects, engineStops, plugInStops;
    };
    // Each later stage has more to undo. An engine that failed is not stopped, but its services
    // are disconnected. Plug-ins that failed to start are stopped all the same, and from there on
    // the counts equal those of a complete run; only the code differs, 1 for a failure and 0 for
    // none.
    const Case cases[] = {{kEngine, 1, 1, 0, 0},      {kPlugIns, 1, 1, 1, 1}, {kTemplates, 1, 1, 1, 1},
                          {kFrame, 1, 1, 1, 1},       {kShellCommand, 1, 1, 1, 1},
                          {kNone, 0, 1, 1, 1}};
    for (const Case& c : cases) {
        journal_ = {};
        engineResult_ = c.stage == kEngine ? kSeqEngineFailed : kSeqEngineStarted;
        plugInsResult_ = c.stage != kPlugIns;
        CQuorvaneAppParts parts = Parts();
        int templates = 0, frames = 0;
        parts.addDocTemplates = [&](CQuorvaneApp&) {
            ++templates;
            return c.stage != kTemplates;
        };
        parts.createMainFrame = [&](CQuorvaneApp&) -> CFrameWnd* {
            ++frames;
            return nullptr;
        };
        // An absent callback and one that returns null are different things: without a callback
        // the start goes on with no frame, while a null frame is a failure. Therefore the callback
        // is left in place for the frame stage only.
        if (c.stage != kFrame) parts.createMainFrame = nullptr;
        parts.processShellCommand = [&](CQuorvaneApp&) { return c.stage != kShellCommand; };
        CQuorvaneApp& app = MakeApp(std::move(parts));
        // RunApplication includes the exit, so the counts below are already final when it returns.
        EXPECT_EQ(RunApplication(app), c.code) << c.stage;
        EXPECT_EQ(journal_.connects, c.connects) << c.stage;
        EXPECT_EQ(journal_.disconnects, c.connects) << c.stage;
        EXPECT_EQ(journal_.engineStops, c.engineStops) << c.stage;
        EXPECT_EQ(journal_.plugInStops, c.plugInStops) << c.stage;
        EXPECT_EQ(templates, c.stage >= kTemplates ? 1 : 0) << c.stage;
        // A second exit finds nothing left to undo.
        app.ExitInstance();
        EXPECT_EQ(journal_.engineStops, c.engineStops) << c.stage;
        EXPECT_EQ(journal_.disconnects, c.connects) << c.stage;
        apps_.clear();
    }
}

TEST_F(QuorvaneAppTest, MouseMovesNeverStartIdleWorkAndTimersOnlyEvery500Ms) {
    platform::ManualClock clock(10000);
    CQuorvaneApp& app = MakeApp();
    auto idle = [&app](UINT message) {
        MSG msg{};
        msg.message = message;
        return app.IsIdleMessage(&msg) != FALSE;
    };
    EXPECT_FALSE(idle(WM_MOUSEMOVE));
    EXPECT_FALSE(idle(WM_NCMOUSEMOVE));
    EXPECT_TRUE(idle(WM_TIMER));
    clock.advance(499);
    EXPECT_FALSE(idle(WM_TIMER));
    // Another kind of message is accepted in the middle of the interval and does not restart it: 1
    // ms later the timer is accepted again.
    EXPECT_TRUE(idle(WM_KEYDOWN));
    // 499 + 1 = 500 ms, so the limit itself is enough. The accepted timer starts the next
    // interval, and a second one at the same moment is turned down.
    clock.advance(1);
    EXPECT_TRUE(idle(WM_TIMER));
    EXPECT_FALSE(idle(WM_TIMER));
    EXPECT_FALSE(idle(WM_MOUSEMOVE));
}

// A project document as the idle work sees it.
class NoticedDocument final : public CDocument, public IProjectDocument {
public:
    explicit NoticedDocument(CSeq* project) : seq(project) {}
    CSeq* GetSeq() override { return seq; }
    CUndoHistory* GetUndoHistory() override { return nullptr; }
    CSelection* GetSelection() override { return nullptr; }
    IEnvelopeManager* GetEnvelopeManager() override { return nullptr; }
    // Keeps the hint and the argument but not the sender, which the tests do not compare.
    void Notify(void*, std::int32_t hint, std::intptr_t argument) override { notices.emplace_back(hint, argument); }
    void MarkModified() override {}
    void NotifySelectionChanged(void*) override {}
    CSeq* seq;
    std::vector<std::pair<std::int32_t, std::intptr_t>> notices;
};

// One tick in the project's now time, which has 16 fraction bits: 0x8000 is half a tick, and 7 *
// kTick + 0x8000 is 7.5 ticks, announced as 8.
constexpr std::int64_t kTick = 0x10000;

TEST_F(QuorvaneAppTest, TheNowTimeReachesTheDocumentsAsWholeTicks) {
    platform::ManualClock clock(5000);
    // Projects over the fake neighbours of the data model.
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    factory.defaultAutomationDoc = &automationDoc;
    CSeq* playingSeq = CSeq::CreateDefault();
    CSeq* activeSeq = CSeq::CreateDefault();
    ASSERT_NE(playingSeq, nullptr);
    ASSERT_NE(activeSeq, nullptr);
    NoticedDocument playing(playingSeq);
    NoticedDocument active(activeSeq);
    CQuorvaneApp& app = MakeApp();
    using Notices = std::vector<std::pair<std::int32_t, std::intptr_t>>;

    // Stopped: a notice only when the time moved; bit 15 rounds up.
    playingSeq->SetNowTicks(7 * kTick + 0x8000);
    // The active and the playing document are the same here, and it still receives a single
    // notice. The first argument is the active document, the second the playing one.
    EXPECT_TRUE(app.UpdateNowTime(&playing, &playing));
    EXPECT_EQ(playing.notices, (Notices{{14, 8}}));
    EXPECT_FALSE(app.UpdateNowTime(&playing, &playing));
    EXPECT_EQ(playing.notices.size(), 1u);

    // Playing: at most once per "NewTimeUpdateDeltaMs"; the other document hears of its own time.
    // The engine moves the playing project's time server, not the time last set.
    app.m_bPlaying = 1;
    ITimeServer* server = playingSeq->GetTimeServer();
    ASSERT_NE(server, nullptr);
    // The time server is set in seconds, so the ticks go through its own conversion first; the
    // tempo then cannot make the test's number and the server's differ.
    auto playTo = [&](std::int64_t ticks) { server->SetNow(server->ToSeconds(ticks * kTick, 0)); };
    // Deliberately different from the 9 given to the time server on the next line: a notice with 2
    // would mean that the time last set was read instead of the playing time.
    playingSeq->SetNowTicks(2 * kTick);
    playTo(9);
    activeSeq->SetNowTicks(3 * kTick);
    EXPECT_TRUE(app.UpdateNowTime(&active, &playing));
    EXPECT_EQ(playing.notices.back(), (std::pair<std::int32_t, std::intptr_t>{14, 9}));
    EXPECT_EQ(active.notices, (Notices{{14, 3}}));
    playTo(10);
    // 40 ms is the default interval, and reaching it is not enough: the update is held back at
    // exactly 40 and passes at 41. The idle timer's 500 ms limit, by contrast, includes its end.
    clock.advance(40);
    EXPECT_FALSE(app.UpdateNowTime(&active, &playing));
    EXPECT_EQ(playing.notices.size(), 2u);
    clock.advance(1);
    EXPECT_TRUE(app.UpdateNowTime(&active, &playing));
    EXPECT_EQ(playing.notices.back(), (std::pair<std::int32_t, std::intptr_t>{14, 10}));
    // Past the interval with an unchanged time the update still counts, without a notice.
    clock.advance(41);
    EXPECT_TRUE(app.UpdateNowTime(&active, &playing));
    EXPECT_EQ(playing.notices.size(), 3u);
    // The active document's own time stayed at 3 through all these updates, so it still has its
    // one notice.
    EXPECT_EQ(active.notices.size(), 1u);
    // Playback is switched off before the projects are destroyed, so the application is not left
    // playing a project that is gone.
    app.m_bPlaying = 0;
    EXPECT_EQ(CSeq::Destroy(playingSeq), S_OK);
    EXPECT_EQ(CSeq::Destroy(activeSeq), S_OK);
}

TEST_F(QuorvaneAppTest, IdleTimeIsWantedThroughPlaybackOnlyWithoutTheFramesTimer) {
    struct Case {
        std::uint32_t updateNowOnTimer;
        std::uint32_t playing;
        bool more;
    };
    const Case cases[] = {{0, 1, true}, {0, 0, false}, {1, 1, false}, {1, 0, false}};
    for (const Case& c : cases) {
        // The option is read during the start, so it has to be stored before the application is
        // made.
        SetAppValue(u"UpdateNowOnTimer", c.updateNowOnTimer);
        journal_ = {};
        CQuorvaneApp& app = MakeApp();
        ASSERT_TRUE(app.InitApplication());
        EXPECT_EQ(app.m_bUpdateNowOnTimer, c.updateNowOnTimer);
        // Created with new and given up through DestroyWindow, without a delete here. The
        // application's pointer to it is cleared right afterwards, so that ExitInstance does not
        // meet a window that is gone.
        auto* frame = new RecordingFrame;
        ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        app.m_pMainWnd = frame;
        app.m_bPlaying = c.playing;
        // Count 5 is past the framework's own idle work.
        EXPECT_EQ(app.OnIdle(5) != FALSE, c.more) << c.updateNowOnTimer << c.playing;
        // Stopped, the status bar looks for dropouts; playing, the idle work polls the transport
        // once the now time was read.
        EXPECT_EQ(frame->dropoutChecks, c.playing ? 0 : 1);
        app.m_bPlaying = 0;
        frame->DestroyWindow();
        app.m_pMainWnd = nullptr;
        app.ExitInstance();
        apps_.clear();
    }
}

// The developer switch that closes the program after its first paint: nothing while the main
// window is hidden; at the first idle turn with it shown the caller's notice comes once, then the
// window closes.
TEST_F(QuorvaneAppTest, TheFirstPaintSwitchTellsItsCallerOnceAndClosesTheWindow) {
    CQuorvaneApp& app = MakeApp();
    ASSERT_TRUE(app.InitApplication());
    auto* frame = new RecordingFrame;
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    // The handle is kept apart from the frame, because after the closing only the handle may still
    // be asked whether its window exists.
    const HWND main = frame->m_hWnd;
    app.m_pMainWnd = frame;
    int notices = 0;
    app.CloseAfterFirstPaint({}, [&] {
        ++notices;
        EXPECT_TRUE(IsWindow(main)) << "the notice comes before the closing";
    });
    ShowWindow(main, SW_HIDE);
    app.OnIdle(5);
    EXPECT_EQ(notices, 0);
    ShowWindow(main, SW_SHOW);
    app.OnIdle(5);
    // The window is not gone yet at this turn, as its closing still waits in the message queue;
    // the second turn shows that the notice is not repeated in between.
    app.OnIdle(5);
    EXPECT_EQ(notices, 1);
    MSG msg{};
    // Looks without removing, so that PumpMessage takes the message itself. The look comes first
    // because PumpMessage would wait on an empty queue.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && app.PumpMessage()) {
    }
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(notices, 1);
    app.m_pMainWnd = nullptr;
    app.ExitInstance();
    apps_.clear();
}

// A thread message with a handler.
class CountedThreadMsg final : public CThreadMsg {
public:
    CountedThreadMsg() : CThreadMsg(u"QuorvaneAppTest.Counted") {}
    // Keeps the value of each call, so the test sees both that the handler ran and that the posted
    // parameter arrived.
    void OnThreadMessage(WPARAM wParam, LPARAM) override { values.push_back(wParam); }
    std::vector<WPARAM> values;
};

TEST_F(QuorvaneAppTest, ThreadMessagesReachTheirHandlersAndClosingWaitsForTheTransport) {
    CQuorvaneApp& app = MakeApp();
    CountedThreadMsg threadMsg;
    ASSERT_TRUE(threadMsg.Post(42, 0));
    MSG msg{};
    // Without a window the peek takes any message of this thread, and the posted one is the first
    // in the queue.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // TRUE means the message was dealt with and must not be dispatched any further.
    EXPECT_TRUE(app.PreTranslateMessage(&msg));
    EXPECT_EQ(threadMsg.values, (std::vector<WPARAM>{42}));

    auto* frame = new RecordingFrame;
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    const HWND main = frame->m_hWnd;
    app.m_pMainWnd = frame;
    // Close from the system menu while playing: swallowed, the window stays.
    app.m_bPlaying = 1;
    ASSERT_TRUE(PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0));
    // Takes the one posted message. It must return TRUE even though the close request is
    // swallowed, since FALSE would end the message loop.
    ASSERT_TRUE(app.PumpMessage());
    EXPECT_TRUE(IsWindow(main));
    // Stopped, the same request closes it.
    app.m_bPlaying = 0;
    ASSERT_TRUE(PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0));
    ASSERT_TRUE(app.PumpMessage());
    // The closing can post further messages, so the queue is emptied before the window is checked.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && app.PumpMessage()) {
    }
    EXPECT_FALSE(IsWindow(main));
    app.m_pMainWnd = nullptr;
}

// A modal loop offers each message it takes to the thread's message filters: the application
// dispatches the DDE layer's at once and leaves every other loop's to the loop; once it is gone
// nothing takes them.
TEST_F(QuorvaneAppTest, MessagesOfTheDdeLayersOwnLoopAreDispatchedAtOnce) {
    auto* frame = new RecordingFrame;
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    const HWND window = frame->m_hWnd;
    // Plays the part of a modal loop: posts a command and takes it out again without dispatching
    // it, so the frame sees it only if a message filter passes it on. The checks are EXPECT,
    // because ASSERT cannot be used in a function that returns a value.
    auto takeCommand = [&](UINT id) {
        MSG msg{};
        EXPECT_TRUE(PostMessageW(window, WM_COMMAND, id, 0));
        EXPECT_TRUE(PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE));
        return msg;
    };
    {
        CQuorvaneApp& app = MakeApp();
        // The filter belongs to the current application object, so the test first makes sure that
        // this is the one just constructed.
        ASSERT_EQ(AfxGetApp(), &app);
        MSG msg = takeCommand(41001);
        EXPECT_TRUE(CallMsgFilterW(&msg, MSGF_DDEMGR));
        EXPECT_EQ(frame->commands, (std::vector<UINT>{41001}));
        msg = takeCommand(41002);
        EXPECT_FALSE(CallMsgFilterW(&msg, MSGF_DIALOGBOX));
        // The list is unchanged: 41002 was left to the loop that took it, and this test does not
        // dispatch it.
        EXPECT_EQ(frame->commands, (std::vector<UINT>{41001}));
        // The frame was created outside this block, so it outlives the application and can show
        // that the third command reaches nobody.
        apps_.clear();
    }
    MSG msg = takeCommand(41003);
    EXPECT_FALSE(CallMsgFilterW(&msg, MSGF_DDEMGR));
    EXPECT_EQ(frame->commands, (std::vector<UINT>{41001}));
    DestroyWindow(window);
}

TEST_F(QuorvaneAppTest, PlayStopAndTheStatusLineGoToTheMainFrameWhenThereIsOne) {
    CQuorvaneApp& app = MakeApp();
    // Without a main frame they do nothing.
    app.Play();
    app.Stop();
    app.SetStatusText(u"Port %d", 3);

    auto* frame = new RecordingFrame;
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    app.m_pMainWnd = frame;
    app.Play();
    app.Stop();
    app.SetStatusText(u"Port %d of %s", 3, u"Synth");
    // Play comes first, then Stop. The list has just these two, so the calls made without a frame
    // were dropped and not kept for later.
    EXPECT_EQ(frame->commands, (std::vector<UINT>{32797, 32799}));
    EXPECT_EQ(frame->status, u"Port 3 of Synth");
    frame->DestroyWindow();
    app.m_pMainWnd = nullptr;
}

TEST_F(QuorvaneAppTest, TheInstrumentHostReachesTheDocumentsTheStatusLineAndTheUser) {
    CQuorvaneApp& app = MakeApp();
    CMultiDocTemplate projects(1, nullptr, nullptr);
    app.AddDocTemplate(&projects);
    // The notice needs no project, so both documents do without one.
    NoticedDocument first(nullptr), second(nullptr);
    // A document that is not a project document. The host has to pass over it on its way to the
    // second one, which is why it is added between the two.
    CDocument plain;
    projects.AddDocument(&first);
    projects.AddDocument(&plain);
    projects.AddDocument(&second);
    auto* frame = new RecordingFrame;
    ASSERT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    app.m_pMainWnd = frame;

    // The host is given no reference to the application; it has to find the documents, the frame
    // and the prompt through the current application object.
    shell::CInstrMgrHostApp host;
    host.OnInstrumentsChanged();
    using Notices = std::vector<std::pair<std::int32_t, std::intptr_t>>;
    EXPECT_EQ(first.notices, (Notices{{25, 0}}));
    EXPECT_EQ(second.notices, (Notices{{25, 0}}));
    host.SetStatusText(u"Loading instruments");
    EXPECT_EQ(frame->status, u"Loading instruments");
    host.ShowMessage(u"No definitions.");
    EXPECT_EQ(prompt_.messages, (std::vector<std::u16string>{u"No definitions."}));
    // A port index wraps around the ports there are.
    const int ports = host.GetPortCount();
    // A machine may have no ports, and then there is no name to compare. Otherwise the index one
    // past the last must give the same name as index 0.
    if (ports > 0) {
        EXPECT_EQ(host.GetPortName(ports), host.GetPortName(0));
    }
    // The documents are local variables, so they leave the template before they are destroyed; it
    // would otherwise keep pointers to them.
    projects.RemoveDocument(&first);
    projects.RemoveDocument(&plain);
    projects.RemoveDocument(&second);
    frame->DestroyWindow();
    app.m_pMainWnd = nullptr;
}

// Whether the face "ZrbNote" inks its filled head: a symbol face the system does not have inks
// nothing.
bool MusicFontInstalled() {
    LOGFONTW lf{};
    // A negative height asks GDI for the height of the characters and not of the whole cell.
    lf.lfHeight = -40;
    lf.lfCharSet = SYMBOL_CHARSET;
    // Seven letters and the terminating null, 8 in all.
    std::char_traits<WCHAR>::copy(lf.lfFaceName, u"ZrbNote", 8);
    HFONT font = CreateFontIndirectW(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    // Zeroed, so that a failing metrics call leaves a height of 0 and counts as a missing font. A
    // face that is not installed is not an error in CreateFontIndirectW, so the glyph's inked box
    // has to decide.
    GLYPHMETRICS gm{};
    GetGlyphOutlineW(dc, u'q', GGO_METRICS, &gm, 0, nullptr, nullptr);
    // The old font goes back into the context before the clean-up, because a font that is still
    // selected must not be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return gm.gmBlackBoxY > 0;
}

TEST_F(QuorvaneAppTest, TheMusicFontIsInstalledAtStartUpAndRemovedAtExit) {
    // A condition for the whole test: were the font already there, its presence after the start
    // would prove nothing.
    ASSERT_FALSE(MusicFontInstalled());
    CQuorvaneApp& app = MakeApp();
    ASSERT_TRUE(app.InitApplication() && app.InitInstance());
    EXPECT_TRUE(MusicFontInstalled());
    app.ExitInstance();
    EXPECT_FALSE(MusicFontInstalled());
}

}  // namespace
