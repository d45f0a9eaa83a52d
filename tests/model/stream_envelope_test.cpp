// An automation stream as the engine sees it through its envelope: values at
// a time, segments of a window, parameter defaults, the recording protocol in
// each record mode, and the container its envelope binds to.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/automation/param_connection_envelope.h"
#include "model/automation/param_connection_support.h"
#include "model/events/shape_event.h"
#include "model/streams/stream.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_stream_track.h"
#include "tests/support/shape_events.h"

namespace {

using platform::com::guidOf;
using vexil_test::FakeAutomationDocument;
using vexil_test::FakeProject;
using vexil_test::FakeStreamTrack;

constexpr GUID kSeAudioVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr std::int64_t kSeSecond = 10'000'000;  // REFERENCE_TIME

class StreamEnvelopeTest : public testing::Test {
protected:
    void SetUp() override {
        project.SetAutomationDoc(&doc);
        s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override {
        while (!track.streams.empty())
            CStream::DestroyStream(track.streams.back());
    }

    // A time of `seconds` in seconds form on the project's server.
    CXTime Sec(double seconds) { return vexil_test::SecondsTime(&project.server, seconds); }
    CEvent Shape(double start, double duration, double from, double to,
                 std::uint32_t curve = MP_CURVE_LINEAR) {
        return vexil_test::ShapeEventOf(&project.server, start, duration, from, to, curve);
    }
    void Add(CStream* stream, const CEvent& event) {
        ASSERT_EQ(stream->InsertEventAt(stream->GetEventCount(), event), 1);
    }
    // Targets the envelope at track 3's volume without joining a group.
    void Target(CStream* stream) {
        ASSERT_EQ(stream->SetEnvelopeTarget(CONTAINER_TRACK, 3, GUID_NULL, kSeAudioVolume, 0,
                                            CATEGORY_MIXER, GUID_NULL, false),
                  S_OK);
    }
    // The stream's shapes as (start in seconds, start value).
    std::vector<std::pair<double, double>> Jumps(CStream* stream) {
        std::vector<std::pair<double, double>> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            CXTime at;
            const CEvent* e = stream->GetEventAndTime(i, &at);
            at.SetConverter(&project.server);
            out.push_back({std::round(at.GetSeconds() * 1000) / 1000,
                           e->GetShape() ? e->GetShape()->GetStartValue() : -1});
        }
        return out;
    }

