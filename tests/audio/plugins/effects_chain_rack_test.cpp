// Soft synths in effects chains and the project's synth rack: which synths get an entry, who
// owns it, how bypasses switch it, what removal, moves and loading do with it, and the gate
// that keeps a chain led by a rack synth out of the source's first buffers.
#include "tests/audio/plugins/effects_chain_fixture.h"

#include <gtest/gtest.h>


#include "interfaces/synth_rack.h"
#include "tests/support/inert_audio_source.h"

namespace {

// A rack that keeps the entries the chains make, and can be told to refuse an addition or a
// removal.
class RecordingRack final : public ISynthRack {
public:
    struct Entry {
        GUID clsid;
        ComPtr<IUnknown> filter;
        IAudioProcessor* node;
        std::u16string name;
        GUID instanceId;
        GUID container;
        std::int32_t number;
        std::int32_t listed;
        BOOL enabled;
    };
    std::vector<Entry> entries;
    HRESULT addResult = S_OK;
    HRESULT removeResult = S_OK;

    std::int32_t GetOutputCount() override { return 0; }
    std::int32_t GetSynthOfOutput(std::int32_t) override { return -1; }
    GUID GetClsid(std::int32_t i) override { return Valid(i) ? entries[std::size_t(i)].clsid : GUID_NULL; }
    void OnSynthSoloChanged(const GUID&) override {}
    void OnSynthMuteChanged(const GUID&) override {}
    void Destroy() override {}
    // Its synths carry no objects: no object is one of them.
    std::int32_t FindSynthPort(IUnknown*) override { return -1; }
    std::u16string GetDisplayName(std::int32_t) override { return {}; }
    std::int32_t GetEntryCount() override { return std::int32_t(entries.size()); }

    HRESULT FindEntryOfFilter(IUnknown* filter, std::int32_t* index) override {
        if (!filter || !index)
            return E_POINTER;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].filter.Get() == filter) {
                *index = std::int32_t(i);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT GetEntryOwner(std::int32_t i, GUID* container, std::int32_t* number) override {
        if (!Valid(i))
            return E_INVALIDARG;
        *container = entries[std::size_t(i)].container;
        *number = entries[std::size_t(i)].number;
        return S_OK;
    }
    HRESULT SetEntryOwner(std::int32_t i, const GUID& container, std::int32_t number) override {
        if (!Valid(i))
            return E_INVALIDARG;
        entries[std::size_t(i)].container = container;
        entries[std::size_t(i)].number = number;
        return S_OK;
    }
    HRESULT AddOrUpdateEntry(const GUID& clsid, IUnknown* filter, IAudioProcessor* node,
                             const std::u16string& name, const GUID& instanceId,
                             const GUID& container, std::int32_t number, BOOL,
                             std::int32_t listed) override {
        if (FAILED(addResult))
            return addResult;
        Entry made{clsid, filter, node, name, instanceId, container, number, listed, TRUE};
        if (Entry* e = ById(instanceId)) {
            *e = made;
            return S_FALSE;
        }
        entries.push_back(made);
        return S_OK;
    }
    HRESULT RemoveEntryById(const GUID& instanceId) override {
        if (FAILED(removeResult))
            return removeResult;
        const auto before = entries.size();
        std::erase_if(entries, [&](const Entry& e) { return e.instanceId == instanceId; });
        return entries.size() < before ? S_OK : S_FALSE;
    }
    HRESULT SetEntryEnabled(std::int32_t i, BOOL on) override {
        if (!Valid(i))
            return E_INVALIDARG;
        entries[std::size_t(i)].enabled = on;
        return S_OK;
    }

    Entry* ById(const GUID& instanceId) {
        for (Entry& e : entries)
            if (e.instanceId == instanceId)
                return &e;
        return nullptr;
    }

private:
    bool Valid(std::int32_t i) const { return i >= 0 && i < std::int32_t(entries.size()); }
};

// The graph's source, busy with its first buffers or idle.
class PrerollSource final : public vexil_test::InertAudioSource {
public:
    BOOL busy = FALSE;
    BOOL IsPrerollOver() override { return !busy; }
    HRESULT RenderAudioRound(BOOL, std::int32_t) override { return S_OK; }
    BOOL IsEndOfPlay() override { return FALSE; }
    BOOL GetTransportFlag() override { return FALSE; }
    BOOL HasPendingDiskReads() override { return FALSE; }
};

class EffectsChainRackTest : public EffectsChainTest {
protected:
    void SetUp() override {
        EffectsChainTest::SetUp();
        ASSERT_TRUE(synthLibrary.Load(VEXIL_SYNTH_GAIN_PLUGIN_LIBRARY)) << synthLibrary.lib.error();
        document.synthRack = &rack;
    }
    void TearDown() override {
        EffectsChainTest::TearDown();
        document.synthRack = nullptr;
        synthLibrary.Unregister();
    }
    // Counted over the process's life: the library stays loaded between tests.
    long Disconnects() {
        auto count = synthLibrary.lib.function<long (*)()>("VexilTestSynthDisconnects");
        return count ? count() : -1;
    }

