// CSeqCore: the real-time heart of the sequencer engine, one per process (GetSeqCoreObject).
// It wraps the MIDI API, takes input from the driver callbacks, runs the engine clock with the
// synchronisation modes and holds the core transport, the delayed sends and the input flags.
// Threads: the input callback runs on the drivers' threads and the clock tick on the timer
// thread; every other operation may come from any thread. Operations that change what those two
// read hold the busy count: a callback that finds it raised skips its work (the clock catches up
// at its next period), and a guarded operation first waits out a callback already running.
// Guarded operations of different threads run one after the other.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "interfaces/seq_core.h"
#include "midi/core/core_clock.h"
#include "midi/core/sync_mode.h"
#include "midi/core/transport.h"

// How the core posts a notice to a window: installed by the user interface.
using SeqPostHook = void (*)(SeqWindow window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam);
void SetSeqPostHook(SeqPostHook hook);
// Posts through the installed hook; nothing without one or without a window.
void PostSeqNotice(SeqWindow window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam);

class CSeqCore final : public ISeqCore {
public:
    static constexpr int kInPorts = 48;
    static constexpr int kMidiInEntries = 1024;
    static constexpr int kDelayedSlots = 512;
    static constexpr int kSyncPorts = 64;
    static constexpr std::int32_t kShortLoopTicks = 1920;
    static constexpr std::uint32_t kSysexQueueMarker = 0xF7F0;

    struct InPortSlot {
        std::atomic<CSeqCore*> owner{nullptr};
        HMIDIIN handle{};
        std::uint32_t startMs = 0;
        std::atomic<std::int32_t> sysexQueued{0};  // buffers held by the driver
        std::atomic<bool> sysexResetting{false};   // taken buffers are freed, not requeued
        std::uint32_t device = 0;
    };

    // The driver-side input queue: many callback threads write (a tiny spin lock orders them),
    // the clock tick reads. A full queue drops the newest message.
    struct MidiInRing {
        struct Entry {
            std::uint32_t timeMs;
            std::uint32_t message;
            InPortSlot* slot;
        };
        std::unique_ptr<Entry[]> entries;
        std::atomic<std::uint32_t> write{0};
        std::atomic<std::uint32_t> read{0};
        std::atomic_flag writerLock = ATOMIC_FLAG_INIT;

        bool Push(const Entry& e);
        std::uint32_t Pending() const;
    };

    CSeqCore();
    ~CSeqCore();
    CSeqCore(const CSeqCore&) = delete;
    CSeqCore& operator=(const CSeqCore&) = delete;

