/*
 * Links connection groups so that a change in one is carried over to the others, scaled by their
 * mapped ranges. Advise and Unadvise change the membership, tell the members and then let
 * SetMappingMode work the ranges out again; PropagateValue later uses those ranges to map the
 * source's value onto the others. Members are kept by GUID under a lock that can be shared with
 * other objects, and calls to them go over copies that hold references. The rest saves and loads
 * one gang, and gang_list does the same for a list of them.
 */
#include "Automation/param_gang.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "Automation/connection_group.h"
#include "Automation/snapshot_enum.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_io.h"
#include "platform/com/task_mem.h"

using platform::com::ComPtr;

namespace {

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// A group whose count cannot be read is treated as one without connections, and the range set-up
// then leaves it alone.
bool HasConnections(IParamConnectionGroup* group) {
    std::uint32_t n = 0;
    return SUCCEEDED(group->GetConnectionCount(&n)) && n > 0;
}

// Boolean members take the range that flips them: [0, 1] when off, [1, 0]
// when on.
HRESULT SetBoolRange(IParamConnectionGroup* group) {
    double current = 0.0;
    HRESULT hr = group->GetCurrentValue(&current);
    if (FAILED(hr))
        return hr;
    // Truncation makes everything from 0 up to but not including 1 count as off: 0.7 becomes 0 and
    // gives [0, 1], while 1.0 gives [1, 0]. The minimum thus sits at the present state and the
    // maximum at the opposite one.
    const double truncated = static_cast<double>(static_cast<std::int64_t>(current));
    if (FAILED(hr = group->SetMappedMin(Clamp01(truncated))))
        return hr;
    return group->SetMappedMax(truncated == 0.0 ? 1.0 : 0.0);
}

HRESULT ReadU32(IStream* stream, std::uint32_t* v, std::uint64_t* left) {
    // The size check comes before the read, so a short body does not eat into whatever follows it
    // in the stream. left goes down only after a successful read.
    if (*left < sizeof *v)
        return STG_E_READFAULT;
    const HRESULT hr = persist_io::ReadExact(stream, v, sizeof *v);
    if (SUCCEEDED(hr))
        *left -= sizeof *v;
    return hr;
}

HRESULT WriteU32(IStream* stream, std::uint32_t v) {
    return persist_io::WriteExact(stream, &v, sizeof v);
}

}  // namespace

// ------------------------------------------------------------ mapping helpers

HRESULT GangMapValue(IParamConnectionGroup* source, IParamConnectionGroup* target, double x,
                     double* result) {
    if (!source || !target || !result)
        return E_POINTER;
    double sMin = 0, sMax = 0, tMin = 0, tMax = 0;
    HRESULT hr;
    if (FAILED(hr = source->GetMappedMin(&sMin)) || FAILED(hr = source->GetMappedMax(&sMax)) ||
        FAILED(hr = target->GetMappedMin(&tMin)) || FAILED(hr = target->GetMappedMax(&tMax)))
        return hr;
    // Equal source bounds would divide by zero, and equal target bounds leave one possible value,
    // so both cases give tMin. Otherwise the position in the source range is carried over: x = 0.5
    // in [0, 1] becomes 0.2 + 0.4 * 0.5 = 0.4 in [0.2, 0.6]. A target may run downwards: for [1,
    // 0], x = 0.25 gives 0.75. std::clamp needs its bounds in order, hence the min and max.
    if (sMin != sMax && tMin != tMax) {
        const double y = tMin + (tMax - tMin) * (x - sMin) / (sMax - sMin);
        *result = std::clamp(y, std::min(tMin, tMax), std::max(tMin, tMax));
    } else {
        *result = tMin;
    }
    return S_OK;
}

bool GroupHasBoolParam(IParamConnectionGroup* group) {
    ComPtr<IEnumParamConnections> connections;
    if (!group || FAILED(group->EnumParamConnections(connections.GetAddressOf())) || !connections)
        return false;
    // One boolean connection is enough to make the whole group count as boolean. A connection
    // whose info cannot be read is passed over, and a failing enumerator ends the search with
    // false.
    for (;;) {
        ComPtr<IParamConnection> conn;
        std::uint32_t fetched = 0;
        if (connections->Next(1, conn.GetAddressOf(), &fetched) != S_OK || !conn)
            return false;
        _MP_PARAMINFO info{};
        if (SUCCEEDED(conn->GetParamInfo(&info)) && info.mpType == MPT_BOOL)
            return true;
    }
}

