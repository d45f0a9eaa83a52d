// CDialogPainter gives dialogs, property pages and sheets the program's look: labels that stand
// on an etched line become section headers, the background is button face with a shaded strip
// along the bottom, and, when the INI setting "NoCaptionDraw" is 0, the caption bar and close
// button are the painter's own (hit-tested and tracked here). It hooks the window's messages
// and lives from the window's initialisation to its destruction. UI thread only.
#pragma once

#include "ui/framework/dialogs/subclass_wnd.h"

class CDialogPainter : public CJSubclassWnd {
public:
    CDialogPainter() = default;
    ~CDialogPainter() override;

    void Attach(CWnd* window);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The close button's rectangle in window coordinates.
    RECT GetCloseRect() const;
    // Whether the caption is the painter's (the setting at the last Attach).
    BOOL DrawsCaption() const { return m_bDrawCaption; }

    // The colour of section headers.
    static constexpr COLORREF kSectionColour = 0x81726A;
    // The height of the shaded strip at the bottom.
    static constexpr int kShadeHeight = 10;

private:
    bool overClose(LPARAM screenPoint) const;
    void drawClose(bool pushed);
    void drawCaption();
    void eraseBackground(HDC dc);
    void makeSectionHeaders();

    CWnd* m_pWnd = nullptr;
    BOOL m_bTracking = FALSE;
    BOOL m_bPressed = FALSE;
    BOOL m_bToolWindow = FALSE;
    BOOL m_bPage = FALSE;
    BOOL m_bDrawCaption = FALSE;
};
