// The play list's window: an MDI child frame with a small toolbar around a view that holds an
// owner-drawn list with one row per entry and a final end row. The view edits the list (add,
// remove, drag to move or copy, dropped project files, the pause of an entry) and plays it: the
// transport tells it when playback starts and ends (PlayListTransportEvent), and it opens the
// next project, waits as the entry asks, starts playback again and closes the finished project.
// While the view exists single-document mode and per-project audio are suspended.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/doc_view.h"
#include "platform/ui/mdi.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/wnd.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/shell/play_list_doc.h"

class CPlayListView;
class CPlayListDropTarget;

// The list of the view: rows carry no text; the view draws them. Dragging a row moves it, with
// Ctrl copies it.
class CPlayListBox : public CWnd {
public:
    static constexpr UINT kId = 0xE901;
    enum EDragMode : std::int32_t { kNoDrag = 0, kMove = 1, kCopy = 2 };

    explicit CPlayListBox(CPlayListView* view) : m_view(view) {}
    BOOL CreateList(CWnd* parent);
    int GetCurSel() const;
    void SetCurSel(int row);
    int GetCount() const;
    EDragMode GetDragMode() const { return m_dragMode; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnButtonUp();
    void CancelDrag();
    CPlayListView* m_view;
    EDragMode m_dragMode = kNoDrag;
    std::int32_t m_dragSource = 0;
};

class CPlayListView : public CView {
public:
    CPlayListView();
    ~CPlayListView() override;

    CPlayListDoc* GetPlayList() const { return dynamic_cast<CPlayListDoc*>(GetDocument()); }
    CPlayListBox& GetList() { return m_list; }
    BOOL IsShowFullPath() const { return m_showFullPath; }
    BOOL IsStayOnTop() const { return m_stayOnTop; }

    // FALSE when the row is selected already or not a row; else selects it.
    BOOL SelectIndex(std::int32_t row);
    void RefillList();
    BOOL InsertSongAtSelection(const CPlayListDoc::CSong& song, BOOL refill);
    BOOL RemoveSelected();
    void PlaySelected();
    // 0 go on, 2 stop.
    int WaitBeforeSong(const CPlayListDoc::CSong& song, BOOL fromPlaying);
    // Adds the files of a drop (project files only) before the selected row.
    void AddDroppedFiles(const std::vector<CString>& files);
    // Brings the list's frame back to the front, with stay on top.
    void ReactivateFrame();

    void OnPlay();
    void OnAddSong();
    void OnSetDelay();
    void OnShowFullPath();
    void OnStayOnTop();

    void OnInitialUpdate() override;
    void OnUpdate(CView* pSender, LPARAM lHint, CObject* pHint) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Whether a dropped file's extension is one the list takes (any letter case).
    static bool IsListedFileType(const CString& path);

private:
    int OnCreate();
    void DrawRow(const DRAWITEMSTRUCT* dis);
    CPlayListBox m_list;
    BOOL m_showFullPath = FALSE;
    BOOL m_stayOnTop = FALSE;
    std::unique_ptr<CPlayListDropTarget> m_drop;
};

// The pause of one entry: none, wait for OK, or a countdown whose seconds are typed only when
// chosen.
class CPlayListDelayDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 276;
    static constexpr int kNoPause = 1330, kConfirm = 1331, kCountdown = 1332, kSeconds = 1019;
    CPlayListDelayDlg(const CPlayListDoc::CSong& song, CWnd* parent);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    CPlayListDoc::CSong::EDelayMode GetMode() const { return m_mode.Get(); }
    std::int32_t GetSeconds() const { return m_seconds.Get(); }

private:
    CPropEnum<CPlayListDoc::CSong::EDelayMode> m_mode;
    CPropInt m_seconds;
};

class CPlayListViewFrame : public CMDIChildWnd {
public:
    static constexpr UINT kToolbarId = 405;
    CPlayListViewFrame();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ApplyPlacement(WINDOWPLACEMENT placement);
    CToolBar& GetToolBar() { return m_toolBar; }

private:
    CToolBar m_toolBar;
};

// The one live play list view, or null.
extern CPlayListView* g_pPlayListView;
extern BOOL g_bPlayListStarting;
extern BOOL g_bPlayListPreloading;
extern BOOL g_bPlayListNextDeferred;

// What the transport tells the list: 0 about to play a listed project, 1 playback started, 2
// engine poll, 3 playback ended, 4 stop the list. FALSE without a list in use.
BOOL PlayListTransportEvent(int event);

// The MDI child frames of the document's views, from the bottom-most to the top-most.
void CollectDocFramesInZOrder(CDocument* doc, std::vector<CMDIChildWnd*>& frames);
// Puts the frames still alive on top, in the array's order.
void RestoreFrameOrder(const std::vector<CMDIChildWnd*>& frames);

class CSeq;
// The transport is about to play the project: when the play list names it, its row is
// selected and the list is told event 0. TRUE when the list accepted it.
BOOL PlayListAboutToPlay(CSeq* seq);
