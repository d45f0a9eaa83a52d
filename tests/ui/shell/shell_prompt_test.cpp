// The prompt the program installs while it has no main window: messages and declined questions
// reach its stream, questions answer No, the folder browser counts as cancelled, and a refused
// action beeps.
#include "ui/shell/shell_prompt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/ui/system_info.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string Written(std::FILE* f) {
    std::rewind(f);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f) != nullptr)
        out += buffer;
    return out;
}

TEST(ShellPromptTest, MessagesAndDeclinedQuestionsReachTheStreamAndQuestionsAnswerNo) {
    std::unique_ptr<std::FILE, FileCloser> out(std::tmpfile());
    ASSERT_TRUE(out);
    shell::ShellPrompt prompt(out.get(), false);
    prompt.ShowMessage(u"Audio", u"The folder is missing.", PROMPT_ICON_ERROR, -1);
    prompt.ShowMessage(nullptr, u"Plain text", PROMPT_ICON_NONE, -1);
    EXPECT_FALSE(prompt.AskYesNo(u"Presets", u"Replace the preset?", PROMPT_ICON_WARNING));
    EXPECT_EQ(Written(out.get()),
              "vexil: Audio: The folder is missing.\n"
              "vexil: Plain text\n"
              "vexil: Presets: Replace the preset? (No)\n");

    std::u16string folder = u"/start";
    EXPECT_FALSE(prompt.BrowseForFolder(u"Pick", folder));
    EXPECT_EQ(folder, u"/start");
}

TEST(ShellPromptTest, ARefusedActionBeepsOnce) {
    const unsigned before = platform::ui::beepCount();
    shell::GetShellPrompt().Beep();
    EXPECT_EQ(platform::ui::beepCount(), before + 1);
}

}  // namespace
