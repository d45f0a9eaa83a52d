/*
 * Runs the snap settings dialog: the constructor turns stored settings into control values,
 * OnInitDialog fills the lists and checks a kind, OnCommand tracks the chosen kind and unit, and
 * OnOK reads the result back. The mode follows from the checked kind and, for absolute time, from
 * the unit, so a change of either recomputes it. Musical amounts are held in a fixed timebase of
 * 960 and converted to the project's timebase just for typed or displayed numbers; absolute
 * amounts are in 100-ns units. With no placement option the dialog is cut down to the musical
 * amount.
 */
#include "ui/views/time/snap_dlg.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "foundation/text/string_helpers.h"
#include "interfaces/time_server.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/nudge_prop_page.h"

namespace {

constexpr std::int32_t kSnapNoteRows = 12;
constexpr std::int32_t kSnapWholeNote = 3840000;

// A row's value divides a constant, so larger values mean shorter notes: 4000 would give 960
// ticks, 8000 would give 480. The division drops any remainder, and OnInitDialog finds the row of
// a stored amount by comparing with this same truncated result.
std::int32_t SnapRowAmount(std::int32_t row) {
    return kSnapWholeNote / CNudgePropPage::kNoteValues[row].value;
}

CString SnapWindowText(HWND window) {
    WCHAR text[128] = {};
    if (window)
        ::GetWindowTextW(window, text, 128);
    return CString(text);
}

// A whole decimal number, optionally signed, with blanks around it; FALSE for anything else.
BOOL SnapParseWhole(const CString& text, std::int64_t* out) {
    const WCHAR* p = text.GetString();
    while (*p == u' ')
        ++p;
    bool negative = false;
    if (*p == u'-' || *p == u'+')
        negative = *p++ == u'-';
    if (*p < u'0' || *p > u'9')
        return FALSE;
    std::int64_t value = 0;
    // Caps the value at 2^40 after each digit, so a long string cannot overflow 64 bits and still
    // ends far above kMaxTypedAmount, where ReadAmount refuses it.
    for (; *p >= u'0' && *p <= u'9'; ++p)
        value = std::min<std::int64_t>(value * 10 + (*p - u'0'), std::int64_t{1} << 40);
    while (*p == u' ')
        ++p;
    if (*p)
        return FALSE;
    *out = negative ? -value : value;
    return TRUE;
}

}  // namespace

