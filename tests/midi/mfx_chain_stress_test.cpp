// Effect chains and host notifications under concurrent use: a play thread
// walks a chain (count, effect by index, a call into it) while the
// user-interface thread inserts, moves and removes effects; and one thread
// advises and unadvises notification sinks while another broadcasts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "interfaces/mfx_filters.h"
#include "interfaces/mp_host_services.h"
#include "midi/host/midi_fx_chain.h"
#include "midi/host/midi_fx_context.h"
#include "midi/host/plugin_lists.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/system/registry.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::guidOf;

// Counts live effects and sinks together; each test ends by expecting zero, which shows that
// nothing still holds one. It is atomic because the last reference may go on either thread.
std::atomic<int> g_fsAlive{0};
std::atomic<int> g_fsEvents{0};

class FsEffect : public ComObject<FsEffect, IMfxEventFilter, IPersistStream> {
public:
    FsEffect() { g_fsAlive.fetch_add(1); }
    ~FsEffect() override { g_fsAlive.fetch_sub(1); }
    HRESULT Connect(IUnknown* context) override {
        // Attach takes over the reference the chain hands in without adding one, so Reset in
        // Disconnect is what gives it back.
        context_.Attach(context);
        return S_OK;
    }
    HRESULT Disconnect() override {
        context_.Reset();
        return S_OK;
    }
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue*, IMfxEventQueue*) override {
        g_fsEvents.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
    HRESULT GetClassID(CLSID* id) override {
        *id = GUID_NULL;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT Save(IStream*, BOOL) override { return S_OK; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

private:
    ComPtr<IUnknown> context_;
};

class FsSink : public ComObject<FsSink, IMPNotifySink> {
public:
    FsSink() { g_fsAlive.fetch_add(1); }
    ~FsSink() override { g_fsAlive.fetch_sub(1); }
    HRESULT OnNotify(const MpNotification*) override {
        // Relaxed order is enough: the counter publishes no other data.
        heard.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    std::atomic<int> heard{0};
};

constexpr CLSID kFsEffect = guidOf("5D000002-AAAA-4BBB-8CCC-00000000F001");

TEST(MidiFxChainStress, PlayThreadWalksWhileTheChainIsEdited) {
    auto factory = platform::com::MakeComObject<platform::com::ClassFactory>(
        &platform::com::CreateComObject<FsEffect>);
    ASSERT_EQ(platform::com::RegisterClassFactory(kFsEffect, factory.Get()), S_OK);
    // The chain inserts only classes listed under this key, so the class needs a key here as well
    // as a factory.
    const std::u16string key =
        std::u16string(kMidiFilterKeyPath) + u"\\" + platform::com::formatGuidW(kFsEffect);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);

    CMidiFxInsert* insert = CMidiFxInsert::Create(nullptr);
    // The chain belongs to the insert and this pointer holds no reference, so the play thread must
    // be joined before the insert is released.
    CMidiFxChain* chain = insert->GetChain();
    std::atomic<bool> stop{false};
    std::atomic<int> walks{0};
    std::thread play([&] {
        while (!stop.load()) {
            // The count can be stale as soon as it is read. GetEffect then returns false for an
            // index that has gone, and the ComPtr keeps a found effect alive through the call even
            // if it is removed meanwhile.
            const std::int32_t count = chain->GetCount();
            for (std::int32_t i = 0; i < count; ++i) {
                ComPtr<IMfxEventFilter> effect;
                if (chain->GetEffect(i, effect.GetAddressOf()) && !chain->IsPlugInBypassed(i))
                    effect->OnEvents(0, 959, nullptr, nullptr);
            }
            walks.fetch_add(1);
            std::this_thread::yield();
        }
    });
    PlugInRef info{};
    info.clsid = kFsEffect;
    // Each round adds two effects, moves the front one to the back, and every third round removes
    // one. The first 50 rounds add 100 and remove 17, so the first clearing takes out 83.
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(SUCCEEDED(chain->InsertPlugIn(chain->GetCount(), &info, 0)));
        ASSERT_TRUE(SUCCEEDED(chain->InsertPlugIn(0, &info, 0)));
        chain->MovePlugIn(0, chain, chain->GetCount());
        if (round % 3 == 0)
            chain->RemovePlugIn(1);
        if (round % 50 == 49)
            chain->RemoveAllPlugIns();
        std::this_thread::yield();
    }
    // One effect left in the chain: the play thread reaches it.
    chain->RemoveAllPlugIns();
    ASSERT_EQ(chain->InsertPlugIn(0, &info, 0), S_OK);
    const int before = g_fsEvents.load();
    // There is no timeout: if the play thread never reaches the effect, the test hangs instead of
    // failing.
    while (g_fsEvents.load() == before)
        std::this_thread::yield();
    stop.store(true);
    play.join();
    EXPECT_GT(walks.load(), 0);
    // A return of zero shows the test held the last reference, so the chain and its effects are
    // destroyed here, before the alive count is checked.
    EXPECT_EQ(insert->Release(), 0u);
    EXPECT_EQ(g_fsAlive.load(), 0);
    platform::com::RevokeClassFactory(kFsEffect);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
}

TEST(MidiFxChainStress, SinksComeAndGoWhileTheHostBroadcasts) {
    CMidiFxContext* context = CMidiFxContext::Create(nullptr);
    ASSERT_NE(context, nullptr);
    IConnectionPoint* point = context;
    std::atomic<bool> stop{false};
    std::atomic<int> broadcasts{0};
    std::thread host([&] {
        const GUID event = guidOf("5D000002-AAAA-4BBB-8CCC-00000000F0F0");
        while (!stop.load()) {
            context->NotifyClients(event, 1, 2);
            broadcasts.fetch_add(1);
            std::this_thread::yield();
        }
    });
    auto keeper = platform::com::MakeComObject<FsSink>();
    std::uint32_t kept = 0;
    ASSERT_EQ(point->Advise(static_cast<IMPNotifySink*>(keeper.Get()), &kept), S_OK);
    for (int i = 0; i < 500; ++i) {
        auto sink = platform::com::MakeComObject<FsSink>();
        std::uint32_t cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<IMPNotifySink*>(sink.Get()), &cookie), S_OK);
        // Yielding on every eighth sink gives the broadcaster a chance to run while that sink is
        // advised; the others are withdrawn without a pause.
        if (i % 8 == 0)
            std::this_thread::yield();
        ASSERT_EQ(point->Unadvise(cookie), S_OK);
    }
    // The sink that stayed hears broadcasts that began after this point.
    const int heard = keeper->heard.load();
    // One broadcast may already be under way when the count is read, so two more are awaited: the
    // second must have begun afterwards.
    while (keeper->heard.load() < heard + 2)
        std::this_thread::yield();
    stop.store(true);
    host.join();
    EXPECT_EQ(point->Unadvise(kept), S_OK);
    // Drops the test's own reference; Unadvise has dropped the host's, so the alive count can
    // reach zero.
    keeper.Reset();
    context->Release();
    EXPECT_EQ(g_fsAlive.load(), 0);
}

}  // namespace
