// Conversion of older work files' levels and controller automation: the
// track limit, strip gains and volumes, the special track's level pairs and
// mixer controllers, audio tracks' controller streams with the attributes of
// each converted envelope, and a cancel in the progress display.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "files/legacy_conversion.h"
#include "interfaces/progress_report.h"
#include "midi/levels/legacy_levels.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/loop_services.h"
#include "model/streams/stream.h"
#include "tests/fuzz/track_project.h"
#include "tests/model/track_automation_fixture.h"
#include "tests/support/fake_audio_event.h"

namespace {

constexpr GUID kPairContainer = platform::com::guidOf("B7BDD965-001C-11D4-8544-009027DC745A");
constexpr GUID kChannelContainer = platform::com::guidOf("B7BDD964-001C-11D4-8544-009027DC745A");
constexpr GUID kTrackContainer = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
constexpr GUID kEnvelopeType = platform::com::guidOf("B7BDD95F-001C-11D4-8544-009027DC745A");
constexpr GUID kMixerCategory = platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");
constexpr GUID kSend91 = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");

// Answers every update until the step it is told to cancel at.
class CvProgress final : public IProgressReporter, public IProgressReport {
public:
    CvProgress() { SetProgressReporter(this); }
    ~CvProgress() { SetProgressReporter(nullptr); }
    IProgressReport* Begin(std::uint32_t title) override {
        titles.push_back(title);
        return this;
    }
    IProgressReport* BeginTitled(const WCHAR*) override { return nullptr; }
    bool Update(std::int64_t, std::int64_t total) override {
        lastTotal = total;
        return ++updates != cancelAt;
    }
    void End() override { ++ends; }
    std::vector<std::uint32_t> titles;
    int updates = 0;
    int cancelAt = -1;
    int ends = 0;
    std::int64_t lastTotal = 0;
};

// What one converted envelope is bound to.
struct Envelope {
    GUID type = GUID_NULL;
    GUID container = GUID_NULL;
    INT number = 0;
    GUID category = GUID_NULL;
    GUID parameter = GUID_NULL;
    std::uint32_t parameterNumber = 0;
};

class LegacyConversion : public vexil_test::TrackAutomationFixture {
protected:
    LegacyConversion() {
        seq = NewSeq(true);
        factory.last->topology.nextNodeId = 100;
    }
    CTrack* AddTrack(std::int32_t number, std::int32_t port) {
        CTrack* track = nullptr;
        EXPECT_EQ(MapLegacyTrackNumber(seq, number, &track, TRUE), 1);
        if (track)
            track->SetOutputPort(port);
        return track;
    }
    static CStream* Controllers(CTrack* track,
                                std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>>
                                    events) {  // (tick, channel, controller, value)
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        for (auto [tick, channel, controller, value] : events) {
            CEvent e(static_cast<std::uint8_t>(CEvent::CONTROL | channel), controller, value);
            e.SetTime(CXTime(stream->GetConverter(), std::int32_t{tick}));
            stream->InsertEvent(stream->GetEventCount(), e);
        }
        return stream;
    }
    // A new stream of the track holding one take at a tick and level.
    static CStream* Take(CTrack* track, std::int32_t tick, std::int32_t velocity,
                         const vexil_test::FakeAudioEvent& audio = vexil_test::FakeAudioEvent(100)) {
        CStream* take = CStream::CreateStream(track, 0, CStream::kTrackStream);
        CEvent wave{audio};
        wave.SetVelocity(velocity);
        wave.SetTime(CXTime(take->GetConverter(), tick));
        take->InsertEvent(0, wave);
        return take;
    }
    static std::vector<double> Values(CStream* stream) {
        std::vector<double> out;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            const CEvent* e = stream->GetEvent(i);
            EXPECT_EQ(e->GetKind(), CEvent::SHAPE);
            if (e->GetKind() == CEvent::SHAPE) {
                EXPECT_EQ(e->GetShape()->GetCurveKind(), 1u);
                EXPECT_EQ(e->GetShape()->GetStartValue(), e->GetShape()->GetEndValue());
                out.push_back(e->GetShape()->GetStartValue());
            }
        }
        return out;
    }
    static Envelope EnvelopeOf(CStream* stream) {
        Envelope out;
        platform::com::ComPtr<IParamConnectionEnvelope> conn;
        conn.Attach(stream->GetEnvelopeConnection());
        EXPECT_TRUE(conn);
        if (!conn)
            return out;
        GUID id = GUID_NULL;
        GUID cls = GUID_NULL;
        conn->GetConnectionType(&out.type);
        conn->GetContainerAttributes(&out.container, &out.number, &id);
        conn->GetCategoryAttributes(&out.category, &cls);
        conn->GetParameterAttributes(&out.parameter, &out.parameterNumber);
        return out;
    }
    CSeq* seq = nullptr;
};

