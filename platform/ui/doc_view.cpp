/*
 * Ties documents, their views, the frames around them and the templates that create them into one
 * life cycle. A template makes a document and a frame, and a creation context travels through the
 * window creation messages so that the view attaches itself to the document; then the content is
 * loaded and the views get their first update. Documents and views point at each other, as do
 * templates and documents, and each destructor undoes its side of the link. Views and frames
 * delete themselves when their window ends, so code that may close windows keeps handles or copied
 * lists and checks them again before use. Saving, closing and the command route build on these
 * links.
 */
#include "platform/ui/doc_view.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/system/text.h"
#include "platform/ui/cdc.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"

namespace {

// The map is created on first use, so class objects constructed during static initialization can
// register in whatever order they come. It is not destroyed, which keeps lookups valid during
// shutdown.
std::map<std::string, const CRuntimeClass*>& runtimeClasses() {
    static auto* classes = new std::map<std::string, const CRuntimeClass*>;
    return *classes;
}

// Each thread has its own value. The handle may outlive its window, so lastActivatedFrame checks
// it before use.
thread_local HWND lastActiveFrame = nullptr;

}  // namespace

CRuntimeClass::CRuntimeClass(const char* name, Factory create) : m_lpszClassName(name), m_pfnCreateObject(create) {
    // The registry holds the object's address, and a second class with the same name replaces the
    // first. A class without a name cannot be found by FromName.
    if (name) runtimeClasses()[name] = this;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* name) {
    if (!name) return nullptr;
    auto& classes = runtimeClasses();
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : it->second;
}

CDocument::~CDocument() {
    // The views must lose their pointer here, otherwise a view destroyed later would call
    // RemoveView on a dead document.
    for (CView* view : m_viewList) view->SetDocument(nullptr);
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCWSTR title) {
    m_strTitle = title ? title : u"";
    // The frames are collected first, each once: a frame that holds two views of the document has
    // its title updated one time. Views without a window are passed over.
    std::vector<CFrameWnd*> frames;
    for (CView* view : m_viewList) {
        CFrameWnd* frame = view->GetSafeHwnd() ? view->GetParentFrame() : nullptr;
        if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
    }
    for (CFrameWnd* frame : frames) frame->OnUpdateFrameTitle(TRUE);
}

void CDocument::AddView(CView* pView) {
    // Adding a view twice has no effect, so RemoveView has to erase a single entry at most.
    if (!pView || std::find(m_viewList.begin(), m_viewList.end(), pView) != m_viewList.end()) return;
    m_viewList.push_back(pView);
    pView->SetDocument(this);
}

void CDocument::RemoveView(CView* pView) {
    auto it = std::find(m_viewList.begin(), m_viewList.end(), pView);
    if (it == m_viewList.end()) return;
    m_viewList.erase(it);
    pView->SetDocument(nullptr);
}

void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint) {
    const auto views = m_viewList;  // a view may leave while it updates
    for (CView* view : views) {
        // The copied list can hold a view that has been deleted meanwhile. The view's destructor
        // takes it off m_viewList, so membership there must be tested before the pointer is used.
        // A null pSender updates all the views.
        if (view != pSender && std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end()) {
            view->OnUpdate(pSender, lHint, pHint);
        }
    }
}

CView::CView() {
    onMessage(WM_CREATE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // The creation parameter is read as a CCreateContext without any check of its type, so
        // whoever creates a view window must pass such a context or null.
        auto* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
        // Attaching during creation means the document is already known when the initial update
        // reaches the view.
        if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
        return Default();
    });
    onMessage(WM_PAINT, [this](WPARAM, LPARAM) -> LRESULT {
        CPaintDC dc(this);
        OnDraw(&dc);
        return 0;
    });
    onMessage(WM_INITIALUPDATE, [this](WPARAM, LPARAM) -> LRESULT {
        OnInitialUpdate();
        return 0;
    });
}

