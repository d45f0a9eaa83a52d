/*
 * Checks a table that gives out integer tokens for the objects it owns, first step by step and
 * then with several threads. The low bits of a token choose a slot and the bits above them hold a
 * generation, so a token kept from an earlier use of a slot no longer matches. Inserting yields a
 * token, acquiring one yields a lease on its object, and retiring hands the object back once its
 * leases are gone.
 */
#include "platform/midi/handle_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::midi::detail::HandleTable;

struct Object {
    explicit Object(int v) : value(v) {}
    int value;
};

TEST(HandleTable, TokensNameTheirObjectOnlyWhileLive) {
    HandleTable<Object> table;
    std::uint32_t a = table.insert(std::make_unique<Object>(1));
    std::uint32_t b = table.insert(std::make_unique<Object>(2));
    ASSERT_NE(a, 0u);
    ASSERT_NE(a, b);
    // The lease is a temporary that ends with the statement. A lease still held here would make
    // the later retire of the same token wait for its own thread.
    EXPECT_EQ(table.acquire(a)->value, 1);
    EXPECT_EQ(table.acquire(b)->value, 2);

    auto gone = table.retire(a);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->value, 1);
    EXPECT_FALSE(table.acquire(a));
    EXPECT_EQ(table.retire(a), nullptr) << "a token retires once";
    EXPECT_FALSE(table.acquire(0));
    // The mask keeps the slot number and clears the generation.
    EXPECT_FALSE(table.acquire(a & (HandleTable<Object>::kSlots - 1))) << "generation 0 is never live";

    // Cycle through every slot so that a's slot is reused: the old token stays dead.
    std::vector<std::uint32_t> tokens;
    // With b still live, kSlots - 1 further objects fill the table exactly, so one of them must
    // land in the slot that a had. The next insert has no room and returns 0, the value that is
    // never a token.
    for (std::uint32_t i = 0; i < HandleTable<Object>::kSlots - 1; ++i) {
        tokens.push_back(table.insert(std::make_unique<Object>(100)));
        ASSERT_NE(tokens.back(), 0u);
    }
    EXPECT_EQ(table.insert(std::make_unique<Object>(7)), 0u) << "the table is full";
    bool reused = false;
    for (auto t : tokens) {
        reused |= (t & (HandleTable<Object>::kSlots - 1)) == (a & (HandleTable<Object>::kSlots - 1));
    }
    EXPECT_TRUE(reused);
    EXPECT_FALSE(table.acquire(a));
    EXPECT_EQ(table.acquire(b)->value, 2);
}

// Readers take leases on tokens while the owner retires and reinserts objects: a lease always
// names the object its token was issued for, and retiring waits for the leases.
TEST(HandleTableStress, LeasesAgainstRetireAndReuse) {
    HandleTable<Object> table;
    constexpr int kTokens = 8;
    std::atomic<std::uint32_t> tokens[kTokens];
    for (int i = 0; i < kTokens; ++i) {
        std::uint32_t t = table.insert(std::make_unique<Object>(0));
        tokens[i].store(t);
        // Each object carries its own token as its value, which lets a reader check that a lease
        // belongs to the token it asked for.
        table.acquire(t)->value = static_cast<int>(t);
    }
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> mismatches{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            std::uint32_t i = static_cast<std::uint32_t>(r);
            while (!stop.load()) {
                std::uint32_t t = tokens[i++ % kTokens].load();
                // A reader may load a token just before it is retired. An empty lease is then the
                // right outcome and is not counted; only a lease on an object with another value
                // is a mismatch.
                if (auto lease = table.acquire(t)) {
                    if (lease->value != static_cast<int>(t)) {
                        mismatches.fetch_add(1);
                    }
                }
            }
        });
    }
    for (int round = 0; round < 20000; ++round) {
        int i = round % kTokens;
        std::uint32_t old = tokens[i].load();
        auto object = table.retire(old);
        ASSERT_NE(object, nullptr);
        // The same object goes back in under a new token. Its value is updated before that token
        // is published in the array, so no reader can look it up while it still holds the old
        // value.
        std::uint32_t t = table.insert(std::move(object));
        ASSERT_NE(t, old);
        table.acquire(t)->value = static_cast<int>(t);
        tokens[i].store(t);
    }
    stop.store(true);
    for (auto& th : readers) {
        th.join();
    }
    EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
