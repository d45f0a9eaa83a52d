/*
 * Hosts one plug-in filter in a private graph and ties it to the project: its parameters become
 * automation connections, its editor's gestures go to their groups, and its state is saved with
 * the project. CreateFilter names the node, sizes the pool, makes the filter directly, through the
 * adapter or inside the surround linker, and hands over to InitFilter, which fetches the parameter
 * interfaces and binds them. Connection i stands for parameter i, with a capture bit beside it. A
 * saved state waits in m_pendingState until it is applied; a filter being swapped waits in
 * m_stashedFilter.
 */
#include "audio/plugins/instance/dx_plug_in.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_prompt.h"
#include "audio/data/aud_transport.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/fp_exceptions.h"
#include "audio/plugins/linker/linker_filter.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "audio/plugins/params/fx_aud_param_connection.h"
#include "foundation/persist/persist_ddx.h"
#include "foundation/persist/persist_ids.h"
#include "interfaces/audio_document.h"
#include "interfaces/plugin_adapter.h"
#include "interfaces/synth_rack.h"
#include "platform/com/class_registry.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"
#include "resources/string_table.h"

using platform::com::ComPtr;
using platform::com::guidOf;
using platform::com::ppvArg;
using platform::com::uuidof;

const CLSID CDxPlugIn::kLinkerClsid = CLSID_SurroundLinker;
// SetSurroundConfig does not widen a plug-in of this class on a bus of six or more speakers; it
// warns the user and keeps the channel count.
const CLSID CDxPlugIn::kSixSpeakerRefusedClsid = guidOf("E61D118A-CDB0-4761-B231-827EA8ACF2D3");

namespace {

constexpr GUID kConnectionType = guidOf("B7BDD946-001C-11D4-8544-009027DC745A");
constexpr GUID kCategoryPlugIn = guidOf("934C883E-1D13-11D4-854E-009027DC745A");
constexpr GUID kParameterType = guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");
// Connections that hold a recorded envelope for a plug-in instance.
constexpr GUID kEnvelopeConnectionType = guidOf("B7BDD95F-001C-11D4-8544-009027DC745A");
constexpr std::size_t kMaxParamName = 127;
constexpr std::size_t kMaxNodeName = 256;
constexpr std::size_t kMaxAdapterName = 255;
constexpr std::uint32_t kPrivateTextChars = 1024;
// Divided by the bytes of a stereo frame to get the block length: 64512 / 4 is 16128 frames for
// 2-byte samples.
constexpr std::int32_t kBlockBytes = 64512;
constexpr std::uint32_t kStringOn = 27518;
constexpr std::uint32_t kStringOff = 27519;
// The refusal of a bus of six or more speakers, and what happens instead.
constexpr std::uint32_t kStringSixSpeakers = 18488;
constexpr std::uint32_t kStringKeptAsIs = 18509;

class ProgramHost final : public CDxPlugIn::Host {
public:
    // The automation document of the audio document the engine plays; the audio document
    // keeps it for as long as it lives, so no reference is handed out.
    IUnknown* ActiveAutomation() override {
        CAudDocument* document = GetActiveAudioDocument();
        IAutomationDoc* automation = nullptr;
        if (document == nullptr || FAILED(document->GetAutomationDoc(&automation)) ||
            automation == nullptr)
            return nullptr;
        automation->Release();
        return automation;
    }
};
ProgramHost gProgramHost;
std::atomic<CDxPlugIn::Host*> gHost{nullptr};

CDxPlugIn::Host& TheHost() {
    CDxPlugIn::Host* h = gHost.load();
    return h != nullptr ? *h : static_cast<CDxPlugIn::Host&>(gProgramHost);
}

// Takes characters up to a zero, the limit or the capacity, whichever comes first. Capacity is
// tested before the character is read, so a label array without a terminator is not read past its
// end.
std::u16string Cut(const WCHAR* text, std::size_t limit, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && n < limit && text[n] != 0)
        ++n;
    return std::u16string(text, n);
}

// Copies `text` into a caller's buffer of `capacity` characters, always terminated.
void CopyOut(const std::u16string& text, WCHAR* buffer, std::uint32_t capacity) {
    if (capacity == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

}  // namespace

std::int32_t CDxPlugIn::Host::ExtraPluginBuffers() {
    // The engine's settings object is its CConfig; without a running engine there is none.
    auto* config = dynamic_cast<CConfig*>(GetEngineConfig());
    return config != nullptr ? std::max(config->ExtraPluginBufs(), 0) : 0;
}

CDxPlugInInventory* CDxPlugIn::Host::Inventory() { return &ProgramPlugInInventory(); }

HRESULT CDxPlugIn::Host::CreateLinker(IBaseFilter** filter) {
    // The wrapper is the program's own and not in the class registry.
    ComPtr<IUnknown> made;
    HRESULT hr = CreateFilterInstance(made.GetAddressOf());
    if (FAILED(hr))
        return hr;
    return made->QueryInterface(uuidof<IBaseFilter>(), ppvArg(filter));
}

IAudioDocument* CDxPlugIn::Host::ActiveDocument() { return GetActiveAudioDocument(); }

// The host is not owned and must stay alive while it is set; null brings back the program's own.
void CDxPlugIn::SetHost(Host* host) { gHost.store(host); }

// Records a failure as the engine's last error and passes the code on, so S_FALSE comes through
// without touching that error.
HRESULT CDxPlugIn::Failed(HRESULT hr) {
    if (FAILED(hr))
        SetLastAudioError(hr);
    return hr;
}

// ---- creation ------------------------------------------------------------------------------

CDxPlugIn::CDxPlugIn() : m_persist(this) {}

// The order matters. The filter stops calling back first, since it may still be held elsewhere
// when this object is gone. The connections go before the parameter interfaces, because
// UnbindParams does nothing once m_mediaParams is null.
CDxPlugIn::~CDxPlugIn() {
    if (IBaseFilter* filter = HasFilter()) {
        ComPtr<IMediaParamsSetUICallback> set;
        if (SUCCEEDED(filter->QueryInterface(uuidof<IMediaParamsSetUICallback>(),
                                             ppvArg(set.GetAddressOf()))) &&
            set)
            set->SetUICallback(nullptr);
    }
    SetPendingState(nullptr);
    UnbindParams();
    ReleaseParamFaces();
    if (m_stashedFilter) {
        m_stashedFilter->Release();
        m_stashedFilter = nullptr;
    }
    if (Graph())
        SetAllocator(nullptr);
}

// Once the object is made, *out holds it even when a later step fails, so the caller owns it and
// has to look at both the result and the pointer. A null class gives an instance with a graph and
// no filter, whose class Persist can fill in later.
HRESULT CDxPlugIn::Create(CDxPlugIn** out, IUnknown* automation, const CLSID& clsid,
                          const GUID& containerGuid, std::int32_t containerHandle,
                          const GUID& instanceGuid, std::uint32_t flags,
                          CSurroundConfig* surround) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    CDxPlugIn* made = nullptr;
    try {
        made = new CDxPlugIn();
    } catch (const std::bad_alloc&) {
        SetLastAudioError(E_OUTOFMEMORY);
        return E_OUTOFMEMORY;
    }
    *out = made;
    HRESULT hr = made->CreateGraph();
    if (FAILED(hr))
        return hr;
    made->m_plugInClsid = clsid;
    made->m_containerGuid = containerGuid;
    made->m_containerHandle = containerHandle;
    made->m_instanceGuid = instanceGuid;
    if (surround != nullptr)
        made->SetSurroundConfig(surround);
    if (clsid == GUID_NULL)
        return S_OK;
    hr = made->CreateFilter(automation, flags);
    if (FAILED(hr))
        made->SetAllocator(nullptr);
    return hr;
}

