// Effect chains in strip data: the hand-written record layouts, loading with
// missing and remapped plug-ins, the saver's version-2 records, and readers
// cut short or given sizes beyond the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/seq/fx_chain_records.h"
#include "model/seq/seq_services.h"
#include "tests/support/fake_fx_chain.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using vexil_test::FakeFxChain;

constexpr GUID kChainA = platform::com::guidOf("A0000001-0000-0000-0000-000000000001");
constexpr GUID kChainB = platform::com::guidOf("A0000002-0000-0000-0000-000000000002");
constexpr GUID kChainC = platform::com::guidOf("A0000003-0000-0000-0000-000000000003");
constexpr GUID kChainD = platform::com::guidOf("A0000004-0000-0000-0000-000000000004");
constexpr std::int32_t kChainSuccess = 21;

// One record in a stored layout: version 0 is the unversioned layout.
Image ChainRecord(std::uint32_t version, const GUID& clsid, const std::u16string& name,
                  std::uint32_t firstWord = 0x100) {
    Bytes b;
    if (version != 0)
        b.u32(version);
    b.guid(clsid);
    for (std::size_t i = 0; i < 64; ++i)
        b.u16(i < name.size() ? name[i] : 0);
    const int words = version == 0 ? 2 : version == 1 ? 3 : version == 2 ? 7 : 10;
    for (int w = 0; w < words; ++w)
        b.u32(firstWord + std::uint32_t(w));
    return b.data();
}

// A plug-in: its record, state size and state.
Image ChainEntry(std::uint32_t version, const GUID& clsid, const std::u16string& name,
                 const Image& state) {
    return Bytes().append(ChainRecord(version, clsid, name)).u32(std::uint32_t(state.size()))
        .append(state).data();
}

Image Chain(std::initializer_list<Image> entries) {
    Bytes b;
    b.u32(std::uint32_t(entries.size()));
    for (const Image& e : entries)
        b.append(e);
    return b.data();
}

class FxChainRecordsTest : public vexil_test::SeqFixture {
protected:
    // A missing plug-in is reported as access denied while the process-wide last
    // audio error says so, and tests elsewhere in the process leave that word set
    // (a failing save stores its status there): each test starts with it clear.
    FxChainRecordsTest() {
        SetSeqLastError(S_OK);
        CreateSeq();
    }
    ~FxChainRecordsTest() override {
        SetFxRemapTables({});
        SetSeqLastError(S_OK);
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
    }
    std::int32_t Load(const Image& bytes, std::int32_t mode = 0, BOOL versioned = TRUE,
                      std::uint32_t flags = kFxLoadStateNow, IStream** keep = nullptr) {
        auto stream = persist_test::MemoryStream(bytes);
        const std::int32_t r =
            LoadFxChain(seq, stream.Get(), &chain, 0x68C4, 3, mode, versioned, flags);
        endPosition = persist_test::Position(stream.Get());
        if (keep)
            *keep = stream.Detach();
        return r;
    }
    vexil_test::FakeSeqAudBridgeFactory bridges;
    FakeFxChain chain;
    std::uint64_t endPosition = 0;
};

TEST_F(FxChainRecordsTest, AMissingMiddlePlugInIsReportedAndTheOthersLoad) {
    chain.unknown.insert(kChainB);
    const Image bytes = Chain({ChainEntry(2, kChainA, u"First", {1, 2}),
                               ChainEntry(2, kChainB, u"Middle", {3, 4, 5}),
                               ChainEntry(2, kChainC, u"Third", {6})});
    EXPECT_EQ(Load(bytes), 11);
    EXPECT_EQ(endPosition, bytes.size());
    ASSERT_EQ(chain.slots.size(), 2u);
    EXPECT_EQ(chain.slots[0].record.clsid, kChainA);
    EXPECT_EQ(chain.slots[1].record.clsid, kChainC);
    EXPECT_EQ(chain.PlugInAt(0)->state, (Image{1, 2}));
    EXPECT_EQ(chain.PlugInAt(1)->state, (Image{6}));
    // Inserted from a file, with the caller's flags.
    EXPECT_EQ(chain.slots[0].flags, kFxLoadStateNow | kFxInsertFromFile);
    ASSERT_EQ(seq->GetMissingItems().size(), 1u);
    const CSeq::MissingItem& missing = seq->GetMissingItems()[0];
    EXPECT_EQ(missing.placeStringId, 0x68C4u);
    EXPECT_EQ(missing.number, 3);
    EXPECT_EQ(missing.name, "Middle");
    EXPECT_EQ(missing.clsid, kChainB);
}

