/*
 * Edits one shared set of timing options through a property page. Most options are bound to their
 * controls and exchanged by the base class, while the note-value combo and the velocity radio pair
 * are filled and read by hand. The enabled state of dependent controls is set once when the page
 * opens and again on clicks.
 */
#include "ui/commands/extract_timing_page.h"

#include "audio/data/aud_fx_detect.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/quantize.h"
#include "ui/commands/remove_silence_page.h"

// The flag keeps a later call from overwriting values the user has changed since. The accessor
// below does not call this itself.
void ExtractTimingOptions::EnsureDefaults() {
    if (defaultsLoaded)
        return;
    const PulseParams pulse = GetFindPulseDefaults();
    threshold.SetValue(COleVariant(pulse.thresholdDb, VT_I4));
    minimumGap.SetValue(COleVariant(pulse.minGapMs, VT_I4));
    defaultsLoaded = 1;
}

ExtractTimingOptions& GetExtractTimingOptions() {
    static ExtractTimingOptions options;
    return options;
}

// The page keeps the pointer, so the options must outlive it. The threshold is narrowed before it
// is bound, so the control is given a decibel value. The two options bound to -1 have no control
// of their own here; OnInitDialog and DoDataExchange carry them.
CExtractTimingPropPage::CExtractTimingPropPage(ExtractTimingOptions* options)
    : CGenPropertyPage(kTemplate, 0), m_options(options) {
    NarrowThresholdToDb(&options->threshold);
    BindProperty(kThreshold, &options->threshold);
    BindProperty(kMinimumGap, &options->minimumGap);
    BindProperty(kTempoMap, &options->tempoMap);
    BindProperty(-1, &options->noteValue);
    BindProperty(kNoteOutput, &options->noteOutput);
    BindProperty(kKey, &options->key);
    BindProperty(kNoteValueOn, &options->noteValueOn);
    BindProperty(-1, &options->velocitySource);
    BindProperty(kFixedVelocity, &options->fixedVelocity);
}

BOOL CExtractTimingPropPage::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    if (const HWND combo = ::GetDlgItem(m_hWnd, kNoteValue)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        // Rows are added in table order, so the stored note value serves directly as the combo's
        // row.
        for (std::int32_t row = 0; row < GetNoteValueCount(); ++row) {
            WCHAR text[64] = {};
            GetNoteValueText(row, text, 64);
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        ::SendMessageW(combo, CB_SETCURSEL, m_options->noteValue.Get(), 0);
    }
    ::CheckRadioButton(m_hWnd, kVelocityFromLevel, kVelocityFixed,
                       kVelocityFromLevel + m_options->velocitySource.Get());
    // This must follow the radio check above, because it reads the radio button to decide on the
    // fixed velocity. Source 1 checks 1219 + 1 = 1220, the fixed button.
    EnableNoteOutput(m_options->noteOutput.Get() != FALSE);
    EnableNoteValue(m_options->noteValueOn.Get() != FALSE);
    return result;
}

void CExtractTimingPropPage::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate || !m_hWnd)
        return;
    const HWND combo = ::GetDlgItem(m_hWnd, kNoteValue);
    const LRESULT row = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : -1;
    // Without a selected row the combo answers -1, and the stored note value stays.
    if (row >= 0)
        m_options->noteValue.SetValue(COleVariant(static_cast<std::int32_t>(row), VT_I4));
    const std::int32_t source = ::IsDlgButtonChecked(m_hWnd, kVelocityFromLevel) == BST_CHECKED ? 0 : 1;
    m_options->velocitySource.SetValue(COleVariant(source, VT_I4));
}

void CExtractTimingPropPage::EnableNoteValue(bool on) {
    for (const int id : {kNoteValueLabel, kNoteValue})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), on ? TRUE : FALSE);
}

// The fixed-velocity field needs both conditions: note output on and the fixed radio button
// checked. Turning note output back on therefore restores the field only if that button is still
// checked.
void CExtractTimingPropPage::EnableNoteOutput(bool on) {
    for (const int id : {kVelocityLabel, kVelocityFromLevel, kVelocityFixed, kKey})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), on ? TRUE : FALSE);
    const bool fixed = ::IsDlgButtonChecked(m_hWnd, kVelocityFixed) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, kFixedVelocity), on && fixed ? TRUE : FALSE);
}

BOOL CExtractTimingPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
    if (HIWORD(wParam) != BN_CLICKED)
        return result;
    switch (LOWORD(wParam)) {
        case kNoteValueOn:
            EnableNoteValue(::IsDlgButtonChecked(m_hWnd, kNoteValueOn) == BST_CHECKED);
            break;
        case kNoteOutput:
            EnableNoteOutput(::IsDlgButtonChecked(m_hWnd, kNoteOutput) == BST_CHECKED);
            break;
        // The radio buttons are disabled while note output is off, so a click on one implies it is
        // on and the field can follow the button alone.
        case kVelocityFromLevel:
            ::EnableWindow(::GetDlgItem(m_hWnd, kFixedVelocity), FALSE);
            break;
        case kVelocityFixed:
            ::EnableWindow(::GetDlgItem(m_hWnd, kFixedVelocity), TRUE);
            break;
        default:
            break;
    }
    return result;
}