// Makes the adapter filter and tells it which plug-in to host: mode, name, then class. The name is
// the node's, converted to ANSI and cut to 255 bytes. On failure *filter stays null and `made`
// releases what was created.
HRESULT CDxPlugIn::CreateThroughAdapter(IBaseFilter** filter) {
    *filter = nullptr;
    ComPtr<IBaseFilter> made;
    HRESULT hr = CoCreateInstance(CLSID_PlugInAdapter, nullptr, CLSCTX_INPROC_SERVER,
                                  uuidof<IBaseFilter>(), ppvArg(made.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    if (!made)
        return E_FAIL;
    ComPtr<IPlugInAdapter> adapter;
    if (SUCCEEDED(made->QueryInterface(uuidof<IPlugInAdapter>(), ppvArg(adapter.GetAddressOf()))) &&
        adapter) {
        CString name;
        GetName(&name);
        std::string ansi = platform::text::toAnsi(std::u16string_view(name.GetString()));
        if (ansi.size() > kMaxAdapterName)
            ansi.resize(kMaxAdapterName);
        if (FAILED(hr = adapter->SetMode(0)) || FAILED(hr = adapter->SetPlugInName(ansi.c_str())) ||
            FAILED(hr = adapter->SetPlugInClass(&m_plugInClsid)))
            return hr;  // the adapter's filter goes with `made`
    }
    *filter = made.Detach();
    return S_OK;
}

// S_OK means the plug-in was made directly or in the linker. S_FALSE means it came through the
// adapter, or that a filter was already there and nothing was done. The steps build on one
// another: the name must be set before the pool and the adapter use it, and the filter must sit in
// the graph before InitFilter looks for it.
HRESULT CDxPlugIn::CreateFilter(IUnknown* automation, std::uint32_t flags) {
    if (HasFilter() != nullptr)
        return S_FALSE;
    // Kept for OnPlugInChanged, which may have to finish the initialisation after this call has
    // returned.
    m_bindOnInit = (flags & kBindParams) != 0;
    Host& host = TheHost();
    // Plug-in code can change the thread's floating-point control state, so the mask is set again
    // after the filter is made and after InitFilter.
    MaskFloatingPointExceptions();
    CSurroundConfig* surround = SurroundConfig();
    const std::uint32_t surroundChannels = surround ? surround->GetChannelCount() : 0;
    // A saved wrapper is only ever made as a wrapper: reading it back must not depend on the
    // caller asking for surround wrapping.
    const bool wrap =
        ((flags & kWrapSurround) != 0 || m_plugInClsid == kLinkerClsid) && surroundChannels > 2;

    // The inventory's name, when it knows the class, names the node.
    if (CDxPlugInInventory* inventory = host.Inventory()) {
        PlugInRef info{};
        info.version = 4;
        // A class the inventory does not know keeps the name the node already has, for instance
        // the one read from the project.
        if (inventory->Find(m_plugInClsid, &info)) {
            std::u16string name = PlugInRefName(info);
            if (name.size() > kMaxNodeName)
                name.resize(kMaxNodeName);
            SetName(name.c_str());
        }
    }

    // The pool: named after the node, sized for the widest bus this plug-in may see.
    {
        CString name;
        GetName(&name);
        const std::string poolName = platform::text::toAnsi(std::u16string_view(name.GetString()));
        ComPtr<IMemAllocator> pool;
        HRESULT hr = CreateAudMemAllocator(pool.GetAddressOf(), poolName.c_str());
        if (FAILED(hr))
            return Failed(hr);
        if (FAILED(hr = SetAllocator(pool.Get())))
            return Failed(hr);
        std::uint32_t frames = 0;
        std::uint32_t maxFrames = 0;
        GetBlockSizes(&frames, &maxFrames);
        // Without an engine buffer size the capsule's own maximum is used. 512 frames in stereo
        // make (512 + 4) * 2 * 4 = 4128 bytes; six wrapped channels make 12384.
        const std::int32_t engineFrames = host.EngineBufferFrames();
        const LONG bufferFrames = engineFrames > 0 ? engineFrames : static_cast<LONG>(maxFrames);
        LONG channels = wrap ? std::max<LONG>(static_cast<LONG>(surroundChannels), 2) : 2;
        IPluginLinker* linker = nullptr;
        if (GetLinker(&linker) == S_OK)
            channels *= 2;
        ReconfigureAllocator((bufferFrames + 4) * channels * 4, host.ExtraPluginBuffers());
    }

    ComPtr<IBaseFilter> filter;
    // A failure here is not yet final: the adapter may take over, and for kLinkerClsid it is
    // expected, as the wrapper is not in the class registry.
    const HRESULT created = CoCreateInstance(m_plugInClsid, nullptr, CLSCTX_INPROC_SERVER,
                                             uuidof<IBaseFilter>(), ppvArg(filter.GetAddressOf()));
    HRESULT result = S_OK;
    bool linkerMade = false;
    HRESULT hr = S_OK;
    if ((FAILED(created) && m_plugInClsid != kLinkerClsid) || (flags & kForceAdapter) != 0) {
        if ((flags & kAllowAdapter) == 0) {
            // Forcing the adapter without allowing it asks for nothing that can be made.
            return Failed(FAILED(created) ? created : E_INVALIDARG);
        }
        filter.Reset();
        if (FAILED(hr = CreateThroughAdapter(filter.GetAddressOf())))
            return Failed(hr);
        m_createdThroughAdapter = 1;
        // Tells the caller that the adapter is in use, and keeps a wrapper class from taking the
        // early return further down.
        result = S_FALSE;
        // The adapter gets no linker to fall back on: it takes the whole bus or creation fails.
        if (wrap) {
            if (FAILED(hr = SetFilter(filter.Get())) ||
                FAILED(hr = SetInputChannels(0, surroundChannels)))
                return Failed(hr);
        }
    } else if (wrap) {
        bool handlesChannels = false;
        if (filter) {
            // The plug-in itself is tried first with the full channel count. If it refuses, it is
            // taken out of the graph again before the linker goes in.
            hr = SetFilter(filter.Get());
            handlesChannels = SUCCEEDED(hr) && SUCCEEDED(SetInputChannels(0, surroundChannels));
            if (!handlesChannels)
                SetFilter(nullptr);
        }
        if (!handlesChannels) {
            // The plug-in cannot take the bus as it is: one linked instance per channel group.
            filter.Reset();
            hr = host.CreateLinker(filter.GetAddressOf());
            if (FAILED(hr))
                return Failed(hr);
            ComPtr<IPluginLinker> linker;
            if (FAILED(hr = filter->QueryInterface(uuidof<IPluginLinker>(),
                                                   ppvArg(linker.GetAddressOf()))))
                return Failed(hr);
            linker->SetSurroundConfig(surround);
            if (FAILED(hr = linker->SetCallback(this)))
                return Failed(hr);
            linkerMade = true;
            // A saved linked plug-in whose own class cannot be made directly any more is
            // hosted through the adapter instead of the linker.
            std::int32_t missing = 0;
            // The saved state has to be pending by now, because it is what the linker examines to
            // find out whether the plug-in can still be made.
            if (m_plugInClsid == kLinkerClsid && m_pendingState != nullptr &&
                SUCCEEDED(linker->IsPlugInMissing(m_pendingState, &missing)) && missing) {
                linker.Reset();
                filter.Reset();
                if (FAILED(hr = CreateThroughAdapter(filter.GetAddressOf())))
                    return Failed(hr);
                if (FAILED(hr = SetFilter(filter.Get())))
                    return Failed(hr);
                SetInputChannels(0, surroundChannels);
                m_createdThroughAdapter = 1;
                result = S_FALSE;
            }
        }
    }

    if (filter && FAILED(hr = SetFilter(filter.Get())))
        return Failed(hr);
    if (const std::int32_t engineFrames = host.EngineBufferFrames(); engineFrames > 0) {
        // At least one byte per sample keeps the divisor above zero. The engine's buffer length
        // goes in as maxFrames, from which SetBlockSizes works out the pool again.
        const std::int32_t frameBytes = std::max(host.SampleBytes(), 1) * 2;
        SetBlockSizes(static_cast<std::uint32_t>(kBlockBytes / frameBytes),
                      static_cast<std::uint32_t>(engineFrames));
    }
    MaskFloatingPointExceptions();
    // A saved wrapper is not initialised here; OnPlugInChanged does that. If no wrapper was made,
    // as on a bus of two channels or fewer, the result of CoCreateInstance is the answer.
    if (m_plugInClsid == kLinkerClsid && result != S_FALSE)
        return linkerMade ? S_OK : Failed(created);
    if (FAILED(hr = InitFilter(automation, flags)))
        return Failed(hr);
    MaskFloatingPointExceptions();
    return result;
}

// Sets m_initialised last, so a failed attempt can be repeated, while a call after success returns
// S_FALSE without binding again.
HRESULT CDxPlugIn::InitFilter(IUnknown* automation, std::uint32_t flags) {
    if (m_initialised)
        return S_FALSE;
    IBaseFilter* filter = HasFilter();
    if (filter == nullptr)
        return Failed(E_FAIL);
    HRESULT hr = S_OK;
    IPluginLinker* linker = nullptr;
    if (GetLinker(&linker) == S_OK) {
        // HasFilter lends the filter without a reference, and taking it out of the graph may drop
        // the last one, so `keep` holds it across the swap.
        ComPtr<IBaseFilter> keep(filter);
        CSurroundConfig* surround = SurroundConfig();
        const std::uint32_t channels = surround ? surround->GetChannelCount() : 2;
        SetFilter(nullptr);
        // Two channels per instance are tried first. If the bus is not accepted that way, the
        // wrapper comes out of the graph and goes back in with one channel per instance.
        linker->SetChannelsPerInstance(2);
        // Init is given the class before the member changes to the wrapper's class, which is the
        // one Persist will save.
        linker->Init(m_plugInClsid, surround);
        m_plugInClsid = kLinkerClsid;
        SetFilter(keep.Get());
        if (FAILED(SetInputChannels(0, channels))) {
            SetFilter(nullptr);
            linker->SetChannelsPerInstance(1);
            SetFilter(keep.Get());
            if (FAILED(hr = SetInputChannels(0, channels)))
                return Failed(hr);
        }
    }
    // The information and value interfaces are needed together, or initialisation fails; the
    // capture interface is optional. A filter without IMediaParamInfo just gets no parameter
    // connections.
    if (SUCCEEDED(filter->QueryInterface(uuidof<IMediaParamInfo>(), ppvArg(&m_mediaParamInfo))) &&
        m_mediaParamInfo) {
        if (FAILED(hr = filter->QueryInterface(uuidof<IMediaParams>(), ppvArg(&m_mediaParams)))) {
            ReleaseParamFaces();
            return Failed(hr);
        }
        if (FAILED(filter->QueryInterface(uuidof<IMediaParamsCapture>(), ppvArg(&m_paramsCapture))))
            m_paramsCapture = nullptr;
        ComPtr<IMediaParamsSetUICallback> set;
        if (SUCCEEDED(filter->QueryInterface(uuidof<IMediaParamsSetUICallback>(),
                                             ppvArg(set.GetAddressOf()))) &&
            set)
            set->SetUICallback(this);
        // A failed binding is undone and then tolerated: the plug-in is still initialised, without
        // automation.
        if ((flags & kBindParams) != 0 && FAILED(BindParams(automation)))
            UnbindParams();
    } else {
        m_mediaParamInfo = nullptr;
    }
    // Comes after binding, so that the connections exist when the linker applies its pending
    // states.
    if (linker != nullptr && FAILED(hr = linker->ApplyPendingStates()))
        return Failed(hr);
    m_initialised = 1;
    return S_OK;
}

// The three members are handled by address as IUnknown pointers, so each one is both released and
// cleared. Call UnbindParams first; it relies on m_mediaParams.
void CDxPlugIn::ReleaseParamFaces() {
    for (IUnknown** face : {reinterpret_cast<IUnknown**>(&m_mediaParams),
                            reinterpret_cast<IUnknown**>(&m_mediaParamInfo),
                            reinterpret_cast<IUnknown**>(&m_paramsCapture)}) {
        if (*face) {
            (*face)->Release();
            *face = nullptr;
        }
    }
}

// Lends the filter without a reference. The pointer is good while the graph holds the filter; code
// that takes the filter out and still needs it must add a reference first, as BeginRebuild does.
IBaseFilter* CDxPlugIn::HasFilter() {
    if (!Graph())
        return nullptr;
    IBaseFilter* filter = nullptr;
    if (GetFilter(&filter) != S_OK || filter == nullptr)
        return nullptr;
    filter->Release();  // the graph keeps it
    return filter;
}

// Unchanged sizes return at once, so a working connection is not broken for nothing. Otherwise the
// filter is disconnected, the pool is resized for the new maximum and the connection is restored
// if there was one.
HRESULT CDxPlugIn::SetBlockSizes(std::uint32_t frames, std::uint32_t maxFrames) {
    std::uint32_t current = 0;
    std::uint32_t currentMax = 0;
    if (SUCCEEDED(GetBlockSizes(&current, &currentMax)) && current == frames &&
        currentMax == maxFrames)
        return S_OK;
    const bool was = IsConnected();
    Disconnect();
    HRESULT hr = CDxFilterCapsule::SetBlockSizes(frames, maxFrames);
    if (FAILED(hr))
        return hr;
    std::uint32_t plugInChannels = 0;
    GetOutputChannels(0, &plugInChannels);
    CSurroundConfig* surround = SurroundConfig();
    const std::uint32_t busChannels = surround ? surround->GetChannelCount() : 0;
    // The bus width counts when both the bus and the plug-in have three or more channels; a stereo
    // plug-in on a six-channel bus gets room for two. For 1024 frames and six channels the buffer
    // is 1028 * 6 * 4 = 24672 bytes.
    const LONG channels =
        busChannels >= 3 && plugInChannels >= 3 ? static_cast<LONG>(busChannels) : 2;
    IMemAllocator* pool = nullptr;
    if (SUCCEEDED(GetAllocator(&pool)) && pool != nullptr) {
        pool->Release();
        ReconfigureAllocator((static_cast<LONG>(maxFrames) + 4) * channels * 4, -1);
    }
    return was ? Failed(Reconnect()) : S_OK;
}

// The new layout reaches the capsule, then the linker, then the pool and the input channels. If
// the plug-in's output or the bus has fewer than three channels, the last two are left alone and
// the result is S_OK.
HRESULT CDxPlugIn::SetSurroundConfig(CSurroundConfig* config) {
    HRESULT hr = CDxFilterCapsule::SetSurroundConfig(config);
    if (FAILED(hr))
        return hr;
    // The linker is a face of the hosted filter, lent without a reference.
    IPluginLinker* linker = nullptr;
    if (GetLinker(&linker) == S_OK && linker)
        linker->SetSurroundConfig(config);
    std::uint32_t plugInChannels = 0;
    if (FAILED(GetOutputChannels(0, &plugInChannels)))
        return S_OK;
    const std::uint32_t busChannels = config->GetChannelCount();
    if (busChannels < 3 || plugInChannels < 3)
        return S_OK;
    if (m_plugInClsid == kSixSpeakerRefusedClsid && config->GetSpeakerCount() >= 6) {
        if (IUserPrompt* prompt = GetAudUserPrompt()) {
            const std::u16string text =
                resources::loadString(kStringSixSpeakers) + resources::loadString(kStringKeptAsIs);
            prompt->ShowMessage(resources::loadString(1).c_str(), text.c_str(), PROMPT_ICON_WARNING,
                                -1);
        }
        // The capsule has the new layout by now, but the plug-in keeps its present channels;
        // S_FALSE tells the caller so.
        return S_FALSE;
    }
    std::uint32_t frames = 0;
    std::uint32_t maxFrames = 0;
    GetBlockSizes(&frames, &maxFrames);
    const LONG wanted = (static_cast<LONG>(maxFrames) + 4) * static_cast<LONG>(busChannels) * 4;
    IMemAllocator* pool = nullptr;
    if (SUCCEEDED(GetAllocator(&pool)) && pool != nullptr) {
        ALLOCATOR_PROPERTIES now{};
        pool->GetProperties(&now);
        pool->Release();
        // The disconnect and the resize are spared when the buffer already fits: 512 frames and
        // four channels want 516 * 4 * 4 = 8256 bytes.
        if (now.cbBuffer != wanted) {
            Disconnect();
            ReconfigureAllocator(wanted, -1);
        }
    }
    return Failed(SetInputChannels(0, busChannels));
}

// ---- parameters ----------------------------------------------------------------------------

double CDxPlugIn::Normalise(float value, float minimum, float maximum) {
    // Written as a negation so that an empty or reversed range, and a NaN bound, give 0 and do not
    // reach the division.
    if (!(maximum > minimum))
        return 0.0;
    // Values outside the range count as its nearer end. In a range from -60 to 12, -24 gives 36 /
    // 72 = 0.5.
    const float v = std::clamp(value, minimum, maximum);
    return (static_cast<double>(v) - minimum) / (static_cast<double>(maximum) - minimum);
}

bool CDxPlugIn::ParamInfo(std::uint32_t index, _MP_PARAMINFO* info) {
    *info = _MP_PARAMINFO{};
    return m_mediaParamInfo != nullptr && SUCCEEDED(m_mediaParamInfo->GetParamInfo(index, info));
}

// Makes one connection per parameter in index order and does nothing when connections exist. On
// failure those already made stay in place, so the caller has to call UnbindParams.
HRESULT CDxPlugIn::BindParams(IUnknown* automation) {
    if (m_mediaParams == nullptr || m_mediaParamInfo == nullptr || !m_paramConnections.empty())
        return S_OK;
    std::uint32_t count = 0;
    HRESULT hr = m_mediaParamInfo->GetParamCount(&count);
    if (FAILED(hr))
        return hr;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (FAILED(hr = AddParamConnection(automation, i)))
            return hr;
    }
    return S_OK;
}

HRESULT CDxPlugIn::MakeParamConnection(IUnknown* automation, std::uint32_t index,
                                       IParamConnection** out) {
    _MP_PARAMINFO info{};
    if (!ParamInfo(index, &info))
        return E_FAIL;
    const std::u16string name =
        Cut(info.szLabel, kMaxParamName, sizeof info.szLabel / sizeof info.szLabel[0]);
    // std::clamp needs an ordered range, so a reversed one takes the minimum as its start value,
    // which Normalise turns into 0.
    const float neutral = info.mpdMaxValue >= info.mpdMinValue
                              ? std::clamp(info.mpdNeutralValue, info.mpdMinValue, info.mpdMaxValue)
                              : info.mpdMinValue;
    const double normalised = Normalise(neutral, info.mpdMinValue, info.mpdMaxValue);
    GUID type = kConnectionType;
    // The identity is read from the members for each connection, so one made after ReassignParams
    // gets the new container.
    GUID container = m_containerGuid;
    GUID instance = m_instanceGuid;
    GUID category = kCategoryPlugIn;
    GUID plugIn = m_plugInClsid;
    GUID parameter = kParameterType;
    return CreateFxAudParamConnection(automation, index, name.c_str(), normalised, &type,
                                      &container, m_containerHandle, &instance, &category, &plugIn,
                                      &parameter, 0, index, m_mediaParams, m_paramsCapture, out);
}

// The connection's reference passes to m_paramConnections. The capture bit is added in the same
// step, because both lists are indexed by parameter number.
HRESULT CDxPlugIn::AddParamConnection(IUnknown* automation, std::uint32_t index) {
    IParamConnection* connection = nullptr;
    const HRESULT hr = MakeParamConnection(automation, index, &connection);
    if (FAILED(hr))
        return hr;
    connection->BindToConnectionGroup();
    m_paramConnections.push_back(connection);
    m_captureBits.push_back(false);
    return S_OK;
}

// Needs m_mediaParams, so it must run before ReleaseParamFaces; after that it returns without
// releasing anything. Clearing the capture bits means that a gesture still open is forgotten.
void CDxPlugIn::UnbindParams() {
    if (m_mediaParams == nullptr)
        return;
    for (IParamConnection* connection : m_paramConnections) {
        ComPtr<IParamConnectionGroup> group;
        if (SUCCEEDED(connection->GetConnectionGroup(group.GetAddressOf())) && group) {
            // The group can live on through its other members, so recording is switched off before
            // this connection leaves.
            if (group->IsRecordEnabled() == S_OK)
                group->EnableRecord(0);
            group->Unadvise(connection);
        }
        connection->Release();
    }
    m_paramConnections.clear();
    m_captureBits.clear();
}

// Lets the connections leave their groups and join again while the objects and their numbering
// stay. The result is S_OK even if a connection has no group.
HRESULT CDxPlugIn::AdviseParams(bool advise) {
    for (IParamConnection* connection : m_paramConnections) {
        if (advise) {
            connection->BindToConnectionGroup();
            continue;
        }
        ComPtr<IParamConnectionGroup> group;
        if (SUCCEEDED(connection->GetConnectionGroup(group.GetAddressOf())) && group)
            group->Unadvise(connection);
    }
    return S_OK;
}

// Counts the bound connections, not what the plug-in offers, so the answer is 0 until parameters
// have been bound.
HRESULT CDxPlugIn::GetParamCount(std::uint32_t* count) {
    if (count == nullptr)
        return E_POINTER;
    *count = static_cast<std::uint32_t>(m_paramConnections.size());
    return S_OK;
}

HRESULT CDxPlugIn::GetParamGroup(std::uint32_t index, IParamConnectionGroup** group) {
    if (group == nullptr)
        return E_POINTER;
    *group = nullptr;
    if (index >= m_paramConnections.size())
        return E_INVALIDARG;
    return m_paramConnections[index]->GetConnectionGroup(group);
}

// With a null buffer it reports the length including the terminator; with a buffer it copies.
// "Cutoff" needs 7; a buffer of 4 receives "Cut" and *length stays 4.
HRESULT CDxPlugIn::GetParamName(std::uint32_t index, WCHAR* buffer, std::uint32_t* length) {
    if (index >= m_paramConnections.size())
        return E_INVALIDARG;
    if (length == nullptr)
        return E_POINTER;
    if (m_mediaParamInfo == nullptr)
        return E_FAIL;
    _MP_PARAMINFO info{};
    HRESULT hr = m_mediaParamInfo->GetParamInfo(index, &info);
    if (FAILED(hr))
        return hr;
    const std::u16string label =
        Cut(info.szLabel, SIZE_MAX, sizeof info.szLabel / sizeof info.szLabel[0]);
    const auto needed = static_cast<std::uint32_t>(label.size() + 1);
    if (buffer == nullptr) {
        *length = needed;
        return S_OK;
    }
    // A label that fills the buffer is cut so that the text stays terminated.
    CopyOut(label, buffer, *length);
    if (label.size() < *length)
        *length = needed;
    return S_OK;
}

// Turns a normalised value back into the parameter's own range and then into text. The plug-in's
// own display mapping comes first; without it the parameter's type decides the form. The value
// comes from the caller, not from the group.
HRESULT CDxPlugIn::GetParamText(std::uint32_t index, float normalised, WCHAR* buffer,
                                std::uint32_t* length) {
    if (index >= m_paramConnections.size())
        return E_INVALIDARG;
    if (length == nullptr)
        return E_POINTER;
    _MP_PARAMINFO info{};
    if (!ParamInfo(index, &info)) {
        info.mpType = MPT_FLOAT;
        info.mpdMinValue = 0.0f;
        info.mpdMaxValue = 1.0f;
    }
    const std::u16string unit =
        Cut(info.szUnitText, SIZE_MAX, sizeof info.szUnitText / sizeof info.szUnitText[0]);
    // The reverse of Normalise: 0.5 in a range from -60 to 12 gives -24, which number() shows as
    // "-24.0" and the unit.
    const float value = info.mpdMinValue + normalised * (info.mpdMaxValue - info.mpdMinValue);
    CString text;
    auto number = [&](double v) { text.Format(u"%.1f %ls", v, unit.c_str()); };

    ComPtr<IMediaParamValueMap> map;
    IBaseFilter* filter = HasFilter();
    float display = 0.0f;
    if (filter != nullptr &&
        SUCCEEDED(filter->QueryInterface(uuidof<IMediaParamValueMap>(), ppvArg(map.GetAddressOf()))) &&
        map && SUCCEEDED(map->MapToDisplayValue(index, value, &display))) {
        number(display);
    } else {
        switch (info.mpType) {
        case MPT_INT:
            number(std::trunc(static_cast<double>(value) + 0.5));
            break;
        case MPT_BOOL:
            text = CString(resources::loadString(normalised >= 0.5f ? kStringOn : kStringOff).c_str());
            break;
        case MPT_ENUM: {
            // Value texts are counted from 0, so in an enumeration from 0 to 3 an input of 0.5
            // gives 1.5, which rounds to 2 and picks the third text.
            const auto wanted = static_cast<std::int64_t>(std::trunc(static_cast<double>(value) + 0.5));
            WCHAR* block = nullptr;
            bool found = false;
            if (m_mediaParamInfo != nullptr &&
                SUCCEEDED(m_mediaParamInfo->GetParamText(index, &block)) && block != nullptr) {
                // Label and unit (either may be empty), then one text per value; an empty
                // value text ends the block, so the walk never runs past it.
                const WCHAR* p = block;
                const std::u16string label(p);
                p += label.size() + 1;
                const std::u16string unit(p);
                p += unit.size() + 1;
                for (std::int64_t entry = 0; *p != 0; ++entry) {
                    const std::u16string item(p);
                    if (entry == wanted) {
                        text = CString((item + u" " + unit).c_str());
                        found = true;
                        break;
                    }
                    p += item.size() + 1;
                }
                // The plug-in allocated the block for its caller to free; this line is reached
                // also when the loop was left early.
                CoTaskMemFree(block);
            }
            if (!found)
                number(static_cast<double>(wanted));
            break;
        }
        default:
            number(value);
            break;
        }
    }
    const std::u16string out(text.GetString());
    // A null buffer asks for the length, held to kPrivateTextChars. A call with a buffer leaves
    // *length unchanged, unlike GetParamName.
    if (buffer == nullptr) {
        *length = std::min<std::uint32_t>(static_cast<std::uint32_t>(out.size()) + 1,
                                          kPrivateTextChars);
        return S_OK;
    }
    CopyOut(out, buffer, *length);
    return S_OK;
}

// Asks the connection group and not the plug-in, so the result is on the group's normalised scale.
HRESULT CDxPlugIn::GetParamValue(std::uint32_t index, float* value) {
    if (index >= m_paramConnections.size())
        return E_INVALIDARG;
    if (value == nullptr)
        return E_POINTER;
    ComPtr<IParamConnectionGroup> group;
    HRESULT hr = m_paramConnections[index]->GetConnectionGroup(group.GetAddressOf());
    if (FAILED(hr) || !group)
        return FAILED(hr) ? hr : E_FAIL;
    double current = 0.0;
    if (FAILED(hr = group->GetCurrentValue(&current)))
        return hr;
    *value = static_cast<float>(current);
    return S_OK;
}

// The value is passed on as it is, so the caller must give it normalised. Mode 0 sends it alone,
// mode 1 frames it in a punch-in and a punch-out as one complete gesture, and mode 2 sends it with
// the marker caller.
HRESULT CDxPlugIn::SetParamValue(std::uint32_t index, float value, std::uint32_t mode) {
    if (index >= m_paramConnections.size() || mode > 2)
        return E_INVALIDARG;
    ComPtr<IParamConnectionGroup> group;
    HRESULT hr = m_paramConnections[index]->GetConnectionGroup(group.GetAddressOf());
    if (FAILED(hr) || !group)
        return FAILED(hr) ? hr : E_FAIL;
    switch (mode) {
    case 0:
        return group->Notify(nullptr, value, 0);
    case 1:
        if (FAILED(hr = group->PunchIn(nullptr, 0, PUNCH_NOW)) ||
            FAILED(hr = group->Notify(nullptr, value, 0)))
            return hr;
        return group->PunchOut(nullptr, 0, PUNCH_NOW);
    default:
        // The marker caller tells the group the value comes from the plug-in's own display.
        return group->Notify(reinterpret_cast<IParamConnection*>(static_cast<std::intptr_t>(-1)),
                             value, 0);
    }
}

// Punches the group in or out for a single parameter. m_captureBits is not touched; it tracks the
// gestures that arrive through OnParamsCaptureBegin and OnParamsCaptureEnd.
HRESULT CDxPlugIn::BeginEndCapture(std::uint32_t index, bool begin) {
    ComPtr<IParamConnectionGroup> group;
    HRESULT hr = GetParamGroup(index, group.GetAddressOf());
    if (FAILED(hr) || !group)
        return FAILED(hr) ? hr : E_FAIL;
    return begin ? group->PunchIn(nullptr, 0, PUNCH_NOW) : group->PunchOut(nullptr, 0, PUNCH_NOW);
}

bool CDxPlugIn::IsAnyParamAutomated() {
    for (IParamConnection* connection : m_paramConnections) {
        ComPtr<IParamConnectionGroup> group;
        if (SUCCEEDED(connection->GetConnectionGroup(group.GetAddressOf())) && group &&
            group->HasEnvelope() == S_OK)
            return true;
    }
    return false;
}

// Copies the plug-in's present values, normalised, into the groups. Each connection names itself
// as the caller. The first failure ends the run, with the groups before it already updated.
HRESULT CDxPlugIn::PushParamValues() {
    if (m_mediaParamInfo == nullptr || m_mediaParams == nullptr)
        return S_FALSE;
    for (std::uint32_t i = 0; i < m_paramConnections.size(); ++i) {
        float value = 0.0f;
        HRESULT hr = m_mediaParams->GetParam(i, &value);
        if (FAILED(hr))
            return hr;
        _MP_PARAMINFO info{};
        if (FAILED(hr = m_mediaParamInfo->GetParamInfo(i, &info)))
            return hr;
        ComPtr<IParamConnectionGroup> group;
        if (FAILED(hr = m_paramConnections[i]->GetConnectionGroup(group.GetAddressOf())))
            return hr;
        if (group &&
            FAILED(hr = group->Notify(m_paramConnections[i],
                                      Normalise(value, info.mpdMinValue, info.mpdMaxValue), 0)))
            return hr;
    }
    return S_OK;
}

// ---- editor gestures -----------------------------------------------------------------------

HRESULT CDxPlugIn::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    if (riid == uuidof<IUnknown>() || riid == uuidof<IMediaParamsUICallback>()) {
        *out = static_cast<IMediaParamsUICallback*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CDxPlugIn::AddRef() { return ++m_uiCallbackRefs; }

// The count does not govern lifetime: reaching 0 deletes nothing, and extra calls stay at 0. The
// destructor therefore has to withdraw the callback from the filter.
ULONG CDxPlugIn::Release() { return m_uiCallbackRefs > 0 ? --m_uiCallbackRefs : 0; }

// Starts a gesture for the listed parameters. A second begin without an end is skipped, as is an
// unknown index, so a group is punched in at most once per gesture.
HRESULT CDxPlugIn::OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* indices) {
    if (count != 0 && indices == nullptr)
        return E_POINTER;
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint32_t i = indices[n];
        if (i >= m_paramConnections.size() || m_captureBits[i])
            continue;
        m_captureBits[i] = true;
        ComPtr<IParamConnectionGroup> group;
        if (SUCCEEDED(m_paramConnections[i]->GetConnectionGroup(group.GetAddressOf())) && group)
            group->PunchIn(m_paramConnections[i], 0, PUNCH_NOW);
    }
    return S_OK;
}

