/*
 * Builds the running engine out of parts that find one another through file-level state, and takes
 * it apart again. The start initialises the core first, then the audio layer, the transport, the
 * devices and ports, and last the links by which maps, clocks and recording reach the engine. From
 * then on the play thread pumps the current clock source through PlayWork, while the input thread
 * serves due events, incoming MIDI and effects through InputWork. The clock core, time link and
 * clock engine slots are filled only when found empty, and flags remember this so that the stop
 * clears just the engine's own entries.
 */
#include "midi/engine/seq_engine.h"

#include <atomic>
#include <memory>

#include "foundation/text/string_helpers.h"
#include "foundation/threads/debug_log.h"
#include "interfaces/engine_state.h"
#include "interfaces/user_prompt.h"
#include "interfaces/vexil_transport.h"
#include "midi/automation_host.h"
#include "midi/host/synth_rack.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_in_dev.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/automation_link.h"
#include "midi/engine/engine_threads.h"
#include "midi/engine/engine_time_link.h"
#include "midi/engine/immediate_events.h"
#include "midi/engine/midi_input_drain.h"
#include "midi/engine/ref_time_source.h"
#include "midi/engine/tick_units.h"
#include "midi/engine/transport_control.h"
#include "midi/engine_state.h"
#include "model/streams/record_streams.h"
#include "midi/instruments/name_list.h"
#include "midi/mfx/midi_data_queue.h"
#include "midi/playback/track_queue_set.h"
#include "midi/ports/port_selection.h"
#include "midi/sysx/sysx_input.h"
#include "model/clock/clock_services.h"
#include "model/clock/timer_manager.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/tempo_map.h"
#include "model/time/time_map_engine.h"
#include "model/time/time_server_engine.h"
#include "platform/system/muldiv.h"
#include "platform/system/sync.h"

namespace {

// The audio layer's results (IAudioTransportFacade::StartAudioEngine).
constexpr std::int32_t kAudioStarted = 0;
// Counts as a success like 0: the audio layer is up, gets stopped at shutdown and may supply the
// core's audio link.
constexpr std::int32_t kAudioStartedWithoutDevice = 3;
constexpr std::int32_t kAudioNotRegistered = 10;
constexpr std::int32_t kAudioNoInterface = 11;
constexpr std::int32_t kAudioOtherFailure = 12;
constexpr std::int32_t kAudioNoMemory = 13;

// String resource of the one-time message that ChooseDriverModel shows.
constexpr std::uint32_t kAskedCoreMessage = 26806;

// Set at the very end of a successful start and swapped to false at the beginning of the stop, so
// the device list getters answer null during both.
std::atomic<bool> g_started{false};
std::int32_t g_driverModel = 0;
// Handed to PlayThread().Start by InitTransport; the input thread is started whatever it says.
bool g_noThreads = false;
bool g_audioUp = false;  // the audio layer started and is to be stopped
bool g_registeredClockCore = false;
bool g_registeredTimeLink = false;  // the engine registered its time link  // the engine gave the clock sources its core
std::uint32_t g_pumpDataMsec = 500;
std::atomic<IUserPrompt*> g_prompt{nullptr};
// The clock source the play thread pumps. It is written with release and read with acquire, so a
// thread that sees the pointer also sees what was written to the clock source before it was
// published.
std::atomic<CTimerManager*> g_transport{nullptr};
// The transport of the running engine and whether it registered itself
// with the clock sources and the recording pass.
std::unique_ptr<CTransportControl> g_transportControl;
bool g_registeredClockEngine = false;
// The core's packet block, taken when the transport comes up.
seqpkt::PlayPacketBlock* g_transportStatus = nullptr;
std::atomic<CSeq*> g_secondarySeq{nullptr};
// In ticks: sixteen sixteenths of 240 ticks, which is four quarter notes.
constexpr std::int32_t kDefaultMfxLookAhead = 3840;
std::atomic<std::int32_t> g_outputLatencyMs{100};
platform::com::ComPtr<IVexilTransport> g_listener;  // user-interface thread

// Also what GetActiveClockSource returns for "none of them", since the valid indexes are 0 to 3.
constexpr std::int32_t kClockSourceCount = 4;

CDebugLog& SeqEngineLog() {
    static CDebugLog log;
    return log;
}

// Made on first use and then shared: the core receives this event in Init and the play thread
// waits on the same one, so both must come from here.
platform::Event& PlayWake() {
    static platform::Event event;
    return event;
}

platform::Event& InputWake() {
    static platform::Event event;
    return event;
}

// Null when no engine state is registered or it has no current project. Callers test the result
// each time, because the current project can change between calls.
CSeq* ActiveSeq() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine ? engine->GetCurrentSeq() : nullptr;
}

