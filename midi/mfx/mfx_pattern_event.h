// The MIDI engine's events of an event pattern: each is a persisted
// CMfxEvent behind the data model's IPatternEvent. The composition root
// registers the factory with the data model at start-up. Used by the thread
// that loads or imports the pattern.
#pragma once

#include "interfaces/pattern_event.h"
#include "midi/mfx/mfx_event.h"

class CMfxPatternEvent final : public IPatternEvent {
public:
    IPersistStream* GetPersist() override { return static_cast<IPersistStream*>(&m_event); }
    std::int32_t GetTime() const override { return m_event.time; }
    int ToSeqEvent(CEvent& out) const override { return m_event.ToSeqEvent(out); }
    void Destroy() override { delete this; }

    CMfxEvent& Event() { return m_event; }

private:
    CMfxEvent m_event;
};

class CMfxPatternEventFactory final : public IPatternEventFactory {
public:
    IPatternEvent* CreatePatternEvent() override;
};

// The process's factory.
CMfxPatternEventFactory& GetMfxPatternEventFactory();
