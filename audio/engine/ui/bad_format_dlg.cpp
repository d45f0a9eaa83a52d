/*
 * Shows a list of device names and hands back the button pressed, and shows plain messages through
 * a prompt or a message box. The names are held only while the modal dialog runs, because
 * OnInitDialog fills the list from inside DoModal.
 */
#include "audio/engine/ui/bad_format_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "resources/string_table.h"

namespace {
constexpr std::uint32_t kProgramName = 1;
}

CBadFormatDlg::CBadFormatDlg(HWND owner, IUserPrompt* prompt)
    : CAudConfigDialog(nullptr, kBadFormatDialog, owner), prompt_(prompt) {}

bool CBadFormatDlg::OnInitDialog() {
    // The table gives the outputs first and an input only when its name is not listed yet.
    for (const std::u16string& name : names_) {
        SendDlgItemMessageW(Window(), kBadFormatList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    return true;
}

void CBadFormatDlg::OnCommand(int id, HWND, int) {
    // The button's id becomes DoModal's result: IDOK is 1 and IDCANCEL is 2, the two answers the
    // caller receives.
    if (id == IDOK || id == IDCANCEL) EndDialog(Window(), id);
}

std::int32_t CBadFormatDlg::AskAboutRefusedDevices(const std::vector<std::u16string>& names) {
    names_ = names;
    const LONG_PTR answer = DoModal(false);
    names_.clear();
    // When the dialog cannot be created the answer is neither 1 nor 2, as DialogBoxParamW then
    // returns 0 or -1.
    return static_cast<std::int32_t>(answer);
}

void CBadFormatDlg::ShowMessage(std::uint32_t, const std::u16string& text) {
    const std::u16string caption = resources::loadString(kProgramName);
    if (prompt_ != nullptr) {
        prompt_->ShowMessage(caption.c_str(), text.c_str(), PROMPT_ICON_INFORMATION, -1);
        return;
    }
    MessageBoxW(Owner(), text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
}
