/*
 * Keeps a document's table of connection groups: it makes them, finds them by GUID or by
 * connection attributes, enumerates them and saves and loads them as one list. The GUID table and
 * the attribute index do not keep a group alive; a separate retained table holds counted
 * references to groups until they are removed by key. Groups report back through a small link
 * object, which enters their attribute records in the index, counts their modes and can be cut
 * when the collection goes. The index is one ordered set plus a list of entries per container,
 * joined by a rank that follows the set's order. The tables are guarded by the document's
 * recursive lock, so calls between collection and groups may nest, while the two mode counters are
 * atomic and need no lock.
 */
#include "Automation/connection_groups.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>

#include "Automation/connection_group.h"
#include "Automation/guid_atom_table.h"
#include "Automation/snapshot_enum.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "platform/com/memory_stream.h"

using platform::com::ComPtr;
using platform::com::uuidof;

namespace {

using GroupEnum = CSnapshotEnum<IEnumParamConnectionGroups, IParamConnectionGroup>;
using ConnectionEnum = CSnapshotEnum<IEnumParamConnections, IParamConnection>;

// Opens the saved list: length holds the size of count in bytes, 4. The two fields are written one
// after the other, so sizeof gives the 8 bytes they take in the stream.
struct CountFrame {
    std::uint32_t length;
    std::uint32_t count;
};

// The length written in front of each group's GUID; loading refuses any other value.
constexpr std::uint32_t kGuidFrame = sizeof(GUID);
constexpr std::int32_t kAnyContainer = kNoContainer;

// The index key of a record: its connection type and category CLSID become
// wildcards and the name is dropped.
CConnectionAttributes IndexKey(const CConnectionAttributes& record) {
    // The key only narrows a search: records that differ in nothing but type, category CLSID or
    // name share one key and lie side by side in the index. The full record is stored next to the
    // key and decides the match.
    CConnectionAttributes::Fields f = record.GetFields();
    f.connectionType = 0;
    f.categoryClsid = GUID_NULL;
    f.name = nullptr;
    CConnectionAttributes key;
    key.SetFields(f);
    return key;
}

}  // namespace

// What a group holds of its collection. The group keeps a counted reference
// to this link rather than to the collection itself: the collection is
// aggregated, so a reference to it is one on the document, and the retained
// groups would then keep their own document alive for ever. The collection
// cuts the link when it goes; a group that outlives it finds no owner.
class CGroupOwnerLink final : public IConnectionGroupOwner {
public:
    // The owner pointer is not counted, so Detach must run before the collection's memory goes.
    // The lock is a shared reference and stays valid for groups that outlive the collection.
    CGroupOwnerLink(CConnectionGroups* owner, AutomationLockRef lock)
        : m_owner(owner), m_lock(std::move(lock)) {}

    // Answers for IUnknown alone; even a query for the owner interface gets E_NOINTERFACE, as
    // CreateGroup hands the link over as a typed pointer.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != uuidof<IUnknown>())
            return E_NOINTERFACE;
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    // Runs under the lock that the forwarding calls hold, so a call on another thread has either
    // finished with the owner or finds null.
    void Detach() {
        std::lock_guard lock(*m_lock);
        m_owner = nullptr;
    }

    // Like the other forwarding methods, holds the lock across both the test of m_owner and the
    // call through it; otherwise Detach could cut the owner between the two.
    HRESULT GetDocument(IAutomationDoc** ppDoc) override {
        std::lock_guard lock(*m_lock);
        if (!ppDoc)
            return E_POINTER;
        *ppDoc = nullptr;
        return m_owner ? m_owner->GetDocument(ppDoc) : E_UNEXPECTED;
    }
    // Needs neither lock nor owner: m_lock is set at construction and does not change, so a group
    // can still get it after Detach.
    AutomationLockRef GetDocumentLock() override { return m_lock; }
    HRESULT RegisterAttributes(const CConnectionAttributes& record,
                               IParamConnectionGroup* group) override {
        std::lock_guard lock(*m_lock);
        return m_owner ? m_owner->RegisterAttributes(record, group) : E_UNEXPECTED;
    }
    HRESULT UnregisterAttributes(const CConnectionAttributes& record,
                                 IParamConnectionGroup* group) override {
        std::lock_guard lock(*m_lock);
        return m_owner ? m_owner->UnregisterAttributes(record, group) : E_UNEXPECTED;
    }
    HRESULT RemoveGroupByKey(const GUID* pID) override {
        std::lock_guard lock(*m_lock);
        return m_owner ? m_owner->RemoveGroupByKey(pID) : E_UNEXPECTED;
    }
    HRESULT AddGroupByKey(const GUID* pID, IParamConnectionGroup* group) override {
        std::lock_guard lock(*m_lock);
        return m_owner ? m_owner->AddGroupByKey(pID, group) : E_UNEXPECTED;
    }
    // Without an owner the answer is S_FALSE, which reads as "switched off", and *pb is left as it
    // was.
    HRESULT GetTimeoutPunchEnable(std::int32_t* pb) override {
        std::lock_guard lock(*m_lock);
        return m_owner ? m_owner->GetTimeoutPunchEnable(pb) : S_FALSE;
    }
    // A missing owner gives the same E_FAIL as a group that is not in the table.
    HRESULT DeleteGroup(const GUID& id, IParamConnectionGroup* group) override {
        std::lock_guard lock(*m_lock);
        return m_owner ? m_owner->DeleteGroup(id, group) : E_FAIL;
    }
    // The mode counts go with the collection, so a change that arrives after Detach is dropped.
    void ChangeRecordEnabledCount(bool increase) override {
        std::lock_guard lock(*m_lock);
        if (m_owner)
            m_owner->ChangeRecordEnabledCount(increase);
    }
    void ChangeOffsetModeCount(bool increase) override {
        std::lock_guard lock(*m_lock);
        if (m_owner)
            m_owner->ChangeOffsetModeCount(increase);
    }

private:
    // Private, so that the link can be destroyed only through Release and not by a holder.
    ~CGroupOwnerLink() = default;

