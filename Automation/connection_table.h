// CConnections: the document's table of the program's parameter connections,
// bound to a group or not, aggregated into the automation document, which
// answers IParamConnections and IParamConnectionEnvelopes through it. Besides
// the connections it keeps each one's attribute record; a connection whose
// attributes are about to change is marked and stays hidden from the
// enumerations and searches until Update reads them again.
// Any thread; every member runs under the document's lock.
#pragma once

#include <map>

#include "Automation/automation_lock.h"
#include "Automation/component_object.h"
#include "Automation/connection_attributes.h"
#include "interfaces/automation.h"

class CConnections final
    : public CComponentObject<CConnections, IParamConnections, IParamConnectionEnvelopes> {
public:
    explicit CConnections(AutomationLockRef lock);
    // Empties the tables without calling the connections.
    ~CConnections() override;

    // The table is rebuilt by the program every session: nothing to set up.
    HRESULT InitNew() { return S_OK; }
    IParamConnections* GetConnectionsInterface() { return this; }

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
    // The update mark lives in the record's flag byte.
    static constexpr std::uint8_t kUpdateMark = 1;

    static HRESULT ReadAttributes(IParamConnection* connection, CConnectionAttributes* record);
    static bool IsListed(const CConnectionAttributes& record);
    // GetID, then whether the connection is bound to a group (E_UNEXPECTED).
    static HRESULT UnboundId(IParamConnection* connection, GUID* id);

    AutomationLockRef m_lock;
    // No references: the program removes a connection before it goes away.
    std::map<GUID, IParamConnection*, GuidLess> m_connections;
    std::map<GUID, IParamConnectionEnvelope*, GuidLess> m_envelopes;
    std::map<GUID, CConnectionAttributes, GuidLess> m_attributes;
};
