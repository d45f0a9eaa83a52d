// The sequencer engine brought up once at program start and torn down once at
// exit: the MIDI core with its host and wake events, the audio layer (whose
// failure leaves the program MIDI-only), the transport (the automation
// transport, the play and input threads), the MIDI device lists and ports and
// the instrument name lists. Also the engine's host object that the core
// calls back into (CSeqHost), working on the engine's current project.
// Threads: start and stop on the user-interface thread before the engine's
// threads exist and after they are gone; CSeqHost on the core's threads.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/seq_core.h"
#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CAutomationLink;
class CImmediateEventList;
class CMidiInDev;
class CMidiOutDev;
class CInputThread;
class CPlayThread;
class CSeq;
class CTimerManager;
class CTrackQueueSet;
class CTransportControl;
struct ITimeServer;
class IUserPrompt;
struct IVexilTransport;

// Results of StartSequencerEngine.
inline constexpr std::int32_t kSeqEngineStarted = 0;
inline constexpr std::int32_t kSeqEngineAlreadyStarted = 1;
inline constexpr std::int32_t kSeqEngineNoAudioUnregistered = 2;  // audio result 10
inline constexpr std::int32_t kSeqEngineNoAudioInterface = 3;     // audio result 11
inline constexpr std::int32_t kSeqEngineNoAudioMemory = 4;        // audio result 13
inline constexpr std::int32_t kSeqEngineNoAudioOther = 5;         // audio result 12
inline constexpr std::int32_t kSeqEngineFailed = 6;

// Driver models.
inline constexpr std::int32_t kDriverModelWave = 32;
inline constexpr std::int32_t kDriverModelKs = 2000;
inline constexpr std::int32_t kDriverModelAsio = 666;

// The start result for the audio layer's result (0 and 3 are success).
std::int32_t SeqEngineResultForAudio(std::int32_t audioResult);

// Driver model 0 lets the engine choose (kernel streaming when the audio
// layer offers it, after telling the user once). With noThreads the play
// thread is never made.
std::int32_t StartSequencerEngine(std::int32_t driverModel, BOOL noThreads);
void StopSequencerEngine();
bool IsSequencerEngineStarted();
std::int32_t GetDriverModel();

// The engine's device lists; null while the engine is stopped.
const std::vector<CMidiInDev*>* GetMidiInDevList();
const std::vector<CMidiOutDev*>* GetMidiOutDevList();
// Bit 0: MIDI input arrived within the last `windowMs`; bit 1: output was sent.
std::uint16_t GetMidiActivityFlags(std::uint32_t windowMs);
// The clock model's time master asks the core: kinds 0-2 its three time
// words, 3 its time-code lead; any other kind 0.
std::uint32_t ForwardTimeMasterCall(std::int32_t kind);
// Audio-derived time for the core: 0 an advance, 1 a set position, 2 a jump
// (after a restart or when time went back); other kinds are ignored.
void RouteTimeAdvise(std::int32_t kind, std::uint32_t timeUs);

// The transport that plays the current project while the engine runs (null
// while it is stopped, or when the registered engine state is not the
// engine's own).
CTransportControl* GetTransportControl();

// The dispatcher that carries transport events to MIDI effects and synths
// (the engine's track queue set).
CTrackQueueSet* GetMfxDispatcher();
// The core's transport status (its packet block) while the transport is up;
// null otherwise.
seqpkt::PlayPacketBlock* GetCoreTransportStatus();

// Where the one-time driver-model message goes (null: nowhere).
void SetSeqEngineUserPrompt(IUserPrompt* prompt);
IUserPrompt* GetSeqEngineUserPrompt();

// The pump interval ("PumpDataMsec", 20 ms at least).
std::uint32_t GetPumpDataMsec();
// Stores the interval in the option file and applies it (20 ms at least).
void SetPumpDataMsec(std::int32_t ms);
// The project the play list wants to play next (not held).
void SetSecondarySeq(CSeq* seq);
CSeq* GetSecondarySeq();
// A tempo map changed: its ratio goes to the current clock source when the
// map is the current project's.
void NotifyTempoMapChange(ITimeServer* server, std::int32_t ratio);
// The current clock source's playing tick (stored in `tick`, which is
// returned; untouched without a clock source) and pump status (0 without).
std::int32_t* GetTransportPlayingTick(std::int32_t* tick);
std::uint16_t GetTransportPumpStatus();
// The record pass number of the transport's clocks (16 bits): it moves on when a loop pass
// begins while recording, and the views' recording previews start again then.
std::uint16_t GetTimerManagerState();
// "MfxLookAhead" (read once; below 1 it is 3840), in ticks.
std::int32_t GetMfxLookAhead();
// The automation pre-roll and buffer of a project (100-ns units; 0 without
// one): the MIDI effects' look-ahead counts only when a track has effects.
// No audio buffers count until the audio configuration reports them.
std::int64_t GetAutomationPreroll(CSeq* seq);
std::int64_t GetAutomationBuffer(CSeq* seq);
// The current project's pre-roll; 0 while the engine is stopped.
std::int64_t GetCurrentAutomationPreroll();
// The clock source the transport pumps (null: none).
CTimerManager* GetTransport();
void SetTransport(CTimerManager* clock);
// Which of the four clock sources is current (0 internal, 1 MIDI, 2 SMPTE,
// 3 audio); 4 when none of them is.
std::int32_t GetActiveClockSource();

// The pump window: the pump interval, or three output latencies once two
// of them reach the interval.
std::int32_t PumpWindowMsec(std::uint32_t pumpIntervalMs, std::int32_t outputLatencyMs);
std::int32_t GetPumpWindowMsec();
// The audio output latency the window allows for (100 ms until the audio
// configuration reports another).
void SetOutputLatencyMsec(std::int32_t ms);
std::int32_t GetOutputLatencyMsec();

// The application's transport (held with a reference; the same pointer again
// changes nothing; null lets go). 0.
HRESULT SetTransportListener(IVexilTransport* listener);
// The listener with an added reference (null when none); E_POINTER for a
// null out pointer.
HRESULT GetTransportListener(IVexilTransport** listener);

// The engine's parts, for the transport code.
CPlayThread& PlayThread();
CInputThread& InputThread();
// The event that wakes the input thread.
platform::Event& EngineInputWake();
CImmediateEventList& ImmediateEvents();
CAutomationLink& AutomationLink();

// The core's callbacks, on the engine's current project.
class CSeqHost final : public ISeqHost {
public:
    // Rounds the frame position up to a whole sixteenth note (240 ticks).
    void SnapFramesToSixteenth(std::int32_t* frames, std::int32_t* ticks) override;
    // Milliseconds from the tick to the next SMPTE frame; -1 without a project.
    std::int32_t GetDelayToNextFrame(std::int32_t ticks, std::int32_t* frames) override;
    // Echoes the input message through every MIDI track's strip.
    void EchoMidiInput(std::uint32_t message, std::uint32_t inputDevice) override;
    // The tick's time in 1/960 microseconds (low 32 bits); 0 without a project.
    std::uint32_t GetTickTime(std::int32_t ticks) override;
};
CSeqHost& SeqHost();
