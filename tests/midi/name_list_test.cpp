// Name lists: names with their fallbacks, the generated lists' number
// parsing, the sets and what destroying a list undoes.
#include "midi/instruments/name_list.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "midi/instruments/instrument.h"
#include "tests/support/fake_note_name_provider.h"

namespace {

class NameListFixture : public ::testing::Test {
protected:
    void SetUp() override { InitNameLists(); }
    void TearDown() override {
        SetNoteNameProvider(nullptr);
        ShutdownNameLists();
    }

    // A stored list held by the test.
    CWComPtr<CNameList> MakeList(const char16_t* name, std::int32_t range = 128) {
        return CWComPtr<CNameList>(new CRealNameList(range, name, nullptr));
    }
};

std::u16string NlName(const CNameList* list, std::int32_t n) { return list->GetName(n); }

TEST_F(NameListFixture, NamesFallBackToBasesThenTheDecimalNumber) {
    auto empty = MakeList(u"Empty");
    EXPECT_EQ(NlName(empty, -1), u"---");
    EXPECT_EQ(NlName(GetNumericNames0to127(), -1), u"---");
    EXPECT_EQ(NlName(empty, 5), u"5");
    EXPECT_FALSE(empty->HasName(5, true));

    auto base = MakeList(u"Base");
    base->SetName(5, u"Five");
    base->SetName(6, u"Six");
    auto derived = MakeList(u"Derived");
    derived->SetBasedOn(base);
    derived->SetName(6, u"Own six");
    EXPECT_EQ(NlName(derived, 5), u"Five");
    EXPECT_EQ(NlName(derived, 6), u"Own six");
    EXPECT_EQ(std::u16string(derived->GetRawName(5)), u"");
    EXPECT_FALSE(derived->HasName(5, false));
    EXPECT_TRUE(derived->HasName(5, true));
    EXPECT_EQ(NlName(derived, 7), u"7");

    derived->SetName(6, u"");
    EXPECT_EQ(NlName(derived, 6), u"Six");
    derived->SetName(6, u"First");
    derived->SetName(6, u"Second");
    EXPECT_EQ(NlName(derived, 6), u"Second");
}

TEST_F(NameListFixture, BasedOnItselfOrAGeneratedListMeansNoBase) {
    auto list = MakeList(u"Self");
    list->SetBasedOn(list);
    EXPECT_EQ(list->GetBasedOn(), nullptr);
    list->SetBasedOn(GetNumericNames0to127());
    EXPECT_EQ(list->GetBasedOn(), nullptr);
    GetNumericNames0to127()->SetBasedOn(list);
    EXPECT_EQ(GetNumericNames0to127()->GetBasedOn(), nullptr);
}

TEST_F(NameListFixture, BaseWalkStopsAfterEightListsAndOnCycles) {
    // A chain of ten lists: only the tenth names 3 and the ninth names 4.
    std::vector<CWComPtr<CNameList>> chain;
    for (int i = 0; i < 10; ++i)
        chain.push_back(MakeList((u"L" + std::u16string(1, static_cast<char16_t>(u'0' + i))).c_str()));
    for (int i = 0; i < 9; ++i)
        chain[static_cast<std::size_t>(i)]->SetBasedOn(chain[static_cast<std::size_t>(i) + 1]);
    chain[9]->SetName(3, u"Tenth");
    chain[8]->SetName(4, u"Ninth");
    EXPECT_EQ(NlName(chain[0], 3), u"3");
    EXPECT_FALSE(chain[0]->HasName(3, true));
    EXPECT_EQ(NlName(chain[0], 4), u"Ninth");
    EXPECT_TRUE(chain[0]->HasName(4, true));
    EXPECT_EQ(NlName(chain[1], 3), u"Tenth");

    auto a = MakeList(u"A");
    auto b = MakeList(u"B");
    a->SetBasedOn(b);
    b->SetBasedOn(a);
    b->SetName(1, u"From B");
    EXPECT_EQ(NlName(a, 1), u"From B");
    EXPECT_EQ(NlName(a, 2), u"2");
    EXPECT_FALSE(a->HasAnyName(false));
    EXPECT_TRUE(a->HasAnyName(true));
    a->SetBasedOn(nullptr);  // breaks the cycle so both can go
}

TEST_F(NameListFixture, GeneratedListsParseNumbers) {
    struct Case {
        CNameList* list;
        const char16_t* text;
        bool found;
        std::int32_t number;
    };
    const Case cases[] = {
        {GetNumericNames1to128(), u"1", true, 0},
        {GetNumericNames1to128(), u"128", true, 127},
        {GetNumericNames1to128(), u"0", false, 0},
        {GetNumericNames1to128(), u"129", false, 0},
        {GetNumericNames1to128(), u"99999999999", false, 0},
        {GetNumericNames0to127(), u"127", true, 127},
        {GetNumericNames0to127(), u" +12x", true, 12},
        {GetNumericNames0to127(), u"128", false, 0},
        {GetNumericNames0to127(), u"-1", false, 0},
        {GetNumericNames0to127(), u"abc", false, 0},
        {GetNumericNames0to16383(), u"12 x", true, 12},
        {GetNumericNames0to16383(), u"16383", true, 16383},
        {GetNumericNames0to16383(), u"12x", false, 0},
        {GetNumericNames0to16383(), u"-1", false, 0},
        {GetNumericNames0to16383(), u"16384", false, 0},
        {GetNumericNames0to16383(), u"4294967308", false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t n = -99;
        EXPECT_EQ(c.list->FindNumber(c.text, &n), c.found)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.found) {
            EXPECT_EQ(n, c.number);
        }
    }
    EXPECT_EQ(NlName(GetNumericNames1to128(), 0), u"1");
    EXPECT_EQ(NlName(GetNumericNames0to16383(), 16383), u"16383");
}

TEST_F(NameListFixture, GeneratedListsIgnoreNamesAndClones) {
    CNameList* numeric = GetNumericNames0to127();
    numeric->SetName(3, u"Three");
    EXPECT_EQ(NlName(numeric, 3), u"3");
    EXPECT_FALSE(numeric->HasName(3, true));
    EXPECT_EQ(numeric->Clone(u"Copy"), nullptr);
    EXPECT_TRUE(numeric->IsGenerated());
    EXPECT_FALSE(numeric->IsDiatonic());
    EXPECT_TRUE(GetDiatonicNoteNames()->IsDiatonic());
}

TEST_F(NameListFixture, DiatonicNamesComeFromTheProvider) {
    CNameList* diatonic = GetDiatonicNoteNames();
    EXPECT_EQ(NlName(diatonic, 60), u"60");
    EXPECT_EQ(GetNoteNameText(61, 1, 2), u"61");

    vexil_test::FakeNoteNameProvider provider;
    SetNoteNameProvider(&provider);
    EXPECT_EQ(NlName(diatonic, 60), u"N60/0/0");
    EXPECT_EQ(GetNoteNameText(61, 1, 2), u"N61/1/2");
    std::int32_t n = 0;
    ASSERT_TRUE(diatonic->FindNumber(u"n64/0/0", &n));
    EXPECT_EQ(n, 64);
}

TEST_F(NameListFixture, StoredListsFindEnumerateAndClone) {
    auto list = MakeList(u"Kit");
    list->SetName(40, u"Snare");
    list->SetName(36, u"Kick");
    list->SetName(38, u"snare");
    std::int32_t n = 0;
    ASSERT_TRUE(list->FindNumber(u"SNARE", &n));
    EXPECT_EQ(n, 38);  // the first in ascending number order
    EXPECT_FALSE(list->FindNumber(u"Tom", &n));

    std::vector<std::pair<std::int32_t, std::u16string>> seen;
    std::int32_t position = -1;
    const WCHAR* text = nullptr;
    while (list->EnumNames(&position, &n, &text))
        seen.emplace_back(n, text);
    const std::vector<std::pair<std::int32_t, std::u16string>> expected = {
        {36, u"Kick"}, {38, u"snare"}, {40, u"Snare"}};
    EXPECT_EQ(seen, expected);
    position = -2;
    EXPECT_FALSE(list->EnumNames(&position, &n, &text));

    auto base = MakeList(u"Base");
    list->SetBasedOn(base);
    CWComPtr<CNameList> copy = list->Clone(u"Kit 2");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetListName(), u"Kit 2");
    EXPECT_EQ(copy->GetBasedOn(), base.Get());
    EXPECT_EQ(NlName(copy, 36), u"Kick");
    list->RemoveAll();
    EXPECT_FALSE(list->HasAnyName(false));
    EXPECT_EQ(NlName(copy, 40), u"Snare");
}

