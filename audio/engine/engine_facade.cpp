/*
 * Presents the audio engine to the rest of the program by checking arguments and state, taking the
 * render engine's lock where needed and passing the call on. The device table is there from
 * construction, while the render engine is set later, so calls that depend on it test for null
 * first. Failures found here go through FacadeStored, which records them as the last audio error;
 * some forwarded results are returned without that step. Scrubbing is the one part with its own
 * sequence: ScrubTo either moves the target of a sounding scrub or restarts the scrub through
 * SetScrub.
 */
#include "audio/engine/engine_facade.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "audio/data/aud_track.h"
#include "audio/data/aud_transport.h"
#include "audio/data/file_ref.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/engine/engine_graph_values.h"
#include "audio/engine/load_meters.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/aud_time_link.h"
#include "interfaces/audio_source.h"
#include "interfaces/plugin_inventory.h"
#include "interfaces/topology_manager.h"
#include "platform/system/text.h"

namespace {

// Success leaves the last stored error as it was, so only failures reach SetLastAudioError.
HRESULT FacadeStored(HRESULT status) {
    if (FAILED(status)) {
        SetLastAudioError(status);
    }
    return status;
}

// The second choice of a two-channel input is its stereo pair.
constexpr std::int32_t kStereoPairChoice = 2;

}  // namespace

// Root and table are held by reference and must outlive this object; the configuration may be
// null, and its users below fall back to defaults.
CEngine::CEngine(IUnknown& root, CWaveDeviceTable& table, CConfig* config)
    : root_(root), table_(table), config_(config) {}

// Uses the table, which therefore has to be destroyed after the facade.
CEngine::~CEngine() {
    table_.FreeDeviceBlocks();
}

HRESULT CEngine::NoEngine() {
    return FacadeStored(E_FAIL);
}

HRESULT CEngine::QueryInterface(REFIID riid, void** out) {
    return root_.QueryInterface(riid, out);
}
// The facade has no count of its own: references taken on it keep the root alive, and releasing
// the last one never deletes the facade directly.
ULONG CEngine::AddRef() {
    return root_.AddRef();
}
ULONG CEngine::Release() {
    return root_.Release();
}

HRESULT CEngine::OpenDevices() {
    // Stays empty when there is no render engine yet; otherwise it holds the engine's lock until
    // the return, so the recount below is covered too.
    std::unique_lock<std::recursive_mutex> lock;
    if (render_ != nullptr) {
        lock = std::unique_lock<std::recursive_mutex>(render_->Lock());
    }
    const HRESULT hr = table_.Open();
    // Opening may rebuild the enabled-device tables: the graph's count follows them.
    if (graphValues_ != nullptr) {
        graphValues_->CountEnabledOutputs();
    }
    // Without a current core the result is E_FAIL, whatever Open returned.
    if (GetCurrentWaveCore() == nullptr) {
        return NoEngine();
    }
    return FacadeStored(hr);
}

GUID* CEngine::GetSampleFormatId(GUID* id) {
    if (id != nullptr) {
        *id = kSampleFormatId;
    }
    return id;
}

// Hands out the scrub or the plug-in face of this same object without AddRef, so the caller gains
// no reference by the call. Each face needs its cast, because the base classes lie at different
// addresses within the object.
HRESULT CEngine::GetSubInterface(REFIID riid, void** face) {
    if (face == nullptr) {
        return FacadeStored(E_POINTER);
    }
    if (riid == platform::com::uuidof<IScrub>()) {
        *face = static_cast<IScrub*>(this);
        return S_OK;
    }
    if (riid == platform::com::uuidof<IFxFactory>()) {
        *face = static_cast<IFxFactory*>(this);
        return S_OK;
    }
    *face = nullptr;
    return FacadeStored(E_NOINTERFACE);
}

std::int32_t CEngine::GetOutputCount() {
    return table_.OutputCount();
}

