// The application object's options and user folders: LoadOptions, the setters that write the
// application key back, the per-user data folder and the per-project audio suspension.
#include <filesystem>
#include <string>
#include <system_error>

#include "audio/data/aud_layer.h"
#include "audio/graph/vu_meter.h"
#include "foundation/settings/reg_key.h"
#include "interfaces/aud_config.h"
#include "foundation/ui/drawing.h"
#include "model/events/shape_event.h"
#include "model/seq/strip.h"
#include "model/streams/stream_audio_files.h"
#include "platform/system/config_folder.h"
#include "resources/string_table.h"
#include "ui/framework/props/pitch_str.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/shell/quorvane_app.h"

namespace {

constexpr UINT kIdsCannotMakeDataFolder = 17636;
// The limit counts the terminating zero. GetUserDataFolder takes no buffer length, so its callers
// must supply room for 260 characters.
constexpr std::size_t kMaxPath = 260;

// Writes a value of the application key, which is created when missing.
void WriteOption(LPCWSTR name, std::uint32_t value) {
    // The second argument is 1 in the functions that write and 0 in LoadOptions, which only reads.
    CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(name, value);
}

// Keeps the option and writes it, changed or not.
void StoreOption(std::uint32_t& member, LPCWSTR name, std::uint32_t value) {
    // The member is set first, so the running program has the new value whatever becomes of the
    // write.
    member = value;
    WriteOption(name, value);
}

}  // namespace

// Takes most options from the application key and a few through GetIniInt, each with its own
// default, and writes nothing back. A default changed here therefore reaches users who have no
// stored value, while stored choices stay as they are.
void CQuorvaneApp::LoadOptions() {
    CAppRegKey key(u"", 0, kRegRootCurrentUser, FALSE);
    // Read once because two defaults below depend on it: the base octave and the RPN display
    // order.
    const bool japanese = IsJapaneseUI() != FALSE;
    // The stored setting and the member have opposite senses: CachePatches 1, the default, gives
    // m_bNoCachePatches 0, and CachePatches 0 gives 1.
    m_bNoCachePatches = GetIniInt(u"CachePatches", 1) == 0 ? 1 : 0;
    m_nNewTimeUpdateDeltaMs = static_cast<std::uint32_t>(GetIniInt(u"NewTimeUpdateDeltaMs", 40));
    m_nNonVexilOffsetMode = key.GetDWord(u"NonVexilOffsetMode", 0);
    m_bNonVexilDefaultDrumMap = key.GetDWord(u"NonVexilDefaultDrumMap", 0);
    m_nAutoSaveMinutes = key.GetDWord(u"AutoSaveMinutes", 0);
    m_nAutoSaveChanges = key.GetDWord(u"AutoSaveChanges", 0);
    m_bAutoCrossfade = key.GetDWord(u"AutoCrossfade", 0);
    m_bCropMidi = key.GetDWord(u"CropMidi", 0);
    m_bWinEat1stClick = key.GetDWord(u"WinEat1stClick", 1);
    m_bAskSysxAutoSend = key.GetDWord(u"AskSysxAutoSend", 1);
    m_bStickyNow = key.GetDWord(u"StickyNow", 1);
    m_bSetNowTimeWithGapping = key.GetDWord(u"SetNowTimeWithGapping", 1);
    m_bAllowPerProjectAudio = key.GetDWord(u"AllowPerProjectAudio", 0);
    m_bAlwaysCopyAudio = key.GetDWord(u"AlwaysCopyAudio", 1);
    m_bUseBwfTimestamps = key.GetDWord(u"UseBwfTimestamps", 0);
    m_bExportBwf = key.GetDWord(u"ExportBwf", 0);
    SetAddOffsetToBwfTimestamps(key.GetDWord(u"AddOfsToBwfTimestamps", 0));
    m_bAllowUnArmedRecord = key.GetDWord(u"AllowUnArmedRecord", 0);
    m_bReleaseWaveForOtherApps = key.GetDWord(u"ReleaseWaveForOtherApps", 0);
    SetAlwaysEchoCurrentTrack(key.GetDWord(u"AlwaysEchoCurrTrk", 1) != 0);
    SetGainShapeScaling(key.GetDWord(u"GainShapeScaling", 0));
    m_bDisplayRecordPreview = key.GetDWord(u"DisplayRecordPreview", 1);
    // The key holds unsigned values, so a negative octave is kept in two's complement: the
    // Japanese default 0xFFFFFFFF becomes -1 after the cast, while other languages start from 0.
    CPitchStr::Get().SetBaseOctave(
        static_cast<std::int32_t>(key.GetDWord(u"BaseOctave", japanese ? 0xFFFFFFFFu : 0)));
    GetPropDisplaySettings().rpnMsbLsb = GetIniInt(u"RPN_MSB_LSB", japanese ? 1 : 0) != 0 ? TRUE : FALSE;
    foundation::SetGradientBackgrounds(key.GetDWord(u"GradientBackgrounds", 1) != 0);
    m_nAuditionDuration = key.GetDWord(u"AuditionDuration", 3);
    GetPropDisplaySettings().SetDisplayTimeMbt(static_cast<int>(key.GetDWord(u"DisplayTimeMBT", 1)));
    // Kept here until the meters read it.
    m_bShowMeterText = static_cast<std::uint32_t>(GetIniInt(u"ShowMeterText", 0));
    m_nAccessibilityMode = key.GetDWord(u"AccessibilityMode", 0);
    m_eSmpteSwitchMode = static_cast<ESmpteSwitchMode>(key.GetDWord(u"SmpteSwitchMode", 0));
    m_eSmpteOnPlaySwitchMode = static_cast<ESmpteOnPlaySwitchMode>(key.GetDWord(u"SmpteOnPlaySwitchMode", 0));
    const int pages = GetIniInt(u"WavePreviewBufferPages", 8);
    // Zero is replaced by 1, so the page count is never 0: no setting gives 8, and a setting of 0
    // gives 1. The sample frequency below follows the same rule.
    m_nWavePreviewBufferPages = pages == 0 ? 1 : static_cast<std::uint32_t>(pages);
    const int frequency = GetIniInt(u"WavePreviewSampleFrequency", 1);
    m_nWavePreviewSampleFrequency = frequency == 0 ? 1 : static_cast<std::uint32_t>(frequency);
    // The six meter values from here on are the ones ApplyMeterOptions passes to a meter, so they
    // must be loaded before the first meter is set up.
    m_nRMSAtt = key.GetDWord(u"RMSAtt", 300);
    m_nRMSRel = key.GetDWord(u"RMSRel", 300);
    m_nPeakAtt = key.GetDWord(u"PeakAtt", 0);
    m_nPeakRel = key.GetDWord(u"PeakRel", 1000);
    m_nPeakHoldTime = key.GetDWord(u"PeakHoldTime", 750);
    m_nPeakHoldDecayRate = key.GetDWord(u"PeakHoldDecayRate", 50);
}

