// IParamGangInternal: the engine-private side of a gang, through which a
// member group hands a value or a punch to the other members. Not in the
// type library; only groups of this library call it, with the document's
// lock held (see automation_lock.h). Any thread.
#pragma once

#include <cstdint>

#include "interfaces/automation.h"

struct IParamGangInternal : IUnknown {
    VEXIL_INTERFACE_ID(IParamGangInternal, "8D551400-5100-11D4-8ECE-00104BC92503");
    virtual HRESULT PropagateValue(IParamConnectionGroup* pSource, double dValue) = 0;
    virtual HRESULT PropagatePunchIn(IParamConnectionGroup* pSource, std::int64_t refTimeStart,
                                     PUNCH_TYPE ePunch) = 0;
    virtual HRESULT PropagatePunchOut(IParamConnectionGroup* pSource, std::int64_t refTimeEnd,
                                      PUNCH_TYPE ePunch) = 0;

protected:
    ~IParamGangInternal() = default;
};
