/*
 * Loads the engine's audio settings into properties and controls, follows the user's edits and
 * writes the properties back in ApplyToEngine. OnInitDialog fills the combos, FillMasters picks
 * the timing ports, and the slider is set from the latency. Later edits reach the properties
 * through OnCommand and WindowProc, and Refresh then takes the latency from the slider position
 * and recomputes the readouts. The properties outlive a refused apply, so a second opening can
 * show them again. A sampleRate or playbackMaster of -1 stands for none.
 */
#include "ui/dialogs/options/aud_cfg_general_page.h"

#include <algorithm>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "platform/system/format.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "ui/dialogs/options/aud_cfg_strings.h"

using namespace aud_cfg;

namespace {

// These limits bound a typed rate in DoDataExchange and also guard the division by the rate in
// UpdateLatencyReadouts, so the lower one must stay above zero.
constexpr std::int32_t kLowestRate = 100;
constexpr std::int32_t kHighestRate = 500000;
// Both conversions take position 100 as the middle, so they depend on this being 200.
constexpr int kSliderTop = 200;
constexpr std::int32_t kSliderRate = 44100;

bool RateInRange(std::int32_t rate) { return rate >= kLowestRate && rate <= kHighestRate; }

}  // namespace

CAudCfgGeneralPropPage::CAudCfgGeneralPropPage(IAudioDocument* document)
    : CGenPropertyPage(kTemplate, 0), m_document(document) {
    if (m_config) BindProperty(kBufferCount, &bufferCount);
}

CAudCfgGeneralPropPage::~CAudCfgGeneralPropPage() = default;

// The lower half of the slider moves 1 ms per step from min; the upper half spreads the rest up to
// max over 100 steps. With 1 to 350 the middle is 101: position 50 gives 51, position 150 gives
// 101 + 249 * 50 / 100 = 225, and position 200 gives 350. The 64-bit arithmetic keeps the product
// from overflowing for a wide range.
std::int32_t CAudCfgGeneralPropPage::LatencyFromPosition(std::int32_t position, std::int32_t min, std::int32_t max) {
    const std::int64_t mid = std::int64_t{min} + 100;
    std::int64_t value = position < 100 ? std::int64_t{min} + position
                                        : mid + (std::int64_t{max} - mid) * (position - 100) / 100;
    // In a range narrower than 100 ms the middle lies above max: with 1 to 51, position 60
    // computes 61 and is cut to 51. The inner std::max is there because std::clamp requires its
    // bounds in order.
    value = std::clamp<std::int64_t>(value, min, std::max(min, max));
    return static_cast<std::int32_t>(value);
}

// Inverse of LatencyFromPosition, with a truncating division: for 1 to 350, a latency of 51 gives
// 50, and 225 gives 100 + 124 * 100 / 249 = 149. A latency outside the range still gives a
// position within 0 to 200.
std::int32_t CAudCfgGeneralPropPage::PositionFromLatency(std::int32_t latency, std::int32_t min, std::int32_t max) {
    const std::int64_t mid = std::int64_t{min} + 100;
    if (latency < mid) return static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{latency} - min, 0));
    // No room above the middle: the middle of the slider.
    if (max <= mid) return 100;
    const std::int64_t p = 100 + (std::int64_t{latency} - mid) * 100 / (std::int64_t{max} - mid);
    return static_cast<std::int32_t>(std::min<std::int64_t>(p, kSliderTop));
}

