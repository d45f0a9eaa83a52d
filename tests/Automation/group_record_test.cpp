// Connection groups recording: arming with its roll-back and the deferred
// offset mode, InitRecord/EndRecord, punch nesting (connections see only the
// outermost pair), the time-out punch on the manual clock, and Snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Automation/connection_group.h"
#include "platform/system/clock.h"
#include "tests/Automation/connection_group_fixture.h"
#include "tests/Automation/timer_time_server.h"

namespace automation_test {
namespace {

using Events = std::vector<std::string>;

// Drives one connection group through arming, recording, punching and snapshots, and judges it by
// return codes, by the owner's counters and by the calls its fake connections logged. The tests
// set up a mode, a value or a scripted failure first, often clear the log, and then compare what
// the connections heard in the step under test. GroupTimeout builds on this fixture and adds a
// timer server on a manual clock, so that time moves only when a test advances it.
class GroupRecord : public ConnectionGroupFixture {
protected:
    // Starts from -1, so a GetNotifyMode that fails or writes nothing cannot pass for absolute (0)
    // or offset (1). EXPECT is used because a fatal assertion cannot stand in a function that
    // returns a value.
    std::int32_t OffsetMode() {
        std::int32_t b = -1;
        EXPECT_EQ(S_OK, group->GetNotifyMode(&b));
        return b;
    }
};

// ----------------------------------------------------------------- arming

TEST_F(GroupRecord, ArmingSwitchesToAbsoluteAndDisarmingRestoresTheRequest) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    // The offset request comes before arming, so that disarming has something to restore.
    ASSERT_EQ(S_OK, group->SetNotifyMode(TRUE));
    ASSERT_EQ(S_FALSE, group->IsRecordEnabled());

    ASSERT_EQ(S_OK, group->EnableRecord(TRUE));
    EXPECT_EQ(S_OK, group->IsRecordEnabled());
    EXPECT_EQ(0, OffsetMode());
    // The owner counts armed groups, not calls: the repeated EnableRecord(TRUE) below leaves the
    // count at 1, and a single disarm takes it to 0.
    EXPECT_EQ(1, owner.recordEnabledCount.load());
    EXPECT_EQ(S_OK, group->EnableRecord(TRUE));  // no change
    EXPECT_EQ(1, owner.recordEnabledCount.load());

    // While armed an offset request waits; a later absolute request replaces it.
    EXPECT_EQ(S_FALSE, group->SetNotifyMode(TRUE));
    EXPECT_EQ(0, OffsetMode());
    ASSERT_EQ(S_OK, group->EnableRecord(FALSE));
    EXPECT_EQ(1, OffsetMode());
    EXPECT_EQ(0, owner.recordEnabledCount.load());
    const auto told = a->callsOf("OnEnableRecord");
    // Two calls for three EnableRecord calls: the repeated arming is not passed on to the
    // connections.
    ASSERT_EQ(2u, told.size());
    EXPECT_EQ(1, told[0].flag);
    EXPECT_EQ(0, told[1].flag);
}

TEST_F(GroupRecord, ArmingEnablesADisabledGroupAndRefusesNoRecordGroups) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, group->EnableGroup(FALSE));
    ASSERT_EQ(S_OK, group->EnableRecord(TRUE));
    EXPECT_EQ(S_OK, group->IsGroupEnabled());

    auto other = MakeGroup(platform::com::guidOf("0F00D000-1111-2222-3333-4444555566FF"));
    auto plain = Conn(2, CONNTYPE_AUDIO);
    auto norecord = Conn(3, CONNTYPE_NORECORD);
    ASSERT_EQ(S_OK, other->Advise(plain.Get()));
    ASSERT_EQ(S_OK, other->Advise(norecord.Get()));
    // Drops the calls logged while joining, so that the empty log below speaks for the arming
    // alone.
    plain->clearCalls();
    // S_FALSE passes the SUCCEEDED macro, so a caller has to compare with S_OK to learn whether
    // the group is armed.
    EXPECT_EQ(S_FALSE, other->EnableRecord(TRUE));
    EXPECT_EQ(S_FALSE, other->IsRecordEnabled());
    // The NORECORD connection is noticed before a connection is told, so there is nothing to roll
    // back here, unlike in ARefusedArmingIsRolledBack.
    EXPECT_TRUE(plain->callsOf("OnEnableRecord").empty());
}

