// The About box: a borderless box over its background picture with two click animations. A
// click on the first picture slides the two pictures apart to show the credits between them and
// back again; the Information button unrolls a panel of notes and rolls it up again. Each
// animation pauses at its turning point until the left button is pressed or ten seconds pass,
// letting input in meanwhile. Nothing animates while the transport plays. CMemDC: drawing
// through an off-screen picture of the target's clip box, copied to the target at the end.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ui/cdc.h"
#include "platform/ui/cdialog.h"

namespace shell {

class CMemDC : public CDC {
public:
    explicit CMemDC(CDC* target);
    ~CMemDC() override;
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

private:
    CDC* m_pTarget;
    RECT m_rect{};
    CBitmap m_bitmap;
    HGDIOBJ m_oldBitmap = nullptr;
};

class CAboutDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 134;
    static constexpr UINT kPictureTimer = 1;
    static constexpr UINT kPanelTimer = 2;
    static constexpr UINT kTickMs = 33;
    static constexpr int kPictureTurn = 500;
    static constexpr int kPanelTurn = 340;
    static constexpr std::uint32_t kTurnWaitMs = 10000;
    // Where the two pictures rest.
    static constexpr POINT kAnchor{35, 132};
    // The close box's top-left corner and side.
    static constexpr POINT kCloseBox{607, 19};
    static constexpr int kCloseSide = 15;
    static constexpr COLORREF kPanelColour = RGB(200, 206, 202);

    // Controls.
    static constexpr int kInfoButton = 2189;
    static constexpr int kTagline = 1735;
    static constexpr int kHint = 2241;
    static constexpr int kProductLine = 1001;
    static constexpr int kCopyright = 1002;

    explicit CAboutDlg(CWnd* pParent = nullptr);
    ~CAboutDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The state of the animations (tests read it).
    int PictureOffset() const { return m_nOffset; }
    int PanelHeight() const { return m_nPanelHeight; }
    BOOL IsAnimating() const { return m_bBusy; }
    // TRUE while an animation waits at its turning point.
    BOOL IsWaitingAtTurn() const { return m_bAtTurn; }
    // The first picture's rectangle in client coordinates.
    RECT FirstPictureRect() const;

protected:
    // The display's horizontal logical pixels per inch.
    virtual int DisplayPixelsPerInch() const;

private:
    void LayoutControls();
    void Paint();
    void StartPictureAnimation();
    void StartPanelAnimation();
    void OnPictureTick();
    void OnPanelTick();
    // Waits at a turning point for a press of the left button or the full wait.
    void WaitForTurn();
    BOOL MayAnimate() const;
    void ShowControls(std::initializer_list<int> ids, BOOL show);

    std::array<CBitmap, 3> m_pictures;  // background, first picture, second picture
    std::array<CBitmap, 4> m_small;
    BOOL m_bBusy = FALSE;
    BOOL m_bAtTurn = FALSE;
    int m_nOffset = 0;
    int m_nPanelHeight = 0;
    int m_nStep = 32;
    UINT_PTR m_pictureTimer = 0;
    UINT_PTR m_panelTimer = 0;
};

}  // namespace shell
