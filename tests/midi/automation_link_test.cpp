// The engine's link to the automation transport: a full prepare, the
// re-preroll that falls back to it, pumping only while armed, stopping, and
// the pre-roll and buffer lengths.
#include "midi/engine/automation_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_mfx_router.h"

namespace {

// Checks CAutomationLink against a transport that logs calls by name and answers with results the
// test sets. The fixture connects link and transport and fills the prepare arguments, which the
// tests then alter. GetDocument and GetRecordedCount leave no entry in the log. The last test
// needs none of this: it checks two free functions that turn ticks and milliseconds into
// 100-nanosecond times.
class FakeTransport final : public vexil_test::FakeUnknown<IAutomationTransport> {
public:
    std::vector<std::string> calls;
    IAutomationDoc* document = nullptr;
    HRESULT prerollResult = S_OK;
    HRESULT stopResult = S_OK;
    HRESULT pumpResult = S_OK;
    // Set even when the pre-roll is told to fail; -1 means none was asked for yet.
    std::int64_t prerolledAt = -1;

    HRESULT SetDocument(IAutomationDoc* doc) override {
        calls.push_back("SetDocument");
        document = doc;
        return S_OK;
    }
    HRESULT GetDocument(IAutomationDoc**) override { return E_NOTIMPL; }
    HRESULT PREROLL(std::int64_t position, std::int64_t, std::int64_t) override {
        calls.push_back("PREROLL");
        prerolledAt = position;
        return prerollResult;
    }
    HRESULT Start() override {
        calls.push_back("Start");
        return S_OK;
    }
    HRESULT Stop() override {
        calls.push_back("Stop");
        return stopResult;
    }
    HRESULT PumpData() override {
        calls.push_back("PumpData");
        return pumpResult;
    }
    HRESULT GetRecordedCount(INT* count) override {
        *count = 5;
        return S_OK;
    }
};

class AutomationLinkTest : public ::testing::Test {
protected:
    AutomationLinkTest() {
        link.SetTransport(&transport);
        args.document = &doc;
        args.loop = true;
        args.loopStart = 100;
        args.loopEnd = 900;
        args.position = 4'000;
    }
    // Runs before the members are destroyed, so the link lets go of the transport while it still
    // exists.
    ~AutomationLinkTest() override { link.SetTransport(nullptr); }

