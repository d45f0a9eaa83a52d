// ISeqCore: the real-time MIDI core as the rest of the engine reaches it (the pump, the play and
// input threads, the ports, the clock sources and the user interface), with the host the core
// calls back (ISeqHost) and the audio engine's link (ISeqAudioLink). One core exists per process;
// engine start hands it to those that use it. Operations that say so run under the core's busy
// count; the rest may be called from any thread unless their comment names one.
#pragma once

#include <cstdint>

#include "interfaces/seq_packets.h"
#include "platform/midi/midi.h"

namespace platform {
class Event;
}

// A window that the core posts notices to (key bindings, time-code rate): an opaque value that
// the user interface hands in and that comes back to the post hook it installs.
using SeqWindow = std::uintptr_t;

// The parameters a synchronisation mode starts with.
struct SyncStartParams {
    std::int32_t frameRate100 = 3000;  // 2400, 2500, 2997, 3000
    std::int32_t framesPerSecond = 30;
    std::int32_t dropFrame = 0;
    std::int32_t smpteOffsetFrames = 0;
    std::uint8_t rateCode = 0x60;  // MIDI time-code rate bits, already in bits 5-6
};

// A delayed send: 18 bytes, as the caller lays them out. Only kind 1 words are sent (their low
// 24 bits as a short message); the last three fields travel along unused.
#pragma pack(push, 2)
struct DelayedSendRecord {
    std::int32_t countdownMs;
    std::uint32_t word;
    std::uint32_t handle;
    std::uint16_t extra1;
    std::uint16_t extra2;
    std::uint16_t index;
};
#pragma pack(pop)
static_assert(sizeof(DelayedSendRecord) == 18);

// The click settings record of StartClick (eleven words, in this order).
struct ClickSettings {
    std::int32_t accent;
    std::int32_t speakerClick;
    std::int32_t midiClick;
    std::int32_t channel;
    std::int32_t accentNote;
    std::int32_t normalNote;
    std::int32_t accentVelocity;
    std::int32_t normalVelocity;
    std::int32_t noteOffClock;
    std::int32_t reload;
    std::uint32_t handle;
};

// The sequencer host: the active project's conversions and the thru entry for live input.
class ISeqHost {
public:
    // Frame position in, rounded up to a sixteenth: the frame (in/out) and the tick (out).
    virtual void SnapFramesToSixteenth(std::int32_t* frames, std::int32_t* ticks) = 0;
    // Milliseconds until the SMPTE frame at or after `ticks` (stored in `frames`); negative
    // when there is no active project.
    virtual std::int32_t GetDelayToNextFrame(std::int32_t ticks, std::int32_t* frames) = 0;
    // Live input for echo and the monitors (called on the core's timer thread).
    virtual void EchoMidiInput(std::uint32_t message, std::uint32_t inputDevice) = 0;
    // The tick's time in the tempo map's unit (low 32 bits).
    virtual std::uint32_t GetTickTime(std::int32_t ticks) = 0;

protected:
    ~ISeqHost() = default;
};

// The audio engine as the core's transport sees it.
class ISeqAudioLink {
public:
    virtual void Start() = 0;
    virtual void Reposition(std::int32_t count) = 0;

protected:
    ~ISeqAudioLink() = default;
};

class ISeqCore {
public:
    // Life cycle.
    virtual std::int32_t Init(ISeqHost* host, platform::Event* playWake,
                              platform::Event* inputWake) = 0;
    virtual std::int32_t CloseAll() = 0;
    virtual seqpkt::PlayPacketBlock* GetPlayPackets() = 0;
    virtual seqpkt::InputRing* GetInputRing() = 0;