    // Starts at 1 for the collection, which gives that reference up in its destructor.
    std::atomic<ULONG> m_refs{1};
    CConnectionGroups* m_owner;
    AutomationLockRef m_lock;
};

// Compares raw bytes. That is a strict order in which two GUIDs are equivalent exactly when they
// are equal, which is what a table key needs; it is not the order of the printed form.
bool CConnectionGroups::GuidLess::operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

CConnectionGroups::CConnectionGroups(AutomationLockRef lock)
    : CZrbPersistStream(persist_ids::MakeTag(kPersistClassId, kPersistVersion)),
      m_lock(std::move(lock)) {
    // The link gets a bare pointer to this collection; the destructor cuts it before the tables
    // are cleared.
    m_link = new CGroupOwnerLink(this, m_lock);
}

// Groups still held by the program are not destroyed here (a holder would be
// left with a dangling pointer); they lose their owner instead. The retained
// groups go first, so that they leave the tables while the collection exists.
CConnectionGroups::~CConnectionGroups() {
    // Swapping first empties m_retained, so a group that calls RemoveGroupByKey while it is being
    // released finds nothing there and does not alter the map being cleared.
    decltype(m_retained) retained;
    {
        std::lock_guard lock(*m_lock);
        retained.swap(m_retained);
    }
    retained.clear();
    // Must follow the release of the retained groups, which may still call back through the link,
    // and must come before the tables are emptied.
    m_link->Detach();
    m_link->Release();
    std::lock_guard lock(*m_lock);
    // Drops table entries, not groups. m_byContainer goes before m_index because it holds pointers
    // to the index's entries.
    m_groups.clear();
    m_byContainer.clear();
    m_index.clear();
}