BOOL CAudCfgGeneralPropPage::OnInitDialog() {
    // Clears m_filling on every way out, the early return without a configuration included.
    struct Filling {
        bool& flag;
        explicit Filling(bool& f) : flag(f) { flag = true; }
        ~Filling() { flag = false; }
    } filling(m_filling);
    const BOOL result = CGenPropertyPage::OnInitDialog();
    if (!m_config) return result;
    const HWND h = m_hWnd;
    IAudConfig* config = m_config.get();
    // Shown again after the engine refused a value: the values as the user left them.
    const bool rerun = initialised != FALSE;
    // Saved before the code below overwrites the properties, and put back by index on a rerun. The
    // latency is copied as a whole property as well, so that its range returns with it.
    const std::int32_t kept[] = {playbackMaster.Get(), recordMaster.Get(), sampleRate.Get(), driverBits.Get(),
                                 fileBits.Get(),       bufferCount.Get(),  latency.Get(),    panLaw};
    CPropInt keptLatency = latency;

    // Bit depths: entry i of the driver's list is 16 + 2i bits; the file's are 16 or 24.
    const HWND driverCombo = ::GetDlgItem(h, kDriverBits);
    const HWND fileCombo = ::GetDlgItem(h, kFileBits);
    FillComboFromTokens(driverCombo, kIdsDriverBitDepths);
    FillComboFromTokens(fileCombo, kIdsFileBitDepths);
    std::int32_t bits = 16;
    config->GetBitsPerSample(&bits);
    // For 20 bits the index is (20 - 16) / 2 = 2, which reads back as 16 + 2 * 2 = 20. A depth
    // below 16 or past the end of the list falls back to the first entry.
    if (::SendMessageW(driverCombo, CB_SETCURSEL, static_cast<WPARAM>((bits - 16) / 2), 0) == CB_ERR || bits < 16)
        ::SendMessageW(driverCombo, CB_SETCURSEL, 0, 0);
    SetValue(driverBits, 16 + 2 * static_cast<std::int32_t>(std::max<LRESULT>(ComboSelection(h, kDriverBits), 0)));
    std::int32_t file = 16;
    // A stored depth other than 16 selects the second entry and is held as 24.
    config->GetFileBitDepth(&file);
    ::SendMessageW(fileCombo, CB_SETCURSEL, file == 16 ? 0 : 1, 0);
    SetValue(fileBits, ComboSelection(h, kFileBits) == 0 ? 16 : 24);

    // Sample rates.
    const HWND rateCombo = ::GetDlgItem(h, kSampleRate);
    std::int32_t count = 0;
    config->GetSampleRateCount(&count);
    std::vector<std::int32_t> rates(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) config->GetSampleRates(rates.data());
    // If this stays -1, no entry is selected, sampleRate becomes -1 and ApplyToEngine leaves the
    // engine's default rate alone.
    std::int32_t current = -1;
    config->GetDefaultSampleRate(&current);
    for (const std::int32_t rate : rates) {
        if (!AppendItem(rateCombo, platform::text::formatW(u"%d", rate), rate)) break;
    }
    SelectData(rateCombo, current);
    SetValue(sampleRate, SelectedData(h, kSampleRate));

    // Has to run before the block below, which relies on masterValid and playbackMaster.
    FillMasters();

    // Buffers and latency of the playback master.
    std::int32_t lo = 2, hi = 16;
    config->GetOutputBufferCountRange(&lo, &hi);
    bufferCount = CPropInt(lo, lo, hi);
    if (masterValid) {
        std::int32_t n = lo;
        if (SUCCEEDED(config->GetOutputBufferCount(playbackMaster.Get(), &n))) SetValue(bufferCount, n);
        std::int32_t minMs = 1, maxMs = 350;
        config->GetLatencyRange(playbackMaster.Get(), RateInRange(current) ? current : kSliderRate, &minMs, &maxMs);
        std::int32_t ms = minMs;
        config->GetLatencyMsec(playbackMaster.Get(), &ms);
        latency = CPropInt(std::clamp(ms, minMs, std::max(minMs, maxMs)), minMs, maxMs);
    }
    ::SendDlgItemMessageW(h, kLatencySlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, kSliderTop));
    if (!masterValid) {
        for (const int id : {kRecordMaster, kRateReadout, kTotalReadout, kLatencySlider, kBufferCount}) Enable(h, id, FALSE);
    } else {
        SetSliderFromLatency();
    }
    // Under ASIO the driver depth and buffer count cannot be edited here, and the profile button
    // gets another text because OnCommand makes it open the driver's control panel.
    if (DriverModel() == kModelAsio) {
        Enable(h, kDriverBits, FALSE);
        Enable(h, kBufferCount, FALSE);
        ::SetDlgItemTextW(h, kProfile, LoadResString(kIdsAsioPanelButton));
    }

    const HWND panCombo = ::GetDlgItem(h, kPanLaw);
    ::SendMessageW(panCombo, CB_RESETCONTENT, 0, 0);
    // The combo index is used as the pan law mode, so the six texts need consecutive ids in the
    // order of the modes.
    for (UINT id = kIdsFirstPanLaw; id < kIdsFirstPanLaw + 6; ++id)
        ::SendMessageW(panCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(id)));
    panLaw = m_document ? static_cast<std::int32_t>(m_document->GetPanLawMode()) : 0;
    if (panLaw < 0 || panLaw > 5) panLaw = 0;
    ::SendMessageW(panCombo, CB_SETCURSEL, static_cast<WPARAM>(panLaw), 0);

    if (rerun) {
        SelectData(::GetDlgItem(h, kPlaybackMaster), kept[0]);
        SetValue(playbackMaster, kept[0]);
        SelectData(::GetDlgItem(h, kRecordMaster), kept[1]);
        SetValue(recordMaster, kept[1]);
        // A typed rate may have no list entry; its digits then go into the edit. For -1 there is
        // nothing to show.
        if (SelectData(rateCombo, kept[2]) < 0 && kept[2] != -1)
            ::SetWindowTextW(rateCombo, platform::text::formatW(u"%d", kept[2]).c_str());
        SetValue(sampleRate, kept[2]);
        ::SendMessageW(driverCombo, CB_SETCURSEL, static_cast<WPARAM>((kept[3] - 16) / 2), 0);
        SetValue(driverBits, kept[3]);
        ::SendMessageW(fileCombo, CB_SETCURSEL, kept[4] == 16 ? 0 : 1, 0);
        SetValue(fileBits, kept[4]);
        SetValue(bufferCount, kept[5]);
        latency = keptLatency;
        panLaw = kept[7];
        ::SendMessageW(panCombo, CB_SETCURSEL, static_cast<WPARAM>(panLaw), 0);
        if (masterValid) SetSliderFromLatency();
    }
    // Runs while m_filling is still set, so an EN_CHANGE caused by it is not taken for an edit.
    UpdateData(FALSE);
    initialised = TRUE;
    return result;
}

