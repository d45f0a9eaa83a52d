/*
 * Exercises the Windows-style registry calls and the text format behind them, against a
 * configuration folder that belongs to the running test. The fixture loads the store from that
 * folder before each test body; tests then write through the calls, reload, and compare what comes
 * back. A reload replaces the store in memory, so tests close their handles before it and open
 * keys afresh afterwards. The two format tests skip the calls and the folder: they serialize and
 * parse key trees directly, to show what survives in a cut or damaged text.
 */
#include "platform/system/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/registry_format.h"
#include "platform/system/text.h"
#include "tests/platform/system/write_file.h"
#include "tests/support/config_folder_fixture.h"

namespace {
namespace fs = std::filesystem;
using platform::text::toUtf8;
using system_test::writeAll;

// Spells a string as the registry stores it: UTF-16 with the low byte of each unit first, so 'A'
// becomes 0x41 0x00. With `terminator` a zero unit follows, hence "abc" gives 8 bytes, or 6
// without it. Embedded nulls are kept, because the view carries its own length.
std::vector<BYTE> bytesOf(std::u16string_view s, bool terminator = true) {
    std::vector<BYTE> b;
    for (char16_t c : s) {
        b.push_back(static_cast<BYTE>(c & 0xFF));
        b.push_back(static_cast<BYTE>(c >> 8));
    }
    if (terminator) {
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

// The lowest `n` bytes of `v`, lowest byte first: le(128, 4) is 80 00 00 00. `n` must not exceed
// 8, since a shift by 64 or more is undefined for a 64-bit value.
std::vector<BYTE> le(std::uint64_t v, int n) {
    std::vector<BYTE> b;
    for (int i = 0; i < n; ++i) {
        b.push_back(static_cast<BYTE>(v >> (8 * i)));
    }
    return b;
}

// Binary mode returns the bytes as they are on disk, which the comparison with a damaged file
// depends on. A file that cannot be opened reads as an empty string, so a missing file shows up as
// a failed search or comparison in the caller.
std::string readStoreText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The store is shared by the whole process, so each test has to begin with a reload; otherwise
// keys from an earlier test would still be in memory. `folder_` is a member and is therefore built
// before SetUp runs, which makes the reload read this test's folder.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { platform::registry::reloadFromConfigFolder(); }

    // Opens or creates `path` and hands the handle to the caller, who closes it. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value; after a failure
    // the test goes on with whatever handle it got. Any path printed on failure is in UTF-8.
    HKEY create(HKEY parent, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &k, disposition),
                  ERROR_SUCCESS)
            << toUtf8(path);
        return k;
    }

