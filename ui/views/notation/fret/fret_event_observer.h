// CFretboardEventObserver: notes played on a MIDI input light up on every fretboard pane while
// they are held. The one observer of the program is registered with the MIDI input monitor
// while at least one pane exists; on the input thread it only hands each note (a copy of the
// event, or the raw message of a note end) to the user-interface thread by its registered
// thread message, and there every pane places or removes the note.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/threads/thread_msg.h"
#include "midi/input/midi_event_observer.h"

class CFretboardEventObserver final : public CMidiInputMonitor::CEventObserver, public CThreadMsg {
public:
    // Registered with the monitor; the thread message is bound to the calling (interface) thread.
    CFretboardEventObserver();
    ~CFretboardEventObserver() override;

    // Input thread: a note end (note-off, or note-on without velocity) is handed over as it
    // came; the base turns the rest into events.
    void OnShortMsg(std::uint32_t message, const MidiInputRecord* input) override;
    void OnEvent(const CEvent& event) override;
    // Interface thread: wParam 0 an event copy (owned here), 1 the raw message of a note end.
    void OnThreadMessage(WPARAM wParam, LPARAM lParam) override;

    bool IsAddedToMonitor() const { return m_added; }

private:
    bool m_added = false;
    std::recursive_mutex m_lock;
};
