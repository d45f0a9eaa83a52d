// The DDE layer: the frame reader against well-formed and hostile bytes, and a server instance
// answering the client half over its socket, with the callback on the UI thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/thread.h"
#include "platform/ui/dde.h"
#include "platform/ui/dde_client.h"
#include "platform/ui/dde_frame.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/dde_client_pump.h"
#include "tests/support/ui_app_fixture.h"

namespace {

using platform::dde::DdeClient;
using platform::dde::Frame;
using platform::dde::FrameKind;
using platform::dde::ReadStatus;
using vexil_test::runDdeClient;

// Each cast keeps the low eight bits of the shifted value, so the low byte comes first whatever
// the host's byte order: 0x0102 becomes 2, 1, 0, 0.
std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The length prefix counts the body without its own four bytes, so framed({9}) gives 1, 0, 0, 0,
// 9.
std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out = le32(static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Each frame must survive encoding and reading unchanged and use up exactly its own bytes. The
// same bytes less the last one must read as NeedMore rather than Invalid, because a socket may
// deliver a frame in pieces.
TEST(DdeFrame, EveryKindReadsBackAsWritten) {
    std::vector<Frame> frames(6);
    frames[0].kind = FrameKind::Connect, frames[0].service = u"WINBRUX", frames[0].topic = u"System";
    frames[1].kind = FrameKind::Request, frames[1].format = 1, frames[1].item = u"Status";
    frames[2].kind = FrameKind::Execute, frames[2].data = {'a', 0};
    // The item has a letter outside ASCII, so a text encoding that drops or narrows such letters
    // fails the comparison.
    frames[3].kind = FrameKind::Poke, frames[3].format = 7, frames[3].item = u"\u00e9x", frames[3].data = {1, 2, 3};
    frames[4].kind = FrameKind::Reply, frames[4].result = 0x8000;
    // The two replies cover both settings of hasData: this one carries a bare result, the next one
    // data.
    frames[5].kind = FrameKind::Reply, frames[5].hasData = true, frames[5].data = {'N', 'o', 0};
    for (const Frame& f : frames) {
        const auto bytes = platform::dde::encodeFrame(f);
        Frame back;
        std::size_t used = 0;
        ASSERT_EQ(platform::dde::readFrame(bytes.data(), bytes.size(), back, used), ReadStatus::Complete);
        EXPECT_EQ(used, bytes.size());
        EXPECT_EQ(back, f);
        EXPECT_EQ(platform::dde::readFrame(bytes.data(), bytes.size() - 1, back, used), ReadStatus::NeedMore);
    }
    // The header is little-endian: a request for "A" is 13 bytes of body.
    Frame r;
    // The expected bytes are the length 9 in four bytes, the kind 2, the format 1 in four bytes,
    // the character count 1 in two, then 'A' in two: 4 + 1 + 4 + 2 + 2 = 13 in all.
    r.kind = FrameKind::Request, r.format = 1, r.item = u"A";
    EXPECT_EQ(platform::dde::encodeFrame(r),
              (std::vector<std::uint8_t>{9, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0, 'A', 0}));
}

// Invalid must come from the bytes at hand. An oversized header arrives here with no body behind
// it, and an answer of NeedMore would leave the caller waiting for gigabytes.
TEST(DdeFrame, HostileFramesAreRefusedBeforeAllocating) {
    const std::vector<std::uint8_t> execute = {3};
    // Builds a body of the kind byte 3 and a data count with no data after it, so a count above
    // zero points past the end. withData(5) gives 5, 0, 0, 0, 3, 5, 0, 0, 0.
    auto withData = [](std::uint32_t count) {
        std::vector<std::uint8_t> body = {3};
        const auto n = le32(count);
        body.insert(body.end(), n.begin(), n.end());
        return framed(body);
    };
    // Each entry breaks one rule of the format. The string count 0, 1 is 256 with the low byte
    // first, one over the limit; the 42 is left over after a format and an empty item; the flag
    // byte 2 is neither 0 nor 1.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty body", le32(0)},
        {"body over the bound", le32(0xFFFFFFF0u)},
        {"body just over the bound", le32(static_cast<std::uint32_t>(platform::dde::kMaxFrameBody + 1))},
        {"unknown kind", framed({9})},
        {"data count past the body", withData(5)},
        {"data count over the bound", withData(0x7FFFFFFFu)},
        {"string count over 255", framed({2, 1, 0, 0, 0, 0, 1})},
        {"bytes after the fields", framed({5, 1, 0, 0, 0, 0, 0, 42})},
        {"reply with a bad data flag", framed({129, 0, 0, 0, 0, 2})},
    };
    for (const auto& c : cases) {
        Frame f;
        std::size_t used = 0;
        EXPECT_EQ(platform::dde::readFrame(c.bytes.data(), c.bytes.size(), f, used), ReadStatus::Invalid) << c.what;
    }
}

// The test server's callback and what it saw.
struct Seen {
    // Kept in order of arrival and compared as a whole, so a missing, extra or misplaced
    // transaction fails a test.
    std::vector<UINT> types;
    std::vector<std::u16string> items;
    std::uint32_t thread = 0;
    // The callback is not passed its instance and reads it from here. Zero tells TearDown that
    // there is nothing to shut down.
    DWORD instance = 0;
    std::u16string lastExecute;
} g_seen;

// The buffer is zeroed first, so it still ends in a terminator if the query writes nothing.
std::u16string textOf(HSZ hsz) {
    WCHAR buffer[256] = {};
    DdeQueryStringW(g_seen.instance, hsz, buffer, 256, CP_WINUNICODE);
    return buffer;
}

// Plays the server. It notes the type and the thread before it answers, so refused transactions
// are recorded too. What the returned handle means depends on the type: a yes or no for a connect,
// a data handle or null for a request, an acknowledgement flag for an execute or a poke.
HDDEDATA testCallback(UINT type, UINT format, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    g_seen.types.push_back(type);
    g_seen.thread = GetCurrentThreadId();
    switch (type) {
        case XTYP_CONNECT: {
            // Comparing handles rather than text makes the topic match in any letter case, so a
            // client's "talk" is accepted. The handle made here holds a reference and is freed
            // before the return.
            HSZ talk = DdeCreateStringHandleW(g_seen.instance, u"Talk", CP_WINUNICODE);
            const bool accept = DdeCmpStringHandles(hsz1, talk) == 0;
            DdeFreeStringHandle(g_seen.instance, talk);
            return reinterpret_cast<HDDEDATA>(std::uintptr_t{accept});
        }
        case XTYP_REQUEST: {
            g_seen.items.push_back(textOf(hsz2));
            if (format != CF_TEXT) return nullptr;
            const std::string answer = "echo";
            // The length 5 takes in the terminating zero that c_str() supplies after the four
            // letters.
            return DdeCreateDataHandle(g_seen.instance, reinterpret_cast<const BYTE*>(answer.c_str()), 5, 0, hsz2,
                                       CF_TEXT, 0);
        }
        case XTYP_EXECUTE: {
            DWORD size = 0;
            const BYTE* p = DdeAccessData(data, &size);
            // Widens each byte to one UTF-16 unit and keeps the terminating zero, which is why the
            // test expects u"run" plus u'\0'. The data must be released again after the copy.
            g_seen.lastExecute.assign(p, p + size);
            DdeUnaccessData(data);
            return reinterpret_cast<HDDEDATA>(std::uintptr_t{DDE_FACK});
        }
        case XTYP_POKE:
        case XTYP_ADVSTART:
            // An advise start wants a plain yes or no; the nonzero DDE_FACK counts as yes, and the
            // client then sees 1.
            return reinterpret_cast<HDDEDATA>(std::uintptr_t{DDE_FACK});
        default:
            return nullptr;
    }
}

// Tests call start() themselves instead of relying on SetUp, because each chooses its own
// initialisation flags.
class DdeServerTest : public vexil_test::UiAppTest {
protected:
    void start(DWORD flags) {
        // The record is cleared before DdeInitializeW, which stores the new instance in it;
        // clearing it later would lose the instance.
        g_seen = Seen{};
        ASSERT_EQ(DdeInitializeW(&g_seen.instance, &testCallback, flags, 0), DMLERR_NO_ERROR);
        service_ = DdeCreateStringHandleW(g_seen.instance, u"TestSrv", CP_WINUNICODE);
        ASSERT_NE(DdeNameService(g_seen.instance, service_, nullptr, DNS_REGISTER), nullptr);
    }
    // The string handle goes before the instance it belongs to, and both go before the base
    // fixture is torn down.
    void TearDown() override {
        if (g_seen.instance) {
            DdeFreeStringHandle(g_seen.instance, service_);
            DdeUninitialize(g_seen.instance);
        }
        g_seen = Seen{};
        UiAppTest::TearDown();
    }
    // As a member it is in place before start() runs and goes only after TearDown has shut the
    // instance down.
    vexil_test::ScopedConfigFolder home_;
    HSZ service_ = nullptr;
};

TEST_F(DdeServerTest, StringHandlesIgnoreLetterCaseAndCountReferences) {
    start(0);
    HSZ a = DdeCreateStringHandleW(g_seen.instance, u"Status", CP_WINUNICODE);
    HSZ b = DdeCreateStringHandleW(g_seen.instance, u"STATUS", CP_WINUNICODE);
    HSZ c = DdeCreateStringHandleW(g_seen.instance, u"Playing", CP_WINUNICODE);
    // Both spellings share one handle, which now holds two references and takes two frees to die.
    EXPECT_EQ(a, b);
    EXPECT_EQ(DdeCmpStringHandles(a, b), 0);
    EXPECT_NE(DdeCmpStringHandles(a, c), 0);
    EXPECT_EQ(DdeCmpStringHandles(c, a), -DdeCmpStringHandles(a, c));
    EXPECT_EQ(textOf(b), u"Status");  // the first spelling stays
    ASSERT_TRUE(DdeFreeStringHandle(g_seen.instance, a));
    EXPECT_EQ(textOf(b), u"Status");  // one reference left
    ASSERT_TRUE(DdeFreeStringHandle(g_seen.instance, b));
    // With a null buffer the query returns the length of the text; zero shows that the handle died
    // with its second free.
    EXPECT_EQ(DdeQueryStringW(g_seen.instance, b, nullptr, 0, CP_WINUNICODE), 0u);
    EXPECT_FALSE(DdeFreeStringHandle(g_seen.instance, b));
    DdeFreeStringHandle(g_seen.instance, c);
}

TEST_F(DdeServerTest, ConversationRunsTheCallbackOnTheUiThread) {
    start(0);
    const auto result = runDdeClient([] {
        struct {
            bool refused, accepted;
            std::optional<std::vector<std::uint8_t>> text, bitmap;
            std::optional<std::uint32_t> execute, poke, advise;
        } r;
        DdeClient other;
        // The callback accepts only the topic Talk, so this attempt costs one XTYP_CONNECT and
        // gets no confirmation.
        r.refused = !other.connect(u"testsrv", u"Elsewhere") && !other.connected();
        DdeClient client;
        r.accepted = client.connect(u"testsrv", u"talk");  // names in any letter case
        r.text = client.request(u"Anything", CF_TEXT);
        r.bitmap = client.request(u"Anything", 2);
        r.execute = client.execute(DdeClient::textData("run"));
        r.poke = client.poke(u"x", CF_TEXT, {1});
        r.advise = client.adviseStart(u"x", CF_TEXT);
        return r;
    });
    EXPECT_TRUE(result.refused);
    EXPECT_TRUE(result.accepted);
    ASSERT_TRUE(result.text.has_value());
    EXPECT_EQ(*result.text, (std::vector<std::uint8_t>{'e', 'c', 'h', 'o', 0}));
    EXPECT_FALSE(result.bitmap.has_value());
    EXPECT_EQ(result.execute, std::optional<std::uint32_t>(DDE_FACK));
    EXPECT_EQ(g_seen.lastExecute, std::u16string(u"run") + u'\0');
    EXPECT_EQ(result.poke, std::optional<std::uint32_t>(DDE_FACK));
    EXPECT_EQ(result.advise, std::optional<std::uint32_t>(1));
    // The last callback must have run on the thread of this test, not on the one that ran the
    // client.
    EXPECT_EQ(g_seen.thread, GetCurrentThreadId());
    // The client's close reaches the server as a disconnect once the UI thread takes it.
    for (int i = 0; i < 500 && (g_seen.types.empty() || g_seen.types.back() != XTYP_DISCONNECT); ++i)
        runDdeClient([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); return 0; });
    // The first connect is the refused one, so a single confirmation follows the second. The two
    // requests are the text and format 2. If the loop above gives up after 500 rounds of 2 ms,
    // about a second, the missing disconnect fails this comparison.
    EXPECT_EQ(g_seen.types, (std::vector<UINT>{XTYP_CONNECT, XTYP_CONNECT, XTYP_CONNECT_CONFIRM, XTYP_REQUEST,
                                               XTYP_REQUEST, XTYP_EXECUTE, XTYP_POKE, XTYP_ADVSTART,
                                               XTYP_DISCONNECT}));
}

