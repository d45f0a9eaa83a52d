/*
 * Holds a track's MIDI connections (outputs, inputs and two on/off connections) by reference and
 * ties them to parameter groups in the automation document. Create makes the default connections
 * and binds them at once, or queues the set while its sequence is being read, to be bound when the
 * reading ends or a method needs the connections first. Binding an output takes up values parked
 * in the track, and releasing connections parks the group's values there again. The lists are
 * guarded by a recursive lock because the public methods call one another while holding it.
 */
#include "model/seq/track_midi_connections.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "foundation/persist/legacy_file.h"
#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"

using platform::com::ComPtr;

namespace {

// The two sides share one reference count, kept by the parameter side; each call here needs a
// matching ReleaseConnection.
void AddRefConnection(ITrackMidiConnection* c) { c->GetParamConnection()->AddRef(); }
// The MIDI side goes with the connection: not to be touched afterwards.
void ReleaseConnection(ITrackMidiConnection* c) { c->GetParamConnection()->Release(); }

// Takes over a factory's new connection (its one reference), so that an
// early return lets go of it.
class MadeConnection {
public:
    MadeConnection() = default;
    ~MadeConnection() {
        if (m_param)
            m_param->Release();
    }
    MadeConnection(const MadeConnection&) = delete;
    MadeConnection& operator=(const MadeConnection&) = delete;
    IParamConnection** param() { return &m_param; }
    ITrackMidiConnection** midi() { return &m_midi; }
    // Null unless the factory filled in both sides, so callers treat a half-made connection as a
    // failure.
    ITrackMidiConnection* get() const { return m_param ? m_midi : nullptr; }

private:
    IParamConnection* m_param = nullptr;
    ITrackMidiConnection* m_midi = nullptr;
};

// Reads the low byte first whatever the machine's byte order: 04 01 00 00 gives 260. A short read
// fails and leaves *count as it was.
HRESULT ReadCount(CFile* file, std::uint32_t* count) {
    std::uint8_t b[4];
    if (file->Read(b, 4) != 4)
        return E_FAIL;
    *count = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
             std::uint32_t{b[3]} << 24;
    return S_OK;
}

// The mirror of ReadCount: 260 is written as 04 01 00 00.
HRESULT WriteCount(CFile* file, std::uint32_t count) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                               static_cast<std::uint8_t>(count >> 16),
                               static_cast<std::uint8_t>(count >> 24)};
    return file->Write(b, 4);
}

// Whether the connection's group holds more than this one connection.
bool SharesItsGroup(ITrackMidiConnection* c) {
    ComPtr<IParamConnectionGroup> group;
    if (c->GetParamConnection()->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return false;
    std::uint32_t count = 0;
    // A group whose count cannot be read is taken as unshared, which keeps its connection out of a
    // save.
    return SUCCEEDED(group->GetConnectionCount(&count)) && count > 1;
}

bool HasGroup(ITrackMidiConnection* c) {
    ComPtr<IParamConnectionGroup> group;
    return c->GetParamConnection()->GetConnectionGroup(group.GetAddressOf()) == S_OK && group;
}

// The reading whose sets wait, innermost first.
thread_local CTrackMidiConnections::WaitingSets* g_waitingSets = nullptr;

}  // namespace

// Readings nest: the new one becomes current for this thread and the destructor puts the outer one
// back. The number of exceptions in flight is noted so that the destructor can tell an unwind
// begun during this reading from one that was already under way.
CTrackMidiConnections::WaitingSets::WaitingSets(CSeq* seq)
    : m_seq(seq), m_outer(g_waitingSets), m_exceptions(std::uncaught_exceptions()) {
    g_waitingSets = this;
}

CTrackMidiConnections::WaitingSets::~WaitingSets() {
    if (std::uncaught_exceptions() > m_exceptions) {
        // Left by an exception: the sets stay unbound rather than bind while it unwinds.
        for (; m_next < m_sets.size(); ++m_next)
            m_sets[m_next]->m_waiting = nullptr;
    } else {
        BindAll();
    }
    g_waitingSets = m_outer;
}

