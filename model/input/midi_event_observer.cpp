#include "model/input/midi_event_observer.h"

#include "model/events/event.h"

void CMidiInputMonitor::CEventObserver::OnShortMsg(std::uint32_t message, const MidiInputRecord*) {
    const auto status = static_cast<std::uint8_t>(message & 0xFF);
    const auto d1 = static_cast<std::uint8_t>((message >> 8) & 0x7F);
    const auto d2 = static_cast<std::uint8_t>((message >> 16) & 0x7F);
    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t channel = status & 0x0F;
    switch (kind) {
        case CEvent::NOTE: {
            if (d2 == 0)
                return;
            CEvent event(static_cast<std::uint8_t>(CEvent::NOTE | channel));
            event.SetKey(d1);
            event.SetVelocity(d2);
            OnEvent(event);
            return;
        }
        case CEvent::KEYAFT:
        case CEvent::CONTROL:
            OnEvent(CEvent(status, d1, d2));
            return;
        case CEvent::PATCH:
            OnEvent(CEvent(status, -1, d1));
            return;
        case CEvent::CHANAFT:
            OnEvent(CEvent(status, d1));
            return;
        case CEvent::WHEEL: {
            CEvent event(status);
            event.SetWheelValue(d2 * 128 + d1);
            OnEvent(event);
            return;
        }
        default:
            return;  // note-off and system messages
    }
}

void CMidiInputMonitor::CEventObserver::OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                                               const MidiInPortEntry*) {
    if (!bytes || length > CEvent::kMaxSysxLength)
        return;
    OnEvent(CEvent(CEvent::SYSXDATA, bytes, length));
}
