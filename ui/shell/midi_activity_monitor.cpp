/*
 * Polls the MIDI engine's activity flags from a worker thread and swaps a notification icon when
 * they change. Start, stop and toggle work on one static Monitor that has no lock, so they must
 * stay on one thread; the worker sees only a Shared block, which both sides hold by shared_ptr.
 * Starting adds the icon before the thread; stopping signals the thread, waits for it and then
 * deletes the icon. A non-null thread pointer is what counts as running.
 */
#include "ui/shell/midi_activity_monitor.h"

#include <sched.h>

#include <atomic>
#include <memory>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "midi/engine/seq_engine.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"
#include "platform/ui/notify_icon.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"

namespace shell {
namespace {

constexpr LPCWSTR kKey = u"MIDI Activity Monitor";
constexpr std::uint32_t kPollMs = 20;
constexpr std::uint32_t kStopWaitMs = 5000;
constexpr UINT kTipString = 16929;

// Shared with the worker, which may outlive a stop that timed out.
struct Shared {
    std::atomic<bool> stop{false};
    // Set with the stop request, so the worker need not sleep out its 20 ms.
    platform::Event wake{true, false};
    // Index of the icon the shell last accepted. Zero matches the quiet icon that the start puts
    // up, so the worker calls the shell only on a change.
    std::atomic<std::uint32_t> shown{0};
    // This and the owner are written before the thread starts and only read afterwards, so they
    // need no atomics.
    std::uint32_t residue = 200;
    HWND owner = nullptr;
};

struct Monitor {
    HWND owner = nullptr;
    std::uint32_t residue = 200;
    std::unique_ptr<platform::Thread> thread;
    std::shared_ptr<Shared> shared;
    // Workers that did not end within the wait; joined when the program stops the monitor again.
    std::vector<std::unique_ptr<platform::Thread>> lingering;
};

Monitor& monitor() {
    static Monitor m;
    return m;
}

NOTIFYICONDATAW iconData(HWND owner, std::uint32_t index) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof(d);
    d.hWnd = owner;
    d.uID = kMidiActivityIconId;
    d.uFlags = NIF_ICON | NIF_TIP;
    d.hIcon = LoadIconNumber(kMidiActivityIcons[index]);
    const std::u16string tip = resources::loadString(kTipString);
    // A longer tip is cut to 63 code units, which leaves index 63 for the terminator.
    const std::size_t n = std::min<std::size_t>(tip.size(), 63);
    std::copy_n(tip.begin(), n, d.szTip);
    d.szTip[n] = 0;
    return d;
}

void activityLoop(std::shared_ptr<Shared> shared) {
    while (!shared->stop.load()) {
        const std::uint32_t flags = GetMidiActivityFlags(shared->residue);
        // A value of 4 or more has no entry in kMidiActivityIcons and leaves the icon as it is.
        if (flags < 4 && flags != shared->shown.load()) {
            NOTIFYICONDATAW d = iconData(shared->owner, flags);
            // A failed update is tried again at the next poll.
            if (Shell_NotifyIconW(NIM_MODIFY, &d)) shared->shown.store(flags);
        }
        shared->wake.Wait(kPollMs);
    }
}

bool processIsRealTime() {
    const int policy = sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

}  // namespace

void InitMidiActivityMonitor() {
    Monitor& m = monitor();
    m.owner = GetDesktopWindow();
    CAppRegKey key(kKey, 0, kRegRootCurrentUser, FALSE);
    if (key.GetDWord(u"Enabled", 1) == 0) return;
    m.residue = key.GetDWord(u"Residue", 200);
    StartMidiActivityMonitor();
}

void ExitMidiActivityMonitor() {
    Monitor& m = monitor();
    // Stopping comes first because it may itself put a worker on the lingering list.
    if (m.thread) StopMidiActivityMonitor();
    for (auto& t : m.lingering) t->Join();
    m.lingering.clear();
    m.owner = nullptr;
}

void ToggleMidiActivityMonitor() {
    const bool wasOn = monitor().thread != nullptr;
    if (wasOn) StopMidiActivityMonitor();
    else StartMidiActivityMonitor();
    CAppRegKey key(kKey, 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"Enabled", wasOn ? 0 : 1);
}

BOOL StartMidiActivityMonitor() {
    Monitor& m = monitor();
    if (m.thread) return FALSE;
    if (!m.owner) m.owner = GetDesktopWindow();
    NOTIFYICONDATAW d = iconData(m.owner, 0);
    // An icon may be left from an earlier run: then it is modified instead.
    if (!Shell_NotifyIconW(NIM_ADD, &d) && !Shell_NotifyIconW(NIM_MODIFY, &d)) return FALSE;
    // Each start gets a fresh block: a lingering worker keeps its own, with stop still set, so a
    // restart cannot revive it.
    auto shared = std::make_shared<Shared>();
    shared->residue = m.residue;
    shared->owner = m.owner;
    auto thread = std::make_unique<platform::Thread>();
    if (!thread->Start("MidiActivity", [shared] { activityLoop(shared); })) {
        Shell_NotifyIconW(NIM_DELETE, &d);
        return FALSE;
    }
    thread->SetPriority(processIsRealTime() ? THREAD_PRIORITY_IDLE : THREAD_PRIORITY_BELOW_NORMAL);
    m.shared = std::move(shared);
    m.thread = std::move(thread);
    return TRUE;
}

void StopMidiActivityMonitor() {
    Monitor& m = monitor();
    if (!m.thread) return;
    m.shared->stop.store(true);
    m.shared->wake.Set();
    // The icon is deleted after this wait, so a worker that ended in time cannot modify it any
    // more.
    const bool ended = m.thread->WaitForExit(kStopWaitMs);
    NOTIFYICONDATAW d = iconData(m.owner, 0);
    Shell_NotifyIconW(NIM_DELETE, &d);
    if (ended) m.thread->Join();
    else m.lingering.push_back(std::move(m.thread));  // its data are shared: joined later
    // Cleared after a timeout as well, so the monitor can be started again while the old worker
    // lingers.
    m.thread.reset();
    m.shared.reset();
}

BOOL IsMidiActivityMonitorRunning() { return monitor().thread ? TRUE : FALSE; }

HWND GetMidiActivityIconOwner() { return monitor().owner; }

}  // namespace shell
