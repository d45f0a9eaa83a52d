/*
 * Keeps a project's soft synths: creates and releases the plug-ins, gives each a MIDI port,
 * numbers their audio outputs, tells listeners of changes and stores the list with the project. A
 * synth is one Record, its place in m_records is its rack index, and m_lock guards the list.
 * CreateSynth, ReloadSynth and AddOrUpdateEntry all fill records through InsertSynth, the first
 * two creating the plug-in before they take the lock. RenumberInstances follows insertions and
 * removals because output ids are computed from the counts it refreshes. A project is read in
 * stages: ExchangeSynthList makes records without synths, ExchangeRackChunk adds their attributes,
 * and AfterLoad creates the plug-ins.
 */
#include "midi/host/synth_rack.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstring>
#include <map>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "foundation/text/string_helpers.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_out_software.h"
#include "midi/host/plugin_lists.h"
#include "midi/playback/track_queue_set.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "platform/com/class_registry.h"
#include "platform/system/text.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

using Guard = platform::RecursiveLockGuard;

const GUID kNoGuid = GUID_NULL;

std::u16string Decimal(std::int32_t n) {
    std::u16string out;
    for (char c : std::to_string(n))
        out += static_cast<char16_t>(c);
    return out;
}

// The unnamed-output text with its "%d" replaced by the number.
std::u16string UnnamedOutput(std::int32_t number) {
    std::u16string text = LoadResString(kUnnamedSynthOutputString);
    // The placeholder is replaced by hand, not by a format call. With number 3, "Out %d" gives
    // "Out 3", "Out" without a placeholder gives "Out 3" as well, and an empty text gives "3".
    const std::size_t at = text.find(u"%d");
    if (at == std::u16string::npos)
        return text.empty() ? Decimal(number) : text + u' ' + Decimal(number);
    return text.replace(at, 2, Decimal(number));
}

// Not owned: whoever sets the factory keeps it alive while the rack may create capsules. The
// release store and acquire load let another thread see a fully built factory.
std::atomic<ISynthCapsuleFactory*> g_capsules{nullptr};

constexpr const char16_t* kEchoSynthInputOption = u"EchoDxiInputToAllMidiTracks";
constexpr const char16_t* kRackLockOption = u"UseCritSectForRack";
// Cached copies of the two options, so that readers on any thread need no option lookup. They hold
// 0 until LoadSynthRackOptions runs.
std::atomic<std::int32_t> g_echoSynthInput{0};
std::atomic<std::int32_t> g_rackLockOption{0};

// Plug-ins change the floating-point control words: every exception stays
// masked for the host, in the x87 and the SSE unit alike.
void MaskFloatingPointExceptions() {
#if defined(__GLIBC__)
    fedisableexcept(FE_ALL_EXCEPT);
#endif
#if defined(__x86_64__) || defined(__i386__)
    // 0x1F80 is bits 7 to 12 of MXCSR, the six exception masks. They are only added, so the
    // rounding mode and the other bits stay as they were.
    _mm_setcsr(_mm_getcsr() | 0x1F80u);
#endif
}

// Whether the class is listed among the installed soft synths.
bool IsInstalledSynthClass(const GUID& clsid) {
    // An entry whose GetInfo does not answer S_OK is passed over, so one broken entry does not
    // hide those after it.
    const std::int32_t count = SoftSynthRegistry::GetCount();
    for (std::int32_t i = 0; i < count; ++i) {
        GUID listed{};
        if (SoftSynthRegistry::GetInfo(i, &listed, nullptr, nullptr, nullptr) == S_OK &&
            listed == clsid)
            return true;
    }
    return false;
}

// The string naming a project as the place of a missing plug-in.
constexpr std::uint32_t kLoadReportProjectString = 26823;
constexpr std::int32_t kFileResultPlugInMissing = 11;

// Classes ordered by their 16 bytes compared as memory.
struct GuidBytesLess {
    // GUID has no less-than of its own. The map in RenumberInstances needs a consistent order and
    // nothing more, so the byte order of the fields does not matter.
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, 16) < 0; }
};

}  // namespace

// One synth of the rack, owned by m_records. The interface pointers midiIn, filter and hostFace
// are faces of synth and are cleared along with it when it is unloaded or replaced. A record
// without a synth is a normal state: a missing, unloaded or not yet created plug-in keeps its
// place, its identity and its outputs.
struct CSynthRack::Record {
    GUID clsid = GUID_NULL;
    ComPtr<IUnknown> synth;
    ComPtr<IMfxSoftSynth> midiIn;
    ComPtr<IBaseFilter> filter;
    ComPtr<IUnknown> hostFace;
    std::u16string name;
    std::u16string presetName;
    // Zero-based count among the records of the same class, set by RenumberInstances; names show
    // it plus one.
    std::int32_t instance = 0;
    // Identifies the record across index changes, so code that lets go of the lock finds it again
    // by this and not by its index.
    GUID instanceId = GUID_NULL;
    // GUID_SynthOutputKind for a synth whose outputs take port ids; for a synth in an effects
    // chain, the identifier of its container, with kindValue as its number there.
    GUID kind = GUID_NULL;
    std::int32_t kindValue = -1;
    // Shared with the play thread, which may still hold it when the record
    // goes away.
    std::shared_ptr<CMidiOutSoftware> port;
    // Names of the output pins. Their count decides how many port ids the record takes, and they
    // are kept while no synth is loaded, so the ids do not move.
    std::vector<std::u16string> outputs;
    BOOL connected = TRUE;
    BOOL unloaded = FALSE;
    // The wanted input state of the port, kept here because the port object is replaced on
    // insertion and unloading.
    std::int32_t portFlag = 0;
    std::int32_t listed = 1;
    // From 0 to 2, as SetFreezeState checks. A value of 1 keeps SetConnected from connecting the
    // synth.
    std::int32_t freeze = 0;
    // Owned unless copy is set, and released with Delete(), not with the delete operator.
    ISynthCapsule* capsule = nullptr;
    bool copy = false;  // a copy shares its source's capsule
    // The plug-in's state while it is not loaded (unloaded, or read from a
    // project and not created): owned by the record, written back unchanged.
    HGLOBAL saved = nullptr;
    std::size_t savedSize = 0;
    // A synth an effects chain hosts: its node in the chain (not owned),
    // and whether the plug-in plays (off while it or its chain is bypassed).
    IAudioProcessor* node = nullptr;
    BOOL enabled = TRUE;

    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // The body runs before the members go, so the capsule drops its filter and is deleted while
    // the record still holds the synth. A copy leaves the capsule to its source.
    ~Record() {
        FreeSaved();
        port.reset();
        if (capsule && !copy) {
            capsule->SetFilter(nullptr);
            capsule->Delete();
        }
    }
    // Both fields are reset, so a second call does nothing.
    void FreeSaved() {
        if (saved)
            GlobalFree(saved);
        saved = nullptr;
        savedSize = 0;
    }
};

void SetSynthCapsuleFactory(ISynthCapsuleFactory* factory) {
    g_capsules.store(factory, std::memory_order_release);
}

ISynthCapsuleFactory* GetSynthCapsuleFactory() {
    return g_capsules.load(std::memory_order_acquire);
}

void LoadSynthRackOptions() {
    const std::int32_t echo = GetSeqOptionInt(kEchoSynthInputOption, 0);
    g_echoSynthInput.store(echo, std::memory_order_relaxed);
    g_rackLockOption.store(GetSeqOptionInt(kRackLockOption, 0), std::memory_order_relaxed);
    // The input echo decides per event whether a synth's MIDI reaches every track.
    TrackQueueSet().SetEchoSynthInputToAllTracks(echo != 0);
}

std::int32_t GetEchoDxiInputToAllMidiTracks() {
    return g_echoSynthInput.load(std::memory_order_relaxed);
}

// The value lives in three places: the cached copy, the track queues and the stored option. All
// three are set here, so they agree.
void SetEchoDxiInputToAllMidiTracks(std::int32_t value) {
    g_echoSynthInput.store(value, std::memory_order_relaxed);
    TrackQueueSet().SetEchoSynthInputToAllTracks(value != 0);
    SetSeqOptionInt(kEchoSynthInputOption, value);
}

std::int32_t GetUseCritSectForRack() {
    return g_rackLockOption.load(std::memory_order_relaxed);
}

ISynthRack* CSynthRackFactory::CreateSynthRack(CSeq* seq) {
    // Null when memory runs out. The caller owns the rack and ends it with Destroy.
    auto* rack = new (std::nothrow) CSynthRack(seq);
    // The project hears of every insertion and removal to keep its tracks'
    // ports in step with the rack.
    if (rack && seq)
        rack->Advise(seq, TRUE);
    return rack;
}

CSynthRackFactory& SynthRackFactory() {
    static CSynthRackFactory factory;
    return factory;
}

