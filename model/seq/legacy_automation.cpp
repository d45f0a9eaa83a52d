#include "model/seq/legacy_automation.h"

#include "interfaces/automation.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "model/automation/named_connection.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/seq.h"
#include "model/seq/topo_config.h"
#include "platform/com/unknown.h"

using platform::com::ComPtr;

namespace {

constexpr std::int32_t kFirstCurrentMajor = 12;
constexpr std::int32_t kAnyContainer = INT32_MIN;
constexpr std::uint32_t kAnyParameter = 0xFFFFFFFFu;

// Moves the automation of every legacy number of one kind, from the last
// down, to the bus that replaced it, and points matching synth outputs at it.
// Output buses are renumbered in the synths only when the bus exists, and
// change category; aux buses keep theirs.
HRESULT Reparent(const TopoConfigState& state, const GUID& legacyCategory,
                 std::int32_t (*busIdOf)(std::int32_t), bool outputs) {
    CSeq* seq = state.seq;
    ITopologyManager* topology = seq->GetTopology();
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = seq->GetAutomationDoc(doc.GetAddressOf());
    if (FAILED(hr))
        return hr;
    if (!topology || !doc)
        return E_FAIL;
    ComPtr<IParamConnection> temporary;
    hr = CreateNamedConnection(u"_reparenting_connection_", 0.0, kAnyContainer,
                               kReparentingParameterType, nullptr, kAnyParameter, doc.Get(),
                               temporary.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ISeqAudBridge* bridge = seq->GetAudioBridge();
    ISynthRack* rack = seq->GetSynthRack();
    for (std::int32_t n = state.count - 1; n >= 0; --n) {
        const std::int32_t busId = busIdOf(n);
        const bool exists = busId != -1 && SUCCEEDED(topology->GetNode(busId, nullptr, nullptr));
        if (exists) {
            if (!bridge)
                return E_FAIL;
            hr = bridge->ReparentConnections(doc.Get(), temporary.Get(), legacyCategory, n,
                                             CONTAINER_BUS, busId);
            if (FAILED(hr))
                return hr;
        }
        if (!rack || (outputs && !exists))
            continue;
        for (std::int32_t s = 0; s < rack->GetSynthCount(); ++s) {
            GUID category{};
            std::int32_t number = 0;
            if (FAILED(rack->GetOutputTarget(s, &category, &number)) ||
                category != legacyCategory || number != n)
                continue;
            rack->SetOutputTarget(s, outputs ? CONTAINER_BUS : category, busId);
        }
    }
    return S_OK;
}

}  // namespace

HRESULT ReparentAuxConnections() {
    const TopoConfigState& state = GetLegacyAuxConfigState();
    if (!state.seq)
        return S_OK;
    return Reparent(state, CONTAINER_LEGACY_AUX, &GetSavedAuxBusId, false);
}

HRESULT ReparentOutputConnections() {
    const TopoConfigState& state = GetTopoConfigState();
    if (!state.seq)
        return S_OK;
    const std::int32_t major = state.seq->GetFileVersion(0);
    if (major < 0 || major >= kFirstCurrentMajor)
        return S_OK;
    return Reparent(state, CONTAINER_LEGACY_OUTPUT, &GetSavedOutputBusId, true);
}
