// CRegKeyBase / CAppRegKey over the registry store, and the tree helpers.
#include "foundation/settings/reg_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/foundation/settings_home.h"

namespace {

// Opening for read cannot create the key, so the probe leaves the store as it was. Failures other
// than a missing key also answer false.
bool keyExists(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Missing parents are created too, and an existing key is simply opened. The caller must close the
// returned handle, which is null after a failure.
HKEY createKey(HKEY root, const char16_t* path, LPWSTR keyClass = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, keyClass, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    return key;
}

struct RawValue {
    LONG status = -1;
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// Bypasses the key classes, so tests see type and bytes as stored. The first query passes no
// buffer and yields type and size, the second fetches the data. bytes stays empty if the key or
// value is missing.
RawValue readRaw(HKEY root, const char16_t* path, const char16_t* name) {
    RawValue v;
    HKEY key = nullptr;
    v.status = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (v.status != ERROR_SUCCESS) {
        return v;
    }
    DWORD size = 0;
    v.status = RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size);
    if (v.status == ERROR_SUCCESS) {
        v.bytes.resize(size);
        v.status = RegQueryValueExW(key, name, nullptr, &v.type, v.bytes.data(), &size);
    }
    RegCloseKey(key);
    return v;
}

// Takes type and bytes as given, so tests can plant values that SetString would not write, such as
// text without a terminator.
void setRaw(HKEY key, const char16_t* name, DWORD type, std::vector<BYTE> bytes) {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())));
}

// gtest builds a new fixture for each test, so home_ exists before the body runs and outlives the
// key objects declared in it.
class RegKeyTest : public ::testing::Test {
protected:
    vexil_test::ScopedSettingsHome home_;
};

TEST_F(RegKeyTest, RootCodesSelectTheirRootAndOtherCodesLeaveTheKeyClosed) {
    const struct {
        int code;
        HKEY root;
    } cases[] = {{kRegRootLocalMachine, HKEY_LOCAL_MACHINE},
                 {kRegRootCurrentUser, HKEY_CURRENT_USER},
                 {kRegRootClassesRoot, HKEY_CLASSES_ROOT},
                 {0, nullptr},
                 {-4, nullptr},
                 {1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Create flag 1 is passed for each code, so a key that stays closed does so because of its
        // root code.
        CRegKeyBase key(CString(u"Software\\RootTest"), u"Leaf", 1, c.code, FALSE);
        EXPECT_EQ(c.root != nullptr, key.IsOpen());
        // 0 is both success and the answer of a closed key; the read below
        // tells them apart.
        EXPECT_EQ(0, key.SetDWord(u"Code", static_cast<std::uint32_t>(c.code)));
        if (c.root) {
            const RawValue v = readRaw(c.root, u"Software\\RootTest\\Leaf", u"Code");
            // Stops before the memcpy, which would otherwise read 4 bytes from an empty vector.
            ASSERT_EQ(ERROR_SUCCESS, v.status);
            std::int32_t stored = 0;
            std::memcpy(&stored, v.bytes.data(), 4);
            EXPECT_EQ(c.code, stored);
        }
    }
    // Exactly the three roots got the key.
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\RootTest\\Leaf"));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software\\RootTest\\Leaf"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"Software\\RootTest\\Leaf"));
}

TEST_F(RegKeyTest, ClosedKeyAnswersDefaultsAndWritesNothing) {
    // Root code 0 keeps the key closed despite create flag 1. Reads then give the caller's default
    // or a size of 0 and leave the binary buffer alone. The setters' 0 looks like success, so
    // IsOpen is how to tell.
    CRegKeyBase key(CString(u"Software\\Closed"), nullptr, 1, 0, FALSE);
    ASSERT_FALSE(key.IsOpen());
    EXPECT_EQ(77u, key.GetDWord(u"x", 77));
    EXPECT_EQ(0, key.SetDWord(u"x", 1));
    EXPECT_EQ(0, key.SetBinary(u"b", "ab", 2));
    EXPECT_EQ(0u, key.GetBinarySize(u"b"));
    char buf[2] = {'q', 'q'};
    EXPECT_EQ(0u, key.GetBinary(u"b", buf, 2));
    EXPECT_EQ('q', buf[0]);
    key.SetString(u"s", u"text");
    CString out(u"old");
    key.GetString(u"s", u"fallback", &out);
    EXPECT_EQ(CString(u"fallback"), out);
    WCHAR wbuf[16];
    // The size goes in as bytes, but the result counts characters without the terminator.
    EXPECT_EQ(3u, key.GetStringBuf(u"s", u"def", wbuf, sizeof wbuf));
    EXPECT_EQ(std::u16string(u"def"), std::u16string(wbuf));
}

