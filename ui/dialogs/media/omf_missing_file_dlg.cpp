/*
 * Asks for one media file an import could not find and reports the file, whether it lies in the
 * expected folder, or a wish to skip the rest. Like the audio dialog, it is a child window inside
 * the system's file dialog and reaches OK and Cancel through its parent. Its search types the
 * whole path found, not just the folder. Run builds a new dialog for each question and reads the
 * members left behind after DoModal, so nothing carries over from one file to the next.
 */
#include "ui/dialogs/media/omf_missing_file_dlg.h"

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
#include "ui/dialogs/media/missing_file_handler.h"
#include "ui/dialogs/media/search_missing_audio_dlg.h"

COMFMissingFileDlg::COMFMissingFileDlg(const std::u16string& fileName, const std::u16string& folder, CWnd* parent)
    : CFolderListFileDialog(TRUE, nullptr, fileName.c_str(), kFlags, nullptr, parent),
      m_fileName(fileName),
      m_folder(folder) {
    m_ofn.Flags = kFlags;
    m_title = resources::loadString(kTitle);
    // The title, extension, filter and folder are passed as bare pointers into members, which must
    // therefore stay unchanged while the dialog runs.
    m_ofn.lpstrTitle = m_title.c_str();
    m_defaultExt = resources::loadString(kDefaultExt);
    // An empty extension string is passed as null, as is an empty folder below.
    m_ofn.lpstrDefExt = m_defaultExt.empty() ? nullptr : m_defaultExt.c_str();
    if (LoadFilterString(nullptr, kFilter, m_filter, 512)) m_ofn.lpstrFilter = m_filter;
    m_ofn.lpstrInitialDir = m_folder.empty() ? nullptr : m_folder.c_str();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
}

// Null until the child window exists; the callers below test for that.
HWND COMFMissingFileDlg::Outer() const { return m_hWnd ? ::GetParent(m_hWnd) : nullptr; }

LONG_PTR COMFMissingFileDlg::DoModal() {
    // Clears the results of an earlier run, so that a plain cancel is not read as skip all.
    m_skipAll = false;
    m_folderChoice = 0;
    m_refillName = false;
    return CFolderListFileDialog::DoModal();
}

void COMFMissingFileDlg::OnInitDone() {
    CenterOnOwner();
    if (const HWND cancel = ::GetDlgItem(Outer(), IDCANCEL))
        ::SetWindowTextW(cancel, resources::loadString(kCancelCaption).c_str());
    LayOut();
}

void COMFMissingFileDlg::LayOut() {
    const HWND outer = Outer();
    const HWND ok = outer ? ::GetDlgItem(outer, IDOK) : nullptr;
    // Without an OK button there is nothing to line up with, and the buttons keep the places the
    // template gave them.
    if (!ok) return;
    RECT okRect{};
    ::GetWindowRect(ok, &okRect);
    POINT okLeft{okRect.left, okRect.top};
    ::ScreenToClient(m_hWnd, &okLeft);
    // Only the horizontal position changes. OK's left edge and each button's top are both
    // converted to client coordinates, because GetWindowRect reports screen positions.
    for (const int id : {kSkipAll, kSearch}) {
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

BOOL COMFMissingFileDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && id == kSkipAll) {
        // Set before the close, because Run sees only a cancel afterwards and needs the flag to
        // tell the two apart. Posting lets this handler finish before the dialog goes away.
        m_skipAll = true;
        if (const HWND outer = Outer())
            ::PostMessageW(outer, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(outer, IDCANCEL)));
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && id == kSearch) {
        CSearchMissingAudioDlg search(m_fileName, m_folder, CWnd::FromHandle(Outer()));
        if (search.DoModal() == IDOK && !search.m_folderChosen.IsEmpty()) {
            // The file found is typed in whole and accepted as by Enter.
            CString path = search.m_folderChosen;
            // The root folder already ends in a slash: "/" and kick.wav give "/kick.wav", while
            // "/a" gets a slash first and gives "/a/kick.wav".
            if (path.Right(1) != CString(u"/")) path += u"/";
            // The name as found on the disk is preferred, since it may differ in letter case from
            // the one the import asked for.
            path += search.m_nameChosen.IsEmpty() ? CString(m_fileName.c_str()) : search.m_nameChosen;
            file_dialogs::TypeFolderIntoNameBox(*this, path);
            m_refillName = true;
        }
        return TRUE;
    }
    return CFolderListFileDialog::OnCommand(wParam, lParam);
}

void COMFMissingFileDlg::OnFolderChange() {
    if (!m_refillName) return;
    // Cleared before the text is set, so one search refills the name box at most once.
    m_refillName = false;
    if (CWnd* edit = GetFileNameEdit()) ::SetWindowTextW(edit->GetSafeHwnd(), m_fileName.c_str());
}

BOOL COMFMissingFileDlg::OnFileNameOK() {
    const std::u16string chosen = GetPathName().str();
    // Only a name that differs in more than letter case brings up the question; declining returns
    // TRUE and the dialog stays open.
    if (!platform::text::equalNoCase(media_dialogs::NameOfPath(chosen), m_fileName)) {
        const std::u16string text = resources::loadString(kOtherNameText);
        const std::u16string caption = resources::loadString(kOtherNameCaption);
        if (::MessageBoxW(Outer(), text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return TRUE;
    }
    // Decided only once the name has been accepted. With m_folder "/omf", choosing "/omf/a.wav"
    // gives kSameFolder and "/omf/new/a.wav" gives kOtherFolder, since a subfolder counts as
    // another folder.
    m_folderChoice = platform::text::equalNoCase(media_dialogs::FolderOfPath(chosen), m_folder)
                         ? OmfMissingFileAnswer::kSameFolder
                         : OmfMissingFileAnswer::kOtherFolder;
    return CFolderListFileDialog::OnFileNameOK();
}

OmfMissingFileAnswer CProgramOmfMissingFileDialog::Run(const std::u16string& fileName, const std::u16string& folder) {
    COMFMissingFileDlg dialog(fileName, folder);
    OmfMissingFileAnswer answer;
    // The path and folder choice are filled in only after OK, and skipAll only otherwise, so an
    // accepted file never comes with a skip.
    if (dialog.DoModal() == IDOK) {
        answer.accepted = true;
        answer.chosen = dialog.GetPathName().str();
        answer.folderChoice = dialog.m_folderChoice;
    } else {
        answer.skipAll = dialog.m_skipAll;
    }
    return answer;
}
