// The effects chain without plug-ins: it hands its input on, and its chunk
// (hand-written golden bytes, refusals, every cut).
#include "audio/plugins/chain/effects_bin.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/graph/audio_bus.h"
#include "audio/graph/mixer.h"
#include "audio/graph/surround_config.h"
#include "tests/audio/graph/node_test_support.h"

namespace {

using node_test::Bytes;
using node_test::Chunk;
using node_test::LoadFrom;
using node_test::NodeChunk;
using node_test::PutU32;
using node_test::RecordChunk;
using node_test::SaveToBytes;

// Create hands the chain out through a raw pointer, and the unique_ptr becomes its owner. EXPECT
// is used because ASSERT needs a void function, so after a failed Create the caller may receive
// null.
std::unique_ptr<CEffectsBin> MakeChain() {
    CEffectsBin* raw = nullptr;
    EXPECT_EQ(CEffectsBin::Create(&raw, nullptr, 4), S_OK);
    return std::unique_ptr<CEffectsBin>(raw);
}

// Builds the expected chunk without the chain's own save code, so a mistake made in both saving
// and loading still shows. Two inner chunks, numbered 0 and 1, sit in one outer chunk. The first
// carries the node part, the bypass, a zero and the plug-in count; the second carries the two EQ
// values.
Bytes ChainChunkBytes(std::uint32_t bypassed, std::uint32_t count, std::uint32_t eqInserted,
                      std::uint32_t eqAtEnd) {
    // 44100 and 1024 must agree with what the saving test passes to SetSampleRate and as the
    // second argument of SetBlockSizes.
    Bytes v0 = NodeChunk("", 44100, 1024, 2, {RecordChunk(0, 2, 1, 0, 0)},
                         {RecordChunk(1, 2, 1, 0, 0)});
    PutU32(v0, bypassed);
    PutU32(v0, 0);
    // No plug-in records are ever written after this number, so any count but 0 promises data that
    // the chunk lacks.
    PutU32(v0, count);
    Bytes v1;
    PutU32(v1, eqInserted);
    PutU32(v1, eqAtEnd);
    Bytes body = Chunk(0x2008, 0, v0);
    const Bytes second = Chunk(0x2008, 1, v1);
    body.insert(body.end(), second.begin(), second.end());
    return Chunk(0x2008, 1, body);
}

TEST(EffectsBinTest, CreationAndPassThrough) {
    EXPECT_EQ(CEffectsBin::Create(nullptr, nullptr, 1), E_POINTER);
    auto chain = MakeChain();
    EXPECT_EQ(chain->GetBusId(), 4);
    node_test::EnginePool pool;
    IMediaSample* first = pool.Make({1.0f, 2.0f});
    IMediaSample* second = pool.Make({3.0f, 4.0f});
    ASSERT_EQ(chain->PutInput(0, first), S_OK);
    // No GetOutput comes between the two puts, so the later sample replaces the waiting one: the
    // output below is second, and first never comes out.
    ASSERT_EQ(chain->PutInput(0, second), S_OK);
    EXPECT_EQ(chain->PutInput(1, first), E_INVALIDARG);
    IMediaSample* out = nullptr;
    ASSERT_EQ(chain->GetOutput(0, &out), S_OK);
    EXPECT_EQ(out, second);
    out->Release();
    // Handed on once: nothing more until the next input.
    EXPECT_EQ(chain->GetOutput(0, &out), S_FALSE);
    // out still held the address of second from the call before, so null here proves that
    // GetOutput clears it when it has nothing to give.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(chain->GetOutput(1, &out), E_INVALIDARG);
    // Stopping drops what was put in.
    ASSERT_EQ(chain->PutInput(0, first), S_OK);
    ASSERT_EQ(chain->Stop(), S_OK);
    EXPECT_EQ(chain->GetOutput(0, &out), S_FALSE);
    // These are the test's own references from Make, kept to the end because first is put in again
    // after the first output.
    first->Release();
    second->Release();
}

TEST(EffectsBinTest, AnEmptyChainSavesCountZeroAndTheEqPlacement) {
    auto chain = MakeChain();
    chain->SetSampleRate(44100);
    chain->SetBlockSizes(256, 1024);
    chain->SetBypassed(1);
    ASSERT_EQ(chain->SetEqPosition(1), S_OK);
    // In argument order: bypassed 1, no plug-ins, EQ not inserted, EQ at the end, matching
    // SetBypassed(1) and SetEqPosition(1) above.
    const Bytes expected = ChainChunkBytes(1, 0, 0, 1);
    EXPECT_EQ(SaveToBytes(chain->GetPersistStream()), expected);

    auto loaded = MakeChain();
    ASSERT_EQ(LoadFrom(loaded->GetPersistStream(), expected), S_OK);
    EXPECT_EQ(loaded->IsBypassed(), 1);
    EXPECT_EQ(loaded->GetEqAtEnd(), 1u);
    // The loaded chain was never given a rate or block sizes here, yet saving it must write 44100
    // and 1024 again.
    EXPECT_EQ(SaveToBytes(loaded->GetPersistStream()), expected);
}

TEST(EffectsBinTest, RefusedChunks) {
    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT expected;
    };
    const Case cases[] = {
        {"one plug-in without its record", ChainChunkBytes(1, 1, 0, 0), STG_E_READFAULT},
        {"a count past any stream", ChainChunkBytes(1, 0xFFFFFFFFu, 0, 0), STG_E_READFAULT},
    };
    for (const Case& c : cases) {
        auto chain = MakeChain();
        EXPECT_EQ(LoadFrom(chain->GetPersistStream(), c.bytes), c.expected) << c.what;
        // The chunk says bypassed 1, so 0 shows that a refused load leaves the chain's bypass as
        // it was, although that value precedes the bad count.
        EXPECT_EQ(chain->IsBypassed(), 0) << c.what;
    }
    const Bytes whole = ChainChunkBytes(1, 0, 0, 1);
    // Starts at 0, the empty stream, and stops one byte short of the whole, which is the chunk
    // that loads. Each cut gets a fresh chain so that no earlier attempt can influence it.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        auto chain = MakeChain();
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(LoadFrom(chain->GetPersistStream(), part))) << cut;
    }
}

