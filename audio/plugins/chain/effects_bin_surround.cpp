// What the effects chain does with a plug-in instance that another chain hands over, when the
// two buses differ in width: a surround-linked plug-in on a stereo bus gives way to its first
// linked plug-in; a plug-in on a surround bus widens to it or, when it cannot, is made again as
// linked instances that carry its settings. A false answer leaves the instance out of the
// chain, undestroyed.
#include <cstring>
#include <vector>

#include "audio/graph/surround_config.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "interfaces/audio_bus.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/topology_manager.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

// The plug-in's saved settings; empty when it keeps none.
std::vector<std::uint8_t> SaveFilterState(IBaseFilter* filter) {
    std::vector<std::uint8_t> bytes;
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> memory;
    if (filter && SUCCEEDED(filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()))) &&
        persist && SUCCEEDED(platform::com::CreateMemoryStream(memory.GetAddressOf())) &&
        SUCCEEDED(persist->Save(memory.Get(), TRUE)))
        platform::com::GetMemoryStreamBytes(memory.Get(), &bytes);
    return bytes;
}

void LoadFilterState(IUnknown* filter, const std::vector<std::uint8_t>& bytes) {
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> memory;
    if (!filter || bytes.empty() ||
        FAILED(filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()))) || !persist ||
        FAILED(platform::com::CreateMemoryStream(bytes, memory.GetAddressOf())))
        return;
    persist->Load(memory.Get());
}

}  // namespace

bool CEffectsBin::IsOnSurroundBus() const {
    ITopologyManager* topology = Topology();
    IAudioBus* bus = nullptr;
    return topology && SUCCEEDED(topology->GetBus(m_busId, &bus)) && bus && bus->IsSurround() == S_OK;
}

bool CEffectsBin::FitTakenOverToBus(std::int32_t index, bool* forced) {
    *forced = false;
    CDxPlugIn* instance = GetPlugInAt(index);
    if (!instance)
        return false;
    const bool linked = instance->PlugInClsid() == CDxPlugIn::kLinkerClsid;
    if (!IsOnSurroundBus()) {
        if (linked) {
            // The linked synth leaves the rack (or its host) before the wrapper goes.
            DropRackEntry(instance);
            instance->UnlinkSurround();
            const bool softSynth = instance->IsSoftSynth();
            instance->SetRackSynth(softSynth);
            instance->SetSynthAsEffect(softSynth);
            *forced = true;
        }
        return true;
    }
    if (linked || !m_surround)
        return true;
    const std::uint32_t channels = m_surround->GetChannelCount();
    std::uint32_t frames = 0;
    std::uint32_t maxFrames = 0;
    instance->GetBlockSizes(&frames, &maxFrames);
    instance->ReconfigureAllocator((static_cast<LONG>(maxFrames) + 4) * static_cast<LONG>(channels) * 4, -1);
    if (SUCCEEDED(instance->SetInputChannels(0, channels)))
        return true;

    // The plug-in cannot take the bus: the same plug-in again as linked instances, each given
    // the settings it had. The old instance leaves the list first, so that the new one keeps
    // its identifier; it is destroyed only once the new one stands, and on failure it goes
    // back to whoever handed it over.
    const std::vector<std::uint8_t> state = SaveFilterState(instance->HasFilter());
    PlugInRef ref{};
    const bool described = GetPlugInInfo(index, &ref) != FALSE;
    // The linked instances play as one plain effect, outside the synth rack.
    ref.version = 4;
    ref.rackSynth = 0;
    ref.synthAsEffect = 1;
    instance->Stop();
    m_slots.erase(m_slots.begin() + index);
    if (!described || FAILED(InsertPlugIn(index, &ref, CDxPlugIn::kBindParams | CDxPlugIn::kWrapSurround)))
        return false;
    DropRackEntry(instance);
    delete instance;
    CDxPlugIn* remade = GetPlugInAt(index);
    IPluginLinker* linker = nullptr;
    if (remade && remade->GetLinker(&linker) == S_OK && linker) {
        std::vector<IUnknown*> instances;
        linker->GetInstanceFilters(&instances);
        for (IUnknown* filter : instances)
            LoadFilterState(filter, state);
    }
    return true;
}
