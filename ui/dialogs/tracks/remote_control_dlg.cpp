/*
 * Lets the user pick the MIDI message that drives a control, by hand or by learning it from MIDI
 * input. The constructor loads the record into the properties, m_kind and m_channel, and
 * UpdateData moves values between these and the controls through DoDataExchange. The kind decides
 * which value controls are enabled, by way of SelectKind. OnLearn puts the learned values into the
 * same members, and OnOK writes them to the record. Learning is switched on by the constructor and
 * off by the destructor.
 */
#include "ui/dialogs/tracks/remote_control_dlg.h"

#include <string>

#include "midi/connections/midi_in_connection.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// Bounds every index into kRadios and kKindControls, which have nine elements; the three must
// change together.
constexpr std::int32_t kKinds = 9;

// These are the kinds marked -1 in kKindControls, which use the two byte strings and no channel.
bool IsSysxKind(std::int32_t kind) { return kind >= 3 && kind <= 5; }

// A number outside the property's range leaves it as it was.
void SetNumber(CPropInt& property, std::int32_t value) {
    std::int32_t lo = 0, hi = 0;
    property.GetMinMax(&lo, &hi);
    if (value >= lo && value <= hi)
        property = CPropInt(value, lo, hi);
}

}  // namespace

CConsoleRemoteControlDlg::CConsoleRemoteControlDlg(CRemoteControlProps* record, CMidiInConnectionMgr* learn)
    : CGenDialog(kTemplate, nullptr), m_record(record), m_learn(learn) {
    // A null record leaves the members' defaults in place, and OnOK then writes nothing.
    if (m_record) {
        m_kind = m_record->messageType;
        // A channel outside 0..15 falls back to 0, so it can serve as an index into the channel
        // box.
        m_channel = m_record->channel >= 0 && m_record->channel < 16 ? m_record->channel : 0;
        // The record holds one note, while the dialog has a box for each of the two note kinds;
        // both start with it.
        m_noteA = CPropPitch(m_record->note & 0x7F, 0, 0, 127);
        m_noteB = CPropPitch(m_record->note & 0x7F, 0, 0, 127);
        SetNumber(m_controller, m_record->controller);
        SetNumber(m_rpn, m_record->rpn);
        SetNumber(m_nrpn, m_record->nrpn);
        m_before.SetBytes(m_record->prefix.data(), static_cast<std::int32_t>(m_record->prefix.size()));
        m_after.SetBytes(m_record->suffix.data(), static_cast<std::int32_t>(m_record->suffix.size()));
    }
    BindProperty(kNoteA, &m_noteA);
    BindProperty(kNoteB, &m_noteB);
    BindProperty(kControllerValue, &m_controller);
    BindProperty(kRpnValue, &m_rpn);
    BindProperty(kNrpnValue, &m_nrpn);
    BindProperty(kBytesBefore, &m_before);
    BindProperty(kBytesAfter, &m_after);
    if (m_learn) {
        // The state is reset before learning is switched on, the same order RestartLearning keeps.
        m_learn->SetSysxLearnState(0);
        m_learn->SetSysxLearn(TRUE);
    }
}

CConsoleRemoteControlDlg::~CConsoleRemoteControlDlg() {
    if (m_learn)
        m_learn->SetSysxLearn(FALSE);
}

BOOL CConsoleRemoteControlDlg::OnInitDialog() {
    const BOOL result = CGenDialog::OnInitDialog();
    if (const HWND combo = ::GetDlgItem(m_hWnd, kChannel)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        // The entries read 1 to 16 at positions 0 to 15, so a position is the stored channel:
        // channel 9 shows as 10.
        for (int n = 1; n <= 16; ++n) {
            std::u16string text;
            for (const char c : std::to_string(n))
                text.push_back(static_cast<char16_t>(c));
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(m_channel), 0);
    }
    for (int id : kRadios)
        EnableControl(id, TRUE);
    for (int id : kValueControls)
        EnableControl(id, TRUE);
    // Narrows the enabling above to what m_kind needs.
    UpdateKindButtons();
    return result;
}

void CConsoleRemoteControlDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    const HWND combo = ::GetDlgItem(m_hWnd, kChannel);
    if (pDX->m_bSaveAndValidate) {
        const LRESULT chosen = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
        // With nothing selected CB_GETCURSEL returns a negative value, and the previous channel is
        // kept.
        if (chosen >= 0 && chosen < 16)
            m_channel = static_cast<std::int32_t>(chosen);
    } else {
        if (combo)
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(m_channel), 0);
        UpdateKindButtons();
    }
}

void CConsoleRemoteControlDlg::EnableControl(int id, BOOL on) {
    // Without a window or without the control nothing happens, so SelectKind can also run before
    // the dialog is created.
    if (const HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr)
        ::EnableWindow(control, on);
}

// Switches the value controls off, then on again as kKindControls says: kind 1 enables kNrpnValue,
// kind 6 has 0 and enables none, kinds 3 to 5 enable both byte strings. A kind outside 0..8 is
// stored too, but returns before the channel box is touched.
void CConsoleRemoteControlDlg::SelectKind(std::int32_t kind) {
    m_kind = kind;
    for (int id : kValueControls)
        EnableControl(id, FALSE);
    if (kind < 0 || kind >= kKinds)
        return;
    const int control = kKindControls[kind];
    if (control > 0)
        EnableControl(control, TRUE);
    if (IsSysxKind(kind)) {
        EnableControl(kBytesBefore, TRUE);
        EnableControl(kBytesAfter, TRUE);
    }
    EnableControl(kChannel, IsSysxKind(kind) ? FALSE : TRUE);
}

