// The bus chunk: hand-written golden bytes of an aux bus and of an output bus
// (no effects chain), of a bus made without a chain, a chunk without the
// surround section, refused kinds and early versions, and every cut of a
// saved chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/graph/audio_bus.h"
#include "tests/audio/graph/node_test_support.h"

namespace {

using node_test::Bytes;
using node_test::Chunk;
using node_test::LoadFrom;
using node_test::NodeChunk;
using node_test::PlainNode;
using node_test::PutU32;
using node_test::RecordChunk;
using node_test::SaveToBytes;

// A bus with a plain node standing in for its mixer and one for its chain.
struct BusChunkFixture {
    explicit BusChunkFixture(std::uint32_t kind, std::int32_t id = 7) {
        CAudioBus* made = nullptr;
        EXPECT_EQ(CAudioBus::Create(&made, nullptr, id, kind), S_OK);
        bus.reset(made);
        bus->SetInnerNodes({&mixer, &bin});
        bus->SetSampleRate(44100);
        bus->SetBlockSizes(256, 1024);
    }
    PlainNode mixer;
    PlainNode bin;
    std::unique_ptr<CAudioBus> bus;
};

// `bin`: the chain's chunk when withBin is set (a plain node's by default).
Bytes BusChunkBytes(std::uint32_t kind, std::int32_t id, std::uint32_t outChannels,
                    bool withBin, bool withSurroundSection, std::uint32_t surround = 0,
                    const Bytes* bin = nullptr) {
    const Bytes plain = NodeChunk("", 44100, 1024, 0, {}, {});
    Bytes v1 = NodeChunk("", 44100, 1024, 1, {}, {RecordChunk(0, outChannels, 1, 0, 0)});
    PutU32(v1, kind);
    PutU32(v1, static_cast<std::uint32_t>(id));
    v1.insert(v1.end(), plain.begin(), plain.end());
    PutU32(v1, withBin ? 1 : 0);
    if (withBin)
        v1.insert(v1.end(), bin ? bin->begin() : plain.begin(), bin ? bin->end() : plain.end());
    Bytes body = Chunk(0x2007, 1, v1);
    if (withSurroundSection) {
        Bytes v2;
        PutU32(v2, surround);
        const Bytes second = Chunk(0x2007, 2, v2);
        body.insert(body.end(), second.begin(), second.end());
    }
    return Chunk(0x2007, 2, body);
}

TEST(AudioBusChunk, SavedBytesOfAnAuxBusAndOfAnOutputBusWithoutChain) {
    BusChunkFixture aux(0, 7);
    const Bytes auxBytes = BusChunkBytes(0, 7, 2, true, true);
    // Header, then the first section's header, spelled out.
    ASSERT_EQ(auxBytes.size(), 291u);
    const Bytes head = {0x23, 0x01, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x07, 0x20,
                        0x07, 0x01, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x07, 0x20};
    ASSERT_TRUE(std::equal(head.begin(), head.end(), auxBytes.begin()));
    EXPECT_EQ(SaveToBytes(aux.bus->GetPersistStream()), auxBytes);

    BusChunkFixture out(2, 9);
    out.bus->SetSurround(1);
    EXPECT_EQ(SaveToBytes(out.bus->GetPersistStream()), BusChunkBytes(2, 9, 2, false, true, 1));
}

TEST(AudioBusChunk, LoadingTakesKindIdAndSurroundAndClearsThePreFaderFlag) {
    BusChunkFixture bus(0, 1);
    ASSERT_EQ(bus.bus->SetOutputPreFader(0, 1), S_OK);
    ASSERT_EQ(LoadFrom(bus.bus->GetPersistStream(), BusChunkBytes(1, 33, 2, true, true, 1)), S_OK);
    EXPECT_EQ(bus.bus->GetKind(), 1u);
    EXPECT_EQ(bus.bus->GetId(), 33);
    EXPECT_EQ(bus.bus->IsSurround(), S_OK);
    EXPECT_EQ(bus.bus->IsOutputPreFader(0), S_FALSE);
    EXPECT_EQ(bus.bus->Children().size(), 2u);
}

TEST(AudioBusChunk, AnOutputBusLoadedIntoAnAuxBusDropsItsChain) {
    BusChunkFixture bus(0, 1);
    ASSERT_EQ(LoadFrom(bus.bus->GetPersistStream(), BusChunkBytes(2, 4, 2, false, true)), S_OK);
    EXPECT_EQ(bus.bus->GetKind(), 2u);
    ASSERT_EQ(bus.bus->Children().size(), 1u);
    EXPECT_EQ(bus.bus->Children().front(), static_cast<IAudioProcessor*>(&bus.mixer));
    // Saved again, it has no chain.
    EXPECT_EQ(SaveToBytes(bus.bus->GetPersistStream()), BusChunkBytes(2, 4, 2, false, true));
}

TEST(AudioBusChunk, WithoutTheSurroundSectionTheOutputChannelsDecide) {
    struct Case {
        std::uint32_t channels;
        HRESULT surround;
    };
    for (const Case c : {Case{2, S_FALSE}, Case{3, S_OK}, Case{6, S_OK}, Case{1, S_FALSE}}) {
        BusChunkFixture bus(0, 1);
        bus.bus->SetSurround(c.channels > 2 ? 0 : 1);  // the opposite, to see it replaced
        ASSERT_EQ(LoadFrom(bus.bus->GetPersistStream(), BusChunkBytes(0, 1, c.channels, true, false)),
                  S_OK)
            << c.channels;
        EXPECT_EQ(bus.bus->IsSurround(), c.surround) << c.channels;
    }
}

TEST(AudioBusChunk, RefusedChunks) {
    // A kind above 2 would index past the topology's id lists.
    BusChunkFixture bad(0, 1);
    {
        EXPECT_EQ(LoadFrom(bad.bus->GetPersistStream(), BusChunkBytes(3, 1, 2, true, true)),
                  STG_E_DOCFILECORRUPT);
        EXPECT_EQ(bad.bus->GetKind(), 0u);
    }
    // A chunk of the early, empty version.
    BusChunkFixture early(0, 1);
    EXPECT_EQ(LoadFrom(early.bus->GetPersistStream(), Chunk(0x2007, 0, {})), E_NOTIMPL);
}

// A bus made without a chain (no chain maker installed) reading a saved bus
// that has one: the project still opens, the bus keeps the chain's chunk
// unplayed and its next save writes the same bytes back, so no effect is
// lost. A later chunk without a chain forgets it; an output bus keeps none.
TEST(AudioBusChunk, AChainlessBusKeepsTheChainItReadsAndSavesItBack) {
    for (const std::uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind);
        PlainNode onlyMixer;
        CAudioBus* raw = nullptr;
        ASSERT_EQ(CAudioBus::Create(&raw, nullptr, 1, 0), S_OK);
        std::unique_ptr<CAudioBus> bare(raw);
        bare->SetInnerNodes({&onlyMixer});
        // The chain's chunk holds a node with an input and an output, so
        // that its bytes differ from every chunk the bus writes itself.
        const Bytes chain =
            NodeChunk("fx", 48000, 512, 2, {RecordChunk(3, 2, 1, 0, 0)}, {RecordChunk(4, 2, 1, 0, 0)});
        const Bytes saved = BusChunkBytes(kind, 6, 2, true, true, 0, &chain);
        ASSERT_EQ(LoadFrom(bare->GetPersistStream(), saved), S_OK);
        EXPECT_EQ(bare->GetKind(), kind);
        EXPECT_EQ(bare->GetId(), 6);
        EXPECT_EQ(bare->Children().size(), 1u);
        EXPECT_EQ(bare->KeptChainChunk(), chain);
        EXPECT_EQ(SaveToBytes(bare->GetPersistStream()), saved);
        // A bus that has a chain reads the same chunk into it.
        BusChunkFixture withChain(0, 1);
        ASSERT_EQ(LoadFrom(withChain.bus->GetPersistStream(), saved), S_OK);
        EXPECT_TRUE(withChain.bus->KeptChainChunk().empty());

        // Every cut of it is refused, and a chain length past the end or
        // shorter than its own header too.
        for (std::size_t cut = 0; cut < saved.size(); cut += 7) {
            const Bytes part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_TRUE(FAILED(LoadFrom(bare->GetPersistStream(), part))) << cut;
        }
        const std::size_t at = std::search(saved.begin(), saved.end(), chain.begin(), chain.end()) -
                               saved.begin();
        ASSERT_LT(at, saved.size());
        for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{11},
                                           std::uint64_t{saved.size()} * 2,
                                           std::uint64_t{1} << 40}) {
            Bytes bad = saved;
            for (int i = 0; i < 8; ++i)
                bad[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
            EXPECT_TRUE(FAILED(LoadFrom(bare->GetPersistStream(), bad))) << length;
        }

        ASSERT_EQ(LoadFrom(bare->GetPersistStream(), BusChunkBytes(kind, 6, 2, false, true)), S_OK);
        EXPECT_TRUE(bare->KeptChainChunk().empty());
        EXPECT_EQ(SaveToBytes(bare->GetPersistStream()), BusChunkBytes(kind, 6, 2, false, true));
    }
    // An output bus chunk that says it has a chain: read, then dropped.
    PlainNode onlyMixer;
    CAudioBus* raw = nullptr;
    ASSERT_EQ(CAudioBus::Create(&raw, nullptr, 1, 0), S_OK);
    std::unique_ptr<CAudioBus> bare(raw);
    bare->SetInnerNodes({&onlyMixer});
    ASSERT_EQ(LoadFrom(bare->GetPersistStream(), BusChunkBytes(2, 3, 2, true, true)), S_OK);
    EXPECT_TRUE(bare->KeptChainChunk().empty());
    EXPECT_EQ(SaveToBytes(bare->GetPersistStream()), BusChunkBytes(2, 3, 2, false, true));
}

