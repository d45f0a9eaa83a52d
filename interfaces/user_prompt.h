// IUserPrompt: the few questions and messages that layers below the user
// interface put to the user (a folder browser, a message box). The shell
// installs one; without it the browser counts as cancelled and no box shows.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/text.h"

// Message-box icons.
inline constexpr std::uint32_t PROMPT_ICON_NONE = 0;
inline constexpr std::uint32_t PROMPT_ICON_ERROR = 0x10;
inline constexpr std::uint32_t PROMPT_ICON_INFORMATION = 0x40;
inline constexpr std::uint32_t PROMPT_ICON_WARNING = 0x30;

class IUserPrompt {
public:
    // Lets the user pick a folder, starting at `folder`; true with the choice
    // in `folder`, false when cancelled.
    virtual bool BrowseForFolder(const WCHAR* title, std::u16string& folder) = 0;
    // A message box with an OK button; help context -1 when it has none.
    virtual void ShowMessage(const WCHAR* caption, const WCHAR* text, std::uint32_t icon,
                             std::int32_t helpContext) = 0;
    // A question with Yes and No buttons; true for Yes. A prompt that cannot ask answers No.
    virtual bool AskYesNo(const WCHAR* caption, const WCHAR* text, std::uint32_t icon) = 0;
    // The system's default beep, for a refused action; a prompt that cannot sound stays silent.
    virtual void Beep() = 0;

protected:
    ~IUserPrompt() = default;
};