// The play thread pumps the current clock source while the engine plays.
class PlayWork final : public IPlayThreadWork {
public:
    // The engine state and the clock source are checked first. Only then is the transport asked,
    // since its "no" can mean starvation while the engine state still says playing. Without a
    // transport control the state's answer stands.
    PlayState GetPlayState() override {
        ISeqEngineState* engine = GetSeqEngineState();
        if (!engine || !engine->IsPlaying() || !GetTransport())
            return PlayState::kStopped;
        // The transport answers "not playing" once the core ran out of windows.
        if (CTransportControl* transport = GetTransportControl(); transport && !transport->IsPlaying())
            return PlayState::kStarved;
        return PlayState::kPlaying;
    }
    std::int32_t Pump() override {
        CTimerManager* clock = GetTransport();
        return clock ? clock->Pump(1, 0) : 0;
    }
};

// The input thread services the due immediate events and drains the core's
// input ring; effects get their pulse with what plug-ins sent the host.
class InputWork final : public IInputThreadWork {
public:
    // Due events go out before new input is read. The head tick is compared with now first, so an
    // empty list or one whose head lies in the future costs no service call.
    void Drain() override {
        if (CSeq* seq = ActiveSeq()) {
            const std::int32_t now = seq->GetNowWholeTicks();
            std::int32_t head = 0;
            if (ImmediateEvents().GetHeadTick(&head) && head <= now)
                ImmediateEvents().ServiceDue(now, seq);
        }
        // Unequal read and write indexes mean that something is waiting in the ring; equal ones
        // mean it is empty.
        seqpkt::InputRing* ring = MidiDeviceCore().GetInputRing();
        if (ring && seqpkt::load16(ring->read) != seqpkt::load16(ring->write))
            DrainMidiInput(*ring);
    }
    void Pulse() override {
        if (!m_pulseQueue)
            m_pulseQueue = CMidiDataQueue::Create(128);
        // A queue that could not be made skips this pulse alone; the next pulse tries again.
        if (!m_pulseQueue)
            return;
        // Without a current project the effects are still pulsed, at tick 0.
        CSeq* seq = ActiveSeq();
        PulseMidiEffects(TrackQueueSet(), *m_pulseQueue.Get(), seq ? seq->GetNowWholeTicks() : 0);
    }

private:
    platform::com::ComPtr<CMidiDataQueue> m_pulseQueue;  // made on first use
};

PlayWork& ThePlayWork() {
    static PlayWork work;
    return work;
}

InputWork& TheInputWork() {
    static InputWork work;
    return work;
}

// The driver model the engine runs: the caller's, or kernel streaming when
// the audio layer offers it (the user is told once), else the wave API.
std::int32_t ChooseDriverModel(std::int32_t asked) {
    // An explicit model is taken as it is, without a look at the audio layer and without a
    // message.
    if (asked != 0)
        return asked;
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    const bool kernelStreaming = audio && audio->IsKernelStreamingAvailable();
    if (kernelStreaming && GetSeqOptionInt(u"AskedCore", 0) == 0) {
        if (IUserPrompt* prompt = g_prompt.load())
            prompt->ShowMessage(u"Vexil", LoadResString(kAskedCoreMessage), PROMPT_ICON_INFORMATION,
                                -1);
        // Stored whether or not a prompt was installed to show the message, so this branch runs
        // once per option file.
        SetSeqOptionInt(u"AskedCore", 1);
    }
    return kernelStreaming ? kDriverModelKs : kDriverModelWave;
}

