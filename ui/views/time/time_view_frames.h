// What the markers, meter/key and big time views share: their two hosts (an MDI child of the
// main window that floats its view out, and a floating frame that docks it back into the MDI
// area), each switching through the shell's float and dock operations with the view type's
// factory; and the saved state of such a view, its frame's 44-byte window placement.
// User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/ui/window.h"
#include "ui/framework/views/base_app_frame.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"

class CSeq;

namespace time_views {

// The placement record: eleven little-endian 32-bit words (length 44, flags, show command, the
// minimised and maximised points and the normal rectangle).
inline constexpr std::uint32_t kPlacementStateBytes = 44;
// Reads a record of exactly 44 bytes; false for any other size.
bool ReadPlacementState(const std::uint8_t* data, std::size_t size, WINDOWPLACEMENT* out);
void WritePlacementState(const WINDOWPLACEMENT& placement, std::uint8_t out[kPlacementStateBytes]);

// The view's saved state: the placement of its parent frame. FALSE when the write fails.
BOOL SavePlacement(CBaseAppView* view, CWnd* viewWnd, CFile* file);
// Applies a saved placement to the view's parent frame, but only a record of exactly 44 bytes.
BOOL LoadPlacement(CBaseAppView* view, CWnd* viewWnd, CFile* file, std::uint32_t length);

// "%s - %s" of the document's title and the view's string.
void FormatViewTitle(CString& title, UINT stringId);
// W and L of the shared UI metrics: the average character width and the line height (at least
// 8 pixels).
int CharWidth();
int LineHeight();
// A 48.16 time rounded to a whole tick.
inline std::int32_t WholeTick(std::int64_t uticks) {
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}
// The SMPTE ("%02u:%02u:%02u:%02u") and measure:beat:tick ("%u:%02u:%03u") texts of a tick.
CString SmpteText(CSeq* seq, std::int32_t tick);
CString MbtText(CSeq* seq, std::int32_t tick);
// Fills the row, draws the lock bitmap centred vertically at x.
void DrawLock(HDC dc, int x, const RECT& row);

// The owner-drawn, extended-selection list of a time view, made by subclassing a list box with
// the client edge. Enter, Insert and Delete send the view the three commands given, each only
// when enabled (asked of the view's frame), and beep when not.
class CTimeListBox : public CWnd {
public:
    static constexpr UINT kId = 0xE901;
    static constexpr DWORD kWindowStyles = 0x50A00000;

    CTimeListBox(CWnd* view, UINT enterCommand, UINT insertCommand, UINT deleteCommand)
        : m_view(view), m_enter(enterCommand), m_insert(insertCommand), m_delete(deleteCommand) {}
    BOOL CreateList(CWnd* parent, DWORD listStyles);
    int GetCount() const;
    int GetCaret() const;
    int GetTop() const;
    std::vector<int> GetSelectedRows() const;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // For the view's PreTranslateMessage: Enter, Insert and Delete in the list are the list's
    // own, before any window's key table. TRUE when the message was one of them.
    BOOL TakeListKey(MSG* msg);
    // The view's command if enabled, else a beep.
    void SendIfEnabled(UINT command);

private:
    CWnd* m_view;
    UINT m_enter, m_insert, m_delete;
};

}  // namespace time_views

// The MDI host: floating re-opens the view in the factory's floating frame.
template <CBaseAppViewFactory* (*Factory)()>
class CTimeViewMDIFrame : public CChildFrame {
public:
    CTimeViewMDIFrame() {
        GUID second{};
        Factory()->GetSecondGuid(&second);
        SetViewTypeGuid(&second);
    }
    void FloatAt(const RECT* rect) override {
        if (rect)
            FloatView(Factory(), rect, kFloatingHostGuid);
    }
};

// The floating host: docking into the main window's MDI area re-opens the view in an MDI frame
// where the floating one stood, kept reachable inside the MDI client.
template <CBaseAppViewFactory* (*Factory)()>
class CTimeViewFloatingFrame : public CFloatingFrame {
public:
    CTimeViewFloatingFrame() {
        GUID second{};
        Factory()->GetSecondGuid(&second);
        SetViewTypeGuid(&second);
    }
    void AttachToHost(const GUID* host) override {
        if (!host || !(*host == kMdiMainHostGuid || *host == kMdiHostGuid) || !m_hWnd) {
            CFloatingFrame::AttachToHost(host);
            return;
        }
        RECT r{};
        ::GetWindowRect(m_hWnd, &r);
        FitFloatingRectToMDIClient(&r);
        DockView(Factory(), &r, kMdiHostGuid);
    }
};
