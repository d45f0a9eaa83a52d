// The receiving half of drag and drop: clipboard formats registered by name, the data object a
// drop target reads, and COleDropTarget, which a window registers to be told of drags over it.
// Drags arrive as Qt's drag events; each registered format travels as a MIME type of its own, so
// data from other programs is seen only in the formats they offer. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

class CWnd;
class QMimeData;

using DROPEFFECT = DWORD;
using CLIPFORMAT = std::uint16_t;
inline constexpr DROPEFFECT DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4,
                             DROPEFFECT_SCROLL = 0x80000000;

// The format number of a name: the same name (compared without case) gives the same number,
// from 0xC000 up; 0 for an empty name.
UINT RegisterClipboardFormatW(LPCWSTR name);

namespace platform::ui {
// The MIME type that carries a registered format, RIFF data (11) or a file list (15); empty for
// another format.
std::string mimeTypeOfFormat(UINT format);
}  // namespace platform::ui

// The data of a drag, read in the registered formats.
class COleDataObject {
public:
    COleDataObject() = default;
    explicit COleDataObject(const QMimeData* data) : m_data(data) {}

    BOOL IsDataAvailable(CLIPFORMAT format) const;
    // The bytes of a format; empty when it is not offered.
    std::vector<std::uint8_t> GetData(CLIPFORMAT format) const;
    // The local files of the drag's file list (URLs of other kinds are left out). FALSE when the
    // drag offers no file list.
    BOOL GetFileList(std::vector<CString>* out) const;
    // The formats offered that have been registered.
    std::vector<CLIPFORMAT> GetFormats() const;

private:
    const QMimeData* m_data = nullptr;
};

class COleDropTarget {
public:
    COleDropTarget() = default;
    COleDropTarget(const COleDropTarget&) = delete;
    COleDropTarget& operator=(const COleDropTarget&) = delete;
    virtual ~COleDropTarget();

    // Makes the window accept drags and tells this target of them. FALSE without a window or
    // when the window already has a target.
    BOOL Register(CWnd* wnd);
    void Revoke();

    // Points are in the window's client coordinates; key state holds MK_ flags.
    virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point);
    virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point);
    virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, POINT point);
    // A drop told with the effect the keys ask for and the effects the source allows; answers the
    // effect performed, or (DROPEFFECT)-1 to have OnDrop handle the drop instead (the default).
    virtual DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT allowed,
                                POINT point);
    virtual void OnDragLeave(CWnd* wnd);
    // Asked every scroll interval while a drag is over the window, resting or moving: a target
    // that scrolls the window (ScrollInBand is the usual way) answers DROPEFFECT_SCROLL and is
    // then told OnDragOver at the same point, so that its feedback follows. The default scrolls
    // nothing.
    virtual DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keyState, POINT point);
    // Scrolls the window one line towards each edge whose band of `inset` pixels holds the point
    // (WM_HSCROLL and WM_VSCROLL with SB_LINEUP or SB_LINEDOWN); TRUE when it sent one.
    static BOOL ScrollInBand(CWnd* wnd, POINT point, int inset);
    // How often a drag asks OnDragScroll, in milliseconds.
    static constexpr UINT kScrollInterval = 50;

    HWND GetRegisteredWindow() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
};

namespace platform::ui {
// The target registered on a window, or null.
COleDropTarget* dropTargetOf(HWND hwnd);
}  // namespace platform::ui
