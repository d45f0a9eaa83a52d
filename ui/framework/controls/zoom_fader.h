// CZoomFader: a small child window of class "CC:ZoomFader" showing one value as a bar filled
// from its low end (or its middle). It is too small to drag in: a press opens a larger popup
// fader (CZoomedFader) beside it, toward the middle of the screen, in which the user drags with
// the cursor confined. Every step reaches the owner as a posted WM_COMMAND (control id, code):
// 0x8000 gesture ended, 0x8001 value changed, 0x8002 press began, 0x8003 right button released,
// 0x8005 mouse moved, 0x0204 right button pressed. The scale may be logarithmic. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/wnd.h"

class CZoomedFader;

struct CMarking {
    CString label;
    float position = 0.0f;
    DWORD flags = 0;
};

// Labelled positions along a scale; the zoom fader keeps them for its popup, which draws them.
class CMarkings {
public:
    virtual ~CMarkings() = default;
    void SetCount(int count);
    void SetMarking(int index, LPCWSTR label, float position, DWORD flags);
    int GetCount() const { return static_cast<int>(m_markings.size()); }
    const CMarking& GetMarking(int index) const { return m_markings[static_cast<std::size_t>(index)]; }

private:
    std::vector<CMarking> m_markings;
};

class CZoomFader : public CWnd, public CMarkings {
public:
    static constexpr UINT kEnded = 0x8000, kChanged = 0x8001, kPressed = 0x8002, kRightUp = 0x8003,
                          kMoved = 0x8005, kCancelled = 0x8006, kRightDown = 0x0204, kKey = 0x0100,
                          kTabNext = 0x80EA, kTabPrevious = 0x80EB;
    static constexpr int kVertical = 0, kHorizontal = 1;

    CZoomFader(float taperLow, float taperHigh, float minimum, float maximum, float initialValue, float defaultValue,
               BOOL logarithmic, int orientation, LPCWSTR label, LPCWSTR secondText, BOOL zoomMode, int popupLength,
               COLORREF fillColour, BOOL bipolar, BOOL crossAxis, BOOL endButtons, BOOL toolTips, float buttonStep,
               int popupPlacement, BOOL grabFocusOnRelease, COLORREF textColour, BOOL showLabel,
               COLORREF backgroundColour);
    ~CZoomFader() override;

    BOOL Create(LPCWSTR className, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

    // Stores the value as given (no clamping); with a window, repaints and, with notify, posts 0x8001.
    void SetPos(float value, BOOL notify);
    float GetPos() const { return m_fValue; }
    void SetSize(int width, int height, BOOL redraw);
    void SetCursors(UINT shiftCursorId, UINT ctrlCursorId);
    // The window that hears the notifications (the parent when none is set).
    void SetOwner(CWnd* owner) { m_pOwner = owner; }
    void SetPalette(HPALETTE palette) { m_hPalette = palette; }

    // Position of the value on the scale, 0 at the taper low end and 1 at the high end. A value
    // the logarithm cannot take (a non-positive value or taper end) gives 0, never NaN.
    float GetNormalizedPos() const;
    float NormalizedToValue(float p) const;

    float GetTaperLow() const { return m_fTaperLow; }
    float GetTaperHigh() const { return m_fTaperHigh; }
    float GetMinimum() const { return m_fMinimum; }
    float GetMaximum() const { return m_fMaximum; }
    float GetDefaultValue() const { return m_fDefault; }
    float GetLogOffset() const { return m_fLogOffset; }
    BOOL IsLogarithmic() const { return m_bLog; }
    BOOL IsBipolar() const { return m_bBipolar; }
    BOOL IsCrossAxis() const { return m_bCrossAxis; }
    int GetOrientation() const { return m_nOrientation; }
    const CString& GetLabel() const { return m_strLabel; }
    COLORREF GetFillColour() const { return m_crFill; }
    HPALETTE GetPalette() const { return m_hPalette; }
    CZoomedFader* GetPopup() const { return m_pPopup.get(); }
    // The popup runs vertically (the orientation, or the other axis with cross axis).
    BOOL IsEffectivelyVertical() const { return (m_nOrientation == kVertical) != (m_bCrossAxis != FALSE); }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void registerHandlers();
    void post(UINT code) const;
    void postToParent(UINT code) const;
    void onLeftDown(WPARAM flags);
    void onKey(UINT vk);
    void closePopup();
    void paint();
    void storeSize(int width, int height);

    float m_fTaperLow;
    float m_fTaperHigh;
    float m_fMinimum;
    float m_fMaximum;
    float m_fDefault;
    float m_fValue;
    float m_fValueAtPress;
    float m_fLogOffset = 1.0f;
    BOOL m_bLog;
    int m_nOrientation;
    CString m_strLabel;
    BOOL m_bCrossAxis;
    HPALETTE m_hPalette = nullptr;
    HCURSOR m_hDragCursor = nullptr;
    HCURSOR m_hCtrlCursor = nullptr;
    HCURSOR m_hShiftCursor = nullptr;
    BOOL m_bFirstPaint = TRUE;
    std::unique_ptr<CZoomedFader> m_pPopup;
    COLORREF m_crFill;
    COLORREF m_crBackground;
    BOOL m_bBipolar;
    int m_nThickness = 0;
    int m_nLength = 0;
    int m_nFrameInset = 1;
    CWnd* m_pOwner = nullptr;
};
