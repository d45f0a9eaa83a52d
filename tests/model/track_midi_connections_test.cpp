// A track's MIDI parameter connections: the defaults of a new set, looking
// connections up, and their stored form.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "foundation/persist/persist_ddx.h"
#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "tests/support/fake_seq_project.h"
#include "tests/model/track_midi_connection_bytes.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using namespace track_midi_connection_bytes;

HRESULT TmcExchange(CTrackMidiConnections* set, IStream* stream, bool writing, BOOL inputs = TRUE) {
    CPersistDDX ddx(stream, writing ? TRUE : FALSE, FALSE);
    return set->Exchange(&ddx, inputs);
}

class TrackMidiConnectionsTest : public vexil_test::SeqFixture {
protected:
    TrackMidiConnectionsTest() { CreateSeq(); }
};

TEST_F(TrackMidiConnectionsTest, ANewSetHasTheTrackControllersAndTheMuteConnection) {
    CTrack* track = CTrack::CreateTrack(seq, 5, 0, 1);
    ASSERT_NE(track, nullptr);
    CTrackMidiConnections* set = CTrackMidiConnections::Create(track);
    ASSERT_NE(set, nullptr);
    const struct {
        std::uint32_t controller;
        double neutral;
    } expected[] = {{7, 101.0 / 127.0}, {10, 0.5}, {93, 0.0}, {91, 0.0}};
    ASSERT_EQ(set->Outputs().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const CTrackMidiOutRecord& r = set->Outputs()[i];
        EXPECT_EQ(r.controller, expected[i].controller);
        EXPECT_EQ(r.parameterNumber, expected[i].controller);
        EXPECT_EQ(r.neutral, expected[i].neutral);
        EXPECT_EQ(r.connectionType, CONNTYPE_MIDI);
        EXPECT_EQ(r.containerId, CONTAINER_TRACK);
        EXPECT_EQ(r.containerNumber, 5);
        EXPECT_EQ(r.categoryId, CATEGORY_MIXER);
    }
    CMidiConnectionRecord* mute = set->GetMuteConnection();
    EXPECT_EQ(mute->parameterType, CTrackMidiConnections::kOnOffParameter);
    EXPECT_EQ(mute->parameterNumber, kAnyParameter);
    EXPECT_EQ(mute->containerNumber, 5);

    // The track's own connections are never saved.
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(TmcExchange(set, out.Get(), true), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), Image(Bytes().u32(0).u32(0)));
    CTrackMidiConnections::Destroy(set);
}

TEST_F(TrackMidiConnectionsTest, OlderProjectsNumberTheConnectionsByTrackPosition) {
    AddTracks({3, 9, 5, CTrack::kSpecialId});
    CTrack* track = nullptr;
    CTrack* special = nullptr;
    ASSERT_EQ(seq->GetTrackById(5, &track), S_OK);
    ASSERT_EQ(seq->GetTrackById(CTrack::kSpecialId, &special), S_OK);
    struct Case {
        const char16_t* version;
        bool opening;
        std::int32_t track5, special;
    };
    for (const Case& c : {Case{u"11.9.0.1", true, 2, CTrack::kSpecialId},
                          Case{u"12.0.0.1", true, 5, CTrack::kSpecialId},
                          Case{u"11.9.0.1", false, 5, CTrack::kSpecialId}}) {
        SCOPED_TRACE(testing::Message() << "opening " << c.opening << " track5 " << c.track5);
        seq->SetFileVersion(c.version);
        std::optional<CSeqLoadingScope> opening;
        if (c.opening)
            opening.emplace(seq);
        for (auto [owner, expected] : {std::pair{track, c.track5}, std::pair{special, c.special}}) {
            CTrackMidiConnections* set = CTrackMidiConnections::Create(owner);
            ASSERT_NE(set, nullptr);
            for (const CTrackMidiOutRecord& r : set->Outputs())
                EXPECT_EQ(r.containerNumber, expected);
            EXPECT_EQ(set->GetMuteConnection()->containerNumber, expected);
            CTrackMidiConnections::Destroy(set);
        }
    }
}