void CConsoleRemoteControlDlg::UpdateKindButtons() {
    if (!m_hWnd)
        return;
    // CheckDlgButton does not uncheck the other radios of a group, so they are cleared first.
    for (int id : kRadios)
        ::CheckDlgButton(m_hWnd, id, BST_UNCHECKED);
    if (m_kind >= 0 && m_kind < kKinds) {
        SelectKind(m_kind);
        ::CheckDlgButton(m_hWnd, kRadios[m_kind], BST_CHECKED);
    } else {
        for (int id : kValueControls)
            EnableControl(id, FALSE);
    }
}

// Discards what was learned so that the next message starts afresh. Needs a non-null m_learn,
// which OnLearn has checked.
void CConsoleRemoteControlDlg::RestartLearning() {
    m_learn->SetSysxLearn(FALSE);
    m_learn->SetSysxLearnState(0);
    m_learn->SetSysxLearn(TRUE);
}

void CConsoleRemoteControlDlg::OnLearn() {
    if (!m_learn)
        return;
    // A type outside the nine kinds means there is nothing to take over, and the dialog stays as
    // it is.
    const std::int32_t kind = m_learn->GetLearnedType();
    if (kind < 0 || kind >= kKinds)
        return;
    // What the other controls show is taken first, so that the learned values are not
    // overwritten by the exchange below.
    UpdateData(TRUE);
    const std::int32_t channel = m_learn->GetLearnedChannel() & 0x0F;
    switch (kind) {
    case CBaseMidiConnection::MSG_CONTROLLER:
        SetNumber(m_controller, m_learn->GetLearnedController());
        m_channel = channel;
        break;
    case CBaseMidiConnection::MSG_NRPN:
        SetNumber(m_nrpn, m_learn->GetLearnedNrpn());
        m_channel = channel;
        break;
    case CBaseMidiConnection::MSG_RPN:
        SetNumber(m_rpn, m_learn->GetLearnedRpn());
        m_channel = channel;
        break;
    // The three system-exclusive kinds take only the bytes around the value; the channel keeps its
    // setting.
    case CBaseMidiConnection::MSG_SYSX7:
    case CBaseMidiConnection::MSG_SYSX14_MSB:
    case CBaseMidiConnection::MSG_SYSX14_LSB: {
        const std::vector<std::uint8_t> before = m_learn->GetLearnedSysxPrefix();
        const std::vector<std::uint8_t> after = m_learn->GetLearnedSysxSuffix();
        m_before.SetBytes(before.data(), static_cast<std::int32_t>(before.size()));
        m_after.SetBytes(after.data(), static_cast<std::int32_t>(after.size()));
        break;
    }
    case CBaseMidiConnection::MSG_WHEEL:
        m_channel = channel;
        break;
    default:  // both note kinds learn as a note toggle
        m_noteA = CPropPitch(m_learn->GetLearnedNote() & 0x7F, 0, 0, 127);
        m_channel = channel;
        break;
    }
    // A learned MSG_NOTE becomes MSG_NOTE_TOGGLE, which matches the default branch above: the note
    // went into m_noteA, and OnOK reads m_noteB only for MSG_NOTE.
    m_kind = kind == CBaseMidiConnection::MSG_NOTE ? CBaseMidiConnection::MSG_NOTE_TOGGLE : kind;
    // Shows the new values; DoDataExchange also sets the channel box and, through
    // UpdateKindButtons, the radio and the enabling.
    UpdateData(FALSE);
    RestartLearning();
}

BOOL CConsoleRemoteControlDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        const int id = LOWORD(wParam);
        if (id == kLearn) {
            OnLearn();
            return TRUE;
        }
        for (std::int32_t kind = 0; kind < kKinds; ++kind)
            if (kRadios[kind] == id) {
                // The base class handles the click first; its result is kept and returned after
                // the enabling has changed.
                const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
                SelectKind(kind);
                return handled;
            }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CConsoleRemoteControlDlg::OnOK() {
    // If the exchange fails, the dialog stays open and the record is untouched.
    if (!UpdateData(TRUE))
        return;
    if (m_record) {
        // The values of the kinds not chosen are written as well, so they are there again when the
        // dialog is next opened on this record.
        m_record->messageType = m_kind;
        m_record->channel = static_cast<std::int16_t>(m_channel);
        m_record->controller = static_cast<std::uint16_t>(m_controller.Get());
        m_record->rpn = static_cast<std::uint16_t>(m_rpn.Get());
        m_record->nrpn = static_cast<std::uint16_t>(m_nrpn.Get());
        // Two boxes share one field, so the kind decides which of them is stored.
        m_record->note = static_cast<std::uint16_t>(
            (m_kind == CBaseMidiConnection::MSG_NOTE ? m_noteB.GetNote() : m_noteA.GetNote()) & 0x7F);
        // The byte range is copied into the record, which therefore does not depend on the
        // dialog's buffers afterwards.
        m_record->prefix.assign(m_before.GetBytes(), m_before.GetBytes() + m_before.GetCount());
        m_record->suffix.assign(m_after.GetBytes(), m_after.GetBytes() + m_after.GetCount());
    }
    CGenDialog::OnOK();
}
