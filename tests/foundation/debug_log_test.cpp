// The debug-log client: silent without a server, and with a fake server the
// exact lines, levels and channels it writes, truncation, quiet mode, the
// assertion-burst question and the server going away.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/threads/debug_log.h"
#include "platform/com/task_mem.h"
#include "platform/system/clock.h"

namespace {

// Drives CDebugLog against two in-memory fakes. FakeLogServer stores what the client writes as
// Line records, and FakeUi stores message boxes and counts window flashes. The DebugLogTest
// fixture installs the UI before each test, and a test then attaches the server, usually through
// AttachLoud, because a log starts out quiet. Tests act on the log and then compare the recorded
// lines, boxes and reference counts. The UI pointer and the application log are shared by the
// whole process, so both have to be put back before the fakes go away.
struct Line {
    std::int32_t channel;
    std::int32_t level;
    std::u16string text;
    bool operator==(const Line&) const = default;
};

// Lets a failed comparison print a Line readably. CR and LF are spelled out because some expected
// texts differ only in their line ending.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    std::string t;
    for (char16_t c : l.text)
        t += c == '\r'   ? std::string("\\r")
             : c == '\n' ? std::string("\\n")
                         : std::string(1, char(c));
    return os << "{ch " << l.channel << " lvl " << l.level << " \"" << t << "\"}";
}

class FakeLogServer : public ILogServer {
public:
    std::vector<Line> lines;
    std::vector<std::u16string> registered;
    // Handed back by GetChannelName whatever name was registered, so a test can tell which of the
    // two ends up in the line prefix.
    std::u16string channelName = u"SequencerEngine";
    std::int32_t filteredMask = 0;  // levels the server does not want
    // Starts at 1 for the fixture's own reference; Release only counts down and deletes nothing,
    // as the server is a plain fixture member.
    int refs = 1;
    int stops = 0;
    int disconnects = 0;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Echoes the argument as the result, so one CallServer check covers both the value going in
    // and the value coming out.
    HRESULT Request(std::intptr_t argument) override { return static_cast<HRESULT>(argument); }
    HRESULT RegisterChannel(const WCHAR* name, std::int32_t* outChannel) override {
        // Channels are numbered from 7 (1 + 6), which keeps a registered channel distinct from
        // channel 0, where LogPrintf writes.
        registered.push_back(name != nullptr ? name : u"(none)");
        *outChannel = static_cast<std::int32_t>(registered.size()) + 6;
        return S_OK;
    }
    // Levels are single bits tested against the mask. S_FALSE is also a success code, so a caller
    // has to compare with S_OK and not just test for failure.
    HRESULT IsFiltered(std::int32_t, std::int32_t level) override {
        return (level & filteredMask) != 0 ? S_FALSE : S_OK;
    }
    HRESULT SetLevelMask(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT GetChannelName(std::int32_t, WCHAR** outName) override {
        // Room for the terminator too: 15 characters make 16 * 2 = 32 bytes. The block comes from
        // the COM task allocator, so the caller has to free it with CoTaskMemFree.
        const std::size_t bytes = (channelName.size() + 1) * sizeof(WCHAR);
        *outName = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        std::memcpy(*outName, channelName.c_str(), bytes);
        return S_OK;
    }
    HRESULT StopErrorLogging() override {
        ++stops;
        return S_OK;
    }
    HRESULT WriteLine(std::int32_t channel, std::int32_t level, const WCHAR* text) override {
        // The text is copied into the Line, so the record stays valid after the caller's buffer is
        // gone.
        lines.push_back({channel, level, text});
        return S_OK;
    }
    HRESULT Disconnect() override {
        ++disconnects;
        return S_OK;
    }
    HRESULT GetCount(std::int32_t kind, std::int32_t* outCount) override {
        std::int32_t n = 0;
        for (const Line& l : lines)
            n += kind == 1 && l.level == 1 ? 1 : 0;
        *outCount = n;
        return S_OK;
    }
};

class FakeUi : public IDebugLogUi {
public:
    int flashes = 0;
    std::vector<std::u16string> boxes;  // caption + "|" + text
    bool answerRetry = true;

