// CAudRefClock: the media kit's reference clock that follows the audio
// engine rather than the system timer, so that graphs running beside
// playback (plug-in hosts, video) see the time the hardware is playing.
// One instance per process, made by the first GetAudRefClock and destroyed
// by its last Release. GetTime takes no lock: it reads single-word engine
// values and asks the engine facade for its position; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "interfaces/aud_engine.h"
#include "platform/media/base_reference_clock.h"

class CAudRefClock final : public CBaseReferenceClock {
public:
    // What the clock reads. The default reads the program's audio transport,
    // its active document and the audio layer's engine facade; tests hand in
    // their own before the first request.
    class Sources {
    public:
        // True with the time in ms when a play-position source is installed
        // and the audio transport is active.
        virtual bool PositionSourceMs(std::uint32_t* ms);
        // The active audio document's sample rate; 0 without one.
        virtual std::int32_t ActiveSampleRate();
        virtual IWaveDev* Engine();

    protected:
        ~Sources() = default;
    };

    // The clock's own time in 100-ns units (see GetTime).
    REFERENCE_TIME GetPrivateTime() override;

    // ---- IUnknown
    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // ---- IReferenceClock
    // E_POINTER for a null out. The time jumps with the engine's position;
    // it is neither smoothed nor held monotonic.
    // The advises are the base clock's, timed on this clock's own time.
    HRESULT GetTime(REFERENCE_TIME* time) override;

private:
    friend HRESULT GetAudRefClock(IReferenceClock** clock);
    explicit CAudRefClock(Sources& sources) : sources_(sources) {}
    ~CAudRefClock();

    Sources& sources_;
    std::atomic<ULONG> refs_{0};
};

// The process's clock with one reference added, made on first request;
// E_INVALIDARG for a null out, E_OUTOFMEMORY when it cannot be made.
HRESULT GetAudRefClock(IReferenceClock** clock);
// Where a clock made from now on reads the engine; null restores the
// program's own. Tests only.
void SetAudRefClockSources(CAudRefClock::Sources* sources);

// The audio layer's clock hook: holds the process's clock while the layer
// runs and hands it to the render engine. Holding, letting go and lending
// the held clock are serialised, so a borrower's reference is taken before a
// stop can release the clock.
class CAudRefClockHook final : public IAudRefClockHook {
public:
    void EnsureAudRefClock() override;
    void ReleaseAudRefClock() override;
    HRESULT GetAudRefClock(IReferenceClock** clock) override;
    bool IsHeld() const { return held_.load() != nullptr; }
    // The held clock with a reference of the caller's own; E_POINTER for a
    // null out, E_FAIL (out null) while no clock is held. Any thread.
    HRESULT TakeHeldClock(IReferenceClock** clock);

private:
    std::mutex mutex_;
    std::atomic<IReferenceClock*> held_{nullptr};
};

CAudRefClockHook& ProgramAudRefClockHook();