// ------------------------------------------------------------------- CGang

bool CGang::GuidLess::operator()(const GUID& a, const GUID& b) const {
    // The byte order carries no meaning of its own, but it decides the order in which members are
    // walked and told.
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

// A gang given no lock makes its own, so Lock can dereference m_lock without a check.
CGang::CGang(AutomationLockRef lock)
    : CZrbPersistStream(persist_ids::MakeTag(kPersistClassId, kPersistVersion)),
      m_lock(lock ? std::move(lock) : MakeAutomationLock()) {}

// Members are let go without being told; the collection forgets the gang.
CGang::~CGang() {
    m_members.clear();
    // After SetOwner(nullptr) the gang goes away without calling a collection.
    if (m_owner) {
        m_owner->Delete(GetGangInterface());
        m_owner = nullptr;
    }
}

ComPtr<CGang> CGang::Make(AutomationLockRef lock) {
    return platform::com::MakeComObject<CGang>(std::move(lock));
}

HRESULT CGang::QueryOtherInterface(REFIID riid, void** ppv) {
    using platform::com::uuidof;
    IUnknown* found = nullptr;
    // Both persistence interfaces derive from IPersist, so a request for IPersist needs one fixed
    // choice between them.
    if (riid == uuidof<IPersistStream>() || riid == uuidof<IPersist>())
        found = static_cast<IPersistStream*>(this);
    else if (riid == uuidof<IPersistStreamInit>())
        found = static_cast<IPersistStreamInit*>(this);
    if (!found)
        return Base::QueryOtherInterface(riid, ppv);
    found->AddRef();
    *ppv = found;
    return S_OK;
}

// The references move into out, so no member is released under the lock and the caller decides
// when that happens. Members are not told, and their own gang pointers are not cleared here.
void CGang::TakeMembers(std::vector<ComPtr<IParamConnectionGroup>>* out) {
    auto lock = Lock();
    for (auto& [id, member] : m_members)
        out->push_back(std::move(member));
    m_members.clear();
}

// The lock has to be recursive: Advise holds it while Attach and SetMappingMode take it again.
std::unique_lock<AutomationLock> CGang::Lock() const {
    return std::unique_lock<AutomationLock>(*m_lock);
}

// Each element of the copy holds a reference, so a member stays alive through a walk even if it
// leaves the gang meanwhile. No lock is taken here; callers hold it already.
CGang::MemberList CGang::Snapshot() const {
    return MemberList(m_members.begin(), m_members.end());
}

void CGang::SetOwner(IParamGangs* owner) {
    auto lock = Lock();
    m_owner = owner;
}

void CGang::SetID(const GUID& id) {
    auto lock = Lock();
    m_id = id;
}

HRESULT CGang::GetID(GUID* pID) {
    if (!pID)
        return E_POINTER;
    auto lock = Lock();
    *pID = m_id;
    return S_OK;
}

HRESULT CGang::GetName(LPWSTR* ppwsz) {
    if (!ppwsz)
        return E_POINTER;
    *ppwsz = nullptr;
    auto lock = Lock();
    // Without a name the caller gets an empty string, the same as for a name set to an empty text.
    // The saved form does keep the two apart.
    const std::u16string text = m_name.value_or(u"");
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *ppwsz = copy;
    return S_OK;
}

HRESULT CGang::SetName(LPWSTR pwsz) {
    if (!pwsz)
        return E_POINTER;
    auto lock = Lock();
    try {
        m_name = std::u16string(pwsz);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    SetDirty(TRUE);
    return S_OK;
}

HRESULT CGang::GetData(void** ppData, std::uint32_t* pcbSize) {
    if (!ppData || !pcbSize)
        return E_POINTER;
    *ppData = nullptr;
    auto lock = Lock();
    // The flag goes with at least one byte of data: SetData refuses a size of 0, and LoadBody sets
    // it only for a size other than 0.
    if (!m_hasData)
        return E_UNEXPECTED;
    void* copy = CoTaskMemAlloc(std::max<std::size_t>(m_data.size(), 1));
    if (!copy)
        return E_OUTOFMEMORY;
    if (!m_data.empty())
        std::memcpy(copy, m_data.data(), m_data.size());
    *ppData = copy;
    *pcbSize = static_cast<std::uint32_t>(m_data.size());
    return S_OK;
}

HRESULT CGang::SetData(void* pData, std::uint32_t cbSize) {
    if (!pData)
        return E_POINTER;
    if (cbSize == 0)
        return E_INVALIDARG;
    auto lock = Lock();
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(pData);
        m_data.assign(bytes, bytes + cbSize);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_hasData = true;
    return S_OK;
}

HRESULT CGang::GetMappingMode(GANG_MAPPINGMODE* peMode) {
    if (!peMode)
        return E_POINTER;
    auto lock = Lock();
    *peMode = m_mode;
    return S_OK;
}

HRESULT CGang::SetMappingMode(GANG_MAPPINGMODE eMode) {
    if (eMode < GANG_MAPPINGMODE_ABSOLUTE || eMode > GANG_MAPPINGMODE_CUSTOM)
        return E_INVALIDARG;
    auto lock = Lock();
    // Passing the current mode again is how Advise and Unadvise refresh the ranges after a change
    // of members. The mode is stored even when a member refuses its range, and that failure is
    // still returned.
    const HRESULT hr = SetUpRanges(eMode);
    m_mode = eMode;
    return hr;
}

HRESULT CGang::SetUpRanges(GANG_MAPPINGMODE mode) {
    const MemberList members = Snapshot();
    switch (mode) {
        case GANG_MAPPINGMODE_ABSOLUTE:
            return SetAbsoluteRanges(members);
        case GANG_MAPPINGMODE_RELATIVE:
            return SetRelativeRanges(members);
        default:
            return S_OK;  // custom: the program's ranges stand
    }
}

// Every member gets a range of the same width, as wide as the members' room
// allows, so that moving one moves every other by the same amount.
HRESULT CGang::SetAbsoluteRanges(const MemberList& members) {
    struct Entry {
        IParamConnectionGroup* group;
        bool isBool;
        double current;
    };
    std::vector<Entry> entries;
    // down becomes the smallest distance of a member from 0 and up the smallest distance from 1;
    // both start high so that the first value replaces them. Members at 0.3 and 0.6 give down =
    // 0.3 and up = min(0.7, 0.4) = 0.4, hence the ranges [0, 0.7] and [0.3, 1], both 0.7 wide.
    double down = 2147483647.0;
    double up = 2147483647.0;
    HRESULT hr;
    for (const auto& [id, group] : members) {
        if (!HasConnections(group.Get()))
            continue;
        // A boolean member stays out of the two minimums. Its value of 0 or 1 would otherwise pin
        // down or up to 0 and leave the others no room on that side.
        Entry e{group.Get(), GroupHasBoolParam(group.Get()), 0.0};
        if (!e.isBool) {
            if (FAILED(hr = group->GetCurrentValue(&e.current)))
                return hr;
            down = std::min(down, e.current);
            up = std::min(up, 1.0 - e.current);
        }
        entries.push_back(e);
    }
    // The second pass has to wait for the first, since the ranges depend on the minimum over all
    // members. The plain pointers in entries are kept alive by the references in members.
    for (const Entry& e : entries) {
        if (e.isBool) {
            if (FAILED(hr = SetBoolRange(e.group)))
                return hr;
            continue;
        }
        // The clamp also catches rounding at the ends, for instance a sum slightly above 1.
        if (FAILED(hr = e.group->SetMappedMin(Clamp01(e.current - down))) ||
            FAILED(hr = e.group->SetMappedMax(Clamp01(e.current + up))))
            return hr;
    }
    return S_OK;
}

// The member with the widest reach becomes the reference with the full
// range; every other member follows it in proportion.
HRESULT CGang::SetRelativeRanges(const MemberList& members) {
    IParamConnectionGroup* reference = nullptr;
    double bestBound = -1.0;
    double bestCurrent = -1.0;
    HRESULT hr;
    for (const auto& [id, group] : members) {
        if (!HasConnections(group.Get()) || GroupHasBoolParam(group.Get()))
            continue;
        double mn = 0, mx = 0, current = 0;
        if (FAILED(hr = group->GetMappedMin(&mn)) || FAILED(hr = group->GetMappedMax(&mx)) ||
            FAILED(hr = group->GetCurrentValue(&current)))
            return hr;
        // A range of no width has no direction to keep, so such a member cannot be the reference.
        if (mn == mx)
            continue;
        const double bound = std::max(mn, mx);
        // The higher end of the range decides, not its width: [0.5, 1] beats [0, 0.8]. With equal
        // ends the larger current value wins, and with equal values the later member, because of
        // the >=.
        if (bound > bestBound || (bound == bestBound && current >= bestCurrent)) {
            reference = group.Get();
            bestBound = bound;
            bestCurrent = current;
        }
    }
    // Without a candidate nothing changes, not even the ranges of boolean members.
    if (!reference)
        return S_OK;
    double rMin = 0, rMax = 0, rCurrent = 0;
    if (FAILED(hr = reference->GetMappedMin(&rMin)) ||
        FAILED(hr = reference->GetMappedMax(&rMax)) ||
        FAILED(hr = reference->GetCurrentValue(&rCurrent)))
        return hr;
    // The direction survives: a reference at [0.2, 0.8] becomes [0, 1], and one at [0.8, 0.2]
    // becomes [1, 0]. Its current value is read before the range changes and is used for every
    // follower below.
    const bool rising = rMin <= rMax;
    rMin = rising ? 0.0 : 1.0;
    rMax = rising ? 1.0 : 0.0;
    if (FAILED(hr = reference->SetMappedMin(rMin)) || FAILED(hr = reference->SetMappedMax(rMax)))
        return hr;
    for (const auto& [id, group] : members) {
        if (group.Get() == reference || !HasConnections(group.Get()))
            continue;
        if (GroupHasBoolParam(group.Get())) {
            if (FAILED(hr = SetBoolRange(group.Get())))
                return hr;
            continue;
        }
        double tMin = 0, tMax = 0, tCurrent = 0;
        if (FAILED(hr = group->GetMappedMin(&tMin)) || FAILED(hr = group->GetMappedMax(&tMax)) ||
            FAILED(hr = group->GetCurrentValue(&tCurrent)))
            return hr;
        // The upper end is chosen so that the member's present value matches the reference's
        // present position. With the reference at 0.5 in [0, 1] and a member at 0.25 in [0, 1],
        // bound = 0 + 0.25 * 1 / 0.5 = 0.5, and GangMapValue then maps 0.5 to 0.25. A reference
        // still at its start would divide by zero, so the member's old maximum is used instead.
        const double bound =
            rCurrent == rMin ? tMax : tMin + (tCurrent - tMin) * (rMax - rMin) / (rCurrent - rMin);
        // A member further along than the reference cannot follow past the
        // end of its own range.
        if (FAILED(hr = group->SetMappedMin(0.0)) ||
            FAILED(hr = group->SetMappedMax(Clamp01(bound))))
            return hr;
    }
    return S_OK;
}

// Handles the membership only; Advise, which calls it, adds the dirty mark and the ranges. A group
// that already has a gang is refused, so it has to leave the old one first.
HRESULT CGang::Attach(IParamConnectionGroup* pGroup) {
    if (!pGroup)
        return E_POINTER;
    ComPtr<IParamGang> current;
    HRESULT hr = pGroup->GetGang(current.GetAddressOf());
    if (FAILED(hr))
        return hr;
    if (current)
        return E_INVALIDARG;
    GUID id = GUID_NULL;
    if (FAILED(hr = pGroup->GetID(&id)))
        return hr;

    // Holds a reference to the gang itself while members are called, since one of them might let
    // go of the last other one.
    ComPtr<IParamGang> self(GetGangInterface());
    auto lock = Lock();
    if (m_members.count(id))
        return E_INVALIDARG;
    try {
        m_members.emplace(id, ComPtr<IParamConnectionGroup>(pGroup));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The copy is taken after the insertion, so the newcomer is advised of itself too.
    const MemberList members = Snapshot();
    for (std::size_t i = 0; i < members.size(); ++i) {
        hr = members[i].second->OnGangAdvise(pGroup, self.Get());
        if (FAILED(hr)) {
            // Only members that accepted are told of the withdrawal: if the third of four refuses,
            // i is 2 and members 0 and 1 are unadvised.
            for (std::size_t j = 0; j < i; ++j)
                members[j].second->OnGangUnadvise(pGroup, self.Get());
            m_members.erase(id);
            return hr;
        }
    }
    // The newcomer is given its gang last, once every member has agreed, so a refusal above needs
    // no SetGang to undo it.
    if (FAILED(pGroup->SetGang(self.Get()))) {
        // Every member was told of the newcomer; tell them it did not stay.
        for (const auto& member : members)
            member.second->OnGangUnadvise(pGroup, self.Get());
        m_members.erase(id);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CGang::Advise(IParamConnectionGroup* pGroup) {
    if (!pGroup)
        return E_POINTER;
    ComPtr<IParamGang> current;
    HRESULT hr = pGroup->GetGang(current.GetAddressOf());
    if (FAILED(hr))
        return hr;
    if (current) {
        // COM identity is decided on IUnknown, as other interface pointers to one object may
        // differ. A group that is already in this gang is left as it is, without new ranges or a
        // dirty mark.
        ComPtr<IUnknown> theirs, ours;
        current->QueryInterface(IID_PPV_ARGS(theirs.GetAddressOf()));
        QueryInterface(IID_PPV_ARGS(ours.GetAddressOf()));
        if (theirs.Get() == ours.Get())
            return S_OK;
        // Leaving comes before joining because Attach refuses a group that has a gang.
        if (FAILED(hr = current->Unadvise(pGroup)))
            return hr;
    }
    // Held across the attachment and the new ranges, so no other thread can propagate a value
    // while the newcomer is in but the ranges are still the old ones.
    auto lock = Lock();
    if (FAILED(hr = Attach(pGroup)))
        return hr;
    SetDirty(TRUE);
    // The full range gives the newcomer a known start, which matters in relative mode, where the
    // existing ranges decide the reference. In custom mode the group keeps the range it came with.
    if (m_mode != GANG_MAPPINGMODE_CUSTOM) {
        pGroup->SetMappedMin(0.0);
        pGroup->SetMappedMax(1.0);
    }
    // The result is not passed on: the group has joined whether or not every range could be set.
    SetMappingMode(m_mode);
    return S_OK;
}

HRESULT CGang::Unadvise(IParamConnectionGroup* pGroup) {
    if (!pGroup)
        return E_POINTER;
    GUID id = GUID_NULL;
    if (FAILED(pGroup->GetID(&id)))
        return E_FAIL;
    ComPtr<IParamGang> self(GetGangInterface());
    auto lock = Lock();
    const auto found = m_members.find(id);
    if (found == m_members.end())
        return E_INVALIDARG;
    // This reference outlives the erase below, so the group is not released in the middle of the
    // call.
    ComPtr<IParamConnectionGroup> leaving = found->second;
    // The leaving group is still in the map here, so it is told along with the rest.
    for (const auto& member : Snapshot())
        member.second->OnGangUnadvise(pGroup, self.Get());
    leaving->SetGang(nullptr);
    // The erase comes before SetMappingMode, so the new ranges are worked out for the remaining
    // members only.
    m_members.erase(id);
    SetDirty(TRUE);
    SetMappingMode(m_mode);
    return S_OK;
}

HRESULT CGang::EnumParamConnectionGroups(IEnumParamConnectionGroups** ppEnum) {
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CSnapshotEnum<IEnumParamConnectionGroups, IParamConnectionGroup>::Items items;
    try {
        auto lock = Lock();
        // The enumerator gets its own list, so later changes of membership do not show in it.
        for (const auto& [id, group] : m_members)
            items.push_back(group);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CSnapshotEnum<IEnumParamConnectionGroups, IParamConnectionGroup>::Create(
        std::move(items), ppEnum);
}

// The walk runs over a copy: a member may leave the gang (disabling itself)
// while it is being told.
template <class Call>
HRESULT CGang::Propagate(IParamConnectionGroup* source, Call&& call) {
    if (!source)
        return E_POINTER;
    GUID sourceId = GUID_NULL;
    if (FAILED(source->GetID(&sourceId)))
        return E_FAIL;
    auto lock = Lock();
    // The source is skipped by GUID, so a change is not sent back to where it started. What a
    // member returns is dropped, so one failing member does not keep the others from being told.
    for (const auto& [id, group] : Snapshot())
        if (id != sourceId)
            call(group.Get());
    return S_OK;
}

HRESULT CGang::PropagateValue(IParamConnectionGroup* pSource, double dValue) {
    return Propagate(pSource, [&](IParamConnectionGroup* member) {
        double y = 0.0;
        // With the source at [0, 0.7] and a member at [0.3, 1], a source value of 0.4 gives 0.3 +
        // 0.7 * 0.4 / 0.7 = 0.7. A member whose range cannot be read is left out.
        if (SUCCEEDED(GangMapValue(pSource, member, dValue, &y)))
            member->Notify(kSourceGang, y, FALSE);
    });
}

HRESULT CGang::PropagatePunchIn(IParamConnectionGroup* pSource, std::int64_t refTimeStart,
                                PUNCH_TYPE ePunch) {
    // Times and punch types are passed on as they are; only values go through the mapped ranges.
    return Propagate(pSource, [&](IParamConnectionGroup* member) {
        member->PunchIn(kSourceGang, refTimeStart, ePunch);
    });
}

HRESULT CGang::PropagatePunchOut(IParamConnectionGroup* pSource, std::int64_t refTimeEnd,
                                 PUNCH_TYPE ePunch) {
    return Propagate(pSource, [&](IParamConnectionGroup* member) {
        member->PunchOut(kSourceGang, refTimeEnd, ePunch);
    });
}

// -------------------------------------------------------------- persistence

HRESULT CGang::GetClassID(CLSID*) {
    return E_NOTIMPL;
}

HRESULT CGang::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    if (persist_ids::TagVersion(tag) != kPersistVersion)
        return STG_E_INVALIDPARAMETER;
    return LoadBody(stream, remaining);
}

HRESULT CGang::SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                           BOOL clearDirty) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    if (persist_ids::TagVersion(tag) != kPersistVersion)
        return STG_E_INVALIDPARAMETER;
    std::uint32_t n = 0;
    // SaveBody sets n to the size only at its very end, so written is 0 after a failure even if
    // part of the body reached the stream. The dirty mark is kept then as well.
    const HRESULT hr = SaveBody(stream, &n);
    if (written)
        written->QuadPart = n;
    if (SUCCEEDED(hr) && clearDirty)
        SetDirty(FALSE);
    return hr;
}

HRESULT CGang::GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) {
    if (!size)
        return E_POINTER;
    if (persist_ids::TagVersion(tag) != kPersistVersion)
        return STG_E_INVALIDPARAMETER;
    size->QuadPart = GetBodySize();
    return S_OK;
}

std::uint32_t CGang::GetBodySize() {
    auto lock = Lock();
    // The stored name includes its terminator: a name of three letters takes (3 + 1) * 2 = 8 bytes
    // and an empty one 2, which leaves 0 free to mean no name at all. SaveBody works out the same
    // sum, and the two have to stay equal because GetVersionSize reports this one.
    const std::uint32_t nameBytes =
        m_name ? static_cast<std::uint32_t>((m_name->size() + 1) * sizeof(WCHAR)) : 0;
    return kFixedBodySize + nameBytes + static_cast<std::uint32_t>(m_data.size());
}

HRESULT CGang::SaveBody(IStream* stream, std::uint32_t* written) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    if (written)
        *written = 0;
    auto lock = Lock();
    const std::uint32_t nameBytes =
        m_name ? static_cast<std::uint32_t>((m_name->size() + 1) * sizeof(WCHAR)) : 0;
    const std::uint32_t dataSize = static_cast<std::uint32_t>(m_data.size());
    HRESULT hr;
    // The order is the stored format: a 4 that LoadBody insists on, the mode, the size and text of
    // the name, then the size and bytes of the data. The lock is held throughout, so the sizes
    // written match the contents that follow.
    if (FAILED(hr = WriteU32(stream, 4)) ||
        FAILED(hr = WriteU32(stream, static_cast<std::uint32_t>(m_mode))) ||
        FAILED(hr = WriteU32(stream, nameBytes)) ||
        (nameBytes && FAILED(hr = persist_io::WriteExact(stream, m_name->c_str(), nameBytes))) ||
        FAILED(hr = WriteU32(stream, dataSize)) ||
        (dataSize && FAILED(hr = persist_io::WriteExact(stream, m_data.data(), dataSize))))
        return hr;
    if (written)
        *written = kFixedBodySize + nameBytes + dataSize;
    return S_OK;
}

// Every size is checked against what the body and the stream still hold
// before anything is allocated; the gang changes only once all of it is read.
HRESULT CGang::LoadBody(IStream* stream, std::uint64_t limit) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    // The smaller of the announced size and what the stream still holds becomes the limit. If the
    // stream cannot tell, the announced size stands alone.
    std::uint64_t streamLeft = 0;
    if (SUCCEEDED(persist_io::BytesLeft(stream, &streamLeft)))
        limit = std::min(limit, streamLeft);
    std::uint32_t length = 0, mode = 0, nameBytes = 0, dataSize = 0;
    HRESULT hr;
    if (FAILED(hr = ReadU32(stream, &length, &limit)))
        return hr;
    if (length != 4)
        return STG_E_INVALIDHEADER;
    if (FAILED(hr = ReadU32(stream, &mode, &limit)) ||
        FAILED(hr = ReadU32(stream, &nameBytes, &limit)))
        return hr;
    // mode is unsigned, so one upper test covers every bad value. An odd byte count cannot be
    // whole UTF-16 units.
    if (mode > GANG_MAPPINGMODE_CUSTOM || nameBytes % sizeof(WCHAR) != 0)
        return STG_E_INVALIDHEADER;
    if (nameBytes > limit)
        return STG_E_READFAULT;
    std::optional<std::u16string> name;
    std::vector<std::uint8_t> data;
    try {
        if (nameBytes) {
            std::u16string text(nameBytes / sizeof(WCHAR), u'\0');
            if (FAILED(hr = persist_io::ReadExact(stream, text.data(), nameBytes)))
                return hr;
            limit -= nameBytes;
            // The text ends at its first zero, stored or not.
            text.resize(std::char_traits<char16_t>::length(text.c_str()));
            name = std::move(text);
        }
        if (FAILED(hr = ReadU32(stream, &dataSize, &limit)))
            return hr;
        // Checked before the resize, so a huge size field in a small body fails here without
        // allocating room for the data.
        if (dataSize > limit)
            return STG_E_READFAULT;
        data.resize(dataSize);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (dataSize && FAILED(hr = persist_io::ReadExact(stream, data.data(), dataSize)))
        return hr;
    // The stream is read without the lock. Nothing below can fail, so other threads see either the
    // old state or the complete new one.
    auto lock = Lock();
    m_mode = static_cast<GANG_MAPPINGMODE>(mode);
    m_name = std::move(name);
    m_hasData = dataSize != 0;
    m_data = std::move(data);
    return S_OK;
}

// ---------------------------------------------------------- collection forms

namespace gang_list {

std::uint64_t BodySize(const std::vector<Entry>& gangs) {
    // Four bytes for the count, then 16 for the GUID and the body of each gang: two gangs with
    // bodies of 16 and 24 bytes give 4 + 32 + 40 = 76.
    std::uint64_t size = sizeof(std::uint32_t);
    for (const auto& [id, gang] : gangs)
        size += sizeof(GUID) + gang->GetBodySize();
    return size;
}

// Assembled in memory first, so that a failing gang leaves nothing half
// written in the target.
HRESULT SaveBody(IStream* stream, const std::vector<Entry>& gangs, std::uint64_t* written) {
    if (!stream || !written)
        return STG_E_INVALIDPOINTER;
    *written = 0;
    ComPtr<IStream> memory;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, memory.GetAddressOf());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = WriteU32(memory.Get(), static_cast<std::uint32_t>(gangs.size()))))
        return hr;
    for (const auto& [id, gang] : gangs) {
        std::uint32_t n = 0;
        if (FAILED(hr = persist_io::WriteExact(memory.Get(), &id, sizeof id)) ||
            FAILED(hr = gang->SaveBody(memory.Get(), &n)))
            return hr;
    }
    // The position after the last write is the size of the whole body. The stream then has to go
    // back to 0 before it can be read out.
    std::uint64_t size = 0;
    if (FAILED(hr = persist_io::GetPosition(memory.Get(), &size)) ||
        FAILED(hr = persist_io::SeekTo(memory.Get(), 0)))
        return hr;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr = persist_io::ReadExact(memory.Get(), bytes.data(),
                                          static_cast<ULONG>(bytes.size()))) ||
        FAILED(hr = persist_io::WriteExact(stream, bytes.data(), static_cast<ULONG>(bytes.size()))))
        return hr;
    *written = size;
    return S_OK;
}

