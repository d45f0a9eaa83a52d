/*
 * Answers what MIDI effects ask of their host: tempo, meter, keys, markers, name lists, output
 * ports, pulses, input and transport. One counted object carries these faces, and QueryInterface
 * picks among them. Methods that need the project reach it through a ProjectUse, which counts the
 * call and then reads m_seq. When a project goes away, ProjectGone finds its contexts in a global
 * list, clears their pointers and waits for counted calls of other threads to end. Effects may
 * hold a context longer than that, so its methods must cope with a null project.
 */
#include "midi/host/midi_fx_context.h"

#include <algorithm>
#include <new>
#include <thread>
#include <vector>

#include "interfaces/mfx_filters.h"
#include "interfaces/mfx_name_lists.h"
#include "interfaces/per_project_host.h"
#include "interfaces/synth_rack.h"
#include "interfaces/time_server.h"
#include "interfaces/time_server_engine.h"
#include "midi/core/seq_options.h"
#include "midi/engine/engine_threads.h"
#include "midi/engine/seq_engine.h"
#include "midi/host/mfx_document.h"
#include "midi/host/mfx_map_answers.h"
#include "midi/host/mfx_name_lists.h"
#include "midi/host/mfx_plugin_input.h"
#include "midi/host/synth_rack.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "model/project/destinations.h"
#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "model/time/time_server_engine.h"
#include "platform/com/task_mem.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// The engine's pulse interval: "MfxPulseInterval", read once.
std::int32_t PulseIntervalMs() {
    // A function-local static is initialised once even when several threads arrive together, so a
    // later change of the option has no effect while the program runs. 500 is the value used when
    // the option is not set.
    static const std::uint32_t interval =
        MfxPulseIntervalFromOption(GetSeqOptionInt(u"MfxPulseInterval", 500));
    return static_cast<std::int32_t>(interval);
}

// This and MeterMapOf pass a missing project or server on as null, so callers test only the final
// result. The pointers are borrowed from the project and are meant for use under a ProjectUse.
ITimeServer* ServerOf(CSeq* seq) {
    return seq ? seq->GetTimeServer() : nullptr;
}

CMeterMap* MeterMapOf(CSeq* seq) {
    ITimeServer* server = ServerOf(seq);
    return server ? server->GetMeterMap() : nullptr;
}