// Takes the transport down from its users towards the clock. It also runs after an InitTransport
// that failed part way, when some parts were never started or are already down.
void ShutdownTransport() {
    if (IAudioTransportFacade* audio = GetAudioTransportFacade())
        audio->SetPlayPositionSource(nullptr);
    g_transportStatus = nullptr;
    // The link drops its transport before the host that supplied it shuts down, so no later
    // automation call goes through a transport whose host is gone.
    AutomationLink().SetTransport(nullptr);
    TheAutomationHost().Shutdown();
    // Both threads stop before the clock source is deactivated below, because the play thread
    // pumps that clock and the input thread reads incoming MIDI.
    PlayThread().Stop();
    InputThread().Stop();
    if (CTimerManager* clock = GetTransport()) {
        CloseAllMidiInputs();
        clock->Deactivate();
        SetTransport(nullptr);
        if (IAudioTransportFacade* audio = GetAudioTransportFacade())
            audio->DetachActiveAudioDocument();
    }
}

// Brings up the automation transport, then the play thread, then the input thread. Each failure
// undoes the earlier steps in reverse order, except the play position source, which the caller
// clears through ShutdownTransport.
bool InitTransport() {
    if (IAudioTransportFacade* audio = GetAudioTransportFacade())
        audio->SetPlayPositionSource(&RefTimeSource());
    g_pumpDataMsec = PumpIntervalFromOption(GetSeqOptionInt(u"PumpDataMsec", 500));
    if (FAILED(TheAutomationHost().Start()))
        return false;
    platform::com::ComPtr<IAutomationTransport> transport;
    if (FAILED(TheAutomationHost().GetTransport(transport.GetAddressOf()))) {
        TheAutomationHost().Shutdown();
        return false;
    }
    AutomationLink().SetTransport(transport.Get());
    const int playPriority = PlayThreadRunPriority(GetSeqOptionInt(u"PlayThreadPriority", -1));
    if (!PlayThread().Start(g_pumpDataMsec, playPriority, g_noThreads)) {
        AutomationLink().SetTransport(nullptr);
        TheAutomationHost().Shutdown();
        return false;
    }
    // The core's packet block is taken once the play thread runs; until then
    // GetCoreTransportStatus answers null.
    g_transportStatus = MidiDeviceCore().GetPlayPackets();
    const int inputPriority = InputThreadRunPriority(GetSeqOptionInt(u"InputThreadPriority", -1));
    const std::uint32_t pulse = MfxPulseIntervalFromOption(GetSeqOptionInt(u"MfxPulseInterval", 500));
    if (!InputThread().Start(inputPriority, pulse)) {
        PlayThread().Stop();
        AutomationLink().SetTransport(nullptr);
        TheAutomationHost().Shutdown();
        return false;
    }
    return true;
}

void ReleaseClockCore() {
    // A core that somebody else installed before the start stays in place.
    if (g_registeredClockCore)
        SetClockSeqCore(nullptr);
    g_registeredClockCore = false;
}

// The MIDI side without the transport: ports and the system-exclusive echo.
void EndMidiPorts() {
    // System-exclusive handling works over the ports, so it ends before the inputs and outputs are
    // closed.
    ShutdownSysx();
    DeleteMidiInputs();
    FinishMidiOutputs();
}

}  // namespace

// The two scales are not in the same order: audio result 12 becomes 5 while 13 becomes 4. Results
// outside the list count as a failed start.
std::int32_t SeqEngineResultForAudio(std::int32_t audioResult) {
    switch (audioResult) {
    case kAudioStarted:
    case kAudioStartedWithoutDevice:
        return kSeqEngineStarted;
    case kAudioNotRegistered:
        return kSeqEngineNoAudioUnregistered;
    case kAudioNoInterface:
        return kSeqEngineNoAudioInterface;
    case kAudioOtherFailure:
        return kSeqEngineNoAudioOther;
    case kAudioNoMemory:
        return kSeqEngineNoAudioMemory;
    default:
        return kSeqEngineFailed;
    }
}

