// The process-wide MIDI input monitor: parts of the program that want to see
// live MIDI input (step recording, system-exclusive reception, MIDI learn,
// control panels) register observers; the MIDI input thread hands every short
// message and every completed system-exclusive buffer to all of them.
// Observers are owned by whoever registers them; the monitor only points at
// them. Adding and removing wait while a dispatch runs on another thread.
#pragma once

#include <cstdint>

struct MidiInPortEntry;

// What the input thread knows of a short message besides its bytes; the
// first word is the message's time.
struct MidiInputRecord {
    std::uint32_t time = 0;
};

class CMidiInputMonitor {
public:
    class CObserver {
    public:
        virtual ~CObserver() = default;
        // The message packed as status (bits 0-7), first data byte (8-15)
        // and second data byte (16-23).
        virtual void OnShortMsg(std::uint32_t message, const MidiInputRecord* input) = 0;
        virtual void OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                            const MidiInPortEntry* port) = 0;
    };
    // Observers that want sequencer events instead of raw bytes; defined
    // with the MIDI input side.
    class CEventObserver;

    // 1 when added, 0 when already present or not stored.
    static int AddObserver(CObserver* observer);
    // 1 when it was present.
    static int RemoveObserver(CObserver* observer);
};

// Hands a short message to every observer, in ascending observer address.
// Nothing happens without an input record. A handler may add or remove
// observers (itself included); one removed during the dispatch is not called
// afterwards.
void DispatchToMidiInputObservers(std::uint32_t message, const MidiInputRecord* input);
// The same for a system-exclusive buffer; nothing happens without a port.
void DispatchSysxToObservers(const std::uint8_t* bytes, std::uint16_t length,
                             const MidiInPortEntry* port);