CView::~CView() {
    // The pointer is null when the document went first, because its destructor has cleared it.
    if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The view's own handlers come before the document's, so a view can take over a command that
    // the document handles too.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return m_pDocument ? m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

void CView::OnDraw(CDC*) {}

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnActivateView(BOOL, CView*, CView*) {}

// The object ends with its window: a view must be created with new, and pointers to it are invalid
// once its window is destroyed.
void CView::PostNcDestroy() { delete this; }

CFrameWnd::CFrameWnd() {
    // Menu bar, accelerators, bar layout and the idle pass (frame_bars.cpp).
    initBarHandlers();
    onMessage(WM_CLOSE, [this](WPARAM, LPARAM) -> LRESULT {
        OnClose();
        return 0;
    });
    onMessage(WM_CREATE, [this](WPARAM, LPARAM lParam) -> LRESULT {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
        // The default handling runs before the client area is made. A result of -1 from either
        // step makes the window creation fail.
        if (Default() == -1) return -1;
        if (!OnCreateClient(cs, context)) return -1;
        if (m_hMenuDefault) OnUpdateFrameMenu(nullptr);  // a menu set before the window existed
        return 0;
    });
    onMessage(WM_ACTIVATE, [this](WPARAM wParam, LPARAM) -> LRESULT {
        if (LOWORD(wParam) != WA_INACTIVE) NoteActivated();
        return Default();
    });
}

CView* CFrameWnd::GetActiveView() const {
    // The active view is kept as a window handle, so a view that has been destroyed gives null
    // here instead of a dangling pointer.
    return IsWindow(m_hActiveView) ? dynamic_cast<CView*>(FromHandlePermanent(m_hActiveView)) : nullptr;
}

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
    CView* old = GetActiveView();
    if (old == pViewNew) return;
    // The new view is recorded before the notices go out: GetActiveView already answers the new
    // one while the old one is told that it loses activation.
    m_hActiveView = pViewNew ? pViewNew->m_hWnd : nullptr;
    if (!bNotify) return;
    if (old) old->OnActivateView(FALSE, pViewNew, old);
    if (pViewNew) pViewNew->OnActivateView(TRUE, pViewNew, old);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // A command goes to the active view and through it to its document, then to the frame, then to
    // the application. The first one that handles it ends the route.
    if (CView* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

BOOL CFrameWnd::LoadFrame(UINT, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    // The start size is 640 by 480 (680 - 40 and 520 - 40). The resource number is not used here.
    const RECT rect{40, 40, 680, 520};
    return CreateEx(0, nullptr, nullptr, dwDefaultStyle & ~WS_CHILD, rect, pParentWnd, 0, pContext);
}

BOOL CFrameWnd::OnCreateClient(CREATESTRUCTW*, CCreateContext* pContext) {
    // A context without a view class is no error: the frame is then created without a view. A view
    // that cannot be made fails the whole frame.
    if (pContext && pContext->m_pNewViewClass) return CreateView(pContext) ? TRUE : FALSE;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
    if (!pContext || !pContext->m_pNewViewClass) return nullptr;
    CWnd* view = pContext->m_pNewViewClass->CreateObject();
    if (!view) return nullptr;
    RECT client{0, 0, 0, 0};
    ::GetClientRect(m_hWnd, &client);
    // A view that cannot be made has deleted itself (views end with their window).
    if (!view->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, nID, pContext)) return nullptr;
    // The first view becomes the active one without OnActivateView being called; views created
    // later do not displace it.
    if (auto* v = dynamic_cast<CView*>(view); v && !GetActiveView()) SetActiveView(v, FALSE);
    return view;
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL bMakeVisible) {
    // The views get their initial update before the frame is shown, so it does not appear with
    // views that have not been updated.
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    if (m_hWnd) OnUpdateFrameTitle(TRUE);
    if (bMakeVisible && m_hWnd) ActivateFrame();
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
    ::ShowWindow(m_hWnd, nCmdShow == -1 ? SW_SHOW : nCmdShow);
    ::BringWindowToTop(m_hWnd);
}

void CFrameWnd::BeginModalState() {
    // Modal states nest through the counter. After two Begin calls the count is 2; the first End
    // leaves 1 and the window stays disabled, the second reaches 0 and enables it.
    if (m_nModalCount++ == 0 && m_hWnd) ::EnableWindow(m_hWnd, FALSE);
}

void CFrameWnd::EndModalState() {
    if (m_nModalCount == 0) return;
    if (--m_nModalCount == 0 && m_hWnd) ::EnableWindow(m_hWnd, TRUE);
}

void CFrameWnd::NoteActivated() { lastActiveFrame = m_hWnd; }

void CFrameWnd::PostNcDestroy() {
    // The application forgets a main window that is gone.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    // Frames must be created with new. Code that destroys a frame window must not touch the frame
    // object afterwards.
    delete this;
}

void CDocument::SetPathName(LPCWSTR path, BOOL addToMRU) {
    m_strPathName = platform::ui::fullPath(path);
    const int slash = m_strPathName.ReverseFind(u'/');
    // The title is the part after the last slash: "/home/a.txt" has it at 5, so Mid(6) gives
    // "a.txt". Without a slash ReverseFind gives -1 and the whole text is used.
    SetTitle(m_strPathName.Mid(slash + 1));
    if (addToMRU && !m_strPathName.IsEmpty()) {
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(m_strPathName);
    }
}

BOOL CDocTemplate::GetDocString(CString& out, int index) const {
    out.Empty();
    int start = 0;
    // The strings are separated by line feeds, and each pass skips one. For "A\nB\nC" and index 1,
    // start becomes 2 and end 3, which gives "B".
    for (int i = 0; i < index; ++i) {
        start = m_strDocStrings.Find(u'\n', start);
        if (start < 0) return FALSE;
        ++start;
    }
    const int end = m_strDocStrings.Find(u'\n', start);
    out = end < 0 ? m_strDocStrings.Mid(start) : m_strDocStrings.Mid(start, end - start);
    // An empty entry is answered like a missing one, with FALSE, so callers need a fallback for
    // both.
    return !out.IsEmpty();
}

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : m_pFrameClass(pFrameClass), m_pViewClass(pViewClass), m_nIDResource(nIDResource) {}

CDocTemplate::~CDocTemplate() {
    // Documents may outlive their template; clearing the pointer keeps their destructor from
    // calling RemoveDocument on it.
    for (CDocument* doc : m_docList) doc->SetDocTemplate(nullptr);
}

void CDocTemplate::AddDocument(CDocument* pDoc) {
    if (!pDoc || std::find(m_docList.begin(), m_docList.end(), pDoc) != m_docList.end()) return;
    m_docList.push_back(pDoc);
    pDoc->SetDocTemplate(this);
}

void CDocTemplate::RemoveDocument(CDocument* pDoc) {
    auto it = std::find(m_docList.begin(), m_docList.end(), pDoc);
    if (it == m_docList.end()) return;
    m_docList.erase(it);
    pDoc->SetDocTemplate(nullptr);
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd*) {
    if (!m_pFrameClass) return nullptr;
    auto* frame = dynamic_cast<CFrameWnd*>(m_pFrameClass->CreateObject());
    if (!frame) return nullptr;
    // The context lives on the stack. That is enough because the frame and its view read it while
    // LoadFrame is still running; neither may keep the pointer.
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewDocTemplate = this;
    context.m_pCurrentFrame = frame;
    // A frame that cannot be made has deleted itself.
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, AfxGetMainWnd(), &context))
        return nullptr;
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    if (pFrame) pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

