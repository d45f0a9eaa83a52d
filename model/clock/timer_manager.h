// The four playback clocks. Each synchronisation mode of the MIDI core has one
// static clock source: internal (0), MIDI clock (1), SMPTE/MIDI time code (2)
// and the audio engine's sample clock (3). The clocks do not count time; they
// select the core's mode, drive the audio and automation transports beside it
// and keep the core's two play packets (the pump windows) filled one window
// ahead of the play position, cut at the loop end and relocated after edits.
// Threads: Pump runs on the play thread; everything else on the user-interface
// thread. The pump state is guarded by the pump spin word, refills also hold
// the engine time lock that CSeq::SetNow holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "interfaces/seq_packets.h"
#include "platform/system/win_scalars.h"

class CSeq;

class CTimerManager {
public:
    enum Kind : std::int32_t { kInternal = 0, kMidi = 1, kSmpte = 2, kAudio = 3 };

    virtual ~CTimerManager();
    CTimerManager(const CTimerManager&) = delete;
    CTimerManager& operator=(const CTimerManager&) = delete;

    // Capabilities, fixed per kind.
    // Driven from outside: the transport then waits for the external start.
    virtual BOOL IsExternal() const = 0;
    virtual BOOL CanLoop() const = 0;
    virtual BOOL CanCountIn() const = 0;
    virtual BOOL CanClick() const = 0;
    // Song position goes to the MIDI clock outputs after a successful start.
    virtual BOOL SendsSongPositionAfterStart() const = 0;
    // The clock keeps time by itself (asked by no one so far).
    virtual BOOL IsSelfClocked() const = 0;

    virtual void SetSampleRate(std::int32_t rate);
    // Nonzero: the clock's run is over (an external start is no longer
    // awaited; at the end of the range playback may stop once drained).
    virtual BOOL IsRunOver();
    // Selects this clock's mode in the MIDI core with the current project's
    // SMPTE settings; the core's answer.
    virtual BOOL Activate();
    virtual void Deactivate();
    // Prepares a start at a tick and fills the first window; 1 or 0.
    virtual BOOL Start(std::int32_t startTick, std::int32_t audioStart);
    virtual BOOL Run(std::int32_t startTick) = 0;
    // One play-thread cycle: 0 once no window is left to refill.
    virtual BOOL Pump(BOOL automation, BOOL force);
    virtual BOOL Stop() = 0;
    virtual BOOL Resume(BOOL playing);
    virtual BOOL Suspend(BOOL playing);
    virtual void SetTempoRatio(std::int32_t ratio);

    std::int32_t GetKind() const { return m_kind; }
    // Run by every Activate: clears the flags (the first time for a core it
    // also fetches the core's packet block).
    void Init();
    BOOL UpdateUsesAudio();
    BOOL UpdateUsesVideo();
    // Sets the window's header from `from` for one pump window (cut at the
    // loop end) and lets the engine pump it; the pump's answer.
    BOOL FillWindow(seqpkt::PlayPacket* window, std::int32_t from, BOOL first, BOOL newPosition);
    std::int32_t GetPlayingTick();
    std::uint16_t GetPumpStatus();
    // The external clock's start handshake, passed through from the core.
    std::int32_t SyncStartSignal();
    std::int32_t SyncLocate(std::int32_t* tick);
    std::int32_t SyncStarted();
    std::int32_t SyncLead();
    void StopCommon();

    BOOL IsStarted() const { return m_started.load() ? 1 : 0; }
    BOOL UsesAudio() const { return m_usesAudio.load() ? 1 : 0; }
    BOOL UsesVideo() const { return m_usesVideo.load() ? 1 : 0; }
    BOOL IsVideoResyncPending() const { return m_videoResyncPending.load() ? 1 : 0; }

protected:
    explicit CTimerManager(std::int32_t kind) : m_kind(kind) {}

    void SetUsesAudioFlag(bool on);
    // Start, run the automation and let the core play: the MIDI and SMPTE run.
    BOOL RunExternal(std::int32_t startTick);
    // Success of the audio transport's resume or suspend when it runs beside
    // this clock (`always`: the audio clock), else 1.
    BOOL ResumeAudio(bool always);
    BOOL SuspendAudio(bool always);
    // The project's loop as this clock plays it (never on for a clock that
    // cannot loop), in whole ticks, all taken from one setting of the loop.
    struct PlayLoop {
        bool on = false;
        std::int32_t startTick = 0;
        std::int32_t endTick = 0;
    };
    PlayLoop ReadPlayLoop(const CSeq* seq) const;
    // FillWindow with the loop the caller read, so that one pump cycle cuts
    // and wraps its windows by a single setting.
    BOOL FillWindow(seqpkt::PlayPacket* window, std::int32_t from, BOOL first, BOOL newPosition,
                    const PlayLoop& loop);
    // Steps 1-4 of the pump, under the spin word.
    BOOL PumpWindows(BOOL automation, BOOL force);
    void ResetPumpState(seqpkt::PlayPacketBlock* block);
    seqpkt::PlayPacketBlock* PumpState();