// Without the real automation library: only the track count matters here.
TEST(LegacyConversionLimit, ThreeHundredTracksKeepTheFirst256) {
    track_fuzz::Project project;
    CSeq* seq = project.seq;
    ASSERT_NE(seq, nullptr);
    project.factory.last->topology.nextNodeId = 100;
    for (std::int32_t n = 0; n < 300; ++n) {
        CTrack* track = nullptr;
        ASSERT_EQ(MapLegacyTrackNumber(seq, n, &track, TRUE), 1);
    }
    CTrack* last = nullptr;
    ASSERT_EQ(seq->GetTrack(255, &last), S_OK);
    const std::int32_t lastKept = last->GetTrackId();
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 21);
    EXPECT_EQ(seq->GetTrackCount(FALSE), 256);
    ASSERT_EQ(seq->GetTrack(255, &last), S_OK);
    EXPECT_EQ(last->GetTrackId(), lastKept);
}

TEST_F(LegacyConversion, AudioTracksTakeTheCurrentGainAndFaderLaws) {
    const struct {
        double gain, expectedGain;
    } cases[] = {{0.5, 0.5}, {0.0, 0.0}, {0.45, (20.0 * std::log10(LegacyFaderToGain(90)) / 36.0) + 0.5}};
    std::int32_t number = 0;
    for (const auto& c : cases) {
        CTrack* track = AddTrack(number++, -1);
        track->GetStrip().SetGain(c.gain);
        track->GetStrip().SetVolume(103.0 / 127.0);
    }
    CTrack* midi = AddTrack(number, 0);
    midi->GetStrip().SetGain(0.25);
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    for (std::int32_t i = 0; i < 3; ++i) {
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrack(i, &track), S_OK);
        SCOPED_TRACE(i);
        EXPECT_NEAR(track->GetStrip().GetGain(), cases[i].expectedGain, 1e-9);
        EXPECT_NEAR(track->GetStrip().GetVolume(), LegacyVolumeToFaderPosition(103), 1e-6);
    }
    EXPECT_EQ(midi->GetStrip().GetGain(), 0.25);
}

TEST_F(LegacyConversion, SpecialTrackLevelPairsBecomeLevelAndBalanceEnvelopes) {
    CTrack* special = AddTrack(CTrack::kSpecialId, 0);
    ASSERT_NE(special, nullptr);
    special->SetSpecialMark(TRUE);
    // Equal left and right on controller 40 (pair 0), then controller 92 on
    // channel 3; a note-off controller 7 is not the mixer's.
    Controllers(special, {{0, 0, 40, 90}, {10, 1, 40, 90}, {20, 3, 92, 103}, {30, 0, 7, 50}});
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 21);
    ASSERT_EQ(special->GetStreamCount(), 3);
    std::map<std::pair<GUID, INT>, CStream*> byContainer;
    for (std::int32_t s = 0; s < 3; ++s) {
        CStream* stream = special->GetStreamAt(s);
        const Envelope e = EnvelopeOf(stream);
        EXPECT_EQ(e.type, kEnvelopeType);
        EXPECT_EQ(e.category, kMixerCategory);
        EXPECT_EQ(e.parameterNumber, 0xFFFFFFFFu);
        byContainer[{e.parameter, e.number}] = stream;
        if (e.parameter == kVolume && e.container == kChannelContainer)
            EXPECT_EQ(e.number, 3);
        else
            EXPECT_EQ(e.container, kPairContainer);
    }
    double level = 0.0, balance = 0.0, firstBalance = 0.0;
    ConvertLegacyVolumePair(90, 90, &level, &balance);
    ConvertLegacyVolumePair(90, 103, &level, &firstBalance);
    ConvertLegacyVolumePair(90, 90, &level, &balance);
    ASSERT_TRUE(byContainer.count({kPan, 0}));
    EXPECT_EQ(Values(byContainer[{kPan, 0}]), (std::vector<double>{firstBalance, 0.5}));
    ASSERT_TRUE(byContainer.count({kVolume, 0}));
    EXPECT_EQ(Values(byContainer[{kVolume, 0}]).back(), level);
    ASSERT_TRUE(byContainer.count({kVolume, 3}));
    EXPECT_EQ(Values(byContainer[{kVolume, 3}]), (std::vector<double>{LegacyVolumeToFaderPosition(103)}));
}

