// Record buffers and range sets: buffer growth and copying, range algebra,
// and span shifts checked against a plain model of selected positions.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "foundation/containers/grow_buf.h"
#include "foundation/containers/range_set.h"

namespace {

using Ranges = std::vector<std::pair<int, int>>;

Ranges Of(const CRangeSet& s) {
    Ranges out;
    for (int i = 0; i < s.GetCount(); ++i)
        out.emplace_back(s[i].start, s[i].end);
    return out;
}

// Unsorted or touching input would be merged on the way in; the start lists below are already in
// final form. EXPECT is used because a failing ASSERT returns no value, which this return type
// does not allow.
CRangeSet Make(const Ranges& rs) {
    CRangeSet s;
    for (const auto& [a, b] : rs)
        EXPECT_TRUE(s.AddRange(a, b));
    return s;
}

// Non-empty, sorted, disjoint and never touching.
void ExpectWellFormed(const CRangeSet& s) {
    for (int i = 0; i < s.GetCount(); ++i) {
        ASSERT_LT(s[i].start, s[i].end) << i;
        if (i > 0) {
            // The strict comparison also rejects neighbours: {0, 5} and {5, 9} fail because 5 < 5
            // is false.
            ASSERT_LT(s[i - 1].end, s[i].start) << i;
        }
    }
}

// Fetch the pointer again after a call that may change the capacity, since an earlier one could
// refer to replaced storage. For 16-byte elements this view gives four ints per element.
std::int32_t* Ints(const CGrowBuf& b) {
    return static_cast<std::int32_t*>(b.ElementAt(0));
}

TEST(GrowBuf, SetSizeToTheCountChangesNothingEvenWithShrink) {
    CGrowBuf b(4, 8, true);
    // Capacity grows in steps of 8 elements, so 20 takes 24 and the later 3 takes 8; a count of
    // zero keeps no room.
    ASSERT_TRUE(b.SetSize(20));
    ASSERT_EQ(b.GetCapacity(), 24);
    for (int i = 0; i < 20; ++i)
        Ints(b)[i] = i + 1;
    ASSERT_TRUE(b.SetSize(20));
    EXPECT_EQ(b.GetCapacity(), 24);
    EXPECT_EQ(Ints(b)[19], 20);
    // A real shrink with the flag on gives storage back.
    ASSERT_TRUE(b.SetSize(3));
    EXPECT_EQ(b.GetCapacity(), 8);
    ASSERT_TRUE(b.SetSize(0));
    EXPECT_EQ(b.GetCapacity(), 0);
}

TEST(GrowBuf, GrowingInsideTheCapacityZeroFills) {
    CGrowBuf b(4, 16, false);
    ASSERT_TRUE(b.SetSize(10));
    // These become stale values: with the shrink flag off, growing from 2 back to 10 reuses the
    // same storage. Elements 2 to 9 must then read as zero, while element 1 stayed in use and
    // keeps its -1.
    for (int i = 0; i < 10; ++i)
        Ints(b)[i] = -1;
    ASSERT_TRUE(b.SetSize(2));
    EXPECT_EQ(b.GetCapacity(), 16);
    ASSERT_TRUE(b.SetSize(10));
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(Ints(b)[i], 0) << i;
    EXPECT_EQ(Ints(b)[1], -1);
}

TEST(GrowBuf, InsertOpensZeroedElementsAndRemoveCloses) {
    CGrowBuf b(4, 4, true);
    ASSERT_TRUE(b.SetSize(4));
    for (int i = 0; i < 4; ++i)
        Ints(b)[i] = 10 + i;
    // Opens the gap before index 1: 10 stays, two zeros follow and the rest moves up by two. A
    // count of 6 exceeds the capacity of 4, so the storage has to grow as well.
    ASSERT_TRUE(b.InsertAt(1, 2));
    const std::int32_t afterInsert[] = {10, 0, 0, 11, 12, 13};
    ASSERT_EQ(b.GetCount(), 6);
    EXPECT_EQ(0, std::memcmp(Ints(b), afterInsert, sizeof afterInsert));
    ASSERT_TRUE(b.RemoveAt(0, 3));
    const std::int32_t afterRemove[] = {11, 12, 13};
    ASSERT_EQ(b.GetCount(), 3);
    EXPECT_EQ(0, std::memcmp(Ints(b), afterRemove, sizeof afterRemove));
    // With three elements, inserting at 4 would leave a hole at 3, and removing two from index 2
    // would run past the end. Refused calls return false and leave the count alone.
    EXPECT_FALSE(b.InsertAt(4, 1));
    EXPECT_FALSE(b.RemoveAt(2, 2));
    EXPECT_FALSE(b.SetSize(INT_MAX));
    EXPECT_EQ(b.GetCount(), 3);
}

TEST(GrowBuf, CopyRangeWithinOneBuffer) {
    struct Case {
        int dest, first, last;
        std::vector<std::int32_t> expect;
    };
    // last is exclusive. In the first row elements 0 to 3 go to 2 to 5; a plain ascending copy
    // would overwrite element 2 before reading it and give 0 1 0 1 0 1.
    const Case cases[] = {
        {2, 0, 4, {0, 1, 0, 1, 2, 3}},              // overlapping, towards a higher index
        {0, 2, 5, {2, 3, 4}},                       // towards a lower index
        {5, 0, 5, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4}},  // grows past the capacity
        {1, 3, 3, {0, 1, 2, 3, 4}},                 // empty range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest << " " << c.first << " " << c.last);
        CGrowBuf b(4, 5, false);
        ASSERT_TRUE(b.SetSize(5));
        for (int i = 0; i < 5; ++i)
            Ints(b)[i] = i;
        ASSERT_TRUE(b.CopyRange(c.dest, b, c.first, c.last));
        std::vector<std::int32_t> got(Ints(b), Ints(b) + b.GetCount());
        got.resize(std::max<std::size_t>(got.size(), c.expect.size()));
        // The buffer was filled with its own indexes, so an untouched element i still holds i. The
        // second row's {2, 3, 4} becomes {2, 3, 4, 3, 4}: copying to a lower index does not cut
        // the count.
        std::vector<std::int32_t> want = c.expect;
        if (want.size() < got.size())  // elements beyond the copy stay as they were
            for (std::size_t i = want.size(); i < got.size(); ++i)
                want.push_back(static_cast<std::int32_t>(i));
        EXPECT_EQ(got, want);
    }
    CGrowBuf b(4, 4, false);
    // A range ending at 4 fits the capacity but passes the last element in use, so the count is
    // the limit.
    ASSERT_TRUE(b.SetSize(3));
    EXPECT_FALSE(b.CopyRange(0, b, 1, 4));  // past the source
    EXPECT_FALSE(b.CopyRange(0, b, 2, 1));
    CGrowBuf wide(8, 4, false);
    ASSERT_TRUE(wide.SetSize(1));
    EXPECT_FALSE(b.CopyRange(0, wide, 0, 1));
}

