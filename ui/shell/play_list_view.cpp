/*
 * Shows the play list in an owner-drawn list box and runs it against the transport. The list box
 * turns mouse and keys into edits, the view applies them to the document and shifts its playing
 * and next positions, and the frame keeps the window's placement in the registry. During playback
 * control comes from PlayListTransportEvent, which finds the view through a global pointer and
 * then starts, preloads, advances or ends the list. The list box carries one row more than the
 * document has entries, the end row, so row numbers must be checked against the document before
 * use. All of it shares the document's m_playing and m_current.
 */
#include "ui/shell/play_list_view.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/engine_state.h"
#include "model/seq/seq_services.h"
#include "platform/system/clock.h"
#include "platform/ui/cdc.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/ole_drop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/percent_done.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/transport_commands.h"
#include "ui/shell/view_frames.h"

// Set by the view's constructor and cleared by its destructor. The transport's entry points below
// take null to mean that there is no list.
CPlayListView* g_pPlayListView = nullptr;
// TRUE while NextEntry starts playback itself, so that the start event does not take the entry
// from the selection again.
BOOL g_bPlayListStarting = FALSE;
// TRUE while event 1 opens the next project. NextEntry does no work in that time.
BOOL g_bPlayListPreloading = FALSE;
// Remembers that the next entry was asked for during the preload. Event 1 carries it out once when
// the preload is done.
BOOL g_bPlayListNextDeferred = FALSE;

namespace {

constexpr const WCHAR* kSettingsKey = u"Play List view";
constexpr const WCHAR* kShowFullPathValue = u"ShowFullPath";
constexpr const WCHAR* kStayOnTopValue = u"StayOnTop";
constexpr const WCHAR* kLayoutValue = u"Layout";

// Strings of the list.
constexpr UINT kIdsPlayingMark = 16469;
constexpr UINT kIdsCurrentMark = 16470;
constexpr UINT kIdsAddFilter = 16765;
constexpr UINT kIdsAddDefaultExt = 16766;
constexpr UINT kIdsAddTitle = 16767;
constexpr UINT kIdsCountdown = 16777;
constexpr UINT kIdsSecondsPause = 16783;
constexpr UINT kIdsConfirmPause = 16784;
constexpr UINT kIdsEndRow = 16785;
constexpr UINT kIdsConfirmText = 16793;
constexpr UINT kIdsNoMemory = 17146;
constexpr UINT kCursorMove = 1342;
constexpr UINT kCursorCopy = 1343;

constexpr UINT kListStopCommand = ID_TRANSPORT_STOP;
constexpr UINT kListPlayCommand = ID_TRANSPORT_PLAY;

// A missing string becomes empty text, so callers can draw or measure the result without a null
// check.
CString Res(UINT id) {
    LPCWSTR s = LoadResString(id);
    return CString(s ? s : u"");
}

// The command is posted rather than sent, so it runs from the message loop after the present
// handler has returned.
void PostToMainFrame(UINT command) {
    if (CQuorvaneApp* app = GetQuorvaneApp())
        if (CFrameWnd* main = app->GetMainFrame())
            ::PostMessageW(main->m_hWnd, WM_COMMAND, command, 0);
}

// The parts of a path as the rows show them: folder (with the drive, none here), file name and
// extension.
struct PathParts {
    CString folder, name, extension;
};

// "/songs/a.b.wrk" splits into "/songs/", "a.b" and ".wrk"; the extension keeps its dot. Without a
// slash ReverseFind gives -1, so the folder takes 0 characters and the file name starts at 0. Dots
// in folder names do no harm, because the dot is sought in the file part alone.
PathParts SplitPath(const CString& path) {
    PathParts p;
    const int slash = path.ReverseFind(u'/');
    p.folder = path.Left(slash + 1);
    const CString file = path.Mid(slash + 1);
    const int dot = file.ReverseFind(u'.');
    if (dot < 0) {
        p.name = file;
    } else {
        p.name = file.Left(dot);
        p.extension = file.Mid(dot);
    }
    return p;
}

}  // namespace

// Files dragged onto the view from the desktop.
class CPlayListDropTarget : public COleDropTarget {
public:
    explicit CPlayListDropTarget(CPlayListView* view) : m_view(view) {}
    // Any list of files is welcomed while hovering. Their types are looked at when they are
    // dropped.
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD, POINT) override {
        std::vector<CString> files;
        return data && data->GetFileList(&files) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keys, POINT at) override {
        return OnDragEnter(wnd, data, keys, at);
    }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, POINT) override {
        std::vector<CString> files;
        if (!data || !data->GetFileList(&files))
            return FALSE;
        // The drop counts as taken even if no file in it is of a listed type.
        m_view->AddDroppedFiles(files);
        return TRUE;
    }

private:
    // Not owned. The view owns this target and revokes it in WM_DESTROY, so the pointer does not
    // outlive the view.
    CPlayListView* m_view;
};

// -- frames in z-order ---------------------------------------------------------------------

