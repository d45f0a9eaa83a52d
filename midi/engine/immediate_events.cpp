/*
 * Keeps entries sorted by tick under one recursive lock and sends them from the front. Both ways
 * of adding build an entry and go through Insert; both ways of servicing share one loop that takes
 * the head off and sends it with the lock still held. The count is stored again after each change
 * of the list, so that it can be read without the lock.
 */
#include "midi/engine/immediate_events.h"

#include <algorithm>

#include "interfaces/mfx_queues.h"
#include "interfaces/sysx_bank.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "platform/system/mci.h"

namespace {

// The low byte comes first: data bytes 0x02, 0x01 give bank 0x0102, which is 258. The event must
// hold at least two data bytes.
std::int32_t BankNumberOf(const CEvent& event) {
    return event.GetData()[0] | event.GetData()[1] << 8;
}

}  // namespace

CImmediateEventList::CImmediateEventList() {
    m_entries.reserve(kCapacity);
}

CImmediateEventList::~CImmediateEventList() = default;

void CImmediateEventList::Insert(Entry&& entry) {
    const std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A full list refuses the new entry even when it is earlier than all that wait.
    if (m_entries.size() >= static_cast<std::size_t>(kCapacity))
        return;
    // After the last entry whose tick is not later: same-tick entries keep
    // the order they came in.
    const auto at = std::upper_bound(
        m_entries.begin(), m_entries.end(), entry.tick,
        [](std::int32_t tick, const Entry& e) { return tick < e.tick; });
    // With ticks 10, 20, 20, 30 waiting, a new 20 lands just before the 30.
    m_entries.insert(at, std::move(entry));
    m_count.store(static_cast<std::int32_t>(m_entries.size()), std::memory_order_release);
}

void CImmediateEventList::AddImmediateEvent(std::int32_t tick, const CEvent& event) {
    Entry entry;
    entry.tick = tick;
    entry.event = event;
    Insert(std::move(entry));
}

void CImmediateEventList::AddImmediatePortData(std::int32_t tick, std::int32_t port,
                                               IMfxBufferFactory* factory, std::uint32_t buffer) {
    Entry entry;
    entry.tick = tick;
    entry.portData = true;
    entry.port = port;
    entry.factory = factory;
    entry.buffer = buffer;
    Insert(std::move(entry));
}

bool CImmediateEventList::GetHeadTick(std::int32_t* tick) {
    const std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_entries.empty() || tick == nullptr)
        return false;
    *tick = m_entries.front().tick;
    return true;
}

void CImmediateEventList::Send(const Entry& entry, CSeq* project) {
    if (entry.portData) {
        if (!project || entry.port < 0 || !entry.factory)
            return;
        CMidiOutDev* device = COutPortEnum(project).GetPort(entry.port);
        void* data = nullptr;
        std::uint32_t size = 0;
        if (device && SUCCEEDED(entry.factory->GetPointer(entry.buffer, &data, &size)) && data)
            device->SendLongMsg(static_cast<const std::uint8_t*>(data), static_cast<std::int32_t>(size));
        return;
    }
    switch (entry.event.GetKind()) {
    case CEvent::MCI: {
        const CString command = entry.event.GetText();
        // No return buffer and no window are passed, so the outcome of the command is not looked
        // at.
        mciSendStringW(command.GetString(), nullptr, 0, nullptr);
        break;
    }
    case CEvent::SYSX:
        if (project) {
            if (ISysxBank* bank = project->FindSysxBank(BankNumberOf(entry.event)))
                bank->Send(nullptr);
        }
        break;
    default:
        break;
    }
}

// The head is tested afresh on each turn, so a due entry that a send adds goes out in the same
// call. Such a send adds on this thread while the lock is held, which works because the lock is
// recursive.
template <class Due>
void CImmediateEventList::ServiceWhile(CSeq* project, Due due) {
    const std::lock_guard<std::recursive_mutex> hold(m_lock);
    while (!m_entries.empty() && due(m_entries.front())) {
        // Taken off first: a send that adds entries sees a consistent list.
        Entry head = std::move(m_entries.front());
        m_entries.erase(m_entries.begin());
        m_count.store(static_cast<std::int32_t>(m_entries.size()), std::memory_order_release);
        // The local entry holds the factory's reference until the send has returned.
        Send(head, project);
    }
}

void CImmediateEventList::ServiceDue(std::int32_t now, CSeq* project) {
    // An entry at tick 480 goes out once now is 480. The first later entry ends the loop, as those
    // behind it are no earlier.
    ServiceWhile(project, [now](const Entry& e) { return e.tick <= now; });
}

void CImmediateEventList::ServiceAll(CSeq* project) {
    ServiceWhile(project, [](const Entry&) { return true; });
}

void CImmediateEventList::DiscardAll() {
    const std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_entries.clear();
    m_count.store(0, std::memory_order_release);
}
