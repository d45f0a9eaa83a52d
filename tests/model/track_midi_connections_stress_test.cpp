// The play thread sends through a track's MIDI connections while the
// user-interface thread adds and removes connections: the set's lock keeps
// every send on a connection that is in the list and alive.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/seq/track_midi_connections.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_track_connection_factory.h"

namespace {

using vexil_test::FakeTrackMidiConnection;

TEST(TrackMidiConnectionsStress, SendsRaceAddsAndRemoves) {
    vexil_test::FakeTrackConnectionFactory factory;
    vexil_test::FakeAutomationDocument document;
    vexil_test::FakeParamGroup group{platform::com::guidOf("61111111-2222-3333-4444-555555555555")};
    factory.bindTo = &group;
    CTrackMidiConnections* set = CTrackMidiConnections::Create(nullptr, &document);
    ASSERT_NE(set, nullptr);
    const auto defaults = set->GetOutputs();
    ASSERT_EQ(defaults.size(), 4u);

    constexpr int kSends = 20000;
    std::atomic<bool> sending{true};
    std::thread play([&] {
        const MidiConnectionWords words{{0xB0, 7, 100, 0, 0}};
        for (int i = 0; i < kSends; ++i) {
            set->SendToAll(words);
            set->SetTargetValue(words);
        }
        sending = false;
    });
    int cycles = 0;
    while (sending || cycles < 100) {
        IParamConnection* param = nullptr;
        ITrackMidiConnection* midi = nullptr;
        ASSERT_EQ(factory.CreateTrackMidiOutConnection(static_cast<IParamConnections*>(&document),
                                                       &param, &midi),
                  S_OK);
        ASSERT_EQ(set->AddTrackMidiConnection(midi), S_OK);
        param->Release();
        ASSERT_EQ(set->RemoveTrackMidiConnection(midi), S_OK);
        ++cycles;
    }
    play.join();
    for (ITrackMidiConnection* c : defaults) {
        EXPECT_EQ(static_cast<FakeTrackMidiConnection*>(c)->sends.load(), kSends);
        EXPECT_EQ(static_cast<FakeTrackMidiConnection*>(c)->targets.load(), kSends);
    }
    EXPECT_EQ(set->GetOutputs().size(), 4u);
    // Each added connection went with its removal.
    EXPECT_EQ(static_cast<int>(factory.log->size()), cycles);
    for (ITrackMidiConnection* c : set->GetOutputs())
        c->GetParamConnection()->SetConnectionGroup(nullptr);
    set->GetOnOffConnection()->GetParamConnection()->SetConnectionGroup(nullptr);
    CTrackMidiConnections::Destroy(set);
}

}  // namespace
