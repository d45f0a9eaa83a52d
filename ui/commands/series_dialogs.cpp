/*
 * Collects the settings for two series commands, one of controllers and one of tempos, through
 * dialogs bound to the caller's property objects. The controllers dialog picks an instrument once
 * at start, and each change of kind then runs UpdateForType, which refills the number box from
 * that instrument's names and swaps the start and end values. The number box is not bound, so OnOK
 * reads its text, turns it into a number and stores it before the base class closes the dialog.
 * The name list and lastType are the state these steps share: both must describe the kind in the
 * settings whenever a number or value is read.
 */
#include "ui/commands/series_dialogs.h"

#include <climits>

#include "interfaces/project_document.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/variant.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/views/base_document.h"

namespace {

constexpr std::int32_t kLatestTick = 0x7FFFFFFF;
// Matches the length of startByType and endByType, so a kind that passes a check against it is a
// valid index into both.
constexpr int kTypeCount = 4;

void SetInt(CPropInt& property, std::int32_t value) { property.SetValue(COleVariant(value, VT_I4)); }

// The value range of a controller kind.
void RangeOfType(std::int32_t type, std::int32_t* min, std::int32_t* max) {
    switch (type) {
    // The wheel is signed around its centre 0, while a plain controller is a 7-bit value.
    case 0:
        *min = -8192, *max = 8191;
        break;
    case 1:
        *min = 0, *max = 127;
        break;
    // Kinds 2 and 3, the parameter numbers, share the 14-bit range: 127 * 128 + 127 = 16383.
    default:
        *min = 0, *max = 16383;
        break;
    }
}

// The instrument of a track's MIDI output; null when the track plays no port.
CInstrument* InstrumentOfTrack(CTrack* track) {
    // Null is accepted, so callers can pass on the result of a track lookup without testing it
    // first.
    if (!track || track->IsAudioTrack())
        return nullptr;
    const CStrip& strip = track->GetStrip();
    const std::int32_t port = strip.GetOutputPort();
    if (port < 0)
        return nullptr;
    return GetPortInstrument(port, strip.channel.load());
}

}  // namespace

// The number's range is wide enough for parameter numbers; the limit of 127 for a plain controller
// is applied in OnOK through HighestNumber. The start and end values begin with the wheel's range,
// and UpdateForType sets the one that fits the kind when the dialog opens.
CInsertControllersSettings::CInsertControllersSettings(ITimePropertyHostProvider* times)
    : from(times, 0, 0, kLatestTick, FALSE),
      thru(times, 0, 0, kLatestTick, FALSE),
      controller(7, 0, 16383),
      channel(1, 1, 16),
      startValue(0, -8192, 8191),
      endValue(0, -8192, 8191),
      type(EInsertControllerType::kController, EInsertControllerType::kWheel, EInsertControllerType::kNrpn) {}

// ---- CSeriesOfControllersDlg ----

CSeriesOfControllersDlg::CSeriesOfControllersDlg(CTrkEvtSelection* selection, CInsertControllersSettings* settings,
                                                 CWnd* pParent)
    : CGenDialog(kTemplate, pParent), m_selection(selection), m_settings(settings) {
    // The bindings keep the addresses of these members, so the settings must not be null and must
    // outlive the dialog. The kind is bound under kWheel alone, and kNumber is left out because
    // its text may be a name, which needs NumberOfText to become a number.
    BindProperty(kFrom, &settings->from);
    BindProperty(kThru, &settings->thru);
    BindProperty(kChannel, &settings->channel);
    BindProperty(kStart, &settings->startValue);
    BindProperty(kEnd, &settings->endValue);
    BindProperty(kWheel, &settings->type);
}

CSeriesOfControllersDlg::~CSeriesOfControllersDlg() = default;

CInstrument* CSeriesOfControllersDlg::ChooseInstrument() const {
    // Every path that finds no better instrument falls back to this one, including a null
    // selection or one without a sequence.
    CInstrument* chosen = GetDefaultInstrument();
    if (!m_selection || !m_selection->GetSeq())
        return chosen;
    CSeq* seq = m_selection->GetSeq();
    if (!m_selection->IsAnyTrackSelected()) {
        auto* doc = dynamic_cast<CBaseDocument*>(m_selection->GetDocument());
        CTrack* current = nullptr;
        if (doc && SUCCEEDED(seq->GetTrackById(doc->GetCurrentTrack(), &current)))
            if (CInstrument* own = InstrumentOfTrack(current))
                chosen = own;
        return chosen;
    }
    const std::int32_t count = seq->GetTrackCount(FALSE);
    // Tracks are tried in sequence order and the first one with an instrument wins. If track 1 is
    // audio and tracks 2 and 3 play ports, all selected, track 2 decides.
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(position, &track)) || !track)
            continue;
        if (!m_selection->CheckTrackSelected(track->GetTrackId(), FALSE))
            continue;
        if (CInstrument* own = InstrumentOfTrack(track))
            return own;
    }
    return chosen;
}

