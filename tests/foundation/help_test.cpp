// The help host: request mapping, initialisation and the HTML help folder
// opened through a recording launcher.
#include "foundation/settings/help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/settings/user_paths.h"
#include "tests/support/config_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

// One call as the host made it. The recorder turns a null file into the text "<null>", so `file`
// can be compared with a path in every case.
struct Call {
    void* owner;
    std::u16string file;
    UINT command;
    std::uintptr_t data;
};

// A help system that records every call and answers `result`.
struct RecordingHelp {
    std::vector<Call> calls;
    std::uintptr_t result = 1;
    DWORD cookie = 7;
    // The function holds `this`, so the recorder must outlive each host built from it; the tests
    // declare it first for that reason. Changes to `result` or `cookie` also reach hosts that
    // already exist.
    foundation::HtmlHelpFn fn() {
        return [this](void* owner, LPCWSTR file, UINT command, std::uintptr_t data) {
            // For this command `data` is the address of a DWORD. The cookie written there is the
            // one the host has to hand back when it uninitialises.
            if (command == HH_INITIALIZE) {
                *reinterpret_cast<DWORD*>(data) = cookie;
            }
            calls.push_back({owner, file ? std::u16string(file) : u"<null>", command, data});
            return result;
        };
    }
};

// Only its address counts: a non-null owner to recognise in the recorded calls.
int kOwner;

TEST(HelpHost, RequestsMapToHelpCommands) {
    RecordingHelp help;
    CHtmlHelpHost host(help.fn());
    ASSERT_TRUE(host.Init(nullptr, &kOwner, u"/docs/help"));
    ASSERT_EQ(1u, help.calls.size());
    EXPECT_EQ(HH_INITIALIZE, help.calls[0].command);
    // The owner given to Init is not used for the initialising call; it appears in the topic calls
    // below.
    EXPECT_EQ(nullptr, help.calls[0].owner);
    EXPECT_EQ(CString(u"/docs/help"), host.GetHelpFile());

    // Each row holds what goes into ShowTopic, then the command and data that must reach the help
    // system. HELP_CONTEXT with 120 passes 120 on, while the unknown request 5 falls back to the
    // topic display and drops its 1234.
    const struct {
        UINT request;
        std::uintptr_t data;
        UINT command;
        std::uintptr_t passed;
    } table[] = {
        {HELP_CONTEXT, 120, HH_HELP_CONTEXT, 120},
        {HELP_QUIT, 0, HH_CLOSE_ALL, 0},
        {HELP_INDEX, 0, HH_DISPLAY_INDEX, 0},
        {HELP_CONTEXTPOPUP, 33, HH_DISPLAY_TEXT_POPUP, 33},
        {HELP_CONTEXTMENU, 44, HH_TP_HELP_CONTEXTMENU, 44},
        {HELP_WM_HELP, 55, HH_TP_HELP_WM_HELP, 55},
        {HELP_FINDER, 0, HH_DISPLAY_TOPIC, 0},
        {5, 1234, HH_DISPLAY_TOPIC, 0},  // other data is no topic: not passed on
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.request);
        // Calls pile up otherwise, and index 0 would still be the call of an earlier row.
        help.calls.clear();
        EXPECT_EQ(S_OK, host.ShowTopic(row.request, row.data, nullptr));
        ASSERT_EQ(1u, help.calls.size());
        EXPECT_EQ(&kOwner, help.calls[0].owner);
        EXPECT_EQ(u"/docs/help", help.calls[0].file);
        EXPECT_EQ(row.command, help.calls[0].command);
        EXPECT_EQ(row.passed, help.calls[0].data);
    }
    help.calls.clear();
    // A file given with the call replaces the one from Init for that call only: the ShowPage after
    // it is back on /docs/help.
    EXPECT_EQ(S_OK, host.ShowTopic(HELP_INDEX, 0, u"/other/help"));
    EXPECT_EQ(u"/other/help", help.calls[0].file);

    help.calls.clear();
    EXPECT_EQ(S_OK, host.ShowPage(u"mixing.html"));
    EXPECT_EQ(u"/docs/help::/mixing.html", help.calls[0].file);
    EXPECT_EQ(HH_DISPLAY_TOPIC, help.calls[0].command);

    // A zero answer from the help system becomes E_FAIL. A missing page name gives E_INVALIDARG
    // even now, so the argument decides before the help system's answer does.
    help.result = 0;
    EXPECT_EQ(E_FAIL, host.ShowTopic(HELP_INDEX, 0, nullptr));
    EXPECT_EQ(E_FAIL, host.ShowPage(u"mixing.html"));
    EXPECT_EQ(E_INVALIDARG, host.ShowPage(u""));
    EXPECT_EQ(E_INVALIDARG, host.ShowPage(nullptr));

    help.calls.clear();
    host.Shutdown();
    ASSERT_EQ(1u, help.calls.size());
    EXPECT_EQ(HH_UNINITIALIZE, help.calls[0].command);
    // The cookie handed out at initialisation comes back by value here, not as an address.
    EXPECT_EQ(7u, help.calls[0].data);
    EXPECT_FALSE(host.IsInitialized());
    EXPECT_EQ(E_INVALIDARG, host.ShowTopic(HELP_INDEX, 0, nullptr));
    EXPECT_EQ(E_INVALIDARG, host.ShowPage(u"mixing.html"));
    // A second shutdown sends nothing, so the count stays at the one call recorded above.
    host.Shutdown();
    EXPECT_EQ(1u, help.calls.size());
}