CSynthRack::CSynthRack(CSeq* owner) : m_owner(owner) {}

CSynthRack::~CSynthRack() {
    // The owner is going away with its listeners: nobody is told.
    m_listeners.clear();
    // Destroying the records alone would not disconnect the MIDI inputs, close ReWire devices or
    // detach the capsules; RemoveSynth does this for each record. The detaching uses m_owner, so
    // the project must still exist here.
    RemoveAll();
}

void CSynthRack::Destroy() {
    delete this;
}

// Returns null for an index outside the list, which lets callers pass the -1 of a failed search
// straight in. The pointer holds while m_lock is held and the record stays in the list.
CSynthRack::Record* CSynthRack::At(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(m_records.size()))
        return nullptr;
    return m_records[static_cast<std::size_t>(index)].get();
}

bool CSynthRack::IsOutputKindRecord(const Record& r) {
    return r.kind == GUID_SynthOutputKind;
}

// The question goes to the live object, so a ReWire device that is not loaded answers false.
bool CSynthRack::IsReWire(const Record& r) {
    if (!r.synth)
        return false;
    ComPtr<IReWireDevice> device;
    return SUCCEEDED(r.synth->QueryInterface(uuidof<IReWireDevice>(), ppvArg(device.GetAddressOf())));
}

// S_OK for a synth that is no ReWire device, or one that opened; S_FALSE for a device that
// refused. InsertSynth relies on the difference, since after S_FALSE the record has no synth.
HRESULT CSynthRack::OpenReWireDevice(Record* r) {
    ComPtr<IReWireDevice> device;
    if (!r->synth ||
        FAILED(r->synth->QueryInterface(uuidof<IReWireDevice>(), ppvArg(device.GetAddressOf()))))
        return S_OK;
    char name[256] = {};
    const std::string text = platform::text::toUtf8(r->name);
    // At most 255 bytes are copied into the zeroed buffer, so the name stays terminated.
    std::memcpy(name, text.data(), std::min(text.size(), sizeof name - 1));
    HRESULT hr = device->Open(name);
    if (SUCCEEDED(hr))
        hr = device->Activate();
    if (SUCCEEDED(hr))
        return S_OK;
    // A device that does not open is treated like a missing plug-in: the record stays,
    // disconnected and without a synth, and the capsule lets go of the filter.
    r->connected = FALSE;
    r->synth = nullptr;
    if (r->capsule && !r->copy)
        r->capsule->SetFilter(nullptr);
    return S_FALSE;
}

void CSynthRack::CloseReWireDevice(Record* r) {
    ComPtr<IReWireDevice> device;
    if (!r->synth ||
        FAILED(r->synth->QueryInterface(uuidof<IReWireDevice>(), ppvArg(device.GetAddressOf()))))
        return;
    // Stays 0 if the device fills nothing in, and then the device is just closed. Quit comes
    // before Close, and only when the usage is exactly 1 and IsRunning answers 0.
    std::int32_t users = 0;
    device->GetUsage(0, &users);
    if (users != 0) {
        const std::int32_t running = device->IsRunning();
        if (users == 1 && running == 0)
            device->Quit(5000);
    }
    device->Close(10000);
}

// --- records ----------------------------------------------------------------------------------

HRESULT CSynthRack::InsertSynth(const GUID& clsid, IUnknown* synth, ISynthCapsule* capsule,
                                const std::u16string& name, const GUID& instanceId,
                                const GUID& kind, std::int32_t kindValue, BOOL connected,
                                std::int32_t listed) {
    // Picks the record to fill. With a synth, an object already in the rack ends the call, and a
    // record that has the identifier but no synth is refilled. Without a synth, the record with
    // the identifier is taken whatever it holds. If neither is found a new record is made. The
    // lock is recursive, so callers that hold it may call this.
    Guard hold(m_lock);
    Record* target = nullptr;
    for (const auto& r : m_records) {
        if (synth) {
            if (r->synth.Get() == synth) {
                // The rack takes over the capsule it is passed, so on this early return it is
                // deleted unless the record already uses it.
                if (capsule && capsule != r->capsule)
                    capsule->Delete();
                return S_FALSE;
            }
            if (!r->synth && r->instanceId == instanceId)
                target = r.get();
        } else if (r->instanceId == instanceId) {
            target = r.get();
        }
        if (target)
            break;
    }
    // A refill without a synth loads nothing, which S_FALSE tells the caller.
    HRESULT result = target && !synth ? S_FALSE : S_OK;
    // Owns a new record until it enters the list, so an early return destroys it together with its
    // capsule.
    std::unique_ptr<Record> made;
    Record* r = target;
    // Only a new record takes its class, names and identifier from the arguments. A refilled one
    // keeps its own, and its saved state, port flag and freeze state as well.
    if (!r) {
        made = std::make_unique<Record>();
        r = made.get();
        r->clsid = clsid;
        r->name = name;
        r->presetName = u"Default Preset";
        r->instanceId = instanceId;
    }
    // ReloadSynth passes the record's own capsule back in; comparing the pointers keeps that
    // capsule from being deleted while in use.
    if (capsule && capsule != r->capsule) {
        if (r->capsule && !r->copy)
            r->capsule->Delete();
        r->capsule = capsule;
        r->copy = false;
    }
    r->synth = synth;
    r->kind = kind;
    r->kindValue = kindValue;
    r->connected = connected;
    r->listed = listed;
    // Cleared before the new synth is asked, so that no face of the previous synth is left when
    // the new one lacks an interface or there is no synth.
    r->midiIn = nullptr;
    r->filter = nullptr;
    r->hostFace = nullptr;
    // A refusing device has set r->synth to null here, so the next test goes by the record and not
    // by the argument.
    if (synth && OpenReWireDevice(r) == S_FALSE)
        result = S_FALSE;
    if (!r->synth) {
        r->connected = FALSE;
    } else {
        // The three faces are optional: a synth that lacks one leaves its pointer null, and the
        // accessors then return null.
        synth->QueryInterface(uuidof<IMfxSoftSynth>(), ppvArg(r->midiIn.GetAddressOf()));
        synth->QueryInterface(IID_SynthHostFace, ppvArg(r->hostFace.GetAddressOf()));
        synth->QueryInterface(uuidof<IBaseFilter>(), ppvArg(r->filter.GetAddressOf()));
        // The capsule is made ready in order: its graph, the filter, the allocator, then the
        // project's topology. A failure up to the allocator ends the insertion before the capsule
        // is attached and before listeners hear of it.
        if (IsOutputKindRecord(*r) && r->capsule) {
            r->capsule->CreatePrivateGraph();
            result = r->capsule->SetFilter(r->filter.Get());
            if (SUCCEEDED(result))
                result = r->capsule->CreateAllocator(u"Synth." + name);
            if (FAILED(result))
                return result;  // a new record goes with its capsule
            r->capsule->AttachToTopology(m_owner);
            // Configured with 2 first, and with 1 if that is refused; a failure of both does not
            // fail the insertion.
            if (FAILED(r->capsule->ConfigureOutputs(2)))
                r->capsule->ConfigureOutputs(1);
        }
    }
    // A port is tied to the synth it was made with, so each insertion makes a new one. A thread
    // that still holds the old port keeps it through its shared_ptr.
    auto port = std::make_shared<CMidiOutSoftware>(r->name, r->synth.Get(), r->instanceId);
    port->SetInputEnabled(r->portFlag != 0);
    r->port = std::move(port);
    // Taken before the move below, which empties made.
    const bool fresh = made != nullptr;
    std::int32_t index = 0;
    if (made) {
        m_records.push_back(std::move(made));
        index = static_cast<std::int32_t>(m_records.size()) - 1;
    } else {
        index = FindByInstanceId(&r->instanceId);
    }
    // A synth in an effects chain takes MIDI at once. For a synth of the output kind the flag is
    // left as it was, and SetConnected changes it.
    if (!IsOutputKindRecord(*r))
        SetPortFlag(index, 1);
    // Done before the listeners are called, so the instance numbers, output names and output ids
    // they ask for are up to date.
    RenumberInstances(synth);
    // Marks the record being refilled for GetSynthState while the listeners run; a new record sets
    // -1. The previous value is put back afterwards, so an insertion made from inside a listener
    // does not disturb the outer one.
    const std::int32_t refilling = m_refilling;
    m_refilling = fresh ? -1 : index;
    for (ISoftSynthAdvise* listener : m_listeners)
        listener->OnSynthInserted(index);
    m_refilling = refilling;
    return result;
}

std::uint32_t CSynthRack::GetSynthState(std::int32_t synth) {
    // Answers 1 just while listeners hear of a refilled record, so that they can tell it from a
    // new synth. They can call this from the notification because the lock is recursive.
    Guard hold(m_lock);
    return m_refilling >= 0 && synth == m_refilling ? 1u : 0u;
}

