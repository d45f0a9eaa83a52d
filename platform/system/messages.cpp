/*
 * Keeps a process-wide table of queues by thread id and a second one of registered message names.
 * A post, direct or by thread id, ends in Shared::post, which appends under the queue's mutex,
 * wakes a waiting get and then runs the wake hook; peek, get and pump take from the front. Queue,
 * hook and tables have separate locks, and the hook runs with neither the queue's nor the table's
 * lock held by the post.
 */
#include "platform/system/messages.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/system/text.h"
#include "platform/system/thread.h"

namespace platform {

struct MessageQueue::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<ThreadMessage> messages;

    // Held while the hook runs, so that replacing it waits for a call in progress. Recursive,
    // so a hook may post to its own queue on the same thread.
    std::recursive_mutex hookMutex;
    std::function<void()> hook;

    bool post(const ThreadMessage& m) {
        if (m.message == 0) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (messages.size() >= kMaxPosted) {
                return false;
            }
            messages.push_back(m);
        }
        cv.notify_one();
        // The queue's mutex is released before the hook runs, since the hook may peek or post
        // again and both lock it.
        std::lock_guard<std::recursive_mutex> hold(hookMutex);
        if (hook) {
            hook();
        }
        return true;
    }

    // The caller must hold mutex; out is left as it was when the queue is empty.
    bool takeLocked(ThreadMessage& out) {
        if (messages.empty()) {
            return false;
        }
        out = messages.front();
        messages.pop_front();
        return true;
    }
};

namespace {

constexpr std::uint32_t kFirstRegistered = 0xC000;
constexpr std::uint32_t kLastRegistered = 0xFFFF;

// Queues by owner thread id. The map holds shared ownership so that a post racing with the
// queue's destruction still has a live object to put its (then unread) message into.
struct QueueTable {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<MessageQueue::Shared>> byThread;
};

// Allocated once and never freed, so a thread still posting during static destruction finds a live
// table.
QueueTable& queueTable() {
    static QueueTable* table = new QueueTable;
    return *table;
}

struct NameTable {
    std::mutex mutex;
    std::map<std::u16string, std::uint32_t> byName;  // keys case-folded
    std::uint32_t next = kFirstRegistered;
};

NameTable& nameTable() {
    static NameTable* table = new NameTable;
    return *table;
}

}  // namespace

MessageQueue::MessageQueue()
    : shared_(std::make_shared<Shared>()), threadId_(GetCurrentThreadId()), bound_(false) {
    auto& table = queueTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    // emplace does not replace an entry, so the thread's first queue stays the one reached by id
    // and a second one is unbound.
    bound_ = table.byThread.emplace(threadId_, shared_).second;
}

MessageQueue::~MessageQueue() {
    // Only the queue that owns the table entry may remove it, or a second queue would cut off the
    // first.
    if (bound_) {
        auto& table = queueTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.byThread.erase(threadId_);
    }
    setWakeHook(nullptr);
}

bool MessageQueue::post(std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    return shared_->post(ThreadMessage{msg, wParam, lParam});
}

bool MessageQueue::peek(ThreadMessage& out) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->takeLocked(out);
}

bool MessageQueue::get(ThreadMessage& out, std::uint32_t timeoutMs) {
    Shared& s = *shared_;
    return detail::waitUntil(s.mutex, s.cv, detail::deadlineAfterMs(timeoutMs),
                             [&] { return s.takeLocked(out); });
}

std::size_t MessageQueue::pump(const std::function<void(const ThreadMessage&)>& handler) {
    std::size_t queued;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // The count is fixed before any handler runs: with 3 queued and one more posted by a
        // handler, 3 are handled and one stays.
        queued = shared_->messages.size();
    }
    std::size_t handled = 0;
    ThreadMessage m{};
    while (handled < queued && peek(m)) {
        ++handled;
        if (handler) {
            handler(m);
        }
    }
    return handled;
}

void MessageQueue::setWakeHook(std::function<void()> hook) {
    std::lock_guard<std::recursive_mutex> hold(shared_->hookMutex);
    shared_->hook = std::move(hook);
}

}  // namespace platform

std::uint32_t RegisterWindowMessageW(std::u16string_view name) {
    if (name.empty()) {
        return 0;
    }
    auto& table = platform::nameTable();
    std::u16string key = platform::text::foldCase(name);
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.byName.find(key);
    if (it != table.byName.end()) {
        return it->second;
    }
    // next stands at 0x10000 once all 16384 numbers are given out; names registered before were
    // already answered above.
    if (table.next > platform::kLastRegistered) {
        return 0;
    }
    const std::uint32_t id = table.next++;
    table.byName.emplace(std::move(key), id);
    return id;
}

bool PostThreadMessageW(std::uint32_t threadId, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<platform::MessageQueue::Shared> target;
    {
        auto& table = platform::queueTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.byThread.find(threadId);
        if (it == table.byThread.end()) {
            return false;
        }
        // Copying the pointer lets the table lock go before the post, whose hook may itself post
        // by thread id and need that lock.
        target = it->second;
    }
    return target->post(platform::ThreadMessage{msg, wParam, lParam});
}
