/*
 * Runs the quantize options page and the note-value combo helpers behind its resolution field.
 * Properties bound to a control in the constructor are left to the base class, whereas the
 * resolution goes by hand: DoDataExchange either fills the combo from the options or parses its
 * text back into ticks. Both helpers use 3840 divided by the row's divisor as the step. The page
 * writes straight into the QuantizeOptions it was given, which therefore must outlive it.
 */
#include "ui/commands/quantize_page.h"

#include <algorithm>
#include <string>

#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

constexpr std::uint32_t kIllegalValueText = 16586;

}  // namespace

void FillNoteValueCombo(HWND dialog, int comboId, std::int32_t* resolution) {
    // Zero counts as unset and becomes 240, the step of divisor 16; the caller sees the change,
    // and FillResolutionCombo stores it.
    if (*resolution == 0)
        *resolution = 240;
    const HWND combo = ::GetDlgItem(dialog, comboId);
    if (!combo)
        return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    LRESULT selected = -1;
    for (std::int32_t row = 0; row < GetNoteValueCount(); ++row) {
        WCHAR text[80];
        GetNoteValueText(row, text, 80);
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // Divisor 12 gives 320, for example; a step that matches no row is shown as digits below.
        if (3840 / GetNoteValueDivisor(row) == *resolution)
            selected = row;
    }
    if (selected >= 0) {
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    } else {
        // WCHAR is UTF-16 while wchar_t is four bytes here: the digits are widened one by one.
        const std::string digits = std::to_string(*resolution);
        // Sixteen units hold the longest 32-bit value, 11 characters with its sign, and the zero
        // fill terminates it.
        WCHAR number[16] = {};
        std::copy(digits.begin(), digits.end(), number);
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        ::SetWindowTextW(combo, number);
    }
}

std::int32_t ReadNoteValueCombo(HWND dialog, int comboId) {
    WCHAR text[64] = {};
    ::GetDlgItemTextW(dialog, comboId, text, 64);
    if (const std::int32_t divisor = FindNoteValueByText(text))
        return 3840 / divisor;
    // The leading decimal integer, saturating.
    const WCHAR* p = text;
    while (*p == u' ' || *p == u'\t')
        ++p;
    bool negative = false;
    if (*p == u'-' || *p == u'+')
        negative = *p++ == u'-';
    std::int64_t value = 0;
    // Stops once value passes INT32_MAX, so a long run of digits cannot overflow 64 bits; the
    // final min brings it down to 2147483647.
    while (*p >= u'0' && *p <= u'9' && value <= INT32_MAX)
        value = value * 10 + (*p++ - u'0');
    if (negative)
        value = -value;
    // Empty text, text without leading digits, zero and negatives all end here, and the field is
    // corrected to 1 to match the result.
    if (value < 1) {
        ::SetDlgItemTextW(dialog, comboId, u"1");
        MessageBoxW(dialog, LoadResString(kIllegalValueText), nullptr, MB_OK);
        return 1;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
}

CEditQuantizeDlg::CEditQuantizeDlg(QuantizeOptions* options)
    : CGenPropertyPage(kTemplate, 0), m_options(options) {
    // The id -1 binds a property without a control; the resolution combo is handled in
    // DoDataExchange instead.
    BindProperty(-1, &options->resolution);
    BindProperty(kStrength, &options->strength);
    BindProperty(kStartTimes, &options->startTimes);
    BindProperty(kDurations, &options->durations);
    BindProperty(kSwing, &options->swing);
    BindProperty(kWindow, &options->window);
    BindProperty(kOffset, &options->offset);
    BindProperty(kOnlyNotesLyricsAudio, &options->onlyNotesLyricsAudio);
    BindProperty(-1, &options->spareFlag);
}

void CEditQuantizeDlg::FillResolutionCombo() {
    std::int32_t resolution = m_options->resolution.Get();
    FillNoteValueCombo(m_hWnd, kResolution, &resolution);
    m_options->resolution = CPropInt(resolution, INT32_MIN, INT32_MAX);
    UpdateOkButton();
}

void CEditQuantizeDlg::UpdateOkButton() {
    const bool any = ::IsDlgButtonChecked(m_hWnd, kStartTimes) == BST_CHECKED ||
                     ::IsDlgButtonChecked(m_hWnd, kDurations) == BST_CHECKED;
    // OK belongs to the sheet, not to this page, hence the search from the root window.
    if (const HWND sheet = ::GetAncestor(m_hWnd, GA_ROOT))
        if (const HWND ok = ::GetDlgItem(sheet, IDOK))
            ::EnableWindow(ok, any ? TRUE : FALSE);
}

BOOL CEditQuantizeDlg::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    FillResolutionCombo();
    return result;
}

void CEditQuantizeDlg::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // Without a window the combo cannot be read, and saving would replace the resolution with 1.
    if (!m_hWnd)
        return;
    if (pDX->m_bSaveAndValidate)
        m_options->resolution =
            CPropInt(ReadNoteValueCombo(m_hWnd, kResolution), INT32_MIN, INT32_MAX);
    else
        FillResolutionCombo();
}

BOOL CEditQuantizeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == kStartTimes || id == kDurations)) {
        const BOOL handled = CGenPropertyPage::OnCommand(wParam, lParam);
        UpdateOkButton();
        return handled;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}
