// User folders: defaults, fall-backs, normalising and saving under "UserPaths".
#include "foundation/settings/user_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "tests/foundation/settings_home.h"

namespace {

namespace fs = std::filesystem;

CString text(const fs::path& p) {
    return CString(platform::text::fromUtf8(p.string()));
}

void saveUserPath(const char16_t* name, const CString& folder) {
    CAppRegKey(u"UserPaths", 1, kRegRootCurrentUser, FALSE).SetString(name, folder);
}

class UserPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = home_.path() / "work";
        audio_ = home_.path() / "audio";
        fs::create_directories(work_);
        fs::create_directories(audio_);
        std::ofstream(work_ / "song.vxp") << "x";
    }
    vexil_test::ScopedSettingsHome home_;
    fs::path work_;
    fs::path audio_;
    const CString program_ = foundation::ProgramFolder();
};

TEST_F(UserPathTest, ProgramFolderIsAnExistingFolder) {
    CString p = program_;
    EXPECT_FALSE(p.IsEmpty());
    EXPECT_TRUE(foundation::IsExistingFolder(p));
}

// The application's thirteen folders with their parents, as the shell makes them.
TEST_F(UserPathTest, ThirteenFoldersFallBackThroughTheirParents) {
    saveUserPath(u"WrkFolder", text(work_));
    saveUserPath(u"WavFileFolder", text(audio_));
    saveUserPath(u"GrooveFolder", text(home_.path() / "deleted"));  // never existed

    const struct {
        const char16_t* name;
        int parent;    // index into the table, -1 for the program's folder
        int expected;  // 0 program, 1 work, 2 audio
    } table[] = {
        {u"WrkFolder", -1, 1},     {u"TplFolder", 0, 1},      {u"QemFolder", 0, 1},
        {u"LayoutFolder", 0, 1},   {u"WavFileFolder", -1, 2}, {u"VideoFileFolder", 4, 2},
        {u"SysxFileFolder", 0, 1}, {u"PlayListFolder", 0, 1}, {u"GrooveFolder", 0, 1},
        {u"PanelFolder", 0, 1},    {u"HelpFolder", -1, 0},    {u"PatternFolder", -1, 0},
        {u"DrumMapFolder", -1, 0},
    };
    std::vector<std::unique_ptr<CUserPath>> paths;
    for (const auto& row : table) {
        const CUserPath* parent = row.parent < 0 ? nullptr : paths[row.parent].get();
        paths.push_back(std::make_unique<CUserPath>(0, row.name, parent));
    }
    const CString expected[] = {program_, text(work_), text(audio_)};
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(platform::text::toUtf8(table[i].name));
        EXPECT_EQ(expected[table[i].expected], paths[i]->GetPath());
        EXPECT_EQ(paths[i]->GetPath(), paths[i]->GetCurrentPath());
    }
}

TEST_F(UserPathTest, DeletedSavedFolderLoadsAsTheDefault) {
    const fs::path gone = home_.path() / "gone";
    fs::create_directories(gone);
    saveUserPath(u"WrkFolder", text(work_));
    saveUserPath(u"TplFolder", text(gone));
    fs::remove(gone);

    CUserPath wrk(0, u"WrkFolder", nullptr);
    CUserPath tpl(0, u"TplFolder", &wrk);
    EXPECT_EQ(text(work_), tpl.GetPath());

    saveUserPath(u"WrkFolder", text(gone));
    CUserPath wrkAgain(0, u"WrkFolder", nullptr);
    EXPECT_EQ(program_, wrkAgain.GetPath());
}

TEST_F(UserPathTest, SetPathNormalisesAndSavesOnlyWhenAsked) {
    const struct {
        CString given;
        CString expected;
    } cases[] = {
        {text(work_ / "song.vxp"), text(work_)},                // a file keeps its folder
        {text(work_) + u"/", text(work_)},                      // trailing '/' dropped
        {CString(u"  ") + text(audio_) + u"  ", text(audio_)},  // blanks trimmed
        {CString(u"/"), CString(u"/")},                         // the root keeps its '/'
        {text(home_.path() / "none" / "x"), program_},          // nothing left: program folder
        {CString(u""), program_},
    };
    CUserPath path(0, u"WrkFolder", nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.given.str()));
        path.SetPath(c.given, FALSE);
        EXPECT_EQ(c.expected, path.GetPath());
        EXPECT_EQ(c.expected, path.GetCurrentPath());
    }
    // Nothing was saved so far.
    CString stored;
    CAppRegKey(u"UserPaths", 0, kRegRootCurrentUser, FALSE).GetString(u"WrkFolder", u"-", &stored);
    EXPECT_EQ(CString(u"-"), stored);

    path.SetPath(text(audio_), TRUE);
    CAppRegKey(u"UserPaths", 0, kRegRootCurrentUser, FALSE).GetString(u"WrkFolder", u"-", &stored);
    EXPECT_EQ(text(audio_), stored);
    EXPECT_EQ(text(audio_), CUserPath(0, u"WrkFolder", nullptr).GetPath());
}

TEST_F(UserPathTest, CurrentPathChangesWithoutSaving) {
    CUserPath path(0, u"WavFileFolder", nullptr);
    path.SetPath(text(work_), TRUE);
    path.SetCurrentPath(text(audio_ / "take.wav"));
    EXPECT_EQ(text(audio_), path.GetCurrentPath());
    EXPECT_EQ(text(work_), path.GetPath());
    EXPECT_EQ(text(work_), CUserPath(0, u"WavFileFolder", nullptr).GetCurrentPath());
}

}  // namespace
