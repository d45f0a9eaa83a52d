// Windowless controls that show a text and hand the editing or the choice to their host: the
// edit controls report their activation (the host opens its editor); the drop-downs show a text
// with an arrow and ask the host to fill and track a popup menu, while their value is only a
// step signal (a step down reports the minimum, a step up the maximum, and the value rests at
// the middle of the range). UI thread only.
#pragma once

#include "ui/framework/controls/nw_control.h"

class CNWEditControl : public CNWControl {
public:
    explicit CNWEditControl(CNWControlSite* site);

    void Draw(CDC* dc) override;
    // 7 is a click (the host opens its editor); the step commands are the host's to handle.
    BOOL StepValue(int command) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;

    // Sets the value text, without redraw.
    virtual void SetEditText(CString text) { m_strValueText = text; }
    virtual void SetMargins(int top, int left, int bottom, int right);

protected:
    // The rectangle moved in by nMargin on the left (when not 0) and by the four margins.
    RECT MarginRect() const;
    int m_nMarginTop = 0;
    int m_nMarginLeft = 0;
    int m_nMarginBottom = 0;
    int m_nMarginRight = 0;
};

// Word-wrapped text; no tooltip text.
class CNWEditControlLong : public CNWEditControl {
public:
    explicit CNWEditControlLong(CNWControlSite* site) : CNWEditControl(site) {}
    void Draw(CDC* dc) override;
    void GetTipText(CString* text) override;
};

// Drawn on a stretchable background bitmap (three slices).
class CNWBitmapEditControl : public CNWEditControl {
public:
    CNWBitmapEditControl(CNWControlSite* site, UINT bitmapId, int stretchBorder);
    ~CNWBitmapEditControl() override;
    void Draw(CDC* dc) override;

protected:
    void DrawBackground(CDC* dc);
    UINT m_nBitmap;
    int m_nBorder;
    int m_nBitmapWidth = 0;
    int m_nBitmapHeight = 0;
    int m_nTileWidth = 0;
};

class CNWBitmapEditControlLong : public CNWBitmapEditControl {
public:
    CNWBitmapEditControlLong(CNWControlSite* site, UINT bitmapId) : CNWBitmapEditControl(site, bitmapId, 0) {}
    void Draw(CDC* dc) override;
};

class CNWDropDownCtrl : public CNWControl {
public:
    // The arrow glyphs: bitmap 16033, glyphs 9 pixels wide, magenta transparent.
    static constexpr UINT kArrowGlyphsBitmap = 16033;
    static constexpr int kArrowWidth = 12;

    explicit CNWDropDownCtrl(CNWControlSite* site);
    ~CNWDropDownCtrl() override;

    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;
    void OnRectChanged() override;

    virtual void SetEditText(const CString& text);

    void SetArrowOnly(BOOL on) { m_bArrowOnly = on; }
    void SetTextClick(BOOL on) { m_bTextClick = on; }
    void SetOpenOnRelease(BOOL on) { m_bOpenOnRelease = on; }
    // Indices into the 12 shared glyphs; out of range: 0 enabled, 1 disabled.
    void SetGlyphs(int enabledIndex, int disabledIndex);
    const RECT& GetArrowRect() const { return m_rcArrow; }
    const RECT& GetTextRect() const { return m_rcText; }
    // The shared glyph list (null while no drop-down exists or the bitmap is missing).
    static HIMAGELIST GlyphList();

protected:
    // The press or release that opens: a click in the text area with text click on, else the
    // menu when the point is in the arrow area or any press opens.
    void Activate(UINT flags, const POINT* point);
    void OpenMenu(UINT flags);
    void SetSignal(double value);

    BOOL m_bArrowOnly = FALSE;
    RECT m_rcArrow{};
    RECT m_rcText{};
    BOOL m_bTextClick = FALSE;
    BOOL m_bOpenOnRelease = TRUE;
    int m_nGlyphEnabled = 0;
    int m_nGlyphDisabled = 1;
};

class CNWBitmapDropDownCtrl : public CNWDropDownCtrl {
public:
    // The open bitmap shows while the value is 0.5 or more; the third is kept loaded.
    CNWBitmapDropDownCtrl(CNWControlSite* site, UINT normalId, UINT openId, UINT thirdId, int stretchBorder);
    ~CNWBitmapDropDownCtrl() override;
    void Draw(CDC* dc) override;
    virtual void SetTextMargins(int top, int left, int bottom, int right);

private:
    UINT m_nNormal;
    UINT m_nOpen;
    UINT m_nThird;
    int m_nBorder;
    int m_nBitmapWidth = 0;
    int m_nBitmapHeight = 0;
    int m_nTileWidth = 0;
    int m_nMarginTop = 0;
    int m_nMarginLeft = 0;
    int m_nMarginBottom = 0;
    int m_nMarginRight = 0;
};
