#include "model/input/midi_input_monitor.h"

#include <new>
#include <vector>

#include "foundation/containers/ptr_set.h"
#include "foundation/threads/recursive_lock.h"
#include "model/seq/recursive_lock_hold.h"

namespace {

struct MonitorState {
    CRecursiveLock lock;
    CSet<CMidiInputMonitor::CObserver*> observers{16};
};

MonitorState& State() {
    static MonitorState state;
    return state;
}

// Calls `call` for each observer registered when the dispatch began and
// still registered when its turn comes. The loop runs over a copy so that a
// handler may change the set.
template <typename Call>
void ForEachObserver(Call call) {
    MonitorState& state = State();
    CRecursiveLockHold held(state.lock);
    std::vector<CMidiInputMonitor::CObserver*> snapshot;
    try {
        snapshot.reserve(static_cast<std::size_t>(state.observers.GetCount()));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int i = 0; i < state.observers.GetCount(); ++i)
        snapshot.push_back(state.observers.GetAt(i));
    for (CMidiInputMonitor::CObserver* observer : snapshot) {
        if (state.observers.Contains(observer))
            call(observer);
    }
}

}  // namespace

int CMidiInputMonitor::AddObserver(CObserver* observer) {
    if (!observer)
        return 0;
    MonitorState& state = State();
    CRecursiveLockHold held(state.lock);
    try {
        return state.observers.Add(observer, true) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CMidiInputMonitor::RemoveObserver(CObserver* observer) {
    MonitorState& state = State();
    CRecursiveLockHold held(state.lock);
    return state.observers.Remove(observer) ? 1 : 0;
}

void DispatchToMidiInputObservers(std::uint32_t message, const MidiInputRecord* input) {
    if (!input)
        return;
    ForEachObserver([&](CMidiInputMonitor::CObserver* o) { o->OnShortMsg(message, input); });
}

void DispatchSysxToObservers(const std::uint8_t* bytes, std::uint16_t length,
                             const MidiInPortEntry* port) {
    if (!port)
        return;
    ForEachObserver([&](CMidiInputMonitor::CObserver* o) { o->OnSysx(bytes, length, port); });
}