TEST_F(GroupRecord, ARefusedArmingIsRolledBack) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_AUDIO);
    b->Fail("OnEnableRecord", E_ACCESSDENIED);
    ASSERT_EQ(S_OK, group->SetNotifyMode(TRUE));
    // The caller gets E_FAIL, not the E_ACCESSDENIED that the connection gave.
    EXPECT_EQ(E_FAIL, group->EnableRecord(TRUE));
    EXPECT_EQ(S_FALSE, group->IsRecordEnabled());
    EXPECT_EQ(0, owner.recordEnabledCount.load());
    // The roll-back covers the mode too: arming had to switch to absolute, and the offset request
    // of 1 is in force again.
    EXPECT_EQ(1, OffsetMode());
    const auto told = a->callsOf("OnEnableRecord");
    // Connection a had already accepted, so it hears a second call with flag 0 that takes the
    // arming back.
    ASSERT_EQ(2u, told.size());
    EXPECT_EQ(0, told[1].flag);
}

TEST_F(GroupRecord, InitAndEndRecord) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto env = Bound(2, CONNTYPE_ENVELOPE);
    // Both calls need an armed group; before EnableRecord(TRUE) they are refused with
    // E_UNEXPECTED.
    EXPECT_EQ(E_UNEXPECTED, group->InitRecord());
    EXPECT_EQ(E_UNEXPECTED, group->EndRecord());
    ASSERT_EQ(S_OK, group->EnableRecord(TRUE));

    // The envelope is bound second, so a has already been told to start when the failure comes and
    // must be told to end again.
    env->Fail("OnInitRecord", E_FAIL);
    a->clearCalls();
    EXPECT_EQ(E_FAIL, group->InitRecord());
    EXPECT_EQ((Events{"OnInitRecord", "OnEndRecord"}), a->events());
    // Fail sets the code the fake returns, so S_OK lifts the failure. The next InitRecord succeeds
    // without arming again.
    env->Fail("OnInitRecord", S_OK);
    EXPECT_EQ(S_OK, group->InitRecord());

    // Only an envelope that finished its take makes EndRecord S_OK.
    EXPECT_EQ(S_OK, group->EndRecord());
    env->Fail("OnEndRecord", S_FALSE);
    EXPECT_EQ(S_FALSE, group->EndRecord());
}

// ------------------------------------------------------------------ punches

TEST_F(GroupRecord, ConnectionsSeeOnlyTheOutermostPunches) {
    // The expected counts follow from a nesting depth that stops at zero. A punch in is passed on
    // when the depth leaves 0, a punch out when it reaches 0 or is there already. In "IIO" the
    // depth ends at 1, so no out is heard; in "IOO" both outs are heard; in "OIO" the first out
    // must not push the depth to -1, or the in after it would be lost.
    struct Case {
        const char* ops;  // I = PunchIn, O = PunchOut
        std::size_t ins, outs;
    } cases[] = {
        {"IIO", 1, 0}, {"IIOO", 1, 1}, {"O", 0, 1}, {"IOO", 1, 2}, {"IOI", 2, 1}, {"OIO", 1, 2},
    };
    auto a = Bound(1, CONNTYPE_AUDIO);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        // Leave the group punched out before each case.
        for (int i = 0; i < 4; ++i)
            group->PunchOut(nullptr, 0, PUNCH_NOW);
        // Has to follow the loop above, because a punch out at depth 0 still reaches the
        // connection and would be counted in the case.
        a->clearCalls();
        for (const char* op = c.ops; *op; ++op)
            ASSERT_EQ(S_OK, *op == 'I' ? group->PunchIn(nullptr, 0, PUNCH_NOW)
                                       : group->PunchOut(nullptr, 0, PUNCH_NOW));
        EXPECT_EQ(c.ins, a->callsOf("OnPunchIn").size());
        EXPECT_EQ(c.outs, a->callsOf("OnPunchOut").size());
    }
}

