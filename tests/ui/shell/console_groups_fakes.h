// Fakes of the automation document's gangs and connection groups for the conversion of legacy
// console groups: gangs record the mapping modes set and the groups attached; the finder records
// every search and answers each with a group of its own (none for the track ids the test names).
// Owned by the test or the fuzz target (reference counts never delete). One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "interfaces/automation.h"
#include "platform/com/unknown.h"
#include "tests/support/fake_param_group.h"
#include "tests/support/inert_automation_doc.h"

namespace legacy_groups_test {

// COM plumbing shared by the fakes: it answers IUnknown and the one interface given as Face, and
// counts references without acting on them. A test can read refs to see whether the code under
// test balanced its calls.
template <class Face>
class Counted : public Face {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // The out pointer is already null here, so an unknown interface id returns E_NOINTERFACE
        // with null and leaves the count alone.
        if (riid == platform::com::uuidof<IUnknown>() || riid == platform::com::uuidof<Face>()) {
            *ppv = static_cast<Face*>(this);
            ++refs;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    // Nothing is destroyed at zero, which is what lets the fakes hand out plain members such as
    // enumerators. The count starts at 0, so one Release too many makes refs -1.
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    long refs = 0;
};

// Walks a gang's list of held groups as it stands at each step.
class HeldGroupEnum final : public Counted<IEnumParamConnectionGroups> {
public:
    // Points at the gang's own list, not a copy. It must be set before Next, which reads it
    // unchecked.
    std::vector<IParamConnectionGroup*>* held = nullptr;
    // An index into the live list, so removals shift what follows. With A and B held, taking A
    // sets next to 1; detaching A then leaves only B at index 0, and the following Next ends the
    // walk without giving B.
    std::size_t next = 0;
    HRESULT Next(std::uint32_t count, IParamConnectionGroup** out, std::uint32_t* fetched) override {
        if (fetched) *fetched = 0;
        // Only requests for a single item are served; anything else looks like the end of the
        // walk, with the out pointer untouched.
        if (count != 1 || !out || next >= held->size()) return S_FALSE;
        *out = (*held)[next++];
        (*out)->AddRef();
        if (fetched) *fetched = 1;
        return S_OK;
    }
    HRESULT Skip(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT Reset() override { next = 0; return S_OK; }
    HRESULT Clone(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
};

// Attach and Unadvise work on separate lists: an attached group is recorded in attached but does
// not enter held, so a walk shows only what was put into held directly.
class Gang final : public Counted<IParamGang> {
public:
    std::vector<GANG_MAPPINGMODE> modes;
    std::vector<IParamConnectionGroup*> attached;
    HRESULT SetMappingMode(GANG_MAPPINGMODE mode) override {
        modes.push_back(mode);
        return S_OK;
    }
    HRESULT Attach(IParamConnectionGroup* group) override {
        attached.push_back(group);
        return S_OK;
    }
    // The id, name and data a creation gave (the gangs of the default set and "LF n").
    GUID id{};
    std::u16string name;
    std::vector<std::uint8_t> data;
    HRESULT GetID(GUID* out) override {
        if (!out) return E_POINTER;
        *out = id;
        return S_OK;
    }
    HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
    HRESULT GetData(void**, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetData(void* bytes, std::uint32_t size) override {
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        // The bytes are copied, so the caller may free its buffer after the call.
        data.assign(b, b + size);
        return S_OK;
    }
    HRESULT GetMappingMode(GANG_MAPPINGMODE*) override { return E_NOTIMPL; }
    HRESULT Advise(IParamConnectionGroup*) override { return E_NOTIMPL; }
    // The groups the gang holds (detaching takes one out) and the ones detached, in order.
    std::vector<IParamConnectionGroup*> held;
    std::vector<IParamConnectionGroup*> detached;
    // Set to a failure code to make the enumeration fail before it touches the out pointer.
    HRESULT groupsResult = S_OK;
    // The single enumerator of this gang: asking for another walk rewinds it, so two walks at once
    // share one position.
    HeldGroupEnum groupWalk;
    HRESULT Unadvise(IParamConnectionGroup* group) override {
        // Recorded even when the gang does not hold the group; the call succeeds either way.
        detached.push_back(group);
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (*it == group) {
                held.erase(it);
                // Erasing invalidates the iterator, so the loop must stop here. Of duplicates,
                // only the first is taken out.
                break;
            }
        }
        return S_OK;
    }
    HRESULT EnumParamConnectionGroups(IEnumParamConnectionGroups** out) override {
        if (FAILED(groupsResult)) return groupsResult;
        groupWalk.held = &held;
        groupWalk.next = 0;
        groupWalk.AddRef();
        *out = &groupWalk;
        return S_OK;
    }
};

// Reads the live list by index, so a gang created during a walk is still reached at its end.
class GangEnum final : public Counted<IEnumParamGangs> {
public:
    std::vector<Gang*>* gangs = nullptr;
    std::size_t next = 0;
    HRESULT Next(std::uint32_t count, IParamGang** out, std::uint32_t* fetched) override {
        if (fetched) *fetched = 0;
        if (count != 1 || !out || next >= gangs->size()) return S_FALSE;
        *out = (*gangs)[next++];
        (*out)->AddRef();
        if (fetched) *fetched = 1;
        return S_OK;
    }
    HRESULT Skip(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT Reset() override { next = 0; return S_OK; }
    HRESULT Clone(IEnumParamGangs**) override { return E_NOTIMPL; }
};

// The gangs live in owned, while list keeps plain pointers in creation order for walks and
// indexing. Growing owned moves only the smart pointers, so handed-out gang addresses stay valid
// as long as this object does.
class Gangs final : public Counted<IParamGangs> {
public:
    explicit Gangs(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) owned.push_back(std::make_unique<Gang>());
        for (auto& g : owned) list.push_back(g.get());
        // The enumerator points into this very object, which must therefore stay where it was
        // constructed.
        enumerator.gangs = &list;
    }
    HRESULT enumResult = S_OK;
    HRESULT Enum(IEnumParamGangs** out) override {
        if (FAILED(enumResult)) return enumResult;
        enumerator.next = 0;
        enumerator.AddRef();
        *out = &enumerator;
        return S_OK;
    }
    // A gang given no id gets a new one (first word 1000 and up).
    HRESULT Create(GUID* id, LPWSTR name, IParamGang** out) override {
        if (!out) return E_POINTER;
        owned.push_back(std::make_unique<Gang>());
        Gang* gang = owned.back().get();
        if (id) {
            gang->id = *id;
        } else {
            // The size already includes the new gang: after Gangs(2), the first one created
            // without an id gets 1003. The other id fields stay zero.
            gang->id.Data1 = 1000 + static_cast<std::uint32_t>(owned.size());
        }
        gang->name = name ? std::u16string(name) : std::u16string();
        list.push_back(gang);
        // This reference is the caller's; the gang itself remains in owned.
        gang->AddRef();
        *out = gang;
        return S_OK;
    }
    HRESULT Delete(IParamGang*) override { return E_NOTIMPL; }
    HRESULT Find(GUID*, IParamGang**) override { return E_NOTIMPL; }
    // Unchecked; gangs added by Create follow the ones from the constructor.
    Gang& operator[](std::size_t i) { return *list[i]; }
    std::vector<std::unique_ptr<Gang>> owned;
    std::vector<Gang*> list;
    GangEnum enumerator;
};

// One search: what the conversion asked for.
struct Search {
    GUID container;
    INT handle;
    GUID type;
    std::uint32_t index;
    bool othersEmpty;  // connection type, container GUID, category and class all empty
};

// Gives its pending group once and then reports the end. It cannot be rewound; a new search must
// refill it.
class GroupEnum final : public Counted<IEnumParamConnectionGroups> {
public:
    IParamConnectionGroup* pending = nullptr;
    HRESULT Next(std::uint32_t count, IParamConnectionGroup** out, std::uint32_t* fetched) override {
        if (fetched) *fetched = 0;
        if (count != 1 || !out || !pending) return S_FALSE;
        *out = pending;
        pending->AddRef();
        pending = nullptr;
        if (fetched) *fetched = 1;
        return S_OK;
    }
    HRESULT Skip(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
};

// Every hit is answered through one shared enumerator, so the caller has to take the group from it
// before searching again, or the next hit replaces it.
class Finder final : public Counted<IParamConnectionGroups> {
public:
    std::vector<Search> searches;
    std::set<INT> missingHandles;  // searches for these answer no match
    std::vector<std::unique_ptr<vexil_test::FakeParamGroup>> found;

    HRESULT FindByAttribute(GUID* connectionType, GUID* container, INT handle, GUID* containerGuid,
                            GUID* category, GUID* categoryClass, GUID* type, std::uint32_t index, LPWSTR,
                            IEnumParamConnectionGroups** out, std::uint32_t* count) override {
        const GUID none{};
        // Logged before the outcome is decided, so searches without a match are listed too. The
        // GUID pointers are read unchecked and must not be null.
        searches.push_back({*container, handle, *type, index,
                            *connectionType == none && *containerGuid == none && *category == none &&
                                *categoryClass == none});
        *out = nullptr;
        if (count) *count = 0;
        // S_FALSE passes SUCCEEDED, so a caller must look at the null enumerator or the zero count
        // to notice the miss.
        if (missingHandles.count(handle)) return S_FALSE;
        // Only hits add a group, so the indexes of found and searches drift apart: after hit,
        // miss, hit, found[1] belongs to searches[2].
        found.push_back(std::make_unique<vexil_test::FakeParamGroup>(GUID{}));
        enumerator.pending = found.back().get();
        enumerator.AddRef();
        *out = &enumerator;
        if (count) *count = 1;
        return S_OK;
    }
    HRESULT Create(GUID*, LPWSTR, IParamConnectionGroup**) override { return E_NOTIMPL; }
    HRESULT Delete(IParamConnectionGroup*) override { return E_NOTIMPL; }
    HRESULT Enum(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
    HRESULT EnumOffsetable(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
    HRESULT GetRecordEnabledCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetOffsetModeCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT EnumRecordEnabled(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
    HRESULT Find(GUID*, IParamConnectionGroup**) override { return E_NOTIMPL; }
    HRESULT FindConnectionsByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, std::uint32_t, LPWSTR, IEnumParamConnections**, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT PunchIn(std::int64_t, PUNCH_TYPE) override { return E_NOTIMPL; }
    HRESULT PunchOut(std::int64_t, PUNCH_TYPE) override { return E_NOTIMPL; }
    HRESULT SetNow(std::int64_t, std::int64_t) override { return E_NOTIMPL; }
    HRESULT Snapshot(SNAPSHOT_TYPE) override { return E_NOTIMPL; }
    HRESULT GetTimeoutPunchEnable(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT SetTimeoutPunchEnable(std::int32_t) override { return E_NOTIMPL; }
    HRESULT SetDefaultOffsetMode(std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetDefaultOffsetMode(std::int32_t*) override { return E_NOTIMPL; }
    GroupEnum enumerator;
};

// An automation document answering the two faces above.
class Document final : public vexil_test::InertAutomationDoc<Counted<IAutomationDoc>> {
public:
    // Either pointer may be null; the document then answers E_NOINTERFACE for that interface, as
    // if it lacked it.
    Document(Finder* finder, Gangs* gangs) : m_finder(finder), m_gangs(gangs) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Forwarding makes the reference count on the finder, not on the document.
        if (riid == platform::com::uuidof<IParamConnectionGroups>() && m_finder) return m_finder->QueryInterface(riid, ppv);
        if (riid == platform::com::uuidof<IParamGangs>() && m_gangs) return m_gangs->QueryInterface(riid, ppv);
        return Counted<IAutomationDoc>::QueryInterface(riid, ppv);
    }

private:
    // Neither is owned nor counted here, so both must outlive the document.
    Finder* m_finder;
    Gangs* m_gangs;
};

}  // namespace legacy_groups_test
