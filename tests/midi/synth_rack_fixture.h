// A soft synth for the rack's tests: a filter with one input pin and chosen
// output pins (an empty name leaves a pin unnamed), the synth's MIDI face,
// and optionally the ReWire device interface, which logs its calls and
// answers with chosen usage count, running state and open result. It saves
// and loads a byte string as its own state; a save can be made to fail after
// writing a few bytes, and a load to stop early. Counted like any filter: it
// starts with its creator's reference.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/mfx_filters.h"
#include "interfaces/soft_synth_advise.h"
#include "interfaces/synth_capsules.h"
#include "midi/host/plugin_lists.h"
#include "midi/host/synth_rack.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/media/base_filter.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "tests/support/plugins/test_plugin_kit.h"

namespace synth_rack_test {

inline const CLSID kPianoClass = platform::com::guidOf("6A000001-1111-4222-8333-000000000001");
inline const CLSID kOrganClass = platform::com::guidOf("6A000001-1111-4222-8333-000000000002");

class RackTestPin final : public CBasePin {
public:
    RackTestPin(CBaseFilter* filter, std::recursive_mutex* lock, HRESULT* status,
                const std::u16string& name, PIN_DIRECTION dir)
        : CBasePin("RackTestPin", filter, lock, status, name.c_str(), dir) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

class RackTestSynth final : public CBaseFilter,
                            public test_plugin_kit::QuietSoftSynth<IMfxSoftSynth>,
                            public IReWireDevice,
                            public IPersistStream {
public:
    RackTestSynth(const CLSID& clsid, const std::vector<std::u16string>& outputs,
                  bool rewire = false)
        : CBaseFilter("RackTestSynth", &m_lock, clsid), m_rewire(rewire) {
        HRESULT status = S_OK;
        m_pins.push_back(std::make_unique<RackTestPin>(this, &m_lock, &status, u"In", PINDIR_INPUT));
        for (const std::u16string& name : outputs)
            m_pins.push_back(
                std::make_unique<RackTestPin>(this, &m_lock, &status, name, PINDIR_OUTPUT));
    }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == platform::com::uuidof<IMfxSoftSynth>()) {
            *out = static_cast<IMfxSoftSynth*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == platform::com::uuidof<IPersistStream>()) {
            *out = static_cast<IPersistStream*>(this);
            AddRef();
            return S_OK;
        }
        if (m_rewire && riid == platform::com::uuidof<IReWireDevice>()) {
            *out = static_cast<IReWireDevice*>(this);
            AddRef();
            return S_OK;
        }
        return CBaseFilter::QueryInterface(riid, out);
    }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    // A synth whose outputs change gains a pin.
    void AddOutput(const std::u16string& name) {
        HRESULT status = S_OK;
        m_pins.push_back(std::make_unique<RackTestPin>(this, &m_lock, &status, name, PINDIR_OUTPUT));
    }
    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    CBasePin* GetPin(int n) override {
        return n >= 0 && n < GetPinCount() ? m_pins[static_cast<std::size_t>(n)].get() : nullptr;
    }

    // The MIDI face counts disconnects and takes everything else.
    HRESULT Disconnect() override {
        ++disconnects;
        return S_OK;
    }

    // The device face.
    HRESULT Open(const char* name) override {
        rewireLog.push_back(std::string("open ") + name);
        return openResult;
    }
    HRESULT Activate() override {
        rewireLog.push_back("activate");
        return S_OK;
    }
    HRESULT GetUsage(std::int32_t reserved, std::int32_t* count) override {
        rewireLog.push_back("usage " + std::to_string(reserved));
        *count = users;
        return S_OK;
    }
    std::int32_t IsRunning() override {
        rewireLog.push_back("running");
        return running;
    }
    HRESULT Quit(std::uint32_t timeoutMs) override {
        rewireLog.push_back("quit " + std::to_string(timeoutMs));
        return S_OK;
    }
    HRESULT Close(std::uint32_t timeoutMs) override {
        rewireLog.push_back("close " + std::to_string(timeoutMs));
        return S_OK;
    }
    HRESULT SetMode(std::int32_t flag) override {
        rewireLog.push_back("mode " + std::to_string(flag));
        return S_OK;
    }
    std::int32_t CheckClose() override { return allowsClose; }

    // The saved state.
    HRESULT GetClassID(CLSID* id) override { return CBaseFilter::GetClassID(id); }
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream* stream) override {
        ++loads;
        state.clear();
        std::uint8_t byte = 0;
        ULONG got = 0;
        while (state.size() < loadLimit && SUCCEEDED(stream->Read(&byte, 1, &got)) && got == 1)
            state.push_back(byte);
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        if (FAILED(saveResult)) {
            const std::uint8_t junk[3] = {0xEE, 0xEE, 0xEE};
            stream->Write(junk, sizeof junk, nullptr);
            return saveResult;
        }
        ULONG written = 0;
        return state.empty() ? S_OK
                             : stream->Write(state.data(), static_cast<ULONG>(state.size()), &written);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = state.size();
        return S_OK;
    }

    std::vector<std::uint8_t> state;
    HRESULT saveResult = S_OK;
    std::size_t loadLimit = SIZE_MAX;
    int loads = 0;
    int disconnects = 0;
    std::vector<std::string> rewireLog;
    HRESULT openResult = S_OK;
    std::int32_t users = 1;
    std::int32_t running = 0;
    std::int32_t allowsClose = 1;

