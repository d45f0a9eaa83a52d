// The soft-synth rack saved with a project and frozen: the synth list's
// bytes, the rack chunk and its record chunks, the pass after loading that
// turns placeholders into synths, and unloading a synth with its state kept
// in memory and loading it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/persist/persist_ddx.h"
#include "midi/host/plugin_lists.h"
#include "midi/host/synth_rack.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "platform/com/class_registry.h"
#include "platform/system/registry.h"
#include "tests/midi/synth_rack_fixture.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using platform::com::ComPtr;
using synth_rack_test::kOrganClass;
using synth_rack_test::kPianoClass;
using synth_rack_test::MakeRackSynth;
using synth_rack_test::RackAdviseStub;
using synth_rack_test::RackInstanceId;
using synth_rack_test::RackLogCapsules;
using synth_rack_test::RackPtr;
using synth_rack_test::RackTestSynth;

// The last synth the class factory made (the rack holds it) and how many.
RackTestSynth* g_rpLast = nullptr;
int g_rpCreated = 0;

HRESULT RpCreateSynth(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    ++g_rpCreated;
    auto synth = MakeRackSynth(kPianoClass, {u"L", u"R"});
    g_rpLast = synth.Get();
    return synth->QueryInterface(riid, ppv);
}

// Records the state word the rack reports for each insertion it announces.
class RpInsertListener final : public RackAdviseStub {
public:
    explicit RpInsertListener(CSynthRack* rack) : m_rack(rack) {}
    std::vector<std::uint32_t> states;
    HRESULT OnSynthInserted(std::int32_t index) override {
        states.push_back(m_rack->GetSynthState(index));
        return S_OK;
    }

private:
    CSynthRack* m_rack;
};

std::vector<std::u16string> g_rpAsked;
std::int32_t g_rpAnswer = kAskLoadPlugInLoad;
std::int32_t RpAsk(const WCHAR* name) {
    g_rpAsked.emplace_back(name);
    return g_rpAnswer;
}

// A string as the synth list stores it: length with the terminator, then
// the bytes and the terminator.
Bytes& RpText(Bytes& b, std::string_view s) {
    return b.u32(static_cast<std::uint32_t>(s.size() + 1)).text(s).u8(0);
}

struct RpEntry {
    GUID clsid;
    std::string name;
    GUID instanceId;
    GUID kind;
    std::int32_t kindValue;
    std::uint32_t connected;
    std::vector<std::string> outputs;
    Image state;
};

// One synth-list entry written field by field from the list's layout.
Image RpEntryBytes(const RpEntry& e) {
    Bytes b;
    b.guid(e.clsid);
    RpText(b, e.name);
    RpText(b, "Default Preset");
    b.guid(e.instanceId).guid(e.kind).u32(static_cast<std::uint32_t>(e.kindValue)).u32(e.connected);
    b.u32(static_cast<std::uint32_t>(e.outputs.size()));
    for (const std::string& o : e.outputs)
        RpText(b, o);
    b.u32(static_cast<std::uint32_t>(e.state.size())).append(e.state);
    return b;
}

Image RpList(const std::vector<RpEntry>& entries) {
    Bytes b;
    b.u32(static_cast<std::uint32_t>(entries.size()));
    for (const RpEntry& e : entries)
        b.append(RpEntryBytes(e));
    return b;
}

class SynthRackPersistTest : public vexil_test::SeqFixture {
protected:
    SynthRackPersistTest() {
        synth_rack_test::InstallRackTestClasses(&RpCreateSynth);
        SetSynthCapsuleFactory(&capsules);
        g_rpLast = nullptr;
        g_rpCreated = 0;
        g_rpAsked.clear();
        g_rpAnswer = kAskLoadPlugInLoad;
    }
    ~SynthRackPersistTest() override {
        ClearSeqBeingLoaded();
        SetAskLoadPlugInPrompt(nullptr);
        rack.reset();
        SetSynthCapsuleFactory(nullptr);
        synth_rack_test::UninstallRackTestClasses();
    }