void CSynthRack::PortRange(std::int32_t index, std::int32_t* first, std::int32_t* last) const {
    *first = -1;
    *last = -1;
    // Both ends stay -1 when the record owns no port ids. Ids fall as outputs rise: a first id of
    // -4 with 3 outputs gives a last id of -4 - 3 + 1 = -6.
    const Record* r = At(index);
    if (!r || !IsOutputKindRecord(*r) || r->outputs.empty())
        return;
    *first = FirstOutputIdLocked(index);
    *last = std::min(*first, *first - static_cast<std::int32_t>(r->outputs.size()) + 1);
}

HRESULT CSynthRack::RemoveSynth(std::int32_t index) {
    Guard hold(m_lock);
    if (index < 0 || index >= static_cast<std::int32_t>(m_records.size()))
        return E_INVALIDARG;
    if (!m_records[static_cast<std::size_t>(index)])
        return E_FAIL;
    // Worked out while the record is still in the list, since its ids depend on its outputs and
    // its place. Listeners get them as the range that has gone.
    std::int32_t first = -1;
    std::int32_t last = -1;
    PortRange(index, &first, &last);
    // Moved out so that the synth outlives the notifications. The record is destroyed at the end
    // of the call, with the lock still held.
    std::unique_ptr<Record> gone = std::move(m_records[static_cast<std::size_t>(index)]);
    if (gone->midiIn)
        gone->midiIn->Disconnect();
    CloseReWireDevice(gone.get());
    if (gone->capsule && !gone->copy)
        gone->capsule->DetachFromTopology(m_owner);
    m_records.erase(m_records.begin() + index);
    // Later records of the same class move down: instances 0, 1 and 2 without the first become 0
    // and 1. The total of outputs shrinks as well.
    RenumberInstances(gone->synth.Get());
    for (ISoftSynthAdvise* listener : m_listeners)
        listener->OnSynthRemoved(index, first, last);
    return S_OK;
}

HRESULT CSynthRack::RemoveAll() {
    Guard hold(m_lock);
    HRESULT hr = S_OK;
    // From the end, so that removing one record does not shift those still to go. An empty rack
    // gives S_OK.
    for (std::int32_t i = static_cast<std::int32_t>(m_records.size()) - 1; i >= 0; --i) {
        hr = RemoveSynth(i);
        if (FAILED(hr))
            break;
    }
    return hr;
}

HRESULT CSynthRack::RemoveById(const GUID* instanceId) {
    Guard hold(m_lock);
    // An unknown or null identifier is no error: nothing is removed and S_FALSE is returned.
    const std::int32_t index = FindByInstanceId(instanceId);
    return index < 0 ? S_FALSE : RemoveSynth(index);
}

HRESULT CSynthRack::CreateSynthObject(const GUID& clsid, ComPtr<IUnknown>* synth) {
    *synth = nullptr;
    // The class may come from a project file, through AfterLoad. A class that is not in the soft
    // synth list is refused before anything of it is loaded.
    if (!IsInstalledSynthClass(clsid))
        return E_ACCESSDENIED;
    // Masked before, so the plug-in starts with exceptions off, and again after, as its start-up
    // code may have changed the control words.
    MaskFloatingPointExceptions();
    const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                             uuidof<IBaseFilter>(), ppvArg(synth->GetAddressOf()));
    MaskFloatingPointExceptions();
    if (FAILED(created))
        *synth = nullptr;
    return created;
}

HRESULT CSynthRack::CreateSynth(const GUID& clsid, const std::u16string& name,
                                const GUID& instanceId, const GUID& kind, std::int32_t kindValue,
                                BOOL connected) {
    // A record is found again by its identifier, so one is made when the caller has none.
    GUID id = instanceId;
    if (id == GUID_NULL && FAILED(CoCreateGuid(&id)))
        return E_FAIL;
    // Created before the rack lock is taken, so that the play thread's
    // accessors never wait on a library being loaded.
    ComPtr<IUnknown> synth;
    // A failure is not returned yet. The synth is then null, and the record is still inserted so
    // that the project keeps the entry and can report it.
    const HRESULT created = CreateSynthObject(clsid, &synth);
    ISynthCapsuleFactory* capsules = GetSynthCapsuleFactory();
    ISynthCapsule* capsule = capsules ? capsules->CreateCapsule() : nullptr;
    if (!capsule)
        return E_OUTOFMEMORY;
    Guard hold(m_lock);
    const HRESULT inserted =
        InsertSynth(clsid, synth.Get(), capsule, name, id, kind, kindValue, connected, 1);
    const std::int32_t index = FindByInstanceId(&id);
    const Record* r = At(index);
    // Covers a class that could not be created, a failed insertion and a ReWire device that
    // refused. While a project loads, the plug-in is put on its report. S_FALSE is not a failure
    // code, so loading goes on with the next synth.
    if (FAILED(created) || FAILED(inserted) || !r || !r->synth) {
        if (CSeq* loading = GetSeqBeingLoaded()) {
            loading->AddFileResult(kFileResultPlugInMissing);
            loading->AddMissingItem(kLoadReportProjectString, -1,
                                    platform::text::toUtf8(name).c_str(), clsid);
        }
        return S_FALSE;
    }
    // With the synth loaded, a reload only hands it a kept state and clears
    // the unloaded flag.
    if (!r->unloaded) {
        const HRESULT reloaded = ReloadSynth(index);
        if (FAILED(reloaded))
            return reloaded;
    }
    return inserted;
}

HRESULT CSynthRack::CopyTo(CSynthRack* target) {
    // Copies share the synth, its faces and the capsule with this rack but each get a port of
    // their own. The source keeps ownership of the capsule, so it must outlive any use the copy
    // makes of it. The kept state and the effects chain fields are not copied.
    if (!target)
        return E_POINTER;
    Guard hold(m_lock);
    if (m_records.empty())
        return S_FALSE;
    for (const auto& source : m_records) {
        auto copy = std::unique_ptr<Record>(new (std::nothrow) Record());
        if (!copy)
            return E_FAIL;
        const Record& from = *source;
        copy->clsid = from.clsid;
        copy->synth = from.synth;
        copy->midiIn = from.midiIn;
        copy->filter = from.filter;
        copy->hostFace = from.hostFace;
        copy->name = from.name;
        copy->presetName = from.presetName;
        copy->instance = from.instance;
        copy->instanceId = from.instanceId;
        copy->kind = from.kind;
        copy->kindValue = from.kindValue;
        copy->outputs = from.outputs;
        copy->connected = from.connected;
        copy->unloaded = from.unloaded;
        copy->portFlag = from.portFlag;
        copy->listed = from.listed;
        copy->freeze = from.freeze;
        copy->capsule = from.capsule;
        copy->copy = true;
        copy->port = std::make_shared<CMidiOutSoftware>(from.name, from.synth.Get(), from.instanceId);
        copy->port->SetInputEnabled(from.port && from.port->IsInputEnabled());
        OpenReWireDevice(copy.get());
        // Read before the move empties copy, and after OpenReWireDevice, which may have dropped
        // the synth.
        IUnknown* object = copy->synth.Get();
        // This rack's lock is held first and the target's is taken inside it. Code that needs both
        // must keep that order.
        Guard other(target->m_lock);
        target->m_records.push_back(std::move(copy));
        const auto index = static_cast<std::int32_t>(target->m_records.size()) - 1;
        target->RenumberInstances(object);
        for (ISoftSynthAdvise* listener : target->m_listeners)
            listener->OnSynthInserted(index);
    }
    return S_OK;
}

// --- freezing ---------------------------------------------------------------------------------