// Detach hands the new set's reference to the caller. A failed creation leaves null in *set, which
// is how the out-of-memory case is recognised.
HRESULT MakeNameListSet(CIMfxNameListSet::ArrayGetter array, IMfxNameListSet** set) {
    if (!set)
        return E_POINTER;
    *set = CIMfxNameListSet::Create(array).Detach();
    return *set ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// --- identity -----------------------------------------------------------------------------

CMidiFxContext* CMidiFxContext::Create(CSeq* seq, bool hasSelection, const Selection& selection) {
    return new (std::nothrow) CMidiFxContext(seq, hasSelection, selection);
}

namespace {

// Every live context, so that a project being torn down finds the ones that
// serve it wherever they were made.
std::mutex g_liveLock;
// Plain pointers without references, guarded by g_liveLock. The destructor takes its entry out
// under that lock, so a listed pointer can be followed while the lock is held, though its count
// may already be zero.
std::vector<CMidiFxContext*> g_live;

}  // namespace

CMidiFxContext::CMidiFxContext(CSeq* seq, bool hasSelection, const Selection& selection)
    : m_seq(seq),
      m_hasSelection(hasSelection),
      m_selection(selection),
      m_bufferFactory(CIMfxBufferFactory::Create()) {
    // Listed last, when all members are initialised, because ProjectGone may pick the context up
    // from another thread as soon as the lock is free.
    std::lock_guard<std::mutex> hold(g_liveLock);
    g_live.push_back(this);
}

CMidiFxContext::~CMidiFxContext() {
    {
        // Unlisting comes before the rest of the teardown, so ProjectGone cannot reach an object
        // whose members are being emptied. The inner scope frees the lock before the sinks are
        // released, since their Release runs outside code.
        std::lock_guard<std::mutex> hold(g_liveLock);
        g_live.erase(std::remove(g_live.begin(), g_live.end(), this), g_live.end());
    }
    m_seq.store(nullptr);
    for (auto& [cookie, sink] : m_sinks)
        sink->Release();
    m_sinks.clear();
    // Requests a plug-in left open would keep the input thread pulsing.
    for (std::int32_t open = m_pulseRequests.exchange(0); open > 0; --open)
        InputThread().RemovePulseClient();
}

// --- the project pointer ----------------------------------------------------------------

namespace {

// The innermost pinned call of this thread.
thread_local const void* t_innermostUse = nullptr;

}  // namespace

// Pins the project for the length of a call. Pins of one thread form a linked list through outer,
// newest first, which works because they are stack objects and end in the reverse order of their
// creation.
CMidiFxContext::ProjectUse::ProjectUse(const CMidiFxContext& owner)
    : context(owner),
      outer(static_cast<const ProjectUse*>(t_innermostUse)),
      // The count goes up before the pointer is read: a project being torn
      // down either sees this call or this call sees the cleared pointer.
      seq((owner.m_projectUses.fetch_add(1), owner.m_seq.load())) {
    t_innermostUse = this;
}

CMidiFxContext::ProjectUse::~ProjectUse() {
    // The list is restored before the count drops. The decrement is the last touch of the context,
    // because a waiting LetGoOf may return right after it.
    t_innermostUse = outer;
    context.m_projectUses.fetch_sub(1);
}

// Detaches the context from seq and returns once no other thread is inside a pinned call on it.
// After that the caller can take the project apart.
void CMidiFxContext::LetGoOf(CSeq* seq) {
    CSeq* expected = seq;
    // The exchange succeeds only while the context still serves seq, so a repeated call, or one
    // for another project, returns without waiting. Clearing the pointer before reading the count
    // is the other half of the order kept in ProjectUse: a call that starts later finds null.
    if (!m_seq.compare_exchange_strong(expected, nullptr))
        return;
    // Calls of this thread further up the stack cannot finish while it
    // waits; they are not waited for.
    std::int32_t own = 0;
    // Only pins on this context count; the thread's pins on other contexts are passed over. With
    // MeterEntryFor and the PinnedMeterEntry it calls both on this stack, own is 2; if
    // m_projectUses is 3, the loop below waits for the one call of another thread.
    for (auto* use = static_cast<const ProjectUse*>(t_innermostUse); use; use = use->outer)
        own += &use->context == this ? 1 : 0;
    while (m_projectUses.load() > own)
        std::this_thread::yield();
}

// Adds a reference only if one still exists. A plain increment could raise the count from 0 to 1
// on an object already being deleted. A failed exchange reloads refs, so the test for zero is made
// again on each round.
bool CMidiFxContext::TryAddRef() {
    ULONG refs = m_refs.load();
    do {
        if (refs == 0)
            return false;
    } while (!m_refs.compare_exchange_weak(refs, refs + 1));
    return true;
}

void CMidiFxContext::ProjectGone(CSeq* seq) {
    if (!seq)
        return;
    // Contexts are gathered here with a reference each, which keeps them alive between leaving the
    // list's lock and the LetGoOf call.
    std::vector<CMidiFxContext*> serving;
    {
        std::lock_guard<std::mutex> hold(g_liveLock);
        // A context at count zero is waiting in its destructor for this lock or about to;
        // TryAddRef refuses it, and it is left to finish by itself.
        for (CMidiFxContext* context : g_live)
            if (context->m_seq.load() == seq && context->TryAddRef())
                serving.push_back(context);
    }
    // Outside the list's lock: a call being waited for may release a context.
    for (CMidiFxContext* context : serving) {
        context->LetGoOf(seq);
        // This may drop the last reference, and the destructor then locks g_liveLock. That mutex
        // is not recursive, so the block above must have ended first.
        context->Release();
    }
}

HRESULT CMidiFxContext::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Each base class has its own address within the object, so the pointer must be cast to the
    // exact face before it goes through void. IUnknown is answered with the tempo face each time,
    // since COM compares that pointer to tell whether two faces are one object. The selection face
    // exists only for a context created with a selection.
    void* face = nullptr;
    if (riid == uuidof<IUnknown>() || riid == uuidof<IMfxTempoMap>())
        face = static_cast<IMfxTempoMap*>(this);
    else if (riid == uuidof<IMfxMeterMap>())
        face = static_cast<IMfxMeterMap*>(this);
    else if (riid == uuidof<IMfxKeySigMap>())
        face = static_cast<IMfxKeySigMap*>(this);
    else if (riid == uuidof<IMfxMarkerMap>() || riid == uuidof<IMfxMarkerMap2>())
        face = static_cast<IMfxMarkerMap2*>(this);
    else if (riid == uuidof<IMfxInstruments>())
        face = static_cast<IMfxInstruments*>(this);
    else if (riid == uuidof<IMfxSelection>() && m_hasSelection)
        face = static_cast<IMfxSelection*>(this);
    else if (riid == uuidof<IMfxInputPulse>())
        face = static_cast<IMfxInputPulse*>(this);
    else if (riid == uuidof<IMfxDocumentFactory>())
        face = static_cast<IMfxDocumentFactory*>(this);
    else if (riid == uuidof<IMfxHostOutputPorts>())
        face = static_cast<IMfxHostOutputPorts*>(this);
    else if (riid == uuidof<IMfxNotifyHost>())
        face = static_cast<IMfxNotifyHost*>(this);
    else if (riid == uuidof<IMfxInputCallback>())
        face = static_cast<IMfxInputCallback*>(this);
    else if (riid == uuidof<IMfxTimeConverter>())
        face = static_cast<IMfxTimeConverter*>(this);
    else if (riid == uuidof<IVexilTransport>())
        face = static_cast<IVexilTransport*>(this);
    else if (riid == uuidof<IMPTimeInfo>())
        face = static_cast<IMPTimeInfo*>(this);
    else if (riid == uuidof<IMPClientServices>())
        face = static_cast<IMPClientServices*>(this);
    else if (riid == uuidof<IMPAsyncOutput>())
        face = static_cast<IMPAsyncOutput*>(this);
    else if (riid == uuidof<IMPClientInfo>())
        face = static_cast<IMPClientInfo*>(this);
    else if (riid == uuidof<IConnectionPointContainer>())
        face = static_cast<IConnectionPointContainer*>(this);
    else if (riid == uuidof<IConnectionPoint>())
        face = static_cast<IConnectionPoint*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    *ppv = face;
    return S_OK;
}