    Image WriteList(CSynthRack* from) {
        auto stream = persist_test::MemoryStream();
        CPersistDDX ddx(stream.Get(), TRUE, TRUE);
        EXPECT_EQ(from->ExchangeSynthList(&ddx), S_OK);
        return persist_test::StreamBytes(stream.Get());
    }
    // Reads a list into the rack; the stream's position afterwards in *at.
    HRESULT ReadList(CSynthRack* into, const Image& bytes, std::uint64_t* at = nullptr) {
        auto stream = persist_test::MemoryStream(bytes);
        CPersistDDX ddx(stream.Get(), FALSE, TRUE);
        const HRESULT hr = into->ExchangeSynthList(&ddx);
        if (at)
            *at = persist_test::Position(stream.Get());
        return hr;
    }
    HRESULT ReadRackChunk(CSynthRack* into, const Image& bytes, std::uint64_t* at = nullptr) {
        auto stream = persist_test::MemoryStream(bytes);
        const HRESULT hr = into->GetRackChunk()->Load(stream.Get());
        if (at)
            *at = persist_test::Position(stream.Get());
        return hr;
    }
    HRESULT AfterLoad(CSynthRack* on) {
        auto stream = persist_test::MemoryStream();
        CPersistDDX ddx(stream.Get(), FALSE, TRUE);
        return on->AfterLoad(&ddx);
    }
    // Inserts a piano made here (not through the class factory).
    ComPtr<RackTestSynth> InsertPiano(int id, const Image& state,
                                      const GUID& kind = GUID_SynthOutputKind) {
        auto synth = MakeRackSynth(kPianoClass, {u"L", u"R"});
        synth->state = state;
        EXPECT_EQ(rack->InsertSynth(kPianoClass, static_cast<IMfxSoftSynth*>(synth.Get()),
                                    u"Piano", RackInstanceId(id), kind, 3, TRUE, 1),
                  S_OK);
        return synth;
    }

    RackLogCapsules capsules;
    RackPtr rack{new CSynthRack(nullptr)};
};

// --- the synth list ---------------------------------------------------------------------------

TEST_F(SynthRackPersistTest, AListEntryIsWrittenFieldByFieldWithItsStateSizePatched) {
    auto synth = InsertPiano(1, {0xAA, 0xBB, 0xCC});
    const Image expected = RpList(
        {{kPianoClass, "Piano", RackInstanceId(1), GUID_SynthOutputKind, 3, 1, {"L", "R"}, {0xAA, 0xBB, 0xCC}}});
    EXPECT_EQ(WriteList(rack.get()), expected);

    // A plug-in whose save fails after writing part of its state is written
    // with an empty one, and the entries after it stay readable.
    synth->saveResult = E_FAIL;
    InsertPiano(2, {0x01});
    const Image written = WriteList(rack.get());
    EXPECT_EQ(written,
              RpList({{kPianoClass, "Piano", RackInstanceId(1), GUID_SynthOutputKind, 3, 1, {"L", "R"}, {}},
                      {kPianoClass, "Piano", RackInstanceId(2), GUID_SynthOutputKind, 3, 1, {"L", "R"},
                       {0x01}}}));
    RackPtr other{new CSynthRack(nullptr)};
    std::uint64_t at = 0;
    ASSERT_EQ(ReadList(other.get(), written, &at), S_OK);
    EXPECT_EQ(at, written.size());
    EXPECT_EQ(other->GetSynthCount(), 2);
    EXPECT_EQ(other->GetDisplayName(1), u"( Piano 2 )");
    // Read back as placeholders, both write what was read.
    EXPECT_EQ(WriteList(other.get()), written);
}

TEST_F(SynthRackPersistTest, AReWireDeviceIsToldItsModeBeforeItsStateIsWritten) {
    struct Case {
        std::int32_t running;
        const char* mode;
    };
    for (const Case& c : {Case{0, "mode 1"}, Case{1, "mode 0"}}) {
        RackPtr fresh{new CSynthRack(nullptr)};
        auto device = MakeRackSynth(kOrganClass, {u"Out"}, true);
        device->running = c.running;
        ASSERT_EQ(fresh->InsertSynth(kOrganClass, static_cast<IMfxSoftSynth*>(device.Get()),
                                     u"Bridge", RackInstanceId(1), GUID_SynthOutputKind, 0, TRUE, 1),
                  S_OK);
        device->rewireLog.clear();
        WriteList(fresh.get());
        EXPECT_EQ(device->rewireLog, (std::vector<std::string>{"running", c.mode}));
    }
}