void CollectDocFramesInZOrder(CDocument* doc, std::vector<CMDIChildWnd*>& frames) {
    // Cleared before the first early return, so a caller's old frames never survive a call that
    // finds nothing.
    frames.clear();
    if (!doc)
        return;
    std::vector<CMDIChildWnd*> mine;
    for (CView* view : doc->GetViews()) {
        // Climbs from each view to its nearest MDI child frame. Several views can share one frame,
        // hence the check for duplicates.
        for (CWnd* w = view ? CWnd::FromHandle(::GetParent(view->m_hWnd)) : nullptr; w;
             w = CWnd::FromHandle(::GetParent(w->m_hWnd))) {
            if (auto* child = dynamic_cast<CMDIChildWnd*>(w)) {
                if (std::find(mine.begin(), mine.end(), child) == mine.end())
                    mine.push_back(child);
                break;
            }
        }
    }
    CQuorvaneApp* app = GetQuorvaneApp();
    auto* main = app ? dynamic_cast<CMDIFrameWnd*>(app->GetMainFrame()) : nullptr;
    if (!main || !main->m_hWndMDIClient)
        return;
    // Windows walks the MDI client's children from the top down. Inserting each hit at the front
    // turns this round, giving the bottom frame first, which is the order RestoreFrameOrder needs.
    for (HWND h = ::GetWindow(main->m_hWndMDIClient, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        auto* child = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(h));
        if (child && std::find(mine.begin(), mine.end(), child) != mine.end())
            frames.insert(frames.begin(), child);
    }
}

// Each frame is put on top of the ones before it, so the last in the vector ends uppermost: C, B,
// A leaves A in front. The activation is not changed.
void RestoreFrameOrder(const std::vector<CMDIChildWnd*>& frames) {
    for (CMDIChildWnd* frame : frames) {
        // Windows may have been destroyed between collecting and restoring, so each handle is
        // tested again.
        if (!frame || !::IsWindow(frame->m_hWnd))
            continue;
        ::SetWindowPos(frame->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// -- the list box --------------------------------------------------------------------------

BOOL CPlayListBox::CreateList(CWnd* parent) {
    // The box is owner-drawn without LBS_HASSTRINGS, so its rows hold no text and DrawRow takes
    // everything from the document. LBS_NOTIFY is what makes the box report double clicks to the
    // view.
    constexpr DWORD kStyles = WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                              LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | 0x1000 /* LBS_DISABLENOSCROLL */;
    // Created with no size, as the view's WM_SIZE stretches it over the client area. Creation
    // already sends WM_MEASUREITEM to the parent.
    HWND list = ::CreateWindowExW(WS_EX_CLIENTEDGE, u"LISTBOX", u"", kStyles, 0, 0, 0, 0, parent->m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kId)), nullptr, nullptr);
    return list && SubclassWindow(list);
}

// Without a window the answer is -1, the same value as LB_ERR for no selection, so callers test
// one case.
int CPlayListBox::GetCurSel() const {
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0)) : -1;
}

void CPlayListBox::SetCurSel(int row) {
    if (m_hWnd)
        ::SendMessageW(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

// Counts the end row too: a document with 4 entries shows 5 rows.
int CPlayListBox::GetCount() const {
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)) : 0;
}

// The selection has followed the pointer during the drag, so it is put back on the row where the
// drag began.
void CPlayListBox::CancelDrag() {
    if (m_dragMode == kNoDrag)
        return;
    ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
    SetCurSel(m_dragSource);
    m_dragMode = kNoDrag;
}

void CPlayListBox::OnButtonUp() {
    // The mode is taken over and cleared first, so every early return below leaves no drag
    // pending.
    const EDragMode mode = m_dragMode;
    m_dragMode = kNoDrag;
    if (mode == kNoDrag)
        return;
    ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
    CPlayListDoc* doc = m_view->GetPlayList();
    CPlayListDoc::CSong* source = doc ? doc->GetSong(m_dragSource) : nullptr;
    if (!source)
        return;
    // A copy is needed, because RemoveSelected deletes the entry that the pointer refers to.
    const CPlayListDoc::CSong song = *source;
    std::int32_t from = m_dragSource;
    std::int32_t target = GetCurSel();
    if (mode == kMove) {
        // The entry goes in before the target row, so dropping it on itself or on the row after it
        // would not change the order.
        if (target == from || target == from + 1)
            return;
        if (!m_view->InsertSongAtSelection(song, TRUE))
            return;
        // Move B in A B C D onto D (from 1, target 3): inserting gives A B C B D, row 1 goes, and
        // target drops to 2, where B now is. Move D onto B (from 3, target 1): inserting gives A D
        // B C D and pushes the source to row 4, which goes, while target stays 1.
        if (target < from)
            ++from;
        SetCurSel(from);
        m_view->RemoveSelected();
        if (from < target)
            --target;
        // Copying removes nothing, so the new entry is already at the target row. Dropping on the
        // end row appends.
        SetCurSel(target);
    } else if (target != from) {
        if (m_view->InsertSongAtSelection(song, TRUE))
            SetCurSel(target);
    }
}