TEST(HelpHost, InitResolvesBareNamesNextToTheProgram) {
    RecordingHelp help;
    CHtmlHelpHost host(help.fn());
    // A name without a separator is joined to the program folder. A backslash counts as a
    // separator too, so docs\help below stays as given.
    ASSERT_TRUE(host.Init(nullptr, nullptr, u"Vexil help"));
    EXPECT_EQ(foundation::ProgramFolder() + u"/Vexil help", host.GetHelpFile());

    CHtmlHelpHost backslash(help.fn());
    ASSERT_TRUE(backslash.Init(nullptr, nullptr, u"docs\\help"));
    EXPECT_EQ(CString(u"docs\\help"), backslash.GetHelpFile());

    CHtmlHelpHost unnamed(help.fn());
    // The two hosts above have already recorded their initialising calls. Without the clear, the
    // empty check could not show that a missing name is refused before the help system is called.
    help.calls.clear();
    EXPECT_FALSE(unnamed.Init(nullptr, nullptr, u""));
    EXPECT_FALSE(unnamed.Init(nullptr, nullptr, nullptr));
    EXPECT_TRUE(help.calls.empty());

    help.cookie = 0;  // the help system refused
    CHtmlHelpHost refused(help.fn());
    EXPECT_FALSE(refused.Init(nullptr, nullptr, u"/docs/help"));
    EXPECT_EQ(E_INVALIDARG, refused.ShowTopic(HELP_INDEX, 0, nullptr));

    CHtmlHelpHost never(help.fn());
    // A file passed with the call does not make up for a missing Init.
    EXPECT_EQ(E_INVALIDARG, never.ShowTopic(HELP_INDEX, 0, u"/docs/help"));
}

class FolderHelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = tmp_.path() / "Vexil help";
        fs::create_directories(folder_ / "mixing");
        std::ofstream(folder_ / "index.html") << "index";
        std::ofstream(folder_ / "mixing" / "console.html") << "console";
        std::ofstream(folder_ / "a;b $(x).html") << "odd";
        // Each line maps a context number to a page: 120 to one that exists, 300 to one that does
        // not. Number 7, used below, is left out on purpose to reach the index.
        std::ofstream(folder_ / "contexts.txt") << "120 mixing/console.html\n300 gone.html\n";
        // This page exists, so a refusal to show it comes from its place outside the help folder
        // and not from a failed lookup.
        std::ofstream(tmp_.path() / "secret.html") << "outside";
        ASSERT_TRUE(
            host_.Init(nullptr, nullptr, platform::text::fromUtf8(folder_.string()).c_str()));
    }
    // Builds the expected address by escaping spaces alone, which suits the plain page names it is
    // used with. The test with shell characters writes its escapes out by hand.
    std::string url(const std::string& relative) const {
        std::string s = "file://" + (folder_ / relative).string();
        std::string out;
        for (char c : s) {
            out += c == ' ' ? std::string("%20") : std::string(1, c);
        }
        return out;
    }

    vexil_test::ScopedConfigFolder tmp_;
    fs::path folder_;
    // Declared before `host_`, whose launcher appends here through `this`: members are destroyed
    // in reverse order, so the list outlives the host.
    std::vector<std::vector<std::string>> launches_;
    CHtmlHelpHost host_{foundation::MakeFolderHelp([this](const std::vector<std::string>& argv) {
        launches_.push_back(argv);
        return true;
    })};
};

