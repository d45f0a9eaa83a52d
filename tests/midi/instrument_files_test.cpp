// Instrument definition files: reading sections and key lines, the written
// text, import, export and damaged input.
#include "midi/instruments/instrument_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "tests/support/config_folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

std::string InsDashes() { return "\n; " + std::string(70, '-') + "\n\n"; }

class InsFileFixture : public ::testing::Test {
protected:
    void SetUp() override { InitNameLists(); }
    void TearDown() override { ShutdownNameLists(); }

    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path Load(const std::string& bytes) {
        const fs::path path = Write("in.ins", bytes);
        EXPECT_TRUE(LoadInstrumentDefinitions(path));
        return path;
    }
    CNameList* Find(CNameListSet* set, const char16_t* name) {
        CNameList* list = nullptr;
        return set->FindNameListByName(name, &list) ? list : nullptr;
    }
    CInstrument* Instrument(const char16_t* name) {
        CInstrument* instrument = nullptr;
        return FindInstrument(name, &instrument) ? instrument : nullptr;
    }

    vexil_test::ScopedConfigFolder folder_;
};

// The file of the golden save below, with comments, CR LF line ends, an
// unknown section and a base named before it is defined.
const char kInsSource[] =
    "; made by hand\r\n"
    ".Patch Names\r\n"
    "\r\n"
    "[Bank 2]\r\n"
    "BasedOn=General MIDI\r\n"
    "1=Organ\r\n"
    "\r\n"
    "[General MIDI]\r\n"
    "0=Piano\r\n"
    "1=Bright Piano\r\n"
    ".Unknown Section\r\n"
    "[Ignored]\r\n"
    "0=Nothing\r\n"
    ".note names\r\n"
    "[Drums]\r\n"
    "36=Kick \r\n"
    ".Controller Names\r\n"
    "[Standard]\r\n"
    "7=Volume\r\n"
    ".Instrument Definitions\r\n"
    "[Synth]\r\n"
    "Patch[*]=General MIDI\r\n"
    "Patch[2]=Bank 2\r\n"
    "Key[*,*]=Drums\r\n"
    "Drum[*,*]=yes\r\n"
    "Drum[0,0]=0\r\n"
    "BankSelMethod=2\r\n"
    "Control=Standard\r\n"
    "NoControllerReset=Yes\r\n"
    "[<default>]\r\n"
    "BankSelMethod=3\r\n";

std::string InsGoldenSave() {
    return InsDashes() + ".Patch Names\n\n" +
           "\n[Bank 2]\nBasedOn=General MIDI\n0=Piano\n1=Organ\n" +
           "\n[General MIDI]\n0=Piano\n1=Bright Piano\n" +
           InsDashes() + ".Note Names\n\n" + "\n[Drums]\n36=Kick \n" +
           InsDashes() + ".Controller Names\n\n" + "\n[Standard]\n7=Volume\n" +
           InsDashes() + ".RPN Names\n\n" +
           InsDashes() + ".NRPN Names\n\n" +
           InsDashes() + ".Instrument Definitions\n\n" +
           "\n[Synth]\nBankSelMethod=2\nNoControllerReset=1\n"
           "Patch[2]=Bank 2\nPatch[*]=General MIDI\nKey[*,*]=Drums\nDrum[*,*]=1\n";
}

TEST_F(InsFileFixture, ReadsSectionsAndAppliesTheDefaults) {
    Load(kInsSource);
    CNameList* gm = Find(GetPatchNameLists(), u"general midi");
    CNameList* bank2 = Find(GetPatchNameLists(), u"Bank 2");
    ASSERT_NE(gm, nullptr);
    ASSERT_NE(bank2, nullptr);
    EXPECT_EQ(bank2->GetBasedOn(), gm);  // resolved at the end of the section
    EXPECT_EQ(std::u16string(bank2->GetName(0)), u"Piano");
    EXPECT_EQ(GetDefaultPatchNames().Get(), gm);
    EXPECT_EQ(GetDefaultControllerNames().Get(), Find(GetControllerNameLists(), u"Standard"));
    EXPECT_EQ(GetDefaultInstrument()->GetControllerNames().Get(), GetDefaultControllerNames().Get());
    EXPECT_EQ(GetDefaultNoteNames().Get(), GetDiatonicNoteNames());
    EXPECT_EQ(GetDefaultRpnNames().Get(), GetNumericNames0to16383());
    EXPECT_EQ(Find(GetPatchNameLists(), u"Ignored"), nullptr);
    EXPECT_EQ(std::u16string(Find(GetNoteNameLists(), u"Drums")->GetName(36)), u"Kick ");

    CInstrument* synth = Instrument(u"Synth");
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->GetPatchNames(7).Get(), gm);
    EXPECT_EQ(synth->GetPatchNames(2).Get(), bank2);
    EXPECT_EQ(synth->IsDrum(0, 0), 0);
    EXPECT_EQ(synth->IsDrum(5, 5), 1);
    EXPECT_EQ(synth->GetBankSelMethod(), IInstrument::kBankSelMethod2);
    EXPECT_TRUE(synth->GetNoControllerReset());
    EXPECT_EQ(GetDefaultInstrument()->GetBankSelMethod(), IInstrument::kBankSelMethod0);
    EXPECT_EQ(GetInstruments()->GetCount(), 2);
}

