// The external encoders' table as installers write it into the registry store: encoders in
// enumeration order with all their values, and the entries that cannot be used refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/task_mem.h"
#include "platform/system/registry.h"
#include "tests/support/registry_folder.h"
#include "ui/dialogs/base/external_encoders.h"

namespace {

// Writes encoder entries into the registry store below HKEY_CLASSES_ROOT and checks how they are
// counted, fetched by index and read by class identifier. Register creates one subkey per encoder,
// and the tests then query the table through the functions under test. The table is shared state:
// it has to be absent at the start of a test, so TearDown deletes it. Callers may pass null for
// values they do not want, and free the strings they receive with CoTaskMemFree.
class ExternalEncodersTest : public ::testing::Test {
protected:
    void TearDown() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, kExternalEncodersKey); }

    // The size is in bytes and includes the terminating null: "First" takes (5 + 1) * 2 = 12
    // bytes.
    static void PutString(HKEY key, const WCHAR* name, const std::u16string& text) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    // Writes an encoder entry; `skip` leaves that value out.
    static void Register(const std::u16string& clsid, const std::u16string& name, const std::u16string& extension,
                         const WCHAR* skip = nullptr, DWORD inProcess = 0) {
        HKEY key = nullptr;
        // A failed assertion here leaves only this helper, not the calling test, which then goes
        // on without the entry.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT,
                                  (std::u16string(kExternalEncodersKey) + u"\\" + clsid).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        // The description is derived from the name, so "First" gives "First files", which the test
        // expects back.
        const std::pair<const WCHAR*, std::u16string> values[] = {{u"Name", name},
                                                                  {u"Description", name + u" files"},
                                                                  {u"Path", u"/opt/enc"},
                                                                  {u"Extension", extension},
                                                                  {u"CommandLine", u"enc %I %O"}};
        // Names are compared as strings because two equal literals need not share an address. A
        // null `skip` writes every value.
        for (const auto& [valueName, text] : values)
            if (!skip || std::u16string(skip) != valueName)
                PutString(key, valueName, text);
        // The flag is a number and not text, so it is written apart from the table above but obeys
        // the same `skip`.
        if (!skip || std::u16string(skip) != u"InProcess")
            RegSetValueExW(key, u"InProcess", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&inProcess), 4);
        RegCloseKey(key);
    }

    vexil_test::ScopedRegistryFolder registry_;
};

constexpr const WCHAR* kFirst = u"{11111111-2222-3333-4444-555555555555}";
constexpr const WCHAR* kSecond = u"{AAAAAAAA-2222-3333-4444-555555555555}";

TEST_F(ExternalEncodersTest, EncodersComeInEnumerationOrderWithTheirValues) {
    EXPECT_EQ(CountExternalEncoders(), 0u);
    CLSID id{};
    LPWSTR name = nullptr;
    // The result 1 is S_FALSE, which counts as success for SUCCEEDED and FAILED. A caller has to
    // compare with S_OK to know that it got an encoder.
    EXPECT_EQ(GetExternalEncoder(0, &id, &name, nullptr, nullptr, nullptr, nullptr, nullptr), 1)
        << "no table: 1";
    EXPECT_EQ(name, nullptr);

    // The second encoder is registered first on purpose: index 0 must still give kFirst, so the
    // order written does not decide the index.
    Register(kSecond, u"Second", u".sec", nullptr, 1);
    Register(kFirst, u"First", u".fst");
    EXPECT_EQ(CountExternalEncoders(), 2u);
    LPWSTR path = nullptr, extension = nullptr, command = nullptr, description = nullptr;
    // 7 is neither of the flag values written, so the 0 found afterwards shows that the call
    // stored the flag.
    DWORD inProcess = 7;
    ASSERT_EQ(GetExternalEncoder(0, &id, &name, &path, &extension, &command, &description, &inProcess), S_OK);
    CLSID first{};
    CLSIDFromString(kFirst, &first);
    EXPECT_TRUE(id == first);
    EXPECT_EQ(std::u16string(name), u"First");
    EXPECT_EQ(std::u16string(path), u"/opt/enc");
    EXPECT_EQ(std::u16string(extension), u".fst");
    EXPECT_EQ(std::u16string(command), u"enc %I %O");
    EXPECT_EQ(std::u16string(description), u"First files");
    EXPECT_EQ(inProcess, 0u);
    // Each returned string is a separate allocation that belongs to the caller.
    for (LPWSTR text : {name, path, extension, command, description})
        CoTaskMemFree(text);

    ASSERT_EQ(GetExternalEncoder(1, &id, &name, nullptr, nullptr, nullptr, nullptr, &inProcess), S_OK);
    EXPECT_EQ(std::u16string(name), u"Second");
    EXPECT_EQ(inProcess, 1u);
    CoTaskMemFree(name);
    // With two encoders the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_NE(GetExternalEncoder(2, &id, &name, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
}