    // ISeqCore.
    std::int32_t Init(ISeqHost* host, platform::Event* playWake, platform::Event* inputWake) override;
    std::int32_t CloseAll() override;
    seqpkt::PlayPacketBlock* GetPlayPackets() override { return transport_.Packets(); }
    seqpkt::InputRing* GetInputRing() override { return transport_.InputRing(); }
    MMRESULT OutOpen(HMIDIOUT* handle, std::uint32_t device) override;
    MMRESULT OutClose(HMIDIOUT handle) override;
    MMRESULT OutPrepareHeader(HMIDIOUT handle, MIDIHDR* header) override;
    MMRESULT OutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header) override;
    MMRESULT OutShortMsg(HMIDIOUT handle, std::uint32_t message) override;
    MMRESULT OutShortMsg2(HMIDIOUT handle, std::uint32_t message, std::uint8_t byte1) override;
    MMRESULT OutShortMsg3(HMIDIOUT handle, std::uint32_t message, std::uint8_t byte1,
                          std::uint8_t byte2) override;
    MMRESULT OutLongMsg(HMIDIOUT handle, MIDIHDR* header) override;
    MMRESULT OutReset(HMIDIOUT handle) override;
    MMRESULT OutCachePatches(HMIDIOUT handle, std::uint32_t bank, std::uint16_t* patches,
                             std::uint32_t flags) override;
    MMRESULT OutCacheDrumPatches(HMIDIOUT handle, std::uint32_t patch, std::uint16_t* keys,
                                 std::uint32_t flags) override;
    MMRESULT OutGetId(HMIDIOUT handle, std::uint32_t* device) override;
    MMRESULT InOpen(HMIDIIN* handle, std::uint32_t device) override;
    MMRESULT InClose(HMIDIIN handle) override;
    MMRESULT InStart(HMIDIIN handle) override;
    MMRESULT InStop(HMIDIIN handle) override;
    MMRESULT InGetId(HMIDIIN handle, std::uint32_t* device) override;
    std::uint32_t GetMidiActivity(std::uint32_t ms) override;
    std::int32_t SetSyncMode(std::int32_t index, const SyncStartParams* params) override;
    std::int32_t Locate(std::int32_t tick) override;
    std::int32_t Play(std::int32_t tick) override;
    std::int32_t Stop() override;
    std::int32_t ArmSync() override;
    std::int32_t TakePendingLocate(std::int32_t* tick) override;
    std::int32_t HasSyncStarted() override;
    std::int32_t HasSyncStopped() override;
    std::int32_t GetSyncPosition() override;
    std::int32_t IsDrained() override;
    std::int32_t SetInputActive(std::int32_t flag) override;
    std::int32_t SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) override;
    std::int32_t SetTrackKeyOffset(std::int32_t track, std::int32_t v) override;
    std::int32_t SetTrackKeyOffset2(std::int32_t track, std::int32_t v) override;
    std::int32_t SetTrackVelocityOffset(std::int32_t track, std::int32_t v) override;
    std::int32_t SetTrackVelocityOffset2(std::int32_t track, std::int32_t v) override;
    std::int32_t SetTrackNoteFilter(std::int32_t track, std::int32_t add, std::int32_t channel,
                                    std::int32_t value) override;
    std::int32_t SetTrackKeyAftertouchFilter(std::int32_t track, std::int32_t add,
                                             std::int32_t channel, std::int32_t value) override;
    std::int32_t SetTrackControllerFilter(std::int32_t track, std::int32_t add,
                                          std::int32_t channel, std::int32_t value) override;
    std::int32_t SetTrackRpnFilter(std::int32_t track, std::int32_t add, std::int32_t channel,
                                   std::int32_t value) override;
    std::int32_t SetTrackNrpnFilter(std::int32_t track, std::int32_t add, std::int32_t channel,
                                    std::int32_t value) override;
    std::int32_t SetTrackWheelFilter(std::int32_t track, std::int32_t add,
                                     std::int32_t channel) override;
    std::int32_t SetTrackChannelAftertouchFilter(std::int32_t track, std::int32_t add,
                                                 std::int32_t channel) override;
    std::int32_t SetTempo(std::int32_t bpm100) override;
    std::int32_t SetSyncRate(std::int32_t rate) override;
    std::int32_t SetTicksPerQuarter(std::int32_t ticks) override;
    std::uint32_t SetClockBase(std::uint32_t base) override;
    std::int32_t SetBeatsPerMeasure(std::int32_t n) override;
    std::int32_t SetClocksPerBeat(std::int32_t n) override;
    std::int32_t StartClick(std::int32_t startCount, const ClickSettings* settings) override;
    std::int32_t StopClick() override;
    std::int32_t SetLeadIn(std::int32_t ticks) override;
    std::int32_t GetLeadIn() override;
    std::uint32_t GetClockPosition() override { return clock_.Position(); }
    std::uint32_t GetClockIncrement() override { return clock_.Increment(); }
    std::uint32_t GetClockTicksPerQuarter() override { return clock_.TicksPerQuarter(); }
    std::int32_t SetAudioStartNotify(std::int32_t flag) override;
    std::int32_t SetSpareWord(std::int32_t value) override { return value; }
    ISeqAudioLink* SetAudioLink(ISeqAudioLink* link) override;
    std::int32_t ClockStop() override;
    std::uint32_t ClockAdvance(std::uint32_t t) override;
    std::uint32_t ClockSetPosition(std::uint32_t t) override;
    std::uint32_t ClockJump(std::uint32_t t) override;
    std::uint32_t ClockSetBase(std::uint32_t t) override;
    std::int32_t ClockRun() override;
    std::int32_t SetSyncOutputs(std::int32_t clockOn, std::int32_t alwaysStart,
                                std::int32_t clockCount, const HMIDIOUT* clockPorts,
                                std::int32_t timeCodeOn, std::int32_t timeCodeCount,
                                const HMIDIOUT* timeCodePorts) override;
    std::uint32_t SetRecordKinds(std::uint32_t mask) override;
    std::uint32_t SetInPortFlags(HMIDIIN handle, std::uint32_t flags) override;
    std::uint32_t GetInPortFlags(HMIDIIN handle) override;
    std::int32_t ClearInPortFlags() override;
    std::int32_t SetLoopRange(std::int32_t flag, std::int32_t start, std::int32_t end) override;
    std::int32_t ArmKeyBindings(SeqWindow window, std::uint32_t message,
                                std::int32_t shiftKey) override;
    std::int32_t DisarmKeyBindings() override;
    std::int32_t GetLastNote(std::int32_t* note, std::int32_t* velocity) override;
    std::int32_t SetTimeCodeNotify(SeqWindow window, std::uint32_t message) override;
    std::int32_t ClearTimeCodeNotify() override;
    // System-exclusive input buffers, their echo and synchronous long sends.
    std::int32_t SysxInAlloc(std::int32_t n) override;
    std::int32_t SysxInPrime(std::int32_t count, HMIDIIN handle, std::int32_t size) override;
    std::int32_t SysxInReset(HMIDIIN handle) override;
    std::int32_t SysxInGet(std::uint8_t* buffer, std::int32_t* length, std::int32_t requeue) override;
    std::int32_t SysxInIsEmpty() override;
    std::int32_t SysxInFree() override;
    std::int32_t OutLongMsgSync(HMIDIOUT handle, const std::uint8_t* data, std::int32_t size) override;
    std::int32_t SysxEchoAlloc(std::int32_t ports, std::int32_t buffers) override;
    std::int32_t SysxEchoPrime(std::int32_t count, HMIDIOUT handle, std::int32_t size) override;
    std::int32_t SysxEchoFree() override;
    // How long OutLongMsgSync waits for the driver to hand a header back.
    static constexpr std::uint32_t kLongMsgTimeoutMs = 5000;
    // The delay before an input buffer is echoed.
    static constexpr std::uint32_t kEchoDelayMs = 5;
    std::int32_t ScheduleDelayedSends(std::int32_t count, const DelayedSendRecord* records) override;
    std::int32_t SetIgnoreInTimeStamps(std::int32_t flag) override;
    std::int32_t SetStateWord(std::int32_t value) override;
    std::int32_t GetStateWord() override;
    std::int32_t FlushStep() override;
    std::int32_t AddEchoTarget(HMIDIOUT handle) override;
    std::int32_t RemoveEchoTarget(HMIDIOUT handle) override;
    std::int32_t ClearEchoTargets() override;
    std::int32_t GetPlayTick() override { return transport_.PlayTick(); }

    // Raises the busy count for its lifetime; off the callback threads it first waits until no
    // callback is running.
    class BusyScope {
    public:
        explicit BusyScope(CSeqCore& core);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CSeqCore& core_;
        bool raised_;
    };
    // Marks a callback running on this thread; Busy() tells it to skip its work.
    class CallbackScope {
    public:
        explicit CallbackScope(CSeqCore& core);
        ~CallbackScope();
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;
        bool Busy() const;

    private:
        CSeqCore& core_;
    };

    // For the clock, the modes and the transport.
    CCoreClock& Clock() { return clock_; }
    CTransport& Transport() { return transport_; }
    CSyncMode* CurrentMode() { return transport_.Mode(); }
    ISeqHost* Host() const { return host_; }
    MidiInRing& InputQueue() { return midiIn_; }
    InPortSlot& Slot(int device) { return slots_[device]; }
    // A transport step under the process-wide step lock.
    std::int32_t RunStep(std::int32_t elapsed, bool started, bool flush);
    void ResetOutputSteps() { outputSteps_.store(0, std::memory_order_relaxed); }
    int OutputSteps() const { return outputSteps_.load(std::memory_order_relaxed); }
    void CountOutputStep() { outputSteps_.fetch_add(1, std::memory_order_relaxed); }
    void CountDownDelayedSends(std::uint32_t periodMs);
    void SignalPlayWake();
    void SignalInputWake();
    void NotifyAudioReposition(std::int32_t count);
    void SendToClockPorts(std::uint32_t message);
    void SendToTimeCodePorts(std::uint32_t message);
    // A long message to every time-code port, each send waiting for the driver.
    void SendLongToTimeCodePorts(const std::uint8_t* data, std::int32_t size);
    bool TimeCodeOutputOn() const { return timeCodeOut_; }
    // The audio link's start when a slave mode locks, if the start notice is allowed.
    void NotifyAudioStart();
    CMidiSyncMode& MidiMode() { return midi_; }
    CSmpteSyncMode& SmpteMode() { return smpte_; }
    bool ClockOutputOn() const { return clockOut_; }
    bool AlwaysSendStart() const { return alwaysStart_; }
    bool LoopFlag() const { return loopFlag_; }
    bool ShortLoop() const { return shortLoop_; }
    void SetShortLoopFromRange() { shortLoop_ = loopEnd_ - loopStart_ < kShortLoopTicks; }
    std::int32_t StateWord() const { return stateWord_.load(std::memory_order_acquire); }
    void ClearStateWord() { stateWord_.store(0, std::memory_order_release); }
    std::uint32_t RecordKinds() const { return recordKinds_.load(std::memory_order_relaxed); }
    std::uint32_t PortFlags(std::uint32_t device) const;
    // The click's meter from a packet record; the click itself comes with its own change.
    void SetClickMeter(std::int32_t clocksPerBeat, std::int32_t beatsPerMeasure);
    void ReloadClick();
    void StopClickRunning();
    // One MIDI clock of the click: a note (accented on a measure's first
    // beat) at each beat, its note-off at the settings' note-off clock.
    void StepClick();
    // Posts the frame rate of incoming time code to the notice window (quarter frame 7, at most once
    // a second).
    void NotifyTimeCodeRate(std::uint32_t data, std::uint32_t timeMs);
    // Key bindings and note capture, on the timer thread: true when the message ends there.
    bool KeyBindingLayer(std::uint32_t kind, std::uint32_t d1, std::uint32_t d2);

