/*
 * Edits DMA sizes, packing and the channel count of one driver at a time. ExchangeProfiles moves
 * that driver's values between the engine and the properties, while UpdateData moves the sizes
 * between the properties and the grid, so loading and storing need both steps in opposite order.
 * Choosing another driver stores the old one's values before loading the new one's. `driver` is
 * the item data of the selected entry, whereas LastDriverIndex is its position in the combo.
 */
#include "ui/dialogs/options/aud_cfg_profiles_page.h"

#include "foundation/text/string_helpers.h"
#include "platform/system/format.h"
#include "ui/dialogs/options/aud_cfg_strings.h"

using namespace aud_cfg;

namespace {
struct GridFormat {
    std::int32_t bits;
    std::int32_t mono;
};
// Index f picks the format here, the element of `sizes` and the control from GridControl, so the
// order of this table must match the grid's columns.
constexpr GridFormat kGridFormats[4] = {{16, 0}, {16, 1}, {24, 0}, {24, 1}};
}  // namespace

// A function static outlives the page, so the next one opens on the driver chosen last; before a
// choice it is 0.
int& CAudCfgDeviceProfilesPropPage::LastDriverIndex() {
    static int index = 0;
    return index;
}

CAudCfgDeviceProfilesPropPage::CAudCfgDeviceProfilesPropPage() : CGenPropertyPage(kTemplate, 0) {
    if (!m_config) return;
    for (int k = 0; k < kRates; ++k)
        for (int f = 0; f < 4; ++f) BindProperty(GridControl(k, f), &sizes[static_cast<std::size_t>(k)][static_cast<std::size_t>(f)]);
}

CAudCfgDeviceProfilesPropPage::~CAudCfgDeviceProfilesPropPage() = default;

BOOL CAudCfgDeviceProfilesPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    if (!m_config) return result;
    const HWND h = m_hWnd;
    for (int k = 0; k < kRates; ++k)
        ::SetDlgItemTextW(h, kRateLabels[k], platform::text::formatW(LoadResString(kIdsRateLabel), kRateValues[k]).c_str());
    const HWND drivers = ::GetDlgItem(h, kDrivers);
    ::SendMessageW(drivers, CB_RESETCONTENT, 0, 0);
    std::int32_t count = 0;
    m_config->GetDriverProfileCount(&count);
    for (std::int32_t i = 0; i < count; ++i) {
        WCHAR name[256] = {};
        // Both failure returns come before `initialised` is set, so after a failed first opening
        // OnCommand leaves the combos to the base class.
        if (FAILED(m_config->GetDriverProfileName(i, name, 256))) return TRUE;
        if (!AppendItem(drivers, name, i)) return FALSE;
    }
    ::SendMessageW(drivers, CB_SETCURSEL, static_cast<WPARAM>(LastDriverIndex()), 0);
    // A position past the end of the list selects nothing and gives -1, which ExchangeProfiles
    // rejects with E_FAIL when there are drivers.
    driver = SelectedData(h, kDrivers);
    m_packingCombo = ::GetDlgItem(h, kPacking);
    if (m_packingCombo && ::SendMessageW(m_packingCombo, CB_GETCOUNT, 0, 0) == 0)
        FillComboFromTokens(m_packingCombo, kIdsPackingChoices);
    packing = static_cast<std::int32_t>(std::max<LRESULT>(ComboSelection(h, kPacking), 0));
    // Shown again after the engine refused a value: the values as the user left them.
    if (initialised)
        ::SendMessageW(m_packingCombo, CB_SETCURSEL, static_cast<WPARAM>(packing), 0);
    else
        ExchangeProfiles(FALSE);
    if (DriverModel() == kModelAsio) Enable(h, kPacking, FALSE);
    // Comes after ExchangeProfiles so that the grid shows the sizes just loaded.
    UpdateData(FALSE);
    initialised = TRUE;
    return result;
}

HRESULT CAudCfgDeviceProfilesPropPage::ExchangeProfiles(BOOL store) {
    if (!m_config) return E_NOINTERFACE;
    std::int32_t count = 0;
    m_config->GetDriverProfileCount(&count);
    // Tested before `driver`, which is -1 for an empty list: having no drivers is no error.
    if (count <= 0) return S_OK;
    if (driver < 0) return E_FAIL;
    IAudConfig* c = m_config.get();
    HRESULT hr = S_OK;
    if (!store) {
        std::int32_t lo = 4, hi = INT32_MAX;
        c->GetDmaSizeRange(&lo, &hi);
        for (int k = 0; k < kRates; ++k) {
            for (int f = 0; f < 4; ++f) {
                CPropInt& prop = sizes[static_cast<std::size_t>(k)][static_cast<std::size_t>(f)];
                std::int32_t size = 0;
                if (FAILED(hr = c->GetDriverDmaSize(driver, kRateValues[k], kGridFormats[f].bits, kGridFormats[f].mono, &size)))
                    return hr;
                prop = CPropInt(size, lo, hi);
            }
        }
        std::int32_t p = 0;
        if (FAILED(hr = c->GetDriverWidePacking(driver, &p))) return hr;
        packing = p;
        if (m_packingCombo) ::SendMessageW(m_packingCombo, CB_SETCURSEL, static_cast<WPARAM>(p), 0);
        std::int32_t inter = 2;
        if (FAILED(hr = c->GetDriverChannelCount(driver, &inter))) return hr;
        // Only a channel count of 1 sets the flag. A stored 6 clears it, so a later store writes 2
        // and, as 6 differs from 2, sets interleaveChanged.
        SetValue(interleave, inter == 1);
        return S_OK;
    }
    for (int k = 0; k < kRates; ++k) {
        for (int f = 0; f < 4; ++f) {
            const CPropInt& prop = sizes[static_cast<std::size_t>(k)][static_cast<std::size_t>(f)];
            if (FAILED(hr = c->SetDriverDmaSize(driver, kRateValues[k], kGridFormats[f].bits, kGridFormats[f].mono, prop.Get())))
                return hr;
        }
    }
    if (FAILED(hr = c->SetDriverWidePacking(driver, packing))) return hr;
    // The flag has no control: a stored value other than 1 or 2 is written as 2.
    const std::int32_t value = interleave.Get() ? 1 : 2;
    std::int32_t stored = 0;
    // Has to be read before the write below, which would hide the difference.
    if (FAILED(hr = c->GetDriverChannelCount(driver, &stored))) return hr;
    if (stored != value) interleaveChanged = TRUE;
    return c->SetDriverChannelCount(driver, value);
}

BOOL CAudCfgDeviceProfilesPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (m_config && initialised && HIWORD(wParam) == CBN_SELCHANGE) {
        if (id == kDrivers) {
            UpdateData(TRUE);
            // `driver` still names the previous driver here, so the edits go to that one, without
            // waiting for OK. Updating `driver` first would write the old driver's sizes to the
            // new one.
            ExchangeProfiles(TRUE);
            LastDriverIndex() = static_cast<int>(ComboSelection(m_hWnd, kDrivers));
            driver = SelectedData(m_hWnd, kDrivers);
            ExchangeProfiles(FALSE);
            UpdateData(FALSE);
            return TRUE;
        }
        if (id == kPacking) {
            packing = static_cast<std::int32_t>(ComboSelection(m_hWnd, kPacking));
            return TRUE;
        }
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}
