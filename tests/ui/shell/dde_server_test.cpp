// The program's DDE server, asked through the client half as another program would: the topic,
// every item in CF_TEXT, executes with and without a project and while script text runs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/script_text.h"
#include "platform/ui/application.h"
#include "platform/ui/dde_client.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/dde_client_pump.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/ui_app_fixture.h"
#include "platform/system/thread.h"
#include "ui/shell/dde_server.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"
#include "tests/ui/shell/quiet_startup_log.h"

namespace {

using platform::dde::DdeClient;
using Bytes = std::vector<std::uint8_t>;
using vexil_test::runDdeClient;

// Stands in for the script engine. Tests set running, succeed and leave to choose its answers, and
// read ran and documents to see what the server passed on.
class FakeScripts final : public IScriptTextRunner {
public:
    bool IsScriptRunning() const override { return running; }
    bool RunScriptTextWithWaitCursor(IProjectDocument* document, const char* text, std::size_t length,
                                     WCHAR* returnMessage, int cchReturn) override {
        // Built from the given length and not from a terminator, so a zero byte counted into the
        // length would show up in the comparison.
        ran.emplace_back(text, length);
        documents.push_back(document);
        std::u16string message = leave;
        // cchReturn includes the terminator: with room for 64, a message of 100 characters is cut
        // to 63. This needs a cchReturn of at least 1.
        if (static_cast<int>(message.size()) >= cchReturn) message.resize(cchReturn - 1);
        std::copy(message.begin(), message.end(), returnMessage);
        // After the cut the size is at most cchReturn - 1, so the terminator always fits.
        returnMessage[message.size()] = 0;
        return succeed;
    }
    bool running = false;
    bool succeed = true;
    std::u16string leave = u"done";
    std::vector<std::string> ran;
    std::vector<IProjectDocument*> documents;
};

// Used both for the scripts sent and for the answers expected, so the two sides share one
// encoding.
Bytes text(const char* s) { return DdeClient::textData(s); }

// The server reads playing, active and scripts when a request arrives, so a test changes the
// program's state by assigning these members between two conversations.
class DdeServerShellTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        // The callbacks capture this and the server keeps a pointer to scripts, so the
        // registration must not outlive the fixture.
        ASSERT_TRUE(shell::RegisterDdeServer(
            {[this] { return playing; }, [this] { return active; }, &scripts}));
    }
    void TearDown() override {
        // Before the base class teardown, so that the server is gone while the application it was
        // registered in still stands.
        shell::UnregisterDdeServer();
        UiAppTest::TearDown();
    }
    // One conversation on "System": the work's answer.
    template <class Work>
    auto onSystem(Work work) {
        // The client lives inside the callback, so each call is a conversation of its own that
        // ends with it. The connection check is not fatal because ASSERT cannot be used in a
        // lambda that returns a value.
        return runDdeClient([work] {
            DdeClient client;
            EXPECT_TRUE(client.connect(u"WINBRUX", u"System"));
            return work(client);
        });
    }
    // An empty optional means the server gave no data, which differs from an item whose text is
    // empty, such as ReturnMessage before a script has run.
    std::optional<Bytes> request(const char16_t* item, std::uint32_t format = CF_TEXT) {
        return onSystem([item, format](DdeClient& c) { return c.request(item, format); });
    }
    std::optional<std::uint32_t> execute(const char* script) {
        return onSystem([script](DdeClient& c) { return c.execute(text(script)); });
    }

    vexil_test::ScopedConfigFolder home;
    FakeScripts scripts;
    vexil_test::FakeProjectDocument document;
    bool playing = false;
    IProjectDocument* active = nullptr;
};

TEST_F(DdeServerShellTest, OnlyTheSystemTopicConnects) {
    const auto answers = runDdeClient([] {
        DdeClient a, b, c;
        // The names match in either letter case, but a topic other than System gets no
        // conversation even with the right service name.
        return std::vector<bool>{a.connect(u"WINBRUX", u"System"), b.connect(u"winbrux", u"SYSTEM"),
                                 c.connect(u"WINBRUX", u"Project")};
    });
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
}

TEST_F(DdeServerShellTest, EveryItemAnswersInText) {
    // Both SysItems and TopicItemList answer this same tab-separated list.
    const std::string list = "Topics\tSysItems\tFormats\tTopicItemList\tPlaying\tReturnMessage\tStatus";
    const struct {
        const char16_t* item;
        std::string answer;
    } items[] = {
        {u"Status", "Ready"},  {u"status", "Ready"},  {u"Playing", "No"},   {u"ReturnMessage", ""},
        {u"Topics", "System"}, {u"SysItems", list},   {u"Formats", "TEXT"}, {u"TopicItemList", list},
    };
    for (const auto& i : items) {
        const auto got = request(i.item);
        // Narrows the item name character by character for the message, which works because the
        // names are plain ASCII.
        ASSERT_TRUE(got.has_value()) << std::string(i.item, i.item + std::char_traits<char16_t>::length(i.item));
        EXPECT_EQ(*got, text(i.answer.c_str()));
    }
    // Another format, or an item of no table, gets no data.
    EXPECT_FALSE(request(u"Status", 2).has_value());
    EXPECT_FALSE(request(u"Topics", 13).has_value());
    EXPECT_FALSE(request(u"Tempo").has_value());
    // State items follow the program.
    playing = true;
    // Status follows the script runner and Playing the playing flag, each on its own.
    scripts.running = true;
    EXPECT_EQ(request(u"Playing"), text("Yes"));
    EXPECT_EQ(request(u"STATUS"), text("Busy"));
}