// Ends what OnParamsCaptureBegin started. An end without a begin is skipped, including one whose
// bit UnbindParams has cleared meanwhile.
HRESULT CDxPlugIn::OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* indices) {
    if (count != 0 && indices == nullptr)
        return E_POINTER;
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint32_t i = indices[n];
        if (i >= m_paramConnections.size() || !m_captureBits[i])
            continue;
        m_captureBits[i] = false;
        ComPtr<IParamConnectionGroup> group;
        if (SUCCEEDED(m_paramConnections[i]->GetConnectionGroup(group.GetAddressOf())) && group)
            group->PunchOut(m_paramConnections[i], 0, PUNCH_NOW);
    }
    return S_OK;
}

HRESULT CDxPlugIn::OnParamsChanged(std::uint32_t count, const std::uint32_t* indices,
                                   const float* values) {
    if (count != 0 && (indices == nullptr || values == nullptr))
        return E_POINTER;
    // Without readable information a parameter counts as a float from 0 to 1; a range once
    // read stays for the indices after it.
    float minimum = 0.0f;
    float maximum = 1.0f;
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint32_t i = indices[n];
        if (i >= m_paramConnections.size())
            continue;
        _MP_PARAMINFO info{};
        if (ParamInfo(i, &info)) {
            minimum = info.mpdMinValue;
            maximum = info.mpdMaxValue;
        }
        ComPtr<IParamConnectionGroup> group;
        if (FAILED(m_paramConnections[i]->GetConnectionGroup(group.GetAddressOf())) || !group)
            continue;
        std::int32_t offsetMode = 0;
        // The value is forwarded when the group reports mode 0; in another mode, or when the mode
        // cannot be read, it is dropped.
        if (SUCCEEDED(group->GetNotifyMode(&offsetMode)) && offsetMode == 0)
            group->Notify(m_paramConnections[i], Normalise(values[n], minimum, maximum), 0);
    }
    return S_OK;
}

