// The input manager under load: the user-interface thread registers,
// re-keys and unregisters connections while the input thread dispatches
// controller messages to them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "midi/connections/midi_in_connection.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"

namespace {

TEST(MidiInConnectionStress, RegistrationWhileTheInputThreadDispatches) {
    vexil_test::FakeAutomationDocument doc;
    vexil_test::FakeParamGroup group{platform::com::guidOf("41111111-2222-3333-4444-555555555555")};
    auto mgr = std::make_unique<CMidiInConnectionMgr>();
    std::vector<CMidiInConnection*> conns;
    for (int i = 0; i < 8; ++i) {
        CMidiInConnection* c = nullptr;
        ASSERT_EQ(
            CreateMidiInConnection(&c, static_cast<IParamConnections*>(&doc), nullptr, mgr.get()),
            S_OK);
        c->SetControllerNumber(static_cast<std::uint16_t>(i % 2 ? 7 : 10));
        c->SetSuspended(0);
        c->SetConnectionGroup(&group);
        conns.push_back(c);
    }
    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> sent{0};
    std::thread input([&] {
        MidiInputRecord record;
        std::uint32_t n = 0;
        while (!done.load()) {
            mgr->OnShortMsg(0xB0 | (n % 20) << 8 | (n % 128) << 16, &record);
            sent.store(++n);
        }
    });
    for (int round = 0; round < 2000 || sent.load() < 20000; ++round) {
        CMidiInConnection* c = conns[round % conns.size()];
        if (c->IsRegistered()) {
            EXPECT_EQ(c->SetControllerNumber(static_cast<std::uint16_t>(round % 20)), S_OK);
            EXPECT_EQ(c->Unregister(), S_OK);
        } else {
            c->SetAllChannels(round % 3 == 0);
            EXPECT_EQ(c->Register(), S_OK);
        }
    }
    done = true;
    input.join();
    // The storm's interleaving decides how many messages met a registered
    // connection (under heavy load possibly none); after it, a registered
    // connection must still answer a matching message.
    {
        CMidiInConnection* c = conns[0];
        if (c->IsRegistered()) {
            EXPECT_EQ(c->Unregister(), S_OK);
        }
        c->SetAllChannels(TRUE);
        EXPECT_EQ(c->SetControllerNumber(7), S_OK);
        EXPECT_EQ(c->Register(), S_OK);
        const std::size_t before = group.notified.size();
        MidiInputRecord record;
        mgr->OnShortMsg(0xB0 | 7 << 8 | 64 << 16, &record);
        EXPECT_GT(group.notified.size(), before);
    }
    for (CMidiInConnection* c : conns) {
        if (c->IsRegistered()) {
            EXPECT_EQ(c->Unregister(), S_OK);
        }
    }
    for (int t = 0; t < CMidiInConnectionMgr::TABLE_COUNT; ++t)
        EXPECT_EQ(mgr->GetEntryCount(static_cast<CMidiInConnectionMgr::Table>(t)), 0);
    mgr.reset();
    for (CMidiInConnection* c : conns)
        EXPECT_EQ(c->Release(), 0u);  // the tables kept no reference
}

}  // namespace
