// CAudCfgGeneralPropPage: the first audio options page: the playback and record timing masters,
// the default sample rate (with rates of the user's own), driver and file bit depths, playback
// buffers and the mixing latency with its readouts, and the active project's pan law. It reads
// the engine configuration when it opens and writes it when the sheet applies after OK; clearing
// the rate text removes a user's rate from the engine's list at once. UI thread only.
#pragma once

#include <cstdint>

#include "interfaces/audio_document.h"
#include "ui/dialogs/options/aud_cfg_common.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CAudCfgGeneralPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 110;
    enum : int {
        kPlaybackMaster = 1014, kSampleRate = 1015, kRecordMaster = 1016, kFileBits = 1017,
        kRefresh = 1022, kProfile = 1023, kDriverBits = 1054, kPanLaw = 1055, kLatencySlider = 1068,
        kTotalReadout = 1070, kBufferReadout = 1071, kRateReadout = 1075, kBufferCount = 1077,
    };

    explicit CAudCfgGeneralPropPage(IAudioDocument* document);
    ~CAudCfgGeneralPropPage() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    HRESULT ApplyToEngine();

    // The slider: position 0..200 to a latency in [min, max] and back.
    static std::int32_t LatencyFromPosition(std::int32_t position, std::int32_t min, std::int32_t max);
    static std::int32_t PositionFromLatency(std::int32_t latency, std::int32_t min, std::int32_t max);

    // What the sheet reads and sets.
    BOOL initialised = FALSE;
    BOOL profileRequested = FALSE;
    CPropInt playbackMaster{0, INT32_MIN, INT32_MAX};
    CPropInt recordMaster{0, INT32_MIN, INT32_MAX};
    CPropInt sampleRate{0, INT32_MIN, INT32_MAX};
    CPropInt latency{0, INT32_MIN, INT32_MAX};
    CPropInt bufferCount{0, INT32_MIN, INT32_MAX};
    CPropInt driverBits{0, INT32_MIN, INT32_MAX};
    CPropInt fileBits{0, INT32_MIN, INT32_MAX};
    BOOL masterValid = TRUE;
    std::int32_t panLaw = 0;

private:
    void SetSliderFromLatency();
    void UpdateLatencyReadouts();
    void FillMasters();
    // The rate the readouts use: the selection, else the typed text (the configuration's rate
    // when that is empty or no rate of 100..500000).
    std::int32_t ReadoutRate();
    void Refresh();
    bool RateEntryShown() const;

    // Set while OnInitDialog fills the controls: their notifications are no user's edits. (On
    // a second opening `initialised` is already TRUE, and reading the half-filled page would
    // take its empty rate text for a rate the user cleared.)
    bool m_filling = false;

    aud_cfg::ConfigRef m_config;
    IAudioDocument* m_document;
};
