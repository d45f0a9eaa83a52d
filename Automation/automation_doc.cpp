/*
 * Holds a project's automation settings, renders its connection groups one time window after
 * another, and persists the whole as a single chunk. Connections, groups and gangs live in three
 * aggregated parts that share the document's recursive lock, so calls between them may re-enter
 * it. A render pass runs Begin, then SEND for each window, then End: Begin collects the groups,
 * SEND lends them one shared segment buffer, and End releases them. Load and InitNew exclude each
 * other: once either has succeeded, both refuse to run.
 */
#include "Automation/automation_doc.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Automation/connection_groups.h"
#include "Automation/connection_table.h"
#include "Automation/gangs.h"
#include "foundation/persist/chunk_writer.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "platform/com/task_mem.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

constexpr std::int64_t kEndOfTime = INT64_MAX;
// An 8-byte length followed by a 4-byte tag, as Load reads them. The stored length counts these 12
// bytes too.
constexpr std::uint64_t kChunkHeaderBytes = 12;
// The framed scalar fields: three 32-bit ones in every version, two 64-bit
// punch times from version 1 on.
constexpr std::uint64_t kFieldsV0 = 3 * (4 + 4);
// Each field is a 4-byte length plus its value, so version 0 takes 3 * 8 = 24 bytes and version 1
// takes 24 + 2 * 12 = 48.
constexpr std::uint64_t kFieldsV1 = kFieldsV0 + 2 * (4 + 8);

// Creates T as an aggregated part of `outer` and keeps its own reference.
template <class T>
HRESULT CreatePart(IUnknown* outer, const AutomationLockRef& lock, T** part) {
    T* obj = new (std::nothrow) T(lock);
    if (!obj)
        return E_OUTOFMEMORY;
    // The outer object is set before FinalConstruct, so that whatever the part does there already
    // sees its controlling object.
    obj->SetOuterUnknown(outer);
    // The reference is taken before FinalConstruct, so a passing AddRef and Release in there
    // cannot drop the count to zero. On failure the same reference is given back and *part stays
    // untouched.
    obj->InternalAddRef();
    const HRESULT hr = obj->FinalConstruct();
    if (FAILED(hr)) {
        obj->InternalRelease();
        return hr;
    }
    *part = obj;
    return S_OK;
}

// Accepts a null part, which the destructor meets when FinalConstruct stopped early, and clears
// the pointer so that a second call does nothing.
template <class T>
void ReleasePart(T*& part) {
    if (part)
        part->InternalRelease();
    part = nullptr;
}

template <class T>
HRESULT ReadField(IStream* stream, T* value) {
    std::uint32_t length = 0;
    HRESULT hr = persist_io::ReadExact(stream, &length, sizeof length);
    if (FAILED(hr))
        return hr;
    // The stored length must match the type exactly: a 64-bit punch time needs a prefix of 8, and
    // a prefix of 4 is refused before any of its value is read.
    if (length != sizeof(T))
        return STG_E_INVALIDHEADER;
    return persist_io::ReadExact(stream, value, sizeof(T));
}

// Mirror of ReadField. The width follows from T, so changing a member's type changes the stored
// format and the kFields sizes with it.
template <class T>
HRESULT WriteField(IStream* stream, T value) {
    const std::uint32_t length = sizeof(T);
    HRESULT hr = persist_io::WriteExact(stream, &length, sizeof length);
    if (FAILED(hr))
        return hr;
    return persist_io::WriteExact(stream, &value, sizeof(T));
}

bool IsMappedCategory(const GUID& category) {
    return category == CONTAINER_TRACK || category == CONTAINER_BUS;
}

}  // namespace

CAutomationDoc::CAutomationDoc()
    : CZrbPersistStream(persist_ids::MakeTag(kPersistClassId, kPersistVersion)) {
    m_log.Open("Automation");
}

