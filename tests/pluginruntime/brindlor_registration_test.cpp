// Registration of the classes a module added: the keys written for each kind, the filter
// mapper's entry, unregistration, RegisterAX (which leaves the tables as they were), and the
// deletion of key trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "midi/host/plugin_lists.h"
#include "platform/com/guid.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "pluginruntime/registration.h"
#include "tests/pluginruntime/brindlor_test_rig.h"
#include "tests/support/plugins/brindlor_test_plugins.h"

namespace {

using namespace brindlor_test;

// Path relative to HKEY_CLASSES_ROOT: root, backslash, formatted class id, then `below`, which
// must bring its own leading backslash, as in u"\\InprocServer32".
std::u16string BrKey(const WCHAR* root, const CLSID& clsid, const char16_t* below = u"") {
    return std::u16string(root) + u"\\" + platform::com::formatGuidW(clsid) + below;
}

// Any failure to open the key for reading counts as absent, not just a missing key.
bool BrKeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The names of a key's values, in the store's order (the default value as "").
std::vector<std::u16string> BrValueNames(const std::u16string& path) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256] = {};
        // In and out parameter: RegEnumValueW replaces the capacity with the length of the name,
        // so it is set afresh on each pass.
        DWORD chars = 256;
        if (RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name);
    }
    RegCloseKey(key);
    return names;
}

// Reads a text value; a null name means the key's default value. The two marker texts let a failed
// comparison show whether the key was missing or the value was absent or not REG_SZ.
std::u16string BrText(const std::u16string& path, const WCHAR* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return u"<no key>";
    WCHAR text[512] = {};
    DWORD bytes = sizeof text;
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text),
                                     &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(text) : u"<no text>";
}

// Reads a REG_DWORD. 0xFFFFFFFF stands for a missing key, a missing value or another type, so it
// cannot be used as an expected number.
DWORD BrNumber(const std::u16string& path, const WCHAR* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    DWORD value = 0;
    DWORD bytes = sizeof value;
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                     &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD ? value : 0xFFFFFFFF;
}

// Loads the plug-in module and calls its registration entry points directly. The keys go into a
// store that outlasts the test object, so TearDown unregisters even when an assertion ended the
// test early.
class BrindlorRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.load(std::filesystem::absolute(VEXIL_BRINDLOR_PLUGINS_LIBRARY)))
            << module.error();
        reg = module.function<HRESULT (*)()>("DllRegisterServer");
        unreg = module.function<HRESULT (*)()>("DllUnregisterServer");
        ASSERT_NE(reg, nullptr);
        ASSERT_NE(unreg, nullptr);
    }
    void TearDown() override {
        // Null if SetUp failed before the lookup or the test unloaded the module. The result is
        // ignored because the test may have unregistered already.
        if (unreg)
            unreg();
    }

    // Must stay loaded while reg and unreg are in use, since both point into its code.
    platform::DynamicLibrary module;
    HRESULT (*reg)() = nullptr;
    HRESULT (*unreg)() = nullptr;
};

