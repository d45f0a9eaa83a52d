/*
 * Implements events that threads wait on singly or several at a time, and a one-permit gate for
 * pausing threads. A single wait sleeps on the event's own condition variable; a wait on several
 * hooks a node into each event's list, and Set walks that list to wake the caller, which then
 * looks at the events again. Either way takeLocked decides under the event's mutex who gets the
 * signal, so being woken alone promises nothing.
 */
#include "platform/system/sync.h"

#include <array>

namespace platform {

// The shared state of one WaitForAnyEvent call. An event that becomes signalled bumps `changes`
// under `mutex`; the caller reads `changes` before it looks at the events, so a Set that comes
// after the look can never be missed. Lock order: an event's mutex, then this one.
struct AnyWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t changes = 0;
};

struct Event::AnyLink {
    AnyWaiter* waiter = nullptr;
    AnyLink* prev = nullptr;
    AnyLink* next = nullptr;
};

Event::Event(bool manualReset, bool initiallySet)
    : manualReset_(manualReset), signalled_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    if (manualReset_) {
        cv_.notify_all();
    } else {
        cv_.notify_one();
    }
    // The event's mutex stays held for the whole walk, so a waiting call cannot unlink its node,
    // and leave the stack frame that holds it, while the node is in use here.
    for (AnyLink* link = links_; link != nullptr; link = link->next) {
        std::lock_guard<std::mutex> hold(link->waiter->mutex);
        ++link->waiter->changes;
        link->waiter->cv.notify_all();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

// The caller must hold mutex_: test and reset are then one step, and two waiters cannot both take
// one auto-reset signal.
bool Event::takeLocked() {
    if (!signalled_) {
        return false;
    }
    if (!manualReset_) {
        signalled_ = false;
    }
    return true;
}

std::uint32_t Event::Wait(std::uint32_t timeoutMs) {
    const bool got = detail::waitUntil(mutex_, cv_, detail::deadlineAfterMs(timeoutMs),
                                       [this] { return takeLocked(); });
    return got ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

std::uint32_t WaitForAnyEvent(std::span<Event* const> events, std::uint32_t timeoutMs) {
    if (events.empty() || events.size() > MAXIMUM_WAIT_OBJECTS) {
        return WAIT_FAILED;
    }
    for (Event* e : events) {
        if (e == nullptr) {
            return WAIT_FAILED;
        }
    }
    const std::int64_t deadline = detail::deadlineAfterMs(timeoutMs);

    AnyWaiter waiter;
    std::array<Event::AnyLink, MAXIMUM_WAIT_OBJECTS> links;
    // All nodes are hooked in before the first look at the events. An event listed twice gets two
    // nodes.
    for (std::size_t i = 0; i < events.size(); ++i) {
        Event& e = *events[i];
        links[i].waiter = &waiter;
        std::lock_guard<std::mutex> lock(e.mutex_);
        links[i].next = e.links_;
        if (e.links_ != nullptr) {
            e.links_->prev = &links[i];
        }
        e.links_ = &links[i];
    }

    std::uint32_t result = WAIT_TIMEOUT;
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(waiter.mutex);
            seen = waiter.changes;
        }
        bool found = false;
        // Stops at the lowest signalled index: with events 1 and 3 signalled the answer is
        // WAIT_OBJECT_0 + 1, and event 3 keeps its signal.
        for (std::size_t i = 0; i < events.size() && !found; ++i) {
            std::lock_guard<std::mutex> lock(events[i]->mutex_);
            if (events[i]->takeLocked()) {
                result = WAIT_OBJECT_0 + static_cast<std::uint32_t>(i);
                found = true;
            }
        }
        if (found) {
            break;
        }
        // Another waiter may have taken the signal first; the loop then looks again against the
        // same deadline, so lost races do not lengthen the timeout.
        if (!detail::waitUntil(waiter.mutex, waiter.cv, deadline,
                               [&] { return waiter.changes != seen; })) {
            break;
        }
    }

    // The nodes live in this frame, so both outcomes of the loop must unlink them before
    // returning. A null prev marks the head of a list.
    for (std::size_t i = 0; i < events.size(); ++i) {
        Event& e = *events[i];
        std::lock_guard<std::mutex> lock(e.mutex_);
        if (links[i].prev != nullptr) {
            links[i].prev->next = links[i].next;
        } else {
            e.links_ = links[i].next;
        }
        if (links[i].next != nullptr) {
            links[i].next->prev = links[i].prev;
        }
    }
    return result;
}

void Parker::park() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Testing the permit covers spurious wake-ups and an unpark that came first.
    cv_.wait(lock, [this] { return permit_; });
    permit_ = false;
}

void Parker::unpark() {
    std::lock_guard<std::mutex> lock(mutex_);
    permit_ = true;
    cv_.notify_one();
}

}  // namespace platform
