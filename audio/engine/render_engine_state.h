// CRenderEngineState: the audio render engine's run state as the transport
// pausers, edit guards and the project's synth rack see it: the run state
// (0 stopped, 2 running), a transport restart that the engine asks for (read
// once), and whether the renderer is in the middle of work that must not be
// disturbed. The engine sets the request and the busy flag from its own
// threads; the run state changes under the engine's lock. The application
// registers the one instance at start-up (SetGuardRenderEngine).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "interfaces/engine_transport.h"

class CRenderEngineState final : public IRenderEngine {
public:
    std::uint32_t GetRunState() override;
    void SetRunState(std::uint32_t state) override;
    BOOL ConsumeRestartRequest() override { return m_restartRequested.exchange(false) ? 1 : 0; }
    BOOL IsBusy() override { return m_busy.load() ? 1 : 0; }

    // The engine asks for a transport restart (after a device change).
    void RequestRestart() { m_restartRequested.store(true); }
    void SetBusy(BOOL busy) { m_busy.store(busy != 0); }

private:
    std::mutex m_lock;
    std::uint32_t m_runState = kRunStopped;
    std::atomic<bool> m_restartRequested{false};
    std::atomic<bool> m_busy{false};
};

// The process-wide render engine state.
CRenderEngineState& GetRenderEngineState();
