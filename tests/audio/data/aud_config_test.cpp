// The audio-data settings of section "Aud" and the resolution of the
// audio-data and picture folders, on real files in a fresh configuration
// folder.
#include "audio/data/aud_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "audio/data/aud_prompt.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/samples/sample_settings.h"
#include "platform/system/registry.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

class ConfigFakePrompt final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR* title, std::u16string& folder) override {
        browseTitles.push_back(title);
        browseStart = folder;
        if (pick.empty()) {
            return false;
        }
        folder = pick;
        return true;
    }
    void ShowMessage(const WCHAR* caption, const WCHAR* text, std::uint32_t icon,
                     std::int32_t) override {
        captions.push_back(caption);
        texts.push_back(text);
        icons.push_back(icon);
    }
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return false; }
    void Beep() override {}
    std::u16string pick;
    std::u16string browseStart;
    std::vector<std::u16string> browseTitles, captions, texts;
    std::vector<std::uint32_t> icons;
};

class AudConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAudUserPrompt(&prompt);
    }
    void TearDown() override { SetAudUserPrompt(nullptr); }

    fs::path Ini() const { return home.path() / "AUD.INI"; }
    void WriteIni(const std::string& text) const { std::ofstream(Ini(), std::ios::binary) << text; }
    std::string ReadIni() const {
        std::ifstream in(Ini(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::u16string Home(const char* sub) const {
        return platform::text::fromUtf8((home.path() / sub).string());
    }

    vexil_test::ScopedConfigFolder home;
    ConfigFakePrompt prompt;
    CAudConfig config;
};

TEST_F(AudConfigTest, LoadAppliesDefaultsAndLimits) {
    struct Case {
        const char* line;
        std::int32_t CAudConfig::*field;
        std::int32_t loaded;
    };
    const Case cases[] = {
        {"", &CAudConfig::diskBufSize, 128},
        {"DiskBufSize=0\n", &CAudConfig::diskBufSize, 64},
        {"DiskBufSize=\n", &CAudConfig::diskBufSize, 128},
        {"DiskRecBufSize=-3\n", &CAudConfig::diskRecBufSize, 64},
        {"ZeroFillDB=20\n", &CAudConfig::zeroFillDB, 60},
        {"ZeroFillDB=500\n", &CAudConfig::zeroFillDB, 300},
        {"DefaultEqPosition=7\n", &CAudConfig::defaultEqPosition, 0},
        {"DefaultEqPosition=1\n", &CAudConfig::defaultEqPosition, 1},
        {"PicCacheZoom=0\n", &CAudConfig::picCacheZoom, 128},
        {"PicCacheLevels=-1\n", &CAudConfig::picCacheLevels, 2},
        {"RecPreAllocSeconds=-1\n", &CAudConfig::recPreAllocSeconds, 240},
        {"RecPreAllocSeconds=0\n", &CAudConfig::recPreAllocSeconds, 0},
        {"", &CAudConfig::copyOnImport, 1},
        {"", &CAudConfig::flushMultiple, 1},
        {"VolMethod=2\n", &CAudConfig::volMethod, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteIni(std::string("[Aud]\n") + c.line);
        CAudConfig fresh;
        ASSERT_EQ(fresh.LoadOrSave(false), 1);
        EXPECT_EQ(fresh.*c.field, c.loaded);
    }
}

TEST_F(AudConfigTest, ZeroFillThresholdAndSampleSettingsFollowTheLoad) {
    WriteIni("[Aud]\nZeroFillDB=20\nZeroFillMethod=3\nDitherAlgorithm=1\n");
    ASSERT_EQ(config.LoadOrSave(false), 1);
    EXPECT_FLOAT_EQ(config.zeroFillThreshold, 0.001f);
    EXPECT_DOUBLE_EQ(GetZeroFillDb(), 60.0);
    EXPECT_EQ(GetZeroFillMethod(), 3);
    EXPECT_EQ(GetDitherAlgorithm(), 1);
    // A value set out of range is mended on save as well.
    config.zeroFillDB = 1000;
    config.LoadOrSave(true);
    EXPECT_NE(ReadIni().find("ZeroFillDB=300"), std::string::npos);
    EXPECT_NEAR(config.zeroFillThreshold, 1e-15f, 1e-20f);
    SetZeroFillDb(300);
    SetZeroFillMethod(2);
    SetDitherAlgorithm(4);
}

TEST_F(AudConfigTest, EmptyDataDirResolvesToTheProgramFolderAndIsWrittenBack) {
    WriteIni("; kept\n[Other]\nKey=Value\n[Aud]\nDataDir=\nDiskBufSize=0\n");
    ASSERT_EQ(config.LoadOrSave(false), 1);
    EXPECT_EQ(config.dataDir, Home("Audio Data"));
    EXPECT_EQ(config.pictureDir, Home("Picture Cache"));
    EXPECT_TRUE(fs::is_directory(home.path() / "Audio Data"));
    EXPECT_TRUE(fs::is_directory(home.path() / "Picture Cache"));
    const std::string ini = ReadIni();
    EXPECT_NE(ini.find("DataDir=" + (home.path() / "Audio Data").string()), std::string::npos);
    EXPECT_EQ(ini.find("DiskBufSize=64"), std::string::npos);  // a load writes only folders
    EXPECT_EQ(ini.rfind("; kept\n[Other]\nKey=Value\n[Aud]\n", 0), 0u);
    EXPECT_TRUE(prompt.texts.empty());
}

TEST_F(AudConfigTest, ProjectDirOfTheRegistryLeadsTheDefaultFolder) {
    const fs::path projects = home.path() / "projects";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvane Music Software", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string value = platform::text::fromUtf8(projects.string());
    ASSERT_EQ(
        RegSetValueExW(key, u"ProjectDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
        ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(config.LoadOrSave(false), 1);
    EXPECT_EQ(config.dataDir, value + u"/Audio Data");
    EXPECT_TRUE(fs::is_directory(projects / "Audio Data"));
}

TEST_F(AudConfigTest, FolderKeepsItsCaseAndLosesATrailingSlash) {
    const fs::path lower = home.path() / "mixed Case" / "takes";
    WriteIni("[Aud]\nDataDir=" + lower.string() + "/\n");
    ASSERT_EQ(config.LoadOrSave(false), 1);
    EXPECT_EQ(config.dataDir, platform::text::fromUtf8(lower.string()));
    EXPECT_TRUE(fs::is_directory(lower));
}

TEST_F(AudConfigTest, UncreatableFolderFallsBackAfterACancelledBrowser) {
    std::ofstream(home.path() / "plain-file") << "x";
    const std::string bad = (home.path() / "plain-file" / "audio").string();
    WriteIni("[Aud]\nDataDir=" + bad + "\n");
    ASSERT_EQ(config.LoadOrSave(false), 1);
    EXPECT_EQ(config.dataDir, Home("Audio Data"));
    ASSERT_EQ(prompt.browseTitles.size(), 1u);
    EXPECT_EQ(prompt.browseStart, platform::text::fromUtf8(bad));
    ASSERT_EQ(prompt.texts.size(), 1u);
    EXPECT_NE(prompt.texts[0].find(Home("Audio Data")), std::u16string::npos);
    EXPECT_EQ(prompt.captions[0], prompt.browseTitles[0]);
    EXPECT_EQ(prompt.icons[0], PROMPT_ICON_INFORMATION);
    EXPECT_NE(ReadIni().find("DataDir=" + (home.path() / "Audio Data").string()),
              std::string::npos);
}

TEST_F(AudConfigTest, UncreatableFolderTakesTheBrowsersChoice) {
    std::ofstream(home.path() / "plain-file") << "x";
    prompt.pick = Home("chosen");
    WriteIni("[Aud]\nDataDir=" + (home.path() / "plain-file" / "a").string() + "\n");
    ASSERT_EQ(config.LoadOrSave(false), 1);
    EXPECT_EQ(config.dataDir, Home("chosen"));
    EXPECT_TRUE(prompt.texts.empty());
}

TEST_F(AudConfigTest, SaveWritesEveryKeyAndLoadReadsThemBack) {
    config.LoadOrSave(false);
    config.diskBufSize = 256;
    config.panMethod = 2;
    config.defaultEqPosition = 1;
    config.LoadOrSave(true);
    CAudConfig again;
    ASSERT_EQ(again.LoadOrSave(false), 1);
    EXPECT_EQ(again.diskBufSize, 256);
    EXPECT_EQ(again.panMethod, 2);
    EXPECT_EQ(again.defaultEqPosition, 1);
    EXPECT_EQ(again.dataDir, config.dataDir);
}

}  // namespace
