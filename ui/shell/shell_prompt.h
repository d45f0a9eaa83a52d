// The program's answer to the questions and messages of the layers below the user interface.
// On the thread that runs the user interface, messages and questions are message boxes over the
// active window. Without a user interface, messages go to the error stream and a question is
// answered No (nothing is replaced or deleted unasked). A folder browser counts as cancelled,
// and a refused action sounds the system's default beep. Main thread.
#pragma once

#include <cstdio>
#include <string>

#include "interfaces/user_prompt.h"

namespace shell {

class ShellPrompt final : public IUserPrompt {
public:
    // `out`: where messages are written without a user interface (the error stream in the
    // program). `boxes`: whether the user interface's thread gets message boxes.
    explicit ShellPrompt(std::FILE* out = stderr, bool boxes = true) : out_(out), boxes_(boxes) {}

    bool BrowseForFolder(const WCHAR* title, std::u16string& folder) override;
    void ShowMessage(const WCHAR* caption, const WCHAR* text, std::uint32_t icon,
                     std::int32_t helpContext) override;
    bool AskYesNo(const WCHAR* caption, const WCHAR* text, std::uint32_t icon) override;
    void Beep() override;

private:
    bool useBoxes() const;

    std::FILE* out_;
    bool boxes_;
};

// The program's one prompt.
ShellPrompt& GetShellPrompt();

}  // namespace shell
