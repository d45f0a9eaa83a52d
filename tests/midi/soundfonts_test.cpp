// SoundFont banks against an in-process fake of the manager's function
// table: binding by port name, bank files found and stored back, the
// "SoundFont Device" instrument and its lists, release and the feature
// being off without the library.
#include "midi/instruments/soundfonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "model/project/soundfont_banks.h"
#include "resources/string_table.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_instr_mgr_host_app.h"

namespace {

namespace fs = std::filesystem;
using platform::text::fromUtf8;

// The fake manager; its functions reach it through this one instance.
struct SfFakeManager {
    std::vector<std::string> deviceNames;  // written into the record as they are
    // Device numbers whose open returns an error; the attempt is still recorded in `opened`.
    std::set<int> failingOpens;
    std::vector<int> opened, closed;
    std::vector<std::uint32_t> emulations;
    // Paths are UTF-8, as the manager receives them. A path listed here makes the load return the
    // given code and leaves the bank unloaded.
    std::map<std::string, int> loadErrors;  // by path
    std::vector<std::pair<int, std::string>> loads;
    // The simulated state of the device, whereas `loads` and `clears` are logs that only grow. A
    // failed load appears in the log but not here.
    std::set<int> loadedBanks;
    std::vector<int> clears;
    // Keyed by bank and program number.
    std::map<std::pair<int, int>, std::string> presets;
    std::uint32_t reportedLength = 0;  // 0: the real length
    // Returned by the entry function after it has handed out the table; a nonzero value plays a
    // manager that refuses to start.
    int entryResult = 0;
};
// The table holds plain function pointers, which carry no context, hence the global. The fake
// functions use it unchecked, so it must be set before the manager is loaded and stay set until it
// is unloaded.
SfFakeManager* g_sfFake = nullptr;

int SfFakeCount(std::uint16_t* count) {
    *count = static_cast<std::uint16_t>(g_sfFake->deviceNames.size());
    return 0;
}
// The device number is used as an index without a check, so it must be below the count that
// SfFakeCount reports.
int SfFakeInfo(std::uint16_t device, SfDeviceInfo* info) {
    const std::string& name = g_sfFake->deviceNames[device];
    // Writes the whole rest of the record, without a terminator when the
    // name is that long.
    std::memcpy(info->bytes + SfDeviceInfo::kNameOffset, name.data(),
                std::min(name.size(), SfDeviceInfo::kSize - SfDeviceInfo::kNameOffset));
    return 0;
}
int SfFakeOpen(std::uint16_t device) {
    g_sfFake->opened.push_back(device);
    return g_sfFake->failingOpens.count(device) != 0 ? 1 : 0;
}
int SfFakeClose(std::uint16_t device) {
    g_sfFake->closed.push_back(device);
    return 0;
}
// The bank field serves both ways: it names the bank asked about and comes back as 0 when nothing
// is loaded there. With bank 3 loaded, 3 stays 3 while 4 becomes 0.
int SfFakeQuery(std::uint16_t, SfBankAddress* bank) {
    bank->bank = g_sfFake->loadedBanks.count(bank->bank) != 0 ? bank->bank : 0;
    return 0;
}
int SfFakeEmulation(std::uint16_t, std::uint32_t value) {
    g_sfFake->emulations.push_back(value);
    return 0;
}
// The size includes the terminator, so one is taken off: "a.sf2" arrives with size 6 and gives
// five characters.
int SfFakeLoad(std::uint16_t, SfBankAddress* bank, SfPathBuffer* path) {
    const std::string text(path->path, path->size - 1);
    g_sfFake->loads.emplace_back(bank->bank, text);
    auto error = g_sfFake->loadErrors.find(text);
    if (error != g_sfFake->loadErrors.end())
        return error->second;
    g_sfFake->loadedBanks.insert(bank->bank);
    return 0;
}
int SfFakeClear(std::uint16_t, SfBankAddress* bank) {
    g_sfFake->clears.push_back(bank->bank);
    g_sfFake->loadedBanks.erase(bank->bank);
    return 0;
}
// An unknown preset returns success and leaves the name record untouched, so the caller sees
// whatever it put there beforehand.
int SfFakePreset(std::uint16_t, SfPresetAddress* preset, SfNameBuffer* name) {
    auto it = g_sfFake->presets.find({preset->bank, preset->patch});
    if (it == g_sfFake->presets.end())
        return 0;
    // The copy respects the buffer size, but the reported length does not: a 300-character name
    // reports 300 even when fewer fit, and reportedLength can claim still more. The reader has to
    // limit the length itself.
    std::memcpy(name->buffer, it->second.data(), std::min<std::size_t>(it->second.size(), name->size));
    name->length = g_sfFake->reportedLength != 0 ? g_sfFake->reportedLength
                                                 : static_cast<std::uint32_t>(it->second.size());
    return 0;
}

// The functions have different signatures and are cast to one pointer type, so each slot must be
// cast back to its exact signature before the call. Slots not filled here stay null, as static
// storage starts zeroed.
const SfFunction* SfFakeTable() {
    static SfFunction table[sf_table::kCount] = {};
    table[sf_table::kDeviceCount] = reinterpret_cast<SfFunction>(&SfFakeCount);
    table[sf_table::kDeviceInfo] = reinterpret_cast<SfFunction>(&SfFakeInfo);
    table[sf_table::kOpenDevice] = reinterpret_cast<SfFunction>(&SfFakeOpen);
    table[sf_table::kCloseDevice] = reinterpret_cast<SfFunction>(&SfFakeClose);
    table[sf_table::kQueryBank] = reinterpret_cast<SfFunction>(&SfFakeQuery);
    table[sf_table::kSetSynthEmulation] = reinterpret_cast<SfFunction>(&SfFakeEmulation);
    table[sf_table::kLoadBank] = reinterpret_cast<SfFunction>(&SfFakeLoad);
    table[sf_table::kClearBank] = reinterpret_cast<SfFunction>(&SfFakeClear);
    table[sf_table::kPresetName] = reinterpret_cast<SfFunction>(&SfFakePreset);
    return table;
}
// A wrong version returns before *table is written. With the right version the table is handed out
// even when entryResult is an error, so the caller must go by the result and not by the pointer.
int SfFakeEntry(std::uint32_t version, const SfFunction** table) {
    if (version != kSfManagerVersion)
        return 1;
    *table = SfFakeTable();
    return g_sfFake->entryResult;
}

// Counts the modification notices, so a test can check that a change is reported exactly once.
class SfFakeProject final : public ISoundFontProject {
public:
    CSoundFontBanks* GetSoundFontBanks() override { return &banks; }
    std::u16string GetDocumentPath() override { return document; }
    void SetModified() override { ++modified; }

