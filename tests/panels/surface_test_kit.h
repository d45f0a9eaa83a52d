// Test helpers for the control-surface host: MIDI ports as plain lists that record the channel
// claims made on them, and a surface class registered with the class registry (and, when asked,
// in the surfaces' registry key) whose instances record what the host asks of them and save one
// byte of state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panels/surfaces/ctrl_surface.h"
#include "panels/surfaces/registered_surfaces.h"
#include "panels/surfaces/surface_plugin.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/system/registry.h"

namespace surface_test {

class ListPorts final : public ICtrlSurfacePorts {
public:
    struct Claim {
        std::int32_t input, output;
        std::uint16_t channels;
        BOOL active;
        bool operator==(const Claim&) const = default;
    };
    std::int32_t GetInputCount() override { return static_cast<std::int32_t>(inputs.size()); }
    std::int32_t GetOutputCount() override { return static_cast<std::int32_t>(outputs.size()); }
    CString GetInputName(std::int32_t i) override { return i >= 0 && i < GetInputCount() ? CString(inputs[i]) : CString(); }
    CString GetOutputName(std::int32_t i) override {
        return i >= 0 && i < GetOutputCount() ? CString(outputs[i]) : CString();
    }
    std::uint32_t GetInputHandle(std::int32_t i) override { return i >= 0 && i < GetInputCount() ? 100 + i : 0; }
    void ResetPortFlags() override {
        ++resets;
        claims.clear();
    }
    void SetPortFlags(std::int32_t input, std::int32_t output, std::uint16_t channels, BOOL active) override {
        claims.push_back({input, output, channels, active});
    }
    std::vector<std::u16string> inputs, outputs;
    std::vector<Claim> claims;
    int resets = 0;
};

// What the surfaces were asked, in order, by every instance alive in the test.
struct SurfaceLog {
    std::vector<std::string> calls;
    HRESULT attachResult = S_OK;
    std::uint16_t filterChannels = 0;
    std::int32_t filterFlag = 0;
    std::uint8_t nextState = 0;            // the state a new instance starts with
    std::vector<std::uint8_t> loadedStates;  // the states instances read, in order
    int alive = 0;
};
inline SurfaceLog& Log() {
    static SurfaceLog log;
    return log;
}

class TestSurface final : public platform::com::ComObject<TestSurface, ISurfacePlugIn, IPersistStream> {
public:
    TestSurface() : m_state(Log().nextState) { ++Log().alive; }
    ~TestSurface() override { --Log().alive; }
    HRESULT ReservedSlot3() override { return E_NOTIMPL; }
    HRESULT ReservedSlot4() override { return E_NOTIMPL; }
    HRESULT ReservedSlot5() override { return E_NOTIMPL; }
    HRESULT ReservedSlot6() override { return E_NOTIMPL; }
    HRESULT GetStatusLine(char* text, std::uint32_t* length) override {
        const std::string line = "state " + std::to_string(m_state);
        if (!text || !length || *length <= line.size())
            return E_FAIL;
        line.copy(text, line.size());
        text[line.size()] = 0;
        *length = static_cast<std::uint32_t>(line.size());
        return S_OK;
    }
    HRESULT AcceptShortMessage(std::uint32_t) override { return S_OK; }
    HRESULT AcceptLongMessage(std::uint32_t, const std::uint8_t*) override { return S_OK; }
    HRESULT Attach(IUnknown* host, HWND__*) override {
        Log().calls.push_back("attach");
        IUnknown* same = nullptr;
        if (!host || FAILED(host->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same))) || !same)
            return E_POINTER;
        same->Release();
        return Log().attachResult;
    }
    HRESULT Detach() override {
        Log().calls.push_back("detach");
        return S_OK;
    }
    HRESULT Refresh(std::uint32_t, std::uint32_t) override { return S_OK; }
    HRESULT GetPortFilter(std::uint16_t* channels, std::int32_t* flag) override {
        *channels = Log().filterChannels;
        *flag = Log().filterFlag;
        return S_OK;
    }
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream* stream) override {
        ULONG read = 0;
        if (FAILED(stream->Read(&m_state, 1, &read)) || read != 1)
            return E_FAIL;
        Log().loadedStates.push_back(m_state);
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        ULONG written = 0;
        return stream->Write(&m_state, 1, &written);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

private:
    std::uint8_t m_state;
};

inline constexpr CLSID kSurfaceA = {0x5A1E0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
inline constexpr CLSID kSurfaceB = {0x5A1E0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
// Registered in the surfaces' key but with no class behind it.
inline constexpr CLSID kNoClass = {0x5A1E0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};

// Writes a surface's entry into the surfaces' registry key.
inline void RegisterSurfaceEntry(const CLSID& clsid, const std::u16string& description) {
    const std::u16string path = std::u16string(kCtrlSurfacesKey) + u"\\" + platform::com::formatGuidW(clsid);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(description.c_str()),
                   static_cast<DWORD>((description.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// The two surface classes in the class registry for the test's lifetime, the log fresh.
class SurfaceClasses {
public:
    SurfaceClasses() {
        Log() = SurfaceLog{};
        for (const CLSID* clsid : {&kSurfaceA, &kSurfaceB}) {
            auto factory = platform::com::MakeComObject<platform::com::ClassFactory>(
                &platform::com::CreateComObject<TestSurface>);
            EXPECT_EQ(platform::com::RegisterClassFactory(*clsid, factory.Get()), S_OK);
        }
    }
    ~SurfaceClasses() {
        platform::com::RevokeClassFactory(kSurfaceA);
        platform::com::RevokeClassFactory(kSurfaceB);
    }
};

}  // namespace surface_test
