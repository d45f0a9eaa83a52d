// The automation document's renderer: which groups a pass renders, the
// flushes and SetNow calls around a pass, windows lent the envelope buffer
// (and its growth), joining a running pass, and the state rules.
#include <gtest/gtest.h>

#include "Automation/automation_doc.h"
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

constexpr GUID kFakeGroupA = platform::com::guidOf("00000000-0000-0000-0000-00000000000A");
constexpr GUID kFakeGroupB = platform::com::guidOf("00000000-0000-0000-0000-00000000000B");
constexpr GUID kFakeGroupC = platform::com::guidOf("00000000-0000-0000-0000-00000000000C");
constexpr GUID kEnvelopeConn1 = platform::com::guidOf("00000000-0000-0000-0000-000000000101");
constexpr GUID kEnvelopeConn2 = platform::com::guidOf("00000000-0000-0000-0000-000000000102");
// The flushes expected below run from 0 to this value, which means the whole timeline and not just
// the part from the start position onward.
constexpr std::int64_t kEndOfTime = INT64_MAX;

// A document with three groups: A has an envelope connection and renders, B
// has one but refuses InitRender, C has none.
class RendererTest : public ::testing::Test {
protected:
    // Wires the path that Begin follows: from the document's connection table to each envelope
    // connection, and from there to the connection's group. Being in the document's group list
    // alone does not get a group rendered, which is what c is for.
    void SetUp() override {
        doc = platform::com::MakeComObject<CAutomationDoc>();
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->SetTimeServer(&clock), S_OK);
        for (FakeParamGroup* g : {&a, &b, &c})
            ASSERT_EQ(doc->Groups()->AddGroup(g->id, g), S_OK);
        // S_FALSE is a success code, yet the renderer takes it as "nothing to render" and leaves
        // the group off its list. Code that tests InitRender with SUCCEEDED() would wrongly
        // include b.
        b.initRenderResult = S_FALSE;
        conn1 = FakeParamConnection::Make(kEnvelopeConn1, CONNTYPE_ENVELOPE);
        conn2 = FakeParamConnection::Make(kEnvelopeConn2, CONNTYPE_ENVELOPE);
        conn1->SetConnectionGroup(&a);
        conn2->SetConnectionGroup(&b);
        ComPtr<IParamConnections> table;
        ASSERT_EQ(doc->QueryInterface(uuidof<IParamConnections>(),
                                      platform::com::ppvArg(table.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(table->Add(conn1.Get()), S_OK);
        ASSERT_EQ(table->Add(conn2.Get()), S_OK);
        clock.now = 5000;
    }

    // Declaration order matters: members are destroyed in reverse, so doc lets go of the groups,
    // the clock and the connections while these still exist. The groups and the clock are plain
    // members, not heap objects, and their lifetime does not depend on reference counts.
    FakeParamGroup a{kFakeGroupA}, b{kFakeGroupB}, c{kFakeGroupC};
    vexil_test::FakeTimeConvert clock;
    ComPtr<FakeParamConnection> conn1, conn2;
    ComPtr<CAutomationDoc> doc;
};

TEST_F(RendererTest, BeginRendersTheGroupsOfEnvelopeConnections) {
    // Taken before Begin so that later counts can be read as differences: one more during the
    // pass, back to this value after End.
    const long held = a.refs.load();  // the connection's own reference
    ASSERT_EQ(doc->Begin(1000), S_OK);
    EXPECT_EQ(doc->IsRendering(), S_OK);
    EXPECT_EQ(doc->IsRenderingGroup(&a), S_OK);
    EXPECT_EQ(doc->IsRenderingGroup(&b), S_FALSE);
    EXPECT_EQ(doc->IsRenderingGroup(&c), S_FALSE);
    for (FakeParamGroup* g : {&a, &b, &c}) {
        // Every group of the document, rendered or not, is flushed and told
        // where playback starts.
        EXPECT_EQ(g->flushes,
                  (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, kEndOfTime}}));
        // The pair is the clock's current time followed by the position given to Begin, here 5000
        // and 1000. It ties the playback position to a moment on the clock.
        EXPECT_EQ(g->setNows, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5000, 1000}}));
    }
    EXPECT_EQ(a.refs.load(), held + 1) << "the render list holds the group";

    // A restart keeps the list and flushes and sets the time again.
    clock.now = 6000;
    // Begin during a pass is a restart, not an error. InitRender is not called again and the group
    // list is kept, but the clock is read anew, giving 6000 with the new start 2000.
    ASSERT_EQ(doc->Begin(2000), S_OK);
    EXPECT_EQ(a.initRenderCalls, 1);
    EXPECT_EQ(c.setNows.back(), (std::pair<std::int64_t, std::int64_t>{6000, 2000}));
    EXPECT_EQ(c.flushes.size(), 2u);
    // The render mode is locked while a pass runs; the same call succeeds after End below.
    EXPECT_EQ(doc->SetRenderMode(AUTOMATION_RENDERMODE_TRACK), E_UNEXPECTED);

    ASSERT_EQ(doc->End(), S_OK);
    EXPECT_EQ(a.endRenderCalls, 1);
    EXPECT_EQ(a.refs.load(), held) << "End releases the list's reference";
    for (FakeParamGroup* g : {&a, &b, &c})
        EXPECT_EQ(g->flushes.back(), (std::pair<std::int64_t, std::int64_t>{0, kEndOfTime}));
    // One flush each for the first Begin, the restart and End. c is never rendered, so this also
    // shows that End flushes groups outside the render list.
    EXPECT_EQ(c.flushes.size(), 3u);
    EXPECT_EQ(doc->IsRendering(), S_FALSE);
    EXPECT_EQ(doc->SetRenderMode(AUTOMATION_RENDERMODE_TRACK), S_OK);
    EXPECT_EQ(doc->Begin(0), S_OK) << "a new pass after End";
    EXPECT_EQ(doc->End(), S_OK);
}

