/*
 * Stores a view's window placement as a fixed binary record, and supplies a title helper and a
 * list box that turns keys into commands. Saving gathers a WINDOWPLACEMENT, packs it into eleven
 * little-endian words and writes them to the file; loading reverses the path and applies the
 * result to the parent frame if there is one. The list box wraps a system LISTBOX by subclassing,
 * so its queries answer with defaults until CreateList has succeeded. Enter, Insert and Delete
 * become WM_COMMAND messages to the view, sent only while the command is enabled.
 */
#include "ui/views/time/time_view_frames.h"

#include <algorithm>

#include "platform/ui/message_loop.h"
#include "interfaces/time_server.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/framework/views/stream_io.h"

namespace time_views {
namespace {

// Assembles the word least significant byte first, so the result depends on neither host byte
// order nor alignment: bytes 10 02 00 00 (hex) give 0x210, or 528.
std::uint32_t tvfWord(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void tvfPut(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

CFrameWnd* tvfFrameOf(CWnd* viewWnd) {
    return viewWnd && viewWnd->GetSafeHwnd() ? viewWnd->GetParentFrame() : nullptr;
}

}  // namespace

// The size must match exactly. A null out makes this a size check alone, and on failure out is
// left untouched.
bool ReadPlacementState(const std::uint8_t* data, std::size_t size, WINDOWPLACEMENT* out) {
    if (!data || size != kPlacementStateBytes)
        return false;
    std::uint32_t w[11];
    for (int i = 0; i < 11; ++i)
        w[i] = tvfWord(data + 4 * i);
    if (out) {
        out->length = w[0];
        out->flags = w[1];
        out->showCmd = w[2];
        // Going through int32 restores the sign, since windows can lie left of or above the
        // origin: the word 0xFFFFFFF8 becomes -8.
        out->ptMinPosition = POINT{static_cast<LONG>(static_cast<std::int32_t>(w[3])),
                                   static_cast<LONG>(static_cast<std::int32_t>(w[4]))};
        out->ptMaxPosition = POINT{static_cast<LONG>(static_cast<std::int32_t>(w[5])),
                                   static_cast<LONG>(static_cast<std::int32_t>(w[6]))};
        out->rcNormalPosition = RECT{static_cast<LONG>(static_cast<std::int32_t>(w[7])),
                                     static_cast<LONG>(static_cast<std::int32_t>(w[8])),
                                     static_cast<LONG>(static_cast<std::int32_t>(w[9])),
                                     static_cast<LONG>(static_cast<std::int32_t>(w[10]))};
    }
    return true;
}

void WritePlacementState(const WINDOWPLACEMENT& p, std::uint8_t out[kPlacementStateBytes]) {
    // The first word is the fixed record size, not p.length, so a caller's unset length never
    // reaches the file. The order here must match the indexes in ReadPlacementState.
    const std::uint32_t words[11] = {kPlacementStateBytes,
                                     p.flags,
                                     p.showCmd,
                                     static_cast<std::uint32_t>(p.ptMinPosition.x),
                                     static_cast<std::uint32_t>(p.ptMinPosition.y),
                                     static_cast<std::uint32_t>(p.ptMaxPosition.x),
                                     static_cast<std::uint32_t>(p.ptMaxPosition.y),
                                     static_cast<std::uint32_t>(p.rcNormalPosition.left),
                                     static_cast<std::uint32_t>(p.rcNormalPosition.top),
                                     static_cast<std::uint32_t>(p.rcNormalPosition.right),
                                     static_cast<std::uint32_t>(p.rcNormalPosition.bottom)};
    for (int i = 0; i < 11; ++i)
        tvfPut(out + 4 * i, words[i]);
}

BOOL SavePlacement(CBaseAppView* view, CWnd* viewWnd, CFile* file) {
    CFrameWnd* frame = tvfFrameOf(viewWnd);
    if (!view || !frame || !file)
        return FALSE;
    WINDOWPLACEMENT wp{};
    // GetWindowPlacement requires the length to be set before the call.
    wp.length = kPlacementStateBytes;
    if (CBaseAppFrame* appFrame = view->GetOwnerFrame())
        appFrame->CaptureWindowPlacement(&wp);
    else
        ::GetWindowPlacement(frame->m_hWnd, &wp);
    std::uint8_t bytes[kPlacementStateBytes];
    WritePlacementState(wp, bytes);
    return SUCCEEDED(file->Write(bytes, kPlacementStateBytes)) ? TRUE : FALSE;
}

// A wrong length is refused before anything is read. Unlike saving, a missing frame is no failure:
// the record is still consumed, which leaves the file positioned after it, and TRUE is returned.
BOOL LoadPlacement(CBaseAppView* view, CWnd* viewWnd, CFile* file, std::uint32_t length) {
    CFrameWnd* frame = tvfFrameOf(viewWnd);
    if (!view || !file || length != kPlacementStateBytes)
        return FALSE;
    std::uint8_t bytes[kPlacementStateBytes];
    if (file->Read(bytes, kPlacementStateBytes) != kPlacementStateBytes)
        return FALSE;
    WINDOWPLACEMENT wp{};
    if (!ReadPlacementState(bytes, kPlacementStateBytes, &wp))
        return FALSE;
    if (frame)
        ApplyWindowPlacement(view, frame, &wp);
    return TRUE;
}

// Extends the title in place: "Song" with the string "Events" becomes "Song - Events". The text is
// built in a separate string because the title is itself an argument of the format.
void FormatViewTitle(CString& title, UINT stringId) {
    CString formatted;
    LPCWSTR name = LoadResString(stringId);
    formatted.Format(u"%s - %s", title.GetString(), name ? name : u"");
    title = formatted;
}

BOOL CTimeListBox::CreateList(CWnd* parent, DWORD listStyles) {
    if (!parent || !parent->GetSafeHwnd())
        return FALSE;
    // The list starts with zero size, so it must be sized before it can be seen.
    HWND list = ::CreateWindowExW(WS_EX_CLIENTEDGE, u"LISTBOX", u"", kWindowStyles | listStyles, 0, 0, 0, 0,
                                  parent->m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kId)), nullptr,
                                  nullptr);
    if (!list || !SubclassWindow(list))
        return FALSE;
    ::SendMessageW(list, LB_SETITEMHEIGHT, 0, LineHeight());
    return TRUE;
}

int CTimeListBox::GetCount() const {
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)) : 0;
}

