// The audio parameter connection driving a scripted target: values and
// envelopes scaled to the target's range, flushes, punches, the neutral value
// of clip parameters on unadvise, and a cleared target.
#include "audio/plugins/params/audio_param_connection.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/graph/params/audio_param_factory.h"
#include "audio/plugins/params/fx_aud_param_connection.h"
#include "interfaces/media_params.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/audio/plugins/params_test_fakes.h"

namespace {

using platform::com::guidOf;
using params_test::FakeParamTarget;

// Plays the automation side by calling a connection's notification methods directly, then reads
// what reached a fake target that records values, envelopes, flushes and capture calls. The
// fixture registers the connection class before any connection is made, builds connections through
// the factory on a real document, and releases them before unregistering. A fake group supplies
// the answers a connection asks of its group. The plug-in connections further down are built
// without a document and are attached straight to a target. Targets local to a test must be
// detached before they go out of scope, because the fixture's connections are released later.
class AudioParamConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        RegisterAudioParamConnections();
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the target the connections
        // still refer to exists while they let go of it.
        for (IParamConnection* c : made)
            c->Release();
        UnregisterAudioParamConnections();
    }

    // The returned pointer is borrowed: its reference sits in `made` and is released by TearDown,
    // so a test must not release it. The connection is already attached to the fixture's target,
    // which a test may replace.
    CAudioParamConnection* Make(const GUID& container, std::uint32_t index) {
        GUID ct = CONNTYPE_AUDIO, cont = container, cat = CATEGORY_MIXER;
        GUID type = guidOf("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        GUID none = GUID_NULL, noClass = GUID_NULL;
        IParamConnection* c = nullptr;
        EXPECT_EQ(CreateAudioParamConnectionEx(doc.Get(), 0, u"Cutoff", 0, 0, &ct, &cont, 1, &none,
                                               &cat, &noClass, &type, nullptr, 0, nullptr, &c),
                  S_OK);
        made.push_back(c);
        auto* audio = dynamic_cast<CAudioParamConnection*>(c);
        audio->SetTarget(&target);
        audio->SetParamIndex(index);
        return audio;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    platform::com::ComPtr<IAutomationDoc> doc;
    FakeParamTarget target;
    vexil_test::FakeParamGroup group{guidOf("B0000001-0000-0000-0000-000000000001")};
    std::vector<IParamConnection*> made;
};

}  // namespace

TEST_F(AudioParamConnectionTest, NotifiedValuesAreScaledToTheTargetRange) {
    CAudioParamConnection* c = Make(CONTAINER_BUS, 3);
    struct Case {
        double in;
        float out;
    } cases[] = {{0.5, 10010.0f}, {0.0, 20.0f}, {1.0, 20000.0f}, {1.5, 20000.0f}, {-0.2, 20.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.in);
        target.sets.clear();
        ASSERT_EQ(c->OnNotify(k.in), S_OK);
        ASSERT_EQ(target.sets.size(), 1u);
        EXPECT_EQ(target.sets[0].first, 3u);
        EXPECT_FLOAT_EQ(target.sets[0].second, k.out);
        // The stored value is the one notified, without the limiting applied to the target: after
        // 1.5 it reads 1.5.
        EXPECT_DOUBLE_EQ(c->CurrentValue(), k.in);
    }

    // In offset mode the group's absolute value is what counts.
    group.offsetMode = 1;
    group.notifyModeResult = S_OK;
    group.value = 0.25;
    group.valueResult = S_OK;
    c->SetConnectionGroup(&group);
    target.sets.clear();
    // The notified 0.9 is passed over in favour of the group's 0.25, giving 20 + 4995 = 5015.
    ASSERT_EQ(c->OnNotify(0.9), S_OK);
    EXPECT_FLOAT_EQ(target.sets.at(0).second, 20.0f + 19980.0f * 0.25f);
    c->SetConnectionGroup(nullptr);
}

