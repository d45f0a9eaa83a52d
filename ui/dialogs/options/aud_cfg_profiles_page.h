// CAudCfgDeviceProfilesPropPage: the fourth audio options page (not with ASIO): for one profiled
// driver at a time, the transfer sizes its profile holds for five rates in 16 and 24 bits, stereo
// and mono, and its wide-sample packing. Switching drivers stores the shown driver's values in
// the engine's profile first; the driver shown last is remembered for the rest of the run.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "ui/dialogs/options/aud_cfg_common.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CAudCfgDeviceProfilesPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 121;
    enum : int { kDrivers = 1014, kPacking = 2012 };
    static constexpr int kRates = 5;
    static constexpr std::int32_t kRateValues[kRates] = {11025, 22050, 44100, 48000, 96000};
    static constexpr int kRateLabels[kRates] = {1338, 1339, 1342, 1340, 1341};
    // The control of rate k and format f (16-bit stereo, 16-bit mono, 24-bit stereo, 24-bit mono).
    static constexpr int GridControl(int rate, int format) {
        constexpr int base[4] = {1071, 1081, 1072, 1082};
        return base[format] + 2 * rate;
    }

    CAudCfgDeviceProfilesPropPage();
    ~CAudCfgDeviceProfilesPropPage() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    HRESULT ExchangeProfiles(BOOL store);
    HRESULT ApplyToEngine() { return initialised ? ExchangeProfiles(TRUE) : S_OK; }

    // The combo index of the driver shown last (kept for the program's run).
    static int& LastDriverIndex();

    BOOL initialised = FALSE;
    BOOL interleaveChanged = FALSE;
    CPropBool interleave{FALSE};
    std::int32_t driver = -1;
    std::int32_t packing = 0;
    std::array<std::array<CPropInt, 4>, kRates> sizes{{
        {CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}},
        {CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}},
        {CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}},
        {CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}},
        {CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}, CPropInt{0, INT32_MIN, INT32_MAX}},
    }};

private:
    aud_cfg::ConfigRef m_config;
    HWND m_packingCombo = nullptr;
};