TEST_F(RegKeyTest, OnlyCreateFlagOneCreatesAMissingKey) {
    for (int create : {0, 2, -1, 1}) {
        SCOPED_TRACE(create);
        // Adding 5 avoids a minus sign in the name: 0, 2, -1 and 1 give Flag5, Flag7, Flag4 and
        // Flag6. Separate names keep the attempts apart, and 1 comes last so the others find no
        // key made by it.
        const std::u16string sub = u"Flag" + platform::text::fromUtf8(std::to_string(create + 5));
        {
            CRegKeyBase key(CString(u"Software\\Create"), sub.c_str(), create, kRegRootCurrentUser,
                            FALSE);
            EXPECT_EQ(create == 1, key.IsOpen());
            EXPECT_EQ(create, key.GetCreateFlag());
        }
        const std::u16string full = u"Software\\Create\\" + sub;
        EXPECT_EQ(create == 1, keyExists(HKEY_CURRENT_USER, full.c_str()));
    }
    // An existing key opens without the flag.
    CRegKeyBase existing(CString(u"Software\\Create"), u"Flag6", 0, kRegRootCurrentUser, FALSE);
    EXPECT_TRUE(existing.IsOpen());
}

TEST_F(RegKeyTest, SubkeyIsAppendedOnlyWhenGiven) {
    HKEY made = createKey(HKEY_CURRENT_USER, u"Software\\Base");
    setRaw(made, u"here", REG_DWORD, {5, 0, 0, 0});
    RegCloseKey(made);
    // Null and empty text must both open the base itself; the planted value 5 shows which key was
    // reached.
    for (const char16_t* sub : {static_cast<const char16_t*>(nullptr), u""}) {
        CRegKeyBase key(CString(u"Software\\Base"), sub, 0, kRegRootCurrentUser, FALSE);
        EXPECT_EQ(5u, key.GetDWord(u"here", 0));
    }
    CRegKeyBase below(CString(u"Software\\Base"), u"Sub\\Deeper", 1, kRegRootCurrentUser, FALSE);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software\\Base\\Sub\\Deeper"));
    // An empty base path does not turn the subkey into an invalid "\sub".
    CRegKeyBase noBase(CString(), u"Software\\Base", 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(5u, noBase.GetDWord(u"here", 0));
}

TEST_F(RegKeyTest, ParentFormOpensBelowAnOpenKey) {
    CAppRegKey parent(u"Parent", 1, kRegRootCurrentUser, FALSE);
    ASSERT_TRUE(parent.IsOpen());
    {
        // The child closes at the end of this block. The next open uses create flag 0, so reading
        // 9 shows that the key was really made below the parent.
        CAppRegKey child(u"Child", 1, parent.GetHandle(), FALSE);
        ASSERT_TRUE(child.IsOpen());
        child.SetDWord(u"v", 9);
    }
    CAppRegKey again(u"Child", 0, parent.GetHandle(), FALSE);
    EXPECT_EQ(9u, again.GetDWord(u"v", 0));
    // Without a parent handle the key stays closed even though creation was asked for.
    CAppRegKey orphan(u"Child", 1, static_cast<HKEY>(nullptr), FALSE);
    EXPECT_FALSE(orphan.IsOpen());
}

TEST_F(RegKeyTest, ApplicationKeyPaths) {
    // The full path joins "Software", the product path and the version name, and CAppRegKey puts
    // its own name below that. The raw read of Undo spells the path out to confirm it.
    EXPECT_EQ(std::u16string(u"Software\\Quorvane Music Software\\Vexil\\4.0"),
              std::u16string(GetAppRegKeyPath()));
    EXPECT_EQ(std::u16string(u"Quorvane Music Software\\Vexil"),
              std::u16string(GetProductKeySubPath()));
    EXPECT_EQ(std::u16string(u"4.0"), std::u16string(GetAppVersionKeyName()));
    {
        CAppRegKey key(u"Undo", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"MaxUndoSteps", 64);
    }
    const RawValue v = readRaw(
        HKEY_CURRENT_USER, u"Software\\Quorvane Music Software\\Vexil\\4.0\\Undo", u"MaxUndoSteps");
    ASSERT_EQ(ERROR_SUCCESS, v.status);
    EXPECT_EQ(REG_DWORD, v.type);
    // The DWORD is stored low byte first, so 64 is followed by three zero bytes.
    EXPECT_EQ((std::vector<BYTE>{64, 0, 0, 0}), v.bytes);
    // Opened without creation, so it would be open only if the key above had also reached the
    // machine root.
    CAppRegKey machine(u"Undo", 0, kRegRootLocalMachine, FALSE);
    EXPECT_FALSE(machine.IsOpen());
}

TEST_F(RegKeyTest, StringsAreStoredWithTheirTerminatorAndReadAtAnyLength) {
    CAppRegKey key(u"Strings", 1, kRegRootCurrentUser, FALSE);
    key.SetString(u"name", u"Bass");
    const RawValue v = readRaw(HKEY_CURRENT_USER,
                               u"Software\\Quorvane Music Software\\Vexil\\4.0\\Strings", u"name");
    EXPECT_EQ(REG_SZ, v.type);
    // At two bytes per character, "Bass" takes 8 bytes and its terminator 2.
    EXPECT_EQ((std::vector<BYTE>{'B', 0, 'a', 0, 's', 0, 's', 0, 0, 0}), v.bytes);

    // With the terminator this takes 6002 bytes, so reading through a small fixed buffer would cut
    // the text or fail.
    const std::u16string longText(3000, u'x');
    key.SetString(u"long", longText.c_str());
    CString out;
    key.GetString(u"long", u"", &out);
    EXPECT_EQ(longText, out.str());

    // A value stored without a terminator reads the same.
    setRaw(key.GetHandle(), u"bare", REG_SZ, {'a', 0, 'b', 0});
    key.GetString(u"bare", u"", &out);
    EXPECT_EQ(CString(u"ab"), out);

    // A number is not turned into text: another value type gives the default, as a missing value
    // does.
    key.SetDWord(u"number", 3);
    key.GetString(u"number", u"def", &out);
    EXPECT_EQ(CString(u"def"), out);
    key.GetString(u"missing", u"def", &out);
    EXPECT_EQ(CString(u"def"), out);
}

TEST_F(RegKeyTest, GetStringBufFallsBackWhenTheTextDoesNotFit) {
    CAppRegKey key(u"Strings", 1, kRegRootCurrentUser, FALSE);
    key.SetString(u"four", u"abcd");
    key.SetString(u"empty", u"");
    key.SetDWord(u"number", 1);
    // The byte count is halved to whole characters. Both 10 and 11 hold 5, enough for "abcd" and
    // its terminator; 8 holds 4, so the default is used, cut to 3 characters if need be. Stored
    // text is returned whole or not at all.
    const struct {
        const char16_t* name;
        const char16_t* def;
        std::uint32_t bytes;
        std::u16string expected;
    } cases[] = {
        {u"four", u"dflt", 10, u"abcd"},       // 4 characters and terminator: exactly fits
        {u"four", u"dflt", 11, u"abcd"},       // an odd byte is not a character
        {u"four", u"xy", 8, u"xy"},            // no room for the terminator
        {u"four", u"longdefault", 8, u"lon"},  // the default is cut to the buffer
        {u"empty", u"dflt", 20, u""},          // a stored empty text is a text
        {u"number", u"dflt", 20, u"dflt"},     // another type
        {u"missing", u"dflt", 20, u"dflt"},   {u"missing", nullptr, 20, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.name));
        WCHAR buf[32];
        // The marker makes a write beyond the allowed size visible. Index bytes / 2 is the first
        // character outside it, 10 at most here and so inside the array.
        std::fill(std::begin(buf), std::end(buf), u'#');
        const std::uint32_t n = key.GetStringBuf(c.name, c.def, buf, c.bytes);
        EXPECT_EQ(c.expected.size(), n);
        EXPECT_EQ(c.expected, std::u16string(buf));
        EXPECT_EQ(u'#', buf[c.bytes / 2]) << "wrote past the buffer";
    }
}

