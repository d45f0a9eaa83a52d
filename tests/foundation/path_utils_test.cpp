// Path, file-name and folder helpers on POSIX paths.
#include "foundation/text/path_utils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/config_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives the char16_t text that the functions under test take. On POSIX p.string() is the path's
// native bytes, read here as UTF-8. Callers pass u16(...).c_str() straight into a call, which
// works because the temporary lives until that full expression ends; storing the pointer would
// leave it dangling.
std::u16string u16(const fs::path& p) {
    return platform::text::fromUtf8(p.string());
}
// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string, so
// comparing it with expected content fails instead of crashing.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PathUtils, ModuleFolderPath) {
    const struct {
        const char16_t* module;
        const char16_t* name;
        // The size handed to the function, in characters with the terminator. It stays below the
        // real array of 300, so a refusal comes from this number alone. The check counts the
        // module path and the name before the module's own name is cut off: "/d/x.hlp" needs 9
        // characters, yet 12 is refused and 13 accepted.
        int size;
        BOOL ok;
        std::u16string expected;
    } cases[] = {
        {u"/prog", nullptr, 260, TRUE, u"/"},  // the root keeps its separator
        {u"/d/prog", nullptr, 260, TRUE, u"/d"},
        {u"/d/prog", u"x.hlp", 260, TRUE, u"/d/x.hlp"},
        {u"prog", nullptr, 260, TRUE, u""},
        {u"prog", u"x.hlp", 260, TRUE, u"x.hlp"},
        {u"/d/prog", u"x.hlp", 12, FALSE, u""},  // 7 + 5 + 1 > 12
        {u"/d/prog", u"x.hlp", 13, TRUE, u"/d/x.hlp"},
        {u"/d/prog", nullptr, 7, FALSE, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.module));
        WCHAR buffer[300];
        EXPECT_EQ(c.ok, foundation::ModuleFolderPathFrom(c.module, buffer, c.size, c.name));
        // After a refusal the buffer may still be uninitialised, so its content is compared on
        // success only.
        if (c.ok) {
            EXPECT_EQ(c.expected, std::u16string(buffer));
        }
    }
    // The program's own module resolves to the folder of the running program.
    WCHAR buffer[foundation::kMaxPath];
    // A null module stands for the running program. ASSERT rather than EXPECT, because the next
    // check reads the buffer.
    ASSERT_TRUE(GetModuleFolderPath(nullptr, buffer, foundation::kMaxPath, nullptr));
    std::error_code ec;
    // The error_code overload turns a file system error into false instead of an exception that
    // would end the test.
    EXPECT_TRUE(fs::is_directory(fs::path(platform::text::toUtf8(buffer)), ec));
    ASSERT_TRUE(GetModuleFolderPath(nullptr, buffer, foundation::kMaxPath, u"Vexil.help"));
    // Compares the text after the last separator. With no separator at all, rfind gives npos, and
    // npos + 1 wraps to 0, so the whole string would be compared.
    EXPECT_EQ(u"Vexil.help", std::u16string(buffer).substr(std::u16string(buffer).rfind(u'/') + 1));
}

TEST(PathUtils, BuildFilePath) {
    const struct {
        const char16_t* folder;
        const char16_t* name;
        // Accepted with or without its dot: "wav" and ".wav" both give "/d/f.wav". Null and empty
        // both mean no extension, and then no dot is added either. The folder is treated alike,
        // its separator being added when missing.
        const char16_t* ext;
        int size;
        BOOL ok;
        std::u16string expected;
    } cases[] = {
        {u"/d/", u"f", u"wav", 260, TRUE, u"/d/f.wav"},
        {u"/d", u"f", u".wav", 260, TRUE, u"/d/f.wav"},
        {u"/d", u"f", u"", 260, TRUE, u"/d/f"},
        {u"/d", u"f", nullptr, 260, TRUE, u"/d/f"},
        {u"/d", u"f", u"wav", 9, TRUE, u"/d/f.wav"},  // 8 characters and terminator
        {u"/d", u"f", u"wav", 8, FALSE, u""},
    };
    for (const auto& c : cases) {
        WCHAR buffer[300];
        EXPECT_EQ(c.ok, BuildFilePath(buffer, c.size, c.folder, c.name, c.ext));
        // Compared after a refusal as well, unlike in the module folder test. The array is not
        // initialised, so a refused call must itself write the terminator that makes the result
        // empty.
        EXPECT_EQ(c.expected, std::u16string(buffer));
    }
}

