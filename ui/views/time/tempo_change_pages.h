// The tempo change command's option pages over its option block: CTempoChangeDlg (the basic
// page, two methods) and CTempoChangeDlgAdv (the advanced page, five). Each control is bound to
// a value of the block; the pages switch on only the controls the chosen method and options
// use, and fill the curve box with its two entries (its index is the block's curve index).
// UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"

class CCmdTempoChangeProps;

class CTempoChangePage : public CGenPropertyPage {
public:
    enum : int {
        kStartTempo = 1831, kNoStart = 1832, kNoEnd = 1833, kEndTempo = 1834, kTempoE = 1840,
        kTimeF = 1845, kTimeG = 1846, kScaleF = 1843, kScaleG = 1844, kValueH = 1848, kValueI = 1850,
        kValueD = 1852, kRandomize = 1853, kRandomizeJ = 1854, kRandomizeK = 1855, kRandomJ = 1856,
        kRandomK = 1857, kRandomL = 1859, kFlagN = 1860, kStep = 1861, kCurve = 1862,
        kMethodRamp = 1930, kMethodTempo = 1835, kMethodTimes = 1842, kMethodValueH = 1847,
        kMethodValueI = 1849,
    };
    static constexpr UINT kIdsCurveFirst = 18055, kIdsCurveSecond = 18056;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

protected:
    CTempoChangePage(UINT templateId, CCmdTempoChangeProps* props, UINT caption, bool advanced);

private:
    void Enable(int id, bool on);
    bool Checked(int id) const;
    // Every control any method uses, off.
    void MethodControlsOff();
    void ApplyMethodRule(std::int32_t method);
    void ApplyRandomizeRule();
    // The page's state from the block: the curve box, the randomize group, the method's rule.
    void ShowLoaded();

    CCmdTempoChangeProps* m_props;
    bool m_advanced;
};

class CTempoChangeDlg final : public CTempoChangePage {
public:
    static constexpr UINT kTemplate = 599;
    explicit CTempoChangeDlg(CCmdTempoChangeProps* props = nullptr, UINT caption = 0)
        : CTempoChangePage(kTemplate, props, caption, false) {}
};

class CTempoChangeDlgAdv final : public CTempoChangePage {
public:
    static constexpr UINT kTemplate = 620;
    explicit CTempoChangeDlgAdv(CCmdTempoChangeProps* props = nullptr, UINT caption = 0)
        : CTempoChangePage(kTemplate, props, caption, true) {}
};