std::int32_t CEngine::GetOutputChannels(std::int32_t output) {
    if (config_ == nullptr) {
        return 2;
    }
    CDeviceTables& tables = config_->Tables();
    std::int32_t number = 0;
    if (output >= 0 && tables.enabledOutputCount > 0) {
        // Outputs beyond the enabled ones wrap round: with 3 enabled, output 4 reads entry 1. A
        // negative output, or none enabled, keeps number 0 and so ends at the first profile.
        number = tables.enabledOutputs[output % tables.enabledOutputCount].profile;
    }
    return tables.Profile(CDeviceTables::IndexOfNumber(number)).channelCount;
}

std::int32_t CEngine::GetInputChoiceCount() {
    return table_.GetInputChoiceCount();
}

// The table gives the input's first choice number, and the distance from it tells the kind: on a
// two-channel input starting at choice 3, choices 3 and 4 are one channel wide and choice 5 is the
// pair. An unknown choice counts as one channel.
std::int32_t CEngine::GetInputChoiceWidth(std::int32_t choice) {
    std::int32_t first = 0;
    CWaveInDev* input = table_.FindInputOfChoice(choice, &first);
    if (input == nullptr) {
        return 1;
    }
    // Only a two-channel input has a third choice.
    return choice - first == kStereoPairChoice ? 2 : 1;
}

// Counts channels, not choices: one mono and two stereo inputs offer 1 + 3 + 3 = 7 choices but
// give 1 + 2 + 2 = 5 channels.
std::int32_t CEngine::GetEnabledInputChannelCount() {
    std::int32_t channels = 0;
    for (std::int32_t input = 0; input < table_.InputCount(); ++input) {
        // A two-channel input offers three choices (left, right and the pair).
        channels += table_.GetInputChoices(input, nullptr) == 1 ? 1 : 2;
    }
    return channels;
}

HRESULT CEngine::GetOutputName(std::int32_t output, WCHAR* buffer, std::int32_t capacity) {
    return table_.GetOutputName(output, buffer, capacity);
}

HRESULT CEngine::GetInputChoiceName(std::int32_t choice, WCHAR* buffer, std::int32_t capacity) {
    return table_.GetInputChoiceName(choice, buffer, capacity);
}

std::int32_t CEngine::GetInputChoiceDriver(std::int32_t choice) {
    return table_.GetInputChoiceDriver(choice);
}

std::int32_t CEngine::IsValidSampleRate(std::int32_t rate) {
    return CWaveDeviceTable::IsValidSampleRate(rate) ? 1 : 0;
}

std::int32_t CEngine::IsValidBitDepth(std::int32_t bits) {
    return CWaveDeviceTable::IsValidBitDepth(bits) ? 1 : 0;
}

HRESULT CEngine::SelectFormat(std::int32_t rate, std::int32_t) {
    // The engine works at the configured depth whatever the caller asks.
    std::int32_t bits = 16;
    if (config_ == nullptr || FAILED(config_->GetBitsPerSample(&bits))) {
        // Set again because a failed getter may have left something else in the variable.
        bits = 16;
    }
    std::unique_lock<std::recursive_mutex> lock;
    if (render_ != nullptr) {
        lock = std::unique_lock<std::recursive_mutex>(render_->Lock());
    }
    return FacadeStored(table_.ChangeFormat(rate, bits));
}

// Returns 0 when there is no configuration.
std::int32_t CEngine::GetDefaultSampleRate() {
    std::int32_t rate = 0;
    if (config_ != nullptr) {
        config_->GetDefaultSampleRate(&rate);
    }
    return rate;
}

std::int32_t CEngine::GetFileBitDepth() {
    std::int32_t bits = 0;
    if (config_ != nullptr) {
        config_->GetFileBitDepth(&bits);
    }
    return bits;
}

// The track arrives as an untyped pointer and is cast unchecked, so callers must pass a CAudTrack.
// The lock is held while the recorder moves the events.
HRESULT CEngine::MoveTakeEvents(std::int32_t choice, void* audioTrack) {
    if (render_ == nullptr || render_->Recorder() == nullptr) {
        return FacadeStored(E_UNEXPECTED);
    }
    std::lock_guard<std::recursive_mutex> lock(render_->Lock());
    // The recorder stores its own failures.
    return render_->Recorder()->MoveTakeEvents(choice, static_cast<CAudTrack*>(audioTrack));
}