TEST(PathUtils, ExtensionsAndParts) {
    const struct {
        std::u16string path;
        // Expected results of the six getters. An extension is looked for in the last component
        // alone, so the dot in "/a.b/file" does not count. Only the last dot splits: "name.tar.gz"
        // has the extension "gz" and the title "name.tar".
        std::u16string noDot, withDot, fileName, folder, folderSlash, title;
    } cases[] = {
        {u"/a.b/file.txt", u"txt", u".txt", u"file.txt", u"/a.b", u"/a.b/", u"file"},
        {u"/a.b/file", u"", u"", u"file", u"/a.b", u"/a.b/", u"file"},
        {u"/x", u"", u"", u"x", u"/", u"/", u"x"},
        {u"/", u"", u"", u"", u"/", u"/", u""},
        {u"name.tar.gz", u"gz", u".gz", u"name.tar.gz", u"", u"", u"name.tar"},
        {u"dir/", u"", u"", u"", u"dir", u"dir/", u""},
        {u"", u"", u"", u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.path));
        const CString p(c.path);
        EXPECT_EQ(c.noDot, GetExtensionNoDot(p).str());
        EXPECT_EQ(c.withDot, GetExtensionWithDot(p).str());
        EXPECT_EQ(c.fileName, PathGetFileName(p).str());
        // The two folder getters differ by the final separator, with two exceptions in the table:
        // the root is "/" in both, and a bare name gives an empty folder in both, since adding a
        // slash there would turn a relative path into the root.
        EXPECT_EQ(c.folder, PathGetFolder(p).str());
        EXPECT_EQ(c.folderSlash, PathGetFolderWithSlash(p).str());
        EXPECT_EQ(c.title, PathGetTitle(p).str());
    }
}

TEST(PathUtils, SplitExtensionReplaceFileNameAndTrailingSlash) {
    const struct {
        std::u16string path;
        // Null removes the extension, while text replaces it or adds one, with or without its own
        // dot.
        const char16_t* newExt;
        // 0 means the path has no file name to work on, as with "/", "/d/" and the empty path. The
        // path then stays as it was.
        int result;
        std::u16string after, old;
    } cases[] = {
        {u"/a.b/file", u"txt", 1, u"/a.b/file.txt", u""},
        {u"/a.b/file.wav", u".txt", 1, u"/a.b/file.txt", u".wav"},
        {u"/a.b/file.wav", nullptr, 1, u"/a.b/file", u".wav"},
        {u"/", u"txt", 0, u"/", u""},
        {u"/d/", u"txt", 0, u"/d/", u""},
        {u"", u"txt", 0, u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.path));
        CString p(c.path);
        // Starts with text that no row expects, so an empty result proves that the function
        // cleared it, even where it returns 0.
        CString old(u"stale");
        EXPECT_EQ(c.result, PathSplitExtension(p, c.newExt, &old));
        EXPECT_EQ(c.after, p.str());
        EXPECT_EQ(c.old, old.str());
    }
    CString p(u"/songs/old.vxp");
    EXPECT_EQ(1, PathReplaceFileName(p, u"new.vxp"));
    EXPECT_EQ(CString(u"/songs/new.vxp"), p);

    // An empty path becomes the root here, whereas AddBackslash, tested further down, leaves it
    // empty. A path that already ends in a separator gets no second one.
    for (auto [in, out] : {std::pair{u"", u"/"}, {u"/a", u"/a/"}, {u"/a/", u"/a/"}}) {
        CString s(in);
        PathAddTrailingBackslash(s);
        EXPECT_EQ(CString(out), s);
    }
}

