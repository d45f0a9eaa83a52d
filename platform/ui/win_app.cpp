/*
 * Runs a program's message loop and its standard file commands. Run pulls messages through
 * PumpMessage and does idle work when the queue is empty, with m_msgCur carrying the current
 * message between the steps and, at the end, the exit code. The application object registers
 * itself in theApp, which the free functions and the message-filter hook read, and it routes New,
 * Open and recent-file commands to handlers that work over the document templates. Those handlers
 * end in OpenDocumentFile, which picks a template or activates a document already open. The
 * registry key has to be set before LoadStdProfileSettings, and ExitInstance writes the recent
 * files back.
 */
#include "platform/ui/win_app.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "platform/system/text.h"
#include "platform/ui/cdc.h"
#include "platform/ui/command_line_info.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/recent_files.h"
#include "platform/ui/window.h"
#include "platform/ui/window_hooks.h"

namespace {
// Set by the first application constructed and cleared only by that same object's destructor; null
// means none is registered.
CWinApp* theApp = nullptr;
// At most one such hook per thread: an application destroyed on another thread than the one
// that made it leaves its hook behind, and the next application made on that thread takes it
// over instead of chaining a second one.
thread_local HHOOK t_appMsgFilterHook = nullptr;

// Returning 1 makes the modal loop drop the message. theApp is tested because the hook can outlast
// the application that set it, and then the message just goes down the chain.
LRESULT AppMessageFilterHook(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (theApp && msg && theApp->ProcessMessageFilter(code, msg)) return 1;
    return CallNextHookEx(t_appMsgFilterHook, code, wParam, lParam);
}
}  // namespace

// Only the first application object registers and takes the hook. A second one still gets its
// command handlers, but its m_msgFilterHook stays null, so its destructor leaves the first one's
// hook in place.
CWinApp::CWinApp() {
    if (!theApp) {
        theApp = this;
        if (!t_appMsgFilterHook) t_appMsgFilterHook = SetWindowsHookExW(WH_MSGFILTER, &AppMessageFilterHook, nullptr, 0);
        m_msgFilterHook = t_appMsgFilterHook;
    }
    onCommand(ID_FILE_NEW, [this] { OnFileNew(); });
    onCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    onCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, [this](UINT id) { OnOpenRecentFile(id); });
    onUpdateCommandUIRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, [this](CCmdUI* ui) { OnUpdateRecentFileMenu(ui); });
}

CWinApp::~CWinApp() {
    // Hooks belong to the thread that set them: from another thread the hook stays behind and
    // passes everything on while no application is registered.
    if (m_msgFilterHook && t_appMsgFilterHook == m_msgFilterHook && UnhookWindowsHookEx(m_msgFilterHook))
        t_appMsgFilterHook = nullptr;
    // An application that was never registered must not clear the pointer to the one that is.
    if (theApp == this) theApp = nullptr;
}

CWinApp* AfxGetApp() { return theApp; }

CWnd* AfxGetMainWnd() { return theApp ? theApp->m_pMainWnd : nullptr; }

