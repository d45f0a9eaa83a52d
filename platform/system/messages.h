// Registered message numbers and per-thread message queues. A thread that wants thread messages
// owns a MessageQueue; any thread may post to it (directly or by thread id), and the owner drains
// it: the UI thread's event loop when told through the wake hook, or the owner's own pump loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/system/clock.h"

// Message parameters are pointer-width, so a pointer fits into either.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

// The number for a message name, the same for every caller that registers the same name
// (compared without regard to case) for the life of the process. Numbers start at 0xC000 and
// end at 0xFFFF; 0 for an empty name or when all numbers are taken. Any thread.
std::uint32_t RegisterWindowMessageW(std::u16string_view name);

// Posts to the queue of the thread with that id. False when that thread has no MessageQueue
// (never had one, or it has been destroyed), for message number 0, or when the queue is full.
bool PostThreadMessageW(std::uint32_t threadId, std::uint32_t msg, WPARAM wParam, LPARAM lParam);

namespace platform {

struct ThreadMessage {
    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

// The calling thread's message queue, for the life of the object (at most one per thread).
// Messages come out in the order they were posted. Like Windows, a queue holds at most
// kMaxPosted messages; posts beyond that fail, so a stalled owner cannot exhaust memory.
class MessageQueue {
public:
    static constexpr std::size_t kMaxPosted = 10000;

    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // False when the constructing thread already had a queue: this one then receives nothing
    // by thread id, though direct posts still work.
    bool bound() const { return bound_; }
    std::uint32_t threadId() const { return threadId_; }

    // Any thread. False for message number 0 or a full queue. The wake hook runs afterwards,
    // on the posting thread.
    bool post(std::uint32_t msg, WPARAM wParam, LPARAM lParam);

    // Meant for the owner thread (safe from any). peek takes the oldest message if there is
    // one; get waits for one for at most timeoutMs of the installed clock (false when none came).
    bool peek(ThreadMessage& out);
    bool get(ThreadMessage& out, std::uint32_t timeoutMs = INFINITE);

    // Meant for the owner thread (safe from any). Hands the messages queued when the call starts to
    // `handler`, oldest first, and returns how many. Messages posted meanwhile (by the handler too)
    // wait for the next pump.
    std::size_t pump(const std::function<void(const ThreadMessage&)>& handler);

    // Called after every successful post, on the posting thread, so an event loop can schedule
    // a drain without polling. It must not block on the owner thread. Replacing or clearing the
    // hook (also by destroying the queue) waits for a hook call in progress on another thread.
    void setWakeHook(std::function<void()> hook);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::uint32_t threadId_;
    bool bound_;
};

}  // namespace platform