TEST_F(FxChainRecordsTest, RecordLayoutsAreReadFieldByField) {
    const struct {
        std::uint32_t version;
        BOOL versioned;
        std::size_t bytes;
        int words;
    } cases[] = {{0, FALSE, 152, 2}, {1, TRUE, 160, 3}, {2, TRUE, 176, 7}, {3, TRUE, 188, 10}};
    for (const auto& c : cases) {
        FakeFxChain fresh;
        const Image record = ChainRecord(c.version, kChainD, u"Layout");
        ASSERT_EQ(record.size(), c.bytes);
        const Image bytes = Chain({Bytes().append(record).u32(0).data()});
        auto stream = persist_test::MemoryStream(bytes);
        EXPECT_EQ(LoadFxChain(seq, stream.Get(), &fresh, 1, 1, 0, c.versioned, 1), kChainSuccess);
        EXPECT_EQ(persist_test::Position(stream.Get()), bytes.size());
        ASSERT_EQ(fresh.slots.size(), 1u) << c.version;
        const FxChainRecord& r = fresh.slots[0].record;
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.clsid, kChainD);
        EXPECT_EQ(std::u16string(r.name), u"Layout");
        for (int w = 0; w < 10; ++w)
            EXPECT_EQ(r.words[w], w < c.words ? 0x100u + std::uint32_t(w) : 0u)
                << c.version << " word " << w;
    }
}

TEST_F(FxChainRecordsTest, RemappedClassesAndWithheldState) {
    FxRemapTables tables;
    tables.retired = {{kChainA, kChainB, true}, {kChainC, GUID_NULL, false}};
    tables.renamed = {{kChainD, kChainC, true}};
    tables.single = {kChainB, kChainD, true};
    SetFxRemapTables(tables);

    // Mode 1: a retired class loads its successor without the stored state;
    // one without successor is dropped; a renamed class keeps its state.
    const Image bytes = Chain({ChainEntry(2, kChainA, u"Old", {9, 9}),
                               ChainEntry(2, kChainC, u"Gone", {8}),
                               ChainEntry(2, kChainD, u"Renamed", {7})});
    EXPECT_EQ(Load(bytes, 1), 14);
    EXPECT_EQ(endPosition, bytes.size());
    ASSERT_EQ(chain.slots.size(), 2u);
    EXPECT_EQ(chain.slots[0].record.clsid, kChainB);
    EXPECT_EQ(chain.PlugInAt(0)->loads, 0);
    EXPECT_EQ(chain.slots[1].record.clsid, kChainC);
    EXPECT_EQ(chain.PlugInAt(1)->state, (Image{7}));
    EXPECT_TRUE(seq->GetMissingItems().empty());

    // Mode 2: the single pair, then the renamed table; mode 0: nothing.
    FakeFxChain second;
    auto stream = persist_test::MemoryStream(
        Chain({ChainEntry(2, kChainB, u"Pair", {}), ChainEntry(2, kChainD, u"R", {})}));
    EXPECT_EQ(LoadFxChain(seq, stream.Get(), &second, 1, 1, 2, TRUE, 1), kChainSuccess);
    ASSERT_EQ(second.slots.size(), 2u);
    EXPECT_EQ(second.slots[0].record.clsid, kChainD);
    EXPECT_EQ(second.slots[1].record.clsid, kChainC);
    FakeFxChain plain;
    stream = persist_test::MemoryStream(Chain({ChainEntry(2, kChainA, u"Kept", {})}));
    EXPECT_EQ(LoadFxChain(seq, stream.Get(), &plain, 1, 1, 0, TRUE, 1), kChainSuccess);
    EXPECT_EQ(plain.slots.at(0).record.clsid, kChainA);
}