ULONG CMidiFxContext::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CMidiFxContext::Release() {
    // The release half publishes this thread's writes and the acquire half lets the last holder
    // see those of the others before it deletes the object.
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// --- tempo --------------------------------------------------------------------------------

std::int32_t CMidiFxContext::TickToMilliseconds(std::int32_t tick) {
    // Declared first and so destroyed last: the server face below is gone before the pin is
    // dropped. The other methods that use a server keep the same order.
    const ProjectUse use(*this);
    const auto server = mfx_host::ServerFace<IMfxTempoMap>(ServerOf(use.seq));
    return server ? server->TickToMilliseconds(tick) : 0;
}

std::int32_t CMidiFxContext::MillisecondsToTick(std::int32_t milliseconds) {
    const ProjectUse use(*this);
    const auto server = mfx_host::ServerFace<IMfxTempoMap>(ServerOf(use.seq));
    return server ? server->MillisecondsToTick(milliseconds) : 0;
}

// A fixed resolution that needs no project, so it stays the same after the project has gone.
std::int32_t CMidiFxContext::GetTicksPerQuarter() {
    return 960;
}

std::int32_t CMidiFxContext::FindTempoIndexAtTick(std::int32_t tick) {
    const ProjectUse use(*this);
    const auto server = mfx_host::ServerFace<IMfxTempoMap>(ServerOf(use.seq));
    return server ? server->FindTempoIndexAtTick(tick) : 0;
}

std::int32_t CMidiFxContext::GetTempoEntryCount() {
    const ProjectUse use(*this);
    const auto server = mfx_host::ServerFace<IMfxTempoMap>(ServerOf(use.seq));
    return server ? server->GetTempoEntryCount() : 0;
}

HRESULT CMidiFxContext::GetTempoEntry(std::int32_t index, std::int32_t* tick,
                                      std::int32_t* tempo) {
    const ProjectUse use(*this);
    const auto server = mfx_host::ServerFace<IMfxTempoMap>(ServerOf(use.seq));
    return server ? server->GetTempoEntry(index, tick, tempo) : E_FAIL;
}

// --- meter and key signatures ---------------------------------------------------------------

const CMeterEntry* CMidiFxContext::PinnedMeterEntry(std::int32_t* index) const {
    const ProjectUse use(*this);
    ITimeServerEngine* engine = GetTimeServerEngine();
    CMeterMap* map = MeterMapOf(use.seq);
    // While the engine holds one meter entry, that entry is the answer for any tick. Null means no
    // entry is held for this project, and the caller then uses the map; *index is written only
    // when an entry is returned.
    std::int32_t pinned = -1;
    if (!engine || !map || !engine->GetMeterEntryOverride(&pinned))
        return nullptr;
    // The engine holds an entry of the project it plays; another project's
    // context keeps answering from its own map.
    if (engine->GetActiveTimeServer() != ServerOf(use.seq))
        return nullptr;
    const CMeterEntry* entry = map->GetEntry(pinned);
    if (entry && index)
        *index = pinned;
    return entry;
}

HRESULT CMidiFxContext::MeterEntryFor(std::int32_t index, const void* out1, const void* out2,
                                      const void* out3, const CMeterEntry** entry) const {
    const ProjectUse use(*this);
    const CMeterMap* map = MeterMapOf(use.seq);
    // The order of the tests decides the error: no map gives E_FAIL, then a bad index
    // E_INVALIDARG, and only then a null output E_POINTER.
    if (!map)
        return E_FAIL;
    if (index < 0 || index >= map->GetEntryCount())
        return E_INVALIDARG;
    if (!out1 || !out2 || !out3)
        return E_POINTER;
    // The index was checked against the whole map although a held entry replaces it. With five
    // entries and entry 3 held, indexes 0 to 4 all yield entry 3, and 5 is refused.
    const CMeterEntry* pinned = PinnedMeterEntry(nullptr);
    *entry = pinned ? pinned : map->GetEntry(index);
    return S_OK;
}

HRESULT CMidiFxContext::TickToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                                  std::int32_t* tickInBeat) {
    const ProjectUse use(*this);
    if (!measure || !beat || !tickInBeat)
        return E_POINTER;
    const auto server = mfx_host::ServerFace<IMfxMeterMap>(ServerOf(use.seq));
    return server ? server->TickToMbt(tick, measure, beat, tickInBeat) : E_FAIL;
}