BOOL CSeriesOfControllersDlg::OnInitDialog() {
    // The base class comes first, and the instrument must be chosen before UpdateForType asks it
    // for names.
    CGenDialog::OnInitDialog();
    m_instrument = ChooseInstrument();
    UpdateForType();
    return TRUE;
}

void CSeriesOfControllersDlg::UpdateForType() {
    if (!m_hWnd)
        return;
    const HWND combo = ::GetDlgItem(m_hWnd, kNumber);
    ::SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);

    const auto type = static_cast<std::int32_t>(m_settings->type.Get());
    // Dropped before the switch so that the wheel, or a missing instrument, leaves no names of the
    // previous kind for NumberOfText and HighestNumber to use.
    m_names = nullptr;
    switch (type) {
    case 0:
        break;
    case 1:
        if (m_instrument)
            m_names = m_instrument->GetControllerNames();
        break;
    case 2:
        if (m_instrument)
            m_names = m_instrument->GetRpnNames();
        break;
    case 3:
        if (m_instrument)
            m_names = m_instrument->GetNrpnNames();
        break;
    // An unknown kind leaves before the per-kind arrays are indexed with it and before lastType
    // changes; only the redraw switched off above has to be restored.
    default:
        ::SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
        return;
    }

    if (type == 0) {
        ::EnableWindow(combo, FALSE);
        ::SetDlgItemTextW(m_hWnd, kNumber, u"");
    } else {
        ::EnableWindow(combo, TRUE);
        const std::int32_t wanted = m_settings->controller.Get();
        LRESULT selected = CB_ERR;
        if (m_names) {
            std::int32_t position = -1;
            std::int32_t number = 0;
            const WCHAR* text = nullptr;
            while (m_names->EnumNames(&position, &number, &text)) {
                const LRESULT item = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
                // CB_ERR and CB_ERRSPACE are both negative; such a name is skipped, as there is no
                // item to attach its number to.
                if (item < 0)
                    continue;
                ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), number);
                if (number == wanted)
                    selected = item;
            }
        }
        // A number without a name is shown in digits, for example "7", which NumberOfText can read
        // back on OK.
        if (selected != CB_ERR) {
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
            WCHAR text[256] = {};
            ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text));
            ::SetDlgItemTextW(m_hWnd, kNumber, text);
        } else {
            CString text;
            text.Format(u"%d", wanted);
            ::SetDlgItemTextW(m_hWnd, kNumber, text);
        }
    }

    // The values shown so far go back to their kind; the new kind's come out.
    const std::int32_t last = m_settings->lastType;
    if (last >= 0 && last < kTypeCount) {
        m_settings->startByType[static_cast<std::size_t>(last)] = m_settings->startValue.Get();
        m_settings->endByType[static_cast<std::size_t>(last)] = m_settings->endValue.Get();
    }
    // Zero lies in all three ranges, so the values fit both before and after SetRange. Going from
    // the wheel with a start of -2000 to a controller, -2000 is kept in slot 0, the range becomes
    // 0 to 127, and slot 1 supplies the new start.
    SetInt(m_settings->startValue, 0);
    SetInt(m_settings->endValue, 0);
    std::int32_t min = 0;
    std::int32_t max = 0;
    RangeOfType(type, &min, &max);
    m_settings->startValue.SetRange(min, max);
    m_settings->endValue.SetRange(min, max);
    SetInt(m_settings->startValue, m_settings->startByType[static_cast<std::size_t>(type)]);
    SetInt(m_settings->endValue, m_settings->endByType[static_cast<std::size_t>(type)]);
    // Changed only after the old values are stored; set any earlier, they would land in the new
    // kind's slot.
    m_settings->lastType = type;
    ::SetDlgItemInt(m_hWnd, kStart, static_cast<UINT>(m_settings->startValue.Get()), TRUE);
    ::SetDlgItemInt(m_hWnd, kEnd, static_cast<UINT>(m_settings->endValue.Get()), TRUE);

    ::SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(combo, nullptr, TRUE);
}

