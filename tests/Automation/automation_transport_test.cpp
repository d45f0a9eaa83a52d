// The automation transport: its state rules, the first windows that PREROLL
// sends (loop off, short loop, a window across the loop end), the pump steps
// on the time server's clock, recording arm and disarm, and the pump thread,
// including a Stop/Start storm that must never lose automation playback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Automation/automation_doc.h"
#include "Automation/automation_transport.h"
#include "Automation/connection_groups.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_time_convert.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;
using vexil_test::FakeParamConnection;
using vexil_test::FakeParamGroup;
using vexil_test::SentWindow;
using Transport = CAutomationTransport;

constexpr GUID kRendered = platform::com::guidOf("00000000-0000-0000-0000-0000000000A1");
constexpr GUID kOther = platform::com::guidOf("00000000-0000-0000-0000-0000000000A2");
constexpr GUID kEnvelopeConn = platform::com::guidOf("00000000-0000-0000-0000-000000000201");
// Preroll plus buffer gives the reach of a first window. A PREROLL at position 2000 covers [2000,
// 3500], unless the loop cuts the window or replaces it.
constexpr std::int64_t kPreroll = 1000;
constexpr std::int64_t kBuffer = 500;

// A real document with one rendered group (its windows show what the
// transport sent) and one other group, a time server the test moves, and a
// transport.
class TransportTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests may use doc and transport
    // without checking them. The transport is left unbound, because some tests check the calls it
    // refuses before a document is set.
    void SetUp() override {
        doc = platform::com::MakeComObject<CAutomationDoc>();
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->Groups()->AddGroup(rendered.id, &rendered), S_OK);
        ASSERT_EQ(doc->Groups()->AddGroup(other.id, &other), S_OK);
        conn = FakeParamConnection::Make(kEnvelopeConn, CONNTYPE_ENVELOPE);
        conn->SetConnectionGroup(&rendered);
        ComPtr<IParamConnections> table;
        ASSERT_EQ(doc->QueryInterface(uuidof<IParamConnections>(),
                                      platform::com::ppvArg(table.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(table->Add(conn.Get()), S_OK);
        // The time server must be in place before Bind, since SetDocument answers E_INVALIDARG for
        // a document without one.
        ASSERT_EQ(doc->SetTimeServer(&clock), S_OK);
        transport = platform::com::MakeComObject<Transport>();
        ASSERT_TRUE(transport);
    }

    // Stop unbinds the document, so a test that prerolls again after a Stop must call this again
    // first. The ASSERT leaves just this helper. On a failure the test body goes on and fails at
    // its next call.
    void Bind() { ASSERT_EQ(transport->SetDocument(doc.Get()), S_OK); }
    void Loop(std::int64_t start, std::int64_t end) {
        ASSERT_EQ(doc->SetLoopProperties(1, start, end), S_OK);
    }

    // The groups and the clock are plain members whose addresses are given to the document. They
    // are declared before the smart pointers because members are destroyed in reverse order: the
    // transport goes first, then the document, and the objects they were pointed at go last.
    FakeParamGroup rendered{kRendered}, other{kOther};
    vexil_test::FakeTimeConvert clock;
    ComPtr<FakeParamConnection> conn;
    ComPtr<CAutomationDoc> doc;
    ComPtr<Transport> transport;
};

TEST_F(TransportTest, RefusesCallsOutOfOrderAndBadLengths) {
    EXPECT_EQ(transport->Start(), E_UNEXPECTED);
    // Stopping an idle transport is not an error. S_FALSE says there was nothing to stop, while
    // Start and PumpData in the same state fail.
    EXPECT_EQ(transport->Stop(), S_FALSE);
    EXPECT_EQ(transport->PumpData(), E_UNEXPECTED);
    EXPECT_EQ(transport->PREROLL(0, kPreroll, kBuffer), E_UNEXPECTED) << "no document";
    EXPECT_EQ(transport->GetRecordedCount(nullptr), E_POINTER);
    EXPECT_EQ(transport->GetDocument(nullptr), E_POINTER);

    auto clockless = platform::com::MakeComObject<CAutomationDoc>();
    // The refused document leaves the transport idle and unbound, which is why the Bind that
    // follows succeeds.
    EXPECT_EQ(transport->SetDocument(clockless.Get()), E_INVALIDARG);
    Bind();
    const std::int64_t lengths[][2] = {{0, kBuffer}, {kPreroll, 0}, {-1, kBuffer}, {kPreroll, -5}};
    for (const auto& l : lengths) {
        // Zero and negative values are refused for either length. Each refusal leaves the state
        // idle and the document bound, so the valid PREROLL further down needs no second Bind.
        EXPECT_EQ(transport->PREROLL(0, l[0], l[1]), E_INVALIDARG) << l[0] << "/" << l[1];
        EXPECT_EQ(transport->GetState(), Transport::kIdle);
    }
    // This is checked after the loop, so it shows that the lengths are tested before a window goes
    // out to the group.
    EXPECT_TRUE(rendered.Sent().empty());

    ASSERT_EQ(transport->PREROLL(0, kPreroll, kBuffer), S_OK);
    EXPECT_EQ(transport->GetState(), Transport::kReady);
    EXPECT_EQ(transport->SetDocument(nullptr), E_UNEXPECTED) << "only when idle";
    EXPECT_EQ(transport->PumpData(), E_UNEXPECTED) << "not yet running";
    // Start was never called here. Stop also works from the ready state, and it must, because
    // PREROLL has already opened the render pass that Stop closes.
    EXPECT_EQ(transport->Stop(), S_OK);
    EXPECT_EQ(transport->GetState(), Transport::kIdle);
    EXPECT_EQ(doc->IsRendering(), S_FALSE) << "Stop closes the render pass";
    ComPtr<IAutomationDoc> bound;
    EXPECT_EQ(transport->GetDocument(bound.GetAddressOf()), S_OK);
    EXPECT_FALSE(bound) << "Stop unbinds the document";
    EXPECT_EQ(transport->Start(), E_UNEXPECTED);
}

TEST_F(TransportTest, FirstWindowsFollowTheLoop) {
    struct Case {
        const char* what;
        std::int32_t loop;
        std::int64_t loopStart, loopEnd, position;
        std::vector<SentWindow> windows;
        Transport::WindowLimit limit;
    };
    // The expected windows carry the document's initial segment count as their last field, so a
    // change to that constant needs no change in the table.
    const std::uint32_t n = CAutomationDoc::kInitialSegments;
    // Without a loop the window is [position, position + 1500], sent as SEND. A loop of length
    // 2000 is just within two prerolls of 1000, so it goes out whole as LOOP [0, 2000], although
    // the position is 500. At position 2000 with a loop end of 3000, the window to 3500 is cut at
    // 3000 and followed by a full LOOP window of 1500 from the loop start, not just the 500 left
    // over. In the last case the loop of 1500 is short too, but position 0 lies outside it, so a
    // normal PREROLL window goes out with the short-loop limit.
    const Case cases[] = {
        {"loop off", 0, 0, 0, 2000, {{2000, 3500, SEND_TYPE::SEND, n}}, Transport::kLimitNormal},
        {"loop no longer than two prerolls",
         1,
         0,
         2000,
         500,
         {{0, 2000, SEND_TYPE::LOOP, n}},
         Transport::kLimitFixed},
        {"window across the loop end",
         1,
         0,
         3000,
         2000,
         {{2000, 3000, SEND_TYPE::PREROLL, n}, {0, 1500, SEND_TYPE::LOOP, n}},
         Transport::kLimitNormal},
        {"window from the loop start",
         1,
         1000,
         9000,
         1000,
         {{1000, 2500, SEND_TYPE::LOOP, n}},
         Transport::kLimitNormal},
        {"window inside the loop",
         1,
         0,
         9000,
         4000,
         {{4000, 5500, SEND_TYPE::PREROLL, n}},
         Transport::kLimitNormal},
        {"short loop ahead of the position",
         1,
         3000,
         4500,
         0,
         {{0, 1500, SEND_TYPE::PREROLL, n}},
         Transport::kLimitShortLoop},
    };
    for (const Case& c : cases) {
        // Each case builds its own group, document and transport, so the list of sent windows
        // starts empty. The group comes first because locals are destroyed in reverse order, and
        // the document was given its address.
        FakeParamGroup g{kRendered};
        auto d = platform::com::MakeComObject<CAutomationDoc>();
        ASSERT_EQ(d->Groups()->AddGroup(g.id, &g), S_OK);
        auto connection = FakeParamConnection::Make(kEnvelopeConn, CONNTYPE_ENVELOPE);
        connection->SetConnectionGroup(&g);
        ComPtr<IParamConnections> table;
        d->QueryInterface(uuidof<IParamConnections>(), platform::com::ppvArg(table.GetAddressOf()));
        ASSERT_EQ(table->Add(connection.Get()), S_OK);
        d->SetTimeServer(&clock);
        d->SetLoopProperties(c.loop, c.loopStart, c.loopEnd);
        auto t = platform::com::MakeComObject<Transport>();
        ASSERT_EQ(t->SetDocument(d.Get()), S_OK);
        ASSERT_EQ(t->PREROLL(c.position, kPreroll, kBuffer), S_OK) << c.what;
        EXPECT_EQ(g.Sent(), c.windows) << c.what;
        EXPECT_EQ(t->GetWindowLimit(), c.limit) << c.what;
        ASSERT_EQ(t->Start(), S_OK);
        if (c.limit == Transport::kLimitFixed) {
            // The whole loop is out: pumping does nothing, not even wake the thread.
            clock.now = 1'000'000;
            EXPECT_EQ(t->PumpData(), S_OK);
            // This call takes the pump step on the test's own thread. It shows that the step
            // itself sends nothing for a fixed window, whether or not PumpData would have woken
            // the thread.
            EXPECT_EQ(t->SendNextWindow(), S_OK);
            EXPECT_EQ(g.SentCount(), 1u) << c.what;
        }
        EXPECT_EQ(t->Stop(), S_OK);
        // The clock belongs to the fixture and is shared by the cases. The fixed case moves it to
        // 1000000, and without this reset the cases after it would start from that time.
        clock.now = 0;
    }
}

TEST_F(TransportTest, PumpStepsFollowTheClock) {
    Bind();
    ASSERT_EQ(transport->PREROLL(0, kPreroll, kBuffer), S_OK);  // [0, 1500], mark 0
    ASSERT_EQ(transport->Start(), S_OK);
    struct Step {
        std::int64_t now;
        std::vector<SentWindow> sent;  // windows this step sends
    };
    const std::uint32_t n = CAutomationDoc::kInitialSegments;
    // A step sends from the end of the last window over the time between the mark and the clock,
    // and then moves the mark on by one buffer, not to the clock. At 500 the step is 500 - 0,
    // giving [1500, 2000]. At 600 it is 600 - 500, giving [2000, 2100]. At 4000 it is 4000 - 1000
    // = 3000, cut to 2500, giving [2100, 4600].
    const Step steps[] = {
        {500, {{1500, 2000, SEND_TYPE::SEND, n}}},  // mark 0 -> 500
        {600, {{2000, 2100, SEND_TYPE::SEND, n}}},  // mark -> 1000
        // Running late: the window is more than preroll + 3 buffers ahead of the
        // mark, and the step is well over a buffer: shortened by one buffer.
        {4000, {{2100, 4600, SEND_TYPE::SEND, n}}},  // step 3000 - 500; mark -> 1500
        // Far ahead and barely late: skipped, the mark moves on.
        {2000, {}},  // mark -> 2000
    };
    // The window sent by PREROLL is already in the list. Starting from the present count lets each
    // step be compared with just the windows it added, including the step that adds none.
    std::size_t sent = rendered.SentCount();
    for (const Step& s : steps) {
        clock.now = s.now;
        // SendNextWindow runs on the test's thread, and PumpData is not called in this loop, so
        // the pump thread is not asked to take steps of its own that would disturb the expected
        // marks.
        EXPECT_EQ(transport->SendNextWindow(), S_OK) << s.now;
        const auto all = rendered.Sent();
        EXPECT_EQ(std::vector<SentWindow>(all.begin() + sent, all.end()), s.sent) << s.now;
        sent = all.size();
    }
    // E_ACCESSDENIED is a code that the state and argument checks in these tests do not use.
    // Getting it back from both calls shows that the clock's own failure is passed on unchanged.
    clock.refTimeResult = E_ACCESSDENIED;
    EXPECT_EQ(transport->SendNextWindow(), E_ACCESSDENIED);
    EXPECT_EQ(transport->PumpData(), E_ACCESSDENIED);
    clock.refTimeResult = S_OK;
    // S_OK rather than S_FALSE shows that the failed steps left the transport running.
    EXPECT_EQ(transport->Stop(), S_OK);
    EXPECT_EQ(transport->SendNextWindow(), E_UNEXPECTED) << "not running";
}

TEST_F(TransportTest, PumpStepWrapsAtTheLoopEnd) {
    Loop(0, 3000);
    Bind();
    ASSERT_EQ(transport->PREROLL(0, kPreroll, kBuffer), S_OK);  // LOOP [0, 1500]
    ASSERT_EQ(transport->Start(), S_OK);
    // The clock is 2000 past the mark at 0, and taking one buffer of 500 off leaves a step of
    // 1500. Because [1500, 3000] ends exactly at the loop end, one call sends two windows: the
    // rest of the loop, then the first window of the next pass.
    clock.now = 2000;  // step 2000 is late: 1500; [1500, 3000] reaches the loop end
    EXPECT_EQ(transport->SendNextWindow(), S_OK);
    const std::uint32_t n = CAutomationDoc::kInitialSegments;
    EXPECT_EQ(rendered.Sent(), (std::vector<SentWindow>{{0, 1500, SEND_TYPE::LOOP, n},
                                                        {1500, 3000, SEND_TYPE::SEND, n},
                                                        {0, 1500, SEND_TYPE::LOOP, n}}));
    // The clock has come back to the loop start: the next window follows it.
    clock.now = 200;
    EXPECT_EQ(transport->SendNextWindow(), S_OK);
    // The window begins at 1500, where the LOOP window of the new pass ended, not at the 3000
    // reached in the pass before.
    EXPECT_EQ(rendered.Sent().back(), (SentWindow{1500, 2200, SEND_TYPE::SEND, n}));
    EXPECT_EQ(transport->Stop(), S_OK);
}

TEST_F(TransportTest, ArmsAndDisarmsRecordingOnArmedGroups) {
    // The enabled flag is set before PREROLL because arming happens there, and the matching end of
    // recording happens in Stop. The disabled group must see neither call.
    rendered.recordEnabled = true;
    other.recordEnabled = false;
    Bind();
    ASSERT_EQ(transport->PREROLL(0, kPreroll, kBuffer), S_OK);
    EXPECT_EQ(rendered.initRecordCalls, 1);
    EXPECT_EQ(other.initRecordCalls, 0);
    EXPECT_TRUE(rendered.punches.empty()) << "touch recording punches nothing";
    ASSERT_EQ(transport->Start(), S_OK);
    ASSERT_EQ(transport->Stop(), S_OK);
    EXPECT_EQ(rendered.endRecordCalls, 1);
    EXPECT_EQ(other.endRecordCalls, 0);
    // The value -1 is one that a count cannot have, so a call that returned S_OK without writing
    // the count would be noticed.
    INT count = -1;
    // The count is read after Stop, when the document is already unbound, so the transport has to
    // keep the number itself.
    ASSERT_EQ(transport->GetRecordedCount(&count), S_OK);
    EXPECT_EQ(count, 1);

    // A group that recorded nothing is not counted; the next preroll starts
    // the count again.
    rendered.endRecordResult = S_FALSE;
    Bind();
    ASSERT_EQ(transport->PREROLL(0, kPreroll, kBuffer), S_OK);
    ASSERT_EQ(transport->GetRecordedCount(&count), S_OK);
    // Zero at this point comes from PREROLL, which clears the 1 left by the round before. Zero
    // after the Stop below comes from the group's S_FALSE.
    EXPECT_EQ(count, 0);
    ASSERT_EQ(transport->Stop(), S_OK);
    ASSERT_EQ(transport->GetRecordedCount(&count), S_OK);
    EXPECT_EQ(count, 0);

    // No recording: armed groups are left alone.
    ASSERT_EQ(doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED), S_OK);
    Bind();
    ASSERT_EQ(transport->PREROLL(0, kPreroll, kBuffer), S_OK);
    ASSERT_EQ(transport->Stop(), S_OK);
    // Three prerolls have run, but the third was with recording disabled, so both counters stay at
    // the 2 reached in the first two rounds. The second and third rounds never called Start, so
    // disarming depends on PREROLL and Stop alone.
    EXPECT_EQ(rendered.initRecordCalls, 2);
    EXPECT_EQ(rendered.endRecordCalls, 2);
}