CAutomationDoc::~CAutomationDoc() {
    // A pass left open lets go of its groups first, while the collection they
    // may call on their way out still exists.
    for (IParamConnectionGroup* group : m_renderList)
        group->Release();
    m_renderList.clear();
    ReleasePart(m_connections);
    ReleasePart(m_groups);
    ReleasePart(m_gangs);
    // The buffer comes from the task allocator, and groups may have replaced it since, so it must
    // go back to that same allocator.
    CoTaskMemFree(m_envelope);
}

// Builds the parts in order and stops at the first failure. Parts already made stay in their
// members and are released by the destructor.
HRESULT CAutomationDoc::FinalConstruct() {
    HRESULT hr = Base::FinalConstruct();
    if (FAILED(hr))
        return hr;
    IUnknown* outer = GetControllingUnknown();
    hr = CreatePart(outer, m_lock, &m_connections);
    if (SUCCEEDED(hr))
        hr = m_connections->InitNew();
    if (SUCCEEDED(hr))
        hr = CreatePart(outer, m_lock, &m_groups);
    if (SUCCEEDED(hr))
        hr = CreatePart(outer, m_lock, &m_gangs);
    if (FAILED(hr))
        return hr;
    if (!m_envelope) {
        // Groups receive the address of this pointer and may reallocate the buffer, so it has to
        // come from CoTaskMemAlloc and not from new.
        m_envelope = static_cast<_MP_ENVELOPE_SEGMENT*>(
            CoTaskMemAlloc(kInitialSegments * sizeof(_MP_ENVELOPE_SEGMENT)));
        if (!m_envelope)
            return E_OUTOFMEMORY;
        m_capacity = kInitialSegments;
    }
    return S_OK;
}

HRESULT CAutomationDoc::QueryOtherInterface(REFIID riid, void** ppv) {
    if (riid == uuidof<IPersistStream>() || riid == uuidof<IPersist>()) {
        *ppv = static_cast<IPersistStream*>(this);
    } else if (riid == uuidof<IPersistStreamInit>()) {
        *ppv = static_cast<IPersistStreamInit*>(this);
    } else if ((riid == uuidof<IParamConnections>() ||
                riid == uuidof<IParamConnectionEnvelopes>()) &&
               m_connections) {
        // A part adds the reference for the caller itself, so these branches return at once
        // instead of reaching the AddRef below, which would count twice.
        return m_connections->InternalQueryInterface(riid, ppv);
    } else if (riid == uuidof<IParamConnectionGroups>() && m_groups) {
        return m_groups->InternalQueryInterface(riid, ppv);
    } else if (riid == uuidof<IParamGangs>() && m_gangs) {
        return m_gangs->InternalQueryInterface(riid, ppv);
    } else {
        return Base::QueryOtherInterface(riid, ppv);
    }
    AddRef();
    return S_OK;
}

// ------------------------------------------------------------ settings

HRESULT CAutomationDoc::SetAutomationMode(AUTOMATION_MODE mode) {
    std::lock_guard lock(*m_lock);
    // exchange returns the previous value, so storing the mode already in force does not mark the
    // document dirty.
    if (m_automationMode.exchange(mode) != mode)
        SetDirty(TRUE);
    return S_OK;
}

HRESULT CAutomationDoc::GetAutomationMode(AUTOMATION_MODE* mode) {
    if (!mode)
        return E_POINTER;
    *mode = static_cast<AUTOMATION_MODE>(m_automationMode.load());
    return S_OK;
}

HRESULT CAutomationDoc::SetRenderMode(AUTOMATION_RENDERMODE mode) {
    std::lock_guard lock(*m_lock);
    // The mode is fixed for a whole pass: a change is refused while rendering and also while End
    // is still winding the pass down.
    if (m_renderState != kRenderIdle)
        return E_UNEXPECTED;
    if (m_renderMode != mode) {
        m_renderMode = mode;
        SetDirty(TRUE);
    }
    return S_OK;
}

HRESULT CAutomationDoc::GetRenderMode(AUTOMATION_RENDERMODE* mode) {
    if (!mode)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    *mode = static_cast<AUTOMATION_RENDERMODE>(m_renderMode);
    return S_OK;
}