TEST_F(DdeServerTest, FailFlagsRefusePokesAndAdvisesWithoutAskingTheCallback) {
    // The two skip flags keep confirmations and disconnects out of the record, so the final check
    // does not depend on when the client's close arrives.
    start(CBF_FAIL_POKES | CBF_FAIL_ADVISES | CBF_SKIP_CONNECT_CONFIRMS | CBF_SKIP_DISCONNECTS);
    const auto result = runDdeClient([] {
        DdeClient client;
        EXPECT_TRUE(client.connect(u"TestSrv", u"Talk"));
        // C++ does not fix which of the two arguments is evaluated first, and the checks below
        // hold in either order.
        return std::make_pair(client.poke(u"x", CF_TEXT, {1}), client.adviseStart(u"x", CF_TEXT));
    });
    EXPECT_EQ(result.first, std::optional<std::uint32_t>(DDE_FNOTPROCESSED));
    EXPECT_EQ(result.second, std::optional<std::uint32_t>(0));
    EXPECT_EQ(g_seen.types, std::vector<UINT>{XTYP_CONNECT});
}

TEST_F(DdeServerTest, HostileBytesEndOnlyTheirConversation) {
    start(0);
    const auto ok = runDdeClient([] {
        DdeClient bad;
        EXPECT_TRUE(bad.connect(u"TestSrv", u"Talk"));
        // A header announcing four gigabytes: the server hangs up rather than waiting or allocating.
        const auto answer = bad.sendRaw(le32(0xFFFFFFF0u));
        DdeClient good;
        // The second client shows that the same server still accepts and answers after it has
        // dropped the first.
        return !answer.has_value() && bad.serverHungUp() && good.connect(u"TestSrv", u"Talk") &&
               good.request(u"x", CF_TEXT).has_value();
    });
    EXPECT_TRUE(ok);
}

TEST_F(DdeServerTest, SocketIsPrivateAndGoesWithTheService) {
    start(0);
    const auto path = platform::dde::serviceSocketPath(u"TESTSRV");
    // Client and server must derive the same path from any spelling of the name, or they would not
    // meet.
    EXPECT_EQ(path, platform::dde::serviceSocketPath(u"testsrv"));
    struct stat folder {}, sock {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(path.c_str(), &sock), 0);
    // The folder must be open to its owner and nobody else; the socket is checked only for having
    // no group or other bits.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(sock.st_mode & 0077, 0u);
    ASSERT_NE(DdeNameService(g_seen.instance, service_, nullptr, DNS_UNREGISTER), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(runDdeClient([] { return DdeClient(500).connect(u"TestSrv", u"Talk"); }));
    // The name can be registered again.
    ASSERT_NE(DdeNameService(g_seen.instance, service_, nullptr, DNS_REGISTER), nullptr);
    EXPECT_TRUE(runDdeClient([] { return DdeClient().connect(u"TestSrv", u"Talk"); }));
}

}  // namespace