TEST_F(TransportTest, RePrerollWhileRunningRendersFromTheNewPosition) {
    Bind();
    ASSERT_EQ(transport->PREROLL(0, kPreroll, kBuffer), S_OK);
    ASSERT_EQ(transport->Start(), S_OK);
    // While running, PREROLL ignores its length arguments. Lengths of 1 and 1 would otherwise be
    // valid and give [7000, 7002], whereas the kept 1000 and 500 give the [7000, 8500] expected
    // below. No Stop or new Bind is needed in between.
    EXPECT_EQ(transport->PREROLL(7000, 1, 1), S_OK) << "lengths are kept";
    EXPECT_EQ(transport->GetState(), Transport::kRunning);
    EXPECT_EQ(rendered.Sent().back(),
              (SentWindow{7000, 8500, SEND_TYPE::SEND, CAutomationDoc::kInitialSegments}));
    EXPECT_EQ(rendered.setNows.back(), (std::pair<std::int64_t, std::int64_t>{0, 7000}));
    EXPECT_EQ(transport->Stop(), S_OK);
}

TEST_F(TransportTest, PumpDataWakesThePumpThread) {
    Bind();
    ASSERT_EQ(transport->PREROLL(0, kPreroll * 1000, kBuffer * 1000), S_OK);
    ASSERT_EQ(transport->Start(), S_OK);
    // Not yet within 2 ms of the buffer's end: nothing is sent.
    clock.now = kBuffer * 1000 - Transport::kWakeAhead - 1;
    EXPECT_EQ(transport->PumpData(), S_OK);
    clock.now = kBuffer * 1000;
    EXPECT_EQ(transport->PumpData(), S_OK);
    // The window is sent on the pump thread, so the test has to wait for it. The first of the two
    // windows is the one PREROLL sent.
    ASSERT_TRUE(rendered.WaitForSent(2)) << "the pump thread never sent";
    EXPECT_EQ(rendered.Sent()[1],
              (SentWindow{1500000, 2000000, SEND_TYPE::SEND, CAutomationDoc::kInitialSegments}));
    EXPECT_EQ(transport->Stop(), S_OK);
    // This is counted after Stop, which waits for the thread to report itself parked, so a late
    // extra window would be included. One window came from PREROLL and one from the single wake.
    EXPECT_EQ(rendered.SentCount(), 2u);
}

