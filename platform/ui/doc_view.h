// The document, view and frame bases: a frame offers a command to its active view (which offers it
// to its document), then handles it itself, then offers it to the application. Views and frames
// live on the heap and delete themselves once their window is gone. A document template makes
// frames with their views from run-time classes (classes that create objects by name), so that
// the classes can be swapped per kind of view. UI thread only.
#pragma once

#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/wnd.h"

class CControlBar;
class CDC;
class CDockBar;
class CDocTemplate;
class CMenuBarWnd;
class CDocument;
class CFrameWnd;
class CView;

// The base of hint objects passed with document updates.
class CObject {
public:
    virtual ~CObject() = default;
};

// A class that creates window objects by name. Instances are static objects; each registers
// itself by name when constructed and stays registered for the life of the process.
struct CRuntimeClass {
    using Factory = CWnd* (*)();
    CRuntimeClass(const char* name, Factory create);
    const char* m_lpszClassName;
    Factory m_pfnCreateObject;

    // A new object, or nullptr when the class cannot create objects.
    CWnd* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    // The registered class of that name, or nullptr.
    static const CRuntimeClass* FromName(const char* name);
};

// The base of the framework's exceptions. A document's load and save report failures by
// throwing one (by value, caught by reference); the document road turns it into a message.
class CException {
public:
    virtual ~CException() = default;
    // The text to show; FALSE (and an empty text) when the exception has none.
    virtual BOOL GetErrorMessage(CString& text) const {
        text.Empty();
        return FALSE;
    }
};

// A failed file operation: a cause code of the thrower's and the file concerned.
class CFileException : public CException {
public:
    enum { none = 0, genericException = 1, fileNotFound = 2, accessDenied = 5, diskFull = 14, endOfFile = 15 };
    CFileException(int cause = none, LPCWSTR fileName = nullptr) : m_cause(cause), m_strFileName(fileName) {}
    // A text for the cause that names the file; FALSE for cause none.
    BOOL GetErrorMessage(CString& text) const override;
    int m_cause;
    CString m_strFileName;
};

// A file being loaded or stored by a document. Documents read or write the file themselves,
// by its path: saving writes a temporary file that replaces the target only once complete.
class CArchive {
public:
    enum Mode { store = 0, load = 1 };
    CArchive(LPCWSTR path, Mode mode) : m_strPathName(path), m_mode(mode) {}
    BOOL IsLoading() const { return m_mode == load; }
    BOOL IsStoring() const { return m_mode == store; }
    const CString& GetPathName() const { return m_strPathName; }

private:
    CString m_strPathName;
    Mode m_mode;
};

// Passed to a frame (and through WM_CREATE to its view) while a frame and its view are made.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

// Framework message that asks every view of a new frame for its initial update.
inline constexpr UINT WM_INITIALUPDATE = 0x0364;
// Framework message a frame's layout sends to its other child windows before it places its
// first view: lParam points to a SIZEPARENTPARAMS whose rectangle is what is left of the client
// area. A child that takes a band of it moves the rectangle's edge (and itself when `move`).
inline constexpr UINT WM_SIZEPARENT = 0x0361;
struct SIZEPARENTPARAMS {
    RECT rect;
    BOOL move;
};
// The pane identifier of a frame's first view.
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
// Frame style: the frame's caption shows its document's title. Document templates make their
// frames with it.
inline constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

// A document handles its own file commands: ID_FILE_SAVE (DoFileSave), ID_FILE_SAVE_AS
// (DoSave with no path) and ID_FILE_CLOSE (the save question, then OnCloseDocument).
class CDocument : public CCmdTarget {
public:
    CDocument();
    // Views still attached forget their document.
    ~CDocument() override;

    const CString& GetTitle() const { return m_strTitle; }
    // Also brings the captions of the frames showing the document up to date.
    virtual void SetTitle(LPCWSTR title);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    void SetDocTemplate(CDocTemplate* pTemplate) { m_pDocTemplate = pTemplate; }

    // The file the document belongs to (empty until saved or opened), kept as a full, normal
    // path (platform::ui::fullPath); setting it makes the title the file's name and, with
    // addToMRU, offers it to the application's recent files.
    const CString& GetPathName() const { return m_strPathName; }
    virtual void SetPathName(LPCWSTR path, BOOL addToMRU = TRUE);

    // The modified flag: set by edits, cleared by a new document, a load and a save.
    virtual BOOL IsModified() { return m_bModified; }
    virtual void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

