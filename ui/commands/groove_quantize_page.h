// CEditGrooveQuantizeDlg: the option page of the groove quantize sheet. The file list offers the
// clipboard (when it holds notes) and every groove file under the groove folder by its relative
// path; the pattern list the chosen file's patterns. A pattern that carries settings puts them on
// the page; the define button saves it (or the clipboard's) with the page's settings under a
// name, or deletes patterns. Each strength has an edit box and an inverted vertical slider. The
// sheet's OK is off while the file list is empty. The page edits the program-wide groove options
// and buffers. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/commands/cmd_groove_quantize.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CEditGrooveQuantizeDlg : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 343;
    static constexpr int kFile = 1489;
    static constexpr int kPattern = 1491;
    static constexpr int kResolution = 1492;
    static constexpr int kWindow = 1493;
    static constexpr int kMode = 1494;
    static constexpr int kTimeSlider = 1495, kTimeStrength = 1496;
    static constexpr int kDurationSlider = 1497, kDurationStrength = 1498;
    static constexpr int kVelocitySlider = 1499, kVelocityStrength = 1500;
    static constexpr int kAllKinds = 1483;
    static constexpr int kDefine = 1501;
    static constexpr int kBrowse = 1490;
    static constexpr std::uint32_t kCloseText = 16581;
    static constexpr std::uint32_t kClipboardText = 16426;
    static constexpr std::uint32_t kModeTexts[4] = {16427, 16428, 16429, 16430};

    CEditGrooveQuantizeDlg(GrooveOptions* options, BOOL canAudition);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Strength {
        int slider, edit;
        CPropInt GrooveOptions::*option;
    };
    static const Strength kStrengths[3];

    std::u16string ShownText(int id, int capacity) const;
    bool ShowsClipboard() const;
    // The file list (with the clipboard entry first when it holds notes); the count.
    int FillGrooveFileList(bool selectBuffer);
    void ListPatterns(bool selectBuffer);
    void ApplyStoredGrooveSettings();
    void ReloadCurrentGroove();
    void SetPageGrooveSettings(const GroovePattern& pattern);
    void SetSliders();
    void OnSlider(HWND slider, WPARAM code);
    void OnStrengthEdited(int edit);
    void UpdateOkButton();
    // Saves the chosen pattern (or the clipboard's) with the page's settings through the define
    // dialog, and lists the files again when it changed any.
    void OnDefine();
    // Picks a groove file (its folder becomes the current groove folder) or takes the configured
    // groove folder, then lists the files again.
    void OnBrowse();

    GrooveOptions* m_options;
    BOOL m_canAudition;
};
