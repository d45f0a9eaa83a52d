#include "audio/engine/render_engine_state.h"

std::uint32_t CRenderEngineState::GetRunState() {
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

CRenderEngineState& GetRenderEngineState() {
    static CRenderEngineState state;
    return state;
}