    FakeTransport transport;
    vexil_test::FakeAutomationDocument doc;
    CAutomationLink link;
    AutomationPrepareArgs args;
};

TEST_F(AutomationLinkTest, PrepareSetsTheDocumentUpAndStopGivesItsRecordModeBack) {
    args.recordEnabled = false;
    // Disarmed first, so that the armed flag seen below must come from Prepare.
    link.SetArmed(false);
    ASSERT_TRUE(link.Prepare(args));
    EXPECT_TRUE(link.IsArmed());
    EXPECT_EQ(doc.renderMode, AUTOMATION_RENDERMODE_ALL);
    EXPECT_EQ(doc.loopSet.loop, 1);
    EXPECT_EQ(doc.loopSet.start, 100);
    EXPECT_EQ(doc.loopSet.end, 900);
    EXPECT_EQ(transport.document, static_cast<IAutomationDoc*>(&doc));
    EXPECT_EQ(doc.recordModesSet, (std::vector<AUTOMATION_RECORDMODE>{AUTOMATION_RECORDMODE_DISABLED}));
    EXPECT_EQ(transport.prerolledAt, 4'000);

    // A stop that answers S_FALSE keeps the document as it is.
    transport.stopResult = S_FALSE;
    // S_FALSE still counts as success, yet no mode is given back: the list keeps the one entry
    // that Prepare made.
    EXPECT_TRUE(link.Stop());
    EXPECT_EQ(doc.recordModesSet.size(), 1u);
    transport.stopResult = S_OK;
    EXPECT_TRUE(link.Stop());
    EXPECT_EQ(doc.recordMode, AUTOMATION_RECORDMODE_TOUCH);  // the saved mode is back
    transport.stopResult = E_FAIL;
    EXPECT_FALSE(link.Stop());

    // Without a loop the document is told (0, 0, 0); recording stays as it is.
    args.loop = false;
    args.recordEnabled = true;
    ASSERT_TRUE(link.Prepare(args));
    EXPECT_EQ(doc.loopSet.loop, 0);
    EXPECT_EQ(doc.loopSet.end, 0);
    // One entry comes from the first Prepare and one from the restoring Stop; this Prepare adds
    // none.
    EXPECT_EQ(doc.recordModesSet.size(), 2u);
    EXPECT_EQ(link.GetRecordedCount(), 5);

    // No document: no prepare.
    args.document = nullptr;
    EXPECT_FALSE(link.Prepare(args));
}

TEST_F(AutomationLinkTest, ARefusedPrerollIsPreparedAgainInFull) {
    // E_INVALIDARG is the one result here that makes RePreroll fall back to the full prepare,
    // which sets the document and pre-rolls once more.
    transport.prerollResult = E_INVALIDARG;
    EXPECT_FALSE(link.RePreroll(args));  // the full prepare's own pre-roll fails too
    EXPECT_EQ(transport.calls, (std::vector<std::string>{"PREROLL", "SetDocument", "PREROLL"}));

    transport.calls.clear();
    transport.prerollResult = S_OK;
    args.position = 8'000;
    EXPECT_TRUE(link.RePreroll(args));
    EXPECT_EQ(transport.calls, (std::vector<std::string>{"PREROLL"}));
    EXPECT_EQ(transport.prerolledAt, 8'000);

    transport.prerollResult = E_FAIL;  // any other failure is just a failure
    transport.calls.clear();
    EXPECT_FALSE(link.RePreroll(args));
    EXPECT_EQ(transport.calls.size(), 1u);
}

TEST_F(AutomationLinkTest, PumpingNeedsTheArmedFlagAndATransport) {
    // Disarmed, Pump succeeds without touching the transport. Armed, it passes the call on and
    // turns a failed result into false.
    link.SetArmed(false);
    EXPECT_TRUE(link.Pump());
    EXPECT_TRUE(transport.calls.empty());
    link.SetArmed(true);
    EXPECT_TRUE(link.Pump());
    transport.pumpResult = E_FAIL;
    EXPECT_FALSE(link.Pump());
    EXPECT_EQ(transport.calls, (std::vector<std::string>{"PumpData", "PumpData"}));
    EXPECT_TRUE(link.Start());

    // The link was left armed, so the missing transport alone makes Pump fail; the count is then
    // 0, not the fake's 5.
    link.SetTransport(nullptr);
    EXPECT_FALSE(link.Pump());
    EXPECT_FALSE(link.Start());
    EXPECT_FALSE(link.Stop());
    EXPECT_EQ(link.GetRecordedCount(), 0);
}

// Times are in units of 100 ns, 10,000 to the millisecond. 3840 ticks are 4 quarters of 960, at
// 100 bpm 600 ms each: 2,400 ms or 24,000,000. Added to that is the longer of two windows and all
// audio buffers: 2 x 500 ms against 4 x 10 ms gives 10,000,000, while 2 x 100 ms against 8 x 50 ms
// gives 4,000,000.
TEST(AutomationTimes, PrerollAndBufferLengths) {
    struct Preroll {
        std::int32_t lookAheadTicks;
        float slowestBpm;
        std::uint32_t windowMs;
        std::int32_t buffers, bufferMs;
        std::int64_t expected;
    };
    const Preroll prerolls[] = {
        {3840, 100.0f, 500, 0, 0, 24'000'000 + 10'000'000},  // 4 quarters at 100 bpm
        {3999, 100.0f, 500, 0, 0, 24'000'000 + 10'000'000},  // whole quarters only
        {0, 100.0f, 500, 4, 10, 10'000'000},                 // audio shorter than two windows
        {0, 100.0f, 100, 8, 50, 4'000'000},                  // audio longer: it counts alone
        {959, 100.0f, 20, 0, 0, 400'000},                    // less than a quarter
    };
    for (const Preroll& p : prerolls)
        EXPECT_EQ(AutomationPrerollTime(p.lookAheadTicks, p.slowestBpm, p.windowMs, p.buffers,
                                        p.bufferMs),
                  p.expected)
            << p.lookAheadTicks << " ticks, window " << p.windowMs;
    // The longer of the two lengths counts: 500 ms against 20, 250 against 100, and 100 against
    // -1, so a negative second value has no effect.
    EXPECT_EQ(AutomationBufferTime(500, 20), 5'000'000);
    EXPECT_EQ(AutomationBufferTime(100, 250), 2'500'000);
    EXPECT_EQ(AutomationBufferTime(100, -1), 1'000'000);
}

}  // namespace
