// The linked list with its cursor and node pool, the GUID-number and
// interned-name registries, and the counted interface pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/guid_atoms.h"
#include "foundation/containers/wcom_ptr.h"
#include "foundation/containers/wlist.h"

namespace {

std::vector<CollWord> Contents(CWPtrList& l) {
    std::vector<CollWord> out;
    for (int i = 0; i < l.GetCount(); ++i)
        out.push_back(l.GetAt(i));
    return out;
}

TEST(WPtrList, OutOfRangePositions) {
    CWPtrList l;
    // Position -1 stands for the end when inserting, though it is out of range for reading and
    // removing.
    for (CollWord v : {10, 20, 30})
        ASSERT_TRUE(l.InsertAt(-1, v));
    EXPECT_EQ(l.GetAt(3), 0);
    EXPECT_EQ(l.GetAt(-1), 0);
    EXPECT_EQ(l.FindIndex(3), nullptr);
    // None of the failed lookups above has set the cursor; -1 means it is on no node.
    EXPECT_EQ(l.GetCursorIndex(), -1);

    // The scratch slot absorbs writes without touching the list.
    CollSlot* scratch = l.GetAtRef(-1);
    ASSERT_NE(scratch, nullptr);
    *scratch = 77;
    // Positions below and above the range share one slot, so a reference from a bad position is
    // never null, but what it holds means nothing.
    EXPECT_EQ(l.GetAtRef(5), scratch);
    EXPECT_EQ(Contents(l), (std::vector<CollWord>{10, 20, 30}));

    // With three items the valid insert positions are -1 and 0 to 3. Removal stops at 2, since
    // position 3 holds no item.
    EXPECT_FALSE(l.InsertAt(4, 1));
    EXPECT_FALSE(l.InsertAt(-2, 1));
    EXPECT_FALSE(l.RemoveAt(3));
    EXPECT_TRUE(l.InsertAt(3, 40));  // the count appends
    EXPECT_TRUE(l.InsertAt(0, 5));
    EXPECT_EQ(Contents(l), (std::vector<CollWord>{5, 10, 20, 30, 40}));
    l.RemoveAll();
    EXPECT_TRUE(l.IsEmpty());
}

TEST(WPtrList, CursorStepsOneNodeEachWay) {
    CWPtrList l;
    for (CollWord v = 0; v < 8; ++v)
        ASSERT_TRUE(l.InsertAt(-1, v * 100));
    CWPtrListNode* five = l.FindIndex(5);
    ASSERT_NE(five, nullptr);
    // A lookup leaves the cursor on the node it found, so the neighbouring lookup below is a
    // single step along the links.
    EXPECT_EQ(l.GetCursorIndex(), 5);
    CWPtrListNode* four = l.FindIndex(4);
    EXPECT_EQ(four, five->prev);
    EXPECT_EQ(l.GetCursorIndex(), 4);
    EXPECT_EQ(l.FindIndex(5), five);

    // Inserting before the cursor keeps it on its node.
    ASSERT_TRUE(l.InsertAt(2, -1));
    EXPECT_EQ(l.GetCursorIndex(), 3);  // InsertAt moved it to position 2, then shifted it
    // The items were 0, 100, 200 and so on; the insert at 2 pushes 500 from position 5 to 6.
    EXPECT_EQ(l.GetAt(6), 500);

    // Removing the cursor node hands the cursor to the next node.
    ASSERT_TRUE(l.RemoveAt(6));
    // The index stays the same while the node changes: 600 has moved up into the place of 500.
    EXPECT_EQ(l.GetCursorIndex(), 6);
    EXPECT_EQ(l.GetAt(6), 600);
    ASSERT_TRUE(l.RemoveAt(7));  // the last node: no next node
    EXPECT_EQ(l.GetCursorIndex(), -1);
    l.RemoveAll();
}

// Random inserts, removals and reads in every order of positions: the cursor
// shortcuts must never return a value other than the one at the position.
TEST(WPtrList, MatchesVectorOverRandomOperations) {
    // The fixed seed repeats the same run each time, so a failing step can be reproduced.
    std::mt19937 rng(99);
    CWList<int> l;
    std::vector<int> model;
    for (int step = 0; step < 20000; ++step) {
        const int n = static_cast<int>(model.size());
        // The draw 0 to n + 1 is shifted down by one. With n = 3 it gives -1 to 3: both ends
        // append on insert and both are refused on removal.
        const int pos = static_cast<int>(rng() % (n + 2)) - 1;  // -1 .. n
        switch (rng() % 6) {
            case 0:
            case 1: {
                const bool ok = l.InsertAt(pos, step);
                ASSERT_TRUE(ok) << pos;
                // The step number is the value, so no value occurs twice. Removal by value and
                // FindValue rely on this: each has just one right position to compare with the
                // model.
                model.insert(pos == -1 ? model.end() : model.begin() + pos, step);
                break;
            }
            case 2:
                // The comparison covers refusals as well: -1 and n must answer false and leave the
                // list as it was.
                ASSERT_EQ(l.RemoveAt(pos), pos >= 0 && pos < n);
                if (pos >= 0 && pos < n)
                    model.erase(model.begin() + pos);
                break;
            case 3: {
                // An empty model has nothing to pick from, and `rng() % n` would divide by zero.
                if (n == 0)
                    break;
                const int v = model[rng() % n];
                ASSERT_TRUE(l.Remove(v));
                model.erase(std::find(model.begin(), model.end(), v));
                break;
            }
            default: {
                // A short walk up or down from a random place.
                const int up = rng() % 2;
                for (int k = 0, p = pos; k < 4 && p >= 0 && p < n; ++k, p += up ? 1 : -1)
                    ASSERT_EQ(l.GetAt(p), model[p]) << p;
            }
        }
        ASSERT_EQ(l.GetCount(), static_cast<int>(model.size()));
    }
    for (int i = 0; i < l.GetCount(); ++i)
        ASSERT_EQ(l.GetAt(i), model[i]);
    int at = 0;
    if (!model.empty()) {
        ASSERT_TRUE(l.FindValue(model.back(), &at));
        EXPECT_EQ(at, static_cast<int>(model.size()) - 1);
    }
    l.RemoveAll();
}

TEST(WPtrList, NodesGoBackToThePool) {
    {
        CWPtrList warm;  // make sure the pool holds at least a few nodes
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(warm.InsertAt(-1, i));
        warm.RemoveAll();
    }
    // The pool is shared by all lists in the process, so these counts hold only while no other
    // thread is using a list.
    const int before = wlist_pool::FreeCount();
    ASSERT_GE(before, 3);
    {
        CWPtrList l;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(l.InsertAt(-1, i));
        // The pool held at least three nodes, so all three come out of it and none is newly
        // allocated.
        EXPECT_EQ(wlist_pool::FreeCount(), before - 3);
        // Destroyed while holding nodes.
    }
    // The destructor gave the nodes back without a call to RemoveAll.
    EXPECT_EQ(wlist_pool::FreeCount(), before);
}

TEST(WPtrListStress, ListsOnSeveralThreadsShareThePool) {
    constexpr int kThreads = 4;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            CWList<int> l;
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 150; ++i)
                    l.Add(t * 1000 + i);
                // Each thread has its own range of values, for instance 2000 to 2149 for thread 2.
                // A node handed to two lists at once would show up as a foreign value.
                for (int i = 0; i < 150; ++i) {
                    if (l.GetAt(i) != t * 1000 + i)
                        ++mismatches;
                }
                l.RemoveAll();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

GUID GuidNumbered(std::uint32_t n) {
    GUID g{};
    // The number goes into the first field. The fixed byte below keeps the result different from
    // GUID_NULL even for 0.
    g.Data1 = n;
    g.Data4[0] = 0x5A;
    return g;
}

TEST(GuidAtoms, NumbersStartAtOneWithGuidNullAsZero) {
    foundation::GuidAtomTable t;
    EXPECT_EQ(t.Register(GUID_NULL), 0);
    EXPECT_EQ(*t.Lookup(0), GUID_NULL);
    const GUID a = GuidNumbered(1);
    const GUID b = GuidNumbered(2);
    // Numbers follow the order of first registration, and registering again returns the number
    // already given.
    EXPECT_EQ(t.Register(a), 1);
    EXPECT_EQ(t.Register(b), 2);
    EXPECT_EQ(t.Register(a), 1);
    EXPECT_EQ(*t.Lookup(1), a);
    EXPECT_EQ(*t.Lookup(2), b);
    // An unknown number yields a pointer to GUID_NULL, not a null pointer, so the result can be
    // dereferenced.
    EXPECT_EQ(*t.Lookup(3), GUID_NULL);
    EXPECT_EQ(t.Lookup(1), t.Lookup(1));  // one stored copy
}

TEST(GuidAtoms, ExhaustedNumbersAreRefusedNotWrapped) {
    foundation::GuidAtomTable t;
    // 65535 is the largest 16-bit value and 0 belongs to GUID_NULL, so this loop uses up every
    // number. One more would wrap round to 0.
    for (std::uint32_t i = 1; i <= 65535; ++i)
        ASSERT_EQ(t.Register(GuidNumbered(i)), i);
    const GUID extra = GuidNumbered(70000);
    // Asked twice because the refusal must not leave an entry behind. The answer 0 is also
    // GUID_NULL's number, so callers cannot tell the two apart by the number alone.
    EXPECT_EQ(t.Register(extra), 0);
    EXPECT_EQ(t.Register(extra), 0);
    // Neither GUID_NULL's number nor the first GUID's number was taken over.
    EXPECT_EQ(*t.Lookup(0), GUID_NULL);
    EXPECT_EQ(*t.Lookup(1), GuidNumbered(1));
    EXPECT_EQ(t.Register(GuidNumbered(1)), 1);
    EXPECT_EQ(t.Register(GuidNumbered(65535)), 65535);
}

TEST(GuidAtoms, ProcessRegistryRoundTrips) {
    const GUID g = GuidNumbered(0xC0FFEE);
    const std::uint16_t n = RegisterGuidAtom(g);
    // Other code in the process may have registered GUIDs already, so the test expects a stable
    // non-zero number rather than 1.
    EXPECT_NE(n, 0);
    EXPECT_EQ(RegisterGuidAtom(g), n);
    EXPECT_EQ(*LookupGuidAtom(n), g);
    EXPECT_EQ(RegisterGuidAtom(GUID_NULL), 0);
}

TEST(GuidAtomsStress, ConcurrentRegistrationGivesOneNumberPerGuid) {
    foundation::GuidAtomTable t;
    constexpr int kThreads = 4;
    constexpr int kGuids = 500;
    std::vector<std::vector<std::uint16_t>> seen(kThreads, std::vector<std::uint16_t>(kGuids));
    std::vector<std::thread> threads;
    for (int th = 0; th < kThreads; ++th) {
        threads.emplace_back([&, th] {
            for (int i = 0; i < kGuids; ++i) {
                // 7 and 500 share no factor, so i from 0 to 499 reaches each k once. Thread 1
                // starts 131, 138, 145, while thread 0 starts 0, 7, 14. Each thread writes only
                // its own row of `seen`, so the rows need no lock.
                const int k = (i * 7 + th * 131) % kGuids;  // each thread its own order
                seen[th][k] = t.Register(GuidNumbered(k + 1));
                (void)t.Lookup(seen[th][k]);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // One place more than there are GUIDs, since numbers start at 1. With the range checks below,
    // no repeats means that exactly 1 to 500 were given out.
    std::vector<bool> used(kGuids + 1, false);
    for (int k = 0; k < kGuids; ++k) {
        const std::uint16_t n = seen[0][k];
        ASSERT_GE(n, 1);
        ASSERT_LE(n, kGuids);
        EXPECT_FALSE(used[n]) << "number " << n << " given twice";
        used[n] = true;
        for (int th = 1; th < kThreads; ++th)
            EXPECT_EQ(seen[th][k], n);
        EXPECT_EQ(*t.Lookup(n), GuidNumbered(k + 1));
    }
}

TEST(InternString, OneCopyPerText) {
    const std::u16string a = u"Volume";
    const std::u16string b = u"Volume";
    const WCHAR* pa = InternString(a.c_str());
    EXPECT_NE(pa, a.c_str());
    // The two strings have separate buffers, so equal pointers show that the text is compared and
    // not the address. Case counts, as the lines below check.
    EXPECT_EQ(pa, InternString(b.c_str()));
    EXPECT_EQ(std::u16string(pa), u"Volume");
    EXPECT_NE(pa, InternString(u"Volume2"));
    EXPECT_NE(pa, InternString(u"volume"));
    EXPECT_EQ(InternString(nullptr), nullptr);
    EXPECT_EQ(std::u16string(InternString(u"")), u"");
}

// A counted object that records its count and dies at zero, as components do.
struct Counted {
    // The creator owns the first reference and has to release it itself.
    int refs = 1;
    // Points outside the object, so it can still be read after the object has deleted itself.
    bool* died;
    explicit Counted(bool* d) : died(d) {}
    unsigned AddRef() { return ++refs; }
    unsigned Release() {
        if (--refs == 0) {
            *died = true;
            delete this;
            return 0;
        }
        return refs;
    }
};

TEST(WComPtr, AssignmentTakesTheNewReferenceBeforeDroppingTheOld) {
    bool aDied = false, bDied = false;
    auto* a = new Counted(&aDied);
    auto* b = new Counted(&bDied);
    {
        CWComPtr<Counted> p;
        EXPECT_EQ(p = a, a);
        EXPECT_EQ(a->refs, 2);
        a->Release();  // the pointer now holds the only reference
        // The count is 1 here. Taking the new reference first goes 1, 2, 1; dropping the old one
        // first would reach zero and delete the object before it is taken again.
        p = p.Get();   // assigning what it holds must not destroy it
        EXPECT_FALSE(aDied);
        EXPECT_EQ(a->refs, 1);
        p = b;
        EXPECT_TRUE(aDied);
        EXPECT_EQ(b->refs, 2);
        p = nullptr;
        EXPECT_EQ(b->refs, 1);
        // Held again so that the end of the scope has a reference to release: the count goes from
        // 2 back to 1.
        p = b;
    }
    EXPECT_EQ(b->refs, 1);  // the destructor released it
    b->Release();
    EXPECT_TRUE(bDied);
}

}  // namespace
