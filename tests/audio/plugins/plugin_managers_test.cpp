// The audio plug-in list: the filter pass (skips, renames, exclusions, order), the inventory
// pass, the command range limit, grouping of names and exclusion after the fact.
#include "audio/plugins/managers/plugin_managers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/alloc/aud_mem_allocator.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "interfaces/aud_engine.h"
#include "platform/media/filter_mapper.h"
#include "platform/media/media_sample.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/config_folder_fixture.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

// Varies only the first 32-bit field, so each number stands for a class of its own with a registry
// key of its own.
CLSID PmgClsid(std::uint32_t n) {
    CLSID g = guidOf("00000000-5A5A-4B4B-8C8C-0D0D0E0E0F0F");
    g.Data1 = n;
    return g;
}

class PmgFactory final : public IFxFactory {
public:
    std::int32_t GetCount() override { return static_cast<std::int32_t>(entries.size()); }
    // Writes the record the way an outside engine would, by its byte offsets: the class at 4,
    // the name at 20, the two words at 148; the version word at 0 is the caller's.
    HRESULT GetInfo(std::int32_t i, PlugInRef* info) override {
        auto* bytes = reinterpret_cast<unsigned char*>(info);
        std::uint32_t version = 0;
        // The caller writes the version before the call, so it has to be read from the incoming
        // record. Keeping it lets a test check which record level was requested.
        std::memcpy(&version, bytes, 4);
        versions.push_back(version);
        const auto& [clsid, name] = entries[static_cast<std::size_t>(i)];
        std::memcpy(bytes + 4, &clsid, 16);
        // The name field takes 128 bytes, from 20 up to the words at 148. Clearing it first and
        // copying at most 127 bytes guarantees a terminating zero, and a longer name is cut.
        std::memset(bytes + 20, 0, 128);
        std::memcpy(bytes + 20, name.data(), std::min<std::size_t>(name.size(), 127));
        const std::uint32_t one = 1;
        // Both words are set to one for every entry, so differences between the resulting records
        // cannot come from here.
        std::memcpy(bytes + 148, &one, 4);
        std::memcpy(bytes + 152, &one, 4);
        return S_OK;
    }
    std::vector<std::pair<CLSID, std::string>> entries;
    std::vector<std::uint32_t> versions;
};

// Feeds a manager from lists that the test fills in. It hands out pointers to its own members, so
// it must outlive the manager; the tests ensure that by making the manager a local and keeping the
// sources in the fixture.
class PmgSources final : public CAudioPlugInManager::Sources {
public:
    bool AudioFilters(std::vector<CAudioPlugInManager::Candidate>* out) override {
        *out = filters;
        return true;
    }
    IPlugInInventory* Inventory() override { return &inventory; }
    // Null means that there is no engine to ask, and the list then rests on the filters alone.
    IFxFactory* EngineFactory() override { return withFactory ? &factory : nullptr; }

    std::vector<CAudioPlugInManager::Candidate> filters;
    // Stays the same object for the whole test, so its count shows what the managers have put into
    // it.
    CDxPlugInInventory inventory;
    PmgFactory factory;
    bool withFactory = false;
};

// Reads the item names, which for a grouped record are only the part after the shared words.
std::vector<std::u16string> PmgNames(const CPlugInManager& m) {
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < m.GetCount(); ++i)
        names.push_back(m.GetAt(i)->itemName);
    return names;
}

// Each test reads and writes a registry of its own.
class PlugInManagersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder comes first because the reload reads the registry from it.
        folder = std::make_unique<vexil_test::ScopedConfigFolder>();
        platform::registry::reloadFromConfigFolder();
    }
    void TearDown() override {
        // The exclusion list is global; a class left in it would be excluded in the next test as
        // well.
        ExcludedPlugIns().clear();
        folder.reset();
        platform::registry::reloadFromConfigFolder();
    }
    std::unique_ptr<vexil_test::ScopedConfigFolder> folder;
    PmgSources sources;
};

