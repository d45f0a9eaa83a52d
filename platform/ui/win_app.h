// The application object and its message pump. Run takes messages until WM_QUIT, offering each
// to PreTranslateMessage (the thread's, then the windows' from the target up to the main window)
// before translating and dispatching it, and calls OnIdle with a growing count whenever the
// queue is empty, until OnIdle says it needs no more. Idle count 0 sends WM_IDLEUPDATECMDUI to
// the main window and its descendants; count 1 frees temporary window objects. UI thread only.
#pragma once

#include <vector>

#include "platform/ui/wnd.h"

class CDocTemplate;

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
};

// The one application object of the process, registered while it exists.
class CWinApp : public CWinThread {
public:
    CWinApp();
    ~CWinApp() override;

    // Document templates in the order they were added (not owned).
    void AddDocTemplate(CDocTemplate* pTemplate) { m_templates.push_back(pTemplate); }
    const std::vector<CDocTemplate*>& GetDocTemplates() const { return m_templates; }
    // The program keeps the recent-file list; the base remembers nothing.
    virtual void AddToRecentFileList(LPCWSTR) {}

private:
    std::vector<CDocTemplate*> m_templates;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// A window class with these attributes and the default procedure, registered on first use;
// the returned name stays valid for the life of the process.
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                            HICON hIcon = nullptr);