// The loop belongs to the transport's current state, not to the saved
// document: changing it leaves the document clean.
HRESULT CAutomationDoc::SetLoopProperties(std::int32_t loop, std::int64_t start, std::int64_t end) {
    std::lock_guard lock(*m_lock);
    m_loop = loop;
    m_loopStart = start;
    m_loopEnd = end;
    return S_OK;
}

HRESULT CAutomationDoc::GetLoopProperties(std::int32_t* loop, std::int64_t* start,
                                          std::int64_t* end) {
    if (!loop || !start || !end)
        return E_POINTER;
    // The three values are read under one lock, so a caller never gets the start of one loop with
    // the end of another.
    std::lock_guard lock(*m_lock);
    *loop = m_loop;
    *start = m_loopStart;
    *end = m_loopEnd;
    return S_OK;
}

// Only touch recording and no recording are kept per document; the other
// record modes are requests of the moment that the document ignores.
HRESULT CAutomationDoc::SetRecordMode(AUTOMATION_RECORDMODE mode) {
    if (mode != AUTOMATION_RECORDMODE_TOUCH && mode != AUTOMATION_RECORDMODE_DISABLED)
        return S_OK;
    std::lock_guard lock(*m_lock);
    if (m_recordMode.exchange(mode) != mode)
        SetDirty(TRUE);
    return S_OK;
}

HRESULT CAutomationDoc::GetRecordMode(AUTOMATION_RECORDMODE* mode) {
    if (!mode)
        return E_POINTER;
    *mode = static_cast<AUTOMATION_RECORDMODE>(m_recordMode.load());
    return S_OK;
}

HRESULT CAutomationDoc::SetPunchIn(std::int64_t time) {
    std::lock_guard lock(*m_lock);
    if (m_punchIn != time) {
        m_punchIn = time;
        SetDirty(TRUE);
    }
    return S_OK;
}

HRESULT CAutomationDoc::SetPunchOut(std::int64_t time) {
    std::lock_guard lock(*m_lock);
    if (m_punchOut != time) {
        m_punchOut = time;
        SetDirty(TRUE);
    }
    return S_OK;
}

HRESULT CAutomationDoc::GetPunchIn(std::int64_t* time) {
    if (!time)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    *time = m_punchIn;
    return S_OK;
}

HRESULT CAutomationDoc::GetPunchOut(std::int64_t* time) {
    if (!time)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    *time = m_punchOut;
    return S_OK;
}

HRESULT CAutomationDoc::SetTimeServer(ITimeConvert* server) {
    std::lock_guard lock(*m_lock);
    // Begin needs this server in read-write mode and returns E_UNEXPECTED while it is null; live
    // mode works without it.
    m_timeServer = server;
    return S_OK;
}

HRESULT CAutomationDoc::GetTimeServer(ITimeConvert** server) {
    if (!server)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    return m_timeServer.CopyTo(server);
}

// ----------------------------------------------------- container handles
// Handles are the container numbers themselves; the two handle maps that the
// track and bus categories keep are never given pairs, so they stay empty.

HRESULT CAutomationDoc::CreateContainerHandle(GUID* category, INT number, INT* handle) {
    // The category is only checked for null, not for its value. Number 5 gives handle 5 in every
    // category.
    if (!category || number < 0)
        return E_INVALIDARG;
    if (!handle)
        return E_POINTER;
    *handle = number;
    return S_OK;
}

// Handles equal container numbers, so a requested pairing is accepted without being stored or
// compared.
HRESULT CAutomationDoc::CreateContainerHandleAs(GUID*, INT, INT) {
    return S_OK;
}

// Passes the number through, except that kNoContainer or the null category gives kNoContainer.
// GetContainerNumber is the same mapping in reverse, so a round trip returns the number it started
// with.
HRESULT CAutomationDoc::GetContainerHandle(GUID* category, INT number, INT* handle) {
    if (!category || !handle)
        return E_INVALIDARG;
    *handle = (number == kNoContainer || *category == GUID_NULL) ? kNoContainer : number;
    return S_OK;
}