std::int32_t CMidiFxContext::MbtToTick(std::int32_t measure, std::int32_t beat,
                                       std::int32_t tickInBeat) {
    const ProjectUse use(*this);
    const auto server = mfx_host::ServerFace<IMfxMeterMap>(ServerOf(use.seq));
    return server ? server->MbtToTick(measure, beat, tickInBeat) : 0;
}

std::int32_t CMidiFxContext::FindMeterIndexAtTick(std::int32_t tick) {
    const ProjectUse use(*this);
    std::int32_t pinned = 0;
    // The held entry keeps its index in the full map, which MeterEntryFor accepts even though
    // GetMeterEntryCount then answers 1.
    if (PinnedMeterEntry(&pinned))
        return pinned;
    const CMeterMap* map = MeterMapOf(use.seq);
    return map ? map->FindEntryByTick(tick) : 0;
}

std::int32_t CMidiFxContext::GetMeterEntryCount() {
    const ProjectUse use(*this);
    if (PinnedMeterEntry(nullptr))
        return 1;
    const CMeterMap* map = MeterMapOf(use.seq);
    return map ? map->GetEntryCount() : 0;
}

HRESULT CMidiFxContext::GetMeterEntry(std::int32_t index, std::int32_t* tick, std::int32_t* beats,
                                      std::int32_t* denominatorCode) {
    const CMeterEntry* entry = nullptr;
    const HRESULT hr = MeterEntryFor(index, tick, beats, denominatorCode, &entry);
    if (FAILED(hr))
        return hr;
    *tick = entry->startTick;
    *beats = entry->beats;
    *denominatorCode = entry->denominatorCode;
    return S_OK;
}