TEST_F(TrackMidiConnectionsTest, FindLooksThroughTheWantedLists) {
    CTrackMidiConnections* set = CTrackMidiConnections::Create(nullptr);
    ASSERT_NE(set, nullptr);
    CMidiInRecord input;
    input.parameterType = CTrackMidiConnections::kControllerParameter;
    input.parameterNumber = 10;
    set->AddInput(input);
    CTrackMidiOutRecord* out = nullptr;
    CMidiInRecord* in = nullptr;
    const GUID& cc = CTrackMidiConnections::kControllerParameter;

    EXPECT_EQ(set->Find(cc, 10, &out, &in), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->controller, 10);
    EXPECT_EQ(in, &set->Inputs()[0]);
    // Controller 7 has an output but no input connection.
    EXPECT_EQ(set->Find(cc, 7, &out, &in), 1);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(set->Find(cc, 7, &out, nullptr), 0);
    EXPECT_EQ(set->Find(kTmcPitchWheel, 7, &out, nullptr), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(set->Find(cc, 7, nullptr, nullptr), E_INVALIDARG);
    CTrackMidiConnections::Destroy(set);
}

TEST_F(TrackMidiConnectionsTest, ANegativePortOnlyClearsTheOutputFlag) {
    CTrack* track = CTrack::CreateTrack(seq, 4, 2, 1);
    ASSERT_NE(track, nullptr);
    CTrackMidiConnections* set = CTrackMidiConnections::Create(track);
    ASSERT_NE(set, nullptr);
    set->AddInput(CMidiInRecord{});
    auto ports = [set] {
        std::vector<std::uint16_t> p;
        for (const CTrackMidiOutRecord& r : set->Outputs())
            p.push_back(r.port);
        for (const CMidiInRecord& r : set->Inputs())
            p.push_back(r.port);
        return p;
    };
    EXPECT_TRUE(set->HasOutput());
    EXPECT_EQ(ports(), (std::vector<std::uint16_t>{2, 2, 2, 2, 0}));
    set->SetOutputPort(-1);
    EXPECT_FALSE(set->HasOutput());
    EXPECT_EQ(ports(), (std::vector<std::uint16_t>{2, 2, 2, 2, 0}));
    set->SetOutputPort(5);
    EXPECT_TRUE(set->HasOutput());
    EXPECT_EQ(ports(), (std::vector<std::uint16_t>{5, 5, 5, 5, 5}));
    CTrackMidiConnections::Destroy(set);
}

TEST_F(TrackMidiConnectionsTest, StoredConnectionsLoadAndSaveBackTheSameBytes) {
    CTrackMidiConnections* set = CTrackMidiConnections::Create(nullptr);
    ASSERT_NE(set, nullptr);
    auto in = persist_test::MemoryStream(TmcConnectionData());
    ASSERT_EQ(TmcExchange(set, in.Get(), false), S_OK);
    ASSERT_EQ(set->Outputs().size(), 5u);  // the four defaults stay
    const CTrackMidiOutRecord& out = set->Outputs()[4];
    EXPECT_EQ(out.controller, 74);
    EXPECT_EQ(out.prefix, (Image{0xB0, 0x4A}));
    EXPECT_EQ(out.name, u"Cut");
    EXPECT_EQ(out.channel, 3);
    EXPECT_EQ(out.minLevel, -96);
    EXPECT_EQ(out.tickOffset, -5);
    EXPECT_EQ(out.neutral, 0.75);
    ASSERT_EQ(set->Inputs().size(), 1u);
    EXPECT_EQ(set->Inputs()[0].mode, 1u);
    EXPECT_EQ(set->Inputs()[0].steps.size(), 2u);
    EXPECT_EQ(set->Inputs()[0].steps[1].second, 1.0f);

    auto saved = persist_test::MemoryStream();
    ASSERT_EQ(TmcExchange(set, saved.Get(), true), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(saved.Get()), TmcConnectionData());

    // Loading again replaces the stored connections instead of adding to them;
    // with input connections disabled the stored ones are read and dropped.
    persist_test::Rewind(in.Get());
    ASSERT_EQ(TmcExchange(set, in.Get(), false, FALSE), S_OK);
    EXPECT_EQ(set->Outputs().size(), 5u);
    EXPECT_TRUE(set->Inputs().empty());
    CTrackMidiConnections::Destroy(set);
}

TEST_F(TrackMidiConnectionsTest, LoadingRepairsCategoryAndUnnumberedParameters) {
    Bytes b;
    b.u32(1);
    TmcBase(b, GUID_NULL, kTmcUnnumbered, 3);
    b.f64(0.0).u32(0).u32(0).u32(0);
    b.u32(0);
    CTrackMidiConnections* set = CTrackMidiConnections::Create(nullptr);
    auto in = persist_test::MemoryStream(b);
    ASSERT_EQ(TmcExchange(set, in.Get(), false), S_OK);
    ASSERT_EQ(set->Outputs().size(), 5u);
    EXPECT_EQ(set->Outputs()[4].categoryId, CATEGORY_MIXER);
    EXPECT_EQ(set->Outputs()[4].parameterNumber, kAnyParameter);
    CTrackMidiConnections::Destroy(set);
}

TEST_F(TrackMidiConnectionsTest, DamagedDataIsRefused) {
    const Image whole = TmcConnectionData();
    for (std::size_t n = 0; n < whole.size(); ++n) {
        CTrackMidiConnections* set = CTrackMidiConnections::Create(nullptr);
        auto in = persist_test::MemoryStream(Image(whole.begin(), whole.begin() + n));
        EXPECT_TRUE(FAILED(TmcExchange(set, in.Get(), false))) << n;
        CTrackMidiConnections::Destroy(set);
    }
    // A step key stored twice, and a prefix length far beyond the data.
    Image twice = whole;
    const std::size_t steps = twice.size() - 4 - 12;  // the two step entries before the scale count
    twice[steps + 6] = twice[steps];
    Image huge = whole;
    huge[4 + 10] = 0xF0;
    huge[4 + 13] = 0x7F;
    for (const Image& bad : {twice, huge}) {
        CTrackMidiConnections* set = CTrackMidiConnections::Create(nullptr);
        auto in = persist_test::MemoryStream(bad);
        EXPECT_TRUE(FAILED(TmcExchange(set, in.Get(), false)));
        CTrackMidiConnections::Destroy(set);
    }
}

}  // namespace