HRESULT CSynthRack::UnloadSynth(std::int32_t index) {
    Guard hold(m_lock);
    Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    // There is nothing to release, so the record is just marked; AfterLoad then does not create
    // the synth.
    if (!r->synth) {
        r->unloaded = TRUE;
        return S_FALSE;
    }
    // Synths in an effects chain and ReWire devices stay loaded; S_FALSE tells the caller that
    // nothing changed.
    if (!IsOutputKindRecord(*r) || IsReWire(*r))
        return S_FALSE;

    // The state is kept first: a synth whose state cannot be kept stays loaded.
    ComPtr<IPersistStream> persist;
    HRESULT hr = r->synth->QueryInterface(uuidof<IPersistStream>(), ppvArg(persist.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    r->FreeSaved();
    // A movable block of size 0; the stream enlarges it as the synth writes.
    HGLOBAL block = GlobalAlloc(GHND, 0);
    if (!block)
        return E_OUTOFMEMORY;
    {
        ComPtr<IStream> stream;
        // FALSE keeps the block when the stream is released, because the record takes it over
        // below. Until then each failure frees it by hand.
        hr = CreateStreamOnHGlobal(block, FALSE, stream.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = persist->Save(stream.Get(), TRUE);
    }
    persist = nullptr;
    if (FAILED(hr)) {
        GlobalFree(block);
        return hr;
    }
    r->saved = block;
    r->savedSize = GlobalSize(block);

    // The device is reached through r->synth, so it is closed before that pointer is cleared.
    CloseReWireDevice(r);
    // An owned capsule leaves the topology and drops its filter before it is deleted; a copy just
    // forgets the pointer. With no capsule left, GetSynthProcessor gives null until the synth is
    // reloaded.
    if (r->capsule) {
        if (!r->copy) {
            r->capsule->DetachFromTopology(m_owner);
            r->capsule->SetFilter(nullptr);
            r->capsule->Delete();
        }
        r->capsule = nullptr;
        r->copy = false;
    }
    if (r->midiIn)
        r->midiIn->Disconnect();
    // The output names are left alone, so the port ids of this synth and of those after it do not
    // move while it is unloaded.
    r->midiIn = nullptr;
    r->filter = nullptr;
    r->hostFace = nullptr;
    r->synth = nullptr;
    // The play thread may still hold the old port: it keeps its synth alive
    // until it lets go.
    auto port = std::make_shared<CMidiOutSoftware>(r->name, nullptr, r->instanceId);
    port->SetInputEnabled(r->portFlag != 0);
    r->port = std::move(port);
    r->unloaded = TRUE;
    return S_OK;
}

HRESULT CSynthRack::ReloadSynth(std::int32_t index) {
    // Copied out because the lock is let go below and the index may then mean another record. The
    // instance identifier finds the right one again.
    GUID clsid{};
    GUID instanceId{};
    bool loaded = false;
    {
        Guard hold(m_lock);
        const Record* r = At(index);
        if (!r)
            return E_INVALIDARG;
        clsid = r->clsid;
        instanceId = r->instanceId;
        loaded = r->synth != nullptr;
    }
    if (!loaded) {
        // Created outside the lock, as CreateSynth does: the play thread
        // never waits on a library being loaded.
        ComPtr<IUnknown> synth;
        // The record keeps its state and its unloaded flag, so a later reload can try again.
        if (FAILED(CreateSynthObject(clsid, &synth)))
            return S_FALSE;
        Guard hold(m_lock);
        Record* r = At(FindByInstanceId(&instanceId));
        if (!r)
            return S_FALSE;
        // A capsule that survived is used again, as for a record whose plug-in was missing. One
        // that was unloaded has none and gets a new one.
        ISynthCapsule* capsule = r->capsule;
        if (!capsule) {
            ISynthCapsuleFactory* capsules = GetSynthCapsuleFactory();
            capsule = capsules ? capsules->CreateCapsule() : nullptr;
            if (!capsule)
                return E_OUTOFMEMORY;
        }
        // Copies of the fields: InsertSynth rewrites the record they live in.
        const std::u16string name = r->name;
        const GUID kind = r->kind;
        if (FAILED(InsertSynth(clsid, synth.Get(), capsule, name, instanceId, kind, r->kindValue,
                               r->connected, 1)))
            return S_FALSE;
    }
    Guard hold(m_lock);
    Record* r = At(FindByInstanceId(&instanceId));
    if (!r)
        return S_FALSE;
    if (r->saved && r->synth) {
        // The stream takes the block and frees it when released, whether
        // the synth accepts the state or not.
        HGLOBAL block = r->saved;
        // Cleared at once, so that the record's destructor and the stream cannot both free the
        // block.
        r->saved = nullptr;
        r->savedSize = 0;
        ComPtr<IPersistStream> persist;
        ComPtr<IStream> stream;
        // The block is freed here only if no stream took it over: the test stops at the first
        // failure, before or in the creation of the stream.
        if (FAILED(r->synth->QueryInterface(uuidof<IPersistStream>(),
                                            ppvArg(persist.GetAddressOf()))) ||
            FAILED(CreateStreamOnHGlobal(block, TRUE, stream.GetAddressOf())))
            GlobalFree(block);
        else
            persist->Load(stream.Get());
    }
    r->unloaded = FALSE;
    return S_OK;
}

HRESULT CSynthRack::GetCapsule(std::int32_t index, ISynthCapsule** capsule) {
    if (!capsule)
        return E_INVALIDARG;
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    *capsule = r->capsule;
    // The capsule still belongs to the record and has no reference count here; it goes when the
    // record is removed or unloaded.
    return S_OK;
}

HRESULT CSynthRack::GetSynthProcessor(std::int32_t index, IAudioProcessor** processor) {
    if (!processor)
        return E_POINTER;
    *processor = nullptr;
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    // A frozen synth keeps its record but has no capsule.
    if (r->capsule && r->synth.Get())
        *processor = r->capsule->GetProcessor();
    return S_OK;
}

// Has no failure result: a port that is no synth output gives -1 for both values. Either pointer
// may be null.
void CSynthRack::ResolvePort(std::int32_t port, std::int32_t* synth, std::int32_t* output) {
    std::int32_t index = -1;
    std::int32_t own = -1;
    if (FAILED(DecodeOutputPortId(port, &index, &own, nullptr, nullptr, nullptr))) {
        index = -1;
        own = -1;
    }
    if (synth)
        *synth = index;
    if (output)
        *output = own;
}

HRESULT CSynthRack::GetCount(std::int32_t* count) {
    if (!count)
        return E_POINTER;
    Guard hold(m_lock);
    *count = static_cast<std::int32_t>(m_records.size());
    return S_OK;
}

HRESULT CSynthRack::GetClassId(std::int32_t index, GUID* clsid) {
    if (!clsid)
        return E_POINTER;
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    *clsid = r->clsid;
    return S_OK;
}

// Compares the stored pointer itself, not COM identity. The caller must pass the pointer the rack
// holds, such as one from GetSynth; another interface of the same object may not match.
HRESULT CSynthRack::FindSynth(IUnknown* synth, std::int32_t* index) {
    if (!synth || !index)
        return E_POINTER;
    Guard hold(m_lock);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i]->synth.Get() == synth) {
            *index = static_cast<std::int32_t>(i);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

std::int32_t CSynthRack::FindByInstanceId(const GUID* instanceId) {
    if (!instanceId)
        return -1;
    Guard hold(m_lock);
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i]->instanceId == *instanceId)
            return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t CSynthRack::FindSynthPort(IUnknown* synth) {
    std::int32_t index = -1;
    if (!synth || FAILED(FindSynth(synth, &index)))
        return -1;
    // Synth ports follow the MIDI output ports: with 3 of those, the synth at index 2 has port 5.
    return GetMidiOutPortCount() + index;
}

// --- flags ------------------------------------------------------------------------------------

HRESULT CSynthRack::IsOutputKind(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    // S_FALSE is also a success code, so callers compare with S_OK; SUCCEEDED only tells them that
    // the index was good. IsConnected and GetPortFlag answer in the same way.
    return IsOutputKindRecord(*r) ? S_OK : S_FALSE;
}

GUID CSynthRack::GetEntryType(std::int32_t entry) {
    Guard hold(m_lock);
    const Record* r = At(entry);
    return r ? r->kind : GUID_NULL;
}

HRESULT CSynthRack::GetKind(std::int32_t index, GUID* kind, std::int32_t* value) {
    if (!kind || !value)
        return E_POINTER;
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    *kind = r->kind;
    *value = r->kindValue;
    return S_OK;
}

HRESULT CSynthRack::SetKind(std::int32_t index, const GUID* kind, std::int32_t value) {
    if (!kind)
        return E_POINTER;
    Guard hold(m_lock);
    Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    r->kind = *kind;
    r->kindValue = value;
    return S_OK;
}

HRESULT CSynthRack::SetConnected(std::int32_t index, BOOL connected) {
    GUID instanceId{};
    std::vector<ISoftSynthAdvise*> listeners;
    {
        Guard hold(m_lock);
        Record* r = At(index);
        if (!r)
            return E_INVALIDARG;
        // Connecting needs a loaded synth whose freeze state is not 1. Disconnecting is accepted
        // for any record.
        if (connected && (!r->synth || r->freeze == 1))
            return S_FALSE;
        r->connected = connected ? TRUE : FALSE;
        instanceId = r->instanceId;
        // A copy, so the calls below do not depend on m_listeners once the lock is released.
        listeners = m_listeners;
    }
    // Outside the lock: a listener may query the rack from another thread
    // that the user-interface thread waits for.
    SetPortFlag(index, connected ? 1 : 0);
    for (ISoftSynthAdvise* listener : listeners)
        listener->OnConnectChanged(instanceId, connected ? TRUE : FALSE);
    // S_FALSE after a disconnection is the normal outcome, not a refusal.
    return connected ? S_OK : S_FALSE;
}

HRESULT CSynthRack::IsConnected(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    return r->connected ? S_OK : S_FALSE;
}

HRESULT CSynthRack::SetFreezeState(std::int32_t index, std::int32_t state) {
    Guard hold(m_lock);
    Record* r = At(index);
    // Just records the state, from 0 to 2. Unloading and reloading the plug-in are separate calls.
    if (!r || state < 0 || state >= 3)
        return E_INVALIDARG;
    r->freeze = state;
    return S_OK;
}

HRESULT CSynthRack::GetFreezeState(std::int32_t index, std::int32_t* state) {
    if (!state)
        return E_POINTER;
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    *state = r->freeze;
    return S_OK;
}

HRESULT CSynthRack::SetPortFlag(std::int32_t index, std::int32_t flag) {
    Guard hold(m_lock);
    Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    // Kept in the record as well as in the port, so that the next port made for this synth starts
    // with the same setting.
    r->portFlag = flag;
    if (r->port)
        r->port->SetInputEnabled(flag != 0);
    return S_OK;
}

HRESULT CSynthRack::GetPortFlag(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    return r->portFlag != 0 ? S_OK : S_FALSE;
}

std::int32_t CSynthRack::GetSynthFlag(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    return r ? r->listed : 0;
}

BOOL CSynthRack::IsUnloaded(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    return r ? r->unloaded : FALSE;
}

HRESULT CSynthRack::GetPresetName(std::int32_t index, std::u16string* name) {
    if (!name)
        return E_POINTER;
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    *name = r->presetName;
    return S_OK;
}

HRESULT CSynthRack::SetPresetName(std::int32_t index, const std::u16string& name) {
    Guard hold(m_lock);
    Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    r->presetName = name;
    return S_OK;
}

// --- listeners --------------------------------------------------------------------------------

HRESULT CSynthRack::Advise(ISoftSynthAdvise* listener, BOOL add) {
    if (!listener)
        return E_POINTER;
    Guard hold(m_lock);
    // Listeners are held as plain pointers: each must remove itself before it is destroyed. Adding
    // one twice gives S_FALSE and removing an unknown one E_FAIL. InsertSynth and RemoveSynth walk
    // the list itself, and the recursive lock would let a listener in here, so a listener must not
    // add or remove any from those notifications.
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (add) {
        if (it != m_listeners.end())
            return S_FALSE;
        m_listeners.push_back(listener);
        return S_OK;
    }
    if (it == m_listeners.end())
        return E_FAIL;
    m_listeners.erase(it);
    return S_OK;
}

HRESULT CSynthRack::DisconnectSynth(IUnknown* synth) {
    std::int32_t index = -1;
    std::vector<ISoftSynthAdvise*> listeners;
    {
        Guard hold(m_lock);
        if (!synth || FAILED(FindSynth(synth, &index)))
            return E_INVALIDARG;
        listeners = m_listeners;
    }
    // Each listener can object. The first failure is returned with the synth still connected, and
    // the listeners after it are not asked. The calls are made without the lock.
    for (ISoftSynthAdvise* listener : listeners) {
        const HRESULT hr = listener->CanChangeSynths();
        if (FAILED(hr))
            return hr;
    }
    SetConnected(index, FALSE);
    return S_OK;
}

HRESULT CSynthRack::ReconnectSynth(IUnknown* synth) {
    std::int32_t index = -1;
    std::vector<ISoftSynthAdvise*> listeners;
    {
        Guard hold(m_lock);
        if (!synth || FAILED(FindSynth(synth, &index)))
            return E_INVALIDARG;
        listeners = m_listeners;
    }
    // Rereads the synth's output names and the total first, so that listeners find current ones in
    // OnSynthMoved. If one of them fails, the synth is not connected.
    RenumberInstances(synth);
    for (ISoftSynthAdvise* listener : listeners) {
        const HRESULT hr = listener->OnSynthMoved();
        if (FAILED(hr))
            return hr;
    }
    SetConnected(index, TRUE);
    return S_OK;
}

void CSynthRack::OnSynthSoloChanged(const GUID& instanceId) {
    Guard hold(m_lock);
    for (ISoftSynthAdvise* listener : m_listeners)
        listener->OnSoloChanged(instanceId);
}

void CSynthRack::OnSynthMuteChanged(const GUID& instanceId) {
    Guard hold(m_lock);
    for (ISoftSynthAdvise* listener : m_listeners)
        listener->OnMuteChanged(instanceId);
}

// --- play-thread accessors --------------------------------------------------------------------

IUnknown* CSynthRack::GetSynth(std::int32_t index) {
    // The reference is added under the lock, so the synth stays alive for the caller even if
    // another thread removes it right after. The caller releases it. GetSynthMidiIn and
    // GetSynthAudioOut follow the same rule.
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r || !r->synth)
        return nullptr;
    r->synth->AddRef();
    return r->synth.Get();
}

IMfxSoftSynth* CSynthRack::GetSynthMidiIn(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r || !r->midiIn)
        return nullptr;
    r->midiIn->AddRef();
    return r->midiIn.Get();
}

