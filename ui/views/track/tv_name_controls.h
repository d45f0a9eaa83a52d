// The controls every strip carries in its header band: the name control, which shows the name of
// the strip's object in bold, renames it in place (double-click, or Enter/F2 while focused) and
// has a 5-pixel grip at its right edge with which the user widens the name area of all strips of
// the kind; and the minimise and maximise buttons, which switch the strip between its size
// states and show the restore picture while the strip is in the state they stand for.
// User-interface thread only.
#pragma once

#include "ui/views/track/tv_control.h"

class CTVNameControl : public CTVControl {
public:
    // The grip's width at the control's right edge.
    static constexpr int kGripWidth = 5;
    // The numbered name of an unnamed track.
    static constexpr UINT kUnnamedTrackString = 17237;

    CTVNameControl(CNWControlSite* site, CTVStripBase* strip);

    virtual BOOL HitTestGrip(const POINT* point);
    virtual BOOL IsSizing();
    // Fetches the object's current name into the text and answers it.
    virtual const CString& GetDisplayName();
    // Opens the in-place editor; TRUE when the user changed the name.
    virtual BOOL EditName();

    void SetColors(COLORREF text, COLORREF background) {
        m_text = text;
        m_background = background;
    }
    COLORREF GetTextColor() const { return m_text; }
    COLORREF GetBackgroundColor() const { return m_background; }
    std::int32_t GetNameWidth() const { return m_nameWidth; }
    void SetNameWidthField(std::int32_t width) { m_nameWidth = width; }
    void SetSizing(BOOL on) { m_sizing = on; }
    const RECT& GetGripRect() const { return m_grip; }

    void Draw(CDC* dc) override;
    void SetSize(const SIZE* size, BOOL redraw) override;
    void SetPosition(const POINT* point, BOOL redraw) override;
    void OnLButtonDown(UINT flags, POINT* point) override;
    void OnLButtonUp(UINT flags, POINT* point) override;
    void OnLButtonDblClk(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;
    void GetToolTipText(CString* text) override;

protected:
    // The in-place editor over the control starting from `text`; TRUE with the new text when
    // the user changed it.
    BOOL RunEditor(CString* text);
    // The editor over the shown name (bus and folder kinds); TRUE with the new text, which the
    // control then shows, when the user changed it.
    BOOL EditShownName(CString* text);
    // What every kind does after a rename: repaint, tell the views, mark the project modified.
    void AfterRename(std::intptr_t notifyId);

private:
    void UpdateGrip();

    BOOL m_sizing = FALSE;
    std::int32_t m_nameWidth = -1;
    RECT m_grip{};
    COLORREF m_background;
    COLORREF m_text;
};

class CTVAudioBusNameCtrl : public CTVNameControl {
public:
    using CTVNameControl::CTVNameControl;
    const CString& GetDisplayName() override;
    BOOL EditName() override;
};

class CTVFolderNameCtrl : public CTVNameControl {
public:
    using CTVNameControl::CTVNameControl;
    const CString& GetDisplayName() override;
    BOOL EditName() override;
};

class CTVSizeButton : public CTVControl {
public:
    static constexpr int kWidth = 16;
    static constexpr int kHeight = 13;
    // Pictures of the shared image list.
    static constexpr int kPictureMinimize = 0;
    static constexpr int kPictureMaximize = 1;
    static constexpr int kPictureRestore = 2;

    CTVSizeButton(CNWControlSite* site, CTVStripBase* strip);

    virtual void OnClick() = 0;
    void OnLButtonUp(UINT flags, POINT* point) override;
    BOOL StepValue(int command) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    // Draws the picture at the control's top-left corner, the active frame and, while hovered,
    // a raised frame.
    void DrawImage(CDC* dc, int picture);
    BOOL IsHovered() const { return m_hovered; }
    // The restore picture while the strip is in the state the button stands for; an equal
    // value changes nothing.
    void ShowRestore(BOOL on);
    BOOL IsRestoreShown() const { return m_restore; }

protected:
    BOOL m_restore = FALSE;

private:
    BOOL m_hovered = FALSE;
};

class CTVMinimizeButton : public CTVSizeButton {
public:
    static constexpr UINT kTipMinimize = 17098;
    static constexpr UINT kTipRestore = 17105;
    using CTVSizeButton::CTVSizeButton;
    void Draw(CDC* dc) override { DrawImage(dc, m_restore ? kPictureRestore : kPictureMinimize); }
    void GetToolTipText(CString* text) override;
    void OnClick() override;
};

class CTVMaximizeButton : public CTVSizeButton {
public:
    static constexpr UINT kTipMaximize = 17383;
    using CTVSizeButton::CTVSizeButton;
    void Draw(CDC* dc) override { DrawImage(dc, m_restore ? kPictureRestore : kPictureMaximize); }
    void GetToolTipText(CString* text) override;
    void OnClick() override;
};
