#include "audio/engine/render_engine_state.h"

std::uint32_t CRenderEngineState::GetRunState() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_runState;
}

void CRenderEngineState::SetRunState(std::uint32_t state) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_runState = state;
}

CRenderEngineState& GetRenderEngineState() {
    static CRenderEngineState state;
    return state;
}