    // Empties the document before a new or opened one is built and when it closes.
    virtual void DeleteContents() {}
    // Reads (ar.IsLoading()) or writes the file of the archive; failures throw a CException.
    virtual void Serialize(CArchive& ar) { (void)ar; }
    // A new, empty, unmodified document.
    virtual BOOL OnNewDocument();
    // DeleteContents, then Serialize from the file; a thrown failure is reported
    // (ReportSaveLoadException) and answers FALSE with the document emptied again. A file that
    // is missing or cannot be read is reported before the document changes.
    virtual BOOL OnOpenDocument(LPCWSTR lpszPathName);
    // Serialize to the file; clears the modified flag on success. A thrown failure is reported and
    // answers FALSE.
    virtual BOOL OnSaveDocument(LPCWSTR lpszPathName);
    // Closes every frame showing the document, empties it and deletes it.
    virtual void OnCloseDocument();
    // Shows why a load or save failed: the exception's text, else a text naming the file.
    virtual void ReportSaveLoadException(LPCWSTR lpszPathName, CException* e, BOOL bSaving, UINT nIDPDefault);
    // Whether a frame showing the document may close: the last one asks to save first.
    virtual BOOL CanCloseFrame(CFrameWnd* pFrame);
    // Asks to save a modified document (Yes saves, No discards, Cancel keeps it open); TRUE when
    // the document may go.
    virtual BOOL SaveModified();
    // Saves to the path, or to a path the user chooses when null (Save As); with bReplace the
    // document takes the new path, without it (a copy) the document stays as modified as it
    // was. TRUE when saved; a failed save keeps the path.
    virtual BOOL DoSave(LPCWSTR lpszPathName, BOOL bReplace = TRUE);
    // Saves to the document's own path, or asks for one when it has none or it is read-only.
    virtual BOOL DoFileSave();
    // Called before a frame of the document closes.
    virtual void PreCloseFrame(CFrameWnd* pFrame) { (void)pFrame; }
    // The accelerators of the document's frames, or null for the frame's own.
    virtual HACCEL GetDefaultAccelerator() { return nullptr; }
    // When TRUE (the default) OnCloseDocument deletes the document.
    BOOL m_bAutoDelete = TRUE;

    // Views in the order they were attached.
    const std::vector<CView*>& GetViews() const { return m_viewList; }
    void AddView(CView* pView);
    void RemoveView(CView* pView);
    // Calls OnUpdate of every view but the sender.
    void UpdateAllViews(CView* pSender, LPARAM lHint = 0, CObject* pHint = nullptr);

protected:
    void OnFileSave();
    void OnFileSaveAs();
    void OnFileClose();

private:
    CString m_strTitle;
    CString m_strPathName;
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> m_viewList;
    BOOL m_bModified = FALSE;
};

// A view joins the document of its create context in WM_CREATE; a derived view that registers
// its own WM_CREATE handler replaces that and joins the document itself (CDocument::AddView).
class CView : public CWnd {
public:
    CView();
    // Leaves its document.
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    void SetDocument(CDocument* pDocument) { m_pDocument = pDocument; }
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    // Paints the view (from WM_PAINT, into the paint DC).
    virtual void OnDraw(CDC* pDC);
    // The document changed; the base repaints the whole view.
    virtual void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint);
    // Once, after the frame with its views is made; the base calls OnUpdate(nullptr, 0, nullptr).
    virtual void OnInitialUpdate();
    // The frame made this view active or another one.
    virtual void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView);
    // A scroll request (scroll-bar code in the low byte for horizontal, the high byte for
    // vertical, 0xFF for none); TRUE when the view scrolled. The base has nothing to scroll.
    virtual BOOL OnScroll(UINT, UINT, BOOL) { return FALSE; }

protected:
    void PostNcDestroy() override;
    CDocument* m_pDocument = nullptr;
};

// A view whose drawing may be larger than its window; only the scroll sizes are kept.
class CScrollView : public CView {
public:
    void SetScrollSizes(SIZE total) { m_totalSize = total; }
    SIZE GetTotalSize() const { return m_totalSize; }

private:
    SIZE m_totalSize{0, 0};
};