TEST(PathUtils, ValidFileNamesAndSettingsNames) {
    const struct {
        std::u16string in;
        // FALSE replaces reserved punctuation, separators and control characters. TRUE also
        // replaces the space and the non-ASCII letter, while "-", "_" and "." stay. Each replaced
        // character becomes one underscore, so the length does not change.
        BOOL strict;
        std::u16string out;
    } cases[] = {
        {u"a?b:c", FALSE, u"a_b_c"},
        {u"a/b\\c*d<e>f|g\"h", FALSE, u"a_b_c_d_e_f_g_h"},
        {std::u16string(u"tab\there"), FALSE, u"tab_here"},
        {u"a b", FALSE, u"a b"},
        {u"a b", TRUE, u"a_b"},
        {u"a-b_c.d", TRUE, u"a-b_c.d"},
        {u"Caf\u00e9", TRUE, u"Caf_"},
        {u"Caf\u00e9", FALSE, u"Caf\u00e9"},
    };
    for (const auto& c : cases) {
        CString s(c.in);
        MakeValidFileName(s, c.strict);
        EXPECT_EQ(c.out, s.str()) << platform::text::toUtf8(c.in);
    }
    // One call has to do it all: "=" becomes "-", double quotes become single ones, ";" becomes
    // ",", and blanks at both ends go, the tab included. The blanks inside stay.
    CString name(u"  Piano = \"Grand\"; soft \t");
    TrimName(name);
    EXPECT_EQ(CString(u"Piano - 'Grand', soft"), name);
}

