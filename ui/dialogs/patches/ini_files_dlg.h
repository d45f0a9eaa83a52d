// CIniFilesDlg: the key/value pairs of the program's main INI section in a list ("key=value"),
// with fields to write a key's value or delete a key. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/framework/dialogs/gen_dialog.h"

class CIniFilesDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 254;
    static constexpr int kList = 1268;
    static constexpr int kKey = 1269;
    static constexpr int kValue = 1221;
    static constexpr int kWrite = 1270;
    static constexpr int kDelete = 1184;
    // The size the key names are first read into; a longer list is read again, larger.
    static constexpr DWORD kFirstKeyBuffer = 8192;

    explicit CIniFilesDlg(CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Every key name of the section, each whole.
    static std::vector<std::u16string> ReadKeyNames();

private:
    void Fill();
    // The selected row split at its first '=': the value into the value field, the key too when asked.
    void ShowSelection(bool withKey);
    void SelectKey(const std::u16string& key, bool withKey);
    void Write();
    void Delete();
};
