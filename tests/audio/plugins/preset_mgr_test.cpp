/*
 * Runs CPresetMgr against a fake persistable object, with the registry and preset files kept under
 * a scoped config folder. SavePreset takes the bytes of PresetTarget::state and puts them in a
 * registry value or a file, LoadPresetList merges the stored names with the factory names, and
 * ApplyPreset hands the bytes back through Load or calls SelectPreset. Tests compare what went in
 * with what came back, and read the registry and disk directly to see where it was kept. A manager
 * obtained from GetPresetMgr must be given back with ReleasePresetMgr, together with the sink it
 * was obtained with if that is still advised.
 */
#include "audio/plugins/instance/preset_mgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_prompt.h"
#include "foundation/settings/reg_key.h"
#include "interfaces/factory_presets.h"
#include "interfaces/user_prompt.h"
#include "model/preset_mgr_dict.h"
#include "platform/com/guid.h"
#include "platform/com/persist.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"

namespace {

using platform::com::ComPtr;

// A persistable object with factory presets: Save writes `state`, Load keeps what it read.
class PresetTarget final
    : public platform::com::ComObject<PresetTarget, IPersistStream, IFactoryPresets> {
public:
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = GUID_NULL;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // Reads 512 bytes at a time until a read comes back short. A state that is an exact multiple
    // takes one more read: 1024 bytes arrive as 512, 512 and 0.
    HRESULT Load(IStream* stream) override {
        loaded.clear();
        std::uint8_t chunk[512];
        ULONG got = 0;
        do {
            // Tests FAILED and not S_OK, because a stream may answer S_FALSE for a short read,
            // which here is just the end of the data.
            if (FAILED(stream->Read(chunk, sizeof chunk, &got)))
                return E_FAIL;
            loaded.insert(loaded.end(), chunk, chunk + got);
        } while (got == sizeof chunk);
        // Counted before the refusal below, so a refused load still counts; one whose stream fails
        // to read does not. Tests use the counter to tell that Load was not reached.
        ++loads;
        return refuseLoad ? E_FAIL : S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        ULONG written = 0;
        return stream->Write(state.data(), static_cast<ULONG>(state.size()), &written);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = state.size();
        return S_OK;
    }
    HRESULT GetPresetCount(std::uint32_t* count) override {
        *count = static_cast<std::uint32_t>(factory.size());
        return S_OK;
    }
    // The interface passes no buffer length, so a factory name plus its terminator must fit in
    // what the caller supplies.
    HRESULT GetPresetName(std::uint32_t index, WCHAR* name) override {
        if (index >= factory.size())
            return E_INVALIDARG;
        std::u16string text = platform::text::fromUtf8(factory[index]);
        std::copy(text.begin(), text.end(), name);
        name[text.size()] = u'\0';
        return S_OK;
    }
    HRESULT SelectPreset(std::uint32_t index) override {
        if (index >= factory.size())
            return E_INVALIDARG;
        // Keeps the order of the calls, so a preset applied twice shows up as two equal entries.
        selected.push_back(index);
        return S_OK;
    }

    // What the next SavePreset will store. Tests change it between saves to tell the stored
    // versions apart.
    std::vector<std::uint8_t> state;
    std::vector<std::uint8_t> loaded;
    int loads = 0;
    // Makes Load fail after it has read the whole stream, as an object does that rejects the
    // contents and not the reading.
    bool refuseLoad = false;
    std::vector<std::string> factory;
    std::vector<std::uint32_t> selected;
};

// Counts the two notifications separately: a preset being applied, and the list of names changing.
class CountingSink final : public IAdviseNewPreset {
public:
    void OnPresetApplied() override { ++applied; }
    void OnPresetListChanged() override { ++listChanged; }
    int applied = 0;
    int listChanged = 0;
};

// Answers yes/no questions with `answer` and counts questions and beeps. It takes effect only once
// handed to SetAudUserPrompt, which gets a plain pointer.
class ScriptedPrompt final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR*, std::uint32_t, std::int32_t) override {}
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override {
        ++asked;
        return answer;
    }
    void Beep() override { ++beeps; }
    bool answer = false;
    int asked = 0;
    int beeps = 0;
};