// Idle work comes first: with an empty queue OnIdle(0) returns TRUE, OnIdle(1) returns FALSE and
// idle turns off, so the next PumpMessage blocks in GetMessageW instead of spinning. The peeks use
// PM_NOREMOVE because PumpMessage has to take the message itself.
int CWinThread::Run() {
    bool idle = true;
    LONG idleCount = 0;
    for (;;) {
        while (idle && !PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) idle = false;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            // Has to come before the next peek, which overwrites m_msgCur. A message that counts
            // starts the idle cycle again from 0.
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

// Waits while the queue is empty and gives FALSE on WM_QUIT. A message claimed by
// PreTranslateMessage is neither translated nor dispatched, yet the result is TRUE so that Run
// goes on.
BOOL CWinThread::PumpMessage() {
    if (!GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) {
        TranslateMessage(&m_msgCur);
        DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    CWnd* main = m_pMainWnd;
    return CWnd::WalkPreTranslateTree(main ? main->m_hWnd : nullptr, pMsg);
}

BOOL CWinThread::ProcessMessageFilter(int, MSG*) { return FALSE; }

BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
    // Paint, timer and repeated mouse moves come all the time; they do not restart idle work.
    return pMsg->message != WM_PAINT && pMsg->message != WM_TIMER && pMsg->message != WM_MOUSEMOVE &&
           pMsg->message != WM_NCMOUSEMOVE;
}

// TRUE asks for another call with a higher count, so count 0 must return TRUE or the cleanup at
// count 1 would not be reached.
BOOL CWinThread::OnIdle(LONG lCount) {
    if (lCount <= 0) {
        CWnd* main = m_pMainWnd;
        if (main && main->m_hWnd && IsWindowVisible(main->m_hWnd)) {
            main->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
            // The handle is tested again because handlers run by the first send may have destroyed
            // the window.
            if (main->m_hWnd) main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        }
        return TRUE;
    }
    if (lCount == 1) {
        // Temporary wrapper objects end here, so a pointer to one must not be kept across idle
        // time.
        CWnd::DeleteTempMap();
        CDC::DeleteTempMap();
    }
    return FALSE;
}

// m_msgCur still holds the WM_QUIT that ended Run; its wParam is the code given to
// PostQuitMessage.
int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

// The name is built from the four attributes, so equal attributes share one class: style 3 with
// null handles ends in ":3:0:0:0". The set is never freed and its nodes do not move when it grows,
// which keeps every returned pointer valid.
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    static std::set<std::u16string>* names = new std::set<std::u16string>;
    std::string ascii = "VexilWnd:" + std::to_string(nClassStyle) + ":" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(hCursor)) + ":" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(hbrBackground)) + ":" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(hIcon));
    std::u16string name(ascii.begin(), ascii.end());
    auto [it, added] = names->insert(name);
    if (added) {
        WNDCLASSW wc{};
        wc.style = nClassStyle;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.hIcon = hIcon;
        wc.lpszClassName = it->c_str();
        RegisterClassW(&wc);
    }
    return it->c_str();
}

// ---- Documents and file commands ----

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey) {
    // Null counts as an empty key, which turns off reading and writing of the recent-file list.
    m_strRegistryKey = lpszRegistryKey ? lpszRegistryKey : u"";
}

// With key "K" and profile name "P" the result is "Software\K\P"; without a profile name it is
// "Software\K".
CString CWinApp::GetAppRegistryKeyPath() const {
    if (m_strRegistryKey.IsEmpty()) return CString();
    CString path = CString(u"Software\\") + m_strRegistryKey;
    if (!m_strProfileName.IsEmpty()) path += CString(u"\\") + m_strProfileName;
    return path;
}

// The list gets its key when it is made, so a later change of registry key or profile name does
// not reach it. The size is capped at 16, the number of recent-file command ids: a request for 20
// gives 16.
void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
    m_recentFiles.reset();
    // This pointer only aliases m_recentFiles and would dangle after the reset if nMaxMRU is 0.
    m_pRecentFileList = nullptr;
    if (nMaxMRU == 0) return;
    const CString key = GetAppRegistryKeyPath();
    m_recentFiles = std::make_unique<CRecentFileList>(key.IsEmpty() ? CString() : key + u"\\Recent File List",
                                                      static_cast<int>(std::min<UINT>(nMaxMRU, 16)));
    m_pRecentFileList = m_recentFiles.get();
    if (!key.IsEmpty()) m_pRecentFileList->ReadList();
}

void CWinApp::SaveStdProfileSettings() {
    if (m_pRecentFileList && !GetAppRegistryKeyPath().IsEmpty()) m_pRecentFileList->WriteList();
}

int CWinApp::ExitInstance() {
    SaveStdProfileSettings();
    return CWinThread::ExitInstance();
}

void CWinApp::AddToRecentFileList(LPCWSTR lpszPathName) {
    if (m_pRecentFileList) m_pRecentFileList->Add(lpszPathName);
}