class CFrameWnd : public CWnd {
public:
    CFrameWnd();
    // Bars that outlive the frame forget it.
    ~CFrameWnd() override;
    CView* GetActiveView() const;
    void SetActiveView(CView* pViewNew, BOOL bNotify = TRUE);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    // Creates the frame window (a top-level window owned by pParentWnd) and, through the
    // context, its view. FALSE when either cannot be made; the object has then deleted itself,
    // so the caller must not touch it again.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext);
    // Makes the view of the context as the frame's first pane.
    CWnd* CreateView(CCreateContext* pContext, UINT nID = AFX_IDW_PANE_FIRST);
    // Asks every view for its initial update and the caption for its title, then shows and
    // activates the frame when visible.
    virtual void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);
    // Brings the caption up to date (bAddToTitle: a title is asked for). A top-level frame keeps
    // its caption.
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle) { (void)bAddToTitle; }
    // Shows the frame (nCmdShow -1: SW_SHOW) and brings it to the top.
    virtual void ActivateFrame(int nCmdShow = -1);
    // The document of the active view, or nullptr.
    virtual CDocument* GetActiveDocument();
    // WM_CLOSE. The main window asks every document (SaveAllModified), closes them all, goes
    // and posts WM_QUIT. Another frame asks its active document (CanCloseFrame); the last
    // frame of a document closes the document (OnCloseDocument).
    virtual void OnClose();

    // The menu shown in the frame's menu bar (a child window across the top of the client area)
    // and the frame's own menu, which SetMenu sets and shows; handles are owned by the caller.
    // Before a popup of the bar opens its items are enabled and checked through the frame's
    // update route (m_bAutoMenuEnable: an item without a handler is greyed). Alt with an item's
    // mnemonic opens that popup; Left and Right move between popups; a chosen item sends
    // WM_COMMAND to the frame.
    HMENU GetMenu() const;
    void SetMenu(HMENU menu);
    HMENU m_hMenuDefault = nullptr;
    BOOL m_bAutoMenuEnable = TRUE;
    // Lays the bar out again and repaints it after its menu changed.
    void DrawMenuBar();
    // Shows hMenuAlt in the bar, or the frame's own menu when it is null.
    virtual void OnUpdateFrameMenu(HMENU hMenuAlt);
    CMenuBarWnd* GetMenuBar() const { return m_pMenuBar; }

    // Key messages go through the accelerator table before they are dispatched; a matching
    // command runs (WM_COMMAND to the frame) unless its update rule disables it, in which case
    // OnDisabledAccelerator hears of it and the key is swallowed.
    HACCEL GetAccelerators() const { return m_hAccelTable; }
    void SetAccelerators(HACCEL accel) { m_hAccelTable = accel; }
    // Keys a frame keeps before its table (none by default). An MDI frame gives its active
    // child's keys the first chance on a key typed anywhere in the main window, so that they do
    // not depend on which of the main window's windows has the focus.
    virtual HACCEL GetOwnAccelerators() const { return nullptr; }
    // Runs the command of the own keys' entry matching the key (to this frame); FALSE when none.
    BOOL TranslateOwnKeys(MSG* pMsg);
    BOOL PreTranslateMessage(MSG* pMsg) override;
    virtual void OnDisabledAccelerator(UINT) {}

    // Docking. EnableDocking makes a dock bar (AFX_IDW_DOCKBAR_*) for each side asked for, which
    // RecalcLayout lays out around the client area together with the bars placed directly in the
    // frame (the status bar); the view or MDI client gets what is left. DockControlBar puts a bar
    // into a dock bar (the first one its dock style allows when nDockBarID is 0) at a screen
    // rectangle's row and position, or on a new row; FloatControlBar moves it into a mini frame
    // at a screen point. Bars hidden or shown with bDelay are laid out at the next idle time.
    void EnableDocking(DWORD dwDockStyle);
    void DockControlBar(CControlBar* pBar, UINT nDockBarID = 0, const RECT* lpRect = nullptr);
    void FloatControlBar(CControlBar* pBar, POINT point, DWORD dwStyle = 0x2000 /* CBRS_ALIGN_TOP */);
    void ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay);
    CControlBar* GetControlBar(UINT nID) const;
    virtual void RecalcLayout(BOOL bNotify = TRUE);
    void DelayRecalcLayout() { m_bDelayedLayout = true; }
    // Bar state: which bars are shown, where each is docked or floats, as a length-checked binary
    // record under the section of the bar-state key (platform::ui::setBarStateKey). A damaged
    // record changes nothing; bars the record names that the frame lacks are skipped.
    BOOL SaveBarState(LPCWSTR lpszProfileName) const;
    BOOL LoadBarState(LPCWSTR lpszProfileName);
    // Bars of this frame in creation order (kept by the bars themselves).
    std::vector<CControlBar*> m_listControlBars;
    // The mini frame class of floating bars; nullptr for CMiniDockFrameWnd.
    const CRuntimeClass* m_pFloatingFrameClass = nullptr;

    // Modal state: while the count is above 0 the frame window is disabled.
    void BeginModalState();
    void EndModalState();
    int GetModalCount() const { return m_nModalCount; }