HRESULT LoadBody(IStream* stream, std::uint16_t version, std::uint64_t remaining,
                 const CreateGang& create) {
    if (!stream)
        return STG_E_INVALIDPOINTER;
    if (version > 1)
        return STG_E_INVALIDPARAMETER;
    HRESULT hr;
    // Version 0 puts a length before the count and before each GUID, and reads each gang through
    // Load; version 1 has the plain values and uses LoadBody.
    if (version == 0) {
        std::uint32_t length = 0;
        if (FAILED(hr = ReadU32(stream, &length, &remaining)))
            return hr;
        if (length != sizeof(std::uint32_t))
            return STG_E_INVALIDHEADER;
    }
    std::uint32_t count = 0;
    if (FAILED(hr = ReadU32(stream, &count, &remaining)))
        return hr;
    // count is not used to reserve anything, so one that is too high just runs into the end of the
    // body: each turn needs at least the 16 bytes of a GUID.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (version == 0) {
            std::uint32_t length = 0;
            if (FAILED(hr = ReadU32(stream, &length, &remaining)))
                return hr;
            if (length != sizeof(GUID))
                return STG_E_INVALIDHEADER;
        }
        GUID id = GUID_NULL;
        if (remaining < sizeof id)
            return STG_E_READFAULT;
        if (FAILED(hr = persist_io::ReadExact(stream, &id, sizeof id)))
            return hr;
        remaining -= sizeof id;
        // The pointer is only borrowed from create and is not released here. Gangs made before a
        // later failure are not taken back here either.
        CGang* gang = nullptr;
        if (FAILED(hr = create(id, &gang)))
            return hr;
        if (!gang)
            return E_UNEXPECTED;
        // LoadBody lowers only its own copy of the limit, so the bytes a gang took are measured
        // from the stream position before and after.
        std::uint64_t before = 0, after = 0;
        if (FAILED(hr = persist_io::GetPosition(stream, &before)))
            return hr;
        hr = version == 0 ? gang->Load(stream) : gang->LoadBody(stream, remaining);
        if (FAILED(hr))
            return hr;
        if (FAILED(hr = persist_io::GetPosition(stream, &after)))
            return hr;
        // Tested before the subtraction, which is unsigned and would wrap around to a huge
        // remainder.
        if (after - before > remaining)
            return STG_E_UNKNOWN;
        remaining -= after - before;
    }
    // Bytes left over mean that the count and the body disagree, so the load fails even though
    // every gang was read.
    return remaining == 0 ? S_OK : STG_E_UNKNOWN;
}

}  // namespace gang_list