    // The count and interval are checked here, so each flash in a test verifies them without
    // further code.
    void FlashMainWindow(unsigned count, unsigned intervalMs) override {
        EXPECT_EQ(count, 8u);
        EXPECT_EQ(intervalMs, 75u);
        ++flashes;
    }
    void ShowExclamation(std::u16string_view caption, std::u16string_view text) override {
        boxes.push_back(std::u16string(caption) + u"|" + std::u16string(text));
    }
    // Records into the same list as ShowExclamation, so boxes.size() counts both kinds; the answer
    // is whatever the test set beforehand.
    bool AskRetry(std::u16string_view caption, std::u16string_view text) override {
        boxes.push_back(std::u16string(caption) + u"|" + std::u16string(text));
        return answerRetry;
    }
};

class DebugLogTest : public testing::Test {
protected:
    FakeLogServer server;
    FakeUi ui;
    CDebugLog log;

    void SetUp() override { CDebugLog::SetUi(&ui); }
    // Closes the log while the server still exists, then clears the static UI pointer, which would
    // otherwise outlive this fixture's FakeUi.
    void TearDown() override {
        log.Close();
        CDebugLog::SetUi(nullptr);
    }
    // A failed ASSERT_EQ leaves only this helper, not the calling test, and the log then stays
    // quiet.
    void AttachLoud() {
        ASSERT_EQ(log.Attach(&server, u"SequencerEngine"), S_OK);
        log.SetQuiet(false);
    }
};

TEST_F(DebugLogTest, WithoutAServerNothingIsWritten) {
    EXPECT_EQ(log.Open("Vexil"), 0);
    EXPECT_EQ(log.GetServer(), nullptr);
    EXPECT_EQ(log.GetChannel(), -1);
    log.SetQuiet(false);
    log.Trace("x %d", 1);
    log.Warning(u"y");
    EXPECT_EQ(log.AssertFailed("a", "f.cpp", 1), 0);
    EXPECT_EQ(log.CheckFailed("a", "f.cpp", 1), 0);
    EXPECT_EQ(CDebugLog::LogPrintf(nullptr, 4, "z"), 0);
    std::int32_t channel = -1;
    // The result 0 equals S_OK, so the untouched -1 is what shows that no channel was registered.
    EXPECT_EQ(CDebugLog::LogRegisterChannel(nullptr, u"AudioFileRenderer", &channel), 0);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(log.CallServer(3), E_FAIL);
    EXPECT_FALSE(log.IsLevelOn(4));
    EXPECT_EQ(CDebugLog::OpenLogServer(0, 1), nullptr);
    EXPECT_EQ(log.Close(), 1);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(ui.flashes, 1);  // the failed assertion still flashes the window

    // A verification box does not need a server.
    log.SetShowVerifyBox(true);
    EXPECT_EQ(log.VerifyFailed("ok", "seq.cpp", 9), 0);
    // The quotes are empty because no server has supplied a channel name; the name given to Open
    // does not appear.
    EXPECT_EQ(
        ui.boxes,
        (std::vector<std::u16string>{u"VERIFY failed!|seq.cpp(9)['']: Verify 'ok' failed.\r\n"}));
}

TEST_F(DebugLogTest, LineFormatsLevelsAndChannels) {
    AttachLoud();
    ASSERT_EQ(server.registered, (std::vector<std::u16string>{u"SequencerEngine"}));
    const std::int32_t ch = log.GetChannel();
    EXPECT_EQ(ch, 7);
    struct Case {
        std::function<void()> act;
        Line expect;
    };
    const Case cases[] = {
        {[&] { log.Trace("n=%d %s", 5, "five"); }, {ch, 4, u"TRACE[SequencerEngine]: n=5 five"}},
        {[&] { log.Warning("%04x", 255); }, {ch, 2, u"WARNING[SequencerEngine]: 00ff"}},
        {[&] { log.FixMe("%hs", "later"); }, {ch, 8, u"FIXME[SequencerEngine]: later"}},
        {[&] { log.Trace(u"%s=%d", u"w", -1); }, {ch, 4, u"TRACE[SequencerEngine]: w=-1\r"}},
        {[&] { log.FixMe(u"%ls", u"soon"); }, {ch, 8, u"FIXME[SequencerEngine]: soon\r"}},
        {[&] { log.AssertFailed("a > b", "seq.cpp", 42); },
         {ch, 1, u"seq.cpp(42)['SequencerEngine']: Assertion 'a > b' failed.\r\n"}},
        {[&] { log.VerifyFailed("ok", "seq.cpp", 7); },
         {ch, 1, u"seq.cpp(7)['SequencerEngine']: Verify 'ok' failed.\r\n"}},
        {[&] { log.CheckFailed("p != 0", "trk.cpp", 3); },
         {ch, 2, u"trk.cpp(3)['SequencerEngine']: 'p != 0' failed.\r\n"}},
        {[&] { CDebugLog::LogPrintfEx(&server, 3, 8, "%d-%d-%d-%d", 1, 2, 3, 4); },
         {3, 8, u"1-2-3-4"}},
        {[&] { CDebugLog::LogPrintf(&server, 4, "caf\xe9 %u", 7u); }, {0, 4, u"caf\u00e9 7"}},
    };
    for (const Case& c : cases) {
        server.lines.clear();
        c.act();
        // Stops unless exactly one line arrived, which also guards the lines[0] access below.
        ASSERT_EQ(server.lines.size(), 1u) << c.expect;
        EXPECT_EQ(server.lines[0], c.expect);
    }
    EXPECT_TRUE(log.IsLevelOn(4));
    EXPECT_EQ(log.CallServer(0x1234), 0x1234);
}

TEST_F(DebugLogTest, QuietAndFilteredLevelsWriteNothing) {
    ASSERT_EQ(log.Attach(&server, u"SequencerEngine"), S_OK);
    ASSERT_TRUE(log.IsQuiet());  // the default
    log.Trace("t");
    log.Warning(u"w");
    log.FixMe("f");
    log.VerifyFailed("v", "f.cpp", 1);
    log.CheckFailed("c", "f.cpp", 1);
    EXPECT_TRUE(server.lines.empty());
    log.AssertFailed("a", "f.cpp", 1);  // assertions ignore quiet
    EXPECT_EQ(server.lines.size(), 1u);

    server.lines.clear();
    server.filteredMask = 4;
    EXPECT_FALSE(log.IsLevelOn(4));
    // True although the log is still quiet: this asks about the server's filter, and 2 & 4 is 0.
    EXPECT_TRUE(log.IsLevelOn(2));
    EXPECT_EQ(CDebugLog::LogPrintf(&server, 4, "filtered"), 0);
    // Level 2 passes the filter, so it is the null format alone that stops this line.
    EXPECT_EQ(CDebugLog::LogPrintf(&server, 2, nullptr), 0);
    EXPECT_TRUE(server.lines.empty());
}

TEST_F(DebugLogTest, LongLinesAreCutAndTerminated) {
    AttachLoud();
    const std::string longText(600, 'x');
    log.Trace("%s", longText.c_str());
    ASSERT_EQ(server.lines.size(), 1u);
    // kMaxLine counts the terminator, so at most kMaxLine - 1 characters reach the server. The
    // 24-character prefix stays whole and the cut falls at the end.
    EXPECT_EQ(server.lines[0].text.size(), CDebugLog::kMaxLine - 1);
    EXPECT_EQ(server.lines[0].text.substr(0, 24), u"TRACE[SequencerEngine]: ");

    log.SetShowVerifyBox(true);
    log.VerifyFailed(longText.c_str(), "f.cpp", 1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    // The box text has its own limit of 255 characters; the caption and the bar added by FakeUi
    // are not part of it.
    EXPECT_EQ(ui.boxes[0].size(), std::u16string(u"VERIFY failed!|").size() + 255);
}

// A name pasted into the format string would let its %d consume the 3 and leave %s without an
// argument.
TEST_F(DebugLogTest, ChannelNameIsTextNotFormat) {
    server.channelName = u"50%d%s";
    AttachLoud();
    log.Trace("x=%d", 3);
    ASSERT_EQ(server.lines.size(), 1u);
    EXPECT_EQ(server.lines[0].text, u"TRACE[50%d%s]: x=3");
}

TEST_F(DebugLogTest, AssertionBurstAsksOncePerInterval) {
    // The clock is never passed to the log, yet it governs the intervals below, so the test runs
    // without real waiting.
    platform::ManualClock clock(10000);
    AttachLoud();
    log.SetShowVerifyBox(true);  // no flashing in the way
    for (int i = 0; i < 6; ++i) {
        log.AssertFailed("burst", "f.cpp", i);
        clock.advance(100);
    }
    EXPECT_TRUE(ui.boxes.empty());  // six since the check at 10000
    // Six steps of 100 plus 500 put the clock at 11100, which is 1100 ms after the check at 10000.
    clock.advance(500);             // more than 1000 ms after that check
    // A false answer means cancel, which the log passes on as StopErrorLogging.
    ui.answerRetry = false;
    log.AssertFailed("burst", "f.cpp", 7);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0],
              u"Too many logged assertions|A large number of assertions were logged in a very "
              u"short time frame.\nThis may indicate an fatal error condition in the "
              u"application.\nDo you wish to retry or cancel error logging?");
    EXPECT_EQ(server.stops, 1);
    // The next check is at least 1000 ms away, however many follow.
    for (int i = 0; i < 10; ++i)
        log.AssertFailed("burst", "f.cpp", i);
    // Now 12100, exactly 1000 ms after the question at 11100. The interval has to be exceeded, so
    // only the extra millisecond below brings the second box.
    clock.advance(1000);
    log.AssertFailed("burst", "f.cpp", 0);
    EXPECT_EQ(ui.boxes.size(), 1u);
    clock.advance(1);
    log.AssertFailed("burst", "f.cpp", 0);
    EXPECT_EQ(ui.boxes.size(), 2u);
}

