// Test helper of the notation tests: the application object they need (INI profile of the test's
// configuration folder; message boxes kept instead of shown) and the music font built beside the
// test executable, installed for the process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/system/text.h"
#include "platform/ui/gdi.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/notation/draw/notation_fonts.h"

namespace vexil_test {

class NotationTestApp final : public CBaseApp {
public:
    NotationTestApp() : CBaseApp(u"Vexil", u"4.0") { SetIniFile(u"notation-test.ini", u"Options"); }
    void ShowMessage(LPCWSTR text, UINT) override { messages.emplace_back(text ? text : u""); }
    void ShowMessageById(UINT id, UINT) override { messageIds.push_back(id); }
    std::vector<std::u16string> messages;
    std::vector<UINT> messageIds;
};

inline std::u16string musicFontPath() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return platform::text::fromUtf8((exe.parent_path() / "ZrbNote.ttf").string());
}

// The UI application, the music font installed, an application object and an empty "Staff View"
// key and INI section for every test.
class NotationTest : public UiAppTest {
protected:
    static void SetUpTestSuite() {
        UiAppTest::SetUpTestSuite();
        ASSERT_GT(AddFontResourceExW(musicFontPath().c_str(), FR_PRIVATE, nullptr), 0)
            << "the music font is built beside the test program";
    }
    static void TearDownTestSuite() { RemoveFontResourceExW(musicFontPath().c_str(), FR_PRIVATE, nullptr); }
    void SetUp() override {
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).DeleteSubKeyTree(kStaffViewKey);
        std::filesystem::remove(platform::text::toUtf8(app.GetIniPath().GetString()));
    }
    NotationTestApp app;
};

}  // namespace vexil_test
