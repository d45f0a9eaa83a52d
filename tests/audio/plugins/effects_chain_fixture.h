// The effects-chain fixture shared by the chain and built-in EQ tests: the test gain, delay
// and EQ plug-in libraries registered, a real automation document, an engine buffer pool and a
// chain of bus 3 at 40 kHz with blocks of 64 frames.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "interfaces/safe_mode.h"
#include "interfaces/topology_edit_guard.h"
#include "platform/system/dynlib.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/test_audio_graph.h"

namespace {


using platform::com::ComPtr;

constexpr LONG kEcxFrames = 64;
// At this rate a block of 64 frames lasts 64 / 40000 s = 1.6 ms, the 16000 units of 100 ns that
// MakeBlock stamps as the stop time.
constexpr std::uint32_t kEcxRate = 40000;

// What plug-ins ask of their host during a test. The automation and document pointers are not
// owned; the fixture sets the first in SetUp, and the active document stays null, meaning no open
// project, until a test sets it.
class EcxHost final : public CDxPlugIn::Host {
public:
    std::int32_t ExtraPluginBuffers() override { return 0; }
    CDxPlugInInventory* Inventory() override { return &inventory; }
    IUnknown* ActiveAutomation() override { return automation; }
    IAudioDocument* ActiveDocument() override { return active; }
    CDxPlugInInventory inventory;
    IUnknown* automation = nullptr;
    IAudioDocument* active = nullptr;
};

struct EcxLibrary {
    platform::DynamicLibrary lib;
    bool Load(const char* path) {
        // The path is made absolute first, so the library is found from the working directory and
        // not through the loader's search path.
        if (!lib.load(std::filesystem::absolute(path)))
            return false;
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        // A library without the entry point counts as a failed load, just like one whose
        // registration returns anything but S_OK.
        return reg && reg() == S_OK;
    }
    void Unregister() {
        if (auto unreg = lib.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
    }
};

PlugInRef EcxRef(const CLSID& clsid, const char* name, std::uint32_t bypassed = 0) {
    PlugInRef ref{};
    // Must come before the assignments below, which overwrite the defaults it sets.
    InitPlugInRefEx(&ref);
    ref.clsid = clsid;
    // Copies at most one byte less than the field holds, so a longer name is cut and the last byte
    // stays as initialised.
    std::strncpy(ref.name, name, sizeof ref.name - 1);
    ref.bypassed = bypassed;
    return ref;
}

// Declines the plug-ins it is told to and keeps what was reported missing.
class EcxSafeMode final : public ISafeMode {
public:
    void SetSafeModeActive(BOOL) override {}
    // Safe mode reads as on while the skip-all and load-all answers stay FALSE and their setters
    // do nothing, which leaves AskLoadPlugIn as the place where a plug-in is declined.
    BOOL IsSafeModeActive() override { return TRUE; }
    void SetSkipAllPlugIns(BOOL) override {}
    BOOL GetSkipAllPlugIns() override { return FALSE; }
    void SetLoadAllPlugIns(BOOL) override {}
    BOOL GetLoadAllPlugIns() override { return FALSE; }
    BOOL AskLoadPlugIn(const WCHAR* name) override {
        // Recorded before the answer is chosen, so a declined name appears in the list as well.
        asked.emplace_back(name);
        return asked.back() != declined;
    }
    void AddMissingItem(std::uint32_t place, std::int32_t number, const char* name,
                        const GUID& clsid) override {
        missing.push_back({place, number, name, clsid});
    }
    void NotifyEqNotRestored() override {}
    struct Missing {
        std::uint32_t place;
        std::int32_t number;
        std::string name;
        GUID clsid;
    };
    std::u16string declined;
    std::vector<std::u16string> asked;
    std::vector<Missing> missing;
};

class EffectsChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here skips the test body, but GoogleTest still runs TearDown, which
        // therefore has to cope with a half-built fixture.
        ASSERT_TRUE(documents.Registered());
        ASSERT_TRUE(gain.Load(VEXIL_GAIN_PLUGIN_LIBRARY)) << gain.lib.error();
        ASSERT_TRUE(delay.Load(VEXIL_DELAY_PLUGIN_LIBRARY)) << delay.lib.error();
        ASSERT_TRUE(eqLibrary.Load(VEXIL_EQ_FILTER_LIBRARY)) << eqLibrary.lib.error();
        ProgramAudRefClockHook().EnsureAudRefClock();
        ASSERT_EQ(CreateAudMemAllocator(engine.GetAddressOf(), "engine pool"), S_OK);
        // Eight buffers of 64 frames * 2 channels * 4 bytes = 512 bytes, aligned to 1 and without
        // a prefix: exactly one stereo float block each.
        ALLOCATOR_PROPERTIES want{8, kEcxFrames * 2 * 4, 1, 0};
        ALLOCATOR_PROPERTIES got{};
        ASSERT_EQ(engine->SetProperties(&want, &got), S_OK);
        // An allocator gives out no buffers until it is committed, so this must precede the first
        // MakeBlock.
        ASSERT_EQ(engine->Commit(), S_OK);
        automation = documents.NewDocument(&time);
        ASSERT_TRUE(automation);
        host.automation = automation.Get();
        // The host is in place before any chain exists, so plug-ins inserted later find their
        // automation and inventory.
        CDxPlugIn::SetHost(&host);
        document.automationDoc = automation.Get();
        chain = MakeChain();
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override {
        // The chains go first, while the host, the engine pool, the clock and the registered
        // libraries that their plug-ins rely on are still there.
        chain.reset();
        other.reset();
        CDxPlugIn::SetHost(nullptr);
        // Null when SetUp stopped before the allocator was made.
        if (engine)
            engine->Decommit();
        ProgramAudRefClockHook().ReleaseAudRefClock();
        gain.Unregister();
        delay.Unregister();
        eqLibrary.Unregister();
    }