void CTrackMidiConnections::WaitingSets::BindAll() {
    // Null matches no set, so the whole list is bound.
    BindUpTo(nullptr);
    m_sets.clear();
    m_next = 0;
}

// Binds in the order the sets were made, up to and including the given one. With A, B and C
// waiting, asking for B binds A and B and leaves C for later. m_next is the first set not yet
// taken; being an index, it stays valid if the list grows during a bind.
void CTrackMidiConnections::WaitingSets::BindUpTo(CTrackMidiConnections* last) {
    // Taken off the list before it binds: a bind that asks a later set for
    // its connections binds that one in turn.
    while (m_next < m_sets.size()) {
        CTrackMidiConnections* set = m_sets[m_next++];
        set->BindAfterWaiting();
        if (set == last)
            return;
    }
}

// Gives back only the document. The connections are let go in Destroy, so a set has to end there
// and not by a bare delete.
CTrackMidiConnections::~CTrackMidiConnections() {
    if (m_document)
        m_document->Release();
}

// The number under which the document files the track's connections. While an older file is being
// read, a track with id 12 at place 3 gets 3; at other times it gets 12. The answer can therefore
// change during a set's life and is asked for afresh when needed.
std::int32_t CTrackMidiConnections::ContainerNumber(CTrack* track) {
    if (!track)
        return 0;
    const std::int32_t id = track->GetIndex();
    // Files before version 12 numbered a track's connections by the track's
    // place in the track order; the special track kept its id. A file that
    // records no version (an import, or a project older than the record)
    // counts as older: the bridge moves every track's connections from its
    // place to its id once the reading ends, the same rule for both.
    CSeq* opening = GetSeqBeingLoaded();
    if (opening && id != CTrack::kSpecialId &&
        opening->GetFileVersion(0) < kContainerIdVersion)
        return opening->GetTrackIndex(id);
    return id;
}

// Returns null when memory runs out, or when making or binding the defaults fails; a half-built
// set is destroyed first.
CTrackMidiConnections* CTrackMidiConnections::Create(CTrack* track, IAutomationDoc* document) {
    auto* set = new (std::nothrow) CTrackMidiConnections(track);
    if (!set)
        return nullptr;
    if (track && track->GetSeq())
        track->GetSeq()->GetAutomationDoc(&set->m_document);
    // The sequence's own document comes first and the argument is a fallback. The fallback needs
    // an AddRef because the destructor releases whichever document is held.
    if (!set->m_document && document) {
        document->AddRef();
        set->m_document = document;
    }
    set->m_hasOutput = track && track->GetStrip().port >= 0 ? 1 : 0;
    WaitingSets* reading = g_waitingSets;
    // Waiting needs a reading on this thread, a document, and a track of the very sequence being
    // loaded. A track of another sequence made meanwhile binds at once.
    const bool waits = reading && set->m_document && track && track->GetSeq() == reading->m_seq &&
                       GetSeqBeingLoaded() == reading->m_seq;
    // A set that waits is numbered as its track will be once the reading has ended: its id.
    set->m_madeContainer = waits ? track->GetIndex() : ContainerNumber(track);
    HRESULT hr = set->CreateDefaults(set->m_madeContainer);
    if (SUCCEEDED(hr) && waits) {
        // Queued only after the defaults exist, so a set that failed earlier never enters the list
        // and can be deleted at once.
        set->m_waiting = reading;
        reading->m_sets.push_back(set);
    } else if (SUCCEEDED(hr)) {
        hr = set->BindToGroups();
    }
    if (FAILED(hr)) {
        Destroy(set);
        return nullptr;
    }
    return set;
}

void CTrackMidiConnections::Destroy(CTrackMidiConnections* set) {
    if (!set)
        return;
    // A waiting set is bound first: its release keeps the groups' values in
    // the track as a bound set's does.
    set->BindIfWaiting();
    // ReleaseConnections stops at the first connection that does not leave its group with S_OK.
    // ReleaseRemaining then lets go of whatever is left, whatever the result.
    set->ReleaseConnections(TRUE);
    set->ReleaseRemaining();
    delete set;
}

