/*
 * Keeps a set of parameter connections on one shared value: what one of them sends through Notify
 * is stored and passed to the others and to the gang, if the group has one. Advise binds a
 * connection under its GUID and adds an attribute record for it; records under GUID_NULL are
 * unbound and wait for a connection that matches them. Reads go through GetValueAt, which chooses
 * between the live value, the value held during a punch and the bound envelope. A render pass runs
 * InitRender, SendEnvelope and EndRender in that order, and recording needs EnableRecord before
 * InitRecord and EndRecord. The methods call one another with the group's lock held, so that lock
 * must be re-enterable, and m_offsetLock is taken inside it.
 */
#include "Automation/connection_group.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Automation/group_body.h"
#include "Automation/guid_atom_table.h"
#include "Automation/param_gang_internal.h"
#include "Automation/snapshot_enum.h"
#include "foundation/persist/persist_ids.h"
#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

// Connection types in the order in which they name a group and give its
// default value; 5 stands for every other type.
int TypeRank(std::uint16_t typeAtom) {
    if (typeAtom == GuidToAtom(CONNTYPE_AUDIO))
        return 1;
    if (typeAtom == GuidToAtom(CONNTYPE_MIDI))
        return 2;
    if (typeAtom == GuidToAtom(CONNTYPE_STRIP) || typeAtom == GuidToAtom(CONNTYPE_NORECORD))
        return 3;
    if (typeAtom == GuidToAtom(CONNTYPE_WIDGET))
        return 4;
    return 5;
}

// GetFields hands back a copy, so the comparison runs on a snapshot of the record. Types are
// compared as atoms rather than as GUIDs, because the atom is what the record stores.
bool IsType(const CConnectionAttributes& record, const GUID& type) {
    return record.GetFields().connectionType == GuidToAtom(type);
}

// A segment of no length: start and end share one time and one value, so it sets a level instead
// of drawing a curve. The value is narrowed from double to float here.
_MP_ENVELOPE_SEGMENT JumpSegment(std::int64_t time, double value) {
    const float v = static_cast<float>(value);
    return {time, time, v, v, MP_CURVE_JUMP, 0};
}

// Makes sure a task-allocated segment array holds at least one entry, so
// that a jump segment can be put in front.
HRESULT EnsureFirstEntry(std::uint32_t* count, _MP_ENVELOPE_SEGMENT** array) {
    // An array that already has entries is left at its size, and the caller then overwrites entry
    // 0. Otherwise the block becomes exactly one entry long and the count is set to 1.
    if (*array && *count > 0)
        return S_OK;
    // If the reallocation fails, the old block is still valid and still belongs to the caller,
    // which is why *array is not touched before the check.
    void* grown = CoTaskMemRealloc(*array, sizeof(_MP_ENVELOPE_SEGMENT));
    if (!grown)
        return E_OUTOFMEMORY;
    *array = static_cast<_MP_ENVELOPE_SEGMENT*>(grown);
    *count = 1;
    return S_OK;
}

// The block holds the text and a terminating zero, so "abc" takes four WCHARs. The caller owns it
// and frees it with CoTaskMemFree; null means that the allocation failed.
LPWSTR CopyToTaskMem(const std::u16string& text) {
    auto* out = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (out) {
        std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
        out[text.size()] = 0;
    }
    return out;
}

// Takes ownership of the text: it is copied and the task memory is freed here, so the caller must
// not use the pointer afterwards. Null gives an empty string.
std::u16string TakeTaskMemString(LPWSTR text) {
    std::u16string out = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return out;
}

// The name that the named-GUID table gives a container identifier.
std::u16string ContainerName(const GUID& containerId) {
    // Each failure on the way gives an empty string, which GetDisplayText takes as "no container
    // name to append" and not as an error.
    ComPtr<INamedGuids> table;
    if (FAILED(CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(table.ReleaseAndGetAddressOf()))) ||
        !table)
        return {};
    GUID id = containerId;
    ComPtr<INamedGuid> named;
    if (FAILED(table->Find(&id, named.ReleaseAndGetAddressOf())) || !named)
        return {};
    LPWSTR name = nullptr;
    if (FAILED(named->GetName(&name)))
        return {};
    return TakeTaskMemString(name);
}

}  // namespace