TEST_F(FxChainRecordsTest, PlaceholdersAccessDeniedAndDeferredStates) {
    // A placeholder takes the state and its size, and is reported missing.
    chain.unavailable.insert(kChainA);
    EXPECT_EQ(Load(Chain({ChainEntry(2, kChainA, u"Absent", {4, 5, 6})})), 11);
    ASSERT_NE(chain.PlugInAt(0), nullptr);
    EXPECT_EQ(chain.PlugInAt(0)->announcedSize, 3);
    EXPECT_EQ(chain.PlugInAt(0)->state, (Image{4, 5, 6}));

    // With the engine's last error "access denied" the result is 17 and no
    // missing item is added.
    const std::size_t missingBefore = seq->GetMissingItems().size();
    SetSeqLastError(E_ACCESSDENIED);
    FakeFxChain denied;
    denied.unknown.insert(kChainB);
    auto stream = persist_test::MemoryStream(Chain({ChainEntry(2, kChainB, u"No", {1})}));
    EXPECT_EQ(LoadFxChain(seq, stream.Get(), &denied, 1, 1, 0, TRUE, 1), 17);
    EXPECT_EQ(seq->GetMissingItems().size(), missingBefore);

    // Without a chain every plug-in is skipped and reported.
    SetSeqLastError(S_OK);
    const Image two = Chain({ChainEntry(1, kChainA, u"X", {1}), ChainEntry(3, kChainB, u"Y", {})});
    stream = persist_test::MemoryStream(two);
    EXPECT_EQ(LoadFxChain(seq, stream.Get(), nullptr, 1, 1, 0, TRUE, 1), 11);
    EXPECT_EQ(persist_test::Position(stream.Get()), two.size());
    EXPECT_EQ(seq->GetMissingItems().size(), missingBefore + 2);
}

TEST_F(FxChainRecordsTest, StatesOfOlderProjectsWaitInTheBridgeOrLoadAtOnce) {
    ASSERT_EQ(bridges.made.size(), 1u);
    vexil_test::FakeSeqAudBridge& bridge = *bridges.made[0];
    bridge.keepStates = true;
    FakeFxChain waiting;
    const Image later = Chain({ChainEntry(2, kChainA, u"Later", {1, 2})});
    auto stream = persist_test::MemoryStream(later);
    EXPECT_EQ(LoadFxChain(seq, stream.Get(), &waiting, 1, 1, 0, TRUE, 0), kChainSuccess);
    EXPECT_EQ(waiting.PlugInAt(0)->loads, 0);
    ASSERT_EQ(bridge.keptStates.size(), 1u);

    // A bridge that keeps no states, or none at all: loaded at once.
    bridge.keepStates = false;
    FakeFxChain deferred;
    stream = persist_test::MemoryStream(later);
    EXPECT_EQ(LoadFxChain(seq, stream.Get(), &deferred, 1, 1, 0, TRUE, 0), kChainSuccess);
    EXPECT_EQ(deferred.PlugInAt(0)->loads, 1);
    deferred.slots.clear();
    stream = persist_test::MemoryStream(later);
    EXPECT_EQ(LoadFxChain(nullptr, stream.Get(), &deferred, 1, 1, 0, TRUE, 0), kChainSuccess);
    EXPECT_EQ(deferred.PlugInAt(0)->loads, 1);
    EXPECT_EQ(deferred.PlugInAt(0)->state, (Image{1, 2}));
    // A plug-in with an empty state loads with it.
    FakeFxChain empty;
    stream = persist_test::MemoryStream(Chain({ChainEntry(2, kChainA, u"Empty", {})}));
    EXPECT_EQ(LoadFxChain(seq, stream.Get(), &empty, 1, 1, 0, TRUE, 1), kChainSuccess);
    EXPECT_EQ(empty.PlugInAt(0)->loads, 1);
    EXPECT_TRUE(empty.PlugInAt(0)->state.empty());
    // A plug-in without persistence has its state skipped.
    FakeFxChain bare;
    bare.bare.insert(kChainB);
    const Image skipped = Chain({ChainEntry(2, kChainB, u"Bare", {5, 5, 5}),
                                 ChainEntry(2, kChainA, u"After", {6})});
    stream = persist_test::MemoryStream(skipped);
    EXPECT_EQ(LoadFxChain(seq, stream.Get(), &bare, 1, 1, 0, TRUE, 1), kChainSuccess);
    EXPECT_EQ(persist_test::Position(stream.Get()), skipped.size());
    EXPECT_EQ(bare.PlugInAt(1)->state, (Image{6}));
}

