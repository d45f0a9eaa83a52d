/*
 * Moves the pitch-detection options between the caller's structure and the page. Most are bound to
 * controls, while the shortest note is bound to none (-1) and goes through the combo box by hand
 * in DoDataExchange, where StepFromText turns the text into ticks. The page writes straight into
 * the structure, which must therefore outlive it.
 */
#include "ui/dialogs/media/detect_pitch_page.h"

#include "platform/system/cstring.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/commands/cmd_aud_pitch_detect.h"
#include "ui/commands/quantize.h"

CDetectPitchDlg::CDetectPitchDlg(PitchDetectOptions* options, CSeq* context)
    : CGenPropertyPage(kTemplate, 0), m_options(options), m_context(context) {
    BindProperty(kLowestNote, &options->lowestNote);
    BindProperty(kHighestNote, &options->highestNote);
    BindProperty(kConfidence, &options->confidence);
    BindProperty(-1, &options->minNoteTicks);
    BindProperty(kBendRange, &options->bendRange);
    BindProperty(kWheelStep, &options->minWheelTicks);
    BindProperty(kDestTrack, &options->destTrack);
}

BOOL CDetectPitchDlg::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    m_rowCount = GetNoteValueCount();
    if (const HWND combo = ::GetDlgItem(m_hWnd, kStep)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (std::int32_t row = 0; row < m_rowCount; ++row) {
            WCHAR text[80] = {};
            GetNoteValueText(row, text, 80);
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
    }
    // Repeats the exchange now that the rows are in: a run during the base call finds m_rowCount
    // still 0 and leaves the combo box alone.
    UpdateData(FALSE);
    return result;
}

std::int32_t CDetectPitchDlg::StepFromText(const WCHAR* text) {
    if (const std::int32_t divisor = FindNoteValueByText(text))
        return 3840 / divisor;
    const WCHAR* p = text;
    while (*p == u' ' || *p == u'\t')
        ++p;
    bool negative = false;
    if (*p == u'-' || *p == u'+')
        negative = *p++ == u'-';
    std::int64_t value = 0;
    // Stops at the first character that is no digit, or once the value has passed INT32_MAX, long
    // before 64 bits are full: 99999999999 stops at 9999999999 and comes out as 2147483647.
    while (*p >= u'0' && *p <= u'9' && value <= INT32_MAX)
        value = value * 10 + (*p++ - u'0');
    if (negative)
        value = -value;
    if (value < 2)
        return 1;
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

void CDetectPitchDlg::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    const HWND combo = m_hWnd ? ::GetDlgItem(m_hWnd, kStep) : nullptr;
    if (!combo)
        return;
    if (pDX->m_bSaveAndValidate) {
        WCHAR text[80] = {};
        ::GetWindowTextW(combo, text, 80);
        m_options->minNoteTicks.SetValue(COleVariant(StepFromText(text), VT_I4));
        return;
    }
    if (m_rowCount == 0)
        return;
    const std::int32_t step = m_options->minNoteTicks.Get();
    for (std::int32_t row = 0; row < m_rowCount; ++row) {
        // The same whole-number division as in StepFromText, so a saved row is found again:
        // divisor 8 gives 480 both ways. A step of 500 fits no divisor and is shown as a number.
        if (3840 / GetNoteValueDivisor(row) == step) {
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
            return;
        }
    }
    // Clearing the selection also clears the text, so the number is set after it.
    CString number;
    number.Format(u"%d", step);
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    ::SetWindowTextW(combo, number.GetString());
}