CDocument* CWinApp::OpenDocumentFile(LPCWSTR lpszFileName) {
    if (!lpszFileName || !*lpszFileName || m_templates.empty()) return nullptr;
    const CString path = platform::ui::fullPath(lpszFileName);
    CDocTemplate* best = nullptr;
    CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
    CDocument* open = nullptr;
    for (CDocTemplate* tmpl : m_templates) {
        CDocument* match = nullptr;
        const CDocTemplate::Confidence c = tmpl->MatchDocType(path, match);
        // Strictly greater, so on equal confidence the template added first wins. open is replaced
        // along with best, even by null, so the two belong to the same template.
        if (c > bestMatch) {
            bestMatch = c;
            best = tmpl;
            open = match;
        }
        if (c == CDocTemplate::yesAlreadyOpen) break;
    }
    if (open) {
        // Already open: its first frame comes forward, and the main window with it.
        const auto& views = open->GetViews();
        CFrameWnd* frame = views.empty() ? nullptr : views.front()->GetParentFrame();
        if (frame) frame->ActivateFrame();
        // Skipped when the main window is no frame window, or is the very frame just activated.
        if (auto* main = dynamic_cast<CFrameWnd*>(m_pMainWnd); main && main != frame) main->ActivateFrame();
        return open;
    }
    // best stays null when no template rated the path above noAttempt.
    return best ? best->OpenDocumentFile(path) : nullptr;
}

// Builds "name|patterns|" pairs from the templates and shows the dialog; fileName changes only
// when the user confirms a non-empty path. A template named "Song" with ".qzp" and ".mid" gives
// "Song|*.qzp;*.mid|".
BOOL platform::ui::promptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog,
                                  CDocTemplate* pTemplate, const std::vector<CDocTemplate*>& templates) {
    CString filter, defExt;
    auto addTemplate = [&](CDocTemplate* tmpl) {
        // ".qzp;.mid" becomes the pattern "*.qzp;*.mid".
        CString patterns;
        for (const CString& ext : platform::ui::filterExtensions(*tmpl)) {
            if (!patterns.IsEmpty()) patterns += u";";
            patterns += CString(u"*") + ext;
            // The first extension, without its dot, becomes the default, but only for a single
            // given template; with several there is no one right choice.
            if (defExt.IsEmpty() && pTemplate) defExt = ext.Mid(1);
        }
        if (patterns.IsEmpty()) return;
        CString name;
        tmpl->GetDocString(name, CDocTemplate::filterName);
        filter += (name.IsEmpty() ? patterns : name) + u"|" + patterns + u"|";
    };
    if (pTemplate) {
        addTemplate(pTemplate);
    } else {
        for (CDocTemplate* tmpl : templates) addTemplate(tmpl);
    }
    // A save dialog gets this entry only when no template supplied a pattern, so the filter is
    // never empty.
    if (bOpenFileDialog || filter.IsEmpty()) filter += u"All Files|*|";
    // The extra bar closes the filter list, which ends in two bars.
    filter += u"|";
    CFileDialog dialog(bOpenFileDialog, defExt.IsEmpty() ? nullptr : defExt.GetString(), fileName, lFlags, filter,
                       AfxGetMainWnd());
    // Any other id leaves the title null, so the dialog uses its own default.
    const WCHAR* title = nIDSTitle == AFX_IDS_OPENFILE       ? u"Open"
                         : nIDSTitle == AFX_IDS_SAVEFILE     ? u"Save As"
                         : nIDSTitle == AFX_IDS_SAVEFILECOPY ? u"Save a Copy As"
                                                             : nullptr;
    dialog.m_ofn.lpstrTitle = title;
    // The folder of a proposed full path is where the dialog starts.
    const int slash = fileName.ReverseFind(u'/');
    // "/home/a.qzp" starts in "/home". "a.qzp" (no slash) and "/a.qzp" (slash at 0) give no
    // folder. The string is a named local because lpstrInitialDir points into it until DoModal
    // returns.
    const CString folder = slash > 0 ? fileName.Left(slash) : CString();
    if (!folder.IsEmpty()) dialog.m_ofn.lpstrInitialDir = folder.GetString();
    if (dialog.DoModal() != IDOK) return FALSE;
    const CString chosen = dialog.GetPathName();
    if (chosen.IsEmpty()) return FALSE;
    fileName = chosen;
    return TRUE;
}

