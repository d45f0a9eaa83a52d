// The program's answer to the questions and messages of the layers below the user interface
// while it runs without a main window: messages go to the error stream, a question is answered
// No (nothing is replaced or deleted unasked), a folder browser counts as cancelled, and a
// refused action sounds the system's default beep. Main thread.
#pragma once

#include <cstdio>
#include <string>

#include "interfaces/user_prompt.h"

namespace shell {

class ShellPrompt final : public IUserPrompt {
public:
    // `out`: where messages are written (the error stream in the program).
    explicit ShellPrompt(std::FILE* out = stderr) : out_(out) {}

    bool BrowseForFolder(const WCHAR* title, std::u16string& folder) override;
    void ShowMessage(const WCHAR* caption, const WCHAR* text, std::uint32_t icon,
                     std::int32_t helpContext) override;
    bool AskYesNo(const WCHAR* caption, const WCHAR* text, std::uint32_t icon) override;
    void Beep() override;

private:
    std::FILE* out_;
};

// The program's one prompt.
ShellPrompt& GetShellPrompt();

}  // namespace shell