// Byte i is seed + 7i, kept to 8 bits: seed 250 gives 250, 1, 8. The seed is the first byte, so
// patterns with different seeds differ from the start, and a shifted or cut copy does not compare
// equal.
std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

class PresetMgrTest : public ::testing::Test {
protected:
    // The `folder` member is constructed before SetUp runs, so the registry is reloaded with the
    // scoped folder already in place.
    void SetUp() override {
        platform::registry::reloadFromConfigFolder();
        ASSERT_EQ(CoCreateGuid(&clsid), S_OK);  // a class of its own: remembered presets are global
        target = platform::com::MakeComObject<PresetTarget>();
        // Factory indexes 0 and 1; the ids and selected indexes expected in the tests refer to
        // this order.
        target->factory = {"Bright", "Warm"};
    }
    // Prompts are locals of the test bodies, so the pointer is cleared before the next test could
    // use it.
    void TearDown() override { SetAudUserPrompt(nullptr); }

    // Goes through IPersistStream to name one IUnknown base; with several interface bases a direct
    // conversion could be ambiguous.
    IUnknown* Object() const { return static_cast<IPersistStream*>(target.Get()); }
    // A manager with no project dictionary and no sink, hence released with a null sink.
    CPresetMgr* Make() {
        return CPresetMgr::GetPresetMgr(nullptr, clsid, nullptr, target.Get(), Object());
    }
    // The list in display order as name and id. The id is the factory index, or -1 for a stored
    // preset.
    std::vector<std::pair<std::u16string, std::int32_t>> List(const CPresetMgr& mgr) {
        std::vector<std::pair<std::u16string, std::int32_t>> out;
        for (int i = 0; i < mgr.GetPresetCount(); ++i) {
            CString name;
            std::int32_t id = 0;
            EXPECT_TRUE(mgr.GetPresetAt(i, &name, &id));
            out.emplace_back(name.str(), id);
        }
        return out;
    }
    // The key holding this class's stored presets. The GUID text is 38 characters with its braces
    // plus a terminator, so 40 is enough.
    std::u16string ClassKeyPath() const {
        WCHAR text[40] = {};
        StringFromGUID2(clsid, text, 40);
        return std::u16string(GetAppRegKeyPath()) + u"\\Presets\\" + text;
    }
    // Type and data of a stored value; type REG_NONE when missing.
    std::pair<DWORD, std::vector<std::uint8_t>> Value(const WCHAR* name) const {
        HKEY key = nullptr;
        std::pair<DWORD, std::vector<std::uint8_t>> out{REG_NONE, {}};
        if (RegOpenKeyExW(HKEY_CURRENT_USER, ClassKeyPath().c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return out;
        DWORD size = 0;
        // The first query passes no buffer and only learns type and size; the second fills the
        // vector once it has been sized.
        if (RegQueryValueExW(key, name, nullptr, &out.first, nullptr, &size) == ERROR_SUCCESS) {
            out.second.resize(size);
            RegQueryValueExW(key, name, nullptr, &out.first, out.second.data(), &size);
        } else {
            out.first = REG_NONE;
        }
        RegCloseKey(key);
        return out;
    }
    // Registry strings are raw UTF-16 bytes, two per character, and may include their terminator.
    // Trailing nulls are stripped, since they would otherwise become part of the path and no file
    // would match.
    static std::filesystem::path PathOf(const std::vector<std::uint8_t>& sz) {
        std::u16string text(reinterpret_cast<const char16_t*>(sz.data()), sz.size() / 2);
        while (!text.empty() && text.back() == u'\0')
            text.pop_back();
        return platform::text::toUtf8(text);
    }

    // Declared first, so it is destroyed last, after the target is let go.
    vexil_test::ScopedConfigFolder folder;
    CLSID clsid{};
    ComPtr<PresetTarget> target;
};

TEST_F(PresetMgrTest, ListSortsFactoryAndStoredPresetsAndAStoredNameTakesTheFactoryPlace) {
    CPresetMgr* mgr = Make();
    EXPECT_EQ(mgr->LoadPresetList(false), 0);  // nothing stored yet: no root to open
    target->state = PatternBytes(10, 1);
    // Differs from the factory's "Warm" only in case, to show that names are matched without
    // regard to it.
    ASSERT_TRUE(mgr->SavePreset(u"warm", false));
    ASSERT_TRUE(mgr->SavePreset(u"Clean", false));
    CPresetMgr::ReleasePresetMgr(mgr, nullptr);

    // A new manager has to find the names in the registry, not in what the first one kept in
    // memory.
    mgr = Make();
    ASSERT_EQ(mgr->LoadPresetList(false), 1);
    using Entry = std::pair<std::u16string, std::int32_t>;
    // Two factory and two stored names make three entries: the stored "warm" takes the place of
    // factory preset 1, shown in the factory's spelling but with id -1.
    EXPECT_EQ(List(*mgr), (std::vector<Entry>{{u"Bright", 0}, {u"Clean", -1}, {u"Warm", -1}}));
    EXPECT_EQ(mgr->GetFactoryCount(), 2u);
    // Three entries make 0 to 2 the valid indexes, so these are the nearest bad ones on either
    // side.
    EXPECT_FALSE(mgr->GetPresetAt(-1, nullptr, nullptr));
    EXPECT_FALSE(mgr->GetPresetAt(3, nullptr, nullptr));
    CPresetMgr::ReleasePresetMgr(mgr, nullptr);
}

TEST_F(PresetMgrTest, StatesOf1024BytesOrMoreGoToAFileAndComeBackWhole) {
    struct Case {
        const char16_t* name;
        std::size_t size;
        DWORD type;
    };
    // The two sizes on either side of the limit: 1023 bytes stay in the registry value, while 1024
    // go to a file whose path the value holds.
    const Case cases[] = {{u"Small", 1023, REG_BINARY}, {u"Large", 1024, REG_SZ}};
    CPresetMgr* mgr = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.name));
        // The size cut to 8 bits serves as seed: 1023 gives 255 and 1024 gives 0, so the two
        // states cannot be mistaken for each other.
        target->state = PatternBytes(c.size, static_cast<std::uint8_t>(c.size));
        ASSERT_TRUE(mgr->SavePreset(c.name, false));
        auto [type, data] = Value(c.name);
        ASSERT_EQ(type, c.type);
        if (c.type == REG_BINARY) {
            EXPECT_EQ(data, target->state);
        } else {
            const std::filesystem::path file = PathOf(data);
            // The file lies exactly one subfolder below Presets.
            EXPECT_EQ(file.parent_path().parent_path(), folder.path() / "Presets");
            std::ifstream in(file, std::ios::binary);
            std::vector<std::uint8_t> onDisk{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(onDisk, target->state);
        }
    }
    ASSERT_EQ(mgr->LoadPresetList(false), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.name));
        // Looked up by name because stored and factory presets are sorted together, so save order
        // says nothing about the index.
        int index = -1;
        for (int i = 0; i < mgr->GetPresetCount(); ++i) {
            CString name;
            mgr->GetPresetAt(i, &name, nullptr);
            if (name == c.name)
                index = i;
        }
        ASSERT_GE(index, 0);
        ASSERT_TRUE(mgr->ApplyPreset(index));
        // The pattern is built again because target->state still holds the last state saved, the
        // large one.
        EXPECT_EQ(target->loaded, PatternBytes(c.size, static_cast<std::uint8_t>(c.size)));
        EXPECT_EQ(mgr->GetRememberedIndex(), index);
    }
    CPresetMgr::ReleasePresetMgr(mgr, nullptr);
}

