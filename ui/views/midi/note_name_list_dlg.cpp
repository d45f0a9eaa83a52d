/*
 * Lets the user take note names either from the assigned instrument or from one named list.
 * Initialization fills the combo box from the set of lists and disables whichever control the
 * current mode does not use; clicking a radio button makes the same switch again. Data exchange
 * ties m_chosen to the combo by name: on load the name is searched for in the combo, and on save
 * the shown text is looked up in the set of lists.
 */
#include "ui/views/midi/note_name_list_dlg.h"

#include <string>

#include "foundation/text/string_helpers.h"
#include "midi/ui/assign_instruments_dlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

// A negative channel is stored as 0, so the assignments dialog opened later is given a channel of
// at least 0.
CNoteNameListDlg::CNoteNameListDlg(std::int32_t port, std::int32_t channel, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_port(port), m_channel(channel < 0 ? 0 : channel) {
    BindProperty(kInstrumentRadio, &m_mode);
}

void CNoteNameListDlg::enableForMode(bool namedList) {
    if (const HWND button = ::GetDlgItem(m_hWnd, kInstrumentsButton))
        ::EnableWindow(button, namedList ? FALSE : TRUE);
    if (const HWND combo = ::GetDlgItem(m_hWnd, kListCombo))
        ::EnableWindow(combo, namedList ? TRUE : FALSE);
}

BOOL CNoteNameListDlg::OnInitDialog() {
    // The combo is filled before the base handler runs, so a load exchange made from there finds
    // the names in place. Without a set of lists it stays empty.
    if (const HWND combo = ::GetDlgItem(m_hWnd, kListCombo)) {
        ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        if (CNameListSet* lists = GetNoteNameLists())
            for (int i = 0; i < lists->GetCount(); ++i)
                if (CNameList* list = lists->GetAt(i))
                    ::SendMessageW(combo, CB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(list->GetListName().c_str()));
    }
    if (const HWND old = ::GetDlgItem(m_hWnd, kOldNote))
        ::DestroyWindow(old);
    enableForMode(m_mode.Get() == kNamedList);
    return CGenDialog::OnInitDialog();
}

void CNoteNameListDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    const HWND combo = ::GetDlgItem(m_hWnd, kListCombo);
    if (!combo)
        return;
    if (!pDX->m_bSaveAndValidate) {
        // When the name is not found CB_FINDSTRING gives -1, and CB_SETCURSEL with -1 clears the
        // selection.
        if (m_chosen) {
            const LRESULT at = ::SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(m_chosen->GetListName().c_str()));
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        }
        return;
    }
    // The list whose name is the shown text, ignoring case; none matching keeps the choice.
    WCHAR text[256] = {};
    ::GetWindowTextW(combo, text, 256);
    CNameListSet* lists = GetNoteNameLists();
    CNameList* found = nullptr;
    if (lists && text[0] && lists->FindNameListByName(std::u16string(text), &found) && found)
        m_chosen = found;
}

BOOL CNoteNameListDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (id) {
            case kInstrumentRadio:
                enableForMode(false);
                return TRUE;
            case kListRadio: {
                enableForMode(true);
                const HWND combo = ::GetDlgItem(m_hWnd, kListCombo);
                // A negative index means nothing is selected yet, so switching to list mode picks
                // the first entry; an earlier selection is left alone.
                if (combo && ::SendMessageW(combo, CB_GETCURSEL, 0, 0) < 0)
                    ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
                return TRUE;
            }
            case kInstrumentsButton:
                if (const HWND radio = ::GetDlgItem(m_hWnd, kInstrumentRadio))
                    ::SetFocus(radio);
                ShowAssignInstrumentsDialog(m_port, m_channel, this);
                return TRUE;
            default:
                break;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
