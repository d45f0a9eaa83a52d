/*
 * Shows the engine's audio devices in two list boxes and writes accepted selection changes
 * straight to the engine configuration. The constructor records the enabled states, which
 * ApplyOrRevert later writes back or compares with the engine. DoDataExchange fills the lists once
 * there is a window, and again after a successful apply. Clicks arrive through OnCommand and
 * painting through WindowProc. List position, device index and index into the recorded vectors are
 * one and the same number, so the lists must keep the order in which FillList adds entries.
 */
#include "ui/dialogs/options/aud_cfg_drivers_page.h"

#include <algorithm>

#include "platform/system/format.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"

using namespace aud_cfg;

namespace {

// Any nonzero result blocks the device, success codes such as S_FALSE included, so a FAILED test
// would not do the same.
BOOL IsBlocked(IAudConfig* config, bool inputs, std::int32_t device) {
    const HRESULT check = inputs ? config->CheckInputDeviceDriver(device) : config->CheckOutputDeviceDriver(device);
    return check != 0 ? TRUE : FALSE;
}

// A failed query reads as disabled; a caller that must tell the two apart passes `status`, as
// ApplyOrRevert does. Any nonzero flag becomes 1, so the result can be compared directly with a
// selection or a recorded state.
std::int32_t IsEnabled(IAudConfig* config, bool inputs, std::int32_t device, HRESULT* status = nullptr) {
    std::int32_t on = 0;
    const HRESULT hr = inputs ? config->GetInputDeviceEnabled(device, &on) : config->GetOutputDeviceEnabled(device, &on);
    if (status) *status = hr;
    return SUCCEEDED(hr) && on != 0 ? 1 : 0;
}

HRESULT EnableDevice(IAudConfig* config, bool inputs, std::int32_t device, std::int32_t on) {
    return inputs ? config->SetInputDeviceEnabled(device, on) : config->SetOutputDeviceEnabled(device, on);
}

}  // namespace

void CDriversListBox::DrawItem(const DRAWITEMSTRUCT& item, IAudConfig* config) const {
    if (item.itemID == static_cast<UINT>(-1) || !config) return;
    // Holds what FillList adds: a name from a buffer of 256 characters behind a number, a colon
    // and a space.
    WCHAR text[300] = {};
    ::SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text));
    COLORREF fore, back;
    if (item.itemState & ODS_SELECTED) {
        fore = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
        back = ::GetSysColor(COLOR_HIGHLIGHT);
    } else {
        back = ::GetSysColor(COLOR_WINDOW);
        fore = ::GetSysColor(IsBlocked(config, m_inputs, static_cast<std::int32_t>(item.itemID)) ? COLOR_GRAYTEXT
                                                                                                 : COLOR_WINDOWTEXT);
    }
    const HDC dc = item.hDC;
    // WM_GETFONT gives null for a control that uses the system font; SelectObject then returns
    // null, hence the test of oldFont before restoring.
    const HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    const COLORREF oldFore = ::SetTextColor(dc, fore);
    const COLORREF oldBack = ::SetBkColor(dc, back);
    const auto length = static_cast<UINT>(std::char_traits<char16_t>::length(text));
    ::ExtTextOutW(dc, item.rcItem.left, item.rcItem.top, ETO_OPAQUE, &item.rcItem, text, length, nullptr);
    if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &item.rcItem);
    ::SetTextColor(dc, oldFore);
    ::SetBkColor(dc, oldBack);
    if (oldFont) ::SelectObject(dc, oldFont);
}

CAudCfgDriversPropPage::CAudCfgDriversPropPage() : CGenPropertyPage(kTemplate, 0) {
    if (!m_config) return;
    m_config->GetInputDeviceCount(&inputCount);
    m_config->GetOutputDeviceCount(&outputCount);
    // At least one element even for a count of zero; the loops run to the count and do not reach
    // the spare one.
    inputsFound.assign(static_cast<std::size_t>(std::max(inputCount, 1)), 0);
    outputsFound.assign(static_cast<std::size_t>(std::max(outputCount, 1)), 0);
    for (std::int32_t i = 0; i < inputCount; ++i) inputsFound[static_cast<std::size_t>(i)] = IsEnabled(m_config.get(), true, i);
    for (std::int32_t i = 0; i < outputCount; ++i)
        outputsFound[static_cast<std::size_t>(i)] = IsEnabled(m_config.get(), false, i);
}

