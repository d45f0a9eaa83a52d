/*
 * Translates between the radio buttons of a modal dialog and event kind bytes, in both directions
 * through one table. A caller sets the kind first; the property bound to the radio group then
 * holds the index of the chosen button, and that index is turned back into a kind byte on request.
 * When the dialog opens, the buttons that the current choice or the track rules out are greyed.
 */
#include "ui/views/midi/ev_kind_dlg.h"

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_consts.h"
#include "platform/ui/window.h"

namespace {

// The kind byte of each radio button, in the buttons' order.
constexpr std::uint8_t kEntryKinds[CEventKindDlg::kEntries] = {
    0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0x60, 0x70, 0xF0, 0x08, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x05, 0x06, 0x07};

}  // namespace

CEventKindDlg::CEventKindDlg(BOOL audioAllowed, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_audioAllowed(audioAllowed) {
    BindProperty(kFirstRadio, &m_entry);
}

std::uint8_t CEventKindDlg::KindOfEntry(int entry) {
    return entry >= 0 && entry < kEntries ? kEntryKinds[entry] : 0x90;
}

void CEventKindDlg::SetEventKind(std::uint8_t kind) {
    int entry = 0;
    for (int i = 0; i < kEntries; ++i)
        if (kEntryKinds[i] == kind) {
            entry = i;
            break;
        }
    m_entry.CopyFrom(CPropEnum<EType>(static_cast<EType>(entry), EType::kFirst, EType::kLast));
}

std::uint8_t CEventKindDlg::GetEventKind() const {
    return KindOfEntry(static_cast<int>(m_entry.Get()));
}

BOOL CEventKindDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    const int chosen = static_cast<int>(m_entry.Get());
    // Audio and shape events keep their kind: every button goes grey.
    const bool frozen = chosen == kAudioEntry || chosen == kShapeEntry;
    HWND control = ::GetDlgItem(m_hWnd, kFirstRadio);
    int n = 0;
    // The walk ends at the next sibling that starts a group. The first button may carry WS_GROUP
    // itself, so it is exempt from that test.
    for (bool first = true; control; control = ::GetWindow(control, GW_HWNDNEXT), first = false) {
        if (!first && (::GetWindowLongW(control, GWL_STYLE) & WS_GROUP))
            break;
        // Siblings that are not radio buttons are passed over without counting, so n stays equal
        // to the entry index.
        if (!(::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
            continue;
        bool enable = !frozen;
        if (n == kShapeEntry || (n == kAudioEntry && !m_audioAllowed))
            enable = false;
        ::EnableWindow(control, enable ? TRUE : FALSE);
        ++n;
    }
    return TRUE;
}