    // Returns a chain the caller owns, or null when Create fails. Tests use it for a second chain
    // too, which shares the fixture's document.
    std::unique_ptr<CEffectsBin> MakeChain() {
        CEffectsBin* raw = nullptr;
        if (CEffectsBin::Create(&raw, &document, 3) != S_OK)
            return nullptr;
        std::unique_ptr<CEffectsBin> made(raw);
        made->SetAudDocument(&document);
        made->SetSampleRate(kEcxRate);
        made->SetBlockSizes(kEcxFrames, kEcxFrames);
        return made;
    }

    // A bus of a kind (id 1) with the chain the bus maker gives it, at the fixture's rate
    // and block; `bin` receives the chain.
    std::unique_ptr<CAudioBus> MakeBusWithChain(std::uint32_t kind, CEffectsBin** bin) {
        RegisterBusEffectsChains();
        CAudioBus* raw = nullptr;
        const HRESULT hr = CAudioBus::Create(&raw, &document, 1, kind);
        // Switched off straight after Create and before any check, so only this bus gets a chain
        // from the registration.
        RegisterBusEffectsChains(false);
        EXPECT_EQ(hr, S_OK);
        std::unique_ptr<CAudioBus> bus(raw);
        *bin = bus ? dynamic_cast<CEffectsBin*>(bus->GetChain()) : nullptr;
        // Null when the bus could not be made or its kind has no chain, as with output buses, so
        // callers must check it. The bus owns the chain, so the pointer is good only while the
        // returned bus lives.
        if (*bin) {
            (*bin)->SetSampleRate(kEcxRate);
            (*bin)->SetBlockSizes(kEcxFrames, kEcxFrames);
        }
        return bus;
    }

    // Inserts gain plug-ins named by the letters, at the end, in order.
    void InsertGains(CEffectsBin* into, const std::string& names) {
        for (char c : names) {
            PlugInRef ref = EcxRef(CLSID_TestGainPlugin, std::string(1, c).c_str());
            // The count is read anew for each letter, so "AB" puts A before B. A failed ASSERT
            // leaves only this helper, not the calling test.
            ASSERT_EQ(into->InsertPlugIn(into->GetPlugInCount(), &ref, 0), S_OK) << c;
        }
    }