IUnknown* CSynthRack::GetSynthAudioOut(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r || !r->hostFace)
        return nullptr;
    r->hostFace->AddRef();
    return r->hostFace.Get();
}

std::shared_ptr<CMidiOutSoftware> CSynthRack::GetMidiOutPort(std::int32_t index) {
    // The returned shared_ptr keeps the port, whatever happens to the record afterwards.
    Guard hold(m_lock);
    const Record* r = At(index);
    return r ? r->port : nullptr;
}

HRESULT CSynthRack::GetSynthFilter(std::int32_t index, IBaseFilter** filter) {
    if (!filter)
        return E_INVALIDARG;
    *filter = nullptr;
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    // A synth without a filter is no error: the result is S_OK with a null pointer. A filter that
    // is returned must be released by the caller.
    if (r->filter) {
        r->filter->AddRef();
        *filter = r->filter.Get();
    }
    return S_OK;
}

bool CSynthRack::HasReWireDevice() {
    Guard hold(m_lock);
    return std::any_of(m_records.begin(), m_records.end(),
                       [](const auto& r) { return IsReWire(*r); });
}

// --- numbering and output ports ---------------------------------------------------------------

void CSynthRack::RefreshOutputNames(Record* r) {
    // Emptied first, so a synth without a filter or without readable pins ends up with no outputs
    // and takes no port ids.
    r->outputs.clear();
    if (!r->filter)
        return;
    ComPtr<IEnumPins> pins;
    if (FAILED(r->filter->EnumPins(pins.GetAddressOf())) || !pins)
        return;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        // Takes over the reference that Next gave without adding another, so that each way out of
        // the loop body releases the pin.
        ComPtr<IPin> held;
        held.Attach(pin);
        PIN_INFO info{};
        if (FAILED(pin->QueryPinInfo(&info)))
            continue;
        // QueryPinInfo adds a reference to the filter it reports, which has to be released even
        // though the pointer is not used.
        if (info.pFilter)
            info.pFilter->Release();
        if (info.dir != PINDIR_OUTPUT)
            continue;
        info.achName[kMaxFilterName - 1] = u'\0';
        std::u16string name(info.achName);
        // Numbered by place among all outputs: an unnamed pin after two others gets number 3,
        // whether those had names or not.
        if (name.empty())
            name = UnnamedOutput(static_cast<std::int32_t>(r->outputs.size()) + 1);
        r->outputs.push_back(std::move(name));
    }
}

HRESULT CSynthRack::RenumberInstances(IUnknown* synth) {
    Guard hold(m_lock);
    std::int32_t total = 0;
    // Holds the last number given out per class. The first record of a class enters 0 and later
    // ones raise it, so classes A, B, A get instances 0, 0 and 1.
    std::map<GUID, std::int32_t, GuidBytesLess> last;
    for (const auto& r : m_records) {
        auto [it, fresh] = last.emplace(r->clsid, 0);
        if (!fresh)
            ++it->second;
        r->instance = it->second;
        // A null synth rereads the pins of each loaded synth, another value just those of that
        // synth. Records without a synth keep the names they had, and these still count in the
        // total.
        if (r->synth && (!synth || r->synth.Get() == synth))
            RefreshOutputNames(r.get());
        if (IsOutputKindRecord(*r))
            total += static_cast<std::int32_t>(r->outputs.size());
    }
    // Atomic, so IsOutputPortId can test an id without the lock.
    m_totalOutputs.store(total, std::memory_order_release);
    return S_OK;
}

HRESULT CSynthRack::GetOutputPortCount(std::int32_t* count) {
    if (!count)
        return E_POINTER;
    Guard hold(m_lock);
    *count = m_totalOutputs;
    return S_OK;
}