// Makes four controller outputs and one on/off connection, numbered for the given container.
// Controller 7 is made first and so heads m_outputs, where BindToGroups looks for a container
// handle. After a failure the connections already added stay in the set, and Create destroys it.
HRESULT CTrackMidiConnections::CreateDefaults(std::int32_t container) {
    ITrackMidiConnectionFactory* factory = GetTrackMidiConnectionFactory();
    // Without the MIDI engine's factory a track has no connections of its own.
    if (!factory)
        return S_OK;
    if (!m_document)
        return E_FAIL;
    auto attributes = [container](IParamConnection* p, double neutral, GUID type,
                                  std::uint32_t number) {
        // Attributes are changed between Lock(TRUE) and Lock(FALSE). The unlock runs even when a
        // setter fails, and the setter's error is reported ahead of the unlock's.
        HRESULT hr = p->Lock(TRUE);
        if (FAILED(hr))
            return hr;
        GUID kind = CONNTYPE_MIDI, track = CONTAINER_TRACK, mixer = CATEGORY_MIXER, none = GUID_NULL;
        if (SUCCEEDED(hr = p->SetNeutralValue(neutral)) && SUCCEEDED(hr = p->SetConnectionType(&kind)) &&
            SUCCEEDED(hr = p->SetContainerAttributes(&track, container, &none)) &&
            SUCCEEDED(hr = p->SetCategoryAttributes(&mixer, &none)))
            hr = p->SetParameterAttributes(&type, number);
        const HRESULT unlocked = p->Lock(FALSE);
        return FAILED(hr) ? hr : unlocked;
    };
    struct Default {
        std::uint16_t controller;
        double neutral;
    };
    HRESULT hr;
    for (const Default& d : {Default{7, kUnityVolume}, Default{10, 0.5}, Default{93, 0.0}, Default{91, 0.0}}) {
        // Drops the factory's reference at the end of each pass; by then AddOutput has taken the
        // set's own.
        MadeConnection made;
        if (FAILED(hr = factory->CreateTrackMidiOutConnection(m_document, made.param(), made.midi())))
            return hr;
        if (!made.get())
            return E_FAIL;
        ITrackMidiConnection* c = made.get();
        // The mark that keeps this connection through ReleaseConnections(FALSE) and out of the
        // saved file.
        c->SetDefault(TRUE);
        if (FAILED(hr = c->SetMessageType(0)) || FAILED(hr = c->SetControllerNumber(d.controller)) ||
            FAILED(hr = c->SetChannel(0)))
            return hr;
        c->SetOwnerTrack(m_owner);
        // The container is set before AddOutput looks at it, so AddOutput has no need to lock the
        // connection again.
        if (FAILED(hr = attributes(c->GetParamConnection(), d.neutral, kControllerParameter, d.controller)) ||
            FAILED(hr = AddOutput(c, container)))
            return hr;
    }
    MadeConnection onOff;
    if (FAILED(hr = factory->CreateTwoStateConnection(m_document, onOff.param(), onOff.midi())))
        return hr;
    if (!onOff.get())
        return E_FAIL;
    if (FAILED(hr = attributes(onOff.get()->GetParamConnection(), 0.0, kOnOffParameter, kAnyParameter)))
        return hr;
    onOff.get()->SetOwnerTrack(m_owner);
    // Kept apart from m_outputs, so port changes, sent messages, rendering and saving pass it by.
    // It needs its own reference because onOff gives up the factory's on return.
    m_onOffA = onOff.get();
    AddRefConnection(m_onOffA);
    return S_OK;
}

// Changes the owner alone: container numbers and group bindings stay as they were.
void CTrackMidiConnections::SetOwner(CTrack* track) {
    platform::RecursiveLockGuard hold(m_lock);
    m_owner = track;
    for (ITrackMidiConnection* c : m_outputs)
        c->SetOwnerTrack(track);
    if (m_onOffA)
        m_onOffA->SetOwnerTrack(track);
    if (m_onOffB)
        m_onOffB->SetOwnerTrack(track);
}

