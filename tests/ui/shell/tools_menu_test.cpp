// The Tools menu: registry tools become menu items with consecutive ids, run as real processes
// whose arguments keep a project path whole; watchers follow their event through stream edits
// and ask once per change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/streams/stream_imp.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "platform/ui/menu.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_stream_track.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/shell/tools_menu.h"

namespace {

namespace fs = std::filesystem;

// The size passed to the registry is in bytes and covers the terminating null: a text of 4
// characters is stored as 5 * sizeof(WCHAR) bytes.
void setString(HKEY key, LPCWSTR name, const std::u16string& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// The fixture gives a test its own configuration folder and registry content. Tools are written
// with addTool, read by shell::BuildToolsMenu and checked through items.
class ToolsMenuTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // The home member is constructed before SetUp runs, so this reload reads the registry from
        // the test's own folder. The reset then drops tools and watchers that an earlier test in
        // the same process may have left.
        platform::registry::reloadFromConfigFolder();
        shell::ResetToolsMenu();
    }
    void TearDown() override {
        shell::ResetToolsMenu();
        UiAppTest::TearDown();
    }
    // A tool subkey with these values (a null text leaves the value out).
    void addTool(LPCWSTR subkey, LPCWSTR type, LPCWSTR text, LPCWSTR exe, LPCWSTR args = nullptr,
                 LPCWSTR folder = nullptr, LPCWSTR status = nullptr) {
        HKEY key = nullptr;
        const std::u16string path = std::u16string(u"SOFTWARE\\Quorvane Music Software\\Tools Menu\\") + subkey;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  0);
        const std::pair<LPCWSTR, LPCWSTR> values[] = {{u"Type", type},         {u"MenuText", text},
                                                      {u"ExePath", exe},       {u"Args", args},
                                                      {u"CurrentDirectory", folder}, {u"StatusBarText", status}};
        // A null value is not written at all, which lets a test describe an incomplete tool; an
        // empty string would still create the value.
        for (const auto& [name, value] : values)
            if (value) setString(key, name, value);
        RegCloseKey(key);
    }
    // Reads the menu by position, so the result shows the order of the items as well as their ids
    // and texts. A text longer than 255 characters would be cut to fit the buffer.
    static std::vector<std::pair<UINT, std::u16string>> items(HMENU menu) {
        std::vector<std::pair<UINT, std::u16string>> out;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            WCHAR text[256] = {};
            GetMenuStringW(menu, i, text, 256, MF_BYPOSITION);
            out.emplace_back(GetMenuItemID(menu, i), text);
        }
        return out;
    }

    vexil_test::ScopedConfigFolder home;
};

// Entries that are skipped use up no id. Of the five subkeys only Alpha and zeta are complete and
// of type "Generic", so they get 56065 and 56066, and 56067 is already an unknown command with an
// empty status text.
TEST_F(ToolsMenuTest, GenericToolsGetIdsInSubkeyOrder) {
    // Enumeration order is the names' folded order: alpha, beta, delta, gamma, zeta.
    addTool(u"zeta", u"Generic", u"Zeta Editor", u"/bin/true", nullptr, nullptr, u"Edits with Zeta");
    addTool(u"Beta", u"Surface", u"Beta", u"/bin/true");      // not "Generic"
    addTool(u"gamma", u"Generic", u"Gamma", nullptr);         // no program
    addTool(u"Delta", u"Generic", nullptr, u"/bin/true");     // no menu text
    addTool(u"Alpha", u"Generic", u"Alpha Tool", u"/bin/true");
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 57600, u"Keep");
    // The build has to remove this placeholder once there are real tools, while the item before it
    // stays.
    AppendMenuW(popup, MF_STRING, shell::kToolsPlaceholderCommand, u"(none)");
    shell::BuildToolsMenu(popup);
    using Items = std::vector<std::pair<UINT, std::u16string>>;
    EXPECT_EQ(items(popup), (Items{{57600, u"Keep"}, {56065, u"Alpha Tool"}, {56066, u"Zeta Editor"}}));
    EXPECT_EQ(shell::GetToolStatusText(56066).str(), u"Edits with Zeta");
    EXPECT_EQ(shell::GetToolStatusText(56067).str(), u"");
    EXPECT_TRUE(shell::IsToolsMenuCommandEnabled(56065, FALSE));
    EXPECT_FALSE(shell::IsToolsMenuCommandEnabled(56065, TRUE));  // not while recording
    EXPECT_FALSE(shell::IsToolsMenuCommandEnabled(56067, FALSE));

    // A later build keeps the tools and drops only what was appended after them.
    AppendMenuW(popup, MF_STRING, 56080, u"Surface");
    shell::BuildToolsMenu(popup);
    EXPECT_EQ(items(popup), (Items{{57600, u"Keep"}, {56065, u"Alpha Tool"}, {56066, u"Zeta Editor"}}));
    DestroyMenu(popup);
}

