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
#include "tests/support/inert_automation_doc.h"

namespace vexil_test {

class FakeAutomationRenderer final : public InertAutomationDoc<>, public IAutomationRenderer {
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
};

}  // namespace vexil_test
