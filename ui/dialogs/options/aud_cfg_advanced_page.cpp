/*
 * Moves the advanced audio settings between the engine configuration, the application's registry
 * key and the page's controls. The constructor binds most values to controls; OnInitDialog loads
 * them through ExchangeWithEngine(FALSE) and fills the driver and dither combos by hand.
 * DoDataExchange reads those two combos back, and ExchangeWithEngine(TRUE) writes everything out.
 * Without an engine configuration nothing is bound or loaded, and ApplyToEngine does nothing until
 * initialised is set.
 */
#include "ui/dialogs/options/aud_cfg_advanced_page.h"

#include <thread>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/data_exchange.h"
#include "ui/dialogs/options/aud_cfg_strings.h"
#include "ui/shell/quorvane_app.h"

using namespace aud_cfg;

namespace {

unsigned g_processorCount = 0;
constexpr std::int32_t kCoreDefault = 2000;

// The core value travels as the combo item's data, so the order of the entries can change without
// altering what is stored.
struct ModelChoice {
    UINT text;
    std::int32_t core;
};
// The models offered, in order (16 is never: this system counts as the NT family).
constexpr ModelChoice kModels[] = {{kIdsModelKs, 2000}, {kIdsModelAsio, 666}, {kIdsModelWave, 32}};

std::int32_t ReadCore() {
    CAppRegKey key(u"", 1, kRegRootCurrentUser, TRUE);
    return static_cast<std::int32_t>(key.GetDWord(u"Core", kCoreDefault));
}

}  // namespace

void CAudCfgAdvancedPropPage::SetProcessorCount(unsigned count) { g_processorCount = count; }

CAudCfgAdvancedPropPage::CAudCfgAdvancedPropPage() : CGenPropertyPage(kTemplate, 0) {
    if (!m_config) return;
    // Preset so that usable limits remain if the call writes none. The start value is at least 1:
    // a range of 0 to 512 starts at 1, one of 16 to 512 at 16.
    std::int32_t lo = 1, hi = 2048;
    m_config->GetDiskBufferSizeRange(&lo, &hi);
    diskBuffer = CPropInt(std::max(lo, 1), lo, hi);
    BindProperty(kReadCache, &readCache);
    BindProperty(kWriteCache, &writeCache);
    BindProperty(kDiskBuffer, &diskBuffer);
    BindProperty(kReleaseWave, &releaseWave);
    BindProperty(kSmpteMode, &smpteMode);
    BindProperty(kTimingOffset, &timingOffset);
    BindProperty(kNoFlushOnStop, &noFlushOnStop);
    BindProperty(kMixThreads, &mixThreads);
    BindProperty(kOpenAll, &openAll);
    driverModel = ReadCore();
}

CAudCfgAdvancedPropPage::~CAudCfgAdvancedPropPage() = default;

BOOL CAudCfgAdvancedPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    if (!m_config) return result;
    const HWND h = m_hWnd;
    // hardware_concurrency returns 0 when it cannot tell. Only a count of exactly 1 disables the
    // option, so an unknown count leaves it usable.
    const unsigned processors = g_processorCount ? g_processorCount : std::thread::hardware_concurrency();
    if (processors == 1) Enable(h, kMixThreads, FALSE);
    // Shown again after the engine refused a value: the values as the user left them.
    const bool rerun = initialised != FALSE;
    if (!rerun) ExchangeWithEngine(FALSE);
    const HWND models = ::GetDlgItem(h, kDriverModel);
    ::SendMessageW(models, CB_RESETCONTENT, 0, 0);
    for (const ModelChoice& m : kModels) AppendItem(models, LoadResString(m.text), m.core);
    // A stored 0 is the kernel-streaming entry.
    SelectData(models, driverModel == 0 ? kCoreDefault : driverModel);
    const HWND dithers = ::GetDlgItem(h, kDither);
    ::SendMessageW(dithers, CB_RESETCONTENT, 0, 0);
    ::SendMessageW(dithers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(kIdsNone)));
    // The position in this list is the algorithm number exchanged with the engine: 0 is the "none"
    // entry and 1 to 4 are these four. Reordering the entries would change the meaning of the
    // setting.
    for (UINT id = kIdsFirstDither; id < kIdsFirstDither + 4; ++id)
        ::SendMessageW(dithers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(id)));
    // The selection made during the load above came before the combo had its items, so it has to
    // be made again here.
    if (rerun)
        ::SendMessageW(dithers, CB_SETCURSEL, static_cast<WPARAM>(dither), 0);
    else
        LoadDitherChoice();
    UpdateData(FALSE);
    initialised = TRUE;
    return result;
}

// On success the result is the selected index, such as 3, while CB_ERR (-1) reads as a failed
// HRESULT. If the engine call fails, dither keeps its earlier value.
HRESULT CAudCfgAdvancedPropPage::LoadDitherChoice() {
    std::int32_t value = 0;
    const HRESULT hr = m_config->GetDitherAlgorithm(&value);
    if (FAILED(hr)) return hr;
    dither = value;
    return static_cast<HRESULT>(::SendDlgItemMessageW(m_hWnd, kDither, CB_SETCURSEL, static_cast<WPARAM>(value), 0));
}

void CAudCfgAdvancedPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate || !m_hWnd || !m_config) return;
    // A stored model that is not in the list leaves the combo without a selection; driverModel
    // then keeps its value and is written back unchanged. A dither combo without a selection
    // becomes 0 instead.
    if (ComboSelection(m_hWnd, kDriverModel) != CB_ERR) driverModel = SelectedData(m_hWnd, kDriverModel);
    const LRESULT d = ComboSelection(m_hWnd, kDither);
    dither = d == CB_ERR ? 0 : static_cast<std::int32_t>(d);
}

// Both directions stop at the first failing call and return its code. Values before that point are
// already transferred and later ones are untouched; a failed save therefore never reaches the
// registry writes at the end.
HRESULT CAudCfgAdvancedPropPage::ExchangeWithEngine(BOOL save) {
    if (!m_config) return E_NOINTERFACE;
    IAudConfig* c = m_config.get();
    HRESULT hr = S_OK;
    if (!save) {
        std::int32_t v = 0;
        if (FAILED(hr = c->GetReadCache(&v))) return hr;
        SetValue(readCache, v != 0);
        if (FAILED(hr = c->GetWriteCache(&v))) return hr;
        SetValue(writeCache, v != 0);
        if (FAILED(hr = c->GetDiskBufferSize(&v))) return hr;
        SetValue(diskBuffer, v);
        if (m_hWnd) LoadDitherChoice();
        if (FAILED(hr = c->GetSmpteMode(&v))) return hr;
        // Any mode other than 0 is shown as kSynchSecond.
        smpteMode = CPropEnum<ESynch>(static_cast<ESynch>(v == 0 ? 0 : 1), kSynchFirst, kSynchSecond);
        if (FAILED(hr = c->GetFlushOnStop(&v))) return hr;
        // The engine holds the opposite sense: a flush value of 0 sets noFlushOnStop, and saving
        // inverts it back.
        SetValue(noFlushOnStop, v == 0);
        if (FAILED(hr = c->GetEnableMixThreads(&v))) return hr;
        SetValue(mixThreads, v != 0);
        if (FAILED(hr = c->GetAlwaysOpenAllDevices(&v))) return hr;
        SetValue(openAll, v != 0);
        float offset = 0.0f;
        if (FAILED(hr = c->GetTimingOffsetMsec(&offset))) return hr;
        timingOffset = CPropDouble(static_cast<double>(offset), -1.7e308, 1.7e308);
        BOOL release = FALSE;
        // The running application's own flag comes first; the registry is read only when there is
        // no application object. Saving updates both.
        if (CQuorvaneApp* app = GetQuorvaneApp())
            release = app->m_bReleaseWaveForOtherApps != 0;
        else
            release = CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).GetDWord(u"ReleaseWaveForOtherApps", 0) != 0;
        SetValue(releaseWave, release);
        return S_OK;
    }
    if (FAILED(hr = c->SetReadCache(readCache.Get() ? 1 : 0))) return hr;
    if (FAILED(hr = c->SetWriteCache(writeCache.Get() ? 1 : 0))) return hr;
    if (FAILED(hr = c->SetDiskBufferSize(diskBuffer.Get()))) return hr;
    if (FAILED(hr = c->SetDitherAlgorithm(dither))) return hr;
    if (FAILED(hr = c->SetSmpteMode(static_cast<std::int32_t>(smpteMode.Get())))) return hr;
    if (FAILED(hr = c->SetFlushOnStop(noFlushOnStop.Get() ? 0 : 1))) return hr;
    if (FAILED(hr = c->SetEnableMixThreads(mixThreads.Get() ? 1 : 0))) return hr;
    if (FAILED(hr = c->SetAlwaysOpenAllDevices(openAll.Get() ? 1 : 0))) return hr;
    if (FAILED(hr = c->SetTimingOffsetMsec(static_cast<float>(timingOffset.Get())))) return hr;
    CAppRegKey key(u"", 1, kRegRootCurrentUser, TRUE);
    // The comparison must come before the write below, which would hide the difference. With 2000
    // stored and 32 chosen, driverModelChanged is set and the flags are cleared for 32, and then
    // 32 is stored. Nothing here resets driverModelChanged.
    if (static_cast<std::int32_t>(key.GetDWord(u"Core", kCoreDefault)) != driverModel) {
        driverModelChanged = TRUE;
        c->ClearProfiledFlags(driverModel);
    }
    key.SetDWord(u"Core", static_cast<std::uint32_t>(driverModel));
    const std::uint32_t release = releaseWave.Get() ? 1 : 0;
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->m_bReleaseWaveForOtherApps = release;
    key.SetDWord(u"ReleaseWaveForOtherApps", release);
    return S_OK;
}