    CSoundFontBanks banks;
    std::u16string document;
    int modified = 0;
};

// Answers in place of the user: each question gets the text the test stored beforehand, and the
// folder offered for choosing is recorded.
class SfFakeHost final : public ISoundFontHost {
public:
    // An empty `chosen` plays a cancelled dialog.
    bool ChooseBankFile(const std::u16string&, const std::u16string& folder, std::u16string* out) override {
        startFolder = folder;
        *out = chosen;
        return !chosen.empty();
    }
    bool EditText(const std::u16string&, const std::u16string&, std::u16string* text) override {
        *text = edited;
        return true;
    }
    std::u16string GetUserFileFolder() override { return userFolder; }

    std::u16string chosen;
    std::u16string startFolder;
    std::u16string edited;
    std::u16string userFolder;
};

class SoundFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sfFake = &fake_;
        InitNameLists();
        // Two ports differ from the device name "SB SYNTH" only in case, so the tests can tell
        // which of several matches is taken. The device "Other" has no port.
        app_.ports = {u"Out A", u"SB Synth", u"sb synth"};
        fake_.deviceNames = {"Other", "SB SYNTH"};
        SetInstrumentPortProvider(&app_);
        SetSoundFontHost(&host_);
        project_.document = Native(folder_.path() / "song.vxp");
    }
    // Unloading can call back into the fake's table, so the manager goes first and g_sfFake is
    // cleared last.
    void TearDown() override {
        UnloadSoundFontManager();
        SetSoundFontHost(nullptr);
        SetInstrumentPortProvider(nullptr);
        ShutdownNameLists();
        g_sfFake = nullptr;
    }
    static std::u16string Native(const fs::path& path) { return fromUtf8(path.string()); }
    // Creates missing subfolders, so names such as "library/strings.sf2" work. Four bytes suffice
    // as content because the fake manager does not open the file; it only has to exist.
    std::u16string MakeFile(const std::string& name) {
        const fs::path path = folder_.path() / name;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // its path is returned.
        std::ofstream(path) << "RIFF";
        return Native(path);
    }
    std::u16string Bank(int bank) {
        const WCHAR* path = nullptr;
        return project_.banks.GetBank(bank, &path) != 0 ? std::u16string(path) : std::u16string(u"<none>");
    }
    CInstrument* Device() {
        CInstrument* instrument = nullptr;
        return FindInstrument(kSoundFontInstrumentName, &instrument) ? instrument : nullptr;
    }
    CNameList* PatchList(std::u16string_view name) {
        CNameList* list = nullptr;
        return GetPatchNameLists()->FindNameListByName(name, &list) ? list : nullptr;
    }

    vexil_test::ScopedConfigFolder folder_;
    vexil_test::FakeInstrMgrHostApp app_;
    SfFakeManager fake_;
    SfFakeProject project_;
    SfFakeHost host_;
};

