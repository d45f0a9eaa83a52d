// Typed key transfers of the settings-file base.
#include "audio/engine/ini/ini_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// Each test starts from a freshly written T.INI in its own temporary folder, with ini pointed at
// it by full path. The tests push values through Transfer, whose first argument chooses saving or
// loading and whose type argument is a type code or, when positive, a length in characters, then
// compare the results with the variables or with the raw file text. The folder is declared before
// ini, so it is built first and outlives it.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini.SetPath(platform::text::fromUtf8((home.path() / "T.INI").string()));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test can read the file. The values cover the edges: an empty key, text that is
        // no number, a number between blanks and junk, and one too large for 32 bits.
        std::ofstream(home.path() / "T.INI") << "[S]\nText=abcdefgh\nEmpty=\nFloat=1.500000\nBad="
                                                "x1\nNum=  -42junk\nBig=99999999999\n";
    }
    vexil_test::ScopedConfigFolder home;
    CIniFile ini;
};

TEST_F(IniFileTest, LoadConvertsByTypeAndTakesDefaultsForEmptyKeys) {
    WCHAR text[8] = {};
    EXPECT_TRUE(ini.Transfer(false, u"S", u"Text", 5, text, u"zz"));
    // The positive type 5 limits the copy, so "abcdefgh" arrives as its first five characters and
    // the default is not used.
    EXPECT_EQ(std::u16string(text, 5), u"abcde");

    std::int32_t v = 0;
    const std::int32_t def = 17;
    // A key that exists with nothing behind the equals sign counts as missing, so both calls give
    // 17.
    EXPECT_TRUE(ini.Transfer(false, u"S", u"Empty", CIniFile::kInt, &v, &def));
    EXPECT_EQ(v, 17);
    EXPECT_TRUE(ini.Transfer(false, u"S", u"Missing", CIniFile::kInt, &v, &def));
    EXPECT_EQ(v, 17);
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // -42junk" gives -42.
    EXPECT_TRUE(ini.Transfer(false, u"S", u"Num", CIniFile::kLong, &v, &def));
    EXPECT_EQ(v, -42);
    // 99999999999 does not fit 32 bits and ends at the largest value instead of wrapping.
    EXPECT_TRUE(ini.Transfer(false, u"S", u"Big", CIniFile::kLong, &v, &def));
    EXPECT_EQ(v, INT32_MAX);

    float f = 9.0f;
    const float fdef = 2.0f;
    EXPECT_TRUE(ini.Transfer(false, u"S", u"Float", CIniFile::kFloat, &f, &fdef));
    EXPECT_FLOAT_EQ(f, 1.5f);
    // The default replaces only empty or missing keys. "x1" is present but does not parse, so the
    // result is 0 and not the default 2.0.
    EXPECT_TRUE(ini.Transfer(false, u"S", u"Bad", CIniFile::kFloat, &f, &fdef));
    EXPECT_FLOAT_EQ(f, 0.0f);

    WCHAR dflt[8] = {u'q'};
    // The default obeys the length as well: "default-long" is cut to seven characters.
    EXPECT_TRUE(ini.Transfer(false, u"S", u"Empty", 7, dflt, u"default-long"));
    EXPECT_EQ(std::u16string(dflt, 7), u"default");
}

TEST_F(IniFileTest, SaveFormatsByTypeAndRefusesUnknownTypes) {
    const std::int32_t i = -5;
    // This lies above INT32_MAX, so formatting it as signed would write -294967296.
    const std::uint32_t u = 4000000000u;
    const float f = 0.25f;
    // Loading and saving share one non-const pointer, hence the cast. Saving must only read
    // through it, because the variable itself is const.
    EXPECT_TRUE(
        ini.Transfer(true, u"W", u"I", CIniFile::kInt, const_cast<std::int32_t*>(&i), nullptr));
    EXPECT_TRUE(
        ini.Transfer(true, u"W", u"U", CIniFile::kULong, const_cast<std::uint32_t*>(&u), nullptr));
    EXPECT_TRUE(ini.Transfer(true, u"W", u"F", CIniFile::kFloat, const_cast<float*>(&f), nullptr));
    WCHAR text[] = u"hello";
    // The length 10 is an upper bound: the text ends at its terminator, and just "hello" is
    // written.
    EXPECT_TRUE(ini.Transfer(true, u"W", u"T", 10, text, nullptr));
    std::int32_t untouched = 3;
    // A type code the class does not know is refused in both directions, leaving neither a key in
    // the file nor a change in the variable.
    EXPECT_FALSE(ini.Transfer(true, u"W", u"X", -6, &untouched, nullptr));
    EXPECT_FALSE(ini.Transfer(false, u"S", u"Num", -6, &untouched, &untouched));
    EXPECT_EQ(untouched, 3);

    std::ifstream in(home.path() / "T.INI");
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One search string for the whole section also pins the order of the keys and the six decimals
    // of the float.
    EXPECT_NE(all.find("[W]\nI=-5\nU=4000000000\nF=0.250000\nT=hello\n"), std::string::npos);
    EXPECT_EQ(all.find("X="), std::string::npos);
}