TEST_F(SynthRackPersistTest, AListCutAtAnyByteFailsWithoutTouchingMemoryItDoesNotHave) {
    const Image full = RpList(
        {{kOrganClass, "Organ", RackInstanceId(1), GUID_SynthOutputKind, 0, 1, {"Main"}, {1, 2, 3, 4}},
         {kPianoClass, "Piano", RackInstanceId(2), GUID_NULL, 5, 0, {}, {}}});
    {
        RackPtr whole{new CSynthRack(nullptr)};
        ASSERT_EQ(ReadList(whole.get(), full), S_OK);
        EXPECT_EQ(WriteList(whole.get()), full);
    }
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        RackPtr cutRack{new CSynthRack(nullptr)};
        EXPECT_TRUE(FAILED(ReadList(cutRack.get(), Image(full.begin(), full.begin() + cut))))
            << cut;
    }
    // Sizes beyond what is left are refused before anything is made of them.
    struct Huge {
        std::size_t at;  // offset of the field in the first entry
        std::uint32_t value;
    };
    const std::size_t outputsAt = 4 + 16 + 10 + 19 + 16 + 16 + 4 + 4;
    const std::size_t stateAt = outputsAt + 4 + 9;
    for (const Huge& h : {Huge{outputsAt, 0x40000000u}, Huge{stateAt, 0xFFFFFFF0u},
                          Huge{20, 0x7FFFFFFFu}}) {
        Image bad = full;
        for (int i = 0; i < 4; ++i)
            bad[h.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h.value >> (8 * i));
        RackPtr badRack{new CSynthRack(nullptr)};
        EXPECT_TRUE(FAILED(ReadList(badRack.get(), bad))) << h.at;
    }
}

// --- the rack chunk ---------------------------------------------------------------------------

// The rack chunk around record chunks, as written to a stream.
Image RpRackChunk(const std::vector<Image>& records) {
    Bytes body;
    body.u32(static_cast<std::uint32_t>(records.size()));
    for (const Image& r : records)
        body.append(r);
    Bytes chunk;
    chunk.u64(12 + body.data().size()).u32(0x10190001u).append(body);
    return chunk;
}

Image RpRecordChunk(std::uint16_t version, const std::vector<std::uint32_t>& words) {
    Bytes b;
    b.u64(12 + 4 * words.size()).u32(0x101B0000u | version);
    for (std::uint32_t w : words)
        b.u32(w);
    return b;
}

TEST_F(SynthRackPersistTest, TheRackChunkCarriesThreeWordsPerSynth) {
    InsertPiano(1, {});
    InsertPiano(2, {});
    ASSERT_EQ(rack->SetFreezeState(1, 2), S_OK);
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(rack->GetRackChunk()->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()),
              RpRackChunk({RpRecordChunk(1, {1, 0, 0}), RpRecordChunk(1, {1, 2, 0})}));

    // Version 0 keeps the defaults; version 1 sets the words; a chunk naming
    // more synths than the list made skips the rest whole.
    RackPtr read{new CSynthRack(nullptr)};
    ASSERT_EQ(ReadList(read.get(),
                       RpList({{kOrganClass, "A", RackInstanceId(1), GUID_SynthOutputKind, 0, 0, {}, {}},
                               {kOrganClass, "B", RackInstanceId(2), GUID_SynthOutputKind, 0, 0, {}, {}}})),
              S_OK);
    const Image chunk = RpRackChunk({RpRecordChunk(0, {}), RpRecordChunk(1, {0, 2, 1}),
                                     RpRecordChunk(1, {7, 7, 7})});
    std::uint64_t at = 0;
    ASSERT_EQ(ReadRackChunk(read.get(), chunk, &at), S_OK);
    EXPECT_EQ(at, chunk.size());
    std::int32_t freeze = -1;
    EXPECT_EQ(read->GetSynthFlag(0), 1);
    ASSERT_EQ(read->GetFreezeState(0, &freeze), S_OK);
    EXPECT_EQ(freeze, 0);
    EXPECT_FALSE(read->IsUnloaded(0));
    EXPECT_EQ(read->GetSynthFlag(1), 0);
    ASSERT_EQ(read->GetFreezeState(1, &freeze), S_OK);
    EXPECT_EQ(freeze, 2);
    EXPECT_TRUE(read->IsUnloaded(1));

    EXPECT_EQ(ReadRackChunk(read.get(), RpRackChunk({RpRecordChunk(2, {1, 0, 0})})), E_INVALIDARG);
    for (std::size_t cut = 0; cut < chunk.size(); ++cut)
        EXPECT_TRUE(FAILED(ReadRackChunk(read.get(), Image(chunk.begin(), chunk.begin() + cut))))
            << cut;
}

// --- after loading ----------------------------------------------------------------------------

