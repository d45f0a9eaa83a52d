/*
 * Presents several instances of one plug-in class as a single DirectShow filter, each instance
 * carrying one or two channels of a surround bus. Init and SetSurroundConfig derive the channel
 * rows from the bus; SyncInstances then adds or drops records until there is one per row, and
 * CreateInstancePlugIn fills each new record with a COM object. Row i of m_config belongs to
 * record i of m_instances, so the two must change together. Soft-synth calls are passed on to the
 * instances, while the media parameter interfaces are answered by a separate CMediaParams object.
 */
#include "audio/plugins/linker/linker_filter.h"

#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_transport.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/fp_exceptions.h"
#include "interfaces/topology_edit_guard.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

// Only the format tag counts: WAVE_FORMAT_EXTENSIBLE is refused even if its subformat is float,
// and so is a null format.
bool IsFloatFormat(const WAVEFORMATEX* format) {
    return format != nullptr && format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
}

}  // namespace

HRESULT CreateFilterInstance(IUnknown** filter) {
    if (filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    HRESULT status = S_FALSE;
    // A constructor has no return value, so it reports through `status`; the object exists even
    // when its set-up failed and has to be released then.
    CFilter* made = new (std::nothrow) CFilter(&status);
    if (made == nullptr)
        return E_OUTOFMEMORY;
    if (FAILED(status)) {
        made->Release();  // its only reference: the half-built wrapper goes
        return status;
    }
    // The wrapper starts with one reference, which passes to the caller.
    *filter = static_cast<IBaseFilter*>(made);
    return status;
}

// ---- the wrapper's instrument -------------------------------------------------------------

HRESULT CDxiInstrument::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == uuidof<IMfxSynthInstrument>()) {
        AddRef();
        *out = static_cast<IMfxSynthInstrument*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CDxiInstrument::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CDxiInstrument::Release() {
    // The acquire-release decrement lets the thread that reaches 0 see what the other owners wrote
    // before it deletes the object. AddRef can be relaxed because its caller already holds a
    // reference.
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---- the instance record -------------------------------------------------------------------

CFilter::CPluginLinkerFilterData::~CPluginLinkerFilterData() {
    ReleasePlugIn();
    if (m_pendingState != nullptr)
        GlobalFree(m_pendingState);
}

// Undoes what CreateInstancePlugIn set up. The callback is withdrawn first, because others may
// still hold the plug-in and it would otherwise go on calling a record that is gone. The flag and
// the pointers end up empty, so a second call does nothing more.
void CFilter::CPluginLinkerFilterData::ReleasePlugIn() {
    if (m_uiCallbackInstalled && m_filter) {
        ComPtr<IMediaParamsSetUICallback> set;
        if (SUCCEEDED(m_filter->QueryInterface(uuidof<IMediaParamsSetUICallback>(),
                                               ppvArg(set.GetAddressOf()))) &&
            set)
            set->SetUICallback(nullptr);
    }
    m_uiCallbackInstalled = false;
    m_capture.Reset();
    m_paramInfo.Reset();
    m_params.Reset();
    m_filter.Reset();
}

HRESULT CFilter::CPluginLinkerFilterData::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    // The face is handed out without being counted here; the record's lifetime is set by the
    // unique_ptr in m_instances.
    if (riid == IID_IUnknown || riid == uuidof<IMediaParamsUICallback>()) {
        *out = static_cast<IMediaParamsUICallback*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// ---- construction --------------------------------------------------------------------------

CFilter::CFilter(HRESULT* status)
    : CBaseFilter("Filter", &m_filterLock, CLSID_SurroundLinker), CZrbPersistObject(0) {
    // BuildChannelConfig caps the rows at kMaxEntries and AssignChannel refuses an index from
    // there on, so adding records for those rows does not reallocate the vector.
    m_instances.reserve(kMaxEntries);
    auto* instrument = new (std::nothrow) CDxiInstrument();
    if (instrument == nullptr) {
        *status = E_OUTOFMEMORY;
        return;
    }
    m_instrument.Attach(instrument);  // its first reference
    m_mediaParams = new (std::nothrow) CMediaParams(this);
    if (m_mediaParams == nullptr) {
        *status = E_OUTOFMEMORY;
        return;
    }
    *status = Initialize();
}

CFilter::~CFilter() {
    if (m_mediaParams != nullptr) {
        // A host may still hold one of its faces: it answers E_FAIL from now on.
        m_mediaParams->Detach();
        m_mediaParams->Release();
    }
    m_uiCallback.Reset();
    // Newest first, as a shrinking set would go.
    while (!m_instances.empty())
        m_instances.pop_back();
    m_configCount.store(0, std::memory_order_release);
    m_params.clear();
}

HRESULT CFilter::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    // The wrapper's own faces come first, then the parameter interfaces, which m_mediaParams hands
    // out and counts itself. Whatever is left, IUnknown included, goes to the base class.
    IUnknown* face = nullptr;
    if (riid == uuidof<IDispatch>())
        face = static_cast<IDispatch*>(this);
    else if (riid == uuidof<ISpecifyPropertyPages>())
        face = static_cast<ISpecifyPropertyPages*>(this);
    else if (riid == uuidof<IMfxSoftSynth>())
        face = static_cast<IMfxSoftSynth*>(this);
    else if (riid == uuidof<IVSTWrapper>())
        face = static_cast<IVSTWrapper*>(this);
    else if (riid == uuidof<IPluginLinker>())
        face = static_cast<IPluginLinker*>(this);
    else if (riid == uuidof<ILinkerProperties>())
        face = static_cast<ILinkerProperties*>(this);
    else if (riid == uuidof<IMediaParamsCapture>())
        face = static_cast<IMediaParamsCapture*>(this);
    else if (riid == uuidof<IPersistStream>())
        face = static_cast<IPersistStream*>(this);
    else if (m_mediaParams != nullptr &&
             (riid == uuidof<IMediaParams>() || riid == uuidof<IMediaParamInfo>() ||
              riid == uuidof<IMediaParamsSetUICallback>() || riid == uuidof<IMediaParamsUICallback>()))
        return m_mediaParams->QueryInterface(riid, out);
    if (face == nullptr)
        return CBaseFilter::QueryInterface(riid, out);
    face->AddRef();
    *out = face;
    return S_OK;
}

// ---- property pages ------------------------------------------------------------------------

HRESULT CFilter::GetPages(CAUUID* pages) {
    if (pages == nullptr)
        return E_POINTER;
    if (m_instances.empty())
        return E_UNEXPECTED;
    // The instances are made from one class, so the page list of the first stands for all of them.
    IBaseFilter* first = m_instances.front()->m_filter.Get();
    ComPtr<ISpecifyPropertyPages> own;
    CAUUID plugInPages{0, nullptr};
    if (first == nullptr ||
        FAILED(first->QueryInterface(uuidof<ISpecifyPropertyPages>(), ppvArg(own.GetAddressOf()))) ||
        !own || FAILED(own->GetPages(&plugInPages)))
        return E_FAIL;
    const std::uint32_t perInstance = plugInPages.cElems;
    // Kept for SendTabCaptions, which repeats each caption this many times.
    m_pagesPerInstance = perInstance;
    // Three instances with pages A and B give 7 entries: A B A B A B and the linker's own page. A
    // plug-in with no pages gives a total of 1, the loop below is skipped and the modulo by zero
    // is not reached.
    const std::size_t total = static_cast<std::size_t>(perInstance) * m_instances.size() + 1;
    auto* list = static_cast<GUID*>(CoTaskMemAlloc(total * sizeof(GUID)));
    if (list == nullptr) {
        CoTaskMemFree(plugInPages.pElems);
        return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i + 1 < total; ++i)
        list[i] = plugInPages.pElems[i % perInstance];
    list[total - 1] = CLSID_SurroundLinkerPage;
    // GetPages hands over a list in COM task memory that the receiver must free, here as on the
    // out-of-memory path. The new list passes to this method's caller on the same terms.
    CoTaskMemFree(plugInPages.pElems);
    pages->cElems = static_cast<std::uint32_t>(total);
    pages->pElems = list;
    return S_OK;
}

// ---- the soft-synth face -------------------------------------------------------------------

template <class Call>
HRESULT CFilter::ForEachSoftSynth(HRESULT emptyAnswer, Call call) {
    // Calls every instance that has the soft-synth face, under the linker lock, and returns the
    // answer of the last record that gave one. A record without a plug-in counts as S_FALSE, a
    // plug-in without the face leaves the result as it was, and `emptyAnswer` remains if nothing
    // changed it. Answers E_FAIL, then S_OK therefore give S_OK: an earlier failure does not show
    // in the result.
    std::lock_guard lock(m_linkerLock);
    HRESULT result = emptyAnswer;
    for (const auto& record : m_instances) {
        if (!record->m_filter) {
            result = S_FALSE;
            continue;
        }
        ComPtr<IMfxSoftSynth> synth;
        if (FAILED(record->m_filter->QueryInterface(uuidof<IMfxSoftSynth>(),
                                                    ppvArg(synth.GetAddressOf()))) ||
            !synth)
            continue;
        result = call(synth.Get());
    }
    return result;
}

HRESULT CFilter::Connect(IUnknown* context) {
    // The caller hands one reference over with the call; every synth instance gets its own.
    const HRESULT result = ForEachSoftSynth(S_FALSE, [context](IMfxSoftSynth* synth) {
        const HRESULT hr = synth->Connect(context);
        if (context != nullptr)
            context->AddRef();
        return hr;
    });
    // The caller's reference is given back only after the loop, so `context` stays alive while the
    // synths are being connected.
    if (context != nullptr)
        context->Release();
    return result;
}

HRESULT CFilter::Disconnect() {
    return ForEachSoftSynth(S_OK, [](IMfxSoftSynth* synth) { return synth->Disconnect(); });
}

HRESULT CFilter::OnStart(std::int32_t time) {
    return ForEachSoftSynth(S_OK, [time](IMfxSoftSynth* synth) { return synth->OnStart(time); });
}

HRESULT CFilter::OnLoop(std::int32_t restartTime, std::int32_t stopTime) {
    return ForEachSoftSynth(S_OK, [=](IMfxSoftSynth* synth) { return synth->OnLoop(restartTime, stopTime); });
}

HRESULT CFilter::OnStop(std::int32_t time) {
    return ForEachSoftSynth(S_OK, [time](IMfxSoftSynth* synth) { return synth->OnStop(time); });
}

// The wrapper names no patches, notes or controllers of its own.
HRESULT CFilter::QueryPatchA(std::int32_t, std::int32_t*) {
    std::lock_guard lock(m_linkerLock);
    return S_FALSE;
}
HRESULT CFilter::QueryPatchB(std::int32_t, std::int32_t*) {
    std::lock_guard lock(m_linkerLock);
    return S_FALSE;
}
HRESULT CFilter::TestNoteNames(std::int32_t, std::int32_t) {
    std::lock_guard lock(m_linkerLock);
    return S_FALSE;
}
HRESULT CFilter::GetPatchNames(std::int32_t, IMfxSynthNames**) {
    std::lock_guard lock(m_linkerLock);
    return S_FALSE;
}
HRESULT CFilter::GetNoteNames(std::int32_t, std::int32_t, IMfxSynthNames**) {
    std::lock_guard lock(m_linkerLock);
    return S_FALSE;
}
HRESULT CFilter::GetControllerNames(IMfxSynthNames**) {
    std::lock_guard lock(m_linkerLock);
    return S_FALSE;
}
// The last two name lists are the instrument's.
HRESULT CFilter::GetRpnNames(IMfxSynthNames** names) {
    std::lock_guard lock(m_linkerLock);
    return m_instrument->GetRpnNames(names);
}
HRESULT CFilter::GetNrpnNames(IMfxSynthNames** names) {
    std::lock_guard lock(m_linkerLock);
    return m_instrument->GetNrpnNames(names);
}

std::int32_t CFilter::GetPatchCount() {
    std::lock_guard lock(m_linkerLock);
    return 0;
}
std::int32_t CFilter::GetActiveVoiceCount() {
    std::lock_guard lock(m_linkerLock);
    return 0;
}

// ---- the wrapper face ----------------------------------------------------------------------

HRESULT CFilter::SetBufferSize(std::uint32_t frames) {
    if (m_instances.empty() || !m_instances.front()->m_filter)
        return S_FALSE;
    // The first instance decides whether the plug-in class has this face at all; if not, the
    // answer is S_FALSE and no instance is called. The single answers in the loop are dropped, so
    // S_OK says only that the size was passed on.
    ComPtr<IVSTWrapper> firstWrapper;
    if (FAILED(m_instances.front()->m_filter->QueryInterface(uuidof<IVSTWrapper>(),
                                                             ppvArg(firstWrapper.GetAddressOf()))) ||
        !firstWrapper)
        return S_FALSE;
    for (const auto& record : m_instances) {
        ComPtr<IVSTWrapper> wrapper;
        if (record->m_filter &&
            SUCCEEDED(record->m_filter->QueryInterface(uuidof<IVSTWrapper>(),
                                                       ppvArg(wrapper.GetAddressOf()))) &&
            wrapper)
            wrapper->SetBufferSize(frames);
    }
    return S_OK;
}

// ---- the processing base -------------------------------------------------------------------

HRESULT CFilter::IsValidInputFormat(const WAVEFORMATEX* format) const {
    return IsFloatFormat(format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFilter::IsValidOutputFormat(const WAVEFORMATEX* format) const {
    return IsFloatFormat(format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFilter::IsValidTransform(const WAVEFORMATEX* input, const WAVEFORMATEX* output) const {
    return IsFloatFormat(input) && IsFloatFormat(output) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// ---- IPluginLinker -------------------------------------------------------------------------

HRESULT CFilter::Init(REFCLSID plugInClass, CSurroundConfig* config) {
    // Runs once: take the class, build the channel rows, create the instances, then list the
    // parameters. The steps depend on each other in that order, since SyncInstances needs both
    // class and rows and the parameters are read from the first instance.
    if (m_initialised)
        return S_FALSE;
    if (plugInClass == GUID_NULL)
        return E_UNEXPECTED;
    // A restored wrapper is initialised with its own class and keeps the plug-in it holds.
    if (plugInClass != CLSID_SurroundLinker)
        m_plugInClass = plugInClass;
    // m_initialised is still false, so this call only builds the rows and does not go into
    // RebuildForFormat; the instances are made by SyncInstances below.
    HRESULT hr = SetSurroundConfig(config);
    if (FAILED(hr))
        return hr;
    const HRESULT synced = SyncInstances();
    // Without an instance or its parameter information the wrapper still counts as initialised,
    // with no parameters listed, and the result of SyncInstances is passed on.
    if (FAILED(synced) || m_instances.empty() || !m_instances.front()->m_paramInfo) {
        m_initialised = true;
        return synced;
    }
    m_busy.store(true);
    IMediaParamInfo* info = m_instances.front()->m_paramInfo.Get();
    std::uint32_t count = 0;
    if (SUCCEEDED(info->GetParamCount(&count))) {
        m_params.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            AutomationParam param{};
            // A parameter whose information cannot be read is left out, so the position in
            // m_params can fall behind the plug-in's numbering. If number 1 of 0 to 2 fails,
            // positions 0 and 1 hold index 0 and 2; use param.index to address the plug-in.
            if (SUCCEEDED(info->GetParamInfo(i, &param.info))) {
                param.instance = -1;
                param.index = i;
                m_params.push_back(param);
            }
        }
    }
    m_busy.store(false);
    m_initialised = true;
    return synced;
}

HRESULT CFilter::SetPlugInClass(REFCLSID plugInClass) {
    // Only the class is stored here; exchanging the plug-ins is left to the host's answer to
    // OnPlugInChanged. Without a host callback the result is E_FAIL, yet the new class stays and
    // is what CreateInstancePlugIn uses next.
    m_plugInClass = plugInClass;
    if (m_callback == nullptr)
        return E_FAIL;
    return m_callback->OnPlugInChanged();
}

HRESULT CFilter::SetSurroundConfig(CSurroundConfig* config) {
    m_surround = config;
    if (config == nullptr)
        return S_FALSE;
    std::uint32_t mask = 0;
    std::int32_t formatId = -1;
    config->GetChannelMask(&mask);
    config->GetFormatId(&formatId);
    m_channelMask = mask;
    // The same format leaves rows and instances as they are, including channels moved with
    // AssignChannel. The new configuration pointer and channel mask have been taken over by then.
    if (m_format && static_cast<std::int32_t>(m_format->GetFormatIndex()) == formatId)
        return S_FALSE;
    m_format.reset(new (std::nothrow) CSurroundFormat(static_cast<std::uint32_t>(formatId)));
    // The rows have to be rebuilt before RebuildForFormat runs, because SyncInstances creates or
    // drops instances by their count.
    BuildChannelConfig();
    if (m_initialised && m_plugInClass != GUID_NULL)
        return RebuildForFormat();
    return S_OK;
}

HRESULT CFilter::RebuildForFormat() {
    // Instances that survive the change now carry other channels, so each one's bypass is cleared
    // and its parameters are relinked. SyncInstances goes first so that the loop covers the new
    // set.
    auto follow = [this] {
        SyncInstances();
        for (std::uint32_t i = 0; i < m_instances.size(); ++i) {
            m_instances[i]->m_bypass.exchange(0);
            RelinkAllParams(i);
        }
    };
    if (m_callback == nullptr) {
        // No host holds the wrapper in a graph: nothing streams through the instances.
        follow();
    } else {
        CAudDocument* document = GetActiveAudioDocument();
        if (document == nullptr)
            return E_FAIL;
        CTopologyEditGuard guard(document->GetTopology(), TOPO_EDIT_DEFAULT);
        std::int32_t state = 0;
        m_callback->BeginRebuild(&state);
        follow();
        m_callback->EndRebuild(state);
    }
    // The edit guard ended with its block, so the user interface is told about the new set outside
    // the topology edit.
    if (m_uiCallback) {
        Refresh(1);
        m_uiCallback->OnPresetsChanged();
    }
    return S_OK;
}

HRESULT CFilter::SetCallback(ILinkerCallback* callback) {
    m_callback = callback;
    // S_FALSE reports that the host has gone. From then on AssignChannel cannot add a row, and
    // RebuildForFormat works without the rebuild bracket.
    return callback == nullptr ? S_FALSE : S_OK;
}

HRESULT CFilter::SetUICallback(ILinkerUICallback* callback) {
    m_uiCallback = callback;  // counts the new one, releases the old
    // A newly attached page gets the current captions and states at once instead of waiting for
    // the next change. With a null callback both calls return early.
    SendTabCaptions();
    SendInstanceStates();
    return S_OK;
}

HRESULT CFilter::GetPlugInClass(CLSID* plugInClass) {
    if (plugInClass == nullptr)
        return E_POINTER;
    *plugInClass = m_plugInClass;
    return S_OK;
}

HRESULT CFilter::GetChannelsPerInstance(std::uint32_t* channels) {
    if (channels == nullptr)
        return E_POINTER;
    *channels = m_channelsPerInstance;
    // The value is filled in either way; S_FALSE only tells that no instance exists yet.
    return m_instances.empty() ? S_FALSE : S_OK;
}

HRESULT CFilter::SetChannelsPerInstance(std::uint32_t channels) {
    if (channels != 1 && channels != 2)
        return E_INVALIDARG;
    if (channels == m_channelsPerInstance)
        return S_OK;
    m_channelsPerInstance = channels;
    // Regrouping starts from the format again, so channels moved by hand go back to their default
    // places. For format 5 with bus mask 0x33 and four channels, two per instance give 0x1/0x2 and
    // 0x10/0x20, and one per instance gives four rows. Before Init only the rows change, and
    // SyncInstances is left to Init.
    BuildChannelConfig();
    if (m_initialised && m_plugInClass != GUID_NULL)
        SyncInstances();
    return S_OK;
}

HRESULT CFilter::FixLinking() {
    m_linkingFixed = true;
    return S_OK;
}

HRESULT CFilter::GetInstanceCount(std::uint32_t* count) {
    if (count == nullptr)
        return E_POINTER;
    *count = static_cast<std::uint32_t>(m_instances.size());
    return S_OK;
}

HRESULT CFilter::GetInstanceFilters(std::vector<IUnknown*>* filters) {
    if (filters == nullptr)
        return E_POINTER;
    // The pointers are appended to what the list already holds and carry no reference of their
    // own. An instance without a plug-in adds a null, so that positions still match instance
    // numbers.
    for (const auto& record : m_instances)
        filters->push_back(record->m_filter.Get());
    return S_OK;
}

// The pointer comes without a reference of its own: the record keeps the plug-in, and a caller who
// needs it past the next change of the instance set must add one.
HRESULT CFilter::GetInstanceFilter(std::uint32_t index, IUnknown** filter) {
    if (filter == nullptr)
        return E_POINTER;
    *filter = nullptr;
    if (index >= m_instances.size())
        return E_INVALIDARG;
    if (!m_instances[index]->m_filter)
        return E_FAIL;
    *filter = m_instances[index]->m_filter.Get();
    return S_OK;
}

// S_FALSE with a bit of 0 stands for an empty slot as well as for a row outside the configuration,
// so callers have to compare with S_OK.
HRESULT CFilter::GetInstanceChannel(std::uint32_t index, std::int32_t second, std::uint32_t* maskBit) {
    if (maskBit == nullptr)
        return E_POINTER;
    *maskBit = 0;
    if (index >= ConfigCount())
        return S_FALSE;
    const LinkerConfig& entry = m_config[index];
    *maskBit = (second != 0 ? entry.second : entry.first).load(std::memory_order_acquire);
    return *maskBit == 0 ? S_FALSE : S_OK;
}

HRESULT CFilter::FindChannelInstance(std::uint32_t maskBit, std::uint32_t* index, std::int32_t* second) {
    if (index == nullptr || second == nullptr)
        return E_POINTER;
    const std::uint32_t count = ConfigCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t first = m_config[i].first.load(std::memory_order_acquire);
        const std::uint32_t other = m_config[i].second.load(std::memory_order_acquire);
        // In a row 0x1/0x2, maskBit 0x2 is found with *second = 1. If the mask touches both slots
        // the first one is reported, and a mask of 0 matches no row and ends in S_FALSE.
        if (((first | other) & maskBit) == 0)
            continue;
        *index = i;
        *second = (first & maskBit) == 0 ? 1 : 0;
        return S_OK;
    }
    return S_FALSE;
}

HRESULT CFilter::GetInstanceBypass(std::uint32_t index, std::int32_t* bypassed) {
    if (bypassed == nullptr)
        return E_POINTER;
    if (index >= m_instances.size())
        return E_FAIL;
    *bypassed = static_cast<std::int32_t>(m_instances[index]->m_bypass.load(std::memory_order_acquire));
    return S_OK;
}

HRESULT CFilter::GetInstancePin(PIN_DIRECTION direction, std::uint32_t index, IPin** pin) {
    if (pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    if (!m_initialised || m_plugInClass == GUID_NULL || m_instances.empty())
        return E_FAIL;
    if (index >= m_instances.size())
        return E_UNEXPECTED;
    IBaseFilter* filter = m_instances[index]->m_filter.Get();
    if (filter == nullptr)
        return E_FAIL;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins)
        return E_FAIL;
    IPin* candidate = nullptr;
    ULONG fetched = 0;
    // Takes the first pin of the wanted direction. `held` adopts the reference that Next returned,
    // so each pin looked at is given back at the end of its turn.
    while (pins->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
        ComPtr<IPin> held;
        held.Attach(candidate);
        PIN_INFO info{};
        if (FAILED(candidate->QueryPinInfo(&info)))
            return E_FAIL;
        // QueryPinInfo returns the owning filter with a reference added; it must be given back or
        // the plug-in would never be destroyed.
        if (info.pFilter != nullptr)
            info.pFilter->Release();
        if (info.dir == direction) {
            // The pin lives as long as its filter, which the record holds.
            *pin = candidate;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CFilter::GetPagesPerInstance(std::uint32_t* pages) {
    if (pages == nullptr)
        return E_POINTER;
    *pages = m_pagesPerInstance;
    return S_OK;
}

// ---- the instance set ----------------------------------------------------------------------

HRESULT CFilter::SyncInstances() {
    // Brings the number of records in line with ConfigCount(), so the rows must be up to date
    // before the call. Records within the target are kept with their plug-ins. S_FALSE means the
    // set shrank; otherwise the result is that of the last plug-in created, or S_OK when there was
    // nothing to create.
    const std::size_t target = ConfigCount();
    if (target < m_instances.size()) {
        // Removes from the end so that the remaining records keep their numbers: five records and
        // a target of 3 take out 4, then 3.
        for (std::size_t i = m_instances.size(); i-- > target;) {
            // Relinking and the synth's Disconnect come while the record is still in the set,
            // since both need the instance it stands for.
            RelinkAllParams(static_cast<std::uint32_t>(i));
            CPluginLinkerFilterData* record = m_instances[i].get();
            ComPtr<IMfxSoftSynth> synth;
            if (record->m_filter &&
                SUCCEEDED(record->m_filter->QueryInterface(uuidof<IMfxSoftSynth>(),
                                                           ppvArg(synth.GetAddressOf()))) &&
                synth)
                synth->Disconnect();
            // The record is moved out before the vector shrinks and destroyed only at the end of
            // this turn, so the plug-in is released after the set is already shorter and the user
            // interface has been told.
            std::unique_ptr<CPluginLinkerFilterData> gone = std::move(m_instances[i]);
            m_instances.pop_back();
            if (m_uiCallback)
                m_uiCallback->OnInstancesChanged();
        }
        return S_FALSE;
    }
    HRESULT result = S_OK;
    for (std::size_t i = m_instances.size(); i < target; ++i) {
        auto record = std::unique_ptr<CPluginLinkerFilterData>(
            new (std::nothrow) CPluginLinkerFilterData(this, static_cast<std::uint32_t>(i)));
        if (!record)
            return E_OUTOFMEMORY;
        if (m_plugInClass != GUID_NULL)
            result = CreateInstancePlugIn(record.get());
        // The record is added even if its plug-in could not be created; otherwise the later
        // records would no longer match their rows. Code that uses m_filter must therefore expect
        // it to be empty.
        m_instances.push_back(std::move(record));
    }
    return result;
}

HRESULT CFilter::CreateInstancePlugIn(CPluginLinkerFilterData* record) {
    MaskFloatingPointExceptions();
    ComPtr<IBaseFilter> filter;
    HRESULT hr = CoCreateInstance(m_plugInClass, nullptr, CLSCTX_INPROC_SERVER,
                                                 uuidof<IBaseFilter>(), ppvArg(filter.GetAddressOf()));
    // Loading and constructing a plug-in can change the thread's floating-point control state, so
    // the masking is repeated after the call and before any result is looked at.
    MaskFloatingPointExceptions();
    if (FAILED(hr) || !filter)
        return FAILED(hr) ? hr : E_FAIL;
    // The former plug-in is let go only now that the new one exists, so a failed creation leaves
    // the record as it was. This also clears m_uiCallbackInstalled, which the test below relies
    // on.
    record->ReleasePlugIn();
    record->m_class = m_plugInClass;
    record->m_filter = filter;
    // These three faces are optional: a failed query leaves the pointer empty, and the code that
    // uses it has to test for that.
    filter->QueryInterface(uuidof<IMediaParams>(), ppvArg(record->m_params.GetAddressOf()));
    filter->QueryInterface(uuidof<IMediaParamInfo>(), ppvArg(record->m_paramInfo.GetAddressOf()));
    filter->QueryInterface(uuidof<IMediaParamsCapture>(), ppvArg(record->m_capture.GetAddressOf()));
    ComPtr<IMediaParamsSetUICallback> set;
    if (SUCCEEDED(filter->QueryInterface(uuidof<IMediaParamsSetUICallback>(), ppvArg(set.GetAddressOf()))) &&
        set && !record->m_uiCallbackInstalled) {
        // The plug-in now holds a pointer to the record, and the flag is what makes ReleasePlugIn
        // withdraw it before the record is destroyed.
        set->SetUICallback(record);
        record->m_uiCallbackInstalled = true;
    }
    record->m_linkFlags.clear();
    std::uint32_t count = 0;
    // Every parameter starts with its flag at 1, one entry per parameter number. If either
    // parameter face is missing or the count cannot be read, the list stays empty, so check its
    // size before indexing.
    if (record->m_params && record->m_paramInfo && SUCCEEDED(record->m_paramInfo->GetParamCount(&count)))
        record->m_linkFlags.assign(count, 1);
    return hr;
}