// Lists the connection and takes a reference, but does not bind it; LoadTrackMidiConnections
// follows this call with BindOutput.
HRESULT CTrackMidiConnections::AddTrackMidiConnection(ITrackMidiConnection* connection) {
    if (!connection)
        return E_POINTER;
    // Comes before the lock, so that a deferred bind does not start with this set's lock already
    // held.
    BindIfWaiting();
    return AddOutput(connection, ContainerNumber(m_owner));
}

HRESULT CTrackMidiConnections::AddOutput(ITrackMidiConnection* connection, std::int32_t container) {
    platform::RecursiveLockGuard hold(m_lock);
    connection->SetOwnerTrack(m_owner);
    IParamConnection* p = connection->GetParamConnection();
    GUID track = CONTAINER_TRACK, none = GUID_NULL;
    GUID heldKind{}, heldGuid{};
    INT held = 0;
    // A connection that already names the container (a default, just made) keeps its
    // attributes: locking and unlocking would index it in the document once more.
    if (FAILED(p->GetContainerAttributes(&heldKind, &held, &heldGuid)) || heldKind != track ||
        held != container || heldGuid != none) {
        // Once the lock is taken it is given back even if the new attributes are refused.
        HRESULT hr = p->Lock(TRUE);
        if (FAILED(hr))
            return hr;
        hr = p->SetContainerAttributes(&track, container, &none);
        const HRESULT unlocked = p->Lock(FALSE);
        if (FAILED(hr) || FAILED(hr = unlocked))
            return hr;
    }
    // Read once, so the test and the assignment see the same port. Without an owner, -1 leaves the
    // connection's port alone.
    const std::int32_t port = m_owner ? m_owner->GetStrip().port.load() : -1;
    if (m_hasOutput && port >= 0)
        connection->SetPort(static_cast<std::uint16_t>(port));
    // Listed before the reference is taken, so a push_back that throws leaves no stray reference
    // behind.
    m_outputs.push_back(connection);
    AddRefConnection(connection);
    return S_OK;
}

// Unlike an output, an input gets no owner track, container or port here; a later SetOutputPort
// does reach it.
HRESULT CTrackMidiConnections::AddTrackMidiInConnection(ITrackMidiConnection* connection) {
    if (!connection)
        return E_POINTER;
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    m_inputs.push_back(connection);
    AddRefConnection(connection);
    return S_OK;
}

namespace {

// Null or an unlisted connection gives E_FAIL. If a connection is listed twice, one entry and one
// reference go. The group's values are not parked in the track here, as they are in
// ReleaseConnections.
HRESULT RemoveFrom(std::vector<ITrackMidiConnection*>* list, ITrackMidiConnection* connection) {
    const auto it = std::find(list->begin(), list->end(), connection);
    if (!connection || it == list->end())
        return E_FAIL;
    // Erased before the release, which may destroy the connection.
    list->erase(it);
    ReleaseConnection(connection);
    return S_OK;
}

}  // namespace

HRESULT CTrackMidiConnections::RemoveTrackMidiConnection(ITrackMidiConnection* connection) {
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    return RemoveFrom(&m_outputs, connection);
}

HRESULT CTrackMidiConnections::RemoveTrackMidiInConnection(ITrackMidiConnection* connection) {
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    return RemoveFrom(&m_inputs, connection);
}

// Either pointer may be null to skip that list. The result is S_OK when every list asked for has a
// match and 1 when one lacks it: with a matching output but no input, *out is set, *in is null and
// 1 is returned. The first match wins, and the pointers carry no reference of their own.
HRESULT CTrackMidiConnections::FindTrackMidiConnection(const GUID& type, std::uint32_t number,
                                                       ITrackMidiConnection** out,
                                                       ITrackMidiConnection** in) {
    if (!out && !in)
        return E_INVALIDARG;
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    auto find = [&](const std::vector<ITrackMidiConnection*>& list, ITrackMidiConnection** found) {
        *found = nullptr;
        for (ITrackMidiConnection* c : list) {
            GUID t{};
            std::uint32_t n = 0;
            const HRESULT hr = c->GetParamConnection()->GetParameterAttributes(&t, &n);
            // Unreadable attributes end the search with an error rather than counting as no match.
            if (FAILED(hr))
                return hr;
            if (t == type && n == number) {
                *found = c;
                break;
            }
        }
        return S_OK;
    };
    bool missing = false;
    HRESULT hr;
    if (out) {
        if (FAILED(hr = find(m_outputs, out)))
            return hr;
        missing = !*out;
    }
    if (in) {
        if (FAILED(hr = find(m_inputs, in)))
            return hr;
        missing = missing || !*in;
    }
    return missing ? 1 : 0;
}