TEST(IniFilePath, ModuleNameTakesTheIniExtension) {
    EXPECT_EQ(CIniFile(u"/opt/vexil/vexil.bin").Path(), u"/opt/vexil/vexil.INI");
    // Only an existing extension is replaced; a name without one stays as it is, and a null name
    // gives an empty path.
    EXPECT_EQ(CIniFile(u"/opt/vexil/vexil").Path(), u"/opt/vexil/vexil");
    EXPECT_EQ(CIniFile(nullptr).Path(), u"");
    EXPECT_EQ(CIniFile().LoadOrSave(true), 1);
}

}  // namespace

namespace {

WIN32_FIND_DATAW IniFindEntry(const char16_t* name, DWORD creation, DWORD access, DWORD write) {
    WIN32_FIND_DATAW d{};
    std::u16string n(name);
    std::copy(n.begin(), n.end(), d.cFileName);
    // The first member of a FILETIME is its low half, so these small numbers order entries by the
    // low half alone.
    d.ftCreationTime = {creation, 0};
    d.ftLastAccessTime = {access, 0};
    d.ftLastWriteTime = {write, 0};
    return d;
}

// Reduces a comparison result to -1, 0 or 1, so that the tests depend on its sign and not on its
// size.
int IniSign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

TEST(IniFileFindData, ComparisonsOrderByNameWithoutCaseAndByEachTime) {
    const WIN32_FIND_DATAW a = IniFindEntry(u"Alpha.wav", 1, 9, 5);
    const WIN32_FIND_DATAW b = IniFindEntry(u"beta.wav", 2, 3, 5);
    const WIN32_FIND_DATAW upper = IniFindEntry(u"ALPHA.WAV", 1, 9, 5);
    struct Case {
        int (*compare)(const WIN32_FIND_DATAW&, const WIN32_FIND_DATAW&);
        int aToB;
    } cases[] = {{CompareFindDataName, -1},
                 {CompareFindDataCreationTime, -1},
                 {CompareFindDataAccessTime, 1},
                 {CompareFindDataWriteTime, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(IniSign(c.compare(a, b)), c.aToB);
        // Swapping the arguments must flip the sign, otherwise a sort using these functions would
        // have no consistent order.
        EXPECT_EQ(IniSign(c.compare(b, a)), -c.aToB);
    }
    EXPECT_EQ(CompareFindDataName(a, upper), 0);
    // The high half of the time outweighs the low half.
    WIN32_FIND_DATAW late = a;
    // High half 1 with low half 0 is 2^32 units, later than b's 5, although its low half is the
    // smaller one.
    late.ftLastWriteTime = {0, 1};
    EXPECT_GT(CompareFindDataWriteTime(late, b), 0);
}

TEST(IniFileFindData, CopyFindEntryStepsUntilTheSearchIsDone) {
    vexil_test::ScopedConfigFolder home;
    std::ofstream(home.path() / "one.wav") << "x";
    platform::FolderSearch search(platform::text::fromUtf8((home.path() / "*.wav").string()));
    WIN32_FIND_DATAW out = IniFindEntry(u"keep", 0, 0, 0);
    ASSERT_TRUE(CopyFindEntry(search, out));
    EXPECT_EQ(std::u16string(out.cFileName), u"one.wav");
    // The single match was used up by the first call. The second one reports the end and must
    // leave the entry as it was.
    EXPECT_FALSE(CopyFindEntry(search, out));
    EXPECT_EQ(std::u16string(out.cFileName), u"one.wav");
}

namespace {

TEST_F(IniFileTest, TransfersBetweenBeginAndEndReadOnceAndWriteOnce) {
    ini.BeginTransfers();
    std::int32_t value = 7;
    ini.Transfer(true, u"S", u"Added", CIniFile::kInt, &value, nullptr);
    ini.BeginTransfers();  // nested: only the outer pair writes
    // Null text removes the key, here from the open copy only.
    ini.WriteText(u"S", u"Text", nullptr);
    EXPECT_TRUE(ini.EndTransfers());
    // A change made meanwhile by someone else is not seen by the open copy...
    std::ofstream(home.path() / "T.INI", std::ios::app) << "[Other]\nKey=1\n";
    EXPECT_EQ(ini.ReadText(u"Other", u"Key"), u"");
    EXPECT_EQ(ini.ReadText(u"S", u"Added"), u"7");
    // Reads the disk directly, since going through ini would show the open copy, which already has
    // the new key.
    std::ifstream before(home.path() / "T.INI");
    const std::string unchanged((std::istreambuf_iterator<char>(before)),
                                std::istreambuf_iterator<char>());
    EXPECT_EQ(unchanged.find("Added"), std::string::npos);
    // ...and the single write at the end replaces the file with the copy.
    EXPECT_TRUE(ini.EndTransfers());
    std::ifstream after(home.path() / "T.INI");
    const std::string written((std::istreambuf_iterator<char>(after)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("Text="), std::string::npos);
    EXPECT_NE(written.find("Added=7\n"), std::string::npos);
    EXPECT_EQ(ini.ReadText(u"S", u"Added"), u"7");
}

}  // namespace
