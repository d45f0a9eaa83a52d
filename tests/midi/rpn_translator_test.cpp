// Controller runs turned into RPN and NRPN events: selection, data entry and
// its merge, increment and decrement at the ends of the range, channels kept
// apart, the live-input feed, the option that turns it all off, and the
// record side's translator.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi/core/seq_options.h"
#include "midi/translate/record_event_translator.h"
#include "midi/translate/rpn_translator.h"
#include "model/streams/record_event_to_stream.h"
#include "tests/midi/translate_test_util.h"

namespace vexil_test {
namespace {

struct RpnMsg {
    std::int32_t tick;
    std::int32_t channel;
    std::int32_t number;
    std::int32_t value;
};

struct RpnCase {
    const char* name;
    std::vector<RpnMsg> messages;
    std::vector<int> results;
    std::vector<std::string> stream;
};

TEST(RpnTranslator, TurnsControllerRunsIntoParameterEvents) {
    const std::vector<RpnCase> cases = {
        {"data entry low merges into the entry before it",
         {{0, 0, 101, 0}, {1, 0, 100, 0}, {2, 0, 6, 2}, {3, 0, 38, 64}},
         {0, 0, 1, 2},
         {"rpn0=320 t2"}},
        {"a low byte 961 ticks later makes a new event",
         {{0, 0, 101, 0}, {0, 0, 100, 0}, {0, 0, 6, 2}, {961, 0, 38, 64}},
         {0, 0, 1, 1},
         {"rpn0=256 t0", "rpn0=320 t961"}},
        {"960 ticks later still merges",
         {{0, 0, 101, 0}, {0, 0, 100, 0}, {40, 0, 6, 2}, {1000, 0, 38, 64}},
         {0, 0, 1, 2},
         {"rpn0=320 t40"}},
        {"a second low byte does not merge into a merged value",
         {{0, 0, 101, 0}, {0, 0, 100, 0}, {0, 0, 6, 2}, {1, 0, 38, 64}, {2, 0, 38, 65}},
         {0, 0, 1, 2, 1},
         {"rpn0=320 t0", "rpn0=321 t2"}},
        {"a low byte alone after selection is an entry of its own",
         {{0, 0, 101, 1}, {0, 0, 100, 2}, {5, 0, 38, 9}},
         {0, 0, 1},
         {"rpn130=9 t5"}},
        {"data entry without a parameter passes as a controller",
         {{0, 0, 6, 5}, {1, 0, 38, 6}, {2, 0, 96, 1}, {3, 0, 97, 1}},
         {1, 1, 1, 1},
         {"cc6=5 t0", "cc38=6 t1", "cc96=1 t2", "cc97=1 t3"}},
        {"non-registered pairs",
         {{0, 0, 99, 1}, {0, 0, 98, 2}, {10, 0, 6, 3}},
         {0, 0, 1},
         {"nrpn130=384 t10"}},
        {"a low number alone selects with a high part of 0",
         {{0, 0, 98, 5}, {0, 0, 6, 1}, {0, 0, 100, 7}, {0, 0, 6, 1}},
         {0, 1, 0, 1},
         {"nrpn5=128 t0", "rpn7=128 t0"}},
        {"a high number resets the low one and the value",
         {{0, 0, 101, 1}, {0, 0, 100, 2}, {0, 0, 6, 3}, {0, 0, 101, 4}, {0, 0, 96, 0}},
         {0, 0, 1, 0, 1},
         {"rpn130=384 t0", "rpn512=1 t0"}},
        {"increment and decrement step the value",
         {{0, 0, 101, 0}, {0, 0, 100, 0}, {0, 0, 6, 2}, {1, 0, 96, 0}, {2, 0, 97, 0}, {3, 0, 97, 0}},
         {0, 0, 1, 1, 1, 1},
         {"rpn0=256 t0", "rpn0=257 t1", "rpn0=256 t2", "rpn0=255 t3"}},
        {"decrement at 0 gives nothing",
         {{0, 0, 101, 0}, {0, 0, 100, 0}, {0, 0, 97, 0}},
         {0, 0, 0},
         {}},
        {"increment at 16382 gives nothing",
         {{0, 0, 101, 0}, {0, 0, 100, 0}, {0, 0, 6, 127}, {0, 0, 38, 126}, {1, 0, 96, 0}},
         {0, 0, 1, 2, 0},
         {"rpn0=16382 t0"}},
        {"increment to 16382",
         {{0, 0, 101, 0}, {0, 0, 100, 0}, {0, 0, 6, 127}, {0, 0, 38, 125}, {1, 0, 96, 0}},
         {0, 0, 1, 2, 1},
         {"rpn0=16381 t0", "rpn0=16382 t1"}},
        {"channels keep their own state",
         {{0, 3, 101, 0}, {0, 3, 100, 0}, {0, 4, 6, 9}, {0, 3, 6, 1}},
         {0, 0, 1, 1},
         {"cc6=9 @4 t0", "rpn0=128 @3 t0"}},
        {"a low byte does not merge into another channel's entry",
         {{0, 1, 101, 0}, {0, 1, 100, 0}, {0, 2, 101, 0}, {0, 2, 100, 0}, {0, 1, 6, 2},
          {1, 2, 6, 2}, {2, 1, 38, 3}},
         {0, 0, 0, 0, 1, 1, 1},
         {"rpn0=256 @1 t0", "rpn0=256 @2 t1", "rpn0=259 @1 t2"}},
        {"other controllers pass through",
         {{0, 0, 101, 0}, {0, 0, 100, 0}, {0, 0, 7, 100}, {0, 0, 0, 1}},
         {0, 0, 1, 1},
         {"cc7=100 t0", "cc0=1 t0"}},
    };
    for (const RpnCase& c : cases) {
        SCOPED_TRACE(c.name);
        TranslateStreamFixture f;
        CRpnTranslator translator;
        std::vector<int> results;
        for (const RpnMsg& m : c.messages) {
            results.push_back(translator.FeedToStream(f.stream, f.stream->GetEventCount(), m.tick,
                                                      0x0102, m.channel, m.number, m.value));
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(TrDescribeStream(f.stream), c.stream);
        for (std::int32_t i = 0; i < f.stream->GetEventCount(); ++i)
            EXPECT_EQ(f.stream->GetEvent(i)->GetOwnerWord(), 0x0102);
    }
}

TEST(RpnTranslator, ResetForgetsEveryChannel) {
    CRpnTranslator translator;
    CEvent previous;
    CEvent out;
    translator.FeedInput(0, 0, 15, 99, 3, previous, out);
    EXPECT_EQ(translator.GetState(15).kind, CRpnTranslator::kNonRegistered);
    translator.Reset();
    EXPECT_EQ(translator.GetState(15).kind, CRpnTranslator::kNone);
    EXPECT_EQ(translator.GetState(15).numberHigh, 0);
    EXPECT_EQ(translator.FeedInput(5, 0, 15, 6, 1, previous, out), CRpnTranslator::kAddOut);
    EXPECT_EQ(TrDescribe(out, out.GetTick()), "cc6=1 @15 t5");
}

TEST(RpnTranslator, LiveInputUpdatesThePendingEventInPlace) {
    CRpnTranslator translator;
    CEvent pending;
    CEvent out;
    EXPECT_EQ(translator.FeedInput(0, 7, 2, 101, 0, pending, out), CRpnTranslator::kConsumed);
    EXPECT_EQ(translator.FeedInput(0, 7, 2, 100, 5, pending, out), CRpnTranslator::kConsumed);
    ASSERT_EQ(translator.FeedInput(10, 7, 2, 6, 1, pending, out), CRpnTranslator::kAddOut);
    EXPECT_EQ(TrDescribe(out, out.GetTick()), "rpn5=128 @2 t10");
    EXPECT_EQ(out.GetOwnerWord(), 7);
    pending = out;
    EXPECT_EQ(translator.FeedInput(20, 7, 2, 38, 3, pending, out), CRpnTranslator::kUpdatedPrevious);
    EXPECT_EQ(TrDescribe(pending, pending.GetTick()), "rpn5=131 @2 t10");
}

class RpnOptionTest : public ::testing::Test {
protected:
    ~RpnOptionTest() override {
        SetSeqOptionInt(u"TranslateRPN", 1);
        ClearRpnTranslationCache();
    }
};

TEST_F(RpnOptionTest, TranslationOffPassesEveryControllerAndIsReadOnce) {
    SetSeqOptionInt(u"TranslateRPN", 0);
    ClearRpnTranslationCache();
    TranslateStreamFixture f;
    CRpnTranslator translator;
    for (std::int32_t number : {101, 100, 6, 38, 99, 98, 96, 97})
        EXPECT_EQ(translator.FeedToStream(f.stream, f.stream->GetEventCount(), 0, 0, 1, number, 2), 1);
    EXPECT_EQ(TrDescribeStream(f.stream),
              (std::vector<std::string>{"cc101=2 @1 t0", "cc100=2 @1 t0", "cc6=2 @1 t0",
                                        "cc38=2 @1 t0", "cc99=2 @1 t0", "cc98=2 @1 t0",
                                        "cc96=2 @1 t0", "cc97=2 @1 t0"}));
    EXPECT_EQ(translator.GetState(1).kind, CRpnTranslator::kNone);

    // The value is kept until the cache is cleared.
    SetSeqOptionInt(u"TranslateRPN", 1);
    EXPECT_FALSE(IsRpnTranslationOn());
    ClearRpnTranslationCache();
    EXPECT_TRUE(IsRpnTranslationOn());
}

// The record path of streams that record, as the recording side will
// install it: here it only collects what it is handed.
std::vector<std::string> g_rpnRecorded;
int RpnCollectRecorded(CStream*, const CEvent& event, const IMfxInputPort*) {
    g_rpnRecorded.push_back(TrDescribe(event, event.GetTick()));
    return 1;
}

TEST(RpnTranslator, RecordingStreamsTakeNewEventsThroughTheRecordPath) {
    g_rpnRecorded.clear();
    SetRecordPathHook(&RpnCollectRecorded);
    TranslateStreamFixture f;
    f.stream->SetRecordFlag(1);
    CRpnTranslator translator;
    translator.FeedToStream(f.stream, 0, 0, 0, 0, 101, 0);
    translator.FeedToStream(f.stream, 0, 0, 0, 0, 100, 1);
    EXPECT_EQ(translator.FeedToStream(f.stream, 0, 4, 0, 0, 6, 1), 1);
    EXPECT_EQ(translator.FeedToStream(f.stream, 0, 5, 0, 0, 7, 90), 1);
    SetRecordPathHook(nullptr);
    EXPECT_EQ(g_rpnRecorded, (std::vector<std::string>{"rpn1=128 t4", "cc7=90 t5"}));
    EXPECT_EQ(f.stream->GetEventCount(), 0);
}

TEST(RpnTranslator, RecordSideTranslatorFeedsFoldsAndResets) {
    TranslateStreamFixture f;
    CRecordEventTranslator recorder;
    IRecordEventTranslator& side = recorder;
    CStream* s = f.stream;
    EXPECT_EQ(side.FeedController(s, s->GetEventCount(), 0, 3, 0, 0, 1), 1);
    EXPECT_EQ(side.FeedController(s, s->GetEventCount(), 1, 3, 0, 32, 2), 1);
    EXPECT_EQ(side.FoldPatch(TrPatch(2, 0, 5), s, s->GetEventCount()), 1);
    EXPECT_EQ(side.FeedController(s, s->GetEventCount(), 3, 3, 0, 101, 0), 0);
    EXPECT_EQ(side.FeedController(s, s->GetEventCount(), 3, 3, 0, 100, 0), 0);
    side.Reset();
    EXPECT_EQ(side.FeedController(s, s->GetEventCount(), 4, 3, 0, 6, 9), 1);
    EXPECT_EQ(TrDescribeStream(s), (std::vector<std::string>{"pc5 m0 b130 t2", "cc6=9 t4"}));
}

}  // namespace
}  // namespace vexil_test