// ---- bypass and the linker's callbacks -----------------------------------------------------

HRESULT CDxPlugIn::SetBypass(std::int32_t bypassed) {
    // The flag is set before the document is looked up, so it holds even when the call fails for
    // want of one.
    m_bypassed = bypassed;
    IAudioDocument* document = TheHost().ActiveDocument();
    if (document == nullptr)
        return Failed(E_FAIL);
    ISynthRack* rack = document->GetSynthRack();
    if (rack == nullptr || !IsSoftSynth())
        return S_OK;
    std::int32_t entry = -1;
    if (FAILED(rack->FindEntryOfFilter(HasFilter(), &entry)))
        return S_OK;  // a synth played as a plain effect has no entry
    const HRESULT hr = rack->SetEntryEnabled(entry, bypassed ? FALSE : TRUE);
    return FAILED(hr) ? Failed(hr) : S_OK;
}

// A synth is recognised by the interface its filter offers, not by its class.
bool CDxPlugIn::IsSoftSynth() {
    IBaseFilter* filter = HasFilter();
    if (filter == nullptr)
        return false;
    ComPtr<IMfxSoftSynth> synth;
    return SUCCEEDED(filter->QueryInterface(uuidof<IMfxSoftSynth>(),
                                            ppvArg(synth.GetAddressOf()))) &&
           synth;
}

