// The plain pages of the global options sheet: CGeneralPropPage (interface, recording and
// display switches), CTimecodePropPage (what incoming time code and Play do on an SMPTE clock)
// and CAutoSavePropPage (the two auto-save values on a page of their own, which no sheet adds).
// The pages only hold the values; the sheet fills them before it runs and applies them after
// OK. UI thread only.
#pragma once

#include "platform/ui/doc_view.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/shell/quorvane_app.h"

class CGeneralPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 477;
    enum Control : int {
        kToolTips = 1618,
        kMidiMonitor = 1616,
        kSmpteDisplay = 1615,
        kStatusBar = 1617,
        kAskSysxAutoSend = 1619,
        kAlwaysUseSysxBanks = 1622,
        kUseCableMetaEvents = 1624,
        kSingleDocMode = 1273,
        kAutoSaveMinutes = 1613,
        kAutoSaveChanges = 1614,
        kNonVexilOffsetMode = 2084,
        kNonVexilDefaultDrumMap = 2136,
        kAuditionDuration = 1147,
        kBaseOctave = 1675,
        kAllowUnArmedRecord = 1623,
        kAlwaysEchoCurrTrk = 1625,
        kLeftOnTop = 1620,
        kGainShapeScaling = 2083,
        kDisplayRecordPreview = 2085,
        kStickyNow = 1626,
        kFreeMemOnUnload = 2013,
    };

    CGeneralPropPage();
    BOOL OnInitDialog() override;

    CPropBool m_toolTips{FALSE};
    CPropBool m_midiMonitor{FALSE};
    CPropBool m_smpteDisplay{FALSE};
    CPropBool m_statusBar{FALSE};
    CPropBool m_askSysxAutoSend{FALSE};
    CPropBool m_alwaysUseSysxBanks{FALSE};
    CPropBool m_useCableMetaEvents{FALSE};
    CPropBool m_singleDocMode{FALSE};
    CPropInt m_autoSaveMinutes{0, 0, 65535};
    CPropInt m_autoSaveChanges{0, 0, 65535};
    CPropBool m_nonVexilOffsetMode{FALSE};
    CPropBool m_nonVexilDefaultDrumMap{FALSE};
    CPropInt m_auditionDuration{3, 1, 25};
    CPropInt m_baseOctave{0, -10, 10};
    CPropBool m_allowUnArmedRecord{FALSE};
    CPropBool m_alwaysEchoCurrTrk{FALSE};
    CPropBool m_leftOnTop{FALSE};
    CPropBool m_gainShapeScaling{FALSE};
    CPropBool m_displayRecordPreview{FALSE};
    CPropBool m_stickyNow{FALSE};
    CPropBool m_freeMemOnUnload{FALSE};
};

class CTimecodePropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 644;
    // The first radio button of each group (value 0); the others follow in order.
    static constexpr int kSwitchMode = 1701;
    static constexpr int kOnPlaySwitchMode = 1705;

    CTimecodePropPage();

    CPropEnum<CQuorvaneApp::ESmpteSwitchMode> m_switchMode{
        CQuorvaneApp::ESmpteSwitchMode{0}, CQuorvaneApp::ESmpteSwitchMode{0}, CQuorvaneApp::ESmpteSwitchMode{3}};
    CPropEnum<CQuorvaneApp::ESmpteOnPlaySwitchMode> m_onPlaySwitchMode{
        CQuorvaneApp::ESmpteOnPlaySwitchMode{0}, CQuorvaneApp::ESmpteOnPlaySwitchMode{0},
        CQuorvaneApp::ESmpteOnPlaySwitchMode{1}};
};

class CAutoSavePropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 227;
    static constexpr int kMinutes = 1613;
    static constexpr int kChanges = 1614;
    // The name its run-time class makes it by.
    static const char* const kClassName;

    CAutoSavePropPage();
    static const CRuntimeClass* GetRuntimeClass();

    CPropInt m_minutes{0, 0, 65535};
    CPropInt m_changes{0, 0, 65535};
};

namespace options_values {

// A value held to the property's range before a page shows it.
void SetClamped(CPropInt& property, std::int64_t value);
inline void SetBool(CPropBool& property, bool value) { property = CPropBool(value ? TRUE : FALSE); }

}  // namespace options_values
