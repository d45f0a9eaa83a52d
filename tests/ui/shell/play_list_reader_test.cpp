// The play list reader on hand-written files: paths with spaces, pauses of every sign and size,
// every kind of line end, overlong lines and Windows-1252 bytes. Each file is also read through
// every cut of its bytes, so that a read past a shorter end shows under the address sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/shell/play_list_reader.h"

namespace {

using play_list::kConfirm;
using play_list::kNoDelay;
using play_list::kSeconds;

std::vector<play_list::ParsedSong> Read(const std::string& text) {
    // Each read gets bytes of its own exact length.
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return play_list::ReadSongs(bytes);
}

struct Expected {
    std::u16string path;
    play_list::EDelayMode mode;
    std::int32_t delay;
};

void ExpectSongs(const std::string& text, const std::vector<Expected>& want) {
    const auto got = Read(text);
    ASSERT_EQ(got.size(), want.size()) << text;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].path.str(), want[i].path) << "entry " << i;
        EXPECT_EQ(got[i].mode, want[i].mode) << "entry " << i;
        EXPECT_EQ(got[i].delay, want[i].delay) << "entry " << i;
    }
}

TEST(PlayListReader, LinesGiveTheirPathsAndPauses) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Expected> want;
    } cases[] = {
        {"full path with spaces, then -1 and 0", "/home/me/My Songs/Live Set/First Song.qzp -1 0\n",
         {{u"/home/me/My Songs/Live Set/First Song.qzp", kConfirm, 0}}},
        {"bare name, 12 seconds", "second.wrk 12 0\n", {{u"second.wrk", kSeconds, 12}}},
        {"only a name", "third.mid", {{u"third.mid", kNoDelay, 0}}},
        {"last dot in a folder", "/songs/v1.2/final 5\n", {{u"/songs/v1.2/final", kSeconds, 5}}},
        {"after the path only a number counts", "/songs/v1.2/final take 5\n", {{u"/songs/v1.2/final", kNoDelay, 0}}},
        {"no dot at all is skipped", "no dot here 5\nkept.qzp\n", {{u"kept.qzp", kNoDelay, 0}}},
        {"zero is no pause", "a.qzp 0\n", {{u"a.qzp", kNoDelay, 0}}},
        {"text that is no number", "a.qzp soon\n", {{u"a.qzp", kNoDelay, 0}}},
        {"number with trailing text", "a.qzp 7s later\n", {{u"a.qzp", kSeconds, 7}}},
        {"white space around", " \t padded.qzb \t   42  \n", {{u"padded.qzb", kSeconds, 42}}},
        {"a tab does not end the path", "a.qzp\t9\n", {{u"a.qzp\t9", kNoDelay, 0}}},
        {"empty file", "", {}},
        {"only line ends", "\r\n\n\r\r", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSongs(c.text, c.want);
    }
}

TEST(PlayListReader, NumbersOfAnySizeSaturate) {
    // Any negative number asks for confirmation; a positive one beyond 32 bits is the longest
    // countdown, not a wrapped or negative one.
    ExpectSongs("a.qzp -1\nb.qzp -2147483649\nc.qzp -99999999999999999999999\n"
                "d.qzp 2147483647\ne.qzp 2147483648\nf.qzp 99999999999999999999999\ng.qzp 4294967297\n",
                {{u"a.qzp", kConfirm, 0},
                 {u"b.qzp", kConfirm, 0},
                 {u"c.qzp", kConfirm, 0},
                 {u"d.qzp", kSeconds, 2147483647},
                 {u"e.qzp", kSeconds, 2147483647},
                 {u"f.qzp", kSeconds, 2147483647},
                 {u"g.qzp", kSeconds, 2147483647}});
    EXPECT_EQ(play_list::ReadSaturatedInt(CString(u"-2147483648")), INT32_MIN);
    EXPECT_EQ(play_list::ReadSaturatedInt(CString(u"+15x")), 15);
    EXPECT_EQ(play_list::ReadSaturatedInt(CString(u"-")), 0);
}

TEST(PlayListReader, EveryLineEndSeparatesLines) {
    const std::vector<Expected> three = {{u"a.qzp", kNoDelay, 0}, {u"b.qzp", kSeconds, 3}, {u"c.qzp", kConfirm, 0}};
    ExpectSongs("a.qzp\nb.qzp 3\nc.qzp -4\n", three);
    ExpectSongs("a.qzp\rb.qzp 3\rc.qzp -4\r", three);
    ExpectSongs("a.qzp\r\nb.qzp 3\r\nc.qzp -4\r\n", three);
    ExpectSongs("\r\n\na.qzp\n\r\rb.qzp 3\r\n\r\nc.qzp -4", three);
}

TEST(PlayListReader, TheRestOfAnOverlongLineIsSkipped) {
    // The part beyond the longest line holds what would read as an entry of its own.
    const std::string head = "/songs/" + std::string(play_list::kMaxLineBytes - 7, 'x');
    ASSERT_EQ(head.size(), play_list::kMaxLineBytes);
    ExpectSongs(head + "tail.qzp 5\r\nnext.qzp\n", {{u"next.qzp", kNoDelay, 0}});
    // A line of exactly the longest length is kept whole.
    const std::string exact = std::string(play_list::kMaxLineBytes - 4, 'y') + ".qzp";
    const auto got = Read(exact + "\nz.qzp\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].path.GetLength(), static_cast<int>(play_list::kMaxLineBytes));
    EXPECT_EQ(got[1].path.str(), u"z.qzp");
}

TEST(PlayListReader, HighBytesReadAsWindows1252) {
    ExpectSongs("\x93" "Caf\xE9 \x80\x94 Live\x94.qzp 2\n", {{u"\u201CCaf\u00E9 \u20AC\u201D Live\u201D.qzp", kSeconds, 2}});
    // The bytes 0x80 to 0xFF as one file name, each to its own character.
    std::string all;
    for (int b = 0x80; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
    const auto got = Read(all + ".mid\n");
    ASSERT_EQ(got.size(), 1u);
    const std::u16string want = platform::text::fromAnsi(all) + u".mid";
    EXPECT_EQ(got[0].path.str(), want);
    EXPECT_EQ(got[0].path.GetAt(0), u'\u20AC');
    EXPECT_EQ(got[0].path.GetAt(0xFF - 0x80), u'\u00FF');
}

TEST(PlayListReader, EveryCutOfAFileReadsInsideItsBytes) {
    const std::string file = "/home/me/My Songs/First Song.qzp -1 0\r\nsecond.wrk 12\n\xE9t\xE9.mid 99999999999\r";
    const std::size_t full = Read(file).size();
    ASSERT_EQ(full, 3u);
    std::size_t previous = 0;
    for (std::size_t n = 0; n <= file.size(); ++n) {
        const std::size_t got = Read(file.substr(0, n)).size();
        EXPECT_LE(got, full) << "cut at " << n;
        EXPECT_GE(got, previous) << "cut at " << n;  // a longer cut never loses an entry
        previous = got;
    }
}

}  // namespace
