// Envelope streams removed and restored by the stream undo records, over the
// real automation library: the track's MIDI connection for the envelope's
// parameter, and the reset of a mute envelope's group before it leaves.

#include <gtest/gtest.h>

#include "interfaces/automation.h"
#include "model/automation/param_connection_envelope.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "model/streams/stream.h"
#include "model/undo/stream_records.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_project_document.h"

namespace vexil_test {
namespace {

constexpr GUID kController = CTrackMidiConnections::kControllerParameter;
// Named apart from the fixture's kMute (the track mute parameter), which
// would hide it inside the tests.
constexpr GUID kAudioMute = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

class UndoStreamEnvelopeTest : public TrackAutomationFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
        track = CTrack::CreateTrack(seq, 3, 0, 1);
        ASSERT_NE(track, nullptr);
        document.seq = seq;
    }
    void TearDown() override { document.history.Clear(); }
    // An automation stream of the track driving (type, number).
    CStream* Envelope(const GUID& type, std::uint32_t number) {
        CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(s->SetEnvelopeTarget(CONTAINER_TRACK, 3, GUID_NULL, type, number, CATEGORY_MIXER,
                                       GUID_NULL, true),
                  S_OK);
        CContainerPin pin(s);
        EXPECT_EQ(s->InsertEvent(0, ShapeAt(0, 1)), 1);
        return s;
    }

    CSeq* seq = nullptr;
    CTrack* track = nullptr;
    FakeProjectDocument document;
};

TEST_F(UndoStreamEnvelopeTest, OnlyParametersTheTrackSendsGetAConnectionBackOnRestore) {
    struct Case {
        std::uint32_t number;
        bool madeOnRestore;
    } const cases[] = {{7, false}, {10, false}, {20, true}, {(1u << 24) | 7u, true}};
    for (const Case& c : cases) {
        CStream* s = Envelope(kController, c.number);
        auto* record = new CDestroyStream(s);
        ASSERT_TRUE(record->Record(nullptr)) << c.number;
        document.history.Push(record);
        const std::size_t before = connectionFactory.midiMade.size();
        ASSERT_TRUE(document.history.Undo());
        EXPECT_EQ(connectionFactory.midiMade.size() - before, c.madeOnRestore ? 1u : 0u)
            << c.number;
        ITrackMidiConnection* out = nullptr;
        if (c.madeOnRestore) {
            EXPECT_EQ(track->GetMidiConnections()->FindTrackMidiConnection(kController, c.number,
                                                                           &out, nullptr),
                      S_OK);
            // Gone again with the stream.
            ASSERT_TRUE(document.history.Redo());
            out = nullptr;
            track->GetMidiConnections()->FindTrackMidiConnection(kController, c.number, &out,
                                                                 nullptr);
            EXPECT_EQ(out, nullptr) << c.number;
            ASSERT_TRUE(document.history.Undo());
        }
        EXPECT_EQ(s->GetParent(), track);
    }
}

TEST_F(UndoStreamEnvelopeTest, OnlyAMuteEnvelopeOfAnAutomationStreamIsReset) {
    CStream* mute = Envelope(kAudioMute, 0);
    ASSERT_EQ(mute->GetStreamClass(), CStream::kClassAutomation);
    EXPECT_EQ(ResetEnvelopeParameter(mute), S_OK);
    // Another parameter is left alone; a stream of notes is not an envelope.
    EXPECT_EQ(ResetEnvelopeParameter(Envelope(kController, 20)), S_FALSE);
    CStream* notes = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_EQ(notes->InsertEventAt(0, NoteAt(0)), 1);
    EXPECT_EQ(ResetEnvelopeParameter(notes), E_UNEXPECTED);
    EXPECT_EQ(ResetEnvelopeParameter(nullptr), E_UNEXPECTED);
    // The removal goes on after the reset.
    auto* record = new CDestroyStream(mute);
    ASSERT_TRUE(record->Record(nullptr));
    EXPECT_NE(mute->GetParent(), track);
    delete record;
}

TEST_F(UndoStreamEnvelopeTest, AMuteEnvelopeLeavingSendsZeroToTheOtherMembersOfItsGroup) {
    auto console = Console(DocOf(seq).Get(), 3, kAudioMute, 0);
    std::vector<double>& heard = console->values;
    ASSERT_TRUE(console);
    CStream* mute = Envelope(kAudioMute, 0);
    platform::com::ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(mute->GetEnvelopeObject()->GetConnectionGroup(group.GetAddressOf()), S_OK);
    ASSERT_EQ(group.Get(), console->Group().Get());
    // Muted before the envelope goes.
    heard.clear();
    ASSERT_EQ(group->Notify(nullptr, 1.0, 0), S_OK);
    ASSERT_EQ(heard, std::vector<double>{1.0});
    heard.clear();
    auto* record = new CDestroyStream(mute);
    ASSERT_TRUE(record->Record(nullptr));
    EXPECT_EQ(heard, std::vector<double>{0.0});
    delete record;
}

}  // namespace
}  // namespace vexil_test