CFrameWnd* platform::ui::lastActivatedFrame() {
    // The stored handle can belong to a window that is gone, and the lookup gives null when the
    // window has no frame object.
    if (!IsWindow(lastActiveFrame)) return nullptr;
    return dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(lastActiveFrame));
}

// ---- The document road: new, open, save and close ----

CString platform::ui::fullPath(LPCWSTR path) {
    if (!path || !*path) return CString();
    std::error_code ec;
    const std::filesystem::path given(platform::text::toUtf8(path));
    std::filesystem::path full = std::filesystem::absolute(given, ec);
    // When no absolute path can be formed, the given text is used and still normalized below.
    if (ec) full = given;
    // Normalizing works on the text alone: "/a/b/../c.txt" becomes "/a/c.txt" and links are not
    // resolved. samePath asks the file system for those.
    return CString(platform::text::fromUtf8(full.lexically_normal().string()));
}

bool platform::ui::samePath(LPCWSTR a, LPCWSTR b) {
    const CString fa = fullPath(a), fb = fullPath(b);
    // An empty path equals nothing, not even another empty one, so untitled documents do not match
    // each other.
    if (fa.IsEmpty() || fb.IsEmpty()) return false;
    if (fa == fb) return true;
    // Two spellings of one file (a link, a folder reached twice) are the same document.
    std::error_code ec;
    // Errors, such as a file that does not exist, come back through ec and count as not the same.
    return std::filesystem::equivalent(platform::text::toUtf8(fa.str()), platform::text::toUtf8(fb.str()), ec);
}

