// CAudCfgDriversPropPage: the third audio options page: every input and output device of the
// engine in two lists, a selected item meaning an enabled device. Each click enables or disables
// the device at once; the page keeps the states it found so that Cancel restores them and OK can
// tell whether anything changed. A device the engine blocks (ASIO channels of another driver) is
// drawn grey and cannot be selected. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/dialogs/options/aud_cfg_common.h"
#include "ui/framework/dialogs/gen_dialog.h"

// One device list: owner-drawn, with the device kind whose blocked devices it draws grey.
class CDriversListBox {
public:
    explicit CDriversListBox(bool inputs) : m_inputs(inputs) {}
    void DrawItem(const DRAWITEMSTRUCT& item, IAudConfig* config) const;
    bool Inputs() const { return m_inputs; }

private:
    bool m_inputs;
};

class CAudCfgDriversPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 117;
    enum : int { kInputs = 1057, kOutputs = 1058 };

    CAudCfgDriversPropPage();
    ~CAudCfgDriversPropPage() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // TRUE after OK (notes whether a device changed), FALSE after Cancel (restores the states
    // found when the page was made).
    HRESULT ApplyOrRevert(BOOL apply);

    std::int32_t inputCount = 0;
    std::int32_t outputCount = 0;
    std::vector<std::int32_t> inputsFound;
    std::vector<std::int32_t> outputsFound;
    BOOL listsNeedFilling = TRUE;
    BOOL shown = FALSE;
    BOOL devicesChanged = FALSE;

private:
    void FillList(bool inputs);
    void OnSelChange(bool inputs);

    aud_cfg::ConfigRef m_config;
    CDriversListBox m_inputList{true};
    CDriversListBox m_outputList{false};
};
