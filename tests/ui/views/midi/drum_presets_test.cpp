// The drum map preset list over a real folder, and the preset files written, read and deleted
// through a project's MIDI host: names and order, files found by their own names, skipped
// entries, a failed write that leaves the old preset whole, a damaged preset that leaves the map
// as it was, and deleting that stays inside the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interfaces/per_project_host.h"
#include "midi/host/seq_per_project_host.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_project.h"
#include "ui/views/midi/drum_presets.h"

namespace {

namespace fs = std::filesystem;
using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

std::string DpsText(const CString& s) {
    return platform::text::toUtf8(s.str());
}

class DrumPresetsTest : public vexil_test::SeqFixture {
protected:
    DrumPresetsTest() : presets_([this] { return CString(platform::text::fromUtf8(dir().string())); }) {}
    ~DrumPresetsTest() override { SetSeqPerProjectHostFactory(nullptr); }

    fs::path dir() const { return folder_.path() / "Drum Maps"; }
    void SetUp() override { fs::create_directories(dir()); }
    void Touch(const std::string& name, const std::string& bytes = "x") {
        std::ofstream(dir() / name, std::ios::binary) << bytes;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int i = 0; i < presets_.GetCount(); ++i) {
            CString name;
            EXPECT_TRUE(presets_.GetName(i, name));
            out.push_back(DpsText(name));
        }
        return out;
    }
    std::string PathOf(const std::string& name) {
        const int i = presets_.FindName(CString(platform::text::fromUtf8(name)));
        CString path;
        return i >= 0 && presets_.GetPath(i, path) ? DpsText(path) : std::string();
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A project whose host holds one drum map with a kick on note 36.
    void MakeProject() {
        SetSeqPerProjectHostFactory(&SeqPerProjectHostFactory());
        CreateSeq();
        host_ = static_cast<CSeqPerProjectHost*>(seq->GetPerProjectHost());
        ASSERT_NE(host_, nullptr);
        ASSERT_TRUE(SUCCEEDED(host_->AddDrumMap()));
        router_ = host_->GetOutRouter(0);
        ASSERT_EQ(router_->QueryInterface(uuidof<IDrumMap>(), ppvArg(map_.GetAddressOf())), S_OK);
        ASSERT_EQ(map_->AddRow(36, 0, 9, 36, u"Kick"), S_OK);
    }
    std::int32_t EntryCount() {
        std::int32_t n = -1;
        map_->GetEntryCount(&n);
        return n;
    }

    vexil_test::ScopedConfigFolder folder_;
    CDrumMapPresets presets_;
    CSeqPerProjectHost* host_ = nullptr;
    IUnknown* router_ = nullptr;
    ComPtr<IDrumMap> map_;
};

TEST_F(DrumPresetsTest, ListsPresetsByDisplayNameAndSkipsFoldersAndDotFiles) {
    for (const char* name : {"kick.map", "Rock.map", "808 kit.map", "Upper.MAP", "notes.txt",
                             ".hidden.map"})
        Touch(name);
    fs::create_directories(dir() / "folder.map");
    Touch("readonly.map");
    fs::permissions(dir() / "readonly.map", fs::perms::owner_read);
    ASSERT_TRUE(presets_.Scan());
    EXPECT_EQ(Names(), (std::vector<std::string>{"808 kit", "Kick", "Readonly", "Rock", "Upper"}));
    CString untouched(u"keep");
    EXPECT_FALSE(presets_.GetName(presets_.GetCount(), untouched));
    EXPECT_FALSE(presets_.GetPath(-1, untouched));
    EXPECT_EQ(DpsText(untouched), "keep");
}

TEST_F(DrumPresetsTest, PathsNameTheFilesThatWereFound) {
    Touch("aBc.map", "abc");
    Touch("kit.v2.map", "v2");
    Touch("kit.map", "plain");
    ASSERT_TRUE(presets_.Scan());
    // Both "kit" files are listed as Kit; each keeps its own file.
    EXPECT_EQ(Names(), (std::vector<std::string>{"ABc", "Kit", "Kit"}));
    std::vector<std::string> contents;
    for (int i = 0; i < presets_.GetCount(); ++i) {
        CString path;
        ASSERT_TRUE(presets_.GetPath(i, path));
        contents.push_back(Read(fs::path(DpsText(path))));
    }
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"abc", "plain", "v2"}));

    // Deleting a listed name removes the file it was listed from.
    CString used;
    EXPECT_EQ(drum_presets::DeletePresetFile(presets_, u"ABc", &used), S_OK);
    EXPECT_FALSE(fs::exists(dir() / "aBc.map"));
    EXPECT_EQ(DpsText(used), (dir() / "aBc.map").string());
}

TEST_F(DrumPresetsTest, AnEmptyOrMissingFolderListsNothing) {
    ASSERT_TRUE(presets_.Scan());
    EXPECT_EQ(presets_.GetCount(), 0);
    fs::remove_all(dir());
    ASSERT_TRUE(presets_.Scan());
    EXPECT_EQ(presets_.GetCount(), 0);
}

