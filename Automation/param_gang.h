// CGang: one gang of connection groups. Moving or punching one member moves
// or punches the others, each value carried by a linear map between the
// members' mapped ranges; the mapping mode decides how those ranges are set
// up. The collection's stored forms of its gangs are built from the helpers
// at the end of this header.
//
// Threads: any. Every member runs under the document's recursive lock (see
// automation_lock.h), which is also the lock the member groups take, so a
// value travelling from group to gang to group never waits in two orders.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Automation/automation_lock.h"
#include "Automation/component_object.h"
#include "Automation/param_gang_internal.h"
#include "foundation/persist/persist_stream.h"
#include "interfaces/automation.h"

class CGang final : public CComponentObject<CGang, IParamGang, IParamGangInternal>,
                    public CZrbPersistStream {
public:
    using Base = CComponentObject<CGang, IParamGang, IParamGangInternal>;
    static constexpr std::uint16_t kPersistClassId = 1;
    static constexpr std::uint16_t kPersistVersion = 0;
    // The fixed size of a body without name and data.
    static constexpr std::uint32_t kFixedBodySize = 16;

    explicit CGang(AutomationLockRef lock);
    ~CGang() override;

    // A gang with one reference, sharing the document's lock; null when it
    // cannot be made.
    static platform::com::ComPtr<CGang> Make(AutomationLockRef lock);

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Base::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // IParamGang
    HRESULT GetID(GUID* pID) override;
    HRESULT GetName(LPWSTR* ppwsz) override;
    HRESULT SetName(LPWSTR pwsz) override;
    HRESULT GetData(void** ppData, std::uint32_t* pcbSize) override;
    HRESULT SetData(void* pData, std::uint32_t cbSize) override;
    HRESULT GetMappingMode(GANG_MAPPINGMODE* peMode) override;
    HRESULT SetMappingMode(GANG_MAPPINGMODE eMode) override;
    HRESULT Advise(IParamConnectionGroup* pGroup) override;
    HRESULT Unadvise(IParamConnectionGroup* pGroup) override;
    HRESULT Attach(IParamConnectionGroup* pGroup) override;
    HRESULT EnumParamConnectionGroups(IEnumParamConnectionGroups** ppEnum) override;

    // IParamGangInternal
    HRESULT PropagateValue(IParamConnectionGroup* pSource, double dValue) override;
    HRESULT PropagatePunchIn(IParamConnectionGroup* pSource, std::int64_t refTimeStart,
                             PUNCH_TYPE ePunch) override;
    HRESULT PropagatePunchOut(IParamConnectionGroup* pSource, std::int64_t refTimeEnd,
                              PUNCH_TYPE ePunch) override;

    // Persistence (saved only inside the document's chunk).
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                        BOOL clearDirty) override;
    HRESULT GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) override;

    // The body alone (no chunk header), as the collection stores it. Loading
    // reads at most `limit` bytes and changes the gang only when it succeeds.
    HRESULT LoadBody(IStream* stream, std::uint64_t limit);
    HRESULT SaveBody(IStream* stream, std::uint32_t* written);
    std::uint32_t GetBodySize();

    // Operations of the collection.
    IParamGang* GetGangInterface() { return this; }
    // The collection, held with a reference; the gang leaves it when it dies.
    void SetOwner(IParamGangs* owner);
    void SetID(const GUID& id);
    // Hands the members over without telling them. A member holds its gang,
    // so when the collection closes it takes the members of every gang still
    // alive and lets go of them; otherwise a gang and its groups would keep
    // each other alive. The caller holds the document's lock.
    void TakeMembers(std::vector<platform::com::ComPtr<IParamConnectionGroup>>* out);

protected:
    // The persistence interfaces, besides those of the component base.
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    using Members = std::map<GUID, platform::com::ComPtr<IParamConnectionGroup>, GuidLess>;
    using MemberList = std::vector<std::pair<GUID, platform::com::ComPtr<IParamConnectionGroup>>>;

    std::unique_lock<AutomationLock> Lock() const;
    MemberList Snapshot() const;  // copy of the members, lock held
    HRESULT SetUpRanges(GANG_MAPPINGMODE mode);
    HRESULT SetAbsoluteRanges(const MemberList& members);
    HRESULT SetRelativeRanges(const MemberList& members);
    template <class Call>
    HRESULT Propagate(IParamConnectionGroup* source, Call&& call);

    AutomationLockRef m_lock;
    GUID m_id = GUID_NULL;
    std::optional<std::u16string> m_name;
    GANG_MAPPINGMODE m_mode = GANG_MAPPINGMODE_ABSOLUTE;
    std::vector<std::uint8_t> m_data;
    bool m_hasData = false;
    Members m_members;
    platform::com::ComPtr<IParamGangs> m_owner;
};

// The value `x` of `source` carried over to `target`: linear between the two
// mapped ranges and clamped to the target's; the target's min when either
// range is empty.
HRESULT GangMapValue(IParamConnectionGroup* source, IParamConnectionGroup* target, double x,
                     double* result);

// True when the group has a connection whose parameter is boolean.
bool GroupHasBoolParam(IParamConnectionGroup* group);

// The gang collection's stored forms. Version 1 (written): u32 count, then per
// gang its GUID and its body. Version 0 (read only): u32 4, u32 count, then per
// gang u32 16, its GUID and a whole gang chunk. `remaining` is the body's
// length; every byte of it must be consumed.
namespace gang_list {
using Entry = std::pair<GUID, CGang*>;
// Makes (and enters into the collection) the gang of a stored GUID.
using CreateGang = std::function<HRESULT(const GUID& id, CGang** gang)>;

HRESULT SaveBody(IStream* stream, const std::vector<Entry>& gangs, std::uint64_t* written);
std::uint64_t BodySize(const std::vector<Entry>& gangs);
HRESULT LoadBody(IStream* stream, std::uint16_t version, std::uint64_t remaining,
                 const CreateGang& create);
}  // namespace gang_list
