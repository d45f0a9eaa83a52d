/*
 * Works out pre-roll and buffer lengths in 100-ns units and drives the automation transport
 * through a playback. Prepare loads the document into the transport and saves its record mode,
 * Start and Pump run it, and Stop puts that mode back. The calls share the held document, the
 * saved mode and the armed flag, which gates Pump alone.
 */
#include "midi/engine/automation_link.h"

#include <algorithm>

namespace {

constexpr std::int64_t kUnitsPerMs = 10'000;
constexpr double kUnitsPerMinute = 600'000'000.0;
constexpr std::int32_t kTicksPerQuarter = 960;

}  // namespace

std::int64_t AutomationPrerollTime(std::int32_t lookAheadTicks, float slowestBpm,
                                   std::uint32_t pumpWindowMs, std::int32_t audioBufferCount,
                                   std::int32_t audioBufferMs) {
    std::int64_t lookAhead = 0;
    if (lookAheadTicks > 0 && slowestBpm > 0.0f) {
        // Integer division drops a started quarter: 1919 ticks count as 1 quarter, 1920 as 2. Two
        // quarters at 120 bpm give 2 / 120 * 600,000,000, about 10,000,000 units or one second.
        const std::int32_t quarters = lookAheadTicks / kTicksPerQuarter;
        lookAhead = static_cast<std::int64_t>(static_cast<float>(quarters) / slowestBpm *
                                              static_cast<float>(kUnitsPerMinute));
    }
    std::int64_t preroll = lookAhead + 2 * static_cast<std::int64_t>(pumpWindowMs) * kUnitsPerMs;
    if (audioBufferCount > 0 && audioBufferMs > 0) {
        const std::int64_t audio =
            static_cast<std::int64_t>(audioBufferCount) * audioBufferMs * kUnitsPerMs;
        preroll = std::max(preroll, audio);
    }
    return preroll;
}

std::int64_t AutomationBufferTime(std::uint32_t pumpWindowMs, std::int32_t audioBufferMs) {
    // A negative audio length counts as 0, so the pump window then decides the result.
    return std::max(static_cast<std::int64_t>(pumpWindowMs) * kUnitsPerMs,
                    static_cast<std::int64_t>(std::max(audioBufferMs, 0)) * kUnitsPerMs);
}

void CAutomationLink::SetTransport(IAutomationTransport* transport) {
    m_transport = transport;
    m_document = nullptr;
    m_armed.store(true);
}

bool CAutomationLink::Prepare(const AutomationPrepareArgs& args) {
    m_armed.store(true);
    if (!m_transport || !args.document)
        return false;
    IAutomationDoc* doc = args.document;
    if (FAILED(doc->SetRenderMode(AUTOMATION_RENDERMODE_ALL)))
        return false;
    const HRESULT loop = args.loop ? doc->SetLoopProperties(1, args.loopStart, args.loopEnd)
                                   : doc->SetLoopProperties(0, 0, 0);
    if (FAILED(loop) || FAILED(m_transport->SetDocument(doc)))
        return false;
    AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_DISABLED;
    if (FAILED(doc->GetRecordMode(&mode)))
        return false;
    // Read before recording is switched off below, since afterwards the document could no longer
    // tell its earlier mode.
    m_savedRecordMode = mode;
    if (!args.recordEnabled && FAILED(doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED)))
        return false;
    if (FAILED(m_transport->PREROLL(args.position, args.preroll, args.buffer)))
        return false;
    // Held only after the pre-roll has succeeded; Stop takes a held document as the sign that
    // there is a record mode to give back.
    m_document = doc;
    return true;
}

bool CAutomationLink::RePreroll(const AutomationPrepareArgs& args) {
    if (!m_transport || !args.document)
        return false;
    m_armed.store(true);
    const HRESULT hr = m_transport->PREROLL(args.position, args.preroll, args.buffer);
    // Prepare repeats the whole setup, loop and document included; any other failure goes straight
    // back to the caller.
    if (hr == E_INVALIDARG)
        return Prepare(args);
    return SUCCEEDED(hr);
}

bool CAutomationLink::Start() {
    return m_transport && SUCCEEDED(m_transport->Start());
}

bool CAutomationLink::Stop() {
    if (!m_transport)
        return false;
    const HRESULT hr = m_transport->Stop();
    if (FAILED(hr))
        return false;
    // Another success code, such as S_FALSE, still returns true but keeps the document and its
    // saved mode for a later Stop.
    if (hr == S_OK && m_document) {
        m_document->SetRecordMode(m_savedRecordMode);
        m_document = nullptr;
    }
    return true;
}

bool CAutomationLink::Pump() {
    if (!m_transport)
        return false;
    if (!m_armed.load())
        return true;
    return SUCCEEDED(m_transport->PumpData());
}

std::int32_t CAutomationLink::GetRecordedCount() {
    INT count = 0;
    if (!m_transport || FAILED(m_transport->GetRecordedCount(&count)))
        return 0;
    return count;
}
