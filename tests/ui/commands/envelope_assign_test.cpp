// Moving an envelope to another parameter: a new target envelope starting
// at the parameter's current value, merging into an envelope that is there,
// assigning an envelope to itself, and undo bringing every envelope back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/mp_curve_type.h"
#include "model/events/shape_event.h"
#include "tests/support/shape_events.h"
#include "tests/ui/commands/clip_fixture.h"
#include "ui/commands/clip_mute_time.h"
#include "ui/commands/envelope_assign.h"
#include "ui/shell/attributes/connection_attributes_ex.h"

namespace vexil_test {
namespace {

// Moves envelope nodes from one mixer parameter of a track to another with CCmdAssignEnvelope and
// compares the node times after the run, after undo and after redo. A ConnectionAttributesEx
// record names an envelope by track, category and parameter, and its Stream holds the envelope
// itself when there is one. Envelopes come and go as the command runs, so the tests look them up
// again by parameter after each step instead of keeping a stream pointer.
constexpr GUID kAssignVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kAssignPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");

class EnvelopeAssignTest : public EnvelopeClipFixture {
protected:
    // Stream is not set here. Callers fill it in when the envelope exists; a target without it
    // asks for a new envelope.
    ConnectionAttributesEx Record(std::int32_t trackId, const GUID& parameter) {
        ConnectionAttributesEx record;
        record.attributes.guidContainerID = CONTAINER_TRACK;
        record.attributes.nContainerNum = trackId;
        record.attributes.guidCategoryID = CATEGORY_MIXER;
        record.attributes.guidParameterType = parameter;
        record.attributes.dwParameterNum = 0;
        return record;
    }
    // An envelope of the track for the parameter with nodes at the seconds.
    CStream* Envelope(std::int32_t trackId, const GUID& parameter, std::vector<double> seconds) {
        ConnectionAttributesEx record = Record(trackId, parameter);
        record.Stream = CStream::CreateStream(Track(trackId), 0, CStream::kTrackStream);
        // The stream is merged into the track before it gets nodes, and the nodes go to the stream
        // the record names after the merge.
        EXPECT_EQ(commands::MergeEnvelopes(&record, 0), S_OK);
        std::int32_t i = 0;
        // Nodes are inserted at index 0, 1, 2 and so on, so the order of the list becomes the node
        // order; callers pass ascending times.
        for (const double at : seconds)
            EXPECT_EQ(record.Stream->InsertEventAt(i++, ShapeEventOf(seq->GetTimeServer(), at, 0.5, 0.25, 0.75)), 1);
        return record.Stream;
    }
    CStream* Find(std::int32_t trackId, const GUID& parameter) {
        return commands::FindEnvelopeStream(Track(trackId), parameter, 0, GUID_NULL);
    }
    // A null envelope gives an empty list, so a failed lookup shows up as a vector mismatch, not a
    // crash.
    std::vector<double> NodeSeconds(CStream* envelope) {
        std::vector<double> at;
        for (std::int32_t i = 0; envelope && i < envelope->GetEventCount(); ++i) {
            CEvent node;
            envelope->GetEventCopy(&node, i);
            at.push_back(node.GetTime(seq->GetTimeServer()).GetSeconds());
        }
        return at;
    }
    std::unique_ptr<commands::CCmdAssignEnvelope> Run(ConnectionAttributesEx* source,
                                                      ConnectionAttributesEx* target) {
        // The command receives pointers to the caller's records. Both tests declare the records
        // first, so they outlive the command and its undo.
        auto command = std::make_unique<commands::CCmdAssignEnvelope>(seq, source, target);
        EXPECT_TRUE(command->RunInteractive(selection.get()));
        return command;
    }
};

TEST_F(EnvelopeAssignTest, ANewTargetStartsAtTheParametersValueAndUndoBringsTheSourceBack) {
    Envelope(1, kAssignVolume, {1.0, 2.0});
    ConnectionAttributesEx source = Record(1, kAssignVolume);
    source.Stream = Find(1, kAssignVolume);
    ConnectionAttributesEx target = Record(1, kAssignPan);
    auto command = Run(&source, &target);
    ASSERT_TRUE(command->IsDone());
    EXPECT_EQ(Find(1, kAssignVolume), nullptr);
    CStream* pan = Find(1, kAssignPan);
    ASSERT_NE(pan, nullptr);
    // The source had nodes at 1 and 2 seconds; the node at 0 is the extra one that opens a new
    // envelope.
    EXPECT_EQ(NodeSeconds(pan), (std::vector<double>{0.0, 1.0, 2.0}));
    CEvent first;
    pan->GetEventCopy(&first, 0);
    EXPECT_EQ(first.GetShape()->GetCurveKind(), MP_CURVE_JUMP);
    // The first node holds the value the parameter had.
    IParamConnectionEnvelope* connection = pan->GetEnvelopeConnection();
    ASSERT_NE(connection, nullptr);
    double neutral = -1;
    ASSERT_EQ(connection->GetNeutralValue(&neutral), S_OK);
    // The connection is a counted interface, so the reference is given back once the neutral value
    // is read.
    connection->Release();
    EXPECT_EQ(first.GetShape()->GetStartValue(), neutral);

    ASSERT_TRUE(command->Undo());
    EXPECT_EQ(Find(1, kAssignPan), nullptr);
    EXPECT_EQ(NodeSeconds(Find(1, kAssignVolume)), (std::vector<double>{1.0, 2.0}));
    // Redo must create the pan envelope again, including its opening node at 0.
    ASSERT_TRUE(command->Redo());
    EXPECT_EQ(Find(1, kAssignVolume), nullptr);
    EXPECT_EQ(NodeSeconds(Find(1, kAssignPan)), (std::vector<double>{0.0, 1.0, 2.0}));
}

TEST_F(EnvelopeAssignTest, NodesMergeIntoATargetEnvelopeAndSelfAssignmentIsStillAStep) {
    Envelope(2, kAssignVolume, {3.0});
    Envelope(2, kAssignPan, {1.0});
    ConnectionAttributesEx source = Record(2, kAssignVolume);
    source.Stream = Find(2, kAssignVolume);
    ConnectionAttributesEx target = Record(2, kAssignPan);
    target.Stream = Find(2, kAssignPan);
    auto command = Run(&source, &target);
    ASSERT_TRUE(command->IsDone());
    // The pan envelope already existed, so no node is added at 0: 1.0 and the moved 3.0 are simply
    // put in time order.
    EXPECT_EQ(NodeSeconds(Find(2, kAssignPan)), (std::vector<double>{1.0, 3.0}));
    ASSERT_TRUE(command->Undo());
    EXPECT_EQ(NodeSeconds(Find(2, kAssignPan)), (std::vector<double>{1.0}));
    EXPECT_EQ(NodeSeconds(Find(2, kAssignVolume)), (std::vector<double>{3.0}));

    ConnectionAttributesEx self = Record(2, kAssignPan);
    // Looked up again after the undo, since the earlier pointer may no longer be the track's
    // envelope.
    self.Stream = Find(2, kAssignPan);
    ConnectionAttributesEx same = self;
    auto again = Run(&self, &same);
    EXPECT_TRUE(again->IsDone());
    // Source and target are one stream here. The single node must be neither doubled nor lost,
    // while the command still counts as done.
    EXPECT_EQ(NodeSeconds(Find(2, kAssignPan)), (std::vector<double>{1.0}));
    EXPECT_EQ(again->GetName(), CString(u"Assign Envelope"));
}

}  // namespace
}  // namespace vexil_test