TEST_F(FolderHelpTest, PagesAndTopicsOpenInTheViewer) {
    // The part from # on is no piece of the file name: it is kept unescaped behind the page's
    // address.
    EXPECT_EQ(S_OK, host_.ShowPage(u"mixing/console.html#faders"));
    EXPECT_EQ(S_OK, host_.ShowTopic(HELP_CONTEXT, 120, nullptr));
    EXPECT_EQ(S_OK, host_.ShowTopic(HELP_CONTEXT, 7, nullptr));  // unlisted: the index
    EXPECT_EQ(S_OK, host_.ShowTopic(HELP_FINDER, 0, nullptr));
    EXPECT_EQ(S_OK, host_.ShowTopic(HELP_INDEX, 0, nullptr));
    const std::vector<std::vector<std::string>> expected = {
        {"xdg-open", url("mixing/console.html") + "#faders"},
        {"xdg-open", url("mixing/console.html")},
        {"xdg-open", url("index.html")},
        {"xdg-open", url("index.html")},
        {"xdg-open", url("index.html")},
    };
    EXPECT_EQ(expected, launches_);
}

TEST_F(FolderHelpTest, ShellCharactersStayInsideOneArgument) {
    EXPECT_EQ(S_OK, host_.ShowPage(u"a;b $(x).html"));
    ASSERT_EQ(1u, launches_.size());
    // Two entries mean the viewer and one address. In that address ; becomes %3B, $ becomes %24
    // and the brackets %28 and %29, so nothing splits it.
    ASSERT_EQ(2u, launches_[0].size());
    EXPECT_EQ("file://" + tmp_.path().string() + "/Vexil%20help/a%3Bb%20%24%28x%29.html",
              launches_[0][1]);
}

TEST_F(FolderHelpTest, RefusedPagesShowNothing) {
    EXPECT_EQ(E_FAIL, host_.ShowPage(u"../secret.html"));
    // Steps into a folder that exists and then climbs two levels, ending at the same outside page
    // as the line above. The next case names that page by its absolute path.
    EXPECT_EQ(E_FAIL, host_.ShowPage(u"mixing/../../secret.html"));
    EXPECT_EQ(
        E_FAIL,
        host_.ShowPage(platform::text::fromUtf8((tmp_.path() / "secret.html").string()).c_str()));
    EXPECT_EQ(E_FAIL, host_.ShowPage(u"missing.html"));
    EXPECT_EQ(E_FAIL, host_.ShowTopic(HELP_CONTEXT, 300, nullptr));  // listed but missing
    // Popup text and closing have no page to open, so both report failure without starting the
    // viewer.
    EXPECT_EQ(E_FAIL, host_.ShowTopic(HELP_CONTEXTPOPUP, 5, nullptr));
    EXPECT_EQ(E_FAIL, host_.ShowTopic(HELP_QUIT, 0, nullptr));
    EXPECT_TRUE(launches_.empty());
}

TEST(HelpLauncher, SpawnsWithoutAShell) {
    // The second entry must reach the program as plain text; a shell would take it as a further
    // command.
    EXPECT_TRUE(foundation::LaunchDesktopViewer({"true", "; exit 1"}));
    // A program that cannot be started has to be reported to the caller, as does an empty list,
    // which names no program at all.
    EXPECT_FALSE(foundation::LaunchDesktopViewer({"no-such-viewer-program"}));
    EXPECT_FALSE(foundation::LaunchDesktopViewer({}));
}

}  // namespace
