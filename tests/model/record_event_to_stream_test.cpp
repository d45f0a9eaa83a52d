// Events handed to a stream: placed by their time (or where a bulk load puts
// them), and taken by the record path while the stream records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq_load_state.h"
#include "model/streams/record_event_to_stream.h"
#include "model/streams/stream.h"
#include "tests/support/fake_stream_track.h"

namespace vexil_test {
namespace {

class RecordToStreamTest : public ::testing::Test {
protected:
    ~RecordToStreamTest() override {
        SetRecordPathHook(nullptr);
        CStream::DestroyStream(stream);
    }
    static CEvent Labelled(std::int32_t tick, std::uint16_t label) {
        CEvent e(CEvent::CONTROL, 7, 1);
        e.SetTick(tick);
        e.SetOwnerWord(label);
        return e;
    }
    std::vector<int> Labels() const {
        std::vector<int> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
            out.push_back(stream->GetEvent(i)->GetOwnerWord());
        return out;
    }

    FakeProject project;
    FakeStreamTrack track{&project};
    CStream* stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);
};

std::vector<int> g_recordHookLabels;
int RecordHookCollect(CStream*, const CEvent& event, const IMfxInputPort*) {
    g_recordHookLabels.push_back(event.GetOwnerWord());
    return 1;
}

TEST_F(RecordToStreamTest, AddsByTimeAfterEventsOfTheSameTime) {
    EXPECT_EQ(AddEventAtItsTime(stream, 0, Labelled(100, 1)), 1);
    EXPECT_EQ(AddEventAtItsTime(stream, 0, Labelled(50, 2)), 1);
    EXPECT_EQ(AddEventAtItsTime(stream, 0, Labelled(100, 3)), 1);
    EXPECT_EQ(RecordEventToStream(stream, Labelled(75, 4), nullptr), 1);
    EXPECT_EQ(Labels(), (std::vector<int>{2, 4, 1, 3}));
    EXPECT_EQ(AddEventAtItsTime(nullptr, 0, Labelled(0, 5)), 0);
    EXPECT_EQ(RecordEventToStream(nullptr, Labelled(0, 5), nullptr), 0);
}

TEST_F(RecordToStreamTest, BulkLoadPutsEventsWhereTheyAreGiven) {
    CImportNestingScope loading;
    EXPECT_EQ(AddEventAtItsTime(stream, 0, Labelled(100, 1)), 1);
    EXPECT_EQ(AddEventAtItsTime(stream, 99, Labelled(50, 2)), 1);
    EXPECT_EQ(AddEventAtItsTime(stream, -3, Labelled(200, 3)), 1);
    EXPECT_EQ(Labels(), (std::vector<int>{3, 1, 2}));
}

TEST_F(RecordToStreamTest, RecordingStreamsHandEventsToTheRecordPath) {
    g_recordHookLabels.clear();
    stream->SetRecordFlag(1);
    // Without a record path the stream adds the event itself.
    EXPECT_EQ(RecordEventToStream(stream, Labelled(10, 1), nullptr), 1);
    SetRecordPathHook(&RecordHookCollect);
    EXPECT_EQ(RecordEventToStream(stream, Labelled(20, 2), nullptr), 1);
    stream->SetRecordFlag(0);
    EXPECT_EQ(RecordEventToStream(stream, Labelled(30, 3), nullptr), 1);
    EXPECT_EQ(g_recordHookLabels, (std::vector<int>{2}));
    EXPECT_EQ(Labels(), (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace vexil_test