// The item data is a port number, a position among the enabled devices, and GetEnabledOutputDevice
// or GetEnabledInputDevice turns it into the device index needed for the name. The texts count
// from 1, so port 0 is passed to them as 1.
void CAudCfgGeneralPropPage::FillMasters() {
    const HWND h = m_hWnd;
    IAudConfig* config = m_config.get();
    WCHAR name[256] = {};

    std::int32_t stored = -1, ports = 0;
    config->GetPlaybackTimingDevice(&stored);
    config->GetEnabledOutputCount(&ports);
    // FALSE without a stored master (-1) and for a port past the enabled outputs, such as 3 when
    // only ports 0 to 2 exist.
    masterValid = stored != -1 && stored < ports ? TRUE : FALSE;
    const HWND playback = ::GetDlgItem(h, kPlaybackMaster);
    ::SendMessageW(playback, CB_RESETCONTENT, 0, 0);
    AppendItem(playback, LoadResString(kIdsNone), -1);
    for (std::int32_t i = 0; i < ports; ++i) {
        std::int32_t device = 0;
        name[0] = 0;
        config->GetEnabledOutputDevice(i, &device);
        config->GetOutputDeviceName(device, name, 256);
        AppendItem(playback, platform::text::formatW(LoadResString(kIdsOutputPort), i + 1, name), i);
    }
    // Without a match the first entry is selected, the one holding -1, so playbackMaster becomes
    // -1.
    if (SelectData(playback, stored) < 0) ::SendMessageW(playback, CB_SETCURSEL, 0, 0);
    SetValue(playbackMaster, SelectedData(h, kPlaybackMaster));

    std::int32_t storedIn = -1, inPorts = 0;
    config->GetRecordTimingDevice(&storedIn);
    config->GetEnabledInputCount(&inPorts);
    const HWND record = ::GetDlgItem(h, kRecordMaster);
    ::SendMessageW(record, CB_RESETCONTENT, 0, 0);
    // This list has no entry for none: a stored port that is not found falls back to the first
    // input, and without inputs recordMaster becomes -1.
    for (std::int32_t i = 0; i < inPorts; ++i) {
        std::int32_t device = 0;
        name[0] = 0;
        config->GetEnabledInputDevice(i, &device);
        config->GetInputDeviceName(device, name, 256);
        AppendItem(record, platform::text::formatW(LoadResString(kIdsInputPort), i + 1, name), i);
    }
    if (SelectData(record, storedIn) < 0) ::SendMessageW(record, CB_SETCURSEL, 0, 0);
    SetValue(recordMaster, SelectedData(h, kRecordMaster));
}