TEST_F(InsFileFixture, SaveWritesTheGoldenTextAndReloadsToTheSameText) {
    Load(kInsSource);
    const fs::path first = folder_.path() / "first.ins";
    ASSERT_TRUE(SaveInstrumentDefinitions(first));
    EXPECT_EQ(Read(first), InsGoldenSave());

    ShutdownNameLists();
    InitNameLists();
    ASSERT_TRUE(LoadInstrumentDefinitions(first));
    const fs::path second = folder_.path() / "second.ins";
    ASSERT_TRUE(SaveInstrumentDefinitions(second));
    EXPECT_EQ(Read(second), InsGoldenSave());
}

TEST_F(InsFileFixture, SavingSkipsTransientListsAndInstruments) {
    Load(kInsSource);
    Find(GetNoteNameLists(), u"Drums")->SetTransient(true);
    Instrument(u"Synth")->m_transient = true;
    const fs::path path = folder_.path() / "out.ins";
    ASSERT_TRUE(SaveInstrumentDefinitions(path));
    const std::string text = Read(path);
    EXPECT_EQ(text.find("[Drums]"), std::string::npos);
    EXPECT_EQ(text.find("[Synth]"), std::string::npos);
    EXPECT_NE(text.find("[Standard]"), std::string::npos);
}

TEST_F(InsFileFixture, ASaveThatCannotBeWrittenFails) {
    Load(kInsSource);
    EXPECT_FALSE(SaveInstrumentDefinitions(folder_.path() / "missing" / "out.ins"));
    EXPECT_FALSE(LoadInstrumentDefinitions(folder_.path() / "missing.ins"));
}

TEST_F(InsFileFixture, RedefinitionReplacesInstrumentsButRefillsLists) {
    Load(kInsSource);
    CNameList* gm = Find(GetPatchNameLists(), u"General MIDI");
    CInstrument* synth = Instrument(u"Synth");
    AssignInstrument(1, 3, synth);

    Load(".PATCH NAMES\n[GENERAL MIDI]\n5=Strings\n"
         ".Instrument Definitions\n[Synth]\nKey[0,0]=Drums\n");
    EXPECT_EQ(Find(GetPatchNameLists(), u"General MIDI"), gm);  // same object
    EXPECT_EQ(std::u16string(gm->GetName(0)), u"0");
    EXPECT_EQ(std::u16string(gm->GetName(5)), u"Strings");
    EXPECT_EQ(Find(GetPatchNameLists(), u"Bank 2")->GetBasedOn(), gm);

    CInstrument* again = Instrument(u"Synth");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->PatchMap().empty());  // the earlier keys are gone
    EXPECT_EQ(again->GetBankSelMethod(), IInstrument::kBankSelMethod0);
    EXPECT_EQ(again->NoteMap().size(), 1u);
    EXPECT_EQ(GetPortInstrument(1, 3), GetDefaultInstrument());
}