// A negative first or last row means that end of the table, and larger rows are cut to the final
// one: -1 and -1 become 0 and 11, and 15 becomes 11. For a mode that is not absolute the unit
// stays at frames and the three fields keep their defaults.
CSnapDlg::CSnapDlg(CSeq* seq, const Settings& settings, std::int32_t first, std::int32_t last, std::int32_t* option,
                   const POINT* position, BOOL allowZeroCrossing, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_hasPosition(position != nullptr),
      m_amount(settings.amount),
      m_allowZeroCrossing(allowZeroCrossing),
      m_option(option),
      m_listFlagA(settings.listFlagA),
      m_listFlagB(settings.listFlagB),
      m_mode(settings.mode),
      m_seq(seq),
      m_absAmount(settings.absAmount),
      m_zeroCrossing(settings.zeroCrossing),
      m_first(first < 0 ? 0 : std::min(first, kSnapNoteRows - 1)),
      m_last(last < 0 ? kSnapNoteRows - 1 : std::min(last, kSnapNoteRows - 1)) {
    if (position)
        m_position = *position;
    // The absolute amount shows in the field of the mode's unit.
    const double seconds = static_cast<double>(m_absAmount) * 1e-7;
    CTempoMap* tempo = m_seq ? m_seq->GetTempoMap() : nullptr;
    if (m_mode == 1) {
        const std::int32_t rate = m_seq ? m_seq->GetTimeServer()->GetSampleRate() : 0;
        // For example 5000000 units are 0.5 s, or 24000 samples at a rate of 48000. Without a
        // sequence the rate is 0 and the field shows 0.
        const double samples = std::round(seconds * rate);
        m_samples = CPropInt(static_cast<std::int32_t>(std::clamp(samples, 0.0, 1000000.0)), 0, 1000000);
        m_unit = kUnitSamples;
    } else if (m_mode == 2) {
        m_seconds = CPropDouble(std::clamp(seconds, 0.0, 1000.0), 0.0, 1000.0);
        m_unit = kUnitSeconds;
    } else if (m_mode == 3) {
        const std::int32_t frames = tempo ? tempo->RefTimeToFrames(m_absAmount) : 1;
        m_frames = CPropInt(std::clamp(frames, 0, 10000), 0, 10000);
        m_unit = kUnitFrames;
    }
    BindProperty(kSeconds, &m_seconds);
    BindProperty(kSamples, &m_samples);
    BindProperty(kFrames, &m_frames);
    BindProperty(kZeroCrossing, &m_zeroCrossing);
}

std::int32_t CSnapDlg::FindNoteValue(const CString& text) {
    for (std::int32_t row = 0; row < kSnapNoteRows; ++row)
        if (text.CompareNoCase(CString(LoadResString(CNudgePropPage::kNoteValues[row].text))) == 0)
            return row;
    return -1;
}

std::int32_t CSnapDlg::Timebase() const {
    const std::int32_t timebase = m_seq ? m_seq->GetTimeServer()->GetTimebase() : 960;
    return timebase > 0 ? timebase : 960;
}

BOOL CSnapDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    m_amountList = ::GetDlgItem(m_hWnd, kAmount);
    m_unitList = ::GetDlgItem(m_hWnd, kUnit);
    if (m_unitList) {
        ::SendMessageW(m_unitList, CB_RESETCONTENT, 0, 0);
        // The strings must be added in the order of EUnit, because the list index is used directly
        // as m_unit here and in OnCommand.
        for (const UINT id : {18298u, 18299u, 18300u})
            ::SendMessageW(m_unitList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadResString(id)));
        ::SendMessageW(m_unitList, CB_SETCURSEL, static_cast<WPARAM>(m_unit), 0);
    }
    switch (m_mode) {
    case 1:
    case 2:
    case 3:
        m_checkedKind = kKindAbsolute;
        break;
    case 4:
        m_checkedKind = kKindMarkers;
        break;
    case 5:
        m_checkedKind = kKindEvents;
        break;
    case 6:
        m_checkedKind = kKindClips;
        break;
    default:
        m_checkedKind = kKindMusical;
        break;
    }
    ::CheckRadioButton(m_hWnd, kKindMusical, kKindAbsolute, m_checkedKind);

    if (m_amountList) {
        ::SendMessageW(m_amountList, CB_RESETCONTENT, 0, 0);
        LRESULT selected = CB_ERR;
        // At most one special entry is added, and m_listFlagA wins if both flags are set: its
        // entry stands for amount 0, the other for -1.
        if (m_listFlagA || m_listFlagB) {
            const LRESULT at = ::SendMessageW(m_amountList, CB_ADDSTRING, 0,
                                              reinterpret_cast<LPARAM>(LoadResString(m_listFlagA ? kZeroEntryText : kNoneEntryText)));
            if (m_amount == (m_listFlagA ? 0 : -1))
                selected = at;
        }
        for (std::int32_t row = m_first; row <= m_last; ++row) {
            const LRESULT at = ::SendMessageW(m_amountList, CB_ADDSTRING, 0,
                                              reinterpret_cast<LPARAM>(LoadResString(CNudgePropPage::kNoteValues[row].text)));
            // Keeps the index the list returned, not the row: a special entry or a first row above
            // 0 shifts the two apart.
            if (selected == CB_ERR && SnapRowAmount(row) == m_amount)
                selected = at;
        }
        if (selected != CB_ERR) {
            ::SendMessageW(m_amountList, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        } else {
            // An amount that matches no entry is shown as a number in the project's timebase: at a
            // timebase of 480 a stored 120 shows as 60. ReadAmount converts it back.
            const std::int64_t shown = static_cast<std::int64_t>(m_amount) * Timebase() / 960;
            ::SetWindowTextW(m_amountList, CString(std::to_string(shown).c_str()).GetString());
        }
    }

    if (!m_option) {
        ReduceToAmount();
    } else {
        ShowControl(kPlaceOn, TRUE, TRUE);
        ShowControl(kPlaceOff, TRUE, TRUE);
        ::CheckRadioButton(m_hWnd, kPlaceOn, kPlaceOff, *m_option ? kPlaceOn : kPlaceOff);
        ShowControl(kHiddenWithOption, FALSE, FALSE);
        UpdateControls();
    }
    if (const HWND box = ::GetDlgItem(m_hWnd, kZeroCrossing))
        ::EnableWindow(box, m_allowZeroCrossing);
    // Placed last, since PlaceAt keeps the dialog on screen by its size and ReduceToAmount may
    // just have changed that.
    if (m_hasPosition)
        PlaceAt(m_position);
    return result;
}

