// A stand-in for the automation document where the engine only needs its
// container handles: handles are container numbers plus kHandleOffset, so a
// test can see every conversion; chosen numbers have no handle yet. Owned by
// the test (Release never deletes); the test's thread only.
#pragma once

#include <cstdint>
#include <set>

#include "interfaces/automation.h"

namespace automation_test {

class FakeAutomationDoc final : public IAutomationDoc {
public:
    static constexpr INT kHandleOffset = 1000;

    std::set<INT> numbersWithoutHandle;  // GetContainerHandle answers S_FALSE
    HRESULT getHandleResult = S_OK;      // a failure to report instead
    HRESULT createHandleResult = S_OK;
    int getHandleCalls = 0;
    int createHandleCalls = 0;
    int getNumberCalls = 0;

    static INT HandleOf(INT number) {
        return number == kNoContainer ? number : number + kHandleOffset;
    }
    // Numbers this close to the top have no handle and cannot be given one
    // (their handle would not fit), as a stored number may be anything.
    static bool HasRoom(INT number) {
        return number == kNoContainer || number <= INT32_MAX - kHandleOffset;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<IAutomationDoc>()) {
            *ppv = static_cast<IAutomationDoc*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT CreateContainerHandle(GUID* category, INT number, INT* handle) override {
        ++createHandleCalls;
        if (FAILED(createHandleResult))
            return createHandleResult;
        if (!HasRoom(number))
            return E_FAIL;
        *handle = HandleOf(number);
        return S_OK;
    }
    HRESULT GetContainerHandle(GUID* category, INT number, INT* handle) override {
        ++getHandleCalls;
        if (FAILED(getHandleResult))
            return getHandleResult;
        if (numbersWithoutHandle.count(number) || !HasRoom(number))
            return S_FALSE;
        *handle = HandleOf(number);
        return S_OK;
    }
    HRESULT GetContainerNumber(GUID* category, INT handle, INT* number) override {
        ++getNumberCalls;
        *number = handle == kNoContainer ? handle : handle - kHandleOffset;
        return S_OK;
    }

    // Not used by the code under test.
    HRESULT SetAutomationMode(AUTOMATION_MODE) override { return E_NOTIMPL; }
    HRESULT GetAutomationMode(AUTOMATION_MODE*) override { return E_NOTIMPL; }
    HRESULT SetRenderMode(AUTOMATION_RENDERMODE) override { return E_NOTIMPL; }
    HRESULT GetRenderMode(AUTOMATION_RENDERMODE*) override { return E_NOTIMPL; }
    HRESULT SetLoopProperties(std::int32_t, std::int64_t, std::int64_t) override {
        return E_NOTIMPL;
    }
    HRESULT GetLoopProperties(std::int32_t*, std::int64_t*, std::int64_t*) override {
        return E_NOTIMPL;
    }
    HRESULT SetRecordMode(AUTOMATION_RECORDMODE) override { return E_NOTIMPL; }
    HRESULT GetRecordMode(AUTOMATION_RECORDMODE*) override { return E_NOTIMPL; }
    HRESULT SetPunchIn(std::int64_t) override { return E_NOTIMPL; }
    HRESULT SetPunchOut(std::int64_t) override { return E_NOTIMPL; }
    HRESULT GetPunchIn(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT GetPunchOut(std::int64_t*) override { return E_NOTIMPL; }
    // Keeps the server it is given (not counted) and hands it back.
    HRESULT SetTimeServer(ITimeConvert* server) override {
        timeServer = server;
        return S_OK;
    }
    HRESULT GetTimeServer(ITimeConvert** out) override {
        if (!out)
            return E_POINTER;
        *out = timeServer;
        if (!timeServer)
            return E_FAIL;
        timeServer->AddRef();
        return S_OK;
    }
    ITimeConvert* timeServer = nullptr;
    HRESULT CreateContainerHandleAs(GUID*, INT, INT) override { return E_NOTIMPL; }
    HRESULT HandleExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT ContainerExists(GUID*, INT) override { return E_NOTIMPL; }
    HRESULT GetHandleMapSize(GUID*, UINT*) override { return E_NOTIMPL; }
    HRESULT GetHandleMapPair(GUID*, UINT, INT*, INT*) override { return E_NOTIMPL; }
};

}  // namespace automation_test