    FakeAutomationDocument doc;
    FakeProject project;
    FakeStreamTrack track{&project, nullptr, 3};
    CStream* s = nullptr;
};

TEST_F(StreamEnvelopeTest, ValuesAtATimeFollowTheShapes) {
    std::int64_t t = kSeSecond;
    double v = -1;
    EXPECT_EQ(s->GetValueAt(&t, &v), 2);  // empty
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(t, CStream::kOneDay);
    EXPECT_EQ(s->GetValueAt(nullptr, &v), E_POINTER);

    Add(s, Shape(1, 1, 0.2, 0.6));
    Add(s, Shape(3, 0, 0.9, 0.9, MP_CURVE_JUMP));
    const struct {
        double at;
        HRESULT result;
        double value;
        double time;  // where the value took effect
    } cases[] = {
        {1.5, S_OK, 0.4, 1.5},     // inside the ramp
        {3.0, S_OK, 0.9, 3.0},     // on the jump
        {2.5, S_OK, 0.6, 2.0},     // between: the ramp's end value since its end
        {0.5, S_FALSE, 0.2, 1.0},  // before the first shape
        {4.0, S_OK, 0.9, 3.0},     // after the jump
    };
    for (const auto& c : cases) {
        std::int64_t time = std::llround(c.at * kSeSecond);
        double value = -1;
        EXPECT_EQ(s->GetValueAt(&time, &value), c.result) << c.at;
        EXPECT_NEAR(value, c.value, 1e-9) << c.at;
        EXPECT_NEAR(static_cast<double>(time) / kSeSecond, c.time, 1e-6) << c.at;
    }
}

TEST_F(StreamEnvelopeTest, SegmentsOfAWindowGiveTheSharedSampleToTheNextShape) {
    Add(s, Shape(1, 1, 0.2, 0.6));
    Add(s, Shape(2, 1, 0.6, 0.1));
    Add(s, Shape(3, 0, 0.9, 0.9, MP_CURVE_JUMP));
    Add(s, Shape(3, 1, 0.9, 0.3));  // starts where the jump is: the jump goes
    std::uint32_t count = 0;
    _MP_ENVELOPE_SEGMENT* segments = nullptr;
    ASSERT_EQ(s->GetEnvelope(0, 5 * kSeSecond, &count, &segments, 0), S_OK);
    ASSERT_EQ(count, 3u);
    const std::int64_t sample = std::llround(1e7 / project.server.GetSampleRate());
    EXPECT_EQ(segments[0].rtStart, kSeSecond);
    EXPECT_EQ(segments[0].rtEnd, 2 * kSeSecond - sample);
    EXPECT_FLOAT_EQ(segments[0].valStart, 0.2f);
    EXPECT_FLOAT_EQ(segments[0].valEnd, 0.6f);
    EXPECT_EQ(segments[0].iCurve, MP_CURVE_LINEAR);
    EXPECT_EQ(segments[1].rtStart, 2 * kSeSecond);
    EXPECT_EQ(segments[1].rtEnd, 3 * kSeSecond - sample);
    EXPECT_EQ(segments[2].rtStart, 3 * kSeSecond);
    EXPECT_EQ(segments[2].rtEnd, 4 * kSeSecond);

    // A window inside the second shape, behind one record the caller filled:
    // the array grows and keeps that record.
    segments[0].rtStart = 77;
    count = 1;
    ASSERT_EQ(s->GetEnvelope(2 * kSeSecond + 1000, 2 * kSeSecond + 2000, &count, &segments, 1),
              S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(segments[0].rtStart, 77);
    EXPECT_EQ(segments[1].rtStart, 2 * kSeSecond);
    CoTaskMemFree(segments);
}

TEST(ParamDefaultValue, ByParameterTypeAndNumber) {
    const struct {
        GUID type;
        std::uint32_t number;
        double expected;
    } cases[] = {
        {guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"), 0, 101.0 / 127},
        {guidOf("B7BDD950-001C-11D4-8544-009027DC745A"), 0, 0.5},
        {guidOf("B7BDD95B-001C-11D4-8544-009027DC745A"), 7, 101.0 / 127},
        {guidOf("B7BDD95B-001C-11D4-8544-009027DC745A"), 0x03000007, 101.0 / 127},
        {guidOf("B7BDD95B-001C-11D4-8544-009027DC745A"), 10, 0.5},
        {guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"), 0, 0.25},
        {guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"), 0, 1.0},
        {guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F"), 0, 0.0},
        {guidOf("00000000-0000-0000-0000-000000000001"), 0, 0.79},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(GetParamDefaultValue(c.type, c.number, &v), S_OK);
        EXPECT_DOUBLE_EQ(v, c.expected) << std::hex << c.type.Data1 << " " << c.number;
    }
    EXPECT_EQ(GetParamDefaultValue(kSeAudioVolume, 0, nullptr), E_POINTER);
}

TEST_F(StreamEnvelopeTest, TheEnvelopeIsMadeOnceAndMakesAnEmptyStreamAnAutomationStream) {
    EXPECT_EQ(s->GetStreamClass(), CStream::kClassEmpty);
    IParamConnectionEnvelope* first = s->GetEnvelopeConnection();
    IParamConnectionEnvelope* second = s->GetEnvelopeConnection();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(doc.adds, 1);
    EXPECT_EQ(s->GetStreamClass(), CStream::kClassAutomation);
    first->Release();
    second->Release();
    // Without a document nothing is made, and it is tried again later.
    CStream* other = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    project.SetAutomationDoc(nullptr);
    EXPECT_EQ(other->GetEnvelopeConnection(), nullptr);
    EXPECT_EQ(other->SetEnvelopeTarget(CONTAINER_TRACK, 3, GUID_NULL, kSeAudioVolume, 0,
                                       GUID_NULL, GUID_NULL, false),
              E_OUTOFMEMORY);
    project.SetAutomationDoc(&doc);
    IParamConnectionEnvelope* late = other->GetEnvelopeConnection();
    EXPECT_NE(late, nullptr);
    late->Release();
    // Destroying the streams takes their connections out of the document.
    CStream::DestroyStream(other);
    CStream::DestroyStream(s);
    EXPECT_EQ(doc.removes, 2);
}

TEST_F(StreamEnvelopeTest, TargetingSetsTheEnvelopeTypeAndTheParameterDefaults) {
    CStream* detached = s->CloneDetached();
    EXPECT_EQ(detached->SetEnvelopeTarget(CONTAINER_TRACK, 3, GUID_NULL, kSeAudioVolume, 0,
                                          GUID_NULL, GUID_NULL, false),
              S_FALSE);
    CStream::DestroyStream(detached);
    EXPECT_EQ(s->SetEnvelopeTarget(CATEGORY_MIXER, 3, GUID_NULL, kSeAudioVolume, 0, GUID_NULL,
                                   GUID_NULL, false),
              E_FAIL);
    Target(s);
    CParamConnectionEnvelope* conn = s->GetEnvelopeObject();
    GUID type{};
    conn->GetConnectionType(&type);
    EXPECT_EQ(type, CONNTYPE_ENVELOPE);
    double neutral = 0;
    conn->GetNeutralValue(&neutral);
    EXPECT_DOUBLE_EQ(neutral, 101.0 / 127);
    Add(s, Shape(1, 1, 0.2, 0.6));
    EXPECT_TRUE(s->HasContainerEnvelope());
    EXPECT_FALSE(s->IsEnvelopeOfParamType());
}

TEST_F(StreamEnvelopeTest, OneClipStreamBindsToTheTrackAndTwoToTheClip) {
    Target(s);
    GUID bogus = guidOf("00000000-0000-0000-0000-0000000000AA");
    CParamConnectionEnvelope* conn = s->GetEnvelopeObject();
    ASSERT_EQ(conn->Lock(TRUE), S_OK);
    GUID bus = CONTAINER_BUS;
    conn->SetContainerAttributes(&bus, 9, &bogus);
    ASSERT_EQ(conn->Lock(FALSE), S_OK);

    // The first shape re-targets the envelope at its track.
    ASSERT_EQ(s->InsertEvent(0, Shape(1, 1, 0.2, 0.6)), 1);
    GUID kind{}, id{};
    conn->GetContainerAttributes(&kind, nullptr, &id);
    EXPECT_EQ(kind, CONTAINER_TRACK);
    EXPECT_EQ(id, bogus);  // the instance read is kept

    // A second stream of the same clip on the track: the clip's envelope.
    CStream* twin = s->Clone(&track, CStream::kCloneEmpty, 1, s->GetClipPtr());
    ASSERT_NE(twin, nullptr);
    ASSERT_EQ(twin->InsertEvent(0, Shape(2, 1, 0.3, 0.5)), 1);
    INT number = 0;
    twin->GetEnvelopeObject()->GetContainerAttributes(&kind, &number, &id);
    GUID clip{};
    s->GetClipGuid(&clip);
    EXPECT_EQ(kind, CONTAINER_CLIP);
    EXPECT_EQ(number, kNoContainer);
    EXPECT_EQ(id, clip);
    EXPECT_FALSE(twin->HasContainerEnvelope());
}

// The recording protocol, driven as the engine drives it, with the project's
// now time moved by the test.
class StreamRecordingTest : public StreamEnvelopeTest {
protected:
    void SetUp() override {
        StreamEnvelopeTest::SetUp();
        Target(s);
    }
    void At(double seconds) { project.now = std::llround(seconds * kSeSecond); }
    static std::int64_t Rt(double seconds) { return std::llround(seconds * kSeSecond); }
    // The written envelope's value at a time, and where its shapes end (ms).
    double ValueAt(double seconds) {
        std::int64_t t = Rt(seconds);
        double v = -1;
        s->GetValueAt(&t, &v);
        return v;
    }
    std::int64_t EndMs() {
        CXTime first, last;
        s->GetContentRange(&first, &last, 0);
        last.SetConverter(&project.server);
        return std::llround(last.GetSeconds() * 1000);
    }
    std::vector<std::pair<double, double>> Points() {
        std::vector<std::pair<double, double>> out;
        for (const auto& p : s->GetRecordedPoints())
            out.push_back({static_cast<double>(p.time) / kSeSecond, p.value});
        return out;
    }
};

TEST_F(StreamRecordingTest, TouchRecordsWhatComesBetweenPunchInAndOut) {
    ASSERT_EQ(s->OnInitRecord(), S_OK);
    At(0.5);
    s->OnNotify(0.1);  // not punched in: ignored
    EXPECT_TRUE(s->GetRecordedPoints().empty());
    At(1.0);
    s->OnPunchIn(0, PUNCH_NOW);
    EXPECT_TRUE(s->IsPunchPending());
    At(1.5);
    s->OnNotify(0.3);
    s->OnNotify(0.3);  // the same value at the same time: one point
    s->OnNotify(0.35);  // another value at the same time: kept
    At(2.0);
    s->OnNotify(0.7);
    At(2.5);
    s->OnPunchOut(0, PUNCH_NOW);
    const double kStart = CStream::kPassStart, kEnd = CStream::kPassEnd;
    EXPECT_EQ(Points(), (std::vector<std::pair<double, double>>{{1.0, kStart},
                                                                {1.0, 0.0},
                                                                {1.5, 0.3},
                                                                {1.5, 0.35},
                                                                {2.0, 0.7},
                                                                {2.5, 0.0},
                                                                {2.5, kEnd}}));
    ASSERT_EQ(s->OnEndRecord(), S_OK);
    // The two values at 1.5 become one step to the later one.
    EXPECT_EQ(Jumps(s), (std::vector<std::pair<double, double>>{
                            {1.0, 0.0}, {1.5, 0.35}, {2.0, 0.7}, {2.5, 0.0}}));
    EXPECT_DOUBLE_EQ(ValueAt(1.7), 0.35);
    EXPECT_DOUBLE_EQ(ValueAt(2.2), 0.7);
    EXPECT_DOUBLE_EQ(ValueAt(2.6), 0.0);
    EXPECT_EQ(s->GetRecordState(), 0);
    EXPECT_EQ(s->OnEndRecord(), S_FALSE);
}

TEST_F(StreamRecordingTest, ATransportWrapEndsThePassAtTheLoopEndAndStartsOneAtTheLoopStart) {
    project.loopStart = Rt(1.0);
    project.loopEnd = Rt(3.0);
    ASSERT_EQ(s->OnInitRecord(), S_OK);
    At(1.5);
    s->OnPunchIn(0, PUNCH_NOW);
    At(2.0);
    s->OnNotify(0.4);
    At(1.2);  // wrapped
    s->OnNotify(0.5);
    At(1.4);
    s->OnPunchOut(0, PUNCH_NOW);
    const double kStart = CStream::kPassStart, kEnd = CStream::kPassEnd;
    EXPECT_EQ(Points(), (std::vector<std::pair<double, double>>{{1.5, kStart},
                                                                {1.5, 0.0},
                                                                {2.0, 0.4},
                                                                {3.0, kEnd},
                                                                {1.0, kStart},
                                                                {1.2, 0.5},
                                                                {1.4, 0.0},
                                                                {1.4, kEnd}}));
    ASSERT_EQ(s->OnEndRecord(), S_OK);
    // The first pass up to the loop's end, the second from the loop's start.
    // The value that closes the first pass at the loop's end is held by a
    // flat segment up to there.
    EXPECT_EQ(Jumps(s), (std::vector<std::pair<double, double>>{
                            {1.2, 0.5}, {1.4, 0.0}, {1.5, 0.0}, {2.0, 0.4}}));
    EXPECT_DOUBLE_EQ(ValueAt(1.3), 0.5);
    EXPECT_DOUBLE_EQ(ValueAt(2.9), 0.4);
    EXPECT_EQ(EndMs(), 3000);
}

TEST_F(StreamRecordingTest, OverwriteWaitsForItsOwnPunchAndWritesThePassWhole) {
    doc.recordMode = AUTOMATION_RECORDMODE_OVERWRITE;
    ASSERT_EQ(s->OnInitRecord(), S_OK);
    At(1.0);
    s->OnPunchIn(Rt(1.0), PUNCH_REFTIME);  // not an overwrite punch: ignored
    EXPECT_EQ(s->GetRecordState(), 1);
    s->OnPunchIn(Rt(1.0), PUNCH_OVERWRITE);
    EXPECT_EQ(s->GetRecordState(), 2);
    At(1.5);
    s->OnNotify(0.6);
    At(2.0);
    s->OnPunchOut(Rt(2.0), PUNCH_OVERWRITE);
    EXPECT_EQ(s->GetRecordState(), 1);
    ASSERT_EQ(s->OnEndRecord(), S_OK);
    EXPECT_EQ(Jumps(s), (std::vector<std::pair<double, double>>{
                            {1.0, 0.0}, {1.5, 0.6}, {2.0, 0.0}}));
}

TEST_F(StreamRecordingTest, AutopunchWritesTheLastPassBetweenThePunchTimes) {
    doc.recordMode = AUTOMATION_RECORDMODE_AUTOPUNCH;
    ASSERT_EQ(s->OnInitRecord(), S_OK);
    s->OnPunchIn(Rt(1.0), PUNCH_REFTIME);
    At(0.8);
    s->OnNotify(0.2);  // before the punch-in time
    At(1.25);
    s->OnNotify(0.6);
    At(1.5);
    s->OnNotify(0.8);
    s->OnPunchOut(Rt(2.0), PUNCH_REFTIME);
    At(3.0);
    ASSERT_EQ(s->OnEndRecord(), S_OK);
    // The last value holds to the punch-out.
    EXPECT_EQ(Jumps(s), (std::vector<std::pair<double, double>>{{1.25, 0.6}, {1.5, 0.8}}));
    EXPECT_DOUBLE_EQ(ValueAt(1.4), 0.6);
    EXPECT_DOUBLE_EQ(ValueAt(1.9), 0.8);
    EXPECT_EQ(EndMs(), 2000);
}

TEST_F(StreamRecordingTest, OnlyATargetedTrackEnvelopeRecords) {
    CStream* other = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    EXPECT_EQ(other->OnInitRecord(), S_FALSE);  // no envelope
    IParamConnectionEnvelope* conn = other->GetEnvelopeConnection();
    EXPECT_EQ(other->OnInitRecord(), S_FALSE);  // never targeted
    conn->Release();
    doc.recordMode = AUTOMATION_RECORDMODE_DISABLED;
    ASSERT_EQ(s->OnInitRecord(), S_OK);
    At(1.0);
    s->OnPunchIn(0, PUNCH_NOW);
    s->OnNotify(0.5);
    EXPECT_EQ(s->OnEndRecord(), E_UNEXPECTED);
    EXPECT_FALSE(s->GetRecordedPoints().empty());  // kept
}

}  // namespace

namespace {

TEST_F(StreamEnvelopeTest, CopiesOfARangeAreCutToItAndMoved) {
    Add(s, Shape(1, 2, 0.0, 1.0));  // a ramp over [1, 3)
    Add(s, Shape(4, 0, 0.7, 0.7, MP_CURVE_JUMP));
    CStream* target = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    Add(target, Shape(10, 1, 0.5, 0.5));  // inside where the copy lands: cut away
    EXPECT_EQ(s->CopyEnvelopeTo(Sec(2), Sec(5), target, Sec(8)), 2);
    ASSERT_EQ(target->GetEventCount(), 2);
    const CShapeEvent& ramp = *target->GetEvent(0)->GetShape();
    const CShapeEvent& jump = *target->GetEvent(1)->GetShape();
    EXPECT_NEAR(ramp.GetStart().GetSeconds(), 10.0, 1e-6);
    EXPECT_NEAR(ramp.GetDuration().GetSeconds(&ramp.GetStart()), 1.0, 1e-6);
    EXPECT_NEAR(ramp.GetStartValue(), 0.5, 1e-6);
    EXPECT_NEAR(ramp.GetEndValue(), 1.0, 1e-6);
    EXPECT_NEAR(jump.GetStart().GetSeconds(), 12.0, 1e-6);
    EXPECT_EQ(jump.GetCurveKind(), static_cast<std::uint32_t>(MP_CURVE_JUMP));
    // Nothing in the range: nothing copied, nothing cleared.
    EXPECT_EQ(s->CopyEnvelopeTo(Sec(5), Sec(6), target, Sec(8)), 0);
    EXPECT_EQ(target->GetEventCount(), 2);
}

TEST_F(StreamEnvelopeTest, LinkedEnvelopeStreamsAreFoundByParameterType) {
    Target(s);
    Add(s, Shape(1, 1, 0.2, 0.6));
    // The notes of the same clip find the clip's volume envelope.
    CStream* notes = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    ASSERT_EQ(notes->SetClip(s->GetClipPtr()), S_OK);
    Add(notes, CEvent(CEvent::NOTE));
    EXPECT_EQ(notes->FindLinkedEnvelopeStream(kSeAudioVolume), s);
    EXPECT_EQ(notes->FindClipEnvelopeStream(), nullptr);
    // With a clip of its own the stream is linked to nobody else.
    ASSERT_EQ(notes->CreateOwnClip(), S_OK);
    EXPECT_EQ(notes->FindLinkedEnvelopeStream(kSeAudioVolume), nullptr);
    EXPECT_EQ(s->SyncEnvelopeToEngine(false), S_OK);  // not playing: nothing to do
}

}  // namespace

namespace {

TEST_F(StreamEnvelopeTest, EnvelopeSettingsAreCopiedForTheCopysOwnTrackAndClip) {
    CStream* plain = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    CStream* other = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    EXPECT_EQ(other->CopyEnvelopeSettings(plain), S_OK);  // neither has one
    EXPECT_FALSE(other->HasEnvelopeObject());
    EXPECT_EQ(doc.adds, 0);

    // A clip envelope: the copy targets its own clip.
    ASSERT_EQ(s->SetEnvelopeTarget(CONTAINER_CLIP, kNoContainer, GUID_NULL, kSeAudioVolume, 0,
                                   CATEGORY_MIXER, GUID_NULL, false),
              S_OK);
    ASSERT_EQ(other->CopyEnvelopeSettings(s), S_OK);
    GUID kind{}, id{}, clip{}, type{};
    INT number = 0;
    std::uint32_t param = 0;
    other->GetEnvelopeObject()->GetContainerAttributes(&kind, &number, &id);
    other->GetEnvelopeObject()->GetParameterAttributes(&type, &param);
    other->GetClipGuid(&clip);
    EXPECT_EQ(kind, CONTAINER_CLIP);
    EXPECT_EQ(number, kNoContainer);
    EXPECT_EQ(id, clip);
    EXPECT_EQ(type, kSeAudioVolume);
    EXPECT_FALSE(s->HasContainerEnvelope());  // a clip's envelope
    // Alone in its clip on the track, its first shape moves it to the track.
    Add(s, Shape(1, 1, 0.2, 0.6));
    EXPECT_TRUE(s->HasContainerEnvelope());
    Add(plain, CEvent(CEvent::NOTE));
    EXPECT_FALSE(plain->HasContainerEnvelope());  // no envelope, and notes
}

TEST_F(StreamEnvelopeTest, AJournalSwapHandsEachEnvelopeToTheStreamThatNowHoldsItsShapes) {
    Target(s);
    Add(s, Shape(1, 1, 0.2, 0.6));
    CStream* other = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    CParamConnectionEnvelope* mine = s->GetEnvelopeObject();
    s->SwapForJournal(other);
    // The targeted envelope went with the shapes; s got the other's new one.
    ASSERT_EQ(other->GetEnvelopeObject(), mine);
    EXPECT_EQ(mine->GetOwner(), static_cast<CPCEDescendent*>(other));
    ASSERT_NE(s->GetEnvelopeObject(), nullptr);
    EXPECT_EQ(s->GetEnvelopeObject()->GetOwner(), static_cast<CPCEDescendent*>(s));
    std::int64_t t = 15'000'000;
    double v = 0;
    EXPECT_EQ(mine->GetValueAt(&t, &v), S_OK);
    EXPECT_NEAR(v, 0.4, 1e-9);
    s->SwapForJournal(other);
    EXPECT_EQ(s->GetEnvelopeObject(), mine);
    EXPECT_EQ(mine->GetOwner(), static_cast<CPCEDescendent*>(s));
}

}  // namespace

namespace {

TEST_F(StreamEnvelopeTest, WhileTheTransportPlaysTheGroupIsFlushedAndAskedToResend) {
    vexil_test::Journal journal;
    vexil_test::FakeSeqEngineState engine(&journal);
    vexil_test::FakeParamGroup group(guidOf("00000000-0000-0000-0000-0000000000B1"));
    Target(s);
    s->GetEnvelopeObject()->SetConnectionGroup(&group);
    EXPECT_EQ(s->SyncEnvelopeToEngine(true), S_OK);  // stopped: nothing
    EXPECT_TRUE(group.flushes.empty());
    engine.playing = 1;
    project.now = 5 * kSeSecond;
    EXPECT_EQ(s->SyncEnvelopeToEngine(true), S_OK);
    // From now: flushed from now, then the group's refusal to resend.
    EXPECT_EQ(s->SyncEnvelopeToEngine(false), E_NOTIMPL);
    EXPECT_EQ(group.flushes, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                 {0, INT64_MAX}, {5 * kSeSecond, INT64_MAX}}));
    s->GetEnvelopeObject()->SetConnectionGroup(nullptr);
}

}  // namespace
