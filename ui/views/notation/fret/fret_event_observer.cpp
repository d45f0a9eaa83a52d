/*
 * Carries MIDI input from the monitor's callbacks to the fretboard panes as two kinds of posted
 * message. OnShortMsg and OnEvent only pack and post; OnThreadMessage unpacks, and both kinds end
 * in CFretControlBar::OnInputNoteForAll, a note end as an event of velocity 0.
 */
#include "ui/views/notation/fret/fret_event_observer.h"

#include <memory>
#include <new>

#include "model/events/event.h"
#include "ui/views/notation/fret/fret_control_bar.h"

CFretboardEventObserver::CFretboardEventObserver() : CThreadMsg(u"FretboardInputMessage") {
    m_added = CMidiInputMonitor::AddObserver(this) != 0;
}

CFretboardEventObserver::~CFretboardEventObserver() {
    if (m_added) CMidiInputMonitor::RemoveObserver(this);
}

void CFretboardEventObserver::OnShortMsg(std::uint32_t message, const MidiInputRecord* input) {
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const std::uint32_t status = message & 0xF0;
        const std::uint32_t velocity = (message >> 16) & 0x7F;
        // The three message bytes travel inside the LPARAM itself, so a failed post leaves nothing
        // to free.
        if (status == 0x80 || (status == 0x90 && velocity == 0)) Post(1, static_cast<LPARAM>(message & 0xFFFFFF));
    }
    CMidiInputMonitor::CEventObserver::OnShortMsg(message, input);
}

void CFretboardEventObserver::OnEvent(const CEvent& event) {
    if (event.GetKind() == CEvent::SYSXDATA) return;
    // A copy that cannot be made is posted empty; the receiver passes it over.
    CEvent* copy = new (std::nothrow) CEvent(event);
    // Once posted, the copy belongs to OnThreadMessage; after a failed post it is still owned
    // here.
    if (!Post(0, reinterpret_cast<LPARAM>(copy))) delete copy;
}

void CFretboardEventObserver::OnThreadMessage(WPARAM wParam, LPARAM lParam) {
    if (wParam == 0) {
        std::unique_ptr<CEvent> event(reinterpret_cast<CEvent*>(lParam));
        if (event && event->IsChannelKind()) CFretControlBar::OnInputNoteForAll(*event);
        return;
    }
    if (wParam != 1) return;
    const auto message = static_cast<std::uint32_t>(lParam);
    // Rebuilds the note end from the packed bytes: 0x003C90 gives channel nibble 0 and key 0x3C,
    // which is 60.
    CEvent end(static_cast<std::uint8_t>(CEvent::NOTE | (message & 0x0F)));
    end.SetKey(static_cast<std::uint8_t>((message >> 8) & 0x7F));
    end.SetVelocity(0);
    CFretControlBar::OnInputNoteForAll(end);
}