LRESULT CPlayListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN: {
            // The base class handles the press first, so that the selection read below is the row
            // just pressed.
            const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
            ::SetCapture(m_hWnd);
            m_dragMode = kNoDrag;
            m_dragSource = GetCurSel();
            return r;
        }
        case WM_MOUSEMOVE: {
            if (::GetCapture() != m_hWnd || !(wParam & MK_LBUTTON))
                break;
            // The selection follows the pointer while the button is held.
            const int height = std::max(1, static_cast<int>(::SendMessageW(m_hWnd, LB_GETITEMHEIGHT, 0, 0)));
            const int top = static_cast<int>(::SendMessageW(m_hWnd, LB_GETTOPINDEX, 0, 0));
            // With top row 4, height 16 and y 40 the row is 4 + 2 = 6. The pointer is captured and
            // may lie outside the box, even at a negative y, so the result is held to the existing
            // rows.
            const int row = std::clamp(top + GET_Y_LPARAM(lParam) / height, 0, std::max(0, GetCount() - 1));
            if (row != GetCurSel())
                SetCurSel(row);
            const int endRow = GetCount() - 1;
            // A drag starts when the selection first leaves the pressed row, and not while the
            // transport runs. The end row holds no entry and cannot be dragged. Ctrl is read at
            // this moment alone, so pressing or releasing it later does not change the mode.
            if (m_dragMode == kNoDrag && !IsTransportRunning() && GetCurSel() != m_dragSource &&
                m_dragSource != endRow && m_dragSource >= 0) {
                m_dragMode = (wParam & MK_CONTROL) ? kCopy : kMove;
                ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(m_dragMode == kCopy ? kCursorCopy : kCursorMove)));
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
            if (::GetCapture() == m_hWnd)
                ::ReleaseCapture();
            OnButtonUp();
            return r;
        }
        // Windows sends this when something else, such as a dialog, takes over input. The drag is
        // dropped without an edit.
        case WM_CANCELMODE: {
            const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
            CancelDrag();
            return r;
        }
        case WM_KEYDOWN:
            switch (static_cast<int>(wParam)) {
                case VK_RETURN: m_view->PlaySelected(); return 0;
                case VK_ESCAPE: CancelDrag(); return 0;
                case VK_INSERT: m_view->OnAddSong(); return 0;
                case VK_DELETE: m_view->RemoveSelected(); return 0;
                default: break;
            }
            break;
        // Asks for all keys, since dialog-style key handling could otherwise take Enter and Escape
        // before the cases above see them.
        case WM_GETDLGCODE: return CWnd::WindowProc(message, wParam, lParam) | DLGC_WANTALLKEYS;
        default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// -- the view ------------------------------------------------------------------------------

CPlayListView::CPlayListView() : m_list(this) {
    g_pPlayListView = this;
    // Projects the list opens keep their saved placement.
    SetPlacementCascade(FALSE);
    // The command both starts and stops, as OnPlay looks at the transport. It therefore stays
    // enabled while running, even if the list is no longer in use.
    onCommand(ID_TRANSPORT_PLAY, [this] { OnPlay(); });
    onUpdateCommandUI(ID_TRANSPORT_PLAY, [this](CCmdUI* ui) {
        CPlayListDoc* doc = GetPlayList();
        const BOOL running = IsTransportRunning();
        ui->Enable(running || (doc && doc->IsInUse() && doc->GetCount() > 0));
        ui->SetCheck(running ? 1 : 0);
    });
    onCommand(ID_PLAYLIST_ADD, [this] { OnAddSong(); });
    onCommand(ID_PLAYLIST_REMOVE, [this] { RemoveSelected(); });
    onCommand(ID_PLAYLIST_SET_DELAY, [this] { OnSetDelay(); });
    // The end row can be selected but has no entry, so the comparison uses the document's count
    // and not that of the box.
    const auto songCommand = [this](CCmdUI* ui) {
        CPlayListDoc* doc = GetPlayList();
        const int row = m_list.GetCurSel();
        ui->Enable(doc && row >= 0 && row < doc->GetCount());
    };
    onUpdateCommandUI(ID_PLAYLIST_REMOVE, songCommand);
    onUpdateCommandUI(ID_PLAYLIST_SET_DELAY, songCommand);
    onCommand(ID_PLAYLIST_FULL_PATH, [this] { OnShowFullPath(); });
    onUpdateCommandUI(ID_PLAYLIST_FULL_PATH, [this](CCmdUI* ui) { ui->SetCheck(m_showFullPath ? 1 : 0); });
    onCommand(ID_PLAYLIST_STAY_ON_TOP, [this] { OnStayOnTop(); });
    onUpdateCommandUI(ID_PLAYLIST_STAY_ON_TOP, [this](CCmdUI* ui) { ui->SetCheck(m_stayOnTop ? 1 : 0); });
}

CPlayListView::~CPlayListView() {
    // The pointer is cleared only if it still names this view, so a view created since keeps its
    // registration.
    if (g_pPlayListView == this)
        g_pPlayListView = nullptr;
    SetPlacementCascade(TRUE);
}

// The comparison ignores case and includes the dot: "a.mid" passes, "mid" without a dot has no
// extension and fails.
bool CPlayListView::IsListedFileType(const CString& path) {
    static const char16_t* const kExtensions[] = {u".QZP", u".QZB", u".WRK", u".MID", u".MFF", u".BUN"};
    const PathParts parts = SplitPath(path);
    for (const char16_t* known : kExtensions)
        if (platform::text::equalNoCase(parts.extension.str(), known))
            return true;
    return false;
}

int CPlayListView::OnCreate() {
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
    ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) | WS_BORDER);
    // A result of -1 from WM_CREATE makes Windows abandon the new window.
    if (!m_list.CreateList(this))
        return -1;
    if (HFONT font = GetDisplayFonts().normal)
        ::SendMessageW(m_list.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    {
        // Both settings count as on when the registry holds no value yet.
        CAppRegKey key(kSettingsKey, 0, kRegRootCurrentUser, FALSE);
        m_showFullPath = key.GetDWord(kShowFullPathValue, 1) != 0;
        m_stayOnTop = key.GetDWord(kStayOnTopValue, 1) != 0;
    }
    m_drop = std::make_unique<CPlayListDropTarget>(this);
    m_drop->Register(this);
    // Playing a list keeps the playing project and the next one open together. Both suspensions
    // are lifted again in WM_DESTROY, so the two places must be changed together.
    SuspendSingleDocMode(TRUE);
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->SuspendPerProjectAudio(TRUE);
    return 0;
}

void CPlayListView::OnInitialUpdate() {
    RefillList();
    m_list.SetCurSel(0);
}

// The hint is ignored and the rows are rebuilt at every update, which also repaints the marks
// after the document has moved its positions.
void CPlayListView::OnUpdate(CView*, LPARAM, CObject*) { RefillList(); }

