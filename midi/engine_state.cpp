#include "midi/engine_state.h"

#include "interfaces/audio_bus.h"
#include "interfaces/effects_bin.h"
#include "interfaces/fx_chain.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/mfx_host.h"
#include "interfaces/midi_fx_context.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/seq_core.h"
#include "interfaces/synth_rack.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "midi/click/metronome_audio.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/engine_settings.h"
#include "midi/engine/engine_threads.h"
#include "midi/engine/mmc_output.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/tick_units.h"
#include "midi/engine/transport_control.h"
#include "model/clock/clock_services.h"
#include "model/clock/time_advise.h"
#include "model/clock/timer_manager.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/track.h"
#include "model/time/tempo_map.h"

namespace {

// The notification a project's plug-ins get when it becomes current.
constexpr GUID kProjectActivatedEvent =
    platform::com::guidOf("9DD48DE1-9F3F-4E80-BCB5-4482A5B5240A");

// The soft synths of the project's rack let go of their host, or take the
// project's host context (each synth gets its own reference). A synth that
// joined is registered with the context, which hands it the callback its
// MIDI output comes back through.
void BindSynths(CSeq* seq, bool bind) {
    ISynthRack* rack = seq->GetSynthRack();
    if (!rack)
        return;
    IMidiFxContext* context = seq->GetMidiFxContext();
    const std::int32_t count = rack->GetSynthCount();
    for (std::int32_t i = 0; i < count; ++i) {
        IMfxSoftSynth* input = rack->GetSynthMidiInput(i);
        if (!input)
            continue;
        if (!bind) {
            input->Disconnect();
        } else if (context) {
            context->AddRef();
            if (FAILED(input->Connect(context)))
                context->Release();
            else
                context->RegisterSynthInput(input);
        }
        input->Release();
    }
}

// The audio click's player, when the project clicks through it.
CMetronomeAudio* AudioClickPlayer(CSeq* seq) {
    CMetronome* metronome = seq->GetMetronome();
    if (!metronome || !metronome->m_audioClickOn)
        return nullptr;
    auto* click = dynamic_cast<CMetronomeAudio*>(metronome->GetAudio());
    return click && click->HasPlayer() ? click : nullptr;
}

// Every instantiated effect plug-in of the project that takes the host:
// those of each audio track's source effects, in track order, then those of
// the effects chains of the topology's aux buses. `visit` gets each plug-in
// object (no reference handed over).
template <typename Visit>
void ForEachHostedEffect(CSeq* seq, Visit visit) {
    // Without a topology the project has neither track order nor buses.
    ITopologyManager* topology = seq->GetTopology();
    if (!topology)
        return;
    const std::int32_t tracks = seq->GetTrackCount(0);
    for (std::int32_t position = 0; position < tracks; ++position) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(position, &track)) || !track || !track->IsAudioTrack())
            continue;
        IFxChain* chain = nullptr;
        if (!track->GetStrip().GetFxContainer(&chain, FALSE, seq) || !chain)
            continue;
        const std::int32_t count = chain->GetPlugInCount();
        for (std::int32_t i = 0; i < count; ++i) {
            platform::com::ComPtr<IUnknown> plugIn;
            if (chain->GetPlugInFilter(i, plugIn.GetAddressOf()) && plugIn)
                visit(plugIn.Get());
        }
    }
    std::uint32_t buses = 0;
    if (FAILED(topology->GetBusCount(&buses, IAudioBus::kAuxBus)))
        return;
    for (std::uint32_t b = 0; b < buses; ++b) {
        IAudioBus* bus = nullptr;
        if (FAILED(topology->GetBusByIndex(b, IAudioBus::kAuxBus, &bus)) || !bus)
            continue;
        IEffectsBin* bin = bus->GetEffectsBin();
        if (!bin)
            continue;
        const std::int32_t count = bin->GetEffectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            PlugInReference reference;
            platform::com::ComPtr<IUnknown> plugIn;
            if (SUCCEEDED(bin->GetEffectReference(i, &reference)) &&
                SUCCEEDED(bin->GetEffectObject(i, plugIn.GetAddressOf())) && plugIn)
                visit(plugIn.Get());
        }
    }
}

// The effect plug-ins and the audio click of the project let go of the
// host, or take the project's host context: an effect through its
// host-context interface (the context's input callback, null to let go),
// the click player through its soft-synth face. Plug-ins that answer
// neither are left alone.
void BindEffects(CSeq* seq, bool bind) {
    IMidiFxContext* context = seq->GetMidiFxContext();
    if (CMetronomeAudio* click = AudioClickPlayer(seq)) {
        if (!bind)
            click->Disconnect();
        else if (context)
            click->Connect(context);
    }
    platform::com::ComPtr<IMfxInputCallback> host;
    if (bind) {
        if (!context || FAILED(context->QueryInterface(platform::com::uuidof<IMfxInputCallback>(),
                                                       platform::com::ppvArg(host.GetAddressOf()))) ||
            !host)
            return;
    }
    ForEachHostedEffect(seq, [&](IUnknown* plugIn) {
        platform::com::ComPtr<IMfxHostContext> face;
        if (SUCCEEDED(plugIn->QueryInterface(platform::com::uuidof<IMfxHostContext>(),
                                             platform::com::ppvArg(face.GetAddressOf()))) &&
            face)
            face->SetInputCallback(host.Get());
    });
}