std::vector<CString> platform::ui::filterExtensions(const CDocTemplate& docTemplate) {
    std::vector<CString> out;
    CString exts;
    if (!docTemplate.GetDocString(exts, CDocTemplate::filterExt)) return out;
    int start = 0;
    // The test includes the length itself so that the last piece, which has no semicolon after it,
    // is handled; start then passes the end and the loop stops.
    while (start <= exts.GetLength()) {
        int end = exts.Find(u';', start);
        if (end < 0) end = exts.GetLength();
        CString one = exts.Mid(start, end - start);
        one.Trim();
        // A leading star is dropped, so "*.txt; .csv" gives ".txt" and ".csv". Pieces that do not
        // start with a dot, and a dot alone, are left out.
        if (one.Left(1) == u"*") one = one.Mid(1);
        if (one.GetLength() > 1 && one.Left(1) == u".") out.push_back(one);
        start = end + 1;
    }
    return out;
}

BOOL CFileException::GetErrorMessage(CString& text) const {
    const CString name = m_strFileName.IsEmpty() ? CString(u"The file") : m_strFileName;
    switch (m_cause) {
        // With no error there is no text and the answer is FALSE; ReportSaveLoadException then
        // uses its general message.
        case none: text.Empty(); return FALSE;
        case fileNotFound: text.Format(u"%s was not found.", name.GetString()); break;
        case accessDenied: text.Format(u"%s could not be opened: access was denied.", name.GetString()); break;
        case diskFull: text.Format(u"The disk is full: %s could not be written.", m_strFileName.IsEmpty() ? u"the file" : m_strFileName.GetString()); break;
        case endOfFile: text.Format(u"%s ended before all of it was read.", name.GetString()); break;
        default: text.Format(u"%s: a file error occurred.", name.GetString()); break;
    }
    return TRUE;
}