void CTrackMidiConnections::SetOutputPort(std::int32_t port) {
    platform::RecursiveLockGuard hold(m_lock);
    // A negative port only clears the flag: the connections keep the port they had, and outputs
    // added later are given none.
    if (port < 0) {
        m_hasOutput = 0;
        return;
    }
    for (ITrackMidiConnection* c : m_outputs)
        c->SetPort(static_cast<std::uint16_t>(port));
    for (ITrackMidiConnection* c : m_inputs)
        c->SetPort(static_cast<std::uint16_t>(port));
    m_hasOutput = 1;
}

// Single results are ignored, so this returns S_OK even with no outputs.
HRESULT CTrackMidiConnections::SendToAll(const MidiConnectionWords& message) {
    platform::RecursiveLockGuard hold(m_lock);
    for (ITrackMidiConnection* c : m_outputs)
        c->SendMessage(message);
    return S_OK;
}

// Offers the target to the outputs in list order and stops at the first that answers exactly S_OK;
// S_FALSE means none took it.
HRESULT CTrackMidiConnections::SetTargetValue(const MidiConnectionWords& target) {
    platform::RecursiveLockGuard hold(m_lock);
    for (ITrackMidiConnection* c : m_outputs)
        if (c->SetTargetValue(target) == S_OK)
            return S_OK;
    return S_FALSE;
}

HRESULT CTrackMidiConnections::RenderEnvelopes(std::int32_t from, std::int32_t to,
                                               CMidiEventQueue* queue, CStream* stream,
                                               std::int32_t tickOffset) {
    // One destination is enough; both may be given.
    if (!queue && !stream)
        return E_INVALIDARG;
    platform::RecursiveLockGuard hold(m_lock);
    // A suspended connection renders nothing and is no failure.
    for (ITrackMidiConnection* c : m_outputs)
        c->RenderEnvelope(queue, stream, from, to, tickOffset);
    return S_OK;
}

// Feeds each output's current value back to it through OnNotify. Outputs without a group, or whose
// group is disabled, are passed over.
HRESULT CTrackMidiConnections::RefreshValues() {
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    for (ITrackMidiConnection* c : m_outputs) {
        IParamConnection* p = c->GetParamConnection();
        ComPtr<IParamConnectionGroup> group;
        // Compared with S_OK rather than tested for success, because S_FALSE would pass as
        // success.
        if (p->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group || group->IsGroupEnabled() != S_OK)
            continue;
        double value = 0.0;
        if (SUCCEEDED(p->GetCurrentValue(&value)))
            p->OnNotify(value);
    }
    return S_OK;
}

