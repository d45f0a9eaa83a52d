// The events of an event pattern as the data model sees them: a persisted
// MIDI-effect event (its own chunk, read and written through IPersistStream)
// that turns into a sequencer event. The MIDI engine makes them; the
// composition root registers its factory with the data model at start-up.
// Used by the thread that loads or imports the pattern.
#pragma once

#include <cstdint>

struct IPersistStream;
class CEvent;

class IPatternEvent {
public:
    // The event's persistence (owned by the event).
    virtual IPersistStream* GetPersist() = 0;
    // The event's time in ticks from the pattern start.
    virtual std::int32_t GetTime() const = 0;
    // The sequencer event; 0 when converted, non-zero when the event has none.
    virtual int ToSeqEvent(CEvent& out) const = 0;
    // Destroys the event.
    virtual void Destroy() = 0;

protected:
    ~IPatternEvent() = default;
};

class IPatternEventFactory {
public:
    // A new default event, or null when memory is exhausted.
    virtual IPatternEvent* CreatePatternEvent() = 0;

protected:
    ~IPatternEventFactory() = default;
};