TEST_F(GroupRecord, PunchesSkipTheSourceAndOffsetMode) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_AUDIO);
    owner.doc.time.now = 777;
    ASSERT_EQ(S_OK, group->PunchIn(a.Get(), 5, PUNCH_OVERWRITE));
    EXPECT_TRUE(a->callsOf("OnPunchIn").empty());
    const auto in = b->callsOf("OnPunchIn");
    ASSERT_EQ(1u, in.size());
    // The start is the document's current time, 777, and not the 5 handed to PunchIn.
    EXPECT_EQ(777, in[0].start);
    EXPECT_EQ(PUNCH_OVERWRITE, in[0].flag);
    // Closes the punch, so that the offset part starts from depth 0.
    ASSERT_EQ(S_OK, group->PunchOut(a.Get(), 5, PUNCH_NOW));

    ASSERT_EQ(S_OK, group->SetNotifyMode(TRUE));
    a->clearCalls();
    // In offset mode a punch is answered with S_FALSE and not passed on, so even the outermost
    // pair leaves the log empty.
    EXPECT_EQ(S_FALSE, group->PunchIn(nullptr, 0, PUNCH_NOW));
    EXPECT_EQ(S_FALSE, group->PunchOut(nullptr, 0, PUNCH_NOW));
    EXPECT_TRUE(a->events().empty());
}

TEST_F(GroupRecord, TheFirstPunchTakesTheEnvelopeValue) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, group->Notify(nullptr, 0.4, TRUE));
    group->PunchOut(nullptr, 0, PUNCH_NOW);  // the envelope is authoritative again
    // Without an envelope the value stays.
    ASSERT_EQ(S_OK, group->PunchIn(nullptr, 0, PUNCH_NOW));
    double v = -1;
    ASSERT_EQ(S_OK, group->GetValue(&v));
    // An exact comparison is right here: the value is stored and read back with no arithmetic in
    // between.
    EXPECT_EQ(0.4, v);
    ASSERT_EQ(S_OK, group->PunchOut(nullptr, 0, PUNCH_NOW));

    auto env = Bound(2, CONNTYPE_ENVELOPE);
    // Ignores the time it is given and answers 0.6, a value distinct from the 0.4 the group still
    // holds, so that the source of the result is clear.
    env->valueAt = [](std::int64_t*, double* value) {
        *value = 0.6;
        return S_OK;
    };
    owner.doc.time.now = 100;
    ASSERT_EQ(S_OK, group->PunchOut(nullptr, 0, PUNCH_NOW));  // envelope answers at t: state 3
    // This punch replaces the 0.4 with the envelope's 0.6. It needs the PunchOut before it, which
    // lets the group ask the newly bound envelope.
    ASSERT_EQ(S_OK, group->PunchIn(nullptr, 0, PUNCH_NOW));
    ASSERT_EQ(S_OK, group->GetValue(&v));
    EXPECT_EQ(0.6, v);
}

// ---------------------------------------------------------- time-out punch

