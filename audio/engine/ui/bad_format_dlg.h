// CBadFormatDlg: asks what to do with the devices that refused the engine format, listing them
// (outputs first, then the inputs not already named); 1 switches them off, 2 leaves them. It is
// also the device table's windowed prompts: its messages go to the program's prompt when it is
// given one (so that a notice at start-up reaches whatever shows the program's messages), else
// they show in an information box.
#pragma once

#include <string>
#include <vector>

#include "audio/engine/ui/aud_config_dialog.h"
#include "audio/engine/wave_device_table.h"
#include "interfaces/user_prompt.h"

inline constexpr UINT kBadFormatDialog = 10351;
inline constexpr int kBadFormatList = 9450;

class CBadFormatDlg final : public CAudConfigDialog, public IDeviceTablePrompts {
public:
    explicit CBadFormatDlg(HWND owner = nullptr, IUserPrompt* prompt = nullptr);

    bool OnInitDialog() override;
    void OnCommand(int id, HWND control, int notification) override;

    // Runs the dialog without owner and without the help hook.
    std::int32_t AskAboutRefusedDevices(const std::vector<std::u16string>& names) override;
    void ShowMessage(std::uint32_t id, const std::u16string& text) override;

private:
    std::vector<std::u16string> names_;
    IUserPrompt* prompt_;
};
