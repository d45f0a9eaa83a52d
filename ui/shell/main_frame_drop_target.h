// The main window's file drop target: project, bundle, work and MIDI files dragged from the desktop
// onto the main window open as documents, one after another, the others in the drop are skipped.
// Clips dragged from a clips view are no file drop. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/ole_drop.h"

class CMainFrameDropTarget : public COleDropTarget {
public:
    explicit CMainFrameDropTarget(CWnd* mainFrame) : m_frame(mainFrame) {}

    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, POINT point) override;
    void OnDragLeave(CWnd* wnd) override;

    // Whether a file name ends in one of the extensions a drop opens (any letter case).
    static bool IsAcceptedFile(const CString& name);
    // The clips view's private drag format of this process.
    static UINT ClipsViewFormat();

private:
    CWnd* m_frame;
    BOOL m_accept = FALSE;
};