// FALSE means that nothing changed, either because the row is out of range or because it is
// already selected.
BOOL CPlayListView::SelectIndex(std::int32_t row) {
    if (row == m_list.GetCurSel() || row < 0 || row >= m_list.GetCount())
        return FALSE;
    m_list.SetCurSel(row);
    return TRUE;
}

void CPlayListView::RefillList() {
    CPlayListDoc* doc = GetPlayList();
    if (!m_list.m_hWnd || !doc)
        return;
    // Resetting the content loses the selection, so it is kept here and put back below.
    const int selected = m_list.GetCurSel();
    ::SendMessageW(m_list.m_hWnd, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(m_list.m_hWnd, LB_RESETCONTENT, 0, 0);
    // The bound includes the count itself, which adds the end row. The rows carry no data, their
    // number being all that matters.
    for (std::int32_t i = 0; i <= doc->GetCount(); ++i)
        ::SendMessageW(m_list.m_hWnd, LB_ADDSTRING, 0, 0);
    ::SendMessageW(m_list.m_hWnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
    // After a removal the old row may lie past the end. With 4 entries left there are 5 rows, so a
    // selection of 5 becomes 4.
    if (selected >= 0)
        m_list.SetCurSel(std::min(selected, m_list.GetCount() - 1));
}

BOOL CPlayListView::InsertSongAtSelection(const CPlayListDoc::CSong& song, BOOL refill) {
    CPlayListDoc* doc = GetPlayList();
    if (!doc)
        return FALSE;
    // No selection inserts at the front, while the end row's index equals the count and appends.
    const std::int32_t index = std::max(0, m_list.GetCurSel());
    if (!doc->InsertSong(index, song))
        return FALSE;
    doc->SetModifiedFlag(TRUE);
    // The entry being played has moved down by one, so the position follows it: inserting at 1
    // turns 2 into 3. In an empty list it would go from 0 to 1, past the only entry, and is set to
    // the new entry instead.
    if (index <= doc->m_playing) {
        ++doc->m_playing;
        if (doc->m_playing >= doc->GetCount())
            doc->m_playing = index;
    }
    // The next entry shifts the same way. AdvanceCurrent also wraps with loop on, so the first
    // entry put into an empty looping list is its own successor.
    if (index <= doc->m_current)
        doc->AdvanceCurrent();
    if (refill) {
        RefillList();
        // The selection moves behind the new entry, so several insertions in a row keep their
        // order.
        m_list.SetCurSel(index + 1);
    }
    return TRUE;
}

// The positions are corrected by RemoveSong. The same row number stays selected and now shows the
// following entry, or the end row after the last one. Repeated deletes thus work downwards until
// the end row beeps.
BOOL CPlayListView::RemoveSelected() {
    CPlayListDoc* doc = GetPlayList();
    const int row = m_list.GetCurSel();
    if (!doc || row < 0 || row >= doc->GetCount()) {
        ::MessageBeep(0);
        return FALSE;
    }
    doc->RemoveSong(row);
    doc->SetModifiedFlag(TRUE);
    RefillList();
    m_list.SetCurSel(row);
    return TRUE;
}

// Brings the list back in front after a project was opened. The activation is posted, so it takes
// place after the present handler is done with its windows.
void CPlayListView::ReactivateFrame() {
    if (!m_stayOnTop)
        return;
    CQuorvaneApp* app = GetQuorvaneApp();
    auto* main = app ? dynamic_cast<CMDIFrameWnd*>(app->GetMainFrame()) : nullptr;
    CFrameWnd* frame = GetParentFrame();
    if (main && main->m_hWndMDIClient && frame)
        ::PostMessageW(main->m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(frame->m_hWnd), 0);
}

// While stopped, this opens the project and sets both positions to it but does not start playing.
// During playback it leaves the present entry alone and makes the selected one the next.
void CPlayListView::PlaySelected() {
    CPlayListDoc* doc = GetPlayList();
    const int row = m_list.GetCurSel();
    if (!doc || row < 0 || row >= doc->GetCount()) {
        ::MessageBeep(0);
        return;
    }
    if (!IsTransportRunning()) {
        doc->GetSong(row)->Open(TRUE);
        doc->m_playing = doc->m_current = row;
    } else if (doc->IsInUse()) {
        // The project opened in advance for the old choice is closed before m_current is changed,
        // as the entry could not be found through it afterwards.
        if (CPlayListDoc::CSong* next = doc->GetSong(doc->m_current))
            next->Close();
        doc->m_current = row;
        doc->PreloadCurrentSong();
    }
    ReactivateFrame();
    ::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
}

void CPlayListView::OnPlay() {
    if (IsTransportRunning()) {
        PostToMainFrame(kListStopCommand);
        return;
    }
    CPlayListDoc* doc = GetPlayList();
    if (!doc || !doc->IsInUse() || doc->GetCount() == 0)
        return;
    // With the end row selected, playing starts from the first entry.
    if (m_list.GetCurSel() >= doc->GetCount())
        m_list.SetCurSel(0);
    const int row = m_list.GetCurSel();
    if (row < 0)
        return;
    // Both positions go to the chosen row. If the project cannot be opened they stay there and
    // nothing is started.
    doc->m_current = doc->m_playing = row;
    if (!doc->GetSong(row)->Open(TRUE))
        return;
    doc->AdvanceCurrent();
    // Playback begins when the main frame handles the posted command. The selection must still
    // name the row then, as event 0 reads the entry from it.
    PostToMainFrame(kListPlayCommand);
    ReactivateFrame();
}

// Returns 0 to go on and 2 when the user cancels. fromPlaying tells whether the list is moving
// from one entry to the next, where cancelling ends it. At a fresh start the confirmation has no
// cancel button.
int CPlayListView::WaitBeforeSong(const CPlayListDoc::CSong& song, BOOL fromPlaying) {
    switch (song.GetDelayMode()) {
        case play_list::kConfirm: {
            const CString text = Res(kIdsConfirmText);
            if (!fromPlaying) {
                dialogs::MessageBoxWithHelp(text.GetString(), MB_ICONINFORMATION, kIdsConfirmText);
                return 0;
            }
            return dialogs::MessageBoxOkCancel(text.GetString(), MB_ICONQUESTION, kIdsConfirmText) == IDCANCEL ? 2 : 0;
        }
        case play_list::kSeconds: {
            // The end lies up to 2^31 seconds away: counted in 64 bits, and the time passed is
            // summed step by step so that the 32-bit tick count may wrap meanwhile.
            const std::int64_t total = std::int64_t{song.GetDelay()} * 1000;
            CString title;
            title.Format(Res(kIdsCountdown).GetString(), song.GetDelay());
            // The dialog's counts are ints: a longer wait is shown in proportion.
            const std::int64_t scale = total / std::numeric_limits<int>::max() + 1;
            std::uint32_t last = GetTickCount();
            std::int64_t passed = 0;
            for (;;) {
                if (!UpdatePercentDoneDlg(this, static_cast<int>(std::min(passed, total) / scale),
                                          static_cast<int>(total / scale), title.GetString(), fromPlaying, u"")) {
                    // Both ways out of the loop make this same call with zero counts and no title
                    // before they return.
                    UpdatePercentDoneDlg(this, 0, 0, nullptr, FALSE, nullptr);
                    return 2;
                }
                const std::uint32_t now = GetTickCount();
                // Unsigned subtraction survives the wrap of the counter: from 0xFFFFFFF0 to 0x10
                // gives 32 ms. Adding up the steps allows waits longer than the counter's own
                // period of about 49.7 days.
                passed += static_cast<std::uint32_t>(now - last);
                last = now;
                if (passed >= total) {
                    UpdatePercentDoneDlg(this, 0, 0, nullptr, FALSE, nullptr);
                    return 0;
                }
            }
        }
        default: return 0;
    }
}

void CPlayListView::OnAddSong() {
    CQuorvaneApp* app = GetQuorvaneApp();
    if (!app)
        return;
    WCHAR filters[512] = {};
    const BOOL haveFilter = LoadFilterString(nullptr, kIdsAddFilter, filters, 512);
    const CString title = Res(kIdsAddTitle);
    const CString defExt = Res(kIdsAddDefaultExt);
    const CString start = app->GetUserFolder(CQuorvaneApp::kWrkFolder).GetCurrentPath();
    // The buffer starts empty so that the dialog proposes no name, and its size must agree with
    // nMaxFile below.
    WCHAR file[260] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = 76;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = haveFilter ? filters : nullptr;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = start.GetString();
    ofn.lpstrTitle = title.GetString();
    ofn.lpstrDefExt = defExt.GetString();
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
    // Cancelling leaves the list and the remembered folder as they were.
    if (!GetOpenFileNameW(&ofn))
        return;
    const CString path(file);
    // The folder is remembered only once the entry is in the list.
    if (InsertSongAtSelection(CPlayListDoc::CSong(path, play_list::kNoDelay, 0), TRUE))
        app->GetUserFolder(CQuorvaneApp::kWrkFolder).SetCurrentPath(path.GetString());
    else
        app->ShowMessageById(kIdsNoMemory, 0);
}

void CPlayListView::AddDroppedFiles(const std::vector<CString>& files) {
    // Each insertion moves the selection behind the new entry, so the files end up in the order in
    // which they were dropped. Other types are passed over without a message, and a failed
    // insertion gives up the remaining files but keeps those already added.
    for (const CString& file : files) {
        if (!IsListedFileType(file))
            continue;
        if (!InsertSongAtSelection(CPlayListDoc::CSong(file, play_list::kNoDelay, 0), TRUE)) {
            if (CQuorvaneApp* app = GetQuorvaneApp())
                app->ShowMessageById(kIdsNoMemory, 0);
            return;
        }
    }
}

void CPlayListView::OnShowFullPath() {
    // Only the drawing depends on this flag, so a repaint is enough. It is stored when the view is
    // destroyed.
    m_showFullPath = !m_showFullPath;
    ::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
}

void CPlayListView::OnStayOnTop() { m_stayOnTop = !m_stayOnTop; }

void CPlayListView::DrawRow(const DRAWITEMSTRUCT* dis) {
    CPlayListDoc* doc = GetPlayList();
    // Windows can ask for item -1 to draw the focus of an empty box, and there is no row to paint
    // then.
    if (!dis || !doc || static_cast<int>(dis->itemID) < 0)
        return;
    const DisplayFonts& fonts = GetDisplayFonts();
    HDC dc = dis->hDC;
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    const COLORREF fore = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(dc, &dis->rcItem, brush);
    ::DeleteObject(brush);
    ::SetBkColor(dc, back);
    ::SetTextColor(dc, fore);
    ::SetBkMode(dc, TRANSPARENT);
    // The font found in the context is put back on both ways out, as the context belongs to the
    // list box.
    HGDIOBJ oldFont = ::SelectObject(dc, fonts.normal);
    const int row = static_cast<int>(dis->itemID);
    const int rows = m_list.GetCount();
    const int cw = std::max(1, fonts.avgCharWidth);
    int x = dis->rcItem.left;
    const int y = dis->rcItem.top;
    // Draws at x and then moves x past the text, so the calls below line up one after another. A
    // null font falls back to the normal one.
    const auto text = [&](const CString& s, HFONT font) {
        if (s.IsEmpty())
            return;
        ::SelectObject(dc, font ? font : fonts.normal);
        ::TextOutW(dc, x, y, s.GetString(), s.GetLength());
        SIZE size{};
        ::GetTextExtentPoint32W(dc, s.GetString(), s.GetLength(), &size);
        x += size.cx;
    };
    // The last row of the box is the end row and must be dealt with before the row number is used
    // to fetch an entry.
    if (row >= rows - 1) {
        text(Res(kIdsEndRow), fonts.italic);
        ::SelectObject(dc, oldFont);
        return;
    }
    const CString playingMark = Res(kIdsPlayingMark), currentMark = Res(kIdsCurrentMark);
    // If one entry is both playing and next, as in a looping list of one, the playing mark wins.
    if (IsTransportRunning()) {
        if (row == doc->m_playing)
            ::TextOutW(dc, x, y, playingMark.GetString(), playingMark.GetLength());
        else if (row == doc->m_current)
            ::TextOutW(dc, x, y, currentMark.GetString(), currentMark.GetLength());
    }
    // The column is reserved whether or not a mark was drawn, so the rows stay aligned. With marks
    // of 1 and 2 characters and a width of 7 it takes (2 + 2) * 7 = 28 pixels.
    x += (std::max(playingMark.GetLength(), currentMark.GetLength()) + 2) * cw;
    CString number;
    // Rows count from 0 but are shown from 1. The number is centred on x, and the alignment is set
    // back afterwards because the text that follows starts at its left edge.
    number.Format(u"%d", row + 1);
    ::SetTextAlign(dc, TA_CENTER);
    ::TextOutW(dc, x, y, number.GetString(), number.GetLength());
    ::SetTextAlign(dc, TA_LEFT);
    x += 3 * cw;
    const CPlayListDoc::CSong* song = doc->GetSong(row);
    const PathParts parts = SplitPath(song->GetPath());
    // The full path setting governs the extension as well as the folder. Without it the bold name
    // stands alone.
    if (m_showFullPath)
        text(parts.folder, fonts.normal);
    text(parts.name, fonts.bold);
    if (m_showFullPath)
        text(parts.extension, fonts.normal);
    x += cw;
    if (song->GetDelayMode() == play_list::kConfirm) {
        text(Res(kIdsConfirmPause), fonts.normal);
    } else if (song->GetDelayMode() == play_list::kSeconds) {
        CString pause;
        pause.Format(Res(kIdsSecondsPause).GetString(), song->GetDelay());
        text(pause, fonts.normal);
    }
    ::SelectObject(dc, oldFont);
}

LRESULT CPlayListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            if (CView::WindowProc(message, wParam, lParam) == -1)
                return -1;
            return OnCreate();
        case WM_SIZE:
            // Sizes can arrive before the list box exists, so its handle is tested.
            if (m_list.m_hWnd)
                ::MoveWindow(m_list.m_hWnd, 0, 0, LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)),
                             TRUE);
            return CView::WindowProc(message, wParam, lParam);
        case WM_SETFOCUS:
            // The view passes the focus on, since the keys are handled by the list box.
            if (m_list.m_hWnd)
                ::SetFocus(m_list.m_hWnd);
            return 0;
        // The list box covers the whole client area, so erasing beneath it would only cause
        // flicker.
        case WM_ERASEBKGND: return TRUE;
        case WM_DRAWITEM:
            if (wParam == CPlayListBox::kId) {
                DrawRow(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            }
            break;
        case WM_MEASUREITEM:
            // Arrives while the list box is being created. The height Windows proposed stays if
            // the fonts have no line height.
            if (wParam == CPlayListBox::kId) {
                auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
                RECT client{};
                ::GetClientRect(m_hWnd, &client);
                measure->itemWidth = static_cast<UINT>(client.right);
                if (GetDisplayFonts().lineHeight > 0)
                    measure->itemHeight = static_cast<UINT>(GetDisplayFonts().lineHeight);
                return TRUE;
            }
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == CPlayListBox::kId && HIWORD(wParam) == LBN_DBLCLK) {
                PlaySelected();
                return 0;
            }
            break;
        case WM_DESTROY: {
            // The target is revoked while the window still exists. After that the settings are
            // stored and what OnCreate suspended is resumed, before the base class ends the
            // window.
            if (m_drop)
                m_drop->Revoke();
            CAppRegKey key(kSettingsKey, 1, kRegRootCurrentUser, FALSE);
            key.SetDWord(kShowFullPathValue, m_showFullPath ? 1 : 0);
            key.SetDWord(kStayOnTopValue, m_stayOnTop ? 1 : 0);
            SuspendSingleDocMode(FALSE);
            if (CQuorvaneApp* app = GetQuorvaneApp())
                app->SuspendPerProjectAudio(FALSE);
            break;
        }
        default: break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

