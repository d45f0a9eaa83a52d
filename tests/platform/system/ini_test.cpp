#include "platform/system/ini.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/text.h"
#include "tests/platform/system/write_file.h"
#include "tests/support/config_folder_fixture.h"

namespace {
namespace fs = std::filesystem;
using platform::ini::IniFile;
using platform::text::fromUtf8;
using platform::text::toUtf8;
using system_test::writeAll;

std::string readIniBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::u16string getString(const char16_t* section, const char16_t* key, const char16_t* def,
                         const char16_t* file, DWORD size = 512) {
    std::vector<WCHAR> buf(size + 1, u'#');
    DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), size, file);
    EXPECT_EQ(buf[n], 0) << "the result is terminated";
    EXPECT_EQ(buf[size], u'#') << "nothing is written past the buffer";
    return std::u16string(buf.data(), n);
}

class IniTest : public ::testing::Test {
protected:
    fs::path file(const char* name) const { return folder_.path() / name; }
    vexil_test::ScopedConfigFolder folder_;
};

// A file with everything a hand-edited INI file may hold: text before the
// first section, comments, blank lines, a line without '=', unknown sections,
// CRLF line ends and no line end at the very end.
const char kSample[] =
    "; options of the sequencer engine\r\n"
    "stray=before any section\r\n"
    "\r\n"
    "[Options]\r\n"
    "AskedCore = 1\r\n"
    "; a comment inside\r\n"
    "PumpDataMsec=500\r\n"
    "not a key line\r\n"
    "\r\n"
    "[Unknown Section]\r\n"
    "Whatever=kept as it is\r\n"
    "[Last]\r\n"
    "tail=no line end";

TEST_F(IniTest, WritesChangeOnlyTheirOwnLinesAndKeepEverythingElseByteForByte) {
    writeAll(file("ZRBSEQ.INI"), kSample);
    EXPECT_TRUE(WritePrivateProfileStringW(u"options", u"askedcore", u"2", u"ZRBSEQ.INI"));
    EXPECT_TRUE(WritePrivateProfileStringW(u"Options", u"MfxLookAhead", u"3840", u"ZRBSEQ.INI"));
    EXPECT_TRUE(WritePrivateProfileStringW(u"Last", u"more", u"x", u"ZRBSEQ.INI"));
    EXPECT_TRUE(WritePrivateProfileStringW(u"New", u"Key", u"v", u"ZRBSEQ.INI"));
    EXPECT_EQ(readIniBytes(file("ZRBSEQ.INI")),
              "; options of the sequencer engine\r\n"
              "stray=before any section\r\n"
              "\r\n"
              "[Options]\r\n"
              "AskedCore = 2\r\n"  // the spelling and spacing of the file stay
              "; a comment inside\r\n"
              "PumpDataMsec=500\r\n"
              "MfxLookAhead=3840\r\n"  // after the section's last key
              "not a key line\r\n"
              "\r\n"
              "[Unknown Section]\r\n"
              "Whatever=kept as it is\r\n"
              "[Last]\r\n"
              "tail=no line end\r\n"
              "more=x\r\n"
              "\r\n"
              "[New]\r\n"
              "Key=v\r\n");
    // Writing what is already there changes nothing.
    const std::string before = readIniBytes(file("ZRBSEQ.INI"));
    EXPECT_TRUE(WritePrivateProfileStringW(u"OPTIONS", u"PumpDataMsec", u"500", u"ZRBSEQ.INI"));
    EXPECT_EQ(readIniBytes(file("ZRBSEQ.INI")), before);
}

TEST_F(IniTest, ReadsFindNamesInAnyCaseAndOnlyInsideSections) {
    writeAll(file("a.ini"), kSample);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"Options", u"AskedCore", u"1"},
        {u"OPTIONS", u"askedcore", u"1"},
        {u"  options ", u" PUMPDATAMSEC\t", u"500"},
        {u"Last", u"tail", u"no line end"},
        {u"Options", u"stray", u"dflt"},           // above the first section
        {u"Options", u"not a key line", u"dflt"},  // no '='
        {u"Options", u"Whatever", u"dflt"},        // another section's key
        {u"Missing", u"AskedCore", u"dflt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getString(c.section, c.key, u"dflt", u"a.ini"), c.expected)
            << toUtf8(c.section) << "/" << toUtf8(c.key);
    }
}