TEST_F(SynthRackPersistTest, AfterLoadingInstalledSynthsAreCreatedWithTheirStateOnce) {
    CreateSeq();
    SetSeqBeingLoaded(seq);
    seq->SetSafeModeActive(TRUE);
    SetAskLoadPlugInPrompt(&RpAsk);
    const Image list = RpList(
        {{kPianoClass, "Piano", RackInstanceId(1), GUID_SynthOutputKind, 0, 1, {"L", "R"}, {9, 8, 7}},
         {kOrganClass, "Organ", RackInstanceId(2), GUID_SynthOutputKind, 0, 1, {"Main"}, {5, 5}},
         {kPianoClass, "Other", RackInstanceId(3), GUID_NULL, 4, 1, {}, {6}}});
    ASSERT_EQ(ReadList(rack.get(), list), S_OK);
    ASSERT_EQ(ReadRackChunk(rack.get(), RpRackChunk({RpRecordChunk(1, {0, 0, 0}),
                                                      RpRecordChunk(1, {0, 1, 0}),
                                                      RpRecordChunk(0, {})})),
              S_OK);
    EXPECT_EQ(AfterLoad(rack.get()), S_FALSE);  // the last record stays a placeholder
    EXPECT_EQ(g_rpAsked, (std::vector<std::u16string>{u"Load the soft synth:  Piano",
                                                       u"Load the soft synth:  Organ",
                                                       u"Load the soft synth:  Other"}));
    // The installed synth exists, is connected and has the state it was saved with.
    EXPECT_EQ(g_rpCreated, 1);
    ASSERT_NE(g_rpLast, nullptr);
    EXPECT_EQ(g_rpLast->state, (Image{9, 8, 7}));
    EXPECT_EQ(rack->IsConnected(0), S_OK);
    EXPECT_EQ(rack->GetDisplayName(0), u"Piano 1");
    // The uninstalled one is reported and, like a synth of another kind,
    // stays an unconnected placeholder; every record is listed again.
    EXPECT_EQ(seq->GetFileResults().count(11), 1u);
    EXPECT_EQ(rack->IsConnected(1), S_FALSE);
    EXPECT_EQ(rack->IsConnected(2), S_FALSE);
    std::int32_t freeze = -1;
    ASSERT_EQ(rack->GetFreezeState(1, &freeze), S_OK);
    EXPECT_EQ(freeze, 1);
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(rack->GetSynthFlag(i), 1) << i;

    // Saved again, the placeholders write back what was read; only their
    // connection is now off.
    Image again = list;
    const Image created = RpEntryBytes(
        {kPianoClass, "Piano", RackInstanceId(1), GUID_SynthOutputKind, 0, 1, {"L", "R"}, {9, 8, 7}});
    const std::size_t organConnectedAt = 4 + created.size() + 16 + 10 + 19 + 16 + 16 + 4;
    again[organConnectedAt] = 0;
    again[again.size() - 4 - 1 - 4 - 4] = 0;  // the last entry: connected, n 0, size 1, 1 byte
    EXPECT_EQ(WriteList(rack.get()), again);

    // The pass runs once.
    EXPECT_EQ(AfterLoad(rack.get()), S_OK);
    EXPECT_EQ(g_rpCreated, 1);
    EXPECT_EQ(g_rpAsked.size(), 3u);
}

TEST_F(SynthRackPersistTest, DeclinedAndUnloadedSynthsStayPlaceholders) {
    CreateSeq();
    SetSeqBeingLoaded(seq);
    seq->SetSafeModeActive(TRUE);
    SetAskLoadPlugInPrompt(&RpAsk);
    g_rpAnswer = kAskLoadPlugInSkip;
    ASSERT_EQ(ReadList(rack.get(),
                       RpList({{kPianoClass, "Piano", RackInstanceId(1), GUID_SynthOutputKind, 0, 1, {}, {}},
                               {kPianoClass, "Piano", RackInstanceId(2), GUID_SynthOutputKind, 0, 1, {}, {}}})),
              S_OK);
    ASSERT_EQ(ReadRackChunk(rack.get(), RpRackChunk({RpRecordChunk(1, {1, 0, 0}),
                                                      RpRecordChunk(1, {1, 0, 1})})),
              S_OK);
    AfterLoad(rack.get());
    EXPECT_EQ(g_rpCreated, 0);
    EXPECT_EQ(g_rpAsked.size(), 2u);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rack->IsConnected(i), S_FALSE) << i;
        EXPECT_EQ(rack->GetSynth(i), nullptr) << i;
    }
    EXPECT_TRUE(rack->IsUnloaded(1));
    EXPECT_EQ(rack->GetDisplayName(1), u"( Piano 2 )");
}

// --- freezing ---------------------------------------------------------------------------------