bool CConnectionGroup::GuidLess::operator()(const GUID& a, const GUID& b) const {
    // Compares the raw bytes, which gives a strict order that is good enough for a map key but is
    // not the order of the GUIDs' printed form. Equal bytes mean equal GUIDs, since the structure
    // has no padding.
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

CConnectionGroup::CConnectionGroup()
    : CZrbPersistStream(persist_ids::MakeTag(kPersistClassId, kPersistVersion), nullptr,
                        kPersistLowestVersion) {}

CConnectionGroup::~CConnectionGroup() {
    {
        // The owner was given references to the records and counts this group's armed and offset
        // states, so both are taken back while the records still exist and m_owner is still set.
        // m_records is cleared only after that.
        auto lock = Lock();
        m_connections.clear();
        MembersChanged();
        if (m_owner) {
            for (const auto& [id, record] : m_records)
                m_owner->UnregisterAttributes(*record, this);
            if (m_recordArmed)
                m_owner->ChangeRecordEnabledCount(false);
            if (m_offsetMode)
                m_owner->ChangeOffsetModeCount(false);
            m_owner->DeleteGroup(m_id, this);
        }
        m_records.clear();
        m_owner = nullptr;
        m_name.reset();
        CoTaskMemFree(m_resendBuffer);
        m_resendBuffer = nullptr;
        m_resendCount = 0;
        m_timeoutConn = nullptr;
    }
    // These two references are dropped after the inner block has given the lock back, so whatever
    // their release sets off does not run under this group's hold on the lock.
    m_envelope = nullptr;
    m_gang = nullptr;
}

HRESULT CConnectionGroup::Create(IConnectionGroupOwner* owner, const GUID& id, const WCHAR* name,
                                 CConnectionGroup** ppGroup) {
    if (!ppGroup)
        return E_POINTER;
    *ppGroup = nullptr;
    // The local pointer owns the new group until Detach, so a failure in one of the setters below
    // releases the half-built object and the caller sees null.
    ComPtr<CConnectionGroup> group = platform::com::MakeComObject<CConnectionGroup>();
    if (!group)
        return E_OUTOFMEMORY;
    // The owner comes first because SetOwner may replace the lock, and the two setters after it
    // already take that lock.
    HRESULT hr = group->SetOwner(owner);
    if (SUCCEEDED(hr))
        hr = group->SetGroupID(&id);
    // The cast only fits the interface's signature, as SetName copies the text. With a null name
    // m_name stays unset, and GetName then builds a name from the connections.
    if (SUCCEEDED(hr) && name)
        hr = group->SetName(const_cast<LPWSTR>(name));
    if (FAILED(hr))
        return hr;
    *ppGroup = group.Detach();
    return S_OK;
}

// Methods here call each other while they hold this lock, for example GetCurrentValue, GetValue
// and GetValueAt in one chain, so AutomationLock must let the same thread in again.
std::unique_lock<AutomationLock> CConnectionGroup::Lock() const {
    return std::unique_lock<AutomationLock>(*m_lock);
}

// Builds the list of members on first use and hands out a share of it. A loop over the result
// keeps its own share until it ends, so a callback that binds or unbinds a connection does not
// pull the list from under it. Code that changes m_connections must call MembersChanged, or later
// loops would work from the old list. The lock must be held.
CConnectionGroup::MemberList CConnectionGroup::Members() const {
    if (!m_memberList) {
        auto members = std::make_shared<std::vector<Member>>();
        members->reserve(m_connections.size());
        for (const auto& [id, conn] : m_connections)
            members->push_back({id, conn});
        m_memberList = std::move(members);
    }
    return MemberList(m_memberList);
}

HRESULT CConnectionGroup::Document(ComPtr<IAutomationDoc>* doc) const {
    if (!m_owner)
        return E_UNEXPECTED;
    const HRESULT hr = m_owner->GetDocument(doc->ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    // A success code with a null document is turned into E_UNEXPECTED, so callers that check for
    // failure can use the pointer without a second test. TimeServer gives the same promise for the
    // time server.
    return *doc ? S_OK : E_UNEXPECTED;
}

HRESULT CConnectionGroup::TimeServer(ComPtr<ITimeConvert>* ts) const {
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = Document(&doc);
    if (FAILED(hr))
        return hr;
    hr = doc->GetTimeServer(ts->ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    return *ts ? S_OK : E_UNEXPECTED;
}

HRESULT CConnectionGroup::Now(std::int64_t* now) const {
    ComPtr<ITimeConvert> ts;
    const HRESULT hr = TimeServer(&ts);
    if (FAILED(hr))
        return hr;
    return ts->GetMidiRefTime(now);
}

// The markers are pointer values that say where a value came from, not objects. They may be
// compared but must not be called through, so test with this before using a source pointer.
bool CConnectionGroup::IsMarker(IParamConnection* p) {
    return p == kSourceOutside || p == kSourceSetNow || p == kSourceGang;
}

// Gives the GUID that the sending loops compare with each member's in order to leave the sender
// out. For null and for the markers it is GUID_NULL, so no member with a real GUID is left out. A
// failing GetID comes back as E_FAIL, whatever its own code was.
HRESULT CConnectionGroup::SourceId(IParamConnection* source, GUID* id) {
    *id = GUID_NULL;
    if (!source || IsMarker(source))
        return S_OK;
    return FAILED(source->GetID(id)) ? E_FAIL : S_OK;
}

// ------------------------------------------------------------ simple members

HRESULT CConnectionGroup::GetID(GUID* pID) {
    if (!pID)
        return E_POINTER;
    auto lock = Lock();
    *pID = m_id;
    return S_OK;
}

HRESULT CConnectionGroup::GetName(LPWSTR* ppwsz) {
    if (!ppwsz)
        return E_POINTER;
    *ppwsz = nullptr;
    auto lock = Lock();
    // Three sources are tried in order: the name that was set, the text built from the
    // connections, and an empty string. An empty set name counts as none, so SetName with ""
    // brings the built name back.
    if (m_name && !m_name->empty()) {
        *ppwsz = CopyToTaskMem(*m_name);
        return *ppwsz ? S_OK : E_OUTOFMEMORY;
    }
    LPWSTR text = nullptr;
    const HRESULT hr = GetDisplayText(&text);
    if (FAILED(hr))
        return hr;
    // GetDisplayText returns S_FALSE when no connection gives a name. The caller still gets an
    // allocated empty string then, so each success hands over something to free.
    if (hr == S_OK) {
        *ppwsz = text;
        return S_OK;
    }
    *ppwsz = CopyToTaskMem(u"");
    return *ppwsz ? S_OK : E_OUTOFMEMORY;
}

HRESULT CConnectionGroup::SetName(LPWSTR pwsz) {
    if (!pwsz)
        return E_POINTER;
    auto lock = Lock();
    try {
        m_name = std::u16string(pwsz);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    MarkDirty();
    return S_OK;
}

HRESULT CConnectionGroup::GetConnectionCount(std::uint32_t* pulConnections) {
    if (!pulConnections)
        return E_POINTER;
    auto lock = Lock();
    *pulConnections = static_cast<std::uint32_t>(m_connections.size());
    return S_OK;
}

HRESULT CConnectionGroup::EnumParamConnections(IEnumParamConnections** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    try {
        std::vector<ComPtr<IParamConnection>> items;
        {
            // The connections are copied under the lock and the enumerator is made after it is
            // released. It walks that copy, so later binding or unbinding does not disturb the
            // walk.
            auto lock = Lock();
            for (const auto& [id, conn] : m_connections)
                items.push_back(conn);
        }
        return CSnapshotEnum<IEnumParamConnections, IParamConnection>::Create(std::move(items),
                                                                              ppEnum);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CConnectionGroup::IsGroupEnabled() {
    auto lock = Lock();
    return m_enabled ? S_OK : S_FALSE;
}

HRESULT CConnectionGroup::GetGang(IParamGang** ppGang) {
    if (!ppGang)
        return E_POINTER;
    auto lock = Lock();
    return m_gang.CopyTo(ppGang);
}

HRESULT CConnectionGroup::SetGang(IParamGang* pGang) {
    auto lock = Lock();
    m_gang = pGang;
    return S_OK;
}

HRESULT CConnectionGroup::GetMappedMin(double* pdMin) {
    if (!pdMin)
        return E_POINTER;
    auto lock = Lock();
    *pdMin = m_mappedMin;
    return S_OK;
}

HRESULT CConnectionGroup::SetMappedMin(double dMin) {
    // Written as a negated range test so that NaN is refused too: both comparisons are false for
    // NaN, and the negation turns that into E_INVALIDARG. SetMappedMax and SetInitialOffset use
    // the same form.
    if (!(dMin >= 0.0 && dMin <= 1.0))
        return E_INVALIDARG;
    auto lock = Lock();
    m_mappedMin = dMin;
    MarkDirty();
    return S_OK;
}

HRESULT CConnectionGroup::GetMappedMax(double* pdMax) {
    if (!pdMax)
        return E_POINTER;
    auto lock = Lock();
    *pdMax = m_mappedMax;
    return S_OK;
}

HRESULT CConnectionGroup::SetMappedMax(double dMax) {
    if (!(dMax >= 0.0 && dMax <= 1.0))
        return E_INVALIDARG;
    auto lock = Lock();
    m_mappedMax = dMax;
    MarkDirty();
    return S_OK;
}

HRESULT CConnectionGroup::OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) {
    auto lock = Lock();
    const MemberList members = Members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const HRESULT hr = members[i].conn->OnGangAdvise(pGroup, pGang);
        // Either all members join the gang or none stay joined. If the member at index 2 refuses,
        // those at 0 and 1 are told to leave again; the one that refused is not.
        if (FAILED(hr)) {
            for (std::size_t j = 0; j < i; ++j)
                members[j].conn->OnGangUnadvise(pGroup, pGang);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CConnectionGroup::OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) {
    auto lock = Lock();
    for (const Member& m : Members())
        m.conn->OnGangUnadvise(pGroup, pGang);
    return S_OK;
}

HRESULT CConnectionGroup::SetOwner(IConnectionGroupOwner* pOwner) {
    if (!pOwner)
        return E_POINTER;
    // Before the group is handed out, so nothing can hold the old lock.
    m_owner = pOwner;
    // When the owner has no lock to share, the group keeps the one it has, so m_lock is not
    // replaced by null and Lock can go on using it.
    if (AutomationLockRef shared = pOwner->GetDocumentLock())
        m_lock = std::move(shared);
    return S_OK;
}

HRESULT CConnectionGroup::SetGroupID(const GUID* pID) {
    if (!pID)
        return E_POINTER;
    auto lock = Lock();
    m_id = *pID;
    return S_OK;
}

// ---------------------------------------------------------------- persistence

HRESULT CConnectionGroup::QueryOtherInterface(REFIID riid, void** ppv) {
    IUnknown* found = nullptr;
    // IPersist is answered with the IPersistStream pointer. Both stream interfaces derive from
    // IPersist, so a direct cast of this to IPersist would be ambiguous.
    if (riid == uuidof<IPersistStream>() || riid == uuidof<IPersist>())
        found = static_cast<IPersistStream*>(this);
    else if (riid == uuidof<IPersistStreamInit>())
        found = static_cast<IPersistStreamInit*>(this);
    else if (riid == uuidof<IParamConnectionGroupScrub>())
        found = static_cast<IParamConnectionGroupScrub*>(this);
    if (!found)
        return Base::QueryOtherInterface(riid, ppv);
    found->AddRef();
    *ppv = found;
    return S_OK;
}

HRESULT CConnectionGroup::GetClassID(CLSID* clsid) {
    return E_NOTIMPL;
}

HRESULT CConnectionGroup::IsDirty() {
    auto lock = Lock();
    return CZrbPersistStream::IsDirty();
}

HRESULT CConnectionGroup::Save(IStream* stream, BOOL clearDirty) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    auto lock = Lock();
    // A group nothing is bound to leaves no trace in the stream.
    if (m_connections.empty())
        return S_OK;
    return CZrbPersistStream::Save(stream, clearDirty);
}

HRESULT CConnectionGroup::Load(IStream* stream) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    auto lock = Lock();
    return CZrbPersistStream::Load(stream);
}

HRESULT CConnectionGroup::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    auto lock = Lock();
    return CZrbPersistStream::GetSizeMax(size);
}

// Copies the group's state into a body for saving, measuring and, in LoadVersion, as the starting
// point of a load. The caller holds the group's lock. Bound and unbound records both go in,
// without the GUIDs they are kept under, so after a load they are all unbound.
HRESULT CConnectionGroup::SavedBody(GroupBody* body) const {
    body->valueState = m_valueState;
    body->value = m_value;
    body->valueTime = m_valueTime;
    body->mappedMin = m_mappedMin;
    body->mappedMax = m_mappedMax;
    body->gang = GUID_NULL;
    // The gang is stored by its GUID alone, and GUID_NULL stands for no gang. If the GUID can't be
    // read the save fails rather than losing the membership silently.
    if (m_gang) {
        const HRESULT hr = m_gang->GetID(&body->gang);
        if (FAILED(hr))
            return hr;
    }
    body->enabled = m_enabled;
    body->recordArmed = m_recordArmed;
    try {
        body->records.clear();
        body->records.reserve(m_records.size());
        for (const auto& [id, record] : m_records)
            body->records.push_back(*record);
        body->name = m_name;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    body->offsetMode = m_offsetMode;
    {
        // m_offsetLock is the inner lock: throughout this code it is taken with the group's lock
        // already held and let go before a connection or Notify is called. Keep that order, or two
        // threads could wait for each other.
        std::lock_guard offsetLock(m_offsetLock);
        body->offsetValue = m_offsetValue;
    }
    body->initialOffset = m_initialOffset;
    return S_OK;
}

HRESULT CConnectionGroup::SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                                      BOOL clearDirty) {
    if (!stream || !written)
        return STG_E_INVALIDPOINTER;
    written->QuadPart = 0;
    const std::uint16_t version = persist_ids::TagVersion(tag);
    if (version < kPersistVersion)
        return S_OK;  // everything lives in the current version's body
    if (version != kPersistVersion)
        return E_PERSIST_UNKNOWNVERSION;
    auto lock = Lock();
    if (m_connections.empty())
        return S_OK;
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = Document(&doc);
    if (FAILED(hr))
        return hr;
    GroupBody body;
    hr = SavedBody(&body);
    if (SUCCEEDED(hr))
        hr = SaveGroupBody(stream, body, doc.Get());
    if (FAILED(hr))
        return hr;
    // The size comes from the same body that was just written, so the two describe the same state
    // even though the group is not measured again.
    written->QuadPart = GroupBodySize(body);
    return S_OK;
}

HRESULT CConnectionGroup::GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 0;
    // Must agree with SaveVersion: the older versions and a group without connections write
    // nothing, so both report 0 bytes here.
    if (persist_ids::TagVersion(tag) != kPersistVersion)
        return S_OK;
    auto lock = Lock();
    if (m_connections.empty())
        return S_OK;
    GroupBody body;
    const HRESULT hr = SavedBody(&body);
    if (FAILED(hr))
        return hr;
    size->QuadPart = GroupBodySize(body);
    return S_OK;
}

HRESULT CConnectionGroup::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    const int version = persist_ids::TagVersion(tag);
    if (version > kPersistVersion)
        return STG_E_INVALIDPARAMETER;
    // This program leaves the bodies of versions 1 and 2 empty: the state is
    // in the body of version 3.
    if (remaining == 0 && version < kPersistVersion)
        return S_OK;
    auto lock = Lock();
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = Document(&doc);
    if (FAILED(hr))
        return hr;
    GroupBody body;
    // The body starts out filled with the group's present values, so a single value that
    // LoadGroupBody does not set goes back through ApplyBody unchanged.
    hr = SavedBody(&body);
    if (SUCCEEDED(hr))
        hr = LoadGroupBody(stream, version, remaining, doc.Get(), &body);
    if (FAILED(hr))
        return hr;
    return ApplyBody(body, version);
}

// Copies a loaded body into the group according to the version it came from. Version 2 brings the
// offset fields alone, a version below 2 brings everything except them, and version 3 brings both,
// so it runs through the two blocks.
HRESULT CConnectionGroup::ApplyBody(const GroupBody& body, int version) {
    auto lock = Lock();
    if (version != 2) {
        m_valueState = body.valueState;
        m_value = body.value;
        m_valueTime = body.valueTime;
        m_mappedMin = body.mappedMin;
        m_mappedMax = body.mappedMax;
        m_enabled = body.enabled;
        // Sets the flag and the owner's count without the round of OnEnableRecord calls that
        // EnableRecord makes. A connection that binds later learns the state from the replay in
        // Advise.
        SetRecordArmed(body.recordArmed);
        m_name = body.name;

        // The records stored last replace unbound ones read before.
        const auto [first, last] = m_records.equal_range(GUID_NULL);
        for (auto it = first; it != last; ++it)
            if (m_owner)
                m_owner->UnregisterAttributes(*it->second, this);
        m_records.erase(first, last);
        for (const CConnectionAttributes& stored : body.records) {
            try {
                auto inserted =
                    m_records.emplace(GUID_NULL, std::make_unique<CConnectionAttributes>(stored));
                // A record that the owner does not accept is taken out again, so m_records holds
                // no unregistered record while there is an owner. Records stored before it in the
                // same loop stay.
                if (m_owner && FAILED(m_owner->RegisterAttributes(*inserted->second, this))) {
                    m_records.erase(inserted);
                    return E_OUTOFMEMORY;
                }
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }

        // A gang that the group already has wins over the stored one.
        if (body.gang != GUID_NULL && !m_gang) {
            ComPtr<IAutomationDoc> doc;
            HRESULT hr = Document(&doc);
            ComPtr<IParamGangs> gangs;
            if (SUCCEEDED(hr))
                hr = doc->QueryInterface(uuidof<IParamGangs>(),
                                         platform::com::ppvArg(gangs.GetAddressOf()));
            GUID id = body.gang;
            ComPtr<IParamGang> gang;
            if (SUCCEEDED(hr))
                hr = gangs->Find(&id, gang.GetAddressOf());
            if (FAILED(hr))
                return hr;
            // A gang that is no longer in the document leaves the group alone.
            if (hr == S_OK && gang) {
                hr = gang->Attach(this);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    if (version == 2 || version == 3) {
        // The owner's count moves only when the mode really changes. That keeps it at one per
        // group in offset mode, which is what the destructor takes off.
        if (body.offsetMode != m_offsetMode) {
            if (m_owner)
                m_owner->ChangeOffsetModeCount(body.offsetMode);
            m_offsetMode = body.offsetMode;
        }
        {
            std::lock_guard offsetLock(m_offsetLock);
            m_offsetValue = body.offsetValue;
        }
        m_initialOffset = body.initialOffset;
    }
    return S_OK;
}

// ------------------------------------------------------------------ binding

HRESULT CConnectionGroup::Advise(IParamConnection* pConn) {
    if (!pConn)
        return E_POINTER;
    // The connection may drop the last outside reference during a roll-back.
    ComPtr<IParamConnectionGroup> self(this);
    GUID connId = GUID_NULL;
    HRESULT hr = pConn->GetID(&connId);
    if (FAILED(hr))
        return hr;

    ComPtr<IParamConnectionGroup> oldGroup;
    hr = pConn->GetConnectionGroup(oldGroup.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && oldGroup) {
        // COM promises one IUnknown pointer per object, while other interface pointers to the same
        // object may differ, so only this comparison shows whether the old group is this one. In
        // that case the connection is already bound and nothing is done.
        ComPtr<IUnknown> oldIdentity, ownIdentity;
        oldGroup->QueryInterface(IID_PPV_ARGS(oldIdentity.ReleaseAndGetAddressOf()));
        QueryInterface(IID_PPV_ARGS(ownIdentity.ReleaseAndGetAddressOf()));
        if (oldIdentity == ownIdentity)
            return S_OK;
        // A connection belongs to one group at a time, so it must leave the old one before it is
        // bound here.
        hr = oldGroup->Unadvise(pConn);
        if (FAILED(hr))
            return hr;
    }

    GUID type = GUID_NULL, containerId = GUID_NULL, containerGuid = GUID_NULL;
    GUID categoryId = GUID_NULL, categoryClsid = GUID_NULL, parameterType = GUID_NULL;
    INT containerNum = kNoContainer, containerHandle = kNoContainer;
    std::uint32_t parameterNum = kAnyParameter;
    LPWSTR rawName = nullptr;
    // The calls run in order and stop at the first failure. The name is asked for last, and
    // rawName starts as null, so freeing it is right whichever call failed.
    if (FAILED(hr = pConn->GetConnectionType(&type)) ||
        FAILED(hr = pConn->GetContainerAttributesWithHandle(&containerId, &containerNum,
                                                            &containerHandle, &containerGuid)) ||
        FAILED(hr = pConn->GetCategoryAttributes(&categoryId, &categoryClsid)) ||
        FAILED(hr = pConn->GetParameterAttributes(&parameterType, &parameterNum)) ||
        FAILED(hr = pConn->GetParameterName(&rawName))) {
        CoTaskMemFree(rawName);
        return hr;
    }
    const std::u16string name = TakeTaskMemString(rawName);
    // The record must say what it controls, so the type, container and category may not be
    // wildcards. A plug-in category also needs its class ID, and the container needs a number or a
    // GUID: no number with a real GUID passes, neither of them does not. Parameter type and number
    // may stay open.
    if (type == GUID_NULL || containerId == GUID_NULL || categoryId == GUID_NULL ||
        (categoryId == CATEGORY_PLUGIN && categoryClsid == GUID_NULL) ||
        (containerNum == kNoContainer && containerGuid == GUID_NULL))
        return E_INVALIDARG;
    const bool isEnvelope = type == CONNTYPE_ENVELOPE;

    auto lock = Lock();
    double current = 0.0;
    // Read before the connection goes in, because binding can change the answer, above all when
    // the newcomer is an envelope. The replay at the end sends this value.
    hr = GetCurrentValue(&current);
    if (FAILED(hr))
        return hr;
    // A group has at most one bound envelope. An unbound envelope record does not count, as it is
    // waiting for just such a connection.
    if (isEnvelope) {
        for (const auto& [id, record] : m_records)
            if (IsBound(id) && IsType(*record, CONNTYPE_ENVELOPE))
                return E_UNEXPECTED;
    }
    if (m_connections.count(connId))
        return E_INVALIDARG;  // another connection already answers to this GUID

    Records::iterator inserted;
    Records::iterator replaced = m_records.end();
    try {
        // The record gets the container handle, not the number. The number was needed only for the
        // check above; Save turns the handle back into a number.
        auto record = std::make_unique<CConnectionAttributes>(
            type, containerId, containerHandle, containerGuid, categoryId, categoryClsid,
            parameterType, parameterNum, name.c_str());
        // A saved record that describes this connection gives way to it, but
        // only once the binding has succeeded, so that a failed bind loses
        // nothing.
        for (auto [it, end] = m_records.equal_range(GUID_NULL); it != end; ++it) {
            if (CConnectionAttributes::Matches(*it->second, *record)) {
                replaced = it;
                break;
            }
        }
        // The iterators inserted and replaced are used again after further insertions and erasures
        // of other entries, so Records must be a container that keeps them valid through those.
        inserted = m_records.emplace(connId, std::move(record));
        try {
            m_connections.emplace(connId, pConn);
            MembersChanged();
        } catch (...) {
            // If the connection can't be stored its record goes too, so the two maps change
            // together or not at all.
            m_records.erase(inserted);
            throw;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Takes back both insertions. Call it after UnregisterAttributes, never before, because it
    // destroys the record that inserted refers to.
    auto undoInsertions = [&] {
        m_connections.erase(connId);
        MembersChanged();
        m_records.erase(inserted);
    };
    // A missing owner counts as a failed registration here, so from this point on m_owner is known
    // to be set and is used without a test.
    if (FAILED(m_owner ? m_owner->RegisterAttributes(*inserted->second, this) : E_UNEXPECTED)) {
        undoInsertions();
        return E_OUTOFMEMORY;
    }
    if (FAILED(pConn->SetConnectionGroup(this))) {
        m_owner->UnregisterAttributes(*inserted->second, this);
        undoInsertions();
        return E_FAIL;
    }
    MarkDirty();

    bool envelopeTaken = false;
    if (isEnvelope) {
        ComPtr<IParamConnectionEnvelope> envelope;
        if (SUCCEEDED(pConn->QueryInterface(IID_PPV_ARGS(envelope.ReleaseAndGetAddressOf()))) &&
            envelope) {
            m_envelope = envelope;
            envelopeTaken = true;
            // An envelope switches a disabled group on. EnableGroup tells the members so and sends
            // them the current value, the newcomer included, since it is already in the list.
            if (!m_enabled)
                EnableGroup(TRUE);
        }
    }

    const MemberList members = Members();
    // Every member, including the new one, hears of the binding and may refuse it. A refusal
    // undoes the steps so far: the members already told get OnUnadvise, then registration, map
    // entries, envelope and the connection's group pointer are taken back.
    for (std::size_t i = 0; i < members.size(); ++i) {
        hr = members[i].conn->OnAdvise(pConn);
        if (FAILED(hr)) {
            for (std::size_t j = 0; j < i; ++j)
                members[j].conn->OnUnadvise(pConn);
            m_owner->UnregisterAttributes(*inserted->second, this);
            undoInsertions();
            if (envelopeTaken)
                m_envelope = nullptr;
            pConn->SetConnectionGroup(nullptr);
            return hr;
        }
    }
    if (replaced != m_records.end()) {
        m_owner->UnregisterAttributes(*replaced->second, this);
        m_records.erase(replaced);
    }

    // Replay the group's state to the newcomer.
    bool partial = false;
    // From here on the connection is bound and stays so. A failing step of the replay only turns
    // the result into S_FALSE, which tells the caller that the newcomer may not have the whole
    // state.
    if (m_gang && FAILED(pConn->OnGangAdvise(this, m_gang.Get())))
        partial = true;
    if (FAILED(pConn->OnEnableGroup(m_enabled)))
        partial = true;
    if (FAILED(pConn->OnModeChange(m_offsetMode)))
        partial = true;
    if (type != CONNTYPE_NORECORD && FAILED(pConn->OnEnableRecord(m_recordArmed)))
        partial = true;
    // A punch is already running, so the newcomer is punched in at the present time to bring it
    // level with the others. It then gets the matching OnPunchOut when the group's count falls to
    // 0.
    if (m_punchInCount > 0) {
        std::int64_t now = 0;
        if (FAILED(hr = Now(&now)))
            return hr;
        if (FAILED(pConn->OnPunchIn(now, PUNCH_NOW)))
            partial = true;
    }

    ComPtr<IAutomationDoc> doc;
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    if (FAILED(Document(&doc)) || FAILED(doc->GetAutomationMode(&mode)))
        return S_FALSE;
    if (m_enabled) {
        const double value =
            (mode == AUTOMATION_MODE_LIVE && m_valueState == kValueLive) ? m_value : current;
        std::int64_t now = 0;
        if (FAILED(hr = Now(&now)))
            return hr;
        // Without a running punch the value is wrapped in a punch of its own, in and out at the
        // same time, just as Notify does. With one running the newcomer was punched in above and
        // must not be punched out here.
        if (m_punchInCount == 0 && FAILED(pConn->OnPunchIn(now, PUNCH_NOW)))
            partial = true;
        if (FAILED(pConn->OnNotify(value)))
            partial = true;
        if (m_punchInCount == 0 && FAILED(pConn->OnPunchOut(now, PUNCH_NOW)))
            partial = true;
    }
    return partial ? S_FALSE : S_OK;
}

HRESULT CConnectionGroup::Unadvise(IParamConnection* pConn) {
    return UnadviseEx(pConn, UNADVISE_DEFAULT);
}

HRESULT CConnectionGroup::UnadviseEx(IParamConnection* pConn, UNADVISE_OPTIONS eOptions) {
    if (!pConn)
        return E_POINTER;
    // The connection's reference and the collection's retained one may both
    // go below; the group must outlive this call.
    ComPtr<IParamConnectionGroup> self(this);
    // Declared after self, so on return the lock is given back first and only then can the last
    // reference to the group go. The other way round the lock could be destroyed while it is still
    // held.
    auto lock = Lock();
    HRESULT hr;
    if (m_timeoutConn && m_timeoutConn.Get() == pConn) {
        m_timeoutConn = nullptr;
        m_timeout = 750;
        // The connection that leaves may have a time-out punch open. It is closed here because
        // m_timeoutConn is now null: TimeExpired compares its cookie with that pointer and would
        // not punch out for this connection any more.
        if (m_timeoutActive.load() > 0) {
            PunchOut(pConn, 0, PUNCH_NOW);
            ComPtr<ITimeConvert> ts;
            if (FAILED(hr = TimeServer(&ts)))
                return hr;
            ts->SetTimer(this, pConn, -1);
            m_timeoutActive.fetch_sub(1);
        }
    }
    GUID connId = GUID_NULL;
    if (FAILED(pConn->GetID(&connId)))
        return E_FAIL;
    auto found = m_connections.find(connId);
    if (found == m_connections.end())
        return E_INVALIDARG;
    // Holds the connection to the end of the call, so that erasing the map's reference below can't
    // destroy it halfway through.
    ComPtr<IParamConnection> conn = found->second;

    // Only the leaving connection is punched out. The punch goes on for the others, so
    // m_punchInCount is not touched.
    if (m_punchInCount > 0)
        pConn->OnPunchOut(0, PUNCH_NOW);
    auto [first, last] = m_records.equal_range(connId);
    for (auto it = first; it != last; ++it)
        if (IsType(*it->second, CONNTYPE_ENVELOPE))
            m_envelope = nullptr;

    for (const Member& m : Members())
        if (m.id != connId)
            m.conn->OnUnadvise(pConn);
    pConn->SetConnectionGroup(nullptr);
    m_connections.erase(connId);
    MembersChanged();
    MarkDirty();

    if (eOptions & UNADVISE_KEEP_ATTRIBUTES) {
        // The record stays as an unbound one, so that a later connection with
        // the same attributes takes it over.
        std::vector<std::unique_ptr<CConnectionAttributes>> kept;
        // The records change their key but not their address, as the pointers are moved. What the
        // owner registered therefore stays valid and needs no new registration. They are collected
        // first so that nothing is inserted into the map while its range is being walked.
        for (auto [it, end] = m_records.equal_range(connId); it != end; ++it)
            kept.push_back(std::move(it->second));
        m_records.erase(connId);
        for (auto& record : kept)
            m_records.emplace(GUID_NULL, std::move(record));
    } else {
        for (auto [it, end] = m_records.equal_range(connId); it != end; ++it)
            if (m_owner)
                m_owner->UnregisterAttributes(*it->second, this);
        m_records.erase(connId);
    }

    // With the last connection gone the owner decides by the option: the group is added under its
    // key, or removed from it. This comes last because the owner may let go of the group here.
    if (m_connections.empty() && m_owner) {
        if (eOptions & UNADVISE_KEEP_GROUP)
            m_owner->AddGroupByKey(&m_id, this);
        else
            m_owner->RemoveGroupByKey(&m_id);
    }
    return S_OK;
}

HRESULT CConnectionGroup::MergeFrom(IParamConnectionGroup* pGroup) {
    if (!pGroup)
        return E_POINTER;
    ComPtr<IUnknown> otherIdentity, ownIdentity;
    pGroup->QueryInterface(IID_PPV_ARGS(otherIdentity.ReleaseAndGetAddressOf()));
    QueryInterface(IID_PPV_ARGS(ownIdentity.ReleaseAndGetAddressOf()));
    if (otherIdentity == ownIdentity)
        return E_INVALIDARG;
    ComPtr<IEnumParamConnections> connections;
    HRESULT hr = pGroup->QueryInterface(IID_PPV_ARGS(connections.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    for (;;) {
        ComPtr<IParamConnection> conn;
        std::uint32_t fetched = 0;
        hr = connections->Next(1, conn.ReleaseAndGetAddressOf(), &fetched);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK || fetched == 0 || !conn)
            return S_OK;
        // Advise takes the connection out of the group it belongs to before binding it here, so
        // the merge moves connections and does not copy them. An S_FALSE from Advise means bound
        // with an incomplete replay and does not stop the loop.
        if (FAILED(hr = Advise(conn.Get())))
            return hr;
    }
}

// --------------------------------------------------------------- attributes

HRESULT CConnectionGroup::FindAttributes(GUID* pConnectionType, GUID* pContainerID,
                                         INT nContainerNum, GUID* pContainerGUID, GUID* pCategoryID,
                                         GUID* pCategoryClsid, GUID* pParameterType,
                                         std::uint32_t dwParameterNum,
                                         CONNECTION_ATTRIBUTES** ppAttributes,
                                         std::uint32_t* pulCount) {
    auto lock = Lock();
    ComPtr<IAutomationDoc> doc;
    // The result is ignored on purpose of the call's shape: without a document doc stays null and
    // is passed on so. The raw record pointers collected below are good for as long as the lock is
    // held.
    Document(&doc);
    std::vector<const CConnectionAttributes*> records;
    try {
        for (const auto& [id, record] : m_records)
            records.push_back(record.get());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return FindMatchingAttributes(records, doc.Get(), pConnectionType, pContainerID, nContainerNum,
                                  pContainerGUID, pCategoryID, pCategoryClsid, pParameterType,
                                  dwParameterNum, ppAttributes, pulCount);
}

HRESULT CConnectionGroup::DeleteAttributes() {
    auto lock = Lock();
    if (m_owner)
        for (const auto& [id, record] : m_records)
            m_owner->UnregisterAttributes(*record, this);
    m_records.clear();
    return S_OK;
}

// Looks at unbound records as well as bound ones, so a group can match through a saved record that
// has no connection yet. CollectMatchingConnections uses the same test but lists bound connections
// alone.
HRESULT CConnectionGroup::HasMatchingAttributes(const CConnectionAttributes& filter) {
    auto lock = Lock();
    for (const auto& [id, record] : m_records)
        if (!IsType(*record, CONNTYPE_HIDDEN) && CConnectionAttributes::Matches(*record, filter))
            return S_OK;
    return S_FALSE;
}

HRESULT CConnectionGroup::CollectMatchingConnections(const CConnectionAttributes& filter,
                                                     std::vector<IParamConnection*>& list) {
    auto lock = Lock();
    try {
        for (const auto& [id, record] : m_records) {
            if (IsType(*record, CONNTYPE_HIDDEN) ||
                !CConnectionAttributes::Matches(*record, filter))
                continue;
            auto conn = m_connections.find(id);
            // The pointers are put in the list without a reference, so they last only as long as
            // something else holds the connections. Matches are appended to whatever the list
            // already contains.
            if (id != GUID_NULL && conn != m_connections.end())
                list.push_back(conn->second.Get());
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// -------------------------------------------------------------------- values

HRESULT CConnectionGroup::GetValue(double* pdValue) {
    if (!pdValue)
        return E_POINTER;
    auto lock = Lock();
    // Without an envelope the stored value is the answer and no clock is needed, so this path
    // works even when there is no document.
    if (!m_envelope) {
        *pdValue = m_value;
        return S_OK;
    }
    std::int64_t now = 0;
    const HRESULT hr = Now(&now);
    if (FAILED(hr))
        return hr;
    return GetValueAt(now, pdValue);
}

HRESULT CConnectionGroup::GetOffsetValue(double* pdValue) {
    if (!pdValue)
        return E_POINTER;
    auto lock = Lock();
    // A negative m_initialOffset means that no offset has been set yet. The result is then S_FALSE
    // and *pdValue is left alone, so callers must start it at a value they can use, as Advise and
    // EnableGroup do with 0.0.
    if (m_initialOffset < 0.0)
        return S_FALSE;
    std::lock_guard offsetLock(m_offsetLock);
    *pdValue = m_offsetValue;
    return S_OK;
}

HRESULT CConnectionGroup::GetCurrentValue(double* pdValue) {
    if (!pdValue)
        return E_POINTER;
    auto lock = Lock();
    return m_offsetMode ? GetOffsetValue(pdValue) : GetValue(pdValue);
}

// Puts a value where the mode wants it. In offset mode the first value also becomes the initial
// offset: from unset, 0.3 sets both to 0.3, and a following 0.6 changes m_offsetValue alone.
// Otherwise m_value takes it and the state becomes live. The lock must be held.
void CConnectionGroup::StoreNotifiedValue(double value) {
    if (m_offsetMode) {
        std::lock_guard offsetLock(m_offsetLock);
        m_offsetValue = value;
        if (m_initialOffset < 0.0)
            m_initialOffset = value;
    } else {
        m_valueState = kValueLive;
        m_value = value;
    }
}

HRESULT CConnectionGroup::Notify(IParamConnection* pConn, double dValue,
                                 std::int32_t bForceNotify) {
    ComPtr<ITimeConvert> ts;
    HRESULT hr = TimeServer(&ts);
    if (FAILED(hr))
        return hr;
    auto lock = Lock();
    // A disabled group remembers the value and its time but tells no connection and no gang.
    // S_FALSE lets the sender see that.
    if (!m_enabled) {
        std::int64_t now = 0;
        if (FAILED(hr = ts->GetMidiRefTime(&now)))
            return hr;
        m_valueState = kValueLive;
        m_valueTime = now;
        if (m_offsetMode) {
            std::lock_guard offsetLock(m_offsetLock);
            m_offsetValue = dValue;
        } else {
            m_value = dValue;
        }
        return S_FALSE;
    }
    // Values that came from the gang are not sent back to it, which would go round in circles, and
    // those from SetNow stay within the group.
    const bool passToGang = pConn != kSourceSetNow && pConn != kSourceGang;

    // Decides whether this value opens a time-out punch. A registered time-out connection has that
    // right alone; with none registered, values from outside or from the gang have it. A null
    // source opens none.
    if (pConn && (pConn == m_timeoutConn.Get() ||
                  (!m_timeoutConn && (pConn == kSourceOutside || pConn == kSourceGang)))) {
        // A marker can't serve as a connection, so null is used as the timer's cookie. TimeExpired
        // then finds null equal to the empty m_timeoutConn and punches out, which closes the pair.
        IParamConnection* source = IsMarker(pConn) ? nullptr : pConn;
        if (m_owner && m_owner->GetTimeoutPunchEnable(nullptr) == S_OK) {
            // The timer is set again for each value while the punch is opened for the first one
            // only. A run of values thus makes one punch that ends after the last of them.
            ts->SetTimer(this, source, m_timeout);
            if (m_timeoutActive.load() == 0) {
                PunchIn(source, 0, PUNCH_NOW);
                m_timeoutActive.fetch_add(1);
            }
        }
    }

    // An armed group that is being rendered drops values that come without a punch: nothing is
    // stored and nobody is told. The time-out step has to run before this, because its PunchIn
    // raises the count and so lets the value through.
    if (m_recordArmed && m_punchInCount == 0) {
        ComPtr<IAutomationDoc> doc;
        if (FAILED(hr = Document(&doc)))
            return hr;
        AUTOMATION_RECORDMODE recordMode = AUTOMATION_RECORDMODE_TOUCH;
        if (FAILED(hr = doc->GetRecordMode(&recordMode)))
            return hr;
        if (m_renderState == kRendering && recordMode != AUTOMATION_RECORDMODE_DISABLED)
            return S_FALSE;
    }

    GUID sourceId = GUID_NULL;
    if (FAILED(hr = SourceId(pConn, &sourceId)))
        return hr;

    double current;
    if (m_offsetMode) {
        std::lock_guard offsetLock(m_offsetLock);
        current = m_offsetValue;
    } else {
        std::int64_t now = 0;
        if (FAILED(hr = ts->GetMidiRefTime(&now)))
            return hr;
        m_valueTime = now;
        current = m_value;
    }

    // An unchanged live value is not sent again unless the caller forces it. With 0.5 live,
    // another unforced 0.5 makes no calls but is still stored and marks the group dirty. The
    // comparison is exact, without a tolerance.
    if (!(m_valueState == kValueLive && current == dValue && !bForceNotify)) {
        // Stored before the calls go out, so a connection that asks the group during its callback
        // gets the new value. It is stored once more at the end, so that dValue stands even if a
        // callback changed it.
        StoreNotifiedValue(dValue);
        // With no punch running, an absolute value is wrapped in a punch for each connection, in
        // and out at the same time. Offset values are sent bare, as the group does not punch in
        // offset mode.
        const bool bracket = m_punchInCount == 0 && !m_offsetMode;
        for (const Member& m : Members()) {
            if (m.id == sourceId)
                continue;
            if (bracket)
                m.conn->OnPunchIn(m_valueTime, PUNCH_NOW);
            m.conn->OnNotify(dValue);
            if (bracket)
                m.conn->OnPunchOut(m_valueTime, PUNCH_NOW);
        }
        if (passToGang && m_gang) {
            ComPtr<IParamGangInternal> gang;
            if (SUCCEEDED(m_gang->QueryInterface(IID_PPV_ARGS(gang.ReleaseAndGetAddressOf()))) &&
                gang)
                gang->PropagateValue(this, dValue);
        }
    }
    StoreNotifiedValue(dValue);
    MarkDirty();
    return S_OK;
}

HRESULT CConnectionGroup::NotifyEx(IParamConnection* pConn, double dEnvelopeValue,
                                   double dValueOffset) {
    auto lock = Lock();
    m_value = dEnvelopeValue;
    {
        std::lock_guard offsetLock(m_offsetLock);
        m_offsetValue = dValueOffset;
    }
    // The send has to be forced: the value was stored just above, so Notify would find it equal to
    // the current one and could skip the connections.
    return Notify(pConn, m_offsetMode ? dValueOffset : dEnvelopeValue, TRUE);
}

HRESULT CConnectionGroup::Reset(IParamConnection* pConn) {
    auto lock = Lock();
    if (!m_enabled)
        return S_FALSE;
    GUID sourceId = GUID_NULL;
    if (FAILED(SourceId(pConn, &sourceId)))
        return E_FAIL;
    for (const Member& m : Members())
        if (m.id != sourceId)
            m.conn->OnReset();
    // The state changes but m_value keeps its number. GetValueAt no longer treats it as live, so
    // the envelope or the neutral value of a connection answers instead.
    if (m_valueState != kValueReset) {
        m_valueState = kValueReset;
        MarkDirty();
    }
    return S_OK;
}

HRESULT CConnectionGroup::SetNow(std::int64_t refTimePrev, std::int64_t refTimeNow) {
    auto lock = Lock();
    // Absolute values are needed for the move in time, so offset mode is switched off for the
    // length of the call. The guard below switches it on again on every way out, and as it is
    // declared after the lock it runs while the lock is still held.
    const bool wasOffset = m_offsetMode;
    if (wasOffset)
        SetNotifyMode(FALSE);
    struct RestoreMode {
        CConnectionGroup* group;
        bool restore;
        ~RestoreMode() {
            if (restore)
                group->SetNotifyMode(TRUE);
        }
    } restoreMode{this, wasOffset};

    double vPrev = 0.0;
    HRESULT hr = GetValueAt(refTimePrev, &vPrev);
    // S_FALSE ends the call as well, since it means that no value is known for the earlier time
    // and there is nothing to send.
    if (hr != S_OK)
        return hr;
    std::int64_t t = refTimeNow;
    double vNow = 0.0;
    const HRESULT r = GetAutomationValueAt(&t, &vNow);
    if (FAILED(r))
        return r;

    const bool forward = refTimePrev <= refTimeNow;
    double value = vPrev;
    // Picks the envelope's new value only if the move passed the point that gives it. Forward from
    // 100 to 200, an answer for time 150 counts, while one for 50 was in force already and vPrev
    // is sent. Without an envelope, or when it has no authority, vPrev stays as well. Equal times
    // count as forward and give vPrev.
    if (r == kNoEnvelope || !m_envelopeAuthority || (forward && r == S_FALSE)) {
        value = vPrev;
    } else if (forward) {
        if (refTimePrev <= t && t <= refTimeNow && refTimePrev != refTimeNow)
            value = vNow;
    } else if (r == S_FALSE) {
        if (t <= refTimePrev)
            value = vNow;
    } else {
        // Moving back, the point in force at the earlier position tells whether one was crossed.
        // From 200 to 100, a point at 150 lies between them and vNow is sent; a point at 80 holds
        // for both positions and vPrev remains.
        std::int64_t t2 = refTimePrev;
        double ignored = 0.0;
        if (FAILED(hr = GetAutomationValueAt(&t2, &ignored)))
            return hr;
        if (t2 >= refTimeNow)
            value = vNow;
    }
    return Notify(kSourceSetNow, value, FALSE);
}

HRESULT CConnectionGroup::EnableGroup(std::int32_t bEnabled) {
    auto lock = Lock();
    const bool enable = bEnabled != 0;
    if (enable == m_enabled)
        return S_OK;
    // The flag is set before the calls, because the Notify further down would otherwise still
    // treat the group as disabled.
    m_enabled = enable;
    MarkDirty();
    if (!enable && m_gang)
        m_gang->Unadvise(this);
    const MemberList members = Members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A refusal leaves the group disabled whichever way it was going, and the members already
        // told hear FALSE. This way they agree with m_enabled.
        if (FAILED(members[i].conn->OnEnableGroup(enable))) {
            for (std::size_t j = 0; j < i; ++j)
                members[j].conn->OnEnableGroup(FALSE);
            m_enabled = false;
            return E_FAIL;
        }
    }
    if (enable) {
        // The value may have changed while the group was disabled, as Notify stores it then
        // without telling anyone. It is therefore sent to all members with a null source, and
        // forced because it equals the stored one.
        double value = 0.0;
        if (SUCCEEDED(GetCurrentValue(&value)))
            Notify(nullptr, value, TRUE);
    } else if (m_renderState == kRendering) {
        // The group no longer sends, so what it sent must not play on; the
        // public FlushEnvelope refuses a disabled group, hence the direct path.
        FlushToConnections(nullptr, 0, kEndOfTime);
    }
    return S_OK;
}

HRESULT CConnectionGroup::SetNotifyMode(std::int32_t bIsOffsetMode) {
    auto lock = Lock();
    const bool offset = bIsOffsetMode != 0;
    // While the group is armed, a request is remembered for EnableRecord to carry out on
    // disarming. A request for offset mode ends here with S_FALSE; one for absolute mode goes on,
    // as that is the mode recording uses.
    if (m_recordArmed) {
        m_deferredOffsetMode = offset;
        if (offset)
            return S_FALSE;
    }
    if (offset != m_offsetMode) {
        if (m_owner)
            m_owner->ChangeOffsetModeCount(offset);
        m_offsetMode = offset;
        MarkDirty();
    }
    // The members are told even when the mode did not change, so the call can also be used to
    // bring them back in step.
    for (const Member& m : Members())
        m.conn->OnModeChange(m_offsetMode);
    return S_OK;
}

HRESULT CConnectionGroup::GetNotifyMode(std::int32_t* pbIsOffsetMode) {
    if (!pbIsOffsetMode)
        return E_POINTER;
    auto lock = Lock();
    *pbIsOffsetMode = m_offsetMode ? 1 : 0;
    return S_OK;
}

HRESULT CConnectionGroup::SetInitialOffset(double dValue) {
    if (!(dValue >= 0.0 && dValue <= 1.0))
        return E_INVALIDARG;
    auto lock = Lock();
    // The first offset wins and later calls get S_FALSE. This holds too when the first one came
    // through Notify, because StoreNotifiedValue sets m_initialOffset.
    if (m_initialOffset >= 0.0)
        return S_FALSE;
    if (dValue != m_initialOffset) {
        // Set before Notify is called, so that StoreNotifiedValue finds an initial offset in place
        // and leaves it alone.
        m_initialOffset = dValue;
        if (m_offsetMode) {
            Notify(nullptr, dValue, FALSE);
        } else {
            std::lock_guard offsetLock(m_offsetLock);
            m_offsetValue = dValue;
        }
        MarkDirty();
    }
    return S_OK;
}

// Builds a name from the bound connections: the parameter name of the best type by TypeRank, then
// the container's name. With a widget called "Level" and an audio connection called "Gain", audio
// has rank 1 against 4, so "Gain" is used, giving "Gain Track" if the container's name is "Track".
// S_FALSE means that no connection gave a name.
HRESULT CConnectionGroup::GetDisplayText(LPWSTR* ppwsz) {
    if (!ppwsz)
        return E_POINTER;
    *ppwsz = nullptr;
    auto lock = Lock();
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = Document(&doc);
    if (FAILED(hr))
        return hr;
    std::u16string text;
    int textRank = 6;  // rank of the held text; 6: none
    std::optional<GUID> containerId;
    for (const auto& [id, record] : m_records) {
        if (!IsBound(id))
            continue;  // a saved record without its connection names nothing
        const CConnectionAttributes::Fields fields = record->GetFields();
        containerId = AtomToGuid(fields.containerId);
        const int rank = TypeRank(fields.connectionType);
        // A lower rank number wins, and among equal ranks the later record replaces the earlier
        // one.
        if (rank > textRank || (rank == 5 && textRank < 5))
            continue;
        LPWSTR raw = nullptr;
        // The index operator would add an empty connection for an unknown GUID, so this line
        // relies on the IsBound test at the top of the loop.
        if (FAILED(m_connections[id]->GetParameterName(&raw))) {
            CoTaskMemFree(raw);
            continue;
        }
        std::u16string name = TakeTaskMemString(raw);
        if (name.empty())
            continue;
        text = std::move(name);
        textRank = rank;
    }
    if (text.empty())
        return S_FALSE;
    if (containerId) {
        const std::u16string container = ContainerName(*containerId);
        if (!container.empty())
            text += u" " + container;
    }
    *ppwsz = CopyToTaskMem(text);
    return *ppwsz ? S_OK : E_OUTOFMEMORY;
}

HRESULT CConnectionGroup::GetDefaultValue(double* pdValue) {
    if (!pdValue)
        return E_POINTER;
    auto lock = Lock();
    std::optional<double> byRank[5];
    for (const auto& [id, record] : m_records) {
        if (!IsBound(id))
            continue;
        const int rank = TypeRank(record->GetFields().connectionType);
        // The test for 5 must come first, as the array ends at index 4. Within a rank the first
        // connection that answers with S_OK is kept; one that doesn't leaves the place open for
        // the next.
        if (rank == 5 || byRank[rank])
            continue;
        double neutral = 0.5;
        if (m_connections[id]->GetNeutralValue(&neutral) != S_OK)
            continue;
        // Nothing ranks above audio, so its value is returned at once. Ranks 2 to 4 have to wait
        // until the loop has seen all records.
        if (rank == 1) {
            *pdValue = neutral;
            return S_OK;
        }
        byRank[rank] = neutral;
    }
    for (int rank = 2; rank <= 4; ++rank) {
        if (byRank[rank]) {
            *pdValue = *byRank[rank];
            return S_OK;
        }
    }
    // *pdValue is not written in this case, and S_FALSE still passes a FAILED test, so callers
    // need a starting value of their own.
    return S_FALSE;
}

// ---------------------------------------------------------------- envelopes

HRESULT CConnectionGroup::HasEnvelope() {
    auto lock = Lock();
    return m_envelope ? S_OK : S_FALSE;
}

HRESULT CConnectionGroup::SetScrubState(std::int32_t nState) {
    if (nState != 0 && nState != 1)
        return E_INVALIDARG;
    auto lock = Lock();
    m_scrubState = nState;
    return S_OK;
}

HRESULT CConnectionGroup::GetScrubState(std::int32_t* pnState) {
    if (!pnState)
        return E_POINTER;
    auto lock = Lock();
    *pnState = m_scrubState;
    return S_OK;
}

// Asks the bound envelope for its value at *prt and writes back the time that the answer belongs
// to, which callers compare with the time they asked for. S_OK means a value in force, S_FALSE
// that the envelope has none as yet in force there, and kNoEnvelope that there is none to ask; the
// last leaves both arguments as they were.
HRESULT CConnectionGroup::GetAutomationValueAt(std::int64_t* prt, double* pdValue) {
    if (!prt || !pdValue)
        return E_POINTER;
    auto lock = Lock();
    ComPtr<IParamConnectionEnvelope> envelope;
    for (const auto& [id, record] : m_records) {
        if (!IsType(*record, CONNTYPE_ENVELOPE))
            continue;
        auto conn = m_connections.find(id);
        if (id != GUID_NULL && conn != m_connections.end())
            conn->second->QueryInterface(IID_PPV_ARGS(envelope.ReleaseAndGetAddressOf()));
        break;
    }
    if (!envelope)
        return kNoEnvelope;
    std::int64_t t = *prt;
    double v = 0.0;
    const HRESULT r = envelope->GetValueAt(&t, &v);
    if (r == S_OK) {
        // A negative time with S_OK is reported as S_FALSE with kEndOfTime and 0.0, so callers
        // have one form of "no value" to deal with.
        if (t < 0) {
            *prt = kEndOfTime;
            *pdValue = 0.0;
            return S_FALSE;
        }
        *prt = t;
        *pdValue = v;
        return S_OK;
    }
    if (r == S_FALSE) {
        *prt = t;
        *pdValue = t == kEndOfTime ? 0.0 : v;
        return S_FALSE;
    }
    // kNoEnvelope has to be a success code other than S_OK and S_FALSE: SetNow and GetValueAt sort
    // out failures first and only then look for it.
    return FAILED(r) ? r : kNoEnvelope;
}

HRESULT CConnectionGroup::DefaultFallback(double* pdValue) {
    if (m_valueState == kValueLive) {
        *pdValue = m_value;
        return S_OK;
    }
    return GetDefaultValue(pdValue);
}

// Chooses the value for a time, in this order: the live or neutral value when the envelope has no
// say, the held value during a punch, the loop case, and last the newer of live value and envelope
// point. The call can change the state, as the loop case hands control back to the envelope.
HRESULT CConnectionGroup::GetValueAt(std::int64_t rt, double* pdValue) {
    if (!pdValue)
        return E_POINTER;
    auto lock = Lock();
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = Document(&doc);
    if (FAILED(hr))
        return hr;
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    if (FAILED(hr = doc->GetAutomationMode(&mode)))
        return hr;
    if (mode == AUTOMATION_MODE_LIVE || !m_envelopeAuthority)
        return DefaultFallback(pdValue);
    if (m_punchInCount > 0) {
        *pdValue = m_valueState == kValueLive ? m_value : m_punchValue;
        return S_OK;
    }
    double v = 0.0;
    // A time before that of the live value means, in a loop, that playback has gone round. The
    // envelope is asked what was in force at the live value's time: with a value set at 900 and rt
    // 100, a point at 500 gives control back to the envelope, while a point at 50 shows nothing
    // new since rt and the live value stays.
    if (m_loop && m_valueState == kValueLive && rt < m_valueTime) {
        std::int64_t t = m_valueTime;
        HRESULT r = GetAutomationValueAt(&t, &v);
        if (FAILED(r))
            return r;
        if (r != S_OK || t < rt) {
            *pdValue = m_value;
            return S_OK;
        }
        t = rt;
        if (FAILED(r = GetAutomationValueAt(&t, &v)))
            return r;
        *pdValue = v;
        m_valueState = kValueEnvelope;
        return S_OK;
    }
    if (rt == m_valueTime && m_valueState == kValueLive) {
        *pdValue = m_value;
        return S_OK;
    }
    std::int64_t t = rt;
    const HRESULT r = GetAutomationValueAt(&t, &v);
    if (FAILED(r))
        return r;
    // The live value holds until the envelope reaches a newer point. Set at 400, it beats a point
    // at 300 but not one at 450. For S_FALSE the comparison is the other way round, so with t at
    // kEndOfTime the live value stays.
    const bool live = m_valueState == kValueLive;
    if (r == S_OK)
        *pdValue = (live && m_valueTime >= t) ? m_value : v;
    else if (r == S_FALSE)
        *pdValue = (live && m_valueTime <= t) ? m_value : v;
    else
        return DefaultFallback(pdValue);
    return S_OK;
}

// Finds out whether the value must be set anew when playback returns to the loop start, and leaves
// it in m_loopStartValue. A point exactly at the start needs no help. With a loop from 100 to 500
// and the point at 40 in force at both ends, nothing changed on the way and no jump is needed; if
// 300 is in force at the end, it is.
void CConnectionGroup::ComputeLoopJump() {
    m_loopJump = false;
    std::int64_t t = m_loopStart;
    const HRESULT r = GetAutomationValueAt(&t, &m_loopStartValue);
    if (r == S_FALSE) {
        m_loopJump = true;
    } else if (r == S_OK && t != m_loopStart) {
        std::int64_t t2 = m_loopEnd;
        double ignored = 0.0;
        m_loopJump = !(GetAutomationValueAt(&t2, &ignored) == S_OK && t2 == t);
    }
}

HRESULT CConnectionGroup::InitRender() {
    auto lock = Lock();
    if (!m_enabled)
        return S_FALSE;
    if (m_renderState != kRenderIdle)
        return E_UNEXPECTED;
    if (!m_envelope)
        return S_FALSE;
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = Document(&doc);
    if (FAILED(hr))
        return hr;
    AUTOMATION_RENDERMODE renderMode = AUTOMATION_RENDERMODE_NONE;
    if (FAILED(hr = doc->GetRenderMode(&renderMode)))
        return hr;
    // Cleared until the checks below have passed. A group that is turned away in them keeps it
    // false, and GetValueAt then answers without the envelope.
    m_envelopeAuthority = false;
    const auto has = [&](AUTOMATION_RENDERMODE bit) { return (renderMode & bit) != 0; };
    if (renderMode != AUTOMATION_RENDERMODE_ALL) {
        GUID containerId = GUID_NULL, containerGuid = GUID_NULL;
        INT containerNum = kNoContainer;
        if (FAILED(hr = m_envelope->GetContainerAttributes(&containerId, &containerNum,
                                                           &containerGuid)))
            return hr;
        // Unless everything is rendered, the envelope's container must be one of the kinds asked
        // for: a track envelope needs the TRACK bit, and so on. An envelope in another kind of
        // container keeps the group out of the pass.
        const bool rendersHere =
            (has(AUTOMATION_RENDERMODE_CLIP) && containerId == CONTAINER_CLIP) ||
            (has(AUTOMATION_RENDERMODE_TRACK) && containerId == CONTAINER_TRACK) ||
            (has(AUTOMATION_RENDERMODE_BUS) && containerId == CONTAINER_BUS);
        if (!rendersHere)
            return S_FALSE;
    }
    if (!(has(AUTOMATION_RENDERMODE_EFFECTS) && has(AUTOMATION_RENDERMODE_MIXER)) &&
        !m_connections.empty()) {
        for (const Member& m : Members()) {
            GUID type = GUID_NULL;
            if (FAILED(hr = m.conn->GetConnectionType(&type)))
                return hr;
            if (type != CONNTYPE_AUDIO)
                continue;
            GUID category = GUID_NULL, clsid = GUID_NULL;
            if (FAILED(hr = m.conn->GetCategoryAttributes(&category, &clsid)))
                return hr;
            // A mixer parameter is let in by the mixer, clip or track bit, anything else only by
            // the effects bit. One audio connection that does not pass keeps the whole group out.
            const bool allowed = category == CATEGORY_MIXER ? (has(AUTOMATION_RENDERMODE_MIXER) ||
                                                               has(AUTOMATION_RENDERMODE_CLIP) ||
                                                               has(AUTOMATION_RENDERMODE_TRACK))
                                                            : has(AUTOMATION_RENDERMODE_EFFECTS);
            if (!allowed)
                return S_FALSE;
        }
    }
    m_envelopeAuthority = true;
    if (FAILED(hr = doc->GetLoopProperties(&m_loop, &m_loopStart, &m_loopEnd)))
        return hr;
    if (m_loop)
        ComputeLoopJump();
    // Set as the last step, so a failure further up leaves the group idle and InitRender can be
    // called again.
    m_renderState = kRendering;
    return S_OK;
}

HRESULT CConnectionGroup::SendEnvelope(std::int64_t refTimeStart, std::int64_t refTimeEnd,
                                       std::uint32_t* pcPoints, _MP_ENVELOPE_SEGMENT** ppEnvelope,
                                       SEND_TYPE eSendType) {
    if (!pcPoints || !ppEnvelope)
        return E_POINTER;
    auto lock = Lock();
    if (m_renderState != kRendering)
        return E_UNEXPECTED;
    if (!m_enabled)
        return S_FALSE;
    if (eSendType == LOOP && !m_loop)
        return E_UNEXPECTED;
    if (!m_envelope) {
        // The position moves on even without an envelope, so that an envelope bound later in the
        // pass has the right end for ResendEnvelope.
        m_sentUpTo = refTimeEnd;
        return S_FALSE;
    }
    HRESULT hr;
    std::uint32_t prefilled = 0;
    if (eSendType == PREROLL) {
        std::int64_t t = refTimeStart;
        double v = 0.0;
        const HRESULT r = GetAutomationValueAt(&t, &v);
        if (FAILED(r))
            return r;
        // The value at the start of the window comes from an earlier point, which the window
        // itself does not contain. A jump segment with that point's time and value goes in front,
        // so that the receivers start at the right level.
        if (r == S_OK && t != refTimeStart) {
            if (FAILED(hr = EnsureFirstEntry(pcPoints, ppEnvelope)))
                return hr;
            (*ppEnvelope)[0] = JumpSegment(t, v);
            prefilled = 1;
        }
    } else if (eSendType == LOOP) {
        // Worked out again on each loop pass, because the envelope may have been edited since the
        // last one.
        ComputeLoopJump();
        if (m_loopJump) {
            if (FAILED(hr = EnsureFirstEntry(pcPoints, ppEnvelope)))
                return hr;
            (*ppEnvelope)[0] = JumpSegment(m_loopStart, m_loopStartValue);
            prefilled = 1;
        }
    }
    // The last argument says how many entries at the front are already in use, so that the
    // envelope's segments follow the jump instead of overwriting it.
    if (FAILED(hr = m_envelope->GetEnvelope(refTimeStart, refTimeEnd, pcPoints, ppEnvelope,
                                            prefilled)))
        return hr;
    // The envelope is named as the source, so AddEnvelope does not send its own segments back to
    // it.
    if (FAILED(hr =
                   AddEnvelope(m_envelope.Get(), *pcPoints, *ppEnvelope, refTimeStart, refTimeEnd)))
        return hr;
    // Moved only after the segments went out, since ResendEnvelope takes this as the end of what
    // the connections have received.
    m_sentUpTo = refTimeEnd;
    return S_OK;
}

HRESULT CConnectionGroup::EndRender() {
    auto lock = Lock();
    // The loop data is cleared and authority is restored before the value is read below, so
    // GetValue sees the envelope as it is outside a pass and skips the loop case.
    m_loopStartValue = 0.0;
    m_envelopeAuthority = true;
    m_renderState = kRenderEnding;
    m_loop = 0;
    m_loopStart = m_loopEnd = 0;
    m_sentUpTo = 0;
    std::int64_t now = 0;
    const HRESULT hr = Now(&now);
    if (FAILED(hr)) {
        // The pass is over either way; a group left ending could never
        // render again.
        m_renderState = kRenderIdle;
        return hr;
    }
    // The value at the stopping point becomes the live one with the present time, so the group
    // holds its level after the pass. Starting from m_value covers the case where GetValue fails
    // or succeeds without writing a value.
    double value = m_value;
    if (SUCCEEDED(GetValue(&value)))
        m_value = value;
    m_valueTime = now;
    m_valueState = kValueLive;
    m_renderState = kRenderIdle;
    return S_OK;
}

// Fetches the segments from start to end into the group's reusable buffer and sends them to pConn
// alone, or to the members when pConn is null. reportedStart is the start that the receivers are
// told and may differ from the one asked for. The buffer belongs to the group and is freed in its
// destructor.
HRESULT CConnectionGroup::SendWindow(IParamConnection* pConn, std::int64_t start, std::int64_t end,
                                     std::int64_t reportedStart, std::uint32_t prefilled) {
    HRESULT hr = m_envelope->GetEnvelope(start, end, &m_resendCount, &m_resendBuffer, prefilled);
    if (FAILED(hr))
        return hr;
    hr = pConn ? pConn->OnAddEnvelope(m_resendCount, m_resendBuffer, reportedStart, end)
               : AddEnvelope(nullptr, m_resendCount, m_resendBuffer, reportedStart, end);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CConnectionGroup::ResendEnvelope(IParamConnection* pConn, std::int64_t refTimeStart) {
    // One lock serves the document and its renderer, so the renderer calling
    // back into this group re-enters it rather than waiting.
    auto lock = Lock();
    if (!m_envelope)
        return S_FALSE;
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = Document(&doc);
    if (FAILED(hr))
        return hr;
    ComPtr<IAutomationRenderer> renderer;
    if (FAILED(hr = doc->QueryInterface(IID_PPV_ARGS(renderer.ReleaseAndGetAddressOf()))))
        return hr;
    if (renderer->IsRendering() != S_OK)
        return S_FALSE;
    // A group outside the pass is offered to the renderer first. That call can come back into this
    // group, which is why m_envelope is looked at again right after it.
    if (m_renderState != kRendering && renderer->AddRenderGroup(this) != S_OK)
        return S_FALSE;
    if (!m_envelope)
        return S_FALSE;

    const std::int64_t s = refTimeStart;
    const std::int64_t u = m_sentUpTo;
    // Without a loop, what lies between the requested start and the position already sent is one
    // piece.
    if (s <= u && !m_loop)
        return SendWindow(pConn, s, u, s, 0);
    // The pass has gone round the loop, so the stretch is in two pieces. With a loop from 100 to
    // 500, s at 450 and 200 sent so far, 450 to 500 goes out here and 100 to 200 with the last
    // call.
    if (s > u && m_loop) {
        if (FAILED(hr = SendWindow(pConn, s, m_loopEnd, s, 0)))
            return hr;
    }
    if (m_loop)
        ComputeLoopJump();
    else
        m_loopJump = false;
    std::uint32_t prefilled = 0;
    // The jump goes into the group's own buffer at index 0, and SendWindow is told so through
    // prefilled. It must be written after the first SendWindow call, which uses the same buffer.
    if (m_loopJump) {
        if (FAILED(EnsureFirstEntry(&m_resendCount, &m_resendBuffer)))
            return E_OUTOFMEMORY;
        m_resendBuffer[0] = JumpSegment(m_loopStart, m_loopStartValue);
        prefilled = 1;
    }
    return SendWindow(pConn, std::min(s, m_loopStart), u, m_loopStart, prefilled);
}

HRESULT CConnectionGroup::AddEnvelope(IParamConnection* pConn, std::uint32_t cPoints,
                                      _MP_ENVELOPE_SEGMENT* pEnvelope, std::int64_t refTimeStart,
                                      std::int64_t refTimeEnd) {
    auto lock = Lock();
    if (!m_enabled)
        return S_FALSE;
    // Tested before the pointer, so no segments with a null array is a valid call that does
    // nothing.
    if (cPoints == 0)
        return S_OK;
    if (!pEnvelope)
        return E_POINTER;
    GUID sourceId = GUID_NULL;
    if (FAILED(SourceId(pConn, &sourceId)))
        return E_FAIL;
    for (const Member& m : Members())
        if (m.id != sourceId)
            m.conn->OnAddEnvelope(cPoints, pEnvelope, refTimeStart, refTimeEnd);
    return S_OK;
}

// Sends the flush without asking whether the group is enabled, which EnableGroup needs because it
// has cleared the flag by then. The caller holds the lock. FlushEnvelope is the same with that
// check in front.
HRESULT CConnectionGroup::FlushToConnections(IParamConnection* pConn, std::int64_t start,
                                             std::int64_t end) {
    GUID sourceId = GUID_NULL;
    if (FAILED(SourceId(pConn, &sourceId)))
        return E_FAIL;
    for (const Member& m : Members())
        if (m.id != sourceId)
            m.conn->OnFlushEnvelope(start, end);
    return S_OK;
}

HRESULT CConnectionGroup::FlushEnvelope(IParamConnection* pConn, std::int64_t refTimeStart,
                                        std::int64_t refTimeEnd) {
    auto lock = Lock();
    if (!m_enabled)
        return S_FALSE;
    return FlushToConnections(pConn, refTimeStart, refTimeEnd);
}

// ------------------------------------------- recording, punch and snapshot

bool CConnectionGroup::HoldsRecordOfType(const GUID& type) const {
    for (const auto& [id, record] : m_records)
        if (IsType(*record, type))
            return true;
    return false;
}

// The one place that writes m_recordArmed. It tells the owner on a real change alone, so each
// armed group counts once and the destructor can take exactly one off.
void CConnectionGroup::SetRecordArmed(bool armed) {
    if (armed == m_recordArmed)
        return;
    m_recordArmed = armed;
    if (m_owner)
        m_owner->ChangeRecordEnabledCount(armed);
}

HRESULT CConnectionGroup::EnableRecord(std::int32_t bEnabled) {
    auto lock = Lock();
    // One connection or saved record of this type keeps the whole group from being armed, with
    // S_FALSE rather than an error.
    if (HoldsRecordOfType(CONNTYPE_NORECORD))
        return S_FALSE;
    const bool arm = bEnabled != 0;
    if (arm == m_recordArmed)
        return S_OK;
    // Recording needs the group to send values, so a disabled group is enabled first.
    if (!m_enabled) {
        const HRESULT hr = EnableGroup(TRUE);
        if (FAILED(hr))
            return hr;
    }
    SetRecordArmed(arm);
    MarkDirty();
    const MemberList members = Members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        // On a refusal the members already told are disarmed and the group ends up disarmed, even
        // if the call was meant to disarm it.
        if (FAILED(members[i].conn->OnEnableRecord(arm))) {
            for (std::size_t j = 0; j < i; ++j)
                members[j].conn->OnEnableRecord(FALSE);
            SetRecordArmed(false);
            return E_FAIL;
        }
    }
    if (arm) {
        // While armed the group records absolute values; a request for offset
        // mode waits until it is disarmed.
        const bool wasOffset = m_offsetMode;
        SetNotifyMode(FALSE);
        m_deferredOffsetMode = wasOffset;
    } else {
        // The armed flag was cleared above, so SetNotifyMode now accepts offset mode.
        SetNotifyMode(m_deferredOffsetMode);
    }
    return S_OK;
}

HRESULT CConnectionGroup::IsRecordEnabled() {
    auto lock = Lock();
    return m_recordArmed ? S_OK : S_FALSE;
}

HRESULT CConnectionGroup::InitRecord() {
    auto lock = Lock();
    if (!m_recordArmed)
        return E_UNEXPECTED;
    const MemberList members = Members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        // If one member can't start, those before it are ended again, so no connection is left
        // recording alone.
        if (FAILED(members[i].conn->OnInitRecord())) {
            for (std::size_t j = 0; j < i; ++j)
                members[j].conn->OnEndRecord();
            return E_FAIL;
        }
    }
    return S_OK;
}

HRESULT CConnectionGroup::EndRecord() {
    auto lock = Lock();
    if (!m_recordArmed)
        return E_UNEXPECTED;
    bool envelopeEnded = false;
    // Each member is ended whatever the others return. S_OK is kept for the case where a
    // connection with an envelope interface finished with S_OK; S_FALSE says that there was none
    // and is not an error.
    for (const Member& m : Members()) {
        const HRESULT hr = m.conn->OnEndRecord();
        ComPtr<IParamConnectionEnvelope> envelope;
        if (hr == S_OK &&
            SUCCEEDED(m.conn->QueryInterface(IID_PPV_ARGS(envelope.GetAddressOf()))) && envelope)
            envelopeEnded = true;
    }
    return envelopeEnded ? S_OK : S_FALSE;
}

void CConnectionGroup::PassPunchToGang(bool in, std::int64_t refTime, PUNCH_TYPE ePunch) {
    if (!m_gang)
        return;
    ComPtr<IParamGangInternal> gang;
    if (FAILED(m_gang->QueryInterface(IID_PPV_ARGS(gang.GetAddressOf()))) || !gang)
        return;
    if (in)
        gang->PropagatePunchIn(this, refTime, ePunch);
    else
        gang->PropagatePunchOut(this, refTime, ePunch);
}

HRESULT CConnectionGroup::PunchIn(IParamConnection* pConn, std::int64_t refTimeStart,
                                  PUNCH_TYPE ePunch) {
    auto lock = Lock();
    if (m_offsetMode)
        return S_FALSE;
    GUID sourceId = GUID_NULL;
    HRESULT hr = SourceId(pConn, &sourceId);
    if (FAILED(hr))
        return hr;
    ComPtr<ITimeConvert> ts;
    if (FAILED(hr = TimeServer(&ts)))
        return hr;
    std::int64_t t = 0;
    if (FAILED(hr = ts->GetMidiRefTime(&t)))
        return hr;
    // Counted after the last step that can fail, so a failing call leaves no open punch. Punches
    // nest: the first one reaches the connections, further ones just raise the count, and the gang
    // is told of each.
    ++m_punchInCount;
    if (m_punchInCount == 1) {
        // Without a live value the punch starts from what the envelope gives at this moment. With
        // 0.4 there, m_value and m_punchValue become 0.4, and GetValueAt returns that until a new
        // value arrives.
        if (m_valueState != kValueLive) {
            std::int64_t t2 = t;
            double v = 0.0;
            // Only a value an envelope answered counts; "no envelope" leaves
            // the value as it was.
            const HRESULT r = GetAutomationValueAt(&t2, &v);
            if (r == S_OK || r == S_FALSE) {
                m_punchValue = v;
                m_value = v;
            }
        }
        m_valueState = kValueLive;
        m_valueTime = t;
        // The connections always punch at the current time; the caller's time
        // only travels on to the gang.
        for (const Member& m : Members())
            if (m.id != sourceId)
                m.conn->OnPunchIn(t, ePunch);
    }
    // A punch that came from the gang is not sent back to it; PunchOut does the same.
    if (pConn != kSourceGang)
        PassPunchToGang(true, refTimeStart, ePunch);
    return S_OK;
}

HRESULT CConnectionGroup::PunchOut(IParamConnection* pConn, std::int64_t refTimeEnd,
                                   PUNCH_TYPE ePunch) {
    auto lock = Lock();
    if (m_offsetMode)
        return S_FALSE;
    GUID sourceId = GUID_NULL;
    HRESULT hr = SourceId(pConn, &sourceId);
    if (FAILED(hr))
        return hr;
    ComPtr<IAutomationDoc> doc;
    if (FAILED(hr = Document(&doc)))
        return hr;
    ComPtr<ITimeConvert> ts;
    if (FAILED(hr = TimeServer(&ts)))
        return hr;
    AUTOMATION_MODE mode = AUTOMATION_MODE_READWRITE;
    // The failing call may have written to mode, so it is set again. An unknown mode is treated as
    // one in which the envelope can take over below.
    if (FAILED(doc->GetAutomationMode(&mode)))
        mode = AUTOMATION_MODE_READWRITE;
    std::int64_t t = 0;
    if (FAILED(hr = ts->GetMidiRefTime(&t)))
        return hr;
    // The count stops at 0. From 2 to 1 the connections hear nothing, from 1 to 0 they are punched
    // out, and a punch-out without a punch-in also reaches them, as the count is 0 then.
    if (m_punchInCount > 0)
        --m_punchInCount;
    if (m_punchInCount == 0) {
        for (const Member& m : Members())
            if (m.id != sourceId)
                m.conn->OnPunchOut(t, ePunch);
        m_valueTime = t;
        if (mode != AUTOMATION_MODE_LIVE) {
            std::int64_t t2 = t;
            double v = 0.0;
            // The envelope takes over at once only if it has a point exactly at this time.
            // Otherwise the value stays live from here, and GetValueAt holds it until the envelope
            // comes to a newer point.
            if (GetAutomationValueAt(&t2, &v) == S_OK && t2 == m_valueTime)
                m_valueState = kValueEnvelope;
        }
    }
    if (pConn != kSourceGang)
        PassPunchToGang(false, refTimeEnd, ePunch);
    return S_OK;
}

// The time-out connection is swapped under the group's lock: Notify compares
// against it and hands it to the timer as the cookie, and TimeExpired punches
// out through it, so an unlocked swap could release it while they use it.
HRESULT CConnectionGroup::SetTimeoutPunch(IParamConnection* pConn, std::int32_t bState,
                                          INT nTimeoutMilisecs) {
    ComPtr<IParamConnection> previous;  // released after the lock
    auto lock = Lock();
    if (bState) {
        m_timeout = nTimeoutMilisecs;
        // S_FALSE reports that another registration was replaced, S_OK that the place was free.
        // When clearing, only the registered connection can give up its place; for others S_FALSE
        // means that nothing changed.
        const bool replaced = m_timeoutConn != nullptr;
        previous = std::move(m_timeoutConn);
        m_timeoutConn = pConn;
        return replaced ? S_FALSE : S_OK;
    }
    if (pConn && m_timeoutConn.Get() == pConn) {
        previous = std::move(m_timeoutConn);
        return S_OK;
    }
    return S_FALSE;
}

HRESULT CConnectionGroup::GetTimeoutPunch(IParamConnection* pConn, std::int32_t* pbState,
                                          INT* pnTimeoutMilisecs) {
    if (!pbState || !pnTimeoutMilisecs)
        return E_POINTER;
    auto lock = Lock();
    // The time is written only for the registered connection; for others the state is 0 and
    // *pnTimeoutMilisecs stays as it was.
    if (pConn && m_timeoutConn.Get() == pConn) {
        *pbState = 1;
        *pnTimeoutMilisecs = m_timeout;
    } else {
        *pbState = 0;
    }
    return S_OK;
}

HRESULT CConnectionGroup::TimeExpired(void* vpCookie) {
    ComPtr<IParamConnectionGroup> self(this);
    {
        auto lock = Lock();
        // The cookie is only compared, not used as an object. A null cookie, which Notify sets for
        // outside and gang values, matches when no time-out connection is registered; one from a
        // connection that has since been replaced does not, and no punch-out is made for it.
        if (vpCookie == static_cast<void*>(m_timeoutConn.Get())) {
            ComPtr<IParamConnection> source = m_timeoutConn;
            PunchOut(source.Get(), 0, PUNCH_NOW);
        }
    }
    // A stray or late expiry must not take the count below zero, or the next
    // touch would never punch in again.
    std::int32_t active = m_timeoutActive.load();
    // When the exchange fails, active is loaded with the present count and the test runs again.
    // The weak form may fail without a reason, so the loop is needed even with a single thread. At
    // 0 the next value in Notify opens a new punch.
    while (active > 0 && !m_timeoutActive.compare_exchange_weak(active, active - 1)) {
    }
    return S_OK;
}

HRESULT CConnectionGroup::Snapshot() {
    ComPtr<IEnumParamConnections> connections;
    HRESULT hr = EnumParamConnections(connections.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // Gathers the envelopes of tracks and buses before anything is changed, so a group without one
    // returns S_OK and is not armed at all. The list holds references, so the envelopes stay alive
    // through the recording below.
    std::vector<ComPtr<IParamConnectionEnvelope>> envelopes;
    for (;;) {
        ComPtr<IParamConnection> conn;
        std::uint32_t fetched = 0;
        if (connections->Next(1, conn.GetAddressOf(), &fetched) != S_OK || !conn)
            break;
        GUID type = GUID_NULL;
        if (FAILED(conn->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE)
            continue;
        GUID container = GUID_NULL;
        INT number = 0;
        GUID containerGuid = GUID_NULL;
        if (FAILED(conn->GetContainerAttributes(&container, &number, &containerGuid)) ||
            (container != CONTAINER_TRACK && container != CONTAINER_BUS))
            continue;
        ComPtr<IParamConnectionEnvelope> envelope;
        if (SUCCEEDED(conn->QueryInterface(IID_PPV_ARGS(envelope.GetAddressOf()))) && envelope)
            envelopes.push_back(std::move(envelope));
    }
    if (envelopes.empty())
        return S_OK;

    auto lock = Lock();
    // The armed state is remembered because the snapshot has to arm the group. It is put back at
    // the end and also when InitRecord or PunchIn fails.
    const std::int32_t wasArmed = IsRecordEnabled() == S_OK;
    hr = EnableRecord(TRUE);
    // S_FALSE stops here as well: a group that refuses to be armed can't record, and the caller
    // gets that answer unchanged.
    if (hr != S_OK)
        return hr;
    hr = InitRecord();
    if (SUCCEEDED(hr))
        hr = PunchIn(nullptr, 0, PUNCH_NOW);
    if (FAILED(hr)) {
        EnableRecord(wasArmed);
        return hr;
    }
    // The value is written between punch-in and punch-out, and to the gathered envelopes alone.
    // m_value is read after PunchIn, which may just have taken it from the envelope.
    for (const auto& envelope : envelopes)
        envelope->OnNotify(m_value);
    PunchOut(nullptr, 0, PUNCH_NOW);
    hr = EndRecord();
    const HRESULT restored = EnableRecord(wasArmed);
    // A failure to end the recording is reported first; otherwise the caller gets the result of
    // putting the armed state back.
    return FAILED(hr) ? hr : restored;
}