TEST(PathUtils, ShellStyleWrappers) {
    using Fn = int (*)(CString*);
    const struct {
        const char* what;
        Fn fn;
        std::u16string in;
        // 1 does not mean that the text changed: AddBackslash on "/a/" reports 1 and adds nothing.
        int result;
        // Compared for a result of 0 too. Most refusals leave the text alone, but StripToRoot on
        // the relative "a/b" returns 0 and empties it. Other edges here: a blank after the dot
        // keeps ".my ext" from being an extension, and MakePretty lowers a path only when it has
        // no lower-case letter yet.
        std::u16string out;
    } cases[] = {
        {"AddBackslash", AddBackslash, u"/a", 1, u"/a/"},
        {"AddBackslash", AddBackslash, u"/a/", 1, u"/a/"},
        {"AddBackslash", AddBackslash, u"", 1, u""},
        {"RemoveBackslash", RemoveBackslash, u"/a/", 1, u"/a"},
        {"RemoveBackslash", RemoveBackslash, u"/", 1, u"/"},
        {"RemoveBlanks", RemoveBlanks, u"  /a b  ", 1, u"/a b"},
        {"RemoveExtension", RemoveExtension, u"/d/f.wav", 1, u"/d/f"},
        {"RemoveExtension", RemoveExtension, u"/d.x/f", 1, u"/d.x/f"},
        {"RemoveExtension", RemoveExtension, u"/d/f.my ext", 1, u"/d/f.my ext"},
        {"RemoveFileSpec", RemoveFileSpec, u"/a/b", 1, u"/a"},
        {"RemoveFileSpec", RemoveFileSpec, u"/a", 1, u"/"},
        {"RemoveFileSpec", RemoveFileSpec, u"/", 0, u"/"},
        {"RemoveFileSpec", RemoveFileSpec, u"a", 1, u""},
        {"RemoveFileSpec", RemoveFileSpec, u"/a/b/", 1, u"/a/b"},
        {"StripPath", StripPath, u"/a/b.txt", 1, u"b.txt"},
        {"StripPath", StripPath, u"/a/b/", 1, u"b/"},
        {"StripToRoot", StripToRoot, u"/a/b", 1, u"/"},
        {"StripToRoot", StripToRoot, u"a/b", 0, u""},
        {"QuoteSpaces", QuoteSpaces, u"/a b/c", 1, u"\"/a b/c\""},
        {"QuoteSpaces", QuoteSpaces, u"/ab", 1, u"/ab"},
        {"UnquoteSpaces", UnquoteSpaces, u"\"/a b\"", 1, u"/a b"},
        {"UnquoteSpaces", UnquoteSpaces, u"\"/a b", 1, u"\"/a b"},
        {"MakePretty", MakePretty, u"/SONGS/TAKE1.WAV", 1, u"/songs/take1.wav"},
        {"MakePretty", MakePretty, u"/Songs/TAKE1.WAV", 0, u"/Songs/TAKE1.WAV"},
        // The limit: 260 characters or more are refused unchanged.
        {"AddBackslash", AddBackslash, std::u16string(260, u'a'), 0, std::u16string(260, u'a')},
        {"StripPath", StripPath, u"/" + std::u16string(259, u'a'), 0,
         u"/" + std::u16string(259, u'a')},
        // A result that would not fit is refused too.
        {"AddBackslash", AddBackslash, std::u16string(259, u'a'), 0, std::u16string(259, u'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << platform::text::toUtf8(c.in));
        CString s(c.in);
        EXPECT_EQ(c.result, c.fn(&s));
        EXPECT_EQ(c.out, s.str());
        // All functions in the table must answer null with 0 rather than dereference it.
        EXPECT_EQ(0, c.fn(nullptr));
    }
}

TEST(PathUtils, JoiningAndCanonicalising) {
    // Shared by the blocks below, so it usually holds an earlier result when a function is called.
    CString out;
    const struct {
        const char16_t* folder;
        const char16_t* file;
        // The joined path is also canonicalised: "/a/b/" with "../c.txt" passes through
        // "/a/b/../c.txt" to "/a/c.txt". One null part leaves the other part alone; two are
        // refused.
        int result;
        std::u16string expected;
    } combine[] = {
        {u"/a/b", u"c.txt", 1, u"/a/b/c.txt"},
        {u"/a/b/", u"../c.txt", 1, u"/a/c.txt"},
        {u"/a/b", u"/x/./y", 1, u"/x/y"},  // an absolute file stands alone
        {u"/a", u"", 1, u"/a"},
        {nullptr, u"f", 1, u"f"},
        {nullptr, nullptr, 0, u""},
    };
    for (const auto& c : combine) {
        // Without this the refused null pair could be compared with the "f" left by the row before
        // it.
        out = CString(u"");
        EXPECT_EQ(c.result, CombinePath(&out, c.folder, c.file));
        EXPECT_EQ(c.expected, out.str());
    }
    // ".." cannot climb above the root, so "/../x" is "/x". In a relative path the surplus is
    // kept: in "a/../../b" the first ".." cancels "a" and the second stays, giving "../b". Doubled
    // separators collapse, and a trailing one survives.
    const struct {
        const char16_t* in;
        std::u16string out;
    } canon[] = {
        {u"/a/./b/../c", u"/a/c"}, {u"/../x", u"/x"},    {u"a/../../b", u"../b"},
        {u"/a/b/", u"/a/b/"},      {u"//a//b", u"/a/b"}, {u"/a/..", u"/"},
    };
    for (const auto& c : canon) {
        EXPECT_EQ(1, CanonicalizePath(&out, c.in));
        EXPECT_EQ(c.out, out.str()) << platform::text::toUtf8(c.in);
    }

    CString p(u"/a");
    // The leading slash of the second part does not make it stand alone, as it does in
    // CombinePath. The parts join to "/a/b/../c", which reduces to "/a/c".
    EXPECT_EQ(1, AppendPath(&p, u"/b/../c"));
    EXPECT_EQ(CString(u"/a/c"), p);
    p = CString(u"/d/f");
    EXPECT_EQ(1, AddExtension(&p, u".wav"));
    EXPECT_EQ(CString(u"/d/f.wav"), p);
    // AddExtension refuses a path that already has an extension; RenameExtension is the call that
    // replaces one. The "/d/f.mp3" below also shows that the refusals left the path alone, or
    // ".wav" would still be in it.
    EXPECT_EQ(0, AddExtension(&p, u".mp3"));
    EXPECT_EQ(0, AddExtension(&p, nullptr));
    EXPECT_EQ(1, RenameExtension(&p, u".mp3"));
    EXPECT_EQ(CString(u"/d/f.mp3"), p);

    // Drives count from 0, so 26 and -1 are the nearest numbers outside A to Z. An accepted drive
    // gives the single POSIX root.
    EXPECT_EQ(1, BuildRoot(&out, 2));
    EXPECT_EQ(CString(u"/"), out);
    EXPECT_EQ(0, BuildRoot(&out, 26));
    EXPECT_EQ(0, BuildRoot(&out, -1));

    // The result is the length of the common part in whole components. "/a/bc" and "/a/bd" share
    // four characters but only the folder "/a", hence 2. The separator after it is not counted,
    // except when the root itself is all they share.
    EXPECT_EQ(2, CommonPrefix(u"/a/b", u"/a/c", &out));
    EXPECT_EQ(CString(u"/a"), out);
    EXPECT_EQ(2, CommonPrefix(u"/a", u"/a/b", &out));
    EXPECT_EQ(2, CommonPrefix(u"/a/bc", u"/a/bd", &out));
    EXPECT_EQ(1, CommonPrefix(u"/x", u"/y", &out));
    EXPECT_EQ(0, CommonPrefix(u"x", u"y", &out));

    // The attribute tells whether the first path is itself the starting folder. As a directory,
    // "/a/b" needs one step up to reach "/a". With 0, "/a/song.vxp" is a file and the start is its
    // folder, so no step up is needed and the result begins with "./".
    EXPECT_EQ(1, RelativePathTo(&out, u"/a/b", foundation::kAttributeDirectory, u"/a/c/d.txt", 0));
    EXPECT_EQ(CString(u"../c/d.txt"), out);
    EXPECT_EQ(1, RelativePathTo(&out, u"/a/song.vxp", 0, u"/a/audio/t.wav", 0));
    EXPECT_EQ(CString(u"./audio/t.wav"), out);
    // An absolute and a relative path have no common start, so there is no route to give.
    EXPECT_EQ(0, RelativePathTo(&out, u"/a", foundation::kAttributeDirectory, u"b", 0));

    // The limit counts the terminator: 18 leaves room for 17 characters, 5 of the folders, 3 dots
    // and 9 for "/take.wav". When the name alone is too long, the folders go and the name is cut:
    // "verylo..." fills the 9 characters that a limit of 10 allows.
    EXPECT_EQ(1, CompactPathEx(&out, u"/music/projects/live/take.wav", 18, 0));
    EXPECT_EQ(CString(u"/musi.../take.wav"), out);
    EXPECT_EQ(1, CompactPathEx(&out, u"/a/verylongfilename.wav", 10, 0));
    EXPECT_EQ(CString(u"verylo..."), out);
    EXPECT_EQ(1, CompactPathEx(&out, u"/a/b.wav", 9, 0));
    EXPECT_EQ(CString(u"/a/b.wav"), out);

    EXPECT_EQ(1, SearchAndQualify(u"sub/../f.txt", &out));
    EXPECT_EQ(u16(fs::current_path() / "f.txt"), out.str());
    // Where the shell lives differs between systems, so the checks cover just the tail and the
    // leading slash.
    EXPECT_EQ(1, SearchAndQualify(u"sh", &out));  // found along PATH
    EXPECT_EQ(u"/sh", out.str().substr(out.str().size() - 3));
    EXPECT_EQ(u'/', out.str()[0]);
}

// Ten pixels a character; "!" cannot be measured.
const foundation::TextWidthFn kMeasure = [](const WCHAR* text, int length, int* width) {
    // The view is bounded by the given length, so the text needs no terminator. On failure the
    // width is left unset.
    if (std::u16string_view(text, length).find(u'!') != std::u16string_view::npos) {
        return false;
    }
    *width = length * 10;
    return true;
};

TEST(PathUtils, CompactPathToWidthDropsFoldersThenCutsTheEnd) {
    const struct {
        std::u16string in;
        // At ten pixels a character, 140 holds 14. "/a/b/cccc/f.txt" has 15, and putting "..." for
        // "cccc" gives exactly 14. In "/a/b/cc/f.txt" the same swap would grow the text from 13 to
        // 14 against a limit of 12, so "b" has to go too.
        int width;
        // FALSE leaves the text unchanged: a bare name has no folder to drop, and "!" defeats the
        // measuring.
        BOOL ok;
        std::u16string out;
    } cases[] = {
        {u"/a/b/c/f.txt", 120, TRUE, u"/a/b/c/f.txt"},  // fits
        {u"/a/b/cccc/f.txt", 140, TRUE, u"/a/b/.../f.txt"},
        {u"/a/b/cc/f.txt", 120, TRUE, u"/a/.../f.txt"},  // "..." is wider than "cc"
        {u"/a/bbb/cc/f.txt", 120, TRUE, u"/a/.../f.txt"},
        {u"/aaaa/bbb/cc/f.txt", 100, TRUE, u"/.../f.txt"},
        {u"/aaaa/bbb/cc/f.txt", 90, TRUE, u".../f.txt"},
        // The name alone is too wide: the whole path is cut from its end.
        {u"/aaaaaaaaaaaaaaaaaa/ffffffffffffffffffffffff.txt", 200, TRUE, u"/aaaaaaaaaaaaaaa..."},
        {u"/aaaaaaaaaaaaaaaaaa/ffffffffffffffffffffffff.txt", 50, TRUE, u"..."},
        {u"plainname.txt", 50, FALSE, u"plainname.txt"},
        {u"/bad!/x", 10, FALSE, u"/bad!/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.in));
        WCHAR buffer[foundation::kMaxPath];
        std::copy(c.in.begin(), c.in.end(), buffer);
        // std::copy brings over the characters alone, so the terminator is set by hand. The path
        // is edited in place and no size is passed, hence a full kMaxPath array.
        buffer[c.in.size()] = 0;
        EXPECT_EQ(c.ok, CompactPathToWidth(kMeasure, buffer, c.width));
        EXPECT_EQ(c.out, std::u16string(buffer));
    }
    // A shortened form that cannot be measured stops the search unchanged.
    const foundation::TextWidthFn noEllipsis = [](const WCHAR* text, int length, int* width) {
        *width = length * 10;
        // The width is filled in even when this returns false, so the caller must go by the return
        // value.
        return std::u16string_view(text, length).find(u"...") == std::u16string_view::npos;
    };
    // The path and width of a row that succeeds above. The full path can be measured at 150, which
    // is too wide, and the first shortened form is the one that fails.
    WCHAR buffer[foundation::kMaxPath] = u"/a/b/cccc/f.txt";
    EXPECT_FALSE(CompactPathToWidth(noEllipsis, buffer, 140));
    EXPECT_EQ(std::u16string(u"/a/b/cccc/f.txt"), std::u16string(buffer));

    CString p(u"/music/projects/take.wav");
    // Room for 15 characters. Here the folders are cut by characters, "/mu" and "..." and
    // "/take.wav", where CompactPathToWidth replaces whole folders.
    EXPECT_EQ(1, CompactPath(kMeasure, &p, 150));
    EXPECT_EQ(CString(u"/mu.../take.wav"), p);
}

class PathFilesTest : public ::testing::Test {
protected:
    vexil_test::ScopedConfigFolder tmp_;
    // The tests number and count what lies in this folder, so they rely on finding nothing there
    // that they did not create.
    fs::path root() const { return tmp_.path(); }
};

TEST_F(PathFilesTest, CreateFolderPathMakesEveryMissingFolder) {
    const fs::path deep = root() / "one" / "two" / "three";
    // With -1 the folders are made without asking; 2 puts the question to the confirm handler
    // first.
    EXPECT_EQ(S_OK, CreateFolderPath(u16(deep).c_str(), -1));
    EXPECT_TRUE(fs::is_directory(deep));
    // Existing: S_OK without asking.
    int asked = 0;
    // Setting a handler returns the previous one, which must be put back before the test ends:
    // this lambda refers to a local counter that would be gone by then. Its answer is no, so a
    // needless question would also show as a failed call.
    auto old = foundation::SetFolderConfirmHandler([&](const CString&) {
        ++asked;
        return false;
    });
    EXPECT_EQ(S_OK, CreateFolderPath(u16(deep).c_str(), 2));
    EXPECT_EQ(0, asked);
    // A file in the way fails.
    std::ofstream(root() / "file") << "x";
    EXPECT_EQ(E_FAIL, CreateFolderPath(u16(root() / "file" / "sub").c_str(), -1));
    // The path exists but is a file, which must not pass for a folder that is already there.
    EXPECT_EQ(E_FAIL, CreateFolderPath(u16(root() / "file").c_str(), -1));
    foundation::SetFolderConfirmHandler(old);
}

TEST_F(PathFilesTest, CreateFolderPathAsksOnceBeforeTheFirstMissingFolder) {
    std::vector<CString> texts;
    bool answer = false;
    // The answer is captured by reference, so changing the variable later changes what the
    // installed handler replies.
    auto old = foundation::SetFolderConfirmHandler([&](const CString& text) {
        texts.push_back(text);
        return answer;
    });
    const fs::path target = root() / "new" / "deeper";
    EXPECT_EQ(E_ABORT, CreateFolderPath(u16(target).c_str(), 2));
    // A refusal must come before anything is made, including the outermost missing folder.
    EXPECT_FALSE(fs::exists(root() / "new"));
    answer = true;
    // A path holding format directives is an argument, never a format.
    const fs::path odd = root() / "new %s %n" / "deeper";
    EXPECT_EQ(S_OK, CreateFolderPath(u16(odd).c_str(), 2));
    EXPECT_TRUE(fs::is_directory(odd));
    // One text per call, though both targets lack two folders. ASSERT, because the second element
    // is read next.
    ASSERT_EQ(2u, texts.size());
    // The confirmation names the first missing folder through the text's "%s".
    EXPECT_NE(-1, texts[1].Find(u16(root() / "new %s %n").c_str()));
    EXPECT_EQ(-1, texts[1].Find(u16(odd).c_str()));
    foundation::SetFolderConfirmHandler(nullptr);
    // With no handler installed nobody can agree, which counts as a refusal.
    EXPECT_EQ(E_ABORT, CreateFolderPath(u16(root() / "unasked").c_str(), 2));
    foundation::SetFolderConfirmHandler(old);
}

TEST_F(PathFilesTest, FolderWithoutFiles) {
    fs::create_directories(root() / "empty");
    fs::create_directories(root() / "only-folders" / "a");
    fs::create_directories(root() / "with-file");
    // A hidden file is still a file and must make the folder count as used.
    std::ofstream(root() / "with-file" / ".hidden") << "x";
    std::ofstream(root() / "plain") << "x";
    EXPECT_EQ(1, IsFolderWithoutFiles(u16(root() / "empty").c_str()));
    // Subfolders do not count as files. A path that is a file, or that does not exist, gives 0
    // like a folder in use.
    EXPECT_EQ(1, IsFolderWithoutFiles(u16(root() / "only-folders").c_str()));
    EXPECT_EQ(0, IsFolderWithoutFiles(u16(root() / "with-file").c_str()));
    EXPECT_EQ(0, IsFolderWithoutFiles(u16(root() / "plain").c_str()));
    EXPECT_EQ(0, IsFolderWithoutFiles(u16(root() / "missing").c_str()));
}

TEST_F(PathFilesTest, NumberedBackupTakesTheNextNumberOfItsOwnStem) {
    // Each temporary stream closes at the end of its statement, so the content is on disk before
    // the backup call reads it.
    std::ofstream(root() / "song.ext") << "current";
    std::ofstream(root() / "song.001") << "one";
    std::ofstream(root() / "song.007") << "seven";
    std::ofstream(root() / "song.bak") << "other";
    std::ofstream(root() / "songs.050") << "another stem";
    std::ofstream(root() / "song.12x") << "not a number";
    std::ofstream(root() / "Song.030") << "another case";

    ASSERT_TRUE(MakeNumberedBackup(u16(root() / "song.ext").c_str()));
    // The next number is one above the highest, 7, and the gap after 001 is not filled. A looser
    // match would show in the number: counting "songs.050" would give 051, and ignoring case would
    // give 031.
    EXPECT_EQ("current", readFile(root() / "song.008"));
    EXPECT_EQ("seven", readFile(root() / "song.007"));
    ASSERT_TRUE(MakeNumberedBackup(u16(root() / "song.ext").c_str()));
    EXPECT_EQ("current", readFile(root() / "song.009"));

    // No extension: the stem is the whole name. Above 999 the number grows.
    std::ofstream(root() / "notes") << "n";
    std::ofstream(root() / "notes.999") << "old";
    ASSERT_TRUE(MakeNumberedBackup(u16(root() / "notes").c_str()));
    // Three digits are a minimum width, so 999 is followed by 1000 and does not wrap round.
    EXPECT_EQ("n", readFile(root() / "notes.1000"));

    EXPECT_FALSE(MakeNumberedBackup(u16(root() / "missing.ext").c_str()));
    EXPECT_FALSE(MakeNumberedBackup(u""));
}

TEST_F(PathFilesTest, NumberedBackupNeverOverwrites) {
    // Writers racing for the same next number: each success must be a file
    // of its own, never one copy written over another.
    std::ofstream(root() / "take.wav") << "audio";
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    const std::u16string path = u16(root() / "take.wav");
    for (int t = 0; t < 6; ++t) {
        // The threads borrow the path and the counter by reference, so both must outlive the joins
        // below. The path is only read, and the counter is atomic.
        threads.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                // Losing a race may make a call fail. The test asks only that the successes among
                // the 90 attempts are honest.
                if (MakeNumberedBackup(path.c_str())) {
                    ++successes;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    int files = 0;
    for (const auto& entry : fs::directory_iterator(root())) {
        if (entry.path().filename() != "take.wav") {
            // Reading after all joins means no copy is still under way, so a partial file here is
            // a real failure.
            EXPECT_EQ("audio", readFile(entry.path()));
            ++files;
        }
    }
    // Without this, a function that always failed would pass with 0 equal to 0.
    EXPECT_GT(successes.load(), 0);
    // Two successes on one file would make the counter larger than the number of files; a failed
    // call that left a file behind would make it smaller.
    EXPECT_EQ(successes.load(), files);
}

}  // namespace