// Joins the output to its group, then hands the group the state an earlier SaveStateAndUnadvise
// parked in the track. Without parked state the group keeps what it has.
HRESULT CTrackMidiConnections::BindOutput(ITrackMidiConnection* connection) {
    IParamConnection* p = connection->GetParamConnection();
    GUID type{};
    std::uint32_t number = 0;
    HRESULT hr = p->GetParameterAttributes(&type, &number);
    if (FAILED(hr))
        return hr;
    double value = 0.0, offset = 0.0;
    std::uint32_t enabled = 0;
    // A zero return counts as found, hence the negation.
    const bool saved = m_owner && !m_owner->FindPendingParam(type, number, &value, &offset, &enabled);
    const bool controller = type == kControllerParameter;
    if (controller) {
        // Set ahead of the bind: controller 7 starts at unity, the other controllers at the
        // middle, 0.5.
        p->SetInitialOffset(number == 7 ? kUnityVolume : 0.5);
        // A kept offset outside 0..1 is refused and the initial one stays.
        if (saved)
            p->SetInitialOffset(offset);
    }
    if (FAILED(hr = p->BindToConnectionGroup()))
        return hr;
    connection->SetSuspended(FALSE);
    if (!saved)
        return S_OK;
    ComPtr<IParamConnectionGroup> group;
    // A missing group after a successful bind is no error; the parked values are simply not
    // applied.
    if (p->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return S_OK;
    // The enabled state is restored for every type. A controller then sends value and offset
    // together; other types send the value alone, and only within 0..1, so 1.0 is passed on and
    // 1.5 is dropped.
    group->EnableGroup(enabled ? TRUE : FALSE);
    if (controller)
        group->NotifyEx(p, value, offset);
    else if (value >= 0.0 && value <= 1.0)
        group->Notify(p, value, FALSE);
    return S_OK;
}

// Inputs take no parked state from the track. Register runs only once the bind has succeeded and
// the suspension is lifted.
HRESULT CTrackMidiConnections::BindInput(ITrackMidiConnection* connection) {
    HRESULT hr = connection->GetParamConnection()->BindToConnectionGroup();
    if (FAILED(hr))
        return hr;
    connection->SetSuspended(FALSE);
    hr = connection->Register();
    return FAILED(hr) ? hr : S_OK;
}

void CTrackMidiConnections::BindAfterWaiting() {
    // Cleared first, so the BindIfWaiting calls inside BindToGroups and ReleaseConnections find
    // nothing left to wait for.
    m_waiting = nullptr;
    // The defaults were numbered when they were made; a track whose number
    // has changed since (its place while an older file was read, its id now)
    // takes the new one before its connections look for their groups.
    const std::int32_t container = ContainerNumber(m_owner);
    // A waiting set was numbered by its track's id, so the two differ when it is bound early, with
    // an older file still being read: id 12 at place 3 moves from 12 to 3.
    if (container != m_madeContainer) {
        GUID track = CONTAINER_TRACK, none = GUID_NULL;
        auto renumber = [&](ITrackMidiConnection* c) {
            IParamConnection* p = c->GetParamConnection();
            // A connection already in a group keeps its number, as does one that cannot be locked.
            if (HasGroup(c) || FAILED(p->Lock(TRUE)))
                return;
            p->SetContainerAttributes(&track, container, &none);
            p->Lock(FALSE);
        };
        for (ITrackMidiConnection* c : m_outputs)
            renumber(c);
        if (m_onOffA)
            renumber(m_onOffA);
    }
    // A set that cannot bind is emptied but not deleted, since its track may already hold it;
    // Create, by contrast, destroys it and returns null.
    if (FAILED(BindToGroups())) {
        ReleaseConnections(TRUE);
        ReleaseRemaining();
    }
}

// May be called again: connections that already have a group are skipped, so a later call takes up
// where a failed one stopped.
HRESULT CTrackMidiConnections::BindToGroups() {
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    // Set before any work, so it stays 1 even when a bind below fails.
    m_bound = 1;
    if (!m_document)
        return E_FAIL;
    const std::int32_t container = ContainerNumber(m_owner);
    if (!m_outputs.empty()) {
        // A handle the first connection carries names the track's container
        // in a document that does not know it yet.
        GUID kind{};
        INT handle = kNoContainer;
        if (SUCCEEDED(m_outputs.front()->GetParamConnection()->GetContainerAttributesWithHandle(
                &kind, nullptr, &handle, nullptr)) &&
            handle != kNoContainer) {
            GUID track = CONTAINER_TRACK;
            INT known = kNoContainer;
            // Exactly S_FALSE means the container is unknown. With S_OK the document's own handle
            // stands, and an error leaves the matter alone.
            if (m_document->GetContainerHandle(&track, container, &known) == S_FALSE)
                m_document->CreateContainerHandleAs(&track, container, handle);
        }
    }
    HRESULT hr;
    for (ITrackMidiConnection* c : m_outputs)
        if (!HasGroup(c) && FAILED(hr = BindOutput(c)))
            return hr;
    for (ITrackMidiConnection* c : m_inputs)
        if (!HasGroup(c) && FAILED(hr = BindInput(c)))
            return hr;
    // The on/off connection is bound without looking for parked values, and m_onOffB is not
    // touched here.
    if (m_onOffA && !HasGroup(m_onOffA) &&
        FAILED(hr = m_onOffA->GetParamConnection()->BindToConnectionGroup()))
        return hr;
    return S_OK;
}

// The counterpart of BindOutput. The group is read while the connection still belongs to it, and
// then the connection leaves. Without an owner the values are dropped but the connection still
// leaves; without a group there is nothing to do.
HRESULT CTrackMidiConnections::SaveStateAndUnadvise(ITrackMidiConnection* connection) {
    IParamConnection* p = connection->GetParamConnection();
    ComPtr<IParamConnectionGroup> group;
    if (p->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return S_OK;
    GUID type{};
    std::uint32_t number = 0;
    if (m_owner && SUCCEEDED(p->GetParameterAttributes(&type, &number))) {
        // Zeros stand in for a value or offset that the group fails to report.
        double value = 0.0, offset = 0.0;
        group->GetValue(&value);
        group->GetOffsetValue(&offset);
        const std::uint32_t enabled = group->IsGroupEnabled() == S_OK ? 1 : 0;
        m_owner->SetPendingParam(type, number, value, offset, enabled);
    }
    return group->Unadvise(p);
}

// With FALSE, the default outputs, skipped inputs and both on/off connections stay; with TRUE, all
// of them go. It stops at the first result other than S_OK, S_FALSE included: connections handled
// before that are gone, and the one that failed is still listed.
HRESULT CTrackMidiConnections::ReleaseConnections(BOOL all) {
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    HRESULT hr;
    if (all) {
        for (ITrackMidiConnection** onOff : {&m_onOffA, &m_onOffB}) {
            if (!*onOff)
                continue;
            if ((hr = SaveStateAndUnadvise(*onOff)) != S_OK)
                return hr;
            ReleaseConnection(*onOff);
            *onOff = nullptr;
        }
    }
    auto release = [this, all](std::vector<ITrackMidiConnection*>* list, auto kept) -> HRESULT {
        // Walks from the back so that erasing does not shift entries still to be visited. Three
        // entries are visited as 2, 1, 0; an empty list ends at once without the unsigned index
        // wrapping.
        for (std::size_t i = list->size(); i-- > 0;) {
            ITrackMidiConnection* c = (*list)[i];
            if (!all && kept(c))
                continue;
            const HRESULT left = SaveStateAndUnadvise(c);
            if (left != S_OK)
                return left;
            // The entry goes before the reference, so the list never holds a pointer to a
            // destroyed connection.
            list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
            ReleaseConnection(c);
        }
        return S_OK;
    };
    if ((hr = release(&m_outputs, [](ITrackMidiConnection* c) { return c->IsDefault() != 0; })) != S_OK)
        return hr;
    return release(&m_inputs, [](ITrackMidiConnection* c) { return c->IsSkipped() != 0; });
}

// The last resort after ReleaseConnections: the result of leaving the group is ignored, so that
// the set's reference is given up in any case.
void CTrackMidiConnections::ReleaseRemaining() {
    platform::RecursiveLockGuard hold(m_lock);
    auto let_go = [this](ITrackMidiConnection* c) {
        SaveStateAndUnadvise(c);
        ReleaseConnection(c);
    };
    // The member is nulled before the release, so code called back from it cannot find the dying
    // connection.
    for (ITrackMidiConnection** onOff : {&m_onOffA, &m_onOffB})
        if (*onOff)
            let_go(std::exchange(*onOff, nullptr));
    for (auto* list : {&m_outputs, &m_inputs}) {
        // Takes one entry off at a time and tests the list again, so no index or iterator has to
        // survive the calls in between.
        while (!list->empty()) {
            ITrackMidiConnection* c = list->back();
            list->pop_back();
            let_go(c);
        }
    }
}

void CTrackMidiConnections::SetSecondOnOffConnection(ITrackMidiConnection* connection) {
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    // The new reference is taken before the old one is dropped; otherwise setting the same
    // connection again could destroy it in between. Null just clears the slot.
    if (connection)
        AddRefConnection(connection);
    if (m_onOffB)
        ReleaseConnection(m_onOffB);
    m_onOffB = connection;
}

// Returns a copy that can be walked without the lock. The pointers are borrowed and hold only
// while the set keeps its references.
std::vector<ITrackMidiConnection*> CTrackMidiConnections::GetOutputs() {
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    return m_outputs;
}

std::vector<ITrackMidiConnection*> CTrackMidiConnections::GetInputs() {
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    return m_inputs;
}

// Writes two blocks, outputs then inputs, each a count followed by that many connections. Four
// defaults, one added output sharing its group, one alone in its group and no inputs give the
// count 1, one connection and the count 0.
HRESULT CTrackMidiConnections::SaveTrackMidiConnections(CFile* file) {
    if (!file)
        return E_POINTER;
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    // Gathered first because the count goes ahead of the entries and has to match them.
    std::vector<ITrackMidiConnection*> outputs, inputs;
    for (ITrackMidiConnection* c : m_outputs)
        if (!c->IsDefault() && SharesItsGroup(c))
            outputs.push_back(c);
    for (ITrackMidiConnection* c : m_inputs)
        if (!c->IsSkipped())
            inputs.push_back(c);
    HRESULT hr;
    for (const auto* list : {&outputs, &inputs}) {
        if (FAILED(hr = WriteCount(file, static_cast<std::uint32_t>(list->size()))))
            return hr;
        for (ITrackMidiConnection* c : *list)
            if (FAILED(hr = c->Save(file)))
                return hr;
    }
    return S_OK;
}

// Reads the two blocks in the order SaveTrackMidiConnections writes them. fileResult is set only
// for read and creation failures, so the caller must give it a starting value. After a failure,
// connections already loaded stay in the set.
HRESULT CTrackMidiConnections::LoadTrackMidiConnections(CFile* file, std::int32_t* fileResult,
                                                        BOOL inputsEnabled) {
    if (!file || !fileResult)
        return E_POINTER;
    BindIfWaiting();
    platform::RecursiveLockGuard hold(m_lock);
    // Connections from an earlier load go first, while the defaults stay and are not in the file.
    HRESULT hr = ReleaseConnections(FALSE);
    if (FAILED(hr))
        return hr;
    // A missing factory or document matters only when there is a connection to make: a file with
    // two zero counts loads without either.
    ITrackMidiConnectionFactory* factory = GetTrackMidiConnectionFactory();
    for (const bool output : {true, false}) {
        std::uint32_t count = 0;
        if (FAILED(ReadCount(file, &count))) {
            *fileResult = kReadError;
            return E_FAIL;
        }
        // One connection at a time: a count the file cannot hold ends at
        // the first connection that finds nothing left to read.
        for (std::uint32_t i = 0; i < count; ++i) {
            MadeConnection made;
            hr = !factory      ? E_FAIL
                 : !m_document ? E_POINTER
                 : output ? factory->CreateTrackMidiOutConnection(m_document, made.param(), made.midi())
                          : factory->CreateMidiInConnection(m_document, made.param(), made.midi());
            if (FAILED(hr) || !made.get()) {
                *fileResult = kCreateError;
                return FAILED(hr) ? hr : E_FAIL;
            }
            ITrackMidiConnection* c = made.get();
            std::int32_t read = 0;
            hr = c->Load(file, &read);
            // A nonzero read result fails the load even when the call itself succeeded.
            if (FAILED(hr) || read != 0) {
                *fileResult = kReadError;
                return FAILED(hr) ? hr : E_FAIL;
            }
            // The connection had to be loaded all the same, to move the file on to the next one;
            // unwanted, it is let go by made.
            if (c->IsSkipped() || (!output && !inputsEnabled))
                continue;
            if (output) {
                // Adding takes the set's own reference, so the connection outlives made. If the
                // bind fails, it remains listed and the load ends there.
                if (FAILED(hr = AddTrackMidiConnection(c)) || FAILED(hr = BindOutput(c)))
                    return hr;
            } else if (FAILED(hr = AddTrackMidiInConnection(c)) || FAILED(hr = BindInput(c))) {
                return hr;
            }
        }
    }
    return S_OK;
}