HRESULT CAutomationDoc::GetContainerNumber(GUID* category, INT handle, INT* number) {
    if (!category || !number)
        return E_INVALIDARG;
    *number = (handle == kNoContainer || *category == GUID_NULL) ? kNoContainer : handle;
    return S_OK;
}

// Nothing is recorded about handles, so this and ContainerExists answer yes to whatever they are
// asked.
HRESULT CAutomationDoc::HandleExists(GUID*, INT) {
    return S_OK;
}

HRESULT CAutomationDoc::ContainerExists(GUID*, INT) {
    return S_OK;
}

HRESULT CAutomationDoc::GetHandleMapSize(GUID* category, UINT* size) {
    if (!category || !size)
        return E_POINTER;
    if (IsMappedCategory(*category))
        *size = 0;
    return S_OK;
}

HRESULT CAutomationDoc::GetHandleMapPair(GUID* category, UINT index, INT* number, INT* handle) {
    if (!category || !number || !handle)
        return E_POINTER;
    if (IsMappedCategory(*category))
        return E_INVALIDARG;  // every index lies beyond an empty map
    return S_OK;
}

// ------------------------------------------------------------ renderer

template <class Visit>
HRESULT CAutomationDoc::ForEachGroup(Visit visit) {
    ComPtr<IEnumParamConnectionGroups> groups;
    const HRESULT hr = m_groups->Enum(groups.GetAddressOf());
    if (FAILED(hr))
        return hr;
    IParamConnectionGroup* group = nullptr;
    // Next hands over one reference per group, which is released right after the visit. A visitor
    // that keeps the pointer must add its own reference.
    while (groups->Next(1, &group, nullptr) == S_OK) {
        visit(group);
        group->Release();
    }
    return S_OK;
}

// Flushes from time 0 to the largest 64-bit time, so nothing from an earlier position remains
// pending. Only a failure to enumerate is reported; the results of the single flushes are not
// looked at.
HRESULT CAutomationDoc::FlushAllGroups() {
    return ForEachGroup(
        [](IParamConnectionGroup* group) { group->FlushEnvelope(nullptr, 0, kEndOfTime); });
}

// The capacity only ever rises. If a group returns 50 against a capacity of 32, later groups are
// offered 50; a following return of 10 leaves it at 50.
void CAutomationDoc::GrowCapacity(std::uint32_t returned) {
    if (returned > m_capacity)
        m_capacity = returned;
}

