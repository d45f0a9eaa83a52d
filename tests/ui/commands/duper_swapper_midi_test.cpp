// The change journal and a track's MIDI connections: an automation stream the
// edit created or removed takes the track's MIDI connection for its parameter
// with it when it moves between the project and the private sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "interfaces/automation.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "model/seq/track_midi_connections.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/fake_track_connection_factory.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/commands/midi_to_shapes.h"

namespace {

using platform::com::guidOf;
using vexil_test::FakeTrackMidiConnection;
using vexil_test::kTick;

constexpr GUID kController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kNrpn = guidOf("B7BDD95D-001C-11D4-8544-009027DC745A");
// A MIDI parameter with no message kind of its own.
constexpr GUID kKindless = guidOf("B7BDD95E-001C-11D4-8544-009027DC745A");
constexpr GUID kAudioVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");

constexpr std::uint32_t Index(std::uint32_t channel, std::uint32_t number) {
    return (channel << 24) | number;
}

// Five tracks of a connected project over a real automation document, each
// with the default MIDI connections the fake factory makes.
class DuperSwapperMidiTest : public vexil_test::JournalFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        factory.defaultAutomationDoc = doc.Get();
        JournalFixture::SetUp();
        // A track has MIDI connections while its project is connected.
        seq->ConnectHost();
        for (const std::int32_t id : {1, 2, 3, 4, 5})
            ASSERT_NE(Track(id)->GetMidiConnections(), nullptr) << id;
    }
    void TearDown() override {
        if (journalMade)
            CDuperSwapper::Destroy(journalMade);
        JournalFixture::TearDown();
        // The project goes while the document and the connection factory live.
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
    }

    // The track's output connections that carry the parameter.
    std::vector<FakeTrackMidiConnection*> Outputs(CTrack* track, const GUID& type,
                                                  std::uint32_t index) {
        std::vector<FakeTrackMidiConnection*> found;
        for (ITrackMidiConnection* c : track->GetMidiConnections()->GetOutputs()) {
            GUID t{};
            std::uint32_t n = 0;
            c->GetParamConnection()->GetParameterAttributes(&t, &n);
            if (t == type && n == index)
                found.push_back(static_cast<FakeTrackMidiConnection*>(c));
        }
        return found;
    }
    std::size_t OutputCount(CTrack* track) { return track->GetMidiConnections()->GetOutputs().size(); }
    std::size_t Destroyed() {
        return std::count(connections.log->begin(), connections.log->end(),
                          std::string("destroyed out"));
    }

    // A stream the edit creates on the duplicate of the track, its envelope
    // aimed at the parameter.
    CStream* CreatedEnvelopeStream(CDuperSwapper* j, std::int32_t trackId, const GUID& type,
                                   std::uint32_t index) {
        CTrack* duplicate = nullptr;
        EXPECT_TRUE(j->DupeTrack(trackId, &duplicate));
        CStream* stream = CStream::CreateStream(duplicate, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        EXPECT_EQ(stream->SetEnvelopeTarget(CONTAINER_TRACK, trackId, GUID_NULL, type, index,
                                            CATEGORY_MIXER, GUID_NULL, false),
                  S_OK);
        j->AddNewStream(stream);
        return stream;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    platform::com::ComPtr<IAutomationDoc> doc;
    vexil_test::FakeTrackConnectionFactory connections;
    CDuperSwapper* journalMade = nullptr;
};

TEST_F(DuperSwapperMidiTest, ACreatedStreamBringsItsTrackConnectionAndTakesItAwayOnUndo) {
    journalMade = CDuperSwapper::Create(seq, selection.get());
    ASSERT_NE(journalMade, nullptr);
    const std::uint32_t index = Index(5, 300);
    CreatedEnvelopeStream(journalMade, 4, kNrpn, index);
    const std::size_t defaults = OutputCount(Track(4));
    ASSERT_TRUE(Outputs(Track(4), kNrpn, index).empty());

    journalMade->Swap(TRUE, TRUE);  // commit: the stream enters the project
    auto made = Outputs(Track(4), kNrpn, index);
    ASSERT_EQ(made.size(), 1u);
    FakeTrackMidiConnection* c = made[0];
    EXPECT_EQ(c->kind, "out");
    EXPECT_EQ(c->messageType, 1);
    EXPECT_EQ(c->nrpn, 300) << "an NRPN connection sends the parameter's number as its NRPN number";
    EXPECT_EQ(c->controller, -1);
    EXPECT_EQ(c->channel, 5);
    EXPECT_FALSE(c->suspended);
    GUID type{}, container{}, category{}, none{};
    INT number = -1;
    c->GetConnectionType(&type);
    c->GetContainerAttributes(&container, &number, &none);
    c->GetCategoryAttributes(&category, &none);
    EXPECT_EQ(type, CONNTYPE_MIDI);
    EXPECT_EQ(container, CONTAINER_TRACK);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(category, CATEGORY_MIXER);
    platform::com::ComPtr<IParamConnectionGroup> group;
    EXPECT_EQ(c->GetConnectionGroup(group.GetAddressOf()), S_OK);
    EXPECT_TRUE(group);
    group.Reset();

    const std::size_t destroyedBefore = Destroyed();
    journalMade->Swap(FALSE, TRUE);  // undo: the stream leaves with its connection
    EXPECT_TRUE(Outputs(Track(4), kNrpn, index).empty());
    EXPECT_EQ(OutputCount(Track(4)), defaults);
    // Nothing else holds the removed connection.
    EXPECT_EQ(Destroyed(), destroyedBefore + 1);

    journalMade->Swap(TRUE, TRUE);  // redo makes it again
    EXPECT_EQ(Outputs(Track(4), kNrpn, index).size(), 1u);
    EXPECT_EQ(OutputCount(Track(4)), defaults + 1);
}

TEST_F(DuperSwapperMidiTest, ParametersATrackDoesNotSendAsItsOwnMidiAreLeftAlone) {
    struct Case {
        const char* what;
        GUID type;
        std::uint32_t index;
        std::size_t owned;  // connections the track has for it of its own
    };
    // The track's own volume controller on channel 0, and a parameter that is
    // not a MIDI one.
    for (const Case& k : {Case{"volume controller", kController, Index(0, 7), 1},
                          Case{"audio volume", kAudioVolume, 0, 0}}) {
        SCOPED_TRACE(k.what);
        CDuperSwapper* j = CDuperSwapper::Create(seq, selection.get());
        ASSERT_NE(j, nullptr);
        CreatedEnvelopeStream(j, 2, k.type, k.index);
        const auto before = Outputs(Track(2), k.type, k.index);
        EXPECT_EQ(before.size(), k.owned);
        const std::size_t count = OutputCount(Track(2));
        const std::size_t made = connections.midiMade.size();
        j->Swap(TRUE, TRUE);
        EXPECT_EQ(connections.midiMade.size(), made);
        j->Swap(FALSE, TRUE);
        // Undo does not take the track's own connection away either.
        EXPECT_EQ(Outputs(Track(2), k.type, k.index), before);
        EXPECT_EQ(OutputCount(Track(2)), count);
        CDuperSwapper::Destroy(j);
    }
}

TEST_F(DuperSwapperMidiTest, AParameterWithoutAMessageKindKeepsTheDefaultKindAndTakesItsChannel) {
    journalMade = CDuperSwapper::Create(seq, selection.get());
    ASSERT_NE(journalMade, nullptr);
    CreatedEnvelopeStream(journalMade, 3, kKindless, Index(9, 0));
    journalMade->Swap(TRUE, TRUE);
    const auto made = Outputs(Track(3), kKindless, Index(9, 0));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->messageType, -1);
    EXPECT_EQ(made[0]->controller, -1);
    EXPECT_EQ(made[0]->channel, 9);
}