TEST_F(NameListFixture, LongTextsGetABlockOfTheirOwn) {
    auto list = MakeList(u"Long");
    const std::u16string small(100, u's');
    const std::u16string huge(20000, u'h');
    list->SetName(1, small);
    list->SetName(2, huge);
    list->SetName(3, small);
    EXPECT_EQ(NlName(list, 1), small);
    EXPECT_EQ(NlName(list, 2), huge);
    EXPECT_EQ(NlName(list, 3), small);
    // Filling several blocks keeps every text intact.
    for (int i = 0; i < 400; ++i)
        list->SetName(100 + i, std::u16string(60, static_cast<char16_t>(u'a' + i % 26)));
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(NlName(list, 100 + i), std::u16string(60, static_cast<char16_t>(u'a' + i % 26)));
}

TEST_F(NameListFixture, SetsStayUniqueAndSortedIgnoringCase) {
    CNameListSet& set = *GetPatchNameLists();
    auto zeta = MakeList(u"zeta");
    auto alpha = MakeList(u"Alpha");
    auto beta = MakeList(u"beta");
    EXPECT_TRUE(set.InsertNameListSorted(zeta));
    EXPECT_TRUE(set.InsertNameListSorted(alpha));
    EXPECT_TRUE(set.InsertNameListSorted(beta));
    auto clash = MakeList(u"ALPHA");
    EXPECT_FALSE(set.InsertNameListSorted(clash));

    std::vector<std::u16string> order;
    for (int i = 0; i < set.GetCount(); ++i)
        order.push_back(set.GetAt(i)->GetListName());
    const std::vector<std::u16string> expected = {u"0..127", u"1..128", u"Alpha", u"beta", u"zeta"};
    EXPECT_EQ(order, expected);

    CNameList* found = nullptr;
    ASSERT_TRUE(set.FindNameListByName(u"BETA", &found));
    EXPECT_EQ(found, beta.Get());
    EXPECT_TRUE(set.RemoveNameList(beta));
    EXPECT_FALSE(set.RemoveNameList(beta));
    EXPECT_FALSE(set.FindNameListByName(u"beta", &found));
}

