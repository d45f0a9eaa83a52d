// The application base: the interface language from the machine's product key, the private INI
// helpers, the single-instance check across two processes, window classes, the display fonts.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system/ini.h"
#include "platform/ui/input.h"
#include "tests/ui/framework/view_test_fixture.h"
#include "ui/framework/app/product_reg_key.h"

// Checks the application base against a real registry key, INI file and windows. The language
// tests first build the product key path, which later lookups then read. For the single-instance
// test the program starts itself again: runSecondInstance passes the instance name and home folder
// through the environment and limits the run to SingleInstanceChild.Run, which reports its finding
// as an exit code. The first process then handles the queued request to restore its window.
extern char** environ;

namespace {

// Neither code is 0 or 1, the results of a normal test run, so a child that skipped or failed is
// not mistaken for an answer.
constexpr int kSecondInstanceEnded = 3;
constexpr int kSecondInstanceRuns = 4;

// The assertion only leaves this helper. The calling test goes on, and its own expectations then
// fail on the language.
void setLanguage(const char16_t* name) {
    CMeklaRegKey key(nullptr, 1, kRegRootLocalMachine, FALSE);
    ASSERT_TRUE(key.IsOpen());
    key.SetString(u"Language", name);
}

TEST(BaseAppLanguage, NameIsLookedUpWithoutRegardToCase) {
    BuildProductRegKeys(u"Vexil", u"4.0");
    EXPECT_EQ(std::u16string(GetProductRegKeyPath().GetString()), u"Software\\Quorvane Music Software\\Vexil\\4.0");
    struct Case {
        const char16_t* name;
        std::uint32_t index;
    };
    // Klingon is not a known name and gives 0, the same index as English.
    for (const Case& c : {Case{u"german", 2}, Case{u"ITALIAN", 6}, Case{u"Japanese", 1}, Case{u"Klingon", 0}}) {
        setLanguage(c.name);
        EXPECT_EQ(CLocalization::GetUILanguage(), c.index);
    }
    setLanguage(u"japanese");
    CLocalization loc;
    loc.InitLanguage();
    EXPECT_EQ(loc.m_nCharSet, 128);
    EXPECT_EQ(loc.m_bDoubleByte, 1u);
    // The same object is used again after Japanese, so this also shows that the character set and
    // the double-byte flag are reset and not left over.
    setLanguage(u"French");
    loc.InitLanguage();
    EXPECT_EQ(loc.m_nLanguage, 3u);
    EXPECT_EQ(loc.m_nCharSet, 0);
    EXPECT_EQ(loc.m_bDoubleByte, 0u);
    // A product key that does not exist answers English.
    BuildProductRegKeys(u"Nothing", u"9.9");
    EXPECT_EQ(CLocalization::GetUILanguage(), 0u);
    // Puts the product path back, since the one for the key that does not exist would stay in
    // force for later tests in this process.
    BuildProductRegKeys(u"Vexil", u"4.0");
}

// Runs as the second process of the single-instance test (skipped otherwise).
TEST(SingleInstanceChild, Run) {
    const char* name = std::getenv("VEXIL_SINGLE_INSTANCE_NAME");
    if (!name) GTEST_SKIP() << "only as the second process";
    // The configuration folder of the first process, which this process was given a fresh one over.
    setenv("VEXIL_HOME", std::getenv("VEXIL_SINGLE_INSTANCE_HOME"), 1);
    CBaseApp app(u"Vexil", u"4.0");
    app.SetIniFile(u"SINGLE.INI", u"Options");
    // Widens byte by byte, which is right only for ASCII names such as the one the parent builds.
    const std::u16string wide(name, name + std::strlen(name));
    // Ends the process at once, so the exit status is the answer itself and not the result of the
    // test run.
    std::_Exit(app.CheckSingleInstance(wide.c_str()) ? kSecondInstanceRuns : kSecondInstanceEnded);
}

// Returns the child's exit code, or -1 if it could not be started, could not be waited for or did
// not exit normally. The -1 matches neither expected code.
int runSecondInstance(const std::string& name) {
    const std::string filter = "--gtest_filter=SingleInstanceChild.Run";
    char exe[] = "/proc/self/exe";
    std::vector<char*> argv = {exe, const_cast<char*>(filter.c_str()), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("VEXIL_SINGLE_INSTANCE_NAME=" + name);
    env.push_back(std::string("VEXIL_SINGLE_INSTANCE_HOME=") + std::getenv("VEXIL_HOME"));
    // The pointers are taken only after env is complete, because a growing vector moves its
    // strings and would leave earlier pointers invalid.
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class SingleInstanceTest : public vexil_test::UiAppTest {};

TEST_F(SingleInstanceTest, SecondProcessEndsAndRestoresTheFirstUnlessAllowed) {
    CBaseApp app(u"Vexil", u"4.0");
    app.SetIniFile(u"SINGLE.INI", u"Options");
    ASSERT_TRUE(app.WriteIniString(u"MultipleInstance", u"0"));
    // The process id keeps test runs going on at the same time from meeting under one name.
    const std::string name = "VexilSingle" + std::to_string(::getpid());
    const std::u16string wide(name.begin(), name.end());
    // The first process must claim the name before the second starts, or the second would find
    // itself alone.
    ASSERT_TRUE(app.CheckSingleInstance(wide.c_str()));
    auto* window = new CFrameWnd;
    ASSERT_TRUE(window->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    app.m_pMainWnd = window;
    ::ShowWindow(window->m_hWnd, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window->m_hWnd));

    EXPECT_EQ(runSecondInstance(name), kSecondInstanceEnded);
    // The request is queued before the second process goes on.
    MSG msg{};
    bool handled = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The restore request is consumed here and must not be dispatched as well; other messages
        // go on to their windows.
        if (app.PreTranslateMessage(&msg)) {
            handled = true;
        } else {
            DispatchMessageW(&msg);
        }
    }
    EXPECT_TRUE(handled);
    EXPECT_FALSE(IsIconic(window->m_hWnd));

    ASSERT_TRUE(app.WriteIniString(u"MultipleInstance", u"1"));
    EXPECT_EQ(runSecondInstance(name), kSecondInstanceRuns);
    app.m_pMainWnd = nullptr;
}

TEST(BaseAppIni, HelpersUseTheDefaultSection) {
    CBaseApp app(u"Vexil", u"4.0");
    app.SetIniFile(u"BASEAPP.INI", u"Options");
    EXPECT_EQ(app.GetIniInt(u"Missing", 17), 17);
    ASSERT_TRUE(app.WriteIniString(u"Depth", u"12"));
    ASSERT_TRUE(app.WriteIniString(u"Name", u"Other", u"Extra"));
    EXPECT_EQ(app.GetIniInt(u"Depth", 0), 12);
    CString text;
    app.GetIniString(text, u"Name", nullptr, u"Extra");
    EXPECT_EQ(std::u16string(text.GetString()), u"Other");
    // Name was written only to Extra. Without a section the lookup goes to Options and finds
    // nothing, so the text left from the call before must be cleared.
    app.GetIniString(text, u"Name");
    EXPECT_EQ(std::u16string(text.GetString()), u"");
    WCHAR keys[64] = {};
    EXPECT_GT(app.GetIniSectionKeys(u"Options", keys, 64), 0u);
    // The comparison stops at the first null, so only the first key name in the buffer is checked.
    EXPECT_EQ(std::u16string(keys), u"Depth");
}

class BaseAppUiTest : public vexil_test::UiAppTest {};

TEST_F(BaseAppUiTest, WindowClassIsRegisteredOnce) {
    CBaseApp app(u"Vexil", u"4.0");
    LPCWSTR first = app.RegisterWndClass(u"VexilBaseAppTestClass", CS_DBLCLKS, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(first), u"VexilBaseAppTestClass");
    // Registering a known name again is no error, even with another style; the new style is
    // ignored.
    EXPECT_NO_THROW(app.RegisterWndClass(u"VexilBaseAppTestClass", 0, nullptr, nullptr, nullptr));
    WNDCLASSW wc{};
    ASSERT_TRUE(GetClassInfoW(nullptr, u"VexilBaseAppTestClass", &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_DBLCLKS));  // the first registration stays
    EXPECT_THROW(app.RegisterWndClass(u"", 0, nullptr, nullptr, nullptr), CResourceException);
}

TEST_F(BaseAppUiTest, DisplayFontsUseTheResourceFaceNames) {
    CBaseApp app(u"Vexil", u"4.0");
    app.CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    EXPECT_EQ(std::u16string(app.GetFaceName().GetString()), u"DejaVu Sans");
    EXPECT_EQ(std::u16string(app.GetSmallFaceName().GetString()), u"DejaVu Sans");
    const DisplayFonts& f = GetDisplayFonts();
    for (HFONT font : {f.normal, f.bold, f.italic, f.small, f.normal96, f.bold96}) EXPECT_NE(font, nullptr);
    LOGFONTW bold{};
    ASSERT_TRUE(GetObjectW(f.bold, sizeof(bold), &bold));
    EXPECT_EQ(bold.lfWeight, 600);
    // 8 x 96 / 72 = 10.67, rounded to 11; the minus sign asks for character height and not cell
    // height.
    EXPECT_EQ(bold.lfHeight, -11);  // 8 points at 96 dots per inch
    LOGFONTW small{};
    ASSERT_TRUE(GetObjectW(f.small, sizeof(small), &small));
    // 8 x 9 / 10 = 7.2 is cut to 7 points, and 7 x 96 / 72 = 9.33 rounds to 9.
    EXPECT_EQ(small.lfHeight, -9);  // 7 points (8 x 9 / 10)
    EXPECT_GE(f.lineHeight, 8);
    EXPECT_GT(f.avgCharWidth, 0);
    app.CreateHalftonePalette();
    EXPECT_NE(GetHalftonePalette(), nullptr);
    // Messages registered by name get numbers from 0xC000 upwards, so a lower value, zero
    // included, would mean that registration failed.
    EXPECT_GE(GetSpinCtrlDroppedMessage(), 0xC000u);
}

}  // namespace
