// The continuous value controls of the windowless family: CNWHorizGradientCtrl, a horizontal bar
// slider drawn as a colour bar on a stretchable background bitmap (fill, marker or bipolar);
// CNWHorizGradientAdjResCtrl, the same with a ten times finer drag while Shift is held;
// CNWBitmapKnob, a rotary knob drawn from a filmstrip bitmap; CNWSpinner, an up/down spinner
// whose value is a step signal. Sliders and knobs drag relatively: the cursor is hidden and held
// at the press point while each pixel of movement changes the value by a fixed fraction of the
// range. UI thread only.
#pragma once

#include "ui/framework/controls/nw_control.h"

// Bar modes of the gradient slider.
enum NWBarMode : int {
    kNWBarFill = 0,
    kNWBarMarker = 1,
    kNWBarBipolar = 2,
};

class CNWHorizGradientCtrl : public CNWControl {
public:
    CNWHorizGradientCtrl(CNWControlSite* site, UINT bitmapId, int stretchBorder, int barMode);
    ~CNWHorizGradientCtrl() override;

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    void OnMouseMove(UINT flags, POINT* point) override;
    void OnRButtonUp(UINT flags, POINT* point) override;
    // 7 is a click; the rest steps as every control does.
    BOOL StepValue(int command) override;
    void DrawIndicator(CDC* dc) override;
    void OnRectChanged() override;

    // Value units per pixel before the division by the range divisor.
    virtual double GetDragFactor() { return 0.45; }
    virtual void DrawBackground(CDC* dc);

    // The bar colour and the colour darkened by the fraction (the gradient's other end).
    void SetBarColor(COLORREF colour, double darken);
    void SetGradientFill(BOOL on) { m_bGradient = on; }
    void SetInsets(int left, int right) {
        m_nLeftInset = left;
        m_nRightInset = right;
    }
    COLORREF GetBarColor() const { return m_crBar; }
    COLORREF GetDarkColor() const { return m_crDark; }
    // The bar's area: the rectangle less the insets and a 2-pixel (4 at top and bottom) margin.
    RECT BarArea() const;

protected:
    // The number of drag units that make the whole range.
    virtual double DragDivisor(UINT flags) { return 128.0; }

    UINT m_nBitmap;
    int m_nBorder;
    int m_nTileWidth = 0;
    int m_nBitmapHeight = 0;
    int m_nBitmapWidth = 0;
    double m_dValueAtPress = 0.0;
    int m_nLeftInset = 0;
    int m_nRightInset = 0;
    RECT m_rcName{};
    RECT m_rcValue{};
    RECT m_rcIndicator{};
    COLORREF m_crDark = 0;
    COLORREF m_crBar = 0;
    int m_nBarMode;
    BOOL m_bGradient = TRUE;
};

class CNWHorizGradientAdjResCtrl : public CNWHorizGradientCtrl {
public:
    CNWHorizGradientAdjResCtrl(CNWControlSite* site, UINT bitmapId, int stretchBorder, int barMode)
        : CNWHorizGradientCtrl(site, bitmapId, stretchBorder, barMode) {}
    virtual double GetResolution() { return m_dCoarse; }

protected:
    // Shift (the mouse message's 0x4 flag) drags with the fine divisor.
    double DragDivisor(UINT flags) override { return (flags & 0x4) ? m_dFine : GetResolution(); }

private:
    double m_dCoarse = 128.0;
    double m_dFine = 1280.0;
};

class CNWBitmapKnob : public CNWControl {
public:
    // width or height -1 takes the frame's size and keeps following the frame.
    CNWBitmapKnob(CNWControlSite* site, UINT bitmapId, int columns, int rows, int width, int height);
    ~CNWBitmapKnob() override;

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    void OnMouseMove(UINT flags, POINT* point) override;
    void OnRButtonUp(UINT flags, POINT* point) override;
    void OnRectChanged() override;

    virtual void SetBitmap(UINT id, int columns, int rows);
    UINT GetBitmapId() const { return m_nBitmap; }
    virtual double GetDragScale() { return 0.45; }

    // 0 vertical (up increases), 1 horizontal; other values make drags change nothing.
    void SetDragDirection(int direction) { m_nDirection = direction; }
    // The filmstrip frame the current value and state show.
    int CurrentColumn();
    int CurrentRow();
    const RECT& GetImageRect() const { return m_rcImage; }

private:
    void MeasureFrames();

    UINT m_nBitmap;
    int m_nColumns;
    int m_nRows;
    int m_nFrameHeight = 0;
    int m_nFrameWidth = 0;
    double m_dValueAtPress = -1.0;
    BOOL m_bWidthFollows;
    BOOL m_bHeightFollows;
    int m_nDirection = 0;
    RECT m_rcImage{};
    RECT m_rcLabel{};
};

class CNWSpinner : public CNWControl {
public:
    CNWSpinner(CNWControlSite* site, UINT bitmapId, UINT disabledId);
    ~CNWSpinner() override;

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    void OnMouseMove(UINT flags, POINT* point) override;
    void OnRButtonUp(UINT flags, POINT* point) override;
    // The bitmap fixes the size.
    void SetSize(const SIZE*, BOOL) override {}
    void SetPosition(const POINT* point, BOOL redraw) override;

    // A host command as a step: 1, 3, 5 report the minimum, 2, 4, 6 the maximum, 7 a click.
    virtual BOOL Spin(int command);
    virtual void SetBitmaps(UINT id, UINT disabledId);
    // Where the arrow area begins, as a fraction of the width.
    virtual void SetArrowFraction(float fraction) { m_fArrowFraction = fraction; }

    const RECT& GetArrowRect() const { return m_rcArrow; }

private:
    void ComputeArrow();
    // Reports a step (1.0 up, 0.0 down) and rests at the middle again.
    void Step(double value);

    UINT m_nBitmap;
    UINT m_nDisabled;
    double m_dValueAtPress = -1.0;
    BOOL m_bMoved = FALSE;
    RECT m_rcArrow{};
    float m_fArrowFraction = 2.0f / 3.0f;
};