// Adds up the outputs of the output-kind records before the index. With synths of 2 and 3 outputs,
// the first starts at -2, the second at -4, and one after them at -7. Ids start at -2 because -1
// means no port. The caller holds the lock.
std::int32_t CSynthRack::FirstOutputIdLocked(std::int32_t index) const {
    std::int32_t before = 0;
    for (std::int32_t i = 0; i < index; ++i)
        if (IsOutputKindRecord(*m_records[static_cast<std::size_t>(i)]))
            before += static_cast<std::int32_t>(m_records[static_cast<std::size_t>(i)]->outputs.size());
    return -2 - before;
}

// The output is not compared with the synth's count, so the caller passes 0 to count - 1; a larger
// number would give the id of a later synth.
HRESULT CSynthRack::GetOutputPortId(std::int32_t index, std::int32_t output, std::int32_t* id) {
    if (!id)
        return E_POINTER;
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r || !IsOutputKindRecord(*r))
        return E_INVALIDARG;
    *id = FirstOutputIdLocked(index) - output;
    return S_OK;
}

HRESULT CSynthRack::IsOutputPortId(std::int32_t id) {
    // With a total of 5 the ids -2 to -6 are valid: -6 gives 4, which is below 5, and -7 gives 5,
    // which is not.
    return id <= -2 && -2 - id < m_totalOutputs.load(std::memory_order_acquire) ? S_OK : S_FALSE;
}

HRESULT CSynthRack::DecodeOutputPortId(std::int32_t id, std::int32_t* index, std::int32_t* output,
                                       IBaseFilter** filter, std::int32_t* portKind,
                                       std::int32_t* connected) {
    Guard hold(m_lock);
    if (IsOutputPortId(id) != S_OK)
        return E_INVALIDARG;
    // The place of the output counted over all synths. With 2 and 3 outputs, id -5 gives k = 3:
    // the first synth ends at 2, the second reaches 5, so the result is the second synth with
    // output 3 - 2 = 1.
    const std::int32_t k = -2 - id;
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const Record& r = *m_records[i];
        if (!IsOutputKindRecord(r))
            continue;
        const auto outputs = static_cast<std::int32_t>(r.outputs.size());
        if (sum + outputs > k) {
            if (index)
                *index = static_cast<std::int32_t>(i);
            if (output)
                *output = k - sum;
            // The filter comes with a reference for the caller to release, and is null while no
            // plug-in is loaded.
            if (filter) {
                *filter = r.filter.Get();
                if (*filter)
                    (*filter)->AddRef();
            }
            if (portKind)
                *portKind = kSynthOutputPortKind;
            if (connected)
                *connected = r.connected;
            return S_OK;
        }
        sum += outputs;
    }
    return E_INVALIDARG;
}

HRESULT CSynthRack::GetOutputPortName(std::int32_t id, std::u16string* name) {
    if (!name)
        return E_POINTER;
    Guard hold(m_lock);
    std::int32_t index = -1;
    std::int32_t output = -1;
    const HRESULT hr = DecodeOutputPortId(id, &index, &output, nullptr, nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    const Record* r = At(index);
    if (!r)
        return E_UNEXPECTED;
    // The pin name follows the synth's display name after a space: synth "Piano" with instance 0
    // and pin "Left" gives "Piano 1 Left".
    const std::u16string pin =
        output < static_cast<std::int32_t>(r->outputs.size()) ? r->outputs[static_cast<std::size_t>(output)]
                                                               : std::u16string();
    *name = GetDisplayName(index) + u' ' + pin;
    return S_OK;
}

std::u16string CSynthRack::GetDisplayName(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return {};
    // A loaded ReWire device shows its bare name, without an instance number.
    if (IsReWire(*r))
        return r->name;
    // Instances count from 0 and are shown from 1. Parentheses mark a record without a plug-in: "(
    // Piano 2 )".
    const std::u16string numbered = r->name + u' ' + Decimal(r->instance + 1);
    return r->synth ? numbered : u"( " + numbered + u" )";
}

HRESULT CSynthRack::GetOutputCount(std::int32_t index, std::int32_t* count) {
    if (!count)
        return E_POINTER;
    Guard hold(m_lock);
    const Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    *count = static_cast<std::int32_t>(r->outputs.size());
    return S_OK;
}

// --- the data model's view --------------------------------------------------------------------

std::int32_t CSynthRack::GetOutputCount() {
    Guard hold(m_lock);
    return m_totalOutputs;
}

// The data model counts outputs from 0 over all synths, so output n is port id -2 - n: output 3 is
// id -5. An output that no synth owns gives -1.
std::int32_t CSynthRack::GetSynthOfOutput(std::int32_t output) {
    std::int32_t index = -1;
    if (output < 0 || FAILED(DecodeOutputPortId(-2 - output, &index, nullptr, nullptr, nullptr,
                                                nullptr)))
        return -1;
    return index;
}

GUID CSynthRack::GetClsid(std::int32_t synth) {
    Guard hold(m_lock);
    const Record* r = At(synth);
    return r ? r->clsid : kNoGuid;
}

std::int32_t CSynthRack::GetSynthCount() {
    Guard hold(m_lock);
    return static_cast<std::int32_t>(m_records.size());
}

HRESULT CSynthRack::GetClassAndInstance(std::int32_t synth, GUID* clsid, std::int32_t* instance) {
    if (!clsid || !instance)
        return E_POINTER;
    Guard hold(m_lock);
    const Record* r = At(synth);
    if (!r)
        return E_INVALIDARG;
    *clsid = r->clsid;
    *instance = r->instance;
    return S_OK;
}

// --- the synth half of the project's port lists -----------------------------------------------

std::vector<CSynthRack::Record*> CSynthRack::ListedRecords() const {
    std::vector<Record*> out;
    for (const auto& r : m_records)
        if (r->listed)
            out.push_back(r.get());
    return out;
}

std::int32_t CSynthRack::GetSynthOutputCount() {
    // Every record has an output port, listed or not: ports are numbered by
    // rack index (FindSynthPort).
    return GetSynthCount();
}

// The pointer is not owned by the caller and holds while the record keeps this port.
// GetMidiOutPort returns one that outlasts a replacement.
CMidiOutDev* CSynthRack::GetSynthOutput(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    return r ? r->port.get() : nullptr;
}

std::u16string CSynthRack::GetSynthDisplayName(std::int32_t index) {
    return GetDisplayName(index);
}

std::u16string CSynthRack::GetRackInputName(std::int32_t input) {
    std::u16string name;
    return SUCCEEDED(GetOutputPortName(-2 - input, &name)) ? name : std::u16string();
}

// An input that no synth owns counts as unused, just like one whose synth is disconnected.
bool CSynthRack::IsRackInputUnused(std::int32_t input) {
    std::int32_t connected = 0;
    if (FAILED(DecodeOutputPortId(-2 - input, nullptr, nullptr, nullptr, nullptr, &connected)))
        return true;
    return connected == 0;
}

std::int32_t CSynthRack::GetEnabledSynthCount() {
    Guard hold(m_lock);
    return static_cast<std::int32_t>(ListedRecords().size());
}

std::u16string CSynthRack::GetEnabledSynthName(std::int32_t index) {
    Guard hold(m_lock);
    const std::vector<Record*> listed = ListedRecords();
    if (index < 0 || index >= static_cast<std::int32_t>(listed.size()))
        return {};
    // The index counts listed records, while GetDisplayName wants a rack index, so the record is
    // looked up again. With listed flags 1, 0, 1, index 1 is the third record, rack index 2.
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].get() == listed[static_cast<std::size_t>(index)])
            return GetDisplayName(static_cast<std::int32_t>(i));
    return {};
}

std::int32_t CSynthRack::GetEnabledSynthsBefore(std::int32_t input) {
    Guard hold(m_lock);
    std::int32_t owner = -1;
    if (FAILED(DecodeOutputPortId(-2 - input, &owner, nullptr, nullptr, nullptr, nullptr)))
        return 0;
    // Listed records that stand before the owner of the input; with flags 1, 0, 1 and an input of
    // the third synth the result is 1. An unknown input gives 0.
    std::int32_t before = 0;
    for (std::int32_t i = 0; i < owner; ++i)
        if (m_records[static_cast<std::size_t>(i)]->listed)
            ++before;
    return before;
}

// --- saving with the project ------------------------------------------------------------------

namespace {

// The prompt put before a synth's name when the project asks whether to load it.
constexpr std::uint32_t kLoadSynthPromptString = 17508;

HRESULT ExchangeName(CPersistDDX* ddx, std::u16string* text) {
    CString value(*text);
    const HRESULT hr = ddx->ExchangeString(&value);
    // Copied back only after a successful read, so a failed one leaves the old text.
    if (SUCCEEDED(hr) && !ddx->IsWriting())
        *text = value.GetString();
    return hr;
}

// Reading: a size the rest of the stream cannot hold is a damaged file,
// refused before anything is allocated for it.
HRESULT CheckFits(CPersistDDX* ddx, std::uint64_t bytes) {
    std::uint64_t left = 0;
    const HRESULT hr = persist_io::BytesLeft(ddx->GetStream(), &left);
    if (FAILED(hr))
        return hr;
    return bytes <= left ? S_OK : STG_E_READFAULT;
}

}  // namespace