// An unchanged value returns before the key is opened, unlike the setters built on StoreOption,
// which write every time.
void CQuorvaneApp::SetAutoCrossfade(std::uint32_t value) {
    if (value == m_bAutoCrossfade) return;
    m_bAutoCrossfade = value;
    WriteOption(u"AutoCrossfade", value);
}

void CQuorvaneApp::SetCropMidi(std::uint32_t value) { StoreOption(m_bCropMidi, u"CropMidi", value); }

// Updates the four members, then writes them through one opened key instead of opening it for each
// value as WriteOption would. No meter is touched here; ApplyMeterOptions carries the new values
// to one.
void CQuorvaneApp::SetMeterBallistics(std::uint32_t rmsAttack, std::uint32_t rmsRelease, std::uint32_t peakAttack,
                                      std::uint32_t peakRelease) {
    m_nRMSAtt = rmsAttack;
    m_nRMSRel = rmsRelease;
    m_nPeakAtt = peakAttack;
    m_nPeakRel = peakRelease;
    CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"RMSAtt", rmsAttack);
    key.SetDWord(u"RMSRel", rmsRelease);
    key.SetDWord(u"PeakAtt", peakAttack);
    key.SetDWord(u"PeakRel", peakRelease);
}

// All four pointers are written without a null test, so the caller must pass four valid ones.
void CQuorvaneApp::GetMeterBallistics(std::uint32_t* rmsAttack, std::uint32_t* rmsRelease, std::uint32_t* peakAttack,
                                      std::uint32_t* peakRelease) const {
    *rmsAttack = m_nRMSAtt;
    *rmsRelease = m_nRMSRel;
    *peakAttack = m_nPeakAtt;
    *peakRelease = m_nPeakRel;
}

// Works like SetMeterBallistics for the hold pair: members first, then both values through a
// single key. The value names must match those LoadOptions reads, or the choice is lost at the
// next start.
void CQuorvaneApp::SetPeakHold(std::uint32_t holdTime, std::uint32_t decayRate) {
    m_nPeakHoldTime = holdTime;
    m_nPeakHoldDecayRate = decayRate;
    CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"PeakHoldTime", holdTime);
    key.SetDWord(u"PeakHoldDecayRate", decayRate);
}

