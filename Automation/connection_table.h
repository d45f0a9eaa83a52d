// CConnections: the document's table of the program's parameter connections,
// aggregated into the automation document, which answers IParamConnections
// and IParamConnectionEnvelopes through it. So far the table keeps what the
// renderer and the program's registration need: add, remove, find and the two
// enumerations; attribute searches and the update protocol come with the
// attribute index. Any thread; every member runs under the document's lock.
#pragma once

#include <map>

#include "Automation/automation_lock.h"
#include "Automation/component_object.h"
#include "interfaces/automation.h"

class CConnections final
    : public CComponentObject<CConnections, IParamConnections, IParamConnectionEnvelopes> {
public:
    explicit CConnections(AutomationLockRef lock) : m_lock(std::move(lock)) {}

    // The table is rebuilt by the program every session: nothing to set up.
    HRESULT InitNew() { return S_OK; }

    // IParamConnections
    HRESULT Add(IParamConnection* pObject) override;
    HRESULT Enum(IEnumParamConnections** ppEnum) override;
    HRESULT Find(GUID* pID, IParamConnection** ppObject) override;
    HRESULT FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                            GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                            GUID* pParameterType, std::uint32_t dwParameterNum,
                            LPWSTR pwszParameterName, IEnumParamConnections** ppEnum,
                            std::uint32_t* pulCount) override;
    HRESULT Remove(IParamConnection* pObject) override;
    HRESULT Update(IParamConnection* pObject) override;
    HRESULT UpdateLock(IParamConnection* pObject) override;

    // IParamConnectionEnvelopes
    HRESULT Enum(IEnumParamConnectionEnvelopes** ppEnum) override;

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    // The table holds no references: the program removes a connection
    // before it goes away.
    struct Entry {
        IParamConnection* connection = nullptr;
        IParamConnectionEnvelope* envelope = nullptr;
        bool hidden = false;  // of type CONNTYPE_HIDDEN: found by Find only
    };

    AutomationLockRef m_lock;
    std::map<GUID, Entry, GuidLess> m_table;
};
