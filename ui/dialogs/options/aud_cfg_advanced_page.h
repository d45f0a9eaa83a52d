// CAudCfgAdvancedPropPage: the second audio options page: the driver model ("Core" of the
// application's key, which takes effect at the next start), disk caching and buffer size, the
// dither algorithm, the SMPTE mode, the timing offset, flushing on stop, mix threads, opening all
// devices and releasing the devices for other programs. UI thread only.
#pragma once

#include <cstdint>

#include "ui/dialogs/options/aud_cfg_common.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CAudCfgAdvancedPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 112;
    enum : int {
        kDiskBuffer = 1008, kTimingOffset = 1009, kReadCache = 1025, kWriteCache = 1026, kSmpteMode = 1031,
        kDither = 1063, kReleaseWave = 2010, kNoFlushOnStop = 2011, kMixThreads = 2012, kOpenAll = 2013,
        kDriverModel = 2187,
    };
    enum ESynch : std::int32_t { kSynchFirst = 0, kSynchSecond = 1 };

    CAudCfgAdvancedPropPage();
    ~CAudCfgAdvancedPropPage() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    HRESULT ExchangeWithEngine(BOOL save);
    HRESULT ApplyToEngine() { return initialised ? ExchangeWithEngine(TRUE) : S_OK; }
    HRESULT LoadDitherChoice();

    // How many processors the machine has; 0 asks the system.
    static void SetProcessorCount(unsigned count);

    BOOL initialised = FALSE;
    BOOL driverModelChanged = FALSE;
    std::int32_t driverModel = 2000;
    std::int32_t dither = 4;
    CPropBool readCache{FALSE};
    CPropBool writeCache{FALSE};
    CPropInt diskBuffer{1, 1, 2048};
    CPropEnum<ESynch> smpteMode{kSynchFirst, kSynchFirst, kSynchSecond};
    CPropDouble timingOffset{0.0, -1.7e308, 1.7e308};
    CPropBool noFlushOnStop{TRUE};
    CPropBool mixThreads{FALSE};
    CPropBool openAll{FALSE};
    CPropBool releaseWave{TRUE};

private:
    aud_cfg::ConfigRef m_config;
};