TEST_F(RendererTest, BeginFollowsTheAutomationMode) {
    struct Case {
        AUTOMATION_MODE mode;
        bool withClock;
        HRESULT expected;
        bool rendering;
    };
    // The modes none and 9 are refused even with a clock, so the mode is what fails there.
    // Read-write without a clock fails because the groups could not be told the current time.
    const Case cases[] = {
        {AUTOMATION_MODE_NONE, true, E_UNEXPECTED, false},
        {AUTOMATION_MODE(9), true, E_UNEXPECTED, false},
        {AUTOMATION_MODE_LIVE, false, S_OK, true},  // touches no group, needs no clock
        {AUTOMATION_MODE_READWRITE, false, E_UNEXPECTED, false},
    };
    for (const Case& k : cases) {
        auto d = platform::com::MakeComObject<CAutomationDoc>();
        FakeParamGroup g{kFakeGroupA};
        ASSERT_EQ(d->Groups()->AddGroup(g.id, &g), S_OK);
        d->SetAutomationMode(k.mode);
        if (k.withClock)
            d->SetTimeServer(&clock);
        EXPECT_EQ(d->Begin(0), k.expected) << k.mode;
        EXPECT_EQ(d->IsRendering(), k.rendering ? S_OK : S_FALSE) << k.mode;
        EXPECT_TRUE(g.flushes.empty() && g.setNows.empty()) << k.mode;
        // Live mode renders nothing but keeps the last window.
        EXPECT_EQ(d->SEND(1, 2, SEND_TYPE::SEND), k.rendering ? S_OK : E_UNEXPECTED);
        EXPECT_TRUE(g.Sent().empty());
    }

    // A clock failure is passed on.
    clock.refTimeResult = E_ACCESSDENIED;
    // Uses the fixture's document, which has a clock and the default mode, so the clock's error is
    // the one thing that can stop it. The failed Begin must not leave a pass open.
    EXPECT_EQ(doc->Begin(0), E_ACCESSDENIED);
    EXPECT_EQ(doc->IsRendering(), S_FALSE);
}