// A Start that comes after Stop has seen the pump thread report itself parked,
// but before the thread really parks, must still resume it.
TEST_F(TransportTest, ResumeBeforeTheParkIsKept) {
    std::mutex mutex;
    std::condition_variable cv;
    bool reachedPark = false;
    bool letPark = false;
    // The hook runs on the pump thread just before it parks. It announces the arrival and then
    // blocks until the test allows the park. Waiting on the condition variable gives up the mutex,
    // which lets the test read and set the flags meanwhile. Both flags are cleared at the end, so
    // a later park would be held again.
    transport->SetParkHook([&] {
        std::unique_lock lock(mutex);
        reachedPark = true;
        cv.notify_all();
        cv.wait(lock, [&] { return letPark; });
        letPark = false;
        reachedPark = false;
    });
    constexpr std::int64_t kP = 1'000'000, kB = 500'000;
    Bind();
    ASSERT_EQ(transport->PREROLL(0, kP, kB), S_OK);
    ASSERT_EQ(transport->Start(), S_OK);
    // Stop can return although the hook holds the thread, because it waits for the thread's report
    // and not for the park itself. That gap is what this test keeps open.
    ASSERT_EQ(transport->Stop(), S_OK);  // the thread is held just before its park
    {
        std::unique_lock lock(mutex);
        // The predicate covers a thread that arrived before the test began to wait. The time limit
        // turns a thread that never gets here into a failure instead of a hang.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return reachedPark; }));
    }
    Bind();
    ASSERT_EQ(transport->PREROLL(0, kP, kB), S_OK);
    ASSERT_EQ(transport->Start(), S_OK);  // resumes a thread that has not parked yet
    {
        std::lock_guard lock(mutex);
        // The flag is set under the mutex so that the change cannot fall between the hook's test
        // of it and its sleep, which would lose the notification.
        letPark = true;
    }
    cv.notify_all();
    // Taken after the second PREROLL, whose window is already counted, so one more window can come
    // from the pump thread alone.
    const std::size_t before = rendered.SentCount();
    clock.now = kB;
    ASSERT_EQ(transport->PumpData(), S_OK);
    EXPECT_TRUE(rendered.WaitForSent(before + 1)) << "the early resume was lost";
    // Let any later park through, then stop.
    transport->SetParkHook(nullptr);
    EXPECT_EQ(transport->Stop(), S_OK);
}