HRESULT CEngine::GetRecordSource(std::int32_t choice, IAudioRecordSource** source) {
    if (source == nullptr) {
        return FacadeStored(E_POINTER);
    }
    *source = nullptr;
    if (render_ == nullptr || render_->Recorder() == nullptr) {
        return FacadeStored(E_UNEXPECTED);
    }
    std::lock_guard<std::recursive_mutex> lock(render_->Lock());
    const std::int32_t choices = render_->Recorder()->SlotCount();
    // Also keeps the modulo below from dividing by zero. The second addition there brings negative
    // choices into range: with 4 slots, -1 becomes 3 and 6 becomes 2.
    if (choices <= 0) {
        return FacadeStored(E_UNEXPECTED);
    }
    // Choices are taken modulo the recorder's, as arming takes them.
    return render_->Recorder()->GetRecordSource(((choice % choices) + choices) % choices, source);
}

// Both pointers are cast unchecked, so they must have been made from exactly these two types
// before becoming void pointers.
HRESULT CEngine::SetSyncTargets(void* positionSink, void* syncMaster, std::int32_t flag) {
    table_.SetSyncTargets(static_cast<CAudTimeAdvise*>(positionSink),
                          static_cast<CAudTimeMaster*>(syncMaster), flag);
    return S_OK;
}

HRESULT CEngine::GetAdvise(void** advise) {
    if (advise == nullptr) {
        return FacadeStored(E_INVALIDARG);
    }
    CWaveCore* core = GetCurrentWaveCore();
    if (core == nullptr) {
        *advise = nullptr;
        return NoEngine();
    }
    *advise = core->GetAdvise();
    return S_OK;
}

// Works only from the running state: with no render engine, an unreadable state or another state
// it fails with E_UNEXPECTED and starts nothing.
HRESULT CEngine::StartTransport() {
    std::int32_t state = IAudioRenderEngine::kStopped;
    if (render_ == nullptr || FAILED(render_->GetState(&state)) ||
        state != IAudioRenderEngine::kRunning) {
        return FacadeStored(E_UNEXPECTED);
    }
    return render_->StartTransport();
}

// With keep 0 and a renderable graph, either just the transport stops or, when the configuration
// asks for flushing, the devices are closed and brought up again. In other cases, a non-zero keep
// included, the devices are closed and stay so. The load timers are reset even when there is no
// render engine.
HRESULT CEngine::StopEngine(std::int32_t keep) {
    ResetLoadTimers();
    if (render_ == nullptr) {
        return NoEngine();
    }
    std::lock_guard<std::recursive_mutex> hold(render_->Lock());
    ITopologyManager* topology = render_->GetTopology();
    if (keep == 0 && topology != nullptr && topology->IsRenderable()) {
        std::int32_t flush = 0;
        if (config_ != nullptr) {
            config_->GetFlushOnStop(&flush);
        }
        if (flush == 0) {
            return render_->StopTransport();
        }
        // Flushing: the devices start again from empty buffers, without the
        // transport.
        HRESULT hr = render_->CloseDevicesAndStop();
        // Each step runs only if the one before succeeded, and the first failure is returned with
        // the later steps left out. The order matters: the graph is rebuilt while the devices are
        // closed, and the source is primed before anything runs. A graph without a root source
        // skips the priming.
        if (SUCCEEDED(hr)) {
            hr = FacadeStored(topology->RebuildGraphFor(0));
        }
        if (SUCCEEDED(hr)) {
            hr = render_->PrepareDevices(1);
        }
        if (SUCCEEDED(hr)) {
            if (IAudioSource* source = topology->GetRootSource()) {
                hr = FacadeStored(source->Prime());
            }
        }
        if (SUCCEEDED(hr)) {
            hr = render_->Run();
        }
        if (SUCCEEDED(hr)) {
            hr = FacadeStored(table_.Start(0));
        }
        return hr;
    }
    return render_->CloseDevicesAndStop();
}