TEST_F(AudioParamConnectionTest, EachConnectionScalesTheSharedEnvelopeIntoItsOwnCopy) {
    CAudioParamConnection* a = Make(CONTAINER_BUS, 0);
    FakeParamTarget other;
    other.lo = 0.0f;
    other.hi = 2.0f;
    CAudioParamConnection* b = Make(CONTAINER_BUS, 1);
    b->SetTarget(&other);

    // Times are in 100 ns units, so the two segments last one second each.
    _MP_ENVELOPE_SEGMENT shared[] = {{0, 10000000, 0.5f, 1.0f, MP_CURVE_LINEAR, 0},
                                     {10000000, 20000000, 1.0f, 0.0f, MP_CURVE_SINE, 0}};
    ASSERT_EQ(a->OnAddEnvelope(2, shared, 0, 20000000), S_OK);
    // If the first connection had scaled the array in place, this one would start from 10010
    // instead of 0.5.
    ASSERT_EQ(b->OnAddEnvelope(2, shared, 0, 20000000), S_OK);
    // The delivered array is untouched.
    EXPECT_EQ(shared[0].valStart, 0.5f);
    EXPECT_EQ(shared[1].valStart, 1.0f);

    ASSERT_EQ(target.envelopes.size(), 1u);
    ASSERT_EQ(other.envelopes.size(), 1u);
    const auto& ea = target.envelopes[0];
    const auto& eb = other.envelopes[0];
    ASSERT_EQ(ea.size(), 2u);
    ASSERT_EQ(eb.size(), 2u);
    // The same 0.5 becomes 10010 in the range 20 to 20000 and 1.0 in the range 0 to 2. Curve and
    // times are carried over unscaled.
    EXPECT_FLOAT_EQ(ea[0].valStart, 10010.0f);
    EXPECT_FLOAT_EQ(ea[0].valEnd, 20000.0f);
    EXPECT_FLOAT_EQ(eb[0].valStart, 1.0f);
    EXPECT_FLOAT_EQ(eb[1].valEnd, 0.0f);
    EXPECT_EQ(eb[1].iCurve, static_cast<std::int32_t>(MP_CURVE_SINE));
    EXPECT_EQ(eb[1].rtEnd, 20000000);
    // `other` dies with this test, while the connection lives until TearDown, so the target has to
    // be taken off here.
    b->SetTarget(nullptr);
}

TEST_F(AudioParamConnectionTest, FlushesAndPunchesReachTheTarget) {
    CAudioParamConnection* c = Make(CONTAINER_BUS, 2);
    ASSERT_EQ(c->OnFlushEnvelope(5, 9), S_OK);
    ASSERT_EQ(target.flushes.size(), 1u);
    EXPECT_EQ(target.flushes[0].first, 5);
    EXPECT_EQ(target.flushes[0].second, 9);

    ASSERT_EQ(c->OnPunchIn(100, PUNCH_NOW), S_OK);
    ASSERT_EQ(c->OnPunchOut(200, PUNCH_REFTIME), S_OK);
    ASSERT_EQ(c->OnEndRecord(), S_OK);
    // Each punch makes one capture call and OnEndRecord makes two, both with a time of -1.
    ASSERT_EQ(target.captures.size(), 4u);
    EXPECT_TRUE(target.captures[0].begin);
    EXPECT_EQ(target.captures[0].flags, 1u);
    EXPECT_EQ(target.captures[0].index, 2u);
    EXPECT_FALSE(target.captures[1].begin);
    EXPECT_EQ(target.captures[1].time, 200);
    // Ending the recording clears the window.
    EXPECT_EQ(target.captures[2].time, -1);
    EXPECT_EQ(target.captures[3].time, -1);
    EXPECT_FALSE(target.captures[3].begin);

    // Without a capture face a punch is accepted and does nothing.
    target.withCapture = false;
    // The count stays at the 4 calls recorded above.
    EXPECT_EQ(c->OnPunchIn(100, PUNCH_NOW), S_OK);
    EXPECT_EQ(target.captures.size(), 4u);
}

TEST_F(AudioParamConnectionTest, ClipParametersReturnToNeutralWhenTheirEnvelopeGoes) {
    CAudioParamConnection* clip = Make(CONTAINER_CLIP, 0);
    CAudioParamConnection* bus = Make(CONTAINER_BUS, 1);
    group.connectionCount = 2;
    group.connectionCountResult = S_OK;
    clip->SetConnectionGroup(&group);
    bus->SetConnectionGroup(&group);

    // The bus parameter shares the group and its count of 2 with the clip, yet leaves the target
    // as it is: the container kind decides who is reset.
    ASSERT_EQ(bus->OnUnadvise(nullptr), S_OK);
    EXPECT_TRUE(target.sets.empty());
    ASSERT_EQ(clip->OnUnadvise(nullptr), S_OK);
    ASSERT_EQ(target.sets.size(), 1u);
    // The 440 comes from the target's side. The connection was made with a neutral value of 0,
    // which scaling would turn into 20.
    EXPECT_EQ(target.sets[0], std::make_pair(0u, 440.0f));

    // The reset also depends on how many connections the group reports: with 2 the clip was set to
    // neutral, with 3 it is left alone.
    group.connectionCount = 3;
    ASSERT_EQ(clip->OnUnadvise(nullptr), S_OK);
    EXPECT_EQ(target.sets.size(), 1u);

    // The advise flag follows the group.
    group.hasEnvelopeResult = S_OK;
    clip->OnAdvise(nullptr);
    EXPECT_TRUE(clip->HasEnvelope());
    // S_FALSE counts as success for SUCCEEDED, so the flag has to depend on S_OK itself; a plain
    // success check would leave it set.
    group.hasEnvelopeResult = S_FALSE;
    clip->OnUnadvise(nullptr);
    EXPECT_FALSE(clip->HasEnvelope());
    clip->SetConnectionGroup(nullptr);
    bus->SetConnectionGroup(nullptr);
}

