// Connection groups: envelope values and render passes (which groups take
// part, the windows they send, resends, the value captured at the end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/task_mem.h"
#include "tests/Automation/connection_group_fixture.h"

namespace automation_test {
namespace {

// Drives one connection group through render passes and reads the call logs of its fake
// connections, mainly an envelope as the source and a fader as the receiver. InitRender opens a
// pass, SendEnvelope sends windows of segments, EndRender closes it, and ResendEnvelope repeats
// part of what was sent for a connection that joined late or a position that moved. The tests
// steer the group through the fake document and through the envelope's valueAt function.
constexpr std::int64_t kEnd = CConnectionGroup::kEndOfTime;

_MP_ENVELOPE_SEGMENT Linear(std::int64_t s, std::int64_t e, float a, float b) {
    return {s, e, a, b, MP_CURVE_LINEAR, 0};
}

bool IsJump(const _MP_ENVELOPE_SEGMENT& seg, std::int64_t t, float v) {
    return seg.rtStart == t && seg.rtEnd == t && seg.valStart == v && seg.valEnd == v &&
           seg.iCurve == MP_CURVE_JUMP && seg.flags == 0;
}

class GroupRender : public ConnectionGroupFixture {
protected:
    // The base comes first because Bound advises on its group. valueAt leaves the time alone,
    // which means a point exactly at the time asked for, and it reads envValue through this, so a
    // test can change the answer later.
    void SetUp() override {
        ConnectionGroupFixture::SetUp();
        env = Bound(1, CONNTYPE_ENVELOPE);
        env->segments = {Linear(0, 100, 0.f, 1.f)};
        env->valueAt = [this](std::int64_t* t, double* v) {
            *v = envValue;
            return S_OK;
        };
        fader = Bound(2, CONNTYPE_AUDIO);
    }
    void TearDown() override {
        // The caller owns the array that SendEnvelope allocates, so one free here covers the sends
        // of a test. When nothing was sent the pointer is null and the call does nothing.
        CoTaskMemFree(array);
        ConnectionGroupFixture::TearDown();
    }

