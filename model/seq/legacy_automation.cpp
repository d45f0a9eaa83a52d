/*
 * Rewrites references to numbered legacy outputs and aux buses so that they name the ids of the
 * buses that took their place, and removes connection groups whose numbers lie beyond the older
 * file's counts. The aux and output entry points each choose a load context and a number-to-bus
 * function and then share one loop, which drives the audio bridge for automation and the synth
 * rack for synth targets. One file version takes another path: its bus levels are folded into
 * hardware output gains. The load contexts are the shared state, so these functions must run while
 * those still hold the project and its counts.
 */
#include "model/seq/legacy_automation.h"

#include "audio/data/laws/pan_law.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/automation.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "model/automation/named_connection.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/topo_config.h"

#include <vector>
#include "platform/com/task_mem.h"
#include "platform/com/unknown.h"

using platform::com::ComPtr;

namespace {

// Wildcard for a container number. It must be tested before any range check: cast to unsigned it
// becomes 0x80000000, which would count as beyond even the widest limit used for tracks below.
constexpr std::int32_t kAnyContainer = INT32_MIN;

// Moves the automation of every legacy number of one kind, from the last
// down, to the bus that replaced it, and points matching synth outputs at it.
// Output buses are renumbered in the synths only when the bus exists, and
// change category; aux buses keep theirs.
HRESULT Reparent(const TopoConfigState& state, const GUID& legacyCategory,
                 std::int32_t (*busIdOf)(std::int32_t), bool outputs) {
    // The caller has already checked that the project is not null. An error part way through
    // returns at once, and the higher numbers handled before it stay moved.
    CSeq* seq = state.seq;
    ITopologyManager* topology = seq->GetTopology();
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = seq->GetAutomationDoc(doc.GetAddressOf());
    if (FAILED(hr))
        return hr;
    if (!topology || !doc)
        return E_FAIL;
    ComPtr<IParamConnection> temporary;
    // One temporary connection is made up front and handed to the bridge for each legacy number,
    // so a failure to create it leaves the automation and the synths untouched.
    hr = CreateNamedConnection(u"_reparenting_connection_", 0.0, kAnyContainer,
                               kReparentingParameterType, nullptr, kAnyParameter, doc.Get(),
                               temporary.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ISeqAudBridge* bridge = seq->GetAudioBridge();
    ISynthRack* rack = seq->GetSynthRack();
    // Counting down matters for aux targets, which keep their category and so could match again.
    // Counting up, a target moved from aux 0 to bus 1 would be taken for legacy aux 1 on the next
    // round and moved twice.
    for (std::int32_t n = state.count - 1; n >= 0; --n) {
        const std::int32_t busId = busIdOf(n);
        // An id of -1 means the number got no bus, and the topology is not asked about it. Any
        // other id must still name an existing node.
        const bool exists = busId != -1 && SUCCEEDED(topology->GetNode(busId, nullptr, nullptr));
        if (exists) {
            // The bridge is required only once there is a bus to move to, so a project with
            // nothing to move succeeds without one.
            if (!bridge)
                return E_FAIL;
            hr = bridge->ReparentConnections(doc.Get(), temporary.Get(), legacyCategory, n,
                                             CONTAINER_BUS, busId);
            if (FAILED(hr))
                return hr;
        }
        // Without a rack there are no synths to retarget, but the loop goes on because the
        // automation of the lower numbers still has to move.
        if (!rack || (outputs && !exists))
            continue;
        for (std::int32_t s = 0; s < rack->GetSynthCount(); ++s) {
            GUID category{};
            std::int32_t number = 0;
            if (FAILED(rack->GetOutputTarget(s, &category, &number)) ||
                category != legacyCategory || number != n)
                continue;
            // An aux target is renumbered even when its bus was not found, and then takes whatever
            // id the lookup gave, -1 included.
            rack->SetOutputTarget(s, outputs ? CONTAINER_BUS : category, busId);
        }
    }
    return S_OK;
}

// Values set here come from outside any connection.
IParamConnection* const kFromOutside = reinterpret_cast<IParamConnection*>(-1);

// Reads a group's value and sets a new one with a forced notification;
// false when the group is missing or cannot be read.
bool ReadAndSet(IParamConnectionGroups* groups, const GUID& category, std::int32_t number,
                const GUID& type, std::uint32_t parameter, double value, double* old) {
    ComPtr<IParamConnectionGroup> group;
    // The lookup returns a reference that belongs to the caller. Attach takes it over without
    // adding another, so the group is released once on return.
    group.Attach(FindFirstConnectionGroup(groups, category, number, type, parameter));
    if (!group)
        return false;
    double current = 0.0;
    // The old value has to be read before Notify overwrites it. Callers that pass null for it skip
    // the read, and a group that cannot be read is then still set.
    if (old && FAILED(KeepSeqError(group->GetCurrentValue(&current))))
        return false;
    if (old)
        *old = current;
    return SUCCEEDED(KeepSeqError(group->Notify(kFromOutside, value, TRUE)));
}

// Version-12 files kept a bus's level in its volume and pan; it moves into
// the gains of the hardware output the bus feeds.
HRESULT ConvertBusLevels(CSeq* seq) {
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = KeepSeqError(seq->GetParamConnectionGroups(groups.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ITopologyManager* topology = seq->GetTopology();
    if (!groups || !topology)
        return KeepSeqError(E_FAIL);
    std::int32_t hwId = 0;
    if (FAILED(hr = KeepSeqError(topology->GetHardwareOutput(0, nullptr, &hwId))))
        return hr;
    std::uint32_t n = 0;
    if (FAILED(hr = KeepSeqError(topology->GetBusCount(&n, 2))))
        return hr;
    IParamConnectionGroups* g = groups.Get();
    // Index and count use the same selector, 2, so j stays within the list that was counted. A bus
    // that is missing, surround or not connected is skipped and does not fail the conversion.
    for (std::uint32_t j = 0; j < n; ++j) {
        IAudioBus* bus = nullptr;
        if (FAILED(topology->GetBusByIndex(j, 2, &bus)) || !bus || bus->IsSurround() == S_OK)
            continue;
        const std::int32_t id = bus->GetId();
        IAudioProcessor* node = nullptr;
        std::int32_t word = 0, peer = 0, stream = 0;
        if (FAILED(topology->GetNode(id, &node, nullptr)) || !node ||
            FAILED(node->GetOutputId(0, &word)) ||
            topology->GetConnection(id, word, &peer, &stream) != S_OK)
            continue;
        double volume = 0.0, pan = 0.0, third = 0.0;
        // Each call fetches the bus's old value and at once replaces it with a fixed one: about
        // 0.795 (101 / 127) for the volume, 0.5 for the pan and 0 for the third. Without the
        // replacement the level would act twice, on the bus and again in the output gains.
        if (!ReadAndSet(g, kLevelBusContainer, id, kBusVolumeParameter, kAnyParameter,
                        101.0 / 127.0, &volume) ||
            !ReadAndSet(g, kLevelBusContainer, id, kBusPanParameter, kAnyParameter, 0.5, &pan) ||
            !ReadAndSet(g, kLevelBusContainer, id, kBusThirdParameter, kAnyParameter, 0.0, &third))
            continue;
        float left = 0.0f, right = 0.0f;
        PanToStereoGains(static_cast<float>(pan), &left, &right);
        // The stream number found at the other end of the connection selects which parameter of
        // the hardware output receives this bus's level.
        const auto parameter = static_cast<std::uint32_t>(stream);
        // Volume and pan merge into one gain per side. With a volume of 0.8 and pan gains of 0.7
        // and 0.7, left and right both become 0.56.
        if (!ReadAndSet(g, kOutputNodeContainer, hwId, kOutputLeftParameter, parameter,
                        left * volume, nullptr) ||
            !ReadAndSet(g, kOutputNodeContainer, hwId, kOutputRightParameter, parameter,
                        right * volume, nullptr) ||
            !ReadAndSet(g, kOutputNodeContainer, hwId, kOutputThirdParameterA, parameter, third,
                        nullptr))
            continue;
        // The third value goes to two parameters. This is the last step for the bus, so nothing
        // depends on its result.
        ReadAndSet(g, kOutputNodeContainer, hwId, kOutputThirdParameterB, parameter, third, nullptr);
    }
    return S_OK;
}

}  // namespace

// Searches by container and parameter, with the remaining attributes left as wildcards, and takes
// the first hit of the enumeration. A failed search and an empty one both give null. The caller
// must release the returned group or attach it to a smart pointer.
IParamConnectionGroup* FindFirstConnectionGroup(IParamConnectionGroups* groups,
                                                const GUID& category, std::int32_t number,
                                                const GUID& parameterType,
                                                std::uint32_t parameterNumber) {
    if (!groups)
        return nullptr;
    // The search takes pointers to non-const GUIDs, so the constant arguments are copied into
    // locals first.
    GUID container = category, type = parameterType;
    GUID anyType = GUID_NULL, anyGuid = GUID_NULL, anyCategory = GUID_NULL, anyClass = GUID_NULL;
    ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    if (groups->FindByAttribute(&anyType, &container, number, &anyGuid, &anyCategory, &anyClass,
                                &type, parameterNumber, nullptr, found.GetAddressOf(),
                                &count) != S_OK ||
        !found)
        return nullptr;
    IParamConnectionGroup* first = nullptr;
    std::uint32_t fetched = 0;
    if (found->Next(1, &first, &fetched) != S_OK || fetched != 1)
        return nullptr;
    return first;
}

HRESULT ReparentAuxConnections() {
    const TopoConfigState& state = GetLegacyAuxConfigState();
    if (!state.seq)
        return S_OK;
    // The false keeps the aux category on synth targets, so that only their number changes.
    return Reparent(state, CONTAINER_LEGACY_AUX, &GetSavedAuxBusId, false);
}

HRESULT ReparentOutputConnections() {
    const TopoConfigState& state = GetTopoConfigState();
    if (!state.seq)
        return S_OK;
    const std::int32_t major = state.seq->GetFileVersion(0);
    if (major == CSeq::kFirstCurrentMajor)
        return ConvertBusLevels(state.seq);
    // A negative major version is treated like a later file: nothing is changed and the call
    // succeeds.
    if (major < 0 || major > CSeq::kFirstCurrentMajor)
        return S_OK;
    return Reparent(state, CONTAINER_LEGACY_OUTPUT, &GetSavedOutputBusId, true);
}

HRESULT PruneLegacyConnectionGroups(CSeq* seq) {
    if (!seq || !seq->GetAudioDocument())
        return E_FAIL;
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = seq->GetParamConnectionGroups(groups.GetAddressOf());
    if (FAILED(hr))
        return hr;
    if (!groups)
        return E_FAIL;
    // The limits come from both load contexts, so this has to run before either is reset or
    // refilled for another file.
    const std::uint32_t outputs = static_cast<std::uint32_t>(GetTopoConfigState().count);
    const std::uint32_t auxes = static_cast<std::uint32_t>(GetLegacyAuxConfigState().count);
    struct Pattern {
        GUID category;
        const GUID* parameterType;
        std::uint32_t containerLimit;
        std::uint32_t parameterLimit;
    };
    // The first two patterns limit the container number, the four track patterns the parameter
    // number. With two aux buses, sends 0 and 1 stay and send 2 is stale. The unsigned comparison
    // also puts a negative container number such as -1 beyond every limit.
    const Pattern patterns[] = {
        {CONTAINER_LEGACY_OUTPUT, nullptr, outputs, kAnyParameter},
        {CONTAINER_LEGACY_AUX, nullptr, auxes, kAnyParameter},
        {CONTAINER_TRACK, &kTrackSendParameterTypes[0], 0x7FFFFFFF, auxes},
        {CONTAINER_TRACK, &kTrackSendParameterTypes[1], 0x7FFFFFFF, auxes},
        {CONTAINER_TRACK, &kTrackSendParameterTypes[2], 0x7FFFFFFF, auxes},
        {CONTAINER_TRACK, &kTrackSendParameterTypes[3], 0x7FFFFFFF, auxes},
    };
    for (const Pattern& pattern : patterns) {
        GUID category = pattern.category;
        // A null GUID is the wildcard of every attribute.
        GUID type = pattern.parameterType ? *pattern.parameterType : GUID_NULL;
        GUID anyType = GUID_NULL, anyGuid = GUID_NULL, anyCategory = GUID_NULL,
             anyClass = GUID_NULL, anyParameter = GUID_NULL;
        ComPtr<IEnumParamConnectionGroups> found;
        std::uint32_t count = 0;
        if (groups->FindByAttribute(&anyType, &category, kAnyContainer, &anyGuid, &anyCategory,
                                    &anyClass, &type, kAnyParameter, nullptr,
                                    found.GetAddressOf(), &count) != S_OK ||
            !found)
            continue;
        // Collected first: detaching a group while enumerating is not asked of
        // the enumerator.
        std::vector<ComPtr<IParamConnectionGroup>> stale;
        IParamConnectionGroup* group = nullptr;
        std::uint32_t fetched = 0;
        while (found->Next(1, &group, &fetched) == S_OK && fetched == 1 && group) {
            ComPtr<IParamConnectionGroup> held;
            // Next hands over a reference. Holding it here releases the group on each path through
            // the loop, while a stale group gains a second reference from the list.
            held.Attach(group);
            CONNECTION_ATTRIBUTES* records = nullptr;
            std::uint32_t n = 0;
            // A group whose records cannot be read is kept, since nothing shows that it is stale.
            if (FAILED(held->FindAttributes(&anyType, &category, kAnyContainer, &anyGuid,
                                            &anyCategory, &anyClass, &anyParameter, kAnyParameter,
                                            &records, &n)))
                continue;
            bool isStale = false;
            for (std::uint32_t i = 0; records && i < n && !isStale; ++i) {
                const CONNECTION_ATTRIBUTES& r = records[i];
                // One record out of range condemns the whole group. Wildcard numbers are exempt,
                // because they name no particular bus.
                isStale = (r.nContainerNum != kAnyContainer &&
                           static_cast<std::uint32_t>(r.nContainerNum) >= pattern.containerLimit) ||
                          (r.dwParameterNum != kAnyParameter && r.dwParameterNum >= pattern.parameterLimit);
            }
            // The record array is allocated for the caller and freed on each round; a null pointer
            // is allowed here.
            CoTaskMemFree(records);
            if (isStale)
                stale.push_back(held);
        }
        for (const auto& g : stale) {
            ComPtr<IParamGang> gang;
            // The group leaves its gang before the document deletes it. The reference in the list
            // keeps it alive through both calls.
            if (g->GetGang(gang.GetAddressOf()) == S_OK && gang)
                gang->Unadvise(g.Get());
            groups->Delete(g.Get());
        }
    }
    return S_OK;
}
