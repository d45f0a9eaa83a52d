// The option windows of the project's audio format: CChangeAudioFormatDlg
// asks for the bit depth the project's audio is converted into (entry 0 of
// its list 16 bits, any other 24) and whether the conversion to 16 bits
// dithers, a box that is enabled only on the 16-bit entry.
// CChannelTablePropPage edits 16 channel entries (1..2048) behind an on/off
// box (a click on it, or on control 1444, re-runs the enable rule); its fill button numbers the entries upward from the focused one.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CChangeAudioFormatDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 577;
    static constexpr int kDither = 1624, kFormat = 1817;
    // The texts of the two entries of the format list.
    static constexpr UINT k16BitText = 18786, k24BitText = 18787;

    explicit CChangeAudioFormatDlg(CWnd* parent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void UpdateOptionState();

    int m_option = 0;
    int m_formatIndex = -1;
};

class CChannelTablePropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 139;
    static constexpr int kTableOn = 1150, kFirstEntry = 1109, kLastEntry = 1124, kFill = 467,
                         kEnableTrigger = 1444;
    static constexpr std::int32_t kEntryCount = 16, kMaxValue = 2048;
    static const char* const kClassName;

    CChannelTablePropPage();

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void UpdateEnableState();
    void FillAscending();

    CPropBool m_tableOn{FALSE};
    std::array<CPropInt, kEntryCount> m_entries;
    int m_focusedEntry = kFirstEntry;
};
