// The button kinds of the windowless controls: CNWToggleControl, a two-state control whose
// value is 0 or 1 (checked from 0.5), and its three looks: CNWBitmapButton (a bitmap per
// state, optionally stretched), CNWMultiBtn (every state a frame of one bitmap, in rows) and
// CNWLabelButton (a coloured text label with an optional rounded border). UI thread only.
#pragma once

#include "ui/framework/controls/nw_toggle_of.h"

class CNWToggleControl : public CNWToggleOf<CNWControl> {
public:
    // toggleOnRelease FALSE: the state flips when the button goes down; TRUE: when it comes up.
    CNWToggleControl(CNWControlSite* site, BOOL toggleOnRelease) : CNWToggleOf<CNWControl>(toggleOnRelease, site) {}
};

class CNWBitmapButton : public CNWToggleControl {
public:
    // Checked and disabled ids may be 0 (none). The control takes the normal bitmap's size.
    CNWBitmapButton(CNWControlSite* site, UINT normalId, UINT checkedId, UINT disabledId, BOOL toggleOnRelease,
                    int stretchBorder);
    ~CNWBitmapButton() override;

    void Draw(CDC* dc) override;
    // Replaces the bitmaps that change and sizes the control to the normal bitmap; the stretch
    // metrics stay those measured at construction.
    void SetBitmaps(UINT normalId, UINT checkedId, UINT disabledId);
    void SetPressedLook(BOOL on) { m_bPressedLook = on; }
    void SetSunkenWhenPressed(BOOL on) { m_bSunken = on; }
    // The bitmap the current state shows.
    UINT CurrentBitmap();

private:
    UINT m_nNormal;
    UINT m_nChecked;
    UINT m_nDisabled;
    BOOL m_bPressedLook = FALSE;
    BOOL m_bSunken = TRUE;
    NWStretchMetrics m_metrics;
};

// Frames a multi-button's bitmap holds besides the normal one, in the order they follow it.
enum NWMultiFrame : UINT {
    kNWFramePressed = 0x2,
    kNWFrameHot = 0x4,
    kNWFrameChecked = 0x8,
    kNWFrameCheckedPressed = 0x10,
    kNWFrameCheckedHot = 0x20,
    kNWFrameDisabled = 0x40,
};

class CNWMultiBtn : public CNWToggleControl {
public:
    CNWMultiBtn(CNWControlSite* site, BOOL toggleOnRelease);

    void Draw(CDC* dc) override;
    // Takes a reference on the bitmap (kept for the life of the cache), works out the frames and
    // sizes the control to one frame at its current top-left corner.
    void SetBitmap(UINT id, UINT frameSet, int rowCount, int rowIndex);
    void SetBitmapId(UINT id);
    void SetRow(int index);
    // Advances the row, wrapping, or bouncing at both ends with pingPong.
    void NextRow(BOOL pingPong);
    void ComputeFrames();
    void SetPressedLook(BOOL on) { m_bPressedLook = on; }

    int GetFrameCount() const { return m_nFrameCount; }
    int GetFrameWidth() const { return m_nFrameWidth; }
    int GetRowHeight() const { return m_nRowHeight; }
    int GetRow() const { return m_nRow; }
    // The x offset of a frame (a NWMultiFrame flag, or 0 for the normal frame); -1 when absent.
    int GetFrameOffset(UINT frame) const;
    // The x offset of the frame the current state shows.
    int CurrentFrameOffset();

private:
    UINT m_nBitmap = 0;
    UINT m_nFrameSet = 0;
    int m_nRow = 0;
    int m_nRowCount = 1;
    int m_nFrameCount = 1;
    int m_nFrameWidth = 1;
    int m_nRowHeight = 1;
    // Normal, pressed, hot, checked, checked-pressed, checked-hot, disabled.
    int m_offsets[7] = {0, -1, -1, -1, -1, -1, -1};
    BOOL m_bPressedLook = FALSE;
    BOOL m_bForward = TRUE;
};

class CNWLabelButton : public CNWToggleControl {
public:
    CNWLabelButton(CNWControlSite* site, BOOL toggleOnRelease);

    void Draw(CDC* dc) override;
    // A 1-pixel border with rounded corners, one pixel inside the right and bottom edges.
    virtual void DrawBorder(CDC* dc);
    // Border colour and style (0 none); no redraw.
    void SetStyle(COLORREF colour, int style);

private:
    int m_nBorderStyle = 0;
    COLORREF m_crBorder = 0;
};