TEST(GrowBuf, AssignTakesElementSizeAndShrinkButKeepsStorageSafe) {
    CGrowBuf narrow(4, 4, false);
    ASSERT_TRUE(narrow.SetSize(4));  // 16 bytes of storage
    CGrowBuf wide(16, 2, true);
    ASSERT_TRUE(wide.SetSize(3));
    for (int i = 0; i < 12; ++i)
        Ints(wide)[i] = 100 + i;
    // Three incoming elements are fewer than the four held, yet they need 48 bytes against 16.
    // Comparing counts alone would write past the old storage.
    ASSERT_TRUE(narrow.Assign(wide));
    EXPECT_EQ(narrow.GetElementSize(), 16u);
    EXPECT_TRUE(narrow.GetShrink());
    ASSERT_EQ(narrow.GetCount(), 3);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Ints(narrow)[i], 100 + i);
    EXPECT_TRUE(narrow.Assign(narrow));
    EXPECT_EQ(narrow.GetCount(), 3);
}

TEST(GrowBuf, SwapElementsExchangesContentsAndRoomButNotBetweenSizes) {
    CGrowBuf small(4, 4, false);
    ASSERT_TRUE(small.SetSize(1));
    Ints(small)[0] = 7;
    CGrowBuf large(4, 4, false);
    ASSERT_TRUE(large.SetSize(40));
    for (int i = 0; i < 40; ++i)
        Ints(large)[i] = i;
    // Block, count and capacity have to change hands together. If the capacities stayed behind,
    // large would claim room for 40 in a block of 4, and growing it to 30 below would run past the
    // end.
    ASSERT_TRUE(small.SwapElements(large));
    ASSERT_EQ(small.GetCount(), 40);
    ASSERT_EQ(large.GetCount(), 1);
    EXPECT_EQ(Ints(large)[0], 7);
    // Each keeps growing within the storage it now holds.
    ASSERT_TRUE(large.SetSize(30));
    ASSERT_TRUE(small.SetSize(41));
    Ints(small)[40] = 40;
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ(Ints(small)[i], i);
    EXPECT_EQ(Ints(large)[0], 7);
    EXPECT_EQ(Ints(large)[29], 0);
    CGrowBuf wide(8, 4, false);
    EXPECT_FALSE(small.SwapElements(wide));
    EXPECT_EQ(small.GetCount(), 41);
}

