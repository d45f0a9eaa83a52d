// A track's MIDI connection set with the engine's own connections, made by
// the engine's factory in a real automation document: the defaults are
// controller output and on/off connections in groups, and the older stored
// form reads the engine's records, registers input connections and writes
// them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/connections/midi_out_connection.h"
#include "midi/connections/track_connection_factory.h"
#include "midi/connections/two_state_param_connection.h"
#include "model/seq/seq_services.h"
#include "model/seq/track_midi_connections.h"
#include "tests/midi/test_midi_connection.h"
#include "tests/model/track_midi_connection_bytes.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;

class TrackConnectionSetTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        SetTrackMidiConnectionFactory(&factory);
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
    }
    void TearDown() override {
        for (CTrackMidiConnections* set : sets)
            CTrackMidiConnections::Destroy(set);
        inputs.RemoveAll();
        SetTrackMidiConnectionFactory(nullptr);
    }
    CTrackMidiConnections* NewSet() {
        sets.push_back(CTrackMidiConnections::Create(nullptr, doc.Get()));
        EXPECT_NE(sets.back(), nullptr);
        return sets.back();
    }
    static bool InGroup(IParamConnection* p) {
        ComPtr<IParamConnectionGroup> g;
        return p->GetConnectionGroup(g.GetAddressOf()) == S_OK && g;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    CMidiInConnectionMgr inputs;
    CTrackConnectionFactory factory{inputs};
    ComPtr<IAutomationDoc> doc;
    std::vector<CTrackMidiConnections*> sets;
};

TEST_F(TrackConnectionSetTest, TheDefaultsAreTheEnginesConnectionsBoundAndSending) {
    CTrackMidiConnections* set = NewSet();
    ASSERT_NE(set, nullptr);
    const std::uint16_t controllers[] = {7, 10, 93, 91};
    const auto outputs = set->GetOutputs();
    ASSERT_EQ(outputs.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        auto* out = dynamic_cast<CTrackMidiOutConnection*>(outputs[i]->GetParamConnection());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetMessageType(), CBaseMidiConnection::MSG_CONTROLLER);
        EXPECT_EQ(out->GetControllerNumber(), controllers[i]);
        EXPECT_FALSE(out->IsSuspended());
        EXPECT_TRUE(outputs[i]->IsDefault());
        EXPECT_TRUE(InGroup(out));
    }
    auto* onOff = dynamic_cast<CTwoStateParamConnection*>(set->GetOnOffConnection()->GetParamConnection());
    ASSERT_NE(onOff, nullptr);
    EXPECT_TRUE(InGroup(onOff));
}

TEST_F(TrackConnectionSetTest, StoredRecordsOfTheEngineLoadRegisterAndSaveAgain) {
    const std::vector<std::uint8_t> stored = track_midi_connection_bytes::TmcConnectionData();
    // Two sets read the same records, so each output shares its group.
    CTrackMidiConnections* first = NewSet();
    CTrackMidiConnections* second = NewSet();
    ASSERT_TRUE(first && second);
    for (CTrackMidiConnections* set : {first, second}) {
        ComPtr<IStream> in = vexil_test::McStreamOf(stored);
        CFile file(in.Get());
        std::int32_t result = 21;
        ASSERT_EQ(set->LoadTrackMidiConnections(&file, &result, TRUE), S_OK);
        EXPECT_EQ(result, 21);
        ASSERT_EQ(set->GetOutputs().size(), 5u);
        ASSERT_EQ(set->GetInputs().size(), 1u);
        auto* in74 = dynamic_cast<CMidiInConnection*>(set->GetInputs()[0]->GetParamConnection());
        ASSERT_NE(in74, nullptr);
        EXPECT_TRUE(in74->IsRegistered());
        EXPECT_TRUE(InGroup(in74));
        auto* out74 = dynamic_cast<CTrackMidiOutConnection*>(set->GetOutputs()[4]->GetParamConnection());
        ASSERT_NE(out74, nullptr);
        EXPECT_EQ(out74->GetControllerNumber(), 74);
        EXPECT_FALSE(out74->IsSuspended());
    }
    auto save = [](CTrackMidiConnections* set) {
        ComPtr<IStream> out;
        EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, out.GetAddressOf()), S_OK);
        CFile file(out.Get());
        EXPECT_EQ(set->SaveTrackMidiConnections(&file), S_OK);
        return vexil_test::McBytesOf(out.Get());
    };
    const std::vector<std::uint8_t> saved = save(first);
    EXPECT_EQ(save(second), saved);
    ASSERT_GE(saved.size(), 4u);
    EXPECT_EQ(saved[0], 1);
    // Same length (the output's container number is its new track's); the
    // input's record after its registered word comes back byte for byte:
    // mode, all channels, the reserved words and the two tables.
    EXPECT_EQ(saved.size(), stored.size());
    constexpr std::ptrdiff_t kInputTail = 4 + 4 + 4 + 8 + (4 + 12) + 4;
    EXPECT_TRUE(std::equal(saved.end() - kInputTail, saved.end(), stored.end() - kInputTail));
}

}  // namespace