// A parameter must be appended: index has to equal the present count, or position and parameter
// number would part. With four connections, 4 is the one index accepted.
HRESULT CDxPlugIn::OnParamAdded(std::uint32_t index) {
    if (m_mediaParams == nullptr || m_mediaParamInfo == nullptr)
        return S_FALSE;
    if (index != m_paramConnections.size())
        return E_UNEXPECTED;
    IUnknown* automation = TheHost().ActiveAutomation();
    if (automation == nullptr)
        return E_FAIL;
    return AddParamConnection(automation, index);
}

// Closes the gap in the numbering. An index past the end is an error when connections exist and is
// ignored when none are bound.
HRESULT CDxPlugIn::OnParamRemoved(std::uint32_t index) {
    if (m_mediaParams == nullptr)
        return S_OK;
    if (!m_paramConnections.empty() && index >= m_paramConnections.size())
        return E_UNEXPECTED;
    if (index >= m_paramConnections.size())
        return S_OK;
    IUnknown* automation = TheHost().ActiveAutomation();
    if (automation == nullptr)
        return E_FAIL;
    // Each later parameter moved down by one: a connection under its new number replaces the
    // old one in the same group, which keeps the parameter's envelope and hands it on.
    for (std::size_t j = m_paramConnections.size() - 1; j > index; --j) {
        // Runs from the last connection down: with five parameters and index 1 removed, slot 4 is
        // remade as number 3, slot 3 as 2 and slot 2 as 1. Slot 1 is then erased, and positions
        // match numbers again.
        IParamConnection* old = m_paramConnections[j];
        ComPtr<IParamConnectionGroup> group;
        old->GetConnectionGroup(group.GetAddressOf());
        IParamConnection* renumbered = nullptr;
        const HRESULT hr =
            MakeParamConnection(automation, static_cast<std::uint32_t>(j - 1), &renumbered);
        if (FAILED(hr))
            return hr;
        if (group) {
            // The new connection joins before the old one leaves, so the group has a member the
            // whole time. The envelope is sent again because the new connection has not received
            // it.
            group->Advise(renumbered);
            group->ResendEnvelope(renumbered, 0);
            group->Unadvise(old);
        } else {
            renumbered->BindToConnectionGroup();
        }
        old->Release();
        m_paramConnections[j] = renumbered;
    }
    IParamConnection* removed = m_paramConnections[index];
    ComPtr<IParamConnectionGroup> group;
    if (SUCCEEDED(removed->GetConnectionGroup(group.GetAddressOf())) && group) {
        if (group->IsRecordEnabled() == S_OK)
            group->EnableRecord(0);
        group->Unadvise(removed);
    }
    removed->Release();
    // Both lists lose the same position, which drops the removed parameter's capture bit and moves
    // the later ones down.
    m_paramConnections.erase(m_paramConnections.begin() + static_cast<std::ptrdiff_t>(index));
    m_captureBits.erase(m_captureBits.begin() + static_cast<std::ptrdiff_t>(index));
    return S_OK;
}