TEST_F(PresetMgrTest, DeletingAFactoryPresetBeepsAndAStoredOneLeavesWithItsFile) {
    CountingSink sink;
    CPresetMgr* mgr = CPresetMgr::GetPresetMgr(nullptr, clsid, &sink, target.Get(), Object());
    // Over the 1024-byte limit, so there is a file whose removal can be checked.
    target->state = PatternBytes(2000, 3);
    ASSERT_TRUE(mgr->SavePreset(u"Big", false));
    // The path has to be read now: deleting the preset removes the value that holds it.
    const std::filesystem::path file = PathOf(Value(u"Big").second);
    ASSERT_TRUE(std::filesystem::exists(file));
    ASSERT_EQ(mgr->LoadPresetList(false), 1);
    const int before = mgr->GetPresetCount();
    // A baseline, since saving has already notified the sink.
    const int listChanges = sink.listChanged;

    ScriptedPrompt prompt;
    SetAudUserPrompt(&prompt);
    EXPECT_FALSE(mgr->DeletePreset(u"bright"));
    EXPECT_EQ(prompt.beeps, 1);
    EXPECT_EQ(mgr->GetPresetCount(), before);
    EXPECT_EQ(sink.listChanged, listChanges);
    EXPECT_FALSE(mgr->DeletePreset(u"Nothing"));

    // Lower case again finds "Big"; the value, its file and the list entry go together, with one
    // notification.
    EXPECT_TRUE(mgr->DeletePreset(u"big"));
    EXPECT_EQ(mgr->GetPresetCount(), before - 1);
    EXPECT_EQ(Value(u"Big").first, REG_NONE);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(sink.listChanged, listChanges + 1);
    EXPECT_EQ(mgr->GetRememberedIndex(), -1);
    CPresetMgr::ReleasePresetMgr(mgr, &sink);
}