TEST_F(NameListFixture, StartsWithTheGeneratedListsAsDefaults) {
    EXPECT_EQ(GetDefaultPatchNames().Get(), GetNumericNames0to127());
    EXPECT_EQ(GetDefaultNoteNames().Get(), GetDiatonicNoteNames());
    EXPECT_EQ(GetDefaultControllerNames().Get(), GetNumericNames0to127());
    EXPECT_EQ(GetDefaultRpnNames().Get(), GetNumericNames0to16383());
    EXPECT_EQ(GetDefaultNrpnNames().Get(), GetNumericNames0to16383());
    EXPECT_EQ(GetNoteNameLists()->GetCount(), 2);
    EXPECT_EQ(GetRpnNameLists()->GetCount(), 1);

    auto standard = MakeList(u"Standard");
    SetDefaultControllerNames(standard);
    EXPECT_EQ(GetDefaultInstrument()->GetControllerNames().Get(), standard.Get());
}

TEST_F(NameListFixture, ReleasingTheLastReferenceDestroysTheList) {
    CNameList* list = new CRealNameList(128, u"Counted", nullptr);
    EXPECT_EQ(list->AddRef(), 1);
    EXPECT_EQ(list->AddRef(), 2);
    EXPECT_EQ(list->Release(), 1);
    EXPECT_EQ(list->Release(), 0);  // deleted; ASan reports a leak or a double free otherwise
}

TEST_F(NameListFixture, ADestroyedListFallsBackToTheDefaults) {
    CNameList* list = new CRealNameList(128, u"Synth CC", nullptr);
    GetControllerNameLists()->InsertNameListSorted(list);
    auto* instrument = new CInstrument(u"Synth");
    ASSERT_TRUE(AddInstrument(instrument));
    instrument->SetControllerNames(list);
    instrument->SetPatchNames(0, list);
    instrument->SetNoteNames(-1, 10, list);
    EXPECT_TRUE(IsNameListUsed(list));

    list->Destroy();
    EXPECT_EQ(instrument->GetControllerNames().Get(), GetDefaultControllerNames().Get());
    EXPECT_TRUE(instrument->PatchMap().empty());
    EXPECT_TRUE(instrument->NoteMap().empty());
    CNameList* found = nullptr;
    EXPECT_FALSE(GetControllerNameLists()->FindNameListByName(u"Synth CC", &found));
}

TEST(NameListStress, ThreadsReadGeneratedNamesWithoutSharingABuffer) {
    InitNameLists();
    vexil_test::FakeNoteNameProvider provider;
    SetNoteNameProvider(&provider);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                const int n = (i * 7 + t * 13) % 128;
                const std::u16string numeric = GetNumericNames0to127()->GetName(n);
                const std::u16string note = GetDiatonicNoteNames()->GetName(n);
                std::u16string expectedNumeric;
                for (char c : std::to_string(n))
                    expectedNumeric += static_cast<char16_t>(c);
                if (numeric != expectedNumeric || note != u"N" + expectedNumeric + u"/0/0")
                    wrong.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    SetNoteNameProvider(nullptr);
    ShutdownNameLists();
}

}  // namespace