// Searches the group for the envelope connection whose owner is this instance; envelopes of other
// instances are passed over. The enumerator's reference goes to the caller, who must release it.
IParamConnection* CDxPlugIn::FindEnvelopeConnection(IParamConnectionGroup* group) {
    if (group == nullptr)
        return nullptr;
    ComPtr<IEnumParamConnections> snapshot;
    if (FAILED(group->EnumParamConnections(snapshot.GetAddressOf())) || !snapshot)
        return nullptr;
    IParamConnection* connection = nullptr;
    std::uint32_t fetched = 0;
    while (snapshot->Next(1, &connection, &fetched) == S_OK && fetched == 1 && connection) {
        GUID type = GUID_NULL;
        GUID containerId = GUID_NULL;
        GUID owner = GUID_NULL;
        INT number = 0;
        if (SUCCEEDED(connection->GetConnectionType(&type)) && type == kEnvelopeConnectionType &&
            SUCCEEDED(connection->GetContainerAttributes(&containerId, &number, &owner)) &&
            owner == m_instanceGuid)
            return connection;
        connection->Release();
        connection = nullptr;
    }
    return nullptr;
}

// Gives the bound parameters a new container identity. With `move`, recorded envelopes are sorted
// as well: the one in the old group stays behind under its old attributes, and one already held
// under the new identity is brought in.
HRESULT CDxPlugIn::ReassignParams(IParamConnectionGroups* groups,
                                  const CONNECTION_ATTRIBUTES& attributes, bool move) {
    if (groups == nullptr)
        return E_INVALIDARG;
    // Stored for connections that are made later, such as those from OnParamAdded.
    m_containerGuid = attributes.guidContainerID;
    m_containerHandle = attributes.nContainerNum;
    GUID containerId = attributes.guidContainerID;
    GUID containerGuid = attributes.guidContainerGUID;
    for (std::uint32_t i = 0; i < m_paramConnections.size(); ++i) {
        IParamConnection* connection = m_paramConnections[i];
        ComPtr<IParamConnectionGroup> group;
        if (FAILED(connection->GetConnectionGroup(group.GetAddressOf())))
            continue;
        ComPtr<IParamConnection> leftBehind;  // our envelope in the old group
        ComPtr<IParamConnection> waiting;     // our envelope under the new identity
        if (move) {
            // Attach takes over the reference from FindEnvelopeConnection. The envelope leaves the
            // group now, or the loop below would give it the new identity with the other members.
            leftBehind.Attach(FindEnvelopeConnection(group.Get()));
            if (leftBehind && group)
                group->Unadvise(leftBehind.Get());
            GUID anyType = GUID_NULL;
            GUID category = kCategoryPlugIn;
            GUID categoryClass = m_plugInClsid;
            GUID parameterType = GUID_NULL;
            ComPtr<IEnumParamConnectionGroups> found;
            std::uint32_t count = 0;
            // The search uses the new container, this plug-in's class and the parameter's number;
            // the first group found is the one looked at.
            if (SUCCEEDED(groups->FindByAttribute(&anyType, &containerId, attributes.nContainerNum,
                                                  &containerGuid, &category, &categoryClass,
                                                  &parameterType, i, nullptr,
                                                  found.GetAddressOf(), &count)) &&
                found && count > 0) {
                ComPtr<IParamConnectionGroup> target;
                std::uint32_t fetched = 0;
                if (found->Next(1, target.GetAddressOf(), &fetched) == S_OK && target) {
                    waiting.Attach(FindEnvelopeConnection(target.Get()));
                    if (waiting)
                        target->Unadvise(waiting.Get());
                }
            }
        }
        if (group) {
            // Empty the group but keep it in the collection, forget its attributes, then
            // advise every member again under the new container identity.
            ComPtr<IEnumParamConnections> members;
            if (SUCCEEDED(group->EnumParamConnections(members.GetAddressOf())) && members) {
                IParamConnection* member = nullptr;
                std::uint32_t fetched = 0;
                while (members->Next(1, &member, &fetched) == S_OK && fetched == 1 && member) {
                    group->UnadviseEx(member, UNADVISE_KEEP_GROUP);
                    member->Release();
                    member = nullptr;
                }
                if (SUCCEEDED(group->DeleteAttributes())) {
                    // The same enumerator is walked again. It has to list the members as they were
                    // when it was made, for they have all left the group by now.
                    members->Reset();
                    while (members->Next(1, &member, &fetched) == S_OK && fetched == 1 && member) {
                        // The attributes are changed under the member's lock and before Advise, so
                        // the member joins with its new identity.
                        member->Lock(1);
                        member->SetContainerAttributes(&containerId, attributes.nContainerNum,
                                                       &containerGuid);
                        member->Lock(0);
                        group->Advise(member);
                        member->Release();
                        member = nullptr;
                    }
                }
            }
        }
        // Its attributes were not changed, so it is bound again under the old container.
        if (leftBehind)
            leftBehind->BindToConnectionGroup();
        if (waiting && group)
            group->Advise(waiting.Get());
    }
    return S_OK;
}