TEST_F(RegKeyTest, DWordsReadOnlyAsDWords) {
    CAppRegKey key(u"Numbers", 1, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(ERROR_SUCCESS, key.SetDWord(u"n", 0xDEADBEEF));
    EXPECT_EQ(0xDEADBEEFu, key.GetDWord(u"n", 1));
    // This has the length of a DWORD but another type, so the default 7 comes back. The text "12"
    // is not parsed either.
    setRaw(key.GetHandle(), u"bin4", REG_BINARY, {1, 2, 3, 4});
    key.SetString(u"text", u"12");
    EXPECT_EQ(7u, key.GetDWord(u"bin4", 7));
    EXPECT_EQ(7u, key.GetDWord(u"text", 7));
    EXPECT_EQ(7u, key.GetDWord(u"missing", 7));
}

TEST_F(RegKeyTest, BinaryReadsOnlyAnExactSize) {
    CAppRegKey key(u"Binary", 1, kRegRootCurrentUser, FALSE);
    const unsigned char placement[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(ERROR_SUCCESS, key.SetBinary(u"place", placement, sizeof placement));
    key.SetDWord(u"number", 5);
    EXPECT_EQ(12u, key.GetBinarySize(u"place"));
    EXPECT_EQ(0u, key.GetBinarySize(u"number"));
    EXPECT_EQ(0u, key.GetBinarySize(u"missing"));

    unsigned char exact[12] = {};
    EXPECT_EQ(12u, key.GetBinary(u"place", exact, 12));
    EXPECT_EQ(0, std::memcmp(exact, placement, 12));

    // Another size: the stored size comes back and the buffer stays untouched.
    unsigned char bigger[16];
    std::memset(bigger, 0xEE, sizeof bigger);
    // The result is the stored size, not a count of bytes copied. Asking for 16 or 8 when 12 are
    // stored copies nothing, so a caller must compare the result with its own size before using
    // the buffer.
    EXPECT_EQ(12u, key.GetBinary(u"place", bigger, 16));
    EXPECT_EQ(0xEE, bigger[0]);
    unsigned char smaller[8];
    std::memset(smaller, 0xEE, sizeof smaller);
    EXPECT_EQ(12u, key.GetBinary(u"place", smaller, 8));
    EXPECT_EQ(0xEE, smaller[0]);

    unsigned char four[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // number also holds 4 bytes, matching the buffer, yet its type rules it out.
    EXPECT_EQ(0u, key.GetBinary(u"number", four, 4));
    EXPECT_EQ(0xEE, four[0]);
    EXPECT_EQ(0u, key.GetBinary(u"missing", four, 4));
}

TEST_F(RegKeyTest, DeleteKeyTreeRemovesEverythingBelow) {
    HKEY top = createKey(HKEY_CURRENT_USER, u"Software\\Tree\\Top");
    setRaw(top, u"v", REG_DWORD, {1, 0, 0, 0});
    RegCloseKey(top);
    RegCloseKey(createKey(HKEY_CURRENT_USER, u"Software\\Tree\\Top\\A\\A1\\A2"));
    RegCloseKey(createKey(HKEY_CURRENT_USER, u"Software\\Tree\\Top\\B"));
    RegCloseKey(createKey(HKEY_CURRENT_USER, u"Software\\Tree\\Sibling"));

    CRegKeyBase tree(CString(u"Software\\Tree"), nullptr, 0, kRegRootCurrentUser, FALSE);
    // An empty name would stand for the opened key itself, and deleting that would take Sibling
    // along. Null and empty names are therefore refused, and the deepest key must still be there
    // afterwards.
    EXPECT_EQ(ERROR_BADKEY, RegDeleteKeyTree(tree.GetHandle(), u""));
    EXPECT_EQ(ERROR_BADKEY, RegDeleteKeyTree(tree.GetHandle(), nullptr));
    EXPECT_EQ(ERROR_BADKEY, tree.DeleteSubKeyTree(u""));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software\\Tree\\Top\\A\\A1\\A2"));

    EXPECT_EQ(ERROR_SUCCESS, tree.DeleteSubKeyTree(u"Top"));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, u"Software\\Tree\\Top"));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software\\Tree\\Sibling"));
    // A second delete finds nothing and reports that instead of success.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, tree.DeleteSubKeyTree(u"Top"));
}

TEST_F(RegKeyTest, CopyKeyTreeCopiesValuesSubkeysAndClasses) {
    HKEY src = createKey(HKEY_CURRENT_USER, u"Software\\Src");
    setRaw(src, u"sz", REG_SZ, {'h', 0, 'i', 0, 0, 0});
    setRaw(src, u"dw", REG_DWORD, {1, 2, 3, 4});
    setRaw(src, u"bin", REG_BINARY, {9, 8, 7});
    // The strings "a" and "b", each with a terminator, then a closing one. A copy that treated
    // this as plain text would stop after "a".
    setRaw(src, u"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0});
    setRaw(src, u"qw", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 2});
    // A value without data must still appear in the copy, which is why its status is checked below
    // and not just its bytes.
    setRaw(src, u"empty", REG_BINARY, {});
    // A writable array, because the class parameter is not a pointer to const.
    WCHAR cls[] = u"Layout";
    HKEY child = createKey(src, u"Child", cls);
    setRaw(child, u"deep", REG_DWORD, {42, 0, 0, 0});
    RegCloseKey(createKey(child, u"Grandchild"));
    RegCloseKey(child);

    HKEY dst = createKey(HKEY_CURRENT_USER, u"Software\\Dst");
    // Planted before the copy to show that CopyKeyTree merges into the destination and does not
    // empty it first.
    setRaw(dst, u"keep", REG_DWORD, {3, 0, 0, 0});
    CopyKeyTree(src, dst);
    RegCloseKey(src);
    RegCloseKey(dst);

    for (const char16_t* name : {u"sz", u"dw", u"bin", u"multi", u"qw", u"empty"}) {
        SCOPED_TRACE(platform::text::toUtf8(name));
        const RawValue a = readRaw(HKEY_CURRENT_USER, u"Software\\Src", name);
        const RawValue b = readRaw(HKEY_CURRENT_USER, u"Software\\Dst", name);
        ASSERT_EQ(ERROR_SUCCESS, b.status);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.bytes, b.bytes);
    }
    EXPECT_EQ(ERROR_SUCCESS, readRaw(HKEY_CURRENT_USER, u"Software\\Dst", u"keep").status);
    EXPECT_EQ((std::vector<BYTE>{42, 0, 0, 0}),
              readRaw(HKEY_CURRENT_USER, u"Software\\Dst\\Child", u"deep").bytes);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software\\Dst\\Child\\Grandchild"));

    HKEY copied = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Dst\\Child", 0, KEY_READ, &copied));
    WCHAR gotClass[32] = {};
    // On input this is the buffer's size in characters, terminator included; the call replaces it
    // with the length of the class name.
    DWORD classChars = 32;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryInfoKeyW(copied, gotClass, &classChars, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::u16string(u"Layout"), std::u16string(gotClass));
    RegCloseKey(copied);
}

}  // namespace