TEST_F(InsFileFixture, KeyLinesOfInstrumentsTable) {
    Load(".Patch Names\n[General MIDI]\n0=Piano\n.Note Names\n[Drums]\n36=Kick\n"
         ".RPN Names\n[Extra RPN]\n0=Bend\n");
    struct Case {
        const char* line;
        std::function<bool(CInstrument&)> holds;
    };
    CNameList* gm = Find(GetPatchNameLists(), u"General MIDI");
    CNameList* drums = Find(GetNoteNameLists(), u"Drums");
    const Case cases[] = {
        {"Patch[0]=General MIDI", [&](CInstrument& i) { return i.GetPatchNames(0).Get() == gm; }},
        {"  \tpatch[70000]=general midi",
         [&](CInstrument& i) { return i.GetPatchNames(70000 & 0xFFFF).Get() == gm; }},
        {"Patch[x]=General MIDI", [&](CInstrument& i) { return i.GetPatchNames(0).Get() == gm; }},
        {"Patch[0] =General MIDI", [](CInstrument& i) { return i.PatchMap().empty(); }},
        {"Patch[0,1]=General MIDI", [](CInstrument& i) { return i.PatchMap().empty(); }},
        {"Patch[0]=Unknown", [](CInstrument& i) { return i.PatchMap().empty(); }},
        {"Patch=General MIDI", [](CInstrument& i) { return i.PatchMap().empty(); }},
        {"Key[0]=Drums", [](CInstrument& i) { return i.NoteMap().empty(); }},
        {"Key[1,*]=Drums", [&](CInstrument& i) { return i.GetNoteNames(1, 99).Get() == drums; }},
        {"Drum[*,*]=yes", [](CInstrument& i) { return i.IsDrum(7, 7) == 1; }},
        {"Drum[0,0]=no", [](CInstrument& i) { return i.DrumMap().count(0) == 1 && i.IsDrum(0, 0) == 0; }},
        {"BankSelMethod=4", [](CInstrument& i) { return i.GetBankSelMethod() == 0; }},
        {"BankSelMethod=3", [](CInstrument& i) { return i.GetBankSelMethod() == 3; }},
        {"BankSelMethod=-1", [](CInstrument& i) { return i.GetBankSelMethod() == 0; }},
        {"UsesNotesAsControllers=2", [](CInstrument& i) { return i.UsesNotesAsControllers(); }},
        {"NoControllerReset=t", [](CInstrument& i) { return i.GetNoControllerReset(); }},
        {"NoControllerReset=0", [](CInstrument& i) { return !i.GetNoControllerReset(); }},
        {"RPN=extra rpn", [](CInstrument& i) { return i.GetRpnNames()->GetListName() == u"Extra RPN"; }},
        {"RPN[Extra RPN", [](CInstrument& i) { return i.GetRpnNames()->GetListName() == u"Extra RPN"; }},
        {"NRPN=Extra RPN", [](CInstrument& i) { return i.GetNrpnNames().Get() == GetDefaultNrpnNames().Get(); }},
        {"; Patch[0]=General MIDI", [](CInstrument& i) { return i.PatchMap().empty(); }},
        {"Volume=General MIDI", [](CInstrument& i) { return i.PatchMap().empty() && i.NoteMap().empty(); }},
    };
    for (const Case& c : cases) {
        Load(std::string(".Instrument Definitions\n[Probe]\n") + c.line + "\n");
        CInstrument* probe = Instrument(u"Probe");
        ASSERT_NE(probe, nullptr) << c.line;
        EXPECT_TRUE(c.holds(*probe)) << c.line;
    }
}

TEST_F(InsFileFixture, NameListLinesTable) {
    struct Case {
        std::string_view body;
        std::int32_t number;
        const char16_t* name;  // GetName of the list "L" afterwards
    };
    const Case cases[] = {
        {"[L]\n1=One\n"sv, 1, u"One"},
        {"[L]\n1=  spaced  \n"sv, 1, u"  spaced  "},
        {"[L]\n1=a=b\n"sv, 1, u"a=b"},
        {"[L]\n1 =One\n"sv, 1, u"One"},
        {"[L]\n-1=Minus\n"sv, 1, u"1"},
        {"[L]\n1 One\n"sv, 1, u"1"},
        {"[L]\n4294967297=Big\n"sv, 1, u"1"},
        {"[L]\n4294967297=Big\n"sv, 2147483647, u"Big"},
        {"1=Before\n[L]\n"sv, 1, u"1"},
        {"[L]\n[Broken\n2=Still L\n"sv, 2, u"Still L"},
        {"[L]\n;1=Comment\n"sv, 1, u"1"},
        {"[L]\n1=Pi\0ano\n2=Organ\n"sv, 1, u"Pi"},
        {"[L]\nBasedOn=Missing\n"sv, 1, u"1"},
        {"[L]trailing\n5=Five\n"sv, 5, u"Five"},
        {"[L]\n1=Caf\xe9 \x80\n"sv, 1, u"Caf\u00e9 \u20ac"},
        {"[L]\n1=A\rB\n"sv, 1, u"A"},
        {"[L]\r\n1=One\r\n"sv, 1, u"One"},
    };
    for (const Case& c : cases) {
        ShutdownNameLists();
        InitNameLists();
        Load(".Patch Names\n" + std::string(c.body));
        CNameList* list = Find(GetPatchNameLists(), u"L");
        ASSERT_NE(list, nullptr) << c.body;
        EXPECT_EQ(std::u16string(list->GetName(c.number)), c.name) << c.body;
        EXPECT_EQ(list->GetBasedOn(), nullptr) << c.body;
    }
}