TEST_F(SoundFontTest, BindsTheFirstMatchingPortAndSkipsFailedOpens) {
    ASSERT_TRUE(LoadSoundFontManagerFrom(&SfFakeEntry));
    EXPECT_EQ(GetSoundFontPort(), 1);  // "SB Synth" before "sb synth"
    // This is the position in deviceNames, not the port number, although both happen to be 1. One
    // entry means that "Other" was not opened.
    EXPECT_EQ(fake_.opened, std::vector<int>{1});
    EXPECT_EQ(fake_.emulations, std::vector<std::uint32_t>{0});

    // A device whose open fails is passed over; nothing else matches.
    UnloadSoundFontManager();
    fake_.failingOpens = {1};
    ASSERT_TRUE(LoadSoundFontManagerFrom(&SfFakeEntry));
    EXPECT_EQ(GetSoundFontPort(), -1);
    EXPECT_FALSE(LoadSoundFontBank(MakeFile("a.sf2"), 1));
}

TEST_F(SoundFontTest, DeviceAndPresetNamesStayInsideTheirBuffers) {
    // A name filling the record to its end without a terminator, and a
    // preset whose reported length exceeds the buffer.
    fake_.deviceNames = {std::string(80, 'X')};
    // 39 characters is what remains of the 80-character device name, so the two match only if the
    // name is cut at that length.
    app_.ports = {std::u16string(39, u'X')};
    ASSERT_TRUE(LoadSoundFontManagerFrom(&SfFakeEntry));
    EXPECT_EQ(GetSoundFontPort(), 0);  // cut to 39 characters

    // The name is 300 characters long and the reported length 100000, so neither number may be
    // used as it is: 255 characters are expected in the list.
    fake_.presets[{1, 0}] = std::string(300, 'p');
    fake_.reportedLength = 100000;
    project_.banks.SetBank(1, MakeFile("big.sf2").c_str());
    ASSERT_TRUE(LoadSoundFontBanksForSeq(project_.document, &project_));
    CNameList* list = PatchList(u"SF: [1] big");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::u16string(list->GetRawName(0)), std::u16string(255, u'p'));
}

TEST_F(SoundFontTest, BankFilesAreFoundAndStoredBack) {
    ASSERT_TRUE(LoadSoundFontManagerFrom(&SfFakeEntry));
    const std::u16string inProject = MakeFile("piano.sf2");
    const std::u16string inSearch = MakeFile("library/strings.sf2");
    // The search list is separated by semicolons. Its first folder does not exist and its second
    // entry is empty; the search has to get past both to reach "library".
    host_.edited = Native(folder_.path() / "nowhere") + u";;" + Native(folder_.path() / "library");
    EditSoundFontSearchFolders();
    project_.banks.SetBank(2, u"piano.sf2");                    // bare name: the project folder
    project_.banks.SetBank(4, u"D:\\Old Disk\\strings.sf2");    // Windows form: the search folders
    project_.banks.SetBank(5, u"missing.sf2");                  // skipped without a message
    ASSERT_TRUE(LoadSoundFontBanksForSeq(project_.document, &project_));
    // A file that is found replaces the stored text with its full path, while the missing one
    // keeps its text unchanged.
    EXPECT_EQ(Bank(2), inProject);
    EXPECT_EQ(Bank(4), inSearch);
    EXPECT_EQ(Bank(5), u"missing.sf2");
    // Only the two files that were found reach the manager, starting with the lower bank.
    ASSERT_EQ(fake_.loads.size(), 2u);
    EXPECT_EQ(fake_.loads[0], (std::pair<int, std::string>{2, platform::text::toUtf8(inProject)}));
    EXPECT_TRUE(app_.messages.empty());
    EXPECT_EQ(GetSoundFontOwner(), &project_);
}