HRESULT CSynthRack::ExchangeSynthList(CPersistDDX* ddx) {
    if (!ddx || !ddx->GetStream())
        return E_POINTER;
    HRESULT hr = S_OK;
    // Writes or reads by the direction of ddx. Both branches go through ExchangeRecord, which
    // keeps the layout the same.
    if (ddx->IsWriting()) {
        auto count = static_cast<std::uint32_t>(m_records.size());
        if (FAILED(hr = ExchangeU32(ddx, &count)))
            return hr;
        for (const auto& r : m_records)
            if (FAILED(hr = ExchangeRecord(ddx, r.get())))
                return hr;
        return S_OK;
    }
    std::uint32_t count = 0;
    if (FAILED(hr = ExchangeU32(ddx, &count)))
        return hr;
    // A record is added only once it has been read whole. A failure returns at once, and the
    // records before it stay in the rack.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto r = std::unique_ptr<Record>(new (std::nothrow) Record());
        if (!r)
            return E_OUTOFMEMORY;
        if (FAILED(hr = ExchangeRecord(ddx, r.get())))
            return hr;
        // The port has no synth yet; it is there so that the record has one before AfterLoad runs.
        r->port = std::make_shared<CMidiOutSoftware>(r->name, nullptr, r->instanceId);
        Guard hold(m_lock);
        m_records.push_back(std::move(r));
        // The counts come from the stored output names, so port ids in the project can be resolved
        // before any plug-in is created.
        RenumberInstances(nullptr);
    }
    return S_OK;
}

HRESULT CSynthRack::ExchangeRecord(CPersistDDX* ddx, Record* r) {
    // The order of the fields here is the stored layout: a change in it would make existing
    // projects unreadable. The flag and the count go through 32-bit copies.
    const bool writing = ddx->IsWriting();
    auto connected = static_cast<std::uint32_t>(r->connected);
    auto outputs = static_cast<std::uint32_t>(r->outputs.size());
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBytes(16, &r->clsid)) || FAILED(hr = ExchangeName(ddx, &r->name)) ||
        FAILED(hr = ExchangeName(ddx, &r->presetName)) ||
        FAILED(hr = ddx->ExchangeBytes(16, &r->instanceId)) ||
        FAILED(hr = ddx->ExchangeBytes(16, &r->kind)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &r->kindValue)) ||
        FAILED(hr = ExchangeU32(ddx, &connected)) || FAILED(hr = ExchangeU32(ddx, &outputs)))
        return hr;
    if (!writing) {
        r->connected = connected ? TRUE : FALSE;
        // Every name takes at least its 4-byte length.
        if (FAILED(hr = CheckFits(ddx, std::uint64_t{outputs} * 4)))
            return hr;
        // Makes the empty slots that the loop below fills; when writing, the same loop runs over
        // the existing names. Four outputs need at least 16 bytes to be left.
        r->outputs.assign(outputs, std::u16string());
    }
    for (std::u16string& name : r->outputs)
        if (FAILED(hr = ExchangeName(ddx, &name)))
            return hr;
    return writing ? WriteState(ddx, r) : ReadState(ddx, r);
}

HRESULT CSynthRack::WriteState(CPersistDDX* ddx, Record* r) {
    IStream* stream = ddx->GetStream();
    if (r->synth) {
        ComPtr<IReWireDevice> device;
        if (SUCCEEDED(r->synth->QueryInterface(uuidof<IReWireDevice>(),
                                               ppvArg(device.GetAddressOf()))))
            device->SetMode(device->IsRunning() == 0 ? 1 : 0);
    }
    // The size is not known before the plug-in has written, so a 0 is stored first and filled in
    // later. With the size at 100 and the state from 104 to 354, the code returns to 100, writes
    // 250 and goes on at 354.
    std::uint64_t sizeAt = 0, start = 0, end = 0;
    std::uint32_t size = 0;
    HRESULT hr;
    if (FAILED(hr = persist_io::GetPosition(stream, &sizeAt)) ||
        FAILED(hr = ExchangeU32(ddx, &size)) || FAILED(hr = persist_io::GetPosition(stream, &start)))
        return hr;
    ComPtr<IPersistStream> persist;
    if (r->synth && SUCCEEDED(r->synth->QueryInterface(uuidof<IPersistStream>(),
                                                       ppvArg(persist.GetAddressOf())))) {
        // A plug-in that cannot save leaves an empty state: the project
        // stays readable.
        if (FAILED(persist->Save(stream, TRUE)) && FAILED(hr = persist_io::SeekTo(stream, start)))
            return hr;
    } else if (r->saved && r->savedSize != 0) {
        // Without a loaded synth that can save, the kept state is written back, so a missing
        // plug-in's settings survive saving the project.
        void* bytes = GlobalLock(r->saved);
        if (bytes)
            hr = ddx->ExchangeBytes(static_cast<std::uint32_t>(r->savedSize), bytes);
        GlobalUnlock(r->saved);
        if (FAILED(hr))
            return hr;
    }
    // After a failed save the stream stands at the start again, so the size comes out as 0, which
    // ReadState takes as no state.
    if (FAILED(hr = persist_io::GetPosition(stream, &end)))
        return hr;
    // The stored size has 32 bits; a larger state fails instead of being cut.
    if (end - start > UINT32_MAX)
        return STG_E_WRITEFAULT;
    size = static_cast<std::uint32_t>(end - start);
    if (FAILED(hr = persist_io::SeekTo(stream, sizeAt)) || FAILED(hr = ExchangeU32(ddx, &size)))
        return hr;
    // Without this step the next record would be written over the state.
    return persist_io::SeekTo(stream, end);
}

HRESULT CSynthRack::ReadState(CPersistDDX* ddx, Record* r) {
    IStream* stream = ddx->GetStream();
    std::uint32_t size = 0;
    std::uint64_t start = 0;
    HRESULT hr;
    if (FAILED(hr = ExchangeU32(ddx, &size)) || FAILED(hr = persist_io::GetPosition(stream, &start)))
        return hr;
    // Nothing was stored, so the record has no state to hand over and the synth starts with its
    // defaults.
    if (size == 0)
        return S_OK;
    if (FAILED(hr = CheckFits(ddx, size)))
        return hr;
    // Records being read hold no synth yet: the state is kept until the
    // synth is created. A state that cannot be kept is skipped; the list
    // goes on.
    r->FreeSaved();
    HGLOBAL block = GlobalAlloc(GHND, size);
    void* bytes = block ? GlobalLock(block) : nullptr;
    if (bytes && SUCCEEDED(ddx->ExchangeBytes(size, bytes))) {
        GlobalUnlock(block);
        // The record now owns the block. ReloadSynth later passes it to the stream that feeds the
        // plug-in.
        r->saved = block;
        r->savedSize = size;
    } else {
        if (bytes)
            GlobalUnlock(block);
        if (block)
            GlobalFree(block);
    }
    // Wherever the copy stopped, the next field follows the whole state.
    return persist_io::SeekTo(stream, start + size);
}

CSynthRack::CRackChunk::CRackChunk(CSynthRack* rack)
    : CZrbPersistObject(persist_ids::kSynthRack.tag(), persist_ids::kSynthRack.version),
      m_rack(rack) {}

HRESULT CSynthRack::CRackChunk::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    // Another version has no body.
    if (persist_ids::TagVersion(tag) != 1)
        return S_OK;
    return m_rack->ExchangeRackChunk(ddx);
}

HRESULT CSynthRack::ExchangeRackChunk(CPersistDDX* ddx) {
    Guard hold(m_lock);
    // When reading, the stored count replaces this one. Entries are matched to records by
    // position, so the list must have been read before this chunk.
    auto count = static_cast<std::uint32_t>(m_records.size());
    HRESULT hr = ExchangeU32(ddx, &count);
    if (FAILED(hr))
        return hr;
    IStream* stream = ddx->GetStream();
    for (std::uint32_t i = 0; i < count; ++i) {
        Record* r = At(static_cast<std::int32_t>(i));
        if (!r) {
            // More entries than the list made: the rest are skipped whole.
            std::uint64_t length = 0;
            if (FAILED(hr = ddx->ExchangeBytes(8, &length)))
                return hr;
            // The length includes its own 8 bytes and the 4-byte tag, so anything below 12 is
            // damaged. After the length has been read, length - 8 bytes remain: a length of 40
            // skips 32 more.
            if (length < 12)
                return STG_E_INVALIDHEADER;
            if (FAILED(hr = CheckFits(ddx, length - 8)) ||
                FAILED(hr = persist_io::SeekBy(stream, static_cast<std::int64_t>(length - 8))))
                return hr;
            continue;
        }
        if (!ddx->IsWriting()) {
            // A record chunk of a version this program does not know is
            // refused before the chunk reader tries to take it apart.
            std::uint64_t length = 0;
            std::uint32_t nestedTag = 0;
            // Looks ahead at 8 + 4 bytes and steps back 12, so that ExchangeObject finds the chunk
            // from its beginning.
            if (FAILED(hr = ddx->ExchangeBytes(8, &length)) ||
                FAILED(hr = ExchangeU32(ddx, &nestedTag)) ||
                FAILED(hr = persist_io::SeekBy(stream, -12)))
                return hr;
            if (persist_ids::TagClassId(nestedTag) == persist_ids::kSynthRackSynthAttributes.classId &&
                persist_ids::TagVersion(nestedTag) > persist_ids::kSynthRackSynthAttributes.version)
                return E_INVALIDARG;
        }
        // Lives just for this exchange and writes straight into the record.
        CSynthAttributes attributes(r);
        if (FAILED(hr = ddx->ExchangeObject(&attributes)))
            return hr;
    }
    return S_OK;
}

