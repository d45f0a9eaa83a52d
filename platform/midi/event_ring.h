// A bounded lock-free queue for many producers and one consumer at a time (the cell sequence
// scheme also tolerates several consumers). push and pop never block and never allocate: a
// full queue refuses the push. The capacity is a power of two fixed at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace platform::midi::detail {

template <class T>
class EventRing {
public:
    explicit EventRing(std::size_t capacityPow2) : mask_(capacityPow2 - 1),
        cells_(std::make_unique<Cell[]>(capacityPow2)) {
        for (std::size_t i = 0; i < capacityPow2; ++i) {
            cells_[i].sequence.store(i, std::memory_order_relaxed);
        }
    }

    bool push(const T& value) {
        std::size_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos & mask_];
            std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;  // full
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // The oldest element without taking it; false when empty. Only the consumer may peek.
    bool peek(T& value) const {
        std::size_t pos = head_.load(std::memory_order_relaxed);
        const Cell& cell = cells_[pos & mask_];
        if (cell.sequence.load(std::memory_order_acquire) != pos + 1) {
            return false;
        }
        value = cell.value;
        return true;
    }

    bool pop(T& value) {
        std::size_t pos = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos & mask_];
            std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
            if (diff == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    value = cell.value;
                    cell.sequence.store(pos + mask_ + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;  // empty
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
    }

    std::size_t capacity() const { return mask_ + 1; }

private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };
    static constexpr std::size_t kLine = 64;

    std::size_t mask_;
    std::unique_ptr<Cell[]> cells_;
    alignas(kLine) std::atomic<std::size_t> tail_{0};
    alignas(kLine) std::atomic<std::size_t> head_{0};
};

}  // namespace platform::midi::detail