void CSnapDlg::ShowControl(int id, BOOL show, BOOL enable) {
    if (const HWND control = ::GetDlgItem(m_hWnd, id)) {
        ::EnableWindow(control, enable);
        ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    }
}

// Forces the musical mode, so that OK reports mode 0 whatever was passed in, hides the controls of
// the other kinds and closes the gaps they leave.
void CSnapDlg::ReduceToAmount() {
    ShowControl(kPlaceOn, FALSE, FALSE);
    ShowControl(kPlaceOff, FALSE, FALSE);
    ShowControl(kHiddenWithoutOption, FALSE, FALSE);
    m_mode = 0;
    m_checkedKind = kKindMusical;
    ::CheckRadioButton(m_hWnd, kKindMusical, kKindAbsolute, kKindMusical);
    for (const int id : {kKindMusical, kKindEvents, kKindMarkers, kKindClips, kKindAbsolute, kUnit, kSeconds,
                         kSamples, kFrames})
        ShowControl(id, FALSE, FALSE);
    // Shrinks the dialog around the amount list, the zero-crossing box and the buttons.
    if (!m_amountList)
        return;
    RECT list{};
    ::GetWindowRect(m_amountList, &list);
    POINT bottomRight{list.right, list.bottom};
    ::ScreenToClient(m_hWnd, &bottomRight);
    int top = bottomRight.y + 8;
    int right = bottomRight.x;
    for (const int id : {static_cast<int>(kZeroCrossing), static_cast<int>(IDOK), static_cast<int>(IDCANCEL)}) {
        const HWND control = ::GetDlgItem(m_hWnd, id);
        if (!control)
            continue;
        RECT r{};
        ::GetWindowRect(control, &r);
        // GetWindowRect answers in screen coordinates, while MoveWindow places a child in its
        // parent's client coordinates. The control keeps its x and size; just its top changes,
        // with 6 pixels between controls.
        POINT origin{r.left, r.top};
        ::ScreenToClient(m_hWnd, &origin);
        ::MoveWindow(control, origin.x, top, r.right - r.left, r.bottom - r.top, TRUE);
        right = std::max(right, origin.x + (r.right - r.left));
        top += r.bottom - r.top + 6;
    }
    RECT window{};
    RECT client{};
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    // SetWindowPos takes the outer size, so the border and caption, found as window minus client
    // size, are added to the space the controls need.
    const int frameWidth = (window.right - window.left) - (client.right - client.left);
    const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, right + 8 + frameWidth, top + 2 + frameHeight,
                   SWP_NOMOVE | SWP_NOZORDER);
}

