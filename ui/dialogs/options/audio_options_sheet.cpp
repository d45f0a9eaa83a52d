/*
 * Runs the options pages in a loop over one engine configuration until the user cancels or the
 * values are accepted. After OK it first corrects the timing masters, then applies the pages in
 * order, then saves. A refused page or a profiling request goes round the loop again with the same
 * page objects, so what they hold carries over to the next showing. Cancel reverts the drivers
 * page and drops the pending configuration changes.
 */
#include "ui/dialogs/options/audio_options_sheet.h"

#include "audio/data/aud_layer.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "platform/system/text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wnd.h"
#include "ui/dialogs/options/aud_cfg_advanced_page.h"
#include "ui/dialogs/options/aud_cfg_drivers_page.h"
#include "ui/dialogs/options/aud_cfg_general_page.h"
#include "ui/dialogs/options/aud_cfg_profiles_page.h"
#include "ui/dialogs/options/aud_cfg_strings.h"
#include "ui/framework/dialogs/gen_property_sheet.h"

using namespace aud_cfg;

namespace {

UINT ModelNameString(std::int32_t model) {
    switch (model) {
        case 16: return kIdsModelLegacy;
        case 32: return kIdsModelWave;
        case 2000: return kIdsModelKs;
        case 666: return kIdsModelAsio;
        default: return 0;
    }
}

// The number of devices switched on now. (The states the drivers page found when it opened
// would keep a master on a device the user has just switched off.)
std::int32_t CountOn(IAudConfig* config, bool inputs, std::int32_t count) {
    // A device whose state cannot be read counts as off, because the comparison adds 1 only for a
    // successful call with a nonzero state.
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t on = 0;
        const HRESULT hr = inputs ? config->GetInputDeviceEnabled(i, &on) : config->GetOutputDeviceEnabled(i, &on);
        n += SUCCEEDED(hr) && on != 0;
    }
    return n;
}

}  // namespace

// The reference leads to a single static value, so the sheet can both read the remembered page and
// overwrite it. It starts at 0, the general page.
int& AudioOptionsLastPage() {
    static int page = 0;
    return page;
}