TEST_F(PlugInManagersTest, TheFilterPassSkipsRenamesAndSortsWithExcludedLast) {
    const CLSID skippedOwn = guidOf("CFDBCF35-29FB-11D4-8551-009027DC745A");
    const CLSID tableA = guidOf("80C36F3F-94B9-4054-985B-C9295B728B83");
    // Listed under its own name but expected without the offline flag, in contrast to the ordinary
    // filter called "echo".
    const CLSID onlineOnly = guidOf("0EC38CB6-422E-4889-9FB9-CFABCA2EA5CC");
    // A soft synth registered as a filter too belongs to the synth list only.
    HKEY synth = nullptr;
    // The key alone marks the class as a soft synth; no value is written into it.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT,
                             (u"VodAzarUrozuv\\" + platform::com::formatGuidW(PmgClsid(6))).c_str(), 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &synth, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(synth);
    ExcludedPlugIns().push_back(PmgClsid(2));
    // Ten candidates give six records. The two with fixed identifiers, skippedOwn and tableA, are
    // skipped, as are the unnamed one and the synth. One name loses its "Stereo" to a suffix in
    // brackets while "Other Stereo Echo" stays as it is, and the 200 letters are cut to 127.
    sources.filters = {
        {PmgClsid(1), u"echo"},
        {skippedOwn, u"Own Filter"},
        {PmgClsid(2), u"Broken"},
        {tableA, u"System Filter"},
        {PmgClsid(3), u"Quorvane Alpha Stereo Echo"},
        {PmgClsid(4), u"Other Stereo Echo"},
        {PmgClsid(5), u""},
        {PmgClsid(6), u"Piano Synth"},
        {onlineOnly, u"Echo"},
        {PmgClsid(7), std::u16string(200, u'Z')},
    };
    CAudioPlugInManager m(&sources);
    ASSERT_TRUE(m.EnumeratePlugIns());
    // Equal names (ignoring case): the later one goes in front.
    const std::vector<std::u16string> expected = {
        u"Echo", u"echo", u"Other Stereo Echo", u"Quorvane Alpha Echo (Stereo)",
        std::u16string(127, u'Z'), u"Broken"};
    EXPECT_EQ(PmgNames(m), expected);
    EXPECT_EQ(m.GetAt(0)->offline, 0);
    EXPECT_EQ(m.GetAt(1)->offline, 1);
    // "Broken" would sort before the rest by name, but an excluded record goes behind all the
    // shown ones.
    EXPECT_EQ(m.GetAt(5)->excluded, 1);
    // Every candidate past the skip table went to the inventory, the unnamed and the synth too.
    EXPECT_EQ(sources.inventory.GetCount(), 8);
    // Command identifiers are positions, excluded records included.
    EXPECT_EQ(m.GetPlugInFromCommand(0xDC80 + 5)->clsid, PmgClsid(2));
    // Six records take the offsets 0 to 5, so offset 6 is inside the command range but has no
    // record.
    EXPECT_EQ(m.GetPlugInFromCommand(0xDC80 + 6), nullptr);
    EXPECT_FALSE(m.IsCommandInRange(0xDC7F));
    // The synth went into the inventory but gets no record in this list.
    EXPECT_EQ(m.FindPlugInByClsid(PmgClsid(6)), nullptr);
}

TEST_F(PlugInManagersTest, TheInventoryPassFlagsKnownPlugInsAndAddsTheRest) {
    // Known from the filter pass and named again by the engine, so the two passes meet on one
    // class.
    sources.filters = {{PmgClsid(1), u"Chorus"}};
    sources.withFactory = true;
    sources.factory.entries = {
        {PmgClsid(1), "Chorus"},
        {PmgClsid(9), "Delay"},
        {guidOf("3D8ED061-85E2-4D8F-82C0-0155386DFE0B"), "Skipped"},
        {guidOf("95037DA1-6ED9-4B27-8CFF-9AD3DFB0B2F2"), "Table B"},
    };
    CAudioPlugInManager m(&sources);
    ASSERT_TRUE(m.EnumeratePlugIns());
    // Four engine entries and one filter give two records: the repeated class is merged into the
    // existing one, and the two fixed identifiers are skipped in this pass too.
    ASSERT_EQ(m.GetCount(), 2u);
    EXPECT_EQ(m.GetAt(0)->itemName, u"Chorus");
    // The merged record has both flags: offline use from the filter pass and real-time use from
    // the engine. "Delay", known to the engine alone, is real-time only.
    EXPECT_EQ(m.GetAt(0)->realTime, 1);
    EXPECT_EQ(m.GetAt(0)->offline, 1);
    EXPECT_EQ(m.GetAt(1)->itemName, u"Delay");
    // The engine supplies no separate description, so the name serves for both.
    EXPECT_EQ(m.GetAt(1)->description, u"Delay");
    EXPECT_EQ(m.GetAt(1)->realTime, 1);
    EXPECT_EQ(m.GetAt(1)->offline, 0);
    // Every entry was asked for with a record of level 4.
    EXPECT_EQ(sources.factory.versions, std::vector<std::uint32_t>(4, 4u));
}