TEST(RangeSetAlgebra, AddAndRemoveTable) {
    struct Case {
        const char* what;
        Ranges start;
        bool add;
        int a, b;
        bool ok;
        Ranges expect;
    };
    // Ranges are half-open, so {0, 10} and {10, 20} touch without overlapping, and touching is
    // enough to merge: adding 1 to 8 in the bridging row takes in {8, 10} too. Adding an empty
    // range succeeds but removing one fails, and neither changes the set.
    const Case cases[] = {
        {"touching ranges merge", {{0, 10}}, true, 10, 20, true, {{0, 20}}},
        {"empty add succeeds", {{0, 10}}, true, 5, 5, true, {{0, 10}}},
        {"reversed add fails", {{0, 10}}, true, 5, 3, false, {{0, 10}}},
        {"add before", {{10, 20}}, true, 0, 5, true, {{0, 5}, {10, 20}}},
        {"add between", {{0, 2}, {10, 12}}, true, 5, 6, true, {{0, 2}, {5, 6}, {10, 12}}},
        {"add after", {{0, 2}}, true, 5, 6, true, {{0, 2}, {5, 6}}},
        {"add bridges three",
         {{0, 2}, {4, 6}, {8, 10}, {20, 30}},
         true,
         1,
         8,
         true,
         {{0, 10}, {20, 30}}},
        {"add inside", {{0, 10}}, true, 3, 4, true, {{0, 10}}},
        {"add to empty", {}, true, -5, -1, true, {{-5, -1}}},
        {"remove splits", {{0, 10}}, false, 3, 7, true, {{0, 3}, {7, 10}}},
        {"remove all", {{0, 10}}, false, 0, 10, true, {}},
        {"remove head", {{0, 10}}, false, -5, 4, true, {{4, 10}}},
        {"remove tail", {{0, 10}}, false, 4, 15, true, {{0, 4}}},
        {"remove nothing adjacent", {{0, 10}, {20, 30}}, false, 10, 20, true, {{0, 10}, {20, 30}}},
        {"remove across several",
         {{0, 4}, {6, 8}, {10, 14}, {20, 22}},
         false,
         2,
         12,
         true,
         {{0, 2}, {12, 14}, {20, 22}}},
        {"remove whole inner ranges",
         {{0, 4}, {6, 8}, {10, 14}},
         false,
         5,
         9,
         true,
         {{0, 4}, {10, 14}}},
        {"remove empty fails", {{0, 10}}, false, 5, 5, false, {{0, 10}}},
        {"remove from empty", {}, false, 0, 5, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRangeSet s = Make(c.start);
        EXPECT_EQ(c.add ? s.AddRange(c.a, c.b) : s.RemoveRange(c.a, c.b), c.ok);
        EXPECT_EQ(Of(s), c.expect);
    }
}

TEST(RangeSetAlgebra, OverlapsAndLookups) {
    CRangeSet s = Make({{0, 10}, {20, 30}});
    // An empty query counts as overlapping, a reversed one does not. A shared boundary is no
    // overlap: 10 to 12 begins where {0, 10} stops.
    EXPECT_TRUE(s.Overlaps(4, 4));
    EXPECT_FALSE(s.Overlaps(10, 12));
    EXPECT_TRUE(s.Overlaps(9, 12));
    EXPECT_TRUE(s.Overlaps(12, 21));
    EXPECT_FALSE(s.Overlaps(12, 20));
    EXPECT_FALSE(s.Overlaps(5, 3));
    EXPECT_EQ(s.FindFirstEndingAtOrAfter(10), 0);
    EXPECT_EQ(s.FindFirstEndingAtOrAfter(11), 1);
    // Past the last end the answer is the count, which is not a valid index. An empty set gives -1
    // instead, so callers have two not-found results to handle.
    EXPECT_EQ(s.FindFirstEndingAtOrAfter(31), 2);
    EXPECT_EQ(s.FindLastStartingAtOrBefore(-1), -1);
    EXPECT_EQ(s.FindLastStartingAtOrBefore(20), 1);
    CRangeSet empty;
    EXPECT_EQ(empty.FindFirstEndingAtOrAfter(0), -1);
    EXPECT_EQ(empty.FindLastStartingAtOrBefore(0), -1);
    EXPECT_FALSE(empty.Overlaps(0, 1));
}

TEST(RangeSetSpans, InsertAndRemoveSpanTable) {
    struct Case {
        const char* what;
        Ranges start;
        bool insert;
        int position, amount;
        bool ok;
        Ranges expect;
    };
    // RemoveSpan takes its amount as a negative number. In the row that cuts both ends, removing
    // positions 2 to 7 leaves {0, 2} and {8, 10}; the second shifts down to {2, 4}, touches the
    // first and merges into {0, 4}.
    const Case cases[] = {
        {"insert splits", {{0, 10}}, true, 5, 3, true, {{0, 5}, {8, 13}}},
        {"remove rejoins", {{0, 5}, {8, 13}}, false, 5, -3, true, {{0, 10}}},
        {"insert at a start moves it", {{5, 10}}, true, 5, 2, true, {{7, 12}}},
        {"insert at an end leaves it", {{0, 5}, {8, 9}}, true, 5, 2, true, {{0, 5}, {10, 11}}},
        {"insert after all", {{0, 5}}, true, 7, 2, true, {{0, 5}}},
        {"negative insert fails", {{0, 5}}, true, 0, -1, false, {{0, 5}}},
        {"insert that would wrap fails",
         {{0, INT32_MAX - 1}},
         true,
         0,
         2,
         false,
         {{0, INT32_MAX - 1}}},
        {"remove inside one range", {{0, 10}}, false, 2, -3, true, {{0, 7}}},
        {"remove a whole range", {{0, 2}, {4, 6}, {9, 12}}, false, 4, -2, true, {{0, 2}, {7, 10}}},
        {"remove cuts both ends", {{0, 4}, {6, 10}}, false, 2, -6, true, {{0, 4}}},
        {"remove then merge", {{0, 3}, {6, 8}, {10, 12}}, false, 3, -3, true, {{0, 5}, {7, 9}}},
        {"remove before all", {{10, 12}}, false, 0, -5, true, {{5, 7}}},
        {"remove covering all", {{2, 4}, {6, 8}}, false, 0, -10, true, {}},
        {"positive delta fails", {{0, 5}}, false, 0, 2, false, {{0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRangeSet s = Make(c.start);
        EXPECT_EQ(
            c.insert ? s.InsertSpan(c.position, c.amount) : s.RemoveSpan(c.position, c.amount),
            c.ok);
        EXPECT_EQ(Of(s), c.expect);
    }
}

// Each operation against a model of selected positions: a range set is a
// compressed vector<bool>, and inserting or removing items at a position
// inserts or erases entries of that vector.
TEST(RangeSetSpans, MatchesPositionModelOverRandomOperations) {
    constexpr int kUniverse = 80;
    // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(7);
    CRangeSet s;
    std::vector<bool> model(kUniverse, false);
    auto fromModel = [&] {
        Ranges out;
        for (int i = 0; i < static_cast<int>(model.size()); ++i) {
            if (!model[i])
                continue;
            // A selected position right after the last run extends it, otherwise a new run starts.
            // That yields the merged form the set must keep.
            if (!out.empty() && out.back().second == i)
                ++out.back().second;
            else
                out.emplace_back(i, i + 1);
        }
        return out;
    };
    for (int step = 0; step < 5000; ++step) {
        // The furthest reach is 59 + 11 = 70, below the model's size at each step, so the indexing
        // and erasing below stay in bounds.
        const int a = static_cast<int>(rng() % 60);
        const int len = static_cast<int>(rng() % 12);
        switch (rng() % 5) {
            case 0:
                ASSERT_TRUE(s.AddRange(a, a + len));
                for (int i = a; i < a + len; ++i)
                    model[i] = true;
                break;
            case 1:
                ASSERT_EQ(s.RemoveRange(a, a + len), len > 0);
                for (int i = a; i < a + len; ++i)
                    model[i] = false;
                break;
            case 2:
                ASSERT_TRUE(s.InsertSpan(a, len));
                model.insert(model.begin() + a, len, false);
                break;
            case 3:
                ASSERT_TRUE(s.RemoveSpan(a, -len));
                model.erase(model.begin() + a, model.begin() + a + len);
                break;
            default: {
                bool any = false;
                for (int i = a; i < a + len; ++i)
                    any = any || model[i];
                ASSERT_EQ(s.Overlaps(a, a + len), len == 0 || any) << a << " " << len;
            }
        }
        // Restores the length after an insert or erase. An insert moves position 79 to 90 at most,
        // so cutting at 100 drops no selected entry before the trim.
        model.resize(kUniverse + 20, false);
        // Positions pushed out of the modelled universe leave both sides.
        if (s.GetCount() > 0 && s[s.GetCount() - 1].end > kUniverse)
            s.RemoveRange(kUniverse, INT32_MAX);
        // Clears positions 80 to 99, as RemoveRange does for the set. Otherwise a later erase
        // could pull entries back into the model that the set no longer has.
        model.resize(kUniverse);
        model.resize(kUniverse + 20, false);
        ExpectWellFormed(s);
        ASSERT_EQ(Of(s), fromModel()) << "step " << step;
    }
}

TEST(RangeSetCopy, CopiesOwnTheirStorage) {
    CRangeSet a = Make({{0, 5}, {10, 15}});
    CRangeSet b(a);
    // Fills the gap exactly and touches both neighbours, so b collapses to one range while a must
    // keep its two.
    ASSERT_TRUE(b.AddRange(5, 10));
    EXPECT_EQ(Of(a), (Ranges{{0, 5}, {10, 15}}));
    EXPECT_EQ(Of(b), (Ranges{{0, 15}}));
    a = b;
    EXPECT_EQ(Of(a), (Ranges{{0, 15}}));
    // Self-assignment must not release or empty the storage it is about to read.
    a = a;
    EXPECT_EQ(Of(a), (Ranges{{0, 15}}));
}

}  // namespace
