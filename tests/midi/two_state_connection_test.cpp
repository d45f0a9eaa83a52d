// On/off parameter connections: the routing update only for the active
// project's connections, on/off records rendered from jump envelopes (one per
// change of state, on above 0.5), and the recorded range kept silent.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "interfaces/mfx_queues.h"
#include "interfaces/midi_connection_track.h"
#include "midi/connections/two_state_param_connection.h"
#include "midi/mfx/midi_event_queue.h"
#include "model/seq/active_seq.h"
#include "tests/support/active_time_project.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_stream_track.h"

namespace {

using platform::com::ComPtr;

class TsTrack final : public IMidiConnectionTrack {
public:
    int routingUpdates = 0;
    std::int32_t GetMidiChannel() override { return -1; }
    BOOL IsMidiSendInhibited() override { return 0; }
    BOOL IsStripPlayable() override { return 0; }
    std::uint8_t GetStripStatusFlags() override { return 0; }
    BOOL IsInActiveProject() override { return 1; }
    // This number comes back as the value of each rendered record, the 12u in the expectations
    // below.
    std::uint32_t GetTrackNumber() override { return 12; }
    HRESULT UpdateTrackRouting() override {
        ++routingUpdates;
        return S_OK;
    }
};

class TwoStateConnectionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(
            CreateTwoStateParamConnection(&conn, static_cast<IParamConnections*>(&doc), nullptr),
            S_OK);
        conn->SetTrack(&track);
    }
    // The test framework calls this even after a fatal failure in SetUp, when conn may still be
    // null. The release also comes before the document, track and queue members are destroyed.
    void TearDown() override {
        if (conn)
            conn->Release();
    }
    // Jump segments, one every 240 ticks, with the values.
    void AddJumps(vexil_test::ActiveTimeProject& time, const std::vector<double>& values) {
        std::vector<_MP_ENVELOPE_SEGMENT> segs;
        for (std::size_t i = 0; i < values.size(); ++i) {
            _MP_ENVELOPE_SEGMENT s{};
            // Value i sits at tick 240 * i: of {0.0, 0.3, 0.8, 0.9, 0.2}, 0.8 lies at 480 and 0.2
            // at 960.
            s.rtStart = time.RefTimeOf(static_cast<std::int32_t>(240 * i));
            s.rtEnd = s.rtStart;
            s.valStart = s.valEnd = values[i];
            s.iCurve = MP_CURVE_JUMP;
            segs.push_back(s);
        }
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_EQ(conn->OnAddEnvelope(static_cast<std::uint32_t>(segs.size()), segs.data(), 0, 0),
                  S_OK);
    }
    // (on, time, track number) of the queue's records.
    std::vector<std::tuple<bool, int, unsigned>> Records() {
        // Reads the whole queue without emptying it, so results pile up over several renders until
        // the queue is cleared.
        std::vector<std::tuple<bool, int, unsigned>> out;
        for (std::int32_t i = 0; i < queue->GetEventCount(); ++i) {
            const MfxEvent* e = queue->GetRecord(i);
            EXPECT_EQ(+e->type, kMfxTwoState);
            // The port field carries the state, 2 for on, and the value field carries the track
            // number.
            out.emplace_back(e->port == 2, static_cast<int>(e->time),
                             static_cast<unsigned>(e->value));
        }
        return out;
    }

    vexil_test::FakeAutomationDocument doc;
    TsTrack track;
    CTwoStateParamConnection* conn = nullptr;
    ComPtr<CMidiEventQueue> queue = CMidiEventQueue::Create(nullptr, 16);
};

TEST_F(TwoStateConnectionTest, NotificationsCountOnlyForTheActiveProjectsDocument) {
    // No active project: nothing.
    EXPECT_EQ(conn->OnNotify(0.8), S_OK);
    EXPECT_EQ(track.routingUpdates, 0);
    EXPECT_DOUBLE_EQ(conn->GetLastValue(), 0.0);

    vexil_test::FakeProject project;
    SetActiveSeq(&project);
    vexil_test::FakeAutomationDocument other;
    // The project is active, but its document is not the one the connection was created with, so
    // neither the routing nor the last value may change.
    project.SetAutomationDoc(&other);  // another project's document is active
    EXPECT_EQ(conn->OnNotify(0.8), S_OK);
    EXPECT_EQ(track.routingUpdates, 0);
    EXPECT_DOUBLE_EQ(conn->GetLastValue(), 0.0);

    project.SetAutomationDoc(&doc);
    EXPECT_EQ(conn->OnNotify(0.8), S_OK);
    EXPECT_EQ(track.routingUpdates, 1);
    EXPECT_DOUBLE_EQ(conn->GetLastValue(), 0.8);
    EXPECT_EQ(conn->OnReset(), S_OK);
    EXPECT_DOUBLE_EQ(conn->GetLastValue(), 0.0);

    conn->SetTrack(nullptr);  // no track: nothing
    EXPECT_EQ(conn->OnNotify(0.8), S_OK);
    // The 0.8 notification brought the count to 1, and the second update came before this last
    // notification, which adds none without a track.
    EXPECT_EQ(track.routingUpdates, 2);
    // The project and its documents are about to go out of scope, so the active project, which
    // outlives the test, must not keep pointing at them.
    project.SetAutomationDoc(nullptr);
    SetActiveSeq(nullptr);

    _MP_PARAMINFO info{};
    EXPECT_EQ(conn->GetParamInfo(nullptr), E_INVALIDARG);
    conn->GetParamInfo(&info);
    EXPECT_EQ(info.mpType, MPT_BOOL);
    EXPECT_EQ(info.szUnitText[0], u'%');
    EXPECT_FLOAT_EQ(info.mpdMaxValue, 1.0f);
}

