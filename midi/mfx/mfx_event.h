// CMfxEvent: an effect event that can be kept and saved (chunk 0x6004): the
// 17-byte effect-event record plus the value of an automation event. Event
// patterns hold, copy, save and load vectors of them. System-exclusive, text
// and lyric events own a buffer of the program-wide CMfxBufferFactory; a
// copy gets a buffer of its own. Used by the thread that owns the pattern.
#pragma once

#include <cstdint>

#include "foundation/persist/persist_object.h"
#include "interfaces/mfx_queues.h"

class CEvent;

class CMfxEvent : public MfxEvent, public CZrbPersistObject {
public:
    // A note at time 0: key 60, velocity 64, release velocity 0, 120 ticks.
    CMfxEvent();
    // An event of `type` with that type's defaults, at time 0 on port 0
    // and channel 0.
    explicit CMfxEvent(std::uint32_t type);
    CMfxEvent(const CMfxEvent& other);
    CMfxEvent& operator=(const CMfxEvent& other);
    ~CMfxEvent() override;

    // Whether events of the type own a buffer (system-exclusive, text, lyric).
    static bool OwnsBuffer(std::uint32_t type) {
        return type == kMfxSysx || type == kMfxText || type == kMfxLyric;
    }

    // The automation value, 0.0 to 1.0 (automation events only).
    float GetAutomationValue() const { return m_value; }
    void SetAutomationValue(float value) { m_value = value; }

    // The project event of a channel event: 0 when converted, 1 for types
    // without one (8 and above, automation). Data bytes are cut to 7 bits
    // and 14-bit values to 14 bits; what is stored stays as it is.
    int ToSeqEvent(CEvent& out) const;

    // Version 0 only. Types without a saved form (system-exclusive, text,
    // lyric, 11 to 16, unknown) fail with E_FAIL, as do other versions; a
    // failed load leaves the event as it was.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    void SetDefaults(std::uint32_t type);
    void CopyFrom(const CMfxEvent& other);
    void FreeBuffer();

    float m_value = 0.0f;
};
