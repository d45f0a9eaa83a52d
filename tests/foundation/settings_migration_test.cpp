// First-run copy of an earlier installation's settings and the recent-file
// list rename.
#include "foundation/settings/settings_migration.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/settings/reg_key.h"
#include "tests/foundation/settings_home.h"

namespace {

const char16_t kOld3[] = u"Software\\Quorvane Music Software\\Vexil\\3.0";
const char16_t kOld2[] = u"Software\\Quorvane Music Software\\Vexil\\2.0";
const char16_t kOldXl[] = u"Software\\Quorvane Music Software\\Vexil XL\\1.0";
const char16_t kPresetGuid[] = u"{6B0298E5-C4B7-4AAF-90EF-B214D18F7654}";

bool appSubkeyExists(const char16_t* sub) {
    CAppRegKey key(sub, 0, kRegRootCurrentUser, FALSE);
    return key.IsOpen();
}

bool appKeyExists() {
    CRegKeyBase key(CString(GetAppRegKeyPath()), nullptr, 0, kRegRootCurrentUser, FALSE);
    return key.IsOpen();
}

// An earlier installation with settings, layout keys and an old-style
// recent file list.
void makeOldSettings(const char16_t* path, std::uint32_t marker) {
    CRegKeyBase root(CString(path), nullptr, 1, kRegRootCurrentUser, FALSE);
    root.SetDWord(u"Marker", marker);
    root.SetString(u"Wallpaper", u"/pictures/desk.bmp");
    CRegKeyBase(CString(path), u"Settings", 1, kRegRootCurrentUser, FALSE).SetDWord(u"Metro", 1);
    for (const char16_t* layout :
         {u"Open Views", u"Control Bar", u"Window Placements", u"TipOfTheDay", u"Tech Bulletins",
          u"ToolBars0.92-Bar0", u"ToolBars0.92-Bar7", u"ToolBars0.92-Bar20",
          u"ToolBars0.92-Summary", u"Colors"}) {
        CRegKeyBase(CString(path), layout, 1, kRegRootCurrentUser, FALSE).SetDWord(u"x", 1);
    }
    CRegKeyBase(CString(path), u"ToolBars0.92-Bar21", 1, kRegRootCurrentUser, FALSE)
        .SetDWord(u"x", 1);
    const std::u16string presets = std::u16string(u"Presets\\") + kPresetGuid;
    CRegKeyBase(CString(path), presets.c_str(), 1, kRegRootCurrentUser, FALSE).SetDWord(u"x", 1);
    CRegKeyBase(CString(path), u"Presets\\Reverbs", 1, kRegRootCurrentUser, FALSE)
        .SetDWord(u"x", 1);
    CRegKeyBase(CString(path), u"Recent Files List", 1, kRegRootCurrentUser, FALSE)
        .SetString(u"File1", u"/songs/one.vxp");
}

class SettingsMigrationTest : public ::testing::Test {
protected:
    vexil_test::ScopedSettingsHome home_;
};

TEST_F(SettingsMigrationTest, CopiesSettingsWithoutLayoutAndMovesTheRecentFileList) {
    makeOldSettings(kOld3, 3);
    CRegKeyBase(CString(kOld3), nullptr, 1, kRegRootLocalMachine, FALSE).SetDWord(u"Core", 2);
    ASSERT_TRUE(FindOldSettingsKey());

    EXPECT_TRUE(CopySettingsFromOldVersion());

    CAppRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
    ASSERT_TRUE(app.IsOpen());
    EXPECT_EQ(3u, app.GetDWord(u"Marker", 0));
    EXPECT_EQ(2u, app.GetDWord(u"Core", 0));
    CString wallpaper;
    app.GetString(u"Wallpaper", u"", &wallpaper);
    EXPECT_EQ(CString(u"/pictures/desk.bmp"), wallpaper);
    EXPECT_EQ(1u, CAppRegKey(u"Settings", 0, kRegRootCurrentUser, FALSE).GetDWord(u"Metro", 0));

    for (const char16_t* gone :
         {u"Open Views", u"Control Bar", u"Window Placements", u"TipOfTheDay", u"Tech Bulletins",
          u"ToolBars0.92-Bar0", u"ToolBars0.92-Bar7", u"ToolBars0.92-Bar20",
          u"ToolBars0.92-Summary", u"Colors", u"Recent Files List"}) {
        EXPECT_FALSE(appSubkeyExists(gone)) << platform::text::toUtf8(gone);
    }
    // Outside the known layout keys everything stays.
    EXPECT_TRUE(appSubkeyExists(u"ToolBars0.92-Bar21"));
    EXPECT_TRUE(appSubkeyExists(u"Presets\\Reverbs"));
    EXPECT_FALSE(appSubkeyExists((std::u16string(u"Presets\\") + kPresetGuid).c_str()));

    CString recent;
    CAppRegKey(u"Recent File List", 0, kRegRootCurrentUser, FALSE)
        .GetString(u"File1", u"", &recent);
    EXPECT_EQ(CString(u"/songs/one.vxp"), recent);

    // The earlier installation itself is left as it was.
    EXPECT_EQ(
        3u,
        CRegKeyBase(CString(kOld3), nullptr, 0, kRegRootCurrentUser, FALSE).GetDWord(u"Marker", 0));
}

TEST_F(SettingsMigrationTest, ExistingApplicationKeyIsLeftAlone) {
    makeOldSettings(kOld3, 3);
    CAppRegKey(nullptr, 1, kRegRootCurrentUser, FALSE).SetDWord(u"Marker", 4);
    EXPECT_TRUE(CopySettingsFromOldVersion());
    CAppRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(4u, app.GetDWord(u"Marker", 0));
    EXPECT_FALSE(appSubkeyExists(u"Settings"));
    EXPECT_FALSE(appSubkeyExists(u"Recent File List"));
}

TEST_F(SettingsMigrationTest, NothingToCopyReportsFalseAndCreatesNothing) {
    EXPECT_FALSE(FindOldSettingsKey());
    EXPECT_FALSE(CopySettingsFromOldVersion());
    EXPECT_FALSE(appKeyExists());
}

TEST_F(SettingsMigrationTest, NewestReleaseOfTheFirstListWins) {
    makeOldSettings(kOld2, 2);
    makeOldSettings(kOldXl, 9);
    makeOldSettings(kOld3, 3);
    EXPECT_TRUE(CopySettingsFromOldVersion());
    EXPECT_EQ(3u, CAppRegKey(nullptr, 0, kRegRootCurrentUser, FALSE).GetDWord(u"Marker", 0));
}

TEST_F(SettingsMigrationTest, SecondListCopiesWithoutCoreAndKeepsItsPresets) {
    makeOldSettings(kOldXl, 9);
    CRegKeyBase(CString(kOldXl), nullptr, 1, kRegRootLocalMachine, FALSE).SetDWord(u"Core", 2);
    EXPECT_TRUE(FindOldSettingsKey());
    EXPECT_TRUE(CopySettingsFromOldVersion());
    CAppRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(9u, app.GetDWord(u"Marker", 0));
    EXPECT_EQ(0xFFu, app.GetDWord(u"Core", 0xFF));
    EXPECT_TRUE(appSubkeyExists((std::u16string(u"Presets\\") + kPresetGuid).c_str()));
    EXPECT_FALSE(appSubkeyExists(u"Colors"));
}

TEST_F(SettingsMigrationTest, RecentFileListMovesOnlyWhenTheNewKeyIsMissing) {
    CAppRegKey(u"Recent Files List", 1, kRegRootCurrentUser, FALSE).SetString(u"File1", u"/a");
    CAppRegKey(u"Recent File List", 1, kRegRootCurrentUser, FALSE).SetString(u"File1", u"/b");
    MigrateRecentFileList(u"Recent Files List", u"Recent File List");
    CString value;
    CAppRegKey(u"Recent File List", 0, kRegRootCurrentUser, FALSE).GetString(u"File1", u"", &value);
    EXPECT_EQ(CString(u"/b"), value);
    EXPECT_TRUE(appSubkeyExists(u"Recent Files List"));

    // Missing old key: nothing happens, nothing is created.
    MigrateRecentFileList(u"No Such List", u"Renamed List");
    EXPECT_FALSE(appSubkeyExists(u"Renamed List"));
}

}  // namespace