TEST_F(GroupRecord, TimeoutConnectionBookkeeping) {
    auto a = Bound(1, CONNTYPE_AUDIO);
    auto b = Bound(2, CONNTYPE_AUDIO);
    EXPECT_EQ(S_OK, group->SetTimeoutPunch(a.Get(), TRUE, 500));
    std::int32_t state = -1;
    INT ms = -1;
    ASSERT_EQ(S_OK, group->GetTimeoutPunch(a.Get(), &state, &ms));
    EXPECT_EQ(1, state);
    EXPECT_EQ(500, ms);
    // Reset, because the earlier call left 500 here; the -1 that survives shows that ms is not
    // written for a connection without the time-out.
    ms = -1;
    ASSERT_EQ(S_OK, group->GetTimeoutPunch(b.Get(), &state, &ms));
    EXPECT_EQ(0, state);
    EXPECT_EQ(-1, ms);
    EXPECT_EQ(S_FALSE, group->SetTimeoutPunch(b.Get(), FALSE, 0));   // not the one
    EXPECT_EQ(S_FALSE, group->SetTimeoutPunch(b.Get(), TRUE, 300));  // replaces a
    // S_OK proves that b took over in the call before, although that call answered S_FALSE.
    EXPECT_EQ(S_OK, group->SetTimeoutPunch(b.Get(), FALSE, 0));
    ASSERT_EQ(S_OK, group->GetTimeoutPunch(b.Get(), &state, &ms));
    EXPECT_EQ(0, state);
}

// Keeps a raw pointer to its own server in the owner's document between SetUp and TearDown. The
// pointer is cleared before the base TearDown, because the server is a member of this class and is
// destroyed before the base fixture's members.
class GroupTimeout : public GroupRecord {
protected:
    void SetUp() override {
        GroupRecord::SetUp();
        owner.timeoutPunch = true;
        owner.doc.timeServer = &server;
    }
    void TearDown() override {
        owner.doc.timeServer = nullptr;
        GroupRecord::TearDown();
    }
    // Declared before the server, which is constructed from it; members are built in this order
    // and destroyed in reverse.
    platform::ManualClock clock{1000};
    TimerTimeServer server{clock};
};

TEST_F(GroupTimeout, AQuietControlIsPunchedOutAfterTheTimeout) {
    auto fader = Bound(1, CONNTYPE_AUDIO);
    auto env = Bound(2, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, group->SetTimeoutPunch(fader.Get(), TRUE, 500));

    // The clock reads 1000, so this touch sets the expiry to 1500. The touch at 1400 moves it to
    // 1900: nothing may happen at 1800, and the punch out comes at 1900.
    ASSERT_EQ(S_OK, group->Notify(fader.Get(), 0.3, FALSE));
    EXPECT_EQ(1u, env->callsOf("OnPunchIn").size());
    clock.advance(400);
    ASSERT_EQ(S_OK, group->Notify(fader.Get(), 0.4, FALSE));  // moves the timer
    clock.advance(400);
    EXPECT_TRUE(env->callsOf("OnPunchOut").empty());
    // A touch during an open punch only moves the timer; it does not punch in again.
    EXPECT_EQ(1u, env->callsOf("OnPunchIn").size());
    clock.advance(100);
    const auto out = env->callsOf("OnPunchOut");
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(19000000, out[0].start);  // 1900 ms in 100 ns units
    EXPECT_EQ(0, server.armed());

    // The next touch punches in again.
    ASSERT_EQ(S_OK, group->Notify(fader.Get(), 0.5, FALSE));
    EXPECT_EQ(2u, env->callsOf("OnPunchIn").size());
}

TEST_F(GroupTimeout, DefaultTimeoutAndStrayExpiries) {
    auto env = Bound(2, CONNTYPE_AUDIO);
    // No time-out connection: outside values punch with the 750 ms default.
    // A stray expiry before that must not leave the count below zero, or the
    // touch below would never punch in.
    ASSERT_EQ(S_OK, group->TimeExpired(nullptr));
    ASSERT_EQ(S_OK, group->TimeExpired(nullptr));
    // The stray expiries may have been heard as punches, so the log is cleared before the touch
    // that counts.
    env->clearCalls();
    ASSERT_EQ(S_OK, group->Notify(kSourceOutside, 0.3, FALSE));
    EXPECT_EQ(1u, env->callsOf("OnPunchIn").size());
    // Probes both sides of the limit: nothing after 749 ms, the punch out at exactly 750.
    clock.advance(749);
    EXPECT_TRUE(env->callsOf("OnPunchOut").empty());
    clock.advance(1);
    EXPECT_EQ(1u, env->callsOf("OnPunchOut").size());
}

