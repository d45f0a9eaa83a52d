#include "audio/data/aud_document.h"

#include <atomic>
#include <new>

#include "interfaces/automation.h"
#include "interfaces/pitch_markers.h"
#include "interfaces/time_server.h"
#include "platform/com/class_registry.h"

namespace {
std::atomic<CAudDocument*> g_activeAudioDocument{nullptr};
}  // namespace

void SetActiveAudioDocument(CAudDocument* doc) {
    g_activeAudioDocument.store(doc);
}

CAudDocument* GetActiveAudioDocument() {
    return g_activeAudioDocument.load();
}

CAudDocument* CAudDocument::Create(IAutomationDoc* automationDoc, std::int32_t sampleRate,
                                   std::int32_t bitDepth, std::uint32_t flags,
                                   std::unique_ptr<ITopologyManager> topology) {
    platform::com::ComPtr<IAutomationDoc> automation(automationDoc);
    if (!automation && FAILED(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_PPV_ARGS(automation.ReleaseAndGetAddressOf()))))
        return nullptr;
    if (!automation)
        return nullptr;
    CAudDocument* doc = new (std::nothrow) CAudDocument();
    if (!doc)
        return nullptr;
    doc->m_automationDoc = std::move(automation);
    doc->m_topology = std::move(topology);
    if (sampleRate > 0)
        doc->m_sampleRate = sampleRate;
    if (bitDepth > 0)
        doc->m_bitDepth = bitDepth;
    doc->m_flags = flags;
    CreateErrorUI(doc->m_errorUI.ReleaseAndGetAddressOf(), nullptr);
    return doc;
}

CAudDocument::~CAudDocument() = default;

HRESULT CAudDocument::GetAutomationDoc(IAutomationDoc** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_automationDoc)
        return E_FAIL;
    return m_automationDoc.CopyTo(out);
}

void CAudDocument::SetListener(ITimeServer* listener) {
    m_listener = listener;
}

void CAudDocument::SetHostObject(IPitchMarkers* pitchMarkers) {
    m_pitchMarkers = pitchMarkers;
}

void CAudDocument::Delete() {
    CAudDocument* self = this;
    g_activeAudioDocument.compare_exchange_strong(self, nullptr);
    delete this;
}
