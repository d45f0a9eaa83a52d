// Driver files of kernel-streaming devices, read from the registry store's class keys.
#include <gtest/gtest.h>

#include <string>

#include "audio/engine/ks_registry.h"
#include "platform/system/registry.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// Writes driver entries under the device class key of a scratch registry and checks what path
// KsGetDriverFilePath builds from each. The table pairs a class subkey with the expected result
// and the expected output string. The string starts as a marker in each round, so a failing lookup
// also has to leave the caller's text alone. The config folder must be in place and the store
// reloaded before the first key is written.
TEST(KsDriverFile, DriverFileComesFromTheClassKey) {
    {
        vexil_test::ScopedConfigFolder home;
        platform::registry::reloadFromConfigFolder();
        const auto makeKey = [](const char16_t* sub, const char16_t* driver) {
            HKEY key = nullptr;
            const std::u16string path =
                std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Class\\") + sub;
            EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                                      nullptr),
                      ERROR_SUCCESS);
            if (driver != nullptr) {
                const std::u16string value = driver;
                // The byte count includes the terminating zero: "snd-hda.sys" is 11 characters, so
                // 24 bytes are stored.
                RegSetValueExW(key, u"Driver", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
            }
            RegCloseKey(key);
        };
        makeKey(u"{media}\\0001", u"snd-hda.sys");
        makeKey(u"{media}\\0002", nullptr);
        // The temporary string lives until the call returns, so its pointer stays valid throughout
        // makeKey.
        makeKey(u"{media}\\0003", std::u16string(200, u'x').c_str());

        struct Case {
            const char16_t* key;
            bool ok;
            std::u16string path;
        };
        const Case cases[] = {
            {u"{media}\\0001", true, std::u16string(kKsDriverFolder) + u"snd-hda.sys"},
            {u"{media}\\0002", true, kKsDriverFolder},  // no value is still a driver key
            {u"{media}\\0003", false, u"untouched"},    // longer than a file name may be
            {u"{media}\\0009", false, u"untouched"},
            {u"", false, u"untouched"},
        };
        for (const Case& c : cases) {
            std::u16string path = u"untouched";
            EXPECT_EQ(KsGetDriverFilePath(c.key, path), c.ok);
            EXPECT_EQ(path, c.path);
        }
    }
    // The scratch folder is gone by now, so this reload keeps its keys from reaching later tests.
    platform::registry::reloadFromConfigFolder();
}

}  // namespace