std::intptr_t RunAudioOptionsSheet(CWnd* mainFrame, int startPage) {
    ConfigRef config;
    if (!config) return E_FAIL;
    CSeq* seq = dynamic_cast<CSeq*>(GetActiveSeq());
    // This pause lasts until the function returns, so it also spans repeated showings of the sheet
    // and the profiler run.
    CTransportPauser pause(seq);

    CAudCfgGeneralPropPage general(seq ? seq->GetAudioDocument() : nullptr);
    CAudCfgAdvancedPropPage advanced;
    CAudCfgDriversPropPage drivers;
    CAudCfgDeviceProfilesPropPage profiles;
    std::int32_t playbackAtOpen = -1, recordAtOpen = -1;
    // The masters are noted before any page can change them; -1 stands for none and also for a
    // failed query. The checks after OK compare these values with the devices then switched on.
    if (FAILED(config->GetPlaybackTimingDevice(&playbackAtOpen))) playbackAtOpen = -1;
    if (FAILED(config->GetRecordTimingDevice(&recordAtOpen))) recordAtOpen = -1;
    // The model is read once, before the sheet opens. The caption and the presence of the profiles
    // page follow this value through later rounds, even if the advanced page changes the model.
    const std::int32_t model = DriverModel();
    const bool asio = model == kModelAsio;
    std::u16string caption = LoadResString(kIdsSheetCaption);
    if (const UINT name = ModelNameString(model)) caption += u" - " + std::u16string(LoadResString(name));

    CGenPropertySheet sheet(caption.c_str(), mainFrame, 0);
    sheet.AddPage(&general);
    sheet.AddPage(&advanced);
    sheet.AddPage(&drivers);
    if (!asio) sheet.AddPage(&profiles);
    int active = startPage == -1 ? AudioOptionsLastPage() : startPage;
    const HWND owner = mainFrame ? mainFrame->m_hWnd : nullptr;

    for (;;) {
        // A negative page number would become a huge unsigned one, so it is raised to 0.
        sheet.m_psh.nStartPage = static_cast<UINT>(std::max(active, 0));
        const LONG_PTR answer = sheet.DoModal();
        // The sheet leaves its last active page in nStartPage. Reading it back makes a later round
        // reopen there, and it is remembered only when the caller asked for the remembered page.
        active = static_cast<int>(sheet.m_psh.nStartPage);
        if (startPage == -1) AudioOptionsLastPage() = active;
        // Any answer other than OK, a failure to show the sheet included, takes the cancel path.
        if (answer != IDOK) {
            drivers.ApplyOrRevert(FALSE);
            config->CancelChanges();
            return 1;
        }

        // Timing masters that would name a device no longer there.
        if (drivers.shown) {
            const std::int32_t inputsOn = CountOn(config.get(), true, drivers.inputCount);
            // INT32_MIN means "leave the master alone", since -1 is itself a valid choice. With
            // two inputs on, the usable numbers are 0 and 1, so a master of 2 at opening satisfies
            // 2 >= 2 and becomes 0; with no input on it becomes -1.
            std::int32_t record = INT32_MIN;
            if (inputsOn == 0)
                record = -1;
            else if (recordAtOpen >= inputsOn)
                record = 0;
            if (record != INT32_MIN) {
                // An opened general page holds its own master value and is applied further down,
                // so the correction goes into the page. If it was never opened, the configuration
                // is set directly.
                if (general.initialised)
                    SetValue(general.recordMaster, record);
                else
                    config->SetRecordTimingDevice(record);
            }
            const std::int32_t outputsOn = CountOn(config.get(), false, drivers.outputCount);
            std::int32_t playback = INT32_MIN;
            if (outputsOn == 0)
                playback = -1;
            else if (playbackAtOpen >= outputsOn)
                playback = 0;
            if (playback != INT32_MIN) {
                if (general.initialised) {
                    SetValue(general.playbackMaster, playback);
                    // The limits 1 and 350 stand in if the engine supplies none. The new device
                    // may allow another range than the old one, so the latency is rebuilt with the
                    // new limits and starts at the lowest.
                    std::int32_t lo = 1, hi = 350;
                    config->GetLatencyRange(playback, general.sampleRate.Get(), &lo, &hi);
                    general.latency = CPropInt(lo, lo, hi);
                } else {
                    config->SetPlaybackTimingDevice(playback);
                    config->SetLatencyMsec(playback, 100);
                }
            }
        }

        // The pages in order; the first the engine refuses is shown again.
        int failed = -1;
        // The chain stops at the first refusal, and the numbers match the order in which the pages
        // were added. Pages before the refused one have already been applied; they are applied
        // again after the next OK.
        if (FAILED(general.ApplyToEngine()))
            failed = 0;
        else if (FAILED(advanced.ApplyToEngine()))
            failed = 1;
        else if (FAILED(drivers.ApplyOrRevert(TRUE)))
            failed = 2;
        else if (!asio && FAILED(profiles.ApplyToEngine()))
            failed = 3;
        if (failed >= 0) {
            active = failed;
            continue;
        }

        if (advanced.driverModelChanged || drivers.devicesChanged || profiles.interleaveChanged || !IsAudioEngineOpen()) {
            if (drivers.devicesChanged) {
                if (playbackAtOpen == -1) config->SetPlaybackTimingDevice(0);
                if (recordAtOpen == -1) config->SetRecordTimingDevice(0);
            }
            ::MessageBoxW(owner, LoadResString(kIdsRestartNotice), caption.c_str(), MB_OK | MB_ICONINFORMATION);
        }
        {
            // The inner block ends this pause as soon as the configuration is saved, before the
            // profiler can start.
            CTransportPauser again(seq);
            config->ApplyAndSave();
        }
        // Profiling comes after saving, so it works on the accepted configuration. The request is
        // cleared so that the next OK does not start it again, and the sheet then reopens instead
        // of returning.
        if (general.profileRequested) {
            config->ProfileDrivers(owner);
            general.profileRequested = FALSE;
            continue;
        }
        return 0;
    }
}
