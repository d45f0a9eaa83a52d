// The program's own arrays, sets and dictionaries: growth, ordering, sorted
// insertion and the typed views.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "foundation/containers/dict.h"
#include "foundation/containers/guid_dict.h"
#include "foundation/containers/ptr_set.h"
#include "foundation/containers/warray.h"

namespace {

// Capacity is the size rounded up to a multiple of the grow-by of 16, so 40 elements take 48
// slots. With the shrink flag a smaller size rounds again, 17 giving 32, and size 0 frees the
// storage. Without the flag capacity only rises: 17 and 0 stay at 48, the rows with the flag set.
TEST(RawArrayGrowth, CapacityFollowsGrowByAndShrinkFlag) {
    struct Case {
        bool shrink;
        int sizeTo;
        int expectCapacity;
        bool expectStorage;
    };
    // From an array holding 40 elements (capacity 48).
    const Case cases[] = {
        {true, 17, 32, true}, {false, 17, 48, true}, {true, 48, 48, true},
        {true, 0, 0, false},  {false, 0, 48, true},  {true, 49, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shrink " << c.shrink << " size " << c.sizeTo);
        // Each case gets a new array filled to 40, so no row depends on the capacity an earlier
        // row left behind.
        CRawArray a(8, 16, 0, c.shrink);
        ASSERT_TRUE(a.SetSize(40));
        ASSERT_EQ(a.GetCapacity(), 48);
        ASSERT_TRUE(a.SetSize(c.sizeTo));
        EXPECT_EQ(a.GetCount(), c.sizeTo);
        EXPECT_EQ(a.GetCapacity(), c.expectCapacity);
        EXPECT_EQ(a.HasStorage(), c.expectStorage);
    }
}

// A refused call returns false and must leave the array as it was, which the count of 3 and
// capacity of 16 at the end confirm after all six refusals.
TEST(RawArrayGrowth, RefusesSizesItCannotRepresent) {
    CRawArray a(8, 16, 0, true);
    ASSERT_TRUE(a.SetSize(3));
    // INT_MAX rounded up to a multiple of 16 does not fit in 32 bits.
    EXPECT_FALSE(a.SetSize(INT_MAX));
    EXPECT_FALSE(a.SetSize(-1));
    // The index is valid here, but 3 + (INT_MAX - 1) is more than an int can hold, so the sum has
    // to be checked before it is used as a count.
    EXPECT_FALSE(a.InsertSpace(1, INT_MAX - 1));
    // With 3 elements, index 3 would append and index 4 would leave a hole.
    EXPECT_FALSE(a.InsertSpace(4, 1));
    // Removing 3 elements from index 1 would reach index 4, one past the count of 3.
    EXPECT_FALSE(a.RemoveAt(1, 3));
    // The start index must name an existing element even when nothing is to be removed, so index 3
    // is refused with a length of 0.
    EXPECT_FALSE(a.RemoveAt(3, 0));
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.GetCapacity(), 16);
}

// A geometric array reallocates a few times while filling, stays in
// multiples of grow-by, and gives storage back only once half of it is unused.
TEST(RawArrayGrowth, GeometricGrowthReallocatesRarelyAndShrinksAtHalf) {
    CRawArray a(8, 16, 0, true, CRawArray::Growth::kGeometric);
    int capacityChanges = 0;
    int last = 0;
    for (int n = 1; n <= 1000; ++n) {
        // Before this call the array holds n - 1 elements, so n / 2 is a valid index, usually in
        // the middle, and growth happens while elements are being moved apart.
        ASSERT_TRUE(a.InsertSpace(n / 2, 1));
        EXPECT_EQ(a.GetCapacity() % 16, 0);
        EXPECT_GE(a.GetCapacity(), n);
        // The comparison adds 1 when the capacity differs from the previous round, and since last
        // starts at 0 the first allocation is counted as well.
        capacityChanges += a.GetCapacity() != last;
        last = a.GetCapacity();
    }
    EXPECT_LE(capacityChanges, 12);  // stepping by 16 would take 63
    const int full = a.GetCapacity();
    // One element more than half of the capacity is still in use, so nothing may be given back
    // yet.
    ASSERT_TRUE(a.SetSize(full / 2 + 1));
    EXPECT_EQ(a.GetCapacity(), full);
    // Half the capacity is rounded down to a multiple of 16. If full were 1008, half would be 504
    // / 16 * 16 = 496; setting size 491 then uses less than half, and 491 rounds up to a capacity
    // of 496.
    const int half = full / 2 / 16 * 16;
    ASSERT_TRUE(a.SetSize(half - 5));
    EXPECT_EQ(a.GetCapacity(), half);
    ASSERT_TRUE(a.SetSize(0));
    EXPECT_FALSE(a.HasStorage());

    // Without the shrink flag even a drop from 100 elements to 1 keeps the whole capacity.
    CRawArray keeping(8, 16, 0, false, CRawArray::Growth::kGeometric);
    ASSERT_TRUE(keeping.SetSize(100));
    const int kept = keeping.GetCapacity();
    ASSERT_TRUE(keeping.SetSize(1));
    EXPECT_EQ(keeping.GetCapacity(), kept);
}

// An inline block holds the first elements; crossing its size either way
// keeps the elements, and with the shrink flag slots given up read zero.
TEST(RawArrayGrowth, InlineBlockHoldsTheFirstElements) {
    for (bool shrink : {true, false}) {
        SCOPED_TRACE(shrink);
        CollSlot block[2] = {};
        CWPtrArray a(16, shrink, block, 2);
        // The caller's block counts as storage from the start, so an empty array already has a
        // capacity of 2.
        EXPECT_TRUE(a.HasStorage());
        EXPECT_EQ(a.GetCapacity(), 2);
        ASSERT_TRUE(a.InsertAt(-1, 10));
        // Inserting in front moves the 10 to the second slot, which fills the block without
        // leaving it.
        ASSERT_TRUE(a.InsertAt(0, 5));
        EXPECT_EQ(a.GetData(), block);
        // The third element no longer fits in two slots. All the elements move to separate storage
        // of one grow-by step, 16, and the order becomes 5, 7, 10.
        ASSERT_TRUE(a.InsertAt(1, 7));
        EXPECT_NE(a.GetData(), block);
        EXPECT_EQ(a.GetCapacity(), 16);
        EXPECT_EQ(a[0], 5);
        EXPECT_EQ(a[1], 7);
        EXPECT_EQ(a[2], 10);
        ASSERT_TRUE(a.RemoveAt(0));
        // Two elements fit the block again. With the shrink flag they move back into it, and
        // without the flag they stay in the larger storage.
        EXPECT_EQ(a.GetData() == block, shrink);
        EXPECT_EQ(a.GetCapacity(), shrink ? 2 : 16);
        EXPECT_EQ(a[0], 7);
        EXPECT_EQ(a[1], 10);
        // The slots held 7 and 10 before this call, so the zeros expected after SetSize(2) show
        // that the removed values were cleared and not merely hidden by the count.
        a.RemoveAll();
        ASSERT_TRUE(a.SetSize(2));
        if (shrink) {
            EXPECT_EQ(a[0], 0);
            EXPECT_EQ(a[1], 0);
        }
    }
}

// A set with inline slots against std::set over random additions and
// removals that cross the inline size many times.
TEST(PtrSetOrder, InlineSetMatchesOrderedSet) {
    // A fixed seed makes each run repeat the same sequence, so a failing step can be reached
    // again.
    std::mt19937 rng(99);
    // Nine possible keys against two inline slots keep the count small, so both sides of the
    // inline limit are visited.
    std::uniform_int_distribution<int> keyOf(-4, 4);
    CInlineSet<int, 2> s;
    // Results are read through a plain CSet<int> reference, so code that knows nothing of the
    // inline slots must see the same keys.
    const CSet<int>& view = s;
    std::set<int> model;
    for (int step = 0; step < 4000; ++step) {
        const int k = keyOf(rng);
        if (rng() % 2 == 0)
            EXPECT_EQ(s.Add(k, true), model.insert(k).second);
        else
            EXPECT_EQ(s.Remove(k), model.erase(k) == 1);
        // The counts must agree before the loop below indexes by the model's size; otherwise it
        // could ask for a position the set does not have.
        ASSERT_EQ(view.GetCount(), static_cast<int>(model.size()));
        int i = 0;
        for (int key : model)
            ASSERT_EQ(view.GetAt(i++), key) << step;
    }
}

TEST(WPtrArray, FirstAppendAllocatesAndLastRemovalFrees) {
    CWPtrArray shrinking(16, 0, true);
    EXPECT_FALSE(shrinking.HasStorage());
    ASSERT_TRUE(shrinking.InsertAt(-1, 7));
    EXPECT_EQ(shrinking.GetCapacity(), 16);
    // Removing the only element by value brings the count to 0, and with the shrink flag that
    // releases the storage.
    ASSERT_TRUE(shrinking.Remove(7));
    EXPECT_FALSE(shrinking.HasStorage());
    EXPECT_EQ(shrinking.GetCapacity(), 0);

    CWPtrArray keeping(16, 0, false);
    ASSERT_TRUE(keeping.InsertAt(-1, 7));
    keeping.RemoveAll();
    EXPECT_EQ(keeping.GetCount(), 0);
    EXPECT_EQ(keeping.GetCapacity(), 16);
}

TEST(WPtrArray, FreshCapacityReadsZero) {
    CWPtrArray a(16, 0, false);
    ASSERT_TRUE(a.SetSize(16));
    // The first 16 slots are filled with a nonzero value, so growth has something other than zeros
    // to carry over.
    for (int i = 0; i < 16; ++i)
        a[i] = -1;
    ASSERT_TRUE(a.SetSize(17));
    EXPECT_EQ(a.GetCapacity(), 32);
    // The size goes up one at a time inside the capacity of 32, so the new slots must have been
    // zero since the growth step.
    for (int i = 16; i < 32; ++i) {
        ASSERT_TRUE(a.SetSize(i + 1));
        EXPECT_EQ(a[i], 0) << i;
    }
}

// Index -1 appends, and so does an index equal to the count, here 3. Other negative indexes and
// those above the count are refused, and the refused insert leaves 1, 2, 3 unchanged.
TEST(WPtrArray, InsertPositions) {
    struct Case {
        int index;
        bool ok;
        std::vector<CollWord> after;
    };
    const Case cases[] = {
        {-1, true, {1, 2, 3, 9}}, {-2, false, {1, 2, 3}},  {3, true, {1, 2, 3, 9}},
        {4, false, {1, 2, 3}},    {0, true, {9, 1, 2, 3}}, {1, true, {1, 9, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        CWPtrArray a;
        for (CollWord v : {1, 2, 3})
            ASSERT_TRUE(a.InsertAt(-1, v));
        EXPECT_EQ(a.InsertAt(c.index, 9), c.ok);
        std::vector<CollWord> got;
        for (int i = 0; i < a.GetCount(); ++i)
            got.push_back(a[i]);
        EXPECT_EQ(got, c.after);
    }
}

// The int passed to Find is both the start of the search and its result. On a hit it receives the
// index found, and on a miss it receives the count.
TEST(WPtrArray, FindAndRemoveTakeTheFirstMatch) {
    CWPtrArray a;
    for (CollWord v : {5, 6, 5, 7})
        ASSERT_TRUE(a.InsertAt(-1, v));
    // Starting at index 1 skips the 5 at index 0, so the match is the second 5, at index 2.
    int at = 1;
    ASSERT_TRUE(a.Find(5, &at));
    EXPECT_EQ(at, 2);
    at = 3;
    EXPECT_FALSE(a.Find(5, &at));
    EXPECT_EQ(at, 4);
    at = -3;  // a negative start searches from the beginning
    ASSERT_TRUE(a.Find(5, &at));
    EXPECT_EQ(at, 0);
    // Only the 5 at index 0 goes, leaving 6, 5, 7; the later 5 moves down to index 1.
    ASSERT_TRUE(a.Remove(5));
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a[0], 6);
    EXPECT_EQ(a[1], 5);
    EXPECT_FALSE(a.Remove(42));
}

TEST(WArrayTyped, WritesThroughElementReferencesStayFindable) {
    // The values are negative so that the sign has to survive storage, the write through the
    // reference and the search by value.
    CWArray<int> a;
    ASSERT_TRUE(a.Add(5));
    ASSERT_TRUE(a.Add(-1));
    *a.GetAtRef(0) = -7;
    int at = 0;
    EXPECT_TRUE(a.Find(-7, &at));
    EXPECT_EQ(at, 0);
    EXPECT_EQ(a.GetAt(1), -1);
    EXPECT_TRUE(a.Remove(-1));

    // A fraction is used because converting the float to a whole number for storage would turn 2.5
    // into 2.
    CWArray<float> f;
    ASSERT_TRUE(f.Add(2.5f));
    EXPECT_EQ(f.GetAt(0), 2.5f);

    int x = 0, y = 0;
    CWArray<int*> p;
    ASSERT_TRUE(p.Add(&x));
    ASSERT_TRUE(p.Add(&y));
    EXPECT_EQ(p.GetAt(1), &y);
}

// The values 3, 1, 2 were added under the keys 30, -10, 20. Key order is -10, 20, 30, so the copy
// reads 1, 2, 3.
TEST(WArrayTyped, CopyTakesDictionaryValuesInKeyOrder) {
    CDict<int, int> d;
    ASSERT_TRUE(d.Add(30, 3));
    ASSERT_TRUE(d.Add(-10, 1));
    ASSERT_TRUE(d.Add(20, 2));
    CWArray<int> a;
    // An element already present shows that Copy replaces the contents: the count afterwards is 3,
    // not 4.
    ASSERT_TRUE(a.Add(99));
    ASSERT_TRUE(a.Copy(d));
    ASSERT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.GetAt(0), 1);
    EXPECT_EQ(a.GetAt(1), 2);
    EXPECT_EQ(a.GetAt(2), 3);

    // Copying an array onto itself must not empty it first.
    ASSERT_TRUE(a.Copy(a));
    EXPECT_EQ(a.GetCount(), 3);
    EXPECT_EQ(a.GetAt(2), 3);
}

TEST(PtrSetOrder, KeysSortBySignedValueOfTheirBits) {
    CSet<unsigned> u;
    for (unsigned k : {0x7FFFFFFFu, 1u, 0x80000000u, 0u, 0xFFFFFFFFu})
        ASSERT_TRUE(u.Add(k));
    // Read as signed 32-bit numbers, 0x80000000 is the smallest and 0xFFFFFFFF is -1, so both come
    // before 0 although they are the larger unsigned values.
    const unsigned expectU[] = {0x80000000u, 0xFFFFFFFFu, 0u, 1u, 0x7FFFFFFFu};
    ASSERT_EQ(u.GetCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(u.GetAt(i), expectU[i]) << i;

    // Narrow keys keep their numeric order.
    CSet<std::uint16_t> s;
    // As a 16-bit unsigned key 0x8000 is 32768 and fits a wider signed number, so it sorts last
    // and not as a negative.
    for (std::uint16_t k : {0x8000, 0x7FFF, 1})
        ASSERT_TRUE(s.Add(k));
    EXPECT_EQ(s.GetAt(0), 1);
    EXPECT_EQ(s.GetAt(2), 0x8000);

    CSet<int> i;
    for (int k : {3, -5, 0, INT_MIN, INT_MAX})
        ASSERT_TRUE(i.Add(k));
    EXPECT_EQ(i.GetAt(0), INT_MIN);
    EXPECT_EQ(i.GetAt(1), -5);
    EXPECT_EQ(i.GetAt(4), INT_MAX);
    EXPECT_TRUE(i.Contains(-5));
    EXPECT_FALSE(i.Contains(-4));
}

// The second argument decides what adding a present key reports: success with false, failure with
// true. Either way the key is stored once.
TEST(PtrSetOrder, AddOfPresentKeyAndRemove) {
    CPtrSet s;
    ASSERT_TRUE(s.Add(10));
    EXPECT_TRUE(s.Add(10, false));
    EXPECT_FALSE(s.Add(10, true));
    EXPECT_EQ(s.GetCount(), 1);
    // FindIndex gives the position where a key is or would be inserted. With only 10 stored, 5
    // belongs at 0 and 11 at 1; in an empty set the answer is 0.
    EXPECT_EQ(s.FindIndex(5), 0);
    EXPECT_EQ(s.FindIndex(11), 1);
    EXPECT_TRUE(s.Remove(10));
    EXPECT_FALSE(s.Remove(10));
    EXPECT_EQ(s.FindIndex(5), 0);
}

// Add refuses a present key and leaves its value alone, while SetAt overwrites it.
TEST(PtrToPtrDict, AddKeepsSetAtReplacesAndPositionsAreChecked) {
    CDict<int, const char*> d;
    const char* a = "a";
    const char* b = "b";
    ASSERT_TRUE(d.Add(1, a));
    EXPECT_FALSE(d.Add(1, b));
    const char* got = nullptr;
    ASSERT_TRUE(d.Lookup(1, &got));
    EXPECT_EQ(got, a);
    ASSERT_TRUE(d.SetAt(1, b));
    ASSERT_TRUE(d.Lookup(1, &got));
    EXPECT_EQ(got, b);
    // A null result pointer is accepted, so Lookup can also be used just to test for a key.
    EXPECT_TRUE(d.Lookup(1, nullptr));
    got = a;
    EXPECT_FALSE(d.Lookup(2, &got));
    EXPECT_EQ(got, a);  // untouched when absent
    // One pair is stored, so 0 is the only valid position; -1 and 1 are both refused.
    EXPECT_FALSE(d.RemoveAt(-1));
    EXPECT_FALSE(d.RemoveAt(1));
    EXPECT_FALSE(d.RemoveKey(2));
    EXPECT_TRUE(d.RemoveKey(1));
    EXPECT_EQ(d.GetCount(), 0);
}

// A dictionary's lookup of k against its model's.
template <class Dict, class Model>
void ExpectLookupAgrees(const Dict& d, const Model& model, const typename Model::key_type& k) {
    // The value starts at -1, which the random tests never store, so a lookup that reports success
    // without writing its result is noticed.
    int got = -1;
    const auto it = model.find(k);
    ASSERT_EQ(d.Lookup(k, &got), it != model.end());
    if (it != model.end()) {
        EXPECT_EQ(got, it->second);
    }
}

// The dictionary holds exactly the model's pairs, in the model's order.
template <class Dict, class Model>
void ExpectSamePairs(const Dict& d, const Model& model) {
    // Equal counts are required first because the loop uses the model's size to index the
    // dictionary.
    ASSERT_EQ(d.GetCount(), static_cast<int>(model.size()));
    int i = 0;
    for (const auto& [k, v] : model) {
        EXPECT_EQ(d.GetKeyAt(i), k);
        EXPECT_EQ(d.GetAt(i), v);
        ++i;
    }
}

// A long random mix of operations against std::map: the sorted array must
// hold exactly the model's pairs, in the model's order.
TEST(PtrToPtrDict, MatchesOrderedMapOverRandomOperations) {
    std::mt19937 rng(1234);
    // There are 601 possible keys for 20000 steps, so keys return often and the present and absent
    // branches of each operation are both exercised.
    std::uniform_int_distribution<int> keyOf(-300, 300);
    std::uniform_int_distribution<int> op(0, 9);
    CDict<int, int> d;
    std::map<int, int> model;
    for (int step = 0; step < 20000; ++step) {
        const int k = keyOf(rng);
        // The step number serves as the value, so no two writes store the same one and an outdated
        // value cannot pass as current.
        const int v = step;
        switch (op(rng)) {
            case 0:
            case 1:
            case 2:
                EXPECT_EQ(d.Add(k, v), model.emplace(k, v).second);
                break;
            case 3:
            case 4:
                ASSERT_TRUE(d.SetAt(k, v));
                model[k] = v;
                break;
            case 5:
            case 6:
                EXPECT_EQ(d.RemoveKey(k), model.erase(k) == 1);
                break;
            case 7: {
                // With an empty model there is no position to choose, and the remainder by its
                // size below would divide by zero.
                if (model.empty())
                    break;
                const int pos = static_cast<int>(rng() % model.size());
                ASSERT_TRUE(d.RemoveAt(pos));
                // Both containers are sorted by the same key order, so one position names the same
                // pair in each.
                model.erase(std::next(model.begin(), pos));
                break;
            }
            default:
                ExpectLookupAgrees(d, model, k);
        }
    }
    ExpectSamePairs(d, model);
}

TEST(GuidToPtrDict, OrdersByStoredBytes) {
    // Data1 is stored little-endian, so 0x100 (bytes 00 01 ..) sorts before 1.
    GUID one{};
    one.Data1 = 1;
    GUID big{};
    big.Data1 = 0x100;
    GUID last{};
    // Only the last byte is set, so this key differs from the others at byte 0, where it holds 00,
    // and its 0xFF at the end carries no weight.
    last.Data4[7] = 0xFF;
    GUID top{};
    // The first byte is 0xFF. Bytes compare as unsigned, which puts this key last; as a signed
    // byte it would be -1 and come first.
    top.Data1 = 0xFF;
    CGuidDict<int> d;
    ASSERT_TRUE(d.Add(one, 1));
    ASSERT_TRUE(d.Add(top, 4));
    ASSERT_TRUE(d.Add(big, 2));
    ASSERT_TRUE(d.Add(last, 3));
    EXPECT_FALSE(d.Add(one, 9));
    ASSERT_EQ(d.GetCount(), 4);
    EXPECT_EQ(d.GetAt(0), 3);  // all-zero prefix first
    EXPECT_EQ(d.GetAt(1), 2);
    EXPECT_EQ(d.GetAt(2), 1);
    EXPECT_EQ(d.GetAt(3), 4);
    ASSERT_TRUE(d.SetAt(one, 7));
    int v = 0;
    ASSERT_TRUE(d.Lookup(one, &v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(d.Lookup(GUID_NULL, &v));
    EXPECT_TRUE(d.RemoveKey(big));
    // After the removal the order is last, one, top, and the removed key would go back between the
    // first two, at index 1.
    EXPECT_EQ(d.FindIndex(big), 1);
    d.RemoveAll();
    EXPECT_EQ(d.GetCount(), 0);
}

// Keyed and positional operations interleaved at random against std::map
// with memcmp order, the dictionary growing and shrinking through many
// capacities on the way.
TEST(GuidToPtrDict, MatchesOrderedMapOverRandomOperations) {
    // This gives the model the byte order expected of the dictionary, so positions as well as
    // pairs can be compared.
    const auto less = [](const GUID& a, const GUID& b) {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    };
    std::mt19937 rng(4321);
    // Few distinct keys so that lookups hit, spread over both halves.
    const auto keyOf = [&rng] {
        GUID g{};
        auto* bytes = reinterpret_cast<std::uint8_t*>(&g);
        // One byte at a random place gets a multiple of 6 from 0 to 234, so some keys have the top
        // bit set. The last byte is then varied by 0 to 2, making keys that differ only at their
        // very end.
        bytes[rng() % 16] = static_cast<std::uint8_t>(rng() % 40 * 6);
        bytes[15] ^= static_cast<std::uint8_t>(rng() % 3);
        return g;
    };
    CGuidDict<int> d;
    std::map<GUID, int, decltype(less)> model(less);
    for (int step = 0; step < 30000; ++step) {
        const GUID k = keyOf();
        const int v = step;
        const unsigned op = rng() % 16;
        if (op < 5) {
            bool added = false;
            int* slot = d.FindOrAdd(k, v, &added);
            ASSERT_NE(slot, nullptr);
            const auto [it, fresh] = model.emplace(k, v);
            ASSERT_EQ(added, fresh);
            // For a key already present the slot must hold the older value, not the v passed in;
            // emplace on the model likewise keeps the old one.
            ASSERT_EQ(*slot, it->second);
        } else if (op < 7) {
            EXPECT_EQ(d.Add(k, v), model.emplace(k, v).second);
        } else if (op < 9) {
            ASSERT_TRUE(d.SetAt(k, v));
            model[k] = v;
        } else if (op < 10) {
            EXPECT_EQ(d.RemoveKey(k), model.erase(k) == 1);
        } else if (op < 11) {
            const auto it = model.lower_bound(k);
            // For an absent key both sides give the number of smaller keys, so the insertion point
            // is checked as well as exact hits.
            EXPECT_EQ(d.FindIndex(k), static_cast<int>(std::distance(model.begin(), it)));
        } else if (op < 12 && !model.empty()) {
            const auto pos = static_cast<int>(rng() % model.size());
            const auto it = std::next(model.begin(), pos);
            EXPECT_EQ(d.GetKeyAt(pos), it->first);
            EXPECT_EQ(d.GetAt(pos), it->second);
        } else if (op == 12 && rng() % 50 == 0) {
            // Emptying happens in about one step of 800 (16 * 50), roughly 37 times in the run,
            // which leaves the dictionary time to grow in between.
            d.RemoveAll();
            model.clear();
        } else {
            ExpectLookupAgrees(d, model, k);
        }
        // Counts are compared after every step, so a lost or doubled entry shows up at the
        // operation that caused it.
        ASSERT_EQ(d.GetCount(), static_cast<int>(model.size()));
    }
    ExpectSamePairs(d, model);
}

TEST(GuidToPtrDict, FindOrAddSearchesOnceAndKeepsTheByteOrder) {
    // Keys that differ in a byte of either half, with and without the top
    // bit, so that a signed or word-order comparison would misplace them.
    std::vector<GUID> keys;
    for (int at : {0, 3, 7, 8, 12, 15})
        for (std::uint8_t v : {0x01, 0x7F, 0x80, 0xFF}) {
            GUID g{};
            reinterpret_cast<std::uint8_t*>(&g)[at] = v;
            keys.push_back(g);
        }
    std::mt19937 random(7);
    // Shuffling makes the insertions arrive out of order, so the dictionary has to find each place
    // itself.
    std::shuffle(keys.begin(), keys.end(), random);
    CGuidDict<int> d;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        bool added = false;
        // The value is the key's place in the shuffled list, which later tells which call stored
        // it.
        int* slot = d.FindOrAdd(keys[i], static_cast<int>(i), &added);
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(added);
        EXPECT_EQ(*slot, static_cast<int>(i));
    }
    // A present key hands back its slot, untouched, for the caller to change.
    bool added = true;
    // The flag is set to true beforehand, so the false expected below must have been written by
    // the call. The 99 is dropped because this key was stored with 3.
    int* slot = d.FindOrAdd(keys[3], 99, &added);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(added);
    EXPECT_EQ(*slot, 3);
    *slot = 42;
    int v = 0;
    // A separate lookup sees 42, so the slot is the stored value itself and not a copy.
    ASSERT_TRUE(d.Lookup(keys[3], &v));
    EXPECT_EQ(v, 42);

    std::vector<GUID> sorted = keys;
    std::sort(sorted.begin(), sorted.end(), [](const GUID& a, const GUID& b) {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    });
    ASSERT_EQ(d.GetCount(), static_cast<int>(sorted.size()));
    for (int i = 0; i < d.GetCount(); ++i) {
        EXPECT_EQ(d.GetKeyAt(i), sorted[static_cast<std::size_t>(i)]) << i;
        // Searching for each stored key must lead back to its own position, which ties the search
        // order to the storage order.
        EXPECT_EQ(d.FindIndex(sorted[static_cast<std::size_t>(i)]), i);
    }
}

}  // namespace