TEST_F(SynthRackPersistTest, UnloadingKeepsTheStateAndReloadingGivesItBack) {
    for (const Image& state : {Image{}, Image{1, 2, 3, 4, 5}}) {
        RackPtr frozen{new CSynthRack(nullptr)};
        RpInsertListener listener(frozen.get());
        ASSERT_EQ(frozen->Advise(&listener, TRUE), S_OK);
        ASSERT_EQ(frozen->CreateSynth(kPianoClass, u"Piano", RackInstanceId(1), GUID_SynthOutputKind, 0,
                                      TRUE),
                  S_OK);
        ComPtr<RackTestSynth> before(g_rpLast);
        before->state = state;
        capsules.log.clear();
        ASSERT_EQ(frozen->UnloadSynth(0), S_OK);
        EXPECT_TRUE(frozen->IsUnloaded(0));
        EXPECT_EQ(frozen->GetSynth(0), nullptr);
        EXPECT_EQ(before->disconnects, 1);
        EXPECT_EQ(capsules.log, (std::vector<std::string>{"detach", "no filter", "delete"}));
        EXPECT_EQ(frozen->GetDisplayName(0), u"( Piano 1 )");
        EXPECT_EQ(frozen->SetConnected(0, TRUE), S_FALSE);
        // The saved project holds the kept state.
        const Image list = WriteList(frozen.get());
        EXPECT_TRUE(std::equal(state.rbegin(), state.rend(), list.rbegin()));

        ASSERT_EQ(frozen->ReloadSynth(0), S_OK);
        EXPECT_FALSE(frozen->IsUnloaded(0));
        ASSERT_NE(g_rpLast, before.Get());
        EXPECT_EQ(g_rpLast->state, state);
        EXPECT_EQ(g_rpLast->loads, 1);  // an empty state is a state too
        EXPECT_EQ(frozen->SetConnected(0, TRUE), S_OK);
        // The reload filled its own record: tracks' port numbers stay.
        EXPECT_EQ(listener.states, (std::vector<std::uint32_t>{0, 1}));
        EXPECT_EQ(frozen->GetSynthCount(), 1);
        frozen->Advise(&listener, FALSE);
    }
}

TEST_F(SynthRackPersistTest, WhatUnloadingAndReloadingLeaveAlone) {
    auto other = InsertPiano(1, {1}, GUID_NULL);
    auto device = MakeRackSynth(kOrganClass, {u"Out"}, true);
    ASSERT_EQ(rack->InsertSynth(kOrganClass, static_cast<IMfxSoftSynth*>(device.Get()), u"Bridge",
                                RackInstanceId(2), GUID_SynthOutputKind, 0, TRUE, 1),
              S_OK);
    ASSERT_EQ(rack->InsertSynth(kOrganClass, nullptr, u"Organ", RackInstanceId(3), GUID_SynthOutputKind, 0,
                                TRUE, 1),
              S_OK);
    auto failing = InsertPiano(4, {7});
    failing->saveResult = STG_E_MEDIUMFULL;

    EXPECT_EQ(rack->UnloadSynth(0), S_FALSE);  // another kind
    EXPECT_EQ(rack->UnloadSynth(1), S_FALSE);  // a ReWire device
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(rack->IsUnloaded(i)) << i;
        IUnknown* still = rack->GetSynth(i);
        EXPECT_NE(still, nullptr) << i;
        if (still)
            still->Release();
    }
    EXPECT_EQ(rack->UnloadSynth(2), S_FALSE);  // no synth object: only the flag
    EXPECT_TRUE(rack->IsUnloaded(2));
    EXPECT_EQ(rack->UnloadSynth(3), STG_E_MEDIUMFULL);
    EXPECT_FALSE(rack->IsUnloaded(3));
    IUnknown* kept = rack->GetSynth(3);
    EXPECT_EQ(kept, static_cast<IMfxSoftSynth*>(failing.Get()));
    if (kept)
        kept->Release();
    EXPECT_EQ(rack->UnloadSynth(4), E_INVALIDARG);
    EXPECT_EQ(rack->ReloadSynth(-1), E_INVALIDARG);

    // Reloading a loaded synth creates nothing and loads nothing.
    EXPECT_EQ(rack->ReloadSynth(3), S_OK);
    EXPECT_EQ(g_rpCreated, 0);
    EXPECT_EQ(failing->loads, 0);
    // An uninstalled class cannot come back: the record stays unloaded.
    EXPECT_EQ(rack->ReloadSynth(2), S_FALSE);
    EXPECT_TRUE(rack->IsUnloaded(2));
}

}  // namespace