    // Inserts the test synth at a user index from a record of a level, with its rack flag.
    HRESULT InsertSynth(CEffectsBin* into, std::int32_t at, const char* name,
                        std::uint32_t version = 3, std::uint32_t rackSynth = 0) {
        PlugInRef ref = EcxRef(CLSID_TestSynthGainPlugin, name);
        ref.version = version;
        ref.rackSynth = rackSynth;
        return into->InsertPlugIn(at, &ref, 0);
    }
    static PlugInRef Info(CEffectsBin* of, std::int32_t at) {
        PlugInRef ref{};
        InitPlugInRefEx(&ref);
        EXPECT_TRUE(of->GetPlugInInfo(at, &ref));
        return ref;
    }
    static IUnknown* Filter(CEffectsBin* of, std::int32_t at) {
        return of->GetPlugInAt(of->MapIndexPastBuiltInEq(at))->HasFilter();
    }

    EcxLibrary synthLibrary;
    RecordingRack rack;
};

TEST_F(EffectsChainRackTest, ASoftSynthIsRegisteredUnlessTheRecordAsksForAPlainEffect) {
    InsertGains(chain.get(), "G");
    ASSERT_EQ(InsertSynth(chain.get(), 1, "Synth"), S_OK);
    // Level 4 without the rack flag: the synth plays as an effect, outside the rack.
    ASSERT_EQ(InsertSynth(chain.get(), 2, "Effect", 4, 0), S_OK);
    ASSERT_EQ(InsertSynth(chain.get(), 3, "Racked", 4, 1), S_OK);

    ASSERT_EQ(rack.entries.size(), 2u);
    const RecordingRack::Entry& e = rack.entries[0];
    EXPECT_EQ(e.clsid, CLSID_TestSynthGainPlugin);
    EXPECT_EQ(e.filter.Get(), Filter(chain.get(), 1));
    EXPECT_EQ(e.node, static_cast<IAudioProcessor*>(chain->GetPlugInAt(1)));
    EXPECT_EQ(e.name, u"Synth");
    EXPECT_EQ(e.instanceId, Info(chain.get(), 1).instanceId);
    EXPECT_EQ(e.container, chain->GetContainerGuid());
    EXPECT_EQ(e.number, 3);
    EXPECT_EQ(e.listed, 1);
    EXPECT_EQ(rack.entries[1].name, u"Racked");

    struct Case {
        std::int32_t at;
        std::uint32_t rackSynth, synthAsEffect;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 0}};
    for (const Case& c : cases) {
        const PlugInRef info = Info(chain.get(), c.at);
        EXPECT_EQ(info.rackSynth, c.rackSynth) << c.at;
        EXPECT_EQ(info.synthAsEffect, c.synthAsEffect) << c.at;
    }
}

