/*
 * Builds and owns the MIDI objects of one project and answers questions about that project's
 * output ports. Port numbers from 0 up cover the hardware and synth outputs first and then the
 * drum-map routers in list order, so a router's port depends on its place in the list. The effect
 * context holds the current project: port counts and rack queries reach the CSeq through it and so
 * follow SetContextProject. Other methods forward to the synth rack or move drum maps and
 * destinations through a stream. The router list has no lock of its own, so edits and reads must
 * be kept apart by the callers.
 */
#include "midi/host/seq_per_project_host.h"

#include <new>
#include <string>

#include "midi/connections/midi_in_connection.h"
#include "midi/devices/midi_out_software.h"
#include "midi/host/drum_map.h"
#include "midi/host/midi_fx_context.h"
#include "midi/ports/port_enum.h"
#include "model/project/destinations.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/seq.h"
#include "foundation/persist/persist_io.h"
#include "interfaces/synth_rack.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

// The position counts from 1: 12 gives "DM12-". The digits are ASCII, so widening each char yields
// the same character in UTF-16.
std::u16string RouterName(std::size_t position) {
    std::u16string name = u"DM";
    for (char c : std::to_string(position))
        name += static_cast<char16_t>(c);
    name += u'-';
    return name;
}

}  // namespace

struct CSeqPerProjectHost::Router {
    std::unique_ptr<CMidiOutRouter> device;
    CDrumMap* map = nullptr;  // one reference
    // The device was built on the map's router face, so it goes before the map's reference is
    // released. Left to ordinary member destruction it would go afterwards, because members are
    // destroyed after this body has run.
    ~Router() {
        device.reset();
        if (map)
            map->Release();
    }
};

CSeqPerProjectHost::CSeqPerProjectHost() = default;

CSeqPerProjectHost::~CSeqPerProjectHost() {
    m_inputs.reset();
    m_remote.reset();
    m_destinations.reset();
    // This gives up only the host's own reference; AddDrumMap takes a further one for each map it
    // connects.
    if (m_context) {
        m_context->Release();
        m_context = nullptr;
    }
    // Maps are disconnected while the list still holds a reference to each; clearing the list then
    // destroys the devices and releases the maps.
    for (auto& router : m_routers)
        if (router->map)
            router->map->Disconnect();
    m_routers.clear();
}

HRESULT CSeqPerProjectHost::CreateSeqHostObjects(CSeqPerProjectHost** out, CSeq* seq) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The unique_ptr owns the host until release() below, so an early return destroys a half-built
    // one. The destructor therefore has to cope with members that are still null.
    std::unique_ptr<CSeqPerProjectHost> host(new (std::nothrow) CSeqPerProjectHost());
    if (!host)
        return E_FAIL;
    host->m_inputs.reset(new (std::nothrow) CMidiInConnectionMgr());
    if (!host->m_inputs)
        return E_FAIL;
    host->m_remote.reset(new (std::nothrow) CRemoteControlMgr());
    if (!host->m_remote)
        return E_FAIL;
    host->m_destinations.reset(new (std::nothrow) CDestinations(seq));
    if (!host->m_destinations)
        return E_FAIL;
    host->m_context = CMidiFxContext::Create(seq);
    if (!host->m_context)
        return E_FAIL;
    // The count starts at 0, so this makes the single reference the caller receives.
    host->AddRef();
    *out = host.release();
    return S_OK;
}

HRESULT CSeqPerProjectHost::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Only IUnknown is answered here; code that needs the port interface or the concrete class
    // gets there by dynamic_cast, as PerProjectHostOf does.
    if (riid != uuidof<IUnknown>())
        return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
}