CPlayListDelayDlg::CPlayListDelayDlg(const CPlayListDoc::CSong& song, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_mode(song.GetDelayMode(), play_list::kNoDelay, play_list::kSeconds),
      m_seconds(song.GetDelay(), 0, std::numeric_limits<std::int32_t>::max()) {
    // The unqualified kSeconds is the dialog's control id, while play_list::kSeconds is the delay
    // mode. The mode is bound to kNoPause, the first of the ids that OnCommand treats as the pause
    // choices.
    BindProperty(kNoPause, &m_mode);
    BindProperty(kSeconds, &m_seconds);
}

BOOL CPlayListDelayDlg::OnInitDialog() {
    // The base class sets the dialog up first. The seconds field then starts enabled only for an
    // entry that already has a countdown.
    const BOOL r = CGenDialog::OnInitDialog();
    ::EnableWindow(::GetDlgItem(m_hWnd, kSeconds), m_mode.Get() == play_list::kSeconds ? TRUE : FALSE);
    return r;
}

BOOL CPlayListDelayDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    // Relies on the choices having consecutive ids from kNoPause to kCountdown; a new control with
    // an id in between would be taken for one of them.
    if (HIWORD(wParam) == BN_CLICKED && id >= kNoPause && id <= kCountdown)
        ::EnableWindow(::GetDlgItem(m_hWnd, kSeconds), id == kCountdown ? TRUE : FALSE);
    return CGenDialog::OnCommand(wParam, lParam);
}

