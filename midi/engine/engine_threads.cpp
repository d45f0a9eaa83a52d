/*
 * Runs the engine's two worker threads on a shared start, pause, resume and stop scheme. A worker
 * starts out paused and does no work until Resume. It sleeps in one of two places, the parker
 * while paused and the wake event between passes, so Stop has to signal both. Each pass of work
 * holds the worker's lock, which lets Pause wait for a running pass to finish. The play thread
 * pumps data, while the input thread drains input and sends timed pulses.
 */
#include "midi/engine/engine_threads.h"

#include <algorithm>

#include "foundation/threads/debug_log.h"
#include "platform/system/clock.h"

namespace {

constexpr std::uint32_t kLeastPumpIntervalMs = 20;
constexpr std::uint32_t kDefaultPulseIntervalMs = 500;

CDebugLog& EngineLog() {
    static CDebugLog log;
    return log;
}

}  // namespace

int PlayThreadRunPriority(std::int32_t option) {
    switch (option) {
    case 1:
        return THREAD_PRIORITY_ABOVE_NORMAL;
    case 2:
        return THREAD_PRIORITY_HIGHEST;
    default:
        return THREAD_PRIORITY_TIME_CRITICAL;
    }
}

int InputThreadRunPriority(std::int32_t option) {
    switch (option) {
    case 1:
        return THREAD_PRIORITY_ABOVE_NORMAL;
    case 3:
        return THREAD_PRIORITY_TIME_CRITICAL;
    default:
        return THREAD_PRIORITY_HIGHEST;
    }
}

std::uint32_t PumpIntervalFromOption(std::int32_t option) {
    // Compared as signed, so a negative option becomes 20 instead of turning into a huge unsigned
    // interval.
    return option < static_cast<std::int32_t>(kLeastPumpIntervalMs)
               ? kLeastPumpIntervalMs
               : static_cast<std::uint32_t>(option);
}

std::uint32_t MfxPulseIntervalFromOption(std::int32_t option) {
    return option < 1 ? kDefaultPulseIntervalMs : static_cast<std::uint32_t>(option);
}

// --- The worker record ----------------------------------------------------------------------

CEngineWorker::CEngineWorker(std::string name, platform::Event& wake)
    : m_name(std::move(name)), m_wake(wake) {}

// Run belongs to the derived class, so its destructor must call Stop while that object is still
// whole. Stop leaves m_thread null, and the delete then does nothing.
CEngineWorker::~CEngineWorker() {
    // The derived class stops the thread before its own members go.
    delete m_thread;
}

bool CEngineWorker::StartWorker(int runPriority) {
    if (m_thread)
        return false;
    // Both flags are set before the thread exists, since it may read them at once; a stop request
    // left from an earlier run would end it immediately.
    m_stop.store(false);
    m_paused.store(true);
    m_runPriority = runPriority;
    auto* thread = new platform::Thread;
    if (!thread->Start(m_name, [this] { Run(); })) {
        delete thread;
        return false;
    }
    thread->SetPriority(THREAD_PRIORITY_IDLE);
    m_thread = thread;
    return true;
}

void CEngineWorker::Pause() {
    if (!m_thread || IsPaused())
        return;
    // The worker holds this lock during a pass, so once Pause returns to another thread no pass is
    // running and none begins until Resume.
    platform::RecursiveLockGuard hold(m_lock);
    m_paused.store(true, std::memory_order_release);
    m_thread->SetPriority(THREAD_PRIORITY_IDLE);
    // Ends the wait between passes so that the thread gets to its parker without sitting out the
    // timeout.
    m_wake.Set();
}

void CEngineWorker::Resume() {
    if (!m_thread || !IsPaused())
        return;
    m_thread->SetPriority(m_runPriority);
    // Cleared before the unpark: a thread woken first could still see itself paused and park
    // again.
    m_paused.store(false, std::memory_order_release);
    m_parker.unpark();
}

void CEngineWorker::Stop() {
    if (!m_thread)
        return;
    m_stop.store(true, std::memory_order_release);
    m_parker.unpark();
    m_wake.Set();
    // The time limit only leads to a count and a warning. Join then waits without limit, because
    // the thread object must not be deleted while its thread runs.
    if (!m_thread->WaitForExit(kStopWaitMs)) {
        m_lateStops.fetch_add(1);
        EngineLog().Warning("%s thread did not end within %u ms; still waiting for it",
                            m_name.c_str(), kStopWaitMs);
    }
    m_thread->Join();
    delete m_thread;
    m_thread = nullptr;
}