// The subject's path holds blanks, quotes and a semicolon. Since the template is cut into
// arguments before the fields are filled in, none of these characters can split the path or end a
// quotation: it arrives as one argument.
TEST_F(ToolsMenuTest, TemplateIsSplitBeforeFieldsFill) {
    shell::CGenericTool tool;
    tool.m_strExePath = u"/opt/my tools/edit";
    const shell::ToolSubject subject{u"/home/u/My \"Best\" Song; rm -rf ~.vxl", u"My \"Best\" Song"};
    // The cases also fix the small rules: field names ignore case, an unknown field becomes
    // nothing (x$(OTHER)y gives xy), a blank or a tab separates arguments, and a quoted empty
    // string still counts as an argument.
    const struct {
        const char16_t* args;
        std::vector<std::u16string> expected;
    } cases[] = {
        {u"\"$(FILE)\"", {u"/home/u/My \"Best\" Song; rm -rf ~.vxl"}},
        {u"$(file)", {u"/home/u/My \"Best\" Song; rm -rf ~.vxl"}},
        {u"-t $(FILEBASE).bak", {u"-t", u"My \"Best\" Song.bak"}},
        {u"x$(OTHER)y  \"a b\"\t\"\"", {u"xy", u"a b", u""}},
        {u"-a pre$(FILE -b", {u"-a", u"pre"}},  // an open field ends the template
        {u"", {}},
    };
    for (const auto& c : cases) {
        tool.m_strArgs = c.args;
        // The program path comes first in the list and stays whole in spite of its blank; an empty
        // template leaves it as the sole entry.
        std::vector<std::u16string> expected{u"/opt/my tools/edit"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(tool.BuildArguments(subject), expected) << platform::text::toUtf8(c.args);
    }
    // No working folder was set on this tool, so the folder of its program is used.
    EXPECT_EQ(tool.GetWorkingFolder().str(), u"/opt/my tools");
}

TEST_F(ToolsMenuTest, RunningAToolStartsItsProgramInItsFolder) {
    const fs::path dir = fs::path(home.path()) / "tool dir";
    fs::create_directories(dir);
    const fs::path script = dir / "record-args";
    {
        std::ofstream out(script);
        // The script collects its output under another name and renames it at the end. The wait
        // below looks for args.txt, so it can't read a half-written result.
        out << "#!/bin/sh\npwd > args.part\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> args.part; done\n"
               "mv args.part args.txt\n";
    }
    ::chmod(script.c_str(), 0755);
    const std::u16string exe = platform::text::fromUtf8(script.string());
    const std::u16string folder = platform::text::fromUtf8(dir.string());
    addTool(u"Recorder", u"Generic", u"Record", exe.c_str(), u"\"$(FILE)\" $(filebase)", folder.c_str());
    addTool(u"Missing", u"Generic", u"Missing", u"/no/such/program");
    HMENU popup = CreatePopupMenu();
    shell::BuildToolsMenu(popup);
    // The popup may go before a command is run: the tools are kept apart from the menu that showed
    // them.
    DestroyMenu(popup);

    const shell::ToolSubject subject{u"/p/a \"b\" c.vxl", u"Song"};
    EXPECT_FALSE(shell::RunToolsMenuCommand(subject, 56065));  // "Missing" sorts first
    ASSERT_TRUE(shell::RunToolsMenuCommand(subject, 56066));
    const fs::path result = dir / "args.txt";
    // The tool runs on its own after the command returns, so the test polls for the result, for
    // 500 * 10 ms = 5 seconds at the least before it gives up.
    for (int i = 0; i < 500 && !fs::exists(result); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), dir.string() + "\n[/p/a \"b\" c.vxl]\n[Song]\n");
    EXPECT_FALSE(shell::RunToolsMenuCommand(subject, 56070));
}

// TMP names the same folder as TMPDIR, differing just by a trailing slash, and that must be enough
// for TEMP to win. The folder temp-b does not exist beforehand; the lookup creates it.
TEST_F(ToolsMenuTest, DataFolderPrefersTempWhenTmpIsTheTemporaryFolder) {
    const fs::path a = fs::path(home.path()) / "tmp-a";
    const fs::path b = fs::path(home.path()) / "temp-b";
    fs::create_directories(a);
    const char* keep = std::getenv("TMPDIR");
    // The text is copied because the setenv below may invalidate the pointer from getenv.
    // Afterwards the pointer serves just to tell whether the variable was set.
    const std::string saved = keep ? keep : "";
    setenv("TMPDIR", a.c_str(), 1);
    setenv("TMP", (a.string() + "/").c_str(), 1);
    setenv("TEMP", b.c_str(), 1);
    EXPECT_EQ(shell::GetToolDataFolder(), b);
    EXPECT_TRUE(fs::is_directory(b));
    // The reset makes the second lookup start afresh, now without TEMP, so the choice falls back
    // to the temporary folder.
    shell::ResetToolsMenu();
    unsetenv("TEMP");
    EXPECT_EQ(shell::GetToolDataFolder(), a);
    unsetenv("TMP");
    if (keep) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}