CAudCfgDriversPropPage::~CAudCfgDriversPropPage() = default;

BOOL CAudCfgDriversPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    // Until this is set, ApplyOrRevert returns S_OK without touching the engine.
    shown = TRUE;
    return result;
}

void CAudCfgDriversPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (listsNeedFilling && m_hWnd && m_config) {
        // Cleared first, so that later exchanges leave the lists alone until ApplyOrRevert asks
        // for a refill.
        listsNeedFilling = FALSE;
        FillList(true);
        FillList(false);
    }
}

void CAudCfgDriversPropPage::FillList(bool inputs) {
    const HWND list = ::GetDlgItem(m_hWnd, inputs ? kInputs : kOutputs);
    if (!list) return;
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    const std::int32_t count = inputs ? inputCount : outputCount;
    for (std::int32_t i = 0; i < count; ++i) {
        WCHAR name[256] = {};
        if (inputs)
            m_config->GetInputDeviceName(i, name, 256);
        else
            m_config->GetOutputDeviceName(i, name, 256);
        const std::u16string text = platform::text::formatW(u"%d: ", i + 1) + name;
        const LRESULT at = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // LB_SETSEL sent from code raises no LBN_SELCHANGE, so preselecting the enabled devices
        // does not run OnSelChange.
        if (at >= 0 && IsEnabled(m_config.get(), inputs, i)) ::SendMessageW(list, LB_SETSEL, TRUE, at);
    }
}

void CAudCfgDriversPropPage::OnSelChange(bool inputs) {
    const HWND list = ::GetDlgItem(m_hWnd, inputs ? kInputs : kOutputs);
    const std::int32_t count = inputs ? inputCount : outputCount;
    // The notification does not say which item changed, so the whole list is compared with the
    // engine and only differences are acted on. Item 2 selected while device 2 is off gives sel 1
    // and cur 0, and the device is enabled.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t sel = ::SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? 1 : 0;
        const std::int32_t cur = IsEnabled(m_config.get(), inputs, i);
        if (sel == cur) continue;
        if (sel && IsBlocked(m_config.get(), inputs, i)) {
            // A blocked device stays off.
            ::SendMessageW(list, LB_SETSEL, FALSE, i);
            continue;
        }
        // DrawItem asks the engine about blocked devices at paint time, so both lists are
        // repainted after a change to show its current answers.
        EnableDevice(m_config.get(), inputs, i, sel);
        ::InvalidateRect(::GetDlgItem(m_hWnd, kInputs), nullptr, TRUE);
        ::InvalidateRect(::GetDlgItem(m_hWnd, kOutputs), nullptr, TRUE);
    }
}

BOOL CAudCfgDriversPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (m_config && HIWORD(wParam) == LBN_SELCHANGE && (id == kInputs || id == kOutputs)) {
        OnSelChange(id == kInputs);
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

LRESULT CAudCfgDriversPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && (wParam == kInputs || wParam == kOutputs)) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        (wParam == kInputs ? m_inputList : m_outputList).DrawItem(*item, m_config.get());
        return TRUE;
    }
    return CGenPropertyPage::WindowProc(message, wParam, lParam);
}

HRESULT CAudCfgDriversPropPage::ApplyOrRevert(BOOL apply) {
    if (!shown) return S_OK;
    if (!m_config) return E_NOINTERFACE;
    if (!apply) {
        for (std::int32_t i = 0; i < inputCount; ++i) EnableDevice(m_config.get(), true, i, inputsFound[static_cast<std::size_t>(i)]);
        for (std::int32_t i = 0; i < outputCount; ++i)
            EnableDevice(m_config.get(), false, i, outputsFound[static_cast<std::size_t>(i)]);
        return S_OK;
    }
    // The engine already holds the new states, so applying only compares: a found 1 and a present
    // 0 set devicesChanged. A failed query returns before the refill is requested.
    for (const bool inputs : {true, false}) {
        const std::int32_t count = inputs ? inputCount : outputCount;
        const std::vector<std::int32_t>& found = inputs ? inputsFound : outputsFound;
        for (std::int32_t i = 0; i < count; ++i) {
            HRESULT hr = S_OK;
            const std::int32_t now = IsEnabled(m_config.get(), inputs, i, &hr);
            if (FAILED(hr)) return hr;
            if (now != found[static_cast<std::size_t>(i)]) devicesChanged = TRUE;
        }
    }
    listsNeedFilling = TRUE;
    return S_OK;
}