TEST_F(InsFileFixture, LongLinesReadAsSeveralLines) {
    const std::string longName(300, 'a');
    Load(".Patch Names\n[L]\n1=" + longName + "\n[" + longName + "]\n");
    CNameList* list = Find(GetPatchNameLists(), u"L");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::u16string(list->GetName(1)), std::u16string(253, u'a'));
    EXPECT_EQ(GetPatchNameLists()->GetCount(), 3);  // the overlong bracket line names no list
}

TEST_F(InsFileFixture, EveryCutOfTheFileReadsCleanly) {
    const std::string source = kInsSource;
    for (std::size_t cut = 0; cut <= source.size(); ++cut) {
        ShutdownNameLists();
        InitNameLists();
        Load(source.substr(0, cut));
        ASSERT_NE(GetDefaultInstrument(), nullptr);
    }
    // The whole file again, after all the cuts, still reads completely.
    Load(source);
    EXPECT_NE(Instrument(u"Synth"), nullptr);
}

TEST_F(InsFileFixture, ScanListsInstrumentNamesInFileOrder) {
    const fs::path path = Write("scan.ins",
                                "[Not an instrument]\n.Instrument Definitions\n[B]\n[A]\nPatch[*]=X\n"
                                ".Patch Names\n[List]\n.instrument definitions\n[B]\n");
    std::vector<std::u16string> names;
    ASSERT_TRUE(ScanInstrumentNames(path, names));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"B", u"A", u"B"}));
    EXPECT_FALSE(ScanInstrumentNames(folder_.path() / "none.ins", names));
}

TEST_F(InsFileFixture, ImportBringsTheSelectedInstrumentsAndTheirLists) {
    const fs::path path = Write(
        "import.ins",
        ".Patch Names\n[General MIDI]\n0=Piano\n[Mine]\nBasedOn=Base only\n1=Mine\n"
        "[Base only]\n2=Base\n[Theirs]\n1=Theirs\n"
        ".Controller Names\n[Standard]\n7=Volume\n"
        ".Instrument Definitions\n[Wanted]\nPatch[0]=Mine\nControl=Standard\n"
        "[Other]\nPatch[0]=Theirs\n");
    ASSERT_TRUE(ImportInstruments(path, {u"Wanted"}));
    EXPECT_NE(Instrument(u"Wanted"), nullptr);
    EXPECT_EQ(Instrument(u"Other"), nullptr);
    CNameList* mine = Find(GetPatchNameLists(), u"Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->GetBasedOn(), nullptr);  // its base was not imported
    EXPECT_EQ(Find(GetPatchNameLists(), u"Base only"), nullptr);
    EXPECT_EQ(Find(GetPatchNameLists(), u"Theirs"), nullptr);
    EXPECT_NE(Find(GetPatchNameLists(), u"General MIDI"), nullptr);
    EXPECT_EQ(GetDefaultPatchNames().Get(), GetNumericNames0to127());  // defaults stay
    EXPECT_EQ(GetDefaultControllerNames().Get(), GetNumericNames0to127());
    EXPECT_EQ(Instrument(u"Wanted")->GetPatchNames(0).Get(), mine);
}

TEST_F(InsFileFixture, ExportWritesOneInstrumentWithItsLists) {
    Load(kInsSource);
    Load(".RPN Names\n[Synth RPN]\n0=Bend range\n.Note Names\n[Toms]\n41=Tom\n"
         ".Instrument Definitions\n[Solo]\nPatch[0]=General MIDI\nPatch[1]=Bank 2\nPatch[2]=Bank 2\n"
         "Key[0,1]=Toms\nKey[0,2]=Toms\nRPN=Synth RPN\n");
    const fs::path path = folder_.path() / "solo.ins";
    ASSERT_TRUE(ExportInstrument(path, u"Solo"));
    const std::string expected =
        InsDashes() + ".Patch Names\n\n" + "\n[Bank 2]\nBasedOn=General MIDI\n0=Piano\n1=Organ\n" +
        InsDashes() + ".Note Names\n\n" + "\n[Toms]\n41=Tom\n" +
        InsDashes() + ".RPN Names\n\n" + "\n[Synth RPN]\n0=Bend range\n" +
        InsDashes() + ".Instrument Definitions\n\n" +
        "\n[Solo]\nRPN=Synth RPN\nPatch[0]=General MIDI\nPatch[1]=Bank 2\nPatch[2]=Bank 2\n"
        "Key[0,1]=Toms\nKey[0,2]=Toms\n";
    EXPECT_EQ(Read(path), expected);
    EXPECT_FALSE(ExportInstrument(folder_.path() / "x.ins", u"Nobody"));
}

}  // namespace