TEST_F(SoundFontTest, ASoundFontBesideTheDocumentBecomesBankOne) {
    ASSERT_TRUE(LoadSoundFontManagerFrom(&SfFakeEntry));
    EXPECT_FALSE(LoadSoundFontBanksForSeq(project_.document, &project_));  // none there
    // The document is song.vxp, so the base name must match, and the upper-case extension must be
    // accepted as well.
    const std::u16string beside = MakeFile("song.SF2");
    EXPECT_TRUE(LoadSoundFontBanksForSeq(project_.document, &project_));
    EXPECT_EQ(Bank(1), beside);
    EXPECT_EQ(fake_.loadedBanks, std::set<int>{1});
}

TEST_F(SoundFontTest, ChosenFilesInsideTheProjectFolderAreStoredRelative) {
    ASSERT_TRUE(LoadSoundFontManagerFrom(&SfFakeEntry));
    host_.chosen = MakeFile("sounds/kit.sf2");
    // The manager gets the full path while the project stores "sounds/kit.sf2", relative to the
    // folder of its document.
    ChooseSoundFontBankFile(&project_, 3);
    EXPECT_EQ(Bank(3), u"sounds/kit.sf2");
    EXPECT_EQ(host_.startFolder, Native(folder_.path()));
    ASSERT_EQ(fake_.loads.size(), 1u);
    EXPECT_EQ(fake_.loads[0].second, platform::text::toUtf8(host_.chosen));
    EXPECT_EQ(project_.modified, 1);
    EXPECT_EQ(PatchList(u"SF: [3] kit")->GetListName(), u"SF: [3] kit");
}

TEST_F(SoundFontTest, LoadErrorsMapToTheirMessages) {
    // Seven codes have a message of their own, while 1 and 999 share 17122.
    const std::pair<int, std::uint32_t> table[] = {
        {106, 17118}, {107, 17117}, {113, 17115}, {202, 17116}, {203, 17119},
        {204, 17120}, {205, 17121}, {1, 17122},   {999, 17122},
    };
    for (const auto& [error, id] : table)
        EXPECT_EQ(SoundFontErrorStringId(error), id) << error;

    ASSERT_TRUE(LoadSoundFontManagerFrom(&SfFakeEntry));
    // No such file is created: the fake fails the load by its path alone, with code 202, which the
    // table above maps to 17116.
    host_.chosen = u"/elsewhere/bad.sf2";
    fake_.loadErrors["/elsewhere/bad.sf2"] = 202;
    ChooseSoundFontBankFile(&project_, 6);
    EXPECT_EQ(app_.messages, std::vector<std::u16string>{resources::loadString(17116)});
    // A file that failed to load must not stay behind in the project's bank table.
    EXPECT_EQ(Bank(6), u"<none>");
    // Some status text was set during the load, and the last one is empty: it is cleared after a
    // failure too.
    ASSERT_FALSE(app_.statusTexts.empty());
    EXPECT_EQ(app_.statusTexts.back(), u"");
}

TEST_F(SoundFontTest, DeviceInstrumentPublishesPresetListsPerBank) {
    ASSERT_TRUE(LoadSoundFontManagerFrom(&SfFakeEntry));
    fake_.presets[{3, 0}] = "Grand Piano";
    fake_.presets[{3, 5}] = "x";  // one character: no name
    CInstrument user(u"User Synth");
    AddInstrument(&user);
    // Gives channel 9 of the synth's port to another instrument first, so the loop over the
    // channels shows that loading takes it over.
    AssignInstrument(1, 9, &user);
    // Only the last extension is dropped for the list name, so the ".v2" in the middle stays.
    project_.banks.SetBank(3, MakeFile("Concert Grand.v2.sf2").c_str());
    ASSERT_TRUE(LoadSoundFontBanksForSeq(project_.document, &project_));

    CInstrument* device = Device();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsTransient());
    EXPECT_EQ(device->GetBankSelMethod(), IInstrument::kBankSelMethod1);
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_EQ(GetPortInstrument(1, channel), device) << channel;
    CNameList* list = PatchList(u"SF: [3] Concert Grand.v2");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsTransient());
    EXPECT_EQ(device->GetPatchNames(3).Get(), list);
    EXPECT_EQ(std::u16string(list->GetRawName(0)), u"Grand Piano");
    EXPECT_FALSE(list->HasName(5, false));

    // Every refresh takes the port's channels back.
    AssignInstrument(1, 9, &user);
    RefreshSoundFontInstrument();
    EXPECT_EQ(GetPortInstrument(1, 9), device);
    EXPECT_EQ(PatchList(u"SF: [3] Concert Grand.v2"), list);  // refilled, not duplicated

    // Unloading bank 3 drops its list from the set; the instrument keeps the entry.
    UnloadSoundFontBank(3);
    EXPECT_EQ(PatchList(u"SF: [3] Concert Grand.v2"), nullptr);
    EXPECT_EQ(device->GetPatchNames(3).Get(), list);
    EXPECT_EQ(Bank(3), u"<none>");
    // Looks at the last entry alone, so clears made earlier in the test do not matter.
    EXPECT_EQ(fake_.clears.back(), 3);
    // `user` is a local object whose address was registered, so it must be taken out before it
    // goes out of scope.
    RemoveInstrument(&user);
}