// Every Start after a Stop must bring the pump thread back, however quickly
// they follow each other and whatever the thread was doing when Stop came.
class TransportStress : public TransportTest {};

// The separate suite name lets a gtest filter pick or leave out this longer test. A round binds,
// prerolls, starts, proves that one window arrives from the pump thread, and stops while the
// thread may be busy.
TEST_F(TransportStress, StopStartStormNeverLosesPlayback) {
    constexpr std::int64_t kP = 1'000'000, kB = 500'000;
    for (int i = 0; i < 300; ++i) {
        // The round before left the clock at 3 * kB. Each round needs it back at 0, so that
        // setting it to kB later marks the end of the first buffer.
        clock.now = 0;
        Bind();
        ASSERT_EQ(transport->PREROLL(0, kP, kB), S_OK) << i;
        ASSERT_EQ(transport->Start(), S_OK) << i;
        // The group's list is not cleared between rounds, so the wait is for one more than the
        // present count and not for a fixed number.
        const std::size_t before = rendered.SentCount();
        clock.now = kB;
        ASSERT_EQ(transport->PumpData(), S_OK);
        ASSERT_TRUE(rendered.WaitForSent(before + 1)) << "playback lost in round " << i;
        // Wake the thread again and stop at once, so that Stop often meets
        // it in the middle of a step.
        clock.now = 3 * kB;
        transport->PumpData();
        ASSERT_EQ(transport->Stop(), S_OK) << i;
    }
}

}  // namespace

