// CGangs: the document's gang collection, aggregated into the automation
// document, which answers IParamGangs through it and saves it inside its own
// chunk. So far it holds no gangs of its own making: it reads and writes the
// empty collection in both stored versions and answers the queries of an
// empty collection; gangs themselves come with the gang object. Any thread;
// every member runs under the document's lock.
#pragma once

#include "Automation/automation_lock.h"
#include "Automation/component_object.h"
#include "foundation/persist_stream.h"
#include "interfaces/automation.h"

class CGangs final : public CComponentObject<CGangs, IParamGangs>, public CZrbPersistStream {
public:
    using Base = CComponentObject<CGangs, IParamGangs>;
    static constexpr std::uint16_t kPersistClassId = 1;
    static constexpr std::uint16_t kPersistVersion = 1;

    explicit CGangs(AutomationLockRef lock);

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

    // Persistence: saved only inside the document's chunk.
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT SaveVersion(std::uint32_t tag, IStream* stream, ULARGE_INTEGER* written,
                        BOOL clearDirty) override;
    HRESULT GetVersionSize(std::uint32_t tag, ULARGE_INTEGER* size) override;

private:
    AutomationLockRef m_lock;
};
