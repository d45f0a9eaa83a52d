#include "audio/engine/render_engine_state.h"

std::uint32_t CRenderEngineState::GetRunState() {
    if (IRenderEngine* engine = m_engine.load())
        return engine->GetRunState();
    std::lock_guard<std::mutex> hold(m_lock);
    return m_runState;
}

void CRenderEngineState::SetRunState(std::uint32_t state) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_runState = state;
}

void CRenderEngineState::SetDiskWake(DiskWake wake, void* context) {
    std::lock_guard<std::mutex> hold(m_wakeLock);
    m_diskWake = wake;
    m_diskWakeContext = context;
}

void CRenderEngineState::ClearDiskWake(void* context) {
    std::lock_guard<std::mutex> hold(m_wakeLock);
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
        m_diskWake(m_diskWakeContext);
    }
}

std::int32_t CRenderEngineState::IsSound() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->IsSound() : IRenderEngine::IsSound();
}

BOOL CRenderEngineState::IsOpen() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->IsOpen() : IRenderEngine::IsOpen();
}

ITopologyManager* CRenderEngineState::GetTopology() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetTopology() : IRenderEngine::GetTopology();
}

std::int32_t CRenderEngineState::GetEngineTime() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetEngineTime() : IRenderEngine::GetEngineTime();
}

std::uint32_t CRenderEngineState::GetEngineSampleRate() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetEngineSampleRate() : IRenderEngine::GetEngineSampleRate();
}

std::uint32_t CRenderEngineState::GetEngineBlockSize() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetEngineBlockSize() : IRenderEngine::GetEngineBlockSize();
}

void CRenderEngineState::GetEngineLoopRange(std::int32_t* start, std::int32_t* end) {
    if (IRenderEngine* engine = m_engine.load())
        engine->GetEngineLoopRange(start, end);
    else
        IRenderEngine::GetEngineLoopRange(start, end);
}

void CRenderEngineState::SetEngineLoopRange(std::int32_t start, std::int32_t end) {
    if (IRenderEngine* engine = m_engine.load())
        engine->SetEngineLoopRange(start, end);
}

BOOL CRenderEngineState::IsScrubbing() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->IsScrubbing() : IRenderEngine::IsScrubbing();
}

double CRenderEngineState::GetScrubRate() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetScrubRate() : IRenderEngine::GetScrubRate();
}

HRESULT CRenderEngineState::CorrectClockDrift(std::int32_t count, std::int32_t* adjustment,
                                              std::int32_t* drift, BOOL perCheck) {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->CorrectClockDrift(count, adjustment, drift, perCheck)
                             : IRenderEngine::CorrectClockDrift(count, adjustment, drift, perCheck);
}

HRESULT CRenderEngineState::StreamAllSynths(std::int64_t start, std::int32_t frames,
                                            BOOL discontinuity, BOOL drain, BOOL useWorkers) {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr
               ? engine->StreamAllSynths(start, frames, discontinuity, drain, useWorkers)
               : IRenderEngine::StreamAllSynths(start, frames, discontinuity, drain, useWorkers);
}

BOOL CRenderEngineState::HasStartListener() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->HasStartListener() : IRenderEngine::HasStartListener();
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
    return engine != nullptr ? engine->GetInputChannelCount() : IRenderEngine::GetInputChannelCount();
}

std::int32_t CRenderEngineState::GetInputDeviceForChannel(std::int32_t channel) {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetInputDeviceForChannel(channel)
                             : IRenderEngine::GetInputDeviceForChannel(channel);
}

HRESULT CRenderEngineState::SetInputDeviceInUse(std::int32_t device, BOOL inUse) {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->SetInputDeviceInUse(device, inUse)
                             : IRenderEngine::SetInputDeviceInUse(device, inUse);
}

std::int32_t CRenderEngineState::GetPrimingRoundCount() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->GetPrimingRoundCount() : IRenderEngine::GetPrimingRoundCount();
}

BOOL CRenderEngineState::IsExternalSyncActive() {
    IRenderEngine* engine = m_engine.load();
    return engine != nullptr ? engine->IsExternalSyncActive() : IRenderEngine::IsExternalSyncActive();
}

void CRenderEngineState::AddSyncDriftSample(std::int32_t frames) {
    if (IRenderEngine* engine = m_engine.load())
        engine->AddSyncDriftSample(frames);
}

CRenderEngineState& GetRenderEngineState() {
    static CRenderEngineState state;
    return state;
}