TEST_F(BrindlorRegistrationTest, EachClassIsAServerOfItsModuleAndListedByKind) {
    ASSERT_EQ(reg(), S_OK);
    struct Case {
        CLSID clsid;
        const char16_t* name;
    };
    for (const Case& c : {Case{CLSID_BrindlorTestGain, kBrindlorTestGainName},
                          Case{CLSID_BrindlorTestSynth, kBrindlorTestSynthName}}) {
        EXPECT_EQ(BrText(BrKey(u"CLSID", c.clsid), nullptr), c.name);
        // The server path must be the file that holds the entry point itself, so the expected
        // value is looked up from the address of reg rather than from the path given to load.
        EXPECT_EQ(platform::text::toUtf8(BrText(BrKey(u"CLSID", c.clsid, u"\\InprocServer32"),
                                                nullptr)),
                  platform::modulePathOf(reinterpret_cast<const void*>(reg)).string());
        EXPECT_EQ(BrText(BrKey(u"CLSID", c.clsid, u"\\InprocServer32"), u"ThreadingModel"),
                  u"Both");
        // In the filter mapper: merit 0x200000, an audio input and an audio output.
        const std::u16string filter = BrKey(u"Filter", c.clsid);
        EXPECT_EQ(BrNumber(filter, u"Merit"), 0x200000u);
        EXPECT_TRUE(BrKeyExists(filter + u"\\Pins\\0"));
        EXPECT_TRUE(BrKeyExists(filter + u"\\Pins\\1"));
        // Pins are numbered from 0, so the absence of 2 proves there are exactly the two.
        EXPECT_FALSE(BrKeyExists(filter + u"\\Pins\\2"));
    }

    // The effect under the effects' list with its texts; the synth only under the synths',
    // where its null texts leave only the help topic.
    const std::u16string effect = BrKey(u"QuorvanePlugIns", CLSID_BrindlorTestGain);
    EXPECT_EQ(BrText(effect, u"Description"),
              platform::text::fromAnsi(kBrindlorTestGainDescription));
    EXPECT_EQ(BrText(effect, u"HelpFilePath"), platform::text::fromAnsi(kBrindlorTestGainHelp));
    EXPECT_EQ(BrNumber(effect, u"HelpFileTopic"), kBrindlorTestGainTopic);
    EXPECT_FALSE(BrKeyExists(BrKey(kSoftSynthKeyPath, CLSID_BrindlorTestGain)));
    const std::u16string synth = BrKey(kSoftSynthKeyPath, CLSID_BrindlorTestSynth);
    // Comparing the full list of names shows that null texts leave no value at all, not even an
    // empty one.
    EXPECT_EQ(BrValueNames(synth), std::vector<std::u16string>{u"HelpFileTopic"});
    EXPECT_EQ(BrNumber(synth, u"HelpFileTopic"), kBrindlorTestSynthTopic);
    EXPECT_FALSE(BrKeyExists(BrKey(u"QuorvanePlugIns", CLSID_BrindlorTestSynth)));

    ASSERT_EQ(unreg(), S_OK);
    // The filter keys had Pins subkeys, so unregistering has to remove whole trees here.
    for (const CLSID& clsid : {CLSID_BrindlorTestGain, CLSID_BrindlorTestSynth}) {
        EXPECT_FALSE(BrKeyExists(BrKey(u"CLSID", clsid)));
        EXPECT_FALSE(BrKeyExists(BrKey(u"Filter", clsid)));
    }
    EXPECT_FALSE(BrKeyExists(effect));
    EXPECT_FALSE(BrKeyExists(synth));
}

TEST_F(BrindlorRegistrationTest, APageGetsItsServerKeysOnlyAndOnlyItsOwnModulesClassesAreWritten) {
    // Classes added by this executable are not the module's: its registration leaves them out.
    static BtPageFactory page(BtClsid(0x9A6E, 4));
    // Static, like the factories, because nothing in this test takes them out of the table before
    // it returns.
    static BtScript script;
    static BtFactory<IInPlaceFactory> local(BtClsid(0x9A6F, 4), &script);
    ASSERT_EQ(CActiveMovieManager::AddFactory(&page), S_OK);
    ASSERT_EQ(CActiveMovieManager::AddFactory(&local), S_OK);
    ASSERT_EQ(reg(), S_OK);
    EXPECT_FALSE(BrKeyExists(BrKey(u"CLSID", BtClsid(0x9A6E, 4))));
    EXPECT_FALSE(BrKeyExists(BrKey(u"CLSID", BtClsid(0x9A6F, 4))));

    // Registered for this executable, the page gets its class keys and nothing else.
    ASSERT_EQ(CActiveMovieManager::RegisterServer(&page), S_OK);
    EXPECT_EQ(BrText(BrKey(u"CLSID", BtClsid(0x9A6E, 4), u"\\InprocServer32"), u"ThreadingModel"),
              u"Both");
    EXPECT_FALSE(BrKeyExists(BrKey(u"Filter", BtClsid(0x9A6E, 4))));
    EXPECT_FALSE(BrKeyExists(BrKey(u"QuorvanePlugIns", BtClsid(0x9A6E, 4))));
    // Unlike the page, this in-place factory counts as an effect and gets an entry in the effects'
    // list.
    EXPECT_TRUE(BrKeyExists(BrKey(u"QuorvanePlugIns", BtClsid(0x9A6F, 4))));
    ASSERT_EQ(CActiveMovieManager::UnregisterServer(), S_OK);
    EXPECT_FALSE(BrKeyExists(BrKey(u"CLSID", BtClsid(0x9A6E, 4))));
}

