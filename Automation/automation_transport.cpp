#include "Automation/automation_transport.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

// Counts PumpData calls after a wrap to the loop start. Shared by every
// transport (there is one per process); atomic so that concurrent pumps never
// race on it.
std::atomic<std::int32_t> g_wrapCounter{0};

constexpr PUNCH_TYPE kPunchNowOverwrite = static_cast<PUNCH_TYPE>(PUNCH_NOW | PUNCH_OVERWRITE);

class LockGuard {
public:
    explicit LockGuard(platform::RecursiveLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~LockGuard() { m_lock.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    platform::RecursiveLock& m_lock;
};

}  // namespace

HRESULT CAutomationTransport::FinalConstruct() {
    HRESULT hr = Base::FinalConstruct();
    if (FAILED(hr))
        return hr;
    m_state = kIdle;
    // The thread parks at once and stays parked until the first Start.
    if (!m_thread.Start("vexil-autopump", [this] { PumpThreadMain(); }))
        return E_FAIL;
    m_threadStarted = true;
    // The pump computes envelopes ahead of the audio and MIDI engines; a
    // system that refuses the higher level leaves it at normal, which only
    // costs headroom, so the refusal is not an error.
    m_thread.SetPriority(THREAD_PRIORITY_HIGHEST);
    return S_OK;
}

CAutomationTransport::~CAutomationTransport() {
    if (m_threadStarted) {
        {
            LockGuard lock(m_lock);
            m_state = kExit;
        }
        m_parker.unpark();
        m_wake.Set();
        // The thread uses this object: it is always joined, never abandoned.
        m_thread.Join();
    }
}

void CAutomationTransport::PumpThreadMain() {
    m_parker.park();
    while (m_state.load() != kExit) {
        if (m_wake.Wait(INFINITE) != WAIT_OBJECT_0)
            continue;
        std::int32_t state;
        {
            LockGuard lock(m_lock);
            state = m_state.load();
            m_wake.Reset();
        }
        if (state == kRunning) {
            SendNextWindow();
        } else if (state == kIdle) {
            // Parked until the next Start. A Start that comes before the park
            // leaves its permit behind, so the thread never sleeps through it.
            m_done.Set();
            if (m_parkHook)
                m_parkHook();
            m_parker.park();
        }
    }
    m_done.Set();
}

void CAutomationTransport::Unbind() {
    m_timeServer.Reset();
    m_renderer.Reset();
    m_document.Reset();
}

HRESULT CAutomationTransport::SetDocument(IAutomationDoc* doc) {
    std::lock_guard control(m_control);
    LockGuard lock(m_lock);
    if (m_state.load() != kIdle)
        return E_UNEXPECTED;
    if (!doc) {
        Unbind();
        return S_OK;
    }
    ComPtr<IAutomationRenderer> renderer;
    ComPtr<ITimeConvert> timeServer;
    if (FAILED(
            doc->QueryInterface(uuidof<IAutomationRenderer>(), ppvArg(renderer.GetAddressOf()))) ||
        FAILED(doc->GetTimeServer(timeServer.GetAddressOf())) || !timeServer)
        return E_INVALIDARG;
    m_document = doc;
    m_renderer = std::move(renderer);
    m_timeServer = std::move(timeServer);
    return S_OK;
}

HRESULT CAutomationTransport::GetDocument(IAutomationDoc** doc) {
    if (!doc)
        return E_POINTER;
    LockGuard lock(m_lock);
    return m_document.CopyTo(doc);
}

HRESULT CAutomationTransport::GetRecordedCount(INT* count) {
    if (!count)
        return E_POINTER;
    LockGuard lock(m_lock);
    *count = m_recordedCount;
    return S_OK;
}

HRESULT CAutomationTransport::Send(std::int64_t begin, std::int64_t end, SEND_TYPE type) {
    m_windowStart = begin;
    m_windowEnd = end;
    return m_renderer->SEND(begin, end, type);
}

HRESULT CAutomationTransport::ForEachRecordEnabled(IEnumParamConnectionGroups** groups) {
    ComPtr<IParamConnectionGroups> collection;
    const HRESULT hr = m_document->QueryInterface(uuidof<IParamConnectionGroups>(),
                                                  ppvArg(collection.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    return collection->EnumRecordEnabled(groups);
}

HRESULT CAutomationTransport::PREROLL(std::int64_t position, std::int64_t preroll,
                                      std::int64_t buffer) {
    std::lock_guard control(m_control);
    LockGuard lock(m_lock);
    const std::int32_t state = m_state.load();
    const bool running = state == kRunning;
    if (!running && state != kIdle)
        return E_UNEXPECTED;
    if (!m_document)
        return E_UNEXPECTED;  // nothing bound to render
    HRESULT hr = S_OK;

    if (running) {
        // A jump during playback: render again from the new position with the
        // lengths already in force.
        hr = m_document->GetLoopProperties(&m_loop, &m_loopStart, &m_loopEnd);
        if (FAILED(hr))
            return hr;
        m_pumpMark = position;
        hr = m_renderer->Begin(position);
        if (FAILED(hr))
            return hr;
    } else {
        // Windows of no or negative length would never advance.
        if (preroll <= 0 || buffer <= 0)
            return E_INVALIDARG;
        AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
        AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_TOUCH;
        hr = m_document->GetAutomationMode(&mode);
        if (SUCCEEDED(hr))
            hr = m_document->GetRecordMode(&recordMode);
        if (FAILED(hr))
            return hr;
        std::int64_t punchIn = 0;
        std::int64_t punchOut = 0;
        if (recordMode == AUTOMATION_RECORDMODE_AUTOPUNCH) {
            hr = m_document->GetPunchIn(&punchIn);
            if (SUCCEEDED(hr))
                hr = m_document->GetPunchOut(&punchOut);
            if (FAILED(hr))
                return hr;
            if (punchIn > punchOut)
                return E_INVALIDARG;
        }
        m_pumpMark = position;
        m_preroll = preroll;
        m_buffer = buffer;
        m_automationMode = mode;
        m_recordMode = recordMode;
        m_punchIn = punchIn;
        m_punchOut = punchOut;
        hr = m_document->GetLoopProperties(&m_loop, &m_loopStart, &m_loopEnd);
        if (SUCCEEDED(hr))
            hr = m_renderer->Begin(position);
        if (FAILED(hr))
            return hr;
        m_recordedCount = 0;

        if (recordMode != AUTOMATION_RECORDMODE_DISABLED) {
            ComPtr<IEnumParamConnectionGroups> groups;
            hr = ForEachRecordEnabled(groups.GetAddressOf());
            if (FAILED(hr))
                return hr;
            IParamConnectionGroup* group = nullptr;
            while (groups->Next(1, &group, nullptr) == S_OK) {
                if (SUCCEEDED(group->InitRecord())) {
                    if (recordMode == AUTOMATION_RECORDMODE_OVERWRITE) {
                        group->PunchIn(nullptr, position, kPunchNowOverwrite);
                    } else if (recordMode == AUTOMATION_RECORDMODE_AUTOPUNCH) {
                        if (SUCCEEDED(group->PunchIn(nullptr, punchIn, PUNCH_REFTIME)))
                            group->PunchOut(nullptr, punchOut, PUNCH_REFTIME);
                    }
                }
                group->Release();
            }
        }
    }

    // The first window covers the preroll and one buffer.
    const std::int64_t start = position;
    const std::int64_t end = position + m_preroll + m_buffer;
    m_limit = kLimitNormal;
    m_wrapped = false;
    if (!m_loop) {
        hr = Send(start, end, SEND_TYPE::SEND);
    } else {
        const std::int64_t base = (position >= m_loopStart && !running) ? m_loopStart : position;
        if (base + 2 * m_preroll >= m_loopEnd) {
            // The whole loop fits: it goes out once and is never pumped again.
            m_limit = kLimitFixed;
            hr = Send(base, m_loopEnd, SEND_TYPE::LOOP);
        } else if (end >= m_loopEnd) {
            hr = Send(start, m_loopEnd, SEND_TYPE::PREROLL);
            if (SUCCEEDED(hr)) {
                m_wrapped = true;
                hr = Send(m_loopStart, m_loopStart + m_preroll + m_buffer, SEND_TYPE::LOOP);
            }
        } else {
            hr = Send(start, end, start == m_loopStart ? SEND_TYPE::LOOP : SEND_TYPE::PREROLL);
        }
        if (SUCCEEDED(hr) && m_limit != kLimitFixed && m_loopStart + 2 * m_preroll >= m_loopEnd)
            m_limit = kLimitShortLoop;
    }
    if (FAILED(hr))
        return hr;
    if (!running)
        m_state = kReady;
    return S_OK;
}

HRESULT CAutomationTransport::Start() {
    std::lock_guard control(m_control);
    LockGuard lock(m_lock);
    if (m_state.load() != kReady)
        return E_UNEXPECTED;
    m_state = kRunning;
    m_parker.unpark();
    return S_OK;
}

HRESULT CAutomationTransport::Stop() {
    std::lock_guard control(m_control);
    bool wasRunning = false;
    {
        LockGuard lock(m_lock);
        const std::int32_t state = m_state.load();
        if (state == kIdle)
            return S_FALSE;
        if (state == kExit)
            return S_OK;
        wasRunning = state == kRunning;
        m_state = kIdle;
        if (wasRunning) {
            // Every stop waits for its own park.
            m_done.Reset();
            m_wake.Set();
        }
    }
    // Only a running pump thread has to come to rest; from ready it is still
    // parked since the last stop (or since creation). The object lock is not
    // held here, so a pump step that is waiting for it can finish first.
    if (wasRunning)
        m_done.Wait(kParkWaitMs);

    LockGuard lock(m_lock);
    if (m_recordMode != AUTOMATION_RECORDMODE_DISABLED) {
        ComPtr<IEnumParamConnectionGroups> groups;
        const HRESULT hr = ForEachRecordEnabled(groups.GetAddressOf());
        if (FAILED(hr))
            return hr;
        IParamConnectionGroup* group = nullptr;
        while (groups->Next(1, &group, nullptr) == S_OK) {
            if (m_recordMode == AUTOMATION_RECORDMODE_OVERWRITE)
                group->PunchOut(nullptr, 0, kPunchNowOverwrite);
            if (group->EndRecord() == S_OK)
                ++m_recordedCount;
            group->Release();
        }
    }
    const HRESULT hr = m_renderer->End();
    Unbind();
    return hr;
}

HRESULT CAutomationTransport::PumpData() {
    if (m_limit.load() == kLimitFixed)
        return S_OK;
    if (m_state.load() != kRunning)
        return E_UNEXPECTED;
    ComPtr<ITimeConvert> timeServer;
    std::int64_t mark;
    std::int64_t loopStart;
    std::int64_t buffer;
    bool wrapped;
    {
        LockGuard lock(m_lock);
        timeServer = m_timeServer;
        mark = m_pumpMark;
        loopStart = m_loopStart;
        buffer = m_buffer;
        wrapped = m_wrapped;
    }
    if (!timeServer)
        return E_UNEXPECTED;
    std::int64_t now = 0;
    const HRESULT hr = timeServer->GetMidiRefTime(&now);
    if (FAILED(hr))
        return hr;
    const std::int64_t threshold = buffer - kWakeAhead;
    if (!wrapped) {
        g_wrapCounter = 0;
        if (now - mark >= threshold)
            m_wake.Set();
    } else if (now < mark || g_wrapCounter.load() != 0) {
        // After a wrap the clock first has to come back to the loop start.
        ++g_wrapCounter;
        if (now - loopStart >= threshold) {
            m_wake.Set();
            g_wrapCounter = 0;
        }
    }
    return S_OK;
}

HRESULT CAutomationTransport::SendNextWindow() {
    LockGuard lock(m_lock);
    if (m_limit.load() == kLimitFixed)
        return S_OK;
    if (m_state.load() != kRunning || !m_timeServer)
        return E_UNEXPECTED;
    std::int64_t now = 0;
    HRESULT hr = m_timeServer->GetMidiRefTime(&now);
    if (FAILED(hr))
        return hr;

    const bool forward = now >= m_pumpMark;
    std::int64_t step;
    if (forward) {
        step = now - m_pumpMark;
        if (m_windowEnd + step > m_pumpMark + m_preroll + 3 * m_buffer) {
            // Far enough ahead already: a step that is barely late is skipped,
            // a later one is shortened by a buffer.
            if (step - m_buffer < m_buffer / 2) {
                m_pumpMark += m_buffer;
                return S_OK;
            }
            step -= m_buffer;
        }
    } else {
        // The clock went back to the loop start.
        step = now - m_loopStart + m_buffer;
    }

    const std::int64_t start = m_windowEnd;
    const std::int64_t end = m_windowEnd + step;
    m_wrapped = false;
    if (m_loop && end >= m_loopEnd) {
        Send(start, m_loopEnd, SEND_TYPE::SEND);
        std::int64_t loopWindowEnd = m_loopStart + m_preroll + m_buffer;
        if (m_limit.load() == kLimitShortLoop) {
            loopWindowEnd = m_loopEnd;
            m_limit = kLimitFixed;
        }
        m_wrapped = true;
        hr = Send(m_loopStart, loopWindowEnd, SEND_TYPE::LOOP);
    } else {
        hr = Send(start, end, SEND_TYPE::SEND);
    }
    m_pumpMark = forward ? m_pumpMark + m_buffer : m_loopStart + m_buffer;
    return hr;
}