// A bus made while no chain maker was installed has only its mixer: it saves
// with the has-chain word clear, and that chunk loads into a bus of either
// form, which keeps the chain it has.
TEST(AudioBusChunk, ABusWithoutAChainSavesWithoutOne) {
    for (const std::uint32_t kind : {0u, 1u}) {
        PlainNode onlyMixer;
        CAudioBus* raw = nullptr;
        ASSERT_EQ(CAudioBus::Create(&raw, nullptr, 5, kind), S_OK);
        std::unique_ptr<CAudioBus> chainless(raw);
        chainless->SetInnerNodes({&onlyMixer});
        chainless->SetSampleRate(44100);
        chainless->SetBlockSizes(256, 1024);
        const Bytes expected = BusChunkBytes(kind, 5, 2, false, true);
        EXPECT_EQ(SaveToBytes(chainless->GetPersistStream()), expected) << kind;

        BusChunkFixture withChain(0, 1);
        ASSERT_EQ(LoadFrom(withChain.bus->GetPersistStream(), expected), S_OK) << kind;
        EXPECT_EQ(withChain.bus->GetKind(), kind);
        EXPECT_EQ(withChain.bus->GetId(), 5);
        EXPECT_EQ(withChain.bus->Children().size(), 2u);
        CAudioBus* again = nullptr;
        ASSERT_EQ(CAudioBus::Create(&again, nullptr, 1, 0), S_OK);
        std::unique_ptr<CAudioBus> reread(again);
        PlainNode otherMixer;
        reread->SetInnerNodes({&otherMixer});
        ASSERT_EQ(LoadFrom(reread->GetPersistStream(), expected), S_OK) << kind;
        EXPECT_EQ(reread->GetKind(), kind);
    }
}

TEST(AudioBusChunk, EveryCutOfASavedChunkIsRefused) {
    const Bytes whole = BusChunkBytes(1, 12, 2, true, true, 0);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        BusChunkFixture bus(0, 1);
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(LoadFrom(bus.bus->GetPersistStream(), part))) << cut;
    }
}

}  // namespace