// Only a failed core or transport ends the start early. A failed audio layer does not: the rest
// comes up without it, and the returned value tells the caller why there is no audio.
std::int32_t StartSequencerEngine(std::int32_t driverModel, BOOL noThreads) {
    if (g_started.load())
        return kSeqEngineAlreadyStarted;
    SeqEngineLog().Open("SequencerEngine");
    g_noThreads = noThreads != 0;
    g_driverModel = ChooseDriverModel(driverModel);

    // The core comes first because the audio link, the clock sources, the devices and the queue
    // set are all attached to it below.
    ISeqCore& core = MidiDeviceCore();
    if (!core.Init(&SeqHost(), &PlayWake(), &InputWake()))
        return kSeqEngineFailed;
    // The clock sources drive this core unless one was installed already.
    g_registeredClockCore = GetClockSeqCore() == nullptr;
    if (g_registeredClockCore)
        SetClockSeqCore(&core);

    IAudioTransportFacade* audio = GetAudioTransportFacade();
    // Without an audio facade the start goes on as if the audio layer had reported that it is not
    // registered.
    const std::int32_t audioResult = audio ? audio->StartAudioEngine(g_driverModel) : kAudioNotRegistered;
    g_audioUp = audio && (audioResult == kAudioStarted || audioResult == kAudioStartedWithoutDevice);
    if (g_audioUp)
        if (ISeqAudioLink* link = audio->GetSeqAudioLink())
            core.SetAudioLink(link);
    core.SetIgnoreInTimeStamps(GetSeqOptionInt(u"IgnoreMidiInTimeStamps", 1) != 0 ? 1 : 0);
    LoadSynthRackOptions();

    // The undo mirrors StopSequencerEngine for the parts that exist by now. The core lets go of
    // the audio link before the audio layer stops, and the core itself closes last.
    if (!InitTransport()) {
        EndMidiPorts();
        ShutdownTransport();
        core.SetAudioLink(nullptr);
        if (g_audioUp)
            audio->StopAudioEngine();
        g_audioUp = false;
        ReleaseClockCore();
        core.CloseAll();
        return kSeqEngineFailed;
    }

    CreateMidiOutDevices(g_driverModel);
    CreateMidiInDevices();
    InitMidiInputs();
    InitMidiOutputs();
    // A change of ports stops and restarts system-exclusive input and echo
    // around it.
    PortSelectionHooks hooks;
    hooks.stopSysxInput = StopSysxInput;
    hooks.startSysxInput = StartSysxInput;
    hooks.stopSysxEcho = StopSysxEchoBuffers;
    hooks.startSysxEcho = StartSysxEchoBuffers;
    SetPortSelectionHooks(hooks);
    InitSysx();
    InitNameLists();

    // The maps and time servers reach the running engine through its link.
    g_registeredTimeLink = GetTempoMapEngine() == nullptr && GetTimeServerEngine() == nullptr;
    // The engine's link goes in only when both slots were free, so the tempo maps and the time
    // servers never end up with two different engines.
    if (g_registeredTimeLink) {
        SetTempoMapEngine(&EngineTimeLink());
        SetTimeServerEngine(&EngineTimeLink());
    }

    // Played windows and echoed input reach this core.
    TrackQueueSet().SetCore(&core);
    // The transport control works on the engine's own state class. With another state registered
    // the engine still starts, but GetTransportControl stays null and no record pump is installed.
    if (auto* state = dynamic_cast<CEngineState*>(GetSeqEngineState())) {
        g_transportControl = std::make_unique<CTransportControl>(*state);
        g_registeredClockEngine = GetClockEngine() == nullptr;
        if (g_registeredClockEngine) {
            SetClockEngine(g_transportControl.get());
            SetRecordPump(g_transportControl.get());
            SetRecordTransport(g_transportControl.get());
        }
    }

    // Last step, so that other threads see the device lists only after they have been filled.
    g_started.store(true);
    return SeqEngineResultForAudio(audioResult);
}

