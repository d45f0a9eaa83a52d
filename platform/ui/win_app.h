// The application object and its message pump. Run takes messages until WM_QUIT, offering each
// to PreTranslateMessage (the thread's, then the windows' from the target up to the main window)
// before translating and dispatching it, and calls OnIdle with a growing count whenever the
// queue is empty, until OnIdle says it needs no more. Idle count 0 sends WM_IDLEUPDATECMDUI to
// the main window and its descendants; count 1 frees temporary window objects. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/wnd.h"

class CCommandLineInfo;
class CDocTemplate;
class CDocument;
class CRecentFileList;
struct HHOOK__;

// The framework's file commands.
inline constexpr UINT ID_FILE_NEW = 0xE100, ID_FILE_OPEN = 0xE101, ID_FILE_CLOSE = 0xE102, ID_FILE_SAVE = 0xE103,
                      ID_FILE_SAVE_AS = 0xE104;
// The recent-file entries, first (newest) to sixteenth.
inline constexpr UINT ID_FILE_MRU_FILE1 = 0xE110, ID_FILE_MRU_FILE16 = 0xE11F;
// Titles of the file dialogs (DoPromptFileName).
inline constexpr UINT AFX_IDS_OPENFILE = 0xF000, AFX_IDS_SAVEFILE = 0xF001, AFX_IDS_SAVEFILECOPY = 0xF002;

class CWinThread : public CCmdTarget {
public:
    CWinThread() = default;

    CWnd* m_pMainWnd = nullptr;
    MSG m_msgCur{};

    virtual BOOL InitInstance() { return TRUE; }
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    virtual int ExitInstance();
    // Offered every message a modal loop of the window layer takes from the queue (code: the
    // kind of loop, MSGF_DIALOGBOX, ...); TRUE when it was handled here and the loop must drop
    // it. The application object hears them through a message-filter hook on the thread that
    // made it; the framework itself takes none.
    virtual BOOL ProcessMessageFilter(int code, MSG* lpMsg);
};

// The one application object of the process, registered while it exists. Its command map
// handles ID_FILE_NEW (OnFileNew), ID_FILE_OPEN (OnFileOpen) and the recent-file entries
// ID_FILE_MRU_FILE1.. (OnOpenRecentFile, with an update that names and enables them).
class CWinApp : public CWinThread {
public:
    CWinApp();
    ~CWinApp() override;

    // Document templates in the order they were added (not owned).
    void AddDocTemplate(CDocTemplate* pTemplate) { m_templates.push_back(pTemplate); }
    const std::vector<CDocTemplate*>& GetDocTemplates() const { return m_templates; }

    // The application's key below the current user's root: "Software\<registry key>\<profile
    // name>" (the profile name is the key's last part when not set). Empty until a key is set:
    // the recent-file list is then kept for the run only.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);
    CString m_strRegistryKey;
    CString m_strProfileName;
    CString GetAppRegistryKeyPath() const;

    // Makes the recent-file list of nMaxMRU entries (none for 0) and reads it from
    // "<application key>\Recent File List"; ExitInstance writes it back.
    void LoadStdProfileSettings(UINT nMaxMRU = 4);
    void SaveStdProfileSettings();
    CRecentFileList* m_pRecentFileList = nullptr;
    // Puts the path first in the recent-file list (nothing without a list).
    virtual void AddToRecentFileList(LPCWSTR lpszPathName);

    // Opens a file with the template that suits it best (a document already open on the path
    // is activated instead; an extension of no template is tried with the first). nullptr when
    // nothing opened.
    virtual CDocument* OpenDocumentFile(LPCWSTR lpszFileName);
    // Runs the open or save dialog for fileName (in: proposed name, out: chosen path) with the
    // filters of pTemplate, or of every template (and all files) when it is null.
    virtual BOOL DoPromptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog,
                                  CDocTemplate* pTemplate);
    // Asks every document of every template, in template order, to save; FALSE at the first refusal.
    virtual BOOL SaveAllModified();
    // Closes every document of every template.
    void CloseAllDocuments(BOOL bEndSession);

    // Splits the command line (argv[0] is the program) into the info object's ParseParam calls.
    void ParseCommandLine(int argc, char** argv, CCommandLineInfo& rCmdInfo);
    // New document, open of the named file, or nothing; FALSE when the file did not open or no
    // main window remains after a new document.
    BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);

    // Writes the recent-file list, then the thread's exit.
    int ExitInstance() override;

    // File New: the first template's new document.
    virtual void OnFileNew();
    // File Open: the open dialog over every template's filter, then OpenDocumentFile.
    virtual void OnFileOpen();
    // Opens recent-file entry nID - ID_FILE_MRU_FILE1; an entry that fails to open leaves the list.
    virtual BOOL OnOpenRecentFile(UINT nID);
    // Entry n shows "&n name" and is enabled while the list has it; the first entry of an empty
    // list shows "Recent File", disabled.
    virtual void OnUpdateRecentFileMenu(CCmdUI* pCmdUI);

private:
    std::vector<CDocTemplate*> m_templates;
    std::unique_ptr<CRecentFileList> m_recentFiles;
    // The message-filter hook that reaches ProcessMessageFilter (the registered application only).
    HHOOK__* m_msgFilterHook = nullptr;
};

namespace platform::ui {
// The file dialog of DoPromptFileName, for callers with no application object too; the
// templates give the filters when pTemplate is null.
BOOL promptFileName(CString& fileName, UINT nIDSTitle, DWORD lFlags, BOOL bOpenFileDialog, CDocTemplate* pTemplate,
                    const std::vector<CDocTemplate*>& templates);
}  // namespace platform::ui

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// A window class with these attributes and the default procedure, registered on first use;
// the returned name stays valid for the life of the process.
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                            HICON hIcon = nullptr);