TEST_F(LegacyConversion, AudioTrackControllersBecomeTrackEnvelopes) {
    CTrack* track = AddTrack(0, -3);
    CStream* volume = Controllers(track, {{0, 0, 7, 103}, {10, 0, 7, 0}});
    CStream* send = Controllers(track, {{0, 2, 91, 64}, {5, 2, 64, 1}});
    CStream* panA = Controllers(track, {{0, 0, 10, 0}});
    CStream* panB = Controllers(track, {{20, 0, 10, 127}});
    (void)panA;
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 21);

    const Envelope v = EnvelopeOf(volume);
    EXPECT_EQ(v.container, kTrackContainer);
    EXPECT_EQ(v.number, track->GetTrackId());
    EXPECT_EQ(v.parameter, kVolume);
    EXPECT_EQ(v.parameterNumber, 2u);  // -1 minus port -3
    EXPECT_EQ(Values(volume), (std::vector<double>{LegacyVolumeToFaderPosition(103), LegacyVolumeToFaderPosition(0)}));

    const Envelope s = EnvelopeOf(send);
    EXPECT_EQ(s.parameter, kSend91);
    EXPECT_EQ(s.parameterNumber, 2u);  // the event's channel
    // A controller of no mixer parameter stays as it was.
    ASSERT_EQ(send->GetEventCount(), 2);
    EXPECT_EQ(send->GetEvent(1)->GetKind(), CEvent::CONTROL);

    // The two pan streams join into the one found last, which drives the
    // track's pan.
    ASSERT_EQ(track->GetStreamCount(), 3);
    CStream* pan = track->GetStreamAt(2);
    EXPECT_EQ(pan, panB);
    const Envelope p = EnvelopeOf(pan);
    EXPECT_EQ(p.type, kEnvelopeType);
    EXPECT_EQ(p.parameter, kPan);
    EXPECT_EQ(p.parameterNumber, 2u);
    EXPECT_EQ(Values(pan), (std::vector<double>{0.0, 1.0}));
}

TEST_F(LegacyConversion, EachAudioEventBecomesAClipOfItsOwn) {
    vexil_test::FakeAudioEventLayer layer;
    CTrack* track = AddTrack(0, -1);
    CStream* single = CStream::CreateStream(track, 0, CStream::kTrackStream);
    single->SetStart(CXTime(single->GetConverter(), std::int32_t{480}));
    CEvent note(CEvent::NOTE);
    note.SetTime(CXTime(single->GetConverter(), std::int32_t{480}));
    single->InsertEvent(0, note);
    CEvent wave{vexil_test::FakeAudioEvent(100)};
    wave.SetVelocity(103);
    wave.SetTime(CXTime(single->GetConverter(), std::int32_t{960}));
    single->InsertEvent(1, wave);
    CStream* pair = CStream::CreateStream(track, 0, CStream::kTrackStream);
    pair->SetName(CString(u"Takes"));
    pair->SetDataAttribute(0x5A);
    for (std::int32_t length : {10, 20}) {
        CEvent take{vexil_test::FakeAudioEvent(length)};
        take.SetVelocity(103);
        take.SetTime(CXTime(pair->GetConverter(), std::int32_t{length * 100}));
        pair->InsertEvent(pair->GetEventCount(), take);
    }
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 21);

    // The single clip keeps its stream, alone, at its time; at unity level
    // no envelope is made for it.
    ASSERT_EQ(track->GetStreamCount(), 3);
    EXPECT_EQ(track->GetStreamAt(0), single);
    ASSERT_EQ(single->GetEventCount(), 1);
    std::int64_t at = 0;
    EXPECT_EQ(single->GetEvent(0, &at)->GetKind(), CEvent::WAVE);
    EXPECT_EQ(at, std::int64_t{960} << 16);
    EXPECT_FALSE(single->HasEnvelopeObject());
    // The two takes went to streams of their own under the source's name
    // and data attribute.
    for (std::int32_t s = 1; s < 3; ++s) {
        CStream* stream = track->GetStreamAt(s);
        ASSERT_EQ(stream->GetEventCount(), 1);
        EXPECT_EQ(stream->GetEvent(0)->GetAudioEvent()->GetLength(), s * 10);
        EXPECT_EQ(std::u16string(stream->GetName(TRUE).GetString()), u"Takes");
        EXPECT_EQ(stream->GetDataAttribute(), 0x5A);
    }
}