void StopSequencerEngine() {
    // The exchange lets one caller through: a second stop, or a stop without a start, does
    // nothing.
    if (!g_started.exchange(false))
        return;
    if (g_transportControl) {
        // Playback ends while the clock source, the devices and the core still exist, because
        // stopping sends notes, resets and notifications through them. The hooks are cleared after
        // it since ending a recording may need them.
        g_transportControl->StopPlaybackNow(false);
        if (g_registeredClockEngine) {
            SetClockEngine(nullptr);
            SetRecordPump(nullptr);
            SetRecordTransport(nullptr);
        }
        g_registeredClockEngine = false;
    }
    if (g_registeredTimeLink) {
        SetTempoMapEngine(nullptr);
        SetTimeServerEngine(nullptr);
        g_registeredTimeLink = false;
    }
    // The core must let go of the link before the audio layer that owns it is stopped.
    MidiDeviceCore().SetAudioLink(nullptr);
    if (IAudioTransportFacade* audio = GetAudioTransportFacade(); audio && g_audioUp)
        audio->StopAudioEngine();
    g_audioUp = false;
    EndMidiPorts();
    SetPortSelectionHooks(PortSelectionHooks{});
    ShutdownTransport();
    DeleteMidiOutDevices();
    DeleteMidiInDevices();
    ShutdownNameLists();
    ReleaseClockCore();
    TrackQueueSet().SetCore(nullptr);
    TrackQueueSet().SetProject(nullptr);
    MidiDeviceCore().CloseAll();
    // Goes last: the play thread asks this object for its state, and that thread was stopped in
    // ShutdownTransport.
    g_transportControl.reset();
}

bool IsSequencerEngineStarted() {
    return g_started.load();
}

std::int32_t GetDriverModel() {
    return g_driverModel;
}

CTransportControl* GetTransportControl() {
    return g_transportControl.get();
}

CTrackQueueSet* GetMfxDispatcher() {
    return &TrackQueueSet();
}

seqpkt::PlayPacketBlock* GetCoreTransportStatus() {
    return g_transportStatus;
}

const std::vector<CMidiInDev*>* GetMidiInDevList() {
    return g_started.load() ? &GetMidiInDevices() : nullptr;
}

const std::vector<CMidiOutDev*>* GetMidiOutDevList() {
    return g_started.load() ? &GetMidiOutDevices() : nullptr;
}

std::uint16_t GetMidiActivityFlags(std::uint32_t windowMs) {
    // Keeps the two documented bits and drops whatever else the core reports.
    return static_cast<std::uint16_t>(MidiDeviceCore().GetMidiActivity(windowMs) & 3u);
}

std::uint32_t ForwardTimeMasterCall(std::int32_t kind) {
    ISeqCore& core = MidiDeviceCore();
    switch (kind) {
    case 0:
        return core.GetClockPosition();
    case 1:
        return core.GetClockIncrement();
    case 2:
        return core.GetClockTicksPerQuarter();
    case 3:
        return static_cast<std::uint32_t>(core.GetSyncPosition());
    default:
        return 0;
    }
}

void RouteTimeAdvise(std::int32_t kind, std::uint32_t timeUs) {
    ISeqCore& core = MidiDeviceCore();
    switch (kind) {
    case 0:
        core.ClockAdvance(timeUs);
        break;
    case 1:
        core.ClockSetPosition(timeUs);
        break;
    case 2:
        core.ClockJump(timeUs);
        break;
    default:
        break;
    }
}

void SetSeqEngineUserPrompt(IUserPrompt* prompt) {
    g_prompt.store(prompt);
}

IUserPrompt* GetSeqEngineUserPrompt() {
    return g_prompt.load();
}

std::uint32_t GetPumpDataMsec() {
    return g_pumpDataMsec;
}

// The option keeps the number as it was given, while the interval in use has passed through
// PumpIntervalFromOption. The running thread is told as well, so no restart is needed.
void SetPumpDataMsec(std::int32_t ms) {
    SetSeqOptionInt(u"PumpDataMsec", ms);
    g_pumpDataMsec = PumpIntervalFromOption(ms);
    PlayThread().SetPumpInterval(g_pumpDataMsec);
}

void SetSecondarySeq(CSeq* seq) {
    g_secondarySeq.store(seq);
}

CSeq* GetSecondarySeq() {
    return g_secondarySeq.load();
}

void NotifyTempoMapChange(ITimeServer* server, std::int32_t ratio) {
    CSeq* seq = ActiveSeq();
    CTimerManager* clock = GetTransport();
    // The map is recognised by its time server: a change in a project that is not the current one
    // must not alter the speed of the clock that is playing.
    if (seq && clock && server && seq->GetTimeServer() == server)
        clock->SetTempoRatio(ratio);
}

