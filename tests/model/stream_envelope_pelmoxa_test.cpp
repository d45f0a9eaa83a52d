// An automation stream on track 3 through the real automation library: its
// envelope joins a group of the document, the renderer reads it window by
// window, and a pass recorded through the group comes back as SHAPE events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/automation/param_connection_envelope.h"
#include "model/events/shape_event.h"
#include "model/seq/active_seq.h"
#include "model/streams/stream.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_stream_track.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;
using vexil_test::FakeParamConnection;

constexpr GUID kLibAudioVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr std::int64_t kLibMs = 10'000;  // REFERENCE_TIME

class StreamEnvelopeLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        project.SetAutomationDoc(doc.Get());
        SetActiveSeq(&project);
        s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->SetEnvelopeTarget(CONTAINER_TRACK, 3, GUID_NULL, kLibAudioVolume, 0,
                                       CATEGORY_MIXER, GUID_NULL, true),
                  S_OK);
        ASSERT_EQ(s->GetEnvelopeObject()->GetConnectionGroup(group.GetAddressOf()), S_OK);
        // A fader of the same parameter in the group: it hears what the
        // envelope sends and is the control a user moves.
        fader = FakeParamConnection::Make(guidOf("00000000-0000-0000-0000-0000000000F1"),
                                          CONNTYPE_AUDIO);
        fader->parameterType = kLibAudioVolume;
        fader->parameterNum = 0;
        ASSERT_EQ(group->Advise(fader.Get()), S_OK);
    }
    void TearDown() override {
        if (group && fader)
            group->Unadvise(fader.Get());
        group = nullptr;
        while (!track.streams.empty())
            CStream::DestroyStream(track.streams.back());
        SetActiveSeq(nullptr);
        project.SetAutomationDoc(nullptr);
        doc = nullptr;
    }
    void At(std::int64_t refTime) {
        time.now = refTime;
        project.now = refTime;
    }
    CEvent Shape(std::int64_t startMs, std::int64_t lengthMs, double from, double to,
                 std::uint32_t curve) {
        CShapeEvent shape(&project.server);
        CXTime start(&project.server, std::int32_t{0});
        start.SetSamples(startMs, 1000);
        shape.SetStart(start);
        shape.SetCurveKind(curve);
        if (curve != MP_CURVE_JUMP) {
            CXTime length(&project.server, std::int32_t{0});
            length.SetSamples(lengthMs, 1000);
            shape.SetDuration(length);
        }
        shape.SetStartValue(from);
        shape.SetEndValue(to);
        return CEvent(shape);
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc;
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack track{&project, nullptr, 3};
    CStream* s = nullptr;
    ComPtr<IParamConnectionGroup> group;
    ComPtr<FakeParamConnection> fader;
};

TEST_F(StreamEnvelopeLibraryTest, TheRendererReadsTheEnvelopeInTwentyMillisecondWindows) {
    // Bound once; a second bind is refused.
    EXPECT_EQ(s->GetEnvelopeObject()->BindToConnectionGroup(), E_UNEXPECTED);
    ASSERT_EQ(s->InsertEvent(0, Shape(0, 30, 0.2, 0.5, MP_CURVE_LINEAR)), 1);
    ASSERT_EQ(s->InsertEvent(1, Shape(50, 0, 0.9, 0.9, MP_CURVE_JUMP)), 1);

    ComPtr<IAutomationRenderer> renderer;
    ASSERT_EQ(doc.As(&renderer), S_OK);
    ASSERT_EQ(doc->SetAutomationMode(AUTOMATION_MODE_READWRITE), S_OK);
    ASSERT_EQ(doc->SetRenderMode(AUTOMATION_RENDERMODE_ALL), S_OK);
    At(0);
    ASSERT_EQ(renderer->Begin(0), S_OK);
    EXPECT_EQ(renderer->IsRenderingGroup(group.Get()), S_OK);
    fader->clearCalls();
    for (std::int64_t w = 0; w < 80 * kLibMs; w += 20 * kLibMs)
        ASSERT_EQ(renderer->SEND(w, w + 20 * kLibMs, SEND), S_OK);
    ASSERT_EQ(renderer->End(), S_OK);

    // The fader heard the ramp in the first two windows and the jump in the
    // third; the fourth window has no segment.
    const auto sent = fader->callsOf("OnAddEnvelope");
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& call : sent)
        ASSERT_EQ(call.segments.size(), 1u);
    EXPECT_EQ(sent[0].start, 0);
    EXPECT_EQ(sent[0].segments[0].rtStart, 0);
    EXPECT_EQ(sent[0].segments[0].rtEnd, 30 * kLibMs);
    EXPECT_FLOAT_EQ(sent[0].segments[0].valStart, 0.2f);
    EXPECT_FLOAT_EQ(sent[0].segments[0].valEnd, 0.5f);
    EXPECT_EQ(sent[1].start, 20 * kLibMs);
    EXPECT_EQ(sent[1].segments[0].rtStart, 0);  // the same ramp, still running
    EXPECT_EQ(sent[2].start, 40 * kLibMs);
    EXPECT_EQ(sent[2].segments[0].rtStart, 50 * kLibMs);
    EXPECT_EQ(sent[2].segments[0].iCurve, MP_CURVE_JUMP);
    EXPECT_FLOAT_EQ(sent[2].segments[0].valStart, 0.9f);
}

