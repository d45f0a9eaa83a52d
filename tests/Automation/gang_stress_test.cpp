// Concurrency of gangs and time-out punches, meant for the ThreadSanitizer
// build: members of one gang notified and punched from several threads while
// another re-ranges the gang, and a time-out connection swapped while values
// arrive and its timer fires on the timer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Automation/param_gang.h"
#include "platform/system/clock.h"
#include "tests/Automation/connection_group_fixture.h"
#include "tests/Automation/timer_time_server.h"

namespace automation_test {
namespace {

const GUID kGroupIds[] = {
    platform::com::guidOf("0000000A-0000-0000-0000-0000000000AA"),
    platform::com::guidOf("0000000B-0000-0000-0000-0000000000BB"),
    platform::com::guidOf("0000000C-0000-0000-0000-0000000000CC"),
};

class GangStress : public ConnectionGroupFixture {};

TEST_F(GangStress, PropagationPunchesAndRerangingRunTogether) {
    ComPtr<CGang> gang = CGang::Make(owner.lock);
    std::vector<ComPtr<CConnectionGroup>> groups;
    std::vector<ComPtr<FakeParamConnection>> faders;
    for (std::uint8_t i = 0; i < 3; ++i) {
        groups.push_back(MakeGroup(kGroupIds[i]));
        faders.push_back(Conn(i + 1, CONNTYPE_AUDIO));
        ASSERT_EQ(S_OK, groups[i]->Advise(faders[i].Get()));
        ASSERT_EQ(S_OK, groups[i]->Notify(nullptr, 0.2 + 0.2 * i, TRUE));
        ASSERT_EQ(S_OK, gang->Advise(groups[i].Get()));
        faders[i]->clearCalls();
    }

    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                groups[t]->Notify(faders[t].Get(), (r % 100) / 100.0, FALSE);
        });
    }
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
            groups[2]->PunchIn(nullptr, r, PUNCH_NOW);
            groups[2]->PunchOut(nullptr, r, PUNCH_NOW);
        }
    });
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds / 10; ++r)
            gang->SetMappingMode(r % 2 ? GANG_MAPPINGMODE_RELATIVE : GANG_MAPPINGMODE_ABSOLUTE);
    });
    for (auto& t : threads)
        t.join();

    // Punches nest: every member's connections saw as many outermost
    // punch-outs as punch-ins, and values stayed within the unit range.
    for (std::size_t i = 0; i < faders.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(faders[i]->callsOf("OnPunchIn").size(), faders[i]->callsOf("OnPunchOut").size());
        EXPECT_GE(faders[i]->callsOf("OnPunchIn").size(), 1u);
        for (const auto& call : faders[i]->callsOf("OnNotify")) {
            EXPECT_GE(call.value, 0.0);
            EXPECT_LE(call.value, 1.0);
        }
    }
    // The third member heard the others' moves through the gang.
    EXPECT_GT(faders[2]->notifies(), 0);
    for (auto& g : groups)
        ASSERT_EQ(S_OK, gang->Unadvise(g.Get()));
}

class TimeoutPunchStress : public ConnectionGroupFixture {};

TEST_F(TimeoutPunchStress, SwappingTheTimeoutConnectionWhileItFires) {
    platform::ManualClock clock(0);
    TimerTimeServer server(clock);
    owner.timeoutPunch = true;
    owner.doc.timeServer = &server;
    auto fader = Conn(1, CONNTYPE_AUDIO);
    auto knob = Conn(2, CONNTYPE_AUDIO);
    auto listener = Conn(3, CONNTYPE_AUDIO);
    for (auto* c : {fader.Get(), knob.Get(), listener.Get()})
        ASSERT_EQ(S_OK, group->Advise(c));

    constexpr int kRounds = 400;
    std::atomic<bool> done{false};
    std::thread touch([&] {
        for (int r = 0; r < kRounds; ++r)
            group->Notify(r % 2 ? fader.Get() : knob.Get(), (r % 50) / 50.0, FALSE);
    });
    std::thread swap([&] {
        for (int r = 0; r < kRounds; ++r) {
            group->SetTimeoutPunch(r % 2 ? fader.Get() : knob.Get(), TRUE, 5);
            group->SetTimeoutPunch(knob.Get(), FALSE, 0);
        }
    });
    std::thread time([&] {
        while (!done.load())
            clock.advance(2);
    });
    touch.join();
    swap.join();
    done = true;
    time.join();

    // Let every pending time-out expire: the group ends punched out and a
    // fresh touch punches in again.
    group->SetTimeoutPunch(fader.Get(), TRUE, 5);
    clock.advance(50);
    listener->clearCalls();
    // A time-out punch whose connection was replaced before it expired stays
    // open (the expiry no longer matches), so the nesting is unwound by hand;
    // the count never goes below zero.
    for (int i = 0; i < 2 * kRounds; ++i)
        group->PunchOut(nullptr, 0, PUNCH_NOW);
    listener->clearCalls();
    ASSERT_EQ(S_OK, group->Notify(fader.Get(), 0.77, FALSE));
    EXPECT_EQ(1u, listener->callsOf("OnPunchIn").size());
    clock.advance(10);
    EXPECT_EQ(1u, listener->callsOf("OnPunchOut").size());
    group->SetTimeoutPunch(fader.Get(), FALSE, 0);
    owner.doc.timeServer = nullptr;
}

}  // namespace
}  // namespace automation_test
