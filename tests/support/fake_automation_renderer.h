// An automation document that is also its automation renderer, for offline
// renders: it logs the renderer's bracket (Begin, each SEND window, End) so a
// test can check that every way out of a render ends what it began. The
// document face answers nothing else. Reference counts are kept but never
// delete: the test owns the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/automation.h"

namespace vexil_test {

class FakeAutomationRenderer final : public IAutomationDoc, public IAutomationRenderer {
public:
    struct Window {
        std::int64_t begin, end;
        SEND_TYPE type;
        bool operator==(const Window&) const = default;
    };

    // What the renderer was told, in order: "begin", "send", "end".
    std::vector<std::string> calls;
    std::int64_t beganAt = -1;
    std::vector<Window> windows;
    std::atomic<long> refs{0};

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == platform::com::uuidof<IUnknown>() || riid == platform::com::uuidof<IAutomationDoc>())
            *ppv = static_cast<IAutomationDoc*>(this);
        else if (riid == platform::com::uuidof<IAutomationRenderer>())
            *ppv = static_cast<IAutomationRenderer*>(this);
        else
            return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }

    // IAutomationRenderer.
    HRESULT Begin(std::int64_t at) override {
        calls.push_back("begin");
        beganAt = at;
        return S_OK;
    }
    HRESULT End() override {
        calls.push_back("end");
        return S_OK;
    }
    HRESULT SEND(std::int64_t begin, std::int64_t end, SEND_TYPE type) override {
        calls.push_back("send");
        windows.push_back({begin, end, type});
        return S_OK;
    }
    // Rendering while inside the bracket.
    HRESULT IsRendering() override {
        return !calls.empty() && calls.back() != "end" ? S_OK : S_FALSE;
    }
    HRESULT IsRenderingGroup(IParamConnectionGroup*) override { return S_FALSE; }
    HRESULT AddRenderGroup(IParamConnectionGroup*) override { return E_NOTIMPL; }

    // IAutomationDoc: not asked by a render.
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