    const std::int32_t m_kind;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_usesAudio{false};
    std::atomic<bool> m_usesVideo{false};
    std::atomic<bool> m_videoResyncPending{false};
};

class CInternalTimerManager final : public CTimerManager {
public:
    CInternalTimerManager() : CTimerManager(kInternal) {}
    BOOL IsExternal() const override { return 0; }
    BOOL CanLoop() const override { return 1; }
    BOOL CanCountIn() const override { return 1; }
    BOOL CanClick() const override { return 1; }
    BOOL SendsSongPositionAfterStart() const override { return 1; }
    BOOL IsSelfClocked() const override { return 1; }
    BOOL IsRunOver() override;
    BOOL Run(std::int32_t startTick) override;
    BOOL Stop() override;
    void SetTempoRatio(std::int32_t ratio) override;
};

class CMidiTimerManager final : public CTimerManager {
public:
    CMidiTimerManager() : CTimerManager(kMidi) {}
    BOOL IsExternal() const override { return 1; }
    BOOL CanLoop() const override { return 0; }
    BOOL CanCountIn() const override { return 0; }
    BOOL CanClick() const override { return 1; }
    BOOL SendsSongPositionAfterStart() const override { return 0; }
    BOOL IsSelfClocked() const override { return 0; }
    BOOL Run(std::int32_t startTick) override;
    BOOL Stop() override;
};

class CSmpteTimerManager final : public CTimerManager {
public:
    CSmpteTimerManager() : CTimerManager(kSmpte) {}
    BOOL IsExternal() const override { return 1; }
    BOOL CanLoop() const override { return 0; }
    BOOL CanCountIn() const override { return 0; }
    BOOL CanClick() const override { return 1; }
    BOOL SendsSongPositionAfterStart() const override { return 1; }
    BOOL IsSelfClocked() const override { return 0; }
    BOOL Run(std::int32_t startTick) override;
    BOOL Stop() override;
};

class CAudioTimerManager final : public CTimerManager {
public:
    CAudioTimerManager() : CTimerManager(kAudio) {}
    BOOL IsExternal() const override { return 0; }
    BOOL CanLoop() const override { return 1; }
    BOOL CanCountIn() const override { return 1; }
    BOOL CanClick() const override { return 1; }
    BOOL SendsSongPositionAfterStart() const override { return 1; }
    BOOL IsSelfClocked() const override { return 1; }
    void SetSampleRate(std::int32_t rate) override;
    BOOL IsRunOver() override;
    BOOL Run(std::int32_t startTick) override;
    BOOL Pump(BOOL automation, BOOL force) override;
    BOOL Stop() override;
    BOOL Resume(BOOL playing) override;
    BOOL Suspend(BOOL playing) override;

    std::int32_t GetSampleRate() const { return m_sampleRate.load(); }
    // The sample position the audio engine reported last.
    std::int32_t GetLastAudioPosition() const { return m_lastAudioPosition.load(); }
    void SetLastAudioPosition(std::int32_t position) { m_lastAudioPosition.store(position); }

private:
    std::atomic<std::int32_t> m_sampleRate{0};
    std::atomic<std::int32_t> m_lastAudioPosition{0};
};

// The static clock of a synchronisation mode (0-3); null for any other index.
CTimerManager* GetTimerManager(std::int32_t index);
CAudioTimerManager& GetAudioTimerManager();

// The transport's current clock (null when none).
void SetCurrentTimerManager(CTimerManager* clock);
CTimerManager* GetCurrentTimerManager();

// The engine pump interval; values below 20 ms become 20.
void StorePumpIntervalMsec(std::int32_t ms);
std::int32_t GetPumpIntervalMsec();

// Raised when an edit during playback moved the play position: the next
// refill starts at the project's now time with the new-position flag.
void RaiseClockRelocate();
BOOL IsClockRelocatePending();

// The pump spin word: compare-exchange 0 to 1, waiting in rounds of 1, 2, 4
// ... empty iterations; after a few rounds each further round also yields, so
// that a real-time play thread cannot starve the thread that holds the word.
// `yield` stands in for std::this_thread::yield (tests count the calls).
void AcquirePumpSpin(std::atomic<std::int32_t>& word, const std::function<void()>& yield = {});
void ReleasePumpSpin(std::atomic<std::int32_t>& word);