    // Joins the names in chain order without a separator: A, Synth, Effect and B give
    // "ASynthEffectB".
    static std::string Names(CEffectsBin* of) {
        std::string names;
        for (std::int32_t i = 0; i < of->GetPlugInCount(); ++i) {
            PlugInRef ref{};
            EXPECT_TRUE(of->GetPlugInInfo(i, &ref));
            names += ref.name;
        }
        return names;
    }

    // One stereo block of `value` on both channels, or null.
    ComPtr<IMediaSample> MakeBlock(float value) {
        ComPtr<IMediaSample> s;
        EXPECT_EQ(engine->GetBuffer(s.GetAddressOf(), nullptr, nullptr, 0), S_OK);
        if (!s)
            return s;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // Here f counts single floats, not frames: 64 * 2 = 128 values of 4 bytes fill the
        // 512-byte buffer.
        for (LONG f = 0; f < kEcxFrames * 2; ++f)
            std::memcpy(p + f * 4, &value, 4);
        s->SetActualDataLength(kEcxFrames * 8);
        REFERENCE_TIME start = 0, stop = 16000;
        s->SetTime(&start, &stop);
        return s;
    }

    // What one GetOutput of a chain gave: its status, and of the buffer its byte length,
    // first value and discontinuity mark (0 and NAN without a buffer).
    struct Taken {
        HRESULT hr = E_FAIL;
        LONG bytes = 0;
        // NAN compares unequal to everything, so a test that expects a value fails when no buffer
        // came.
        float first = NAN;
        bool discontinuity = false;
    };
    // Only polls the output and puts nothing in, so a test can see the status and buffer of each
    // GetOutput separately.
    static Taken Take(CEffectsBin* from) {
        Taken t;
        IMediaSample* out = nullptr;
        t.hr = from->GetOutput(0, &out);
        if (!out)
            return t;
        t.bytes = out->GetActualDataLength();
        BYTE* q = nullptr;
        out->GetPointer(&q);
        std::memcpy(&t.first, q, 4);
        // IsDiscontinuity answers no with S_FALSE, which is also a success code, so only S_OK
        // counts as yes.
        t.discontinuity = out->IsDiscontinuity() == S_OK;
        out->Release();
        return t;
    }

    // One stereo block of `value` on both channels through the chain; the output's first
    // frame's left value, or NAN when nothing came out.
    float Pass(CEffectsBin* through, float value, IMediaSample** keep = nullptr) {
        ComPtr<IMediaSample> s = MakeBlock(value);
        if (!s)
            return NAN;
        EXPECT_EQ(through->PutInput(0, s.Get()), S_OK);
        IMediaSample* out = nullptr;
        // S_FALSE means that nothing was ready, and SUCCEEDED would let it through, hence the
        // comparison with S_OK.
        if (through->GetOutput(0, &out) != S_OK || !out)
            return NAN;
        BYTE* q = nullptr;
        out->GetPointer(&q);
        float first = 0.0f;
        std::memcpy(&first, q, 4);
        // With keep, the output's reference passes to the caller, who must release it; keep is
        // left untouched when NAN is returned.
        if (keep)
            *keep = out;
        else
            out->Release();
        return first;
    }

    vexil_test::PelmoxaDocuments documents;
    // Declared before automation, which is created with its address, so it is destroyed after it.
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> automation;
    EcxHost host;
    EcxLibrary gain;
    EcxLibrary delay;
    EcxLibrary eqLibrary;
    ComPtr<IMemAllocator> engine;
    // Must stay above document, whose initialiser takes its address.
    vexil_test::ScriptedTopology topology;
    vexil_test::GraphDocument document{&topology};
    // The chains are declared last and so are destroyed before the document and pool, even without
    // the resets in TearDown.
    std::unique_ptr<CEffectsBin> chain;
    std::unique_ptr<CEffectsBin> other;
};

}  // namespace