// Gives -1 without a window, since 0 would mean the first row.
int CTimeListBox::GetCaret() const {
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETCARETINDEX, 0, 0)) : -1;
}

int CTimeListBox::GetTop() const {
    return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETTOPINDEX, 0, 0)) : 0;
}

std::vector<int> CTimeListBox::GetSelectedRows() const {
    std::vector<int> rows;
    if (!m_hWnd)
        return rows;
    // A single-selection list answers LB_ERR (-1) here, which yields an empty result like no
    // selection.
    const LRESULT n = ::SendMessageW(m_hWnd, LB_GETSELCOUNT, 0, 0);
    if (n <= 0)
        return rows;
    rows.resize(static_cast<std::size_t>(n));
    const LRESULT got =
        ::SendMessageW(m_hWnd, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(rows.data()));
    // Keeps only the rows actually copied; an LB_ERR answer counts as none.
    rows.resize(static_cast<std::size_t>(std::max<LRESULT>(0, got)));
    return rows;
}

// The command state is asked of the parent frame, or of the view when it has none, but the command
// itself goes to the view. A disabled command or a missing view only beeps.
void CTimeListBox::SendIfEnabled(UINT command) {
    CCanDoCmdUI probe;
    CWnd* frame = m_view ? m_view->GetParentFrame() : nullptr;
    if (m_view && probe.IsCommandEnabled(command, frame ? static_cast<CWnd*>(frame) : m_view))
        m_view->SendMessage(WM_COMMAND, command, 0);
    else
        ::MessageBeep(0);
}

// Sends the key directly to the list, where WindowProc handles it before this returns. TRUE means
// the message is used up, so the caller must not dispatch it again.
BOOL CTimeListBox::TakeListKey(MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN || !m_hWnd || msg->hwnd != m_hWnd ||
        !(msg->wParam == VK_RETURN || msg->wParam == VK_INSERT || msg->wParam == VK_DELETE))
        return FALSE;
    ::SendMessageW(m_hWnd, WM_KEYDOWN, msg->wParam, msg->lParam);
    return TRUE;
}

LRESULT CTimeListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN) {
        switch (static_cast<int>(wParam)) {
            case VK_RETURN:
                SendIfEnabled(m_enter);
                return 0;
            case VK_INSERT:
                SendIfEnabled(m_insert);
                return 0;
            case VK_DELETE:
                SendIfEnabled(m_delete);
                return 0;
            default:
                break;
        }
    }
    // Asks a dialog manager to leave all keys to the list; otherwise Enter could press the default
    // button.
    if (message == WM_GETDLGCODE)
        return CWnd::WindowProc(message, wParam, lParam) | DLGC_WANTALLKEYS;
    return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace time_views