TEST_F(GroupTimeout, RemovingTheTimeoutConnectionPunchesOutAndCancels) {
    auto fader = Bound(1, CONNTYPE_AUDIO);
    auto env = Bound(2, CONNTYPE_AUDIO);
    ASSERT_EQ(S_OK, group->SetTimeoutPunch(fader.Get(), TRUE, 200));
    ASSERT_EQ(S_OK, group->Notify(fader.Get(), 0.3, FALSE));
    // With its time-out connection gone the group does not wait for the 200 ms to pass, but
    // punches out at once and drops the timer.
    ASSERT_EQ(S_OK, group->Unadvise(fader.Get()));
    EXPECT_EQ(1u, env->callsOf("OnPunchOut").size());
    EXPECT_EQ(0, server.armed());
    // Goes well past the cancelled expiry, to show that no second punch out follows.
    clock.advance(500);
    EXPECT_EQ(1u, env->callsOf("OnPunchOut").size());
}

// ----------------------------------------------------------------- snapshot

TEST_F(GroupRecord, SnapshotWritesTheValueIntoTrackAndBusEnvelopes) {
    auto clipEnv = Bound(1, CONNTYPE_ENVELOPE);
    clipEnv->containerId = CONTAINER_CLIP;
    ASSERT_EQ(S_OK, group->Notify(nullptr, 0.25, TRUE));
    clipEnv->clearCalls();
    // Only a clip envelope: nothing to write, nothing armed.
    EXPECT_EQ(S_OK, group->Snapshot());
    EXPECT_TRUE(clipEnv->callsOf("OnEnableRecord").empty());
    EXPECT_EQ(S_FALSE, group->IsRecordEnabled());

    // A second group with a track envelope.
    auto g2 = MakeGroup(platform::com::guidOf("0F00D000-1111-2222-3333-4444555566EE"));
    auto trackEnv = Conn(2, CONNTYPE_ENVELOPE);
    ASSERT_EQ(S_OK, g2->Advise(trackEnv.Get()));
    ASSERT_EQ(S_OK, g2->Notify(nullptr, 0.75, TRUE));
    trackEnv->clearCalls();
    EXPECT_EQ(S_OK, g2->Snapshot());
    // A snapshot on an unarmed group is a whole small recording: arm, start, punch in, write the
    // value, punch out, end, disarm. The order matters, since InitRecord is refused before arming.
    EXPECT_EQ((Events{"OnEnableRecord", "OnModeChange", "OnInitRecord", "OnPunchIn", "OnNotify",
                      "OnPunchOut", "OnEndRecord", "OnEnableRecord", "OnModeChange"}),
              trackEnv->events());
    EXPECT_EQ(0.75, trackEnv->callsOf("OnNotify")[0].value);
    EXPECT_EQ(S_FALSE, g2->IsRecordEnabled());

    // An armed group stays armed.
    ASSERT_EQ(S_OK, g2->EnableRecord(TRUE));
    trackEnv->clearCalls();
    EXPECT_EQ(S_OK, g2->Snapshot());
    // The snapshot uses the arming it finds and leaves it alone, so the connection hears no
    // OnEnableRecord.
    EXPECT_TRUE(trackEnv->callsOf("OnEnableRecord").empty());
    EXPECT_EQ(S_OK, g2->IsRecordEnabled());
    ASSERT_EQ(S_OK, g2->EnableRecord(FALSE));
}

}  // namespace
}  // namespace automation_test
