// With the user interface running, the shell's prompt asks its questions in a message box: a
// failed plug-in is excluded only when the user answers Yes.
#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/aud_prompt.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "interfaces/plugin_list_host.h"
#include "platform/com/guid.h"
#include "platform/system/registry.h"
#include "platform/ui/message_loop.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/shell/shell_prompt.h"

namespace {

// Runs the exclusion path from question to result: ExcludePlugIn asks through the installed
// prompt, the prompt opens a QMessageBox, and a step queued beforehand clicks one of its buttons.
// The step must be queued first, because the asking call returns only once the box is closed. The
// host supplies the error text that the question quotes and records the notice sent after an
// exclusion. The answer is then checked in three places: the list in memory, the registry and the
// recorded notices.
constexpr CLSID kBroken = platform::com::guidOf("5E110001-0000-4000-8000-0000000000C1");

// Reports one engine error and records the documents' notices.
class ErrorReportingHost final : public IPlugInListHost {
public:
    bool IsRecording() override { return false; }
    bool HasSelectedEvents(CBaseDocument*) override { return false; }
    bool HasSelectedTracksOrEvents(CBaseDocument*) override { return false; }
    CCommand* CreateAudioFilterCommand(IUnknown*, const CLSID&, std::uint32_t) override { return nullptr; }
    CCommand* CreateMidiFilterCommand(IUnknown*, const CLSID&, std::uint32_t) override { return nullptr; }
    void RunCommand(CBaseDocument*, CCommand*) override {}
    void DeleteCommand(CCommand*) override {}
    // This text has to turn up in the question, which shows that the prompt quotes the host's last
    // error.
    bool FormatLastAudioError(std::u16string* text) override {
        *text = u"The component is not registered.";
        return true;
    }
    void NotifyAllDocuments(std::uint32_t hint, std::intptr_t argument) override {
        notices.emplace_back(hint, argument);
    }
    std::vector<std::pair<std::uint32_t, std::intptr_t>> notices;
};

class ShellPromptBox : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        SetPlugInListHost(&host_);
        SetAudUserPrompt(&prompt_);
    }
    // The host and the prompt are members of the fixture, so both global pointers are cleared
    // before the members are destroyed.
    void TearDown() override {
        SetAudUserPrompt(nullptr);
        SetPlugInListHost(nullptr);
        ExcludedPlugIns().clear();
        // An exclusion is also written to the registry, so clearing the list alone would leave it
        // behind for later tests.
        RegDeleteTree(HKEY_CURRENT_USER, u"Software\\Quorvane Music Software\\ExcludedPlugIns");
        UiAppTest::TearDown();
    }
    // Answers the next box with the button and keeps its caption and text.
    void answer(QMessageBox::StandardButton button) {
        // The step runs after answer() has returned, hence the button is captured by value.
        // Returning false leaves the step waiting for a box that has this button.
        vexil_test::whenModal({[this, button] {
            auto* box = vexil_test::visibleTopLevel<QMessageBox>();
            if (!box || !box->button(button)) return false;
            // Caption and text are copied before the click, since the click closes the box.
            caption_ = box->windowTitle().toStdU16String();
            text_ = box->text().toStdU16String();
            box->button(button)->click();
            return true;
        }});
    }
    static bool excludedInRegistry() {
        HKEY key = nullptr;
        // Each excluded plug-in has its own key, named by its GUID, so the key's existence is the
        // whole answer.
        const std::u16string path =
            u"Software\\Quorvane Music Software\\ExcludedPlugIns\\" + platform::com::formatGuidW(kBroken);
        if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    ErrorReportingHost host_;
    shell::ShellPrompt prompt_{nullptr};
    std::u16string caption_, text_;
};

TEST_F(ShellPromptBox, NoInTheBoxKeepsAFailedPlugInAndYesExcludesIt) {
    answer(QMessageBox::No);
    EXPECT_FALSE(ExcludePlugIn(kBroken, u"Broken Reverb"));
    EXPECT_NE(text_.find(u"Broken Reverb"), std::u16string::npos);
    EXPECT_NE(text_.find(u"The component is not registered."), std::u16string::npos);
    EXPECT_FALSE(caption_.empty());
    EXPECT_FALSE(IsPlugInExcluded(kBroken));
    EXPECT_FALSE(excludedInRegistry());
    EXPECT_TRUE(host_.notices.empty());

    // The same plug-in is asked about again, so an earlier No must not be remembered as a final
    // answer.
    answer(QMessageBox::Yes);
    EXPECT_TRUE(ExcludePlugIn(kBroken, u"Broken Reverb"));
    EXPECT_TRUE(IsPlugInExcluded(kBroken));
    EXPECT_TRUE(excludedInRegistry());
    // Comparing the whole list also proves that Yes sends exactly one notice and that the earlier
    // No added none.
    EXPECT_EQ(host_.notices, (std::vector<std::pair<std::uint32_t, std::intptr_t>>{{28, -1}}));
}

TEST_F(ShellPromptBox, AMessageIsABoxWithOkAndTheCaptionGiven) {
    answer(QMessageBox::Ok);
    prompt_.ShowMessage(u"Audio", u"The folder is missing.", PROMPT_ICON_ERROR, -1);
    EXPECT_EQ(caption_, u"Audio");
    EXPECT_EQ(text_, u"The folder is missing.");
}

}  // namespace