HRESULT CAutomationDoc::Begin(std::int64_t rtBegin) {
    std::lock_guard lock(*m_lock);
    // Begin during a pass is a restart: it flushes and sets a new time origin but keeps the render
    // list. Otherwise the state must be idle with an empty list, so a pass that is still ending is
    // refused.
    const bool restart = m_renderState == kRendering;
    if (!restart && !(m_renderState == kRenderIdle && m_renderList.empty()))
        return E_UNEXPECTED;
    const auto mode = m_automationMode.load();
    // Live mode only switches the state: it collects no groups, flushes nothing and needs no time
    // server.
    if (mode == AUTOMATION_MODE_LIVE) {
        m_renderState = kRendering;
        return S_OK;
    }
    if (mode != AUTOMATION_MODE_READWRITE)
        return E_UNEXPECTED;
    if (!m_envelope)
        return E_OUTOFMEMORY;
    // Rendering follows the host's clock; without one there is nothing to
    // render against.
    if (!m_timeServer)
        return E_UNEXPECTED;
    // The clock is read before the groups are touched, so a failing time server leaves them
    // unflushed.
    std::int64_t now = 0;
    HRESULT hr = m_timeServer->GetMidiRefTime(&now);
    if (FAILED(hr))
        return hr;

    // Flushing comes before InitRender and SetNow, so that groups start the pass without envelopes
    // left from the previous position.
    hr = FlushAllGroups();
    if (FAILED(hr))
        return hr;

    if (!restart) {
        // The list is built from the connections, not from the group collection, so a group
        // without connections is not rendered.
        ComPtr<IEnumParamConnectionEnvelopes> envelopes;
        hr = m_connections->Enum(envelopes.GetAddressOf());
        if (FAILED(hr))
            return hr;
        IParamConnectionEnvelope* connection = nullptr;
        while (envelopes->Next(1, &connection, nullptr) == S_OK) {
            ComPtr<IParamConnectionEnvelope> held;
            // Attach takes over the reference that Next returned, so each early return below
            // releases it.
            held.Attach(connection);
            ComPtr<IParamConnectionGroup> group;
            hr = held->GetConnectionGroup(group.GetAddressOf());
            if (FAILED(hr))
                return hr;
            // A connection may have no group, and InitRender may decline with S_FALSE as well as
            // fail. In these cases the connection is skipped and the pass goes on.
            if (!group || group->InitRender() != S_OK)
                continue;
            try {
                // Several connections can share one group. With two of them, the first insert
                // keeps its reference through Detach; the second finds the group present and its
                // ComPtr releases the extra one. The list thus holds one reference per group.
                if (m_renderList.insert(group.Get()).second)
                    (void)group.Detach();  // the list keeps this reference
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
    }

    // Ties the clock reading to the position rtBegin. This reaches each group in the collection,
    // including those outside the render list, so one added later by AddRenderGroup can already
    // have its origin.
    hr = ForEachGroup([&](IParamConnectionGroup* group) { group->SetNow(now, rtBegin); });
    if (FAILED(hr))
        return hr;

    // No window has been sent yet in this pass, so a group added before the first SEND is given
    // the empty window 0 to 0.
    m_lastBegin = 0;
    m_lastEnd = 0;
    m_renderState = kRendering;
    // S_FALSE means there is nothing to render yet, but the pass is open all the same: SEND and
    // AddRenderGroup work, and End must still be called.
    return m_renderList.empty() ? S_FALSE : S_OK;
}

HRESULT CAutomationDoc::End() {
    std::lock_guard lock(*m_lock);
    // Set before the groups are called, so that one calling back during EndRender finds
    // IsRendering false and cannot add itself to the list being walked.
    m_renderState = kRenderEnding;
    for (IParamConnectionGroup* group : m_renderList) {
        group->EndRender();
        // Gives back the reference taken by Begin or AddRenderGroup. The pointers left in the set
        // may dangle from here until the clear below.
        group->Release();
    }
    m_renderList.clear();
    const HRESULT hr = FlushAllGroups();
    // If flushing cannot start, the state stays at ending and Begin refuses. End checks no state,
    // so it can be called again to reach idle.
    if (FAILED(hr))
        return hr;
    m_renderState = kRenderIdle;
    m_lastBegin = 0;
    m_lastEnd = 0;
    m_lastType = SEND_TYPE::SEND;
    return S_OK;
}

HRESULT CAutomationDoc::SEND(std::int64_t rtBegin, std::int64_t rtEnd, SEND_TYPE type) {
    std::lock_guard lock(*m_lock);
    if (m_renderState != kRendering)
        return E_UNEXPECTED;
    // The groups use the same buffer in turn, so its contents last only until the next group is
    // called. The results of the calls are not examined, and one group's failure does not keep the
    // others from their window.
    for (IParamConnectionGroup* group : m_renderList) {
        // In and out value: it goes in as the room available and comes back as the group's count.
        // Each group gets a fresh copy, so a small count from one does not shrink the room offered
        // to the next.
        std::uint32_t count = m_capacity;
        group->SendEnvelope(rtBegin, rtEnd, &count, &m_envelope, type);
        GrowCapacity(count);
    }
    // AddRenderGroup replays this window to a group that joins between two SEND calls.
    m_lastBegin = rtBegin;
    m_lastEnd = rtEnd;
    m_lastType = type;
    return S_OK;
}

HRESULT CAutomationDoc::IsRendering() {
    std::lock_guard lock(*m_lock);
    return m_renderState == kRendering ? S_OK : S_FALSE;
}

HRESULT CAutomationDoc::IsRenderingGroup(IParamConnectionGroup* group) {
    std::lock_guard lock(*m_lock);
    // Tests for the same pointer. Null is never in the list, so it gives S_FALSE.
    return m_renderList.count(group) ? S_OK : S_FALSE;
}

// Lets a group join a running pass. It must accept InitRender and is then sent the latest window,
// so that it catches up with the others before the next SEND.
HRESULT CAutomationDoc::AddRenderGroup(IParamConnectionGroup* group) {
    if (!group)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    if (m_renderState != kRendering)
        return E_UNEXPECTED;
    HRESULT hr = group->InitRender();
    // S_FALSE also ends here: a group that declines is not added, and the caller sees its answer
    // unchanged.
    if (hr != S_OK)
        return hr;
    std::uint32_t count = m_capacity;
    hr = group->SendEnvelope(m_lastBegin, m_lastEnd, &count, &m_envelope, m_lastType);
    if (FAILED(hr))
        return hr;
    GrowCapacity(count);
    try {
        // The group was already in the list, which holds its reference, so none is added. End
        // releases each entry just once.
        if (!m_renderList.insert(group).second)
            return S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Taken only after the insert has succeeded, so the error paths above have no reference to
    // undo.
    group->AddRef();
    return S_OK;
}

// ---------------------------------------------------------- persistence

HRESULT CAutomationDoc::GetClassID(CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_AutomationDoc;
    return S_OK;
}

// The document counts as changed when its own settings, its groups or its gangs are. An answer
// from the groups other than S_FALSE, errors included, is returned without asking the gangs.
HRESULT CAutomationDoc::IsDirty() {
    std::lock_guard lock(*m_lock);
    if (CZrbPersistStream::IsDirty() == S_OK)
        return S_OK;
    const HRESULT groups = m_groups->IsDirty();
    if (groups != S_FALSE)
        return groups;
    return m_gangs->IsDirty();
}

HRESULT CAutomationDoc::InitNew() {
    std::lock_guard lock(*m_lock);
    if (m_loaded || m_initialised)
        return E_UNEXPECTED;
    HRESULT hr = m_connections->InitNew();
    if (SUCCEEDED(hr))
        hr = m_groups->InitNew();
    if (FAILED(hr))
        return hr;
    // Initialising the parts is not an edit, so a new document starts clean.
    SetDirty(FALSE);
    m_initialised = true;
    return S_OK;
}

// The document's chunk carries the body of its current version alone.
HRESULT CAutomationDoc::Save(IStream* stream, BOOL clearDirty) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    std::lock_guard lock(*m_lock);
    CChunkWriter chunk(stream);
    HRESULT hr = chunk.Begin(kPersistVersion, kPersistClassId);
    if (FAILED(hr))
        return hr;
    // The chunk's length is not known until the body is written, so SaveVersion reports the bytes
    // used and they are added before End completes the chunk.
    ULARGE_INTEGER written{};
    hr = SaveVersion(chunk.GetTag(), stream, &written, clearDirty);
    if (FAILED(hr))
        return hr;
    chunk.AddLength(written.QuadPart);
    hr = chunk.End();
    if (FAILED(hr))
        return hr;
    // The document's own flag is cleared only after the chunk is complete, so a failed save leaves
    // it set.
    if (clearDirty == 1)
        SetDirty(FALSE);
    return S_OK;
}

HRESULT CAutomationDoc::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    ULARGE_INTEGER body{};
    const HRESULT hr =
        GetVersionSize(persist_ids::MakeTag(kPersistClassId, kPersistVersion), &body);
    if (FAILED(hr))
        return hr;
    size->QuadPart = body.QuadPart + kChunkHeaderBytes;
    return S_OK;
}

// Reads a chunk of version 0 or 1 directly; a chunk of a newer program is
// searched for a nested chunk of a version this document reads.
HRESULT CAutomationDoc::Load(IStream* stream) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    std::lock_guard lock(*m_lock);
    if (m_loaded || m_initialised)
        return E_UNEXPECTED;

    // Reads length first and tag second, 12 bytes in all, for the outer chunk and for nested ones
    // alike.
    auto readHeader = [stream](std::uint64_t* length, std::uint32_t* tag) {
        HRESULT hr = persist_io::ReadExact(stream, length, sizeof *length);
        if (SUCCEEDED(hr))
            hr = persist_io::ReadExact(stream, tag, sizeof *tag);
        return hr;
    };
    std::uint64_t length = 0;
    std::uint32_t tag = 0;
    HRESULT hr = readHeader(&length, &tag);
    if (FAILED(hr))
        return hr;
    // A length below 12 could not even cover its own header, and the subtraction that follows
    // would wrap round to a huge value.
    if (persist_ids::TagClassId(tag) != kPersistClassId || length < kChunkHeaderBytes)
        return STG_E_INVALIDHEADER;
    std::uint64_t remaining = length - kChunkHeaderBytes;
    std::uint64_t left = 0;
    // Catches a truncated stream before anything is loaded. A stream that cannot tell how much is
    // left skips this test and fails later, at the read that runs short.
    if (SUCCEEDED(persist_io::BytesLeft(stream, &left)) && remaining > left)
        return STG_E_READFAULT;
    if (persist_ids::TagVersion(tag) <= kPersistVersion)
        return LoadVersion(tag, stream, remaining);

    // Walks the nested chunks until one is readable. With an outer length of 212, remaining is
    // 200; a nested length of 150 leaves 50 after it and a body of 138 to load or skip.
    while (remaining >= kChunkHeaderBytes) {
        std::uint64_t nestedLength = 0;
        std::uint32_t nestedTag = 0;
        hr = readHeader(&nestedLength, &nestedTag);
        if (FAILED(hr))
            return hr;
        if (persist_ids::TagClassId(nestedTag) != kPersistClassId ||
            nestedLength < kChunkHeaderBytes || nestedLength > remaining)
            return STG_E_INVALIDHEADER;
        remaining -= nestedLength;
        const std::uint64_t body = nestedLength - kChunkHeaderBytes;
        if (persist_ids::TagVersion(nestedTag) <= kPersistVersion) {
            hr = LoadVersion(nestedTag, stream, body);
            if (FAILED(hr))
                return hr;
            // Moves past the siblings that were not read (50 bytes in the example), so the stream
            // ends up behind the outer chunk, where the caller's next data begins.
            return persist_io::SeekBy(stream, static_cast<std::int64_t>(remaining));
        }
        hr = persist_io::SeekBy(stream, static_cast<std::int64_t>(body));
        if (FAILED(hr))
            return hr;
    }
    return STG_E_INVALIDHEADER;  // no chunk of a version this document reads
}