TEST_F(FxChainRecordsTest, ShortOrMalformedDataIsAReadError) {
    const Image whole = Chain({ChainEntry(2, kChainA, u"One", {1, 2, 3}),
                               ChainEntry(3, kChainB, u"Two", {4})});
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        FakeFxChain part;
        const Image bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        auto stream = persist_test::MemoryStream(bytes);
        EXPECT_EQ(LoadFxChain(seq, stream.Get(), &part, 1, 1, 0, TRUE, 1), 4) << cut;
    }
    // The same bytes with a limit short of their end.
    auto limited = persist_test::MemoryStream(whole);
    EXPECT_EQ(LoadFxChain(seq, limited.Get(), nullptr, 1, 1, 0, TRUE, 1, whole.size() - 1), 4);

    // An unknown record version, and state sizes beyond the data, with and
    // without a plug-in to take them.
    const Image badVersion = Chain({ChainEntry(4, kChainA, u"V4", {})});
    Image huge = Chain({ChainEntry(2, kChainA, u"Huge", {1})});
    huge[4 + 176] = 0xFF;
    huge[4 + 179] = 0x7F;
    for (const Image& bytes : {badVersion, huge}) {
        FakeFxChain c;
        auto stream = persist_test::MemoryStream(bytes);
        EXPECT_EQ(LoadFxChain(seq, stream.Get(), &c, 1, 1, 0, TRUE, 1), 4);
        auto again = persist_test::MemoryStream(bytes);
        EXPECT_EQ(LoadFxChain(seq, again.Get(), nullptr, 1, 1, 0, TRUE, 1), 4);
    }
}

TEST_F(FxChainRecordsTest, SaverWritesVersionTwoRecordsAndReportsGaps) {
    FakeFxChain source;
    source.Add(kChainA, {0xAB, 0xCD})->state = {0xAB, 0xCD};
    source.slots.push_back({});
    source.slots.back().hasRecord = false;  // no record: not written
    source.slots.back().plugIn = source.slots.front().plugIn;
    FxChainRecord bareRecord;
    bareRecord.clsid = kChainB;
    auto bare = platform::com::MakeComObject<vexil_test::FakeFxBarePlugIn>();
    source.slots.push_back({bareRecord, platform::com::ComPtr<IUnknown>(bare.Get()), true, 0});
    for (int w = 0; w < 10; ++w)
        source.slots[0].record.words[w] = 0x100u + std::uint32_t(w);
    const std::u16string name = u"Saved";
    std::copy(name.begin(), name.end(), source.slots[0].record.name);

    auto out = persist_test::MemoryStream();
    ASSERT_EQ(SaveFxChain(seq, &source, out.Get()), 1);
    // Words 8 to 10 are not part of a version-2 record.
    Image firstRecord = ChainRecord(2, kChainA, u"Saved");
    Image secondRecord = ChainRecord(2, kChainB, u"", 0);
    for (std::size_t i = 148; i < 176; ++i)
        secondRecord[i] = 0;
    const Image expected = Bytes().u32(2).append(firstRecord).u32(2).u8(0xAB).u8(0xCD)
                               .append(secondRecord).u32(0).data();
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), expected);
    EXPECT_TRUE(seq->GetFileResults().count(11));

    // A failing state save writes size 0 and adds result 16; the result
    // reads back.
    source.PlugInAt(0)->saveResult = E_FAIL;
    auto failed = persist_test::MemoryStream();
    ASSERT_EQ(SaveFxChain(seq, &source, failed.Get()), 1);
    EXPECT_TRUE(seq->GetFileResults().count(16));
    persist_test::Rewind(failed.Get());
    FakeFxChain back;
    EXPECT_EQ(LoadFxChain(seq, failed.Get(), &back, 1, 1, 0, TRUE, 1), kChainSuccess);
    ASSERT_EQ(back.slots.size(), 2u);
    EXPECT_EQ(back.slots[0].record.version, 2u);
    EXPECT_EQ(back.slots[0].record.words[6], 0x106u);
    EXPECT_EQ(back.slots[0].record.words[7], 0u);
}

}  // namespace