// Compared with S_OK itself, since a success code such as S_FALSE would pass a SUCCEEDED test.
std::int32_t CEngine::IsTransportRunning() {
    return GetActiveAudioDocument() != nullptr && render_ != nullptr &&
                   render_->IsStreaming() == S_OK
               ? 1
               : 0;
}

// Requires both a running render engine and a recorder that reports recording; a missing part or a
// state that cannot be read counts as not recording.
std::int32_t CEngine::IsRecording() {
    std::int32_t state = IAudioRenderEngine::kStopped;
    return render_ != nullptr && SUCCEEDED(render_->GetState(&state)) &&
                   state == IAudioRenderEngine::kRunning && render_->Recorder() != nullptr &&
                   render_->Recorder()->IsRecording()
               ? 1
               : 0;
}

HRESULT CEngine::SetPosition(std::int32_t position, std::int32_t) {
    return render_ != nullptr ? render_->SetPosition(position) : NoEngine();
}

// With a render engine, the lock is only tried, so a caller never waits here for a device change
// to finish. The mutex is recursive, so a thread that already holds it can still get the live
// position.
HRESULT CEngine::GetPosition(std::int32_t* position) {
    if (position == nullptr) {
        return FacadeStored(E_INVALIDARG);
    }
    if (render_ == nullptr) {
        *position = table_.GetPosition();
        return S_OK;
    }
    // The play thread asks while the user interface may be moving the
    // devices from one state to another under the engine's lock: the
    // position is then the stored one, as the table answers while busy.
    std::unique_lock<std::recursive_mutex> lock(render_->Lock(), std::try_to_lock);
    *position = lock.owns_lock() ? table_.GetPosition() : table_.StoredPosition();
    return S_OK;
}

HRESULT CEngine::SetPunchRange(std::int32_t in, std::int32_t out) {
    if (render_ == nullptr || render_->Recorder() == nullptr) {
        return NoEngine();
    }
    // The range must not change under a running recording.
    if (render_->IsStreaming() == S_OK) {
        return FacadeStored(E_FAIL);
    }
    return FacadeStored(render_->Recorder()->SetPunchRange(in, out));
}

// Refused while streaming, under the same rule as SetPunchRange.
HRESULT CEngine::ClearPunchRange() {
    if (render_ == nullptr || render_->Recorder() == nullptr) {
        return NoEngine();
    }
    if (render_->IsStreaming() == S_OK) {
        return FacadeStored(E_FAIL);
    }
    render_->Recorder()->ClearPunchRange();
    return S_OK;
}

HRESULT CEngine::StartRecording() {
    return render_ != nullptr ? render_->StartRecording() : NoEngine();
}

HRESULT CEngine::StopRecording() {
    return render_ != nullptr ? render_->StopRecording() : NoEngine();
}

HRESULT CEngine::SetLoopRange(std::int32_t start, std::int32_t end) {
    return FacadeStored(table_.SetEngineLoopRange(start, end));
}

// A start and end of -1 stand for no loop in the table's call.
HRESULT CEngine::ClearLoopRange() {
    return FacadeStored(table_.SetEngineLoopRange(-1, -1));
}

// Gives 0 with S_OK when the table has no sync record or there is no core, so 0 alone does not
// show that a value was read.
HRESULT CEngine::GetNotifyValue(std::int32_t* value) {
    if (value == nullptr) {
        return FacadeStored(E_POINTER);
    }
    CWaveCore* core = GetCurrentWaveCore();
    *value = table_.SyncRecord() != nullptr && core != nullptr
                 ? static_cast<std::int32_t>(core->m_sync.notifyValue.load())
                 : 0;
    return S_OK;
}

