/*
 * Puts a fixed front before a render engine that may come and go: calls are passed to the engine
 * held in m_engine, and with none attached they return a neutral answer or have no effect. Each
 * forwarding method loads the pointer once into a local that it both tests and calls through, so a
 * detach in between cannot turn the call into one through null. The fallback run state and the
 * disk wake have separate locks, so a slow wake does not hold up GetRunState.
 */
#include "audio/engine/render_engine_state.h"

// An attached engine's own answer wins, and m_lock is not held while it is asked; the local value
// counts only while m_engine is null.
std::uint32_t CRenderEngineState::GetRunState() {
    if (IRenderEngine* engine = m_engine.load())
        return engine->GetRunState();
    std::lock_guard<std::mutex> hold(m_lock);
    return m_runState;
}

// Writes the local value and tells the engine nothing, so GetRunState does not show the change
// while an engine is attached.
void CRenderEngineState::SetRunState(std::uint32_t state) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_runState = state;
}

void CRenderEngineState::SetDiskWake(DiskWake wake, void* context) {
    // Callback and context change together under this lock, so SignalDiskWork cannot pair one
    // engine's function with another's context.
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_diskWake = wake;
    m_diskWakeContext = context;
}

void CRenderEngineState::ClearDiskWake(void* context) {
    std::lock_guard<std::mutex> hold(m_wakeLock);
    // If context B was installed after A, a late clear from A finds no match and leaves B's wake
    // in place.
    if (m_diskWakeContext == context) {
        m_diskWake = nullptr;
        m_diskWakeContext = nullptr;
    }
}

// The lock is held across the call so that an engine going away waits for a
// wake already under way.
void CRenderEngineState::SignalDiskWork() {
    std::lock_guard<std::mutex> hold(m_wakeLock);
    if (m_diskWake != nullptr) {
        // The callback must not call SetDiskWake, ClearDiskWake or SignalDiskWork on this object:
        // m_wakeLock is a non-recursive mutex that this thread already holds.
        m_diskWake(m_diskWakeContext);
    }
}

// S_FALSE passes SUCCEEDED, so a caller testing only that will not notice that no engine took the
// document.
HRESULT CRenderEngineState::SetDocument(IAudioDocument* document) {
    if (IRenderEngine* engine = m_engine.load())
        return engine->SetDocument(document);
    // No engine to play it: nothing keeps the document.
    return S_FALSE;
}

void CRenderEngineState::Refresh() {
    if (IRenderEngine* engine = m_engine.load())
        engine->Refresh();
}

BOOL CRenderEngineState::DevicesOutOfStep() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->DevicesOutOfStep() : 0;
}

std::int32_t CRenderEngineState::IsSound() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->IsSound() : 1;
}

BOOL CRenderEngineState::IsOpen() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->IsOpen() : 0;
}

ITopologyManager* CRenderEngineState::GetTopology() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetTopology() : nullptr;
}

std::int32_t CRenderEngineState::GetEngineTime() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetEngineTime() : 0;
}

std::uint32_t CRenderEngineState::GetEngineSampleRate() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetEngineSampleRate() : kDefaultSampleRate;
}

std::uint32_t CRenderEngineState::GetEngineBlockSize() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetEngineBlockSize() : 0u;
}

// Without an engine both ends read -1. Both pointers must then be valid, as they are written
// unchecked, unlike the optional ones of CorrectClockDrift.
void CRenderEngineState::GetEngineLoopRange(std::int32_t* start, std::int32_t* end) {
    if (IRenderEngine* engine = m_engine.load())
        engine->GetEngineLoopRange(start, end);
    else
        *start = *end = -1;
}

// Without an engine the range is dropped, not held for one attached later.
void CRenderEngineState::SetEngineLoopRange(std::int32_t start, std::int32_t end) {
    if (IRenderEngine* engine = m_engine.load())
        engine->SetEngineLoopRange(start, end);
}

BOOL CRenderEngineState::IsScrubbing() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->IsScrubbing() : 0;
}

// The fallback is 1.0, not 0, so that a caller multiplying by the rate changes nothing.
double CRenderEngineState::GetScrubRate() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetScrubRate() : 1.0;
}

HRESULT CRenderEngineState::CorrectClockDrift(std::int32_t count, std::int32_t* adjustment,
                                              std::int32_t* drift, BOOL perCheck) {
    if (IRenderEngine* engine = m_engine.load())
        return engine->CorrectClockDrift(count, adjustment, drift, perCheck);
    // Without an engine nothing needs correcting.
    (void)count;
    (void)perCheck;
    // Zeros are written, not left to the caller, so that one who applies the result after S_OK
    // does not use an uninitialised value.
    if (adjustment != nullptr)
        *adjustment = 0;
    if (drift != nullptr)
        *drift = 0;
    return S_OK;
}

HRESULT CRenderEngineState::StreamAllSynths(std::int64_t start, std::int32_t frames,
                                            BOOL discontinuity, BOOL drain, BOOL useWorkers) {
    // Without an engine there is no rack to stream: the graph renders
    // offline or in a test, and its round goes on without synths.
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->StreamAllSynths(start, frames, discontinuity, drain, useWorkers)
                             : S_OK;
}

BOOL CRenderEngineState::HasStartListener() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->HasStartListener() : 0;
}

void CRenderEngineState::NotifyPlaybackStarted(std::int32_t engineTime) {
    if (IRenderEngine* engine = m_engine.load())
        engine->NotifyPlaybackStarted(engineTime);
}

void CRenderEngineState::NotifyPrerollOff() {
    if (IRenderEngine* engine = m_engine.load())
        engine->NotifyPrerollOff();
}

void CRenderEngineState::StopForEdit() {
    if (IRenderEngine* engine = m_engine.load())
        engine->StopForEdit();
}

void CRenderEngineState::Relocate(std::int32_t position) {
    if (IRenderEngine* engine = m_engine.load())
        engine->Relocate(position);
}

void CRenderEngineState::NotifyRelocated() {
    if (IRenderEngine* engine = m_engine.load())
        engine->NotifyRelocated();
}

std::int32_t CRenderEngineState::GetInputChannelCount() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetInputChannelCount() : 0;
}

std::int32_t CRenderEngineState::GetInputDeviceForChannel(std::int32_t channel) {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetInputDeviceForChannel(channel)
                             : -1;
}

// S_OK without an engine does not mean the choice was stored: an engine attached later has to be
// told again.
HRESULT CRenderEngineState::SetInputDeviceInUse(std::int32_t device, BOOL inUse) {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->SetInputDeviceInUse(device, inUse)
                             : S_OK;
}

std::int32_t CRenderEngineState::GetPrimingRoundCount() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetPrimingRoundCount() : kDefaultPrimingRounds;
}

BOOL CRenderEngineState::IsExternalSyncActive() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->IsExternalSyncActive() : 0;
}

void CRenderEngineState::AddSyncDriftSample(std::int32_t frames) {
    if (IRenderEngine* engine = m_engine.load())
        engine->AddSyncDriftSample(frames);
}

// The instance is built on the first call, which C++ makes thread-safe for a local static, so
// callers do not depend on the initialisation order of other globals.
CRenderEngineState& GetRenderEngineState() {
    static CRenderEngineState state;
    return state;
}
