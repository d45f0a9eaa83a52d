// Damaged project records: every body reader cut at each byte, counts and
// sizes far beyond what the chunk holds, and versions no reader knows. Run
// under the address and undefined-behaviour sanitizers as well.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/project/destinations.h"
#include "model/project/metronome.h"
#include "model/project/seq_bag.h"
#include "model/project/soundfont_banks.h"
#include "model/seq/midi_input_filter.h"
#include "tests/model/project_record_io.h"
#include "tests/support/fake_mfx_router.h"

namespace {

using namespace project_records_test;

// Where a count or size word sits in a version's body. A text's byte count
// is signed: a negative one stands for an empty text.
struct CountAt {
    std::uint16_t version;
    std::size_t offset;
    bool text = false;
};

struct Kind {
    const char* name;
    std::function<std::unique_ptr<CZrbPersistObject>()> filled;
    std::function<std::unique_ptr<CZrbPersistObject>()> fresh;
    std::vector<CountAt> counts;
};

vexil_test::FakeRouter& Router() {
    static vexil_test::FakeRouter router;
    router.outputs = {{1, 0}, {2, 5}};
    return router;
}

std::vector<Kind> Kinds() {
    return {
        {"metronome", [] { return std::make_unique<CMetronome>(); },
         [] { return std::make_unique<CMetronome>(); },
         {{1, 17, true}}},  // the first click file's byte count
        {"banks",
         [] {
             auto banks = std::make_unique<CSoundFontBanks>();
             banks->SetBank(1, u"a.sf2");
             banks->SetBank(9, u"bb.sf2");
             return banks;
         },
         [] { return std::make_unique<CSoundFontBanks>(); },
         {{0, 0}, {0, 8, true}}},  // the entry count, the first path's byte count
        {"bags",
         [] {
             auto set = std::make_unique<CSeqBagSet>();
             for (const char16_t* name : {u"one", u"two"}) {
                 CSeqBag* bag = CSeqBag::Create();
                 bag->SetName(name);
                 bag->SetData("xyz", 3);
                 set->AddBag(bag);
             }
             return set;
         },
         [] { return std::make_unique<CSeqBagSet>(); },
         {{0, 0}, {0, 36}}},  // the bag count, the first blob's size
        {"filter",
         [] {
             auto filter = std::make_unique<CMidiInputFilter>();
             filter->SetChannelMask(3, 0xFF);
             filter->SetChannelMask(4, 0x1);
             filter->SetName(CString(u"in"));
             return filter;
         },
         [] { return std::make_unique<CMidiInputFilter>(); },
         {{0, 0}, {1, 0, true}}},  // the pair count, the name's byte count
        {"destinations",
         [] {
             auto table = std::make_unique<CDestinations>(nullptr);
             table->ReportDestinations(&Router());
             return table;
         },
         [] {
             auto table = std::make_unique<CDestinations>(nullptr);
             table->ReportDestinations(&Router());
             return table;
         },
         {{0, 0}}},  // the record count
    };
}

std::uint32_t Tag(CZrbPersistObject& o, std::uint16_t version) {
    return std::uint32_t{o.GetPersistClassId()} << 16 | version;
}

Image Body(CZrbPersistObject& o, std::uint16_t version) {
    auto stream = persist_test::MemoryStream();
    ULARGE_INTEGER written{};
    EXPECT_EQ(o.SaveVersion(Tag(o, version), stream.Get(), &written, FALSE), S_OK);
    return persist_test::StreamBytes(stream.Get());
}

HRESULT LoadBody(CZrbPersistObject& o, std::uint16_t version, const Image& body) {
    auto stream = persist_test::MemoryStream(body);
    return o.LoadVersion(Tag(o, version), stream.Get(), body.size());
}

TEST(ProjectRecordsDamage, EveryBodyCutShortFailsToLoad) {
    for (const Kind& kind : Kinds()) {
        auto filled = kind.filled();
        for (std::uint16_t v = 0; v <= filled->GetVersion(); ++v) {
            const Image body = Body(*filled, v);
            ASSERT_EQ(LoadBody(*kind.fresh(), v, body), S_OK) << kind.name << " v" << v;
            for (std::size_t cut = 0; cut < body.size(); ++cut) {
                const Image part(body.begin(), body.begin() + std::ptrdiff_t(cut));
                EXPECT_TRUE(FAILED(LoadBody(*kind.fresh(), v, part)))
                    << kind.name << " v" << v << " cut at " << cut;
            }
        }
    }
}

TEST(ProjectRecordsDamage, EveryChunkCutShortFailsToLoad) {
    for (const Kind& kind : Kinds()) {
        const Image whole = SaveImage(kind.filled().get());
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            const Image part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            EXPECT_TRUE(FAILED(LoadImage(kind.fresh().get(), part))) << kind.name << " " << cut;
        }
    }
}

TEST(ProjectRecordsDamage, OversizedCountsEndAtTheChunkWithoutAllocating) {
    for (const Kind& kind : Kinds()) {
        auto filled = kind.filled();
        for (const CountAt at : kind.counts) {
            for (const std::uint32_t huge : {0xFFFFFFFFu, 0x7FFFFFF0u, 0x10000u}) {
                if (at.text && huge > 0x7FFFFFFFu)
                    continue;
                Image body = Body(*filled, at.version);
                ASSERT_LE(at.offset + 4, body.size()) << kind.name;
                for (int i = 0; i < 4; ++i)
                    body[at.offset + std::size_t(i)] = std::uint8_t(huge >> (8 * i));
                EXPECT_TRUE(FAILED(LoadBody(*kind.fresh(), at.version, body)))
                    << kind.name << " v" << at.version << " @" << at.offset << " " << huge;
            }
        }
    }
}

TEST(ProjectRecordsDamage, UnknownVersionsAreRefusedByTheBody) {
    for (const Kind& kind : Kinds()) {
        auto o = kind.fresh();
        auto stream = persist_test::MemoryStream(Bytes().u32(0).u32(0).u32(0));
        CPersistDDX ddx(stream.Get(), FALSE, TRUE);
        const std::uint16_t next = std::uint16_t(o->GetVersion() + 1);
        EXPECT_EQ(o->Persist(Tag(*o, next), &ddx), E_PERSIST_UNKNOWNVERSION) << kind.name;
    }
}

}  // namespace