// A take below unity level keeps its stream, and its clip gets a volume
// envelope that holds the level from the take's time.
TEST_F(LegacyConversion, ATakeBelowUnityLevelGetsAClipVolumeEnvelope) {
    vexil_test::FakeAudioEventLayer layer;
    CTrack* track = AddTrack(0, -1);
    CStream* take = Take(track, 960, 80);
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 21);

    ASSERT_EQ(track->GetStreamCount(), 2);
    EXPECT_EQ(track->GetStreamAt(0), take);
    EXPECT_FALSE(take->HasEnvelopeObject());
    CStream* level = track->GetStreamAt(1);
    ASSERT_NE(take->GetClipPtr(), nullptr);
    EXPECT_EQ(level->GetClipPtr(), take->GetClipPtr());
    const Envelope e = EnvelopeOf(level);
    EXPECT_EQ(e.type, kEnvelopeType);
    EXPECT_EQ(e.container, CONTAINER_CLIP);
    EXPECT_EQ(e.number, kNoContainer);
    EXPECT_EQ(e.category, kMixerCategory);
    EXPECT_EQ(e.parameter, kVolume);
    EXPECT_EQ(Values(level),
              (std::vector<double>{GainToFaderPosition(static_cast<float>(LegacyFaderToGain(80)))}));
    std::int64_t at = 0;
    ASSERT_NE(level->GetEvent(0, &at), nullptr);
    EXPECT_EQ(at, std::int64_t{960} << 16);
}

// Older projects placed a take at its sync point, the audio beginning the
// clip's two start offsets earlier: the clip moves back to where its audio
// starts, held at the project's start.
TEST_F(LegacyConversion, TakesMoveBackByTheirStartOffsets) {
    vexil_test::FakeAudioEventLayer layer;
    ITimeConvert* converter = AddTrack(100, -1)->GetProjectConverter();
    ASSERT_NE(converter, nullptr);
    // The fixture's project plays 100 BPM at 44100 Hz: a quarter (960
    // ticks) lasts 0.6 s, 26460 frames.
    ASSERT_EQ(converter->GetSampleRate(), 44100);
    ASSERT_DOUBLE_EQ(converter->ToSeconds(std::int64_t{960} << 16, 0), 0.6);
    struct Case {
        std::int32_t tick;
        std::pair<std::int32_t, std::int32_t> offsets;
        std::int32_t expected;
    };
    const Case cases[] = {
        {1920, {6615, 6615}, 1440},  // both offsets count
        {960, {0, 26460}, 0},        // exactly to the start
        {960, {44100, 0}, 0},        // before the start: held at 0
        {960, {-13230, 0}, 1440},    // a negative offset moves it later
        {960, {0, 0}, 960},
    };
    std::vector<CStream*> takes;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        vexil_test::FakeAudioEvent audio(100);
        audio.startOffsets = cases[k].offsets;
        takes.push_back(Take(AddTrack(static_cast<std::int32_t>(k), -1), cases[k].tick, 103, audio));
    }
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 21);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(takes[k]->GetEventCount(), 1);
        std::int64_t at = -1;
        ASSERT_NE(takes[k]->GetEvent(0, &at), nullptr);
        EXPECT_EQ(at, std::int64_t{cases[k].expected} << 16);
    }
}

// Linked streams of an older file share their take: the second stream to
// meet it joins the clip made for the first, whose level envelope already
// carries the take's level; an equal but separate take makes its own clip.
TEST_F(LegacyConversion, ATakeSharedByLinkedStreamsBecomesOneClip) {
    vexil_test::FakeAudioEventLayer layer;
    CTrack* first = AddTrack(0, -1);
    CTrack* linked = AddTrack(1, -1);
    CTrack* other = AddTrack(2, -1);
    CStream* a = Take(first, 960, 80);
    CStream* b = CStream::CreateStream(linked, 0, CStream::kTrackStream);
    ASSERT_EQ(b->ShareDataWith(a), 1);
    std::map<CStream*, std::int64_t> before;
    for (CStream* take : {a, b})
        ASSERT_NE(take->GetEvent(0, &before[take]), nullptr);
    CStream* c = Take(other, 960, 80);
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 21);

    // Both linked streams keep their take, at its time, in one clip.
    for (CStream* take : {a, b}) {
        SCOPED_TRACE(take == a ? "first" : "linked");
        ASSERT_EQ(take->GetEventCount(), 1);
        std::int64_t at = 0;
        EXPECT_EQ(take->GetEvent(0, &at)->GetKind(), CEvent::WAVE);
        EXPECT_EQ(at, before[take]);
    }
    ASSERT_NE(a->GetClipPtr(), nullptr);
    EXPECT_EQ(b->GetClipPtr(), a->GetClipPtr());
    // One level envelope for the clip, on the first track only.
    ASSERT_EQ(first->GetStreamCount(), 2);
    EXPECT_EQ(first->GetStreamAt(1)->GetClipPtr(), a->GetClipPtr());
    EXPECT_EQ(linked->GetStreamCount(), 1);
    // The separate take has a clip and an envelope of its own.
    ASSERT_NE(c->GetClipPtr(), nullptr);
    EXPECT_NE(c->GetClipPtr(), a->GetClipPtr());
    EXPECT_EQ(other->GetStreamCount(), 2);
}