TEST_F(IniTest, StringReadsTrimBlanksStripOnePairOfQuotesAndCutToTheBuffer) {
    writeAll(file("q.ini"),
             "[S]\n"
             "plain=  some text \t\n"
             "dq=\" spaced \"\n"
             "sq='single'\n"
             "mixed=\"not stripped'\n"
             "nested=\"\"inner\"\"\n"
             "one=\"\n"
             "empty=\n"
             "eq=a=b\n");
    struct Case {
        const char16_t* key;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"plain", u"some text"},  {u"dq", u" spaced "},
        {u"sq", u"single"},        {u"mixed", u"\"not stripped'"},
        {u"nested", u"\"inner\""}, {u"one", u"\""},
        {u"empty", u""},           {u"eq", u"a=b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getString(u"S", c.key, u"d", u"q.ini"), c.expected) << toUtf8(c.key);
    }
    // Cut to size - 1 characters, and the count says so.
    EXPECT_EQ(getString(u"S", u"plain", nullptr, u"q.ini", 5), u"some");
    // The default: null is empty; its trailing blanks go.
    EXPECT_EQ(getString(u"S", u"missing", nullptr, u"q.ini"), u"");
    EXPECT_EQ(getString(u"S", u"missing", u" dflt  ", u"q.ini"), u" dflt");
    EXPECT_EQ(getString(u"S", u"missing", u"abcdef", u"q.ini", 3), u"ab");
    // A missing file is all defaults.
    EXPECT_EQ(getString(u"S", u"plain", u"none", u"absent.ini"), u"none");
    WCHAR one[1] = {u'#'};
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"plain", u"", one, 0, u"q.ini"), 0u);
    EXPECT_EQ(one[0], u'#');
}

TEST(ProfileInt, ParsesLikeTheWindowsProfileReader) {
    struct Case {
        const char16_t* text;
        UINT expected;
    };
    const Case cases[] = {
        {u"42", 42},
        {u"  \t42", 42},
        {u"+7", 7},
        {u"-5", static_cast<UINT>(-5)},
        {u"12abc", 12},
        {u"1 2", 1},
        {u"abc", 0},
        {u"-", 0},
        {u"0x1F", 31},
        {u"0X1f", 31},
        {u"-0x10", static_cast<UINT>(-16)},
        {u"0x", 0},
        {u"0xZ", 0},
        {u"0x7fffffffG", 0x7FFFFFFF},
        {u"007", 7},
        {u"1.5", 1},
        {u"4294967295", 0xFFFFFFFF},
        {u"4294967296", 0},  // wraps like the unsigned result
        {u"\uFF11", 0},      // only ASCII digits count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ini::parseProfileInt(c.text), c.expected) << toUtf8(c.text);
    }
}

TEST_F(IniTest, IntegerReadsUseTheDefaultOnlyForAMissingOrEmptyValue) {
    writeAll(file("n.ini"), "[Options]\nPumpDataMsec = \"250\"\nEmpty=\nBlank=  \nWord=abc\n");
    EXPECT_EQ(GetPrivateProfileIntW(u"Options", u"pumpdatamsec", 500, u"n.ini"), 250u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Options", u"Missing", 500, u"n.ini"), 500u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Options", u"Empty", 500, u"n.ini"), 500u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Options", u"Blank", -3, u"n.ini"), static_cast<UINT>(-3));
    EXPECT_EQ(GetPrivateProfileIntW(u"Options", u"Word", 500, u"n.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Options", u"x", 9, u"no-such.ini"), 9u);
}

TEST_F(IniTest, NullValueDeletesTheKeyAndNullKeyTheSectionWithItsLines) {
    writeAll(file("d.ini"),
             "; head\n"
             "[A]\n"
             "k=1\n"
             "other=2\n"
             "K = 3\n"
             "[B]\n"
             "; about b\n"
             "x=1\n"
             "\n"
             "[a]\n"
             "k=4\n"
             "[C]\n"
             "y=2\n");
    // Every line of the key goes, in every section of that name, so the key
    // really reads as missing afterwards.
    EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"K", nullptr, u"d.ini"));
    EXPECT_EQ(getString(u"A", u"k", u"gone", u"d.ini"), u"gone");
    EXPECT_EQ(readIniBytes(file("d.ini")),
              "; head\n[A]\nother=2\n[B]\n; about b\nx=1\n\n[a]\n[C]\ny=2\n");

    EXPECT_TRUE(WritePrivateProfileStringW(u"b", nullptr, nullptr, u"d.ini"));
    EXPECT_EQ(readIniBytes(file("d.ini")), "; head\n[A]\nother=2\n[a]\n[C]\ny=2\n");
    EXPECT_TRUE(WritePrivateProfileStringW(u"A", nullptr, u"ignored", u"d.ini"));
    EXPECT_EQ(readIniBytes(file("d.ini")), "; head\n[C]\ny=2\n");

    // Deleting what is not there succeeds and creates no file.
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", nullptr, u"never.ini"));
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", nullptr, nullptr, u"never.ini"));
    EXPECT_FALSE(fs::exists(file("never.ini")));
}

