// IConnectionGroupOwner: what a connection group needs of the group
// collection that created it: the document, the document's lock, the
// collection's attribute index, its table of retained groups, its counts and
// its time-out punch switch. The collection implements it; groups call it
// with the document's lock held (the lock is recursive). Any thread.
#pragma once

#include <cstdint>

#include "Automation/automation_lock.h"
#include "interfaces/automation.h"

class CConnectionAttributes;

struct IConnectionGroupOwner : IUnknown {
    // The document with a reference; a failure when it is gone.
    virtual HRESULT GetDocument(IAutomationDoc** ppDoc) = 0;
    // The lock that the document and everything in it share.
    virtual AutomationLockRef GetDocumentLock() = 0;
    // The attribute index: enters a copy of `record` for `group`, or removes
    // the entry that matches it (E_FAIL when there is none).
    virtual HRESULT RegisterAttributes(const CConnectionAttributes& record,
                                       IParamConnectionGroup* group) = 0;
    virtual HRESULT UnregisterAttributes(const CConnectionAttributes& record,
                                         IParamConnectionGroup* group) = 0;
    // The retained table, which keeps groups without connections alive.
    virtual HRESULT RemoveGroupByKey(const GUID* pID) = 0;
    virtual HRESULT AddGroupByKey(const GUID* pID, IParamConnectionGroup* group) = 0;
    // S_OK when the time-out punch is on, S_FALSE when off; pb may be null.
    virtual HRESULT GetTimeoutPunchEnable(std::int32_t* pb) = 0;
    // Takes the group with that GUID out of the collection's GUID table (not
    // released) when it is this very group.
    virtual HRESULT DeleteGroup(const GUID& id, IParamConnectionGroup* group) = 0;
    // The collection's counts of record-armed groups and of groups in offset
    // mode; a decrease never takes a count below 0.
    virtual void ChangeRecordEnabledCount(bool increase) = 0;
    virtual void ChangeOffsetModeCount(bool increase) = 0;

protected:
    ~IConnectionGroupOwner() = default;
};