BOOL CWinApp::DoPromptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog,
                               CDocTemplate* pTemplate) {
    return platform::ui::promptFileName(fileName, nIDSTitle, lFlags, bOpenFileDialog, pTemplate, m_templates);
}

BOOL CWinApp::SaveAllModified() {
    for (CDocTemplate* tmpl : m_templates) {
        if (!tmpl->SaveAllModified()) return FALSE;
    }
    return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL bEndSession) {
    for (CDocTemplate* tmpl : m_templates) tmpl->CloseAllDocuments(bEndSession);
}

void CWinApp::OnFileNew() {
    if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
    CString name;
    // Called through the virtual method, so a program's own prompt is used here too.
    if (!DoPromptFileName(name, AFX_IDS_OPENFILE, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, TRUE, nullptr)) return;
    OpenDocumentFile(name);
}

// Id 0xE112 is index 2, the third entry. Ids below the range are refused before the unsigned
// subtraction could wrap.
BOOL CWinApp::OnOpenRecentFile(UINT nID) {
    if (!m_pRecentFileList || nID < ID_FILE_MRU_FILE1) return FALSE;
    const int index = static_cast<int>(nID - ID_FILE_MRU_FILE1);
    if (index >= m_pRecentFileList->GetSize()) return FALSE;
    // A copy, since opening the document may reorder the list and the path is needed afterwards to
    // find the entry.
    const CString path = (*m_pRecentFileList)[index];
    if (OpenDocumentFile(path)) return TRUE;
    // The entry may have moved while the document opened: remove it by name.
    for (int i = 0; i < m_pRecentFileList->GetSize(); ++i) {
        if ((*m_pRecentFileList)[i] == path) {
            m_pRecentFileList->Remove(i);
            break;
        }
    }
    return FALSE;
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI) {
    const int index = static_cast<int>(pCmdUI->m_nID - ID_FILE_MRU_FILE1);
    if (!m_pRecentFileList || index >= m_pRecentFileList->GetSize()) {
        if (index == 0) pCmdUI->SetText(u"Recent File");
        pCmdUI->Enable(FALSE);
        return;
    }
    CString text;
    // Menu numbers start at 1: index 2 shows "&3" and the path, with the digit as access key.
    text.Format(u"&%d %s", index + 1, (*m_pRecentFileList)[index].GetString());
    pCmdUI->SetText(text);
    pCmdUI->Enable(TRUE);
}

void CWinApp::ParseCommandLine(int argc, char** argv, CCommandLineInfo& rCmdInfo) {
    if (argc <= 1) {
        // With no arguments, one empty parameter marked as the last still tells the info object
        // that parsing is over.
        rCmdInfo.ParseParam(u"", FALSE, TRUE);
        return;
    }
    for (int i = 1; i < argc; ++i) {
        const std::u16string arg = platform::text::fromUtf8(argv[i] ? argv[i] : "");
        LPCWSTR text = arg.c_str();
        // text starts out pointing into arg, so arg has to live until ParseParam returns.
        const bool flag = platform::ui::isCommandLineSwitch(arg.c_str(), &text);
        rCmdInfo.ParseParam(text, flag ? TRUE : FALSE, i == argc - 1 ? TRUE : FALSE);
    }
}

// Meant for start-up: a FALSE result tells the caller that there is nothing to run with.
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
    switch (rCmdInfo.m_nShellCommand) {
        case CCommandLineInfo::FileNew:
            // Through the command map, so that a program's own New handler runs.
            if (!OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr)) OnFileNew();
            // Judged by the main window, not by the command's result, because a program's own New
            // handler reports nothing back here.
            return m_pMainWnd ? TRUE : FALSE;
        case CCommandLineInfo::FileOpen:
            return OpenDocumentFile(rCmdInfo.m_strFileName) ? TRUE : FALSE;
        default:
            return TRUE;
    }
}
