/*
 * Gives events and semaphores integer handles, kept in one process-wide table. A call looks its
 * handle up under the table's lock, takes a shared reference, drops the lock and only then works
 * on the object, so a long wait does not hold up other handles. Closing removes just the table's
 * reference; it signals nothing, and a wait in progress goes on with its own.
 */
#include "platform/system/sync_handles.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>

namespace platform {
namespace {

class Semaphore {
public:
    Semaphore(std::int32_t initial, std::int32_t maximum) : count_(initial), maximum_(maximum) {}

    bool release(std::int32_t count, std::int32_t* previous) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Written as a subtraction so that the test cannot overflow, as count_ + count could. With
        // a maximum of 5 and 3 held, releasing 2 passes and releasing 3 is refused.
        if (count < 1 || count > maximum_ - count_) {
            return false;
        }
        if (previous != nullptr) {
            *previous = count_;
        }
        count_ += count;
        // One release may add several units, so all waiters are woken and those that find the
        // count at 0 sleep on.
        cv_.notify_all();
        return true;
    }

    std::uint32_t wait(std::uint32_t timeoutMs) {
        // The predicate takes a unit as part of its test, so it must succeed only once per wait.
        const bool got = detail::waitUntil(mutex_, cv_, detail::deadlineAfterMs(timeoutMs), [this] {
            if (count_ == 0) {
                return false;
            }
            --count_;
            return true;
        });
        return got ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::int32_t count_;
    const std::int32_t maximum_;
};

using SyncObject = std::variant<std::unique_ptr<Event>, std::unique_ptr<Semaphore>>;

// The mutex guards both the counter and the map. Numbering starts at 1 because 0 is kNullHandle.
struct HandleTable {
    std::mutex mutex;
    HANDLE next = 1;
    std::unordered_map<HANDLE, std::shared_ptr<SyncObject>> objects;
};

HandleTable& table() {
    static HandleTable t;
    return t;
}

HANDLE add(SyncObject object) {
    auto held = std::make_shared<SyncObject>(std::move(object));
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const HANDLE h = t.next++;
    t.objects.emplace(h, std::move(held));
    return h;
}

// The object with a reference of the caller's own, so that a concurrent close cannot free it
// under a wait.
std::shared_ptr<SyncObject> find(HANDLE h) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.objects.find(h);
    return it != t.objects.end() ? it->second : nullptr;
}

// Null for a handle that was not found and for an object of the other kind. The plain pointer is
// borrowed from `o`, so callers keep `o` alive while they use it.
Event* asEvent(const std::shared_ptr<SyncObject>& o) {
    if (o == nullptr) {
        return nullptr;
    }
    auto* e = std::get_if<std::unique_ptr<Event>>(o.get());
    return e != nullptr ? e->get() : nullptr;
}

Semaphore* asSemaphore(const std::shared_ptr<SyncObject>& o) {
    if (o == nullptr) {
        return nullptr;
    }
    auto* s = std::get_if<std::unique_ptr<Semaphore>>(o.get());
    return s != nullptr ? s->get() : nullptr;
}

}  // namespace

HANDLE CreateEventHandle(bool manualReset, bool initiallySet) {
    return add(std::make_unique<Event>(manualReset, initiallySet));
}

HANDLE CreateSemaphoreHandle(std::int32_t initialCount, std::int32_t maximumCount) {
    // Semaphore itself does not check its arguments; release relies on the count staying within
    // 0..maximum.
    if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount) {
        return kNullHandle;
    }
    return add(std::make_unique<Semaphore>(initialCount, maximumCount));
}

bool SetEvent(HANDLE event) {
    const auto o = find(event);
    Event* e = asEvent(o);
    if (e == nullptr) {
        return false;
    }
    e->Set();
    return true;
}

bool ResetEvent(HANDLE event) {
    const auto o = find(event);
    Event* e = asEvent(o);
    if (e == nullptr) {
        return false;
    }
    e->Reset();
    return true;
}

bool ReleaseSemaphore(HANDLE semaphore, std::int32_t count, std::int32_t* previous) {
    const auto o = find(semaphore);
    Semaphore* s = asSemaphore(o);
    return s != nullptr && s->release(count, previous);
}

std::uint32_t WaitForSingleObject(HANDLE object, std::uint32_t timeoutMs) {
    const auto o = find(object);
    if (Event* e = asEvent(o)) {
        return e->Wait(timeoutMs);
    }
    if (Semaphore* s = asSemaphore(o)) {
        return s->wait(timeoutMs);
    }
    return WAIT_FAILED;
}

bool CloseHandle(HANDLE object) {
    // Declared before the lock so that it is destroyed after the lock is released: if this was the
    // last reference, the object is freed outside the table's lock.
    std::shared_ptr<SyncObject> gone;
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.objects.find(object);
    if (it == t.objects.end()) {
        return false;
    }
    gone = std::move(it->second);
    t.objects.erase(it);
    return true;
}

// The answer can be out of date on return, since another thread may close the handle meanwhile.
SyncHandleKind KindOfSyncHandle(HANDLE object) {
    const auto o = find(object);
    if (asEvent(o) != nullptr) {
        return SyncHandleKind::Event;
    }
    return asSemaphore(o) != nullptr ? SyncHandleKind::Semaphore : SyncHandleKind::None;
}

}  // namespace platform
