/*
 * Asks for one missing audio file and turns the way the dialog closed into a MissingAudioAnswer.
 * The dialog's own window is a child inside the system's file dialog, so OK and Cancel are reached
 * through its parent while the radio buttons, skip and search belong to the child. A skip is
 * recorded first and then closes the dialog as a cancel; a search types the folder it found into
 * the name box and leaves the file name to be put back on the folder change. Accepting a file
 * settles the action, which RunMissingAudioDialog reads after DoModal.
 */
#include "ui/dialogs/media/missing_audio_dlg.h"

#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/dialogs/media/search_missing_audio_dlg.h"

int CMissingAudioDlg::s_radio = CMissingAudioDlg::kCopy;

CMissingAudioDlg::CMissingAudioDlg(const std::u16string& missingPath, const std::u16string& audioFolder,
                                   CWnd* parent)
    : CFolderListFileDialog(TRUE, nullptr, media_dialogs::NameOfPath(missingPath).c_str(), kFlags, nullptr, parent),
      m_missingPath(missingPath),
      m_missingName(media_dialogs::NameOfPath(missingPath)),
      m_audioFolder(audioFolder) {
    m_ofn.Flags = kFlags;
    m_title = resources::loadString(kTitle);
    // m_ofn keeps bare pointers into m_title, m_filter and m_initialFolder, so these members must
    // stay unchanged until DoModal has returned.
    m_ofn.lpstrTitle = m_title.c_str();
    if (LoadFilterString(nullptr, kFilter, m_filter, 512)) m_ofn.lpstrFilter = m_filter;
    m_initialFolder = media_dialogs::FolderOfPath(missingPath);
    // A missing path without a slash has no folder; null is passed then instead of an empty
    // string.
    m_ofn.lpstrInitialDir = m_initialFolder.empty() ? nullptr : m_initialFolder.c_str();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
}

HWND CMissingAudioDlg::Outer() const { return m_hWnd ? ::GetParent(m_hWnd) : nullptr; }

LONG_PTR CMissingAudioDlg::DoModal() {
    // Starts from kOther, so that a plain cancel reads as such. The skip button sets kSkip while
    // the dialog runs, and that survives here because its cancel does not return IDOK.
    m_closedBy = MissingAudioAnswer::kOther;
    m_refillName = false;
    const LONG_PTR answer = CFolderListFileDialog::DoModal();
    if (answer == IDOK) m_closedBy = MissingAudioAnswer::kOk;
    return answer;
}

void CMissingAudioDlg::OnInitDone() {
    CenterOnOwner();
    if (const HWND cancel = ::GetDlgItem(Outer(), IDCANCEL))
        ::SetWindowTextW(cancel, resources::loadString(kCancelCaption).c_str());
    // s_radio is public and can hold anything, so a value outside 2138 to 2140 falls back to copy.
    const int radio = s_radio >= kCopy && s_radio <= kInPlace ? s_radio : kCopy;
    ::CheckRadioButton(m_hWnd, kCopy, kInPlace, radio);
    LayOut();
}

void CMissingAudioDlg::LayOut() {
    const HWND outer = Outer();
    const HWND ok = outer ? ::GetDlgItem(outer, IDOK) : nullptr;
    if (!ok) return;
    RECT okRect{};
    ::GetWindowRect(ok, &okRect);
    POINT okLeft{okRect.left, okRect.top};
    ::ScreenToClient(m_hWnd, &okLeft);
    // Each button takes the left edge of OK but keeps its own height and size. Both corners are
    // converted to the child's client coordinates first: with OK at screen x 620 and the client
    // area starting at 200, the buttons go to x 420.
    for (const int id : {kSkip, kSearch}) {
        const HWND button = ::GetDlgItem(m_hWnd, id);
        if (!button) continue;
        RECT r{};
        ::GetWindowRect(button, &r);
        POINT topLeft{r.left, r.top};
        ::ScreenToClient(m_hWnd, &topLeft);
        ::SetWindowPos(button, nullptr, okLeft.x, topLeft.y, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Saves the checked button for the next dialog and derives the action from it: 2138 gives 1, 2139
// gives 2 and 2140 gives 3. With no button checked, the earlier choice stands.
void CMissingAudioDlg::TakeRadio() {
    for (const int id : {kCopy, kMove, kInPlace}) {
        if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) s_radio = id;
    }
    m_action = s_radio == kMove ? 2 : (s_radio == kInPlace ? 3 : 1);
}

BOOL CMissingAudioDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && id == kSkip) {
        TakeRadio();
        // The reason must be stored before the close, since afterwards a skip looks like any
        // cancel. The cancel is posted, not sent, so the dialog closes only after this handler has
        // returned.
        m_closedBy = MissingAudioAnswer::kSkip;
        if (const HWND outer = Outer())
            ::PostMessageW(outer, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(outer, IDCANCEL)));
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && id == kSearch) {
        TakeRadio();
        CSearchMissingAudioDlg search(m_missingName, m_audioFolder, CWnd::FromHandle(Outer()));
        // A search closed without a folder leaves the name box and the refill flag as they were.
        if (search.DoModal() == IDOK && !search.m_folderChosen.IsEmpty()) {
            file_dialogs::TypeFolderIntoNameBox(*this, search.m_folderChosen);
            m_refillName = true;
            // The file found there, which may spell the name in other letter case.
            m_refillWith = search.m_nameChosen.IsEmpty() ? m_missingName : search.m_nameChosen.str();
        }
        return TRUE;
    }
    return CFolderListFileDialog::OnCommand(wParam, lParam);
}

void CMissingAudioDlg::OnFolderChange() {
    // Acts once after a search; folder changes the user makes by hand leave the name box alone.
    if (!m_refillName) return;
    m_refillName = false;
    if (CWnd* edit = GetFileNameEdit()) ::SetWindowTextW(edit->GetSafeHwnd(), m_refillWith.c_str());
}

BOOL CMissingAudioDlg::OnFileNameOK() {
    // Read again at every attempt, which also resets an action of 4 left by an earlier attempt
    // that was not accepted.
    TakeRadio();
    const std::u16string chosen = GetPathName().str();
    const HWND owner = Outer();
    // Letter case is ignored here, so kick.wav is accepted for Kick.wav without a question.
    // Returning TRUE keeps the dialog open when the user backs out.
    if (!platform::text::equalNoCase(media_dialogs::NameOfPath(chosen), m_missingName)) {
        const std::u16string text = resources::loadString(kOtherNameText);
        const std::u16string caption = resources::loadString(kOtherNameCaption);
        if (::MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return TRUE;
    }
    // This comparison is exact, because paths differing in case can be different files. It must
    // come before the copy question: a file now found at its old place needs no copy, and action 4
    // skips that question.
    if (chosen == m_missingPath) m_action = 4;
    if (m_action == 1) {
        const std::u16string text = resources::loadString(kCopyText);
        const std::u16string caption = resources::loadString(kCopyCaption);
        if (::MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return TRUE;
    }
    return CFolderListFileDialog::OnFileNameOK();
}

MissingAudioAnswer RunMissingAudioDialog(const std::u16string& missingPath, const std::u16string& audioFolder) {
    CMissingAudioDlg dialog(missingPath, audioFolder);
    MissingAudioAnswer answer;
    const LONG_PTR result = dialog.DoModal();
    // The reason and action are read however the dialog closed, but the path only after OK;
    // otherwise chosen stays empty.
    answer.closedBy = dialog.m_closedBy;
    answer.action = dialog.m_action;
    if (result == IDOK) answer.chosen = dialog.GetPathName().str();
    return answer;
}
