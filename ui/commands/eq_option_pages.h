// The option pages of the equalizer commands. The graphic page has one
// vertical slider per band (the top is +24, a half-decibel step each) with a
// label in whole decibels; bands the project's rate cannot carry are greyed
// and held at 0. The parametric page edits the one band; its second
// frequency only counts for the band filters (types 2 and 3), and both
// frequencies are held to half the project's rate. User-interface thread.
#pragma once

#include <cstdint>

#include "ui/commands/aud_eq_options.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CGraphicEQPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 246;
    static constexpr int kFirstSlider = 1241;
    static constexpr int kFirstLabel = 1231;

    explicit CGraphicEQPropPage(GraphicEqOptions* options);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The label of a band value: "+%ddB" or "%ddB" of value / 2.
    static CString LabelText(std::int32_t value);

private:
    void ShowBand(int band);

    GraphicEqOptions* m_options;
};

class CParametricEqDlg : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 271;
    static constexpr int kFrequency1 = 1299;
    static constexpr int kFrequency2Label = 1300;
    static constexpr int kFrequency2 = 1301;
    static constexpr int kOrder = 1302;
    static constexpr int kFirstType = 1295;  // radios 1295..1298
    static constexpr int kLevel2 = 1303;
    static constexpr int kLevel1 = 1304;

    CParametricEqDlg(CParametricEqProps* options, std::int32_t sampleRate);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void EnableSecondFrequency();

    CParametricEqProps* m_options;
    std::int32_t m_sampleRate;
};