// Buses made while it lives get a CEffectsBin chain.
struct BinTestChainsOn {
    BinTestChainsOn() { RegisterBusEffectsChains(); }
    // Runs even when an ASSERT leaves the test early, so buses made by later tests do not get
    // chains by accident.
    ~BinTestChainsOn() { RegisterBusEffectsChains(false); }
};

// Takes the kind first and the id second, the reverse of CAudioBus::Create; both are integers, so
// a swap would compile.
std::unique_ptr<CAudioBus> BinTestBus(std::uint32_t kind, std::int32_t id) {
    CAudioBus* raw = nullptr;
    EXPECT_EQ(CAudioBus::Create(&raw, nullptr, id, kind), S_OK);
    return std::unique_ptr<CAudioBus>(raw);
}

TEST(BusInnerNodesTest, NewBusesHaveTheirMixerAndAllButOutputBusesAChain) {
    {
        BinTestChainsOn chains;
        for (std::uint32_t kind : {0u, 1u, 2u}) {
            auto bus = BinTestBus(kind, 3);
            const auto& inner = bus->Children();
            ASSERT_FALSE(inner.empty()) << kind;
            // The list holds IAudioProcessor pointers, so the mixer is cast to that base before
            // the addresses are compared. The order matters too: mixer first, chain second.
            EXPECT_EQ(inner.front(), static_cast<IAudioProcessor*>(bus->GetMixer())) << kind;
            // Kind 2 is the output bus: its mixer is its only child, and GetChain gives null.
            if (kind == 2) {
                EXPECT_EQ(inner.size(), 1u);
                EXPECT_EQ(bus->GetChain(), nullptr);
            } else {
                ASSERT_EQ(inner.size(), 2u) << kind;
                auto* bin = dynamic_cast<CEffectsBin*>(bus->GetChain());
                ASSERT_NE(bin, nullptr) << kind;
                EXPECT_EQ(inner[1], static_cast<IAudioProcessor*>(bin));
                EXPECT_EQ(bin->GetBusId(), 3);
                // The bus tells its chain its kind, which names the effects' container.
                EXPECT_EQ(bin->GetContainerGuid(),
                          kind == 0 ? platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227")
                                    : platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A"))
                    << kind;
            }
        }
    }
    // Without a chain maker a bus has its mixer only.
    auto bare = BinTestBus(0, 1);
    EXPECT_NE(bare->GetMixer(), nullptr);
    EXPECT_EQ(bare->GetChain(), nullptr);
    EXPECT_EQ(bare->Children().size(), 1u);
}

TEST(BusInnerNodesTest, ABusWithMixerAndChainSurvivesARoundTrip) {
    BinTestChainsOn chains;
    auto saved = BinTestBus(1, 21);
    // Two inputs are added so that the loaded mixer can be checked on both sides of the limit: pin
    // 1 exists, pin 2 does not.
    ASSERT_EQ(saved->AddInputStream(nullptr), S_OK);
    ASSERT_EQ(saved->AddInputStream(nullptr), S_OK);
    ASSERT_EQ(saved->AddOutputStream(nullptr), S_OK);
    ASSERT_EQ(saved->SetInputChannels(1, 1), S_OK);
    // Set on the chain, not on the bus, to show that the chain's state travels inside the bus's
    // chunk.
    dynamic_cast<CEffectsBin*>(saved->GetChain())->SetBypassed(1);
    const Bytes bytes = SaveToBytes(saved->GetPersistStream());
    ASSERT_FALSE(bytes.empty());

    // Kind and id differ from the saved bus on purpose: the 1 and 21 expected below can then come
    // only from the chunk.
    auto loaded = BinTestBus(0, 1);
    ASSERT_EQ(LoadFrom(loaded->GetPersistStream(), bytes), S_OK);
    EXPECT_EQ(loaded->GetKind(), 1u);
    EXPECT_EQ(loaded->GetId(), 21);
    // The mixer's pins follow its loaded inputs.
    EXPECT_NE(loaded->GetMixer()->Input(1), nullptr);
    EXPECT_EQ(loaded->GetMixer()->Input(2), nullptr);
    EXPECT_EQ(dynamic_cast<CEffectsBin*>(loaded->GetChain())->IsBypassed(), 1);
    // Made as an aux bus, read as a track bus: the chain follows the kind read.
    EXPECT_EQ(dynamic_cast<CEffectsBin*>(loaded->GetChain())->GetContainerGuid(),
              platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A"));
    EXPECT_EQ(SaveToBytes(loaded->GetPersistStream()), bytes);
}

TEST(BusInnerNodesTest, LoadingAnOutputBusDestroysTheChainCreationMade) {
    BinTestChainsOn chains;
    auto output = BinTestBus(2, 8);
    const Bytes bytes = SaveToBytes(output->GetPersistStream());
    // Kind 0 gets a chain at creation, which the kind 2 chunk must take away while the mixer
    // stays.
    auto loaded = BinTestBus(0, 1);
    ASSERT_NE(loaded->GetChain(), nullptr);
    ASSERT_EQ(LoadFrom(loaded->GetPersistStream(), bytes), S_OK);
    EXPECT_EQ(loaded->GetChain(), nullptr);
    EXPECT_EQ(loaded->Children().size(), 1u);
    EXPECT_EQ(SaveToBytes(loaded->GetPersistStream()), bytes);
}

}  // namespace

namespace {

TEST(BusInnerNodesTest, TheBusHandsItsChainTheFormatAndTakesItsSampleBack) {
    BinTestChainsOn chains;
    node_test::EnginePool pool;
    auto bus = BinTestBus(0, 4);
    auto* bin = dynamic_cast<CEffectsBin*>(bus->GetChain());
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bus->CountChainEffects(), 0u);
    CSurroundConfig config;
    ASSERT_EQ(bus->ApplySurroundConfig(&config), S_OK);
    // The chain keeps the address itself, not a copy, so the config has to stay alive while the
    // chain may use it.
    EXPECT_EQ(bin->GetSurroundConfig(), &config);
    EXPECT_EQ(bin->SetSurroundConfig(nullptr), E_POINTER);

    IMediaSample* sample = pool.Make({1.0f, 1.0f});
    ASSERT_EQ(bin->PutInput(0, sample), S_OK);
    // The chain now holds the sample without help from the test, so the InUse count at the end
    // depends on the bus and chain letting go.
    sample->Release();
    ASSERT_EQ(bus->ReleaseHeldSamples(), S_OK);
    IMediaSample* out = nullptr;
    EXPECT_EQ(bin->GetOutput(0, &out), S_FALSE) << "the chain gave its sample back";
    EXPECT_EQ(out, nullptr);
    // The bus is destroyed before the count is read, so a sample still held anywhere inside it
    // would show as a buffer in use.
    bus.reset();
    EXPECT_EQ(pool.Impl()->InUse(), 0);
}

}  // namespace