ULONG CSeqPerProjectHost::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CSeqPerProjectHost::Release() {
    // The acquire-release order makes writes done by other holders before their Release visible to
    // the thread that deletes. The result is kept in a local because no member may be read after
    // the delete.
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Counted anew on each call, since the number moves when hardware or synth outputs come or go.
// With 4 such outputs, router 0 is port 4 and router 1 is port 5.
std::int32_t CSeqPerProjectHost::FirstRouterPort() const {
    return COutPortEnum(m_context ? m_context->GetSeq() : nullptr).GetHardwareAndSynthCount();
}

// Port -1 is accepted outright. Lower numbers encode synth outputs as -2 - index: with 2 outputs,
// -2 and -3 pass, while -4 gives index 2 and fails. From 0 up, 4 hardware and synth outputs plus 2
// routers make 0 to 5 usable.
BOOL CSeqPerProjectHost::IsPortUsable(std::int32_t port) {
    if (port == -1)
        return TRUE;
    if (port < -1)
        return -2 - port < GetSynthOutputCount() ? TRUE : FALSE;
    return port < FirstRouterPort() + GetOutRouterCount() ? TRUE : FALSE;
}

HRESULT CSeqPerProjectHost::AddDrumMap() {
    CDrumMap* map = CDrumMap::Create();
    if (!map)
        return E_OUTOFMEMORY;
    ComPtr<IMfxRouter> router;
    const HRESULT queried = map->QueryInterface(uuidof<IMfxRouter>(), ppvArg(router.GetAddressOf()));
    // Drops the reference from Create; the router pointer now keeps the map alive, and if the
    // query failed the map goes here.
    map->Release();
    if (FAILED(queried))
        return queried;
    HRESULT hr = E_UNEXPECTED;
    if (m_context) {
        m_context->AddRef();  // handed over with the context
        hr = router->Connect(m_context->GetHostServices());
    }
    // A failed attach, or a host without a context, does not stop the append: the method can
    // return a failure and still leave a new router in the list.
    auto entry = std::unique_ptr<Router>(new (std::nothrow) Router());
    if (entry) {
        entry->device.reset(new (std::nothrow) CMidiOutRouter(
            RouterName(m_routers.size() + 1), router.Get(), GUID_NULL));
        if (entry->device) {
            // The downcast holds because this pointer came from the CDrumMap's own QueryInterface.
            // The entry needs a reference of its own, as the local one ends with this method.
            entry->map = static_cast<CDrumMap*>(router.Get());
            entry->map->AddRef();
            m_routers.push_back(std::move(entry));
        }
    }
    return hr;
}

HRESULT CSeqPerProjectHost::RemoveDrumMap(std::int32_t index, std::int32_t* freedPort) {
    if (index < 0 || index >= static_cast<std::int32_t>(m_routers.size()))
        return E_FAIL;
    if (freedPort)
        *freedPort = -1;
    CDrumMap* map = m_routers[static_cast<std::size_t>(index)]->map;
    ComPtr<IMfxRouter> router;
    HRESULT hr = map ? map->QueryInterface(uuidof<IMfxRouter>(), ppvArg(router.GetAddressOf()))
                     : E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        router->Disconnect();
        // The port is the one the map had before removal. With 4 hardware and synth outputs,
        // removing index 1 reports port 5, and the map that was at port 6 then answers at 5, so
        // stored port numbers above the freed one need moving down.
        if (freedPort)
            *freedPort = FirstRouterPort() + index;
        m_routers.erase(m_routers.begin() + index);
    } else {
        hr = E_UNEXPECTED;
    }
    // Names follow positions: after index 1 of three is removed, the former "DM3-" sits at index 1
    // and becomes "DM2-". Earlier routers keep their names.
    for (std::size_t i = static_cast<std::size_t>(index); i < m_routers.size(); ++i) {
        ComPtr<IDrumMap> drum;
        if (m_routers[i]->map &&
            SUCCEEDED(m_routers[i]->map->QueryInterface(uuidof<IDrumMap>(),
                                                        ppvArg(drum.GetAddressOf()))))
            m_routers[i]->device->Rename(RouterName(i + 1));
    }
    return hr;
}

std::int32_t CSeqPerProjectHost::GetOutRouterCount() {
    return static_cast<std::int32_t>(m_routers.size());
}

IUnknown* CSeqPerProjectHost::GetOutRouter(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(m_routers.size()))
        return nullptr;
    return static_cast<IMfxRouter*>(m_routers[static_cast<std::size_t>(index)]->map);
}