// The clock a project's clock source asks for; the audio clock only with an
// open audio layer and audio to play (or a ready render engine). Null for an
// unknown source.
CTimerManager* ChooseClock(CSeq* seq) {
    const std::int32_t source = seq->GetClockSource();
    if (source < CTimerManager::kInternal || source > CTimerManager::kAudio)
        return nullptr;
    if (source == CTimerManager::kAudio) {
        IAudioTransportFacade* audio = GetAudioTransportFacade();
        const bool open = audio && audio->IsAudioEngineOpen();
        if (!open || !(seq->UsesAudio() || audio->IsRenderEngineReady()))
            return GetTimerManager(CTimerManager::kInternal);
    }
    return GetTimerManager(source);
}

// Which time objects link the audio layer to the core: the time advise as
// the sink under the audio clock, else the time master.
void LinkAudioTime(CTimerManager* clock) {
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    if (!audio)
        return;
    const std::int32_t flag = clock->GetKind() != CTimerManager::kMidi ? 1 : 0;
    if (clock->GetKind() == CTimerManager::kAudio)
        audio->SetAudioSyncPartners(&GetTimeAdvise(), nullptr, flag);
    else
        audio->SetAudioSyncPartners(nullptr, &GetTimeMaster(), flag);
}

// The project's loop goes to the audio layer when the clock can loop.
void HandAudioLoop(CSeq* seq, CTimerManager* clock) {
    IAudioTransportFacade* audio = GetAudioTransportFacade();
    if (!audio)
        return;
    // One setting of the loop: the user may move it meanwhile.
    const CSeq::LoopPoints loop = seq->ReadLoopPoints();
    CTempoMap* map = seq->GetTempoMap();
    if (clock->CanLoop() && loop.on && map)
        audio->SetAudioLoop(map->TicksToSamples(WholeTicks(loop.from), 0),
                            map->TicksToSamples(WholeTicks(loop.thru), 0));
    else
        audio->ClearAudioLoop();
}

}  // namespace

ISeqCore* CEngineState::Core() {
    if (ISeqCore* core = m_core.load())
        return core;
    return IsSequencerEngineStarted() ? &MidiDeviceCore() : nullptr;
}

HRESULT CEngineState::SetCurrentSeq(CSeq* seq, std::int32_t keepRouting) {
    if (!IsSequencerEngineStarted()) {
        m_currentSeq.store(seq, std::memory_order_release);
        return S_OK;
    }
    return ActivateSeq(seq, keepRouting) ? S_OK : S_FALSE;
}

BOOL CEngineState::ActivateSeq(CSeq* seq, BOOL keepRouting) {
    if (IsPlaying())
        return 0;
    ISeqCore& core = MidiDeviceCore();
    if (CTimerManager* clock = GetTransport()) {
        core.SetInputActive(0);
        InputThread().Pause();
        clock->Deactivate();
    }
    CSeq* old = GetCurrentSeq();
    if (old) {
        BindSynths(old, false);
        BindEffects(old, false);
    }
    // A project that becomes current tells its plug-ins (not when it is
    // current already).
    if (seq && seq != old) {
        if (IMidiFxContext* context = seq->GetMidiFxContext())
            context->NotifyEvent(kProjectActivatedEvent, 0, 0);
    }

    m_currentSeq.store(seq, std::memory_order_release);
    if (!seq) {
        if (IAudioTransportFacade* audio = GetAudioTransportFacade())
            audio->DetachActiveAudioDocument();
        SetTransport(nullptr);
        return 1;
    }
    BindSynths(seq, true);
    BindEffects(seq, true);

    CTimerManager* clock = ChooseClock(seq);
    if (!clock) {
        SetTransport(nullptr);
        m_currentSeq.store(nullptr, std::memory_order_release);
        return 0;
    }
    SetTransport(clock);
    LinkAudioTime(clock);
    clock->SetSampleRate(seq->GetSampleRate());
    if (ISeqAudBridge* bridge = seq->GetAudioBridge())
        bridge->SetDocumentActive(keepRouting);
    HandAudioLoop(seq, clock);

    ::ApplyInputProps(seq->GetInputProps());
    ::ApplyOutputProps(seq->GetOutputProps());
    MmcOutput().SendReset(seq);
    MmcOutput().SendSetup(seq);

    if (seq != m_lastActivated) {
        m_lastActivated = seq;
        seq->SetFirstActivation(1);
    }
    if (!keepRouting)
        seq->UpdatePortRouting();

    const BOOL active = clock->Activate();
    if (active) {
        core.SetInputActive(1);
        InputThread().Resume();
    }
    return active;
}