TEST_F(IniTest, ListsSectionAndKeyNamesAsTerminatedStrings) {
    writeAll(file("l.ini"), "[One]\na=1\nB=2\n[two]\n[ONE]\nA=3\nc=4\n");
    EXPECT_EQ(getString(nullptr, nullptr, nullptr, u"l.ini"), std::u16string(u"One\0two\0", 8));
    WCHAR names[32];
    EXPECT_EQ(GetPrivateProfileSectionNamesW(names, 32, u"l.ini"), 8u);
    EXPECT_EQ(std::u16string(names, 9), std::u16string(u"One\0two\0\0", 9));
    EXPECT_EQ(getString(u"one", nullptr, nullptr, u"l.ini"), std::u16string(u"a\0B\0c\0", 6));
    EXPECT_EQ(getString(u"two", nullptr, nullptr, u"l.ini"), u"");
    // Cut short: size - 2 characters and two terminators.
    WCHAR cut[5];
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, nullptr, cut, 5, u"l.ini"), 3u);
    EXPECT_EQ(std::u16string(cut, 5), std::u16string(u"One\0\0", 5));
}

TEST_F(IniTest, WritingCreatesTheFileInTheConfigurationFolderOrAtAPath) {
    EXPECT_TRUE(WritePrivateProfileStringW(u"Options", u"AskedCore", u"1", u"ZRBSEQ.INI"));
    EXPECT_EQ(readIniBytes(file("ZRBSEQ.INI")), "[Options]\nAskedCore=1\n");

    fs::create_directory(file("sub"));
    const std::u16string path = fromUtf8(file("sub").string()) + u"/AUD.INI";
    EXPECT_TRUE(WritePrivateProfileStringW(u"Audio", u"DataDir", u"/data", path.c_str()));
    EXPECT_EQ(getString(u"audio", u"datadir", nullptr, path.c_str()), u"/data");
    EXPECT_EQ(platform::ini::resolveProfilePath(u"X.INI"), file("X.INI"));
    EXPECT_EQ(platform::ini::resolveProfilePath(u"rel/X.INI"), fs::path("rel/X.INI"));

    // A folder that does not exist is not made up.
    const std::u16string nowhere = fromUtf8(file("nowhere").string()) + u"/x.ini";
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", nowhere.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"v", u"x.ini"));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", u""));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", nullptr));
}

TEST_F(IniTest, RefusesWhatWouldNotReadBackAndLeavesTheFileAlone) {
    writeAll(file("r.ini"), "[S]\nk=1\n");
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    };
    const Case cases[] = {
        {u"S", u"k", u"two\nlines"}, {u"S", u"k", u"cr\rhere"}, {u"S", u"a=b", u"v"},
        {u"S", u"", u"v"},           {u"S", u"  ", u"v"},       {u"S", u";c", u"v"},
        {u"S", u"[x", u"v"},         {u"S]", u"k", u"v"},       {u"S\n", u"k", u"v"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, u"r.ini"))
            << toUtf8(c.section) << "/" << toUtf8(c.key) << "/" << toUtf8(c.value);
    }
    EXPECT_EQ(readIniBytes(file("r.ini")), "[S]\nk=1\n");

    // A file that cannot be read whole is never overwritten.
    fs::create_directory(file("dir.ini"));
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", u"dir.ini"));
    EXPECT_TRUE(fs::is_directory(file("dir.ini")));
}

TEST_F(IniTest, ReadsUtf8OrWindows1252AndKeepsTheFileInItsEncoding) {
    // UTF-8 with a byte order mark.
    writeAll(file("u.ini"), "\xEF\xBB\xBF[S\xC3\xA9]\nname=Ren\xC3\xA9\n");
    EXPECT_EQ(getString(u"S\u00c9", u"NAME", nullptr, u"u.ini"), u"Ren\u00e9");
    EXPECT_TRUE(WritePrivateProfileStringW(u"s\u00e9", u"k", u"\u20ac", u"u.ini"));
    EXPECT_EQ(readIniBytes(file("u.ini")),
              "\xEF\xBB\xBF[S\xC3\xA9]\nname=Ren\xC3\xA9\nk=\xE2\x82\xAC\n");

    // Not valid UTF-8: Windows-1252, and new text is written in it too.
    writeAll(file("w.ini"), "[S]\nname=Ren\xE9\n");
    EXPECT_EQ(getString(u"S", u"name", nullptr, u"w.ini"), u"Ren\u00e9");
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"\u20ac", u"w.ini"));
    EXPECT_EQ(readIniBytes(file("w.ini")), "[S]\nname=Ren\xE9\nk=\x80\n");
    // Text 1252 cannot hold moves the whole file to UTF-8 without loss.
    EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"\u0416", u"w.ini"));
    EXPECT_EQ(readIniBytes(file("w.ini")), "[S]\nname=Ren\xC3\xA9\nk=\xD0\x96\n");
    EXPECT_EQ(getString(u"S", u"name", nullptr, u"w.ini"), u"Ren\u00e9");
}

