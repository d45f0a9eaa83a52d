// CMidiOutPropPage: four of a project's MIDI output settings: chasing events when playback
// starts, resetting controllers when it stops, and sending the devices' machine-control set-up
// with its device number (editable only while that set-up is sent). The project options sheet
// fills the values before the run and reads them after OK. UI thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CMidiOutPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 215;
    static constexpr int kSendSetup = 1138, kDeviceId = 1139, kZeroControllers = 1140, kChase = 1141;
    // A control of the template that also refreshes the enabling.
    static constexpr int kRefresh = 1135;

    CMidiOutPropPage();

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropBool m_chase;
    CPropBool m_zeroControllers;
    CPropBool m_sendSetup;
    CPropInt m_deviceId{0, 0, 127};

private:
    void UpdateControls();
};
