/*
 * Runs the system file dialog with a hook procedure and saves documents through it. The
 * constructor puts the object's address into the dialog's custom data; HookProc gets it back from
 * each notification, attaches the object when the dialog is ready and calls its handlers.
 * OnInitDialog then moves the global hook to the outer window, through which name edits arrive.
 * DoSave picks a name, lets DoPromptFileName build the type list and run DoModal, and writes the
 * file only after OK. The dialog structure holds raw pointers into string members, so these must
 * live and stay unchanged while the dialog runs.
 */
#include "ui/framework/dialogs/file_dialog_ex.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/text/path_utils.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"

CAllMsgHook g_AllMsgHook;

int CFileDialogEx::s_nExtraMinHeight = 0;
BOOL CFileDialogEx::s_bAppearanceFlag = FALSE;
BOOL CFileDialogEx::s_bFileNameChange = FALSE;

namespace {

constexpr int kMaxPath = 260;
constexpr UINT kHelpContext = 1;
// Characters that end the name proposed from a document's title.
constexpr const char16_t* kTitleStops = u" #%;/\\";

// If the class name can't be read, the buffer stays empty and matches none of the names asked for
// here.
bool isClass(HWND hwnd, const char16_t* name) {
    WCHAR buffer[64] = {};
    GetClassNameW(hwnd, buffer, 64);
    return platform::text::compareNoCase(buffer, name) == 0;
}

// The first child of parent (depth first) whose class is name.
HWND findChildOfClass(HWND parent, const char16_t* name) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (isClass(child, name)) return child;
        if (HWND inner = findChildOfClass(child, name)) return inner;
    }
    return nullptr;
}

}  // namespace

// Sees the messages of the outer dialog window. None is swallowed: each one goes on to CMsgHook,
// and the work here comes either before or after that call.
LRESULT CAllMsgHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETMINMAXINFO) {
        // The default handling fills in the minimum size first; an addition made before it could
        // be overwritten.
        const LRESULT result = CMsgHook::WindowProc(message, wParam, lParam);
        if (CFileDialogEx::s_bAppearanceFlag && lParam)
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.y += CFileDialogEx::s_nExtraMinHeight;
        return result;
    }
    if (message == WM_NOTIFY && lParam) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // cmb13 is the file-name combo box. The notification counts only while a watched window
        // exists and s_bFileNameChange has been set by OnInitDialog.
        if (header->idFrom == static_cast<UINT_PTR>(cmb13) &&
            (header->code == CBEN_ENDEDITW || header->code == CBEN_GETDISPINFOW) && m_hWndWatched &&
            IsWindow(m_hWndWatched) && CFileDialogEx::s_bFileNameChange) {
            WCHAR path[kMaxPath] = {};
            SendMessageW(m_hWndWatched, CDM_GETFILEPATH, kMaxPath, reinterpret_cast<LPARAM>(path));
            // The program's own part of the dialog is its first child dialog.
            for (HWND child = GetWindow(m_hWndWatched, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                if (!isClass(child, u"#32770")) continue;
                // The child is found as an object because HookProc subclassed it at CDN_INITDONE;
                // a child with no CFileDialog behind it is passed over.
                if (auto* dialog = dynamic_cast<CFileDialog*>(CWnd::FromHandlePermanent(child))) dialog->OnFileNameChange();
                break;
            }
        }
    }
    return CMsgHook::WindowProc(message, wParam, lParam);
}

CFileDialogEx::CFileDialogEx(BOOL openFileDialog, LPCWSTR defaultExt, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
                             CWnd* parent)
    : CFileDialog(openFileDialog, defaultExt, fileName, flags, filter, parent) {
    // An Explorer-style dialog that has a hook loses its sizing unless OFN_ENABLESIZING asks for
    // it.
    m_ofn.Flags |= OFN_ENABLESIZING | OFN_ENABLEHOOK;
    m_ofn.lpfnHook = reinterpret_cast<void*>(&CFileDialogEx::HookProc);
    // HookProc is static and has no object of its own, so this address is its only way back to the
    // dialog. It is stored and read as the same type, which keeps the cast exact.
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
    s_nExtraMinHeight = 0;
    s_bAppearanceFlag = FALSE;
}

LONG_PTR CFileDialogEx::DoModal() {
    // Without a parent the dialog would not be modal to the program, so the main window stands in.
    if (!GetParentWndArg()) SetParentWndArg(AfxGetMainWnd());
    const HWND focus = GetFocus();
    // The appearance schemes this check is about do not exist here: the usual minimum holds.
    s_nExtraMinHeight = GetSystemMetrics(SM_CYCAPTION);
    s_bAppearanceFlag = FALSE;
    m_ofn.Flags |= OFN_EXPLORER;
    const LONG_PTR result = CFileDialog::DoModal();
    // The window that had the focus may have been destroyed while the dialog ran, hence the check.
    if (focus && IsWindow(focus)) ::SetFocus(focus);
    // Callers see just two results: whatever is not IDOK counts as a cancel.
    return result == IDOK ? IDOK : IDCANCEL;
}