void CPlayListView::OnSetDelay() {
    CPlayListDoc* doc = GetPlayList();
    const int row = m_list.GetCurSel();
    // The end row and a missing selection both give null here, so no dialog opens for them.
    CPlayListDoc::CSong* song = doc ? doc->GetSong(row) : nullptr;
    if (!song)
        return;
    CPlayListDelayDlg dialog(*song, this);
    if (dialog.DoModal() != IDOK)
        return;
    // SetDelay keeps the seconds for a countdown alone: choosing confirmation with 30 still in the
    // field stores 0.
    song->SetDelay(dialog.GetMode(), dialog.GetSeconds());
    doc->SetModifiedFlag(TRUE);
    ::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
}

// -- the frame -----------------------------------------------------------------------------

CPlayListViewFrame::CPlayListViewFrame() = default;

// Applies a stored placement but makes sure the window can be reached in the present MDI area,
// which may be smaller than when it was saved.
void CPlayListViewFrame::ApplyPlacement(WINDOWPLACEMENT wp) {
    const int frame = ::GetSystemMetrics(SM_CYFRAME);
    const int caption = ::GetSystemMetrics(SM_CYCAPTION);
    CQuorvaneApp* app = GetQuorvaneApp();
    auto* main = app ? dynamic_cast<CMDIFrameWnd*>(app->GetMainFrame()) : nullptr;
    RECT area{};
    if (main && main->m_hWndMDIClient)
        ::GetClientRect(main->m_hWndMDIClient, &area);
    RECT shrunk = wp.rcNormalPosition;
    shrunk.left += frame;
    shrunk.top += frame;
    shrunk.right -= frame;
    shrunk.bottom -= frame;
    // Only the title strip is tested, since that is what the user needs to drag the window back.
    const RECT strip{shrunk.left, shrunk.top, shrunk.right, shrunk.top + caption};
    const bool meets = strip.left < area.right && strip.right > area.left && strip.top < area.bottom &&
                       strip.bottom > area.top;
    if (!meets) {
        // The window moves without changing size, its inner corner going to the origin. In an 800
        // by 600 area with a frame width of 4, a window at 2000, 50 has its strip at 2004, 54, so
        // it ends at -4, -4.
        const int dx = shrunk.left, dy = shrunk.top;
        wp.rcNormalPosition.left -= dx;
        wp.rcNormalPosition.right -= dx;
        wp.rcNormalPosition.top -= dy;
        wp.rcNormalPosition.bottom -= dy;
    }
    const POINT m = wp.ptMinPosition;
    // A minimized position outside the area is replaced by the lower left corner.
    if (!(m.x >= area.left && m.x < area.right && m.y >= area.top && m.y < area.bottom))
        wp.ptMinPosition = POINT{0, area.bottom - ::GetSystemMetrics(SM_CYMINIMIZED)};
    wp.length = sizeof(WINDOWPLACEMENT);
    ::SetWindowPlacement(m_hWnd, &wp);
}

