/*
 * Shows equalizer settings on two property pages that write straight into the option objects
 * passed to them, so those objects must outlive the pages. The graphic page keeps sliders, labels
 * and gains in step by hand: scrolling writes a gain, and ShowBand carries a gain back to the
 * controls. The parametric page leaves its values to bound properties and itself only limits the
 * frequencies and switches the second one on or off. Both refresh their controls after a load as
 * well, because a load sends no scroll or click.
 */
#include "ui/commands/eq_option_pages.h"

#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

CGraphicEQPropPage::CGraphicEQPropPage(GraphicEqOptions* options)
    : CGenPropertyPage(kTemplate, 0), m_options(options) {
    // The sliders show the negated values, so the page moves them itself;
    // the gains are still saved with presets.
    for (CPropInt& gain : options->gains)
        BindProperty(-1, &gain);
}

// Integer division drops the half step toward zero: 5 gives "+2dB" and -3 gives "-1dB". The sign
// comes from the undivided value, so 0 reads "+0dB" but -1 reads "0dB".
CString CGraphicEQPropPage::LabelText(std::int32_t value) {
    CString text;
    text.Format(value >= 0 ? u"+%ddB" : u"%ddB", value / 2);
    return text;
}

BOOL CGraphicEQPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    for (int band = 0; band < GraphicEqOptions::kBands; ++band) {
        const HWND slider = ::GetDlgItem(m_hWnd, kFirstSlider + band);
        if (!slider)
            continue;
        ::SendMessageW(slider, TBM_SETRANGEMIN, FALSE, -24);
        ::SendMessageW(slider, TBM_SETRANGEMAX, FALSE, 24);
        ::SendMessageW(slider, TBM_SETLINESIZE, 0, 1);
        ::SendMessageW(slider, TBM_SETPAGESIZE, 0, 4);
        ::SendMessageW(slider, TBM_SETTICFREQ, 4, 0);
        if (!m_options->usable[band]) {
            // Zeroed before ShowBand, so that the greyed slider and label show 0 and not the old
            // gain.
            m_options->gains[band].SetValue(COleVariant(std::int32_t{0}, VT_I4));
            ::EnableWindow(slider, FALSE);
            ::EnableWindow(::GetDlgItem(m_hWnd, kFirstLabel + band), FALSE);
        }
        // Comes after the range messages, because a trackbar limits a position to the range it has
        // at that moment.
        ShowBand(band);
    }
    return result;
}

// A vertical trackbar has its minimum at the top, hence the negation: a gain of 6 goes to position
// -6, above the centre, and is labelled "+3dB".
void CGraphicEQPropPage::ShowBand(int band) {
    const std::int32_t value = m_options->gains[band].Get();
    if (const HWND slider = ::GetDlgItem(m_hWnd, kFirstSlider + band))
        ::SendMessageW(slider, TBM_SETPOS, TRUE, -value);
    ::SetDlgItemTextW(m_hWnd, kFirstLabel + band, LabelText(value).GetString());
}

void CGraphicEQPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // Values loaded into the page (a preset) reach the sliders and labels.
    if (!pDX->m_bSaveAndValidate && m_hWnd)
        for (int band = 0; band < GraphicEqOptions::kBands; ++band)
            ShowBand(band);
}

LRESULT CGraphicEQPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam is the slider's handle; it is zero for a scroll bar of the window itself, which is
    // left to the base class.
    if (message == WM_VSCROLL && lParam) {
        const HWND slider = reinterpret_cast<HWND>(lParam);
        for (int band = 0; band < GraphicEqOptions::kBands; ++band) {
            if (::GetDlgItem(m_hWnd, kFirstSlider + band) != slider)
                continue;
            // The position is asked from the slider because wParam carries one only for thumb
            // movements, not for keys or page clicks.
            const auto position = static_cast<std::int32_t>(::SendMessageW(slider, TBM_GETPOS, 0, 0));
            m_options->gains[band].SetValue(COleVariant(std::int32_t{-position}, VT_I4));
            ::SetDlgItemTextW(m_hWnd, kFirstLabel + band,
                              LabelText(m_options->gains[band].Get()).GetString());
            return 0;
        }
    }
    return CGenPropertyPage::WindowProc(message, wParam, lParam);
}

CParametricEqDlg::CParametricEqDlg(CParametricEqProps* options, std::int32_t sampleRate)
    : CGenPropertyPage(kTemplate, 0), m_options(options), m_sampleRate(sampleRate) {
    BindProperty(kFrequency1, &options->frequency1);
    BindProperty(kFrequency2, &options->frequency2);
    BindProperty(kOrder, &options->order);
    BindProperty(kFirstType, &options->filterType);
    BindProperty(kLevel1, &options->level1);
    BindProperty(kLevel2, &options->level2);
}

BOOL CParametricEqDlg::OnInitDialog() {
    // Limited before the base class sets up the page, so the bounds are in place by then. A rate
    // of 0 or less leaves the frequencies as they are.
    if (m_sampleRate > 0)
        m_options->LimitFrequencies(m_sampleRate);
    const BOOL result = CGenPropertyPage::OnInitDialog();
    EnableSecondFrequency();
    return result;
}

// Reads the radio buttons and not the option, so it must run after the buttons have been set. The
// first two types use a single frequency.
void CParametricEqDlg::EnableSecondFrequency() {
    const bool single = ::IsDlgButtonChecked(m_hWnd, kFirstType) == BST_CHECKED ||
                        ::IsDlgButtonChecked(m_hWnd, kFirstType + 1) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, kFrequency2Label), single ? FALSE : TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, kFrequency2), single ? FALSE : TRUE);
}

BOOL CParametricEqDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && id >= kFirstType && id < kFirstType + 4)
        EnableSecondFrequency();
    return result;
}

void CParametricEqDlg::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    // Loaded values can change the filter type without a click, so the enabling is redone here.
    if (!pDX->m_bSaveAndValidate && m_hWnd)
        EnableSecondFrequency();
}