namespace {

// The document stores only touch and no recording; this stand-in reports any
// record mode and punch times, and passes everything else to a real document.
class RecordModeDoc final : public IAutomationDoc {
public:
    explicit RecordModeDoc(CAutomationDoc* doc) : inner(doc) {}

    ComPtr<CAutomationDoc> inner;
    AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_TOUCH;
    std::int64_t punchIn = 0;
    std::int64_t punchOut = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Both identities must be answered here. Passing either one on would hand out the real
        // document, and the record mode and punch times set on this object would not be seen.
        // Other interfaces come straight from the inner document.
        if (riid == uuidof<IUnknown>() || riid == uuidof<IAutomationDoc>()) {
            *ppv = static_cast<IAutomationDoc*>(this);
            return S_OK;
        }
        return inner->QueryInterface(riid, ppv);
    }
    // References are not counted, because the object lives on the test's stack. It must therefore
    // outlive the transport bound to it, so the tests declare it before the transport.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // This and the two punch getters read the public fields. The setters further down go to the
    // inner document, so a test changes what is reported by assigning the fields, not by calling
    // the setters.
    HRESULT GetRecordMode(AUTOMATION_RECORDMODE* p) override {
        *p = recordMode;
        return S_OK;
    }
    HRESULT GetPunchIn(std::int64_t* p) override {
        *p = punchIn;
        return S_OK;
    }
    HRESULT GetPunchOut(std::int64_t* p) override {
        *p = punchOut;
        return S_OK;
    }