std::int32_t CMidiFxContext::FindKeySigIndex(std::int32_t tick) {
    // Key signatures have no list of their own: a meter entry carries the key beside the beats, so
    // indexes and counts are shared with the meter methods, and a held entry applies to both.
    return FindMeterIndexAtTick(tick);
}

std::int32_t CMidiFxContext::GetKeySigCount() {
    return GetMeterEntryCount();
}

HRESULT CMidiFxContext::GetKeySig(std::int32_t index, std::int32_t* tick, std::int32_t* keySig) {
    const CMeterEntry* entry = nullptr;
    // MeterEntryFor tests three outputs and there are only two here, so keySig is passed twice to
    // fill the third place.
    const HRESULT hr = MeterEntryFor(index, tick, keySig, keySig, &entry);
    if (FAILED(hr))
        return hr;
    *tick = entry->startTick;
    *keySig = entry->key;
    return S_OK;
}

// --- markers ------------------------------------------------------------------------------

std::int32_t CMidiFxContext::FindMarkerIndex(std::int32_t tick) {
    const ProjectUse use(*this);
    // A project without markers, or no project, reaches the mfx_host function as a null map; the
    // other marker methods do the same.
    return mfx_host::FindMarkerIndex(use.seq ? use.seq->GetMarkerMap() : nullptr, tick);
}

std::int32_t CMidiFxContext::GetMarkerCount() {
    const ProjectUse use(*this);
    return mfx_host::GetMarkerCount(use.seq ? use.seq->GetMarkerMap() : nullptr);
}

HRESULT CMidiFxContext::GetMarker(std::int32_t index, std::int32_t* time, std::int32_t* format,
                                  WCHAR** name) {
    const ProjectUse use(*this);
    return mfx_host::GetMarker(use.seq ? use.seq->GetMarkerMap() : nullptr, index, time, format, name);
}

HRESULT CMidiFxContext::GetPitchAtTime(const MfxTimeRecord* time, std::int32_t* pitch) {
    const ProjectUse use(*this);
    return mfx_host::GetPitchAtTime(use.seq ? use.seq->GetMarkerMap() : nullptr, time, pitch);
}

// --- instruments --------------------------------------------------------------------------

HRESULT CMidiFxContext::GetPatchNameLists(IMfxNameListSet** set) {
    // The leading colons are needed: inside the class the plain name means this method, not the
    // global function that supplies the lists. The two methods below follow the same pattern.
    return MakeNameListSet(&::GetPatchNameLists, set);
}

HRESULT CMidiFxContext::GetNoteNameLists(IMfxNameListSet** set) {
    return MakeNameListSet(&::GetNoteNameLists, set);
}

HRESULT CMidiFxContext::GetControllerNameLists(IMfxNameListSet** set) {
    return MakeNameListSet(&::GetControllerNameLists, set);
}

// --- pulses -------------------------------------------------------------------------------

HRESULT CMidiFxContext::GetPulseInterval(std::int32_t* milliseconds) {
    if (!milliseconds)
        return E_POINTER;
    *milliseconds = PulseIntervalMs();
    return S_OK;
}

HRESULT CMidiFxContext::BeginPulses() {
    // The engine counts the client before the request becomes endable, so an
    // end racing this begin never takes the count below the other contexts'.
    InputThread().AddPulseClient();
    m_pulseRequests.fetch_add(1);
    return S_OK;
}

HRESULT CMidiFxContext::EndPulses() {
    // Only a request this context opened is ended: an end without a begin
    // would take a pulse from another context's plug-in.
    std::int32_t open = m_pulseRequests.load();
    // Whoever wins the exchange removes exactly one engine client. With one request open and two
    // threads ending it, one takes the count from 1 to 0 and removes the client; the other reloads
    // 0 and leaves with S_OK.
    do {
        if (open <= 0)
            return S_OK;
    } while (!m_pulseRequests.compare_exchange_weak(open, open - 1));
    InputThread().RemovePulseClient();
    return S_OK;
}

// --- documents ----------------------------------------------------------------------------