    ComPtr<FakeParamConnection> env, fader;
    double envValue = 0.5;
    std::uint32_t count = 0;
    _MP_ENVELOPE_SEGMENT* array = nullptr;
};

TEST_F(GroupRender, APassRunsOnceAtATime) {
    // No pass is open yet; a second InitRender and a LOOP window without a loop get the same code.
    EXPECT_EQ(E_UNEXPECTED, group->SendEnvelope(0, 10, &count, &array, SEND));
    ASSERT_EQ(S_OK, group->InitRender());
    EXPECT_EQ(E_UNEXPECTED, group->InitRender());
    EXPECT_EQ(E_UNEXPECTED, group->SendEnvelope(0, 10, &count, &array, LOOP));  // no loop
    EXPECT_EQ(E_POINTER, group->SendEnvelope(0, 10, nullptr, &array, SEND));
    ASSERT_EQ(S_OK, group->EndRender());
    EXPECT_EQ(S_OK, group->InitRender());
    EXPECT_EQ(S_OK, group->EndRender());
}

TEST_F(GroupRender, DisabledGroupsAndGroupsWithoutEnvelopeStayOut) {
    ASSERT_EQ(S_OK, group->EnableGroup(FALSE));
    // S_FALSE means the group stays out and no pass is open, so InitRender can be called again
    // below without an EndRender in between.
    EXPECT_EQ(S_FALSE, group->InitRender());
    ASSERT_EQ(S_OK, group->EnableGroup(TRUE));
    ASSERT_EQ(S_OK, group->Unadvise(env.Get()));
    EXPECT_EQ(S_FALSE, group->InitRender());
}

// The mode is a set of bits, and both the envelope's container and the parameter's category have
// to fit it. For a mixer parameter TRACK or CLIP alone is enough on its own container, but a bus
// needs BUS and MIXER together. A plug-in parameter on a track needs EFFECTS as well as TRACK.
TEST_F(GroupRender, TheRenderModeChoosesContainersAndParameterKinds) {
    struct Case {
        const char* what;
        std::int32_t mode;
        GUID container;
        GUID faderCategory;
        HRESULT expected;
    };
    const Case cases[] = {
        {"track mode, track envelope", AUTOMATION_RENDERMODE_TRACK, CONTAINER_TRACK, CATEGORY_MIXER,
         S_OK},
        {"track mode, bus envelope", AUTOMATION_RENDERMODE_TRACK, CONTAINER_BUS, CATEGORY_MIXER,
         S_FALSE},
        {"track mode, clip envelope", AUTOMATION_RENDERMODE_TRACK, CONTAINER_CLIP, CATEGORY_MIXER,
         S_FALSE},
        {"track mode, plug-in parameter", AUTOMATION_RENDERMODE_TRACK, CONTAINER_TRACK,
         CATEGORY_PLUGIN, S_FALSE},
        {"track and effects, plug-in", AUTOMATION_RENDERMODE_TRACK | AUTOMATION_RENDERMODE_EFFECTS,
         CONTAINER_TRACK, CATEGORY_PLUGIN, S_OK},
        {"bus mode, bus mixer", AUTOMATION_RENDERMODE_BUS, CONTAINER_BUS, CATEGORY_MIXER, S_FALSE},
        {"bus and mixer", AUTOMATION_RENDERMODE_BUS | AUTOMATION_RENDERMODE_MIXER, CONTAINER_BUS,
         CATEGORY_MIXER, S_OK},
        {"clip mode, clip", AUTOMATION_RENDERMODE_CLIP, CONTAINER_CLIP, CATEGORY_MIXER, S_OK},
        {"everything", AUTOMATION_RENDERMODE_ALL, CONTAINER_BUS, CATEGORY_PLUGIN, S_OK},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        owner.doc.renderMode = static_cast<AUTOMATION_RENDERMODE>(k.mode);
        // These connections are already bound, so InitRender has to read container and category
        // anew for each pass and not rely on what Advise saw.
        env->containerId = k.container;
        fader->categoryId = k.faderCategory;
        EXPECT_EQ(k.expected, group->InitRender());
        // Closes the pass of an accepted case, or the next InitRender would give E_UNEXPECTED. A
        // rejected case has nothing to close, so the result is ignored.
        group->EndRender();
    }
}

TEST_F(GroupRender, SendHandsTheEnvelopeToEveryOtherConnection) {
    ASSERT_EQ(S_OK, group->InitRender());
    ASSERT_EQ(S_OK, group->SendEnvelope(0, 100, &count, &array, SEND));
    ASSERT_EQ(1u, env->callsOf("GetEnvelope").size());
    EXPECT_EQ(0, env->callsOf("GetEnvelope")[0].flag);  // nothing in front
    EXPECT_TRUE(env->callsOf("OnAddEnvelope").empty());
    const auto sent = fader->callsOf("OnAddEnvelope");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0, sent[0].start);
    EXPECT_EQ(100, sent[0].end);
    ASSERT_EQ(1u, sent[0].segments.size());
    EXPECT_EQ(MP_CURVE_LINEAR, sent[0].segments[0].iCurve);
}

TEST_F(GroupRender, PrerollPutsAJumpInFrontOnlyWhenThePointLiesElsewhere) {
    ASSERT_EQ(S_OK, group->InitRender());
    // The lookup leaves the time where it was: no jump.
    ASSERT_EQ(S_OK, group->SendEnvelope(40, 100, &count, &array, PREROLL));
    EXPECT_EQ(1u, fader->callsOf("OnAddEnvelope")[0].segments.size());
    // The point lies at 20: a jump at 20 with the value, in an array that the
    // caller had not even allocated.
    env->valueAt = [](std::int64_t* t, double* v) {
        *t = 20;
        *v = 0.25;
        return S_OK;
    };
    // Freed and set to null together, because TearDown would free a stale pointer a second time;
    // count goes back to 0 to match.
    CoTaskMemFree(array);
    array = nullptr;
    count = 0;
    fader->clearCalls();
    ASSERT_EQ(S_OK, group->SendEnvelope(40, 100, &count, &array, PREROLL));
    const auto sent = fader->callsOf("OnAddEnvelope");
    ASSERT_EQ(1u, sent.size());
    // One jump and the linear segment. The jump stands at 20, where the lookup found the point,
    // and not at 40, where the window starts.
    ASSERT_EQ(2u, sent[0].segments.size());
    EXPECT_TRUE(IsJump(sent[0].segments[0], 20, 0.25f));
    EXPECT_EQ(1, env->callsOf("GetEnvelope").back().flag);
}

TEST_F(GroupRender, LoopSendsAJumpToTheLoopStartValue) {
    owner.doc.loop = 1;
    owner.doc.loopStart = 1000;
    owner.doc.loopEnd = 5000;
    // No point at the loop start (S_FALSE): the loop needs a jump there.
    env->valueAt = [](std::int64_t* t, double* v) {
        *v = 0.75;
        return S_FALSE;
    };
    ASSERT_EQ(S_OK, group->InitRender());
    // The lookup leaves the time at 1000, so the jump lands on the loop start itself, in front of
    // the envelope's own segment.
    ASSERT_EQ(S_OK, group->SendEnvelope(1000, 2000, &count, &array, LOOP));
    const auto sent = fader->callsOf("OnAddEnvelope");
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(2u, sent[0].segments.size());
    EXPECT_TRUE(IsJump(sent[0].segments[0], 1000, 0.75f));
}

TEST_F(GroupRender, EnvelopeValueLookupAnswersAsTheEnvelopeDoes) {
    struct Case {
        const char* what;
        HRESULT envelopeResult;
        std::int64_t envelopeTime;
        HRESULT expected;
        std::int64_t time;
        double value;
    };
    // A point at 30 is passed on as it is, but one before zero counts as no point up to the end:
    // S_FALSE, kEnd and 0.0. The last two rows leave 50 and -1.0 as they were, so a caller has to
    // test the code before using the outputs.
    const Case cases[] = {
        {"a point", S_OK, 30, S_OK, 30, 0.6},
        {"a point before zero", S_OK, -5, S_FALSE, kEnd, 0.0},
        {"no point", S_FALSE, 70, S_FALSE, 70, 0.6},
        {"no point to the end", S_FALSE, kEnd, S_FALSE, kEnd, 0.0},
        {"another success code", 7, 70, CConnectionGroup::kNoEnvelope, 50, -1.0},
        {"a failure", E_ACCESSDENIED, 70, E_ACCESSDENIED, 50, -1.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        env->valueAt = [&k](std::int64_t* t, double* v) {
            *t = k.envelopeTime;
            *v = 0.6;
            return k.envelopeResult;
        };
        std::int64_t t = 50;
        double v = -1.0;
        EXPECT_EQ(k.expected, group->GetAutomationValueAt(&t, &v));
        EXPECT_EQ(k.time, t);
        EXPECT_EQ(k.value, v);
    }
    // Without an envelope: 2, and the outputs untouched.
    ASSERT_EQ(S_OK, group->Unadvise(env.Get()));
    std::int64_t t = 50;
    double v = -1.0;
    EXPECT_EQ(CConnectionGroup::kNoEnvelope, group->GetAutomationValueAt(&t, &v));
    EXPECT_EQ(50, t);
    EXPECT_EQ(-1.0, v);
    EXPECT_EQ(E_POINTER, group->GetAutomationValueAt(nullptr, &v));
}

TEST_F(GroupRender, LiveModeAndARejectedPassIgnoreTheEnvelope) {
    // Gives the group a value of its own, 0.3 against the envelope's 0.5, so each read below shows
    // which of the two answered.
    ASSERT_EQ(S_OK, group->Notify(fader.Get(), 0.3, FALSE));
    double v = 0;
    owner.doc.mode = AUTOMATION_MODE_LIVE;
    EXPECT_EQ(S_OK, group->GetValueAt(10, &v));
    EXPECT_EQ(0.3, v);
    owner.doc.mode = AUTOMATION_MODE_READWRITE;
    EXPECT_EQ(S_OK, group->GetValueAt(10, &v));
    EXPECT_EQ(0.5, v);  // the envelope's
    // A pass that rejects the group takes the envelope's authority away.
    owner.doc.renderMode = AUTOMATION_RENDERMODE_BUS;
    // The rejection outlasts the call: the mode is still read-write, yet GetValueAt now returns
    // the group's own value.
    EXPECT_EQ(S_FALSE, group->InitRender());
    EXPECT_EQ(S_OK, group->GetValueAt(10, &v));
    EXPECT_EQ(0.3, v);
}

TEST_F(GroupRender, EndRenderCapturesTheValueAtTheEnd) {
    owner.doc.time.now = 777;
    envValue = 0.8;
    ASSERT_EQ(S_OK, group->InitRender());
    ASSERT_EQ(S_OK, group->EndRender());
    envValue = 0.1;  // later changes of the envelope do not touch the captured value
    double v = 0;
    EXPECT_EQ(S_OK, group->GetValue(&v));
    EXPECT_EQ(0.8, v);
}

TEST_F(GroupRender, AFailedEndRenderStillEndsThePass) {
    ASSERT_EQ(S_OK, group->InitRender());
    owner.doc.timeServerResult = E_ACCESSDENIED;
    // The error is reported but the pass is closed all the same; otherwise the InitRender below
    // would answer E_UNEXPECTED.
    EXPECT_EQ(E_ACCESSDENIED, group->EndRender());
    owner.doc.timeServerResult = S_OK;
    EXPECT_EQ(S_OK, group->InitRender());
}

TEST_F(GroupRender, DisablingDuringAPassFlushesWhatWasSent) {
    ASSERT_EQ(S_OK, group->InitRender());
    // The flush covers everything from 0 to kEnd and goes out even though this pass has sent no
    // window yet. A later send gets S_FALSE, not an error.
    ASSERT_EQ(S_OK, group->EnableGroup(FALSE));
    const auto flushed = fader->callsOf("OnFlushEnvelope");
    ASSERT_EQ(1u, flushed.size());
    EXPECT_EQ(0, flushed[0].start);
    EXPECT_EQ(kEnd, flushed[0].end);
    EXPECT_EQ(S_FALSE, group->SendEnvelope(0, 10, &count, &array, SEND));
}

TEST_F(GroupRender, ResendGoesToOneConnectionOrToAll) {
    EXPECT_EQ(S_FALSE, group->ResendEnvelope(fader.Get(), 0));  // not rendering
    owner.doc.isRendering = S_OK;
    owner.doc.addRenderGroupResult = S_FALSE;
    EXPECT_EQ(S_FALSE, group->ResendEnvelope(fader.Get(), 0));  // the renderer will not take it
    EXPECT_EQ(1u, owner.doc.addedRenderGroups.size());

    ASSERT_EQ(S_OK, group->InitRender());
    ASSERT_EQ(S_OK, group->SendEnvelope(0, 300, &count, &array, SEND));
    auto late = Bound(3, CONNTYPE_MIDI);
    fader->clearCalls();
    // The window sent so far ends at 300, so a resend from 100 covers 100 to 300.
    // addRenderGroupResult is still S_FALSE, so a group that is already in a pass does not depend
    // on being added.
    ASSERT_EQ(S_OK, group->ResendEnvelope(late.Get(), 100));
    auto sent = late->callsOf("OnAddEnvelope");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(100, sent[0].start);
    EXPECT_EQ(300, sent[0].end);
    EXPECT_TRUE(fader->callsOf("OnAddEnvelope").empty());

    // To all: every connection, the envelope's own included.
    ASSERT_EQ(S_OK, group->ResendEnvelope(nullptr, 100));
    EXPECT_EQ(1u, fader->callsOf("OnAddEnvelope").size());
    EXPECT_EQ(1u, env->callsOf("OnAddEnvelope").size());
}

TEST_F(GroupRender, AWindowWithoutEnvelopeStillCountsAsSent) {
    owner.doc.isRendering = S_OK;
    ASSERT_EQ(S_OK, group->InitRender());
    ASSERT_EQ(S_OK, group->SendEnvelope(0, 100, &count, &array, SEND));
    // The envelope leaves in the middle of the pass and comes back.
    ASSERT_EQ(S_OK, group->Unadvise(env.Get()));
    // There is nothing to send, but the end of the sent range still moves from 100 to 250.
    // Otherwise the resend from 50 would stop at 100 and the returning envelope would leave a gap.
    EXPECT_EQ(S_FALSE, group->SendEnvelope(100, 250, &count, &array, SEND));
    ASSERT_EQ(S_OK, group->Advise(env.Get()));
    fader->clearCalls();
    ASSERT_EQ(S_OK, group->ResendEnvelope(fader.Get(), 50));
    const auto sent = fader->callsOf("OnAddEnvelope");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(50, sent[0].start);
    EXPECT_EQ(250, sent[0].end);
}

TEST_F(GroupRender, ResendWhileLoopingSendsTheTailAndTheHeadWithItsJump) {
    owner.doc.loop = 1;
    owner.doc.loopStart = 1000;
    owner.doc.loopEnd = 5000;
    owner.doc.isRendering = S_OK;
    env->valueAt = [](std::int64_t* t, double* v) {
        *v = 0.4;
        return S_FALSE;
    };
    ASSERT_EQ(S_OK, group->InitRender());
    ASSERT_EQ(S_OK, group->SendEnvelope(1000, 2000, &count, &array, LOOP));
    fader->clearCalls();
    // Position 4000 lies beyond the sent window's end at 2000, so that window belongs to the next
    // round of the loop. Two pieces go out: 4000 to the loop end at 5000, then 1000 to 2000 with a
    // jump to the start value in front.
    ASSERT_EQ(S_OK, group->ResendEnvelope(fader.Get(), 4000));
    const auto sent = fader->callsOf("OnAddEnvelope");
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(4000, sent[0].start);  // the tail
    EXPECT_EQ(5000, sent[0].end);
    EXPECT_EQ(1000, sent[1].start);  // the head, from the loop start
    EXPECT_EQ(2000, sent[1].end);
    ASSERT_GE(sent[1].segments.size(), 1u);
    EXPECT_TRUE(IsJump(sent[1].segments[0], 1000, 0.4f));
}

TEST_F(GroupRender, AddAndFlushSkipTheSourceAndADisabledGroup) {
    _MP_ENVELOPE_SEGMENT seg = Linear(0, 10, 0.f, 1.f);
    // A segment count of 0 succeeds and reaches no one. With one segment the source, here the
    // fader, is left out, while the null source of the flush below leaves no one out.
    EXPECT_EQ(S_OK, group->AddEnvelope(fader.Get(), 0, &seg, 0, 10));
    EXPECT_TRUE(env->callsOf("OnAddEnvelope").empty());
    EXPECT_EQ(S_OK, group->AddEnvelope(fader.Get(), 1, &seg, 0, 10));
    EXPECT_EQ(1u, env->callsOf("OnAddEnvelope").size());
    EXPECT_TRUE(fader->callsOf("OnAddEnvelope").empty());
    EXPECT_EQ(S_OK, group->FlushEnvelope(nullptr, 5, 10));
    EXPECT_EQ(1u, env->callsOf("OnFlushEnvelope").size());
    EXPECT_EQ(1u, fader->callsOf("OnFlushEnvelope").size());
    group->EnableGroup(FALSE);
    EXPECT_EQ(S_FALSE, group->AddEnvelope(nullptr, 1, &seg, 0, 10));
    EXPECT_EQ(S_FALSE, group->FlushEnvelope(nullptr, 0, 10));
}

}  // namespace
}  // namespace automation_test
