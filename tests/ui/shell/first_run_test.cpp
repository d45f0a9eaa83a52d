// The first start: an earlier installation found on disk and taken over through both dialogs by
// real clicks (its registry settings, INI files and values, audio settings, data folder), the
// cancels, the start without earlier settings, the default folders, the default presets, the
// registry route and the data folder that cannot be made.
#include <gtest/gtest.h>

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/settings/user_paths.h"
#include "interfaces/user_prompt.h"
#include "midi/engine/seq_engine.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "platform/ui/cdc.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/key_bindings_fake_host.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "ui/shell/first_run.h"
#include "ui/shell/quorvane_app.h"

namespace {

namespace fs = std::filesystem;

// An id missing from the string table gives an empty string, not a failure, so a message expected
// from such an id would compare as empty text.
std::u16string FirstRunString(UINT id) {
    const std::u16string* text = resources::strings().find(id);
    return text ? *text : std::u16string();
}

// The stream does not create folders, so the parents are made first. An existing file is replaced
// whole, which lets a test loop start each round from known contents, and binary mode keeps the
// bytes exactly as written.
void WriteFirstRunFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that is missing or cannot be opened reads as an empty string. The backup checks search
// this text for a marker, so a backup that was never made fails them just as one with the wrong
// contents does.
std::string ReadFirstRunFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets a file's write time from a 64-bit file time (100 ns units since 1601).
void SetFileTime64(const fs::path& path, std::uint64_t fileTime) {
    // The seconds between 1601 and 1970 are taken off in 100 ns units. The arithmetic is unsigned,
    // so the given time must not lie before 1970 or the difference wraps round.
    const std::uint64_t unix100ns = fileTime - 11644473600ull * 10'000'000ull;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unix100ns / 10'000'000ull);
    // The remainder is at most 9,999,999 units, which makes 999,999,900 ns and so stays below the
    // full second that utimensat would reject.
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(unix100ns % 10'000'000ull) * 100;
    // A failed assertion leaves only this helper and marks the test as failed; the calling test
    // carries on.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The marker tells an absent key from one that is present but empty. The import test relies on
// this: a cleared DataDir must read as an empty string, while a removed setting must read as
// <missing>.
std::u16string IniText(const fs::path& file, const char16_t* section, const char16_t* key) {
    return platform::ini::IniFile(file).value(section, key).value_or(u"<missing>");
}

std::u16string AppText(const char16_t* subkey, const char16_t* name) {
    CString out;
    CAppRegKey(subkey, 0, kRegRootCurrentUser, FALSE).GetString(name, u"<missing>", &out);
    return out.str();
}

// The default stands for "no such value", so a test must not store 0xDEADBEEF itself and expect to
// tell the two apart.
std::uint32_t AppNumber(const char16_t* subkey, const char16_t* name) {
    return CAppRegKey(subkey, 0, kRegRootCurrentUser, FALSE).GetDWord(name, 0xDEADBEEF);
}

// Records the project folder for the whole machine, from which the default work folder is taken.
// An empty string plays the part of a machine with no folder recorded.
void SetMachineProjectDir(const std::u16string& folder) {
    CRegKeyBase(CString(u"Software\\Quorvane Music Software"), nullptr, 1, kRegRootLocalMachine, TRUE)
        .SetString(u"ProjectDir", folder.c_str());
}

// The visible dialog of this thread holding a control of that id, else null.
HWND FirstRunDialogWith(int controlId, int withoutId = 0) {
    // The enumeration callback captures nothing, so that it can convert to a plain function
    // pointer; the ids and the result travel through this struct by way of the LPARAM.
    struct Search {
        int id, without;
        HWND found;
    } search{controlId, withoutId, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) {
            auto* s = reinterpret_cast<Search*>(p);
            // A withoutId of 0 switches the exclusion off. Otherwise a window that also holds that
            // control is passed over and the enumeration goes on.
            if (IsWindowVisible(h) && GetDlgItem(h, s->id) && !(s->without && GetDlgItem(h, s->without))) {
                s->found = h;
                // FALSE ends the enumeration, so the first match is the one returned.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Excluding the list keeps the second dialog from being taken for the first, even if it holds a
// control with the same help button id.
HWND MigrateDialog() { return FirstRunDialogWith(shell::CMigrateDlg::kHelpButton, shell::CUpgradeDlg::kList); }
HWND UpgradeDialog() { return FirstRunDialogWith(shell::CUpgradeDlg::kList); }

// The click goes through Qt's mouse events to the middle of the button's widget, so the dialog
// reacts as it would to a user. The control must exist in the dialog, because its widget is used
// straight away.
void ClickFirstRunButton(HWND dialog, int id) {
    QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

std::u16string ListEntry(HWND list, int index) {
    // LB_GETTEXT is not told the buffer's size, so an entry must stay below 1024 characters
    // including its terminator. The paths the tests build are far shorter.
    WCHAR buffer[1024] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// The colour painted at the centre of the picture frame and the picture's own centre colour.
std::pair<COLORREF, COLORREF> PictureCentre(HWND dialog) {
    // RDW_UPDATENOW paints before the call returns; without it the pixel below could be read
    // before the picture is drawn.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, shell::CMigrateDlg::kPictureFrame), &r);
    // GetWindowRect gives screen coordinates, but GetPixel on the dialog's DC needs client ones.
    // The count of 2 converts the rectangle as two points, its top left and bottom right corners.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    HDC dc = GetDC(dialog);
    const COLORREF painted = GetPixel(dc, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ReleaseDC(dialog, dc);
    CBitmap picture;
    picture.LoadBitmap(408);
    BITMAP bm{};
    picture.GetObject(sizeof(bm), &bm);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, picture);
    // The picture is centred on the frame: the frame's centre shows the picture's centre.
    const COLORREF own = GetPixel(memory, bm.bmWidth / 2, bm.bmHeight / 2);
    // The bitmap must be out of the DC before its CBitmap is destroyed at the end of the function,
    // since a selected bitmap cannot be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    return {painted, own};
}

class FirstRunTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // The first-run state is shared by the whole process, so a choice left by one test would
        // otherwise be seen by the next.
        shell::GetFirstRunState() = shell::FirstRunState{};
        // The folder lies beside home_, not inside it: for a home_ called "x" it is "x-disk".
        // Files of an earlier installation thus never mix with those of the program folder.
        disk_ = home_.path().parent_path() / (home_.path().filename().string() + "-disk");
        fs::create_directories(disk_);
        shell::SetInstallationSearchRoots({disk_, home_.path()});
        SetMachineProjectDir((home_.path() / "Projects").u16string());
    }
    void TearDown() override {
        // The applications go first, while the prompt they point to and the folders they use are
        // still there.
        apps_.clear();
        shell::SetInstallationSearchRoots({});
        shell::GetFirstRunState() = shell::FirstRunState{};
        std::error_code ec;
        // With an error code the removal does not throw, so leftovers cannot stop the base class
        // from tearing down.
        fs::remove_all(disk_, ec);
        UiAppTest::TearDown();
    }

    // Builds an application whose sequencer start only reports success, so no engine is needed,
    // and whose messages land in prompt_. The reference stays valid when further applications are
    // added, since the vector holds pointers, but ends with apps_.clear().
    CQuorvaneApp& MakeApp() {
        CQuorvaneAppParts parts;
        parts.version = "9.8.7";
        parts.prompt = &prompt_;
        parts.startSequencer = [](std::int32_t) { return kSeqEngineStarted; };
        parts.stopSequencer = [] {};
        apps_.push_back(std::make_unique<CQuorvaneApp>(log_, std::move(parts)));
        return *apps_.back();
    }

    // Settings of an earlier release for the current user.
    static void MakeOldSettingsKey() {
        // The existence of this key is what makes the set-up offer a take-over at all. The value
        // 33 is a marker: finding it under the current settings proves that the key was copied.
        CRegKeyBase(CString(u"Software\\Quorvane Music Software\\Vexil\\3.0"), nullptr, 1, kRegRootCurrentUser, FALSE)
            .SetDWord(u"FromTheOldRelease", 33);
    }
    fs::path Config(const char* name) const { return home_.path() / name; }

    vexil_test::ScopedRegistryFolder home_;
    fs::path disk_;
    shell_test::QuietStartupLog log_;
    vexil_test::BindingsPrompt prompt_;  // keeps the messages shown
    // Declared last and so destroyed first, before the log and the prompt that the applications
    // refer to.
    std::vector<std::unique_ptr<CQuorvaneApp>> apps_;
};

TEST_F(FirstRunTest, AFirstStartTakesOverTheNewerEarlierInstallationThroughBothDialogs) {
    MakeOldSettingsKey();
    // Two earlier INI files; the second is a day newer, its file time's low half smaller.
    const std::uint64_t older = (0x01DA0000ull << 32) | 0xF0000000ull;
    // One day is 864,000,000,000 units, or 0xC9 in the high half and 0x2A69C000 in the low half.
    // Added to 0x01DA0000 and 0xF0000000, the low half carries and gives 0x01DA00CA and
    // 0x1A69C000. A comparison that looked at the low half alone, or first, would pick the older
    // file.
    const std::uint64_t newer = older + 864'000'000'000ull;
    ASSERT_LT(newer & 0xFFFFFFFFull, older & 0xFFFFFFFFull);
    const fs::path oldIni = disk_ / "a" / "WINBRUX.INI";
    const fs::path earlier = disk_ / "b" / "Vexil 3";
    const fs::path newIni = earlier / "quorvane.ini";
    // The value differs from the 77 in the newer file, so the number that reaches the registry
    // shows which file was used.
    WriteFirstRunFile(oldIni, "[WINBRUX]\nMaxUndoSteps=5\n");
    const fs::path workDir = disk_ / "work";
    fs::create_directories(workDir);
    // The values cover different conversions: plain text, a negative number, and "12x", of which
    // only the leading digits count. KeptHere is not a setting that moves to the registry, so it
    // must stay in the file. The lower-case file name must be found too.
    WriteFirstRunFile(newIni, "[WINBRUX]\nMaxUndoSteps=77\nWallpaper=/pictures/desk.png\nAudExtDLL=old.dll\n"
                              "WorkFileDir=" + workDir.string() + "\nKeptHere=1\n"
                              "[Window Placements]\nMain=1 2 3 4\n"
                              "[Track View]\nZoomX=-3\nLeftOver=9\n"
                              "[Big Time]\nFontName=Mono\nFontSize=12x\n");
    // The times are set after the contents, because writing a file gives it a new time.
    SetFileTime64(oldIni, older);
    SetFileTime64(newIni, newer);
    // Not files to find: one that only ends alike, one in the program folder, and a link that
    // leads back up (followed, it would find every file again and again).
    WriteFirstRunFile(disk_ / "a" / "OLDWINBRUX.INI", "");
    WriteFirstRunFile(Config("QUORVANE.INI"), "[WINBRUX]\nHyphenDir=" + disk_.string() + "\nMine=1\n");
    fs::create_directory_symlink(disk_, disk_ / "b" / "loop");
    // The earlier installation's other files, and ours that they replace.
    const fs::path dataDir = disk_ / "old data";
    // PicCacheMB and ProfiledMME are expected to be dropped, DiskBufSize and Keep to stay. The
    // data folder does not exist yet, so the import has to create it.
    WriteFirstRunFile(earlier / "aud.ini", "[Aud]\nDataDir=" + dataDir.string() + "\nPicCacheMB=499\n"
                                           "DiskBufSize=128\n[Wave]\nProfiledMME=1\nKeep=1\n[Other]\nk=v\n");
    WriteFirstRunFile(earlier / "MASTER.INS", "earlier instruments\n");
    WriteFirstRunFile(Config("AUD.INI"), "[Aud]\nDataDir=/ours\n");

    std::vector<std::u16string> listed;
    int selected = -1;
    bool extentCoversTheList = false;
    // The two colours start out different, so the comparison fails if the first dialog never
    // appears.
    std::pair<COLORREF, COLORREF> picture{1, 2};
    HWND dlg = nullptr;
    // The steps are set up before the application starts, since the modal dialogs hold
    // InitApplication until they are answered. Each step returns false while its dialog is not
    // there and true once it has clicked.
    vexil_test::whenModal({
        [&] {
            dlg = MigrateDialog();
            if (!dlg) return false;
            picture = PictureCentre(dlg);
            ClickFirstRunButton(dlg, IDOK);
            return true;
        },
        [&] {
            dlg = UpgradeDialog();
            if (!dlg) return false;
            const HWND list = GetDlgItem(dlg, shell::CUpgradeDlg::kList);
            // Everything is read from the list before the click on OK, because the dialog and its
            // controls are gone afterwards.
            for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) listed.push_back(ListEntry(list, i));
            selected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
            RECT client{};
            GetClientRect(list, &client);
            extentCoversTheList = SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0) >= client.right;
            ClickFirstRunButton(dlg, IDOK);
            return true;
        },
    });
    CQuorvaneApp& app = MakeApp();
    ASSERT_TRUE(app.InitApplication());

    EXPECT_EQ(picture.first, picture.second);
    ASSERT_EQ(listed.size(), 2u);
    // Compared as sets, since the order in which the search meets the files is not part of what is
    // promised. The size check above still catches a file listed twice.
    EXPECT_EQ(std::set<std::u16string>(listed.begin(), listed.end()),
              (std::set<std::u16string>{oldIni.u16string(), newIni.u16string()}));
    ASSERT_GE(selected, 0);
    EXPECT_EQ(listed[static_cast<std::size_t>(selected)], newIni.u16string());
    EXPECT_TRUE(extentCoversTheList);
    EXPECT_EQ(shell::GetFirstRunState().chosen, CString(newIni.u16string()));
    EXPECT_TRUE(shell::GetFirstRunState().candidates.empty());

    // The registry settings came over, and the listed INI values moved out of the file.
    EXPECT_EQ(AppNumber(u"", u"FromTheOldRelease"), 33u);
    EXPECT_EQ(AppNumber(u"", u"MaxUndoSteps"), 77u);
    EXPECT_EQ(AppText(u"", u"Wallpaper"), u"/pictures/desk.png");
    // The registry holds unsigned 32-bit numbers, so -3 is stored as 4294967293.
    EXPECT_EQ(AppNumber(u"Track View", u"ZoomX"), static_cast<std::uint32_t>(-3));
    EXPECT_EQ(AppText(u"Big Time", u"FontName"), u"Mono");
    EXPECT_EQ(AppNumber(u"Big Time", u"FontSize"), 12u);
    EXPECT_EQ(app.GetUserFolder(CQuorvaneApp::kWrkFolder).GetPath(), CString(workDir.u16string()));
    const fs::path ini = Config("QUORVANE.INI");
    // AudExtDLL is checked here only for having left the file; the others also have their new
    // place checked above.
    for (const char16_t* key : {u"MaxUndoSteps", u"Wallpaper", u"WorkFileDir", u"AudExtDLL"})
        EXPECT_EQ(IniText(ini, u"WINBRUX", key), u"<missing>") << platform::text::toUtf8(key);
    EXPECT_EQ(IniText(ini, u"WINBRUX", u"KeptHere"), u"1");
    EXPECT_EQ(IniText(ini, u"Track View", u"LeftOver"), u"<missing>");
    EXPECT_EQ(IniText(ini, u"Window Placements", u"Main"), u"<missing>");
    // Our hyphenation folder stays; our old file is kept as a numbered backup.
    EXPECT_EQ(IniText(ini, u"WINBRUX", u"HyphenDir"), disk_.u16string());
    EXPECT_NE(ReadFirstRunFile(Config("QUORVANE.001")).find("Mine=1"), std::string::npos);
    EXPECT_EQ(ReadFirstRunFile(Config("MASTER.INS")), "earlier instruments\n");
    EXPECT_NE(ReadFirstRunFile(Config("AUD.001")).find("/ours"), std::string::npos);

    // The audio settings kept only what belongs to any machine; the data folder was made and named.
    const fs::path aud = Config("AUD.INI");
    EXPECT_EQ(IniText(aud, u"Aud", u"PicCacheMB"), u"<missing>");
    EXPECT_EQ(IniText(aud, u"Aud", u"DiskBufSize"), u"128");
    EXPECT_EQ(IniText(aud, u"Wave", u"ProfiledMME"), u"<missing>");
    EXPECT_EQ(IniText(aud, u"Wave", u"Keep"), u"1");
    EXPECT_EQ(IniText(aud, u"Other", u"k"), u"<missing>");
    EXPECT_TRUE(fs::is_directory(dataDir));
    CString kept;
    kept.Format(FirstRunString(16935).c_str(), dataDir.u16string().c_str());
    // Comparing the whole list also proves that no other message was shown during the start.
    EXPECT_EQ(prompt_.messages, std::vector<std::u16string>{kept.str()});

    // Start-up noted that the set-up ran.
    EXPECT_EQ(CAppRegKey(u"", 0, kRegRootLocalMachine, TRUE).GetDWord(u"Migrated Existing Preferences", 0), 1u);
    app.ExitInstance();
}

TEST_F(FirstRunTest, CancelInEitherDialogTakesNothingOverButSetsFoldersAndPresets) {
    struct Case {
        const char* what;
        bool cancelFirst;
    };
    for (const Case c : {Case{"cancel the offer", true}, Case{"cancel the choice", false}}) {
        SCOPED_TRACE(c.what);
        // Key and files are written anew in each round, so the second case starts as the first
        // did, whatever the first left behind.
        MakeOldSettingsKey();
        WriteFirstRunFile(disk_ / "old" / "QUORVANE.INI", "[WINBRUX]\nMaxUndoSteps=77\n");
        WriteFirstRunFile(Config("QUORVANE.INI"), "[WINBRUX]\nMine=1\n");
        std::vector<vexil_test::ModalStep> steps{[&] {
            HWND dlg = MigrateDialog();
            if (!dlg) return false;
            ClickFirstRunButton(dlg, c.cancelFirst ? IDCANCEL : IDOK);
            return true;
        }};
        // The second step is added only when the offer is accepted. After a cancel of the offer
        // the second dialog does not open, and its step would be left waiting.
        if (!c.cancelFirst) {
            steps.push_back([&] {
                HWND dlg = UpgradeDialog();
                if (!dlg) return false;
                ClickFirstRunButton(dlg, IDCANCEL);
                return true;
            });
        }
        vexil_test::whenModal(steps);
        CQuorvaneApp& app = MakeApp();
        // Called directly, without InitApplication, so only the set-up itself can have caused what
        // is checked below.
        shell::RunFirstTimeSetup();
        EXPECT_TRUE(shell::GetFirstRunState().chosen.IsEmpty());
        EXPECT_EQ(AppNumber(u"", u"FromTheOldRelease"), 0xDEADBEEFu);
        // The exact comparison shows that our file was neither replaced nor rewritten, and that
        // nothing from the earlier one was merged in.
        EXPECT_EQ(ReadFirstRunFile(Config("QUORVANE.INI")), "[WINBRUX]\nMine=1\n");
        EXPECT_EQ(AppText(u"UserPaths", u"WrkFolder"), (home_.path() / "Projects").u16string());
        EXPECT_EQ(app.GetUserFolder(CQuorvaneApp::kWrkFolder).GetPath(), CString((home_.path() / "Projects").u16string()));
        // SetUp and TearDown run once for the whole test, not per case, so the application and the
        // shared state are cleared by hand here.
        apps_.clear();
        shell::GetFirstRunState() = shell::FirstRunState{};
    }
}

TEST_F(FirstRunTest, DefaultFoldersKeepUsableSettingsAndMakeTheRest) {
    CQuorvaneApp& app = MakeApp();
    const fs::path own = disk_ / "my templates";
    fs::create_directories(own);
    {
        // The block closes the key before the set-up opens the same one.
        CAppRegKey paths(u"UserPaths", 1, kRegRootCurrentUser, FALSE);
        paths.SetString(u"TplFolder", (own.u16string() + u"/").c_str());  // tested without its '/'
        paths.SetString(u"QemFolder", u"/");                             // the root keeps its '/'
        paths.SetString(u"LayoutFolder", (disk_ / "gone").u16string().c_str());
    }
    // Without an earlier settings key no dialog appears (one would wait here for ever).
    shell::RunFirstTimeSetup();
    const std::u16string config = home_.path().u16string();
    struct Case {
        CQuorvaneApp::UserFolder folder;
        const char16_t* value;
        std::u16string expected;
    };
    // WrkFolder comes from the machine's recorded project folder, TplFolder and QemFolder keep the
    // user's usable choice, LayoutFolder falls back because its folder is missing, and the last
    // three had no setting at all.
    const Case cases[] = {
        {CQuorvaneApp::kWrkFolder, u"WrkFolder", config + u"/Projects"},
        {CQuorvaneApp::kTplFolder, u"TplFolder", own.u16string()},
        {CQuorvaneApp::kQemFolder, u"QemFolder", u"/"},
        {CQuorvaneApp::kLayoutFolder, u"LayoutFolder", config + u"/Sample Content"},
        {CQuorvaneApp::kPanelFolder, u"PanelFolder", config + u"/Sample Content"},
        {CQuorvaneApp::kDrumMapFolder, u"DrumMapFolder", config + u"/Drum Maps"},
        {CQuorvaneApp::kPatternFolder, u"PatternFolder", config + u"/Pattern Brush Patterns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.value));
        EXPECT_EQ(app.GetUserFolder(c.folder).GetPath().str(), c.expected);
        EXPECT_EQ(AppText(u"UserPaths", c.value), c.expected);
        EXPECT_TRUE(fs::is_directory(fs::path(c.expected)));
    }
    // A configured folder that is missing is replaced by the default, not created.
    EXPECT_FALSE(fs::exists(disk_ / "gone"));
    EXPECT_TRUE(prompt_.messages.empty());

    // Without a recorded project folder: message 17108 and no folder touched.
    SetMachineProjectDir(u"");
    // An unusable path would normally be replaced, as LayoutFolder was above. That it survives
    // shows that the call stopped before touching any folder.
    CAppRegKey(u"UserPaths", 1, kRegRootCurrentUser, FALSE).SetString(u"WrkFolder", u"/nowhere");
    shell::SetDefaultFolders();
    EXPECT_EQ(prompt_.messages, std::vector<std::u16string>{FirstRunString(17108)});
    EXPECT_EQ(AppText(u"UserPaths", u"WrkFolder"), u"/nowhere");
}

TEST_F(FirstRunTest, DefaultPresetsAreWrittenBySlotAndSizeAndRewrittenInPlace) {
    const auto& presetSlots = shell::DefaultPresetSlots();
    ASSERT_EQ(presetSlots.size(), 50u);
    std::set<std::u16string> distinct;
    // A preset is identified by class id and name together, so the same name may occur under two
    // classes.
    for (const auto& s : presetSlots) distinct.insert(std::u16string(s.classId) + s.name);
    EXPECT_EQ(distinct.size(), 50u);

    // Repeats one piece of hex text n times. "1A " gives separated bytes and "04" an unbroken run;
    // the parser has to accept both.
    auto bytes = [](int n, const char* hex) {
        std::string out;
        for (int i = 0; i < n; ++i) out += hex;
        return out;
    };
    const char16_t* paramEq = u"Presets\\{93CDCBC1-FBF9-11CF-953F-00AA00A76449}";
    const char16_t* mixdown = u"Presets\\{FD3918AE-AF3D-414B-8701-C9A02623E875}";
    CAppRegKey(paramEq, 1, kRegRootCurrentUser, FALSE).SetBinary(u"Mine", "x", 1);
    // Only two lines may be written: "1930s Radio" with its 36 bytes, and " [All]" with 136, whose
    // class id is in lower case and whose name starts with a space. The others fail for one reason
    // each: a comment, 35 bytes where 36 are needed, a name outside the table, and "0g", which is
    // not hex.
    const std::string data = "# comment\n"
                             "{93CDCBC1-FBF9-11CF-953F-00AA00A76449} \"1930s Radio\" " + bytes(36, "1A ") + "\n"
                             "{93CDCBC1-FBF9-11CF-953F-00AA00A76449} \"Add Breath\" " + bytes(35, "02") + "\n"
                             "{93CDCBC1-FBF9-11CF-953F-00AA00A76449} \"Not In The Table\" " + bytes(36, "03") + "\n"
                             "{fd3918ae-af3d-414b-8701-c9a02623e875} \" [All]\" " + bytes(136, "04") + "\n"
                             "{93CDCBC1-FBF9-11CF-953F-00AA00A76449} \"Rumble Removal\" 0g\n";
    EXPECT_EQ(shell::WriteDefaultPresets(data), 2);
    CAppRegKey eq(paramEq, 0, kRegRootCurrentUser, FALSE);
    std::vector<std::uint8_t> read(36);
    EXPECT_EQ(eq.GetBinary(u"1930s Radio", read.data(), 36), 36u);
    EXPECT_EQ(read, std::vector<std::uint8_t>(36, 0x1A));
    EXPECT_EQ(eq.GetBinarySize(u"Add Breath"), 0u);
    EXPECT_EQ(eq.GetBinarySize(u"Not In The Table"), 0u);
    EXPECT_EQ(eq.GetBinarySize(u"Rumble Removal"), 0u);
    EXPECT_EQ(CAppRegKey(mixdown, 0, kRegRootCurrentUser, FALSE).GetBinarySize(u" [All]"), 136u);

    // Again with other bytes: same names replaced, other presets kept.
    EXPECT_EQ(shell::WriteDefaultPresets("{93CDCBC1-FBF9-11CF-953F-00AA00A76449} \"1930s Radio\" " + bytes(36, "2b")), 1);
    EXPECT_EQ(eq.GetBinary(u"1930s Radio", read.data(), 36), 36u);
    EXPECT_EQ(read, std::vector<std::uint8_t>(36, 0x2B));
    EXPECT_EQ(eq.GetBinarySize(u"Mine"), 1u);
}

TEST_F(FirstRunTest, TheRegistryRouteChoosesTheEarlierEditionsFolderWithoutSearching) {
    const fs::path folder = disk_ / "installed";
    WriteFirstRunFile(folder / "QUORVANE.INI", "[WINBRUX]\n");
    // A second installation that a search of disk_ would find. Its absence from the candidates
    // shows that no search took place.
    WriteFirstRunFile(disk_ / "elsewhere" / "QUORVANE.INI", "[WINBRUX]\n");
    CRegKeyBase(CString(u"Software\\Quorvane Music Software\\Vexil Home Studio\\2.0"), nullptr, 1,
                kRegRootLocalMachine, TRUE)
        .SetString(u"InstallDirectory", folder.u16string().c_str());
    EXPECT_TRUE(shell::FindEarlierInstallation());
    const auto& state = shell::GetFirstRunState();
    EXPECT_EQ(state.chosen, CString((folder / "QUORVANE.INI").u16string()));
    EXPECT_EQ(state.candidates, std::vector<CString>{state.chosen});
    // No file times are compared on this route, so the newest time keeps its initial 0.
    EXPECT_EQ(state.newestTime, 0u);
}

TEST_F(FirstRunTest, ImportKeepsNumberedBackupsAndClearsADataFolderThatCannotBeMade) {
    CQuorvaneApp& app = MakeApp();
    (void)app;
    const fs::path earlier = disk_ / "earlier";
    // A plain file stands where the data folder's parent would have to be, so creating the folder
    // fails whatever rights the test runs with.
    WriteFirstRunFile(disk_ / "blocker", "a file, not a folder");
    WriteFirstRunFile(earlier / "QUORVANE.INI", "[WINBRUX]\nFrom=earlier\n");
    // PicCacheMB=500 is kept here while 499 was dropped in the first test, so the limit lies
    // between the two. DiskRecBufSize=127 is dropped.
    WriteFirstRunFile(earlier / "AUD.INI", "[Aud]\nDataDir=" + (disk_ / "blocker" / "data").string() +
                                               "\nPicCacheMB=500\nDiskRecBufSize=127\n");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        prompt_.messages.clear();
        WriteFirstRunFile(Config("AUD.INI"), "[Aud]\nRound=" + std::to_string(round) + "\n");
        // Setting the choice directly skips search and dialogs and leaves only the import under
        // test.
        shell::GetFirstRunState().chosen = CString((earlier / "QUORVANE.INI").u16string());
        shell::ImportOldIniSettings();
        CString missing;
        missing.Format(FirstRunString(18091).c_str(), (disk_ / "blocker" / "data").u16string().c_str());
        EXPECT_EQ(prompt_.messages, std::vector<std::u16string>{missing.str()});
        const fs::path aud = Config("AUD.INI");
        // The key stays with an empty value, which is different from the removed DiskRecBufSize
        // below.
        EXPECT_EQ(IniText(aud, u"Aud", u"DataDir"), u"");
        EXPECT_EQ(IniText(aud, u"Aud", u"PicCacheMB"), u"500");
        EXPECT_EQ(IniText(aud, u"Aud", u"DiskRecBufSize"), u"<missing>");
        EXPECT_EQ(IniText(Config("QUORVANE.INI"), u"WINBRUX", u"From"), u"earlier");
    }
    // Each import backed our files up under the next free number.
    EXPECT_NE(ReadFirstRunFile(Config("AUD.001")).find("Round=1"), std::string::npos);
    // The second round must not overwrite AUD.001: it finds that number taken and goes on to 002,
    // so both markers survive.
    EXPECT_NE(ReadFirstRunFile(Config("AUD.002")).find("Round=2"), std::string::npos);
}

}  // namespace