LRESULT CPlayListViewFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            if (CMDIChildWnd::WindowProc(message, wParam, lParam) == -1)
                return -1;
            // The zeros stand for separators between the groups of buttons.
            static const UINT kButtons[] = {ID_TRANSPORT_PLAY, ID_PLAYLIST_NEXT, 0,
                                            ID_PLAYLIST_ADD,   ID_PLAYLIST_REMOVE, ID_PLAYLIST_SET_DELAY, 0,
                                            ID_PLAYLIST_LOOP,  ID_PLAYLIST_USE, ID_PLAYLIST_FULL_PATH,
                                            ID_PLAYLIST_STAY_ON_TOP};
            if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR) ||
                !m_toolBar.SetButtons(kButtons, static_cast<int>(std::size(kButtons))))
                return -1;
            m_toolBar.SetBarStyle((m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY) &
                                  ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
            WINDOWPLACEMENT wp{};
            wp.length = sizeof(wp);
            CAppRegKey key(kSettingsKey, 0, kRegRootCurrentUser, FALSE);
            // The placement is stored as the raw structure, so it is used only when its size
            // matches exactly. Otherwise the window's present placement serves.
            if (key.GetBinarySize(kLayoutValue) != sizeof(wp) || key.GetBinary(kLayoutValue, &wp, sizeof(wp)) != sizeof(wp))
                ::GetWindowPlacement(m_hWnd, &wp);
            if (wp.showCmd == SW_SHOWMAXIMIZED)
                wp.showCmd = SW_SHOWNORMAL;
            ApplyPlacement(wp);
            return 0;
        }
        case WM_DESTROY: {
            WINDOWPLACEMENT wp{};
            wp.length = sizeof(wp);
            if (::GetWindowPlacement(m_hWnd, &wp)) {
                // A minimized or maximized list is stored as normal, so it reopens at its restored
                // size.
                wp.showCmd = SW_SHOWNORMAL;
                CAppRegKey key(kSettingsKey, 1, kRegRootCurrentUser, FALSE);
                key.SetBinary(kLayoutValue, &wp, sizeof(wp));
            }
            // The program's active frame must not outlive this frame.
            ReleaseProgramActiveFrame(this);
            break;
        }
        case WM_SETFOCUS:
            TakeProgramActiveFrameIfEmpty(this);
            break;
        default: break;
    }
    return CMDIChildWnd::WindowProc(message, wParam, lParam);
}