TEST_F(DebugLogTest, ServerClosingDetachesAndIdentityAnswers) {
    AttachLoud();
    EXPECT_EQ(server.refs, 2);
    void* p = nullptr;
    ASSERT_EQ(log.QueryInterface(platform::com::uuidof<IZrbLogClientAdvise>(), &p), S_OK);
    EXPECT_EQ(p, static_cast<IZrbLogClientAdvise*>(&log));
    ASSERT_EQ(log.QueryInterface(platform::com::uuidof<IUnknown>(), &p), S_OK);
    // An unknown interface has to clear the out pointer and take no reference; the two successful
    // queries raised the count from 1 to 3, which the releases below undo.
    EXPECT_EQ(log.QueryInterface(platform::com::uuidof<IClassFactory>(), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(log.Release(), 2u);
    EXPECT_EQ(log.Release(), 1u);

    // The log disconnects, gives up its reference (2 -> 1) and forgets the server, so the later
    // Trace has nowhere to go.
    EXPECT_EQ(log.OnLogServerClosing(), S_OK);
    EXPECT_EQ(server.disconnects, 1);
    EXPECT_EQ(server.refs, 1);
    EXPECT_EQ(log.GetServer(), nullptr);
    log.Trace("after");
    EXPECT_TRUE(server.lines.empty());
}

TEST_F(DebugLogTest, RegisterChannelAndGlobalTrace) {
    std::int32_t channel = -1;
    EXPECT_EQ(CDebugLog::LogRegisterChannel(&server, u"VUMeterSvrAddFrame", &channel), S_OK);
    EXPECT_EQ(channel, 7);
    // A null name is passed through to the server, which still assigns a channel, now 8.
    EXPECT_EQ(CDebugLog::LogRegisterChannel(&server, nullptr, &channel), S_OK);
    EXPECT_EQ(server.registered.back(), u"(none)");

    CDebugLog& app = foundation::AppLog();
    CDebugLog::GlobalTrace(channel, "lost %d", 1);  // no server on the application log
    EXPECT_TRUE(server.lines.empty());
    ASSERT_EQ(app.Attach(&server, u"Vexil"), S_OK);
    app.SetQuiet(false);
    // The line goes out on the channel given here, not on the one Attach registered, and carries
    // no TRACE prefix.
    CDebugLog::GlobalTrace(5, "frame %d", 2);
    app.SetQuiet(true);
    CDebugLog::GlobalTrace(5, "quiet %d", 3);
    // The application log outlives this test, so it has to let go of the fixture's server, and
    // quiet is already back at its default.
    app.Close();
    EXPECT_EQ(server.lines, (std::vector<Line>{{5, 4, u"frame 2"}}));
}

}  // namespace