CDocument::CDocument() {
    onCommand(ID_FILE_SAVE, [this] { OnFileSave(); });
    onCommand(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    onCommand(ID_FILE_CLOSE, [this] { OnFileClose(); });
}

void CDocument::OnFileSave() { DoFileSave(); }

void CDocument::OnFileSaveAs() { DoSave(nullptr); }

void CDocument::OnFileClose() {
    if (!SaveModified()) return;
    // The document may have deleted itself in this call, so nothing of it may be used afterwards.
    OnCloseDocument();
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

namespace {

// Throws the failure of a file that cannot be read, before anything of the document changes.
void checkReadable(LPCWSTR lpszPathName) {
    const std::filesystem::path path(platform::text::toUtf8(lpszPathName ? lpszPathName : u""));
    std::error_code ec;
    // Folders and paths whose state cannot be read also end up here and are reported as not found.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        throw CFileException(CFileException::fileNotFound, lpszPathName);
    }
    // The stream is a temporary that is closed again at once; it only tests whether the file opens
    // for reading.
    if (!std::ifstream(path, std::ios::binary)) throw CFileException(CFileException::accessDenied, lpszPathName);
}

}  // namespace

BOOL CDocument::OnOpenDocument(LPCWSTR lpszPathName) {
    // This check has its own try block because a failure here must leave the present contents and
    // the modified flag alone. From DeleteContents on, the old contents cannot be brought back.
    try {
        checkReadable(lpszPathName);
    } catch (CException& e) {
        ReportSaveLoadException(lpszPathName, &e, FALSE, 0);
        return FALSE;
    }
    DeleteContents();
    SetModifiedFlag(TRUE);  // a load that stops half-way leaves a document that differs from its file
    try {
        CArchive ar(lpszPathName, CArchive::load);
        Serialize(ar);
    } catch (CException& e) {
        ReportSaveLoadException(lpszPathName, &e, FALSE, 0);
        // A partly read document is emptied and marked unmodified, so closing it does not ask to
        // save the remains.
        DeleteContents();
        SetModifiedFlag(FALSE);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCWSTR lpszPathName) {
    try {
        CArchive ar(lpszPathName, CArchive::store);
        Serialize(ar);
    } catch (CException& e) {
        ReportSaveLoadException(lpszPathName, &e, TRUE, 0);
        return FALSE;
    }
    // The flag is cleared only after the archive has gone out of scope without an exception. The
    // path is left to DoSave, which also uses this method for copies.
    SetModifiedFlag(FALSE);
    return TRUE;
}

namespace {

// The frames that show the document's views, each once, in view order.
std::vector<HWND> documentFrames(const std::vector<CView*>& views) {
    std::vector<HWND> frames;
    for (CView* view : views) {
        CFrameWnd* frame = view->GetParentFrame();
        if (frame && std::find(frames.begin(), frames.end(), frame->GetSafeHwnd()) == frames.end())
            frames.push_back(frame->GetSafeHwnd());
    }
    return frames;
}

}  // namespace

void CDocument::OnCloseDocument() {
    // Frames are named by window so that one destroyed by another's closing is passed over.
    for (HWND hwnd : documentFrames(m_viewList)) {
        // Destroying a frame also destroys its views, which leave m_viewList. The loop therefore
        // runs over handles gathered beforehand and looks each one up again.
        if (CWnd* frame = CWnd::FromHandlePermanent(hwnd)) {
            PreCloseFrame(static_cast<CFrameWnd*>(frame));
            frame->DestroyWindow();
        }
    }
    DeleteContents();
    // Callers must treat the document as gone after this call unless they know that m_bAutoDelete
    // is off.
    if (m_bAutoDelete) delete this;
}

void CDocument::ReportSaveLoadException(LPCWSTR lpszPathName, CException* e, BOOL bSaving, UINT) {
    CString text;
    // A missing exception or an empty message falls back to a general sentence, with the
    // document's title standing in for an empty path.
    if (!e || !e->GetErrorMessage(text) || text.IsEmpty()) {
        const CString name(lpszPathName ? lpszPathName : u"");
        text.Format(bSaving ? u"Failed to save the document %s." : u"Failed to open the document %s.",
                    name.IsEmpty() ? m_strTitle.GetString() : name.GetString());
    }
    CWnd* owner = AfxGetMainWnd();
    MessageBoxW(owner ? owner->GetSafeHwnd() : nullptr, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
}

BOOL CDocument::CanCloseFrame(CFrameWnd* pFrame) {
    // Another frame still showing the document keeps it open: no question yet.
    for (CView* view : m_viewList) {
        if (view->GetParentFrame() != pFrame) return TRUE;
    }
    // Reached when pFrame holds all the views, and also when the document has none.
    return SaveModified();
}

BOOL CDocument::SaveModified() {
    // TRUE means that the caller may go on: nothing was changed, the save succeeded, or the user
    // chose No. Cancel and a failed or cancelled save give FALSE, which stops the closing.
    if (!IsModified()) return TRUE;
    CString name = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
    if (name.IsEmpty()) name = u"Untitled";
    CString question;
    question.Format(u"Save changes to %s?", name.GetString());
    CWnd* owner = AfxGetMainWnd();
    switch (MessageBoxW(owner ? owner->GetSafeHwnd() : nullptr, question, m_strTitle, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
        case IDYES:
            return DoFileSave();
        case IDNO:
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CDocument::DoFileSave() {
    if (m_strPathName.IsEmpty()) return DoSave(nullptr);
    // A read-only file (no write permission for its owner) is saved under another name; a file
    // that has gone is written again where it was.
    std::error_code ec;
    const std::filesystem::path path(platform::text::toUtf8(m_strPathName.str()));
    const auto status = std::filesystem::status(path, ec);
    // A file with mode 0444 lacks the owner's write bit, so DoSave gets null and asks for a name;
    // one with 0644 is written directly. If the status cannot be read, the save is tried at the
    // known path.
    const bool readOnly = !ec && std::filesystem::exists(status) &&
                          (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
    return DoSave(readOnly ? nullptr : m_strPathName.GetString());
}

BOOL CDocument::DoSave(LPCWSTR lpszPathName, BOOL bReplace) {
    // An empty name means that the user is asked. The suggestion is the present path or, for a
    // document without one, its title.
    CString name(lpszPathName ? lpszPathName : u"");
    if (name.IsEmpty()) {
        name = m_strPathName;
        if (name.IsEmpty()) {
            name = m_strTitle;
            const auto exts = m_pDocTemplate ? platform::ui::filterExtensions(*m_pDocTemplate) : std::vector<CString>{};
            // The first extension of the template is added unless the title already ends with it
            // in any case: with ".txt", "Untitled1" becomes "Untitled1.txt" while "notes.TXT"
            // stays.
            if (!exts.empty() && name.Right(exts.front().GetLength()).CompareNoCase(exts.front()) != 0) {
                name += exts.front();
            }
        }
        const UINT title = bReplace ? AFX_IDS_SAVEFILE : AFX_IDS_SAVEFILECOPY;
        const DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
        CWinApp* app = AfxGetApp();
        // The name serves as suggestion and as answer: what it holds after the prompt is the path
        // saved to. A cancelled prompt ends the save before any file is written.
        if (!(app ? app->DoPromptFileName(name, title, flags, FALSE, m_pDocTemplate)
                  : platform::ui::promptFileName(name, title, flags, FALSE, m_pDocTemplate, {}))) {
            return FALSE;
        }
    }
    // A copy leaves the document as modified as it was: its own file still differs.
    const BOOL wasModified = IsModified();
    if (!OnSaveDocument(name)) return FALSE;
    if (bReplace) {
        // The document takes the new path only after the file was written, so a failed save keeps
        // its old name.
        SetPathName(name, TRUE);
    } else if (wasModified) {
        SetModifiedFlag(TRUE);
    }
    return TRUE;
}

CDocument* CDocTemplate::CreateNewDocument() {
    CDocument* doc = m_pfnCreateDocument ? m_pfnCreateDocument() : nullptr;
    // Joining the list here sets the document's template pointer, through which its destructor
    // leaves the list again.
    if (doc) AddDocument(doc);
    return doc;
}

void CDocTemplate::SetDefaultTitle(CDocument* pDocument) {
    CString title;
    if (!GetDocString(title, docName) || title.IsEmpty()) title = u"Untitled";
    CString numbered;
    // The number is one above the count of new documents made so far: the first is "Untitled1"
    // when the template names no title. The caller raises the count.
    numbered.Format(u"%s%d", title.GetString(), m_nUntitledCount + 1);
    pDocument->SetTitle(numbered);
}

CDocument* CDocTemplate::OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible) {
    CDocument* doc = CreateNewDocument();
    if (!doc) return nullptr;
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    if (!frame) {
        // The destructor also takes the document off this template's list.
        delete doc;
        return nullptr;
    }
    // The handle is kept because loading may destroy the frame, after which the frame pointer
    // could not be tested.
    const HWND frameWindow = frame->GetSafeHwnd();
    BOOL made;
    if (!lpszPathName) {
        SetDefaultTitle(doc);
        made = doc->OnNewDocument();
        // A new document that failed does not use up its number.
        if (made) ++m_nUntitledCount;
    } else {
        made = doc->OnOpenDocument(lpszPathName);
        // The path, the title and the recent file entry are set only once the load has succeeded.
        if (made) doc->SetPathName(lpszPathName, TRUE);
    }
    if (!made) {
        // The frame goes before the document, so its views can still detach from a live object.
        if (CWnd* window = CWnd::FromHandlePermanent(frameWindow)) window->DestroyWindow();
        delete doc;
        return nullptr;
    }
    // The first update comes after loading, so the views start from the finished contents.
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}

CDocTemplate::Confidence CDocTemplate::MatchDocType(LPCWSTR lpszPathName, CDocument*& rpDocMatch) {
    rpDocMatch = nullptr;
    for (CDocument* doc : m_docList) {
        // An open document wins over a match by extension, and only this case fills rpDocMatch.
        if (platform::ui::samePath(doc->GetPathName(), lpszPathName)) {
            rpDocMatch = doc;
            return yesAlreadyOpen;
        }
    }
    const CString path(lpszPathName ? lpszPathName : u"");
    const int slash = path.ReverseFind(u'/');
    const int dot = path.ReverseFind(u'.');
    // The dot must lie in the file name: in "/a.b/readme" the dot is at 2 and the slash at 4, so
    // there is no extension and the answer is yesAttemptForeign.
    if (dot > slash) {
        const CString ext = path.Mid(dot);
        for (const CString& one : platform::ui::filterExtensions(*this)) {
            if (one.CompareNoCase(ext) == 0) return yesAttemptNative;
        }
    }
    return yesAttemptForeign;
}

BOOL CDocTemplate::SaveAllModified() {
    const auto docs = m_docList;  // a save may add or remove documents
    for (CDocument* doc : docs) {
        if (std::find(m_docList.begin(), m_docList.end(), doc) == m_docList.end()) continue;
        // The first refusal ends the round; documents saved before it stay saved.
        if (!doc->SaveModified()) return FALSE;
    }
    return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL) {
    // Each close removes the document from the list (its destructor does, or RemoveDocument for
    // one that is not deleted).
    const auto docs = m_docList;
    for (CDocument* doc : docs) {
        if (std::find(m_docList.begin(), m_docList.end(), doc) != m_docList.end()) doc->OnCloseDocument();
    }
}

// ---- Closing frames ----

CDocument* CFrameWnd::GetActiveDocument() {
    CView* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

void CFrameWnd::OnClose() {
    CWinApp* app = AfxGetApp();
    // Closing the main window ends the application, whichever document it shows.
    if (app && app->m_pMainWnd == this) {
        // Every document is asked, its own frames' documents among them, before anything closes.
        if (!app->SaveAllModified()) return;
        // The handle is copied first because this object may be deleted while the documents close.
        // The test below compares the pointer and does not follow it.
        const HWND self = m_hWnd;
        app->CloseAllDocuments(FALSE);
        // Closing the documents may have taken this window with it.
        if (CWnd::FromHandlePermanent(self) == this && IsWindow(self)) DestroyWindow();
        PostQuitMessage(0);
        return;
    }
    CDocument* doc = GetActiveDocument();
    if (doc && !doc->CanCloseFrame(this)) return;
    // A document that does not delete itself skips this part: only the frame closes and the
    // document stays.
    if (doc && doc->m_bAutoDelete) {
        bool otherFrame = false;
        for (CView* view : doc->GetViews()) {
            if (view->GetParentFrame() != this) otherFrame = true;
        }
        // The last frame of the document: closing the document closes the frame.
        if (!otherFrame) {
            // OnCloseDocument runs PreCloseFrame and destroys this window itself, so the frame
            // object may be gone and the method must return without touching members.
            doc->OnCloseDocument();
            return;
        }
    }
    // Here the document lives on, shown in another frame or kept because it does not delete
    // itself, so only this frame is announced and destroyed.
    if (doc) doc->PreCloseFrame(this);
    DestroyWindow();
}