    HRESULT SetAutomationMode(AUTOMATION_MODE m) override { return inner->SetAutomationMode(m); }
    HRESULT GetAutomationMode(AUTOMATION_MODE* p) override { return inner->GetAutomationMode(p); }
    HRESULT SetRenderMode(AUTOMATION_RENDERMODE m) override { return inner->SetRenderMode(m); }
    HRESULT GetRenderMode(AUTOMATION_RENDERMODE* p) override { return inner->GetRenderMode(p); }
    HRESULT SetLoopProperties(std::int32_t l, std::int64_t s, std::int64_t e) override {
        return inner->SetLoopProperties(l, s, e);
    }
    HRESULT GetLoopProperties(std::int32_t* l, std::int64_t* s, std::int64_t* e) override {
        return inner->GetLoopProperties(l, s, e);
    }
    HRESULT SetRecordMode(AUTOMATION_RECORDMODE m) override { return inner->SetRecordMode(m); }
    HRESULT SetPunchIn(std::int64_t t) override { return inner->SetPunchIn(t); }
    HRESULT SetPunchOut(std::int64_t t) override { return inner->SetPunchOut(t); }
    HRESULT SetTimeServer(ITimeConvert* t) override { return inner->SetTimeServer(t); }
    HRESULT GetTimeServer(ITimeConvert** t) override { return inner->GetTimeServer(t); }
    HRESULT CreateContainerHandle(GUID* c, INT n, INT* h) override {
        return inner->CreateContainerHandle(c, n, h);
    }
    HRESULT CreateContainerHandleAs(GUID* c, INT n, INT h) override {
        return inner->CreateContainerHandleAs(c, n, h);
    }
    HRESULT GetContainerHandle(GUID* c, INT n, INT* h) override {
        return inner->GetContainerHandle(c, n, h);
    }
    HRESULT GetContainerNumber(GUID* c, INT h, INT* n) override {
        return inner->GetContainerNumber(c, h, n);
    }
    HRESULT HandleExists(GUID* c, INT h) override { return inner->HandleExists(c, h); }
    HRESULT ContainerExists(GUID* c, INT n) override { return inner->ContainerExists(c, n); }
    HRESULT GetHandleMapSize(GUID* c, UINT* n) override { return inner->GetHandleMapSize(c, n); }
    HRESULT GetHandleMapPair(GUID* c, UINT i, INT* n, INT* h) override {
        return inner->GetHandleMapPair(c, i, n, h);
    }
};

