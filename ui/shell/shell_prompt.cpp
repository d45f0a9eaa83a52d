#include "ui/shell/shell_prompt.h"

#include <string_view>

#include "platform/system/text.h"
#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_info.h"

namespace shell {

namespace {

// The beep kind that asks for the system's default sound.
constexpr UINT kDefaultBeep = 0xFFFFFFFFu;

std::string Utf8(const WCHAR* text) {
    return text != nullptr ? platform::text::toUtf8(std::u16string_view(text)) : std::string();
}

// A box over the window the user works in; the prompt's icons are the box's icon bits.
int AskInBox(const WCHAR* caption, const WCHAR* text, std::uint32_t icon, UINT buttons) {
    return MessageBoxW(GetActiveWindow(), text != nullptr ? text : u"", caption != nullptr ? caption : u"Vexil",
                       buttons | (icon & MB_ICONMASK));
}

}  // namespace

bool ShellPrompt::useBoxes() const {
    return boxes_ && platform::ui::isUiThread();
}

bool ShellPrompt::BrowseForFolder(const WCHAR*, std::u16string&) {
    return false;
}

void ShellPrompt::ShowMessage(const WCHAR* caption, const WCHAR* text, std::uint32_t icon, std::int32_t) {
    if (useBoxes()) {
        AskInBox(caption, text, icon, MB_OK);
        return;
    }
    if (out_ == nullptr)
        return;
    const std::string title = Utf8(caption);
    const std::string body = Utf8(text);
    if (title.empty())
        std::fprintf(out_, "vexil: %s\n", body.c_str());
    else
        std::fprintf(out_, "vexil: %s: %s\n", title.c_str(), body.c_str());
    std::fflush(out_);
}

bool ShellPrompt::AskYesNo(const WCHAR* caption, const WCHAR* text, std::uint32_t icon) {
    if (useBoxes())
        return AskInBox(caption, text, icon, MB_YESNO) == IDYES;
    // Shown so that the user knows what was declined: nobody is there to answer.
    const std::u16string declined = (text != nullptr ? std::u16string(text) : std::u16string()) + u" (No)";
    ShowMessage(caption, declined.c_str(), icon, -1);
    return false;
}

void ShellPrompt::Beep() {
    MessageBeep(kDefaultBeep);
}

ShellPrompt& GetShellPrompt() {
    static ShellPrompt prompt;
    return prompt;
}

}  // namespace shell
