// Test base for automation-document doubles: the document-wide settings and the container
// handles, which such a double's tests never ask about, each answer E_NOTIMPL. `Base` is the
// IAutomationDoc (or a class over it) the double builds on; the double answers the rest.
#pragma once

#include "interfaces/automation.h"

namespace vexil_test {

template <class Base = IAutomationDoc>
class InertAutomationDoc : public Base {
public:
    HRESULT SetAutomationMode(AUTOMATION_MODE) override { return E_NOTIMPL; }
    HRESULT GetAutomationMode(AUTOMATION_MODE*) override { return E_NOTIMPL; }
    HRESULT SetRenderMode(AUTOMATION_RENDERMODE) override { return E_NOTIMPL; }
    HRESULT GetRenderMode(AUTOMATION_RENDERMODE*) override { return E_NOTIMPL; }
    HRESULT SetLoopProperties(std::int32_t, std::int64_t, std::int64_t) override { return E_NOTIMPL; }
    HRESULT GetLoopProperties(std::int32_t*, std::int64_t*, std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetRecordMode(AUTOMATION_RECORDMODE) override { return E_NOTIMPL; }
    HRESULT GetRecordMode(AUTOMATION_RECORDMODE*) override { return E_NOTIMPL; }
    HRESULT SetPunchIn(std::int64_t) override { return E_NOTIMPL; }
    HRESULT SetPunchOut(std::int64_t) override { return E_NOTIMPL; }
    HRESULT GetPunchIn(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT GetPunchOut(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT SetTimeServer(ITimeConvert*) override { return E_NOTIMPL; }
    HRESULT GetTimeServer(ITimeConvert**) override { return E_NOTIMPL; }
    HRESULT CreateContainerHandle(GUID*, INT, INT*) override { return E_NOTIMPL; }
    HRESULT CreateContainerHandleAs(GUID*, INT, INT) override { return E_NOTIMPL; }
    HRESULT GetContainerHandle(GUID*, INT, INT*) override { return E_NOTIMPL; }
    HRESULT GetContainerNumber(GUID*, INT, INT*) override { return E_NOTIMPL; }
    HRESULT HandleExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT ContainerExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT GetHandleMapSize(GUID*, UINT*) override { return E_NOTIMPL; }
    HRESULT GetHandleMapPair(GUID*, UINT, INT*, INT*) override { return E_NOTIMPL; }
};

}  // namespace vexil_test
