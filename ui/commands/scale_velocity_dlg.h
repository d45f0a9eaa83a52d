// CScaleVelocityDlg: the start and end values of the velocity scale command and whether they are
// percentages. As velocities they take 0..127, as percentages 0..2147483647; OK keeps the
// dialog open while a value lies outside its range. User-interface thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CScaleVelocityDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 303;
    static constexpr int kStart = 1198;
    static constexpr int kEnd = 1199;
    static constexpr int kInPercent = 1442;

    explicit CScaleVelocityDlg(CWnd* pParent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropInt m_start{100, 0, 127};
    CPropInt m_end{100, 0, 127};
    CPropBool m_inPercent{FALSE};

private:
    void UpdateRanges();
};