TEST_F(PlugInManagersTest, TheListStopsAtTheLastCommandIdentifier) {
    // The classes run from 100 to 799 and so leave number 1 free for the engine's entry, whose
    // absence is checked at the end.
    for (std::uint32_t i = 0; i < 700; ++i)
        sources.filters.push_back({PmgClsid(100 + i), u"Fx" + platform::text::fromAnsi(std::to_string(i))});
    sources.withFactory = true;
    sources.factory.entries = {{PmgClsid(1), "Never"}};
    CAudioPlugInManager m(&sources);
    ASSERT_TRUE(m.EnumeratePlugIns());
    // The difference is 0x29F, which is 671, so the identifiers end at 0xDF1E and 29 of the 700
    // filters are left out.
    EXPECT_EQ(m.GetCount(), 671u);  // 0xDF1F - 0xDC80
    // The filter pass has used up the range, so the inventory pass may not add its entry either.
    EXPECT_EQ(m.FindPlugInByClsid(PmgClsid(1)), nullptr);
}

TEST_F(PlugInManagersTest, NamesWithACommonLeadingWordShareAGroup) {
    // The names are given in sorted order already, so the expected label and item at an index
    // belong to the name at that index.
    struct Case {
        std::vector<std::u16string> names;
        std::vector<std::u16string> labels;
        std::vector<std::u16string> items;
    };
    // The first case shares one word and leaves "Beta" alone, the second shares two words and the
    // third shares none. The label is the longest run of whole words in common, and the item is
    // what remains.
    const Case cases[] = {
        {{u"Alpha Delay", u"Alpha Reverb", u"Beta"},
         {u"Alpha", u"Alpha", u"Beta"},
         {u"Delay", u"Reverb", u"Beta"}},
        {{u"Studio Verb Hall", u"Studio Verb Plate"},
         {u"Studio Verb", u"Studio Verb"},
         {u"Hall", u"Plate"}},
        {{u"Gate", u"Limiter"}, {u"Gate", u"Limiter"}, {u"Gate", u"Limiter"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::text::toAnsi(c.names[0]));
        // The sources live as long as the fixture, so the filters of the previous case must be
        // removed first.
        sources.filters.clear();
        for (std::size_t i = 0; i < c.names.size(); ++i)
            sources.filters.push_back({PmgClsid(static_cast<std::uint32_t>(i + 1)), c.names[i]});
        CAudioPlugInManager m(&sources);
        ASSERT_TRUE(m.EnumeratePlugIns());
        ASSERT_EQ(m.GetCount(), c.names.size());
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            // A grouped record is split into label and item, while a record on its own carries its
            // full name in both.
            EXPECT_EQ(m.GetAt(i)->name, c.labels[i]) << i;
            EXPECT_EQ(m.GetAt(i)->itemName, c.items[i]) << i;
        }
        // Members of one group carry one group number; a record alone has none.
        EXPECT_EQ(m.GetAt(0)->group != 0, c.labels[0] != c.names[0]);
    }
}

TEST_F(PlugInManagersTest, MarkingExcludedMovesTheRecordBehindTheShownOnes) {
    // Excluded before the enumeration, so the list starts as A, B, C and the excluded "Z old".
    ExcludedPlugIns().push_back(PmgClsid(9));
    sources.filters = {{PmgClsid(1), u"A"}, {PmgClsid(2), u"B"}, {PmgClsid(3), u"C"},
                       {PmgClsid(9), u"Z old"}};
    CAudioPlugInManager m(&sources);
    ASSERT_TRUE(m.EnumeratePlugIns());
    // "A" leaves the front and lands behind "C" but before the record that was excluded earlier.
    // As identifiers are positions, "B" moves from 0xDC81 to 0xDC80, so an identifier must not be
    // kept across this call.
    m.MarkPlugInExcluded(PmgClsid(1));
    const std::vector<std::u16string> expected = {u"B", u"C", u"A", u"Z old"};
    EXPECT_EQ(PmgNames(m), expected);
    EXPECT_EQ(m.GetAt(2)->excluded, 1);
    m.MarkPlugInExcluded(PmgClsid(42));  // not listed: nothing moves
    EXPECT_EQ(PmgNames(m), expected);
}