TEST_F(EffectsChainRackTest, ARefusedRackEntryTakesTheSynthOutAgain) {
    InsertGains(chain.get(), "AB");
    rack.addResult = E_OUTOFMEMORY;
    EXPECT_EQ(InsertSynth(chain.get(), 1, "Synth"), E_OUTOFMEMORY);
    EXPECT_EQ(Names(chain.get()), "AB");
    EXPECT_TRUE(rack.entries.empty());
    // No synth object is left over.
    auto canUnload = synthLibrary.lib.function<HRESULT (*)()>("DllCanUnloadNow");
    ASSERT_TRUE(canUnload);
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_EQ(topology.openEdits, 0);
}

TEST_F(EffectsChainRackTest, BypassesSwitchTheSynthsRackEntry) {
    ASSERT_EQ(InsertSynth(chain.get(), 0, "Synth"), S_OK);
    ASSERT_EQ(rack.entries.size(), 1u);
    EXPECT_TRUE(rack.entries[0].enabled);

    chain->SetPlugInBypass(0, TRUE);
    EXPECT_FALSE(rack.entries[0].enabled);
    chain->SetPlugInBypass(0, FALSE);
    EXPECT_TRUE(rack.entries[0].enabled);
    chain->SetBypassed(TRUE);
    EXPECT_FALSE(rack.entries[0].enabled);
    chain->SetBypassed(FALSE);
    EXPECT_TRUE(rack.entries[0].enabled);

    // The instance's own bypass reaches the rack of the active project.
    CDxPlugIn* synth = chain->GetPlugInAt(0);
    EXPECT_EQ(synth->SetBypass(1), E_FAIL);  // no project open
    host.active = &document;
    EXPECT_EQ(synth->SetBypass(1), S_OK);
    EXPECT_FALSE(rack.entries[0].enabled);
    EXPECT_EQ(synth->SetBypass(0), S_OK);
    EXPECT_TRUE(rack.entries[0].enabled);
    host.active = nullptr;
}

TEST_F(EffectsChainRackTest, RemovalLetsTheRackGoFirstAndKeepsTheSynthWhenItCannot) {
    InsertGains(chain.get(), "A");
    ASSERT_EQ(InsertSynth(chain.get(), 1, "Synth"), S_OK);
    ASSERT_EQ(InsertSynth(chain.get(), 2, "Effect", 4, 0), S_OK);
    InsertGains(chain.get(), "B");
    IUnknown* synth = Filter(chain.get(), 1);

    // The rack cannot let go: the synth stays where it was, with its entry, and still plays.
    rack.removeResult = E_FAIL;
    EXPECT_FALSE(chain->RemovePlugIn(1));
    EXPECT_EQ(Names(chain.get()), "ASynthEffectB");
    ASSERT_EQ(rack.entries.size(), 1u);
    EXPECT_EQ(Filter(chain.get(), 1), synth);
    EXPECT_EQ(topology.openEdits, 0);
    const float g = kTestGainPluginGain;
    EXPECT_EQ(Pass(chain.get(), 1.0f), g * g * g * g);

    rack.removeResult = S_OK;
    EXPECT_TRUE(chain->RemovePlugIn(1));
    EXPECT_TRUE(rack.entries.empty());
    EXPECT_EQ(Names(chain.get()), "AEffectB");

    // A synth played as an effect is disconnected from the host as it goes.
    const long before = Disconnects();
    EXPECT_TRUE(chain->RemovePlugIn(1));
    EXPECT_EQ(Disconnects(), before + 1);
    EXPECT_EQ(Names(chain.get()), "AB");

    // Clearing the chain removes every entry too.
    ASSERT_EQ(InsertSynth(chain.get(), 0, "Again"), S_OK);
    ASSERT_EQ(rack.entries.size(), 1u);
    ASSERT_EQ(chain->RemoveAllPlugIns(), S_OK);
    EXPECT_TRUE(rack.entries.empty());
}