std::int32_t* GetTransportPlayingTick(std::int32_t* tick) {
    if (CTimerManager* clock = GetTransport(); clock && tick)
        *tick = clock->GetPlayingTick();
    return tick;
}

// Cut to 16 bits, so the number wraps: pass 65536 reads as 0 again. Compare it for change, not for
// size.
std::uint16_t GetTimerManagerState() { return static_cast<std::uint16_t>(GetRecordTakeNumber() & 0xFFFF); }

std::uint16_t GetTransportPumpStatus() {
    CTimerManager* clock = GetTransport();
    return clock ? clock->GetPumpStatus() : 0;
}

std::int32_t GetMfxLookAhead() {
    // Evaluated on the first call and kept, so a later change of the option takes effect at the
    // next program start.
    static const std::int32_t ticks = [] {
        const std::int32_t v = GetSeqOptionInt(u"MfxLookAhead", kDefaultMfxLookAhead);
        return v < 1 ? kDefaultMfxLookAhead : v;
    }();
    return ticks;
}

std::int64_t GetAutomationPreroll(CSeq* seq) {
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map)
        return 0;
    std::vector<std::int32_t> ids;
    seq->GetTrackIds(&ids, 0);
    // One track with an active effect is enough to make the whole look-ahead count.
    bool effects = false;
    for (const std::int32_t id : ids)
        effects = effects || seq->HasActiveMidiFx(id);
    // The look-ahead is in ticks, so it is measured at the project's slowest tempo, where ticks
    // last longest: 3840 ticks take 2 seconds at 120 beats per minute but 4 seconds at 60.
    return AutomationPrerollTime(effects ? GetMfxLookAhead() : 0,
                                 static_cast<float>(map->GetMinTempo()),
                                 static_cast<std::uint32_t>(GetPumpWindowMsec()), 0, 0);
}

std::int64_t GetAutomationBuffer(CSeq* seq) {
    if (!seq)
        return 0;
    return AutomationBufferTime(static_cast<std::uint32_t>(GetPumpWindowMsec()), 0);
}

std::int64_t GetCurrentAutomationPreroll() {
    return g_started.load() ? GetAutomationPreroll(ActiveSeq()) : 0;
}

CTimerManager* GetTransport() {
    return g_transport.load(std::memory_order_acquire);
}

void SetTransport(CTimerManager* clock) {
    g_transport.store(clock, std::memory_order_release);
}

std::int32_t GetActiveClockSource() {
    CTimerManager* current = GetTransport();
    for (std::int32_t i = 0; current && i < kClockSourceCount; ++i)
        if (GetTimerManager(i) == current)
            return i;
    return kClockSourceCount;
}

// With the defaults of 500 and 100 ms, twice the latency is 200, below the interval, and the
// window stays 500. At a latency of 250 ms, twice that reaches 500 and the window becomes 750. The
// sums are made in 64 bits so that large values cannot overflow before the cast.
std::int32_t PumpWindowMsec(std::uint32_t pumpIntervalMs, std::int32_t outputLatencyMs) {
    const std::int64_t interval = pumpIntervalMs;
    const std::int64_t latency = outputLatencyMs;
    return static_cast<std::int32_t>(2 * latency >= interval ? 3 * latency : interval);
}

std::int32_t GetPumpWindowMsec() {
    return PumpWindowMsec(GetPumpDataMsec(), GetOutputLatencyMsec());
}

void SetOutputLatencyMsec(std::int32_t ms) {
    g_outputLatencyMs.store(ms);
}

std::int32_t GetOutputLatencyMsec() {
    return g_outputLatencyMs.load();
}

HRESULT SetTransportListener(IVexilTransport* listener) {
    // Assigning releases the old listener and takes a reference to the new one; the test spares
    // that when nothing changes.
    if (g_listener.Get() != listener)
        g_listener = listener;
    return S_OK;
}

HRESULT GetTransportListener(IVexilTransport** listener) {
    if (!listener)
        return E_POINTER;
    *listener = g_listener.Get();
    if (*listener)
        (*listener)->AddRef();
    return S_OK;
}