TEST_F(PresetMgrTest, ReplacingANameAsksAndCancelStoresNothing) {
    CPresetMgr* mgr = Make();
    target->state = PatternBytes(8, 1);
    ASSERT_TRUE(mgr->SavePreset(u"Mine", true));  // a new name is not asked about
    target->state = PatternBytes(8, 50);

    EXPECT_FALSE(mgr->SavePreset(u"MINE", true));  // no prompt: the question answers Cancel
    ScriptedPrompt prompt;
    SetAudUserPrompt(&prompt);
    EXPECT_FALSE(mgr->SavePreset(u"mine", true));
    EXPECT_EQ(prompt.asked, 1);
    // Both refusals, without a prompt and with one answering no, left the first bytes in place.
    EXPECT_EQ(Value(u"Mine").second, PatternBytes(8, 1));

    prompt.answer = true;
    EXPECT_TRUE(mgr->SavePreset(u"mine", true));
    EXPECT_EQ(prompt.asked, 2);
    EXPECT_EQ(Value(u"Mine").second, PatternBytes(8, 50));
    // "Mine", "MINE" and "mine" are one entry. The factory names are not counted because this test
    // never calls LoadPresetList.
    EXPECT_EQ(mgr->GetPresetCount(), 1);
    CPresetMgr::ReleasePresetMgr(mgr, nullptr);
}

TEST_F(PresetMgrTest, AtMost1024FactoryPresetsAreListed) {
    target->factory.clear();
    // The names run from P10000 to P11999, all five digits, so sorting by text keeps them in
    // factory order.
    for (int i = 0; i < 2000; ++i)
        target->factory.push_back("P" + std::to_string(10000 + i));
    CPresetMgr* mgr = Make();
    target->state = PatternBytes(4, 0);
    ASSERT_TRUE(mgr->SavePreset(u"Zed", false));
    ASSERT_EQ(mgr->LoadPresetList(false), 1);
    EXPECT_EQ(mgr->GetFactoryCount(), 1024u);
    // 1024 factory names plus "Zed", which sorts after them at index 1024. Index 1023 is therefore
    // the last factory preset kept, 10000 + 1023.
    EXPECT_EQ(mgr->GetPresetCount(), 1025);
    CString last;
    std::int32_t id = 0;
    ASSERT_TRUE(mgr->GetPresetAt(1023, &last, &id));
    EXPECT_EQ(last, u"P11023");
    EXPECT_EQ(id, 1023);
    CPresetMgr::ReleasePresetMgr(mgr, nullptr);
}

