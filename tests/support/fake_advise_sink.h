// Test double of an event-list observer: records every call it receives, in
// order, and can replay the exchanges on a list of original positions to
// show whether an observer that follows indexes stays right. Used on the
// test's thread only.
#pragma once

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "interfaces/stream_events_advise_sink.h"

namespace vexil_test {

class FakeEventsAdviseSink final : public IStreamEventsAdviseSink {
public:
    enum Op { kInserted, kRemoved, kSwapped, kReset };
    struct Call {
        Op op;
        CStream* stream;
        std::int32_t a;
        std::int32_t b;  // 0 for a reset
        bool operator==(const Call&) const = default;
    };

    HRESULT OnEventsInserted(CStream* stream, std::int32_t index, std::int32_t count) override {
        calls.push_back({kInserted, stream, index, count});
        return S_OK;
    }
    HRESULT OnEventsRemoved(CStream* stream, std::int32_t index, std::int32_t count) override {
        calls.push_back({kRemoved, stream, index, count});
        return S_OK;
    }
    HRESULT OnEventsSwapped(CStream* stream, std::int32_t i, std::int32_t j) override {
        calls.push_back({kSwapped, stream, i, j});
        return S_OK;
    }
    HRESULT OnEventsReset(CStream* stream, std::int32_t flag) override {
        calls.push_back({kReset, stream, flag, 0});
        return S_OK;
    }

    std::size_t CountOf(Op op) const {
        std::size_t n = 0;
        for (const Call& c : calls)
            n += c.op == op ? 1 : 0;
        return n;
    }

    // Where each record of a list of n ended up, as an observer sees it by
    // applying the exchanges it was told of: result[i] is the index the
    // record at i had before the calls.
    std::vector<std::int32_t> ReplaySwaps(std::int32_t n) const {
        std::vector<std::int32_t> order(static_cast<std::size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        for (const Call& c : calls) {
            if (c.op == kSwapped)
                std::swap(order[static_cast<std::size_t>(c.a)],
                          order[static_cast<std::size_t>(c.b)]);
        }
        return order;
    }

    std::vector<Call> calls;
};

}  // namespace vexil_test