bool CEngineWorker::ParkWhilePaused() {
    // The flags are tested again after each return from park, so a wake-up without a resume or a
    // stop just parks again.
    while (IsPaused() && !StopRequested())
        m_parker.park();
    return !StopRequested();
}

void CEngineWorker::DropToIdle() {
    if (m_thread)
        m_thread->SetPriority(THREAD_PRIORITY_IDLE);
}

// --- Play thread ----------------------------------------------------------------------------

CPlayThread::CPlayThread(platform::Event& wake, IPlayThreadWork& work)
    : CEngineWorker("SeqPlay", wake), m_work(work) {}

CPlayThread::~CPlayThread() {
    Stop();
}

bool CPlayThread::Start(std::uint32_t pumpIntervalMs, int runPriority, bool noThreads) {
    // The wait is one and a half pump intervals, rounded down: 20 ms gives 30 and 25 ms gives 37.
    // It is stored even when no thread is wanted.
    m_waitMs.store(pumpIntervalMs * 3 / 2);
    if (noThreads)
        return true;
    return StartWorker(runPriority);
}

void CPlayThread::Run() {
    while (ParkWhilePaused()) {
        bool runOut = false;
        {
            // The flag is raised under the lock: whoever pauses the thread
            // sees it afterwards.
            platform::RecursiveLockGuard hold(Lock());
            // Checked again under the lock, since Pause may have come in after ParkWhilePaused
            // returned.
            if (!IsPaused()) {
                switch (m_work.GetPlayState()) {
                case IPlayThreadWork::PlayState::kPlaying:
                    runOut = m_work.Pump() == 0;
                    break;
                case IPlayThreadWork::PlayState::kStarved:
                    runOut = true;
                    break;
                case IPlayThreadWork::PlayState::kStopped:
                    break;
                }
                if (runOut)
                    m_runOut.store(true);
            }
        }
        // Running out does not end the loop; the thread goes on checking at idle priority until it
        // is paused or stopped.
        if (runOut)
            DropToIdle();
        Wake().Wait(m_waitMs.load());
    }
}

// --- Input thread ---------------------------------------------------------------------------

CInputThread::CInputThread(platform::Event& wake, IInputThreadWork& work)
    : CEngineWorker("SeqInput", wake), m_work(work) {}

CInputThread::~CInputThread() {
    Stop();
}

bool CInputThread::Start(int runPriority, std::uint32_t pulseIntervalMs) {
    // At least 1 ms, so that each pulse moves the next due time forward.
    m_pulseIntervalMs = std::max<std::uint32_t>(pulseIntervalMs, 1);
    m_nextPulseMs = GetTickCount64();
    return StartWorker(runPriority);
}

void CInputThread::AddPulseClient() {
    m_pulseClients.fetch_add(1);
    // With no clients the thread waits without a timeout, so it must be woken to work out one for
    // the first pulse.
    Wake().Set();
}

void CInputThread::RemovePulseClient() {
    m_pulseClients.fetch_sub(1);
}

void CInputThread::Run() {
    while (!StopRequested()) {
        std::uint32_t timeout = INFINITE;
        if (m_pulseClients.load() > 0) {
            const std::uint64_t now = GetTickCount64();
            // An overdue pulse is sent once and missed ones are dropped: due at 1500 with the
            // clock at 1700, it moves to 1700 and the timeout is 0.
            m_nextPulseMs = std::max(m_nextPulseMs, now);
            timeout = static_cast<std::uint32_t>(m_nextPulseMs - now);
        }
        const std::uint32_t woke = Wake().Wait(timeout);
        if (StopRequested())
            break;
        if (IsPaused()) {
            ParkWhilePaused();
            continue;
        }
        platform::RecursiveLockGuard hold(Lock());
        if (IsPaused())
            continue;
        if (woke == WAIT_OBJECT_0) {
            // Input goes before a pulse that is due at the same time; the pulse stays due and the
            // next round waits 0 ms for it.
            m_work.Drain();
        } else if (m_pulseClients.load() > 0) {
            m_work.Pulse();
            // Counted from the due time, not from the wake-up: a pulse due at 1500 but sent at
            // 1504 is followed by one at 2000 with a 500 ms interval.
            m_nextPulseMs += m_pulseIntervalMs;
        }
    }
}