CMidiOutDev* CSeqPerProjectHost::GetRouterDevice(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(m_routers.size()))
        return nullptr;
    return m_routers[static_cast<std::size_t>(index)]->device.get();
}

HRESULT CSeqPerProjectHost::PersistDrumMap(IUnknown* drumMap, IStream* stream, BOOL save) {
    if (!drumMap || !stream)
        return E_INVALIDARG;
    if (!m_destinations)
        return E_UNEXPECTED;
    // The destinations work on this map only for the length of the call. Failures below fall
    // through to the SetSink(nullptr) at the end instead of returning early, so no pointer to the
    // caller's map is left behind.
    m_destinations->SetSink(drumMap);
    ComPtr<IPersistStreamInit> persist;
    HRESULT hr = drumMap->QueryInterface(uuidof<IPersistStreamInit>(), ppvArg(persist.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = save ? persist->Save(stream, TRUE) : persist->Load(stream);
    if (SUCCEEDED(hr))
        hr = save ? m_destinations->Save(stream, TRUE) : m_destinations->Load(stream);
    // Reached only when both parts went through the stream. On a load, AfterLoad comes before
    // SendPatches, and the patches go out while the sink is still set.
    if (SUCCEEDED(hr)) {
        ComPtr<IDrumMap> map;
        hr = drumMap->QueryInterface(uuidof<IDrumMap>(), ppvArg(map.GetAddressOf()));
        if (SUCCEEDED(hr)) {
            if (!save)
                map->AfterLoad();
            map->TakeEditedFlag();
            if (!save)
                m_destinations->SendPatches();
        }
    }
    m_destinations->SetSink(nullptr);
    return hr;
}

HRESULT CSeqPerProjectHost::NotifyDrumMaps() {
    for (auto& router : m_routers) {
        ComPtr<IMfxTrackState> notice;
        if (router->map && SUCCEEDED(router->map->QueryInterface(uuidof<IMfxTrackState>(),
                                                                 ppvArg(notice.GetAddressOf())))) {
            // A new zeroed record for each map, since it is passed by pointer and one map's
            // changes must not reach the next.
            MfxTrackStateRecord record{};
            record.kind = kNotifyPortsChanged;
            notice->SetTrackState(&record);
        }
    }
    return S_OK;
}

HRESULT CSeqPerProjectHost::SetContextProject(CSeq* seq) {
    if (!m_context)
        return E_FAIL;
    m_context->SetSeq(seq);
    return S_OK;
}

// --- the project file's sections -------------------------------------------------------------

HRESULT CSeqPerProjectHost::SaveDrumMaps(IStream* stream) {
    if (!stream)
        return E_POINTER;
    auto count = static_cast<std::uint32_t>(m_routers.size());
    HRESULT hr = persist_io::WriteExact(stream, &count, 4);
    // Stops at the first failure, leaving the count and the earlier chunks already written to the
    // stream.
    for (std::size_t i = 0; SUCCEEDED(hr) && i < m_routers.size(); ++i)
        hr = m_routers[i]->map ? m_routers[i]->map->Save(stream, TRUE) : E_UNEXPECTED;
    return hr;
}

HRESULT CSeqPerProjectHost::LoadDrumMaps(IStream* stream, std::uint64_t length) {
    if (!stream)
        return E_POINTER;
    constexpr std::uint64_t kChunkHeaderBytes = 12;
    std::uint32_t count = 0;
    if (length < 4)
        return STG_E_READFAULT;
    HRESULT hr = persist_io::ReadExact(stream, &count, 4);
    if (FAILED(hr))
        return hr;
    // Rejects a damaged count before any map is made: a length of 40 leaves 36 bytes, room for 3
    // headers, so a count of 4 fails. The check for fewer than 4 bytes above keeps this unsigned
    // subtraction from wrapping.
    if (count > (length - 4) / kChunkHeaderBytes)
        return STG_E_READFAULT;
    // Maps already in the list stay, and those added before a failure are not taken out again.
    for (std::uint32_t i = 0; i < count; ++i) {
        hr = AddDrumMap();
        if (FAILED(hr))
            return hr;
        CDrumMap* map = m_routers.empty() ? nullptr : m_routers.back()->map;
        if (!map)
            return E_UNEXPECTED;
        if (FAILED(hr = map->Load(stream)))
            return hr;
        map->AfterProjectLoad();
    }
    return S_OK;
}

HRESULT CSeqPerProjectHost::SaveDestinations(IStream* stream) {
    if (!stream)
        return E_POINTER;
    return m_destinations ? m_destinations->Save(stream, TRUE) : E_UNEXPECTED;
}

HRESULT CSeqPerProjectHost::LoadDestinations(IStream* stream) {
    if (!stream)
        return E_POINTER;
    return m_destinations ? m_destinations->Load(stream) : E_UNEXPECTED;
}

// --- the project's ports ----------------------------------------------------------------------

IProjectMidiPorts* CSeqPerProjectHost::RackPorts() const {
    // Looked up on every call, so the forwarding methods below follow a change of project or rack.
    // The rack interface is cast across to the port interface; a rack without it counts as no
    // rack, and the forwarders then answer with 0, null, an empty name or "unused".
    CSeq* seq = m_context ? m_context->GetSeq() : nullptr;
    ISynthRack* rack = seq ? seq->GetSynthRack() : nullptr;
    return rack ? dynamic_cast<IProjectMidiPorts*>(rack) : nullptr;
}

std::int32_t CSeqPerProjectHost::GetSynthOutputCount() {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->GetSynthOutputCount() : 0;
}

CMidiOutDev* CSeqPerProjectHost::GetSynthOutput(std::int32_t index) {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->GetSynthOutput(index) : nullptr;
}

std::u16string CSeqPerProjectHost::GetSynthDisplayName(std::int32_t index) {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->GetSynthDisplayName(index) : std::u16string();
}

std::u16string CSeqPerProjectHost::GetInstrumentName(std::int32_t port, std::int32_t channel) {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->GetInstrumentName(port, channel) : std::u16string();
}

std::int32_t CSeqPerProjectHost::GetRackInputCount() {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->GetRackInputCount() : 0;
}

std::u16string CSeqPerProjectHost::GetRackInputName(std::int32_t input) {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->GetRackInputName(input) : std::u16string();
}

bool CSeqPerProjectHost::IsRackInputUnused(std::int32_t input) {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->IsRackInputUnused(input) : true;
}

std::int32_t CSeqPerProjectHost::GetEnabledSynthCount() {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->GetEnabledSynthCount() : 0;
}

std::u16string CSeqPerProjectHost::GetEnabledSynthName(std::int32_t index) {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->GetEnabledSynthName(index) : std::u16string();
}

std::int32_t CSeqPerProjectHost::GetEnabledSynthsBefore(std::int32_t input) {
    IProjectMidiPorts* rack = RackPorts();
    return rack ? rack->GetEnabledSynthsBefore(input) : 0;
}

// The caller takes over the host's one reference; the reason for a failure is lost, as only null
// comes back.
ISeqPerProjectHost* CSeqPerProjectHostFactory::CreateSeqHostObjects(CSeq* seq) {
    CSeqPerProjectHost* host = nullptr;
    return SUCCEEDED(CSeqPerProjectHost::CreateSeqHostObjects(&host, seq)) ? host : nullptr;
}

CSeqPerProjectHostFactory& SeqPerProjectHostFactory() {
    // Made on the first call and shared by all later ones.
    static CSeqPerProjectHostFactory factory;
    return factory;
}

CSeqPerProjectHost* PerProjectHostOf(CSeq* seq) {
    ISeqPerProjectHost* host = seq ? seq->GetPerProjectHost() : nullptr;
    // A host of another class gives null here, so callers must check. No reference is added by
    // this function.
    return host ? dynamic_cast<CSeqPerProjectHost*>(host) : nullptr;
}

IProjectMidiPorts* ProjectMidiPortsOf(CBaseSeqCont* project) {
    // A null project, or one that is not a CSeq, passes through as null.
    return PerProjectHostOf(project ? dynamic_cast<CSeq*>(project) : nullptr);
}