// Enters a group made elsewhere. Its impl pointer stays null, so FindConnectionsByAttribute passes
// over it and ShouldSave skips the clip test for it. A GUID already in the table gives
// E_INVALIDARG and leaves the earlier entry in place.
HRESULT CConnectionGroups::AddGroup(const GUID& id, IParamConnectionGroup* group) {
    if (!group)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    try {
        if (!m_groups.emplace(id, Entry{group, nullptr}).second)
            return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    SetDirty(TRUE);
    return S_OK;
}

// Lock-free: when another thread changes the counter first, the exchange fails, reloads n and the
// new value is worked out again. A decrease stops at zero, so 1 becomes 0 and 0 stays 0.
void CConnectionGroups::ChangeRecordEnabledCount(bool increase) {
    std::int32_t n = m_recordEnabled.load();
    while (!m_recordEnabled.compare_exchange_weak(n, increase ? n + 1 : (n > 0 ? n - 1 : 0))) {
    }
}

// Works like the record counter. GetDefaultOffsetMode reads this count, so an unpaired change
// would alter the default it reports.
void CConnectionGroups::ChangeOffsetModeCount(bool increase) {
    std::int32_t n = m_offsetMode.load();
    while (!m_offsetMode.compare_exchange_weak(n, increase ? n + 1 : (n > 0 ? n - 1 : 0))) {
    }
}

// Uses the given GUID, or makes a new one when it is null or GUID_NULL; a GUID already in the
// table is refused. The one reference made goes to the caller, as the table entry does not hold
// one, so a caller that drops it without keeping another loses the group.
HRESULT CConnectionGroups::CreateGroup(const GUID* pID, const WCHAR* pwsz,
                                       CConnectionGroup** ppGroup) {
    if (!ppGroup)
        return E_POINTER;
    *ppGroup = nullptr;
    std::lock_guard lock(*m_lock);
    GUID id = GUID_NULL;
    if (pID && *pID != GUID_NULL) {
        if (m_groups.count(*pID))
            return E_INVALIDARG;
        id = *pID;
    } else {
        // Draws again until the GUID is free in this table.
        do {
            const HRESULT hr = CoCreateGuid(&id);
            if (FAILED(hr))
                return hr;
        } while (m_groups.count(id));
    }
    ComPtr<CConnectionGroup> group;
    // The group gets the link as its owner, not the collection, so it adds no reference to the
    // document.
    HRESULT hr = CConnectionGroup::Create(m_link, id, pwsz, group.GetAddressOf());
    if (FAILED(hr))
        return hr;
    try {
        // If this throws, the smart pointer releases the new group and the caller gets no object.
        m_groups.emplace(id, Entry{group->GetGroupInterface(), group.Get()});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Loading passes through here as well, which is why LoadVersion clears the flag again at its
    // end.
    SetDirty(TRUE);
    *ppGroup = group.Detach();
    return S_OK;
}

HRESULT CConnectionGroups::Create(GUID* pID, LPWSTR pwsz, IParamConnectionGroup** ppObject) {
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    CConnectionGroup* group = nullptr;
    const HRESULT hr = CreateGroup(pID, pwsz, &group);
    if (FAILED(hr))
        return hr;
    *ppObject = group->GetGroupInterface();  // the creation's reference
    return S_OK;
}

// The collection is aggregated in the document, so the document is reached through the controlling
// unknown. The result is a counted reference that the caller must release soon; storing it inside
// the collection would keep the document alive.
HRESULT CConnectionGroups::GetDocument(IAutomationDoc** ppDoc) {
    if (!ppDoc)
        return E_POINTER;
    *ppDoc = nullptr;
    return GetControllingUnknown()->QueryInterface(uuidof<IAutomationDoc>(),
                                                   reinterpret_cast<void**>(ppDoc));
}

// Entries are ordered by keyFields, the key with its wildcards, not by the fields of the full
// record. The two mixed overloads let the index be searched with plain fields, without building an
// entry.
bool CConnectionGroups::KeyLess::operator()(const IndexEntry& a, const IndexEntry& b) const {
    return CConnectionAttributes::Less(a.keyFields, b.keyFields);
}
bool CConnectionGroups::KeyLess::operator()(const IndexEntry& a,
                                            const CConnectionAttributes::Fields& key) const {
    return CConnectionAttributes::Less(a.keyFields, key);
}
bool CConnectionGroups::KeyLess::operator()(const CConnectionAttributes::Fields& key,
                                            const IndexEntry& b) const {
    return CConnectionAttributes::Less(key, b.keyFields);
}

// Enters the record in the ordered index and in the list of its container; both must hold the same
// entries. Equal records may be entered more than once, and each gets its own entry.
HRESULT CConnectionGroups::RegisterAttributes(const CConnectionAttributes& record,
                                              IParamConnectionGroup* group) {
    std::lock_guard lock(*m_lock);
    Index::iterator it;
    try {
        it = m_index.emplace(IndexKey(record), record, group);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    try {
        // Storing the address is possible because a node of the set stays in place until it is
        // erased. If the list cannot grow, the index entry is taken out again so that the two stay
        // in step.
        m_byContainer[it->fields.container].push_back(&*it);
    } catch (const std::bad_alloc&) {
        m_index.erase(it);
        return E_OUTOFMEMORY;
    }
    // Has to wait until the entry is in place, since its rank comes from its neighbours.
    RankEntry(it);
    return S_OK;
}

// Keeps the ranks strictly rising along the index, so that sorting picked entries by rank gives
// index order without walking the whole set. The first entry gets 2^32 and one behind it 2 * 2^32;
// an entry put between them gets 2^32 + 2^31.
void CConnectionGroups::RankEntry(Index::iterator it) {
    // Entries usually go in behind the last of their kind, so a fresh rank
    // steps well past the one before; one going between two takes the middle.
    constexpr std::uint64_t kStep = std::uint64_t{1} << 32;
    constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
    // Zero stands for "before the first entry", and no entry is given rank 0.
    const std::uint64_t low = it == m_index.begin() ? 0 : std::prev(it)->rank;
    const auto next = std::next(it);
    if (next == m_index.end()) {
        // Tests the room by subtraction so that low + kStep cannot wrap round; with too little
        // room left, the whole index is numbered afresh below.
        if (low <= kTop - kStep) {
            it->rank = low + kStep;
            return;
        }
    } else if (next->rank - low >= 2) {
        // A gap of at least 2 puts the middle strictly between the neighbours: 4 and 6 give 5.
        // With a gap of 1 the division would give low itself, a duplicate rank.
        it->rank = low + (next->rank - low) / 2;
        return;
    }
    // No room is left here, so ranks are spread evenly over the 64-bit range. Dividing by the size
    // plus 2 leaves room behind the last entry too: 3 entries get about 1/5, 2/5 and 3/5 of the
    // range.
    const std::uint64_t spacing = std::max<std::uint64_t>(1, kTop / (m_index.size() + 2));
    // The rank is no part of the sort key, so changing it inside the set does not disturb the
    // set's order.
    std::uint64_t rank = 0;
    for (const IndexEntry& e : m_index)
        e.rank = rank += spacing;
}

// Collects the entries of one container and those that hold for any container. Do not call it with
// kNoContainer: both passes of the loop would then add the same list and each entry would come
// twice.
std::vector<const CConnectionGroups::IndexEntry*> CConnectionGroups::EntriesForContainer(
    std::int32_t container) const {
    std::vector<const IndexEntry*> entries;
    for (const std::int32_t key : {container, kNoContainer}) {
        const auto bucket = m_byContainer.find(key);
        if (bucket != m_byContainer.end())
            entries.insert(entries.end(), bucket->second.begin(), bucket->second.end());
    }
    // The container lists are in order of registration, so the joined list has to be sorted by
    // rank to give index order.
    std::sort(entries.begin(), entries.end(),
              [](const IndexEntry* a, const IndexEntry* b) { return a->rank < b->rank; });
    return entries;
}

// The first entry of this group whose record matches, looked for among the
// entries of the record's key first. The attribute order is not a strict
// ordering once wildcards take part, so when that range holds none the whole
// index is searched.
HRESULT CConnectionGroups::UnregisterAttributes(const CConnectionAttributes& record,
                                                IParamConnectionGroup* group) {
    std::lock_guard lock(*m_lock);
    // Tests the full stored record, not the key, and requires the same group, since several groups
    // may have entered equal records.
    auto owned = [&](const IndexEntry& e) {
        return e.group == group && CConnectionAttributes::Matches(e.record, record);
    };
    const auto [first, last] = m_index.equal_range(IndexKey(record).GetFields());
    auto it = std::find_if(first, last, owned);
    // Reaching the end of the range means "not found there", even where last points at a real
    // entry of another key.
    if (it == last)
        it = std::find_if(m_index.begin(), m_index.end(), owned);
    if (it == m_index.end())
        return E_FAIL;
    // Looks under the stored record's own container, the key used on entry; the caller's record
    // may hold a wildcard there.
    const auto bucket = m_byContainer.find(it->fields.container);
    if (bucket != m_byContainer.end()) {
        std::vector<const IndexEntry*>& entries = bucket->second;
        // The pointer must leave the container list before the entry is erased, or the list would
        // keep a dangling pointer.
        entries.erase(std::remove(entries.begin(), entries.end(), &*it), entries.end());
        if (entries.empty())
            m_byContainer.erase(bucket);
    }
    m_index.erase(it);
    return S_OK;
}

// Keeps a counted reference to the group. If the GUID is already retained, the earlier group stays
// and the call still returns S_OK.
HRESULT CConnectionGroups::AddGroupByKey(const GUID* pID, IParamConnectionGroup* group) {
    if (!pID || !group)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    try {
        m_retained.try_emplace(*pID, group);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CConnectionGroups::RemoveGroupByKey(const GUID* pID) {
    if (!pID)
        return E_POINTER;
    // Declared before the lock guard, so it is destroyed after it: the reference, perhaps the last
    // one, is let go once this call has given up its hold on the lock. A GUID that is not retained
    // is no error.
    ComPtr<IParamConnectionGroup> released;
    std::lock_guard lock(*m_lock);
    const auto it = m_retained.find(*pID);
    if (it != m_retained.end()) {
        released = std::move(it->second);  // let go once the table is consistent
        m_retained.erase(it);
    }
    return S_OK;
}

// The GUID comes from the group itself: a dying group can no longer be asked.
// The entry must be this very group, since another group may have taken the
// GUID after this one was deleted from the table.
HRESULT CConnectionGroups::DeleteGroup(const GUID& id, IParamConnectionGroup* group) {
    std::lock_guard lock(*m_lock);
    const auto it = m_groups.find(id);
    if (it == m_groups.end() || it->second.group != group)
        return E_FAIL;
    // Removes the bare entry so that no search can hand out the group after it is gone.
    m_groups.erase(it);
    SetDirty(TRUE);
    return S_OK;
}

// Counts records, not groups: a group has one entry for each record it has entered.
std::size_t CConnectionGroups::IndexSize() const {
    std::lock_guard lock(*m_lock);
    return m_index.size();
}

std::size_t CConnectionGroups::RetainedCount() const {
    std::lock_guard lock(*m_lock);
    return m_retained.size();
}

// Takes the group out of the GUID table only. References held by the program or by the retained
// table are untouched, and its index entries stay until they are unregistered.
HRESULT CConnectionGroups::Delete(IParamConnectionGroup* pObject) {
    if (!pObject)
        return E_POINTER;
    GUID id = GUID_NULL;
    const HRESULT hr = pObject->GetID(&id);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(*m_lock);
    if (!m_groups.erase(id))
        return E_FAIL;
    SetDirty(TRUE);
    return S_OK;
}

// Builds an enumerator over the groups that pick chooses: S_OK takes a group, another success code
// leaves it out, and a failure ends the call. The pick runs while the live table is being walked,
// so it must not add or remove groups. When nothing is chosen, the caller still gets a valid,
// empty enumerator, along with S_FALSE.
template <class Pick>
HRESULT CConnectionGroups::EnumWhere(IEnumParamConnectionGroups** ppEnum, Pick pick) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    // Holds a reference to each chosen group, so the enumerator stays valid when the table changes
    // later.
    GroupEnum::Items items;
    try {
        std::lock_guard lock(*m_lock);
        for (const auto& [id, entry] : m_groups) {
            const HRESULT hr = pick(entry.group);
            if (FAILED(hr))
                return hr;
            if (hr == S_OK)
                items.emplace_back(entry.group);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Has to be read before the list is moved away on the next line.
    const bool empty = items.empty();
    const HRESULT hr = GroupEnum::Create(std::move(items), ppEnum);
    return FAILED(hr) ? hr : (empty ? S_FALSE : S_OK);
}

HRESULT CConnectionGroups::Enum(IEnumParamConnectionGroups** ppEnum) {
    const HRESULT hr = EnumWhere(ppEnum, [](IParamConnectionGroup*) { return S_OK; });
    // Turns the S_FALSE of an empty table into S_OK; EnumRecordEnabled passes it on instead.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CConnectionGroups::EnumRecordEnabled(IEnumParamConnectionGroups** ppEnum) {
    return EnumWhere(ppEnum, [](IParamConnectionGroup* group) {
        return group->IsRecordEnabled() == S_OK ? S_OK : S_FALSE;
    });
}

// Groups whose first connection can take an offset.
HRESULT CConnectionGroups::EnumOffsetable(IEnumParamConnectionGroups** ppEnum) {
    // A group without connections is left out. A failure to list a group's connections ends the
    // whole enumeration, while a failing IsOffsetable only leaves that group out.
    const HRESULT hr = EnumWhere(ppEnum, [](IParamConnectionGroup* group) -> HRESULT {
        ComPtr<IEnumParamConnections> conns;
        HRESULT hr = group->EnumParamConnections(conns.GetAddressOf());
        if (FAILED(hr))
            return hr;
        IParamConnection* first = nullptr;
        if (!conns || conns->Next(1, &first, nullptr) != S_OK || !first)
            return S_FALSE;
        hr = first->IsOffsetable();
        // Next handed over a reference, which has to be given back before the answer is weighed.
        first->Release();
        return hr == S_OK ? S_OK : S_FALSE;
    });
    return FAILED(hr) ? hr : S_OK;
}

// Reads the atomic counter without the lock. The count does not go below zero, so the cast to
// unsigned keeps its value.
HRESULT CConnectionGroups::GetRecordEnabledCount(std::uint32_t* pul) {
    if (!pul)
        return E_POINTER;
    *pul = static_cast<std::uint32_t>(m_recordEnabled.load());
    return S_OK;
}

HRESULT CConnectionGroups::GetOffsetModeCount(std::uint32_t* pul) {
    if (!pul)
        return E_POINTER;
    *pul = static_cast<std::uint32_t>(m_offsetMode.load());
    return S_OK;
}

// Hands out a new reference, which the caller must release. An unknown GUID gives S_FALSE, and
// *ppObject is then not written.
HRESULT CConnectionGroups::Find(GUID* pID, IParamConnectionGroup** ppObject) {
    if (!pID || !ppObject)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    const auto it = m_groups.find(*pID);
    if (it == m_groups.end())
        return S_FALSE;
    *ppObject = it->second.group;
    (*ppObject)->AddRef();
    return S_OK;
}

// The search record of the arguments, with the container number turned into
// a handle of the document. A document answer other than S_OK ends the
// search (as it is) unless `anySuccess`, which goes on with whatever handle
// came back.
HRESULT CConnectionGroups::BuildFilter(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                       GUID* pContainerGUID, GUID* pCategoryID,
                                       GUID* pCategoryClsid, GUID* pParameterType,
                                       std::uint32_t dwParameterNum, LPWSTR pwszParameterName,
                                       bool anySuccess, CConnectionAttributes* filter) {
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = GetDocument(doc.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // Starts as the wildcard, so if the document succeeds without setting a handle, the filter
    // covers any container.
    std::int32_t handle = kAnyContainer;
    hr = doc->GetContainerHandle(pContainerID, nContainerNum, &handle);
    // With anySuccess false, an S_FALSE from the document goes back to the caller, and
    // FindByAttribute returns it as "nothing found". With it true, only a failure stops the
    // search.
    if (anySuccess ? FAILED(hr) : hr != S_OK)
        return hr;
    *filter = CConnectionAttributes(*pConnectionType, *pContainerID, handle, *pContainerGUID,
                                    *pCategoryID, *pCategoryClsid, *pParameterType, dwParameterNum,
                                    pwszParameterName);
    return S_OK;
}

// Finds groups through the records they have entered, whether or not a connection is bound to
// them. The enumerator pointer is required and the count is optional; both are cleared before the
// arguments are checked.
HRESULT CConnectionGroups::FindByAttribute(
    GUID* pConnectionType, GUID* pContainerID, INT nContainerNum, GUID* pContainerGUID,
    GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, std::uint32_t dwParameterNum,
    LPWSTR pwszParameterName, IEnumParamConnectionGroups** ppEnum, std::uint32_t* pulCount) {
    if (ppEnum)
        *ppEnum = nullptr;
    if (pulCount)
        *pulCount = 0;
    if (!pConnectionType || !pContainerID || !pContainerGUID || !pCategoryID || !pCategoryClsid ||
        !pParameterType || !ppEnum)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    CConnectionAttributes filter;
    HRESULT hr = BuildFilter(pConnectionType, pContainerID, nContainerNum, pContainerGUID,
                             pCategoryID, pCategoryClsid, pParameterType, dwParameterNum,
                             pwszParameterName, false, &filter);
    if (hr != S_OK)
        return hr;
    // No range walk between two keys: the attribute order treats wildcards
    // as "not before", so such a walk could pass over a record that matches.
    // A search for one container tests the entries of that container and of
    // any container (no other can match), in index order; a search for any
    // container tests every entry.
    GroupEnum::Items found;
    // Matching uses the full fields of the search and of the entry; the shortened key plays no
    // part here.
    const CConnectionAttributes::Fields wanted = filter.GetFields();
    auto test = [&](const IndexEntry& e) {
        if (!CConnectionAttributes::Matches(e.fields, wanted))
            return;
        // A group may have several matching records but is listed once, at the place of its first
        // match.
        const bool seen = std::any_of(found.begin(), found.end(),
                                      [&](const auto& g) { return g.Get() == e.group; });
        if (!seen)
            found.emplace_back(e.group);
    };
    try {
        // A search for container 5, say, tests the list of 5 and the wildcard list; a wildcard
        // search has to test the whole index.
        if (wanted.container == kNoContainer) {
            for (const IndexEntry& e : m_index)
                test(e);
        } else {
            for (const IndexEntry* e : EntriesForContainer(wanted.container))
                test(*e);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Unlike EnumWhere, an empty result gives no enumerator at all: *ppEnum stays null.
    if (found.empty())
        return S_FALSE;
    // Taken before the list is moved into the enumerator.
    const auto count = static_cast<std::uint32_t>(found.size());
    hr = GroupEnum::Create(std::move(found), ppEnum);
    if (FAILED(hr))
        return hr;
    if (pulCount)
        *pulCount = count;
    return S_OK;
}

// Asks the groups for their bound connections instead of using the index, which also holds records
// without a connection. Either output may be left out, so a caller can ask for the count alone.
HRESULT CConnectionGroups::FindConnectionsByAttribute(
    GUID* pConnectionType, GUID* pContainerID, INT nContainerNum, GUID* pContainerGUID,
    GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, std::uint32_t dwParameterNum,
    LPWSTR pwszParameterName, IEnumParamConnections** ppEnum, std::uint32_t* pulCount) {
    if (ppEnum)
        *ppEnum = nullptr;
    if (pulCount)
        *pulCount = 0;
    if (!pConnectionType || !pContainerID || !pContainerGUID || !pCategoryID || !pCategoryClsid ||
        !pParameterType || (!ppEnum && !pulCount))
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    CConnectionAttributes filter;
    HRESULT hr = BuildFilter(pConnectionType, pContainerID, nContainerNum, pContainerGUID,
                             pCategoryID, pCategoryClsid, pParameterType, dwParameterNum,
                             pwszParameterName, true, &filter);
    if (FAILED(hr))
        return hr;
    // These pointers carry no references; they are good only while the lock is held, which lasts
    // until the enumerator's items have taken their own.
    std::vector<IParamConnection*> list;
    for (const auto& [id, entry] : m_groups) {
        // Groups entered through AddGroup have no implementation pointer to ask.
        if (!entry.impl)
            continue;
        hr = entry.impl->CollectMatchingConnections(filter, list);
        if (FAILED(hr))
            return hr;
    }
    if (list.empty())
        return S_FALSE;
    if (ppEnum) {
        ConnectionEnum::Items items;
        try {
            for (IParamConnection* c : list)
                items.emplace_back(c);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        hr = ConnectionEnum::Create(std::move(items), ppEnum);
        if (FAILED(hr))
            return hr;
    }
    if (pulCount)
        *pulCount = static_cast<std::uint32_t>(list.size());
    return S_OK;
}

// Punches go to the groups themselves.
HRESULT CConnectionGroups::PunchIn(std::int64_t, PUNCH_TYPE) {
    return E_NOTIMPL;
}
HRESULT CConnectionGroups::PunchOut(std::int64_t, PUNCH_TYPE) {
    return E_NOTIMPL;
}

// Passes a time step on to the groups, except in live mode, where the call succeeds without
// telling them anything.
HRESULT CConnectionGroups::SetNow(std::int64_t refTimePrev, std::int64_t refTimeNow) {
    std::lock_guard lock(*m_lock);
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = GetControllingUnknown()->QueryInterface(platform::com::uuidof<IAutomationDoc>(),
                                                         platform::com::ppvArg(doc.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    AUTOMATION_MODE mode = AUTOMATION_MODE_NONE;
    hr = doc->GetAutomationMode(&mode);
    if (FAILED(hr))
        return hr;
    if (mode == AUTOMATION_MODE_LIVE)
        return S_OK;
    // A group may leave the table while it is told; walk a copy.
    GroupEnum::Items groups;
    try {
        for (const auto& [id, entry] : m_groups)
            groups.emplace_back(entry.group);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Results are ignored so that one failing group does not keep the time from the rest. The
    // copied list holds references, so a group removed during the walk stays alive until it ends.
    for (const auto& group : groups)
        group->SetNow(refTimePrev, refTimeNow);
    return S_OK;
}

// Takes either the whole table or the record-enabled groups; another type gives E_FAIL. The walk
// runs over an enumerator's own list, so this method does not hold the lock while it calls the
// groups.
HRESULT CConnectionGroups::Snapshot(SNAPSHOT_TYPE eSnapshotType) {
    if (eSnapshotType != SNAPSHOT_ALL && eSnapshotType != SNAPSHOT_ENABLED)
        return E_FAIL;
    ComPtr<IEnumParamConnectionGroups> groups;
    const HRESULT hr = eSnapshotType == SNAPSHOT_ALL ? Enum(groups.GetAddressOf())
                                                     : EnumRecordEnabled(groups.GetAddressOf());
    // Tests for failure, not for S_OK: with no group record-enabled the answer is S_FALSE with an
    // empty enumerator, and the loop ends at once.
    if (FAILED(hr))
        return hr;
    IParamConnectionGroup* group = nullptr;
    while (groups->Next(1, &group, nullptr) == S_OK) {
        group->Snapshot();
        group->Release();
    }
    return S_OK;
}

// Reports the switch both in *pb and in the return code, so pb may be null.
HRESULT CConnectionGroups::GetTimeoutPunchEnable(std::int32_t* pb) {
    std::lock_guard lock(*m_lock);
    if (pb)
        *pb = static_cast<std::int32_t>(m_timeoutPunchEnable);
    return m_timeoutPunchEnable ? S_OK : S_FALSE;
}

HRESULT CConnectionGroups::SetTimeoutPunchEnable(std::int32_t b) {
    std::lock_guard lock(*m_lock);
    m_timeoutPunchEnable = static_cast<std::uint32_t>(b);
    return S_OK;
}

HRESULT CConnectionGroups::SetDefaultOffsetMode(std::int32_t b) {
    std::lock_guard lock(*m_lock);
    m_defaultOffsetMode = static_cast<std::uint32_t>(b);
    return S_OK;
}

// Reports 1 when the default is switched on or at least one group is counted in offset mode: a
// count of 2 gives 1 even while the default is 0.
HRESULT CConnectionGroups::GetDefaultOffsetMode(std::int32_t* pb) {
    if (!pb)
        return E_POINTER;
    std::lock_guard lock(*m_lock);
    *pb = (m_offsetMode.load() > 0 || m_defaultOffsetMode) ? 1 : 0;
    return S_OK;
}

HRESULT CConnectionGroups::GetClassID(CLSID* clsid) {
    return E_NOTIMPL;
}

// Dirty when the collection's own flag is set or a group reports a change of its own. A group that
// does not offer IPersistStream counts as unchanged.
HRESULT CConnectionGroups::IsDirty() {
    std::lock_guard lock(*m_lock);
    if (CZrbPersistStream::IsDirty() == S_OK)
        return S_OK;
    for (const auto& [id, entry] : m_groups) {
        ComPtr<IPersistStream> persist;
        if (SUCCEEDED(entry.group->QueryInterface(uuidof<IPersistStream>(),
                                                  platform::com::ppvArg(persist.GetAddressOf()))) &&
            persist->IsDirty() == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

// Which groups the saved list holds. Envelopes of clip groups belong to
// their clip, a group without a connection has nothing to restore, a lone
// connection whose container is gone would bind to nothing, and a lone plug-in
// parameter is saved with its plug-in.
HRESULT CConnectionGroups::ShouldSave(IAutomationDoc* doc, const Entry& entry) {
    // Returns S_OK to save the group, S_FALSE to leave it out, and a failure to end the whole
    // save. SaveVersion and GetVersionSize both go by this answer.
    IParamConnectionGroup* group = entry.group;
    if (entry.impl) {
        // A filter with wildcards everywhere but the container kind, so a single clip record is
        // enough to leave the group out.
        const CConnectionAttributes clip(GUID_NULL, CONTAINER_CLIP, kAnyContainer, GUID_NULL,
                                         GUID_NULL, GUID_NULL, GUID_NULL, kAnyParameter, nullptr);
        const HRESULT hr = entry.impl->HasMatchingAttributes(clip);
        if (FAILED(hr))
            return hr;
        if (hr == S_OK)
            return S_FALSE;
    }
    std::uint32_t count = 0;
    HRESULT hr = group->GetConnectionCount(&count);
    if (FAILED(hr))
        return hr;
    if (count == 0)
        return S_FALSE;
    // Two or more connections are saved without looking at their containers; the tests below are
    // for a lone connection.
    if (count > 1)
        return S_OK;
    ComPtr<IEnumParamConnections> conns;
    hr = group->EnumParamConnections(conns.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IParamConnection> conn;
    // The count has just said there is one connection, so not getting it is an error and not a
    // reason to skip the group.
    if (!conns || conns->Next(1, conn.GetAddressOf(), nullptr) != S_OK || !conn)
        return E_UNEXPECTED;
    GUID containerId = GUID_NULL;
    GUID containerGuid = GUID_NULL;
    INT number = 0;
    INT handle = 0;
    hr = conn->GetContainerAttributesWithHandle(&containerId, &number, &handle, &containerGuid);
    if (FAILED(hr))
        return hr;
    hr = doc->HandleExists(&containerId, handle);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK)
        return S_FALSE;
    GUID category = GUID_NULL;
    GUID clsid = GUID_NULL;
    hr = conn->GetCategoryAttributes(&category, &clsid);
    if (FAILED(hr))
        return hr;
    // A lone mixer connection is saved at this point. In other categories a record of type
    // CONNTYPE_AUDIO, in any container, marks the parameter that is saved with its plug-in.
    if (category != CATEGORY_MIXER) {
        GUID audio = CONNTYPE_AUDIO;
        GUID any = GUID_NULL;
        std::uint32_t found = 0;
        // Asks for the count alone; one wildcard GUID can serve for the other arguments.
        hr = group->FindAttributes(&audio, &any, kAnyContainer, &any, &any, &any, &any,
                                   kAnyParameter, nullptr, &found);
        if (FAILED(hr))
            return hr;
        if (hr == S_OK)
            return S_FALSE;
    }
    return S_OK;
}

// The group list: [u32 4][u32 count], then per group its GUID framed as
// [u32 16][16 bytes] and the group's own chunk. Loading goes only into an
// empty collection; each group read is kept in the retained table until a
// connection takes it over.
HRESULT CConnectionGroups::LoadVersion(std::uint32_t tag, IStream* stream,
                                       std::uint64_t remaining) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    if (persist_ids::TagVersion(tag) != kPersistVersion)
        return STG_E_INVALIDPARAMETER;
    std::lock_guard lock(*m_lock);
    // Both tables must be empty: retained groups give E_UNEXPECTED, and other groups in the table
    // give STG_E_INVALIDFUNCTION.
    if (!m_retained.empty())
        return E_UNEXPECTED;
    if (!m_groups.empty())
        return STG_E_INVALIDFUNCTION;
    // Remembered so that the bytes used can be compared with the stated size at the end.
    std::uint64_t start = 0;
    HRESULT hr = persist_io::GetPosition(stream, &start);
    if (FAILED(hr))
        return hr;
    // The count is checked against the body before it is used. With 48 bytes remaining, (48 - 8) /
    // 20 allows 2 groups, so a count of 3 is refused. Dividing instead of multiplying means a huge
    // count cannot overflow.
    CountFrame frame{};
    hr = persist_io::ReadExact(stream, &frame.length, sizeof frame.length);
    if (SUCCEEDED(hr))
        hr = persist_io::ReadExact(stream, &frame.count, sizeof frame.count);
    if (FAILED(hr))
        return hr;
    if (frame.length != sizeof frame.count)
        return STG_E_INVALIDHEADER;
    // Each group takes at least its framed GUID: a count the body cannot
    // hold is refused before anything is made.
    if (remaining < sizeof frame ||
        frame.count > (remaining - sizeof frame) / (sizeof(std::uint32_t) + sizeof(GUID)))
        return STG_E_READFAULT;
    for (std::uint32_t i = 0; i < frame.count; ++i) {
        std::uint32_t length = 0;
        GUID id = GUID_NULL;
        hr = persist_io::ReadExact(stream, &length, sizeof length);
        if (FAILED(hr))
            return hr;
        if (length != kGuidFrame)
            return STG_E_INVALIDHEADER;
        hr = persist_io::ReadExact(stream, &id, sizeof id);
        if (FAILED(hr))
            return hr;
        ComPtr<CConnectionGroup> group;
        // A GUID that occurs twice in the list fails here, because the first group of that GUID is
        // already in the table.
        hr = CreateGroup(&id, nullptr, group.GetAddressOf());
        if (FAILED(hr))
            return hr;
        // The GUID table holds no reference, so without this one the group would be gone at the
        // end of the loop pass.
        hr = AddGroupByKey(&id, group->GetGroupInterface());
        if (FAILED(hr))
            return hr;
        ComPtr<IPersistStreamInit> persist;
        // The group reads its own chunk from the shared stream and must leave the position at the
        // next group's frame.
        hr = group->QueryInterface(uuidof<IPersistStreamInit>(),
                                   platform::com::ppvArg(persist.GetAddressOf()));
        if (SUCCEEDED(hr))
            hr = persist->Load(stream);
        if (FAILED(hr))
            return hr;
    }
    std::uint64_t end = 0;
    hr = persist_io::GetPosition(stream, &end);
    if (FAILED(hr))
        return hr;
    // The groups must have used exactly the stated size; reading too little or too much is
    // refused.
    if (end - start != remaining)
        return STG_E_UNKNOWN;
    // Making the groups marked the collection changed; what was just read
    // is what the file holds.
    SetDirty(FALSE);
    return S_OK;
}

// Writes the groups into a memory stream first, because their number comes before them in the file
// and is known only after the walk. A group that fails to save therefore ends the call before
// anything reaches the target stream.
HRESULT CConnectionGroups::SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                                       BOOL clearDirty) {
    if (!stream || !written)
        return STG_E_INVALIDPOINTER;
    written->QuadPart = 0;
    std::lock_guard lock(*m_lock);
    ComPtr<IStream> body;
    HRESULT hr = platform::com::CreateMemoryStream(body.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IAutomationDoc> doc;
    std::uint32_t count = 0;
    for (const auto& [id, entry] : m_groups) {
        // Fetched at the first group, so an empty collection can be saved without asking for the
        // document.
        if (!doc) {
            hr = GetDocument(doc.GetAddressOf());
            if (FAILED(hr))
                return hr;
        }
        hr = ShouldSave(doc.Get(), entry);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK)
            continue;
        // Groups that cannot be saved make the save fail rather than vanish
        // from the project.
        ComPtr<IPersistStream> persist;
        hr = entry.group->QueryInterface(uuidof<IPersistStream>(),
                                         platform::com::ppvArg(persist.GetAddressOf()));
        if (FAILED(hr))
            return hr;
        // A stream of its own shows whether the group wrote anything at all.
        ComPtr<IStream> one;
        hr = platform::com::CreateMemoryStream(one.GetAddressOf());
        if (SUCCEEDED(hr))
            hr = persist->Save(one.Get(), clearDirty);
        std::vector<std::uint8_t> bytes;
        if (SUCCEEDED(hr))
            hr = platform::com::GetMemoryStreamBytes(one.Get(), &bytes);
        if (FAILED(hr))
            return hr;
        // A group may succeed and write nothing. Its GUID is then left out as well, or loading
        // would take the following bytes for its chunk.
        if (bytes.empty())
            continue;
        hr = persist_io::WriteExact(body.Get(), &kGuidFrame, sizeof kGuidFrame);
        if (SUCCEEDED(hr))
            hr = persist_io::WriteExact(body.Get(), &id, sizeof id);
        if (SUCCEEDED(hr))
            hr = persist_io::WriteExact(body.Get(), bytes.data(), static_cast<ULONG>(bytes.size()));
        if (FAILED(hr))
            return hr;
        // Counts the groups actually written, not those in the table; loading reads exactly this
        // many.
        ++count;
    }
    std::vector<std::uint8_t> groups;
    hr = platform::com::GetMemoryStreamBytes(body.Get(), &groups);
    if (FAILED(hr))
        return hr;
    const CountFrame frame{sizeof(std::uint32_t), count};
    hr = persist_io::WriteExact(stream, &frame.length, sizeof frame.length);
    if (SUCCEEDED(hr))
        hr = persist_io::WriteExact(stream, &frame.count, sizeof frame.count);
    if (SUCCEEDED(hr) && !groups.empty())
        hr = persist_io::WriteExact(stream, groups.data(), static_cast<ULONG>(groups.size()));
    if (FAILED(hr))
        return hr;
    // Two groups with chunks of 100 bytes give 8 + 2 * (4 + 16 + 100) = 248.
    written->QuadPart = sizeof frame + groups.size();
    return S_OK;
}

// Adds up what SaveVersion would write, by the same choice of groups and the same frames, so a
// change to either method has to be made in both. It relies on each group's GetSizeMax and writes
// nothing.
HRESULT CConnectionGroups::GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    size->QuadPart = 0;
    std::lock_guard lock(*m_lock);
    std::uint64_t total = sizeof(CountFrame);
    ComPtr<IAutomationDoc> doc;
    for (const auto& [id, entry] : m_groups) {
        if (!doc) {
            const HRESULT hr = GetDocument(doc.GetAddressOf());
            if (FAILED(hr))
                return hr;
        }
        HRESULT hr = ShouldSave(doc.Get(), entry);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK)
            continue;
        ComPtr<IPersistStream> persist;
        hr = entry.group->QueryInterface(uuidof<IPersistStream>(),
                                         platform::com::ppvArg(persist.GetAddressOf()));
        if (FAILED(hr))
            return hr;
        ULARGE_INTEGER one{};
        hr = persist->GetSizeMax(&one);
        if (FAILED(hr))
            return hr;
        // A size of zero matches the group that writes nothing and is skipped on saving, so its
        // GUID frame is not counted. A group of 100 bytes adds 4 + 16 + 100 = 120.
        if (one.QuadPart != 0)
            total += sizeof(std::uint32_t) + sizeof(GUID) + one.QuadPart;
    }
    size->QuadPart = total;
    return S_OK;
}
