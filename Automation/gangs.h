// CGangs: the document's gang collection, aggregated into the automation
// document, which answers IParamGangs through it and saves it inside its own
// chunk. It makes gangs, finds and lists them, and stores them in both
// stored versions. Any thread; every member runs under the document's lock.
#pragma once

#include <map>
#include <vector>

#include "Automation/automation_lock.h"
#include "Automation/component_object.h"
#include "foundation/persist/persist_stream.h"
#include "interfaces/automation.h"

class CGang;
class CGangsLink;

class CGangs final : public CComponentObject<CGangs, IParamGangs>, public CZrbPersistStream {
public:
    using Base = CComponentObject<CGangs, IParamGangs>;
    static constexpr std::uint16_t kPersistClassId = 1;
    static constexpr std::uint16_t kPersistVersion = 1;

    explicit CGangs(AutomationLockRef lock);
    ~CGangs() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return Base::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // IParamGangs
    HRESULT Create(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) override;
    HRESULT Delete(IParamGang* pObject) override;
    HRESULT Enum(IEnumParamGangs** ppEnum) override;
    HRESULT Find(GUID* pID, IParamGang** ppObject) override;

    // Persistence: saved only inside the document's chunk. Dirty when the
    // collection or any of its gangs is.
    HRESULT IsDirty() override;
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                        BOOL clearDirty) override;
    HRESULT GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) override;

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    // No references: a gang leaves the map from its destructor.
    using Gangs = std::map<GUID, CGang*, GuidLess>;

    HRESULT MakeGang(const GUID& id, LPWSTR name, platform::com::ComPtr<CGang>* out);

    AutomationLockRef m_lock;
    Gangs m_gangs;
    // What the gangs hold as their owner: a counted stand-in that forwards to
    // this collection until it dies, so that a gang never keeps the document
    // alive and a gang outliving the collection finds nothing to call.
    platform::com::ComPtr<CGangsLink> m_link;
    // Gangs made by loading keep their creation reference here until the
    // collection goes.
    std::vector<platform::com::ComPtr<CGang>> m_loaded;
};
