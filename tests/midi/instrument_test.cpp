// Instrument definitions, the registry and the port and channel assignments.
#include "midi/instruments/instrument.h"

#include <gtest/gtest.h>

#include <vector>

#include "midi/instruments/instrument_assignments.h"
#include "platform/com/task_mem.h"

namespace {

class InstrumentFixture : public ::testing::Test {
protected:
    void SetUp() override { InitNameLists(); }
    void TearDown() override { ShutdownNameLists(); }

    // A registered instrument (owned by the registry).
    CInstrument* Register(const char16_t* name) {
        auto* instrument = new CInstrument(name);
        EXPECT_TRUE(AddInstrument(instrument));
        return instrument;
    }
    CWComPtr<CNameList> List(const char16_t* name) {
        return CWComPtr<CNameList>(new CRealNameList(128, name, nullptr));
    }
};

TEST_F(InstrumentFixture, PatchNamesOfABankThenAnyBankThenTheDefault) {
    CInstrument* synth = Register(u"Synth");
    auto bank3 = List(u"Bank 3");
    auto any = List(u"Any");
    synth->SetPatchNames(3, bank3);
    EXPECT_EQ(synth->GetPatchNames(3).Get(), bank3.Get());
    EXPECT_EQ(synth->GetPatchNames(4).Get(), GetDefaultPatchNames().Get());
    synth->SetPatchNames(-1, any);
    EXPECT_EQ(synth->GetPatchNames(4).Get(), any.Get());
    EXPECT_EQ(synth->GetPatchNames(-1).Get(), any.Get());
    synth->SetPatchNames(3, nullptr);
    EXPECT_EQ(synth->GetPatchNames(3).Get(), any.Get());
}

TEST_F(InstrumentFixture, NoteNamesAndDrumFlagsFollowTheKeyPrecedence) {
    CInstrument* synth = Register(u"Synth");
    auto exact = List(u"Exact");
    auto bankWide = List(u"Bank wide");
    auto everywhere = List(u"Everywhere");
    auto patchOfAnyBank = List(u"Patch 10 of any bank");
    synth->SetNoteNames(-1, 10, patchOfAnyBank);

    struct Step {
        const char* what;
        std::int32_t bank, patch;
        CNameList* expected;
    };
    // Only the patch-of-any-bank entry: found only when asked with bank -1.
    EXPECT_EQ(synth->GetNoteNames(3, 10).Get(), GetDefaultNoteNames().Get());
    EXPECT_EQ(synth->GetNoteNames(-1, 10).Get(), patchOfAnyBank.Get());

    synth->SetNoteNames(3, 10, exact);
    synth->SetNoteNames(3, -1, bankWide);
    synth->SetNoteNames(-1, -1, everywhere);
    const Step steps[] = {
        {"exact key", 3, 10, exact},
        {"any patch of the bank", 3, 11, bankWide},
        {"any bank and patch", 4, 11, everywhere},
        {"patch of any bank asked with -1", -1, 10, patchOfAnyBank},
    };
    for (const Step& s : steps)
        EXPECT_EQ(synth->GetNoteNames(s.bank, s.patch).Get(), s.expected) << s.what;

    synth->SetDrum(-1, -1, 1);
    synth->SetDrum(3, -1, 0);
    synth->SetDrum(3, 5, 1);
    struct DrumCase {
        std::int32_t bank, patch;
        int flag;
    };
    const DrumCase drums[] = {{3, 5, 1}, {3, 6, 0}, {4, 6, 1}, {-1, 5, 1}};
    for (const DrumCase& d : drums)
        EXPECT_EQ(synth->IsDrum(d.bank, d.patch), d.flag) << d.bank << "," << d.patch;
}

TEST_F(InstrumentFixture, BanksComeSortedWithAnyBankFirst) {
    CInstrument* synth = Register(u"Synth");
    auto list = List(u"Patches");
    for (const std::int32_t bank : {5, -1, 300, 0})
        synth->SetPatchNames(bank, list);
    std::int32_t* banks = nullptr;
    int count = 0;
    EXPECT_EQ(synth->GetBanks(&banks, &count), 1);
    ASSERT_NE(banks, nullptr);
    EXPECT_EQ(std::vector<std::int32_t>(banks, banks + count), (std::vector<std::int32_t>{-1, 0, 5, 300}));
    CoTaskMemFree(banks);
}

TEST_F(InstrumentFixture, RegistryLooksUpExactNames) {
    ASSERT_NE(GetDefaultInstrument(), nullptr);
    EXPECT_EQ((*GetInstruments())[0], GetDefaultInstrument());
    CInstrument* synth = Register(u"Synth");
    CInstrument* found = nullptr;
    EXPECT_TRUE(FindInstrument(u"Synth", &found));
    EXPECT_EQ(found, synth);
    EXPECT_FALSE(FindInstrument(u"synth", &found));
    CInstrument duplicate(u"Synth");
    EXPECT_FALSE(AddInstrument(&duplicate));
    CInstrument other(u"synth");
    EXPECT_TRUE(AddInstrument(&other));
    EXPECT_TRUE(RemoveInstrument(&other));
    EXPECT_EQ(GetInstruments()->GetCount(), 2);
}

TEST_F(InstrumentFixture, AssignmentsKeepOverridesOnlyForTheSameInstrument) {
    CInstrument* synth = Register(u"Synth");
    CInstrument* piano = Register(u"Piano");
    synth->m_bankSelMethod = IInstrument::kBankSelMethod2;
    EXPECT_EQ(GetPortInstrument(1, 3), GetDefaultInstrument());

    AssignInstrument(1, 3, synth);
    EXPECT_EQ(GetPortInstrument(1, 3), synth);
    EXPECT_EQ(GetPortInstrumentValue(1, 3), IInstrument::kBankSelMethod2);
    SetPortInstrumentOverride(1, 3, IInstrument::kBankSelMethod1);
    EXPECT_EQ(GetPortInstrumentValue(1, 3), IInstrument::kBankSelMethod1);

    AssignInstrument(1, 3, synth);
    EXPECT_EQ(GetPortInstrumentValue(1, 3), IInstrument::kBankSelMethod1);
    AssignInstrument(1, 3, piano);
    EXPECT_EQ(GetPortInstrumentValue(1, 3), IInstrument::kBankSelMethod0);
    EXPECT_TRUE(IsInstrumentAssigned(piano));
    EXPECT_FALSE(IsInstrumentAssigned(synth));
}

TEST_F(InstrumentFixture, DestroyingAnInstrumentRevertsItsPorts) {
    CInstrument* synth = Register(u"Synth");
    AssignInstrument(0, 9, synth);
    AssignInstrument(2, 0, synth);
    SetPortInstrumentOverride(0, 9, IInstrument::kBankSelMethod3);
    delete synth;
    EXPECT_EQ(GetPortInstrument(0, 9), GetDefaultInstrument());
    EXPECT_EQ(GetPortInstrument(2, 0), GetDefaultInstrument());
    EXPECT_EQ(GetPortInstrumentValue(0, 9), IInstrument::kBankSelMethod0);
    CInstrument* found = nullptr;
    EXPECT_FALSE(FindInstrument(u"Synth", &found));
}

TEST_F(InstrumentFixture, TheServiceAnswersTheListPositionOfTheAssignedInstrument) {
    Register(u"Synth");
    CInstrument* piano = Register(u"Piano");
    IInstrumentAssignments& service = InstrumentAssignmentService();
    EXPECT_EQ(service.GetPortInstrumentIndex(1, 3), 0);  // the default comes first
    AssignInstrument(1, 3, piano);
    EXPECT_EQ(service.GetPortInstrumentIndex(1, 3), 2);
    EXPECT_EQ(service.GetPortInstrumentIndex(1, 4), 0);
    ShutdownNameLists();
    EXPECT_EQ(service.GetPortInstrumentIndex(1, 3), -1);
    InitNameLists();
}

TEST(InstrumentLifecycle, NothingIsAssignedOrRegisteredOutsideTheEngine) {
    ShutdownNameLists();
    EXPECT_EQ(GetInstruments(), nullptr);
    EXPECT_EQ(GetPortInstrument(0, 0), nullptr);
    AssignInstrument(0, 0, nullptr);  // ignored, not a crash
    CInstrument* found = nullptr;
    EXPECT_FALSE(FindInstrument(kDefaultInstrumentName, &found));
}

}  // namespace