private:
    static void InputCallback(HMIDIIN handle, std::uint32_t msg, DWORD_PTR instance, DWORD_PTR p1,
                              DWORD_PTR p2);
    static void EchoTimerProc(std::uint32_t timerId, std::uint32_t, std::uintptr_t user,
                              std::uintptr_t, std::uintptr_t);
    void OnLongData(InPortSlot& slot, MIDIHDR* header, std::uint32_t timeMs, bool error);
    void EchoBuffer(const MIDIHDR& header);
    // Takes the next filled header off the queue, null when it is empty.
    MIDIHDR* PopSysxHeader();
    void ReleaseInHeader(MIDIHDR* header, bool requeue);
    void ReleaseOrphans();
    void ReadUniversalSysxOption();

    // The echo pool: per output port a ring of prepared headers; a header whose done flag is
    // set is free.
    struct EchoHeader {
        MIDIHDR header{};
        std::unique_ptr<char[]> buffer;
        std::uint32_t capacity = 0;  // the buffer's size; the header's length is the copy's
        CSeqCore* core = nullptr;
        std::atomic<std::uint32_t> timer{0};
    };
    struct EchoEntry {
        std::vector<std::unique_ptr<EchoHeader>> ring;
        std::int32_t next = 0;
        std::int32_t capacity = 0;
        HMIDIOUT handle{};
    };
    // Guards the sysex queue and the echo pool between the driver callbacks and their owners.
    // The callbacks never skip long data (a skipped buffer would be lost to the driver and to
    // the queue), so they take this lock instead of checking the busy count.
    std::mutex sysxLock_;
    std::unique_ptr<MIDIHDR*[]> sysxQueue_;
    std::uint32_t sysxCapacity_ = 0;
    std::atomic<std::uint32_t> sysxRead_{0};
    std::atomic<std::uint32_t> sysxWrite_{0};
    // Buffers the driver handed back while no queue existed; released by the next reset.
    std::vector<MIDIHDR*> sysxOrphans_;
    std::vector<EchoEntry> echoPool_;
    bool echoPoolExists_ = false;
    std::atomic<bool> echoActive_{false};
    std::int32_t echoBufferSize_ = 0;
    std::atomic<bool> allowUniversalSysx_{true};
    std::int32_t SetTrackOffset(std::int32_t track, std::int32_t v, std::int8_t CTrackPlayState::*field);
    std::int32_t SetTrackFilter(std::int32_t track, std::int32_t add, std::int32_t channel,
                                std::int32_t value, CTrackPlayState::Filter filter);
    void StampOutput();

    CCoreClock clock_;
    CTransport transport_;
    ISeqAudioLink* audioLink_ = nullptr;
    bool audioStartNotify_ = false;
    std::atomic<std::int32_t> stateWord_{0};
    MidiInRing midiIn_;

    struct DelayedSlot {
        bool used;
        DelayedSendRecord record;
    };
    std::unique_ptr<DelayedSlot[]> delayed_;
    std::int32_t delayedPending_ = 0;

    std::array<HMIDIOUT, kSyncPorts> echoTargets_{};
    std::int32_t echoCount_ = 0;
    std::array<std::uint32_t, kInPorts> portFlags_{};

    struct Click {
        std::int32_t startCount = 0;
        ClickSettings settings{};
        std::int32_t clocksPerBeat = 24;
        std::int32_t beatsPerMeasure = 4;
        std::int32_t counter = 0;
        bool running = false;
        bool accent = false;
        bool accentSounding = false;
        bool normalSounding = false;
        bool toneSounding = false;
    } click_;
    void StopClickTone();
    void SilenceClickNotes();

    bool loopFlag_ = false;
    std::int32_t loopStart_ = 0;
    std::int32_t loopEnd_ = 0;
    bool shortLoop_ = false;

    bool timeCodeOut_ = false;
    bool clockOut_ = false;
    bool alwaysStart_ = false;
    std::int32_t timeCodeCount_ = 0;
    std::int32_t clockCount_ = 0;
    std::array<HMIDIOUT, kSyncPorts> clockPorts_{};
    std::array<HMIDIOUT, kSyncPorts> timeCodePorts_{};
    std::atomic<std::uint32_t> recordKinds_{91};

    CInternalSyncMode internal_;
    CMidiSyncMode midi_;
    CSmpteSyncMode smpte_;
    CAudioSyncMode audio_;

    std::array<InPortSlot, kInPorts> slots_{};
    platform::Event* playWake_ = nullptr;
    platform::Event* inputWake_ = nullptr;
    // Guarded operations of different threads also exclude each other.
    std::recursive_mutex configLock_;
    std::atomic<std::int32_t> busy_{0};
    std::atomic<std::int32_t> callbacks_{0};
    ISeqHost* host_ = nullptr;

    std::atomic<std::uint32_t> lastOutMs_{0};
    std::atomic<std::uint32_t> lastInMs_{0};
    std::atomic<bool> anyOut_{false};
    std::atomic<bool> anyIn_{false};
    std::atomic<SeqWindow> keyWindow_{0};
    std::atomic<std::uint32_t> keyMessage_{0};
    std::atomic<std::int32_t> shiftKey_{-1};
    std::atomic<bool> shiftHeld_{false};
    std::atomic<std::int32_t> lastNote_{0xFF};
    std::atomic<std::int32_t> lastVelocity_{0xFF};
    std::atomic<SeqWindow> timeCodeWindow_{0};
    std::atomic<std::uint32_t> timeCodeMessage_{0};
    std::uint32_t lastTimeCodeNoticeMs_ = 0;
    bool timeCodeNoticed_ = false;
    std::atomic<int> outputSteps_{0};
};

// The process's core.
CSeqCore& GetSeqCoreObject();

// The global MIDI output switch: while it is off the core sends no short message to any MIDI
// output (an offline render plays the project without sounding its MIDI instruments); the
// messages are dropped, not queued. On at start.
void SetMidiOutputSwitch(bool on);
bool IsMidiOutputSwitchOn();