class WaveWatcherTest : public ToolsMenuTest {
protected:
    void SetUp() override {
        ToolsMenuTest::SetUp();
        // Five events at ticks 0, 10, 20, 30 and 40, at indexes 0 to 4; watch() follows the middle
        // one.
        for (int i = 0; i < 5; ++i) {
            CEvent e(CEvent::CONTROL, 7, 1);
            e.SetTick(i * 10);
            stream->InsertEvent(stream->GetEventCount(), e);
        }
        file = fs::path(home.path()) / "take.wav";
        std::ofstream(file) << "one";
    }
    // This runs after TearDown has reset the tools, and before the track and project members are
    // destroyed, which the stream was created on. The pointer is null if a test destroyed the
    // stream itself.
    ~WaveWatcherTest() override {
        if (stream) CStream::DestroyStream(stream);
    }
    // A watcher on event 2 of a child that runs until killed; it lands in the watcher list.
    shell::CWaveWatcher* watch() {
        // A real process is needed, because the watch also ends when its program does. A test that
        // uses this must kill the child.
        child = shell::SpawnTool({u"/bin/sleep", u"30"}, u"", true);
        auto w = std::make_unique<shell::CWaveWatcher>(
            stream, 2, file, u"Take", child,
            [this](CStream*, std::int32_t index, const fs::path&) {
                reloaded.push_back(index);
                return true;
            },
            [this](LPCWSTR, LPCWSTR) {
                // The answer is read when the question is asked, so a test can change it after the
                // watcher was made.
                ++asked;
                return answer;
            });
        // The list takes ownership in the next line. The raw pointer is good until a poll or a
        // reset removes the watcher.
        shell::CWaveWatcher* raw = w.get();
        shell::AddToolWatcher(std::move(w));
        return raw;
    }
    void touch() {
        // Two writes in quick succession could carry the same file time, so the time is moved 2
        // seconds past the previous one. It is set after the write, which would otherwise replace
        // it.
        const auto later = fs::last_write_time(file) + std::chrono::seconds(2);
        std::ofstream(file) << "edited";
        fs::last_write_time(file, later);
    }

    // The order of these three members matters: the stream's initializer uses the track, and the
    // track's uses the project.
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack track{&project};
    CStream* stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    fs::path file;
    pid_t child = -1;
    int asked = 0;
    int answer = IDYES;
    std::vector<std::int32_t> reloaded;
};

TEST_F(WaveWatcherTest, IndexFollowsInsertsDeletionsAndSwaps) {
    shell::CWaveWatcher* w = watch();
    CEvent e(CEvent::CONTROL, 7, 1);
    stream->InsertEvent(2, e);  // at the watched index: it moves up
    EXPECT_EQ(w->GetIndex(), 3);
    stream->InsertEvent(5, e);  // after it: stays
    EXPECT_EQ(w->GetIndex(), 3);
    // The second argument is a count: events 0 and 1 go, so the watched index drops from 3 to 1
    // and five events remain.
    stream->DeleteEvents(0, 2);  // before it
    EXPECT_EQ(w->GetIndex(), 1);
    stream->GetData()->SwapEvents(1, 4);
    EXPECT_EQ(w->GetIndex(), 4);
    stream->GetData()->SwapEvents(0, 2);  // others: stays
    EXPECT_EQ(w->GetIndex(), 4);
    // Removes indexes 3 and 4, the second being the watched event.
    stream->DeleteEvents(3, 2);  // the watched one goes
    EXPECT_EQ(w->GetIndex(), -1);
    shell::PollToolWatchers();  // nothing left to watch: the watcher and its file go
    EXPECT_EQ(shell::GetToolWatcherCount(), 0u);
    EXPECT_FALSE(fs::exists(file));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(WaveWatcherTest, TwoSavesBeforeActivationAskOnceAndTheEndOfTheProgramEndsTheWatch) {
    watch();
    shell::PollToolWatchers();
    EXPECT_EQ(asked, 0);  // unchanged file
    touch();
    touch();
    shell::PollToolWatchers();
    // The first poll has taken note of the newest file time, so this one finds no change and asks
    // nothing.
    shell::PollToolWatchers();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(reloaded, std::vector<std::int32_t>{2});
    // "No to all" holds for the rest of its pass only.
    answer = IDNOTOALL;
    touch();
    shell::PollToolWatchers();
    // The refused change adds no reload, and the refusal does not end the watch.
    EXPECT_EQ(reloaded.size(), 1u);
    EXPECT_EQ(shell::GetToolWatcherCount(), 1u);
    ::kill(child, SIGKILL);
    // The kill takes effect a little later, so polling repeats until the watcher notices that its
    // program has ended. The test does not wait for the child itself here.
    for (int i = 0; i < 500 && shell::GetToolWatcherCount() == 1u; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        shell::PollToolWatchers();
    }
    EXPECT_EQ(shell::GetToolWatcherCount(), 0u);
}

TEST_F(WaveWatcherTest, StreamGoingAwayEndsTheWatch) {
    shell::CWaveWatcher* w = watch();
    CStream::DestroyStream(stream);
    // Cleared so that the fixture's destructor does not destroy the stream a second time.
    stream = nullptr;
    // The watcher must be asked before the next poll, which deletes it.
    EXPECT_EQ(w->GetStream(), nullptr);
    shell::PollToolWatchers();
    EXPECT_EQ(shell::GetToolWatcherCount(), 0u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
