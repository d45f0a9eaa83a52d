// Named worker threads with best-effort priority levels, the current thread's id, and Sleep that
// follows the installed clock. A Thread object is started, prioritised and joined by its owner;
// the free functions may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Windows priority levels, the values the settings and callers use.
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// The kernel id of the calling thread: nonzero, unique among running threads.
std::uint32_t GetCurrentThreadId();

// Blocks the calling thread for ms milliseconds of the installed clock (virtual time under a
// ManualClock). Sleep(0) only gives up the rest of the time slice.
void Sleep(std::uint32_t ms);

namespace platform {

// How the levels map onto Linux scheduling:
// - time-critical asks for SCHED_FIFO (real-time), which only the audio and MIDI play threads
//   request; without the right to it (EPERM) the thread runs at the highest level instead and
//   the call reports false;
// - the other levels are nice values of the normal policy: idle 19, lowest 10, below normal 5,
//   normal 0, above normal -5, highest -10. Raising above normal needs the right to do so; a
//   refusal leaves the thread where it was and reports false. A thread is lowered only when the
//   process may raise it back to normal afterwards, so that a paused thread dropped to idle can
//   always be restored.
// Nothing here aborts: false means "the system kept another level".
class Thread {
public:
    Thread() = default;
    ~Thread();  // joins; the owner must have told the body to return
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread named `name` (cut to the 15 bytes Linux keeps). Returns once
    // the thread exists, so Id() is valid at once. False when this object already has a thread
    // or the system cannot create one.
    bool Start(std::string name, std::function<void()> body);
    // Waits for the body to return. Not from the thread itself.
    void Join();
    // Waits at most timeoutMs (installed clock) for the body to return; true when it has (or no
    // thread was started). A thread that does not end is never abandoned here: its owner still
    // has to Join it, since the body may be using the owner's data.
    bool WaitForExit(std::uint32_t timeoutMs);
    bool Joinable() const { return thread_.joinable(); }
    // The thread's id, 0 before Start.
    std::uint32_t Id() const { return id_; }
    // Sets one of the THREAD_PRIORITY_ levels; see above. False for an unknown level, a thread
    // that has ended, or a level the system refused.
    bool SetPriority(int priority);

private:
    std::thread thread_;
    std::uint32_t id_ = 0;
    // Held while the priority changes, so the thread cannot end meanwhile; guards ended_.
    std::mutex lifeMutex_;
    std::condition_variable endedCv_;
    bool ended_ = false;
};

// The same levels for the calling thread (for threads the platform layer did not create).
bool SetCurrentThreadPriority(int priority);

// The real-time priority time-critical threads ask for: kDefaultRealTimePriority, held at or below
// a ceiling. A program that talks to a JACK server running real-time keeps its own real-time
// threads below the server's, as JACK clients do, so that the server's cycle always preempts
// them: the MIDI ports' JACK client lowers the ceiling to one below its process thread's
// priority. A ceiling of 0 or less asks for no real-time scheduling at all: time-critical then
// takes the path of a refusal (the highest normal level, reported false). Threads running
// time-critical keep their priority until they ask again. The default ceiling is 99.
inline constexpr int kDefaultRealTimePriority = 70;
void SetRealTimeCeiling(int ceiling);
int GetRealTimeCeiling();

// Test seam for the paths that handle a thread the system will not create: while a check is
// installed, Thread::Start asks it with the thread's name first and, when it answers false,
// fails as it does when the system refuses. Null (the default) removes it. Tests only.
using ThreadStartCheck = bool (*)(const std::string& name);
void SetThreadStartCheck(ThreadStartCheck check);

}  // namespace platform
