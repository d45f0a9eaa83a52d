// Open handles as 32-bit tokens: a slot index in the low bits and the slot's generation above
// it. A token names its object only while that generation is live, so a closed handle (or a
// made-up number) is refused even after its slot was reused. Any thread: lookups are lock-free
// and hold the object alive for the lease's lifetime; retiring a token waits for the leases.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::midi::detail {

template <class T>
class HandleTable {
public:
    static constexpr std::uint32_t kIndexBits = 10;
    static constexpr std::uint32_t kSlots = 1u << kIndexBits;

    class Lease {
    public:
        Lease() = default;
        Lease(std::atomic<std::uint64_t>* state, T* object) : state_(state), object_(object) {}
        Lease(Lease&& o) noexcept : state_(o.state_), object_(o.object_) { o.state_ = nullptr; }
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (state_ != nullptr) {
                state_->fetch_sub(1, std::memory_order_release);
            }
        }
        T* get() const { return state_ != nullptr ? object_ : nullptr; }
        T* operator->() const { return object_; }
        explicit operator bool() const { return state_ != nullptr; }

    private:
        std::atomic<std::uint64_t>* state_ = nullptr;
        T* object_ = nullptr;
    };

    HandleTable() {
        for (std::uint32_t i = 0; i < kSlots; ++i) {
            slots_[i].state.store(std::uint64_t{1} << kGenShift, std::memory_order_relaxed);
            free_.push_back(i);
        }
    }
    ~HandleTable() {
        for (auto& s : slots_) {
            delete s.object;
        }
    }
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Takes ownership; 0 when every slot is in use.
    std::uint32_t insert(std::unique_ptr<T> object) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.empty()) {
            return 0;
        }
        std::uint32_t index = free_.front();
        free_.pop_front();
        Slot& slot = slots_[index];
        slot.object = object.release();
        std::uint64_t gen = slot.state.load(std::memory_order_relaxed) >> kGenShift;
        slot.state.store((gen << kGenShift) | kLive, std::memory_order_release);
        return static_cast<std::uint32_t>(gen << kIndexBits) | index;
    }

    Lease acquire(std::uint32_t token) {
        Slot* slot = slotOf(token);
        if (slot == nullptr) {
            return {};
        }
        std::uint64_t gen = token >> kIndexBits;
        std::uint64_t s = slot->state.load(std::memory_order_acquire);
        for (;;) {
            if ((s >> kGenShift) != gen || (s & kLive) == 0) {
                return {};
            }
            if (slot->state.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) {
                return Lease(&slot->state, slot->object);
            }
        }
    }

    // Makes the token invalid, waits until no lease of it remains and hands the object back;
    // null when the token is not live (already retired, or never was). The caller must not
    // hold a lease of the token itself.
    std::unique_ptr<T> retire(std::uint32_t token) {
        Slot* slot = slotOf(token);
        if (slot == nullptr) {
            return nullptr;
        }
        std::uint64_t gen = token >> kIndexBits;
        std::uint64_t s = slot->state.load(std::memory_order_acquire);
        for (;;) {
            if ((s >> kGenShift) != gen || (s & kLive) == 0) {
                return nullptr;
            }
            if (slot->state.compare_exchange_weak(s, s & ~kLive, std::memory_order_acq_rel)) {
                break;
            }
        }
        while ((slot->state.load(std::memory_order_acquire) & kUsers) != 0) {
            std::this_thread::yield();
        }
        std::unique_ptr<T> object(slot->object);
        slot->object = nullptr;
        std::uint64_t next = (gen + 1) & kGenMask;
        if (next == 0) {
            next = 1;
        }
        slot->state.store(next << kGenShift, std::memory_order_release);
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(static_cast<std::uint32_t>(slot - slots_));
        return object;
    }

private:
    static constexpr unsigned kGenShift = 32;
    static constexpr std::uint64_t kGenMask = (std::uint64_t{1} << (32 - kIndexBits)) - 1;
    static constexpr std::uint64_t kLive = std::uint64_t{1} << 31;
    static constexpr std::uint64_t kUsers = kLive - 1;

    struct Slot {
        std::atomic<std::uint64_t> state{0};  // generation << 32 | live bit | lease count
        T* object = nullptr;
    };

    Slot* slotOf(std::uint32_t token) {
        std::uint32_t index = token & (kSlots - 1);
        if ((token >> kIndexBits) == 0) {
            return nullptr;
        }
        return &slots_[index];
    }

    std::mutex mutex_;
    std::deque<std::uint32_t> free_;  // oldest freed first, so tokens come back as late as possible
    Slot slots_[kSlots];
};

}  // namespace platform::midi::detail
