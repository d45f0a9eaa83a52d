// CNWToggleOf: the toggle behaviour shared by the plain toggle (over CNWControl) and the
// composite toggle (over CNWPolyControl): a value of 0 or 1 (checked from 0.5) that flips on the
// press or on the release, clicks, steps from host commands, the context menu, and the face of
// the bitmap-drawn toggles. UI thread only.
#pragma once

#include <utility>

#include "ui/framework/controls/nw_bitmap_draw.h"
#include "ui/framework/controls/nw_control.h"

namespace nwtoggle {
// A notifying call is refused while the look is not interactive.
void SetCheck(CNWControl* control, BOOL check, BOOL notify);
// Before the base press and release handlers: the flip (and click) of the chosen edge; a
// release outside the rectangle flips without a click.
void BeforeButtonDown(CNWControl* control, BOOL toggleOnRelease, UINT flags);
void BeforeButtonUp(CNWControl* control, BOOL toggleOnRelease, UINT flags, const POINT* point);
// An empty popup menu handed to the host's context-menu hook.
void ContextMenu(CNWControl* control, UINT flags);
// Commands 1 to 7 (TRUE or FALSE); -1 for any other command (the caller's base decides).
int StepToggle(CNWControl* control, int command, double minimum, double maximum);
}  // namespace nwtoggle

// A stretchable bitmap measured once: three-slice drawing with `border` columns kept at each end.
struct NWStretchMetrics {
    int border = 0;
    int width = 0;
    int height = 0;
    int tile = 0;
    static NWStretchMetrics Of(UINT id, int border) {
        const SIZE size = nwdraw::BitmapSize(id);
        return NWStretchMetrics{border, size.cx, size.cy, size.cx - 2 * border};
    }
};

template <class Base>
class CNWToggleOf : public Base {
public:
    // toggleOnRelease FALSE: the state flips when the button goes down; TRUE: when it comes up.
    template <class... A>
    explicit CNWToggleOf(BOOL toggleOnRelease, A&&... baseArgs)
        : Base(std::forward<A>(baseArgs)...), m_bToggleOnRelease(toggleOnRelease) {
        this->m_dValue = 0.0;
    }

    void OnLButtonDown(UINT flags, POINT* point) override {
        nwtoggle::BeforeButtonDown(this, m_bToggleOnRelease, flags);
        Base::OnLButtonDown(flags, point);
    }
    void OnLButtonUp(UINT flags, POINT* point) override {
        nwtoggle::BeforeButtonUp(this, m_bToggleOnRelease, flags, point);
        Base::OnLButtonUp(flags, point);
    }
    // Asks the host to fill and track a context menu.
    void OnRButtonUp(UINT flags, POINT* point) override {
        Base::OnRButtonUp(flags, point);
        nwtoggle::ContextMenu(this, flags);
    }
    // 1, 3, 5 uncheck; 2, 4, 6 check; 7 flips; a change of state is also a click.
    BOOL StepValue(int command) override {
        const int r = nwtoggle::StepToggle(this, command, this->m_dMin, this->m_dMax);
        return r >= 0 ? r : Base::StepValue(command);
    }

    // Toggles use the value text as their caption.
    CString GetCaption() override { return this->m_strValueText; }
    virtual void SetCaption(const CString& caption) {
        this->m_strValueText = caption;
        this->m_pSite->InvalidateControl(this);
    }

    void SetCheck(BOOL check, BOOL notify) { nwtoggle::SetCheck(this, check, notify); }
    BOOL IsChecked() { return this->GetValue() >= 0.5; }

protected:
    // The face of a bitmap-drawn toggle: the bitmap (transparent unstretched, or three slices),
    // the name or caption, the sunken edge while held, then the shared decorations.
    void DrawBitmapFace(CDC* dc, UINT id, const NWStretchMetrics& m, BOOL sunken) {
        const RECT& r = this->m_rect;
        const int w = r.right - r.left, h = r.bottom - r.top;
        if (this->LookHas(kNWStyleTransparent)) {
            if (m.border == 0) nwdraw::Transparent(dc, id, r.left, r.top, w, h, 0, 0, w, h, RGB(255, 0, 255));
        } else {
            nwdraw::ThreeSlice(dc, id, r, m.border, m.width, m.height, m.tile);
        }
        if (this->LookHas(kNWStyleShowName) || this->LookHas(kNWStyleShowValue))
            this->DrawTextIn(dc, this->LookHas(kNWStyleShowName) ? this->m_strName : GetCaption(), r, this->TextFont(),
                             this->TextColour());
        if (this->GetDragState() != 0 && sunken)
            dc->Draw3dRect(&r, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
        this->DrawDecorations(dc);
    }

    BOOL m_bToggleOnRelease;
};