// -- the transport's events ----------------------------------------------------------------

namespace {

BOOL NextEntry(CPlayListView* view, CPlayListDoc* doc);

// Ends the list but does not stop the transport itself. The waiting project has to be closed while
// m_current still names it; then m_current goes to the end and the selection returns to the entry
// played last.
BOOL StopList(CPlayListView* view, CPlayListDoc* doc) {
    if (CPlayListDoc::CSong* next = doc->GetSong(doc->m_current))
        next->Close();
    HWND list = view->GetList().m_hWnd;
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    view->GetList().SetCurSel(doc->m_playing);
    doc->m_current = doc->GetCount();
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
    return TRUE;
}

BOOL NextEntry(CPlayListView* view, CPlayListDoc* doc) {
    // Opening a project can let further events in, and advancing in the middle of a preload would
    // change the positions beneath it. The request is noted and answered as handled.
    if (g_bPlayListPreloading) {
        g_bPlayListNextDeferred = TRUE;
        return TRUE;
    }
    // No entry at m_current means that the end is reached, which finishes the list in the normal
    // way.
    CPlayListDoc::CSong* next = doc->GetSong(doc->m_current);
    if (!next)
        return StopList(view, doc);
    // Kept because m_playing is overwritten below, while the finished project is closed only after
    // the new one has started.
    const std::int32_t previous = doc->m_playing;
    if (!next->Open(TRUE))
        return StopList(view, doc);
    // The wait works on a copy, so it does not depend on the entry still existing while a dialog
    // is up.
    const CPlayListDoc::CSong song = *next;
    // Cancelling ends the list, and StopList also closes the project just opened, since m_current
    // still names it.
    if (view->WaitBeforeSong(song, TRUE) == 2)
        return StopList(view, doc);
    g_bPlayListStarting = TRUE;
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->Play();
    g_bPlayListStarting = FALSE;
    // The positions move on together once playback was requested: with 3 entries, playing 0 and
    // next 1 become 1 and 2. The order matters, as AdvanceCurrent changes the value being copied.
    doc->m_playing = doc->m_current;
    doc->AdvanceCurrent();
    view->SelectIndex(doc->m_playing);
    doc->PreloadCurrentSong();
    // Close spares the sequence that the engine is playing, so the old project goes only after the
    // engine has turned to the new one. When the list repeats a single entry both positions agree
    // and the project stays open.
    if (previous != doc->m_playing)
        if (CPlayListDoc::CSong* finished = doc->GetSong(previous))
            finished->Close();
    view->ReactivateFrame();
    return TRUE;
}

}  // namespace

// The result tells the caller whether the list dealt with the event. FALSE, given when there is no
// list, it is not in use or the event is unknown, leaves the event to the caller.
BOOL PlayListTransportEvent(int event) {
    CPlayListView* view = g_pPlayListView;
    if (!view)
        return FALSE;
    CPlayListDoc* doc = view->GetPlayList();
    if (!doc || !doc->IsInUse())
        return FALSE;
    switch (event) {
        case 0: {
            // Reached when playback was started by something other than NextEntry. The selected
            // row then decides which entry plays, and both positions are set from it.
            if (!g_bPlayListStarting) {
                doc->m_current = doc->m_playing = std::max(0, view->GetList().GetCurSel());
                CPlayListDoc::CSong* song = doc->GetSong(doc->m_current);
                CQuorvaneDoc* project = song ? song->FindOpenDocument() : nullptr;
                // If the entry's project is not open, the engine's sequence is left as it is and
                // no wait takes place.
                if (project) {
                    if (ISeqEngineState* engine = GetSeqEngineState())
                        engine->SetCurrentSeq(project->GetSeq(), 0);
                    doc->AdvanceCurrent();
                    // As in NextEntry, the wait gets a copy. Its result is ignored here, so
                    // cancelling a countdown is not an option at this point.
                    const CPlayListDoc::CSong copy = *song;
                    view->WaitBeforeSong(copy, FALSE);
                }
            }
            g_bPlayListStarting = FALSE;
            return TRUE;
        }
        case 1:
            g_bPlayListPreloading = TRUE;
            doc->PreloadCurrentSong();
            g_bPlayListPreloading = FALSE;
            // A request for the next entry came in during the preload. The flag is cleared before
            // it is carried out, so that it runs once.
            if (g_bPlayListNextDeferred) {
                g_bPlayListNextDeferred = FALSE;
                return NextEntry(view, doc);
            }
            view->ReactivateFrame();
            return TRUE;
        // Accepted without action, so the caller sees it as handled.
        case 2: return TRUE;
        case 3: return NextEntry(view, doc);
        case 4: return StopList(view, doc);
        default: return FALSE;
    }
}

// Called with a sequence about to play. If its project's title occurs in an entry's path, that
// entry is selected first, because event 0 takes the entry to play from the selection.
BOOL PlayListAboutToPlay(CSeq* seq) {
    CPlayListView* view = g_pPlayListView;
    CPlayListDoc* doc = view ? view->GetPlayList() : nullptr;
    CQuorvaneDoc* project = seq ? CQuorvaneDoc::GetDocFromSeq(seq) : nullptr;
    std::int32_t row = -1;
    if (!doc || !project || !doc->FindSongContaining(project->GetTitle(), &row))
        return FALSE;
    // The result does not matter: FALSE can simply mean that the row was selected already.
    view->SelectIndex(row);
    return PlayListTransportEvent(0);
}