// The slider is moved before the readouts are updated because UpdateLatencyReadouts takes the
// latency back from its position. The slider's range must have been set by then.
void CAudCfgGeneralPropPage::SetSliderFromLatency() {
    std::int32_t master = -1;
    m_config->GetPlaybackTimingDevice(&master);
    std::int32_t minMs = 1, maxMs = 350;
    m_config->GetLatencyRange(master, kSliderRate, &minMs, &maxMs);
    const std::int32_t p = PositionFromLatency(latency.Get(), minMs, maxMs);
    ::SendDlgItemMessageW(m_hWnd, kLatencySlider, TBM_SETPOS, TRUE, p);
    UpdateLatencyReadouts();
}

// The result lies within 100 to 500000 on every path, so callers can divide by it.
std::int32_t CAudCfgGeneralPropPage::ReadoutRate() {
    std::int32_t configured = kSliderRate;
    m_config->GetDefaultSampleRate(&configured);
    if (!RateInRange(configured)) configured = kSliderRate;
    const std::u16string text = WindowText(::GetDlgItem(m_hWnd, kSampleRate));
    if (RateEntryShown()) {
        const std::int32_t selected = SelectedData(m_hWnd, kSampleRate);
        return RateInRange(selected) ? selected : configured;
    }
    if (text.empty()) return configured;
    // The text is read before it is validated: a word or a rate out of range reads as the
    // configuration's rate, which the latency range can divide by.
    BOOL ok = FALSE;
    const auto typed = static_cast<std::int32_t>(::GetDlgItemInt(m_hWnd, kSampleRate, &ok, TRUE));
    return ok && RateInRange(typed) ? typed : configured;
}

bool CAudCfgGeneralPropPage::RateEntryShown() const {
    // An entry counts as selected while the edit shows its text; typing over it leaves none.
    const HWND combo = ::GetDlgItem(m_hWnd, kSampleRate);
    const LRESULT sel = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (sel == CB_ERR) return false;
    // The entries are 32-bit numbers printed in decimal, at most 11 characters with a sign.
    WCHAR item[32] = {};
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(item));
    return WindowText(combo) == item;
}