// Called by the system for the child dialog that holds the program's part, not for the outer
// window. Messages before the first notification have no object yet, so apart from WM_INITDIALOG
// they get the default handling.
LONG_PTR CFileDialogEx::HookProc(HWND hookDialog, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message != WM_NOTIFY || !lParam) return FALSE;
    const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
    if (!notify->lpOFN || !notify->lpOFN->lCustData) return FALSE;
    auto* dialog = reinterpret_cast<CFileDialogEx*>(notify->lpOFN->lCustData);
    switch (notify->hdr.code) {
    case CDN_INITDONE:
        // The handle must be attached before OnInitDialog runs, because that finds the outer
        // window as the parent of m_hWnd.
        if (!dialog->m_hWnd) dialog->SubclassWindow(hookDialog);
        dialog->OnInitDialog();
        dialog->OnInitDone();
        // A dialog procedure returns a notification's result through DWLP_MSGRESULT; its own
        // return value only says that the message was handled.
        SetWindowLongPtrW(hookDialog, DWLP_MSGRESULT, 1);
        return TRUE;
    case CDN_TYPECHANGE:
        dialog->OnTypeChange();
        return FALSE;
    case CDN_HELP:
        if (CBaseApp* app = GetBaseApp()) app->WinHelp(dialog->m_nHelpId, kHelpContext);
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL CFileDialogEx::OnInitDialog() {
    const HWND outer = ::GetParent(m_hWnd);
    // The global hook follows the newest dialog.
    if (g_AllMsgHook.IsHooked()) g_AllMsgHook.HookWindow(static_cast<HWND>(nullptr));
    if (outer) g_AllMsgHook.HookWindow(outer);
    s_bFileNameChange = TRUE;
    g_AllMsgHook.m_hWndWatched = outer;
    if (m_bCenterOnScreen && outer) {
        RECT r{};
        ::GetWindowRect(outer, &r);
        // Centres by half the spare room: a 640 by 480 dialog on a 1920 by 1080 screen goes to
        // 640,300.
        const int w = r.right - r.left, h = r.bottom - r.top;
        ::SetWindowPos(outer, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2,
                       0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return CFileDialog::OnInitDialog();
}

// The controls belong to the outer window, so the search starts there and needs an attached
// dialog. A plain edit box (edt1) is taken first; otherwise the edit is dug out of the combo box
// cmb13, which may itself wrap an inner ComboBox.
CWnd* CFileDialogEx::GetFileNameEdit() const {
    const HWND outer = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!outer) return nullptr;
    if (HWND edit = ::GetDlgItem(outer, edt1)) return CWnd::FromHandle(edit);
    const HWND combo = ::GetDlgItem(outer, cmb13);
    if (!combo) return nullptr;
    const HWND inner = isClass(combo, u"ComboBox") ? combo : findChildOfClass(combo, u"ComboBox");
    const HWND edit = inner ? findChildOfClass(inner, u"Edit") : nullptr;
    return edit ? CWnd::FromHandle(edit) : nullptr;
}

CWnd* CFileDialogEx::GetFileNameLabel() const {
    const HWND outer = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    const HWND label = outer ? ::GetDlgItem(outer, stc3) : nullptr;
    return label ? CWnd::FromHandle(label) : nullptr;
}

// Sets up the title, types and starting name, then runs the dialog. fileName is the name first
// shown and changes only when the user confirms. The flags are added to those already set, and a
// helpId of 0 keeps the earlier one.
BOOL CFileDialogEx::DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                                     CDocTemplate* docTemplate, UINT helpId) {
    m_title = resources::loadString(titleId);
    // With a null title the system shows its own default.
    m_ofn.lpstrTitle = m_title.empty() ? nullptr : m_title.c_str();
    m_ofn.Flags |= flags;
    SetOpenDialog(openFileDialog);

    std::vector<CDocTemplate*> templates;
    // Both save titles offer every document template of the application and ignore docTemplate;
    // other titles offer only docTemplate, if there is one.
    if (titleId == kSaveFileTitle || titleId == kSaveCopyTitle) {
        if (CWinApp* app = AfxGetApp()) templates = app->GetDocTemplates();
    } else if (docTemplate) {
        templates.push_back(docTemplate);
    }
    m_filter.clear();
    bool first = true;
    for (CDocTemplate* t : templates) {
        CString ext, name;
        if (!t || !t->GetDocString(ext, CDocTemplate::filterExt) || !t->GetDocString(name, CDocTemplate::filterName))
            continue;
        // Each type is a pair of zero-ended strings, name then pattern: a template named "Plans"
        // with the extension ".abc" adds Plans, zero, *.abc, zero.
        m_filter += name.str();
        m_filter.push_back(0);
        m_filter += u"*" + ext.str();
        m_filter.push_back(0);
        if (first) {
            m_defExt = ext.str();
            // The default extension is given without its dot, so ".abc" becomes "abc". It comes
            // from the first usable template, which is also entry 1, as the filter index counts
            // from 1.
            if (!m_defExt.empty() && m_defExt[0] == u'.') m_defExt.erase(0, 1);
            m_ofn.lpstrDefExt = m_defExt.c_str();
            m_ofn.nFilterIndex = 1;
            first = false;
        }
    }
    if (openFileDialog) {
        m_filter += resources::loadString(kAllFilesFilter);
        m_filter.push_back(0);
        m_filter += u"*.*";
        m_filter.push_back(0);
    }
    // One more zero ends the list. If it is the only character there were no types, and a null
    // filter is passed instead. The pointer is taken only now because appending may move the
    // buffer.
    m_filter.push_back(0);
    m_ofn.lpstrFilter = m_filter.size() > 1 ? m_filter.c_str() : nullptr;
    if (helpId) m_nHelpId = helpId;
    m_ofn.Flags |= OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;

    // At most 259 characters are copied, which leaves a zero at the end of a 260-character buffer;
    // the fill clears what an earlier prompt left there.
    const std::u16string initial = fileName.str().substr(0, kMaxPath - 1);
    std::fill_n(m_ofn.lpstrFile, std::min<DWORD>(m_ofn.nMaxFile, kMaxPath), u'\0');
    std::copy(initial.begin(), initial.end(), m_ofn.lpstrFile);
    const BOOL ok = DoModal() == IDOK;
    if (ok) fileName = CString(std::u16string(m_ofn.lpstrFile));
    return ok;
}

// Returns FALSE when there is no document, the user cancels, or the writing or renaming fails. The
// proposed name is the given path, else the document's own path, else, for a real save only, one
// made from its title.
BOOL CFileDialogEx::DoSave(LPCWSTR path, BOOL replace, UINT helpId) {
    CDocument* doc = m_pDocToSave;
    if (!doc) return FALSE;
    CDocTemplate* docTemplate = doc->GetDocTemplate();
    CString name(path ? path : u"");
    if (name.IsEmpty()) {
        name = doc->GetPathName();
        if (name.IsEmpty() && replace) {
            name = doc->GetTitle();
            // The title is cut at the first stop character and the template's extension added:
            // "Plan #2" with ".abc" stops at the space and gives "Plan.abc".
            const int stop = name.FindOneOf(kTitleStops);
            if (stop >= 0) name = name.Left(stop);
            CString ext;
            if (docTemplate && docTemplate->GetDocString(ext, CDocTemplate::filterExt)) name += ext;
        }
    }
    // When a starting folder is set, the path is taken off the name so that it doesn't compete
    // with that folder.
    if (m_ofn.lpstrInitialDir && m_ofn.lpstrInitialDir[0] && !name.IsEmpty()) StripPath(&name);
    if (!DoPromptFileName(name, replace ? kSaveFileTitle : kSaveCopyTitle,
                          OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT, FALSE, docTemplate, helpId))
        return FALSE;

    // The document is written beside the target and renamed over it only once it is whole, so a
    // failed save never costs the file the user chose to replace.
    const HCURSOR previous = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
    const std::filesystem::path target(platform::text::toUtf8(name.str()));
    std::filesystem::path temporary = target;
    // A target "plan.abc" is written as "plan.abc.saving" in the same folder, so the rename needs
    // no copy to another volume.
    temporary += ".saving";
    BOOL saved = doc->OnSaveDocument(CString(platform::text::fromUtf8(temporary.string())));
    std::error_code ec;
    if (saved) {
        std::filesystem::rename(temporary, target, ec);
        if (ec) saved = FALSE;
    }
    // Clears away the partial file after a failed write or a failed rename; the error code form
    // keeps a failure here from throwing.
    if (!saved) std::filesystem::remove(temporary, ec);
    SetCursor(previous);
    if (!saved) return FALSE;

    const std::u16string chosen = name.str().substr(0, kMaxPath - 1);
    std::fill_n(m_ofn.lpstrFile, std::min<DWORD>(m_ofn.nMaxFile, kMaxPath), u'\0');
    std::copy(chosen.begin(), chosen.end(), m_ofn.lpstrFile);
    // Only a real save ties the document to the new path; after saving a copy it keeps the one it
    // had.
    if (replace) doc->SetPathName(name, TRUE);
    return TRUE;
}