    // A failed ASSERT here leaves only this helper, not the calling test. An empty vector passes
    // size 0, possibly with a null pointer, and the call has to accept that.
    void set(HKEY k, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
        ASSERT_EQ(RegSetValueExW(k, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    // The subtree as text, walked with the enumeration calls: key paths in
    // enumeration order, each value with its type and bytes.
    std::string dump(HKEY k, const std::string& path = "") {
        // Values of `k` come first, then each child's line followed by its own dump, so equal
        // texts mean equal subtrees. A value must fit in 4096 bytes and a class in 255 characters
        // for the dump to work. Each level of recursion holds about 37 KB of buffers on the stack.
        std::string out;
        for (DWORD i = 0;; ++i) {
            WCHAR name[16384];
            // The counts go in as buffer sizes and come back as lengths, so they have to be set
            // again for every index.
            DWORD nameChars = 16384;
            DWORD type = 0;
            BYTE data[4096];
            DWORD size = sizeof data;
            LONG r = RegEnumValueW(k, i, name, &nameChars, nullptr, &type, data, &size);
            if (r == ERROR_NO_MORE_ITEMS) {
                break;
            }
            EXPECT_EQ(r, ERROR_SUCCESS);
            // A DWORD 1 named "kept" in \Software gives `\Software : kept = 4:1,0,0,0,`. The
            // default value has an empty name, which leaves two spaces before the equals sign.
            out += path + " : " + toUtf8(std::u16string_view(name, nameChars)) + " = " +
                   std::to_string(type) + ":";
            for (DWORD b = 0; b < size; ++b) {
                out += std::to_string(data[b]) + ",";
            }
            out += "\n";
        }
        for (DWORD i = 0;; ++i) {
            WCHAR name[256];
            DWORD nameChars = 256;
            WCHAR cls[256];
            DWORD classChars = 256;
            LONG r = RegEnumKeyExW(k, i, name, &nameChars, nullptr, cls, &classChars, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) {
                break;
            }
            EXPECT_EQ(r, ERROR_SUCCESS);
            // The name is taken with its returned length here, while the open below relies on the
            // terminator that the enumeration wrote.
            std::string childPath = path + "\\" + toUtf8(std::u16string_view(name, nameChars));
            out += childPath + " class=" + toUtf8(std::u16string_view(cls, classChars)) + "\n";
            HKEY child = nullptr;
            EXPECT_EQ(RegOpenKeyExW(k, name, 0, KEY_READ, &child), ERROR_SUCCESS);
            out += dump(child, childPath);
            RegCloseKey(child);
        }
        return out;
    }

    vexil_test::ScopedConfigFolder folder_;
};

// Case folding and path handling are checked by opening one key in five ways and then seeing a
// single write through the other four handles.
TEST_F(RegistryTest, CreateOpensExistingKeysAndOpenFindsThemInAnyCase) {
    DWORD disposition = 0;
    HKEY k = create(HKEY_CURRENT_USER, u"Software\\Vexil Test\\4.0", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HKEY again = create(HKEY_CURRENT_USER, u"software\\VEXIL TEST\\4.0", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_NE(k, again);  // each open is a handle of its own

    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\vexil test\\4.0", 0, KEY_READ, &opened),
              ERROR_SUCCESS);
    // Empty separators are skipped; a null or empty subkey reopens the key.
    HKEY same = nullptr;
    // The doubled separator in the middle and the one at the end both add no path component, so
    // this names the same key as "Software\Vexil Test\4.0".
    EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\\\Vexil Test\\4.0\\", &same),
              ERROR_SUCCESS);
    HKEY self = nullptr;
    EXPECT_EQ(RegOpenKeyExW(opened, nullptr, 0, KEY_READ, &self), ERROR_SUCCESS);

    // The value is written after all handles were opened. Reading it through each of them shows
    // that a handle refers to the live key and not to a copy made at opening.
    const DWORD v = 7;
    ASSERT_EQ(RegSetValueExW(k, u"Seven", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_SUCCESS);
    for (HKEY h : {again, opened, same, self}) {
        DWORD got = 0, size = 4, type = 0;
        EXPECT_EQ(
            RegQueryValueExW(h, u"seven", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(got, 7u);
        EXPECT_EQ(type, REG_DWORD);
    }
    for (HKEY h : {k, again, opened, same, self}) {
        EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    }
    // The roots are never closed.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    // The handle opened earlier was closed in the loop, so the variable can be reused. That this
    // open succeeds shows the root still works after the close above.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &opened), ERROR_SUCCESS);
    RegCloseKey(opened);
}

// Each refusal is checked by its exact error number, since callers tell the cases apart by it. The
// first half uses valid handles and bad arguments; the second half uses bad handles.
TEST_F(RegistryTest, RefusesBadCallsWithTheirErrorNumbers) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Missing\\Key", 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);
    // A separator at the front is an error, unlike doubled or trailing ones, which are skipped.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software", 0, KEY_READ, &k),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    // The longest key name is 255 characters: 256 are refused, and after one is removed the same
    // call succeeds.
    std::u16string longName(256, u'x');
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_INVALID_PARAMETER);
    longName.pop_back();
    k = create(HKEY_LOCAL_MACHINE, longName.c_str());
    // Null data is refused when the size says there are 4 bytes to read.
    EXPECT_EQ(RegSetValueExW(k, u"x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    BYTE buf[4];
    // The same faulty arguments, a buffer without a size, give two answers. For a missing value
    // the lookup fails first with "not found"; only for an existing one does the missing size
    // matter.
    EXPECT_EQ(RegQueryValueExW(k, u"nothing", nullptr, nullptr, buf, nullptr),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegSetValueExW(k, u"x", 0, REG_BINARY, buf, 4), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(k, u"x", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);

    // A closed, null or made-up handle answers 1010 everywhere.
    ASSERT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    DWORD size = 4;
    // Three kinds of bad handle: one that was valid until just now, null, and a number that no
    // open returned.
    const HKEY bad[] = {k, nullptr, reinterpret_cast<HKEY>(std::uintptr_t{0x12344})};
    for (HKEY h : bad) {
        HKEY out = nullptr;
        EXPECT_EQ(RegCloseKey(h), ERROR_BADKEY);
        EXPECT_EQ(RegOpenKeyExW(h, u"a", 0, KEY_READ, &out), ERROR_BADKEY);
        EXPECT_EQ(RegCreateKeyExW(h, u"a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
                  ERROR_BADKEY);
        EXPECT_EQ(RegQueryValueExW(h, u"x", nullptr, nullptr, buf, &size), ERROR_BADKEY);
        EXPECT_EQ(RegSetValueExW(h, u"x", 0, REG_BINARY, buf, 4), ERROR_BADKEY);
        // The remaining arguments are all null, so this also shows that the handle is judged
        // before the other parameters.
        EXPECT_EQ(RegEnumValueW(h, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_BADKEY);
        EXPECT_EQ(RegDeleteValueW(h, u"x"), ERROR_BADKEY);
        EXPECT_EQ(RegDeleteTreeW(h, nullptr), ERROR_BADKEY);
        EXPECT_EQ(RegFlushKey(h), ERROR_BADKEY);
    }
}

// The declared type does not change the data: whatever bytes and type number go in must come out,
// both from memory and after a trip through the file.
TEST_F(RegistryTest, TypedValuesComeBackExactlyAsWritten) {
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // Several entries do not fit their type on purpose: a string of 3 bytes, one without a
    // terminator, a DWORD of 2 bytes, and a type number with no name. The list "one, two" passes
    // its length 8 because of the embedded nulls; the terminator added by bytesOf then closes the
    // list, making 18 bytes.
    const std::vector<Case> cases = {
        {u"Text", REG_SZ, bytesOf(u"Hello, \u00e9t\u00e9")},
        {u"Empty text", REG_SZ, bytesOf(u"")},
        {u"Unterminated", REG_SZ, bytesOf(u"abc", false)},
        {u"Odd bytes", REG_SZ, {0x41, 0x00, 0x42}},
        {u"Expand", REG_EXPAND_SZ, bytesOf(u"%HOME%/x")},
        {u"Multi", REG_MULTI_SZ, bytesOf(std::u16string(u"one\0two\0", 8))},
        {u"Dword", REG_DWORD, le(0xDEADBEEF, 4)},
        {u"Short dword", REG_DWORD, {1, 2}},
        {u"Qword", REG_QWORD, le(0x0123456789ABCDEFull, 8)},
        {u"Binary", REG_BINARY, {0x00, 0xFF, 0x10, 0x80}},
        {u"Empty binary", REG_BINARY, {}},
        {u"None", REG_NONE, {}},
        {u"Private type", 0x12345678, {9, 8, 7}},
    };
    HKEY k = create(HKEY_CURRENT_USER, u"Types");
    for (const Case& c : cases) {
        set(k, c.name, c.type, c.data);
    }
    // Used once on the live key and once on the reloaded one. An ASSERT inside leaves only the
    // lambda, so the second pass runs even if the first stopped early.
    auto check = [&](HKEY key) {
        for (const Case& c : cases) {
            SCOPED_TRACE(toUtf8(c.name));
            // 99 is not the type of any case, so a call that leaves the type unwritten is noticed.
            DWORD type = 99, size = 0;
            // Type and size alone.
            ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(size, c.data.size());
            // The buffer is 4 bytes longer than the data, so the returned size must shrink to the
            // true length. It also gives the empty cases a real pointer, which keeps this a data
            // query and not a size query.
            std::vector<BYTE> buf(c.data.size() + 4, 0xCC);
            size = static_cast<DWORD>(buf.size());
            ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, buf.data(), &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(size, c.data.size());
            EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + size), c.data);
        }
    };
    check(k);
    // And after a fresh load from the files.
    RegCloseKey(k);
    // Nothing was flushed explicitly, so the second check also shows that the writes had reached
    // the files by the time of the reload.
    platform::registry::reloadFromConfigFolder();
    ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"types", &k), ERROR_SUCCESS);
    check(k);
}

// The size protocol is checked at its edges: no buffer, one byte short, and an exact fit, first
// for a query and then for enumeration.
TEST_F(RegistryTest, TooSmallBufferGivesMoreDataWithTheSizeNeededAndTouchesNothing) {
    HKEY k = create(HKEY_CURRENT_USER, u"Sizes");
    // A string is stored with its terminator: (characters + 1) * 2 bytes.
    set(k, u"Folder", REG_SZ, bytesOf(u"/home/me"));
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(k, u"Folder", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 18u);

    // "/home/me" has 8 characters and so needs 18 bytes; 17 is the largest buffer that must still
    // fail. The 0xAB filling makes even a partial copy visible.
    std::array<BYTE, 17> small;
    small.fill(0xAB);
    size = static_cast<DWORD>(small.size());
    EXPECT_EQ(RegQueryValueExW(k, u"Folder", nullptr, &type, small.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 18u);
    // The type is reported even though the data did not fit.
    EXPECT_EQ(type, REG_SZ);
    for (BYTE b : small) {
        EXPECT_EQ(b, 0xAB);
    }
    // Exactly the stored size is enough.
    std::array<BYTE, 18> exact{};
    // The size is set again because each call overwrites it with the stored size.
    size = 18;
    EXPECT_EQ(RegQueryValueExW(k, u"Folder", nullptr, nullptr, exact.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(exact.begin(), exact.end()), bytesOf(u"/home/me"));
    // Neither data nor size: only whether it exists.
    EXPECT_EQ(RegQueryValueExW(k, u"Folder", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    // Enumeration answers the same way.
    WCHAR name[8];
    // The name fits here, 6 characters plus terminator in 8, so the 4-byte data size alone causes
    // the refusal.
    DWORD nameChars = 8;
    size = 4;
    EXPECT_EQ(RegEnumValueW(k, 0, name, &nameChars, nullptr, &type, small.data(), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 18u);
    // A name buffer without room for the terminator is too small as well.
    nameChars = 6;
    // Now the data fits exactly and only the name is short: "Folder" needs 7 units, and 6 are
    // offered. The reported length is 6, since it leaves out the terminator.
    size = 18;
    EXPECT_EQ(RegEnumValueW(k, 0, name, &nameChars, nullptr, &type, exact.data(), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(nameChars, 6u);
    // One more unit makes room for the terminator, and the same call succeeds.
    nameChars = 7;
    EXPECT_EQ(RegEnumValueW(k, 0, name, &nameChars, nullptr, &type, exact.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Folder");
    EXPECT_EQ(nameChars, 6u);
}

// Enumeration order is part of what callers see, so keys and values are both compared with one
// fixed list.
TEST_F(RegistryTest, EnumerationIsInFoldedNameOrderKeepsCaseAndEndsWithNoMoreItems) {
    HKEY k = create(HKEY_CLASSES_ROOT, u"Order");
    // The names are created out of order, and each is used for a subkey and for a value, so one
    // expected list serves both enumerations.
    for (const char16_t* name : {u"gamma", u"Beta", u"alpha2", u"ALPHA", u"\u00c9t\u00e9", u"_"}) {
        RegCloseKey(create(k, name));
        set(k, name, REG_DWORD, le(1, 4));
    }
    set(k, nullptr, REG_SZ, bytesOf(u"default"));
    // Rewriting a value under another case keeps the first spelling.
    set(k, u"BETA", REG_DWORD, le(2, 4));

    std::vector<std::u16string> keys, values;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        LONG r = RegEnumKeyExW(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) {
            EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
            // An index well past the end answers the same as the first one past it.
            EXPECT_EQ(RegEnumKeyExW(k, i + 5, name, &chars, nullptr, nullptr, nullptr, nullptr),
                      ERROR_NO_MORE_ITEMS);
            break;
        }
        keys.emplace_back(name, chars);
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        LONG r = RegEnumValueW(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) {
            EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
            break;
        }
        values.emplace_back(name, chars);
    }
    // Names compare folded to lower case: '_' (0x5F) comes before every
    // letter, although the spelt "ALPHA" (0x41) would come before it.
    const std::vector<std::u16string> expected = {u"_",    u"ALPHA", u"alpha2",
                                                  u"Beta", u"gamma", u"\u00c9t\u00e9"};
    // Folded, "alpha" is a prefix of "alpha2" and goes first, and the accented name follows the
    // ASCII letters because U+00E9 is above 'z'.
    EXPECT_EQ(keys, expected);
    // The default value has an empty name, which sorts before every other, so the values are the
    // key list with one entry in front. "Beta" still appears in its first spelling after the write
    // as "BETA".
    std::vector<std::u16string> expectedValues = {u""};
    expectedValues.insert(expectedValues.end(), expected.begin(), expected.end());
    EXPECT_EQ(values, expectedValues);

    // A key name that does not fit answers 234 with the length it needs.
    WCHAR shortBuf[3];
    // Index 1 is "ALPHA". Its 5 characters need 6 units, the buffer has 3, and the answer 5 does
    // not count the terminator.
    DWORD chars = 3;
    EXPECT_EQ(RegEnumKeyExW(k, 1, shortBuf, &chars, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(chars, 5u);

    // Case-insensitive beyond ASCII.
    HKEY accented = nullptr;
    EXPECT_EQ(RegOpenKeyW(k, u"\u00e9T\u00c9", &accented), ERROR_SUCCESS);
    RegCloseKey(accented);
}

// Covers the two ways to delete a key, what happens to handles that point into a deleted tree, and
// whether the result reaches the file.
TEST_F(RegistryTest, DeletingKeysValuesAndTrees) {
    HKEY app = create(HKEY_CURRENT_USER, u"App");
    RegCloseKey(create(app, u"Leaf"));
    // One call creates all three levels. The handle to the lowest is kept open so that it can be
    // used after its tree is gone.
    HKEY deep = create(app, u"Tree\\Branch\\Twig");
    set(deep, u"v", REG_DWORD, le(1, 4));
    set(app, u"keep", REG_DWORD, le(2, 4));

    EXPECT_EQ(RegDeleteValueW(app, u"missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(app, u"Missing"), ERROR_FILE_NOT_FOUND);
    // An empty or null name would mean the key itself, and this call refuses to delete that.
    EXPECT_EQ(RegDeleteKeyW(app, u""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(app, nullptr), ERROR_INVALID_PARAMETER);
    // A key with subkeys is refused and stays whole.
    EXPECT_EQ(RegDeleteKeyW(app, u"tree"), ERROR_ACCESS_DENIED);
    DWORD size = 0;
    // The value three levels down is still readable, so the refused deletion removed nothing on
    // its way.
    EXPECT_EQ(RegQueryValueExW(deep, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(app, u"LEAF"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyW(app, u"Leaf", &gone), ERROR_FILE_NOT_FOUND);

    // A tree goes whole; handles into it then answer 1018 and can still be closed.
    EXPECT_EQ(RegDeleteTreeW(app, u"Tree"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(deep, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(deep, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    // A handle to a deleted key still has to be closed by its owner. This differs from a closed
    // handle, where closing again gives ERROR_BADKEY.
    EXPECT_EQ(RegCloseKey(deep), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyW(app, u"Tree", &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(app, u"Tree"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(app, u"keep", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);

    // With no subkey the contents go and the key stays.
    RegCloseKey(create(app, u"Again\\Below"));
    EXPECT_EQ(RegDeleteTreeW(app, nullptr), ERROR_SUCCESS);
    // An empty dump means neither values nor subkeys are left, so "keep" went along with
    // "Again\Below".
    EXPECT_EQ(dump(app), "");
    EXPECT_EQ(RegDeleteValueW(app, u"keep"), ERROR_FILE_NOT_FOUND);
    HKEY appAgain = nullptr;
    EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"App", &appAgain), ERROR_SUCCESS);
    RegCloseKey(appAgain);
    RegCloseKey(app);

    // The deletions reach the file.
    platform::registry::reloadFromConfigFolder();
    EXPECT_EQ(dump(HKEY_CURRENT_USER), "\\App class=\n");
}

// The maxima let a caller size its buffers before enumerating. Names and classes are counted in
// characters without the terminator, values in bytes.
TEST_F(RegistryTest, QueryInfoAndClassesDescribeTheKey) {
    HKEY k = create(HKEY_LOCAL_MACHINE, u"Info");
    HKEY child = nullptr;
    WCHAR cls[] = u"Plugin class";
    ASSERT_EQ(
        RegCreateKeyExW(k, u"Longest subkey", 0, cls, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(child);
    RegCloseKey(create(k, u"Short"));
    set(k, u"A long value name", REG_BINARY, std::vector<BYTE>(10));
    set(k, u"B", REG_BINARY, std::vector<BYTE>(300));

    DWORD subKeys = 0, maxSub = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, &maxClass, &values,
                               &maxValueName, &maxValue, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // "Longest subkey" has 14 characters, the class "Plugin class" 12, and "A long value name" 17.
    // The longest name and the largest value are found separately: the 300 bytes belong to the
    // value "B".
    EXPECT_EQ(maxSub, 14u);
    EXPECT_EQ(maxClass, 12u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxValueName, 17u);
    EXPECT_EQ(maxValue, 300u);

    WCHAR name[32], got[32];
    DWORD nameChars = 32, classChars = 32;
    // Index 0 is "Longest subkey", because 'l' sorts before 's'.
    ASSERT_EQ(RegEnumKeyExW(k, 0, name, &nameChars, nullptr, got, &classChars, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(got), u"Plugin class");
    EXPECT_EQ(classChars, 12u);
}

// The calls and the file reader have to agree on the longest class. If the calls accepted more
// than the reader does, a key would be saved with a line that is refused on the next load.
TEST_F(RegistryTest, EveryClassTheCallsAcceptIsReadBackFromTheStore) {
    const std::size_t lengths[] = {300, platform::registry::format::kMaxClassChars};
    for (std::size_t n : lengths) {
        std::u16string cls(n, u'c');
        // The length is part of the key name, so the loop after the reload can find each key and
        // knows which class to expect.
        const std::u16string name = u"Classy " + platform::text::fromUtf8(std::to_string(n));
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, cls.data(), 0,
                                  KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS)
            << n;
        RegCloseKey(k);
    }
    // One character more is refused, and nothing is created.
    std::u16string tooLong(platform::registry::format::kMaxClassChars + 1, u'c');
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Too classy", 0, tooLong.data(), 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(k, nullptr);

    platform::registry::reloadFromConfigFolder();
    for (std::size_t n : lengths) {
        const std::u16string name = u"Classy " + platform::text::fromUtf8(std::to_string(n));
        ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, name.c_str(), &k), ERROR_SUCCESS) << n;
        // One unit more than the class, for the terminator. `chars` goes in as n + 1 and comes
        // back as n.
        std::u16string got(n + 1, u'\0');
        DWORD chars = static_cast<DWORD>(got.size());
        ASSERT_EQ(RegQueryInfoKeyW(k, got.data(), &chars, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(chars, n);
        EXPECT_EQ(got.substr(0, chars), std::u16string(n, u'c'));
        RegCloseKey(k);
    }
    EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Too classy", &k), ERROR_FILE_NOT_FOUND);
    // The store read whole: nothing was set aside as damaged.
    EXPECT_FALSE(fs::exists(folder_.path() / "registry-user.txt.corrupt"));
}

// A temporary's name carries the process id of its writer. The id used here belongs to a process
// that has ended, so no one will finish the file and loading may delete it.
TEST_F(RegistryTest, LoadingRemovesTheTemporariesOfKilledWriters) {
    const fs::path stale = folder_.path() / (".registry-user.txt.tmp-" +
                                             std::to_string(vexil_test::endedProcessId()) + "-1");
    writeAll(stale, "[Half]\n");
    platform::registry::reloadFromConfigFolder();
    EXPECT_FALSE(fs::exists(stale));
}

// Full round trip over all three roots, with names and texts chosen to collide with the file's own
// syntax. One text is given its length, 26, because it holds a null; its last character lies
// outside the 16-bit range and counts as two units.
TEST_F(RegistryTest, EverythingSurvivesAFreshLoadAndEachRootHasItsOwnFile) {
    HKEY user = create(HKEY_CURRENT_USER, u"Software\\Quorvane Test\\4.0");
    set(user, u"MaxUndoSteps", REG_DWORD, le(128, 4));
    set(user, nullptr, REG_SZ, bytesOf(u"the default"));
    // Names and texts that need escaping in the file.
    set(user, u"back\\slash \"quoted\" = [x] ; % @", REG_SZ,
        bytesOf(std::u16string(u"line1\nline2\ttab\r\0nul\\ \u20ac \U0001F3B5", 26)));
    set(user, u"lone surrogates", REG_SZ, bytesOf(std::u16string{u'a', 0xD800, u'b', 0xDC00}));
    set(user, u"@", REG_QWORD, le(~0ull, 8));
    // A key name is written between brackets, so the percent sign, the brackets and the control
    // character in this one must not be taken for syntax when it is read back.
    HKEY odd = create(user, u"100% [odd] \u00e9\x01 key");
    set(odd, u"b", REG_BINARY, {1, 2, 3});
    RegCloseKey(odd);
    RegCloseKey(create(user, u"Empty key"));
    HKEY machine = create(HKEY_LOCAL_MACHINE, u"Software\\Quorvane Test");
    set(machine, u"Core", REG_DWORD, le(2000, 4));
    HKEY classes = nullptr;
    WCHAR cls[] = u"a class";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"VodTest", 0, cls, 0, KEY_ALL_ACCESS, nullptr,
                              &classes, nullptr),
              ERROR_SUCCESS);
    set(HKEY_CLASSES_ROOT, u"root value", REG_SZ, bytesOf(u"at the root"));

    // The bars keep the three roots apart, so a key that moved from one root to another would
    // change the text.
    const std::string before =
        dump(HKEY_CURRENT_USER) + "|" + dump(HKEY_LOCAL_MACHINE) + "|" + dump(HKEY_CLASSES_ROOT);
    // Guards the comparison below: two empty dumps would be equal too.
    ASSERT_NE(before.find("MaxUndoSteps"), std::string::npos);
    for (HKEY h : {user, machine, classes}) {
        RegCloseKey(h);
    }

    platform::registry::reloadFromConfigFolder();
    EXPECT_EQ(
        dump(HKEY_CURRENT_USER) + "|" + dump(HKEY_LOCAL_MACHINE) + "|" + dump(HKEY_CLASSES_ROOT),
        before);
    // Handles of the old store are gone.
    EXPECT_EQ(RegCloseKey(user), ERROR_BADKEY);

    const std::string userFile = readStoreText(folder_.path() / "registry-user.txt");
    const std::string machineFile = readStoreText(folder_.path() / "registry-machine.txt");
    // The default value is written as a bare @ and, having the empty name, stands directly below
    // its key's header. The value really named "@" must stay distinct from it, which the
    // comparison of the dumps covers.
    EXPECT_NE(userFile.find("\n[Software\\Quorvane Test\\4.0]\n@=sz:\"the default\"\n"),
              std::string::npos)
        << userFile;
    EXPECT_NE(userFile.find("\n\"MaxUndoSteps\"=dword:128\n"), std::string::npos);
    // "Core" was set under the machine root only, so finding it here would mean the roots share a
    // file.
    EXPECT_EQ(userFile.find("Core"), std::string::npos);
    EXPECT_NE(machineFile.find("\"Core\"=dword:2000\n"), std::string::npos) << machineFile;
    EXPECT_TRUE(fs::exists(folder_.path() / "registry-classes.txt"));
}

TEST_F(RegistryTest, ReadsAHandWrittenStoreFile) {
    writeAll(folder_.path() / "registry-user.txt",
             "; comment\n"
             "\n"
             "[Software\\Vexil\\4.0]\r\n"
             "\"Name\"=sz:\"Ren\xC3\xA9\\u00e9\\\\\"\n"
             "@=expand_sz:\"%HOME%\"\n"
             "\"List\"=multi_sz:\"a\\0b\\0\"\n"
             "\"Steps\"=dword:4294967295\n"
             "\"Big\"=qword:18446744073709551615\n"
             "\"Blob\"=binary:00ff10\n"
             "\"Other\"=hex(5):0a0B\n"
             "[Software\\Vexil\\4.0\\50%0025 off]\n"
             "class=\"cls\"\n");
    platform::registry::reloadFromConfigFolder();
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\Vexil\\4.0", &k), ERROR_SUCCESS);
    // The expected lines are in folded name order, not file order. "Name" shows its two accented
    // letters, one raw and one escaped, as the same 233,0; its double backslash becomes one 92.
    // "List" ends in one more zero unit than the file spells, and %0025 in the key name becomes a
    // percent sign.
    EXPECT_EQ(
        dump(k), " :  = 2:" +
                     [] {
                         // The bytes are computed, including the terminator that the reader adds
                         // to the text in the file.
                         std::string s;
                         for (BYTE b : bytesOf(u"%HOME%"))
                             s += std::to_string(b) + ",";
                         return s;
                     }() +
                     "\n" +
                     " : Big = 11:255,255,255,255,255,255,255,255,\n"
                     " : Blob = 3:0,255,16,\n"
                     " : List = 7:97,0,0,0,98,0,0,0,0,0,\n"
                     " : Name = 1:82,0,101,0,110,0,233,0,233,0,92,0,0,0,\n"
                     " : Other = 5:10,11,\n"
                     " : Steps = 4:255,255,255,255,\n"
                     "\\50% off class=cls\n");
    RegCloseKey(k);
}

// Every value of `got` must exist in `all` with the same type and bytes.
void expectSubset(const platform::registry::format::Key& got,
                  const platform::registry::format::Key& all, const std::string& where) {
    // The lookups used below are called on a non-const Key, so the const is cast away. They return
    // null for a missing name, and nothing is changed through the results.
    auto& mutableAll = const_cast<platform::registry::format::Key&>(all);
    for (const auto& v : got.values) {
        const auto* w = mutableAll.value(v.name);
        ASSERT_NE(w, nullptr) << where << " value " << toUtf8(v.name);
        EXPECT_EQ(w->type, v.type) << where << " value " << toUtf8(v.name);
        EXPECT_EQ(w->data, v.data) << where << " value " << toUtf8(v.name);
    }
    // The class may be missing, as when the cut falls before its line, but a shortened one is an
    // error.
    EXPECT_EQ(got.className.empty() || got.className == all.className, true) << where;
    for (const auto& c : got.children) {
        const auto* other = mutableAll.child(c->name);
        ASSERT_NE(other, nullptr) << where << "\\" << toUtf8(c->name);
        // An ASSERT that fails deeper down ends only that level; the siblings above it are still
        // compared.
        expectSubset(*c, *other, where + "\\" + toUtf8(c->name));
    }
}

// Counts the whole subtree, so the cut test can compare loads by one number.
size_t countValues(const platform::registry::format::Key& k) {
    size_t n = k.values.size();
    for (const auto& c : k.children) {
        n += countValues(*c);
    }
    return n;
}

// Simulates a write that stopped at any byte. For every prefix of the file, the load may lack
// things but must not invent or alter any.
TEST(RegistryFormat, ACutFileKeepsOnlyWhatWasWrittenInFull) {
    namespace format = platform::registry::format;
    format::Key original;
    format::Key& a = original.addChild(u"Software");
    format::Key& b = a.addChild(u"Vexil \u00e9");
    b.className = u"cls";
    auto put = [](format::Key& k, std::u16string_view name, DWORD type, std::vector<BYTE> d) {
        format::Value& v = k.setValue(name);
        v.type = type;
        v.data = std::move(d);
    };
    put(b, u"Steps", REG_DWORD, le(123456789, 4));
    put(b, u"Big", REG_QWORD, le(9876543210123ull, 8));
    put(b, u"Path", REG_SZ, bytesOf(u"/home/\u00e9\\\"x\""));
    put(b, u"", REG_SZ, bytesOf(u"default"));
    put(a, u"Blob", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8});
    put(a, u"Raw", 0x99, {0xAA});
    format::Key& c = original.addChild(u"Other");
    put(c, u"Multi", REG_MULTI_SZ, bytesOf(std::u16string(u"x\0yz\0", 5)));

    const std::string full = format::serialize(original, "TEST");
    size_t previous = 0;
    // The upper bound is included, so the last round parses the whole text, and the first parses
    // none of it.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        format::Key loaded;
        format::ParseReport report;
        format::parse(std::string_view(full).substr(0, cut), loaded, report);
        const std::string where = "cut at " + std::to_string(cut);
        // The danger is a value that still looks valid when shortened: "dword:123456789" cut after
        // two digits reads as 12. A last line without its newline must therefore be dropped, or
        // this comparison fails.
        expectSubset(loaded, original, where);
        // A cut never takes away what an earlier cut kept.
        const size_t n = countValues(loaded);
        EXPECT_GE(n, previous) << where;
        previous = n;
        // Truncated means the text is not empty and does not end in a newline. Testing cut > 0
        // first keeps the index from going below zero.
        EXPECT_EQ(report.truncated, cut > 0 && full[cut - 1] != '\n') << where;
        // An unfinished last line counts as truncation and not as a bad line.
        EXPECT_EQ(report.badLines, 0u) << where;
    }
    // After the full text all seven values must be there; without this, a parser that kept nothing
    // would pass the loop.
    EXPECT_EQ(previous, countValues(original));
}

// A bad line must cost only itself, except for a bad header: the values below it have no known key
// and are dropped as well, since filing them under the previous key would misplace them.
TEST(RegistryFormat, UnsoundLinesAreSkippedAndTheirValuesNotMisplaced) {
    namespace format = platform::registry::format;
    const std::string text =
        "[Good]\n"
        "\"a\"=dword:1\n"
        "\"too big\"=dword:4294967296\n"
        "\"odd hex\"=binary:abc\n"
        "\"bad escape\"=sz:\"\\q\"\n"
        "\"open quote\"=sz:\"abc\n"
        "\"no type\"=1\n"
        "junk line \x01\xFF\n"
        "\"b\"=qword:2\n"
        "[Good\\\\Empty name]\n"
        "\"lost1\"=dword:5\n"
        "[Bad%zz]\n"
        "\"lost2\"=dword:6\n"
        "[" +
        std::string(300, 'k') +
        "]\n"
        "\"lost3\"=dword:7\n"
        "[Good\\Sub]\n"
        "\"c\"=binary:\n"
        "class=\"unterminated\n"
        "[Cut]\n"
        "\"partial\"=dword:12";
    format::Key root;
    format::ParseReport report;
    format::parse(text, root, report);
    // Six bad lines under [Good], three refused headers with one lost value each, and the unclosed
    // class make 6 + 6 + 1 = 13. The last line has no newline, so it sets `truncated` and is not
    // counted.
    EXPECT_EQ(report.badLines, 13u);
    EXPECT_TRUE(report.truncated);
    format::Key* good = root.child(u"good");
    ASSERT_NE(good, nullptr);
    ASSERT_EQ(good->values.size(), 2u);
    EXPECT_EQ(good->values[0].name, u"a");
    // "b" follows the six bad lines and is still loaded into the same key.
    EXPECT_EQ(good->values[1].name, u"b");
    // The header with an empty path component created no child, although the calls themselves skip
    // empty components.
    ASSERT_EQ(good->children.size(), 1u);
    ASSERT_NE(good->child(u"Sub"), nullptr);
    // "c" counts: binary with no digits is a valid empty value.
    EXPECT_EQ(good->child(u"Sub")->values.size(), 1u);
    ASSERT_NE(root.child(u"Cut"), nullptr);
    EXPECT_TRUE(root.child(u"Cut")->values.empty());
    // Only "Good" and "Cut" exist, so the header with the bad escape and the one with a
    // 300-character name created nothing.
    EXPECT_EQ(root.children.size(), 2u);
}

// Sound lines are loaded from a damaged file, and its exact bytes are kept under a second name
// before a later save replaces them.
TEST_F(RegistryTest, ACorruptFileLoadsWhatIsSoundAndIsKeptBesideForRecovery) {
    static const char kDamaged[] =
        "[Software]\n\"kept\"=dword:1\n\x00\x01garbage\xFE\n[Software\\X]\n\"cut\"=sz:\"ab";
    // The text contains a null byte, so its length comes from the array size, less the final
    // terminator. Building the string from the pointer alone would stop at that null.
    const std::string damaged(kDamaged, sizeof kDamaged - 1);
    writeAll(folder_.path() / "registry-user.txt", damaged);
    platform::registry::reloadFromConfigFolder();
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software", &k), ERROR_SUCCESS);
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(k, u"kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    // The next change rewrites the file; the damaged original stays beside it.
    set(k, u"new", REG_DWORD, le(2, 4));
    RegCloseKey(k);
    // The copy is compared byte for byte, including the null and the cut last line.
    EXPECT_EQ(readStoreText(folder_.path() / "registry-user.txt.corrupt"), damaged);
    platform::registry::reloadFromConfigFolder();
    // \Software\X is there without values: its header was complete, but the line below it was cut.
    EXPECT_EQ(dump(HKEY_CURRENT_USER),
              "\\Software class=\n\\Software : kept = 4:1,0,0,0,\n"
              "\\Software : new = 4:2,0,0,0,\n\\Software\\X class=\n");
}

// A change that cannot be saved still succeeds for the caller and stays readable. The failure is
// reported by a flush, and the change remains pending until one succeeds.
TEST_F(RegistryTest, AFailedWriteKeepsTheChangeInMemoryAndFlushReportsIt) {
    // A file in place of the configuration folder: nothing can be written.
    writeAll(folder_.path() / "blocker", "x");
    // The reload below picks up this path. It names a regular file, so no store file can be
    // created beneath it.
    setenv("VEXIL_HOME", (folder_.path() / "blocker").c_str(), 1);
    platform::registry::reloadFromConfigFolder();
    HKEY k = create(HKEY_CURRENT_USER, u"Unsaved");
    set(k, u"v", REG_DWORD, le(3, 4));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(k), ERROR_REGISTRY_IO_FAILED);
    // The machine root had no change and has nothing to report.
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

    // Once the folder can be written, the pending change goes out.
    setenv("VEXIL_HOME", folder_.path().c_str(), 1);
    fs::remove(folder_.path() / "blocker");
    // A directory now stands where the file was. The store still writes to the path it took at the
    // reload, not to the one now in the variable, which is why the file is looked for under
    // "blocker".
    fs::create_directory(folder_.path() / "blocker");
    EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    EXPECT_NE(readStoreText(folder_.path() / "blocker" / "registry-user.txt").find("\"v\"=dword:3"),
              std::string::npos);
    RegCloseKey(k);
}

// If the existing content could not be read, saving would replace it with a store that lacks it. A
// directory in place of the file makes reading fail, and the file inside shows whether it was left
// alone.
TEST_F(RegistryTest, AStoreFileThatCannotBeReadIsNeverReplaced) {
    fs::create_directory(folder_.path() / "registry-machine.txt");
    writeAll(folder_.path() / "registry-machine.txt" / "inside", "keep");
    platform::registry::reloadFromConfigFolder();
    set(HKEY_LOCAL_MACHINE, u"v", REG_DWORD, le(1, 4));
    // The change was accepted in memory, but the flush must report that it was not saved.
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(readStoreText(folder_.path() / "registry-machine.txt" / "inside"), "keep");
    // The other roots are not held back.
    set(HKEY_CURRENT_USER, u"v", REG_DWORD, le(1, 4));
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// Four writers each fill a key of their own while a reader walks their parent. Afterwards the
// store in memory and the one loaded from disk must be equal.
TEST_F(RegistryTest, ConcurrentWritersAndReadersKeepTheStoreWhole) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    HKEY parent = create(HKEY_CURRENT_USER, u"Stress");
    std::atomic<bool> stop{false};
    // The lambda uses `parent` and `stop` by reference, so this thread has to be joined before
    // either goes away or the handle is closed.
    std::thread reader([&] {
        while (!stop.load()) {
            for (DWORD i = 0;; ++i) {
                WCHAR name[256];
                DWORD chars = 256;
                // Keys may appear between two calls, so indexes can shift during a walk. The
                // reader checks no results for that reason; it only keeps the calls overlapping
                // with the writes.
                if (RegEnumKeyExW(parent, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS) {
                    break;
                }
                HKEY child = nullptr;
                if (RegOpenKeyW(parent, name, &child) == ERROR_SUCCESS) {
                    DWORD values = 0;
                    RegQueryInfoKeyW(child, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     &values, nullptr, nullptr, nullptr, nullptr);
                    RegCloseKey(child);
                }
            }
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is copied because the loop changes it while the threads run. The other names are
        // captured by reference and outlive the joins.
        writers.emplace_back([&, t] {
            // One digit is enough for up to ten threads; beyond that the names would leave the
            // digits.
            std::u16string name = u"T" + std::u16string(1, char16_t(u'0' + t));
            for (int r = 0; r < kRounds; ++r) {
                HKEY k = nullptr;
                if (RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &k, nullptr) != ERROR_SUCCESS) {
                    // A failed round is skipped without a report here, and a value lost that way
                    // in T0 shows up in the count at the end.
                    continue;
                }
                std::u16string value = u"v" + platform::text::fromUtf8(std::to_string(r));
                DWORD data = static_cast<DWORD>(r);
                RegSetValueExW(k, value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                               4);
                RegCloseKey(k);
            }
        });
    }
    // Writers are joined first and the reader is stopped only afterwards, so it keeps reading for
    // as long as anything is being written.
    for (auto& w : writers) {
        w.join();
    }
    stop = true;
    reader.join();

    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, static_cast<DWORD>(kThreads));
    // Taken once all threads have ended, so it is a stable picture to compare with the reloaded
    // store.
    const std::string before = dump(parent);
    RegCloseKey(parent);
    platform::registry::reloadFromConfigFolder();
    ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Stress", &parent), ERROR_SUCCESS);
    EXPECT_EQ(dump(parent), before);
    DWORD values = 0;
    HKEY t0 = nullptr;
    ASSERT_EQ(RegOpenKeyW(parent, u"t0", &t0), ERROR_SUCCESS);
    RegQueryInfoKeyW(t0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    // T0 must hold v0 to v24, one value per round. A write lost between threads would leave fewer
    // than 25.
    EXPECT_EQ(values, static_cast<DWORD>(kRounds));
    RegCloseKey(t0);
    RegCloseKey(parent);
}

}  // namespace