TEST_F(TwoStateConnectionTest, HalfIsOffAndOnlyChangesOfStateAreRecorded) {
    const struct {
        // Starting from off, 0.5 is still off and 0.5000001 turns on (record 1). 0.9 stays on, 0.5
        // turns off (record 2) and 0.0 stays off.
        double value;
        std::size_t records;
    } cases[] = {{0.5, 0}, {0.5000001, 1}, {0.9, 1}, {0.5, 2}, {0.0, 2}};
    vexil_test::ActiveTimeProject time;
    conn->RenderEnvelope(queue.Get(), 0, 0);  // sets the queue
    int tick = 0;
    for (const auto& c : cases) {
        conn->Emit(c.value, tick += 10, 1);
        EXPECT_EQ(Records().size(), c.records) << c.value;
    }
    // Without a queue a change is neither recorded nor remembered.
    conn->RenderEnvelope(nullptr, 0, 0);
    conn->Emit(1.0, 100, 1);
    // The value is 0.5 and not 0.0 because only a change of state is remembered: the final 0.0 of
    // the loop found the connection already off.
    EXPECT_DOUBLE_EQ(conn->GetLastValue(), 0.5);
}

TEST_F(TwoStateConnectionTest, JumpEnvelopeGivesOneRecordPerChange) {
    vexil_test::ActiveTimeProject time;
    // 0.0 and 0.3 are both off, so nothing is recorded until 0.8 at tick 480. 0.9 at 720 keeps it
    // on, and 0.2 at 960 turns it off.
    AddJumps(time, {0.0, 0.3, 0.8, 0.9, 0.2});
    EXPECT_EQ(conn->RenderEnvelope(queue.Get(), 0, 1920), S_OK);
    EXPECT_EQ(Records(),
              (std::vector<std::tuple<bool, int, unsigned>>{{true, 480, 12u}, {false, 960, 12u}}));
}

TEST_F(TwoStateConnectionTest, RecordedRangeStaysSilentUntilTheEndOfRecording) {
    vexil_test::ActiveTimeProject time;
    AddJumps(time, {0.0, 0.3, 0.8, 0.9, 0.2, 0.7});
    // Until the punch out the range has no end, so the jump to 0.7 at tick 1200 is silent too.
    ASSERT_EQ(conn->OnPunchIn(time.RefTimeOf(400), PUNCH_REFTIME), S_OK);
    EXPECT_EQ(conn->RenderEnvelope(queue.Get(), 0, 1920), S_OK);
    EXPECT_TRUE(Records().empty());
    ASSERT_EQ(conn->OnPunchOut(time.RefTimeOf(1000), PUNCH_REFTIME), S_OK);
    // Recording is over, but the range from 400 to 1000 stays in force until OnEndRecord.
    EXPECT_FALSE(conn->IsRecording());
    // The flush reaches past the last jump at 1200, so the same six jumps can be added again
    // without doubling.
    conn->FlushEnvelope(0, time.RefTimeOf(1920));
    AddJumps(time, {0.0, 0.3, 0.8, 0.9, 0.2, 0.7});
    EXPECT_EQ(conn->RenderEnvelope(queue.Get(), 0, 1920), S_OK);
    // The render while punched in left 0.7 as the last value: 0 turns off;
    // 480 and 960 lie in [400, 1000) and only move the last value to off;
    // 1200 turns on again.
    EXPECT_EQ(Records(),
              (std::vector<std::tuple<bool, int, unsigned>>{{false, 0, 12u}, {true, 1200, 12u}}));
    // Without this the two records of the previous render would show up in the next comparison.
    queue->Clear();
    // Ending the recording drops the silent range, so the jumps at 480 and 960 give records again.
    ASSERT_EQ(conn->OnEndRecord(), S_OK);
    conn->FlushEnvelope(0, time.RefTimeOf(1920));
    AddJumps(time, {0.0, 0.3, 0.8, 0.9, 0.2, 0.7});
    EXPECT_EQ(conn->RenderEnvelope(queue.Get(), 0, 1920), S_OK);
    // The previous render ended switched on by 0.7 at tick 1200, so the 0.0 at tick 0 is again a
    // change and gives the first off record.
    EXPECT_EQ(Records(),
              (std::vector<std::tuple<bool, int, unsigned>>{
                  {false, 0, 12u}, {true, 480, 12u}, {false, 960, 12u}, {true, 1200, 12u}}));
}

}  // namespace