CSynthRack::CSynthAttributes::CSynthAttributes(Record* record)
    : CZrbPersistObject(persist_ids::kSynthRackSynthAttributes.tag(),
                        persist_ids::kSynthRackSynthAttributes.version),
      m_record(record) {}

HRESULT CSynthRack::CSynthAttributes::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    switch (persist_ids::TagVersion(tag)) {
        case 0:
            return S_OK;  // the record keeps its defaults
        case 1: {
            // Read into locals and stored only when all three have arrived, so a read that breaks
            // off leaves the record as it was.
            auto listed = static_cast<std::uint32_t>(m_record->listed);
            auto freeze = static_cast<std::uint32_t>(m_record->freeze);
            auto unloaded = static_cast<std::uint32_t>(m_record->unloaded);
            HRESULT hr;
            if (FAILED(hr = ExchangeU32(ddx, &listed)) || FAILED(hr = ExchangeU32(ddx, &freeze)) ||
                FAILED(hr = ExchangeU32(ddx, &unloaded)))
                return hr;
            if (!ddx->IsWriting()) {
                m_record->listed = static_cast<std::int32_t>(listed);
                m_record->freeze = static_cast<std::int32_t>(freeze);
                m_record->unloaded = unloaded ? TRUE : FALSE;
            }
            return S_OK;
        }
        default:
            return E_INVALIDARG;
    }
}

HRESULT CSynthRack::CSynthAttributes::LoadVersion(std::uint32_t tag, IStream* stream,
                                                  std::uint64_t remaining) {
    // Ends exactly where the chunk ends. With start 200 and 12 bytes remaining, a reader that
    // stops at 208 is moved on to 212, and one that stands at 213 has read beyond its chunk and
    // fails.
    std::uint64_t start = 0;
    HRESULT hr = persist_io::GetPosition(stream, &start);
    if (FAILED(hr) || FAILED(hr = CZrbPersistObject::LoadVersion(tag, stream, remaining)))
        return hr;
    std::uint64_t now = 0;
    if (FAILED(hr = persist_io::GetPosition(stream, &now)))
        return hr;
    if (now > start + remaining)
        return STG_E_READFAULT;
    return persist_io::SeekTo(stream, start + remaining);
}

HRESULT CSynthRack::AfterLoad(CPersistDDX* ddx) {
    // Does nothing when the project is being saved, and creates the synths just once per rack.
    if ((ddx && ddx->IsWriting()) || m_synthsCreated)
        return S_OK;
    // Taken once: the calls below refill the existing records by identifier, so the list does not
    // grow under the loop.
    std::int32_t count = 0;
    GetCount(&count);
    HRESULT result = S_OK;
    const WCHAR* message = LoadResString(kLoadSynthPromptString);
    std::u16string prompt = message ? message : u"";
    if (!prompt.empty())
        prompt += u":  ";
    for (std::int32_t i = 0; i < count; ++i) {
        GUID clsid{}, instanceId{}, kind{};
        std::u16string name;
        std::int32_t kindValue = 0;
        BOOL connected = FALSE, unloaded = FALSE;
        {
            Guard hold(m_lock);
            const Record* r = At(i);
            if (!r)
                break;
            // Copied so that the lock is free while the project is asked and the plug-in is
            // loaded.
            clsid = r->clsid;
            instanceId = r->instanceId;
            kind = r->kind;
            name = r->name;
            kindValue = r->kindValue;
            connected = r->connected;
            unloaded = r->unloaded;
        }
        CSeq* loading = GetSeqBeingLoaded() ? GetSeqBeingLoaded() : m_owner;
        const std::u16string text = prompt + name;
        // A record stored as unloaded is not created, whatever the answer is; ReloadSynth brings
        // it back later.
        const bool skip = (loading && !loading->AskLoadPlugIn(text.c_str())) || unloaded;
        // Only synths of the output kind are created here. For a refused or unloaded one, and for
        // a synth in an effects chain, the record is filled without an object; AddOrUpdateEntry
        // can supply a chain's plug-in later.
        if (kind == GUID_SynthOutputKind && !skip)
            result = CreateSynth(clsid, name, instanceId, kind, kindValue, connected);
        else
            result = InsertSynth(clsid, nullptr, nullptr, name, instanceId, kind, kindValue,
                                 connected, 1);
        // Anything but S_OK means that no synth is there to connect, as InsertSynth gives S_FALSE
        // for a refill without one.
        SetConnected(i, connected && result == S_OK ? TRUE : FALSE);
        Guard hold(m_lock);
        if (const Record* r = At(i); r && !r->synth)
            RenumberInstances(nullptr);
    }
    m_synthsCreated = true;
    return result;
}

// ---- entries of the synths effects chains host

HRESULT CSynthRack::FindEntryOfFilter(IUnknown* filter, std::int32_t* index) {
    return FindSynth(filter, index);
}

HRESULT CSynthRack::GetEntryOwner(std::int32_t index, GUID* container, std::int32_t* number) {
    return GetKind(index, container, number);
}

HRESULT CSynthRack::SetEntryOwner(std::int32_t index, const GUID& container,
                                  std::int32_t number) {
    return SetKind(index, &container, number);
}

HRESULT CSynthRack::AddOrUpdateEntry(const GUID& clsid, IUnknown* filter, IAudioProcessor* node,
                                     const std::u16string& name, const GUID& instanceId,
                                     const GUID& container, std::int32_t number, BOOL connected,
                                     std::int32_t listed) {
    Guard hold(m_lock);
    // An unknown identifier gives -1, for which At returns null, and the insertion below makes a
    // new entry.
    const std::int32_t index = FindByInstanceId(&instanceId);
    if (Record* r = At(index)) {
        if (filter && r->synth.Get() == filter) {
            // The same plug-in again: only where it lives and how it is listed change.
            r->kind = container;
            r->kindValue = number;
            r->connected = connected;
            r->listed = listed;
            r->node = node;
            return S_FALSE;
        }
        // Another object under this identifier (the plug-in was made again):
        // the entry lets the old one go so that the insert fills it.
        r->synth = nullptr;
        r->midiIn = nullptr;
        r->filter = nullptr;
        r->hostFace = nullptr;
    }
    // No capsule is passed: the effects chain hosts the plug-in, so the rack builds no graph for
    // it.
    const HRESULT hr = InsertSynth(clsid, filter, nullptr, name, instanceId, container, number,
                                   connected, listed);
    if (FAILED(hr))
        return hr;
    // Set after the insertion, which knows nothing of the node, and looked up by identifier since
    // the record may be new.
    if (Record* r = At(FindByInstanceId(&instanceId)))
        r->node = node;
    // S_OK means a new entry, S_FALSE one that was already in the rack.
    return index >= 0 ? S_FALSE : S_OK;
}

HRESULT CSynthRack::RemoveEntryById(const GUID& instanceId) {
    return RemoveById(&instanceId);
}

HRESULT CSynthRack::SetEntryEnabled(std::int32_t index, BOOL on) {
    Guard hold(m_lock);
    Record* r = At(index);
    if (!r)
        return E_INVALIDARG;
    r->enabled = on ? TRUE : FALSE;
    // A hosted synth that is switched off gets no MIDI from the tracks; the
    // graph drives the ports of synths of the output kind itself.
    if (!IsOutputKindRecord(*r))
        return SetPortFlag(index, r->enabled);
    return S_OK;
}

BOOL CSynthRack::IsEntryEnabled(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    // An index outside the rack counts as not enabled.
    return r && r->enabled ? TRUE : FALSE;
}

// The node belongs to its effects chain and may be null; the pointer holds while the chain keeps
// it.
IAudioProcessor* CSynthRack::GetEntryNode(std::int32_t index) {
    Guard hold(m_lock);
    const Record* r = At(index);
    return r ? r->node : nullptr;
}