private:
    ~RackTestSynth() override = default;
    std::recursive_mutex m_lock;
    bool m_rewire;
    std::vector<std::unique_ptr<RackTestPin>> m_pins;
};

// A rack deleted through its own Destroy.
struct RackDestroyer {
    void operator()(CSynthRack* rack) const { rack->Destroy(); }
};
using RackPtr = std::unique_ptr<CSynthRack, RackDestroyer>;

// A new synth object held by the returned pointer.
inline platform::com::ComPtr<RackTestSynth> MakeRackSynth(
    const CLSID& clsid, const std::vector<std::u16string>& outputs, bool rewire = false) {
    platform::com::ComPtr<RackTestSynth> synth;
    synth.Attach(new RackTestSynth(clsid, outputs, rewire));
    return synth;
}

// Registers both test classes with one creator and lists only the piano
// among the installed soft synths; the organ stays "uninstalled".
inline void InstallRackTestClasses(platform::com::ClassFactory::Creator creator) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kSoftSynthKeyPath);
    for (const CLSID& clsid : {kPianoClass, kOrganClass}) {
        auto factory = platform::com::MakeComObject<platform::com::ClassFactory>(creator);
        EXPECT_EQ(platform::com::RegisterClassFactory(clsid, factory.Get()), S_OK);
    }
    const std::u16string key =
        std::u16string(kSoftSynthKeyPath) + u"\\" + platform::com::formatGuidW(kPianoClass);
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

inline void UninstallRackTestClasses() {
    platform::com::RevokeClassFactory(kPianoClass);
    platform::com::RevokeClassFactory(kOrganClass);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kSoftSynthKeyPath);
}

// An instance identifier told apart by its first field.
inline GUID RackInstanceId(int n) {
    GUID id = platform::com::guidOf("00000000-0000-4000-8000-000000000000");
    id.Data1 = static_cast<std::uint32_t>(n);
    return id;
}

// A rack listener that takes every notice and does nothing; tests override
// what they listen for.
class RackAdviseStub : public ISoftSynthAdvise {
public:
    HRESULT OnSynthInserted(std::int32_t) override { return S_OK; }
    HRESULT OnSynthRemoved(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT OnSynthMoved() override { return S_OK; }
    HRESULT OnSynthNoticeA() override { return S_OK; }
    HRESULT OnSynthNoticeB() override { return S_OK; }
    HRESULT CanChangeSynths() override { return S_OK; }
    HRESULT OnSynthMoving(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT CanChangeSynthsAgain() override { return S_OK; }
};

// A capsule that records what the rack asks of it into its factory's log.
// It refuses one output mode when told to, so that the rack's fallback
// shows.
class RackLogCapsule final : public ISynthCapsule {
public:
    RackLogCapsule(std::vector<std::string>* log, std::int32_t refusedMode)
        : m_log(log), m_refusedMode(refusedMode) {}
    HRESULT SetFilter(IBaseFilter* filter) override {
        m_log->push_back(filter ? "filter" : "no filter");
        return S_OK;
    }
    HRESULT CreatePrivateGraph() override {
        m_log->push_back("graph");
        return S_OK;
    }
    HRESULT CreateAllocator(const std::u16string& name) override {
        m_log->push_back("allocator " + platform::text::toUtf8(name));
        return S_OK;
    }
    HRESULT AttachToTopology(CSeq*) override {
        m_log->push_back("attach");
        return S_OK;
    }
    void DetachFromTopology(CSeq*) override { m_log->push_back("detach"); }
    HRESULT ConfigureOutputs(std::int32_t mode) override {
        m_log->push_back("outputs " + std::to_string(mode));
        return mode == m_refusedMode ? E_FAIL : S_OK;
    }
    void Delete() override {
        m_log->push_back("delete");
        delete this;
    }
    IAudioProcessor* GetProcessor() override { return nullptr; }

private:
    ~RackLogCapsule() = default;
    std::vector<std::string>* m_log;
    std::int32_t m_refusedMode;
};

class RackLogCapsules final : public ISynthCapsuleFactory {
public:
    // No output mode is refused unless one is named.
    explicit RackLogCapsules(std::int32_t refusedMode = -1) : m_refusedMode(refusedMode) {}
    ISynthCapsule* CreateCapsule() override { return new RackLogCapsule(&log, m_refusedMode); }
    std::vector<std::string> log;

private:
    std::int32_t m_refusedMode;
};

}  // namespace synth_rack_test