TEST_F(PlugInManagersTest, TheExcludedKeyIsReadOrResetAndTheReWireListIsEmpty) {
    const char16_t* path = u"Software\\Quorvane Music Software\\ExcludedPlugIns";
    HKEY key = nullptr;
    // An exclusion is a subkey named after the class. It gets no value here, so reading it back
    // depends on the key name alone.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER,
                             (std::u16string(path) + u"\\" + platform::com::formatGuidW(PmgClsid(5))).c_str(),
                             0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(ProcessExcludedPlugInsKey());
    EXPECT_TRUE(IsPlugInExcluded(PmgClsid(5)));

    // Emptied so that the later check cannot pass or fail on the entry loaded by the first
    // reading.
    ExcludedPlugIns().clear();
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    // The subkey of class 5 is still present. With this value set, the next reading must discard
    // it instead of loading it.
    RegSetValueEx(key, u"Reset", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    EXPECT_TRUE(ProcessExcludedPlugInsKey());
    EXPECT_TRUE(ExcludedPlugIns().empty());
    // The whole key has gone, the subkey and the reset value included, so the reset takes effect
    // only once.
    EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS);

    // No device host is registered in this test, which counts as an empty list and not as a
    // failure.
    EXPECT_TRUE(CReWirePlugInManager::GetInstance().EnumeratePlugIns());
    EXPECT_EQ(CReWirePlugInManager::GetInstance().GetCount(), 0u);
    // The ReWire manager is a shared instance and this fixture's TearDown does not unload the
    // managers.
    CReWirePlugInManager::Unload();
}

}  // namespace

namespace {

// Leaves AudioFilters to the base class, so the candidates come from the registered filters
// instead of a test's list.
class PmgMapperSources final : public CAudioPlugInManager::Sources {
public:
    IPlugInInventory* Inventory() override { return &inventory; }
    IFxFactory* EngineFactory() override { return nullptr; }
    CDxPlugInInventory inventory;
};

TEST_F(PlugInManagersTest, TheProgramsListComesFromTheFilterMapper) {
    using platform::media::FilterPinType;
    const GUID video = guidOf("73646976-0000-0010-8000-00AA00389B71");
    const GUID pcm = guidOf("00000001-0000-0010-8000-00AA00389B71");
    // In each pin the flag tells an output from an input, followed by the major type and the
    // subtype. This filter has audio on both sides, which is what makes it an audio effect.
    ASSERT_EQ(platform::media::RegisterFilter(PmgClsid(1), u"Flanger", 0x200000,
                                              {{false, MEDIATYPE_Audio, GUID_NULL},
                                               {true, MEDIATYPE_Audio, pcm}}),
              S_OK);
    // An audio source (no input) and a video effect are not audio effects.
    ASSERT_EQ(platform::media::RegisterFilter(PmgClsid(2), u"Tone Source", 0x200000,
                                              {{true, MEDIATYPE_Audio, GUID_NULL}}),
              S_OK);
    ASSERT_EQ(platform::media::RegisterFilter(PmgClsid(3), u"Blur", 0x200000,
                                              {{false, video, GUID_NULL}, {true, video, GUID_NULL}}),
              S_OK);
    // A filter without a name is refused at registration, so it cannot turn up as a candidate.
    EXPECT_EQ(platform::media::RegisterFilter(PmgClsid(4), u"", 0, {}), E_INVALIDARG);

    PmgMapperSources program;
    CAudioPlugInManager m(&program);
    ASSERT_TRUE(m.EnumeratePlugIns());
    ASSERT_EQ(m.GetCount(), 1u);
    EXPECT_EQ(m.GetAt(0)->clsid, PmgClsid(1));
    EXPECT_EQ(m.GetAt(0)->name, u"Flanger");
    // The source and the video filter are dropped before the inventory, unlike an unnamed
    // candidate, which still reaches it.
    EXPECT_EQ(program.inventory.GetCount(), 1);

    EXPECT_EQ(platform::media::UnregisterFilter(PmgClsid(1)), S_OK);
    // Unregistering an unknown filter gives S_FALSE, which is a success code too, so only an exact
    // comparison tells the two outcomes apart.
    EXPECT_EQ(platform::media::UnregisterFilter(PmgClsid(1)), S_FALSE);
    // Each enumeration rebuilds the list from the start, so a removed filter disappears without
    // further steps.
    ASSERT_TRUE(m.EnumeratePlugIns());
    EXPECT_EQ(m.GetCount(), 0u);
}

}  // namespace