// A take whose clip already has a volume envelope takes its level into that
// envelope: each value is scaled in gain, a jump keeps one value and a ramp
// scales both ends.
TEST_F(LegacyConversion, AClipsOwnVolumeEnvelopeTakesTheTakesLevel) {
    vexil_test::FakeAudioEventLayer layer;
    CTrack* track = AddTrack(0, -1);
    CStream* take = Take(track, 0, 80);
    CClip* clip = nullptr;
    ASSERT_TRUE(SUCCEEDED(CClip::Create(&clip)));
    ASSERT_TRUE(SUCCEEDED(take->SetClip(clip)));
    clip->Release();
    CStream* envelope = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_TRUE(SUCCEEDED(envelope->SetClip(take->GetClipPtr())));
    auto shape = [&](std::int32_t tick, double from, double to, std::uint32_t curve) {
        CShapeEvent s(envelope->GetConverter());
        s.SetStart(CXTime(envelope->GetConverter(), tick));
        s.SetCurveKind(curve);
        s.SetStartValue(from);
        s.SetEndValue(to);
        envelope->InsertEvent(envelope->GetEventCount(), CEvent(s));
    };
    shape(0, 0.6, 0.6, 1);
    shape(480, 0.2, 0.8, 0);
    envelope->SetEnvelopeTarget(CONTAINER_CLIP, kNoContainer, GUID_NULL, kVolume, 0, CATEGORY_MIXER,
                                GUID_NULL, true);
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 21);

    ASSERT_EQ(track->GetStreamCount(), 2);
    const double gain = LegacyFaderToGain(80);
    ASSERT_LT(gain, 1.0);
    auto scaled = [gain](double v) {
        return GainToFaderPosition(static_cast<float>(FaderPositionToGain(static_cast<float>(v)) * gain));
    };
    ASSERT_EQ(envelope->GetEventCount(), 2);
    const CShapeEvent* jump = envelope->GetEvent(0)->GetShape();
    const CShapeEvent* ramp = envelope->GetEvent(1)->GetShape();
    ASSERT_TRUE(jump && ramp);
    EXPECT_DOUBLE_EQ(jump->GetStartValue(), scaled(0.6));
    EXPECT_DOUBLE_EQ(jump->GetEndValue(), jump->GetStartValue());
    EXPECT_LT(jump->GetStartValue(), 0.6);
    EXPECT_DOUBLE_EQ(ramp->GetStartValue(), scaled(0.2));
    EXPECT_DOUBLE_EQ(ramp->GetEndValue(), scaled(0.8));
}

TEST_F(LegacyConversion, ProgressAndCancel) {
    CvProgress progress;
    CTrack* track = AddTrack(0, -1);
    CStream* stream = Controllers(track, {{0, 0, 7, 50}});
    AddTrack(1, -1);
    CSeq::FileResult result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 21);
    EXPECT_EQ(progress.titles, (std::vector<std::uint32_t>{kLegacyConversionText}));
    EXPECT_EQ(progress.lastTotal, 3);
    EXPECT_EQ(progress.ends, 1);

    // A cancel at the first track: 2, the streams are left unconverted.
    progress = {};
    progress.cancelAt = 1;
    SetProgressReporter(&progress);
    track->GetStrip().SetGain(0.5);
    CStream* again = Controllers(track, {{0, 0, 7, 50}});
    result = 21;
    ConvertLegacyAutomation(seq, &result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(progress.ends, 1);
    EXPECT_EQ(again->GetEvent(0)->GetKind(), CEvent::CONTROL);
    (void)stream;
}

}  // namespace