using vexil_test::Punch;

TEST_F(TransportTest, OverwriteAndAutoPunchRecordingPunchTheArmedGroups) {
    // Combining two enumerators with | gives an integer, so the result is cast back to the type
    // that a recorded punch holds.
    constexpr auto kNowOverwrite = static_cast<PUNCH_TYPE>(PUNCH_NOW | PUNCH_OVERWRITE);
    struct Case {
        const char* what;
        AUTOMATION_RECORDMODE mode;
        std::int64_t punchIn, punchOut;
        HRESULT initRecord;
        std::vector<Punch> atPreroll, atStop;
    };
    // Overwrite punches in at the preroll position, 2000, and punches out at Stop with time 0.
    // Auto-punch sends both of its times at preroll, in before out, and so has nothing to send at
    // Stop. Equal times are accepted. When a group refuses to arm, PREROLL still succeeds and
    // sends no punch-in, yet Stop still sends the punch-out.
    const Case cases[] = {
        {"overwrite",
         AUTOMATION_RECORDMODE_OVERWRITE,
         0,
         0,
         S_OK,
         {{true, 2000, kNowOverwrite}},
         {{false, 0, kNowOverwrite}}},
        {"auto-punch",
         AUTOMATION_RECORDMODE_AUTOPUNCH,
         3000,
         4000,
         S_OK,
         {{true, 3000, PUNCH_REFTIME}, {false, 4000, PUNCH_REFTIME}},
         {}},
        {"auto-punch at one time",
         AUTOMATION_RECORDMODE_AUTOPUNCH,
         3000,
         3000,
         S_OK,
         {{true, 3000, PUNCH_REFTIME}, {false, 3000, PUNCH_REFTIME}},
         {}},
        {"arming refused",
         AUTOMATION_RECORDMODE_OVERWRITE,
         0,
         0,
         E_FAIL,
         {},
         {{false, 0, kNowOverwrite}}},
    };
    for (const Case& c : cases) {
        FakeParamGroup armed{kOther};
        armed.recordEnabled = true;
        armed.initRecordResult = c.initRecord;
        auto d = platform::com::MakeComObject<CAutomationDoc>();
        ASSERT_EQ(d->Groups()->AddGroup(armed.id, &armed), S_OK);
        d->SetTimeServer(&clock);
        RecordModeDoc wrapper(d.Get());
        wrapper.recordMode = c.mode;
        wrapper.punchIn = c.punchIn;
        wrapper.punchOut = c.punchOut;
        auto t = platform::com::MakeComObject<Transport>();
        ASSERT_EQ(t->SetDocument(&wrapper), S_OK) << c.what;
        ASSERT_EQ(t->PREROLL(2000, kPreroll, kBuffer), S_OK) << c.what;
        EXPECT_EQ(armed.punches, c.atPreroll) << c.what;
        // Clearing the list separates the punches of PREROLL from those of Stop, so an auto-punch
        // that punched again at Stop would be seen.
        armed.punches.clear();
        ASSERT_EQ(t->Stop(), S_OK) << c.what;
        EXPECT_EQ(armed.punches, c.atStop) << c.what;
        // This holds for the refused group too: Stop ends recording on an enabled group whether or
        // not its arming succeeded.
        EXPECT_EQ(armed.endRecordCalls, 1) << c.what;
    }

    // A punch-in after the punch-out is refused before anything is armed.
    FakeParamGroup armed{kOther};
    armed.recordEnabled = true;
    auto d = platform::com::MakeComObject<CAutomationDoc>();
    ASSERT_EQ(d->Groups()->AddGroup(armed.id, &armed), S_OK);
    d->SetTimeServer(&clock);
    RecordModeDoc wrapper(d.Get());
    wrapper.recordMode = AUTOMATION_RECORDMODE_AUTOPUNCH;
    wrapper.punchIn = 5000;
    wrapper.punchOut = 4000;
    auto t = platform::com::MakeComObject<Transport>();
    ASSERT_EQ(t->SetDocument(&wrapper), S_OK);
    EXPECT_EQ(t->PREROLL(0, kPreroll, kBuffer), E_INVALIDARG);
    EXPECT_EQ(t->GetState(), Transport::kIdle);
    EXPECT_EQ(armed.initRecordCalls, 0);
    // The refused PREROLL leaves no render pass open on the real document, so no Stop is needed to
    // clean up.
    EXPECT_EQ(d->IsRendering(), S_FALSE);
    // Unbinding with null is allowed because the transport is still idle. After a successful
    // PREROLL the same call is refused.
    EXPECT_EQ(t->SetDocument(nullptr), S_OK);
}

}  // namespace