platform::Event& EngineInputWake() {
    return InputWake();
}

// The thread object is bound on first use to the wake event the core signals and to the work
// object above; both are function statics as well.
CPlayThread& PlayThread() {
    static CPlayThread thread(PlayWake(), ThePlayWork());
    return thread;
}

CInputThread& InputThread() {
    static CInputThread thread(InputWake(), TheInputWork());
    return thread;
}

CImmediateEventList& ImmediateEvents() {
    static CImmediateEventList list;
    return list;
}

CAutomationLink& AutomationLink() {
    static CAutomationLink link;
    return link;
}

// --- The core's host ------------------------------------------------------------------------

void CSeqHost::SnapFramesToSixteenth(std::int32_t* frames, std::int32_t* ticks) {
    CSeq* seq = ActiveSeq();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map) {
        *frames = 0;
        *ticks = 0;
        return;
    }
    // Rounded up so that the result is not before the given frame. The frame is then recomputed
    // from the snapped tick, which keeps the two outputs in agreement.
    std::int64_t tick = map->FramesToTicks(*frames, CTempoMap::kRoundUp);
    // Up to a whole sixteenth, also for positions before zero.
    const std::int64_t rest = ((tick % kTicksPerSixteenth) + kTicksPerSixteenth) % kTicksPerSixteenth;
    // Tick 250 has a rest of 10 and moves to 480. Tick -250 has a rest of 230 and moves up to
    // -240; a plain remainder would have been -10 and led to the wrong grid line.
    if (rest != 0)
        tick += kTicksPerSixteenth - rest;
    *ticks = static_cast<std::int32_t>(tick);
    *frames = map->TicksToFrames(*ticks, CTempoMap::kRoundNearest);
}

std::int32_t CSeqHost::GetDelayToNextFrame(std::int32_t ticks, std::int32_t* frames) {
    CSeq* seq = ActiveSeq();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map) {
        *frames = 0;
        return -1;
    }
    const std::int32_t tickSamples = map->TicksToSamples(ticks, 0);
    *frames = map->TicksToFrames(ticks, CTempoMap::kRoundUp);
    // Frame numbers include the project's SMPTE offset while sample positions do not, so the
    // offset comes off before the conversion.
    const std::int64_t frameSamples = map->FramesToSamples(*frames - map->GetSmpteOffset());
    const std::int32_t rate = seq->GetSampleRate();
    if (rate <= 0)
        return 0;
    // Samples become milliseconds: 441 samples at 44100 per second give 10.
    return MulDiv(static_cast<std::int32_t>(frameSamples - tickSamples), 1000, rate);
}

void CSeqHost::EchoMidiInput(std::uint32_t message, std::uint32_t inputDevice) {
    CSeq* seq = ActiveSeq();
    if (!seq)
        return;
    const std::int32_t count = seq->GetTrackCount(0);
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(position, &track)) || !track || track->IsSpecial())
            continue;
        // A strip with a negative port is left out, as are special tracks above.
        if (track->GetStrip().port >= 0)
            track->GetStrip().RouteInputEcho(message, inputDevice);
    }
}

std::uint32_t CSeqHost::GetTickTime(std::int32_t ticks) {
    CSeq* seq = ActiveSeq();
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map || map->GetEntryCount() == 0)
        return 0;
    const CTempoEntry* entry = map->GetEntry(map->FindEntryByTick(ticks));
    // With 960 ticks to the quarter, microseconds per quarter times ticks is already in 1/960
    // microseconds, so no division is needed. At 120 beats per minute, 480 ticks give 500000 × 480
    // = 240000000, which is 250000 microseconds.
    const std::int64_t micros = TempoToMicrosPerQuarter(entry->tempo);
    const std::uint64_t time =
        entry->time + static_cast<std::uint64_t>(micros * (static_cast<std::int64_t>(ticks) - entry->tick));
    // The low 32 bits wrap about every 4.47 seconds, so values are good for differences between
    // near ticks, not as absolute times.
    return static_cast<std::uint32_t>(time);
}

CSeqHost& SeqHost() {
    static CSeqHost host;
    return host;
}