TEST_F(StreamEnvelopeLibraryTest, APassPunchedThroughTheGroupArrivesAsShapes) {
    ASSERT_EQ(group->EnableRecord(TRUE), S_OK);
    auto transport = library.Create<IAutomationTransport>(CLSID_AutomationTransport);
    ASSERT_TRUE(transport);
    ASSERT_EQ(transport->SetDocument(doc.Get()), S_OK);
    At(1000 * kLibMs);
    ASSERT_EQ(transport->PREROLL(1000 * kLibMs, 1000, 500), S_OK);
    ASSERT_EQ(transport->Start(), S_OK);
    At(1100 * kLibMs);
    ASSERT_EQ(group->PunchIn(fader.Get(), 1100 * kLibMs, PUNCH_NOW), S_OK);
    ASSERT_EQ(group->Notify(fader.Get(), 0.3, FALSE), S_OK);
    At(1200 * kLibMs);
    ASSERT_EQ(group->Notify(fader.Get(), 0.7, FALSE), S_OK);
    At(1300 * kLibMs);
    ASSERT_EQ(group->PunchOut(fader.Get(), 1300 * kLibMs, PUNCH_NOW), S_OK);
    ASSERT_EQ(transport->Stop(), S_OK);
    ASSERT_EQ(transport->SetDocument(nullptr), S_OK);
    transport = nullptr;

    ASSERT_EQ(s->GetRecordState(), 0);
    // The pass arrives as shapes (its steps fitted into segments) that hold
    // each recorded value from its time on, from punch-in to punch-out.
    ASSERT_GE(s->GetEventCount(), 1);
    for (std::int32_t i = 0; i < s->GetEventCount(); ++i)
        ASSERT_NE(s->GetEvent(i)->GetShape(), nullptr);
    auto valueAt = [&](std::int64_t ms) {
        std::int64_t t = ms * kLibMs;
        double v = -1;
        s->GetValueAt(&t, &v);
        return v;
    };
    EXPECT_NEAR(valueAt(1150), 0.3, 1e-6);
    EXPECT_NEAR(valueAt(1250), 0.7, 1e-6);
    CXTime first, last;
    s->GetContentRange(&first, &last, 0);
    first.SetConverter(&project.server);
    last.SetConverter(&project.server);
    EXPECT_EQ(std::llround(first.GetSeconds() * 1000), 1100);
    EXPECT_EQ(std::llround(last.GetSeconds() * 1000), 1300);
}

TEST_F(StreamEnvelopeLibraryTest, TheValueAtNowGoesToTheGroupUnlessItIsInOffsetMode) {
    ASSERT_EQ(s->InsertEvent(0, Shape(0, 100, 0.2, 0.6, MP_CURVE_LINEAR)), 1);
    At(50 * kLibMs);
    NotifyEnvelopeValueAtNow(s);
    double value = 0;
    ASSERT_EQ(group->GetValue(&value), S_OK);
    EXPECT_NEAR(value, 0.4, 1e-6);

    // Before the first shape the envelope has no value: nothing is sent.
    ComPtr<IParamConnectionGroup> again;
    ASSERT_EQ(group->Notify(nullptr, 0.1, FALSE), S_OK);
    CStream* late = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    ASSERT_EQ(late->SetEnvelopeTarget(CONTAINER_TRACK, 4, GUID_NULL, kLibAudioVolume, 0,
                                      CATEGORY_MIXER, GUID_NULL, true),
              S_OK);
    ASSERT_EQ(late->InsertEvent(0, Shape(200, 100, 0.8, 0.8, MP_CURVE_LINEAR)), 1);
    ASSERT_EQ(late->GetEnvelopeObject()->GetConnectionGroup(again.GetAddressOf()), S_OK);
    ASSERT_EQ(again->Notify(nullptr, 0.1, FALSE), S_OK);
    NotifyEnvelopeValueAtNow(late);
    ASSERT_EQ(again->GetValue(&value), S_OK);
    EXPECT_DOUBLE_EQ(value, 0.1);

    // Leaving the group: the group loses the connection, once.
    EXPECT_EQ(late->ReleaseEnvelopeConnection(), S_OK);
    IParamConnectionGroup* none = nullptr;
    EXPECT_EQ(late->GetEnvelopeObject()->GetConnectionGroup(&none), S_FALSE);
    EXPECT_EQ(late->ReleaseEnvelopeConnection(), S_FALSE);

    // In offset mode the envelope's value is not pushed either.
    ASSERT_EQ(group->SetNotifyMode(TRUE), S_OK);
    ASSERT_EQ(group->Notify(nullptr, 0.1, FALSE), S_OK);
    NotifyEnvelopeValueAtNow(s);
    ASSERT_EQ(group->GetValue(&value), S_OK);
    EXPECT_NE(value, 0.4);
}

}  // namespace