// Reads one body without its header. Load calls this with the lock already held, which works
// because the lock is recursive.
HRESULT CAutomationDoc::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    std::lock_guard lock(*m_lock);
    if (m_loaded || m_initialised)
        return E_UNEXPECTED;
    if (!stream)
        return STG_E_INVALIDPOINTER;
    const std::uint16_t version = persist_ids::TagVersion(tag);
    if (version > kPersistVersion)
        return E_PERSIST_UNKNOWNVERSION;
    const std::uint64_t fields = version == 0 ? kFieldsV0 : kFieldsV1;
    // Guards the subtraction in the final size check as well, which would wrap if the body were
    // shorter than its fields.
    if (remaining < fields)
        return STG_E_UNKNOWN;

    // Read into locals: a load that fails part-way leaves the document as it was.
    std::int32_t automationMode = 0;
    std::int32_t recordMode = 0;
    std::int32_t renderMode = 0;
    // A version 0 body has no punch times. Starting from the current values lets the assignments
    // at the end leave them unchanged in that case.
    std::int64_t punchIn = m_punchIn;
    std::int64_t punchOut = m_punchOut;
    HRESULT hr = ReadField(stream, &automationMode);
    if (SUCCEEDED(hr))
        hr = ReadField(stream, &recordMode);
    if (SUCCEEDED(hr))
        hr = ReadField(stream, &renderMode);
    if (SUCCEEDED(hr) && version >= 1) {
        hr = ReadField(stream, &punchIn);
        if (SUCCEEDED(hr))
            hr = ReadField(stream, &punchOut);
    }
    if (FAILED(hr))
        return hr;

    std::uint64_t before = 0;
    std::uint64_t after = 0;
    // The gangs and groups read their own chunks, so the stream position is the only measure of
    // how much they consumed.
    hr = persist_io::GetPosition(stream, &before);
    if (SUCCEEDED(hr))
        hr = m_gangs->Load(stream);
    if (SUCCEEDED(hr))
        hr = m_groups->Load(stream);
    if (SUCCEEDED(hr))
        hr = persist_io::GetPosition(stream, &after);
    if (FAILED(hr))
        return hr;
    // The parts must use up exactly what the fields left. A version 1 body of 138 bytes has 138 -
    // 48 = 90 for gangs and groups; 89 or 91 is refused.
    if (after - before != remaining - fields)
        return STG_E_UNKNOWN;

    m_automationMode = automationMode;
    // Every loaded document records by touch, whatever was stored.
    m_recordMode = AUTOMATION_RECORDMODE_TOUCH;
    // Documents with the obsolete aux flag also get the bus flag. The old flag stays set and will
    // be saved again.
    if (renderMode & AUTOMATION_RENDERMODE_AUX_OBSOLETE)
        renderMode |= AUTOMATION_RENDERMODE_BUS;
    m_renderMode = renderMode;
    m_punchIn = punchIn;
    m_punchOut = punchOut;
    SetDirty(FALSE);
    // From here on both Load and InitNew return E_UNEXPECTED; a document is filled once in its
    // life.
    m_loaded = true;
    return S_OK;
}

