/*
 * Turns raw input messages into sequencer events and hands them to OnEvent, which a derived class
 * supplies. Controllers first pass through the translator, which may hold one back, produce a new
 * event or change m_pending, the event kept from before. That makes the order of messages matter:
 * each branch decides whether m_pending is replaced on the way out.
 */
#include "midi/input/midi_event_observer.h"

#include "midi/input/channel_mode.h"
#include "midi/translate/rpn_translator.h"
#include "model/events/event.h"

CMidiInputMonitor::CEventObserver::CEventObserver()
    : m_translator(std::make_unique<CRpnTranslator>()), m_pending(std::make_unique<CEvent>()) {}

// Defined here because the header only forward-declares the types held by the two unique_ptrs, and
// deleting them needs the full definitions.
CMidiInputMonitor::CEventObserver::~CEventObserver() = default;

void CMidiInputMonitor::CEventObserver::OnShortMsg(std::uint32_t message,
                                                   const MidiInputRecord* input) {
    // The status is the lowest byte, then the two data bytes: 0x643C90 gives status 0x90, key 60
    // and velocity 100.
    const auto status = static_cast<std::uint8_t>(message & 0xFF);
    const auto d1 = static_cast<std::uint8_t>((message >> 8) & 0x7F);
    const auto d2 = static_cast<std::uint8_t>((message >> 16) & 0x7F);
    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t channel = status & 0x0F;
    CEvent local;
    switch (kind) {
        case CEvent::NOTE:
            // Returning instead of breaking leaves m_pending as it was, so a key release does not
            // disturb a later merge.
            if (d2 == 0)
                return;
            local = CEvent(static_cast<std::uint8_t>(CEvent::NOTE | channel));
            local.SetKey(d1);
            local.SetVelocity(d2);
            local.SetDuration(0);
            OnEvent(local);
            break;
        case CEvent::KEYAFT:
            local = CEvent(status, d1, d2);
            OnEvent(local);
            break;
        case CEvent::CONTROL: {
            if (d1 == kAllNotesOff)
                return;
            const std::int32_t time = input ? static_cast<std::int32_t>(input->time) : 0;
            const int answer = m_translator->FeedInput(time, 0, channel, d1, d2, *m_pending, local);
            if (answer == CRpnTranslator::kAddOut) {
                OnEvent(local);
            } else if (answer == CRpnTranslator::kUpdatedPrevious) {
                // The previous parameter event took the value: it stays the
                // one the next low byte merges into.
                OnEvent(*m_pending);
                // A break here would overwrite the merged event in m_pending with local.
                return;
            }
            break;
        }
        case CEvent::CHANAFT:
            local = CEvent(status, d1);
            OnEvent(local);
            break;
        case CEvent::WHEEL:
            local = CEvent(status);
            // d2 holds the high seven bits: data bytes 0 and 64 give 8192, the middle of the range
            // 0 to 16383.
            local.SetWheelValue(d2 * 128 + d1);
            OnEvent(local);
            break;
        default:
            return;  // note-offs, program changes and system messages
    }
    *m_pending = local;
}

void CMidiInputMonitor::CEventObserver::OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                                               const MidiInPortEntry*) {
    // Only whole messages: F0 … F7.
    if (!bytes || length == 0 || length > CEvent::kMaxSysxLength)
        return;
    if (bytes[0] != 0xF0 || bytes[length - 1] != 0xF7)
        return;
    // m_pending is not touched, so a data-entry low byte can still merge after a system-exclusive
    // message.
    OnEvent(CEvent(CEvent::SYSXDATA, bytes, length));
}