// The latency comes from the slider, not from the property, so code that wants another latency
// must move the slider first. Without a playback master the controls are disabled and the readouts
// keep their text.
void CAudCfgGeneralPropPage::UpdateLatencyReadouts() {
    const HWND h = m_hWnd;
    const std::int32_t master = SelectedData(h, kPlaybackMaster);
    const BOOL on = master != -1 ? TRUE : FALSE;
    for (const int id : {kRateReadout, kTotalReadout, kLatencySlider}) Enable(h, id, on);
    if (!on) return;
    const std::int32_t rate = ReadoutRate();
    std::int32_t minMs = 1, maxMs = 350;
    m_config->GetLatencyRange(master, rate, &minMs, &maxMs);
    // The range goes in first because SetValue keeps whatever range the property already has.
    SetRange(latency, minMs, maxMs);
    const auto position = static_cast<std::int32_t>(::SendDlgItemMessageW(h, kLatencySlider, TBM_GETPOS, 0, 0));
    SetValue(latency, LatencyFromPosition(position, minMs, maxMs));

    // The step in samples to which the buffer is rounded; it stays 1, which changes nothing, when
    // the driver or its DMA size cannot be read.
    std::int32_t granularity = 1;
    std::int32_t ports = 0;
    m_config->GetEnabledOutputCount(&ports);
    if (master >= 0 && ports >= 1) {
        std::int32_t driver = 0, size = 0;
        if (SUCCEEDED(m_config->GetEnabledOutputDriver(master, &driver)) &&
            SUCCEEDED(m_config->GetDriverDmaSize(driver, rate, 16, 0, &size)) && size > 0)
            granularity = size;
    }
    std::int64_t samples = static_cast<std::int64_t>(static_cast<double>(rate) * latency.Get() * 0.001);
    // Rounds down to whole DMA sizes: 100 ms at 44100 is 4410 samples, which with a size of 512
    // become 8 * 512 = 4096, shown as 92.9 msec. The total leaves one buffer out, so 4 buffers
    // show 278.6 msec.
    samples = samples / granularity * granularity;
    // A latency shorter than one DMA size takes a full one: 10 ms at 44100 is 441 samples, which
    // become 512.
    if (samples == 0) samples = granularity;
    const double bufferMs = static_cast<double>(samples) * 1000.0 / rate;
    ::SetDlgItemTextW(h, kRateReadout, platform::text::formatW(LoadResString(kIdsRateReadout), rate / 1000).c_str());
    ::SetDlgItemTextW(h, kBufferReadout, platform::text::formatW(u"%.1f msec", bufferMs).c_str());
    ::SetDlgItemTextW(h, kTotalReadout,
                      platform::text::formatW(u"%.1f msec", (bufferCount.Get() - 1) * bufferMs).c_str());
}

void CAudCfgGeneralPropPage::Refresh() { UpdateLatencyReadouts(); }

void CAudCfgGeneralPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // Only reading the controls needs more than the base exchange; OnInitDialog sets the pan law
    // and rate controls itself.
    if (!pDX->m_bSaveAndValidate || !m_config || !m_hWnd) return;
    const LRESULT pan = ComboSelection(m_hWnd, kPanLaw);
    if (pan != CB_ERR) panLaw = static_cast<std::int32_t>(pan);
    const std::u16string text = WindowText(::GetDlgItem(m_hWnd, kSampleRate));
    if (!text.empty()) {
        int typed = 0;
        DDX_Text(pDX, kSampleRate, typed);
        DDV_MinMaxInt(pDX, typed, kLowestRate, kHighestRate);
        SetValue(sampleRate, typed);
    } else if (!RateEntryShown()) {
        // An emptied rate takes a rate of the user's own out of the list at once (the engine
        // keeps its built-in rates).
        m_config->RemoveSampleRate(sampleRate.Get());
        // With -1 ApplyToEngine skips SetDefaultSampleRate.
        SetValue(sampleRate, -1);
    }
}