TEST_F(IniTest, AWindows1252FileStaysOneWhenItsOnlyNonUtf8BytesAreWrittenAway) {
    // "accent" holds C3 A9, which is "\u00c3\u00a9" in Windows-1252 but would be
    // "\u00e9" in UTF-8; the E9 of "name" alone shows the file is not UTF-8.
    const std::string keep = "[Keep]\r\naccent=\xC3\xA9\r\n";
    const std::string original = keep + "[S]\r\nname=Ren\xE9\r\nother=1\r\n";
    struct Case {
        const char* what;
        const char16_t* key;    // null: the section goes
        const char16_t* value;  // null: the key goes
        std::string body;       // the file after the write, but for a marker line
    };
    const Case cases[] = {
        {"value replaced", u"name", u"Rene", keep + "[S]\r\nname=Rene\r\nother=1\r\n"},
        {"key removed", u"name", nullptr, keep + "[S]\r\nother=1\r\n"},
        {"section removed", nullptr, nullptr, keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAll(file("w.ini"), original);
        ASSERT_TRUE(WritePrivateProfileStringW(u"S", c.key, c.value, u"w.ini"));
        EXPECT_EQ(getString(u"Keep", u"accent", nullptr, u"w.ini"), u"\u00c3\u00a9");
        // Every other line byte for byte, below one added comment line.
        const std::string now = readIniBytes(file("w.ini"));
        ASSERT_GE(now.size(), c.body.size());
        EXPECT_EQ(now.substr(now.size() - c.body.size()), c.body);
        const std::string added = now.substr(0, now.size() - c.body.size());
        EXPECT_EQ(added.front(), ';');
        EXPECT_EQ(added.find("\r\n"), added.size() - 2) << added;

        // Later writes keep the encoding and add nothing more.
        ASSERT_TRUE(WritePrivateProfileStringW(u"Keep", u"more", u"caf\u00e9", u"w.ini"));
        EXPECT_EQ(getString(u"Keep", u"accent", nullptr, u"w.ini"), u"\u00c3\u00a9");
        EXPECT_EQ(getString(u"Keep", u"more", nullptr, u"w.ini"), u"caf\u00e9");
        EXPECT_EQ(readIniBytes(file("w.ini")).substr(0, added.size() + keep.size()), added + keep);
    }

    // Nothing to protect once the file is plain ASCII: no marker.
    writeAll(file("a.ini"), "[S]\nname=Ren\xE9\n");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"name", u"Rene", u"a.ini"));
    EXPECT_EQ(readIniBytes(file("a.ini")), "[S]\nname=Rene\n");
}

TEST(IniFileParse, DamagedTextReadsAsFarAsItIsSound) {
    std::string text = "[S]\na=1\n";
    text += std::string("\x00\xFF\xFE[\x01=\x02\n", 8);  // binary garbage
    text += "long=" + std::string(1 << 20, 'x') + "\n";  // a very long line
    text += "b=2\n[T\n";                                 // header without ']'
    text += "c=3";                                       // no line end
    IniFile f = IniFile::fromBytes(text);
    EXPECT_EQ(f.value(u"S", u"a"), u"1");
    EXPECT_EQ(f.value(u"S", u"long")->size(), 1u << 20);
    EXPECT_EQ(f.value(u"S", u"b"), u"2");
    EXPECT_EQ(f.value(u"T", u"c"), u"3");
    EXPECT_EQ(f.bytes(), text);

    // Cut at every offset: no crash, and every key that was whole reads right.
    const std::string sample = kSample;
    for (size_t cut = 0; cut <= sample.size(); ++cut) {
        const std::string prefix = sample.substr(0, cut);
        IniFile g = IniFile::fromBytes(prefix);
        EXPECT_EQ(g.bytes(), prefix);
        if (prefix.find("PumpDataMsec=500\r") != std::string::npos) {
            EXPECT_EQ(g.value(u"Options", u"PumpDataMsec"), u"500") << cut;
        }
        if (cut == sample.size()) {
            EXPECT_EQ(g.value(u"Last", u"tail"), u"no line end");
        }
    }
}

TEST_F(IniTest, ConcurrentWritersToOneFileLoseNoUpdate) {
    constexpr int kThreads = 4;
    constexpr int kKeys = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int k = 0; k < kKeys; ++k) {
                std::u16string key = fromUtf8("t" + std::to_string(t) + "k" + std::to_string(k));
                WritePrivateProfileStringW(u"S", key.c_str(), u"v", u"c.ini");
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    IniFile f(file("c.ini"));
    EXPECT_EQ(f.keyNames(u"S").size(), static_cast<size_t>(kThreads * kKeys));
}

}  // namespace
