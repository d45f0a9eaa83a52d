// Connection groups under concurrent use: two threads move members of one
// gang while a third runs render passes over the same groups. Run under
// ThreadSanitizer: the document-wide lock must leave no race and no
// lock-order deadlock.
#include <gtest/gtest.h>

#include <thread>

#include <vector>
#include "platform/com/task_mem.h"

#include "tests/Automation/connection_group_fixture.h"
#include "tests/Automation/fake_gang.h"

namespace automation_test {
namespace {

using ConnectionGroupStress = ConnectionGroupFixture;

TEST_F(ConnectionGroupStress, GangNotificationsAndRenderingRunTogether) {
    constexpr int kRounds = 400;
    FakeGang gang(owner.lock);
    ComPtr<CConnectionGroup> groups[3] = {
        group, MakeGroup(platform::com::guidOf("0E000000-0000-0000-0000-00000000000A")),
        MakeGroup(platform::com::guidOf("0E000000-0000-0000-0000-00000000000B"))};
    std::vector<ComPtr<FakeParamConnection>> faders;
    for (int i = 0; i < 3; ++i) {
        auto fader = Conn(std::uint8_t(10 + i), CONNTYPE_AUDIO);
        ASSERT_EQ(S_OK, groups[i]->Advise(fader.Get()));
        auto env = Conn(std::uint8_t(20 + i), CONNTYPE_ENVELOPE);
        env->valueAt = [](std::int64_t*, double* v) {
            *v = 0.05;
            return S_OK;
        };
        env->segments = {{0, 10, 0.f, 1.f, MP_CURVE_LINEAR, 0}};
        ASSERT_EQ(S_OK, groups[i]->Advise(env.Get()));
        faders.push_back(fader);
        gang.members.push_back(groups[i].Get());
        groups[i]->SetGang(&gang);
    }

    // Each value is new, so each notification passes through the gang.
    auto mover = [&](int g, double base) {
        for (int i = 0; i < kRounds; ++i) {
            owner.doc.time.now += 1;
            EXPECT_EQ(S_OK, groups[g]->Notify(faders[g].Get(), base + i * 1e-4, FALSE));
        }
    };
    auto renderer = [&] {
        for (int i = 0; i < kRounds / 4; ++i) {
            for (auto& g : groups)
                EXPECT_EQ(S_OK, g->InitRender());
            for (auto& g : groups) {
                std::uint32_t count = 0;
                _MP_ENVELOPE_SEGMENT* array = nullptr;
                EXPECT_EQ(S_OK, g->SendEnvelope(i * 10, i * 10 + 10, &count, &array, SEND));
                CoTaskMemFree(array);
            }
            for (auto& g : groups)
                EXPECT_EQ(S_OK, g->EndRender());
        }
    };
    std::thread t1(mover, 0, 0.2), t2(mover, 1, 0.6), t3(renderer);
    t1.join();
    t2.join();
    t3.join();

    EXPECT_EQ(2 * kRounds, gang.propagations.load());
    // The third member heard every value through the gang; each member of
    // the two moved groups heard the other group's values.
    EXPECT_EQ(2 * kRounds, faders[2]->notifies() - 1);  // less the Advise replay
    EXPECT_EQ(kRounds, faders[0]->notifies() - 1);
    EXPECT_EQ(kRounds, faders[1]->notifies() - 1);
    for (auto& g : groups)
        g->SetGang(nullptr);
}

}  // namespace
}  // namespace automation_test