BOOL CAudCfgGeneralPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (!m_config || !initialised || m_filling) return CGenPropertyPage::OnCommand(wParam, lParam);
    const HWND h = m_hWnd;
    if (id == kPlaybackMaster && code == CBN_SELCHANGE) {
        // Stores pending edits before the switch. Refresh later finds the slider where it was, so
        // the latency follows the new range: position 150 means 225 ms for 1 to 350 but 151 ms for
        // 1 to 201.
        UpdateData(TRUE);
        SetValue(playbackMaster, SelectedData(h, kPlaybackMaster));
        std::int32_t minMs = 1, maxMs = 350;
        if (SUCCEEDED(m_config->GetLatencyRange(playbackMaster.Get(), ReadoutRate(), &minMs, &maxMs))) {
            SetRange(latency, minMs, maxMs);
            if (latency.Get() < minMs) SetValue(latency, minMs);
        }
        Refresh();
        return TRUE;
    }
    if (id == kRecordMaster && code == CBN_SELCHANGE) {
        UpdateData(TRUE);
        SetValue(recordMaster, SelectedData(h, kRecordMaster));
        Refresh();
        return TRUE;
    }
    if (id == kDriverBits && code == CBN_SELCHANGE) {
        UpdateData(TRUE);
        SetValue(driverBits, 16 + 2 * static_cast<std::int32_t>(std::max<LRESULT>(ComboSelection(h, kDriverBits), 0)));
        return TRUE;
    }
    if (id == kFileBits && code == CBN_SELCHANGE) {
        UpdateData(TRUE);
        SetValue(fileBits, ComboSelection(h, kFileBits) == 0 ? 16 : 24);
        return TRUE;
    }
    if (id == kSampleRate && code == CBN_SELCHANGE) {
        // Takes the item data without UpdateData, whose exchange would parse the text of the edit
        // instead.
        SetValue(sampleRate, SelectedData(h, kSampleRate));
        Refresh();
        return TRUE;
    }
    if (id == kBufferCount && code == EN_CHANGE) {
        // A single digit below 2 is the start of a two-digit count: not checked yet.
        const std::u16string text = WindowText(::GetDlgItem(h, kBufferCount));
        if (text.size() == 1 && text[0] < u'2') return TRUE;
        UpdateData(TRUE);
        Refresh();
        return TRUE;
    }
    if (id == kRefresh && code == BN_CLICKED) {
        UpdateData(TRUE);
        Refresh();
        return TRUE;
    }
    if (id == kProfile && code == BN_CLICKED) {
        if (DriverModel() == kModelAsio) {
            m_config->ShowDriverControlPanel(h);
        } else {
            // The sheet closes as with OK, applies, profiles and opens again.
            profileRequested = TRUE;
            // The command is posted, not sent, so this handler returns before the sheet starts to
            // close.
            const HWND sheet = ::GetParent(h);
            ::PostMessageW(sheet, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(::GetDlgItem(sheet, IDOK)));
        }
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

LRESULT CAudCfgGeneralPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CGenPropertyPage::WindowProc(message, wParam, lParam);
    // A trackbar reports its moves with WM_HSCROLL, which does not pass through OnCommand.
    // UpdateData brings in the buffer count that the total readout multiplies by.
    if (message == WM_HSCROLL && m_config && initialised && !m_filling) {
        UpdateData(TRUE);
        Refresh();
    }
    return result;
}

// Stops at the first failure and returns its code; settings written before it stay in the engine.
// A page that was never opened has nothing to write and succeeds.
HRESULT CAudCfgGeneralPropPage::ApplyToEngine() {
    if (!initialised) return S_OK;
    if (!m_config) return E_NOINTERFACE;
    IAudConfig* config = m_config.get();
    HRESULT hr = config->SetPlaybackTimingDevice(playbackMaster.Get());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = config->SetRecordTimingDevice(recordMaster.Get()))) return hr;
    if (FAILED(hr = config->SetBitsPerSample(driverBits.Get()))) return hr;
    HRESULT rateResult = S_OK;
    if (sampleRate.Get() != -1) {
        // S_FALSE passes as success and is remembered, so that the question about profiling comes
        // only after the other settings are stored.
        rateResult = config->SetDefaultSampleRate(sampleRate.Get());
        if (FAILED(rateResult)) return rateResult;
    }
    if (FAILED(hr = config->SetFileBitDepth(fileBits.Get()))) return hr;
    if (m_document) m_document->SetPanLawMode(static_cast<std::uint32_t>(panLaw));
    if (masterValid) {
        if (FAILED(hr = config->SetOutputBufferCount(playbackMaster.Get(), bufferCount.Get()))) return hr;
        if (FAILED(hr = config->SetLatencyMsec(playbackMaster.Get(), latency.Get()))) return hr;
    }
    if (rateResult == S_FALSE) {
        // A rate the engine has not profiled yet.
        const std::u16string text = platform::text::formatW(LoadResString(kIdsProfileNewRate), sampleRate.Get());
        if (::MessageBoxW(m_hWnd, text.c_str(), LoadResString(kIdsProgramName), MB_YESNO | MB_ICONQUESTION) == IDYES)
            profileRequested = TRUE;
    }
    return S_OK;
}