TEST_F(SoundFontTest, ClosingTheOwnerReleasesBanksAndInstrument) {
    ASSERT_TRUE(LoadSoundFontManagerFrom(&SfFakeEntry));
    project_.banks.SetBank(7, MakeFile("seven.sf2").c_str());
    ASSERT_TRUE(LoadSoundFontBanksForSeq(project_.document, &project_));
    ASSERT_NE(Device(), nullptr);
    // A project that does not own the banks gets false, and the owner's release afterwards still
    // finds everything to release.
    SfFakeProject other;
    EXPECT_FALSE(ReleaseSoundFontsOfSeq(&other));
    EXPECT_TRUE(ReleaseSoundFontsOfSeq(&project_));
    EXPECT_EQ(Device(), nullptr);
    EXPECT_EQ(GetPortInstrument(1, 0), GetDefaultInstrument());
    EXPECT_TRUE(fake_.loadedBanks.empty());
    EXPECT_EQ(PatchList(u"SF: [7] seven"), nullptr);
    EXPECT_EQ(GetSoundFontOwner(), nullptr);

    // Changing the ports re-binds and reloads the owner's banks.
    ASSERT_TRUE(LoadSoundFontBanksForSeq(project_.document, &project_));
    // The synth's port moves from number 1 to 0. The project still lists bank 7 after the release,
    // so the load above needs no new SetBank.
    app_.ports = {u"sb synth"};
    ReloadSoundFontPorts();
    EXPECT_EQ(GetSoundFontPort(), 0);
    EXPECT_EQ(GetPortInstrument(0, 15), Device());
    EXPECT_EQ(fake_.loadedBanks, std::set<int>{7});
}

TEST_F(SoundFontTest, WithoutTheLibraryTheFeatureIsOff) {
    EXPECT_FALSE(LoadSoundFontManager("SFMAN-absent.DLL"));  // no such manager beside the program
    EXPECT_FALSE(IsSoundFontManagerLoaded());
    // The entry function still delivers a full table here, so this checks that the error code
    // alone is enough to refuse the manager.
    fake_.entryResult = 5;
    EXPECT_FALSE(LoadSoundFontManagerFrom(&SfFakeEntry));
    EXPECT_FALSE(IsSoundFontManagerLoaded());

    project_.banks.SetBank(2, MakeFile("a.sf2").c_str());
    EXPECT_FALSE(LoadSoundFontBanksForSeq(project_.document, &project_));
    EXPECT_EQ(GetSoundFontOwner(), &project_);  // handed the hardware all the same
    // Both calls must do nothing without a manager: no instrument appears and no load is
    // attempted.
    RefreshSoundFontInstrument();
    UnloadSoundFontBank(2);
    EXPECT_EQ(Device(), nullptr);
    EXPECT_TRUE(fake_.loads.empty());
    // The bank entry survives the unload here, unlike with a manager present, where unloading a
    // bank also removes its entry from the project.
    EXPECT_EQ(Bank(2), Native(folder_.path() / "a.sf2"));
    EXPECT_TRUE(ReleaseSoundFontsOfSeq(&project_));
}

TEST(SoundFontPaths, StoredWindowsPathsBecomeNative) {
    // The drive letter is dropped and the backslashes turn into slashes. A relative path stays
    // relative and keeps its letter case, and a native path passes through unchanged.
    EXPECT_EQ(SoundFontPathFromStored(u"C:\\Sounds\\a.sf2"), u"/Sounds/a.sf2");
    EXPECT_EQ(SoundFontPathFromStored(u"sub\\b.SF2"), u"sub/b.SF2");
    EXPECT_EQ(SoundFontPathFromStored(u"/native/c.sf2"), u"/native/c.sf2");
}

}  // namespace