TEST_F(EffectsChainRackTest, AMovedSynthsEntryFollowsItToItsNewChain) {
    ASSERT_EQ(InsertSynth(chain.get(), 0, "Synth"), S_OK);
    other = MakeChain();
    other->SetBusKind(1);
    InsertGains(other.get(), "C");
    other->SetBypassed(TRUE);

    ASSERT_TRUE(chain->MovePlugIn(0, other.get(), 1));
    ASSERT_EQ(rack.entries.size(), 1u);
    EXPECT_EQ(rack.entries[0].filter.Get(), Filter(other.get(), 1));
    EXPECT_EQ(rack.entries[0].container, other->GetContainerGuid());
    EXPECT_NE(other->GetContainerGuid(), chain->GetContainerGuid());
    // The new chain is bypassed: the synth's entry is off there.
    EXPECT_FALSE(rack.entries[0].enabled);
    EXPECT_EQ(Info(other.get(), 1).rackSynth, 1u);
}

TEST_F(EffectsChainRackTest, WhileTheSourceFillsItsFirstBuffersARackSynthsChainPassesItsInput) {
    PrerollSource source;
    topology.source = &source;
    InsertGains(chain.get(), "A");
    ASSERT_EQ(InsertSynth(chain.get(), 1, "Synth"), S_OK);
    chain->SetPlugInBypass(1, TRUE);  // the gain alone makes the difference
    const float g = kTestGainPluginGain;

    source.busy = TRUE;
    EXPECT_EQ(Pass(chain.get(), 1.0f), 1.0f);
    source.busy = FALSE;
    EXPECT_EQ(Pass(chain.get(), 1.0f), g);

    // Without a rack synth the gate stays open.
    ASSERT_TRUE(chain->RemovePlugIn(1));
    ASSERT_EQ(InsertSynth(chain.get(), 1, "Effect", 4, 0), S_OK);
    chain->SetPlugInBypass(1, TRUE);
    source.busy = TRUE;
    EXPECT_EQ(Pass(chain.get(), 1.0f), g);
    topology.source = nullptr;
}

TEST_F(EffectsChainRackTest, ALoadedSynthTakesItsSavedEntryOverOrPlaysAsAnEffect) {
    ASSERT_EQ(InsertSynth(chain.get(), 0, "Synth"), S_OK);
    const GUID id = Info(chain.get(), 0).instanceId;
    const node_test::Bytes saved = node_test::SaveToBytes(chain->GetPersistStream());
    // The rack read back from the project: the entry without its synth yet.
    rack.entries[0].filter = nullptr;
    rack.entries[0].node = nullptr;

    other = MakeChain();
    ASSERT_EQ(node_test::LoadFrom(other->GetPersistStream(), saved), S_OK);
    ASSERT_EQ(other->CompleteLoad(), S_OK);
    ASSERT_EQ(rack.entries.size(), 1u);
    EXPECT_EQ(rack.entries[0].instanceId, id);
    EXPECT_EQ(rack.entries[0].filter.Get(), Filter(other.get(), 0));
    EXPECT_EQ(rack.entries[0].node, static_cast<IAudioProcessor*>(other->GetPlugInAt(0)));
    EXPECT_EQ(Info(other.get(), 0).rackSynth, 1u);

    // A chain of another container finds no entry of its own: the synth is a plain effect.
    auto elsewhere = MakeChain();
    elsewhere->SetBusKind(2);
    ASSERT_EQ(node_test::LoadFrom(elsewhere->GetPersistStream(), saved), S_OK);
    ASSERT_EQ(elsewhere->CompleteLoad(), S_OK);
    const PlugInRef info = Info(elsewhere.get(), 0);
    EXPECT_EQ(info.rackSynth, 0u);
    EXPECT_EQ(info.synthAsEffect, 1u);
    EXPECT_EQ(rack.entries.size(), 1u);
}

}  // namespace