void CEngineState::ApplyInputProps(const CSeqInputProps& props) {
    if (IsSequencerEngineStarted())
        ::ApplyInputProps(props);
}

void CEngineState::ApplyOutputProps(const CSeqOutputProps& props) {
    if (!IsSequencerEngineStarted())
        return;
    // Machines that follow the project hear the set-up again before the
    // sync outputs change (the project's record already holds the new one).
    CSeq* seq = GetCurrentSeq();
    MmcOutput().SendReset(seq);
    MmcOutput().SendSetup(seq);
    ::ApplyOutputProps(props);
}

void CEngineState::UpdateTrackRouting(CTrack* track) {
    if (IsSequencerEngineStarted())
        ::UpdateTrackRouting(track);
}

void CEngineState::UpdateSeqRouting(CSeq* seq) {
    if (IsSequencerEngineStarted())
        ::UpdateSeqRouting(seq);
}

BOOL CEngineState::GetPunchRange(std::int32_t* from, std::int32_t* to) {
    if (!m_punchOn.load(std::memory_order_acquire))
        return 0;
    if (from)
        *from = m_punchFrom.load(std::memory_order_relaxed);
    if (to)
        *to = m_punchTo.load(std::memory_order_relaxed);
    return 1;
}

void CEngineState::SetPunchRange(BOOL on, std::int32_t from, std::int32_t to) {
    m_punchFrom.store(from, std::memory_order_relaxed);
    m_punchTo.store(to, std::memory_order_relaxed);
    m_punchOn.store(on != 0, std::memory_order_release);
}

BOOL CEngineState::SelectAudioClockForResync() {
    if (m_audioClockAvailable.load())
        m_transportClock.store(kClockAudio);
    m_clockResync[0].store(true);
    m_clockResync[1].store(true);
    return m_transportClock.load() == kClockAudio ? 1 : 0;
}

void CEngineState::SetNowWhileStopped() {
    CSeq* seq = GetCurrentSeq();
    if (seq == nullptr || IsPlaying() || !seq->IsConnected())
        return;
    ITimeServer* timeServer = seq->GetTimeServer();
    if (timeServer == nullptr)
        return;
    // The now time as the project last placed it, handed to its clock again even when the
    // clock believes it is there; the core then resyncs to it.
    LockEngine();
    timeServer->SetNow(CXTime(timeServer, seq->GetNowTicks()).GetSeconds());
    UnlockEngine();
    ResyncCore();
}

BOOL CEngineState::TakeClockResyncRequests() {
    const bool first = m_clockResync[0].exchange(false);
    const bool second = m_clockResync[1].exchange(false);
    return (first || second) ? 1 : 0;
}

void CEngineState::SetPendingLocate(std::int32_t startTicks, std::int32_t endTicks) {
    if (startTicks < 0 || endTicks <= startTicks)
        return;
    m_pendingLoop.store((std::uint64_t(std::uint32_t(startTicks)) << 32) | std::uint32_t(endTicks));
    m_pendingLocate.store(true);
}

BOOL CEngineState::GetPendingLocate(std::int32_t* startTicks, std::int32_t* endTicks) {
    const std::uint64_t loop = m_pendingLoop.load();
    if (!m_pendingLocate.load())
        return FALSE;
    if (startTicks)
        *startTicks = std::int32_t(loop >> 32);
    if (endTicks)
        *endTicks = std::int32_t(loop & 0xFFFFFFFFu);
    return TRUE;
}

void CEngineState::SetCoreLoop(BOOL enabled, std::int32_t from, std::int32_t thru) {
    if (ISeqCore* core = Core())
        core->SetLoopRange(enabled ? 1 : 0, from, thru);
}

IEditedProject* CEngineState::GetCurrentProject() {
    return GetCurrentSeq();
}

void CEngineState::ResumeTransport() {
    if (GetCurrentSeq() != nullptr)
        m_transportRunning.store(true);
}

void CEngineState::StopPlayback(std::int32_t) {
    m_transportRunning.store(false);
    // While the engine runs on this state its transport stops the core too.
    if (CTransportControl* transport = GetTransportControl(); transport && IsSequencerEngineStarted())
        transport->StopPlaybackNow(false);
    SetPlaying(0);
}

void CEngineState::StartPlayback(std::int32_t, std::int32_t) {
    if (GetCurrentSeq() == nullptr)
        return;
    m_transportRunning.store(true);
    if (CTransportControl* transport = GetTransportControl(); transport && IsSequencerEngineStarted()) {
        transport->StartPlayback(nullptr);
        return;
    }
    SetPlaying(1);
}

HRESULT CEngineState::ReattachProject(IEditedProject* project) {
    if (project == nullptr)
        return E_POINTER;
    // The transport plays projects only; the pausers re-attach the current one.
    if (project != GetCurrentProject())
        return E_INVALIDARG;
    return SetCurrentSeq(GetCurrentSeq(), 1);
}