    // MIDI API wrappers: results pass through.
    virtual MMRESULT OutOpen(HMIDIOUT* handle, std::uint32_t device) = 0;
    virtual MMRESULT OutClose(HMIDIOUT handle) = 0;
    virtual MMRESULT OutPrepareHeader(HMIDIOUT handle, MIDIHDR* header) = 0;
    virtual MMRESULT OutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header) = 0;
    virtual MMRESULT OutShortMsg(HMIDIOUT handle, std::uint32_t message) = 0;
    virtual MMRESULT OutShortMsg2(HMIDIOUT handle, std::uint32_t message, std::uint8_t byte1) = 0;
    virtual MMRESULT OutShortMsg3(HMIDIOUT handle, std::uint32_t message, std::uint8_t byte1,
                                  std::uint8_t byte2) = 0;
    virtual MMRESULT OutLongMsg(HMIDIOUT handle, MIDIHDR* header) = 0;
    virtual MMRESULT OutReset(HMIDIOUT handle) = 0;
    virtual MMRESULT OutCachePatches(HMIDIOUT handle, std::uint32_t bank, std::uint16_t* patches,
                                     std::uint32_t flags) = 0;
    virtual MMRESULT OutCacheDrumPatches(HMIDIOUT handle, std::uint32_t patch,
                                         std::uint16_t* keys, std::uint32_t flags) = 0;
    virtual MMRESULT OutGetId(HMIDIOUT handle, std::uint32_t* device) = 0;
    virtual MMRESULT InOpen(HMIDIIN* handle, std::uint32_t device) = 0;
    virtual MMRESULT InClose(HMIDIIN handle) = 0;
    virtual MMRESULT InStart(HMIDIIN handle) = 0;
    virtual MMRESULT InStop(HMIDIIN handle) = 0;
    virtual MMRESULT InGetId(HMIDIIN handle, std::uint32_t* device) = 0;
    // Bit 0: input within `ms` milliseconds; bit 1: output within them.
    virtual std::uint32_t GetMidiActivity(std::uint32_t ms) = 0;

    // Synchronisation and transport.
    virtual std::int32_t SetSyncMode(std::int32_t index, const SyncStartParams* params) = 0;
    virtual std::int32_t Locate(std::int32_t tick) = 0;
    virtual std::int32_t Play(std::int32_t tick) = 0;
    virtual std::int32_t Stop() = 0;
    virtual std::int32_t ArmSync() = 0;
    virtual std::int32_t TakePendingLocate(std::int32_t* tick) = 0;
    virtual std::int32_t HasSyncStarted() = 0;
    virtual std::int32_t HasSyncStopped() = 0;
    virtual std::int32_t GetSyncPosition() = 0;
    virtual std::int32_t IsDrained() = 0;
    virtual std::int32_t SetInputActive(std::int32_t flag) = 0;

    // Per-track live state (track 0..2047; others are ignored). Channel -1 means all channels.
    virtual std::int32_t SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) = 0;
    virtual std::int32_t SetTrackKeyOffset(std::int32_t track, std::int32_t v) = 0;
    virtual std::int32_t SetTrackKeyOffset2(std::int32_t track, std::int32_t v) = 0;
    virtual std::int32_t SetTrackVelocityOffset(std::int32_t track, std::int32_t v) = 0;
    virtual std::int32_t SetTrackVelocityOffset2(std::int32_t track, std::int32_t v) = 0;
    virtual std::int32_t SetTrackNoteFilter(std::int32_t track, std::int32_t add,
                                            std::int32_t channel, std::int32_t value) = 0;
    virtual std::int32_t SetTrackKeyAftertouchFilter(std::int32_t track, std::int32_t add,
                                                     std::int32_t channel, std::int32_t value) = 0;
    virtual std::int32_t SetTrackControllerFilter(std::int32_t track, std::int32_t add,
                                                  std::int32_t channel, std::int32_t value) = 0;
    virtual std::int32_t SetTrackRpnFilter(std::int32_t track, std::int32_t add,
                                           std::int32_t channel, std::int32_t value) = 0;
    virtual std::int32_t SetTrackNrpnFilter(std::int32_t track, std::int32_t add,
                                            std::int32_t channel, std::int32_t value) = 0;
    virtual std::int32_t SetTrackWheelFilter(std::int32_t track, std::int32_t add,
                                             std::int32_t channel) = 0;
    virtual std::int32_t SetTrackChannelAftertouchFilter(std::int32_t track, std::int32_t add,
                                                         std::int32_t channel) = 0;

    // Engine clock and click.
    virtual std::int32_t SetTempo(std::int32_t bpm100) = 0;
    virtual std::int32_t SetSyncRate(std::int32_t rate) = 0;
    virtual std::int32_t SetTicksPerQuarter(std::int32_t ticks) = 0;
    virtual std::uint32_t SetClockBase(std::uint32_t base) = 0;
    virtual std::int32_t SetBeatsPerMeasure(std::int32_t n) = 0;
    virtual std::int32_t SetClocksPerBeat(std::int32_t n) = 0;
    virtual std::int32_t StartClick(std::int32_t startCount, const ClickSettings* settings) = 0;
    virtual std::int32_t StopClick() = 0;
    virtual std::int32_t SetLeadIn(std::int32_t ticks) = 0;
    virtual std::int32_t GetLeadIn() = 0;
    virtual std::uint32_t GetClockPosition() = 0;
    virtual std::uint32_t GetClockIncrement() = 0;
    virtual std::uint32_t GetClockTicksPerQuarter() = 0;
    virtual std::int32_t SetAudioStartNotify(std::int32_t flag) = 0;
    virtual std::int32_t SetSpareWord(std::int32_t value) = 0;
    virtual ISeqAudioLink* SetAudioLink(ISeqAudioLink* link) = 0;
    virtual std::int32_t ClockStop() = 0;
    virtual std::uint32_t ClockAdvance(std::uint32_t t) = 0;
    virtual std::uint32_t ClockSetPosition(std::uint32_t t) = 0;
    virtual std::uint32_t ClockJump(std::uint32_t t) = 0;
    virtual std::uint32_t ClockSetBase(std::uint32_t t) = 0;
    virtual std::int32_t ClockRun() = 0;

    // Sync outputs, input filters and flags.
    virtual std::int32_t SetSyncOutputs(std::int32_t clockOn, std::int32_t alwaysStart,
                                        std::int32_t clockCount, const HMIDIOUT* clockPorts,
                                        std::int32_t timeCodeOn, std::int32_t timeCodeCount,
                                        const HMIDIOUT* timeCodePorts) = 0;
    virtual std::uint32_t SetRecordKinds(std::uint32_t mask) = 0;
    virtual std::uint32_t SetInPortFlags(HMIDIIN handle, std::uint32_t flags) = 0;
    virtual std::uint32_t GetInPortFlags(HMIDIIN handle) = 0;
    virtual std::int32_t ClearInPortFlags() = 0;
    virtual std::int32_t SetLoopRange(std::int32_t flag, std::int32_t start, std::int32_t end) = 0;

    // Key bindings, note capture and the time-code notice.
    virtual std::int32_t ArmKeyBindings(SeqWindow window, std::uint32_t message,
                                        std::int32_t shiftKey) = 0;
    virtual std::int32_t DisarmKeyBindings() = 0;
    virtual std::int32_t GetLastNote(std::int32_t* note, std::int32_t* velocity) = 0;
    virtual std::int32_t SetTimeCodeNotify(SeqWindow window, std::uint32_t message) = 0;
    virtual std::int32_t ClearTimeCodeNotify() = 0;

    // System-exclusive input and echo.
    virtual std::int32_t SysxInAlloc(std::int32_t n) = 0;
    virtual std::int32_t SysxInPrime(std::int32_t count, HMIDIIN handle, std::int32_t size) = 0;
    virtual std::int32_t SysxInReset(HMIDIIN handle) = 0;
    virtual std::int32_t SysxInGet(std::uint8_t* buffer, std::int32_t* length,
                                   std::int32_t requeue) = 0;
    virtual std::int32_t SysxInIsEmpty() = 0;
    virtual std::int32_t SysxInFree() = 0;
    virtual std::int32_t OutLongMsgSync(HMIDIOUT handle, const std::uint8_t* data,
                                        std::int32_t size) = 0;
    virtual std::int32_t SysxEchoAlloc(std::int32_t ports, std::int32_t buffers) = 0;
    virtual std::int32_t SysxEchoPrime(std::int32_t count, HMIDIOUT handle, std::int32_t size) = 0;
    virtual std::int32_t SysxEchoFree() = 0;

    // Delayed sends, options and the state word.
    virtual std::int32_t ScheduleDelayedSends(std::int32_t count,
                                              const DelayedSendRecord* records) = 0;
    virtual std::int32_t SetIgnoreInTimeStamps(std::int32_t flag) = 0;
    virtual std::int32_t SetStateWord(std::int32_t value) = 0;
    virtual std::int32_t GetStateWord() = 0;
    virtual std::int32_t FlushStep() = 0;
    virtual std::int32_t AddEchoTarget(HMIDIOUT handle) = 0;
    virtual std::int32_t RemoveEchoTarget(HMIDIOUT handle) = 0;
    virtual std::int32_t ClearEchoTargets() = 0;

    // The tick the transport is playing (where output has got to); any thread.
    virtual std::int32_t GetPlayTick() = 0;

protected:
    ~ISeqCore() = default;
};