TEST_F(DuperSwapperMidiTest, AConnectionTheTrackAlreadyHasIsReboundInsteadOfMadeAgain) {
    const std::uint32_t index = Index(1, 64);
    journalMade = CDuperSwapper::Create(seq, selection.get());
    ASSERT_NE(journalMade, nullptr);
    CreatedEnvelopeStream(journalMade, 5, kController, index);
    journalMade->Swap(TRUE, TRUE);
    ASSERT_EQ(Outputs(Track(5), kController, index).size(), 1u);
    const std::size_t made = connections.midiMade.size();

    // A second stream of the same parameter entering the project finds the
    // connection there: it is rebound, not doubled.
    CDuperSwapper* j = CDuperSwapper::Create(seq, selection.get());
    ASSERT_NE(j, nullptr);
    CreatedEnvelopeStream(j, 5, kController, index);
    j->Swap(TRUE, TRUE);
    EXPECT_EQ(connections.midiMade.size(), made);
    EXPECT_EQ(Outputs(Track(5), kController, index).size(), 1u);
    CDuperSwapper::Destroy(j);
}

TEST_F(DuperSwapperMidiTest, ANewConnectionThatCannotBindLeavesTheTrackAgain) {
    const std::uint32_t index = Index(2, 500);
    journalMade = CDuperSwapper::Create(seq, selection.get());
    ASSERT_NE(journalMade, nullptr);
    CreatedEnvelopeStream(journalMade, 3, kNrpn, index);
    const std::size_t defaults = OutputCount(Track(3));
    const std::size_t made = connections.midiMade.size();
    const std::size_t destroyedBefore = Destroyed();
    connections.bindResult = E_FAIL;

    journalMade->Swap(TRUE, TRUE);
    // The connection was made, but an unbound one is not kept on the track:
    // it would send a parameter nothing drives.
    EXPECT_EQ(connections.midiMade.size(), made + 1);
    EXPECT_TRUE(Outputs(Track(3), kNrpn, index).empty());
    EXPECT_EQ(OutputCount(Track(3)), defaults);
    EXPECT_EQ(Destroyed(), destroyedBefore + 1);

    // Undo finds nothing to take away, and once binding works again redo
    // makes the connection.
    journalMade->Swap(FALSE, TRUE);
    EXPECT_EQ(OutputCount(Track(3)), defaults);
    connections.bindResult = S_OK;
    journalMade->Swap(TRUE, TRUE);
    EXPECT_EQ(Outputs(Track(3), kNrpn, index).size(), 1u);
}

}  // namespace

