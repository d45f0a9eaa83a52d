// Adding a track's MIDI connections as an undo step, over the real automation
// library and the test connection factory.

#include <gtest/gtest.h>

#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "model/undo/track_connection_records.h"
#include "tests/model/track_automation_fixture.h"

namespace vexil_test {
namespace {

// Checks one undo step that gives a track an input and an output MIDI connection together.
// Connection builds each one through the fixture's factory, the record puts both on the track as
// it is created, and Has looks them up by controller number in one direction at a time. The test
// calls Undo and Redo on the record itself, with no history in between, and watches the lookups
// and the suspended flags.
constexpr GUID kTrackMidiController = CTrackMidiConnections::kControllerParameter;

class UndoTrackConnectionTest : public TrackAutomationFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        seq = NewSeq(true);
        ASSERT_NE(seq, nullptr);
    }
    // A connection of the factory for controller `number`; the caller holds
    // the reference.
    FakeTrackMidiConnection* Connection(bool output, std::uint32_t number) {
        IParamConnection* p = nullptr;
        ITrackMidiConnection* m = nullptr;
        auto doc = DocOf(seq);
        EXPECT_EQ(output ? connectionFactory.CreateTrackMidiOutConnection(doc.Get(), &p, &m)
                         : connectionFactory.CreateMidiInConnection(doc.Get(), &p, &m),
                  S_OK);
        // static_cast checks nothing at run time, so this holds only while the fixture's factory
        // makes FakeTrackMidiConnection objects.
        auto* c = static_cast<FakeTrackMidiConnection*>(m);
        GUID type = kTrackMidiController, kind = CONNTYPE_MIDI, mixer = CATEGORY_MIXER, none = GUID_NULL;
        GUID container = CONTAINER_TRACK;
        // The attributes are set as one group inside the lock. Type and number must be the pair
        // Has searches for, or the lookups would miss the connection.
        c->Lock(TRUE);
        c->SetConnectionType(&kind);
        c->SetContainerAttributes(&container, 0, &none);
        c->SetCategoryAttributes(&mixer, &none);
        c->SetParameterAttributes(&type, number);
        c->Lock(FALSE);
        return c;
    }
    // The lookup has one out slot per direction. Passing null for the other slot makes the answer
    // depend on the requested direction alone.
    bool Has(CTrack* track, std::uint32_t number, bool output) {
        ITrackMidiConnection* found = nullptr;
        const HRESULT hr = output
            ? track->GetMidiConnections()->FindTrackMidiConnection(kTrackMidiController, number, &found, nullptr)
            : track->GetMidiConnections()->FindTrackMidiConnection(kTrackMidiController, number, nullptr, &found);
        return hr == S_OK && found;
    }

    CSeq* seq = nullptr;
};

TEST_F(UndoTrackConnectionTest, BothListsAreFilledEmptiedAndFilledAgain) {
    CTrack* track = CTrack::CreateTrack(seq, 4, 0, 1);
    ASSERT_NE(track, nullptr);
    FakeTrackMidiConnection* out = Connection(true, 20);
    FakeTrackMidiConnection* in = Connection(false, 21);
    CInsertTrackMidiConnection* record = CInsertTrackMidiConnection::Create(track, in, out, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(Has(track, 20, true));
    EXPECT_TRUE(Has(track, 21, false));
    EXPECT_FALSE(out->suspended);
    EXPECT_EQ(std::u16string(record->GetName().GetString()), u"Add MIDI Connection");

    ASSERT_TRUE(record->Undo());
    EXPECT_FALSE(Has(track, 20, true));
    EXPECT_FALSE(Has(track, 21, false));
    // Reading the flags after Undo is sound because the test still holds its own references to
    // both connections.
    EXPECT_TRUE(out->suspended);
    EXPECT_TRUE(in->suspended);
    ASSERT_TRUE(record->Redo());
    EXPECT_TRUE(Has(track, 20, true));
    EXPECT_TRUE(Has(track, 21, false));
    delete record;
    out->Release();
    in->Release();
    // With neither connection there is nothing to undo, so the result is null and not an empty
    // step.
    EXPECT_EQ(CInsertTrackMidiConnection::Create(track, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace vexil_test