void CSnapDlg::PlaceAt(const POINT& at) {
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    RECT work{0, 0, 0, 0};
    int x = at.x;
    int y = at.y;
    if (::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) && work.right > work.left) {
        // The maximum is taken last, so a dialog larger than the work area keeps its left and top
        // edges visible. With a work area ending at 1920 and a width of 400, x = 1700 becomes
        // 1520.
        x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
        y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CSnapDlg::UpdateControls() {
    // Without this return the calls below would show a field that ReduceToAmount has hidden.
    if (!m_option)
        return;
    const BOOL absolute = m_checkedKind == kKindAbsolute;
    const BOOL musical = m_checkedKind == kKindMusical;
    if (m_unitList)
        ::EnableWindow(m_unitList, absolute);
    const std::pair<int, EUnit> fields[] = {{kSamples, kUnitSamples}, {kFrames, kUnitFrames}, {kSeconds, kUnitSeconds}};
    for (const auto& [id, unit] : fields)
        ShowControl(id, m_unit == unit, absolute && m_unit == unit);
    if (m_amountList)
        ::EnableWindow(m_amountList, musical);
    for (const int id : {kPlaceOn, kPlaceOff})
        if (const HWND button = ::GetDlgItem(m_hWnd, id))
            ::EnableWindow(button, musical || absolute);
    // Markers, events and clips leave no choice of placement, so the first button is checked and
    // OnOK reads it as TRUE.
    if (!musical && !absolute)
        ::CheckRadioButton(m_hWnd, kPlaceOn, kPlaceOff, kPlaceOn);
}

std::int32_t CSnapDlg::ModeOfKind(int kind) const {
    switch (kind) {
    case kKindEvents:
        return 5;
    case kKindMarkers:
        return 4;
    case kKindClips:
        return 6;
    case kKindAbsolute:
        // The inverse of the mode switch in OnInitDialog. Absolute time covers three modes, told
        // apart by the unit.
        return m_unit == kUnitSamples ? 1 : m_unit == kUnitSeconds ? 2 : 3;
    default:
        return 0;
    }
}

BOOL CSnapDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // The range test relies on the five kind identifiers being consecutive, 2017 to 2021.
    if (code == BN_CLICKED && id >= kKindMusical && id <= kKindAbsolute) {
        m_checkedKind = id;
        UpdateControls();
        if (const HWND button = ::GetDlgItem(m_hWnd, id))
            ::SetFocus(button);
        m_mode = ModeOfKind(id);
        return TRUE;
    }
    if (id == kUnit && code == CBN_SELCHANGE && m_unitList) {
        const LRESULT unit = ::SendMessageW(m_unitList, CB_GETCURSEL, 0, 0);
        if (unit >= kUnitSamples && unit <= kUnitSeconds)
            m_unit = static_cast<std::int32_t>(unit);
        UpdateControls();
        if (m_checkedKind == kKindAbsolute)
            m_mode = ModeOfKind(kKindAbsolute);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

BOOL CSnapDlg::ReadAmount(std::int32_t* amount) const {
    const CString text = SnapWindowText(m_amountList);
    // The text is tried as the special entry, then as a note-value name, then as a typed number,
    // so a name made of digits would win over the number.
    if (m_listFlagA || m_listFlagB) {
        const CString special(LoadResString(m_listFlagA ? kZeroEntryText : kNoneEntryText));
        if (text.CompareNoCase(special) == 0) {
            *amount = m_listFlagA ? 0 : -1;
            return TRUE;
        }
    }
    const std::int32_t row = FindNoteValue(text);
    if (row >= 0) {
        *amount = SnapRowAmount(row);
        return TRUE;
    }
    std::int64_t typed = 0;
    // Zero is accepted only where the list offers the zero entry. The number is in the project's
    // timebase and is scaled to 960: at a timebase of 480 a typed 240 is stored as 480.
    if (!SnapParseWhole(text, &typed) || typed < (m_listFlagA ? 0 : 1) || typed > kMaxTypedAmount)
        return FALSE;
    *amount = static_cast<std::int32_t>(typed * 960 / Timebase());
    return TRUE;
}

std::int64_t CSnapDlg::AbsAmountOfUnit() const {
    switch (m_unit) {
    case kUnitSamples: {
        if (!m_seq)
            return m_absAmount;
        CXTime time(m_seq->GetTimeServer(), std::int32_t{0});
        time.SetSamples(m_samples.Get(), 0);
        return time.GetRefTime();
    }
    case kUnitFrames: {
        CTempoMap* tempo = m_seq ? m_seq->GetTempoMap() : nullptr;
        return tempo ? tempo->FramesToRefTime(m_frames.Get()) : m_absAmount;
    }
    default:
        return static_cast<std::int64_t>(std::llround(m_seconds.Get() * 1e7));
    }
}

void CSnapDlg::OnOK() {
    std::int32_t amount = m_amount;
    // The amount is checked before it or the placement is stored, so a refused entry leaves both
    // as they were and the dialog open with the focus on the list.
    if (m_amountList && !ReadAmount(&amount)) {
        ::MessageBeep(0);
        if (m_amountList)
            ::SetFocus(m_amountList);
        return;
    }
    m_placement = ::IsDlgButtonChecked(m_hWnd, kPlaceOn) == BST_CHECKED;
    m_amount = amount;
    CGenDialog::OnOK();
    // The bound fields are stored once the exchange has accepted them.
    m_absAmount = AbsAmountOfUnit();
}