TEST_F(ExternalEncodersTest, UnusableEntriesAreRefused) {
    struct Case {
        const char* what;
        std::u16string subkey, name;
        const WCHAR* skip;
    };
    // Each case has one defect and is otherwise a complete entry. The name of 130 characters needs
    // 131 units with its null, or 262 bytes, one unit more than the longest name accepted further
    // down.
    const Case cases[] = {
        {"a 130-character name cannot be read", kFirst, std::u16string(130, u'n'), nullptr},
        {"a missing value", kFirst, u"Enc", u"CommandLine"},
        {"a missing in-process flag", kFirst, u"Enc", u"InProcess"},
        {"a name that is no class identifier", u"not-a-class", u"Enc", nullptr},
    };
    for (const Case& c : cases) {
        // Without this, the values of the case before would still be under kFirst and would stand
        // in for the one skipped, and index 0 could be an older entry.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kExternalEncodersKey);
        Register(c.subkey, c.name, u".x", c.skip);
        CLSID id{};
        LPWSTR name = nullptr, command = nullptr;
        DWORD inProcess = 0;
        // In the case without a command line the name itself is readable, so the null name checked
        // next shows that a failed call leaves the caller nothing to free.
        EXPECT_TRUE(FAILED(GetExternalEncoder(0, &id, &name, nullptr, nullptr, &command, nullptr, &inProcess)))
            << c.what;
        EXPECT_EQ(name, nullptr) << c.what << ": nothing is left allocated";
        EXPECT_EQ(command, nullptr) << c.what;
    }
    // An entry written under an empty subkey name: the store keeps no key without a name, so
    // its values land on the table itself and no encoder is listed.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kExternalEncodersKey);
    Register(u"", u"Nameless", u".x");
    EXPECT_EQ(CountExternalEncoders(), 0u);
    {
        LPWSTR name = nullptr;
        EXPECT_NE(GetExternalEncoder(0, nullptr, &name, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(name, nullptr);
    }
    // 129 characters still fit the value buffer.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kExternalEncodersKey);
    // This is the other side of the limit: 129 characters and the null make 130 units, or 260
    // bytes.
    Register(kFirst, std::u16string(129, u'n'), u".x");
    LPWSTR name = nullptr;
    ASSERT_EQ(GetExternalEncoder(0, nullptr, &name, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name).size(), 129u);
    CoTaskMemFree(name);

    // A value of another type.
    HKEY key = nullptr;
    // Reopens the entry just read successfully and replaces only its name with a number, so the
    // refusal below comes from the value's type alone.
    RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::u16string(kExternalEncodersKey) + u"\\" + kFirst).c_str(), 0,
                  KEY_ALL_ACCESS, &key);
    const DWORD number = 5;
    RegSetValueExW(key, u"Name", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegCloseKey(key);
    EXPECT_EQ(GetExternalEncoder(0, nullptr, &name, nullptr, nullptr, nullptr, nullptr, nullptr), E_FAIL);
    CLSID first{};
    CLSIDFromString(kFirst, &first);
    // Reading by class identifier refuses the wrong type with the same code as reading by index.
    EXPECT_EQ(ReadExternalEncoderValues(first, &name, nullptr, nullptr, nullptr, nullptr, nullptr), E_FAIL);
    // kSecond is a well-formed identifier that this test never registers, so the failure comes
    // from the absent key and not from parsing.
    CLSID other{};
    CLSIDFromString(kSecond, &other);
    EXPECT_EQ(ReadExternalEncoderValues(other, &name, nullptr, nullptr, nullptr, nullptr, nullptr), E_FAIL)
        << "no such encoder";
}

}  // namespace