TEST_F(DrumPresetsTest, DeletingStaysInsideTheFolder) {
    Touch("x.map", "outside");
    fs::rename(dir() / "x.map", folder_.path() / "x.map");
    ASSERT_TRUE(presets_.Scan());
    CString used;
    // "../x" is made a file name first: it cannot reach the file beside the folder.
    EXPECT_EQ(drum_presets::DeletePresetFile(presets_, u"../x", &used), S_FALSE);
    EXPECT_TRUE(fs::exists(folder_.path() / "x.map"));
    EXPECT_EQ(fs::path(DpsText(used)).parent_path(), dir());
    EXPECT_EQ(DpsText(used).find("/../"), std::string::npos);
    EXPECT_EQ(drum_presets::DeletePresetFile(presets_, u"missing", &used), S_FALSE);
    Touch("locked.map");
    fs::permissions(dir() / "locked.map", fs::perms::owner_read);
    EXPECT_EQ(drum_presets::DeletePresetFile(presets_, u"locked", &used), E_ACCESSDENIED);
    EXPECT_TRUE(fs::exists(dir() / "locked.map"));
}

TEST_F(DrumPresetsTest, FileNamesAndTargetStates) {
    EXPECT_EQ(DpsText(drum_presets::MakePresetFileName(u"a/b:c*d?")), "a_b_c_d_");
    EXPECT_EQ(DpsText(drum_presets::MakePresetFileName(u"..")), "");
    const CString path = presets_.MakePath(u"Rock");
    EXPECT_EQ(DpsText(path), (dir() / "Rock.map").string());
    EXPECT_EQ(drum_presets::GetTargetState(path), drum_presets::TargetState::kMissing);
    Touch("Rock.map");
    EXPECT_EQ(drum_presets::GetTargetState(path), drum_presets::TargetState::kExists);
    fs::permissions(dir() / "Rock.map", fs::perms::owner_read);
    EXPECT_EQ(drum_presets::GetTargetState(path), drum_presets::TargetState::kReadOnly);
}

TEST_F(DrumPresetsTest, APresetIsWrittenWholeAndReadBack) {
    ASSERT_NO_FATAL_FAILURE(MakeProject());
    const CString path = presets_.MakePath(u"Kit");
    ASSERT_EQ(drum_presets::WritePresetFile(path, host_, router_), S_OK);
    EXPECT_GT(fs::file_size(DpsText(path)), 108u);
    // Nothing but the preset is left in the folder.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    ASSERT_EQ(map_->AddRow(38, 0, 9, 38, u"Snare"), S_OK);
    ASSERT_EQ(EntryCount(), 2);
    ASSERT_EQ(map_->PushUndoState(), S_OK);
    ASSERT_EQ(drum_presets::ReadPresetFile(path, host_, router_, map_.Get()), S_OK);
    EXPECT_EQ(EntryCount(), 1);
    EXPECT_EQ(map_->FindEntry(DrumMapKey{36}, nullptr, nullptr), S_OK);
}

TEST_F(DrumPresetsTest, AFailedWriteLeavesTheOldPresetAndNoCutFile) {
    ASSERT_NO_FATAL_FAILURE(MakeProject());
    Touch("Kit.map", "the old preset");
    const CString path = presets_.MakePath(u"Kit");
    // An object that is no drum map cannot be persisted: the host refuses after the file opened.
    struct NotAMap : IUnknown {
        HRESULT QueryInterface(REFIID, void** ppv) override {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } notAMap;
    EXPECT_TRUE(FAILED(drum_presets::WritePresetFile(path, host_, &notAMap)));
    EXPECT_EQ(Read(dir() / "Kit.map"), "the old preset");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir()))
        entries += e.path().filename() != "Kit.map" ? 1 : 0;
    EXPECT_EQ(entries, 0);
}

TEST_F(DrumPresetsTest, ADamagedPresetLeavesTheMapAsItWas) {
    ASSERT_NO_FATAL_FAILURE(MakeProject());
    const CString good = presets_.MakePath(u"Good");
    ASSERT_EQ(drum_presets::WritePresetFile(good, host_, router_), S_OK);
    // The preset cut inside its destinations chunk, after the whole drum map chunk: the map was
    // read before the failure.
    const std::string bytes = Read(DpsText(good));
    Touch("Cut.map", bytes.substr(0, bytes.size() - 4));
    ASSERT_EQ(map_->AddRow(38, 0, 9, 38, u"Snare"), S_OK);
    ASSERT_EQ(map_->PushUndoState(), S_OK);
    EXPECT_TRUE(FAILED(drum_presets::ReadPresetFile(presets_.MakePath(u"Cut"), host_, router_,
                                                    map_.Get())));
    ASSERT_EQ(EntryCount(), 2);
    DrumMapEntry snare;
    ASSERT_EQ(map_->FindEntry(DrumMapKey{38}, nullptr, &snare), S_OK);
    EXPECT_EQ(std::u16string(snare.name), u"Snare");
    // A file that cannot be opened changes nothing and says so.
    EXPECT_EQ(drum_presets::ReadPresetFile(presets_.MakePath(u"None"), host_, router_, map_.Get()),
              E_ACCESSDENIED);
    EXPECT_EQ(EntryCount(), 2);
}

}  // namespace