TEST_F(DdeServerShellTest, ExecuteRunsScriptTextOnTheActiveProject) {
    // No project: not processed, and nothing runs.
    EXPECT_EQ(execute("a"), std::optional<std::uint32_t>(DDE_FNOTPROCESSED));
    EXPECT_TRUE(scripts.ran.empty());

    active = &document;
    EXPECT_EQ(execute("(message \"hi\")"), std::optional<std::uint32_t>(DDE_FACK));
    ASSERT_EQ(scripts.ran, std::vector<std::string>{"(message \"hi\")"});  // up to the zero byte
    EXPECT_EQ(scripts.documents.back(), &document);
    EXPECT_EQ(request(u"ReturnMessage"), text("done"));

    // A failing script answers busy and leaves its message, cut to the buffer's 63 characters.
    scripts.succeed = false;
    scripts.leave = std::u16string(100, u'x');
    // A failed script and a refused one give the same status. Only the log and the message tell
    // them apart: this one did run.
    EXPECT_EQ(execute("b"), std::optional<std::uint32_t>(DDE_FBUSY));
    // The 63 characters are a 64-character buffer less its terminator.
    EXPECT_EQ(request(u"ReturnMessage"), text(std::string(63, 'x').c_str()));

    // While script text runs: busy, not run, and the last message is gone.
    scripts.running = true;
    EXPECT_EQ(execute("c"), std::optional<std::uint32_t>(DDE_FBUSY));
    // Still the first script and "b"; the third never reached the runner.
    EXPECT_EQ(scripts.ran.size(), 2u);
    EXPECT_EQ(request(u"ReturnMessage"), text(""));
}

TEST_F(DdeServerShellTest, PokesAndAdvisesAreRefused) {
    active = &document;
    const auto answers = onSystem([](DdeClient& c) {
        // The two calls are function arguments, so their order is not fixed; neither depends on
        // the other. The poked text differs from the real status, so the request below would show
        // a poke that had taken effect.
        return std::make_pair(c.poke(u"Status", CF_TEXT, text("Busy")), c.adviseStart(u"Playing", CF_TEXT));
    });
    EXPECT_EQ(answers.first, std::optional<std::uint32_t>(DDE_FNOTPROCESSED));
    EXPECT_EQ(answers.second, std::optional<std::uint32_t>(0));
    EXPECT_EQ(request(u"Status"), text("Ready"));
}

using DdeLoopStartupLog = shell_test::QuietStartupLog;

// The application's loop serves the DDE service while it runs, and only then.
TEST(DdeServerInTheLoop, RunServesTheServiceUntilTheLoopEnds) {
    vexil_test::ScopedConfigFolder home;
    ASSERT_TRUE(platform::ui::startApplication());
    DdeLoopStartupLog log;
    CQuorvaneAppParts parts;
    auto app = std::make_unique<CQuorvaneApp>(log, std::move(parts));
    // The flag behind the "Yes" that the client expects further down.
    app->m_bPlaying = 1;
    // Taken here because the same call inside the lambda would give the worker's id, and WM_QUIT
    // would never reach this loop.
    const std::uint32_t uiThread = GetCurrentThreadId();
    // Must be a real thread: Run blocks this one, and a deferred task would only start at get(),
    // after a loop that nothing had ended.
    auto asked = std::async(std::launch::async, [uiThread] {
        DdeClient client;
        std::optional<Bytes> playing;
        // The server comes up once the loop starts.
        for (int i = 0; i < 5000 && !client.connect(u"WINBRUX", u"System"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (client.connected()) playing = client.request(u"Playing", CF_TEXT);
        // Posted even when no connection came about. The loop then still ends, and the test fails
        // on the empty answer instead of hanging.
        PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
        return playing;
    });
    app->Run();
    EXPECT_EQ(asked.get(), text("Yes"));
    // The application object still exists here, so it is the end of the loop and not its
    // destruction that withdraws the service.
    EXPECT_FALSE(runDdeClient([] { return DdeClient(500).connect(u"WINBRUX", u"System"); }));
    app.reset();
    platform::ui::destroyThreadWindows();
}

}  // namespace