namespace {

// MIDI to shapes on a track with MIDI parameter connections: the new envelope brings the track's
// output connection for its parameter when the command is done and takes it away on undo; the
// track's own value table gets no entry.
TEST_F(DuperSwapperMidiTest, MidiToShapesGivesTheNewEnvelopesParameterItsConnection) {
    CStream* clip = CStream::CreateStream(Track(4), 0, CStream::kTrackStream);
    ASSERT_NE(clip, nullptr);
    for (const std::int32_t tick : {0, 480}) {
        CEvent e(static_cast<std::uint8_t>(CEvent::CONTROL | 2));
        e.SetTick(tick);
        e.SetControlNumber(11);
        e.SetControlValue(tick / 10, 0);
        ASSERT_EQ(clip->InsertEventAt(clip->GetEventCount(), e), 1);
    }
    clip->SetLength(CXTime(seq->GetTimeServer(), std::int64_t{3840} * kTick), 0);
    selection->SelectTrack(4, TRUE, 0, 0xFFFFFFFF);
    selection->SetFromThru(CXTime(seq->GetTimeServer(), std::int64_t{0}),
                           CXTime(seq->GetTimeServer(), std::int64_t{3840} * kTick));
    const std::uint32_t index = Index(2, 11);
    ASSERT_TRUE(Outputs(Track(4), kController, index).empty());
    auto* command = new CCmdMidiToShapes(3, 11, 2);
    ASSERT_TRUE(command->Do(selection.get()));
    document.history.Push(command);
    auto made = Outputs(Track(4), kController, index);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->kind, "out");
    EXPECT_EQ(made[0]->controller, 11);
    EXPECT_EQ(made[0]->channel, 2);
    EXPECT_TRUE(Track(4)->FindPendingParam(kController, index, nullptr, nullptr, nullptr))
        << "a track with connections keeps no table entry";
    ASSERT_TRUE(document.history.Undo());
    EXPECT_TRUE(Outputs(Track(4), kController, index).empty());
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(Outputs(Track(4), kController, index).size(), 1u);
}

}  // namespace