BOOL CSeriesOfControllersDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED && (id == kController || id == kWheel || id == kRpn || id == kNrpn)) {
        // The order matters: the base class handles the click, UpdateData(TRUE) brings the new
        // kind and any typed values into the settings, and only then can UpdateForType store those
        // values under the old kind and switch.
        const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
        UpdateData(TRUE);
        UpdateForType();
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        return handled;
    }
    if (id == kNumber && code == CBN_SELCHANGE) {
        const HWND combo = ::GetDlgItem(m_hWnd, kNumber);
        const LRESULT item = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (item != CB_ERR) {
            WCHAR text[256] = {};
            ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
            ::SetDlgItemTextW(m_hWnd, kNumber, text);
        }
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

std::int32_t CSeriesOfControllersDlg::HighestNumber() const {
    // The range is a count, so 128 gives 127 as the highest number. Without names the limit
    // depends on the kind alone.
    if (m_names && m_names->GetRange() > 0)
        return m_names->GetRange() - 1;
    return m_settings->type.Get() == EInsertControllerType::kController ? 127 : 16383;
}

namespace {

// Digits only, or for a parameter number also two groups of digits around a colon (MSB:LSB),
// with spaces around; a sign is left to the range check.
bool IsNumberText(const CString& text, bool msbLsb) {
    std::u16string_view rest(text.GetString());
    while (!rest.empty() && rest.front() == u' ')
        rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == u' ')
        rest.remove_suffix(1);
    // One minus sign is let through so that "-5" is parsed and then refused as below zero.
    if (!rest.empty() && rest.front() == u'-')
        rest.remove_prefix(1);
    bool digit = false;
    bool colon = false;
    for (const char16_t c : rest) {
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c == u':' && msbLsb && digit && !colon) {
            // Clearing digit demands digits after the colon too: "1:2" passes, while "1:", ":2"
            // and "1:2:3" do not.
            colon = true;
            digit = false;
        } else {
            return false;
        }
    }
    // False for empty or blank text and for a lone minus sign.
    return digit;
}

}  // namespace

BOOL CSeriesOfControllersDlg::NumberOfText(const CString& text, std::int32_t* number) const {
    // Names are tried first, so a name that consists of digits gives the number it stands for in
    // the list, not its digits.
    if (m_names && m_names->FindNumber(std::u16string_view(text.GetString()), number))
        return TRUE;
    const bool controller = m_settings->type.Get() == EInsertControllerType::kController;
    if (!IsNumberText(text, !controller))
        return FALSE;
    // A plain number (any size: the range is checked by the caller); a parameter number may
    // also be written as MSB:LSB.
    if (m_settings->type.Get() == EInsertControllerType::kController) {
        CPropInt parsed(0, INT_MIN, INT_MAX);
        if (!parsed.Parse(text))
            return FALSE;
        *number = parsed.Get();
        return TRUE;
    }
    CPropRPN parsed(0, INT_MIN);
    if (!parsed.Parse(text))
        return FALSE;
    *number = parsed.Get();
    return TRUE;
}

void CSeriesOfControllersDlg::OnOK() {
    // The wheel has no controller number, so its disabled and empty box is not read.
    if (m_settings->type.Get() != EInsertControllerType::kWheel) {
        WCHAR buffer[256] = {};
        ::GetDlgItemTextW(m_hWnd, kNumber, buffer, 256);
        const CString text(buffer);
        std::int32_t number = 0;
        // A text that is neither a name nor a number is refused like an out-of-range number:
        // taking it as 0 would insert bank selects.
        if (!NumberOfText(text, &number) || number < 0 || number > HighestNumber()) {
            MessageBeep(0);
            // Returning without the base call keeps the dialog open and the stored controller
            // number unchanged.
            return;
        }
        SetInt(m_settings->controller, number);
    }
    CGenDialog::OnOK();
}

// ---- CSeriesOfTemposDlg ----

CSeriesOfTemposDlg::CSeriesOfTemposDlg(CPropTime* from, CPropTime* thru, CPropIntFix100* startTempo,
                                       CPropIntFix100* endTempo, CPropIntFix100* step, CPropBool* flag, CWnd* pParent)
    : CGenDialog(kTemplate, pParent) {
    // The caller keeps ownership of all six properties, which must stay alive as long as the
    // dialog.
    BindProperty(kFrom, from);
    BindProperty(kThru, thru);
    BindProperty(kStartTempo, startTempo);
    BindProperty(kEndTempo, endTempo);
    BindProperty(kStep, step);
    BindProperty(kFlag, flag);
}

BOOL CSeriesOfTemposDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // Done after the base initialisation, so it overrides whatever check state that left in the
    // box.
    if (const HWND box = ::GetDlgItem(m_hWnd, kFlag)) {
        ::SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
        ::ShowWindow(box, SW_HIDE);
    }
    return TRUE;
}