// If a file cannot be opened again, the call ends here and the engine is not started.
HRESULT CEngine::PrepareAt(std::int32_t position, std::int32_t noRecording) {
    if (render_ == nullptr) {
        return NoEngine();
    }
    // The project's audio files closed since the last play are read again
    // before anything streams from them.
    if (const HRESULT hr = CFileRef::OpenClosedFiles(); FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    return render_->StartAt(position, noRecording != 0, true);
}

HRESULT CEngine::FinishTakes() {
    if (render_ == nullptr || render_->Recorder() == nullptr) {
        return NoEngine();
    }
    std::lock_guard<std::recursive_mutex> lock(render_->Lock());
    // The recorder stores its own failures.
    return render_->Recorder()->FinishTakes();
}

// Switches scrubbing on or off under the engine's lock, restarting the devices either way or
// leaving them closed. The mutex is recursive, which lets ScrubTo call this while holding it.
HRESULT CEngine::SetScrub(std::int32_t on, std::int32_t position) {
    if (render_ == nullptr) {
        return NoEngine();
    }
    std::lock_guard<std::recursive_mutex> hold(render_->Lock());
    IAudioSource* source = nullptr;
    if (ITopologyManager* topology = render_->GetTopology()) {
        source = topology->GetRootSource();
    }
    if (on == 0) {
        if (source != nullptr) {
            source->SetTransportFlag(0);
        }
        // Cleared under the lock, so a ScrubTo waiting for that lock finds the scrub ended when it
        // checks again.
        table_.SetScrub(false);
        render_->CloseDevicesAndStop();
        if (source != nullptr) {
            source->Seek(0);
        }
        return S_OK;
    }
    // The table is put into scrub mode before the devices are closed and started again, so the
    // restart already takes place in that mode.
    table_.SetScrub(true);
    render_->CloseDevicesAndStop();
    render_->StartAt(position, false, true);
    render_->StartTransport();
    if (source != nullptr) {
        source->SetTransportFlag(1);
    }
    return S_OK;
}

// Takes scrubLock_ first and the engine's lock second. Code that already holds the engine's lock
// must not call this, or it could block against another thread that is here waiting for that lock.
HRESULT CEngine::ScrubTo(std::int32_t position) {
    std::lock_guard<std::mutex> lock(scrubLock_);
    if (!table_.IsScrubbing()) {
        return FacadeStored(E_FAIL);
    }
    if (render_ == nullptr) {
        return NoEngine();
    }
    // The cheap path: while the scrub is sounding and the engine runs, only the target moves and
    // nothing restarts.
    if (render_->IsSound() != 0 && render_->IsRunning() == S_OK) {
        table_.SetScrubTarget(position);
        return S_OK;
    }
    // Restarting the scrub stops and starts the engine. Another thread may
    // end the scrub or start playback meanwhile, so the state is checked
    // again under the engine's lock and held until the restart is complete:
    // a scrub the user has ended is never started again, and nobody sees
    // the engine stopped halfway through the restart.
    std::lock_guard<std::recursive_mutex> hold(render_->Lock());
    if (!table_.IsScrubbing()) {
        return FacadeStored(E_FAIL);
    }
    // Without sound the scrub is fully ended first, which also seeks the source to 0; SetScrub(1)
    // then turns the scrub mode back on. With sound but no running engine, the second call alone
    // restarts it.
    if (render_->IsSound() == 0) {
        SetScrub(0, position);
    }
    SetScrub(1, position);
    return S_OK;
}

// Answers 0 when the configuration or its inventory is missing, which makes GetInfo refuse every
// index.
std::int32_t CEngine::GetCount() {
    IPlugInInventory* inventory = config_ != nullptr ? config_->PlugInInventory() : nullptr;
    return inventory != nullptr ? inventory->GetPlugInCount() : 0;
}

// Valid indexes run from 0 to GetCount() - 1. The caller's entry is filled only after the
// inventory has answered, so on failure it is left untouched.
HRESULT CEngine::GetInfo(std::int32_t index, PlugInRef* info) {
    if (info == nullptr) {
        return FacadeStored(E_POINTER);
    }
    IPlugInInventory* inventory = config_ != nullptr ? config_->PlugInInventory() : nullptr;
    if (inventory == nullptr || index < 0 || index >= inventory->GetPlugInCount()) {
        return FacadeStored(E_INVALIDARG);
    }
    GUID classId{};
    std::u16string name;
    if (const HRESULT hr = inventory->GetPlugIn(index, &classId, &name); FAILED(hr)) {
        return FacadeStored(hr);
    }
    FillPlugInRefEntry(info, classId, name);
    return S_OK;
}