protected:
    void PostNcDestroy() override;
    virtual BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext);
    // Marks this frame as the last activated one (see lastActivatedFrame).
    void NoteActivated();
    // The idle pass: delayed layout and the update of floating bars (which are not the frame's
    // descendants).
    virtual void OnIdleUpdateCmdUI();
    // Runs the accelerator of the table that matches the key message, as PreTranslateMessage
    // describes; TRUE when the message was an accelerator.
    BOOL TranslateFrameAccelerator(HACCEL table, MSG* pMsg);

    HACCEL m_hAccelTable = nullptr;

private:
    void initBarHandlers();

    HWND m_hActiveView = nullptr;
    CMenuBarWnd* m_pMenuBar = nullptr;
    bool m_bDelayedLayout = false;
    bool m_bInLayout = false;
    int m_nModalCount = 0;
};

// A template that makes frames with a view for documents of one kind.
class CDocTemplate : public CCmdTarget {
public:
    CDocTemplate(UINT nIDResource, const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass);
    // Its documents forget it.
    ~CDocTemplate() override;

    UINT GetResourceId() const { return m_nIDResource; }
    const CRuntimeClass* m_pFrameClass;

    // The template's strings, separated by '\n': window title, document name, new-file name,
    // filter name, filter extension (".qzp"), and more that callers may add.
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt };
    void SetDocStrings(LPCWSTR strings) { m_strDocStrings = strings ? strings : u""; }
    // FALSE (and out empty) when the string is missing or empty.
    virtual BOOL GetDocString(CString& out, int index) const;
    const CRuntimeClass* m_pViewClass;

    // How well a file suits the template: one of its documents has the path already, the
    // extension is one of the filter extension's (".qzp;.mid" may list several), or it may be tried.
    enum Confidence { noAttempt, maybeAttemptForeign, maybeAttemptNative, yesAttemptForeign, yesAttemptNative, yesAlreadyOpen };
    virtual Confidence MatchDocType(LPCWSTR lpszPathName, CDocument*& rpDocMatch);
    // Asks every document of the template to save (SaveModified) in order; FALSE at the first
    // refusal, the later ones unasked.
    virtual BOOL SaveAllModified();
    // Closes every document of the template (OnCloseDocument).
    virtual void CloseAllDocuments(BOOL bEndSession);

    void AddDocument(CDocument* pDoc);
    void RemoveDocument(CDocument* pDoc);
    const std::vector<CDocument*>& GetDocuments() const { return m_docList; }

    // Makes the template's kind of document and adds it to the template; nullptr when the
    // template has no document factory. Derived templates may make their documents themselves.
    using DocumentFactory = CDocument* (*)();
    void SetDocumentFactory(DocumentFactory factory) { m_pfnCreateDocument = factory; }
    virtual CDocument* CreateNewDocument();
    // A new document with its frame and view: opened from the file, or new and titled when the
    // path is null. nullptr when any step fails; nothing made is left behind.
    virtual CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE);
    // Titles a new document with the document name and a number counting up from 1.
    virtual void SetDefaultTitle(CDocument* pDocument);

    // A new frame (with its view) for the document, or nullptr. pOther is accepted for the
    // callers' sake.
    virtual CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther);
    virtual void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible = TRUE);

private:
    CString m_strDocStrings;
    UINT m_nIDResource;
    std::vector<CDocument*> m_docList;
    DocumentFactory m_pfnCreateDocument = nullptr;
    int m_nUntitledCount = 0;
};

class CMultiDocTemplate : public CDocTemplate {
public:
    using CDocTemplate::CDocTemplate;
    // The menu and accelerators its MDI child frames bring to the main frame while active
    // (handles owned by the caller; null: the main frame's own).
    HMENU m_hMenuShared = nullptr;
    HACCEL m_hAccelTable = nullptr;
};

namespace platform::ui {
// The path made absolute and normal ("a/../b" is "b"); empty for null or empty.
CString fullPath(LPCWSTR path);
// Whether two paths name one file: equal once full, or the same file on disk.
bool samePath(LPCWSTR a, LPCWSTR b);
// The template's filter extensions in order, each with its dot (".qzp;*.mid" gives ".qzp", ".mid").
std::vector<CString> filterExtensions(const CDocTemplate& docTemplate);
// The frame that was activated last and still exists (an MDI child when a child was activated
// in the MDI client, else a top-level frame), or nullptr.
CFrameWnd* lastActivatedFrame();
}  // namespace platform::ui