// Changes the name on the connection. The label is cut to 255 characters and copied, which gives
// SetParameterName writable text. It must be zero-terminated if shorter, as no array size is known
// here.
HRESULT CDxPlugIn::OnParamRenamed(std::uint32_t index, const WCHAR* label) {
    if (!m_paramConnections.empty() && index >= m_paramConnections.size())
        return E_UNEXPECTED;
    if (index >= m_paramConnections.size())
        return S_OK;
    if (label == nullptr)
        return E_POINTER;
    std::u16string name = Cut(label, 255, SIZE_MAX);
    return m_paramConnections[index]->SetParameterName(name.data());
}

// Finishes the initialisation that CreateFilter left open for a saved wrapper. After InitFilter
// has succeeded once it does nothing.
HRESULT CDxPlugIn::OnPlugInChanged() {
    if (m_initialised)
        return S_FALSE;
    UnbindParams();
    // An instance read from a project is not bound here: the project's automation document
    // has not been read yet, and its groups come from that document. The chain binds the
    // parameters when the project attaches its automation after the load.
    if (!m_bindOnInit)
        return InitFilter(nullptr, 0);
    IUnknown* automation = TheHost().ActiveAutomation();
    if (automation == nullptr)
        return E_FAIL;
    return InitFilter(automation, kBindParams);
}

// Takes the filter out of the graph and keeps it in m_stashedFilter until EndRebuild puts it back.
// The earlier bypass is reported through `previous`; passed to EndRebuild as keepBypassed, it is
// restored.
HRESULT CDxPlugIn::BeginRebuild(std::int32_t* previous) {
    const std::int32_t was = m_bypassed;
    SetBypass(1);
    IBaseFilter* filter = HasFilter();
    if (filter == nullptr)
        return E_FAIL;
    // HasFilter's pointer is borrowed and SetFilter(nullptr) takes the filter from the graph, so
    // the stash needs a reference of its own before that.
    filter->AddRef();
    if (m_stashedFilter)
        m_stashedFilter->Release();
    m_stashedFilter = filter;
    SetFilter(nullptr);
    if (previous != nullptr)
        *previous = was;
    return S_OK;
}

// Puts the stashed filter back and connects it while bypass is on; the bypass comes off last, once
// the filter is in place. Without a stash it fails and changes nothing.
HRESULT CDxPlugIn::EndRebuild(std::int32_t keepBypassed) {
    if (m_stashedFilter == nullptr)
        return E_FAIL;
    if (!m_bypassed)
        SetBypass(1);
    SetFilter(m_stashedFilter);
    m_stashedFilter->Release();
    m_stashedFilter = nullptr;
    if (!IsConnected())
        Reconnect();
    if (!keepBypassed)
        SetBypass(0);
    return S_OK;
}

// Replaces the linker by the first plug-in instance inside it. The order is: stash the wrapper,
// fetch its instance, cut the wrapper's callback and parameters, put the instance in the graph,
// then bind and load its state. Until the wrapper is released, a failure can put it back with
// EndRebuild.
HRESULT CDxPlugIn::UnlinkSurround() {
    if (GetActiveAudioDocument() == nullptr)
        return Failed(E_FAIL);
    // The linker is a face of the hosted filter; no reference of its own.
    IPluginLinker* linker = nullptr;
    if (GetLinker(&linker) != S_OK || linker == nullptr)
        return Failed(E_FAIL);
    std::int32_t wasBypassed = 0;
    HRESULT hr = BeginRebuild(&wasBypassed);
    if (FAILED(hr))
        return Failed(hr);
    // The linker lends its instance filter without a reference; `linked` takes one of its own.
    IUnknown* linkedUnknown = nullptr;
    ComPtr<IBaseFilter> linked;
    // The wrapper must be alive for this call; m_stashedFilter has held it since BeginRebuild took
    // it out of the graph.
    if (FAILED(linker->GetInstanceFilter(0, &linkedUnknown)) || !linkedUnknown ||
        FAILED(linkedUnknown->QueryInterface(uuidof<IBaseFilter>(), ppvArg(linked.GetAddressOf()))) ||
        !linked) {
        EndRebuild(wasBypassed);
        return Failed(E_UNEXPECTED);
    }
    // The wrapper no longer reports the editor's gestures; the linked plug-in will.
    ComPtr<IMediaParamsSetUICallback> set;
    if (SUCCEEDED(m_stashedFilter->QueryInterface(uuidof<IMediaParamsSetUICallback>(),
                                                  ppvArg(set.GetAddressOf()))) &&
        set)
        set->SetUICallback(nullptr);
    linker = nullptr;
    // The old connections were made with the wrapper's parameter interfaces. They are undone while
    // m_mediaParams is still held, which UnbindParams needs.
    UnbindParams();
    ReleaseParamFaces();
    if (FAILED(hr = SetFilter(linked.Get()))) {
        EndRebuild(wasBypassed);
        return Failed(hr);
    }
    m_stashedFilter->Release();
    m_stashedFilter = nullptr;
    if (!wasBypassed)
        SetBypass(0);
    CLSID clsid = GUID_NULL;
    // From now on Persist saves the plug-in's own class and not the wrapper's.
    if (SUCCEEDED(linked->GetClassID(&clsid)))
        m_plugInClsid = clsid;

    if (SUCCEEDED(linked->QueryInterface(uuidof<IMediaParamInfo>(), ppvArg(&m_mediaParamInfo))) &&
        m_mediaParamInfo) {
        if (FAILED(linked->QueryInterface(uuidof<IMediaParams>(), ppvArg(&m_mediaParams))))
            m_mediaParams = nullptr;
        if (FAILED(linked->QueryInterface(uuidof<IMediaParamsCapture>(), ppvArg(&m_paramsCapture))))
            m_paramsCapture = nullptr;
    } else {
        m_mediaParamInfo = nullptr;
    }
    set.Reset();
    if (SUCCEEDED(linked->QueryInterface(uuidof<IMediaParamsSetUICallback>(), ppvArg(set.GetAddressOf()))) &&
        set)
        set->SetUICallback(this);

    // The linked plug-in's state, taken now and given back once its parameters are bound.
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> memory;
    std::vector<std::uint8_t> bytes;
    if (SUCCEEDED(linked->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()))) &&
        persist && SUCCEEDED(platform::com::CreateMemoryStream(memory.GetAddressOf())) &&
        SUCCEEDED(persist->Save(memory.Get(), TRUE)))
        platform::com::GetMemoryStreamBytes(memory.Get(), &bytes);
    if (!bytes.empty()) {
        // GHND gives a movable, zeroed block. After SetPendingState it belongs to m_pendingState
        // and must not be freed here.
        if (HGLOBAL block = GlobalAlloc(GHND, bytes.size())) {
            if (void* p = GlobalLock(block)) {
                std::memcpy(p, bytes.data(), bytes.size());
                GlobalUnlock(block);
                SetPendingState(block);
            } else {
                GlobalFree(block);
            }
        }
    }
    // Without an automation document, or if binding fails, the plug-in stays unbound and still
    // gets its state.
    if (IUnknown* automation = TheHost().ActiveAutomation()) {
        if (FAILED(BindParams(automation)))
            UnbindParams();
    }
    ApplyPendingState();
    return S_OK;
}

// ---- saved state ---------------------------------------------------------------------------