TEST_F(RendererTest, NoEnvelopeConnectionGivesSFalse) {
    auto d = platform::com::MakeComObject<CAutomationDoc>();
    d->SetTimeServer(&clock);
    ASSERT_EQ(d->Groups()->AddGroup(c.id, &c), S_OK);
    // S_FALSE says that nothing will be rendered, but the pass has started all the same and must
    // be closed with End. Comparing the result with S_OK would miss that.
    EXPECT_EQ(d->Begin(0), S_FALSE);
    EXPECT_EQ(d->IsRendering(), S_OK);
    EXPECT_EQ(d->End(), S_OK);
}

TEST_F(RendererTest, SendLendsTheBufferAndGrowsItsCapacity) {
    EXPECT_EQ(doc->SEND(0, 10, SEND_TYPE::SEND), E_UNEXPECTED) << "before Begin";
    ASSERT_EQ(doc->Begin(0), S_OK);
    // The group reports 100 points for a buffer of 32. The first window is not repeated; the
    // larger capacity is first offered with the next one. The growth happens even though the group
    // returns E_FAIL, and SEND itself still reports S_OK.
    a.returnPoints = 100;
    a.sendResult = E_FAIL;  // ignored
    EXPECT_EQ(doc->SEND(0, 10, SEND_TYPE::PREROLL), S_OK);
    a.returnPoints = 0;
    EXPECT_EQ(doc->SEND(10, 20, SEND_TYPE::LOOP), S_OK);
    // The last number in each window is the capacity lent to the group: 32 at first, then 100
    // after the report.
    EXPECT_EQ(a.Sent(), (std::vector<SentWindow>{{0, 10, SEND_TYPE::PREROLL, 32},
                                                 {10, 20, SEND_TYPE::LOOP, 100}}));
    EXPECT_TRUE(b.Sent().empty() && c.Sent().empty());
    ASSERT_EQ(doc->End(), S_OK);
}

TEST_F(RendererTest, AddRenderGroupJoinsARunningPassOnce) {
    EXPECT_EQ(doc->AddRenderGroup(nullptr), E_POINTER);
    EXPECT_EQ(doc->AddRenderGroup(&c), E_UNEXPECTED) << "no pass";
    ASSERT_EQ(doc->Begin(0), S_OK);
    // Gives the pass a last window, which a group joining later is sent at once so that it does
    // not have to wait for the next SEND.
    ASSERT_EQ(doc->SEND(100, 200, SEND_TYPE::LOOP), S_OK);

    EXPECT_EQ(doc->AddRenderGroup(&b), S_FALSE) << "InitRender's S_FALSE is passed on";
    EXPECT_EQ(doc->IsRenderingGroup(&b), S_FALSE);
    // A joining group has to take the last window before it is listed. Its error is returned to
    // the caller and the group stays out, unlike in SEND, where a group's error is ignored.
    c.sendResult = E_ACCESSDENIED;
    EXPECT_EQ(doc->AddRenderGroup(&c), E_ACCESSDENIED);
    EXPECT_EQ(doc->IsRenderingGroup(&c), S_FALSE);
    c.sendResult = S_OK;
    const long before = c.refs.load();
    // c has no envelope connection and Begin passed it over, yet it can be added by hand. The
    // earlier failure does not count against it.
    EXPECT_EQ(doc->AddRenderGroup(&c), S_OK);
    EXPECT_EQ(c.refs.load(), before + 1);
    EXPECT_EQ(c.Sent().back(), (SentWindow{100, 200, SEND_TYPE::LOOP, 32})) << "the last window";
    EXPECT_EQ(doc->AddRenderGroup(&c), S_FALSE);
    EXPECT_EQ(c.refs.load(), before + 1) << "no second reference";
    // a is already on the list from Begin, so joining by hand and being found by Begin share the
    // same duplicate check.
    EXPECT_EQ(doc->AddRenderGroup(&a), S_FALSE);
    ASSERT_EQ(doc->End(), S_OK);
    // One call for two attempts to join: the refused attempt brought no EndRender, so a group's
    // EndRender matches its place on the list and not each InitRender.
    EXPECT_EQ(c.endRenderCalls, 1);
    EXPECT_EQ(c.refs.load(), before);
}

}  // namespace
