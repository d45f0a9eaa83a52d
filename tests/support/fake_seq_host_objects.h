// Test doubles of a project's MIDI host and MIDI-effect context, with the
// factories that register themselves for their lifetime and hand every new
// project the same object; and an object that joins a context. Owned by the
// test (Release only counts). Test thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "interfaces/mfx_host.h"
#include "interfaces/midi_fx_context.h"
#include "interfaces/per_project_host.h"
#include "model/seq/seq_services.h"

namespace vexil_test {

class FakePerProjectHost final : public ISeqPerProjectHost {
public:
    std::vector<IUnknown*> routers;  // what the router queries answer
    std::int32_t freedPort = -1;     // what a removal reports
    HRESULT removeResult = S_OK;
    std::vector<std::string> calls;
    std::set<std::int32_t> unusablePorts;  // the ports the port query refuses
    std::atomic<long> refs{0};

    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    IUnknown* nextRouter = nullptr;  // the router object a new drum map gets
    HRESULT addResult = S_OK;
    HRESULT AddDrumMap() override {
        calls.push_back("add drum map");
        if (SUCCEEDED(addResult))
            routers.push_back(nextRouter);
        return addResult;
    }
    HRESULT RemoveDrumMap(std::int32_t index, std::int32_t* freed) override {
        calls.push_back("remove drum map " + std::to_string(index));
        *freed = freedPort;
        return removeResult;
    }
    std::int32_t GetOutRouterCount() override { return std::int32_t(routers.size()); }
    IUnknown* GetOutRouter(std::int32_t index) override { return routers.at(std::size_t(index)); }
    HRESULT Update() override {
        calls.push_back("update");
        return S_OK;
    }
    void RefreshPortLists() override { calls.push_back("refresh ports"); }
    CDestinations* GetDestinations() override { return nullptr; }
    BOOL IsPortUsable(std::int32_t port) override { return unusablePorts.count(port) ? FALSE : TRUE; }
};

class FakePerProjectHosts final : public ISeqPerProjectHostFactory {
public:
    FakePerProjectHosts() { SetSeqPerProjectHostFactory(this); }
    ~FakePerProjectHosts() { SetSeqPerProjectHostFactory(nullptr); }
    FakePerProjectHosts(const FakePerProjectHosts&) = delete;
    FakePerProjectHosts& operator=(const FakePerProjectHosts&) = delete;
    ISeqPerProjectHost* CreateSeqHostObjects(CSeq*) override {
        host.AddRef();
        return &host;
    }
    FakePerProjectHost host;
};

class FakeMidiFxContext final : public IMidiFxContext {
public:
    std::vector<IMfxSoftSynth*> registered;
    std::vector<std::array<std::uint32_t, 3>> notices;
    std::atomic<long> refs{0};

    // The input-callback face the context answers, when a test gives one.
    IMfxInputCallback* inputCallback = nullptr;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (!inputCallback || riid != platform::com::uuidof<IMfxInputCallback>())
            return E_NOINTERFACE;
        inputCallback->AddRef();
        *ppv = inputCallback;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // The context serves as its own host-services object.
    IUnknown* GetHostServices() override { return this; }
    HRESULT RegisterSynthInput(IMfxSoftSynth* input) override {
        registered.push_back(input);
        return S_OK;
    }
    HRESULT NotifyClients(std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
        notices.push_back({a, b, c});
        return S_OK;
    }
    std::vector<GUID> events;
    HRESULT NotifyEvent(const GUID& event, std::uint32_t, std::uint32_t) override {
        events.push_back(event);
        return S_OK;
    }
};

class FakeMidiFxContexts final : public IMidiFxContextFactory {
public:
    FakeMidiFxContexts() { SetMidiFxContextFactory(this); }
    ~FakeMidiFxContexts() { SetMidiFxContextFactory(nullptr); }
    FakeMidiFxContexts(const FakeMidiFxContexts&) = delete;
    FakeMidiFxContexts& operator=(const FakeMidiFxContexts&) = delete;
    IMidiFxContext* CreateMidiFxContext(CSeq*) override {
        context.AddRef();
        return &context;
    }
    std::vector<CSeq*> gone;
    void ProjectGone(CSeq* seq) override { gone.push_back(seq); }
    FakeMidiFxContext context;
};

// An object that joins a context: records the connect arguments.
class FakeMfxContextClient
    : public platform::com::ComObject<FakeMfxContextClient, IMfxContextClient> {
public:
    std::vector<std::string> calls;
    IUnknown* services = nullptr;
    HRESULT connectResult = S_OK;

    HRESULT Connect(IUnknown* a, IUnknown* b, std::int32_t one, std::int32_t zero,
                    std::uint32_t* word) override {
        calls.push_back("connect " + std::to_string(a == b) + " " + std::to_string(one) + " " +
                        std::to_string(zero));
        services = a;
        *word = 0;
        return connectResult;
    }
    HRESULT Disconnect() override {
        calls.push_back("disconnect");
        return S_OK;
    }
};

// A drum map that keeps the rows it was given.
class FakeDrumMap : public platform::com::ComObject<FakeDrumMap, IDrumMap> {
public:
    struct Row {
        std::int32_t inNote, outPort, outChannel, outNote;
        std::u16string name;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    HRESULT AddRow(std::int32_t inNote, std::int32_t outPort, std::int32_t outChannel,
                   std::int32_t outNote, const WCHAR* name) override {
        rows.push_back({inNote, outPort, outChannel, outNote, name});
        return S_OK;
    }
};

}  // namespace vexil_test