void CDxPlugIn::SetPendingState(HGLOBAL state) {
    // Takes ownership of the block and frees the one before it. Passing the same block again does
    // not free it, and null empties the member.
    if (m_pendingState != nullptr && m_pendingState != state)
        GlobalFree(m_pendingState);
    m_pendingState = state;
}

// Uses up the pending state: the member is emptied at once, and the block goes to the stream or is
// freed. Call it when the filter is in place, since without one the saved state is dropped. The
// result of Load is not passed on.
HRESULT CDxPlugIn::ApplyPendingState() {
    if (m_pendingState == nullptr)
        return S_OK;
    HGLOBAL block = m_pendingState;
    m_pendingState = nullptr;
    IBaseFilter* filter = HasFilter();
    ComPtr<IPersistStream> persist;
    if (filter == nullptr ||
        FAILED(filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()))) ||
        !persist) {
        GlobalFree(block);
        return S_OK;
    }
    ComPtr<IPlugInAdapter> adapter;
    if (SUCCEEDED(filter->QueryInterface(uuidof<IPlugInAdapter>(), ppvArg(adapter.GetAddressOf()))) &&
        adapter)
        adapter->SetStateSize(static_cast<std::uint32_t>(GlobalSize(block)));
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.GetAddressOf())) || !stream) {
        GlobalFree(block);
        return S_OK;
    }
    persist->Load(stream.Get());  // the stream frees the block
    return S_OK;
}

// Saves the filter into a fresh block that becomes the pending state, replacing an older one.
// S_FALSE means there is no filter or it cannot save, and the pending state stays as it was.
HRESULT CDxPlugIn::KeepFilterState() {
    IBaseFilter* filter = HasFilter();
    ComPtr<IPersistStream> persist;
    if (filter == nullptr ||
        FAILED(filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()))) ||
        !persist)
        return S_FALSE;
    // Starts at zero bytes; the stream enlarges it as Save writes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (block == nullptr)
        return E_OUTOFMEMORY;
    ComPtr<IStream> stream;
    // FALSE leaves the block with us, so it outlives the stream released below.
    HRESULT hr = CreateStreamOnHGlobal(block, FALSE, stream.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = persist->Save(stream.Get(), TRUE);
    stream.Reset();
    if (FAILED(hr)) {
        GlobalFree(block);
        return hr;
    }
    SetPendingState(block);
    return S_OK;
}

// Saves the filter's state and loads it straight back into the same filter. S_FALSE from
// KeepFilterState ends it before anything is loaded.
HRESULT CDxPlugIn::ReloadState() {
    const HRESULT hr = KeepFilterState();
    if (hr != S_OK)
        return hr;
    return ApplyPendingState();
}

// A state still pending from the project takes precedence over the filter's present one.
HRESULT CDxPlugIn::AttachAutomation(IUnknown* automation) {
    if (automation == nullptr)
        return E_POINTER;
    // New connections start from their neutral values; the settings taken first are handed
    // back once they exist so the plug-in and its groups agree on the current values.
    if (m_pendingState == nullptr)
        KeepFilterState();
    // A binding failure is returned at the end, after the state has been given back, so it does
    // not cost the plug-in its settings.
    HRESULT hr = BindParams(automation);
    if (FAILED(hr))
        UnbindParams();
    ApplyPendingState();
    PushParamValues();
    return hr;
}

HRESULT CDxPlugIn::DetachAutomation() {
    UnbindParams();
    return S_OK;
}

CDxPlugIn::CDxPlugInPersist::CDxPlugInPersist(CDxPlugIn* owner)
    : CZrbPersistObject(persist_ids::kDxPlugInPersist.tag()), m_owner(owner) {}

// Notes where the body starts and how long it is before the base class reads it; ExchangeState
// measures the stored size against these two.
HRESULT CDxPlugIn::CDxPlugInPersist::LoadVersion(std::uint32_t tag, IStream* stream,
                                                 std::uint64_t remaining) {
    m_bodyBytes = remaining;
    m_bodyStart = 0;
    ULARGE_INTEGER at{};
    LARGE_INTEGER zero{};
    if (stream != nullptr && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &at)))
        m_bodyStart = at.QuadPart;
    return CZrbPersistObject::LoadVersion(tag, stream, remaining);
}

// One sequence serves both directions: class, instance, bypass flag, name, then the state. Version
// 0 is the one accepted. The order and widths are the stored layout, so changing them would make
// saved projects unreadable.
HRESULT CDxPlugIn::CDxPlugInPersist::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (persist_ids::TagVersion(tag) != 0)
        return E_INVALIDARG;
    CDxPlugIn& o = *m_owner;
    // The locals start with the present values, which writing stores and reading replaces. They
    // are copied to the plug-in after all four are read, so a failure among them leaves it
    // unchanged.
    GUID clsid = o.m_plugInClsid;
    GUID instance = o.m_instanceGuid;
    std::uint32_t bypassed = static_cast<std::uint32_t>(o.m_bypassed);
    CString name;
    o.GetName(&name);
    HRESULT hr = S_OK;
    if (FAILED(hr = ddx->ExchangeBytes(16, &clsid)) || FAILED(hr = ddx->ExchangeBytes(16, &instance)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &bypassed)) || FAILED(hr = ddx->ExchangeString(&name)))
        return hr;
    if (!ddx->IsWriting()) {
        o.m_plugInClsid = clsid;
        o.m_instanceGuid = instance;
        o.m_bypassed = static_cast<std::int32_t>(bypassed);
        o.SetName(name.GetString());
    }
    return ExchangeState(ddx);
}

// Exchanges a 4-byte length and then the bytes. When reading, the state is not loaded into a
// filter but left pending for ApplyPendingState.
HRESULT CDxPlugIn::CDxPlugInPersist::ExchangeState(CPersistDDX* ddx) {
    CDxPlugIn& o = *m_owner;
    if (ddx->IsWriting()) {
        std::vector<std::uint8_t> bytes;
        IBaseFilter* filter = o.HasFilter();
        ComPtr<IPersistStream> persist;
        ComPtr<IStream> memory;
        if (filter != nullptr &&
            SUCCEEDED(filter->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()))) &&
            persist && SUCCEEDED(platform::com::CreateMemoryStream(memory.GetAddressOf())) &&
            SUCCEEDED(persist->Save(memory.Get(), TRUE))) {
            platform::com::GetMemoryStreamBytes(memory.Get(), &bytes);
        } else if (o.m_pendingState != nullptr) {
            // No filter (or none that saves): the state read from the project stays in it.
            const std::size_t size = GlobalSize(o.m_pendingState);
            const auto* p = static_cast<const std::uint8_t*>(GlobalLock(o.m_pendingState));
            if (p != nullptr) {
                bytes.assign(p, p + size);
                GlobalUnlock(o.m_pendingState);
            }
        }
        std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
        // Written even when it is 0, because reading expects a length in every case.
        HRESULT hr = ddx->ExchangeBytes(4, &size);
        if (FAILED(hr) || size == 0)
            return hr;
        return ddx->ExchangeBytes(size, bytes.data());
    }

    std::uint32_t size = 0;
    HRESULT hr = ddx->ExchangeBytes(4, &size);
    if (FAILED(hr))
        return hr;
    if (size == 0)
        return S_OK;
    // A stored size is only as good as the bytes the chunk holds.
    ULARGE_INTEGER at{};
    LARGE_INTEGER zero{};
    if (ddx->GetStream() == nullptr || FAILED(ddx->GetStream()->Seek(zero, STREAM_SEEK_CUR, &at)))
        return E_FAIL;
    // With a body of 1000 bytes and 60 used, 940 remain and a size of 950 is refused. `used` is
    // compared with the body first, as the unsigned subtraction would otherwise wrap.
    const std::uint64_t used = at.QuadPart - m_bodyStart;
    if (used > m_bodyBytes || size > m_bodyBytes - used)
        return STG_E_READFAULT;
    HGLOBAL block = GlobalAlloc(GHND, size);
    if (block == nullptr)
        return E_OUTOFMEMORY;
    void* p = GlobalLock(block);
    if (p == nullptr) {
        GlobalFree(block);
        return E_POINTER;
    }
    hr = ddx->ExchangeBytes(size, p);
    GlobalUnlock(block);
    if (FAILED(hr)) {
        GlobalFree(block);
        return hr;
    }
    o.SetPendingState(block);
    return S_OK;
}
