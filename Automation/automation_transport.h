// CAutomationTransport: the component class AutomationTransport, one per
// process. During playback it binds a project's automation document, prerolls
// its renderer, arms automation recording on the record-enabled groups, and
// feeds the renderer one time window after the other from its own pump
// thread, ahead of the play position; Stop disarms recording and closes the
// render pass.
// Threads: the program's threads call SetDocument, PREROLL, Start, Stop and
// PumpData; the pump thread runs only the pump step. The object lock guards
// the fields; the control calls are also serialised among themselves, so that
// Stop can let go of the object lock while it waits for the pump thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Automation/component_object.h"
#include "interfaces/automation.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"

class CAutomationTransport final
    : public CComponentObject<CAutomationTransport, IAutomationTransport> {
public:
    using Base = CComponentObject<CAutomationTransport, IAutomationTransport>;

    enum State : std::int32_t { kExit = 0, kIdle = 1, kReady = 2, kRunning = 3 };
    enum WindowLimit : std::int32_t { kLimitNormal = 0, kLimitShortLoop = 1, kLimitFixed = 2 };
    // PumpData wakes the pump thread this long (2 ms, in 100 ns units) before
    // the window sent last runs out.
    static constexpr std::int64_t kWakeAhead = 20000;
    // How long Stop and destruction wait for the pump thread to park.
    static constexpr std::uint32_t kParkWaitMs = 1000;

    CAutomationTransport() = default;
    ~CAutomationTransport() override;

    HRESULT FinalConstruct();

    // IAutomationTransport
    HRESULT SetDocument(IAutomationDoc* pAutomationDoc) override;
    HRESULT GetDocument(IAutomationDoc** ppAutomationDoc) override;
    HRESULT PREROLL(std::int64_t rtPosition, std::int64_t rtPreroll,
                    std::int64_t rtBuffer) override;
    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT PumpData() override;
    HRESULT GetRecordedCount(INT* pnRecordedCount) override;

    // The pump step: sends the next window (pump thread).
    HRESULT SendNextWindow();

    // For tests: runs on the pump thread each time it has reported itself
    // parked (done set) and is about to park. Set before the first Start.
    void SetParkHook(std::function<void()> hook) { m_parkHook = std::move(hook); }

    State GetState() const { return static_cast<State>(m_state.load()); }
    WindowLimit GetWindowLimit() const { return static_cast<WindowLimit>(m_limit.load()); }

private:
    void PumpThreadMain();
    HRESULT Send(std::int64_t begin, std::int64_t end, SEND_TYPE type);
    HRESULT ForEachRecordEnabled(IEnumParamConnectionGroups** groups);
    void Unbind();

    std::mutex m_control;            // serialises the program's control calls
    platform::RecursiveLock m_lock;  // guards every field below

    platform::com::ComPtr<IAutomationDoc> m_document;
    platform::com::ComPtr<IAutomationRenderer> m_renderer;
    platform::com::ComPtr<ITimeConvert> m_timeServer;

    platform::Thread m_thread;
    platform::Parker m_parker;
    platform::Event m_wake{true, false};
    platform::Event m_done{true, false};
    bool m_threadStarted = false;
    std::function<void()> m_parkHook;

    std::atomic<std::int32_t> m_state{kIdle};
    std::atomic<std::int32_t> m_limit{kLimitNormal};
    std::int64_t m_pumpMark = 0;
    std::int64_t m_preroll = 0;
    std::int64_t m_buffer = 0;
    AUTOMATION_MODE m_automationMode = AUTOMATION_MODE_READWRITE;
    AUTOMATION_RECORDMODE m_recordMode = AUTOMATION_RECORDMODE_TOUCH;
    std::int64_t m_punchIn = 0;
    std::int64_t m_punchOut = 0;
    std::int32_t m_loop = 0;
    std::int64_t m_loopStart = 0;
    std::int64_t m_loopEnd = 0;
    std::int64_t m_windowStart = 0;
    std::int64_t m_windowEnd = 0;
    bool m_wrapped = false;
    std::int32_t m_recordedCount = 0;
};
