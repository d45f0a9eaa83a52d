// CSplitClipsDlg: the split command's rule and values, edited in the command's options object.
// The markers rule is offered only when the project has markers; the non-destructive switch is
// forced on and disabled when the selection holds no MIDI events (audio and loops always split
// without losing events). The time-format combo box rewrites the split time in the chosen
// format and selects the split-at-time rule. CUnlinkClipsDlg: the unlink method as a radio
// index; the program keeps one, so it reopens with the last choice. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CSelection;
struct CSplitClipsOptions;

class CSplitClipsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 289;
    static constexpr int kAtTime = 1381;
    static constexpr int kEveryMeasures = 1382;
    static constexpr int kAtMarkers = 1384;
    static constexpr int kAtSilence = 1385;
    static constexpr int kTime = 1019;
    static constexpr int kStartMeasure = 1278;
    static constexpr int kEvery = 1383;
    static constexpr int kSilence = 1386;
    static constexpr int kNonDestructive = 2013;
    static constexpr int kFormat = 2071;
    // The combo box's rows: text id and time format.
    static constexpr UINT kFormatTexts[] = {18343, 18345, 18346, 18347};
    static constexpr std::int32_t kFormatValues[] = {0, 1, 2, 3};

    CSplitClipsDlg(CSelection* selection, CSplitClipsOptions* options, CWnd* pParent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

private:
    // The value controls follow the checked radio.
    void EnableForRule();
    void OnFormatChosen();
    std::int32_t SelectedFormat() const;

    CSelection* m_selection;
    CSplitClipsOptions* m_options;
};

class CUnlinkClipsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 302;
    static constexpr int kFirstRadio = 1440;

    explicit CUnlinkClipsDlg(CWnd* pParent);

    std::int32_t GetMethod() const { return m_method.Get(); }

private:
    CPropInt m_method{0, 0, 1};
};