namespace {

// The gain library registered as a plug-in installs itself in the filter mapper: listed, then
// created by its class identifier as a plug-in instance.
TEST_F(PlugInManagersTest, ARegisteredPlugInLibraryIsListedAndCreated) {
    // Declared first and therefore destroyed last, after the manager and the instance that use the
    // library's code.
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << lib.error();
    // The entry point is found by its exported name, so the library must be loaded first; the null
    // check has to come before the call.
    auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);

    PmgMapperSources program;
    CAudioPlugInManager m(&program);
    ASSERT_TRUE(m.EnumeratePlugIns());
    const CPlugIn* listed = m.FindPlugInByClsid(CLSID_TestGainPlugin);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->name, u"Vexil Test Gain");
    EXPECT_EQ(listed->offline, 1);

    CDxPlugIn* raw = nullptr;
    const HRESULT hr = CDxPlugIn::Create(&raw, nullptr, listed->clsid, GUID_NULL, 0, GUID_NULL, 0,
                                         nullptr);
    // Takes ownership before any check runs, so a failing assertion cannot leak the instance.
    std::unique_ptr<CDxPlugIn> instance(raw);
    EXPECT_EQ(hr, S_OK);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance->HasFilter(), nullptr);
    // The instance is destroyed before its library is asked to unregister itself.
    instance.reset();

    auto unreg = lib.function<HRESULT (*)()>("DllUnregisterServer");
    ASSERT_NE(unreg, nullptr);
    EXPECT_EQ(unreg(), S_OK);
    ASSERT_TRUE(m.EnumeratePlugIns());
    EXPECT_EQ(m.FindPlugInByClsid(CLSID_TestGainPlugin), nullptr);
}

}  // namespace

namespace {

TEST_F(PlugInManagersTest, NewBlockSizesResizeTheInstancesPoolAndKeepItConnected) {
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << lib.error();
    auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    CDxPlugIn* raw = nullptr;
    ASSERT_EQ(CDxPlugIn::Create(&raw, nullptr, CLSID_TestGainPlugin, GUID_NULL, 0, GUID_NULL, 0,
                                nullptr),
              S_OK);
    std::unique_ptr<CDxPlugIn> instance(raw);
    // A new instance has to be connected first, because the rest of the test is about keeping that
    // connection.
    ASSERT_EQ(instance->Reconnect(), S_OK);
    ASSERT_TRUE(instance->IsConnected());
    std::uint32_t frames = 0, maxFrames = 0;
    ASSERT_EQ(instance->GetBlockSizes(&frames, &maxFrames), S_OK);
    // Setting the current sizes again must succeed and leave the connection alone.
    EXPECT_EQ(instance->SetBlockSizes(frames, maxFrames), S_OK);  // unchanged: nothing happens
    EXPECT_TRUE(instance->IsConnected());

    ASSERT_EQ(instance->SetBlockSizes(256, 256), S_OK);
    EXPECT_TRUE(instance->IsConnected());
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(instance->GetAllocator(&allocator), S_OK);
    // A second interface of the same allocator. It holds its own reference, so the one from
    // GetAllocator can be released right after the query.
    ComPtr<IAudMemAllocator> pool;
    ASSERT_EQ(allocator->QueryInterface(platform::com::uuidof<IAudMemAllocator>(),
                                        platform::com::ppvArg(pool.GetAddressOf())),
              S_OK);
    allocator->Release();
    LONG largest = 0;
    ASSERT_EQ(pool->GetLargestBuffer(&largest), S_OK);
    // The pool follows the new block size: 256 plus 4 is 260, times 2 and times 4 gives 2080.
    EXPECT_EQ(largest, (256 + 4) * 2 * 4);
}

}  // namespace