// Writes the current layout whatever the tag says. The order of the fields, then gangs, then
// groups must match LoadVersion, which reads them in sequence with nothing to identify them.
HRESULT CAutomationDoc::SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                                    BOOL clearDirty) {
    if (!stream || !written)
        return STG_E_INVALIDPOINTER;
    written->QuadPart = 0;
    std::lock_guard lock(*m_lock);
    std::uint64_t before = 0;
    HRESULT hr = persist_io::GetPosition(stream, &before);
    if (SUCCEEDED(hr))
        hr = WriteField(stream, m_automationMode.load());
    if (SUCCEEDED(hr))
        hr = WriteField(stream, m_recordMode.load());
    if (SUCCEEDED(hr))
        hr = WriteField(stream, m_renderMode);
    if (SUCCEEDED(hr))
        hr = WriteField(stream, m_punchIn);
    if (SUCCEEDED(hr))
        hr = WriteField(stream, m_punchOut);
    if (SUCCEEDED(hr))
        hr = m_gangs->Save(stream, clearDirty);
    if (SUCCEEDED(hr))
        hr = m_groups->Save(stream, clearDirty);
    std::uint64_t after = 0;
    if (SUCCEEDED(hr))
        hr = persist_io::GetPosition(stream, &after);
    if (FAILED(hr))
        return hr;
    // Taken from the stream position, so it includes the chunks that the parts wrote themselves.
    written->QuadPart = after - before;
    return S_OK;
}

HRESULT CAutomationDoc::GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    ULARGE_INTEGER gangs{};
    ULARGE_INTEGER groups{};
    HRESULT hr = m_gangs->GetSizeMax(&gangs);
    if (SUCCEEDED(hr))
        hr = m_groups->GetSizeMax(&groups);
    if (FAILED(hr))
        return hr;
    // Here the tag does matter: version 0 counts 24 bytes of fields, later ones 48. GetSizeMax
    // adds the chunk header on top.
    const std::uint64_t fields = persist_ids::TagVersion(tag) == 0 ? kFieldsV0 : kFieldsV1;
    size->QuadPart = fields + gangs.QuadPart + groups.QuadPart;
    return S_OK;
}