TEST_F(BrindlorRegistrationTest, RegisterAXRunsTheModulesEntryPointAndLeavesTheTablesAsTheyWere) {
    static BtScript script;
    static BtFactory<IInPlaceFactory> local(BtClsid(0x7AB1, 5), &script);
    ASSERT_EQ(CActiveMovieManager::AddFactory(&local), S_OK);
    // RegisterAX has to load the module by itself, so the fixture's copy goes first. Both pointers
    // would then dangle; clearing them also keeps TearDown from calling into unloaded code.
    module.unload();
    reg = unreg = nullptr;

    // The result is a truth value, not an HRESULT: 0 when the file cannot be loaded or has no
    // entry point to run, 1 on success.
    EXPECT_EQ(RegisterAX("/nonexistent/module.so"), 0);
    EXPECT_EQ(RegisterAX(VEXIL_NO_ENTRY_LIBRARY), 0);
    const std::string path = std::filesystem::absolute(VEXIL_BRINDLOR_PLUGINS_LIBRARY).string();
    EXPECT_EQ(RegisterAX(path.c_str()), 1);
    EXPECT_TRUE(BrKeyExists(BrKey(u"QuorvanePlugIns", CLSID_BrindlorTestGain)));

    // This executable's class is still served after the module went again.
    BtRig rig;
    // Building a graph around the class proves more than finding it in a table: its factory must
    // still create a working filter.
    EXPECT_TRUE(rig.Build(BtClsid(0x7AB1, 5), BtAudioType(WAVE_FORMAT_PCM, 2, 44100, 16)));
    // With unreg null TearDown does nothing, so the list entries written by RegisterAX are deleted
    // by hand.
    DeleteRegKeyTree(HKEY_CLASSES_ROOT, BrKey(u"QuorvanePlugIns", CLSID_BrindlorTestGain).c_str());
    DeleteRegKeyTree(HKEY_CLASSES_ROOT, BrKey(kSoftSynthKeyPath, CLSID_BrindlorTestSynth).c_str());
}

TEST(BrindlorKeyTreeTest, ATreeIsDeletedInnermostFirst) {
    // The store refuses to delete a key that still has subkeys, so the tree can only go
    // from the inside out.
    HKEY leaf = nullptr;
    // RegCreateKeyExW makes the missing parents as well, so this one call creates BrTree, Middle
    // and Leaf.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"BrTree\\Middle\\Leaf", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &leaf, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    // A value in the innermost key checks that keys holding data are deleted too, not just empty
    // ones.
    RegSetValueExW(leaf, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(leaf);
    HKEY side = nullptr;
    // A second branch of another depth: the deletion must go on to siblings after it has finished
    // with Middle and Leaf.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"BrTree\\Side", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &side, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(side);
    // Confirms the premise. If the plain call could delete a key with subkeys, the check below
    // would say nothing about the order.
    ASSERT_NE(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"BrTree"), ERROR_SUCCESS);

    EXPECT_EQ(DeleteRegKeyTree(HKEY_CLASSES_ROOT, u"BrTree"), ERROR_SUCCESS);
    EXPECT_FALSE(BrKeyExists(u"BrTree"));
    // A key that is not there: the opening's error, unchanged.
    EXPECT_EQ(DeleteRegKeyTree(HKEY_CLASSES_ROOT, u"BrTree"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