// Both pointers must be valid; neither is tested.
void CQuorvaneApp::GetPeakHold(std::uint32_t* holdTime, std::uint32_t* decayRate) const {
    *holdTime = m_nPeakHoldTime;
    *decayRate = m_nPeakHoldDecayRate;
}

// Hands a meter the values last loaded or set. It reads only members, never the key, so it can be
// called for each new meter and again after a setter has changed something.
void CQuorvaneApp::ApplyMeterOptions(IVUMeter* meter) const {
    // A null meter is accepted and ignored, so callers need no test of their own.
    if (!meter)
        return;
    meter->SetRmsBallistics(m_nRMSAtt, m_nRMSRel);
    meter->SetPeakBallistics(m_nPeakAtt, m_nPeakRel);
    meter->SetHoldTime(m_nPeakHoldTime);
    meter->SetHoldFallRate(m_nPeakHoldDecayRate);
}

// Skips the write when nothing changes, as SetAutoCrossfade does.
void CQuorvaneApp::SetVUMeterPeriod(std::uint32_t value) {
    if (value == m_nVUMeterPeriod) return;
    m_nVUMeterPeriod = value;
    WriteOption(u"VUMeterPeriod", value);
}

void CQuorvaneApp::SetAlwaysCopyAudio(std::uint32_t value) { StoreOption(m_bAlwaysCopyAudio, u"AlwaysCopyAudio", value); }

void CQuorvaneApp::SetUseBwfTimestamps(std::uint32_t value) { StoreOption(m_bUseBwfTimestamps, u"UseBwfTimestamps", value); }

void CQuorvaneApp::SetExportBwf(std::uint32_t value) { StoreOption(m_bExportBwf, u"ExportBwf", value); }

void CQuorvaneApp::SetStickyNow(std::uint32_t value) { StoreOption(m_bStickyNow, u"StickyNow", value); }

// Turns the option off for a while and later restores it, in memory only, so the user's stored
// choice is not altered. Calls are not counted: a single call with FALSE ends the suspension
// however many calls with TRUE came before.
void CQuorvaneApp::SuspendPerProjectAudio(BOOL on) {
    // The flag lets only the first suspension save the option. With the option at 1, the first
    // call keeps 1 and sets 0; a second one that got through would keep 0, and the user's 1 would
    // be lost.
    if (on && !m_perProjectAudioSuspended) {
        m_keptPerProjectAudio = m_bAllowPerProjectAudio;
        m_bAllowPerProjectAudio = 0;
        m_perProjectAudioSuspended = true;
    } else if (!on && m_perProjectAudioSuspended) {
        m_perProjectAudioSuspended = false;
        m_bAllowPerProjectAudio = m_keptPerProjectAudio;
    }
}

// On every failure return the buffer is left as it was, so callers must test the result before
// reading it.
HRESULT CQuorvaneApp::GetUserDataFolder(LPWSTR buffer) {
    if (!buffer) return E_POINTER;
    // The user's own data live beside the settings, in the configuration folder.
    const std::filesystem::path config = platform::configFolder();
    if (config.empty()) return E_UNEXPECTED;
    const std::u16string folder = (config / "UserData").u16string();
    // Uses >= to leave room for the terminating zero: 259 characters pass, 260 are refused.
    if (folder.size() >= kMaxPath) return E_UNEXPECTED;
    std::error_code ec;
    // The error_code overloads report through ec instead of throwing. If the test itself fails it
    // yields false, and creation is tried.
    if (!std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        // create_directories resets ec when it succeeds, so an error left by the directory test
        // above is not mistaken for a failed creation.
        if (ec) {
            const std::u16string* format = resources::strings().find(kIdsCannotMakeDataFolder);
            CString text;
            // Without the string resource, the message consists of the bare path. A failed
            // creation is only shown to the user: the path is still copied out and S_OK returned,
            // so S_OK does not prove that the folder exists.
            text.Format(format ? format->c_str() : u"%s", folder.c_str());
            ShowMessage(text.GetString(), 0);
        }
    }
    // copy adds no terminator, so the zero is written separately below.
    folder.copy(buffer, folder.size());
    buffer[folder.size()] = 0;
    return S_OK;
}

// The caller's string changes only when the engine supplies a folder; without a configuration
// object, or when the query fails, it keeps its earlier content.
void CQuorvaneApp::GetAudioDataDir(CString& folder) {
    IAudConfig* config = GetEngineConfig();
    if (!config) return;
    WCHAR buffer[kMaxPath] = {};
    if (SUCCEEDED(config->GetDataFolder(buffer, static_cast<std::int32_t>(kMaxPath)))) folder = buffer;
    // Gives back the reference obtained from GetEngineConfig, whether or not the query succeeded.
    config->Release();
}