TEST_F(AudioParamConnectionTest, AClearedTargetGetsNothing) {
    CAudioParamConnection* c = Make(CONTAINER_BUS, 0);
    FakeParamTarget other;
    c->ClearTargetIf(&other);  // not its target: stays
    // GetTarget hands out a reference of its own, which the caller has to release.
    IMediaParams* held = c->GetTarget();
    EXPECT_EQ(held, static_cast<IMediaParams*>(&target));
    if (held)
        held->Release();
    c->ClearTargetIf(&target);
    EXPECT_EQ(c->GetTarget(), nullptr);
    _MP_ENVELOPE_SEGMENT seg{0, 1, 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
    // With no target the calls still succeed. The notified value is kept all the same, as the last
    // check shows.
    EXPECT_EQ(c->OnNotify(0.3), S_OK);
    EXPECT_EQ(c->OnAddEnvelope(1, &seg, 0, 1), S_OK);
    EXPECT_EQ(c->OnFlushEnvelope(0, 1), S_OK);
    EXPECT_EQ(c->OnPunchIn(0, PUNCH_NOW), S_OK);
    EXPECT_TRUE(target.sets.empty());
    EXPECT_TRUE(target.envelopes.empty());
    EXPECT_TRUE(target.flushes.empty());
    EXPECT_TRUE(target.captures.empty());
    EXPECT_DOUBLE_EQ(c->CurrentValue(), 0.3);
}

// A counted target is held and let go with every change; an uncounted one
// (a target that holds the connection itself) never gains a reference but is
// driven all the same.
TEST_F(AudioParamConnectionTest, CountedAndUncountedTargetsKeepTheirReferencesStraight) {
    CAudioParamConnection* c = Make(CONTAINER_BUS, 0);
    // The fake starts with one reference and the connection's counted hold adds the second.
    EXPECT_EQ(target.refs, 2u);
    EXPECT_TRUE(c->TargetCounted());

    // Changing the same target from counted to uncounted gives back the earlier reference, 2 to 1.
    c->SetUncountedTarget(&target);
    EXPECT_EQ(target.refs, 1u);
    EXPECT_FALSE(c->TargetCounted());
    EXPECT_EQ(c->OnNotify(0.5), S_OK);
    ASSERT_EQ(target.sets.size(), 1u);
    EXPECT_EQ(target.refs, 1u);

    // Clearing an uncounted target must not release it: the count would fall to 0 although the
    // connection never added to it.
    c->ClearTargetIf(&target);
    EXPECT_EQ(target.refs, 1u);
    c->SetTarget(&target);
    EXPECT_EQ(target.refs, 2u);
    c->ClearTargetIf(&target);
    EXPECT_EQ(target.refs, 1u);

    FakeParamTarget other;
    c->SetTarget(&other);
    // Replacing a counted target with an uncounted one still releases the old one. This also frees
    // the connection from `other` before that object goes out of scope.
    c->SetUncountedTarget(&target);
    EXPECT_EQ(other.refs, 1u);
}

namespace {

// A plug-in connection over a scripted target, released at the end of scope.
struct ApcnFx {
    // Takes the one reference that the destructor gives back. Without capture the connection gets
    // a null capture face, whatever the target itself could offer.
    explicit ApcnFx(FakeParamTarget& target, bool withCapture) : c(new CFxAudParamConnection()) {
        c->AddRef();
        c->Attach(&target, withCapture ? static_cast<IMediaParamsCapture*>(&target) : nullptr, 0);
    }
    ~ApcnFx() {
        // Target and capture are detached before the last use of `c`, since Release may end its
        // life.
        c->SetTarget(nullptr);
        c->SetCapture(nullptr);
        c->Release();
    }
    CFxAudParamConnection* c;
};

}  // namespace

TEST(FxAudParamConnection, JumpOnlyParametersGetSampledEnvelopes) {
    FakeParamTarget target;
    target.lo = 0.0f;
    target.hi = 1.0f;
    target.caps = MP_CAPS_CURVE_JUMP;
    ApcnFx fx(target, true);
    _MP_ENVELOPE_SEGMENT seg[] = {{0, 10000000, 0.0f, 1.0f, MP_CURVE_LINEAR, 0}};
    ASSERT_EQ(fx.c->OnAddEnvelope(1, seg, 0, 10000000), S_OK);
    ASSERT_EQ(target.envelopes.size(), 1u);
    const auto& got = target.envelopes[0];
    // One second sampled every 50 ms is 20 steps, and counting both ends gives 21 points.
    ASSERT_EQ(got.size(), 21u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const std::int64_t at = static_cast<std::int64_t>(i) * 500000;
        EXPECT_EQ(got[i].rtStart, at);
        // A jump has no length, so each point starts and ends at the same time; point 10 lies at
        // 5000000 with the value 0.5.
        EXPECT_EQ(got[i].rtEnd, at);
        EXPECT_EQ(got[i].iCurve, static_cast<std::int32_t>(MP_CURVE_JUMP));
        EXPECT_NEAR(got[i].valStart, static_cast<double>(i) / 20.0, 1e-6);
    }

    // The sine's sampled values pass its midpoint half way.
    target.envelopes.clear();
    seg[0].iCurve = MP_CURVE_SINE;
    seg[0].valStart = 0.2f;
    seg[0].valEnd = 0.6f;
    ASSERT_EQ(fx.c->OnAddEnvelope(1, seg, 0, 10000000), S_OK);
    ASSERT_EQ(target.envelopes.at(0).size(), 21u);
    // Point 10 of 0 to 20 is the middle of the segment, and halfway between 0.2 and 0.6 is 0.4.
    EXPECT_NEAR(target.envelopes[0][10].valStart, 0.4, 1e-6);
    EXPECT_LT(target.envelopes[0][5].valStart, target.envelopes[0][6].valStart);

    // Plug-ins that take ramps get the segment itself, scaled.
    target.envelopes.clear();
    target.caps = MP_CAPS_CURVE_JUMP | MP_CAPS_CURVE_LINEAR;
    target.hi = 2.0f;
    // A new connection is made after the capabilities and the range have changed, so it cannot be
    // working from the earlier ones.
    ApcnFx ramps(target, true);
    seg[0].iCurve = MP_CURVE_LINEAR;
    ASSERT_EQ(ramps.c->OnAddEnvelope(1, seg, 0, 10000000), S_OK);
    ASSERT_EQ(target.envelopes.at(0).size(), 1u);
    // In the range 0 to 2 the ends 0.2 and 0.6 double to 0.4 and 1.2, while the caller's segment
    // keeps 0.2.
    EXPECT_FLOAT_EQ(target.envelopes[0][0].valStart, 0.4f);
    EXPECT_FLOAT_EQ(target.envelopes[0][0].valEnd, 1.2f);
    EXPECT_EQ(seg[0].valStart, 0.2f);
}

TEST(FxAudParamConnection, PunchWithoutCaptureFlushesAndIgnoresEnvelopes) {
    FakeParamTarget target;
    target.withCapture = false;
    ApcnFx fx(target, false);
    // Without a capture face a punch at a reference time is refused, and the refusal must not
    // flush anything.
    EXPECT_EQ(fx.c->OnPunchIn(100, PUNCH_REFTIME), E_INVALIDARG);
    EXPECT_TRUE(target.flushes.empty());
    ASSERT_EQ(fx.c->OnPunchIn(100, PUNCH_NOW), S_OK);
    ASSERT_EQ(target.flushes.size(), 1u);
    EXPECT_EQ(target.flushes[0].first, 100);
    EXPECT_EQ(target.flushes[0].second, 864000000000LL);
    _MP_ENVELOPE_SEGMENT seg{0, 10, 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
    // Between punch-in and punch-out an envelope is accepted but held back from the target, so it
    // cannot overwrite what is being played in.
    EXPECT_EQ(fx.c->OnAddEnvelope(1, &seg, 0, 10), S_OK);
    EXPECT_TRUE(target.envelopes.empty());
    EXPECT_EQ(fx.c->OnPunchOut(200, PUNCH_REFTIME), E_INVALIDARG);
    // The refused punch-out above does not count; this one ends the punch, and the next envelope
    // reaches the target again.
    ASSERT_EQ(fx.c->OnPunchOut(200, PUNCH_NOW), S_OK);
    EXPECT_EQ(fx.c->OnAddEnvelope(1, &seg, 0, 10), S_OK);
    EXPECT_EQ(target.envelopes.size(), 1u);
}