HRESULT CMidiFxContext::CreateDocument(IUnknown* outer, REFIID riid, void** ppv) {
    // Aggregation is not supported. This exit and the out-of-memory one clear *ppv so that the
    // caller is not left with a stale pointer.
    if (outer) {
        if (ppv)
            *ppv = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    ComPtr<CIMfxDocument> document = CIMfxDocument::Create();
    if (!document) {
        if (ppv)
            *ppv = nullptr;
        return E_OUTOFMEMORY;
    }
    // The query adds the caller's reference and the ComPtr then drops its own, so a refused riid
    // destroys the new document on return.
    return document->QueryInterface(riid, ppv);
}

HRESULT CMidiFxContext::Reserved(void*) {
    return E_NOTIMPL;
}

// --- output ports -------------------------------------------------------------------------

HRESULT CMidiFxContext::GetOutputPorts(std::int32_t* count, MfxOutputPort** ports) {
    const ProjectUse use(*this);
    if (!count || !ports)
        return E_POINTER;
    *count = 0;
    *ports = nullptr;
    if (!use.seq)
        return E_FAIL;
    const COutPortEnum enumerator(use.seq);
    const std::int32_t n = enumerator.GetCount();
    // No ports is a success with a count of 0 and a null array, so the caller has nothing to free.
    if (n <= 0)
        return S_OK;
    // Comes from the COM task allocator because ownership passes to the caller, who frees the
    // array with CoTaskMemFree.
    auto* records =
        static_cast<MfxOutputPort*>(CoTaskMemAlloc(static_cast<std::size_t>(n) * sizeof(MfxOutputPort)));
    if (!records)
        return E_OUTOFMEMORY;
    for (std::int32_t i = 0; i < n; ++i) {
        MfxOutputPort& r = records[i];
        // These defaults are the full answer for a port that is not a synth: its position,
        // GUID_NULL and instance -1. A synth port gets the last two from the rack, looked up by
        // its synth index rather than by its position among the ports.
        r.index = i;
        r.clsid = GUID_NULL;
        r.instance = -1;
        r.reserved = 0;
        if (!enumerator.IsSynthPort(i))
            continue;
        ISynthRack* rack = use.seq->GetSynthRack();
        const HRESULT hr = rack ? rack->GetClassAndInstance(enumerator.GetSynthIndex(i), &r.clsid,
                                                            &r.instance)
                                : E_FAIL;
        // One failing synth fails the whole call; *count and *ports still hold the 0 and null set
        // at the start.
        if (FAILED(hr)) {
            // Nothing half-filled reaches the caller.
            CoTaskMemFree(records);
            return hr;
        }
    }
    *count = n;
    *ports = records;
    return S_OK;
}

// --- notifications, input, time and transport ----------------------------------------------

HRESULT CMidiFxContext::NotifyHost(std::uint32_t code, std::uintptr_t value, std::uintptr_t) {
    const ProjectUse use(*this);
    constexpr std::uint32_t kRouterOutputsChanged = 0x8000001;
    // A soft synth announces a change of its audio outputs: 1 before, 2 after.
    constexpr std::uint32_t kSynthOutputsChanging = 1;
    constexpr std::uint32_t kSynthOutputsChanged = 2;
    if (code == kSynthOutputsChanging || code == kSynthOutputsChanged) {
        // The calls below belong to the concrete CSynthRack, hence the cast from the interface.
        // Without a project or a rack, or with a rack of another kind, the result is null and the
        // call fails.
        auto* rack = use.seq ? dynamic_cast<CSynthRack*>(use.seq->GetSynthRack()) : nullptr;
        if (!rack)
            return E_FAIL;
        auto* synth = reinterpret_cast<IUnknown*>(value);
        return code == kSynthOutputsChanging ? rack->DisconnectSynth(synth)
                                             : rack->ReconnectSynth(synth);
    }
    if (code != kRouterOutputsChanged)
        return E_FAIL;
    // The meaning of value depends on the code: here it carries the router's interface pointer,
    // above it carried the synth's. It is borrowed for the call and not released.
    auto* router = reinterpret_cast<IUnknown*>(value);
    if (!router)
        return E_POINTER;
    ISeqPerProjectHost* host = use.seq ? use.seq->GetPerProjectHost() : nullptr;
    CDestinations* destinations = host ? host->GetDestinations() : nullptr;
    // A project without destinations has nothing to bring up to date.
    return destinations ? destinations->ReportDestinations(router) : S_FALSE;
}

HRESULT CMidiFxContext::OnInput(std::uint32_t message, std::uint32_t time) {
    // Needs no project, so input is still passed to the queue after the project has gone.
    return QueueMfxPluginInput(message, time);
}

HRESULT CMidiFxContext::ConvertMfxTime(MfxTimeRecord* record, std::uint32_t format) {
    const ProjectUse use(*this);
    if (!record)
        return E_POINTER;
    const auto server = mfx_host::ServerFace<IMfxTimeConverter>(ServerOf(use.seq));
    return server ? server->ConvertMfxTime(record, format) : E_FAIL;
}

namespace {

// The transport belongs to the application rather than to a project, so the four methods below
// take no ProjectUse. It is fetched anew on each call instead of being kept, and the ComPtr holds
// it until the call returns. A null result becomes E_UNEXPECTED.
ComPtr<IVexilTransport> ApplicationTransport() {
    ComPtr<IVexilTransport> transport;
    GetTransportListener(transport.GetAddressOf());
    return transport;
}

}  // namespace

HRESULT CMidiFxContext::SetTransportState(std::uint32_t state, std::uint32_t value) {
    const auto transport = ApplicationTransport();
    return transport ? transport->SetTransportState(state, value) : E_UNEXPECTED;
}

HRESULT CMidiFxContext::GetTransportState(std::uint32_t state, std::uint32_t* value) {
    if (!value)
        return E_POINTER;
    const auto transport = ApplicationTransport();
    return transport ? transport->GetTransportState(state, value) : E_UNEXPECTED;
}

HRESULT CMidiFxContext::SetTransportTime(std::uint32_t which, const TimeRecord* time) {
    if (!time)
        return E_POINTER;
    const auto transport = ApplicationTransport();
    return transport ? transport->SetTransportTime(which, time) : E_UNEXPECTED;
}

HRESULT CMidiFxContext::GetTransportTime(std::uint32_t which, TimeRecord* time) {
    if (!time)
        return E_POINTER;
    const auto transport = ApplicationTransport();
    return transport ? transport->GetTransportTime(which, time) : E_UNEXPECTED;
}

// --- the data model's side ----------------------------------------------------------------

IUnknown* CMidiFxContext::GetHostServices() {
    // The same pointer that QueryInterface gives for IUnknown, but without a reference added.
    // CMidiFxChain::InsertPlugIn therefore counts one itself before it passes the pointer to
    // Connect.
    return static_cast<IMfxTempoMap*>(this);
}

HRESULT CMidiFxContext::RegisterSynthInput(IMfxSoftSynth* input) {
    if (!input)
        return E_POINTER;
    // The synth gets this context as its input callback, so what it sends arrives in OnInput.
    return SetMfxPluginContext(this, input);
}

HRESULT CMidiFxContext::NotifyClients(std::uint32_t, std::uint32_t, std::uint32_t) {
    return E_NOTIMPL;
}

// --- free functions -----------------------------------------------------------------------

HRESULT SetMfxPluginContext(CMidiFxContext* context, IUnknown* plugIn) {
    // A null plug-in, or one without the host-context face, counts as success: there is nothing to
    // set.
    if (!plugIn)
        return 0;
    ComPtr<IMfxHostContext> host;
    if (FAILED(plugIn->QueryInterface(uuidof<IMfxHostContext>(),
                                      platform::com::ppvArg(host.GetAddressOf()))) ||
        !host)
        return 0;
    // A null context takes the callback away from the plug-in. The cast selects the callback base
    // of the context, which has several interface bases.
    return host->SetInputCallback(context ? static_cast<IMfxInputCallback*>(context) : nullptr);
}

IMidiFxContext* CMidiFxContextFactory::CreateMidiFxContext(CSeq* seq) {
    // The context goes out with its creation reference, which the caller must release; null means
    // that memory ran out.
    return CMidiFxContext::Create(seq);
}

CMidiFxContextFactory& MidiFxContextFactory() {
    static CMidiFxContextFactory factory;
    return factory;
}