TEST_F(PresetMgrTest, TheRememberedPresetIsAppliedAgainAndSinksAreTold) {
    CountingSink sink;
    CPresetMgr* mgr = CPresetMgr::GetPresetMgr(nullptr, clsid, &sink, target.Get(), Object());
    target->state = PatternBytes(6, 9);
    ASSERT_TRUE(mgr->SavePreset(u"Stored", false));
    ASSERT_EQ(mgr->LoadPresetList(false), 1);
    ASSERT_TRUE(mgr->ApplyPreset(2));  // Bright, Stored, Warm: factory preset 1
    EXPECT_EQ(target->selected, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(sink.applied, 1);
    CPresetMgr::ReleasePresetMgr(mgr, &sink);

    // The remembered preset belongs to the class and outlives the manager, so this new one applies
    // factory preset 1 a second time.
    mgr = Make();
    ASSERT_EQ(mgr->LoadPresetList(true), 1);
    EXPECT_EQ(target->selected, (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ(mgr->GetCurrentIndex(), 2);
    // Without the flag nothing is applied.
    ASSERT_EQ(mgr->LoadPresetList(false), 1);
    EXPECT_EQ(target->selected.size(), 2u);
    EXPECT_EQ(mgr->GetCurrentIndex(), -1);

    mgr->ResetCurrentPresetIndex();
    EXPECT_EQ(mgr->GetRememberedIndex(), -1);
    EXPECT_EQ(mgr->GetDialogWord(), 0);
    mgr->SetDialogWord(3);
    // A negative word is ignored and the 3 stays.
    mgr->SetDialogWord(-1);
    EXPECT_EQ(mgr->GetDialogWord(), 3);
    CPresetMgr::ReleasePresetMgr(mgr, nullptr);
}

TEST_F(PresetMgrTest, SinksAreAdvisedOnce) {
    CPresetMgr* mgr = Make();
    CountingSink sink;
    EXPECT_EQ(mgr->Advise(nullptr), E_INVALIDARG);
    EXPECT_EQ(mgr->Unadvise(&sink), E_UNEXPECTED);
    EXPECT_EQ(mgr->Advise(&sink), S_OK);
    EXPECT_EQ(mgr->Advise(&sink), E_UNEXPECTED);
    target->state = PatternBytes(3, 0);
    ASSERT_TRUE(mgr->SavePreset(u"One", false));
    // One notification and not two: the second Advise was refused without adding the sink again.
    EXPECT_EQ(sink.listChanged, 1);
    EXPECT_EQ(mgr->Unadvise(&sink), S_OK);
    EXPECT_EQ(mgr->Unadvise(nullptr), E_INVALIDARG);
    // The sink has already been taken off by Unadvise, so none is named here.
    CPresetMgr::ReleasePresetMgr(mgr, nullptr);
}

TEST_F(PresetMgrTest, OneManagerPerObjectInAProjectLeavingAtItsLastRelease) {
    CPresetMgrDict dict;
    EXPECT_EQ(CPresetMgr::GetPresetMgr(&dict, clsid, nullptr, nullptr, nullptr), nullptr);
    CPresetMgr* first = CPresetMgr::GetPresetMgr(&dict, clsid, nullptr, target.Get(), nullptr);
    CPresetMgr* second = CPresetMgr::GetPresetMgr(&dict, clsid, nullptr, target.Get(), nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(dict.FindPresetMgr(target.Get()), first);
    // Same class but another object: managers are shared by object, not by class id.
    auto other = platform::com::MakeComObject<PresetTarget>();
    CPresetMgr* third = CPresetMgr::GetPresetMgr(&dict, clsid, nullptr, other.Get(), nullptr);
    EXPECT_NE(third, first);

    // Two gets need two releases. After the first the dictionary still finds the manager; after
    // the second it is gone.
    CPresetMgr::ReleasePresetMgr(first, nullptr);
    EXPECT_EQ(dict.FindPresetMgr(target.Get()), second);
    CPresetMgr::ReleasePresetMgr(second, nullptr);
    EXPECT_EQ(dict.FindPresetMgr(target.Get()), nullptr);
    CPresetMgr::ReleasePresetMgr(third, nullptr);
    EXPECT_TRUE(dict.IsEmpty());
}

// A dialog may hold a manager after its project closed: the manager no longer reaches the
// gone dictionary (ASan would see the release write into freed memory) and still works.
TEST_F(PresetMgrTest, AManagerHeldPastItsProjectIsLeftUnshared) {
    // Held by pointer so that the test can destroy it while the manager is still in use.
    auto dict = std::make_unique<CPresetMgrDict>();
    CPresetMgr* kept = CPresetMgr::GetPresetMgr(dict.get(), clsid, nullptr, target.Get(), nullptr);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(dict->FindPresetMgr(target.Get()), kept);
    dict.reset();
    target->state = PatternBytes(4, 9);
    EXPECT_TRUE(kept->SavePreset(u"After", false));
    CPresetMgr::ReleasePresetMgr(kept, nullptr);
}

// Names become file names inside the Presets folder, and a stored path leading elsewhere is
// not read.
TEST_F(PresetMgrTest, PresetFilesStayInsideThePresetsFolder) {
    CPresetMgr* mgr = Make();
    // At 1500 bytes each preset needs a file, which is what puts the name into a path.
    target->state = PatternBytes(1500, 2);
    const std::filesystem::path presets = folder.path() / "Presets";
    for (const char16_t* name : {u"../../escape", u"..", u"a/b\\c"}) {
        SCOPED_TRACE(platform::text::toUtf8(name));
        ASSERT_TRUE(mgr->SavePreset(name, false));
        // The value keeps the name as given; only the file name has to be made harmless to the
        // path.
        auto [type, data] = Value(name);
        ASSERT_EQ(type, REG_SZ);
        const std::filesystem::path file = PathOf(data);
        EXPECT_EQ(file.parent_path().parent_path(), presets);
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
    }

    // A value pointed at a file outside the folder: listed, but applying it reads nothing.
    const std::filesystem::path outside = folder.path() / "private.txt";
    std::ofstream(outside) << "not a preset";
    const std::u16string path = platform::text::fromUtf8(outside.string());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, ClassKeyPath().c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // Written straight to the registry, past SavePreset. The size is in bytes and includes the
    // terminator, hence (length + 1) * 2.
    ASSERT_EQ(RegSetValueExW(key, u"Elsewhere", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The value was added behind the manager's back, so the list must be read again to show it.
    ASSERT_EQ(mgr->LoadPresetList(false), 1);
    int index = -1;
    for (int i = 0; i < mgr->GetPresetCount(); ++i) {
        CString name;
        mgr->GetPresetAt(i, &name, nullptr);
        if (name == u"Elsewhere")
            index = i;
    }
    ASSERT_GE(index, 0);
    const int loads = target->loads;
    EXPECT_FALSE(mgr->ApplyPreset(index));
    EXPECT_EQ(target->loads, loads);
    // Deleting it removes the value but not the file it named.
    EXPECT_TRUE(mgr->DeletePreset(u"Elsewhere"));
    EXPECT_TRUE(std::filesystem::exists(outside));
    CPresetMgr::ReleasePresetMgr(mgr, nullptr);
}

TEST_F(PresetMgrTest, AFailedApplyKeepsTheRememberedPreset) {
    CountingSink sink;
    CPresetMgr* mgr = CPresetMgr::GetPresetMgr(nullptr, clsid, &sink, target.Get(), Object());
    target->state = PatternBytes(5, 5);
    ASSERT_TRUE(mgr->SavePreset(u"Gone", false));
    ASSERT_TRUE(mgr->SavePreset(u"Refused", false));
    ASSERT_EQ(mgr->LoadPresetList(false), 1);
    // The list is Bright, Gone, Refused, Warm, so index 0 is a factory preset; it succeeds and
    // becomes the remembered one.
    ASSERT_TRUE(mgr->ApplyPreset(0));
    const int remembered = mgr->GetRememberedIndex();

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, ClassKeyPath().c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // The list is not reloaded, so "Gone" is still shown although its value no longer exists.
    // "Refused" still has its bytes, but the target rejects them: two different ways to fail.
    RegDeleteValueW(key, u"Gone");
    RegCloseKey(key);
    target->refuseLoad = true;
    for (const char16_t* name : {u"Gone", u"Refused"}) {
        SCOPED_TRACE(platform::text::toUtf8(name));
        int index = -1;
        for (int i = 0; i < mgr->GetPresetCount(); ++i) {
            CString text;
            mgr->GetPresetAt(i, &text, nullptr);
            if (text == name)
                index = i;
        }
        ASSERT_GE(index, 0);
        EXPECT_FALSE(mgr->ApplyPreset(index));
        // The current index moves to the preset that was tried even though it failed; only the
        // remembered one waits for success.
        EXPECT_EQ(mgr->GetCurrentIndex(), index);
        EXPECT_EQ(mgr->GetRememberedIndex(), remembered);
    }
    // The one notification comes from applying Bright.
    EXPECT_EQ(sink.applied, 1);
    EXPECT_FALSE(mgr->ApplyPreset(-1));
    EXPECT_FALSE(mgr->ApplyPreset(99));
    CPresetMgr::ReleasePresetMgr(mgr, &sink);
}

}  // namespace
